#pragma once
// Fixed-point math of the simulation: 32-bit integer vectors, 2.14 fixed-point unit lengths and
// cosines (1.0 = 0x4000), 16-bit angles (65,536 units per turn), table sines and cosines, and the
// turning of an orientation (the one place that goes through floating-point rotation matrices).
#include <cstdint>

// 1.0 in 2.14 fixed point.
constexpr int32_t kFixedOne = 0x4000;
// Entries of the sine and of the cosine table; index i stands for the 16-bit angle 2i.
constexpr int kTrigTableEntries = 32768;
// Bytes of one table resource (little-endian i16 values).
constexpr int kTrigTableBytes = kTrigTableEntries * 2;
// Archive-0 resources of the two tables.
constexpr uint32_t kSineTableResource = 23;
constexpr uint32_t kCosineTableResource = 24;
// Radians per angle unit and angle units per radian, as the orientation turns use them.
constexpr double kRadiansPerAngleUnit = 0.0000958752621833;
constexpr double kAngleUnitsPerRadian = 10430.21919553;

// A direction or offset: three signed 32-bit components.
struct Vector32 {
    int32_t x, y, z;
};

// Yaw (about y), pitch (about x) and roll (about z) as 16-bit angles; saved and sent as 6 bytes.
#pragma pack(push, 1)
struct Orientation {
    uint16_t yaw, pitch, roll;
};
#pragma pack(pop)
static_assert(sizeof(Orientation) == 6);

// --- The sine and cosine tables -------------------------------------------------------------

// Fills out[0..32767] with round(16384 · sin(2i · 2π / 65536)) (halves away from zero).
void GenerateSineTable(int16_t* out);
// Fills out[0..32767] with the cosine in the same way.
void GenerateCosineTable(int16_t* out);
// The resource bytes of table 23 (cosine false) or 24 (cosine true): 65,536 bytes, little-endian.
void GenerateTrigTableBytes(bool cosine, uint8_t* out);

// Makes the given tables (32,768 entries each) the ones every rotation reads. The caller keeps
// them alive while they are installed. Null for either uninstalls both.
void InstallTrigTables(const int16_t* sine, const int16_t* cosine);
// Installs tables generated in memory (for tests and tools that run without the archives).
void InstallGeneratedTrigTables();
// Requests resources 23 and 24 and installs them, held for the run; a table of the wrong size
// is a fatal error.
void LoadTrigTables();
// Uninstalls the tables and releases resources 23 and 24 when LoadTrigTables requested them.
void ReleaseTrigTables();
// True while tables are installed.
bool TrigTablesInstalled();
// Table sine and cosine at index i (taken modulo 32,768), 2.14 fixed point.
int32_t TableSine(uint32_t index);
int32_t TableCosine(uint32_t index);

// --- Integer operations ---------------------------------------------------------------------

// a × b / c with a 64-bit product, rounded to nearest (halves away from zero); -1 when c is 0
// or the result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// v held to -limit..limit.
constexpr int32_t ClampSymmetric(int32_t v, int32_t limit) { return v > limit ? limit : v < -limit ? -limit : v; }

// Rotates the pair (p, q) by table index i: p' = c·p − s·q, q' = s·p + c·q, each product shifted
// down by 14 (towards minus infinity). Index 0 leaves the pair unchanged.
void RotatePairByAngle(int32_t& p, int32_t& q, uint32_t index);
// Turns a vector into an object's axes: (x, z) by yaw, (y, z) by pitch, (x, y) by roll.
// yawPitch packs yaw + (pitch << 16).
void RotateVectorByAngles(Vector32& v, uint32_t yawPitch, uint16_t roll);
void RotateVectorByAngles(Vector32& v, const Orientation& o);
// The inverse: (x, y) by −roll, (y, z) by −pitch, (x, z) by −yaw.
void UnrotateVectorByAngles(Vector32& v, uint32_t yawPitch, uint16_t roll);
void UnrotateVectorByAngles(Vector32& v, const Orientation& o);
// Packs an orientation's yaw and pitch as the rotations take them.
inline uint32_t PackYawPitch(const Orientation& o) { return uint32_t(o.yaw) | uint32_t(o.pitch) << 16; }

// The largest absolute component plus a third of the sum of the other two (held to INT32_MAX).
int32_t ApproxLength3D(int32_t x, int32_t y, int32_t z);
inline int32_t ApproxLength3D(const Vector32& v) { return ApproxLength3D(v.x, v.y, v.z); }
// The larger plus a quarter of the smaller, where a negative value counts one less than its
// magnitude (held to INT32_MAX).
int32_t ApproxLength2D(int32_t x, int32_t y);
// The cosine (2.14) of the angle between u and v given their lengths (below 1 counts as 1).
int32_t NormalizedDotProduct(const Vector32& u, int32_t lu, const Vector32& v, int32_t lv);
// The cross product of P − A and P − B, scaled down so that it stays within 32 bits.
Vector32 CrossProductOfOffsets(const Vector32& p, const Vector32& a, const Vector32& b);
// An angle in the units of k (one eighth of a turn) for the ratio of n and d.
int32_t ApproxArcTan(int32_t n, int32_t d, int32_t k);

// --- Directions to angles and the integer square root --------------------------------------

// The yaw and pitch that point along v (integer octant arithmetic), with the given roll; all
// three wrap as 16-bit angles.
void VectorToAngles(const Vector32& v, Orientation& out, uint16_t roll);
// The same in floating point (truncated to whole angle units).
void VectorToAnglesFloat(const Vector32& v, Orientation& out, uint16_t roll);
// floor(sqrt(a)) for a non-negative 32-bit value, by the 16-step bit method.
uint16_t IntSqrt(int32_t a);
