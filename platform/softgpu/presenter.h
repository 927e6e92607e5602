#pragma once
// Presenters show a finished frame buffer. The SDL presenter draws it on the main window
// through one streaming texture; the memory presenter keeps it for tests. The display gamma is
// applied here, on the way to the screen, and never into the frame buffers themselves. Both
// software devices (the Direct3D-shaped and the Glide-shaped layers) present through these.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/softgpu/framebuffer.h"

namespace sg {

// 256 entries per channel, 16 bits each (65535 = full intensity).
struct GammaRamp {
    std::array<uint16_t, 256> red, green, blue;
    // Entry i = 257 * i on every channel.
    static GammaRamp identity();
};

// Where a frame of frameW x frameH is shown on a drawing area of areaW x areaH: scaled as large as
// it fits with its shape kept, centred (black bars fill the rest). Empty for an empty frame or area.
PixelRect FitFrame(int frameW, int frameH, int areaW, int areaH);

class Presenter {
public:
    virtual ~Presenter();
    // Shows frame. False when it could not be shown.
    virtual bool present(const FrameBuffer& frame) = 0;
    // Sets the window's drawing size, taking the screen on a real display when the game's window
    // is borderless. False when the size cannot be set.
    virtual bool setDisplayMode(int width, int height, int bits) = 0;
    // Leaves full screen.
    virtual void restoreDisplayMode() = 0;

    // The ramp applied at presentation.
    void setGammaRamp(const GammaRamp& ramp);
    const GammaRamp& gammaRamp() const { return ramp_; }
    int presents() const { return presents_; }

protected:
    // 8-bit lookups built from the ramp (top byte of each entry).
    std::array<uint8_t, 256> lutR_{}, lutG_{}, lutB_{};
    bool identity_ = true;
    int presents_ = 0;

    Presenter();
    // frame converted to XRGB8888 words through the gamma lookups, rows pitch words apart (0:
    // the frame's width).
    void toXrgb(const FrameBuffer& frame, uint32_t* out, size_t pitchWords = 0);

private:
    GammaRamp ramp_;
    // Every 16-bit pixel of one layout as an XRGB8888 word with the gamma applied, made when a
    // 16-bit frame of that layout is first converted after a ramp change.
    std::vector<uint32_t> table16_;
    PixelLayout table16Layout_ = PixelLayout::RGB565;
    bool table16Valid_ = false;
};

// Keeps the last frame presented, as XRGB8888 words with the gamma applied.
class MemoryPresenter : public Presenter {
public:
    bool present(const FrameBuffer& frame) override;
    bool setDisplayMode(int width, int height, int bits) override;
    void restoreDisplayMode() override { ++restores; }

    int width() const { return width_; }
    int height() const { return height_; }
    // 0x00RRGGBB of the last frame's pixel (0 outside it).
    uint32_t pixel(int x, int y) const;
    const std::vector<uint32_t>& frame() const { return frame_; }

    int modeWidth = 0, modeHeight = 0, modeBits = 0;
    int restores = 0;
    bool failModes = false;  // setDisplayMode answers false

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> frame_;
};

// An SDL renderer with one streaming texture (RGB565 for 565 frames on an accelerated renderer,
// XRGB8888 otherwise) on a window named by its token; the frame is scaled over the window's
// drawing area with its shape kept. Setting a display mode lets the window take the size of the
// full-screen mode the screen gives (see plat::SetWindowScreenMode).
class SdlPresenter : public Presenter {
public:
    explicit SdlPresenter(uint32_t window);
    ~SdlPresenter() override;
    bool present(const FrameBuffer& frame) override;
    bool setDisplayMode(int width, int height, int bits) override;
    void restoreDisplayMode() override;
    // Whether the renderer could be made.
    bool ready();

private:
    void dropTexture();
    uint32_t window_;
    void* renderer_ = nullptr;
    void* texture_ = nullptr;
    int texW_ = 0, texH_ = 0;
    uint32_t texFormat_ = 0;
    bool software_ = false;
};

}  // namespace sg
