#pragma once
// The byte budget of one picture: what may still be queued for a client in this frame.
#include <cstdint>

#include "netgame/server/client_slot.h"

struct GalObj;

// True when bytes more fit this frame's packet beside the frame header's reserve.
bool HasRoom(const ClientSlot& slot, int32_t bytes);
// The most bytes that one object's messages (state, model state, motion, extra word) can take;
// null stands for an object without a model-state block.
int32_t WorstObjectMessageBytes(const GalObj* object);
