// Fuzzes the reading of custom.shp (a file of any length: whole records, a partial one at the
// end, more than 255 designs) and the design check of every design read.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "foundation/errors.h"
#include "netgame/client/client_storage.h"
#include "universe/services.h"

namespace {
[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetFatalExitHook(TrapOnFatal);
    if (size > 300000) return 0;
    static const std::string path = "/tmp/fuzz_custom_ships_" + std::to_string(getpid()) + ".shp";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const CustomShipFile file = ReadCustomShipFile(path);
    if (file.designs.size() > 255) __builtin_trap();
    for (const ShipDescription& d : file.designs) (void)ValidateShipDesign(d);
    return 0;
}
