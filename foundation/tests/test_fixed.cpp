// Integer fixed-point math: MulDiv rounding and limits, table rotations, approximate lengths,
// arc tangent, dot and cross products, and the generated sine and cosine tables.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>

#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/tests/test_archive_support.h"
#include "platform/msgbox.h"

namespace {

// The tests behind this fixture read the installed sine and cosine tables, which are program-wide
// state, so SetUp installs a generated pair before each of them. Plain TEST cases cover functions
// that need no installed table: MulDiv, the generators, lengths, arc tangent, dot and cross
// products. The archive fixture at the end swaps the tables for ones loaded through the block
// cache and puts a generated pair back when it is done.
class FixedTest : public ::testing::Test {
protected:
    void SetUp() override { InstallGeneratedTrigTables(); }
};

struct MulDivCase {
    int32_t a, b, c, expected;
};

// A half goes away from zero whatever mix of signs produced it: 5/2 gives 3, and 5/-2 gives -3.
// The answer -1 marks both a zero divisor and a quotient outside 32 bits, so 65536 * 65536 / 2 =
// 2^31 is refused while -65536 * 32768 = -2^31 still fits. INT_MAX * INT_MAX / INT_MAX succeeds
// only if the product is held in more than 32 bits.
TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesZeroDivisorAndOverflow) {
    const MulDivCase cases[] = {
        {10, 10, 3, 33},          {2, 1, 3, 1},
        {1, 1, 3, 0},             {5, 1, 2, 3},
        {7, 1, 2, 4},             {-5, 1, 2, -3},
        {5, -1, 2, -3},           {5, 1, -2, -3},
        {-5, -1, 2, 3},           {-5, 1, -2, 3},
        {-7, 1, 2, -4},           {1, 16384, 3, 5461},
        {-3, 16384, 2, -24576},   {0, 12345, 7, 0},
        {12, 34, 0, -1},          {0, 0, 0, -1},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MAX, 2, 2, INT_MAX}, {INT_MIN, 1, 1, INT_MIN},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {INT_MIN, -1, 1, -1},     {INT_MIN, 1, -1, -1},
        {65536, 65536, 1, -1},    {-65536, 65536, 1, -1},
        {65536, 65536, 2, -1},    {-65536, 32768, 1, INT_MIN},
        {INT_MAX, INT_MAX, 1, -1},
    };
    for (const MulDivCase& t : cases) {
        EXPECT_EQ(MulDiv(t.a, t.b, t.c), t.expected) << t.a << " * " << t.b << " / " << t.c;
    }
}

// Index i stands for i/32768 of a turn, so 8192 is a quarter and 4096 an eighth, where 16384 *
// sin(45 degrees) = 11585.24 is stored as 11585. The bound of 0.5 in the loop demands the nearest
// integer at each index; truncation would fail it.
TEST(TrigTables, FollowTheirMathematicalDefinition) {
    static int16_t sine[kTrigTableEntries], cosine[kTrigTableEntries];
    GenerateSineTable(sine);
    GenerateCosineTable(cosine);
    EXPECT_EQ(sine[0], 0);
    EXPECT_EQ(sine[8192], 16384);
    EXPECT_EQ(sine[16384], 0);
    EXPECT_EQ(sine[24576], -16384);
    EXPECT_EQ(sine[4096], 11585);
    EXPECT_EQ(cosine[0], 16384);
    EXPECT_EQ(cosine[8192], 0);
    EXPECT_EQ(cosine[16384], -16384);
    for (int i = 0; i < kTrigTableEntries; ++i) {
        double a = 2.0 * i * 2.0 * M_PI / 65536.0;
        ASSERT_LE(std::fabs(sine[i] - 16384.0 * std::sin(a)), 0.5) << i;
        ASSERT_LE(std::fabs(cosine[i] - 16384.0 * std::cos(a)), 0.5) << i;
    }
}

// At a quarter turn the sine is 16384 = 0x4000, stored as 00 40, and at three quarters -16384 =
// 0xC000, stored as 00 C0. The flag true selects the cosine, whose first entry is already 16384.
TEST(TrigTables, ResourceBytesAreLittleEndianI16) {
    static uint8_t bytes[kTrigTableBytes];
    GenerateTrigTableBytes(false, bytes);
    EXPECT_EQ(bytes[2 * 8192], 0x00);
    EXPECT_EQ(bytes[2 * 8192 + 1], 0x40);
    EXPECT_EQ(bytes[2 * 24576], 0x00);
    EXPECT_EQ(bytes[2 * 24576 + 1], 0xC0);
    GenerateTrigTableBytes(true, bytes);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x40);
}

// An index past the end wraps instead of reading outside the table: 8192 + 32768 = 40960 reads
// entry 8192, and 0x7FFF + 1 reads entry 0.
TEST_F(FixedTest, InstalledTablesAreReadModulo32768) {
    EXPECT_TRUE(TrigTablesInstalled());
    EXPECT_EQ(TableSine(8192), 16384);
    EXPECT_EQ(TableSine(8192 + 32768), 16384);
    EXPECT_EQ(TableCosine(0x7FFF + 1), 16384);
}

TEST_F(FixedTest, RotatePairByIndexZeroLeavesThePairAlone) {
    int32_t p = 123456, q = -7890;
    RotatePairByAngle(p, q, 0);
    EXPECT_EQ(p, 123456);
    EXPECT_EQ(q, -7890);
    // Index 32768 is index 0 again.
    RotatePairByAngle(p, q, 32768);
    EXPECT_EQ(p, 123456);
    EXPECT_EQ(q, -7890);
}

// The pair turns as p' = p*c - q*s and q' = p*s + q*c, with the 2.14 scale removed by a right
// shift of 14. For (16384, 0) at a quarter, s = 16384 and c = 0, so q' = 16384 * 16384 >> 14 =
// 16384.
TEST_F(FixedTest, RotatePairTurnsAQuarterAndShiftsTowardsMinusInfinity) {
    int32_t p = 16384, q = 0;
    RotatePairByAngle(p, q, 8192);  // a quarter turn
    EXPECT_EQ(p, 0);
    EXPECT_EQ(q, 16384);
    // At an eighth of a turn s = c = 11585: 11585 >> 14 is 0, -11585 >> 14 is -1.
    p = 1, q = 0;
    RotatePairByAngle(p, q, 4096);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(q, 0);
    p = -1, q = 0;
    RotatePairByAngle(p, q, 4096);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(q, -1);
}

// Results too large for 32 bits keep their low 32 bits instead of being clamped.
TEST_F(FixedTest, RotatePairOfExtremeValuesWrapsIn32Bits) {
    int32_t p = INT_MAX, q = INT_MAX;
    RotatePairByAngle(p, q, 4096);
    // One term of the turn, 1518469119. The two terms cancel in p and add in q, where 3036938238
    // wraps to -1258029058.
    int64_t half = (int64_t(11585) * INT_MAX) >> 14;
    EXPECT_EQ(p, 0);
    EXPECT_EQ(q, static_cast<int32_t>(static_cast<uint32_t>(2 * half)));
    p = INT_MIN, q = INT_MIN;
    RotatePairByAngle(p, q, 16384);  // a half turn: c = -16384, s = 0
    EXPECT_EQ(p, INT_MIN);           // 2^31 wraps back to INT_MIN
    EXPECT_EQ(q, INT_MIN);
}

// Unrotating has to apply the opposite turns in reverse order, since turns about different axes do
// not commute. The angles include zero, a single unit, a quarter turn and values on both sides of
// 32768.
TEST_F(FixedTest, RotateThenUnrotateReturnsTheVector) {
    const Vector32 vectors[] = {{16384, 0, 0},   {0, 0, 16384},      {-5000, 12000, 7000},
                                {100, -100, 50}, {-300000, 250000, 1000000}};
    const Orientation angles[] = {{0, 0, 0},         {1, 1, 1},          {16384, 0, 0},
                                  {65535, 32768, 7}, {12345, 54321, 999}, {40000, 8000, 60000}};
    for (const Vector32& v0 : vectors) {
        for (const Orientation& o : angles) {
            Vector32 v = v0;
            RotateVectorByAngles(v, o);
            UnrotateVectorByAngles(v, o);
            // Table rounding costs up to about 1/3000 of the length over the six pair rotations.
            int32_t tolerance = 6 + ApproxLength3D(v0) / 2000;
            EXPECT_NEAR(v.x, v0.x, tolerance) << o.yaw << "," << o.pitch << "," << o.roll;
            EXPECT_NEAR(v.y, v0.y, tolerance) << o.yaw << "," << o.pitch << "," << o.roll;
            EXPECT_NEAR(v.z, v0.z, tolerance) << o.yaw << "," << o.pitch << "," << o.roll;
        }
    }
}

// Orientation angles count 65536 to the turn, so 16384 is a quarter here, whereas a quarter is
// 8192 as an index to RotatePairByAngle. Pitch turns the z that yaw has just produced, so swapping
// the two would give another vector.
TEST_F(FixedTest, RotateTakesYawThenPitchThenRoll) {
    // The packed and the Orientation forms agree, and the pairs turn in the order yaw, pitch.
    Vector32 a{1000, 2000, 3000}, b = a;
    Orientation o{16384, 16384, 0};
    RotateVectorByAngles(a, o);
    RotateVectorByAngles(b, PackYawPitch(o), o.roll);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    // (x, z) by a quarter: (1000, 3000) -> (-3000, 1000); then (y, z) by a quarter:
    // (2000, 1000) -> (-1000, 2000).
    EXPECT_EQ(a.x, -3000);
    EXPECT_EQ(a.y, -1000);
    EXPECT_EQ(a.z, 2000);
}

// Shared by both length tests; the two-dimensional one leaves z at 0 and does not pass it on.
struct LengthCase {
    int32_t x, y, z, expected;
};

// The expected values agree with the largest component plus a third of the other two, rounded
// down: (-3, -4, -12) gives 12 + 7/3 = 14, where the true length is 13. Results stop at INT_MAX,
// which is also what INT_MIN counts as.
TEST(ApproxLength, ThreeDimensions) {
    const LengthCase cases[] = {
        {3, 4, 0, 5},       {-10, 0, 0, 10},  {0, 0, 0, 0},   {1, 1, 1, 1},
        {-3, -4, -12, 14},  {0, -7, 0, 7},    {INT_MIN, 0, 0, INT_MAX},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {1000000, 1000000, 1000000, 1666666},
    };
    for (const LengthCase& t : cases) EXPECT_EQ(ApproxLength3D(t.x, t.y, t.z), t.expected) << t.x << "," << t.y << "," << t.z;
}

// A negative component v counts as -v - 1, so -10 becomes 9 and (-1, -1) becomes 0. This also maps
// INT_MIN to INT_MAX with no overflow.
TEST(ApproxLength, TwoDimensionsCountsNegativesOneShort) {
    const LengthCase cases[] = {
        {-10, 0, 0, 9}, {10, 0, 0, 10}, {0, -8, 0, 7}, {4, 8, 0, 9}, {-1, -1, 0, 0},
        {0, 0, 0, 0},   {INT_MIN, INT_MIN, 0, INT_MAX}, {INT_MAX, 0, 0, INT_MAX},
    };
    for (const LengthCase& t : cases) EXPECT_EQ(ApproxLength2D(t.x, t.y), t.expected) << t.x << "," << t.y;
}

// The first argument is the adjacent side, the second the opposite side, and the third the value
// of an eighth of a turn. The ratio is scaled linearly: (2, 1) gives 8192 / 2 = 4096, although the
// true angle is about 4836. When the opposite side is the longer one, the scaled ratio is taken
// off a quarter turn, 16384.
TEST(ApproxArcTan, GivesEighthsOfATurn) {
    EXPECT_EQ(ApproxArcTan(1, 1, 8192), 8192);
    EXPECT_EQ(ApproxArcTan(0, 1, 8192), 16384);
    EXPECT_EQ(ApproxArcTan(1, 0, 8192), 0);
    EXPECT_EQ(ApproxArcTan(2, 1, 8192), 4096);
    EXPECT_EQ(ApproxArcTan(2, -1, 8192), -4096);
    EXPECT_EQ(ApproxArcTan(1, -1, 8192), -8192);
    // The most negative denominator does not overflow its negation.
    EXPECT_EQ(ApproxArcTan(1, INT_MIN, 8192), -MulDiv(1, 8192, INT_MIN) - 16384);
}

// The length is rounded to 3742 from 3741.66, which brings the product of the vector with itself
// to about 16381, hence the tolerance of 16.
TEST(NormalizedDotProduct, IsTheCosineIn2_14) {
    Vector32 v{1000, 2000, -3000};
    int32_t len = static_cast<int32_t>(std::lround(std::sqrt(1000.0 * 1000 + 2000.0 * 2000 + 3000.0 * 3000)));
    EXPECT_NEAR(NormalizedDotProduct(v, len, v, len), 16384, 16);
    Vector32 minus{-1000, -2000, 3000};
    EXPECT_NEAR(NormalizedDotProduct(v, len, minus, len), -16384, 16);
    EXPECT_EQ(NormalizedDotProduct({1000, 0, 0}, 1000, {0, 1000, 0}, 1000), 0);
    // Lengths below 1 count as 1, never a division by zero.
    EXPECT_EQ(NormalizedDotProduct({0, 0, 0}, 0, {5, 5, 5}, -3), 0);
}

// The offsets are the first point minus each of the others, so the points (-1, 0, 0) and (0, -1,
// 0) give U = (1, 0, 0) and W = (0, 1, 0). Small products come back unscaled, as z = 1.
TEST(CrossProductOfOffsets, SmallOffsetsUsePlainProducts) {
    Vector32 r = CrossProductOfOffsets({0, 0, 0}, {-1, 0, 0}, {0, -1, 0});
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.z, 1);
}

TEST(CrossProductOfOffsets, ScalesLargeOffsetsDownWithoutOverflow) {
    // U = (20000, 0, 0), W = (0, 20000, 0): scaled to about 16384 along z.
    Vector32 r = CrossProductOfOffsets({0, 0, 0}, {-20000, 0, 0}, {0, -20000, 0});
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.z, 16384);
    // Offsets of ten million: the scale itself is beyond 32 bits and must still apply.
    r = CrossProductOfOffsets({0, 0, 0}, {0, 0, 10000000}, {-10000000, 0, 0});
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, -16384);  // (0, 0, -1e7) x (1e7, 0, 0)
    EXPECT_EQ(r.z, 0);
    // INT_MAX - INT_MIN wraps to -1, so z is 1 - INT_MAX * INT_MAX before scaling.
    r = CrossProductOfOffsets({INT_MAX, INT_MAX, 0}, {INT_MIN, 0, 0}, {0, INT_MIN, 0});
    // Wrapped offsets U = (-1, MAX, 0), W = (MAX, -1, 0): z is about -16384.
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_NEAR(r.z, -16384, 2);
}

// The tables as the program loads them: resources 23 and 24 of the game archive.
struct FatalThrown {};
// A fatal exit must not return to its caller. Throwing keeps that promise while letting the test
// catch the exit and go on.
[[noreturn]] void ThrowOnFatal(int) { throw FatalThrown{}; }

class TrigResourceTest : public ::testing::Test {
protected:
    // The recorder keeps message boxes for inspection, and clearing it makes the last box one of
    // this test's own.
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::ClearRecordedBoxes();
        SetFatalExitHook(ThrowOnFatal);
        ResetCacheState();
        folder_ = std::make_unique<TempDataFolder>();
    }
    // The tables are released before the cache that holds them is reset, and the cache is reset
    // before the folder with its archives goes. ReleaseTrigTables leaves no tables installed, so a
    // generated pair is put back for whatever test runs next.
    void TearDown() override {
        ReleaseTrigTables();
        ResetCacheState();
        folder_.reset();
        SetFatalExitHook(nullptr);
        InstallGeneratedTrigTables();
    }
    // Writes both tables to the game archive and starts the cache on it. Only the cosine is cut to
    // cosineBytes; the sine stays whole, so a refusal can be put down to the cosine. A failed
    // ASSERT here leaves just this helper, not the calling test.
    void Start(size_t cosineBytes) {
        Bytes sine(kTrigTableBytes), cosine(kTrigTableBytes);
        GenerateTrigTableBytes(false, sine.data());
        GenerateTrigTableBytes(true, cosine.data());
        cosine.resize(cosineBytes);
        folder_->WriteArchive("quorvane.dx", {{kSineTableResource, sine}, {kCosineTableResource, cosine}}, false);
        folder_->WriteArchive("language.dx", {{1, PatternBytes(4, 1)}}, false);
        static const char* const kList[] = {"quorvane.dx", "language.dx", nullptr};
        ASSERT_EQ(DREXL_Init(4096, 8192, 512, kList), 0);
    }
    std::unique_ptr<TempDataFolder> folder_;
};

TEST_F(TrigResourceTest, LoadedTablesAreHeldAndRotateAsTheGeneratedOnes) {
    Start(kTrigTableBytes);
    // Null pointers take the place of the generated tables, so the values checked below have to
    // come from LoadTrigTables.
    InstallTrigTables(nullptr, nullptr);
    LoadTrigTables();
    ASSERT_TRUE(TrigTablesInstalled());
    EXPECT_EQ(TableSine(8192), 16384);
    EXPECT_EQ(TableCosine(16384), -16384);
    EXPECT_TRUE(DREXL_IsLoaded(kSineTableResource));
    ReleaseTrigTables();
    EXPECT_FALSE(TrigTablesInstalled());
}

TEST_F(TrigResourceTest, ShortTableIsRefused) {
    // Two bytes less is exactly one 16-bit entry missing.
    Start(kTrigTableBytes - 2);
    EXPECT_THROW(LoadTrigTables(), FatalThrown);
    ASSERT_FALSE(plat::RecordedBoxes().empty());
    EXPECT_EQ(plat::RecordedBoxes().back().caption, "LoadTrigTables");
}

}  // namespace
