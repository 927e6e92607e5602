// The front end: the start picture, then the main menu until the player leaves.
#include "frontend/main_menu.h"
#include "frontend/save_load.h"

#include "frontend/game_start.h"

#include <cstring>
#include <string>

#include "engine/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/langtext.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "frontend/services.h"
#include "media/services.h"
#include "netgame/loops/game_state.h"
#include "netgame/services.h"
#include "platform/files.h"
#include "universe/services.h"

// Runs the front end as a start picture followed by a modal menu built from a table of pages.
// MainControlPanel is the moving part: it creates the title bar and the buttons, carries them
// along as it slides, and runs delayed chains of functions. MainButtons holds the current page and
// turns a click into a page change, a new window or a function call, while MainTop handles the way
// back. The in-game menu uses the same panel and differs by the page set in MenuStartPage, which
// must be set before the buttons open. Results left by a finished game are shown from
// MainButtons::Update.
uint8_t MenuStartPage = 0;

namespace {

MenuWindowFactory g_factory = nullptr;
// The button window a factory call comes from: where the factory's refusals are shown.
Window* g_factoryCaller = nullptr;

constexpr uint32_t kSlideSound = 10453;
// Must differ from 0, the tag of the menu window: OnChildClosed clears child for tag 0, so a box
// with that tag would make the buttons forget an open window.
constexpr uint8_t kJoinFailureBoxTag = 1;
constexpr uint32_t kPanelShownSound = 10450;
constexpr int32_t kPanelRestX = 0, kPanelRestY = 29, kPanelHiddenX = -290;
// Counted in GetCentiseconds units, so 500 is five seconds.
constexpr int32_t kStartPictureTicks = 500;
constexpr int32_t kCustomDesignBytes = 948;
// Ship numbers 0 to 8 are presets; number 9 is the first record of the custom design file.
constexpr int kPresetDesigns = 9;

bool MenuAnimation() { return LiveSettings().gfx_menu_animation != 0; }

// The start picture's window: a press of either button ends its manager.
class BlankWindow : public Window {
public:
    BlankWindow() { SeekWindowEntry(kWindowDefinitions, "IDD_BLANK", false); }
    void OnLButtonDown(MouseState*) override {
        if (manager) manager->EndLoop();
    }
    void OnRButtonDown(MouseState*) override {
        if (manager) manager->EndLoop();
    }
};

// Functions of the page table whose screens are not built yet: they open nothing.
bool NotBuiltYet(void*) { return false; }

// Copies at most one character less than the label holds, and the cleared array supplies the
// ending zero. The window name is kept as a pointer, so it must outlive the table, as string
// literals do.
void SetButton(MenuButton& b, const char* label, uint8_t kind, int32_t page, const char* window, MenuFunction f) {
    std::memset(b.label, 0, sizeof b.label);
    std::strncpy(b.label, label, sizeof b.label - 1);
    b.kind = kind;
    b.page = page;
    b.window = window;
    b.function = f;
}

void SetTitle(MenuPage& p, const char* title, int16_t back) {
    std::memset(p.title, 0, sizeof p.title);
    std::strncpy(p.title, title, sizeof p.title - 1);
    p.backPage = back;
    // Empties the whole page, so this must run before the page's SetButton calls; slots not filled
    // afterwards stay hidden.
    for (MenuButton& b : p.buttons) SetButton(b, "", kActionNone, 0, nullptr, nullptr);
}

// An empty or null identifier sends a null text, which is how ShowPage treats unused slots. A
// looked-up text is freed here after the message.
void Label(Window* w, const char* id, const char* identifier) {
    if (!identifier || !*identifier) {
        w->SendMessage(id, GUIM_SETTEXT, nullptr, nullptr);
        return;
    }
    char* text = GetLanguageText(kInterfaceTextGroup, identifier);
    w->SendMessage(id, GUIM_SETTEXT, text, nullptr);
    if (text) DREXL_Free(text);
}

}  // namespace

void FillMenuPages(MenuPage* pages) {
    const MenuFunction preview = PlayTitleSequence;
    MenuPage& p0 = pages[0];
    SetTitle(p0, "MainMenuTitle", -1);
    SetButton(p0.buttons[0], "Training", kActionWindow, 0, "IDD_MAIN_DIFFTRAIN", nullptr);
    SetButton(p0.buttons[1], "Gauntlet", kActionWindow, 0, "IDD_MAIN_DIFFICULTY", nullptr);
    SetButton(p0.buttons[2], "Story", kActionWindow, 0, "IDD_MAIN_DIFFSTORY", nullptr);
    SetButton(p0.buttons[3], "QSShipMan", kActionWindow, 0, "IDD_CUST_MANAGER", nullptr);
    SetButton(p0.buttons[4], "Options", kActionPage, 3, nullptr, nullptr);
    SetButton(p0.buttons[5], "Diagnostics", kActionWindow, 0, "IDD_MAIN_DIAGS", nullptr);
    SetButton(p0.buttons[6], "NewGame", kActionPage, 1, nullptr, nullptr);
    MenuPage& p1 = pages[1];
    SetTitle(p1, "NewGame", 0);
    SetButton(p1.buttons[0], "Training", kActionWindow, 0, "IDD_MAIN_DIFFTRAIN", nullptr);
    SetButton(p1.buttons[1], "SinglePlayer", kActionPage, 4, nullptr, nullptr);
    SetButton(p1.buttons[2], "Multiplayer", kActionPage, 5, nullptr, nullptr);
    SetButton(p1.buttons[3], "LoadGame", kActionWindow, 0, "IDD_MAIN_LOAD", nullptr);
    SetButton(p1.buttons[4], "FeaturePreview", kActionFunction, 0, nullptr, preview);
    MenuPage& p2 = pages[2];
    SetTitle(p2, "FltRec", 0);
    SetButton(p2.buttons[0], "SceneMan", kActionFunction, 0, nullptr, NotBuiltYet);
    SetButton(p2.buttons[1], "MovSeq", kActionFunction, 0, nullptr, NotBuiltYet);
    // The options page exists twice so that its way back fits where it was opened: page 3 returns
    // to the main page 0, page 8 to the in-game page 7.
    for (int options : {3, 8}) {
        MenuPage& p = pages[options];
        SetTitle(p, "Options", int16_t(options == 3 ? 0 : 7));
        SetButton(p.buttons[0], "Graphics", kActionWindow, 0, "IDD_MAIN_GRAPHICS", nullptr);
        SetButton(p.buttons[1], "Audio", kActionWindow, 0, "IDD_MAIN_AUDIO", nullptr);
        SetButton(p.buttons[2], "QSControls", kActionWindow, 0, "IDD_MAIN_CTRL", nullptr);
        SetButton(p.buttons[3], "Game", kActionWindow, 0, "IDD_MAIN_GAMEOPTS", nullptr);
        SetButton(p.buttons[4], "TCPConfig", kActionPage, options == 3 ? 6 : 9, nullptr, nullptr);
    }
    MenuPage& p4 = pages[4];
    SetTitle(p4, "SinglePlayer", 1);
    SetButton(p4.buttons[0], "Gauntlet", kActionWindow, 0, "IDD_MAIN_DIFFICULTY", nullptr);
    SetButton(p4.buttons[1], "Story", kActionWindow, 0, "IDD_MAIN_DIFFSTORY", nullptr);
    SetButton(p4.buttons[2], "FreeMode", kActionWindow, 0, "IDD_MAIN_DIFFFREE", nullptr);
    SetButton(p4.buttons[3], "QSShipMan", kActionWindow, 0, "IDD_CUST_MANAGER", nullptr);
    // Has a label but no action, so ShowPage hides it.
    SetButton(p4.buttons[4], "PlotFile", kActionNone, 0, nullptr, nullptr);
    MenuPage& p5 = pages[5];
    SetTitle(p5, "Multiplayer", 1);
    // The three host buttons open the same window name and are told apart by their slot:
    // MakeMenuWindow stores slot 0, 1 or 2 as the game type. Moving them to other slots would
    // change the game hosted.
    SetButton(p5.buttons[0], "HostMelee", kActionWindow, 0, "IDD_MAIN_HOST", nullptr);
    SetButton(p5.buttons[1], "HostStory", kActionWindow, 0, "IDD_MAIN_HOST", nullptr);
    SetButton(p5.buttons[2], "HostFreeMode", kActionWindow, 0, "IDD_MAIN_HOST", nullptr);
    SetButton(p5.buttons[3], "JoinGame", kActionWindow, 0, "IDD_MAIN_JOIN", nullptr);
    SetButton(p5.buttons[4], "QSShipMan", kActionWindow, 0, "IDD_CUST_MANAGER", nullptr);
    // Twins again, like the options pages: 6 goes back to 3 and 9 to 8, so the path 7, 8, 9 never
    // leads out of the in-game menu into the main one.
    for (int network : {6, 9}) {
        MenuPage& p = pages[network];
        SetTitle(p, "Network", int16_t(network == 6 ? 3 : 8));
        SetButton(p.buttons[0], "IPXConfig", kActionNone, 0, nullptr, nullptr);
        SetButton(p.buttons[1], "TCPConfig", kActionWindow, 0, "IDD_MAIN_NETCONFIG2", nullptr);
    }
    MenuPage& p7 = pages[7];
    SetTitle(p7, "InGameMenu", -1);
    SetButton(p7.buttons[0], "ReturnGame", kActionFunction, 0, nullptr, ReturnToGame);
    SetButton(p7.buttons[1], "EndGame", kActionFunction, 0, nullptr, EndGameFromMenu);
    SetButton(p7.buttons[2], "Options", kActionPage, 8, nullptr, nullptr);
    SetButton(p7.buttons[3], "Diagnostics", kActionWindow, 0, "IDD_MAIN_DIAGS", nullptr);
    SetButton(p7.buttons[4], "SaveGame", kActionWindow, 0, "IDD_MAIN_SAVE", nullptr);
}

// ---- the window factory ----

void SetMenuWindowFactory(MenuWindowFactory factory) { g_factory = factory; }

// Compares the name with the difficulty windows, the audio window and the edit box, then with the
// list of known names. A known name without a window gives null, which the caller takes as nothing
// to open; an unknown name is a fatal error.
Window* MakeMenuWindow(const char* name, int index) {
    static const char* const kKnown[] = {
        "IDD_MAIN_GRAPHICS", "IDD_MAIN_AUDIO",     "IDD_MAIN_NETCONFIG2", "IDD_MAIN_HOST",      "IDD_MAIN_JOIN",
        "IDD_MAIN_GAMEOPTS", "IDD_MAIN_DIFFICULTY", "IDD_MAIN_DIFFSTORY", "IDD_MAIN_DIFFFREE", "IDD_MAIN_DIFFTRAIN",
        "IDD_MAIN_CTRL",     "IDD_MAIN_DIAGS",     "IDD_CUST_MANAGER",    "IDD_GEN_LIST",       "IDD_GEN_EDITBOX",
        "IDD_MAIN_LOAD",     "IDD_MAIN_SAVE",
    };
    struct Difficulty {
        const char* name;
        MenuFunction followUp;
    };
    static const Difficulty kStarts[] = {{"IDD_MAIN_DIFFTRAIN", StartTrainingGame},
                                         {"IDD_MAIN_DIFFICULTY", StartGauntletGame},
                                         {"IDD_MAIN_DIFFSTORY", BeginStoryChain},
                                         {"IDD_MAIN_DIFFFREE", BeginFreeModeChain}};
    // The four modes share one dialog, the constructor's default, and differ in the follow-up that
    // runs after OK.
    for (const Difficulty& d : kStarts)
        if (std::strcmp(name, d.name) == 0) return new MainDifficulty(d.followUp);
    if (std::strcmp(name, "IDD_MAIN_AUDIO") == 0) return new MainAudio;
    if (std::strcmp(name, "IDD_GEN_EDITBOX") == 0) return new MainEditBox;
    for (const char* known : kKnown) {
        if (std::strcmp(known, name) != 0) continue;
        if (Window* w = MakeSaveLoadMenuWindow(name, g_factoryCaller)) return w;
        // The choice is kept in the live settings even though no window results: HostMelee is slot
        // 0, the type that StartServerFromSettings plays in an arena.
        if (std::strcmp(name, "IDD_MAIN_HOST") == 0 && index >= 0 && index <= 2) {
            LiveSettings().game_type = index;
        }
        return nullptr;  // these screens come with their own issues: nothing opens yet
    }
    FatalError("Invalid Window Type", name);
}

// ---- the panel ----

const int8_t MainControlPanel::kHorizontalSteps[kSteps] = {50, 40, 30, 20, 18, 16, 14, 12, 10, 10, 10, 10, 10,
                                                           10, 5,  5,  5,  5,  5,  5,  0,  0,  0,  0,  0,  0};

MainControlPanel::MainControlPanel() {
    SeekWindowEntry(kWindowDefinitions, "IDD_MAIN_CPANEL", false);
    pendingAction = pendingFollowUp = nullptr;
    skipOneFrame = 0;
    if (MenuAnimation()) {
        SetPosition(kPanelHiddenX, kPanelRestY);
        step = 0;
    } else {
        SetPosition(kPanelRestX, kPanelRestY);
        // A finished step count keeps Update from sliding the panel, and shown marks the end of
        // the slide as already handled.
        step = kSteps;
        shown = 1;
    }
}

MainControlPanel::~MainControlPanel() = default;

void MainControlPanel::OnOpen() {
    top = new MainTop;
    buttons = new MainButtons;
    // Linked both ways before the manager gets them, because the buttons' OnOpen calls ShowPage,
    // which writes into the title bar, and the Back button works on the buttons' page.
    top->buttons = buttons;
    buttons->top = top;
    if (MenuAnimation()) {
        // The same 290 the panel is hidden by, so the shared steps bring the three windows to rest
        // together.
        top->SetPosition(top->x - 290, top->y);
        buttons->SetPosition(buttons->x - 290, buttons->y);
    }
    if (manager) {
        manager->AddWindow(top);
        manager->AddWindow(buttons);
    }
}

// The inner windows keep their own positions, so whoever moves the panel must pass the same
// distance on here or they drift apart.
void MainControlPanel::MoveInner(int32_t dx, int32_t dy) {
    if (top) top->SetPosition(top->x + dx, top->y + dy);
    if (buttons) buttons->SetPosition(buttons->x + dx, buttons->y + dy);
}

// Moves the panel in two independent ways, the stepped entry slide and the slide started by
// SlideIn, and then runs a waiting chain. The chain waits for the SlideIn slide alone, not for the
// stepped one.
void MainControlPanel::Update() {
    if (step < kSteps) {
        const int32_t dx = kHorizontalSteps[step], dy = vertical[step];
        SetPosition(x + dx, y + dy);
        MoveInner(dx, dy);
        ++step;
        // Tested after the increment, so the sound comes with the second step.
        if (step == 2) PlayInterfaceSound(kSlideSound);
        if (step == 25) PlayInterfaceSound(kPanelShownSound, -64);
        // Happens once: a slide restarted later by RunCareerChoice finds shown already set and
        // does not show the page again.
        if (step == kSteps && !shown) {
            shown = 1;
            if (buttons) buttons->ShowPage();
        }
    }
    if (sliding) {
        const int32_t before = x;
        Window::Update();
        // The base class decides how far the slide goes in this call, so the distance is measured
        // afterwards and handed on.
        MoveInner(x - before, 0);
    }
    if (pendingAction && !sliding) {
        // Lets one further Update pass after the slide before the action takes over, as it may not
        // return for a long time.
        if (skipOneFrame) {
            skipOneFrame = 0;
            return;
        }
        MenuFunction action = pendingAction, followUp = pendingFollowUp;
        // Cleared before the calls: an action that starts a new chain would otherwise have it
        // wiped on return, and a nested Update could run the same action twice.
        pendingAction = pendingFollowUp = nullptr;
        void* context = manager ? manager->Pointer() : nullptr;
        action(context);
        if (followUp) followUp(context);
    }
}

// Arms the chain and sends the panel in again from the left; nothing is called until Update finds
// the slide over. A chain still waiting is replaced.
void MainControlPanel::StartChain(MenuFunction action, MenuFunction followUp) {
    pendingAction = action;
    pendingFollowUp = followUp;
    skipOneFrame = 1;
    const int32_t before = x;
    SetPosition(kPanelHiddenX, kPanelRestY);
    // Hiding a panel at rest moves it by -290, so a title bar at x 104 goes to -186 and stays
    // aligned.
    MoveInner(x - before, 0);
    const int32_t atStart = x;
    SlideIn(kPanelRestX, kPanelRestY, false);
    // Passes on whatever distance SlideIn itself moved the panel; zero if it moved nothing yet.
    MoveInner(x - atStart, 0);
    PlayInterfaceSound(kSlideSound);
}

// ---- the title bar ----

MainTop::MainTop() { SeekWindowEntry(kWindowDefinitions, "IDD_MAIN_TOP", true); }

void MainTop::OnInit() {
    SendMessage("IDC_TITLE", GUIM_SETTEXT, const_cast<char*>(" "), nullptr);
    uint8_t green[3] = {0, 255, 0};
    SendMessage("IDC_TITLE", GUIM_SETFONTCOLOR, nullptr, green);
}

void MainTop::OnCommand(const char* controlId, int code) {
    if (code == GUIN_CLICKED && std::strcmp(controlId, "N08IDC_BUTTON_BACK") == 0 && buttons) {
        const int16_t back = buttons->pages[buttons->page].backPage;
        // A back page of -1 marks a page without a way back, and the upper bound keeps the index
        // inside the table.
        if (back >= 0 && back < kMenuPages) {
            buttons->page = back;
            buttons->ShowPage();
        }
    }
    Window::OnCommand(controlId, code);
}

// ---- the buttons ----

MainButtons::MainButtons() { SeekWindowEntry(kWindowDefinitions, "IDD_MAIN_BUTTONS", true); }

MainButtons::~MainButtons() = default;

void MainButtons::OnOpen() {
    FillMenuPages(pages);
    // A start page outside the table falls back to the main page.
    page = MenuStartPage < kMenuPages ? MenuStartPage : 0;
    // Decided once from the start page, so it still holds when the player moves on to the in-game
    // options pages. Update depends on it.
    inGame = page == kInGamePage ? 1 : 0;
    ShowPage();
    uint8_t colour[3] = {0, 220, 255};
    for (int i = 1; i <= 7; ++i) {
        const std::string id = "N07IDC_BUTTON" + std::to_string(i);
        SendMessage(id.c_str(), GUIM_SETFONTCOLOR, nullptr, colour);
    }
}

// Brings the title, the seven buttons and the Back button in line with page; call it after each
// change of page. Control names count from 1, the table from 0.
void MainButtons::ShowPage() {
    const MenuPage& p = pages[page];
    if (top) Label(top, "IDC_TITLE", p.title);
    for (int i = 0; i < 7; ++i) {
        const std::string id = "N07IDC_BUTTON" + std::to_string(i + 1);
        uint8_t show = p.buttons[i].kind == kActionNone ? 0 : 1;
        SendMessage(id.c_str(), GUIM_SHOW, &show, nullptr);
        Label(this, id.c_str(), p.buttons[i].label);
    }
    if (top) {
        uint8_t show = p.backPage < 0 ? 0 : 1;
        top->SendMessage("N08IDC_BUTTON_BACK", GUIM_SHOW, &show, nullptr);
    }
}

void MainButtons::DoButtonAction(int button) {
    const int i = button - 1;
    // Button numbers run from 1 to 7; anything else is ignored.
    if (i < 0 || i >= 7) return;
    const MenuButton& b = pages[page].buttons[i];
    switch (b.kind) {
    case kActionPage:
        if (b.page >= 0 && b.page < kMenuPages) {
            page = int16_t(b.page);
            ShowPage();
        }
        break;
    case kActionWindow: {
        // The open menu window closes as its close button would (code 6), so that its own
        // close handling runs and nothing takes it for an OK.
        if (child) {
            Window* earlier = child;
            // Forgotten before it closes, so code run by the closing finds no open menu window.
            child = nullptr;
            earlier->Close(CLOSE_BOX);
        }
        // Set for the length of the factory call alone, so that a refusal appears over these
        // buttons and no stale window is kept.
        g_factoryCaller = this;
        Window* w = g_factory ? g_factory(b.window, i) : MakeMenuWindow(b.window, i);
        g_factoryCaller = nullptr;
        if (w) {
            // Owner tag 0 is what OnChildClosed looks for when it clears child.
            w->SetOwner(0, this);
            child = w;
            if (manager) manager->AddWindow(w);
        }
        break;
    }
    case kActionFunction:
        // The function runs even without a manager. A true result, as from ReturnToGame, leaves
        // the menu; false keeps it open.
        if (b.function && b.function(manager ? manager->Pointer() : nullptr) && manager) manager->EndLoop();
        break;
    case kActionNone:
        break;
    default:
        FatalError("Error 148: Bad Button Action type", "MainButtons::DoButtonAction");
    }
}

// The menu window (tag 0) forgets itself; the join-failure box's answer needs nothing.
void MainButtons::OnChildClosed(uint8_t tag, int) {
    if (tag == 0) child = nullptr;
}

void MainButtons::Update() {
    Window::Update();
    // What a game that just ended left for the front end: its end-of-game screen, then why the
    // connection was refused or ended. The in-game menu leaves both to the front end.
    if (inGame) return;
    // Cleared after the screen, which reads the code and the flag itself. The code is cleared even
    // when the flag was unset and nothing was shown, so an old result does not come up later.
    if (GameResultCode) {
        ShowGameEndScreen(manager ? manager->Pointer() : nullptr);
        GameResultCode = 0;
        GameEndScreenFlag = 0;
    }
    // Comes after the modal end screen has closed, so the box appears over the menu.
    if (GameEndReason) {
        ShowJoinFailure(this, GameEndReason);
        GameEndReason = 0;
    }
}

// A reason without a text identifier shows nothing. If the language text is missing, the
// identifier itself is shown, and only texts that were really fetched are freed.
void ShowJoinFailure(Window* over, int32_t reason) {
    const char* identifier = GameEndReasonText(reason);
    if (!over || !identifier) return;
    char* text = GetLanguageText(kInterfaceTextGroup, identifier);
    char* caption = GetLanguageText(kInterfaceTextGroup, "Error");
    over->MessageBox(text ? text : identifier, caption ? caption : "Error", kBoxOk, kJoinFailureBoxTag);
    if (text) DREXL_Free(text);
    if (caption) DREXL_Free(caption);
}

void MainButtons::OnCommand(const char* controlId, int code) {
    if (code == GUIN_CLICKED) {
        // Accepts the 13-character prefix plus one digit and nothing behind it, so N07IDC_BUTTON12
        // does not count as button 1. The checks run in order, so no character past the end is
        // read.
        if (std::strncmp(controlId, "N07IDC_BUTTON", 13) == 0 && controlId[13] >= '1' && controlId[13] <= '7' &&
            controlId[14] == 0)
            DoButtonAction(controlId[13] - '0');
        else if (std::strcmp(controlId, "N09IDC_BUTTON_EXIT") == 0 && manager)
            manager->EndLoop();
    }
    Window::OnCommand(controlId, code);
}

// ---- display settings and the start ----

void ApplyDisplaySettings(bool resolutionOnly) {
    const SettingsBlock& s = LiveSettings();
    // Done before the device check, so the detail range is set even when there is no render
    // device.
    if (GfxPipeline) GfxPipeline->setLodRange(s.gfx_high_detail ? 0 : 1, 255, 1.0f);
    if (!RenderDevice) return;
    if (!resolutionOnly) {
        RenderDevice->setFeature(LU_FEATURE_DEPTH_BUFFER, s.gfx_depth_buffer);
        RenderDevice->setFeature(LU_FEATURE_TRIPLE_BUFFER, s.gfx_triple_buffer);
        RenderDevice->setFeature(LU_FEATURE_BILINEAR, s.gfx_bilinear_filter);
        RenderDevice->setFeature(LU_FEATURE_TRILINEAR, s.gfx_trilinear_filter);
        RenderDevice->setFeature(LU_FEATURE_MIPMAP, s.gfx_mipmap);
        RenderDevice->setFeature(LU_FEATURE_ANTIALIAS, s.gfx_antialias);
        RenderDevice->setFeature(LU_FEATURE_PALETTIZED, s.gfx_paltextures);
    }
    std::string modes;
    RenderDevice->getResolutionList(modes);
    // The list is taken to hold one mode per line, so the line feeds give the count.
    int32_t lines = 0;
    for (char c : modes)
        if (c == '\n') ++lines;
    // With three modes the valid indexes are 0 to 2, and a stored 3 goes back to 0 in both
    // settings blocks. An empty list also ends at 0.
    if (LiveSettings().game_resolution_bitdepth > lines - 1) {
        LiveSettings().game_resolution_bitdepth = 0;
        SaveImage().game_resolution_bitdepth = 0;
    }
    RenderDevice->setFeature(LU_FEATURE_RESOLUTION, LiveSettings().game_resolution_bitdepth);
}

void CheckCustomShipDesign() {
    const int32_t ship = LiveSettings().game_ship;
    if (ship < kPresetDesigns) return;
    const int64_t size = plat::FileSize(plat::UserPath("custom.shp"));
    // A size of zero or less counts as no records, and an incomplete record at the end is dropped:
    // 2000 bytes give 2.
    const int64_t records = size > 0 ? size / kCustomDesignBytes : 0;
    // With two records, ships 9 and 10 are valid; ship 11 asks for record index 2 and is reset to
    // preset 0.
    if (int64_t(ship) - kPresetDesigns >= records) {
        LiveSettings().game_ship = 0;
        SaveImage().game_ship = 0;
    }
}

void RunMainMenu() {
    // Both checks come before any window opens, so the menu starts with a ship and a resolution
    // that exist.
    CheckCustomShipDesign();
    ApplyDisplaySettings(true);
    // One pointer record for the whole front end, so the cursor stays where it was left.
    static MouseState pointer;
    pointer.SetPosition(320, 240);
    {
        WindowManager start(&pointer);
        start.SetBackground("10143");
        start.AddWindow(new BlankWindow);
        // BlankWindow is handed over to its manager here, which deletes it when the block ends.
        start.windows[0]->deleteOnClose = 1;
        const uint32_t began = GetCentiseconds();
        start.ResetFrameTimer(true);
        // Ends on a button press or after the time is up. The unsigned difference stays right even
        // when the clock wraps past its maximum.
        while (!start.Step() && GetCentiseconds() - began < uint32_t(kStartPictureTicks)) {
        }
    }
    // An earlier in-game menu leaves its own page here, and the buttons read it when they open.
    MenuStartPage = 0;
    auto* panel = new MainControlPanel;
    // Set before the menu runs, because the story and free-mode chains reach the panel through
    // this pointer and do nothing while it is null.
    FrontEndPanel = panel;
    {
        WindowManager menu(&pointer);
        menu.SetBackground("10154");
        menu.escapeStops = 1;
        menu.AddWindow(panel);
        menu.RunModal();
        // The manager deletes the title bar and the buttons; the panel is ours.
        for (int32_t i = 0; i < menu.windowCount; ++i)
            if (menu.windows[i] == panel) menu.windows[i]->deleteOnClose = 0;
    }
    // Reset before the delete so that no chain can reach a deleted panel. The menu manager is gone
    // by now, since its block has ended.
    FrontEndPanel = nullptr;
    delete panel;
    PlayTitleSequence(nullptr);
}

// A new server game from the settings: host it and run the host loop until the game ends.
// Game type 0 plays in an arena chosen by the melee settings; every other type in the full solar
// system.
void StartServerFromSettings() {
    if (LiveSettings().game_type == 0)
        BuildMeleeArenaUniverse();
    else
        BuildFullUniverse();
    // The universe has to exist before hosting starts. A result other than 0 skips the loop and
    // returns to the caller.
    if (StartHostGame() == 0) RunHostLoop();
}
