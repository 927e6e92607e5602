// libFuzzer entry point: an arbitrary settings text (the settings file and the command line
// share one parser). No input may reach a fatal error; every value the text changed lands
// within its key's limits or on one of its named values, and every string stays closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    const uint8_t* live = reinterpret_cast<const uint8_t*>(&LiveSettings());
    const uint8_t* defaults = reinterpret_cast<const uint8_t*>(&DefaultSettings());
    for (int i = 0; i < count; ++i) {
        const int32_t v = *ints[i].target;
        int32_t initial;
        std::memcpy(&initial, defaults + (reinterpret_cast<const uint8_t*>(ints[i].target) - live), 4);
        if (v == initial || (v >= ints[i].minimum && v <= ints[i].maximum)) continue;
        bool named = false;
        for (int n = 0; n < ints[i].namedCount && !named; ++n) named = ints[i].namedValues[n] == v;
        if (!named) std::abort();
    }
    const StringSettingEntry* strings = table.StringEntries();
    for (int i = 0; i < table.StringCount(); ++i) {
        bool closed = false;
        for (uint32_t at = 0; at <= strings[i].maxLength && !closed; ++at) closed = strings[i].target[at] == '\0';
        if (!closed) std::abort();
    }
    (void)table.FormatSavedKeys();
    return 0;
}
