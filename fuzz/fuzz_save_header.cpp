// Fuzzes the saved-game header read (a file of any bytes: short, long, any checksum) and the
// description the save and load screen makes of a header that passed it (any game type,
// career, names without their zero byte, any game time).
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "foundation/errors.h"
#include "frontend/save_load.h"
#include "netgame/services.h"

namespace {
[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }
// Identifiers stand for their texts (the lookup needs the language archive).
std::string Identity(uint32_t, const char* id) { return id; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetFatalExitHook(TrapOnFatal);
    if (size > 65536) return 0;
    static const std::string path = "/tmp/fuzz_save_header_" + std::to_string(getpid()) + ".sav";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    SaveFileHeader header;
    if (loadGame::readHeader(path.c_str(), &header) == 0) {
        std::string text;
        DescribeSaveHeader(header, "Thu Jan  1 00:00:00 1970\n", &text, Identity);
    }
    // The description of the raw bytes as a header, checksum or not.
    if (size >= sizeof header) {
        __builtin_memcpy(&header, data, sizeof header);
        std::string text;
        DescribeSaveHeader(header, "", &text, Identity);
    }
    return 0;
}
