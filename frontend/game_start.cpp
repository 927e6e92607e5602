// From the difficulty window into a single-player game, and the end-of-game screen after it.
#include "frontend/game_start.h"

#include <cstring>
#include <memory>

#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "foundation/settings.h"
#include "frontend/services.h"
#include "media/aci.h"
#include "media/services.h"
#include "netgame/loops/game_state.h"
#include "netgame/services.h"
#include "universe/services.h"

// Turns accepted difficulty settings into a running single-player game and later shows how that
// game ended. MainDifficulty stores its two sliders on OK and then calls its follow-up, which
// either starts a game at once or hands the front end's panel a chain that begins with the career
// choice. The starts meet in RunGame, which sets the game type before the universe is built and
// enters the loop after a successful start. Game, media and career calls go through the table
// g_calls, so swapping that table redirects them. The end screen runs in a modal manager of its
// own and picks its content by GameResultCode.
MainControlPanel* FrontEndPanel = nullptr;

namespace {

constexpr uint32_t kMessageTextGroup = 10132;
constexpr int32_t kDifficultySlideX = 641, kDifficultySlideY = 171;
constexpr int kPreGameMusic = 1;
constexpr uint8_t kNoCareer = 255;
constexpr uint8_t kEscapeScanCode = 1;
// Where the career chain puts the panel and its two windows back.
constexpr int32_t kPanelRestX = 0, kPanelRestY = 29;
constexpr int32_t kButtonsRestX = 100, kButtonsRestY = 134;
constexpr int32_t kTitleRestX = 104, kTitleRestY = 88;

void PlayMusicGroup(int group, int flag) { ACIPlayMusic(group, flag); }
void SetMusicVolume(int volume) { ACISetCDVolume(volume); }
bool StoryOpening(void* context) { return ShowStoryOpening(context); }

GameStartCalls g_calls = RealGameStartCalls();

struct Label {
    int threshold;
    const char* id;
};
// Rows must stay in ascending order of threshold, because LabelOf takes the first one that reaches
// the value: 35 gives DiffLessWussy, 36 gives DiffNormal.
constexpr Label kDifficultyLabels[] = {{0, "DiffEasiest"}, {10, "DiffWuss"},     {35, "DiffLessWussy"},
                                       {55, "DiffNormal"},  {80, "DiffHardK0re"}, {100, "DiffHardest"}};
constexpr Label kPhysicsLabels[] = {
    {0, "PhysUltraCheezy"}, {20, "PhysCheezy"}, {50, "PhysSimplified"}, {80, "PhysAlmostReal"}, {100, "PhysRealistic"}};

template <size_t N>
const char* LabelOf(const Label (&table)[N], int value) {
    for (const Label& row : table)
        if (row.threshold >= value) return row.id;
    // Reached by a value above the last threshold, 100 in both tables: 101 still gets the last
    // label, so the result is never null.
    return table[N - 1].id;
}

// A null identifier sends a null text. A text that was found belongs to this function and is freed
// once the message has been sent.
void SetText(Window* w, const char* control, uint32_t group, const char* identifier) {
    char* text = identifier ? GetLanguageText(group, identifier) : nullptr;
    w->SendMessage(control, GUIM_SETTEXT, text, nullptr);
    if (text) DREXL_Free(text);
}

// The game of a start: type and no teams in the live settings only, the universe, then the
// loop when the game came up.
void RunGame(int32_t type, void (*build)()) {
    LiveSettings().game_type = type;
    GameTeamCount = 0;
    build();
    if (g_calls.startSinglePlayer() == 0) g_calls.runSinglePlayerLoop();
}

// A null result means no film: StartStoryGame then goes straight on to the game.
const char* CareerFilm(uint8_t career) {
    switch (career) {
        case 1: return "mdrpre.fil";
        case 2: return "mrcpre.fil";
        case 7: return "uelpre.fil";
        case 8: return "mcpre.fil";
        default: return nullptr;
    }
}

// The end screen's full-screen window: a left release ends the screen.
class EndScreenBlank : public Window {
public:
    EndScreenBlank() { SeekWindowEntry(kWindowDefinitions, "IDD_BLANK", true); }
    void OnLButtonUp(MouseState*) override {
        if (manager) manager->EndLoop();
    }
};

// The hotkey handler receives just a scan code, so it finds the manager to stop through this
// pointer.
WindowManager* g_endScreen = nullptr;
void StopEndScreen(uint8_t) {
    if (g_endScreen) g_endScreen->EndLoop();
}

}  // namespace

GameStartCalls RealGameStartCalls() {
    GameStartCalls c{};
    c.buildTraining = BuildTrainingUniverse;
    c.buildGauntlet = BuildGauntletUniverse;
    c.buildFull = BuildFullUniverse;
    c.startSinglePlayer = StartSinglePlayerGame;
    c.runSinglePlayerLoop = RunSinglePlayerLoop;
    c.playMusic = PlayMusicGroup;
    c.playFilm = PlayFilm;
    c.chooseCareer = ChooseCareer;
    c.showStoryOpening = StoryOpening;
    c.playGauntletVictory = PlayGauntletVictory;
    c.enableSound = ACIEnableFX;
    c.setSoundVolume = ACISetFXVolume;
    c.musicOn = ACIMusicOn;
    c.musicOff = ACIMusicOff;
    c.setMusicVolume = SetMusicVolume;
    return c;
}

void SetGameStartCalls(const GameStartCalls& calls) { g_calls = calls; }
const GameStartCalls& CurrentGameStartCalls() { return g_calls; }

const char* DifficultyLabel(int value) { return LabelOf(kDifficultyLabels, value); }
const char* PhysicsLabel(int value) { return LabelOf(kPhysicsLabels, value); }

// ---- the difficulty window ----

MainDifficulty::MainDifficulty(MenuFunction next, const char* dialog) : followUp(next) {
    SeekWindowEntry(kWindowDefinitions, dialog, true);
}

void MainDifficulty::OnInit() {
    const SettingsBlock& s = LiveSettings();
    // Clamped before the cast to a byte, which would otherwise wrap: a stored -5 would become 251
    // instead of 0.
    difficulty = uint8_t(s.game_difficulty < 0 ? 0 : s.game_difficulty > 100 ? 100 : s.game_difficulty);
    physics = uint8_t(s.game_physics < 0 ? 0 : s.game_physics > 100 ? 100 : s.game_physics);
    SendMessage("IDC_DIFFICULTY", GUIM_SETPOS, &difficulty, nullptr);
    SendMessage("IDC_PHYSICS", GUIM_SETPOS, &physics, nullptr);
    // Makes the first Update write both labels, as no slider has moved yet.
    refresh = 1;
    if (s.gfx_menu_animation) SlideIn(kDifficultySlideX, kDifficultySlideY, true);
}

void MainDifficulty::Update() {
    Window::Update();
    if (!refresh) return;
    refresh = 0;
    SetText(this, "IDC_DIFFTEXT", kPromptTextGroup, DifficultyLabel(difficulty));
    SetText(this, "IDC_PHYSTEXT", kPromptTextGroup, PhysicsLabel(physics));
}

void MainDifficulty::OnCommand(const char* controlId, int code) {
    if (code == GUIN_SCROLLED) {
        if (std::strcmp(controlId, "IDC_DIFFICULTY") == 0) {
            // A move changes the window's own copy and asks for new labels; the settings stay
            // untouched until Close accepts.
            difficulty = uint8_t(SendMessage(controlId, GUIM_GETPOS, nullptr, nullptr));
            refresh = 1;
        } else if (std::strcmp(controlId, "IDC_PHYSICS") == 0) {
            physics = uint8_t(SendMessage(controlId, GUIM_GETPOS, nullptr, nullptr));
            refresh = 1;
        }
    } else if (code == GUIN_CLICKED) {
        if (std::strcmp(controlId, "N16IDC_OK2") == 0) Close(CLOSE_ACCEPT);
        else if (std::strcmp(controlId, "N16IDC_CANCEL") == 0) Close(CLOSE_CANCEL);
    }
    Window::OnCommand(controlId, code);
}

void MainDifficulty::Close(int code) {
    Window::Close(code);
    // Any other close code leaves the settings as they were and starts nothing.
    if (code != CLOSE_ACCEPT) return;
    // Stored in the live settings and the save image before the follow-up runs, since a follow-up
    // such as StartTrainingGame returns only after its game loop has ended.
    LiveSettings().game_difficulty = SaveImage().game_difficulty = difficulty;
    LiveSettings().game_physics = SaveImage().game_physics = physics;
    if (followUp) followUp(manager ? manager->Pointer() : nullptr);
}

// ---- the starts ----

bool StartTrainingGame(void*) {
    g_calls.playMusic(kPreGameMusic, 0);
    g_calls.playFilm("trainpre.fil");
    RunGame(4, g_calls.buildTraining);
    return false;
}

bool StartGauntletGame(void*) {
    RunGame(3, g_calls.buildGauntlet);
    return false;
}

bool BeginStoryChain(void*) {
    // The panel runs the two links from its Update once its slide is over. The story opening is
    // read from the table now, so a later swap does not change a chain already begun.
    if (FrontEndPanel) FrontEndPanel->StartChain(RunCareerChoice, g_calls.showStoryOpening);
    return false;
}

bool BeginFreeModeChain(void*) {
    if (FrontEndPanel) FrontEndPanel->StartChain(RunCareerChoice, StartFreeModeGame);
    return false;
}

bool RunCareerChoice(void* context) {
    // Must come first: the rest of this function, and the start that follows in the chain, depend
    // on ChosenCareer.
    g_calls.chooseCareer(context);
    MainControlPanel* panel = FrontEndPanel;
    if (!panel) return false;
    if (ChosenCareer != kNoCareer) {
        panel->sliding = 0;
        // A step count at its end keeps the panel's Update from moving it further, so the
        // positions set below hold.
        panel->step = MainControlPanel::kSteps;
        panel->SetPosition(kPanelRestX, kPanelRestY);
        if (panel->buttons) panel->buttons->SetPosition(kButtonsRestX, kButtonsRestY);
        if (panel->top) panel->top->SetPosition(kTitleRestX, kTitleRestY);
    } else if (panel->x != kPanelRestX) {
        // The panel slides in again from where the chain left it.
        panel->sliding = 0;
        // Restarts the stepped slide, which the panel's Update then advances by one table entry
        // per call.
        panel->step = 0;
    }
    return false;
}

bool StartStoryGame(void*) {
    if (ChosenCareer == kNoCareer) return false;
    g_calls.playMusic(kPreGameMusic, 0);
    if (const char* film = CareerFilm(ChosenCareer)) g_calls.playFilm(film);
    RunGame(1, g_calls.buildFull);
    return false;
}

bool StartFreeModeGame(void*) {
    if (ChosenCareer == kNoCareer) return false;
    RunGame(2, g_calls.buildFull);
    return false;
}

// ---- the end-of-game screen ----

WindowManager* EndScreenManager() { return g_endScreen; }

const char* EndScreenBackground(int code) {
    // Codes count from 1 and the array from 0, so code 1 takes 10441. Code 5 has a picture here
    // but no entry in EndScreenText.
    static const char* const kPictures[] = {"10441", "10545", "10591", "10340", "11058"};
    return code >= 1 && code <= 5 ? kPictures[code - 1] : nullptr;
}

const char* EndScreenText(int code) {
    static const char* const kTexts[] = {"TrainingEnd", "GauntletLose", "GauntletWin1", "GauntletWin2"};
    return code >= 1 && code <= 4 ? kTexts[code - 1] : nullptr;
}

void ShowGameEndScreen(void* context) {
    if (!GameEndScreenFlag) return;
    const int code = GameResultCode;
    // This result has its own presentation and opens no window here.
    if (code == 6) {
        g_calls.playGauntletVictory(context);
        return;
    }
    MouseState* pointer = static_cast<MouseState*>(context);
    const std::unique_ptr<WindowManager> wm(pointer ? new WindowManager(pointer) : new WindowManager());
    auto* blank = new EndScreenBlank;
    auto* text = new Window(kWindowDefinitions, "IDD_GAUNT_TEXT", true);
    if (const char* picture = EndScreenBackground(code)) wm->SetBackground(picture);
    SetText(text, "IDC_TEXT", kMessageTextGroup, EndScreenText(code));
    wm->AddWindow(blank);
    wm->AddWindow(text);
    WindowManager* outer = g_endScreen;
    // Set before RunModal so that Escape can reach this manager. The earlier value is put back
    // before wm is destroyed, so EndScreenManager does not return a deleted manager.
    g_endScreen = wm.get();
    wm->RegisterHotkey(kEscapeScanCode, StopEndScreen);
    wm->RunModal();
    g_endScreen = outer;
}
