#pragma once
// The parts of the player ship's tick, shared by its files. Internal to the flight code.
#include <cstdint>

#include "foundation/fixed.h"

struct GalObj;
struct PlayerPilotState;
struct ControlRecord;

namespace flight {

// The record's action code; local is the ship's local velocity of this tick.
void PerformAction(GalObj* ship, PlayerPilotState& pilot, int32_t action, const Vector32& local);
// Thrust and turning from the sticks (autopilot off).
void Steer(GalObj* ship, PlayerPilotState& pilot, const ControlRecord& record, const Vector32& local);
// The ship's avionics rating.
int32_t AvionicsRating(const GalObj* ship);
// A HUD message to the ship's client.
void Hud(const GalObj* ship, int message);
// The pilot's current target (null when none or gone).
GalObj* Target(const PlayerPilotState& pilot);
// 64-bit multiply-divide rounded to nearest (halves away from zero), held to 32 bits; 0 for c = 0.
int32_t MulDiv64(int64_t a, int64_t b, int64_t c);
// Holds a 64-bit value to 32 bits.
int32_t Saturate(int64_t v);

}  // namespace flight
