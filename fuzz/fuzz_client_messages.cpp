// libFuzzer entry point: arbitrary server messages through the client frame's dispatch over the
// in-process link, the HUD's message handlers among them. No input may reach a fatal error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/client/client_storage.h"
#include "netgame/inprocess_link.h"
#include "netgame/services.h"
#include "story/services.h"

namespace {
[[noreturn]] void AbortOnFatal(int) { std::abort(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DREXL_IsStarted()) {
        DREXL_Init(1024, 262144, 64512, nullptr);
        SetFatalExitHook(&AbortOnFatal);
        SetNetLogSink([](const std::string&) {});
        StoryClientStart();
        // The HUD's messages 3 and 4 (without the language archive their words are empty).
        InstallHudMessageHandlers();
        InstallClientStorageHandlers();
        // No language archive is loaded here: the tracking screen's texts are empty.
        ClientTrackingScreen().texts = [](const char*) { return std::string(); };
    }
    COMM_HANDLE server;
    if (server.OpenServer(kLinkInProcess, 0) != 0) return 0;
    if (Client().link.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}) != 0 || !CreateClientState()) {
        server.Close();
        return 0;
    }
    // Each piece is one packet, and the client frame runs after each.
    size_t at = 0;
    while (at < size) {
        const size_t n = size - at < 4000 ? size - at : 4000;
        server.Send(data + at, static_cast<int32_t>(n));
        at += n;
        if (server.Flush(0) != 0) break;
        if (GameClient(0) == 0) break;
    }
    FreeClientState();
    Client().link.Close();
    Client().link = COMM_HANDLE{};
    server.Close();
    ClearClientProtocolError();
    return 0;
}
