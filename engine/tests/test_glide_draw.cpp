// The Glide device's drawing on the virtual board: the vertex array and queue, the farthest-first
// order, the colour of each shading mode, the specular pass, textures and chroma keying, the 2-D
// operations read back from the buffers, and the pipeline's frame against the OpenGL device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/pipeline/pipeline.h"
#include "engine/tests/support_glide.h"
#include "engine/tests/support_cross_device.h"
#include "engine/tests/support_models.h"
#include "engine/texture.h"

using namespace glidetest;

namespace {

class GlideDraw : public GlideFixture {
protected:
    // The index in the call log of the first call with the prefix, or -1.
    int FirstCall(const std::string& prefix) const {
        const auto& calls = sg::GlideSystem::shared().calls;
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0) return int(i);
        return -1;
    }
    // A square face pair over [x0, x1) x [y0, y1) at scaled depth z.
    void Square(float x0, float y0, float x1, float y1, float z, Lu_ModelFace f, uint32_t colour,
                uint32_t diffuse = 0xFFFFFF) {
        const uint32_t base = uint32_t(vertexCount_);
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
            ASSERT_EQ(Vertex(x, y, z, 1.0f, diffuse), 0);
            ++vertexCount_;
        }
        f.vertex[0] = base, f.vertex[1] = base + 1, f.vertex[2] = base + 2;
        f.uv[0] = 0, f.uv[1] = 0, f.uv[2] = 1, f.uv[3] = 0, f.uv[4] = 1, f.uv[5] = 1;
        dev_->drawModelFace(&f, colour);
        f.vertex[1] = base + 2, f.vertex[2] = base + 3;
        f.uv[2] = 1, f.uv[3] = 1, f.uv[4] = 0, f.uv[5] = 1;
        dev_->drawModelFace(&f, colour);
    }
    void Begin() {
        dev_->clearVertices();
        vertexCount_ = 0;
        ASSERT_EQ(dev_->beginFrame(1000, 1000), 0);
    }
    int vertexCount_ = 0;
};

TEST_F(GlideDraw, WithClippingOffFacesAreQueuedWithoutOutcodes) {
    ASSERT_EQ(Open(), LU_OK);
    Begin();
    dev_->disableClipping();
    Square(-50, 10, 100, 60, 10, Face(0, 0, 0), 0xFFFFFF);
    EXPECT_EQ(dev_->polygonCount(), 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dev_->vertex(i).outcode, 0);
    dev_->enableClipping();
    Begin();
    Square(-50, 10, 100, 60, 10, Face(0, 0, 0), 0xFFFFFF);
    EXPECT_EQ(dev_->vertex(0).outcode, kLuOutLeft);
    EXPECT_GE(dev_->polygonCount(), 2);
    for (int i = 0; i < dev_->polygonCount(); ++i)
        for (const sg::GrVertex& v : dev_->polygon(i).v) EXPECT_GE(v.x, -0.001f);
    EXPECT_EQ(dev_->beginFrame(4097, 10), LU_ERR_OVERFLOW);
    EXPECT_EQ(dev_->beginFrame(10, 2049), LU_ERR_OVERFLOW);
}

TEST_F(GlideDraw, ParticlesNeedPositiveZAndWAndSortBeforeTheFaceAtTheirPosition) {
    ASSERT_EQ(Open(), LU_OK);
    Lu_Particle particle{};
    particle.color = Lu_Color{255, 0, 0};
    for (auto [z, w] : {std::pair{0.0f, 1.0f}, {10.0f, 0.0f}, {-1.0f, 1.0f}}) {
        Begin();
        ASSERT_EQ(dev_->addVertex(Lu_Vector4{100 * w, 100 * w, z, w}, 0xFFFFFF, 0), 0);
        dev_->drawParticle(&particle, 0);
        EXPECT_EQ(dev_->polygonCount(), 0) << z << " " << w;
    }
    Begin();
    dev_->enableClipping();
    Square(90, 90, 120, 120, 10, Face(0, 0, 0), 0xFFFFFF);
    dev_->drawParticle(&particle, 0);  // at the square's first corner, key 3z against 3z/8
    ASSERT_EQ(dev_->polygonCount(), 3);
    EXPECT_FLOAT_EQ(dev_->polygon(2).key, 240.0f);
    EXPECT_FLOAT_EQ(dev_->polygon(2).v[0].oow, 1.0f / 8.0f);
    board().calls.clear();
    dev_->flushPolygons();
    EXPECT_GE(FirstCall("DrawPoint"), 0);
    EXPECT_LT(FirstCall("DrawPoint"), FirstCall("DrawTriangle"));
}

TEST_F(GlideDraw, TheQueueIsDrawnFarthestFirstAlsoWithDepthOn) {
    ASSERT_EQ(Open(1), LU_OK);
    dev_->setRenderSwitches(2 | 8);  // no depth test, no depth writes: the order decides
    dev_->clearScreen(0);
    Begin();
    Square(10, 10, 50, 50, 10, Face(0, 0, 0), 0xFFFFFF);  // near, queued first
    Lu_ModelFace far = Face(0, 0, 0);
    far.shading = 1;
    Square(10, 10, 50, 50, 500, far, Packed(0, 255, 0));
    dev_->flushPolygons();
    EXPECT_EQ(Px(30, 30), 0xF8FCF8u);  // the near white face was drawn last
    EXPECT_EQ(dev_->polygonCount(), 0);
}

TEST_F(GlideDraw, EachShadingGivesItsColourToUntexturedFaces) {
    struct Case {
        uint32_t shading;
        uint32_t diffuse;
        uint32_t expected;
    } cases[] = {
        {0, 0xFFFFFF, 0xF8FCF8},                   // white whatever the record says
        {1, 0xFFFFFF, 0x804020},                   // the record colour, not its square
        {2, 0xFFFFFF, 0x804020},                   // the record colour times white vertices
        {2, Packed(255, 0, 255), 0x800020},        // times the vertex colours
        {1, Packed(128, 128, 128), 0x402010},      // times the flat vertex's colour
    };
    ASSERT_EQ(Open(), LU_OK);
    for (const Case& c : cases) {
        dev_->clearScreen(0);
        Begin();
        Lu_ModelFace f = Face(0, 0, 0);
        f.shading = c.shading;
        f.color = Lu_Color{1, 2, 3};
        Square(10, 10, 50, 50, 10, f, Packed(128, 64, 32), c.diffuse);
        dev_->flushPolygons();
        EXPECT_EQ(Px(30, 30), c.expected) << c.shading << " " << std::hex << c.diffuse;
    }
}

TEST_F(GlideDraw, ASpecularPassNeedsIntensityAndAColour) {
    struct Case {
        float intensity;
        uint32_t specular;
        uint32_t shading;
        int triangles;
    } cases[] = {
        {0.0f, 0xFFFFFF, 2, 2}, {1.0f, 0, 2, 2}, {1.0f, 0, 1, 2}, {1.0f, Packed(0, 0, 200), 2, 4},
        {0.5f, Packed(0, 0, 200), 1, 4},
    };
    ASSERT_EQ(Open(), LU_OK);
    for (const Case& c : cases) {
        dev_->clearScreen(0);
        Begin();
        Lu_ModelFace f = Face(0, 0, 0);
        f.shading = c.shading;
        f.specular = c.intensity;
        const uint32_t base = uint32_t(vertexCount_);
        for (auto [x, y] : {std::pair{10.0f, 10.0f}, {50.0f, 10.0f}, {50.0f, 50.0f}, {10.0f, 50.0f}}) {
            ASSERT_EQ(Vertex(x, y, 10, 1, Packed(100, 0, 0), c.specular), 0);
            ++vertexCount_;
        }
        f.vertex[0] = base, f.vertex[1] = base + 1, f.vertex[2] = base + 2;
        dev_->drawModelFace(&f, 0xFFFFFF);
        f.vertex[1] = base + 2, f.vertex[2] = base + 3;
        dev_->drawModelFace(&f, 0xFFFFFF);
        board().calls.clear();
        dev_->flushPolygons();
        EXPECT_EQ(Calls("DrawTriangle"), c.triangles) << c.intensity << " " << c.specular << " " << c.shading;
        if (c.triangles == 4) {
            const uint32_t blue = c.shading == 2 ? 0xC8 : 0x64;
            EXPECT_EQ(Px(30, 30), 0x600000u | (blue & 0xF8)) << c.shading;  // red face, additive blue
        }
    }
}

TEST_F(GlideDraw, TexturedQuadsScaleSAndTByTheLongerSideAndKeyedTexelsLeaveTheBackground) {
    // 64 x 32: left half red, right half green; 32 x 64: top half red, bottom half green.
    std::vector<uint16_t> wide(64 * 32), tall(32 * 64);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) wide[size_t(y * 64 + x)] = x < 32 ? 0xF800 : 0x07E0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x) tall[size_t(y * 32 + x)] = y < 32 ? 0xF800 : 0x07E0;
    g_textures[40] = Map565(64, 32, wide);
    g_textures[41] = Map565(32, 64, tall);
    g_textures[42] = Map565(64, 32, wide, 0x07E0);  // green keyed
    ASSERT_EQ(Open(), LU_OK);
    dev_->clearScreen(Packed(0, 0, 255));
    const Lu_Point2 a{0, 0}, b{64, 32}, c{100, 0}, d{132, 64}, e{200, 0}, f{264, 32};
    dev_->drawTexturedQuad(&a, &b, 0, 0, 1, 1, 0, 0, 40, nullptr, nullptr, 0);
    dev_->drawTexturedQuad(&c, &d, 0, 0, 1, 1, 0, 0, 41, nullptr, nullptr, 0);
    dev_->drawTexturedQuad(&e, &f, 0, 0, 1, 1, 0, 0, 42, nullptr, nullptr, 0);
    EXPECT_EQ(Px(10, 16), 0xF80000u);
    EXPECT_EQ(Px(54, 16), 0x00FC00u);
    EXPECT_EQ(Px(116, 10), 0xF80000u);
    EXPECT_EQ(Px(116, 54), 0x00FC00u);
    EXPECT_EQ(Px(210, 16), 0xF80000u);
    EXPECT_EQ(Px(254, 16), 0x0000F8u);  // keyed: the background
    EXPECT_EQ(dev_->textureMemory().records().size(), 3u);

    // An in-memory image is drawn, then freed; shading 1 tints by the colour.
    const std::vector<uint8_t> image = Solid565(16, 16, 0xFFFF);
    const Lu_Color tint{0, 255, 0};
    const Lu_Point2 g{300, 0}, h{316, 16};
    dev_->drawTexturedQuad(&g, &h, 0, 0, 1, 1, 0, 1, 0, &tint, reinterpret_cast<const Lu_TextureMap*>(image.data()), 0);
    EXPECT_EQ(Px(308, 8), 0x00FC00u);
    EXPECT_EQ(dev_->textureMemory().records().size(), 3u);
    EXPECT_EQ(dev_->textureMemory().records().count(kLuGlidePictureId), 0u);
}

TEST_F(GlideDraw, ClearDepthRectKeepsTheColoursAndRectanglesStartOneLeft) {
    ASSERT_EQ(Open(1), LU_OK);
    dev_->clearScreen(Packed(0, 0, 255));
    board().aux.fill(sg::PixelRect{0, 0, 640, 480}, 0x1234);
    dev_->clearDepthRect(10, 10, 20, 20);
    EXPECT_EQ(Px(15, 15), 0x0000F8u);
    EXPECT_EQ(W(15, 15), 0xFFFFu);
    EXPECT_EQ(W(25, 15), 0x1234u);
    dev_->clearRect(30, 10, 40, 20, Packed(255, 0, 0));
    EXPECT_EQ(Px(35, 15), 0xF80000u);
    EXPECT_EQ(Px(40, 15), 0x0000F8u);

    dev_->clearScreen(0);
    dev_->drawRect2D(100, 100, 110, 110, Packed(255, 255, 255), 0);
    EXPECT_EQ(Px(99, 100), 0xF8FCF8u);
    EXPECT_EQ(Px(98, 100), 0u);
    EXPECT_EQ(Px(105, 105), 0u);
    dev_->drawPoint2D(200.5f, 200.5f, Packed(255, 0, 0), 0);
    EXPECT_EQ(Px(200, 200), 0xF80000u);
    dev_->fillRect2D(300, 300, 310, 310, Packed(0, 255, 0), 0);
    EXPECT_EQ(Px(300, 300), 0x00FC00u);
    EXPECT_EQ(Px(309, 309), 0x00FC00u);
    EXPECT_EQ(Px(310, 309), 0u);
}

// ---- against the OpenGL device ----

// The values agree within the rounding of the two pipelines once both are taken at 5-6-5.
TEST_F(GlideDraw, ThePipelinesFrameMatchesTheOpenglDevice) {
    g_textures[900] = Solid565(4, 4, 0x07E0);
    const std::vector<std::pair<int, int>> samples = {{382, 271}, {258, 240}, {290, 240}, {100, 100},
                                                      {550, 40},  {320, 240}, {310, 250}, {340, 225}};
    std::vector<uint32_t> gl;
    ASSERT_NO_FATAL_FAILURE(DrawOpenglCrossDeviceFrame(samples, gl));

    ASSERT_EQ(Open(1), LU_OK);
    const std::vector<uint32_t> glide = DrawCrossDeviceFrame(dev_, samples);
    // The OpenGL frame is read at 8 bits a channel: cut to the board's 5-6-5 as readPixel reads it.
    for (uint32_t& c : gl) c &= 0xF8FCF8;
    auto channel = [](uint32_t c, int n) { return int((c >> (8 * n)) & 0xFF); };
    for (size_t i = 0; i < samples.size(); ++i)
        for (int n = 0; n < 3; ++n)
            EXPECT_NEAR(channel(glide[i], n), channel(gl[i], n), 2)
                << samples[i].first << "," << samples[i].second << " " << std::hex << glide[i] << " " << gl[i];
}

}  // namespace
