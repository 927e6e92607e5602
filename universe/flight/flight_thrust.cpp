// Thrust and turning: the sticks shaped into a wanted velocity change and turn rates, and the
// thrust limited by the thrusters and propulsion, with the player's braking assistance.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "foundation/settings.h"
#include "universe/data_records.h"
#include "universe/flight/flight.h"
#include "universe/flight/flight_steps.h"
#include "universe/flight/gadgets.h"
#include "universe/galobj.h"
#include "universe/objects.h"
#include "universe/sim_context.h"
#include "universe/tick.h"
#include "media/services.h"

namespace {

// Turns the sticks into a change of velocity and new turn rates, within what the thrusters and
// propulsion can give. Steer works out the wanted change in ship axes and hands it to
// ApplyShipThrust, which splits it between the two drives, turns it into universe axes and divides
// it by the mass. ApplyShipThrust works on the current object, so a caller must set that first, as
// Steer does before restoring the previous one. The new velocity comes back through the caller's
// vector and the caller stores it; a towed partner's velocity is written directly.
constexpr int32_t kDriftTolerance = 4;
constexpr int32_t kForwardDeadZone = 2;
constexpr int32_t kTurnPower = 10;
constexpr int32_t kAssistMinimumSpeed = 10000;
constexpr int32_t kPartnerMinimumThrust = 25;

// The limit must not be negative, since std::clamp needs its low bound at or below the high one.
int64_t Clamp(int64_t v, int64_t limit) { return std::clamp<int64_t>(v, -limit, limit); }

// Moves a turn rate toward its target by at most `most`; true when it changed.
bool TurnToward(int16_t& rate, int32_t target, int64_t most) {
    // With rate 100, target 130 and most 20 the rate goes to 120, then 130, and then the call
    // reports no change. The result lies between rate and target, so it fits 16 bits as long as
    // the target does; ClampRate sees to that.
    const int64_t delta = Clamp(int64_t{target} - rate, std::max<int64_t>(most, 0));
    if (delta == 0) return false;
    rate = static_cast<int16_t>(rate + delta);
    return true;
}

int16_t ClampRate(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Adds an acceleration times a factor to a velocity, held to 32 bits.
void Accelerate(int32_t velocity[3], const int64_t acc[3], int64_t factor) {
    for (int i = 0; i < 3; ++i) velocity[i] = flight::Saturate(int64_t{velocity[i]} + acc[i] * factor);
}

// The braking boost of the physics levels below 100: thrust pointing more than 120 degrees
// against the motion of a fast ship is multiplied.
bool BrakingBoost(const Vector32& velocity, const int64_t acc[3], int32_t physics, int32_t multiplier, int64_t out[3]) {
    const int32_t speed = ApproxLength3D(velocity);
    if (physics >= 100 || speed <= kAssistMinimumSpeed) return false;
    const float a[3] = {float(acc[0]), float(acc[1]), float(acc[2])};
    const float v[3] = {float(velocity.x), float(velocity.y), float(velocity.z)};
    const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const float lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (la == 0.0f || lv == 0.0f) return false;  // nothing to compare: the normal path
    const float d = (a[0] * v[0] + a[1] * v[1] + a[2] * v[2]) / (la * lv);
    // d is the cosine of the angle between thrust and motion, and -0.5 is 120 degrees. The negated
    // test also turns away a d that is not a number.
    if (!(d < -0.5f)) return false;
    // The integer division gives three grades: physics 51 to 99 gives 0, 1 to 50 gives 1, and 0
    // gives 2.
    const int n = std::clamp((100 - physics) / 50, 0, 2);
    // The value is scaled so that 16384 means no boost. Thrust straight against the motion (d =
    // -1) at speed 30000 gives a factor of 2 x 2 = 4 at physics 50 and 4 x 2 = 8 at physics 0.
    const double boost = 16384.0 * std::pow(-2.0 * d, n) * (1.0 + speed / 30000.0);
    const int64_t k = static_cast<int64_t>(boost) * multiplier;
    for (int i = 0; i < 3; ++i) out[i] = flight::MulDiv64(acc[i], k, 16384);
    return true;
}

}  // namespace

bool ApplyShipThrust(Vector32& velocity, const Orientation& orientation, int32_t x, int32_t y, int32_t z,
                     int32_t f, int32_t m) {
    GalObj* ship = CurrentObject();
    if (!ship) return false;
    GalObj* partner = GetObjectByUniqueId(ship->dockedAt);
    // Without fuel there is no thrust, except for kind 47 and for a ship with a docking partner.
    if (ship->kind != 47 && ship->current.v[kSvFuel] <= 0 && !partner) return false;
    if (x == 0 && y == 0 && z == 0) return false;
    const int64_t step = Sim().step;

    // Capacities of this tick.
    int32_t s1 = 0, s2 = 0;
    SumGadgetKindStats(kGkThruster, ship, s1, s2);
    int64_t main = std::max(s1, 0), lateral = std::max(s2, 0);
    if (partner) {
        // The floor lets a ship with a docking partner manoeuvre even with weak or missing
        // thrusters. It is applied before the scaling by step, so it counts per unit of step like
        // the gadget figures.
        main = std::max<int64_t>(main, kPartnerMinimumThrust);
        lateral = std::max<int64_t>(lateral, kPartnerMinimumThrust);
    }
    int64_t propMain = 0, propLateral = 0;
    const bool propulsion = GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget) != 0;
    if (propulsion) {
        SumGadgetKindStats(kGkEngine, ship, s1, s2);
        propMain = std::max(s1, 0);
        propLateral = std::max(s2, 0);
    }
    main *= step;
    lateral *= step;
    propMain *= step;
    propLateral *= step;

    // NPC ships ask for no more than they have in all.
    int64_t want[3] = {x, y, z};
    if (ship->kind != 0) {
        const int64_t length = ApproxLength3D(x, y, z);
        // Scaling the whole vector keeps its direction: a length of 2000 against a sum of 500
        // quarters each axis. The player's request skips this and is cut axis by axis below, which
        // can bend its direction.
        const int64_t sum = main + lateral + propMain + propLateral;
        if (length > sum)
            for (int64_t& w : want) w = flight::MulDiv64(w, sum, length);
    }

    // Thrusters first, the remainder from propulsion.
    int64_t applied[3] = {0, 0, 0};
    if (main != 0 || lateral != 0) {
        // Sideways and vertical thrust draw on the lateral capacity, forward and reverse on the
        // main one.
        applied[0] = Clamp(want[0], lateral);
        applied[1] = Clamp(want[1], lateral);
        applied[2] = Clamp(want[2], main);
        if (f != 256)
            for (int64_t& a : applied) a = flight::MulDiv64(a, f, 256);
        // Full thrust on the three axes adds up to main + 2 * lateral, which gives 100. The test
        // above keeps the divisor from being zero.
        const int64_t load = (std::llabs(applied[0]) + std::llabs(applied[1]) + std::llabs(applied[2])) * 100 / (main + 2 * lateral);
        SetGadgetKindPower(kGkThruster, ship, static_cast<int32_t>(std::clamp<int64_t>(load, 0, 100)), kAnyGadget, kAnyGadget);
    }
    if (propulsion) {
        // Propulsion is offered what the thrusters left after the throttle factor cut them, and is
        // then cut by the same factor. With a want of 100 forward, main 80, factor 128 and ample
        // propulsion, thrusters give 40, propulsion half of the remaining 60, in total 70.
        int64_t rest[3] = {Clamp(want[0] - applied[0], propLateral), Clamp(want[1] - applied[1], propLateral),
                           Clamp(want[2] - applied[2], propMain)};
        if (f != 256)
            for (int64_t& r : rest) r = flight::MulDiv64(r, f, 256);
        for (int i = 0; i < 3; ++i) applied[i] += rest[i];
        int64_t power = 0;
        if (propMain != 0 || propLateral != 0)
            power = (std::llabs(rest[0]) + std::llabs(rest[1]) + std::llabs(rest[2])) * 100 / (propMain + 2 * propLateral);
        // The floor of 1 keeps propulsion ticking over whenever this point is reached, even if the
        // thrusters covered the whole request.
        power = std::clamp<int64_t>(power, 1, 100);
        if (power > 10) ship->thrustIndicator = applied[2] > 0 ? 1 : 2;
        SetGadgetKindPower(kGkEngine, ship, static_cast<int32_t>(power), kAnyGadget, kAnyGadget);
    }

    // Into universe axes, divided by the mass.
    Vector32 force{flight::Saturate(applied[0]), flight::Saturate(applied[1]), flight::Saturate(applied[2])};
    UnrotateVectorByAngles(force, orientation);
    const int32_t mass = ship->current.v[kSvMass];
    const int32_t forceParts[3] = {force.x, force.y, force.z};
    int64_t acc[3] = {0, 0, 0};
    // A mass of 16384 makes acceleration equal to force; a mass of 32768 halves it. Without a
    // positive mass the acceleration stays zero.
    if (mass > 0)
        for (int i = 0; i < 3; ++i) acc[i] = flight::MulDiv64(forceParts[i], 16384, mass);

    int32_t v[3] = {velocity.x, velocity.y, velocity.z};
    int64_t boosted[3];
    // The boosted acceleration already contains the multiplier m, hence the factor 1; passing m
    // again would apply it twice.
    if (ship->kind == 0 && BrakingBoost(velocity, acc, LiveSettings().game_physics, m, boosted)) Accelerate(v, boosted, 1);
    else Accelerate(v, acc, m);
    velocity = Vector32{v[0], v[1], v[2]};

    // A docked ship tows its partner.
    if (partner && ship->dockingState >= 5) {
        const int32_t partnerMass = partner->current.v[kSvMass];
        for (int i = 0; i < 3; ++i) {
            // The partner gets the same force over its own mass, without boost or multiplier. This
            // overwrites acc, so the return value then tells whether the partner was accelerated.
            acc[i] = partnerMass > 0 ? flight::MulDiv64(forceParts[i], 16384, partnerMass) : 0;
            partner->velocity[i] = flight::Saturate(int64_t{partner->velocity[i]} + acc[i]);
        }
        partner->additions.v[kSvStress] =
            flight::Saturate(int64_t{partner->additions.v[kSvStress]} + int64_t{10} * ApproxLength3D(force));
    }
    return acc[0] != 0 || acc[1] != 0 || acc[2] != 0;
}

namespace flight {

void Steer(GalObj* ship, PlayerPilotState& p, const ControlRecord& r, const Vector32& local) {
    GalObj* previous = CurrentObject();
    SetCurrentObject(ship);
    const int64_t step = Sim().step;
    const int32_t throttle = p.throttle;
    // Throttle is a percentage: 50 with a forward thrust of 400 leaves 200 at full stick.
    const int32_t t6 = Saturate(int64_t{throttle} * ship->current.v[kSvForwardThrust] / 100);
    const int32_t t7 = Saturate(int64_t{throttle} * ship->current.v[kSvLateralThrust] / 100);
    const int32_t forward = r.thrustForward, lateral = r.thrustSideways, vertical = r.thrustVertical;

    Vector32 velocity{ship->velocity[0], ship->velocity[1], ship->velocity[2]};
    if (!p.inertiaOn) {
        ApplyShipThrust(velocity, ship->orientation, Saturate(ShapeStick(lateral, t7) * step),
                        Saturate(ShapeStick(vertical, t7) * step), Saturate(ShapeStick(forward, t6) * step), 256, 1);
    } else {
        if (std::abs(forward) > kForwardDeadZone)
            p.setSpeed = Saturate(int64_t{MulDiv64(int64_t{ship->current.v[kSvForwardThrust]} * step,
                                                   int64_t{throttle} * forward, 6300)} + local.z);
        const int32_t setSpeed = p.setSpeed;
        // Small drift is left alone, so a ship already on its set speed does not thrust over
        // rounding remainders.
        if (std::abs(local.x) > kDriftTolerance || std::abs(local.y) > kDriftTolerance ||
            std::llabs(int64_t{local.z} - setSpeed) > kDriftTolerance || lateral != 0 || vertical != 0) {
            // An axis whose stick is centred asks for the opposite of its drift. ApplyShipThrust
            // limits the request, so cancelling a large drift takes several ticks.
            const int64_t x = lateral != 0 ? ShapeStick(lateral, t7) * step : -int64_t{local.x};
            const int64_t y = vertical != 0 ? ShapeStick(vertical, t7) * step : -int64_t{local.y};
            const int64_t z = int64_t{setSpeed} - local.z;
            ApplyShipThrust(velocity, ship->orientation, Saturate(x), Saturate(y), Saturate(z), 256, 1);
        }
    }
    ship->velocity[0] = velocity.x;
    ship->velocity[1] = velocity.y;
    ship->velocity[2] = velocity.z;

    // Turning toward the stick's rates, within the turning force, while the thrusters can run.
    const int32_t maxTurn = ship->current.v[kSvMaxTurnRate];
    // A maximum turn rate of 256 gives 680 at full pitch or yaw and 1360 at full roll.
    const int32_t pitchTarget = ShapeStick(r.pitch, Saturate(int64_t{maxTurn} * 680 / 256));
    const int32_t yawTarget = -ShapeStick(r.yaw, Saturate(int64_t{maxTurn} * 680 / 256));
    const int32_t rollTarget = ShapeStick(r.roll, Saturate(int64_t{maxTurn} * 1360 / 256));
    // Without a usable thruster the turn rates stay as they are, so a turning ship keeps turning.
    if (GetUsableGadgetKindRating(kGkThruster, ship, kAnyGadget, kAnyGadget) > 0) {
        const int64_t force = ship->current.v[kSvTurningForce];
        const int64_t mostRoll = force * step * 80 / 256;
        const int64_t mostTurn = force * step * 50 / 256;
        int16_t pitch = ship->pitchRate, yaw = ship->yawRate, roll = ship->rollRate;
        bool changed = false;
        // The |= form makes the call whatever changed already holds; a short-circuiting || would
        // skip the remaining axes after the first change.
        changed |= TurnToward(yaw, ClampRate(yawTarget), mostTurn);
        changed |= TurnToward(pitch, ClampRate(pitchTarget), mostTurn);
        changed |= TurnToward(roll, ClampRate(rollTarget), mostRoll);
        ship->pitchRate = pitch;
        ship->yawRate = yaw;
        ship->rollRate = roll;
        if (changed) SetGadgetKindPower(kGkThruster, ship, kTurnPower, kAnyGadget, kAnyGadget);
    }
    SetCurrentObject(previous);
}

}  // namespace flight
