#pragma once
// The engine's small value types: float vectors, a packed colour and a 4x4 float matrix.
// Sums of products are accumulated in double precision and stored as float.
#include <cstdint>

struct Lu_Vector4;

// A 3-float vector (plain value, no constructor).
struct Lu_Vector {
    float x, y, z;

    // Square root of x² + y² + z².
    float length() const;
    // Divides each component by the length in place (a zero vector is not expected).
    void normalize();
    // Largest absolute component plus 0.35 times the sum of the other two.
    float fastLength() const;
    // x·b.x + y·b.y + z·b.z.
    float dot(const Lu_Vector& b) const;
    // out = this × b; returns out.
    Lu_Vector& cross(const Lu_Vector& b, Lu_Vector& out) const;
    // Sets this vector from a homogeneous point: unchanged when w is exactly 1, divided by w
    // otherwise, (0, 0, 0) when w is 0.
    void fromHomogeneous(const Lu_Vector4& p);
};

// A 2-float screen point or size in pixels.
struct Lu_Vector2 {
    float x, y;

    // out = this + b; returns out.
    Lu_Vector2& plus(const Lu_Vector2& b, Lu_Vector2& out) const;
    // out = this − b; returns out.
    Lu_Vector2& minus(const Lu_Vector2& b, Lu_Vector2& out) const;
    // out = this · f; returns out.
    Lu_Vector2& scaled(float f, Lu_Vector2& out) const;
    // Square root of x² + y².
    float length() const;
};

// A homogeneous point (a transformed vertex).
struct Lu_Vector4 {
    float x, y, z, w;
};

// A colour of three bytes; packed into a word as red | green << 8 | blue << 16.
struct Lu_Color {
    uint8_t r, g, b;

    // The packed word (top byte 0).
    uint32_t packed() const { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
    // The colour of a packed word (its top byte ignored).
    static Lu_Color fromPacked(uint32_t word) {
        return Lu_Color{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16)};
    }
    // Each channel times f, truncated towards zero and held to 0..255; returned packed.
    uint32_t scaled(float f) const;
    // Each channel divided by n (integer division) in place. n of 0 leaves the colour as is.
    void divideBy(int n);
    // The same as divideBy, returned packed (top byte 0); the colour itself is unchanged.
    uint32_t dividedBy(int n) const;
};
static_assert(sizeof(Lu_Color) == 3);

// A 4x4 float matrix stored row by row (element of row r, column c at 4·r + c). Matrices
// multiply column vectors; the pre... operations put the new step on the left (M = step·M).
struct Lu_Matrix {
    float m[16];

    // Identity.
    void setIdentity();
    // Identity with elements 3, 7, 11 = v.
    void setTranslation(const Lu_Vector& v);
    // Rotation about X by a radians (exact identity when a is 0).
    void setRotationX(float a);
    // Rotation about Y by a radians (exact identity when a is 0).
    void setRotationY(float a);
    // Rotation about Z by a radians (exact identity when a is 0).
    void setRotationZ(float a);
    // Identity with element 14 = −1/d, so that w becomes 1 − z/d.
    void setPerspective(float d);
    // The window matrix: maps the projected view (x0..x1, y0..y1, depth z0..z1 with the eye at
    // z = e) to the screen rectangle left..right, top..bottom and depth 0..1.
    void setWindow(float e, float x0, float x1, float y0, float y1, float z0, float z1,
                   float left, float right, float top, float bottom);
    // M = T(v)·M.
    void preTranslate(const Lu_Vector& v);
    // M = Rx(a)·M; nothing at all when a is 0.
    void preRotateX(float a);
    // M = Ry(a)·M; nothing at all when a is 0.
    void preRotateY(float a);
    // M = Rz(a)·M; nothing at all when a is 0.
    void preRotateZ(float a);
    // M = S(f)·M with the uniform scale f; nothing when f is exactly 1.
    void preScale(float f);
    // M = P·M.
    void preMultiply(const Lu_Matrix& p);
    // M = W·M with W made by setWindow from the same values.
    void preWindow(float e, float x0, float x1, float y0, float y1, float z0, float z1,
                   float left, float right, float top, float bottom);
    // out = A·M (A on the left); out may be A or this. Returns out.
    Lu_Matrix& product(const Lu_Matrix& a, Lu_Matrix& out) const;
    // p = M·p.
    void transformVector(Lu_Vector4& p) const;
};
