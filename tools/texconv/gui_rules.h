#pragma once
// The interface rules of the texture converter: bevelled buttons, arrows, the close box, frame
// pieces, cursors, backdrop pictures with a caption, and bitmap fonts rendered from a glyph
// source.
#include <string>

#include "engine/authoring/texture_writer.h"

// Loads the 5 x 7 glyph source (one glyph a line: code and five column bytes).
bool LoadGlyphSource(const std::string& path, std::string& error);
// Makes an image from an interface rule; false with a reason for an unknown or bad rule.
// Handled is set when the rule's kind is one of these rules.
bool MakeInterfaceImage(const std::string& rule, RgbaImage& image, bool& handled, std::string& error);
