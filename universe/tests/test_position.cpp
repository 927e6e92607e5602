// Universe positions: 96-bit axis arithmetic, sector rules and coarse vectors.
#include <gtest/gtest.h>

#include <cstdint>

#include "universe/position.h"

namespace {

// Checks positions whose axes consist of a signed high word, a 32-bit unit word and a 32-bit
// fraction, where carries and borrows must run from the fraction up to the high word.
// PositionDiffToVector reduces a difference to three 32-bit numbers and returns 1 when it lies
// within the sector span and 0 otherwise; its flag decides whether far differences are written in
// a coarser scale. RelativeVector does the subtraction and this reduction in one call, and the
// last test holds it to the two-step result over many edge values.
UniversePosition Diff(int64_t x, int64_t y = 0, int64_t z = 0) { return MakePosition(x, y, z); }

struct SectorCase {
    int64_t d;
    int same;
};

class SectorBoundary : public ::testing::TestWithParam<SectorCase> {};

TEST_P(SectorBoundary, SameSectorByOffsetFromOne) {
    const SectorCase c = GetParam();
    // The offset is put on one axis at a time, so a single axis outside the span is enough to lose
    // the sector.
    for (int axis = 0; axis < 3; ++axis) {
        int64_t v[3] = {0, 0, 0};
        v[axis] = c.d;
        int32_t out[3] = {7, 7, 7};
        EXPECT_EQ(PositionDiffToVector(out, false, Diff(v[0], v[1], v[2])), c.same) << "axis " << axis;
        if (c.same) {
            EXPECT_EQ(out[axis], static_cast<int32_t>(c.d));
        }
    }
}

// The accepted span is centred on 1, not 0: it is 1 plus or minus 1200000000 with both ends
// included, hence 1200000001 and -1199999999 pass while the next value outward fails.
INSTANTIATE_TEST_SUITE_P(Table, SectorBoundary,
                         ::testing::Values(SectorCase{0, 1}, SectorCase{1200000001, 1},
                                           SectorCase{1200000002, 0}, SectorCase{-1199999999, 1},
                                           SectorCase{-1200000000, 0}, SectorCase{2147483647, 0},
                                           SectorCase{-2147483648LL, 0}));

TEST(PositionDiffToVector, NearButOutsideSpanGivesQuarterVector) {
    int32_t out[3];
    // 2000000000 is outside the span but still fits in 32 bits, so a vector is written even
    // without the coarse flag, with every axis divided by 4.
    EXPECT_EQ(PositionDiffToVector(out, false, Diff(2000000000, -8, 400)), 0);
    EXPECT_EQ(out[0], 500000000);
    EXPECT_EQ(out[1], -2);
    EXPECT_EQ(out[2], 100);
}

TEST(PositionDiffToVector, FarDifferenceLeavesVectorUnlessCoarse) {
    // These marks show whether the call wrote anything; the far difference must leave them alone
    // until the coarse flag is set.
    int32_t out[3] = {11, 22, 33};
    const UniversePosition far = Diff(int64_t(5) << 32, -(int64_t(3) << 32), 1024);
    EXPECT_EQ(PositionDiffToVector(out, false, far), 0);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[2], 33);
    EXPECT_EQ(PositionDiffToVector(out, true, far), 0);
    // The coarse scale is 1/1024: 5 times 2^32 becomes 5 times 2^22, and 1024 becomes 1.
    EXPECT_EQ(out[0], 5 << 22);
    EXPECT_EQ(out[1], -(3 << 22));
    EXPECT_EQ(out[2], 1);
}

TEST(PositionDiffToVector, VeryFarCoarseVectorIsTheHighWords) {
    int32_t out[3];
    EXPECT_EQ(PositionDiffToVector(out, true, Diff(int64_t(300) << 32, int64_t(-2) << 32, 5)), 0);
    // One distant axis changes the scale for all three: y would be -8388608 at 1/1024 but is -2
    // here, and the 5 units of z vanish.
    EXPECT_EQ(out[0], 300);
    EXPECT_EQ(out[1], -2);
    EXPECT_EQ(out[2], 0);
}

TEST(PositionDiffToVector, FractionWordsAreIgnored) {
    UniversePosition a = MakePosition(100, 0, 0);
    UniversePosition b = MakePosition(0, 0, 0);
    a.x.fraction = 0x10;
    b.x.fraction = 0x20;  // a - b borrows: 99 units and a fraction
    int32_t out[3];
    EXPECT_EQ(RelativeVector(out, a, b), 1);
    // The difference is just short of 100 units, and it is cut down to 99 rather than rounded.
    EXPECT_EQ(out[0], 99);
}

TEST(PositionAxis, WholeUnitsCarryAndBorrowThroughTheHighWord) {
    PositionAxis a{0, 0xFFFFFFF0u, 5};
    // 0xFFFFFFF0 + 0x20 overflows the unit word, leaving 0x10 and a carry of 1; the fraction takes
    // no part.
    AddUnitsToAxis(a, 0x20);
    EXPECT_EQ(a.high, 1);
    EXPECT_EQ(a.unit, 0x10u);
    EXPECT_EQ(a.fraction, 5u);
    AddUnitsToAxis(a, -0x20);
    EXPECT_EQ(a.high, 0);
    EXPECT_EQ(a.unit, 0xFFFFFFF0u);
    PositionAxis z{0, 0, 0};
    AddUnitsToAxis(z, -1);
    EXPECT_EQ(z.high, -1);
    EXPECT_EQ(z.unit, 0xFFFFFFFFu);
}

TEST(PositionAxis, SubunitsCarryFromTheFraction) {
    PositionAxis a{0, 10, 0xFF000000u};
    AddSubunitsToAxis(a, 1);  // 1/256 unit more fills the fraction word over
    EXPECT_EQ(a.fraction, 0u);
    EXPECT_EQ(a.unit, 11u);
    PositionAxis b{0, 10, 0};
    AddSubunitsToAxis(b, -1);  // -1/256: unit -1, fraction 0xFF000000
    EXPECT_EQ(b.unit, 9u);
    EXPECT_EQ(b.fraction, 0xFF000000u);
    PositionAxis c{0, 0, 0};
    // -768 subunits are exactly -3 units, so the borrow reaches the high word while the fraction
    // stays zero.
    AddSubunitsToAxis(c, -256 * 3);
    EXPECT_EQ(c.high, -1);
    EXPECT_EQ(c.unit, 0xFFFFFFFDu);
    EXPECT_EQ(c.fraction, 0u);
}

TEST(PositionAxis, VelocityStepIsA32BitProduct) {
    UniversePosition p = MakePosition(0, 0, 0);
    const int32_t velocity[3] = {512, -256, 300};
    // Velocity times steps counts in 1/256 units: 512 * 2 = 1024 gives 4 units, and -256 * 2 =
    // -512 gives -2.
    AddVelocityStep(p, velocity, 2);
    int32_t out[3];
    ASSERT_EQ(RelativeVector(out, p, MakePosition(0, 0, 0)), 1);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], -2);
    EXPECT_EQ(out[2], 2);  // 600 / 256 = 2 and 88/256
    EXPECT_EQ(p.z.fraction, 88u << 24);
}

TEST(PositionDifference, SubtractsAcrossSectors) {
    UniversePosition a = MakePosition(int64_t(7) << 32, 0, 0);
    // The high words differ, 7 against 6, though the points are 10 units apart, so the sector rule
    // must work on the full difference and not on the high words.
    UniversePosition b = MakePosition((int64_t(7) << 32) - 10, 0, 0);
    int32_t out[3];
    EXPECT_EQ(RelativeVector(out, a, b), 1);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(RelativeVector(out, b, a), 1);
    EXPECT_EQ(out[0], -10);
}

TEST(RelativeVector, GivesTheDifferenceAndItsVectorOverBoundaryValues) {
    // Words around every edge the rule tests: the sector span, the 32-bit range, the high word's
    // sign and the fraction borrow.
    const int64_t units[] = {0, 1, -1, 2, 1200000000, 1200000001, 1200000002, -1199999999, -1200000000,
                             2147483647, 2147483648LL, -2147483648LL, -2147483649LL, int64_t(5) << 32,
                             -(int64_t(5) << 32), INT64_MAX, INT64_MIN};
    const uint32_t fractions[] = {0, 1, 0x80000000u, 0xFFFFFFFFu};
    uint32_t seed = 1;
    auto pick = [&](uint32_t n) {
        // A fixed seed makes a failing round repeatable. The low eight bits are dropped because
        // they repeat with short periods in this kind of generator.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    auto axis = [&](PositionAxis& a) {
        const int64_t u = units[pick(sizeof units / sizeof units[0])];
        // Going through an unsigned type keeps the bit pattern of negative values: -1 becomes high
        // -1 and unit 0xFFFFFFFF.
        a.high = static_cast<int32_t>(static_cast<uint64_t>(u) >> 32);
        a.unit = static_cast<uint32_t>(u);
        a.fraction = fractions[pick(4)];
    };
    for (int round = 0; round < 20000; ++round) {
        UniversePosition to{}, from{};
        for (int i = 0; i < 3; ++i) {
            axis(to.Axis(i));
            axis(from.Axis(i));
        }
        // Independent picks would seldom agree on all axes, so equal positions are forced every
        // third round and an equal y every fifth.
        if (round % 3 == 0) from = to;
        if (round % 5 == 0) from.y = to.y;
        // Both arrays start with the same marks, so a vector written by only one of the two paths
        // shows up as a mismatch.
        int32_t want[3] = {11, 22, 33}, got[3] = {11, 22, 33};
        const int expected = PositionDiffToVector(want, false, PositionDifference(to, from));
        ASSERT_EQ(RelativeVector(got, to, from), expected) << "round " << round;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(got[i], want[i]) << "round " << round << " axis " << i;
    }
}

}  // namespace
