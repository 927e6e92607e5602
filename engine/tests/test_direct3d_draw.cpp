// The Direct3D device's drawing on the software GPU: the polygon queues, clipping, batches and
// line lists, the render-state cache (call log), the 2-D operations read back from the frame
// buffers, and the pipeline's end-to-end frame against the OpenGL device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/direct3d/direct3d_device.h"
#include "engine/model.h"
#include "engine/pipeline/pipeline.h"
#include "engine/tests/support_cross_device.h"
#include "engine/tests/support_models.h"
#include "engine/tests/support_textures.h"
#include "engine/texture.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "platform/msgbox.h"

namespace {

// With the same word in each texel, a sample gives one colour wherever its coordinates fall, so
// the pixel checks do not depend on texture coordinates or filtering.
std::vector<uint8_t> Solid565(int side, uint16_t word) { return Map565(side, side, std::vector<uint16_t>(size_t(side * side), word)); }

// Installed by SetUp as the fatal exit hook. The exception leaves the fatal path, and gtest
// reports it as a failure of the running test instead of losing the whole run.
[[noreturn]] void ThrowOnFatal(int) { throw std::runtime_error("fatal"); }

// Red goes in the lowest byte, the reverse of what Px returns: Packed(200, 100, 0) is 0x0064C8,
// while the same colour reads back as 0xC86400.
uint32_t Packed(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

// Gives each test its own software GPU system and a device that is created but not yet open.
// Opening is left to the test, so that it can first change the adapter's caps, antialias_, the
// texture table or the call log, which take effect during Open.
class Direct3DDraw : public testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        ASSERT_EQ(DREXL_Init(1024, 32 * 1024, 512, nullptr), 0);
        SetFatalExitHook(ThrowOnFatal);
        g_textures.clear();
        g_fetches = 0;
        // White texture that the 2-D fills and lines are drawn with; white leaves their own colour
        // unchanged. Without it they draw nothing, as the fill test further down checks.
        g_textures[13] = Solid565(4, 0xFFFF);
        system_.presenter = &presenter_;
        system_.adapters.push_back(sg::DefaultAdapter(0, 0, "the test display"));
        dev_ = new Lu_Direct3D();
        dev_->useSystem(&system_);
        dev_->setTextureSizeQuery(TextureBytes);
    }
    void TearDown() override {
        // The device goes first, while DREXL and the fatal hook are still in place; the set-up is
        // then undone around it.
        delete dev_;
        DREXL_Shutdown();
        SetFatalExitHook(nullptr);
        // These are globals that outlive the fixture, so they are put back to 640 x 480 for
        // whichever test runs next.
        ScreenWidth = 640;
        ScreenHeight = 480;
    }
    // Opens at 640 x 480 with the antialias_ value of that moment; a test that wants antialiasing
    // must set the field before calling. The default has no depth buffer, which changes the queue
    // a face lands in: queue 0 without depth, queue 2 for a near opaque face with it.
    void Open(uint32_t bits = 32, uint8_t depth = 0, uint8_t secondPass = 1) {
        screen_ = Lu_ScreenDesc{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchTexture, ReleaseTexture};
        setup_ = Lu_DeviceSetup{};
        setup_.textureSlots = 1280;
        setup_.depthBuffer = depth;
        setup_.secondPassSpecular = secondPass;
        setup_.antialias = antialias_;
        setup_.depthBits = 16;
        setup_.colourBits = bits;
        ASSERT_EQ(dev_->open(&screen_, &setup_), 0);
        if (bits == 32) {
            ASSERT_EQ(dev_->currentBits(), 32);
        }
        // Starts from black, so a pixel that reads 0 later means that nothing was drawn there.
        dev_->clearScreen(0);
    }
    // The back buffer's pixel as 0x00RRGGBB (32-bit modes) or the 565 word.
    sg::AdapterConfig& adapter() { return system_.adapters[0]; }
    // Reads the back buffer and not the presented picture, so a test can check pixels right after
    // flushPolygons without a flip. The mask drops the top byte.
    uint32_t Px(int x, int y) { return dev_->backBuffer()->buffer()->pixel(x, y) & 0xFFFFFF; }
    // A vertex at screen (sx, sy) with scaled clip z and w (the device scales by 0.125).
    int Vertex(float sx, float sy, float z = 10.0f, float w = 1.0f, uint32_t diffuse = 0xFFFFFF, uint32_t specular = 0) {
        // The factor 8 cancels the device's 0.125, and x and y are also multiplied by w because
        // the device divides by it. For sx = 10 and w = 2 the clip x is 160, scaled to 20, then
        // divided by 2 to give 10. Tests name vertices by the order of these calls, counting from
        // 0 since the last clearVertices.
        return dev_->addVertex(Lu_Vector4{8 * sx * w, 8 * sy * w, 8 * z, 8 * w}, diffuse, specular);
    }
    // The struct starts zeroed, so blend, texturing, shading and specular are 0 until a test sets
    // them. The white colour lets the vertex colours through.
    static Lu_ModelFace Face(uint32_t a, uint32_t b, uint32_t c) {
        Lu_ModelFace f{};
        f.vertex[0] = a;
        f.vertex[1] = b;
        f.vertex[2] = c;
        f.texture = f.texture2 = 0xFFFF;
        f.partGroup = 0xFFFF;
        f.color = Lu_Color{255, 255, 255};
        f.material = 255;
        f.flags = 2;  // two-sided unless a test says otherwise
        return f;
    }
    int CallsExactly(const std::string& call) const {
        int n = 0;
        // Compares the whole entry, so counting "triangles 3" does not also pick up "triangles
        // 300".
        for (const std::string& c : system_.calls) n += c == call;
        return n;
    }
    int CallsNamed(const std::string& prefix) const {
        int n = 0;
        // rfind with position 0 can match only at the start, which makes this a starts-with test.
        // A prefix that ends in a number also counts longer numbers beginning with the same
        // digits.
        for (const std::string& c : system_.calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    // A member, so it is destroyed after TearDown has deleted the device that uses it.
    sg::GpuSystem system_;
    sg::MemoryPresenter presenter_;
    uint8_t antialias_ = 0;
    Lu_Direct3D* dev_ = nullptr;
    Lu_ScreenDesc screen_{};
    Lu_DeviceSetup setup_{};
};

// ---- queues ----

TEST_F(Direct3DDraw, TheAreaRuleDropsHalfPixelTrianglesEvenTwoSided) {
    Open();
    EXPECT_EQ(dev_->beginFrame(5000, 3000), 0) << "capacities are fixed";
    // a = (x2 − x0)(y1 − y0) − (y2 − y0)(x1 − x0) with (0, 0), (1, 0.5 or 1), (0, 1)... (x1, y1) = (0, a).
    Vertex(0, 0);
    Vertex(0, 0.5f);
    Vertex(1, 0);
    Vertex(0, 1);
    // For half, (1 − 0)(0.5 − 0) − (0 − 0)(0 − 0) = 0.5; for one, vertex 3 at y = 1 gives 1. Only
    // half is two-sided, so its loss can come from its size alone and not from its facing.
    Lu_ModelFace half = Face(0, 1, 2), one = Face(0, 3, 2);
    one.flags = 0;
    dev_->drawModelFace(&half, 0xFFFFFF);
    EXPECT_EQ(dev_->polygonCount(0), 0) << "a = 0.5";
    dev_->drawModelFace(&one, 0xFFFFFF);
    EXPECT_EQ(dev_->polygonCount(0), 1) << "a = 1.0";
    // Reversed: a = −1, kept only two-sided; a face naming a vertex beyond the array is dropped.
    Lu_ModelFace back = Face(0, 2, 3);
    back.flags = 0;
    dev_->drawModelFace(&back, 0xFFFFFF);
    EXPECT_EQ(dev_->polygonCount(0), 1);
    back.flags = 2;
    dev_->drawModelFace(&back, 0xFFFFFF);
    EXPECT_EQ(dev_->polygonCount(0), 2);
    // Only vertices 0 to 3 have been added, so index 9 must be caught before the vertex array is
    // read.
    Lu_ModelFace wild = Face(0, 3, 9);
    dev_->drawModelFace(&wild, 0xFFFFFF);
    EXPECT_EQ(dev_->polygonCount(0), 2);
}

TEST_F(Direct3DDraw, FarVerticesAndFarTrianglesGoBehindEverything) {
    Open(32, 1);
    ASSERT_TRUE(dev_->depthAttached());
    dev_->beginFrame(0, 0);
    // A vertex whose scaled z is just above 100000.
    Vertex(10, 10, 100000.1f, 2.0f);
    EXPECT_FLOAT_EQ(dev_->vertex(0).z, 0.99999f);
    uint32_t bits;
    // EXPECT_FLOAT_EQ accepts a few units in the last place, so the bits are compared as well: 1 −
    // 0.99999 is about 168 steps of 2^-24, and 0x3F800000 − 0xA8 = 0x3F7FFF58.
    std::memcpy(&bits, &dev_->vertex(0).z, 4);
    EXPECT_EQ(bits, 0x3F7FFF58u);
    EXPECT_FLOAT_EQ(dev_->vertex(0).rhw, 0.00001f);
    EXPECT_FLOAT_EQ(dev_->vertex(0).clip[3], 100000.0f);
    // The position still comes from the vertex's own w: 20 / 2 = 10. Dividing by the substituted
    // 100000 would have moved the vertex almost to the corner of the screen.
    EXPECT_FLOAT_EQ(dev_->vertex(0).x, 10.0f);
    // Restarts the vertex indices at 0, so the far square below is 0 to 3 and the near one 4 to 7.
    dev_->clearVertices();
    // A far red square (key just above 300000) and a near green one over its left half, queued
    // far last: the far list is drawn first, without depth, and overdrawn.
    for (auto [x, y] : {std::pair{100.f, 100.f}, {200.f, 100.f}, {200.f, 200.f}, {100.f, 200.f}}) Vertex(x, y, 100000.01f);
    for (auto [x, y] : {std::pair{100.f, 100.f}, {150.f, 100.f}, {150.f, 200.f}, {100.f, 200.f}}) Vertex(x, y, 10.0f);
    Lu_ModelFace near1 = Face(4, 5, 6), near2 = Face(4, 6, 7), far1 = Face(0, 1, 2), far2 = Face(0, 2, 3);
    for (Lu_ModelFace* f : {&near1, &near2}) {
        f->color = Lu_Color{0, 255, 0};
        dev_->drawModelFace(f, 0xFFFFFF);
    }
    for (Lu_ModelFace* f : {&far1, &far2}) {
        f->color = Lu_Color{255, 0, 0};
        dev_->drawModelFace(f, 0xFFFFFF);
    }
    // With a depth buffer the far faces are kept apart in queue 0, while the near opaque ones wait
    // in queue 2.
    EXPECT_EQ(dev_->polygonCount(0), 2);
    EXPECT_FLOAT_EQ(dev_->polygon(0, 0).v[1].z, 0.99999f);
    EXPECT_EQ(dev_->polygonCount(2), 2);
    dev_->flushPolygons();
    // Column 120 lies under both squares and must be green; column 180 lies right of the near
    // square's edge at 150, so the far red one shows there.
    EXPECT_EQ(Px(120, 150), 0x00FF00u);
    EXPECT_EQ(Px(180, 150), 0xFF0000u);
}

TEST_F(Direct3DDraw, BatchesTakeOneTextureUpTo300VerticesAnd35Textures) {
    Open(32, 1);
    // Makes 40 textures, ids 100 to 139, more than the 35 batches can hold, so that running out of
    // batches is what decides.
    for (uint32_t id = 100; id < 140; ++id) g_textures[id] = Solid565(2, 0x07E0);
    dev_->beginFrame(0, 0);
    Vertex(0, 0);
    Vertex(10, 0);
    Vertex(0, 10);
    Lu_ModelFace f = Face(0, 1, 2);
    f.texturing = 1;
    f.shading = 2;
    f.texture = 100;
    // The first 100 triangles fill the batch with 100 · 3 = 300 vertices; the last one finds it
    // full and goes to queue 2.
    for (int i = 0; i < 101; ++i) dev_->drawModelFace(&f, 0xFFFFFF);
    EXPECT_EQ(dev_->batchVertexCount(0), 300);
    EXPECT_EQ(dev_->polygonCount(2), 1) << "the 101st triangle";
    // Texture 100 already has batch 0, so ids 101 to 134 take batches 1 to 34 and id 135 finds
    // none left.
    for (uint32_t id = 101; id < 136; ++id) {
        f.texture = id;
        dev_->drawModelFace(&f, 0xFFFFFF);
    }
    EXPECT_EQ(dev_->batchTexture(34), 134);
    EXPECT_EQ(dev_->polygonCount(2), 2) << "a 36th batched texture";
    EXPECT_EQ(dev_->polygon(2, 1).texture, 135);
    // Logging starts only here, so the counts below cover the flush and nothing from Open.
    system_.logCalls = true;
    dev_->flushPolygons();
    EXPECT_EQ(CallsExactly("Device3D::drawPrimitive triangles 300"), 1);
    EXPECT_EQ(CallsExactly("Device3D::drawPrimitive triangles 3"), 34 + 2) << "34 one-triangle batches, 2 queued";
    EXPECT_EQ(Px(2, 2), 0x00FF00u);
}

TEST_F(Direct3DDraw, LinesAreClippedAtTheirEdgesAndListedWithADepthBuffer) {
    Open(32);
    // The arguments are left, right, top, bottom: columns below 100 are clipped away while the
    // full height stays visible.
    dev_->setClipWindow(100, 600, 0, 480);
    dev_->beginFrame(0, 0);
    Vertex(10, 50);
    Vertex(50, 60);
    Vertex(200, 50);
    Lu_ModelLine line{};
    line.vertex[0] = 0;
    line.vertex[1] = 1;
    line.carried3[0] = Packed(255, 255, 255);
    // Vertices 0 and 1 are at x = 10 and x = 50, both left of 100, so no part of the line remains
    // to be queued.
    dev_->drawModelLine(&line);
    EXPECT_EQ(dev_->polygonCount(0), 0) << "both ends left of the clip rectangle";
    line.vertex[1] = 2;
    // Now the line runs from x = 10 to x = 200 and crosses the clip edge, so its left end moves
    // and its right end stays.
    dev_->drawModelLine(&line);
    ASSERT_EQ(dev_->polygonCount(0), 1);
    EXPECT_NEAR(dev_->polygon(0, 0).v[0].x, 100 - 0.49f, 1e-3);
    EXPECT_NEAR(dev_->polygon(0, 0).v[1].x, 200.0f, 1e-4);
    // A line has two depths to add where a triangle has three, so the sum is scaled by 1.5: 1.5 ·
    // (10 + 10) = 30, the key of a triangle at z = 10. Lines and faces can then be sorted in one
    // list.
    EXPECT_NEAR(dev_->polygon(0, 0).key, 1.5f * 20.0f, 1e-4);
    line.vertex[1] = 9;
    dev_->drawModelLine(&line);
    EXPECT_EQ(dev_->polygonCount(0), 1) << "an index beyond the array";
    dev_->flushPolygons();
    // The queued line is a quad of texture 13 one pixel below it.
    EXPECT_EQ(Px(150, 50), 0xFFFFFFu);
    EXPECT_EQ(Px(150, 49), 0u);
    // The clipped end is at 99.51, to the right of column 99, so that column stays black.
    EXPECT_EQ(Px(99, 50), 0u);
}

TEST_F(Direct3DDraw, WithoutDepthEverythingIsDrawnFarthestFirst) {
    Open(32);
    dev_->beginFrame(0, 0);
    // Adds the same triangle twice, vertices 0 to 2 at z = 10 and 3 to 5 at z = 20. The two cover
    // the same pixels, so the result depends on drawing order alone.
    for (float z : {10.0f, 20.0f}) {
        Vertex(0, 0, z);
        Vertex(40, 0, z);
        Vertex(0, 40, z);
    }
    Lu_ModelFace nearOpaque = Face(0, 1, 2), farAdditive = Face(3, 4, 5);
    nearOpaque.color = Lu_Color{0, 0, 200};
    farAdditive.color = Lu_Color{100, 0, 0};
    farAdditive.blend = 1;
    dev_->drawModelFace(&nearOpaque, 0xFFFFFF);
    dev_->drawModelFace(&farAdditive, 0xFFFFFF);
    ASSERT_EQ(dev_->polygonCount(0), 2);
    dev_->flushPolygons();
    // The near face was queued first with key 3 · 10 = 30 and the far one second with 60. The
    // flush sorts the queue in place, so the far one is now at index 0.
    EXPECT_GT(dev_->polygon(0, 0).key, dev_->polygon(0, 1).key);
    // In queue order the additive red would land on top of the blue and the pixel would read
    // 0x6400C8.
    EXPECT_EQ(Px(5, 5), 0x0000C8u) << "the nearer opaque face drawn last covers the additive one";
}

TEST_F(Direct3DDraw, AParticleTakesItsPointUnscaled) {
    Open(32);
    dev_->beginFrame(0, 0);
    Vertex(105, 100, 40.0f, 2.0f);
    Vertex(115, 100, 40.0f, 2.0f);
    Vertex(105, 110, 40.0f, 2.0f);
    // The particle's point, vertex 3, is five pixels left of the triangle, so each can be read
    // back from its own pixel.
    Vertex(100, 100, 40.0f, 2.0f);
    Lu_Particle particle{};
    particle.color = Lu_Color{1, 2, 3};
    dev_->drawParticle(&particle, 3);
    Lu_ModelFace f = Face(0, 1, 2);
    dev_->drawModelFace(&f, 0xFFFFFF);
    ASSERT_EQ(dev_->polygonCount(0), 2);
    const Lu_D3DPolygon& p = dev_->polygon(0, 0);
    // The particle skips the 0.125 scaling of depth, so its z is 8 times the vertex's and its key
    // is 3 · 8 · 40 = 960, against 120 for a face at the same depth. It therefore sorts as much
    // farther away.
    EXPECT_FLOAT_EQ(p.v[0].z, 8 * dev_->vertex(3).z);
    EXPECT_FLOAT_EQ(p.key, 3 * 8 * 40.0f);
    EXPECT_FLOAT_EQ(dev_->polygon(0, 1).key, 3 * 40.0f);
    dev_->flushPolygons();
    EXPECT_EQ(Px(100, 100), 0x010203u);
    EXPECT_EQ(Px(106, 101), 0xFFFFFFu);
    // z 0, or outside the clip rectangle: no particle.
    Vertex(100, 100, 0.0f, 2.0f);
    Vertex(900, 100, 1.0f, 2.0f);
    // The flush emptied neither the vertex array nor queue 0: the two new vertices are numbers 4
    // and 5, and the expected count is still the 2 from before.
    dev_->drawParticle(&particle, 4);
    dev_->drawParticle(&particle, 5);
    EXPECT_EQ(dev_->polygonCount(0), 2);
}

TEST_F(Direct3DDraw, InitStatesOnceAndRepeatedModesIssueNothing) {
    // Must come before Open, since the states under test are the ones issued while the device
    // opens.
    system_.logCalls = true;
    Open(32);
    EXPECT_EQ(CallsNamed("Device3D::setRenderState " + std::to_string(sg::kRsAlphaRef) + " 127"), 1);
    EXPECT_EQ(CallsNamed("Device3D::setRenderState " + std::to_string(sg::kRsZFunc) + " " + std::to_string(sg::kCmpLessEqual)), 1);
    EXPECT_EQ(CallsNamed("Device3D::setRenderState " + std::to_string(sg::kRsSrcBlend) + " " + std::to_string(sg::kBlendOne)), 1);
    EXPECT_EQ(CallsNamed("Device3D::setTextureStageState " + std::to_string(sg::kStageAddress) + " " +
                         std::to_string(sg::kAddressClamp)), 1);
    EXPECT_EQ(dev_->appliedBlend(), 0);
    EXPECT_EQ(dev_->appliedShading(), 2);
    EXPECT_EQ(dev_->appliedTexturing(), 1);
    system_.calls.clear();
    // These are the modes that opening left applied, so the cache has nothing to send and the log
    // stays empty.
    dev_->setModes(0, 2, 1);
    EXPECT_TRUE(system_.calls.empty());
    dev_->setModes(1, 2, 1);
    dev_->setModes(1, 2, 1);
    // Going from blend 0 to blend 1 changes a single render state, and the repeated call adds
    // none, so the two calls together log one entry.
    EXPECT_EQ(CallsNamed("Device3D::setRenderState"), 1);
    // The limits lower a request; the force bit lifts them.
    const int blend = 0;
    dev_->setQuality(&blend, nullptr, nullptr, nullptr);
    // The blend limit is now 0, so the requested 1 is lowered to it.
    dev_->setModes(1, 2, 1);
    EXPECT_EQ(dev_->appliedBlend(), 0);
    // 0x41 is the force bit 0x40 together with blend 1, which gets past the limit of 0.
    dev_->setModes(0x41, 2, 1);
    EXPECT_EQ(dev_->appliedBlend(), 1);
}

TEST_F(Direct3DDraw, SpecularCopiesOnlyWithSecondPassAndClampedProducts) {
    for (uint8_t secondPass : {uint8_t(1), uint8_t(0)}) {
        // The fixture has already run SetUp once, so each round takes that down and builds a new
        // device. secondPassSpecular is read when the device opens and cannot be varied on an open
        // one.
        TearDown();
        SetUp();
        Open(32, 1, secondPass);
        dev_->beginFrame(0, 0);
        Vertex(0, 0, 10, 1, Packed(50, 50, 50), Packed(200, 100, 0));
        Vertex(20, 0, 10, 1, Packed(50, 50, 50), Packed(200, 100, 0));
        Vertex(0, 20, 10, 1, Packed(50, 50, 50), Packed(200, 100, 0));
        Lu_ModelFace f = Face(0, 1, 2);
        f.shading = 2;
        // Multiplies the vertices' specular colour (200, 100, 0) before it is queued: red gives
        // 400 and is held at 255, green gives 200, blue stays 0.
        f.specular = 2.0f;
        dev_->drawModelFace(&f, 0xFFFFFF);
        ASSERT_EQ(dev_->polygonCount(2), 1);
        EXPECT_EQ(dev_->polygon(2, 0).specularPass, secondPass);
        if (secondPass) {
            // The queued value has alpha on top and then red, green and blue, unlike Packed: FF,
            // FF, C8 (200), 00.
            EXPECT_EQ(dev_->polygon(2, 0).v[1].specular, 0xFFFFC800u) << "200·2 held at 255";
        }
        dev_->flushPolygons();
        // The copy goes to queue 1 during the flush. Without the second pass none is made, and the
        // face keeps its plain 50, 50, 50, or 0x323232.
        EXPECT_EQ(dev_->polygonCount(1), secondPass ? 1 : 0);
        // The copy adds the specular colour over the face: (50 + 255, 50 + 200, 50).
        EXPECT_EQ(Px(3, 3), secondPass ? 0xFFFA32u : 0x323232u);
    }
}

TEST_F(Direct3DDraw, AntialiasingOnATestAdapterIsSetForTheOpaquePassAndDrawnWithout) {
    // The cap has to be on the adapter before Open, because the device decides there whether
    // antialiasing is on.
    adapter().caps.raster |= sg::kRasterAntialiasSortIndependent;
    antialias_ = 1;
    Open(32, 1);
    ASSERT_TRUE(dev_->antialiasOn());
    dev_->beginFrame(0, 0);
    Vertex(0, 0);
    Vertex(20, 0);
    Vertex(0, 20);
    Lu_ModelFace f = Face(0, 1, 2);
    dev_->drawModelFace(&f, 0xFFFFFF);
    system_.logCalls = true;
    dev_->flushPolygons();
    const std::string aa = "Device3D::setRenderState " + std::to_string(sg::kRsAntialias) + " ";
    ASSERT_GE(system_.calls.size(), 2u);
    EXPECT_EQ(CallsExactly(aa + "2"), 1) << "sort-independent antialiasing for the opaque pass";
    EXPECT_EQ(CallsExactly(aa + "0"), 1) << "and off at the end";
    EXPECT_EQ(Px(3, 3), 0xFFFFFFu);
    // The long edge runs from (20, 0) to (0, 20), where x + y = 20; this pixel has 21 and lies
    // just outside.
    EXPECT_EQ(Px(11, 10), 0u) << "edges are not blended: the pixel past the long edge stays black";
}

// ---- 2-D ----

TEST_F(Direct3DDraw, ALine2DFillsTheRowBelowItFromColour0ToColour1) {
    Open(32);
    // Ten pixels from (0, 0, 0) towards (250, 0, 100) make steps of 25 in red and 10 in blue: x =
    // 3 reads 75 and 30, or 0x4B001E. Column 10 is not drawn, so colour 1 itself is never reached.
    dev_->drawLine2D(0, 0, 10, 0, Packed(0, 0, 0), Packed(250, 0, 100), 0);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(Px(x, 0), uint32_t(25 * x) << 16 | uint32_t(10 * x)) << x;
    EXPECT_EQ(Px(10, 0), 0u);
    EXPECT_EQ(Px(5, 1), 0u);
    // An outline of four lines.
    dev_->drawRect2D(20, 20, 30, 25, Packed(0, 255, 0), 0);
    EXPECT_EQ(Px(25, 20), 0x00FF00u);
    // Inside the rectangle nothing is drawn; only its border lines are.
    EXPECT_EQ(Px(25, 22), 0u);
    EXPECT_EQ(Px(20, 22), 0x00FF00u);
}

TEST_F(Direct3DDraw, FillsStartAtTheClipEdgeAndNeedTexture13) {
    Open(32);
    dev_->setClipWindow(10, 100, 0, 100);
    dev_->fillRect2D(0, 0, 20, 5, Packed(255, 0, 0), 0);
    EXPECT_EQ(Px(9, 2), 0u);
    EXPECT_EQ(Px(10, 2), 0xFF0000u);
    EXPECT_EQ(Px(19, 4), 0xFF0000u);
    // The right and bottom edges are exclusive: a fill from 0 to 20 and 0 to 5 ends at column 19
    // and row 4, and the clip window makes it start at column 10.
    EXPECT_EQ(Px(20, 4), 0u);
    EXPECT_EQ(Px(15, 5), 0u);
    // Additive fill over it.
    dev_->fillRect2D(10, 0, 20, 5, Packed(0, 0, 255), 1);
    EXPECT_EQ(Px(12, 2), 0xFF00FFu);

    // Texture 13 is removed and a new device made, because the old one has already fetched it and
    // would go on drawing. Open clears the screen, so the zeros below belong to the new device.
    delete dev_;
    g_textures.erase(13);
    dev_ = new Lu_Direct3D();
    dev_->useSystem(&system_);
    Open(32);
    dev_->fillRect2D(0, 0, 20, 5, Packed(255, 0, 0), 0);
    dev_->drawLine2D(0, 10, 50, 10, Packed(255, 0, 0), Packed(255, 0, 0), 0);
    EXPECT_EQ(Px(5, 2), 0u);
    EXPECT_EQ(Px(5, 10), 0u);
}

TEST_F(Direct3DDraw, ATexturedQuadKeepsItsVisiblePartAndShading0IsUnmodulated) {
    Open(32);
    g_textures[40] = Map565(2, 1, {0xF800, 0x001F});  // red, blue
    const Lu_Color grey{128, 128, 128};
    // The quad is 8 pixels wide and half of it is left of the screen. Its visible columns 0 to 3
    // cover the texture from 0.5 to 1, the blue texel. If the whole texture were squeezed into the
    // visible part, columns 0 and 1 would be red.
    Lu_Point2 c0{-4, 0}, c1{4, 4};
    dev_->drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, 0, 0, 40, &grey, nullptr, 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Px(x, 2), 0x0000FFu) << x << ": the right texel, unsqueezed";
    EXPECT_EQ(Px(4, 2), 0u);
    // Shading 1 tints; a shading value of 2 is drawn as 1.
    Lu_Point2 d0{10, 0}, d1{14, 4};
    dev_->drawTexturedQuad(&d0, &d1, 0, 0, 1, 1, 0, 1, 40, &grey, nullptr, 0);
    // Full red times 128/255 gives 0x80. The quad above was given the same grey with shading 0 and
    // kept its full 0xFF.
    EXPECT_EQ(Px(10, 1), 0x800000u);
    Lu_Point2 e0{20, 0}, e1{24, 4};
    dev_->drawTexturedQuad(&e0, &e1, 0, 0, 1, 1, 0, 2, 40, &grey, nullptr, 0);
    EXPECT_EQ(Px(23, 1), 0x000080u);
    // The size came through the cache: fetched once to make, once to measure.
    const int fetches = g_fetches;
    float size[2];
    EXPECT_EQ(dev_->getTextureSize(40, size), 0);
    EXPECT_EQ(g_fetches, fetches);
    EXPECT_EQ(size[0], 2.0f);
}

TEST_F(Direct3DDraw, TextureSizeTwiceFetchesOnce) {
    Open(32);
    g_textures[77] = Solid565(8, 0);
    float size[2];
    dev_->getTextureSize(77, size);
    dev_->getTextureSize(77, size);
    // The counter starts at 0 in SetUp, so this also shows that opening the device fetches no
    // texture.
    EXPECT_EQ(g_fetches, 1);
    EXPECT_EQ(size[0], 8.0f);
    EXPECT_EQ(size[1], 8.0f);
}

TEST_F(Direct3DDraw, ClearRectResetsTheDepthAndPointsLandOnTheirPixel) {
    Open(32, 1);
    sg::FrameBuffer* z = dev_->backBuffer()->attachedDepth()->buffer();
    // Fills the depth buffer with 0, the nearest value, so that pixels reset to the farthest
    // 16-bit value, 0xFFFF, stand out from untouched ones.
    z->fill(sg::PixelRect{0, 0, 640, 480}, 0);
    dev_->clearRect(10, 10, 20, 20, Packed(0, 0, 255));
    EXPECT_EQ(z->pixel(15, 15), 0xFFFFu);
    // Column 25 is outside the cleared rectangle, so its depth must keep the 0.
    EXPECT_EQ(z->pixel(25, 15), 0u);
    EXPECT_EQ(Px(15, 15), 0x0000FFu);
    dev_->drawPoint2D(30.2f, 40.4f, Packed(9, 8, 7), 0);
    EXPECT_EQ(Px(30, 40), 0x090807u);
    // A point left of the screen; the call only has to return without harm, so no pixel is read
    // for it.
    dev_->drawPoint2D(-5, 40, Packed(9, 8, 7), 0);
    dev_->clearDepth();
    EXPECT_EQ(z->pixel(300, 300), 0xFFFFu);
}

// ---- the pipeline's frame on both devices ----

TEST_F(Direct3DDraw, ThePipelinesFrameMatchesTheOpenglDevice) {
    g_textures[900] = Solid565(4, 0x07E0);
    const std::vector<std::pair<int, int>> flat = {{382, 271}, {258, 240}, {290, 240}, {100, 100}, {550, 40}};
    const std::vector<std::pair<int, int>> shaded = {{320, 240}, {310, 250}, {340, 225}};
    // The flat samples come first, so the loop below can tell the two kinds apart by index alone.
    std::vector<std::pair<int, int>> samples = flat;
    samples.insert(samples.end(), shaded.begin(), shaded.end());

    std::vector<uint32_t> gl;
    // An ASSERT inside the helper ends only the helper. This wrapper ends the test as well, so the
    // loop below does not index a gl vector that was never filled.
    ASSERT_NO_FATAL_FAILURE(DrawOpenglCrossDeviceFrame(samples, gl));

    Open(32, 1);
    const std::vector<uint32_t> d3d = DrawCrossDeviceFrame(dev_, samples);
    // Compares byte by byte, since a difference of 1 in red would be 65536 in the whole word and a
    // tolerance would mean nothing.
    auto channel = [](uint32_t c, int n) { return int((c >> (8 * n)) & 0xFF); };
    for (size_t i = 0; i < samples.size(); ++i) {
        const bool isFlat = i < flat.size();
        for (int n = 0; n < 3; ++n) {
            if (isFlat) {
                EXPECT_EQ(channel(d3d[i], n), channel(gl[i], n)) << samples[i].first << "," << samples[i].second;
            } else {
                // Interpolated colours may round differently on the two devices, so each channel
                // may be off by 2; samples of a flat colour must agree exactly.
                EXPECT_NEAR(channel(d3d[i], n), channel(gl[i], n), 2) << samples[i].first << "," << samples[i].second;
            }
        }
    }
}

}  // namespace
