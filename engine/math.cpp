// Engine vector, colour and matrix operations.
#include "engine/math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Provides the vector, colour and 4x4 matrix arithmetic of the engine. Matrices are stored row by
// row and applied to column vectors, so translations sit in the right-hand column, and the pre-
// operations add a step that takes effect after those already in the matrix. Points go through
// transformVector as four components and return to three through fromHomogeneous, which does the
// perspective divide. Sums of products are formed in double and narrowed to float at the end.
float Lu_Vector::length() const {
    return float(std::sqrt(double(x) * x + double(y) * y + double(z) * z));
}

void Lu_Vector::normalize() {
    // Taken once up front, because the divisions below change the components it is computed from.
    float len = length();
    x /= len;
    y /= len;
    z /= len;
}

// Estimates the length without a square root, as the largest component plus 0.35 of the other two:
// (3, 4, 0) gives 5.05 instead of 5. It is exact along an axis.
float Lu_Vector::fastLength() const {
    double a = std::fabs(x), b = std::fabs(y), c = std::fabs(z);
    double big = std::max(a, std::max(b, c));
    return float(big + 0.35 * (a + b + c - big));
}

float Lu_Vector::dot(const Lu_Vector& b) const {
    return float(double(x) * b.x + double(y) * b.y + double(z) * b.z);
}

Lu_Vector& Lu_Vector::cross(const Lu_Vector& b, Lu_Vector& out) const {
    // Built in a local so that out may be this vector or b.
    Lu_Vector r;
    r.x = float(double(y) * b.z - double(z) * b.y);
    r.y = float(double(z) * b.x - double(x) * b.z);
    r.z = float(double(x) * b.y - double(y) * b.x);
    out = r;
    return out;
}

// A w of 0 has no finite point and yields the origin; (2, 4, 6, 2) yields (1, 2, 3).
void Lu_Vector::fromHomogeneous(const Lu_Vector4& p) {
    if (p.w == 1.0f) {
        x = p.x; y = p.y; z = p.z;
    } else if (p.w != 0.0f) {
        x = p.x / p.w; y = p.y / p.w; z = p.z / p.w;
    } else {
        x = y = z = 0.0f;
    }
}

Lu_Vector2& Lu_Vector2::plus(const Lu_Vector2& b, Lu_Vector2& out) const {
    out = Lu_Vector2{x + b.x, y + b.y};
    return out;
}

Lu_Vector2& Lu_Vector2::minus(const Lu_Vector2& b, Lu_Vector2& out) const {
    out = Lu_Vector2{x - b.x, y - b.y};
    return out;
}

Lu_Vector2& Lu_Vector2::scaled(float f, Lu_Vector2& out) const {
    out = Lu_Vector2{x * f, y * f};
    return out;
}

float Lu_Vector2::length() const {
    return float(std::sqrt(double(x) * x + double(y) * y));
}

namespace {

// Truncates, then clamps to 0..255: 101 by 0.5 gives 50, 200 by 1.5 gives 255, and a negative
// factor gives 0.
uint8_t ScaleChannel(uint8_t c, float f) {
    double v = std::trunc(double(c) * f);
    if (!(v > 0.0)) return 0;  // also NaN
    if (v > 255.0) return 255;
    return uint8_t(v);
}

// Rows (r0, r1) of a rotation in the plane of axes i and j: (c, −s; s, c).
void SetPlaneRotation(Lu_Matrix& mat, float a, int i, int j) {
    mat.setIdentity();
    if (a == 0.0f) return;
    float c = float(std::cos(double(a))), s = float(std::sin(double(a)));
    mat.m[4 * i + i] = c;
    mat.m[4 * i + j] = -s;
    mat.m[4 * j + i] = s;
    mat.m[4 * j + j] = c;
}

}  // namespace

uint32_t Lu_Color::scaled(float f) const {
    return Lu_Color{ScaleChannel(r, f), ScaleChannel(g, f), ScaleChannel(b, f)}.packed();
}

void Lu_Color::divideBy(int n) {
    // Division by zero leaves the colour as it was.
    if (n == 0) return;
    r = uint8_t(r / n);
    g = uint8_t(g / n);
    b = uint8_t(b / n);
}

uint32_t Lu_Color::dividedBy(int n) const {
    Lu_Color c = *this;
    c.divideBy(n);
    return c.packed();
}

void Lu_Matrix::setIdentity() {
    std::memset(m, 0, sizeof m);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void Lu_Matrix::setTranslation(const Lu_Vector& v) {
    setIdentity();
    m[3] = v.x;
    m[7] = v.y;
    m[11] = v.z;
}

// A positive angle turns Y towards Z: a quarter turn takes (0, 1, 0) to (0, 0, 1), up to rounding.
void Lu_Matrix::setRotationX(float a) { SetPlaneRotation(*this, a, 1, 2); }

// About Y the sine signs are the other way round: rows (c, 0, s), (−s, 0, c).
void Lu_Matrix::setRotationY(float a) { SetPlaneRotation(*this, a, 2, 0); }

void Lu_Matrix::setRotationZ(float a) { SetPlaneRotation(*this, a, 0, 1); }

void Lu_Matrix::setPerspective(float d) {
    setIdentity();
    // Makes w = 1 - z / d, so a point at z = d / 2 gets w = 0.5 and doubles in size at the divide.
    // d must not be 0.
    m[14] = float(-1.0 / double(d));
}

// The pairs x0 and x1, y0 and y1, z0 and z1 must differ and e must not be 0, as they form the
// divisors. The bottom row stays (0, 0, 0, 1), so w passes through for a later divide.
void Lu_Matrix::setWindow(float e, float x0, float x1, float y0, float y1, float z0, float z1,
                          float left, float right, float top, float bottom) {
    std::memset(m, 0, sizeof m);
    double E = e, X0 = x0, X1 = x1, Y0 = y0, Y1 = y1, Z0 = z0, Z1 = z1;
    m[0] = float((double(left) - right) / (X0 - X1));
    m[3] = float((double(left) * X0 - double(right) * X1) / (X0 - X1));
    m[5] = float((double(top) - bottom) / (Y0 - Y1));
    m[7] = float((double(top) * Y0 - double(bottom) * Y1) / (Y0 - Y1));
    m[10] = float((E - Z0) * (E - Z1) / (E * E * (Z1 - Z0)));
    m[11] = float(Z0 * (E + Z1) / (E * (Z0 - Z1)));
    m[15] = 1.0f;
}

void Lu_Matrix::preTranslate(const Lu_Vector& v) {
    Lu_Matrix t;
    t.setTranslation(v);
    preMultiply(t);
}

void Lu_Matrix::preRotateX(float a) {
    // A zero angle would multiply by the identity, so the product is skipped.
    if (a == 0.0f) return;
    Lu_Matrix r;
    r.setRotationX(a);
    preMultiply(r);
}

void Lu_Matrix::preRotateY(float a) {
    if (a == 0.0f) return;
    Lu_Matrix r;
    r.setRotationY(a);
    preMultiply(r);
}

void Lu_Matrix::preRotateZ(float a) {
    if (a == 0.0f) return;
    Lu_Matrix r;
    r.setRotationZ(a);
    preMultiply(r);
}

void Lu_Matrix::preScale(float f) {
    if (f == 1.0f) return;
    Lu_Matrix s;
    s.setIdentity();
    // m[15] stays 1, so an existing translation is scaled too: an offset of 5 with f = 2 becomes
    // 10.
    s.m[0] = s.m[5] = s.m[10] = f;
    preMultiply(s);
}

void Lu_Matrix::preMultiply(const Lu_Matrix& p) { product(p, *this); }

void Lu_Matrix::preWindow(float e, float x0, float x1, float y0, float y1, float z0, float z1,
                          float left, float right, float top, float bottom) {
    Lu_Matrix w;
    w.setWindow(e, x0, x1, y0, y1, z0, z1, left, right, top, bottom);
    preMultiply(w);
}

// Computes a times this matrix, in that order, so the result applies this matrix first and a
// second.
Lu_Matrix& Lu_Matrix::product(const Lu_Matrix& a, Lu_Matrix& out) const {
    // Collected apart from out, since preMultiply passes this matrix as the destination while it
    // is still being read.
    float r[16];
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += double(a.m[4 * row + k]) * m[4 * k + col];
            r[4 * row + col] = float(sum);
        }
    }
    std::memcpy(out.m, r, sizeof r);
    return out;
}

void Lu_Matrix::transformVector(Lu_Vector4& p) const {
    // Copies the input first because p is also the result. No divide by w happens here.
    const double v[4] = {p.x, p.y, p.z, p.w};
    float r[4];
    for (int row = 0; row < 4; ++row) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k) sum += double(m[4 * row + k]) * v[k];
        r[row] = float(sum);
    }
    p = Lu_Vector4{r[0], r[1], r[2], r[3]};
}
