// The obstacle stages of ships in view: the choice of manoeuvre against the nearest obstacle,
// the detour planner's sweeps (which must leave every object as it found it), the routes round
// a station and round a field object flown through the tick.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ai/tests/support_ai.h"
#include "ai/travel.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "universe/services.h"

namespace {

template <class T>
T V(T v) {
    return v;
}

std::vector<AICommand> g_final;
void RecordFinal(AICommand& c) { g_final.push_back(c); }

constexpr uint8_t kObstacleKind = 55;

// The field cell: one rock of radius 900 at (1000, 1000, 1000) of the cell.
std::vector<uint8_t> FieldCell() {
    GalObj rock;
    std::memset(&rock, 0, sizeof rock);
    rock.kind = kObstacleKind;
    rock.radius = 900;
    rock.modelId = -1;
    rock.position = MakePosition(1000, 1000, 1000);
    rock.prevPosition = rock.position;
    rock.base.v[kSvHull] = rock.current.v[kSvHull] = 1000000;
    rock.base.v[kSvMass] = rock.current.v[kSvMass] = 500000;
    rock.seen = 3;
    std::vector<uint8_t> bytes(sizeof rock);
    std::memcpy(bytes.data(), &rock, sizeof rock);
    return bytes;
}

class Avoidance : public AIHarness {
protected:
    Avoidance() {
        fixtureResources[620] = FieldCell();
        fixtureResources[621] = std::vector<uint8_t>(65, 0);
    }
    void SetUp() override {
        AIHarness::SetUp();
        g_final.clear();
        Sim().frame = 1;
    }
    void TearDown() override {
        SetObstacleFinalStage(nullptr);
        while (FieldObjectHolders() > 0) ReleaseFieldObjects();
        AIHarness::TearDown();
    }
    // A solid sphere (no model) that the scans see.
    GalObj* Obstacle(int64_t x, int64_t y, int64_t z, int32_t radius) {
        GalObj* o = Make(kObstacleKind, x, y, z);
        o->modelId = -1;
        o->radius = radius;
        o->seen = 3;
        o->characterIndex = kNoCharacter;
        o->ownerCharacter = kNoCharacter;
        o->base.v[kSvHull] = o->base.v[kSvMaxHull] = 1000000;
        o->base.v[kSvMass] = 1000000;
        o->current = o->base;
        return o;
    }
    GalObj* SeenShip(int64_t x = 0, int64_t y = 0, int64_t z = 0) {
        GalObj* s = MakeNpc({}, x, y, z);
        s->modelId = -1;  // a plain sphere, as the obstacles
        s->seen = 3;
        s->current = s->base;
        s->current.v[kSvForwardThrust] = kAiForwardThrust;
        s->current.v[kSvLateralThrust] = kAiLateralThrust;
        return s;
    }
    static AICommand GoTo(const GalObj& ship, int32_t x, int32_t y, int32_t z) {
        AICommand c = MakeAICommand(ship, kCmdGoTo, kIssuerNavigate);
        const int32_t v[3] = {x, y, z};
        SetCommandVector(c, 1, v);
        return c;
    }
    // One call of a stage as the ship's tick makes it.
    template <class F>
    void AsTicked(GalObj* ship, F f) {
        SetCurrentObject(ship);
        AI_EXECUTE::ResetForShip();
        f();
        SetCurrentObject(nullptr);
    }
};

int64_t Distance(const GalObj& a, const GalObj& b) {
    int32_t d[3];
    RelativeVector(d, a.position, b.position);
    return FloatLength3D(d[0], d[1], d[2]);
}

}  // namespace

TEST_F(Avoidance, TheStateFollowsTheObstacleSizeAndGap) {
    struct Case {
        const char* what;
        int32_t radius, gap;
        uint8_t docking;
        uint8_t state;
    };
    // The ship's radius is 50: twice it is 100; twice the two radii 2 × (r + 50).
    const Case cases[] = {
        {"small and just beyond twice the radii", 99, 200, 0, kAvoidSidestep},
        {"small and at twice the radii", 99, 199, 0, kAvoidDetour},
        {"as large as twice the ship", 100, 100000, 0, kAvoidDetour},
        {"large and far", 5000, 1000000, 0, kAvoidDetour},
        {"a sum below zero reads as huge (unsigned)", -10, 5, 0, kAvoidSidestep},
        {"docking slides only stop", 99, 200, 2, kAvoidStop},
        {"launching slides only stop", 5000, 0, 3, kAvoidStop},
        {"other docking states choose", 99, 200, 1, kAvoidSidestep},
    };
    GalObj* ship = SeenShip();
    GalObj* n = Obstacle(0, 0, 100000, 10);
    for (const Case& c : cases) {
        n->radius = c.radius;
        ship->dockingState = c.docking;
        EXPECT_EQ(AvoidanceStateFor(*ship, *n, c.gap), c.state) << c.what;
    }
}

// Over random layouts, every sweep of the planner puts the ship back as it was (all 720 bytes)
// and leaves the obstacles and the field cell alone; a detour it returns is clear along all
// its legs at the ship's own size.
TEST_F(Avoidance, ThePlannerLeavesEveryObjectAsItFoundIt) {
    AcquireFieldObjects();
    Random15 random(57);
    const auto draw = [&](int span) { return (random.Next() % (2 * span + 1)) - span; };
    int detours = 0, straight = 0, none = 0;
    for (int layout = 0; layout < 40; ++layout) {
        GalObj* ship = SeenShip(draw(2000), draw(2000), draw(2000));
        ship->velocity[0] = draw(20000);
        ship->velocity[2] = 256 * (random.Next() % 600);
        ship->orientation = Orientation{uint16_t(draw(30000)), uint16_t(draw(8000)), 0};
        std::vector<GalObj*> obstacles;
        const int count = 1 + random.Next() % 4;
        for (int i = 0; i < count; ++i)
            obstacles.push_back(Obstacle(draw(6000), draw(6000), 20000 + draw(15000), 500 + random.Next() % 4000));
        UpdateNeighbours(ship);
        const int32_t T[3] = {draw(3000), draw(3000), 40000 + draw(20000)};

        GalObj before;
        std::memcpy(&before, ship, sizeof before);
        std::vector<GalObj> others;
        for (GalObj* o : obstacles) others.push_back(*o);
        const uint16_t field = FieldObjectsHandle();
        std::vector<uint8_t> cell(size_t(DREXL_HandleSize(field)));
        const void* start = DREXL_RequestHandle(field, kDrexlMustExist);
        std::memcpy(cell.data(), start, cell.size());
        DREXL_UnRequest(start);

        const auto unchanged = [&](const char* stage) {
            EXPECT_EQ(std::memcmp(&before, ship, sizeof before), 0) << stage << " layout " << layout;
            for (size_t i = 0; i < obstacles.size(); ++i)
                EXPECT_EQ(std::memcmp(&others[i], obstacles[i], sizeof(GalObj)), 0) << stage << " layout " << layout;
            const void* now = DREXL_RequestHandle(field, kDrexlMustExist);
            EXPECT_EQ(std::memcmp(cell.data(), now, cell.size()), 0) << stage << " layout " << layout;
            DREXL_UnRequest(now);
        };
        int32_t out[6];
        AsTicked(ship, [&] { PlanDetourAroundObject(*ship, *obstacles[0], T, out); });
        unchanged("plan");
        const int32_t path[6] = {0, 0, 0, T[0], T[1], T[2]};
        TestDetourPath(*ship, path, T, true);
        unchanged("test");
        const int32_t o[3] = {0, 5000, 0};
        int32_t shifted[6];
        FindDetourOffset(*ship, o, path, shifted);
        unchanged("offset");

        if (out[0] == kNoDetour) {
            ++none;
        } else if (out[0] == kStraightPathClear) {
            ++straight;
            EXPECT_FALSE(TestDetourPath(*ship, path, T, false)) << layout;
        } else {
            ++detours;
            // Out along the first leg and on to the second point (the planner may aim past a
            // target at the obstacle, so the last leg is its own).
            EXPECT_FALSE(TestDetourPath(*ship, out, out + 3, true)) << layout;
        }
        unchanged("check");
        for (GalObj* ob : obstacles) RemoveObject(ob);
        RemoveObject(ship);
    }
    // The layouts reach every outcome but the hopeless one often enough to mean something.
    EXPECT_GT(detours, 5);
    EXPECT_GT(straight, 2);
    (void)none;
}

TEST_F(Avoidance, TheStagesPutTheShipBackOnEveryPath) {
    SetObstacleFinalStage(RecordFinal);
    Random15 random(5);
    const auto draw = [&](int span) { return (random.Next() % (2 * span + 1)) - span; };
    for (int layout = 0; layout < 40; ++layout) {
        GalObj* ship = SeenShip();
        ship->velocity[2] = 256 * (random.Next() % 800);
        ship->velocity[1] = draw(30000);
        std::vector<GalObj*> obstacles;
        const int count = 1 + random.Next() % 5;
        for (int i = 0; i < count; ++i)
            obstacles.push_back(Obstacle(draw(3000), draw(3000), 2000 + random.Next() % 8000, 100 + random.Next() % 3000));
        UpdateNeighbours(ship);
        AICommand go = GoTo(*ship, draw(3000), draw(3000), 30000);
        for (int call = 0; call < 30; ++call) {
            Sim().frame = uint32_t(call);
            GalObj before;
            std::memcpy(&before, ship, sizeof before);
            AsTicked(ship, [&] { AvoidNearbyObjects(go); });
            // The stage may drop the held point and nothing else of the ship.
            before.gatePointIndex = ship->gatePointIndex;
            EXPECT_EQ(std::memcmp(&before, ship, sizeof before), 0) << "layout " << layout << " call " << call;
        }
        for (GalObj* ob : obstacles) RemoveObject(ob);
        RemoveObject(ship);
    }
}

TEST_F(Avoidance, NearbyCandidates) {
    SetObstacleFinalStage(RecordFinal);
    struct Case {
        const char* what;
        int32_t radius;
        int32_t issuer;
        uint8_t shipKind;
        bool linked, commandObject;
        bool avoided;
    };
    const Case cases[] = {
        {"a medium rock", 60, kIssuerNavigate, 1, false, false, true},
        {"a rock at a twelfth of the ship", 4, kIssuerNavigate, 1, false, false, false},
        {"a rock just above a twelfth", 5, kIssuerNavigate, 1, false, false, true},
        {"linked to the ship", 2000, kIssuerNavigate, 1, true, false, false},
        {"the command's own object", 2000, kIssuerNavigate, 1, false, true, false},
        {"a capital ship passes rocks", 2000, kIssuerNavigate, 47, false, false, false},
        {"a capital ship avoids stations", 2000, kIssuerNavigate, 47, false, false, true},
    };
    for (const Case& c : cases) {
        GalObj* ship = SeenShip();
        ship->kind = c.shipKind;
        ship->velocity[2] = 256 * 400;
        GalObj* rock = Obstacle(0, 0, 3000, c.radius);
        if (c.shipKind == 47) rock->kind = c.avoided ? 2 : 41;  // a station, or a plain rock
        if (c.linked) {
            rock->graceCountdown = 1;
            rock->graceObject = ship->uniqueId;
        }
        UpdateNeighbours(ship);
        AICommand go = c.commandObject ? MakeAICommand(*ship, kCmdGoTo, c.issuer) : GoTo(*ship, 0, 0, 20000);
        if (c.commandObject) SetCommandObject(go, 1, rock->uniqueId);
        AsTicked(ship, [&] { AvoidNearbyObjects(go); });
        const AIRecord r = Record(ship);
        EXPECT_EQ(V(r.avoidState) != kAvoidNone, c.avoided) << c.what << " state " << int(V(r.avoidState));
        if (c.avoided) {
            EXPECT_EQ(+(V(r.avoidObject)), +(rock->uniqueId)) << c.what;
        }
        RemoveObject(rock);
        RemoveObject(ship);
    }
}

TEST_F(Avoidance, TheBaseJustLeftCountsAfterFiveCalls) {
    SetObstacleFinalStage(RecordFinal);
    GalObj* ship = SeenShip();
    GalObj* base = Obstacle(0, 0, -30000, 20000);
    base->kind = 2;
    UpdateNeighbours(ship);
    WithRecord(ship, [&](AIRecord& r) {
        r.departedBase = base->uniqueId;
        r.departedBaseDelay = 5;
    });
    AICommand go = GoTo(*ship, 0, 0, 50000);
    for (int call = 1; call <= 5; ++call) {
        Sim().frame = 2 * uint32_t(call);  // even frames: no scan of their own
        AsTicked(ship, [&] { AvoidNearbyObjects(go); });
        const AIRecord r = Record(ship);
        EXPECT_EQ(V(r.departedBaseDelay), 5 - call);
        EXPECT_EQ(V(r.departedBase), call < 5 ? base->uniqueId : 0u) << call;
        EXPECT_EQ(V(r.avoidObject), call < 5 ? 0u : base->uniqueId) << call;
    }
}

TEST_F(Avoidance, BoxedInTheShipBacksOffTheSameWayForOneSeed) {
    SetObstacleFinalStage(RecordFinal);
    std::vector<UniversePosition> waypoints;
    for (uint32_t seed : {7u, 7u, 8u}) {
        SimRandom().Seed(seed);
        GalObj* ship = SeenShip();
        ship->velocity[2] = 256 * 100;
        // Walls on every side: no axis detour is clear.
        std::vector<GalObj*> walls = {Obstacle(0, 0, 9000, 8000),  Obstacle(0, 9000, 0, 8000), Obstacle(0, -9000, 0, 8000),
                                      Obstacle(9000, 0, 0, 8000),  Obstacle(-9000, 0, 0, 8000), Obstacle(0, 0, -9000, 8000)};
        UpdateNeighbours(ship);
        AICommand go = GoTo(*ship, 0, 0, 40000);
        AsTicked(ship, [&] { AvoidNearbyObjects(go); });
        const AIRecord r = Record(ship);
        EXPECT_EQ(V(r.avoidState), kAvoidBackOff);
        waypoints.push_back(r.avoidWaypoint1);
        for (GalObj* w : walls) RemoveObject(w);
        RemoveObject(ship);
    }
    EXPECT_EQ(std::memcmp(&waypoints[0], &waypoints[1], sizeof(UniversePosition)), 0);
    EXPECT_NE(std::memcmp(&waypoints[0], &waypoints[2], sizeof(UniversePosition)), 0);
}

TEST_F(Avoidance, TheManoeuvreBrakesWhenTheWaypointLiesAcrossTheMotion) {
    SetObstacleFinalStage(RecordFinal);
    struct Case {
        int32_t vz;
        int32_t wx, wz;  // the waypoint's offset
        uint32_t type;
    };
    const Case cases[] = {
        {256 * 100, 1000, 0, kCmdStop},     // fast, waypoint square across
        {256 * 100, 1000, 1000, kCmdGoTo},  // 45 degrees
        {1280, 1000, 0, kCmdGoTo},          // too slow to brake
    };
    for (const Case& c : cases) {
        GalObj* ship = SeenShip();
        ship->velocity[2] = c.vz;
        GalObj* rock = Obstacle(0, 0, 50000, 1000);
        WithRecord(ship, [&](AIRecord& r) {
            r.avoidState = kAvoidSidestep;
            r.avoidObject = rock->uniqueId;
            UniversePosition w = ship->position;
            const int32_t d[3] = {c.wx, 0, c.wz};
            AddUnitsToPosition(w, d);
            r.avoidWaypoint1 = w;
        });
        Sim().frame = 2;
        g_final.clear();
        AICommand go = GoTo(*ship, 0, 0, 1000);
        AsTicked(ship, [&] { AvoidNearbyObjects(go); });
        ASSERT_EQ(g_final.size(), 1u);
        EXPECT_EQ(V(g_final[0].type), c.type) << c.vz << " " << c.wz;
        EXPECT_EQ(V(g_final[0].issuer), kIssuerNearbyObject);
        RemoveObject(rock);
        RemoveObject(ship);
    }
}

// A seen ship sent to a point behind a large station flies a detour, past a medium rock it
// sidesteps; either way it arrives without ever touching the obstacle, and the same run twice
// gives the same trace.
TEST_F(Avoidance, ASeenShipFliesRoundWhatLiesOnItsWay) {
    struct Case {
        const char* what;
        uint8_t kind;
        int32_t radius;
        uint8_t state;
    };
    const Case cases[] = {{"a large station", 2, 15000, kAvoidDetour}, {"a medium rock", 41, 80, kAvoidSidestep}};
    for (const Case& c : cases) {
        std::vector<std::vector<AiTraceLine>> traces;
        for (int run = 0; run < 2; ++run) {
            SimRandom().Seed(11);
            trace.clear();
            Sim().frame = 0;
            GalObj* obstacle = Obstacle(0, 0, 40000, c.radius);
            obstacle->kind = c.kind;
            GalObj* ship = MakeNpc({}, 0, 0, 0);
            SetSeen(ship, SeenMode::Always);
            const uint32_t obstacleId = obstacle->uniqueId;
            UniversePosition goal = MakePosition(0, 0, 90000);
            ScriptGoTo(ship, goal);
            bool avoided = false;
            int64_t closest = INT64_MAX;
            int tick = 0;
            for (; tick < 6000; ++tick) {
                DriveTick();
                const GalObj* o = GetObjectByUniqueId(obstacleId);
                closest = std::min(closest, Distance(*ship, *o) - o->radius - ship->radius);
                if (Record(ship).avoidState == c.state) avoided = true;
                int32_t left[3];
                RelativeVector(left, goal, ship->position);
                if (ApproxLength3D(left[0], left[1], left[2]) < 1000) break;
            }
            EXPECT_TRUE(avoided) << c.what;
            EXPECT_GT(closest, 0) << c.what << ": touched";
            EXPECT_LT(tick, 6000) << c.what << ": never arrived";
            // Unique ids differ between the runs: the motion must not.
            for (AiTraceLine& line : trace) line.ship = 0;
            traces.push_back(trace);
            Script(ship, nullptr);
            RemoveObject(ship);
            RemoveObject(obstacle);
        }
        EXPECT_TRUE(traces[0] == traces[1]) << c.what;
    }
}

// Inside the field band a seen ship whose way meets a field object flies a two-waypoint route
// round it and touches nothing.
TEST_F(Avoidance, AFieldObjectInTheWayGetsARoute) {
    AcquireFieldObjects();
    SetObstacleFinalStage(RecordFinal);
    GalObj* sun = Make(25, 0, 0, 0, 1);
    sun->radius = 79345;
    sun->radiusShift = 17;
    // 100 × 2^32 from the Sun the rock's cell place (1000, 1000, 1000) lies 2,500 ahead and
    // 300 below the line.
    const int64_t band = int64_t(100) << 32;
    GalObj* ship = SeenShip(band - 1500, 1300, 1000);
    ship->velocity[0] = 256 * 2500;
    ship->orientation = Orientation{16384, 0, 0};
    AICommand go = MakeAICommand(*ship, kCmdGoTo, kIssuerNavigate);
    int32_t ahead[3] = {20000, 0, 0};
    ToShipAxes(*ship, ahead);
    SetCommandVector(go, 1, ahead);
    int index = -1;
    ASSERT_EQ(TestFieldObjectCollision(ship, 0, &index, 1, nullptr, nullptr, nullptr), 1);
    Sim().frame = 1;
    AsTicked(ship, [&] { AvoidFieldObjects(go); });
    const AIRecord r = Record(ship);
    EXPECT_EQ(V(r.avoidState), kAvoidFieldRoute);
    EXPECT_EQ(V(r.fieldObjectIndex), 0);
    ASSERT_EQ(g_final.size(), 1u);
    EXPECT_EQ(V(g_final[0].issuer), kIssuerFieldRoute);
    // The two waypoints clear the rock by its radius and the ship's.
    GalObj rock;
    std::memcpy(&rock, FieldCell().data(), sizeof rock);
    PlaceFieldObject(rock, *ship);
    for (const UniversePosition& w : {r.avoidWaypoint1, r.avoidWaypoint2}) {
        int32_t d[3];
        RelativeVector(d, w, rock.position);
        EXPECT_GT(FloatLength3D(d[0], d[1], d[2]), rock.radius + ship->radius) << "waypoint on the rock";
    }
    // Reaching the first waypoint turns to the second; reaching that ends the route.
    Sim().frame = 2;
    ship->velocity[0] = 0;
    ship->position = r.avoidWaypoint1;
    AsTicked(ship, [&] { AvoidFieldObjects(go); });
    EXPECT_EQ(V(Record(ship).avoidWaypointIndex), 1);
    EXPECT_EQ(V(Record(ship).avoidState), kAvoidFieldRoute);
    Sim().frame = 4;
    ship->position = r.avoidWaypoint2;
    AsTicked(ship, [&] { AvoidFieldObjects(go); });
    EXPECT_EQ(V(Record(ship).avoidState), kAvoidNone);
    EXPECT_EQ(V(Record(ship).avoidWaypointIndex), 0);
}

// Flying straight at an obstacle's centre passes neither side yet: the point still lies beside
// it, across the line.
TEST_F(Avoidance, TheAvoidancePointOfAHeadOnApproachLiesBesideTheObstacle) {
    GalObj* ship = SeenShip();
    ship->velocity[2] = 256 * 500;
    GalObj* rock = Obstacle(0, 0, 40000, 3000);
    int32_t out[3];
    GetAvoidancePoint(*ship, *rock, out);
    const int32_t k = ship->radius + rock->radius + 500;
    EXPECT_NEAR(std::abs(out[0]) + std::abs(out[1]), k, 2);
    EXPECT_EQ(out[2], 40000);
}

// The contact tests skip neighbours beyond the farthest they can sweep: over random layouts of
// near, far and moving obstacles the planner and the nearby stage answer exactly as when every
// neighbour is pair-tested.
TEST_F(Avoidance, SkippingTheNeighboursOutOfReachChangesNoAnswer) {
    SetObstacleFinalStage(RecordFinal);
    Random15 random(2027);
    const auto draw = [&](int span) { return (random.Next() % (2 * span + 1)) - span; };
    int detours = 0, avoided = 0;
    for (int layout = 0; layout < 40; ++layout) {
        GalObj* ship = SeenShip();
        ship->velocity[0] = draw(256 * 100);
        ship->velocity[2] = 256 * (random.Next() % 700);
        std::vector<GalObj*> obstacles;
        const int count = 2 + random.Next() % 14;
        for (int i = 0; i < count; ++i) {
            const int span = i % 3 == 0 ? 70000 : 9000;  // far ones and near ones
            GalObj* o = Obstacle(draw(span), draw(span), 12000 + draw(span), 100 + random.Next() % 5000);
            o->velocity[0] = draw(256 * 400);
            o->velocity[2] = draw(256 * 400);
            obstacles.push_back(o);
        }
        UpdateNeighbours(ship);
        const int32_t T[3] = {draw(4000), draw(4000), 30000 + draw(30000)};
        int32_t plans[2][6];
        std::vector<AIRecord> records[2];
        std::vector<AICommand> finals[2];
        GalObj startShip;
        std::memcpy(&startShip, ship, sizeof startShip);
        const AIRecord startRecord = Record(ship);
        for (int pass = 0; pass < 2; ++pass) {
            SetAvoidanceReachFilter(pass == 0);
            SimRandom().Seed(uint32_t(layout));
            std::memcpy(static_cast<void*>(ship), &startShip, sizeof startShip);
            WithRecord(ship, [&](AIRecord& r) { r = startRecord; });
            AsTicked(ship, [&] { PlanDetourAroundObject(*ship, *obstacles[0], T, plans[pass]); });
            g_final.clear();
            AICommand go = GoTo(*ship, T[0], T[1], T[2]);
            for (int call = 0; call < 6; ++call) {
                Sim().frame = uint32_t(call);
                AsTicked(ship, [&] { AvoidNearbyObjects(go); });
                records[pass].push_back(Record(ship));
            }
            finals[pass] = g_final;
        }
        SetAvoidanceReachFilter(true);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(plans[0][i], plans[1][i]) << "layout " << layout << " word " << i;
        for (size_t k = 0; k < records[0].size(); ++k)
            EXPECT_EQ(std::memcmp(&records[0][k], &records[1][k], sizeof(AIRecord)), 0) << "layout " << layout << " call " << k;
        ASSERT_EQ(finals[0].size(), finals[1].size()) << layout;
        for (size_t k = 0; k < finals[0].size(); ++k)
            EXPECT_EQ(std::memcmp(&finals[0][k], &finals[1][k], sizeof(AICommand)), 0) << "layout " << layout << " command " << k;
        if (plans[0][0] != kNoDetour && plans[0][0] != kStraightPathClear) ++detours;
        if (records[0].back().avoidState != kAvoidNone) ++avoided;
        for (GalObj* ob : obstacles) RemoveObject(ob);
        RemoveObject(ship);
    }
    EXPECT_GT(detours, 5);
    EXPECT_GT(avoided, 5);
}

namespace {

// One obstacle of a gathering layout, placed relative to the ship.
struct Placed {
    int64_t x, y, z;
    int32_t radius;
    int32_t vz;  // its velocity along z, 1/256 units a step
};

}  // namespace

// The contact scans gather the neighbours within reach, in walk order, before the pair tests:
// over a table of layouts the scan finds the same contacts in the same order, and the stage
// leaves the same record and passes the same commands, as when every neighbour is pair-tested.
// Each layout is scanned twice, so the second scan reuses what the first gathered from.
TEST_F(Avoidance, TheNeighboursGatheredInReachAnswerAsTheWholeWalk) {
    SetObstacleFinalStage(RecordFinal);
    constexpr int64_t kWrap = int64_t{1} << 32;  // a unit word's span

    // Where a single rock of radius 300 dead ahead stops being found by the full walk, for the
    // ship at 400 units a step: the layouts below put rocks at that boundary.
    const auto found = [&](GalObj* ship) {
        AICommand go = GoTo(*ship, 0, 0, 100000);
        AsTicked(ship, [&] { AvoidNearbyObjects(go); });
        return AI_EXECUTE::State()->contacts[0] != 0;
    };
    int64_t edge = 0;
    {
        SetAvoidanceReachFilter(false);
        GalObj* ship = SeenShip();
        ship->velocity[2] = 256 * 400;
        GalObj* rock = Obstacle(0, 0, 0, 300);
        int64_t inside = 0, outside = 200000;
        while (outside - inside > 1) {
            const int64_t z = (inside + outside) / 2;
            rock->position = MakePosition(0, 0, z);
            UpdateNeighbours(ship);
            WithRecord(ship, [](AIRecord& r) { InitAIRecord(r); });
            (found(ship) ? inside : outside) = z;
        }
        edge = inside;
        RemoveObject(rock);
        RemoveObject(ship);
        SetAvoidanceReachFilter(true);
    }
    ASSERT_GT(edge, 300);

    struct Layout {
        const char* what;
        int64_t x;  // the ship's place on x (the others are 0)
        int32_t shipVz;
        std::vector<Placed> obstacles;
        int expectFound;  // contacts the scan must find (-1: any)
    };
    std::vector<Placed> crowd;  // more within reach than the gathering holds
    for (int i = 0; i < 80; ++i) crowd.push_back({(i % 9 - 4) * 400, (i / 9 - 4) * 400, 2500, 60, 0});
    const Layout layouts[] = {
        {"nothing near", 0, 256 * 400, {{0, 90000, 0, 500, 0}, {-90000, 0, 0, 500, 0}}, 0},
        {"the edge of reach: found, last found, not found", 0, 256 * 400,
         {{0, 0, edge - 1, 300, 0}, {0, 0, edge, 300, 0}, {0, 0, edge + 1, 300, 0}}, 2},
        {"only the edge", 0, 256 * 400, {{0, 0, edge, 300, 0}}, 1},
        {"just beyond the edge", 0, 256 * 400, {{0, 0, edge + 1, 300, 0}}, 0},
        {"two at one distance, either side", 0, 256 * 400, {{200, 0, edge / 2, 400, 0}, {-200, 0, edge / 2, 400, 0}}, 2},
        {"the same pair, the other way round", 0, 256 * 400, {{-200, 0, edge / 2, 400, 0}, {200, 0, edge / 2, 400, 0}}, 2},
        {"a large station far ahead and a rock near", 0, 256 * 400, {{0, 0, 40000, 15000, 0}, {0, 300, 2000, 200, 0}}, -1},
        {"across a unit word's end", kWrap - 100, 256 * 400, {{200, 0, edge / 2, 400, 0}, {-200, 0, edge / 2, 400, 0}}, 2},
        {"a unit word apart", 0, 256 * 400, {{kWrap, 0, edge / 2, 400, 0}, {-kWrap, 0, edge / 2, 400, 0}}, 0},
        {"far, closing fast", 0, 256 * 100, {{0, 0, 60000, 500, -256 * 30000}, {0, 2000, 1500, 300, 0}}, -1},
        {"a crowd", 0, 256 * 400, crowd, -1},
        {"standing still among rocks", 0, 0, {{0, 0, 300, 300, 0}, {0, 0, 5000, 300, 0}}, 1},
    };
    for (const Layout& layout : layouts) {
        GalObj* ship = SeenShip(layout.x, 0, 0);
        ship->velocity[2] = layout.shipVz;
        std::vector<GalObj*> obstacles;
        for (const Placed& p : layout.obstacles) {
            GalObj* o = Obstacle(layout.x + p.x, p.y, p.z, p.radius);
            o->velocity[2] = p.vz;
            obstacles.push_back(o);
        }
        UpdateNeighbours(ship);
        GalObj startShip;
        std::memcpy(&startShip, ship, sizeof startShip);
        const AIRecord startRecord = Record(ship);
        const AICommand go = GoTo(*ship, 0, 0, 100000);
        struct Answer {
            std::vector<uint32_t> contacts;
            std::vector<AIRecord> records;
            std::vector<AICommand> finals;
        } answers[2];
        for (int pass = 0; pass < 2; ++pass) {
            SetAvoidanceReachFilter(pass == 0);
            SimRandom().Seed(7);
            std::memcpy(static_cast<void*>(ship), &startShip, sizeof startShip);
            WithRecord(ship, [&](AIRecord& r) { r = startRecord; });
            g_final.clear();
            for (int scan = 0; scan < 2; ++scan) {
                Sim().frame = uint32_t(2 * scan + 1);
                AICommand c = go;
                AsTicked(ship, [&] { AvoidNearbyObjects(c); });
                const uint32_t* ids = AI_EXECUTE::State()->contacts;
                answers[pass].contacts.insert(answers[pass].contacts.end(), ids, ids + 8);
                answers[pass].records.push_back(Record(ship));
            }
            answers[pass].finals = g_final;
        }
        SetAvoidanceReachFilter(true);
        EXPECT_EQ(answers[0].contacts, answers[1].contacts) << layout.what;
        for (size_t k = 0; k < answers[1].records.size(); ++k)
            EXPECT_EQ(std::memcmp(&answers[0].records[k], &answers[1].records[k], sizeof(AIRecord)), 0)
                << layout.what << " scan " << k;
        ASSERT_EQ(answers[0].finals.size(), answers[1].finals.size()) << layout.what;
        for (size_t k = 0; k < answers[1].finals.size(); ++k)
            EXPECT_EQ(std::memcmp(&answers[0].finals[k], &answers[1].finals[k], sizeof(AICommand)), 0)
                << layout.what << " command " << k;
        if (layout.expectFound >= 0) {
            int n = 0;
            for (int i = 0; i < 8; ++i) n += answers[1].contacts[i] != 0;
            EXPECT_EQ(n, layout.expectFound) << layout.what;
        }
        for (GalObj* o : obstacles) RemoveObject(o);
        RemoveObject(ship);
    }
}
