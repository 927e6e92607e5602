#include "universe/ship/ship_builder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "story/services.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/weapon_templates.h"
#include "universe/kinds.h"
#include "universe/objects.h"
#include "universe/ship/hull_tables.h"
#include "universe/ship/player_ship.h"
#include "universe/ship/systems_block.h"
#include "universe/solar/base_block.h"

namespace {

constexpr int32_t kFullLifeSupport = 115200;
constexpr int32_t kScoreFloor = -1000;
constexpr int kAmmunitionPacks = 3;

int64_t C(int64_t x) { return std::clamp<int64_t>(x, -100, 100); }
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The character pays (money saturates).
void Charge(UniverseCharacter& c, int64_t cost) { c.money = Saturate(int64_t(c.money) - cost); }

// A block of an object, requested for the life of the view (null when the handle is empty or too
// small for one record).
template <class T> class Held {
public:
    Held(uint16_t handle, int32_t least = sizeof(T)) {
        if (handle == 0 || DREXL_HandleSize(handle) < least) return;
        data_ = static_cast<T*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    }
    ~Held() {
        if (data_) DREXL_UnRequest(data_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return data_; }
    T& operator[](int i) const { return data_[i]; }

private:
    T* data_ = nullptr;
};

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
    for (int j = 0; j < table.Count(); ++j) {
        const GadgetType* t = table.Type(j);
        if (t->kind == kGkAmmunition && t->subIndex == subtype) found = j;
    }
    return found;
}

}  // namespace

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

int32_t ShipValueScore(const BuilderProfile& p, int32_t cost, int32_t volume, const ShipStatus& status) {
    auto s = [&](int i) { return int64_t(status.v[i]); };
    int64_t v = C(s(0) / 2) + C(s(2) / 3) + C(s(4) / 3) * p.concealment / 64 + C(s(6) / 2) * p.propulsion / 64 +
                p.propulsion * C(s(7) / 2) / 64 + p.propulsion * C(s(10) / 3000) / 64;
    v += C(s(12) / 150000) + C(s(18) / 175000) + C(s(15) / 20) + C(s(13) / 10) + C(s(19) / 10) + C(s(11) / 10) +
         C(s(17) / 10) + C(s(16) * 3) + C(s(21) / 200) + C(s(25) / 200) + C(s(23) / 600);
    v -= C(s(20) / 100) + C(s(24) / 100) + C(s(22));
    v += C(s(26));
    const int64_t r = v - p.propulsion * C(s(27) / 500) / 64 - C(int64_t(cost) / 300) * p.costAversion / 16 -
                      C(int64_t(volume) / 10);
    return static_cast<int32_t>(std::clamp<int64_t>(r, -1000000, 1000000));
}

int32_t HullBaySpaceScore(const BuilderProfile& p, const HullRecord& hull) {
    int64_t score = 0;
    const int n = std::min<int>(hull.bayCount, 32);
    for (int i = 0; i < n; ++i) {
        BayRecord b;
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

int32_t WeaponTemplateScore(const BuilderProfile& p, const WeaponEntry& w) {
    int64_t e, d;
    if (w.fireType == 1) {
        e = int64_t(w.maxCharge) * w.energyFactor;
        d = w.impactFactor;
    } else {
        e = w.impactFactor;
        d = w.energyFactor;
    }
    int64_t f = w.speed / 10 + w.range / 10000 + w.maxCharge / 100 + (e + d) / 1000 + w.guidanceTime / 25 +
                w.forwardAccel / 10 + w.lateralAccel / 10;
    if (w.munitionKind == 4 || w.munitionKind == 12 || w.munitionKind == 13) f += 100;
    return Saturate(f * p.weapons / 64);
}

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
            if (cls[i] != load.bayClass || room[i] <= load.need - 1) continue;
            room[i] -= load.need;
            placed = true;
        }
        if (!placed) return false;
    }
    return true;
}

void AccumulateTypeModifiers(ShipStatus& block, const GadgetType& type) {
    for (int i = 0; i < kShipValueCount; ++i) {
        int32_t u, pw;
        std::memcpy(&u, reinterpret_cast<const uint8_t*>(&type) + offsetof(GadgetType, perUnit) + 4 * i, 4);
        std::memcpy(&pw, reinterpret_cast<const uint8_t*>(&type) + offsetof(GadgetType, power) + 4 * i, 4);
        if (type.powerFlags[i][0]) {
            const int64_t once = (int64_t(u) + 100) * block.v[i] / 100;
            block.v[i] = Saturate(once * (int64_t(pw) + 100) / 100);
        } else {
            block.v[i] = Saturate(int64_t(block.v[i]) + u + pw);
        }
    }
}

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
        bay = FindBayByClass(bays.get(), ship->bayCount, bayClass, bayIndex);
        cargoBay = bays[bay].bayClass == kBayCargo;
    }
    const int32_t baseId = base->id;
    GadgetTable table;
    int best = -1, chosen = -1;
    int64_t bestScore = kScoreFloor;
    for (int j = 0; j < table.Count() && j < kMaxGadgetTypes; ++j) {
        const GadgetType& t = *table.Type(j);
        if (t.kind != kind || (typeFilter >= 0 && j != typeFilter) || (subFilter >= 0 && t.subIndex != subFilter))
            continue;
        if (t.volume > volume || t.name[0] == '*') continue;
        if ((kind == kGkEngine && (j == 57 || j == 147)) || (kind == kGkWeapon && j == 217)) continue;
        const bool weapon = kind == kGkWeapon && t.subIndex < kWeaponTemplateCount;
        if (fireType != 255 && (!weapon || kWeaponTemplates[t.subIndex].fireType != fireType)) continue;
        const int32_t price = PriceAt(j, baseId);
        ShipStatus w{};
        AccumulateTypeModifiers(w, t);
        if (-int64_t(w.v[kSvEnergy]) > b.energy || -int64_t(w.v[kSvFuel]) > b.fuel ||
            -int64_t(w.v[kSvWeaponCharge]) > b.charge || w.v[kSvStress] > b.stress || w.v[kSvRadiation] > b.radiation ||
            w.v[kSvHeat] > b.heat)
            continue;
        if (kind == kGkGenerator && w.v[kSvFuel] >= 0 && w.v[kSvEnergyCapacity] < 750000) continue;
        if (weapon) {
            const int ammunition = AmmunitionTypeFor(table, t.subIndex);
            if (kTemplateAmmunition[t.subIndex] != 255 && (ammunition < 0 || BaseStockOf(*base, ammunition) <= 0)) {
                if (ammunition >= 0) RecordBaseEquipmentTrade(ammunition, -1, baseId, 0);
                continue;
            }
        }
        int64_t score = ShipValueScore(prof, price, t.volume, w);
        if (weapon) score += WeaponTemplateScore(prof, kWeaponTemplates[t.subIndex]);
        if (score > bestScore) {
            bestScore = score;
            best = j;
            if (BaseStockOf(*base, j) > 0) chosen = j;
        }
    }
    if (chosen < 0) {
        if (best >= 0) RecordBaseEquipmentTrade(best, -1, baseId, 0);
        return 255;
    }
    const GadgetType& t = *table.Type(chosen);
    const int64_t amount = int64_t(multiplier) * t.packSize;
    if (amount <= 0 || amount > kMaxGadgetAmount) return 255;
    if (AddGadgetOfType(ship, chosen, bay, static_cast<int32_t>(amount), 100) != 0) return 255;
    if (chosenOut) *chosenOut = chosen;
    if (!cargoBay) {
        for (int i = 0; i < kShipValueCount; ++i) {
            int32_t pw;
            std::memcpy(&pw, reinterpret_cast<const uint8_t*>(&t) + offsetof(GadgetType, power) + 4 * i, 4);
            int32_t& a = ship->additions.v[i];
            if (t.powerFlags[i][0]) a = Saturate(int64_t(multiplier) * ((int64_t(pw) + 100) * a / 100));
            else a = Saturate(int64_t(a) + int64_t(multiplier) * pw);
        }
    }
    total = Saturate(int64_t(total) + int64_t(multiplier) * PriceAt(chosen, baseId));
    return 0;
}

int shipBuilder::repair(UniverseCharacter* character, const BuilderProfile* given) {
    if (!character) return 255;
    base = GetObjectByUniqueId(character->location);
    GalObj* ship = GetObjectByUniqueId(character->ship);
    if (!IsBase(base) || !ship) {
        DebugTrace("shipBuilder::repair(): Must be at base to repair ship (character %d)", character->index);
        base = nullptr;
        return 255;
    }
    defaultProfile_ = DefaultRepairProfile(character->money);
    profile = given ? given : &defaultProfile_;
    const int32_t baseId = base->id;
    total = 0;

    // 1. Gadget conditions, then the ammunition of weapons that have none left.
    GadgetTable table;
    int64_t gadgetCost = 0;
    std::vector<int> needsAmmunition;
    {
        Held<GadgetEntry> entries(ship->gadgetsHandle);
        Held<BayRecord> bays(ship->baysHandle);
        const int count = entries.get() ? std::min<int>(ship->gadgetCount, DREXL_HandleSize(ship->gadgetsHandle) / 30) : 0;
        auto inCargo = [&](const GadgetEntry& e) {
            return bays.get() && e.bay < ship->bayCount && bays[e.bay].bayClass == kBayCargo;
        };
        for (int i = 0; i < count; ++i) {
            GadgetEntry& e = entries[i];
            const double price = double(BaseEquipmentPrice(e.type, baseId)) * BaseEquipmentFactor(e.type, baseId);
            gadgetCost += static_cast<int64_t>(price * (100 - e.condition) * 0.01);
            e.condition = 100;
        }
        for (int i = 0; i < count; ++i) {
            const GadgetEntry& e = entries[i];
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
            if (ship->gadgetCount >= DREXL_HandleSize(ship->gadgetsHandle) / 30) break;
            int chosen = -1;
            if (PlaceBestGadget(kGkAmmunition, -1, subtype, bayClass, bayIndex, PlacementBudgets{}, INT32_MAX, 1, 255,
                                &chosen, ship) != 0)
                break;
            const GadgetType* t = table.Type(chosen);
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
        if (maximum > 0) {
            const double price = double(BaseHullPrice(kind, baseId)) * BaseHullPriceFactor(kind, baseId);
            Charge(*character, static_cast<int64_t>(price * double(int64_t(maximum) - ship->base.v[kSvHull]) / maximum));
        }
        ship->base.v[kSvHull] = maximum;
        ship->current.v[kSvHull] = maximum;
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
    const int32_t f = std::max<int32_t>(0, std::min<int64_t>(fuelStock, int64_t(ship->base.v[kSvFuelCapacity]) - ship->base.v[kSvFuel]));
    const int32_t e = std::max<int32_t>(0, std::min<int64_t>(energyStock, int64_t(ship->base.v[kSvEnergyCapacity]) - ship->base.v[kSvEnergy]));
    Charge(*character, int64_t(BaseFuelPrice(baseId)) * (f / 10000) + int64_t(BaseEnergyPrice(baseId)) * (e / 10000));
    if (f) ChangeBaseFuelStock(-1, baseId, -f);
    if (e) ChangeBaseEnergyStock(-1, baseId, -e);
    ship->base.v[kSvFuel] += f;
    ship->base.v[kSvEnergy] += e;
    ship->base.v[kSvLifeSupport] = kFullLifeSupport;
    ship->base.v[kSvHeat] = 5;
    ship->current.v[kSvFuel] = ship->base.v[kSvFuel];
    ship->current.v[kSvEnergy] = ship->base.v[kSvEnergy];
    ship->current.v[kSvLifeSupport] = kFullLifeSupport;
    ship->current.v[kSvHeat] = 5;
    return 0;
}

void RepairDockedShip(GalObj& ship, GalObj&) {
    if (ship.characterIndex == kNoCharacter) return;
    UniverseCharacter* c = CharacterAt(ship.characterIndex);
    if (!c || c->state == 0 || c->ship != ship.uniqueId) return;
    shipBuilder builder;
    builder.repair(c);
}
