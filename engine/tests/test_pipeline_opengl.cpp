// The whole road into a real device: a small model of two nodes (the second posed), a sprite
// and two lights drawn through the pipeline into the OpenGL device on Mesa's llvmpipe, and the
// picture's pixels checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <vector>

#include "engine/opengl/opengl_device.h"
#include "engine/pipeline/pipeline.h"
#include "engine/tests/support_cross_device.h"
#include "engine/tests/support_models.h"
#include "engine/tests/support_textures.h"
#include "engine/texture.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace {

constexpr float kQuarterTurn = float(std::numbers::pi / 2);

uint32_t Packed(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
int Channel(uint32_t c, int n) { return int((c >> (8 * n)) & 0xFF); }

#define EXPECT_COLOUR_NEAR(actual, r, g, b, tol)                                                   \
    do {                                                                                           \
        const uint32_t a_ = (actual);                                                              \
        EXPECT_NEAR(Channel(a_, 0), r, tol) << std::hex << a_;                                     \
        EXPECT_NEAR(Channel(a_, 1), g, tol) << std::hex << a_;                                     \
        EXPECT_NEAR(Channel(a_, 2), b, tol) << std::hex << a_;                                     \
    } while (0)

// A square map of one 565 colour.
std::vector<uint8_t> SolidMap565(int side, uint16_t word) {
    std::vector<uint8_t> data(kLuTextureHeaderBytes + size_t(side * side) * 2, 0);
    Lu_TextureMap m{};
    std::memcpy(m.tag, "LTX0.01", 8);
    m.width = side;
    m.height = side;
    m.pixelFormat = kLuPixel565;
    std::memcpy(data.data(), &m, sizeof m);
    for (int i = 0; i < side * side; ++i) {
        data[kLuTextureHeaderBytes + size_t(i) * 2] = uint8_t(word);
        data[kLuTextureHeaderBytes + size_t(i) * 2 + 1] = uint8_t(word >> 8);
    }
    return data;
}

class PipelineIntoOpengl : public testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        ASSERT_EQ(DREXL_Init(1024, 32 * 1024, 512, nullptr), 0);
        plat::WindowShape shape;
        shape.title = "test";
        ASSERT_TRUE(plat::CreateMainWindow(shape));
        ASSERT_TRUE(plat::HasVideoWindow());
        g_textures.clear();
        dev_ = new Lu_Opengl();
        dev_->setTextureSizeQuery(TextureBytes);
        screen_ = Lu_ScreenDesc{640, 480, 2, 2, 1.0f, 640.0f, 480.0f, FetchTexture, ReleaseTexture};
        setup_ = Lu_DeviceSetup{};
        setup_.window = plat::MainWindowToken();
        setup_.textureSlots = 1280;
        setup_.secondPassSpecular = 1;
        setup_.depthBits = 16;
        setup_.colourBits = 16;
        ASSERT_EQ(dev_->open(&screen_, &setup_), 0);
        // As the host does after open.
        pipe_ = new Lu_GfxPipeline(dev_);
        pipe_->setQuality(1, 2, 1, 1);
        dev_->enableClipping();
        dev_->enableAntialiasing();
    }
    void TearDown() override {
        delete pipe_;
        delete dev_;
        plat::DestroyMainWindow();
        DREXL_Shutdown();
        ScreenWidth = 640;
        ScreenHeight = 480;
    }
    Lu_ScreenDesc screen_{};
    Lu_DeviceSetup setup_{};
    Lu_Opengl* dev_ = nullptr;
    Lu_GfxPipeline* pipe_ = nullptr;
};

TEST_F(PipelineIntoOpengl, ModelSpriteAndLightsMakeThePicture) {
    g_textures[900] = SolidMap565(4, 0x07E0);  // green

    // Node 0: a lit, smooth-shaded square of side 80. Node 1, 120 to the right: an unlit
    // flat square of side 40 whose material names the first colour-table entry; the pose moves
    // it 60 down.
    AlignedBytes model = CrossDeviceModel();
    std::vector<uint8_t> poseBytes = CrossDevicePose();
    Lu_ModelPose* pose = reinterpret_cast<Lu_ModelPose*>(poseBytes.data());
    const uint32_t colourTable[1] = {Packed(200, 0, 0)};

    ASSERT_EQ(pipe_->beginView(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, Lu_ViewSize{640, 480, 20000}, kQuarterTurn,
                               0, 640, 0, 480, 4),
              0);
    // Two far lights behind the camera, red and blue: every vertex of the square gets the same
    // direction (0, 0, 1) and attenuation (100000 − 10300)/100000.
    Lu_LightSource red{}, blue{};
    red.position = blue.position = Lu_Vector{0, 0, -10000};
    red.color = Lu_Color{255, 0, 0};
    blue.color = Lu_Color{0, 0, 255};
    red.diffuse = 0.5f;
    blue.diffuse = 0.25f;
    red.outerRadius = blue.outerRadius = 100000;
    ASSERT_TRUE(pipe_->registerLightSource(red));
    ASSERT_TRUE(pipe_->registerLightSource(blue));

    ASSERT_EQ(dev_->beginFrame(1000, 1000), 0);
    dev_->clearScreen(0);
    pipe_->drawModel(model.as<Lu_Model>(), Lu_Vector{0, 0, 300}, Lu_Vector{0, 0, 0}, pose, 1, colourTable);
    Lu_Sprite sprite{};
    sprite.image = 900;
    sprite.halfSize = 20;
    pipe_->drawSprite(&sprite, Lu_Vector{-120, 0, 300}, Lu_Vector{0, 0, 0}, nullptr, 0);
    dev_->flushPolygons();

    // The lit square at the centre: 64 + 0.897·0.5·255 red, 64 green, 64 + 0.897·0.25·255 blue.
    EXPECT_COLOUR_NEAR(dev_->readPixel(320, 240), 178, 64, 121, 9);
    EXPECT_COLOUR_NEAR(dev_->readPixel(310, 250), 178, 64, 121, 9);
    // The posed arm at (120, 60, 300): screen (382, 271) in its table colour; not where it
    // would stand unposed.
    EXPECT_COLOUR_NEAR(dev_->readPixel(382, 271), 200, 0, 0, 9);
    EXPECT_EQ(dev_->readPixel(382, 240), 0u);
    // The sprite at (−120, 0, 300): screen (258, 240), its texture's green.
    EXPECT_COLOUR_NEAR(dev_->readPixel(258, 240), 0, 255, 0, 9);
    // Background between them.
    EXPECT_EQ(dev_->readPixel(290, 240), 0u);
    EXPECT_EQ(dev_->readPixel(100, 100), 0u);
    dev_->flip();
}

}  // namespace
