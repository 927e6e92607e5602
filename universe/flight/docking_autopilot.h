#pragma once
// What the flight model calls of the docking autopilot. Until the autopilot is in, running it
// leaves the ship to its momentum, and the distance to the docking point is the distance to the
// docking partner; the autopilot code replaces these in place.
#include <cstdint>

struct GalObj;
struct PlayerPilotState;

// One tick of the docking autopilot for a ship whose autopilot is on.
void RunDockingAutopilot(GalObj* ship, PlayerPilotState& pilot);
// Distance from the ship to the docking point it is heading for (INT32_MAX when none).
int32_t DockingPointDistance(const GalObj* ship);
