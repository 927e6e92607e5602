// Installed gadgets on a small synthetic table: installation, merging and cargo packs, removal,
// switching, the per-tick step and the modifier blocks, the special functions, the loader rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "universe/data_records.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_state.h"
#include "universe/galobj.h"
#include "universe/registry.h"
#include "universe/tests/support_harness.h"

namespace {

// The enumerators serve as both table index and type id, so their order must match the table.
// kTypeCount is 13, but the finished table is longer because ammunition types are appended after
// it.
enum TestType : int16_t {
    kTEngine, kTGoods, kTGenerator, kTTank, kTWeapon, kTPassive, kTDisplay, kTProximity, kTBeacon,
    kTDeflector, kTModifier, kTRepair, kTThruster, kTypeCount
};
// These are positions in the ship's bay list and not bay classes: kBSystems and kBDisabled have
// the same class and differ in being switched on.
enum TestBay : uint8_t { kBEngine, kBCargo, kBSystems, kBThruster, kBDisabled, kBayTotal };
constexpr int kListEntries = 6;

// Builds a table that the loader accepts. The gadget tests use it as their resource, and the
// loader test spoils copies of it one rule at a time.
std::vector<GadgetType> BuildTypes() {
    std::vector<GadgetType> t(kTypeCount);
    std::memset(t.data(), 0, t.size() * sizeof(GadgetType));
    // Gives each type defaults that the expected numbers below build on: one unit per pack, 10 of
    // bay room, 7 of mass, on when installed. The lines after the loop change only what a type
    // needs to differ in.
    for (int i = 0; i < kTypeCount; ++i) {
        t[i].id = int16_t(i);
        t[i].packSize = 1;
        t[i].volume = 10;
        std::snprintf(t[i].name, sizeof t[i].name, "GADTest%d", i);
        t[i].kind = kGkDevice;
        t[i].initialOn = 1;
        t[i].perUnit[kSvMass] = 7;
    }
    t[kTEngine].kind = kGkEngine;
    t[kTEngine].listPrice = 100;
    t[kTEngine].power[kSvFuel] = -10;
    t[kTGoods].kind = kGkCargo;
    // Four units fill a pack and a pack takes 5 of room, so 10 units occupy 2 packs, 10 of room,
    // and weigh 30.
    t[kTGoods].packSize = 4;
    t[kTGoods].volume = 5;
    t[kTGoods].perUnit[kSvMass] = 3;
    t[kTGoods].perUnit[kSvForwardThrust] = 99;  // not a cargo value: never reaches the status
    t[kTGenerator].kind = kGkGenerator;
    t[kTGenerator].power[kSvEnergy] = 50;
    t[kTTank].kind = kGkFuelTank;
    t[kTWeapon].kind = kGkWeapon;
    t[kTWeapon].power[kSvEnergy] = -5;
    t[kTPassive].passive = 1;
    t[kTDisplay].kind = kGkSpecial;
    t[kTProximity].kind = kGkSpecial;
    t[kTProximity].subIndex = 2;
    t[kTBeacon].kind = kGkSpecial;
    t[kTBeacon].subIndex = 3;
    t[kTDeflector].kind = kGkSpecial;
    t[kTDeflector].subIndex = 4;
    t[kTRepair].kind = kGkSpecial;
    t[kTRepair].subIndex = 1;
    t[kTThruster].kind = kGkThruster;
    GadgetType& m = t[kTModifier];
    m.kind = kGkAvionics;
    m.power[kSvSensor] = 50;  // percentage
    // The first flag of a pair marks a percentage, the second a value per step. A value with
    // neither flag goes to the per-tick additions.
    m.powerFlags[kSvSensor][0] = 1;
    m.power[kSvConcealment] = 20;  // per step
    m.powerFlags[kSvConcealment][1] = 1;
    m.power[kSvEnergy] = -10;  // draws energy: scaled by the pilot's power level
    m.damage[kSvTurningForce] = 100;  // collected into the per-tick additions
    // Ammunition for every template, so that the table passes the loader.
    for (int w = 0; w < kWeaponTemplateCount; ++w) {
        // 255 marks a template without ammunition, so no type is made for it.
        if (kTemplateAmmunition[w] == 255) continue;
        bool have = false;
        // The search covers the types appended so far, so templates that share an ammunition get a
        // single type between them.
        for (const GadgetType& g : t) have = have || (g.kind == kGkAmmunition && g.subIndex == kTemplateAmmunition[w]);
        if (have) continue;
        // Copied from the goods, so pack size and volume are not zero, which the loader would
        // refuse. The id is the size before the push and thus equals the new index; the first one
        // gets 13.
        GadgetType a = t[kTGoods];
        a.id = int16_t(t.size());
        a.kind = kGkAmmunition;
        a.subIndex = kTemplateAmmunition[w];
        t.push_back(a);
    }
    return t;
}

// Copies the records out unchanged, the form in which both the resource store and the loader check
// take a table.
std::vector<uint8_t> Bytes(const std::vector<GadgetType>& t) {
    std::vector<uint8_t> b(t.size() * sizeof(GadgetType));
    std::memcpy(b.data(), t.data(), b.size());
    return b;
}

class Gadgets : public UniverseHarness {
protected:
    Gadgets() { fixtureResources[kGadgetTableResource] = Bytes(BuildTypes()); }
    void SetUp() override {
        UniverseHarness::SetUp();
        // The call takes no ship, so the beacon memory is shared between tests. Without the reset,
        // a call made in one test could silence the beacon of another.
        ResetDistressBeacons();
    }

    // A player ship with five bays (engine, cargo of 20, systems, thruster, a disabled systems
    // bay), an empty list of six entries, a pilot state, full fuel and energy.
    GalObj* MakeFittedShip(uint16_t id = kPlayerObjectIdBase, int64_t x = 0) {
        GalObj* s = Make(0, x, 0, 0, id);
        uint16_t h = 0;
        auto* pilot = static_cast<PlayerPilotState*>(DREXL_NewHandle(&h, kPlayerPilotStateSize));
        std::memset(pilot, 0, kPlayerPilotStateSize);
        InitPlayerPilotState(*pilot, 0);
        // At 100 the pilot's power level leaves energy users unscaled, so tests that don't set it
        // can expect power times condition alone.
        pilot->powerLevel = 100;
        DREXL_UnRequest(pilot);
        s->auxHandle = h;
        auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&h, kBayTotal * sizeof(BayRecord)));
        std::memset(bays, 0, kBayTotal * sizeof(BayRecord));
        const uint8_t classes[kBayTotal] = {kBayEngine, kBayCargo, kBaySystems, kBayThruster, kBaySystems};
        for (int i = 0; i < kBayTotal; ++i) {
            bays[i].bayClass = classes[i];
            bays[i].enabled = i != kBDisabled;
            // The cargo bay holds 40, which is 8 packs of goods at 5 each; the other bays hold
            // 100, which is ten of the default gadgets.
            bays[i].capacity = bays[i].freeCapacity = i == kBCargo ? 40 : 100;
        }
        DREXL_UnRequest(bays);
        s->baysHandle = h;
        s->bayCount = kBayTotal;
        void* list = DREXL_NewHandle(&h, kListEntries * sizeof(GadgetEntry));
        std::memset(list, 0, kListEntries * sizeof(GadgetEntry));
        DREXL_UnRequest(list);
        s->gadgetsHandle = h;
        s->gadgetCount = 0;
        s->base.v[kSvFuel] = s->current.v[kSvFuel] = 1000;
        s->base.v[kSvEnergy] = s->current.v[kSvEnergy] = 1000;
        // Values per step are multiplied by this age, so at 1 they count exactly once.
        s->statusAge = 1;
        return s;
    }
    // Returns a copy so that the block can be released at once. The copy doesn't follow later
    // changes, so tests call this again after each step. The index is not checked and must lie
    // inside the six allocated entries.
    static GadgetEntry Entry(const GalObj* s, int i) {
        auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(s->gadgetsHandle, kDrexlMustExist));
        GadgetEntry copy = e[i];
        DREXL_UnRequest(e);
        return copy;
    }
    // Writes to the entry directly, past all installation and switching rules: mass, free room and
    // the ship's derived flags stay as they were. Tests use it to set up states that an
    // installation would not give.
    template <class F> static void EditEntry(GalObj* s, int i, F f) {
        auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(s->gadgetsHandle, kDrexlMustExist));
        f(e[i]);
        DREXL_UnRequest(e);
    }
    static BayRecord Bay(const GalObj* s, int b) {
        auto* bays = static_cast<BayRecord*>(DREXL_RequestHandle(s->baysHandle, kDrexlMustExist));
        BayRecord copy = bays[b];
        DREXL_UnRequest(bays);
        return copy;
    }
    // An ASSERT inside `f` leaves only `f`, so the pilot state is still released afterwards.
    template <class F> static void WithPilot(GalObj* s, F f) {
        PlayerPilotState* p = LockPlayerPilotState(s);
        ASSERT_NE(p, nullptr);
        f(*p);
        ReleasePlayerPilotState(p);
    }
};

// --- Installation ------------------------------------------------------------------------------

TEST_F(Gadgets, CargoPacksAndMerging) {
    struct Case {
        const char* what;
        int held, heldCondition;  // units already in the bay (0: none)
        int add, condition;
        int result, amount, condition2, free;
    };
    // Room follows whole packs of the total: 3 units and 1 more make 4, one pack, so 40 falls to
    // 35. Condition is the average weighted by units: 10 at 79 and 10 at 80 give 79.5, which would
    // be cut to 79, but better units must lift it, so 80. With 10 at 90 and 1 at 89 the result is
    // 989 / 11, cut to 89. Forty units would need 10 packs, 50 of room, and are refused.
    const Case cases[] = {
        {"10 units of pack 4 take 2 packs", 0, 0, 10, 100, 0, 10, 100, 30},
        {"one unit fills no pack", 0, 0, 1, 100, 0, 1, 100, 40},
        {"the fourth unit fills one", 3, 100, 1, 100, 0, 4, 100, 35},
        {"better units lift the condition by at least one", 10, 79, 10, 80, 0, 20, 80, 15},
        {"worse units lower it", 10, 90, 10, 50, 0, 20, 70, 15},
        {"worse units lower it by at least one", 10, 90, 1, 89, 0, 11, 89, 30},
        {"more than the bay holds", 0, 0, 40, 100, -1, 0, 0, 40},
        {"past 32,767 units", 32760, 100, 8, 100, -1, 32760, 100, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reuses object id 100, which is why the ship is removed at the end of the loop.
        GalObj* s = MakeFittedShip(uint16_t(100));
        if (c.held) {
            // Installed straight into the list, so the bay starts with its whole free room.
            GadgetEntry e{};
            e.type = kTGoods;
            e.kind = kGkCargo;
            e.bay = kBCargo;
            e.amount = int16_t(c.held);
            e.condition = uint8_t(c.heldCondition);
            EditEntry(s, 0, [&](GadgetEntry& x) { x = e; });
            s->gadgetCount = 1;
            auto* bays = static_cast<BayRecord*>(DREXL_RequestHandle(s->baysHandle, kDrexlMustExist));
            // Ten held units leave 40 - 2 x 5 = 30. For 32,760 units the same sum would fall far
            // below zero, so the bay is left free; the refusal then comes from the unit limit and
            // not from lack of room.
            bays[kBCargo].freeCapacity = int16_t(c.held < 100 ? 40 - (c.held / 4) * 5 : 40);
            DREXL_UnRequest(bays);
        }
        const int freeBefore = Bay(s, kBCargo).freeCapacity;
        const int32_t massBefore = s->base.v[kSvMass];
        EXPECT_EQ(AddGadgetOfType(s, kTGoods, kBCargo, c.add, c.condition), c.result);
        // A refused add into an empty bay must not leave an entry behind, while one refused on top
        // of held goods must keep the old entry.
        EXPECT_EQ(+s->gadgetCount, c.held || c.result == 0 ? 1 : 0);
        if (s->gadgetCount) {
            EXPECT_EQ(+Entry(s, 0).amount, c.amount);
            EXPECT_EQ(+Entry(s, 0).condition, c.condition2);
            EXPECT_EQ(+Entry(s, 0).on, 0);
        }
        // A refusal has to leave room and mass untouched. Mass is compared as a difference because
        // units written straight into the list were never added to it.
        EXPECT_EQ(+Bay(s, kBCargo).freeCapacity, c.result == 0 ? c.free : freeBefore);
        EXPECT_EQ(+s->base.v[kSvMass], massBefore + (c.result == 0 ? 3 * c.add : 0));
        EXPECT_EQ(+s->base.v[kSvForwardThrust], 0) << "cargo changes only the cargo values";
        RemoveObject(s);
    }
}

TEST_F(Gadgets, OtherBaysTakeOnePackAndAFullListRefuses) {
    GalObj* s = MakeFittedShip();
    EXPECT_EQ(AddGadgetOfType(s, kTEngine, kBEngine, 5, 90), 0);
    EXPECT_EQ(+Bay(s, kBEngine).freeCapacity, 90) << "one pack volume, whatever the amount";
    // Mass does count the units although room doesn't: 5 x 7 = 35.
    EXPECT_EQ(+s->base.v[kSvMass], 35);
    EXPECT_EQ(+Entry(s, 0).on, 1);
    // An engine outside an engine bay is installed switched off.
    EXPECT_EQ(AddGadgetOfType(s, kTEngine, kBSystems, 1, 100), 0);
    EXPECT_EQ(+Entry(s, 1).on, 0);
    EXPECT_EQ(+Entry(s, 1).power, 0);
    // Two engines are installed already, so four more entries bring the list to its limit of six.
    for (int i = 2; i < kListEntries; ++i) EXPECT_EQ(AddGadgetOfType(s, kTPassive, kBSystems, 1, 100), 0);
    // Taken after the list is full, to show that the refused gadget adds no mass.
    const int32_t mass = s->base.v[kSvMass];
    EXPECT_EQ(AddGadgetOfType(s, kTPassive, kBSystems, 1, 100), -1) << "a full list refuses";
    EXPECT_EQ(+s->gadgetCount, kListEntries);
    EXPECT_EQ(+s->base.v[kSvMass], mass);
    // The ammunition types sit right behind kTypeCount, so the bare count could be a valid type;
    // adding 200 goes past them. The next line tries the first bay number past the end.
    EXPECT_EQ(AddGadgetOfType(s, kTypeCount + 200, kBSystems, 1, 100), -1);
    EXPECT_EQ(AddGadgetOfType(s, kTPassive, kBayTotal, 1, 100), -1);
}

TEST_F(Gadgets, RemovalMovesAuxiliaryKeysAndGivesRoomBack) {
    // Installed in list order: passive 0, repair 1, display 2, goods 3. The auxiliary keys and the
    // index arguments below refer to these positions.
    GalObj* s = MakeFittedShip();
    ASSERT_EQ(AddGadgetOfType(s, kTPassive, kBSystems, 1, 100), 0);
    ASSERT_EQ(AddGadgetOfType(s, kTRepair, kBSystems, 1, 100), 0);
    ASSERT_EQ(AddGadgetOfType(s, kTDisplay, kBSystems, 1, 100), 0);
    ASSERT_EQ(AddGadgetOfType(s, kTGoods, kBCargo, 10, 100), 0);
    EXPECT_EQ(+s->repairDevice, 1);
    WithPilot(s, [](PlayerPilotState& p) {
        // A key holds a list index, and 255 means that none is assigned. Two keys share index 2 so
        // that the test sees each of them moved.
        const uint8_t keys[5] = {0, 1, 2, 255, 2};
        std::memcpy(p.auxDevices, keys, 5);
    });
    // Repair and display are both of the special kind, so sub-index 1 selects the repair device.
    // The two -1 arguments ask for the whole entry and for no particular list position.
    EXPECT_EQ(RemoveGadget(s, kGkSpecial, kAnyGadget, 1, -1, -1), 0);
    EXPECT_EQ(+s->gadgetCount, 3);
    EXPECT_EQ(+Entry(s, 1).type, +kTDisplay);
    EXPECT_EQ(+s->repairDevice, 0);
    // Three gadgets took 30 of the 100, and the removed one gives 10 back.
    EXPECT_EQ(+Bay(s, kBSystems).freeCapacity, 80);
    WithPilot(s, [](PlayerPilotState& p) {
        // The key of the removed entry becomes 255, keys behind it drop by one from 2 to 1, and
        // key 0 in front of it stays.
        const uint8_t keys[5] = {0, 255, 1, 255, 1};
        EXPECT_EQ(std::memcmp(p.auxDevices, keys, 5), 0);
    });
    // Cargo: packs given back as the amount crosses them; an amount above the holding is clamped.
    EXPECT_EQ(RemoveGadget(s, kGkCargo, kBCargo, kAnyGadget, 3, -1), 0);
    // Going from 10 to 7 units drops from two whole packs to one, so 5 of room comes back: 30 to
    // 35.
    EXPECT_EQ(+Entry(s, 2).amount, 7);
    EXPECT_EQ(+Bay(s, kBCargo).freeCapacity, 35);
    // Here the last argument names list index 2, the goods. Only 7 units are left, so asking for
    // 500 removes them all and the entry with them.
    EXPECT_EQ(RemoveGadget(s, kGkCargo, kAnyGadget, kAnyGadget, 500, 2), 0);
    EXPECT_EQ(+s->gadgetCount, 2);
    EXPECT_EQ(+Bay(s, kBCargo).freeCapacity, 40);
    // What remains is the passive gadget and the display at 7 each; the goods and the repair
    // device took their mass along.
    EXPECT_EQ(+s->base.v[kSvMass], 14);
    // A result of 1 says that nothing was removed: first no entry of the kind is left, then index
    // 9 lies past the list.
    EXPECT_EQ(RemoveGadget(s, kGkCargo, kAnyGadget, kAnyGadget, 1, -1), 1);
    EXPECT_EQ(RemoveGadget(s, kGkCargo, kAnyGadget, kAnyGadget, 1, 9), 1);
    // The display is found at index 1, its place after the repair device in front of it went. A
    // search that finds nothing gives -1.
    EXPECT_EQ(FindGadgetOfKind(kGkSpecial, s, kAnyGadget, 0), 1);
    EXPECT_EQ(FindGadgetOfKind(kGkSpecial, s, kBCargo, kAnyGadget), -1);
    EXPECT_EQ(GetGadgetTypeAmount(kTPassive, s), 1);
}

// --- Switching ---------------------------------------------------------------------------------

TEST_F(Gadgets, ToggleRefusals) {
    struct Case {
        const char* what;
        int type, bay;
        bool noFuel, noEnergy, startOn;
        int on, power;  // after one toggle
    };
    // Refusals depend on the bay class and on what the type draws. Engine and thruster need their
    // own class of bay, and a type with negative fuel or energy power can't start while that store
    // is empty. The last two cases go the other way: a generator without a fuel draw and a tank
    // without an energy draw can't be switched off.
    const Case cases[] = {
        {"an engine in its bay switches off", kTEngine, kBEngine, false, false, true, 0, 0},
        {"and on again", kTEngine, kBEngine, false, false, false, 1, 100},
        {"an engine outside an engine bay stays off", kTEngine, kBSystems, false, false, false, 0, 0},
        {"a thruster outside a thruster bay stays off", kTThruster, kBEngine, false, false, false, 0, 0},
        {"a thruster in its bay", kTThruster, kBThruster, false, false, false, 1, 100},
        {"nothing runs in a cargo bay", kTPassive, kBCargo, false, false, false, 0, 0},
        {"a fuel burner without fuel", kTEngine, kBEngine, true, false, false, 0, 0},
        {"an energy user without energy", kTWeapon, kBSystems, false, true, false, 0, 0},
        {"an energy user with energy", kTWeapon, kBSystems, false, false, false, 1, 100},
        {"a passive entry switches without power", kTPassive, kBSystems, false, false, false, 1, 0},
        {"a generator without a fuel need stays on", kTGenerator, kBSystems, false, false, true, 1, 100},
        {"a tank without an energy need stays on", kTTank, kBSystems, false, false, true, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GalObj* s = MakeFittedShip(uint16_t(100));
        ASSERT_EQ(AddGadgetOfType(s, c.type, c.bay, 1, 100), 0);
        // The starting state is written directly, because the installation picks its own from the
        // type and the bay.
        EditEntry(s, 0, [&](GadgetEntry& e) {
            e.on = c.startOn;
            e.power = c.startOn ? 100 : 0;
        });
        // Only the current status is emptied; the stores in the base status stay at 1000, so the
        // toggle has to go by the current one.
        if (c.noFuel) s->current.v[kSvFuel] = 0;
        if (c.noEnergy) s->current.v[kSvEnergy] = 0;
        ToggleGadget(s, 0);
        EXPECT_EQ(+Entry(s, 0).on, c.on);
        EXPECT_EQ(+Entry(s, 0).power, c.power);
        RemoveObject(s);
    }
    GalObj* s = MakeFittedShip();
    ToggleGadget(s, 0);  // nothing installed
    // Indexes below zero and past the list must be ignored.
    ToggleGadget(s, -1);
    ToggleGadget(s, 300);
    const uint16_t list = s->gadgetsHandle;
    // A count of 3 with no block behind it: the functions must check the handle and not rely on
    // the count.
    s->gadgetsHandle = 0;
    s->gadgetCount = 3;
    ToggleGadget(s, 1);  // no gadget block
    EXPECT_EQ(FindGadgetOfKind(kGkEngine, s, kAnyGadget, kAnyGadget), -1);
    // The real list goes back with a matching count, so the ship is consistent again when the test
    // ends.
    s->gadgetsHandle = list;
    s->gadgetCount = 0;
}

TEST_F(Gadgets, ReapplyLeavesTheAlwaysOnEntriesOn) {
    GalObj* s = MakeFittedShip();
    ASSERT_EQ(AddGadgetOfType(s, kTEngine, kBEngine, 1, 100), 0);
    ASSERT_EQ(AddGadgetOfType(s, kTGenerator, kBSystems, 1, 100), 0);
    ASSERT_EQ(AddGadgetOfType(s, kTWeapon, kBSystems, 1, 100), 0);
    auto* types = static_cast<GadgetType*>(DREXL_RequestResource(ResourceId(kArchiveGame, kGadgetTableResource, true)));
    // Written into the loaded table itself, so later requests of the resource see the change.
    types[kTWeapon].alwaysOn = 100;
    DREXL_UnRequest(types);
    // Starts the weapon off, so that finding it on afterwards proves the call switched it on and
    // did not merely leave it alone.
    EditEntry(s, 2, [](GadgetEntry& e) { e.on = 0; });
    ReapplyGadgetToggles(s);
    // The engine was on from its installation and the call turns it off, since neither an
    // always-on level nor a missing fuel need holds it.
    EXPECT_EQ(+Entry(s, 0).on, 0);
    EXPECT_EQ(+Entry(s, 1).on, 1) << "a generator that cannot be switched off";
    EXPECT_EQ(+Entry(s, 2).on, 1);
    EXPECT_EQ(+Entry(s, 2).power, 100);
}

TEST_F(Gadgets, PowerRatingsAndTheSpecialEngine) {
    GalObj* s = MakeFittedShip();
    ASSERT_EQ(AddGadgetOfType(s, kTEngine, kBEngine, 1, 80), 0);
    ASSERT_EQ(AddGadgetOfType(s, kTWeapon, kBSystems, 1, 60), 0);
    // Sub-index 127 is the one that raises specialEngine, and only when the engine can run at a
    // power above 20.
    EditEntry(s, 0, [](GadgetEntry& e) { e.subIndex = 127; });
    SetGadgetKindPower(kGkEngine, s, 50, kAnyGadget, kAnyGadget);
    EXPECT_EQ(+Entry(s, 0).power, 50);
    EXPECT_EQ(+s->specialEngine, 1);
    // The rating is power times condition: 50 % of 80 is 40.
    EXPECT_EQ(GetGadgetKindRating(kGkEngine, s, kAnyGadget, kAnyGadget), 40);
    // Matters only for the weapon, which draws energy: 100 % power x condition 60 x pilot level 50
    // % gives 30. The engine draws fuel and is not scaled.
    WithPilot(s, [](PlayerPilotState& p) { p.powerLevel = 50; });
    EditEntry(s, 1, [](GadgetEntry& e) { e.power = 100; });
    EXPECT_EQ(GetGadgetKindRating(kGkWeapon, s, kAnyGadget, kAnyGadget), 30) << "scaled by the pilot's power";
    EXPECT_EQ(GetUsableGadgetKindRating(kGkWeapon, s, kAnyGadget, kAnyGadget), 30);
    // While the overload timer runs, an energy user has no usable rating, whatever its condition.
    s->energyOverloadTimer = 5;
    EXPECT_EQ(GetUsableGadgetKindRating(kGkWeapon, s, kAnyGadget, kAnyGadget), 0);
    // Level 10 is not above 20, so the flag set earlier is cleared.
    SetGadgetKindPower(kGkEngine, s, 10, kAnyGadget, kAnyGadget);
    EXPECT_EQ(+s->specialEngine, 0);
}

TEST_F(Gadgets, SettingAPowerLevelSkipsOnlyWhatItWouldNotChange) {
    // The cases separate two effects of one call: writing the power and deciding the engine flag.
    // The flag is worked out even when the power already matches, so an early exit on an unchanged
    // level would break the first case.
    struct Case {
        const char* what;
        int8_t sub;
        uint8_t start;
        bool fuel;
        int32_t set;
        int wantPower, wantFlag;
    } cases[] = {
        {"already at the level, a sub-127 engine still raises the flag", 127, 50, true, 50, 50, 1},
        {"already at the level but unable to run: no flag", 127, 50, false, 50, 50, 0},
        {"unable to run keeps its power", 127, 10, false, 30, 10, 0},
        {"20 is not above 20", 127, 20, true, 20, 20, 0},
        {"a level past 255 is held to 255", 127, 255, true, 300, 255, 1},
        {"another sub-index never raises the flag", 0, 50, true, 50, 50, 0},
        {"a new level is written", 0, 5, true, 1, 1, 0},
    };
    for (const Case& c : cases) {
        GalObj* s = MakeFittedShip();
        ASSERT_EQ(AddGadgetOfType(s, kTEngine, kBEngine, 1, 80), 0);
        EditEntry(s, 0, [&](GadgetEntry& e) {
            e.subIndex = c.sub;
            e.power = c.start;
        });
        // Starting from 1 makes each expected 0 prove that the call cleared the flag, and not that
        // it was never set.
        s->specialEngine = 1;  // cleared by every engine power setting
        s->current.v[kSvFuel] = c.fuel ? 1000 : 0;
        SetGadgetKindPower(kGkEngine, s, c.set, kAnyGadget, kAnyGadget);
        EXPECT_EQ(+Entry(s, 0).power, c.wantPower) << c.what;
        EXPECT_EQ(+s->specialEngine, c.wantFlag) << c.what;
        RemoveObject(s);
    }
}

TEST_F(Gadgets, OneListLockServesSeveralQueriesAndReleasesWhatItRequested) {
    GalObj* s = MakeFittedShip();
    ASSERT_EQ(AddGadgetOfType(s, kTWeapon, kBSystems, 1, 60), 0);
    ASSERT_EQ(AddGadgetOfType(s, kTWeapon, kBDisabled, 1, 90), 0);
    EditEntry(s, 0, [](GadgetEntry& e) { e.power = 0; });
    // Its power starts at zero and it sits in the bay that is switched off, so with
    // needsEnabledBay set it must refuse the level given below.
    EditEntry(s, 1, [](GadgetEntry& e) {
        e.power = 0;
        e.needsEnabledBay = 1;
    });
    // The test holds a request of its own so that the table stays loaded and its request count can
    // be compared before, during and after the list object's life.
    const void* table = DREXL_RequestResource(ResourceId(kArchiveGame, kGadgetTableResource, true));
    ASSERT_NE(table, nullptr);
    const int tableRequests = DREXL_RequestCount(table);
    {
        // The list object takes its table request when it is built and gives it back at the
        // closing brace, so this block sets how long the lock lasts.
        const GadgetList list(s);
        EXPECT_EQ(list.KindRating(kGkWeapon, kAnyGadget, kAnyGadget), 0);
        list.SetKindPower(*s, kGkWeapon, 100, kAnyGadget, kAnyGadget);
        EXPECT_EQ(list.KindRating(kGkWeapon, kAnyGadget, kAnyGadget), 60) << "the bay that is off keeps its gadget unpowered";
        // The usable rating leaves the present power out: this entry stands at 0 and still gives
        // 90, its condition at pilot level 100.
        EXPECT_EQ(list.UsableKindRating(kGkWeapon, kBDisabled, kAnyGadget), 90);
        // Still one more request after four queries, so the queries share the lock and don't
        // request the table again.
        EXPECT_EQ(DREXL_RequestCount(table), tableRequests + 1);
    }
    EXPECT_EQ(DREXL_RequestCount(table), tableRequests);
    EXPECT_EQ(+Entry(s, 0).power, 100);
    EXPECT_EQ(+Entry(s, 1).power, 0);
    DREXL_UnRequest(table);
    // A kind past the quick bit set (a bad kind in saved data) is still matched exactly.
    EditEntry(s, 0, [](GadgetEntry& e) { e.kind = 40; });
    // No entry has kind 41, so the neighbouring kind 40 must keep its 100.
    SetGadgetKindPower(41, s, 70, kAnyGadget, kAnyGadget);
    EXPECT_EQ(+Entry(s, 0).power, 100);
    SetGadgetKindPower(40, s, 70, kAnyGadget, kAnyGadget);
    EXPECT_EQ(+Entry(s, 0).power, 70);
}

// --- The per-tick step and the modifiers ---------------------------------------------------------

TEST_F(Gadgets, ModifierFlagPairs) {
    struct Case {
        int power, condition, pilotPower, age;
        int32_t concealment, turning, sensor;  // base 4 after the tick, additions 8, current 2
    };
    // The factor is the gadget's power times the pilot's level, as the modifier draws energy. In
    // the third case 50 % x 50 % = 25 %: concealment 20 becomes 5, and sensor gains 12.5 % of 100,
    // cut to 112. Condition doesn't weaken the power values; it drives the damage block by what it
    // lacks, so at 60 the 100 for turning force counts 40 %.
    const Case cases[] = {
        {100, 100, 100, 1, 20, 0, 150},  // per step 20; percentage 150 % of 100
        {50, 100, 100, 2, 20, 0, 125},   // age 2 at half power; 125 %
        {50, 100, 50, 1, 5, 0, 112},     // the pilot's power level scales an energy user
        {100, 60, 100, 1, 20, 40, 150},  // damage 40 adds to the per-tick additions
        {0, 60, 100, 1, 0, 40, 100},     // unpowered: damage only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "power " << c.power << " condition " << c.condition << " pilot "
                                        << c.pilotPower << " age " << c.age);
        GalObj* s = MakeFittedShip(uint16_t(100));
        ASSERT_EQ(AddGadgetOfType(s, kTModifier, kBSystems, 1, c.condition), 0);
        EditEntry(s, 0, [&](GadgetEntry& e) {
            e.on = 1;
            e.power = uint8_t(c.power);
        });
        WithPilot(s, [&](PlayerPilotState& p) { p.powerLevel = int8_t(c.pilotPower); });
        s->statusAge = uint8_t(c.age);
        // The tick adds into this block, so it is cleared to leave only the modifier's own share.
        s->additions = ShipStatus{};
        TickActiveGadgets(s);
        EXPECT_EQ(+s->base.v[kSvConcealment], c.concealment);
        EXPECT_EQ(+s->additions.v[kSvTurningForce], c.turning);
        EXPECT_EQ(+s->base.v[kSvSensor], 0) << "percentages are not added";
        // Percentages work on the current status in a separate call after the tick. From 100 the
        // result reads directly as a percentage.
        s->current.v[kSvSensor] = 100;
        ApplyGadgetModifiers(s);
        EXPECT_EQ(+s->current.v[kSvSensor], c.sensor);
        RemoveObject(s);
    }
}

TEST_F(Gadgets, ModifierBlocksReadEveryValueAndAZeroFactorScalesOnlyPerStepPercentages) {
    // With value 50, age 3 and factor 100 a per-step value gives 1000 + 50 x 3 = 1150 and a
    // percentage 200 x 150 % = 300. With both flags and factor 0 the percentage shrinks to 100 %,
    // yet the age still multiplies: 200 x 3 = 600. The last two cases show that each flag alone
    // does nothing at factor 0.
    struct Case {
        int index;
        uint8_t percentage, perStep;
        int32_t factor;
        int32_t additions, base, current;  // from 0, 1000 and 200 at status age 3, value 50
    } cases[] = {
        {0, 0, 0, 100, 50, 1000, 200},    // added to the per-tick additions
        {30, 0, 1, 100, 0, 1150, 200},    // per step: x the status age into the base
        {15, 1, 0, 100, 0, 1000, 300},    // a percentage: 150 % of the current value
        {30, 1, 1, 0, 0, 1000, 600},      // at factor 0 a per-step percentage still takes the age
        {0, 0, 1, 0, 0, 1000, 200},
        {15, 1, 0, 0, 0, 1000, 200},
    };
    // One ship serves all cases, as the status blocks that change are local to the loop.
    GalObj* s = Make(1);
    s->statusAge = 3;
    for (const Case& c : cases) {
        int32_t values[kShipValueCount] = {};
        values[c.index] = 50;
        uint8_t flags[kShipValueCount][2] = {};
        flags[c.index][0] = c.percentage;
        flags[c.index][1] = c.perStep;
        ShipStatus additions{}, base{}, current{};
        base.v[c.index] = 1000;
        current.v[c.index] = 200;
        // The two calls share the work by flag: this one handles plain and per-step values and
        // passes over percentages, the next one handles percentages only. Running both for each
        // case shows that neither touches the other's values.
        ApplyStatModifierBlock(s, additions, base, values, flags, c.factor, false);
        ApplyStatPercentageBlock(s, current, current, values, flags, c.factor, false);
        EXPECT_EQ(+additions.v[c.index], c.additions) << c.index << " factor " << c.factor;
        EXPECT_EQ(+base.v[c.index], c.base) << c.index << " factor " << c.factor;
        EXPECT_EQ(+current.v[c.index], c.current) << c.index << " factor " << c.factor;
    }
}

TEST_F(Gadgets, TheTickSwitchesOffWhatHasNoFuelAndCountsTheOverloadDown) {
    GalObj* s = MakeFittedShip();
    ASSERT_EQ(AddGadgetOfType(s, kTEngine, kBEngine, 1, 100), 0);
    ASSERT_EQ(+Entry(s, 0).on, 1);
    s->current.v[kSvFuelFlow] = 10;
    // The timer falls by the status age and not by one: 3 - 2 leaves 1 after the first tick. The
    // second would reach -1 and is held at 0.
    s->fuelOverloadTimer = 3;
    s->statusAge = 2;
    TickActiveGadgets(s);
    EXPECT_EQ(+s->fuelOverloadTimer, 1);
    EXPECT_EQ(+Entry(s, 0).on, 0) << "a running overload timer stops a fuel burner";
    EXPECT_TRUE(outputs.Of("hud").empty());
    TickActiveGadgets(s);
    EXPECT_EQ(+s->fuelOverloadTimer, 0);
    const auto hud = outputs.Of("hud");
    // The two messages come in the tick that ends the overload; the first tick, with the timer
    // still running, posted none.
    ASSERT_EQ(hud.size(), 2u);
    EXPECT_EQ(hud[0].value, 53);
    EXPECT_EQ(hud[1].value, 54);
}

// --- Special functions -----------------------------------------------------------------------------

TEST_F(Gadgets, DisplayValueAndDeflector) {
    GalObj* s = MakeFittedShip();
    ASSERT_EQ(AddGadgetOfType(s, kTDisplay, kBSystems, 1, 80), 0);
    ASSERT_EQ(AddGadgetOfType(s, kTDeflector, kBSystems, 1, 90), 0);
    // Half power at condition 80 shows 40, while the deflector at full power gives its condition,
    // 90.
    EditEntry(s, 0, [](GadgetEntry& e) { e.power = 50; });
    EditEntry(s, 1, [](GadgetEntry& e) { e.power = 100; });
    TickActiveGadgets(s);
    EXPECT_EQ(+s->displayValue, 40);
    EXPECT_EQ(+s->collisionBehaviour, 90);
    // Switching off clears the ship's values at once, with no further tick in between.
    ToggleGadget(s, 0);
    ToggleGadget(s, 1);
    EXPECT_EQ(+s->displayValue, 0);
    EXPECT_EQ(+s->collisionBehaviour, 0);
}

TEST_F(Gadgets, ProximitySensorSeesATargetInItsOwnSectorOnly) {
    GalObj* s = MakeFittedShip();
    ASSERT_EQ(AddGadgetOfType(s, kTProximity, kBSystems, 1, 100), 0);
    EditEntry(s, 0, [](GadgetEntry& e) { e.power = 100; });
    GalObj* near = Make(1, 150, 0, 0);
    // Farther away than a signed 32-bit offset can express, so this target lies in another sector.
    GalObj* far = Make(1, 3000000000LL, 0, 0);
    // Sets the target, runs one tick and reads the flag back. The -1 stands out from both real
    // results if the pilot state can't be locked.
    auto flagWith = [&](const GalObj* target) {
        WithPilot(s, [&](PlayerPilotState& p) { p.target = target ? target->uniqueId : 0; });
        TickActiveGadgets(s);
        int flag = -1;
        WithPilot(s, [&](PlayerPilotState& p) { flag = p.proximityFlag; });
        return flag;
    };
    EXPECT_EQ(flagWith(near), 1);  // 150 < 1000 x 100 / 5
    EXPECT_EQ(flagWith(far), 0);
    // Asked again after a miss, to show that the flag is worked out anew in each tick.
    EXPECT_EQ(flagWith(near), 1);
    EXPECT_EQ(flagWith(nullptr), 0);
    // The reach is 1000 less this concealment, times the rating, over 5. At 999 it is 1 x 100 / 5
    // = 20, short of the 150 to the target.
    near->current.v[kSvConcealment2] = 999;  // 150 > 1 x 100 / 5
    EXPECT_EQ(flagWith(near), 0);
}

TEST_F(Gadgets, DistressBeaconCallsOncePerInterval) {
    GalObj* s = MakeFittedShip();
    std::strcpy(s->name, "Kestrel");
    GalObj* gate = Make(19, 5000, 0, 0);
    std::strcpy(gate->name, "Vey Gate");
    ASSERT_EQ(AddGadgetOfType(s, kTBeacon, kBSystems, 1, 100), 0);
    // The beacon is installed switched on, so it is put off first; the toggle below then really
    // switches it on and makes the call.
    EditEntry(s, 0, [](GadgetEntry& e) { e.on = 0; e.power = 0; });
    Sim().frame = 100;
    ToggleGadget(s, 0);
    ASSERT_EQ(outputs.Of("comm").size(), 1u);
    EXPECT_EQ(outputs.Of("comm")[0].text, "General distress received from Kestrel near Vey Gate.");
    // An even number of toggles leaves the beacon on for the ticks below. Switching it on again
    // must not get round the interval.
    for (int i = 0; i < 6; ++i) ToggleGadget(s, 0);  // off and on again, three times
    EXPECT_EQ(outputs.Of("comm").size(), 1u);
    // 412 frames after the call at frame 100 it is too early; at frame 1024, after 924 frames, the
    // beacon calls again. The distress flag is set even in the tick that sends nothing.
    Sim().frame = 512;
    TickActiveGadgets(s);
    EXPECT_EQ(+s->distressFlag, 1);
    EXPECT_EQ(outputs.Of("comm").size(), 1u) << "too soon after the last call";
    Sim().frame = 1024;
    TickActiveGadgets(s);
    EXPECT_EQ(outputs.Of("comm").size(), 2u);
}

TEST_F(Gadgets, LogConcealerAndModelParts) {
    GalObj* s = MakeFittedShip();
    EXPECT_EQ(HasActiveLogConcealer(s), 0);
    ASSERT_EQ(AddGadgetOfType(s, kTPassive, kBSystems, 1, 100), 0);
    // The entry is turned into the concealer in place. The smallest power is enough, but condition
    // must be above 25: 26 works and 25 doesn't.
    EditEntry(s, 0, [](GadgetEntry& e) { e.type = kLogConcealerType; e.power = 1; e.condition = 26; });
    EXPECT_EQ(HasActiveLogConcealer(s), 1);
    EditEntry(s, 0, [](GadgetEntry& e) { e.condition = 25; });
    EXPECT_EQ(HasActiveLogConcealer(s), 0);

    DetachModelPart(s, 33);
    // An ASSERT, because the request on the next line needs an existing block, which the
    // detachment has to provide.
    ASSERT_NE(s->modelStateHandle, 0);
    auto* m = static_cast<ModelState*>(DREXL_RequestHandle(s->modelStateHandle, kDrexlMustExist));
    // Detaching part 33 clears bit 1 and leaves the other 31 bits set, hence index 1 is gone and
    // index 2 is still present.
    EXPECT_EQ(+m->presentMask, 0xFFFFFFFDu);
    EXPECT_FALSE(IsModelPartPresent(*m, 1));
    EXPECT_TRUE(IsModelPartPresent(*m, 2));
    // A nonzero part marks the state as belonging to a detached part. Index 2 then reads as absent
    // although its mask bit is still set.
    m->part = 4;
    EXPECT_FALSE(IsModelPartPresent(*m, 2)) << "a detached part shows no parts";
    DREXL_UnRequest(m);
}

TEST_F(Gadgets, CargoScanLeavesOutHiddenTypes) {
    GalObj* s = MakeFittedShip();
    ASSERT_EQ(AddGadgetOfType(s, kTPassive, kBSystems, 1, 100), 0);
    ASSERT_EQ(AddGadgetOfType(s, kTGoods, kBCargo, 4, 100), 0);
    ASSERT_EQ(AddGadgetOfType(s, kTDisplay, kBSystems, 1, 100), 0);
    auto* types = static_cast<GadgetType*>(DREXL_RequestResource(ResourceId(kArchiveGame, kGadgetTableResource, true)));
    // A name that begins with an asterisk hides its type from the scan. The change is made in the
    // loaded table, where the scan reads it.
    types[kTGoods].name[0] = '*';
    DREXL_UnRequest(types);
    // Left unset, so the 255 found behind the results must have been written by the scan.
    uint8_t scan[128];
    EXPECT_EQ(ScanTargetGadgets(s, scan), 2);
    // The goods sit between these two in the list; the scan closes the gap and doesn't leave a
    // mark where a hidden type was skipped.
    EXPECT_EQ(scan[0], kTPassive);
    EXPECT_EQ(scan[1], kTDisplay);
    EXPECT_EQ(scan[2], 255);
    EXPECT_EQ(scan[127], 255);
    // The full capacity counts, not what is free: the four units of goods take up 5 of the 40.
    EXPECT_EQ(TotalBayCapacity(s, kBayCargo), 40);
}

TEST(ClosingSpeed, ProjectsTheRelativeVelocityOnTheSeparation) {
    // The separation comes first, then our velocity and the other's. A positive result means the
    // gap shrinks: the other moving at -100 along a separation of +1000 closes at 100, and our own
    // flight at -100 opens it. Sideways motion counts nothing.
    const int32_t s[3] = {1000, 0, 0}, still[3] = {0, 0, 0};
    const int32_t towards[3] = {-100, 0, 0}, across[3] = {0, 100, 0};
    EXPECT_EQ(GetClosingSpeed(s, still, towards), 100);
    EXPECT_EQ(GetClosingSpeed(s, towards, still), -100);
    EXPECT_EQ(GetClosingSpeed(s, still, across), 0);
    EXPECT_EQ(GetClosingSpeed(s, still, still), 0);
    const int32_t none[3] = {0, 0, 0};
    // A separation of zero has no direction to project on and would divide by zero, so the result
    // is 0.
    EXPECT_EQ(GetClosingSpeed(none, still, towards), 0);
}

// --- The loader ----------------------------------------------------------------------------------

TEST(GadgetTableRules, RefuseOneBadTablePerRule) {
    const std::vector<GadgetType> good = BuildTypes();
    const std::vector<uint8_t> goodBytes = Bytes(good);
    // The unspoiled table must pass first; otherwise the refusals below would prove nothing about
    // the single rule each case breaks.
    ASSERT_EQ(CheckGadgetTable(goodBytes.data(), goodBytes.size()), "");
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing and change only
        // the table they are given.
        void (*spoil)(std::vector<GadgetType>&);
    };
    const Case cases[] = {
        {"id", [](std::vector<GadgetType>& t) { t[3].id = 4; }},
        {"no engine", [](std::vector<GadgetType>& t) { t[kTEngine].listPrice = 0; }},
        {"hidden engine", [](std::vector<GadgetType>& t) { t[kTEngine].name[0] = '*'; }},
        {"special function 7", [](std::vector<GadgetType>& t) { t[kTDisplay].subIndex = 7; }},
        {"weapon template 23", [](std::vector<GadgetType>& t) { t[kTWeapon].subIndex = 23; }},
        {"pack size 0", [](std::vector<GadgetType>& t) { t[kTGoods].packSize = 0; }},
        {"pack volume 0", [](std::vector<GadgetType>& t) { t[kTGoods].volume = 0; }},
        {"kind 14", [](std::vector<GadgetType>& t) { t[2].kind = 14; }},
        {"unended name", [](std::vector<GadgetType>& t) { std::memset(t[2].name, 'A', sizeof t[2].name); }},
        {"percentage and per step", [](std::vector<GadgetType>& t) {
             // The loader refuses a damage value that is both a percentage and per step, although
             // the block functions tested above can work with the pair.
             t[kTModifier].damageFlags[5][0] = t[kTModifier].damageFlags[5][1] = 1;
         }},
        {"unfed ammunition", [](std::vector<GadgetType>& t) {
             // Moves this ammunition to a number that no template asks for, so templates that use
             // 22 are left without a type.
             for (GadgetType& g : t)
                 if (g.kind == kGkAmmunition && g.subIndex == 22) g.subIndex = 200;
         }},
        {"257 types", [](std::vector<GadgetType>& t) {
             // Each added type gets its own index as id, so the table breaks only the limit on the
             // number of types and not the id rule.
             while (t.size() < 257) {
                 t.push_back(t[kTGoods]);
                 t.back().id = int16_t(t.size() - 1);
             }
         }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that spoiled entries don't add up and hide which rule was
        // checked.
        std::vector<GadgetType> t = good;
        c.spoil(t);
        const std::vector<uint8_t> b = Bytes(t);
        EXPECT_NE(CheckGadgetTable(b.data(), b.size()), "") << c.what;
    }
    // The cases above only ask for some message; this one pins the exact text for a table without
    // a priced engine.
    std::vector<GadgetType> noEngine = good;
    noEngine[kTEngine].listPrice = 0;
    const std::vector<uint8_t> b = Bytes(noEngine);
    EXPECT_EQ(CheckGadgetTable(b.data(), b.size()), "Error 194: No engines in gadget file");
    // One byte short, the data no longer divides into whole records, and an absent table must be
    // refused as well.
    EXPECT_NE(CheckGadgetTable(goodBytes.data(), goodBytes.size() - 1), "");
    EXPECT_NE(CheckGadgetTable(nullptr, 0), "");
}

}  // namespace
