// The front end's entry points. The menus are not built yet: the main menu shows an empty
// black screen until Escape is pressed (or the window is closed, which ends the program
// through the message pump).
#include <cstdint>

#include "engine/render_device.h"
#include "foundation/pump.h"
#include "frontend/services.h"
#include "foundation/settings.h"
#include "netgame/loops/game_loops.h"
#include "universe/solar/solar.h"
#include "platform/clock.h"

namespace {
constexpr uint8_t kScanEscape = 0x01;
}

void RunMainMenu() {
    WindowState& ws = ProgramWindowState();
    ws.lastKey = 0;
    for (;;) {
        PumpMessages();
        if (ws.lastKey == kScanEscape) break;
        if (RenderDevice) {
            RenderDevice->clearScreen(0x000000);
            RenderDevice->flip();
        }
        plat::GetClock().Sleep(40);
    }
    ws.lastKey = 0;
}

// A new server game from the settings: host it and run the host loop until the game ends.
// Game type 0 plays in an arena chosen by the melee settings; every other type in the full solar
// system.
void StartServerFromSettings() {
    if (LiveSettings().game_type == 0)
        BuildMeleeArenaUniverse();
    else
        BuildFullUniverse();
    if (StartHostGame() == 0) RunHostLoop();
}
