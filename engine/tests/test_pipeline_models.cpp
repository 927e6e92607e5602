// Model, sprite, particle and free-vertex drawing on the recording device: size culling and the
// level of detail, frustum culling of nodes, part groups, colour tables, vertex lighting and
// the quality switches, sprites facing the camera or lying in the world, and their failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "engine/pipeline/pipeline.h"
#include "engine/testing/recording_device.h"
#include "engine/tests/support_models.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "platform/msgbox.h"

namespace {

// Draws small hand-built models, sprites and points through Lu_GfxPipeline and examines what
// reaches the device: recorded calls, copies of the faces, and the transformed vertices with their
// colours. The fixture opens a view at the origin, begins a frame and empties the record, so a
// test sees only its own calls. Models pass through size and view culling, then lighting, then
// faces and sprites; sprites can also be drawn directly. The device's vertex list holds the latest
// batch, whereas kept faces and colours pile up until a test clears them.
constexpr float kQuarterTurn = float(std::numbers::pi / 2);
constexpr uint32_t kWhite = 0xFFFFFF;

// Red sits in the lowest byte, and the top byte stays zero for channel values of 0 to 255.
uint32_t Packed(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

// The recording device, keeping the faces it is given.
class FaceKeepingDevice : public Lu_RecordingDevice {
public:
    // The face is copied by value, so a test can study it after the draw call has returned,
    // whatever becomes of the pointer. Passing the call on keeps it in the base device's record,
    // which countOf and callsOf search.
    void drawModelFace(const Lu_ModelFace* face, uint32_t colour) override {
        faces.push_back(*face);
        colours.push_back(colour);
        Lu_RecordingDevice::drawModelFace(face, colour);
    }
    std::vector<Lu_ModelFace> faces;
    std::vector<uint32_t> colours;
};

// A node with a triangle of side 10 about its origin, facing −z.
ModelNodeDesc TriangleNode(float radius, Lu_Vector position = {0, 0, 0}, std::vector<uint32_t> children = {}) {
    // Vertices 0 and 1 carry the flag that asks for lighting and vertex 2 does not, so a single
    // triangle shows both paths. The normals point along +z, away from a camera at the origin
    // looking that way. Child numbers are indices into the level's node list, and a child's
    // position is relative to its parent.
    ModelNodeDesc n;
    n.radius = radius;
    n.position = position;
    n.vertices = {Lu_ModelVertex{{-5, -5, 0}, {0, 0, 1}, 1}, Lu_ModelVertex{{5, -5, 0}, {0, 0, 1}, 1},
                  Lu_ModelVertex{{0, 5, 0}, {0, 0, 1}, 0}};
    n.faces.push_back(DefaultModelFace(0, 1, 2));
    n.children = std::move(children);
    return n;
}

ModelDesc OneLevel(std::vector<ModelNodeDesc> nodes) {
    ModelDesc m;
    m.textures[0] = 1201;
    ModelLevelDesc level;
    level.nodes = std::move(nodes);
    m.levels.push_back(level);
    return m;
}

// Thrown in place of ending the process, so that a test can catch a fatal error. The hook is
// marked noreturn and keeps to that by throwing.
struct FatalSeen {};
[[noreturn]] void ThrowOnFatal(int) { throw FatalSeen{}; }

class PipelineModels : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DREXL_Init(1024, 8 * 1024, 256, nullptr), 0);
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::ClearRecordedBoxes();
        pipe_ = new Lu_GfxPipeline(&dev_);
        // Lighting and specular highlights both start switched on: the second value at 0 turns
        // lighting off, the fourth at 0 turns highlights off.
        pipe_->setQuality(1, 2, 1, 1);
        View(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0});
        ASSERT_EQ(dev_.beginFrame(1000, 1000), 0);
        // outcode4D is muted and the record emptied last, after the view and frame have made their
        // own calls. Tests that expect no calls at all depend on this.
        dev_.mute("outcode4D");
        dev_.clearCalls();
    }
    void TearDown() override {
        delete pipe_;
        DREXL_Shutdown();
        // The hook is global, so it is removed here, or a later test's fatal error would throw
        // FatalSeen as well.
        SetFatalExitHook(nullptr);
    }
    void View(Lu_Vector position, Lu_Vector angles) {
        ASSERT_EQ(pipe_->beginView(position, angles, Lu_ViewSize{640, 480, 10000}, kQuarterTurn, 0, 640, 0, 480, 4),
                  0);
    }
    void Draw(AlignedBytes& model, Lu_Vector at, const Lu_ModelPose* pose = nullptr, int colourCount = 0,
              const uint32_t* colours = nullptr) {
        pipe_->drawModel(model.as<Lu_Model>(), at, Lu_Vector{0, 0, 0}, pose, colourCount, colours);
    }
    FaceKeepingDevice dev_;
    Lu_GfxPipeline* pipe_ = nullptr;
};

// ---- size, level of detail and frustum ----

TEST_F(PipelineModels, ModelBelowTwoPixelsIsNotDrawnAndItsLightsAreNotPrepared) {
    // The light sits exactly where the models are drawn, so preparing it for either of them would
    // set reaches to 1.
    Lu_LightSource l{};
    l.position = Lu_Vector{0, 0, 1000};
    l.outerRadius = 100;
    pipe_->registerLightSource(l);
    // At distance 1000 a radius r spans 320·r/1000 pixels: 5.9375 gives 1.9.
    AlignedBytes tiny = BuildModel(OneLevel({TriangleNode(5.9375f)}));
    Draw(tiny, Lu_Vector{0, 0, 1000});
    EXPECT_TRUE(dev_.calls().empty());
    EXPECT_EQ(pipe_->light(0).reaches, 0);
    // 320·6.25/1000 is exactly 2 pixels, which is enough to be drawn: the limit itself is
    // included. The light's reaches turning to 1 shows that preparation happens only after the
    // size check.
    AlignedBytes small = BuildModel(OneLevel({TriangleNode(6.25f)}));
    Draw(small, Lu_Vector{0, 0, 1000});
    EXPECT_EQ(dev_.countOf("drawModelFace"), 1);
    EXPECT_EQ(pipe_->light(0).reaches, 1);
}

// first, last and scale go to setLodRange; level is the index expected from lastLevel afterwards.
struct LodCase {
    float distance;
    int first, last;
    float scale;
    int level;
};

class LevelOfDetail : public PipelineModels, public testing::WithParamInterface<LodCase> {};

TEST_P(LevelOfDetail, ChosenBySizeOnScreen) {
    // Thresholds 100, 20, 0; the size is √2·320·101/distance pixels.
    AlignedBytes model = BuildModel(FixtureModelWithLevels({100, 20, 0}));
    const LodCase& c = GetParam();
    pipe_->setLodRange(c.first, c.last, c.scale);
    Draw(model, Lu_Vector{0, 0, c.distance});
    EXPECT_EQ(pipe_->lastLevel(), c.level) << c.distance;
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelOfDetail,
                         testing::Values(LodCase{200, 0, 255, 1, 0}, LodCase{1000, 0, 255, 1, 1},
                                         LodCase{5000, 0, 255, 1, 2}, LodCase{200, 1, 255, 1, 1},
                                         LodCase{1000, 0, 255, 3, 2}, LodCase{5000, 0, 1, 1, 0}));

TEST_F(PipelineModels, NodeOutOfViewIsSkippedButItsVisibleChildIsDrawn) {
    // The root lies left of the window; its child, 900 to the right, lies straight ahead.
    AlignedBytes model = BuildModel(OneLevel({TriangleNode(10, {0, 0, 0}, {1}), TriangleNode(10, {900, 0, 0})}));
    // At depth 500 the eye is 820 away, so the view reaches 820 to each side. The root at -900
    // with radius 10 ends at -890 and is outside. The child lands at x = -900 + 900 = 0, so
    // skipping a node must not skip its children.
    Draw(model, Lu_Vector{-900, 0, 500});
    ASSERT_EQ(dev_.countOf("clearVertices"), 1) << "one node's geometry";
    ASSERT_EQ(dev_.vertices.size(), 3u);
    const Lu_Vector4 v = dev_.vertices[2].position;  // the child's vertex (0, 5, 0)
    EXPECT_NEAR(v.x / v.w, 320.0f, 0.01);
    EXPECT_EQ(dev_.countOf("drawModelFace"), 1);
}

// ---- part groups and colours ----

TEST_F(PipelineModels, FacesAndLinesOfPresentPartsAreHidden) {
    ModelNodeDesc n = TriangleNode(10);
    n.faces.clear();
    // The groups stand on both sides of the line between 15 and 16, with the last bit and the
    // value for no group added. Each face is paired with a line of the same group, so both kinds
    // are held to the same rule.
    for (uint32_t g : {0u, 15u, 16u, 31u, kLuNoPartGroup}) {
        Lu_ModelFace f = DefaultModelFace(0, 1, 2);
        f.partGroup = g;
        f.texture2 = g;  // to tell the faces apart
        n.faces.push_back(f);
        Lu_ModelLine l = DefaultModelLine(0, 1);
        l.partGroup = g;
        n.lines.push_back(l);
    }
    AlignedBytes model = BuildModel(OneLevel({n}));
    auto drawnGroups = [&] {
        std::vector<uint32_t> g;
        for (const Lu_ModelFace& f : dev_.faces) g.push_back(f.texture2);
        return g;
    };
    // Without a pose the parts 0..15 count as present.
    Draw(model, Lu_Vector{0, 0, 100});
    EXPECT_EQ(drawnGroups(), (std::vector<uint32_t>{16, 31, kLuNoPartGroup}));
    EXPECT_EQ(dev_.countOf("drawModelLine"), 3);
    // A pose names the parts present: here node 0 and part 16.
    std::vector<uint8_t> poseBytes(sizeof(Lu_ModelPose), 0);
    Lu_ModelPose* pose = reinterpret_cast<Lu_ModelPose*>(poseBytes.data());
    // Bit 0 keeps node 0 itself in the model, and as a part it also hides group 0. Bit 16 hides
    // group 16, while 15, which was hidden without a pose, now appears.
    pose->partMask = 1u | 1u << 16;
    // Faces are kept apart from the call record, so both must be emptied before the second draw.
    dev_.faces.clear();
    dev_.clearCalls();
    Draw(model, Lu_Vector{0, 0, 100}, pose);
    EXPECT_EQ(drawnGroups(), (std::vector<uint32_t>{15, 31, kLuNoPartGroup}));
    EXPECT_EQ(dev_.countOf("drawModelLine"), 3);
}

TEST_F(PipelineModels, FaceColoursComeFromTheTableButBlackAndMissingEntriesAreWhite) {
    ModelNodeDesc n = TriangleNode(10);
    n.faces.clear();
    for (uint32_t material : {0u, 1u, 2u, 255u}) {
        Lu_ModelFace f = DefaultModelFace(0, 1, 2);
        f.material = material;
        n.faces.push_back(f);
    }
    AlignedBytes model = BuildModel(OneLevel({n}));
    // The top byte 0xAB must not reach the device. Entry 1 is black and turns white. Entry 2 has a
    // colour, but the count of 2 passed below puts it out of range, and material 255 is past the
    // end too.
    const uint32_t table[3] = {Packed(200, 10, 10) | 0xAB000000u, 0x00000000u, Packed(1, 2, 3)};
    Draw(model, Lu_Vector{0, 0, 100}, nullptr, 2, table);  // entry 2 lies beyond the count
    EXPECT_EQ(dev_.colours, (std::vector<uint32_t>{Packed(200, 10, 10), kWhite, kWhite, kWhite}));
}

// ---- vertex lighting ----

class ModelLighting : public PipelineModels {
protected:
    void SetUp() override {
        PipelineModels::SetUp();
        // The exponent is shared by the whole process; resetting it here and in TearDown keeps a
        // value read by another test out of this one, and the other way round.
        Lu_GfxPipeline::resetSpecularExponent();
        // A light at the camera: the lit vertices' normals run with the light, and their
        // reflections come straight back.
        Lu_LightSource l{};
        l.color = Lu_Color{100, 100, 100};
        l.diffuse = 1;
        l.specular = 1;
        // With inner radius 500 a model at 100 gets full attenuation, so the results depend only
        // on the angle and the light's colour.
        l.innerRadius = 500;
        l.outerRadius = 1000;
        pipe_->registerLightSource(l);
        model_ = BuildModel(OneLevel({TriangleNode(10)}));
    }
    void TearDown() override {
        Lu_GfxPipeline::resetSpecularExponent();
        PipelineModels::TearDown();
    }
    // Diffuse and specular of the vertices handed to the device.
    std::vector<std::pair<uint32_t, uint32_t>> Colours() {
        // Pairs up the latest batch of vertices, first diffuse and then specular, in the order in
        // which the node lists them.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& v : dev_.vertices) out.push_back({v.diffuse, v.specular});
        return out;
    }
    AlignedBytes model_;
};

TEST_F(ModelLighting, VerticesThatAskForLightAreLit) {
    Draw(model_, Lu_Vector{0, 0, 100});
    const std::vector<std::pair<uint32_t, uint32_t>> c = Colours();
    ASSERT_EQ(c.size(), 3u);
    // Vertex (−5, −5, 100): L = P/fastLength(P) = P/103.5, c = 100/103.5; diffuse 64 + 96.6.
    EXPECT_EQ(c[0].first, Packed(160, 160, 160));
    EXPECT_GT(c[0].second & 0xFF, 0u) << "specular highlight";
    // White rather than the ambient 64: a vertex that asks for no lighting skips the sum
    // altogether, including its ambient part.
    EXPECT_EQ(c[2], std::make_pair(kWhite, 0u)) << "a vertex without the lighting flags";
}

TEST_F(ModelLighting, QualitySwitchesTurnLightingAndSpecularOff) {
    pipe_->setQuality(1, 2, 1, 0);
    Draw(model_, Lu_Vector{0, 0, 100});
    std::vector<std::pair<uint32_t, uint32_t>> c = Colours();
    // Diffuse is the same 160 as with highlights on, so the fourth switch affects only the
    // specular colour.
    EXPECT_EQ(c[0], std::make_pair(Packed(160, 160, 160), 0u));
    pipe_->setQuality(1, 0, 1, 1);
    Draw(model_, Lu_Vector{0, 0, 100});
    c = Colours();
    // With lighting off, vertices that ask for light get the same white and zero as those that do
    // not, not the ambient colour.
    EXPECT_EQ(c[0], std::make_pair(kWhite, 0u));
    EXPECT_EQ(c[1], std::make_pair(kWhite, 0u));
}

TEST_F(ModelLighting, ModelTurnedAwayTurnsItsNormalsToo) {
    // Half a turn of yaw: the normals point back at the light, which then adds nothing.
    pipe_->drawModel(model_.as<Lu_Model>(), Lu_Vector{0, 0, 100}, Lu_Vector{2 * kQuarterTurn, 0, 0}, nullptr, 0,
                     nullptr);
    // Only the ambient part is left. Had the normals kept their model-space direction, this vertex
    // would still get a share of the light.
    EXPECT_EQ(Colours()[0].first, Packed(64, 64, 64));
}

// ---- sprites ----

Lu_Sprite SpriteOf(uint32_t image, float halfSize, uint32_t shading = 0) {
    Lu_Sprite s{};
    s.image = image;
    s.halfSize = halfSize;
    s.shading = shading;
    s.blend = 1;
    // The words differ from one another so that a mix-up on the way to the face would show. memcpy
    // puts the bits of 0.5 into an integer word without converting the number, and the test reads
    // them back as the face's float specular.
    s.faceWords[0] = 14;
    s.faceWords[1] = 15;
    const float specular = 0.5f;
    std::memcpy(&s.faceWords[2], &specular, 4);
    s.faceWord23 = 23;
    return s;
}

TEST_F(PipelineModels, SpriteIsTwoTexturedTwoSidedFacesOverFourCorners) {
    const Lu_Sprite s = SpriteOf(700, 10);
    pipe_->drawSprite(&s, Lu_Vector{0, 0, 100}, Lu_Vector{0, 0, 0}, nullptr, 0);
    ASSERT_EQ(dev_.vertices.size(), 4u);
    ASSERT_EQ(dev_.faces.size(), 2u);
    EXPECT_EQ(dev_.callsOf("setModelTextures"), (std::vector<std::string>{"setModelTextures -"}));
    const Lu_ModelFace& a = dev_.faces[0];
    const Lu_ModelFace& b = dev_.faces[1];
    // The two triangles share the diagonal from corner 1 to corner 3. By corner the texture
    // coordinates are (1, 0), (0, 0), (0, 1) and (1, 1), so the shared corners carry the same pair
    // in both faces and the image has no seam.
    EXPECT_EQ((std::vector<uint32_t>{a.vertex[0], a.vertex[1], a.vertex[2], b.vertex[0], b.vertex[1], b.vertex[2]}),
              (std::vector<uint32_t>{0, 1, 3, 3, 1, 2}));
    EXPECT_EQ((std::vector<float>(a.uv, a.uv + 6)), (std::vector<float>{1, 0, 0, 0, 1, 1}));
    EXPECT_EQ((std::vector<float>(b.uv, b.uv + 6)), (std::vector<float>{1, 1, 0, 0, 0, 1}));
    for (const Lu_ModelFace& f : dev_.faces) {
        EXPECT_EQ(f.texture, 700u);
        EXPECT_EQ(f.texturing, 65u);
        EXPECT_EQ(f.flags, 2u);
        EXPECT_EQ(f.partGroup, kLuNoPartGroup);
        EXPECT_EQ(f.material, 255u);
        EXPECT_EQ(f.blend, 1u);
        EXPECT_EQ(f.carried14, 14u);
        EXPECT_EQ(f.specular, 0.5f);
        EXPECT_EQ(f.carried23, 23u);
    }
    EXPECT_EQ(dev_.colours, (std::vector<uint32_t>{kWhite, kWhite}));
    // Corner k0 = (s, −s): right of and above the centre, projected from the eye 320 behind.
    const Lu_Vector4 k0 = dev_.vertices[0].position;
    // The offset is 10·320/420 = 7.6 pixels, which puts the corner at about (327.6, 232.4). A
    // negative y lies higher on the screen.
    EXPECT_NEAR(k0.x / k0.w, 320 + 10 * 320 / 420.0f, 0.01);
    EXPECT_NEAR(k0.y / k0.w, 240 - 10 * 320 / 420.0f, 0.01);
}

TEST_F(PipelineModels, SpriteFacesTheCameraUnlessItIsAbsolute) {
    const float yaw = 0.7f;
    View(Lu_Vector{0, 0, 0}, Lu_Vector{yaw, 0, 0});
    // Yaw turns (0, 0, 100) into (-100·sin, 0, 100·cos), so this point stays straight ahead of the
    // turned camera.
    const Lu_Vector ahead{-100 * std::sin(yaw), 0, 100 * std::cos(yaw)};
    const Lu_Sprite s = SpriteOf(700, 10);
    auto ws = [&] {
        std::vector<float> w;
        for (const auto& v : dev_.vertices) w.push_back(v.position.w);
        return w;
    };
    pipe_->drawSprite(&s, ahead, Lu_Vector{0, 0, 0}, nullptr, 0);
    std::vector<float> w = ws();
    ASSERT_EQ(w.size(), 4u);
    // w grows with depth, so equal values at all four corners mean that the sprite lies parallel
    // to the screen.
    for (float x : w) EXPECT_NEAR(x, w[0], 1e-4) << "parallel to the screen";
    pipe_->drawSprite(&s, ahead, Lu_Vector{0, 0, 0}, nullptr, 1);
    w = ws();
    ASSERT_EQ(w.size(), 4u);
    // Corners 0 and 1 differ in x and so in depth once the camera has yawed; corners 1 and 2 share
    // their x and must agree. The final argument of 1 in the call above makes the sprite absolute.
    EXPECT_GT(std::fabs(w[0] - w[1]), 0.01f) << "in the world's x-y plane, seen at an angle";
    EXPECT_NEAR(w[1], w[2], 1e-4);
}

TEST_F(PipelineModels, SpriteCornerColoursFollowItsShadingMode) {
    const uint32_t colours[4] = {Packed(255, 0, 0), Packed(0, 255, 0), Packed(0, 0, 255), Packed(9, 9, 9)};
    auto diffuse = [&] {
        std::vector<uint32_t> d;
        for (const auto& v : dev_.vertices) d.push_back(v.diffuse);
        return d;
    };
    for (uint32_t mode : {0u, 1u, 2u}) {
        const Lu_Sprite s = SpriteOf(700, 10, mode);
        pipe_->drawSprite(&s, Lu_Vector{0, 0, 100}, Lu_Vector{0, 0, 0}, colours, 0);
        // Mode 0 ignores the colours although they are passed, mode 1 colours corner 0 alone, and
        // mode 2 gives each corner its own entry.
        const std::vector<uint32_t> expected[3] = {{kWhite, kWhite, kWhite, kWhite},
                                                   {colours[0], kWhite, kWhite, kWhite},
                                                   {colours[0], colours[1], colours[2], colours[3]}};
        EXPECT_EQ(diffuse(), expected[mode]) << "shading " << mode;
    }
}

TEST_F(PipelineModels, SmallOrBehindSpritesAreNotDrawn) {
    // 320·0.5/100 = 1.6 is under the limit of 2 pixels, and the sprite is dropped before any
    // recorded device call.
    const Lu_Sprite tiny = SpriteOf(700, 0.5f);  // 1.6 pixels at 100
    pipe_->drawSprite(&tiny, Lu_Vector{0, 0, 100}, Lu_Vector{0, 0, 0}, nullptr, 0);
    EXPECT_TRUE(dev_.calls().empty());
    const Lu_Sprite s = SpriteOf(700, 10);
    // The eye is at z = -320, so -400 lies behind it while a point at -100 would not. Only faces
    // and vertices are counted here; other calls may have been made by then.
    pipe_->drawSprite(&s, Lu_Vector{0, 0, -400}, Lu_Vector{0, 0, 0}, nullptr, 0);  // behind the eye
    EXPECT_EQ(dev_.countOf("drawModelFace"), 0);
    EXPECT_EQ(dev_.countOf("addVertex"), 0);
}

struct SpriteFault {
    uint32_t image, shading;
    const char* text;
};

class SpriteFaults : public PipelineModels, public testing::WithParamInterface<SpriteFault> {};

TEST_P(SpriteFaults, EndTheProgramWithTheirMessage) {
    // The hook throws out of drawSprite in place of the exit. The box is recorded before that, so
    // its text and caption can be read after the catch.
    SetFatalExitHook(ThrowOnFatal);
    const Lu_Sprite s = SpriteOf(GetParam().image, 10, GetParam().shading);
    EXPECT_THROW(pipe_->drawSprite(&s, Lu_Vector{0, 0, 100}, Lu_Vector{0, 0, 0}, nullptr, 0), FatalSeen);
    ASSERT_FALSE(plat::RecordedBoxes().empty());
    EXPECT_EQ(plat::RecordedBoxes().back().text, GetParam().text);
    EXPECT_EQ(plat::RecordedBoxes().back().caption, "Lu_GfxPipeline::drawSprite()");
}

// The first case has a valid image but asks for shading without passing colours. The second has
// shading 0, so only the zero image can stop it.
INSTANTIATE_TEST_SUITE_P(Cases, SpriteFaults,
                         testing::Values(SpriteFault{700, 1, "Use of nonzero shading value requires a color."},
                                         SpriteFault{0, 0, "Sprite image is zero."}));

TEST_F(PipelineModels, ModelSpriteWithAShadingModeIsDrawnWhite) {
    ModelNodeDesc n = TriangleNode(10);
    // Shading mode 2 without colours ends the program when the sprite is drawn directly; carried
    // by a model, the same sprite is drawn white.
    Lu_Sprite s = SpriteOf(700, 3, 2);
    s.vertex = 2;
    n.sprites.push_back(s);
    AlignedBytes model = BuildModel(OneLevel({n}));
    Draw(model, Lu_Vector{0, 0, 100});
    ASSERT_EQ(dev_.faces.size(), 3u);
    EXPECT_EQ(dev_.faces[1].texture, 700u);
    // Face 0 is the node's triangle, and 1 and 2 belong to the sprite. The vertex list now holds
    // the sprite's four corners in place of the triangle's three vertices.
    ASSERT_EQ(dev_.vertices.size(), 4u);
    for (const auto& v : dev_.vertices) EXPECT_EQ(v.diffuse, kWhite);
}

TEST_F(PipelineModels, FacesAfterAModelSpriteStillUseTheModelsTextures) {
    // The sprite belongs to the root, so its own texture setting falls between the root's face and
    // the child's. The child's face would use the wrong textures if the model's were not set
    // again.
    ModelNodeDesc root = TriangleNode(10, {0, 0, 0}, {1});
    Lu_Sprite s = SpriteOf(700, 3);
    s.vertex = 2;
    root.sprites.push_back(s);
    AlignedBytes model = BuildModel(OneLevel({root, TriangleNode(10, {20, 0, 0})}));
    Draw(model, Lu_Vector{0, 0, 100});
    ASSERT_EQ(dev_.faces.size(), 4u);  // root face, two sprite faces, child face
    std::string lastTextures;
    for (const std::string& call : dev_.calls()) {
        if (call.rfind("setModelTextures", 0) == 0) lastTextures = call;
        // Texture 700 in the call text marks the sprite's faces, which are passed over. For the
        // others the latest setModelTextures must carry a model, shown as *, and not the - that a
        // sprite sets.
        if (call.rfind("drawModelFace", 0) == 0 && call.find(" 700 ") == std::string::npos) {
            EXPECT_EQ(lastTextures, "setModelTextures *") << call;
        }
    }
    // The recorded text does not tell which model was set, so the pointer itself is compared at
    // the end.
    EXPECT_EQ(dev_.modelTextures, model.as<Lu_Model>());
}

// ---- particles and free vertices ----

TEST_F(PipelineModels, PointIsAParticleAtItsTransformedVertex) {
    Lu_Particle p{};
    p.color = Lu_Color{10, 20, 30};
    p.blend = 1;
    // No vertex is added by the test: drawPoint supplies one itself, and the 0 in the recorded
    // call is its index. A point straight ahead falls on the window's centre.
    pipe_->drawPoint(&p, Lu_Vector{0, 0, 100});
    EXPECT_EQ(dev_.callsOf("drawParticle"), (std::vector<std::string>{"drawParticle * 0"}));
    ASSERT_EQ(dev_.vertices.size(), 1u);
    const Lu_Vector4 v = dev_.vertices[0].position;
    EXPECT_NEAR(v.x / v.w, 320, 1e-3);
    EXPECT_NEAR(v.y / v.w, 240, 1e-3);
}

TEST_F(PipelineModels, FreeVerticesGoThroughTheModelMatrixAndTheView) {
    Lu_Matrix m;
    m.setTranslation(Lu_Vector{100, 0, 100});
    // The matrix must be set before addVertex, which applies it to the vertex at once. (0, 50, 0)
    // moves to (100, 50, 100), the world point given to worldToScreen, and both land near (396.2,
    // 278.1).
    pipe_->setModelMatrix(m);
    pipe_->clearVertices();
    EXPECT_EQ(pipe_->addVertex(Lu_Vector{0, 50, 0}, 0x123, 0x456), 0);
    ASSERT_EQ(dev_.vertices.size(), 1u);
    Lu_Vector2 expected{};
    ASSERT_EQ(pipe_->worldToScreen(Lu_Vector{100, 50, 100}, &expected, 1), 0);
    const Lu_Vector4 v = dev_.vertices[0].position;
    EXPECT_NEAR(v.x / v.w, expected.x, 1e-3);
    EXPECT_NEAR(v.y / v.w, expected.y, 1e-3);
    EXPECT_EQ(dev_.vertices[0].diffuse, 0x123u);
    EXPECT_EQ(dev_.vertices[0].specular, 0x456u);
    // One vertex is already held, so lowering the limit to 1 makes the next one overflow. The
    // device's error code must come back through the pipeline unchanged.
    dev_.maxVertices = 1;
    EXPECT_EQ(pipe_->addVertex(Lu_Vector{0, 0, 0}, 0, 0), LU_ERR_OVERFLOW) << "the device's result";
}

}  // namespace
