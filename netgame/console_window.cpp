/*
 * Decodes the font's image into a table of 0/1 pixels, draws character cells from it into a pixel
 * buffer and hands that buffer to the platform's window. Before a first successful load the cells
 * come out black, because no glyph can be looked up. Drawing marks the buffer as changed and
 * presenting clears the mark, so a frame without new text costs no copy.
 */
#include "netgame/console_window.h"

#include <cstring>

#include "foundation/drexl.h"
#include "netgame/server_console.h"
#include "platform/window.h"

namespace {
constexpr uint32_t kFontImage = 10126;
constexpr int32_t kMapHeaderBytes = 36;
constexpr int32_t kFormat1555 = 2;

int32_t ReadI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
}  // namespace

// The pixels are copied out by LoadFrom, so the resource can be given back whether or not the font
// was accepted.
bool ConsoleWindowPainter::Load() {
    const uint32_t id = ResourceId(kArchive1555, kFontImage, true);
    if (!DREXL_IsStarted() || !DREXL_ResourceExists(id)) return false;
    const auto* map = static_cast<const uint8_t*>(DREXL_RequestResource(id));
    if (!map) return false;
    const bool ok = LoadFrom(map, DREXL_ResourceSize(id));
    DREXL_UnRequest(map);
    return ok;
}

bool ConsoleWindowPainter::LoadFrom(const uint8_t* map, int32_t size) {
    glyphs_.clear();
    if (!map || size < kMapHeaderBytes) return false;
    const int32_t width = ReadI32(map + 16), height = ReadI32(map + 20);
    // The caps of 4096 are tested before the product, which keeps width * height within 32 bits. A
    // picture of one 8 x 13 cell needs 104 pixels, thus 36 + 208 = 244 bytes.
    if (ReadI32(map + 28) != kFormat1555 || width < kCellWidth || height < kLineHeight || width > 4096 ||
        height > 4096 || (size - kMapHeaderBytes) / 2 < width * height)
        return false;
    imageWidth_ = width;
    imageHeight_ = height;
    glyphs_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int32_t row = 0; row < height; ++row) {
        // Stored bottom row first.
        const uint8_t* src = map + kMapHeaderBytes + static_cast<size_t>(height - 1 - row) * width * 2;
        for (int32_t col = 0; col < width; ++col) {
            uint16_t word;
            std::memcpy(&word, src + col * 2, sizeof word);
            // A pixel counts as ink when its alpha bit is set and its colour is not black: 0xFFFF
            // gives 1, 0x8000 and 0x7FFF give 0.
            glyphs_[static_cast<size_t>(row) * width + col] = (word & 0x8000) && (word & 0x7FFF) ? 1 : 0;
        }
    }
    return true;
}

void ConsoleWindowPainter::DrawCell(int x, int y, char c) {
    if (x < 0 || y < 0 || x + kCellWidth > kWidth || y + kLineHeight > kHeight) return;
    const uint8_t code = static_cast<uint8_t>(c);
    const int columns = imageWidth_ / kCellWidth;
    // The font starts at the space, code 32. In an image 128 wide (16 columns) 'A' is 65 - 32 =
    // 33: column 1, row 2, so gx 8 and gy 26.
    const int glyph = code >= 32 && columns > 0 ? code - 32 : -1;
    const int gx = glyph >= 0 ? (glyph % columns) * kCellWidth : 0;
    const int gy = glyph >= 0 ? (glyph / columns) * kLineHeight : 0;
    const bool drawable = glyph >= 0 && gy + kLineHeight <= imageHeight_;
    for (int r = 0; r < kLineHeight; ++r) {
        uint32_t* out = &pixels_[static_cast<size_t>(y + r) * kWidth + x];
        for (int k = 0; k < kCellWidth; ++k) {
            const bool on = drawable && glyphs_[static_cast<size_t>(gy + r) * imageWidth_ + gx + k];
            out[k] = on ? kTextColour : 0;
        }
    }
    dirty_ = true;
}

void ConsoleWindowPainter::Redraw(const std::vector<ConsoleCell>& cells) {
    std::fill(pixels_.begin(), pixels_.end(), 0u);
    for (const ConsoleCell& c : cells) DrawCell(c.x, c.y, c.character);
    dirty_ = true;
}

void ConsoleWindowPainter::Present() {
    if (!dirty_) return;
    dirty_ = false;
    plat::PresentMainWindowPixels(pixels_.data(), kWidth, kHeight);
}
