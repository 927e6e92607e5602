// Lighting on the recording device: a vertex lit by one and by two lights, far lights,
// attenuation, clamping, the specular exponent from specular.txt, the lights a model carries
// and the lens flares.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include "engine/pipeline/pipeline.h"
#include "engine/testing/recording_device.h"
#include "engine/tests/support_models.h"
#include "foundation/drexl.h"
#include "platform/files.h"

namespace {

// Checks lighting and lens flares by comparing hand-worked numbers with packed colours, light
// state and the text of recorded device calls. The fixture opens a view with room for four lights;
// a test registers lights, and prepareLights must then run for a model's sphere before
// lightVertex, because the reach, direction and attenuation found there feed the vertex sums. The
// specular exponent is static state shared by the whole process, so temporary folders surround the
// tests and reset it on the way in and out. Later tests place a model's lights in the world and
// read the quads drawn for flares.
constexpr float kQuarterTurn = float(std::numbers::pi / 2);

// Red takes the lowest byte and blue the third, so Packed(200, 100, 50) is 0x3264C8. Nothing is
// masked: a value above 255 would spill into the next channel.
uint32_t Packed(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

// Fields not set here stay zero, flare among them, so a light built this way gets no axis flare
// until a test sets that field.
Lu_LightSource Light(Lu_Vector at, Lu_Color colour, float diffuse, float specular, float inner, float outer) {
    Lu_LightSource l{};
    l.position = at;
    l.color = colour;
    l.diffuse = diffuse;
    l.specular = specular;
    l.innerRadius = inner;
    l.outerRadius = outer;
    return l;
}

// Temporary user and data folders, so that specular.txt is looked for where the test puts it.
class Folders {
public:
    // The variables must name the new directories before the two resets run; a lookup made after
    // the resets but before setenv would settle on the old places again.
    Folders() {
        if (const char* home = getenv("QUORVANE_HOME")) oldHome_ = home;
        char tmpl[] = "/tmp/qv-pipeline-XXXXXX";
        root_ = mkdtemp(tmpl);
        std::filesystem::create_directories(root_ + "/home");
        std::filesystem::create_directories(root_ + "/data");
        setenv("QUORVANE_HOME", (root_ + "/home").c_str(), 1);
        setenv("QUORVANE_DATA", (root_ + "/data").c_str(), 1);
        plat::ResetFolders();
        Lu_GfxPipeline::resetSpecularExponent();
    }
    ~Folders() {
        unsetenv("QUORVANE_DATA");
        // A home that was unset and one that was empty both leave oldHome_ empty, and both end as
        // unset.
        if (oldHome_.empty())
            unsetenv("QUORVANE_HOME");
        else
            setenv("QUORVANE_HOME", oldHome_.c_str(), 1);
        // Reset once more after the environment is back, so that a later test inherits neither
        // these paths nor this exponent.
        plat::ResetFolders();
        Lu_GfxPipeline::resetSpecularExponent();
        // With an error_code a failed removal is reported in ec rather than thrown; an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // The folder is "home" or "data", as made by the constructor, and an earlier file is
    // overwritten. The stream is a temporary that closes at the end of the statement, so the text
    // can be read straight afterwards.
    void Write(const char* folder, const std::string& text) {
        std::ofstream(root_ + "/" + folder + "/specular.txt") << text;
    }

private:
    std::string root_;
    std::string oldHome_;
};

// folders_ is declared first, so it exists before the pipeline and outlives it, and each test
// starts with empty folders and an unread exponent. The pipeline works on a pointer to dev_, and
// TearDown deletes it while that device is still alive and before DREXL_Shutdown.
class PipelineLights : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DREXL_Init(1024, 8 * 1024, 256, nullptr), 0);
        pipe_ = new Lu_GfxPipeline(&dev_);
        // A quarter turn across 640 pixels puts the eye 320 behind the given position, as 320 /
        // tan 45° = 320; the projected numbers below rest on that. The final 4 is the room for
        // lights.
        ASSERT_EQ(pipe_->beginView(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, Lu_ViewSize{640, 480, 10000},
                                   kQuarterTurn, 0, 640, 0, 480, 4),
                  0);
    }
    void TearDown() override {
        delete pipe_;
        DREXL_Shutdown();
    }
    // Diffuse and specular of a vertex of a model of radius 10 at the origin.
    std::pair<uint32_t, uint32_t> Lit(Lu_Vector at, Lu_Vector normal, bool withSpecular = false) {
        // This settles for each registered light whether it reaches the sphere, so it has to
        // precede lightVertex. The 0xDEAD fill shows up in the result wherever lightVertex writes
        // nothing.
        pipe_->prepareLights(Lu_Vector{0, 0, 0}, 10);
        uint32_t d = 0xDEAD, s = 0xDEAD;
        pipe_->lightVertex(at, normal, &d, withSpecular ? &s : nullptr);
        return {d, s};
    }
    Folders folders_;
    Lu_RecordingDevice dev_;
    Lu_GfxPipeline* pipe_ = nullptr;
};

TEST_F(PipelineLights, AmbientAloneWithoutLights) {
    EXPECT_EQ(Lit(Lu_Vector{0, 0, 50}, Lu_Vector{0, 0, 1}).first, Packed(64, 64, 64));
    // 0x28 is 40 in each channel, replacing the 64 that applied before the call.
    pipe_->setAmbientColor(0x282828);
    EXPECT_EQ(Lit(Lu_Vector{0, 0, 50}, Lu_Vector{0, 0, 1}).first, Packed(40, 40, 40));
}

TEST_F(PipelineLights, VertexLitByOneLight) {
    // Distance 50 between inner 10 and outer 100: attenuation 50/90; c = 1.
    pipe_->registerLightSource(Light({0, 0, 0}, {200, 100, 50}, 1, 0, 10, 100));
    // 64 + 200·5/9 = 175.1, 64 + 100·5/9 = 119.6, 64 + 50·5/9 = 91.8 (truncated)
    EXPECT_EQ(Lit(Lu_Vector{0, 0, 50}, Lu_Vector{0, 0, 1}).first, Packed(175, 119, 91));
    // A normal facing the other way takes nothing from the light.
    EXPECT_EQ(Lit(Lu_Vector{0, 0, 50}, Lu_Vector{0, 0, -1}).first, Packed(64, 64, 64));
}

TEST_F(PipelineLights, VertexLitByTwoLights) {
    pipe_->registerLightSource(Light({0, 0, 0}, {200, 100, 50}, 1, 0, 10, 100));
    // The second light: distance 100 with inner 0, outer 200, strength 0.5: adds 0.5·0.5·255 blue.
    pipe_->registerLightSource(Light({0, 0, -50}, {0, 0, 255}, 0.5f, 0, 0, 200));
    // Blue is 64 + 27.78 + 63.75 = 155.5. Truncating each light's share on its own would give 154,
    // so this also holds the sum to staying fractional until the end.
    EXPECT_EQ(Lit(Lu_Vector{0, 0, 50}, Lu_Vector{0, 0, 1}).first, Packed(175, 119, 155));
}

TEST_F(PipelineLights, AttenuationIsFullAtTheInnerRadiusAndNothingAtTheOuter) {
    pipe_->registerLightSource(Light({0, 0, 0}, {100, 100, 100}, 1, 0, 50, 100));
    EXPECT_EQ(Lit(Lu_Vector{0, 0, 50}, Lu_Vector{0, 0, 1}).first, Packed(164, 164, 164));
    EXPECT_EQ(Lit(Lu_Vector{0, 0, 100}, Lu_Vector{0, 0, 1}).first, Packed(64, 64, 64));
    // fastLength: (30, 0, 40) counts as 40 + 0.35·30 = 50.5.
    const uint32_t d = Lit(Lu_Vector{30, 0, 40}, Lu_Vector{0, 0, 1}).first;
    // That is 64 + 0.792·0.99·100 = 142.4, hence 142. With the true length of 50 the vertex would
    // lie on the inner radius with a cosine of 0.8 and come out at 144, so the approximation is
    // visible in the result.
    const float expected = 64 + (40 / 50.5f) * ((100 - 50.5f) / 50) * 100;
    EXPECT_EQ(d & 0xFF, uint32_t(expected));
}

TEST_F(PipelineLights, LightThatDoesNotReachTheModelAddsNothing) {
    pipe_->registerLightSource(Light({0, 0, 0}, {200, 200, 200}, 1, 0, 10, 100));
    pipe_->prepareLights(Lu_Vector{0, 0, 200}, 50);  // 200 is not below 100 + 50
    EXPECT_EQ(pipe_->light(0).reaches, 0);
    uint32_t d = 0;
    // Judged by itself this vertex, 50 from the light, lies well within the outer radius of 100.
    // It keeps the bare ambient colour because the decision made for the whole model counts.
    pipe_->lightVertex(Lu_Vector{0, 0, 50}, Lu_Vector{0, 0, 1}, &d, nullptr);
    EXPECT_EQ(d, Packed(64, 64, 64));
}

TEST_F(PipelineLights, FarLightGivesEveryVertexTheSameDirectionAndAttenuation) {
    pipe_->registerLightSource(Light({0, 0, -1000}, {100, 100, 100}, 1, 0, 0, 80000));
    pipe_->prepareLights(Lu_Vector{0, 0, 0}, 10);
    ASSERT_EQ(pipe_->light(0).far, 1);
    EXPECT_FLOAT_EQ(pipe_->light(0).direction.z, 1.0f);
    EXPECT_FLOAT_EQ(pipe_->light(0).attenuation, (80000.0f - 1000) / 80000);
    // 64 + 0.9875·100 = 162.75 at both ends of the model.
    for (float x : {-500.0f, 500.0f}) {
        uint32_t d = 0;
        // Worked out per vertex, fastLength would be 1000 + 0.35·500 = 1175 and the cosine 0.85,
        // giving about 147. Reaching 162 shows that the shared direction and attenuation are used.
        pipe_->lightVertex(Lu_Vector{x, 0, 0}, Lu_Vector{0, 0, 1}, &d, nullptr);
        EXPECT_EQ(d, Packed(162, 162, 162)) << x;
    }
}

TEST_F(PipelineLights, BrightLightsAreClampedToFullColour) {
    pipe_->registerLightSource(Light({0, 0, 0}, {255, 255, 0}, 4, 4, 100, 200));
    const auto [d, s] = Lit(Lu_Vector{0, 0, 50}, Lu_Vector{0, 0, 1}, true);
    // Distance 50 is inside the inner radius, so attenuation is full and 64 + 4·255 = 1084 stops
    // at 255. The light has no blue: diffuse keeps its ambient 64 there, while specular has no
    // ambient share and stays 0.
    EXPECT_EQ(d, Packed(255, 255, 64));
    EXPECT_EQ(s, Packed(255, 255, 0)) << "specular clamped too";
}

// A light at the camera and a normal tilted so that the reflection meets the view at cos = 0.9.
class Specular : public PipelineLights {
protected:
    // Diffuse strength is 0 and the distance of 100 lies within the inner radius of 200, so the
    // specular result depends on the exponent alone. Tilting a normal turns the reflection by
    // twice the angle, hence half of acos(0.9).
    uint32_t Highlight() {
        pipe_->registerLightSource(Light({0, 0, 0}, {255, 255, 255}, 0, 1, 200, 1000));
        const float half = std::acos(0.9f) / 2;
        return Lit(Lu_Vector{0, 0, 100}, Lu_Vector{std::sin(half), 0, std::cos(half)}, true).second;
    }
};

TEST_F(Specular, WithoutTheFileTheExponentIs25) {
    // 0.9 to the 25th is 0.0718, and 255 times that is 18.3, truncated to 18.
    EXPECT_EQ(Highlight() & 0xFF, uint32_t(255 * std::pow(0.9, 25)));
    EXPECT_EQ(Lu_GfxPipeline::specularExponent(), 25.0f);
}

TEST_F(Specular, ExponentFromTheFileShapesTheHighlight) {
    // The file has to be there before the first highlight, since the exponent is read once and
    // then kept. With 12.5 the highlight is 255·0.268 = 68.3, so 68.
    folders_.Write("home", "12.5\n");
    EXPECT_EQ(Highlight() & 0xFF, uint32_t(255 * std::pow(0.9, 12.5)));
}

TEST_F(Specular, NoHighlightBelowTheCutOffOrWithoutAsking) {
    pipe_->registerLightSource(Light({0, 0, 0}, {255, 255, 255}, 0, 1, 200, 1000));
    const float half = std::acos(0.8f) / 2;  // cos 0.8 is below the cut-off
    // Zero here is a written result, not an untouched one, because Lit fills the variable with
    // 0xDEAD beforehand.
    EXPECT_EQ(Lit(Lu_Vector{0, 0, 100}, Lu_Vector{std::sin(half), 0, std::cos(half)}, true).second, 0u);
    EXPECT_EQ(Lit(Lu_Vector{0, 0, 100}, Lu_Vector{0, 0, 1}, false).second, 0xDEADu) << "not written";
}

struct ExponentCase {
    const char* home;  // null: no file there
    const char* data;
    float exponent;
};

// The exponent is a static of the pipeline class, so these cases need only the folders, not a
// device or a view.
class SpecularFile : public testing::TestWithParam<ExponentCase> {};

TEST_P(SpecularFile, Exponent) {
    Folders folders;
    const ExponentCase& c = GetParam();
    if (c.home) folders.Write("home", c.home);
    if (c.data) folders.Write("data", c.data);
    EXPECT_EQ(Lu_GfxPipeline::specularExponent(), c.exponent) << (c.home ? c.home : "-") << " / "
                                                              << (c.data ? c.data : "-");
}

// A value counts only if it is a finite number above zero; zero, negatives, nan, inf, words and an
// empty file all give 25. Leading blanks and a trailing newline do no harm. The data folder serves
// when home has no file, and with both present home wins, as in 3 against 7.
INSTANTIATE_TEST_SUITE_P(Cases, SpecularFile,
                         testing::Values(ExponentCase{nullptr, nullptr, 25}, ExponentCase{"12.5", nullptr, 12.5f},
                                         ExponentCase{"  8\n", nullptr, 8}, ExponentCase{"0", nullptr, 25},
                                         ExponentCase{"-1", nullptr, 25}, ExponentCase{"nan", nullptr, 25},
                                         ExponentCase{"inf", nullptr, 25}, ExponentCase{"shiny", nullptr, 25},
                                         ExponentCase{"", nullptr, 25}, ExponentCase{nullptr, "7", 7},
                                         ExponentCase{"3", "7", 3}));

// A rejected value uses up the one read as well: after -1 the default stays, and the valid 9
// written later is ignored until resetSpecularExponent is called.
TEST(SpecularFileOnce, IsReadOnlyOncePerRun) {
    Folders folders;
    folders.Write("home", "-1");
    EXPECT_EQ(Lu_GfxPipeline::specularExponent(), 25.0f);
    folders.Write("home", "9");
    EXPECT_EQ(Lu_GfxPipeline::specularExponent(), 25.0f) << "not read again";
}

// ---- lights carried by models ----

TEST_F(PipelineLights, ModelLightsAreRegisteredAtTheirPlaceInTheWorld) {
    // Nodes 1 and 2 sit 20 and 30 along x from the root; each carries a light at its origin.
    AlignedBytes model = BuildModel(FixtureModel());
    // A quarter turn of yaw carries the offset (20, 0, 0) to (0, 0, 20), and adding the model's
    // place gives (100, 0, 20) for light 1.
    pipe_->registerModelLights(model.as<Lu_Model>(), Lu_Vector{100, 0, 0}, Lu_Vector{kQuarterTurn, 0, 0}, nullptr);
    ASSERT_EQ(pipe_->lightCount(), 3);
    const Lu_Vector p0 = pipe_->light(0).light.position, p1 = pipe_->light(1).light.position;
    EXPECT_NEAR(p0.x, 100, 1e-4);
    EXPECT_NEAR(p1.x, 100, 1e-4);
    EXPECT_NEAR(p1.z, 20, 1e-4) << "turned by the model's yaw";
    EXPECT_EQ(pipe_->light(1).color[0], 255.0f);
    EXPECT_EQ(pipe_->light(1).color[1], 128.0f);
}

TEST_F(PipelineLights, ModelLightsFollowThePoseAndTheCapacity) {
    AlignedBytes model = BuildModel(FixtureModel());
    std::vector<uint8_t> poseBytes(sizeof(Lu_ModelPose), 0);
    Lu_ModelPose* pose = reinterpret_cast<Lu_ModelPose*>(poseBytes.data());
    pose->partMask = 0b011;  // node 2 is gone
    pipe_->registerModelLights(model.as<Lu_Model>(), Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, pose);
    EXPECT_EQ(pipe_->lightCount(), 2);
    // Without a pose all three lights are offered again; two are already held, so 2 + 3 = 5 is cut
    // to the capacity of 4.
    pipe_->registerModelLights(model.as<Lu_Model>(), Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, nullptr);
    EXPECT_EQ(pipe_->lightCount(), 4) << "the buffer holds 4; the rest are dropped";
}

TEST_F(PipelineLights, ModelWithoutLightsRegistersNothingAndViewWithoutBufferRefuses) {
    ModelDesc desc = FixtureModel();
    for (ModelNodeDesc& n : desc.levels[0].nodes) n.lights.clear();
    AlignedBytes plain = BuildModel(desc);
    pipe_->registerModelLights(plain.as<Lu_Model>(), Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, nullptr);
    EXPECT_EQ(pipe_->lightCount(), 0);
    // The same view with room for 0 lights. Registering the three lights of the next model must
    // then leave the count at 0.
    pipe_->beginView(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, Lu_ViewSize{640, 480, 100}, kQuarterTurn, 0, 640, 0,
                     480, 0);
    AlignedBytes lit = BuildModel(FixtureModel());
    pipe_->registerModelLights(lit.as<Lu_Model>(), Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, nullptr);
    EXPECT_EQ(pipe_->lightCount(), 0);
}

// ---- lens flares ----

class LensFlares : public PipelineLights {
protected:
    void SetUp() override {
        PipelineLights::SetUp();
        dev_.pixel = 0xFFFFFF;  // nothing covers the lights
        dev_.mute("getName");
    }
    std::vector<std::string> Quads() { return dev_.callsOf("drawTexturedQuad"); }
    // Drawn at 0.5 and 0.1; the element at 0.9 lies above an intensity of 2/3.
    const Lu_FlareElement glare_[4] = {{0, 0.05f, 0.5f, 301}, {0.5f, 0.1f, 0.9f, 302}, {-1, 0.02f, 0.1f, 303},
                                       {0, 0, 0, 0}};
    // Both tables end at an element of zeros. The fields are the place along the axis, the half
    // size as a share of the 640 width, the threshold and the texture.
    const Lu_FlareElement axis_[2] = {{1, 0.01f, 0, 401}, {0, 0, 0, 0}};
};

TEST_F(LensFlares, LightAheadDrawsTheGlareElementsAboveTheirThresholds) {
    pipe_->registerLightSource(Light({0, 0, 100}, {200, 100, 50}, 1, 0, 50, 200));
    // The return value counts the registered lights, not the quads. Half sizes are 0.05·640 = 32
    // and 0.02·640 = 12.8 about the centre (320, 240). The axis table adds nothing, since the
    // light's flare field is 0.
    EXPECT_EQ(pipe_->drawLensFlares(glare_, axis_), 1);
    // Intensity (200 − 100)/150 = 2/3; fade (2/3 − 0.5)/0.5 = 1/3 and (2/3 − 0.1)/0.9 = 0.63.
    EXPECT_EQ(Quads(), (std::vector<std::string>{
                           "drawTexturedQuad 288 208 352 272 0 0 1 1 1 1 0x12d 66,33,16 - 1",
                           "drawTexturedQuad 307.2 227.2 332.8 252.8 0 0 1 1 1 1 0x12f 125,62,31 - 1"}));
    EXPECT_EQ(dev_.countOf("setModelTextures"), 1);
}

TEST_F(LensFlares, AxisFlareFadesWithDistanceOverFourOuterRadii) {
    Lu_LightSource l = Light({0, 0, 100}, {200, 200, 200}, 1, 0, 10, 50);  // beyond its outer radius
    // This field brings in the axis table, whose reach is 4·50 = 200. The glare table is silent,
    // as the light at 100 is already past its outer radius of 50.
    l.flare = 1;
    pipe_->registerLightSource(l);
    pipe_->drawLensFlares(glare_, axis_);
    // Intensity 1 − 100/200 = 0.5 on the axis table only.
    EXPECT_EQ(Quads(), (std::vector<std::string>{"drawTexturedQuad 313.6 233.6 326.4 246.4 0 0 1 1 1 1 0x191 "
                                                 "100,100,100 - 1"}));
}

TEST_F(LensFlares, NothingForLightsBehindCoveredOrTooFar) {
    pipe_->registerLightSource(Light({0, 0, -100}, {200, 100, 50}, 1, 0, 50, 200));  // behind
    pipe_->registerLightSource(Light({0, 0, 900}, {200, 100, 50}, 1, 0, 50, 200));   // beyond 4 × outer
    EXPECT_EQ(pipe_->drawLensFlares(glare_, axis_), 2);
    EXPECT_TRUE(Quads().empty());
    pipe_->registerLightSource(Light({0, 0, 100}, {200, 100, 50}, 1, 0, 50, 200));
    dev_.pixel = Packed(170, 85, 42);  // darker than 0.85 of the light in every channel
    EXPECT_EQ(pipe_->drawLensFlares(glare_, axis_), 3);
    EXPECT_TRUE(Quads().empty());
    dev_.pixel = Packed(171, 0, 0);  // one channel bright enough: the light shows
    // 0.85·200 = 170, so 171 in red alone is enough. The two quads are elements 301 and 303 of the
    // third light; the other two lights still draw nothing.
    pipe_->drawLensFlares(glare_, axis_);
    EXPECT_EQ(Quads().size(), 2u);
}

TEST_F(LensFlares, FlaresOffCentreLieOnTheAxisThroughTheCentre) {
    // Screen position (420, 240): axis (100, 0).
    pipe_->registerLightSource(Light({100 * 420.0f / 320, 0, 100}, {255, 255, 255}, 1, 0, 1000, 2000));
    // An element's centre is the screen centre plus its first field times the axis: -1 gives 320 -
    // 100 = 220 and 2 gives 320 + 200 = 520. The light's flare field is 0, so the call passes no
    // axis table.
    const Lu_FlareElement table[3] = {{-1, 0.01f, 0, 500}, {2, 0.01f, 0, 501}, {0, 0, 0, 0}};
    pipe_->drawLensFlares(table, nullptr);
    const std::vector<std::string> q = Quads();
    ASSERT_EQ(q.size(), 2u);
    // The comparison stops within the bottom edge, before its decimals, so small rounding in the
    // printed floats after that point does not matter.
    EXPECT_EQ(q[0].substr(0, 38), "drawTexturedQuad 213.6 233.6 226.4 246");
    EXPECT_EQ(q[1].substr(0, 38), "drawTexturedQuad 513.6 233.6 526.4 246");
}

}  // namespace
