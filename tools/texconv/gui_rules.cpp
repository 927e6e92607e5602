/*
 * Draws interface pictures from one-line text rules: a kind, a width and a height, followed by
 * values that depend on the kind. MakeInterfaceImage reads the rule, clears the image to
 * transparent and runs the branch for that kind, and every branch draws through Put, directly or
 * by way of helpers such as Bevel and DrawString. LoadGlyphSource fills a glyph table shared by
 * the whole file and has to run first where letters are wanted: a font rule is refused without it,
 * and a backdrop leaves its text out. An unknown kind is reported through handled and not as an
 * error.
 */
#include "tools/texconv/gui_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Indexed by character code, then by column from the left. Bit 0 of a column is its top row and
// bit 6 its seventh; bit 7 is not drawn.
uint8_t g_glyphs[128][5];
bool g_haveGlyphs = false;

// Shading factors above 1 can push a channel past 255, where a plain cast would wrap to a dark
// value: 250 * 1.15 gives 287, which becomes 255 here.
uint8_t Clamp(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Points outside the image are dropped, so shapes may be shifted or run over the border without
// checks of their own. Drawn pixels are opaque by default, and what is not drawn stays
// transparent. Alpha is cast and not clamped, so it must be 0..255.
void Put(RgbaImage& im, int x, int y, int r, int g, int b, int a = 255) {
    if (x < 0 || y < 0 || x >= im.width || y >= im.height) return;
    uint8_t* p = im.at(x, y);
    p[0] = Clamp(r);
    p[1] = Clamp(g);
    p[2] = Clamp(b);
    p[3] = uint8_t(a);
}

// A glyph scaled by (sx, sy), optionally emboldened, top-left at (x, y).
void DrawGlyph(RgbaImage& im, int c, int x, int y, int sx, int sy, bool bold, const int* rgb) {
    // Where char is signed, bytes above 127 arrive as negative numbers. Both cases are skipped,
    // and DrawString still leaves a blank cell for them.
    if (c < 0 || c > 127) return;
    for (int col = 0; col < 5; ++col)
        for (int row = 0; row < 7; ++row) {
            if (!(g_glyphs[c][col] >> row & 1)) continue;
            for (int dy = 0; dy < sy; ++dy)
                for (int dx = 0; dx < sx + (bold ? 1 : 0); ++dx)
                    Put(im, x + col * sx + dx, y + row * sy + dy, rgb[0], rgb[1], rgb[2]);
        }
}

// Centres the text on cx, with y as its top. A letter takes five columns and a gap of one, and the
// gap after the last letter is not counted: three letters at scale 2 are 3 * 12 - 2 = 34 pixels
// wide and start at cx - 17.
void DrawString(RgbaImage& im, const std::string& text, int cx, int y, int scale, const int* rgb, bool shadow) {
    const int advance = 6 * scale;
    const int width = int(text.size()) * advance - scale;
    const int x0 = cx - width / 2;
    const int dark[3] = {0, 0, 0};
    for (size_t i = 0; i < text.size(); ++i) {
        // The shadow goes down before its letter so that the letter covers it. At scale 2 it lies
        // 2 pixels right and down.
        if (shadow) DrawGlyph(im, text[i], x0 + int(i) * advance + scale / 2 + 1, y + scale / 2 + 1, scale, scale, false, dark);
        DrawGlyph(im, text[i], x0 + int(i) * advance, y, scale, scale, false, rgb);
    }
}

// A raised (or pressed) bevelled face.
void Bevel(RgbaImage& im, const int* c, bool in) {
    const int w = im.width, h = im.height;
    for (int y = 0; y < h; ++y) {
        // An image one pixel high would otherwise divide by zero.
        const double t = h > 1 ? double(y) / (h - 1) : 0;
        // A raised face fades from 1.15 at the top to 0.70 at the bottom; a pressed one brightens
        // from 0.55 to 0.80, as if the light now fell on its lower part.
        const double k = in ? 0.55 + 0.25 * t : 1.15 - 0.45 * t;
        for (int x = 0; x < w; ++x) Put(im, x, y, int(c[0] * k), int(c[1] * k), int(c[2] * k));
    }
    const int hi[3] = {std::min(255, c[0] + 90), std::min(255, c[1] + 90), std::min(255, c[2] + 90)};
    const int lo[3] = {c[0] / 4, c[1] / 4, c[2] / 4};
    // Swapping the light and dark lines is what makes the same frame look pushed in.
    const int* top = in ? lo : hi;
    const int* bottom = in ? hi : lo;
    for (int x = 0; x < w; ++x) {
        Put(im, x, 0, 0, 0, 0);
        Put(im, x, h - 1, 0, 0, 0);
        Put(im, x, 1, top[0], top[1], top[2]);
        Put(im, x, h - 2, bottom[0], bottom[1], bottom[2]);
    }
    // Runs after the rows, so it settles the corners: the outer columns restore black at the ends
    // of the inner lines, the left line wins at the bottom left and the right line at the top
    // right.
    for (int y = 0; y < h; ++y) {
        Put(im, 0, y, 0, 0, 0);
        Put(im, w - 1, y, 0, 0, 0);
        if (y > 0 && y < h - 1) {
            Put(im, 1, y, top[0], top[1], top[2]);
            Put(im, w - 2, y, bottom[0], bottom[1], bottom[2]);
        }
    }
}

void Triangle(RgbaImage& im, const std::string& dir, const int* rgb, int shift) {
    const int w = im.width, h = im.height;
    // A shift moves the centre both right and down, which lets a pressed arrow follow its button.
    const double cx = w / 2.0 + shift, cy = h / 2.0 + shift, r = std::min(w, h) * 0.28;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Works in turned coordinates so that one test serves all directions. Without a match
            // below, v stays as y and the triangle points down, so "down" needs no line of its
            // own.
            double u = x + 0.5 - cx, v = y + 0.5 - cy;  // v grows toward the tip
            if (dir == "up") v = -v;
            // After the swap v is the horizontal offset, growing to the right; negating it makes
            // it grow to the left.
            if (dir == "left") std::swap(u, v), v = -v;
            if (dir == "right") std::swap(u, v);
            // The half width shrinks in a straight line from 1.08 r at the base to 0 at the tip.
            // In a 20 x 20 image r is 5.6, so the base reaches about 6 pixels to each side and the
            // height is about 6.7.
            if (v >= -r * 0.6 && v <= r * 0.6 && std::abs(u) <= (r * 0.6 - v) * 0.9) Put(im, x, y, rgb[0], rgb[1], rgb[2]);
        }
}

// The range is tested only after all three numbers were read. The stream is left just behind them,
// so the caller can go on reading the rest of the rule.
bool ReadRgb(std::istringstream& in, int* c) {
    return bool(in >> c[0] >> c[1] >> c[2]) && c[0] >= 0 && c[0] <= 255 && c[1] >= 0 && c[1] <= 255 && c[2] >= 0 &&
           c[2] <= 255;
}

}  // namespace

bool LoadGlyphSource(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the glyph source " + path;
        return false;
    }
    // Codes that the source does not list stay blank.
    std::memset(g_glyphs, 0, sizeof g_glyphs);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        int code = -1;
        words >> code;
        // Also catches a line that does not start with a number, since code is then 0 or still -1.
        if (code < 32 || code > 127) {
            error = "glyph source: bad line \"" + line + "\"";
            return false;
        }
        for (int k = 0; k < 5; ++k) {
            std::string hex;
            words >> hex;
            // A missing word leaves hex empty, which strtol reads as 0, so the remaining columns
            // of a short line are blank.
            g_glyphs[code][k] = uint8_t(std::strtol(hex.c_str(), nullptr, 16));
        }
    }
    g_haveGlyphs = true;
    return true;
}

// There are three outcomes: handled false means the kind is not drawn here and error is untouched;
// handled true with a false result means error holds the reason; true means the image is drawn.
// After a failure im may already have its new size, so it should not be used.
bool MakeInterfaceImage(const std::string& rule, RgbaImage& im, bool& handled, std::string& error) {
    std::istringstream in(rule);
    std::string kind;
    int w = 0, h = 0;
    in >> kind >> w >> h;
    static const char* const kKinds[] = {"bevel", "bevelin", "arrow", "closebox", "edge", "cursor", "backdrop", "font", "checkbox", "portrait"};
    // Decided before the size is checked, so a known kind with a bad size counts as an error and
    // not as unknown. A new kind needs an entry here as well as a branch below.
    handled = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return kind == k; }) != std::end(kKinds);
    if (!handled) return false;
    // The upper limit keeps the buffer to 64 MiB and products such as w * h within an int.
    if (!in || w < 1 || h < 1 || w > 4096 || h > 4096) {
        error = "a rule starts with its kind, width and height";
        return false;
    }
    im.width = w;
    im.height = h;
    im.pixels.assign(size_t(w) * size_t(h) * 4, 0);
    int c[3] = {0, 0, 0};
    // Stands before the colour is read because a font rule has none: its glyphs are white.
    if (kind == "font") {
        int cw = 0, ch = 0;
        if (!(in >> cw >> ch) || cw < 5 || ch < 7 || !g_haveGlyphs) {
            error = "font W H CELLW CELLH needs cells of at least 5 x 7 and --glyphs";
            return false;
        }
        // Picks the largest whole scale that fits, leaving 2 rows spare where the height allows
        // and keeping the width at most twice the height. A 12 x 16 cell gives sx = 2 and sy = 2;
        // a 16 x 16 cell gives sx = 3 and sy = 2.
        int sx = std::max(1, cw / 5);
        const int sy = std::max(1, std::min(sx, (ch - 2) / 7));
        sx = std::min(sx, sy * 2);
        // Needs two spare columns, one for the thickening and one to keep letters apart: a 12 wide
        // cell at sx = 2 has them, a 16 wide one at sx = 3 does not.
        const bool bold = cw - 5 * sx >= 2;
        const int white[3] = {255, 255, 255};
        const int columns = w / cw;
        for (int code = 32; code < 128; ++code) {
            const int g = code - 32, col = g % columns, row = g / columns;
            // Stops at the first row that does not fit whole; the remaining characters are left
            // out without an error. With 16 x 16 cells in a 256 x 96 image all 96 fit, and code 65
            // lands in column 1 of row 2.
            if ((row + 1) * ch > h) break;
            DrawGlyph(im, code, col * cw + (cw - 5 * sx - (bold ? 1 : 0)) / 2, row * ch + (ch - 7 * sy) / 2, sx, sy, bold, white);
        }
        return true;
    }
    if (!ReadRgb(in, c)) {
        error = "the rule needs a colour R G B";
        return false;
    }
    if (kind == "bevel" || kind == "bevelin") {
        Bevel(im, c, kind == "bevelin");
    } else if (kind == "checkbox") {
        // A sunken box (square, or round with "round") with its mark: "set" a tick, "third" a
        // bar, "clear" none; "in" is the pressed look.
        std::string mark, shape, state;
        in >> mark >> shape >> state;
        // The shape may be left out: "set in" puts "in" into shape, and the swap makes it the
        // state, leaving a square box.
        if (shape == "in") std::swap(shape, state);
        const bool pressed = state == "in";
        const bool round = shape == "round";
        const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = std::min(w, h) / 2.0;
        const int rim[3] = {c[0] / 4, c[1] / 4, c[2] / 4};
        const int lit[3] = {std::min(255, c[0] + 100), std::min(255, c[1] + 100), std::min(255, c[2] + 100)};
        const double k = pressed ? 0.45 : 0.7;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                // Pixels beyond the disc stay transparent, so a round box has no square
                // background.
                if (round && d > r - 0.25) continue;
                const bool edge = round ? d > r - 1.5 : (x == 0 || y == 0 || x == w - 1 || y == h - 1);
                // A light line just inside the right and bottom rim makes the square box look
                // sunken. The rim itself is taken first by the branch order below.
                const bool light = !round && (x == w - 2 || y == h - 2) && x > 0 && y > 0;
                if (edge) Put(im, x, y, rim[0], rim[1], rim[2]);
                else if (light) Put(im, x, y, lit[0] / 2, lit[1] / 2, lit[2] / 2);
                else Put(im, x, y, int(c[0] * k), int(c[1] * k), int(c[2] * k));
            }
        // Moves the mark one pixel right and down while the box is pressed.
        const int s = pressed ? 1 : 0;
        if (mark == "set" && round) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (std::hypot(x - cx - s, y - cy - s) < r * 0.45) Put(im, x, y, lit[0], lit[1], lit[2]);
        } else if (mark == "set") {
            // A tick: down from the left third to the bottom middle, then up to the top right.
            const int x0 = w / 5, xm = w * 2 / 5, x1 = w - 1 - w / 6;
            // y0 is ym less the horizontal run, so the short stroke falls at 45 degrees. In a 15 x
            // 15 box the tick goes from (3, 8) down to (6, 11) and up to (12, 3).
            const int ym = h - 1 - h / 4, y0 = ym - (xm - x0), y1 = h / 5;
            for (int x = x0; x <= x1; ++x) {
                const int yy = x <= xm ? y0 + (x - x0) : ym - (x - xm) * (ym - y1) / std::max(1, x1 - xm);
                for (int t = 0; t < 2; ++t) Put(im, x + s, yy + t + s, lit[0], lit[1], lit[2]);
            }
        } else if (mark == "third") {
            // Two rows at mid height across the middle half: in a 16 x 16 box, rows 7 and 8 from x
            // = 4 to 11.
            for (int y = h / 2 - 1; y <= h / 2; ++y)
                for (int x = w / 4; x < w - w / 4; ++x) Put(im, x + s, y + s, lit[0] * 3 / 4, lit[1] * 3 / 4, lit[2] * 3 / 4);
        }
    } else if (kind == "arrow") {
        std::string dir, state;
        in >> dir >> state;
        const bool pressed = state == "in";
        Bevel(im, c, pressed);
        const int light[3] = {235, 235, 220};
        Triangle(im, dir, light, pressed ? 1 : 0);
    } else if (kind == "closebox") {
        std::string state;
        in >> state;
        const bool pressed = state == "in";
        Bevel(im, c, pressed);
        const int s = pressed ? 1 : 0;
        // Both diagonals start 4 pixels in from the edge, and the second point of each pair makes
        // the stroke two pixels wide. In a 16 x 16 box i runs from 4 to 11; at 8 pixels or less no
        // cross is drawn.
        for (int i = 4; i < std::min(w, h) - 4; ++i) {
            Put(im, i + s, i + s, 240, 230, 210);
            Put(im, i + 1 + s, i + s, 240, 230, 210);
            Put(im, w - 1 - i + s, i + s, 240, 230, 210);
            Put(im, w - 2 - i + s, i + s, 240, 230, 210);
        }
    } else if (kind == "edge") {
        std::string sides;
        in >> sides;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Put(im, x, y, c[0], c[1], c[2]);
        const int hi[3] = {std::min(255, c[0] * 2 + 40), std::min(255, c[1] * 2 + 40), std::min(255, c[2] * 2 + 40)};
        // Each letter adds one line over the flat colour: t, b, l and r a light one two pixels
        // thick along that side, T a dark one in the last row but one. Other letters draw nothing,
        // and where lines cross the later letter wins.
        for (char s : sides) {
            for (int k = 0; k < 2; ++k) {
                if (s == 't') for (int x = 0; x < w; ++x) Put(im, x, k, hi[0], hi[1], hi[2]);
                if (s == 'b') for (int x = 0; x < w; ++x) Put(im, x, h - 1 - k, hi[0], hi[1], hi[2]);
                if (s == 'l') for (int y = 0; y < h; ++y) Put(im, k, y, hi[0], hi[1], hi[2]);
                if (s == 'r') for (int y = 0; y < h; ++y) Put(im, w - 1 - k, y, hi[0], hi[1], hi[2]);
            }
            if (s == 'T') for (int x = 0; x < w; ++x) Put(im, x, h - 2, c[0] / 3, c[1] / 3, c[2] / 3);
        }
    } else if (kind == "portrait") {
        // A comm-screen face: a head and shoulders in silhouette against a backdrop in the
        // colour, lit from the upper left; "station" adds a headset and a ring emblem.
        std::string who;
        in >> who;
        const bool station = who == "station";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double t = double(y) / std::max(1, h - 1);
                // The backdrop fades from 0.80 of the colour at the top to 0.35 at the bottom.
                const double k = 0.35 + 0.45 * (1 - t);
                Put(im, x, y, int(c[0] * k), int(c[1] * k), int(c[2] * k));
            }
        // Every measure is a fraction of the image size, so the figure stretches with it.
        const double hx = w * 0.5, hy = h * 0.4, rx = w * 0.19, ry = h * 0.24;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = (x - hx) / rx, dy = (y - hy) / ry;
                const bool head = dx * dx + dy * dy <= 1.0;
                // The centre of this ellipse lies below the image, so only its upper part shows,
                // starting at 0.70 h. The neck bridges the gap from the head, which ends at 0.64
                // h.
                const double ex = (x - hx) / (w * 0.46), ey = (y - h * 1.04) / (h * 0.34);
                const bool shoulders = ex * ex + ey * ey <= 1.0;
                const bool neck = std::abs(x - hx) < w * 0.08 && y > hy && y < h * 0.78;
                if (!head && !shoulders && !neck) continue;
                const double light = std::clamp(0.6 + 0.4 * (-(x - hx) / (w * 0.5) - (y - hy) / (h * 0.9)), 0.25, 1.0);
                // Tested before the skin is drawn so that the suit covers the lower end of the
                // neck.
                if (shoulders) {
                    // The flight suit, in a deeper shade of the colour, with a collar line.
                    const bool collar = std::abs(ex * ex + ey * ey - 0.93) < 0.06;
                    const double k = collar ? 1.1 : 0.55;
                    Put(im, x, y, int((c[0] * k + 20) * light), int((c[1] * k + 20) * light), int((c[2] * k + 20) * light));
                    continue;
                }
                Put(im, x, y, int((170 + c[0] / 8) * light), int((135 + c[1] / 8) * light), int((110 + c[2] / 8) * light));
                if (head && std::abs(y - (hy - ry * 0.12)) < h * 0.04 && std::abs(dx) < 0.8)
                    Put(im, x, y, c[0] / 3 + 30, c[1] / 3 + 40, c[2] / 3 + 60);  // visor band
            }
        // Comes after the face because the headset band has to lie over the head; y < hy keeps
        // just its upper half.
        if (station) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double dx = (x - hx) / (rx * 1.12), dy = (y - hy) / (ry * 1.05);
                    const double d = dx * dx + dy * dy;
                    if (d > 0.9 && d < 1.12 && y < hy) Put(im, x, y, 40, 40, 48);  // headset band
                    const double mx = x - w * 0.82, my = y - h * 0.16, md = std::sqrt(mx * mx + my * my);
                    if (md > w * 0.06 && md < w * 0.1) Put(im, x, y, c[0], c[1], c[2]);  // emblem ring
                }
        }
        // The frame is drawn last so that suit and backdrop cannot cover it.
        for (int i = 0; i < w; ++i) {
            Put(im, i, 0, c[0], c[1], c[2]);
            Put(im, i, h - 1, c[0] / 3, c[1] / 3, c[2] / 3);
        }
        for (int i = 0; i < h; ++i) {
            Put(im, 0, i, c[0], c[1], c[2]);
            Put(im, w - 1, i, c[0] / 3, c[1] / 3, c[2] / 3);
        }
    } else if (kind == "cursor") {
        // An arrow pointer with its tip at the top-left corner, outlined in black.
        for (int y = 0; y < h; ++y) {
            // The right edge moves out 3 pixels for every 4 rows, then turns back in the lower
            // third. At h = 24, row 15 reaches x = 11, row 16 drops to 6 and row 23 is down to 0.
            const int span = y < h * 2 / 3 ? y * 3 / 4 : (h - y) * 3 / 4;
            for (int x = 0; x <= span && x < w; ++x) {
                const bool edge = x == 0 || x == span || y == h - 1;
                if (edge) Put(im, x, y, 0, 0, 0);
                else Put(im, x, y, c[0], c[1], c[2]);
            }
        }
    } else if (kind == "backdrop") {
        int c2[3];
        int planet = 0, cx = 0, cy = 0, seed = 1;
        if (!ReadRgb(in, c2) || !(in >> planet >> cx >> cy >> seed)) {
            error = "backdrop W H R G B R G B PLANET CX CY SEED TEXT";
            return false;
        }
        std::string text;
        // Takes the rest of the rule, spaces included, so a title can have several words. With
        // nothing left the text stays empty, which is allowed.
        std::getline(in, text);
        while (!text.empty() && text[0] == ' ') text.erase(0, 1);
        for (int y = 0; y < h; ++y) {
            const double t = double(y) / std::max(1, h - 1);
            for (int x = 0; x < w; ++x)
                Put(im, x, y, int(c[0] * (1 - t) + c2[0] * t), int(c[1] * (1 - t) + c2[1] * t), int(c[2] * (1 - t) + c2[2] * t));
        }
        // Unsigned arithmetic wraps by definition, so a given seed yields the same stars on every
        // run.
        uint32_t r = uint32_t(seed) * 2654435761u + 1;
        // One star for every 900 pixels: 341 of them at 640 x 480.
        for (int i = 0; i < w * h / 900; ++i) {
            r = r * 1664525u + 1013904223u;
            // The shift leaves at most 24 bits, so the int is not negative and the remainder falls
            // inside the image.
            const int x = int(r >> 8) % w;
            r = r * 1664525u + 1013904223u;
            const int y = int(r >> 8) % h;
            // Gives a brightness from 110 to 249; the small extra in blue below is capped at 255.
            const int v = 110 + int(r >> 24) % 140;
            Put(im, x, y, v, v, std::min(255, v + 20));
        }
        // Drawn after the stars so that the disc hides those behind it.
        if (planet) {
            const double pr = h * 0.32, px = w * 0.78, py = h * 0.86;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double dx = x - px, dy = y - py, d = std::sqrt(dx * dx + dy * dy);
                    if (d > pr) {
                        // A glow six pixels wide, added to the colour already there so that sky
                        // and stars show through, and fading to nothing at its outer edge.
                        if (d < pr + 6) {
                            uint8_t* p = im.at(x, y);
                            const double k = 1 - (d - pr) / 6;
                            Put(im, x, y, int(p[0] + 60 * k), int(p[1] + 90 * k), int(p[2] + 140 * k));
                        }
                        continue;
                    }
                    // Light comes from the upper left: the rim there reaches 1.0, and the opposite
                    // rim is held at 0.08 so that it does not go fully black.
                    const double light = std::clamp(0.25 + 0.75 * (-(dx + dy) / (1.4 * pr)), 0.08, 1.0);
                    const double band = 0.85 + 0.15 * std::sin(dy / pr * 9.0 + dx / pr * 1.5);
                    Put(im, x, y, int(70 * light * band), int(120 * light * band), int(170 * light * band));
                }
        }
        if (g_haveGlyphs && !text.empty()) {
            const int gold[3] = {254, 190, 60}, pale[3] = {200, 210, 230};
            int y = cy;
            size_t start = 0;
            bool first = true;
            // Lines are separated by '|'. Letting start equal the text's size makes a bar at the
            // end give one last empty line.
            while (start <= text.size()) {
                const size_t bar = text.find('|', start);
                const std::string line = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
                // Twice the distance from cx to the nearer side, less a margin, is what a centred
                // line may fill. With w = 640 and cx = 320 that is 620, so a title of 15 letters
                // gets 620 / 90 = scale 6. The scale is kept to 2..8, and the lines after the
                // first use 2.
                const int room = 2 * std::min(cx, w - cx) - 20;
                const int scale = first ? std::max(2, std::min(8, room / std::max<int>(1, int(line.size()) * 6))) : 2;
                DrawString(im, line, cx, y, scale, first ? gold : pale, true);
                // Moves down by the letter height and a gap, wider after the title: 42 + 18 = 60
                // at scale 6, then 14 + 6 = 20 for each further line.
                y += 7 * scale + (first ? 18 : 6);
                first = false;
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
        }
    }
    return true;
}
