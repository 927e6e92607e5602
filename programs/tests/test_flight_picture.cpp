// A fixed picture of the flight view: a small hand-made scene (the nebula backdrop, the
// starfield, a station and a ship as lit models, the ship's thrust flames, a planet and a moon
// as sprites) seen from a fixed cockpit, drawn by the Glide device on the software GPU exactly as
// the program opens it, and compared with the hash of the picture that was checked by eye.
// Any change to how the universe is drawn, to the software rasterizer or to the default data's
// models, textures and starfield changes the hash; the failure message says how to look at the
// new picture and how to accept it. QV_FLIGHT_PICTURE=<file.ppm> writes the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/glide/glide_device.h"
#include "engine/host.h"
#include "engine/pipeline/pipeline.h"
#include "engine/render_device.h"
#include "flight/hud_draw.h"
#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/softgpu/glide_layer.h"
#include "platform/window.h"
#include "programs/quorvane/spine.h"
#include "flight/tests/support_flight.h"
#include "programs/testing/game_devices.h"
#include "programs/tests/support_game.h"

void CloseArchives();

namespace {

// The accepted picture's hash (FNV-1a over the 640 x 480 pixels, 0x00BBGGRR, row by row).
constexpr uint64_t kAcceptedPicture = 0xA373C94729D077C1ULL;

constexpr int kWidth = 640, kHeight = 480;

[[noreturn]] void ThrowOnFatal(int) {
    const auto& boxes = plat::RecordedBoxes();
    const std::string text = boxes.empty() ? std::string() : boxes.back().text;
    plat::ClearRecordedBoxes();
    throw std::runtime_error("fatal: " + text);
}

class FlightPicture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(ThrowOnFatal);
        MakeTestHome("/tmp/qv-picture-XXXXXX", home_);
        saved_ = LiveSettings();
        ASSERT_EQ(LoadSettings(""), 0);
        ASSERT_EQ(DREXL_Init(32768, 98304, 64512, kGameArchiveList), 0);
        LoadTrigTables();
        ASSERT_TRUE(OpenGameGlideDevice("picture", shown_));  // 640 x 480, the picture's size
        ASSERT_EQ(ScreenWidth, kWidth);
        ASSERT_EQ(ScreenHeight, kHeight);
        ASSERT_TRUE(CreateClientState());
        FlightView() = FlightViewGlobals{};
    }
    void TearDown() override {
        ReleaseFlightViewResources();
        UniverseBackdrop() = 255;
        FreeClientState();
        Client().ownShip = OwnShipRecord{};
        Client().target = TargetInfo{};
        Client().mirrorCount = 0;
        delete GfxPipeline;
        GfxPipeline = nullptr;
        delete RenderDevice;
        RenderDevice = nullptr;
        plat::DestroyMainWindow();
        FreeTextureArchiveIndex();
        sg::GlideSystem::shared().reset();
        ReleaseTrigTables();
        DREXL_Shutdown();
        CloseArchives();
        SetFatalExitHook(nullptr);
        LiveSettings() = saved_;
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

    UniMicro& Put(int16_t id, uint8_t kind, int32_t x, int32_t y, int32_t z, int32_t radius) {
        return PutModelessMirrorEntry(id, kind, x, y, z, radius);
    }

    // The fixed scene, drawn as the program draws it: past the grey clears and present skips of
    // the view change, the fifth frame is the picture.
    void DrawFixedScene() {
        SettingsBlock& s = LiveSettings();
        s.gfx_starfield = 100;
        s.gfx_lensflares = 1;
        ClientRandom().Seed(1);
        UniverseBackdrop() = 0;  // the nebula of the solar system
        ClientGlobals& c = Client();
        c.state->viewMode = kViewFront;
        c.ownShip.own.shipId = 5;
        c.ownShip.own.targetId = -1;
        c.ownShip.own.lastMunitionId = -1;
        c.ownShip.own.nextGate = -1;
        c.ownShip.systems.pilotCondition = 100;
        // The own ship at the centre of the view, looking down +z a little turned and raised, so
        // that the backdrop and the starfield are not seen square on.
        UniMicro& own = Put(5, 0, 0, 0, 0, 70);
        own.modelId = 4501;
        own.orientation = Orientation{0x0600, 0x0300, 0};
        c.ownShip.own.orientation = own.orientation;
        // A station ahead and to the left, a ship thrusting across the view, a planet and a moon.
        UniMicro& station = Put(6, 3, -9000, -2500, 42000, 3000);
        station.modelId = 707;
        station.orientation = Orientation{0x2000, 0, 0};
        UniMicro& ship = Put(7, 1, 300, -100, 1200, 70);
        ship.modelId = 4501;
        ship.orientation = Orientation{0x4000, 0x0400, 0};
        ship.thrustIndicator = 1;
        Put(8, 22, 60000, 30000, 400000, 40000).pictureId = 178;
        Put(9, 26, 20000, 22000, 300000, 6000).pictureId = 182;
        c.state->drawState[FindMirrorEntry(7)] = 200;
        for (int frame = 0; frame < 5; ++frame) {
            ++c.frameCount;
            DrawUniverseClient(0, 0, kWidth, kHeight, BeginUniverseScene, EndUniverseScene, 0);
        }
    }

    // The cockpit with full avionics, the flight page on the left display, looking at the
    // Training Base's model (707, radius 585) straight ahead at `distance`; the fifth frame is
    // drawn with the HUD when `hud` is set.
    void DrawBaseAhead(int32_t distance, bool hud) {
        LiveSettings().gfx_starfield = 100;
        ClientRandom().Seed(1);
        UniverseBackdrop() = 0;
        ClientGlobals& c = Client();
        c.mirrorCount = 0;
        c.frameCount = 0;
        c.state->viewMode = kViewFront;
        c.ownShip = OwnShipRecord{};
        c.ownShip.own.shipId = 5;
        c.ownShip.own.targetId = -1;
        c.ownShip.own.lastMunitionId = -1;
        c.ownShip.own.nextGate = -1;
        c.ownShip.own.weaponType = 255;
        c.ownShip.own.mfdPages[0] = 1;
        c.ownShip.own.throttlePercent = 100;
        c.ownShip.systems.pilotCondition = 100;
        c.ownShip.systems.avionicsRating = 100;
        c.ownShip.systems.hullPercent = 100;
        c.ownShip.systems.lifeSupportPercent = 100;
        Put(5, 0, 0, 0, 0, 70);
        UniMicro& base = Put(6, 3, 0, 0, distance, 585);
        base.modelId = 707;
        base.orientation = Orientation{0x2000, 0x0800, 0};
        for (int frame = 0; frame < 5; ++frame) {
            ++c.frameCount;
            DrawUniverseClient(0, 0, kWidth, kHeight, BeginUniverseScene, EndUniverseScene, hud && frame == 4);
        }
    }

    std::string home_;
    SettingsBlock saved_{};
    sg::MemoryPresenter shown_;
};

uint64_t PictureHash() {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = RenderDevice->readPixel(float(x), float(y)) & 0xFFFFFF;
            for (int b = 0; b < 3; ++b) {
                h ^= (p >> (8 * b)) & 0xFF;
                h *= 0x100000001B3ULL;
            }
        }
    return h;
}

void WritePicture(const std::string& path) { WriteScreenPicture(RenderDevice, path); }

TEST_F(FlightPicture, AFixedSceneDrawsTheAcceptedPicture) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    DrawFixedScene();
    EXPECT_GE(FlightView().lastDrawCalls, 4) << "not every object was drawn";
    EXPECT_EQ(FlightView().lastPuffs, 4) << "the ship's flames";
    const std::string out = std::getenv("QV_FLIGHT_PICTURE") ? std::getenv("QV_FLIGHT_PICTURE") : "";
    if (!out.empty()) WritePicture(out);
    // Whatever the hash says: the planet beyond the backdrop sphere shows over the sky.
    Lu_Vector2 planet;
    ASSERT_EQ(GfxPipeline->worldToScreen(Lu_Vector{60000, 30000, 400000}, &planet, 1), 0);
    const uint32_t p = RenderDevice->readPixel(planet.x, planet.y);
    EXPECT_GT((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF), 300u)
        << "the planet is hidden behind the nebula at " << planet.x << ", " << planet.y;
    const uint64_t hash = PictureHash();
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llXULL", static_cast<unsigned long long>(hash));
    EXPECT_EQ(hash, kAcceptedPicture)
        << "the flight view's picture changed. Look at it with QV_FLIGHT_PICTURE=/tmp/flight.ppm "
           "programs_test_flight_picture; if the change is intended, set kAcceptedPicture in "
           "programs/tests/test_flight_picture.cpp to "
        << text << " (a faster rasterizer must keep the picture exactly).";
}

// The recorder's mark in the top-left corner is drawn over the finished scene: the red dot at
// (2, 19) while bit 4 of the frame counter is set, and the bar of how full the recording is.
TEST_F(FlightPicture, TheRecordingMarkShowsOverTheScene) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    ASSERT_TRUE(TheFlightRecorder().Start(kRecordingSizeMin));
    for (const uint32_t first : {11u, 27u}) {  // the last frame is 16 (dot on), then 32 (off)
        Client().frameCount = first;
        Client().mirrorCount = 0;
        DrawFixedScene();
        const bool on = (Client().frameCount & 16) != 0;
        const uint32_t dot = RenderDevice->readPixel(5, 22);
        const uint32_t r = dot & 0xFF, g = (dot >> 8) & 0xFF, b = (dot >> 16) & 0xFF;
        if (on) {
            EXPECT_GT(r, 150u) << std::hex << dot;
            EXPECT_LT(g + b, r) << std::hex << dot;
        } else {
            EXPECT_LT(r, 150u) << "the dot blinks: " << std::hex << dot;
        }
        const uint32_t bar = RenderDevice->readPixel(30, 20);
        EXPECT_EQ(bar & 0xF0F0F0, 0x808080u & 0xF0F0F0) << std::hex << bar;
    }
    TheFlightRecorder().Stop();
    Client().frameCount = 0;
}

// The HUD is drawn over whatever the scene holds: with the base filling the middle of the view,
// the left display's panel and its flight-page texts are as much there as with the base far off.
TEST_F(FlightPicture, TheHudIsDrawnOverABaseThatFillsTheView) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    LoadHudTexts();
    struct Case {
        int32_t distance;
        const char* what;
    };
    for (const Case& k : {Case{40000, "far off"}, Case{3000, "large ahead"}, Case{1400, "filling the middle"}}) {
        SCOPED_TRACE(k.what);
        DrawBaseAhead(k.distance, false);
        std::vector<uint32_t> bare;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) bare.push_back(RenderDevice->readPixel(float(x), float(y)));
        // The base covers the middle of the view.
        const uint32_t centre = bare[size_t(kHeight / 2) * kWidth + kWidth / 2] & 0xFFFFFF;
        if (k.distance < 5000) {
            EXPECT_GT((centre & 0xFF) + (centre >> 8 & 0xFF) + (centre >> 16 & 0xFF), 200u);
        }
        std::vector<HudDrawEntry> log;
        SetHudDrawLog(&log);
        DrawBaseAhead(k.distance, true);
        SetHudDrawLog(nullptr);
        bool speed = false;
        for (const HudDrawEntry& e : log) speed |= e.kind == 't' && e.text.rfind("SPEED:", 0) == 0;
        EXPECT_TRUE(speed) << "the flight page's speed line was not asked for";
        // Pixels the HUD changed: the left display (its panel and texts) and the speed line.
        auto changed = [&](int x0, int y0, int x1, int y1) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    n += (RenderDevice->readPixel(float(x), float(y)) ^ bare[size_t(y) * kWidth + x]) & 0xFFFFFF ? 1 : 0;
            return n;
        };
        EXPECT_GT(changed(0, kHeight - 108, 227, kHeight), 1000) << "the left display's panel is missing";
        EXPECT_GT(changed(14, kHeight - 103, 120, kHeight - 94), 40) << "the speed line is missing";
    }
    FreeHudTexts();
    Client().frameCount = 0;
}

// The target arrow and the route gate's arrow point from the screen centre to where the object
// lies off the view: the side a point that way projects to, up and down as well as left and right.
TEST_F(FlightPicture, OffScreenArrowsPointTheWayTheirObjectLies) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    struct Case {
        bool gate;
        int32_t x, y;
    };
    const Case cases[] = {{false, 0, 20000},  {false, 0, -20000}, {false, 20000, 0}, {false, -20000, 0},
                          {true, 0, 20000},   {true, 0, -20000},  {true, 20000, 0},  {true, -20000, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.gate ? "gate" : "target") << " at " << k.x << ", " << k.y);
        DrawBaseAhead(40000, false);
        ClientGlobals& c = Client();
        c.mirrorCount = 0;
        Put(5, 0, 0, 0, 0, 70);
        Put(6, k.gate ? 4 : 3, k.x, k.y, 1000, 585);
        if (k.gate) c.ownShip.own.nextGate = 6;
        else c.ownShip.own.targetId = 6;
        ++c.frameCount;
        DrawUniverseClient(0, 0, kWidth, kHeight, BeginUniverseScene, EndUniverseScene, 1);
        // Where the object's side of the view is, and where the arrow's pixels are (red for the
        // target, yellow for the gate).
        Lu_Vector2 way;
        ASSERT_EQ(GfxPipeline->worldToScreen(Lu_Vector{float(k.x) / 100, float(k.y) / 100, 1000}, &way, 1), 0);
        const float cx = float(kWidth / 2), cy = float(kHeight / 2);
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = kHeight / 2 - 35; y <= kHeight / 2 + 35; ++y)
            for (int x = kWidth / 2 - 35; x <= kWidth / 2 + 35; ++x) {
                const uint32_t p = RenderDevice->readPixel(float(x), float(y));
                const int r = p & 0xFF, g = p >> 8 & 0xFF, b = p >> 16 & 0xFF;
                const bool arrow = k.gate ? r > 200 && g > 200 && b < 80 : r > g + 70 && r > b + 30;
                if (arrow) sx += x - cx, sy += y - cy, ++n;
            }
        ASSERT_GT(n, 5) << "no arrow";
        EXPECT_GT((sx / n) * (way.x - cx) + (sy / n) * (way.y - cy), 0.0)
            << "the arrow points " << sx / n << ", " << sy / n << "; the object lies towards " << way.x - cx << ", "
            << way.y - cy;
    }
    Client().frameCount = 0;
}

// The docking camera's letterboxed view after a full view of a base's face (as the autopilot
// switches to it beside the hull): the bands above and below the view are black, not what the
// full view left there.
TEST_F(FlightPicture, TheLetterboxBandsAreBlackAfterAFullView) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    DrawBaseAhead(700, false);
    RenderDevice->setClipWindow(0.0f, float(kWidth), 0.0f, float(kHeight));
    auto lit = [](int x, int y) {
        const uint32_t p = RenderDevice->readPixel(float(x), float(y)) & 0xFFFFFF;
        return (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF);
    };
    ASSERT_GT(lit(kWidth / 2, 4), 600u) << "the face does not reach the top of the view";
    ClientGlobals& c = Client();
    c.state->viewMode = kViewLetterboxFront;
    for (int frame = 0; frame < 3; ++frame) {
        ++c.frameCount;
        DrawUniverseClient(0, 0, kWidth, kHeight, BeginUniverseScene, EndUniverseScene, 1);
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        RenderDevice->setClipWindow(0.0f, float(kWidth), 0.0f, float(kHeight));  // to read the bands
        for (int x : {0, kWidth / 4, kWidth / 2, kWidth - 1})
            for (int y : {0, kHeight / 8 - 1, kHeight - kHeight / 8, kHeight - 1})
                EXPECT_EQ(lit(x, y), 0u) << "at " << x << ", " << y;
        // The view between the bands still shows the face.
        EXPECT_GT(lit(kWidth / 2, kHeight / 2), 600u);
    }
    Client().frameCount = 0;
}

}  // namespace
