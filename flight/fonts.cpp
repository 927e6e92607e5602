/*
 * Measures text and draws it line by line as textured quads cut from a font's image.
 * DrawLanguageText fetches a text and hands it to DrawFontText, which places each line with
 * GetTextLineLength and finds each glyph's cell with GlyphTextureRect. The font lookups share the
 * constant table kFontTable through FontOf, and no state is kept between calls.
 */
#include "flight/fonts.h"

#include "engine/services.h"
#include "foundation/drexl.h"
#include "foundation/langtext.h"

// The position in the table is the font number. Cell widths must not be zero, since
// GlyphTextureRect divides by them.
const FontRecord kFontTable[kFontCount] = {
    {679, 256, 64, 5, 9},       {683, 256, 64, 10, 21},   {10126, 256, 128, 8, 13},
    {10127, 256, 64, 6, 9},     {10128, 256, 256, 18, 15}, {10129, 256, 128, 12, 11},
};

namespace {
const FontRecord& FontOf(int32_t font) { return kFontTable[(font >= 0 && font < kFontCount) ? font : 0]; }

// Zero and newline also satisfy this test, so callers must check for the end of the line first.
bool IsLead(uint8_t c) { return c < 32 || c > 127; }
}  // namespace

void GetFontCellSize(int32_t* width, int32_t* height, int32_t font) {
    const FontRecord& f = FontOf(font);
    if (width) *width = f.cellWidth;
    if (height) *height = f.cellHeight;
}

int32_t GetTextLineLength(const char* text) {
    if (!text) return 0;
    int32_t n = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p && *p != '\n') {
        // The test of p[1] keeps the scan from stepping over the terminator. The second byte is
        // skipped unseen, so the bytes 41 81 40 42 (hex) count as 3 characters.
        if (IsLead(*p) && p[1] != 0) ++p;  // two-byte code; a lead byte at the end counts alone
        ++p;
        ++n;
    }
    return n;
}

void MeasureFontText(const char* text, int32_t* longest, int32_t* lines) {
    int32_t best = 0, count = 0;
    if (text && *text) {
        const char* p = text;
        for (;;) {
            // Counted before the line is measured, so a newline at the end opens one more, empty
            // line: "AB\n" gives 2 lines and a longest of 2. An empty or null text gives 0 for
            // both.
            ++count;
            const int32_t n = GetTextLineLength(p);
            if (n > best) best = n;
            // Step over the line the same way it was counted.
            const auto* q = reinterpret_cast<const uint8_t*>(p);
            while (*q && *q != '\n') {
                if (IsLead(*q) && q[1] != 0) ++q;
                ++q;
            }
            if (*q != '\n') break;
            p = reinterpret_cast<const char*>(q + 1);
        }
    }
    if (longest) *longest = best;
    if (lines) *lines = count;
}

bool GlyphTextureRect(int32_t font, uint8_t c, float* rect) {
    const FontRecord& f = FontOf(font);
    if (c < 32) return false;
    // Cells run left to right, then down, starting with the space. In font 0, 'A' (65) is cell 33
    // of 51 columns, so u runs from 165/256 to 170/256 and v from 0 to 9/64.
    const int32_t g = c - 32;
    const int32_t columns = f.imageWidth / f.cellWidth;
    const int32_t col = g % columns, row = g / columns;
    // A partly cut bottom row does not count. Font 1 has 25 columns and 3 whole rows, so
    // characters from 107 on are refused and rect is left untouched.
    if ((row + 1) * f.cellHeight > f.imageHeight) return false;
    rect[0] = float(col * f.cellWidth) / float(f.imageWidth);
    rect[1] = float(row * f.cellHeight) / float(f.imageHeight);
    rect[2] = float((col + 1) * f.cellWidth) / float(f.imageWidth);
    rect[3] = float((row + 1) * f.cellHeight) / float(f.imageHeight);
    return true;
}

int32_t DrawFontText(const char* text, int32_t x, const FontTextStyle& s) {
    if (!text || !*text) return x;
    const FontRecord& f = FontOf(s.font);
    // One pixel of space follows each cell, and likewise each line.
    const int32_t advance = f.cellWidth + 1;
    auto lineStart = [&](const char* line) {
        // Four characters of font 0 take 24 pixels, so a centring width of 100 starts them at x +
        // 38. A line wider than the width starts left of x.
        return s.centreWidth != 0 ? x + (s.centreWidth - advance * GetTextLineLength(line)) / 2 : x;
    };
    int32_t cx = lineStart(text);
    int32_t cy = s.y;
    const Lu_Color colour = Lu_Color::fromPacked(s.colour);
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        const uint8_t c = *p;
        if (c == '\n') {
            cx = lineStart(reinterpret_cast<const char*>(p + 1));
            cy += f.cellHeight + 1;
            continue;
        }
        if (c < 32) continue;
        float r[4];
        if (RenderDevice && GlyphTextureRect(s.font, c, r)) {
            const Lu_Point2 c0{float(cx), float(cy)};
            const Lu_Point2 c1{float(cx + f.cellWidth), float(cy + f.cellHeight)};
            RenderDevice->drawTexturedQuad(&c0, &c1, r[0], r[1], r[2], r[3], kGlyphBlend, s.flags,
                                           uint32_t(f.imageId), &colour, nullptr, 0);
        }
        // The position moves on even when no quad was drawn, so the returned x does not depend on
        // a device being present.
        cx += advance;
    }
    return cx;
}

void DrawLanguageText(uint32_t group, const char* identifier, int32_t x, int32_t y, uint32_t colour,
                      int32_t font, int32_t flags, int32_t width) {
    char* text = GetLanguageText(group, identifier);
    if (!text) return;
    FontTextStyle s;
    s.y = y;
    s.colour = colour;
    s.font = font;
    s.flags = flags;
    s.centreWidth = width;
    DrawFontText(text, x, s);
    // The looked-up text belongs to this function and must be released after drawing.
    DREXL_Free(text);
}
