// The docking autopilot: range and its refusals, the straight-path test, the snap onto the
// docking point, flying out through a hatch, and the docking camera.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/authoring/model_writer.h"
#include "foundation/drexl.h"
#include "universe/flight/docking_autopilot.h"
#include "universe/flight/pilot_client.h"
#include "universe/flight/pilot_state.h"
#include "universe/solar/base_block.h"
#include "universe/solar/stations.h"
#include "universe/tests/test_tick_fixture.h"

// The allocation goes through a local handle that is then assigned to the field, so the field's
// own address is never taken. The lambda captures by reference, which lets both macro arguments
// name the caller's locals. The caller gets the block still requested and has to end its work with
// DREXL_UnRequest.
#define NewBlockOf(field, size)                         \
    [&] {                                               \
        uint16_t handle_ = 0;                           \
        void* block_ = DREXL_NewHandle(&handle_, size); \
        field = handle_;                                \
        return block_;                                  \
    }()

namespace {

constexpr int kBaseModel = 910;
constexpr int kOuterKey = 14, kInnerKey = 15;

// Packs the points into a single level with a single node of radius 1000. A failed write is
// reported through EXPECT_TRUE with the writer's error text, and the test then goes on with
// whatever bytes came out.
std::vector<uint8_t> ModelOf(std::vector<SystemPoint> points) {
    ModelDesc model;
    model.levels.resize(1);
    ModelNodeDesc node;
    node.radius = 1000;
    node.points = std::move(points);
    model.levels[0].nodes.push_back(node);
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(WriteModelResource(model, out, error)) << error;
    return out;
}

// The pilot is a plain member here, handed straight to AutopilotDock, so a test calls the
// autopilot directly and decides itself when a station or camera ticks.
class Autopilot : public TickHarness {
protected:
    Autopilot() {
        // One docking pair on the z axis: the outer point 3,000 out, the inner one at 1,500.
        fixtureResources[kBaseModel] = ModelOf({
            {8, 0, kOuterKey, {0, 0, 3000}, {0, 0, 0}},
            {137, 0, kInnerKey, {0, 0, 1500}, {0, 0, 0}},
        });
    }
    void SetUp() override {
        TickHarness::SetUp();
        ResetPilotClientLink();
        // Clearing first gives a known value to fields that InitPlayerPilotState may not set.
        std::memset(static_cast<void*>(&pilot), 0, sizeof pilot);
        InitPlayerPilotState(pilot, 0);
        pilot.autopilotOn = 1;
        pilot.autopilotFuel = -1;
    }
    void TearDown() override {
        // The link has to be reset here because tests store callbacks in it that reach their local
        // variables through static pointers; those locals are gone once the test body ends.
        ResetPilotClientLink();
        TickHarness::TearDown();
    }
    GalObj* Base(int kind, int32_t radius, int hatchNodes = 0) {
        GalObj* b = Make(kind, 0);
        b->modelId = kBaseModel;
        b->radius = radius;
        b->characterIndex = kNoCharacter;
        auto* block = static_cast<BaseBlock*>(NewBlockOf(b->baseBlockHandle, kBaseBlockSize));
        std::memset(static_cast<void*>(block), 0, kBaseBlockSize);
        // The slot holds a ship's object id, so the zeroes from memset will not do as "free"; -1
        // is the value the quarantine test finds after a release.
        block->dockingSlot = -1;
        DREXL_UnRequest(block);
        if (hatchNodes) {
            // The node count sits at byte 72 and fills the header up to 76; 24 bytes per node
            // follow. Four nodes make 76 + 96 = 172 bytes, zeroed apart from the count.
            const int32_t size = 76 + 24 * hatchNodes;
            auto* m = static_cast<uint8_t*>(NewBlockOf(b->modelStateHandle, size));
            std::memset(m, 0, static_cast<size_t>(size));
            std::memcpy(m + 72, &hatchNodes, 4);
            DREXL_UnRequest(m);
        }
        return b;
    }
    GalObj* Ship(int64_t x, int64_t z) {
        GalObj* s = Make(0, x, 0, z);
        // The radius enters the expected figures: it is the 50 in the range limits 3050 and 20050,
        // and three times it is the camera's distance of 150.
        s->radius = 50;
        s->modelId = 100;
        s->characterIndex = kNoCharacter;
        s->dockingPointKey = -1;
        s->current.v[kSvFuel] = s->base.v[kSvFuel] = 1000;
        s->current.v[kSvMass] = 1000;
        s->current.v[kSvForwardThrust] = s->current.v[kSvLateralThrust] = 4000;
        s->current.v[kSvTurningForce] = 200;
        s->current.v[kSvMaxTurnRate] = 300;
        return s;
    }
    // An empty universe and a pilot just switched on, between the cases of a table.
    void Fresh() {
        // Old objects have to go, or an earlier case's base could still be chosen. The events go
        // too, because Huds() returns everything recorded so far.
        ClearUniverse();
        outputs.events.clear();
        std::memset(static_cast<void*>(&pilot), 0, sizeof pilot);
        InitPlayerPilotState(pilot, 0);
        pilot.autopilotOn = 1;
        pilot.autopilotFuel = -1;
    }
    // Whole-unit coordinates of an object near the origin.
    static int32_t Axis(const GalObj* o, int a) {
        int32_t v[3] = {0, 0, 0};
        RelativeVector(v, o->position, MakePosition(0, 0, 0));
        return v[a];
    }
    static int32_t Z(const GalObj* o) { return Axis(o, 2); }
    static int32_t X(const GalObj* o) { return Axis(o, 0); }
    // Keeps the order of the messages. Comparing with a one-element vector thus checks both the
    // message and that no other one came with it.
    std::vector<int> Huds() const {
        std::vector<int> out;
        for (const auto& e : outputs.Of("hud")) out.push_back(e.value);
        return out;
    }
    PlayerPilotState pilot{};
};

TEST_F(Autopilot, DockingRangeIsThreeBaseRadiiPlusTheShipsOwnTwentyForKindSixtyOne) {
    struct Case {
        int kind;
        int64_t x;
        bool accepted;
    };
    // The limit is inclusive: 3 x 1000 + 50 = 3050 for kind 2 and 20 x 1000 + 50 = 20050 for kind
    // 61, and one unit more is refused.
    const Case cases[] = {{2, 3050, true}, {2, 3051, false}, {61, 20050, true}, {61, 20051, false}};
    for (const Case& c : cases) {
        Fresh();
        GalObj* base = Base(c.kind, 1000);
        GalObj* ship = Ship(c.x, 0);
        AutopilotDock(ship, pilot);
        EXPECT_EQ(pilot.autopilotOn != 0, c.accepted) << c.kind << " at " << c.x;
        if (c.accepted) {
            // The unary plus passes a promoted copy, so the macro binds no reference to the field
            // itself and byte-sized fields print as numbers in a failure message.
            EXPECT_EQ(+ship->dockedAt, +base->uniqueId);
            EXPECT_EQ(+ship->dockingPointKey, kOuterKey);
            EXPECT_TRUE(Huds().empty());
        } else {
            EXPECT_EQ(+ship->dockedAt, 0u);
            EXPECT_EQ(Huds(), std::vector<int>{kHudNoShipDock});
        }
    }
}

TEST_F(Autopilot, RefusalsEndWithTheirHudMessages) {
    // No base around at all.
    GalObj* ship = Ship(0, 100000);
    AutopilotDock(ship, pilot);
    EXPECT_EQ(Huds(), std::vector<int>{kHudNoShipDock});
    // A base under quarantine frees its slot from the ship.
    GalObj* base = Base(2, 40000);
    auto* block = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    block->quarantine = 1;
    // The ship holds the slot beforehand, so the check for -1 further down proves a release. At
    // 100,000 the ship is inside the range of 3 x 40000 + 50 = 120,050, which leaves quarantine as
    // the reason for the refusal.
    block->dockingSlot = static_cast<int16_t>(ship->id);
    DREXL_UnRequest(block);
    outputs.events.clear();
    pilot.autopilotOn = 1;
    AutopilotDock(ship, pilot);
    EXPECT_EQ(Huds(), std::vector<int>{kHudBaseQuarantine});
    EXPECT_EQ(+pilot.autopilotOn, 0);
    // The block is requested again because the earlier pointer was given back before the autopilot
    // ran.
    block = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    EXPECT_EQ(+block->dockingSlot, -1);
    block->quarantine = 0;
    DREXL_UnRequest(block);
    // A base without docking points of the ship's families.
    GalObj* bare = Make(3, 0, 0, 900000);
    bare->radius = 1000;
    bare->modelId = 100;
    // This ship is 1,000 from the bare base but 901,000 from the first one, far outside that one's
    // range, so only the bare base can answer.
    GalObj* near = Ship(0, 901000);
    outputs.events.clear();
    pilot.autopilotOn = 1;
    AutopilotDock(near, pilot);
    EXPECT_EQ(Huds(), std::vector<int>{kHudNoFreeDock});
}

TEST_F(Autopilot, BlockedStraightPathEndsBeforeAnyThrust) {
    GalObj* base = Base(2, 40000);
    GalObj* ship = Ship(0, 100000);
    ship->seen = 1;
    GalObj* rock = MakeShip(1, 0);
    rock->position = ship->position;
    const int32_t back[3] = {0, 0, -50000};  // between the ship and the docking point
    AddUnitsToPosition(rock->position, back);
    rock->radius = 3000;
    rock->modelId = -1;  // its own sphere only
    rock->seen = 1;
    // The rock was moved after it was made, so the neighbour data of both objects is renewed
    // before the path is tested.
    UpdateNeighbours(rock);
    UpdateNeighbours(ship);
    AutopilotDock(ship, pilot);
    EXPECT_EQ(Huds(), std::vector<int>{kHudDockCollide});
    EXPECT_EQ(+pilot.autopilotOn, 0);
    EXPECT_EQ(+ship->dockedAt, 0u);
    EXPECT_EQ(+ship->velocity[2], 0);  // restored, no thrust
    // Unchanged fuel shows that the path is judged before any thrust is paid for.
    EXPECT_EQ(+ship->current.v[kSvFuel], 1000);
    // With the rock gone the same approach flies.
    RemoveObject(rock);
    outputs.events.clear();
    pilot.autopilotOn = 1;
    AutopilotDock(ship, pilot);
    EXPECT_TRUE(Huds().empty());
    EXPECT_NE(+ship->velocity[2], 0);
    EXPECT_EQ(+ship->dockedAt, +base->uniqueId);
}

TEST_F(Autopilot, SnapOntoTheDockingPointNeedsNearnessAndMatchedVelocity) {
    struct Case {
        int32_t dz;      // ship's distance beyond the outer point
        int32_t vz;      // ship's velocity (the base holds still)
        bool snapped;
    };
    SetSteps(1, 1);
    // A relative speed of 2047 in either direction still snaps, while 2048 does not. Since the
    // base rests, the ship's velocity is the relative one.
    const Case cases[] = {{30, 2047, true}, {30, -2047, true}, {30, 2048, false}, {49, 0, true}, {60, 0, false}};
    for (const Case& c : cases) {
        Fresh();
        Base(2, 1000);
        GalObj* ship = Ship(0, 3000 + c.dz);
        ship->velocity[2] = c.vz;
        AutopilotDock(ship, pilot);
        EXPECT_EQ(ship->dockingState == kDockAligning, c.snapped) << c.dz << " " << c.vz;
        if (c.snapped) {
            // Snapping moves the ship exactly onto the outer point and gives it the base's
            // velocity, here zero.
            EXPECT_EQ(Z(ship), 3000);
            EXPECT_EQ(+ship->velocity[2], 0);
        }
    }
}

TEST_F(Autopilot, FlyingOutWaitsForTheHatchThenCruisesAboveTheBasesSpeed) {
    GalObj* base = Base(2, 1000, 4);
    GalObj* ship = Ship(0, 1500);
    ship->dockingState = kDockDocked;
    ship->dockedAt = base->uniqueId;
    ship->dockingPointKey = kOuterKey;
    pilot.launchPointKind = 1;
    int views = 0;
    // A lambda without captures can still use a static, so the counter is reached through this
    // pointer, which is set anew on each run.
    static int* viewCount;
    viewCount = &views;
    GetPilotClientLink().sendShipDeath = [](GalObj&, int32_t view) {
        if (view == kDockingCameraViewNumber) ++*viewCount;
    };
    // The autopilot and the station take turns: the ship stays at the inner point in the
    // flying-out state while StationTick moves the hatch on. Without the station's ticks the hatch
    // would not reach state 2.
    for (int tick = 0; tick < 35; ++tick) {
        AutopilotDock(ship, pilot);
        ASSERT_EQ(+ship->dockingState, kDockFlyingOut) << tick;
        EXPECT_EQ(Z(ship), 1500);
        StationTick(*base);
    }
    EXPECT_GT(views, 0);
    EXPECT_EQ(GetDockingHatchState(*base, kOuterKey), 2);
    base->velocity[0] = 1000;  // stations hold still; a moving host sets the cruise speed above its own
    AutopilotDock(ship, pilot);  // the hatch is open: out it goes (near the outer point already)
    EXPECT_EQ(+ship->dockingState, kDockFree);
    EXPECT_EQ(+ship->dockedAt, 0u);
    EXPECT_EQ(+pilot.autopilotOn, 0);
    EXPECT_EQ(+pilot.inertiaOn, 1);
    // The base moves only along x, so its speed is 1000 and the launch speed is added on top.
    EXPECT_EQ(+pilot.setSpeed, 1000 + kLaunchCruiseSpeed);
}

TEST_F(Autopilot, DockingCameraFollowsItsViewerAndGoesWithoutOne) {
    GalObj* base = Base(2, 1000);
    GalObj* ship = Ship(0, 10000);
    ship->dockedAt = base->uniqueId;
    GalObj* camera = Make(57, 0, 0, 50000);
    // Static for the same reason as the view counter: the callback below captures nothing.
    static GalObj* viewer;
    viewer = ship;
    GetPilotClientLink().cameraViewer = [](const GalObj&) { return viewer; };
    EXPECT_FALSE(DockingCameraTick(camera));
    // Three ship radii beyond the ship on the line from the base, looking back at the ship.
    EXPECT_EQ(Z(camera), 10150);
    EXPECT_EQ(X(camera), 0);
    viewer = nullptr;
    // The id is saved first because the tick without a viewer removes the camera, and its pointer
    // must not be used afterwards.
    const uint32_t id = camera->uniqueId;
    EXPECT_TRUE(DockingCameraTick(camera));
    EXPECT_EQ(GetObjectByUniqueId(id), nullptr);
}

}  // namespace
