/*
 * Integer arithmetic that turns angles, velocities and thrusts into turn rates, accelerations and
 * braking distances. Steering takes each angle through a square-root step, caps it twice and
 * stores it as one of the ship's rates. Braking finds the thrust available along the present
 * velocity in ship axes, then divides the squared relative speed by the acceleration it gives.
 * Apart from the caller's arrays, only the ship's rates and the cached braking thrust are written.
 */
#include "ai/steering.h"

#include <cstdlib>

#include "ai/execute.h"

namespace {

// The 64-bit argument lets INT32_MIN be negated. Only the negative side is capped, so a positive
// argument must already fit in 32 bits.
int32_t AbsClamped(int64_t v) { return static_cast<int32_t>(v < 0 ? (-v > INT32_MAX ? INT32_MAX : -v) : v); }

// isqrt of |e| for any int32 (|INT32_MIN| taken as INT32_MAX).
int32_t IsqrtAbs(int32_t e) { return IntSqrt(AbsClamped(e)); }

}  // namespace

// Roughly sqrt(gain * |e|) with the sign of e: e = -400, gain = 100 gives -(100 * 20 / 10) = -200,
// which a limit of 150 cuts to -150. A limit of -1 means no cap. Rejecting gain <= 0 also keeps
// the divisor at 1 or more.
int32_t ClampedSqrtStep(int32_t e, int32_t gain, int32_t limit) {
    if (e == 0 || gain <= 0) return 0;
    const int32_t root = IntSqrt(gain);
    int32_t r = GetSign(e) * MulDiv(gain, IsqrtAbs(e), root);
    if (limit == -1) return r;
    if (r > limit) return limit;
    if (r < -limit) return -limit;
    return r;
}

// Lands on the target instead of passing it: 10 towards 15 by 8 gives 15. Expects a step of 0 or
// more; a negative one moves away.
int32_t StepTowards(int32_t value, int32_t target, int32_t step) {
    if (value < target) {
        const int64_t v = int64_t{value} + step;
        return v > target ? target : static_cast<int32_t>(v);
    }
    if (value > target) {
        const int64_t v = int64_t{value} - step;
        return v < target ? target : static_cast<int32_t>(v);
    }
    return value;
}

// Expects d in ship axes, since z draws on forward thrust and x and y on lateral. For d = (0, 300,
// 400), forward 1000 and lateral 500, the sum is 800 + 300 = 1100 before dividing by mass.
int32_t AccelerationAlong(const GalObj& ship, const int32_t d[3]) {
    int32_t length = FloatLength3D(d[0], d[1], d[2]);
    if (length == 0) length = 1;
    const int32_t forward = ship.current.v[kSvForwardThrust];
    const int32_t lateral = ship.current.v[kSvLateralThrust];
    const int64_t sum = int64_t{std::abs(MulDiv(d[2], forward, length))} + std::abs(MulDiv(d[1], lateral, length)) +
                        std::abs(MulDiv(d[0], lateral, length));
    return MulDiv(static_cast<int32_t>(sum > INT32_MAX ? INT32_MAX : sum), kFixedOne, ship.current.v[kSvMass]);
}

// A zero vector stays zero, through the divisor of 1.
int32_t* ScaleVectorToLength(int32_t length, int32_t out[3], int32_t x, int32_t y, int32_t z) {
    int32_t l = FloatLength3D(x, y, z);
    if (l == 0) l = 1;
    out[0] = MulDiv(x, length, l);
    out[1] = MulDiv(y, length, l);
    out[2] = MulDiv(z, length, l);
    return out;
}

// Unsigned arithmetic makes large products wrap instead of overflowing, so the sign is meaningful
// only while the true sum fits in 32 bits.
int32_t IntDotProduct3D(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
    const uint32_t r = uint32_t(a) * uint32_t(d) + uint32_t(b) * uint32_t(e) + uint32_t(c) * uint32_t(f);
    return static_cast<int32_t>(r);
}

// Both vectors are scaled to length 16384, so opposite ones nearly cancel; a sum under 1250 means
// within about 4.4 degrees of exactly opposite.
bool DirectionsOpposite(const int16_t u[3], const int16_t v[3]) {
    const int32_t lu = FloatLength3D(u[0], u[1], u[2]);
    const int32_t lv = FloatLength3D(v[0], v[1], v[2]);
    if (lu < 10 || lv < 10) return false;
    int32_t s[3];
    for (int i = 0; i < 3; ++i) s[i] = u[i] * 16384 / lu + v[i] * 16384 / lv;
    return FloatLength3D(s[0], s[1], s[2]) < 1250;
}

void SteerTurnRates(GalObj& ship, const Orientation& angles) {
    const int32_t turnRate = ship.current.v[kSvTurningForce];
    if (turnRate == 0) return;
    const int32_t turnLimit = ship.current.v[kSvMaxTurnRate];
    const int16_t a[3] = {static_cast<int16_t>(angles.yaw), static_cast<int16_t>(angles.pitch),
                          static_cast<int16_t>(angles.roll)};
    int16_t rates[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const bool roll = i == 2;
        const int32_t gain = static_cast<int32_t>(int64_t{turnRate} * (roll ? 80 : 50) / 256);
        const int32_t limit = static_cast<int32_t>(int64_t{turnLimit} * (roll ? 1360 : 680) / 256);
        int32_t rate = ClampedSqrtStep(a[i], gain, limit);
        // For small angles the square root exceeds the angle itself: gain 100 and angle 25 give
        // 50, cut here to 25 so the turn does not overshoot.
        const int32_t bound = std::abs(int32_t{a[i]});
        if (rate > bound) rate = bound;
        if (rate < -bound) rate = -bound;
        rates[i] = static_cast<int16_t>(rate);
    }
    ship.yawRate = rates[0];
    ship.pitchRate = rates[1];
    ship.rollRate = rates[2];
}

// Returns n eighths of the thrust along the velocity. With n = -1 the share grows with speed:
// 20000 / 8192 gives 2 eighths, kept within 1 to 7.
int32_t GetBrakingThrust(const GalObj& ship, int32_t n) {
    const int32_t s = FloatLength3D(ship.velocity[0], ship.velocity[1], ship.velocity[2]);
    int32_t k = n;
    if (n == -1) {
        k = s / 8192;
        if (k < 1) k = 1;
        if (k > 7) k = 7;
    }
    Vector32 v{ship.velocity[0], ship.velocity[1], ship.velocity[2]};
    RotateVectorByAngles(v, ship.orientation);
    const int32_t divisor = s == 0 ? 1 : s;
    const int32_t forward = ship.current.v[kSvForwardThrust];
    const int32_t lateral = ship.current.v[kSvLateralThrust];
    const int64_t t = int64_t{MulDiv(forward, std::abs(v.z), divisor)} + MulDiv(lateral, std::abs(v.x), divisor) +
                      MulDiv(lateral, std::abs(v.y), divisor);
    return static_cast<int32_t>(t * k / 8);
}

namespace {

int32_t BrakingDistanceWith(const GalObj& a, const GalObj& b, const GalObj& ship, int32_t thrust) {
    const int32_t r = FloatLength3D(a.velocity[0] - b.velocity[0], a.velocity[1] - b.velocity[1],
                                    a.velocity[2] - b.velocity[2]);
    if (r == 0) return 0;  // at rest there is nothing to sweep (and the divisor may be 0)
    const int32_t accel = MulDiv(thrust, kFixedOne, ship.current.v[kSvMass]);
    const int64_t divisor = int64_t{accel} << 8;
    // A ship that cannot brake (or a failed divide) sweeps nothing rather than a negative length.
    if (divisor <= 0) return 0;
    // With r = 1600 and accel = 10 this is 2560000 / 2560 = 1000. A negative quotient counts as
    // the longest distance.
    const int32_t d = MulDiv(r, r, divisor > INT32_MAX ? INT32_MAX : static_cast<int32_t>(divisor));
    return d < 0 ? INT32_MAX : d;
}

}  // namespace

int32_t GetBrakingDistanceCached(const GalObj& a, const GalObj& b) {
    const GalObj& ship = (&a == CurrentObject()) ? a : b;
    int32_t& cache = CachedBrakingThrust();
    // 0x7FFFFFFF marks an empty cache. The entry does not record its ship or velocity, so it must
    // be emptied before either changes.
    if (cache == 0x7FFFFFFF) cache = GetBrakingThrust(ship, -1);
    return BrakingDistanceWith(a, b, ship, cache);
}

int32_t GetBrakingDistance(const GalObj& a, const GalObj& b) {
    const GalObj& ship = (&a == CurrentObject()) ? a : b;
    return BrakingDistanceWith(a, b, ship, GetBrakingThrust(ship, -1));
}

bool IsIgnoredByAvoidance(const GalObj& object) {
    return KindCollisionMode(object.kind) == kCollisionIntangible || KindClassOf(object.kind) == kClassMunition ||
           object.dockingState == 5;
}

void ToShipAxes(const GalObj& ship, int32_t v[3]) {
    Vector32 w{v[0], v[1], v[2]};
    RotateVectorByAngles(w, ship.orientation);
    v[0] = w.x;
    v[1] = w.y;
    v[2] = w.z;
}

void ToWorldAxes(const GalObj& ship, int32_t v[3]) {
    Vector32 w{v[0], v[1], v[2]};
    UnrotateVectorByAngles(w, ship.orientation);
    v[0] = w.x;
    v[1] = w.y;
    v[2] = w.z;
}
