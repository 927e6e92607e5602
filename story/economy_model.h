#pragma once
// The markets of the trading stations: per station a price record for every gadget type and
// armour kind, seeded with a little chance around the list price, repriced at most once a period
// (30,000 game-time units) from what players bought and sold there, the station's stock and a
// random draw. Hulls, fuel and energy have fixed prices. The model is saved with the game.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/random.h"

struct BaseBlock;
struct GadgetType;
struct GalObj;

#pragma pack(push, 1)
// One item's market at one station (120 bytes, saved byte for byte).
struct MarketPriceRecord {
    int32_t bought;          // 0: units the station bought from players this period
    int32_t boughtPast[11];  // 4: the 11 previous periods, newest first
    int32_t sold;            // 48: units the station sold to players this period
    int32_t soldPast[11];    // 52
    int32_t repricedAt;      // 96: game time of the last repricing
    int32_t previousPrice;   // 100
    float previousFactor;    // 104
    int32_t price;           // 108: never 0
    float factor;            // 112
    int32_t stock;           // 116
};
#pragma pack(pop)
static_assert(sizeof(MarketPriceRecord) == 120);
static_assert(offsetof(MarketPriceRecord, sold) == 48);
static_assert(offsetof(MarketPriceRecord, repricedAt) == 96);
static_assert(offsetof(MarketPriceRecord, factor) == 112);
static_assert(offsetof(MarketPriceRecord, stock) == 116);

constexpr int kMarketCount = 21;
constexpr int kMarketArmourKinds = 8;
constexpr int32_t kMarketPeriod = 30000;
// The station of each market, in market order.
extern const int32_t kMarketStations[kMarketCount];

// The market of a station id (-1 when the id has none).
int MarketOfStation(int32_t stationId);
// The station whose market prices a base: its own for the 21 market stations; for a base id
// above 1000 the station of its owner's career (1: 139, 7: 81, 8: 92, 2..6: 94); any other base,
// and a career outside 1..8, is priced as station 94.
int32_t PricingStation(int32_t baseId, int ownerCareer);

// The price of a hull by the model of its hull kind; -1 for a model outside the table.
int32_t GetHullCost(int32_t modelId);

// What the model reads from the game around it.
struct EconomySources {
    const GadgetType* gadgets = nullptr;  // the gadget table
    int gadgetCount = 0;
    int32_t armourBasePrice[kMarketArmourKinds] = {};
    Random15* random = nullptr;           // the seeding and repricing draws (null: SimRandom)
    uint32_t (*now)() = nullptr;          // game time (null: the game clock)
    // Career of the owner of a base above id 1000 (0 when it has none).
    int (*ownerCareer)(int32_t baseId) = nullptr;
    // The hull model of a hull kind (-1 none).
    int32_t (*hullModel)(int hullKind) = nullptr;
};

class EconomyModel {
public:
    explicit EconomyModel(const EconomySources& sources);

    // Repriced first when a period has passed since the record's last repricing.
    int32_t GetEquipmentPrice(int item, int32_t baseId);
    float GetEquipmentFactor(int item, int32_t baseId);
    int32_t GetArmorPrice(int kind, int32_t baseId);
    float GetArmorFactor(int kind, int32_t baseId);
    // The hull price of a hull kind (the same at every base; 0 for a kind without a priced model).
    int32_t GetHullPrice(int hullKind, int32_t baseId) const;
    static float GetHullPriceFactor() { return 1.1f; }
    static int32_t GetFuelPrice() { return 2; }
    static int32_t GetEnergyPrice() { return 3; }

    // A stock change at a market station (change = new stock - old stock; positive: players sold
    // to the station). Bases without a market of their own record nothing; items outside the
    // table are ignored.
    void RecordEquipmentTrade(int item, int32_t change, int32_t baseId, int32_t newStock);
    void RecordArmorTrade(int kind, int32_t change, int32_t baseId, int32_t newStock);

    // Copies each market station's stock into its records; `block` gives a station's block
    // (false when the station does not exist).
    void ReadBaseStock(bool (*block)(int32_t stationId, BaseBlock& out));

    size_t GetSaveSize() const;
    void Save(uint8_t* out) const;
    // False (nothing changed) when the block's size is not this program's save size.
    bool Load(const uint8_t* data, size_t size);

    int GadgetCount() const { return count_; }
    // A market's record of an item (gadget types, then the 8 armour kinds); null out of range.
    MarketPriceRecord* Record(int market, int item);

private:
    MarketPriceRecord* RecordAt(int item, int32_t baseId, bool armour);
    MarketPriceRecord* Due(int item, int32_t baseId, bool armour);
    void Trade(MarketPriceRecord& r, int item, bool armour, int32_t change, int32_t newStock);
    void Reprice(MarketPriceRecord& r, int32_t basePrice, int32_t cap);
    void Seed(MarketPriceRecord& r, int32_t basePrice, int32_t cap);
    int32_t BasePrice(int item, bool armour) const;
    int32_t Cap(int item, bool armour) const;
    int Draw();
    uint32_t Now() const;

    EconomySources sources_;
    int count_ = 0;
    std::vector<int32_t> listPrice_, stockCap_;
    std::vector<MarketPriceRecord> records_;  // per market: count_ equipment, then 8 armour
};

// ---- The server's economy ----------------------------------------------------------------------

// What the stock changes tell the players docked at the base (netgame fills it; empty entries
// tell nobody). `exceptSlot` is the sender's client slot for fuel and energy (-1 none).
struct MarketNotices {
    void (*gadget)(int32_t baseId, int item, int32_t change) = nullptr;        // 55
    void (*armour)(int32_t baseId, int kind, int32_t change) = nullptr;        // 68
    void (*fuel)(int32_t baseId, int exceptSlot, int32_t stock, int32_t price) = nullptr;    // 71
    void (*energy)(int32_t baseId, int exceptSlot, int32_t stock, int32_t price) = nullptr;  // 74
    void (*hull)(int32_t baseId, int kind, int32_t requested) = nullptr;       // 79
    // A stock change by a trader's ship: contract deliveries by trade.
    void (*delivery)(GalObj* trader, int32_t baseId, int item, int32_t delta) = nullptr;
};
MarketNotices& GetMarketNotices();

// The one economy of the running server game, null when there is none.
EconomyModel* GetServerEconomy();
// Makes the server's economy from the gadget table, the armour kinds and the market stations'
// stock, and lets it answer the market services: prices, trade records and the stock changes
// (change, clamp, the restricted rule, notify, record). EndServerEconomy frees it and gives the
// services their least forms back.
void StartServerEconomy();
void EndServerEconomy();
// BaseToleratesRestrictedCargo and ConfiscateRestrictedCargo (story/docking_story.h) are the
// economy's too.
