#pragma once
// The six bitmap fonts and text drawing: each font is one image holding a grid of fixed-size
// glyph cells, and each character is drawn as one textured quad of its cell.
#include <cstdint>

struct FontRecord {
    int32_t imageId;
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t cellWidth;
    int32_t cellHeight;
};
constexpr int kFontCount = 6;
extern const FontRecord kFontTable[kFontCount];

// Where and how DrawFontText draws: the top y, the packed colour (red in the low byte), the
// bitmap font 0..5, the device's shading flags and a centring width (0 = none).
struct FontTextStyle {
    int32_t y = 0;
    uint32_t colour = 0xFFFFFF;
    int32_t font = 0;
    int32_t flags = 1;
    int32_t centreWidth = 0;
};
// Blending of every glyph quad.
constexpr int kGlyphBlend = 0x41;

// Draws text from x; returns the x after the last glyph (the start x for an empty text).
int32_t DrawFontText(const char* text, int32_t x, const FontTextStyle& style);
// Looks the identifier up in the text group and draws it.
void DrawLanguageText(uint32_t group, const char* identifier, int32_t x, int32_t y, uint32_t colour,
                      int32_t font, int32_t flags, int32_t width);
// The cell size of a bitmap font (font 0 outside 0..5).
void GetFontCellSize(int32_t* width, int32_t* height, int32_t font);
// Characters up to the end of the line (a byte below 32 or above 127 with the byte after it
// counts once; a lead byte at the very end counts alone).
int32_t GetTextLineLength(const char* text);
// Characters of the longest line and the number of lines.
void MeasureFontText(const char* text, int32_t* longest, int32_t* lines);
// The texture rectangle (u0, v0, u1, v1) of a glyph of a font; false when the glyph lies
// outside the font's image.
bool GlyphTextureRect(int32_t font, uint8_t character, float* rect);
