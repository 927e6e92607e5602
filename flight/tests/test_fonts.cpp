// Bitmap fonts: glyph quads and texture rectangles, centring, control bytes, measuring.
#include <gtest/gtest.h>

#include <string>

#include "engine/testing/recording_device.h"
#include "flight/services.h"

namespace {

class Fonts : public ::testing::Test {
protected:
    void SetUp() override { RenderDevice = &device_; }
    void TearDown() override { RenderDevice = nullptr; }
    Lu_RecordingDevice device_;
};

TEST_F(Fonts, EveryFontDrawsItsCellsFromItsGrid) {
    for (int font = 0; font < kFontCount; ++font) {
        SCOPED_TRACE(font);
        const FontRecord& f = kFontTable[font];
        device_.clearCalls();
        FontTextStyle s;
        s.y = 20;
        s.font = font;
        s.colour = 0x0000FF;
        const int32_t end = DrawFontText("A!", 100, s);
        EXPECT_EQ(end, 100 + 2 * (f.cellWidth + 1));
        const auto quads = device_.callsOf("drawTexturedQuad");
        ASSERT_EQ(quads.size(), 2u);
        // 'A' is glyph 33: column 33 mod (width / cell width), row 33 / that.
        const int columns = f.imageWidth / f.cellWidth;
        float r[4];
        ASSERT_TRUE(GlyphTextureRect(font, 'A', r));
        EXPECT_FLOAT_EQ(r[0], float((33 % columns) * f.cellWidth) / float(f.imageWidth));
        EXPECT_FLOAT_EQ(r[1], float((33 / columns) * f.cellHeight) / float(f.imageHeight));
        EXPECT_FLOAT_EQ(r[2] - r[0], float(f.cellWidth) / float(f.imageWidth));
        char expected[160];
        std::snprintf(expected, sizeof expected, "drawTexturedQuad 100 20 %d %d %g %g %g %g 65 1 0x%x 255,0,0 - 0",
                      100 + f.cellWidth, 20 + f.cellHeight, r[0], r[1], r[2], r[3], f.imageId);
        EXPECT_EQ(quads[0], expected);
    }
}

TEST_F(Fonts, NewlinesControlBytesAndCentring) {
    FontTextStyle s;
    s.font = 3;  // 6 x 9
    s.y = 0;
    EXPECT_EQ(DrawFontText("", 50, s), 50);
    device_.clearCalls();
    EXPECT_EQ(DrawFontText("a\x01" "b\nc", 10, s), 17);
    const auto q = device_.callsOf("drawTexturedQuad");
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[1].rfind("drawTexturedQuad 17 0 ", 0), 0u);   // the control byte took no room
    EXPECT_EQ(q[2].rfind("drawTexturedQuad 10 10 ", 0), 0u);  // next line: back to x, y + 9 + 1
    // Centred in 100: a two-byte code counts as one character but draws two glyphs.
    device_.clearCalls();
    s.centreWidth = 100;
    DrawFontText("x\xC3\xA9", 0, s);
    const auto c = device_.callsOf("drawTexturedQuad");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].rfind("drawTexturedQuad 43 ", 0), 0u);  // (100 - 7 * 2) / 2
}

TEST_F(Fonts, MeasuringCountsTwoByteCodesOnce) {
    EXPECT_EQ(GetTextLineLength("abc\ndefg"), 3);
    EXPECT_EQ(GetTextLineLength("a\xC3\xA9" "b"), 3);
    EXPECT_EQ(GetTextLineLength("ab\xC3"), 3);  // a lead byte at the very end counts alone
    int32_t longest = 0, lines = 0;
    MeasureFontText("ab\nabcd\n\xC3\xA9", &longest, &lines);
    EXPECT_EQ(longest, 4);
    EXPECT_EQ(lines, 3);
    int32_t w = 0, h = 0;
    GetFontCellSize(&w, &h, 4);
    EXPECT_EQ(w, 18);
    EXPECT_EQ(h, 15);
    GetFontCellSize(&w, &h, 9);  // outside the table: font 0
    EXPECT_EQ(w, 5);
}

}  // namespace
