#include "flight/hud_draw.h"

#include <algorithm>
#include <cmath>

#include "engine/services.h"
#include "flight/fonts.h"

namespace {
std::vector<HudDrawEntry>* g_log = nullptr;

constexpr int kSheetBlend = kLuUnlimited | 1;

Lu_RenderDevice* Device() { return GfxPipeline ? GfxPipeline->device() : RenderDevice; }

void Log(HudDrawEntry e) {
    if (g_log) g_log->push_back(std::move(e));
}
}  // namespace

void SetHudDrawLog(std::vector<HudDrawEntry>* log) { g_log = log; }

void HudText(int32_t x, int32_t y, const char* text, uint32_t colour, int32_t font, int32_t centreWidth) {
    if (!text || !*text) return;
    Log(HudDrawEntry{'t', x, y, colour, text, uint32_t(font)});
    FontTextStyle s;
    s.y = y;
    s.colour = colour;
    s.font = font;
    s.centreWidth = centreWidth;
    DrawFontText(text, x, s);
}

namespace {

// One line or image of an open layer, as it was asked for.
struct LayerMark {
    bool image;
    float x0, y0, x1, y1;  // line ends, or the image's top-left corner and size
    uint32_t c0, c1;       // line colours, or the image's tint in c0
    uint32_t id;
};

struct ImageTexels {
    uint32_t id;
    int32_t width, height;
    bool alpha;                   // texels of alpha 0 are not drawn
    std::vector<uint8_t> rgba;    // top row first, at the device's 5 bits a channel
};

struct Layer {
    bool open = false;
    std::vector<LayerMark> marks;
    std::vector<ImageTexels> images;
    std::vector<uint8_t> pixels;
};
Layer g_layer;
bool g_composed = true;

void DrawImageRect(Lu_RenderDevice* d, float x, float y, uint32_t id, uint32_t colour, float w, float h) {
    const Lu_Color c = Lu_Color::fromPacked(colour);
    const Lu_Point2 c0{x, y}, c1{x + w, y + h};
    d->drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, kSheetBlend, kLuUnlimited | kLuShadeTinted, id, &c, nullptr, 0);
}

void DrawMark(Lu_RenderDevice* d, const LayerMark& m) {
    if (m.image)
        DrawImageRect(d, m.x0, m.y0, m.id, m.c0, m.x1, m.y1);
    else
        d->drawLine2D(m.x0, m.y0, m.x1, m.y1, m.c0, m.c1, 0);
}

bool Whole(float v) { return std::fabs(v) < 1e6f && v == std::floor(v); }

// The texels of an image as the device samples them, fetched once a layer; null when the image
// has no map the layer can use.
const ImageTexels* LayerImage(Lu_RenderDevice* d, uint32_t id) {
    for (const ImageTexels& t : g_layer.images)
        if (t.id == id) return t.width > 0 ? &t : nullptr;
    ImageTexels t{id, 0, 0, false, {}};
    if (const Lu_TextureMap* map = d->fetchTextureMap(id)) {
        if (map->width > 0 && map->height > 0 && map->width <= 256 && map->height <= 256) {
            t.width = map->width, t.height = map->height;
            t.alpha = map->pixelFormat == kLuPixel1555 || (map->pixelFormat == kLuPixel8 && map->mipOrTransparency != 0);
            std::vector<uint8_t> stored(size_t(t.width) * size_t(t.height) * 4);
            map->convertToRGBA(stored.data());
            t.rgba.resize(stored.size());
            const size_t row = size_t(t.width) * 4;
            for (int32_t r = 0; r < t.height; ++r) {  // stored bottom row first
                const uint8_t* from = &stored[size_t(t.height - 1 - r) * row];
                uint8_t* to = &t.rgba[size_t(r) * row];
                for (size_t k = 0; k < row; ++k) {
                    if (k % 4 == 3) {
                        to[k] = from[k] >= 128 ? 255 : 0;
                    } else {
                        const uint32_t q = (uint32_t(from[k]) * 31 + 127) / 255;
                        to[k] = uint8_t(q << 3 | q >> 2);
                    }
                }
            }
        }
        d->releaseTextureMap(id);
    }
    g_layer.images.push_back(std::move(t));
    const ImageTexels& back = g_layer.images.back();
    return back.width > 0 ? &back : nullptr;
}

// A mark cut and placed on whole pixels: a line's pixel span, or an image's rectangle.
struct Placed {
    const LayerMark* mark;
    float a0, a1;        // the line's ends along its axis after clipping (first to second)
    int32_t x0, y0, x1, y1;  // pixels [x0, x1) x [y0, y1)
    bool vertical;
    const ImageTexels* texels;
};

// First whole pixel whose centre lies above lo, and the last at or below hi.
void CentreSpan(float lo, float hi, int32_t* first, int32_t* last) {
    *first = int32_t(std::floor(lo - 0.5f)) + 1;
    *last = int32_t(std::floor(hi - 0.5f));
}

// Composes the open layer's marks and draws them as one image; false when a mark cannot be
// composed (nothing drawn).
bool ComposeLayer(Lu_RenderDevice* d) {
    Lu_ClipRect clip;
    d->getClipRect(&clip);
    if (!Whole(clip.left) || !Whole(clip.right) || !Whole(clip.top) || !Whole(clip.bottom)) return false;
    static std::vector<Placed> placed;
    placed.clear();
    int32_t bx0 = INT32_MAX, by0 = INT32_MAX, bx1 = INT32_MIN, by1 = INT32_MIN;
    for (const LayerMark& m : g_layer.marks) {
        Placed p{&m, 0, 0, 0, 0, 0, 0, false, nullptr};
        if (m.image) {
            if (!Whole(m.x0) || !Whole(m.y0)) return false;
            p.texels = LayerImage(d, m.id);
            if (!p.texels || float(p.texels->width) != m.x1 || float(p.texels->height) != m.y1) return false;
            p.x0 = std::max(int32_t(m.x0), int32_t(clip.left));
            p.y0 = std::max(int32_t(m.y0), int32_t(clip.top));
            p.x1 = std::min(int32_t(m.x0) + p.texels->width, int32_t(clip.right));
            p.y1 = std::min(int32_t(m.y0) + p.texels->height, int32_t(clip.bottom));
        } else {
            // The device's own clipping, so the ends (and the colours' spread) are its.
            float x0 = m.x0, y0 = m.y0, x1 = m.x1, y1 = m.y1;
            const int code0 = d->outcode2D(x0, y0), code1 = d->outcode2D(x1, y1);
            if (code0 & code1) continue;
            if ((code0 | code1) && !d->clipLine2D(&x0, &y0, &x1, &y1, code0, code1)) continue;
            int32_t first = 0, last = -1;
            if (x0 == x1 && Whole(x0)) {
                // Upright: the column left of x, rows whose centres lie in (top, bottom].
                p.vertical = true, p.a0 = y0, p.a1 = y1;
                CentreSpan(std::min(y0, y1), std::max(y0, y1), &first, &last);
                p.x0 = int32_t(x0) - 1, p.x1 = int32_t(x0), p.y0 = first, p.y1 = last + 1;
            } else if (y0 == y1 && Whole(y0)) {
                // Level: the row below y, columns whose centres lie in (left, right].
                p.a0 = x0, p.a1 = x1;
                CentreSpan(std::min(x0, x1), std::max(x0, x1), &first, &last);
                p.x0 = first, p.x1 = last + 1, p.y0 = int32_t(y0), p.y1 = int32_t(y0) + 1;
            } else {
                return false;
            }
        }
        if (p.x1 <= p.x0 || p.y1 <= p.y0) continue;
        bx0 = std::min(bx0, p.x0), by0 = std::min(by0, p.y0), bx1 = std::max(bx1, p.x1), by1 = std::max(by1, p.y1);
        placed.push_back(p);
    }
    if (placed.empty()) return true;
    const int32_t w = bx1 - bx0, h = by1 - by0;
    if (w > kLuMaxTextureSide || h > kLuMaxTextureSide) return false;
    std::vector<uint8_t>& px = g_layer.pixels;
    px.assign(size_t(w) * size_t(h) * 4, 0);
    auto at = [&](int32_t x, int32_t y) { return &px[(size_t(y - by0) * size_t(w) + size_t(x - bx0)) * 4]; };
    for (const Placed& p : placed) {
        const LayerMark& m = *p.mark;
        if (p.texels) {
            // Tinted texel for pixel and added (the alpha test drops texels of alpha 0).
            const Lu_Color c = Lu_Color::fromPacked(m.c0);
            const uint32_t tint[3] = {c.r, c.g, c.b};
            const int32_t ix = int32_t(m.x0), iy = int32_t(m.y0);
            for (int32_t y = p.y0; y < p.y1; ++y)
                for (int32_t x = p.x0; x < p.x1; ++x) {
                    const uint8_t* t = &p.texels->rgba[(size_t(y - iy) * size_t(p.texels->width) + size_t(x - ix)) * 4];
                    if (p.texels->alpha && t[3] == 0) continue;
                    uint8_t* o = at(x, y);
                    for (int k = 0; k < 3; ++k) o[k] = uint8_t(std::min<uint32_t>(255, o[k] + (t[k] * tint[k] + 127) / 255));
                }
            continue;
        }
        // Opaque, its colours spread from end to end and rounded at each pixel's centre.
        float a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = float((m.c0 >> (8 * k)) & 0xFF) / 255.0f;
            b[k] = float((m.c1 >> (8 * k)) & 0xFF) / 255.0f;
        }
        const float span = p.a1 - p.a0;
        const int32_t n = p.vertical ? p.y1 - p.y0 : p.x1 - p.x0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = p.vertical ? p.x0 : p.x0 + i, y = p.vertical ? p.y0 + i : p.y0;
            const float t = ((p.vertical ? float(y) : float(x)) + 0.5f - p.a0) / span;
            uint8_t* o = at(x, y);
            for (int k = 0; k < 3; ++k) {
                // To the nearest level, ties to even (adding 1.5 x 2^23 leaves no fraction).
                const float v = std::clamp((a[k] + (b[k] - a[k]) * t) * 255.0f, 0.0f, 255.0f);
                o[k] = uint8_t((v + 12582912.0f) - 12582912.0f);
            }
            o[3] = 255;
        }
    }
    d->drawScreenImage(bx0, by0, w, h, px.data());
    return true;
}

}  // namespace

void HudImage(float x, float y, uint32_t id, uint32_t colour, const float* known) {
    Log(HudDrawEntry{'i', int32_t(x), int32_t(y), colour, {}, id});
    Lu_RenderDevice* d = Device();
    if (!d) return;
    // HUD icons are single maps: one rectangle of the map's size, drawn at once (the image queue
    // keeps its 128 entries for the sheets).
    float size[2] = {0, 0};
    if (known) size[0] = known[0], size[1] = known[1];
    else d->getImageSize(id, size);
    if (!(size[0] > 0) || !(size[1] > 0)) return;
    if (g_layer.open) {
        g_layer.marks.push_back(LayerMark{true, x, y, size[0], size[1], colour, 0, id});
        return;
    }
    DrawImageRect(d, x, y, id, colour, size[0], size[1]);
}

void HudSheet(uint32_t sheet, float u0, float v0, float u1, float v1, float x0, float y0, float x1, float y1,
              const uint32_t* colour, int32_t sheetW, int32_t sheetH) {
    HudDrawEntry e{'q', int32_t(x0), int32_t(y0), colour ? *colour : 0xFFFFFFFFu, {}, sheet};
    e.x1 = int32_t(x1), e.y1 = int32_t(y1), e.u0 = u0, e.v0 = v0, e.u1 = u1, e.v1 = v1;
    Log(std::move(e));
    Lu_RenderDevice* d = Device();
    if (!d || x1 <= x0 || y1 <= y0) return;
    const Lu_Point2 c0{x0, y0}, c1{x1, y1};
    const float w = float(sheetW), h = float(sheetH);
    if (colour) {
        const Lu_Color c = Lu_Color::fromPacked(*colour);
        d->queueImage(&c0, &c1, u0 / w, v0 / h, u1 / w, v1 / h, kSheetBlend, kLuUnlimited | kLuShadeTinted, sheet, &c);
    } else {
        d->queueImage(&c0, &c1, u0 / w, v0 / h, u1 / w, v1 / h, kSheetBlend, kLuUnlimited, sheet, nullptr);
    }
}

void HudLine(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1) {
    HudDrawEntry e{'l', int32_t(x0), int32_t(y0), c0, {}, c1};
    e.x1 = int32_t(x1), e.y1 = int32_t(y1);
    Log(std::move(e));
    if (g_layer.open) {
        g_layer.marks.push_back(LayerMark{false, x0, y0, x1, y1, c0, c1, 0});
        return;
    }
    if (Lu_RenderDevice* d = Device()) d->drawLine2D(x0, y0, x1, y1, c0, c1, 0);
}

void HudPoint(float x, float y, uint32_t colour) {
    Log(HudDrawEntry{'p', int32_t(x), int32_t(y), colour, {}, 0});
    if (Lu_RenderDevice* d = Device()) d->drawPoint2D(x, y, colour, 0);
}

void HudBeginLayer() {
    Lu_RenderDevice* d = Device();
    g_layer.marks.clear();
    g_layer.images.clear();
    g_layer.open = g_composed && d && d->drawsScreenImages();
}

void HudEndLayer() {
    if (!g_layer.open) return;
    g_layer.open = false;
    Lu_RenderDevice* d = Device();
    if (d && !ComposeLayer(d))
        for (const LayerMark& m : g_layer.marks) DrawMark(d, m);
    g_layer.marks.clear();
}

void SetHudLayersComposed(bool on) { g_composed = on; }
