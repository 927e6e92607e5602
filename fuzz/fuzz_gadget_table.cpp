// Fuzzes the gadget-table loader rules: the input is a whole table. A table the rules accept
// must hold what the gadget code relies on without further checks.
#include <cstdint>
#include <cstring>

#include "universe/flight/gadget_table.h"
#include "universe/flight/gadgets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CheckGadgetTable(data, size).empty()) return 0;
    const size_t count = size / sizeof(GadgetType);
    if (count == 0 || count > size_t(kMaxGadgetTypes)) __builtin_trap();
    for (size_t i = 0; i < count; ++i) {
        GadgetType t;
        std::memcpy(&t, data + i * sizeof t, sizeof t);
        if (t.id != int16_t(i) || t.packSize <= 0 || t.volume <= 0) __builtin_trap();
        if (t.kind == kGkSpecial && t.subIndex >= kSpecialFunctionCount) __builtin_trap();
        if (t.kind == kGkWeapon && t.subIndex >= kWeaponTemplateCount) __builtin_trap();
        if (!std::memchr(t.name, 0, sizeof t.name)) __builtin_trap();
        GadgetEntry e;
        MakeGadgetEntry(t, &e);
        if (e.type != t.id || e.kind != t.kind) __builtin_trap();
    }
    return 0;
}
