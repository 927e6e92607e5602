#pragma once
// OpenGL contexts on the main window: surface attributes, the context, buffer swap, and the
// display-mode, cursor and focus calls of display_mode.h under the names the OpenGL device uses
// (window size, and full screen for the game's borderless window on a real display).
#include <cstdint>

namespace plat {

// An OpenGL context (null = none).
using GLContext = void*;

// Gives the window an OpenGL surface with double buffering, at least the colour bits (16: 5-6-5,
// otherwise 8 per channel) and depth bits asked for, for a compatibility-profile context.
// maxWidth x maxHeight is the largest display mode that will be set: on a driver whose GL
// surface cannot change size later (offscreen) the surface is made that large, and drawing
// uses its bottom-left part. False without a video window or GL.
bool PrepareGLWindow(uint32_t window, int colourBits, int depthBits, int maxWidth, int maxHeight);
// A compatibility-profile context on the window, made current; null on failure.
GLContext CreateGLContext(uint32_t window);
// Makes context current on the window; null context releases the current one. False on failure.
bool MakeGLContextCurrent(uint32_t window, GLContext context);
// Deletes a context (nothing for null).
void DeleteGLContext(GLContext context);
// Presents the back buffer.
void SwapGLWindow(uint32_t window);
// Depth bits of the current context's surface (0 when unknown).
int GLDepthBits();

// Sets the window's display mode: its drawing area becomes width x height, and the game's
// borderless window on a real display takes the screen in the nearest full-screen mode. False
// when the window cannot be resized.
bool SetGLDisplayMode(uint32_t window, int width, int height, int bits);
// Leaves full screen (the window keeps its size).
void RestoreGLDisplayMode(uint32_t window);
// The drawing-area size of the window (0 x 0 without one).
void GLDrawableSize(uint32_t window, int* width, int* height);

// Shows or hides the mouse cursor.
void ShowGLCursor(bool show);
// Raises the window and gives it the input focus.
void FocusGLWindow(uint32_t window);

}  // namespace plat
