// The front end's entry points. The menus are not built yet: the main menu shows an empty
// black screen until Escape is pressed (or the window is closed, which ends the program
// through the message pump).
#include <cstdint>

#include "engine/render_device.h"
#include "foundation/pump.h"
#include "frontend/services.h"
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

// No server game can be started yet: the server idles, pumping messages, until it is told to quit.
void StartServerFromSettings() {
    for (;;) {
        PumpMessages();
        plat::GetClock().Sleep(40);
    }
}
