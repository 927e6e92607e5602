// libFuzzer entry point: the client's readers of the engineering data (41) and of the docked
// base record (45), fed arbitrary bytes after the kind byte, with a client state to fill. No
// input may reach a fatal error or read past its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "netgame/client/client_docking.h"
#include "netgame/client/client_state.h"
#include "netgame/comm_handle.h"
#include "netgame/net_log.h"

namespace {
[[noreturn]] void AbortOnFatal(int) { std::abort(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DREXL_IsStarted()) {
        DREXL_Init(1024, 262144, 64512, nullptr);
        SetFatalExitHook(&AbortOnFatal);
        SetNetLogSink([](const std::string&) {});
    }
    if (size == 0 || size > 16000) return 0;  // one incoming queue
    if (!CreateClientState()) return 0;
    COMM_HANDLE h;
    h.incoming.Init(kCommQueueSize);
    h.incoming.Put(data + 1, static_cast<int32_t>(size - 1));
    if (data[0] & 1) ClientReceiveEngineeringData(h, 41);
    else ClientDockedAtBase(h, 45);
    h.incoming.Free();
    FreeClientState();
    return 0;
}
