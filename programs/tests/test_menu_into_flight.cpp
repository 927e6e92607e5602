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
#include "universe/galobj.h"
#include "universe/position.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "programs/tests/support_game.h"

void CloseArchives();

namespace {

struct FatalReport {};
[[noreturn]] void ThrowOnFatal(int) {
    const auto& boxes = plat::RecordedBoxes();
    ADD_FAILURE() << "fatal: " << (boxes.empty() ? std::string() : boxes.back().text);
    plat::ClearRecordedBoxes();
    throw FatalReport{};
}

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

double Distance(const UniversePosition& a, const UniversePosition& b) {
    const UniversePosition d = PositionDifference(a, b);
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const PositionAxis& axis = d.Axis(i);
        const double v = std::ldexp(static_cast<double>(axis.high), 32) + axis.unit + std::ldexp(axis.fraction, -32);
        sum += v * v;
    }
    return std::sqrt(sum);
}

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
                       Distance(ship->position, base->position) < 200000.0;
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
        SetFatalExitHook(ThrowOnFatal);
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
        Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchArchiveTexture, ReleaseArchiveTexture};
        Lu_DeviceSetup setup{};
        device_.open(&screen, &setup);
        device_.mute("outcode2D");
        device_.mute("getTileSize");
        device_.mute("getTextureSize");
        RenderDevice = &device_;
        GoodbyeWaitMs = 0;
        QuitGameFlag = 0;
        g_script = Script{};
        g_menuWasOpen = false;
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
        menu.pacing = 0;
        menu.SetBackground("10154");
        menu.AddWindow(panel);
        FrontEndPanel = panel;
        menu.Step();
        panel->buttons->DoButtonAction(1);  // Training
        menu.Step();
        Window* difficulty = panel->buttons->child;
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
        for (int32_t i = 0; i < menu.windowCount; ++i)
            if (menu.windows[i] == panel) menu.windows[i]->deleteOnClose = 0;
    }
    FrontEndPanel = nullptr;
    delete panel;
}

}  // namespace
