// The player ship's tick in its order of steps.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/random.h"
#include "universe/data_records.h"
#include "universe/flight/collision_lookahead.h"
#include "universe/flight/docking_autopilot.h"
#include "universe/flight/flight.h"
#include "universe/flight/flight_steps.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_client.h"
#include "universe/flight/ship_systems.h"
#include "universe/flight/weapons.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/objects.h"
#include "universe/sim_context.h"

namespace {

// Runs one tick of the player's ship in a fixed order, entered from the kind table through
// PlayerShipKindHandler. Ship systems and the autopilot come first, then the local velocity, the
// control record, firing, the action and steering, and last the checks on the resulting motion and
// status. The local velocity is computed once and shared by the action and Steer, so it does not
// reflect thrust they apply. Counters, the flight lock and the warning bits live in the pilot
// state. Saturate and MulDiv64 are the arithmetic the flight files share to keep results within 32
// bits.
constexpr int32_t kDockingCameraView = 21;
constexpr int32_t kNormalView = 1;
constexpr int32_t kRangeCounterStep = 24;
constexpr int32_t kOutOfRangeLimit = 120;
constexpr int32_t kOutOfRangeReset = -480;
constexpr int32_t kOutOfChargeLimit = 240;
constexpr int32_t kOutOfChargeReset = -720;
constexpr int32_t kLifeSupportWarning = kLifeSupportFull / 2;

// Counts a countdown toward 0 by the step.
int16_t CountDown(int16_t v, int32_t step) { return static_cast<int16_t>(std::max<int32_t>(v - step, 0)); }

// Moves a counter toward 0 by the step from either side.
int32_t Decay(int32_t v, int32_t step) {
    // The bounds stop the counter at 0 instead of letting it swing past: -3 with a step of 4
    // becomes 0, not 1.
    if (v > 0) return std::max(v - step, 0);
    if (v < 0) return std::min(v + step, 0);
    return 0;
}

// Step 4: the local velocity and the flight lock.
Vector32 LocalVelocity(GalObj* ship, PlayerPilotState& pilot, int32_t step) {
    Vector32 v{ship->velocity[0], ship->velocity[1], ship->velocity[2]};
    if (pilot.flightLock != 0) {
        // Both velocities are in universe axes, so the reference must come off before the rotation
        // into ship axes. What follows then sees motion relative to the locked target, and inertia
        // compensation holds the ship to the target's velocity.
        v.x = flight::Saturate(int64_t{v.x} - pilot.reference[0]);
        v.y = flight::Saturate(int64_t{v.y} - pilot.reference[1]);
        v.z = flight::Saturate(int64_t{v.z} - pilot.reference[2]);
    }
    RotateVectorByAngles(v, ship->orientation);
    if (pilot.flightLock != 0) {
        if (const GalObj* target = flight::Target(pilot)) {
            const int32_t left = pilot.flightLock - step;
            if (left < 1) {
                // The fresh reference serves from the next tick on, since v has already been
                // formed with the old one. Between refreshes a target that changes course is
                // followed with a delay of up to 120 steps.
                for (int i = 0; i < 3; ++i) pilot.reference[i] = target->velocity[i];
                pilot.flightLock = kFlightLockRefresh;
            } else {
                pilot.flightLock = static_cast<int16_t>(left);
            }
        } else {
            // A target that is gone ends the lock, although this tick's v is still relative to the
            // old reference.
            pilot.flightLock = 0;
        }
        if (pilot.flightLock != 0) pilot.lockForwardSpeed = v.z;
    }
    return v;
}

// Step 7: the record the pilot flies by this tick.
ControlRecord ControlSource(GalObj* ship, PlayerPilotState& pilot, int32_t step) {
    if (pilot.condition != 0) {
        pilot.noControlCounter = 0;
        const PilotClientLink& link = GetPilotClientLink();
        // Both a missing callback and a null record lead to the empty record, so the ship flies on
        // without input.
        const ControlRecord* r = link.controlRecord ? link.controlRecord(pilot.clientSlot) : nullptr;
        return r ? *r : EmptyControlRecord();
    }
    pilot.noControlCounter = flight::Saturate(int64_t{pilot.noControlCounter} + step);
    // The counter grows by the step, not by ticks: at a step of 4 the 30th tick in a row without
    // control reaches 120 and the hull goes to 0. One tick with a non-zero condition starts the
    // count again.
    if (pilot.noControlCounter > kNoControlDeath) {
        DebugTrace("Ship %d, death counter death.", ship->id);
        ship->base.v[kSvHull] = 0;
    }
    return EmptyControlRecord();
}

// Step 8: firing the selected weapon.
void Fire(GalObj* ship, PlayerPilotState& pilot) {
    const int count = std::min<int>(pilot.weaponCount, 16);
    const int selected = pilot.selectedWeapon;
    if (selected < count) {
        if (const GalObj* target = flight::Target(pilot)) {
            int32_t r[3];
            const bool near = RelativeVector(r, target->position, ship->position) != 0;
            // When RelativeVector returns 0 the distance counts as the largest possible, which
            // exceeds a weapon range below that value.
            const int32_t distance = near ? ApproxLength3D(r[0], r[1], r[2]) : INT32_MAX;
            if (distance > pilot.weapons[selected].range) {
                // Being out of range only feeds the message counter; the shot is still tried
                // below. Each attempt adds 24 while the tick takes off the step, so at a step of 4
                // the sixth attempt in a row reaches 124 and sends the message.
                pilot.outOfRangeCounter = flight::Saturate(int64_t{pilot.outOfRangeCounter} + kRangeCounterStep);
                if (pilot.outOfRangeCounter > kOutOfRangeLimit) {
                    flight::Hud(ship, kHudOutOfRange);
                    // The negative start holds the next message back: the counter must first climb
                    // to 0, by decay and further attempts, and then pass the limit again.
                    pilot.outOfRangeCounter = kOutOfRangeReset;
                }
            }
        }
        uint32_t munition = 0;
        bool tooLittleCharge = false;
        FireWeaponEntry(ship, pilot, selected, pilot.multifire[selected] != 0, munition, tooLittleCharge);
        if (tooLittleCharge) {
            // This works like the range counter, with twice the limit and a longer pause after the
            // message.
            pilot.outOfChargeCounter = flight::Saturate(int64_t{pilot.outOfChargeCounter} + kRangeCounterStep);
            if (pilot.outOfChargeCounter > kOutOfChargeLimit) {
                flight::Hud(ship, kHudWeakWeapons);
                pilot.outOfChargeCounter = kOutOfChargeReset;
            }
        }
        if (munition != 0) pilot.lastMunition = munition;
    }
    // A selection beyond the list fires nothing this tick and falls back to the first entry for
    // the next.
    if (pilot.selectedWeapon >= std::min<int>(pilot.weaponCount, 16)) pilot.selectedWeapon = 0;
}

// Step 14: speed above the maximum safe speed shakes the ship and stresses it.
void Overspeed(GalObj* ship, PlayerPilotState& pilot) {
    const int32_t speed = FloatLength3D(ship->velocity[0], ship->velocity[1], ship->velocity[2]);
    const int32_t safe = ship->current.v[kSvMaxSafeSpeed];
    if (speed <= safe) return;
    pilot.warnings |= kWarnOverspeed;
    const int64_t excess = int64_t{speed} - safe;
    auto shake = [&](int16_t rate) {
        const int64_t r = SimRandom().Next();
        // Draws above 16384 push the rate up and draws below push it down, in proportion to the
        // excess: an excess of 6400 and a draw of 17384 add 1.
        return static_cast<int16_t>(static_cast<uint16_t>(rate + excess * (r - 16384) / 6400000));
    };
    ship->yawRate = shake(ship->yawRate);
    ship->pitchRate = shake(ship->pitchRate);
    ship->rollRate = shake(ship->rollRate);
    // The three draws are thrown away but still move the generator on, so removing or reordering
    // them would change the random numbers drawn afterwards.
    if ((SimRandom().Next() & 7) == 0)
        for (int i = 0; i < 3; ++i) SimRandom().Next();
    ship->additions.v[kSvStress] = flight::Saturate(ship->additions.v[kSvStress] + excess * 8);
}

// Step 15: is anything in the way within the stopping distance?
void LookAhead(GalObj* ship, PlayerPilotState& pilot) {
    const int64_t v = ApproxLength3D(ship->velocity[0], ship->velocity[1], ship->velocity[2]);
    const int32_t mass = ship->current.v[kSvMass];
    if (mass <= 0) return;
    // This is the same force-to-acceleration scale as in ApplyShipThrust, taken at full forward
    // thrust whatever the throttle.
    const int64_t a = flight::MulDiv64(ship->current.v[kSvForwardThrust], 16384, mass);
    if (a <= 0) return;  // no thrust: no stopping distance to test
    // The distance grows with the square of the speed: v = 1000 and a = 10 give 1000000 / 2560,
    // rounded to 391.
    const int32_t d = flight::MulDiv64(v, v, a * 256);
    GalObj* contact = nullptr;
    const int found = CollectCollisionContacts(ship, d, &contact, 1, 1, nullptr, nullptr, nullptr);
    int fieldIndex = -1;
    bool ahead = TestFieldObjectCollision(ship, d, &fieldIndex, 1, nullptr, nullptr, nullptr) != 0;
    if (found > 0 && contact) {
        const uint8_t cls = KindClassOf(contact->kind);
        // Munitions, kind 54 and the object the ship is docked with raise no warning; otherwise an
        // approach to a docking partner would keep the bit set.
        if (cls != kClassMunition && contact->kind != 54 && contact->uniqueId != ship->dockedAt) ahead = true;
    }
    if (ahead) pilot.collisionAhead |= kCollisionAheadBit;
}

// Step 16: the warning bits and the fuel and energy floors.
void Warnings(GalObj* ship, PlayerPilotState& pilot) {
    const ShipStatus& c = ship->current;
    // The overspeed bit alone is carried over and the others are rebuilt from the current status,
    // so Overspeed has to run earlier in the tick.
    uint8_t w = pilot.warnings & kWarnOverspeed;
    if (c.v[kSvStressLimit] < c.v[kSvStress]) w |= kWarnStress;
    if (c.v[kSvHeatLimit] < c.v[kSvHeat]) w |= kWarnHeat;
    if (c.v[kSvRadiationLimit] < c.v[kSvRadiation]) w |= kWarnRadiation;
    if (c.v[kSvLifeSupport] < kLifeSupportWarning) w |= kWarnLifeSupport;
    // Fuel and energy warn below a tenth of capacity, under 100 of 1000 for example, and also
    // while their overload timer runs, however full the store is.
    if (c.v[kSvFuel] < c.v[kSvFuelCapacity] / 10 || ship->fuelOverloadTimer != 0) w |= kWarnFuel;
    if (c.v[kSvEnergy] < c.v[kSvEnergyCapacity] / 10 || ship->energyOverloadTimer != 0) w |= kWarnEnergy;
    if (c.v[kSvHull] < c.v[kSvMaxHull] / 5) w |= kWarnHull;
    pilot.warnings = w;
    const int32_t fuel = ship->base.v[kSvFuel], energy = ship->base.v[kSvEnergy];
    ship->base.v[kSvFuel] = std::max(fuel, 0);
    ship->base.v[kSvEnergy] = std::max(energy, 0);
    // Empty energy switches main power off, and the main power action refuses to switch while the
    // current energy is not above 0.
    if (ship->base.v[kSvEnergy] == 0) pilot.mainPower = 0;
}

}  // namespace

namespace flight {

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t MulDiv64(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return 0;
    // |a|, |b| stay within 32 bits at every caller but c may not; use 128 bits for the product.
    const __int128 p = static_cast<__int128>(a) * b;
    // Sign and magnitude are handled apart because integer division cuts toward zero. Adding half
    // the divisor to the magnitude rounds halves outward: 7 / 2 gives 4 and -7 / 2 gives -4.
    const bool negative = (p < 0) != (c < 0);
    const __int128 ap = p < 0 ? -p : p;
    const __int128 ac = c < 0 ? -static_cast<__int128>(c) : c;
    __int128 q = (ap + ac / 2) / ac;
    if (negative) q = -q;
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(q);
}

int32_t AvionicsRating(const GalObj* ship) { return GetGadgetKindRating(kGkAvionics, ship, kAnyGadget, kAnyGadget); }

void Hud(const GalObj* ship, int message) { Outputs().HudMessage(*ship, message, nullptr); }

GalObj* Target(const PlayerPilotState& pilot) { return GetObjectByUniqueId(pilot.target); }

}  // namespace flight

int32_t FloatLength3D(int32_t x, int32_t y, int32_t z) {
    const double l = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    // Three large components can give a length beyond 32 bits, and converting such a double to an
    // integer is undefined, so the limit comes before the cast.
    return static_cast<int32_t>(std::min(l, 2147483647.0));
}

int32_t ShapeStick(int32_t axis, int32_t scale) {
    // Squaring loses the sign of the axis, which the next line puts back. With a scale of 1000, a
    // deflection of 31 gives 242, about a quarter of full response for half the stick, which makes
    // small corrections finer.
    const int64_t v = int64_t{scale} * axis * axis / 3969;
    return flight::Saturate(axis < 0 ? -v : v);
}

int PlayerShipTick(GalObj* ship, PlayerPilotState& pilot) {
    const int32_t step = Sim().step;
    const PilotClientLink& link = GetPilotClientLink();

    // 1, 2: systems, then the autopilot or the view check.
    pilot.warnings = 0;
    pilot.collisionAhead = 0;
    UpdateShipSystems(ship, CommonView(pilot));
    if (pilot.autopilotOn) {
        AutopilotDock(ship, pilot);
    } else if (link.viewNumber && link.viewNumber(pilot.clientSlot) == kDockingCameraView && link.sendShipDeath) {
        link.sendShipDeath(*ship, kNormalView);
    }

    // 3: warning countdowns.
    pilot.unseenFireCountdown = CountDown(pilot.unseenFireCountdown, step);
    pilot.friendlyFireCountdown = CountDown(pilot.friendlyFireCountdown, step);

    // 4, 5: local velocity, the flight lock and the client's fuel and energy.
    const Vector32 local = LocalVelocity(ship, pilot, step);
    // The copies change only once statusAge has passed 5; until then they keep their earlier
    // values.
    if (ship->statusAge > 5) {
        pilot.fuelCopy = ship->current.v[kSvFuel];
        pilot.energyCopy = ship->current.v[kSvEnergy];
    }

    // 6: main power.
    if (pilot.mainPower) pilot.powerLevel = static_cast<int8_t>(std::min<int32_t>(pilot.powerLevel + step, 100));
    else pilot.powerLevel = static_cast<int8_t>(std::max<int32_t>(pilot.powerLevel - step, 0));

    // 7 to 11: the record, firing, the message counters, the action and the analog throttle.
    const ControlRecord record = ControlSource(ship, pilot, step);
    // Firing waits until globalRefire is 0, and it precedes the action, so a weapon change in the
    // same record does not affect this shot.
    if (record.fire && pilot.globalRefire == 0) Fire(ship, pilot);
    pilot.outOfRangeCounter = Decay(pilot.outOfRangeCounter, step);
    pilot.outOfChargeCounter = Decay(pilot.outOfChargeCounter, step);
    if (record.action != 0) flight::PerformAction(ship, pilot, record.action, local);
    const int8_t throttle = static_cast<int8_t>(record.throttle);
    // A throttle of -1 leaves the setting alone. Other values are held to 0 to 63 and become a
    // percentage, 31 giving 49, which replaces a throttle step the action has just made.
    if (throttle != -1) pilot.throttle = std::clamp<int32_t>(throttle, 0, 63) * 100 / 63;

    // 12: thrust and turning.
    if (!pilot.autopilotOn) flight::Steer(ship, pilot, record, local);

    // 13: the displayed propulsion rating follows the real one.
    const int32_t propulsion = GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget);
    const int32_t shown = pilot.propulsionDisplay;
    // The shown rating moves by at most the step per tick: from 40 toward 100 at a step of 4 it
    // becomes 44.
    pilot.propulsionDisplay = static_cast<int8_t>(shown + std::clamp(propulsion - shown, -step, step));

    // 14 to 16: overspeed, look-ahead, warnings.
    Overspeed(ship, pilot);
    LookAhead(ship, pilot);
    Warnings(ship, pilot);

    // 17: poor avionics switch off the assists and the target.
    if (flight::AvionicsRating(ship) <= kAvionicsMinimum) {
        // This comes at the end, so assists that were on at the start still served this tick.
        // While the avionics stay at or below 25 it repeats each tick, which also undoes a target
        // or lock the action has just set.
        pilot.inertiaOn = 0;
        pilot.flightLock = 0;
        pilot.target = 0;
    }
    return 0;
}

bool PlayerShipKindHandler(GalObj* ship, void* aux) {
    // The size check must precede the cast below: a smaller auxiliary block is not a full pilot
    // state, and the tick would read and write past its end.
    if (!ship || !aux || ship->auxHandle == 0 || DREXL_HandleSize(ship->auxHandle) < kPlayerPilotStateSize)
        return false;
    PlayerShipTick(ship, *static_cast<PlayerPilotState*>(aux));
    return false;
}

void InstallFlightHandlers() { SetServerKindHandler(kShPlayerShip, PlayerShipKindHandler); }
