/*
 * Moves and compares universe positions by treating the high and unit words as one 64-bit whole
 * number, with the fraction word below it. Motion passes from AddVelocityStep through
 * AddSubunitsToAxis to AddUnitsToAxis, each handing its carry upward. Comparisons subtract with a
 * borrow from the fraction and then test the result against kSectorSpan.
 */
#include "universe/position.h"

namespace {

int64_t WholeUnits(const PositionAxis& a) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(a.high)) << 32) | a.unit);
}

void SetWholeUnits(PositionAxis& a, int64_t v) {
    uint64_t u = static_cast<uint64_t>(v);
    a.high = static_cast<int32_t>(static_cast<uint32_t>(u >> 32));
    a.unit = static_cast<uint32_t>(u);
}

}  // namespace

void AddUnitsToAxis(PositionAxis& axis, int32_t d) {
    // Wrapping arithmetic on the 64-bit whole part, as the word-wise carry does.
    SetWholeUnits(axis, static_cast<int64_t>(static_cast<uint64_t>(WholeUnits(axis)) + static_cast<uint64_t>(static_cast<int64_t>(d))));
}

// For v = -1 the fraction gains 0xFF000000 and v >> 8 is -1, together -1/256. Starting from
// fraction 0x01000000 the sum wraps to 0, and the carry cancels the -1, leaving the whole part
// unchanged.
void AddSubunitsToAxis(PositionAxis& axis, int32_t v) {
    uint32_t add = static_cast<uint32_t>(v) << 24;
    uint32_t before = axis.fraction;
    axis.fraction = before + add;
    // An unsigned sum smaller than its starting value means the addition wrapped.
    int32_t carry = axis.fraction < before ? 1 : 0;
    AddUnitsToAxis(axis, (v >> 8) + carry);
}

void AddUnitsToPosition(UniversePosition& p, const int32_t d[3]) {
    for (int i = 0; i < 3; ++i) AddUnitsToAxis(p.Axis(i), d[i]);
}

void AddVelocityStep(UniversePosition& p, const int32_t velocity[3], int32_t step) {
    for (int i = 0; i < 3; ++i) {
        // The product wraps at 32 bits, so velocity times step must fit a signed 32-bit value to
        // give the true distance. A velocity of 1280 with step 1 moves 5 units.
        int32_t product = static_cast<int32_t>(static_cast<uint32_t>(velocity[i]) * static_cast<uint32_t>(step));
        AddSubunitsToAxis(p.Axis(i), product);
    }
}

UniversePosition PositionDifference(const UniversePosition& a, const UniversePosition& b) {
    UniversePosition d{};
    for (int i = 0; i < 3; ++i) {
        const PositionAxis& pa = a.Axis(i);
        const PositionAxis& pb = b.Axis(i);
        PositionAxis& out = d.Axis(i);
        out.fraction = pa.fraction - pb.fraction;
        // Taking 4.5 from 5.0 leaves fraction 0x80000000 and borrows one: 5 - 4 - 1 = 0 whole
        // units, so 0.5.
        uint64_t borrow = pa.fraction < pb.fraction ? 1u : 0u;
        uint64_t whole = static_cast<uint64_t>(WholeUnits(pa)) - static_cast<uint64_t>(WholeUnits(pb)) - borrow;
        SetWholeUnits(out, static_cast<int64_t>(whole));
    }
    return d;
}

int PositionDiffToVector(int32_t out[3], bool coarse, const UniversePosition& diff) {
    bool near = true;
    for (int i = 0; i < 3; ++i) {
        const PositionAxis& a = diff.Axis(i);
        int32_t unit = static_cast<int32_t>(a.unit);
        // The difference fits a signed 32-bit value only when the high word is the sign extension
        // of the unit word.
        bool sameSign = (a.high == 0 && unit >= 0) || (a.high == -1 && unit < 0);
        if (!sameSign) near = false;
    }
    if (near) {
        bool within = true;
        for (int i = 0; i < 3; ++i) {
            int64_t u = static_cast<int32_t>(diff.Axis(i).unit);
            // The span is centred on 1, so accepted differences run from -1,199,999,999 to
            // 1,200,000,001.
            int64_t off = u - 1;
            if (off < 0) off = -off;
            if (off > kSectorSpan) within = false;
        }
        for (int i = 0; i < 3; ++i) {
            int32_t u = static_cast<int32_t>(diff.Axis(i).unit);
            // One axis outside the span quarters all three, which keeps the direction:
            // 2,000,000,000 becomes 500,000,000, and the function returns 0.
            out[i] = within ? u : (u >> 2);
        }
        return within ? 1 : 0;
    }
    // Without coarse, a far difference leaves out unwritten.
    if (coarse) {
        // With high words within 255 either way, the whole part shifted down by 10 fits 32 bits.
        // Otherwise all axes fall back to their high words, in steps of 2^32 units.
        bool small = true;
        for (int i = 0; i < 3; ++i)
            if (diff.Axis(i).high < -255 || diff.Axis(i).high > 255) small = false;
        for (int i = 0; i < 3; ++i)
            out[i] = small ? static_cast<int32_t>(WholeUnits(diff.Axis(i)) >> 10) : diff.Axis(i).high;
    }
    return 0;
}

int RelativeVector(int32_t out[3], const UniversePosition& to, const UniversePosition& from) {
    // PositionDiffToVector(out, false, PositionDifference(to, from)) in one pass: this runs for
    // every pair of objects the neighbour refresh compares.
    int64_t whole[3];
    bool near = true;
    for (int i = 0; i < 3; ++i) {
        const PositionAxis& a = to.Axis(i);
        const PositionAxis& b = from.Axis(i);
        const uint64_t borrow = a.fraction < b.fraction ? 1u : 0u;
        whole[i] = static_cast<int64_t>(static_cast<uint64_t>(WholeUnits(a)) - static_cast<uint64_t>(WholeUnits(b)) - borrow);
        near &= whole[i] == static_cast<int32_t>(whole[i]);  // the high word is the unit's sign
    }
    // Here out has not been written, so callers must check the result before using it.
    if (!near) return 0;
    bool within = true;
    for (int i = 0; i < 3; ++i) {
        int64_t off = whole[i] - 1;
        if (off < 0) off = -off;
        within &= off <= kSectorSpan;
    }
    for (int i = 0; i < 3; ++i) {
        const int32_t u = static_cast<int32_t>(whole[i]);
        out[i] = within ? u : (u >> 2);
    }
    return within ? 1 : 0;
}

UniversePosition MakePosition(int64_t x, int64_t y, int64_t z) {
    UniversePosition p{};
    SetWholeUnits(p.x, x);
    SetWholeUnits(p.y, y);
    SetWholeUnits(p.z, z);
    return p;
}

void OffsetUniversePosition(UniversePosition& dst, const UniversePosition& src, int32_t dx, int32_t dy, int32_t dz) {
    const int32_t offset[3] = {dx, dy, dz};
    constexpr uint32_t kLow19 = (1u << 19) - 1;
    for (int i = 0; i < 3; ++i) {
        PositionAxis& d = dst.Axis(i);
        const PositionAxis& s = src.Axis(i);
        // With s.unit 1,000,000 and d.unit 3,000,000 this is 524,288 + 378,560 = 902,848. An
        // offset of -1,000,000 makes the sum -97,152, so the unit word wraps to 4,294,870,144 and
        // the carry is -1.
        const uint64_t unit = uint64_t((s.unit & ~kLow19) | (d.unit & kLow19));
        const int64_t sum = int64_t(unit) + int64_t(offset[i]);
        // The carry out of the unit word (and a negative offset's borrow) goes into the high word.
        const int64_t carry = sum >> 32;
        d.unit = uint32_t(uint64_t(sum));
        d.high = int32_t(int64_t(s.high) + carry);
    }
}
