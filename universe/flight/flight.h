#pragma once
// The player ship's kind handler: the pilot's actions from the control record, thrust and
// turning from the sticks under the physics level, inertia compensation, the flight lock,
// overspeed stress and the warning bits. Position integration is the universe tick's.
#include <cstdint>

#include "foundation/fixed.h"
#include "universe/flight/pilot_state.h"

struct GalObj;
struct ControlRecord;

// HUD messages the flight model sends.
enum FlightHud : int {
    kHudUnableCpu = 0, kHudBeginDocking = 1, kHudAbortDocking = 13, kHudInertiaOn = 16,
    kHudInertiaOff = 17, kHudFlightLockOn = 18, kHudFlightLockOff = 19, kHudMultifireOn = 21,
    kHudMultifireOff = 22, kHudNoFlares = 48, kHudWeakWeapons = 50, kHudOutOfRange = 51,
};

// Game action codes the player ship performs.
enum PilotAction : int32_t {
    kActIncThrust = 7, kActDecThrust = 8, kActInertiaToggle = 9, kActFlightLock = 10, kActStopShip = 17,
    kActSelectWeapon = 26, kActToggleMultifire = 27, kActFireFlare = 28, kActIncScan = 29, kActDecScan = 30,
    kActNextTarget = 31, kActPreviousTarget = 40, kActTargetNSub = 41, kActTargetNoSub = 42,
    kActTargetNTurret = 43, kActTargetLastComm = 44, kActMainPower = 45, kActDock = 46,
    kActSelfDestruct = 56, kActRequestAssist = 57, kActCycleMfd1 = 58, kActCycleMfd2 = 59,
    kActAuxDevice1 = 67, kActAuxDevice5 = 71,
};

// Avionics rated at or below this cannot run inertia compensation, the flight lock or targeting.
constexpr int32_t kAvionicsMinimum = 25;
// Steps between refreshes of the flight lock's reference velocity.
constexpr int16_t kFlightLockRefresh = 120;
// Steps without control after which the ship dies.
constexpr int32_t kNoControlDeath = 119;

// Frame handler of kind 0: one tick of the player's ship; returns 0 (the ship stays).
int PlayerShipTick(GalObj* ship, PlayerPilotState& pilot);
// The kind-table entry: runs PlayerShipTick when the auxiliary block is a full pilot state.
bool PlayerShipKindHandler(GalObj* ship, void* aux);
// Fills the player kind's handler slot (start-up).
void InstallFlightHandlers();

// Quadratic stick response: s x a x a / 3969 with the sign of a (full deflection 63 gives s).
int32_t ShapeStick(int32_t axis, int32_t scale);

// Applies a wanted velocity change (x, y, z in ship axes, this tick) to the current object
// within its thrusters and propulsion, setting their power levels; throttleFactor in 1/256,
// multiplier on the resulting acceleration. velocity and orientation are the current object's.
// Returns true when a non-zero acceleration was applied (to the ship, or to its docking partner
// while it tows).
bool ApplyShipThrust(Vector32& velocity, const Orientation& orientation, int32_t x, int32_t y, int32_t z,
                     int32_t throttleFactor, int32_t multiplier);

// Floating-point length of a vector, truncated.
int32_t FloatLength3D(int32_t x, int32_t y, int32_t z);
