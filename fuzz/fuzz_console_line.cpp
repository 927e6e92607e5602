// libFuzzer entry point: arbitrary typed input through the console's line editing and command
// execution (as the terminal hands it over, in pieces as the input's bytes choose). No input may
// reach a fatal error, the input line stays within its 80 bytes and every cell on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "netgame/loops/game_state.h"
#include "netgame/net_log.h"
#include "netgame/server/server.h"
#include "netgame/server_console.h"

namespace {
[[noreturn]] void AbortOnFatal(int) { std::abort(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DREXL_IsStarted()) {
        DREXL_Init(1024, 262144, 64512, nullptr);
        SetFatalExitHook(&AbortOnFatal);
        SetNetLogSink([](const std::string&) {});
        ServerCreateSlots(2);
        KickWaitMs = 0;
    }
    std::string out;
    auto surface = std::make_unique<TerminalSurface>(false, true, &out);
    TerminalSurface* terminal = surface.get();
    ServerConsole console(std::move(surface));
    size_t at = 0;
    while (at < size) {
        const size_t n = 1 + data[at] % 97;
        ++at;
        const size_t take = size - at < n ? size - at : n;
        terminal->Feed(std::string(reinterpret_cast<const char*>(data + at), take), false);
        at += take;
        console.Frame();
        if (console.InputLength() < 0 || console.InputLength() > kConsoleLineBytes) std::abort();
        for (const ConsoleCell& c : console.Cells())
            if (c.x < 0 || c.y < 0 || c.x > 630 || c.y > 410) std::abort();
    }
    terminal->Feed(std::string(), true);
    console.Frame();
    QuitGameFlag = 0;
    return 0;
}
