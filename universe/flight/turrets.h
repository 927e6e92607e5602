#pragma once
// Turrets: system points of stations and large ships from which shots are fired at nearby
// enemies without a pilot. Each turret has a 12-byte definition (the object's turretHandle
// block) and a 7-byte state (turret2Handle); the object's turretFlag byte is the turret count.
// Targets are reassigned every 240 steps (1,200 when no client sees the object); in between each
// turret leads its target, turns its model part within its arc and fires when aimed.
//
// The fire frame: aims are taken into the object's axes (arc, part, fire angles), and the
// shot's muzzle offset, direction and velocity and the line-of-fire vector are turned back by
// the object's orientation into universe axes, so that a turret on a turned object hits what it
// aims at.
#include <cstddef>
#include <cstdint>

#include "foundation/fixed.h"

struct GalObj;

#pragma pack(push, 1)
struct TurretDefinition {
    uint8_t unused[2];      // 0
    uint8_t part;           // 2: moving part in the model-state block, 255 = fixed
    uint16_t refireDelay;   // 3: steps
    uint16_t largestTurn;   // 5: 16-bit angle units per step
    uint8_t firstAxis;      // 7: first axis permission
    uint8_t secondAxis;     // 8: second axis permission
    uint8_t mountAxis;      // 9: 0, 1 or 2
    uint8_t mountSide;      // 10: 1 the positive side of the axis, 0 the negative
    uint8_t weaponType;     // 11: weapon template row
};
struct TurretState {
    uint8_t mountKey;       // 0: system point key of the mount
    uint32_t target;        // 1: unique id of the target, 0 none
    int16_t refire;         // 5: refire countdown
};
#pragma pack(pop)
static_assert(sizeof(TurretDefinition) == 12);
static_assert(sizeof(TurretState) == 7);

// Most turrets that get targets in one assignment.
constexpr int kMaxAssignedTurrets = 8;
// Candidates farther than this are never assigned.
constexpr int32_t kTurretCandidateRange = 50000;
// Charge offered to a turret shot, and its damage scale.
constexpr int32_t kTurretShotCharge = 1024;
constexpr int32_t kTurretDamageScale = 16;
// Steps between assignments, seen and unseen.
constexpr int16_t kTurretAssignSeen = 240;
constexpr int16_t kTurretAssignUnseen = 1200;

// One tick of every turret of an object (count turrets), with its reassignment countdown.
void TurretsTick(GalObj& object, const TurretDefinition* definitions, TurretState* states, int count,
                 int16_t& countdown);
// Gives each of the first (up to 8) turrets a target, spreading them over the candidates.
void AssignTurretTargets(GalObj& object, TurretState* states, int count);
// Fills up to n distinct candidates (the best enemies in turn), then drops those farther than
// 50,000 or in another sector; returns how many are left.
int FindTurretCandidates(GalObj& object, GalObj* list[], int n);
// Index of the candidate not yet used nearest to the turret's mount, or -1.
int NearestCandidateToTurret(const GalObj& object, const TurretState& state, GalObj* const list[], const bool used[],
                             int n);
// One turret.
void TurretTick(const TurretDefinition& definition, TurretState& state, GalObj& object);
// The shot of a turret along the fire angles (object axes); returns the charge used.
int32_t FireTurretShot(const TurretDefinition& definition, const TurretState& state, GalObj& object,
                       const Orientation& fireAngles, GalObj* target);
// Clears the removed object from every turret's target.
void ClearTurretTargets(GalObj& removed);
// True when nothing but the target lies on the line from the point along the aim (universe axes).
bool TurretLineOfFire(const GalObj& shooter, const GalObj& target, const int32_t from[3], const int32_t aim[3]);
// The tick's turret step of one object: locks its two turret blocks and runs TurretsTick.
void TurretStep(GalObj& object);
// Turrets a model's point list gives an object.
constexpr size_t kMaxModelTurrets = 16;
// Largest turn per step of a turret that EquipModelTurrets gives a moving part.
constexpr uint16_t kModelTurretTurn = 512;
// Gives the object one turret at each turret point (type 136) of its model, in model order, up
// to 16: the given weapon template row and refire delay, both axes permitted, its arc the
// half-space on the side of the axis along which the mount stands out most from the model's
// centre (y before x before z on ties). A turret turns the first moving part (a node of level 0
// other than the root, with a part flag) whose node position is the point's (within half a
// unit), by at most kModelTurretTurn a step (on the y axis it swings about that axis only: the
// second axis is not permitted); a point without such a part gives a fixed turret (part 255). Replaces any turret blocks the object had; returns the turret count (0: no
// blocks).
int EquipModelTurrets(GalObj& object, uint8_t weaponType, uint16_t refireDelay);
// Fills TickServices::turretStep and forgets the reassignment countdowns.
void InstallTurretServices();
