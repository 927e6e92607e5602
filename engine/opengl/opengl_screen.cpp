// The OpenGL device: screen points, lines, rectangles, clears, pixel reads, and the outcodes
// and line clipping against the clip rectangle shrunk by 0.01.
#include <algorithm>

#include "engine/opengl/gl_api.h"
#include "engine/opengl/opengl_device.h"

namespace {

// The same 0.01 is written out again in clipLine2D, and the two must stay equal: outcodes taken
// against one rectangle would otherwise drive cuts against another.
constexpr float kShrink = -0.01f;  // a negative margin shrinks the rectangle
// setState treats shading 0 and 1 alike, as GL_FLAT.
constexpr int kFlat = 0;
// The kLuUnlimited bit makes limited() skip the quality cap, so a line keeps its blend from c0 to
// c1 even when qualityShading_ is lower.
constexpr int kSmoothForced = 2 | kLuUnlimited;

// Packed colours hold red in the low byte, then green, then blue. GL wants 0 to 1, so 0x80 becomes
// 128/255, about 0.502.
float ClearRed(uint32_t c) { return float(c & 0xFF) / 255.0f; }
float ClearGreen(uint32_t c) { return float((c >> 8) & 0xFF) / 255.0f; }
float ClearBlue(uint32_t c) { return float((c >> 16) & 0xFF) / 255.0f; }

}  // namespace

int Lu_Opengl::outcode2D(float x, float y) { return outcodeAgainst(clip_, kShrink, x, y); }

int Lu_Opengl::outcode4D(const Lu_Vector4& vertex) { return outcode4DAgainst(clip_, kShrink, vertex); }

int Lu_Opengl::clipLine2D(float* x0, float* y0, float* x1, float* y1, int code0, int code1) {
    const Lu_ClipRect edges{clip_.left + 0.01f, clip_.right - 0.01f, clip_.top + 0.01f, clip_.bottom - 0.01f};
    return clipLineToEdges(edges, x0, y0, x1, y1, code0, code1);
}

void Lu_Opengl::drawPoint2D(float x, float y, uint32_t colour, int blend) {
    if (!context_) return;
    if (clipping_ && outcode2D(x, y) != 0) return;
    // This comes before setState because switching the depth test closes the open batch, and the
    // vertex must land inside one.
    screenDepthOff();
    setState(blend, kFlat, 0, GL_POINTS);
    setColour(colour);
    // At the pixel's centre: a point on a pixel corner would fall into the row above after GL's
    // flip of y.
    LuGl.glVertex3f(x + 0.5f, y + 0.5f, 65535.0f);
    countPrimitive();
}

void Lu_Opengl::drawLine2D(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1, int blend) {
    if (!context_) return;
    const int code0 = outcode2D(x0, y0), code1 = outcode2D(x1, y1);
    // A shared bit means that both ends lie beyond the same edge, so no part can show. When both
    // codes are 0 the line is wholly inside and is not cut.
    if (code0 & code1) return;
    if ((code0 | code1) && !clipLine2D(&x0, &y0, &x1, &y1, code0, code1)) return;
    screenDepthOff();
    setState(blend, kSmoothForced, 0, GL_LINES);
    setColour(c0);
    LuGl.glVertex2f(x0, y0);
    setColour(c1);
    LuGl.glVertex2f(x1, y1);
    countPrimitive();
}

void Lu_Opengl::drawRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) {
    drawRectAsLines(x0, y0, x1, y1, colour, blend);
}

void Lu_Opengl::fillRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) {
    if (!context_) return;
    // Written as a negated "overlaps" test, so that a NaN coordinate also ends here.
    if (!(x1 >= clip_.left && x0 <= clip_.right && y0 <= clip_.bottom && y1 >= clip_.top)) return;
    x0 = std::max(x0, clip_.left);
    x1 = std::min(x1, clip_.right);
    y0 = std::max(y0, clip_.top);
    y1 = std::min(y1, clip_.bottom);
    screenDepthOff();
    setState(blend, kFlat, 0, GL_TRIANGLES);
    setColour(colour);
    // Two triangles share the diagonal from (x0, y1) to (x1, y0). The pair counts as one
    // primitive.
    LuGl.glVertex2f(x0, y0);
    LuGl.glVertex2f(x0, y1);
    LuGl.glVertex2f(x1, y0);
    LuGl.glVertex2f(x0, y1);
    LuGl.glVertex2f(x1, y1);
    LuGl.glVertex2f(x1, y0);
    countPrimitive();
}

void Lu_Opengl::clearRect(float x0, float y0, float x1, float y1, uint32_t colour) {
    if (!context_) return;
    if (!(x1 >= clip_.left && x0 <= clip_.right && y0 <= clip_.bottom && y1 >= clip_.top)) return;
    x0 = std::max(x0, clip_.left);
    x1 = std::min(x1, clip_.right);
    y0 = std::max(y0, clip_.top);
    y1 = std::min(y1, clip_.bottom);
    const int ix0 = int(x0), iy0 = int(y0), ix1 = int(x1), iy1 = int(y1);
    // Truncation can leave nothing: 10.2 to 10.9 gives 10 and 10. A negative width or height would
    // be a GL error in glScissor.
    if (ix1 <= ix0 || iy1 <= iy0) return;
    // glClear and the scissor calls are illegal between glBegin and glEnd.
    finishPrimitive();
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    LuGl.glClearColor(ClearRed(colour), ClearGreen(colour), ClearBlue(colour), 1.0f);
    if (depthInForce_) {
        // glClear obeys the depth mask, so with writes off the depth buffer would keep its old
        // values. Writes stay on afterwards.
        setDepthWrite(true);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    LuGl.glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom. On a display 480 high, y from 100 to 150 becomes a scissor
    // box starting at row 330, 50 rows high.
    LuGl.glScissor(ix0, displayH_ - iy1, ix1 - ix0, iy1 - iy0);
    LuGl.glClear(mask);
    LuGl.glDisable(GL_SCISSOR_TEST);
}

// Works like clearRect but leaves the colours alone, and does nothing at all while depth is not in
// force.
void Lu_Opengl::clearDepthRect(float x0, float y0, float x1, float y1) {
    if (!context_ || !depthInForce_) return;
    if (!(x1 >= clip_.left && x0 <= clip_.right && y0 <= clip_.bottom && y1 >= clip_.top)) return;
    x0 = std::max(x0, clip_.left);
    x1 = std::min(x1, clip_.right);
    y0 = std::max(y0, clip_.top);
    y1 = std::min(y1, clip_.bottom);
    const int ix0 = int(x0), iy0 = int(y0), ix1 = int(x1), iy1 = int(y1);
    if (ix1 <= ix0 || iy1 <= iy0) return;
    finishPrimitive();
    setDepthWrite(true);
    LuGl.glEnable(GL_SCISSOR_TEST);
    LuGl.glScissor(ix0, displayH_ - iy1, ix1 - ix0, iy1 - iy0);
    LuGl.glClear(GL_DEPTH_BUFFER_BIT);
    LuGl.glDisable(GL_SCISSOR_TEST);
}

// Ignores the clip rectangle: the scissor test is off outside the two rectangle clears, so glClear
// reaches the whole buffer.
void Lu_Opengl::clearScreen(uint32_t colour) {
    if (!context_) return;
    finishPrimitive();
    LuGl.glClearColor(ClearRed(colour), ClearGreen(colour), ClearBlue(colour), 1.0f);
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (depthInForce_) {
        setDepthWrite(true);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    LuGl.glClear(mask);
}

void Lu_Opengl::clearDepth() {
    if (!context_ || !depthInForce_) return;
    finishPrimitive();
    setDepthWrite(true);
    LuGl.glClear(GL_DEPTH_BUFFER_BIT);
}

uint32_t Lu_Opengl::readPixel(float x, float y) {
    constexpr uint32_t kWhite = 0xFFFFFFu;
    if (!context_) return kWhite;
    // Right and bottom edges are excluded here, unlike in the fills. Points outside read as white.
    if (!(clip_.left <= x && x < clip_.right && clip_.top <= y && y < clip_.bottom)) return kWhite;
    const int ix = int(x), iy = int(y);
    if (ix < 0 || iy < 0 || ix >= displayW_ || iy >= displayH_) return kWhite;
    finishPrimitive();
    // Starts white, so a read that GL rejects also gives white.
    uint8_t rgb[3] = {255, 255, 255};
    // The pixel's own row is one below its top edge: with a height of 480, y = 0 reads row 479.
    LuGl.glReadPixels(ix, displayH_ - (iy + 1), 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
}
