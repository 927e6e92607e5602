// libFuzzer entry point: an arbitrary key-binding table (the 1,900 bytes of a binding file)
// indexed and polled by the control translator. No input may reach a fatal error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/settings.h"
#include "media/services.h"
#include "platform/msgbox.h"

namespace {
[[noreturn]] void AbortOnFatal(int) { std::abort(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DREXL_IsStarted()) {
        DREXL_Init(1024, 65536, 1024, nullptr);
        SetFatalExitHook(&AbortOnFatal);
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    }
    uint8_t* table = LiveBindingTable();
    std::memset(table, 0, kBindingTableBytes);
    std::memcpy(table, data, size < size_t(kBindingTableBytes) ? size : size_t(kBindingTableBytes));
    CONTROL_DATA controls;
    controls.Init();
    ControlRecord record = NeutralControlRecord();
    controls.Poll(record);
    controls.Release();
    plat::ClearRecordedBoxes();
    return 0;
}
