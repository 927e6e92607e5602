// The weapon list, firing by bay, the shots of each fire type and the target choices, on a
// small gadget table and ships built by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "story/services.h"
#include "tools/textc/textcompile.h"
#include "universe/flight/fire_dispatch.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/weapon_templates.h"
#include "universe/flight/weapons.h"
#include "universe/objects.h"
#include "universe/solar/base_block.h"
#include "universe/system_points.h"
#include "universe/tests/test_tick_fixture.h"

namespace {

// A copy of a value, so that checks never bind a reference to a packed record field.
template <class T>
T V(T v) {
    return v;
}

// Gadget types of the fixture table.
enum : int16_t {
    // The ores fill the end of the table: 13 types from 91 to 103, which is why kTypeCount is 104
    // and the mining test walks 13 types.
    kTLauncher1 = 0, kTAvionics = 1, kTEpb = 2, kTEpbAmmo = 3, kTIcarus = 4, kTIcarusAmmo = 5, kTRocket = 6,
    kTRocketAmmo = 7, kTMaser = 8, kTLauncher2 = 50, kTLauncher3 = 51, kTLauncher4 = 52, kTFirstOre = 91,
    kTypeCount = 104,
};
// Bays of the fixture ship.
enum : uint8_t { kBayAv = 0, kBayW1 = 1, kBayW2 = 2, kBayCargoHold = 3, kBaySys = 4, kFixtureBays = 5 };
// Room in a ship's gadget block. Amount copies into an array of the same length, so the two must
// stay equal for it to see every entry.
constexpr int kListEntries = 32;

constexpr int kTwoPointStation = 900, kOnePointStation = 903, kPartedShip = 901;

// Builds the gadget table as raw bytes, the form in which the fixture serves it as a resource.
// Types start as devices, or as cargo from the first ore on, and the few that the tests need are
// then changed.
std::vector<uint8_t> GadgetTableBytes() {
    std::vector<GadgetType> t(kTypeCount);
    std::memset(static_cast<void*>(t.data()), 0, t.size() * sizeof(GadgetType));
    for (int i = 0; i < kTypeCount; ++i) {
        t[i].id = static_cast<int16_t>(i);
        t[i].packSize = 1;
        t[i].volume = 1;
        t[i].kind = i >= kTFirstOre ? kGkCargo : kGkDevice;
        t[i].initialOn = 1;
        t[i].alwaysOn = 100;
        std::snprintf(t[i].name, sizeof t[i].name, "T%d", i);
    }
    // The sub index ties a gadget to its template row: the EPB is row 0, the Icarus 4, the Maser 9
    // and the rocket 12. Ammunition carries the sub index of the weapon it feeds.
    auto weapon = [&](int type, int sub) {
        t[type].kind = kGkWeapon;
        t[type].subIndex = static_cast<uint8_t>(sub);
    };
    auto ammo = [&](int type, int sub) {
        t[type].kind = kGkAmmunition;
        t[type].subIndex = static_cast<uint8_t>(sub);
    };
    t[kTAvionics].kind = kGkAvionics;
    weapon(kTEpb, 0);
    ammo(kTEpbAmmo, 0);
    weapon(kTIcarus, 4);
    ammo(kTIcarusAmmo, 4);
    weapon(kTRocket, 12);
    ammo(kTRocketAmmo, 12);
    weapon(kTMaser, 9);
    std::vector<uint8_t> bytes(t.size() * sizeof(GadgetType));
    std::memcpy(bytes.data(), t.data(), bytes.size());
    return bytes;
}

class Weapons : public TickHarness {
protected:
    Weapons() {
        // The resources are filled in the constructor because it runs before SetUp, so they are in
        // place when the harness starts.
        fixtureResources[kGadgetTableResource] = GadgetTableBytes();
        // Each model gets its own radius, the id modulo 1000 plus 7, so a shot's radius shows
        // which model it took. Model 3011 gives 18 and model 94 gives 101.
        for (int model : {100, 3011, 94, 95, 80, 721, 8, 9, 10, 4517, 4518})
            fixtureResources[model] = BuildModelFixture({float(model % 1000 + 7)});
        // Two mounting points, type 12 with key 5 and type 14 with key 6. The mine test expects
        // the keys in that order.
        fixtureResources[kTwoPointStation] =
            BuildPointModelFixture(1000, {{12, 0, 5, {0, 0, 500}, {0, 0, 0}}, {14, 0, 6, {0, 0, -500}, {0, 0, 0}}});
        fixtureResources[kOnePointStation] = BuildPointModelFixture(1000, {{200, 0, 1, {0, 0, 0}, {0, 0, 0}}});
        // The two points of type 136 are the turrets, with keys 1 and 2 at 1000 ahead of and
        // behind the centre. Key 9 is there to lie past the system count that the subsystem test
        // sets.
        fixtureResources[kPartedShip] = BuildPointModelFixture(1000, {
            {129, 0, 0, {0, 0, 0}, {0, 0, 0}},
            {136, 0, 1, {0, 0, 1000}, {0, 0, 0}},
            {136, 1, 2, {0, 0, -1000}, {0, 0, 0}},
            {130, 0, 3, {0, 0, 0}, {0, 0, 0}},
            {131, 0, 9, {0, 0, 0}, {0, 0, 0}},
        });
        std::ifstream in(std::string(QV_SOURCE_DIR) + "/data/language/675-gadgets.txt", std::ios::binary);
        std::stringstream source;
        source << in.rdbuf();
        std::string error;
        // A constructor cannot use the fatal ASSERT checks, so a failed compile of the text table
        // is reported here and the test goes on.
        EXPECT_TRUE(textc::CompileTextTable(source.str(), fixtureTexts[675], error)) << error;
    }
    void SetUp() override {
        TickHarness::SetUp();
        // The settings are shared by the whole process. The old difficulty is kept so that
        // TearDown can give it back to tests outside this fixture.
        savedDifficulty_ = LiveSettings().game_difficulty;
        LiveSettings().game_difficulty = 100;  // the player's damage scale is then 16
    }
    void TearDown() override {
        LiveSettings().game_difficulty = savedDifficulty_;
        TickHarness::TearDown();
    }

    struct Gadget {
        int16_t type;
        uint8_t bay;
        int16_t amount = 1;
    };

    // A ship of the kind with avionics, the bays of the fixture and the gadgets given, its
    // weapon list built.
    GalObj* Armed(int kind, std::vector<Gadget> gadgets, int64_t x = 0) {
        GalObj* s = MakeShip(kind, x, 10000);
        s->base.v[kSvMass] = 10000;
        s->base.v[kSvSensor] = 100000;
        s->base.v[kSvConcealment] = 100;
        s->base.v[kSvWeaponCharge] = s->base.v[kSvMaxWeaponCharge] = 100000;
        s->base.v[kSvEnergy] = s->base.v[kSvEnergyCapacity] = 100000;
        // Both stat sets must agree before gadgets are added. The copy is made again after the
        // weapon list is built, so that changes to the base values meanwhile reach the current
        // ones too.
        s->current = s->base;
        uint16_t handle = 0;
        auto* pilot = static_cast<PlayerPilotState*>(DREXL_NewHandle(&handle, kPlayerPilotStateSize));
        std::memset(static_cast<void*>(pilot), 0, kPlayerPilotStateSize);
        InitPlayerPilotState(*pilot, 0);
        pilot->powerLevel = 100;
        // The block is filled while it is requested and then released, and the ship keeps just the
        // handle. The bays and the gadget list below follow the same pattern.
        DREXL_UnRequest(pilot);
        s->auxHandle = handle;
        // The order must match the kBay constants, because a bay's number is its index in this
        // array.
        const uint8_t classes[kFixtureBays] = {kBayAvionics, kBayWeapon, kBayWeapon, kBayCargo, kBaySystems};
        auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&handle, kFixtureBays * sizeof(BayRecord)));
        std::memset(static_cast<void*>(bays), 0, kFixtureBays * sizeof(BayRecord));
        for (int i = 0; i < kFixtureBays; ++i) {
            bays[i].bayClass = classes[i];
            bays[i].enabled = 1;
            // With a volume of 1 for every gadget type, 1000 is far more than the tests load. The
            // mining test lowers the free space of one bay itself to reach the limit.
            bays[i].capacity = bays[i].freeCapacity = 1000;
        }
        DREXL_UnRequest(bays);
        s->baysHandle = handle;
        s->bayCount = kFixtureBays;
        auto* list = static_cast<GadgetEntry*>(DREXL_NewHandle(&handle, kListEntries * sizeof(GadgetEntry)));
        std::memset(static_cast<void*>(list), 0, kListEntries * sizeof(GadgetEntry));
        DREXL_UnRequest(list);
        s->gadgetsHandle = handle;
        // The block holds zeroed entries, so the count starts at 0 and AddGadgetOfType puts the
        // gadgets in.
        s->gadgetCount = 0;
        EXPECT_EQ(AddGadgetOfType(s, kTAvionics, kBayAv, 1, 100), 0);
        for (const Gadget& g : gadgets) EXPECT_EQ(V(AddGadgetOfType(s, g.type, g.bay, g.amount, 100)), 0);
        // The list is built from the gadgets aboard, so this must come after the last one is
        // added.
        With(s, [&](PlayerPilotState& p) { BuildWeaponList(s, p); });
        s->current = s->base;
        return s;
    }
    // Runs the function on the ship's pilot block and gives the block back afterwards. The
    // reference is valid only inside the call, so a test that needs values later takes a copy
    // through Pilot.
    template <class F>
    void With(GalObj* ship, F f) {
        PlayerPilotState* p = LockPlayerPilotState(ship);
        if (!p) {
            // When the normal lock gives null, the block is requested directly by its handle. It
            // must then go back through DREXL_UnRequest, the partner of that request, and not
            // through ReleasePlayerPilotState.
            auto* raw = static_cast<PlayerPilotState*>(DREXL_RequestHandle(ship->auxHandle, kDrexlMustExist));
            f(*raw);
            DREXL_UnRequest(raw);
            return;
        }
        f(*p);
        ReleasePlayerPilotState(p);
    }
    // Returns a snapshot. It does not follow later changes, so a test must call this again after
    // firing has rebuilt the weapon list.
    PlayerPilotState Pilot(GalObj* ship) {
        PlayerPilotState copy{};
        With(ship, [&](PlayerPilotState& p) { copy = p; });
        return copy;
    }
    int32_t Amount(const GalObj* ship, int16_t type, uint8_t bay) {
        GadgetEntry e[kListEntries];
        const int n = CopyGadgetEntries(ship, e, kListEntries);
        // One type may be spread over several entries of the same bay, so the amounts are added
        // up.
        int32_t sum = 0;
        for (int i = 0; i < n; ++i)
            if (e[i].type == type && e[i].bay == bay) sum += e[i].amount;
        return sum;
    }
    // Counts the messages since the recorded events were last cleared. A test that loops over
    // cases must clear them or expect running totals.
    int Huds(int message) const {
        int n = 0;
        for (const auto& e : outputs.Of("hud")) n += e.value == message;
        return n;
    }
    // One shot of a template row from the ship's bay 1.
    int32_t Shoot(GalObj* ship, int row, int32_t charge, GalObj* target = nullptr, GalObj** launched = nullptr) {
        // The shot is fired straight from a template row, past the ship's weapon list, its
        // ammunition and its refire countdowns. The charge is whatever the test passes, and the
        // result is the charge spent.
        FireRequest r;
        r.target = target;
        r.hasTarget = target ? 1 : 0;
        r.firePointKey = kBayW1;
        r.charge = charge;
        const int32_t spent = FireWeaponShot(ship, kWeaponTemplates[row], r);
        if (launched) *launched = r.launched;
        return spent;
    }

private:
    int32_t savedDifficulty_ = 0;
};

TEST(WeaponTemplates, RowsHoldTheirColumnsAndFeedTheDataCheck) {
    // Indexed by template row, so the list must have one entry for every one of the 23 rows.
    const int muzzle[23] = {50, 50, 50, 50, 64, 124, 50, 95, 95, 140, 20, 15, 64, 200, 350, 128, 300, 50, 100, 75, 300, 50, 64};
    for (int w = 0; w < kWeaponTemplateCount; ++w) {
        const WeaponEntry& e = kWeaponTemplates[w];
        EXPECT_EQ(V(e.weaponType), w);
        EXPECT_EQ(V(e.muzzleDistance), muzzle[w]) << w;
        EXPECT_EQ(V(e.bayCount), 0);
        // While bayCount is 0 the bay slots hold 255 as the mark for no bay. Checking the last of
        // the sixteen shows that the fill reaches the end.
        EXPECT_EQ(V(e.bays[15]), 255);
        // These rows use no ammunition, which a row marks in two fields at once: -1 for the amount
        // and 255 for the sub index.
        const bool none = w == 6 || w == 15 || w == 19;
        EXPECT_EQ(V(e.ammunition), none ? -1 : 0) << w;
        EXPECT_EQ(V(e.ammunitionSubIndex == 255), none) << w;
        // The separate ammunition array repeats a column of the templates and must be changed
        // together with it.
        EXPECT_EQ(kTemplateAmmunition[w], V(e.ammunitionSubIndex));
        EXPECT_EQ(V(e.frameCount), 1);
    }
    EXPECT_EQ(V(kWeaponTemplates[3].ammunitionPerShot), 7);
    EXPECT_EQ(V(kWeaponTemplates[4].guidanceTime), 720);
    EXPECT_EQ(V(kWeaponTemplates[22].turnAccel), 133);
    EXPECT_EQ(V(kWeaponTemplates[12].thrustTime), 240);
    EXPECT_EQ(V(kWeaponTemplates[16].lateralAccel), 130);
    EXPECT_EQ(V(kWeaponTemplates[1].unread75[5]), 255);
    EXPECT_EQ(V(std::string(kWeaponTemplates[17].name)), "ImmobAmmo");
}

TEST(WeaponTemplates, PlayerDamageScaleByDifficulty) {
    // The scale falls as the difficulty rises. The fixture sets 100, the last row, so that damage
    // figures in the other tests rest on 16.
    const struct {
        int32_t difficulty, scale;
    } cases[] = {{0, 176}, {75, 17}, {100, 16}};
    for (const auto& c : cases) EXPECT_EQ(V(PlayerDamageScale(c.difficulty)), V(c.scale)) << c.difficulty;
}

// Each launched family's object starts with its template's values (charge 300, damage scale 16).
TEST_F(Weapons, ShotsStartWithTheirTemplateValues) {
    GalObj* ship = Armed(1, {});
    GalObj* target = MakeShip(1, 5000);
    MakeShip(0, -800);  // a player close by sees every shot, so plain ones fly too
    // The fields s28, s29 and s30 are the expected blast range, blast kinetic and blast energy. A
    // charge of 300 is offered, but row 0 spends 206 and so carries 206 * 14 = 2884 energy, while
    // row 1 spends all 300 and carries 300 * 9 = 2700.
    struct Row {
        int row;
        int32_t spent;
        uint8_t kind;
        int32_t radius, hull, concealment, s28, s29, s30;
        int16_t lifetime;
        uint8_t deflector;
        int32_t display;
    } rows[] = {
        {0, 206, 5, 50, 2, 90, 1000, 0, 206 * 14, 43, 255, 2},
        {1, 300, 6, 50, 2, 90, 1000, 0, 300 * 9, 62, 254, 2},
        {7, 128, 8, 3011 % 1000 + 7, 2, 90, 750, 3000, 0, 40, 0, 3},
        {11, 16, 11, 15, 2, 90, 1100, 2048, 0, 30, 255, 3},
        {17, 256, 51, 50, 2, 90, 0, 0, 0, 80, 0, 1},
        {4, 128, 12, 94 + 7, 2, 1024, 2500, 20000, 6000, 800, 0, 4},
        {12, 128, 14, 80 + 7, 2, 1024, 10000, 45000, 4000, 512, 0, 2},
        {22, 128, 4, 80 + 7, 2, 1024, 10000, 35000, 4000, 512, 0, 2},
    };
    for (const Row& c : rows) {
        SCOPED_TRACE(c.row);
        // Shots of earlier rows are still in the universe, so the check is on the increase and not
        // on a fixed count.
        const int before = CountOfKind(c.kind);
        EXPECT_EQ(V(Shoot(ship, c.row, 300, target)), V(c.spent));
        ASSERT_EQ(V(CountOfKind(c.kind)), before + 1);
        GalObj* m = nullptr;
        ObjectIterator it(universe, kGroupAll);
        while (GalObj* o = it.Next())
            if (o->kind == c.kind) m = o;  // the newest
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(V(m->radius), V(c.radius));
        EXPECT_EQ(V(m->base.v[kSvHull]), V(c.hull));
        EXPECT_EQ(V(m->base.v[kSvMaxHull]), V(c.hull));
        EXPECT_EQ(V(m->base.v[kSvConcealment]), V(c.concealment));
        EXPECT_EQ(V(m->base.v[kSvConcealment2]), V(c.concealment));
        EXPECT_EQ(V(m->base.v[kSvBlastRange]), V(c.s28));
        EXPECT_EQ(V(m->base.v[kSvBlastKinetic]), V(c.s29));
        EXPECT_EQ(V(m->base.v[kSvBlastEnergy]), V(c.s30));
        EXPECT_EQ(GetTailI16(*m, 702), V(c.lifetime));
        EXPECT_EQ(V(m->collisionBehaviour), V(c.deflector));
        EXPECT_EQ(V(m->displayValue), V(c.display));
        // The shot names its shooter here by unique id.
        EXPECT_EQ(V(m->graceObject), V(ship->uniqueId));
        // A new shot must start with current stats equal to its base stats, byte for byte.
        EXPECT_EQ(V(std::memcmp(&m->current, &m->base, sizeof m->base)), 0);
        // Among these rows, just the guided ones have a target field in their tail, so it is not
        // read for the others.
        if (kWeaponTemplates[c.row].fireType == 2) {
            EXPECT_EQ(GetTailU32(*m, kMissileTarget), V(target->uniqueId));
        }
    }
    // Three shots in a row all spend 206, because no refire wait applies at this level. The
    // countdowns are tested through FireWeaponEntry.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Shoot(ship, 0, 300), 206);
}

TEST_F(Weapons, MaserMakesNothingAndForceBeamNeedsDistance) {
    GalObj* ship = Armed(1, {});
    GalObj* near = MakeShip(1, 99);
    near->base.v[kSvMass] = near->current.v[kSvMass] = 1000;
    ship->position = MakePosition(0, 0, -50);  // the muzzle sits 50 ahead: the target is 99 away
    // Counts the objects before any shot, so that the second count below can prove that neither
    // the Maser nor the refused beam made one.
    const int objects = [&] {
        int n = 0;
        ObjectIterator it(universe, kGroupAll);
        while (it.Next()) ++n;
        return n;
    }();
    // The Maser spends at most 64 of the charge offered. With 40 on offer it spends just those 40.
    EXPECT_EQ(Shoot(ship, 9, 300), 64);
    EXPECT_EQ(Shoot(ship, 9, 40), 40);
    EXPECT_EQ(CountOfKind(10), 0);

    // The ship is at -50 and its muzzle 50 ahead, so the beam starts at 0 and this target is 99
    // away. The beam is refused: nothing is spent and the target's speed stays as it was.
    near->position = MakePosition(0, 0, 99);
    const Vector32 before{near->velocity[0], near->velocity[1], near->velocity[2]};
    EXPECT_EQ(Shoot(ship, 6, 300, near), 0);
    EXPECT_EQ(V(near->velocity[2]), V(before.z));
    int after = 0;
    ObjectIterator it(universe, kGroupAll);
    while (it.Next()) ++after;
    EXPECT_EQ(after, objects);

    // Far enough: both are pulled together and a beam object appears; a massless target takes
    // no impulse (and does not divide by zero).
    near->position = MakePosition(0, 0, 5000);
    // Beams are paid for by time, 35 for each unit of the simulation step, and not by the charge
    // offered.
    EXPECT_EQ(Shoot(ship, 6, 300, near), V(35 * Sim().step));
    EXPECT_LT(V(near->velocity[2]), 0);
    EXPECT_GT(V(ship->velocity[2]), 0);
    EXPECT_EQ(CountOfKind(20), 1);
    // Only the current mass is cleared, as that is the value the pull works with. The shot still
    // costs its full charge, but the target's speed must not change.
    near->current.v[kSvMass] = 0;
    const int32_t held = near->velocity[2];
    EXPECT_EQ(Shoot(ship, 6, 300, near), V(35 * Sim().step));
    EXPECT_EQ(V(near->velocity[2]), held);
    EXPECT_EQ(CountOfKind(20), 1) << "the beam object is reused";
}

TEST_F(Weapons, TorpedoLimitByLauncherRocketsExempt) {
    // A launcher of -1 means that none is fitted, which gives a capacity of 0 and refuses even the
    // first torpedo.
    const struct {
        int16_t launcher;
        int capacity;
    } cases[] = {{-1, 0}, {kTLauncher1, 1}, {kTLauncher2, 2}, {kTLauncher3, 3}, {kTLauncher4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.launcher);
        // Objects and recorded messages are both cleared, since the counts below are totals that
        // would otherwise run on from the last launcher.
        ClearUniverse();
        outputs.events.clear();
        std::vector<Gadget> g;
        if (c.launcher >= 0) g.push_back({c.launcher, kBaySys});
        GalObj* ship = Armed(0, g);
        EXPECT_EQ(GetMissileCapacity(ship), V(c.capacity));
        for (int i = 0; i < c.capacity; ++i) EXPECT_EQ(Shoot(ship, 4, 300), 128);
        // One launch more than the capacity is refused with message 64 and spends nothing.
        EXPECT_EQ(Shoot(ship, 4, 300), 0);
        EXPECT_EQ(Huds(64), 1);
        EXPECT_EQ(CountOfKind(12), V(c.capacity));
        EXPECT_EQ(V(Pilot(ship).torpedoesInFlight), V(c.capacity));
        EXPECT_EQ(Shoot(ship, 12, 300), 128) << "rockets of kind 14 need no launcher";
        // The accepted torpedoes and the rocket each post message 49, the refused launch does not.
        // With capacity 4 that makes 5.
        EXPECT_EQ(Huds(49), V(c.capacity + 1)) << "launches without a target";
    }
}

TEST_F(Weapons, MiningNeverYieldsTheFirstThreeOresAndStopsOnAFullBay) {
    // A fixed seed makes the random choice of ore the same on every run.
    Seed(7);
    GalObj* ship = Armed(0, {});
    GalObj* rock = MakeShip(55, 0);
    rock->position = MakePosition(0, 0, 1000);
    // On a rock the tail word at 702 chooses the ore row, while on a shot the same offset holds
    // the lifetime.
    SetTailI16(*rock, 702, 2);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(MineAsteroidOre(rock, ship), 1);
    int32_t mined = 0;
    for (int type = kTFirstOre; type < kTFirstOre + 13; ++type) {
        const int32_t n = Amount(ship, static_cast<int16_t>(type), kBayCargoHold);
        if (type < kTFirstOre + 3) {
            EXPECT_EQ(n, 0) << type;
        }
        mined += n;
    }
    // The sum over the 13 ore types must equal the 300 successful calls, so no unit was lost or
    // put down as another type.
    EXPECT_EQ(mined, 300);
    SetTailI16(*rock, 702, 3);
    EXPECT_EQ(MineAsteroidOre(rock, ship), 0) << "an ore row outside 0..2 mines nothing";
    // The rock gets a valid row again, because the beam shots below need it to yield ore.
    SetTailI16(*rock, 702, 0);

    // A bay with room for three units: the beam mines two, then one and reports the full bay.
    GalObj* small = Armed(0, {}, 100000);
    small->position = MakePosition(0, 0, 0);
    auto* bays = static_cast<BayRecord*>(DREXL_RequestHandle(small->baysHandle, kDrexlMustExist));
    // Set directly in the bay record, after the ship is complete, so that the limit is reached
    // within two shots.
    bays[kBayCargoHold].freeCapacity = 3;
    DREXL_UnRequest(bays);
    EXPECT_EQ(Shoot(small, 19, 300, rock), V(35 * Sim().step));
    EXPECT_EQ(Huds(58), 0);
    // The second shot finds room for one unit, so it returns 1 instead of the full 35 * step, and
    // message 58 appears for the first time.
    EXPECT_EQ(Shoot(small, 19, 300, rock), 1);
    EXPECT_EQ(Huds(58), 1);
    int32_t held = 0;
    for (int type = kTFirstOre; type < kTFirstOre + 13; ++type)
        held += Amount(small, static_cast<int16_t>(type), kBayCargoHold);
    EXPECT_EQ(held, 3);
}

TEST_F(Weapons, TwoBaysOfOneWeapon) {
    GalObj* ship = Armed(0, {{kTEpb, kBayW1}, {kTEpb, kBayW2}, {kTEpbAmmo, kBayW1, 1}, {kTEpbAmmo, kBayW2, 5},
                             {kTMaser, kBayW1}, {kTIcarus, kBayW2}});
    PlayerPilotState p = Pilot(ship);
    // Sorted by type; the EPB holds both bays and their ammunition; the Icarus has none in its
    // bay, so its entry has no bay; the Maser shares the EPB's ammunition in its bay.
    ASSERT_EQ(V(p.weaponCount), 3);
    EXPECT_EQ(V(p.weapons[0].weaponType), 0);
    EXPECT_EQ(V(p.weapons[0].bayCount), 2);
    EXPECT_EQ(V(p.weapons[0].ammunition), 6);
    EXPECT_EQ(V(p.weapons[1].weaponType), 4);
    EXPECT_EQ(V(p.weapons[1].bayCount), 0);
    EXPECT_EQ(V(p.weapons[2].weaponType), 9);
    EXPECT_EQ(V(p.weapons[2].ammunition), 1);

    // Multifire splits the charge: two shots of 150.
    ship->current.v[kSvWeaponCharge] = 300;
    const int32_t base = ship->base.v[kSvWeaponCharge];
    uint32_t munition = 0;
    bool weak = false;
    With(ship, [&](PlayerPilotState& s) { EXPECT_EQ(FireWeaponEntry(ship, s, 0, true, munition, weak), 0); });
    EXPECT_EQ(V(ship->base.v[kSvWeaponCharge]), base - 300);
    EXPECT_EQ(CountOfKind(5), 2);
    // The last unit of bay 1 went: the rebuild drops the bay.
    p = Pilot(ship);
    EXPECT_EQ(V(p.weapons[0].bayCount), 1);
    EXPECT_EQ(V(p.weapons[0].bays[0]), kBayW2);
    // Bay 2 began with 5 units and fired one, and bay 1 no longer counts.
    EXPECT_EQ(V(p.weapons[0].ammunition), 4);

    // Single fire alternates between two fed bays.
    ClearUniverse();
    ship = Armed(0, {{kTEpb, kBayW1}, {kTEpb, kBayW2}, {kTEpbAmmo, kBayW1, 5}, {kTEpbAmmo, kBayW2, 5}});
    for (int shot = 0; shot < 4; ++shot) {
        With(ship, [&](PlayerPilotState& s) {
            // Clears the wait left by the previous shot, which would otherwise stop the next one
            // from firing.
            std::memset(s.slotRefire, 0, sizeof s.slotRefire);
            EXPECT_EQ(FireWeaponEntry(ship, s, 0, false, munition, weak), 1);
        });
        const int32_t w1 = Amount(ship, kTEpbAmmo, kBayW1), w2 = Amount(ship, kTEpbAmmo, kBayW2);
        // Bay 1 fires on shots 0 and 2 and bay 2 on shots 1 and 3. The amounts run 4 and 5, 4 and
        // 4, 3 and 4, 3 and 3.
        EXPECT_EQ(w1, 5 - (shot + 2) / 2) << shot;
        EXPECT_EQ(w2, 5 - (shot + 1) / 2) << shot;
    }
    // A bay still counting down stops single fire at once.
    With(ship, [&](PlayerPilotState& s) {
        const int before = CountOfKind(5);
        const uint8_t cursor = s.weapons[0].bayCursor;
        // The countdown is set for the bay that is next in turn. FireWeaponEntry still returns 1,
        // so the return value does not prove a shot and the object count has to.
        s.slotRefire[cursor] = 5;
        EXPECT_EQ(FireWeaponEntry(ship, s, 0, false, munition, weak), 1);
        EXPECT_EQ(CountOfKind(5), before);
        EXPECT_NE(V(s.weapons[0].bayCursor), cursor) << "the next call starts at the next bay";
    });
}

TEST_F(Weapons, HistoryPreviousThenNextReturns) {
    GalObj* ship = Armed(0, {});
    for (int i = 0; i < 6; ++i) {
        GalObj* o = MakeShip(1, 1000 * (i + 1));
        // Mass and concealment are set by hand so that the six ships qualify as visible targets.
        o->base.v[kSvMass] = o->current.v[kSvMass] = 100;
        o->current.v[kSvConcealment] = 100;
    }
    uint32_t chosen[6] = {};
    With(ship, [&](PlayerPilotState& p) {
        for (uint32_t& c : chosen) c = ObjectRef(SelectTargetByMode(ship, p, kTargetNext));
    });
    // A set drops duplicates, so a size of 6 means that no object was chosen twice.
    EXPECT_EQ(V(std::set<uint32_t>(chosen, chosen + 6).size()), 6u) << "the cycle visits every object";
    With(ship, [&](PlayerPilotState& p) {
        // Five steps back from the sixth choice lead to the first, and five steps forward must
        // replay the same choices to end at the sixth.
        for (int i = 0; i < 5; ++i) SelectTargetByMode(ship, p, kTargetPrevious);
        EXPECT_EQ(V(p.target), chosen[0]);
        for (int i = 0; i < 5; ++i) SelectTargetByMode(ship, p, kTargetNext);
        EXPECT_EQ(V(p.target), chosen[5]);
        // A new target starts with no subsystem chosen, which -1 stands for.
        EXPECT_EQ(V(p.targetSubsystem), -1);
        EXPECT_GT(V(p.lockCounter), 0);
    });
    // Mode 7 takes a given object only within detection range.
    GalObj* far = MakeShip(1, 3000000);
    // By the ratio of the view rule tests, sensor 100000 against 1000000 gives a range of 60000,
    // and this ship is 3000000 away.
    far->current.v[kSvConcealment] = 1000000;
    With(ship, [&](PlayerPilotState& p) {
        EXPECT_EQ(SelectTargetByMode(ship, p, kTargetGiven, far), nullptr);
        // A refused choice does more than return null: it also drops the target held before.
        EXPECT_EQ(V(p.target), 0u);
    });
}

TEST_F(Weapons, MinesTakeTheFirstPointTypeThenTheSecondThenTheCentre) {
    GalObj* ship = Armed(1, {});
    GalObj* station = MakeShip(2, 20000);
    station->modelId = kTwoPointStation;
    uint16_t handle = 0;
    auto* block = static_cast<BaseBlock*>(DREXL_NewHandle(&handle, kBaseBlockSize));
    // The zeroed block starts with no mines, so both mounting points are free for the first two
    // shots.
    std::memset(static_cast<void*>(block), 0, kBaseBlockSize);
    DREXL_UnRequest(block);
    station->baseBlockHandle = handle;
    // The first mine takes key 5 from the point of type 12, the second key 6 from type 14. With
    // both taken, the third gets -1 for the centre.
    const int16_t keys[3] = {5, 6, -1};
    for (int i = 0; i < 3; ++i) {
        GalObj* mine = nullptr;
        EXPECT_EQ(Shoot(ship, 13, 300, station, &mine), 256);
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(V(mine->kind), 44);
        EXPECT_EQ(GetTailI16(*mine, kMineTargetKey), keys[i]) << i;
        EXPECT_EQ(GetTailU32(*mine, kMineTarget), V(station->uniqueId));
        EXPECT_EQ(V(mine->base.v[kSvMass]), 800);
    }
    const auto* held = static_cast<const BaseBlock*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    EXPECT_EQ(V(held->mineSlots), 3);
    DREXL_UnRequest(held);

    // A full list leaves the next mine loose and writes nothing past its sixteen slots.
    auto* full = static_cast<BaseBlock*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    for (uint32_t& slot : full->mines) slot = ship->uniqueId;
    full->mineSlots = 16;
    // A copy of the full block, compared below over its first 132 bytes, shows that the extra mine
    // changed nothing there. The shot still spends its 256.
    const BaseBlock before = *full;
    DREXL_UnRequest(full);
    EXPECT_EQ(Shoot(ship, 13, 300, station), 256);
    full = static_cast<BaseBlock*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    EXPECT_EQ(std::memcmp(full, &before, 132), 0);
    DREXL_UnRequest(full);

    // Not a station or gate: refused with the HUD word, nothing spent.
    GalObj* other = MakeShip(1, 30000);
    EXPECT_EQ(Shoot(ship, 13, 300, other), 0);
    EXPECT_EQ(Huds(46), 1);
    // Template row 14 follows the same target rule as row 13, and its refusal adds a second
    // message 46.
    EXPECT_EQ(Shoot(ship, 14, 300, other), 0);
    EXPECT_EQ(Huds(46), 2);
}

TEST_F(Weapons, AVortexGeneratorNeedsANavigationLock) {
    GalObj* ship = Armed(0, {});
    EXPECT_EQ(Shoot(ship, 15, 1000), 0);
    EXPECT_EQ(CountOfKind(48), 0);
    GalObj* gate = MakeShip(19, 50000);
    GalObj* beacon = MakeShip(1, 60000);
    // The lock is set on an ordinary ship and not on the gate. The generator must still store the
    // gate's id, so the check can tell the two apart.
    With(ship, [&](PlayerPilotState& p) { p.navigationLock = beacon->uniqueId; });
    // Of the 1000 offered, 512 is spent. The same shot without a lock spent nothing and made no
    // object.
    EXPECT_EQ(Shoot(ship, 15, 1000), 512);
    GalObj* pvg = FirstOfKind(48);
    ASSERT_NE(pvg, nullptr);
    EXPECT_EQ(GetTailU32(*pvg, kPvgGate), V(gate->uniqueId));
    EXPECT_EQ(GetTailI16(*pvg, kPvgCountdown), 75);
    EXPECT_EQ(V(pvg->radius), 128);
    EXPECT_EQ(V(pvg->displayValue), 8);
}

TEST_F(Weapons, ASpyProbeCarriesItsOwnSensorsAndStationsThatSeeItCool) {
    // Makes a character and sets its state by hand, giving the ship and the stations an index
    // under which attitudes can be stored.
    auto npc = [] {
        const uint16_t i = NewCharacter(-1);
        CharacterAt(i)->state = 3;
        return i;
    };
    GalObj* ship = Armed(1, {});
    ship->characterIndex = npc();
    ship->channels[12].frequency = 4321;
    GalObj* station = MakeShip(2, 100000);
    station->characterIndex = npc();
    station->current.v[kSvSensor] = 100000;
    // Both stations have the same sensor, so distance alone decides that the one at 600000 does
    // not notice the probe and the one at 100000 does.
    GalObj* farStation = MakeShip(2, 600000);
    farStation->characterIndex = npc();
    farStation->current.v[kSvSensor] = 100000;
    // The loss is not a fixed amount: 80 falls by 30, 40 by 15, 10 by 10 and 3 by 15, which takes
    // the last below zero.
    const struct {
        int before, after;
    } cases[] = {{80, 50}, {40, 25}, {10, 0}, {3, -12}};
    for (const auto& c : cases) {
        // The attitudes are set anew for each case, because the previous probe has already lowered
        // one of them.
        SetCharacterAttitude(station->characterIndex, ship->characterIndex, c.before, -100, 100, 1);
        SetCharacterAttitude(farStation->characterIndex, ship->characterIndex, c.before, -100, 100, 1);
        GalObj* probe = nullptr;
        EXPECT_EQ(Shoot(ship, 16, 300, nullptr, &probe), 256);
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(V(GetCharacterAttitude(station->characterIndex, ship->characterIndex)), V(c.after)) << c.before;
        EXPECT_EQ(V(GetCharacterAttitude(farStation->characterIndex, ship->characterIndex)), V(c.before)) << "out of reach";
        EXPECT_EQ(V(probe->kind), 49);
        EXPECT_EQ(V(probe->base.v[kSvMass]), 1200);
        // The probe carries the frequency of the ship's channel 12 on its own channel 8.
        EXPECT_EQ(V(probe->channels[8].frequency), 4321);
        EXPECT_EQ(V(probe->gadgetCount), 3);
        // By the layout used in the next test, 265 is the 261 bytes before the entries plus one
        // entry of 4 bytes.
        EXPECT_EQ(V(DREXL_HandleSize(probe->systemsHandle)), 265);
        EXPECT_EQ(V(DREXL_HandleSize(probe->modelStateHandle)), 196);
    }
}

TEST_F(Weapons, SubsystemsAndTurretsOfTheTarget) {
    GalObj* ship = Armed(0, {});
    GalObj* target = MakeShip(1, 0);
    target->position = MakePosition(0, 0, 20000);
    target->modelId = kPartedShip;
    target->frame = -1;
    // Systems of keys 0..3 (key 1 broken); key 9 lies past the block's count.
    uint16_t handle = 0;
    // The block has its entry count at byte 260 and four-byte entries from 261 on, with the
    // condition in the second byte of an entry. The size here is for four entries.
    auto* sys = static_cast<uint8_t*>(DREXL_NewHandle(&handle, 261 + 4 * 4));
    std::memset(sys, 0, 261 + 4 * 4);
    sys[260] = 4;
    const uint8_t condition[4] = {100, 0, 100, 100};
    for (int i = 0; i < 4; ++i) sys[261 + 4 * i + 1] = condition[i];
    DREXL_UnRequest(sys);
    target->systemsHandle = handle;
    With(ship, [&](PlayerPilotState& p) {
        p.target = target->uniqueId;
        p.targetSubsystem = -1;
        // Starting from -1, the walk skips the broken key 1 and never reaches key 9. After key 3
        // it passes through -1, no subsystem, before it begins again at 0.
        const int16_t walk[] = {0, 2, 3, -1, 0};
        for (int16_t want : walk) {
            SelectNextSubsystem(p);
            EXPECT_EQ(V(p.targetSubsystem), want);
        }
        // The only working turret is key 2; with key 1 mended the nearer one wins.
        SelectNearestTurret(ship, p);
        EXPECT_EQ(V(p.targetSubsystem), 2);
    });
    sys = static_cast<uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    // This is the condition byte of key 1: 261, plus one entry of 4, plus 1.
    sys[261 + 4 + 1] = 100;
    DREXL_UnRequest(sys);
    With(ship, [&](PlayerPilotState& p) {
        SelectNearestTurret(ship, p);
        EXPECT_EQ(V(p.targetSubsystem), 2) << "key 2 sits 1,000 nearer the ship";
        // The target is at 20000, so the turret of key 1 sits at 21000 and that of key 2 at 19000.
        // From 40000 key 1 is the nearer, by 19000 against 21000, and the choice must change.
        ship->position = MakePosition(0, 0, 40000);
        SelectNearestTurret(ship, p);
        EXPECT_EQ(V(p.targetSubsystem), 1);
    });
}

}  // namespace
