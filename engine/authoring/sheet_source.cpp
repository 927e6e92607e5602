/*
 * Turns a text of styled rectangles into an RGBA image. MakeSheetImage clears the image, then
 * checks and draws one line at a time, so later rectangles paint over earlier ones and a bad line
 * leaves the shapes before it in place. Each accepted line gets a Pen, which carries the colour
 * and a reference to the image, and Draw builds the style from the pen's fills, outlines and
 * ellipses. Draw ignores a style it does not know, so KnownStyle has to list the same names.
 */
#include "engine/authoring/sheet_source.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

struct Pen {
    RgbaImage& image;
    uint8_t rgb[3];
    // Points outside the image are dropped here, so the shape code needs no clipping of its own.
    // Whatever is drawn becomes fully opaque.
    void Put(int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
        uint8_t* p = image.at(x, y);
        p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
    }
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) Put(x, y);
    }
    void Outline(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        if (x1 <= x0 || y1 <= y0) return;
        Fill(x0, y0, x1, y0 + 1);
        Fill(x0, y1 - 1, x1, y1);
        Fill(x0, y0, x0 + 1, y1);
        Fill(x1 - 1, y0, x1, y1);
    }
    void Ellipse(double cx, double cy, double rx, double ry) {
        if (rx < 1 || ry < 1) return;
        // Enough steps to leave no holes: radii of 10 and 10 give 168 points on a rim about 63
        // texels long, so neighbours lie well under a texel apart.
        const int steps = int(8 * (rx + ry)) + 8;
        for (int i = 0; i < steps; ++i) {
            const double a = 6.283185307179586 * i / steps;
            Put(int32_t(std::lround(cx + rx * std::cos(a))), int32_t(std::lround(cy + ry * std::sin(a))));
        }
    }
};

void Draw(const std::string& style, Pen& pen, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t w = x1 - x0, h = y1 - y0;
    if (style == "frame") {
        pen.Outline(x0, y0, x1, y1);
        const uint8_t keep[3] = {pen.rgb[0], pen.rgb[1], pen.rgb[2]};
        // The inner line is drawn at five eighths of the colour, 255 becoming 159. The pen's own
        // colour is changed for this, so it must be put back before the corner ticks.
        for (uint8_t& c : pen.rgb) c = uint8_t(c * 5 / 8);
        if (w > 6 && h > 6) pen.Outline(x0 + 2, y0 + 2, x1 - 2, y1 - 2);
        for (int k = 0; k < 3; ++k) pen.rgb[k] = keep[k];
        // Corner ticks, so that the frame reads as an instrument bezel.
        const int32_t t = std::min(w, h) / 6;
        // Ticks mark the top left and bottom right corners only. A 60 x 30 frame gives t = 5;
        // below 6 texels t is 0 and the ticks vanish.
        pen.Fill(x0, y0, x0 + t, y0 + 2);
        pen.Fill(x0, y0, x0 + 2, y0 + t);
        pen.Fill(x1 - t, y1 - 2, x1, y1);
        pen.Fill(x1 - 2, y1 - t, x1, y1);
    } else if (style == "fill") {
        pen.Fill(x0, y0, x1, y1);
    } else if (style == "vbar") {
        pen.Outline(x0, y0, x1, y1);
        // Two rows on, one off, kept clear of the outline. With y0 = 0 and y1 = 12 the segments
        // start at 2, 5 and 8; one at 11 would run past the edge.
        for (int32_t y = y0 + 2; y + 2 <= y1 - 1; y += 3) pen.Fill(x0 + 2, y, x1 - 2, y + 2);
    } else if (style == "hbar") {
        pen.Outline(x0, y0, x1, y1);
        for (int32_t x = x0 + 2; x + 2 <= x1 - 1; x += 3) pen.Fill(x, y0 + 2, x + 2, y1 - 2);
    } else if (style == "cross") {
        // In a 30 x 30 rectangle at the origin the centre is 15 and the gap 5, so the left arm
        // covers 0 to 9, the right one 21 to 29, and a single dot sits between them.
        const int32_t cx = x0 + w / 2, cy = y0 + h / 2, gap = std::max(1, std::min(w, h) / 6);
        pen.Fill(x0, cy, cx - gap, cy + 1);
        pen.Fill(cx + gap + 1, cy, x1, cy + 1);
        pen.Fill(cx, y0, cx + 1, cy - gap);
        pen.Fill(cx, cy + gap + 1, cx + 1, y1);
        pen.Put(cx, cy);
    } else if (style == "mark") {
        // A wedge: full width at the top row, narrowing to a point.
        for (int32_t r = 0; r < h; ++r) {
            // The inset grows evenly to half the width: for 9 x 5 it runs 0, 1, 2, 3, 4 and the
            // last row is one texel wide. A single row has no slope, and the test avoids dividing
            // by zero.
            const int32_t inset = h > 1 ? (w / 2) * r / (h - 1) : 0;
            pen.Fill(x0 + inset, y0 + r, x1 - inset, y0 + r + 1);
        }
    } else if (style == "scope") {
        const double cx = x0 + (w - 1) / 2.0, cy = y0 + (h - 1) / 2.0;
        pen.Ellipse(cx, cy, (w - 1) / 2.0, (h - 1) / 2.0);
        pen.Ellipse(cx, cy, (w - 1) / 4.0, (h - 1) / 4.0);
        const uint8_t keep[3] = {pen.rgb[0], pen.rgb[1], pen.rgb[2]};
        for (uint8_t& c : pen.rgb) c = uint8_t(c / 2);
        pen.Fill(x0 + 1, int32_t(cy), x1 - 1, int32_t(cy) + 1);
        pen.Fill(int32_t(cx), y0 + 1, int32_t(cx) + 1, y1 - 1);
        for (int k = 0; k < 3; ++k) pen.rgb[k] = keep[k];
    }
}

bool KnownStyle(const std::string& s) {
    return s == "frame" || s == "fill" || s == "vbar" || s == "hbar" || s == "cross" || s == "mark" || s == "scope";
}

}  // namespace

bool MakeSheetImage(int32_t w, int32_t h, const std::string& source, RgbaImage& image, std::string& error) {
    if (w < 1 || h < 1 || w > 4096 || h > 4096) {
        error = "a sheet is 1 to 4096 texels each way";
        return false;
    }
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * size_t(h) * 4, 0);
    std::istringstream lines(source);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string style;
        if (!(in >> style)) continue;
        const std::string where = "sheet line " + std::to_string(number) + ": ";
        if (!KnownStyle(style)) {
            error = where + "unknown style '" + style + "'";
            return false;
        }
        long r[4];
        if (!(in >> r[0] >> r[1] >> r[2] >> r[3]) || r[0] < 0 || r[1] < 0 || r[2] > w || r[3] > h || r[2] <= r[0] ||
            r[3] <= r[1]) {
            error = where + "the rectangle must lie inside the sheet";
            return false;
        }
        long c[3] = {255, 255, 255};
        int given = 0;
        for (long v; given < 3 && (in >> v); ++given) {
            if (v < 0 || v > 255) {
                error = where + "colour values are 0 to 255";
                return false;
            }
            c[given] = v;
        }
        if (given == 1) c[1] = c[2] = c[0];
        std::string extra;
        // The colour loop usually ends in a failed read, which would make the next read fail too.
        // Clearing the state lets a stray word after the rectangle or colour be noticed.
        in.clear();
        if (given == 2 || (in >> extra)) {
            error = where + "a grey or a colour of three values";
            return false;
        }
        Pen pen{image, {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])}};
        Draw(style, pen, int32_t(r[0]), int32_t(r[1]), int32_t(r[2]), int32_t(r[3]));
    }
    return true;
}
