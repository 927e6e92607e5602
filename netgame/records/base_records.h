#pragma once
// The records of the base screens and the lists the server sends while a player is docked: the
// base entry of docking, the ship's armour state and bays, the base's data block, market
// prices, stored ships, hull stock, an item's prices at every base, name lists and bounty
// totals. All are non-zero records: a field travels only when it is not zero and reads back as
// zero otherwise; several begin with their name sent as a string. Price factors are floats,
// compared with zero as floats (-0.0 is absent and reads back 0.0) and sent as their 32 bits.
// How many records a message carries, and what comes before them, is the handler's part
// (DecodeRecordList bounds such a count before any record is read).
//
// Decoders answer 0, or -1 when the record ran past the message or arrived with a value that
// does not fit (the handle is then flagged and the message check drops the peer). A name that
// does not fit its 30-byte field refuses the record and is left empty.
#include <cstddef>
#include <cstdint>

#include "universe/services.h"

struct COMM_HANDLE;

constexpr int kPricedGadgetTypes = 256;
constexpr int kArmourSlots = 20;
constexpr int kPricedArmourKinds = 8;   // message 63 carries one price per kind
constexpr int kStockedHullKinds = 8;    // message 85 carries one stock per kind
constexpr int kBaseEntryFlags = 10;

#pragma pack(push, 1)
// The base a ship docked at, message 45 (63 bytes). The 32-bit price at 59 covers bytes 59..62.
struct BaseEntry {
    int32_t baseId;               // 0: object id of the base
    char name[30];                // 4
    int32_t baseTime;             // 34: ticks added to the calendar
    int32_t baseKind;             // 38: object kind; the base screens choose their layout by it
    uint8_t flags[kBaseEntryFlags];  // 42: each enables a hotspot of the base screen
    uint8_t toleratesRestricted;  // 52
    int32_t unitsConfiscated;     // 53
    uint8_t faction;              // 57: career of the base's character, 0 without
    uint8_t pendingItem;          // 58: gadget type, 255 none
    int32_t pendingItemPrice;     // 59
};

// The ship's armour, message 52 (40 bytes).
struct ArmourState {
    uint8_t kinds[kArmourSlots];       // 0: armour kind in each slot
    uint8_t conditions[kArmourSlots];  // 20: condition percent of each slot
};

// A base's gadget prices, message 62 (2,048 bytes), indexed by gadget type.
struct GadgetPrices {
    int32_t prices[kPricedGadgetTypes];
    float factors[kPricedGadgetTypes];
};

// One armour kind's price, message 63 (8 bytes).
struct ArmourPrice {
    int32_t price;
    float factor;
};

// A ship of the ship list, message 81 (35 bytes): entry 0 is the current ship.
struct StoredShipEntry {
    char name[30];     // 0: closed by a zero byte
    int32_t value;     // 30
    uint8_t hullKind;  // 34
};

// The stock and price of one hull kind, message 85 (9 bytes).
struct HullStock {
    uint8_t stock;  // 0
    int32_t price;  // 1
    float factor;   // 5
};

// One item's price at one base, message 91 (16 bytes).
struct ItemPriceAtBase {
    int32_t baseId;
    int32_t price;
    float factor;
    int32_t stock;
};

// An id with a name (34 bytes): the base, player, character and contract target lists and the
// hail request.
struct NameRecord {
    int32_t id;     // 0: object or character id
    char name[30];  // 4
};

// A character's bounty total, message 128 (8 bytes).
struct BountyTotal {
    int32_t characterId;
    int32_t total;
};
#pragma pack(pop)

static_assert(offsetof(BaseEntry, flags) == 42);
static_assert(offsetof(BaseEntry, unitsConfiscated) == 53);
static_assert(offsetof(BaseEntry, pendingItemPrice) == 59);
static_assert(sizeof(BaseEntry) == 63);
static_assert(sizeof(ArmourState) == 40);
static_assert(sizeof(GadgetPrices) == 2048);
static_assert(sizeof(ArmourPrice) == 8);
static_assert(sizeof(BayRecord) == 41);
static_assert(sizeof(StoredShipEntry) == 35);
static_assert(sizeof(HullStock) == 9);
static_assert(sizeof(ItemPriceAtBase) == 16);
static_assert(sizeof(NameRecord) == 34);
static_assert(sizeof(BountyTotal) == 8);

// Message 45: the name as a string, then the rest.
void EncodeBaseEntry(COMM_HANDLE& handle, const BaseEntry& record);
int DecodeBaseEntry(COMM_HANDLE& handle, BaseEntry& record);

// Message 52: the kinds, then the conditions, each one block of bytes.
void EncodeArmorState(COMM_HANDLE& handle, const ArmourState& record);
int DecodeArmorState(COMM_HANDLE& handle, ArmourState& record);

// Message 56: the market part of the block, its hatch requests, shuttle slots and quarantine
// flag. Bytes 0..127 (attachments) and 1266..1291 (docking slot, shuttles) do not travel: the
// receiver's block keeps them.
void EncodeBaseBlock(COMM_HANDLE& handle, const BaseBlock& block);
int DecodeBaseBlock(COMM_HANDLE& handle, BaseBlock& block);

// Message 62: the 256 prices, then the 256 factors.
void EncodeGadgetPrices(COMM_HANDLE& handle, const GadgetPrices& record);
int DecodeGadgetPrices(COMM_HANDLE& handle, GadgetPrices& record);

// Message 63, one per armour kind.
void EncodeArmorPrice(COMM_HANDLE& handle, const ArmourPrice& record);
int DecodeArmorPrice(COMM_HANDLE& handle, ArmourPrice& record);

// Message 54, one per bay: the name as a string, then the rest.
void EncodeBayRecord(COMM_HANDLE& handle, const BayRecord& record);
int DecodeBayRecord(COMM_HANDLE& handle, BayRecord& record);

// Message 81, one per ship: the name as a string, then value and hull kind.
void EncodeStoredShip(COMM_HANDLE& handle, const StoredShipEntry& record);
int DecodeStoredShip(COMM_HANDLE& handle, StoredShipEntry& record);

// Message 85, one per hull kind.
void EncodeHullStock(COMM_HANDLE& handle, const HullStock& record);
int DecodeHullStock(COMM_HANDLE& handle, HullStock& record);

// Message 91, one per base.
void EncodeItemPriceAtBase(COMM_HANDLE& handle, const ItemPriceAtBase& record);
int DecodeItemPriceAtBase(COMM_HANDLE& handle, ItemPriceAtBase& record);

// Messages 90, 93, 114, 152, 48, 103 and the hail request 36: the name as a string, then the id.
void EncodeNameRecord(COMM_HANDLE& handle, const NameRecord& record);
int DecodeNameRecord(COMM_HANDLE& handle, NameRecord& record);

// Message 128, one per character with a bounty.
void EncodeBountyTotal(COMM_HANDLE& handle, const BountyTotal& record);
int DecodeBountyTotal(COMM_HANDLE& handle, BountyTotal& record);

// True, with the handle flagged, when a count of records from the wire does not fit an array of
// `capacity`: the message is refused before any record is read.
bool RefuseRecordCount(COMM_HANDLE& handle, int64_t count, int capacity);

// Reads `count` records into an array of `capacity` with the record's decoder. A count outside
// 0..capacity refuses the message before any record is read (-1); so does a refused record.
template <typename Record>
int DecodeRecordList(COMM_HANDLE& handle, Record* records, int capacity, int64_t count,
                     int (*decode)(COMM_HANDLE&, Record&)) {
    if (RefuseRecordCount(handle, count, capacity)) return -1;
    for (int64_t i = 0; i < count; ++i)
        if (decode(handle, records[i]) != 0) return -1;
    return 0;
}
