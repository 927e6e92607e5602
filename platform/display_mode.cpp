// The window's display mode, cursor and focus over SDL2.
#include "platform/display_mode.h"

#include <SDL.h>

#include <cstring>

#include "platform/window.h"

namespace plat {
namespace {
SDL_Window* Resolve(uint32_t window) { return static_cast<SDL_Window*>(ResolveWindowToken(window)); }
}  // namespace

bool HasRealScreen() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

namespace {
bool SetMode(uint32_t window, int width, int height, int bits, bool fillMode) {
    SDL_Window* w = Resolve(window);
    if (!w || width <= 0 || height <= 0) return false;
    const bool fullScreen = HasRealScreen() && (SDL_GetWindowFlags(w) & SDL_WINDOW_BORDERLESS);
    if (fullScreen) {
        SDL_DisplayMode want{};
        want.w = width;
        want.h = height;
        want.format = bits <= 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
        SDL_DisplayMode closest{};
        const int display = SDL_GetWindowDisplayIndex(w);
        if (display >= 0 && SDL_GetClosestDisplayMode(display, &want, &closest)) {
            SDL_SetWindowFullscreen(w, 0);
            // Full screen gives the window the mode's size as SDL sees it, but only a window
            // manager makes the real window that size; without one the window keeps the size set
            // here. Sized to the mode, the window truly covers what SDL believes it covers.
            if (fillMode) SDL_SetWindowSize(w, closest.w, closest.h);
            else SDL_SetWindowSize(w, width, height);
            if (SDL_SetWindowDisplayMode(w, &closest) == 0) SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN);
            return true;
        }
    }
    SDL_SetWindowSize(w, width, height);
    return true;
}
}  // namespace

bool SetWindowDisplayMode(uint32_t window, int width, int height, int bits) {
    return SetMode(window, width, height, bits, false);
}

bool SetWindowScreenMode(uint32_t window, int width, int height, int bits) {
    return SetMode(window, width, height, bits, true);
}

void RestoreWindowDisplayMode(uint32_t window) {
    SDL_Window* w = Resolve(window);
    if (w && (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN)) SDL_SetWindowFullscreen(w, 0);
}

bool MoveWindowToDisplay(uint32_t window, int display) {
    SDL_Window* w = Resolve(window);
    if (!w || display < 0 || display >= SDL_GetNumVideoDisplays()) return false;
    if (SDL_GetWindowDisplayIndex(w) == display) return true;
    const bool fullScreen = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0;
    if (fullScreen) SDL_SetWindowFullscreen(w, 0);
    SDL_SetWindowPosition(w, int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)), int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)));
    if (fullScreen) SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN);
    return true;
}

void ShowMouseCursor(bool show) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void FocusWindow(uint32_t window) {
    if (SDL_Window* w = Resolve(window)) {
        SDL_ShowWindow(w);
        SDL_RaiseWindow(w);
    }
}

}  // namespace plat
