/*
 * Builds a small model with its pose and draws one fixed frame of it through the pipeline on
 * whichever device is passed in, reading back sample pixels. The model, pose and colour table
 * depend on each other: the pose holds one record per model node, and the second node's material
 * is an index into the table. The OpenGL entry point wraps the same drawing code in a window and
 * device of its own, so its pixels come from identical input.
 */
#include "engine/tests/support_cross_device.h"

#include <gtest/gtest.h>

#include <numbers>
#include <tuple>

#include "engine/model.h"
#include "engine/opengl/opengl_device.h"
#include "engine/pipeline/pipeline.h"
#include "engine/tests/support_models.h"
#include "engine/tests/support_textures.h"
#include "platform/window.h"

namespace {

// Red goes in the low byte: Rgb(40, 80, 160) is 0xA05028. Components must be 0 to 255, since a
// larger one would spill into the next byte.
uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

constexpr float kQuarterTurn = float(std::numbers::pi / 2);

// Indices start from the vertices the node already has, so a further square can be added to the
// same node. The two triangles, 0-1-2 and 0-2-3, share a diagonal and wind the same way.
void AddSquare(ModelNodeDesc& n, float half, uint32_t vertexFlags, uint32_t shading, uint32_t material) {
    const uint32_t base = uint32_t(n.vertices.size());
    for (auto [x, y] : {std::pair{-half, -half}, {half, -half}, {half, half}, {-half, half}})
        n.vertices.push_back(Lu_ModelVertex{{x, y, 0}, {0, 0, 1}, vertexFlags});
    for (auto [a, b, c] : {std::tuple{0u, 1u, 2u}, {0u, 2u, 3u}}) {
        Lu_ModelFace f = DefaultModelFace(base + a, base + b, base + c);
        f.color = Lu_Color{255, 255, 255};
        f.flags = 2;
        f.shading = shading;
        f.material = material;
        n.faces.push_back(f);
    }
}

}  // namespace

AlignedBytes CrossDeviceModel() {
    ModelDesc desc;
    ModelLevelDesc level;
    ModelNodeDesc root, arm;
    root.radius = 160;
    AddSquare(root, 40, 1, 2, 255);
    // The child is named by its index in level.nodes, so arm must stay second in that list.
    root.children = {1};
    arm.radius = 30;
    arm.position = Lu_Vector{120, 0, 0};
    AddSquare(arm, 20, 0, 1, 0);
    level.nodes = {root, arm};
    desc.levels.push_back(level);
    return BuildModel(desc);
}

std::vector<uint8_t> CrossDevicePose() {
    // One zeroed block holds the pose header and, straight after it, two node records; what isn't
    // set below stays zero, including node 0's record.
    std::vector<uint8_t> poseBytes(sizeof(Lu_ModelPose) + 2 * sizeof(Lu_PosedNode), 0);
    Lu_ModelPose* pose = reinterpret_cast<Lu_ModelPose*>(poseBytes.data());
    pose->partMask = 0b11;
    pose->posedCount = 2;
    reinterpret_cast<Lu_PosedNode*>(pose + 1)[1].offset = Lu_Vector{0, 60, 0};
    return poseBytes;
}

std::vector<uint32_t> DrawCrossDeviceFrame(Lu_RenderDevice* dev, const std::vector<std::pair<int, int>>& samples) {
    Lu_GfxPipeline pipe(dev);
    pipe.setQuality(1, 2, 1, 1);
    dev->enableClipping();
    AlignedBytes model = CrossDeviceModel();
    std::vector<uint8_t> poseBytes = CrossDevicePose();
    const Lu_ModelPose* pose = reinterpret_cast<const Lu_ModelPose*>(poseBytes.data());
    const uint32_t colourTable[1] = {Rgb(200, 0, 0)};
    pipe.beginView(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, Lu_ViewSize{640, 480, 20000}, kQuarterTurn, 0, 640, 0, 480, 4);
    Lu_LightSource red{}, blue{};
    red.position = blue.position = Lu_Vector{0, 0, -10000};
    red.color = Lu_Color{255, 0, 0};
    blue.color = Lu_Color{0, 0, 255};
    red.diffuse = 0.5f;
    blue.diffuse = 0.25f;
    red.outerRadius = blue.outerRadius = 100000;
    pipe.registerLightSource(red);
    pipe.registerLightSource(blue);
    dev->beginFrame(1000, 1000);
    dev->clearScreen(0);
    pipe.drawModel(model.as<Lu_Model>(), Lu_Vector{0, 0, 300}, Lu_Vector{0, 0, 0}, pose, 1, colourTable);
    Lu_Sprite sprite{};
    sprite.image = 900;
    sprite.halfSize = 20;
    pipe.drawSprite(&sprite, Lu_Vector{-120, 0, 300}, Lu_Vector{0, 0, 0}, nullptr, 0);
    // Queued faces and the sprite are flushed before the overlay is drawn and the pixels are read,
    // so the samples don't miss them.
    dev->flushPolygons();
    dev->fillRect2D(500, 20, 600, 60, Rgb(40, 80, 160), 0);
    std::vector<uint32_t> out;
    for (auto [x, y] : samples) out.push_back(dev->readPixel(float(x), float(y)));
    dev->flip();
    return out;
}

void DrawOpenglCrossDeviceFrame(const std::vector<std::pair<int, int>>& samples, std::vector<uint32_t>& out) {
    plat::WindowShape shape;
    shape.title = "test";
    // A fatal gtest assertion returns from the function, which therefore has to be void; that is
    // why the pixels go out through a parameter.
    ASSERT_TRUE(plat::CreateMainWindow(shape));
    {
        Lu_Opengl* ogl = new Lu_Opengl();
        ogl->setTextureSizeQuery(TextureBytes);
        Lu_ScreenDesc screen{640, 480, 2, 2, 1.0f, 640.0f, 480.0f, FetchTexture, ReleaseTexture};
        Lu_DeviceSetup setup{};
        setup.window = plat::MainWindowToken();
        setup.textureSlots = 1280;
        setup.secondPassSpecular = 1;
        setup.depthBuffer = 1;
        setup.depthBits = 16;
        setup.colourBits = 16;
        ASSERT_EQ(ogl->open(&screen, &setup), 0);
        out = DrawCrossDeviceFrame(ogl, samples);
        delete ogl;
    }
    plat::DestroyMainWindow();
    // These globals outlive the device, so they are put back to 640 x 480 for whatever runs next.
    ScreenWidth = 640;
    ScreenHeight = 480;
}

