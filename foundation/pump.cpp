// The message pump and the program-wide window state.
#include "foundation/pump.h"

#include <cstdlib>

#include "platform/messages.h"

namespace {

QuitHandler g_quitHandler = nullptr;

[[noreturn]] void EndOnQuit(int exitCode) {
    if (g_quitHandler) g_quitHandler(exitCode);
    // The quit message never returns to the loop that pumped it, whatever the handler did.
    std::exit(exitCode);
}

}  // namespace

void PumpMessages() {
    // Poll once, then handle everything queued, including what the handlers post meanwhile; a
    // poller that posts on every call cannot keep the loop here forever.
    plat::PollEvents();
    plat::Message m;
    while (plat::TakeQueuedMsg(m)) {
        if (m.msg == plat::QM_QUIT) EndOnQuit(static_cast<int>(static_cast<uint32_t>(m.wparam)));
        plat::DispatchMsg(m);
    }
}

void SetQuitHandler(QuitHandler handler) { g_quitHandler = handler; }

WindowState& ProgramWindowState() {
    static WindowState state;
    return state;
}
