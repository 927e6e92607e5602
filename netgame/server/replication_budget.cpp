#include "netgame/server/replication_budget.h"

#include "foundation/drexl.h"
#include "netgame/server/replication.h"
#include "universe/galobj.h"

bool HasRoom(const ClientSlot& slot, int32_t bytes) {
    return slot.link.outgoing.Count() + bytes <= kFrameByteBudget - kFrameHeaderReserve;
}

int32_t WorstObjectMessageBytes(const GalObj* object) {
    // Kind byte, raw id, group and flag bytes and every value of the 64-byte state record,
    // the motion record and the extra word.
    int32_t bytes = 1 + 2 + 8 + 64 + 24 + 2;
    // A model-state block: every byte plus the flags of its header and parts, twice when a
    // model-only update (150) precedes nothing else.
    if (object && object->modelStateHandle) {
        const int32_t n = DREXL_HandleSize(object->modelStateHandle);
        bytes += 3 + n + n / 8 + 64;
    }
    return bytes;
}
