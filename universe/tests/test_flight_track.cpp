// A player ship flies out from its base under a recorded control sequence in a universe stepped
// by the universe tick, and a second run from the same start reproduces its track exactly.
#include <cstring>
#include <vector>

#include "universe/objects.h"
#include "universe/tests/test_flight_fixture.h"

namespace {

// One stretch of the recording: this record for this many frames at this step.
struct Segment {
    int frames;
    int32_t step;
    ControlRecord record;
};

ControlRecord Record(int pitch, int yaw, int roll, int forward, int lateral, int vertical, int32_t action = 0,
                     int throttle = -1, bool fire = false) {
    ControlRecord c = EmptyControlRecord();
    c.pitch = static_cast<int8_t>(pitch);
    c.yaw = static_cast<int8_t>(yaw);
    c.roll = static_cast<int8_t>(roll);
    c.thrustForward = static_cast<int8_t>(forward);
    c.thrustSideways = static_cast<int8_t>(lateral);
    c.thrustVertical = static_cast<int8_t>(vertical);
    c.action = action;
    c.throttle = static_cast<uint8_t>(throttle);
    c.fire = fire ? 1 : 0;
    return c;
}

// Leave the base at full thrust, switch inertia compensation off, climb and roll away, run over
// the safe speed (random shake), brake, slide sideways, then stop.
const std::vector<Segment>& Recording() {
    static const std::vector<Segment> r = {
        {10, 1, Record(0, 0, 0, 63, 0, 0)},
        {1, 2, Record(0, 0, 0, 63, 0, 0, kActInertiaToggle)},
        {40, 3, Record(-40, 0, 0, 63, 0, 20)},
        {30, 2, Record(0, 25, 63, 63, 0, 0, 0, 40)},
        {1, 4, Record(0, 0, 0, 63, 0, 0, kActIncThrust)},
        {60, 4, Record(10, -63, 0, 63, 30, 0, 0, 63, true)},
        {25, 6, Record(0, 0, 0, -63, 0, 0)},
        {1, 5, Record(0, 0, 0, 0, 0, 0, kActStopShip)},
        {40, 1, Record(0, 0, -20, 0, -63, 0)},
        {200, 3, Record(0, 0, 0, 0, 0, 0)},
    };
    return r;
}

// Position, velocity and orientation of the ship after each frame.
struct TrackPoint {
    UniversePosition position;
    int32_t velocity[3];
    Orientation orientation;
    int16_t rates[3];
    uint8_t warnings;
    bool operator==(const TrackPoint& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

class FlightTrack : public FlightHarness {
protected:
    std::vector<TrackPoint> Fly() {
        ClearUniverse();
        Seed(1);
        Sim().frame = 0;
        SetSteps(1, 1);
        GalObj* base = MakeShip(2, 0, 1000000);
        base->radius = 2000;
        base->current.v[kSvMass] = 1000000;
        ShipSetup setup;
        setup.engine = true;
        setup.maxSafeSpeed = 12000;
        GalObj* ship = MakePlayerShip(setup, 2500);
        start_ = ship->position;
        std::vector<TrackPoint> track;
        int32_t before = 1;
        for (const Segment& s : Recording()) {
            control = s.record;
            for (int i = 0; i < s.frames; ++i) {
                SetSteps(s.step, before);
                before = s.step;
                Tick();
                TrackPoint p{};
                p.position = ship->position;
                std::memcpy(p.velocity, ship->velocity, sizeof p.velocity);
                p.orientation = ship->orientation;
                p.rates[0] = ship->yawRate;
                p.rates[1] = ship->pitchRate;
                p.rates[2] = ship->rollRate;
                p.warnings = Pilot(ship).warnings;
                track.push_back(p);
            }
        }
        return track;
    }
    UniversePosition start_{};
};

TEST_F(FlightTrack, ARecordedFlightOutOfTheBaseReproducesItsTrack) {
    const std::vector<TrackPoint> first = Fly();
    const std::vector<TrackPoint> second = Fly();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_TRUE(first[i] == second[i]) << "tracks part at frame " << i;

    // The ship left the base, went over the safe speed on the way, and ended at rest.
    int32_t offset[3];
    ASSERT_EQ(RelativeVector(offset, first.back().position, start_), 1);
    EXPECT_GT(ApproxLength3D(offset[0], offset[1], offset[2]), 100000);
    bool overspeed = false;
    for (const TrackPoint& p : first) overspeed |= (p.warnings & kWarnOverspeed) != 0;
    EXPECT_TRUE(overspeed);
    // At rest within the drift that inertia compensation leaves alone (4 units per ship axis).
    const int32_t* v = first.back().velocity;
    EXPECT_LE(FloatLength3D(v[0], v[1], v[2]), 6);
}

TEST_F(FlightTrack, AnotherSeedGivesAnotherShakeOverTheSafeSpeed) {
    // The overspeed shake draws from the simulation generator: the track depends on its seed,
    // which is what makes the replay above a real test of the generator's use.
    const std::vector<TrackPoint> first = Fly();
    ClearUniverse();
    Seed(99);
    {
        // Same flight with a different seed.
        Sim().frame = 0;
        SetSteps(1, 1);
        GalObj* base = MakeShip(2, 0, 1000000);
        base->radius = 2000;
        ShipSetup setup;
        setup.engine = true;
        setup.maxSafeSpeed = 12000;
        GalObj* ship = MakePlayerShip(setup, 2500);
        int32_t before = 1;
        for (const Segment& s : Recording()) {
            control = s.record;
            for (int i = 0; i < s.frames; ++i) {
                SetSteps(s.step, before);
                before = s.step;
                Tick();
            }
        }
        TrackPoint p{};
        p.position = ship->position;
        EXPECT_NE(std::memcmp(&p.position, &first.back().position, sizeof p.position), 0);
    }
}

}  // namespace
