// The server's economy behind the market services: the model's prices and trade records, and
// the stock changes that clamp, keep restricted goods out of bases that do not tolerate them,
// tell the players docked there and feed the markets.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/random.h"
#include "story/base_market.h"
#include "ai/services.h"
#include "netgame/services.h"
#include "story/characters/characters.h"
#include "story/contract_database.h"
#include "story/docking_story.h"
#include "story/economy_model.h"
#include "story/plot/plot.h"
#include "story/story_save.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"

namespace {

// Exists between StartServerEconomy and EndServerEconomy. The price services dereference it
// unchecked, so they may be installed only while it is set.
std::unique_ptr<EconomyModel> g_model;
MarketNotices g_notices;
// The markets draw from a generator of their own, seeded from the simulation's without taking
// a draw from it: a game stays as repeatable as before, and its other draws are the same.
Random15 g_random;

// With no economy running, the tolerance draw falls back on the simulation's generator.
Random15& MarketRandom() { return g_model ? g_random : SimRandom(); }

// Needs low <= high, as std::clamp does, and bounds that fit 32 bits.
int32_t Clamped(int64_t v, int64_t low, int64_t high) { return static_cast<int32_t>(std::clamp(v, low, high)); }

// Finds a base by object id. The range is tested before the cast to 16 bits, which would otherwise
// turn 65630 into 94. An object whose block is absent or shorter than kBaseBlockSize counts as no
// base, so callers may read the memory as a BaseBlock.
GalObj* FindBase(int32_t baseId) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe || baseId < 0 || baseId > 0xFFFF) return nullptr;
    GalObj* o = universe->Find(static_cast<uint16_t>(baseId));
    if (!o || o->baseBlockHandle == 0 || DREXL_HandleSize(o->baseBlockHandle) < kBaseBlockSize) return nullptr;
    return o;
}

// Holds a base's block requested for as long as the object lives and releases it on every way out
// of the scope. Copying is deleted because two copies would release the same request twice. The
// stock changes below keep it in an inner scope, so the block is released before any notice or
// contract event runs.
class Block {
public:
    explicit Block(GalObj* base) {
        if (base) block_ = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    }
    ~Block() {
        if (block_) DREXL_UnRequest(block_);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    BaseBlock* get() const { return block_; }

private:
    BaseBlock* block_ = nullptr;
};

int OwnerCareer(const GalObj& base) {
    if (base.ownerCharacter == 0xFFFF) return 0;
    const UniverseCharacter* c = CharacterAt(base.ownerCharacter);
    // A character in state 0 counts as no owner, giving career 0 just as an unowned base does.
    return c && c->state != 0 ? c->career : 0;
}

// The model's source of owner careers. Unlike FindBase it asks for no base block, as only the
// owner matters here.
int OwnerCareerOfId(int32_t baseId) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe || baseId < 0 || baseId > 0xFFFF) return 0;
    const GalObj* o = universe->Find(static_cast<uint16_t>(baseId));
    return o ? OwnerCareer(*o) : 0;
}

// Trades go into the market only at bases of the base kind group, and never at a carrier (47).
bool Records(const GalObj& base) { return KindClassOf(base.kind) == kClassBase && base.kind != 47; }

bool ReadStationBlock(int32_t stationId, BaseBlock& out) {
    GalObj* base = FindBase(stationId);
    if (!base) return false;
    Block b(base);
    if (!b.get()) return false;
    // Copied out whole, so the model reads the stock after the request has been released.
    out = *b.get();
    return true;
}

// Works in packs: the stock is changed and clamped, then the players are told, the market records
// the trade and the contracts count it. Stock 95 with a cap of 100 and a delta of 10 becomes 100,
// so the notice and the market see a change of 5, while the contracts are given the full delta.
void ChangeGadget(GalObj* trader, int32_t baseId, int item, int32_t delta) {
    GalObj* base = FindBase(baseId);
    GadgetTable table;
    const GadgetType* t = table.Type(item);
    // The index limit protects the gadgetStock array of the block.
    if (!base || !t || item >= kMaxGadgetTypes) return;
    const bool restricted = t->restricted != 0;
    const int32_t stockCap = t->stockCap;
    int32_t change = 0, now = 0;
    {
        Block b(base);
        if (!b.get()) return;
        const int32_t old = b.get()->gadgetStock[item];
        int64_t v = int64_t(old) + delta;
        // A refusal empties the whole stock of this item, not just the new goods: stock 5 with a
        // delta of 3 becomes 0, a change of -5. The draw is made for restricted goods only.
        if (restricted && !BaseToleratesRestrictedCargo(*base)) v = 0;
        // A negative cap is raised to 0 to keep the clamp's bounds in order.
        now = Clamped(v, 0, std::max<int32_t>(stockCap, 0));
        b.get()->gadgetStock[item] = now;
        change = now - old;
    }
    if (g_notices.gadget) g_notices.gadget(baseId, item, change);
    if (g_model && Records(*base)) g_model->RecordEquipmentTrade(item, change, baseId, now);
    // The trader's goods count toward its contracts after the trade is complete. Stocks count
    // packs; the contracts count units, as the ship's entries do.
    if (trader) {
        // A delta of 3 packs of 20 counts as 60 units; a pack size below 1 counts as 1.
        const int32_t units = Clamped(int64_t(delta) * std::max<int32_t>(t->packSize, 1), INT32_MIN, INT32_MAX);
        if (g_notices.delivery) g_notices.delivery(trader, baseId, item, units);
        else CountContractDelivery(trader, baseId, item, units);
    }
}

void ChangeArmour(int32_t baseId, int kind, int32_t delta) {
    GalObj* base = FindBase(baseId);
    if (!base || kind < 0 || kind >= kMarketArmourKinds) return;
    int32_t change = 0, now = 0;
    {
        Block b(base);
        if (!b.get()) return;
        const int32_t old = b.get()->armourStock[kind];
        // The delta is cut to 16 bits before it is added, so 70000 would act as 4464.
        now = Clamped(int64_t(old) + int16_t(delta), 0, kBaseKindStockCap);
        b.get()->armourStock[kind] = now;
        change = now - old;
    }
    if (g_notices.armour) g_notices.armour(baseId, kind, change);
    if (g_model && Records(*base)) g_model->RecordArmorTrade(kind, change, baseId, now);
}

// The stock is read back after the change, so the notice carries what the block really holds.
// Nothing goes to the model, because the fuel price is fixed.
void ChangeFuel(int slot, int32_t baseId, int32_t delta) {
    GalObj* base = FindBase(baseId);
    if (!base) return;
    int32_t now = 0;
    {
        Block b(base);
        if (!b.get()) return;
        AddBaseFuelStock(*b.get(), delta);
        now = BaseFuelStock(*b.get());
    }
    if (g_notices.fuel) g_notices.fuel(baseId, slot, now, EconomyModel::GetFuelPrice());
}

// Follows the same steps as ChangeFuel on the energy stock, whose price is fixed too.
void ChangeEnergy(int slot, int32_t baseId, int32_t delta) {
    GalObj* base = FindBase(baseId);
    if (!base) return;
    int32_t now = 0;
    {
        Block b(base);
        if (!b.get()) return;
        AddBaseEnergyStock(*b.get(), delta);
        now = BaseEnergyStock(*b.get());
    }
    if (g_notices.energy) g_notices.energy(baseId, slot, now, EconomyModel::GetEnergyPrice());
}

void ChangeHull(int32_t baseId, int kind, int32_t delta) {
    GalObj* base = FindBase(baseId);
    if (!base || kind < 0 || kind >= kBaseHullKinds) return;
    {
        Block b(base);
        if (!b.get()) return;
        AddBaseHullStock(*b.get(), kind, int8_t(delta));
    }
    // Reports the requested delta, cut to 8 bits as for the stock, and not the difference the
    // block ended up with.
    if (g_notices.hull) g_notices.hull(baseId, kind, int8_t(delta));
}

}  // namespace

MarketNotices& GetMarketNotices() { return g_notices; }

EconomyModel* GetServerEconomy() { return g_model.get(); }

bool BaseToleratesRestrictedCargo(const GalObj& base) {
    // The draw comes first and is taken for every base, so the generator advances by one per call
    // whichever rule decides. A remainder of 40 passes at once, 39 goes on to the rules below; the
    // same base can therefore answer differently from one call to the next.
    if (MarketRandom().Next() % 100 >= 40) return true;
    switch (base.id) {
    case 94: case 102: case 108: case 110: case 113: case 133: return true;
    default: break;
    }
    const int career = OwnerCareer(base);
    if (career != 0 && career != 2 && career != 5 && career != 6) return true;
    // Reached only when the owner's career is 0, 2, 5 or 6.
    return base.id == 139;
}

int32_t ConfiscateRestrictedCargo(GalObj& ship) {
    if (ship.characterIndex != 0xFFFF) {
        const UniverseCharacter* c = CharacterAt(ship.characterIndex);
        // Tests for any career above 6. A ship without a character is not exempt and goes on to
        // the search.
        if (c && c->career > 6) return 0;
    }
    std::vector<GadgetEntry> entries(size_t(std::max<int>(ship.gadgetCount, 0)));
    entries.resize(size_t(CopyGadgetEntries(&ship, entries.data(), int(entries.size()))));
    int64_t taken = 0;
    // Entries leave whole, the first restricted one each time, until none is left.
    for (size_t i = entries.size(); i-- > 0;) {
        // The walk runs from the last entry to the first, so the indexes still to visit lie below
        // the one being removed and go on matching the copied list.
        const GadgetEntry e = entries[i];
        if (!e.restricted) continue;
        // Only entries whose removal reports 0 add to the units taken.
        if (RemoveGadget(&ship, e.kind, -1, -1, -1, int(i)) == 0) taken += e.amount;
    }
    return Clamped(taken, 0, INT32_MAX);
}

// Adds a delivery to every matching contract of the trader's character; the walk does not stop at
// the first match, so one delivery can advance several. Goods taken back arrive as negative units
// and lower the count.
void CountContractDelivery(GalObj* trader, int32_t baseId, int item, int32_t units) {
    EntryList* database = ContractDatabase();
    ObjectRegistry* universe = UniverseRegistry();
    if (!trader || !database || !universe || units == 0 || trader->characterIndex == 0xFFFF) return;
    if (baseId < 0 || baseId > 0xFFFF) return;
    const UniverseCharacter* c = CharacterAt(trader->characterIndex);
    const GalObj* base = universe->Find(static_cast<uint16_t>(baseId));
    if (!c || c->state == 0 || !base) return;
    // The stock changes name the base by its object id, the contracts by its unique id.
    const uint32_t destination = base->uniqueId;
    const bool ore = item >= kFirstOreType && item <= kLastOreType;
    // Limited to the range of the 16-bit count before use, so 40000 units count as 32767.
    const int32_t step = std::clamp<int32_t>(units, INT16_MIN, INT16_MAX);
    // The events run after the walk: a plot's event may change the database.
    std::vector<int32_t> reached;
    for (ListEntry* e = database->First(); e; e = e->next) {
        auto* entry = static_cast<ContractEntry*>(e);
        PLOT* plot = entry->Plot();
        // Skips contracts whose plot is inactive; a contract without a plot still counts.
        if (plot && !plot->active) continue;
        ContractEntryFields& f = entry->fields;
        const int32_t employee = f.employee;
        if (static_cast<uint32_t>(employee) != c->uniqueId) continue;
        ContractRecord r;
        std::memcpy(&r, f.record, sizeof r);
        int32_t amount = 0;
        if (r.type == 6) {
            if (!ore || static_cast<uint32_t>(r.typeFields[1]) != destination) continue;
            amount = r.typeFields[0];
        } else if (r.type == 5) {
            if (item != r.typeFields[0] || static_cast<uint32_t>(r.typeFields[2]) != destination) continue;
            amount = r.typeFields[1];
        } else {
            continue;
        }
        // 16 bits that stop at their ends: a count never wraps round to the other sign.
        const int32_t count = std::clamp<int32_t>(int32_t{f.delivered} + step, INT16_MIN, INT16_MAX);
        f.delivered = static_cast<int16_t>(count);
        // Fires once per contract, as deliveryReached stays set. With an amount of 20 and 15
        // delivered, 10 more give 25 and the event; going back to 15 and up to 25 again gives no
        // second one. A negative step cannot trigger it.
        if (f.deliveryReached == 0 && amount > 0 && step > 0 && count >= amount) {
            f.deliveryReached = 1;
            // Keeps the serial and not the pointer, because an earlier event may have removed the
            // plot by the time its turn comes.
            if (plot) reached.push_back(plot->serial);
        }
    }
    for (const int32_t serial : reached)
        if (PLOT* plot = FindPlotBySerial(serial)) plot->GenerateEvent(2);
}

// The order matters: the generator is seeded before the model is built, since the constructor
// draws from it, and the services are installed last, since they use g_model. The clock source
// stays null, so the model reads the game clock.
void StartServerEconomy() {
    GadgetTable table;
    EconomySources s;
    s.gadgets = table.Count() > 0 ? table.Type(0) : nullptr;
    // Keeps the model's item indexes within the limit that ChangeGadget sets.
    s.gadgetCount = std::min(table.Count(), int(kMaxGadgetTypes));
    for (int k = 0; k < kMarketArmourKinds; ++k) {
        ArmourRecord r;
        // A kind without a record gets a base price of 0.
        s.armourBasePrice[k] = GetArmourRecord(k, &r) ? r.basePrice : 0;
    }
    s.ownerCareer = OwnerCareerOfId;
    g_random.Seed(SimRandom().State());
    s.random = &g_random;
    s.hullModel = GetHullModelId;
    g_model = std::make_unique<EconomyModel>(s);
    g_model->ReadBaseStock(ReadStationBlock);

    BaseEconomyServices& e = GetBaseEconomy();
    e.equipmentPrice = [](int type, int32_t baseId) { return g_model->GetEquipmentPrice(type, baseId); };
    e.equipmentFactor = [](int type, int32_t baseId) { return g_model->GetEquipmentFactor(type, baseId); };
    e.armorPrice = [](int kind, int32_t baseId) { return g_model->GetArmorPrice(kind, baseId); };
    e.armorFactor = [](int kind, int32_t baseId) { return g_model->GetArmorFactor(kind, baseId); };
    e.hullPrice = [](int kind, int32_t baseId) { return g_model->GetHullPrice(kind, baseId); };
    e.hullPriceFactor = [](int, int32_t) { return EconomyModel::GetHullPriceFactor(); };
    e.fuelPrice = [](int32_t) { return EconomyModel::GetFuelPrice(); };
    e.energyPrice = [](int32_t) { return EconomyModel::GetEnergyPrice(); };
    e.recordEquipmentTrade = [](int type, int32_t amount, int32_t baseId, int32_t newStock) {
        g_model->RecordEquipmentTrade(type, amount, baseId, newStock);
    };
    e.changeGadgetStock = ChangeGadget;
    e.changeArmorStock = ChangeArmour;
    e.changeFuelStock = ChangeFuel;
    e.changeEnergyStock = ChangeEnergy;
    e.changeHullStock = ChangeHull;

    // Stored ships are valued and sold at the same market.
    ShipEconomy& ships = GetShipEconomy();
    // Turns the -1 of an unlisted model into a price of 0.
    ships.hullCost = [](int32_t modelId, const GalObj&) { return std::max(0, GetHullCost(modelId)); };
    ships.gadgetPrice = [](int type, const GalObj& base) { return g_model->GetEquipmentPrice(type, base.id); };
    ships.armourPrice = [](int kind, const GalObj& base) { return g_model->GetArmorPrice(kind, base.id); };
    // Passes no trader, so stock changes made through the ship services do not count toward
    // contracts.
    ships.changeGadgetStock = [](GalObj& base, int type, int32_t n) { ChangeGadget(nullptr, base.id, type, n); };
    ships.changeArmourStock = [](GalObj& base, int kind, int32_t n) { ChangeArmour(base.id, kind, n); };
    ships.changeHullStock = [](GalObj& base, int kind, int32_t n) { ChangeHull(base.id, kind, n); };

    // The markets are the economy block of a saved game.
    SetEconomySaveFunctions(
        [](std::vector<uint8_t>& out) {
            if (!g_model) return false;
            const size_t at = out.size();
            // Appends behind whatever the buffer already holds; Save needs exactly GetSaveSize
            // bytes from there.
            out.resize(at + g_model->GetSaveSize());
            g_model->Save(out.data() + at);
            return true;
        },
        [](const uint8_t* data, size_t size) { return g_model && g_model->Load(data, size); });
}

// Takes the services and save functions back before freeing the model, so none is left calling
// into a null g_model. A second call does nothing, and the market notices stay in place.
void EndServerEconomy() {
    if (!g_model) return;
    GetBaseEconomy() = BaseEconomyServices{};
    GetShipEconomy() = ShipEconomy{};
    SetEconomySaveFunctions(nullptr, nullptr);
    g_model.reset();
}
