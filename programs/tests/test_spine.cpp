// Start-up and shutdown of quorvane, driven headless with recording services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/testing/recording_device.h"
#include "engine/render_device.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "media/aci.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "programs/quorvane/spine.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_calls;
// What the failing services are to return; 0 means success. SetUp clears them, so a test sets just
// the one it wants to fail.
int g_cacheResult = 0, g_mouseResult = 0, g_aciResult = 0, g_openResult = 0;
uint8_t g_fakeBlock[3][16];

// A device that logs the calls whose order matters and keeps what it was opened with. Its
// destructor logs too, which shows when the program lets go of it.
class RecordingDevice : public Lu_RecordingDevice {
public:
    const char* getName() override { return "recording"; }
    int getKind() override { return kind; }
    int open(Lu_ScreenDesc* s, void* setup) override {
        g_calls.push_back("open");
        screen = *s;
        // The setup pointer is untyped and is read as a device setup record just for the kinds
        // other than 0; for kind 0, devSetup keeps its zeros.
        if (kind != 0) devSetup = *static_cast<Lu_DeviceSetup*>(setup);
        return g_openResult;
    }
    void setGamma(float g) override {
        g_calls.push_back("setGamma");
        gammaSet = g;
    }
    void enableClipping() override { g_calls.push_back("enableClipping"); }
    void enableAntialiasing() override { g_calls.push_back("enableAntialiasing"); }
    ~RecordingDevice() override { g_calls.push_back("deleteDevice"); }
    int kind = 2;
    Lu_ScreenDesc screen{};
    Lu_DeviceSetup devSetup{};
    float gammaSet = 0;
};

// Turns a name into a service that takes no arguments and logs that name.
#define REC(name) [] { g_calls.push_back(#name); }
// Starts from an empty table, so a service not set here stays unset; a test that needs one, such
// as blockSize, adds it itself.
SpineServices Recording() {
    SpineServices s{};
    s.cacheInit = [](int32_t mn, int32_t mx, int32_t h, const char* const*) {
        g_calls.push_back("cacheInit " + std::to_string(mn) + " " + std::to_string(mx) + " " + std::to_string(h));
        // A real cache without archives, so that what the services allocate has somewhere to live.
        if (g_cacheResult == 0) DREXL_Init(1024, 8192, 1024, nullptr);
        return g_cacheResult;
    };
    s.cacheShutdown = [] {
        g_calls.push_back("cacheShutdown");
        // Shuts the real cache that cacheInit opened. TearDown calls DREXL_Shutdown once more, for
        // the tests that end without reaching this service.
        DREXL_Shutdown();
    };
    s.requestResource = [](uint32_t id) -> void* {
        g_calls.push_back("request " + std::to_string(id));
        // Ids 23 and 24 get blocks of their own and any other id gets the third, so the size test
        // can tell the tables apart by address.
        return id == 23 ? g_fakeBlock[0] : id == 24 ? g_fakeBlock[1] : g_fakeBlock[2];
    };
    s.unRequest = [](const void*) { g_calls.push_back("unRequest"); };
    s.installTrigTables = [](const int16_t* sine, const int16_t* cosine) {
        // One service both installs and removes the tables; null pointers mean removal, and the
        // log gives the two cases different names.
        g_calls.push_back(sine && cosine ? "installTrigTables" : "uninstallTrigTables");
    };
    s.initDirectInput = [] { g_calls.push_back("initDirectInput"); return 0; };
    s.initKeyboardState = [] { g_calls.push_back("initKeyboardState"); return 0; };
    s.initMouse = [] { g_calls.push_back("initMouse"); return g_mouseResult; };
    s.initJoysticks = [] { g_calls.push_back("initJoysticks"); return 0; };
    s.releaseDirectInput = REC(releaseDirectInput);
    s.freeKeyboardState = REC(freeKeyboardState);
    s.releaseMouse = REC(releaseMouse);
    s.releaseSticks = REC(releaseSticks);
    s.aciInit = [](int a, int r, int b) {
        g_calls.push_back("aciInit " + std::to_string(a) + " " + std::to_string(r) + " " + std::to_string(b));
        return g_aciResult;
    };
    s.aciShutdown = REC(aciShutdown);
    s.aciRecordInit = [](int ms) { g_calls.push_back("aciRecordInit " + std::to_string(ms)); };
    s.aciRecordClose = REC(aciRecordClose);
    s.aciMusicOn = REC(aciMusicOn);
    s.aciMusicOff = REC(aciMusicOff);
    s.aciSetCDVolume = [](int v) { g_calls.push_back("aciSetCDVolume " + std::to_string(v)); };
    s.aciEnableFX = REC(aciEnableFX);
    s.aciDisableFX = REC(aciDisableFX);
    s.aciSetFXVolume = [](int v) { g_calls.push_back("aciSetFXVolume " + std::to_string(v)); };
    s.aciStreamInit = REC(aciStreamInit);
    s.aciPlayMusic = [](int g, int f) { g_calls.push_back("aciPlayMusic " + std::to_string(g) + " " + std::to_string(f)); };
    s.initVoiceCodecs = REC(initVoiceCodecs);
    s.freeVoiceCodecs = REC(freeVoiceCodecs);
    s.makeDevice = [](int renderer) -> Lu_RenderDevice* {
        g_calls.push_back("makeDevice " + std::to_string(renderer));
        auto* d = new RecordingDevice();
        // Maps the renderer setting to a device kind: 2 gives kind 1, 1 gives kind 2, and anything
        // else gives kind 0. The log keeps the renderer number, not the kind.
        d->kind = renderer == 2 ? 1 : renderer == 1 ? 2 : 0;
        return d;
    };
    s.playCutscene = [](int n) { g_calls.push_back("playCutscene " + std::to_string(n)); };
    s.runMainMenu = REC(runMainMenu);
    s.startServerFromSettings = REC(startServerFromSettings);
    return s;
}

class SpineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name go into the path, so tests running side by side do
        // not share a folder.
        home = fs::temp_directory_path() / ("qv-spine-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home);
        fs::create_directories(home);
        setenv("QUORVANE_HOME", home.c_str(), 1);
        // Points at a folder that is not created, so no test can pick up real game data.
        setenv("QUORVANE_DATA", (home / "nodata").c_str(), 1);
        // Called after the two variables are set, so that the folders are worked out again from
        // the new values and not kept from the test before.
        plat::ResetFolders();
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::ClearRecordedBoxes();
        g_calls.clear();
        g_cacheResult = g_mouseResult = g_aciResult = g_openResult = 0;
        Services() = Recording();
    }
    void TearDown() override {
        // Covers the tests that stop with a device still open. The device goes before the cache,
        // and the recording services stay in place until both are done.
        if (RenderDevice) ShutdownRenderer();
        DREXL_Shutdown();
        Services() = RealServices();
        fs::remove_all(home);
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(home / name, std::ios::binary) << bytes;
    }
    // Joins caption and text, so one string comparison checks both.
    std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const auto& b : plat::RecordedBoxes()) out.push_back(b.caption + ": " + b.text);
        return out;
    }
    fs::path home;
};

// A control file of exactly the right size with the same value in every byte, so a test can tell
// by the value which file the bindings came from.
std::string Bindings(uint8_t fill) { return std::string(kBindingTableBytes, char(fill)); }

TEST_F(SpineTest, GameStartsAndShutsDownInOrder) {
    WriteFile("quorvane.ctl", Bindings(7));
    // Music and sound are both switched on so that each step of the sound start appears in the
    // log.
    LoadSettings("+snd_music 1 +snd_sound 1 +gfx_renderer opengl");
    RunGame();
    // Shutdown must undo the start without pulling anything from under its users. The trig tables
    // are uninstalled before their blocks are released, and the cache closes last, after the
    // blocks and the device are gone.
    const std::vector<std::string> expected = {
        "cacheInit 32768 98304 64512", "request 23", "request 24", "request 587",
        "installTrigTables", "initDirectInput", "initKeyboardState", "initMouse", "initJoysticks",
        "aciInit 1 44100 16", "aciRecordInit 4000", "aciMusicOn",
        "aciSetCDVolume " + std::to_string(LiveSettings().snd_music_vol), "aciEnableFX",
        "aciSetFXVolume " + std::to_string(LiveSettings().snd_sound_vol), "aciStreamInit", "initVoiceCodecs",
        "makeDevice 2", "open", "enableClipping", "enableAntialiasing", "setGamma",
        "playCutscene 0", "aciPlayMusic 0 1", "runMainMenu",
        "freeVoiceCodecs", "aciRecordClose", "aciShutdown", "freeKeyboardState", "releaseMouse",
        "releaseSticks", "releaseDirectInput", "uninstallTrigTables", "unRequest", "unRequest", "unRequest",
        "deleteDevice",
        "cacheShutdown"};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(RenderDevice, nullptr);
    EXPECT_TRUE(fs::exists(home / "quorvane.cfg"));
    // Leaving the game writes the bindings back at full size, as the next start refuses a file of
    // the wrong size.
    EXPECT_EQ(plat::FileSize((home / "quorvane.ctl").string()), kBindingTableBytes);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SpineTest, SoundDisabledSkipsEverySoundStep) {
    WriteFile("quorvane.ctl", Bindings(0));
    LoadSettings("+snd_disable 1");
    ASSERT_EQ(InitSystems(), 0);
    // With position 0, rfind tests the start of the string only, so npos means that the call does
    // not begin with "aci".
    for (const auto& c : g_calls) EXPECT_EQ(c.rfind("aci", 0), std::string::npos) << c;
    ShutdownRenderer();
}

// One way for start-up to fail. The last call shows how far it got: cacheInit means there was
// nothing to undo, cacheShutdown means the finished steps were taken back, and setGamma means
// start-up ran to its end.
struct FailureCase {
    const char* name;
    int cache, mouse, aci;
    int result;
    const char* box;           // expected box text prefix, or ""
    const char* lastCall;      // the last service called
};

class SpineFailureTest : public SpineTest, public ::testing::WithParamInterface<FailureCase> {};

// Checks that start-up returns the right code and also cleans up after itself, by looking at the
// last service it called.
TEST_P(SpineFailureTest, StartupFailure) {
    const FailureCase& c = GetParam();
    WriteFile("quorvane.ctl", Bindings(0));
    LoadSettings("");
    g_cacheResult = c.cache;
    g_mouseResult = c.mouse;
    g_aciResult = c.aci;
    EXPECT_EQ(InitSystems(), c.result);
    auto boxes = Boxes();
    if (c.box[0]) {
        ASSERT_FALSE(boxes.empty());
        // Compares the start of the newest box alone, with the caption that Boxes puts in front of
        // the text.
        EXPECT_EQ(boxes.back().rfind(std::string("Information: ") + c.box, 0), 0u) << boxes.back();
    }
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.back(), c.lastCall);
}

// The sound results differ in weight: -1 ends start-up, while -2 lets the game run without sound
// and still counts as success.
INSTANTIATE_TEST_SUITE_P(
    Table, SpineFailureTest,
    ::testing::Values(
        FailureCase{"NoMemory", 1, 0, 0, -1, "Not enough memory.  You need at least 40MB memory free to use Quorvane.",
                    "cacheInit 32768 98304 64512"},
        FailureCase{"NoArchives", 2, 0, 0, -1, "Info 136: Cannot initialize DREXL.\nA DX file is corrupted or missing.",
                    "cacheInit 32768 98304 64512"},
        FailureCase{"NoMouse", 0, -1, 0, -1, "", "cacheShutdown"},
        FailureCase{"SoundBroken", 0, 0, -1, -1, "", "cacheShutdown"},
        FailureCase{"SoundUnreachableRunsSilent", 0, 0, -2, 0, "", "setGamma"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpineTest, UnreachableSoundShutsTheLayerAndStillMakesTheCaptureBuffer) {
    WriteFile("quorvane.ctl", Bindings(0));
    LoadSettings("");
    g_aciResult = -2;
    ASSERT_EQ(InitSystems(), 0);
    ShutdownRenderer();
    // The search finds where the sound start begins, and the next two entries are then fixed: the
    // layer is shut at once and the capture buffer is made all the same. The device calls that
    // follow keep both positions inside the list.
    auto it = std::find(g_calls.begin(), g_calls.end(), "aciInit 1 44100 16");
    ASSERT_NE(it, g_calls.end());
    EXPECT_EQ(*(it + 1), "aciShutdown");
    EXPECT_EQ(*(it + 2), "aciRecordInit 4000");
}

TEST_F(SpineTest, DeviceThatCannotOpenEndsTheProgramWithoutSaving) {
    WriteFile("quorvane.ctl", Bindings(0));
    // The statement runs in a child process, so its settings and log entries do not reach this
    // one. The home folder on disk is shared, which is why the check for the settings file works
    // afterwards.
    EXPECT_EXIT(
        {
            LoadSettings("");
            g_openResult = 5;
            InitSystems();
        },
        ::testing::ExitedWithCode(kFatalExitCode), "Error 296: Invalid resolution");
    EXPECT_FALSE(fs::exists(home / "quorvane.cfg"));
}

// Held tables read at a fixed size are checked where they are installed: a damaged archive
// ends the program with the table's message and a nonzero status before anything reads them.
TEST_F(SpineTest, HeldTablesShorterThanTheirUseEndTheProgramWithTheirMessage) {
    WriteFile("quorvane.ctl", Bindings(0));
    // The byte sizes to report for the trig tables and for the gadget table, with a piece of the
    // message each pair must produce.
    struct Case {
        int32_t trig, gadgets;
        const char* text;
    };
    // 753 x 223 = 167919 bytes pass as whole records, so the first two cases fail on the trig
    // tables alone. Five bytes more, 167924, leave a remainder, and a size of 0 is refused as
    // well.
    for (const Case& c : {Case{0, 753 * 223, "shorter than 65536 bytes"}, Case{61014, 753 * 223, "shorter than 65536"},
                          Case{65536, 753 * 223 + 5, "whole number of records"}, Case{65536, 0, "gadget type table"}}) {
        // Static, so that the lambda can read it without a capture. It is assigned on every pass
        // because a static's initializer would run just once.
        static Case current;
        current = c;
        Services().blockSize = [](const void* block) -> int32_t {
            // The third block stands for the gadget table; the two trig tables share one size.
            return block == g_fakeBlock[2] ? current.gadgets : current.trig;
        };
        EXPECT_EXIT(
            {
                LoadSettings("");
                InitSystems();
            },
            ::testing::ExitedWithCode(kFatalExitCode), c.text);
    }
}

TEST_F(SpineTest, DeviceSetupRecordCarriesTheSettings) {
    WriteFile("quorvane.ctl", Bindings(0));
    LoadSettings("+gfx_renderer d3d +gfx_triple_buffer 1 +gfx_videocard 3");
    ASSERT_EQ(InitSystems(), 0);
    // The cast holds because makeDevice in Recording creates no other type.
    auto* d = static_cast<RecordingDevice*>(RenderDevice);
    EXPECT_EQ(d->screen.width, 640);
    EXPECT_EQ(d->screen.height, 480);
    EXPECT_EQ(+d->devSetup.textureSlots, 1280u);
    EXPECT_EQ(+d->devSetup.dithering, 1);
    EXPECT_EQ(+d->devSetup.tripleBuffer, 1);
    EXPECT_EQ(+d->devSetup.secondPassSpecular, 1);
    EXPECT_EQ(+d->devSetup.videoCard, 3);
    EXPECT_EQ(+d->devSetup.depthBits, 16u);
    EXPECT_EQ(+d->devSetup.colourBits, 16u);
    // The texture fetch function has to match the renderer chosen on the command line.
    EXPECT_EQ(d->screen.fetch, &FetchDirect3DTexture);
    ShutdownRenderer();
}

// ---- key bindings at start ----

TEST_F(SpineTest, UserControlFileIsReadWithTheDownArrowFix) {
    // The fill of 5 here against 9 in quorvane.ctl shows which file was read.
    std::string user = Bindings(5);
    user[0] = char(254);
    user[2] = char(254);
    user[1] = char(254);  // offset 1 is not rewritten
    WriteFile("mine.ctl", user);
    WriteFile("quorvane.ctl", Bindings(9));
    LoadSettings("+control_file mine.ctl");
    const uint8_t* t = LiveSettings().bindings;
    // 254 becomes 208 at the even offsets 0 and 2, while the same value at offset 1 stays. The
    // replacement goes by position and is not applied to every 254 in the table.
    EXPECT_EQ(t[0], 208);
    EXPECT_EQ(t[1], 254);
    EXPECT_EQ(t[2], 208);
    EXPECT_EQ(t[5], 5);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SpineTest, ShortUserControlFileFallsBackToQuorvaneCtl) {
    // 100 bytes are fewer than a full table, so the file is refused as a whole and none of its
    // bytes are mixed into the bindings.
    WriteFile("mine.ctl", std::string(100, 'x'));
    WriteFile("quorvane.ctl", Bindings(9));
    LoadSettings("+control_file mine.ctl");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].rfind("Information: Info 52:", 0), 0u);
    EXPECT_EQ(LiveSettings().bindings[0], 9);
    // The name is dropped along with the file, so the setting no longer points at a file that was
    // refused.
    EXPECT_EQ(LiveSettings().control_file[0], '\0');
}

TEST_F(SpineTest, MissingUserControlFileFallsBackToQuorvaneCtl) {
    WriteFile("quorvane.ctl", Bindings(9));
    LoadSettings("+control_file gone.ctl");
    ASSERT_EQ(Boxes().size(), 1u);
    // A missing file is reported by another number than a short one, 134 against 52, though both
    // lead to the same fallback.
    EXPECT_EQ(Boxes()[0].rfind("Information: Info 134:", 0), 0u);
    EXPECT_EQ(LiveSettings().bindings[100], 9);
}

TEST_F(SpineTest, BadQuorvaneCtlClearsTheBindings) {
    WriteFile("quorvane.ctl", std::string(1899, 'x'));
    LoadSettings("");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].rfind("Information: Info 51:", 0), 0u);
    // None of the file's 'x' bytes may remain: with no further file to fall back on, the table is
    // cleared from end to end.
    for (int i = 0; i < kBindingTableBytes; ++i) ASSERT_EQ(LiveSettings().bindings[i], 0);
}

TEST_F(SpineTest, MissingQuorvaneCtlClearsTheBindings) {
    LoadSettings("");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].rfind("Information: Info 135:", 0), 0u);
}

TEST_F(SpineTest, BindingsAreSavedToQuorvaneCtlNeverToTheUserFile) {
    std::string user = Bindings(5);
    WriteFile("mine.ctl", user);
    WriteFile("quorvane.ctl", Bindings(9));
    LoadSettings("+control_file mine.ctl");
    // Changed after loading, so the saved file must come from the live table and not from a copy
    // of either control file.
    LiveSettings().bindings[10] = 77;
    RunGame();
    std::ifstream mine(home / "mine.ctl", std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(mine)), {});
    EXPECT_EQ(back, user);
    std::ifstream ctl(home / "quorvane.ctl", std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(ctl)), {});
    ASSERT_EQ(saved.size(), size_t(kBindingTableBytes));
    EXPECT_EQ(uint8_t(saved[10]), 77);
    // The 5 came from the user's file, so the whole live table was written over the 9s that
    // quorvane.ctl held before.
    EXPECT_EQ(uint8_t(saved[11]), 5);
}

TEST_F(SpineTest, MusicTableTakesTheGroupsStartAndEndTracks) {
    WriteFile("quorvane.ctl", Bindings(0));
    LoadSettings("+snd_cd_title_start 3 +snd_cd_title_end 6");
    // The start track is in the low byte and the end track in the high byte: 3 and 6 give 3 + 6 x
    // 256 = 1539. An entry for a single track, such as entry 20, has a high byte of 0.
    EXPECT_EQ(MusicTrackTable[0], 3 | (6 << 8));
    EXPECT_EQ(MusicTrackTable[20], 21);
}

TEST_F(SpineTest, ProgramArgumentsAfterTheProgramNameAreSettings) {
    WriteFile("quorvane.ctl", Bindings(0));
    const char* argv[] = {"quorvane", "+net_dedicatedserver", "console", "+net_game_port", "27123"};
    // The count of 5 includes the program's name, which is skipped; the other four strings form
    // two pairs of setting and value.
    LoadSettingsFromArgs(5, argv);
    EXPECT_TRUE(IsConsoleServer());
    EXPECT_EQ(+LiveSettings().net_game_port, 27123);
}

TEST_F(SpineTest, CommandLineValueIsUsedButNotSaved) {
    WriteFile("quorvane.ctl", Bindings(0));
    LoadSettings("+game_physics 0");
    EXPECT_EQ(+LiveSettings().game_physics, 0);
    RunGame();
    std::ifstream cfg(home / "quorvane.cfg");
    std::string text((std::istreambuf_iterator<char>(cfg)), {});
    // The line break in the search text ends the value, so a longer number that starts with 0
    // would not match.
    EXPECT_EQ(text.find("game_physics 0\n"), std::string::npos) << text;
}

// ---- the dedicated server ----

TEST_F(SpineTest, ConsoleServerStartsTheCacheWithItsLimitsAndWritesNothing) {
    WriteFile("quorvane.ctl", Bindings(0));
    LoadSettings("+net_dedicatedserver console");
    // Runs the whole course here, from start-up through the server to shutdown, and then returns.
    InitGame();
    // A console server has no mouse, sound, device or menu step, and asks for a smaller cache than
    // the game does. What it did start is still released in the game's order, with the cache last.
    const std::vector<std::string> expected = {
        "cacheInit 24576 73728 64512", "request 23", "request 24", "request 587", "installTrigTables",
        "initKeyboardState", "startServerFromSettings", "freeKeyboardState", "uninstallTrigTables",
        "unRequest", "unRequest", "unRequest", "cacheShutdown"};
    EXPECT_EQ(g_calls, expected);
    EXPECT_FALSE(fs::exists(home / "quorvane.cfg"));
}

TEST_F(SpineTest, ConsoleServerThatCannotStartDoesNotWaitForAKey) {
    WriteFile("quorvane.ctl", Bindings(0));
    LoadSettings("+net_dedicatedserver console");
    // The same cache result gives message 138 here and 136 in the game, because the console server
    // has a text of its own.
    g_cacheResult = 2;
    InitGame();  // no window: returns instead of waiting for a key
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Information: Info 138: Cannot initialize DREXL.\nFile QUORVANE.DX is corrupted or missing.");
}

TEST_F(SpineTest, ConsoleServerReportsAnUnreadableSavedGame) {
    WriteFile("quorvane.ctl", Bindings(0));
    // The quotes keep a name with a space together as one value. The fresh home folder holds no
    // such save, so reading it must fail.
    LoadSettings("+net_dedicatedserver console +load_game \"old game\"");
    InitGame();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("ErrorReadFile"), std::string::npos);
}

// ---- the window procedure ----

TEST_F(SpineTest, KeyMessagesFillTheKeyTableWithExtendedKeysInBit7) {
    uint8_t table[256] = {};
    ProgramWindowState().keyDownTable = table;
    MainWindowProc(plat::QM_KEYDOWN, 0, plat::KeyLParam(0x48, true));
    // The extended flag adds bit 7 to the scan code: 0x48 + 0x80 = 0xC8. The plain key 0x48 has
    // its own entry and must stay up.
    EXPECT_EQ(table[0xC8], 1);
    EXPECT_EQ(table[0x48], 0);
    EXPECT_EQ(ProgramWindowState().lastKey, 0xC8);
    MainWindowProc(plat::QM_KEYUP, 0, plat::KeyLParam(0x48, true));
    EXPECT_EQ(table[0xC8], 0);
    MainWindowProc(plat::QM_CHAR, 'q', 0);
    EXPECT_EQ(ProgramWindowState().lastChar, 'q');
    // The table is a local array, so the window state must let go of it before the test returns.
    ProgramWindowState().keyDownTable = nullptr;
}

TEST_F(SpineTest, FocusChangesSetTheFocusFlag) {
    LoadSettings("");
    MainWindowProc(plat::QM_KILLFOCUS, 0, 0);
    EXPECT_EQ(ProgramWindowState().hasFocus, 0);
    MainWindowProc(plat::QM_SETFOCUS, 0, 0);
    EXPECT_EQ(ProgramWindowState().hasFocus, 1);
    // Returning 1 tells the caller that the background has been dealt with.
    EXPECT_EQ(MainWindowProc(plat::QM_ERASEBKGND, 0, 0), 1);
}

TEST_F(SpineTest, ClosingTheWindowDuringTheGameSavesBeforeTheProgramEnds) {
    WriteFile("quorvane.ctl", Bindings(0));
    // Runs in a child process because the quit handler ends the program. Exit code 8 would mean
    // that RunGame returned in the ordinary way, so code 0 shows that the program ended from
    // inside the message pump.
    EXPECT_EXIT(
        {
            LoadSettings("");
            Services().runMainMenu = [] {
                plat::PostMsg(plat::QM_DESTROY);
                for (;;) PumpMessages();
            };
            plat::SetWindowProc(MainWindowProc);
            InstallQuitHandler();
            RunGame();
            std::exit(8);
        },
        ::testing::ExitedWithCode(0), "");
    // The test did not create this file, so its presence shows that the settings were saved before
    // the child process ended.
    EXPECT_TRUE(fs::exists(home / "quorvane.cfg"));
    EXPECT_TRUE(fs::exists(home / "quorvane.ctl"));
}

}  // namespace
