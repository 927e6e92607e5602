// The in-game menu: the main menu's panel started on its in-game page, in a window manager of
// its own made current on the in-flight stack over the flight view.
#include "flight/services.h"
#include "frontend/game_start.h"
#include "frontend/main_menu.h"
#include "frontend/scoreboard.h"
#include "frontend/services.h"
#include "media/services.h"
#include "netgame/loops/game_state.h"

namespace {

WindowManager* g_manager = nullptr;
MainControlPanel* g_panel = nullptr;
bool g_endGame = false;
bool g_popped = false;
bool g_finished = false;

}  // namespace

bool ReturnToGame(void*) { return true; }

bool EndGameFromMenu(void*) {
    g_endGame = true;
    return true;
}

bool InGameMenuOpen() { return g_manager != nullptr; }

void OpenInGameMenu(void* context) {
    if (g_manager) return;
    MenuStartPage = kInGamePage;
    g_manager = context ? new WindowManager(static_cast<MouseState*>(context)) : new WindowManager();
    // The game's loop paces the frames.
    g_manager->pacing = 0;
    g_popped = g_finished = false;
    if (InFlightWindows) InFlightWindows->Push(g_manager);
    g_manager->SetBackground("10154");
    g_panel = new MainControlPanel;
    g_manager->AddWindow(g_panel);
    g_manager->ResetFrameTimer(true);
}

int PollInGameMenu() {
    if (!g_manager || g_finished) return 0;
    if (!g_manager->Step()) return 0;
    g_finished = true;
    if (g_endGame) {
        QuitGameFlag = 1;
        if (InFlightWindows && !g_popped) InFlightWindows->Pop();
        g_popped = true;
        return 0;
    }
    SetInterfaceScreenEnded();
    return 1;
}

void CloseInGameMenu() {
    if (!g_manager) return;
    g_endGame = false;
    // The manager deletes the title bar and the buttons; the panel is ours.
    for (int32_t i = 0; i < g_manager->windowCount; ++i)
        if (g_manager->windows[i] == g_panel) g_manager->windows[i]->deleteOnClose = 0;
    delete g_manager;
    delete g_panel;
    g_manager = nullptr;
    g_panel = nullptr;
    if (!g_popped && InFlightWindows) InFlightWindows->Pop();
    g_popped = false;
    // The player may have changed the controls in the menu's options.
    ControlData().BuildBindingIndex();
}

void InstallFrontEndScreens() {
    InterfaceRow menu;
    menu.open = [] { OpenInGameMenu(nullptr); };
    menu.close = CloseInGameMenu;
    menu.poll = PollInGameMenu;
    SetInterfaceScreen(kInterfaceMenu, menu);
    InterfaceRow scores;
    scores.open = OpenScoreboard;
    scores.close = CloseScoreboard;
    scores.poll = PollScoreboard;
    SetInterfaceScreen(kInterfaceScoreboard, scores);
}
