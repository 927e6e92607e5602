#pragma once
// Frame buffers in memory: colour, depth and texture pixels with a row pitch, locked and
// unlocked by rectangle. Every surface of the software GPU's layers keeps its pixels in one.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sg {

enum class PixelLayout : uint8_t {
    RGB565,    // 16 bits, red in the top 5
    RGB555,    // 16 bits, bit 15 unused
    ARGB1555,  // 16 bits, alpha in bit 15
    RGB888,    // 24 bits packed: blue, green, red bytes
    XRGB8888,  // 32 bits, top byte unused
    Pal8,      // 8-bit palette index
    Depth16,
    Depth24,   // 24 bits of depth in a 32-bit word
};

// Bytes per pixel of a layout.
int BytesPerPixel(PixelLayout layout);
// Bits per pixel as a mode or format reports it (24 for Depth24 and RGB888).
int BitsPerPixel(PixelLayout layout);
// The red, green, blue and alpha masks of a colour layout (0 for the others).
struct ChannelMasks {
    uint32_t red, green, blue, alpha;
};
ChannelMasks MasksOf(PixelLayout layout);

// A rectangle of pixels: [left, right) x [top, bottom).
struct PixelRect {
    int left, top, right, bottom;
};

class FrameBuffer {
public:
    FrameBuffer() = default;
    // width x height pixels of layout; rows padded to a multiple of align bytes (at least 1).
    FrameBuffer(int width, int height, PixelLayout layout, int align = 4);

    int width() const { return width_; }
    int height() const { return height_; }
    int pitch() const { return pitch_; }
    PixelLayout layout() const { return layout_; }
    bool empty() const { return bytes_.empty(); }
    uint8_t* row(int y) { return bytes_.data() + size_t(y) * size_t(pitch_); }
    const uint8_t* row(int y) const { return bytes_.data() + size_t(y) * size_t(pitch_); }
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }

    // Locks rect (null: the whole buffer): the address of its top-left pixel, or null when the
    // rectangle does not lie inside the buffer or a lock is already held.
    uint8_t* lock(const PixelRect* rect);
    // Releases the lock; false when none was held.
    bool unlock();
    bool locked() const { return locked_; }

    // Reads and writes one pixel as its raw value (bytes of the layout, little-endian).
    uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, uint32_t value);
    // Fills the part of rect inside the buffer with a raw value.
    void fill(const PixelRect& rect, uint32_t value);

private:
    int width_ = 0, height_ = 0, pitch_ = 0;
    PixelLayout layout_ = PixelLayout::RGB565;
    bool locked_ = false;
    std::vector<uint8_t> bytes_;
};

// A colour's raw value in a layout (channels in 0..255; alpha only where the layout has one).
uint32_t PackColour(PixelLayout layout, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
// A raw pixel of a colour layout as 8-bit channels (each channel's bits repeated to 8).
void UnpackColour(PixelLayout layout, uint32_t value, uint8_t* r, uint8_t* g, uint8_t* b);
// The raw depth value of depth 0.0 (near) .. 1.0 (far) in a depth layout.
uint32_t PackDepth(PixelLayout layout, float depth);

}  // namespace sg
