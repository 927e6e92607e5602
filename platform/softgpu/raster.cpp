// The software GPU's rasterizer.
#include "platform/softgpu/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace sg {

RasterState RasterState::Modulate() {
    RasterState s;
    s.other = ColourSource::Texture;
    s.factorLocal = true;
    s.local = ColourSource::Iterated;
    s.alpha = AlphaSource::Texture;
    return s;
}

RasterState RasterState::TextureOnly() {
    RasterState s;
    s.other = ColourSource::Texture;
    s.alpha = AlphaSource::Texture;
    return s;
}

RasterState RasterState::DiffuseOnly() { return RasterState{}; }

namespace {

// Screen coordinates beyond this are refused rather than risk the fixed-point range.
constexpr float kMaxCoordinate = 1.0e6f;
constexpr int kSubPixel = 16;

// x·y / 255, rounded.
inline int Mul255(int x, int y) {
    int v = x * y + 128;
    return (v + (v >> 8)) >> 8;
}

inline int Sat(int v) { return v > 255 ? 255 : v; }

inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }

// A raw texel as 0xAARRGGBB.
[[gnu::always_inline]] inline uint32_t TexelColour(const TextureView& t, uint32_t raw) {
    switch (t.layout) {
    case PixelLayout::RGB565:
        return 0xFF000000u | Expand5(raw >> 11 & 31) << 16 | Expand6(raw >> 5 & 63) << 8 | Expand5(raw & 31);
    case PixelLayout::RGB555:
        return 0xFF000000u | Expand5(raw >> 10 & 31) << 16 | Expand5(raw >> 5 & 31) << 8 | Expand5(raw & 31);
    case PixelLayout::ARGB1555:
        return (raw & 0x8000 ? 0xFF000000u : 0u) | Expand5(raw >> 10 & 31) << 16 | Expand5(raw >> 5 & 31) << 8 |
               Expand5(raw & 31);
    case PixelLayout::Pal8: return t.palette ? t.palette[raw & 255] : 0xFF000000u;
    default: return 0xFF000000u;
    }
}

inline bool IsKey(const TextureView& t, uint32_t raw) {
    return t.keyByColour ? (TexelColour(t, raw) & 0xFFFFFFu) == (t.key & 0xFFFFFFu) : raw == t.key;
}

inline uint32_t RawTexel(const TextureView& t, int x, int y) {
    const uint8_t* row = t.bits + size_t(y) * size_t(t.pitch);
    if (t.layout == PixelLayout::Pal8) return row[x];
    uint16_t w;
    std::memcpy(&w, row + 2 * x, 2);
    return w;
}

inline int AddressTexel(int i, int size, Address mode) {
    if (mode == Address::Wrap) {
        i %= size;
        return i < 0 ? i + size : i;
    }
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

// floor of a value already held inside ±10^6 (no library call).
inline float FloorOf(float f) {
    const float t = float(int(f));
    return t > f ? t - 1.0f : t;
}

// The texel a coordinate (in texels) falls in.
inline int TexelIndex(float f, int size, Address mode) {
    if (mode == Address::Clamp) {
        if (!(f > 0.0f)) return 0;
        const int i = int(f);
        return i >= size ? size - 1 : i;
    }
    return AddressTexel(int(FloorOf(f)), size, mode);
}

inline float Bounded(float v) {
    if (!(v > -kMaxCoordinate)) return -kMaxCoordinate;  // also NaN
    return v < kMaxCoordinate ? v : kMaxCoordinate;
}

// The fragment the pixel stage takes.
struct Fragment {
    float z, w, u, v;
    int r, g, b, a, sr, sg, sb;
};

// The per-draw constants of the pixel stage.
struct PixelStage {
    const RasterState* s;
    FrameBuffer* colour;
    FrameBuffer* depth;
    bool needTexture;  // a texel is sampled at every pixel
    bool uniform;      // the texture holds one texel value throughout: texel0, never sampled
    bool nothing;      // that one texel is keyed: no pixel is drawn
    bool modulate;     // texture x iterated
    bool iterated;     // the iterated colour alone
    uint32_t constant;
    uint32_t texel0;  // the texel when none is sampled: white without a texture

    // The colour and alpha of a fragment with its texel, before blending; false when the
    // alpha test drops it.
    [[gnu::always_inline]] bool combine(const Fragment& f, uint32_t texel, int* out) const {
        auto channel = [&](ColourSource src, int shift, int iterated) -> int {
            switch (src) {
            case ColourSource::Texture: return int(texel >> shift & 255);
            case ColourSource::Constant: return int(constant >> shift & 255);
            case ColourSource::Iterated: break;
            }
            return iterated;
        };
        int r, g, b;
        if (modulate) {
            r = Mul255(int(texel >> 16 & 255), f.r);
            g = Mul255(int(texel >> 8 & 255), f.g);
            b = Mul255(int(texel & 255), f.b);
        } else if (iterated) {
            r = f.r, g = f.g, b = f.b;
        } else {
            r = channel(s->other, 16, f.r), g = channel(s->other, 8, f.g), b = channel(s->other, 0, f.b);
            if (s->factorLocal) {
                r = Mul255(r, channel(s->local, 16, f.r));
                g = Mul255(g, channel(s->local, 8, f.g));
                b = Mul255(b, channel(s->local, 0, f.b));
            }
        }
        int a = f.a;
        switch (s->alpha) {
        case AlphaSource::Texture: a = int(texel >> 24); break;
        case AlphaSource::Constant: a = int(constant >> 24); break;
        case AlphaSource::TextureTimesIterated: a = Mul255(int(texel >> 24), f.a); break;
        case AlphaSource::Iterated: break;
        }
        if (s->specular) {
            r = Sat(r + f.sr);
            g = Sat(g + f.sg);
            b = Sat(b + f.sb);
        }
        if (s->alphaTest && !(a > s->alphaRef)) return false;
        out[0] = r, out[1] = g, out[2] = b, out[3] = a;
        return true;
    }

    // A colour as the target stores it.
    uint32_t pack(int r, int g, int b, int a) const {
        switch (colour->layout()) {
        case PixelLayout::XRGB8888: return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        case PixelLayout::RGB565: return uint32_t(r >> 3) << 11 | uint32_t(g >> 2) << 5 | uint32_t(b >> 3);
        case PixelLayout::ARGB1555:
            return (a >= 128 ? 0x8000u : 0u) | uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3);
        default: return uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3);
        }
    }

    // Blends a colour into the pixel at `at` and stores it.
    [[gnu::always_inline]] void put(uint8_t* at, int r, int g, int b, int a) const {
        const PixelLayout layout = colour->layout();
        const int bytes = layout == PixelLayout::XRGB8888 ? 4 : 2;
        if (s->blend != BlendMode::Opaque) {
            uint32_t raw = 0;
            std::memcpy(&raw, at, size_t(bytes));
            int dr, dg, db;
            if (layout == PixelLayout::XRGB8888) {
                dr = int(raw >> 16 & 255);
                dg = int(raw >> 8 & 255);
                db = int(raw & 255);
            } else if (layout == PixelLayout::RGB565) {
                dr = int(Expand5(raw >> 11 & 31));
                dg = int(Expand6(raw >> 5 & 63));
                db = int(Expand5(raw & 31));
            } else {
                dr = int(Expand5(raw >> 10 & 31));
                dg = int(Expand5(raw >> 5 & 31));
                db = int(Expand5(raw & 31));
            }
            switch (s->blend) {
            case BlendMode::Add:
                r = Sat(r + dr);
                g = Sat(g + dg);
                b = Sat(b + db);
                break;
            case BlendMode::AlphaInvAlpha:
                r = Mul255(r, a) + Mul255(dr, 255 - a);
                g = Mul255(g, a) + Mul255(dg, 255 - a);
                b = Mul255(b, a) + Mul255(db, 255 - a);
                r = Sat(r), g = Sat(g), b = Sat(b);
                break;
            case BlendMode::AlphaOne:
                r = Sat(Mul255(r, a) + dr);
                g = Sat(Mul255(g, a) + dg);
                b = Sat(Mul255(b, a) + db);
                break;
            case BlendMode::Opaque: break;
            }
        }
        const uint32_t out = pack(r, g, b, a);
        std::memcpy(at, &out, size_t(bytes));
    }

    void shade(int x, int y, const Fragment& f) const {
        uint32_t depthValue = 0;
        uint8_t* depthAt = nullptr;
        if (s->depth != DepthMode::Off && depth) {
            const int n = depth->layout() == PixelLayout::Depth16 ? 2 : 4;
            depthAt = depth->row(y) + size_t(x) * size_t(n);
            if (s->depth == DepthMode::W) {
                depthValue = EncodeW(f.w);
            } else if (n == 2) {
                const float z = f.z < 0.0f ? 0.0f : (f.z > 1.0f ? 1.0f : f.z);
                depthValue = uint32_t(z * 65535.0f + 0.5f);
            } else {
                const float z = f.z < 0.0f ? 0.0f : (f.z > 1.0f ? 1.0f : f.z);
                depthValue = uint32_t(double(z) * 16777215.0 + 0.5);
            }
            if (s->depthFunc == DepthFunc::LessEqual) {
                uint32_t stored = 0;
                std::memcpy(&stored, depthAt, size_t(n));
                if (n == 4) stored &= 0xFFFFFFu;
                if (depthValue > stored) return;
            }
        }
        uint32_t texel = texel0;
        if (needTexture) {
            if (!SampleTexture(s->texture, s->filter, s->addressU, s->addressV, f.u, f.v, &texel)) return;
        }
        int c[4];
        if (!combine(f, texel, c)) return;
        const int bytes = colour->layout() == PixelLayout::XRGB8888 ? 4 : 2;
        put(colour->row(y) + size_t(x) * size_t(bytes), c[0], c[1], c[2], c[3]);
        if (depthAt && s->depthWrite) {
            const int n = depth->layout() == PixelLayout::Depth16 ? 2 : 4;
            std::memcpy(depthAt, &depthValue, size_t(n));
        }
    }
};

bool Drawable(const RasterTarget& t) {
    if (!t.colour || t.colour->empty()) return false;
    switch (t.colour->layout()) {
    case PixelLayout::RGB565:
    case PixelLayout::RGB555:
    case PixelLayout::ARGB1555:
    case PixelLayout::XRGB8888: return true;
    default: return false;
    }
}

// The clip rectangle cut to the colour (and depth) buffer.
PixelRect Bounds(const RasterTarget& t) {
    PixelRect r{std::max(t.clip.left, 0), std::max(t.clip.top, 0), std::min(t.clip.right, t.colour->width()),
                std::min(t.clip.bottom, t.colour->height())};
    if (t.depth) {
        r.right = std::min(r.right, t.depth->width());
        r.bottom = std::min(r.bottom, t.depth->height());
    }
    return r;
}

// The largest texture (in texels) checked for a single texel value throughout; the solid white
// texture of the Direct3D device's fills and lines is 4 x 4.
constexpr int kUniformCheckTexels = 64;

// true, with the raw value, when every texel of a small texture holds the same raw value.
bool UniformTexture(const TextureView& t, uint32_t* raw) {
    if (int64_t(t.width) * t.height > kUniformCheckTexels) return false;
    const uint32_t first = RawTexel(t, 0, 0);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            if (RawTexel(t, x, y) != first) return false;
    *raw = first;
    return true;
}

PixelStage Stage(const RasterTarget& t, const RasterState& s) {
    PixelStage p;
    p.s = &s;
    p.colour = t.colour;
    p.depth = (s.depth != DepthMode::Off && t.depth && !t.depth->empty()) ? t.depth : nullptr;
    const bool texOk = s.texture.bits && s.texture.width > 0 && s.texture.height > 0;
    const bool wants = s.other == ColourSource::Texture || (s.factorLocal && s.local == ColourSource::Texture) ||
                       s.alpha == AlphaSource::Texture || s.alpha == AlphaSource::TextureTimesIterated;
    p.needTexture = wants && texOk;
    p.uniform = p.nothing = false;
    // Without a texture to read, a texture source reads white.
    p.texel0 = 0xFFFFFFFFu;
    uint32_t raw = 0;
    if (p.needTexture && UniformTexture(s.texture, &raw)) {
        // Every filter and addressing mode reads that one texel (a bilinear mean of equal texels
        // is the texel), or nothing when it is keyed.
        p.needTexture = false;
        p.uniform = true;
        p.nothing = s.texture.keyed && IsKey(s.texture, raw);
        p.texel0 = TexelColour(s.texture, raw);
    }
    p.constant = s.constant;
    const bool texOther = s.other == ColourSource::Texture;
    const bool white = (p.texel0 & 0xFFFFFFu) == 0xFFFFFFu;
    const bool modulateCombine = texOther && s.factorLocal && s.local == ColourSource::Iterated;
    p.modulate = modulateCombine && (p.needTexture || !white);
    // White x iterated is the iterated colour (Mul255(255, c) = c).
    p.iterated = (s.other == ColourSource::Iterated && !s.factorLocal) || (modulateCombine && !p.modulate);
    return p;
}

bool Finite(const RasterVertex& v) {
    return std::fabs(v.x) < kMaxCoordinate && std::fabs(v.y) < kMaxCoordinate && std::isfinite(v.z) &&
           std::isfinite(v.rhw) && std::isfinite(v.u) && std::isfinite(v.v);
}

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// floor(c·16 + 0.5) for |c| < 10^6, exact, without a library call.
int64_t Snap(float c) {
    const double v = double(c) * kSubPixel + 0.5;
    const int64_t t = int64_t(v);
    return double(t) > v ? t - 1 : t;
}

// Attribute indices of a triangle's planes.
enum { kRhw, kZ, kU, kV, kR, kG, kB, kA, kSR, kSG, kSB, kAttributes };

}  // namespace

uint16_t EncodeW(float w) {
    if (!(w >= 1.0f)) return 0;
    if (w >= 65535.0f) return 0xFFFF;
    int e = 0;
    const float m = std::frexp(w, &e);  // w = m · 2^e, m in [0.5, 1)
    const int exponent = e - 1;         // 0..15
    const int mantissa = std::min(4095, int((m * 2.0f - 1.0f) * 4096.0f));
    return uint16_t(exponent << 12 | mantissa);
}

namespace {
// The nearest texel; false for a keyed one.
[[gnu::always_inline]] inline bool SamplePoint(const TextureView& t, Address au, Address av, float u, float v,
                                               uint32_t* argb) {
    const uint32_t raw = RawTexel(t, TexelIndex(Bounded(u * float(t.width)), t.width, au),
                                  TexelIndex(Bounded(v * float(t.height)), t.height, av));
    if (t.keyed && IsKey(t, raw)) return false;
    *argb = TexelColour(t, raw);
    return true;
}

// A raw texel as 0xAARRGGBB for a layout fixed at compile time (the same values as TexelColour).
template <PixelLayout L>
[[gnu::always_inline]] inline uint32_t TexelOf(const uint32_t* palette, uint32_t raw) {
    if constexpr (L == PixelLayout::RGB565) {
        return 0xFF000000u | Expand5(raw >> 11 & 31) << 16 | Expand6(raw >> 5 & 63) << 8 | Expand5(raw & 31);
    } else if constexpr (L == PixelLayout::RGB555) {
        return 0xFF000000u | Expand5(raw >> 10 & 31) << 16 | Expand5(raw >> 5 & 31) << 8 | Expand5(raw & 31);
    } else if constexpr (L == PixelLayout::ARGB1555) {
        return (raw & 0x8000 ? 0xFF000000u : 0u) | Expand5(raw >> 10 & 31) << 16 | Expand5(raw >> 5 & 31) << 8 |
               Expand5(raw & 31);
    } else {
        return palette ? palette[raw & 255] : 0xFF000000u;
    }
}

// The widest box the point-sampled span keeps a column table for.
constexpr int kMaxTableWidth = 4096;

// A point-sampled span of an affine, one-colour, opaque triangle whose texel row is the same
// along the span: cols holds each pixel's texel column (indexed by x - base). Mode 1 is
// texture x colour, 2 the texture alone; without Checks no texel is keyed and every pixel
// passes the alpha test. The same pixels as the general path.
// run: the columns rise by one texel a pixel along the span, so that a texture-only 565 span
// onto 565 is a copy of texels.
template <PixelLayout Tex, PixelLayout Dst, int Mode, bool Checks>
void PointSpan(uint8_t* line, int xs, int xe, int base, const uint8_t* texRow, const int32_t* cols, bool run,
               const RasterState& s, int cr, int cg, int cb, int ca) {
    if constexpr (Tex == PixelLayout::RGB565 && Dst == PixelLayout::RGB565 && Mode == 2 && !Checks) {
        if (run) {
            std::memmove(line + 2 * xs, texRow + 2 * cols[xs - base], 2 * size_t(xe - xs + 1));
            return;
        }
    }
    const TextureView& t = s.texture;
    const bool keyed = t.keyed, byColour = t.keyByColour, alphaTest = s.alphaTest;
    const uint32_t key = t.key;
    const uint32_t* palette = t.palette;
    const AlphaSource alphaSource = s.alpha;
    const int constantAlpha = int(s.constant >> 24), ref = s.alphaRef;
    for (int x = xs; x <= xe; ++x) {
        const int c = cols[x - base];
        uint32_t raw;
        if constexpr (Tex == PixelLayout::Pal8) {
            raw = texRow[c];
        } else {
            uint16_t w;
            std::memcpy(&w, texRow + 2 * c, 2);
            raw = w;
        }
        const uint32_t texel = TexelOf<Tex>(palette, raw);
        if (Checks && keyed && (byColour ? (texel & 0xFFFFFFu) == (key & 0xFFFFFFu) : raw == key)) continue;
        if (Checks && alphaTest) {
            int a = ca;
            switch (alphaSource) {
            case AlphaSource::Texture: a = int(texel >> 24); break;
            case AlphaSource::Constant: a = constantAlpha; break;
            case AlphaSource::TextureTimesIterated: a = Mul255(int(texel >> 24), ca); break;
            case AlphaSource::Iterated: break;
            }
            if (!(a > ref)) continue;
        }
        if constexpr (Tex == PixelLayout::RGB565 && Dst == PixelLayout::RGB565 && Mode == 2) {
            // Widening a 565 texel and packing it again gives the texel back.
            const uint16_t out = uint16_t(raw);
            std::memcpy(line + 2 * x, &out, 2);
        } else {
            int r, g, b;
            if constexpr (Mode == 1) {
                r = Mul255(int(texel >> 16 & 255), cr);
                g = Mul255(int(texel >> 8 & 255), cg);
                b = Mul255(int(texel & 255), cb);
            } else {
                r = int(texel >> 16 & 255), g = int(texel >> 8 & 255), b = int(texel & 255);
            }
            if constexpr (Dst == PixelLayout::RGB565) {
                const uint16_t out = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                std::memcpy(line + 2 * x, &out, 2);
            } else {
                const uint32_t out = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
                std::memcpy(line + 4 * x, &out, 4);
            }
        }
    }
}

using PointSpanFn = void (*)(uint8_t*, int, int, int, const uint8_t*, const int32_t*, bool, const RasterState&, int,
                             int, int, int);

template <PixelLayout Tex, PixelLayout Dst>
PointSpanFn PointSpanFor(int mode, bool checks) {
    if (checks) return mode == 1 ? &PointSpan<Tex, Dst, 1, true> : &PointSpan<Tex, Dst, 2, true>;
    return mode == 1 ? &PointSpan<Tex, Dst, 1, false> : &PointSpan<Tex, Dst, 2, false>;
}

template <PixelLayout Dst>
PointSpanFn PointSpanFor(PixelLayout tex, int mode, bool checks) {
    switch (tex) {
    case PixelLayout::RGB565: return PointSpanFor<PixelLayout::RGB565, Dst>(mode, checks);
    case PixelLayout::RGB555: return PointSpanFor<PixelLayout::RGB555, Dst>(mode, checks);
    case PixelLayout::ARGB1555: return PointSpanFor<PixelLayout::ARGB1555, Dst>(mode, checks);
    case PixelLayout::Pal8: return PointSpanFor<PixelLayout::Pal8, Dst>(mode, checks);
    default: return nullptr;
    }
}
}  // namespace

bool SampleTexture(const TextureView& t, Filter filter, Address au, Address av, float u, float v, uint32_t* argb) {
    if (filter == Filter::Point) return SamplePoint(t, au, av, u, v, argb);
    const float fu = Bounded(u * float(t.width)), fv = Bounded(v * float(t.height));
    const int nx = TexelIndex(fu, t.width, au);
    const int ny = TexelIndex(fv, t.height, av);
    const uint32_t nearestRaw = RawTexel(t, nx, ny);
    if (t.keyed && IsKey(t, nearestRaw)) return false;
    if (filter == Filter::Point) {
        *argb = TexelColour(t, nearestRaw);
        return true;
    }
    const uint32_t nearest = t.keyed ? TexelColour(t, nearestRaw) : 0;
    const float bu = fu - 0.5f, bv = fv - 0.5f;
    const float x0f = FloorOf(bu), y0f = FloorOf(bv);
    const int wx = int((bu - x0f) * 256.0f), wy = int((bv - y0f) * 256.0f);
    const int x0 = int(x0f), y0 = int(y0f);
    const int xs[2] = {AddressTexel(x0, t.width, au), AddressTexel(x0 + 1, t.width, au)};
    const int ys[2] = {AddressTexel(y0, t.height, av), AddressTexel(y0 + 1, t.height, av)};
    const int iwx = 256 - wx, iwy = 256 - wy;
    auto lerp = [&](uint32_t p, uint32_t q, uint32_t r, uint32_t u) {
        const uint32_t top = p * uint32_t(iwx) + q * uint32_t(wx), bottom = r * uint32_t(iwx) + u * uint32_t(wx);
        return (top * uint32_t(iwy) + bottom * uint32_t(wy) + 32768u) >> 16;
    };
    if (t.layout == PixelLayout::RGB565 && !t.keyed) {
        // The common case, without the per-texel layout dispatch.
        uint16_t w[4];
        const uint8_t* rows[2] = {t.bits + size_t(ys[0]) * size_t(t.pitch), t.bits + size_t(ys[1]) * size_t(t.pitch)};
        std::memcpy(&w[0], rows[0] + 2 * xs[0], 2);
        std::memcpy(&w[1], rows[0] + 2 * xs[1], 2);
        std::memcpy(&w[2], rows[1] + 2 * xs[0], 2);
        std::memcpy(&w[3], rows[1] + 2 * xs[1], 2);
        auto red = [&](int k) { return Expand5(uint32_t(w[k]) >> 11 & 31); };
        auto green = [&](int k) { return Expand6(uint32_t(w[k]) >> 5 & 63); };
        auto blue = [&](int k) { return Expand5(uint32_t(w[k]) & 31); };
        *argb = 0xFF000000u | lerp(red(0), red(1), red(2), red(3)) << 16 |
                lerp(green(0), green(1), green(2), green(3)) << 8 | lerp(blue(0), blue(1), blue(2), blue(3));
        return true;
    }
    uint32_t c[4];
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const uint32_t raw = RawTexel(t, xs[i], ys[j]);
            // Keyed neighbours take the nearest texel's colour, so the key colour never bleeds in.
            c[j * 2 + i] = (t.keyed && IsKey(t, raw)) ? nearest : TexelColour(t, raw);
        }
    // Across, then down: the same whole-number sums as weighting each texel by both factors.
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= lerp(c[0] >> shift & 255, c[1] >> shift & 255, c[2] >> shift & 255, c[3] >> shift & 255) << shift;
    *argb = out;
    return true;
}

namespace {

// A triangle's corners in fixed point, ordered so that the edges run clockwise on screen.
struct Corners {
    const RasterVertex* v[3];
    int64_t X[3], Y[3];
};

// false for a triangle without area.
bool Order(const RasterVertex& a0, const RasterVertex& b0, const RasterVertex& c0, Corners* tri) {
    const RasterVertex** v = tri->v;
    int64_t* X = tri->X;
    int64_t* Y = tri->Y;
    v[0] = &a0, v[1] = &b0, v[2] = &c0;
    for (int i = 0; i < 3; ++i) {
        X[i] = Snap(v[i]->x);
        Y[i] = Snap(v[i]->y);
    }
    const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) return false;
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }
    return true;
}

bool Perspective(const Corners& tri) {
    return !(tri.v[0]->rhw == tri.v[1]->rhw && tri.v[1]->rhw == tri.v[2]->rhw);
}

// One colour at every corner is drawn as flat: the same pixels, less work.
bool Gouraud(const RasterState& state, const RasterVertex& a0, const RasterVertex& b0, const RasterVertex& c0) {
    auto sameColours = [](const RasterVertex& p, const RasterVertex& q) {
        return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a && p.sr == q.sr && p.sg == q.sg && p.sb == q.sb;
    };
    return state.gouraud && !(sameColours(a0, b0) && sameColours(a0, c0));
}

// The common 2-D case gets a tighter loop: affine, point sampled, no depth, opaque, no
// specular, onto 565 or XRGB8888; it gives the same pixels as the general path. -1 for the
// general path, 0 the colour alone, 1 texture x colour, 2 texture alone.
int FastMode(const RasterTarget& target, const RasterState& state, const PixelStage& stage, bool perspective) {
    const PixelLayout layout = target.colour->layout();
    if (!perspective && !stage.depth && state.blend == BlendMode::Opaque && !state.specular &&
        (layout == PixelLayout::RGB565 || layout == PixelLayout::XRGB8888) &&
        (!stage.needTexture || state.filter == Filter::Point)) {
        if (stage.iterated) return 0;
        if (stage.modulate) return 1;
        if ((stage.needTexture || stage.uniform) && state.other == ColourSource::Texture && !state.factorLocal) return 2;
    }
    return -1;
}

// The attributes a pixel reads; only their planes are set up. The fast paths read the
// iterated alpha only for the alpha test.
int UsedAttributes(const RasterTarget& target, const RasterState& state, const PixelStage& stage, bool perspective,
                   bool gouraud, int* used) {
    const bool needW = state.depth == DepthMode::W && stage.depth;
    const bool needZ = state.depth == DepthMode::Z && stage.depth;
    int nUsed = 0;
    if (perspective || needW) used[nUsed++] = kRhw;
    if (needZ) used[nUsed++] = kZ;
    if (stage.needTexture) used[nUsed++] = kU, used[nUsed++] = kV;
    if (gouraud) {
        for (int k : {kR, kG, kB}) used[nUsed++] = k;
        if (state.alphaTest || FastMode(target, state, stage, perspective) < 0) used[nUsed++] = kA;
        if (state.specular)
            for (int k : {kSR, kSG, kSB}) used[nUsed++] = k;
    }
    return nUsed;
}

// The planes of the used attributes over the snapped positions: the first corner's values and
// the steps along x and y.
void Planes(const Corners& tri, bool perspective, const int* used, int nUsed, float* att0, float* dadx,
            float* dady) {
    const int64_t* X = tri.X;
    const int64_t* Y = tri.Y;
    const double ex1 = double(X[1] - X[0]) / kSubPixel, ey1 = double(Y[1] - Y[0]) / kSubPixel;
    const double ex2 = double(X[2] - X[0]) / kSubPixel, ey2 = double(Y[2] - Y[0]) / kSubPixel;
    const double inv = 1.0 / (ex1 * ey2 - ey1 * ex2);
    auto value = [perspective](const RasterVertex& p, int k) {
        const float q = perspective ? p.rhw : 1.0f;
        switch (k) {
        case kRhw: return p.rhw;
        case kZ: return p.z;
        case kU: return p.u * q;
        case kV: return p.v * q;
        case kR: return float(p.r) * q;
        case kG: return float(p.g) * q;
        case kB: return float(p.b) * q;
        case kA: return float(p.a) * q;
        case kSR: return float(p.sr) * q;
        case kSG: return float(p.sg) * q;
        default: return float(p.sb) * q;
        }
    };
    for (int i = 0; i < nUsed; ++i) {
        const int k = used[i];
        const float a0 = value(*tri.v[0], k), a1 = value(*tri.v[1], k), a2 = value(*tri.v[2], k);
        att0[k] = a0;
        const double d1 = double(a1) - double(a0), d2 = double(a2) - double(a0);
        dadx[k] = float((d1 * ey2 - d2 * ey1) * inv);
        dady[k] = float((d2 * ex1 - d1 * ex2) * inv);
    }
}

// The planes a fill reads.
struct PlaneSet {
    int used[kAttributes];
    int nUsed;
    float att0[kAttributes], dadx[kAttributes], dady[kAttributes];
};

// The pixels [x0, x1] x [y0, y1] two triangles forming a rectangle cover, found in place of the edges.
struct RectSpan {
    int x0, x1, y0, y1;
};

// Fills a triangle, or with rect a rectangle whose two triangles share this one's planes (given).
void Fill(const RasterTarget& target, const RasterState& state, const RasterVertex& a0, const RasterVertex& b0,
          const RasterVertex& c0, const Corners& tri, const RectSpan* rect, const PlaneSet* given,
          const PixelStage* knownStage = nullptr) {
    const int64_t* X = tri.X;
    const int64_t* Y = tri.Y;
    const PixelRect bounds = Bounds(target);
    const double centre = double(target.centre);
    // The box of pixels whose samples may lie inside.
    const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const int64_t c16 = int64_t(std::floor(centre * kSubPixel + 0.5));
    auto firstPixel = [&](int64_t lo) { return int((lo - c16 + kSubPixel - 1) >> 4); };  // ceil
    auto lastPixel = [&](int64_t hi) { return int((hi - c16) >> 4); };                      // floor
    const int x0 = std::max(bounds.left, firstPixel(minX)), x1 = std::min(bounds.right - 1, lastPixel(maxX));
    const int y0 = std::max(bounds.top, firstPixel(minY)), y1 = std::min(bounds.bottom - 1, lastPixel(maxY));
    if (x0 > x1 || y0 > y1) return;

    const bool perspective = Perspective(tri);
    const double fx0 = double(X[0]) / kSubPixel, fy0 = double(Y[0]) / kSubPixel;
    const bool gouraud = Gouraud(state, a0, b0, c0);
    // Flat shading takes the first vertex as given, before any reordering.
    const RasterVertex& first = a0;

    const PixelStage stage = knownStage ? *knownStage : Stage(target, state);
    if (stage.nothing) return;
    const bool needSpec = state.specular;
    const bool needW = state.depth == DepthMode::W && stage.depth;
    const bool needZ = state.depth == DepthMode::Z && stage.depth;
    const bool needUV = stage.needTexture;
    PlaneSet found;
    if (!given) {
        found.nUsed = UsedAttributes(target, state, stage, perspective, gouraud, found.used);
        Planes(tri, perspective, found.used, found.nUsed, found.att0, found.dadx, found.dady);
        given = &found;
    }
    // Copied into arrays whose address goes nowhere, so that the pixel loops' stores through
    // byte pointers cannot alias them and they stay in registers.
    const int nUsed = given->nUsed;
    int used[kAttributes];
    float att0[kAttributes], dadx[kAttributes] = {}, dady[kAttributes] = {};
    for (int i = 0; i < nUsed; ++i) {
        const int k = given->used[i];
        used[i] = k;
        att0[k] = given->att0[k];
        dadx[k] = given->dadx[k];
        dady[k] = given->dady[k];
    }
    const PixelLayout layout = target.colour->layout();
    const int fastMode = FastMode(target, state, stage, perspective);
    // One loop for flat colour and one for Gouraud, so the flat loop carries no colour planes.
    auto fastSpanOf = [&](auto gouraudTag, int y, int xs, int xe, const float* row) __attribute__((always_inline)) {
        constexpr bool kGouraud = decltype(gouraudTag)::value;
        int cr = first.r, cg = first.g, cb = first.b, ca = first.a;
        uint8_t* line = target.colour->row(y);
        for (int x = xs; x <= xe; ++x) {
            if constexpr (kGouraud) {
                // As the general path: affine, so the colour planes are read directly.
                const float dx = float(x - x0);
                auto colour = [&](int k) {
                    const float c = (row[k] + dadx[k] * dx) * 1.0f + 0.5f;
                    return c <= 0.0f ? 0 : (c >= 255.0f ? 255 : int(c));
                };
                cr = colour(kR), cg = colour(kG), cb = colour(kB);
                if (state.alphaTest) ca = colour(kA);
            }
            uint32_t texel = stage.texel0;
            if (stage.needTexture) {
                const float dx = float(x - x0);
                if (!SamplePoint(state.texture, state.addressU, state.addressV, row[kU] + dadx[kU] * dx,
                                 row[kV] + dadx[kV] * dx, &texel))
                    continue;
            }
            int r, g, b;
            if (fastMode == 0) {
                r = cr, g = cg, b = cb;
            } else if (fastMode == 1) {
                r = Mul255(int(texel >> 16 & 255), cr);
                g = Mul255(int(texel >> 8 & 255), cg);
                b = Mul255(int(texel & 255), cb);
            } else {
                r = int(texel >> 16 & 255), g = int(texel >> 8 & 255), b = int(texel & 255);
            }
            if (state.alphaTest) {
                int a = ca;
                switch (state.alpha) {
                case AlphaSource::Texture: a = int(texel >> 24); break;
                case AlphaSource::Constant: a = int(state.constant >> 24); break;
                case AlphaSource::TextureTimesIterated: a = Mul255(int(texel >> 24), ca); break;
                case AlphaSource::Iterated: break;
                }
                if (!(a > state.alphaRef)) continue;
            }
            if (layout == PixelLayout::RGB565) {
                const uint16_t out = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                std::memcpy(line + 2 * x, &out, 2);
            } else {
                const uint32_t out = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
                std::memcpy(line + 4 * x, &out, 4);
            }
        }
    };
    // One colour, no texel sampled and no depth: every pixel takes the same fragment (the values
    // shade() would find at each), so it is combined once; opaque it is one stored value, else
    // only the blend is done per pixel.
    bool constantFill = false;
    uint32_t constantValue = 0;
    int constantColour[4] = {0, 0, 0, 0};
    if (!gouraud && !stage.needTexture && !stage.depth) {
        Fragment f{};
        f.r = first.r, f.g = first.g, f.b = first.b, f.a = first.a;
        f.sr = first.sr, f.sg = first.sg, f.sb = first.sb;
        if (!stage.combine(f, stage.texel0, constantColour)) return;  // no pixel passes the alpha test
        constantFill = true;
        constantValue = stage.pack(constantColour[0], constantColour[1], constantColour[2], constantColour[3]);
    }
    const bool opaqueFill = constantFill && state.blend == BlendMode::Opaque;
    const int pixelBytes = layout == PixelLayout::XRGB8888 ? 4 : 2;

    // Point-sampled texturing in the tight loop: the texel row of a span is found once when v
    // does not change along x, and the texel columns once per triangle when u does not change
    // down it (a screen-aligned quad); each from the same arithmetic as the per-pixel path.
    PointSpanFn pointSpan = nullptr;
    int spanMode = fastMode;
    if (fastMode == 1 && first.r == 255 && first.g == 255 && first.b == 255) spanMode = 2;  // x·255/255 = x
    if (fastMode >= 1 && stage.needTexture && !gouraud && dadx[kV] == 0.0f && x1 - x0 + 1 <= kMaxTableWidth) {
        // The alpha test is decided once when the alpha does not come from the texels.
        const PixelLayout tl = state.texture.layout;
        const bool opaqueTexels = tl == PixelLayout::RGB565 || tl == PixelLayout::RGB555;
        bool alphaPerTexel = false;
        if (state.alphaTest) {
            int a = first.a;
            switch (state.alpha) {
            case AlphaSource::Texture:
                a = 255;
                alphaPerTexel = !opaqueTexels;
                break;
            case AlphaSource::Constant: a = int(state.constant >> 24); break;
            case AlphaSource::TextureTimesIterated:
                a = Mul255(255, first.a);
                alphaPerTexel = !opaqueTexels;
                break;
            case AlphaSource::Iterated: break;
            }
            if (!alphaPerTexel && !(a > state.alphaRef)) return;  // no pixel passes
        }
        const bool checks = state.texture.keyed || alphaPerTexel;
        pointSpan = layout == PixelLayout::RGB565 ? PointSpanFor<PixelLayout::RGB565>(tl, spanMode, checks)
                                                  : PointSpanFor<PixelLayout::XRGB8888>(tl, spanMode, checks);
    }
    thread_local std::vector<int32_t> colsStore;
    if (pointSpan && colsStore.size() < size_t(kMaxTableWidth)) colsStore.resize(size_t(kMaxTableWidth));
    int32_t* const cols = colsStore.data();
    const bool sharedCols = dady[kU] == 0.0f;
    // colsUnit: every step between neighbouring columns is 0 or 1, so a span whose end columns
    // lie its width apart steps by one texel at every pixel.
    bool colsValid = false, colsUnit = false;
    float colsU = 0.0f;
    auto fillCols = [&](float u0, int from, int to) {
        const TextureView& tx = state.texture;
        bool unit = true;
        for (int x = from; x <= to; ++x) {
            cols[x - x0] = TexelIndex(Bounded((u0 + dadx[kU] * float(x - x0)) * float(tx.width)), tx.width,
                                      state.addressU);
            unit &= x == from || uint32_t(cols[x - x0] - cols[x - x0 - 1]) <= 1u;
        }
        colsUnit = unit;
    };

    // One row's span [xs, xe] drawn.
    const float sx0 = float(double(x0) + centre - fx0);
    auto drawRow = [&](int y, int xs, int xe) __attribute__((always_inline)) {
        const float sy = float(double(y) + centre - fy0);
        float row[kAttributes];
        if (pointSpan) {
            row[kU] = att0[kU] + dady[kU] * sy + dadx[kU] * sx0;
            row[kV] = att0[kV] + dady[kV] * sy + dadx[kV] * sx0;
        } else {
            for (int i = 0; i < nUsed; ++i) {
                const int k = used[i];
                row[k] = att0[k] + dady[k] * sy + dadx[k] * sx0;
            }
        }
        if (pointSpan) {
            const TextureView& tx = state.texture;
            const int iy = TexelIndex(Bounded((row[kV] + dadx[kV] * float(int(xs) - x0)) * float(tx.height)),
                                      tx.height, state.addressV);
            if (!sharedCols) {
                fillCols(row[kU], int(xs), int(xe));
            } else if (!colsValid || std::memcmp(&colsU, &row[kU], sizeof colsU) != 0) {
                fillCols(row[kU], x0, x1);
                colsValid = true;
                colsU = row[kU];
            }
            const bool run = colsUnit && cols[xe - x0] - cols[xs - x0] == xe - xs;
            pointSpan(target.colour->row(y), int(xs), int(xe), x0, tx.bits + size_t(iy) * size_t(tx.pitch), cols,
                      run, state, first.r, first.g, first.b, first.a);
            return;
        }
        if (opaqueFill) {
            uint8_t* line = target.colour->row(y);
            if (pixelBytes == 2) {
                const uint16_t out = uint16_t(constantValue);
                for (int x = int(xs); x <= int(xe); ++x) std::memcpy(line + 2 * x, &out, 2);
            } else {
                for (int x = int(xs); x <= int(xe); ++x) std::memcpy(line + 4 * x, &constantValue, 4);
            }
            return;
        }
        if (constantFill) {
            uint8_t* at = target.colour->row(y) + size_t(xs) * size_t(pixelBytes);
            for (int x = int(xs); x <= int(xe); ++x, at += pixelBytes)
                stage.put(at, constantColour[0], constantColour[1], constantColour[2], constantColour[3]);
            return;
        }
        if (fastMode >= 0) {
            if (gouraud) fastSpanOf(std::true_type{}, y, int(xs), int(xe), row);
            else fastSpanOf(std::false_type{}, y, int(xs), int(xe), row);
            return;
        }
        for (int x = int(xs); x <= int(xe); ++x) {
            {
                const float dx = float(x - x0);
                auto at = [&](int k) { return row[k] + dadx[k] * dx; };
                Fragment f;
                float w = 1.0f;
                if (perspective || needW) {
                    const float rhw = at(kRhw);
                    const float inv = rhw != 0.0f ? 1.0f / rhw : 65535.0f;
                    if (perspective) w = rhw != 0.0f ? inv : 0.0f;
                    f.w = inv;
                } else {
                    f.w = 0.0f;
                }
                f.z = needZ ? at(kZ) : 0.0f;
                f.u = needUV ? at(kU) * w : 0.0f;
                f.v = needUV ? at(kV) * w : 0.0f;
                auto colour = [&](int k) {
                    const float c = at(k) * w + 0.5f;
                    return c <= 0.0f ? 0 : (c >= 255.0f ? 255 : int(c));
                };
                if (gouraud) {
                    f.r = colour(kR);
                    f.g = colour(kG);
                    f.b = colour(kB);
                    f.a = colour(kA);
                    if (needSpec) {
                        f.sr = colour(kSR);
                        f.sg = colour(kSG);
                        f.sb = colour(kSB);
                    } else {
                        f.sr = f.sg = f.sb = 0;
                    }
                } else {
                    f.r = first.r, f.g = first.g, f.b = first.b, f.a = first.a;
                    f.sr = first.sr, f.sg = first.sg, f.sb = first.sb;
                }
                stage.shade(x, y, f);
            }
        }
    };
    if (rect) {
        if (pointSpan && sharedCols) {
            // Every row has the same span and columns: drawRow's column table and run are
            // found once, then each row finds only its texel row, by drawRow's arithmetic.
            const TextureView& tx = state.texture;
            const float sy0 = float(double(rect->y0) + centre - fy0);
            fillCols(att0[kU] + dady[kU] * sy0 + dadx[kU] * sx0, x0, x1);
            const bool run = colsUnit && cols[rect->x1 - x0] - cols[rect->x0 - x0] == rect->x1 - rect->x0;
            const float vAt = dadx[kV] * float(rect->x0 - x0);
            for (int y = rect->y0; y <= rect->y1; ++y) {
                const float sy = float(double(y) + centre - fy0);
                const float v = att0[kV] + dady[kV] * sy + dadx[kV] * sx0;
                const int iy = TexelIndex(Bounded((v + vAt) * float(tx.height)), tx.height, state.addressV);
                pointSpan(target.colour->row(y), rect->x0, rect->x1, x0, tx.bits + size_t(iy) * size_t(tx.pitch),
                          cols, run, state, first.r, first.g, first.b, first.a);
            }
            return;
        }
        for (int y = rect->y0; y <= rect->y1; ++y) drawRow(y, rect->x0, rect->x1);
        return;
    }

    // Edge e runs from vertex e to vertex e+1; a sample is inside when every edge value is
    // positive, or zero on a top or left edge.
    int64_t A[3], B[3], C[3];
    bool topLeft[3];
    for (int e = 0; e < 3; ++e) {
        const int n = (e + 1) % 3;
        const int64_t dx = X[n] - X[e], dy = Y[n] - Y[e];
        // E(p) = dx·(py − Ye) − dy·(px − Xe)
        A[e] = -dy;
        B[e] = dx;
        C[e] = dy * X[e] - dx * Y[e];
        topLeft[e] = (dy == 0 && dx > 0) || dy < 0;
    }

    // An edge with no x term (B = 0) bounds every row alike: found once.
    int64_t fixedLo = x0, fixedHi = x1;
    bool rowEdge[3];
    for (int e = 0; e < 3; ++e) {
        rowEdge[e] = B[e] != 0;
        if (rowEdge[e]) continue;
        const int64_t K = C[e] + A[e] * c16;
        const int64_t t = topLeft[e] ? 0 : 1;
        if (A[e] > 0) {
            fixedLo = std::max(fixedLo, CeilDiv(t - K, kSubPixel * A[e]));
        } else if (A[e] < 0) {
            fixedHi = std::min(fixedHi, FloorDiv(K - t, -kSubPixel * A[e]));
        } else if (K < t) {
            return;
        }
    }
    if (fixedLo > fixedHi) return;
    // A level edge (A = 0) bounds the rows instead: those with B·py + C ≥ t, py = 16y + c16.
    int64_t rowLo = y0, rowHi = y1;
    for (int e = 0; e < 3; ++e) {
        if (!rowEdge[e] || A[e] != 0) continue;
        rowEdge[e] = false;
        const int64_t t = topLeft[e] ? 0 : 1;
        if (B[e] > 0) rowLo = std::max(rowLo, CeilDiv(CeilDiv(t - C[e], B[e]) - c16, kSubPixel));
        else rowHi = std::min(rowHi, FloorDiv(FloorDiv(C[e] - t, -B[e]) - c16, kSubPixel));
    }
    if (rowLo > rowHi) return;
    const int ry0 = int(rowLo), ry1 = int(rowHi);

    // The other edges' bounds step from row to row in whole numbers: for D = 16·|A| the bound is
    // floor((K − t) / D) (negated for A > 0), and K − t grows by 16·B a row, so a quotient and
    // remainder are carried instead of dividing on every row.
    struct EdgeStep {
        int64_t q, r, d, dq, dr;
        void next() {
            q += dq;
            r += dr;
            if (r >= d) {
                r -= d;
                ++q;
            }
        }
    };
    // Edges bounding the span's start (A > 0) and its end (A < 0): at most two of each, the
    // missing ones stand-ins that bound nothing (a start bound is −q), so every row does the same.
    constexpr int64_t kFar = int64_t(1) << 40;
    EdgeStep lo[2] = {{kFar, 0, 1, 0, 0}, {kFar, 0, 1, 0, 0}}, hi[2] = {{kFar, 0, 1, 0, 0}, {kFar, 0, 1, 0, 0}};
    int nLo = 0, nHi = 0;
    for (int e = 0; e < 3; ++e) {
        if (!rowEdge[e]) continue;
        const int64_t py = int64_t(ry0) * kSubPixel + c16;
        const int64_t n = B[e] * py + C[e] + A[e] * c16 - (topLeft[e] ? 0 : 1);
        EdgeStep& st = A[e] > 0 ? lo[nLo++] : hi[nHi++];
        st.d = kSubPixel * (A[e] > 0 ? A[e] : -A[e]);
        st.q = FloorDiv(n, st.d);
        st.r = n - st.q * st.d;
        st.dq = FloorDiv(kSubPixel * B[e], st.d);
        st.dr = kSubPixel * B[e] - st.dq * st.d;
    }
    // Held apart, not in arrays, so that the compiler keeps them as scalars; a side with one
    // edge (the usual case: a third edge is level or vertical) steps only that one.
    auto walk = [&](auto twoLo, auto twoHi) __attribute__((always_inline)) {
        EdgeStep l0 = lo[0], l1 = lo[1], h0 = hi[0], h1 = hi[1];
        for (int y = ry0; y <= ry1; ++y) {
            // The row's span: for each edge the pixels x with A·(16x + c16) + B·py + C ≥ t, where
            // t is 0 on a top or left edge and 1 otherwise (values are whole numbers).
            int64_t xs = std::max(fixedLo, -l0.q), xe = std::min(fixedHi, h0.q);
            l0.next(), h0.next();
            if constexpr (decltype(twoLo)::value) xs = std::max(xs, -l1.q), l1.next();
            if constexpr (decltype(twoHi)::value) xe = std::min(xe, h1.q), h1.next();
            if (xs <= xe) drawRow(y, int(xs), int(xe));
        }
    };
    if (nLo > 1) {
        if (nHi > 1) walk(std::true_type{}, std::true_type{});
        else walk(std::true_type{}, std::false_type{});
    } else if (nHi > 1) {
        walk(std::false_type{}, std::true_type{});
    } else {
        walk(std::false_type{}, std::false_type{});
    }
}

// Bit for bit equal (so -0 and 0 differ).
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameVertex(const RasterVertex& p, const RasterVertex& q) {
    return SameBits(p.x, q.x) && SameBits(p.y, q.y) && SameBits(p.z, q.z) && SameBits(p.rhw, q.rhw) &&
           SameBits(p.u, q.u) && SameBits(p.v, q.v) && p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a &&
           p.sr == q.sr && p.sg == q.sg && p.sb == q.sb;
}

// Two triangles that split an axis-aligned rectangle along a diagonal, start at the same vertex
// and share every attribute plane a pixel reads draw exactly the rectangle's pixels (the top-left
// rule gives each pixel on the diagonal to one of them, and the outer edges are the rectangle's),
// each with the values either triangle would give it: such a pair is filled as one rectangle.
// false when the pair is not such a rectangle; then nothing is drawn.
bool FillRectangle(const RasterTarget& target, const RasterState& state, const RasterVertex& a0,
                   const RasterVertex& b0, const RasterVertex& c0, const RasterVertex& a1, const RasterVertex& b1,
                   const RasterVertex& c1) {
    if (!SameVertex(a0, a1)) return false;
    Corners t0, t1;
    if (!Order(a0, b0, c0, &t0) || !Order(a1, b1, c1, &t1)) return false;
    const int64_t minX = std::min({t0.X[0], t0.X[1], t0.X[2]}), maxX = std::max({t0.X[0], t0.X[1], t0.X[2]});
    const int64_t minY = std::min({t0.Y[0], t0.Y[1], t0.Y[2]}), maxY = std::max({t0.Y[0], t0.Y[1], t0.Y[2]});
    // Each triangle has three corners of the box; the corners they leave out are opposite.
    auto missing = [&](const Corners& t) {
        int seen = 0;
        for (int i = 0; i < 3; ++i) {
            const bool right = t.X[i] == maxX, bottom = t.Y[i] == maxY;
            if ((!right && t.X[i] != minX) || (!bottom && t.Y[i] != minY)) return -1;
            seen |= 1 << (int(right) | int(bottom) << 1);
        }
        switch (seen) {
        case 0xE: return 0;
        case 0xD: return 1;
        case 0xB: return 2;
        case 0x7: return 3;
        default: return -1;
        }
    };
    const int m0 = missing(t0), m1 = missing(t1);
    if (m0 < 0 || m1 < 0 || (m0 ^ m1) != 3) return false;
    const bool perspective = Perspective(t0);
    if (Perspective(t1) != perspective) return false;
    const bool gouraud = Gouraud(state, a0, b0, c0);
    if (Gouraud(state, a1, b1, c1) != gouraud) return false;
    const PixelStage stage = Stage(target, state);
    if (stage.nothing) return true;
    PlaneSet p0, p1;
    p0.nUsed = p1.nUsed = UsedAttributes(target, state, stage, perspective, gouraud, p0.used);
    Planes(t0, perspective, p0.used, p0.nUsed, p0.att0, p0.dadx, p0.dady);
    Planes(t1, perspective, p0.used, p0.nUsed, p1.att0, p1.dadx, p1.dady);
    for (int i = 0; i < p0.nUsed; ++i) {
        const int k = p0.used[i];
        if (!SameBits(p0.dadx[k], p1.dadx[k]) || !SameBits(p0.dady[k], p1.dady[k])) return false;
    }
    // The pixels whose samples lie in [minX, maxX) x [minY, maxY), inside the bounds.
    const PixelRect bounds = Bounds(target);
    const int64_t c16 = int64_t(std::floor(double(target.centre) * kSubPixel + 0.5));
    RectSpan r;
    r.x0 = std::max(bounds.left, int((minX - c16 + kSubPixel - 1) >> 4));
    r.x1 = std::min(bounds.right - 1, int((maxX - c16 - 1) >> 4));
    r.y0 = std::max(bounds.top, int((minY - c16 + kSubPixel - 1) >> 4));
    r.y1 = std::min(bounds.bottom - 1, int((maxY - c16 - 1) >> 4));
    if (r.x0 <= r.x1 && r.y0 <= r.y1) Fill(target, state, a0, b0, c0, t0, &r, &p0, &stage);
    return true;
}

}  // namespace

void DrawTriangle(const RasterTarget& target, const RasterState& state, const RasterVertex& a0,
                  const RasterVertex& b0, const RasterVertex& c0) {
    if (!Drawable(target) || !Finite(a0) || !Finite(b0) || !Finite(c0)) return;
    Corners tri;
    if (Order(a0, b0, c0, &tri)) Fill(target, state, a0, b0, c0, tri, nullptr, nullptr);
}

void DrawTrianglePair(const RasterTarget& target, const RasterState& state, const RasterVertex& a0,
                      const RasterVertex& b0, const RasterVertex& c0, const RasterVertex& a1,
                      const RasterVertex& b1, const RasterVertex& c1) {
    if (Drawable(target) && Finite(a0) && Finite(b0) && Finite(c0) && Finite(a1) && Finite(b1) && Finite(c1) &&
        FillRectangle(target, state, a0, b0, c0, a1, b1, c1))
        return;
    DrawTriangle(target, state, a0, b0, c0);
    DrawTriangle(target, state, a1, b1, c1);
}

namespace {

Fragment Lerp(const RasterVertex& a, const RasterVertex& b, float t, bool gouraud) {
    auto mix = [t](float p, float q) { return p + (q - p) * t; };
    auto mixc = [&](uint8_t p, uint8_t q) {
        if (!gouraud) return int(p);
        const float c = mix(float(p), float(q)) + 0.5f;
        return c <= 0.0f ? 0 : (c >= 255.0f ? 255 : int(c));
    };
    Fragment f;
    f.z = mix(a.z, b.z);
    const float rhw = mix(a.rhw, b.rhw);
    f.w = rhw != 0.0f ? 1.0f / rhw : 65535.0f;
    f.u = mix(a.u, b.u);
    f.v = mix(a.v, b.v);
    f.r = mixc(a.r, b.r);
    f.g = mixc(a.g, b.g);
    f.b = mixc(a.b, b.b);
    f.a = mixc(a.a, b.a);
    f.sr = mixc(a.sr, b.sr);
    f.sg = mixc(a.sg, b.sg);
    f.sb = mixc(a.sb, b.sb);
    return f;
}

inline bool Inside(const PixelRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

void DrawLine(const RasterTarget& target, const RasterState& state, const RasterVertex& a, const RasterVertex& b) {
    if (!Drawable(target) || !Finite(a) || !Finite(b)) return;
    const PixelRect bounds = Bounds(target);
    const PixelStage stage = Stage(target, state);
    if (stage.nothing) return;
    const float c = target.centre;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float a0 = xMajor ? a.x : a.y, a1 = xMajor ? b.x : b.y;
    const float span = xMajor ? dx : dy;
    const int i0 = int(std::floor(a0 - c + 0.5f)), i1 = int(std::floor(a1 - c + 0.5f));
    if (i0 == i1) return;
    const int step = i1 > i0 ? 1 : -1;
    for (int i = i0; i != i1; i += step) {
        float t = (float(i) + c - a0) / span;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const float minor = xMajor ? a.y + dy * t : a.x + dx * t;
        const int j = int(std::floor(minor - c + 0.5f));
        const int x = xMajor ? i : j, y = xMajor ? j : i;
        if (!Inside(bounds, x, y)) continue;
        stage.shade(x, y, Lerp(a, b, t, state.gouraud));
    }
}

void DrawPoint(const RasterTarget& target, const RasterState& state, const RasterVertex& p) {
    if (!Drawable(target) || !Finite(p)) return;
    const PixelRect bounds = Bounds(target);
    const int x = int(std::floor(p.x - target.centre + 0.5f)), y = int(std::floor(p.y - target.centre + 0.5f));
    if (!Inside(bounds, x, y)) return;
    const PixelStage stage = Stage(target, state);
    if (!stage.nothing) stage.shade(x, y, Lerp(p, p, 0.0f, false));
}

void ClearColour(FrameBuffer& buffer, const PixelRect& rect, const PixelRect& clip, uint32_t argb) {
    const PixelRect r{std::max(rect.left, clip.left), std::max(rect.top, clip.top), std::min(rect.right, clip.right),
                      std::min(rect.bottom, clip.bottom)};
    buffer.fill(r, PackColour(buffer.layout(), uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb),
                              uint8_t(argb >> 24)));
}

void ClearDepth(FrameBuffer& buffer, const PixelRect& rect, const PixelRect& clip, uint32_t raw) {
    const PixelRect r{std::max(rect.left, clip.left), std::max(rect.top, clip.top), std::min(rect.right, clip.right),
                      std::min(rect.bottom, clip.bottom)};
    buffer.fill(r, raw);
}

}  // namespace sg
