// The main window over SDL2 video, or a headless stand-in when there is no video at all.
#include "platform/window.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/display_mode.h"
#include "platform/messages.h"

namespace plat {
namespace {

struct MainWindow {
    bool exists = false;
    SDL_Window* sdl = nullptr;  // null for the headless stand-in
    uint32_t token = 0;
    ShowState state = ShowState::Normal;
    std::string title;
    WindowShape shape;
};

MainWindow g_window;
uint32_t g_lastToken = 0;

enum class VideoState { Untried, Up, Unavailable };
VideoState g_video = VideoState::Untried;

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}

SDL_Window* MakeSdlWindow(const WindowShape& shape, Uint32 flags) {
    return SDL_CreateWindow(g_window.title.c_str(), shape.x, shape.y, shape.width, shape.height, flags);
}

Uint32 BaseFlags(const WindowShape& shape) {
    return SDL_WINDOW_SHOWN | (shape.captioned ? 0u : static_cast<Uint32>(SDL_WINDOW_BORDERLESS));
}

}  // namespace

bool EnsureVideo() {
    if (g_video == VideoState::Untried) {
        // Without a display only a driver asked for by name (offscreen, dummy) is tried, so that a
        // terminal server never takes over the console's frame buffer.
        if (!EnvSet("SDL_VIDEODRIVER") && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) {
            g_video = VideoState::Unavailable;
            return false;
        }
        // Ctrl-C must still end a terminal server: SDL's own handler would swallow it.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        g_video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? VideoState::Up : VideoState::Unavailable;
    }
    return g_video == VideoState::Up;
}

bool CreateMainWindow(const WindowShape& shape) {
    if (g_window.exists) DestroyMainWindow();
    g_window.title = shape.title ? shape.title : "";
    g_window.shape = shape;
    g_window.shape.title = g_window.title.c_str();
    g_window.state = ShowState::Normal;
    if (EnsureVideo()) {
        g_window.sdl = MakeSdlWindow(shape, BaseFlags(shape));
        if (!g_window.sdl) return false;
    }
    g_window.exists = true;
    g_window.token = ++g_lastToken;
    if (g_window.token == 0) g_window.token = ++g_lastToken;  // 0 means "no window"
    return true;
}

bool EnableOpenGLOnMainWindow() {
    if (!g_window.sdl) return false;
    if (SDL_GetWindowFlags(g_window.sdl) & SDL_WINDOW_OPENGL) return true;
    // SDL fixes a window's GL ability when it is made: make it again in the same place and size.
    const WindowShape shape = MainWindowShape();
    SDL_Window* gl = MakeSdlWindow(shape, BaseFlags(shape) | SDL_WINDOW_OPENGL);
    if (!gl) return false;
    if (g_window.state == ShowState::Minimized) SDL_MinimizeWindow(gl);
    SDL_DestroyWindow(g_window.sdl);
    g_window.sdl = gl;
    return true;
}

void DestroyMainWindow() {
    if (g_window.sdl) SDL_DestroyWindow(g_window.sdl);
    g_window.sdl = nullptr;
    g_window.exists = false;
    g_window.token = 0;
    g_window.state = ShowState::Normal;
}

bool HasMainWindow() { return g_window.exists; }

bool HasVideoWindow() { return g_window.sdl != nullptr; }

void ShowMainWindow(ShowState state) {
    if (!g_window.exists) return;
    g_window.state = state;
    if (!g_window.sdl) return;
    switch (state) {
    case ShowState::Minimized: SDL_MinimizeWindow(g_window.sdl); break;
    case ShowState::Restored: SDL_RestoreWindow(g_window.sdl); break;
    case ShowState::Normal: SDL_ShowWindow(g_window.sdl); break;
    }
}

ShowState MainWindowState() { return g_window.state; }

void InvalidateMainWindow() {
    if (g_window.exists) PostMsg(QM_PAINT);
}

bool PresentMainWindowPixels(const uint32_t* pixels, int width, int height) {
    if (!g_window.exists || !g_window.sdl || !pixels || width <= 0 || height <= 0) return false;
    // Without a real screen the driver's own memory is the surface. Left to choose, SDL would open
    // a GL context in software only to read its vendor, and the GL library unloaded afterwards
    // leaves its allocations unreachable at exit.
    if (!HasRealScreen()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* target = SDL_GetWindowSurface(g_window.sdl);
    if (!target) return false;
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_RGB888);
    if (!picture) return false;
    const bool ok = SDL_BlitSurface(picture, nullptr, target, nullptr) == 0 && SDL_UpdateWindowSurface(g_window.sdl) == 0;
    SDL_FreeSurface(picture);
    return ok;
}

uint32_t MainWindowToken() { return g_window.exists ? g_window.token : 0; }

void* ResolveWindowToken(uint32_t token) {
    if (token == 0 || !g_window.exists || token != g_window.token) return nullptr;
    return g_window.sdl;
}

WindowShape MainWindowShape() {
    WindowShape s = g_window.shape;
    s.title = g_window.title.c_str();
    if (g_window.sdl) {
        SDL_GetWindowPosition(g_window.sdl, &s.x, &s.y);
        SDL_GetWindowSize(g_window.sdl, &s.width, &s.height);
    }
    return s;
}

void SetMainWindowTitle(const char* title) {
    g_window.title = title ? title : "";
    g_window.shape.title = g_window.title.c_str();
    if (g_window.sdl) SDL_SetWindowTitle(g_window.sdl, g_window.title.c_str());
}

}  // namespace plat
