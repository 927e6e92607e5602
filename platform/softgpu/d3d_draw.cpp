// The Direct3D-shaped layer's drawing half: the device's render and texture-stage states turned
// into the rasterizer's state, and the draw calls over the pre-transformed vertex forms.
//
// The layer samples pixel (i, j) at (i, j) (whole coordinates): the convention the device's
// clip edges (left - 0.49, right - 0.5) and its +0.5/width texel offsets are written for.
// Lines leave out their last pixel. No antialiasing or dithering is drawn whatever the states
// say (the states are kept and logged).
#include <cstring>
#include <string>

#include "platform/softgpu/d3d_layer.h"
#include "platform/softgpu/raster.h"

namespace sg {

// Each draw call checks the scene flag and its arguments, has the device's states translated into
// a fresh raster state and target, then decodes packed vertices for the point, line and triangle
// routines. Nothing is cached between draws, so a state set between two calls takes effect at the
// next one. Vertices must lie back to back at 32, 28 or 20 bytes, as the stride comes from the
// vertex form alone. The device's primitive counter rises for each primitive handed over, whether
// or not clipping leaves any of its pixels.
int VertexBytes(VertexForm form) {
    switch (form) {
    case VertexForm::Full: return 32;
    case VertexForm::NoSpecular: return 28;
    case VertexForm::NoTexture: return 20;
    }
    return 32;
}

namespace {

const char* TypeName(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::PointList: return "points";
    case PrimitiveType::LineList: return "lines";
    case PrimitiveType::TriangleList: return "triangles";
    }
    return "?";
}

// Position and rhw fill bytes 0 to 15 and diffuse 16 to 19. Full puts specular at 20 and the
// texture coordinates at 24, while NoSpecular has the coordinates at 20. Parts a form lacks stay
// zero.
RasterVertex Decode(const uint8_t* p, VertexForm form) {
    float f[4];
    // Copying instead of casting lets the caller's buffer have any alignment.
    std::memcpy(f, p, 16);
    uint32_t diffuse, specular = 0;
    std::memcpy(&diffuse, p + 16, 4);
    float uv[2] = {0, 0};
    if (form == VertexForm::Full) {
        std::memcpy(&specular, p + 20, 4);
        std::memcpy(uv, p + 24, 8);
    } else if (form == VertexForm::NoSpecular) {
        std::memcpy(uv, p + 20, 8);
    }
    RasterVertex v;
    v.x = f[0];
    v.y = f[1];
    v.z = f[2];
    v.rhw = f[3];
    // Colours are packed with alpha in the top byte: 0x80FF4000 gives a 0x80, r 0xFF, g 0x40, b 0.
    // The top byte of specular is dropped.
    v.a = uint8_t(diffuse >> 24);
    v.r = uint8_t(diffuse >> 16);
    v.g = uint8_t(diffuse >> 8);
    v.b = uint8_t(diffuse);
    v.sr = uint8_t(specular >> 16);
    v.sg = uint8_t(specular >> 8);
    v.sb = uint8_t(specular);
    v.u = uv[0];
    v.v = uv[1];
    return v;
}

// A target in any other layout, such as the RGB888 of a 24-bit mode, makes the draw calls return
// success without drawing.
bool Drawable(PixelLayout layout) {
    return layout == PixelLayout::RGB565 || layout == PixelLayout::RGB555 || layout == PixelLayout::ARGB1555 ||
           layout == PixelLayout::XRGB8888;
}

// A triangle list, two triangles at a time (a quad's halves are filled as one rectangle).
template <class VertexAt>
void DrawTriangles(const RasterTarget& t, const RasterState& s, int count, const VertexAt& at, int* primitives) {
    int i = 0;
    // Only whole groups of six go through here. With 11 vertices, 0 to 5 form a pair, 6 to 8 a
    // single triangle below, and the last two are ignored; the counter rises by 3.
    for (; i + 5 < count; i += 6, *primitives += 2)
        DrawTrianglePair(t, s, at(i), at(i + 1), at(i + 2), at(i + 3), at(i + 4), at(i + 5));
    if (i + 2 < count) {
        DrawTriangle(t, s, at(i), at(i + 1), at(i + 2));
        ++*primitives;
    }
}

}  // namespace

// The rasterizer's state and target from the device's states; false when nothing can be drawn.
static bool Prepare(Device3D& d, Surface* target, Texture* texture, uint32_t* palette, RasterState* s,
                    RasterTarget* t) {
    // The buffer is looked up anew for each draw because a flip makes the same back-buffer surface
    // stand for another buffer of the chain.
    FrameBuffer* colour = target->buffer();
    if (!colour || colour->empty() || !Drawable(colour->layout())) return false;
    t->colour = colour;
    t->centre = 0.0f;
    t->clip = PixelRect{0, 0, colour->width(), colour->height()};
    if (Viewport* vp = d.currentViewport()) {
        // The viewport holds an origin and a size, the clip holds edges: x 10 and width 100 give a
        // right edge of 110. It replaces the whole-buffer clip set above.
        const ViewportData& v = vp->data();
        t->clip = PixelRect{v.x, v.y, v.x + v.width, v.y + v.height};
    }
    Surface* depth = target->attachedDepth();
    t->depth = depth ? depth->buffer() : nullptr;

    const uint32_t colourOp = d.textureStageState(0, kStageColourOp);
    const uint32_t arg1 = d.textureStageState(0, kStageColourArg1);
    const uint32_t alphaOp = d.textureStageState(0, kStageAlphaOp);
    const uint32_t alphaArg = d.textureStageState(0, kStageAlphaArg1);
    Surface* texSurface = texture ? texture->surface() : nullptr;
    // A disabled colour op turns the texture off entirely, so the alpha op, filter and addressing
    // of the stage are then not read either.
    const bool textured = texSurface && colourOp != kOpDisable;
    *s = RasterState{};
    if (textured) {
        FrameBuffer* tb = texSurface->buffer();
        TextureView& view = s->texture;
        view.bits = tb->data();
        view.pitch = tb->pitch();
        view.width = tb->width();
        view.height = tb->height();
        view.layout = tb->layout();
        // The palette is expanded again for each draw, so changed entries show at the next one.
        // The view keeps a pointer to the caller's array, which must live until the draw has
        // finished.
        if (view.layout == PixelLayout::Pal8) {
            if (Palette* p = texSurface->palette()) {
                // Entries become opaque ARGB: red 1, green 2, blue 3 gives 0xFF010203. Without a
                // palette every index is opaque black.
                for (int i = 0; i < 256; ++i)
                    palette[i] = 0xFF000000u | uint32_t(p->entries[i].red) << 16 | uint32_t(p->entries[i].green) << 8 |
                                 p->entries[i].blue;
            } else {
                for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u;
            }
            view.palette = palette;
        }
        uint32_t low = 0;
        // Keying needs both the render state and a key set on the surface; only the low end of the
        // key range is used.
        if (d.renderState(kRsColourKeyEnable) && texSurface->colourKey(&low, nullptr)) {
            view.keyed = true;
            view.key = low;
        }
        const bool argTexture = arg1 != kArgDiffuse;  // the default first argument is the texture
        // Selecting takes one source unmultiplied; any other enabled op multiplies the texture by
        // the interpolated diffuse colour.
        if (colourOp == kOpSelectArg1) {
            s->other = argTexture ? ColourSource::Texture : ColourSource::Iterated;
        } else {  // modulate, the default
            s->other = ColourSource::Texture;
            s->factorLocal = true;
            s->local = ColourSource::Iterated;
        }
        const bool alphaTexture = alphaArg != kArgDiffuse;
        // Alpha is chosen apart from colour: disable takes the vertex alpha, modulate multiplies
        // both, and any other op follows the first alpha argument.
        if (alphaOp == kOpDisable) s->alpha = AlphaSource::Iterated;
        else if (alphaOp == kOpModulate) s->alpha = AlphaSource::TextureTimesIterated;
        else s->alpha = alphaTexture ? AlphaSource::Texture : AlphaSource::Iterated;
        s->filter = d.textureStageState(0, kStageMagFilter) == kTexFilterLinear ? Filter::Bilinear : Filter::Point;
        const Address a = d.textureStageState(0, kStageAddress) == kAddressClamp ? Address::Clamp : Address::Wrap;
        s->addressU = s->addressV = a;
    }
    s->gouraud = d.renderState(kRsShadeMode) != kShadeFlat;
    s->specular = d.renderState(kRsSpecularEnable) != 0;
    if (d.renderState(kRsAlphaTestEnable)) {
        const uint32_t func = d.renderState(kRsAlphaFunc);
        const uint32_t ref = d.renderState(kRsAlphaRef) & 255;
        if (func == kCmpAlways) {
            s->alphaTest = false;
        } else if (func == kCmpGreaterEqual) {
            // The rasterizer's test is strictly greater, so "at least 128" becomes "above 127". At
            // least 0 always passes, so the test is switched off instead of letting 0 - 1 wrap to
            // 255.
            s->alphaTest = ref > 0;
            s->alphaRef = uint8_t(ref > 0 ? ref - 1 : 0);
        } else {
            s->alphaTest = true;
            s->alphaRef = uint8_t(ref);
        }
    }
    // Three source and destination pairs have a blend mode; any other pair draws opaque. The
    // default source factor counts as one.
    if (d.renderState(kRsAlphaBlendEnable)) {
        const uint32_t src = d.renderState(kRsSrcBlend), dst = d.renderState(kRsDestBlend);
        const bool srcOne = src == kBlendOne || src == kBlendDefault;
        if (srcOne && dst == kBlendOne) s->blend = BlendMode::Add;
        else if (src == kBlendSrcAlpha && dst == kBlendInvSrcAlpha) s->blend = BlendMode::AlphaInvAlpha;
        else if (src == kBlendSrcAlpha && dst == kBlendOne) s->blend = BlendMode::AlphaOne;
        else s->blend = BlendMode::Opaque;
    }
    // Without a non-empty depth buffer the Z state is ignored and the depth fields keep their
    // defaults.
    if (d.renderState(kRsZEnable) && t->depth && !t->depth->empty()) {
        s->depth = DepthMode::Z;
        s->depthFunc = d.renderState(kRsZFunc) == kCmpAlways ? DepthFunc::Always : DepthFunc::LessEqual;
        s->depthWrite = d.renderState(kRsZWriteEnable) != 0;
    }
    return true;
}

Result Device3D::drawPrimitive(PrimitiveType type, VertexForm form, const void* vertices, int count) {
    if (driver_->system().logCalls)
        driver_->system().log(std::string("Device3D::drawPrimitive ") + TypeName(type) + " " + std::to_string(count));
    if (!inScene_) return SG_ERR_GENERIC;
    if (count < 0 || (count > 0 && !vertices)) return SG_ERR_INVALIDPARAMS;
    RasterState s;
    RasterTarget t;
    // Having nothing to draw into counts as success, and the primitive counter stays as it was.
    if (!Prepare(*this, target_, texture_, palette_, &s, &t)) return SG_OK;
    const auto* base = static_cast<const uint8_t*>(vertices);
    const size_t stride = size_t(VertexBytes(form));
    auto at = [&](int i) { return Decode(base + size_t(i) * stride, form); };
    switch (type) {
    case PrimitiveType::PointList:
        for (int i = 0; i < count; ++i, ++primitives_) DrawPoint(t, s, at(i));
        break;
    case PrimitiveType::LineList:
        // An odd last vertex has no partner and is left out.
        for (int i = 0; i + 1 < count; i += 2, ++primitives_) DrawLine(t, s, at(i), at(i + 1));
        break;
    case PrimitiveType::TriangleList:
        DrawTriangles(t, s, count, at, &primitives_);
        break;
    }
    return SG_OK;
}

Result Device3D::drawIndexedPrimitive(PrimitiveType type, VertexForm form, const void* vertices, int vertexCount,
                                      const uint16_t* indices, int indexCount) {
    if (driver_->system().logCalls)
        driver_->system().log(std::string("Device3D::drawIndexedPrimitive ") + TypeName(type) + " " +
                              std::to_string(indexCount));
    if (!inScene_) return SG_ERR_GENERIC;
    if (vertexCount < 0 || indexCount < 0 || (indexCount > 0 && (!vertices || !indices))) return SG_ERR_INVALIDPARAMS;
    // The whole index list is checked before anything is drawn, so a bad index leaves the target
    // untouched. It also keeps the lookups into the decoded array below within bounds.
    for (int i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) return SG_ERR_INVALIDPARAMS;
    RasterState s;
    RasterTarget t;
    if (!Prepare(*this, target_, texture_, palette_, &s, &t)) return SG_OK;
    const auto* base = static_cast<const uint8_t*>(vertices);
    const size_t stride = size_t(VertexBytes(form));
    // Generic over the vertex accessor, so the array lookup and the decode-on-demand version below
    // share one switch.
    auto draw = [&](const auto& at) {
        switch (type) {
        case PrimitiveType::PointList:
            for (int i = 0; i < indexCount; ++i, ++primitives_) DrawPoint(t, s, at(i));
            break;
        case PrimitiveType::LineList:
            for (int i = 0; i + 1 < indexCount; i += 2, ++primitives_) DrawLine(t, s, at(i), at(i + 1));
            break;
        case PrimitiveType::TriangleList:
            DrawTriangles(t, s, indexCount, at, &primitives_);
            break;
        }
    };
    // A few vertices shared by several indices (a quad's four) are decoded once each.
    constexpr int kDecodedOnce = 8;
    // A quad with 4 vertices and 6 indices is decoded 4 times instead of 6. Above the limit each
    // index decodes its vertex afresh, which needs no array sized by the caller's count.
    if (vertexCount <= kDecodedOnce) {
        RasterVertex decoded[kDecodedOnce];
        for (int i = 0; i < vertexCount; ++i) decoded[i] = Decode(base + size_t(i) * stride, form);
        draw([&](int i) -> const RasterVertex& { return decoded[indices[i]]; });
    } else {
        draw([&](int i) { return Decode(base + size_t(indices[i]) * stride, form); });
    }
    return SG_OK;
}

}  // namespace sg
