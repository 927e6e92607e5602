// The ship builder: its scores, the placement of the best stocked gadget, and the repair of a
// docked ship with what it costs and what it takes from the base's stock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "universe/ship/ship_builder.h"
#include "universe/ship/systems_block.h"
#include "universe/tests/support_harness.h"

namespace {

// The first weapon template that needs ammunition, and its ammunition subtype.
int AmmunitionTemplate() {
    // 255 marks a template without ammunition. Fire type 1 is required as well, which lets the
    // weapon test use a filter of 3 as one that cannot match. Without any match the result is
    // template 0.
    for (int w = 0; w < kWeaponTemplateCount; ++w)
        if (kTemplateAmmunition[w] != 255 && kWeaponTemplates[w].fireType == 1) return w;
    return 0;
}

// Indexes into the 64-entry table built below. Their order matters for the ammunition: the two
// real types are followed by a cargo type with the same sub-index.
enum : int {
    kTWeapon = 10, kTAmmoFirst = 20, kTAmmoLast = 21, kTSameSubOtherKind = 22,
    kTEngineGood = 30, kTEngineBetter = 31, kTEngineHidden = 32, kTEngineThirsty = 33,
};

// Builds the gadget table as raw resource bytes. All 64 entries start as hidden cargo, then the
// few types the tests use are given a kind, a sub-index and a visible name.
std::vector<uint8_t> GadgetTableBytes() {
    std::vector<GadgetType> t(64);
    // Clears padding too, since the structs are later copied out byte for byte.
    std::memset(static_cast<void*>(t.data()), 0, t.size() * sizeof(GadgetType));
    for (size_t i = 0; i < t.size(); ++i) {
        GadgetType& g = t[i];
        g.id = int16_t(i);
        g.packSize = 1;
        g.volume = 10;
        g.stockCap = 1000;
        g.listPrice = 100;
        g.kind = kGkCargo;
        // A leading asterisk hides a type from the builder, so the filler entries are never
        // candidates.
        std::strcpy(g.name, "*unused");
    }
    // Turns a filler entry into a visible type and returns it, so that the caller can set further
    // fields in the same statement. Volume 10, list price 100 and the other defaults stay as they
    // were.
    auto named = [&](int id, int32_t kind, int sub) -> GadgetType& {
        t[id].kind = kind;
        t[id].subIndex = uint8_t(sub);
        std::strcpy(t[id].name, "item");
        return t[id];
    };
    const int w = AmmunitionTemplate();
    named(kTWeapon, kGkWeapon, w);
    named(kTAmmoFirst, kGkAmmunition, kTemplateAmmunition[w]).packSize = 5;
    named(kTAmmoLast, kGkAmmunition, kTemplateAmmunition[w]).packSize = 5;
    named(kTSameSubOtherKind, kGkCargo, kTemplateAmmunition[w]);
    named(kTEngineGood, kGkEngine, 0).perUnit[kSvForwardThrust] = 100;
    named(kTEngineBetter, kGkEngine, 0).perUnit[kSvForwardThrust] = 180;
    named(kTEngineHidden, kGkEngine, 0).perUnit[kSvForwardThrust] = 200;
    // Hidden again after named() made it visible. Its thrust of 200 beats the 180 of the better
    // engine, so a builder that ignored the asterisk would pick it.
    t[kTEngineHidden].name[0] = '*';
    GadgetType& thirsty = named(kTEngineThirsty, kGkEngine, 0);
    thirsty.perUnit[kSvForwardThrust] = 200;
    thirsty.power[kSvEnergy] = -50;  // draws 50 energy
    std::vector<uint8_t> b(t.size() * sizeof(GadgetType));
    std::memcpy(b.data(), t.data(), b.size());
    return b;
}

// Types for which a demand was recorded. The economy hook captures nothing and therefore writes to
// this global, which SetUp empties before each test.
std::vector<int> g_demand;

// A character docked at a stocked base with an undamaged ship. The economy hooks are replaced by
// fixed prices, so each test can work out its costs by hand.
class ShipBuilder : public UniverseHarness {
protected:
    // The constructor runs before SetUp, so the table is already in place when the harness is set
    // up.
    ShipBuilder() { fixtureResources[kGadgetTableResource] = GadgetTableBytes(); }
    void SetUp() override {
        UniverseHarness::SetUp();
        g_demand.clear();
        // Starts from default services, so that only the three hooks set below differ from the
        // defaults.
        GetBaseEconomy() = BaseEconomyServices{};
        // With a factor of 1.0 a complete hull costs 1000, and a repair costs the missing share of
        // that: 2500 of 5000 missing costs 500.
        GetBaseEconomy().hullPrice = [](int, int32_t) { return 1000; };
        GetBaseEconomy().hullPriceFactor = [](int, int32_t) { return 1.0f; };
        GetBaseEconomy().recordEquipmentTrade = [](int type, int32_t amount, int32_t, int32_t) {
            // An amount of -1 is a demand for a type that was wanted but not in stock; other
            // trades are ignored.
            if (amount == -1) g_demand.push_back(type);
        };
        base = Make(2, 0, 0, 0, 72);
        uint16_t handle = 0;
        auto* b = static_cast<BaseBlock*>(DREXL_NewHandle(&handle, kBaseBlockSize));
        std::memset(static_cast<void*>(b), 0, kBaseBlockSize);
        SetBaseFuelStock(*b, 1000000);
        SetBaseEnergyStock(*b, 1000000);
        // The new block comes back already requested. It is released once filled, and from then on
        // reached through the handle kept in the base.
        DREXL_UnRequest(b);
        base->baseBlockHandle = handle;
        ship = MakeFullShip();
        const uint16_t index = NewCharacter(-1);
        character = CharacterAt(index);
        character->state = 3;
        character->money = 10000;
        // The location is what makes the character docked: repair refuses to work when it does not
        // name an existing base.
        character->location = base->uniqueId;
        character->ship = ship->uniqueId;
        // Closes the link in both directions. RepairDockedShip is given only the ship and the
        // base, so it depends on this index to reach the character who pays.
        ship->characterIndex = index;
    }
    void TearDown() override {
        // The services object is shared by the whole process, so the hooks must not outlive the
        // test.
        GetBaseEconomy() = BaseEconomyServices{};
        UniverseHarness::TearDown();
    }
    // An NPC ship at full hull, fuel and energy with a weapon bay (0) and a systems bay (1), room
    // for 128 gadgets and a systems block of two systems, no armour.
    GalObj* MakeFullShip() {
        GalObj* s = Make(1, 100);
        s->modelId = 686;
        s->base.v[kSvHull] = s->base.v[kSvMaxHull] = 5000;
        s->base.v[kSvFuel] = s->base.v[kSvFuelCapacity] = 40000;
        s->base.v[kSvEnergy] = s->base.v[kSvEnergyCapacity] = 60000;
        s->base.v[kSvLifeSupport] = 115200;
        // Copied only after all base values are set, so that both status blocks agree.
        s->current = s->base;
        s->bayCount = 2;
        auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&s->baysHandle, 2 * sizeof(BayRecord)));
        std::memset(bays, 0, 2 * sizeof(BayRecord));
        bays[0].bayClass = kBayWeapon;
        bays[1].bayClass = kBaySystems;
        for (int i = 0; i < 2; ++i) {
            // Free capacity starts equal to capacity because nothing is installed yet.
            bays[i].capacity = bays[i].freeCapacity = 1000;
            bays[i].enabled = 1;
        }
        DREXL_UnRequest(bays);
        void* g = DREXL_NewHandle(&s->gadgetsHandle, kGadgetBlockSize);
        std::memset(g, 0, kGadgetBlockSize);
        DREXL_UnRequest(g);
        void* sys = DREXL_NewHandle(&s->systemsHandle, SystemsBlockSize(2));
        std::memset(sys, 0, SystemsBlockSize(2));
        DREXL_UnRequest(sys);
        return s;
    }
    // Requests the base's block. Each caller must pair it with DREXL_UnRequest and not use the
    // pointer afterwards.
    BaseBlock* Block() { return static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist)); }
    void Stock(int type, int32_t n) {
        BaseBlock* b = Block();
        b->gadgetStock[type] = n;
        DREXL_UnRequest(b);
    }
    // The count is copied out while the block is still requested.
    int32_t StockOf(int type) {
        BaseBlock* b = Block();
        const int32_t n = b->gadgetStock[type];
        DREXL_UnRequest(b);
        return n;
    }
    // A snapshot of the installed gadgets; later repairs do not change a vector already returned.
    std::vector<GadgetEntry> Entries() {
        std::vector<GadgetEntry> e(ship->gadgetCount);
        CopyGadgetEntries(ship, e.data(), ship->gadgetCount);
        return e;
    }
    // Writes the condition straight into the stored entry, which is how a test damages a gadget
    // without going through the builder.
    void SetCondition(int index, uint8_t condition) {
        auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        e[index].condition = condition;
        DREXL_UnRequest(e);
    }

    GalObj* base = nullptr;
    GalObj* ship = nullptr;
    UniverseCharacter* character = nullptr;
};

TEST(ShipBuilderScores, ValueScoreLimitsEveryQuotient) {
    // A cost aversion of 16 is a factor of one, and so is a weight byte of 128; 64 is a half.
    BuilderProfile p{};
    p.costAversion = 16;
    p.concealment = 64;
    p.propulsion = 128;
    struct Case {
        const char* what;
        int value;       // status value set (-1: none)
        int32_t amount;
        int32_t cost, volume;
        int32_t score;
    };
    // The limit of 100 applies before the weight. Concealment 150 is cut to 100 and then halved to
    // 50, where weighting first would give 75. Limiting early also keeps INT32_MAX times three
    // from overflowing.
    const Case cases[] = {
        {"nothing", -1, 0, 0, 0, 0},
        {"hull counts half, limited to 100", kSvHull, 1000, 0, 0, 100},
        {"concealment weighted by byte 1", kSvConcealment, 150, 0, 0, 50},
        {"forward thrust weighted by byte 2", kSvForwardThrust, 60, 0, 0, 60},
        {"heat counts against", kSvHeat, 7, 0, 0, -7},
        {"recharge times three, limited without overflow", kSvWeaponRecharge, INT32_MAX, 0, 0, 100},
        {"mass against, weighted by byte 2", kSvMass, 10000, 0, 0, -40},
        {"cost: limited quotient times aversion / 16", -1, 0, 3000000, 0, -100},
        {"cost below one step", -1, 0, 299, 0, 0},
        {"volume against", -1, 0, 0, 250, -25},
        {"negative volume (cargo room) for", -1, 0, 0, -5000, 100},
    };
    for (const Case& c : cases) {
        ShipStatus s{};
        // A value of -1 leaves the status all zero, so that only cost and volume count.
        if (c.value >= 0) s.v[c.value] = c.amount;
        EXPECT_EQ(+(ShipValueScore(p, c.cost, c.volume, s)), +(c.score)) << c.what;
    }
}

TEST(ShipBuilderScores, HullRoomAndSpecialLoads) {
    HullRecord hull{};
    hull.bayCount = 3;
    hull.bays[0].bayClass = kBayWeapon;
    hull.bays[0].capacity = hull.bays[0].freeCapacity = 700;
    hull.bays[1].bayClass = kBayCargo;
    hull.bays[1].capacity = hull.bays[1].freeCapacity = 400;
    hull.bays[2].bayClass = kBayEngine;
    hull.bays[2].capacity = hull.bays[2].freeCapacity = 1000;
    BuilderProfile p{};
    p.propulsion = 64;
    p.weapons = 128;
    p.cargo = 64;
    // One term for each of the three bays, 40 in all.
    EXPECT_EQ(HullBaySpaceScore(p, hull), 10 + 28 + 2);
    struct Case {
        uint8_t flags;
        bool fits;
    };
    // Loads that share a bay class are added up before the comparison: 500 + 175 = 675 fits into
    // 700, 500 + 350 = 850 does not. Loads for different bays do not compete.
    const Case cases[] = {
        {0, true},
        {kSpecialType214, true},                       // 500 of 700
        {kSpecialType214 | kSpecialType208, true},     // 500 + 175
        {kSpecialType214 | kSpecialType210, false},    // 500 + 350 > 700
        {kSpecialType213 | kSpecialType208, true},     // 450 + 175
        {kSpecialCargoDevice, true},                   // 350 of 400
        {kSpecialCargoDevice | kSpecialType210, true}, // different bays
        {kSpecialCargoLoad, true},                     // the cargo load is not checked here
    };
    for (const Case& c : cases) {
        p.specialLoads = c.flags;
        EXPECT_EQ(+(HullFitsSpecialLoads(p, hull)), +(c.fits)) << int(c.flags);
    }
    // Only the free capacity changes and the full capacity stays at 400, so the failure at 349
    // shows that free room decides.
    hull.bays[1].freeCapacity = 350;  // more than 349 needed: exactly 350 fits, 349 does not
    p.specialLoads = kSpecialCargoDevice;
    EXPECT_TRUE(HullFitsSpecialLoads(p, hull));
    hull.bays[1].freeCapacity = 349;
    EXPECT_FALSE(HullFitsSpecialLoads(p, hull));
}

TEST(ShipBuilderScores, TypeModifiersAndWeaponScore) {
    GadgetType t{};
    t.perUnit[kSvForwardThrust] = 40;
    t.power[kSvForwardThrust] = 2;
    t.perUnit[kSvSensor] = 50;  // percentage: +50 %, then +100 %
    t.power[kSvSensor] = 100;
    t.powerFlags[kSvSensor][0] = 1;
    ShipStatus s{};
    s.v[kSvSensor] = 200;
    AccumulateTypeModifiers(s, t);
    // Plain values add up: 40 per unit and 2 from power give 42.
    EXPECT_EQ(+(s.v[kSvForwardThrust]), +(42));
    // The percentages compound: 200 + 50 % is 300, and 300 + 100 % is 600. Adding them first would
    // give 500.
    EXPECT_EQ(+(s.v[kSvSensor]), +(600));

    BuilderProfile p{};
    p.weapons = 64;
    WeaponEntry w{};
    w.fireType = 1;
    w.speed = 100;
    w.range = 50000;
    w.maxCharge = 200;
    w.energyFactor = 10;
    w.impactFactor = 1000;
    EXPECT_EQ(WeaponTemplateScore(p, w), 10 + 5 + 2 + 3);
    w.fireType = 2;  // impact and energy factors swap roles
    EXPECT_EQ(WeaponTemplateScore(p, w), 10 + 5 + 2 + 1);
    w.munitionKind = 12;  // a torpedo
    // The munition kind adds 100 to the 18 from before. Halving the weapons byte then halves
    // everything, the extra 100 included, to 59.
    EXPECT_EQ(WeaponTemplateScore(p, w), 118);
    p.weapons = 32;
    EXPECT_EQ(WeaponTemplateScore(p, w), 59);
}

TEST(ShipBuilderScores, EnginesPerBay) {
    struct Case {
        int bays;
        int64_t capacity;
        int64_t perBay, divisor;
    };
    // q is the capacity divided by 2000. Engines per bay are q over the bays, at least one, and
    // the divisor is the larger of q and the bay count. Four bays with 12,000 give q = 6: 6 / 4
    // truncates to one engine a bay, but budgets split six ways.
    const Case cases[] = {
        {3, 3 * 2000, 1, 3},    // q = 3: one engine a bay
        {3, 3 * 8000, 4, 12},   // q = 12: up to four a bay, budgets split twelve ways
        {2, 1000, 1, 2},        // q = 0: still one a bay
        {4, 4 * 3000, 1, 6},
        {0, 5000, 0, 1},        // no engine bay: no engine, no division by 0
    };
    for (const Case& c : cases) {
        const EngineSplit s = SplitEngines(c.bays, c.capacity);
        EXPECT_EQ(+(s.perBay), +(c.perBay)) << c.bays << " " << c.capacity;
        EXPECT_EQ(+(s.divisor), +(c.divisor)) << c.bays << " " << c.capacity;
    }
}

TEST(ShipBuilderScores, DefaultRepairProfileCostAversion) {
    // A negative amount is divided by 10,000 without its sign and held between 1 and 64, so
    // -250,000 gives 25. Zero and positive amounts give 1. INT32_MIN is included because its
    // negation does not fit into 32 bits.
    const std::pair<int32_t, int> cases[] = {{-250000, 25}, {5000, 1}, {0, 1}, {-5000, 1}, {-10000000, 64}, {INT32_MIN, 64}};
    for (auto [money, aversion] : cases) EXPECT_EQ(+(DefaultRepairProfile(money).costAversion), +(aversion)) << money;
    const BuilderProfile p = DefaultRepairProfile(0);
    EXPECT_EQ(+(p.concealment), +(80));
    EXPECT_EQ(+(p.propulsion), +(200));
    EXPECT_EQ(+(p.cargo), +(1));
    EXPECT_EQ(+(p.weapons), +(150));
    EXPECT_EQ(+(p.specialLoads), +(0));
}

TEST_F(ShipBuilder, PlacementTakesOnlyStockedTypesWithinBudget) {
    shipBuilder b;
    b.base = base;
    const BuilderProfile profile = DefaultRepairProfile(0);
    b.profile = &profile;
    const PlacementBudgets rich{1000, 1000, 1000, 1000, 1000, 1000};
    // Nothing stocked: nothing placed, a demand for the best type (the hidden one never counts,
    // the thirsty one scores best).
    int chosen = -1;
    // A return of 255 means nothing was placed, 0 means success. The failed search still reports a
    // demand, but only for the single best type.
    EXPECT_EQ(+(b.PlaceBestGadget(kGkEngine, -1, -1, kBaySystems, 0, rich, 1000, 1, 255, &chosen, ship)), +(255));
    EXPECT_EQ(g_demand, std::vector<int>{kTEngineThirsty});
    EXPECT_EQ(+(ship->gadgetCount), +(0));
    EXPECT_EQ(+(b.total), +(0));
    // The better engines not stocked: the good one is chosen.
    g_demand.clear();
    Stock(kTEngineGood, 4);
    // Stocking the hidden engine shows that it is passed over for its name and not for lack of
    // stock.
    Stock(kTEngineHidden, 4);
    EXPECT_EQ(+(b.PlaceBestGadget(kGkEngine, -1, -1, kBaySystems, 0, rich, 1000, 2, 255, &chosen, ship)), +(0));
    EXPECT_EQ(chosen, kTEngineGood);
    ASSERT_EQ(+(ship->gadgetCount), +(1));
    EXPECT_EQ(+(Entries()[0].amount), +(2));
    // The bay class asked for is found in the ship's bay list, where index 1 is the systems bay.
    EXPECT_EQ(+(Entries()[0].bay), +(1));
    // Two units at list price 100.
    EXPECT_EQ(+(b.total), +(200));
    // An energy budget too small for the thirsty engine: the better one is chosen.
    Stock(kTEngineBetter, 1);
    Stock(kTEngineThirsty, 1);
    // The first budget is energy. The thirsty engine draws 50, one more than the 49 allowed, so
    // the engine with thrust 180 wins.
    const PlacementBudgets poor{49, 1000, 1000, 1000, 1000, 1000};
    EXPECT_EQ(+(b.PlaceBestGadget(kGkEngine, -1, -1, kBaySystems, 0, poor, 1000, 1, 255, &chosen, ship)), +(0));
    EXPECT_EQ(chosen, kTEngineBetter);
    // A volume below every pack: none.
    EXPECT_EQ(+(b.PlaceBestGadget(kGkEngine, -1, -1, kBaySystems, 0, rich, 9, 1, 255, &chosen, ship)), +(255));
}

TEST_F(ShipBuilder, WeaponNeedsStockedAmmunitionOfKind13) {
    shipBuilder b;
    b.base = base;
    const PlacementBudgets rich{1000, 1000, 1000, 1000, 1000, 1000};
    Stock(kTWeapon, 3);
    // Only the first of the two matching ammunition types is stocked, and that is not enough: the
    // builder goes by the last match in the table.
    Stock(kTAmmoFirst, 10);
    // Its id lies behind both ammunition types. If the kind were not compared, this stocked entry
    // would be taken as the last match and the weapon would be placed too early.
    Stock(kTSameSubOtherKind, 10);  // same sub-index, but no ammunition
    int chosen = -1;
    EXPECT_EQ(+(b.PlaceBestGadget(kGkWeapon, -1, -1, kBayWeapon, 0, rich, 1000, 1, 255, &chosen, ship)), +(255));
    // The demand names the missing ammunition, not the weapon, which is in stock.
    EXPECT_EQ(g_demand, std::vector<int>{kTAmmoLast});
    Stock(kTAmmoLast, 10);
    EXPECT_EQ(+(b.PlaceBestGadget(kGkWeapon, -1, -1, kBayWeapon, 0, rich, 1000, 1, 255, &chosen, ship)), +(0));
    EXPECT_EQ(chosen, kTWeapon);
    // A fire-type filter the template does not have.
    EXPECT_EQ(+(b.PlaceBestGadget(kGkWeapon, -1, -1, kBayWeapon, 0, rich, 1000, 1, 3, &chosen, ship)), +(255));
}

TEST_F(ShipBuilder, RepairAtFullConditionCostsNothing) {
    // Bay 1, one unit, condition 100, so there is a gadget to inspect but nothing to restore on
    // it.
    AddGadgetOfType(ship, kTEngineGood, 1, 1, 100);
    const GalObj before = *ship;
    shipBuilder b;
    EXPECT_EQ(+(b.repair(character)), +(0));
    EXPECT_EQ(+(character->money), +(10000));
    EXPECT_EQ(+(ship->base.v[kSvFuel]), +(before.base.v[kSvFuel]));
    BaseBlock* block = Block();
    EXPECT_EQ(BaseFuelStock(*block), 1000000);
    EXPECT_EQ(BaseEnergyStock(*block), 1000000);
    DREXL_UnRequest(block);
}

TEST_F(ShipBuilder, RepairChargesForWhatItRestores) {
    AddGadgetOfType(ship, kTEngineGood, 1, 1, 100);
    SetCondition(0, 40);                    // 60 % of 100
    ship->base.v[kSvHull] = 2500;           // half of 1000
    ship->base.v[kSvFuel] = 10000;          // 30000 missing: 3 x 2
    ship->base.v[kSvEnergy] = 55000;        // 5000 missing: below one price step
    ship->base.v[kSvLifeSupport] = 10;
    shipBuilder b;
    EXPECT_EQ(+(b.repair(character)), +(0));
    // Condition 60, hull 500 and fuel 6 make 566. The 5000 energy and the life support are
    // restored without a charge.
    EXPECT_EQ(+(character->money), +(10000 - 60 - 500 - 6));
    EXPECT_EQ(+(Entries()[0].condition), +(100));
    EXPECT_EQ(+(ship->base.v[kSvHull]), +(5000));
    EXPECT_EQ(+(ship->base.v[kSvFuel]), +(40000));
    EXPECT_EQ(+(ship->base.v[kSvEnergy]), +(60000));
    EXPECT_EQ(+(ship->base.v[kSvLifeSupport]), +(115200));
    // The fixture sets no heat itself; the repair leaves it at 5.
    EXPECT_EQ(+(ship->base.v[kSvHeat]), +(5));
    BaseBlock* block = Block();
    EXPECT_EQ(BaseFuelStock(*block), 1000000 - 30000);
    // The stock drops by the full 5000 even though that amount was too small to be charged.
    EXPECT_EQ(BaseEnergyStock(*block), 1000000 - 5000);
    DREXL_UnRequest(block);
}

TEST_F(ShipBuilder, RepairRefillsFuelOnlyFromStock) {
    BaseBlock* block = Block();
    SetBaseFuelStock(*block, 999);
    DREXL_UnRequest(block);
    ship->base.v[kSvFuel] = 0;
    shipBuilder b;
    // Success is reported although the tank stays far below its 40,000: the refill is cut to what
    // the base has and the stock ends at exactly zero.
    EXPECT_EQ(+(b.repair(character)), +(0));
    EXPECT_EQ(+(ship->base.v[kSvFuel]), +(999));
    block = Block();
    EXPECT_EQ(BaseFuelStock(*block), 0);
    DREXL_UnRequest(block);
    EXPECT_EQ(+(character->money), +(10000));  // under one price step of 10,000 units
}

TEST_F(ShipBuilder, RepairRestocksAWeaponWithoutAmmunition) {
    // The weapon goes into bay 0 with no ammunition anywhere on the ship, which is what triggers
    // the restocking.
    AddGadgetOfType(ship, kTWeapon, 0, 1, 100);
    Stock(kTAmmoFirst, 50);
    Stock(kTAmmoLast, 50);
    shipBuilder b;
    EXPECT_EQ(+(b.repair(character)), +(0));
    const std::vector<GadgetEntry> e = Entries();
    int32_t packs = 0;
    for (const GadgetEntry& g : e)
        if (g.kind == kGkAmmunition) {
            packs += g.amount;
            EXPECT_EQ(+(g.bay), +(0));
        }
    // Despite its name the variable counts units: three packs of five. They must lie in bay 0 with
    // the weapon.
    EXPECT_EQ(packs, 3 * 5);
    // The sum covers both types, so the test does not depend on which one was taken.
    EXPECT_EQ(StockOf(kTAmmoFirst) + StockOf(kTAmmoLast), 100 - 15);
    // The list price is charged per pack, not per unit: three times 100, not fifteen times.
    EXPECT_EQ(+(character->money), +(10000 - 3 * 100));
    // Ammunition in the weapon's bay now: a second repair adds none.
    shipBuilder again;
    EXPECT_EQ(+(again.repair(character)), +(0));
    EXPECT_EQ(Entries().size(), e.size());
}

TEST_F(ShipBuilder, RepairAwayFromABaseChangesNothing) {
    ship->base.v[kSvHull] = 10;
    const struct {
        const char* what;
        uint32_t location;
    } cases[] = {{"in flight", 0}, {"at a ship", ship->uniqueId}, {"at a removed base", 0xFFFF0000u}};
    // The cases share one ship and one character, so each also proves that the previous refusal
    // left hull and money untouched.
    for (const auto& c : cases) {
        character->location = c.location;
        shipBuilder b;
        EXPECT_EQ(+(b.repair(character)), +(255)) << c.what;
        EXPECT_EQ(+(ship->base.v[kSvHull]), +(10)) << c.what;
        EXPECT_EQ(+(character->money), +(10000)) << c.what;
    }
}

TEST_F(ShipBuilder, DockingRepairsTheShipsCharacter) {
    ship->base.v[kSvHull] = 4000;
    RepairDockedShip(*ship, *base);
    EXPECT_EQ(+(ship->base.v[kSvHull]), +(5000));
    // 1000 of 5000 hull points are missing, a fifth of the hull price of 1000.
    EXPECT_EQ(+(character->money), +(10000 - 200));
}

}  // namespace
