#pragma once
// The universe tick: the one authoritative simulation step of the server, run once per server
// frame. It separates objects that have just come into view, runs the collision pass, moves and
// turns objects, keeps docked objects on their hosts, ends dead objects, runs the kind handlers
// and updates the ship status blocks at their cadence, then runs the world passes.
#include <cstdint>

#include "universe/tick_services.h"

struct GalObj;

// One universe tick over Sim().universe with Sim()'s steps and frame counter; returns 0.
int UniverseTick();

// The object whose kind handler or look-ahead test runs now (null outside them); the collision
// callbacks read it.
GalObj* CurrentObject();
void SetCurrentObject(GalObj* object);

// Moves the object out of every gate it overlaps, along the x axis.
void PushAwayFromGates(GalObj* object);
// Every 1,440 step units, repairs the capital ships that want it.
void RepairCapitalShips();
// The running step total of RepairCapitalShips (kept for the program's life).
uint32_t& CapitalRepairStepTotal();
// Adds the radiation of the server's radiation source to the ships near it.
void ApplyRadiationSource();

// The status update of one object over the status age n (also run by the tick at its cadence).
void UpdateObjectStatus(GalObj* object);

// Status ages at which a seen and an unseen object get their status update.
constexpr uint8_t kSeenStatusCadence = 7;
constexpr uint8_t kUnseenStatusCadence = 64;
// Objects that come within this of a capital ship's repair point get the full repair.
constexpr int32_t kCapitalRepairDistance = 100000;
// Arena box of melee games around the arena centre.
constexpr int32_t kArenaSizeX = 101000;
constexpr int32_t kArenaSizeYZ = 100000;
