// The main menu: the panel's slide and its sounds, the pages and the back button, the window
// factory, the button kinds, the custom design check and the whole front end run headless.
#include <cstdio>
#include <numeric>
#include <string>

#include <unistd.h>

#include "flight/services.h"
#include "foundation/fileparse.h"
#include "foundation/settings.h"
#include "frontend/main_menu.h"
#include "frontend/services.h"
#include "gui/services.h"
#include "gui/tests/support_gui.h"
#include "platform/files.h"
#include "platform/input.h"

namespace {

// Drives the menu panel, its windows and its actions headless, with each call to Step standing for
// one frame. Open puts a fresh panel on a window manager of the fixture's own; the cases then call
// OnCommand or DoButtonAction directly in place of mouse clicks and read back positions, titles,
// played sounds and close codes. Cases about the window factory or the custom design check can
// work without a panel, and the last one hands control to RunMainMenu, feeding it input from a
// clock hook. Settings, sounds and the window factory are shared state, so each case sets what it
// depends on before acting.
class MainMenu : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        MenuStartPage = 0;
        pointer_.SetPosition(320, 240);
        // One folder per process: ctest runs the cases side by side.
        home_ = std::string(::testing::TempDir()) + "/menu_home_" + std::to_string(getpid());
        plat::WriteFileAtomic(home_ + "/.keep", "", 0);
        // The order counts: the variable is set first, then the folders are reset, and only then
        // is UserPath asked, so the custom.shp removed below is the one in this test's own folder.
        setenv("QUORVANE_HOME", home_.c_str(), 1);
        plat::ResetFolders();
        std::remove(plat::UserPath("custom.shp").c_str());
    }
    // A panel on a manager of its own, stepped headless.
    void Open(bool animation) {
        // Set before the panel is made, because without the animation the panel must already stand
        // at rest when Open returns, before any frame has run.
        LiveSettings().gfx_menu_animation = animation ? 1 : 0;
        wm_ = std::make_unique<WindowManager>(&pointer_);
        wm_->pacing = 0;
        panel_ = new MainControlPanel;
        wm_->AddWindow(panel_);
    }
    void TearDown() override {
        if (wm_) {
            // The manager deletes windows whose deleteOnClose is set. Clearing the panel's flag
            // leaves it for the explicit delete below; otherwise it would be freed twice. Cases
            // that never call Open have no manager and skip all this.
            for (int32_t i = 0; i < wm_->windowCount; ++i)
                if (wm_->windows[i] == panel_) wm_->windows[i]->deleteOnClose = 0;
            wm_.reset();
            delete panel_;
        }
        GuiTest::TearDown();
    }
    std::string Title() { return static_cast<TextBox*>(panel_->top->FindWidget("IDC_TITLE"))->Text(); }
    // Widget ids count from 1, so Label(7) reads N07IDC_BUTTON7.
    std::string Label(int n) {
        return static_cast<PushButton*>(panel_->buttons->FindWidget(("N07IDC_BUTTON" + std::to_string(n)).c_str()))->text;
    }
    bool Shown(int n) { return panel_->buttons->FindWidget(("N07IDC_BUTTON" + std::to_string(n)).c_str())->visible; }
    std::unique_ptr<WindowManager> wm_;
    MainControlPanel* panel_ = nullptr;
    std::string home_;
};

TEST_F(MainMenu, ThePanelSlidesInByItsTableWithTheTwoSounds) {
    Open(true);
    EXPECT_EQ(panel_->x, -290);
    EXPECT_EQ(panel_->buttons->x, 100 - 290);
    // The table has 26 steps but 27 frames are run: the last one must leave the panel where the
    // 26th put it. After frame n the expected x is -290 plus the first n table entries.
    for (int n = 1; n <= 27; ++n) {
        wm_->Step();
        const int steps = n < 26 ? n : 26;
        const int sum = std::accumulate(MainControlPanel::kHorizontalSteps, MainControlPanel::kHorizontalSteps + steps, 0);
        ASSERT_EQ(panel_->x, -290 + sum) << n;
        ASSERT_EQ(panel_->top->x, 104 - 290 + sum);
        // The first sound must have come by the end of frame 2, and it must still be the only one.
        if (n == 2) {
            ASSERT_EQ(PlayedSounds().size(), 1u);
            EXPECT_EQ(PlayedSounds()[0].id, 10453u);
            EXPECT_EQ(PlayedSounds()[0].pan, 0);
        }
    }
    // The steps add up to exactly the starting offset, which is why the panel ends at x 0 and the
    // buttons at 100 - 290 + 290 = 100.
    EXPECT_EQ(std::accumulate(MainControlPanel::kHorizontalSteps, MainControlPanel::kHorizontalSteps + 26, 0), 290);
    ASSERT_EQ(PlayedSounds().size(), 2u);
    EXPECT_EQ(PlayedSounds()[1].id, 10450u);
    EXPECT_EQ(PlayedSounds()[1].pan, -64);
    EXPECT_EQ(panel_->x, 0);
    EXPECT_EQ(panel_->y, 29);
    EXPECT_EQ(panel_->buttons->x, 100);
    EXPECT_EQ(panel_->shown, 1);
    EXPECT_EQ(Title(), "Main Menu");
}

TEST_F(MainMenu, WithoutTheAnimationThePanelStandsAtRest) {
    Open(false);
    // No frame has run yet: the resting place is not reached by stepping. The Step further down
    // then shows that no sound follows late.
    EXPECT_EQ(panel_->step, 26);
    EXPECT_EQ(panel_->x, 0);
    EXPECT_EQ(panel_->y, 29);
    EXPECT_EQ(panel_->top->x, 104);
    EXPECT_EQ(panel_->top->y, 88);
    EXPECT_EQ(panel_->buttons->y, 134);
    wm_->Step();
    EXPECT_TRUE(PlayedSounds().empty());
    EXPECT_EQ(Title(), "Main Menu");
    EXPECT_EQ(Label(7), "New Game");
    EXPECT_FALSE(panel_->top->FindWidget("N08IDC_BUTTON_BACK")->visible);
    // The buttons' text colour.
    const Widget* b = panel_->buttons->FindWidget("N07IDC_BUTTON1");
    EXPECT_EQ(b->colour[1], 220);
    const Widget* title = panel_->top->FindWidget("IDC_TITLE");
    EXPECT_EQ(title->colour[1], 255);
}

TEST_F(MainMenu, OptionsThenBackAndNewGame) {
    Open(false);
    panel_->buttons->OnCommand("N07IDC_BUTTON5", GUIN_CLICKED);
    EXPECT_EQ(panel_->buttons->page, 3);
    EXPECT_EQ(Title(), "Options");
    EXPECT_EQ(Label(1), "Graphics");
    EXPECT_FALSE(Shown(6));
    EXPECT_TRUE(panel_->top->FindWidget("N08IDC_BUTTON_BACK")->visible);
    panel_->top->OnCommand("N08IDC_BUTTON_BACK", GUIN_CLICKED);
    EXPECT_EQ(panel_->buttons->page, 0);
    EXPECT_EQ(Title(), "Main Menu");
    panel_->buttons->OnCommand("N07IDC_BUTTON7", GUIN_CLICKED);
    EXPECT_EQ(Title(), "New Game");
    EXPECT_EQ(Label(4), "Load Game");
    EXPECT_EQ(Label(5), "Feature Preview");
    EXPECT_FALSE(Shown(6));
    // The pages the table reaches one click deeper: single player, then options' network page.
    panel_->buttons->OnCommand("N07IDC_BUTTON2", GUIN_CLICKED);
    EXPECT_EQ(Title(), "Single Player");
    EXPECT_FALSE(Shown(5));  // "PlotFile" has no action
    // Back climbs one level at a time: from Single Player it leads to New Game, not straight to
    // Main Menu.
    panel_->top->OnCommand("N08IDC_BUTTON_BACK", GUIN_CLICKED);
    EXPECT_EQ(Title(), "New Game");
}

TEST_F(MainMenu, AButtonOfAScreenNotBuiltOpensNothingAndExitStops) {
    Open(false);
    // Counted after Open, so the windows it added are already included and only a window opened by
    // the action could change the number.
    const int32_t before = wm_->WindowCount();
    panel_->buttons->DoButtonAction(4);  // the ship manager
    wm_->Step();
    EXPECT_EQ(wm_->WindowCount(), before);
    EXPECT_EQ(panel_->buttons->child, nullptr);
    EXPECT_EQ(wm_->stop, 0);
    panel_->buttons->OnCommand("N09IDC_BUTTON_EXIT", GUIN_CLICKED);
    // The stop flag is set by the command itself, without waiting for a frame.
    EXPECT_EQ(wm_->stop, 1);
}

// A menu window that notes the code it was closed with when it is deleted.
std::vector<int> g_closedWith;
class MenuChild : public Window {
public:
    MenuChild() {
        // A dialog without widgets, parsed from memory, so the case needs no script file. The text
        // must stay alive while the parser reads it.
        const std::string text = "IDD_C DIALOG 300, 100, 200, 100\nBEGIN\nEND\n";
        FileParse parser(FileParseBytes{text.data(), int32_t(text.size())});
        BuildFromScript(parser, "IDD_C", true, true);
    }
    ~MenuChild() override { g_closedWith.push_back(closeCode); }
};
// Ignores the name and number it is given, so whichever window button is pressed yields a
// MenuChild. The manager deletes the result once it is closed.
Window* MakeChild(const char*, int) { return new MenuChild; }

TEST_F(MainMenu, OpeningAMenuWindowClosesTheEarlierOneAsItsCloseButtonWould) {
    Open(false);
    // The list is global and would otherwise keep codes from an earlier run in the same process.
    g_closedWith.clear();
    SetMenuWindowFactory(MakeChild);
    panel_->buttons->DoButtonAction(1);
    Window* first = panel_->buttons->child;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(wm_->WindowAt(0), first);
    EXPECT_EQ(first->owner, panel_->buttons);
    // Opening the second window marks the first as closed at once but does not delete it before
    // the next Step, so its closeCode can still be read here.
    panel_->buttons->DoButtonAction(2);
    Window* second = panel_->buttons->child;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(first->closeCode, CLOSE_BOX);
    device_.clearCalls();
    wm_->Step();  // the earlier window leaves the stack before the frame is drawn
    EXPECT_EQ(g_closedWith, std::vector<int>{CLOSE_BOX});
    EXPECT_EQ(wm_->WindowAt(0), second);
    // Closing the window itself tells the buttons window, which forgets it.
    second->Close(CLOSE_ACCEPT);
    // The buttons window drops its pointer during Close, while the deletion again waits for the
    // Step below.
    EXPECT_EQ(panel_->buttons->child, nullptr);
    wm_->Step();
    EXPECT_EQ(g_closedWith, (std::vector<int>{CLOSE_BOX, CLOSE_ACCEPT}));
    // The factory outlives the fixture, so it is put back for the cases that follow.
    SetMenuWindowFactory(nullptr);
}

TEST_F(MainMenu, AnUnknownWindowNameAndABadActionKindAreFatal) {
    try {
        MakeMenuWindow("IDD_NO_SUCH", 0);
        FAIL();
    } catch (const GuiFatal& f) {
        EXPECT_EQ(f.message, "Invalid Window Type");
        EXPECT_EQ(f.function, "IDD_NO_SUCH");
    }
    // A name the factory knows but has no window for gives null instead of throwing, which lets a
    // button do nothing.
    EXPECT_EQ(MakeMenuWindow("IDD_MAIN_GRAPHICS", 0), nullptr);
    Open(false);
    // Entry 0 is the action of button 1, since DoButtonAction counts from 1.
    panel_->buttons->pages[0].buttons[0].kind = 5;
    try {
        panel_->buttons->DoButtonAction(1);
        FAIL();
    } catch (const GuiFatal& f) {
        EXPECT_EQ(f.message, "Error 148: Bad Button Action type");
        EXPECT_EQ(f.function, "MainButtons::DoButtonAction");
    }
}

TEST_F(MainMenu, ACustomDesignThatCustomShpDoesNotHoldBecomesDesignZero) {
    struct Case {
        int32_t ship;
        int64_t fileBytes;  // -1: no file
        // The cases follow one rule: designs from 9 up are custom and take 948 bytes each in
        // custom.shp, so design n needs (n - 8) * 948 bytes. 948 bytes hold design 9 but not 10,
        // and 1896 hold both. Design 8 needs no file at all.
        int32_t result;
    } cases[] = {{9, -1, 0}, {9, 0, 0}, {9, 948, 9}, {10, 948, 0}, {10, 1896, 10}, {8, -1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ship) + " " + std::to_string(c.fileBytes));
        const std::string path = plat::UserPath("custom.shp");
        // Removed every time round, so a case with -1 does not find the file of the case before
        // it.
        std::remove(path.c_str());
        if (c.fileBytes >= 0) {
            const std::string bytes(size_t(c.fileBytes), '\0');
            ASSERT_TRUE(plat::WriteFileAtomic(path, bytes.data(), bytes.size()));
        }
        // Both the live settings and the saved image get the number, because the check has to
        // correct the two together.
        LiveSettings().game_ship = SaveImage().game_ship = c.ship;
        CheckCustomShipDesign();
        EXPECT_EQ(LiveSettings().game_ship, c.result);
        EXPECT_EQ(SaveImage().game_ship, c.result);
    }
}

int g_actions = 0, g_followUps = 0;
// Counts the call and returns false; the follow-up is expected to run even so.
bool Action(void*) { return ++g_actions, false; }
bool FollowUp(void*) { return ++g_followUps, false; }

TEST_F(MainMenu, AChainSlidesThePanelOutThenRunsTheActionAndItsFollowUp) {
    Open(false);
    g_actions = g_followUps = 0;
    panel_->StartChain(Action, FollowUp);
    // The sound comes from StartChain itself, before the panel has moved.
    ASSERT_EQ(PlayedSounds().size(), 1u);
    EXPECT_EQ(PlayedSounds()[0].id, 10453u);
    EXPECT_EQ(panel_->x, 0);
    EXPECT_EQ(panel_->buttons->x, 100);
    std::vector<int32_t> xs;
    // The limit of 10 ends the loop if the action never comes. Normally the ninth frame runs it,
    // so xs gets nine entries.
    for (int i = 0; i < 10 && g_actions == 0; ++i) {
        wm_->Step();
        xs.push_back(panel_->x);
    }
    // Eight frames of 40 (the last 10) out to -290, one frame skipped, then the action.
    EXPECT_EQ(xs, (std::vector<int32_t>{-40, -80, -120, -160, -200, -240, -280, -290, -290}));
    EXPECT_EQ(panel_->buttons->x, 100 - 290);
    EXPECT_EQ(g_actions, 1);
    EXPECT_EQ(g_followUps, 1);
    // One more frame shows that the chain runs its action once and does not repeat it.
    wm_->Step();
    EXPECT_EQ(g_actions, 1);
}

TEST_F(MainMenu, TheFrontEndRunsFromTheStartPictureToEscape) {
    // The start picture stops at the first press; Escape then leaves the menu.
    plat::nullinput::SetMouseButton(0, true);
    // Each read of the clock moves it on by one, so waits inside RunMainMenu come to an end
    // without real time passing.
    clock_.stepPerRead = 1;
    const uint32_t start = clock_.ms;
    bool released = false, escaped = false;
    // RunMainMenu returns only when the menu is left, so the input has to arrive from within, on
    // clock reads. The two flags make each event happen once.
    clock_.onRead = [&](uint32_t now) {
        if (!released && now > start + 200) {
            plat::nullinput::SetMouseButton(0, false);
            released = true;
        }
        if (!escaped && now > start + 3000) {
            InputQueues::PushKey(1);
            escaped = true;
        }
    };
    RunMainMenu();
    // The hook refers to locals of this case, so it must be gone before they are.
    clock_.onRead = nullptr;
    EXPECT_TRUE(escaped);
    // The start picture ended long before its 500 ticks, and the menu drew frames.
    EXPECT_LT(clock_.ms - start, 20000u);
    EXPECT_GT(device_.countOf("flip"), 20);
}

}  // namespace
