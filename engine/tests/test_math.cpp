// Engine math: the edge rules callers rely on (exact identities, do-nothing cases, the window
// mapping) and the operations' results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/math.h"

namespace {

Lu_Matrix Sample() {
    // Not affine on purpose: the bottom row is not 0, 0, 0, 1.
    Lu_Matrix m;
    // The values run from -2.1 to 3.45 and none is 0, so an element that an operation fails to
    // overwrite shows up.
    for (int i = 0; i < 16; ++i) m.m[i] = float(i) * 0.37f - 2.1f;
    return m;
}

// Comparing bytes is stricter than ==, which takes 0.0 and -0.0 for equal.
bool BitwiseEqual(const Lu_Matrix& a, const Lu_Matrix& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

Lu_Matrix Identity() {
    Lu_Matrix m;
    m.setIdentity();
    return m;
}

}  // namespace

// The estimate is the largest absolute component plus 0.35 times the sum of the other two. {3, -4,
// 0} gives 4 + 0.35 * 3 = 5.05 against a true length of 5. When two components tie, as in {-2, 2,
// 1}, one counts as the largest and the other joins the rest.
TEST(VectorMath, FastLengthTakesLargestPlusPartOfTheRest) {
    struct Row { Lu_Vector v; float expected; } rows[] = {
        {{3, -4, 0}, 5.05f}, {{0, 0, 0}, 0.0f}, {{-2, 2, 1}, float(2 + 0.35 * 3)}, {{0, 0, -7}, 7.0f},
    };
    for (const Row& r : rows) EXPECT_FLOAT_EQ(r.v.fastLength(), r.expected);
}

TEST(VectorMath, LengthDotCrossNormalize) {
    Lu_Vector a{3, 4, 12};
    EXPECT_FLOAT_EQ(a.length(), 13.0f);
    // The 9s in out show that cross writes all three components, zeros included. It returns the
    // very object it was given, so calls can be chained.
    Lu_Vector b{1, 0, 0}, c{0, 1, 0}, out{9, 9, 9};
    Lu_Vector& r = b.cross(c, out);
    EXPECT_EQ(&r, &out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 1.0f);
    EXPECT_FLOAT_EQ(a.dot(Lu_Vector{1, 2, 3}), 3 + 8 + 36);
    a.normalize();
    EXPECT_FLOAT_EQ(a.length(), 1.0f);
    EXPECT_FLOAT_EQ(a.z, 12.0f / 13.0f);
}

// Storing each component as soon as it is worked out would fail here: x becomes 0 first, and z =
// a.x * b.y - a.y * b.x would then give 0 instead of 1. The result has to be complete before it is
// stored.
TEST(VectorMath, CrossMayWriteIntoItsOwnOperand) {
    Lu_Vector a{1, 0, 0}, b{0, 1, 0};
    a.cross(b, a);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.z, 1.0f);
}

// The vector is divided by w, and a negative w flips the signs: 1 / -0.5 = -2. A w of 0 gives the
// zero vector, which replaces the 7s, rather than infinities.
TEST(VectorMath, FromHomogeneous) {
    struct Row { Lu_Vector4 p; Lu_Vector expected; } rows[] = {
        {{2, 4, 6, 2}, {1, 2, 3}},
        {{2, 4, 6, 0}, {0, 0, 0}},
        {{2, 4, 6, 1}, {2, 4, 6}},
        {{1, 1, 1, -0.5f}, {-2, -2, -2}},
    };
    for (const Row& r : rows) {
        Lu_Vector v{7, 7, 7};
        v.fromHomogeneous(r.p);
        EXPECT_EQ(v.x, r.expected.x);
        EXPECT_EQ(v.y, r.expected.y);
        EXPECT_EQ(v.z, r.expected.z);
    }
}

TEST(VectorMath, Vector2Operations) {
    Lu_Vector2 a{3, 4}, b{1, -2}, out{};
    EXPECT_EQ(&a.plus(b, out), &out);
    EXPECT_EQ(out.x, 4.0f);
    EXPECT_EQ(out.y, 2.0f);
    a.minus(b, out);
    EXPECT_EQ(out.x, 2.0f);
    EXPECT_EQ(out.y, 6.0f);
    a.scaled(0.5f, out);
    EXPECT_EQ(out.x, 1.5f);
    EXPECT_EQ(out.y, 2.0f);
    // Still 5, so the three operations above wrote to out and left a alone.
    EXPECT_FLOAT_EQ(a.length(), 5.0f);
}

// Channels are cut off, not rounded: 10 * 0.99 = 9.9 gives 9. They are held to 0..255 before
// packing: 200 * 1.5 = 300 gives 255 and does not spill into the next channel, and a negative
// factor gives 0. Red is the low byte.
TEST(ColorMath, ScaledTruncatesAndHoldsToByteRange) {
    struct Row { Lu_Color c; float f; uint32_t expected; } rows[] = {
        {{200, 100, 0}, 1.5f, 255u | 150u << 8},
        {{200, 100, 0}, -1.0f, 0u},
        {{10, 20, 30}, 0.99f, 9u | 19u << 8 | 29u << 16},
        {{255, 255, 255}, 1.0f, 0xFFFFFFu},
        {{1, 2, 3}, 0.0f, 0u},
    };
    for (const Row& r : rows) EXPECT_EQ(r.c.scaled(r.f), r.expected) << int(r.c.r) << " * " << r.f;
}

TEST(ColorMath, PackingAndDivision) {
    Lu_Color c{0x12, 0x34, 0x56};
    EXPECT_EQ(c.packed(), 0x563412u);
    // dividedBy returns the packed quotient and leaves the colour as it was, while divideBy
    // further down changes the colour itself. Here 0x12, 0x34 and 0x56 halve to 0x09, 0x1A and
    // 0x2B.
    EXPECT_EQ(c.dividedBy(2), uint32_t(0x09 | 0x1A << 8 | 0x2B << 16));
    EXPECT_EQ(c.packed(), 0x563412u);  // unchanged
    c.divideBy(3);
    EXPECT_EQ(c.r, 0x12 / 3);
    EXPECT_EQ(c.g, 0x34 / 3);
    EXPECT_EQ(c.b, 0x56 / 3);
    // Red comes from the low byte, 0x30, and blue from the third, 0x10. The top byte, 0xFF,
    // reaches neither.
    Lu_Color d = Lu_Color::fromPacked(0xFF102030u);
    EXPECT_EQ(d.r, 0x30);
    EXPECT_EQ(d.b, 0x10);
    d.divideBy(0);  // no division by zero: left as it is
    EXPECT_EQ(d.r, 0x30);
}

TEST(MatrixMath, ZeroAnglesAndUnitScaleLeaveTheMatrixExactlyAlone) {
    const Lu_Matrix original = Sample();
    Lu_Matrix m = original;
    m.preRotateX(0);
    m.preRotateY(0);
    m.preRotateZ(0);
    m.preScale(1.0f);
    EXPECT_TRUE(BitwiseEqual(m, original));
    // A -0.0 angle is 0 as well.
    m.preRotateX(-0.0f);
    EXPECT_TRUE(BitwiseEqual(m, original));
}

// Each matrix starts from Sample, so all 16 elements must be written. A rotation built from a
// negated sine would hold -0.0 at angle 0, which BitwiseEqual does not accept as the identity's
// 0.0.
TEST(MatrixMath, SetRotationOfZeroIsTheExactIdentity) {
    const Lu_Matrix id = Identity();
    Lu_Matrix m = Sample();
    m.setRotationX(0);
    EXPECT_TRUE(BitwiseEqual(m, id));
    m = Sample();
    m.setRotationY(0);
    EXPECT_TRUE(BitwiseEqual(m, id));
    m = Sample();
    m.setRotationZ(0);
    EXPECT_TRUE(BitwiseEqual(m, id));
}

// A quarter turn takes x to y about Z, y to z about X, and z to x about Y. float(M_PI / 2) is not
// exactly a quarter turn, so its cosine is a tiny number instead of 0 and the components need a
// tolerance; w is compared exactly.
TEST(MatrixMath, RotationsTurnTheRightWay) {
    const float half = float(M_PI / 2);
    struct Row { void (Lu_Matrix::*set)(float); Lu_Vector4 in, expected; } rows[] = {
        {&Lu_Matrix::setRotationZ, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {&Lu_Matrix::setRotationX, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {&Lu_Matrix::setRotationY, {0, 0, 1, 1}, {1, 0, 0, 1}},
    };
    for (const Row& r : rows) {
        Lu_Matrix m;
        (m.*r.set)(half);
        Lu_Vector4 p = r.in;
        m.transformVector(p);
        EXPECT_NEAR(p.x, r.expected.x, 1e-6);
        EXPECT_NEAR(p.y, r.expected.y, 1e-6);
        EXPECT_NEAR(p.z, r.expected.z, 1e-6);
        EXPECT_EQ(p.w, 1.0f);
    }
}

TEST(MatrixMath, PreOperationsApplyAfterWhatIsAlreadyThere) {
    // Rotate then translate: (1, 0, 0) turned to (0, 1, 0), then moved by (10, 0, 0).
    Lu_Matrix m;
    m.setRotationZ(float(M_PI / 2));
    m.preTranslate(Lu_Vector{10, 0, 0});
    Lu_Vector4 p{1, 0, 0, 1};
    // In the other order the point would go to (11, 0, 0) first and then turn to (0, 11, 0).
    m.transformVector(p);
    EXPECT_NEAR(p.x, 10.0f, 1e-5);
    EXPECT_NEAR(p.y, 1.0f, 1e-5);
    // Scale after translation scales the translation too.
    Lu_Matrix t;
    t.setTranslation(Lu_Vector{1, 2, 3});
    t.preScale(2.0f);
    // The translation sits in elements 3, 7 and 11, the last column. preScale doubles those but
    // not element 15, since a doubled w would cancel the scale in fromHomogeneous.
    EXPECT_EQ(t.m[3], 2.0f);
    EXPECT_EQ(t.m[7], 4.0f);
    EXPECT_EQ(t.m[11], 6.0f);
    EXPECT_EQ(t.m[15], 1.0f);
}

TEST(MatrixMath, ProductPutsTheArgumentOnTheLeft) {
    Lu_Matrix a, b, out;
    a.setTranslation(Lu_Vector{5, 0, 0});
    b.setRotationZ(float(M_PI / 2));
    b.product(a, out);  // out = A·B: rotate, then translate
    Lu_Vector4 p{1, 0, 0, 1};
    // With the factors swapped, the point would move to (6, 0, 0) and then turn to (0, 6, 0).
    out.transformVector(p);
    EXPECT_NEAR(p.x, 5.0f, 1e-5);
    EXPECT_NEAR(p.y, 1.0f, 1e-5);
    // preMultiply is the same product stored in place, also when the argument is the matrix.
    Lu_Matrix c = b;
    c.preMultiply(a);
    EXPECT_TRUE(BitwiseEqual(c, out));
    Lu_Matrix sq = b;
    // The argument is also the target, so the product must be finished before it is stored. Two
    // quarter turns take (1, 0, 0) to (-1, 0, 0).
    sq.preMultiply(sq);  // rotation by pi
    Lu_Vector4 q{1, 0, 0, 1};
    sq.transformVector(q);
    EXPECT_NEAR(q.x, -1.0f, 1e-6);
}

TEST(MatrixMath, AccumulatesInDoublePrecision) {
    // 1e8 + 1 - 1e8 is 0 in float arithmetic but 1 when summed in double.
    Lu_Matrix m{};
    m.m[0] = 1e8f;
    m.m[1] = 1.0f;
    m.m[2] = -1e8f;
    m.m[15] = 1.0f;
    // With a vector of ones, x is the plain sum of the first row. Floats near 1e8 lie 8 apart, so
    // a float sum loses the 1.
    Lu_Vector4 p{1, 1, 1, 1};
    m.transformVector(p);
    EXPECT_EQ(p.x, 1.0f);
}

TEST(MatrixMath, WindowAfterPerspectiveMapsViewToScreen) {
    Lu_Matrix m;
    m.setPerspective(-500);
    EXPECT_FLOAT_EQ(m.m[14], 1.0f / 500);
    // The window is applied after the perspective: x -320..320 goes to 0..640, y -240..240 to
    // 0..480 without a flip, and z 0..1000 to depth 0..1. The results count as screen positions
    // once fromHomogeneous has divided by w.
    m.preWindow(-500, -320, 320, -240, 240, 0, 1000, 0, 640, 0, 480);
    struct Row { Lu_Vector4 in; float x, y, depth; } rows[] = {
        {{0, 0, 0, 1}, 320, 240, 0},
        {{0, 0, 1000, 1}, 320, 240, 1},
        {{-320, -240, 0, 1}, 0, 0, 0},
        {{320, 240, 0, 1}, 640, 480, 0},
    };
    for (const Row& r : rows) {
        Lu_Vector4 p = r.in;
        m.transformVector(p);
        Lu_Vector s;
        s.fromHomogeneous(p);
        EXPECT_NEAR(s.x, r.x, 1e-3);
        EXPECT_NEAR(s.y, r.y, 1e-3);
        EXPECT_NEAR(s.z, r.depth, 1e-6);
    }
}

// Starting from Sample shows that the other nine elements are cleared, not left over. Both ranges
// are 640 wide, so the x scale is 640 / 640 = 1, and the offset 320 takes -320 to 0.
TEST(MatrixMath, SetWindowHasOnlyItsSevenElements) {
    Lu_Matrix m = Sample();
    m.setWindow(-500, -320, 320, -240, 240, 0, 1000, 0, 640, 0, 480);
    for (int i : {1, 2, 4, 6, 8, 9, 12, 13, 14}) EXPECT_EQ(m.m[i], 0.0f) << i;
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_FLOAT_EQ(m.m[0], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3], 320.0f);
}
