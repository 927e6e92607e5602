// Orientation turns: in the object's own frame, consistent with the table rotations, free of
// drift on turns that cancel, and exact for roll-only steps.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/fixed.h"
#include "universe/orientation_turn.h"

namespace {

// Turns orientations with YawOrientation, PitchOrientation and TurnOrientation, then measures the
// result either as raw 16-bit angles or as the world directions of the object's own axes. Angles
// are subtracted modulo 65536 and read as signed, so 65535 against 1 gives -2 rather than 65534.
// Axis directions come from UnrotateVectorByAngles, which ties the turn code to the table
// rotations. The fixture installs the generated trig tables before each test body runs.
int AngleDiff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// The axis is taken by value, so the in-place rotation changes only this copy and callers can pass
// a literal. A length of 16384 stands for 1.0.
Vector32 ObjectAxisInWorld(const Orientation& o, Vector32 axis) {
    UnrotateVectorByAngles(axis, o);
    return axis;
}

int64_t Dot(const Vector32& a, const Vector32& b) {
    return int64_t(a.x) * b.x + int64_t(a.y) * b.y + int64_t(a.z) * b.z;
}

// The tolerance applies to each component on the 16384 scale: 40 is about 0.0024 of an axis
// length, or roughly 0.14 degrees.
void ExpectSameDirection(const Vector32& a, const Vector32& b, int tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class TurnTest : public ::testing::Test {
protected:
    void SetUp() override { InstallGeneratedTrigTables(); }
};

// Angles above 32767 act as negative ones, so a pitch of 60000 is -5536. The last sample sits one
// unit from the wrap on all three angles.
const Orientation kSamples[] = {{0, 0, 0},         {1000, 0, 0},      {5000, 3000, 7000},
                                {20000, 60000, 100}, {40000, 2000, 33000}, {60000, 62000, 12000},
                                {65535, 1, 65535}};

TEST_F(TurnTest, RollOnlyDeltaChangesOnlyTheRollByExactlyThatAmount) {
    for (Orientation o : kSamples) {
        Orientation before = o;
        TurnOrientation(Orientation{0, 0, 500}, o);
        EXPECT_EQ(o.yaw, before.yaw);
        EXPECT_EQ(o.pitch, before.pitch);
        // The comparison is exact, and the cast wraps the expected value the same way: a roll of
        // 65535 plus 500 must give 499.
        EXPECT_EQ(o.roll, static_cast<uint16_t>(before.roll + 500));
    }
    Orientation o{100, 200, 65500};
    TurnOrientation(Orientation{0, 0, 100}, o);
    EXPECT_EQ(o.roll, 64);  // 16-bit wrap
    // -164 is stored as 65372, and 64 + 65372 = 65436 with no further wrap. The cast is required
    // because a negative constant may not narrow inside braces.
    TurnOrientation(Orientation{0, 0, static_cast<uint16_t>(-164)}, o);
    EXPECT_EQ(o.roll, 65436);
}

TEST_F(TurnTest, ZeroTurnsChangeNothing) {
    for (Orientation o : kSamples) {
        Orientation before = o;
        // Equality is exact here, so a zero turn may not round any angle, not even by the single
        // unit the next test allows.
        YawOrientation(0, o);
        PitchOrientation(0, o);
        TurnOrientation(Orientation{0, 0, 0}, o);
        EXPECT_EQ(o.yaw, before.yaw);
        EXPECT_EQ(o.pitch, before.pitch);
        EXPECT_EQ(o.roll, before.roll);
    }
}

TEST_F(TurnTest, FromRestYawAndPitchAddTheirAngle) {
    Orientation o{0, 0, 0};
    YawOrientation(1000, o);
    EXPECT_NEAR(AngleDiff(o.yaw, 1000), 0, 1);
    EXPECT_NEAR(AngleDiff(o.pitch, 0), 0, 1);
    EXPECT_NEAR(AngleDiff(o.roll, 0), 0, 1);
    o = Orientation{0, 0, 0};
    YawOrientation(-1000, o);
    EXPECT_NEAR(AngleDiff(o.yaw, static_cast<uint16_t>(-1000)), 0, 1);
    o = Orientation{0, 0, 0};
    PitchOrientation(1500, o);
    EXPECT_NEAR(AngleDiff(o.yaw, 0), 0, 1);
    EXPECT_NEAR(AngleDiff(o.pitch, 1500), 0, 1);
    EXPECT_NEAR(AngleDiff(o.roll, 0), 0, 1);
}

TEST_F(TurnTest, YawKeepsTheOwnUpAxisAndPitchTheOwnSideAxis) {
    // The float turn and the table rotations must agree on what the orientation's axes are.
    for (Orientation o : kSamples) {
        Orientation yawed = o;
        YawOrientation(2000, yawed);
        ExpectSameDirection(ObjectAxisInWorld(yawed, {0, 16384, 0}), ObjectAxisInWorld(o, {0, 16384, 0}), 40);
        // A yaw swings the forward axis within the plane across the up axis. 2000 units are about
        // 10.99 degrees, so the cosine should be near 0.9817. The cosine is the same for a left
        // and a right turn; the direction is held by the from-rest test.
        Vector32 f0 = ObjectAxisInWorld(o, {0, 0, 16384}), f1 = ObjectAxisInWorld(yawed, {0, 0, 16384});
        double cosine = double(Dot(f0, f1)) / (16384.0 * 16384.0);
        EXPECT_NEAR(cosine, std::cos(2000 * kRadiansPerAngleUnit), 0.005);

        Orientation pitched = o;
        PitchOrientation(2000, pitched);
        ExpectSameDirection(ObjectAxisInWorld(pitched, {16384, 0, 0}), ObjectAxisInWorld(o, {16384, 0, 0}), 40);
    }
}

TEST_F(TurnTest, OppositeTurnsComeBackWithoutDrift) {
    // Including orientations in every quadrant of the yaw: none may creep by a unit per turn.
    const uint16_t yaws[] = {1000, 15000, 17000, 31000, 34000, 47000, 50000, 64000};
    for (uint16_t yaw : yaws) {
        Orientation o{yaw, 0, 0};
        // Ten pairs let a bias add up: a single unit lost per pair would leave the yaw ten units
        // off.
        for (int i = 0; i < 10; ++i) {
            YawOrientation(300, o);
            YawOrientation(-300, o);
        }
        EXPECT_EQ(o.yaw, yaw);
        EXPECT_EQ(o.pitch, 0);
    }
}

TEST_F(TurnTest, OppositePitchTurnsComeBackWithoutDrift) {
    // 55000 and 64000 are -10536 and -1536, so each pitch stays short of the vertical at 16384,
    // where yaw and roll could trade places.
    const uint16_t pitches[] = {1000, 10000, 55000, 64000};
    for (uint16_t pitch : pitches) {
        Orientation o{0, pitch, 0};
        for (int i = 0; i < 10; ++i) {
            PitchOrientation(300, o);
            PitchOrientation(-300, o);
        }
        EXPECT_EQ(o.yaw, 0) << pitch;
        EXPECT_EQ(o.pitch, pitch) << pitch;
        EXPECT_EQ(o.roll, 0) << pitch;
    }
}

TEST_F(TurnTest, CombinedTurnIsYawThenPitchInTheOwnFrame) {
    Orientation a{5000, 3000, 7000}, b = a;
    TurnOrientation(Orientation{800, static_cast<uint16_t>(-600), 0}, a);
    YawOrientation(800, b);
    // The pitch must follow the yaw, because rotations about different axes do not commute.
    Orientation c = b;
    PitchOrientation(-600, c);
    // One matrix RotX(-p)·RotY(y) applies the yaw first, then the pitch about the turned x axis.
    ExpectSameDirection(ObjectAxisInWorld(a, {0, 0, 16384}), ObjectAxisInWorld(c, {0, 0, 16384}), 60);
    // Forward and up together fix the side axis, so agreement on both means the whole attitude
    // agrees.
    ExpectSameDirection(ObjectAxisInWorld(a, {0, 16384, 0}), ObjectAxisInWorld(c, {0, 16384, 0}), 60);
}

TEST_F(TurnTest, StraightUpStaysFiniteAndUp) {
    // Looking straight up the yaw pair is (0, 0): the angle must still be a number.
    Orientation o{0, 16384, 0};
    YawOrientation(1000, o);
    Vector32 f = ObjectAxisInWorld(o, {0, 0, 16384});
    // Yawing by 1000 units tilts the vertical forward axis by about 5.49 degrees, which leaves y
    // near 16309, so the bound of 16300 is tight.
    EXPECT_GT(f.y, 16300);
    PitchOrientation(1, o);
    f = ObjectAxisInWorld(o, {0, 0, 16384});
    EXPECT_GT(f.y, 16300);
}

}  // namespace
