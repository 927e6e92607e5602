// The steering helpers and the math they stand on, by tables of cases.
#include <gtest/gtest.h>

#include <climits>

#include "ai/tests/support_ai.h"
#include "netgame/server/replication.h"

namespace {

// Hands back a copy, so EXPECT_EQ, which takes its operands by reference, binds to a temporary and
// not to the object's own field.
template <class T>
T V(T v) {
    return v;
}

// Used by the tests that need ships; the SteeringMath tests run as plain TEST without the harness.
class Steering : public AIHarness {};

}  // namespace

TEST(SteeringMath, ClampedSqrtStepAndStepTowards) {
    struct Case {
        int32_t e, gain, limit, want;
    };
    // The wanted value is the square root of |e| × gain with the sign of e, cut to the limit
    // unless that is -1: 400 × 25 = 10000 gives 100. INT32_MIN has no positive counterpart in 32
    // bits and must still give -46340; a negative product gives 0.
    const Case steps[] = {
        {100, 100, -1, 100}, {100, 100, 50, 50}, {-100, 100, 50, -50}, {0, 100, 50, 0}, {0, 0, -1, 0},
        {100, 0, -1, 0},     {400, 25, -1, 100}, {-400, 25, -1, -100}, {INT32_MIN, 1, -1, -46340}, {100, -5, -1, 0},
    };
    for (const Case& c : steps) EXPECT_EQ(ClampedSqrtStep(c.e, c.gain, c.limit), c.want) << c.e << " " << c.gain << " " << c.limit;
    struct Towards {
        int32_t value, target, step, want;
    };
    // The rows at INT32_MAX and INT32_MIN have a step of 10 but only 1 to go: adding the step
    // first would overflow, and the result must stop at the target.
    const Towards towards[] = {{5, 7, 10, 7}, {5, 3, 1, 4}, {5, 5, 3, 5}, {INT32_MAX - 1, INT32_MAX, 10, INT32_MAX},
                               {INT32_MIN + 1, INT32_MIN, 10, INT32_MIN}, {0, 100, 30, 30}};
    for (const Towards& t : towards) EXPECT_EQ(StepTowards(t.value, t.target, t.step), t.want);
    EXPECT_EQ(GetSign(-7), -1);
    EXPECT_EQ(GetSign(0), 0);
    EXPECT_EQ(GetSign(9), 1);
}

TEST(SteeringMath, VectorHelpers) {
    struct Opposite {
        int16_t u[3], v[3];
        bool want;
    };
    // One short vector is enough for false: {9, 0, 0} and {-100, 0, 0} are exactly opposite and
    // still refused.
    const Opposite opposite[] = {
        {{5, 0, 0}, {-5, 0, 0}, false},       // too short to tell
        {{9, 0, 0}, {-100, 0, 0}, false},
        {{100, 0, 0}, {-100, 0, 0}, true},
        {{100, 0, 0}, {100, 0, 0}, false},
        {{100, 0, 0}, {-100, 5, 0}, true},    // about 177 degrees apart
        {{100, 0, 0}, {-100, 10, 0}, false},  // about 174 degrees apart
    };
    for (const Opposite& o : opposite) EXPECT_EQ(DirectionsOpposite(o.u, o.v), o.want);

    // Starts at 9 so that the zero vector must really write zeros, with no division by its length.
    int32_t out[3] = {9, 9, 9};
    ScaleVectorToLength(1000, out, 0, 0, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    // The length of (3, -4, 0) is 5, so scaling to 10 doubles each part. The call returns the
    // array it was given.
    EXPECT_EQ(ScaleVectorToLength(10, out, 3, -4, 0), out);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[1], -8);
    EXPECT_EQ(IntDotProduct3D(1, 2, 3, 4, 5, 6), 32);
    // The product is 2 to the 32nd, whose low 32 bits are 0.
    EXPECT_EQ(IntDotProduct3D(0x10000, 0, 0, 0x10000, 0, 0), 0);  // wraps
    EXPECT_EQ(FloatLength3D(3, 4, 12), 13);
    // The square root of 3 is about 1.73: the fraction is dropped, not rounded.
    EXPECT_EQ(FloatLength3D(1, 1, 1), 1);
}

TEST(SteeringMath, MulDivIntSqrtAndVectorToAngles) {
    struct Md {
        int32_t a, b, c, want;
    };
    // Halves round away from zero: 3/2 gives 2 and -3/2 gives -2. A zero divisor or a quotient
    // beyond 32 bits gives -1, which is also an ordinary result. The last row overflows only in
    // the product, so that needs more than 32 bits.
    const Md md[] = {{1, 1, 2, 1},   {-1, 1, 2, -1}, {3, 1, 2, 2},        {-3, 1, 2, -2},
                     {5, 1, 3, 2},   {1, 1, 0, -1},  {INT32_MAX, 2, 1, -1}, {INT32_MAX, 2, 2, INT32_MAX}};
    for (const Md& m : md) EXPECT_EQ(MulDiv(m.a, m.b, m.c), m.want) << m.a << "*" << m.b << "/" << m.c;
    EXPECT_EQ(IntSqrt(17), 4);
    EXPECT_EQ(IntSqrt(INT32_MAX), 46340);
    EXPECT_EQ(IntSqrt(0), 0);
    struct Axis {
        Vector32 v;
        uint16_t yaw, pitch;
    };
    // A full turn is 65536 and yaw runs from +z towards +x, so 16384 is a quarter turn; straight
    // down is 49152, the same as -16384.
    const Axis axes[] = {{{0, 0, 1000}, 0, 0},     {{1000, 0, 0}, 16384, 0}, {{0, 0, -1000}, 32768, 0},
                         {{-1000, 0, 0}, 49152, 0}, {{0, 1000, 0}, 0, 16384}, {{0, -1000, 0}, 0, 49152}};
    for (const Axis& a : axes) {
        // None of the starting values is a wanted one, so an angle left unwritten shows up.
        Orientation o{1, 2, 3};
        VectorToAngles(a.v, o, 77);
        if (a.v.y == 0) {  // straight up or down: any yaw
            EXPECT_EQ(V(o.yaw), a.yaw) << a.v.x << "," << a.v.z;
        }
        EXPECT_EQ(V(o.pitch), a.pitch) << a.v.x << "," << a.v.y << "," << a.v.z;
        EXPECT_EQ(V(o.roll), 77);
    }
}

// The low 19 bits of each unit come from dst, and the bits above them and the high word from ref;
// the offset is added after that.
TEST(SteeringMath, OffsetUniversePositionKeepsTheLowBitsOfItsCell) {
    UniversePosition dst = MakePosition(0x12345, 7, -3);
    dst.x.fraction = 0xABCDEF01u;
    const UniversePosition ref = MakePosition((int64_t{5} << 32) + 0x7FF80000, 0x00280000, 0);
    OffsetUniversePosition(dst, ref, 100, -8, 0);
    EXPECT_EQ(dst.x.high, 5);
    EXPECT_EQ(dst.x.unit, 0x7FF80000u + 0x12345u + 100u);
    EXPECT_EQ(dst.x.fraction, 0xABCDEF01u);
    // The offset may borrow from the cell: 0x280000 + 7 - 8 is 0x27FFFF.
    EXPECT_EQ(dst.y.unit, 0x00280000u + 7u - 8u);
    EXPECT_EQ(dst.z.high, 0);
    // The low bits of -3 are 0x7FFFD; its negative high word gives way to ref's 0.
    EXPECT_EQ(dst.z.unit, (uint32_t(-3) & 0x7FFFFu));
}

TEST_F(Steering, ShipHelpers) {
    GalObj* ship = MakeNpc();
    // Acceleration along the nose: forward thrust × 16384 / mass, the lateral thrust sideways.
    const int32_t ahead[3] = {0, 0, 100}, aside[3] = {100, 0, 0}, zero[3] = {0, 0, 0};
    EXPECT_EQ(AccelerationAlong(*ship, ahead), MulDiv(V(ship->current.v[kSvForwardThrust]), 16384, kAiMass));
    EXPECT_EQ(AccelerationAlong(*ship, aside), MulDiv(V(ship->current.v[kSvLateralThrust]), 16384, kAiMass));
    EXPECT_EQ(AccelerationAlong(*ship, zero), 0);

    // Braking thrust at rest: divisor 1, share 1 of 8, nothing to brake.
    EXPECT_EQ(GetBrakingThrust(*ship, -1), 0);
    ship->velocity[2] = 16384;  // along the nose: share 2
    EXPECT_EQ(GetBrakingThrust(*ship, -1), V(ship->current.v[kSvForwardThrust]) * 2 / 8);
    // An explicit share replaces the one worked out from the velocity, which -1 asks for; 8 of 8
    // is the full thrust.
    EXPECT_EQ(GetBrakingThrust(*ship, 8), V(ship->current.v[kSvForwardThrust]));
    ship->velocity[2] = 0;

    // Braking distance at rest is 0, also for a ship that cannot brake at all. The ship of the
    // pair is the one being ticked.
    GalObj* other = MakeNpc({}, 5000);
    SetCurrentObject(ship);
    EXPECT_EQ(GetBrakingDistance(*ship, *other), 0);
    other->velocity[2] = -16384;
    const ShipStatus full = ship->current;
    // The other ship is moving, so the relative speed is not zero and only the missing thrust can
    // give 0.
    ship->current.v[kSvForwardThrust] = ship->current.v[kSvLateralThrust] = 0;
    EXPECT_EQ(GetBrakingDistance(*ship, *other), 0);
    ship->current = full;
    ship->velocity[2] = 16384;
    // Must come before the first cached call, so that the value is worked out from the velocity
    // just set.
    AI_EXECUTE::ResetForShip();
    const int32_t uncached = GetBrakingDistance(*ship, *other);
    EXPECT_GT(uncached, 0);
    EXPECT_EQ(GetBrakingDistanceCached(*ship, *other), uncached);
    const int32_t thrustThen = GetBrakingThrust(*ship, -1);
    EXPECT_EQ(CachedBrakingThrust(), thrustThen);
    // The cache holds for the rest of the ship's tick, whichever side the ship is on.
    ship->velocity[0] = 200000;
    // If the new velocity left the thrust unchanged, the cache check below would prove nothing.
    ASSERT_NE(GetBrakingThrust(*ship, -1), thrustThen);
    GetBrakingDistanceCached(*other, *ship);
    EXPECT_EQ(CachedBrakingThrust(), thrustThen);
    ship->velocity[0] = 0;
    SetCurrentObject(nullptr);

    // Turn rates: nothing without a turn rate, zero for no offset, never beyond the offset.
    ship->yawRate = 7;
    // The 7 set above must survive, as the rates are left alone; the same call with a turning
    // force overwrites it.
    ship->current.v[kSvTurningForce] = 0;
    SteerTurnRates(*ship, Orientation{5000, 0, 0});
    EXPECT_EQ(V(ship->yawRate), 7);
    ship->current = full;
    SteerTurnRates(*ship, Orientation{0, 0, 0});
    EXPECT_EQ(V(ship->yawRate), 0);
    EXPECT_EQ(V(ship->pitchRate), 0);
    EXPECT_EQ(V(ship->rollRate), 0);
    // Offsets wrap at 16 bits: 65534 is read as -2 and turns the other way.
    SteerTurnRates(*ship, Orientation{3, uint16_t(-2), 1});
    EXPECT_EQ(V(ship->yawRate), 3);
    EXPECT_EQ(V(ship->pitchRate), -2);
    EXPECT_EQ(V(ship->rollRate), 1);
    SteerTurnRates(*ship, Orientation{16384, 0, 0});
    // Worked through: the gain is 390 and the limit 5312; the root of 16384 × 390 is 2527, below
    // both the limit and the offset.
    EXPECT_EQ(V(ship->yawRate), std::min<int32_t>(ClampedSqrtStep(16384, 2000 * 50 / 256, 2000 * 680 / 256), 16384));

    // The avoidance filter.
    EXPECT_FALSE(IsIgnoredByAvoidance(*ship));
    EXPECT_TRUE(IsIgnoredByAvoidance(*MakeShip(5, 9000)));  // a munition
    ship->dockingState = 5;
    EXPECT_TRUE(IsIgnoredByAvoidance(*ship));
}

TEST_F(Steering, CanDetectObjectAcrossTheSensorBoundary) {
    GalObj* observer = MakeNpc();
    GalObj* target = MakeShip(1, 0);
    target->modelId = -1;
    target->frame = -1;
    target->current.v[kSvConcealment] = 100;
    const int32_t range = GetDetectionRange(observer, target);
    ASSERT_GT(range, 100);
    // Out of sight at this distance, so the refusal beyond the range rests on the sensors alone.
    ASSERT_FALSE(IsVisibleAtDistance(target, range + 10));
    target->position = MakePosition(range - 10, 0, 0);
    EXPECT_TRUE(CanDetectObject(observer, target));
    target->position = MakePosition(range + 10, 0, 0);
    EXPECT_FALSE(CanDetectObject(observer, target));
    // The low 32 bits of this distance are 0, so a check that dropped the high word would take the
    // target for very near.
    target->position = MakePosition(int64_t{3} << 32, 0, 0);
    EXPECT_FALSE(CanDetectObject(observer, target));
}
