// The execution layer: the queues and their priorities, the stall cycle and the career throttle,
// movement, turning and fire, and the flown scenarios through the universe tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "ai/tests/support_ai.h"
#include "foundation/drexl.h"
#include "foundation/random.h"

namespace {

template <class T>
T V(T v) {
    return v;
}

std::vector<AICommand> g_stage;
void RecordStage(AICommand& c) { g_stage.push_back(c); }

class Execute : public AIHarness {
protected:
    void SetUp() override {
        AIHarness::SetUp();
        g_stage.clear();
    }
    // Resets the queues for the ship and sets the five priorities.
    void Priorities(GalObj* ship, uint8_t ta, uint8_t tb, uint8_t ma, uint8_t mb, uint8_t mc) {
        AI_EXECUTE::ResetForShip();
        AICommand t = MakeAICommand(*ship, kCmdSetPriorities, kIssuerSetPriorities);
        t.dataKind1 = kDataPriorities;
        AICommand m = t;
        t.data1[0] = ta;
        t.data1[1] = tb;
        m.data1[0] = ma;
        m.data1[1] = mb;
        m.data1[2] = mc;
        AI_EXECUTE::PointQueue(t);
        AI_EXECUTE::GoQueue(m);
    }
    AICommand GoTo(GalObj* ship, int32_t issuer, int32_t x, int32_t y, int32_t z) {
        AICommand c = MakeAICommand(*ship, kCmdGoTo, issuer);
        const int32_t v[3] = {x, y, z};
        SetCommandVector(c, 1, v);
        return c;
    }
    // The offset of a world point from the ship, in its axes.
    static void OffsetTo(const GalObj& ship, const UniversePosition& to, int32_t out[3]) {
        RelativeVector(out, to, ship.position);
        Vector32 v{out[0], out[1], out[2]};
        RotateVectorByAngles(v, ship.orientation);
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
    }
    static int32_t Speed(const GalObj* s) { return FloatLength3D(s->velocity[0], s->velocity[1], s->velocity[2]); }
    static int32_t Distance(const GalObj* s, const UniversePosition& p) {
        int32_t v[3];
        RelativeVector(v, p, s->position);
        return FloatLength3D(v[0], v[1], v[2]);
    }
};

}  // namespace

// --- Queues ----------------------------------------------------------------------------------

TEST_F(Execute, PriorityRules) {
    GalObj* ship = MakeNpc();
    struct Case {
        const char* what;
        uint8_t p[5];            // turning A, B; movement A, B, C
        std::vector<int32_t> offers;  // movement issuers in order
        int32_t winner;          // issuer of the queued command, 0 none
        uint8_t winnerPriority;
    };
    const Case cases[] = {
        {"same group: the first stays", {1, 2, 3, 4, 5}, {kIssuerNavigate, kIssuerSalvage, kIssuerPatrol}, kIssuerNavigate, 4},
        {"C after A with a higher C", {1, 2, 3, 4, 5}, {kIssuerDock, kIssuerAttack}, kIssuerAttack, 5},
        {"A after C with a lower A", {1, 2, 3, 4, 5}, {kIssuerAttack, kIssuerFormation}, kIssuerAttack, 5},
        {"equal priorities: the first stays", {1, 2, 4, 4, 4}, {kIssuerJump, kIssuerNavigate, kIssuerAttack}, kIssuerJump, 4},
        {"all bytes 0: nothing queued", {0, 0, 0, 0, 0}, {kIssuerDock, kIssuerNavigate, kIssuerAttack}, 0, 0},
        {"a byte of 255 queues normally", {255, 2, 255, 4, 5}, {kIssuerNavigate, kIssuerDock}, kIssuerDock, 255},
    };
    for (const Case& c : cases) {
        Priorities(ship, c.p[0], c.p[1], c.p[2], c.p[3], c.p[4]);
        for (int32_t issuer : c.offers) {
            AICommand g = GoTo(ship, issuer, 0, 0, issuer);
            AI_EXECUTE::GoQueue(g);
        }
        const AIExecuteState& s = *AI_EXECUTE::State();
        EXPECT_EQ(V(s.moveWinner), c.winnerPriority) << c.what;
        if (c.winner != 0) {
            EXPECT_EQ(V(s.moveCommand.issuer), c.winner) << c.what;
        }
        // Turning: the aim (group B) against the movement's heading (group A).
        AICommand a = MakeAICommand(*ship, kCmdPoint, kIssuerExecuteMove);
        AICommand b = MakeAICommand(*ship, kCmdPoint, kIssuerExecuteFire);
        AI_EXECUTE::PointQueue(a);
        AI_EXECUTE::PointQueue(b);
        const uint8_t turnWinner = std::max(c.p[0], c.p[1]);
        EXPECT_EQ(V(s.turnWinner), turnWinner) << c.what;
        if (turnWinner != 0) {
            EXPECT_EQ(V(s.turnCommand.issuer), c.p[1] > c.p[0] ? kIssuerExecuteFire : kIssuerExecuteMove);
        }
    }
    // All bytes 0: the ship neither moves nor turns by command.
    Priorities(ship, 0, 0, 0, 0, 0);
    AICommand g = GoTo(ship, kIssuerNavigate, 0, 0, 100000);
    AI_EXECUTE::GoQueue(g);
    AI_EXECUTE::Execute(*ship);
    EXPECT_EQ(Speed(ship), 0);
}

TEST_F(Execute, QueueRefusals) {
    GalObj* ship = MakeNpc();
    AI_EXECUTE::ResetForShip();
    AICommand g = GoTo(ship, kIssuerNavigate, 0, 0, 1000);
    EXPECT_FATAL(AI_EXECUTE::GoQueue(g), "Error 358: No priorities set");
    AICommand t = MakeAICommand(*ship, kCmdPoint, kIssuerExecuteMove);
    EXPECT_FATAL(AI_EXECUTE::PointQueue(t), "Error 368: No priorities set");
    AICommand bad = MakeAICommand(*ship, kCmdSetPriorities, kIssuerSetPriorities);
    EXPECT_FATAL(AI_EXECUTE::GoQueue(bad), "Error 357: Invalid data type");
    EXPECT_FATAL(AI_EXECUTE::PointQueue(bad), "Error 367: Invalid data type");
    Priorities(ship, 1, 2, 3, 4, 5);
    AICommand stray = GoTo(ship, kIssuerExecuteMove, 0, 0, 1000);
    EXPECT_FATAL(AI_EXECUTE::GoQueue(stray), "Error 359: Bad issuer");
    AICommand strayTurn = MakeAICommand(*ship, kCmdPoint, kIssuerNavigate);
    EXPECT_FATAL(AI_EXECUTE::PointQueue(strayTurn), "Error 369: Bad issuer");
    // Thrust and fire types are not turning offers; nothing queued runs nothing.
    AICommand thrust = MakeAICommand(*ship, kCmdThrust, kIssuerNavigate);
    AI_EXECUTE::PointQueue(thrust);
    EXPECT_EQ(V(AI_EXECUTE::State()->turnWinner), 0);
    AI_EXECUTE::Execute(*ship);
    EXPECT_EQ(Speed(ship), 0);
}

TEST_F(Execute, StallCycle) {
    AI_EXECUTE::SetSeenMovementStage(RecordStage);
    struct Case {
        const char* what;
        int32_t load, limit;
        int stateZeroOffers;   // offers that pass in state 0
        int droppedOffers;     // offers dropped in state 1
    };
    const Case cases[] = {
        {"no margin", 1000, 1000, 1, 241},
        {"margin of 30,000", 0, 30000, 1, 1},
        {"margin above 30,000", 0, 1000000, 1, 1},
        {"limit 0", 0, 0, 1, 241},
    };
    for (const Case& c : cases) {
        GalObj* ship = MakeNpc({}, 1000000 * (&c - cases));
        ship->current.v[kSvHeat] = c.load;
        ship->current.v[kSvHeatLimit] = c.limit;
        SetCurrentObject(ship);
        if (c.limit >= 30000) {
            // State 0 lasts margin × 7200 / limit steps: run it out first.
            WithRecord(ship, [](AIRecord& r) { r.stallTimer = INT32_MAX / 2; });
        }
        g_stage.clear();
        int queued = 0, dropped = 0;
        for (int i = 0; i < 400; ++i) {
            Priorities(ship, 1, 2, 3, 4, 5);
            AICommand g = GoTo(ship, kIssuerNavigate, 0, 0, 5000);
            AI_EXECUTE::GoQueue(g);
            const bool wasQueued = AI_EXECUTE::State()->moveWinner != 0;
            queued += wasQueued;
            dropped += !wasQueued;
            if (Record(ship).stallState == 2) break;
        }
        SetCurrentObject(nullptr);
        EXPECT_EQ(queued, c.stateZeroOffers) << c.what;
        EXPECT_EQ(dropped, c.droppedOffers) << c.what;
        EXPECT_EQ(V(Record(ship).stallState), 2) << c.what;
        ASSERT_EQ(g_stage.size(), size_t(c.droppedOffers)) << c.what;
        for (const AICommand& s : g_stage) {
            EXPECT_EQ(V(s.type), uint32_t(kCmdNone));
            EXPECT_EQ(V(s.issuer), int32_t(kIssuerExecuteNone));
            EXPECT_EQ(V(s.ship), V(ship->uniqueId));
        }
        // State 2 lets offers through; the next thrust starts the cycle again.
        Priorities(ship, 1, 2, 3, 4, 5);
        AICommand g = GoTo(ship, kIssuerNavigate, 0, 0, 5000);
        AI_EXECUTE::GoQueue(g);
        EXPECT_NE(V(AI_EXECUTE::State()->moveWinner), 0);
        AICommand t = MakeAICommand(*ship, kCmdThrust, kIssuerExecuteMove);
        const int32_t e[3] = {0, 0, 100};
        SetCommandVector(t, 1, e);
        AI_EXECUTE::Thrust(t);
        EXPECT_EQ(V(Record(ship).stallState), 0);
    }
}

TEST_F(Execute, CareerThrottleStopsMovementOnOddFramesOnly) {
    GalObj* ship = MakeNpc();
    WithPilotRecord(ship, [](PilotRecord& p) { p.careerCounter = 800000; });
    for (uint32_t frame : {10u, 11u}) {
        Sim().frame = frame;
        Priorities(ship, 1, 2, 3, 4, 5);
        const bool odd = frame & 1;
        // On odd frames the priorities are not even set, and the offer is not refused.
        EXPECT_EQ(V(AI_EXECUTE::State()->flags) & kMovePrioritiesSet, odd ? 0 : kMovePrioritiesSet);
        AICommand g = GoTo(ship, kIssuerNavigate, 0, 0, 500000);
        AI_EXECUTE::GoQueue(g);
        EXPECT_EQ(V(AI_EXECUTE::State()->moveWinner), odd ? 0 : 4);
        AICommand t = MakeAICommand(*ship, kCmdPoint, kIssuerExecuteMove);
        SetCommandHeading(t, 1, Orientation{4000, 0, 0});
        AI_EXECUTE::PointQueue(t);
        EXPECT_EQ(V(AI_EXECUTE::State()->turnWinner), 1);  // turning is unaffected
    }
    WithPilotRecord(ship, [](PilotRecord& p) { p.careerCounter = 799999; });
    Priorities(ship, 1, 2, 3, 4, 5);
    AICommand g = GoTo(ship, kIssuerNavigate, 0, 0, 500000);
    AI_EXECUTE::GoQueue(g);
    EXPECT_EQ(V(AI_EXECUTE::State()->moveWinner), 4);
}

// --- Movement --------------------------------------------------------------------------------

TEST_F(Execute, WantedSpeedAtTheFarBoundary) {
    struct Case {
        int32_t d, a, want;
    };
    const Case cases[] = {
        {9999999, 8000, MulDiv(8000, 46340, IntSqrt(8000))},  // 256·d passes 32 bits: 0x7FFFFFFF
        {10000000, 8000, 7000000 * 256},
        {10000000, 256, 7000000 * 256},
        {10000000, 100, 6250000 * 256},  // d·√(a/256) below the cap
        {100000000, 1, 6250000 * 256},
        {1000000, 8000, ClampedSqrtStep(256000000, 8000, -1)},
        {2, 8000, 0},
        {3, 8000, ClampedSqrtStep(768, 8000, -1)},
        {10000000, 0, 0},
    };
    for (const Case& c : cases) {
        const int32_t offset[3] = {0, 0, c.d};
        EXPECT_EQ(CalcGoWantedSpeed(offset, c.a), c.want) << c.d << " " << c.a;
    }
}

TEST_F(Execute, ThrustPowerAndSpeedLimit) {
    GalObj* ship = MakeNpc();
    ship->seen = 1;
    SetCurrentObject(ship);
    auto thrust = [&](int32_t x, int32_t y, int32_t z) {
        AICommand t = MakeAICommand(*ship, kCmdThrust, kIssuerExecuteMove);
        const int32_t e[3] = {x, y, z};
        SetCommandVector(t, 1, e);
        AI_EXECUTE::Thrust(t);
    };
    // Demand: thruster 300 + engine 700, plus wear of the engine's damage block.
    EXPECT_EQ(GetPropulsionPowerDemand(*ship), 1000);

    // Spare power below the demand: the throttle is at most 230 of 256.
    const ShipStatus full = ship->current;
    ship->current.v[21] = 500;
    thrust(0, 0, 1000);
    EXPECT_EQ(V(Record(ship).thrustPower), MulDiv(1000, 500 * 2304 / 1000 / 10, 256));
    EXPECT_GT(V(ship->velocity[2]), 0);
    EXPECT_LT(V(ship->velocity[2]), 1000);
    // No spare power (the last thrust's share given back is not enough): nothing.
    ship->current.v[20] = 500 + Record(ship).thrustPower;
    std::memset(ship->velocity, 0, sizeof ship->velocity);
    thrust(0, 0, 1000);
    EXPECT_EQ(V(Record(ship).thrustPower), 0);
    EXPECT_EQ(V(ship->velocity[2]), 0);
    ship->current = full;

    // At the speed limit: a change along the motion holds the speed at limit + 10 ...
    ship->velocity[2] = kAiSpeedLimit;
    thrust(0, 0, 5000);
    EXPECT_EQ(V(ship->velocity[2]), kAiSpeedLimit + 10);
    EXPECT_EQ(V(ship->velocity[0]), 0);
    // ... a change across it thrusts.
    thrust(5000, 0, 0);
    EXPECT_EQ(V(ship->velocity[0]), 2000);  // lateral capacity
    EXPECT_EQ(V(ship->velocity[2]), kAiSpeedLimit + 10);
    // A heading item thrusts along the rotated nose.
    std::memset(ship->velocity, 0, sizeof ship->velocity);
    AICommand h = MakeAICommand(*ship, kCmdThrust, kIssuerExecuteMove);
    SetCommandHeading(h, 1, Orientation{0, 0, 0});
    AI_EXECUTE::Thrust(h);
    EXPECT_EQ(V(ship->velocity[2]), 2048);
    AICommand wrong = MakeAICommand(*ship, kCmdGoTo, kIssuerExecuteMove);
    EXPECT_FATAL(AI_EXECUTE::Thrust(wrong), "Error 365: Invalid command");
    AICommand noData = MakeAICommand(*ship, kCmdThrust, kIssuerExecuteMove);
    EXPECT_FATAL(AI_EXECUTE::Thrust(noData), "Error 366: Invalid data type");

    // A worn engine demands more.
    GadgetEntry entries[32];
    const int n = CopyGadgetEntries(ship, entries, 32);
    for (int i = 0; i < n; ++i) {
        if (entries[i].type != kAgEngine) continue;
        auto* list = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        list[i].condition = 50;
        DREXL_UnRequest(list);
    }
    EXPECT_EQ(GetPropulsionPowerDemand(*ship), 1050);
    SetCurrentObject(nullptr);
}

TEST_F(Execute, CalcGoRefusalsAndBlindObjectTargets) {
    NpcSetup blind;
    blind.sensor = 0;
    GalObj* ship = MakeNpc(blind);
    ship->seen = 1;
    AICommand bad = MakeAICommand(*ship, kCmdFire, kIssuerNavigate);
    EXPECT_FATAL(AI_EXECUTE::CalcGo(bad), "Error 364: Invalid command");
    AICommand noItem = MakeAICommand(*ship, kCmdGoTo, kIssuerNavigate);
    EXPECT_FATAL(AI_EXECUTE::CalcGo(noItem), "Error 363: Invalid data type");
    // A ship without sensors does nothing for a target it cannot see at that distance.
    GalObj* faint = MakeShip(1, 0);
    faint->position = MakePosition(0, 0, 3000000);
    faint->modelId = -1;
    faint->frame = -1;
    Priorities(ship, 1, 2, 3, 4, 5);
    AICommand go = MakeAICommand(*ship, kCmdGoTo, kIssuerNavigate);
    SetCommandObject(go, 1, faint->uniqueId);
    SetCurrentObject(ship);
    AI_EXECUTE::CalcGo(go);
    EXPECT_EQ(Speed(ship), 0);
    EXPECT_EQ(V(AI_EXECUTE::State()->turnWinner), 0);
    // One it can see: it moves.
    faint->modelId = kAiStationModel;
    faint->radius = 50000;
    AI_EXECUTE::CalcGo(go);
    EXPECT_GT(V(ship->velocity[2]), 0);
    SetCurrentObject(nullptr);
}

TEST_F(Execute, TurningCommands) {
    GalObj* ship = MakeNpc();
    ship->seen = 1;
    Priorities(ship, 1, 2, 3, 4, 5);
    auto stop = [&](uint8_t flag) {
        AICommand s = MakeAICommand(*ship, kCmdStop, kIssuerExecuteMove);
        s.flag = flag;
        AI_EXECUTE::Point(s);
    };
    ship->yawRate = 400;
    stop(1);
    EXPECT_EQ(V(ship->yawRate), 300);  // a quarter of the way to 0
    stop(0);
    EXPECT_EQ(V(ship->yawRate), 0);

    // Unseen ships turn by heading only for the docking issuer.
    ship->seen = 0;
    for (int32_t issuer : {kIssuerExecuteMove, kIssuerExecuteFire, kIssuerDock}) {
        ship->yawRate = 0;
        AICommand h = MakeAICommand(*ship, kCmdPoint, issuer);
        SetCommandHeading(h, 1, Orientation{2000, 0, 0});
        AI_EXECUTE::Point(h);
        EXPECT_EQ(V(ship->yawRate) != 0, issuer == kIssuerDock) << issuer;
    }
    ship->seen = 1;
    // A vector turn remembers its rates and target.
    AICommand v = MakeAICommand(*ship, kCmdPoint, kIssuerExecuteMove);
    const int32_t right[3] = {1000, 0, 0};
    SetCommandVector(v, 1, right);
    AI_EXECUTE::Point(v);
    const AIRecord r = Record(ship);
    EXPECT_NE(V(ship->yawRate), 0);
    EXPECT_EQ(V(r.turnRatesBeforeYawPitch) & 0xFFFF, uint16_t(V(ship->yawRate)));
    EXPECT_EQ(V(r.turnTargetBefore[0]), 1000);
    AICommand bad = MakeAICommand(*ship, kCmdPoint, kIssuerExecuteMove);
    bad.dataKind1 = kDataRange;
    EXPECT_FATAL(AI_EXECUTE::Point(bad), "Error 370: Invalid data type");
    AICommand wrong = MakeAICommand(*ship, kCmdGoTo, kIssuerExecuteMove);
    EXPECT_FATAL(AI_EXECUTE::Point(wrong), "Error 371: Invalid command");
}

TEST_F(Execute, UnseenShipsDriftOffGatesThatAreNotTheirGoal) {
    GalObj* ship = MakeNpc({}, 0, 0, 0);
    GalObj* gate = MakeShip(40, 0);
    gate->position = MakePosition(0, 0, 5000);
    UpdateNeighbours(ship);
    UpdateNeighbours(gate);
    ship->seen = 0;
    Sim().frame = 3;
    const UniversePosition before = ship->position;
    AICommand go = GoTo(ship, kIssuerNavigate, 0, 0, 0);
    AI_EXECUTE::ExecuteMoveUnseen(go);
    UniversePosition expected = before;
    AddSubunitsToAxis(expected.z, 20000);
    EXPECT_EQ(V(ship->position.z).unit, expected.z.unit);
    EXPECT_EQ(V(ship->position.z).fraction, expected.z.fraction);
    // Its own gate for a transit: no nudge.
    const UniversePosition here = ship->position;
    AICommand transit = MakeAICommand(*ship, kCmdGoTo, kIssuerTransitGate);
    SetCommandObject(transit, 1, gate->uniqueId);
    AI_EXECUTE::ExecuteMoveUnseen(transit);
    EXPECT_EQ(V(ship->position.z).fraction, here.z.fraction);
    EXPECT_EQ(V(ship->position.z).unit, here.z.unit);
    // The transit's approach to the gate point is a vector; the gate it heads for is its own.
    ship->headingGate = gate->uniqueId;
    AICommand approach = GoTo(ship, kIssuerTransitGate, 0, 0, 3000);
    AI_EXECUTE::ExecuteMoveUnseen(approach);
    EXPECT_EQ(V(ship->position.z).fraction, here.z.fraction);
    EXPECT_EQ(V(ship->position.z).unit, here.z.unit);
    // Heading for another gate it still drifts off this one.
    ship->headingGate = gate->uniqueId + 1;
    AI_EXECUTE::ExecuteMoveUnseen(approach);
    UniversePosition pushed = here;
    AddSubunitsToAxis(pushed.z, 20000);
    EXPECT_EQ(V(ship->position.z).unit, pushed.z.unit);
}

// --- Fire ------------------------------------------------------------------------------------

TEST_F(Execute, FireRefusals) {
    GalObj* ship = MakeNpc();
    Priorities(ship, 1, 2, 3, 4, 5);
    AICommand wrong = MakeAICommand(*ship, kCmdGoTo, kIssuerAttack);
    EXPECT_FATAL(AI_EXECUTE::Fire(wrong), "Error 360: Invalid command");
    AICommand noWeapon = MakeAICommand(*ship, kCmdFire, kIssuerAttack);
    EXPECT_FATAL(AI_EXECUTE::Fire(noWeapon), "Error 361: Invalid data type");
    AICommand f = MakeAICommand(*ship, kCmdFire, kIssuerAttack);
    f.dataKind1 = kDataWeapon;
    EXPECT_FATAL(AI_EXECUTE::Fire(f), "Error 362: Firing at no target");
}

TEST_F(Execute, LineOfFireBlockers) {
    GalObj* ship = MakeNpc({}, 0, 0, 0);
    GalObj* target = MakeNpc({}, 0, 0, 200000);
    GalObj* station = MakeStation(0, 0, 100000, 20000);
    GalObj* aside = MakeStation(200000, 0, 100000, 20000);
    GalObj* behind = MakeStation(0, 0, -100000, 20000);
    for (GalObj* o : {ship, target, station, aside, behind}) UpdateNeighbours(o);
    GalObj* blocker = nullptr;
    const int32_t ahead[3] = {0, 0, 200000};
    EXPECT_EQ(CheckLineOfFire(*ship, *target, ahead, &blocker), 0);
    EXPECT_EQ(blocker, station);
    RemoveObject(station);
    // The whole line counts: an object behind the shooter nearer than the target blocks.
    blocker = nullptr;
    EXPECT_EQ(CheckLineOfFire(*ship, *target, ahead, &blocker), 0);
    EXPECT_EQ(blocker, behind);
    RemoveObject(behind);
    blocker = nullptr;
    EXPECT_EQ(CheckLineOfFire(*ship, *target, ahead, &blocker), 1);
    EXPECT_EQ(blocker, nullptr);
}

// --- Scenarios -------------------------------------------------------------------------------

namespace {

struct FlyResult {
    std::vector<AiTraceLine> trace;
    uint64_t hash = 0;
};

}  // namespace

class Scenario : public Execute {
protected:
    // Each tick: the ship flies to a fixed point, the command rebuilt from where it is.
    void FlyTo(GalObj* ship, UniversePosition goal, const int32_t* match = nullptr) {
        std::vector<int32_t> m;
        if (match) m.assign(match, match + 3);
        Script(ship, [goal, m](GalObj& s, AIRecord&) {
            AICommand c = MakeAICommand(s, kCmdGoTo, kIssuerNavigate);
            int32_t o[3];
            OffsetTo(s, goal, o);
            SetCommandVector(c, 1, o);
            if (!m.empty()) SetCommandVector(c, 2, m.data());
            AI_EXECUTE::GoQueue(c);
        });
    }
};

TEST_F(Scenario, SeenShipSettlesOnItsPointWithinItsSpeedLimit) {
    // Facing the point, and starting a quarter turn off it. Turning, the ship thrusts across its
    // motion, which the speed-limit hold does not cover, and corrects its drift sideways; so the
    // limit and the nose-along-thrust rule are held on the straight run, the rest on both.
    for (uint16_t yaw : {uint16_t(0), uint16_t(16384)}) {
        const bool straight = yaw == 0;
        TearDown();
        SetUp();
        GalObj* ship = MakeNpc();
        ship->orientation.yaw = yaw;
        const UniversePosition goal = MakePosition(0, 0, 2000000);
        FlyTo(ship, goal);
        int32_t fastest = 0;
        int settledAt = -1, aligned = -1, misaligned = 0;
        for (int t = 0; t < 4000; ++t) {
            const int32_t before[3] = {ship->velocity[0], ship->velocity[1], ship->velocity[2]};
            DriveTick();
            fastest = std::max(fastest, Speed(ship));
            // While the velocity error is large the nose comes round to the thrust and stays
            // along it: a big change of velocity lies within a few degrees of the nose.
            const int32_t dv[3] = {ship->velocity[0] - before[0], ship->velocity[1] - before[1],
                                   ship->velocity[2] - before[2]};
            if (ApproxLength3D(dv[0], dv[1], dv[2]) >= 4000) {
                Vector32 nose{0, 0, 1000};
                UnrotateVectorByAngles(nose, ship->orientation);
                const int32_t c = NormalizedDotProduct(nose, 1000, Vector32{dv[0], dv[1], dv[2]},
                                                       FloatLength3D(dv[0], dv[1], dv[2]));
                if (std::abs(c) >= 16000 && aligned < 0) aligned = t;
                if (std::abs(c) < 16000 && aligned >= 0) ++misaligned;
            }
            const bool settled = Distance(ship, goal) < 1000 && Speed(ship) < 512;
            if (settled && settledAt < 0) settledAt = t;
            if (settledAt >= 0 && t > settledAt + 200) break;
            if (settledAt >= 0 && t > settledAt) {
                ASSERT_TRUE(settled) << "left the point at tick " << t << " yaw " << yaw;
            }
        }
        EXPECT_GE(settledAt, 0) << yaw;
        EXPECT_GE(aligned, 0) << yaw;
        EXPECT_LT(aligned, 120) << yaw;
        if (straight) {
            EXPECT_LE(fastest, kAiSpeedLimit + 10);
            EXPECT_EQ(misaligned, 0);
        }
    }
}

TEST_F(Scenario, UnseenShipMovesOnItsPhaseAndSnapsOntoThePoint) {
    // A ship sixteen times as heavy: sixteen frames' thrust at once stays within the snap's
    // speed window.
    NpcSetup heavy;
    heavy.mass = 16 * kAiMass;
    GalObj* ship = MakeNpc(heavy);
    SetSeen(ship, SeenMode::Never);
    const UniversePosition goal = MakePosition(0, 0, 2000000);
    const int32_t match[3] = {0, 0, 1000};
    FlyTo(ship, goal, match);
    bool snapped = false;
    bool firstPhase = true;
    for (int t = 0; t < 4000 && !snapped; ++t) {
        const int32_t vz = ship->velocity[2];
        const uint32_t frame = Sim().frame;
        DriveTick();
        const bool phase = (ship->id & 15) == (frame & 15);
        if (phase && firstPhase) {
            // Sixteen frames' thrust at once: full forward capacity (8,000 / 16) sixteen times.
            EXPECT_EQ(V(ship->velocity[2]), 16 * 500);
            firstPhase = false;
        }
        if (!phase) {
            EXPECT_EQ(V(ship->velocity[2]), vz) << "moved off its phase at frame " << frame;
        }
        if (phase && ship->velocity[2] == 1000 && ship->yawRate == 0 && ship->pitchRate == 0 && ship->rollRate == 0) {
            int32_t v[3];
            RelativeVector(v, goal, ship->position);
            // The snap (in the pilot's step, after the tick's motion) puts it exactly on the point.
            snapped = v[0] == 0 && v[1] == 0 && v[2] == 0;
        }
    }
    EXPECT_TRUE(snapped);
}

TEST_F(Scenario, UnseenShipOfOrdinaryMassSettlesFromAnyApproach) {
    // Sixteen frames' thrust at once and sixteen frames' drift must neither swing the velocity past
    // the wanted one nor carry the ship past the point, whatever velocity it comes in with (the
    // speed-limit hold leaves it at limit + 10, off any multiple of its sixteen-frame thrust).
    struct Case {
        const char* what;
        int32_t vz;
        int32_t step;
    };
    const Case cases[] = {
        {"from rest", 0, 1},
        {"held at the speed limit", kAiSpeedLimit + 10, 1},
        {"moving away", -100000, 1},
        {"at step 4", 16010, 4},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Sim().step = c.step;
        GalObj* ship = MakeNpc();
        SetSeen(ship, SeenMode::Never);
        ship->velocity[2] = c.vz;
        const UniversePosition goal = MakePosition(0, 0, 2000000);
        const int32_t rest[3] = {0, 0, 0};
        FlyTo(ship, goal, rest);
        auto onPoint = [&] {
            int32_t v[3];
            RelativeVector(v, goal, ship->position);
            return v[0] == 0 && v[1] == 0 && v[2] == 0 && Speed(ship) == 0;
        };
        int settledAt = -1;
        for (int t = 0; t < 6000 && settledAt < 0; ++t) {
            DriveTick();
            if (onPoint()) settledAt = t;
        }
        ASSERT_GE(settledAt, 0) << c.what << ": still " << Distance(ship, goal) << " off at speed " << Speed(ship);
        DriveTick(64);
        EXPECT_TRUE(onPoint()) << c.what;
        Sim().step = 1;
    }
}

TEST_F(Scenario, UnseenShipKeepsToItsSpeedLimitOnALongRunOffItsAxis) {
    // An unseen ship does not turn: toward a point off its nose the thrust each axis can give
    // points the velocity off the wanted one, so the speed-limit hold (which needs the change
    // along the motion) does not take, and the ship ran on up to its braking curve's speed.
    struct Case {
        const char* what;
        int64_t x, y, z;
    };
    const Case cases[] = {
        {"straight ahead", 0, 0, 3000000},
        {"off to one side", 2400000, 0, 1800000},
        {"off on every axis", -1500000, 900000, 2500000},
        {"beyond the far range", 9000000, -6000000, 12000000},
    };
    constexpr int32_t kLimit = 20000;
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        NpcSetup setup;
        setup.speedLimit = kLimit;
        GalObj* ship = MakeNpc(setup);
        SetSeen(ship, SeenMode::Never);
        const UniversePosition goal = MakePosition(c.x, c.y, c.z);
        FlyTo(ship, goal);
        const int32_t start = Distance(ship, goal);
        int32_t fastest = 0;
        for (int t = 0; t < 3000; ++t) {
            DriveTick();
            fastest = std::max(fastest, Speed(ship));
        }
        // Up to the limit, give or take one sixteen-frame change of an axis near it.
        EXPECT_LE(fastest, kLimit + kLimit / 8) << c.what;
        // And it does fly there at about that speed.
        EXPECT_LT(Distance(ship, goal), start - 3000 * (kLimit / 2 / 256)) << c.what;
    }
}

TEST_F(Scenario, ChaserMatchesAMovingTargetAtTheStandOff) {
    GalObj* chaser = MakeNpc();
    GalObj* target = MakeNpc({}, 0, 0, 600000);
    target->velocity[2] = 20000;
    Script(chaser, [target](GalObj& s, AIRecord&) {
        AICommand c = MakeAICommand(s, kCmdGoTo, kIssuerNavigate);
        SetCommandObject(c, 1, target->uniqueId);
        AI_EXECUTE::GoQueue(c);
    });
    bool passed = false;
    int64_t speedSum = 0, distanceSum = 0;
    int32_t nearest = INT32_MAX;
    const int kTicks = 3000, kLast = 200;
    for (int t = 0; t < kTicks; ++t) {
        DriveTick();
        int32_t v[3];
        RelativeVector(v, target->position, chaser->position);
        if (v[2] < 0) passed = true;
        const int32_t d = FloatLength3D(v[0], v[1], v[2]);
        nearest = std::min(nearest, d);
        if (t >= kTicks - kLast) {
            speedSum += chaser->velocity[2];
            distanceSum += d;
        }
    }
    // At the end the chaser rides at the stand-off with the target's velocity (the braking
    // curve's steep root makes it bob a few units around that point from step to step).
    const int32_t standOff = chaser->radius + target->radius + target->radius / 2;
    EXPECT_FALSE(passed);
    EXPECT_GT(nearest, 0);
    EXPECT_NEAR(distanceSum / kLast, standOff, 20);
    EXPECT_NEAR(speedSum / kLast, 20000, 512);
    EXPECT_EQ(V(chaser->velocity[0]), 0);
    EXPECT_EQ(V(chaser->velocity[1]), 0);
}

TEST_F(Scenario, StalledShipDropsOffersUntilTheStateOneTimerRunsOut) {
    GalObj* ship = MakeNpc();
    ship->base.v[kSvHeat] = 500;
    ship->base.v[kSvHeatLimit] = 500;
    ship->current.v[kSvHeat] = 500;
    ship->current.v[kSvHeatLimit] = 500;
    const UniversePosition goal = MakePosition(0, 0, 2000000);
    FlyTo(ship, goal);
    DriveTick();  // state 0 ends on the first offer, which still runs
    EXPECT_GT(V(ship->velocity[2]), 0);
    const int32_t vz = ship->velocity[2];
    for (int t = 0; t < 241; ++t) DriveTick();
    EXPECT_EQ(V(ship->velocity[2]), vz);  // every offer of state 1 dropped, the 241st too
    EXPECT_EQ(V(Record(ship).stallState), 2);
    DriveTick();
    EXPECT_GT(V(ship->velocity[2]), vz);
}

TEST_F(Scenario, TurnsAndFiresOnlyWhenAimedInRangeAndClear) {
    NpcSetup armed;
    armed.launcher = true;
    GalObj* ship = MakeNpc(armed);
    GalObj* target = MakeNpc({}, 20000, 0, 0);  // 90 degrees off the nose, within the gun's range
    for (GalObj* o : {ship, target}) UpdateNeighbours(o);
    WithRecord(ship, [&](AIRecord& r) {
        r.target = target->uniqueId;
        r.targetPoint = -1;
    });
    int gunIndex = -1;
    const AIRecord start = Record(ship);
    for (int i = 0; i < start.weaponCount; ++i)
        if (start.weapons[i].weaponType == kAiGunTemplate) gunIndex = i;
    ASSERT_GE(gunIndex, 0);
    Script(ship, [gunIndex](GalObj& s, AIRecord&) {
        AICommand f = MakeAICommand(s, kCmdFire, kIssuerAttack);
        f.dataKind1 = kDataWeapon;
        f.data1[0] = static_cast<uint8_t>(gunIndex);
        AI_EXECUTE::Fire(f);
    });
    int firstShot = -1;
    int32_t worstOvershoot = 0;
    for (int t = 0; t < 600; ++t) {
        const int shotsBefore = CountClass(kClassMunition);
        DriveTick();
        int32_t aim[3];
        OffsetTo(*ship, target->position, aim);
        // Turning towards +x: the target must never fall to the other side of the nose.
        worstOvershoot = std::min(worstOvershoot, aim[0]);
        if (CountClass(kClassMunition) > shotsBefore && firstShot < 0) {
            firstShot = t;
            const int32_t len = ApproxLength3D(aim[0], aim[1], aim[2]);
            const int32_t e[3] = {MulDiv(aim[0], 512, len), MulDiv(aim[1], 512, len), MulDiv(aim[2], 512, len) - 512};
            EXPECT_LT(ApproxLength3D(e[0], e[1], e[2]), 60);  // aimed (the muzzle sits off the centre line)
        }
    }
    EXPECT_GE(firstShot, 1);
    EXPECT_GT(worstOvershoot, -200);
    EXPECT_GE(V(Record(ship).fireStage), 2);

    // Out of range: no shot.
    const int before = CountClass(kClassMunition);
    target->position = MakePosition(0, 0, 4000000);
    UpdateNeighbours(target);
    DriveTick(60);
    // Shots already flying may end, but none is added out of range.
    EXPECT_LE(CountClass(kClassMunition), before);
}

TEST_F(Scenario, StationBetweenStopsEveryShot) {
    GalObj* ship = MakeNpc();
    GalObj* target = MakeNpc({}, 0, 0, 25000);
    GalObj* station = MakeStation(0, 0, 12000, 3000);
    for (GalObj* o : {ship, target, station}) UpdateNeighbours(o);
    WithRecord(ship, [&](AIRecord& r) {
        r.target = target->uniqueId;
        r.targetPoint = -1;
    });
    Script(ship, [](GalObj& s, AIRecord&) {
        AICommand f = MakeAICommand(s, kCmdFire, kIssuerAttack);
        f.dataKind1 = kDataWeapon;
        AI_EXECUTE::Fire(f);
    });
    DriveTick(60);
    EXPECT_EQ(CountClass(kClassMunition), 0);
    GalObj* blocker = nullptr;
    const int32_t aim[3] = {0, 0, 25000};
    EXPECT_EQ(CheckLineOfFire(*ship, *target, aim, &blocker), 0);
    EXPECT_EQ(blocker, station);
    RemoveObject(station);
    DriveTick(60);
    EXPECT_GT(CountClass(kClassMunition), 0);
}

TEST_F(Scenario, GuidedWeaponFiresOnlyAtFullLock) {
    NpcSetup armed;
    armed.gun = false;
    armed.launcher = true;
    GalObj* ship = MakeNpc(armed);
    GalObj* target = MakeNpc({}, 0, 0, 20000);
    for (GalObj* o : {ship, target}) UpdateNeighbours(o);
    WithRecord(ship, [&](AIRecord& r) {
        r.target = target->uniqueId;
        r.targetPoint = -1;
        r.missileLock = -47;
    });
    ASSERT_EQ(V(Record(ship).weaponCount), 1);
    ASSERT_NE(V(Record(ship).weapons[0].guided), 0);
    Script(ship, [](GalObj& s, AIRecord&) {
        AICommand f = MakeAICommand(s, kCmdFire, kIssuerAttack);
        f.dataKind1 = kDataWeapon;
        AI_EXECUTE::Fire(f);
    });
    DriveTick(30);
    EXPECT_EQ(CountClass(kClassMunition), 0);
    WithRecord(ship, [](AIRecord& r) { r.missileLock = -48; });
    DriveTick(30);
    EXPECT_GT(CountClass(kClassMunition), 0);
}

TEST_F(Scenario, RunsRepeatWithOneSeed) {
    auto run = [&](int which) {
        // A fresh universe for each run: ids, characters and generators start over.
        TearDown();
        SetUp();
        Seed(7);
        Sim().frame = 0;
        GalObj* a = MakeNpc();
        GalObj* b = MakeNpc({}, 30000, 0, 400000);
        b->velocity[0] = -3000;
        if (which == 0) FlyTo(a, MakePosition(0, 0, 2000000));
        if (which == 1) {
            Script(a, [b](GalObj& s, AIRecord&) {
                AICommand c = MakeAICommand(s, kCmdGoTo, kIssuerNavigate);
                SetCommandObject(c, 1, b->uniqueId);
                AI_EXECUTE::GoQueue(c);
            });
        }
        if (which == 2) {
            SetSeen(a, SeenMode::InRange, MakePosition(0, 0, 0), 500000);
            FlyTo(a, MakePosition(0, 0, 2000000));
        }
        trace.clear();
        DriveTick(700);
        FlyResult r;
        r.trace = trace;
        r.hash = Hash();
        return r;
    };
    for (int which = 0; which < 3; ++which) {
        const FlyResult first = run(which);
        const FlyResult second = run(which);
        ASSERT_EQ(first.trace.size(), second.trace.size());
        for (size_t i = 0; i < first.trace.size(); ++i) ASSERT_TRUE(first.trace[i] == second.trace[i]) << which << " line " << i;
        EXPECT_EQ(first.hash, second.hash) << which;
    }
}
