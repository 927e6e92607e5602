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
    if (table16Valid_ && ramp.red == ramp_.red && ramp.green == ramp_.green && ramp.blue == ramp_.blue) return;
    ramp_ = ramp;
    identity_ = true;
    for (int i = 0; i < 256; ++i) {
        lutR_[i] = uint8_t(ramp.red[i] >> 8);
        lutG_[i] = uint8_t(ramp.green[i] >> 8);
        lutB_[i] = uint8_t(ramp.blue[i] >> 8);
        if (lutR_[i] != i || lutG_[i] != i || lutB_[i] != i) identity_ = false;
    }
    table16Valid_ = false;
}

void Presenter::toXrgb(const FrameBuffer& frame, uint32_t* out, size_t pitchWords) {
    const int w = frame.width(), h = frame.height();
    if (pitchWords == 0) pitchWords = size_t(w);
    const PixelLayout layout = frame.layout();
    const int n = BytesPerPixel(layout);
    if (n == 2) {
        if (!table16Valid_ || table16Layout_ != layout) {
            table16_.resize(65536);
            for (uint32_t v = 0; v < 65536; ++v) {
                uint8_t r, g, b;
                UnpackColour(layout, v, &r, &g, &b);
                table16_[v] = uint32_t(lutR_[r]) << 16 | uint32_t(lutG_[g]) << 8 | lutB_[b];
            }
            table16Layout_ = layout;
            table16Valid_ = true;
        }
        const uint32_t* table = table16_.data();
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = frame.row(y);
            uint32_t* dst = out + size_t(y) * pitchWords;
            for (int x = 0; x < w; ++x) {
                uint16_t v;
                std::memcpy(&v, src + 2 * x, 2);
                dst[x] = table[v];
            }
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = frame.row(y);
        uint32_t* dst = out + size_t(y) * pitchWords;
        for (int x = 0; x < w; ++x, src += n) {
            uint32_t v = 0;
            std::memcpy(&v, src, size_t(n));
            uint8_t r, g, b;
            UnpackColour(layout, v, &r, &g, &b);
            dst[x] = uint32_t(lutR_[r]) << 16 | uint32_t(lutG_[g]) << 8 | lutB_[b];
        }
    }
}

PixelRect FitFrame(int frameW, int frameH, int areaW, int areaH) {
    if (frameW <= 0 || frameH <= 0 || areaW <= 0 || areaH <= 0) return PixelRect{0, 0, 0, 0};
    // The largest picture of the frame's shape that fits: full width when the area is relatively
    // taller than the frame, full height otherwise (64-bit products: no overflow).
    int w = areaW, h = areaH;
    if (int64_t(areaW) * frameH > int64_t(areaH) * frameW) w = int(int64_t(areaH) * frameW / frameH);
    else h = int(int64_t(areaW) * frameH / frameW);
    const int x = (areaW - w) / 2, y = (areaH - h) / 2;
    return PixelRect{x, y, x + w, y + h};
}

// ---- memory presenter ----

bool MemoryPresenter::present(const FrameBuffer& frame) {
    frame_.resize(size_t(frame.width()) * size_t(frame.height()));
    toXrgb(frame, frame_.data());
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
    // Without a real screen (offscreen, dummy) nothing is shown, so SDL's own software renderer
    // does: an accelerated one would only add a GL context in software.
    // Its window surface is then the driver's own memory, not one more texture drawn with GL.
    SDL_Renderer* r = SDL_GetRenderer(w);
    if (!r && !plat::HasRealScreen()) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!r) r = SDL_CreateRenderer(w, -1, 0);
    if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    renderer_ = r;
    SDL_RendererInfo info{};
    software_ = r && SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    return r != nullptr;
}

bool SdlPresenter::present(const FrameBuffer& frame) {
    if (!ready() || frame.empty()) return false;
    auto* r = static_cast<SDL_Renderer*>(renderer_);
    // 565 frames go to an accelerated renderer's texture as they are when no gamma is applied;
    // everything else, and every frame for SDL's software renderer (whose 565 blit is slow), as
    // XRGB8888 words.
    const bool direct565 = frame.layout() == PixelLayout::RGB565 && identity_ && !software_;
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
        toXrgb(frame, static_cast<uint32_t*>(pixels), size_t(pitch) / 4);
    }
    SDL_UnlockTexture(t);
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(r, &outW, &outH) != 0 || outW <= 0 || outH <= 0)
        outW = frame.width(), outH = frame.height();
    const PixelRect to = FitFrame(frame.width(), frame.height(), outW, outH);
    const SDL_Rect dst{to.left, to.top, to.right - to.left, to.bottom - to.top};
    if (dst.w != outW || dst.h != outH) {
        // The bars beside the picture.
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
    }
    SDL_RenderCopy(r, t, nullptr, &dst);
    SDL_RenderPresent(r);
    ++presents_;
    return true;
}

bool SdlPresenter::setDisplayMode(int width, int height, int bits) {
    // Each frame is scaled over the whole window, so the window may take the screen's full size.
    return plat::SetWindowScreenMode(window_, width, height, bits);
}

void SdlPresenter::restoreDisplayMode() { plat::RestoreWindowDisplayMode(window_); }

}  // namespace sg
