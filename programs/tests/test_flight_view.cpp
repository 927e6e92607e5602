// The flight view of a free game in the full solar system, drawn by the real client frame on the
// OpenGL device (Mesa's software renderer, headless): the game is started from the loops on the
// default data set and run until the player's ship has been in the mirror for 20 frames.
// QV_FLIGHT_SHOT=<file.ppm> writes the picture read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/glide/glide_device.h"
#include "engine/host.h"
#include "engine/opengl/opengl_device.h"
#include "engine/pipeline/pipeline.h"
#include "engine/render_device.h"
#include "flight/hud_draw.h"
#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/entry/entry.h"
#include "netgame/loops/game_loops.h"
#include "netgame/loops/game_state.h"
#include "netgame/server/server.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/softgpu/glide_layer.h"
#include "platform/window.h"
#include "programs/quorvane/spine.h"
#include "universe/flight/flight.h"
#include "universe/kinds.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/solar/solar.h"
#include "programs/testing/game_devices.h"
#include "programs/tests/support_game.h"

void CloseArchives();

namespace {

constexpr int kPassLimit = 3000;

class FlightViewGame : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(FailOnFatal);
        MakeTestHome("/tmp/qv-flight-XXXXXX", home_);
        saved_ = LiveSettings();
        ASSERT_EQ(LoadSettings(""), 0);
        SettingsBlock& s = LiveSettings();
        s.game_type = 2;
        s.net_dedicatedserver = kServerNo;
        std::strcpy(s.game_player_character_name, "Tester");
        std::strcpy(s.game_player_ship_name, "Probe");
        OpenGameResources(false);
    }
    void TearDown() override {
        if (Client().state) CloseClientGame();
        if (UniverseRegistry()) CloseServerGame(0);
        ReleaseFlightViewResources();
        if (GfxPipeline) delete GfxPipeline;
        GfxPipeline = nullptr;
        if (RenderDevice) delete RenderDevice;
        RenderDevice = nullptr;
        plat::DestroyMainWindow();
        FreeTextureArchiveIndex();
        sg::GlideSystem::shared().reset();
        QuitGameFlag = 0;
        ResetServerHooks();
        ReleaseTrigTables();
        DREXL_Shutdown();
        CloseArchives();
        SetFatalExitHook(nullptr);
        plat::ClearMessageQueue();
        LiveSettings() = saved_;
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

    // The OpenGL device over the offscreen window with the game's pipeline; false when the
    // machine has none.
    bool OpenDevice() { return OpenGameOpenglDevice("flight"); }

    // The Glide device on the software GPU's board, as the program opens it by default.
    void OpenGlideDevice() { ASSERT_TRUE(OpenGameGlideDevice("flight", shown_)); }

    // The free game in the full solar system, started and run until the client mirrors its own
    // ship.
    static void EnterFreeGame() {
        BuildFullUniverse();
        ASSERT_EQ(StartSinglePlayerGame(), 0);
        BeginSinglePlayerLoop();
        int passes = 0;
        while (passes < kPassLimit && !OwnShipMirrored()) {
            ASSERT_EQ(RunSinglePlayerPass(), 1);
            ++passes;
        }
        ASSERT_TRUE(OwnShipMirrored());
    }

    static bool OwnShipMirrored() {
        const int32_t id = Client().ownShip.own.shipId;
        return Client().state && id >= 0 && FindMirrorEntry(id) >= 0;
    }

    std::string home_;
    SettingsBlock saved_{};
    sg::MemoryPresenter shown_;
};

uint32_t Brightness(uint32_t p) { return (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF); }

void WritePicture(const std::string& path) { WriteScreenPicture(RenderDevice, path); }

// How many points of an 8-pixel grid over the picture are lit (brighter than 24 of 765).
int LitGridPoints() {
    int lit = 0;
    for (int y = 0; y < 480; y += 8)
        for (int x = 0; x < 640; x += 8)
            if (Brightness(RenderDevice->readPixel(float(x), float(y))) > 24) ++lit;
    return lit;
}

// The last slot of the client's mirror that holds an object of a kind, or -1.
int LastMirrorSlotOfKind(int kind) {
    const ClientGlobals& c = Client();
    int slot = -1;
    for (int i = 0; i < c.mirrorCount; ++i)
        if (c.mirror[i].id >= 0 && c.mirror[i].kind == kind) slot = i;
    return slot;
}

// The free camera at the own ship, unrolled, turned to a mirrored object.
void AimFreeCameraAt(const UniMicro& e) {
    ClientGlobals& c = Client();
    Orientation look{};
    VectorToAnglesFloat(Vector32{e.position[0], e.position[1], e.position[2]}, look, 0);
    c.state->viewMode = kViewFreeCamera;
    std::memset(c.state->cameraPosition, 0, sizeof c.state->cameraPosition);
    c.state->cameraAngles[0] = look.yaw, c.state->cameraAngles[1] = look.pitch, c.state->cameraAngles[2] = 0;
}

TEST_F(FlightViewGame, AFreeGameShowsTheSkyAndTheStartBaseAroundTheShip) {
    if (!OpenDevice()) GTEST_SKIP() << "no OpenGL device";
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    ASSERT_NO_FATAL_FAILURE(EnterFreeGame());
    for (int i = 0; i < 20; ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
    EXPECT_EQ(Client().state->viewMode, kViewFront);
    EXPECT_GE(FlightView().lastDrawCalls, 2) << "the Sun and the start base were not drawn";

    if (const char* path = std::getenv("QV_FLIGHT_SHOT")) WritePicture(path);
    // Not a black screen: the backdrop, the stars and the bodies light a good share of it.
    EXPECT_GT(LitGridPoints(), 40) << "the flight view is black";

    // The free camera turned to the start base and then to the Sun: each shows at the centre.
    ClientGlobals& c = Client();
    for (int kind : {3, 25}) {
        const int slot = LastMirrorSlotOfKind(kind);
        ASSERT_GE(slot, 0) << "kind " << kind << " not mirrored";
        AimFreeCameraAt(c.mirror[slot]);
        DrawUniverseClient(0, 0, 640, 480, BeginUniverseScene, EndUniverseScene, 1);
        const uint32_t at = RenderDevice->readPixel(320, 240);
         // The nebula stays dark (below 150 of 765); the base and the Sun are bright.
        EXPECT_GT(Brightness(at), 300u) << "kind " << kind << std::hex << " centre " << at;
        if (const char* path = std::getenv("QV_FLIGHT_SHOT"))
            WritePicture((std::string(path) + (kind == 3 ? ".base.ppm" : ".sun.ppm")).c_str());
    }

    // The base as the target: the HUD brackets it (dark red while not locked, no lead point).
    const int base = LastMirrorSlotOfKind(3);
    c.ownShip.own.targetId = c.mirror[base].id;
    c.ownShip.own.weaponType = 255;  // no weapon: no lead point, the brackets' own colour
    c.ownShip.systems.avionicsRating = 100;
    c.target.lockCounter = 30;
    Orientation look{};
    VectorToAnglesFloat(Vector32{c.mirror[base].position[0], c.mirror[base].position[1], c.mirror[base].position[2]},
                        look, 0);
    c.state->cameraAngles[0] = look.yaw, c.state->cameraAngles[1] = look.pitch;
    DrawUniverseClient(0, 0, 640, 480, BeginUniverseScene, EndUniverseScene, 1);
    if (const char* path = std::getenv("QV_FLIGHT_SHOT")) WritePicture((std::string(path) + ".hud.ppm").c_str());
    int bracket = 0;
    for (int y = 150; y < 330; ++y)
        for (int x = 230; x < 410; ++x) {
            const uint32_t p = RenderDevice->readPixel(float(x), float(y));
            if ((p & 0xFF) > 100 && ((p >> 8) & 0xFF) < 40 && ((p >> 16) & 0xFF) < 40) ++bracket;
        }
    EXPECT_GT(bracket, 40) << "no target brackets around the base";
    EndSinglePlayerLoop();
}

// The cockpit HUD at fixed own-ship, systems and target records, through the OpenGL device: the
// MFD frames in the HUD colour, energy and fuel in green, the radar's plane, a red alert word.
TEST_F(FlightViewGame, TheCockpitHudShowsItsFramesReadoutsAndRadar) {
    if (!OpenDevice()) GTEST_SKIP() << "no OpenGL device";
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    ASSERT_NO_FATAL_FAILURE(EnterFreeGame());
    ClientGlobals& c = Client();
    c.state->viewMode = kViewFront;
    c.ownShip.systems.avionicsRating = 100;
    c.ownShip.systems.energyPercent = 88;
    c.ownShip.systems.fuelPercent = 77;
    c.ownShip.own.mfdPages[0] = 1;
    c.ownShip.own.mfdPages[1] = 0;
    c.ownShip.own.warnings[0] = 0x10;  // speed
    c.state->warningTimers[4] = 15;
    LiveSettings().gfx_hudcentermarker = 1;
    DrawUniverseClient(0, 0, 640, 480, BeginUniverseScene, EndUniverseScene, 1);
    if (const char* path = std::getenv("QV_FLIGHT_SHOT")) WritePicture((std::string(path) + ".cockpit.ppm").c_str());
    auto count = [](int x0, int y0, int x1, int y1, auto&& test) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test(RenderDevice->readPixel(float(x), float(y))) ? 1 : 0;
        return n;
    };
    auto hudColoured = [](uint32_t p) {  // magenta: red and blue alike, green lower
        const int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
        return r > 60 && b > 60 && g < r - 20 && std::abs(r - b) < 40;
    };
    auto green = [](uint32_t p) { return ((p >> 8) & 0xFF) > 150 && (p & 0xFF) < 90 && ((p >> 16) & 0xFF) < 90; };
    auto red = [](uint32_t p) { return (p & 0xFF) > 150 && ((p >> 8) & 0xFF) < 80 && ((p >> 16) & 0xFF) < 80; };
    // MFD 1's frame: its top edge along y = 372 from x 3 to 224; MFD 2's from 438.
    EXPECT_GT(count(3, 371, 224, 374, hudColoured), 150) << "no MFD 1 frame";
    EXPECT_GT(count(440, 371, 636, 374, hudColoured), 150) << "no MFD 2 frame";
    // Energy (bottom right) and fuel (bottom left) in large green digits.
    EXPECT_GT(count(448, 417, 482, 438, green), 30) << "no energy read-out";
    EXPECT_GT(count(160, 417, 194, 438, green), 30) << "no fuel read-out";
    // The radar's plane: an ellipse across the bottom centre.
    EXPECT_GT(count(224, 387, 416, 452, hudColoured), 200) << "no radar";
    // The speed alert in red above MFD 1.
    EXPECT_GT(count(280, 365, 320, 374, red), 10) << "no alert word";
    EndSinglePlayerLoop();
}

// The radar composed in memory and drawn as one image shows what its thousands of primitives
// showed: over a coloured background (which the height lines replace and the blips add to), with
// lines cut at the screen's edge, faint contacts' boxes, a target box and wingmen, every pixel
// keeps its colour within one level (line colours are rounded at each pixel's centre as the
// device rounds them, bar a few ties) and no pixel is lit or dark in one picture only.
TEST_F(FlightViewGame, TheRadarAsOneImageShowsWhatItsPrimitivesShowed) {
    if (!OpenDevice()) GTEST_SKIP() << "no OpenGL device";
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    ASSERT_NO_FATAL_FAILURE(EnterFreeGame());
    ClientGlobals& c = Client();
    uint8_t ship = 0, rock = 0;
    for (int k = 1; k < 256; ++k) {
        if (!ship && KindClassOf(uint8_t(k)) == kClassShip) ship = uint8_t(k);
        if (!rock && KindClassOf(uint8_t(k)) == kClassRock) rock = uint8_t(k);
    }
    ASSERT_NE(ship, 0);
    ASSERT_NE(rock, 0);
    Random15 random(7);
    const int first = c.mirrorCount;
    for (int i = 0; i < 1500 && c.mirrorCount < kClientMirrorEntries; ++i) {
        UniMicro& e = c.mirror[c.mirrorCount++];
        std::memset(&e, 0, sizeof e);
        e.id = int16_t(20000 + i);
        e.kind = i % 9 == 0 ? ship : rock;
        e.radius = 120;
        for (int a = 0; a < 3; ++a) e.position[a] = random.Next() * 60000 / 32768 - 30000;
        e.concealment = i % 7 == 0 ? 1 : 100;
        e.career = uint8_t(i % 22);
        e.sensorPercent = uint8_t(i % 200 == 0 ? 1 + i / 200 : 0);
        e.visibility = 1;
    }
    c.ownShip.systems.scannerRating = 100;
    c.ownShip.systems.sensorStrength = 1 << 28;
    c.ownShip.own.scanRange = 100000;
    c.ownShip.own.targetId = int16_t(20000 + 9);
    Lu_RenderDevice* device = GfxPipeline->device();
    auto draw = [&](bool composed, std::vector<uint8_t>& picture) {
        device->setClipWindow(0, 640, 0, 480);
        device->clearScreen(0x603C28);
        SetHudLayersComposed(composed);
        device->beginImageQueue();
        DrawRadar(224, 387);
        device->flushImageQueue();
        SetHudLayersComposed(true);
        picture.assign(640 * 480 * 3, 0);
        ASSERT_EQ(device->captureScreen(picture.data(), picture.size()), 0);
    };
    std::vector<uint8_t> primitives, image;
    draw(false, primitives);
    draw(true, image);
    const uint8_t background[3] = {0x28, 0x3C, 0x60};
    int lit = 0, differing = 0, onlyOne = 0, worst = 0, below = 0;
    for (size_t i = 0; i < primitives.size(); i += 3) {
        const bool a = std::memcmp(&primitives[i], background, 3) != 0, b = std::memcmp(&image[i], background, 3) != 0;
        lit += a ? 1 : 0;
        if (a && (i / 3) / 640 >= 470) ++below;
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(primitives[i + k]) - int(image[i + k])));
        worst = std::max(worst, d);
        differing += d ? 1 : 0;
        // A pixel one level from the background may be a line pixel whose colour rounded so.
        if (a != b && d > 1) ++onlyOne;
    }
    c.mirrorCount = first;
    EXPECT_GT(lit, 8000) << "a crowded radar";
    EXPECT_GT(below, 20) << "lines cut at the screen's bottom edge";
    EXPECT_LE(worst, 1);
    EXPECT_EQ(onlyOne, 0);
    EXPECT_LT(differing * 100, lit) << differing << " of " << lit << " pixels differ";
    EndSinglePlayerLoop();
}

// The same free game drawn through the Glide device: the sky is lit and the start base shows.
TEST_F(FlightViewGame, AFreeGameOnTheGlideDeviceShowsTheSky) {
    ASSERT_NO_FATAL_FAILURE(OpenGlideDevice());
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    ASSERT_NO_FATAL_FAILURE(EnterFreeGame());
    for (int i = 0; i < 20; ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
    EXPECT_GE(FlightView().lastDrawCalls, 2);
    if (const char* path = std::getenv("QV_FLIGHT_SHOT")) WritePicture((std::string(path) + ".glide.ppm").c_str());
    EXPECT_GT(LitGridPoints(), 40) << "the flight view is black";
    ClientGlobals& c = Client();
    const int base = LastMirrorSlotOfKind(3);
    ASSERT_GE(base, 0);
    AimFreeCameraAt(c.mirror[base]);
    DrawUniverseClient(0, 0, 640, 480, BeginUniverseScene, EndUniverseScene, 1);
    EXPECT_GT(Brightness(RenderDevice->readPixel(320, 240)), 300u) << "the start base is not at the centre";
    if (const char* path = std::getenv("QV_FLIGHT_SHOT")) WritePicture((std::string(path) + ".glide.base.ppm").c_str());
    EndSinglePlayerLoop();
}

}  // namespace
