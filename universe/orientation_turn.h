#pragma once
// Orientation turns in the object's own frame, through the engine's float rotation matrices:
// the flight model's yaw, pitch and roll steps.
#include <cstdint>

#include "foundation/fixed.h"

// Turns the orientation about its own y axis by the angle; nothing for 0.
void YawOrientation(int16_t angle, Orientation& o);
// Turns the orientation about its own x axis by the negated angle; nothing for 0.
void PitchOrientation(int16_t angle, Orientation& o);
// Turns about the own y axis by delta.yaw and the own x axis by −delta.pitch in one step, then
// adds delta.roll to the roll (16-bit wrap). Delta angles are signed 16-bit values.
void TurnOrientation(const Orientation& delta, Orientation& o);
