/*
 * Paints solid rectangles straight into the SDL surface of a window and shows them on flip. open
 * must come first, since it stores the window token and the clip window that the later calls rely
 * on. Points, rectangle fills and rectangle clears meet in fill, which clips and converts the
 * colour; a whole-screen clear bypasses it and so ignores the clip window. When the token yields
 * no window or surface, drawing does nothing and a pixel read gives white.
 */
#include "engine/device/surface_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/window.h"

namespace {
// SDL owns this surface and may replace it when the window is resized, so callers ask for it on
// each use and neither keep nor free it.
SDL_Surface* WindowSurface(uint32_t token) {
    auto* w = static_cast<SDL_Window*>(plat::ResolveWindowToken(token));
    return w ? SDL_GetWindowSurface(w) : nullptr;
}
}  // namespace

int Lu_SurfaceDevice::open(Lu_ScreenDesc* screen, void* setup) {
    if (!screen || !setup) return LU_ERR_PARAMETERS;
    fetch_ = screen->fetch;
    release_ = screen->release;
    gamma_ = screen->gamma;
    // Both set-up forms carry the window token; the Glide form in its last word.
    if (getKind() == 0) {
        // setup is untyped, so getKind() alone decides how its bytes are read.
        auto* g = static_cast<Lu_GlideSetup*>(setup);
        if (g->magic != kGlideSetupMagic) return LU_ERR_MAGIC;
        window_ = g->window;
    } else {
        window_ = static_cast<Lu_DeviceSetup*>(setup)->window;
    }
    setClipWindow(0.0f, float(screen->width), 0.0f, float(screen->height));
    open_ = true;
    return LU_OK;
}

int Lu_SurfaceDevice::beginFrame(int maxPolygons, int maxVertices) {
    // The check comes before the limits are stored, so a refused frame keeps the earlier ones.
    // Exactly 4096 polygons and 2048 vertices still pass.
    if (maxPolygons > 4096 || maxVertices > 2048) return LU_ERR_OVERFLOW;
    maxPolygons_ = maxPolygons;
    maxVertices_ = maxVertices;
    return LU_OK;
}

int Lu_SurfaceDevice::addVertex(const Lu_Vector4&, uint32_t, uint32_t) {
    // Only the number of vertices is kept. clearVertices, not beginFrame, sets it back to zero.
    if (vertexCount_ >= maxVertices_) return LU_ERR_OVERFLOW;
    ++vertexCount_;
    return LU_OK;
}

void Lu_SurfaceDevice::fill(float x0, float y0, float x1, float y1, uint32_t colour) {
    SDL_Surface* s = WindowSurface(window_);
    if (!s) return;
    // Corners may come in either order. With a clip of 0 to 640, x from 650 to 600 gives l = 600
    // and r = 640.
    float l = std::max(std::min(x0, x1), clip_.left), r = std::min(std::max(x0, x1), clip_.right);
    float t = std::max(std::min(y0, y1), clip_.top), b = std::min(std::max(y0, y1), clip_.bottom);
    if (r <= l || b <= t) return;
    SDL_Rect rect{int(l), int(t), int(r - l), int(b - t)};
    // Red sits in the low byte of colour, so 0x0000FF is pure red.
    Uint32 c = SDL_MapRGB(s->format, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    SDL_FillRect(s, &rect, c);
}

void Lu_SurfaceDevice::clearRect(float x0, float y0, float x1, float y1, uint32_t colour) { fill(x0, y0, x1, y1, colour); }

void Lu_SurfaceDevice::clearScreen(uint32_t colour) {
    SDL_Surface* s = WindowSurface(window_);
    if (!s) return;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
}

void Lu_SurfaceDevice::flip() {
    if (auto* w = static_cast<SDL_Window*>(plat::ResolveWindowToken(window_))) SDL_UpdateWindowSurface(w);
}

void Lu_SurfaceDevice::drawPoint2D(float x, float y, uint32_t colour, int) {
    if (outcode2D(x, y) == 0) fill(x, y, x + 1, y + 1, colour);
}

void Lu_SurfaceDevice::drawRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) {
    drawLine2D(x0, y0, x1, y0, colour, colour, blend);
    drawLine2D(x1, y0, x1, y1, colour, colour, blend);
    drawLine2D(x1, y1, x0, y1, colour, colour, blend);
    drawLine2D(x0, y1, x0, y0, colour, colour, blend);
}

void Lu_SurfaceDevice::fillRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int) {
    fill(x0, y0, x1, y1, colour);
}

uint32_t Lu_SurfaceDevice::readPixel(float x, float y) {
    SDL_Surface* s = WindowSurface(window_);
    // The clip window may be larger than the surface, so the surface bounds are tested too before
    // they go into pointer arithmetic.
    if (!s || outcode2D(x, y) != 0 || x >= s->w || y >= s->h || x < 0 || y < 0) return 0xFFFFFF;
    Uint32 px = 0;
    SDL_LockSurface(s);
    const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + int(y) * s->pitch;
    // Pixels can be narrower than px, which starts at zero so that the bytes not copied stay
    // clear.
    std::memcpy(&px, row + int(x) * s->format->BytesPerPixel, s->format->BytesPerPixel);
    SDL_UnlockSurface(s);
    Uint8 r, g, b;
    SDL_GetRGB(px, s->format, &r, &g, &b);
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

int Lu_SurfaceDevice::beginPictureWithImage(uint32_t, const Lu_Rect* rect) {
    if (rect) picture_ = *rect;
    return 4;
}

int Lu_SurfaceDevice::beginPicture(uint32_t colour, const Lu_Rect* rect) {
    if (rect) picture_ = *rect;
    clearScreen(colour);
    return 4;
}
