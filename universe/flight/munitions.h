#pragma once
// The objects that firing leaves and the short-lived or passive objects made beside them: their
// creators, the steering they share, and the clean-up hooks that the destruction of any object
// calls so that nothing keeps a reference to it. The tick handlers of these kinds are installed
// into the kind table by InstallMunitionHandlers.
#include <cstdint>

#include "universe/position.h"

struct GalObj;

// Fills the server tick slots of the munition, effect, field and rock kinds (start-up).
void InstallMunitionHandlers();

// Creators. Each returns the new object, or null when the registry is full.
// A kind-31 cargo pod of `slots` cargo entries at the ship's position + offset, with its motion.
GalObj* CreateCargoPod(GalObj& ship, const int32_t offset[3], int slots, int16_t model, const char* name,
                       int32_t id);
// A burst of up to 20 debris pieces (scaled by the debris setting) around a position.
void SpawnDebrisBurst(int count, int32_t spread, const UniversePosition& position, const int32_t velocity[3]);
// A hit flash of the given size at a position, turned by the cross product of the two offsets.
GalObj* CreateHitFlash(const UniversePosition& position, const int32_t offsetA[3], const int32_t offsetB[3],
                       int32_t size);
// A jump field (kind 15 or 62) at an object, linked to another (a gate or the partner field).
GalObj* CreateJumpField(GalObj& at, GalObj& linked, bool active, int kind);
GalObj* CreateHockeyPuck(const UniversePosition& position, int32_t id);
GalObj* CreateMarineShuttle(GalObj& base, GalObj& target, int32_t marines);
// CreateMarineShuttle with a marine of the base's career at its controls.
GalObj* LaunchMarineShuttle(GalObj& base, GalObj& target, int32_t marines);
// A kind-54 boarding pod at the position with that velocity, of hull record 723 on model 10,
// owned by the ship's character and flown by the AI on one standing order that names the
// target; no character yet. Null when the hull record is missing or the registry is full.
GalObj* LaunchBoardingPod(const UniversePosition& position, const int32_t velocity[3], GalObj& ship, GalObj& target);
// A new NPC character "Marine" (text group 676) flying the vehicle (a boarding pod or marine
// shuttle), of the launcher's character's career, with the marines' pilot record and attitudes
// seeded toward every active character; its index, or -1 when the character table is full.
int MakeMarineCharacter(GalObj& vehicle, const GalObj& launcher);
GalObj* CreatePassiveMarker(GalObj& object, const int32_t offset[3]);

// Helpers shared with the AI and the gate code.
// The object a missile homes on this tick: its target or a flare of the target's that scores
// lower (distance / radius, a flare's further / 35); null without a target. key is in/out.
GalObj* FindMissileTarget(GalObj& missile, GalObj* target, int16_t& key);
// Moves the yaw and pitch rates toward the wanted ones by yawStep and pitchStep x the step.
void TurnRatesToward(GalObj& object, int32_t wantedYaw, int32_t wantedPitch, int32_t yawStep, int32_t pitchStep);
// The nearest object of the pod's other-objects neighbours whose character has another faction
// and is not docked (docking state below 5), in the same sector; null when none.
GalObj* FindNearestEnemy(const GalObj& pod, uint8_t faction);
// True when nothing blocks the point ahead of the object (or, in owner mode, around it).
bool CheckClearance(const GalObj& object, bool ownerMode);
// Steers toward a point given relative to the object (world axes), matching a target velocity.
void SteerToPoint(GalObj& object, int32_t forwardAccel, const int32_t relative[3], const int32_t targetVelocity[3],
                  int32_t lateralAccel, int32_t turnAccel);
// Clears the record except its placement (positions, object id, unique id, step byte).
void ResetObjectKeepingPlacement(GalObj& object);
// Copies velocity, orientation and spin.
void CopyObjectMotion(GalObj& destination, const GalObj& source);

// Clean-up hooks of the destruction of an object X.
void MissileTargetGone(GalObj& x);
void MineRemoved(GalObj& x);
void DefencePodRemoved(GalObj& x);
void BoardingTargetGone(GalObj& x);
// A shuttle X leaves its target base's incoming list; shuttles bound for X forget it.
void MarineShuttleRemoved(GalObj& x);

// The colour word of the hit flashes made from now on (white at start).
void SetHitFlashColour(uint32_t rgb);
// Tick counts the munitions keep to.
constexpr int32_t kHitFlashEnd = 13;
constexpr int32_t kCargoPodSeenLife = 4320;
constexpr int32_t kCargoPodUnseenLife = 1080;
constexpr int32_t kJumpFieldLife = 475;
constexpr int32_t kDefencePodRetarget = 72;
constexpr int32_t kDefencePodRefire = 40;
