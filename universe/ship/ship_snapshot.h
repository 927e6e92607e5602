#pragma once
// A ship's three forms: the universe object with its blocks, the self-contained ShipSnapshot a
// stored, left or swapped ship becomes, and the ShipDescription of a design. The conversions
// between them, the value of a stored ship at a base and its sale to the base's stock, and the
// owner of a ship stored at a base.
#include <cstddef>
#include <cstdint>

#include "universe/data_records.h"
#include "universe/flight/pilot_state.h"
#include "universe/galobj.h"

// Armour slots of a snapshot (those of a ship's systems block).
constexpr int kSnapshotArmourSlots = 20;

#pragma pack(push, 1)
// One gadget of a snapshot (11 bytes).
struct SnapshotGadget {
    int16_t type;       // 0
    uint8_t bay;        // 2
    int32_t amount;     // 3
    uint8_t power;      // 7
    uint8_t passive;    // 8
    uint8_t on;         // 9: switched on
    uint8_t condition;  // 10: percent
};

// Everything needed to rebuild a ship (6,219 bytes; kept in bases' stored-ship blocks and in
// saved games). Pilot-state references are unique ids, which may no longer resolve.
struct ShipSnapshot {
    char ownerName[30];                // 0: ended within the field
    char shipName[30];                 // 30: ended within the field
    uint32_t location;                 // 60: unique id of the object the owner was at
    ShipStatus base;                   // 64
    ShipStatus second;                 // 188: the status block after the base one
    ShipStatus current;                // 312
    int16_t modelId;                   // 436
    PlayerPilotState pilot;            // 438
    uint8_t systemCount;               // 3087
    uint32_t systems[32];              // 3088: one word per system
    int32_t mechanical[kSnapshotArmourSlots];  // 3216
    int32_t energy[kSnapshotArmourSlots];      // 3296
    int32_t total[kSnapshotArmourSlots];       // 3376
    uint8_t armourKind[kSnapshotArmourSlots];  // 3456
    BayRecord bays[32];                // 3476: free volume as if the ship were empty
    SnapshotGadget gadgets[128];       // 4788
    uint8_t bayCount;                  // 6196
    uint8_t gadgetCount;               // 6197
    int16_t hullValue;                 // 6198: the owner slot's hull kind
    uint8_t extra[18];                 // 6200: the object's kind-specific tail
    uint8_t inUse;                     // 6218: 1 for a valid snapshot
};
#pragma pack(pop)
static_assert(sizeof(SnapshotGadget) == 11);
static_assert(sizeof(ShipSnapshot) == 6219);
static_assert(offsetof(ShipSnapshot, location) == 60);
static_assert(offsetof(ShipSnapshot, base) == 64);
static_assert(offsetof(ShipSnapshot, second) == 188);
static_assert(offsetof(ShipSnapshot, current) == 312);
static_assert(offsetof(ShipSnapshot, modelId) == 436);
static_assert(offsetof(ShipSnapshot, pilot) == 438);
static_assert(offsetof(ShipSnapshot, systemCount) == 3087);
static_assert(offsetof(ShipSnapshot, systems) == 3088);
static_assert(offsetof(ShipSnapshot, mechanical) == 3216);
static_assert(offsetof(ShipSnapshot, armourKind) == 3456);
static_assert(offsetof(ShipSnapshot, bays) == 3476);
static_assert(offsetof(ShipSnapshot, gadgets) == 4788);
static_assert(offsetof(ShipSnapshot, bayCount) == 6196);
static_assert(offsetof(ShipSnapshot, hullValue) == 6198);
static_assert(offsetof(ShipSnapshot, extra) == 6200);
static_assert(offsetof(ShipSnapshot, inUse) == 6218);

// Hull kind of "no matching hull".
constexpr int kNoHullKind = 8;

// What the value and the sale of a stored ship ask of the economy. An empty entry prices
// everything at 0 and changes no stock.
struct ShipEconomy {
    int32_t (*hullCost)(int32_t modelId, const GalObj& base) = nullptr;
    int32_t (*gadgetPrice)(int gadgetType, const GalObj& base) = nullptr;
    int32_t (*armourPrice)(int armourKind, const GalObj& base) = nullptr;
    // Stock changes (the economy clamps them to what a base may hold).
    void (*changeGadgetStock)(GalObj& base, int gadgetType, int32_t amount) = nullptr;
    void (*changeArmourStock)(GalObj& base, int armourKind, int32_t count) = nullptr;
    void (*changeHullStock)(GalObj& base, int hullKind, int32_t count) = nullptr;
};
ShipEconomy& GetShipEconomy();

// The room a gadget's amount takes in its bay: whole packs plus one for a part-filled pack,
// each of the pack volume; 0 for a pack size or amount of 0 or less.
int32_t GadgetRoomOfAmount(int32_t amount, int32_t packSize, int32_t packVolume);

// Copies the ship into the snapshot (cleared first): names (cut to 29 characters), the
// location, the three status blocks, model, pilot state, systems, bays with every gadget's room
// given back, the gadget records, counts, the hull value and the tail; in use 1.
void MakeShipSnapshotOfShip(const GalObj& ship, const char* ownerName, uint32_t location, int16_t hullValue,
                            ShipSnapshot& out);
// Rebuilds the object from the snapshot, keeping its id, unique id, position, neighbour
// registry, client slot and current targeting. References of the snapshot's pilot state that no
// longer resolve are cleared. A gadget that cannot be installed is skipped with a log line;
// returns how many were skipped.
int ServerSwitchShips(GalObj* ship, const ShipSnapshot& snapshot);
// The design of a ship object: name, gadgets, armour kinds and hull kind.
void MakeShipDescription(const GalObj& ship, ShipDescription& out);
// A new, undamaged ship built to the design; false (snapshot cleared) when the design's hull
// kind names no usable hull record.
bool SnapshotFromDescription(const ShipDescription& design, ShipSnapshot& out);
// The design of a snapshot.
void DescriptionFromSnapshot(const ShipSnapshot& snapshot, ShipDescription& out);
// Appends a gadget record (power, passive and switched-on bytes from its type; cleared in cargo
// bays and for engines and thrusters outside their bay classes) and adds its per-unit values
// to the base status. No room is checked. False for an unknown type or a full record list.
bool AddGadgetToSnapshot(ShipSnapshot& snapshot, int type, int bay, int32_t amount, int condition);
// The hull kind of a ship model (kNoHullKind when none).
int HullKindOfModel(int32_t modelId);

// The sale value of a stored ship at the base: hull cost x (hull / maximum hull) in whole
// numbers, each gadget's price x condition / 100 x whole packs, each armour slot's price x
// (protection left / total) in whole numbers; a share whose divisor is 0 counts 0.
int32_t GetShipSnapshotValue(const ShipSnapshot& snapshot, const GalObj& base);
// Returns the ship's parts to the base's stock: the summed amount of each gadget type, the
// slots of each armour kind, and one hull of its kind (none for kind 8).
void SellSnapshotToBaseStock(const ShipSnapshot& snapshot, GalObj& base);

// The snapshots of a base's stored-ship block (GalObj 683 and 685), locked; null when the
// base has none or the block is shorter than its count. Give them back with
// ReleaseStoredShips.
const ShipSnapshot* LockStoredShips(const GalObj& base, int* count);
void ReleaseStoredShips(const ShipSnapshot* ships);
// The owner of the ship of that name stored at the base (true when there is one).
bool FindStoredShipOwner(const GalObj& base, const char* shipName, char owner[31]);
