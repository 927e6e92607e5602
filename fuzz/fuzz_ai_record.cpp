// Fuzzes the checks of an AIRecord read from a saved game: the input is the stored record
// (short input is padded with zeros). After its references are resolved and the record is
// checked, the order stack and the stored commands must hold what the pilots rely on.
#include <cstdint>
#include <cstring>

#include "ai/services.h"

namespace {

// Saved ids map to live ones by a fixed rule (no universe runs here); odd ids are dead.
uint32_t MapId(uint32_t saved) { return (saved & 1) ? 0 : saved ^ 0x5A5A0000u; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AIRecord r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(&r, data, size < sizeof r ? size : sizeof r);
    ResolveAIRecordReferences(r, MapId);
    ValidateAIRecordAfterLoad(r);

    if (r.orderCount < 0 || r.orderCount > kMaxStandingOrders) __builtin_trap();
    for (const AICommand* c : {&r.currentCommand, &r.pendingCommand}) {
        if (IsUndispatchableCommand(c->type)) __builtin_trap();
        if (c->dataKind1 < 0 || c->dataKind1 > kLastDataKind || c->dataKind2 < 0 || c->dataKind2 > kLastDataKind)
            __builtin_trap();
        if (c->recordHandle != 0 || c->pilotHandle != 0) __builtin_trap();
    }
    ForEachAIRecordReferenceWord(r, [&](int offset) {
        if (offset < 0 || offset + 4 > kAIRecordSize) __builtin_trap();
        const uint32_t id = GetAIRecordWord(r, offset);
        if (id & 1) __builtin_trap();  // dead ids read as none
    });

    // The order stack works on whatever count the record holds now.
    StandingOrder* current = CurrentStandingOrder(r);
    if ((current != nullptr) != (r.orderCount > 0)) __builtin_trap();
    const int32_t before = r.orderCount;
    const bool pushed = PushStandingOrder(r, MakeStandingOrder(1, 0));
    if (pushed != (before < kMaxStandingOrders)) __builtin_trap();
    if (size > 0) RemoveStandingOrderAt(r, data[0] % 12);
    while (PopStandingOrder(r)) {
    }
    if (r.orderCount != 0) __builtin_trap();
    return 0;
}
