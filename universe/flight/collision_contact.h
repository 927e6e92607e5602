#pragma once
// The arithmetic of the pair contact test, shared by TestContactPair and the collision pass's
// test on its compact copies of the objects (the two must reject exactly the same pairs).
#include <cstdint>

#include "universe/flight/collision_lookahead.h"

// The contact of two objects from A's position less B's (d), their velocities and radii:
// fills the record (all but its object) and returns true when they can touch within the step
// (or within the extra distance). Mode 1 refuses a pair that neither moves nor overlaps.
inline bool ContactFromMotion(const int32_t d[3], const int32_t va[3], const int32_t vb[3], int32_t ra, int32_t rb,
                              int32_t extra, int mode, int32_t stepBefore, ContactRecord& c) {
    const bool aSmaller = ra < rb;
    const double sign = aSmaller ? -1.0 : 1.0;
    const auto vec = [](double x, double y, double z) {
        return Lu_Vector{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    };
    c = ContactRecord{};
    c.d = vec(sign * d[0], sign * d[1], sign * d[2]);
    c.dLength = c.d.length();
    const double radii = static_cast<double>(ra) + rb;
    const double reach = (static_cast<double>(stepBefore) + extra) * (radii + 2000.0);
    if (c.dLength > reach) return false;

    const double v[3] = {static_cast<double>(va[0]) - vb[0], static_cast<double>(va[1]) - vb[1],
                         static_cast<double>(va[2]) - vb[2]};
    c.v = vec(sign * v[0], sign * v[1], sign * v[2]);
    c.speed = c.v.fastLength();
    const bool overlap = c.dLength <= radii;
    if (mode == 1 && c.speed == 0.0f && !overlap) return false;

    const double scale = static_cast<double>(stepBefore) / 256.0;
    c.m = vec(c.v.x * scale, c.v.y * scale, c.v.z * scale);
    c.mLength = c.m.length();
    if (extra != 0 && c.mLength > 0.0f) {
        const double k = static_cast<double>(extra) / c.mLength;
        c.m = vec(c.m.x * k, c.m.y * k, c.m.z * k);
        c.mLength = c.m.length();
    }
    if (c.mLength < c.dLength - radii) return false;
    // A pair moving apart (D and V pointing the same way: the larger one recedes) cannot touch.
    if (!overlap && c.d.dot(c.v) > 0.0f) return false;

    if (c.mLength > 0.0f) c.mUnit = vec(c.m.x / c.mLength, c.m.y / c.mLength, c.m.z / c.mLength);
    return true;
}
