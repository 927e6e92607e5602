// Integer fixed-point operations and the sine and cosine tables.
#include "foundation/fixed.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "foundation/drexl.h"
#include "foundation/errors.h"

namespace {

// Supplies fixed-point trigonometry, rotations, lengths, products and angle recovery in integer
// arithmetic, apart from the table generator and VectorToAnglesFloat. The rotations read whichever
// sine and cosine tables are installed, either generated here or used in place from the archive,
// so one of the install functions must run before them. MulDiv and RoundedDiv64 carry the scaled
// divisions, with 64-bit intermediates. Angles are 16-bit with 65536 units to the circle, while
// the tables have one entry for every two units.
const int16_t* g_sine = nullptr;
const int16_t* g_cosine = nullptr;
// The resource blocks when the tables came from the archive (released by ReleaseTrigTables).
const void* g_sineBlock = nullptr;
const void* g_cosineBlock = nullptr;

int16_t g_generatedSine[kTrigTableEntries];
int16_t g_generatedCosine[kTrigTableEntries];

void GenerateTable(int16_t* out, bool cosine) {
    const double step = 2.0 * M_PI / 65536.0;
    for (int i = 0; i < kTrigTableEntries; ++i) {
        // Entry i stands for angle 2i, so entry 8192 is a quarter turn: its sine is 16384, the
        // scale for 1.0, and its cosine is 0.
        double a = 2.0 * i * step;
        out[i] = static_cast<int16_t>(std::lround(16384.0 * (cosine ? std::cos(a) : std::sin(a))));
    }
}

// Only the upper bound is checked, so callers must pass values that are not negative; both length
// functions do.
int32_t Saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// 32-bit wrapping add and subtract without signed-overflow undefined behaviour.
int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }

// a × b / d rounded to nearest, halves away from zero, in 64 bits (d > 0).
int64_t RoundedDiv64(int64_t num, int64_t d) {
    bool neg = num < 0;
    // Negating as unsigned keeps even the smallest 64-bit value defined. Rounding works on the
    // magnitude, so 7 / 2 gives 4 and -7 / 2 gives -4.
    uint64_t mag = neg ? uint64_t(0) - uint64_t(num) : uint64_t(num);
    uint64_t q = mag / uint64_t(d), r = mag % uint64_t(d);
    if (2 * r >= uint64_t(d)) ++q;
    return neg ? -int64_t(q) : int64_t(q);
}

}  // namespace

// --- Tables ---------------------------------------------------------------------------------

void GenerateSineTable(int16_t* out) { GenerateTable(out, false); }
void GenerateCosineTable(int16_t* out) { GenerateTable(out, true); }

void GenerateTrigTableBytes(bool cosine, uint8_t* out) {
    static int16_t table[kTrigTableEntries];
    GenerateTable(table, cosine);
    for (int i = 0; i < kTrigTableEntries; ++i) {
        uint16_t v = static_cast<uint16_t>(table[i]);
        out[2 * i] = static_cast<uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

void InstallTrigTables(const int16_t* sine, const int16_t* cosine) {
    // The tables are set or cleared as a pair, which lets TrigTablesInstalled test the sine
    // pointer alone. The pointers are kept without a copy, so the memory must outlive its use.
    if (!sine || !cosine) {
        g_sine = g_cosine = nullptr;
        return;
    }
    g_sine = sine;
    g_cosine = cosine;
}

void InstallGeneratedTrigTables() {
    static bool generated = false;
    if (!generated) {
        GenerateTable(g_generatedSine, false);
        GenerateTable(g_generatedCosine, true);
        generated = true;
    }
    InstallTrigTables(g_generatedSine, g_generatedCosine);
}

void LoadTrigTables() {
    // Releasing first keeps a repeated load from leaving the earlier requests outstanding.
    ReleaseTrigTables();
    const void* sine = DREXL_RequestResource(kSineTableResource);
    const void* cosine = DREXL_RequestResource(kCosineTableResource);
    if (!sine || !cosine || DREXL_GetSize(kSineTableResource) < uint32_t(kTrigTableBytes) ||
        DREXL_GetSize(kCosineTableResource) < uint32_t(kTrigTableBytes)) {
        FatalError("The sine or cosine table resource is missing or shorter than 65536 bytes.",
                   "LoadTrigTables");
    }
    g_sineBlock = sine;
    g_cosineBlock = cosine;
    // The archive holds little-endian i16 values, which is this machine's order.
    InstallTrigTables(static_cast<const int16_t*>(sine), static_cast<const int16_t*>(cosine));
}

void ReleaseTrigTables() {
    // The tables are cleared only if they are still the archive's, so generated tables installed
    // later survive. This comes before the unrequests so that no installed pointer refers to a
    // block that is no longer locked.
    if (g_sineBlock && g_sine == g_sineBlock) InstallTrigTables(nullptr, nullptr);
    if (g_sineBlock) DREXL_UnRequest(g_sineBlock);
    if (g_cosineBlock) DREXL_UnRequest(g_cosineBlock);
    g_sineBlock = g_cosineBlock = nullptr;
}

bool TrigTablesInstalled() { return g_sine != nullptr; }

// The mask wraps any index into the 32768 entries of a full circle. There is no null test, so
// tables must be installed.
int32_t TableSine(uint32_t index) { return g_sine[index & 0x7FFF]; }
int32_t TableCosine(uint32_t index) { return g_cosine[index & 0x7FFF]; }

// --- Integer operations ---------------------------------------------------------------------

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    // -1 reports a zero divisor or a quotient outside 32 bits, but it is also a valid result, as
    // for MulDiv(-1, 1, 1); callers cannot tell them apart.
    if (c == 0) return -1;
    int64_t num = int64_t(a) * int64_t(b);
    int64_t den = c;
    if (den < 0) {
        den = -den;
        num = -num;  // |a·b| ≤ 2^62, so the negation cannot overflow
    }
    int64_t q = RoundedDiv64(num, den);
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return static_cast<int32_t>(q);
}

void RotatePairByAngle(int32_t& p, int32_t& q, uint32_t index) {
    index &= 0x7FFF;
    // A zero angle leaves the pair exactly as it was and needs no tables.
    if (index == 0) return;
    // All four products are formed before p or q is written, since both results need both old
    // values. At index 8192 (s = 16384, c = 0) the pair (1000, 0) becomes (0, 1000).
    int64_t s = TableSine(index), c = TableCosine(index);
    // Arithmetic right shifts of the exact 64-bit products (towards minus infinity).
    int32_t cp = static_cast<int32_t>((c * p) >> 14), sq = static_cast<int32_t>((s * q) >> 14);
    int32_t sp = static_cast<int32_t>((s * p) >> 14), cq = static_cast<int32_t>((c * q) >> 14);
    p = WrapSub(cp, sq);
    q = WrapAdd(sp, cq);
}

void RotateVectorByAngles(Vector32& v, uint32_t yawPitch, uint16_t roll) {
    uint32_t yaw = yawPitch & 0xFFFF, pitch = yawPitch >> 16;
    // Halving turns a 16-bit angle into a table index and drops its lowest bit. The order yaw,
    // pitch, roll matters, because rotations about different axes do not commute.
    RotatePairByAngle(v.x, v.z, yaw >> 1);
    RotatePairByAngle(v.y, v.z, pitch >> 1);
    RotatePairByAngle(v.x, v.y, uint32_t(roll) >> 1);
}

void RotateVectorByAngles(Vector32& v, const Orientation& o) {
    RotateVectorByAngles(v, PackYawPitch(o), o.roll);
}

void UnrotateVectorByAngles(Vector32& v, uint32_t yawPitch, uint16_t roll) {
    uint32_t yaw = yawPitch & 0xFFFF, pitch = yawPitch >> 16;
    // Undoes RotateVectorByAngles by applying the opposite angles in reverse order, roll first. A
    // roll of 16384 used index 8192 there and uses 49152 >> 1 = 24576 here, three quarters of a
    // turn.
    RotatePairByAngle(v.x, v.y, ((0u - roll) & 0xFFFF) >> 1);
    RotatePairByAngle(v.y, v.z, ((0u - pitch) & 0xFFFF) >> 1);
    RotatePairByAngle(v.x, v.z, ((0u - yaw) & 0xFFFF) >> 1);
}

void UnrotateVectorByAngles(Vector32& v, const Orientation& o) {
    UnrotateVectorByAngles(v, PackYawPitch(o), o.roll);
}

int32_t ApproxLength3D(int32_t x, int32_t y, int32_t z) {
    int64_t a = std::llabs(int64_t(x)), b = std::llabs(int64_t(y)), c = std::llabs(int64_t(z));
    int64_t big = a, rest = b + c;
    if (b > big) { big = b; rest = a + c; }
    if (c > big) { big = c; rest = a + b; }
    // The largest component plus a third of the other two replaces a square root: (300, 400, 0)
    // gives 400 + 100 = 500.
    return Saturate(big + rest / 3);
}

int32_t ApproxLength2D(int32_t x, int32_t y) {
    // The exclusive or gives x itself when positive and -x - 1 when negative, so the smallest
    // integer cannot overflow. The estimate is the larger value plus a quarter of the smaller:
    // (300, 400) gives 475 and (-300, 400) gives 474.
    uint32_t a = uint32_t(x ^ (x >> 31)), b = uint32_t(y ^ (y >> 31));
    uint32_t big = a > b ? a : b, small = a > b ? b : a;
    return Saturate(int64_t(big) + (small >> 2));
}

int32_t NormalizedDotProduct(const Vector32& u, int32_t lu, const Vector32& v, int32_t lv) {
    // Raising lengths to at least 1 keeps a zero length from triggering MulDiv's -1. With true
    // lengths, parallel vectors give about kFixedOne: (10, 0, 0) and (20, 0, 0) with lengths 10
    // and 20 give exactly that.
    if (lu < 1) lu = 1;
    if (lv < 1) lv = 1;
    int32_t sum = MulDiv(MulDiv(u.y, kFixedOne, lu), v.y, lv);
    sum = WrapAdd(sum, MulDiv(MulDiv(u.z, kFixedOne, lu), v.z, lv));
    sum = WrapAdd(sum, MulDiv(MulDiv(u.x, kFixedOne, lu), v.x, lv));
    return sum;
}

Vector32 CrossProductOfOffsets(const Vector32& p, const Vector32& a, const Vector32& b) {
    Vector32 u{WrapSub(p.x, a.x), WrapSub(p.y, a.y), WrapSub(p.z, a.z)};
    Vector32 w{WrapSub(p.x, b.x), WrapSub(p.y, b.y), WrapSub(p.z, b.z)};
    int64_t m = 0;
    // The largest offset component m bounds every product by m * m, so dividing by m * m /
    // kFixedOne keeps the results within a few times kFixedOne. The output therefore shows the
    // direction of the cross product, not its true size.
    for (int32_t c : {u.x, u.y, u.z, w.x, w.y, w.z}) m = std::max<int64_t>(m, std::llabs(int64_t(c)));
    // The scale is formed in 64 bits: for offsets above about 6 million the 32-bit scale would
    // overflow and leave the products unscaled (and overflowing).
    int64_t d = RoundedDiv64(m * m, kFixedOne);
    if (d < 2) {
        // Components are at most 181 here, so the plain products cannot overflow.
        return Vector32{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    }
    auto prod = [d](int32_t x, int32_t y) { return RoundedDiv64(int64_t(x) * int64_t(y), d); };
    auto term = [&](int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
        return static_cast<int32_t>(prod(a1, b1) - prod(a2, b2));
    };
    return Vector32{term(u.y, w.z, u.z, w.y), term(u.z, w.x, u.x, w.z), term(u.x, w.y, u.y, w.x)};
}

int32_t ApproxArcTan(int32_t n, int32_t d, int32_t k) {
    // Approximates the arc tangent of d / n by straight lines, with k standing for an eighth of a
    // turn. For positive d the result falls from 2k at n = 0 through k at n = d towards 0. With k
    // = 8192, (n, d) = (2, 1) gives 4096 and (1, 2) gives 16384 - 4096 = 12288.
    if (d == 0) return 0;
    int64_t n64 = n, d64 = d;
    if (d > 0) {
        if (n64 > d64) return MulDiv(k, d, n);
        return WrapSub(WrapAdd(k, k), MulDiv(k, n, d));
    }
    if (n64 > -d64) return MulDiv(k, d, n);
    return WrapSub(WrapSub(0, MulDiv(n, k, d)), WrapAdd(k, k));
}

// --- Directions to angles and the integer square root --------------------------------------

namespace {

// The angle of the pair (a, b) in the scheme both yaw and pitch use: a is the "sideways"
// component, b the "forward" one.
int32_t PairAngle(int32_t a, int32_t b) {
    const int64_t sum = int64_t(a) + int64_t(b);
    const int64_t absA = a < 0 ? -int64_t(a) : int64_t(a);
    const int64_t absB = b < 0 ? -int64_t(b) : int64_t(b);
    constexpr int32_t k = 8192;
    // With a positive sum the larger component is positive, and passing it as n keeps the ratio
    // within one eighth of a turn. (1, 2) gives 4096 and (2, 1) gives 16384 - 4096 = 12288. Other
    // pairs are negated first and measured from the opposite side, so (0, -1) gives 32768.
    if (sum > 0) return absA >= absB ? 16384 - ApproxArcTan(a, b, k) : ApproxArcTan(b, a, k);
    const int32_t na = a == INT32_MIN ? INT32_MAX : -a, nb = b == INT32_MIN ? INT32_MAX : -b;
    return absA >= absB ? -ApproxArcTan(na, nb, k) - 16384 : ApproxArcTan(nb, na, k) + 32768;
}

}  // namespace

void VectorToAngles(const Vector32& v, Orientation& out, uint16_t roll) {
    // The cast wraps negative angles into the circle: (-1, 0, 0) yields -16384, stored as 49152.
    out.yaw = uint16_t(PairAngle(v.x, v.z));
    out.pitch = uint16_t(PairAngle(v.y, ApproxLength2D(v.x, v.z)));
    out.roll = roll;
}

void VectorToAnglesFloat(const Vector32& v, Orientation& out, uint16_t roll) {
    constexpr double K = 10430.2192;
    const double x = v.x, y = v.y, z = v.z;
    double yaw;
    // K converts radians at about 65535 units to the circle, and each quadrant has its own offset
    // because atan covers only half a turn. For x = z = 100 the value is about 8191.9, cut to
    // 8191, where VectorToAngles gives 8192.
    if (x > 0) yaw = z > 0 ? K * std::atan(x / z) : z == 0 ? 16384 : 32768 - K * std::atan(x / -z);
    else if (x < 0) yaw = z > 0 ? 65535 - K * std::atan(-x / z) : z == 0 ? 49151 : 32767 + K * std::atan(x / z);
    else yaw = z >= 0 ? 0 : 32767;
    const double h = std::sqrt(x * x + z * z);
    double pitch = 0;
    if (y > 0) pitch = h == 0 ? 16384 : K * std::atan(y / h);
    else if (y < 0) pitch = h == 0 ? 49151 : 65535 - K * std::atan(-y / h);
    out.yaw = uint16_t(int32_t(yaw));
    out.pitch = uint16_t(int32_t(pitch));
    out.roll = roll;
}

uint16_t IntSqrt(int32_t value) {
    uint32_t a = uint32_t(value), b = 0;
    // Finds the root one bit at a time, with c stepping down through the powers of four. For 10, c
    // = 4 leaves a = 6 and b = 4, then c = 1 leaves a = 1 and b = 3, so the result is 3, rounded
    // down.
    for (uint32_t c = 0x40000000u; c; c >>= 2) {
        if (int32_t(a - b - c) >= 0) {
            a -= b + c;
            b = c | (b >> 1);
        } else {
            b >>= 1;
        }
    }
    return uint16_t(b);
}
