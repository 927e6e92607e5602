#pragma once
// Player ships: a ship object built from a ship design (hull values, bays placed on the hull
// model, gadgets, armour and systems, pilot state), placed in space or on a launch hardpoint
// of its home base, and the bay and repair-list helpers that go with it.
#include <cstdint>

#include "universe/data_records.h"

struct GalObj;
struct PlayerPilotState;
struct ShipStatus;

// What ship creation asks of the story and training code; an empty entry stands in with the
// value in its comment.
struct PlayerShipHooks {
    // The waiting-room index of a client slot and career in story games (0).
    int (*waitingRoomIndex)(int slot, int career) = nullptr;
    // The current training level (0).
    int (*trainingLevel)() = nullptr;
    // Turns the ship with this object id to a heading (nothing).
    void (*setShipHeading)(int32_t objectId, int32_t yaw, int32_t pitch) = nullptr;
};
PlayerShipHooks& GetPlayerShipHooks();

// Builds a player ship into the object (its kind set by the caller): pilot state, hull values,
// placement (SetPlayerLocation), model, bays, gadgets, systems, weapon list and repair list.
// Returns the hull byte of the hull record (the client slot's hull kind), or -1 when the
// design's hull kind names no usable hull record (nothing is built).
int CreatePlayerShipFromDesign(GalObj* ship, const char* name, int slot, int32_t baseId,
                               const ShipDescription& design, uint8_t career);

// The hull record's values in a cleared base status: hull and maximum hull, mass, blast, both
// concealments, safe speed, turn rate, the three limits, full life support.
void SetBaseStatusFromHull(ShipStatus& status, const HullRecord& hull);
// Writes a systems block (sized SystemsBlockSize(systems)): the header with its count, then one
// word per system {kind, condition 100, the hull record's two bytes}.
struct SystemsBlockHeader;
void WriteSystemsBlock(uint8_t* block, const SystemsBlockHeader& header, const HullRecord& hull, int systems);
// Copies the bay record into the bay array at the slot given by the key of the model's system
// point whose type is the record's bay class and whose value is its bay index, with its name
// replaced by the group-675 text of that name. No matching point, or a key outside the array:
// nothing is copied.
void PlaceBayOnHullModel(int32_t hullModelId, BayRecord* bays, int bayCount, const BayRecord& record);
// On the first system point whose type and value are the record's first two bytes (bay class
// and bay index): copies the record's first 12 bytes to out and the point's key to key. No
// match: both untouched.
void FindBayHullPoint(int32_t hullModelId, uint8_t out[12], uint8_t* key, const uint8_t* record);
// Index of the first bay with this class and bay index; 0 when none.
int FindBayByClass(const BayRecord* bays, int count, uint8_t bayClass, uint8_t classIndex);
// Rebuilds the pilot state's repair list: one entry {type, 100} per installed gadget outside
// cargo bays, by gadget kind 8, 7, 4, 6, 2, 0, 10, 9, 5, 3, 11, 12. A ship without gadgets
// keeps its list.
void BuildDefaultRepairList(GalObj* ship, PlayerPilotState& pilot);
