#pragma once
// NPC travel: flying to points and objects, gate routes and transits, and the capital ships'
// jump device. Every procedure here leaves its movement as commands for the execution layer.
#include <cstdint>

#include "ai/commands.h"
#include "ai/records.h"

// The stand-off a go-to without a distance item keeps: the sum of both radii.
constexpr int32_t kDirectRange = 5000000;      // farthest target approached without a route
constexpr int32_t kResetJumpTimer = 1499;      // a gate-jump timer above this is a fresh jump
constexpr int16_t kGatePointRechoose = 48;     // steps between gate point choices
constexpr int32_t kGatePointReach = 5000;      // a gate point counts as reached within this
constexpr int32_t kUnseenGateSpeed = 51200;    // an unseen ship enters the gate at this speed

namespace AI_PROC {

// CmdGoTo, CmdStop and CmdGoToExact: movement to a point, to an object, or along a gate route.
void Navigate(AICommand& command);
// A go-to (command's object in data item 1) that stops standOff short of the object.
void Approach(AICommand& command, int32_t standOff);
// CmdUseGate (gate G, then the gate N it leads to): the gate stages and the jump.
void UseGate(AICommand& command);
// The stages of a transit through G (a copy of the CmdUseGate with issuer 14).
void TransitGate(AICommand& command);
// Opens the jump from G to N.
void GateActivate(AICommand& command);

}  // namespace AI_PROC

// The first hop of a gate route to the destination as a CmdUseGate (issuer 16): 1 and the
// command, else 0 (a planet or moon close by, no gate near either end, the same gate at both,
// or a route of fewer than two hops). A kept route is used again while the ship's current
// gate is still a neighbour; else the route between the nearest gates is copied in.
int PlanGateRoute(GalObj& ship, AIRecord& record, const GalObj& destination, AICommand& out);

// Registers the travel procedures in the dispatch table.
void InstallTravelProcedures();

namespace AI_PROC {

// CmdJump towards an object: stop clear of obstacles, fire the jump device, fly on.
void Jump(AICommand& command);

}  // namespace AI_PROC

// Whether nothing lies at the ship's nose before a jump. The munitions' clearance test takes
// this place once it is there; until then every way counts as clear.
using JumpClearanceCheck = bool (*)(GalObj& ship);
void SetJumpClearanceCheck(JumpClearanceCheck check);
// Steps a capital ship flies on after its jump device has fired.
constexpr int16_t kJumpFlyOnSteps = 499;

namespace AI_PROC {

// CmdDock with the base: flies the ship in and, given the same command once docked, out again.
void Dock(AICommand& command);

}  // namespace AI_PROC

// The repair a station gives a ship that has docked: by default the ship builder's repair of the
// ship's character at that base (null: docking repairs nothing).
using DockRepair = void (*)(GalObj& ship, GalObj& base);
void SetDockRepair(DockRepair repair);
constexpr int16_t kDockPointRechoose = 48;   // steps between docking point choices
constexpr int16_t kDockLeaveWait = 120;      // steps a docked ship waits before trying to leave again
constexpr int32_t kDockNavigateRange = 500000;

// The movement stages of ships that players see, in order; each passes the command on or
// replaces it by its own (issuers 8 and 9) while the danger lasts.
void EvadeMunitions(AICommand& command);
void AvoidGates(AICommand& command);
// The obstacle stages: a two-waypoint route round the field object in the way (issuer 10), then
// the sidestep, detour, stop or back-off from the nearest object that matters (issuer 7); both
// end in the movement calculation.
void AvoidFieldObjects(AICommand& command);
void AvoidNearbyObjects(AICommand& command);
// Replaces the obstacle stages that follow the gate avoidance (null: the stages themselves).
void SetObstacleStage(void (*stage)(AICommand& command));
// Replaces the movement calculation the obstacle stages end in (null: CalcGo).
void SetObstacleFinalStage(void (*stage)(AICommand& command));

// Whether the obstacle stages' contact tests skip, before the pair test, the neighbours beyond
// the farthest the test can sweep (the default; off, every neighbour is pair-tested: the same
// answers, for tests).
void SetAvoidanceReachFilter(bool on);

// The avoidance states of the AIRecord.
constexpr uint8_t kAvoidNone = 0;
constexpr uint8_t kAvoidSidestep = 1;
constexpr uint8_t kAvoidDetour = 2;
constexpr uint8_t kAvoidStop = 3;
constexpr uint8_t kAvoidBackOff = 4;
constexpr uint8_t kAvoidFieldRoute = 99;
// The issuers of the obstacle stages' own commands.
constexpr int32_t kIssuerNearbyObject = 7;
constexpr int32_t kIssuerFieldRoute = 10;
// First words of a planner's answer: no detour clears the obstacle; the straight way is clear.
constexpr int32_t kNoDetour = 0x7FFFFFFF;
constexpr int32_t kStraightPathClear = 0x7FFFFFFE;

// The state the nearest obstacle at this gap calls for before planning: stop while docking or
// launching; a sidestep round an obstacle smaller than twice the ship and farther than twice
// the two radii; else a planned detour.
uint8_t AvoidanceStateFor(const GalObj& ship, const GalObj& obstacle, int32_t gap);
// Six words: the first and second point of a detour round the obstacle towards the target
// (offsets from the ship, world axes), kNoDetour in the first three when none clears it, or
// kStraightPathClear in them when the straight way touches nothing.
void PlanDetourAroundObject(GalObj& ship, const GalObj& obstacle, const int32_t target[3], int32_t out[6]);
// The two-point path shifted along o as little as keeps it clear (kNoDetour when even the whole
// shift leaves the full route blocked).
void FindDetourOffset(GalObj& ship, const int32_t o[3], const int32_t path[6], int32_t out[6]);
// True when the ship swept along the path's middle leg (with all legs: also from itself to the
// first point and from the second point to t) touches something.
bool TestDetourPath(GalObj& ship, const int32_t path[6], const int32_t t[3], bool allLegs);
// The ship's active defence against one munition: the deflector gadget against a munition whose
// special-function byte is 255, the interceptor at a guided missile.
void CounterIncomingMissile(GalObj& munition, GalObj& ship, AIRecord& record);
// The offset from the ship (world axes) to the point beside the obstacle, ship radius +
// obstacle radius + 500 from its centre, on the side the relative motion already passes.
void GetAvoidancePoint(const GalObj& ship, const GalObj& obstacle, int32_t out[3]);
// The skill level of the munition scan, (pilot byte 27 + difficulty) / 50, and whether the scan
// is skipped on a frame.
bool MunitionScanSkipped(int32_t level, uint32_t frame);
// The story's damage tally of a munition about to hit an NPC (a recorded call until the story
// keeps the tally).
using WeaponDamageTally = void (*)(GalObj& munition, GalObj& ship);
void SetWeaponDamageTally(WeaponDamageTally tally);

constexpr int16_t kInterceptRefire = 240;
constexpr int32_t kGuidedScanRange = 50000;
constexpr int32_t kMunitionScanRange = 20000;
constexpr int32_t kGateZone = 20000;
