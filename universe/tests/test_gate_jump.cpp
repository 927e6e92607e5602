// Gate jumps: the gate a frequency calls, the fee and who pays it, the jump fields a jump asks
// for, and where and how fast a ship leaves the exit gate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/flight/gadgets.h"
#include "universe/gates/gate_jump.h"
#include "universe/gates/gate_record.h"
#include "universe/tests/support_harness.h"

namespace {

// Holds ids rather than object pointers, so a recorded request can be compared without touching
// the objects again.
struct FieldRequest {
    uint32_t at, linked;
    bool active;
    int kind;
};
// Global because the hook is a plain function pointer and cannot carry a fixture with it. It
// outlives a single jump, so a test that counts requests for several cases has to clear it between
// them.
std::vector<FieldRequest> g_requests;

// Stands in for the munitions' field maker: records the request and makes a bare object.
GalObj* RecordField(GalObj& at, GalObj& linked, bool active, int kind) {
    g_requests.push_back({at.uniqueId, linked.uniqueId, active, kind});
    return NewObject(&at.position, kind, -1);
}

struct TrackingCall {
    uint32_t ship;
    uint32_t place;
    int kind;
};
std::vector<TrackingCall> g_tracking;
void RecordTracking(GalObj& ship, GalObj* place, int kind) {
    // A call without a place is recorded as place 0.
    g_tracking.push_back({ship.uniqueId, place ? place->uniqueId : 0, kind});
}

// One step of a position's high half, 2^32 whole units. The cast comes before the shift because
// the value does not fit in 32 bits.
constexpr int64_t kCoarse = int64_t(1) << 32;

class GateJumpTest : public UniverseHarness {
protected:
    // The base harness is set up first; the hooks and the tracking info are then put in place on
    // top of it.
    void SetUp() override {
        UniverseHarness::SetUp();
        g_requests.clear();
        g_tracking.clear();
        SetJumpFieldMaker(&RecordField);
        GetPilotClientLink().addShipTrackingLog = &RecordTracking;
        CreateServerTrackingInfo();
    }
    // Undoes SetUp in reverse, with the base harness last, so that no hook into this file stays
    // installed for a later test.
    void TearDown() override {
        DeleteServerTrackingInfo();
        ResetPilotClientLink();
        SetJumpFieldMaker(nullptr);
        UniverseHarness::TearDown();
    }
    // Makes a gate that can be called: a zeroed record means it starts open, and its frequency
    // sits in channel 4, switched on. The record is filled while the handle's memory is requested
    // and must not be used after DREXL_UnRequest.
    GalObj* MakeGate(int kind, int64_t x, int16_t frequency, int32_t radius = 20000) {
        GalObj* g = Make(kind, x, 0, 0);
        void* record = DREXL_NewHandle(&g->auxHandle, kGateRecordSize);
        std::memset(record, 0, kGateRecordSize);
        DREXL_UnRequest(record);
        g->channels[4].frequency = frequency;
        g->channels[4].on = 1;
        g->radius = radius;
        return g;
    }
    // The flag is read while the lock object is alive; the record is let go when the function
    // returns.
    static bool Closed(const GalObj* gate) {
        LockedGateRecord record(gate);
        return record->closed != 0;
    }
    // A ship of the kind flown by a new character.
    UniverseCharacter* Pilot(GalObj* ship, uint8_t state, uint8_t career, int32_t money) {
        const uint16_t index = NewCharacter(-1);
        UniverseCharacter* c = CharacterAt(index);
        c->state = state;
        c->career = career;
        c->money = money;
        // The link runs both ways: the character holds the ship's id and the ship holds the
        // character's index. Both must be set for either to be found from the other.
        c->ship = ship->uniqueId;
        std::strcpy(c->name, "Pilot");
        ship->characterIndex = index;
        return c;
    }
    // Gives the ship one gadget entry. The count is what brings it into play: a test can later set
    // gadgetCount to 0 and leave the block allocated.
    static void GiveJammer(GalObj* ship) {
        void* block = DREXL_NewHandle(&ship->gadgetsHandle, sizeof(GadgetEntry));
        auto* e = static_cast<GadgetEntry*>(block);
        std::memset(static_cast<void*>(e), 0, sizeof(GadgetEntry));
        e->type = kLogConcealerType;
        e->power = 60;
        e->condition = 90;
        DREXL_UnRequest(block);
        ship->gadgetCount = 1;
    }
    // Returns one axis of a's position relative to b, in whole units. The expectation fails the
    // test if RelativeVector does not report 1. The unary plus here and below hands the macro a
    // temporary value instead of a reference.
    static int32_t UnitOffset(const GalObj& a, const GalObj& b, int axis) {
        int32_t v[3];
        EXPECT_EQ(+RelativeVector(v, a.position, b.position), 1);
        return v[axis];
    }
};

TEST_F(GateJumpTest, AFrequencyCallsItsGateButNeverTheCallingGate) {
    GalObj* a = MakeGate(19, 0, 100);
    GalObj* b = MakeGate(19, 3000000, 345);
    GalObj* ship = Make(1, 100);
    UniverseCharacter* p = Pilot(ship, 3, 2, 0);
    EXPECT_EQ(FindGateByFrequency(345), b);
    EXPECT_EQ(FindGateByFrequency(346), nullptr);
    // 100 is the calling gate's own frequency and 999 belongs to no gate. Both give 255, and
    // neither asks for a field or closes the gate.
    EXPECT_EQ(ActivateGateJumpTo(*p, *a, 100), 255);
    EXPECT_EQ(ActivateGateJumpTo(*p, *a, 999), 255);
    EXPECT_TRUE(g_requests.empty());
    EXPECT_FALSE(Closed(a));

    ASSERT_EQ(ActivateGateJumpTo(*p, *a, 345), 0);
    // Fatal on a mismatch, because the lines below index both entries. The active field stands at
    // the departure gate and links to the exit; the inactive one stands at the exit and links
    // back.
    ASSERT_EQ(g_requests.size(), 2u);
    EXPECT_EQ(+g_requests[0].at, +a->uniqueId);
    EXPECT_EQ(+g_requests[0].linked, +b->uniqueId);
    EXPECT_TRUE(g_requests[0].active);
    EXPECT_EQ(+g_requests[1].at, +b->uniqueId);
    EXPECT_EQ(+g_requests[1].linked, +a->uniqueId);
    EXPECT_FALSE(g_requests[1].active);
    for (const FieldRequest& r : g_requests) EXPECT_EQ(+r.kind, 15);
    EXPECT_TRUE(Closed(a));
    EXPECT_TRUE(Closed(b));
    // Busy gates refuse until their fields end.
    EXPECT_EQ(ActivateGateJumpTo(*p, *b, 100), 1);
    EXPECT_EQ(g_requests.size(), 2u);
}

TEST_F(GateJumpTest, FeeByGateKindsDistanceCareerAndMoney) {
    struct Case {
        const char* what;
        int kind;           // of both gates
        int64_t apart;      // along x, whole units
        uint8_t state, career;
        int32_t money;
        int result;
        int32_t moneyAfter;
    };
    // At 15 a coarse unit, three units cost 45. In state 4, money of 44 is refused with result 2
    // and left alone; in state 3, 10 becomes 10 - 45 = -35. INT32_MIN + 5 less 45 would pass the
    // lower limit, so it stops at INT32_MIN.
    const Case cases[] = {
        {"node gates are free", 19, 3 * kCoarse, 4, 2, 100, 0, 100},
        {"system gates: 15 a coarse unit", 40, kCoarse, 4, 2, 100, 0, 85},
        {"three coarse units", 40, 3 * kCoarse, 4, 2, 100, 0, 55},
        {"Earth travels free", 40, 3 * kCoarse, 4, 7, 0, 0, 0},
        {"Mars travels free", 40, 3 * kCoarse, 4, 8, 0, 0, 0},
        {"a player short of money", 40, 3 * kCoarse, 4, 2, 44, 2, 44},
        {"an NPC pays into debt", 40, 3 * kCoarse, 3, 2, 10, 0, -35},
        {"no debt below the money's range", 40, 3 * kCoarse, 3, 2, INT32_MIN + 5, 0, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the last case's gates, which used the same two frequencies. The request list
        // belongs to this file and is cleared separately, since each case expects exactly 2 or 0
        // entries.
        ClearUniverse();
        g_requests.clear();
        GalObj* a = MakeGate(c.kind, 0, 100);
        GalObj* b = MakeGate(c.kind, c.apart, 200);
        // The fee depends on the gates alone. It is still 45 for careers 7 and 8, whose exemption
        // shows only in the money after the jump.
        EXPECT_EQ(GetGateJumpFee(*a, *b), +(c.kind == 40 ? 15 * (c.apart / kCoarse) : 0));
        UniverseCharacter* p = Pilot(Make(1, 500), c.state, c.career, c.money);
        EXPECT_EQ(ActivateGateJump(*p, *a, *b), +c.result);
        EXPECT_EQ(+p->money, +c.moneyAfter);
        EXPECT_EQ(g_requests.size(), +(c.result == 0 ? 2u : 0u));
        EXPECT_EQ(Closed(a), +(c.result == 0));
    }
}

TEST_F(GateJumpTest, FeeIsHeldToTheMoneysRange) {
    GalObj* a = MakeGate(40, 0, 100);
    GalObj* b = MakeGate(40, 0, 200);
    // The gap along x alone is 2147483647 coarse units, which at 15 each is about 32 billion, far
    // over what an int32_t holds. The fee must stop at INT32_MAX and not wrap.
    b->position.x.high = INT32_MAX;
    b->position.y.high = INT32_MAX;
    EXPECT_EQ(GetGateJumpFee(*a, *b), INT32_MAX);
}

TEST_F(GateJumpTest, AConcealedJumpIsFreeAndUnlogged) {
    // A seed whose first draw hides the jump.
    uint32_t seed = 1;
    // Tries seeds on a local generator until the first draw modulo 100 is 50 or more, so the
    // shared generator is not disturbed by the search.
    for (;; ++seed) {
        Random15 r(seed);
        if (r.Next() % 100 >= 50) break;
    }
    GalObj* a = MakeGate(40, 0, 100);
    GalObj* b = MakeGate(40, 2 * kCoarse, 200);
    std::strcpy(a->name, "Alpha Gate");
    std::strcpy(b->name, "Beta Gate");
    GalObj* ship = Make(1, 100);
    std::strcpy(ship->name, "Quiet One");
    GiveJammer(ship);
    UniverseCharacter* p = Pilot(ship, 3, 2, 1000);
    // Seeded right before the jump, after all the setup, so that nothing made above can use up the
    // first draw.
    Seed(seed);
    ASSERT_EQ(ActivateGateJump(*p, *a, *b), 0);
    // Two coarse units would have cost 30.
    EXPECT_EQ(+p->money, 1000);
    TransferThroughGate(*ship, *a, *b);
    TrackingLogEntry log[kTrackingRingSize];
    EXPECT_EQ(ServerTrackingInfo()->FindTrackingLogByName("Quiet One", log), 0);

    // Without the jammer the next jump is paid and logged from the gate it left to the exit.
    ship->gadgetCount = 0;
    // The first jump closed both gates, and a closed gate refuses the next one. They are reopened
    // by hand here.
    LockedGateRecord(a)->closed = 0;
    LockedGateRecord(b)->closed = 0;
    ASSERT_EQ(ActivateGateJump(*p, *a, *b), 0);
    EXPECT_EQ(+p->money, 970);
    // The first transfer left the ship at the exit, so it is put back at the departure gate.
    ship->position = a->position;
    TransferThroughGate(*ship, *a, *b);
    // Exactly one entry, from this second jump; the concealed one added none.
    ASSERT_EQ(ServerTrackingInfo()->FindTrackingLogByName("Quiet One", log), 1);
    EXPECT_STREQ(log[0].place, "Alpha Gate");
    EXPECT_STREQ(log[0].secondPlace, "Beta Gate");
    EXPECT_EQ(log[0].kind, 0);
    EXPECT_GE(log[0].time, 1u);
    // The decision does not outlive the move.
    EXPECT_EQ(ServerTrackingInfo()->getConcealed("Quiet One"), -1);

    // Through a field of its own far from any gate the place left is "PVG".
    GalObj* field = Make(15, 50 * kCoarse);
    // The ship still stands at Beta Gate here, so "PVG" shows that the place left is judged from
    // the entry object, not from the ship.
    TransferThroughGate(*ship, *field, *b);
    ASSERT_EQ(ServerTrackingInfo()->FindTrackingLogByName("Quiet One", log), 2);
    EXPECT_STREQ(log[1].place, "PVG");
    EXPECT_STREQ(log[1].secondPlace, "Beta Gate");
}

TEST_F(GateJumpTest, ArrivalPlaceSpeedAndCountdown) {
    struct Case {
        const char* what;
        int kind;
        int32_t offset[3];    // within the entry
        int32_t velocity[3];
        bool clamped;         // the offset exceeds half the exit's radius
        int32_t speed;        // leaving along the exit's heading
        int32_t countdown;
    };
    // Speed is kept but raised to at least 15000: 20000 and 60000 stay, while 0 becomes 15000. The
    // far offset is 50000 long and half the exit's radius is 10000, so it shrinks by five to about
    // (6000, 0, 8000).
    const Case cases[] = {
        {"player near the centre keeps its offset", 0, {100, -50, 20}, {0, 300, 1000}, false, 15000, 499},
        {"player far out arrives within half the radius", 0, {30000, 0, 40000}, {0, 0, 60000}, true, 60000, 499},
        {"NPC ship", 1, {2000, 0, 0}, {20000, 0, 0}, false, 20000, 1524},
        {"capital ship at the centre", 47, {5000, 5000, 0}, {0, 0, 0}, false, 15000, 1524},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearUniverse();
        GalObj* entry = MakeGate(19, 0, 100);
        GalObj* exit = MakeGate(19, 40000000, 200, 20000);
        GalObj* ship = Make(c.kind, c.offset[0], c.offset[1], c.offset[2]);
        std::memcpy(ship->velocity, c.velocity, sizeof c.velocity);
        // The turn and heading start nonzero so that the checks below prove the transfer replaced
        // them.
        ship->yawRate = 300;
        ship->orientation = {1000, 2000, 3000};
        ASSERT_EQ(TransferThroughGate(*ship, *entry, *exit), 0);
        int32_t at[3];
        for (int i = 0; i < 3; ++i) at[i] = UnitOffset(*ship, *exit, i);
        // An object no player sees moves a heading's length on (0x4000 along +z here).
        if (c.kind != 0) at[2] -= 0x4000;
        // Kind 47 drops its offset of (5000, 5000, 0) and arrives at the exit's centre.
        if (c.kind == 47) {
            EXPECT_EQ(at[0], 0);
            EXPECT_EQ(at[1], 0);
            EXPECT_EQ(at[2], 0);
        } else if (c.clamped) {
            EXPECT_LE(ApproxLength3D(at[0], at[1], at[2]), +(exit->radius / 2 + 1));
            EXPECT_GT(ApproxLength3D(at[0], at[1], at[2]), +(exit->radius / 2 - 100));
            // The offset was 3 to 4 in x and z, so four times x must equal three times z: 6000 * 4
            // = 8000 * 3. The tolerance covers rounding of the two parts.
            EXPECT_NEAR(at[0] * 4.0, at[2] * 3.0, 8.0);  // same direction
        } else {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(at[i], +c.offset[i]);
        }
        EXPECT_EQ(+ship->velocity[0], 0);
        EXPECT_EQ(+ship->velocity[1], 0);
        EXPECT_EQ(+ship->velocity[2], +c.speed);
        EXPECT_EQ(+ship->orientation.yaw, +exit->orientation.yaw);
        EXPECT_EQ(+ship->yawRate, 0);
        EXPECT_EQ(+ship->countdown, +c.countdown);
        EXPECT_EQ(+ship->seen, +(c.kind == 0 ? 1 : 0));
        // The previous position is moved too, so the jump does not look like one huge step from
        // entry to exit.
        EXPECT_EQ(+(std::memcmp(&ship->prevPosition, &ship->position, sizeof ship->position)), 0);
    }
}

TEST_F(GateJumpTest, DockedObjectsFollowAndWingmenEmergeInFormation) {
    GalObj* entry = MakeGate(19, 0, 100);
    GalObj* exit = MakeGate(19, 40000000, 200);
    GalObj* carrier = Make(47, 100);
    GalObj* docked = Make(1, 100);
    // The docked ship is tied to the carrier by its id and docking state 6. The loose ship is just
    // as near but has neither, and stays at 300.
    docked->dockedAt = carrier->uniqueId;
    docked->dockingState = 6;
    GalObj* loose = Make(1, 300);
    TransferThroughGate(*carrier, *entry, *exit);
    EXPECT_EQ(UnitOffset(*docked, *exit, 2), 0) << "placed with the carrier before its unseen step";
    EXPECT_EQ(UnitOffset(*docked, *exit, 0), 0);
    EXPECT_EQ(UnitOffset(*loose, *entry, 0), 300);

    GalObj* wingman = Make(1, 5000);
    // The given offset is used exactly as it is: z is 200, without the heading's length that an
    // unseen ship gains in a transfer. The speed from rest is 36000 here, not 15000.
    EmergeAtObjectOffset(*wingman, *exit, 400, -300, 200);
    EXPECT_EQ(UnitOffset(*wingman, *exit, 0), 400);
    EXPECT_EQ(UnitOffset(*wingman, *exit, 1), -300);
    EXPECT_EQ(UnitOffset(*wingman, *exit, 2), 200);
    EXPECT_EQ(+wingman->velocity[2], 36000);
    EXPECT_EQ(+wingman->countdown, 1524);
    // With no offset the ship lands on the object's centre, wherever it was before. Kind 0 gets
    // the short countdown here as well.
    GalObj* leader = Make(0, 7000);
    EmergeAtObject(*leader, *exit);
    EXPECT_EQ(UnitOffset(*leader, *exit, 0), 0);
    EXPECT_EQ(+leader->countdown, 499);
}

}  // namespace
