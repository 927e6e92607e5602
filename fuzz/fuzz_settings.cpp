// libFuzzer entry point: an arbitrary settings text (the settings file and the command line
// share one parser). No input may reach a fatal error; every value lands within its key's
// limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/settings.h"

namespace {
[[noreturn]] void AbortOnFatal(int) { std::abort(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetFatalExitHook(&AbortOnFatal);
    LiveSettings() = DefaultSettings();
    SettingsTable table;
    table.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    int count = 0;
    const SettingEntry* ints = table.IntegerEntries();
    count = table.IntegerCount();
    for (int i = 0; i < count; ++i)
        if (*ints[i].target < ints[i].minimum || *ints[i].target > ints[i].maximum) std::abort();
    const StringSettingEntry* strings = table.StringEntries();
    for (int i = 0; i < table.StringCount(); ++i) {
        bool closed = false;
        for (uint32_t at = 0; at <= strings[i].maxLength && !closed; ++at) closed = strings[i].target[at] == '\0';
        if (!closed) std::abort();
    }
    (void)table.FormatSavedKeys();
    return 0;
}
