// The status update of the universe tick: its cadence for seen and unseen objects, heat decay,
// overheating, overloads, stress, radiation and the periodic world passes.
#include <climits>
#include <vector>

#include "universe/tests/test_tick_fixture.h"

namespace {

// A status update makes current = base + additions; a changed base hull shows whether one ran.
bool StatusUpdated(const GalObj* o) { return o->current.v[kSvHull] == o->base.v[kSvHull]; }

}  // namespace

// Adds nothing to the harness; it gives the single-case tests below their own suite name. Each
// test starts with emptied tick services, so one that needs a callback installs it itself.
class TickStatus : public TickHarness {};

// ---- cadence ----

struct CadenceCase {
    uint8_t seen;
    // Step of the tick before, passed as the second argument of SetSteps. This is the amount the
    // status age grows by in a tick, not the current step.
    int32_t stepBefore;
    uint8_t startAge;
    int ticksWithout;  // ticks that pass without an update
};

class TickCadence : public TickHarness, public ::testing::WithParamInterface<CadenceCase> {};

// Lowers only the base hull, so current keeps 1000 until an update copies the 700 over. The loop
// proves that no update comes early, and the tick after it proves that it comes on time and
// restarts the age at 0.
TEST_P(TickCadence, StatusUpdatesAtSevenStepUnitsSeenAndSixtyFourUnseen) {
    const CadenceCase& c = GetParam();
    SetSteps(1, c.stepBefore);
    GalObj* ship = MakeShip(1);
    ship->seen = c.seen;
    ship->statusAge = c.startAge;
    ship->base.v[kSvHull] = 700;  // current still holds 1000
    for (int i = 0; i < c.ticksWithout; ++i) {
        Tick();
        ASSERT_FALSE(StatusUpdated(ship)) << "tick " << i;
    }
    Tick();
    EXPECT_TRUE(StatusUpdated(ship));
    // The unary plus hands gtest a temporary value instead of a reference to the member, and makes
    // small integer types print as numbers.
    EXPECT_EQ(+ship->statusAge, 0);
}

// An object with a nonzero seen updates once its age reaches 7, an unseen one at 64. With a
// previous step of 6 the age may overshoot: seen goes 6, 12 and updates on the second tick; unseen
// reaches 60 after ten ticks and updates at 66. From 60, a step of 4 lands exactly on 64.
INSTANTIATE_TEST_SUITE_P(Cases, TickCadence,
                         ::testing::Values(CadenceCase{3, 1, 0, 6}, CadenceCase{3, 1, 5, 1},  // age 6 waits a frame
                                           CadenceCase{1, 1, 6, 0}, CadenceCase{3, 6, 0, 1},
                                           CadenceCase{0, 1, 0, 63}, CadenceCase{0, 1, 62, 1},
                                           CadenceCase{0, 6, 0, 10}, CadenceCase{0, 4, 60, 0}));

struct NoUpdateCase {
    int kind;
    int16_t model;
};

class TickNoStatus : public TickHarness, public ::testing::WithParamInterface<NoUpdateCase> {};

// Twenty ticks at seen 3 would be enough for an update were the object eligible. The kind 1 case
// differs from the cadence tests by its model of -1, so there the missing model alone stops the
// update.
TEST_P(TickNoStatus, FixedIntangibleAndModellessObjectsGetNoStatusUpdate) {
    GalObj* o = MakeShip(GetParam().kind);
    o->modelId = GetParam().model;
    o->seen = 3;
    o->base.v[kSvHull] = 700;
    Tick(20);
    EXPECT_FALSE(StatusUpdated(o));
}

INSTANTIATE_TEST_SUITE_P(Cases, TickNoStatus,
                         ::testing::Values(NoUpdateCase{2, 100}, NoUpdateCase{19, 100}, NoUpdateCase{1, -1},
                                           NoUpdateCase{16, 100}, NoUpdateCase{57, 100}));

// ---- the update's rules ----

TEST_F(TickStatus, HeatDecaysAThousandthPerStepUnitOfTheAge) {
    // Current step 2, previous step 1: the age goes from 6 to 7 by the previous step, while the
    // decay runs age times current step, 14 rounds.
    SetSteps(2, 1);
    GalObj* ship = MakeShip(1);
    ship->seen = 3;
    ship->statusAge = 6;
    ship->base.v[kSvHeat] = 500000;
    ship->base.v[kSvHeatLimit] = 1000000;
    Tick();
    int32_t heat = 500000;
    // Decay compounds with integer division, so it has to be repeated round by round: 500000 loses
    // 500, then 499500 loses 499. A single multiplication would give a different result.
    for (int i = 0; i < 7 * 2; ++i) heat -= heat / 1000;
    EXPECT_EQ(+ship->base.v[kSvHeat], heat);
    EXPECT_EQ(+ship->current.v[kSvHeat], heat);
}

TEST_F(TickStatus, OverheatingCutsTheMaximumWeaponCharge) {
    GalObj* ship = MakeShip(1);
    ship->seen = 3;
    ship->statusAge = 6;
    ship->base.v[kSvMaxWeaponCharge] = 1000;
    ship->base.v[kSvHeat] = 900;  // decays by nothing below 1,000
    ship->base.v[kSvHeatLimit] = 800;
    // Overheating is judged by current, not base. The base values exceed their limit by only 100,
    // so using them would give a smaller cut than the 7000 expected below.
    ship->current.v[kSvHeat] = 1200;  // the previous update's values
    ship->current.v[kSvHeatLimit] = 800;
    Tick();
    // -2 x 7 x ((1200 - 800) x 1000 / 800)
    EXPECT_EQ(+ship->additions.v[kSvMaxWeaponCharge], -2 * 7 * 500);
    EXPECT_EQ(+ship->current.v[kSvMaxWeaponCharge], 0);  // clamped at zero
}

// The overheating formula divides by the current heat limit, which this test leaves unset. The
// charge must stay whole even though the current heat is 1200.
TEST_F(TickStatus, ZeroCurrentHeatLimitSkipsOverheating) {
    GalObj* ship = MakeShip(1);
    ship->seen = 3;
    ship->statusAge = 6;
    ship->base.v[kSvMaxWeaponCharge] = 1000;
    ship->base.v[kSvHeat] = 900;
    ship->current.v[kSvHeat] = 1200;
    Tick();
    EXPECT_EQ(+ship->current.v[kSvMaxWeaponCharge], 1000);
}

TEST_F(TickStatus, FuelAndEnergyOverloadSetTheirTimersAndTellThePlayer) {
    // Stands in for gadgets that drain base values during the update. At age 7 the fuel flow
    // allows 490 and 497 is taken; the energy flow allows 70 and exactly 70 is taken, so only fuel
    // overloads.
    GetTickServices().tickActiveGadgets = [](GalObj& o) {
        o.base.v[kSvFuel] -= 70 * 7 + 7;   // just above the flow of 70 per step unit
        o.base.v[kSvEnergy] -= 10 * 7;     // exactly the flow: no overload
    };
    GalObj* ship = MakeShip(0);
    ship->gadgetCount = 1;
    ship->seen = 3;
    ship->statusAge = 6;
    ship->base.v[kSvFuel] = ship->current.v[kSvFuel] = 100000;
    ship->base.v[kSvEnergy] = ship->current.v[kSvEnergy] = 100000;
    // Above the stored energy, so the cut to capacity does not take part in this test.
    ship->base.v[kSvEnergyCapacity] = 200000;
    ship->base.v[kSvFuelFlow] = 70;
    ship->base.v[kSvEnergyFlow] = 10;
    Tick();
    EXPECT_EQ(+ship->fuelOverloadTimer, 120);
    EXPECT_EQ(+ship->energyOverloadTimer, 0);
    const auto hud = outputs.Of("hud");
    ASSERT_EQ(hud.size(), 1u);
    EXPECT_EQ(+hud[0].value, 52);
}

TEST_F(TickStatus, DockedShipsRunNoActiveGadgets) {
    // Static so that the captureless callback can reach it; it outlives the test body, hence the
    // reset on the next line.
    static int runs = 0;
    runs = 0;
    GetTickServices().tickActiveGadgets = [](GalObj&) { ++runs; };
    GalObj* ship = MakeShip(1);
    ship->gadgetCount = 1;
    ship->dockingState = 5;
    ship->statusAge = 6;
    ship->seen = 3;
    Tick();
    EXPECT_EQ(runs, 0);
    ship->dockingState = 0;
    // The first update set the age back to 0, so it must be raised again for the next tick to run
    // an update.
    ship->statusAge = 6;
    Tick();
    EXPECT_EQ(runs, 1);
}

TEST_F(TickStatus, StressBeyondItsLimitDamagesTheShip) {
    struct Hit {
        uint32_t target;
        bool attacker;
        int32_t kinetic, energy, range;
    };
    static std::vector<Hit> hits;
    hits.clear();
    GetTickServices().applyDamage = [](GalObj& t, GalObj* a, const UniversePosition&, int32_t k, int32_t e, int32_t r) {
        hits.push_back({t.uniqueId, a != nullptr, k, e, r});
        return 0;
    };
    // Damage scales with the current step of 3, giving 6000, and not with the age of 7 that made
    // the update due.
    SetSteps(3, 1);
    GalObj* ship = MakeShip(1);
    ship->seen = 3;
    ship->statusAge = 6;
    ship->base.v[kSvStress] = 100 + 64 * 500;  // (stress - limit) / 500 = 64: always
    ship->base.v[kSvStressLimit] = 100;
    Tick();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(+hits[0].target, +ship->uniqueId);
    EXPECT_FALSE(hits[0].attacker);
    EXPECT_EQ(+hits[0].kinetic, 2000 * 3);
    EXPECT_EQ(+hits[0].energy, 0);
    EXPECT_EQ(+hits[0].range, INT_MAX);
}

TEST_F(TickStatus, EnergyIsCutToTheCapacity) {
    GalObj* ship = MakeShip(1);
    ship->seen = 3;
    ship->statusAge = 6;
    ship->base.v[kSvEnergy] = 5000;
    ship->base.v[kSvEnergyCapacity] = 3000;
    Tick();
    EXPECT_EQ(+ship->base.v[kSvEnergy], 3000);
    EXPECT_EQ(+ship->current.v[kSvEnergy], 3000);
}

TEST_F(TickStatus, CapitalShipCarriesTheMassOfShipsDockedAtIt) {
    GalObj* carrier = MakeShip(47);
    carrier->seen = 3;
    carrier->statusAge = 6;
    carrier->base.v[kSvMass] = 1000;
    // States 5 and 6 count as docked for the mass, state 2 does not, although all three ships name
    // the carrier in dockedAt.
    for (uint8_t state : {5, 6, 2}) {
        GalObj* ship = MakeShip(1, 100);
        ship->dockedAt = carrier->uniqueId;
        ship->dockingState = state;
        ship->current.v[kSvMass] = 10;
        // Keeps the ship's own update from falling due in this tick; it would rebuild current from
        // base and lose the mass of 10.
        ship->statusAge = 0;
    }
    Tick();
    EXPECT_EQ(+carrier->current.v[kSvMass], 1000 + 10 + 10);
}

// ---- radiation ----

TEST_F(TickStatus, RadiationSourceDosesShipsWithinItsRange) {
    GalObj* source = Make(59, 0);
    source->base.v[kSvHull] = 1;
    ServerRadiationSource() = RadiationSource{source->id, 10000, 2.0f};
    GalObj* near = MakeShip(1, 2000);
    GalObj* far = MakeShip(1, 12000);
    GalObj* rock = MakeShip(41, 2000);
    Tick();
    EXPECT_EQ(+near->additions.v[kSvRadiation], (10000 - 2000) / 2000 * 2);
    EXPECT_EQ(+far->additions.v[kSvRadiation], 0);
    EXPECT_EQ(+rock->additions.v[kSvRadiation], 0);
}

// ---- periodic passes ----

TEST_F(TickStatus, CapitalShipsAreRepairedOnEveryMultipleOf1440StepUnits) {
    struct Repair {
        int percent, flag;
    };
    static std::vector<Repair> repairs;
    repairs.clear();
    GetTickServices().capitalRepairWanted = [](const GalObj&) { return true; };
    // Only records the call, so the hull stays at 500 and the later stages start from the same
    // state.
    GetTickServices().repairShipPercent = [](GalObj&, int p, int f) { repairs.push_back({p, f}); };
    GalObj* capital = MakeShip(47);
    capital->base.v[kSvHull] = 500;  // above a sixth of 1000
    // The first tick brings the total to 1439 and repairs nothing; the second reaches 1440 and
    // does.
    CapitalRepairStepTotal() = 1438;
    SetSteps(1, 1);
    Tick();
    EXPECT_TRUE(repairs.empty());
    Tick();
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(+repairs[0].percent, 1);
    // Near a repair point: the full repair.
    Make(59, 40000, 0, 0, 21906)->base.v[kSvHull] = 1;
    CapitalRepairStepTotal() = 1439;
    Tick();
    ASSERT_EQ(repairs.size(), 2u);
    EXPECT_EQ(+repairs[1].percent, 5);
    EXPECT_EQ(+repairs[1].flag, 1);
    // A step that passes over the multiple skips it.
    CapitalRepairStepTotal() = 1438;
    // 1438 + 4 = 1442, so the total never equals 1440.
    SetSteps(4, 4);
    Tick();
    EXPECT_EQ(repairs.size(), 2u);
    // A ship at a sixth of its hull or below waits.
    capital->base.v[kSvHull] = 166;
    CapitalRepairStepTotal() = 1439;
    SetSteps(1, 1);
    Tick();
    EXPECT_EQ(repairs.size(), 2u);
}

TEST_F(TickStatus, WorldPassesRunAtTheirFrameCadence) {
    static int rsvp = 0, reroll = 0, patrol = 0, knowledge = 0, assist = 0, authorize = 0;
    rsvp = reroll = patrol = knowledge = assist = authorize = 0;
    TickServices& s = GetTickServices();
    s.pollRsvpManagers = [] { ++rsvp; };
    s.rerollCareerRelations = [] { ++reroll; };
    s.postBasePatrolContracts = [] { ++patrol; };
    // A call with any other age adds 1000, so the count of 3 below checks the argument as well as
    // the number of calls.
    s.purgeKnowledge = [](uint32_t age) { knowledge += age == 14400 ? 1 : 1000; };
    s.assistUpdate = [] { ++assist; };
    s.authorizeContracts = [] { ++authorize; };
    // Starts at 1 because frame 0 is a multiple of every cadence and would set off extra passes.
    Sim().frame = 1;
    Tick(1536);  // frames 1..1536
    EXPECT_EQ(rsvp, 1536 / 24);
    EXPECT_EQ(knowledge, 3);
    EXPECT_EQ(patrol, 1);  // frame 1440, story game
    EXPECT_EQ(reroll, 0);
    EXPECT_EQ(assist, 1536);
    EXPECT_EQ(authorize, 1536);
    SetGame(0, 0, 1);
    // Twice 1440, a frame on which a story game would be due for patrols. Tick raises the frame
    // after the universe tick, so the value set here is the one the passes see.
    Sim().frame = 2880;
    Tick();
    EXPECT_EQ(patrol, 1);  // melee games post no patrols
    Sim().frame = 43200;
    Tick();
    EXPECT_EQ(reroll, 1);
}
