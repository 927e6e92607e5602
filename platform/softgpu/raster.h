#pragma once
// The software GPU's rasterizer, shared by the Direct3D-shaped and the Glide-shaped layers.
//
// Triangles are set up in fixed point (1/16 pixel) and filled with a top-left rule, so that two
// triangles sharing an edge cover each of its pixels once and a rectangle on whole pixels from
// (x0, y0) to (x1, y1) covers exactly [x0, x1) x [y0, y1). Each layer picks where a pixel's
// sample lies (RasterTarget::centre): the Direct3D-shaped layer samples pixel (i, j) at (i, j),
// so a pixel is covered when its top-left corner is; a layer with centre 0.5 samples at the
// pixel's middle. Attributes are interpolated perspective-correct through the reciprocal w.
// Everything after the edges is plain float arithmetic without fast-math, so the same input
// gives the same pixels on every run and machine.
#include <cstdint>

#include "platform/softgpu/framebuffer.h"

namespace sg {

// A vertex in screen space.
struct RasterVertex {
    float x = 0, y = 0;  // pixels
    float z = 0;         // depth for a Z buffer: 0 near .. 1 far
    float rhw = 1;       // 1/w; a W buffer keeps w
    uint8_t r = 255, g = 255, b = 255, a = 255;  // diffuse
    uint8_t sr = 0, sg = 0, sb = 0;              // specular, added after texturing
    float u = 0, v = 0;  // texture coordinates: 0..1 across the map; v = 0 is the map's row 0
};

// A texture as the rasterizer reads it.
struct TextureView {
    const uint8_t* bits = nullptr;  // row 0 first
    int pitch = 0, width = 0, height = 0;
    PixelLayout layout = PixelLayout::RGB565;  // RGB565, RGB555, ARGB1555 or Pal8
    const uint32_t* palette = nullptr;         // of Pal8: 256 entries 0xAARRGGBB
    bool keyed = false;                        // texels whose raw value is key are not drawn
    uint32_t key = 0;
    bool keyByColour = false;  // compare the texel's colour (0x00RRGGBB) with key instead
};

// Where a pixel's colour comes from before blending: other x (factorLocal ? local : one),
// channel by channel (x / 255), then the specular colour added when specular is on.
enum class ColourSource : uint8_t { Texture, Iterated, Constant };
enum class AlphaSource : uint8_t { Texture, Iterated, Constant, TextureTimesIterated };
enum class BlendMode : uint8_t {
    Opaque,
    Add,            // one, one
    AlphaInvAlpha,  // source alpha, one minus source alpha
    AlphaOne,       // source alpha, one
};
enum class DepthMode : uint8_t { Off, Z, W };
enum class DepthFunc : uint8_t { LessEqual, Always };
enum class Filter : uint8_t { Point, Bilinear };
enum class Address : uint8_t { Clamp, Wrap };

struct RasterState {
    ColourSource other = ColourSource::Iterated;
    bool factorLocal = false;
    ColourSource local = ColourSource::Iterated;
    AlphaSource alpha = AlphaSource::Iterated;
    uint32_t constant = 0xFFFFFFFFu;  // 0xAARRGGBB
    bool gouraud = true;              // false: flat, every pixel takes the first vertex's colours
    bool specular = false;
    TextureView texture;  // read when a colour or alpha source is the texture
    Filter filter = Filter::Point;
    Address addressU = Address::Clamp, addressV = Address::Clamp;
    bool alphaTest = false;  // drawn only where alpha > alphaRef
    uint8_t alphaRef = 0;
    BlendMode blend = BlendMode::Opaque;
    DepthMode depth = DepthMode::Off;
    DepthFunc depthFunc = DepthFunc::LessEqual;
    bool depthWrite = false;

    // colour = texture x iterated, alpha the texture's.
    static RasterState Modulate();
    // colour and alpha of the texture.
    static RasterState TextureOnly();
    // the iterated colour and alpha.
    static RasterState DiffuseOnly();
};

struct RasterTarget {
    FrameBuffer* colour = nullptr;  // RGB565, RGB555, ARGB1555 or XRGB8888
    FrameBuffer* depth = nullptr;   // Depth16 or Depth24 for a Z buffer, Depth16 for a W buffer
    PixelRect clip{0, 0, 0, 0};     // only pixels inside are drawn (also cut to the buffer)
    float centre = 0.0f;            // the sample's place inside a pixel, on both axes
};

void DrawTriangle(const RasterTarget& target, const RasterState& state, const RasterVertex& a,
                  const RasterVertex& b, const RasterVertex& c);
// Two triangles, the same pixels as DrawTriangle(a0, b0, c0) then DrawTriangle(a1, b1, c1); a pair
// that splits an axis-aligned rectangle (a quad's two halves) is filled as one rectangle.
void DrawTrianglePair(const RasterTarget& target, const RasterState& state, const RasterVertex& a0,
                      const RasterVertex& b0, const RasterVertex& c0, const RasterVertex& a1, const RasterVertex& b1,
                      const RasterVertex& c1);
// A 1-pixel line from a towards b; the last pixel is not drawn.
void DrawLine(const RasterTarget& target, const RasterState& state, const RasterVertex& a, const RasterVertex& b);
// The pixel whose sample is nearest the vertex.
void DrawPoint(const RasterTarget& target, const RasterState& state, const RasterVertex& p);
// Fills the part of rect inside clip (and the buffer) with a colour (0xAARRGGBB) or a raw depth.
void ClearColour(FrameBuffer& buffer, const PixelRect& rect, const PixelRect& clip, uint32_t argb);
void ClearDepth(FrameBuffer& buffer, const PixelRect& rect, const PixelRect& clip, uint32_t raw);

// The 16-bit W-buffer value of w: 4 bits of exponent, 12 of mantissa, rising with w;
// 0 below 1, 0xFFFF from 65535 on.
uint16_t EncodeW(float w);
// Samples the texture at (u, v) as 0xAARRGGBB; false for a keyed texel.
bool SampleTexture(const TextureView& texture, Filter filter, Address au, Address av, float u, float v,
                   uint32_t* argb);

}  // namespace sg
