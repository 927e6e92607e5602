// A capital ship of the cruiser model as a docking host: the docking autopilot's and an NPC's
// requests reach the ship's own base block, its pilot tick slides the doors open, and a ship docks
// in and flies out through them; a cruiser without a base block keeps its doors shut.
#include <gtest/gtest.h>

#include <algorithm>

#include "ai/records.h"
#include "ai/tests/support_pilot.h"
#include "universe/services.h"

namespace {

constexpr int kCruiserModel = 592;
constexpr int kDoorNodes = 12;  // the doors are nodes 8 to 11

GalObj* g_docked = nullptr;

class CarrierDoors : public PilotHarness {
protected:
    CarrierDoors() {
        // One docking pair on the +z axis: the stage point 3,000 out, the berth at 1,500.
        fixtureResources[kCruiserModel] =
            BuildPointModelFixture(1000, {{8, 0, 2, {0, 0, 3000}, {0, 0, 0}}, {137, 0, 3, {0, 0, 1500}, {0, 0, 0}}});
    }
    void SetUp() override {
        PilotHarness::SetUp();
        g_docked = nullptr;
        GetPilotClientLink().dockAtBase = [](GalObj& ship, GalObj&) { g_docked = &ship; };
    }

    // A cruiser at the origin whose AI is held (its pilot tick still runs the model animation),
    // with or without the base block a capital ship gets when it is made as a host.
    GalObj* Cruiser(bool baseBlock) {
        GalObj* c = MakeNpc();
        c->kind = 47;
        c->modelId = kCruiserModel;
        c->radius = 1000;
        WithRecord(c, [](AIRecord& r) { r.aiSuspended = 1; });
        GiveModelState(*c, kDoorNodes);
        if (baseBlock) GiveBaseBlock(*c);
        return c;
    }
    // A player ship just outside the cruiser's stage point, at rest, facing the cruiser.
    GalObj* Guest() {
        NpcSetup setup;
        setup.gun = false;
        setup.jump = false;
        GalObj* s = MakeNpc(setup, 0, 0, 3040);
        s->kind = 0;
        s->radius = 50;
        s->orientation.yaw = 32768;
        s->dockingPointKey = -1;
        return s;
    }
};

TEST_F(CarrierDoors, ADockingShipOpensTheCruisersDoorsAndFliesInAndOut) {
    struct Case {
        bool baseBlock;
        int widestDoors;  // the most open door state seen on the way in
        bool leaves;      // flying out finds the doors open
    };
    const Case cases[] = {{true, 2, true}, {false, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baseBlock ? "with a base block" : "without a base block");
        g_docked = nullptr;
        GalObj* cruiser = Cruiser(c.baseBlock);
        GalObj* ship = Guest();
        PlayerPilotState pilot{};
        InitPlayerPilotState(pilot, 0);
        pilot.autopilotOn = 1;
        pilot.autopilotFuel = -1;
        int widest = 0;
        for (int tick = 0; tick < 600 && pilot.autopilotOn; ++tick) {
            AutopilotDock(ship, pilot);
            DriveTick();
            widest = std::max(widest, GetDockingHatchState(*cruiser, 0));
        }
        ASSERT_EQ(g_docked, ship);
        EXPECT_EQ(+ship->dockingState, kDockDocked);
        EXPECT_EQ(+ship->dockedAt, +cruiser->uniqueId);
        EXPECT_EQ(widest, c.widestDoors);
        // Left alone the doors shut again.
        DriveTick(40);
        EXPECT_EQ(GetDockingHatchState(*cruiser, 0), 0);

        // Dock pressed again: the ship waits for the doors, then flies out and is free.
        pilot.autopilotOn = 1;
        for (int tick = 0; tick < 600 && pilot.autopilotOn; ++tick) {
            AutopilotDock(ship, pilot);
            DriveTick();
        }
        EXPECT_EQ(pilot.autopilotOn == 0, c.leaves);
        if (c.leaves) {
            EXPECT_EQ(+ship->dockingState, kDockFree);
            EXPECT_EQ(+ship->dockedAt, 0u);
        } else {
            EXPECT_EQ(+ship->dockingState, kDockFlyingOut);  // held at closed doors
        }
        RemoveObject(ship);
        RemoveObject(cruiser);
    }
}

TEST_F(CarrierDoors, AnNpcFlyingInToTheCruiserHoldsItsDoorsOpen) {
    struct Case {
        const char* what;
        bool docking;  // the NPC flies in to the cruiser's berth
        int doors;     // the doors' state after 40 ticks
    };
    const Case cases[] = {{"flying in", true, 2}, {"just passing", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GalObj* cruiser = Cruiser(true);
        GalObj* npc = MakeNpc(NpcSetup{}, 0, 0, 1600);
        npc->radius = 50;
        WithRecord(npc, [](AIRecord& r) {
            r.aiSuspended = 1;  // its systems still run; no orders move it
            PilotBlockOf(r).launchPointKind = 1;
        });
        if (c.docking) {
            npc->dockedAt = cruiser->uniqueId;
            npc->dockingState = kDockFlyingIn;
            npc->dockingPointKey = 3;  // the berth
        }
        DriveTick(40);
        EXPECT_EQ(GetDockingHatchState(*cruiser, 0), c.doors);
        RemoveObject(npc);
        RemoveObject(cruiser);
    }
}

}  // namespace
