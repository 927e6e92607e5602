// From the main menu into a training game and back, headless over the built archives: the
// menu's Training button, the difficulty window's OK, the single-player loop with the player
// flown by the default bindings, Escape answered by the in-game menu, "Return to Game" and
// "End Game", and the menu running again afterwards, through the in-flight interface table's
// menu row as the start-up fills it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/render_device.h"
#include "engine/testing/archive_textures.h"
#include "engine/testing/recording_device.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "frontend/game_start.h"
#include "frontend/main_menu.h"
#include "flight/services.h"
#include "frontend/services.h"
#include "gui/services.h"
#include "media/services.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/entry/entry.h"
#include "netgame/loops/game_loops.h"
#include "netgame/loops/game_state.h"
#include "netgame/server/client_slot.h"
#include "netgame/server/server.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "programs/quorvane/spine.h"
#include "universe/flight/flight.h"
#include "universe/flight/pilot_state.h"
#include "universe/galobj.h"
#include "universe/position.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/solar/stations.h"
#include "programs/tests/support_game.h"

void CloseArchives();

namespace {

constexpr uint8_t kEscapeKey = 0x01;
constexpr uint8_t kForwardKey = 0x11;  // W: ThrusterForward
constexpr uint16_t kTrainingBaseId = 115;
constexpr int kFrameLimit = 4000;

// What the game saw, frame by frame.
struct Script {
    int frames = 0;
    int phase = 0;  // 0 wait for the ship, 1 Escape, 2 menu: return, 3 fly, 4 Escape, 5 menu: end
    int menusOpened = 0;
    int escapeFrames = 0;
    bool shipAtBase = false;
    int32_t actionAtServer = 0;
    bool closedAtServer = false;
    int8_t thrustAtServer = 0;
    int menuFrames = 0;
} g_script;

// The key table and last key as the window procedure leaves them for a key held down.
void PressOnly(uint8_t key) {
    uint8_t* keys = ProgramWindowState().keyDownTable;
    std::memset(keys, 0, 256);
    if (key) keys[key] = 1;
    ProgramWindowState().lastKey = key;
}

MainButtons* MenuButtons() {
    WindowManager* wm = InFlightWindows ? InFlightWindows->Current() : nullptr;
    for (int32_t i = 0; wm && i < wm->WindowCount(); ++i)
        if (auto* b = dynamic_cast<MainButtons*>(wm->WindowAt(i))) return b;
    return nullptr;
}

// The front end's menu with its panel, Training pressed: returns the difficulty dialog it opens.
Window* OpenTrainingDifficulty(WindowManager& menu, MainControlPanel* panel) {
    menu.pacing = 0;
    menu.SetBackground("10154");
    menu.AddWindow(panel);
    FrontEndPanel = panel;
    menu.Step();
    panel->buttons->DoButtonAction(1);  // Training
    menu.Step();
    return panel->buttons->child;
}

// The test owns the panel: the menu must not delete it when it closes.
void KeepPanel(WindowManager& menu, MainControlPanel* panel) {
    for (int32_t i = 0; i < menu.windowCount; ++i)
        if (menu.windows[i] == panel) menu.windows[i]->deleteOnClose = 0;
}

// The client's controls: the real translator over the key table the script sets.
void PollControls(ControlRecord& record) {
    Script& s = g_script;
    const ClientSlot* slot = GetClientSlot(0);
    if (slot && slot->control.action) s.actionAtServer = slot->control.action;
    const int32_t own = Client().ownShip.own.shipId;
    if (s.phase == 0 && own >= kPlayerObjectIdBase && FindMirrorEntry(own) >= 0) {
        const GalObj* ship = slot ? SlotPlayerObject(*slot) : nullptr;
        const GalObj* base = UniverseRegistry()->Find(kTrainingBaseId);
        s.shipAtBase = ship && base && base->kind == 3 &&
                       PositionDistance(ship->position, base->position) < 200000.0;
        s.phase = 1;
    }
    if (s.phase == 1 || s.phase == 4) {
        PressOnly(s.escapeFrames++ == 0 ? kEscapeKey : 0);
    } else if (s.phase == 3) {
        PressOnly(kForwardKey);
        if (slot && slot->control.thrustForward > 0) {
            s.thrustAtServer = slot->control.thrustForward;
            PressOnly(0);
            s.escapeFrames = 0;
            s.phase = 4;
        }
    }
    ControlData().Poll(record);
}

// The player at the in-game menu: a click on "Return to Game" the first time, on "End Game" the
// second, once the panel is up.
bool g_menuWasOpen = false;

int FrameWithPlayer(int remote) {
    Script& s = g_script;
    ++s.frames;
    if (InGameMenuOpen()) {
        if (!g_menuWasOpen) {
            ++s.menusOpened;
            s.phase = s.phase == 1 ? 2 : 5;
            s.menuFrames = 0;
            PressOnly(0);
        }
        g_menuWasOpen = true;
        if (++s.menuFrames == 3)
            if (MainButtons* b = MenuButtons()) b->DoButtonAction(s.phase == 2 ? 1 : 2);
    } else {
        if (g_menuWasOpen && s.phase == 2) s.phase = 3;
        g_menuWasOpen = false;
    }
    const int going = ClientFrameWork(remote);
    if (s.phase == 3 && GetClientSlot(0) && GetClientSlot(0)->interface != kIfMenu) s.closedAtServer = true;
    if (s.frames > kFrameLimit) QuitGameFlag = 1;
    return going;
}

class MenuIntoFlight : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(FailOnFatal);
        MakeTestHome("/tmp/qv-menu-flight-XXXXXX", home_);
        saved_ = LiveSettings();
        ASSERT_EQ(LoadSettings(""), 0);
        SettingsBlock& s = LiveSettings();
        s.net_dedicatedserver = kServerNo;
        s.gfx_menu_animation = 0;
        std::strcpy(s.game_player_character_name, "Tester");
        std::strcpy(s.game_player_ship_name, "Probe");
        plat::BinaryFile f;
        ASSERT_TRUE(f.Open(plat::DataPath("quorvane.ctl"), plat::BinaryFile::Mode::Read));
        ASSERT_EQ(f.Read(LiveBindingTable(), kBindingTableBytes), size_t(kBindingTableBytes));
        plat::SetWindowProc(MainWindowProc);
        plat::ClearMessageQueue();
        plat::SetInputBackend(plat::InputBackend::Null);
        plat::nullinput::Reset();
        ASSERT_EQ(InitDirectInput(), 0);
        ASSERT_EQ(InitKeyboardState(), 0);
        ASSERT_EQ(InitMouse(), 0);
        ProgramWindowState().hasFocus = 1;
        ASSERT_EQ(DREXL_Init(32768, 98304, 64512, kGameArchiveList), 0);
        LoadTrigTables();
        InstallClientEntry();
        InstallFlightHandlers();
        OpenInterfaceRecording(device_, FetchArchiveTexture, ReleaseArchiveTexture);
        RenderDevice = &device_;
        GoodbyeWaitMs = 0;
        QuitGameFlag = 0;
        g_script = Script{};
        g_menuWasOpen = false;
        MenuStartPage = 0;  // as the front end sets it before it makes its panel
        SetClientControlSource(PollControls);
        SetClientFrameWork(FrameWithPlayer);
        InstallFrontEndScreens();
    }
    void TearDown() override {
        ResetInterfaceScreens();
        SetClientFrameWork(nullptr);
        SetClientControlSource(nullptr);
        if (Client().state) CloseClientGame();
        if (UniverseRegistry()) CloseServerGame(0);
        RenderDevice = nullptr;
        QuitGameFlag = 0;
        ResetServerHooks();
        ReleaseTrigTables();
        DREXL_Shutdown();
        CloseArchives();
        FreeKeyboardState();
        ReleaseMouse();
        ReleaseDirectInput();
        plat::ClearMessageQueue();
        LiveSettings() = saved_;
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
        SetFatalExitHook(nullptr);
    }
    Lu_RecordingDevice device_;
    std::string home_;
    SettingsBlock saved_{};
};

TEST_F(MenuIntoFlight, TrainingFromTheMenuThroughTheInGameMenuAndBack) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    MouseState pointer;
    pointer.SetPosition(320, 240);
    auto* panel = new MainControlPanel;
    {
        WindowManager menu(&pointer);
        Window* difficulty = OpenTrainingDifficulty(menu, panel);
        ASSERT_NE(difficulty, nullptr);
        ASSERT_NE(difficulty->FindWidget("IDC_DIFFICULTY"), nullptr);
        device_.clearCalls();
        // OK runs the whole game.
        difficulty->OnCommand("N16IDC_OK2", GUIN_CLICKED);

        const Script& s = g_script;
        EXPECT_LT(s.frames, kFrameLimit) << "the game did not end by the menu; phase " << s.phase << " own "
                                         << Client().ownShip.own.shipId;
        EXPECT_TRUE(s.shipAtBase);
        EXPECT_EQ(s.menusOpened, 2);
        EXPECT_EQ(s.actionAtServer, 84);
        EXPECT_TRUE(s.closedAtServer) << "message 28 did not reach the server";
        EXPECT_EQ(s.thrustAtServer, 63) << "the bound key did not fly the ship after the menu";
        EXPECT_EQ(int32_t(LiveSettings().game_type), 4);
        EXPECT_EQ(UniverseRegistry(), nullptr);
        EXPECT_EQ(Client().state, nullptr);
        EXPECT_EQ(InFlightWindows, nullptr);
        EXPECT_FALSE(InGameMenuOpen());
        // The game mode while flying, the interface mode for each opening of the menu, and the
        // interface mode after the game.
        std::vector<std::string> modes;
        for (const std::string& call : device_.calls())
            if (call.rfind("setVideoMode", 0) == 0) modes.push_back(call);
        EXPECT_EQ(modes, (std::vector<std::string>{"setVideoMode 1", "setVideoMode 0", "setVideoMode 1",
                                                   "setVideoMode 0", "setVideoMode 1", "setVideoMode 0"}));
        EXPECT_EQ(ScreenWidth, 640);
        EXPECT_EQ(ScreenHeight, 480);
        // The menu runs again.
        device_.clearCalls();
        EXPECT_FALSE(menu.Step());
        EXPECT_GT(device_.countOf("flip"), 0);
        EXPECT_EQ(panel->buttons->child, nullptr);
        KeepPanel(menu, panel);
    }
    FrontEndPanel = nullptr;
    delete panel;
}

// --- Flying to the Training Base by hand ----------------------------------------------------------

constexpr uint8_t kStopKey = 0x0E;       // Backspace: StopShip
constexpr uint8_t kClosestKey = 0x15;    // Y: ClosestTarget
constexpr uint8_t kNextTargetKey = 0x14; // T: NextTarget
constexpr uint8_t kCtrlKey = 0x1D, kDKey = 0x20;  // LeftCtrl+D: Dock
constexpr uint8_t kUpKey = 0xC8, kDownKey = 0xD0, kLeftKey = 0xCB, kRightKey = 0xCD;
constexpr int kFlightFrameLimit = 20000;

// The pilot: a small controller that reads only what the client holds (its own ship's mirrored
// state and the target's mirror entry) and presses the bound keys.
struct Axis {
    double error = 0, rate = 0;  // radians off the nose, and its change a frame
    double braking = 0.002;      // the most the rate was seen to change in a frame
    bool seen = false;
    int quiet = 0, tap = 0;      // frames the turn has been still, frames of the tap still to press
    uint8_t tapKey = 0;
};

struct Pilot {
    enum Phase { kWait, kTarget, kAim, kFly, kHold, kDock, kDocked, kLeave, kDone } phase = kWait;
    int frames = 0, phaseFrames = 0, targetPresses = 0;
    double distance = 0, closing = 0, speed = 0;  // units and units a step, from the mirror
    double lastClosing = 0, thrustGain = 0.05;     // the closing speed a frame of W was seen to add
    double stoppedAt = 0;                          // distance from the base's centre at Dock
    Axis yaw, pitch;
    int maxStep = 0;  // the largest frame step the client saw
    // What the server did (read for the checks only).
    int dockingStates = 0;  // bit per docking state seen
    int32_t hullAtStart = 0, hullAtDock = 0, hullDocked = 0, hullOut = 0;
    bool diedOrLost = false, dockedAtClient = false, freeAgain = false;
    std::string trace;
} g_pilot;

void Press(std::initializer_list<uint8_t> held) {
    uint8_t* keys = ProgramWindowState().keyDownTable;
    std::memset(keys, 0, 256);
    uint8_t last = 0;
    for (uint8_t k : held)
        if (k) keys[k] = 1, last = k;
    ProgramWindowState().lastKey = last;
}

// The base in the ship's frame (x right, z ahead), from the mirror, with the distance,
// speed and closing speed; false when either is not mirrored.
bool LookAtTheBase(Vector32& p) {
    const ClientGlobals& c = Client();
    const int own = FindMirrorEntry(c.ownShip.own.shipId), base = FindMirrorEntry(int16_t(kTrainingBaseId));
    if (own < 0 || base < 0) return false;
    p = Vector32{c.mirror[base].position[0] - c.mirror[own].position[0],
                 c.mirror[base].position[1] - c.mirror[own].position[1],
                 c.mirror[base].position[2] - c.mirror[own].position[2]};
    Pilot& g = g_pilot;
    const double d[3] = {double(p.x), double(p.y), double(p.z)};
    const double v[3] = {c.ownShip.own.velocity[0] / 256.0, c.ownShip.own.velocity[1] / 256.0,
                         c.ownShip.own.velocity[2] / 256.0};
    g.distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    g.speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    g.closing = g.distance > 0 ? (d[0] * v[0] + d[1] * v[1] + d[2] * v[2]) / g.distance : 0;
    RotateVectorByAngles(p, c.ownShip.own.orientation);
    return true;
}

void Observe(Axis& a, double error) {
    const double rate = a.seen ? error - a.error : 0;
    if (a.seen && std::fabs(error) < 1.0 && std::fabs(a.error) < 1.0) a.braking = std::max(a.braking, std::min(0.05, std::fabs(rate - a.rate)));
    a.error = error, a.rate = rate, a.seen = true;
}

// The key that brings one axis's error to 0. Far off: held while the turn would not stop short
// of it, let go (the turn slows by itself) once it would, the frames the client lags behind
// counted. Near: taps, a tap of k frames turning about k * k times what the turn rate gains in a
// frame, each once the last has died away.
uint8_t TurnKey(Axis& a, double tolerance, uint8_t more, uint8_t less) {
    const double e = a.error, w = -a.rate;  // w > 0: closing on 0 from e > 0
    a.quiet = std::fabs(w) < 0.001 ? a.quiet + 1 : 0;
    if (a.tap > 0) {
        --a.tap;
        return a.tapKey;
    }
    if (std::fabs(e) < tolerance) return 0;
    if (std::fabs(e) < 0.2) {
        if (a.quiet < 6) return 0;
        const int k = std::max(1, int(std::lround(std::sqrt(std::fabs(e) / a.braking) * 0.8)));
        a.tapKey = e > 0 ? more : less;
        a.tap = k - 1;
        a.quiet = 0;
        return a.tapKey;
    }
    constexpr double kLagFrames = 3;
    const double travel = std::fabs(w) * kLagFrames + w * w / (2 * a.braking);
    const bool closing = (e > 0) == (w > 0);
    if (closing && travel >= std::fabs(e) - tolerance / 2) return 0;
    return e > 0 ? more : less;
}

void Next(Pilot::Phase phase) {
    g_pilot.phase = phase;
    g_pilot.phaseFrames = 0;
}

void FlyToTheBase(ControlRecord& record) {
    Pilot& g = g_pilot;
    const ClientGlobals& c = Client();
    ++g.phaseFrames;
    Vector32 p{};
    const bool seen = LookAtTheBase(p);
    if (seen) {
        // Behind the ship the error is a half turn, so the turn goes on round.
        Observe(g.yaw, std::atan2(double(p.x), double(p.z)));
        Observe(g.pitch, std::atan2(double(p.y), std::hypot(double(p.z), double(p.x))));
    }
    // Where to stop: well inside the Training Base's docking range (three base radii and the
    // ship's, 1,823 units), clear of its hull; and the cruise, units a step.
    constexpr double kStopAt = 1250, kCruise = 25;
    switch (g.phase) {
        case Pilot::kWait:
            Press({});
            if (seen && c.ownShip.own.shipId >= kPlayerObjectIdBase) Next(Pilot::kTarget);
            break;
        case Pilot::kTarget:
            // Y, then T until the target is the base; each key pressed for a frame and let go.
            if (c.ownShip.own.targetId == int16_t(kTrainingBaseId)) {
                Press({});
                Next(Pilot::kAim);
            } else if (g.phaseFrames % 4 == 1) {
                Press({g.targetPresses++ == 0 ? kClosestKey : kNextTargetKey});
            } else {
                Press({});
            }
            break;
        case Pilot::kAim:
        case Pilot::kFly: {
            if (!seen) break;
            const double tolerance = g.phase == Pilot::kAim ? 0.004 : 0.01;
            // A yaw leaves the base's height over the ship's level unchanged, so far off the
            // nose the yaw comes first, and the pitch once the yaw has settled.
            const uint8_t turnX = TurnKey(g.yaw, tolerance, kRightKey, kLeftKey);
            const bool yawing = turnX != 0 || g.yaw.quiet < 3;
            // The Up key (PitchDown) brings a base of positive y in the ship's frame onto the nose.
            const uint8_t turnY = yawing && std::fabs(g.pitch.error) > 0.05 ? 0 : TurnKey(g.pitch, tolerance, kUpKey, kDownKey);
            uint8_t thrust = 0;
            if (g.phase == Pilot::kAim) {
                // All stop first (it also turns the inertia compensation on), then aim at rest.
                if (g.phaseFrames == 2) thrust = kStopKey;
                if (g.phaseFrames > 4 && turnX == 0 && turnY == 0 && std::fabs(g.yaw.rate) < 0.001 &&
                    std::fabs(g.pitch.rate) < 0.001 && std::fabs(g.yaw.error) < 0.01 && std::fabs(g.pitch.error) < 0.01)
                    Next(Pilot::kFly);
            } else {
                // Thrust to the cruise while the way to the stop point is long enough to lose the
                // speed again; All stop once it is not.
                const double room = g.distance - kStopAt;
                const double braking = g.closing * g.closing / (2 * g.thrustGain);
                if (g.lastClosing > 0 && g.closing > g.lastClosing)
                    g.thrustGain = std::max(g.thrustGain, std::min(5.0, g.closing - g.lastClosing));
                if (room <= braking * 1.3 + 2 * g.closing) {
                    thrust = kStopKey;
                    Next(Pilot::kHold);
                } else if (g.closing < kCruise && std::fabs(g.yaw.error) < 0.05 && std::fabs(g.pitch.error) < 0.05) {
                    thrust = kForwardKey;
                }
                g.lastClosing = g.closing;
            }
            Press({turnX, turnY, thrust});
            break;
        }
        case Pilot::kHold:
            // All stop, pressed again now and then, until the ship is still.
            Press({g.phaseFrames % 25 == 0 ? kStopKey : uint8_t(0)});
            if (g.speed < 0.2 && g.phaseFrames > 4) {
                g.stoppedAt = g.distance;
                Press({});
                Next(Pilot::kDock);
            }
            break;
        case Pilot::kDock:
            Press(g.phaseFrames == 2 ? std::initializer_list<uint8_t>{kCtrlKey, kDKey} : std::initializer_list<uint8_t>{kCtrlKey});
            if (c.state && c.state->dockedBase.baseId == kTrainingBaseId) {
                g.dockedAtClient = true;
                Next(Pilot::kDocked);
            }
            break;
        case Pilot::kDocked:
            // Some seconds at the base, then Dock again to fly out.
            Press(g.phaseFrames == 120 ? std::initializer_list<uint8_t>{kCtrlKey, kDKey} : std::initializer_list<uint8_t>{});
            if (g.phaseFrames > 120) Next(Pilot::kLeave);
            break;
        case Pilot::kLeave:
        case Pilot::kDone:
            Press({});
            break;
    }
    ControlData().Poll(record);
}

int FrameFlyingToTheBase(int remote) {
    Pilot& g = g_pilot;
    ++g.frames;
    const int going = ClientFrameWork(remote);
    if (Client().state) g.maxStep = std::max(g.maxStep, int(Client().state->frameStep));
    // The server's side, for the checks.
    const ClientSlot* slot = GetClientSlot(0);
    const GalObj* ship = slot ? SlotPlayerObject(*slot) : nullptr;
    if (g.phase >= Pilot::kFly && !ship) g.diedOrLost = true;
    if (ship) {
        const int32_t hull = ship->current.v[kSvHull];
        if (g.phase == Pilot::kFly && g.hullAtStart == 0) g.hullAtStart = hull;
        if (g.phase == Pilot::kDock && g.phaseFrames <= 2) g.hullAtDock = hull;
        if (g.phase == Pilot::kDock || g.phase == Pilot::kDocked || g.phase == Pilot::kLeave)
            g.dockingStates |= 1 << (ship->dockingState & 15);
        if (g.phase == Pilot::kDocked && g.phaseFrames == 100) g.hullDocked = hull;
        if (g.phase == Pilot::kLeave && ship->dockingState == 0 && ship->dockedAt == 0) {
            g.freeAgain = true;
            g.hullOut = hull;
            Next(Pilot::kDone);
        }
    }
    if (g.frames % 1000 == 0 || g.phaseFrames == 1) {
        char line[160];
        std::snprintf(line, sizeof line, "[%d ph%d d%.0f v%.1f c%.1f st%d] ", g.frames, int(g.phase), g.distance, g.speed,
                      g.closing, ship ? int(ship->dockingState) : -1);
        g.trace += line;
    }
    if (g.phase == Pilot::kDone || g.diedOrLost || g.frames > kFlightFrameLimit) QuitGameFlag = 1;
    return going;
}

// A player's docking from the start of a training game: the Training button, OK, Y for the
// Training Base, the bound turn and thrust keys to fly there and stop inside the docking range,
// Ctrl+D; the autopilot takes the ship in, the base record reaches the client, the ship rests
// whole, and Ctrl+D again takes it out.
TEST_F(MenuIntoFlight, TrainingShipFlownByItsKeysDocksAtTheTrainingBaseAndLeaves) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    InstallCollisionServices();
    InstallGadgetTickServices();
    InstallStationHandlers();
    g_pilot = Pilot{};
    SetClientControlSource(FlyToTheBase);
    SetClientFrameWork(FrameFlyingToTheBase);
    MouseState pointer;
    pointer.SetPosition(320, 240);
    auto* panel = new MainControlPanel;
    {
        WindowManager menu(&pointer);
        Window* difficulty = OpenTrainingDifficulty(menu, panel);
        ASSERT_NE(difficulty, nullptr);
        difficulty->OnCommand("N16IDC_OK2", GUIN_CLICKED);
        KeepPanel(menu, panel);
    }
    FrontEndPanel = nullptr;
    delete panel;

    const Pilot& g = g_pilot;
    SCOPED_TRACE(g.trace);
    EXPECT_LT(g.frames, kFlightFrameLimit) << "phase " << int(g.phase);
    EXPECT_FALSE(g.diedOrLost);
    EXPECT_LE(g.maxStep, 2) << "not a sane frame rate";
    EXPECT_GE(g.phase, Pilot::kDock) << "never stopped inside the docking range";
    EXPECT_GT(g.stoppedAt, 585.0);
    EXPECT_LT(g.stoppedAt, 1823.0);
    EXPECT_EQ(g.hullAtDock, g.hullAtStart) << "the ship struck something on its way";
    EXPECT_TRUE(g.dockedAtClient) << "record 45 did not arrive";
    EXPECT_TRUE(g.dockingStates & (1 << 5)) << "states seen " << g.dockingStates;
    EXPECT_EQ(g.hullDocked, g.hullAtDock) << "the ship was hurt docking";
    EXPECT_TRUE(g.freeAgain) << "Dock again did not take the ship out";
    EXPECT_EQ(g.hullOut, g.hullAtDock);
}

}  // namespace
