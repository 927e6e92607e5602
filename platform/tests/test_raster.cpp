// The software GPU's rasterizer, checked against analytic expectations: coverage and the fill
// rule, texturing (point, bilinear, perspective, palettes, keys), combine, alpha test, blends,
// depth, lines, points, clears, and the hash of a small scene.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "platform/softgpu/raster.h"

namespace {

using sg::BlendMode;
using sg::FrameBuffer;
using sg::PixelLayout;
using sg::RasterState;
using sg::RasterTarget;
using sg::RasterVertex;

// Draws small shapes into in-memory frame buffers and compares pixels with values worked out by
// hand, with a stored hash, or with a second way of drawing the same thing. V builds a vertex,
// Target wraps a colour buffer and an optional depth buffer, and Quad splits a rectangle into two
// triangles; a RasterState then selects texture, combine, tests and blend. The later tests run
// seeded random scenes through two paths and need both results equal byte for byte. Targets and
// texture views hold plain pointers, so buffers, texels and palettes must outlive the draw calls.
RasterVertex V(float x, float y, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255, float u = 0, float v = 0,
               float z = 0, float rhw = 1) {
    RasterVertex p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.rhw = rhw;
    p.r = r;
    p.g = g;
    p.b = b;
    p.u = u;
    p.v = v;
    return p;
}

RasterTarget Target(FrameBuffer& colour, FrameBuffer* depth = nullptr, float centre = 0.0f) {
    RasterTarget t;
    t.colour = &colour;
    t.depth = depth;
    // The clip starts as the whole colour buffer; tests that need a smaller one overwrite it.
    t.clip = sg::PixelRect{0, 0, colour.width(), colour.height()};
    // The offset of the sample inside a pixel: with 0 pixel 3 is sampled at x = 3, with 0.5 at x =
    // 3.5.
    t.centre = centre;
    return t;
}

// A quad from (x0, y0) to (x1, y1) as two triangles sharing the diagonal, with u, v running 0..1.
void Quad(const RasterTarget& t, const RasterState& s, float x0, float y0, float x1, float y1, RasterVertex base = {},
          float rhwLeft = 1, float rhwRight = 1) {
    // Only position, texture coordinates and 1/w are set for each corner. Colour, alpha, specular
    // and z come from base, so a quad has one colour and one depth.
    auto at = [&](float x, float y, float u, float v, float rhw) {
        RasterVertex p = base;
        p.x = x;
        p.y = y;
        p.u = u;
        p.v = v;
        p.rhw = rhw;
        return p;
    };
    const RasterVertex a = at(x0, y0, 0, 0, rhwLeft), b = at(x1, y0, 1, 0, rhwRight), c = at(x1, y1, 1, 1, rhwRight),
                       d = at(x0, y1, 0, 1, rhwLeft);
    // Both halves start at corner a and turn the same way round. The pixels on the diagonal a to c
    // must go to exactly one of them, or blended quads would show a seam.
    sg::DrawTriangle(t, s, a, b, c);
    sg::DrawTriangle(t, s, a, c, d);
}

// A 16-bit texture of w x h texels given row 0 first.
struct Tex16 {
    std::vector<uint16_t> texels;
    sg::TextureView view;
    // The vector is moved into the member first, because the view points into that storage. A
    // copied Tex16 would still point at the texels of the object it was copied from.
    Tex16(int w, int h, PixelLayout layout, std::vector<uint16_t> t) : texels(std::move(t)) {
        view.bits = reinterpret_cast<const uint8_t*>(texels.data());
        // The pitch is in bytes, two for each 16-bit texel.
        view.pitch = w * 2;
        view.width = w;
        view.height = h;
        view.layout = layout;
    }
};

uint32_t Px(const FrameBuffer& b, int x, int y) { return b.pixel(x, y); }

TEST(Raster, AWholePixelRectangleCoversExactlyItsHalfOpenRange) {
    FrameBuffer b(16, 16, PixelLayout::RGB565);
    const RasterTarget t = Target(b);
    RasterState s = RasterState::DiffuseOnly();
    // Columns 3 to 8 and rows 2 to 6 are covered, 30 pixels. Leaving out the right and bottom
    // edges lets a neighbour starting at x = 9 join without gap or overlap.
    Quad(t, s, 3, 2, 9, 7);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool in = x >= 3 && x < 9 && y >= 2 && y < 7;
            EXPECT_EQ(Px(b, x, y), in ? 0xFFFFu : 0u) << x << "," << y;
        }
    // The same on a layer whose samples lie at pixel middles.
    FrameBuffer c(16, 16, PixelLayout::RGB565);
    Quad(Target(c, nullptr, 0.5f), s, 3, 2, 9, 7);
    EXPECT_EQ(std::memcmp(b.data(), c.data(), size_t(b.pitch() * 16)), 0);
}

TEST(Raster, TrianglesSharingEdgesCoverEveryPixelOnce) {
    // A 3 x 3 mesh over [0, 12) x [0, 12) whose inner vertices sit off the pixel grid, drawn
    // additively: every pixel gets the colour exactly once.
    FrameBuffer b(16, 16, PixelLayout::XRGB8888);
    const RasterTarget t = Target(b);
    RasterState s = RasterState::DiffuseOnly();
    // Adding makes coverage countable: a pixel drawn twice would hold 0x141414 and a pixel missed
    // would hold 0.
    s.blend = BlendMode::Add;
    float gx[4][4], gy[4][4];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const bool inner = i > 0 && i < 3 && j > 0 && j < 3;
            // The outer vertices stay on whole pixels, so the border of the mesh is exact. Inner
            // ones are shifted: the vertex at i = 1, j = 1 lands on x = 4 + 0.37 - 0.2 = 4.17 and
            // y = 4 + 0.29 + 0.11 = 4.40.
            gx[j][i] = float(4 * i) + (inner ? 0.37f * float(j) - 0.2f : 0.0f);
            gy[j][i] = float(4 * j) + (inner ? 0.29f * float(i) + 0.11f : 0.0f);
        }
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            auto p = [&](int a, int c) { return V(gx[c][a], gy[c][a], 10, 10, 10); };
            sg::DrawTriangle(t, s, p(i, j), p(i + 1, j), p(i + 1, j + 1));
            sg::DrawTriangle(t, s, p(i, j), p(i + 1, j + 1), p(i, j + 1));
        }
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(Px(b, x, y), (x < 12 && y < 12) ? 0x0A0A0Au : 0u) << x << "," << y;
}

TEST(Raster, PointSampledTwoByTwoTextureGivesFourExactQuadrants) {
    FrameBuffer b(8, 8, PixelLayout::RGB565);
    Tex16 tex(2, 2, PixelLayout::RGB565, {0xF800, 0x07E0, 0x001F, 0xFFE0});
    RasterState s = RasterState::TextureOnly();
    s.texture = tex.view;
    // Two texels over four pixels give each texel a 2 x 2 block. Pixel (3, 1) is sampled at u =
    // 0.75 and v = 0.25, which is texel 1 of row 0.
    Quad(Target(b), s, 0, 0, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Px(b, x, y), tex.texels[size_t((y / 2) * 2 + x / 2)]) << x << "," << y;
    EXPECT_EQ(Px(b, 4, 0), 0u);
}

TEST(Raster, BilinearAtATexelEdgeGivesTheMeanAndWrapOrClampAtTheBorder) {
    Tex16 tex(2, 1, PixelLayout::RGB565, {0x0000, 0xFFFF});
    uint32_t c = 0;
    // On two texels u = 0.5 lies at 0.5 x 2 - 0.5 = 0.5, halfway between both centres. The mean of
    // 0 and 255 is 127.5, rounded up to 0x80.
    ASSERT_TRUE(sg::SampleTexture(tex.view, sg::Filter::Bilinear, sg::Address::Clamp, sg::Address::Clamp, 0.5f, 0.5f, &c));
    EXPECT_EQ(c, 0xFF808080u);
    // Here 0.25 x 2 - 0.5 = 0, so the second texel has no weight.
    ASSERT_TRUE(sg::SampleTexture(tex.view, sg::Filter::Bilinear, sg::Address::Clamp, sg::Address::Clamp, 0.25f, 0.5f, &c));
    EXPECT_EQ(c, 0xFF000000u) << "a texel centre is the texel";
    // At u = 0 the left neighbour is texel 1 when wrapping, texel 0 itself when clamping.
    ASSERT_TRUE(sg::SampleTexture(tex.view, sg::Filter::Bilinear, sg::Address::Wrap, sg::Address::Clamp, 0.0f, 0.5f, &c));
    EXPECT_EQ(c, 0xFF808080u);
    ASSERT_TRUE(sg::SampleTexture(tex.view, sg::Filter::Bilinear, sg::Address::Clamp, sg::Address::Clamp, 0.0f, 0.5f, &c));
    EXPECT_EQ(c, 0xFF000000u);
    // 1.25 x 2 = 2.5 is texel 2, and two texels of width wrap that to 0.
    ASSERT_TRUE(sg::SampleTexture(tex.view, sg::Filter::Point, sg::Address::Wrap, sg::Address::Clamp, 1.25f, 0.0f, &c));
    EXPECT_EQ(c, 0xFF000000u) << "u 1.25 wraps to texel 0";
}

TEST(Raster, ARecedingCheckerHasItsTexelBoundaryWhereOneOverWPlacesIt) {
    // u runs 0..1 from x 0 (w 1) to x 64 (w 4): u = 0.25t / (1 − 0.75t) reaches 0.5 at t = 0.8,
    // x = 51.2; an affine mapping would put it at x 32.
    FrameBuffer b(64, 4, PixelLayout::RGB565);
    Tex16 tex(2, 1, PixelLayout::RGB565, {0xF800, 0x001F});
    RasterState s = RasterState::TextureOnly();
    s.texture = tex.view;
    // 1/w falls from 1 on the left to 0.25 on the right. At pixel 51, t is 0.797 and u about
    // 0.495, still texel 0; at pixel 52, t is 0.8125 and u = 0.52, already texel 1.
    Quad(Target(b), s, 0, 0, 64, 4, RasterVertex{}, 1.0f, 0.25f);
    EXPECT_EQ(Px(b, 32, 1), 0xF800u);
    EXPECT_EQ(Px(b, 51, 1), 0xF800u);
    EXPECT_EQ(Px(b, 52, 1), 0x001Fu);
    EXPECT_EQ(Px(b, 63, 3), 0x001Fu);
}

TEST(Raster, BlendsSaturateAndMixByAlpha) {
    struct Case {
        BlendMode mode;
        uint8_t srcAlpha;
        uint32_t expected;  // XRGB8888 over a background of (100, 50, 200) with source (200, 100, 100)
    };
    // Add gives 200 + 100 = 300, clamped to 0xFF, and 100 + 50 = 150 = 0x96. AlphaOne at alpha 128
    // adds about half the source: 100 + 100 = 200 = 0xC8 in red and 50 + 200 = 250 = 0xFA in blue.
    // At alpha 0 the background stays as it was.
    const Case cases[] = {
        {BlendMode::Opaque, 255, 0xC86464u},
        {BlendMode::Add, 255, 0xFF96FFu},
        {BlendMode::AlphaInvAlpha, 128, 0x964B96u},
        {BlendMode::AlphaOne, 128, 0xC864FAu},
        {BlendMode::AlphaOne, 0, 0x6432C8u},
    };
    for (const Case& k : cases) {
        FrameBuffer b(4, 4, PixelLayout::XRGB8888);
        b.fill(sg::PixelRect{0, 0, 4, 4}, 0x6432C8u);
        RasterState s = RasterState::DiffuseOnly();
        s.blend = k.mode;
        RasterVertex base = V(0, 0, 200, 100, 100);
        // V takes no alpha, so it is set on the vertex afterwards.
        base.a = k.srcAlpha;
        Quad(Target(b), s, 0, 0, 4, 4, base);
        EXPECT_EQ(Px(b, 1, 1), k.expected) << int(k.mode) << " alpha " << int(k.srcAlpha);
    }
    // Two additive (128, 128, 128) quads on 565 clamp at full white.
    FrameBuffer b(4, 4, PixelLayout::RGB565);
    // One quad stores 128 as 16 of 31 in red and blue and as 32 of 63 in green. Two make 32 and
    // 64, past both limits, and without a clamp the sums would spill into the neighbouring
    // channel.
    RasterState add = RasterState::DiffuseOnly();
    add.blend = BlendMode::Add;
    Quad(Target(b), add, 0, 0, 4, 4, V(0, 0, 128, 128, 128));
    Quad(Target(b), add, 0, 0, 4, 4, V(0, 0, 128, 128, 128));
    EXPECT_EQ(Px(b, 2, 2), 0xFFFFu);
}

TEST(Raster, AlphaTestAndColourKeyLeaveTheBackground) {
    // 1555: texel 0 white with alpha 0, texel 1 red with alpha 1.
    FrameBuffer b(8, 2, PixelLayout::RGB565);
    b.fill(sg::PixelRect{0, 0, 8, 2}, 0x001F);
    // Bit 15 is the alpha: 0x7FFF has it clear with all colour bits set, 0xFC00 has it set with
    // full red.
    Tex16 alpha(2, 1, PixelLayout::ARGB1555, {0x7FFF, 0xFC00});
    RasterState s = RasterState::TextureOnly();
    s.texture = alpha.view;
    s.alphaTest = true;
    // One alpha bit reads as either 0 or fully opaque, so a reference in the middle separates the
    // two cleanly.
    s.alphaRef = 127;
    // Two texels across eight pixels: pixels 0 to 3 read texel 0 and 4 to 7 read texel 1, as on
    // the other quads of this test.
    Quad(Target(b), s, 0, 0, 8, 2);
    EXPECT_EQ(Px(b, 1, 0), 0x001Fu) << "alpha 0 fails the test";
    EXPECT_EQ(Px(b, 6, 1), 0xF800u);

    // A keyed 565 texel (green) is not drawn; a palettized key is its index.
    FrameBuffer k(8, 2, PixelLayout::RGB565);
    k.fill(sg::PixelRect{0, 0, 8, 2}, 0x001F);
    Tex16 keyed(2, 1, PixelLayout::RGB565, {0x07E0, 0xF800});
    keyed.view.keyed = true;
    // The key is given as the raw 16-bit texel, in the texture's own layout.
    keyed.view.key = 0x07E0;
    RasterState ks = RasterState::Modulate();
    ks.texture = keyed.view;
    Quad(Target(k), ks, 0, 0, 8, 2);
    EXPECT_EQ(Px(k, 2, 1), 0x001Fu);
    EXPECT_EQ(Px(k, 5, 0), 0xF800u);

    const uint8_t indices[2] = {3, 7};
    uint32_t palette[256] = {};
    palette[3] = 0xFF00FF00u;
    palette[7] = 0xFFFFFF00u;
    sg::TextureView pal;
    pal.bits = indices;
    pal.pitch = 2;
    pal.width = 2;
    pal.height = 1;
    pal.layout = PixelLayout::Pal8;
    pal.palette = palette;
    pal.keyed = true;
    // Without keyByColour the key is compared with the index, so index 3 is dropped whatever
    // colour its palette entry holds.
    pal.key = 3;
    FrameBuffer p(8, 2, PixelLayout::XRGB8888);
    RasterState ps = RasterState::TextureOnly();
    ps.texture = pal;
    Quad(Target(p), ps, 0, 0, 8, 2);
    EXPECT_EQ(Px(p, 1, 0), 0u);
    EXPECT_EQ(Px(p, 6, 0), 0xFFFF00u);
    // Keyed by colour, as a board's chroma key: the yellow texel now.
    ps.texture.keyByColour = true;
    // The palette entry is 0xFFFFFF00 and the key 0xFFFF00, so the top byte takes no part in the
    // match.
    ps.texture.key = 0xFFFF00u;
    // A new buffer, because yellow pixels left from the draw before would hide whether the keyed
    // texel was skipped.
    FrameBuffer q(8, 2, PixelLayout::XRGB8888);
    Quad(Target(q), ps, 0, 0, 8, 2);
    EXPECT_EQ(Px(q, 1, 0), 0x00FF00u);
    EXPECT_EQ(Px(q, 6, 0), 0u);
}

TEST(Raster, LessOrEqualDepthKeepsTheNearerWhateverTheOrder) {
    for (PixelLayout zl : {PixelLayout::Depth16, PixelLayout::Depth24}) {
        FrameBuffer b(8, 8, PixelLayout::RGB565), z(8, 8, zl);
        // Depth 1.0 is the far end, so the first quad passes everywhere. A new buffer holds 0,
        // which would reject it.
        z.fill(sg::PixelRect{0, 0, 8, 8}, sg::PackDepth(zl, 1.0f));
        RasterState s = RasterState::DiffuseOnly();
        // depthFunc keeps its default here, and the equal-depth draw below relies on that being
        // less-or-equal.
        s.depth = sg::DepthMode::Z;
        s.depthWrite = true;
        const RasterTarget t = Target(b, &z);
        Quad(t, s, 0, 0, 8, 8, V(0, 0, 255, 0, 0, 0, 0, 0.25f));  // near, red, drawn first
        Quad(t, s, 0, 0, 8, 8, V(0, 0, 0, 0, 255, 0, 0, 0.75f));  // far, blue, hidden
        EXPECT_EQ(Px(b, 4, 4), 0xF800u);
        // The stored value is compared in packed form, since 0.25 need not be exact in either
        // format.
        EXPECT_EQ(z.pixel(4, 4), sg::PackDepth(zl, 0.25f)) << "quantised to the format";
        Quad(t, s, 0, 0, 8, 8, V(0, 0, 0, 255, 0, 0, 0, 0.25f));  // equal depth passes
        EXPECT_EQ(Px(b, 4, 4), 0x07E0u);
        // Depth writes off: drawn, depth kept.
        s.depthWrite = false;
        Quad(t, s, 0, 0, 8, 8, V(0, 0, 255, 255, 255, 0, 0, 0.1f));
        EXPECT_EQ(Px(b, 4, 4), 0xFFFFu);
        // If the quad at 0.1 had written its depth in spite of the switch, this would no longer be
        // the packed 0.25.
        EXPECT_EQ(z.pixel(4, 4), sg::PackDepth(zl, 0.25f));
        // Always draws over the nearer.
        s.depthFunc = sg::DepthFunc::Always;
        // Depth 0.9 lies behind the stored 0.25, so only a test that ignores the stored value lets
        // this black quad through.
        Quad(t, s, 0, 0, 8, 8, V(0, 0, 0, 0, 0, 0, 0, 0.9f));
        EXPECT_EQ(Px(b, 4, 4), 0u);
    }
}

TEST(Raster, WBufferKeepsTheNearerW) {
    // Below w = 1 the code is pinned at 0, and beyond the 16-bit range it saturates at 0xFFFF
    // instead of wrapping round.
    EXPECT_EQ(sg::EncodeW(0.5f), 0u);
    EXPECT_EQ(sg::EncodeW(70000.0f), 0xFFFFu);
    uint16_t last = 0;
    // Steps of one percent cover the range in some 1100 values. Equal neighbours are allowed,
    // since many w share a 16-bit code, but a falling code would turn near and far round.
    for (float w = 1.0f; w < 65535.0f; w *= 1.01f) {
        EXPECT_GE(sg::EncodeW(w), last);
        last = sg::EncodeW(w);
    }
    FrameBuffer b(4, 4, PixelLayout::RGB565), z(4, 4, PixelLayout::Depth16);
    z.fill(sg::PixelRect{0, 0, 4, 4}, 0xFFFF);
    RasterState s = RasterState::DiffuseOnly();
    s.depth = sg::DepthMode::W;
    s.depthWrite = true;
    const RasterTarget t = Target(b, &z, 0.5f);
    // Vertices carry 1/w, so these two quads lie at w = 10 and w = 200. Their z is 0 in both,
    // which leaves w alone to decide, and the later and farther blue quad loses.
    Quad(t, s, 0, 0, 4, 4, V(0, 0, 255, 0, 0), 1.0f / 10.0f, 1.0f / 10.0f);
    Quad(t, s, 0, 0, 4, 4, V(0, 0, 0, 0, 255), 1.0f / 200.0f, 1.0f / 200.0f);
    EXPECT_EQ(Px(b, 1, 1), 0xF800u);
    EXPECT_EQ(z.pixel(1, 1), sg::EncodeW(10.0f));
}

TEST(Raster, ColourCombinesFlatShadingAndSpecular) {
    FrameBuffer b(8, 2, PixelLayout::XRGB8888);
    Tex16 tex(1, 1, PixelLayout::RGB565, {0xFFFF});
    const RasterTarget t = Target(b);
    // Modulate: white texel x diffuse; specular added after it.
    RasterState m = RasterState::Modulate();
    m.texture = tex.view;
    m.specular = true;
    RasterVertex base = V(0, 0, 100, 50, 25);
    // Specular is added after the texture product and then clamped: red 100 + 200 gives 0xFF,
    // green 50 + 10 = 60 = 0x3C, and blue stays at 25 = 0x19.
    base.sr = 200;
    base.sg = 10;
    Quad(t, m, 0, 0, 2, 2, base);
    EXPECT_EQ(Px(b, 0, 0), 0xFF3C19u);
    // Scale-other: constant colour x iterated.
    RasterState g;
    g.other = sg::ColourSource::Constant;
    // 0x80 in each channel times the iterated (255, 0, 128) gives 0x80, 0 and 128 x 128 / 255 = 64
    // = 0x40.
    g.constant = 0xFF808080u;
    g.factorLocal = true;
    g.local = sg::ColourSource::Iterated;
    Quad(t, g, 2, 0, 4, 2, V(0, 0, 255, 0, 128));
    EXPECT_EQ(Px(b, 2, 1), 0x800040u);
    // Flat: the first vertex's colour across the whole triangle.
    RasterState f = RasterState::DiffuseOnly();
    f.gouraud = false;
    // Both halves begin with the (1, 2, 3) vertex, so flat shading must fill the square with that
    // colour. Any other vertex used as the source would bring in 200 or 90.
    sg::DrawTriangle(t, f, V(4, 0, 1, 2, 3), V(8, 0, 200, 200, 200), V(8, 2, 90, 90, 90));
    sg::DrawTriangle(t, f, V(4, 0, 1, 2, 3), V(8, 2, 200, 200, 200), V(4, 2, 90, 90, 90));
    EXPECT_EQ(Px(b, 7, 1), 0x010203u);
    EXPECT_EQ(Px(b, 4, 1), 0x010203u) << "a 32-bit target keeps 8-bit channels";
}

TEST(Raster, LinesStopBeforeTheirLastPixelAndPointsLandOnTheirPixel) {
    FrameBuffer b(16, 4, PixelLayout::XRGB8888);
    const RasterTarget t = Target(b);
    RasterState s = RasterState::DiffuseOnly();
    // Red rises by 250 / 10 = 25 a pixel, so pixel 4 holds 100. Pixel 10 stays empty, which keeps
    // lines joined end to start from drawing the shared pixel twice.
    sg::DrawLine(t, s, V(0, 0, 0, 0, 0), V(10, 0, 250, 0, 0));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(Px(b, x, 0), uint32_t(25 * x) << 16) << x;
    EXPECT_EQ(Px(b, 10, 0), 0u);
    sg::DrawLine(t, s, V(14, 3), V(14, 0));  // upwards, three pixels
    EXPECT_EQ(Px(b, 14, 3), 0xFFFFFFu);
    EXPECT_EQ(Px(b, 14, 1), 0xFFFFFFu);
    EXPECT_EQ(Px(b, 14, 0), 0u);
    // The fractions are dropped: 12.4 and 2.4 land on pixel (12, 2).
    sg::DrawPoint(t, s, V(12.4f, 2.4f, 1, 2, 3));
    EXPECT_EQ(Px(b, 12, 2), 0x010203u);
    sg::DrawPoint(t, s, V(40, 2));  // outside: nothing
}

TEST(Raster, ClipRectangleClearsAndRefusedInput) {
    FrameBuffer b(8, 8, PixelLayout::RGB565);
    RasterTarget t = Target(b);
    t.clip = sg::PixelRect{2, 2, 6, 6};
    // The quad reaches far beyond the buffer on all sides, so the clip alone limits it: 4 x 4 = 16
    // pixels.
    Quad(t, RasterState::DiffuseOnly(), -100, -100, 100, 100);
    int drawn = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) drawn += Px(b, x, y) != 0;
    EXPECT_EQ(drawn, 16);
    // Coordinates out of range or not numbers draw nothing and do not crash.
    FrameBuffer c(8, 8, PixelLayout::RGB565);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A comparison with NaN is false, so a range check has to be written to reject it and not
    // merely fail to notice it.
    sg::DrawTriangle(Target(c), RasterState::DiffuseOnly(), V(nan, 0), V(8, 0), V(0, 8));
    // -3e9 is below the range of a 32-bit int, and converting such a float to int is undefined in
    // C++. The bounds therefore have to be checked before any conversion.
    sg::DrawTriangle(Target(c), RasterState::DiffuseOnly(), V(-3e9f, 0), V(8, 0), V(0, 8));
    sg::DrawLine(Target(c), RasterState::DiffuseOnly(), V(0, 0), V(1e30f, 1));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Px(c, x, y), 0u);
    FrameBuffer z(8, 8, PixelLayout::Depth16);
    // Only the overlap of both rectangles is cleared: columns 0 to 2 of row 1. The negative left
    // edge must not reach memory in front of the row.
    sg::ClearDepth(z, sg::PixelRect{-5, 1, 3, 2}, sg::PixelRect{0, 0, 8, 8}, 0xFFFF);
    EXPECT_EQ(z.pixel(0, 1), 0xFFFFu);
    EXPECT_EQ(z.pixel(3, 1), 0u);
    // The colour is given as ARGB and stored in the buffer's layout, so red becomes 0xF800. The
    // second rectangle cuts the full clear down to the single pixel (1, 1).
    sg::ClearColour(c, sg::PixelRect{0, 0, 8, 8}, sg::PixelRect{1, 1, 2, 2}, 0xFFFF0000u);
    EXPECT_EQ(Px(c, 1, 1), 0xF800u);
    EXPECT_EQ(Px(c, 0, 0), 0u);
}

// FNV-1a of a buffer's rows.
uint64_t Hash(const FrameBuffer& b) {
    uint64_t h = 1469598103934665603ull;
    // Goes row by row and hashes only the bytes of the visible width, so any padding between rows
    // has no influence.
    for (int y = 0; y < b.height(); ++y) {
        const uint8_t* r = b.row(y);
        for (int i = 0; i < b.width() * sg::BytesPerPixel(b.layout()); ++i) h = (h ^ r[i]) * 1099511628211ull;
    }
    return h;
}

TEST(Raster, ASmallSceneHasItsGoldenImage) {
    FrameBuffer b(64, 48, PixelLayout::RGB565), z(64, 48, PixelLayout::Depth16);
    z.fill(sg::PixelRect{0, 0, 64, 48}, 0xFFFF);
    const RasterTarget t = Target(b, &z);
    std::vector<uint16_t> checker(16);
    // Squares alternate by the parity of row plus column: texel 5 is row 1, column 1, an even sum,
    // and gets 0x4208.
    for (int i = 0; i < 16; ++i) checker[size_t(i)] = ((i / 4 + i % 4) & 1) ? 0xFFE0 : 0x4208;
    Tex16 tex(4, 4, PixelLayout::RGB565, checker);
    RasterState s = RasterState::Modulate();
    s.texture = tex.view;
    s.filter = sg::Filter::Bilinear;
    // The quad's texture coordinates run from 0 to 2, so wrapping repeats the 4 x 4 checker twice
    // in each direction.
    s.addressU = s.addressV = sg::Address::Wrap;
    s.depth = sg::DepthMode::Z;
    s.depthWrite = true;
    // A tilted textured quad, a Gouraud triangle through it, an additive one on top.
    RasterVertex q[4] = {V(4, 6, 255, 255, 255, 0, 0, 0.5f, 1.0f), V(60, 2, 255, 200, 200, 2, 0, 0.5f, 0.3f),
                         V(58, 44, 200, 255, 200, 2, 2, 0.5f, 0.3f), V(8, 40, 200, 200, 255, 0, 2, 0.5f, 1.0f)};
    sg::DrawTriangle(t, s, q[0], q[1], q[2]);
    sg::DrawTriangle(t, s, q[0], q[2], q[3]);
    RasterState g = RasterState::DiffuseOnly();
    g.depth = sg::DepthMode::Z;
    g.depthWrite = true;
    // Its depth runs from 0.2 to 0.8 while the quad lies at 0.5 throughout, so the triangle passes
    // through the quad and is partly hidden.
    sg::DrawTriangle(t, g, V(10, 10, 255, 0, 0, 0, 0, 0.2f), V(50, 20, 0, 255, 0, 0, 0, 0.8f),
                     V(20, 45, 0, 0, 255, 0, 0, 0.2f));
    RasterState a = RasterState::DiffuseOnly();
    a.blend = BlendMode::Add;
    // Fractional corners put the edges between sample points, which brings the fill rule into the
    // hash.
    sg::DrawTriangle(t, a, V(30.3f, 0.7f, 60, 60, 60), V(63.9f, 30.1f, 60, 60, 60), V(25.5f, 30.5f, 60, 60, 60));
    sg::DrawLine(t, g, V(0, 47, 255, 255, 0), V(63, 0, 0, 255, 255));
    // Only colours are hashed; depth counts through the pixels it lets win. A deliberate change to
    // rasterizing, filtering or rounding needs a new constant, and the failure message prints the
    // value to compare.
    EXPECT_EQ(Hash(b), 0x2039766d4b4dce88ull) << std::hex << Hash(b);
}

// A pair of triangles draws what the two triangles draw one after the other: quads split along
// either diagonal in any order, with planes that agree or not, and pairs that are no rectangle.
TEST(Raster, ATrianglePairDrawsWhatItsTwoTrianglesDraw) {
    // A fixed seed makes each run draw the same cases, so a reported round number can be
    // reproduced.
    uint32_t seed = 777;
    // A linear congruential generator. The low bits of its state repeat after a short period, so
    // they are shifted out and 24 bits remain. The tests share one sequence for everything, so an
    // added or removed call changes all the cases after it.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(next() & 0xFFFF) / 65535.0f; };
    const PixelLayout texLayouts[] = {PixelLayout::RGB565, PixelLayout::RGB555, PixelLayout::ARGB1555, PixelLayout::Pal8};
    const PixelLayout targets[] = {PixelLayout::RGB565, PixelLayout::XRGB8888, PixelLayout::RGB555};
    const BlendMode blends[] = {BlendMode::Opaque, BlendMode::Add, BlendMode::AlphaInvAlpha, BlendMode::AlphaOne};
    std::vector<uint32_t> palette(256);
    for (auto& p : palette) p = next() | (next() & 1 ? 0xFF000000u : 0u);
    // Room for the largest case, 64 x 32 texels of two bytes. With the fixed pitch of 128 bytes,
    // each size and layout chosen below stays inside.
    std::vector<uint8_t> texels(64 * 2 * 32);
    for (auto& b : texels) b = uint8_t(next());
    // Corner orders of the two halves: the quad's 0 top right, 1 top left, 2 bottom left, 3 bottom right.
    const int orders[][6] = {{1, 3, 0, 1, 2, 3}, {1, 2, 3, 1, 3, 0}, {0, 1, 2, 0, 2, 3}, {3, 0, 1, 3, 1, 2},
                             {1, 0, 3, 1, 3, 2}, {1, 3, 0, 1, 3, 0}, {1, 3, 0, 3, 2, 1}};
    for (int round = 0; round < 800; ++round) {
        const PixelLayout layout = targets[next() % 3];
        const int rowBytes = 97 * (layout == PixelLayout::XRGB8888 ? 4 : 2);
        FrameBuffer pair(97, 61, layout), single(97, 61, layout);
        FrameBuffer pairDepth(97, 61, PixelLayout::Depth16), singleDepth(97, 61, PixelLayout::Depth16);
        for (int y = 0; y < 61; ++y)
            for (int x = 0; x < 97; ++x) {
                // Both sets of buffers start with the same noise, so a pixel wrongly skipped,
                // drawn twice or blended with the wrong background shows up as a difference.
                const uint32_t noise = next(), z = next() & 0xFFFF;
                pair.setPixel(x, y, noise), single.setPixel(x, y, noise);
                pairDepth.setPixel(x, y, z), singleDepth.setPixel(x, y, z);
            }
        RasterState s = next() % 3 ? RasterState::Modulate() : RasterState::TextureOnly();
        if (next() % 6 == 0) s = RasterState::DiffuseOnly();
        sg::TextureView& t = s.texture;
        t.layout = texLayouts[next() % 4];
        t.width = 1 + int(next() % 64);
        t.height = 1 + int(next() % 32);
        t.pitch = 128;
        t.bits = texels.data();
        t.palette = palette.data();
        t.keyed = next() % 3 == 0;
        t.key = t.layout == PixelLayout::Pal8 ? next() % 256 : next() & 0xFFFF;
        s.filter = next() % 3 == 0 ? sg::Filter::Bilinear : sg::Filter::Point;
        s.addressU = next() % 2 ? sg::Address::Wrap : sg::Address::Clamp;
        s.addressV = next() % 2 ? sg::Address::Wrap : sg::Address::Clamp;
        s.alphaTest = next() % 3 == 0;
        s.alphaRef = uint8_t(next());
        s.gouraud = next() % 3 != 0;
        s.specular = next() % 4 == 0;
        s.blend = next() % 2 ? BlendMode::Opaque : blends[next() % 4];
        if (next() % 3 == 0) {
            s.depth = sg::DepthMode::Z;
            s.depthFunc = next() % 2 ? sg::DepthFunc::LessEqual : sg::DepthFunc::Always;
            s.depthWrite = next() % 2;
        }
        // Colours, depth and 1/w that vary along x only, along y only, not at all, or freely.
        const int vary = int(next() % 4);
        RasterVertex v[4];
        for (int i = 0; i < 4; ++i) {
            const bool right = i == 0 || i == 3, bottom = i >= 2;
            // The key groups corners: with vary 1 the left ones get 0 and the right ones 1, so
            // their depths are 0.25 and 0.35 and the planes of both halves agree. With vary 3 each
            // corner has its own depth.
            const int key = vary == 0 ? 0 : vary == 1 ? int(right) : vary == 2 ? int(bottom) : i;
            RasterVertex& p = v[i];
            const uint32_t c = key * 2654435761u ^ seed;
            p.r = uint8_t(c), p.g = uint8_t(c >> 8), p.b = uint8_t(c >> 16), p.a = uint8_t(c >> 24);
            p.sr = uint8_t(c >> 4), p.sg = uint8_t(c >> 12), p.sb = uint8_t(c >> 20);
            p.z = 0.25f + 0.1f * float(key);
            // Seven vertices in eight keep 1/w at 1, so rounds with one constant 1/w come up as
            // well as perspective ones.
            p.rhw = next() % 8 == 0 ? 0.5f + 0.2f * float(key) : 1.0f;
        }
        // Quads may start left of or above the buffer and end beyond it, and some are so thin that
        // they can miss all samples.
        const float x0 = uniform(-20, 90), y0 = uniform(-15, 55), x1 = x0 + uniform(0.05f, 60),
                    y1 = y0 + uniform(0.05f, 40);
        const float u0 = uniform(-2, 2), u1 = uniform(-2, 3), tv0 = uniform(-2, 2), tv1 = uniform(-2, 3);
        const bool whole = next() % 2;
        auto at = [&](RasterVertex p, float x, float y, float u, float vv) {
            // Whole corners are cut toward zero, so a small quad can collapse to no width or
            // height, which must draw nothing in both paths.
            p.x = whole ? float(int(x)) : x;
            p.y = whole ? float(int(y)) : y;
            p.u = u, p.v = vv;
            return p;
        };
        RasterVertex q[4] = {at(v[0], x1, y0, u1, tv0), at(v[1], x0, y0, u0, tv0), at(v[2], x0, y1, u0, tv1),
                             at(v[3], x1, y1, u1, tv1)};
        if (next() % 8 == 0) q[next() % 4].x += uniform(-3, 3);  // no longer a rectangle
        // The second target is copied from the first so that both share one random sample offset,
        // and is then pointed at its own buffers.
        RasterTarget tp = Target(pair, &pairDepth, next() % 4 == 0 ? 0.5f : 0.0f), ts = tp;
        ts.colour = &single;
        ts.depth = &singleDepth;
        // Clips start at 0 to 9 and end at 88 to 97 across and 52 to 61 down, so they cut many
        // shapes but are never empty.
        tp.clip = ts.clip = sg::PixelRect{int(next() % 10), int(next() % 10), 97 - int(next() % 10), 61 - int(next() % 10)};
        // The rows cover both diagonals and both directions of turning. The sixth passes the same
        // half twice, and the seventh has halves that turn opposite ways, so neither can be
        // treated as a plain rectangle.
        const int* o = orders[next() % 7];
        sg::DrawTrianglePair(tp, s, q[o[0]], q[o[1]], q[o[2]], q[o[3]], q[o[4]], q[o[5]]);
        sg::DrawTriangle(ts, s, q[o[0]], q[o[1]], q[o[2]]);
        sg::DrawTriangle(ts, s, q[o[3]], q[o[4]], q[o[5]]);
        for (int y = 0; y < 61; ++y) {
            // Whole rows are compared byte for byte, depth included, so a pair routine that gets
            // the colours right but leaves other depths also fails.
            ASSERT_EQ(std::memcmp(pair.row(y), single.row(y), size_t(rowBytes)), 0) << "round " << round << " row " << y;
            ASSERT_EQ(std::memcmp(pairDepth.row(y), singleDepth.row(y), 97 * 2), 0) << "round " << round << " row " << y;
        }
    }
}

}  // namespace

// The 2-D span loops (affine, no depth; opaque, or blended with one colour) against the general
// pixel path, which a depth test that always passes and writes nothing forces without changing
// a pixel: random screen-aligned quads (some at one texel a pixel) and free triangles over every
// texture layout and none, keys, alpha tests, modulate and texture-only, flat and Gouraud, clamp
// and wrap, onto 565 and XRGB8888.
TEST(Raster, TwoDSpanLoopsDrawWhatTheGeneralPathDraws) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(next() & 0xFFFF) / 65535.0f; };
    const PixelLayout texLayouts[] = {PixelLayout::RGB565, PixelLayout::RGB555, PixelLayout::ARGB1555, PixelLayout::Pal8};
    std::vector<uint32_t> palette(256);
    for (auto& p : palette) p = next() | (next() & 1 ? 0xFF000000u : 0u);
    std::vector<uint8_t> texels(64 * 2 * 32);
    for (auto& b : texels) b = uint8_t(next());
    int untouched = 0;
    for (int round = 0; round < 600; ++round) {
        const PixelLayout target = round % 2 ? PixelLayout::XRGB8888 : PixelLayout::RGB565;
        // The depth buffer is left at its initial 0, which the count at the end depends on.
        FrameBuffer fast(97, 61, target), general(97, 61, target), depth(97, 61, PixelLayout::Depth16);
        for (int y = 0; y < 61; ++y)
            for (int x = 0; x < 97; ++x) {
                const uint32_t noise = next();
                // The noise is cut to the bits the layout has, so both buffers start from values
                // that can be stored.
                fast.setPixel(x, y, noise & (target == PixelLayout::RGB565 ? 0xFFFFu : 0xFFFFFFu));
                general.setPixel(x, y, noise & (target == PixelLayout::RGB565 ? 0xFFFFu : 0xFFFFFFu));
            }
        RasterState s = next() % 3 ? RasterState::Modulate() : RasterState::TextureOnly();
        if (next() % 8 == 0) s = RasterState::DiffuseOnly();
        sg::TextureView& t = s.texture;
        t.layout = texLayouts[next() % 4];
        t.width = 1 + int(next() % 64);
        t.height = 1 + int(next() % 32);
        t.pitch = 128;
        t.bits = next() % 12 ? texels.data() : nullptr;  // without a texture a texture source reads white
        t.palette = palette.data();
        t.keyed = next() % 3 == 0;
        t.keyByColour = t.keyed && next() % 2;
        // A colour key is taken from the palette, so with a palettized texture it can really hit a
        // texel.
        t.key = t.keyByColour ? palette[next() % 256] : (t.layout == PixelLayout::Pal8 ? next() % 256 : next() & 0xFFFF);
        // A random 16-bit key would hardly ever match. In half of the raw-key rounds it is
        // therefore the value of the first texel, put together low byte first.
        if (t.keyed && !t.keyByColour && next() % 2) t.key = t.layout == PixelLayout::Pal8 ? texels[0] : texels[0] | texels[1] << 8;
        s.addressU = next() % 2 ? sg::Address::Wrap : sg::Address::Clamp;
        s.addressV = next() % 2 ? sg::Address::Wrap : sg::Address::Clamp;
        s.alphaTest = next() % 2;
        s.alphaRef = uint8_t(next() % 4 == 0 ? 255 : next());
        const sg::AlphaSource alphas[] = {sg::AlphaSource::Texture, sg::AlphaSource::Iterated, sg::AlphaSource::Constant,
                                          sg::AlphaSource::TextureTimesIterated};
        if (next() % 3 == 0) s.alpha = alphas[next() % 4];
        // The generator delivers 24 bits, so bit 31 is drawn separately and the constant's alpha
        // is either 0 or 128.
        s.constant = next() | (next() & 1) << 31;
        s.gouraud = next() % 3 != 0;
        const BlendMode blends[] = {BlendMode::Add, BlendMode::AlphaInvAlpha, BlendMode::AlphaOne};
        if (next() % 4 == 0) s.blend = blends[next() % 3];  // drawn per pixel only where one colour fills
        RasterVertex v[4];
        const bool white = next() % 3 == 0, sameColour = next() % 2;
        for (auto& p : v) {
            p.r = white ? 255 : uint8_t(next()), p.g = white ? 255 : uint8_t(next()), p.b = white ? 255 : uint8_t(next());
            p.a = uint8_t(next());
            // Copying the first vertex to the others gives a shape of one colour, the condition
            // for the blended span loop.
            if (sameColour) p.r = v[0].r, p.g = v[0].g, p.b = v[0].b, p.a = v[0].a;
        }
        const float x0 = uniform(-20, 90), y0 = uniform(-15, 55), x1 = x0 + uniform(0.5f, 60), y1 = y0 + uniform(0.5f, 40);
        const float u0 = uniform(-2, 2), tv0 = uniform(-2, 2), tv1 = uniform(-2, 3);
        // One texel a pixel is only possible between whole corners. A quad 20 pixels wide on a
        // 64-texel texture then spans 20 / 64 = 0.3125 in u, using the same truncated corners as
        // the drawing.
        const bool whole = next() % 2, texelPerPixel = whole && next() % 2;
        // One texel a pixel across (the texels copied as they are) or any scale.
        const float u1 = texelPerPixel ? u0 + float(int(x1) - int(x0)) / float(t.width) : uniform(-2, 3);
        auto at = [&](RasterVertex p, float x, float y, float u, float vv) {
            p.x = whole ? float(int(x)) : x;
            p.y = whole ? float(int(y)) : y;
            // 1/w is 1 at each corner, which keeps the mapping affine, as the 2-D loops need.
            p.u = u, p.v = vv, p.rhw = 1.0f, p.z = 0.5f;
            return p;
        };
        const RasterVertex q[4] = {at(v[0], x1, y0, u1, tv0), at(v[1], x0, y0, u0, tv0), at(v[2], x0, y1, u0, tv1),
                                   at(v[3], x1, y1, u1, tv1)};
        RasterTarget tf = Target(fast), tg = Target(general, &depth);
        tf.clip = tg.clip = sg::PixelRect{int(next() % 10), int(next() % 10), 97 - int(next() % 10), 61 - int(next() % 10)};
        RasterState g = s;
        g.depth = sg::DepthMode::Z;
        g.depthFunc = sg::DepthFunc::Always;
        g.depthWrite = false;
        if (next() % 4 == 0) {  // a free triangle
            RasterVertex a = q[0], b = q[2], c = q[1];
            // Moves two corners of one half, so its edges are no longer aligned to the axes and
            // its span lengths change from row to row.
            b.x = uniform(-20, 110), c.y = uniform(-15, 75);
            sg::DrawTriangle(tf, s, a, b, c);
            sg::DrawTriangle(tg, g, a, b, c);
        } else {
            sg::DrawTriangle(tf, s, q[1], q[3], q[0]);
            sg::DrawTriangle(tf, s, q[1], q[2], q[3]);
            sg::DrawTriangle(tg, g, q[1], q[3], q[0]);
            sg::DrawTriangle(tg, g, q[1], q[2], q[3]);
        }
        for (int y = 0; y < 61; ++y)
            ASSERT_EQ(std::memcmp(fast.row(y), general.row(y), size_t(97 * (target == PixelLayout::RGB565 ? 2 : 4))), 0)
                << "round " << round << " row " << y;
        // Counted over all rounds and compared once at the end: 600 x 97 x 61 pixels must still be
        // 0. The shapes lie at depth 0.5, so a stray write would leave another value and lower the
        // count.
        for (int y = 0; y < 61; ++y)
            for (int x = 0; x < 97; ++x) untouched += depth.pixel(x, y) == 0;  // the general path wrote no depth
    }
    EXPECT_EQ(untouched, 600 * 97 * 61);
}

// A small texture holding one texel value throughout is read as that value without sampling:
// the same pixels and depths as a texture too large for that shortcut holding the same value,
// for triangles, lines and points under random states (combines, keys that match the value or
// not, alpha tests, blends, filters, depth) onto every target layout.
TEST(Raster, ATextureOfOneValueDrawsWhatItsSampledCopyDraws) {
    uint32_t seed = 4242;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(next() & 0xFFFF) / 65535.0f; };
    const PixelLayout texLayouts[] = {PixelLayout::RGB565, PixelLayout::RGB555, PixelLayout::ARGB1555, PixelLayout::Pal8};
    const PixelLayout targets[] = {PixelLayout::RGB565, PixelLayout::XRGB8888, PixelLayout::RGB555, PixelLayout::ARGB1555};
    const BlendMode blends[] = {BlendMode::Opaque, BlendMode::Add, BlendMode::AlphaInvAlpha, BlendMode::AlphaOne};
    const sg::ColourSource sources[] = {sg::ColourSource::Texture, sg::ColourSource::Iterated, sg::ColourSource::Constant};
    const sg::AlphaSource alphas[] = {sg::AlphaSource::Texture, sg::AlphaSource::Iterated, sg::AlphaSource::Constant,
                                      sg::AlphaSource::TextureTimesIterated};
    std::vector<uint32_t> palette(256);
    for (auto& p : palette) p = next() | (next() & 1 ? 0xFF000000u : 0u);
    for (int round = 0; round < 500; ++round) {
        const PixelLayout layout = targets[next() % 4];
        const int rowBytes = 61 * (layout == PixelLayout::XRGB8888 ? 4 : 2);
        FrameBuffer small(61, 47, layout), large(61, 47, layout);
        FrameBuffer smallDepth(61, 47, PixelLayout::Depth16), largeDepth(61, 47, PixelLayout::Depth16);
        for (int y = 0; y < 47; ++y)
            for (int x = 0; x < 61; ++x) {
                // Colour and depth start the same in both pairs, so a difference afterwards comes
                // from the drawing.
                const uint32_t noise = next(), z = next() & 0xFFFF;
                small.setPixel(x, y, noise), large.setPixel(x, y, noise);
                smallDepth.setPixel(x, y, z), largeDepth.setPixel(x, y, z);
            }
        const PixelLayout tl = texLayouts[next() % 4];
        const uint16_t raw = uint16_t(tl == PixelLayout::Pal8 ? next() % 256 : next() & 0xFFFF);
        std::vector<uint8_t> texels(16 * 64 * 2);  // 16 x 64 texels, pitch 32 (16 for Pal8)
        // Fills the whole store with one value, as two equal index bytes or as a 16-bit texel with
        // the low byte first. The small and the large view can then share the memory and read the
        // same value anywhere.
        for (size_t i = 0; i < texels.size(); i += 2) {
            if (tl == PixelLayout::Pal8) {
                texels[i] = texels[i + 1] = uint8_t(raw);
            } else {
                texels[i] = uint8_t(raw), texels[i + 1] = uint8_t(raw >> 8);
            }
        }
        RasterState s;
        s.other = sources[next() % 3];
        s.factorLocal = next() % 2;
        s.local = sources[next() % 3];
        s.alpha = alphas[next() % 4];
        s.constant = next() | (next() & 1) << 31;
        s.gouraud = next() % 2;
        s.specular = next() % 4 == 0;
        s.filter = next() % 2 ? sg::Filter::Bilinear : sg::Filter::Point;
        s.addressU = next() % 2 ? sg::Address::Wrap : sg::Address::Clamp;
        s.addressV = next() % 2 ? sg::Address::Wrap : sg::Address::Clamp;
        s.alphaTest = next() % 3 == 0;
        s.alphaRef = uint8_t(next());
        s.blend = blends[next() % 4];
        if (next() % 3 == 0) {
            s.depth = sg::DepthMode::Z;
            s.depthFunc = next() % 2 ? sg::DepthFunc::LessEqual : sg::DepthFunc::Always;
            s.depthWrite = next() % 2;
        }
        sg::TextureView& t = s.texture;
        t.layout = tl;
        t.bits = texels.data();
        t.pitch = tl == PixelLayout::Pal8 ? 16 : 32;
        t.palette = palette.data();
        t.keyed = next() % 3 == 0;
        t.keyByColour = t.keyed && next() % 3 == 0;
        // Half the keys equal the texel value, so both a texture that is keyed out entirely and
        // one that is drawn in full occur.
        t.key = next() % 2 ? raw : (tl == PixelLayout::Pal8 ? next() % 256 : next() & 0xFFFF);
        // Copied after the random choices, so both states agree in all but texture size. Whatever
        // changes later in one must be changed in the other too.
        RasterState big = s;
        big.texture.width = 16;
        // Both layouts use the full 2048 bytes: 16 x 128 one-byte indices or 16 x 64 two-byte
        // texels.
        big.texture.height = tl == PixelLayout::Pal8 ? 128 : 64;
        if (t.keyByColour) {
            // A colour key needs the texel's colour, not its stored value, so one sample is taken
            // through a view with the key switched off. Half of the time that colour becomes the
            // key, which then matches.
            sg::TextureView plain = big.texture;
            plain.keyed = false;
            uint32_t colour = 0;
            sg::SampleTexture(plain, sg::Filter::Point, sg::Address::Clamp, sg::Address::Clamp, 0.5f, 0.5f, &colour);
            big.texture.key = t.key = next() % 2 ? colour : next();
        }
        // At most 64 texels in all: with width 8 the height is 1 to 8, with width 3 it is 1 to 21.
        // The pitch stays that of the large texture, so the small one is its top left corner.
        t.width = 1 + int(next() % 8);
        t.height = 1 + int(next() % (64 / t.width));
        RasterVertex v[3];
        for (auto& p : v) {
            p.x = uniform(-10, 70), p.y = uniform(-10, 55), p.z = uniform(0, 1);
            // A quarter of the vertices get another 1/w, so the two also have to agree where
            // sampling would be perspective.
            p.rhw = next() % 4 == 0 ? uniform(0.2f, 2) : 1.0f;
            p.r = uint8_t(next()), p.g = uint8_t(next()), p.b = uint8_t(next()), p.a = uint8_t(next());
            p.sr = uint8_t(next()), p.sg = uint8_t(next()), p.sb = uint8_t(next());
            p.u = uniform(-2, 3), p.v = uniform(-2, 3);
        }
        RasterTarget ts = Target(small, &smallDepth), tb = Target(large, &largeDepth);
        // Triangles take half the rounds; the others draw a line and a point, which must treat a
        // one-value texture the same way.
        if (next() % 2) {
            sg::DrawTriangle(ts, s, v[0], v[1], v[2]);
            sg::DrawTriangle(tb, big, v[0], v[1], v[2]);
        } else {
            sg::DrawLine(ts, s, v[0], v[1]);
            sg::DrawLine(tb, big, v[0], v[1]);
            sg::DrawPoint(ts, s, v[2]);
            sg::DrawPoint(tb, big, v[2]);
        }
        for (int y = 0; y < 47; ++y) {
            ASSERT_EQ(std::memcmp(small.row(y), large.row(y), size_t(rowBytes)), 0) << "round " << round << " row " << y;
            // Depth is compared as well, because a pixel dropped by the key or the alpha test must
            // leave the same depth behind in both.
            ASSERT_EQ(std::memcmp(smallDepth.row(y), largeDepth.row(y), 61 * 2), 0) << "round " << round << " row " << y;
        }
    }
}
