#pragma once
// The render device's deferred image queue: textured screen rectangles collected during a frame
// (the flight view's HUD pictures) and drawn together, sorted by texture.
#include <cstdint>

#include "engine/math.h"

// Entries the queue holds, and the size of its buffer.
constexpr int kLuImageQueueEntries = 128;
constexpr int32_t kLuImageQueueBytes = 6144;

// One queued image.
struct Lu_QueuedImage {
    int32_t textureId;
    float x0, y0, x1, y1;  // corner0 and corner1
    float ua, va, ub, vb;  // texture coordinates at the two corners
    int32_t blend;
    int32_t shading;
    Lu_Color colour;       // 0, 0, 0 when queued without a colour
    uint8_t pad;
};
static_assert(sizeof(Lu_QueuedImage) * kLuImageQueueEntries == kLuImageQueueBytes);
