/*
 * Fits out, repairs and upgrades the ship of a character who stands at a base. The three entry
 * points first resolve the base and the profile that weighs the scores, then gather costs in total
 * and charge the character at the end of a stage. PlaceBestGadget is the shared core: it scores
 * the gadget types on offer, installs one and adds its effect to the ship's additions, from which
 * later budgets are worked out, so the order of placement matters. A build works on an image with
 * blocks of its own and touches the old ship once the fitting has succeeded.
 */
#include "universe/ship/ship_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "story/services.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/weapons.h"
#include "universe/flight/weapon_templates.h"
#include "universe/kinds.h"
#include "universe/objects.h"
#include "universe/ship/hull_tables.h"
#include "universe/ship/player_ship.h"
#include "universe/ship/ship_snapshot.h"
#include "universe/ship/systems_block.h"
#include "universe/solar/base_block.h"

namespace {

constexpr int32_t kFullLifeSupport = 115200;
// PlaceBestGadget demands a score strictly above this floor, so a type that scores -1000 or less
// is passed over even when it is the sole candidate.
constexpr int32_t kScoreFloor = -1000;
constexpr int kAmmunitionPacks = 3;

// Limits one term of ShipValueScore to 100 points either way, so that a single huge status value
// cannot drown the others. Weights are applied after the limit: with a weight of 200/64 a term can
// still reach 312.
int64_t C(int64_t x) { return std::clamp<int64_t>(x, -100, 100); }
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The character pays (money saturates).
void Charge(UniverseCharacter& c, int64_t cost) { c.money = Saturate(int64_t(c.money) - cost); }

// A block of an object, requested for the life of the view (null when the handle is empty or too
// small for one record).
template <class T> class Held {
public:
    // The view stays null when the block holds fewer than least bytes, so callers test get()
    // before reading. The default asks for one record; lists need their own check that the count
    // fits the block.
    Held(uint16_t handle, int32_t least = sizeof(T)) {
        if (handle == 0 || DREXL_HandleSize(handle) < least) return;
        data_ = static_cast<T*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    }
    ~Held() {
        if (data_) DREXL_UnRequest(data_);
    }
    // Each view gives back its own request in the destructor; a copy would release the same
    // request twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return data_; }
    T& operator[](int i) const { return data_[i]; }

private:
    T* data_ = nullptr;
};

// The size test guarantees a full base block behind the handle. Later code in repair and Fit reads
// the block without a null test and relies on this check having passed.
bool IsBase(const GalObj* base) {
    return base && KindClassOf(base->kind) == kClassBase && base->baseBlockHandle != 0 &&
           DREXL_HandleSize(base->baseBlockHandle) >= kBaseBlockSize;
}

int32_t BaseStockOf(const GalObj& base, int type) {
    if (type < 0 || type >= kMaxGadgetTypes) return 0;
    Held<BaseBlock> block(base.baseBlockHandle);
    return block.get() ? block.get()->gadgetStock[type] : 0;
}

int32_t PriceAt(int type, int32_t baseId) {
    return static_cast<int32_t>(BaseEquipmentFactor(type, baseId) * static_cast<float>(BaseEquipmentPrice(type, baseId)));
}

// The ammunition type a weapon of this template needs: the last type of kind 13 with that
// sub-index, -1 when the template needs none or no type feeds it.
int AmmunitionTypeFor(const GadgetTable& table, int templateIndex) {
    if (templateIndex < 0 || templateIndex >= kWeaponTemplateCount) return -1;
    const uint8_t subtype = kTemplateAmmunition[templateIndex];
    if (subtype == 255) return -1;
    int found = -1;
    // The loop runs on after a match, so of several types that fit the last one in the table wins.
    for (int j = 0; j < table.Count(); ++j) {
        const GadgetType* t = table.Type(j);
        if (t->kind == kGkAmmunition && t->subIndex == subtype) found = j;
    }
    return found;
}

}  // namespace

// Debt makes the profile thriftier: one step of cost aversion for each 10000 owed, held between 1
// and 64. Money of -250000 gives 25, -5000 still gives 1, and anything below -640000 stays at 64.
BuilderProfile DefaultRepairProfile(int32_t money) {
    BuilderProfile p{};
    const int64_t aversion = money >= 0 ? 1 : std::clamp<int64_t>(-int64_t(money) / 10000, 1, 64);
    p.costAversion = static_cast<uint8_t>(aversion);
    p.concealment = 80;
    p.propulsion = 200;
    p.cargo = 1;
    p.weapons = 150;
    return p;
}

// Scores a set of status values, either a hull's or the changes a gadget type brings. Weights
// count in 64ths, so 64 is neutral: a halved value of 50 with propulsion 200 gives 50 * 200 / 64 =
// 156. Cost and volume are taken off at the end; a cost of 30000 takes off 6 points at aversion 1
// and 400 at aversion 64.
int32_t ShipValueScore(const BuilderProfile& p, int32_t cost, int32_t volume, const ShipStatus& status) {
    auto s = [&](int i) { return int64_t(status.v[i]); };
    int64_t v = C(s(0) / 2) + C(s(2) / 3) + C(s(4) / 3) * p.concealment / 64 + C(s(6) / 2) * p.propulsion / 64 +
                p.propulsion * C(s(7) / 2) / 64 + p.propulsion * C(s(10) / 3000) / 64;
    v += C(s(12) / 150000) + C(s(18) / 175000) + C(s(15) / 20) + C(s(13) / 10) + C(s(19) / 10) + C(s(11) / 10) +
         C(s(17) / 10) + C(s(16) * 3) + C(s(21) / 200) + C(s(25) / 200) + C(s(23) / 600);
    // These three values count against the score, whereas the terms added above and below raise it
    // when they grow.
    v -= C(s(20) / 100) + C(s(24) / 100) + C(s(22));
    v += C(s(26));
    const int64_t r = v - p.propulsion * C(s(27) / 500) / 64 - C(int64_t(cost) / 300) * p.costAversion / 16 -
                      C(int64_t(volume) / 10);
    // The lower bound is one above the start value in ChooseHull, so even a hull at the bound can
    // be chosen as long as its bay score is not negative.
    return static_cast<int32_t>(std::clamp<int64_t>(r, -1000000, 1000000));
}

// Rewards bay capacity by use, in whole steps: a weapon bay of 500 at weight 150 gives 150 * 10 /
// 64 = 23. Small weights vanish in the division: with a cargo weight of 1, a cargo bay adds
// nothing below a capacity of 12800.
int32_t HullBaySpaceScore(const BuilderProfile& p, const HullRecord& hull) {
    int64_t score = 0;
    const int n = std::min<int>(hull.bayCount, 32);
    for (int i = 0; i < n; ++i) {
        BayRecord b;
        // The bay is copied out bytewise, so reading its fields does not depend on how it is
        // aligned inside the hull record.
        std::memcpy(&b, &hull.bays[i], sizeof b);
        switch (b.bayClass) {
        case kBayEngine:
        case kBayThruster: score += p.propulsion * (b.capacity / 100) / 64; break;
        case kBayWeapon: score += p.weapons * (b.capacity / 50) / 64; break;
        case kBayCargo: score += p.cargo * (b.capacity / 200) / 64; break;
        default: break;
        }
    }
    return Saturate(score);
}

// Adds speed, range, charge, damage, guidance and acceleration, each divided down first, and then
// applies the weapons weight. The figure is added to the ShipValueScore of the same type in
// PlaceBestGadget.
int32_t WeaponTemplateScore(const BuilderProfile& p, const WeaponEntry& w) {
    int64_t e, d;
    // Fire type 1 multiplies energyFactor by its maximum charge. With a charge of 1000, an
    // energyFactor of 20 and an impactFactor of 5000 the damage part is (20000 + 5000) / 1000 =
    // 25; for the other fire types it would be 5020 / 1000 = 5.
    if (w.fireType == 1) {
        e = int64_t(w.maxCharge) * w.energyFactor;
        d = w.impactFactor;
    } else {
        e = w.impactFactor;
        d = w.energyFactor;
    }
    int64_t f = w.speed / 10 + w.range / 10000 + w.maxCharge / 100 + (e + d) / 1000 + w.guidanceTime / 25 +
                w.forwardAccel / 10 + w.lateralAccel / 10;
    // The bonus for these munition kinds is added before the weight, so at a weapons weight of 150
    // it is worth about 234 points.
    if (w.munitionKind == 4 || w.munitionKind == 12 || w.munitionKind == 13) f += 100;
    return Saturate(f * p.weapons / 64);
}

// Tests by volume alone whether the special loads of the profile go into the bays, each into the
// first bay of its class with room. It lets ChooseHull drop a hull early; the budgets are checked
// later, when SpecialLoads places the gadgets.
bool HullFitsSpecialLoads(const BuilderProfile& p, const HullRecord& hull) {
    int32_t room[32];
    uint8_t cls[32];
    const int n = std::min<int>(hull.bayCount, 32);
    for (int i = 0; i < n; ++i) {
        BayRecord b;
        std::memcpy(&b, &hull.bays[i], sizeof b);
        room[i] = b.freeCapacity;
        cls[i] = b.bayClass;
    }
    struct Load {
        uint8_t flag, bayClass;
        int32_t need;
    };
    static constexpr Load kLoads[] = {{kSpecialType214, kBayWeapon, 500}, {kSpecialType213, kBayWeapon, 450},
                                      {kSpecialType208, kBayWeapon, 175}, {kSpecialType210, kBayWeapon, 350},
                                      {kSpecialCargoDevice, kBayCargo, 350}};
    for (const Load& load : kLoads) {
        if (!(p.specialLoads & load.flag)) continue;
        bool placed = false;
        for (int i = 0; i < n && !placed; ++i) {
            // An exact fit passes: a need of 500 is met by 500 free.
            if (cls[i] != load.bayClass || room[i] <= load.need - 1) continue;
            // Room taken by one load is gone for the next. A single weapon bay with 900 free takes
            // the load of 500, keeps 400 and then fails the one of 450.
            room[i] -= load.need;
            placed = true;
        }
        if (!placed) return false;
    }
    return true;
}

// Applies the perUnit and power values of a gadget type to a status block, value by value.
// PlaceBestGadget passes a zeroed block; a percentage of 0 stays 0, so there the additive changes
// alone reach the score and the budget tests.
void AccumulateTypeModifiers(ShipStatus& block, const GadgetType& type) {
    for (int i = 0; i < kShipValueCount; ++i) {
        int32_t u, pw;
        std::memcpy(&u, reinterpret_cast<const uint8_t*>(&type) + offsetof(GadgetType, perUnit) + 4 * i, 4);
        std::memcpy(&pw, reinterpret_cast<const uint8_t*>(&type) + offsetof(GadgetType, power) + 4 * i, 4);
        // The flag selects percentages for both numbers, applied one after the other: 200 with 10
        // and 50 becomes 220 and then 330. Without it both are added, giving 260.
        if (type.powerFlags[i][0]) {
            const int64_t once = (int64_t(u) + 100) * block.v[i] / 100;
            block.v[i] = Saturate(once * (int64_t(pw) + 100) / 100);
        } else {
            block.v[i] = Saturate(int64_t(block.v[i]) + u + pw);
        }
    }
}

// Installs the highest ranking type that passes the filters, the volume and the budgets; returns 0
// on success and 255 otherwise. The base member must be set beforehand. The price goes into total,
// but the stock of the installed type is left alone: callers take it out, at once in repair and
// upgrade, or in one pass at the end of build.
int shipBuilder::PlaceBestGadget(int kind, int typeFilter, int subFilter, uint8_t bayClass, uint8_t bayIndex,
                                 const PlacementBudgets& b, int32_t volume, int32_t multiplier, uint8_t fireType,
                                 int* chosenOut, GalObj* ship) {
    if (!ship || !IsBase(base)) return 255;
    const BuilderProfile& prof = profile ? *profile : defaultProfile_;
    int bay = 0;
    bool cargoBay = false;
    {
        Held<BayRecord> bays(ship->baysHandle);
        if (!bays.get() || ship->bayCount == 0) return 255;
        // FindBayByClass gives 0 when nothing matches, so cargoBay is read from the bay actually
        // found and not from the requested class. The bays are released with this block, before
        // AddGadgetOfType works on the ship.
        bay = FindBayByClass(bays.get(), ship->bayCount, bayClass, bayIndex);
        cargoBay = bays[bay].bayClass == kBayCargo;
    }
    const int32_t baseId = base->id;
    GadgetTable table;
    int best = -1, chosen = -1;
    int64_t bestScore = kScoreFloor;
    // The second limit keeps j inside the base's stock array, which BaseStockOf checks against the
    // same constant.
    for (int j = 0; j < table.Count() && j < kMaxGadgetTypes; ++j) {
        const GadgetType& t = *table.Type(j);
        if (t.kind != kind || (typeFilter >= 0 && j != typeFilter) || (subFilter >= 0 && t.subIndex != subFilter))
            continue;
        if (t.volume > volume || t.name[0] == '*') continue;
        // These type numbers are refused even when typeFilter names them.
        if ((kind == kGkEngine && (j == 57 || j == 147)) || (kind == kGkWeapon && j == 217)) continue;
        const bool weapon = kind == kGkWeapon && t.subIndex < kWeaponTemplateCount;
        // A fireType of 255 means no preference; any other value shuts out everything that is not
        // a weapon.
        if (fireType != 255 && (!weapon || kWeaponTemplates[t.subIndex].fireType != fireType)) continue;
        const int32_t price = PriceAt(j, baseId);
        // Starting from zero, w holds what the type itself would change, independent of the ship
        // it goes into.
        ShipStatus w{};
        AccumulateTypeModifiers(w, t);
        // Draws on energy, fuel and weapon charge are negative changes, so they are negated before
        // the comparison; stress, radiation and heat count as positive loads. An energy change of
        // -30 fails a budget of 25, while +30 passes any budget from -30 up. A budget of 0
        // therefore admits types that draw nothing.
        if (-int64_t(w.v[kSvEnergy]) > b.energy || -int64_t(w.v[kSvFuel]) > b.fuel ||
            -int64_t(w.v[kSvWeaponCharge]) > b.charge || w.v[kSvStress] > b.stress || w.v[kSvRadiation] > b.radiation ||
            w.v[kSvHeat] > b.heat)
            continue;
        // A generator qualifies if it draws fuel or else brings an energy capacity of at least
        // 750000.
        if (kind == kGkGenerator && w.v[kSvFuel] >= 0 && w.v[kSvEnergyCapacity] < 750000) continue;
        if (weapon) {
            const int ammunition = AmmunitionTypeFor(table, t.subIndex);
            // A weapon that needs ammunition is skipped when no type feeds it or the base has none
            // in stock; in the latter case the missing ammunition type is reported to the base's
            // trade record.
            if (kTemplateAmmunition[t.subIndex] != 255 && (ammunition < 0 || BaseStockOf(*base, ammunition) <= 0)) {
                if (ammunition >= 0) RecordBaseEquipmentTrade(ammunition, -1, baseId, 0);
                continue;
            }
        }
        int64_t score = ShipValueScore(prof, price, t.volume, w);
        if (weapon) score += WeaponTemplateScore(prof, kWeaponTemplates[t.subIndex]);
        // A strict comparison, so the earlier type wins a tie. A type out of stock still raises
        // the mark later ones must beat: with scores 40 in stock, 70 out of stock and 60 in stock,
        // chosen stays at the first.
        if (score > bestScore) {
            bestScore = score;
            best = j;
            if (BaseStockOf(*base, j) > 0) chosen = j;
        }
    }
    if (chosen < 0) {
        // Reports the type that would have been taken, had the base had it.
        if (best >= 0) RecordBaseEquipmentTrade(best, -1, baseId, 0);
        return 255;
    }
    const GadgetType& t = *table.Type(chosen);
    // The multiplier counts packs: 3 with a pack size of 20 installs 60 units in one call. Amounts
    // outside 1 to kMaxGadgetAmount are refused before anything changes.
    const int64_t amount = int64_t(multiplier) * t.packSize;
    if (amount <= 0 || amount > kMaxGadgetAmount) return 255;
    if (AddGadgetOfType(ship, chosen, bay, static_cast<int32_t>(amount), 100) != 0) return 255;
    if (chosenOut) *chosenOut = chosen;
    // Freight has no effect on the ship, so gadgets in a cargo bay leave additions untouched.
    // Everything else is added here, and the budgets in Fit and SpecialLoads follow from it: a
    // fuel tank must be in place before the generator's fuel budget is worked out.
    if (!cargoBay) {
        for (int i = 0; i < kShipValueCount; ++i) {
            int32_t pw;
            std::memcpy(&pw, reinterpret_cast<const uint8_t*>(&t) + offsetof(GadgetType, power) + 4 * i, 4);
            const int32_t a = ship->additions.v[i];  // packed record: by value
            if (t.powerFlags[i][0]) ship->additions.v[i] = Saturate(int64_t(multiplier) * ((int64_t(pw) + 100) * a / 100));
            else ship->additions.v[i] = Saturate(int64_t(a) + int64_t(multiplier) * pw);
        }
    }
    total = Saturate(int64_t(total) + int64_t(multiplier) * PriceAt(chosen, baseId));
    return 0;
}

// Restores the ship in stages, charging for each one as it goes. Nothing tests whether the
// character can pay: money may fall below zero, and DefaultRepairProfile answers such debt with
// more cost aversion. Returns 255 with nothing changed or charged when the character, base or ship
// is missing.
int shipBuilder::repair(UniverseCharacter* character, const BuilderProfile* given) {
    if (!character) return 255;
    base = GetObjectByUniqueId(character->location);
    GalObj* ship = GetObjectByUniqueId(character->ship);
    if (!IsBase(base) || !ship) {
        DebugTrace("shipBuilder::repair(): Must be at base to repair ship (character %d)", character->index);
        base = nullptr;
        return 255;
    }
    // Taken before the first charge, so the aversion reflects the money the character arrived
    // with. The upgrade method uses this same profile after its repair.
    defaultProfile_ = DefaultRepairProfile(character->money);
    profile = given ? given : &defaultProfile_;
    const int32_t baseId = base->id;
    total = 0;

    // 1. Gadget conditions, then the ammunition of weapons that have none left.
    GadgetTable table;
    int64_t gadgetCost = 0;
    // Holds list positions instead of pointers, because a pointer into the gadget block is good
    // just while the block is requested, and the placements below come after its release.
    std::vector<int> needsAmmunition;
    {
        Held<GadgetEntry> entries(ship->gadgetsHandle);
        Held<BayRecord> bays(ship->baysHandle);
        // The stored count is capped by the number of entries the block can hold, so a count that
        // is too high does not lead past its end.
        const int count = entries.get() ? std::min<int>(ship->gadgetCount, DREXL_HandleSize(ship->gadgetsHandle) / 30) : 0;
        auto inCargo = [&](const GadgetEntry& e) {
            return bays.get() && e.bay < ship->bayCount && bays[e.bay].bayClass == kBayCargo;
        };
        for (int i = 0; i < count; ++i) {
            GadgetEntry& e = entries[i];
            const double price = double(BaseEquipmentPrice(e.type, baseId)) * BaseEquipmentFactor(e.type, baseId);
            // Charges the missing share of the price per entry, whatever its amount: condition 70
            // at a price of 2000 costs 600.
            gadgetCost += static_cast<int64_t>(price * (100 - e.condition) * 0.01);
            e.condition = 100;
        }
        for (int i = 0; i < count; ++i) {
            const GadgetEntry& e = entries[i];
            // Weapons carried as freight get no ammunition, and ammunition lying in a cargo bay
            // does not count as loaded either. Ammunition in any other bay does, even if it is not
            // the weapon's own.
            if (e.kind != kGkWeapon || inCargo(e) || e.subIndex < 0 || e.subIndex >= kWeaponTemplateCount) continue;
            const uint8_t subtype = kTemplateAmmunition[e.subIndex];
            if (subtype == 255) continue;
            bool have = false;
            for (int k = 0; k < count && !have; ++k)
                have = entries[k].kind == kGkAmmunition && uint8_t(entries[k].subIndex) == subtype && !inCargo(entries[k]);
            if (!have) needsAmmunition.push_back(i);
        }
    }
    Charge(*character, gadgetCost);
    for (int index : needsAmmunition) {
        // The entry is copied and the request ended before PlaceBestGadget adds to the same list.
        GadgetEntry weapon;
        {
            Held<GadgetEntry> entries(ship->gadgetsHandle);
            if (!entries.get()) break;
            weapon = entries[index];
        }
        uint8_t bayClass = 0, bayIndex = 0;
        {
            Held<BayRecord> bays(ship->baysHandle);
            if (!bays.get() || weapon.bay >= ship->bayCount) continue;
            bayClass = bays[weapon.bay].bayClass;
            bayIndex = bays[weapon.bay].classIndex;
        }
        const int subtype = kTemplateAmmunition[weapon.subIndex];
        for (int pack = 0; pack < kAmmunitionPacks; ++pack) {
            // A gadget block with no free entry ends the packs for this weapon; repair does not
            // enlarge the block, which upgrade does.
            if (ship->gadgetCount >= DREXL_HandleSize(ship->gadgetsHandle) / 30) break;
            int chosen = -1;
            // The volume limit of INT32_MAX excludes no type by size, so AddGadgetOfType has the
            // last word. One pack is placed per turn and any failure ends the turns.
            if (PlaceBestGadget(kGkAmmunition, -1, subtype, bayClass, bayIndex, PlacementBudgets{}, INT32_MAX, 1, 255,
                                &chosen, ship) != 0)
                break;
            const GadgetType* t = table.Type(chosen);
            // PlaceBestGadget has added the price to total but not touched the stock, so the pack
            // is taken out here.
            ChangeBaseGadgetStock(ship, baseId, chosen, -(t ? t->packSize : 1));
        }
    }
    // 2. The ammunition.
    Charge(*character, total);

    // 3. Armour: paid at the price of armour kind 1 for the share lost, then restored.
    {
        Held<SystemsBlockHeader> systems(ship->systemsHandle);
        if (SystemsBlockHeader* s = systems.get()) {
            const double price = double(BaseArmorFactor(1, baseId)) * BaseArmorPrice(1, baseId);
            for (int i = 0; i < kArmourSlots; ++i) {
                const int64_t t = s->total[i];
                // The charge is the lost share of the recorded total: with 400 in total and 100
                // mechanical plus 200 energy left, a quarter of the price is due. A total of 0 is
                // skipped, which also avoids a division by zero.
                if (t > 0) Charge(*character, static_cast<int64_t>(price * double(t - s->mechanical[i] - s->energy[i]) / double(t)));
                int32_t kinetic = 0, energy = 0;
                GetArmourCapacity(s->armourKind[i], &kinetic, &energy);
                s->mechanical[i] = kinetic;
                s->energy[i] = energy;
            }
        }
    }
    // 4. Hull and detached parts.
    {
        const int kind = GetHullKindIndex(ship->modelId);
        const int32_t maximum = ship->base.v[kSvMaxHull];
        // A ship without a maximum keeps its hull (a hull of 0 would be a wreck).
        if (maximum > 0) {
            const double price = double(BaseHullPrice(kind, baseId)) * BaseHullPriceFactor(kind, baseId);
            // A hull of 300 out of 500 costs 200 / 500, or 40 percent, of the full hull price.
            Charge(*character, static_cast<int64_t>(price * double(int64_t(maximum) - ship->base.v[kSvHull]) / maximum));
            ship->base.v[kSvHull] = maximum;
            ship->current.v[kSvHull] = maximum;
        }
        Held<ModelState> parts(ship->modelStateHandle);
        if (parts.get()) parts.get()->presentMask = 0xFFFFFFFFu;
    }
    // 5. Fuel, energy and life support.
    int32_t fuelStock = 0, energyStock = 0;
    {
        Held<BaseBlock> block(base->baseBlockHandle);
        fuelStock = BaseFuelStock(*block.get());
        energyStock = BaseEnergyStock(*block.get());
    }
    // Takes what is missing, at most what the base has, and never less than 0: a capacity of 50000
    // with 20000 aboard and 25000 in stock gives 25000. The subtraction is done in 64 bits so that
    // it cannot overflow.
    const int32_t f = std::max<int32_t>(0, std::min<int64_t>(fuelStock, int64_t(ship->base.v[kSvFuelCapacity]) - ship->base.v[kSvFuel]));
    const int32_t e = std::max<int32_t>(0, std::min<int64_t>(energyStock, int64_t(ship->base.v[kSvEnergyCapacity]) - ship->base.v[kSvEnergy]));
    // Full lots of 10000 are charged and the rest is free: 25000 units cost two lots, although all
    // 25000 leave the stock.
    Charge(*character, int64_t(BaseFuelPrice(baseId)) * (f / 10000) + int64_t(BaseEnergyPrice(baseId)) * (e / 10000));
    if (f) ChangeBaseFuelStock(-1, baseId, -f);
    if (e) ChangeBaseEnergyStock(-1, baseId, -e);
    ship->base.v[kSvFuel] += f;
    ship->base.v[kSvEnergy] += e;
    ship->base.v[kSvLifeSupport] = kFullLifeSupport;
    ship->base.v[kSvHeat] = 5;
    // The values just refilled are written to current as well, since nothing else in repair
    // carries them over from base.
    ship->current.v[kSvFuel] = ship->base.v[kSvFuel];
    ship->current.v[kSvEnergy] = ship->base.v[kSvEnergy];
    ship->current.v[kSvLifeSupport] = kFullLifeSupport;
    ship->current.v[kSvHeat] = 5;
    return 0;
}

void RepairDockedShip(GalObj& ship, GalObj&) {
    // A ship is repaired only as the present ship of a character in use: the index must lead to a
    // character whose state is not 0 and who names this very ship. The base comes from the
    // character's location, not from the second argument.
    if (ship.characterIndex == kNoCharacter) return;
    UniverseCharacter* c = CharacterAt(ship.characterIndex);
    if (!c || c->state == 0 || c->ship != ship.uniqueId) return;
    shipBuilder builder;
    builder.repair(c);
}

namespace {

// Shared by all builders. Entries left empty have a fallback: SellOldShip then runs its own sale,
// and RebuildWeaponList leaves ships of other kinds as they are.
ShipBuilderServices g_builderServices;

constexpr int32_t kUnlimited = 1000000000;

// The first bay of a class in the list (its position), -1 when the ship has none.
int FirstBayOfClass(const GalObj& ship, uint8_t bayClass) {
    Held<BayRecord> bays(ship.baysHandle);
    if (!bays.get()) return -1;
    for (int i = 0; i < ship.bayCount; ++i)
        if (bays[i].bayClass == bayClass) return i;
    return -1;
}

// Returns a copy, so the figures are those at the time of the call; callers fetch it again after a
// placement to see the new free capacity. An index out of range gives a zeroed bay with no room.
BayRecord BayAt(const GalObj& ship, int index) {
    BayRecord b{};
    Held<BayRecord> bays(ship.baysHandle);
    if (bays.get() && index >= 0 && index < ship.bayCount) b = bays[index];
    return b;
}

std::vector<int> BaysOfClass(const GalObj& ship, uint8_t bayClass) {
    std::vector<int> out;
    Held<BayRecord> bays(ship.baysHandle);
    if (!bays.get()) return out;
    for (int i = 0; i < ship.bayCount; ++i)
        if (bays[i].bayClass == bayClass) out.push_back(i);
    return out;
}

// Fit uses this as the volume to hold back for a later gadget. With no type of the kind the result
// is 32767, and a bay with 1000 free would then offer -31767, so the placement before it finds
// nothing.
int32_t SmallestPackOfKind(const GadgetTable& table, int32_t kind) {
    int32_t least = 32767;
    for (int j = 0; j < table.Count(); ++j)
        if (table.Type(j)->kind == kind) least = std::min<int32_t>(least, table.Type(j)->volume);
    return least;
}

// Divides, giving 0 for a divisor of 0.
int32_t Div(int64_t a, int64_t b) { return b == 0 ? 0 : Saturate(a / b); }

// The handles are cleared after freeing, so a second call does no harm. Call it on a build image
// only after ChooseHull has succeeded, because until then the image still carries the real ship's
// handles.
void FreeShipBlocks(GalObj& ship) {
    for (uint16_t* h : {&ship.gadgetsHandle, &ship.baysHandle, &ship.systemsHandle}) {
        if (*h) DREXL_FreeHandle(*h);
        *h = 0;
    }
}

// A player ship's pilot state is its auxiliary block itself; any other ship's lies in a record
// the AI owns, which the AI's entry rebuilds.
void RebuildWeaponList(GalObj& ship) {
    if (ship.kind != 0 && ship.kind != 28) {
        if (g_builderServices.rebuildWeaponList) g_builderServices.rebuildWeaponList(ship);
        return;
    }
    if (ship.auxHandle == 0 || DREXL_HandleSize(ship.auxHandle) < kPlayerPilotStateSize) return;
    Held<PlayerPilotState> pilot(ship.auxHandle, kPlayerPilotStateSize);
    if (pilot.get()) BuildWeaponList(&ship, *pilot.get());
}

// The old ship's gadgets (and its armour and hull) go back to the base's stock as a stored ship's
// parts do; the character is paid one pack price for each gadget entry, the hull price of its
// hull kind, and its fuel and energy, which also go into the base's stock.
void SellOldShip(UniverseCharacter& character, GalObj& ship, GalObj& base) {
    // An installed service replaces the whole sale, payment included.
    if (g_builderServices.sellOldShip) return g_builderServices.sellOldShip(character, ship, base);
    const int32_t baseId = base.id;
    auto snapshot = std::make_unique<ShipSnapshot>();
    MakeShipSnapshotOfShip(ship, "", base.uniqueId, 0, *snapshot);
    SellSnapshotToBaseStock(*snapshot, base);
    int64_t paid = 0;
    const int entries = std::min<int>(snapshot->gadgetCount, 128);
    for (int i = 0; i < entries; ++i) {
        SnapshotGadget g;
        std::memcpy(&g, &snapshot->gadgets[i], sizeof g);
        paid += BaseEquipmentPrice(g.type, baseId);
    }
    const int hullKind = HullKindOfModel(ship.modelId);
    if (hullKind != kNoHullKind) paid += BaseHullPrice(hullKind, baseId);
    // Negative amounts aboard count as none, so they neither lower the payment nor draw on the
    // base's stock.
    const int32_t heldFuel = ship.base.v[kSvFuel], heldEnergy = ship.base.v[kSvEnergy];  // packed: by value
    const int32_t fuel = std::max<int32_t>(0, heldFuel);
    const int32_t energy = std::max<int32_t>(0, heldEnergy);
    paid += int64_t(BaseFuelPrice(baseId)) * (fuel / 10000) + int64_t(BaseEnergyPrice(baseId)) * (energy / 10000);
    if (fuel) ChangeBaseFuelStock(-1, baseId, fuel);
    if (energy) ChangeBaseEnergyStock(-1, baseId, energy);
    // A negative cost pays the character, with the same saturation as a charge.
    Charge(character, -paid);
}

}  // namespace

ShipBuilderServices& GetShipBuilderServices() { return g_builderServices; }

// Works out how many engines to try per bay and into how many shares the budgets are cut. Two bays
// with 12000 in all give q = 6, so 3 engines each and 6 shares; three bays with 4000 give q = 2,
// so 1 each and 3 shares. The shares are never fewer than the engines tried, and without bays the
// divisor is still 1.
EngineSplit SplitEngines(int bays, int64_t capacitySum) {
    if (bays <= 0) return {0, 1};
    const int64_t q = capacitySum / 2000;
    return {std::max<int64_t>(1, q / bays), std::max<int64_t>(bays, q)};
}

int ArmourSlotsOfModel(int32_t modelId) {
    switch (modelId) {
    case 144:
    case 686: return 4;
    case 146: return 6;
    case 688:
    case 690:
    case 692:
    case 694: return 5;
    // For any other model the count is 0, and build then neither charges for armour nor takes any
    // from the stock.
    default: return 0;
    }
}

// Must succeed before the placing methods run, since it sets the base they read. On failure base
// is null again, so no base from an earlier call lingers.
bool shipBuilder::AtBase(UniverseCharacter* character, const char* what) {
    base = character ? GetObjectByUniqueId(character->location) : nullptr;
    if (character && IsBase(base) && GetObjectByUniqueId(character->ship)) return true;
    DebugTrace("shipBuilder::%s(): Must be at base to %s ship (character %d)", what, what,
               character ? character->index : -1);
    base = nullptr;
    return false;
}

// Picks the best hull kind in stock and gives the image its values and new, mostly empty blocks,
// which the caller owns. The stock is only read; build takes the hull out later. On -1 no block
// has been made and the image still holds the ship's handles, so the caller must not free them.
int shipBuilder::ChooseHull(GalObj& image) {
    const BuilderProfile& p = *profile;
    const int32_t baseId = base->id;
    int best = -1;
    int64_t bestScore = -1000001;
    for (int kind = 0; kind < kHullKindCount; ++kind) {
        {
            Held<BaseBlock> block(base->baseBlockHandle);
            if (!block.get() || BaseHullStock(*block.get(), kind) <= 0) continue;
        }
        const HullRecord* hull = LockHullRecord(ShipModelToHullModel(GetHullModelId(kind)));
        if (!hull) continue;
        // A hull that cannot hold the special loads is not scored at all, however good it is.
        if (HullFitsSpecialLoads(p, *hull)) {
            ShipStatus s{};
            s.v[kSvHull] = hull->hull;
            s.v[kSvMass] = hull->mass;
            s.v[kSvConcealment] = hull->value4;
            s.v[kSvConcealment2] = hull->value5;
            s.v[kSvMaxSafeSpeed] = hull->maxSafeSpeed;
            s.v[kSvMaxTurnRate] = hull->maxTurnRate;
            s.v[kSvStressLimit] = hull->value21;
            s.v[kSvHeatLimit] = hull->value23;
            s.v[kSvRadiationLimit] = hull->value25;
            const double cost = double(BaseHullPrice(kind, baseId)) * BaseHullPriceFactor(kind, baseId);
            int64_t cargo = 0;
            for (int i = 0; i < hull->bayCount; ++i) {
                BayRecord b;
                std::memcpy(&b, &hull->bays[i], sizeof b);
                if (b.bayClass == kBayCargo) cargo += b.freeCapacity;
            }
            // Cargo room is passed as a negative volume, so it raises the score: 800 free adds 80
            // points, and from 1000 on it adds the full 100.
            const int64_t score = int64_t(ShipValueScore(p, Saturate(int64_t(cost)), Saturate(-cargo), s)) +
                                  HullBaySpaceScore(p, *hull);
            if (score > bestScore) {
                bestScore = score;
                best = kind;
            }
        }
        UnlockHullRecord(hull);
    }
    if (best < 0) return -1;
    const HullRecord* hull = LockHullRecord(ShipModelToHullModel(GetHullModelId(best)));
    if (!hull) return -1;
    ShipStatus& s = image.base;
    // The scoring block above held just the values that matter for the choice; here the image gets
    // the complete set, with maximum hull and blast values.
    s = ShipStatus{};
    s.v[kSvHull] = s.v[kSvMaxHull] = hull->hull;
    s.v[kSvMass] = hull->mass;
    s.v[kSvBlastRange] = hull->value28;
    s.v[kSvBlastKinetic] = hull->value29;
    s.v[kSvBlastEnergy] = hull->value30;
    s.v[kSvConcealment] = hull->value4;
    s.v[kSvConcealment2] = hull->value5;
    s.v[kSvMaxSafeSpeed] = hull->maxSafeSpeed;
    s.v[kSvMaxTurnRate] = hull->maxTurnRate;
    s.v[kSvStressLimit] = hull->value21;
    s.v[kSvHeatLimit] = hull->value23;
    s.v[kSvRadiationLimit] = hull->value25;
    image.modelId = kHullModelTable[hull->hullByte];
    image.radius = GetModelRadius(image.modelId, 0);
    const int n = hull->bayCount;
    image.bayCount = static_cast<uint8_t>(n);
    // The image began as a copy of the ship, so these handles still name the ship's blocks.
    // Clearing them before anything is allocated keeps a later FreeShipBlocks on the image away
    // from the real ship.
    image.baysHandle = image.systemsHandle = image.gadgetsHandle = 0;
    image.gadgetCount = 0;
    if (n > 0) {
        auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&image.baysHandle, n * int32_t(sizeof(BayRecord))));
        // PlaceBayOnHullModel writes a bay at the slot its model point names and skips one without
        // a point, so a slot may stay unfilled and has to read as zero.
        std::memset(bays, 0, sizeof(BayRecord) * size_t(n));
        for (int i = 0; i < n; ++i) PlaceBayOnHullModel(image.modelId, bays, n, hull->bays[i]);
        DREXL_UnRequest(bays);
    }
    auto* systems = static_cast<uint8_t*>(DREXL_NewHandle(&image.systemsHandle, SystemsBlockSize(n)));
    std::memset(systems, 0, size_t(SystemsBlockSize(n)));
    systems[offsetof(SystemsBlockHeader, count)] = static_cast<uint8_t>(n);
    const auto* raw = reinterpret_cast<const uint8_t*>(hull);
    // One system word per bay: kind, condition 100 and two parameters, read from the three
    // parallel byte arrays of the hull record.
    for (int i = 0; i < n; ++i) {
        uint8_t* word = systems + sizeof(SystemsBlockHeader) + 4 * i;
        word[0] = raw[offsetof(HullRecord, systemKind) + i];
        word[1] = 100;
        word[2] = raw[offsetof(HullRecord, systemParam1) + i];
        word[3] = raw[offsetof(HullRecord, systemParam2) + i];
    }
    DREXL_UnRequest(systems);
    // The image gets a gadget block of full size to fit into; build later moves the entries to a
    // block sized for the ship.
    void* gadgets = DREXL_NewHandle(&image.gadgetsHandle, kGadgetBlockSize);
    std::memset(gadgets, 0, kGadgetBlockSize);
    DREXL_UnRequest(gadgets);
    UnlockHullRecord(hull);
    return best;
}

// Places the loads the profile asks for and returns 255 at the first that does not go in. It
// serves the image in Fit, where stock is settled later by build, and the real ship in upgrade,
// where takeFromStock takes each load out at once.
int shipBuilder::SpecialLoads(GalObj& ship, bool takeFromStock) {
    const BuilderProfile& p = *profile;
    GadgetTable table;
    const ShipStatus& acc = ship.additions;
    const ShipStatus& s = ship.base;
    auto kindOf = [&](int type) { return table.Type(type) ? table.Type(type)->kind : -1; };
    // Places the type (or kind and sub-index) in the first bay of the class that takes it.
    auto place = [&](int kind, int type, int sub, uint8_t bayClass, const PlacementBudgets& b, int32_t m,
                     int* bayOut) {
        // PlaceBestGadget finds its bay by class and class index, so the list position is
        // translated through the bay record. Each bay is tried with its own free capacity until
        // one accepts the gadget.
        for (int bay : BaysOfClass(ship, bayClass)) {
            const BayRecord r = BayAt(ship, bay);
            int chosen = -1;
            if (PlaceBestGadget(kind, type, sub, bayClass, r.classIndex, b, r.freeCapacity, m, 255, &chosen, &ship) != 0)
                continue;
            if (takeFromStock && table.Type(chosen))
                ChangeBaseGadgetStock(&ship, base->id, chosen, -(m * table.Type(chosen)->packSize));
            if (bayOut) *bayOut = bay;
            return true;
        }
        return false;
    };
    auto weaponBudgets = [&](int div, int heat) {
        // Smaller divisors are more generous: with div 16 an energy flow of 3200 allows a draw of
        // 200 and a stress limit of 800 allows 100. The additions are read at each call, so every
        // load is measured against the ship with the earlier ones in it.
        return PlacementBudgets{acc.v[kSvEnergyFlow] / div, acc.v[kSvFuelFlow] / div, acc.v[kSvWeaponRecharge],
                                s.v[kSvStressLimit] / (div / 2), s.v[kSvRadiationLimit] / 4, s.v[kSvHeatLimit] / heat};
    };
    if (p.specialLoads & kSpecialCargoLoad) {
        const GadgetType* t = table.Type(p.cargoType);
        // Freight does not act on the ship, so the budgets are set beyond reach and volume is what
        // counts.
        if (!t || !place(t->kind, p.cargoType, t->subIndex, kBayCargo,
                         PlacementBudgets{kUnlimited, kUnlimited, kUnlimited, kUnlimited, kUnlimited, kUnlimited},
                         p.cargoMultiplier, nullptr))
            return 255;
    }
    // A weapon load and its ammunition in the same bay.
    auto weaponLoad = [&](int weapon, int ammunition, const PlacementBudgets& b) {
        // The bay that took the weapon is read again, so the ammunition is measured against the
        // room left. If it does not fit there the load fails; no second bay is tried.
        int bay = -1;
        if (!place(kindOf(weapon), weapon, -1, kBayWeapon, b, 1, &bay)) return false;
        const BayRecord r = BayAt(ship, bay);
        int chosen = -1;
        if (PlaceBestGadget(kindOf(ammunition), ammunition, -1, kBayWeapon, r.classIndex, b, r.freeCapacity, 1, 255,
                            &chosen, &ship) != 0)
            return false;
        if (takeFromStock && table.Type(chosen))
            ChangeBaseGadgetStock(&ship, base->id, chosen, -table.Type(chosen)->packSize);
        return true;
    };
    if ((p.specialLoads & kSpecialType214) && !weaponLoad(214, 215, weaponBudgets(16, 25))) return 255;
    if (p.specialLoads & kSpecialCargoDevice) {
        if (!place(kGkSpecial, -1, 5, kBayCargo, weaponBudgets(16, 200), 1, nullptr)) return 255;
    }
    if ((p.specialLoads & kSpecialType213) && !place(kindOf(213), 213, -1, kBayWeapon, weaponBudgets(32, 600), 1, nullptr))
        return 255;
    if ((p.specialLoads & kSpecialType208) && !weaponLoad(208, 209, weaponBudgets(32, 60))) return 255;
    if ((p.specialLoads & kSpecialType210) && !weaponLoad(210, 211, weaponBudgets(32, 60))) return 255;
    return 0;
}

// Fills the image in a fixed order, since each step draws its budgets from the additions of those
// before. Returns 255 when a needed part does not go in, and the caller then frees the image's
// blocks. Budget lists run energy, fuel, charge, stress, radiation, heat.
int shipBuilder::Fit(GalObj& image) {
    GadgetTable table;
    const ShipStatus& acc = image.additions;
    const ShipStatus& s = image.base;
    auto room = [&](int bay) { return int32_t(BayAt(image, bay).freeCapacity); };
    auto index = [&](int bay) { return BayAt(image, bay).classIndex; };
    auto put = [&](int kind, int bay, const PlacementBudgets& b, int32_t volume, int* chosen = nullptr) {
        const BayRecord r = BayAt(image, bay);
        return PlaceBestGadget(kind, -1, -1, r.bayClass, r.classIndex, b, volume, 1, 255, chosen, &image) == 0;
    };
    // a. The systems bay: fuel tank, generator, surge cell, a second tank.
    const int systems = FirstBayOfClass(image, kBaySystems);
    if (systems >= 0) {
        const int32_t generator = SmallestPackOfKind(table, kGkGenerator);
        const int32_t surge = SmallestPackOfKind(table, kGkSurgeCell);
        // The first tank leaves room for the smallest generator and surge cell: with 1000 free and
        // packs of 300 and 100 it may take up to 600. Its energy and fuel budgets are 0, as
        // nothing on board supplies either yet.
        if (!put(kGkFuelTank, systems, {0, 0, 0, 0, s.v[25] / 16, s.v[23] / 2000}, room(systems) - generator - surge))
            return 255;
        if (!put(kGkGenerator, systems, {0, acc.v[19] / 15, 0, 0, s.v[25] / 16, s.v[23] / 2000}, room(systems) - surge))
            return 255;
        if (!put(kGkSurgeCell, systems, {acc.v[13] / 6, 0, 0, 0, s.v[25] / 16, s.v[23] / 3000}, room(systems)))
            return 255;
        // The second tank uses whatever room is left, and the result is ignored because the ship
        // can do without it.
        put(kGkFuelTank, systems, {acc.v[13] / 24, 0, 0, 0, s.v[25] / 16, s.v[23] / 2000}, room(systems));
    }
    // b. Avionics: a scanner is needed, a defensive scanner is welcome.
    const int avionics = FirstBayOfClass(image, kBayAvionics);
    const PlacementBudgets sensors{acc.v[13] / 32, 0, 0, 0, s.v[25] / 16, s.v[23] / 6000};
    if (avionics < 0 || !put(kGkScanner, avionics, sensors, room(avionics))) return 255;
    // The energy share is worked out afresh instead of reusing sensors, so it takes in what the
    // scanner has changed.
    put(kGkDefensiveScanner, avionics, {acc.v[13] / 32, 0, 0, 0, s.v[25] / 16, s.v[23] / 6000}, room(avionics));
    // c. Devices 0, 4 and 1: systems bay, then avionics bay, then the first engine bay.
    bool missing[3] = {true, true, true};
    const int deviceKinds[3] = {kGkAvionics, kGkDevice4, kGkDevice};
    const int engine = FirstBayOfClass(image, kBayEngine);
    for (int bay : {systems, avionics, engine}) {
        for (int d = 0; d < 3; ++d) {
            if (!missing[d] || bay < 0) continue;
            const PlacementBudgets b{acc.v[13] / 32, 0, 0, 0, s.v[25] / 16, s.v[23] / 6000};
            // A device placed in one bay is not tried in the next. Bays the hull lacks have index
            // -1 and are skipped above.
            missing[d] = !put(deviceKinds[d], bay, b, room(bay));
        }
    }
    // The third device is optional; without either of the first two the fitting fails.
    if (missing[0] || missing[1]) return 255;
    // d. Engines: up to max(1, q / n) per engine bay while they go in.
    const std::vector<int> engines = BaysOfClass(image, kBayEngine);
    const int n = int(engines.size());
    if (n > 0) {
        int64_t capacity = 0;
        for (int bay : engines) capacity += BayAt(image, bay).capacity;
        const EngineSplit split = SplitEngines(n, capacity);
        const int64_t N = split.divisor, perBay = split.perBay;
        for (int bay : engines) {
            for (int64_t k = 0; k < perBay; ++k) {
                // Each engine gets one of N shares: a v[21] of 2400 gives 1800 / 6 = 300 for six
                // shares. The budget is formed anew for each engine, because the one before may
                // have changed the additions.
                const PlacementBudgets b{Div(acc.v[13] / 16, N), Div(int64_t(acc.v[19]) * 3 / 4, N), 0,
                                         Div(int64_t(s.v[21]) * 3 / 4, N), Div(s.v[25] / 3, N), Div(s.v[23] / 600, N)};
                // Running out of room or budget ends this bay alone, and the next bay is still
                // tried. Engines are not required for the fitting to succeed.
                if (!put(kGkEngine, bay, b, room(bay))) break;
            }
        }
    }
    // e. One thruster in each thruster bay.
    const std::vector<int> thrusters = BaysOfClass(image, kBayThruster);
    const int nt = int(thrusters.size());
    for (int bay : thrusters) {
        const PlacementBudgets b{Div(acc.v[13] / 16, nt), Div(acc.v[19] / 4, nt), 0, Div(s.v[21] / 4, nt),
                                 Div(s.v[25] / 3, nt), Div(s.v[23] / 1000, nt)};
        if (!put(kGkThruster, bay, b, room(bay))) return 255;
    }
    // f. The special loads of the profile.
    if (SpecialLoads(image, false) != 0) return 255;
    // g. Weapons of fire types 1, 2 and 3 in each weapon bay, the first two with ammunition.
    const std::vector<int> weapons = BaysOfClass(image, kBayWeapon);
    const int nw = int(weapons.size());
    for (int bay : weapons) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            PlacementBudgets b{Div(acc.v[13] / 32, nw), Div(acc.v[19] / 32, nw), Div(acc.v[16], nw),
                               Div(s.v[21] / 16, nw), Div(s.v[25] / 4, nw), Div(s.v[23] / 250, nw)};
            // The second fire type is allowed more heat and the third more stress. With two bays
            // and a v[23] of 6000 the heat budget rises from 12 to 125.
            if (attempt == 1) b.heat = Div(s.v[23] / 24, nw);
            if (attempt == 2) b.stress = Div(s.v[21] / 8, nw);
            // The first two weapons leave 100 of volume free for their ammunition; the third gets
            // none and may use all the room.
            const int32_t volume = attempt < 2 ? room(bay) - 100 : room(bay);
            int chosen = -1;
            if (PlaceBestGadget(kGkWeapon, -1, -1, kBayWeapon, index(bay), b, volume, 1, uint8_t(attempt + 1), &chosen,
                                &image) != 0 ||
                attempt == 2)
                continue;
            const GadgetType* w = table.Type(chosen);
            if (!w || w->subIndex >= kWeaponTemplateCount || kTemplateAmmunition[w->subIndex] == 255) continue;
            // Three packs go in as one placement. The result is ignored, so a weapon stays in
            // place even if its ammunition does not fit.
            PlaceBestGadget(kGkAmmunition, -1, kTemplateAmmunition[w->subIndex], kBayWeapon, index(bay), PlacementBudgets{},
                            room(bay), 3, 255, nullptr, &image);
        }
    }
    // h. Fuel and energy from the base's stock.
    int32_t fuelStock = 0, energyStock = 0;
    {
        Held<BaseBlock> block(base->baseBlockHandle);
        fuelStock = BaseFuelStock(*block.get());
        energyStock = BaseEnergyStock(*block.get());
    }
    const int32_t fuelRoom = s.v[kSvFuelCapacity], energyRoom = s.v[kSvEnergyCapacity];  // packed: by value
    const int32_t fuel = std::min(fuelRoom, fuelStock);
    const int32_t energy = std::min(energyRoom, energyStock);
    // This is the last step of a build that can fail, and it comes before any fuel or energy is
    // taken, so a build given up here leaves those stocks whole.
    if (fuel < 1000 || energy < 1000) return 255;
    const int32_t baseId = base->id;
    total = Saturate(int64_t(total) + int64_t(BaseFuelPrice(baseId)) * (fuel / 10000) +
                     int64_t(BaseEnergyPrice(baseId)) * (energy / 10000));
    ChangeBaseFuelStock(-1, baseId, -fuel);
    ChangeBaseEnergyStock(-1, baseId, -energy);
    image.base.v[kSvFuel] = fuel;
    image.base.v[kSvEnergy] = energy;
    image.base.v[kSvLifeSupport] = kFullLifeSupport;
    return 0;
}

// Builds a new ship in an image and hands it over to the existing ship object, which keeps its
// identity. All failures come before the old ship is sold; from there on the build runs through to
// its end.
int shipBuilder::build(const BuilderProfile* given, UniverseCharacter* character) {
    if (!AtBase(character, "build")) return 255;
    GalObj* ship = GetObjectByUniqueId(character->ship);
    defaultProfile_ = DefaultRepairProfile(character->money);
    profile = given ? given : &defaultProfile_;
    total = 0;
    const int32_t baseId = base->id;
    // 1. The image starts as a copy of the ship with empty values.
    GalObj image = *ship;
    // The values are cleared but the block handles still belong to the ship until ChooseHull
    // replaces them, which is why the next failure returns without freeing.
    image.base = image.additions = image.current = ShipStatus{};
    // 2. The hull.
    const int hullKind = ChooseHull(image);
    if (hullKind < 0) return 255;
    // 3. The fitting.
    if (Fit(image) != 0) {
        FreeShipBlocks(image);
        return 255;
    }
    GadgetTable table;
    // 4. Trade goods in every cargo bay.
    for (int bay : BaysOfClass(image, kBayCargo)) {
        for (int type : {14, 27, 60, 147, 216, 221, 222}) {
            const GadgetType* t = table.Type(type);
            // One pack of each type per cargo bay, if the base has it and the room left suffices.
            // The stock itself is taken out in step 7 with the other gadgets.
            if (!t || BaseStockOf(*base, type) <= 0 || BayAt(image, bay).freeCapacity < t->volume) continue;
            if (AddGadgetOfType(&image, type, bay, t->packSize, 100) != 0) continue;
            total = Saturate(int64_t(total) + PriceAt(type, baseId));
        }
    }
    // 5. The old ship goes to the base.
    SellOldShip(*character, *ship, *base);
    // 6. Armour: the best kind of 3, 2, 1 the base has enough of for every slot.
    const int slots = ArmourSlotsOfModel(image.modelId);
    int armour = 0;
    {
        // The stock is read after the sale, so armour handed in with the old ship counts towards
        // the new one.
        Held<BaseBlock> block(base->baseBlockHandle);
        for (int kind : {3, 2, 1})
            if (block.get() && block.get()->armourStock[kind] >= slots) {
                armour = kind;
                break;
            }
    }
    {
        Held<SystemsBlockHeader> systems(image.systemsHandle);
        if (SystemsBlockHeader* h = systems.get()) {
            int32_t kinetic = 0, energy = 0;
            if (armour) GetArmourCapacity(armour, &kinetic, &energy);
            // All slots of the block are written, also those the model does not use; with armour
            // kind 0 they end up empty. Payment and stock below go by the model's slot count.
            for (int i = 0; i < kArmourSlots; ++i) {
                h->armourKind[i] = static_cast<uint8_t>(armour);
                h->mechanical[i] = kinetic;
                h->energy[i] = energy;
                h->total[i] = kinetic + energy;
            }
        }
    }
    if (armour) {
        total = Saturate(int64_t(total) +
                         int64_t(double(BaseArmorPrice(armour, baseId)) * BaseArmorFactor(armour, baseId) * slots));
        if (slots) ChangeBaseArmorStock(baseId, armour, -slots);
    }
    // 7. The hull and every installed gadget leave the stock.
    ChangeBaseHullStock(baseId, hullKind, -1);
    std::vector<GadgetEntry> entries(image.gadgetCount);
    CopyGadgetEntries(&image, entries.data(), image.gadgetCount);
    // Fit and the trade goods left the gadget stock alone, so this pass takes out the full amount
    // of every entry once, special loads included.
    for (const GadgetEntry& e : entries) ChangeBaseGadgetStock(ship, baseId, e.type, -e.amount);
    // 8. The ship takes the image's blocks and values.
    FreeShipBlocks(*ship);
    const int count = int(entries.size());
    // The list leaves spare entries that grow with the cargo weight: weight 32 with 20 gadgets
    // gives 2 + 20 + 3 = 25. A weight of 255 asks for the full size.
    const int room = profile->cargo == 255 ? kGadgetBlockEntries
                                           : std::min(kGadgetBlockEntries, profile->cargo / 16 + count + 3);
    auto* list = static_cast<GadgetEntry*>(DREXL_NewHandle(&ship->gadgetsHandle, room * int32_t(sizeof(GadgetEntry))));
    std::memset(static_cast<void*>(list), 0, size_t(room) * sizeof(GadgetEntry));
    if (count) std::memcpy(static_cast<void*>(list), entries.data(), size_t(count) * sizeof(GadgetEntry));
    DREXL_UnRequest(list);
    // Only the gadget list was copied, so only its block is freed. The bay and system blocks pass
    // to the ship below and must not be freed through the image.
    DREXL_FreeHandle(image.gadgetsHandle);
    ship->gadgetCount = static_cast<uint8_t>(count);
    ship->baysHandle = image.baysHandle;
    ship->bayCount = image.bayCount;
    ship->systemsHandle = image.systemsHandle;
    ship->base = image.base;
    ship->modelId = image.modelId;
    ship->radius = image.radius;
    // The additions gathered while fitting served the budgets; the finished ship starts with none,
    // and current begins equal to base.
    ship->additions = ShipStatus{};
    ship->current = ship->base;
    RebuildWeaponList(*ship);
    // 9. The bill.
    Charge(*character, total);
    return 0;
}

// Runs a full repair and then adds the special loads of the profile to the ship as it is. The
// repair has already charged its own costs, so total starts again at 0 and the final charge covers
// the loads alone.
int shipBuilder::upgrade(const BuilderProfile* given, UniverseCharacter* character) {
    if (!AtBase(character, "upgrade")) return 255;
    if (repair(character, given) != 0) return 255;
    GalObj* ship = GetObjectByUniqueId(character->ship);
    profile = given ? given : &defaultProfile_;
    total = 0;
    // Room in the gadget list for the loads.
    const int capacity = ship->gadgetsHandle ? DREXL_HandleSize(ship->gadgetsHandle) / int32_t(sizeof(GadgetEntry)) : 0;
    // Grows the list when fewer than 5 entries are free: a capacity of 20 with 17 in use becomes
    // 25, up to kGadgetBlockEntries. It is never made smaller.
    int wanted = capacity;
    if (profile->cargo == 255 && capacity < kGadgetBlockEntries) wanted = kGadgetBlockEntries;
    else if (capacity - ship->gadgetCount < 5) wanted = std::min(kGadgetBlockEntries, capacity + 5);
    if (wanted > capacity) {
        // The new block is filled before the old one is freed, and the ship's handle changes last;
        // the inner scope ends the request on the old block before it is freed.
        uint16_t handle = 0;
        auto* list = static_cast<uint8_t*>(DREXL_NewHandle(&handle, wanted * int32_t(sizeof(GadgetEntry))));
        std::memset(list, 0, size_t(wanted) * sizeof(GadgetEntry));
        if (ship->gadgetsHandle) {
            Held<uint8_t> old(ship->gadgetsHandle, 1);
            if (old.get()) std::memcpy(list, old.get(), size_t(ship->gadgetCount) * sizeof(GadgetEntry));
        }
        DREXL_UnRequest(list);
        if (ship->gadgetsHandle) DREXL_FreeHandle(ship->gadgetsHandle);
        ship->gadgetsHandle = handle;
    }
    if (SpecialLoads(*ship, true) != 0) return 255;
    RebuildWeaponList(*ship);
    Charge(*character, total);
    return 0;
}
