// Turning an orientation in its own frame through the engine's float rotation matrices, and
// reading the new yaw, pitch and roll back from the turned forward and up vectors.
#include "universe/orientation_turn.h"

#include <cmath>

#include "engine/services.h"

namespace {

float Radians(double units) { return static_cast<float>(units * kRadiansPerAngleUnit); }

// asin with its argument held to -1..1, so that rounding never yields NaN.
double ClampedAsin(double s) {
    if (!(s >= -1.0)) s = -1.0;  // also catches NaN
    if (s > 1.0) s = 1.0;
    return std::asin(s);
}

// The angle of the pair (a, b), formed from asin. A zero-length pair gives angle 0 of its
// half-plane instead of NaN.
double AngleOfPair(double a, double b) {
    double r = std::sqrt(a * a + b * b);
    double s = r > 0.0 ? a / r : 0.0;
    if (b <= 0.0) return M_PI - ClampedAsin(s);
    return ClampedAsin(s);
}

// Radians to a stored 16-bit angle. The conversion counts 65,535 units in a turn of 2π, so a
// negative angle is first brought into 0..2π (taken modulo 65,536 as it is, it would land a unit
// off and every turn would creep). The units are rounded to the nearest integer: the float
// matrices leave values a hair below whole units about half the time, and cutting them would
// lose a unit on those turns.
uint16_t ToAngle(double radians) {
    if (radians < 0.0) radians += 2.0 * M_PI;
    double units = std::floor(radians * kAngleUnitsPerRadian + 0.5);
    return static_cast<uint16_t>(static_cast<int64_t>(units) & 0xFFFF);
}

Lu_Vector Transform(const Lu_Matrix& m, const Lu_Vector& v) {
    Lu_Vector4 p{v.x, v.y, v.z, 1.0f};
    m.transformVector(p);
    Lu_Vector out;
    out.fromHomogeneous(p);
    return out;
}

// Applies the turn matrix `turn` in the orientation's own frame and reads the angles back.
void TurnInOwnFrame(const Lu_Matrix& turn, Orientation& o) {
    float yaw = Radians(o.yaw), pitch = Radians(o.pitch), roll = Radians(o.roll);
    // R = RotY(yaw) · RotX(-pitch) · RotZ(-roll) and its inverse.
    Lu_Matrix r;
    r.setRotationZ(-roll);
    r.preRotateX(-pitch);
    r.preRotateY(yaw);
    Lu_Matrix inverse;
    inverse.setRotationY(-yaw);
    inverse.preRotateX(pitch);
    inverse.preRotateZ(roll);
    // Q = R · turn · R'.
    Lu_Matrix step, q;
    inverse.product(turn, step);
    step.product(r, q);

    Lu_Vector f = Transform(q, Transform(r, Lu_Vector{0.0f, 0.0f, 1.0f}));
    Lu_Vector u = Transform(q, Transform(r, Lu_Vector{0.0f, -1.0f, 0.0f}));

    double newYaw = AngleOfPair(f.x, f.z);
    double newPitch = ClampedAsin(f.y);
    Lu_Matrix p;
    p.setRotationY(static_cast<float>(-newYaw));
    p.preRotateX(static_cast<float>(newPitch));
    Lu_Vector w = Transform(p, u);
    double newRoll = AngleOfPair(-w.x, -w.y);

    o.yaw = ToAngle(newYaw);
    o.pitch = ToAngle(newPitch);
    o.roll = ToAngle(newRoll);
}

}  // namespace

void YawOrientation(int16_t angle, Orientation& o) {
    if (angle == 0) return;
    Lu_Matrix m;
    m.setRotationY(Radians(angle));
    TurnInOwnFrame(m, o);
}

void PitchOrientation(int16_t angle, Orientation& o) {
    if (angle == 0) return;
    Lu_Matrix m;
    m.setRotationX(-Radians(angle));
    TurnInOwnFrame(m, o);
}

void TurnOrientation(const Orientation& delta, Orientation& o) {
    int16_t dYaw = static_cast<int16_t>(delta.yaw), dPitch = static_cast<int16_t>(delta.pitch);
    // Without a yaw or pitch step the turn matrix is the identity; reading the angles back through
    // floating point would only add rounding drift, so the roll alone is stepped.
    if (dYaw != 0 || dPitch != 0) {
        Lu_Matrix m;
        m.setRotationY(Radians(dYaw));
        m.preRotateX(-Radians(dPitch));
        TurnInOwnFrame(m, o);
    }
    o.roll = static_cast<uint16_t>(o.roll + delta.roll);
}
