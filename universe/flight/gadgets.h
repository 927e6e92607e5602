#pragma once
// Installed gadgets: installation and removal, the find, amount and rating queries, switching
// and power levels, the per-tick step with its four modifier blocks, and the special functions
// of kind-11 devices. Also the small helpers of the same module: the detachable-model-part
// block, closing speed, coarse distance, the field-zone test and the docked heading.
// Everything reads the ship's gadget and bay blocks and the gadget table (resource 587).
#include <cstdint>

#include "foundation/fixed.h"
#include "universe/data_records.h"

struct GalObj;
struct ShipStatus;

#pragma pack(push, 1)
// One installed gadget (30 bytes, stored in the ship's gadget block and in saved games).
struct GadgetEntry {
    int16_t type;            // 0: gadget type id
    uint8_t bay;             // 2: bay index
    int16_t amount;          // 3
    int16_t packVolume;      // 5
    uint8_t momentary;       // 7
    int8_t subIndex;         // 8
    uint8_t condition;       // 9: 0..100
    int8_t kineticSensitivity; // 10
    int8_t energySensitivity;  // 11
    uint8_t power;           // 12: 0..100
    uint8_t passive;         // 13
    uint8_t on;              // 14: switched on
    uint8_t needsEnabledBay; // 15
    int32_t kind;            // 16: GadgetKind
    uint8_t repair;          // 20
    uint8_t restricted;      // 21
    int32_t listPrice;       // 22
    int32_t stockCap;        // 26
};
#pragma pack(pop)
static_assert(sizeof(GadgetEntry) == 30);

// Filter value matching any bay or sub-index.
constexpr int kAnyGadget = -1;

// Entries a ship's gadget block is made with, and its size; the list's capacity is always the
// block size / 30.
constexpr int kGadgetBlockEntries = 128;
constexpr int32_t kGadgetBlockSize = kGadgetBlockEntries * static_cast<int32_t>(sizeof(GadgetEntry));
// The most units one entry holds.
constexpr int32_t kMaxGadgetAmount = 32767;
// Gadget types the game names by id.
constexpr int16_t kLogConcealerType = 221;

// Fills an entry from a type record (bay, amount and condition are set on installation).
void MakeGadgetEntry(const GadgetType& type, GadgetEntry* entry);
// Installs the entry into bay `bay` with `amount` units (-1: one pack) at the condition:
// 0 installed, -1 refused (a bay outside the bay list, no room in the bay, an unknown type, an
// amount that would pass 32,767, or a full gadget list, which is logged). Cargo bays charge the
// whole packs the amount crosses and merge with an entry of the same type in the bay.
int AddGadget(GalObj* object, const GadgetEntry& entry, int bay, int32_t amount, int condition);
// AddGadget of an entry made from gadget type `type`.
int AddGadgetOfType(GalObj* object, int type, int bay, int32_t amount, int condition);
// Adds amount x the type's per-unit values to a status block, as an installation does (a cargo
// bay changes values 0, 1, 21, 23, 25, 27, 29 and 30 only); false for an unknown type.
bool AddGadgetTypeValues(ShipStatus& status, int type, int32_t amount, bool cargo);
// Removes `amount` units (clamped to what the entry holds; negative: all) of entry `index`, or
// with index -1 of the first entry of that kind, bay and sub-index: 0 removed, 1 no such entry.
// The last units take the entry out; a player's auxiliary keys follow the list.
int RemoveGadget(GalObj* object, int32_t kind, int bay, int subIndex, int32_t amount, int index);

// Index of the first entry of the kind matching bay and sub-index (-1 = any), -1 when none.
int FindGadgetOfKind(int32_t kind, const GalObj* object, int bay, int subIndex);
// Amount of the first matching entry, 0 when none.
int32_t GetGadgetKindAmount(int32_t kind, const GalObj* object, int bay, int subIndex);
// Amount of the first entry of the type, 0 when none.
int32_t GetGadgetTypeAmount(int type, const GalObj* object);
// Copies up to `max` entries of the object's list into out; returns how many.
int CopyGadgetEntries(const GalObj* object, GadgetEntry* out, int max);
// The summed capacity of the object's bays of a class.
int32_t TotalBayCapacity(const GalObj* object, uint8_t bayClass);
// The cargo scan of a target: the low byte of the type of each of its entries (up to 128)
// whose type name does not begin with "*", the rest 255. Returns the bytes filled.
int ScanTargetGadgets(const GalObj* target, uint8_t out[128]);
// The proximity sensor (cargo scanner): kind 11, sub-index 2.
constexpr int kProximitySensorFunction = 2;
// 1 when the object carries the log concealer powered with a condition above 25.
int HasActiveLogConcealer(const GalObj* object);

// 0..100: the best rating among the switched-on entries of the kind (condition x power, scaled by
// the pilot's power level for energy-drawing gadgets of a player ship), rounded up.
int32_t GetGadgetKindRating(int32_t kind, const GalObj* object, int bay, int subIndex);
// 0..100: the best condition among the switched-on entries of the kind that can run now (the
// power-availability query), scaled like the rating.
int32_t GetUsableGadgetKindRating(int32_t kind, const GalObj* object, int bay, int subIndex);
// The two thrust sums (status values 6 and 7) over the switched-on entries of the kind.
void SumGadgetKindStats(int32_t kind, const GalObj* object, int32_t& first, int32_t& second);
// Sets the power level of the switched-on matching entries that can run.
void SetGadgetKindPower(int32_t kind, GalObj* object, int32_t power, int bay, int subIndex);
// One power setting of SetKindPowers: the level for the switched-on entries of a kind, bay and
// sub-index (kAnyGadget: any).
struct GadgetPowerSetting {
    int32_t kind;
    int32_t power;
    int bay = kAnyGadget;
    int subIndex = kAnyGadget;
};

// The gadget list of one object, locked for the life of the lock, with the queries and the
// power setting above working on it: several of them in a row cost one request of the list.
// The bay list and the gadget table are requested the first time an entry's bay or type is
// read. Counts are held to what the blocks really hold, so a bad count byte never reads past
// a block. The list must not be grown or freed while it is locked.
class GadgetList {
public:
    explicit GadgetList(const GalObj* object);
    ~GadgetList();
    GadgetList(const GadgetList&) = delete;
    GadgetList& operator=(const GadgetList&) = delete;

    int Count() const { return count_; }
    GadgetEntry& Entry(int i) const { return entries_[i]; }
    // The type record of an entry, or null when the table does not hold it.
    const GadgetType* TypeOf(const GadgetEntry& e) const;
    // The bay record of an entry, or null when the index lies outside the bay list.
    const BayRecord* BayOf(const GadgetEntry& e) const;

    // As GetGadgetKindRating, GetUsableGadgetKindRating and SetGadgetKindPower of the object
    // the list was taken from (`object` below must be that object).
    int32_t KindRating(int32_t kind, int bay, int subIndex) const;
    int32_t UsableKindRating(int32_t kind, int bay, int subIndex) const;
    void SetKindPower(GalObj& object, int32_t kind, int32_t power, int bay, int subIndex) const;
    // Several SetKindPower calls of different kinds in one pass over the list; as the kinds
    // differ, no entry is matched twice and the order of the settings does not matter.
    void SetKindPowers(GalObj& object, const GadgetPowerSetting* settings, int count) const;
    // Some entry is worn but still works (condition 1..99).
    bool HasWornGadget() const;

private:
    void RequestBays() const;
    void RequestTable() const;

    const GalObj* object_ = nullptr;
    GadgetEntry* entries_ = nullptr;
    int count_ = 0;
    mutable bool baysRequested_ = false;
    mutable const BayRecord* bays_ = nullptr;
    mutable int bayCount_ = 0;
    mutable bool tableRequested_ = false;
    mutable const GadgetType* types_ = nullptr;
    mutable int typeCount_ = 0;
};

// Switches one entry on or off (nothing for an index outside the list or without a list).
void ToggleGadget(GalObj* object, int index);
// Toggles every switched-on entry, then every always-on entry that is off.
void ReapplyGadgetToggles(GalObj* object);
// The per-tick step of the gadget list: overload timers, passive and heat-sink devices, damage
// modifiers, switching off what has no energy or fuel, power and powered-damage modifiers.
void TickActiveGadgets(GalObj* object);
// The percentage modifiers of every entry on the current status.
void ApplyGadgetModifiers(GalObj* object);
// The two appliers of one 31-value block (31 int32 values, read unaligned; flags may be null).
// Products are taken in 64 bits.
void ApplyStatModifierBlock(GalObj* object, ShipStatus& additions, ShipStatus& base, const void* block,
                            const uint8_t (*flags)[2], int32_t factor, bool powerLevel);
void ApplyStatPercentageBlock(GalObj* object, ShipStatus& target, ShipStatus& perStepTarget, const void* block,
                              const uint8_t (*flags)[2], int32_t factor, bool powerLevel);

// Special-function codes.
enum GadgetCode : int { kGcOn = 0, kGcTick = 1, kGcOff = 2, kGcPassive = 3 };
constexpr int kSpecialFunctionCount = 7;
using GadgetSpecialFunction = void (*)(GalObj& object, int code, int32_t value, GadgetEntry& entry);
// Display value, automatic repair, proximity sensor, distress beacon, deflector, two empty.
extern const GadgetSpecialFunction GadgetSpecialFunctions[kSpecialFunctionCount];
// Text of the distress beacon's broadcast (ship name, gate name).
constexpr const char* kDistressText = "General distress received from %s near %s.";
// Ticks between two broadcasts of one ship's beacon.
constexpr uint32_t kDistressInterval = 512;
// Forgets the beacons' broadcast times (tests, new games).
void ResetDistressBeacons();

// The detachable-parts block of a model (76-byte header, then 24 bytes per animated node).
#pragma pack(push, 1)
struct ModelState {
    int32_t part;          // 0: 0 whole object, else the node number of a detached part
    uint32_t presentMask;  // 4: bit n = node n present
    uint8_t unused[64];    // 8
    int32_t animatedNodes; // 72
};
#pragma pack(pop)
static_assert(sizeof(ModelState) == 76);
bool IsModelPartPresent(const ModelState& state, int part);
// Creates the block (all parts present) when the object has none, then clears the part's bit.
void DetachModelPart(GalObj* object, int part);

// Relative velocity (1/256 units per step) projected on the separation, signed; 0 when either
// length is 0 or above 1e9.
int32_t GetClosingSpeed(const int32_t separation[3], const int32_t v1[3], const int32_t v2[3]);
// The same for two objects (0 when they are not in one sector).
int32_t GetClosingSpeedOfObjects(const GalObj& a, const GalObj& b);

// The direction (scaled to 16384) a ship faces in the base's docking point, in the base's
// model frame; the base point's own direction when the ship's port is degenerate. False when a
// point is missing.
bool ComputeDockedHeading(const GalObj& ship, const GalObj& base, int32_t out[3]);

// The orientation of a ship docked at a host: the host's, turned by the docked heading (the
// host's own orientation when a point is missing).
Orientation DockedOrientation(const GalObj& ship, const GalObj& host);

// Fills the tick's gadget entries (tickActiveGadgets, applyGadgetModifiers).
void InstallGadgetTickServices();

struct UniversePosition;
// ApproxLength3D of the three high words of a position difference: a distance in units of
// 2^32, for the bands that span the whole system.
int32_t ApproxCoarseDistance(const UniversePosition& difference);
// 1 when the object's coarse distance from the object with id 1 (the Sun) is within 70..140:
// the band of the asteroid field. 0 without a universe or a Sun.
int IsInFieldZone(const GalObj* object);
