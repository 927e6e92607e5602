// Detection ranges, the sensor scan and the arena bounding box.
#include <gtest/gtest.h>

#include <set>

#include "universe/tests/support_harness.h"

namespace {

// One row of the range table: two inputs and the exact range they must give.
struct RangeCase {
    int32_t sensor;
    int32_t concealment;
    int32_t range;
};

class DetectionRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DetectionRange, ByStrengthAndConcealment) {
    const RangeCase c = GetParam();
    EXPECT_EQ(ComputeDetectionRange(c.sensor, c.concealment), c.range);
}

// The range is 600,000 times sensor over concealment, so 3 against 2 gives 900,000. A ratio of
// 2080 / 5 = 416 still follows that rule; concealment 4 takes it past 416 and the result is the
// fixed 1,000,000,000.
INSTANTIATE_TEST_SUITE_P(Table, DetectionRange,
                         ::testing::Values(RangeCase{416 * 5, 4, 1000000000},  // below a 416th
                                           RangeCase{416 * 5, 5, 249600000},   // at a 416th: MulDiv
                                           RangeCase{100, 2, 30000000}, RangeCase{3, 2, 900000},
                                           RangeCase{1, 3, 200000}, RangeCase{2, 3, 400000}));

class SensorScanTest : public UniverseHarness {
protected:
    // Runs a scan to its end. The same SensorScan must go into every call, because its current
    // field carries the id of the last object found and tells the next call where to go on.
    std::set<GalObj*> ScanAll(GalObj* ship, int32_t range) {
        std::set<GalObj*> found;
        SensorScan scan;
        while (GalObj* o = NextObjectInSensorRange(ship, scan, range)) {
            found.insert(o);
            // The unary plus hands the macro a value instead of a reference to the member.
            EXPECT_EQ(scan.current, +o->uniqueId);
            EXPECT_EQ(scan.done, 0);
        }
        EXPECT_EQ(scan.done, 255);
        return found;
    }
};

TEST_F(SensorScanTest, HiddenModelsNeverAndFixedObjectsByRangeAlone) {
    GalObj* ship = Make(1, 0, 0, 0);
    ship->current.v[kSvSensor] = 1;  // 600,000 / concealment
    GalObj* near = Make(1, 100000, 0, 0);
    near->current.v[kSvConcealment] = 2;  // seen within 300,000
    GalObj* far = Make(1, 400000, 0, 0);
    far->current.v[kSvConcealment] = 2;
    // Closer than near, so its absence from the result comes from the model and not from distance.
    GalObj* hidden = Make(1, 1000, 0, 0);
    hidden->modelId = 717;
    GalObj* base = Make(2, 2000000, 0, 0);
    base->current.v[kSvConcealment] = 1000000;  // concealment does not matter for a base
    // Beyond the 3,000,000 passed to the scan, while the base at 2,000,000 is inside it.
    GalObj* outOfRange = Make(19, 4900000, 0, 0);
    std::set<GalObj*> found = ScanAll(ship, 3000000);
    EXPECT_EQ(found, (std::set<GalObj*>{near, base}));
    (void)far;
    (void)hidden;
    (void)outOfRange;
}

TEST_F(SensorScanTest, ResumesAfterTheNamedObject) {
    GalObj* ship = Make(1, 0, 0, 0);
    ship->current.v[kSvSensor] = 100;
    GalObj* a = Make(2, 1000, 0, 0);
    GalObj* b = Make(2, 2000, 0, 0);
    SensorScan scan;
    // Naming a makes the scan go on behind it, so the first hit is b at distance 2000.
    scan.current = a->uniqueId;
    EXPECT_EQ(NextObjectInSensorRange(ship, scan, 10000), b);
    EXPECT_EQ(+scan.distance, 2000);
    SensorScan gone;
    gone.current = 0xFFFF0001u;  // not among the neighbours: the scan is over at once
    EXPECT_EQ(NextObjectInSensorRange(ship, gone, 10000), nullptr);
    EXPECT_EQ(gone.done, 255);
}

class Arena : public UniverseHarness {};

TEST_F(Arena, CrossingTwoFacesBouncesOnBothAxes) {
    GalObj* centre = Make(59, 0, 0, 0, kArenaCentreId);
    GalObj* ship = Make(0, 40000, 40000, 0);
    ship->radius = 50;
    ship->position = MakePosition(51000, -50001, 10);  // beyond +x (50,500) and -y (50,000)
    ship->velocity[0] = 100;
    ship->velocity[1] = -4000;
    // The extents are full edge lengths around the centre: 101,000 gives faces at 50,500 on either
    // side, 100,000 gives 50,000.
    BoundingBox(ship, 101000, centre->position, 100000, 100000);
    int32_t v[3];
    // The vector is only meaningful when the call returns 1, hence the assertion. The OR is zero
    // only if all three components are, so the ship is back exactly where it was made, z included.
    ASSERT_EQ(RelativeVector(v, ship->position, MakePosition(40000, 40000, 0)), 1);
    EXPECT_EQ(v[0] | v[1] | v[2], 0);
    // A bounce turns the velocity round on the crossed axis. The slow 100 comes back as 1280,
    // while 4000 keeps its size.
    EXPECT_EQ(+ship->velocity[0], -1280);
    EXPECT_EQ(+ship->velocity[1], 4000);
    auto flashes = outputs.Of("effect");
    // One flash for each face crossed, sized like the ship's radius, but a single flush for the
    // whole bounce.
    ASSERT_EQ(flashes.size(), 2u);
    EXPECT_EQ(flashes[0].value, 46);
    EXPECT_EQ(flashes[0].size, 50);
    EXPECT_EQ(outputs.Of("flush").size(), 1u);
}

TEST_F(Arena, InsideTheBoxNothingHappens) {
    GalObj* ship = Make(1, 1000, 2000, 3000);
    ship->velocity[2] = 77;
    BoundingBox(ship, 101000, MakePosition(0, 0, 0), 100000, 100000);
    EXPECT_EQ(+ship->velocity[2], 77);
    EXPECT_TRUE(outputs.events.empty());
}

TEST_F(Arena, ObjectInAnotherSectorIsFatal) {
    // The cast comes before the shift because shifting a 32-bit int by 32 is undefined.
    GalObj* ship = Make(1, int64_t(9) << 32, 0, 0);
    EXPECT_FATAL(BoundingBox(ship, 101000, MakePosition(0, 0, 0), 100000, 100000),
                 "Error 323: Object is not in the same sector as bounding box");
}

}  // namespace

namespace {

class ModelRadius : public UniverseHarness {
protected:
    ModelRadius() { fixtureResources[300] = BuildModelFixture({1234.9f, 77.5f}); }
};

TEST_F(ModelRadius, NodeRadiusTruncated) {
    // Rounding would give 1235 here; the fraction is dropped.
    EXPECT_EQ(GetModelRadius(300, 0), 1234);
    EXPECT_EQ(GetModelRadius(300, 1), 77);
}

}  // namespace
