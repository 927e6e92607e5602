// The damage code's readers of outside bytes: a systems block as a saved game hands it over
// (any count against any size), and the kill announcement texts of the language archive with
// the names put in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "universe/flight/damage_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    damage_detail::SystemsCopy copy;
    if (copy.Parse(data, static_cast<int32_t>(size > 1 << 20 ? 1 << 20 : size))) {
        if (copy.count < 0 || copy.count > 64 || 261 + 4 * copy.count > static_cast<int32_t>(size)) abort();
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string out = damage_detail::FillNames(text, "Raider", "Pilot");
    if (out.size() > text.size() * 6 + 16) abort();
    return 0;
}
