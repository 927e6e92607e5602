// Who knows what with three players in one sector: an object close to one pilot, one far from
// all, a base, one pilot's target, what one pilot's sensors and scanner both reach (and what
// only its sensors reach), an object of the never-known kind, and the pilots themselves.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/drexl.h"
#include "netgame/server/replication.h"
#include "netgame/tests/test_server_fixture.h"
#include "universe/services.h"

namespace {

class VisibilityRules : public ServerHarness {
protected:
    GalObj* Join(int slot, int64_t x) {
        g_nextShipPosition = MakePosition(x, 0, 0);
        EXPECT_EQ(server_test::TestEnter(slot, 1), 1);
        return SlotPlayerObject(*GetClientSlot(slot));
    }
    static void Pilot(GalObj* ship, uint32_t target, int32_t scanRange) {
        auto* p = static_cast<PlayerPilotState*>(DREXL_RequestHandle(ship->auxHandle, kDrexlMustExist));
        p->target = target;
        p->scanRange = scanRange;
        DREXL_UnRequest(p);
    }
};

int FirstKindOfClassAtLeast(uint8_t cls) {
    for (int k = 1; k < 64; ++k)
        if (KindClassOf(uint8_t(k)) >= cls && !KindInfo(uint8_t(k)).drawnAsPoint) return k;
    return -1;
}

TEST_F(VisibilityRules, ThreePilotsTable) {
    GalObj* p0 = Join(0, 0);
    GalObj* p1 = Join(1, 200000);
    GalObj* p2 = Join(2, -200000);
    ASSERT_TRUE(p0 && p1 && p2);
    // Pilot 1's sensors reach 100,000 units against a signature of 600, its scanner 80,000;
    // the others are blind.
    p0->current.v[kSvSensor] = p2->current.v[kSvSensor] = 0;
    p1->current.v[kSvSensor] = 100;
    const int baseKind = FirstKindOfClassAtLeast(kClassBase);
    ASSERT_GT(baseKind, 0);
    const int32_t alwaysDrawn = KindInfo(1).alwaysDrawnWithin;  // a packed field
    ASSERT_LT(alwaysDrawn, 1000);

    GalObj* nearP0 = Make(1, 1000, 0, 0);
    GalObj* farAway = Make(1, 0, 150000, 0);
    GalObj* base = Make(baseKind, 0, 0, 250000);
    GalObj* target = Make(1, -200000, 0, 150000);
    GalObj* sensed = Make(1, 260000, 0, 0);
    GalObj* beyondScan = Make(1, 290000, 0, 0);
    GalObj* hidden = Make(28, 500, 0, 0);
    sensed->current.v[kSvConcealment] = beyondScan->current.v[kSvConcealment] = 600;
    Pilot(p0, 0, 2660000);
    Pilot(p1, 0, 80000);
    Pilot(p2, target->uniqueId, 2660000);

    struct Row {
        const char* what;
        GalObj* object;
        bool known[3];
        bool seen;
    };
    const Row rows[] = {
        {"near pilot 0", nearP0, {true, false, false}, true},
        {"far from all", farAway, {false, false, false}, false},
        {"a base", base, {true, true, true}, true},
        {"pilot 2's target", target, {false, false, true}, true},
        {"sensed and scanned", sensed, {false, true, false}, true},
        {"sensed, beyond the scanner", beyondScan, {false, false, false}, false},
        {"never-known kind", hidden, {false, false, false}, true},
        {"pilot 1", p1, {false, true, false}, true},
    };
    for (const Row& r : rows) {
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ(IsObjectKnownToClient(slot, r.object), r.known[slot]) << r.what << ", pilot " << slot;
        EXPECT_EQ(IsSeenByAnyPlayer(r.object), r.seen) << r.what;
    }
    // Detection is the observer's own: sensors or size, nothing else.
    EXPECT_TRUE(CanDetectObject(p1, sensed));
    EXPECT_TRUE(CanDetectObject(p1, beyondScan));
    EXPECT_FALSE(CanDetectObject(p0, sensed));
    EXPECT_TRUE(CanDetectObject(p0, nearP0));
    EXPECT_FALSE(CanDetectObject(p2, target)) << "a target is known, not detected";
}

}  // namespace
