// Frame buffers in memory.
#include "platform/softgpu/framebuffer.h"

#include <algorithm>
#include <cstring>

namespace sg {

// Keeps colour, depth and palette-index pixels in one padded byte array and converts colours and
// depths to and from their raw values. BytesPerPixel is the base of it: the constructor's pitch,
// lock addresses, pixel access and fills all scale by it, so a new layout must be added there and,
// if it holds colour, in MasksOf. PackColour and UnpackColour work from those masks alone. Raw
// values are copied low byte first, which relies on a little-endian machine.
int BytesPerPixel(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Pal8: return 1;
    case PixelLayout::RGB565:
    case PixelLayout::RGB555:
    case PixelLayout::ARGB1555:
    case PixelLayout::Depth16: return 2;
    case PixelLayout::RGB888: return 3;
    case PixelLayout::XRGB8888:
    case PixelLayout::Depth24: return 4;
    }
    return 4;
}

int BitsPerPixel(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::RGB888:
    case PixelLayout::Depth24: return 24;
    default: return BytesPerPixel(layout) * 8;
    }
}

ChannelMasks MasksOf(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::RGB565: return {0xF800, 0x07E0, 0x001F, 0};
    case PixelLayout::RGB555: return {0x7C00, 0x03E0, 0x001F, 0};
    case PixelLayout::ARGB1555: return {0x7C00, 0x03E0, 0x001F, 0x8000};
    case PixelLayout::RGB888:
    case PixelLayout::XRGB8888: return {0xFF0000, 0x00FF00, 0x0000FF, 0};
    default: return {0, 0, 0, 0};
    }
}

FrameBuffer::FrameBuffer(int width, int height, PixelLayout layout, int align)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), layout_(layout) {
    align = std::max(align, 1);
    const int raw = width_ * BytesPerPixel(layout);
    // Rounds the row up to the next multiple of align: 5 pixels of RGB888 are 15 bytes, and with
    // align 4 the pitch is (15 + 3) / 4 * 4 = 16.
    pitch_ = (raw + align - 1) / align * align;
    bytes_.assign(size_t(pitch_) * size_t(height_), 0);
}

uint8_t* FrameBuffer::lock(const PixelRect* rect) {
    if (locked_ || bytes_.empty()) return nullptr;
    PixelRect r = rect ? *rect : PixelRect{0, 0, width_, height_};
    // An empty or reversed rectangle is refused too, and since locked_ is set only afterwards, a
    // refused call leaves no lock behind.
    if (r.left < 0 || r.top < 0 || r.right > width_ || r.bottom > height_ || r.left >= r.right || r.top >= r.bottom)
        return nullptr;
    locked_ = true;
    return row(r.top) + size_t(r.left) * size_t(BytesPerPixel(layout_));
}

bool FrameBuffer::unlock() {
    const bool was = locked_;
    locked_ = false;
    return was;
}

uint32_t FrameBuffer::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    uint32_t v = 0;
    const int n = BytesPerPixel(layout_);
    // v starts at zero, so layouts narrower than four bytes leave its upper bytes clear.
    std::memcpy(&v, row(y) + size_t(x) * size_t(n), size_t(n));
    return v;
}

void FrameBuffer::setPixel(int x, int y, uint32_t value) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const int n = BytesPerPixel(layout_);
    std::memcpy(row(y) + size_t(x) * size_t(n), &value, size_t(n));
}

void FrameBuffer::fill(const PixelRect& rect, uint32_t value) {
    const int l = std::max(rect.left, 0), t = std::max(rect.top, 0);
    const int r = std::min(rect.right, width_), b = std::min(rect.bottom, height_);
    if (l >= r || t >= b) return;
    const int n = BytesPerPixel(layout_);
    for (int y = t; y < b; ++y) {
        uint8_t* p = row(y) + size_t(l) * size_t(n);
        if (n == 2) {
            const uint16_t w = uint16_t(value);
            for (int x = l; x < r; ++x, p += 2) std::memcpy(p, &w, 2);
        } else {
            for (int x = l; x < r; ++x, p += n) std::memcpy(p, &value, size_t(n));
        }
    }
}

namespace {
// The top bits of an 8-bit channel placed under mask.
uint32_t Place(uint32_t mask, uint8_t channel) {
    if (!mask) return 0;
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1)) ++shift;
    while ((mask >> (shift + bits)) & 1) ++bits;
    // Keeps the channel's top bits: for mask 0x07E0, shift is 5 and bits 6, so 255 becomes 63 << 5
    // = 0x07E0.
    return (uint32_t(channel) >> (8 - std::min(bits, 8))) << shift;
}
// A channel under mask widened to 8 bits by repeating its bits.
uint8_t Take(uint32_t mask, uint32_t value) {
    if (!mask) return 0;
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1)) ++shift;
    while ((mask >> (shift + bits)) & 1) ++bits;
    uint32_t v = (value & mask) >> shift;
    if (bits >= 8) return uint8_t(v >> (bits - 8));
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
    // Drops the surplus low bits of the repeated pattern: the 5-bit value 22 is written twice as
    // 726, and two bits too many are shifted out, giving 181.
    return uint8_t(out >> (((8 + bits - 1) / bits) * bits - 8));
}
}  // namespace

uint32_t PackColour(PixelLayout layout, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const ChannelMasks m = MasksOf(layout);
    return Place(m.red, r) | Place(m.green, g) | Place(m.blue, b) | Place(m.alpha, a);
}

void UnpackColour(PixelLayout layout, uint32_t value, uint8_t* r, uint8_t* g, uint8_t* b) {
    const ChannelMasks m = MasksOf(layout);
    *r = Take(m.red, value);
    *g = Take(m.green, value);
    *b = Take(m.blue, value);
}

uint32_t PackDepth(PixelLayout layout, float depth) {
    depth = std::clamp(depth, 0.0f, 1.0f);
    if (layout == PixelLayout::Depth16) return uint32_t(depth * 65535.0f + 0.5f);
    // Double is needed here: as a float, 16777215 + 0.5 rounds to 16777216, and depth 1.0 would
    // spill out of its 24 bits.
    return uint32_t(double(depth) * 16777215.0 + 0.5);
}

}  // namespace sg
