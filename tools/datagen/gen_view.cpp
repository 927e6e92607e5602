// The flight view's sky: the starfield (672) and the backdrop sphere's model text (53).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "tools/datagen/generators.h"
#include "tools/datagen/source_lines.h"

namespace datagen {

namespace {

// Builds the two parts of the sky and hands each to WriteOutput in one piece. The starfield is a
// binary buffer: 92 cluster records of 20 bytes, then 3312 star records of 16 bytes, so it is
// sized first and filled by offset. The backdrop is text, with all the vertices first and then the
// faces that refer to them by index. Star places and colours depend on the order of draws from the
// seeded generator, so reordering the draws changes the output for the same seed.
constexpr int kClusters = 92;
constexpr int kStarsPerCluster = 36;
constexpr float kSkyRadius = 16384.0f;
constexpr float kScatter = 5000.0f;
constexpr double kPi = 3.14159265358979323846;

// Copies the four bytes in the host's byte order; at + 4 must not pass the end of the buffer.
void PutF(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }
void PutI(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace

void GenerateStarfield(uint32_t seed, const std::string& out) {
    Random15 random(seed);
    auto unit = [&random] { return double(random.Next()) / double(kRandMax); };
    const size_t starsAt = size_t(kClusters) * 20;
    std::vector<uint8_t> bytes(starsAt + size_t(kClusters) * kStarsPerCluster * 16, 0);
    // Cluster centres spread evenly over the sphere along a spiral.
    const double golden = kPi * (3.0 - std::sqrt(5.0));
    for (int k = 0; k < kClusters; ++k) {
        // The half step keeps the centres off the poles: k = 0 gives y = 1 - 1/92, about 0.989,
        // and r about 0.147, so r never reaches zero.
        const double y = 1.0 - 2.0 * (k + 0.5) / kClusters, r = std::sqrt(1.0 - y * y), a = golden * k;
        const float c[3] = {float(std::cos(a) * r * kSkyRadius), float(y * kSkyRadius), float(std::sin(a) * r * kSkyRadius)};
        for (int i = 0; i < 3; ++i) PutF(bytes, size_t(k) * 20 + size_t(i) * 4, c[i]);
        PutI(bytes, size_t(k) * 20 + 12, kStarsPerCluster);
        // Index of the cluster's first star in the star table, not a byte offset: cluster 2 starts
        // at star 72.
        PutI(bytes, size_t(k) * 20 + 16, k * kStarsPerCluster);
        // Two directions across the view direction, to scatter the stars in.
        const double n[3] = {c[0] / kSkyRadius, c[1] / kSkyRadius, c[2] / kSkyRadius};
        double u[3] = {-n[2], 0, n[0]};
        double ul = std::sqrt(u[0] * u[0] + u[2] * u[2]);
        if (ul < 1e-6) u[0] = 1, u[2] = 0, ul = 1;
        for (double& x : u) x /= ul;
        // The cross product of n and u; both are unit length and perpendicular, so v needs no
        // scaling of its own.
        const double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        for (int s = 0; s < kStarsPerCluster; ++s) {
            // Offsets lie in a flat square touching the sphere, so stars away from the centre are
            // slightly farther out than kSkyRadius.
            const double du = (unit() * 2 - 1) * kScatter, dv = (unit() * 2 - 1) * kScatter;
            const size_t at = starsAt + (size_t(k) * kStarsPerCluster + size_t(s)) * 16;
            for (int i = 0; i < 3; ++i) PutF(bytes, at + size_t(i) * 4, float(c[i] + du * u[i] + dv * v[i]));
            // White, pale blue or pale yellow, at several brightnesses.
            const int hue = random.Next() % 3;
            // The product of two draws favours dim stars: the level stays within 0.35 to 1.0 but
            // averages about 0.51.
            const double level = 0.35 + 0.65 * unit() * unit();
            double rgb[3] = {255, 255, 255};
            if (hue == 1) rgb[0] = 200, rgb[1] = 220;
            if (hue == 2) rgb[2] = 190;
            // Red goes in the low byte and the top byte stays zero: hue 2 at level 0.5 gives 127,
            // 127, 95, or 0x005F7F7F.
            const uint32_t colour = uint32_t(rgb[0] * level) | uint32_t(rgb[1] * level) << 8 | uint32_t(rgb[2] * level) << 16;
            std::memcpy(bytes.data() + at + 12, &colour, 4);
        }
    }
    WriteOutput(out, bytes.data(), bytes.size());
}

void GenerateBackdropModel(int textureId, const std::string& out) {
    // An inward-facing sphere of 16 x 8 bands (256 faces) with the nebula texture, and one faint
    // violet light.
    constexpr int kSlices = 16, kStacks = 9;
    constexpr double R = 100000.0;
    std::string t = "# Model 53: the system backdrop, an inward-facing nebula sphere.\n";
    t += "texture 0 " + std::to_string(textureId) + "\nlevel 0\nnode\nposition 0 0 0\nradius 100000\n";
    char line[256];
    // kStacks counts rings of vertices, so 9 rings make the 8 bands.
    for (int j = 0; j <= kStacks - 1; ++j) {
        const double phi = kPi * j / (kStacks - 1);
        // The first vertex of a ring is repeated at its end, giving 17 per ring, so the last slice
        // needs no wrap-around index.
        for (int i = 0; i <= kSlices; ++i) {
            const double th = 2 * kPi * i / kSlices;
            const double x = std::sin(phi) * std::cos(th), y = std::cos(phi), z = std::sin(phi) * std::sin(th);
            std::snprintf(line, sizeof line, "vertex %.1f %.1f %.1f %.4f %.4f %.4f\n", x * R, y * R, z * R, -x, -y, -z);
            t += line;
        }
    }
    // Must match the order in which the vertices were written: id(16, 0) is 16 and id(0, 1) is 17.
    auto id = [](int i, int j) { return j * (kSlices + 1) + i; };
    for (int j = 0; j < kStacks - 1; ++j)
        for (int i = 0; i < kSlices; ++i) {
            // u runs from 0 to 2 around the sphere, so the texture repeats every half turn, while
            // v runs once from top to bottom.
            const double u0 = 2.0 * i / kSlices, u1 = 2.0 * (i + 1) / kSlices;
            const double v0 = double(j) / (kStacks - 1), v1 = double(j + 1) / (kStacks - 1);
            // In the top band this triangle has two corners on the pole and so no area; in the
            // bottom band the same holds for the second one.
            std::snprintf(line, sizeof line, "face %d %d %d uv %.4f %.4f %.4f %.4f %.4f %.4f texture 0\n", id(i, j),
                          id(i + 1, j + 1), id(i + 1, j), u0, v0, u1, v1, u1, v0);
            t += line;
            std::snprintf(line, sizeof line, "face %d %d %d uv %.4f %.4f %.4f %.4f %.4f %.4f texture 0\n", id(i, j),
                          id(i, j + 1), id(i + 1, j + 1), u0, v0, u0, v1, u1, v1);
            t += line;
        }
    t += "light 0 60000 0 70 40 110 0.5 0 100000 400000\n";
    WriteOutput(out, t.data(), t.size());
}

}  // namespace datagen
