// The Glide device's drawing: the vertex array, clipping, the polygon queue drawn back to
// front, the colour combine of each drawing mode, texture residency and the 2-D operations.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/glide/glide_device.h"
#include "engine/model.h"
#include "engine/pipeline/pipeline.h"
#include "engine/texture.h"

namespace {

// These values are stored in Lu_GlidePolygon::kind and tell flushPolygons which record type was
// copied into the queue slot.
constexpr int kTriangle = 1, kLine = 2, kParticle = 4;
constexpr uint32_t kNoTexture = 0xFFFF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kTwoSided = 2;
// Largest w the device hands to the board. addVertex pulls larger values back to it, and fillQuad
// uses its reciprocal to place filled areas at the farthest depth.
constexpr float kFarW = 65535.0f;
// Left, right, top, bottom and near, in that order: bit p of a 4-D outcode belongs to plane p, and
// the clipping loops and Plane() both rely on this numbering.
constexpr int kPlanes = 5;

// Packed colours keep red in the low byte, while the board's constant colour wants it in bits 16
// to 23, so red and blue change places and alpha becomes opaque: 0x0000FF turns into 0xFFFF0000.
uint32_t Argb(uint32_t packed) {
    return 0xFF000000u | (packed & 0xFF) << 16 | (packed & 0xFF00) | ((packed >> 16) & 0xFF);
}

float Snap(float c) { return float(int(c * 16.0f)) / 16.0f; }

void SnapVertex(sg::GrVertex& v) {
    v.x = Snap(v.x);
    v.y = Snap(v.y);
}

bool Black(const Lu_Color& c) { return c.r == 0 && c.g == 0 && c.b == 0; }

// A packed colour times another, / 255 per channel.
uint32_t Modulate(uint32_t a, uint32_t b) {
    // Integer division truncates, so 128 times 128 gives 64, while 255 leaves the other factor
    // exactly as it was.
    const uint32_t r = (a & 0xFF) * (b & 0xFF) / 255u;
    const uint32_t g = (a >> 8 & 0xFF) * (b >> 8 & 0xFF) / 255u;
    const uint32_t bl = (a >> 16 & 0xFF) * (b >> 16 & 0xFF) / 255u;
    return r | g << 8 | bl << 16;
}

// Needed before a float is cast to a byte, because converting an out-of-range value is undefined.
float Clamp255(float v) { return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v); }

// The record holds the bytes of one of three structures, so each of these casts is valid only for
// the matching kind.
const Lu_ModelFace& FaceOf(const Lu_GlidePolygon& p) { return *reinterpret_cast<const Lu_ModelFace*>(p.record); }
const Lu_ModelLine& LineOf(const Lu_GlidePolygon& p) { return *reinterpret_cast<const Lu_ModelLine*>(p.record); }
const Lu_Particle& ParticleOf(const Lu_GlidePolygon& p) { return *reinterpret_cast<const Lu_Particle*>(p.record); }
// The queueing methods memcpy these structures into the 24-word record, so a structure that
// outgrew it would overwrite the following memory.
static_assert(sizeof(Lu_ModelFace) == sizeof(uint32_t) * 24);
static_assert(sizeof(Lu_ModelLine) <= sizeof(uint32_t) * 24);
static_assert(sizeof(Lu_Particle) <= sizeof(uint32_t) * 24);

// Plane p's axis and edge (c = e·w) at the exact clip rectangle; near is z = 0.
void Plane(const Lu_ClipRect& clip, int p, int* axis, float* e) {
    // Writing an edge as c = e * w lets a vertex be tested before the division by w. With e = 0
    // the near plane's distance c - e * w reduces to z itself, so the same formula serves all five
    // planes.
    switch (p) {
    case 0: *axis = 0, *e = clip.left; break;
    case 1: *axis = 0, *e = clip.right; break;
    case 2: *axis = 1, *e = clip.top; break;
    case 3: *axis = 1, *e = clip.bottom; break;
    default: *axis = 2, *e = 0.0f; break;
    }
}

// The vertex colour stays zero here, so a caller must either draw with a combine that ignores it
// or fill in r, g and b itself.
sg::GrVertex ScreenVertex(float x, float y, float oow) {
    sg::GrVertex v{};
    v.x = Snap(x);
    v.y = Snap(y);
    v.z = kFarW;
    v.ooz = 1.0f;
    v.a = 255.0f;
    v.oow = oow;
    v.tmuOow = oow;
    return v;
}

}  // namespace

// ---- state ----

int Lu_Glide::limited(int value, int limit) const {
    // A value carrying kLuUnlimited bypasses the quality limit and yields its low six bits;
    // otherwise the smaller of value and limit wins, so shading 2 under a limit of 1 becomes 1.
    return (value & kLuUnlimited) ? (value & 0x3F) : std::min(value, limit);
}

// Brings the requested modes within the quality limits, then programs the combine and blend units
// if anything changed. The results are stored before the library test, so callers can read blend_,
// shading_ and texture_ straight afterwards to learn what really applies.
void Lu_Glide::applyModes(int blend, int shading, int texture) {
    const int b = std::clamp(limited(blend, qualityBlend_), 0, 1);
    const int s = std::clamp(limited(shading, qualityShading_), 0, 2);
    const int t = std::clamp(limited(texture, qualityTexture_), 0, 1);
    if (b == blend_ && s == shading_ && t == texture_) return;
    blend_ = b, shading_ = s, texture_ = t;
    if (!library_) return;
    // Untextured flat colour is the constant alone: scaling the constant by itself would square it.
    const int32_t factor = (s == 0 || (s == 1 && t == 0)) ? sg::GR_COMBINE_FACTOR_ONE : sg::GR_COMBINE_FACTOR_LOCAL;
    // The output is other times factor. Shading 2 gives the texture or the constant times the
    // vertex colours; shading 1 gives the texture times the constant, or the constant alone;
    // shading 0 gives the texture or the constant unscaled.
    const int32_t local = s == 2 ? sg::GR_COMBINE_LOCAL_ITERATED : sg::GR_COMBINE_LOCAL_CONSTANT;
    const int32_t other = t ? sg::GR_COMBINE_OTHER_TEXTURE : sg::GR_COMBINE_OTHER_CONSTANT;
    api_.colorCombine(sg::GR_COMBINE_FUNCTION_SCALE_OTHER, factor, local, other, 0);
    // Blend 1 adds the source to the full destination. Blend 0 weights the destination by one
    // minus source alpha, so an opaque source replaces it.
    api_.alphaBlendFunction(sg::GR_BLEND_SRC_ALPHA, b ? sg::GR_BLEND_ONE : sg::GR_BLEND_ONE_MINUS_SRC_ALPHA,
                            sg::GR_BLEND_ZERO, sg::GR_BLEND_ZERO);
}

void Lu_Glide::setDepthState(bool write, int32_t function) {
    // Without a depth buffer the remembered state must stay untouched too, since nothing was sent
    // to the board.
    if (!library_ || !setup_.depthBuffer) return;
    if (int(write) != depthWrite_) {
        api_.depthMask(write ? 1 : 0);
        depthWrite_ = int(write);
    }
    if (function != depthFunction_) {
        api_.depthBufferFunction(function);
        depthFunction_ = function;
    }
}

// Blend mode 0 writes depth, so later geometry is tested against it; other modes leave the depth
// as it is. switchB_ gates the writing and switchA_ the comparison.
void Lu_Glide::modelDepth(int blend) {
    setDepthState((blend & 0x3F) == 0 && switchB_, switchA_ ? sg::GR_CMP_LEQUAL : sg::GR_CMP_ALWAYS);
}

// The top byte is dropped before the comparison, so two colours that differ there alone count as
// equal and cause no second call.
void Lu_Glide::setConstant(uint32_t packed) {
    packed &= kWhite;
    if (!library_ || (constantKnown_ && packed == constant_)) return;
    api_.constantColorValue(Argb(packed));
    constant_ = packed;
    constantKnown_ = true;
}

void Lu_Glide::setChromaMode(bool on) {
    if (!library_ || (chromaModeKnown_ && on == chromaOn_)) return;
    api_.chromakeyMode(on ? sg::GR_CHROMAKEY_ENABLE : sg::GR_CHROMAKEY_DISABLE);
    chromaOn_ = on;
    chromaModeKnown_ = true;
}

void Lu_Glide::setChromaValue(uint32_t argb) {
    if (!library_ || (chromaValueKnown_ && argb == chromaValue_)) return;
    api_.chromakeyValue(argb);
    chromaValue_ = argb;
    chromaValueKnown_ = true;
}

// A texture without a colour key must switch keying off, or the mode left by the previous texture
// would go on removing pixels. While the global palette is in use, the texture's own key colour is
// not sent.
void Lu_Glide::chromaFor(const Lu_GlideTexPart* t) {
    if (t && t->colourKey) {
        setChromaMode(true);
        if (!globalPalette_) setChromaValue(t->chromaColour);
    } else {
        setChromaMode(false);
    }
}

// A null pointer leaves that limit as it was. Both queueTriangle and flushPolygons consult the
// shading limit, so change it while the queue is empty: queued faces have already had their
// colours prepared for the old one.
void Lu_Glide::setQuality(const int* blend, const int* shading, const int* texturing, const int*) {
    if (blend) qualityBlend_ = *blend;
    if (shading) qualityShading_ = *shading;
    if (texturing) qualityTexture_ = *texturing;
}

// ---- textures ----

const Lu_GlideTexPart* Lu_Glide::makeResident(uint32_t id, bool paletteEvenWithGlobal) {
    if (!library_) return nullptr;
    // A texture already in board memory is found here without fetching its map; otherwise the map
    // is fetched, uploaded and released again.
    const Lu_GlideTexPart* t = mm_.select(id);
    if (!t) {
        const Lu_TextureMap* map = fetchTextureMap(id);
        if (!map) return nullptr;
        t = mm_.GMKill(map, id);
        // Released before the result is tested, so the fetch is balanced even when the upload
        // fails.
        releaseTextureMap(id);
        if (!t) return nullptr;
    }
    // An 8-bit texture also needs its palette on hand. With a global palette in use that step is
    // skipped unless the caller insists, as preloadTexture does.
    if (t->pixelFormat == kLuPixel8 && t->paletteUid != 0 && (!globalPalette_ || paletteEvenWithGlobal)) {
        const uint32_t uid = t->paletteUid;
        if (palMan_.readyPalette(uid) == 1) {
            // The palette comes from the texture map, which has to be fetched again here because
            // the upload path has already released it.
            if (const Lu_TextureMap* map = fetchTextureMap(id)) {
                palMan_.loadPalette(map->palette(), uid);
                releaseTextureMap(id);
            }
        }
    }
    return t;
}

void Lu_Glide::preloadTexture(uint32_t textureId) { makeResident(textureId, true); }

void Lu_Glide::textureCoordinates(sg::GrVertex* v, int n, const float* uv, const Lu_GlideTexPart& t) {
    // The longer side of a texture spans 256 coordinate units and the shorter one its share of
    // that: a 64x128 texture gets an s scale of 128 and a t scale of 256.
    float sScale = 256.0f, tScale = 256.0f;
    if (t.width < t.height) sScale = 256.0f * float(t.width) / float(t.height);
    else tScale = 256.0f * float(t.height) / float(t.width);
    for (int i = 0; i < n; ++i) {
        // The board interpolates s/w and t/w linearly across the screen, so the coordinates are
        // multiplied by 1/w, and oow must be set before this call.
        v[i].sow = v[i].oow * uv[2 * i] * sScale;
        v[i].tow = v[i].oow * uv[2 * i + 1] * tScale;
        v[i].tmuOow = v[i].oow;
    }
}

// ---- the vertex array ----

int Lu_Glide::addVertex(const Lu_Vector4& vertex, uint32_t diffuse, uint32_t specular) {
    // A vertex's index is its order of arrival since clearVertices. On overflow nothing is stored
    // and the count stays, so the indices handed out earlier remain valid.
    if (!vertices_ || vertexCount_ >= vertexCapacity_) return LU_ERR_OVERFLOW;
    Lu_GlideVertexEntry& e = vertices_[vertexCount_];
    // Every component shrinks by eight, which leaves x / w and y / w unchanged but alters the
    // depth: w = 800 becomes 100 and oow 0.01. drawParticle multiplies by eight to undo this.
    float x = vertex.x * 0.125f, y = vertex.y * 0.125f, w = vertex.w * 0.125f;
    const float z = vertex.z * 0.125f;
    e.v = sg::GrVertex{};
    e.v.x = x / w;
    e.v.y = y / w;
    e.v.oow = w > kFarW ? 1.0f / kFarW : 1.0f / w;
    e.v.z = z;
    e.v.r = float(diffuse & 0xFF);
    e.v.g = float(diffuse >> 8 & 0xFF);
    e.v.b = float(diffuse >> 16 & 0xFF);
    e.v.ooz = 1.0f;
    e.v.a = 255.0f;
    // Outcodes only while clipping is on; a vertex never carries a stale one.
    e.outcode = clipping_ ? outcode4D(Lu_Vector4{x, y, z, w}) : 0;
    // Scaling x, y and w by one factor keeps the projected point in place: w = 131070 gives a
    // factor of 0.5, halving x and y and leaving w at 65535. z is not scaled.
    if (w > kFarW) {
        x *= kFarW / w;
        y *= kFarW / w;
        w = kFarW;
    }
    e.clip[0] = x;
    e.clip[1] = y;
    e.clip[2] = z;
    e.clip[3] = w;
    e.specular = Lu_Color::fromPacked(specular);
    e.pad = 0;
    ++vertexCount_;
    return LU_OK;
}

// ---- queueing ----

int Lu_Glide::beginFrame(int maxPolygons, int maxVertices) {
    // A request above the allocated capacity is refused before anything changes, so the old limits
    // and the queue survive the error.
    if (maxPolygons > kLuGlideQueueCapacity || maxVertices > kLuGlideVertexCapacity) return LU_ERR_OVERFLOW;
    queueCapacity_ = std::max(0, maxPolygons);
    vertexCapacity_ = std::max(0, maxVertices);
    queueCount_ = 0;
    // The model is forgotten here, so setModelTextures has to follow beginFrame. The vertex count
    // is not reset; clearVertices does that.
    model_ = nullptr;
    return LU_OK;
}

Lu_GlidePolygon* Lu_Glide::queueSlot() {
    // A null result means the queue is full or absent, and callers then drop their primitive
    // without reporting it.
    if (!queue_ || queueCount_ >= queueCapacity_) return nullptr;
    Lu_GlidePolygon* p = &queue_[queueCount_++];
    // Zeroing gives unset fields a defined value: a face with shading 0 keeps a zero colour and
    // black specular because queueTriangle does not fill them.
    std::memset(p, 0, sizeof *p);
    return p;
}

// Mixes two vertices in clip space, with t = 0 giving a and t = 1 giving b, and only then divides
// by w. Mixing projected positions instead would bend colours and texture coordinates under
// perspective. The outcode is worked out anew, since the new point may still lie outside a later
// plane.
Lu_Glide::ClipVertex Lu_Glide::interpolateVertex(float t, const ClipVertex& a, const ClipVertex& b) {
    ClipVertex n;
    std::memset(&n, 0, sizeof n);
    auto mix = [t](float p, float q) { return p * (1.0f - t) + q * t; };
    auto mixByte = [&](uint8_t p, uint8_t q) { return uint8_t(Clamp255(mix(float(p), float(q)))); };
    for (int i = 0; i < 4; ++i) n.e.clip[i] = mix(a.e.clip[i], b.e.clip[i]);
    n.e.v.r = mix(a.e.v.r, b.e.v.r);
    n.e.v.g = mix(a.e.v.g, b.e.v.g);
    n.e.v.b = mix(a.e.v.b, b.e.v.b);
    n.e.v.a = mix(a.e.v.a, b.e.v.a);
    n.e.specular = Lu_Color{mixByte(a.e.specular.r, b.e.specular.r), mixByte(a.e.specular.g, b.e.specular.g),
                            mixByte(a.e.specular.b, b.e.specular.b)};
    n.u = mix(a.u, b.u);
    n.v = mix(a.v, b.v);
    const float w = n.e.clip[3];
    n.e.v.ooz = 1.0f;
    n.e.v.z = n.e.clip[2];
    n.e.v.oow = 1.0f / w;
    n.e.v.x = n.e.clip[0] / w;
    n.e.v.y = n.e.clip[1] / w;
    n.e.outcode = outcode4D(Lu_Vector4{n.e.clip[0], n.e.clip[1], n.e.clip[2], n.e.clip[3]});
    return n;
}

void Lu_Glide::drawModelFace(const Lu_ModelFace* face, uint32_t colour) {
    if (!face || !vertices_) return;
    ClipVertex v[3];
    for (int i = 0; i < 3; ++i) {
        // A face naming a vertex beyond the array is dropped.
        if (face->vertex[i] >= uint32_t(vertexCount_)) return;
        // The vertex is copied, so clipping can alter it without touching the shared array that
        // other faces index.
        v[i].e = vertices_[face->vertex[i]];
        v[i].u = face->uv[2 * i];
        v[i].v = face->uv[2 * i + 1];
    }
    // A face with all three outcodes zero goes straight to the queue; any set bit sends it through
    // the planes, starting at the first.
    if (clipping_ && (v[0].e.outcode | v[1].e.outcode | v[2].e.outcode) != 0) clipFace(face, colour, v, 0);
    else queueTriangle(face, colour, v);
}

// Cuts the face against one plane at a time and calls itself with the pieces for the next plane,
// so the recursion is at most kPlanes levels deep. Whatever survives the last plane goes to
// queueTriangle.
void Lu_Glide::clipFace(const Lu_ModelFace* face, uint32_t colour, const ClipVertex* v, int plane) {
    // Rejects the face when all three vertices share an outside bit among the planes still to
    // come. At plane 2 the mask is 0x1C, because planes 0 and 1 have been dealt with.
    if (v[0].e.outcode & v[1].e.outcode & v[2].e.outcode & ((1 << kPlanes) - 1) & ~((1 << plane) - 1)) return;
    const int any = v[0].e.outcode | v[1].e.outcode | v[2].e.outcode;
    while (plane < kPlanes && !(any & (1 << plane))) ++plane;
    if (plane >= kPlanes) {
        queueTriangle(face, colour, v);
        return;
    }
    const int bit = 1 << plane;
    int axis;
    float e;
    Plane(clip_, plane, &axis, &e);
    // Which side of the exact plane a vertex lies on (near: z below 0).
    auto outside = [&](const ClipVertex& c) {
        if (plane == 4) return c.e.clip[2] < 0.0f;
        const float d = c.e.clip[axis] - e * c.e.clip[3];
        return (plane == 0 || plane == 2) ? d < 0.0f : d > 0.0f;
    };
    // Finds the point where edge a-b meets the plane from the two signed distances: da = 2 and db
    // = -6 give t = 2 / 8 = 0.25. It is called only when the ends lie on different sides, so da -
    // db is not zero.
    auto cross = [&](const ClipVertex& a, const ClipVertex& b) {
        const float da = a.e.clip[axis] - e * a.e.clip[3], db = b.e.clip[axis] - e * b.e.clip[3];
        ClipVertex n = interpolateVertex(da / (da - db), a, b);
        n.e.outcode &= ~bit;  // on this plane
        return n;
    };
    // The outcodes merely select the planes worth testing; the exact distances decide which
    // corners stay.
    const bool out[3] = {outside(v[0]), outside(v[1]), outside(v[2])};
    if (out[0] && out[1] && out[2]) return;
    // One plane leaves at most four corners: one vertex outside gives four, two outside give
    // three.
    ClipVertex kept[4];
    int count = 0;
    // Walking the edges in order, adding each inside corner and then any crossing, preserves the
    // winding that the facing test in queueTriangle depends on.
    for (int i = 0; i < 3; ++i) {
        const ClipVertex& a = v[i];
        const ClipVertex& b = v[(i + 1) % 3];
        const bool aIn = !out[i], bIn = !out[(i + 1) % 3];
        if (aIn) {
            kept[count] = a;
            kept[count++].e.outcode &= ~bit;
        }
        if (aIn != bIn) kept[count++] = cross(a, b);
    }
    if (count < 3) return;
    // Four corners are split as a fan from the first one, which keeps both halves wound like the
    // original.
    const ClipVertex first[3] = {kept[0], kept[1], kept[2]};
    clipFace(face, colour, first, plane + 1);
    if (count == 4) {
        const ClipVertex second[3] = {kept[0], kept[2], kept[3]};
        clipFace(face, colour, second, plane + 1);
    }
}

void Lu_Glide::queueTriangle(const Lu_ModelFace* face, uint32_t colour, const ClipVertex* v) {
    // The value is twice the signed screen area, and its sign tells the facing. Corners (0,0),
    // (0,4), (4,0) give 4 * 4 - 0 = 16, a front face.
    const float a = (v[2].e.v.x - v[0].e.v.x) * (v[1].e.v.y - v[0].e.v.y) -
                    (v[2].e.v.y - v[0].e.v.y) * (v[1].e.v.x - v[0].e.v.x);
    if (face->flags & kTwoSided) {
        // Faces under half a pixel in area are dropped. The negated comparison also rejects a NaN
        // area, which a plain "less than" test would let through.
        if (!(std::fabs(a) >= 1.0f)) return;
    } else if (!(a >= 1.0f)) {
        return;
    }
    Lu_GlidePolygon* p = queueSlot();
    if (!p) return;
    p->kind = kTriangle;
    // The sum of three depths orders the queue as their average would, without a division.
    // drawModelLine weights its two depths by 1.5 to be comparable.
    p->key = v[0].e.clip[2] + v[1].e.clip[2] + v[2].e.clip[2];
    std::memcpy(p->record, face, sizeof(Lu_ModelFace));
    for (int i = 0; i < 3; ++i) {
        p->v[i] = v[i].e.v;
        p->uv[2 * i] = v[i].u;
        p->uv[2 * i + 1] = v[i].v;
    }
    auto& f = *reinterpret_cast<Lu_ModelFace*>(p->record);
    // Model texture slots are turned into texture ids in the queued copy, because the model may
    // have changed by the time the queue is drawn. The caller's face is left alone, and kNoTexture
    // passes through unchanged.
    if (model_) {
        if (f.texture != kNoTexture && f.texture < uint32_t(kLuModelTextures))
            f.texture = model_->textures[f.texture] & 0xFFFFu;
        if (f.texture2 != kNoTexture && f.texture2 < uint32_t(kLuModelTextures))
            f.texture2 = model_->textures[f.texture2] & 0xFFFFu;
    }
    colour &= kWhite;
    // Shading 2 keeps the face colour apart from the vertex light, to be multiplied at drawing
    // time; shading 1 folds one vertex's light into it now. Shading 0 stores neither, as
    // drawQueuedFace uses white.
    const int shading = limited(int(face->shading), qualityShading_);
    if (shading >= 2) {
        for (int i = 0; i < 3; ++i) p->specular[i] = v[i].e.specular;
        p->colour = colour;
    } else if (shading == 1) {
        // The flat colour comes from the original array, not from the clipped corners, so all
        // pieces of a clipped face share one shade. An index out of range falls back to the first
        // corner.
        const Lu_GlideVertexEntry& lit =
            face->flatVertex < uint32_t(vertexCount_) ? vertices_[face->flatVertex] : v[0].e;
        const uint32_t litColour = uint32_t(lit.v.r) | uint32_t(lit.v.g) << 8 | uint32_t(lit.v.b) << 16;
        p->colour = Modulate(colour, litColour);
        for (auto& s : p->specular) s = lit.specular;
    }
}

void Lu_Glide::drawModelLine(const Lu_ModelLine* line) {
    if (!line || !vertices_) return;
    if (line->vertex[0] >= uint32_t(vertexCount_) || line->vertex[1] >= uint32_t(vertexCount_)) return;
    ClipVertex a{vertices_[line->vertex[0]], 0, 0}, b{vertices_[line->vertex[1]], 0, 0};
    if (a.e.outcode | b.e.outcode) {
        // Each plane replaces the end lying outside it with the crossing point, whose fresh
        // outcode then drives the later planes. A line with both ends outside the same plane is
        // dropped.
        for (int plane = 0; plane < kPlanes; ++plane) {
            const int bit = 1 << plane;
            if (a.e.outcode & b.e.outcode & bit) return;
            if (!((a.e.outcode | b.e.outcode) & bit)) continue;
            int axis;
            float e;
            Plane(clip_, plane, &axis, &e);
            const float da = a.e.clip[axis] - e * a.e.clip[3], db = b.e.clip[axis] - e * b.e.clip[3];
            // Equal distances mean the line runs parallel to the plane, and the division below
            // would be by zero.
            if (da == db) continue;
            ClipVertex n = interpolateVertex(da / (da - db), a, b);
            n.e.outcode &= ~bit;
            (a.e.outcode & bit ? a : b) = n;
        }
    }
    Lu_GlidePolygon* p = queueSlot();
    if (!p) return;
    p->kind = kLine;
    // With both ends at depth 10 the key is 30, the same as for a triangle whose corners all lie
    // at 10.
    p->key = 1.5f * (a.e.clip[2] + b.e.clip[2]);
    p->colour = line->carried3[0] & kWhite;
    std::memcpy(p->record, line, sizeof(Lu_ModelLine));
    p->v[0] = a.e.v;
    p->v[1] = b.e.v;
}

void Lu_Glide::drawParticle(const Lu_Particle* particle, int vertex) {
    if (!particle || !vertices_ || vertex < 0 || vertex >= vertexCount_) return;
    // The particle takes its point's clip coordinates as the caller gave them, unscaled.
    const Lu_GlideVertexEntry& at = vertices_[vertex];
    const float x = at.clip[0] * 8.0f, y = at.clip[1] * 8.0f, z = at.clip[2] * 8.0f, w = at.clip[3] * 8.0f;
    // Points at or behind the viewer are rejected before the division; written this way, the test
    // drops NaN as well.
    if (!(z > 0.0f && w > 0.0f)) return;
    const float sx = x / w, sy = y / w;
    // A particle is a single point, so it is either kept or dropped, and this test applies even
    // while clipping is off.
    if (outcode2D(sx, sy) != 0) return;
    Lu_GlidePolygon* p = queueSlot();
    if (!p) return;
    p->kind = kParticle;
    p->key = 3.0f * z;
    p->colour = particle->color.packed();
    std::memcpy(p->record, particle, sizeof(Lu_Particle));
    sg::GrVertex& v = p->v[0];
    v.x = sx;
    v.y = sy;
    v.z = z;
    v.r = v.g = v.b = 255.0f;
    v.a = 255.0f;
    v.ooz = 1.0f;
    v.oow = 1.0f / w;
}

// ---- drawing the queue ----

void Lu_Glide::flushPolygons() {
    if (!queue_) return;
    // Indices are sorted instead of the large polygon records. They fit in 16 bits because the
    // queue capacity is 4096.
    order_.resize(size_t(queueCount_));
    for (int i = 0; i < queueCount_; ++i) order_[size_t(i)] = uint16_t(i);
    // Farthest first, which blending needs. The stable sort keeps primitives of equal depth in the
    // order they were queued.
    std::stable_sort(order_.begin(), order_.end(),
                     [this](uint16_t a, uint16_t b) { return queue_[a].key > queue_[b].key; });
    for (uint16_t i : order_) {
        Lu_GlidePolygon& p = queue_[i];
        if (p.kind == kTriangle) {
            const Lu_ModelFace& face = FaceOf(p);
            drawQueuedFace(p, p.colour, face);
            // A specular factor of zero means the face has no highlight pass.
            if (face.specular == 0.0f) continue;
            // The highlight is the same triangle drawn again straight after its base, added to it
            // and using the face's second texture, or none if that is kNoTexture.
            Lu_ModelFace second = face;
            second.blend = 1;
            second.texture = face.texture2;
            second.texturing = face.texture2 == kNoTexture ? 0 : 1;
            const int shading = limited(int(face.shading), qualityShading_);
            if (shading >= 2) {
                // Adding black would change nothing, so the second draw is saved.
                if (Black(p.specular[0]) && Black(p.specular[1]) && Black(p.specular[2])) continue;
                // The highlight colours replace the lit ones in a copy, and the white colour
                // passed below leaves them unscaled. A specular of 200 with a factor of 2 reaches
                // 400 and is clamped to 255.
                Lu_GlidePolygon lit = p;
                for (int k = 0; k < 3; ++k) {
                    lit.v[k].r = Clamp255(float(p.specular[k].r) * face.specular);
                    lit.v[k].g = Clamp255(float(p.specular[k].g) * face.specular);
                    lit.v[k].b = Clamp255(float(p.specular[k].b) * face.specular);
                }
                drawQueuedFace(lit, kWhite, second);
            } else if (shading == 1) {
                if (Black(p.specular[0])) continue;
                drawQueuedFace(p, p.specular[0].scaled(face.specular), second);
            }
        } else if (p.kind == kLine) {
            drawQueuedLine(p);
        } else if (p.kind == kParticle) {
            drawQueuedParticle(p);
        }
    }
    // The queue is emptied but the vertex array is not, so more faces can be queued from the same
    // vertices.
    queueCount_ = 0;
}

void Lu_Glide::drawQueuedFace(const Lu_GlidePolygon& p, uint32_t colour, const Lu_ModelFace& face) {
    if (!library_) return;
    applyModes(int(face.blend), int(face.shading), int(face.texturing));
    sg::GrVertex v[3] = {p.v[0], p.v[1], p.v[2]};
    // texture_ is read after applyModes, so a quality limit of 0 also turns texturing off here.
    const bool textured = texture_ == 1 && face.texture != kNoTexture;
    if (textured) {
        const Lu_GlideTexPart* t = makeResident(face.texture);
        // A face whose texture cannot be made resident is left out instead of being drawn plain.
        if (!t) return;
        chromaFor(t);
        textureCoordinates(v, 3, p.uv, *t);
    } else {
        setChromaMode(false);
    }
    for (auto& c : v) SnapVertex(c);
    if (shading_ == 0) {
        setConstant(kWhite);
    } else if (shading_ == 1 || !textured) {
        // Untextured shading 2 belongs here too, as the combine multiplies the constant by the
        // vertex colours.
        setConstant(colour);
    } else {
        // With a texture, shading 2 combines texture and vertex colours and has no place for the
        // constant, so the face colour is multiplied into the vertices: 200 with a face channel of
        // 128 gives about 100.4.
        const float r = float(colour & 0xFF), g = float(colour >> 8 & 0xFF), b = float(colour >> 16 & 0xFF);
        for (auto& c : v) {
            c.r = c.r * r / 255.0f;
            c.g = c.g * g / 255.0f;
            c.b = c.b * b / 255.0f;
        }
    }
    modelDepth(int(face.blend));
    // Additive faces are drawn without antialiasing; for the others the three ones ask for
    // smoothing on each edge.
    if (antialias_ && (face.blend & 0x3F) != 1) api_.aaDrawTriangle(&v[0], &v[1], &v[2], 1, 1, 1);
    else api_.drawTriangle(&v[0], &v[1], &v[2]);
}

void Lu_Glide::drawQueuedLine(const Lu_GlidePolygon& p) {
    if (!library_) return;
    const Lu_ModelLine& line = LineOf(p);
    const int blend = int(line.translucent), shading = int(line.carried10[0]);
    applyModes(blend, shading, 0);
    setConstant(p.colour);
    sg::GrVertex a = p.v[0], b = p.v[1];
    for (sg::GrVertex* v : {&a, &b}) {
        SnapVertex(*v);
        // White vertex colours make the shading 2 combine, constant times vertex colour, come out
        // as the line's own colour.
        v->r = v->g = v->b = 255.0f;
        v->a = 255.0f;
    }
    modelDepth(blend);
    api_.drawLine(&a, &b);
}

void Lu_Glide::drawQueuedParticle(const Lu_GlidePolygon& p) {
    if (!library_) return;
    const Lu_Particle& particle = ParticleOf(p);
    applyModes(int(particle.blend), int(particle.shading), 0);
    setConstant(p.colour);
    modelDepth(int(particle.blend));
    sg::GrVertex v = p.v[0];
    api_.drawPoint(&v);
}

// ---- 2-D ----

void Lu_Glide::fillQuad(float x0, float y0, float x1, float y1, uint32_t colour, int blend, bool depthWrite) {
    if (!library_) return;
    // The corners may come in any order; they must be sorted before the rejection and clamping
    // below can work.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (x1 < clip_.left || x0 > clip_.right || y1 < clip_.top || y0 > clip_.bottom) return;
    x0 = std::max(x0, clip_.left);
    x1 = std::min(x1, clip_.right);
    y0 = std::max(y0, clip_.top);
    y1 = std::min(y1, clip_.bottom);
    applyModes(blend, 0, 0);
    // The quad lies at the farthest depth, so when it writes depth, it resets the area for the
    // models drawn after it.
    const float oow = 1.0f / kFarW;
    const sg::GrVertex v[4] = {ScreenVertex(x0, y0, oow), ScreenVertex(x1, y0, oow), ScreenVertex(x1, y1, oow),
                               ScreenVertex(x0, y1, oow)};
    setConstant(colour);
    setChromaMode(false);
    // The comparison has to pass everywhere, since a far quad would otherwise lose to nearer
    // depths already stored and fail to clear them.
    setDepthState(depthWrite && switchB_, sg::GR_CMP_ALWAYS);
    api_.drawTriangle(&v[0], &v[1], &v[2]);
    api_.drawTriangle(&v[0], &v[2], &v[3]);
}

void Lu_Glide::clearRect(float x0, float y0, float x1, float y1, uint32_t colour) {
    fillQuad(x0, y0, x1, y1, colour, 0, true);
}

// Additive whatever the quality limit, so that the colours stay.
void Lu_Glide::clearDepthRect(float x0, float y0, float x1, float y1) {
    // The black quad adds zero to each channel, so depth alone changes.
    fillQuad(x0, y0, x1, y1, 0, 1 | kLuUnlimited, true);
}

void Lu_Glide::fillRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) {
    fillQuad(x0, y0, x1, y1, colour, blend, false);
}

void Lu_Glide::drawPoint2D(float x, float y, uint32_t colour, int blend) {
    if (!library_) return;
    // Unlike filled rectangles, points and lines are tested against the clip rectangle only while
    // clipping is on.
    if (clipping_ && outcode2D(x, y) != 0) return;
    applyModes(blend, 0, 0);
    setConstant(colour);
    setChromaMode(false);
    sg::GrVertex v = ScreenVertex(x, y, 1.0f);
    setDepthState(false, sg::GR_CMP_ALWAYS);
    api_.drawPoint(&v);
}

void Lu_Glide::drawLine2D(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1, int blend) {
    if (!library_) return;
    if (clipping_) {
        const int code0 = outcode2D(x0, y0), code1 = outcode2D(x1, y1);
        // Both ends beyond the same edge means no part is visible; otherwise clipLine2D moves the
        // ends in place and returns zero when nothing remains.
        if (code0 & code1) return;
        if ((code0 | code1) && !clipLine2D(&x0, &y0, &x1, &y1, code0, code1)) return;
    }
    applyModes(blend, 2, 0);
    // Under shading 2 the white constant leaves the vertex colours unchanged, so the line runs
    // smoothly from c0 to c1.
    setConstant(kWhite);
    setChromaMode(false);
    sg::GrVertex a = ScreenVertex(x0, y0, 1.0f), b = ScreenVertex(x1, y1, 1.0f);
    a.r = float(c0 & 0xFF), a.g = float(c0 >> 8 & 0xFF), a.b = float(c0 >> 16 & 0xFF);
    b.r = float(c1 & 0xFF), b.g = float(c1 >> 8 & 0xFF), b.b = float(c1 >> 16 & 0xFF);
    setDepthState(false, sg::GR_CMP_ALWAYS);
    if (antialias_) api_.aaDrawLine(&a, &b);
    else api_.drawLine(&a, &b);
}

void Lu_Glide::drawRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) {
    drawLine2D(x0 - 1.0f, y0, x1, y0, colour, colour, blend);
    drawLine2D(x1, y0, x1, y1, colour, colour, blend);
    drawLine2D(x1, y1, x0, y1, colour, colour, blend);
    drawLine2D(x0, y1, x0, y0, colour, colour, blend);
}

void Lu_Glide::drawTexturedQuad(const Lu_Point2* corner0, const Lu_Point2* corner1, float tu0, float tv0, float tu1,
                                float tv1, int blend, int shading, uint32_t textureId, const Lu_Color* colour,
                                const Lu_TextureMap* image, int) {
    if (!library_ || !corner0 || !corner1) return;
    float x0 = corner0->x, y0 = corner0->y, x1 = corner1->x, y1 = corner1->y;
    // The corners are not sorted here, because each carries its own texture coordinates; corner0
    // must be the upper left one for these tests to hold.
    if (x1 < clip_.left || y0 > clip_.bottom || x0 > clip_.right || y1 < clip_.top) return;
    // Cutting an edge moves its texture coordinate by the same fraction, so the picture is cropped
    // and not squeezed. With x0 = -10, x1 = 30 and the clip edge at 0, t is 0.25, and u from 0 to
    // 1 then starts at 0.25.
    if (x0 < clip_.left && x1 != x0) {
        const float t = (clip_.left - x0) / (x1 - x0);
        tu0 = t * tu1 + (1.0f - t) * tu0;
        x0 = clip_.left;
    }
    if (x1 > clip_.right && x1 != x0) {
        const float t = (clip_.right - x0) / (x1 - x0);
        tu1 = t * tu1 + (1.0f - t) * tu0;
        x1 = clip_.right;
    }
    if (y0 < clip_.top && y1 != y0) {
        const float t = (clip_.top - y0) / (y1 - y0);
        tv0 = t * tv1 + (1.0f - t) * tv0;
        y0 = clip_.top;
    }
    if (y1 > clip_.bottom && y1 != y0) {
        const float t = (clip_.bottom - y0) / (y1 - y0);
        tv1 = t * tv1 + (1.0f - t) * tv0;
        y1 = clip_.bottom;
    }
    // A picture passed directly is uploaded under the shared kLuGlidePictureId; otherwise the
    // texture id is looked up or loaded.
    const Lu_GlideTexPart* t = image ? mm_.GMKill(image, kLuGlidePictureId) : makeResident(textureId);
    if (!t) return;
    chromaFor(t);
    float sScale = 256.0f, tScale = 256.0f;
    if (t->width < t->height) sScale = 256.0f * float(t->width) / float(t->height);
    else tScale = 256.0f * float(t->height) / float(t->width);
    // Shading 2 would read vertex colours the quad never sets: it is drawn as shading 1.
    if ((shading & 0x3F) == 2) shading = (shading & ~0x3F) | 1;
    // Texturing ignores the quality limit here, while blend and shading still obey it.
    applyModes(blend, shading, 1 | kLuUnlimited);
    sg::GrVertex v[4] = {ScreenVertex(x0, y0, 1.0f), ScreenVertex(x1, y0, 1.0f), ScreenVertex(x1, y1, 1.0f),
                         ScreenVertex(x0, y1, 1.0f)};
    const float us[4] = {tu0, tu1, tu1, tu0}, vs[4] = {tv0, tv0, tv1, tv1};
    for (int i = 0; i < 4; ++i) {
        v[i].sow = us[i] * sScale;
        // The v coordinate is flipped, so v = 0 lands at the far end of the texture's t range. No
        // multiplication by oow is needed because it is 1 for these vertices.
        v[i].tow = tScale * (1.0f - vs[i]);
    }
    // White leaves the texture's colours as they are.
    if (shading_ == 0 || !colour) setConstant(kWhite);
    else setConstant(colour->packed());
    setDepthState(false, sg::GR_CMP_ALWAYS);
    api_.drawTriangle(&v[0], &v[1], &v[2]);
    api_.drawTriangle(&v[0], &v[2], &v[3]);
    // The picture gives up its texture memory once drawn, so the shared id is free for the next
    // one.
    if (image) mm_.kill(kLuGlidePictureId);
}
