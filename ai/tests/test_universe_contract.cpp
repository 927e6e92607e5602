// What the AI relies on in the universe's own code, checked against the real thing: the sector
// test of position differences, the flight model's thrust for NPCs, the contact search, the
// gadget lookup and the system points of a turned ship.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/tests/support_ai.h"
#include "universe/system_points.h"

namespace {

template <class T>
T V(T v) {
    return v;
}

class UniverseContract : public AIHarness {};

int GadgetIndexOfType(const GalObj* ship, int16_t type) {
    GadgetEntry e[32];
    const int n = CopyGadgetEntries(ship, e, 32);
    for (int i = 0; i < n; ++i)
        if (e[i].type == type) return i;
    return -1;
}

}  // namespace

TEST_F(UniverseContract, PositionDifferenceAtTheSectorEdge) {
    struct Case {
        int64_t dz;
        int same;
    };
    // The test is |d - 1| <= 1,200,000,000 per axis, so the edge lies one unit further out on
    // the positive side.
    const Case cases[] = {{1200000000, 1}, {1200000001, 1}, {1200000002, 0}, {-1199999999, 1},
                          {-1200000000, 0}, {0, 1},          {int64_t{1} << 33, 0}};
    for (const Case& c : cases) {
        const UniversePosition a = MakePosition(5, 0, 0);
        const UniversePosition b = MakePosition(5, 0, c.dz);
        int32_t v[3];
        EXPECT_EQ(RelativeVector(v, b, a), c.same) << c.dz;
        if (c.same) {
            EXPECT_EQ(v[2], static_cast<int32_t>(c.dz));
        }
    }
}

TEST_F(UniverseContract, ThrustOfAnNpcIsScaledToItsLimitsAndNeedsFuel) {
    GalObj* npc = MakeNpc();
    SetCurrentObject(npc);
    Vector32 v{0, 0, 0};
    // Asked for far more than it has: the request is scaled to the sum of its limits (10,000)
    // first, then each axis held to its thrusters and propulsion.
    EXPECT_TRUE(ApplyShipThrust(v, V(npc->orientation), 100000, 0, 100000, 256, 1));
    EXPECT_EQ(v.x, kAiLateralThrust);
    EXPECT_EQ(v.z, 7500);
    // No fuel, not a capital ship: nothing.
    npc->current.v[kSvFuel] = 0;
    Vector32 w{0, 0, 0};
    EXPECT_FALSE(ApplyShipThrust(w, V(npc->orientation), 0, 0, 1000, 256, 1));
    EXPECT_EQ(w.z, 0);
    // A capital ship flies on without fuel.
    npc->kind = 47;
    EXPECT_TRUE(ApplyShipThrust(w, V(npc->orientation), 0, 0, 1000, 256, 1));
    EXPECT_EQ(w.z, 1000);
    npc->kind = 1;
    SetCurrentObject(nullptr);
}

namespace {
bool g_ignoreAll = false;
bool IgnoreAll(const GalObj&) { return g_ignoreAll; }
int32_t FarReach(const GalObj&, const GalObj&) { return 5000; }
}  // namespace

TEST_F(UniverseContract, ContactSearchSkipsUnseenObjectsAndTakesTheFilterAndDistance) {
    GalObj* ship = MakeNpc();
    GalObj* other = MakeNpc({}, 0, 0, 1500);
    UpdateNeighbours(ship);
    UpdateNeighbours(other);
    ship->seen = other->seen = 1;
    ship->modelId = other->modelId = -1;  // plain spheres of their radius
    GalObj* hit = nullptr;
    // Flying into it within the step.
    ship->velocity[2] = 256 * 2000;
    EXPECT_EQ(CollectCollisionContacts(ship, 0, &hit, 1, 1, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(hit, other);
    g_ignoreAll = true;
    EXPECT_EQ(CollectCollisionContacts(ship, 0, &hit, 1, 1, nullptr, IgnoreAll, nullptr), 0);
    g_ignoreAll = false;
    other->seen = 0;
    EXPECT_EQ(CollectCollisionContacts(ship, 0, &hit, 1, 1, nullptr, IgnoreAll, nullptr), 0);
    other->seen = 1;
    // Creeping towards it: found only with the distance callback's reach.
    ship->velocity[2] = 256;
    EXPECT_EQ(CollectCollisionContacts(ship, 0, &hit, 1, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(CollectCollisionContacts(ship, 0, &hit, 1, 1, FarReach, nullptr, nullptr), 1);
}

TEST_F(UniverseContract, GadgetLookupByBayAndSubIndex) {
    GalObj* ship = MakeNpc();
    const int gun = GadgetIndexOfType(ship, kAgGun);
    const int jump = GadgetIndexOfType(ship, kAgJump);
    ASSERT_GE(gun, 0);
    ASSERT_GE(jump, 0);
    struct Case {
        int bay, sub, want;
    };
    const Case cases[] = {{-1, -1, gun}, {kAbSystems, -1, jump}, {-1, 15, jump}, {kAbGun, 15, -1}, {kAbGun, kAiGunTemplate, gun}, {kAbThruster, -1, -1}};
    for (const Case& c : cases) EXPECT_EQ(FindGadgetOfKind(kGkWeapon, ship, c.bay, c.sub), c.want) << c.bay << " " << c.sub;
}

TEST_F(UniverseContract, SystemPointOffsetUnderATurnedOrientation) {
    const Orientation turns[] = {{0, 0, 0}, {16384, 0, 0}, {32768, 0, 0}, {0, 8192, 0}, {4000, 60000, 3000}};
    for (const Orientation& o : turns) {
        int32_t out[3];
        GetSystemPointWorldOffset(kAiHullModel, kAbGun, o, out);
        Vector32 want{-10, 0, 40};
        UnrotateVectorByAngles(want, o);
        EXPECT_LE(std::abs(out[0] - want.x), 1) << o.yaw << " " << o.pitch;
        EXPECT_LE(std::abs(out[1] - want.y), 1) << o.yaw << " " << o.pitch;
        EXPECT_LE(std::abs(out[2] - want.z), 1) << o.yaw << " " << o.pitch;
    }
}
