#pragma once
// Damage and destruction: hits that fall off with distance and turn into heat, stress, armour
// wear, system and gadget damage, broken-off parts and hull loss; immobilising hits; and the
// ordered destruction of an object (reference clearing, the blast, dropped cargo and shrapnel,
// the kill announcement and score, the dead-player marker, the death message, the removal).
//
// What destruction needs of the story, the server and the teams goes through DamageServices;
// an empty entry does without (nothing stored, no team games, no client to tell).
#include <cstdint>

#include "universe/position.h"

struct GalObj;

// Damage ranges used by callers that hit without fall-off.
constexpr int32_t kUnlimitedDamageRange = 2147483647;
// Objects with this base hull take no damage.
constexpr int32_t kIndestructibleHull = 2147483647;
// Docking state of an object leaving a base (no damage, no blast).
constexpr uint8_t kDockingLeaving = 6;
// Steps a dead-player marker waits before fire brings the player back.
constexpr int32_t kRespawnSteps = 96;
// Kind of the dead-player marker.
constexpr uint8_t kDeadPlayerMarkerKind = 28;
// Kind of a broken-off model part.
constexpr uint8_t kDetachedPartKind = 17;
// Models of the dropped cargo canister and of shrapnel.
constexpr int16_t kCanisterModel = 5050;
constexpr int16_t kShrapnelModel = 200;
// Tries of pushing a dropped pod off a solid object before it is left where it is.
constexpr int kPodPushTries = 16;

// What damage and destruction ask of the rest of the game. Filled at start-up by the owners;
// tests fill recording fakes.
struct DamageServices {
    // Teams: true when the two objects play in one team.
    bool (*sameTeam)(const GalObj& a, const GalObj& b) = nullptr;
    // Player storage: the character is stored (its contracts go with it) / its present flag
    // clears.
    bool (*playerStored)(const GalObj& ship) = nullptr;
    void (*clearPlayerPresent)(const GalObj& ship) = nullptr;
    // The contract database: entries that name the character are aborted for their employee and
    // removed (character index, flag).
    void (*contractDatabaseDrop)(uint16_t character, int flag) = nullptr;
    // The AI, the character queues and the RSVP managers forget the object.
    void (*npcObjectDestroyed)(GalObj& object) = nullptr;
    void (*removeCharacterQueues)(GalObj& object) = nullptr;
    // Clients whose navigation screen selected the object select their own ship.
    void (*dropFromClientViews)(const GalObj& object) = nullptr;
    // The player's client slot (pilot state's slot) names the marker as its player and view
    // object.
    void (*markerTakesSlot)(int16_t slot, GalObj& marker) = nullptr;
    // Every in-game client whose view object is the object gets the death view (cause 1).
    void (*shipDeathToViewers)(GalObj& object, int cause) = nullptr;
    // The character of a client slot becomes free (a marker that leaves no marker).
    void (*freeSlotCharacter)(int16_t slot) = nullptr;
    // A player character's state changes (0 free, 1 without ship): character bookkeeping.
    void (*playerCharacterDied)(uint16_t character, bool marker) = nullptr;
    // The story's pilot watches of a marine shuttle, the assist manager, the root plot's
    // character slots.
    void (*firePilotWatches)(GalObj& shuttle) = nullptr;
    void (*assistShipDestroyed)(GalObj& ship) = nullptr;
    void (*releasePlotSlots)(const GalObj& ship) = nullptr;
    // The story's world event queue (2 a ship immobilised, 7 a boarding shuttle immobilised).
    void (*queueWorldEvent)(int type, const GalObj& object) = nullptr;
    // Plot events raised while held wait until the last hold is let go, then run in order
    // (destruction holds them over its whole walk).
    void (*holdPlotEvents)(bool hold) = nullptr;
    // The respawn of a dead-player marker: true when the marker was replaced (and removed).
    bool (*respawnPlayer)(GalObj& marker) = nullptr;
    // The trail reset of the clients within the distance of a position.
    void (*trailReset)(const UniversePosition& position, int32_t distance) = nullptr;
};
DamageServices& GetDamageServices();
void ResetDamageServices();

// ---- damage -----------------------------------------------------------------------------------

// A hit on the target at a position (attacker may be null); 1 when the hull was destroyed.
int ApplyDamage(GalObj& target, GalObj* attacker, const UniversePosition& at, int32_t kinetic, int32_t energy,
                int32_t range);
// ApplyDamage at the target plus the offset, each axis spread by a random share.
int ApplyScatteredDamage(GalObj& target, GalObj* attacker, int32_t x, int32_t y, int32_t z, int32_t spread,
                         int32_t kinetic, int32_t energy);
// The armour, system and hull damage of a hit vector relative to the object; 1 when the hull
// was destroyed.
int SystemDamage(GalObj& object, int32_t kinetic, const int32_t hit[3], int32_t energy, int32_t range);
// Knocks out the first working system point of the key as though its condition had run out.
void DestroySystemPoint(GalObj& object, int32_t key);
// Damage to every gadget mounted at the system; returns the damage taken (k + e when none).
int32_t DamageGadgetsAtPoint(GalObj& object, int32_t key, int32_t kinetic, int32_t energy);
// A disabling hit (strength 50 or 100); 1 when the ship is now immobilised. The hits are counted
// in the ship's pilot block (a player's pilot state, an NPC's AI record); a ship without one
// counts from 0 on every hit.
int ApplyImmobilizeHit(GalObj& ship, GalObj* attacker, int strength);
// A broken-off part of the ship (kind 17) for node `part`.
GalObj* SpawnDetachedPart(GalObj& ship, int part, const int32_t offset[3], int partCount);
// Breaks every still-attached child part off the object (and a debris burst for big ones).
void DetachBrokenParts(GalObj& object);

// What is left of each of the 20 armour slots (percent of its capacity as built, 0 for an empty
// slot) and the condition of the first 20 systems (0 past the block's systems).
void ArmourAndSystemConditions(const GalObj& object, uint8_t armour[20], uint8_t systems[20]);

// ---- destruction ------------------------------------------------------------------------------

struct DestroyOptions {
    bool noMarker = false;
    bool noBlast = false;
    int contractFlag = 0;
    bool keepPlotSlots = false;
    bool noRemovalWatches = false;
};
// Destroys the object in the fixed order and deletes its record.
void DestroyObject(GalObj* object, const DestroyOptions& options = {});
// The cargo and shrapnel pods a dead object leaves (none in game type 0).
void DropCargoAndShrapnel(GalObj& object);
// A character's death or removal: its contract list empties and the contract database drops
// the contracts that name it.
void DropCharacterContracts(uint16_t character, int flag);
// Every player ship's pilot state and every base forgets the object.
void ClearReferencesTo(GalObj& object);

struct PlayerPilotState;
// The pilot state a dead-player marker holds (locked; give it back with ReleasePlayerPilotState),
// or null.
PlayerPilotState* LockMarkerPilotState(const GalObj* marker);
// Clears a dead player's pilot state but for its client slot and what it keeps for the next
// ship (the repair list and the kept AUX bindings).
void ClearPilotStateForMarker(PlayerPilotState& pilot);

// Fills the tick's damage and destruction entries and the dead-player marker's kind handler.
void InstallDamageServices();
