// Station behaviours: hatch motion and state, turning, holding still, the docking slot, gate
// countdowns and the clean-up of a removed base.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/drexl.h"
#include "universe/flight/collision.h"
#include "universe/gates/gate_record.h"
#include "universe/solar/base_block.h"
#include "universe/solar/stations.h"
#include "universe/tests/test_tick_fixture.h"

#define NewBlockOf(field, size)                         \
    [&] {                                               \
        uint16_t handle_ = 0;                           \
        void* block_ = DREXL_NewHandle(&handle_, size); \
        field = handle_;                                \
        return block_;                                  \
    }()

namespace {

class Stations : public TickHarness {
protected:
    // A station of the kind with `nodes` animated nodes and a base block.
    GalObj* Station(int kind, int nodes, int64_t x = 0) {
        GalObj* s = Make(kind, x);
        s->radius = 2000;
        s->modelId = 707;
        const int32_t size = 76 + 24 * nodes;
        auto* m = static_cast<uint8_t*>(NewBlockOf(s->modelStateHandle, size));
        std::memset(m, 0, static_cast<size_t>(size));
        std::memcpy(m + 72, &nodes, 4);
        DREXL_UnRequest(m);
        auto* b = static_cast<BaseBlock*>(NewBlockOf(s->baseBlockHandle, kBaseBlockSize));
        std::memset(static_cast<void*>(b), 0, kBaseBlockSize);
        b->dockingSlot = -1;
        b->shuttleSlots = 4;
        DREXL_UnRequest(b);
        return s;
    }
    static float Node(const GalObj* s, int node, int value) {
        auto* m = static_cast<uint8_t*>(DREXL_RequestHandle(s->modelStateHandle, kDrexlMustExist));
        float f;
        std::memcpy(&f, m + 76 + 24 * node + 4 * value, 4);
        DREXL_UnRequest(m);
        return f;
    }
    static int16_t Slot(const GalObj* s) {
        auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(s->baseBlockHandle, kDrexlMustExist));
        const int16_t v = b->dockingSlot;
        DREXL_UnRequest(b);
        return v;
    }
    // Ticks the station n times, asking for the point's hatch before each tick when open is set.
    static void Run(GalObj* s, int point, bool open, int n) {
        for (int i = 0; i < n; ++i) {
            if (open) OpenDockingHatch(*s, point);
            StationTick(*s);
        }
    }
};

TEST_F(Stations, KindTwoHatchOpensOverThirtyFiveTicksAndClosesAgain) {
    GalObj* s = Station(2, 4);
    EXPECT_EQ(GetDockingHatchState(*s, 0), 0);
    Run(s, 5, true, 34);
    EXPECT_EQ(GetDockingHatchState(*s, 5), 1);  // any point index opens hatch 0
    Run(s, 0, true, 1);
    EXPECT_EQ(GetDockingHatchState(*s, 0), 2);
    EXPECT_FLOAT_EQ(Node(s, 3, 2), 700.0f);
    EXPECT_FLOAT_EQ(Node(s, 2, 2), -700.0f);
    Run(s, 0, true, 3);  // held at the limit
    EXPECT_FLOAT_EQ(Node(s, 3, 2), 700.0f);
    Run(s, 0, false, 1);
    EXPECT_EQ(GetDockingHatchState(*s, 0), 1);  // a request lasts one tick only
    Run(s, 0, false, 34);
    EXPECT_EQ(GetDockingHatchState(*s, 0), 0);
    EXPECT_FLOAT_EQ(Node(s, 2, 2), 0.0f);
    // Node 1 turns a little every tick (73 ticks so far); no other node moved on x or y.
    EXPECT_NEAR(Node(s, 1, 3), 73 * 0.0070947694015605, 1e-4);
    EXPECT_FLOAT_EQ(Node(s, 3, 0), 0.0f);
}

TEST_F(Stations, KindThreeHatchIsJudgedOnItsSlidingAxis) {
    GalObj* s = Station(3, 10);
    // Point 6 maps to request 2: nodes 6 (y +) and 7 (y -); the z drop belongs to node 6.
    Run(s, 6, true, 24);
    EXPECT_EQ(GetDockingHatchState(*s, 1), 1);
    Run(s, 6, true, 1);
    EXPECT_EQ(GetDockingHatchState(*s, 1), 2);
    EXPECT_FLOAT_EQ(Node(s, 6, 1), 500.0f);
    EXPECT_FLOAT_EQ(Node(s, 6, 2), -175.0f);  // still dropping: open is judged on y only
    Run(s, 6, true, 1);
    EXPECT_FLOAT_EQ(Node(s, 6, 2), -180.0f);
    // Other hatches stayed shut; indices above 8 have no hatch (answered as moving).
    for (int point : {0, 2, 3, 5, 7, 8}) EXPECT_EQ(GetDockingHatchState(*s, point), 0) << point;
    EXPECT_EQ(GetDockingHatchState(*s, 9), 1);
}

TEST_F(Stations, HatchStateOfObjectsWithoutHatchesAndShortBlocks) {
    GalObj* ship = MakeShip(0);
    EXPECT_FALSE(HasDockingHatches(*ship));
    EXPECT_EQ(GetDockingHatchState(*ship, 0), 1);
    OpenDockingHatch(*ship, 0);  // nothing to open: no effect, no fault
    // A station whose block declares more nodes than it holds reads and writes none beyond it.
    GalObj* s = Station(18, 2);
    auto* m = static_cast<uint8_t*>(DREXL_RequestHandle(s->modelStateHandle, kDrexlMustExist));
    const int32_t lie = 1000;
    std::memcpy(m + 72, &lie, 4);
    DREXL_UnRequest(m);
    EXPECT_TRUE(HasDockingHatches(*s));
    Run(s, 0, true, 70);
    EXPECT_EQ(GetDockingHatchState(*s, 0), 0);  // nodes 2 and 3 lie outside the block
    EXPECT_EQ(GetDockingHatchState(*s, 4), 1);  // point 4 of kind 18 has no hatch
}

TEST_F(Stations, DockingSlotClaimAndRelease) {
    // A station and a capital ship that serves as a base hold the slot alike.
    GalObj* base = Station(2, 4);
    GalObj* carrier = Station(47, 12, 900000);
    carrier->modelId = 592;
    GalObj* ship = MakeShip(0);
    struct Step {
        const char* what;
        bool claim;
        uint32_t id;
        int16_t slotAfter;
    };
    const Step steps[] = {
        {"free slot taken", true, 7, 7},
        {"held slot not taken over", true, 9, 7},
        {"release by another ship changes nothing", false, 9, 7},
        {"holder releases", false, 7, -1},
        {"release of a free slot", false, 7, -1},
        {"taken again", true, 9, 9},
    };
    for (GalObj* holder : {base, carrier}) {
        for (const Step& s : steps) {
            if (s.claim) ClaimDockingSlot(*holder, s.id);
            else ReleaseDockingSlot(s.id, *holder);
            EXPECT_EQ(Slot(holder), +s.slotAfter) << +holder->kind << ": " << s.what;
        }
    }
    // Any other kind with a base block keeps none.
    GalObj* other = Station(1, 4, -900000);
    ClaimDockingSlot(*other, 3);
    EXPECT_EQ(Slot(other), -1);
    ClaimDockingSlot(*ship, 3);  // a ship without a base block: nothing happens
    ReleaseDockingSlot(3, *ship);
}

TEST_F(Stations, ACapitalShipsDoorRequestLandsInItsOwnBaseBlock) {
    GalObj* carrier = Station(47, 12);
    carrier->modelId = 592;
    EXPECT_TRUE(HasDockingHatches(*carrier));
    auto request = [&] {
        auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(carrier->baseBlockHandle, kDrexlMustExist));
        const int v = b->hatchRequests[0];
        DREXL_UnRequest(b);
        return v;
    };
    for (int point : {0, 1, 3}) {  // every docking point asks for the one pair of doors
        OpenDockingHatch(*carrier, point);
        EXPECT_EQ(request(), 1) << point;
        auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(carrier->baseBlockHandle, kDrexlMustExist));
        b->hatchRequests[0] = 0;
        DREXL_UnRequest(b);
    }
    OpenDockingHatch(*carrier, -1);  // no docking point: no request
    EXPECT_EQ(request(), 0);
    // The doors are judged on node 8 alone: open at x = -605.
    EXPECT_EQ(GetDockingHatchState(*carrier, 2), 0);
    auto* m = static_cast<uint8_t*>(DREXL_RequestHandle(carrier->modelStateHandle, kDrexlMustExist));
    const float open = -605.0f, half = -300.0f;
    std::memcpy(m + 76 + 24 * 8, &half, 4);
    DREXL_UnRequest(m);
    EXPECT_EQ(GetDockingHatchState(*carrier, 2), 1);
    m = static_cast<uint8_t*>(DREXL_RequestHandle(carrier->modelStateHandle, kDrexlMustExist));
    std::memcpy(m + 76 + 24 * 8, &open, 4);
    DREXL_UnRequest(m);
    EXPECT_EQ(GetDockingHatchState(*carrier, 2), 2);
    // A capital ship without a base block asks for nothing and comes to no harm.
    GalObj* bare = MakeShip(47);
    bare->modelId = 592;
    OpenDockingHatch(*bare, 0);
}

TEST_F(Stations, StationsAndGatesHoldStillThroughTheTick) {
    InstallStationHandlers();
    GalObj* base = Station(61, 4, 0);
    GalObj* gate = Make(19, 900000);
    auto* record = static_cast<GateRecord*>(NewBlockOf(gate->auxHandle, kGateRecordSize));
    std::memset(static_cast<void*>(record), 0, kGateRecordSize);
    record->countdown = 5;
    DREXL_UnRequest(record);
    SetSteps(3, 3);
    for (GalObj* o : {base, gate}) {
        o->velocity[0] = 5000;
        o->velocity[2] = -300;
        o->yawRate = 40;
        o->rollRate = -2;
    }
    Tick(1);
    for (GalObj* o : {base, gate}) {
        EXPECT_EQ(+o->velocity[0], 0);
        EXPECT_EQ(+o->velocity[2], 0);
        EXPECT_EQ(+o->yawRate, 0);
        EXPECT_EQ(+o->rollRate, 0);
    }
    LockedGateRecord after(gate);
    EXPECT_EQ(+after->countdown, 2);
    after->countdown = 1;
    Tick(1);
    EXPECT_EQ(+after->countdown, 0);  // not below 0
}

TEST_F(Stations, AStationRammedByAShipIsStillAfterTheTick) {
    InstallStationHandlers();
    InstallCollisionServices();
    SetSteps(4, 4);
    // A light station and a ship of the same mass closing on it: the contact pushes both.
    GalObj* base = Station(2, 4);
    GalObj* ship = MakeShip(1, 2300);
    for (GalObj* o : {base, ship}) {
        o->modelId = -1;
        o->seen = 3;
        o->base.v[kSvMass] = o->current.v[kSvMass] = 20000;
        o->base.v[kSvHull] = o->current.v[kSvHull] = 1000000;
        o->base.v[kSvMaxHull] = o->current.v[kSvMaxHull] = 1000000;
    }
    ship->velocity[0] = -256 * 200;
    UpdateNeighbours(base);
    UpdateNeighbours(ship);
    bool hit = false;
    for (int tick = 0; tick < 5; ++tick) {
        Tick(1);
        hit |= ship->impactTime != 0;
        EXPECT_EQ(+base->velocity[0], 0) << tick;
        EXPECT_EQ(+base->velocity[1], 0) << tick;
        EXPECT_EQ(+base->velocity[2], 0) << tick;
        EXPECT_EQ(+base->yawRate, 0) << tick;
    }
    EXPECT_TRUE(hit);
    EXPECT_NE(+ship->velocity[0], -256 * 200);  // the ship did meet the station
}

TEST_F(Stations, RemovedBaseLetsItsIncomingShuttlesForgetTheirTarget) {
    GalObj* base = Station(2, 4);
    GalObj* shuttle = Make(44, 5000);
    SetTailU32(*shuttle, kTailTarget, base->uniqueId);
    auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    b->shuttles[1] = shuttle->uniqueId;
    b->shuttles[2] = 0xDEAD0001u;  // gone already
    DREXL_UnRequest(b);
    StationRemoved(*base);
    EXPECT_EQ(GetTailU32(*shuttle, kTailTarget), 0u);
}

}  // namespace
