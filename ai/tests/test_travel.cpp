// NPC travel: go-to commands, the approach that stops short of an object, the choice between
// flying straight and following a gate route, the stages of a gate transit, the capital ships'
// jump, and docking at a base and leaving it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ai/tests/support_ai.h"
#include "ai/travel.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "universe/services.h"

namespace {

// A copy of a (possibly packed) field for the assertions.
template <class T>
T V(T v) {
    // Taking the argument by value and returning a copy gives the gtest macros, which bind
    // references, an ordinary temporary. A reference cannot be bound to a packed field directly,
    // so such fields are wrapped in V throughout.
    return v;
}

// This number is the key under which the fixture stores the model bytes, and MakeGate writes it to
// modelId. The two must agree or the gate has no points to steer for.
constexpr int kGateModel = 952;
// One value serves both the model and the object's own radius, and the clearance check for ships
// passing a gate is measured against it.
constexpr int32_t kGateRadius = 5000;
// Gate points: an approach point on each side and the transit point at the centre.
constexpr int32_t kApproachFront = 1, kTransit = 2, kApproachBack = 3;

// The axis runs along z with the approach points 20,000 to either side of the centre. A gate at z
// 50,000 therefore has its front approach point at 30,000 and its back one at 70,000; positions in
// the tests below are worked out from this.
std::vector<uint8_t> GateModelBytes() {
    return BuildPointModelFixture(kGateRadius, {{5, 0, kApproachFront, {0, 0, -20000}, {0, 0, 0}},
                                                {3, 0, kTransit, {0, 0, 0}, {0, 0, 0}},
                                                {5, 0, kApproachBack, {0, 0, 20000}, {0, 0, 0}}});
}

// Station models: every family, only the 8/137 family, only types 5 and 17.
constexpr int kFullStationModel = 953, kFamily8StationModel = 954, kLastFamiliesModel = 955;
// The keys differ from the point types, so an assertion on dockingPointKey shows exactly which
// point was chosen and cannot pass by matching a type.
constexpr int32_t kKey8 = 10, kKey137 = 11, kKey4 = 12, kKey135 = 13, kKey5 = 14, kKey17 = 15;

std::vector<uint8_t> StationModelBytes(std::vector<SystemPoint> points) {
    return BuildPointModelFixture(20000, std::move(points));
}

// Points 8 and 137 form a pair on the negative z side: a ship lines up at 8, 30,000 from the
// centre, and docks at 137, 25,000 from it. On leaving it goes back out through 8.
const SystemPoint kPoint8{8, 0, kKey8, {0, 0, -30000}, {0, 0, 0}};
const SystemPoint kPoint137{137, 0, kKey137, {0, 0, -25000}, {0, 0, 0}};
// The 4/135 pair mirrors the 8/137 pair on the positive z side, at the same two distances.
const SystemPoint kPoint4{4, 0, kKey4, {0, 0, 30000}, {0, 0, 0}};
const SystemPoint kPoint135{135, 0, kKey135, {0, 0, 25000}, {0, 0, 0}};
// Types 5 and 17 have a single point each, on opposite sides of the x axis, so they cannot be
// confused with the paired families by position either.
const SystemPoint kPoint5{5, 0, kKey5, {30000, 0, 0}, {0, 0, 0}};
const SystemPoint kPoint17{17, 0, kKey17, {-30000, 0, 0}, {0, 0, 0}};

// Holds (ship id, log kind) pairs. It is shared by the callback and the test bodies, so it is
// emptied in SetUp and again wherever a test counts only the logs from a certain moment on.
std::vector<std::pair<uint32_t, int>> g_trackingLogs;
void RecordTrackingLog(GalObj& ship, GalObj*, int kind) { g_trackingLogs.emplace_back(V(ship.uniqueId), kind); }

// Adds station and gate models, builders for gates, routes and commands, and access to the move
// queue on top of the general AI harness. Tests either call one AI procedure directly after
// Priorities and inspect what it queued, or give a ship a script and let DriveTick fly it.
class Navigation : public AIHarness {
protected:
    // The models go in by constructor, which gtest runs before SetUp, so they are present before
    // any object refers to them.
    Navigation() {
        fixtureResources[kGateModel] = GateModelBytes();
        fixtureResources[kFullStationModel] = StationModelBytes({kPoint8, kPoint137, kPoint4, kPoint135, kPoint5, kPoint17});
        fixtureResources[kFamily8StationModel] = StationModelBytes({kPoint8, kPoint137});
        fixtureResources[kLastFamiliesModel] = StationModelBytes({kPoint17, kPoint5});
    }
    void SetUp() override {
        AIHarness::SetUp();
        // The link is saved only after the base SetUp has run, so whatever that installs is what
        // TearDown puts back.
        savedLink_ = GetPilotClientLink();
        GetPilotClientLink().addShipTrackingLog = RecordTrackingLog;
        g_trackingLogs.clear();
    }
    void TearDown() override {
        GetPilotClientLink() = savedLink_;
        // The jump test installs a clearance hook and leaves it in place; clearing it here keeps
        // it from reaching the tests that run afterwards.
        SetJumpClearanceCheck(nullptr);
        AIHarness::TearDown();
    }
    // The station sits on the z axis with its centre at z, so with the default of 0 the point
    // offsets above are also positions in space.
    GalObj* Station(int model, int64_t z = 0) {
        GalObj* s = MakeStation(0, 0, z, 20000);
        s->modelId = static_cast<int16_t>(model);
        return s;
    }
    // The base goes into the command's first data slot by unique id. The same command serves for
    // docking and for leaving: what Dock does with it depends on the ship's docking state.
    static AICommand DockAt(const GalObj* ship, const GalObj* base) {
        AICommand c = MakeAICommand(*ship, kCmdDock, kIssuerOrderDock);
        SetCommandObject(c, 1, base->uniqueId);
        return c;
    }
    PilotClientLink savedLink_;

    // Must run before each direct call of a procedure whose queued result is checked. It clears
    // what the previous call left in the executor, so that AnyQueued speaks for the new call
    // alone, and then supplies the priorities in two commands, 1 and 2 through PointQueue and 5, 4
    // and 3 through GoQueue.
    void Priorities(GalObj* ship) {
        AI_EXECUTE::ResetForShip();
        AICommand t = MakeAICommand(*ship, kCmdSetPriorities, kIssuerSetPriorities);
        t.dataKind1 = kDataPriorities;
        // The copy is taken before the priorities are filled in, so both commands share the type,
        // issuer and data kind but carry separate lists.
        AICommand m = t;
        t.data1[0] = 1;
        t.data1[1] = 2;
        m.data1[0] = 5;
        m.data1[1] = 4;
        m.data1[2] = 3;
        AI_EXECUTE::PointQueue(t);
        AI_EXECUTE::GoQueue(m);
    }
    // A gate (kind 19) with its record; paths are added with Route.
    GalObj* MakeGate(int64_t x, int64_t y, int64_t z, int16_t frequency) {
        // Kind 19 is what makes the object a gate; GateActivate refuses targets that are not
        // gates.
        GalObj* g = Make(19, x, y, z);
        g->modelId = kGateModel;
        g->radius = kGateRadius;
        g->characterIndex = kNoCharacter;
        g->ownerCharacter = kNoCharacter;
        g->channels[kGateFrequencyChannel].frequency = frequency;
        uint16_t handle = 0;
        void* block = DREXL_NewHandle(&handle, kGateRecordSize);
        // A zeroed record is an open gate with no stored paths, which is the state Route and
        // SetClosed start from.
        std::memset(block, 0, kGateRecordSize);
        // The block is released once it has been cleared; from here on the record is reached
        // through the handle, by way of LockedGateRecord.
        DREXL_UnRequest(block);
        g->auxHandle = handle;
        return g;
    }
    // A stored route from a gate to the last of the hops.
    void Route(GalObj* from, std::vector<const GalObj*> hops) {
        // The hop list must not be empty, since its last entry is read as the destination, and it
        // must fit the record's hop array. The starting gate is itself the first hop: a route from
        // A to B is stored as A, B with a hop count of 2.
        LockedGateRecord record(from);
        // Each call appends a path. The first call on a fresh gate fills paths[0] and leaves
        // pathCount at 1, so a test that wants to replace a route has to set pathCount back to 0
        // first.
        GatePathRecord& path = record->paths[record->pathCount++];
        // Routes name gates by the 16-bit id, while commands and headingGate use the 32-bit
        // uniqueId. The two must not be mixed.
        path.destination = static_cast<int16_t>(hops.back()->id);
        path.hopCount = static_cast<uint8_t>(hops.size());
        for (size_t i = 0; i < hops.size(); ++i) path.hops[i] = {static_cast<int16_t>(hops[i]->id), kLinkJump};
    }
    void SetClosed(GalObj* gate, bool closed) {
        LockedGateRecord record(gate);
        record->closed = closed ? 1 : 0;
    }
    static AICommand ObjectGoTo(const GalObj* ship, uint32_t type, const GalObj* object) {
        AICommand c = MakeAICommand(*ship, type, kIssuerOrderFlyTo);
        SetCommandObject(c, 1, object->uniqueId);
        return c;
    }
    // Returns a copy of the executor's move command. It is meaningful only while AnyQueued is
    // true, which is why callers check that first.
    static AICommand Queued() { return AI_EXECUTE::State()->moveCommand; }
    // A capital ship with its jump device in a weapon bay, where the weapon list takes it up.
    GalObj* JumpShip() {
        GalObj* ship = MakeNpc({});
        // The ship starts as an ordinary NPC and becomes a capital ship through its kind, 47. This
        // is done before the gadget is added and the weapon list is built.
        ship->kind = 47;
        EXPECT_EQ(AddGadgetOfType(ship, kAgJump, kAbLauncher, 1, 100), 0);
        // The list is rebuilt after the gadget has been added; a list built earlier would not hold
        // the jump device, and the jump would have nothing to fire.
        WithRecord(ship, [&](AIRecord& r) { BuildWeaponList(ship, PilotBlockOf(r)); });
        return ship;
    }
    static bool AnyQueued() { return AI_EXECUTE::State()->moveWinner != 0; }
    static GatePathRecord RouteOf(const AIRecord& r) {
        GatePathRecord route;
        // The route is kept in the AI record as raw bytes, so it is copied out into a typed record
        // and not read through a cast pointer.
        std::memcpy(&route, r.gateRoute, sizeof route);
        return route;
    }
};

}  // namespace

TEST_F(Navigation, TheTravelProceduresAreRegistered) {
    for (uint32_t type : {kCmdGoTo, kCmdStop, kCmdGoToExact})
        EXPECT_EQ(RegisteredAIProcedure(type), &AI_PROC::Navigate) << type;
}

TEST_F(Navigation, StopsAndPointGoTos) {
    GalObj* ship = MakeNpc();
    // A stop is queued with the navigation's issuer unless the ship is docked.
    for (uint8_t docking : {0, 4, 5, 6}) {
        // States 0 and 4 still accept a stop; 5 and 6 queue nothing. The expectation docking < 5
        // below expresses that boundary.
        ship->dockingState = docking;
        Priorities(ship);
        AICommand stop = MakeAICommand(*ship, kCmdStop, kIssuerOrderStop);
        AI_PROC::Navigate(stop);
        EXPECT_EQ(AnyQueued(), docking < 5) << int(docking);
        if (docking < 5) {
            EXPECT_EQ(V(Queued().type), kCmdStop);
            // The order came in with the stop issuer, so finding the navigation's own issuer here
            // shows that Navigate built a new command and did not pass the order through.
            EXPECT_EQ(V(Queued().issuer), kIssuerNavigate);
            EXPECT_EQ(V(Queued().flag), 1);
        }
    }
    // The loop ends with the ship in state 6, in which nothing would be queued for the go-tos that
    // follow.
    ship->dockingState = 0;
    // A go-to a point passes the vector on and forgets the navigation object.
    GalObj* other = MakeNpc({}, 0, 0, 90000);
    // Plants an object navigation in progress, so that the zeros checked after the first go-to are
    // the result of the call and not the initial values.
    WithRecord(ship, [&](AIRecord& r) {
        r.navState = 2;
        r.navObject = other->uniqueId;
    });
    for (uint32_t type : {kCmdGoTo, kCmdGoToExact}) {
        Priorities(ship);
        AICommand go = MakeAICommand(*ship, type, kIssuerOrderFlyTo);
        // Three different values, one of them negative and one too large for 16 bits, reveal a
        // swapped axis, a lost sign or a truncated component.
        const int32_t v[3] = {1, -2, 300000};
        SetCommandVector(go, 1, v);
        AI_PROC::Navigate(go);
        ASSERT_TRUE(AnyQueued());
        int32_t out[3];
        GetCommandVector(Queued(), 1, out);
        EXPECT_EQ(V(Queued().type), type);
        EXPECT_EQ(V(Queued().issuer), kIssuerNavigate);
        EXPECT_EQ(V(Queued().flag), 1);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[1], -2);
        EXPECT_EQ(out[2], 300000);
        EXPECT_EQ(V(Record(ship).navState), 0);
        EXPECT_EQ(V(Record(ship).navObject), 0u);
    }
    // Commands that are not navigation are refused.
    AICommand attack = MakeAICommand(*ship, kCmdAttack, kIssuerOrderDestroy);
    // An unsuitable command ends in a fatal error and is not quietly ignored, so callers must
    // dispatch only navigation commands here.
    EXPECT_FATAL(AI_PROC::Navigate(attack), "Error 352: Invalid command");
}

TEST_F(Navigation, ApproachStopsShortOfTheObject) {
    GalObj* ship = MakeNpc();
    GalObj* target = MakeNpc({}, 0, 0, 100000);
    // With the ship's own radius of 50 this makes the sum of the radii 450, the base of the
    // distances expected below.
    target->radius = 400;
    // The target's velocity has to reappear as the second vector of the queued move; a nonzero
    // value distinguishes it from an empty slot.
    target->velocity[0] = 77;
    struct Case {
        const char* what;
        uint32_t type;
        int32_t standOff;  // -1: no distance item
        int32_t expectZ;
    };
    // Without a stand-off the goal is 100,000 - 900 = 99,100. With a stand-off of 3,000 it is
    // 100,000 - 450 - 3,000 = 96,550. The exact go-to aims at the centre, 100,000, and disregards
    // the 3,000.
    const int32_t radii = 50 + 400;
    const Case cases[] = {
        {"no stand-off: twice the radii", kCmdGoTo, -1, 100000 - 2 * radii},
        {"a stand-off is added to the radii", kCmdGoTo, 3000, 100000 - radii - 3000},
        {"an exact go-to is not shortened", kCmdGoToExact, 3000, 100000},
    };
    for (const Case& c : cases) {
        // Forgetting the object makes each case start as a new navigation, so the object id
        // checked at the end is written by this call.
        WithRecord(ship, [](AIRecord& r) { r.navObject = 0; });
        Priorities(ship);
        AICommand go = ObjectGoTo(ship, c.type, target);
        // A negative stand-off leaves the second data item unset, which is different from passing
        // a distance of 0: only the missing item selects the default of twice the radii.
        if (c.standOff >= 0) {
            go.dataKind2 = kDataDistance;
            std::memcpy(go.data2, &c.standOff, 4);
        }
        AI_PROC::Navigate(go);
        ASSERT_TRUE(AnyQueued()) << c.what;
        int32_t v[3], vel[3];
        GetCommandVector(Queued(), 1, v);
        GetCommandVector(Queued(), 2, vel);
        EXPECT_EQ(V(Queued().type), c.type) << c.what;
        EXPECT_EQ(V(Queued().issuer), kIssuerNavigate) << c.what;
        EXPECT_EQ(v[2], c.expectZ) << c.what;
        EXPECT_EQ(V(Queued().dataKind2), kDataVector) << c.what;
        EXPECT_EQ(vel[0], 77) << c.what;
        // State 2 is the direct approach to an object; state 1 is travel along a gate route, and 0
        // means no object is being followed.
        EXPECT_EQ(V(Record(ship).navState), 2) << c.what;
        EXPECT_EQ(V(Record(ship).navObject), V(target->uniqueId)) << c.what;
    }
    // The offset is given in the ship's own axes: turned a quarter round, the target lies to
    // one side.
    ship->orientation.yaw = 0x4000;
    Priorities(ship);
    AICommand go = ObjectGoTo(ship, kCmdGoToExact, target);
    AI_PROC::Navigate(go);
    int32_t v[3];
    GetCommandVector(Queued(), 1, v);
    // The exact go-to keeps the full distance of 100,000, so almost all of it must now appear
    // sideways and hardly any ahead. The margins of 1,000 leave room for rounding in the rotation,
    // and either side is accepted.
    EXPECT_EQ(V(std::abs(v[0]) + std::abs(v[1]) > 99000), true);
    EXPECT_LT(std::abs(v[2]), 1000);
}

TEST_F(Navigation, TheNavigationResetsOnANewObjectOrAFreshJump) {
    GalObj* ship = MakeNpc();
    GalObj* target = MakeNpc({}, 0, 0, 100000);
    GalObj* other = MakeNpc({}, 0, 0, 200000);
    struct Case {
        const char* what;
        // This is a selector and not an id: 0 stores the target as the object already being
        // followed, any other value stores the second ship.
        uint32_t navObject;  // 0: the target
        int32_t targetTimer;
        int32_t shipTimer;
        uint8_t navStage;
        bool reset;
    };
    // The limit for a recent jump is a countdown of 1,500: at 1,500 the navigation starts over, at
    // 1,499 it carries on. The same value on the ship itself is disregarded in stage 2, because
    // there the jump is the one its route called for.
    const Case cases[] = {
        {"same object", 0, 0, 0, 1, false},
        {"another object", 1, 0, 0, 1, true},
        {"the object just jumped", 0, 1500, 0, 1, true},
        {"the object's timer at 1499", 0, 1499, 0, 1, false},
        {"the ship just jumped before stage 2", 0, 0, 1500, 1, true},
        {"the ship's jump in stage 2 is its own transit", 0, 0, 1500, 2, false},
    };
    for (const Case& c : cases) {
        target->countdown = c.targetTimer;
        ship->countdown = c.shipTimer;
        // The 7 and the other ship's id are arbitrary leftovers. A reset must turn them into -1
        // and 0, and without one they must survive the call.
        ship->gatePointIndex = 7;
        ship->headingGate = other->uniqueId;
        WithRecord(ship, [&](AIRecord& r) {
            r.navState = 2;
            r.navStage = c.navStage;
            r.navObject = c.navObject == 0 ? target->uniqueId : other->uniqueId;
        });
        Priorities(ship);
        AICommand go = ObjectGoTo(ship, kCmdGoTo, target);
        AI_PROC::Navigate(go);
        const AIRecord r = Record(ship);
        EXPECT_EQ(V(r.navObject), V(target->uniqueId)) << c.what;
        // The stage, the gate point and the heading gate belong together, so a reset counts only
        // if the three of them are cleared in the same call.
        EXPECT_EQ(V(r.navStage == 0 && ship->gatePointIndex == -1 && ship->headingGate == 0), c.reset) << c.what;
        EXPECT_EQ(V(r.navState), 2) << c.what;  // approached directly either way
    }
}

TEST_F(Navigation, FarTargetsFollowTheGateRoute) {
    // Gate A beside the ship leads to B beside the target; C lies beyond B.
    GalObj* ship = MakeNpc();
    GalObj* a = MakeGate(0, 0, 100000, 101);
    struct Case {
        int64_t distance;
        bool routed;
    };
    // The two distances lie on either side of 5,000,000: one below it the ship flies straight
    // although a route exists, one above it the route is taken.
    const Case cases[] = {{4999999, false}, {5000001, true}};
    for (const Case& c : cases) {
        GalObj* target = MakeNpc({}, 0, 0, c.distance);
        // B is placed 100,000 beyond the target, the same distance that A lies from the ship, so
        // each end of the trip has a gate close by.
        GalObj* b = MakeGate(0, 0, c.distance + 100000, 102);
        // The neighbours are refreshed only after the gates of this case exist. The route search
        // needs the gate near the ship and the one near the target, and an earlier refresh could
        // not have found B.
        UpdateNeighbours(ship);
        UpdateNeighbours(target);
        Route(a, {a, b});
        WithRecord(ship, [](AIRecord& r) {
            r.navState = 0;
            r.navObject = 0;
        });
        Priorities(ship);
        AICommand go = ObjectGoTo(ship, kCmdGoTo, target);
        AI_PROC::Navigate(go);
        const AIRecord r = Record(ship);
        EXPECT_EQ(V(r.navState), c.routed ? 1 : 2) << c.distance;
        EXPECT_EQ(V(ship->headingGate), c.routed ? a->uniqueId : 0u) << c.distance;
        if (c.routed) {
            EXPECT_EQ(V(RouteOf(r).hopCount), 2);
            // A lies ahead at z 100,000, so the ship, coming from 0, meets the front approach
            // point at 80,000 first.
            EXPECT_EQ(V(ship->gatePointIndex), kApproachFront);
            // The queued move already comes from the gate transit, so planning the route and
            // starting to fly it happen within the one Navigate call.
            EXPECT_EQ(V(Queued().issuer), kIssuerTransitGate);
        }
        RemoveObject(target);
        RemoveObject(b);
        // A outlives the case, so its path list is emptied by hand. Otherwise the next Route call
        // would append a second path behind one that leads to a removed gate.
        LockedGateRecord(a)->pathCount = 0;
    }
}

TEST_F(Navigation, PlanGateRouteRefusals) {
    GalObj* ship = MakeNpc();
    GalObj* a = MakeGate(0, 0, -100000, 101);
    GalObj* far = MakeNpc({}, 0, 0, 8000000);
    GalObj* b = MakeGate(0, 0, 8100000, 102);
    // Both ends are refreshed after the two gates have been made, so that the refusals below come
    // from the stored routes and not from a missing neighbour.
    UpdateNeighbours(ship);
    UpdateNeighbours(far);
    AICommand out;
    // No route stored at A.
    WithRecord(ship, [&](AIRecord& r) { EXPECT_EQ(PlanGateRoute(*ship, r, *far, out), 0); });
    // A single-hop route is no route.
    Route(a, {b});
    // The only path now names B alone. It lacks the starting gate as first hop, so there is no
    // pair of gates to jump between.
    WithRecord(ship, [&](AIRecord& r) { EXPECT_EQ(PlanGateRoute(*ship, r, *far, out), 0); });
    LockedGateRecord(a)->pathCount = 0;
    Route(a, {a, b});
    WithRecord(ship, [&](AIRecord& r) {
        ASSERT_EQ(PlanGateRoute(*ship, r, *far, out), 1);
        EXPECT_EQ(V(out.type), kCmdUseGate);
        EXPECT_EQ(V(out.issuer), kIssuerNavigate);
        // Word 0 of the command's first data slot is the gate to enter and word 1 the gate to come
        // out at. UseGate and GateActivate expect the same layout.
        EXPECT_EQ(GetCommandWord(out, 1, 0), V(a->uniqueId));
        EXPECT_EQ(GetCommandWord(out, 1, 1), V(b->uniqueId));
        // Both ends at the same gate.
        EXPECT_EQ(PlanGateRoute(*ship, r, *a, out), 0);
        // A kept route with a count past its room (a damaged save) is refused.
        ship->headingGate = a->uniqueId;
        // Byte 2 of the kept route is its hop count, following the 16-bit destination. With
        // headingGate set the kept route is consulted, and a count of 200 has to be refused before
        // it is used to walk the hop array.
        r.gateRoute[2] = 200;
        EXPECT_EQ(PlanGateRoute(*ship, r, *far, out), 0);
    });
}

TEST_F(Navigation, AfterTheJumpTheNextHopIsTheGate) {
    // A jump from A to B on the route A, B, C: the ship comes out at B.
    GalObj* a = MakeGate(0, 0, -100000, 101);
    GalObj* b = MakeGate(30000000, 0, 0, 102);
    GalObj* c = MakeGate(60000000, 0, 0, 103);
    GalObj* ship = MakeNpc({}, 30000000, 0, 24000);
    // The ship is marked as seen because an unseen one is moved straight onto the gate's points,
    // which would hide the choice of the exit point.
    ship->seen = 1;
    // A countdown of 1,500 or more marks a fresh jump. Together with stage 2 it tells UseGate that
    // the ship has just passed through the gate it was flying into.
    ship->countdown = 1524;
    WithRecord(ship, [&](AIRecord& r) {
        r.navState = 1;
        r.navStage = 2;
        // A collision stamped with the current frame would count as having just happened, so the
        // stamp is put one frame back.
        r.lastCollisionFrame = int32_t(Sim().frame) - 1;
        GatePathRecord route{};
        route.destination = static_cast<int16_t>(c->id);
        route.hopCount = 3;
        route.hops[0] = {static_cast<int16_t>(a->id), kLinkJump};
        route.hops[1] = {static_cast<int16_t>(b->id), kLinkJump};
        route.hops[2] = {static_cast<int16_t>(c->id), kLinkJump};
        std::memcpy(r.gateRoute, &route, sizeof route);
    });
    Priorities(ship);
    AICommand use = MakeAICommand(*ship, kCmdUseGate, kIssuerNavigate);
    SetCommandObject(use, 1, a->uniqueId);
    // The second id goes 4 bytes into the slot, directly after the id written by SetCommandObject.
    std::memcpy(use.data1 + 4, &b->uniqueId, 4);
    AI_PROC::UseGate(use);
    const AIRecord r = Record(ship);
    // The command still names A and B, but the ship is already out at B. Stage 3 is the flight
    // away from the exit gate, B becomes the heading gate, and the first hop is dropped: A, B, C
    // turns into B, C, so the next leg starts where the ship is.
    EXPECT_EQ(V(r.navStage), 3);
    EXPECT_EQ(V(ship->headingGate), V(b->uniqueId));
    EXPECT_EQ(V(ship->gatePointIndex), kApproachBack);  // the way out, ahead of its motion
    const GatePathRecord route = RouteOf(r);
    EXPECT_EQ(V(route.hopCount), 2);
    EXPECT_EQ(V(route.hops[0].gate), V(int16_t(b->id)));
    EXPECT_EQ(V(route.hops[1].gate), V(int16_t(c->id)));
}

TEST_F(Navigation, ACollisionOffTheGateAxisLinesUpAgain) {
    GalObj* ship = MakeNpc();
    GalObj* a = MakeGate(0, 0, 50000, 101);
    GalObj* b = MakeGate(30000000, 0, 0, 102);
    struct Case {
        // The sideways distance from the gate's axis, which runs along z through x 0.
        int64_t x;
        bool collided;
        uint8_t stage;
    };
    // The limit lies between 2,400 and 2,600, and both conditions are needed. A collision at 2,600
    // sends the ship back to stage 0, while a collision at 2,400 or an offset of 2,600 without a
    // collision leaves it flying in.
    const Case cases[] = {{2600, true, 0}, {2400, true, 2}, {2600, false, 2}};
    // An unseen ship would be placed onto the gate points and could not be off the axis, so these
    // cases need a seen one.
    ship->seen = 1;
    for (const Case& c : cases) {
        // One ship serves the three cases, so position, gate point, velocity, stage and timer are
        // set again for each; the call before may have changed them.
        ship->position = MakePosition(c.x, 0, 0);
        ship->gatePointIndex = kTransit;
        std::memset(ship->velocity, 0, sizeof ship->velocity);
        WithRecord(ship, [&](AIRecord& r) {
            r.navStage = 2;
            r.gateTimer = 40;
            r.lastCollisionFrame = c.collided ? int32_t(Sim().frame) : int32_t(Sim().frame) - 1;
        });
        Priorities(ship);
        AICommand use = MakeAICommand(*ship, kCmdUseGate, kIssuerNavigate);
        SetCommandObject(use, 1, a->uniqueId);
        std::memcpy(use.data1 + 4, &b->uniqueId, 4);
        AI_PROC::UseGate(use);
        EXPECT_EQ(V(Record(ship).navStage), c.stage) << c.x << " " << c.collided;
    }
}

TEST_F(Navigation, AnUnseenShipSnapsOntoTheGatePoints) {
    // The gate stands at 50,000 and its front approach point at 30,000, so the ship is near enough
    // to be put onto it in a single call.
    GalObj* ship = MakeNpc({}, 0, 0, 26000);  // 4,000 short of the front approach point
    GalObj* a = MakeGate(0, 0, 50000, 101);
    GalObj* b = MakeGate(30000000, 0, 0, 102);
    AICommand use = MakeAICommand(*ship, kCmdUseGate, kIssuerNavigate);
    SetCommandObject(use, 1, a->uniqueId);
    std::memcpy(use.data1 + 4, &b->uniqueId, 4);
    // A closed gate without a tunnel: the unseen ship waits at the approach point.
    SetClosed(a, true);
    Priorities(ship);
    AI_PROC::UseGate(use);
    // The ship has picked its approach point but does not leave stage 0 while the gate is closed.
    // Nothing else in the set-up changes before the next call, so opening the gate is what lets it
    // go on.
    EXPECT_EQ(V(Record(ship).navStage), 0);
    EXPECT_EQ(V(ship->gatePointIndex), kApproachFront);
    SetClosed(a, false);
    // Open: onto the approach point, stage 2 at once (no line-up).
    Priorities(ship);
    AI_PROC::UseGate(use);
    // A single call takes the ship from stage 0 to 2; stage 1, in which a seen ship lines up, is
    // skipped.
    EXPECT_EQ(V(Record(ship).navStage), 2);
    EXPECT_EQ(V(Record(ship).gateTimer), 32);
    EXPECT_EQ(V(ship->gatePointIndex), kTransit);
    int32_t rel[3];
    RelativeVector(rel, ship->position, a->position);
    // The vector runs from the gate to the ship: 30,000 - 50,000 = -20,000, exactly the offset of
    // the front approach point.
    EXPECT_EQ(rel[2], -20000);
    // Stage 2: onto the transit point, entering at 51,200 along the way in.
    Priorities(ship);
    AI_PROC::UseGate(use);
    RelativeVector(rel, ship->position, a->position);
    // Combining the components with a bitwise or gives 0 only if each of them is 0, so one
    // comparison covers the three axes.
    EXPECT_EQ(V(rel[0] | rel[1] | rel[2]), 0);
    // The sign is positive because the gate was approached from the lower z side, and the ship has
    // to keep moving in that direction.
    EXPECT_EQ(V(ship->velocity[2]), kUnseenGateSpeed);
    EXPECT_EQ(V(ship->velocity[0] | ship->velocity[1]), 0);
}

// --- Jump ------------------------------------------------------------------------------------

namespace {
// Lets each case decide what the clearance hook reports. A true value means that something is in
// front of the ship.
bool g_wayBlocked = false;
bool WayClear(GalObj&) { return !g_wayBlocked; }
}  // namespace

TEST_F(Navigation, TheJumpStopsClearOfObstaclesThenFliesOn) {
    GalObj* ship = JumpShip();
    GalObj* target = MakeNpc({}, 90000000, 0, 0);
    // The gate stands beside the target and not beside the ship, since a capital ship needs a gate
    // only at the far end of its jump.
    GalObj* gate = MakeGate(90000000, 0, 100000, 101);
    UpdateNeighbours(target);
    SetJumpClearanceCheck(WayClear);
    AICommand jump = ObjectGoTo(ship, kCmdJump, target);
    struct Case {
        const char* what;
        bool blocked;
        bool closed;
        int32_t speed;
        uint32_t queued;  // 0 nothing
        uint8_t stage;
    };
    // A value of 0 stands for an empty queue here, which works because the command types compared
    // against it are nonzero.
    const Case cases[] = {
        {"clear and at rest: stop, then fire", false, false, 0, kCmdStop, 1},
        {"clear but still moving: stop", false, false, 1000, kCmdStop, 0},
        {"something at the nose: full ahead", true, false, 0, kCmdThrust, 0},
        {"the gate near the target is closed", false, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        g_wayBlocked = c.blocked;
        SetClosed(gate, c.closed);
        ship->velocity[2] = c.speed;
        // The first case moves on to stage 1, so without this the later ones would begin with
        // firing and not with the stop.
        WithRecord(ship, [](AIRecord& r) { r.jumpStage = 0; });
        Priorities(ship);
        AI_PROC::Jump(jump);
        EXPECT_EQ(V(AnyQueued() ? Queued().type : 0u), c.queued) << c.what;
        if (AnyQueued()) {
            EXPECT_EQ(V(Queued().issuer), kIssuerJump) << c.what;
        }
        // Stage 1 is reached only from rest with a clear way. A ship that still moves is told to
        // stop but stays in stage 0, and a closed gate at the far end holds it there with nothing
        // queued.
        EXPECT_EQ(V(Record(ship).jumpStage), c.stage) << c.what;
    }
    // Stage 1 fires the jump device at the target's gate; the shot ends the stage.
    WithRecord(ship, [](AIRecord& r) { r.jumpStage = 1; });
    Priorities(ship);
    AI_PROC::Jump(jump);
    EXPECT_EQ(V(Record(ship).jumpStage), 2);
    // The gate is held only while the shot is being made, so it must be gone again as soon as
    // stage 2 begins.
    EXPECT_EQ(V(Record(ship).jumpGate), 0u);
    // Stage 2: full ahead until the fly-on ends.
    WithRecord(ship, [](AIRecord& r) {
        r.jumpStage = 2;
        // With 2 left on the timer the first call still thrusts and stays in stage 2. The second
        // one runs the timer out, queues nothing and returns to stage 0.
        r.gateTimer = 2;
    });
    Priorities(ship);
    AI_PROC::Jump(jump);
    EXPECT_EQ(V(Queued().type), kCmdThrust);
    int32_t v[3];
    GetCommandVector(Queued(), 1, v);
    // The thrust vector is in the ship's own axes, so z is straight ahead, and 0x4000 is the full
    // value.
    EXPECT_EQ(v[2], 0x4000);
    EXPECT_EQ(V(Record(ship).jumpStage), 2);
    Priorities(ship);
    AI_PROC::Jump(jump);
    EXPECT_FALSE(AnyQueued());
    EXPECT_EQ(V(Record(ship).jumpStage), 0);
    EXPECT_EQ(V(Record(ship).gateTimer), 0);
}

// --- Docking ---------------------------------------------------------------------------------

TEST_F(Navigation, TheDockingFamilyIsTheFirstTheBaseOffers) {
    // The choice follows a fixed order of families and not the order of points in the model. The
    // full station lists 8 first, yet 4 is taken; the last model lists 17 before 5, yet 5 is
    // taken. The docking stage records the family: 2 for 4/135, 1 for 8/137 and 0 for type 5.
    struct Case {
        int model;
        int32_t key;
        uint8_t stage;
    };
    const Case cases[] = {
        {kFullStationModel, kKey4, 2}, {kFamily8StationModel, kKey8, 1}, {kLastFamiliesModel, kKey5, 0},
        {kAiStationModel, -1, 0},  // no points: free and stopped
    };
    for (const Case& c : cases) {
        GalObj* base = Station(c.model);
        // At 200,000 from the base the ship is too far away to reach a point during the call, so
        // only the choice itself shows.
        GalObj* ship = MakeNpc({}, 0, 0, -200000);
        Priorities(ship);
        AICommand dock = DockAt(ship, base);
        AI_PROC::Dock(dock);
        EXPECT_EQ(V(ship->dockingPointKey), c.key) << c.model;
        // A base that offers no points must not stay entered in dockedAt, or the ship would count
        // as bound to it.
        EXPECT_EQ(V(ship->dockedAt), V(c.key == -1 ? 0u : base->uniqueId)) << c.model;
        if (c.key != -1) {
            EXPECT_EQ(V(Record(ship).dockingStage), c.stage) << c.model;
        } else {
            EXPECT_EQ(V(Queued().type), kCmdStop) << c.model;
        }
        EXPECT_EQ(V(Queued().issuer), kIssuerDock) << c.model;
        EXPECT_GE(V(ship->current.v[kSvTurningForce]), 128);
        RemoveObject(ship);
        RemoveObject(base);
    }
}

TEST_F(Navigation, TheApproachSnapsOntoThePointWhenSlowAndClose) {
    SetSteps(4, 4);
    struct Case {
        int32_t distance;
        int32_t velocityOffset;
        bool snaps;
    };
    // Both limits are exclusive: the distance must be below 200 and the difference in speed below
    // 256. At 199 and 255 the ship snaps, at 200 or 256 it does not.
    const Case cases[] = {{199, 0, true}, {200, 0, false}, {199, 256, false}, {199, 255, true}};
    for (const Case& c : cases) {
        GalObj* base = Station(kFamily8StationModel);
        // The base itself moves at 1,024, so a ship at rest relative to it still has a large speed
        // of its own. A check on absolute speed would fail the cases that should snap.
        base->velocity[0] = 1024;
        GalObj* ship = MakeNpc({}, 0, 0, -30000 - c.distance);
        ship->velocity[0] = 1024 + c.velocityOffset;
        Priorities(ship);
        AICommand dock = DockAt(ship, base);
        AI_PROC::Dock(dock);
        EXPECT_EQ(V(ship->dockingState), c.snaps ? 1 : 0) << c.distance << " " << c.velocityOffset;
        // Snapping takes the place of a move for this call; a ship that has not snapped gets a
        // move towards the point.
        EXPECT_EQ(AnyQueued(), V(!c.snaps)) << c.distance;
        if (c.snaps) {
            int32_t rel[3];
            RelativeVector(rel, ship->position, base->position);
            EXPECT_EQ(rel[2], -30000);
            // The ship takes on the base's velocity exactly, even when it came in 255 faster.
            // Otherwise it would drift off the point it was just put on.
            EXPECT_EQ(V(ship->velocity[0]), 1024);
        }
        RemoveObject(ship);
        RemoveObject(base);
    }
}

TEST_F(Navigation, ALinedUpShipSlidesInOrIfUnseenDocksAtOnce) {
    for (uint8_t seen : {1, 0}) {
        GalObj* base = Station(kFamily8StationModel);
        GalObj* ship = MakeNpc({}, 0, 0, -25000);
        ship->seen = seen;
        ship->dockedAt = base->uniqueId;
        // State 1 is a ship on its docking point. It is already at 137 and turned like the base,
        // so no alignment work remains before the next state.
        ship->dockingState = 1;
        ship->dockingPointKey = kKey137;
        ship->orientation = base->orientation;
        WithRecord(ship, [](AIRecord& r) {
            r.dockingStage = 1;
            r.gateHold = 2;
            r.dockTimer = 40;
            r.assessCountdown = 9;
        });
        Priorities(ship);
        AICommand dock = DockAt(ship, base);
        AI_PROC::Dock(dock);
        // A seen ship goes to state 2, the visible slide in. For an unseen one that motion is left
        // out and it goes directly to 5, docked.
        EXPECT_EQ(V(ship->dockingState), seen ? 2 : 5) << int(seen);
        RemoveObject(ship);
        RemoveObject(base);
    }
}

TEST_F(Navigation, ADockedShipLeavesUnlessItsPointIsBlocked) {
    GalObj* base = Station(kFamily8StationModel);
    GalObj* ship = MakeNpc({}, 0, 0, -25000);
    ship->dockedAt = base->uniqueId;
    // For a ship that is already in state 5 the dock command means leaving.
    ship->dockingState = 5;
    ship->dockingPointKey = kKey137;
    // Another ship on the same point, close by.
    GalObj* other = MakeNpc({}, 0, 1000, -25000);
    // The point counts as blocked through the combination of the same base, the same point key and
    // a state that occupies the point, 1,000 away from the ship.
    other->dockedAt = base->uniqueId;
    other->dockingState = 1;
    other->dockingPointKey = kKey137;
    AICommand dock = DockAt(ship, base);
    Priorities(ship);
    AI_PROC::Dock(dock);
    EXPECT_EQ(V(ship->dockingState), 5);
    // A failed attempt starts the waiting time. The way is not looked at again until it has run
    // out, so clearing it has no immediate effect.
    EXPECT_EQ(V(Record(ship).dockTimer), kDockLeaveWait);
    // The way clears, but the next try waits out the 120 steps.
    other->dockingState = 6;
    // The loop makes exactly kDockLeaveWait calls, during each of which the ship has to stay
    // docked although the point is now free. Only the call after the loop lets it leave.
    for (int step = 0; step < kDockLeaveWait; ++step) {
        AI_PROC::Dock(dock);
        ASSERT_EQ(V(ship->dockingState), 5) << step;
    }
    AI_PROC::Dock(dock);
    EXPECT_EQ(V(ship->dockingState), 3);
    EXPECT_EQ(V(ship->dockingPointKey), kKey8);  // the partner of the docking point
    ASSERT_EQ(g_trackingLogs.size(), 1u);
    // Kind 2 is the tracking log for leaving a base. It is written once, and the refused attempts
    // before it must not have added any.
    EXPECT_EQ(g_trackingLogs[0].second, 2);
}

TEST_F(Navigation, RefusedStrandedAndRestrictedDockings) {
    GalObj* base = Station(kFamily8StationModel);
    uint16_t handle = 0;
    auto* block = static_cast<BaseBlock*>(DREXL_NewHandle(&handle, kBaseBlockSize));
    std::memset(static_cast<void*>(block), 0, kBaseBlockSize);
    // The cleared block would hold slot 0, so -1 has to be written explicitly to mean that no
    // docking slot is set.
    block->dockingSlot = -1;
    // The quarantine is what makes the base restricted in these cases.
    block->quarantine = 1;
    DREXL_UnRequest(block);
    base->baseBlockHandle = handle;
    struct Case {
        const char* what;
        int16_t stranded;
        uint8_t mayUseClosed;
        uint8_t state;
        // For a ship that starts free this says whether a point is chosen. For the one already
        // leaving it says that its base and point are kept.
        bool docks;  // a point is chosen / the state kept
    };
    // Permission to use closed bases overrides the restriction but does not help a stranded ship.
    // The restriction applies to arriving only: a ship in state 3 is on its way out and must be
    // able to finish.
    const Case cases[] = {
        {"restricted", 0, 0, 0, false},
        {"restricted, may use closed bases", 0, 1, 0, true},
        {"stranded", 1, 1, 0, false},
        {"restricted, already leaving", 0, 0, 3, true},
    };
    for (const Case& c : cases) {
        GalObj* ship = MakeNpc({}, 0, 0, -200000);
        ship->dockingState = c.state;
        // A leaving ship needs its base and its way-out point set to be consistent with state 3,
        // while the others begin with no base and a key of -1.
        ship->dockedAt = c.state == 3 ? base->uniqueId : 0;
        ship->dockingPointKey = c.state == 3 ? int16_t(kKey8) : int16_t(-1);
        WithRecord(ship, [&](AIRecord& r) {
            r.strandedSteps = c.stranded;
            r.mayUseClosedBases = c.mayUseClosed;
        });
        Priorities(ship);
        AICommand dock = DockAt(ship, base);
        AI_PROC::Dock(dock);
        EXPECT_EQ(V(ship->dockedAt == base->uniqueId && ship->dockingPointKey != -1), c.docks) << c.what;
        EXPECT_EQ(V(ship->dockingState), c.state) << c.what;
        RemoveObject(ship);
    }
    // A class-4 base without a base block counts as open.
    GalObj* capital = Make(47, 0, 0, 0);
    // This base is given no block, so there is no quarantine flag to read, and the choice of the
    // 8/137 family goes ahead as for an open station.
    capital->modelId = kFamily8StationModel;
    capital->radius = 20000;
    capital->characterIndex = kNoCharacter;
    GalObj* ship = MakeNpc({}, 0, 0, -200000);
    Priorities(ship);
    AICommand dock = DockAt(ship, capital);
    AI_PROC::Dock(dock);
    EXPECT_EQ(V(ship->dockingPointKey), kKey8);
}

// --- Flown through the universe tick ---------------------------------------------------------

TEST_F(Navigation, DockAndLeaveThroughTheTick) {
    struct Case {
        SeenMode seen;
        std::vector<uint8_t> docking;  // the docking states passed through
    };
    // The unseen ship passes from 1 to 5 without state 2, because the slide in is flown only for a
    // ship that is seen.
    const Case cases[] = {{SeenMode::Always, {0, 1, 2, 5}}, {SeenMode::Never, {0, 1, 5}}};
    for (const Case& c : cases) {
        GalObj* base = Station(kFamily8StationModel);
        GalObj* ship = MakeNpc({}, 0, 0, -60000);
        SetSeen(ship, c.seen);
        // The script captures the id and not the object pointer, so the command is built from a
        // value that does not depend on the object.
        const uint32_t baseId = base->uniqueId;
        // The script keeps giving the same dock command for the whole run. That is why the ship,
        // once docked, goes on to leave in the second loop without a new order.
        Script(ship, [baseId](GalObj& s, AIRecord&) {
            AICommand dock = MakeAICommand(s, kCmdDock, kIssuerOrderDock);
            SetCommandObject(dock, 1, baseId);
            AI_ASSESS::PassCommand(dock);
        });
        std::vector<uint8_t> states = {ship->dockingState};
        // The limit on ticks turns a ship that gets stuck into a failed comparison of states and
        // not an endless loop.
        for (int tick = 0; tick < 4000 && ship->dockingState != 5; ++tick) {
            DriveTick();
            // Only changes are recorded, so the list gives the order of the states without regard
            // to how long each one lasted.
            if (ship->dockingState != states.back()) states.push_back(ship->dockingState);
        }
        EXPECT_EQ(states, c.docking) << (c.seen == SeenMode::Always ? "seen" : "unseen");
        // The same command again: out through the partner point and free.
        g_trackingLogs.clear();
        std::vector<uint8_t> out = {ship->dockingState};
        int32_t farthest = 0;
        for (int tick = 0; tick < 4000 && ship->dockingState != 0; ++tick) {
            DriveTick();
            if (ship->dockingState != out.back()) out.push_back(ship->dockingState);
            int32_t d[3];
            RelativeVector(d, ship->position, base->position);
            // The greatest distance is tracked over the whole departure, since the final position
            // alone would not show a ship that overshot and came back.
            farthest = std::max(farthest, FloatLength3D(d[0], d[1], d[2]));
        }
        EXPECT_EQ(out, (std::vector<uint8_t>{5, 3, 0}));
        // The two bounds allow 50 units for each simulation step around 30,000, the distance of
        // the way-out point 8 from the centre. They are applied to the seen ship only.
        if (c.seen == SeenMode::Always) {
            // Out to the point 30,000 from the centre and free there, never beyond it.
            EXPECT_LT(farthest, 30000 + 50 * Sim().step);
            EXPECT_GT(farthest, 30000 - 50 * Sim().step);
        }
        ASSERT_EQ(g_trackingLogs.size(), 1u);
        EXPECT_EQ(g_trackingLogs[0].second, 2);
        // The base is remembered after the ship has come free of it, when its docking state is
        // already back at 0.
        EXPECT_EQ(V(Record(ship).departedBase), baseId);
        Script(ship, nullptr);
        RemoveObject(ship);
        RemoveObject(base);
    }
}

namespace {
// Each entry is a pair of gates, the one at which a field was requested and the one it links to.
std::vector<std::pair<uint32_t, uint32_t>> g_fields;  // (at, linked)
GalObj* RecordJumpField(GalObj& at, GalObj& linked, bool, int) {
    // The recorder makes no object and returns null, so the check covers the request for a field
    // and not the life of the field itself.
    g_fields.emplace_back(V(at.uniqueId), V(linked.uniqueId));
    return nullptr;
}
}  // namespace

TEST_F(Navigation, GateActivateOpensTheJumpToTheNextHopByItsFrequency) {
    GalObj* ship = MakeNpc();
    ASSERT_NE(V(ship->characterIndex), kNoCharacter);
    GalObj* a = MakeGate(0, 0, 50000, 101);
    GalObj* b = MakeGate(30000000, 0, 0, 102);
    g_fields.clear();
    // The maker is installed for the one call and taken out directly afterwards, because TearDown
    // does not restore this hook.
    SetJumpFieldMaker(RecordJumpField);
    AICommand use = MakeAICommand(*ship, kCmdUseGate, kIssuerNavigate);
    SetCommandObject(use, 1, a->uniqueId);
    std::memcpy(use.data1 + 4, &b->uniqueId, 4);
    AI_PROC::GateActivate(use);
    SetJumpFieldMaker(nullptr);
    // This has to stop the test on failure, as the next line reads the first element.
    ASSERT_FALSE(g_fields.empty());
    EXPECT_EQ(g_fields[0], V(std::make_pair(V(a->uniqueId), V(b->uniqueId))));
    // Only gates take part.
    GalObj* other = MakeNpc({}, 0, 0, 90000);
    // Only the far end is replaced by a ship while the entry is still a gate, so the second id has
    // to be checked as well.
    std::memcpy(use.data1 + 4, &other->uniqueId, 4);
    EXPECT_FATAL(AI_PROC::GateActivate(use), "Error 341: Targets must be gates");
}

TEST_F(Navigation, AShipMovedThroughAGateRestartsItsGateTravelUnlessItFlewInByPlan) {
    struct Case {
        uint8_t navStage;
        bool kept;
    };
    // Stage 2 is the planned flight into the gate, so the route must survive the transfer. In
    // stages 0, 1 and 3 the ship was carried through unplanned, and its gate travel no longer fits
    // the place where it comes out.
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, false}}) {
        GalObj* entry = MakeGate(0, 0, 0, 300);
        // An offset of 2 to the power of 33 puts the exit into a different sector from the entry.
        GalObj* exit = MakeGate(int64_t(1) << 33, 0, 0, 301);
        GalObj* marker = Make(2, 0, 0, 90000);
        GalObj* ship = MakeNpc({}, 0, 0, 1000);
        ship->headingGate = entry->uniqueId;
        ship->gatePointIndex = kTransit;
        WithRecord(ship, [&](AIRecord& r) {
            r.navStage = c.navStage;
            r.gateTimer = 40;
            r.navObject = marker->uniqueId;
        });
        TransferThroughGate(*ship, *entry, *exit);
        const AIRecord r = Record(ship);
        // The timer is cleared in both outcomes, also for the ship that keeps its stage, gate
        // point, heading and object.
        EXPECT_EQ(V(r.gateTimer), 0) << int(c.navStage);
        EXPECT_EQ(V(r.navStage), c.kept ? c.navStage : 0) << int(c.navStage);
        EXPECT_EQ(V(ship->gatePointIndex), c.kept ? kTransit : -1) << int(c.navStage);
        EXPECT_EQ(V(ship->headingGate), c.kept ? entry->uniqueId : 0u) << int(c.navStage);
        EXPECT_EQ(V(r.navObject), c.kept ? marker->uniqueId : 0u) << int(c.navStage);
        // The next pass builds its gates at the same positions, so the old ones must be gone
        // first.
        for (GalObj* o : {ship, marker, exit, entry}) RemoveObject(o);
    }
}

// A capital ship jumps through the tick: it stops, fires its jump device once at the gate near
// the target (holding the target as its lock while it fires), then flies on for 499 steps.
TEST_F(Navigation, ACapitalShipJumpsWithOneShotOfItsJumpDevice) {
    // The kind of the object that the jump device fires; counting objects of this kind before and
    // after a tick shows when a shot was made.
    constexpr uint8_t kJumpDeviceShot = 48;
    struct Run {
        std::vector<uint8_t> stages;
        int shots = 0;
        int flyOn = 0;
        bool lockedWhileFiring = false;
        std::vector<AiTraceLine> trace;
    };
    std::vector<Run> runs;
    // The two seen runs are set up identically and compared at the end to show that the flight is
    // repeatable. The third checks the same stages for an unseen ship.
    for (SeenMode seen : {SeenMode::Always, SeenMode::Always, SeenMode::Never}) {
        // Seed, frame counter and trace go back to the same start for each run; if one of them
        // carried over, the comparison of the two traces would mean nothing.
        SimRandom().Seed(3);
        Sim().frame = 0;
        trace.clear();
        GalObj* ship = JumpShip();
        SetSeen(ship, seen);
        GalObj* target = MakeNpc({}, 90000000, 0, 0);
        Script(target, nullptr);
        GalObj* gate = MakeGate(90000000, 0, 100000, 101);
        UpdateNeighbours(target);
        const uint32_t targetId = target->uniqueId;
        const uint32_t gateId = gate->uniqueId;
        // The script calls Jump directly on each of its turns, so the procedure's own stage in the
        // AI record is what carries the jump forward.
        Script(ship, [targetId](GalObj& s, AIRecord&) {
            AICommand jump = MakeAICommand(s, kCmdJump, kIssuerOrderJump);
            SetCommandObject(jump, 1, targetId);
            AI_PROC::Jump(jump);
        });
        Run run;
        run.stages = {Record(ship).jumpStage};
        for (int tick = 0; tick < 3000; ++tick) {
            // The record is copied before the tick because the shot ends stage 1 within that tick;
            // afterwards the stage already reads 2.
            const AIRecord before = Record(ship);
            const int shotsBefore = CountKind(kJumpDeviceShot);
            DriveTick();
            const AIRecord after = Record(ship);
            if (CountKind(kJumpDeviceShot) > shotsBefore) {
                run.shots += CountKind(kJumpDeviceShot) - shotsBefore;
                // The shot heads for the gate by the target: the lock named the target as it fired.
                ObjectIterator it(UniverseRegistry(), kGroupAll);
                while (GalObj* o = it.Next())
                    if (o->kind == kJumpDeviceShot)
                        run.lockedWhileFiring = before.jumpStage == 1 && GetTailU32(*o, kPvgGate) == gateId;
            }
            // Counts the ticks that end in stage 2. Multiplied by the steps in one tick this has
            // to give the full fly-on time, as checked below.
            if (after.jumpStage == 2) ++run.flyOn;
            if (after.jumpStage != run.stages.back()) run.stages.push_back(after.jumpStage);
            // Four entries are the complete round 0, 1, 2, 0. Stopping here also keeps the
            // repeating script from starting a second jump.
            if (run.stages.size() == 4) break;
        }
        EXPECT_EQ(run.stages, (std::vector<uint8_t>{0, 1, 2, 0}));
        EXPECT_EQ(run.shots, 1);
        EXPECT_TRUE(run.lockedWhileFiring);
        EXPECT_EQ(V(Record(ship).jumpGate), 0u);
        EXPECT_EQ(run.flyOn * Sim().step, kJumpFlyOnSteps);
        // Unique ids differ between the runs: the motion must not.
        for (AiTraceLine& line : trace) line.ship = 0;
        run.trace = trace;
        runs.push_back(run);
        Script(ship, nullptr);
        ClearUniverse();
    }
    // Only the two seen runs are compared; the unseen one is flown differently.
    EXPECT_TRUE(runs[0].trace == runs[1].trace);
}

// A seen ship whose way crosses a gate it does not use steers for the point beside it and passes
// clear of it; one emerging beside a gate flies straight on until it is clear.
TEST_F(Navigation, GatesOnTheWayAreRoundedThroughTheTick) {
    struct Case {
        const char* what;
        int64_t gateZ;
        int64_t goalZ;
        // State 1 is steering for the point beside a gate that lies across the way, state 2 flying
        // straight on after starting close to one.
        uint8_t state;  // the gate avoidance flown
    };
    // In the first case the gate stands between the ship at 0 and its goal at 220,000. In the
    // second it is 12,000 behind the ship, which flies away from it.
    const Case cases[] = {{"a gate across the way", 100000, 220000, 1}, {"emerging beside a gate", -12000, 150000, 2}};
    for (const Case& c : cases) {
        GalObj* gate = MakeGate(0, 0, c.gateZ, 200);
        GalObj* ship = MakeNpc({}, 0, 0, 0);
        SetSeen(ship, SeenMode::Always);
        const UniversePosition goal = MakePosition(0, 0, c.goalZ);
        ScriptGoTo(ship, goal);
        int64_t closest = INT64_MAX;
        bool avoided = false;
        int tick = 0;
        for (; tick < 8000; ++tick) {
            DriveTick();
            int32_t d[3];
            RelativeVector(d, ship->position, gate->position);
            closest = std::min<int64_t>(closest, FloatLength3D(d[0], d[1], d[2]));
            // The avoidance may last for a few ticks only, so it is noted when it occurs and not
            // looked for at the end.
            if (Record(ship).gateAvoidState == c.state) avoided = true;
            int32_t left[3];
            RelativeVector(left, goal, ship->position);
            if (ApproxLength3D(left[0], left[1], left[2]) < 1000) break;
        }
        // The loop leaves early on arrival, so a counter that has reached 8,000 means the goal was
        // never approached to within 1,000.
        EXPECT_LT(tick, 8000) << c.what << ": never arrived";
        EXPECT_TRUE(avoided) << c.what;
        // The smallest distance between the centres has to exceed both radii together, 5,000 plus
        // the ship's own; anything less would be contact.
        EXPECT_GT(closest, kGateRadius + ship->radius) << c.what;
        Script(ship, nullptr);
        RemoveObject(ship);
        RemoveObject(gate);
    }
}

// An unseen ship sent to a marker in another sector follows the gate route through the tick: it
// is snapped onto the gate's points (no line-up stage), enters at 51,200, comes out at the gate
// the route leads to, and (the marker now in its sector) flies straight on to stop beside it.
TEST_F(Navigation, AnUnseenShipFollowsItsGateRouteThroughTheTick) {
    InstallMunitionHandlers();  // the jump fields' tick
    // Large enough to put B and the marker into another sector, where the distance from the ship
    // also rules out flying straight.
    const int64_t far = int64_t(1) << 33;
    GalObj* a = MakeGate(0, 0, 100000, 101);
    GalObj* b = MakeGate(far, 0, 0, 102);
    GalObj* marker = Make(2, far, 0, 150000);
    marker->radius = 1000;
    marker->characterIndex = kNoCharacter;
    marker->ownerCharacter = kNoCharacter;
    Route(a, {a, b});
    GalObj* ship = MakeNpc({}, 0, 0, 0);
    SetSeen(ship, SeenMode::Never);
    // Run after the gates and the marker have been placed, so that the ship is linked to A and the
    // marker to B when the route is looked up.
    UpdateNeighbours(ship);
    UpdateNeighbours(marker);
    ScriptFlyTo(ship, marker->uniqueId);
    std::vector<uint8_t> stages = {0};
    bool routed = false, jumped = false;
    for (int tick = 0; tick < 6000; ++tick) {
        DriveTick();
        const AIRecord r = Record(ship);
        if (r.navState == 1) routed = true;
        if (r.navStage != stages.back()) stages.push_back(r.navStage);
        int32_t d[3];
        // RelativeVector returning 1 serves as the test that both positions lie in the same
        // sector. The ship starts in A's sector, so the first 1 against B means that it has come
        // through.
        if (RelativeVector(d, ship->position, b->position) == 1) jumped = true;
        // Being near the marker is not enough: the ship also has to be at rest, so that one merely
        // flying past does not end the loop.
        if (jumped && RelativeVector(d, ship->position, marker->position) == 1 &&
            ApproxLength3D(d[0], d[1], d[2]) < 20000 && FloatLength3D(ship->velocity[0], ship->velocity[1], ship->velocity[2]) == 0)
            break;
    }
    EXPECT_TRUE(routed);
    EXPECT_TRUE(jumped) << "never came out at the far gate";
    // No line-up stage; out in the marker's sector the route is done with.
    EXPECT_EQ(stages, (std::vector<uint8_t>{0, 2, 0}));
    int32_t d[3];
    // The distance below is usable only if both positions are in one sector, so a different result
    // stops the test here.
    ASSERT_EQ(RelativeVector(d, ship->position, marker->position), 1);
    EXPECT_LT(ApproxLength3D(d[0], d[1], d[2]), 20000);
}

// A seen ship sent to a marker two gate hops away (three sectors) flies the route through the
// tick: at each gate it approaches, lines up, flies in and comes out (stages 0, 1, 2, 3, 0), the
// route one hop shorter after each jump, and stops beside the marker short by twice the radii.
// Run twice with one seed the motion is the same; with a closed first gate and no tunnel it
// waits before the gate and never flies in.
TEST_F(Navigation, ASeenShipFliesATwoHopGateRouteThroughTheTick) {
    InstallMunitionHandlers();  // the jump fields' tick
    const int64_t far = int64_t(1) << 33;
    struct Run {
        std::vector<uint8_t> stages;
        std::vector<int> hopsAfterJumps;
        int sectorsReached = 0;
        bool arrived = false;
        int32_t stopDistance = 0;
        std::vector<AiTraceLine> trace;
    };
    // One call flies the complete trip in a universe of its own and clears it at the end, so runs
    // differ only in the seed and in whether the first gate is closed.
    const auto fly = [&](uint16_t seed, bool closed) {
        SimRandom().Seed(seed);
        Sim().frame = 0;
        trace.clear();
        GalObj* a = MakeGate(0, 0, 100000, 101);
        GalObj* b = MakeGate(far, 0, 0, 102);
        GalObj* c = MakeGate(2 * far, 0, 0, 103);
        GalObj* marker = Make(2, 2 * far, 0, 150000);
        marker->radius = 1000;
        marker->characterIndex = kNoCharacter;
        marker->ownerCharacter = kNoCharacter;
        Route(a, {a, b, c});
        // B gets its own path to C as well, so the last leg can also be looked up from the gate at
        // which the ship comes out after the first jump.
        Route(b, {b, c});
        if (closed) SetClosed(a, true);
        GalObj* ship = MakeNpc({}, 0, 0, 0);
        SetSeen(ship, SeenMode::Always);
        UpdateNeighbours(ship);
        UpdateNeighbours(marker);
        ScriptFlyTo(ship, marker->uniqueId);
        Run run;
        run.stages = {0};
        // The ship begins in A's sector, so only B and C can count as newly reached.
        const GalObj* lastSector = a;
        int held = 0;
        int32_t heldAt = 0;
        for (int tick = 0; tick < 40000 && !run.arrived; ++tick) {
            DriveTick();
            const AIRecord r = Record(ship);
            if (r.navStage != run.stages.back()) {
                run.stages.push_back(r.navStage);
                // Read at the moment stage 3 begins, when the hop just flown has already been
                // taken off the route.
                if (r.navStage == 3) run.hopsAfterJumps.push_back(RouteOf(r).hopCount);
            }
            int32_t d[3];
            for (const GalObj* gate : {b, c})
                if (gate != lastSector && RelativeVector(d, ship->position, gate->position) == 1) {
                    // Remembering the sector makes each arrival count once and not on every tick
                    // spent there.
                    lastSector = gate;
                    ++run.sectorsReached;
                }
            // Arrived: held within a step's motion of one distance from the marker for 200 ticks
            // (the steering dithers about the point it holds).
            if (lastSector == c && RelativeVector(d, ship->position, marker->position) == 1) {
                const int32_t now = FloatLength3D(d[0], d[1], d[2]);
                // The comparison is with the distance at which the hold began and not with that of
                // the tick before, so a slow steady drift also exceeds 32 in the end and starts
                // the count again.
                if (std::abs(now - heldAt) > 32) {
                    heldAt = now;
                    held = 0;
                }
                run.stopDistance = now;
                // The tick that restarts the hold counts as its first, because the counter is
                // raised after being set to 0. A hold of 200 ticks at 20,000 or more does not
                // count as arrival.
                run.arrived = ++held >= 200 && now < 20000;
            }
            // A ship waiting at a closed gate never arrives, so its run is cut short after 3,000
            // ticks and not flown for the full 40,000.
            if (closed && tick == 3000) break;
        }
        // Unique ids differ between runs even when the flight is the same, so they are blanked
        // before the traces are kept for comparison.
        for (AiTraceLine& line : trace) line.ship = 0;
        run.trace = trace;
        Script(ship, nullptr);
        ClearUniverse();
        return run;
    };
    const Run first = fly(5, false);
    // Two complete transits in a row. The 0 between them is the approach to the second gate, the
    // last 0 the direct flight to the marker.
    EXPECT_EQ(first.stages, (std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 2, 3, 0}));
    // The route A, B, C has two hops left, B and C, after the first jump and only C after the
    // second.
    EXPECT_EQ(first.hopsAfterJumps, (std::vector<int>{2, 1}));
    EXPECT_EQ(first.sectorsReached, 2);
    // Stops the test here if the ship has not settled, since the distance checked next would then
    // be just that of some tick in flight. The expected value is 2 * (50 + 1,000) = 2,100, give or
    // take 200.
    ASSERT_TRUE(first.arrived) << "never stopped beside the marker";
    // The approach stops short of the marker's centre by the two radii and the stand-off (the
    // two radii again).
    EXPECT_NEAR(first.stopDistance, 2 * (50 + 1000), 200);
    const Run again = fly(5, false);
    EXPECT_TRUE(first.trace == again.trace);
    // Another seed may change the motion in detail, so only the order of stages and the arrival
    // are compared, not the trace.
    const Run other = fly(9, false);
    EXPECT_EQ(other.stages, first.stages);
    EXPECT_TRUE(other.arrived);
    // Closed without a tunnel: lined up before the gate at most, never flying in.
    const Run closed = fly(5, true);
    EXPECT_EQ(closed.sectorsReached, 0);
    EXPECT_LE(closed.stages.back(), 1);
    // The last stage alone would miss a ship that flew in and was sent back, so stage 2 must be
    // absent from the whole list.
    EXPECT_TRUE(std::find(closed.stages.begin(), closed.stages.end(), 2) == closed.stages.end());
}
