// The road from the menu into a game and back, over the built archives: the difficulty window
// and the four starts (with recording stand-ins for the builders, the game, music and films),
// the career chain, the end-of-game screen, the in-game menu, the audio and edit box windows
// and the medals screen.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "frontend/game_start.h"
#include "frontend/main_menu.h"
#include "frontend/services.h"
#include "gui/services.h"
#include "gui/tests/support_gui.h"
#include "flight/services.h"
#include "media/services.h"
#include "netgame/client/client_state.h"
#include "netgame/loops/game_state.h"

namespace {

// Drives the menu, the game starts, the end screen, the in-game menu and the medals screen through
// their public calls and window messages. The GameStart fixture swaps the builders, the game,
// music and films for fakes that append a line to g_calls, so a test can compare both what ran and
// in which order. Screens that block until a key is pressed are watched from a hook on the test
// clock, which runs inside their own loop. InGameMenu extends the fixture with a flight view's
// manager stack, client state and control bindings.
std::vector<std::string> g_calls;
// What the fake game start returns: 0 lets the loop run, and the failure test uses 255.
int g_startResult = 0;
// The career the fake chooser picks; 255 stands for backing out without a choice.
uint8_t g_career = 255;

GameStartCalls RecordingCalls() {
    GameStartCalls c{};
    c.buildTraining = [] { g_calls.push_back("build training"); };
    c.buildGauntlet = [] { g_calls.push_back("build gauntlet"); };
    c.buildFull = [] { g_calls.push_back("build full"); };
    c.startSinglePlayer = [] {
        // Type and team count are read at the moment of the start, so the line shows what the
        // starting code had set by then, not what it sets later.
        g_calls.push_back("start type " + std::to_string(LiveSettings().game_type) + " teams " +
                          std::to_string(GameTeamCount));
        return g_startResult;
    };
    c.runSinglePlayerLoop = [] { g_calls.push_back("loop"); };
    c.playMusic = [](int group, int) { g_calls.push_back("music " + std::to_string(group)); };
    c.playFilm = [](const char* name) { g_calls.push_back(std::string("film ") + name); };
    c.chooseCareer = [](void*) {
        g_calls.push_back("career");
        ChosenCareer = g_career;
    };
    // The fake opening goes straight on to StartStoryGame and passes its result back, so the lines
    // after "opening" in a story run come from the real start code.
    c.showStoryOpening = [](void* context) {
        g_calls.push_back("opening");
        return StartStoryGame(context);
    };
    c.playGauntletVictory = [](void*) { g_calls.push_back("victory"); };
    c.enableSound = [] { g_calls.push_back("sound on"); };
    c.setSoundVolume = [](int v) { g_calls.push_back("sound volume " + std::to_string(v)); };
    c.musicOn = [] { g_calls.push_back("music on"); };
    c.musicOff = [] { g_calls.push_back("music off"); };
    c.setMusicVolume = [](int v) { g_calls.push_back("music volume " + std::to_string(v)); };
    return c;
}

class GameStart : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        g_calls.clear();
        g_startResult = 0;
        g_career = 255;
        ChosenCareer = 255;
        // A deliberately wrong count: the "teams 0" in the expected calls then proves that the
        // start code clears it before starting.
        GameTeamCount = 9;
        GameResultCode = GameEndScreenFlag = 0;
        GameEndReason = 0;
        QuitGameFlag = 0;
        SetGameStartCalls(RecordingCalls());
        LiveSettings().gfx_menu_animation = 0;
        // Both settings images begin equal, so a difference found later comes from the test
        // itself. The copy is made after the animation is switched off, so that both hold that
        // value.
        SaveImage() = LiveSettings();
        pointer_.SetPosition(320, 240);
    }
    // Frees the manager and then the panel. It can be called again with nothing open, which lets a
    // test that opens a menu per case use it in its loop and TearDown call it once more.
    void TearDownMenu() {
        if (wm_) {
            for (int32_t i = 0; i < wm_->windowCount; ++i)
                if (wm_->windows[i] == panel_) wm_->windows[i]->deleteOnClose = 0;
            wm_.reset();
            delete panel_;
        }
        panel_ = nullptr;
        FrontEndPanel = nullptr;
    }
    void TearDown() override {
        // The menu goes before the base fixture is torn down, because its manager works with the
        // fixture's pointer_.
        TearDownMenu();
        SetGameStartCalls(RealGameStartCalls());
        GameTeamCount = 0;
        QuitGameFlag = 0;
        GuiTest::TearDown();
    }
    // The front end's manager with its panel at rest, as the menu runs it.
    void OpenMenu() {
        wm_ = std::make_unique<WindowManager>(&pointer_);
        wm_->pacing = 0;
        panel_ = new MainControlPanel;
        FrontEndPanel = panel_;
        wm_->AddWindow(panel_);
        wm_->Step();
    }
    // Opens a menu window through the factory on the front end's manager.
    Window* Open(const char* name) {
        Window* w = MakeMenuWindow(name, 0);
        // An unknown name gives null, which is handed back after the step; callers check it before
        // using the window.
        if (w) wm_->AddWindow(w);
        wm_->Step();
        return w;
    }
    static std::string Text(Window* w, const char* id) {
        auto* box = static_cast<TextBox*>(w->FindWidget(id));
        return box ? box->Text() : "<none>";
    }
    // Setting the position by message is followed by the scroll notice sent by hand, so the
    // window's handler runs as it would after a drag.
    static void Slide(Window* w, const char* id, uint8_t percent) {
        w->SendMessage(id, GUIM_SETPOS, &percent, nullptr);
        w->OnCommand(id, GUIN_SCROLLED);
    }
    std::unique_ptr<WindowManager> wm_;
    MainControlPanel* panel_ = nullptr;
};

TEST_F(GameStart, TheLabelOfAValueIsTheFirstRowNotBelowIt) {
    const struct {
        int value;
        const char* difficulty;
    } cases[] = {{0, "DiffEasiest"}, {10, "DiffWuss"}, {11, "DiffLessWussy"}, {75, "DiffHardK0re"}, {100, "DiffHardest"}};
    // A row's value is its inclusive upper end: 10 still belongs to DiffWuss, while 11 already
    // falls to the next row.
    for (const auto& c : cases) EXPECT_STREQ(DifficultyLabel(c.value), c.difficulty) << c.value;
    EXPECT_STREQ(PhysicsLabel(21), "PhysSimplified");
    EXPECT_STREQ(PhysicsLabel(0), "PhysUltraCheezy");
    EXPECT_STREQ(PhysicsLabel(100), "PhysRealistic");
}

TEST_F(GameStart, TheDifficultyWindowShowsTheSettingsAndCancelChangesNothing) {
    LiveSettings().game_difficulty = SaveImage().game_difficulty = 75;
    LiveSettings().game_physics = SaveImage().game_physics = 21;
    // Whole copies of both blocks are kept, so the comparison after Cancel also catches a change
    // to a setting that has no slider in this window.
    const SettingsBlock live = LiveSettings(), saved = SaveImage();
    OpenMenu();
    Window* w = Open("IDD_MAIN_DIFFTRAIN");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FindWidget("IDC_DIFFICULTY")->HandleMessage(GUIM_GETPOS, nullptr, nullptr), 75);
    EXPECT_EQ(Text(w, "IDC_DIFFTEXT"), "Hard");
    EXPECT_EQ(Text(w, "IDC_PHYSTEXT"), "Simplified Newtonian flight");
    Slide(w, "IDC_DIFFICULTY", 0);
    Slide(w, "IDC_PHYSICS", 100);
    wm_->Step();
    // The label follows the slider while the window is open, although the settings stay as they
    // were until OK.
    EXPECT_EQ(Text(w, "IDC_DIFFTEXT"), "Easiest: the enemy barely fights back");
    w->OnCommand("N16IDC_CANCEL", GUIN_CLICKED);
    EXPECT_EQ(w->closeCode, CLOSE_CANCEL);
    EXPECT_EQ(std::memcmp(&live, &LiveSettings(), sizeof live), 0);
    EXPECT_EQ(std::memcmp(&saved, &SaveImage(), sizeof saved), 0);
    EXPECT_TRUE(g_calls.empty());
    // The closed window is taken away during the next step, and the panel's child pointer has to
    // be cleared with it.
    wm_->Step();
    EXPECT_EQ(panel_->buttons->child, nullptr);
}

TEST_F(GameStart, WithTheAnimationTheDifficultyWindowSlidesInFromTheRight) {
    LiveSettings().gfx_menu_animation = 1;
    // The window is built without a manager and never stepped, so its position is still the start
    // of the slide: x 641, to the right of its home at 330. The sound is played by the constructor
    // as well.
    auto w = std::make_unique<MainDifficulty>(nullptr);
    EXPECT_EQ(w->x, 641);
    EXPECT_EQ(w->y, 171);
    EXPECT_EQ(w->homeX, 330);
    ASSERT_EQ(PlayedSounds().size(), 1u);
    EXPECT_EQ(PlayedSounds()[0].id, 10453u);
}

// Each row lists the full chain of calls behind OK. For the story with career 7 that is the
// chooser, the opening, music, the career's film, the builder, the start and then the loop. Free
// mode has the chooser but no opening or film, and the gauntlet goes directly to its builder.
TEST_F(GameStart, OkStoresTheValuesAndEachModeStartsItsGame) {
    const struct {
        const char* window;
        uint8_t career;
        std::vector<std::string> calls;
        int32_t type;
    } cases[] = {
        {"IDD_MAIN_DIFFTRAIN", 255,
         {"music 1", "film trainpre.fil", "build training", "start type 4 teams 0", "loop"}, 4},
        {"IDD_MAIN_DIFFICULTY", 255, {"build gauntlet", "start type 3 teams 0", "loop"}, 3},
        {"IDD_MAIN_DIFFSTORY", 7,
         {"career", "opening", "music 1", "film uelpre.fil", "build full", "start type 1 teams 0", "loop"}, 1},
        {"IDD_MAIN_DIFFSTORY", 8,
         {"career", "opening", "music 1", "film mcpre.fil", "build full", "start type 1 teams 0", "loop"}, 1},
        {"IDD_MAIN_DIFFFREE", 1, {"career", "build full", "start type 2 teams 0", "loop"}, 2},
        // No career chosen: neither the story nor the free game starts.
        {"IDD_MAIN_DIFFSTORY", 255, {"career", "opening"}, 0},
        {"IDD_MAIN_DIFFFREE", 255, {"career"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " career " + std::to_string(c.career));
        OpenMenu();
        g_calls.clear();
        g_career = c.career;
        // Cleared for each case so that the rows without a career, which expect type 0, can't pass
        // on the type left by the row before.
        LiveSettings().game_type = 0;
        // The game type is written to the live settings alone, while the two slider values below
        // go to both images; the saved type is therefore compared with its earlier value.
        const int32_t savedType = SaveImage().game_type;
        Window* w = Open(c.window);
        ASSERT_NE(w, nullptr);
        Slide(w, "IDC_DIFFICULTY", 42);
        Slide(w, "IDC_PHYSICS", 64);
        w->OnCommand("N16IDC_OK2", GUIN_CLICKED);
        // The chains run once the panel has slid out.
        for (int i = 0; i < 20; ++i) wm_->Step();
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(int32_t(LiveSettings().game_type), c.type);
        EXPECT_EQ(int32_t(SaveImage().game_type), savedType);
        EXPECT_EQ(int32_t(LiveSettings().game_difficulty), 42);
        EXPECT_EQ(int32_t(SaveImage().game_difficulty), 42);
        EXPECT_EQ(int32_t(LiveSettings().game_physics), 64);
        EXPECT_EQ(int32_t(SaveImage().game_physics), 64);
        // After the chain the panel stands at rest again (or slides back in).
        for (int i = 0; i < 30; ++i) wm_->Step();
        EXPECT_EQ(panel_->x, 0);
        EXPECT_EQ(panel_->buttons->x, 100);
        EXPECT_EQ(panel_->top->y, 88);
        // The next case calls OpenMenu again, which overwrites panel_, so this menu has to be
        // freed first.
        TearDownMenu();
    }
}

TEST_F(GameStart, AStartThatFailsRunsNoLoop) {
    g_startResult = 255;
    EXPECT_FALSE(StartGauntletGame(nullptr));
    EXPECT_FALSE(StartTrainingGame(nullptr));
    // Career 2 picks the film mrcpre.fil for the story. The start functions are called directly
    // here and the expected list holds no "career", so choosing one is the job of the chain that
    // runs before them.
    ChosenCareer = 2;
    EXPECT_FALSE(StartStoryGame(nullptr));
    EXPECT_FALSE(StartFreeModeGame(nullptr));
    // Music, film and builder still run before a start that fails; what must be absent is "loop".
    EXPECT_EQ(g_calls, (std::vector<std::string>{"build gauntlet", "start type 3 teams 0", "music 1",
                                                 "film trainpre.fil", "build training", "start type 4 teams 0",
                                                 "music 1", "film mrcpre.fil", "build full",
                                                 "start type 1 teams 0", "build full", "start type 2 teams 0"}));
}

// The end screen as it runs: its background and text, then Escape.
struct EndScreenSeen {
    bool ran = false;
    // Stays -1 until the hook has looked at a screen, which keeps "never seen" apart from 0, a
    // screen without a background.
    int32_t background = -1;
    std::string text;
};

// ShowGameEndScreen returns once the screen has gone, so its contents can be checked from nowhere
// but the clock hook. Result 6 plays the victory instead of opening a screen, while 0 and 7 open
// one with neither picture nor text.
TEST_F(GameStart, TheEndScreenShowsThePictureAndTextOfTheResult) {
    const struct {
        int code;
        int32_t background;  // 0: none
        const char* text;
        bool screen;
    } cases[] = {
        {1, 10441, "Training complete. Click to return to the main menu.", true},
        {2, 10545, "Your ship was destroyed. The gauntlet is over.", true},
        {5, 11058, "", true},
        {6, 0, "", false},
        {0, 0, "", true},
        {7, 0, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        g_calls.clear();
        GameResultCode = uint8_t(c.code);
        GameEndScreenFlag = 1;
        EndScreenSeen seen;
        clock_.stepPerRead = 1;
        clock_.onRead = [&](uint32_t) {
            WindowManager* wm = EndScreenManager();
            // The hook runs on every clock read, before the manager exists and after the key has
            // been sent, so it acts a single time per case.
            if (!wm || seen.ran) return;
            seen.ran = true;
            seen.background = wm->backgroundOn ? wm->backgroundImage : 0;
            for (int32_t i = 0; i < wm->WindowCount(); ++i)
                if (wm->WindowAt(i)->FindWidget("IDC_TEXT")) seen.text = Text(wm->WindowAt(i), "IDC_TEXT");
            // This key ends the screen; without it ShowGameEndScreen would go on waiting and the
            // test would hang.
            InputQueues::PushKey(1);
        };
        ShowGameEndScreen(&pointer_);
        // The hook holds references to locals of this loop pass, so it is removed before they go
        // out of scope.
        clock_.onRead = nullptr;
        EXPECT_EQ(seen.ran, c.screen);
        if (c.screen) {
            EXPECT_EQ(seen.background, c.background);
            EXPECT_EQ(seen.text, c.text);
        }
        EXPECT_EQ(g_calls, c.code == 6 ? std::vector<std::string>{"victory"} : std::vector<std::string>{});
        EXPECT_EQ(EndScreenManager(), nullptr);
    }
    // Without the flag nothing shows.
    GameEndScreenFlag = 0;
    GameResultCode = 1;
    bool ran = false;
    // No key is pushed here, because with the flag at 0 the call has to return by itself.
    clock_.onRead = [&](uint32_t) { ran = ran || EndScreenManager(); };
    ShowGameEndScreen(&pointer_);
    clock_.onRead = nullptr;
    EXPECT_FALSE(ran);
}

TEST_F(GameStart, TheMenuShowsAnEndedGamesScreenAndJoinFailureOnceAndClearsThem) {
    OpenMenu();
    GameResultCode = 6;
    GameEndScreenFlag = 1;
    GameEndReason = kEndBadName;
    // One step both plays the victory and opens the box for the join failure, and it clears the
    // two codes so that the next step does neither again.
    wm_->Step();
    EXPECT_EQ(g_calls, std::vector<std::string>{"victory"});
    EXPECT_EQ(GameResultCode, 0);
    EXPECT_EQ(GameEndReason, 0);
    // The join failure: an OK box captioned "Error" with the reason's text.
    Window* box = panel_->buttons->messageBox;
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->caption, "Error");
    EXPECT_EQ(Text(box, "IDC_TEXT"), "That player name is taken or not allowed on this server.");
    EXPECT_NE(box->FindWidget("N16IDC_FIRST"), nullptr);
    // A second step must leave one recorded call and the very same box, not a new one.
    wm_->Step();
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(panel_->buttons->messageBox, box);
    // Its OK leaves the menu as it was.
    panel_->buttons->page = 3;
    // A menu window is opened while the box is still up, to show that closing the box doesn't take
    // the menu's child with it.
    panel_->buttons->DoButtonAction(2);  // Options, Audio
    Window* menuWindow = panel_->buttons->child;
    ASSERT_NE(menuWindow, nullptr);
    box->OnCommand("N16IDC_FIRST", GUIN_CLICKED);
    EXPECT_EQ(panel_->buttons->child, menuWindow);
}

// Sound, music and comm store percent * 64 / 100, so 50 becomes 32. The record level stores 16 +
// percent * 4096 / 100, so 0 gives 16, 50 gives 2064 and 100 gives 4112.
TEST_F(GameStart, TheAudioSlidersStoreTheirValuesInBothImages) {
    const struct {
        const char* slider;
        uint8_t percent;
        // Reads one setting from whichever block it is given, so the same row checks the live and
        // the saved image.
        int32_t (*field)(const SettingsBlock&);
        int32_t stored;
    } cases[] = {
        {"IDC_SOUND", 0, [](const SettingsBlock& s) { return s.snd_sound_vol; }, 0},
        {"IDC_SOUND", 50, [](const SettingsBlock& s) { return s.snd_sound_vol; }, 32},
        {"IDC_SOUND", 100, [](const SettingsBlock& s) { return s.snd_sound_vol; }, 64},
        {"IDC_MUSIC", 0, [](const SettingsBlock& s) { return s.snd_music_vol; }, 0},
        {"IDC_MUSIC", 50, [](const SettingsBlock& s) { return s.snd_music_vol; }, 32},
        {"IDC_MUSIC", 100, [](const SettingsBlock& s) { return s.snd_music_vol; }, 64},
        {"IDC_COMM", 0, [](const SettingsBlock& s) { return s.snd_dialog; }, 0},
        {"IDC_COMM", 50, [](const SettingsBlock& s) { return s.snd_dialog; }, 32},
        {"IDC_COMM", 100, [](const SettingsBlock& s) { return s.snd_dialog; }, 64},
        {"IDC_RECORD", 0, [](const SettingsBlock& s) { return s.snd_realtime_voice_amp; }, 16},
        {"IDC_RECORD", 50, [](const SettingsBlock& s) { return s.snd_realtime_voice_amp; }, 2064},
        {"IDC_RECORD", 100, [](const SettingsBlock& s) { return s.snd_realtime_voice_amp; }, 4112},
    };
    OpenMenu();
    // Set before the window is opened, since the sliders take their first position from the live
    // settings: 16 of 64 shows as 25, and 2048 as 50.
    LiveSettings().snd_sound_vol = 16;
    LiveSettings().snd_realtime_voice_amp = 2048;
    Window* w = Open("IDD_MAIN_AUDIO");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FindWidget("IDC_SOUND")->HandleMessage(GUIM_GETPOS, nullptr, nullptr), 25);
    EXPECT_EQ(w->FindWidget("IDC_RECORD")->HandleMessage(GUIM_GETPOS, nullptr, nullptr), 50);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.slider) + " " + std::to_string(c.percent));
        Slide(w, c.slider, c.percent);
        EXPECT_EQ(c.field(LiveSettings()), c.stored);
        EXPECT_EQ(c.field(SaveImage()), c.stored);
    }
    w->OnCommand("N16IDC_OK", GUIN_CLICKED);
    EXPECT_EQ(w->closeCode, CLOSE_ACCEPT);
}

// Sound starts off and music on, in both images. Raising the sound slider from off records "sound
// on" once, before the first volume, and the second move sends just the volume. Music at 0 records
// "music off" and then volume 0; moving it to 25 brings "music on" and volume 16.
TEST_F(GameStart, TheAudioSwitchesSoundAndMusicOnAndOff) {
    auto w = std::make_unique<MainAudio>();
    LiveSettings().snd_sound = SaveImage().snd_sound = 0;
    LiveSettings().snd_music = SaveImage().snd_music = 1;
    Slide(w.get(), "IDC_SOUND", 50);
    Slide(w.get(), "IDC_SOUND", 100);
    EXPECT_EQ(int32_t(LiveSettings().snd_sound), 1);
    EXPECT_EQ(int32_t(SaveImage().snd_sound), 1);
    Slide(w.get(), "IDC_MUSIC", 0);
    EXPECT_EQ(int32_t(LiveSettings().snd_music), 0);
    EXPECT_EQ(int32_t(SaveImage().snd_music), 0);
    Slide(w.get(), "IDC_MUSIC", 25);
    Slide(w.get(), "IDC_MUSIC", 50);
    EXPECT_EQ(int32_t(SaveImage().snd_music), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sound on", "sound volume 32", "sound volume 64", "music off",
                                                 "music volume 0", "music on", "music volume 16",
                                                 "music volume 32"}));
}

TEST_F(GameStart, TheEditBoxReadsAHeldFileNumber) {
    const struct {
        const char* typed;
        // Numbers too large for 32 bits are held at 2147483647. The row with 2147483648 is the
        // first value past the limit, and the one with twenty digits fills the box's maximum
        // length and exceeds 64 bits too.
        int32_t number;
    } cases[] = {{"", 0}, {"42", 42}, {"99999999999999999999", 2147483647}, {"2147483648", 2147483647}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto w = std::make_unique<MainEditBox>();
        EXPECT_EQ(Text(w.get(), "IDC_TEXT"), "File:");
        EXPECT_EQ(static_cast<TextBox*>(w->FindWidget("IDC_EDIT"))->maxLength, 20);
        w->SendMessage("IDC_EDIT", GUIM_SETTEXT, const_cast<char*>(c.typed), nullptr);
        // No row expects -1, so a match proves that OK stored the number.
        ChosenFileNumber = -1;
        w->OnCommand("N16IDC_OK", GUIN_CLICKED);
        EXPECT_EQ(ChosenFileNumber, c.number);
        EXPECT_EQ(w->closeCode, CLOSE_ACCEPT);
    }
    auto w = std::make_unique<MainEditBox>();
    ChosenFileNumber = 5;
    w->OnCommand("N16IDC_CANCEL", GUIN_CLICKED);
    EXPECT_EQ(w->closeCode, CLOSE_CANCEL);
    EXPECT_EQ(ChosenFileNumber, 5);
}

// The in-game menu over a flight view whose stack already holds a manager.
class InGameMenu : public GameStart {
protected:
    // under_ is pushed before a menu can open, so there is an earlier manager to return to. The
    // bindings are indexed here as well, which gives the binding test an index that is out of date
    // once it edits the table.
    void SetUp() override {
        GameStart::SetUp();
        InFlightWindows = new DWMFreeFloat;
        InFlightWindows->Push(&under_);
        ASSERT_TRUE(CreateClientState());
        ControlData().Init();
    }
    void TearDown() override {
        // Closing comes first, while the stack, the client state and the bindings it works on
        // still exist. Tests that have closed the menu themselves reach this call a second time,
        // so it has to do nothing then.
        CloseInGameMenu();
        ControlData().Release();
        FreeClientState();
        InFlightWindows->Pop();
        delete InFlightWindows;
        InFlightWindows = nullptr;
        MenuStartPage = 0;
        GameStart::TearDown();
    }
    // Searches the manager that is current now, so it finds the menu's buttons while the menu is
    // on top and returns null if there is no manager or no such window in it.
    MainButtons* Buttons() {
        WindowManager* wm = InFlightWindows->Current();
        for (int32_t i = 0; wm && i < wm->WindowCount(); ++i)
            if (auto* b = dynamic_cast<MainButtons*>(wm->WindowAt(i))) return b;
        return nullptr;
    }
    WindowManager under_{&pointer_};
};

TEST_F(InGameMenu, ReturnToGameEndsTheScreenAndTheMenuGoes) {
    // A result a plot set while flying is the front end's to show, not the in-game menu's.
    GameResultCode = 1;
    GameEndScreenFlag = 1;
    bool screen = false;
    clock_.stepPerRead = 1;
    // The end screen must not appear in this test. Should it do so, the hook notes it and sends
    // the key that closes it, so that the test fails instead of hanging.
    clock_.onRead = [&](uint32_t) {
        if (!EndScreenManager()) return;
        screen = true;
        InputQueues::PushKey(1);
    };
    OpenInGameMenu(nullptr);
    ASSERT_TRUE(InGameMenuOpen());
    EXPECT_NE(InFlightWindows->Current(), &under_);
    EXPECT_EQ(InFlightWindows->Current()->backgroundImage, 10154);
    EXPECT_EQ(PollInGameMenu(), 0);
    MainButtons* b = Buttons();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->page, 7);
    EXPECT_FALSE(b->top->FindWidget("N08IDC_BUTTON_BACK")->visible);
    EXPECT_STREQ(static_cast<PushButton*>(b->FindWidget("N07IDC_BUTTON1"))->text, "Return to Game");
    b->OnCommand("N07IDC_BUTTON1", GUIN_CLICKED);
    // Returning to the game raises interfaceCloseAsked and leaves QuitGameFlag at 0; "End game" in
    // the next test does the reverse and its poll returns 0.
    EXPECT_EQ(PollInGameMenu(), 1);
    EXPECT_EQ(Client().interfaceCloseAsked, 1);
    EXPECT_EQ(QuitGameFlag, 0);
    EXPECT_EQ(PollInGameMenu(), 0);  // once only
    EXPECT_EQ(GameResultCode, 1);
    EXPECT_FALSE(screen);
    clock_.onRead = nullptr;
    CloseInGameMenu();
    EXPECT_FALSE(InGameMenuOpen());
    EXPECT_EQ(InFlightWindows->Current(), &under_);
    // under_ is current while the count is 0, so Stacked() leaves the current manager out.
    EXPECT_EQ(InFlightWindows->Stacked(), 0);
}

TEST_F(InGameMenu, EndGameAsksTheGameToEndAndThePreviousManagerComesBackOnce) {
    OpenInGameMenu(&pointer_);
    PollInGameMenu();
    Buttons()->OnCommand("N07IDC_BUTTON2", GUIN_CLICKED);
    EXPECT_EQ(PollInGameMenu(), 0);
    EXPECT_EQ(QuitGameFlag, 1);
    EXPECT_EQ(Client().interfaceCloseAsked, 0);
    // The earlier manager is back as soon as the poll has handled the button. The close that
    // follows must not take another one off the stack, which is why the same checks are made again
    // after it.
    EXPECT_EQ(InFlightWindows->Current(), &under_);
    CloseInGameMenu();
    EXPECT_EQ(InFlightWindows->Current(), &under_);
    EXPECT_EQ(InFlightWindows->Stacked(), 0);
}

TEST_F(InGameMenu, ABindingChangedWhileTheMenuIsOpenIsInEffectAfterIt) {
    // Action 2 bound to Ctrl+Q, action 3 to Q alone: the index points the combination at 3.
    auto* table = reinterpret_cast<ControlBinding*>(LiveBindingTable());
    const int slot = 2 * kBindingsPerActionSlot;
    OpenInGameMenu(nullptr);
    // Before the edit the slot points at no other action, so the 3 found at the end can come from
    // nothing but the rebuild.
    EXPECT_EQ(ControlData().IndexEntry(slot), -1);
    table[slot] = ControlBinding{kDeviceKeyboard, 0x1D, kDeviceKeyboard, 0x10, 0};
    table[3 * kBindingsPerActionSlot] = ControlBinding{kDeviceNone, 0, kDeviceKeyboard, 0x10, 0};
    PollInGameMenu();
    CloseInGameMenu();
    EXPECT_EQ(ControlData().IndexEntry(slot), 3);
}

TEST_F(GameStart, TheMedalsScreenHidesTheMedalsNotWonAndDescribesTheOthers) {
    // Medals 1, 3 and 8 are won. Medal 8 has to be among them, because the pointer is placed over
    // its button below.
    const uint8_t medals[8] = {1, 0, 1, 0, 0, 0, 0, 1};
    for (uint8_t career : {uint8_t(7), uint8_t(8)}) {
        SCOPED_TRACE(career);
        OpenMedalsScreen(&pointer_, career, medals);
        EXPECT_FALSE(PollMedalsScreen());
        WindowManager* wm = MedalsScreenManager();
        ASSERT_NE(wm, nullptr);
        EXPECT_EQ(wm->backgroundImage, career == 7 ? 10361 : 10365);
        Window* w = wm->WindowAt(0);
        for (int n = 1; n <= 8; ++n) {
            const std::string b = "N29IDC_BUTTON" + std::to_string(n), p = "IDC_PICTURE" + std::to_string(n);
            EXPECT_EQ(w->FindWidget(b.c_str())->visible, medals[n - 1] != 0) << n;
            EXPECT_EQ(w->FindWidget(p.c_str())->visible, medals[n - 1] != 0) << n;
        }
        // The pointer over medal 8, then over empty space.
        int32_t bx = 0, by = 0, bw = 0, bh = 0;
        w->GetControlRect("N29IDC_BUTTON8", &bx, &by, &bw, &bh);
        pointer_.SetPosition(bx + bw / 2, by + bh / 2);
        // The text is read after two steps, which gives the window time to notice the pointer's
        // new place and change the description.
        PollMedalsScreen();
        PollMedalsScreen();
        EXPECT_EQ(Text(w, "IDC_TEXT"), career == 7 ? "Earth Legion of Honour: the highest award of the fleet."
                                                   : "Hero of Mars: the highest award of the Martian navy.");
        pointer_.SetPosition(5, 5);
        PollMedalsScreen();
        PollMedalsScreen();
        EXPECT_EQ(Text(w, "IDC_TEXT"), "");
        w->OnCommand("N18IDC_BACK", GUIN_CLICKED);
        EXPECT_TRUE(PollMedalsScreen());
        // Closed inside the loop so that the second career opens a new screen with its own
        // background and texts.
        CloseMedalsScreen();
        EXPECT_EQ(MedalsScreenManager(), nullptr);
    }
}

}  // namespace
