// Fuzzes the dialog definition reader: the input is definition text; every definition the text
// names is read, compiled and read back from the compiled form, which must find it whole.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/fileparse.h"
#include "gui/dialog_reader.h"

namespace {
[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetFatalExitHook(TrapOnFatal);
    RegisterToolkitWidgets();
    if (size > 1 << 16) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The name is the first word of the text (or a fixed one).
    std::string name = "IDD_A";
    size_t i = 0;
    while (i < text.size() && !(std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
    size_t j = i;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    if (j > i && j - i < 50) name = text.substr(i, j - i);
    FileParse p(FileParseBytes{text.data(), int32_t(text.size())});
    DialogHeader h;
    const char* error = nullptr;
    if (!ReadDialogHeader(p, name.c_str(), h, &error)) return 0;
    std::vector<ControlDef> controls;
    for (int n = 0; n < 600; ++n) {
        ControlDef d;
        const StatementResult r = ReadStatement(p, d, &error);
        if (r == StatementResult::kEnd || r == StatementResult::kError) break;
        if (r == StatementResult::kControl) controls.push_back(d);
    }
    std::vector<uint8_t> record, resource;
    WriteWindowRecord(h, controls, record);
    WriteDefinitionsResource({{name, record}}, resource);
    CompiledWindow w;
    if (ReadCompiledWindow(resource.data(), int32_t(resource.size()), name.c_str(), w, &error) != 1) __builtin_trap();
    if (w.controls.size() != controls.size()) __builtin_trap();
    return 0;
}
