#pragma once
// File records of the archive-0 tables that describe equipment and hulls: the gadget table
// (587), the hull-kind table (10147) and the hull records it names, the armour table (10145) and
// the ship designs (10146 and the career, training and contract designs). All are packed and
// little-endian, read straight from their resources.
#include <cstddef>
#include <cstdint>

#include "universe/galobj.h"

// Archive-0 resources of the tables.
constexpr uint32_t kGadgetTableResource = 587;
constexpr uint32_t kArmourTableResource = 10145;
constexpr uint32_t kPresetDesignsResource = 10146;
constexpr uint32_t kHullKindTableResource = 10147;
// Hull kinds held by 10147, armour kinds held by 10145, preset designs held by 10146.
constexpr int kHullKindCount = 8;
constexpr int kArmourKindCount = 8;
constexpr int kPresetDesignCount = 9;
// Most gadget types a table may hold (stock and price arrays are indexed by type).
constexpr int kMaxGadgetTypes = 256;
// Weapon templates that a weapon's sub-index may name.
constexpr int kWeaponTemplateCount = 23;

// Gadget kinds (GadgetType::kind).
enum GadgetKind : int32_t {
    kGkAvionics = 0, kGkDevice = 1, kGkScanner = 2, kGkDefensiveScanner = 3, kGkDevice4 = 4,
    kGkEngine = 5, kGkThruster = 6, kGkFuelTank = 7, kGkGenerator = 8, kGkWeapon = 9,
    kGkSurgeCell = 10, kGkSpecial = 11, kGkCargo = 12, kGkAmmunition = 13,
};

// Bay classes (BayRecord::bayClass); also the system point types of the bays.
enum BayClass : uint8_t {
    kBayAvionics = 129, kBayEngine = 130, kBayCargo = 131, kBayWeapon = 132, kBaySystems = 133,
    kBayThruster = 134,
};

#pragma pack(push, 1)
// One gadget type (753 bytes); a type's id is its index in the table.
struct GadgetType {
    int16_t id;                        // 0: own index
    uint8_t bayByte;                   // 2: replaced by the bay index in an entry
    int16_t packSize;                  // 3: units per pack
    char name[21];                     // 5: group-675 identifier; "*" first hides the type
    int16_t volume;                    // 26: volume of one pack
    uint8_t momentary;                 // 28
    uint8_t subIndex;                  // 29: weapon template, ammunition subtype or special function
    uint8_t conditionByte;             // 30
    int8_t kineticSensitivity;         // 31
    int8_t energySensitivity;          // 32
    uint8_t alwaysOn;                  // 33: also the initial power byte
    uint8_t passive;                   // 34
    uint8_t initialOn;                 // 35
    uint8_t needsEnabledBay;           // 36
    int32_t kind;                      // 37: GadgetKind
    uint8_t repair;                    // 41
    int32_t perUnit[kShipValueCount];  // 42
    int32_t power[kShipValueCount];    // 166
    int32_t damage[kShipValueCount];   // 290
    int32_t poweredDamage[kShipValueCount];  // 414
    uint8_t powerFlags[kShipValueCount][2];  // 538: percentage byte, per-step byte
    uint8_t damageFlags[kShipValueCount][2];         // 600
    uint8_t poweredDamageFlags[kShipValueCount][2];  // 662
    uint8_t restricted;                // 724
    int32_t listPrice;                 // 725
    char description[20];              // 729: group-675 identifier
    int32_t stockCap;                  // 749: most packs a base keeps
};

// One bay of a ship or of a hull record (41 bytes).
struct BayRecord {
    char name[30];        // 0: group-675 identifier
    int16_t freeCapacity; // 30
    int16_t capacity;     // 32
    uint8_t enabled;      // 34: also the exposure flag of the hull layout
    uint8_t bayClass;     // 35: BayClass
    uint8_t classIndex;   // 36: index of the bay within its class on the hull model
    int16_t pictureX;     // 37: position on the hull picture (hull layouts)
    int16_t pictureY;     // 39
};

// One row of the hull-kind table 10147 (45 bytes).
struct HullKindRecord {
    uint8_t hullByte;      // 0: index into the hull model table
    int16_t modelId;       // 1: the ship model of this hull kind (its hull record is model - 1,
                           //    648 for 144, 625 for 146)
    char name[30];         // 3: display name, shown as is
    int16_t diagramId;     // 33: ship-diagram resource of the flight MFD page
    uint8_t reserved[10];  // 35
};

// A hull record (statistics and bay layout of one hull; 1,614 bytes).
struct HullRecord {
    uint8_t hullByte;             // 0: index into the hull model table
    uint8_t reserved1[2];         // 1
    int32_t hull;                 // 3: hull and maximum hull
    int32_t mass;                 // 7: status value 27
    int32_t value28, value29, value30;  // 11, 15, 19
    int32_t value4, value5;       // 23, 27
    int32_t maxSafeSpeed;         // 31: status value 10
    int32_t maxTurnRate;          // 35: status value 9
    int32_t value21, value23, value25;  // 39, 43, 47
    uint8_t bayCount;             // 51: bays and systems
    BayRecord bays[32];           // 52
    uint8_t systemParam1[64];     // 1364
    uint8_t systemParam2[64];     // 1428
    uint8_t systemKind[20];       // 1492: the per-system kind array (holds at most 20 systems)
    int16_t armourSlotX[20];      // 1512: -1 = no slot
    int16_t armourSlotY[20];      // 1552
    uint8_t reserved1592[20];     // 1592
    uint16_t pictureId;           // 1612: hull picture of the customisation screen
};

// One armour kind of 10145 (73 bytes).
struct ArmourRecord {
    char name[30];            // 0: group-10132 identifier
    int32_t mechanical;       // 30: kinetic protection of one system
    int32_t energy;           // 34: energy protection of one system
    int32_t basePrice;        // 38
    char description[31];     // 42: group-10132 identifier
};

// One gadget of a ship design (7 bytes).
struct CompactGadgetEntry {
    int16_t type;
    uint8_t bay;
    int32_t amount;
};

// A ship design (948 bytes): custom.shp, 10146 and the messages that carry designs.
struct ShipDescription {
    char name[30];                      // 0: ended by a zero within the field
    CompactGadgetEntry gadgets[128];    // 30
    uint8_t gadgetCount;                // 926
    uint8_t armour[20];                 // 927: armour kind per slot (0 none)
    uint8_t hullKind;                   // 947: 0..7 (8 = no matching hull)
};
#pragma pack(pop)

static_assert(sizeof(GadgetType) == 753);
static_assert(offsetof(GadgetType, kind) == 37);
static_assert(offsetof(GadgetType, perUnit) == 42);
static_assert(offsetof(GadgetType, powerFlags) == 538);
static_assert(offsetof(GadgetType, restricted) == 724);
static_assert(offsetof(GadgetType, description) == 729);
static_assert(sizeof(BayRecord) == 41);
static_assert(sizeof(HullKindRecord) == 45);
static_assert(offsetof(HullRecord, bayCount) == 51);
static_assert(offsetof(HullRecord, systemParam1) == 1364);
static_assert(offsetof(HullRecord, armourSlotX) == 1512);
static_assert(offsetof(HullRecord, pictureId) == 1612);
static_assert(sizeof(HullRecord) == 1614);
static_assert(sizeof(ArmourRecord) == 73);
static_assert(sizeof(CompactGadgetEntry) == 7);
static_assert(offsetof(ShipDescription, gadgetCount) == 926);
static_assert(sizeof(ShipDescription) == 948);

// The hull model table: ship model by a hull record's hull byte (0..9).
constexpr int16_t kHullModelTable[10] = {144, 146, 686, 686, 690, 688, 692, 694, 696, 4501};

// The hull record of a ship model: 144 -> 648, 146 -> 625, any other -> model - 1.
constexpr int32_t ShipModelToHullModel(int32_t model) {
    return model == 144 ? 648 : (model == 146 ? 625 : model - 1);
}
