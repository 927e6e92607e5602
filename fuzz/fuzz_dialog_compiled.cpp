// Fuzzes the compiled window definitions reader (resource 10013): every name of the directory
// is looked up and its window and control records read; what is found must lie inside the input.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "gui/dialog_reader.h"
#include "gui/text_box.h"

namespace {
[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetFatalExitHook(TrapOnFatal);
    if (size > (1u << 24)) return 0;
    // Held in a block of exactly the input's size, so that a read past it is caught.
    const std::vector<uint8_t> block(data, data + size);
    const uint8_t* begin = block.data();
    const int32_t n = int32_t(block.size());
    std::vector<std::string> names = CompiledWindowNames(begin, n);
    names.push_back("IDD_A");
    for (const std::string& name : names) {
        CompiledWindow w;
        const char* error = nullptr;
        if (ReadCompiledWindow(begin, n, name.c_str(), w, &error) != 1) continue;
        for (const CompiledControl& c : w.controls) {
            if (c.raw < begin || c.length < 0 || c.raw + c.length > begin + n) __builtin_trap();
            if (c.type == kKindStaticText || c.type == kKindEditBox) {
                std::string id;
                ReadTextRecordIdentifier(c.raw, c.length, &id);
            }
        }
    }
    return 0;
}
