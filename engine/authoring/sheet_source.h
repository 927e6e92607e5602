#pragma once
// HUD sheets from a text source: one rectangle a line, "STYLE X0 Y0 X1 Y1 [GREY | R G B]" in
// texels of the sheet (X1, Y1 exclusive), drawn white (or the grey or colour given) on a clear
// ground, so that every rectangle the HUD cuts from the sheet holds a readable shape. Styles:
//   frame  an outline with an inner line two texels in
//   fill   a solid rectangle
//   vbar   horizontal segments one above another (a vertical gauge)
//   hbar   vertical segments side by side (a horizontal gauge)
//   cross  a cross hair through the centre with a gap at the middle
//   mark   a small wedge pointing to the rectangle's centre line
//   scope  an ellipse with its axes and a smaller ellipse inside (the radar's plane)
// Blank lines and text after '#' are ignored.
#include <cstdint>
#include <string>

#include "engine/authoring/texture_writer.h"

// Draws the source's rectangles onto a clear w x h image; false with a message naming the line
// when a line is not a known style with a rectangle inside the sheet.
bool MakeSheetImage(int32_t w, int32_t h, const std::string& source, RgbaImage& image, std::string& error);
