#pragma once
// The integer steering helpers that every braking curve and turn of the NPC pilots is built on,
// with the braking thrust and distance and the contact filter that the contact scans take.
// Their arithmetic is fixed (the simulation and the AI both call them): integer square roots
// and rounding multiply-divides; the only floating point is the vector length.
#include <cstdint>

#include "universe/flight/flight.h"
#include "universe/services.h"

// A vector turned into the ship's own axes, and back into universe axes.
void ToShipAxes(const GalObj& ship, int32_t v[3]);
void ToWorldAxes(const GalObj& ship, int32_t v[3]);

// -1, 0 or 1.
constexpr int32_t GetSign(int32_t n) { return n > 0 ? 1 : (n < 0 ? -1 : 0); }

// FloatLength3D (the floating-point length, truncated) comes from the flight model.

// About sign(e)·sqrt(|e|·gain): sign(e) × MulDiv(gain, isqrt|e|, isqrt gain), clamped to
// ±limit unless limit is -1; 0 when e or gain is 0 (or gain is negative).
int32_t ClampedSqrtStep(int32_t e, int32_t gain, int32_t limit);
// value moved towards target by step, never past it.
int32_t StepTowards(int32_t value, int32_t target, int32_t step);
// The acceleration (2.14 thrust per mass) the ship reaches along a direction in its own axes.
int32_t AccelerationAlong(const GalObj& ship, const int32_t direction[3]);
// out = (x, y, z) scaled to length (rounding multiply-divides; a zero vector stays zero).
int32_t* ScaleVectorToLength(int32_t length, int32_t out[3], int32_t x, int32_t y, int32_t z);
// a·d + b·e + c·f with 32-bit wrap-around.
int32_t IntDotProduct3D(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
// True when two 16-bit vectors (both at least 10 long) point more than about 175.6° apart.
bool DirectionsOpposite(const int16_t u[3], const int16_t v[3]);
// Sets the ship's yaw, pitch and roll rates to turn by the angle offsets (nothing when its turn
// rate is 0); one step never turns past the wanted angle.
void SteerTurnRates(GalObj& ship, const Orientation& angles);
// The thrust the ship can put against its present motion; n = -1 takes the share from the speed.
int32_t GetBrakingThrust(const GalObj& ship, int32_t n);
// The braking distance of a pair for the contact scans; the cached form computes the ticked
// ship's braking thrust once per ship tick (the execution layer's cache). 0 at rest.
int32_t GetBrakingDistanceCached(const GalObj& a, const GalObj& b);
int32_t GetBrakingDistance(const GalObj& a, const GalObj& b);
// True for objects the contact scans ignore: intangible kinds, kind class 1 and docked objects
// (docking state 5).
bool IsIgnoredByAvoidance(const GalObj& object);
