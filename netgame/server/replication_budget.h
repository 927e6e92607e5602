#pragma once
// The byte budget of one picture: what may still be queued for a client in this frame.
#include <cstdint>

#include "netgame/server/client_slot.h"
#include "netgame/server/replication.h"

struct GalObj;

int32_t WorstModelObjectMessageBytes(const GalObj* object);

// True when bytes more fit this frame's packet beside the frame header's reserve.
inline bool HasRoom(const ClientSlot& slot, int32_t bytes) {
    return slot.link.outgoing.Count() + bytes <= kFrameByteBudget - kFrameHeaderReserve;
}
// The most bytes of an object without a model-state block: kind byte, raw id, group and flag
// bytes and every value of the 64-byte state record, the motion record and the extra word.
constexpr int32_t kWorstPlainObjectMessageBytes = 1 + 2 + 8 + 64 + 24 + 2;
// The most bytes that one object's messages (state, model state, motion, extra word) can take;
// null stands for an object without a model-state block.
inline int32_t WorstObjectMessageBytes(const GalObj* object) {
    return object ? WorstModelObjectMessageBytes(object) : kWorstPlainObjectMessageBytes;
}
