#pragma once
// The console server's window: the console's cells drawn in grey on black into the 630 x 410
// client area with the fixed-width bitmap font of the data set (font 2: 8 x 13 cells of image
// 10126), shown through the platform's picture call.
#include <cstdint>
#include <vector>

struct ConsoleCell;

class ConsoleWindowPainter {
public:
    static constexpr int kWidth = 630, kHeight = 410;
    static constexpr int kCellWidth = 8, kLineHeight = 13;
    static constexpr uint32_t kTextColour = 0x999999;  // red, green and blue 153

    // Reads the font's image; false when it is missing or malformed (nothing is drawn then).
    bool Load();
    // Reads the font from a texture map of 1555 pixels (tests).
    bool LoadFrom(const uint8_t* map, int32_t size);
    void DrawCell(int x, int y, char c);
    // The whole picture again from the cells.
    void Redraw(const std::vector<ConsoleCell>& cells);
    // Shows the picture when it changed.
    void Present();
    const std::vector<uint32_t>& Pixels() const { return pixels_; }
    bool Loaded() const { return !glyphs_.empty(); }

private:
    int imageWidth_ = 0, imageHeight_ = 0;
    std::vector<uint8_t> glyphs_;  // the font image as 0/1, rows top first
    std::vector<uint32_t> pixels_ = std::vector<uint32_t>(kWidth * kHeight, 0);
    bool dirty_ = false;
};
