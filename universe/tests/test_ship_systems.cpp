// The ship systems' gadget steps, life support, the target lock, the repair device, the display
// pages and the capital break-up, and the ships the default data set builds: every preset design
// gives a new player ship energy, thrust and turning force that the flight model can use.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/random.h"
#include "platform/msgbox.h"
#include "story/services.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/ship_systems.h"
#include "universe/services.h"
#include "universe/tick.h"
#include "universe/tick_services.h"
#include "universe/ship/ship_services.h"
#include "universe/ship/systems_block.h"
#include "universe/solar/stations.h"
#include "universe/system_points.h"
#include "universe/testing/game_context.h"
#include "universe/testing/preset_designs.h"
#include "universe/tests/test_flight_fixture.h"

namespace {

// --- The per-tick gadget steps, on the flight fixture's ship -------------------------------------

class ShipSystems : public FlightHarness {};

// Writes into the live gadget entries under a lock and sets every engine of the ship, so that a
// test can start from a known power.
void SetEnginePower(GalObj* ship, uint8_t power) {
    auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
    for (int i = 0; i < ship->gadgetCount; ++i)
        if (e[i].kind == kGkEngine) e[i].power = power;
    DREXL_UnRequest(e);
}

// A rating follows the gadget's power, so an engine at 0 counts as none at all. The step raises it
// to an idle power of 1, and the rating becomes 1 with it.
TEST_F(ShipSystems, AnUnpoweredEngineIdlesSoThatItsRatingCountsAgain) {
    ShipSetup setup;
    setup.engine = true;
    GalObj* ship = MakePlayerShip(setup);
    SetEnginePower(ship, 0);
    ASSERT_EQ(GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget), 0);
    WithPilot(ship, [&](PlayerPilotState& p) { UpdateShipSystems(ship, CommonView(p)); });
    EXPECT_EQ(GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget), 1);
}

TEST_F(ShipSystems, AnEngineWithoutFuelDoesNotIdle) {
    ShipSetup setup;
    setup.engine = true;
    GalObj* ship = MakePlayerShip(setup);
    SetEnginePower(ship, 0);
    ship->current.v[kSvFuel] = 0;  // the fixture engine burns fuel
    WithPilot(ship, [&](PlayerPilotState& p) { UpdateShipSystems(ship, CommonView(p)); });
    // Power stays at 0 because the engine cannot run without fuel, and the rating stays at 0 with
    // it.
    EXPECT_EQ(GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget), 0);
}

TEST_F(ShipSystems, RefireCountdownsFallByTheStepAndStopAtZero) {
    GalObj* ship = MakePlayerShip();
    // With a step of 4, the countdown at 10 falls to 6 and the one at 4 lands exactly on 0. The
    // one at 3 would reach -1 and has to be held at 0.
    SetSteps(4, 4);
    WithPilot(ship, [&](PlayerPilotState& p) {
        p.globalRefire = 3;
        p.slotRefire[0] = 10;
        p.slotRefire[15] = 4;
        UpdateShipSystems(ship, CommonView(p));
        EXPECT_EQ(p.globalRefire, 0);
        EXPECT_EQ(p.slotRefire[0], 6);
        EXPECT_EQ(p.slotRefire[15], 0);
    });
}

// --- Life support, target lock, repair, display pages, break-up ---------------------------------

TEST_F(ShipSystems, LifeSupportIsSpentInBurstsAtTheStatusCadence) {
    // Life support costs 16 for each step of age, taken in one go when the status falls due: 7 x
    // 16 = 112 for a seen ship and 64 x 16 = 1024 for an unseen one. One step earlier, at 6 or 63,
    // nothing is taken yet.
    struct Case {
        uint8_t seen, age;
        int32_t airLeft;  // current life support
        int32_t spent, pilotLoss;
    } cases[] = {
        {1, 6, kLifeSupportFull, 0, 0},     // a seen ship waits for 7 steps
        {1, 7, kLifeSupportFull, 112, 0},
        {0, 63, kLifeSupportFull, 0, 0},    // an unseen one for 64
        {0, 64, kLifeSupportFull, 1024, 0},
        {1, 7, 40, 112, 7},                 // thin air wears the pilot by the age
    };
    for (const Case& c : cases) {
        GalObj* ship = MakePlayerShip();
        ship->seen = c.seen;
        ship->statusAge = c.age;
        // The low air is set in the current values, while the spending is taken from the base
        // values. That is why the last row still loses 112 like any full ship and differs only in
        // the pilot's condition.
        ship->current.v[kSvLifeSupport] = c.airLeft;
        WithPilot(ship, [&](PlayerPilotState& p) {
            UpdateShipSystems(ship, CommonView(p));
            EXPECT_EQ(p.condition, 100 - c.pilotLoss) << int(c.seen) << " " << int(c.age);
        });
        EXPECT_EQ(kLifeSupportFull - ship->base.v[kSvLifeSupport], c.spent) << int(c.seen) << " " << int(c.age);
        RemoveObject(ship);
    }
}

// One counter holds both phases. It first falls from its positive start to 0, then goes on below
// zero while the target stays in the sights, until it reaches kLockedCounter on the 48th step.
// With the target out of the sights it climbs back by one a step and stops at 0.
TEST_F(ShipSystems, ATargetHeldInTheSightsLocksAfter48Steps) {
    GalObj* ship = MakePlayerShip();
    GalObj* station = Make(2, 0, 0, 5000);  // straight ahead
    SetSteps(1, 1);
    // Runs a number of steps under one hold of the pilot state and copies the counter out before
    // the hold is given back, so the result can be compared after the lock has ended.
    auto run = [&](int steps) {
        int16_t lock = 0;
        WithPilot(ship, [&](PlayerPilotState& p) {
            for (int i = 0; i < steps; ++i) UpdateShipSystems(ship, CommonView(p));
            lock = p.lockCounter;
        });
        return lock;
    };
    WithPilot(ship, [&](PlayerPilotState& p) {
        p.target = station->uniqueId;
        p.targetSubsystem = -1;
        p.lockCounter = 3;  // the acquisition delay runs out first
    });
    EXPECT_EQ(run(3), 0);
    EXPECT_EQ(run(47), -47);
    EXPECT_EQ(run(1), kLockedCounter);
    EXPECT_EQ(run(20), kLockedCounter) << "never past the lock";
    // The ship has not turned, so moving the station to the other side of it is enough to take the
    // target out of the sights. The lock is not dropped at once: after 10 steps it has lost 10
    // counts.
    station->position = MakePosition(0, 0, -5000);  // now behind
    EXPECT_EQ(run(10), kLockedCounter + 10);
    EXPECT_EQ(run(100), 0);
}

// A repair device whose power block draws 10 energy; the fixture's thruster repairs by 40.
class RepairDevice : public ShipSystems {
protected:
    static constexpr int16_t kDeviceType = 5;
    // The fixture table is extended in the constructor because gtest runs it before SetUp, so the
    // added type is present when the game is set up.
    RepairDevice() {
        std::vector<uint8_t> table = BuildGadgetTable();
        GadgetType device;
        // The record is appended to the table as raw bytes, so it is cleared first; fields that
        // are not set below then read as zero.
        std::memset(&device, 0, sizeof device);
        device.id = kDeviceType;
        device.kind = kGkSpecial;
        device.subIndex = 1;
        device.packSize = device.volume = 1;
        device.power[kSvEnergy] = -10;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&device);
        table.insert(table.end(), bytes, bytes + sizeof device);
        fixtureResources[kGadgetTableResource] = table;
    }
};

// The first kRepairInterval calls only count, and the call after them repairs, so one repair takes
// 241 calls from a fresh start. The repair adds 10 x 40 / 20 = 20 points, which takes the thruster
// from 50 to 70.
TEST_F(RepairDevice, RepairsOneGadgetEvery240StepsAndNeverPast100) {
    GalObj* ship = MakePlayerShip();
    auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
    for (int i = 0; i < ship->gadgetCount; ++i)
        if (e[i].type == kFgThruster) {
            e[i].condition = 50;
            e[i].repair = 40;
        }
    DREXL_UnRequest(e);
    uint16_t handle = 0;
    // The test gives the ship a systems block for two systems, because the repair also writes the
    // condition of the system that belongs to the repaired gadget's bay.
    auto* systems = static_cast<uint8_t*>(DREXL_NewHandle(&handle, SystemsBlockSize(2)));
    std::memset(systems, 0, SystemsBlockSize(2));
    systems[260] = 2;
    DREXL_UnRequest(systems);
    ship->systemsHandle = handle;
    WithPilot(ship, [](PlayerPilotState& p) {
        // The device works from the pilot's repair list, so the thruster has to be on it; being
        // worn is not set up as enough.
        p.repairCount = 1;
        p.repairList[0] = RepairListEntry{kFgThruster, 100};
    });
    // The device is passed to the call as an entry of its own and is not among the ship's gadgets;
    // its type leads to the power draw of 10 in the table.
    GadgetEntry device{};
    device.type = kDeviceType;
    // Reads the condition through a fresh copy of the entries on each call, so it sees what the
    // last repair wrote. It gives -1 when the ship has no thruster.
    auto thruster = [&] {
        GadgetEntry out[16];
        const int n = CopyGadgetEntries(ship, out, 16);
        for (int i = 0; i < n; ++i)
            if (out[i].type == kFgThruster) return int(out[i].condition);
        return -1;
    };
    SetSteps(1, 1);
    for (int i = 0; i < kRepairInterval; ++i) AutoRepairDevice(*ship, kGcTick, 100, device);
    EXPECT_EQ(thruster(), 50);
    AutoRepairDevice(*ship, kGcTick, 100, device);
    EXPECT_EQ(thruster(), 70) << "10 energy x 40 / 20 at full power";
    EXPECT_EQ(SystemCondition(*ship, 1), 70) << "the thruster's bay system follows its gadgets";
    // Time for three more repairs: the first brings 70 to 90, the second would give 110 and is cut
    // to 100, and the third finds nothing left to add.
    for (int i = 0; i < 3 * (kRepairInterval + 1); ++i) AutoRepairDevice(*ship, kGcTick, 100, device);
    EXPECT_EQ(thruster(), 100);
    AutoRepairDevice(*ship, kGcOn, 100, device);  // only the tick repairs
    EXPECT_EQ(thruster(), 100);
}

// Surge cells (type 5, drawing energy) and a repair device (type 6) added to the fixture table.
class GadgetPower : public ShipSystems {
protected:
    static constexpr int16_t kSurgeType = 5, kRepairType = 6;
    // Both added types draw energy, so either can be stopped by an empty energy store. They differ
    // in kind and subIndex, and Append must give its entries the same pair as the table.
    GadgetPower() {
        std::vector<uint8_t> table = BuildGadgetTable();
        for (int16_t id : {kSurgeType, kRepairType}) {
            GadgetType t;
            std::memset(&t, 0, sizeof t);
            t.id = id;
            t.kind = id == kSurgeType ? kGkSurgeCell : kGkSpecial;
            t.subIndex = id == kSurgeType ? 0 : 1;
            t.packSize = t.volume = 1;
            t.power[kSvEnergy] = -1;
            const auto* bytes = reinterpret_cast<const uint8_t*>(&t);
            table.insert(table.end(), bytes, bytes + sizeof t);
        }
        fixtureResources[kGadgetTableResource] = table;
    }
    // Appends a switched-on entry of the type in the weapon bay.
    static void Append(GalObj* ship, int16_t type, uint8_t condition, uint8_t power) {
        // The new entry goes right behind the ones in use and the count is raised only after it
        // has been filled in. The gadget block must have a spare slot for it.
        auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        GadgetEntry& g = e[ship->gadgetCount];
        g = GadgetEntry{};
        g.type = type;
        g.kind = type == kSurgeType ? kGkSurgeCell : kGkSpecial;
        g.subIndex = type == kSurgeType ? 0 : 1;
        g.bay = 3;
        g.amount = 1;
        g.condition = condition;
        g.power = power;
        g.on = 1;
        DREXL_UnRequest(e);
        ++ship->gadgetCount;
    }
    // Gives the power of the first entry of the type, or -1 when there is none. It looks at no
    // more than 16 entries, which is enough for the small fixture ship.
    static int PowerOf(const GalObj* ship, int16_t type) {
        GadgetEntry out[16];
        const int n = CopyGadgetEntries(ship, out, 16);
        for (int i = 0; i < n; ++i)
            if (out[i].type == type) return out[i].power;
        return -1;
    }
};

TEST_F(GadgetPower, SurgeCellsRechargeBelowTheMaximumAndIdleOtherwise) {
    // In the first row a cell at power 0 is switched to 100 and recharges in the same pass: 50 x
    // 80 x 2 / 100 = 80, so 100 becomes 180. A pilot level of 50 halves the gain to 40. From 990
    // the same 80 would give 1070 and is cut to 1000.
    struct Case {
        const char* what;
        int32_t charge, energy;
        uint8_t condition, power, pilotLevel;
        int32_t wantCharge;
        int wantPower;
    } cases[] = {
        {"powered to 100, then recharge x rating x step / 100", 100, 1000, 80, 0, 100, 180, 100},
        {"the pilot's power level scales the rating", 100, 1000, 80, 0, 50, 140, 100},
        {"never past the maximum", 990, 1000, 80, 0, 100, 1000, 100},
        {"at the maximum the cells idle at 0", 1000, 1000, 80, 100, 100, 1000, 0},
        {"a broken cell has no power available", 100, 1000, 0, 100, 100, 100, 0},
        {"without energy the cells cannot run, so keep their power", 100, 0, 80, 100, 100, 100, 100},
    };
    SetSteps(2, 2);
    ShipSetup setup;
    setup.engine = true;
    for (const Case& c : cases) {
        GalObj* ship = MakePlayerShip(setup);
        // The engine starts without power so that the rows also show the engine step working,
        // including in the row where the ship has no energy.
        SetEnginePower(ship, 0);
        Append(ship, kSurgeType, c.condition, c.power);
        // The charge is kept in the base values because it is a store that changes. Its maximum,
        // the recharge rate and the energy are read from the current values.
        ship->base.v[kSvWeaponCharge] = c.charge;
        ship->current.v[kSvMaxWeaponCharge] = 1000;
        ship->current.v[kSvWeaponRecharge] = 50;
        ship->current.v[kSvEnergy] = c.energy;
        WithPilot(ship, [&](PlayerPilotState& p) {
            p.powerLevel = c.pilotLevel;
            UpdateShipSystems(ship, CommonView(p));
        });
        EXPECT_EQ(+ship->base.v[kSvWeaponCharge], c.wantCharge) << c.what;
        EXPECT_EQ(PowerOf(ship, kSurgeType), c.wantPower) << c.what;
        EXPECT_EQ(PowerOf(ship, kFgEngine), 1) << c.what << ": the engine idles in the same pass";
        RemoveObject(ship);
    }
}

TEST_F(GadgetPower, TheRepairDeviceRunsWhileSomeGadgetIsWorn) {
    // A gadget counts as worn from 1 to 99. At 100 there is nothing to do and at 0 it is beyond
    // repair, so the device drops to power 0 in both cases. Without the ship's flag it stays off
    // even for a gadget at 50.
    struct Case {
        uint8_t thruster;  // the thruster's condition
        bool flag;         // the ship's repair-device flag
        int wantPower;
    } cases[] = {{50, true, 100}, {99, true, 100}, {100, true, 0}, {0, true, 0}, {50, false, 0}};
    for (const Case& c : cases) {
        GalObj* ship = MakePlayerShip();
        auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        for (int i = 0; i < ship->gadgetCount; ++i)
            if (e[i].type == kFgThruster) e[i].condition = c.thruster;
        DREXL_UnRequest(e);
        Append(ship, kRepairType, 100, 0);
        ship->repairDevice = c.flag ? 1 : 0;
        WithPilot(ship, [&](PlayerPilotState& p) { UpdateShipSystems(ship, CommonView(p)); });
        EXPECT_EQ(PowerOf(ship, kRepairType), c.wantPower) << int(c.thruster) << " " << c.flag;
        RemoveObject(ship);
    }
}

// File-wide because the subscription hook below captures nothing. It is cleared before each row,
// so a row sees only its own calls.
std::vector<std::pair<int, bool>> g_subscriptions;

TEST_F(ShipSystems, DisplayPagesSkipTheSensorPageAndTheScoresOutsideMelee) {
    GetPilotClientLink().subscribeScoreList = [](int16_t slot, bool on) { g_subscriptions.emplace_back(slot, on); };
    GalObj* plain = MakePlayerShip();
    GalObj* sensing = MakePlayerShip({}, 5000);
    auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(sensing->gadgetsHandle, kDrexlMustExist));
    // The sensor entry is placed behind the ones in use and the count raised afterwards, as the
    // page step finds the sensor by walking the ship's gadgets.
    e[sensing->gadgetCount] = GadgetEntry{};
    e[sensing->gadgetCount].kind = kGkSpecial;
    e[sensing->gadgetCount].subIndex = kProximitySensorFunction;
    e[sensing->gadgetCount].amount = 1;
    DREXL_UnRequest(e);
    ++sensing->gadgetCount;
    // Page 4 needs the proximity sensor and page 5 needs game type 0; a page that is not available
    // is passed over. From page 3 without a sensor, type 0 leads to 5 and type 1 back to 0.
    // Entering page 5 subscribes to the scores, and a return to page 0 unsubscribes, even from a
    // page that never subscribed.
    struct Case {
        int page, gameType;
        bool sensor;
        int next;
        int subscription;  // -1 none, 0 off, 1 on
    } cases[] = {
        {0, 1, false, 1, -1}, {2, 1, false, 3, -1}, {3, 1, false, 0, 0}, {3, 1, true, 4, -1},
        {3, 0, false, 5, 1},  {4, 0, true, 5, 1},   {4, 1, true, 0, 0},  {5, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SetGame(c.gameType, 0, 0);
        g_subscriptions.clear();
        uint8_t page = static_cast<uint8_t>(c.page);
        CycleDisplayPage(c.sensor ? sensing : plain, page, 2);
        EXPECT_EQ(page, c.next) << c.page << " " << c.gameType << " " << c.sensor;
        if (c.subscription < 0) {
            EXPECT_TRUE(g_subscriptions.empty()) << c.page;
        } else {
            // Exactly one call is expected, for client slot 2, so a repeated or a contradicting
            // subscription fails too.
            EXPECT_EQ(g_subscriptions, (std::vector<std::pair<int, bool>>{{2, c.subscription == 1}})) << c.page;
        }
    }
}

// --- Docked NPCs -------------------------------------------------------------------------------

std::string g_traces;
// Answers of the two NPC hooks installed in SetUp. Each row sets both before it updates the ship.
bool g_goingHome = false;
int32_t g_dockTimer = 0;

// An NPC ship docked at a kind-2 station, whose hatch is closed unless asked to stay open.
class DockedNpc : public ShipSystems {
protected:
    // The station's model: one docking point (type 8) under key 0, the only point, so index 0.
    DockedNpc() { fixtureResources[kStationModel] = BuildPointModelFixture(1000, {{8, 0, 0, {0, 0, 3000}, {0, 0, 0}}}); }
    static constexpr uint32_t kStationModel = 707;
    // The harness comes first, as the trace sink, the tick hooks and the event manager are put on
    // top of a running game. TearDown removes the event manager and the sink before the harness
    // goes.
    void SetUp() override {
        ShipSystems::SetUp();
        g_traces.clear();
        SetDebugTraceSink([](const char* text) { g_traces += text; });
        GetTickServices().npcGoingHome = [](const GalObj&) { return g_goingHome; };
        GetTickServices().npcDockTimer = [](const GalObj&) { return g_dockTimer; };
        CreateEventManager();
    }
    void TearDown() override {
        DeleteEventManager();
        SetDebugTraceSink(nullptr);
        ShipSystems::TearDown();
    }
    // The model state and the base block are given before the hatch is used. Opening is only a
    // request, and the station's own tick carries it out, so an open hatch takes one tick here.
    GalObj* Station(bool hatchOpen) {
        GalObj* s = Make(2, 0, 0, 0);
        s->modelId = kStationModel;
        GiveModelState(*s, 4);
        GiveBaseBlock(*s);
        if (hatchOpen) {
            OpenDockingHatch(*s, 0);
            StationTick(*s);
        }
        return s;
    }
};

TEST_F(DockedNpc, AClosedHatchTakesTheShipInAndEndsThoseGoingHomeOrTimedOut) {
    // Settling needs an NPC, a fitting kind of docking point and a closed hatch; if one is
    // missing, the ship stays in state 5 whatever the other columns say. Only a ship that settles
    // can then die, either because it is going home or because its dock timer has reached 7200.
    // 7199 is still alive, and going home is checked before the timer matters for kind 47.
    struct Case {
        int kind;
        bool goingHome;
        int32_t dockTimer;
        uint8_t launchPointKind;
        bool hatchOpen;
        bool dies;
        uint8_t state;      // docking state afterwards
        const char* trace;  // "" none
    } cases[] = {
        {1, true, 0, 1, false, true, 6, "going home death"},
        {56, true, 0, 3, false, true, 6, "going home death"},
        {47, true, 0, 1, false, true, 6, "going home death"},
        {1, false, 7200, 1, false, true, 6, "dock timeout death"},
        {56, false, 9000, 3, false, true, 6, "dock timeout death"},
        {1, false, 7199, 1, false, false, 6, ""},
        {47, false, 9000, 1, false, false, 6, ""},  // a capital ship does not time out
        {1, true, 0, 2, false, false, 5, ""},       // another kind of docking point
        {1, true, 0, 1, true, false, 5, ""},        // the hatch is still open
        {0, true, 9000, 1, false, false, 5, ""},    // a player ship is not an NPC
    };
    for (const Case& c : cases) {
        g_goingHome = c.goingHome;
        g_dockTimer = c.dockTimer;
        g_traces.clear();
        GalObj* base = Station(c.hatchOpen);
        GalObj* ship = MakeShip(c.kind, 5000, 1000);
        ship->dockedAt = base->uniqueId;
        ship->dockingState = 5;
        ship->dockingPointKey = 0;
        // A watch on the docking of this ship. It must fire exactly when the ship settles, and
        // stay armed in the rows where it does not.
        EventWatchRecord watch{1, ship->uniqueId, 0, 1};
        EventManager()->AddWatch(kWatchDocked, watch);
        // The update works on the common part of a pilot state, so the test can hand one in
        // directly without a player's pilot record behind it.
        PilotCommon pilot{};
        pilot.launchPointKind = c.launchPointKind;
        pilot.condition = 100;
        pilot.targetSubsystem = -1;
        UpdateShipSystems(ship, pilot);
        const bool settled = c.state == 6;
        // Dying here means that the hull is set to 0. The ship object still exists after the
        // update, so its state and id can be read.
        EXPECT_EQ(ship->base.v[kSvHull] == 0, c.dies) << c.kind << " " << c.dockTimer;
        EXPECT_EQ(ship->dockingState, c.state) << c.kind << " " << c.dockTimer;
        EXPECT_EQ(EventManager()->ActiveWatches(kWatchDocked), settled ? 0 : 1) << "the dock watches fire";
        if (*c.trace) {
            // (a capital ship with no hull goes on into its break-up, with its own trace)
            EXPECT_EQ(g_traces.substr(0, g_traces.find('\n') + 1), "Ship " + std::to_string(ship->id) + ", " + c.trace + ".\n");
        } else {
            EXPECT_EQ(g_traces, "");
        }
        // Where the ship did not settle the watch is still armed. It is taken off before the
        // objects go, or it would be counted in the next row.
        EventManager()->DisarmWatchesOn(ship->uniqueId);
        RemoveObject(ship);
        RemoveObject(base);
    }
}

// A ship about to dock at a four-hatch station asks for the hatch of its docking point's index
// (the point's value on the model), which differs from the point's key.
class HatchRequest : public ShipSystems {
protected:
    static constexpr uint32_t kModel = 5702;
    HatchRequest() {
        // Type 8 points: key 7 is the station's docking point 1, key 3 its point 0.
        fixtureResources[kModel] =
            BuildPointModelFixture(1000, {{8, 1, 7, {0, 0, 3000}, {0, 0, 0}}, {8, 0, 3, {3000, 0, 0}, {0, 0, 0}}});
    }
};

// Each model point is looked up by the ship's key and gives an index, and that index picks the
// hatch. Key 7 gives index 1 and key 3 gives index 0, so using the key as an index would open
// neither of the expected hatches. Both station kinds are tried because they number their hatches
// differently.
TEST_F(HatchRequest, AShipAboutToDockOpensTheHatchOfItsPointsIndex) {
    struct Case {
        int kind;
        int16_t key;
        int openPoint;    // the point index whose hatch moves
        int closedPoint;  // one that stays shut
    };
    // Kind 3: points 1 and 0 are hatches 2 and 0; kind 18: points 1 and 0 are hatches 3 and 0.
    const Case cases[] = {{3, 7, 1, 0}, {3, 3, 0, 1}, {18, 7, 1, 0}, {18, 3, 0, 1}};
    for (const Case& c : cases) {
        GalObj* base = Make(c.kind, 0, 0, 0);
        base->modelId = kModel;
        // The ship is placed 4000 out, inside this radius; farther away it would not count as
        // about to dock and would ask for nothing.
        base->radius = 5000;
        GiveModelState(*base, 10);
        GiveBaseBlock(*base);
        GalObj* ship = MakeShip(1, 4000, 1000);  // inside the approach: within the base's reach
        ship->dockedAt = base->uniqueId;
        ship->dockingState = 2;
        ship->dockingPointKey = c.key;
        PilotCommon pilot{};
        pilot.launchPointKind = 1;
        pilot.condition = 100;
        pilot.targetSubsystem = -1;
        UpdateShipSystems(ship, pilot);
        // The ship's update only asks for the hatch. The station's tick starts it moving, so the
        // hatch states are read after this call.
        StationTick(*base);
        EXPECT_EQ(GetDockingHatchState(*base, c.openPoint), 1) << c.kind << " key " << c.key;
        EXPECT_EQ(GetDockingHatchState(*base, c.closedPoint), 0) << c.kind << " key " << c.key;
        RemoveObject(ship);
        RemoveObject(base);
    }
}

// The first index is hull x nodes divided by a sixth of the maximum hull, rounded down and limited
// to the number of systems. With 6000 the sixth is 1000, so 500 x 10 / 1000 = 5, and 999 gives 9.
// With 900 the result of 9 is limited to the 4 systems. A maximum of 5 has a sixth of 0, which
// gives 0 instead of a division.
TEST(CapitalBreakUp, StartsAtTheHullsShareOfTheNodesWithinTheSystems) {
    struct Case {
        int32_t hull, maxHull, nodes, systems, first;
    } cases[] = {
        {500, 6000, 10, 10, 5},  {0, 6000, 10, 10, 0},   {999, 6000, 10, 10, 9},
        {900, 6000, 10, 4, 4},   {3, 5, 10, 10, 0},      // no sixth: all at once
        {2000000000, 2147483647, 64, 64, 64},           // hull x n in 64 bits, limited
    };
    for (const Case& c : cases)
        EXPECT_EQ(BreakUpFirstIndex(c.hull, c.maxHull, c.nodes, c.systems), c.first) << c.hull << " " << c.maxHull;
}

// --- Ships of the default data set ---------------------------------------------------------------

struct FatalSeen {};
// Throws out of the fatal error hook, so a fatal error in the game ends the running test as a
// failure instead of ending the whole test program.
void ThrowOnFatal(int) { throw FatalSeen{}; }

// Runs the same test once for each preset, with the preset's index as the parameter and a newly
// started game each time, so one broken design does not hide the others.
class PresetShips : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        GameContextOptions options;
        options.archives = kGameArchiveList;
        options.fatalHook = ThrowOnFatal;
        game.emplace(options);
        ASSERT_TRUE(game->Started());
        // Connects the gadget steps to the object tick, which the status updates in the test rely
        // on. TearDown resets these services while the game still exists.
        InstallGadgetTickServices();
    }
    void TearDown() override {
        ResetTickServices();
        game.reset();
    }
    static ShipDescription Preset(int index) { return PresetDesign(index); }
    std::optional<GameContext> game;
};

TEST_P(PresetShips, FlyWithEnergyThrustAndTurningFromTheStart) {
    const ShipDescription design = Preset(GetParam());
    GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase);
    ASSERT_GE(CreatePlayerShipFromDesign(ship, "Probe", 0, -1, design, 2), 0);
    // A creation result of 0 or more does not show that the whole design is aboard, so the number
    // of gadgets is compared as well.
    ASSERT_EQ(ship->gadgetCount, +design.gadgetCount) << "a gadget of the design was refused";
    // A reference and not a copy: the checks after the loop read the values as the updates left
    // them.
    const ShipStatus& c = ship->current;
    // Charged: main power stays on; the charge fits the capacity.
    EXPECT_GT(+c.v[kSvEnergy], 0);
    EXPECT_LE(+c.v[kSvEnergy], +c.v[kSvEnergyCapacity]);
    EXPECT_GT(+c.v[kSvFuel], 0);
    // The thrust the sticks ask for, and the turning force.
    EXPECT_GT(+c.v[kSvForwardThrust], 0);
    EXPECT_GT(+c.v[kSvLateralThrust], 0);
    EXPECT_GT(+c.v[kSvTurningForce], 0);

    // After one systems step the engines are rated and both thrust sums can be drawn on.
    PlayerPilotState* pilot = LockPlayerPilotState(ship);
    ASSERT_NE(pilot, nullptr);
    UpdateShipSystems(ship, CommonView(*pilot));
    ReleasePlayerPilotState(pilot);
    EXPECT_GT(GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget), 0);
    // Asks for the usable rating, a stricter question than the plain one put to the engines above:
    // the thrusters must be able to run with what the ship has.
    EXPECT_GT(GetUsableGadgetKindRating(kGkThruster, ship, kAnyGadget, kAnyGadget), 0);
    // The sum fills both figures for a kind of gadget. Only the forward one is checked for engines
    // and only the sideways one for thrusters, as that is what each kind is there for.
    int32_t main = 0, lateral = 0;
    SumGadgetKindStats(kGkEngine, ship, main, lateral);
    EXPECT_GT(main, 0) << "the engines give no forward thrust";
    SumGadgetKindStats(kGkThruster, ship, main, lateral);
    EXPECT_GT(lateral, 0) << "the thrusters give no lateral thrust";

    // Two hundred status updates with the gadget step and the modifiers running: the engines,
    // generators and tanks keep the ship flying.
    for (int t = 0; t < 200; ++t) {
        // The age is set by hand because no game tick runs here; each round then counts as one
        // step of status.
        ship->statusAge = 1;
        // Emptied each round so that nothing added in an earlier round is carried along and makes
        // the ship look better supplied than it is.
        ship->additions = ShipStatus{};
        UpdateObjectStatus(ship);
        // The pilot state is locked only around the gadget step and given back each round, so 200
        // rounds leave no hold behind.
        pilot = LockPlayerPilotState(ship);
        UpdateShipSystems(ship, CommonView(*pilot));
        ReleasePlayerPilotState(pilot);
    }
    EXPECT_GT(+c.v[kSvEnergy], 0);
    EXPECT_GT(+c.v[kSvFuel], 0);
    EXPECT_GT(+c.v[kSvForwardThrust], 0);
    EXPECT_GT(+c.v[kSvTurningForce], 0);
    EXPECT_GT(GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget), 0);
    SumGadgetKindStats(kGkEngine, ship, main, lateral);
    EXPECT_GT(main, 0) << "the engines stopped";
}

// The range leaves out its end, so the indexes run from 0 to kPresetDesignCount - 1, and a new
// preset is covered without a change here.
INSTANTIATE_TEST_SUITE_P(DefaultData, PresetShips, ::testing::Range(0, kPresetDesignCount));

}  // namespace
