#pragma once
// Universe positions: per axis a 96-bit fixed-point number (signed high word, unit word counting
// metres, fraction word), with the two ways of moving one and the conversion of a difference to
// a 32-bit relative vector.
#include <cstdint>

#pragma pack(push, 1)
// One axis: value = high x 2^32 + unit + fraction / 2^32 units.
struct PositionAxis {
    int32_t high;
    uint32_t unit;
    uint32_t fraction;
};

// A point of the universe (36 bytes, as stored in GalObj and saved games).
struct UniversePosition {
    PositionAxis x, y, z;
    PositionAxis& Axis(int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const PositionAxis& Axis(int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};
#pragma pack(pop)
static_assert(sizeof(PositionAxis) == 12);
static_assert(sizeof(UniversePosition) == 36);

// Half the span of a sector on one axis: |d - 1| within this counts as the same sector.
constexpr int64_t kSectorSpan = 1200000000;

// Adds d whole units: into the unit word with carry, d's sign extended into the high word.
void AddUnitsToAxis(PositionAxis& axis, int32_t d);
// Adds v in 1/256 units: v's low 8 bits go to the fraction word's top byte with carry, v >> 8
// (arithmetic) to the unit word with carry and sign.
void AddSubunitsToAxis(PositionAxis& axis, int32_t v);
// Adds a whole-unit displacement on each axis.
void AddUnitsToPosition(UniversePosition& p, const int32_t d[3]);
// Motion integration: each axis += velocity x step (a 32-bit product) in 1/256 units.
void AddVelocityStep(UniversePosition& p, const int32_t velocity[3], int32_t step);

// a - b per axis as 96-bit numbers.
UniversePosition PositionDifference(const UniversePosition& a, const UniversePosition& b);

// Turns a difference of two positions into a 32-bit vector. Returns 1 when the positions lie
// within one sector span on every axis (the vector is then the relative position in units),
// else 0; with coarse wanted, a far difference still yields a scaled vector.
int PositionDiffToVector(int32_t out[3], bool coarse, const UniversePosition& diff);

// Convenience: PositionDiffToVector of (to - from), not coarse.
int RelativeVector(int32_t out[3], const UniversePosition& to, const UniversePosition& from);

// A position made from whole-unit coordinates (fractions zero), for builders and tests.
UniversePosition MakePosition(int64_t x, int64_t y, int64_t z);

// Places dst at the offset (dx, dy, dz) from src within src's 2^19-unit cell, keeping dst's
// place within its own cell: per axis the high word comes from src, the unit word is src's
// with its low 19 bits replaced by dst's, plus the signed offset (carry and sign into the high
// word), and dst's fraction stays.
void OffsetUniversePosition(UniversePosition& dst, const UniversePosition& src, int32_t dx, int32_t dy, int32_t dz);
