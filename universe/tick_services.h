#pragma once
// What the universe tick calls in the code of other parts of the game: collision, damage and
// destruction, gadgets, turrets, docking geometry, the AI, characters, contracts and the world
// passes. Each entry is filled by its owner at start-up; until then an inert default stands in
// (no contact, no damage, nothing to do), except destruction, whose default removes the object
// so that a death still ends it.
#include <cstdint>

#include "foundation/fixed.h"
#include "universe/position.h"

struct GalObj;
struct UniverseCharacter;

struct TickServices {
    // Plain collision test of one object against its surroundings: non-zero on a contact.
    int (*testContact)(GalObj& object) = nullptr;
    // Look-ahead collision test of an NPC ship with the AI's sweep and contact filter: non-zero
    // on a contact.
    int (*testLookAhead)(GalObj& ship) = nullptr;
    // The full collision pass of the tick.
    void (*collisionPass)() = nullptr;
    // Heat and impact with planets and moons.
    void (*planetImpact)(GalObj& object) = nullptr;
    // Around the tick's impact tests: the bodies stay where they are in between.
    void (*planetImpactsBegin)() = nullptr;
    void (*planetImpactsEnd)() = nullptr;

    // Damage at a hit position (attacker may be null); 1 when the hull was destroyed.
    int (*applyDamage)(GalObj& target, GalObj* attacker, const UniversePosition& at, int32_t kinetic,
                       int32_t energy, int32_t range) = nullptr;
    // Destroys a dead object with all options off; must take it out of the universe.
    void (*destroyObject)(GalObj& object) = nullptr;
    // The story's watches on an object that a death takes out of the universe (its removal and
    // marine-shuttle watches); called before the destruction.
    void (*objectDestroyedWatches)(GalObj& object) = nullptr;
    // Drops a dead player ship's entry from player storage when its name is there.
    void (*removeFromPlayerStorage)(GalObj& ship) = nullptr;

    // Powers down momentary gadgets, runs the active ones, applies gadget modifiers.
    void (*tickActiveGadgets)(GalObj& object) = nullptr;
    void (*applyGadgetModifiers)(GalObj& object) = nullptr;
    // The turret step of an object whose turret flag is set (locks its own blocks and honours
    // the turrets-off byte).
    void (*turretStep)(GalObj& object) = nullptr;

    // Records the ship docking at an NPC ship in that ship's AIRecord.
    void (*recordDockingShip)(GalObj& host, GalObj& ship) = nullptr;
    // The orientation that lines a docked ship's port up with its host's docking point.
    Orientation (*dockedOrientation)(const GalObj& ship, const GalObj& host) = nullptr;
    // World offset of a system point of an object (by point key) under an orientation; false
    // when the object has no such point.
    bool (*pointOffset)(const GalObj& object, int key, const Orientation& o, int32_t out[3]) = nullptr;
    // World offset of an object's own first docking port (point type 3), own orientation; a
    // docked ship's centre lies this far back from its host's docking point.
    bool (*dockingPortOffset)(const GalObj& object, int32_t out[3]) = nullptr;
    // True when the client flying this player ship has the base screen open.
    bool (*baseScreenOpen)(const GalObj& ship) = nullptr;

    // A dynamic NPC's character update and contract search (character state 3).
    void (*updateDynamicCharacter)(GalObj& object, UniverseCharacter& character) = nullptr;
    // The capital ship's AIRecord repair byte.
    bool (*capitalRepairWanted)(const GalObj& ship) = nullptr;
    // Clears that byte (an immobilised capital ship repairs no more).
    void (*stopCapitalRepair)(GalObj& ship) = nullptr;
    // The NPC's AIRecord going-home flag and docking timer, read by the docked-NPC rules of the
    // ship systems' tick (false and 0 while empty).
    bool (*npcGoingHome)(const GalObj& ship) = nullptr;
    int32_t (*npcDockTimer)(const GalObj& ship) = nullptr;
    // A station's reaction to the attack it witnessed, held in its AIRecord (the station tick's
    // last step; the hook clears the pending flag).
    void (*stationWitnessedAttack)(GalObj& station) = nullptr;
    // Repairs armour, gadgets, fuel and energy by a share.
    void (*repairShipPercent)(GalObj& ship, int percent, int flag) = nullptr;

    // World passes.
    void (*authorizeContracts)() = nullptr;
    void (*purgeKnowledge)(uint32_t maxAge) = nullptr;
    void (*assistUpdate)() = nullptr;
    void (*purgeTracking)() = nullptr;
    void (*pollRsvpManagers)() = nullptr;
    void (*rerollCareerRelations)() = nullptr;
    void (*postBasePatrolContracts)() = nullptr;
};

// The services the tick uses; owners assign their entries at start-up.
TickServices& GetTickServices();
// Empties every entry again (tests).
void ResetTickServices();

// The server's radiation source: the object, its range and its strength (set by the plots).
struct RadiationSource {
    uint16_t objectId = 0;  // 0: none
    int32_t range = 0;
    float strength = 0.0f;
};
RadiationSource& ServerRadiationSource();
