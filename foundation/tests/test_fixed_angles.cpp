// Directions to angles (integer and floating point) and the integer square root.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "foundation/fixed.h"

namespace {

// Gives the shorter way round between two angles of 65536 units to the turn. Angles 65535 and 1
// differ by 65534 as numbers, but the gap is 2. Both VectorToAngles comparisons rely on this,
// since results near zero may land on either side of the wrap.
int AngleGap(uint16_t a, uint16_t b) {
    const int d = std::abs(int(a) - int(b));
    return d > 32768 ? 65536 - d : d;
}

// Yaw runs from +z towards +x, so (1000, 0, 0) is 16384, and pitch is positive towards +y; a
// downward eighth is 65536 - 8192 = 57344. The roll argument, 77, must come through unchanged.
TEST(VectorToAngles, AxesAndOctantBoundariesMatchTheFloatForm) {
    struct Case {
        Vector32 v;
        uint16_t yaw, pitch;
    };
    const Case cases[] = {
        {{0, 0, 1000}, 0, 0},          {{1000, 0, 0}, 16384, 0},      {{0, 0, -1000}, 32768, 0},
        {{-1000, 0, 0}, 49152, 0},     {{1000, 0, 1000}, 8192, 0},    {{1000, 0, -1000}, 24576, 0},
        {{-1000, 0, -1000}, 40960, 0}, {{-1000, 0, 1000}, 57344, 0},  {{0, 1000, 1000}, 0, 8192},
        {{0, -1000, 1000}, 0, 57344},
    };
    for (const Case& c : cases) {
        Orientation o{}, f{};
        VectorToAngles(c.v, o, 77);
        VectorToAnglesFloat(c.v, f, 77);
        EXPECT_LE(AngleGap(o.yaw, c.yaw), 1) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_LE(AngleGap(o.pitch, c.pitch), 1) << c.v.x << "," << c.v.y << "," << c.v.z;
        // The float form's constants (65535, 32767) and truncation put it up to 2 units off.
        EXPECT_LE(AngleGap(f.yaw, c.yaw), 2) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_LE(AngleGap(f.pitch, c.pitch), 1);
        EXPECT_EQ(o.roll, 77);
        EXPECT_EQ(f.roll, 77);
    }
}

TEST(VectorToAngles, AGridStaysWithinTheOctantLinearError) {
    // The linear arc tangent within an octant is off by at most about 4.1 degrees (750 units);
    // pitch adds the error of the approximate length.
    for (int x = -5000; x <= 5000; x += 625)
        for (int y = -5000; y <= 5000; y += 1250)
            for (int z = -5000; z <= 5000; z += 625) {
                // A vertical or zero vector has no yaw to compare.
                if (x == 0 && z == 0) continue;
                Orientation o{}, f{};
                VectorToAngles(Vector32{x, y, z}, o, 0);
                VectorToAnglesFloat(Vector32{x, y, z}, f, 0);
                // The bound is the 750 units of the linear error plus 10 for rounding in both
                // forms.
                EXPECT_LE(AngleGap(o.yaw, f.yaw), 760) << x << "," << y << "," << z;
                EXPECT_LE(AngleGap(o.pitch, f.pitch), 1400) << x << "," << y << "," << z;
            }
}

// With x and z both 0 the pitch is a straight quarter up or down. The negative axes come out one
// unit short, 49151 for 49152 and 32767 for 32768, and are checked exactly.
TEST(VectorToAngles, TheFloatFormsSpecialCases) {
    Orientation f{};
    VectorToAnglesFloat(Vector32{0, 5, 0}, f, 0);
    EXPECT_EQ(f.pitch, 16384);
    VectorToAnglesFloat(Vector32{0, -5, 0}, f, 0);
    EXPECT_EQ(f.pitch, 49151);
    VectorToAnglesFloat(Vector32{-5, 0, 0}, f, 0);
    EXPECT_EQ(f.yaw, 49151);
    VectorToAnglesFloat(Vector32{0, 0, -5}, f, 0);
    EXPECT_EQ(f.yaw, 32767);
}

TEST(IntSqrt, KnownRootsAndASweepAgainstTheFloor) {
    EXPECT_EQ(IntSqrt(17), 4);
    EXPECT_EQ(IntSqrt(25), 5);
    EXPECT_EQ(IntSqrt(0), 0);
    EXPECT_EQ(IntSqrt(2147483647), 46340);
    // The step multiplies by 3 before halving, which would overflow 32 bits near the top, so the
    // counter has 64.
    for (int64_t a = 0; a < 2147483647LL; a = a * 3 / 2 + 7) {
        const int32_t v = int32_t(a);
        EXPECT_EQ(IntSqrt(v), uint16_t(std::floor(std::sqrt(double(v))))) << v;
    }
    // 46340 is the largest root whose square fits in 31 bits. Each square and the number just
    // below it pin the exact place where the root steps up.
    for (int32_t r = 1; r < 46341; r += 97) {
        EXPECT_EQ(IntSqrt(r * r), r);
        EXPECT_EQ(IntSqrt(r * r - 1), r - 1);
    }
}

}  // namespace
