// The standing orders: each kind's command, issuer and judgement; the look-ahead; the ending of
// orders with the drift value and the events; the time-outs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ai/tests/support_pilot.h"
#include "foundation/drexl.h"

namespace {

// Passes a field on as a copy, because EXPECT_EQ takes references and should not hold one into a
// record.
template <class T>
T V(T v) {
    return v;
}

class Orders : public PilotHarness {
protected:
    // Copies of what one handler call left behind, taken inside WithRecord so that no test reads
    // the record after it has been released.
    struct Outcome {
        int result;
        uint32_t type;
        int32_t issuer;
        AICommand command;
    };
    // Runs the order's handler once as the current order of a stack.
    Outcome Run(GalObj* ship, std::vector<StandingOrder> stack) {
        // The handler is called directly, without a universe tick. Its result is returned and not
        // acted on: an order judged succeeded or failed stays on the stack until EndCurrentOrder
        // is called, which this helper does not do.
        Outcome out{};
        WithRecord(ship, [&](AIRecord& r) {
            ClearStandingOrders(r);
            // Pushed in vector order, so the last element becomes the current order and the one
            // before it is the next.
            for (const StandingOrder& o : stack) PushStandingOrder(r, o);
            // A kind that issues no command must read as kCmdNone with issuer 0. Without the
            // clearing, a command from an earlier call would pass for its own.
            std::memset(&r.currentCommand, 0, sizeof r.currentCommand);
            // The reset has to come before the priorities are set, as it starts the shared
            // per-ship state afresh for the handler.
            AIResetForShip(*ship);
            SetIssuerPriorities(*ship);
            out.result = RunStandingOrder(*ship, r, *CurrentStandingOrder(r));
            out.type = r.currentCommand.type;
            out.issuer = r.currentCommand.issuer;
            out.command = r.currentCommand;
        });
        return out;
    }
};

}  // namespace

TEST_F(Orders, EveryKindBuildsItsCommandAndJudgesTheOrder) {
    using Prepare = std::function<void(GalObj& ship, GalObj& target, AIRecord& r)>;
    // One order kind in one situation. prepare changes the ship, the station or the AI record
    // before the order runs, and what is printed when the row fails.
    struct Row {
        int32_t kind;
        int16_t param;
        Prepare prepare;
        uint32_t type;
        int32_t issuer;
        int result;
        const char* what;
    };
    const Prepare none = [](GalObj&, GalObj&, AIRecord&) {};
    // In the second row the ship stands at 49,900, which is 50,100 from the station. The station's
    // radius alone gives 20,000 x 5 / 2 = 50,000, so the go-to succeeds there just because the
    // ship's own radius counts too. The command is still issued when an order succeeds or fails,
    // so most such rows name a type and issuer as well as a result.
    const Row rows[] = {
        {1, -1, none, kCmdGoTo, 43, kOrderRunning, "go to a far station"},
        {1, -1, [](GalObj& s, GalObj&, AIRecord&) { s.position = MakePosition(0, 0, 100000 - 50100); }, kCmdGoTo, 43,
         kOrderSucceeded, "go to: within (radii) x 5 / 2"},
        {2, -1, none, kCmdNone, 0, kOrderRunning, "kind 2 does nothing"},
        {3, -1, [](GalObj& s, GalObj&, AIRecord&) { s.current.v[kSvWeaponRecharge] = 100; }, kCmdAttack, 45,
         kOrderRunning, "destroy"},
        {3, -1, none, kCmdAttack, 45, kOrderFailed, "destroy, unarmed"},
        {3, -1, [](GalObj&, GalObj& t, AIRecord&) { t.dockingState = 6; }, kCmdAttack, 45, kOrderFailed,
         "destroy a docked target"},
        {4, -1, none, kCmdDock, 42, kOrderRunning, "dock"},
        {4, -1,
         [](GalObj& s, GalObj& t, AIRecord& r) {
             s.dockingState = 5;  // docked this tick: waiting before it could leave again
             s.dockedAt = t.uniqueId;
             r.dockTimer = 50;
         },
         kCmdDock, 42, kOrderSucceeded, "docked"},
        {5, -1, none, kCmdStop, 44, kOrderRunning, "wait"},
        {6, -1, none, kCmdGoTo, 48, kOrderRunning, "follow"},
        {7, -1, none, kCmdNone, 0, kOrderRunning, "kind 7 does nothing"},
        {8, -1, none, kCmdNone, 0, kOrderRunning, "kind 8 does nothing"},
        {9, -1, none, kCmdNone, 0, kOrderRunning, "kind 9 does nothing"},
        {10, 0, none, kCmdCapture, 47, kOrderSucceeded, "capture with param 0"},
        {10, -1, none, kCmdCapture, 47, kOrderFailed, "capture without marines"},
        {11, -1, none, kCmdNone, 0, kOrderFailed, "board with nothing bound"},
        {11, -1, [](GalObj& s, GalObj& t, AIRecord&) { SetTailU32(s, kTailTarget, t.uniqueId); }, kCmdBoard, 49,
         kOrderRunning, "board"},
        {12, -1, none, kCmdMine, 50, kOrderFailed, "mines at a model without points"},
        {13, -1, none, kCmdJump, 51, kOrderSucceeded, "jump, already in the sector"},
        {13, -1, [](GalObj& s, GalObj&, AIRecord&) { s.countdown = 1490; }, kCmdJump, 51, kOrderRunning,
         "jump, just emerged: becomes a go-to"},
        {14, -1, none, kCmdSpy, 52, kOrderFailed, "spy without a device"},
        {15, -1, none, kCmdDefend, 53, kOrderRunning, "defend"},
        {16, -1, none, kCmdImmobilize, 54, kOrderFailed, "immobilise without the weapon"},
        {16, -1, [](GalObj&, GalObj& t, AIRecord&) { t.immobilised = 1; }, kCmdImmobilize, 54, kOrderSucceeded,
         "immobilised"},
        {17, -1, none, kCmdMineAsteroid, 55, kOrderFailed, "mine without cargo bays"},
        {19, -1, none, kCmdAssist, 57, kOrderSucceeded, "assist with no repair units"},
        {20, -1, none, kCmdDisable, 58, kOrderSucceeded, "disable a target without systems"},
        {21, -1, none, kCmdHijack, 60, kOrderRunning, "hijack"},
        {21, -1, [](GalObj&, GalObj&, AIRecord& r) { r.hijackState = 255; }, kCmdHijack, 60, kOrderSucceeded,
         "hijacked"},
        {21, -1, [](GalObj&, GalObj&, AIRecord& r) { r.hijackState = 254; }, kCmdHijack, 60, kOrderFailed,
         "hijack lost"},
        {22, 0, none, kCmdBesiege, 61, kOrderSucceeded, "besiege with param 0, no shuttle bound"},
        {22, -1, none, kCmdBesiege, 61, kOrderFailed, "besiege without marines"},
        {23, -1, none, kCmdNone, 0, kOrderFailed, "unload while not docked"},
        {24, -1, none, kCmdStop, 44, kOrderRunning, "guard, no shuttle near"},
        {26, -1, none, kCmdStop, 44, kOrderRunning, "immobilise shuttles, none near"},
        {27, -1, none, kCmdNone, 0, kOrderFailed, "no device bound to the target"},
        {28, -1, none, kCmdGoToExact, 43, kOrderRunning, "fly exactly"},
        {29, -1, none, kCmdStop, 44, kOrderSucceeded, "stop at rest"},
        {29, -1, [](GalObj& s, GalObj&, AIRecord&) { s.velocity[2] = 2000; }, kCmdStop, 44, kOrderRunning,
         "stop while moving"},
        {30, -1, none, kCmdPatrol, 66, kOrderRunning, "patrol far from the point"},
        {31, -1, none, kCmdNone, 0, kOrderRunning, "kinds above 30 do nothing"},
    };
    for (const Row& row : rows) {
        GalObj* ship = MakeNpc();
        GalObj* target = MakeStation(0, 0, 100000, 20000);
        // Runs before the order is pushed. Run clears the orders and the current command but
        // leaves the rest of the record, so a dockTimer or hijackState set here is still there for
        // the handler.
        WithRecord(ship, [&](AIRecord& r) { row.prepare(*ship, *target, r); });
        // The station is the target even for kinds that do nothing with it, so rows differ just by
        // kind, param and preparation.
        StandingOrder o = MakeStandingOrder(row.kind, target->uniqueId);
        o.param = row.param;
        // A stack of one order leaves nothing to look ahead to, so the result is the kind's own
        // judgement.
        const Outcome out = Run(ship, {o});
        EXPECT_EQ(+(out.type), +(row.type)) << row.what;
        EXPECT_EQ(+(out.issuer), +(row.issuer)) << row.what;
        EXPECT_EQ(+(out.result), +(row.result)) << row.what;
        // Both objects go before the next row, which places its ship and station at the same
        // points and must not find a second pair there.
        RemoveObject(ship);
        RemoveObject(target);
    }
}

TEST_F(Orders, TheCommandsCarryTheirData) {
    GalObj* ship = MakeNpc();
    GalObj* target = MakeStation(0, 0, 100000, 20000);
    GalObj* planet = MakePlain(22, 0, 0, 2000);
    StandingOrder follow = MakeStandingOrder(6, target->uniqueId);
    Outcome out = Run(ship, {follow});
    EXPECT_EQ(+(V(out.command.dataKind1)), +(kDataObject));
    // The first word of the first data part is the target's id.
    EXPECT_EQ(+(GetCommandWord(out.command, 1, 0)), +(target->uniqueId));
    EXPECT_EQ(+(V(out.command.dataKind2)), +(kDataDistance));
    int32_t distance;
    // The data parts are raw bytes whose meaning is given by their dataKind, so values are copied
    // out at their own width: four bytes for this distance, two for the patrol's param below.
    std::memcpy(&distance, out.command.data2, 4);
    EXPECT_EQ(distance, 10000);

    StandingOrder capture = MakeStandingOrder(10, target->uniqueId);
    capture.param = 3;
    out = Run(ship, {capture});
    EXPECT_EQ(+(V(out.command.dataKind2)), +(kDataCount));

    StandingOrder patrol = MakeStandingOrder(30, target->uniqueId);
    patrol.param = 12;
    out = Run(ship, {patrol});
    int16_t param;
    std::memcpy(&param, out.command.data2, 2);
    EXPECT_EQ(+(V(out.command.dataKind2)), +(10));
    // The order's param travels unchanged into the second data part of the command.
    EXPECT_EQ(param, 12);

    // A go-to at a planet is a go-to-exact with no arrival of its own, however close.
    out = Run(ship, {MakeStandingOrder(1, planet->uniqueId)});
    EXPECT_EQ(+(V(out.type)), +(kCmdGoToExact));
    EXPECT_EQ(+(out.result), +(kOrderRunning));
}

TEST_F(Orders, DestroyTurnsTheAttitudeAndNamesTheTarget) {
    GalObj* ship = MakeNpc();
    GalObj* enemy = MakeNpc({}, 0, 0, 30000);
    // Without a weapon the order would be judged failed, as the unarmed row of the table above
    // shows.
    ship->current.v[kSvWeaponRecharge] = 100;
    StandingOrder o = MakeStandingOrder(3, enemy->uniqueId);
    o.param = 4;
    const Outcome out = Run(ship, {o});
    EXPECT_EQ(+(out.result), +(kOrderRunning));
    // Running the order is enough to make the ship hostile to its target; no shot has to be fired
    // first.
    EXPECT_EQ(GetObjectAttitude(ship, enemy), -1);
    const AIRecord r = Record(ship);
    EXPECT_EQ(+(V(r.target)), +(enemy->uniqueId));
    // The order's param becomes the point aimed at on the target.
    EXPECT_EQ(+(V(r.targetPoint)), +(4));
}

TEST_F(Orders, TheLookAheadEndsAGoToBeforeTheNextOrdersTarget) {
    struct Row {
        // The last kind is the current order and the ones before it lie below. {27, 5, 1} is a
        // go-to with a wait next and kind 27 at the bottom.
        std::vector<int32_t> kindsBottomFirst;
        int64_t distance;
        int result;
    };
    // The limit is strict: 249,999 ends the go-to and 250,000 does not. Attack, dock and patrol
    // below end it early, and another go-to does not. In {27, 5, 1} the look-ahead passes over the
    // wait and reaches kind 27. The {3, 5} row shows that a wait can be cut short in the same way
    // when it is itself the current order.
    const Row rows[] = {
        {{3, 1}, 249999, kOrderLookAhead},
        {{3, 1}, 250000, kOrderRunning},
        {{4, 1}, 200000, kOrderLookAhead},
        {{30, 1}, 200000, kOrderLookAhead},
        {{27, 1}, 200000, kOrderRunning},  // kind 27 counts only below a wait
        {{27, 5, 1}, 200000, kOrderLookAhead},
        {{3, 5}, 200000, kOrderLookAhead},
        {{1, 1}, 200000, kOrderRunning},
    };
    for (const Row& row : rows) {
        GalObj* ship = MakeNpc();
        // The radius of 10 keeps the go-to's own arrival range far below these distances, so an
        // early end can come from the look-ahead alone.
        GalObj* target = MakeStation(0, 0, row.distance, 10);
        std::vector<StandingOrder> stack;
        for (int32_t k : row.kindsBottomFirst) stack.push_back(MakeStandingOrder(k, target->uniqueId));
        // Set to a value other than 0 so that the clearing checked below can be seen. A go-to
        // ended by the look-ahead must not leave the ship still heading for a gate.
        ship->headingGate = target->uniqueId;
        const Outcome out = Run(ship, stack);
        EXPECT_EQ(+(out.result), +(row.result)) << row.kindsBottomFirst.front() << " below, " << row.kindsBottomFirst.size()
                                          << " orders at " << row.distance;
        // The row whose current order is a wait ends by look-ahead too, but the heading is checked
        // just for go-to orders.
        if (row.result == kOrderLookAhead && stack.back().kind == 1) {
            EXPECT_EQ(+(V(ship->headingGate)), +(0u));
        }
        RemoveObject(ship);
        RemoveObject(target);
    }
}

TEST_F(Orders, EndingMovesTheDriftAndRaisesTheEventInAnActivePlot) {
    struct Row {
        uint8_t hardness;
        int how;  // 1 success, -1 failure, 0 time-out
        int32_t driftChange;
    };
    // The change is (100 - hardness) x 100, added on success and subtracted on failure: hardness
    // 50 gives 5,000 and hardness 100 gives nothing. A time-out leaves the drift alone whatever
    // the hardness.
    const Row rows[] = {{0, 1, 10000},  {50, 1, 5000},  {100, 1, 0},  {0, -1, -10000}, {50, -1, -5000},
                        {100, -1, 0},   {0, 0, 0},      {50, 0, 0},   {100, 0, 0}};
    for (const Row& row : rows) {
        GalObj* ship = MakeNpc();
        SetHardness(ship, row.hardness);
        // Starts 1,000 below the upper limit, so a success at hardness 0 would reach 1,009,000 and
        // has to stop at 1,000,000, while a failure comes down to 989,000.
        WithPilotRecord(ship, [](PilotRecord& p) { p.drift = 999000; });
        StandingOrder o = MakeStandingOrder(5, 0);
        o.successEvent = 11;
        o.failureEvent = 12;
        // A timer of 0 runs out on the very next step. The other rows take -1 and are ended by
        // hand.
        o.timer = row.how == 0 ? 0 : -1;
        calls.clear();
        WithRecord(ship, [&](AIRecord& r) {
            r.plot = kActivePlot;
            // Set to 50 to show that ending an order brings it to 0, whichever way the order
            // ended.
            r.assessCountdown = 50;
            PushStandingOrder(r, o);
            if (row.how == 0) StepOrderTimer(*ship, r);
            else EndCurrentOrder(*ship, r, row.how);
            EXPECT_EQ(+(r.orderCount), +(0));
            EXPECT_EQ(+(r.assessCountdown), +(0));
        });
        // The drift holds at 1,000,000.
        EXPECT_EQ(+(Drift(ship)), +(std::min(999000 + row.driftChange, 1000000))) << int(row.hardness) << " " << row.how;
        // The time-out shares the success event because the order is a wait (kind 5), for which
        // running out of time is the purpose.
        const std::string expected = row.how == -1 ? "event 7 12" : "event 7 11";
        EXPECT_EQ(calls, std::vector<std::string>{expected});
        RemoveObject(ship);
    }
}

TEST_F(Orders, EventsOfAnEndedPlotAreTracedNotRaised) {
    GalObj* ship = MakeNpc();
    // Anything other than the active plot counts as ended, including an unknown number and 0.
    for (uint32_t plot : {kInactivePlot, 99u, 0u}) {
        calls.clear();
        traces.clear();
        WithRecord(ship, [&](AIRecord& r) {
            r.plot = plot;
            StandingOrder o = MakeStandingOrder(1, 0);
            o.successEvent = 5;
            PushStandingOrder(r, o);
            EndCurrentOrder(*ship, r, kOrderSucceeded);
        });
        EXPECT_TRUE(calls.empty()) << plot;
        EXPECT_EQ(TracesWith("tried to generate event 5 in expired plot").size(), 1u) << plot;
    }
    // Results other than -1, 1 and 2 change nothing.
    WithRecord(ship, [&](AIRecord& r) {
        // The order must outlive both calls. A handler that is still running returns a result that
        // may not pop the stack.
        PushStandingOrder(r, MakeStandingOrder(1, 0));
        EndCurrentOrder(*ship, r, 0);
        EndCurrentOrder(*ship, r, 3);
        EXPECT_EQ(+(r.orderCount), +(1));
    });
}

TEST_F(Orders, ATimedOutOrderRaisesItsFailureEventUnlessItWaitsOrHasNone) {
    struct Row {
        int32_t kind;
        int32_t failureEvent;
        const char* expected;
    };
    // Running out of time is a success for a wait even though it has a failure event. A go-to
    // raises its failure event, and with -1 there it raises the success event instead.
    const Row rows[] = {{5, 12, "event 7 11"}, {1, 12, "event 7 12"}, {1, -1, "event 7 11"}};
    for (const Row& row : rows) {
        GalObj* ship = MakeNpc();
        calls.clear();
        WithRecord(ship, [&](AIRecord& r) {
            r.plot = kActivePlot;
            StandingOrder o = MakeStandingOrder(row.kind, 0);
            o.successEvent = 11;
            o.failureEvent = row.failureEvent;
            o.timer = 3;
            PushStandingOrder(r, o);
            // With a step of 2 the timer of 3 goes to 1, and the second step takes it below zero
            // and ends the order. A timer need not land exactly on 0.
            Sim().step = 2;
            StepOrderTimer(*ship, r);
            EXPECT_EQ(+(r.orderCount), +(1));
            EXPECT_EQ(+(r.orders[0].timer), +(1));
            StepOrderTimer(*ship, r);
            EXPECT_EQ(+(r.orderCount), +(0));
            // The step belongs to the shared simulation state, so it goes back to 1 before the
            // next row and the tests after it.
            Sim().step = 1;
        });
        EXPECT_EQ(calls, std::vector<std::string>{row.expected});
        RemoveObject(ship);
    }
}

TEST_F(Orders, ADockingOrderRecordsTheDockingAndTheWorldEvent) {
    struct Row {
        uint8_t dockingStage;
        bool worldEvent;
    };
    // Stages 0 and 2 raise the world event, and 1 and 3 do not. The character's location and the
    // track call are recorded at every stage.
    for (const Row& row : {Row{0, true}, Row{1, false}, Row{2, true}, Row{3, false}}) {
        GalObj* ship = MakeNpc();
        GalObj* base = MakeStation(0, 0, 100000, 20000);
        // The docked state is written by hand, so the order finds the ship already in the base and
        // has nothing left to do but record it.
        ship->dockingState = 5;
        ship->dockedAt = base->uniqueId;
        calls.clear();
        WithRecord(ship, [&](AIRecord& r) {
            r.dockingStage = row.dockingStage;
            r.dockTimer = 50;
        });
        const Outcome out = Run(ship, {MakeStandingOrder(4, base->uniqueId)});
        EXPECT_EQ(+(out.result), +(kOrderSucceeded));
        EXPECT_EQ(+(CharacterAt(ship->characterIndex)->location), +(base->uniqueId));
        EXPECT_EQ(Calls("queue").size(), row.worldEvent ? 1u : 0u) << int(row.dockingStage);
        // The text is the ship's id, the base's id and a code; 1 stands for a docking.
        EXPECT_EQ(Calls("track"), std::vector<std::string>{"track " + std::to_string(ship->uniqueId) + " " +
                                                            std::to_string(base->uniqueId) + " 1"});
        RemoveObject(ship);
        RemoveObject(base);
    }
}

TEST_F(Orders, AGuardOrderBecomesAnAttackOnTheShuttleItFinds) {
    GalObj* ship = MakeNpc();
    GalObj* shuttle = MakeNpc({}, 0, 0, 20000);
    shuttle->kind = 43;
    // The two careers differ and are set explicitly, as they are part of what makes this shuttle
    // something to attack.
    CharacterAt(shuttle->characterIndex)->career = 1;
    CharacterAt(ship->characterIndex)->career = 7;
    StandingOrder o = MakeStandingOrder(24, 0);
    // A timer and an event that differ from the defaults show below that they are carried over
    // into the new order.
    o.timer = 100;
    o.successEvent = 3;
    const Outcome out = Run(ship, {o});
    // The attack command comes out of the same call that finds the shuttle, not on a later step.
    EXPECT_EQ(+(V(out.type)), +(kCmdAttack));
    const std::vector<StandingOrder> after = OrderStack(ship);
    // The guard order is rewritten in place: kind and target change and param is -1, while the
    // timer and the success event stay. Whoever waits for the guard order's event therefore gets
    // it from the attack.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(+(after[0].kind), +(3));
    EXPECT_EQ(+(after[0].target), +(shuttle->uniqueId));
    EXPECT_EQ(+(after[0].param), +(-1));
    EXPECT_EQ(+(after[0].timer), +(100));
    EXPECT_EQ(+(after[0].successEvent), +(3));
}

// Pins the answers for ships that lack what is asked about: a missing bay counts as empty and
// holds no ore.
TEST_F(Orders, TheBayTests) {
    GalObj* ship = MakeNpc();
    EXPECT_EQ(AreBaysOfClassEmpty(kBayCargo, *ship), 1);  // no cargo bay at all
    EXPECT_EQ(OreInBaysOfClass(kBayWeapon, *ship), 0);
    GalObj* bare = MakePlain(1, 0, 0, 50000);
    EXPECT_EQ(AreBaysOfClassEmpty(kBayCargo, *bare), 1);
    EXPECT_EQ(OreInBaysOfClass(kBayCargo, *bare), 0);
    EXPECT_EQ(AllTurretsDestroyed(*bare), 0);  // no model state
    // The two tests answer in opposite ways for an object with nothing to destroy. This one says
    // 1, which fits the table row where disabling a target without systems succeeds at once.
    EXPECT_EQ(AllSystemsDestroyed(*bare), 1);
}

// The issuer priorities come from the queue priorities of the ship's pilot record; without one
// (a character that is not an NPC pilot, or no character) they are all 0.
TEST_F(Orders, IssuerPrioritiesComeFromThePilotRecordOrAreZero) {
    NpcSetup setup;
    // Five different values, so a priority that ends up in the wrong field shows.
    const uint8_t priorities[5] = {11, 22, 33, 44, 55};
    std::memcpy(setup.priorities, priorities, sizeof priorities);
    GalObj* ship = MakeNpc(setup);
    const auto priorities5 = [&] {
        // Reset first on each call, so the zeros expected below are not left to depend on what the
        // previous call stored.
        AI_EXECUTE::ResetForShip();
        SetIssuerPriorities(*ship);
        const AIExecuteState& s = *AI_EXECUTE::State();
        // Listed in the order of the pilot record: the first two entries go to the turn queue and
        // the last three to the move queue.
        return std::vector<int>{s.turnPriorityA, s.turnPriorityB, s.movePriorityA, s.movePriorityB, s.movePriorityC};
    };
    EXPECT_EQ(priorities5(), (std::vector<int>{11, 22, 33, 44, 55}));
    UniverseCharacter* pilot = CharacterAt(ship->characterIndex);
    ASSERT_NE(pilot, nullptr);
    // State 3 marks an NPC pilot. With 2 the character is still there, but its pilot record is not
    // used.
    pilot->state = 2;
    EXPECT_EQ(priorities5(), (std::vector<int>{0, 0, 0, 0, 0}));
    pilot->state = 3;
    const uint16_t character = ship->characterIndex;
    // The second way to have no pilot record: the ship has no character at all. The index is kept
    // aside and put back, and the last check shows that the priorities return with it.
    ship->characterIndex = kNoCharacter;
    EXPECT_EQ(priorities5(), (std::vector<int>{0, 0, 0, 0, 0}));
    ship->characterIndex = character;
    EXPECT_EQ(priorities5(), (std::vector<int>{11, 22, 33, 44, 55}));
}
