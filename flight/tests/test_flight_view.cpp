// The flight view over a fixture mirror on the recording device under the real pipeline: the
// thrust levels, the camera of each view, the view change, the scene's clears, the flame puffs,
// the flash and low-health tint; the HUD's lead point, box and palette; and the frame profiler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/services.h"
#include "engine/testing/recording_device.h"
#include "flight/hud_draw.h"
#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/settings.h"
#include "netgame/client/client_comm.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "universe/services.h"
#include "universe/system_points.h"
#include "flight/tests/support_flight.h"

namespace {

class FlightView_ : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenFlightTestClient());
        pipeline_ = OpenRecordingPipeline(device_);
        saved_ = LiveSettings();
        LiveSettings().gfx_starfield = 100;
        LiveSettings().gfx_lensflares = 0;
        UniverseBackdrop() = 255;  // no backdrop model in this cache
        Client().state->viewMode = kViewFront;
        Client().ownShip.own.shipId = 5;
        Client().ownShip.own.targetId = -1;
        Client().ownShip.own.lastMunitionId = -1;
        Client().ownShip.own.weaponType = 255;  // no weapon list
        Client().ownShip.systems.pilotCondition = 100;
        FlightView() = FlightViewGlobals{};
    }
    void TearDown() override {
        ReleaseFlightViewResources();
        GfxPipeline = nullptr;
        delete pipeline_;
        RenderDevice = nullptr;
        std::memset(Client().flashColour, 0, 3);
        LiveSettings() = saved_;
        UniverseBackdrop() = 0;
        CloseFlightTestClient();
    }

    // A mirror entry with an index, an id and a kind at a position.
    UniMicro& Put(int16_t id, uint8_t kind, int32_t x, int32_t y, int32_t z, int32_t radius = 100) {
        return PutModelessMirrorEntry(id, kind, x, y, z, radius);
    }

    void Draw() { DrawUniverseClient(0, 0, 640, 480, BeginUniverseScene, EndUniverseScene, 1); }

    Lu_RecordingDevice device_;
    Lu_GfxPipeline* pipeline_ = nullptr;
    SettingsBlock saved_{};
};

// ---- thrust levels ----

TEST(ThrustLevels, RatesByRadiusAndTheLimits) {
    struct Case {
        int32_t radius;
        int step;
    };
    for (const Case& c : {Case{5120, 1}, Case{9000, 1}, Case{1023, 10}, Case{100, 10}, Case{1024, 5}, Case{2048, 2}}) {
        uint8_t a = 0, b = 0;
        StepThrustLevels(c.radius, 1, a, b);
        EXPECT_EQ(a, c.step) << c.radius;
        EXPECT_EQ(b, 0);
    }
    uint8_t a = 0, b = 0;
    for (int i = 0; i < 300; ++i) StepThrustLevels(100, 1, a, b);
    EXPECT_EQ(a, 255);
    for (int i = 0; i < 300; ++i) StepThrustLevels(100, 2, a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 255);
    StepThrustLevels(100, 7, a, b);  // other states leave both
    EXPECT_EQ(b, 255);
    for (int i = 0; i < 300; ++i) StepThrustLevels(100, 0, a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

// ---- views and cameras ----

TEST_F(FlightView_, CockpitViewsTurnTheOwnOrientationAndTheChaseViewsSitBehindTheirSubject) {
    Put(5, 0, 0, 0, 0, 68).orientation = Orientation{0, 0, 0};
    struct Case {
        int view;
        uint16_t yaw, pitch;
    };
    for (const Case& c : {Case{1, 0, 0}, Case{0, 49152, 0}, Case{2, 16384, 0}, Case{3, 32768, 0}, Case{21, 0, 0}}) {
        Client().state->viewMode = c.view;
        Draw();
        EXPECT_NEAR(Client().state->cameraAngles[0], c.yaw, 2) << c.view;
        EXPECT_EQ(Client().state->cameraPosition[2], 0) << c.view;
    }
    // Chase: (0, -R, -4R) behind and above the ship, looking at it.
    Client().state->viewMode = kViewChase;
    Draw();
    EXPECT_EQ(Client().state->cameraPosition[1], -68);
    EXPECT_EQ(Client().state->cameraPosition[2], -272);
    // Target chase without a target is the chase view; with a target not mirrored it keeps the
    // camera.
    Client().state->cameraPosition[2] = 999;
    Client().state->viewMode = kViewTargetChase;
    Draw();
    EXPECT_EQ(Client().state->cameraPosition[2], -272);
    Client().ownShip.own.targetId = 77;
    Client().state->cameraPosition[2] = 999;
    Draw();
    EXPECT_EQ(Client().state->cameraPosition[2], 999);
    // The weapon camera without a munition keeps the camera.
    Client().state->viewMode = kViewWeapon;
    Draw();
    EXPECT_EQ(Client().state->cameraPosition[2], 999);
}

TEST_F(FlightView_, AViewOutsideTheTableIsFatalAndTheDispatchCheckKnowsIt) {
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    SetFatalExitHook(ThrowFatal);
    for (int view : {6, 8, 11, 14, 15, 16, 18, 22}) {
        EXPECT_FALSE(IsDrawableView(view));
        Client().state->viewMode = view;
        try {
            Draw();
            ADD_FAILURE() << "view " << view << " drawn";
        } catch (const Fatal& f) {
            EXPECT_NE(f.text.find("Error 316"), std::string::npos) << f.text;
        }
    }
    for (int view : {0, 1, 2, 3, 4, 5, 7, 12, 13, 17, 19, 20, 21}) EXPECT_TRUE(IsDrawableView(view));
}

TEST_F(FlightView_, AViewChangeSkipsThreePresentsAndClearsGreyThreeTimes) {
    FlightView().fieldOfView = 30;
    SetClientViewMode(kViewChase);
    EXPECT_EQ(FlightView().fieldOfView, 60.0f);
    int flips = 0, greys = 0;
    for (int frame = 0; frame < 6; ++frame) {
        device_.clearCalls();
        Draw();
        flips += device_.countOf("flip");
        for (const std::string& call : device_.callsOf("clearRect"))
            if (call.find("0x404040") != std::string::npos) ++greys;
        if (frame < 3) {
            EXPECT_EQ(device_.countOf("flip"), 0) << frame;
        }
    }
    EXPECT_EQ(flips, 3);
    EXPECT_EQ(greys, 3);
}

TEST_F(FlightView_, LetterboxedViewsDrawNoHudAndClearOnlyTheMiddle) {
    Client().state->viewMode = kViewRespawn;
    device_.clearCalls();
    Draw();
    EXPECT_EQ(FlightView().viewport[1], 60);
    EXPECT_EQ(FlightView().viewport[3], 420);
    EXPECT_EQ(device_.countOf("beginImageQueue"), 0) << "the HUD was drawn";
    Client().state->viewMode = kViewFront;
    device_.clearCalls();
    Draw();
    EXPECT_EQ(FlightView().viewport[1], 0);
}

// ---- lights ----

TEST_F(FlightView_, PointLightRadiiScaleByIntensityAndTheScaleExponent) {
    UniMicro& lamp = Put(6, 5, 0, 0, 3000);
    lamp.value = 2;
    lamp.radiusShift = 3;
    Draw();
    ASSERT_EQ(pipeline_->lightCount(), 1);
    EXPECT_EQ(pipeline_->light(0).light.innerRadius, 1500.0f * 2 * 8);
    EXPECT_EQ(pipeline_->light(0).light.outerRadius, 250.0f * 2 * 8);
    EXPECT_EQ(pipeline_->light(0).light.position.z, 3000.0f * 8);
    // A flame puff's light takes its tint.
    lamp.kind = kFlamePuffKind;
    lamp.radiusShift = 0;
    lamp.colours[0] = PaintColour{10, 20, 30, 0};
    Draw();
    ASSERT_EQ(pipeline_->lightCount(), 1);
    EXPECT_EQ(pipeline_->light(0).light.color.r, 10);
    EXPECT_EQ(pipeline_->light(0).light.color.b, 30);
}

// ---- the scene's clears and the starfield ----

TEST_F(FlightView_, TheClearRuleOfNebulaBackdropLetterboxAndDepthBuffer) {
    struct Case {
        int nebula;
        uint8_t backdrop;
        int view;
        int depth;
        int blackClears, depthClears;
        int bandClears = 0;  // the letterbox's bands above and below the viewport, blacked
    };
    const Case cases[] = {
        {0, 0, kViewFront, 1, 1, 0},   {1, 255, kViewFront, 1, 1, 0}, {1, 0, kViewRespawn, 1, 1, 0, 2},
        {1, 0, kViewFront, 1, 0, 1},   {1, 0, kViewFront, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LiveSettings().gfx_nebula = c.nebula;
        LiveSettings().gfx_depth_buffer = c.depth;
        UniverseBackdrop() = c.backdrop;
        Client().state->viewMode = c.view;
        device_.clearCalls();
        Draw();
        int black = 0, bands = 0;
        for (const std::string& call : device_.callsOf("clearRect")) {
            if (call.size() < 4 || call.compare(call.size() - 4, 4, " 0x0") != 0) continue;
            std::istringstream in(call);
            std::string name;
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            in >> name >> x0 >> y0 >> x1 >> y1;
            // A band spans the width from the screen's top edge or to its bottom edge, not both.
            if ((y0 == 0.0f) != (y1 == 480.0f)) ++bands;
            else ++black;
        }
        EXPECT_EQ(black, c.blackClears) << c.nebula << " " << int(c.backdrop) << " " << c.view << " " << c.depth;
        EXPECT_EQ(bands, c.bandClears) << c.view;
        EXPECT_EQ(device_.countOf("clearDepth"), c.depthClears) << c.nebula << " " << int(c.backdrop);
    }
}

TEST_F(FlightView_, StarfieldPercentages) {
    auto stars = [this](int percent) {
        LiveSettings().gfx_starfield = percent;
        device_.clearCalls();
        Draw();
        return device_.countOf("drawPoint2D");
    };
    const int all = stars(100);
    EXPECT_GT(all, 100) << "no stars in the front view";
    EXPECT_EQ(stars(0), 0);
    const int half = stars(50);
    EXPECT_NEAR(half * 2, all, all / 10);
    EXPECT_EQ(device_.countOf("beginBatch"), 1);
    EXPECT_EQ(device_.countOf("endBatch"), 1);
}

// A cluster just inside and one just outside each edge's margin are told apart at 640 x 480 and
// at 800 x 600 (the margin is measured from the viewport's centre).
TEST_F(FlightView_, StarClustersAreCulledByTheMarginFromTheViewportCentre) {
    for (int size : {640, 800}) {
        const int w = size, h = size * 3 / 4;
        ScreenWidth = w, ScreenHeight = h;
        DrawUniverseClient(0, 0, w, h, BeginUniverseScene, EndUniverseScene, 1);
        Lu_Vector2 m;
        ASSERT_EQ(pipeline_->worldToScreen(Lu_Vector{5687, 5687, 16384}, &m, 0), 0);
        const float cx = w / 2.0f, cy = h / 2.0f, mx = m.x - cx, my = std::fabs(m.y - cy);
        const float perX = mx / 5687.0f, perY = my / 5687.0f;  // pixels per unit at depth 16384
        // Eight clusters: inside and outside of the right, left, bottom and top margins.
        const float xs[8] = {w + mx - 2, w + mx + 2, -mx + 2, -mx - 2, cx, cx, cx, cx};
        const float ys[8] = {cy, cy, cy, cy, h + my - 2, h + my + 2, -my + 2, -my - 2};
        std::vector<uint8_t> block(1840 + 16 * 8, 0);
        for (int k = 0; k < 8; ++k) {
            const float centre[3] = {(xs[k] - cx) / perX, (cy - ys[k]) / perY, 16384};
            std::memcpy(block.data() + k * 20, centre, 12);
            const int32_t one = 1, first = k;
            std::memcpy(block.data() + k * 20 + 12, &one, 4);
            std::memcpy(block.data() + k * 20 + 16, &first, 4);
            const float star[3] = {0, 0, 16384};
            const uint32_t white = 0xFFFFFF;
            std::memcpy(block.data() + 1840 + k * 16, star, 12);
            std::memcpy(block.data() + 1840 + k * 16 + 12, &white, 4);
        }
        UseStarfield(block.data(), int32_t(block.size()));
        device_.clearCalls();
        DrawUniverseClient(0, 0, w, h, BeginUniverseScene, EndUniverseScene, 1);
        EXPECT_EQ(device_.countOf("drawPoint2D"), 4) << w << " x " << h;
        UseStarfield(nullptr, 0);
    }
}

// ---- puffs and tint ----

TEST_F(FlightView_, FourPuffsPerThrusterColouredByModelAndNoneForTheOwnShipInTheCockpit) {
    UniMicro& other = Put(6, 1, 0, 0, 2000, 70);
    other.modelId = 144;
    other.thrustIndicator = 1;
    Client().state->drawState[0] = 200;  // forward level 200: four puffs, all at full intensity
    Draw();
    EXPECT_EQ(FlightView().lastPuffs, 4);
    // Any other model: (0, c/2, c) with each channel lowered by at most half.
    EXPECT_EQ(FlightView().lastPuffTint[0], 0);
    EXPECT_GE(FlightView().lastPuffTint[1], 63);
    EXPECT_LE(FlightView().lastPuffTint[1], 127);
    EXPECT_GE(FlightView().lastPuffTint[2], 127);
    // Reverse thrust uses the reverse thruster point; the forward level runs down meanwhile.
    other.thrustIndicator = 2;
    Client().state->drawState[0] = int16_t(200 << 8);
    Draw();
    EXPECT_EQ(FlightView().lastPuffs, 4);
    // Model 4501 burns orange: (c, c/2, 0).
    other.modelId = 4501;
    Draw();
    EXPECT_EQ(FlightView().lastPuffs, 4);
    EXPECT_GE(FlightView().lastPuffTint[0], 127);
    EXPECT_EQ(FlightView().lastPuffTint[2], 0);
    // The own ship thrusting: no puffs in the cockpit view, four in the chase view.
    UniMicro& own = Put(5, 0, 0, 0, 0, 70);
    own.modelId = 144;
    own.thrustIndicator = 1;
    other.thrustIndicator = 0;
    const int ownSlot = FindMirrorEntry(5);
    Client().state->drawState[0] = 0;
    Client().state->drawState[ownSlot] = 200;
    Draw();
    EXPECT_EQ(FlightView().lastPuffs, 0);
    Client().state->viewMode = kViewChase;
    Client().state->drawState[ownSlot] = 200;
    Draw();
    EXPECT_EQ(FlightView().lastPuffs, 4);
    for (int i = 0; i < Client().mirrorCount; ++i)
        if (Client().mirror[i].kind == kFlamePuffKind) {
            const int id = Client().mirror[i].id;
            EXPECT_EQ(id, -1) << "a puff outlived its frame";
        }
}

TEST_F(FlightView_, PuffsAreGoneAfterTheFrameAndAFullMirrorSkipsThem) {
    Put(6, 1, 0, 0, 2000, 600);
    const int before = Client().mirrorCount;
    UniMicro& puff = Put(7, kFlamePuffKind, 0, 0, 1000);
    puff.id = -2;
    Draw();
    EXPECT_EQ(int(Client().mirror[before].id), -1) << "the old puff was not removed";
    EXPECT_EQ(int(Client().mirror[0].id), 6);
}

TEST_F(FlightView_, LowHealthAndFlashTintTheView) {
    struct Case {
        uint8_t health;
        bool tinted;
        uint32_t red;
    };
    for (const Case& c : {Case{0, true, 255}, Case{1, true, 124}, Case{31, true, 4}, Case{32, false, 0}}) {
        Client().ownShip.systems.pilotCondition = c.health;
        device_.clearCalls();
        Draw();
        const auto fills = device_.callsOf("fillRect2D");
        ASSERT_EQ(fills.size(), c.tinted ? 1u : 0u) << int(c.health);
        if (c.tinted) {
            char want[32];
            std::snprintf(want, sizeof want, "0x%x 65", c.red);
            EXPECT_NE(fills[0].find(want), std::string::npos) << fills[0];
        }
    }
    Client().ownShip.systems.pilotCondition = 100;
    std::memset(Client().flashColour, 255, 3);
    const uint8_t fades[] = {229, 206, 185, 166};
    for (uint8_t want : fades) {
        Draw();
        EXPECT_EQ(Client().flashColour[0], want);
    }
    for (int i = 0; i < 80; ++i) Draw();
    EXPECT_EQ(Client().flashColour[1], 0);
}

// ---- what each kind of entry draws ----

// The first kind of the table that is not a point and has the sprite mode, or -1.
int KindOfSpriteMode(int mode) {
    for (int k = 0; k < 64; ++k)
        if (!KindInfo(uint8_t(k)).drawnAsPoint && KindInfo(uint8_t(k)).drawMode == mode) return k;
    return -1;
}

// Sprite modes through the pipeline: each sprite is two faces of its map; tinted modes colour
// the first corner; an id in none of the texture archives draws nothing and is not fatal.
TEST_F(FlightView_, SpriteModesDrawTheirLayersAndAnAbsentMapNothing) {
    SetFatalExitHook(ThrowFatal);
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    struct Case {
        int mode;
        int sprites;
        bool tinted;
    };
    int tried = 0;
    for (const Case& c : {Case{0, 1, false}, Case{1, 2, false}, Case{2, 3, false}, Case{3, 1, true},
                          Case{4, 1, true}, Case{5, 1, false}, Case{6, 0, false}}) {
        const int kind = KindOfSpriteMode(c.mode);
        if (kind < 0) continue;
        ++tried;
        Client().mirrorCount = 0;
        UniMicro& e = Put(6, uint8_t(kind), 0, 0, 3000, 100);
        e.pictureId = int16_t(kFlamePuffSprite);
        e.colours[0] = PaintColour{200, 100, 50, 0};
        device_.clearCalls();
        Draw();
        int faces = 0;
        for (const std::string& call : device_.callsOf("drawModelFace"))
            if (call.find(" " + std::to_string(kFlamePuffSprite) + " ") != std::string::npos) ++faces;
        EXPECT_EQ(faces, 2 * c.sprites) << "mode " << c.mode;
        int tinted = 0;
        for (const std::string& call : device_.callsOf("addVertex"))
            if (call.find("0x3264c8 ") != std::string::npos) ++tinted;
        EXPECT_EQ(tinted, c.tinted ? c.sprites : 0) << "mode " << c.mode;
        e.pictureId = 30001;  // no such map
        device_.clearCalls();
        try {
            Draw();
        } catch (const Fatal& f) {
            ADD_FAILURE() << "mode " << c.mode << ": " << f.text;
        }
        EXPECT_EQ(device_.countOf("drawModelFace"), 0) << "mode " << c.mode;
    }
    EXPECT_GE(tried, 3) << "the kind table has too few sprite kinds for this test";
}

// Point kinds are one particle of the kind's colour scaled by the brightness (the model byte).
TEST_F(FlightView_, PointKindsAreTheirColourTimesBrightness) {
    int kind = -1;
    for (int k = 0; k < 64 && kind < 0; ++k)
        if (KindInfo(uint8_t(k)).drawnAsPoint && (KindInfo(uint8_t(k)).colour[0] | KindInfo(uint8_t(k)).colour[1])) kind = k;
    ASSERT_GE(kind, 0);
    const ObjectKindInfo& info = KindInfo(uint8_t(kind));
    for (int16_t brightness : {100, 50, 7}) {
        Client().mirrorCount = 0;
        Put(6, uint8_t(kind), 0, 0, 3000).modelId = brightness;
        device_.clearCalls();
        Draw();
        ASSERT_EQ(device_.countOf("drawParticle"), 1) << brightness;
        const Lu_Color want{uint8_t(info.colour[0] * brightness / 100), uint8_t(info.colour[1] * brightness / 100),
                            uint8_t(info.colour[2] * brightness / 100)};
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x ", want.packed());
        const auto vertices = device_.callsOf("addVertex");
        ASSERT_FALSE(vertices.empty());
        EXPECT_NE(vertices.back().find(hex), std::string::npos) << vertices.back() << " want " << hex;
    }
}

// Model lights are off for 8 of every 32 frames, in a phase set by the low byte of the id.
TEST_F(FlightView_, ModelLightsBlinkByFrameAndId) {
    UniMicro& ship = Put(6, 1, 0, 0, 3000, 170);
    ship.modelId = 53;  // the backdrop sphere carries one light
    for (int16_t id : {6, 0x1F3}) {
        ship.id = id;
        int dark = 0;
        for (uint32_t frame = 0; frame < 32; ++frame) {
            Client().frameCount = frame;
            Draw();
            const bool lit = pipeline_->lightCount() > 0;
            EXPECT_EQ(lit, ((frame + uint8_t(id)) & 0x14) != 0) << id << " " << frame;
            if (!lit) ++dark;
        }
        EXPECT_EQ(dark, 8) << id;
    }
    Client().frameCount = 0;
}

// Model 4501 lights its lamp only with a model state of two or more parts whose second part's
// first angle is above 0.3.
TEST_F(FlightView_, TheShuttleLampFollowsItsRamp) {
    UniMicro& ship = Put(6, 1, 0, 0, 3000, 170);
    ship.modelId = 4501;
    Client().frameCount = 0;  // a lit phase for id 6
    auto lights = [this] {
        Draw();
        return pipeline_->lightCount();
    };
    EXPECT_EQ(lights(), 0) << "no model state";
    struct Case {
        int32_t parts;
        float ramp;
        bool lit;
    };
    for (const Case& c : {Case{1, 1.0f, false}, Case{2, 0.3f, false}, Case{2, 0.31f, true}, Case{3, 1.5f, true}}) {
        uint16_t handle = 0;
        const int32_t size = int32_t(sizeof(Lu_ModelPose) + c.parts * sizeof(Lu_PosedNode));
        auto* pose = static_cast<Lu_ModelPose*>(DREXL_NewHandle(&handle, size));
        ASSERT_NE(pose, nullptr);
        std::memset(pose, 0, size_t(size));
        pose->partMask = 0xFFFFFFFFu;
        pose->posedCount = c.parts;
        if (c.parts > 1) const_cast<Lu_PosedNode*>(pose->node(1))->angles[0] = c.ramp;
        DREXL_UnRequest(pose);
        ship.modelBlock = handle;
        EXPECT_EQ(lights() > 0, c.lit) << c.parts << " " << c.ramp;
        ship.modelBlock = 0;
        DREXL_FreeHandle(handle);
    }
    Client().frameCount = 0;
}

// The speaker of the front comm message gets a white diamond of half its projected width,
// held to 5..100; none behind the camera, without a mirror entry or without a message.
TEST_F(FlightView_, SpeakerMarkerDiamond) {
    Client().ownShip.systems.avionicsRating = 100;
    UniMicro& speaker = Put(6, 1, 0, 0, 3000, 100);
    auto diamond = [this] {
        device_.clearCalls();
        Draw();
        std::vector<std::string> white;
        for (const std::string& call : device_.callsOf("drawLine2D"))
            if (call.find("0xffffff 0xffffff") != std::string::npos) white.push_back(call);
        return white;
    };
    EXPECT_TRUE(diamond().empty()) << "no message";
    ClientQueueCommMessage(-1, 0, "Clear to launch.", 6);
    ASSERT_NE(FrontCommMessage(), nullptr);
    auto lines = diamond();
    ASSERT_EQ(lines.size(), 4u);
    Lu_Vector2 size;
    pipeline_->projectSize(3000, 100, &size);
    const int c = int(size.x);
    ASSERT_GT(c, 5);
    ASSERT_LT(c, 100);
    float x0, y0, x1, y1;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "drawLine2D %f %f %f %f", &x0, &y0, &x1, &y1), 4) << lines[0];
    EXPECT_NEAR(x1 - x0, float(c), 0.01f);
    EXPECT_NEAR(y1 - y0, float(c), 0.01f);
    // Far away: held to 5; very near: held to 100.
    for (const auto& [z, held] : {std::pair{2000000, 5}, std::pair{120, 100}}) {
        speaker.position[2] = z;
        lines = diamond();
        ASSERT_EQ(lines.size(), 4u) << z;
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "drawLine2D %f %f %f %f", &x0, &y0, &x1, &y1), 4);
        EXPECT_NEAR(x1 - x0, float(held), 0.01f) << z;
    }
    speaker.position[2] = -3000;
    EXPECT_TRUE(diamond().empty()) << "behind the camera";
    speaker.position[2] = 3000;
    speaker.id = 9;
    Client().mirrorIndex[6] = -1;
    EXPECT_TRUE(diamond().empty()) << "not mirrored";
    ClearCommQueue();
}

// Once per picture of the universe the device loads the textures of the mirror's objects: a
// sprite's map, a model's named maps; point kinds and absent models give nothing, and with
// textures off the device is given nothing.
TEST_F(FlightView_, ObjectTexturesArePreloadedOncePerPicture) {
    int pointKind = -1;
    for (int k = 0; k < 64 && pointKind < 0; ++k)
        if (KindInfo(uint8_t(k)).drawnAsPoint) pointKind = k;
    ASSERT_GE(pointKind, 0);
    Put(6, 1, 0, 0, 3000).pictureId = int16_t(kFlamePuffSprite);
    Put(7, 1, 0, 0, 3000).modelId = 4501;  // its hull map is 13
    UniMicro& point = Put(8, uint8_t(pointKind), 0, 0, 3000);
    point.pictureId = 999;
    Put(9, 1, 0, 0, 3000).modelId = 31999;  // no such model
    auto preloads = [this] {
        device_.clearCalls();
        Draw();
        return device_.callsOf("preloadTexture");
    };
    ResetPreload();
    const auto first = preloads();
    EXPECT_EQ(first.size(), 2u);
    auto has = [&first](uint32_t id) {
        char want[32];
        std::snprintf(want, sizeof want, "preloadTexture 0x%x", id);
        for (const std::string& call : first)
            if (call == want) return true;
        return false;
    };
    EXPECT_TRUE(has(kFlamePuffSprite));
    EXPECT_TRUE(has(13));
    EXPECT_FALSE(has(999));
    EXPECT_TRUE(preloads().empty()) << "preloaded twice";
    ResetPreload();
    LiveSettings().gfx_no_textures = 1;
    EXPECT_TRUE(preloads().empty());
    EXPECT_TRUE(preloads().empty());
}

// ---- the HUD ----

TEST(HudFrame, LeadPointStates) {
    ClientGlobals& c = Client();
    HudGlobals& h = Hud();
    c.ownShip.own.velocity[0] = c.ownShip.own.velocity[1] = c.ownShip.own.velocity[2] = 0;
    h.weaponSpeed = 100;
    h.weaponRange = 100000;
    // A stationary target: the lead point is the aim point.
    h.aim[0] = 0, h.aim[1] = 0, h.aim[2] = 5000;
    h.targetDistance = 5000;
    std::memset(c.target.velocity, 0, sizeof c.target.velocity);
    ComputeLeadPoint();
    EXPECT_EQ(h.leadState, 1);
    EXPECT_EQ(h.lead[2], 5000);
    // A crossing target: the lead point lies ahead of it along its motion.
    c.target.velocity[0] = 50 * 256;
    ComputeLeadPoint();
    EXPECT_EQ(h.leadState, 1);
    EXPECT_GT(h.lead[0], 0);
    // Relative speed equal to the projectile speed (closing): nudged, still a lead point.
    c.target.velocity[0] = 0;
    c.target.velocity[2] = -100 * 256;
    ComputeLeadPoint();
    EXPECT_EQ(h.leadState, 1);
    EXPECT_LT(h.lead[2], 5000);
    // Receding faster than the projectile: no time, state 0.
    c.target.velocity[2] = 300 * 256;
    ComputeLeadPoint();
    EXPECT_EQ(h.leadState, 0);
    // The lead point beyond range: 3; only the target beyond range: 2.
    c.target.velocity[2] = 0;
    c.target.velocity[0] = 50 * 256;
    h.weaponRange = 5100;
    ComputeLeadPoint();
    EXPECT_EQ(h.leadState, 3);
    c.target.velocity[0] = 0;
    h.weaponRange = 5000;
    h.targetDistance = 5001;
    ComputeLeadPoint();
    EXPECT_EQ(h.leadState, 2);
    std::memset(c.target.velocity, 0, sizeof c.target.velocity);
}

TEST_F(FlightView_, BracketsWhileScanningLockingAndLocked) {
    Put(6, 1, 0, 0, 3000, 100);
    Client().ownShip.own.targetId = 6;
    Client().ownShip.systems.avionicsRating = 100;
    auto lines = [this](int16_t lock) {
        Client().target.lockCounter = lock;
        device_.clearCalls();
        Draw();
        return device_.countOf("drawLine2D");
    };
    // Scanning: two squares with their diagonals (no lead point) = 12 lines; locking adds four
    // corner marks of two lines each; at 0 the squares coincide (still drawn twice).
    EXPECT_EQ(lines(30), 12);
    EXPECT_EQ(lines(0), 12);
    EXPECT_EQ(lines(-24), 20);
    EXPECT_EQ(lines(-48), 20);
    EXPECT_EQ(Hud().bracketAngles[0], int16_t(0));
    lines(30);
    EXPECT_EQ(Hud().bracketAngles[0], int16_t(30 * 256));
    EXPECT_EQ(Hud().bracketAngles[1], int16_t(-30 * 256));
    // No target: no brackets.
    Client().ownShip.own.targetId = -1;
    EXPECT_EQ(lines(30), 0);
}

// The next route gate: on screen its chevrons unfold by 2250 a frame up to 0xC000 (one more
// chevron per quarter turn passed, four a quarter turn apart at the end); off screen they fold by
// 6500 a frame and a yellow arrow from the centre points at it, yellow and olive when behind.
TEST_F(FlightView_, RouteGateChevronsUnfoldOnScreenAndTheArrowPointsOffScreen) {
    Client().ownShip.systems.avionicsRating = 100;
    UniMicro& gate = Put(6, 1, 0, 0, 3000, 200);
    struct Stroke {
        float x0, y0, x1, y1;
        unsigned colour;
    };
    auto frame = [this] {
        device_.clearCalls();
        Draw();
        std::vector<Stroke> out;
        for (const std::string& call : device_.callsOf("drawLine2D")) {
            Stroke l{};
            unsigned c1 = 0;
            if (std::sscanf(call.c_str(), "drawLine2D %f %f %f %f 0x%x 0x%x", &l.x0, &l.y0, &l.x1, &l.y1, &l.colour,
                            &c1) == 6 &&
                (l.colour == 0x00FFFF || l.colour == 0x008080))
                out.push_back(l);
        }
        return out;
    };
    Hud().routeAnimation = 0;
    for (int16_t none : {int16_t(-1), int16_t(99)}) {
        Client().ownShip.own.nextGate = none;
        EXPECT_TRUE(frame().empty()) << none;
        EXPECT_EQ(Hud().routeAnimation, 0) << none;
    }
    Client().ownShip.own.nextGate = 6;
    auto chevrons = [](int32_t a) { return (a >= 0) + (a > 0) + (a > 0x4000) + (a > 0x8000); };
    std::vector<Stroke> lines;
    for (int i = 1; i <= 25; ++i) {
        lines = frame();
        const int32_t a = std::min(2250 * i, 0xC000);
        ASSERT_EQ(Hud().routeAnimation, a) << i;
        ASSERT_EQ(lines.size(), size_t(2 * chevrons(a))) << i;
    }
    // Four chevrons whose tips sit at the projected width from the gate's centre on the four axes.
    Lu_Vector2 centre, size;
    ASSERT_EQ(pipeline_->worldToScreen(Lu_Vector{0, 0, 3000}, &centre, 1), 0);
    pipeline_->projectSize(float(ApproxLength3D(0, 0, 3000)), 200, &size);
    const float w = float(int32_t(size.x));
    ASSERT_GT(w, 10.0f);
    const float tips[4][2] = {{0, -w}, {w, 0}, {0, w}, {-w, 0}};
    for (const auto& t : tips) {
        bool found = false;
        for (size_t i = 0; i < lines.size(); i += 2)
            found |= std::fabs(lines[i].x1 - (centre.x + t[0])) <= 1 && std::fabs(lines[i].y1 - (centre.y + t[1])) <= 1 &&
                     lines[i].x1 == lines[i + 1].x0 && lines[i].y1 == lines[i + 1].y0;
        EXPECT_TRUE(found) << t[0] << " " << t[1];
    }
    // In front but beside the screen: folding by 6500 while positive, one yellow arrow (barb to
    // tip, tip to barb) 27 long to the right of the centre.
    gate.position[0] = 100000;
    int32_t a = 0xC000;
    for (int i = 0; i < 9; ++i) {
        lines = frame();
        if (a > 0) a -= 6500;
        ASSERT_EQ(Hud().routeAnimation, a) << i;
        ASSERT_EQ(lines.size(), 2u) << i;
        EXPECT_EQ(lines[0].colour, 0x00FFFFu);
        EXPECT_NEAR(lines[0].x1, 320.0f + 27.0f, 2.0f);
        EXPECT_NEAR(lines[0].y1, 240.0f, 0.5f);
    }
    EXPECT_LT(a, 0) << "it may end below zero";
    // Behind and to the left: 27 to the left, yellow while bit 4 of the frame counter is set.
    gate.position[0] = -3000, gate.position[2] = -3000;
    for (const auto& [count, colour] : {std::pair{16u, 0x00FFFFu}, std::pair{15u, 0x008080u}}) {
        Client().frameCount = count;
        lines = frame();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].colour, colour);
        EXPECT_NEAR(lines[0].x1, 320.0f - 27.0f, 0.5f);
    }
    Client().frameCount = 0;
    // Back on screen from below zero: no chevron until the value is back at zero or above.
    gate.position[0] = 0, gate.position[2] = 3000;
    lines = frame();
    EXPECT_EQ(Hud().routeAnimation, a + 2250);
    EXPECT_EQ(lines.size(), size_t(2 * chevrons(a + 2250)));
    Client().ownShip.own.nextGate = -1;
    Hud().routeAnimation = 0;
}

// The lead point takes the selected weapon's speed and range from its template; a ship without
// a weapon list (255, or 63 as its six bits travel) has none.
TEST_F(FlightView_, TheLeadPointUsesTheSelectedWeaponsTemplate) {
    Put(6, 1, 0, 0, 3000, 100);
    Client().ownShip.own.targetId = 6;
    Client().ownShip.systems.avionicsRating = 100;
    Client().target.lockCounter = 30;
    struct Case {
        uint8_t weapon;
        int state;
    };
    for (const Case& k : {Case{0, 1}, Case{255, 0}, Case{63, 0}}) {
        Client().ownShip.own.weaponType = k.weapon;
        Draw();
        EXPECT_EQ(Hud().leadState, k.state) << int(k.weapon);
        if (k.state) {
            EXPECT_EQ(Hud().weaponRange, kWeaponTemplates[k.weapon].range);
        }
    }
    Client().ownShip.own.weaponType = 0;
    Put(7, 1, 0, 0, kWeaponTemplates[0].range + 5000, 100);
    Client().ownShip.own.targetId = 7;
    Draw();
    EXPECT_EQ(Hud().leadState, 3) << "a stationary target beyond range";
}

// Gun sights in the front view: one per mount of the selected weapon that the hull's model has,
// half the weapon's range ahead of it (or at the target when nearer), 286 when every mount fires
// together, 284 otherwise; none without a weapon or in another view.
TEST_F(FlightView_, GunSightsMarkEachMountOfTheSelectedWeapon) {
    OwnShipState& own = Client().ownShip.own;
    own.hullKind = 0;
    const int32_t model = GetHullModelId(0);
    ASSERT_GE(model, 0);
    std::vector<SystemPoint> points;
    ForEachModelPoint(model, [&](const SystemPoint& p) {
        points.push_back(p);
        return true;
    });
    ASSERT_GE(points.size(), 2u) << "the hull model has points to mount weapons on";
    SystemPoint none;
    ASSERT_FALSE(FindSystemPoint(model, 62, &none));
    Client().ownShip.systems.avionicsRating = 100;
    own.weaponType = 0;
    const uint8_t state[7] = {3, uint8_t(points[0].key), 62, uint8_t(points[1].key), 63, 63, 63};
    std::memcpy(own.weaponState, state, sizeof state);
    auto sights = [&](uint32_t image) {
        std::vector<HudDrawEntry> log;
        SetHudDrawLog(&log);
        Draw();
        SetHudDrawLog(nullptr);
        std::vector<std::pair<int, int>> at;
        for (const HudDrawEntry& e : log)
            if (e.kind == 'i' && e.id == image) at.emplace_back(e.x, e.y);
        return at;
    };
    own.multifire = 0;
    const auto plain = sights(284);
    ASSERT_EQ(plain.size(), 2u) << "a key the model lacks has no sight";
    EXPECT_TRUE(sights(286).empty());
    const int32_t reach = kWeaponTemplates[0].range / 2;
    for (size_t i = 0; i < 2; ++i) {
        int32_t p[3];
        GetSystemPointPositionById(model, points[i].key, p);
        Lu_Vector2 s;
        ASSERT_EQ(GfxPipeline->worldToScreen(Lu_Vector{float(p[0]), float(p[1]), float(p[2] + reach)}, &s, 0), 0);
        EXPECT_EQ(plain[i], std::make_pair(int(s.x) - 5, int(s.y) - 5)) << i;
    }
    own.multifire = 1;
    EXPECT_EQ(sights(286).size(), 2u);
    own.weaponType = 63;
    EXPECT_TRUE(sights(286).empty()) << "no weapon";
    own.weaponType = 0;
    Client().state->viewMode = kViewFront + 1;
    EXPECT_TRUE(sights(286).empty()) << "not the front view";
    Client().state->viewMode = kViewFront;
}

TEST(HudFrame, BoxPaletteAndTargetColours) {
    FlightView().viewport[0] = 0, FlightView().viewport[1] = 0;
    FlightView().viewport[2] = 640, FlightView().viewport[3] = 480;
    float x = -50, y = 1000;
    EXPECT_TRUE(ClampToHudBox(x, y));
    EXPECT_EQ(x, 80.0f);
    EXPECT_EQ(y, 420.0f);
    x = 320, y = 240;
    EXPECT_FALSE(ClampToHudBox(x, y));
    EXPECT_EQ(HudPaletteColour(4), 0x007F00u);
    EXPECT_EQ(HudPaletteColour(99), HudPaletteColour(0));
    EXPECT_EQ(HudPaletteColour(-1), 0x7F407Fu);
    Client().target.lockCounter = -48;
    Hud().leadState = 2;
    EXPECT_EQ(TargetColour(), 0x00FFFFu);
    Client().target.lockCounter = 0;
    EXPECT_EQ(TargetColour(), 0x008080u);
    Hud().leadState = 0;
}

TEST(HudFrame, RowsShowByAvionicsLevel) {
    // Level 0 rows only at avionics 0; every row up to 60 at 60.
    int levelZero = 0, upTo60 = 0;
    for (const CockpitElement& e : kCockpitElementTable) {
        if (!e.enabled) continue;
        if (e.level == 0) ++levelZero;
        if (e.level <= 60) ++upTo60;
    }
    EXPECT_EQ(levelZero, 6);
    EXPECT_EQ(upTo60, 28);
    EXPECT_FALSE(kCockpitElementTable[31].enabled);
}

// ---- the profiler ----

TEST(Profiler, PublishesEvery25FramesAndCountsNestedTimeOnce) {
    plat::FakeClock clock{1000000};
    plat::ScopedClock scoped{clock};
    FrameProfilerState p;
    char text[16];
    EXPECT_STREQ(p.FormatFPS(text, sizeof text), "----");
    p.Toggle();
    for (int i = 0; i < 25; ++i) {
        p.BeginFrame();
        p.EnterSection(0);
        p.EnterSection(1);
        clock.Advance(10);  // one tick drawing inside the simulation
        p.LeaveSection(1);
        clock.Advance(10);  // one tick of simulation
        p.LeaveSection(0);
        clock.Advance(20);
        p.EndFrame();
    }
    ASSERT_TRUE(p.Published());
    EXPECT_EQ(p.PublishedTotal(), 100);
    EXPECT_STREQ(p.FormatFPS(text, sizeof text), "25.00");
    EXPECT_EQ(p.PublishedCategory(0), 25);
    EXPECT_EQ(p.PublishedCategory(1), 25);
    EXPECT_EQ(p.PublishedCategory(4), 50);
}

TEST(Profiler, UnderATickReadsDashesAndTheStackHoldsFifteen) {
    plat::FakeClock clock{1000000};
    plat::ScopedClock scoped{clock};
    FrameProfilerState p;
    p.Toggle();
    for (int i = 0; i < 25; ++i) {
        p.BeginFrame();
        p.EndFrame();
    }
    char text[16];
    EXPECT_TRUE(p.Published());
    EXPECT_STREQ(p.FormatFPS(text, sizeof text), "----");
    for (int i = 0; i < 16; ++i) p.EnterSection(2);
    EXPECT_EQ(p.Depth(), 15);
    p.LeaveSection(3);  // not the innermost: nothing
    EXPECT_EQ(p.Depth(), 15);
    p.LeaveSection(2);
    EXPECT_EQ(p.Depth(), 14);
    p.EnterSection(6);  // no such category
    EXPECT_EQ(p.Depth(), 14);
    p.Toggle();
    EXPECT_FALSE(p.Enabled());
    EXPECT_EQ(p.Depth(), 0);
}

}  // namespace

TEST_F(FlightView_, TheRecordingMarkBlinksAndShowsHowFullTheRecordingIs) {
    device_.clearCalls();
    DrawRecordingIndicator();
    EXPECT_EQ(device_.countOf("fillRect2D"), 0) << "nothing while the recorder is idle";
    ASSERT_TRUE(TheFlightRecorder().Start(kRecordingSizeMin));
    for (uint32_t frame : {16u, 15u}) {
        Client().frameCount = frame;
        device_.clearCalls();
        std::vector<HudDrawEntry> log;
        SetHudDrawLog(&log);
        DrawRecordingIndicator();
        SetHudDrawLog(nullptr);
        ASSERT_EQ(log.size(), frame & 16 ? 1u : 0u) << "the dot blinks every 16 frames";
        if (!log.empty()) {
            EXPECT_EQ(log[0].kind, 'i');
            EXPECT_EQ(log[0].id, 583u);
            EXPECT_EQ(std::make_pair(log[0].x, log[0].y), std::make_pair(2, 19));
        }
        EXPECT_EQ(device_.countOf("fillRect2D"), 2);
        EXPECT_EQ(device_.countOf("drawLine2D"), 1);
    }
    TheFlightRecorder().Stop();
    Client().frameCount = 0;
}
