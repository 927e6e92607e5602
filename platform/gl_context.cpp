// OpenGL contexts over SDL2.
#include "platform/gl_context.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/display_mode.h"
#include "platform/window.h"

namespace plat {
namespace {

// Looks the token up afresh at each call, so callers keep no SDL_Window pointer across calls that
// may replace the window.
SDL_Window* Resolve(uint32_t window) { return static_cast<SDL_Window*>(ResolveWindowToken(window)); }

}  // namespace

// Runs in a fixed order: size the old window, set the attributes, switch the window to OpenGL,
// then look the window up again. SDL reads the attributes when it makes the window and the
// context, so setting them later would have no effect on this surface.
bool PrepareGLWindow(uint32_t window, int colourBits, int depthBits, int maxWidth, int maxHeight) {
    SDL_Window* before = Resolve(window);
    if (!before) return false;
    // True without a real screen while the window has no OpenGL yet. With a 640x480 window and a
    // 1024x768 maximum, the surface is made at 1024x768 and the window is then set back to
    // 640x480.
    const bool fixedSurface = !HasRealScreen() && !(SDL_GetWindowFlags(before) & SDL_WINDOW_OPENGL);
    int width = 0, height = 0;
    SDL_GetWindowSize(before, &width, &height);
    // The window is made again with OpenGL at its present size.
    if (fixedSurface) SDL_SetWindowSize(before, std::max(width, maxWidth), std::max(height, maxHeight));
    const int channel = colourBits <= 16 ? 5 : 8;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, colourBits <= 16 ? 6 : 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    const bool ok = EnableOpenGLOnMainWindow();
    // The token is resolved again because the earlier pointer may no longer name the window once
    // OpenGL has been enabled.
    SDL_Window* after = Resolve(window);
    // The GL driver stays loaded for the life of the process: SDL would unload it with the last
    // GL window, and drivers do not all survive being loaded again.
    static bool pinned = false;
    // The extra load holds one more reference to the driver. A failed load leaves pinned false, so
    // the next call tries again.
    if (ok && after && !pinned) pinned = SDL_GL_LoadLibrary(nullptr) == 0;
    if (after && fixedSurface) SDL_SetWindowSize(after, width, height);
    return ok && after != nullptr;
}

GLContext CreateGLContext(uint32_t window) {
    SDL_Window* w = Resolve(window);
    if (!w) return nullptr;
    return SDL_GL_CreateContext(w);
}

bool MakeGLContextCurrent(uint32_t window, GLContext context) {
    SDL_Window* w = Resolve(window);
    // Releasing does not need the window to resolve, while binding a real context below does.
    if (!context) return SDL_GL_MakeCurrent(w, nullptr) == 0;
    return w && SDL_GL_MakeCurrent(w, static_cast<SDL_GLContext>(context)) == 0;
}

void DeleteGLContext(GLContext context) {
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

void SwapGLWindow(uint32_t window) {
    if (SDL_Window* w = Resolve(window)) SDL_GL_SwapWindow(w);
}

int GLDepthBits() {
    int bits = 0;
    if (SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &bits) != 0) return 0;
    return bits;
}

bool SetGLDisplayMode(uint32_t window, int width, int height, int bits) {
    return SetWindowDisplayMode(window, width, height, bits);
}

void RestoreGLDisplayMode(uint32_t window) { RestoreWindowDisplayMode(window); }

void GLDrawableSize(uint32_t window, int* width, int* height) {
    *width = *height = 0;
    if (SDL_Window* w = Resolve(window)) SDL_GL_GetDrawableSize(w, width, height);
}

void ShowGLCursor(bool show) { ShowMouseCursor(show); }

void FocusGLWindow(uint32_t window) { FocusWindow(window); }

}  // namespace plat
