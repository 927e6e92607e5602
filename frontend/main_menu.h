#pragma once
// The main menu: the sliding control panel with its title bar and its column of buttons,
// driven by a table of ten pages, and the window factory its buttons open windows with.
#include <cstdint>

#include "gui/services.h"

class MainButtons;
class MainTop;

// What a button does.
enum : uint8_t { kActionPage = 1, kActionWindow = 2, kActionFunction = 3, kActionNone = 4 };

// A function a button calls with the front end's context; true stops the panel's manager.
using MenuFunction = bool (*)(void* context);

struct MenuButton {
    char label[15];
    uint8_t kind;
    int32_t page;            // kind 1
    const char* window;      // kind 2: the dialog name the factory knows
    MenuFunction function;   // kind 3
};

struct MenuPage {
    char title[15];
    MenuButton buttons[7];
    int16_t backPage;  // -1: none (the back button is hidden)
};

constexpr int kMenuPages = 10;
constexpr int kInGamePage = 7;
// Fills the ten pages.
void FillMenuPages(MenuPage* pages);

// The page the panel starts on: 0 for the front end, 7 for the in-game menu.
extern uint8_t MenuStartPage;

class MainControlPanel : public Window {
public:
    MainControlPanel();
    ~MainControlPanel() override;
    void OnOpen() override;
    void Update() override;
    // Stores an action and its follow-up and slides the panel out to the left.
    void StartChain(MenuFunction action, MenuFunction followUp);

    static constexpr int kSteps = 26;
    static const int8_t kHorizontalSteps[kSteps];
    int32_t step = 0;
    int8_t vertical[kSteps] = {};
    uint8_t shown = 0;
    MainTop* top = nullptr;
    MainButtons* buttons = nullptr;
    MenuFunction pendingAction = nullptr;
    MenuFunction pendingFollowUp = nullptr;
    uint8_t skipOneFrame = 0;

private:
    void MoveInner(int32_t dx, int32_t dy);
};

class MainTop : public Window {
public:
    MainTop();
    void OnInit() override;
    void OnCommand(const char* controlId, int code) override;
    MainButtons* buttons = nullptr;
};

class MainButtons : public Window {
public:
    MainButtons();
    ~MainButtons() override;
    void OnOpen() override;
    void OnCommand(const char* controlId, int code) override;
    void OnChildClosed(uint8_t tag, int code) override;
    // Each frame: the end-of-game screen and a pending join failure.
    void Update() override;
    void ShowPage();
    // Performs button n (1..7) of the current page.
    void DoButtonAction(int button);

    int16_t page = 0;
    uint8_t inGame = 0;  // opened on the in-game page
    MainTop* top = nullptr;
    Window* child = nullptr;
    MenuPage pages[kMenuPages] = {};
};

// The window a kind-2 button opens by dialog name (index i = button number - 1), or null when
// that screen is not built yet; an unknown name is the fatal box "Invalid Window Type".
Window* MakeMenuWindow(const char* name, int index);
// Tests replace the factory (null restores MakeMenuWindow).
using MenuWindowFactory = Window* (*)(const char* name, int index);
void SetMenuWindowFactory(MenuWindowFactory factory);
// Sets the display options of the render device from the settings (only the resolution when
// resolutionOnly is set).
void ApplyDisplaySettings(bool resolutionOnly);
// The in-game page's functions: back to the game, and the game's end.
bool ReturnToGame(void* context);
bool EndGameFromMenu(void* context);
// Tells the player why the game was refused or ended (a GameEndReason code).
void ShowJoinFailure(Window* over, int32_t reason);
// The feature preview: slides and the title sequence.
bool PlayTitleSequence(void* context);
// What RunMainMenu's first step does: a custom design that custom.shp does not hold becomes
// design 0 in the live settings and the save image.
void CheckCustomShipDesign();
// The story's opening before its first contract, and the gauntlet's victory slides.
bool ShowStoryOpening(void* context);
void PlayGauntletVictory(void* context);
