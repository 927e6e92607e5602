// The Direct3D device's immediate 2-D drawing: rectangles cleared and filled, points, lines,
// textured quads and tiled images, and the texture sizes through the store's size cache.
#include <algorithm>
#include <cmath>

#include "engine/direct3d/direct3d_device.h"
#include "engine/host.h"
#include "engine/texture.h"

namespace {

// Draws flat 2-D shapes straight to the device in screen coordinates, outside the polygon queue of
// the 3-D path. A shape is first rejected or cut against clip_, then the depth test, alpha testing
// and blend modes are set, then a texture is chosen where one is needed, and last the vertices are
// submitted. Lines and filled rectangles use one solid texture and take their colour from the
// vertices. Size queries ask the cache in warehouse_ first and fetch a texture map only on a miss.
constexpr int32_t kSolidTexture = 13;

// Swaps red and blue, since packed colours keep red in the low byte, and forces full alpha:
// 0x00332211 becomes 0xFF112233.
uint32_t Argb(uint32_t packed) {
    return 0xFF000000u | (packed & 0xFF) << 16 | (packed & 0xFF00) | ((packed >> 16) & 0xFF);
}

// Depth 0 and reciprocal w 1 suit a point already in screen space; both texture coordinates are 0.
Lu_D3DVertex At(float x, float y, uint32_t argb) { return Lu_D3DVertex{x, y, 0.0f, 1.0f, argb, 0xFF000000u, 0, 0}; }

}  // namespace

void Lu_Direct3D::clearRect(float x0, float y0, float x1, float y1, uint32_t colour) {
    fillRect2D(x0, y0, x1, y1, colour, 0);
    if (featDepth_) clearDepthRect(x0, y0, x1, y1);
}

void Lu_Direct3D::clearDepth() { clearDepthRect(clip_.left, clip_.top, clip_.right, clip_.bottom); }

void Lu_Direct3D::clearDepthRect(float x0, float y0, float x1, float y1) {
    if (!featDepth_) return;
    // Truncation gives whole pixels: with a clip of 0 to 640, x from 600.7 to 700 becomes 600 to
    // 640.
    int l = int(x0), t = int(y0), r = int(x1), b = int(y1);
    const int cl = int(clip_.left), ct = int(clip_.top), cr = int(clip_.right), cb = int(clip_.bottom);
    if (r < cl || l > cr || b < ct || t > cb) return;
    l = std::max(l, cl);
    t = std::max(t, ct);
    r = std::min(r, cr);
    b = std::min(b, cb);
    // A rectangle that only touches the clip edge passes the test above and is stopped here: with
    // r equal to cl, l is raised to cl and the width is 0.
    if (r <= l || b <= t) return;
    viewportClear(sg::PixelRect{l, t, r, b}, 0, false, true);
}

void Lu_Direct3D::drawPoint2D(float x, float y, uint32_t colour, int blend) {
    if (outcode2D(x, y) != 0 || !device_) return;
    setRenderFlag(sg::kRsZEnable, false, depthTestState_);
    setAlphaTesting(false);
    // Keeps the shading already in force and adds bit 0x40, so a current 2 gives 0x42; a negative
    // state means none is set yet and falls back to 2. No texture is selected for a point.
    setModes(blend, shadingState_ < 0 ? 2 : (shadingState_ | 0x40), 0);
    Lu_D3DVertex v = At(x, y, Argb(colour));
    beginDraw();
    device_->drawPrimitive(sg::PrimitiveType::PointList, sg::VertexForm::Full, &v, 1);
}

void Lu_Direct3D::drawLine2D(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1, int blend) {
    if (!device_) return;
    const int code0 = outcode2D(x0, y0), code1 = outcode2D(x1, y1);
    // A bit shared by both outcodes means both ends lie beyond the same side, so no part of the
    // line can be visible.
    if (code0 & code1) return;
    // The clipper runs only when an end is outside. It gets the ends by address and may move them,
    // so the slope test below works on the clipped line.
    if ((code0 | code1) && !clipLine2D(&x0, &y0, &x1, &y1, code0, code1)) return;
    setRenderFlag(sg::kRsZEnable, false, depthTestState_);
    setAlphaTesting(false);
    setModes(blend, 0x42, 0x41);
    if (currentTexture_ != kSolidTexture && selectTexture(kSolidTexture) != 0) return;
    // A line is drawn as a quad one pixel thick, widened in x when it is mostly vertical or
    // exactly diagonal, otherwise in y. From (10,10) to (12,50) the corners are (11,10), (10,10),
    // (12,50) and (13,50).
    const bool tall = std::fabs(y0 - y1) >= std::fabs(x0 - x1);
    const float dx = tall ? 1.0f : 0.0f, dy = tall ? 0.0f : 1.0f;
    const uint32_t a = Argb(c0), b = Argb(c1);
    Lu_D3DVertex v[4] = {At(x0 + dx, y0 + dy, a), At(x0, y0, a), At(x1, y1, b), At(x1 + dx, y1 + dy, b)};
    drawQuad(v);
}

void Lu_Direct3D::fillRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) {
    if (!device_) return;
    if (x1 < clip_.left || x0 > clip_.right || y1 < clip_.top || y0 > clip_.bottom) return;
    x0 = std::max(x0, clip_.left);
    x1 = std::min(x1, clip_.right);
    y0 = std::max(y0, clip_.top);
    y1 = std::min(y1, clip_.bottom);
    setRenderFlag(sg::kRsZEnable, false, depthTestState_);
    setAlphaTesting(false);
    setModes(blend, 2, 0x41);
    if (currentTexture_ != kSolidTexture && selectTexture(kSolidTexture) != 0) return;
    const uint32_t c = Argb(colour);
    // Corners run upper right, upper left, lower left, lower right, the same order as in
    // drawTexturedQuad.
    Lu_D3DVertex v[4] = {At(x1, y0, c), At(x0, y0, c), At(x0, y1, c), At(x1, y1, c)};
    drawQuad(v);
}

void Lu_Direct3D::drawTexturedQuad(const Lu_Point2* corner0, const Lu_Point2* corner1, float tu0, float tv0,
                                   float tu1, float tv1, int blend, int shading, uint32_t textureId,
                                   const Lu_Color* colour, const Lu_TextureMap* image, int filter) {
    if (!device_ || !corner0 || !corner1) return;
    float x0 = corner0->x, y0 = corner0->y, x1 = corner1->x, y1 = corner1->y;
    if (x1 < clip_.left || y0 > clip_.bottom || x0 > clip_.right || y1 < clip_.top) return;
    // Sides outside the clip rectangle move to it, the texture coordinates in proportion.
    const float ox0 = x0, ox1 = x1, oy0 = y0, oy1 = y1;
    // Both ends of each axis are cut from these saved values, so moving one side does not disturb
    // the other. For x 0 to 100, tu 0 to 1 and a clip of 25 to 50, tu0 becomes 0.25 and tu1 0.5.
    const float su0 = tu0, su1 = tu1, sv0 = tv0, sv1 = tv1;
    // The inequality keeps a quad of zero width from dividing by zero; the other three sides are
    // guarded likewise.
    if (x0 < clip_.left && ox1 != ox0) {
        const float t = (clip_.left - ox0) / (ox1 - ox0);
        tu0 = t * su1 + (1.0f - t) * su0;
        x0 = clip_.left;
    }
    if (x1 > clip_.right && ox1 != ox0) {
        const float t = (clip_.right - ox0) / (ox1 - ox0);
        tu1 = t * su1 + (1.0f - t) * su0;
        x1 = clip_.right;
    }
    if (y0 < clip_.top && oy1 != oy0) {
        const float t = (clip_.top - oy0) / (oy1 - oy0);
        tv0 = t * sv1 + (1.0f - t) * sv0;
        y0 = clip_.top;
    }
    if (y1 > clip_.bottom && oy1 != oy0) {
        const float t = (clip_.bottom - oy0) / (oy1 - oy0);
        tv1 = t * sv1 + (1.0f - t) * sv0;
        y1 = clip_.bottom;
    }
    setRenderFlag(sg::kRsZEnable, false, depthTestState_);
    setRenderFlag(sg::kRsZWriteEnable, false, depthWriteState_);
    if (filter && !linearFilter_ && (featBilinear_ || featTrilinear_)) setLinearFilter(true);
    else if (!filter && linearFilter_) setLinearFilter(false);
    setAlphaTesting(true);
    setModes(blend, shading, 0x41);

    float width, height;
    if (image) {
        sg::Texture* texture = warehouse_.create(device_, image, driver_, int32_t(textureId));
        if (!texture) return;
        device_->setTexture(0, texture);
        // The texture was set without selectTexture, so the remembered id is dropped; otherwise a
        // later draw with the old id would skip its selection and use this image.
        currentTexture_ = -1;
        width = float(image->width);
        height = float(image->height);
    } else {
        if (currentTexture_ != int32_t(textureId) && selectTexture(int32_t(textureId)) != 0) return;
        float size[2];
        getTileSize(textureId, size);
        width = size[0];
        height = size[1];
    }
    // getTileSize reports a missing map as size 0 and not as an error, so it is caught here,
    // before the divisions below.
    if (!(width > 0.0f) || !(height > 0.0f)) return;
    // Shading 0 is white; any other value draws in the colour (white without one).
    const uint32_t c = ((shading & 0x3F) == 0 || !colour) ? 0xFFFFFFFFu : Argb(colour->packed());
    // Half a texel is added in u, and v is turned upside down with the same half texel taken off:
    // at height 64, tv 0 becomes 127/128.
    const float du = 0.5f / width, dv = 0.5f / height;
    tu0 += du;
    tu1 += du;
    tv0 = (1.0f - dv) - tv0;
    tv1 = (1.0f - dv) - tv1;
    Lu_D3DVertex v[4] = {{x1, y0, 0.0f, 1.0f, c, 0xFF000000u, tu1, tv0},
                         {x0, y0, 0.0f, 1.0f, c, 0xFF000000u, tu0, tv0},
                         {x0, y1, 0.0f, 1.0f, c, 0xFF000000u, tu0, tv1},
                         {x1, y1, 0.0f, 1.0f, c, 0xFF000000u, tu1, tv1}};
    // Two triangles share the diagonal from upper left (1) to lower right (3).
    static const uint16_t kIndices[6] = {1, 3, 0, 1, 2, 3};
    beginDraw();
    device_->drawIndexedPrimitive(sg::PrimitiveType::TriangleList, sg::VertexForm::Full, v, 4, kIndices, 6);
}

void Lu_Direct3D::drawImage(float x, float y, uint32_t imageId, int blend, const Lu_Color* colour, int queue) {
    // Snaps to whole pixels, 10.4 to 10 and 10.6 to 11, before the base class draws the image.
    Lu_RenderDevice::drawImage(float(int(x + 0.5f)), float(int(y + 0.5f)), imageId, blend, colour, queue);
}

int Lu_Direct3D::getTileSize(uint32_t packedTextureId, float* out) {
    // A hit costs no fetch. On a miss the map is fetched only to read its size, and is released
    // again after the size is cached.
    if (warehouse_.findSize(int32_t(packedTextureId), &out[0], &out[1]) == 0) return 0;
    out[0] = out[1] = 0.0f;
    const Lu_TextureMap* map = fetchTextureMap(packedTextureId);
    if (!map) return 0;
    out[0] = float(map->width);
    out[1] = float(map->height);
    warehouse_.addSize(int32_t(packedTextureId), out[0], out[1]);
    return releaseTextureMap(packedTextureId);
}

int Lu_Direct3D::getTextureSize(uint32_t textureId, float* out) {
    if (warehouse_.findSize(int32_t(textureId), &out[0], &out[1]) == 0) return 0;
    const int r = Lu_RenderDevice::getTextureSize(textureId, out);
    // An empty size is not cached, so the next query asks the base class again.
    if (out[0] > 0.0f && out[1] > 0.0f) warehouse_.addSize(int32_t(textureId), out[0], out[1]);
    return r;
}
