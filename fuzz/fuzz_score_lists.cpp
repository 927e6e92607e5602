// libFuzzer entry point: arbitrary bodies of the server's player list (48), score list (108) and
// score change (109) through the client's readers, one after another as the first byte of each
// piece chooses. No input may reach a fatal error, and the client's lists stay within bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "netgame/inprocess_link.h"
#include "netgame/scores.h"
#include "netgame/services.h"

namespace {
[[noreturn]] void AbortOnFatal(int) { std::abort(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DREXL_IsStarted()) {
        DREXL_Init(1024, 262144, 64512, nullptr);
        SetFatalExitHook(&AbortOnFatal);
        SetNetLogSink([](const std::string&) {});
    }
    COMM_HANDLE h;
    if (h.OpenServer(kLinkInProcess, 0) != 0) return 0;
    ResetClientLists();
    size_t at = 0;
    while (at < size) {
        const uint8_t which = data[at++];
        const size_t n = size - at < 600 ? size - at : 600;
        h.incoming.Clear();
        h.ClearOverrun();
        h.incoming.Put(data + at, static_cast<int32_t>(n));
        at += n;
        int result = 0;
        switch (which % 3) {
            case 0: result = ClientReceivePlayerList(h); break;
            case 1: result = ClientReceiveScoreList(h); break;
            default: result = ClientApplyScoreChange(h); break;
        }
        if (result != 0) break;
        if (ClientPlayers().count < 0 || ClientPlayers().count > kMaxListedPlayers) std::abort();
        if (ClientScores().entries.size() > static_cast<size_t>(kMaxListedPlayers)) std::abort();
    }
    ResetClientLists();
    h.Close();
    return 0;
}
