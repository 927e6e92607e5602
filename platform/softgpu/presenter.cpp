// Presenters: the SDL streaming-texture presenter and the memory presenter.
#include "platform/softgpu/presenter.h"

#include <SDL.h>

#include <cstring>

#include "platform/display_mode.h"
#include "platform/window.h"

namespace sg {

GammaRamp GammaRamp::identity() {
    GammaRamp r{};
    for (int i = 0; i < 256; ++i) r.red[i] = r.green[i] = r.blue[i] = uint16_t(257 * i);
    return r;
}

Presenter::Presenter() : ramp_(GammaRamp::identity()) { setGammaRamp(ramp_); }
Presenter::~Presenter() = default;

void Presenter::setGammaRamp(const GammaRamp& ramp) {
    ramp_ = ramp;
    identity_ = true;
    for (int i = 0; i < 256; ++i) {
        lutR_[i] = uint8_t(ramp.red[i] >> 8);
        lutG_[i] = uint8_t(ramp.green[i] >> 8);
        lutB_[i] = uint8_t(ramp.blue[i] >> 8);
        if (lutR_[i] != i || lutG_[i] != i || lutB_[i] != i) identity_ = false;
    }
}

void Presenter::toXrgb(const FrameBuffer& frame, std::vector<uint32_t>& out) const {
    const int w = frame.width(), h = frame.height();
    out.resize(size_t(w) * size_t(h));
    const PixelLayout layout = frame.layout();
    const int n = BytesPerPixel(layout);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = frame.row(y);
        uint32_t* dst = out.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x, src += n) {
            uint32_t v = 0;
            std::memcpy(&v, src, size_t(n));
            uint8_t r, g, b;
            UnpackColour(layout, v, &r, &g, &b);
            dst[x] = uint32_t(lutR_[r]) << 16 | uint32_t(lutG_[g]) << 8 | lutB_[b];
        }
    }
}

// ---- memory presenter ----

bool MemoryPresenter::present(const FrameBuffer& frame) {
    toXrgb(frame, frame_);
    width_ = frame.width();
    height_ = frame.height();
    ++presents_;
    return true;
}

bool MemoryPresenter::setDisplayMode(int width, int height, int bits) {
    if (failModes) return false;
    modeWidth = width;
    modeHeight = height;
    modeBits = bits;
    return true;
}

uint32_t MemoryPresenter::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return frame_[size_t(y) * size_t(width_) + size_t(x)];
}

// ---- SDL presenter ----

SdlPresenter::SdlPresenter(uint32_t window) : window_(window) {}

SdlPresenter::~SdlPresenter() {
    dropTexture();
    if (renderer_) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(renderer_));
}

void SdlPresenter::dropTexture() {
    if (texture_) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture_));
    texture_ = nullptr;
    texW_ = texH_ = 0;
}

bool SdlPresenter::ready() {
    if (renderer_) return true;
    auto* w = static_cast<SDL_Window*>(plat::ResolveWindowToken(window_));
    if (!w) return false;
    SDL_Renderer* r = SDL_GetRenderer(w);
    if (!r) r = SDL_CreateRenderer(w, -1, 0);
    if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    renderer_ = r;
    return r != nullptr;
}

bool SdlPresenter::present(const FrameBuffer& frame) {
    if (!ready() || frame.empty()) return false;
    auto* r = static_cast<SDL_Renderer*>(renderer_);
    // 565 frames go to the texture as they are when no gamma is applied; everything else as
    // XRGB8888 words.
    const bool direct565 = frame.layout() == PixelLayout::RGB565 && identity_;
    const uint32_t format = direct565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
    if (!texture_ || texW_ != frame.width() || texH_ != frame.height() || texFormat_ != format) {
        dropTexture();
        texture_ = SDL_CreateTexture(r, format, SDL_TEXTUREACCESS_STREAMING, frame.width(), frame.height());
        if (!texture_) return false;
        texW_ = frame.width();
        texH_ = frame.height();
        texFormat_ = format;
    }
    auto* t = static_cast<SDL_Texture*>(texture_);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(t, nullptr, &pixels, &pitch) != 0) return false;
    if (direct565) {
        for (int y = 0; y < frame.height(); ++y)
            std::memcpy(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch), frame.row(y),
                        size_t(frame.width()) * 2);
    } else {
        toXrgb(frame, scratch32_);
        for (int y = 0; y < frame.height(); ++y)
            std::memcpy(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch),
                        scratch32_.data() + size_t(y) * size_t(frame.width()), size_t(frame.width()) * 4);
    }
    SDL_UnlockTexture(t);
    SDL_RenderCopy(r, t, nullptr, nullptr);
    SDL_RenderPresent(r);
    ++presents_;
    return true;
}

bool SdlPresenter::setDisplayMode(int width, int height, int bits) {
    return plat::SetWindowDisplayMode(window_, width, height, bits);
}

void SdlPresenter::restoreDisplayMode() { plat::RestoreWindowDisplayMode(window_); }

}  // namespace sg
