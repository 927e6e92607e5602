/*
 * Keeps one price record per market and item in a single flat array and derives prices from it.
 * The constructor seeds the records; a price query finds its record through PricingStation and
 * reprices it if it is overdue. A trade goes only to a station with a market of its own, where it
 * shifts the period histories, adds the units, stores the stock and may reprice. Saving and
 * loading copy the whole array as raw bytes, so the market order, the item order and the record
 * layout together form the save format.
 */
#include "story/economy_model.h"

#include <algorithm>
#include <cstring>

#include "foundation/clocks.h"
#include "universe/services.h"

// A station's place in this list is its market index, and so its place in the records and in a
// saved block. Reordering would hand saved prices to other stations.
const int32_t kMarketStations[kMarketCount] = {80, 89, 90, 94, 98, 106, 108, 110, 113, 92, 72,
                                               75, 81, 84, 102, 104, 139, 131, 133, 140, 141};

namespace {

// Must itself be in kMarketStations, like the stations PricingStation names by career; otherwise
// MarketOfStation gives -1 and those bases lose their prices.
constexpr int32_t kFallbackStation = 94;
constexpr int32_t kArmourCap = 255;
constexpr int kPeriods = 11;
constexpr int32_t kRecordSize = sizeof(MarketPriceRecord);
// Reprice caps factors here and Load refuses anything above it, so the two must use the same
// limit.
constexpr float kMostFactor = 1000.0f;

// Truncation toward zero that stays inside the 32-bit range (NaN gives 0).
int32_t Truncate(float v) {
    // NaN is the one value unequal to itself. The tests come before the cast because converting an
    // out-of-range float to an integer is undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int MarketOfStation(int32_t stationId) {
    for (int m = 0; m < kMarketCount; ++m)
        if (kMarketStations[m] == stationId) return m;
    return -1;
}

int32_t PricingStation(int32_t baseId, int ownerCareer) {
    // The owner's career plays no part up to id 1000: base 90 is priced as itself, base 95 as
    // station 94.
    if (baseId <= 1000) return MarketOfStation(baseId) >= 0 ? baseId : kFallbackStation;
    switch (ownerCareer) {
    case 1: return 139;
    case 7: return 81;
    case 8: return 92;
    default: return kFallbackStation;  // 2..6, and careers the table does not know
    }
}

int32_t GetHullCost(int32_t modelId) {
    switch (modelId) {
    case 144: return 200000;
    case 146: case 4501: return 25000;
    case 686: return 45000;
    case 688: return 120000;
    case 690: return 35000;
    case 692: return 150000;
    case 694: case 696: return 250000;
    default: return -1;
    }
}

EconomyModel::EconomyModel(const EconomySources& sources) : sources_(sources) {
    // Without a gadget table the count is 0 and the markets hold armour only.
    count_ = sources.gadgets ? std::max(0, sources.gadgetCount) : 0;
    listPrice_.resize(size_t(count_));
    stockCap_.resize(size_t(count_));
    for (int i = 0; i < count_; ++i) {
        listPrice_[size_t(i)] = sources.gadgets[i].listPrice;
        stockCap_[size_t(i)] = sources.gadgets[i].stockCap;
    }
    // Sized once and not resized later: Record hands out pointers into this array.
    records_.resize(size_t(kMarketCount) * size_t(count_ + kMarketArmourKinds));
    // Seeding draws random numbers, so this order decides which item gets which draw; changing it
    // changes the opening prices for the same seed.
    for (int m = 0; m < kMarketCount; ++m) {
        for (int i = 0; i < count_; ++i) Seed(*Record(m, i), BasePrice(i, false), Cap(i, false));
        for (int k = 0; k < kMarketArmourKinds; ++k) Seed(*Record(m, count_ + k), BasePrice(k, true), Cap(k, true));
    }
}

uint32_t EconomyModel::Now() const { return sources_.now ? sources_.now() : GetGameClock().Now(); }

int EconomyModel::Draw() { return (sources_.random ? *sources_.random : SimRandom()).Next(); }

int32_t EconomyModel::BasePrice(int item, bool armour) const {
    return armour ? sources_.armourBasePrice[item] : listPrice_[size_t(item)];
}

int32_t EconomyModel::Cap(int item, bool armour) const { return armour ? kArmourCap : stockCap_[size_t(item)]; }

MarketPriceRecord* EconomyModel::Record(int market, int item) {
    // Also catches the -1 of MarketOfStation, which is how a station without a market ends up with
    // no record.
    if (market < 0 || market >= kMarketCount || item < 0 || item >= count_ + kMarketArmourKinds) return nullptr;
    // With 100 gadget types a market takes 108 records, so market 2, item 5 is record 2 * 108 + 5
    // = 221.
    return &records_[size_t(market) * size_t(count_ + kMarketArmourKinds) + size_t(item)];
}

void EconomyModel::Seed(MarketPriceRecord& r, int32_t a, int32_t m) {
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    // A base price of 1010 gives a range of 60, so the price lands between 951 and 1069. Up to a
    // base price of 33 the range is at most 1 and the price is the base price itself.
    const int32_t range = Truncate(float(a) * 0.06f);
    const int32_t d = range > 0 ? Draw() % range : 0;
    const int32_t price = Clamp32(Draw() % 2 == 0 ? int64_t(a) + d : int64_t(a) - d);
    r.price = r.previousPrice = price;
    r.factor = r.previousFactor = 1.25f;
    // Equal histories of half the cap make the first averages balance, so supply and demand start
    // out neutral.
    for (int p = 0; p < kPeriods; ++p) r.boughtPast[p] = r.soldPast[p] = m / 2;
    r.repricedAt = static_cast<int32_t>(Now());
}

// Moves the price halfway towards a target made of a floor b plus 47 % stock term, 47 % demand
// term and 6 % chance. With a = 1000, cap 100, seeded histories, chance 50 and an old price of
// 1000, an empty stock gives the target 2292 and the price 1646; a full one gives 1039 and 1019.
void EconomyModel::Reprice(MarketPriceRecord& r, int32_t a, int32_t cap) {
    const float m = float(std::max(cap, 1));  // a cap of 0 would divide by 0
    const int32_t b = Truncate(float(a) * 0.333f);
    const int32_t c = Clamp32(3 * int64_t(a) - b);
    int64_t boughtSum = 0, soldSum = 0;
    for (int p = 0; p < kPeriods; ++p) {
        boughtSum += r.boughtPast[p];
        soldSum += r.soldPast[p];
    }
    auto period = [](int64_t sum) { return float(sum > 4294967295LL ? 4294967295LL : sum) / 11.0f; };
    const float B = period(boughtSum), S = period(soldSum);
    const int32_t chance = Draw() % 100;
    const int32_t t1 = Truncate(float(c) - float(c) * float(r.stock) / m);
    const int32_t t2 = Truncate(((S - B) / m + 1.0f) * float(int64_t(a) + b));
    const int32_t t3 = Truncate(float(chance) * 0.01f * float(c));
    const int32_t n = Truncate(float(b) + 0.47f * float(t1) + 0.47f * float(t2) + 0.06f * float(t3));
    const int32_t oldPrice = r.price;
    const float oldFactor = r.factor;
    r.previousPrice = oldPrice;
    r.price = static_cast<int32_t>((int64_t(n) + oldPrice) / 2);
    if (r.price == 0) r.price = 1;
    r.previousFactor = oldFactor;
    // Averages the old factor with one that falls as the station sells more: S = 50, m = 100 and
    // an old factor of 1.25 give 1.3875.
    float factor = (2.0f - 0.95f * S / m + oldFactor) * 0.5f;
    if (!(factor == factor) || factor > kMostFactor) factor = kMostFactor;
    // After truncation the factor must still raise the price. A price of 1 at 1.39 stays 1, so the
    // factor becomes 2.
    if (Truncate(float(r.price) * factor) <= r.price) factor = 2.0f;
    r.factor = factor;
}

MarketPriceRecord* EconomyModel::RecordAt(int item, int32_t baseId, bool armour) {
    // Checked per kind before Record is asked, because a gadget index just past count_ would
    // otherwise land on an armour record.
    if (item < 0 || item >= (armour ? kMarketArmourKinds : count_)) return nullptr;
    const int career = baseId > 1000 && sources_.ownerCareer ? sources_.ownerCareer(baseId) : 0;
    return Record(MarketOfStation(PricingStation(baseId, career)), armour ? count_ + item : item);
}

MarketPriceRecord* EconomyModel::Due(int item, int32_t baseId, bool armour) {
    MarketPriceRecord* r = RecordAt(item, baseId, armour);
    if (!r) return nullptr;
    const uint32_t now = Now();
    // Exactly one period is not yet due. However long the gap, a query reprices once.
    if (int64_t(now) - r->repricedAt > kMarketPeriod) {
        r->repricedAt = static_cast<int32_t>(now);
        Reprice(*r, BasePrice(item, armour), Cap(item, armour));
    }
    return r;
}

int32_t EconomyModel::GetEquipmentPrice(int item, int32_t baseId) {
    const MarketPriceRecord* r = Due(item, baseId, false);
    return r ? r->price : 0;
}
float EconomyModel::GetEquipmentFactor(int item, int32_t baseId) {
    const MarketPriceRecord* r = Due(item, baseId, false);
    return r ? r->factor : 1.0f;
}
int32_t EconomyModel::GetArmorPrice(int kind, int32_t baseId) {
    const MarketPriceRecord* r = Due(kind, baseId, true);
    return r ? r->price : 0;
}
float EconomyModel::GetArmorFactor(int kind, int32_t baseId) {
    const MarketPriceRecord* r = Due(kind, baseId, true);
    return r ? r->factor : 1.0f;
}

int32_t EconomyModel::GetHullPrice(int hullKind, int32_t) const {
    const int32_t model = sources_.hullModel ? sources_.hullModel(hullKind) : -1;
    return std::max(0, GetHullCost(model));
}

void EconomyModel::Trade(MarketPriceRecord& r, int item, bool armour, int32_t change, int32_t newStock) {
    const uint32_t now = Now();
    const int64_t t = int64_t(now) - r.repricedAt;
    bool shifted = false;
    if (t > kMarketPeriod) {
        // More than 11 shifts empty both histories; further ones change nothing.
        const int64_t shifts = std::min<int64_t>((t - 1) / kMarketPeriod, kPeriods + 1);
        for (int64_t s = 0; s < shifts; ++s) {
            // Runs from the oldest period down so that each value is copied before it is
            // overwritten.
            for (int p = kPeriods - 1; p > 0; --p) {
                r.boughtPast[p] = r.boughtPast[p - 1];
                r.soldPast[p] = r.soldPast[p - 1];
            }
            r.boughtPast[0] = r.bought;
            r.soldPast[0] = r.sold;
            r.bought = r.sold = 0;
        }
        shifted = true;
    }
    const int64_t cap = Cap(item, armour);
    // Added after the shift, so this trade belongs to the new period and reaches the averages only
    // once a later shift moves it into the past.
    if (change > 0) r.bought = static_cast<int32_t>(std::min<int64_t>(int64_t(r.bought) + change, cap));
    else r.sold = static_cast<int32_t>(std::min<int64_t>(int64_t(r.sold) - int64_t(change), cap));
    r.stock = newStock;
    // Comes after the stock is stored, because Reprice reads r.stock.
    if (shifted) {
        r.repricedAt = static_cast<int32_t>(now);
        Reprice(r, BasePrice(item, armour), Cap(item, armour));
    }
}

void EconomyModel::RecordEquipmentTrade(int item, int32_t change, int32_t baseId, int32_t newStock) {
    if (item < 0 || item >= count_) return;
    // Uses the base's own market, not PricingStation: a base priced from another station leaves
    // that station's records alone.
    if (MarketPriceRecord* r = Record(MarketOfStation(baseId), item)) Trade(*r, item, false, change, newStock);
}

void EconomyModel::RecordArmorTrade(int kind, int32_t change, int32_t baseId, int32_t newStock) {
    if (kind < 0 || kind >= kMarketArmourKinds) return;
    if (MarketPriceRecord* r = Record(MarketOfStation(baseId), count_ + kind)) Trade(*r, kind, true, change, newStock);
}

void EconomyModel::ReadBaseStock(bool (*block)(int32_t stationId, BaseBlock& out)) {
    if (!block) return;
    BaseBlock b;
    for (int m = 0; m < kMarketCount; ++m) {
        // A station without a block keeps the stock its records already have.
        if (!block(kMarketStations[m], b)) continue;
        for (int i = 0; i < count_ && i < 256; ++i) {
            int32_t stock;
            std::memcpy(&stock, reinterpret_cast<const uint8_t*>(&b) + offsetof(BaseBlock, gadgetStock) + 4 * i, 4);
            Record(m, i)->stock = stock;
        }
        for (int k = 0; k < kMarketArmourKinds; ++k) {
            int32_t stock;
            std::memcpy(&stock, reinterpret_cast<const uint8_t*>(&b) + offsetof(BaseBlock, armourStock) + 4 * k, 4);
            Record(m, count_ + k)->stock = stock;
        }
    }
}

size_t EconomyModel::GetSaveSize() const {
    // 100 gadget types give 21 * 108 * 120 = 272,160 bytes. The size follows the gadget count, so
    // Load refuses a block saved with a different count.
    return size_t(kMarketCount) * (size_t(count_) * kRecordSize + size_t(kMarketArmourKinds) * kRecordSize);
}

void EconomyModel::Save(uint8_t* out) const {
    if (!records_.empty()) std::memcpy(out, records_.data(), GetSaveSize());
}

bool EconomyModel::Load(const uint8_t* data, size_t size) {
    if (!data || size != GetSaveSize()) return false;
    // Factors must be numbers a price can be multiplied by (items without a list price have
    // price 0, so 0 is a saved price like any other).
    for (size_t at = 0; at < size; at += kRecordSize) {
        MarketPriceRecord r;
        std::memcpy(static_cast<void*>(&r), data + at, sizeof r);
        // Every record is checked before the final copy, so a refused block leaves the markets
        // untouched. The negated test refuses NaN too.
        for (float f : {r.factor, r.previousFactor})
            if (!(f >= 0.0f && f <= kMostFactor)) return false;
    }
    if (size) std::memcpy(static_cast<void*>(records_.data()), data, size);
    return true;
}
