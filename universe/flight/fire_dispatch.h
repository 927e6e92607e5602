#pragma once
// One shot of a weapon: the muzzle, the fire routine of the weapon's fire type, and the munition
// object it leaves (projectiles, missiles, beams, mines, defence pods, vortex generators, spy
// probes, boarding pods). The munitions' own ticks are the munition code's; the state each shot
// leaves in an object's tail is laid out below so that the ticks can read it.
#include <cstdint>

#include "foundation/fixed.h"
#include "universe/position.h"

struct GalObj;
struct WeaponEntry;

// What the weapon code asks of one shot.
struct FireRequest {
    GalObj* target = nullptr;   // may be null
    int16_t targetKey = -1;     // system point key on the target, -1 = its centre
    uint8_t hasTarget = 0;      // the shot carries a locked target
    int32_t firePointKey = -1;  // the model point key of the firing bay
    int32_t charge = 0;         // weapon charge available for the shot
    GalObj* launched = nullptr; // out: the munition of a launched family, null for the rest
    int32_t damageScale = 16;   // 16 = normal damage
};

// Fires one shot; returns the weapon charge it spent (0 = nothing happened).
int32_t FireWeaponShot(GalObj* ship, const WeaponEntry& weapon, FireRequest& request);

// The fire routines. Muzzle velocities are in 1/256 units per step.
int32_t FireProjectile(GalObj* ship, const UniversePosition& muzzle, int32_t charge, const WeaponEntry& weapon,
                       const int32_t muzzleVelocity[3], int32_t damageScale, const Orientation* orientation);
int32_t LaunchMissile(GalObj* ship, const UniversePosition& muzzle, int32_t charge, const WeaponEntry& weapon,
                      GalObj** launched, GalObj* target, int16_t targetKey, const int32_t muzzleVelocity[3],
                      int32_t damageScale, const Orientation* orientation);
int32_t FireForceBeam(GalObj* ship, const UniversePosition& muzzle, int32_t firePointKey, GalObj* target,
                      const WeaponEntry& weapon);
int32_t FireMineBeam(GalObj* ship, const UniversePosition& muzzle, int32_t firePointKey, GalObj* target,
                     const WeaponEntry& weapon);
int32_t LaunchMIPWeaponKind5(GalObj* ship, const UniversePosition& muzzle, int32_t charge, const WeaponEntry& weapon,
                             GalObj** launched, GalObj* target, int16_t targetKey, const int32_t muzzleVelocity[3]);
int32_t LaunchMIPWeaponKind6(GalObj* ship, const UniversePosition& muzzle, int32_t charge, const WeaponEntry& weapon,
                             GalObj** launched, GalObj* target, int16_t targetKey, const int32_t muzzleVelocity[3]);
// A vortex generator toward the gate nearest the pilot's navigation lock: the template's most
// charge, or 0 without a lock or gate.
int32_t FirePVG(GalObj* ship, const UniversePosition& muzzle, const WeaponEntry& weapon, int32_t firePointKey,
                const int32_t muzzleVelocity[3]);
// A spy probe with its own sensors; stations nearby that see the launch think less of the ship.
int32_t LaunchSpyProbe(GalObj* ship, const UniversePosition& muzzle, const WeaponEntry& weapon, GalObj** launched,
                       const int32_t muzzleVelocity[3]);
// The most torpedoes a player ship may have in flight: the largest launcher capacity among its
// gadgets of types 0 (1), 50 (2), 51 (3) and 52 (4); 0 without a launcher.
int32_t GetMissileCapacity(const GalObj* ship);
// Stores one ore unit of the asteroid's ore row in the ship's cargo bay: 1 stored, 0 no room.
int MineAsteroidOre(const GalObj* asteroid, GalObj* ship);

// The attachment list of a station (its base block) or gate (its auxiliary block): 32 unique
// ids, mines in slots 0..15 and defence pods in 16..31, then the two slot counts.
#pragma pack(push, 1)
struct MIPAttachList {
    uint32_t slots[32];
    uint8_t mineCount;
    uint8_t podCount;
};
#pragma pack(pop)
static_assert(sizeof(MIPAttachList) == 130);
constexpr int kMIPSlotsPerFamily = 16;

// Tail words of the munitions this code makes (record offsets, see the tail accessors of
// GalObj). Missiles: lifetime, target, target key, guidance and thrust time; their
// accelerations are the template's of their kind. Beams: the fire point key, target, firing
// ship and the target's object id. Mines: target point key, target, owner faction.
constexpr int kMissileLifetime = 702;
constexpr int kMissileTarget = 704;
constexpr int kMissileTargetKey = 712;
constexpr int kMissileGuidance = 714;
constexpr int kMissileThrust = 716;
constexpr int kProjectileLifetime = 702;
constexpr int kBeamFirePoint = 702;
constexpr int kBeamTarget = 704;
constexpr int kBeamShip = 708;
constexpr int kBeamTargetId = 712;
constexpr int kMineTargetKey = 702;
constexpr int kMineTarget = 704;
constexpr int kMineFaction = 708;
// Vortex generators: destination gate, countdown, sprite frames used, the firing weapon gadget.
constexpr int kPvgGate = 702;
constexpr int kPvgCountdown = 706;
constexpr int kPvgFrames = 708;
constexpr int kPvgGadget = 709;

// The weapon template of a missile or mine kind (its accelerations), or -1.
int TemplateOfMunitionKind(uint8_t kind);
