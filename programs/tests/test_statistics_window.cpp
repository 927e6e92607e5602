// The server statistics window of a host that watches (server mode 0), over the built dialogs:
// its figures and player list, the message log, the poll that steps it at least every 49 polls,
// and the OK button that closes it and ends the game.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/glide/glide_device.h"
#include "engine/render_device.h"
#include "engine/testing/archive_textures.h"
#include "engine/testing/recording_device.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "gui/services.h"
#include "media/services.h"
#include "netgame/dedicated_stats.h"
#include "netgame/loops/game_state.h"
#include "netgame/playing_clients.h"
#include "netgame/server/server.h"
#include "netgame/server_log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/msgbox.h"
#include "platform/softgpu/glide_layer.h"
#include "platform/window.h"
#include "programs/quorvane/spine.h"
#include "programs/testing/game_devices.h"

// The archive reader's close (foundation/archive.h clashes with the bit packer in one unit).
void CloseArchives();

namespace {

// Thrown so that a fatal exit unwinds into gtest and counts as a failure of the running test,
// where a hook that returned would break the noreturn promise.
struct FatalReport {};
[[noreturn]] void ThrowOnFatal(int) { throw FatalReport{}; }

class StatisticsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(ThrowOnFatal);
        setenv("QUORVANE_DATA", QV_DATA_DIR, 1);
        plat::ResetFolders();
        // The copy is taken before the first change, so TearDown can put back the settings that
        // other tests in this process share.
        saved_ = LiveSettings();
        SettingsBlock& s = LiveSettings();
        s.net_dedicatedserver = kServerInGame;
        s.net_max_players = 8;
        s.game_type = 2;
        std::strcpy(s.net_server_name, "Watch Tower");
        plat::SetInputBackend(plat::InputBackend::Null);
        plat::nullinput::Reset();
        ASSERT_EQ(DREXL_Init(32768, 98304, 64512, kGameArchiveList), 0);
        ASSERT_EQ(InitDirectInput(), 0);
        ASSERT_EQ(InitMouse(), 0);
        ProgramWindowState().hasFocus = 1;
        OpenInterfaceRecording(device_, FetchArchiveTexture, ReleaseArchiveTexture);
        RenderDevice = &device_;
        InFlightWindows = &stack_;
        ServerCreateSlots(3);
        ClearServerMessageLog();
        QuitGameFlag = 0;
    }
    // Runs after a failed ASSERT as well, so it closes the window itself even though each test
    // closes it on its normal path.
    void TearDown() override {
        CloseDedicatedStats();
        ServerFreeSlots();
        // Cleared before the delete, so the global never points at a freed manager.
        InFlightWindows = nullptr;
        delete &stack_;
        RenderDevice = nullptr;
        QuitGameFlag = 0;
        ReleaseMouse();
        ReleaseDirectInput();
        DREXL_Shutdown();
        CloseArchives();
        LiveSettings() = saved_;
        SetFatalExitHook(nullptr);
    }
    // Null while no manager is current. Text and Count use the result unchecked, so a test must
    // know the window is open before calling them.
    Window* Stats() {
        WindowManager* m = stack_.Current();
        return m ? m->WindowAt(0) : nullptr;
    }
    std::string Text(const char* id) {
        char text[256] = {};
        int32_t size = sizeof text;
        Stats()->SendMessage(id, GUIM_GETTEXT, text, &size);
        return text;
    }
    int32_t Count(const char* id) { return Stats()->SendMessage(id, GUIM_GETCOUNT, nullptr, nullptr); }
    // Polls until the window has been stepped (at most 49 polls without the mouse).
    int PollSteps(int polls) {
        // Stops at the first nonzero result. A 0 means every poll ran and the window stayed open;
        // 60 polls are enough for at least one step, since one comes within 49.
        int result = 0;
        for (int i = 0; i < polls && result == 0; ++i) result = PollDedicatedStats();
        return result;
    }

    // Declared before the ScopedClock that refers to it, so it is destroyed after it.
    plat::FakeClock clock{1000000};
    plat::ScopedClock scoped{clock};
    Lu_RecordingDevice device_;
    DWMFreeFloat& stack_ = *new DWMFreeFloat;  // freed by TearDown
    SettingsBlock saved_{};
};

TEST_F(StatisticsWindow, ShowsTheServerAndItsLogAndOKEndsTheGame) {
    OpenDedicatedStats();
    ASSERT_NE(Stats(), nullptr);
    EXPECT_EQ(Text("IDC_SERVERNAME"), "Watch Tower");
    EXPECT_EQ(Text("IDC_MAXPLAYERS"), "8");
    EXPECT_FALSE(Text("IDC_GAMETYPE").empty());
    // Logged after the window opened, so the text must arrive through a later step and not through
    // the opening.
    LogServerMessage("MSGClientEnter", "Kestrel");
    EXPECT_EQ(PollSteps(60), 0);
    EXPECT_EQ(Text("IDC_NUMPLAYERS"), "0");
    EXPECT_EQ(Text("IDC_COMPLEXITY"), "0%");
    EXPECT_EQ(Text("IDC_BANDWIDTH"), "0.00");
    // One message was logged, yet the list has a row for each line the log can hold.
    EXPECT_EQ(Count("IDC_MESSAGES"), kServerLogLines);
    EXPECT_EQ(Count("IDC_PLAYERLIST"), 0);
    char first[128] = {};
    ListItemText item{first, sizeof first};
    int32_t row = 0;
    Stats()->SendMessage("IDC_MESSAGES", GUIM_GETITEMTEXT, &item, &row);
    EXPECT_EQ(std::string(first), "Kestrel entered the game");

    Stats()->OnCommand("N24IDC_OK", GUIN_CLICKED);
    // The command alone does not report the close; the next polls do, by returning 1.
    EXPECT_EQ(PollSteps(60), 1) << "the window's close ends the interface";
    CloseDedicatedStats();
    EXPECT_EQ(+QuitGameFlag, 1) << "closing the statistics window ends a watching host's game";
    EXPECT_EQ(stack_.Current(), nullptr) << "the earlier manager is current again";
}

// The window drawn by the Glide device on the software GPU, as the program draws it.
// QV_STATS_PICTURE=<file.ppm> writes the picture.
TEST_F(StatisticsWindow, DrawsOnTheGlideDevice) {
    // Declared before the device that presents to it and still alive when that device is deleted.
    sg::MemoryPresenter shown;
    Lu_Glide* glide = OpenGlideOnBoard("statistics", shown);
    ASSERT_NE(glide, nullptr);
    // Must precede the opening, so that the window draws on this device and not on the recording
    // one.
    RenderDevice = glide;
    LogServerMessage("MSGClientEnter", "Kestrel");
    LogServerMessage("MSGClientLeave", "Heron");
    OpenDedicatedStats();
    PollSteps(60);
    PollSteps(60);
    // The caption bar and texts draw light pixels inside the window's area.
    int light = 0;
    // Samples every second pixel both ways, 210 rows of 270, or 56,700 samples. A sample counts
    // when its two lowest bytes both exceed 160.
    for (int y = 30; y < 450; y += 2)
        for (int x = 50; x < 590; x += 2) {
            const uint32_t p = glide->readPixel(float(x), float(y));
            if ((p & 0xFF) > 160 && ((p >> 8) & 0xFF) > 160) ++light;
        }
    EXPECT_GT(light, 50);
    // Taken before the close, while the window is still on the screen.
    if (const char* out = std::getenv("QV_STATS_PICTURE")) WriteScreenPicture(glide, out);
    CloseDedicatedStats();
    // The fixture's device goes back before the delete, so TearDown does not work with a dangling
    // RenderDevice.
    RenderDevice = &device_;
    delete glide;
    FreeTextureArchiveIndex();
    sg::GlideSystem::shared().reset();
    plat::DestroyMainWindow();
}

TEST(PlayerListRows, AreTheConsolesColumns) {
    PlayingClient c;
    c.name = "AVeryLongPilotNameIndeed";
    c.ping = 40;
    c.frags = -1;
    c.team = "Red";
    // The name is cut to 16 characters and followed by a space. Ping then starts at offset 17,
    // frags at 26 and team at 35, so short values are padded to nine characters.
    EXPECT_EQ(PlayerListRow(c), "AVeryLongPilotNa 40       -1       Red");
}

}  // namespace
