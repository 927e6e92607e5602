#pragma once
// The window's display mode, cursor and focus, shared by every render device: the OpenGL
// device reaches them through gl_context.h, the software devices' presenter directly.
// Windows are named by their 32-bit tokens (window.h).
#include <cstdint>

namespace plat {

// Sets the window's display mode: its drawing area becomes width x height, and the game's
// borderless window on a real display takes the screen in the nearest full-screen mode. False
// when the window cannot be resized.
bool SetWindowDisplayMode(uint32_t window, int width, int height, int bits);
// As SetWindowDisplayMode, for callers that draw over the whole window whatever its size: where
// the screen's nearest full-screen mode is larger than width x height, the drawing area is that
// mode's size (with or without a window manager), so that the picture can fill the screen.
bool SetWindowScreenMode(uint32_t window, int width, int height, int bits);
// Leaves full screen (the window keeps its size).
void RestoreWindowDisplayMode(uint32_t window);
// Whether full-screen modes reach a real screen (not the offscreen or dummy drivers).
bool HasRealScreen();
// Moves the window onto display (an index of the video driver's displays) when it is elsewhere;
// false for a display that does not exist.
bool MoveWindowToDisplay(uint32_t window, int display);
// Shows or hides the mouse cursor.
void ShowMouseCursor(bool show);
// Shows and raises the window and gives it the input focus.
void FocusWindow(uint32_t window);

}  // namespace plat
