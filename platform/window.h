#pragma once
// The program's one main window. It works with no window at all (a terminal server, tests):
// then every call is a no-op and the message queue still runs.
#include <cstdint>

namespace plat {

struct WindowShape {
    const char* title = "";
    int x = 0, y = 0, width = 640, height = 480;
    bool captioned = false;  // true: a captioned, movable window; false: a borderless popup
};

enum class ShowState { Normal, Minimized, Restored };

// Create the main window. Returns false when it cannot be made. With no video available
// (no display and not the offscreen driver) a "headless" window is recorded instead and true
// is returned, so the program runs on.
bool CreateMainWindow(const WindowShape& shape);
void DestroyMainWindow();
// Give the video window an OpenGL surface (the GL device calls it before making its context). The
// window is made again with the same shape; its token stays. False without a video window or GL.
bool EnableOpenGLOnMainWindow();
bool HasMainWindow();
// True when a real on-screen (or offscreen-driver) window exists.
bool HasVideoWindow();
void ShowMainWindow(ShowState state);
ShowState MainWindowState();
// Ask for a repaint: posts QM_PAINT.
void InvalidateMainWindow();
// Shows a picture of 0x00RRGGBB pixels (rows top first) in the window's drawing area, at its
// top left: for a window that draws without a render device (the console server's text). False
// without a video window or when it cannot be shown.
bool PresentMainWindowPixels(const uint32_t* pixels, int width, int height);
// A 32-bit token standing for the main window in records that keep a 4-byte window handle.
// 0 when there is no window.
uint32_t MainWindowToken();
// The native window behind a token (an SDL_Window*), or null.
void* ResolveWindowToken(uint32_t token);
// Current shape (what CreateMainWindow was given, or later changed by the renderer).
WindowShape MainWindowShape();
void SetMainWindowTitle(const char* title);

// Makes the SDL video subsystem available (once); false when no video driver works.
bool EnsureVideo();

}  // namespace plat
