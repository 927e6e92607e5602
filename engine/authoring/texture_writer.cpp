// Image reading, procedural images and texture-map writing.
#include "engine/authoring/texture_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "engine/texture.h"

namespace {

// Stores the low byte first whatever the machine's own order: 256 becomes 0, 1, 0, 0. The bytes
// are overwritten in place, so the buffer must already reach at + 4.
void PutI32(std::vector<uint8_t>& out, size_t at, int32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = uint8_t(uint32_t(v) >> (8 * k));
}

void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

// Drops the low bits rather than rounding. Red and blue keep five bits and green six, so 255, 0,
// 255 becomes 0xF81F, the key colour WriteTextureMap tries first.
uint16_t To565(const uint8_t* p) { return uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3)); }

uint16_t To1555(const uint8_t* p, bool opaque) {
    return uint16_t((opaque ? 0x8000 : 0) | (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
}

// A palette's id from its bytes (FNV-1a folded to 1..0x7FFFFFFF): maps whose palettes are byte
// for byte the same share one id, so a device that keeps palettes by id loads each only once.
int32_t PaletteIdOf(const std::vector<uint8_t>& palette) {
    uint32_t h = 2166136261u;
    for (uint8_t b : palette) h = (h ^ b) * 16777619u;
    // Zero is moved to 1 because a paletteId of 0 in the options means that none was given.
    h &= 0x7FFFFFFFu;
    return int32_t(h == 0 ? 1 : h);
}

// A palette of at most n colours for many: median cut over the colours weighted by their pixel
// counts (a box is split at the weighted median of its widest channel), each entry the weighted
// mean of its box.
std::vector<uint32_t> MedianCut(const std::map<uint32_t, int>& counts, int n) {
    std::vector<std::pair<uint32_t, int>> all(counts.begin(), counts.end());
    auto channel = [](uint32_t c, int k) { return int(c >> (8 * k) & 0xFF); };
    struct Box {
        size_t begin, end;
    };
    std::vector<Box> boxes{{0, all.size()}};
    auto widest = [&](const Box& b, int* which) {
        int best = -1;
        for (int k = 0; k < 3; ++k) {
            int lo = 255, hi = 0;
            for (size_t i = b.begin; i < b.end; ++i) {
                lo = std::min(lo, channel(all[i].first, k));
                hi = std::max(hi, channel(all[i].first, k));
            }
            if (hi - lo > best) best = hi - lo, *which = k;
        }
        return best;
    };
    while (int(boxes.size()) < n) {
        int pick = -1, axis = 0, range = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            // A box with one colour cannot be split. Colours in the map are distinct, so a box
            // with two or more has a range above zero in some channel, and no pick means every box
            // is down to one colour.
            if (boxes[b].end - boxes[b].begin < 2) continue;
            int k = 0;
            const int r = widest(boxes[b], &k);
            if (r > range) range = r, pick = int(b), axis = k;
        }
        if (pick < 0) break;
        Box& b = boxes[size_t(pick)];
        std::sort(all.begin() + long(b.begin), all.begin() + long(b.end),
                  [&](const auto& p, const auto& q) { return channel(p.first, axis) < channel(q.first, axis); });
        long long total = 0, run = 0;
        for (size_t i = b.begin; i < b.end; ++i) total += all[i].second;
        // Both halves must keep at least one colour. Counts of 5, 1, 1 cut after the first, since
        // 2 * 5 reaches the total of 7. Counts of 1, 1, 5 never reach it inside the loop, which
        // stops before the last colour and leaves that one alone in the second half.
        size_t cut = b.begin + 1;
        for (size_t i = b.begin; i + 1 < b.end; ++i) {
            run += all[i].second;
            cut = i + 1;
            if (2 * run >= total) break;
        }
        // The second half is saved before the first one's end is overwritten. The push comes last,
        // because it may move the boxes and invalidate the reference b.
        const Box second{cut, b.end};
        b.end = cut;
        boxes.push_back(second);
    }
    std::vector<uint32_t> palette;
    for (const Box& b : boxes) {
        double sum[3] = {0, 0, 0}, weight = 0;
        for (size_t i = b.begin; i < b.end; ++i) {
            for (int k = 0; k < 3; ++k) sum[k] += double(channel(all[i].first, k)) * all[i].second;
            weight += all[i].second;
        }
        uint32_t c = 0;
        for (int k = 0; k < 3; ++k) c |= uint32_t(std::lround(sum[k] / weight)) << (8 * k);
        palette.push_back(c);
    }
    return palette;
}

// The palette and indices of a format-1 map: the image's own colours when they fit, else a
// median-cut palette of them. Index 0 is kept for transparent pixels when transparency is on.
void Palettize(const RgbaImage& image, bool transparency, std::vector<uint8_t>& palette,
               std::vector<uint8_t>& indices) {
    // 256 entries of four bytes; the fourth byte of each stays zero.
    palette.assign(1024, 0);
    indices.assign(size_t(image.width) * size_t(image.height), 0);
    const int first = transparency ? 1 : 0;
    std::map<uint32_t, int> counts;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            // Clear pixels take no part in the colour count, so their hidden colours use up no
            // palette entries. The same threshold of 128 is applied when the indices are written,
            // and the two tests must stay alike.
            if (transparency && p[3] < 128) continue;
            ++counts[uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16];
        }
    std::map<uint32_t, int> index;  // colour -> palette index
    if (transparency) {
        // The transparent entry takes a colour no opaque pixel has: devices that key by colour
        // then drop only the clear pixels.
        uint32_t key = 0xFF00FF;
        while (counts.count(key)) key = (key + 0x010001) & 0xFFFFFF;
        palette[0] = uint8_t(key);
        palette[1] = uint8_t(key >> 8);
        palette[2] = uint8_t(key >> 16);
    }
    // With transparency one entry is already spent: 255 opaque colours still fit exactly, while
    // 256 are reduced to 255.
    if (int(counts.size()) + first <= 256) {
        int next = first;
        // The map is walked in ascending colour order, so the same set of colours gets the same
        // palette, and so the same derived id, wherever its pixels lie.
        for (auto& [key, n] : counts) index[key] = next++;
        for (auto& [key, i] : index) {
            palette[4 * i] = uint8_t(key);
            palette[4 * i + 1] = uint8_t(key >> 8);
            palette[4 * i + 2] = uint8_t(key >> 16);
        }
    } else {
        const std::vector<uint32_t> cut = MedianCut(counts, 256 - first);
        for (size_t i = 0; i < cut.size(); ++i) {
            palette[4 * (first + i)] = uint8_t(cut[i]);
            palette[4 * (first + i) + 1] = uint8_t(cut[i] >> 8);
            palette[4 * (first + i) + 2] = uint8_t(cut[i] >> 16);
        }
        // Each original colour is matched once to the palette entry at the smallest squared
        // distance, and the pixels then only look it up. On a tie the earlier entry stays, as only
        // a smaller distance replaces it.
        for (auto& [key, n] : counts) {
            int best = first;
            long bestDistance = -1;
            for (size_t i = 0; i < cut.size(); ++i) {
                long d = 0;
                for (int k = 0; k < 3; ++k) {
                    const long e = long(key >> (8 * k) & 0xFF) - long(cut[i] >> (8 * k) & 0xFF);
                    d += e * e;
                }
                if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = first + int(i);
            }
            index[key] = best;
        }
    }
    // Rows bottom first.
    size_t at = 0;
    for (int32_t y = image.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < image.width; ++x, ++at) {
            const uint8_t* p = image.at(x, y);
            if (transparency && p[3] < 128) {
                indices[at] = 0;
                continue;
            }
            // Every pixel that gets here was counted above under the same packed key, so the
            // lookup finds an entry and never adds one.
            indices[at] = uint8_t(index[uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16]);
        }
    }
}

// Reads the next PNM header number, skipping white space and comments.
bool PnmNumber(const std::vector<uint8_t>& f, size_t& at, uint32_t& value) {
    while (at < f.size()) {
        if (f[at] == '#') {
            while (at < f.size() && f[at] != '\n') ++at;
        } else if (std::isspace(f[at])) {
            ++at;
        } else {
            break;
        }
    }
    if (at >= f.size() || !std::isdigit(f[at])) return false;
    uint64_t v = 0;
    while (at < f.size() && std::isdigit(f[at])) {
        v = v * 10 + (f[at++] - '0');
        // Stopping here keeps a long run of digits from overflowing the sum; the caller applies
        // the tighter limits.
        if (v > 0xFFFFFF) return false;
    }
    value = uint32_t(v);
    return true;
}

bool ParseColour(std::istringstream& in, uint8_t* rgba, bool withAlpha) {
    int c[4] = {0, 0, 0, 255};
    for (int k = 0; k < 3; ++k)
        if (!(in >> c[k]) || c[k] < 0 || c[k] > 255) return false;
    // The alpha is optional: when the rule ends after three values it keeps its preset of 255,
    // opaque.
    if (withAlpha && (in >> c[3]) && (c[3] < 0 || c[3] > 255)) return false;
    for (int k = 0; k < 4; ++k) rgba[k] = uint8_t(c[k]);
    return true;
}

}  // namespace

// Reads grey and colour images, as text or binary, into RGBA. Sizes are checked before the pixels
// are allocated. A failure among the samples leaves the image partly filled, so it should be used
// only after true.
bool ReadPnmImage(const std::vector<uint8_t>& f, RgbaImage& image, std::string& error) {
    if (f.size() < 2 || f[0] != 'P' || (f[1] != '2' && f[1] != '3' && f[1] != '5' && f[1] != '6')) {
        error = "not a P2, P3, P5 or P6 image";
        return false;
    }
    const bool colour = f[1] == '3' || f[1] == '6';
    const bool binary = f[1] == '5' || f[1] == '6';
    size_t at = 2;
    uint32_t w, h, maxval;
    if (!PnmNumber(f, at, w) || !PnmNumber(f, at, h) || !PnmNumber(f, at, maxval)) {
        error = "bad image header";
        return false;
    }
    if (w < 1 || h < 1 || w > uint32_t(kLuMaxTextureSide) || h > uint32_t(kLuMaxTextureSide) || maxval < 1 ||
        maxval > 255) {
        error = "image size or maximum value out of range";
        return false;
    }
    const int channels = colour ? 3 : 1;
    image.width = int32_t(w);
    image.height = int32_t(h);
    // Fills everything with 255, which settles the alpha; the loop below writes colour channels
    // only.
    image.pixels.assign(size_t(w) * h * 4, 255);
    if (binary) ++at;  // the single white space after the maximum value
    const size_t samples = size_t(w) * h * channels;
    // Binary samples are indexed directly in the loop, so their full length is checked once here.
    // Text samples have no fixed length and are checked as each is read.
    if (binary && f.size() < at + samples) {
        error = "image data is short";
        return false;
    }
    for (size_t i = 0; i < samples; ++i) {
        uint32_t v;
        if (binary) {
            v = f[at + i];
        } else if (!PnmNumber(f, at, v)) {
            error = "image data is short";
            return false;
        }
        if (v > maxval) {
            error = "sample above the maximum value";
            return false;
        }
        // Stretches the file's range to 0..255, rounding down: with a maximum of 15, 15 becomes
        // 255 and 7 becomes 119.
        const uint8_t s = uint8_t(v * 255 / maxval);
        const size_t pixel = i / channels;
        if (colour) {
            image.pixels[pixel * 4 + i % 3] = s;
        } else {
            image.pixels[pixel * 4] = image.pixels[pixel * 4 + 1] = image.pixels[pixel * 4 + 2] = s;
        }
    }
    return true;
}

namespace {

// Smooth value noise in 0..1 over a grid of the given cell size, wrapping at the image edges.
double ValueNoise(uint32_t seed, int32_t cell, int32_t w, int32_t h, double x, double y) {
    // Lattice columns and rows wrap at these counts. With a width of 64 and cells of 16 there are
    // four columns, and x = 63 blends column 3 with column 4, which is column 0 again. The counts
    // are at least 1, so the remainders below never divide by zero.
    const int32_t gw = std::max(1, w / cell), gh = std::max(1, h / cell);
    auto lattice = [&](int32_t i, int32_t j) {
        // A hash of cell and seed instead of a random generator: the same rule gives the same
        // picture each time. Adding the width before the second remainder brings negative
        // positions into range.
        uint32_t v = uint32_t((i % gw + gw) % gw) * 73856093u ^ uint32_t((j % gh + gh) % gh) * 19349663u ^ seed * 83492791u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        return double(v & 0xFFFF) / 65535.0;
    };
    const double fx = x / cell, fy = y / cell;
    const int32_t i = int32_t(std::floor(fx)), j = int32_t(std::floor(fy));
    const double tx = fx - i, ty = fy - j;
    // Eases the blend so that its slope is zero at lattice points and cell borders do not show: a
    // quarter of the way across gives 0.15625 rather than 0.25.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double a = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * sx;
    const double b = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * sx;
    return a + (b - a) * sy;
}

// Whether a pixel centre lies on a HUD shape of the image's size.
bool OnShape(const std::string& kind, int32_t w, int32_t h, int32_t x, int32_t y) {
    // The centre falls between pixels for even sizes. A 16 x 16 image has its centre at 7.5 and r
    // = 7.5, so the ring takes the pixels whose distance is between 6.25 and 7.75.
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = std::min(w, h) / 2.0 - 0.5;
    const double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
    const bool ring = std::fabs(d - (r - 0.5)) <= 0.75;
    // The 0.6 limit gives arms two pixels wide for even sizes, where the nearest offsets are 0.5
    // on both sides, and one pixel wide for odd ones. The 1.4 limit leaves the middle open: 2 x 2
    // pixels when even, 3 x 3 when odd.
    const bool cross = (std::fabs(dx) < 0.6 || std::fabs(dy) < 0.6) && (std::fabs(dx) > 1.4 || std::fabs(dy) > 1.4);
    const double m = std::fabs(dx) + std::fabs(dy);
    const bool diamond = std::fabs(m - r) <= 0.75;
    const bool box = std::max(std::fabs(dx), std::fabs(dy)) >= r - 0.5;
    if (kind == "ring") return ring;
    if (kind == "brokenring") return ring && std::fabs(dx) > 1.4 && std::fabs(dy) > 1.4;
    if (kind == "ringdot") return ring || d <= 1.5;
    if (kind == "cross") return cross;
    if (kind == "boxcross") return cross || box;
    if (kind == "diamond") return diamond;
    if (kind == "crossdiamond") return diamond || (std::fabs(dx) < 0.6 && std::fabs(dy) < r - 1) ||
                                       (std::fabs(dy) < 0.6 && std::fabs(dx) < r - 1);
    if (kind == "dot") return d <= r + 0.25;
    if (kind == "box") return box;
    if (kind == "corner") return (x == 0 || y == 0) && (x < w / 2 || y < h / 2) && x < w && y < h;
    return false;
}

}  // namespace

// The kind picks a branch that reads its own values and then paints. Each branch puts ok into its
// loop condition, so nothing is painted from colours that were not read, and bad values are
// reported together at the end.
bool MakeProceduralImage(const std::string& rule, RgbaImage& image, std::string& error) {
    std::istringstream in(rule);
    std::string kind;
    int32_t w = 0, h = 0;
    in >> kind >> w >> h;
    if (!in || w < 1 || h < 1 || w > kLuMaxTextureSide || h > kLuMaxTextureSide) {
        error = "a rule starts with its kind, width and height (1 to 4096)";
        return false;
    }
    image.width = w;
    image.height = h;
    // Starts fully clear, so the kinds that cover only part of the picture simply skip the pixels
    // outside their shape.
    image.pixels.assign(size_t(w) * size_t(h) * 4, 0);
    uint8_t a[4], b[4];
    bool ok = true;
    if (kind == "solid") {
        ok = ParseColour(in, a, true);
        for (int32_t y = 0; ok && y < h; ++y)
            for (int32_t x = 0; x < w; ++x) std::memcpy(image.at(x, y), a, 4);
    } else if (kind == "checker") {
        int32_t cell = 0;
        ok = bool(in >> cell) && cell >= 1 && ParseColour(in, a, false) && ParseColour(in, b, false);
        for (int32_t y = 0; ok && y < h; ++y)
            for (int32_t x = 0; x < w; ++x) std::memcpy(image.at(x, y), ((x / cell + y / cell) & 1) ? b : a, 4);
    } else if (kind == "gradient") {
        ok = ParseColour(in, a, false) && ParseColour(in, b, false);
        for (int32_t y = 0; ok && y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = image.at(x, y);
                // Blends from the first colour in the top row to the second in the bottom one.
                // With h = 5, going from 0 to 200, row 1 gives 200 * 1 / 4 = 50. A single row
                // takes the first colour, which avoids dividing by zero.
                for (int k = 0; k < 3; ++k)
                    p[k] = uint8_t(h == 1 ? a[k] : (a[k] * (h - 1 - y) + b[k] * y) / (h - 1));
                p[3] = 255;
            }
        }
    } else if (kind == "disc") {
        ok = ParseColour(in, a, false);
        // The radius reaches half a pixel past the outermost centres: an 8 x 8 disc has its centre
        // at 3.5 and r = 4, so it touches all four sides while the corners, at squared distance
        // 24.5 against 16, stay clear.
        const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = std::min(w, h) / 2.0;
        for (int32_t y = 0; ok && y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) std::memcpy(image.at(x, y), a, 4);
    } else if (kind == "clouds") {
        // A nebula: layered value noise in dark blues and purples.
        uint32_t seed = 0;
        ok = bool(in >> seed);
        for (int32_t y = 0; ok && y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                double n = 0, amp = 0.5;
                // Each layer halves the cell and the strength and takes another seed. A 256 texel
                // side uses cells of 64, 32, 16, 8 and 4, whose strengths add up to 0.96875. A
                // side below 8 gets no layer at all, which leaves the flat base colour.
                for (int32_t cell = std::max(w, h) / 4, o = 0; cell >= 2 && o < 5; cell /= 2, ++o, amp *= 0.5)
                    n += amp * ValueNoise(seed + uint32_t(o), cell, w, h, x, y);
                const double t = std::clamp((n - 0.35) * 1.6, 0.0, 1.0);
                // A second, coarser noise shifts the hue between red and blue. Its cell is held at
                // 2 or more, because a side under 3 would otherwise make the cell zero and divide
                // by it.
                const double v = ValueNoise(seed + 17, std::max(2, std::max(w, h) / 3), w, h, x, y);
                uint8_t* p = image.at(x, y);
                p[0] = uint8_t(6 + t * (30 + 50 * v));
                p[1] = uint8_t(4 + t * 18);
                p[2] = uint8_t(14 + t * (60 + 30 * (1 - v)));
                p[3] = 255;
            }
    } else if (kind == "glow") {
        // A soft disc: the colour falling off to black towards the rim, clear outside it.
        ok = ParseColour(in, a, false);
        const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = std::min(w, h) / 2.0;
        for (int32_t y = 0; ok && y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r;
                if (d > 1) continue;
                // Squaring makes the fall-off steep near the centre: halfway to the rim a quarter
                // of the colour is left, so 200 becomes 50.
                const double f = (1 - d) * (1 - d);
                uint8_t* p = image.at(x, y);
                for (int k = 0; k < 3; ++k) p[k] = uint8_t(a[k] * f);
                p[3] = 255;
            }
    } else if (kind == "smoke") {
        // A puff of smoke or fire: layered noise in a soft disc, the colour falling off towards a
        // ragged rim, clear outside it.
        uint32_t seed = 0;
        ok = ParseColour(in, a, false) && bool(in >> seed);
        const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = std::min(w, h) / 2.0;
        for (int32_t y = 0; ok && y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                double n = 0, amp = 0.5;
                for (int32_t cell = std::max(w, h) / 4, o = 0; cell >= 2 && o < 4; cell /= 2, ++o, amp *= 0.5)
                    n += amp * ValueNoise(seed + uint32_t(o), cell, w, h, x, y);
                // The noise moves the rim: values above 0.45 push a pixel outwards and may drop
                // it, values below pull it in. The distance can turn slightly negative near the
                // centre, which only brightens it.
                const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r + 0.35 * (n - 0.45);
                if (d > 1) continue;
                const double f = (1 - d) * (0.55 + 0.45 * n);
                uint8_t* p = image.at(x, y);
                // The clamp is needed here: at the centre with n = 0.45 the factor is 0.7525 * 1.4
                // = 1.0535, which would take 255 past the byte range.
                for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::clamp(a[k] * f * 1.4, 0.0, 255.0));
                p[3] = 255;
            }
    } else if (kind == "swirl" || kind == "burst") {
        // A glow cut into arms: swirl, three spiral arms turned by the phase (degrees), for the
        // frames of a turning field; burst, N straight rays, for flashes.
        int32_t n = 0;
        // The number is a phase for swirl, where zero and negative values are fine, and a ray
        // count for burst, which needs at least one.
        ok = ParseColour(in, a, false) && bool(in >> n) && (kind == "swirl" || n >= 1);
        const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = std::min(w, h) / 2.0;
        const double phase = kind == "swirl" ? n * 3.14159265358979 / 180.0 : 0.0;
        for (int32_t y = 0; ok && y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r;
                if (d > 1) continue;
                const double angle = std::atan2(y - cy, x - cx);
                // Three times the angle gives three arms, and the distance term bends them into
                // spirals. A phase of 360 gives the same picture as 0, so frames spread evenly
                // over that range loop without a jump. For burst the absolute cosine peaks n times
                // per turn, and the sixth power narrows each peak to a ray.
                const double arms = kind == "swirl" ? 0.5 + 0.5 * std::cos(3 * angle - 7 * d + phase)
                                                    : 0.55 + 0.45 * std::pow(std::fabs(std::cos(n * angle / 2)), 6);
                const double f = (1 - d) * (0.35 + 0.65 * arms) * (kind == "swirl" ? 1.0 : (1 - d));
                uint8_t* p = image.at(x, y);
                for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::clamp(a[k] * f, 0.0, 255.0));
                p[3] = 255;
            }
    } else if (kind == "shape") {
        // A HUD mark, white (tinted when drawn) unless a colour follows, clear around it.
        std::string shape;
        ok = bool(in >> shape);
        int32_t colour[3] = {255, 255, 255};
        if (ok && (in >> colour[0])) {
            ok = bool(in >> colour[1] >> colour[2]);
            for (int32_t c : colour) ok = ok && c >= 0 && c <= 255;
        }
        // OnShape answers false for every pixel when it does not know the name, so a shape that
        // paints nothing is reported as a bad rule.
        bool any = false;
        for (int32_t y = 0; ok && y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (OnShape(shape, w, h, x, y)) {
                    uint8_t* p = image.at(x, y);
                    for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(colour[k]);
                    p[3] = 255;
                    any = true;
                }
        ok = ok && any;
    } else {
        error = "unknown rule '" + kind + "'";
        return false;
    }
    std::string extra;
    if (!ok || (in >> extra)) {
        error = "bad values for rule '" + kind + "'";
        return false;
    }
    return true;
}

// Checks the options and image, sizes the whole output, then fills in header and pixels by
// position. Palettized maps finish early in their own branch; the 16-bit formats share the loop at
// the end. Rows are stored bottom first in both.
bool WriteTextureMap(const RgbaImage& image, const TextureOptions& options, std::vector<uint8_t>& out,
                     std::string& error) {
    const int32_t format = options.pixelFormat;
    if (format != kLuPixel8 && format != kLuPixel1555 && format != kLuPixel565) {
        error = "pixel format must be 1, 2 or 4";
        return false;
    }
    if (image.width < 1 || image.height < 1 || image.width > kLuMaxTextureSide || image.height > kLuMaxTextureSide ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = "image size out of range";
        return false;
    }
    const size_t count = size_t(image.width) * size_t(image.height);
    const size_t start = format == kLuPixel8 ? kLuPalettizedPixelStart : kLuTextureHeaderBytes;
    // Zero filling also settles the header: a field not written below, such as the colour key of
    // an unkeyed map, stays 0.
    out.assign(start + count * (format == kLuPixel8 ? 1 : 2), 0);
    // Eight bytes are seven characters and the terminating zero.
    std::memcpy(out.data(), "LTX0.01", 8);
    PutI32(out, 16, image.width);
    PutI32(out, 20, image.height);
    PutI32(out, 28, format);
    const bool keyed = options.transparency;
    if (format == kLuPixel8) {
        std::vector<uint8_t> palette, indices;
        Palettize(image, keyed, palette, indices);
        PutI32(out, 24, keyed ? 1 : 0);
        // The derived id covers the whole palette, the transparent entry included, so two maps
        // that differ only in that entry get different ids.
        PutI32(out, 32, options.paletteId != 0 ? options.paletteId : PaletteIdOf(palette));
        if (keyed) {
            PutI32(out, 8, 1);   // colour key: palette index 0
            PutI32(out, 12, 0);
        }
        std::memcpy(out.data() + 40, palette.data(), 1024);
        std::memcpy(out.data() + start, indices.data(), count);
        return true;
    }
    // A 565 key colour that no opaque pixel takes: magenta, nudged off any opaque match.
    uint16_t key = 0xF81F;
    if (format == kLuPixel565 && keyed) {
        // After each step down the scan starts again from the first pixel, because the new key may
        // match one already passed. If an opaque pixel is 255, 0, 255, then 0xF81F clashes and
        // 0xF81E is tried against the whole image. The comparison is made on the 565 word, as
        // different source colours can share one.
        for (bool clash = true; clash;) {
            clash = false;
            for (size_t i = 0; i < count && !clash; ++i) {
                const uint8_t* p = &image.pixels[i * 4];
                clash = p[3] >= 128 && To565(p) == key;
            }
            if (clash) --key;
        }
        PutI32(out, 8, 1);
        PutI32(out, 12, key);
    }
    size_t at = start;
    for (int32_t y = image.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < image.width; ++x, at += 2) {
            const uint8_t* p = image.at(x, y);
            const bool clear = keyed && p[3] < 128;
            // In 565 a clear pixel is replaced by the key. In 1555 it keeps its colour and only
            // loses the top bit, which follows the alpha whether or not transparency was asked
            // for, and no key is written to the header.
            uint16_t word = format == kLuPixel565 ? (clear ? key : To565(p)) : To1555(p, p[3] >= 128);
            PutU16(out, at, word);
        }
    }
    return true;
}

// Writes a header with the full picture size, then a complete texture map for every tile, left to
// right and top row first. A 100 x 50 picture with tiles of 64 gives two maps, the second with 36
// columns of picture. If a tile fails, out keeps the header and the tiles before it.
bool WriteMultiMapResource(const RgbaImage& image, int32_t tile, const TextureOptions& options,
                           std::vector<uint8_t>& out, std::string& error) {
    if (tile < 1 || image.width < 1 || image.height < 1) {
        error = "tile size and image size must be positive";
        return false;
    }
    out.assign(kLuMultiMapHeaderBytes, 0);
    PutI32(out, 16, image.width);
    PutI32(out, 20, image.height);
    for (int32_t ty = 0; ty < image.height; ty += tile) {
        for (int32_t tx = 0; tx < image.width; tx += tile) {
            // Every tile has the full tile size (the drawing uses only the part inside the
            // picture); the uncovered part of an edge tile is transparent black.
            RgbaImage part;
            part.width = tile;
            part.height = tile;
            part.pixels.assign(size_t(tile) * size_t(tile) * 4, 0);
            const int32_t w = std::min(tile, image.width - tx), h = std::min(tile, image.height - ty);
            // Copies only the covered part of each row. When transparency is off, the uncovered
            // rest is written as black by the formats without an alpha bit.
            for (int32_t y = 0; y < h; ++y) std::memcpy(part.at(0, y), image.at(tx, ty + y), size_t(w) * 4);
            std::vector<uint8_t> map;
            if (!WriteTextureMap(part, options, map, error)) return false;
            out.insert(out.end(), map.begin(), map.end());
        }
    }
    return true;
}
