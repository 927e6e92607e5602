// The render device's base behaviour: default bodies, outcodes and 2-D line clipping, texture
// fetch through the host's callbacks, texture sizes and mode-list helpers. Tiled images and
// the image queue are in image_queue.cpp.
#include "engine/render_device.h"

#include <cstdio>
#include <cstring>

#include "engine/texture.h"
#include "foundation/drexl.h"

Lu_RenderDevice* RenderDevice = nullptr;
Lu_GfxPipeline* GfxPipeline = nullptr;
int ScreenWidth = 640, ScreenHeight = 480;

namespace {
// The margin by which the base grows the clip rectangle for its outcodes.
constexpr float kOutcodeMargin = 0.01f;
// Depth below which a transformed vertex lies nearer than the projection plane.
constexpr float kNearDepth = -0.0001f;
}  // namespace

Lu_RenderDevice::Lu_RenderDevice() = default;
Lu_RenderDevice::~Lu_RenderDevice() = default;

// These empty bodies let callers invoke an optional operation on any device without asking first
// whether it is supported.
void Lu_RenderDevice::beginBatch(int, int, int) {}
void Lu_RenderDevice::endBatch(int) {}
void Lu_RenderDevice::resume() {}
void Lu_RenderDevice::pause() {}
void Lu_RenderDevice::enableAntialiasing() {}
void Lu_RenderDevice::disableAntialiasing() {}
void Lu_RenderDevice::setRenderSwitches(int) {}
void Lu_RenderDevice::flushTextures() {}
void Lu_RenderDevice::setVideoMode(int) {}
void Lu_RenderDevice::setFeatureText(int, const char*) {}
void Lu_RenderDevice::setFeature(int, int) {}
void Lu_RenderDevice::onKey(int) {}
void Lu_RenderDevice::clearDepth() {}
void Lu_RenderDevice::clearDepthRect(float, float, float, float) {}
int Lu_RenderDevice::captureBits() { return 16; }
// An empty list means that findModeText finds no mode on a device that keeps this body.
void Lu_RenderDevice::getModeList(std::string& out) { out.clear(); }
void Lu_RenderDevice::preloadTexture(uint32_t) {}
int Lu_RenderDevice::captureScreen(uint8_t*, size_t) { return -1; }
void Lu_RenderDevice::setGamma(float) {}
int Lu_RenderDevice::getKind() { return -1; }
bool Lu_RenderDevice::drawsScreenImages() { return false; }
void Lu_RenderDevice::drawScreenImage(int32_t, int32_t, int32_t, int32_t, const uint8_t*) {}

void Lu_RenderDevice::setClipWindow(float left, float right, float top, float bottom) {
    clip_ = Lu_ClipRect{left, right, top, bottom};
}

// ---- outcodes and line clipping ----

int Lu_RenderDevice::outcodeAgainst(const Lu_ClipRect& r, float margin, float x, float y) {
    int code = 0;
    // The comparisons are strict and the bits add up: against 0..640 by 0..480, the point (650,
    // -5) gives 2 + 4 = 6. With a margin of 0.01, x = -0.005 still counts as inside.
    if (x < r.left - margin) code |= kLuOutLeft;
    if (x > r.right + margin) code |= kLuOutRight;
    if (y < r.top - margin) code |= kLuOutTop;
    if (y > r.bottom + margin) code |= kLuOutBottom;
    return code;
}

int Lu_RenderDevice::outcode4DAgainst(const Lu_ClipRect& r, float margin, const Lu_Vector4& v) {
    int code = 0;
    // The edges are multiplied by w instead of dividing the vertex, so w = 0 needs no special
    // case. With w = 2, the right edge 640 and margin 0.01, x is compared with 1280.02.
    if (v.x < (r.left - margin) * v.w) code |= kLuOutLeft;
    if (v.x > (r.right + margin) * v.w) code |= kLuOutRight;
    if (v.y < (r.top - margin) * v.w) code |= kLuOutTop;
    if (v.y > (r.bottom + margin) * v.w) code |= kLuOutBottom;
    if (v.z < kNearDepth) code |= kLuOutNear;
    return code;
}

int Lu_RenderDevice::outcode2D(float x, float y) { return outcodeAgainst(clip_, kOutcodeMargin, x, y); }

int Lu_RenderDevice::outcode4D(const Lu_Vector4& vertex) {
    return outcode4DAgainst(clip_, kOutcodeMargin, vertex);
}

int Lu_RenderDevice::clipLineToEdges(const Lu_ClipRect& edges, float* x0, float* y0, float* x1, float* y1,
                                     int code0, int code1) {
    struct Edge {
        int bit;
        float at;
        bool vertical;  // a left or right edge: solved for x
    };
    const Edge order[4] = {{kLuOutLeft, edges.left, true},
                           {kLuOutRight, edges.right, true},
                           {kLuOutTop, edges.top, false},
                           {kLuOutBottom, edges.bottom, false}};
    for (const Edge& e : order) {
        // Tested again before each edge, because a moved endpoint can reveal a miss. For (-10, 5)
        // to (5, -10) and edges at 0, the left cut moves the first point to (0, -5); both ends are
        // then above the top and nothing is left.
        if (code0 & code1) return 0;
        // An endpoint outside this edge has the other one inside it (else the test above holds),
        // so the line crosses the edge and the divisor is not 0.
        if (code0 & e.bit) {
            // From (-100, 0) to (300, 200) with the left edge at 0, t = 100 / 400 = 0.25 and the
            // endpoint becomes (0, 50).
            const float t = e.vertical ? (e.at - *x0) / (*x1 - *x0) : (e.at - *y0) / (*y1 - *y0);
            *x0 = *x0 + t * (*x1 - *x0);
            *y0 = *y0 + t * (*y1 - *y0);
            // The move changes both coordinates, so bits for later edges can appear or vanish. The
            // margin in outcode2D keeps a point that rounding puts just off the edge from counting
            // as outside again.
            code0 = outcode2D(*x0, *y0);
        }
        if (code1 & e.bit) {
            // t is measured from the first endpoint even if that was just moved, as it still lies
            // on the same line. From (0, 50) to (800, 450) with the right edge at 640, t = 0.8 and
            // y becomes 370.
            const float t = e.vertical ? (e.at - *x0) / (*x1 - *x0) : (e.at - *y0) / (*y1 - *y0);
            *x1 = *x0 + t * (*x1 - *x0);
            *y1 = *y0 + t * (*y1 - *y0);
            code1 = outcode2D(*x1, *y1);
        }
    }
    return 1;
}

int Lu_RenderDevice::clipLine2D(float* x0, float* y0, float* x1, float* y1, int code0, int code1) {
    return clipLineToEdges(clip_, x0, y0, x1, y1, code0, code1);
}

void Lu_RenderDevice::drawRectAsLines(float x0, float y0, float x1, float y1, uint32_t colour, int blend) {
    drawLine2D(x0, y0, x1, y0, colour, colour, blend);
    drawLine2D(x1, y0, x1, y1, colour, colour, blend);
    drawLine2D(x1, y1, x0, y1, colour, colour, blend);
    drawLine2D(x0, y1, x0, y0, colour, colour, blend);
}

// ---- textures ----

void* Lu_RenderDevice::fetchTexture(uint32_t textureId) { return fetch_ ? fetch_(textureId) : nullptr; }

int Lu_RenderDevice::releaseTexture(uint32_t textureId) { return release_ ? release_(textureId) : 0; }

int32_t Lu_RenderDevice::resourceSize(const void* resource) const {
    if (sizeQuery_) return sizeQuery_(resource);
    // The block cache is asked only once it has started. The -1 otherwise makes fetchTextureMap
    // return null and getTextureSize leave its zeros.
    return DREXL_IsStarted() ? DREXL_BlockSize(resource) : -1;
}

const Lu_TextureMap* Lu_RenderDevice::fetchTextureMap(uint32_t textureId) {
    // The low 16 bits name the resource and the high bits the map inside it: 0x00030012 is map 3
    // of entry 0x12. FindTextureMap therefore gets the whole id, while fetch and release get only
    // the entry.
    const uint32_t entry = textureId & 0xFFFFu;
    const void* resource = fetchTexture(entry);
    if (!resource) return nullptr;
    const int32_t size = resourceSize(resource);
    const Lu_TextureMap* map = size < 0 ? nullptr : FindTextureMap(resource, size_t(size), textureId);
    // A failed lookup gives back the lock just taken. On success the lock stays, and the caller
    // must end it with releaseTextureMap once done with the map.
    if (!map) releaseTexture(entry);
    return map;
}

int Lu_RenderDevice::releaseTextureMap(uint32_t textureId) { return releaseTexture(textureId & 0xFFFFu); }

int Lu_RenderDevice::getTileSize(uint32_t packedTextureId, float* out) {
    // out needs room for two floats. They are zeroed first, so a failed fetch leaves a size of 0
    // by 0.
    out[0] = out[1] = 0.0f;
    const Lu_TextureMap* map = fetchTextureMap(packedTextureId);
    if (!map) return 0;
    // The sizes are copied before the release, because the map points into the locked resource.
    out[0] = float(map->width);
    out[1] = float(map->height);
    return releaseTextureMap(packedTextureId);
}

int Lu_RenderDevice::getTextureSize(uint32_t textureId, float* out) {
    out[0] = out[1] = 0.0f;
    if (textureId > 0xFFFFu) return 0;  // a plain id names a whole resource
    const void* resource = fetchTexture(textureId);
    if (!resource) return 0;
    // The width and height words of a map header and of a multi-map header sit at 16 and 20.
    const int32_t size = resourceSize(resource);
    // sizeof is cast to a signed type so that an unknown size of -1 fails the test; as an unsigned
    // value it would pass. A short resource keeps the zeros but is still released below.
    if (size >= int32_t(sizeof(Lu_MultiMapHeader))) {
        Lu_MultiMapHeader header;
        // Copying the header out avoids relying on the alignment of the resource.
        std::memcpy(&header, resource, sizeof header);
        out[0] = float(header.width);
        out[1] = float(header.height);
    }
    return releaseTexture(textureId);
}

// ---- display modes ----

namespace {

// Reads an unsigned decimal of at most 5 digits at *p; false when there is none.
bool ReadModeNumber(const char*& p, int* value) {
    int digits = 0, v = 0;
    while (*p >= '0' && *p <= '9') {
        // Stopping at the sixth digit keeps v at 99999 or less, so it cannot overflow. On success
        // p is left at the first character after the number.
        if (++digits > 5) return false;
        v = v * 10 + (*p++ - '0');
    }
    *value = v;
    return digits > 0;
}

// "WxHxB" followed only by blanks.
bool ReadModeText(const char* p, Lu_DisplayMode* mode) {
    // The || order matters: p steps past the separator only after a number was read, and a
    // terminator found there ends the parse before anything beyond it is read. A failure can leave
    // mode partly filled, so callers use it only on true.
    if (!ReadModeNumber(p, &mode->width) || *p++ != 'x') return false;
    if (!ReadModeNumber(p, &mode->height) || *p++ != 'x') return false;
    if (!ReadModeNumber(p, &mode->bits)) return false;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    // Anything but blanks after the third number refuses the whole text: "640x480x16\r" passes,
    // "640x480x16 Hz" does not.
    return *p == '\0';
}

}  // namespace

std::vector<Lu_DisplayMode> Lu_RenderDevice::parseModeList(const std::string& list) {
    std::vector<Lu_DisplayMode> modes;
    size_t at = 0;
    while (at < list.size()) {
        size_t eol = list.find('\n', at);
        // A last line without a newline still counts; at then becomes size + 1, which ends the
        // loop.
        if (eol == std::string::npos) eol = list.size();
        Lu_DisplayMode mode{};
        std::string line = list.substr(at, eol - at);
        // Skipped lines take no place in the result, so indexes count accepted modes, not text
        // lines.
        if (ReadModeText(line.c_str(), &mode)) modes.push_back(mode);
        at = eol + 1;
    }
    return modes;
}

std::string Lu_RenderDevice::formatModeList(const std::vector<Lu_DisplayMode>& modes) {
    std::string out;
    // Three ints of at most 11 characters, two separators, the newline and the terminator need 37
    // bytes, so no line is cut.
    char line[48];
    for (const Lu_DisplayMode& m : modes) {
        std::snprintf(line, sizeof line, "%dx%dx%d\n", m.width, m.height, m.bits);
        out += line;
    }
    return out;
}

int Lu_RenderDevice::findModeText(const char* text, Lu_DisplayMode* out) {
    Lu_DisplayMode mode{};
    if (!text || !ReadModeText(text, &mode)) return -1;
    std::string list;
    // getModeList is virtual, so the text is checked against the actual device's modes.
    getModeList(list);
    const std::vector<Lu_DisplayMode> modes = parseModeList(list);
    for (size_t i = 0; i < modes.size(); ++i) {
        // Width, height and bits must all match, and the first of equal modes wins. out may be
        // null and is written only on a match.
        if (modes[i] == mode) {
            if (out) *out = mode;
            return int(i);
        }
    }
    return -1;
}
