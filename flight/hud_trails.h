#pragma once
// Trails behind the ships and capital ships of the mirror: every ten ticks or so a sample of each
// one's place, size and orientation goes into a ring of 20 matrices, drawn as a chain of Vs (near)
// or a line (far) that darkens towards its oldest sample.
#include <cstdint>

#include "engine/services.h"

constexpr int kTrailSamples = 20;
constexpr int kTrailIds = 65536;

#pragma pack(push, 1)
struct TrailBlock {
    int32_t start;
    int32_t count;
    Lu_Matrix samples[kTrailSamples];
};
#pragma pack(pop)
static_assert(sizeof(TrailBlock) == 1288);

// Made when a game or film starts, freed when it ends.
void InitShipTrails();
void FreeShipTrails();
// Forgets every trail (view changes, screens closing, message 13, game start) or one object's.
void ClearShipTrail(int32_t id);
// The trail of an object (null none) and the tick accumulator.
const TrailBlock* ShipTrail(int32_t id);
int32_t& TrailAccumulator();
// The colour of sample j of a trail of count samples in the palette colour c.
uint32_t TrailSampleColour(uint32_t c, int32_t count, int32_t j);

// Cockpit element (row 27).
void DrawShipTrails(float x, float y);
