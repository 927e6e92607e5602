// The NPC pilot tick through the universe tick: the docked-and-idle skip, pilot death, stranding
// and the rescue call, the suspended AI, the handed-over command, the re-targeting; the gadget
// restores after the cool-downs; the destruction and fire notices.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "ai/tests/support_pilot.h"
#include "foundation/drexl.h"
#include "universe/flight/gadget_table.h"

namespace {

// The gtest macros bind their arguments to const references. Taking the value as a parameter and
// returning it hands them a temporary, so a record field that is not naturally aligned is not
// bound directly. The unary plus in the checks below does the same, and also widens a uint8_t to
// int so that a failure prints a number.
template <class T>
T V(T v) {
    return v;
}

// Gadget types appended to the harness table for the restore chains: one per gadget kind, with
// the first and second load values.
constexpr int kLoadKinds[] = {0, 1, 2, 4, 5, 6, 10, 14};
// The appended types take the ids that follow the harness's own, which is also how the helpers
// below tell a load gadget from one the harness fitted.
constexpr int kFirstLoadType = kAgTypeCount;
// The id follows from the position in kLoadKinds: kind 4 stands at index 3, so its type is
// kFirstLoadType + 3. A kind without a load type gives -1.
int LoadType(int kind) {
    for (int i = 0; i < int(std::size(kLoadKinds)); ++i)
        if (kLoadKinds[i] == kind) return kFirstLoadType + i;
    return -1;
}

// Appends raw GadgetType images to the harness table, in kLoadKinds order. LoadType computes ids
// from that same order, so the list and this loop must stay in step.
std::vector<uint8_t> LoadTableBytes() {
    std::vector<uint8_t> bytes = AiGadgetTableBytes();
    for (int i = 0; i < int(std::size(kLoadKinds)); ++i) {
        GadgetType t;
        // Clears padding and both load slots as well, so a kind costs nothing until SetLoad gives
        // it a load.
        std::memset(static_cast<void*>(&t), 0, sizeof t);
        t.id = static_cast<int16_t>(kFirstLoadType + i);
        t.packSize = 1;
        t.volume = 1;
        t.kind = kLoadKinds[i];
        t.initialOn = 1;
        std::snprintf(t.name, sizeof t.name, "L%d", i);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&t);
        bytes.insert(bytes.end(), p, p + sizeof t);
    }
    return bytes;
}

class PilotTick : public PilotHarness {
protected:
    // Replaced in the constructor, which gtest runs before SetUp, so the longer table is in place
    // before any fixture set-up.
    PilotTick() { fixtureResources[kGadgetTableResource] = LoadTableBytes(); }

    // Sets the first (power 13) or second (power 19) load of the kind's type in the table.
    void SetLoad(int kind, int32_t load, bool second) {
        // The tests rely on the write outlasting this local table object: the load set here is
        // what the restore functions read later. It holds for ships made afterwards too, until the
        // next SetLoad for that kind.
        GadgetTable table;
        auto* t = const_cast<GadgetType*>(table.Type(LoadType(kind)));
        ASSERT_NE(t, nullptr);
        t->power[second ? kSvFuelFlow : kSvEnergyFlow] = load;
    }
    // Fits one gadget of each load kind, all switched off.
    void FitLoads(GalObj* ship) {
        for (int kind : kLoadKinds) {
            // Engine and thruster go to bays of their own and the other kinds share the systems
            // bay. A failed assertion here leaves just this helper, not the test that called it.
            const int bay = kind == kGkEngine ? kAbEngine : (kind == kGkThruster ? kAbThruster : kAbSystems);
            ASSERT_EQ(AddGadgetOfType(ship, LoadType(kind), bay, 1, 100), 0);
        }
        // The index into this copy is handed to ToggleGadget, so both must number the gadgets
        // alike. The type filter leaves the harness's own gadgets as they were.
        GadgetEntry list[64];
        const int n = CopyGadgetEntries(ship, list, 64);
        for (int i = 0; i < n; ++i)
            if (list[i].type >= kFirstLoadType && list[i].on) ToggleGadget(ship, i);
    }
    // Collects kinds into a set, so a row may list them in the order they are restored: {4, 2, 0}
    // compares equal to {0, 2, 4}.
    std::set<int> OnKinds(GalObj* ship) {
        std::set<int> on;
        GadgetEntry list[64];
        const int n = CopyGadgetEntries(ship, list, 64);
        for (int i = 0; i < n; ++i)
            if (list[i].type >= kFirstLoadType && list[i].on) on.insert(+list[i].kind);
        return on;
    }
    // Empties the base and the current value together, so neither copy still shows fuel.
    void Strand(GalObj* ship) {
        ship->base.v[kSvFuel] = 0;
        ship->current.v[kSvFuel] = 0;
    }
};

}  // namespace

// The rows trace the chain 4, 2, 0, 1, 10, 14. Each kind up to 10 is switched on while the sum so
// far plus its own load is below the capacity. With 25, kind 4 brings the sum to 10 and kind 2 to
// 20, then kind 0 would make 30 and the chain ends. Kind 14 is reached when all five before it
// fitted, and is measured alone: at 55 a load of 54 passes and 55 does not.
TEST_F(PilotTick, TheSecondCooldownRestoreStopsAtTheFirstKindThatDoesNotFit) {
    struct Row {
        int32_t capacity;
        int32_t load14;
        std::set<int> on;
    };
    const Row rows[] = {
        {5, 10, {}},
        {15, 10, {4}},
        {25, 10, {4, 2}},
        {35, 10, {4, 2, 0}},
        {45, 10, {4, 2, 0, 1}},
        {50, 10, {4, 2, 0, 1}},           // 40 + 10 is not below 50
        {55, 10, {4, 2, 0, 1, 10, 14}},
        {55, 54, {4, 2, 0, 1, 10, 14}},   // kind 14 by its own load
        {55, 55, {4, 2, 0, 1, 10}},
    };
    // Equal loads let the capacity alone decide where the chain ends. Kinds 5 and 6 keep load 0
    // and still appear in no row, so a free gadget outside the chain stays off.
    for (int kind : {4, 2, 0, 1, 10}) SetLoad(kind, 10, false);
    for (const Row& row : rows) {
        SetLoad(14, row.load14, false);
        GalObj* ship = MakeNpc();
        FitLoads(ship);
        ship->current.v[kSvEnergyFlow] = row.capacity;
        RestoreGadgetsAfterCooldown(*ship);
        EXPECT_EQ(OnKinds(ship), row.on) << row.capacity << " " << row.load14;
        RemoveObject(ship);
    }
}

// Here the chain is 6, 5, 14 against the fuel-flow value. With 21, kind 6 makes 10 and kind 5
// makes 20, both below 21, and kind 14 passes with 20 on its own, although all three together
// would be 40. With 20, kind 5 would reach exactly the capacity, so just kind 6 comes on.
TEST_F(PilotTick, TheFirstCooldownRestoreUsesTheSecondLoad) {
    struct Row {
        int32_t capacity;
        std::set<int> on;
    };
    const Row rows[] = {{5, {}}, {15, {6}}, {25, {6, 5, 14}}, {21, {6, 5, 14}}, {20, {6}}};
    SetLoad(6, 10, true);
    SetLoad(5, 10, true);
    SetLoad(14, -20, true);  // a negative load counts as its size, and kind 14 takes it in
    for (const Row& row : rows) {
        GalObj* ship = MakeNpc();
        FitLoads(ship);
        ship->current.v[kSvFuelFlow] = row.capacity;
        RestoreGadgetsAfterFirstCooldown(*ship);
        EXPECT_EQ(OnKinds(ship), row.on) << row.capacity;
        RemoveObject(ship);
    }
    // FitLoads has switched everything off, so these sums show that fitted gadgets count whether
    // on or off, and that the load of -20 is summed as 20.
    GalObj* ship = MakeNpc();
    FitLoads(ship);
    EXPECT_EQ(SumGadgetLoad(14, *ship, true), 20);
    EXPECT_EQ(SumGadgetLoad(6, *ship, true), 10);
}

TEST_F(PilotTick, ADockedIdleShipIsSkippedWhole) {
    struct Row {
        uint8_t docking;
        std::vector<int32_t> orders;
        bool skipped;
    };
    // The skip needs docking state 6 together with an empty stack or a single order of kind 5. One
    // order of kind 1, two orders of kind 5, or docking state 5 each make the tick run.
    const Row rows[] = {{6, {}, true}, {6, {5}, true}, {6, {1}, false}, {6, {5, 5}, false}, {5, {}, false}};
    for (const Row& row : rows) {
        GalObj* base = MakeStation(0, 0, 100000, 20000);
        GalObj* ship = MakeNpc();
        ship->dockingState = row.docking;
        ship->dockedAt = base->uniqueId;
        std::vector<StandingOrder> stack;
        for (int32_t k : row.orders) stack.push_back(MakeStandingOrder(k, base->uniqueId));
        SetOrders(ship, stack);
        // Two values that a tick which runs must change: the timer goes from 10 to 9 and the guest
        // is cleared. A skipped ship keeps both.
        WithRecord(ship, [](AIRecord& r) {
            r.interceptTimer = 10;
            r.dockingGuest = 77;
        });
        DriveTick();
        const AIRecord r = Record(ship);
        EXPECT_EQ(+(r.interceptTimer), +(row.skipped ? 10 : 9)) << int(row.docking) << " " << row.orders.size();
        EXPECT_EQ(+(V(r.dockingGuest)), +(row.skipped ? 77u : 0u));
        RemoveObject(ship);
        RemoveObject(base);
    }
}

// Death takes two ticks: the first sets the hull to 0 and leaves the object readable, the second
// removes it. Kind 47 comes through both with its hull, leaves no trace, and so has to be removed
// by hand.
TEST_F(PilotTick, PilotDeathKillsEveryKindButTheCapitalShip) {
    for (uint8_t kind : {uint8_t{1}, uint8_t{43}, uint8_t{47}}) {
        traces.clear();
        GalObj* ship = MakeNpc();
        ship->kind = kind;
        std::snprintf(ship->name, sizeof ship->name, "Tern");
        WithRecord(ship, [](AIRecord& r) { r.pilotCondition = 0; });
        DriveTick();
        EXPECT_EQ(+(ship->base.v[kSvHull] == 0), +(kind != 47)) << int(kind);
        EXPECT_EQ(TracesWith("Ship Tern: pilot death\n").size(), kind != 47 ? 1u : 0u);
        // Taken before the second tick, because the pointer may no longer be used once that tick
        // has removed the ship.
        const uint32_t id = ship->uniqueId;
        DriveTick();
        EXPECT_EQ(GetObjectByUniqueId(id) != nullptr, kind == 47) << int(kind);
        if (kind == 47) RemoveObject(ship);
    }
}

TEST_F(PilotTick, AStrandedShipDiesWhenItsLimitIsPassed) {
    struct Row {
        uint8_t kind;
        bool immobilised;
        int ticks;  // the tick on which the hull drops to 0
    };
    // Each number is the limit plus one, since the counter has to pass the limit: kind 1 lives
    // through 14400 stranded ticks and dies on tick 14401. Kind 43 has 2160. Kind 47 has the
    // ordinary 14400, doubled to 28800 when it is immobilised.
    const Row rows[] = {{1, false, 14401}, {43, false, 2161}, {47, true, 28801}, {47, false, 14401}};
    for (const Row& row : rows) {
        GalObj* ship = MakeNpc();
        ship->kind = row.kind;
        ship->immobilised = row.immobilised;
        SetSeen(ship, SeenMode::Never);
        // Stranded by a dead turning force (without fuel the life support would end the pilot first;
        // a capital ship moves without fuel anyway).
        ship->base.v[kSvTurningForce] = ship->current.v[kSvTurningForce] = 0;
        // The life support is kept full: the stranding alone counts here.
        for (int t = 0; t < row.ticks - 1; ++t) {
            ship->base.v[kSvLifeSupport] = kLifeSupportFull;
            DriveTick();
        }
        EXPECT_GT(+(ship->base.v[kSvHull]), +(0)) << int(row.kind);
        EXPECT_EQ(+(Record(ship).strandedSteps), +(row.ticks - 1));
        DriveTick();
        EXPECT_EQ(+(ship->base.v[kSvHull]), +(0)) << int(row.kind);
        EXPECT_EQ(TracesWith("died hopelessly").size(), 1u);
        // Cleared per row, so that the count of one death message belongs to this ship alone.
        traces.clear();
        DriveTick();  // removed
    }
}

TEST_F(PilotTick, AStrandedShipDropsItsApproachAndCallsTheNearestFriendlyBase) {
    GalObj* near = MakeStation(0, 0, 200000, 20000);
    GalObj* far = MakeStation(0, 0, 900000, 20000);
    GiveRecord(near);
    GiveRecord(far);
    GalObj* ship = MakeNpc();
    Strand(ship);
    // The approach is planted on the far base, so clearing these references is told apart from the
    // later call, which goes to the near one.
    ship->dockedAt = far->uniqueId;
    ship->dockingState = 2;
    ship->headingGate = far->uniqueId;
    WithRecord(ship, [](AIRecord& r) {
        r.navStage = 3;
        r.assessCountdown = 119;
    });
    DriveTick();
    EXPECT_EQ(+(V(ship->dockedAt)), +(0u));
    EXPECT_EQ(+(V(ship->dockingState)), +(0));
    EXPECT_EQ(+(V(ship->headingGate)), +(0u));
    EXPECT_EQ(+(Record(ship).navStage), +(0));
    EXPECT_EQ(+(V(Record(near).pendingFrom)), +(0u));  // not at 120: no call
    WithRecord(ship, [](AIRecord& r) { r.assessCountdown = kRescueCallCountdown; });
    DriveTick();
    const AIRecord base = Record(near);
    EXPECT_EQ(+(V(base.pendingFrom)), +(ship->uniqueId));
    EXPECT_EQ(+(V(base.pendingFlag)), +(1));
    EXPECT_EQ(+(V(base.pendingCommand.type)), +(kCmdAssist));
    // The command is addressed to the base: its ship word is the base's own id, and the ship in
    // need is carried as the first data object.
    EXPECT_EQ(+(V(base.pendingCommand.ship)), +(near->uniqueId));
    EXPECT_EQ(+(GetCommandWord(base.pendingCommand, 1, 0)), +(ship->uniqueId));
    EXPECT_EQ(+(V(Record(far).pendingFrom)), +(0u));
    // A nearer base whose block is no AIRecord takes no call (and none goes elsewhere).
    GalObj* bare = MakeStation(0, 0, 100000, 20000);
    uint16_t handle = 0;
    // The new block comes back requested, so it is filled before the request is given back. It is
    // far shorter than an AIRecord.
    void* block = DREXL_NewHandle(&handle, 64);
    std::memset(block, 0, 64);
    DREXL_UnRequest(block);
    bare->auxHandle = handle;
    WithRecord(near, [](AIRecord& r) { r.pendingFrom = 0; });
    DriveTick();
    EXPECT_EQ(+(V(Record(near).pendingFrom)), +(0u));
    EXPECT_EQ(+(V(Record(far).pendingFrom)), +(0u));
}

// Separates what suspension freezes from what goes on. The order timer, the command, the stranding
// count and the re-target countdown keep their values, even though the ship has no fuel. The
// intercept timer and the age of the pending command still move by one per tick: 5 to 2 and 10 to
// 13 over three ticks.
TEST_F(PilotTick, ASuspendedShipRunsNoOrdersButItsSystemsAndPending) {
    GalObj* base = MakeStation(0, 0, 100000, 20000);
    GalObj* other = MakeNpc({}, 0, 0, 50000);
    GalObj* ship = MakeNpc();
    Strand(ship);
    StandingOrder o = MakeStandingOrder(1, base->uniqueId);
    o.timer = 100;
    SetOrders(ship, {o});
    WithRecord(ship, [&](AIRecord& r) {
        r.aiSuspended = 1;
        r.interceptTimer = 5;
        r.pendingFrom = other->uniqueId;
        r.pendingCommand = MakeAICommand(*other, kCmdAssist, 0);
        r.pendingAge = 10;
        r.retargetCountdown = 1;
    });
    DriveTick(3);
    const AIRecord r = Record(ship);
    EXPECT_EQ(+(r.orders[0].timer), +(100));
    EXPECT_EQ(+(V(r.currentCommand.type)), +(kCmdNone));
    EXPECT_EQ(+(r.strandedSteps), +(0));
    EXPECT_EQ(+(r.interceptTimer), +(2));
    EXPECT_EQ(+(r.pendingAge), +(13));
    EXPECT_EQ(+(r.retargetCountdown), +(1));
}

TEST_F(PilotTick, AHandedOverCommandIsAnsweredOrDropped) {
    GalObj* other = MakeNpc({}, 0, 0, 50000);
    GalObj* ship = MakeNpc();
    // Plants a pending command as if the other ship had handed it over. An object of 0 leaves the
    // data words as MakeAICommand made them.
    const auto hand = [&](uint32_t type, uint32_t object, int16_t age) {
        WithRecord(ship, [&](AIRecord& r) {
            r.pendingFrom = other->uniqueId;
            r.pendingCommand = MakeAICommand(*other, type, 0);
            if (object) SetCommandObject(r.pendingCommand, 1, object);
            r.pendingAge = age;
        });
    };
    const std::string react = "react " + std::to_string(ship->uniqueId) + " " + std::to_string(other->uniqueId);
    // An attack on the ship itself is answered at once.
    hand(kCmdAttack, ship->uniqueId, 0);
    calls.clear();
    DriveTick();
    EXPECT_EQ(Calls("react"), std::vector<std::string>{react + " 8"});
    EXPECT_EQ(+(V(Record(ship).pendingFrom)), +(0u));
    // Anything else after 2,880 steps.
    hand(kCmdAttack, other->uniqueId, kPendingAnswerAge);
    calls.clear();
    DriveTick();
    EXPECT_TRUE(Calls("react").empty());
    EXPECT_EQ(+(Record(ship).pendingAge), +(kPendingAnswerAge + 1));
    DriveTick();
    EXPECT_EQ(Calls("react"), std::vector<std::string>{react + " 8"});
    EXPECT_EQ(+(Record(ship).pendingAge), +(0));
    // A defence request lapses when no foe is left, checked only on the ship's frame of 64.
    hand(kCmdDefend, other->uniqueId, 0);
    // Stays -1 if the request is not dropped. Seventy ticks cover a full cycle of 64 frames, so
    // the ship's frame comes up wherever the count starts.
    int dropped = -1;
    for (int t = 0; t < 70 && dropped < 0; ++t) {
        // Read before the tick, so that it is the frame the tick worked with. The drop is expected
        // where its low six bits equal those of the ship's id.
        const uint32_t frame = Sim().frame;
        DriveTick();
        if (Record(ship).pendingFrom == 0) dropped = int(frame & 63);
    }
    EXPECT_EQ(+(dropped), +(int(ship->id & 63)));
}

TEST_F(PilotTick, ATaggedOrderKeepsItsPlaceAndFindsTheNextTaggedObject) {
    GalObj* ship = MakeNpc();
    GalObj* first = MakeNpc({}, 0, 0, 300000);
    GalObj* second = MakeNpc({}, 0, 0, 600000);
    first->plotEvent = 4040;
    second->plotEvent = 4040;
    StandingOrder o = MakeStandingOrder(6, first->uniqueId);
    o.targetTag = 4040;
    o.failureEvent = 9;
    SetOrders(ship, {o});
    // A long countdown keeps the re-targeting away, so the first check sees the order with target
    // 0 and not already moved to the second object.
    WithRecord(ship, [](AIRecord& r) {
        r.plot = kActivePlot;
        r.retargetCountdown = 1000;
    });
    const uint32_t secondId = second->uniqueId;
    DestroyObject(first);
    ASSERT_EQ(OrderStack(ship).size(), 1u);
    EXPECT_EQ(+(V(OrderStack(ship)[0].target)), +(0u));
    WithRecord(ship, [](AIRecord& r) { r.retargetCountdown = 1; });
    DriveTick();
    EXPECT_EQ(+(V(OrderStack(ship)[0].target)), +(secondId));
    // The reload lies between 48 and 71, and the last part of the test uses the value found here
    // as the exact number of ticks until the next re-target.
    const int16_t reload = Record(ship).retargetCountdown;
    EXPECT_GE(reload, 48);
    EXPECT_LE(reload, 71);
    // With no tagged object left the order fails at the next re-target.
    DestroyObject(GetObjectByUniqueId(secondId));
    calls.clear();
    // The bound of 80 is above the largest reload of 71, so a wrong countdown ends in a failed
    // check and not in an endless loop.
    int ticks = 0;
    while (!OrderStack(ship).empty() && ticks < 80) DriveTick(), ++ticks;
    EXPECT_EQ(ticks, reload);
    EXPECT_EQ(Calls("event"), std::vector<std::string>{"event 7 9"});
}

TEST_F(PilotTick, TheDestructionNoticeClearsEveryReferenceAndTheOrdersNamingTheObject) {
    GalObj* x = MakeNpc({}, 0, 0, 40000);
    GalObj* keep = MakeStation(0, 0, 100000, 20000);
    GalObj* ship = MakeNpc();
    const uint32_t id = x->uniqueId;
    CharacterAt(x->characterIndex)->state = 3;
    const auto order = [&](int32_t kind, uint32_t target, int32_t tag, int32_t success, int32_t failure) {
        StandingOrder o = MakeStandingOrder(kind, target);
        o.targetTag = tag;
        o.successEvent = success;
        o.failureEvent = failure;
        return o;
    };
    StandingOrder patrol = order(30, keep->uniqueId, -1, -1, -1);
    // The patrol names the pilot by character index, not the ship by id. The order must survive
    // with this field back at -1.
    patrol.param = static_cast<int16_t>(x->characterIndex);
    // Bottom first: removed, kept, tagged, removed (kind 3: success), removed, kept.
    SetOrders(ship, {order(1, id, -1, 21, 22), order(5, keep->uniqueId, -1, 23, 24), order(6, id, 77, 25, 26),
                     order(3, id, 0, 27, 28), order(4, id, -1, 29, -1), patrol});
    WithRecord(ship, [&](AIRecord& r) {
        r.plot = kActivePlot;
        r.avoidObject = id;
        r.avoidState = 2;
        r.departedBase = id;
        r.patrolTarget = id;
        r.patrolTimer = 5;
        r.patrolState = 2;
        r.target = id;
        r.jumpGate = id;
        r.defendTarget = id;
        r.navObject = id;
        r.pendingFrom = id;
        r.pendingFlag = 1;
        r.assessCountdown = 60;
    });
    calls.clear();
    // Called directly, so x still exists and the changes come from the notice alone.
    NPCObjectDestroyed(*x);
    const AIRecord r = Record(ship);
    EXPECT_EQ(+(V(r.avoidObject)), +(0u));
    EXPECT_EQ(+(V(r.avoidState)), +(0));
    EXPECT_EQ(+(V(r.departedBase)), +(0u));
    EXPECT_EQ(+(V(r.patrolTarget)), +(0u));
    EXPECT_EQ(+(V(r.patrolTimer)), +(0));
    EXPECT_EQ(+(V(r.patrolState)), +(0));
    EXPECT_EQ(+(V(r.target)), +(0u));
    EXPECT_EQ(+(V(r.jumpGate)), +(0u));
    EXPECT_EQ(+(V(r.defendTarget)), +(0u));
    EXPECT_EQ(+(V(r.navObject)), +(0u));
    EXPECT_EQ(+(V(r.pendingFrom)), +(0u));
    EXPECT_EQ(+(V(r.pendingFlag)), +(0));
    EXPECT_EQ(+(V(r.assessCountdown)), +(0));
    const std::vector<StandingOrder> left = OrderStack(ship);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(+(left[0].kind), +(5));
    EXPECT_EQ(+(left[1].kind), +(6));
    EXPECT_EQ(+(V(left[1].target)), +(0u));
    EXPECT_EQ(+(left[2].kind), +(30));
    EXPECT_EQ(+(left[2].param), +(-1));
    // Comparing the whole list also fixes the order, bottom of the stack first, and shows that the
    // kept orders raise nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"event 7 22", "event 7 27"}));
}

TEST_F(PilotTick, TheDyingShipRaisesItsCurrentFailureEventAfterTheWalk) {
    GalObj* ship = MakeNpc();
    GalObj* base = MakeStation(0, 0, 100000, 20000);
    StandingOrder o = MakeStandingOrder(1, base->uniqueId);
    o.failureEvent = 31;
    SetOrders(ship, {o});
    WithRecord(ship, [](AIRecord& r) { r.plot = kActivePlot; });
    calls.clear();
    DestroyObject(ship);
    EXPECT_EQ(calls, std::vector<std::string>{"event 7 31"});
    // A serial that no longer resolves is no plot: traced, not raised.
    GalObj* lost = MakeNpc();
    SetOrders(lost, {o});
    WithRecord(lost, [](AIRecord& r) { r.plot = 1234; });
    calls.clear();
    traces.clear();
    DestroyObject(lost);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(TracesWith("tried to generate event 31 in expired plot").size(), 1u);
}

TEST_F(PilotTick, AShotTellsTheShipsThatTargetOrPatrolAfterTheShooter) {
    GalObj* shooter = MakeNpc();
    GalObj* hunter = MakeNpc({}, 0, 0, 30000);
    GalObj* patroller = MakeNpc({}, 0, 0, -30000);
    GalObj* bystander = MakeNpc({}, 30000, 0, 0);
    WithRecord(hunter, [&](AIRecord& r) { r.target = shooter->uniqueId; });
    WithRecord(patroller, [&](AIRecord& r) { r.patrolTarget = shooter->uniqueId; });
    // A real shot: the gun of the shooter's weapon list.
    shooter->current.v[kSvWeaponCharge] = 1000000;
    int fired = 0;
    WithRecord(shooter, [&](AIRecord& r) {
        uint32_t munition = 0;
        bool weak = false;
        // The refire delay is cleared after each try, so a try that gives no shot does not block
        // the next. The loop ends with the first shot, and the assertion below keeps a silent gun
        // from passing for a missing notice.
        for (int i = 0; i < 10 && fired == 0; ++i) {
            int shots = 0;
            FireWeaponEntry(shooter, PilotBlockOf(r), 0, false, munition, weak, &shots);
            fired = shots;
            r.slotRefire[0] = 0;
        }
    });
    ASSERT_GT(fired, 0);
    // Entry 0 is the one that was fired, so its range is what the hunter must have been told.
    const int32_t range = Record(shooter).weapons[0].range;
    EXPECT_EQ(+(Record(hunter).targetWeaponRange), +(range));
    EXPECT_EQ(+(Record(patroller).patrolState), +(2));
    EXPECT_EQ(+(Record(bystander).targetWeaponRange), +(0));
    EXPECT_EQ(+(Record(bystander).patrolState), +(0));
}

TEST_F(PilotTick, AShipWhoseOrderEndsItsHullIsDestroyedByItsOwnTick) {
    // A boarding order with nothing bound: the order sets the hull to 0, the tick destroys the ship
    // before anything is executed.
    GalObj* shuttle = MakeNpc();
    StandingOrder board = MakeStandingOrder(11, 0);
    board.failureEvent = 17;
    SetOrders(shuttle, {board});
    WithRecord(shuttle, [](AIRecord& r) { r.plot = kActivePlot; });
    // Saved first, since a single tick both ends the hull and removes the ship, unlike a pilot's
    // death, which needs a second tick.
    const uint32_t id = shuttle->uniqueId;
    calls.clear();
    DriveTick();
    EXPECT_EQ(GetObjectByUniqueId(id), nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"event 7 17"});
}
