// NPC ships living their orders through the universe tick with the real pilot: a trader's round,
// waiting and time-outs, a lost target, giving up, arrival through a gate; each run twice from
// one seed ends the same.
#include <gtest/gtest.h>

#include <cstring>

#include "ai/tests/support_pilot.h"
#include "foundation/drexl.h"

namespace {

// Returns its argument by value, so EXPECT_EQ, which takes its operands by reference, binds to a
// temporary copy and not to the record's own field.
template <class T>
T V(T v) {
    return v;
}

constexpr int kBaseModel = 960;
constexpr int kGateModel = 961;
constexpr int32_t kKeyIn = 10, kKeyOut = 11;

// MakeField is a plain function without context, so the object it hands out travels through this
// global. A test must set it before a ship comes through a gate.
GalObj* g_field = nullptr;
GalObj* MakeField(GalObj&, GalObj&, bool, int) { return g_field; }

class Scenarios : public PilotHarness {
protected:
    // Base and Gate only write a model id, so both models must be registered before the first
    // tick. The constructor runs once per test, while some tests call TearDown and SetUp again in
    // mid-run and rely on these models still being there.
    Scenarios() {
        // A base with one docking point (type 8) and its way out (137).
        fixtureResources[kBaseModel] = BuildPointModelFixture(20000, {{8, 0, kKeyIn, {0, 0, -30000}, {0, 0, 0}},
                                                                      {137, 0, kKeyOut, {0, 0, -25000}, {0, 0, 0}}});
        fixtureResources[kGateModel] = BuildPointModelFixture(5000, {});
    }
    // Drops the maker and its object before the harness goes, so neither reaches into the next
    // run. Tests also call this directly to restart the universe, and then SetUp has to follow.
    void TearDown() override {
        SetJumpFieldMaker(nullptr);
        g_field = nullptr;
        PilotHarness::TearDown();
    }
    GalObj* Base(int64_t z) {
        GalObj* b = MakeStation(0, 0, z, 20000);
        b->modelId = kBaseModel;
        return b;
    }
    // Builds a gate of kind 19 that belongs to no character, and gives it a record block of its
    // own, reached through auxHandle.
    GalObj* Gate(int64_t z, int16_t frequency, int32_t id = -1) {
        GalObj* g = Make(19, 0, 0, z, id);
        g->modelId = kGateModel;
        g->radius = 5000;
        g->characterIndex = kNoCharacter;
        g->ownerCharacter = kNoCharacter;
        g->channels[4].frequency = frequency;
        uint16_t handle = 0;
        void* block = DREXL_NewHandle(&handle, kGateRecordSize);
        // The record is cleared by hand while the block is still requested, so its countdown and
        // other fields start at zero. After DREXL_UnRequest the pointer must not be used, and the
        // gate keeps the handle instead.
        std::memset(block, 0, kGateRecordSize);
        DREXL_UnRequest(block);
        g->auxHandle = handle;
        return g;
    }
    // A null target gives target id 0, as the plain wait uses. The default timer of -1 means no
    // time limit, and a failure event of -1 means that the order has none.
    StandingOrder Order(int32_t kind, const GalObj* target, int32_t success, int32_t failure, int32_t timer = -1) {
        StandingOrder o = MakeStandingOrder(kind, target ? target->uniqueId : 0);
        o.successEvent = success;
        o.failureEvent = failure;
        o.timer = timer;
        return o;
    }
    // Needed before events are expected: an order that ends in a plot that is not active leaves a
    // trace and raises no event.
    void Plot(GalObj* ship) {
        WithRecord(ship, [](AIRecord& r) { r.plot = kActivePlot; });
    }
    // Ticks with the life support, fuel and energy kept full: this harness has no refuelling.
    void Fly(std::vector<GalObj*> ships, int ticks, const std::function<bool()>& until = nullptr) {
        for (int t = 0; t < ticks; ++t) {
            for (GalObj* s : ships)
                if (GetObjectByUniqueId(s->uniqueId) == s) {
                    s->base.v[kSvLifeSupport] = kLifeSupportFull;
                    s->base.v[kSvFuel] = s->base.v[kSvFuelCapacity];
                    s->base.v[kSvEnergy] = s->base.v[kSvEnergyCapacity];
                }
            DriveTick();
            // The condition is asked after the tick, so at least one tick runs even if it already
            // holds. Running out of ticks returns silently, and the caller has to check the
            // outcome itself.
            if (until && until()) return;
        }
    }

    // Everything is copied out of the universe, so two runs can be compared after the first one
    // has been torn down. atB is worked out while the base still exists.
    struct TraderRun {
        uint64_t hash;
        std::vector<std::string> calls;
        int32_t drift;
        uint32_t location;
        size_t orders;
        uint8_t docking;
        uint32_t dockedAt;
        bool atB;
    };
    // Docked at A with {4 dock at B, 1 go to B}; B is 3,000,000 away in the same sector.
    TraderRun Trader(SeenMode mode) {
        GalObj* a = Base(0);
        GalObj* b = Base(3000000);
        GalObj* ship = MakeNpc({}, 0, 0, -200000);
        Plot(ship);
        // In the mixed mode the ship is seen within 400,000 of A. It starts 200,000 away, inside
        // that range, and loses its watcher on the 3,000,000 flight to B, so one run covers both
        // ways of moving.
        if (mode == SeenMode::InRange) SetSeen(ship, SeenMode::InRange, a->position, 400000);
        else SetSeen(ship, mode);
        // First in at A (its own order), then the round.
        SetOrders(ship, {Order(4, b, 41, 42), Order(1, b, 43, 44), Order(4, a, 45, 46)});
        Fly({ship}, 6000, [&] { return OrderStack(ship).empty(); });
        TraderRun run;
        run.hash = Hash();
        run.calls = calls;
        run.drift = Drift(ship);
        run.location = CharacterAt(ship->characterIndex)->location;
        run.orders = OrderStack(ship).size();
        run.docking = ship->dockingState;
        run.dockedAt = ship->dockedAt;
        run.atB = ship->dockedAt == b->uniqueId;
        return run;
    }
};

}  // namespace

TEST_F(Scenarios, ATraderDocksAtALeavesFliesToBAndDocks) {
    calls.clear();
    const TraderRun run = Trader(SeenMode::Never);
    EXPECT_EQ(+(run.orders), +(0u));
    EXPECT_TRUE(run.atB);
    EXPECT_EQ(+(run.docking), +(5));
    EXPECT_EQ(+(run.location), +(run.dockedAt));
    // Three successes at hardness 50: the go-to by look-ahead and both dockings.
    EXPECT_EQ(+(run.drift), +(3 * 5000));
    std::vector<std::string> events, tracks;
    for (const std::string& c : run.calls) {
        if (c.rfind("event", 0) == 0) events.push_back(c);
        // A track call reads "track ship base code". The ids are left out and the code after the
        // last space is kept.
        if (c.rfind("track", 0) == 0) tracks.push_back(c.substr(c.rfind(' ') + 1));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"event 7 45", "event 7 43", "event 7 41"}));
    // Docked at A, left A, docked at B.
    EXPECT_EQ(tracks, (std::vector<std::string>{"1", "2", "1"}));
    // This base's point is of the family that raises no world event.
    EXPECT_TRUE(Calls("queue").empty());
}

TEST_F(Scenarios, SeenUnseenAndMixedRoundsEndTheSame) {
    std::vector<std::string> first;
    for (SeenMode mode : {SeenMode::Never, SeenMode::Always, SeenMode::InRange}) {
        calls.clear();
        const TraderRun run = Trader(mode);
        EXPECT_EQ(+(run.orders), +(0u)) << int(mode);
        EXPECT_TRUE(run.atB) << int(mode);
        EXPECT_EQ(+(run.drift), +(3 * 5000)) << int(mode);
        // Never comes first in the list, so the reference is filled before the other modes are
        // compared with it. The number of calls has to agree, while their text and the state hash
        // are not compared.
        if (mode == SeenMode::Never) first = run.calls;
        else EXPECT_EQ(run.calls.size(), first.size()) << int(mode);
        // Each mode needs a fresh universe. The last pass also ends with SetUp, so the fixture's
        // own TearDown finds a harness that is set up.
        TearDown();
        SetUp();
    }
}

TEST_F(Scenarios, TheTradersRoundIsTheSameFromOneSeed) {
    calls.clear();
    const TraderRun first = Trader(SeenMode::Never);
    // The second run must start from the same rebuilt state as the first, or the hashes could not
    // be expected to match.
    TearDown();
    SetUp();
    const TraderRun second = Trader(SeenMode::Never);
    EXPECT_EQ(+(first.hash), +(second.hash));
    EXPECT_EQ(first.calls.size(), second.calls.size());
}

TEST_F(Scenarios, WaitingAndTimeOutsRaiseTheirEvents) {
    GalObj* planet = MakePlain(22, 0, 0, 4000000);
    GalObj* waiter = MakeNpc({}, 0, 0, 0);
    GalObj* traveller = MakeNpc({}, 100000, 0, 0);
    GalObj* quiet = MakeNpc({}, -100000, 0, 0);
    for (GalObj* s : {waiter, traveller, quiet}) {
        Plot(s);
        SetSeen(s, SeenMode::Never);
    }
    // Three ways to run out of time: a wait counts as a success (51), a go-to raises its failure
    // event (54), and a go-to without one falls back to its success event (55). The planet is
    // 4,000,000 away, so neither go-to can arrive first.
    SetOrders(waiter, {Order(5, nullptr, 51, 52, 300)});
    SetOrders(traveller, {Order(1, planet, 53, 54, 300)});
    SetOrders(quiet, {Order(1, planet, 55, -1, 300)});
    calls.clear();
    // With a step of 1 the timer goes from 300 to 0 in 300 ticks and nothing ends yet; tick 301
    // takes it below zero and ends all three orders.
    Fly({waiter, traveller, quiet}, 300);
    EXPECT_TRUE(Calls("event").empty());
    Fly({waiter, traveller, quiet}, 1);
    EXPECT_EQ(Calls("event"), (std::vector<std::string>{"event 7 51", "event 7 54", "event 7 55"}));
}

TEST_F(Scenarios, ADestroyedAttackTargetIsASuccess) {
    GalObj* ship = MakeNpc();
    GalObj* victim = MakeNpc({}, 0, 0, 50000);
    Plot(ship);
    // Arms the ship. A destroy order given to an unarmed ship is judged failed, and the order
    // would be gone before the victim is.
    ship->base.v[kSvWeaponRecharge] = ship->current.v[kSvWeaponRecharge] = 100;
    SetOrders(ship, {Order(3, victim, 61, 62)});
    Fly({ship, victim}, 3);
    calls.clear();
    // No tick follows, so the success event and the removal of the order must come from the
    // destruction itself.
    DestroyObject(victim);
    EXPECT_EQ(Calls("event"), std::vector<std::string>{"event 7 61"});
    EXPECT_TRUE(OrderStack(ship).empty());
}

TEST_F(Scenarios, AnIdleShipGivesUpOnceAndGoesHome) {
    GalObj* home = Base(450000);
    NpcSetup setup;
    // The id decides whether idling is counted: 22500 reaches the limit, while 21999 stays at 0
    // over the same ticks.
    setup.id = 22500;
    GalObj* ship = MakeNpc(setup, 0, 0, 0);
    NpcSetup low;
    low.id = 21999;
    GalObj* young = MakeNpc(low, 0, 300000, 0);
    SetSeen(ship, SeenMode::Never);
    SetSeen(young, SeenMode::Never);
    // These ticks bring the count exactly to the limit without giving up. The one tick further
    // down crosses it.
    Fly({ship, young}, kGiveUpSteps);
    EXPECT_TRUE(TracesWith("has given up on life").empty());
    EXPECT_EQ(+(Record(ship).idleSteps), +(kGiveUpSteps));
    EXPECT_EQ(+(Record(young).idleSteps), +(0));
    Fly({ship, young}, 1);
    EXPECT_EQ(TracesWith("Ship 22500 has given up on life.\n").size(), 1u);
    const AIRecord r = Record(ship);
    // The count is parked at -1, not restarted at 0, and the trace is still there just once at the
    // end of the test.
    EXPECT_EQ(+(r.idleSteps), +(-1));
    EXPECT_EQ(+(r.goingHome), +(1));
    ASSERT_EQ(+(r.orderCount), +(2));
    // Index 0 is the bottom of the stack, so the go-to at index 1 runs first and the docking
    // follows it.
    EXPECT_EQ(+(r.orders[0].kind), +(4));
    EXPECT_EQ(+(r.orders[1].kind), +(1));
    EXPECT_EQ(+(V(r.orders[0].target)), +(home->uniqueId));
    EXPECT_EQ(Calls("disarm"), std::vector<std::string>{"disarm " + std::to_string(ship->uniqueId)});
    WithPilotRecord(ship, [](PilotRecord& p) { EXPECT_EQ(+(p.helpfulness), +(100)); });
    // It flies home and docks there, and the systems update removes it.
    const uint32_t id = ship->uniqueId;
    // The lookup stands first so that the short circuit keeps dockingState from being read once
    // the ship has been removed.
    Fly({ship}, 8000, [&] { return GetObjectByUniqueId(id) == nullptr || ship->dockingState >= 5; });
    ASSERT_EQ(GetObjectByUniqueId(id), ship) << "removed before it docked";
    int32_t w[3];
    ASSERT_EQ(+(RelativeVector(w, home->position, ship->position)), +(1));
    EXPECT_LT(+(ApproxLength3D(w[0], w[1], w[2])), +(60000));
    ASSERT_GE(+(ship->dockingState), +(5));
    EXPECT_EQ(+(ship->dockedAt), +(home->uniqueId));
    EXPECT_TRUE(OrderStack(ship).empty());
    Fly({ship}, 10, [&] { return GetObjectByUniqueId(id) == nullptr; });
    EXPECT_EQ(GetObjectByUniqueId(id), nullptr);
    EXPECT_EQ(TracesWith("going home death").size(), 1u);
    EXPECT_EQ(TracesWith("has given up on life").size(), 1u);
}

TEST_F(Scenarios, APlotShipArrivesThroughItsGateAndBringsItsDockedShips) {
    InstallStationHandlers();
    SetServerKindHandler(kShNpcShip, NPCPilotKindHandler);
    g_field = MakePlain(62, 0, 0, 9000000);
    SetJumpFieldMaker(MakeField);
    GalObj* gate = Gate(0, 301);
    Gate(600000, 302, 109);
    GalObj* carrier = MakeNpc({}, 0, 0, 3000000);
    carrier->kind = 47;
    GalObj* guest = MakeNpc({}, 0, 0, 3000000);
    // The guest has no arrival gate of its own. It counts as docked in the carrier, and that alone
    // must bring it along to the gate.
    guest->dockedAt = carrier->uniqueId;
    guest->dockingState = 5;
    WithRecord(carrier, [&](AIRecord& r) { r.arrivalGate = gate->uniqueId; });
    const UniversePosition start = carrier->position;
    Fly({carrier, guest}, 1);
    // During the countdown the carrier stays exactly where it was made, so the whole position is
    // compared byte by byte.
    EXPECT_EQ(+(std::memcmp(&carrier->position, &start, sizeof start)), +(0));
    int ticks = 1;
    while (Record(carrier).arrivalGate != 0 && ticks < 400) Fly({carrier, guest}, 1), ++ticks;
    // The count includes the first tick above. The limit of 400 in the loop keeps a ship that
    // never arrives from hanging the test.
    EXPECT_EQ(ticks, kArrivalCountdown + 1);
    int32_t v[3];
    ASSERT_EQ(+(RelativeVector(v, carrier->position, gate->position)), +(1));
    EXPECT_LT(+(ApproxLength3D(v[0], v[1], v[2])), +(20000));
    ASSERT_EQ(+(RelativeVector(v, guest->position, gate->position)), +(1));
    EXPECT_LT(+(ApproxLength3D(v[0], v[1], v[2])), +(20000));
    LockedGateRecord record(gate);
    EXPECT_EQ(+(record->countdown), +(kArrivalCountdown));
}
