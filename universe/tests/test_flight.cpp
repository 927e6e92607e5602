// The player ship's flight model: stick shaping, thrust under the physics levels, inertia
// compensation, turning, overspeed, warnings, the control source and the action table.
#include <cstdlib>

#include <string>

#include "universe/flight/flight.h"
#include "universe/objects.h"
#include "universe/tests/test_flight_fixture.h"

namespace {

// ---- stick shaping ----

struct ShapeCase {
    // Here the axis runs from -63 to 63, and the scale is the result at full deflection.
    int32_t axis, scale, expected;
};

TEST(StickShaping, IsQuadraticWithFullDeflectionGivingTheScale) {
    // The result is axis x |axis| x scale / 3969, cut toward zero, with 3969 = 63 x 63. So 1 x
    // 3969 / 3969 gives 1 but 3968 / 3969 gives 0, and 32 at scale 3969 gives 1024. The last case
    // has a product far beyond 32 bits, so the multiplication needs a wider type.
    const ShapeCase cases[] = {
        {63, 800, 800}, {-63, 800, -800}, {1, 3969, 1}, {1, 3968, 0}, {1, 800, 0},
        {32, 3969, 1024}, {-32, 3969, -1024}, {0, 800, 0}, {63, 2000000000, 2000000000},
    };
    for (const auto& c : cases) EXPECT_EQ(ShapeStick(c.axis, c.scale), c.expected) << c.axis << " " << c.scale;
}

// ---- manoeuvres per physics level ----

struct Manoeuvre {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // characters GoogleTest accepts there.
    const char* name;
    // The physics level handed to SetPhysics; the table runs from 0 to 100, and lower levels boost
    // braking more.
    int32_t physics;
    bool inertia;
    int32_t startZ;     // initial forward velocity
    int forward;        // forward stick
    int ticks;
    int32_t expectedZ;  // forward velocity afterwards
};

class FlightManoeuvres : public FlightHarness, public ::testing::WithParamInterface<Manoeuvre> {};

TEST_P(FlightManoeuvres, GiveTheExpectedForwardVelocity) {
    // Two rows traced: half stick gives 800 x 1024 / 3969 = 206 per tick, so 824 after four;
    // braking at level 0 gives 800 x 2 x 4 = 6400, so 30000 falls to 23600.
    const Manoeuvre& m = GetParam();
    SetPhysics(m.physics);
    GalObj* ship = MakePlayerShip();
    WithPilot(ship, [&](PlayerPilotState& p) { p.inertiaOn = m.inertia ? 1 : 0; });
    ship->velocity[2] = m.startZ;
    // The fourth argument is the forward stick and the fifth the lateral one; the third is roll.
    control = Stick(0, 0, 0, m.forward, 0, 0);
    // With inertia on and the stick at rest, compensation works toward set speed 0 but is held to
    // 1,000 per tick by the thrusters: 5000 becomes 3000 after two ticks.
    Tick(m.ticks);
    EXPECT_EQ(+ship->velocity[2], m.expectedZ);
    EXPECT_EQ(+ship->velocity[0], 0);
    EXPECT_EQ(+ship->velocity[1], 0);
}

// Forward thrust 800 on a mass of 16384 gives 800 per tick; braking at 30,000 straight back is
// boosted by 1 + 30000/30000 = 2, times (-2d)^n with d = -1: n = 0 from 51 to 99, 1 at 1..50,
// 2 at 0.
const Manoeuvre kManoeuvres[] = {
    {"AccelerateRealistic", 100, false, 0, 63, 5, 4000},
    {"AccelerateUltraCheezy", 0, false, 0, 63, 5, 4000},
    {"HalfStickQuarterThrust", 100, false, 0, 32, 4, 4 * (800 * 32 * 32 / 3969)},
    {"BrakeRealistic", 100, false, 30000, -63, 1, 29200},
    {"BrakeAlmostReal", 80, false, 30000, -63, 1, 28400},
    {"BrakeAt99", 99, false, 30000, -63, 1, 28400},
    {"BrakeSimplified", 50, false, 30000, -63, 1, 26800},
    {"BrakeCheezy", 20, false, 30000, -63, 1, 26800},
    {"BrakeUltraCheezy", 0, false, 30000, -63, 1, 23600},
    {"SlowShipNeverBoosted", 0, false, 10000, -63, 1, 9200},
    {"ThrustWithTheMotionNotBoosted", 0, false, 30000, 63, 1, 30800},
    {"InertiaHoldsAndRaisesSetSpeed", 100, true, 0, 63, 3, 2400},
    {"InertiaCapacityLimited", 100, true, 5000, 0, 2, 3000},
};

// The lambda names each instance after its row, so a failure shows the manoeuvre instead of an
// index.
INSTANTIATE_TEST_SUITE_P(PerPhysicsLevel, FlightManoeuvres, ::testing::ValuesIn(kManoeuvres),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlightHarness, BrakingBoostFollowsTheDirectionNotJustTheAxis) {
    // Braking sideways at an angle below 120 degrees against the motion is not boosted.
    SetPhysics(0);
    GalObj* ship = MakePlayerShip();
    WithPilot(ship, [](PlayerPilotState& p) { p.inertiaOn = 0; });
    ship->velocity[2] = 30000;
    control = Stick(0, 0, 0, 0, 63, 0);  // lateral only: perpendicular to the motion
    Tick();
    // The lateral stick at full gives 400, the plain figure. The motion is at 90 degrees to the
    // thrust, so even physics level 0 adds nothing, though 30,000 would be fast enough for a
    // boost.
    EXPECT_EQ(+ship->velocity[0], 400);
    EXPECT_EQ(+ship->velocity[2], 30000);
}

TEST_F(FlightHarness, ThrustIsTurnedIntoUniverseAxes) {
    GalObj* ship = MakePlayerShip();
    WithPilot(ship, [](PlayerPilotState& p) { p.inertiaOn = 0; });
    // Angles count 65536 to the full turn, so 16384 is 90 degrees.
    ship->orientation = Orientation{16384, 0, 0};  // a quarter turn of yaw
    control = Stick(0, 0, 0, 63, 0, 0);
    Tick();
    Vector32 back = Velocity(ship);
    // Turning the velocity back into the ship's axes checks the thrust without fixing which way
    // yaw turns; the tolerance of 1 takes up rounding.
    RotateVectorByAngles(back, ship->orientation);
    EXPECT_NEAR(back.z, 800, 1);
    EXPECT_NEAR(back.x, 0, 1);
    EXPECT_EQ(+ship->velocity[2], 0);
    EXPECT_NE(+ship->velocity[0], 0);
}

// ---- inertia compensation ----

struct DriftCase {
    int32_t drift;
    int32_t expectedAfter;
};

TEST_F(FlightHarness, InertiaCompensationCancelsDriftAboveFourUnits) {
    // Four units either way are left alone and five are cancelled completely, so the limit itself
    // belongs to the tolerated drift.
    for (const DriftCase c : {DriftCase{5, 0}, DriftCase{-5, 0}, DriftCase{4, 4}, DriftCase{-4, -4}}) {
        GalObj* ship = MakePlayerShip();
        ship->velocity[0] = c.drift;
        // The stick is at rest and inertia compensation is on from the pilot's creation, so any
        // change comes from the compensation alone.
        control = EmptyControlRecord();
        Tick();
        EXPECT_EQ(+ship->velocity[0], c.expectedAfter) << "drift " << c.drift;
        RemoveObject(ship);
    }
}

TEST_F(FlightHarness, StopShipBringsTheShipToRest) {
    GalObj* ship = MakePlayerShip();
    WithPilot(ship, [](PlayerPilotState& p) { p.inertiaOn = 0; });
    ship->velocity[0] = 700;
    ship->velocity[1] = -300;
    ship->velocity[2] = 2500;
    Act(kActStopShip);  // inertia compensation comes on with set speed 0
    EXPECT_EQ(+Pilot(ship).inertiaOn, 1);
    // At 1,000 per tick the forward 2500 needs three ticks, so four leave one to spare.
    Tick(4);
    EXPECT_EQ(+ship->velocity[0], 0);
    EXPECT_EQ(+ship->velocity[1], 0);
    EXPECT_EQ(+ship->velocity[2], 0);
    const UniversePosition rest = ship->position;
    Tick(10);
    // Comparing the whole position byte by byte catches even a creep smaller than one unit, which
    // a check of the velocity would miss.
    EXPECT_EQ(std::memcmp(&rest, &ship->position, sizeof rest), 0);
}

TEST_F(FlightHarness, InertiaToggleTakesTheCurrentSpeedAsSetSpeed) {
    GalObj* ship = MakePlayerShip();
    WithPilot(ship, [](PlayerPilotState& p) { p.inertiaOn = 0; });
    ship->velocity[2] = 1234;
    Act(kActInertiaToggle);
    EXPECT_EQ(+Pilot(ship).inertiaOn, 1);
    // Taking over the present speed is what keeps the ship from braking when compensation comes
    // on; a set speed of 0 would pull 1234 down during the next ticks.
    EXPECT_EQ(+Pilot(ship).setSpeed, 1234);
    EXPECT_EQ(HudCount(kHudInertiaOn), 1);
    Tick(5);
    EXPECT_EQ(+ship->velocity[2], 1234);
    Act(kActInertiaToggle);
    EXPECT_EQ(+Pilot(ship).inertiaOn, 0);
    EXPECT_EQ(HudCount(kHudInertiaOff), 1);
}

TEST_F(FlightHarness, PoorAvionicsForceInertiaCompensationAndFlightLockOff) {
    ShipSetup setup;
    // With weak avionics a single tick is enough to clear inertia compensation, the flight lock
    // and the target, although all three are set beforehand.
    setup.weakAvionics = true;
    GalObj* ship = MakePlayerShip(setup);
    GalObj* target = MakeShip(1, 5000);
    WithPilot(ship, [&](PlayerPilotState& p) {
        p.target = target->uniqueId;
        p.flightLock = 50;
    });
    Tick();
    const PlayerPilotState p = Pilot(ship);
    EXPECT_EQ(+p.inertiaOn, 0);
    EXPECT_EQ(+p.flightLock, 0);
    EXPECT_EQ(+p.target, 0u);
    // Switching on by hand is refused as well, with a message to the pilot.
    Act(kActInertiaToggle);
    EXPECT_EQ(HudCount(kHudUnableCpu), 1);
    EXPECT_EQ(HudCount(kHudInertiaOff), 1);
    EXPECT_EQ(+Pilot(ship).inertiaOn, 0);
}

// ---- flight lock ----

TEST_F(FlightHarness, FlightLockMatchesTheTargetsVelocityAndEndsWithIt) {
    GalObj* ship = MakePlayerShip();
    GalObj* target = MakeShip(1, 100000);
    target->velocity[2] = 2000;
    ship->base.v[kSvSensor] = ship->current.v[kSvSensor] = 1000;  // a target out of sensor range is dropped
    WithPilot(ship, [&](PlayerPilotState& p) { p.target = target->uniqueId; });
    Act(kActFlightLock);
    EXPECT_EQ(HudCount(kHudFlightLockOn), 1);
    // The reference is taken from the target as the lock goes on, without waiting for the periodic
    // refresh.
    EXPECT_EQ(+Pilot(ship).reference[2], 2000);
    // Closing a gap of 2000 takes two ticks at 1,000 each, so four are enough.
    Tick(4);  // inertia compensation holds set speed 0 relative to the target
    EXPECT_EQ(+ship->velocity[2], 2000);
    EXPECT_EQ(+Pilot(ship).lockForwardSpeed, 0);
    // The reference is refreshed every 120 steps.
    target->velocity[2] = 3000;
    // 130 ticks cover a complete refresh interval wherever it began and leave at least one tick to
    // make up the 1000 that the target gained.
    Tick(130);
    EXPECT_EQ(+Pilot(ship).reference[2], 3000);
    EXPECT_EQ(+ship->velocity[2], 3000);
    RemoveObject(target);
    // One tick after the target is gone the lock is off; the ship keeps no lock on an object that
    // no longer exists.
    Tick();
    EXPECT_EQ(+Pilot(ship).flightLock, 0);
}

TEST_F(FlightHarness, FlightLockNeedsATarget) {
    GalObj* ship = MakePlayerShip();
    // Without a target the action does nothing and also shows no message.
    Act(kActFlightLock);
    EXPECT_EQ(+Pilot(ship).flightLock, 0);
    EXPECT_TRUE(outputs.Of("hud").empty());
}

// ---- turning ----

TEST_F(FlightHarness, TurnRatesApproachTheStickTargetsWithinTheTurningForce) {
    GalObj* ship = MakePlayerShip();
    control = Stick(63, 63, 63, 0, 0, 0);
    Tick();
    // 512 x 50 / 256 = 100 per step for yaw and pitch, 160 for roll.
    EXPECT_EQ(+ship->pitchRate, 100);
    // A positive yaw stick gives a negative yaw rate, unlike pitch and roll.
    EXPECT_EQ(+ship->yawRate, -100);
    EXPECT_EQ(+ship->rollRate, 160);
    // The limits are 1000 x 680 / 256 = 2656 for pitch and yaw and 1000 x 1360 / 256 = 5312 for
    // roll. At 160 per step roll needs 34 steps, so 40 more ticks reach both, and 40 after the
    // release bring them back to 0.
    Tick(40);
    EXPECT_EQ(+ship->pitchRate, 1000 * 680 / 256);
    EXPECT_EQ(+ship->yawRate, -(1000 * 680 / 256));
    EXPECT_EQ(+ship->rollRate, 1000 * 1360 / 256);
    control = EmptyControlRecord();
    Tick(40);
    EXPECT_EQ(+ship->pitchRate, 0);
    EXPECT_EQ(+ship->rollRate, 0);
}

TEST_F(FlightHarness, RollAddsUpInTheOrientation) {
    GalObj* ship = MakePlayerShip();
    control = Stick(0, 0, 63, 0, 0, 0);
    Tick(5);
    // The tick turns by the rate of the tick before: 160 + 320 + 480 + 640.
    EXPECT_EQ(+ship->orientation.roll, 1600);
}

TEST_F(FlightHarness, NoTurningWithoutThrusters) {
    ShipSetup setup;
    // Turning is done by the thrusters, so without them the rates stay at zero however far the
    // stick is pushed.
    setup.thrusters = false;
    GalObj* ship = MakePlayerShip(setup);
    control = Stick(63, 0, 63, 0, 0, 0);
    Tick(3);
    EXPECT_EQ(+ship->pitchRate, 0);
    EXPECT_EQ(+ship->rollRate, 0);
}

// ---- ApplyShipThrust ----

class ThrustHarness : public FlightHarness {
protected:
    // Calls ApplyShipThrust without a tick around it. The function works on the vector it is
    // given, so the velocity is copied in and written back here. The factor f counts 256 as full
    // thrust.
    bool Thrust(GalObj* ship, int32_t x, int32_t y, int32_t z, int32_t f = 256) {
        // ApplyShipThrust takes no ship as an argument and learns of it through the current
        // object, which is therefore set for the call and cleared after it.
        SetCurrentObject(ship);
        Vector32 v = Velocity(ship);
        const bool applied = ApplyShipThrust(v, ship->orientation, x, y, z, f, 1);
        ship->velocity[0] = v.x;
        ship->velocity[1] = v.y;
        ship->velocity[2] = v.z;
        SetCurrentObject(nullptr);
        return applied;
    }
    int32_t PowerOf(GalObj* ship, int32_t kind) {
        auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        // A kind that is not in the list gives -1, so a missing gadget cannot pass for one with
        // zero power. With several of one kind the last one counts.
        int32_t power = -1;
        for (int i = 0; i < ship->gadgetCount; ++i)
            if (e[i].kind == kind) power = e[i].power;
        DREXL_UnRequest(e);
        return power;
    }
};

TEST_F(ThrustHarness, ThrustersClampEachAxisToTheirCapacity) {
    GalObj* ship = MakePlayerShip();
    EXPECT_TRUE(Thrust(ship, 9000, -9000, 9000));
    EXPECT_EQ(+ship->velocity[0], kThrusterLateral);
    EXPECT_EQ(+ship->velocity[1], -kThrusterLateral);
    EXPECT_EQ(+ship->velocity[2], kThrusterMain);
    // Power is the share of the main capacity plus both lateral ones that is in use. It reaches
    // 100 only with all three axes at their limit; forward thrust alone stays below that.
    EXPECT_EQ(PowerOf(ship, kGkThruster), 100);
    Thrust(ship, 0, 0, 1000);
    EXPECT_EQ(PowerOf(ship, kGkThruster), 1000 * 100 / (kThrusterMain + 2 * kThrusterLateral));
}

TEST_F(ThrustHarness, CapacityGrowsWithTheStep) {
    GalObj* ship = MakePlayerShip();
    // Three steps pass at once, so the capacity of a single step is multiplied by three and a
    // request of 9000 is cut to 3 x kThrusterMain.
    SetSteps(3, 3);
    Thrust(ship, 0, 0, 9000);
    EXPECT_EQ(+ship->velocity[2], 3 * kThrusterMain);
}

TEST_F(ThrustHarness, ThrottleFactorScalesTheThrust) {
    GalObj* ship = MakePlayerShip();
    Thrust(ship, 0, 0, 800, 128);
    // 800 x 128 / 256 = 400.
    EXPECT_EQ(+ship->velocity[2], 400);
}

TEST_F(ThrustHarness, WithoutThrustersAllThrustComesFromPropulsion) {
    ShipSetup setup;
    setup.thrusters = false;
    setup.engine = true;
    GalObj* ship = MakePlayerShip(setup);
    EXPECT_TRUE(Thrust(ship, 0, 0, 1500));
    EXPECT_EQ(+ship->velocity[2], 1500);
    EXPECT_EQ(PowerOf(ship, kGkEngine), 1500 * 100 / kEngineMain);
    // The indicator is 1 for forward propulsion and 2 for reverse.
    EXPECT_EQ(+ship->thrustIndicator, 1);
    Thrust(ship, 0, 0, -1500);
    EXPECT_EQ(+ship->thrustIndicator, 2);
}

TEST_F(ThrustHarness, PropulsionTakesWhatTheThrustersCannot) {
    ShipSetup setup;
    setup.engine = true;
    GalObj* ship = MakePlayerShip(setup);
    Thrust(ship, 0, 0, 2500);
    EXPECT_EQ(+ship->velocity[2], 2500);
    EXPECT_EQ(PowerOf(ship, kGkThruster), 100 * kThrusterMain / (kThrusterMain + 2 * kThrusterLateral));
    // The thrusters take their 1,000 first and the engine supplies the remaining 1,500 of the
    // 2,500, so each gadget shows power for its own part.
    EXPECT_EQ(PowerOf(ship, kGkEngine), 1500 * 100 / kEngineMain);
}

TEST_F(ThrustHarness, NoFuelNoThrustUnlessDockingOrCapital) {
    GalObj* ship = MakePlayerShip();
    // Only the current value is emptied, because the thrust is applied directly and no tick runs
    // in between.
    ship->current.v[kSvFuel] = 0;
    EXPECT_FALSE(Thrust(ship, 0, 0, 500));
    EXPECT_EQ(+ship->velocity[2], 0);
    GalObj* base = MakeShip(2, 50000);
    ship->dockedAt = base->uniqueId;
    // Being docked at an object in this state lifts the need for fuel: the same ship that was
    // refused above now accelerates.
    ship->dockingState = 2;
    EXPECT_TRUE(Thrust(ship, 0, 0, 500));
    EXPECT_EQ(+ship->velocity[2], 500);

    GalObj* capital = MakePlayerShip();
    // Kind 47 gets thrust with no fuel and without being docked.
    capital->kind = 47;
    capital->current.v[kSvFuel] = 0;
    EXPECT_TRUE(Thrust(capital, 0, 0, 500));
}

TEST_F(ThrustHarness, NoThrustRequestedNoAcceleration) {
    GalObj* ship = MakePlayerShip();
    // The result says whether there was any acceleration, so an empty request gives false even
    // with fuel and thrusters at hand.
    EXPECT_FALSE(Thrust(ship, 0, 0, 0));
}

TEST_F(ThrustHarness, ZeroMassGivesNoAcceleration) {
    ShipSetup setup;
    // Acceleration is force divided by mass, so zero mass has to be caught before the division;
    // the ship then stays at rest.
    setup.mass = 0;
    GalObj* ship = MakePlayerShip(setup);
    EXPECT_FALSE(Thrust(ship, 0, 0, 800));
    EXPECT_EQ(+ship->velocity[2], 0);
}

TEST_F(ThrustHarness, HugeForcesOnTinyMassesSaturateInsteadOfWrapping) {
    ShipSetup setup;
    setup.mass = 1;
    GalObj* ship = MakePlayerShip(setup);
    // With mass 1, the thrust of 1000 becomes 1000 x 16384 = 16,384,000. Added to 2,140,000,000
    // this passes INT32_MAX, and plain 32-bit addition would turn the speed negative.
    ship->velocity[2] = 2140000000;
    Thrust(ship, 0, 0, 1000);
    EXPECT_EQ(+ship->velocity[2], INT32_MAX);
}

TEST_F(ThrustHarness, NpcRequestsAreScaledToTheirTotalCapacity) {
    GalObj* npc = MakePlayerShip();
    // The kind decides whether the request is scaled, so the player's ship is simply given the
    // kind of an NPC.
    npc->kind = 1;
    // 20,000 forward against a total of 1,000 + 500: scaled to 1,500, then clamped to 1,000.
    Thrust(npc, 0, 0, 20000);
    EXPECT_EQ(+npc->velocity[2], kThrusterMain);
}

TEST_F(ThrustHarness, DockedShipTowsItsPartner) {
    GalObj* ship = MakePlayerShip();
    GalObj* host = MakeShip(1, 0);
    // Twice the mass of 16384 at which thrust and acceleration are equal, so 800 gives the host
    // 400. The thrust also leaves stress on the host, not just speed.
    host->current.v[kSvMass] = 32768;
    ship->dockedAt = host->uniqueId;
    ship->dockingState = 5;
    EXPECT_TRUE(Thrust(ship, 0, 0, 800));
    EXPECT_EQ(+host->velocity[2], 400);
    EXPECT_EQ(+host->additions.v[kSvStress], 8000);
}

// ---- overspeed and warnings ----

TEST_F(FlightHarness, OverspeedSetsTheWarningAndAddsStress) {
    ShipSetup setup;
    setup.maxSafeSpeed = 20000;
    GalObj* ship = MakePlayerShip(setup);
    WithPilot(ship, [](PlayerPilotState& p) { p.inertiaOn = 0; });
    // Exactly the safe speed is still allowed, so neither warning nor stress appears.
    ship->velocity[2] = 20000;
    Tick();
    EXPECT_EQ(+Pilot(ship).warnings & kWarnOverspeed, 0);
    EXPECT_EQ(+ship->additions.v[kSvStress], 0);
    ship->velocity[2] = 30000;
    Tick();
    EXPECT_NE(+Pilot(ship).warnings & kWarnOverspeed, 0);
    // Stress grows by eight for each unit above the safe speed: 30000 - 20000 = 10000 gives 80,000
    // in one tick.
    EXPECT_EQ(+ship->additions.v[kSvStress], 10000 * 8);
    // The shake is at most excess x 16384 / 6,400,000 per axis.
    EXPECT_LE(std::abs(ship->yawRate), 26);
    EXPECT_LE(std::abs(ship->pitchRate), 26);
    EXPECT_LE(std::abs(ship->rollRate), 26);
}

struct WarningCase {
    const char* name;
    int value;
    // The figure written to the ship: one step past the threshold in the table of warnings,
    // exactly on it in the quiet one.
    int32_t set;
    uint8_t bit;
};

TEST_F(FlightHarness, WarningBitsTriggerAtTheirThresholds) {
    const WarningCase cases[] = {
        {"stress", kSvStress, 1000001, kWarnStress},
        {"heat", kSvHeat, 1000001, kWarnHeat},
        {"radiation", kSvRadiation, 1000001, kWarnRadiation},
        {"life support", kSvLifeSupport, 57599, kWarnLifeSupport},
        {"fuel", kSvFuel, 9999, kWarnFuel},
        {"energy", kSvEnergy, 9999, kWarnEnergy},
        {"hull", kSvHull, 1999, kWarnHull},
    };
    // Exactly on the limit no warning comes: stress must be above 1,000,000, while life support,
    // fuel, energy and hull must fall below theirs.
    const WarningCase quiet[] = {
        {"stress", kSvStress, 1000000, 0}, {"life support", kSvLifeSupport, 57600, 0},
        {"fuel", kSvFuel, 10000, 0},       {"energy", kSvEnergy, 10000, 0},
        {"hull", kSvHull, 2000, 0},
    };
    for (const auto& c : cases) {
        GalObj* ship = MakePlayerShip();
        // Base and current values are set together so that the tick finds the same figure in both.
        ship->base.v[c.value] = ship->current.v[c.value] = c.set;
        Tick();
        // The complete set of warnings is compared, so a case also fails if a second bit comes on.
        EXPECT_EQ(+Pilot(ship).warnings, c.bit) << c.name;
        RemoveObject(ship);
    }
    for (const auto& c : quiet) {
        GalObj* ship = MakePlayerShip();
        ship->base.v[c.value] = ship->current.v[c.value] = c.set;
        Tick();
        EXPECT_EQ(+Pilot(ship).warnings, 0) << c.name;
        RemoveObject(ship);
    }
    GalObj* ship = MakePlayerShip();
    // A running overload timer raises the fuel and energy bits although the amounts themselves are
    // normal.
    ship->fuelOverloadTimer = 10;
    ship->energyOverloadTimer = 10;
    Tick();
    EXPECT_EQ(+Pilot(ship).warnings, kWarnFuel | kWarnEnergy);
}

TEST_F(FlightHarness, EmptyEnergySwitchesMainPowerOffAndThePowerLevelFalls) {
    GalObj* ship = MakePlayerShip();
    // A negative store is lifted to exactly 0 by the tick, and the same tick switches main power
    // off.
    ship->base.v[kSvEnergy] = -50;
    ship->current.v[kSvEnergy] = 0;
    SetSteps(3, 3);
    Tick();
    EXPECT_EQ(+ship->base.v[kSvEnergy], 0);
    EXPECT_EQ(+Pilot(ship).mainPower, 0);
    Tick();
    // The level falls by one per step: the first tick switches the power off and the second, with
    // three steps, takes 100 to 97.
    EXPECT_EQ(+Pilot(ship).powerLevel, 97);
    Act(kActMainPower);  // no energy: cannot be switched on
    EXPECT_EQ(+Pilot(ship).mainPower, 0);
}

// ---- the control source ----

TEST_F(FlightHarness, APilotWithoutControlDiesAfter120Steps) {
    GalObj* ship = MakePlayerShip();
    // Condition 0 takes control away from the pilot. The countdown ends on step 120 exactly: after
    // 119 the hull still holds, and one more sets it to 0.
    WithPilot(ship, [](PlayerPilotState& p) { p.condition = 0; });
    control = Stick(0, 0, 0, 63, 0, 0);  // ignored: the pilot has no control
    Tick(119);
    EXPECT_GT(+ship->base.v[kSvHull], 0);
    EXPECT_EQ(+ship->velocity[2], 0);
    Tick();
    EXPECT_EQ(+ship->base.v[kSvHull], 0);
}

TEST_F(FlightHarness, AnalogThrottleMapsTheByteToPercent) {
    GalObj* ship = MakePlayerShip();
    // Bytes outside 0..63 (200 reads as -56) are held to the range.
    for (const auto& [byte, percent] : {std::pair{63, 100}, {32, 50}, {0, 0}, {200, 0}, {100, 100}}) {
        // The percentage is byte x 100 / 63 cut down, so 32 gives 3200 / 63 = 50. The byte is read
        // as signed: 200 is negative and ends at 0, while 100 is held to 63 and gives 100.
        control = EmptyControlRecord();
        control.throttle = static_cast<uint8_t>(byte);
        Tick();
        EXPECT_EQ(+Pilot(ship).throttle, percent) << byte;
    }
    control = EmptyControlRecord();  // 255: no analog throttle, the value stays
    Tick();
    EXPECT_EQ(+Pilot(ship).throttle, 100);
}

// ---- the action table ----

TEST_F(FlightHarness, ThrottleStepsStayWithinZeroAndHundred) {
    GalObj* ship = MakePlayerShip();
    Act(kActIncThrust);
    EXPECT_EQ(+Pilot(ship).throttle, 100);
    // Steps are 10 wide and the throttle starts at 100, so ten steps reach 0 and the last two
    // check that it goes no lower.
    for (int i = 0; i < 12; ++i) Act(kActDecThrust);
    EXPECT_EQ(+Pilot(ship).throttle, 0);
    Act(kActIncThrust);
    EXPECT_EQ(+Pilot(ship).throttle, 10);
}

TEST_F(FlightHarness, ScanRangeNeverLeavesItsLimits) {
    GalObj* ship = MakePlayerShip();
    Act(kActIncScan);
    EXPECT_EQ(+Pilot(ship).scanRange, 3990000);
    // The repeat counts are larger than needed on purpose: the range must stop exactly at its
    // maximum and then at its minimum, not step past either.
    for (int i = 0; i < 10; ++i) Act(kActIncScan);
    EXPECT_EQ(+Pilot(ship).scanRange, kScanRangeMax);
    for (int i = 0; i < 40; ++i) Act(kActDecScan);
    EXPECT_EQ(+Pilot(ship).scanRange, kScanRangeMin);
}

TEST_F(FlightHarness, SelectWeaponSkipsUnpoweredEntriesAndKeepsTheSelectionWithoutAny) {
    GalObj* ship = MakePlayerShip();
    WithPilot(ship, [](PlayerPilotState& p) {
        p.weaponCount = 3;
        // All three entries share bay 3, so one powered weapon there later serves each of them.
        for (int i = 0; i < 3; ++i) {
            p.weapons[i].weaponType = 3;
            p.weapons[i].bayCount = 1;
            p.weapons[i].bays[0] = 3;
        }
        p.selectedWeapon = 1;
    });
    Act(kActSelectWeapon);
    EXPECT_EQ(+Pilot(ship).selectedWeapon, 1);  // no weapon gadget has power
    // A powered weapon in bay 3 makes every entry of that bay usable: the next one is chosen.
    auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
    // The new entry is written just behind the last one in use, so the list needs spare room. It
    // joins the list only when gadgetCount is raised below, after the block has been given back.
    GadgetEntry& w = e[ship->gadgetCount];
    w = GadgetEntry{};
    w.type = kFgWeapon;
    w.kind = kGkWeapon;
    w.bay = 3;
    w.subIndex = 3;
    w.condition = 100;
    w.power = 100;
    w.on = 1;
    DREXL_UnRequest(e);
    ship->gadgetCount = static_cast<uint8_t>(ship->gadgetCount + 1);
    Act(kActSelectWeapon);
    EXPECT_EQ(+Pilot(ship).selectedWeapon, 2);
    // After the last entry the selection wraps around to the first: 1, 2, then 0.
    Act(kActSelectWeapon);
    EXPECT_EQ(+Pilot(ship).selectedWeapon, 0);
}

TEST_F(FlightHarness, MultifireAndFlaresReport) {
    GalObj* ship = MakePlayerShip();
    Act(kActToggleMultifire);  // no weapons: nothing
    EXPECT_TRUE(outputs.Of("hud").empty());
    // The toggle asks only for a weapon count above zero; no weapon gadget has to be fitted.
    WithPilot(ship, [](PlayerPilotState& p) { p.weaponCount = 1; });
    Act(kActToggleMultifire);
    EXPECT_EQ(HudCount(kHudMultifireOn), 1);
    Act(kActToggleMultifire);
    EXPECT_EQ(HudCount(kHudMultifireOff), 1);
    Act(kActFireFlare);
    EXPECT_EQ(HudCount(kHudNoFlares), 1);
}

// A base in docking range with one docking pair and a launch point, so that the docking
// autopilot, once on, keeps flying.
class DockingFlight : public FlightHarness {
protected:
    static constexpr int kDockModel = 930;
    // Filled in the constructor so that the model is there before any test makes a base. The pair
    // lies at 3000 and 1500 on the z axis, and the third point at 2000 between them.
    DockingFlight() {
        fixtureResources[kDockModel] = BuildPointModelFixture(1000, {{8, 0, 2, {0, 0, 3000}, {0, 0, 0}},
                                                                     {137, 0, 3, {0, 0, 1500}, {0, 0, 0}},
                                                                     {3, 0, 4, {0, 0, 2000}, {0, 0, 0}}});
    }
    GalObj* Base(int64_t x) {
        GalObj* b = MakeShip(2, x);
        b->modelId = kDockModel;
        // The wide radius gives a docking range of at least 3 x 40000 = 120,000, so a base 100,000
        // away is still accepted.
        b->radius = 40000;
        return b;
    }
};

TEST_F(DockingFlight, DockTogglesTheAutopilot) {
    GalObj* ship = MakePlayerShip();
    GalObj* base = Base(100000);
    ship->dockedAt = base->uniqueId;
    Act(kActDock);
    EXPECT_EQ(+Pilot(ship).autopilotOn, 1);
    EXPECT_EQ(HudCount(kHudBeginDocking), 1);
    Act(kActDock);  // the autopilot flew one tick toward the base; far from its point, Dock ends it
    EXPECT_EQ(+Pilot(ship).autopilotOn, 0);
    EXPECT_EQ(+Pilot(ship).autopilotFuel, -1);
    // Ending the approach undoes all of it: the ship lets go of the base, the docking state
    // returns to 0 and the autopilot's fuel to -1.
    EXPECT_EQ(+ship->dockedAt, 0u);
    EXPECT_EQ(+ship->dockingState, 0);
    EXPECT_EQ(HudCount(kHudAbortDocking), 1);
}

TEST_F(DockingFlight, DockNearTheDockingPointKeepsTheAutopilotOn) {
    GalObj* ship = MakePlayerShip();
    GalObj* base = Base(5000);  // the launch point lies 2,000 beside the base: within 7,500 of the ship
    ship->dockedAt = base->uniqueId;
    WithPilot(ship, [](PlayerPilotState& p) {
        p.autopilotOn = 1;
        p.autopilotFuel = -1;
    });
    // From the ship to the launch point it is 5000 across and 2000 along, about 5,385 and so
    // inside the 7,500. Dock then neither ends the approach nor shows a message.
    Act(kActDock);
    EXPECT_EQ(+Pilot(ship).autopilotOn, 1);
    EXPECT_TRUE(outputs.Of("hud").empty());
}

TEST_F(FlightHarness, SelfDestructCreditsTheShipItself) {
    GalObj* ship = MakePlayerShip();
    const uint32_t id = ship->uniqueId;
    Act(kActSelfDestruct);
    EXPECT_EQ(+ship->base.v[kSvHull], 0);
    // The ship is entered as its own last attacker, so the loss is credited to nobody else.
    EXPECT_EQ(+ship->lastAttacker, id);
}

TEST_F(FlightHarness, AuxDeviceTogglesOnlyABoundGadgetInTheList) {
    GalObj* ship = MakePlayerShip();
    WithPilot(ship, [](PlayerPilotState& p) {
        p.auxDevices[0] = 1;    // the thruster entry
        p.auxDevices[1] = 200;  // beyond the list
    });
    // The second device, bound to an entry outside the list, is pressed first: it must change
    // nothing, so that the first device then finds its gadget still on and switches it off.
    Act(kActAuxDevice1 + 1);
    Act(kActAuxDevice1);
    auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
    EXPECT_EQ(e[1].on, 0);
    EXPECT_EQ(e[1].power, 0);
    DREXL_UnRequest(e);
}

TEST_F(FlightHarness, TargetLastCommAndCycleDisplays) {
    GalObj* ship = MakePlayerShip();
    GalObj* caller = MakeShip(1, 3000);
    WithPilot(ship, [&](PlayerPilotState& p) {
        p.lastCaller = caller->uniqueId;
        p.targetSubsystem = 4;
    });
    Act(kActTargetLastComm);
    EXPECT_EQ(+Pilot(ship).target, +caller->uniqueId);
    // Choosing a new target drops the subsystem picked on the old one, because that number would
    // mean nothing there.
    EXPECT_EQ(+Pilot(ship).targetSubsystem, -1);
    Act(kActCycleMfd1);
    Act(kActCycleMfd2);
    // Each action moves its own display by one page, so the two can stand on different pages.
    EXPECT_EQ(+Pilot(ship).mfdPage[0], 2);
    EXPECT_EQ(+Pilot(ship).mfdPage[1], 3);
}

TEST_F(FlightHarness, AnUndersizedAuxBlockIsLeftAlone) {
    GalObj* ship = MakeShip(0);
    uint16_t handle = 0;
    // At 16 bytes the block is too small for a pilot's state. The tick must notice this and leave
    // the ship as it is, since reading or writing the state would run past the end of the block.
    void* small = DREXL_NewHandle(&handle, 16);
    DREXL_UnRequest(small);
    ship->auxHandle = handle;
    ship->velocity[2] = 77;
    Tick();
    EXPECT_EQ(+ship->velocity[2], 77);
}

TEST(PilotState, StartsWithTheCreationValues) {
    PlayerPilotState p{};
    InitPlayerPilotState(p, 7);
    EXPECT_EQ(+p.condition, 100);
    EXPECT_EQ(+p.clientSlot, 7);
    EXPECT_EQ(+p.throttle, 100);
    EXPECT_EQ(+p.inertiaOn, 1);
    EXPECT_EQ(+p.scanRange, kScanRangeInitial);
    EXPECT_EQ(+p.powerLevel, 100);
    EXPECT_EQ(+p.mainPower, 1);
    // Entry 0 is a valid place in the gadget list, so an unbound device needs 255, and clearing
    // the state to zero would not be enough.
    EXPECT_EQ(+p.auxDevices[4], 255);
    EXPECT_EQ(+p.pendingItem, 255);
    EXPECT_EQ(+p.autoFrequency, 1);
}

}  // namespace
