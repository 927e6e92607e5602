#pragma once
// The collision pass of the universe tick and what a collision does: momentum exchange, damage
// in proportion to the closing speed, separation, cargo scooping, and the heat and impact of
// flying into a planet, moon or the Sun. The contact tests are in collision_lookahead.h.
#include <cstdint>
#include <utility>
#include <vector>

#include "universe/position.h"

struct GalObj;

// What collision calls in parts of the game that are not in the universe library (the AI, the
// story, the client messages). Each entry does nothing while empty.
struct CollisionHooks {
    // An NPC ship hit an object with mass: the AI notes the frame of its last collision.
    void (*noteAiCollision)(GalObj& npc, uint32_t frame) = nullptr;
    // A munition of a character hit the ship of a character (state 3 or 4).
    void (*recordCollisionAttack)(GalObj& munition, GalObj& victim) = nullptr;
    // The immobiliser munition's hit on a ship, for the owner's ship, at this strength.
    void (*immobilizeHit)(GalObj& target, GalObj* ownerShip, int32_t strength) = nullptr;
    // The contract rules for goods a ship has picked up.
    void (*convertHijackToTransport)(GalObj& ship, GalObj& pod) = nullptr;
    // Shows the ship's client the name of the gadget it picked up.
    void (*sendGadgetNameToClient)(GalObj& ship, int gadgetType) = nullptr;
    // Disarms the pickup watches of an emptied pod.
    void (*disarmPickupWatches)(GalObj& pod) = nullptr;
};
CollisionHooks& GetCollisionHooks();

// Speed below which a scoop takes a pod in without damage.
constexpr float kScoopSpeed = 21333.0f;
// Range within which a deflector pushes and pulls munitions.
constexpr int32_t kDeflectorRange = 3000;

// The full pass: every seen pair that touches this step, then the field objects.
void CollisionPass();
// Damage, momentum and separation of a collision of A (the larger object) and B at a speed.
void CollisionResponse(GalObj* a, GalObj* b, float speed);
// Both objects back to their previous positions and orientations, B a further half radius away.
void SeparateObjects(GalObj* a, GalObj* b);
// Moves the pod's goods into the ship's first cargo bay; true when the pod was emptied (and
// removed).
bool PickUpCargoPod(GalObj* pod, GalObj* ship);
// Heat from the solar bodies the ship is near, and death inside one.
void PlanetImpact(GalObj* ship);
// The effective radius of a body: the radius shifted by its scale shift, kept to 32 bits.
int32_t EffectiveRadius(const GalObj& body);

// The pairs the pass would test this tick, as (tested from, partner) unique ids (for checks).
void CollisionPassPairs(std::vector<std::pair<uint32_t, uint32_t>>& out);

// The hull-only form of damage: range falloff, heat and stress, then hull (capital ships keep a
// sixth). 1 when the hull was destroyed.
int ApplyHullDamage(GalObj& target, GalObj* attacker, const UniversePosition& at, int32_t kinetic, int32_t energy,
                    int32_t range);

// Fills the tick's collision entries (plain test, NPC look-ahead, pass, planet impact) and,
// while no fuller damage is installed, its damage entry.
void InstallCollisionServices();
