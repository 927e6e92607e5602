// The Direct3D device's 3-D drawing: the transformed-vertex array, clipping, the polygon lists,
// texture batches and line lists, their drawing order, and the render-state cache.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/direct3d/direct3d_device.h"
#include "engine/host.h"
#include "engine/model.h"
#include "engine/pipeline/pipeline.h"
#include "engine/texture.h"
#include "foundation/errors.h"

namespace {

// Indices into polygonLists_ and polygonCounts_. kFar doubles as the single sorted list when there
// is no depth buffer.
constexpr int kFar = 0, kTransparent = 1, kOpaque = 2;
// The kind says which struct was copied into a polygon's record, and so which of FaceOf, LineOf
// and ParticleOf may be used. A zeroed slot has kind 0, which drawRecord ignores.
constexpr int kTriangle = 1, kLine = 2, kParticle = 4;
// Depth is z times 0.00001 and would reach 1 at kFarZ, so whatever lies beyond is pinned just
// below 1 instead of leaving the depth range.
constexpr float kFarDepth = 0.99999f;  // the float 0x3F7FFF58
// A triangle's key is the sum of its three clip z values, so 300000 means an average of 100000,
// which is kFarZ.
constexpr float kFarKey = 300000.0f;
constexpr float kFarZ = 100000.0f;
constexpr uint32_t kNoTexture = 0xFFFF;
// Serves both as the tint that changes nothing and as the mask that drops a packed colour's top
// byte.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kTwoSided = 2;
constexpr int32_t kSolidTexture = 13;
// Plane p is tested as outcode bit 1 << p, so the kLuOut bits and the cases of Plane must keep one
// order: left, right, top, bottom, near.
constexpr int kPlanes = 5;

// Packed colours hold red in the low byte and blue in the third, so the two change places; the top
// byte is replaced by full alpha. 0x00332211 becomes 0xFF112233.
uint32_t Argb(uint32_t packed) {
    return 0xFF000000u | (packed & 0xFF) << 16 | (packed & 0xFF00) | ((packed >> 16) & 0xFF);
}

uint8_t Byte(uint32_t argb, int shift) { return uint8_t(argb >> shift); }

// The ARGB colour's red, green and blue times a packed colour, / 255.
uint32_t ModulateArgb(uint32_t argb, uint32_t packed) {
    // The two formats keep red and blue at opposite ends, hence the crossed shifts. Integer
    // division truncates: 200 times 128 over 255 gives 100, while a factor of 255 leaves the
    // channel unchanged.
    const uint32_t r = Byte(argb, 16) * (packed & 0xFF) / 255u;
    const uint32_t g = Byte(argb, 8) * ((packed >> 8) & 0xFF) / 255u;
    const uint32_t b = Byte(argb, 0) * ((packed >> 16) & 0xFF) / 255u;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// A specular colour times the intensity, each channel truncated and held at 255.
uint32_t SpecularArgb(const Lu_Color& c, float intensity) {
    auto ch = [intensity](uint8_t v) -> uint32_t {
        const float s = float(v) * intensity;
        // Written as a negated test so that NaN also gives 0. Both bounds are checked before the
        // cast, since converting an out-of-range float to an integer is undefined; 200 times 1.5
        // is 300 and returns 255.
        if (!(s > 0.0f)) return 0;
        return s >= 255.0f ? 255u : uint32_t(s);
    };
    return 0xFF000000u | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

bool Black(const Lu_Color& c) { return c.r == 0 && c.g == 0 && c.b == 0; }

// Returns a writable reference because queueTriangle and specularCopy change the texture, blend
// and colour of the queued copy. The caller's own face is not touched.
Lu_ModelFace& FaceOf(Lu_D3DPolygon& p) { return *reinterpret_cast<Lu_ModelFace*>(p.record); }
const Lu_ModelLine& LineOf(const Lu_D3DPolygon& p) { return *reinterpret_cast<const Lu_ModelLine*>(p.record); }
const Lu_Particle& ParticleOf(const Lu_D3DPolygon& p) { return *reinterpret_cast<const Lu_Particle*>(p.record); }
// The three structs are copied bytewise into a polygon's record, so a change of size has to stop
// the build here.
static_assert(sizeof(Lu_ModelFace) == sizeof(uint32_t) * 24);
static_assert(sizeof(Lu_ModelLine) == sizeof(uint32_t) * 12);
static_assert(sizeof(Lu_Particle) == sizeof(uint32_t) * 8);

}  // namespace

// A vertex on its way through clipping: the array entry with its texture pair.
struct Lu_Direct3D::ClipVertex {
    // A copy of the array entry, so clipping can move the point and clear outcode bits while other
    // faces that share the vertex still see the original.
    Lu_D3DArrayVertex e;
    float u, v;
};

// ---- the render-state cache ----

void Lu_Direct3D::setModes(int blend, int shading, int texture) {
    // The modes pass through limited with the quality settings first, so the cached states hold
    // what is in force, which may differ from what a face asked for.
    wantBlend_ = limited(blend, qualityBlend_);
    wantShading_ = limited(shading, qualityShading_);
    wantTexturing_ = limited(texture, qualityTexturing_);
    applyModes();
}

// Sends just the modes that differ from the cached ones, which keeps repeated setModes calls
// cheap. Without a device the cache stays as it was, so the wanted modes still count as unsent.
void Lu_Direct3D::applyModes() {
    if (!device_) return;
    if (wantBlend_ != blendState_) {
        device_->setRenderState(sg::kRsAlphaBlendEnable, wantBlend_ == 1 ? 1 : 0);
        blendState_ = wantBlend_;
    }
    if (wantShading_ != shadingState_) {
        // Modes 0 and 1 are both flat to the device; they differ in how the vertex colours are
        // prepared.
        device_->setRenderState(sg::kRsShadeMode, wantShading_ >= 2 ? sg::kShadeGouraud : sg::kShadeFlat);
        shadingState_ = wantShading_;
    }
    if (wantTexturing_ != texturingState_) {
        if (wantTexturing_ == 0) {
            device_->setTextureStageState(0, sg::kStageColourOp, sg::kOpDisable);
            device_->setTextureStageState(0, sg::kStageAlphaOp, sg::kOpDisable);
            // Forgetting the bound texture makes the next textured draw go through selectTexture
            // again.
            currentTexture_ = -1;
        } else {
            device_->setTextureStageState(0, sg::kStageColourOp, sg::kOpModulate);
            // Alpha comes from the texture alone, so the alpha test judges the texel and not the
            // vertex colour.
            device_->setTextureStageState(0, sg::kStageAlphaOp, sg::kOpSelectArg1);
        }
        texturingState_ = wantTexturing_;
    }
}

// The cache member must be the one that belongs to the state, because an equal value suppresses
// the device call. It is updated by reference once the state has been sent.
void Lu_Direct3D::setRenderFlag(uint32_t state, bool on, int8_t& cached) {
    if (!device_ || cached == int8_t(on)) return;
    device_->setRenderState(state, on ? 1 : 0);
    cached = int8_t(on);
}

void Lu_Direct3D::setAlphaTesting(bool on) {
    setRenderFlag(sg::kRsAlphaTestEnable, on, alphaTestState_);
    // Colour keying accompanies the alpha test where palettized textures are in use; otherwise
    // this call keeps it off.
    setRenderFlag(sg::kRsColourKeyEnable, on && featPalettized_, colourKeyState_);
}

void Lu_Direct3D::setLinearFilter(bool on) {
    if (!device_) return;
    const uint32_t f = on ? sg::kTexFilterLinear : sg::kTexFilterPoint;
    device_->setTextureStageState(0, sg::kStageMinFilter, f);
    device_->setTextureStageState(0, sg::kStageMagFilter, f);
    // Blending between mip levels needs the trilinear feature. Switching off needs no such check
    // and always puts the mip filter back to point.
    if (featTrilinear_ || !on) device_->setTextureStageState(0, sg::kStageMipFilter, on ? sg::kTexFilterLinear : sg::kTexFilterPoint);
    linearFilter_ = on;
}

void Lu_Direct3D::initStates() {
    // -1 stands for unknown and differs from the modes requested below, so the setModes call sends
    // blend, shading and texturing whatever the device held before.
    blendState_ = shadingState_ = texturingState_ = -1;
    currentTexture_ = -1;
    linearFilter_ = false;
    if (!device_) return;
    device_->setTexture(0, nullptr);
    device_->setTextureStageState(0, sg::kStageTexCoordIndex, 0);
    device_->setTextureStageState(0, sg::kStageColourArg1, sg::kArgTexture);
    device_->setTextureStageState(0, sg::kStageColourArg2, sg::kArgDiffuse);
    device_->setTextureStageState(0, sg::kStageAlphaArg1, sg::kArgTexture);
    setModes(0, 2, 1);
    // One and one make blending a plain addition of source and destination, which is what blend
    // mode 1 relies on throughout.
    device_->setRenderState(sg::kRsSrcBlend, sg::kBlendOne);
    device_->setRenderState(sg::kRsDestBlend, sg::kBlendOne);
    device_->setRenderState(sg::kRsSpecularEnable, 0);
    device_->setRenderState(sg::kRsAntialias, 0);
    device_->setRenderState(sg::kRsStippleEnable, 0);
    device_->setRenderState(sg::kRsLastPixel, 0);
    device_->setRenderState(sg::kRsAlphaTestEnable, 0);
    // With greater-than and 127, a texel of alpha 128 is drawn and one of 127 is dropped.
    device_->setRenderState(sg::kRsAlphaFunc, sg::kCmpGreater);
    device_->setRenderState(sg::kRsAlphaRef, 127);
    device_->setRenderState(sg::kRsColourKeyEnable, 0);
    device_->setRenderState(sg::kRsZEnable, 0);
    device_->setRenderState(sg::kRsZWriteEnable, 0);
    // Equal depth must pass: the specular copy of an opaque face is drawn again at exactly the
    // depth that face has already written.
    device_->setRenderState(sg::kRsZFunc, sg::kCmpLessEqual);
    device_->setRenderState(sg::kRsCullMode, sg::kCullNone);
    device_->setRenderState(sg::kRsDitherEnable, featDither_ ? 1 : 0);
    device_->setRenderState(sg::kRsTexturePerspective, 1);
    device_->setTextureStageState(0, sg::kStageAddress, sg::kAddressClamp);
    device_->setTextureStageState(0, sg::kStageMinFilter, sg::kTexFilterPoint);
    device_->setTextureStageState(0, sg::kStageMagFilter, sg::kTexFilterPoint);
    device_->setTextureStageState(0, sg::kStageMipFilter, sg::kTexFilterNone);
    // The states above were sent directly, past setRenderFlag, so their cache entries are brought
    // into line by hand. If one of those initial values changes, its entry here has to change too.
    specularState_ = depthTestState_ = depthWriteState_ = alphaTestState_ = colourKeyState_ = antialiasState_ = 0;
}

// Binds a texture to stage 0, building it from its map on first use. Returns 0 on success and -1
// on failure, on which the drawing methods skip the primitive.
int Lu_Direct3D::selectTexture(int32_t id) {
    if (!device_) return -1;
    sg::Texture* texture = warehouse_.find(id);
    if (!texture) {
        const Lu_TextureMap* map = fetchTextureMap(uint32_t(id));
        if (!map) return -1;
        texture = warehouse_.create(device_, map, driver_, id);
        // Released before the result is checked, so the fetched map is given back even when
        // creation fails.
        releaseTextureMap(uint32_t(id));
        if (!texture) return -1;
    }
    if (sg::Result r = device_->setTexture(0, texture); r != sg::SG_OK) {
        DebugTrace("%s", errorText(r).c_str());
        return -1;
    }
    // Recorded after the bind has succeeded, so a failed bind is tried again at the next draw that
    // wants this id.
    currentTexture_ = id;
    return 0;
}

// Opens the scene at the first real draw instead of at the start of a frame; while inScene_ is
// set, further calls do nothing.
void Lu_Direct3D::beginDraw() {
    if (!inScene_ && device_) {
        device_->beginScene();
        inScene_ = true;
    }
}

// ---- the vertex array ----

int Lu_Direct3D::outcode4D(const Lu_Vector4& v) {
    // Compares with edge times w instead of dividing, so a point with w of 0 needs no special
    // case. With edges 0 and 640 at w = 1, x counts as inside from -0.49 to 639.5.
    int code = 0;
    if (v.x < (clip_.left - 0.49f) * v.w) code |= kLuOutLeft;
    if (v.x > (clip_.right - 0.5f) * v.w) code |= kLuOutRight;
    if (v.y < (clip_.top - 0.49f) * v.w) code |= kLuOutTop;
    if (v.y > (clip_.bottom - 0.5f) * v.w) code |= kLuOutBottom;
    // The small tolerance keeps points that rounding put just behind z = 0 from being clipped.
    // There is no far bit, as distant points are pinned to kFarDepth instead.
    if (v.z < -0.0001f) code |= kLuOutNear;
    return code;
}

// For points already divided by w. The margins must match those of outcode4D, or particles and
// faces would end at different pixels.
int Lu_Direct3D::outcode2D(float x, float y) {
    int code = 0;
    if (x < clip_.left - 0.49f) code |= kLuOutLeft;
    if (x > clip_.right - 0.5f) code |= kLuOutRight;
    if (y < clip_.top - 0.49f) code |= kLuOutTop;
    if (y > clip_.bottom - 0.5f) code |= kLuOutBottom;
    return code;
}

int Lu_Direct3D::clipLine2D(float* x0, float* y0, float* x1, float* y1, int code0, int code1) {
    // The edges carry the same margins as outcode2D, so a line is cut exactly where its outcodes
    // say it crosses.
    const Lu_ClipRect edges{clip_.left - 0.49f, clip_.right - 0.5f, clip_.top - 0.49f, clip_.bottom - 0.5f};
    return clipLineToEdges(edges, x0, y0, x1, y1, code0, code1);
}

int Lu_Direct3D::addVertex(const Lu_Vector4& vertex, uint32_t diffuse, uint32_t specular) {
    // A missing or full array leaves the count alone and reports overflow. Faces refer to vertices
    // by their position here, so one refused vertex shifts the index of those added after it.
    if (!vertices_ || vertexCount_ >= kLuMaxFrameVertices) return LU_ERR_OVERFLOW;
    Lu_D3DArrayVertex& v = vertices_[vertexCount_++];
    // Scaling all four coordinates by an eighth leaves x / w and y / w as they were and brings the
    // far limit to 800000 in the caller's z. drawParticle multiplies by 8 to undo it.
    float x = vertex.x * 0.125f, y = vertex.y * 0.125f, w = vertex.w * 0.125f;
    const float z = vertex.z * 0.125f;
    if (z > kFarZ) {
        v.x = x / w;
        v.y = y / w;
        v.z = kFarDepth;
        v.rhw = 0.00001f;
        // Moves the point to w = kFarZ along its line of sight: x = 300000 at w = 200000 becomes
        // 150000 at 100000, still 1.5 on screen. The fixed rhw above is the matching 1 / kFarZ.
        x *= kFarZ / w;
        y *= kFarZ / w;
        w = kFarZ;
    } else {
        v.rhw = 1.0f / w;
        // Depth grows linearly with z, so z = 50000 gives 0.5.
        v.z = z * 0.00001f;
        v.x = x * v.rhw;
        v.y = y * v.rhw;
    }
    v.clip[0] = x;
    v.clip[1] = y;
    // Keeps the true z even for a pinned point, because queueTriangle's far test and
    // interpolateVertex both need to see values above kFarZ.
    v.clip[2] = z;
    v.clip[3] = w;
    v.diffuse = Argb(diffuse);
    v.specular = Lu_Color::fromPacked(specular);
    v.pad = 0;
    v.outcode = outcode4D(Lu_Vector4{x, y, z, w});
    return LU_OK;
}

// ---- queueing ----

int Lu_Direct3D::beginFrame(int, int) {
    // With no model set, queueTriangle uses face texture numbers as they stand.
    model_ = nullptr;
    polygonCounts_[0] = polygonCounts_[1] = polygonCounts_[2] = 0;
    additiveLineCount_ = opaqueLineCount_ = 0;
    for (int i = 0; i < kLuD3DBatches; ++i) {
        // -1 marks a free batch, which queueTriangle may claim for the next texture id it meets.
        batchIds_[i] = -1;
        batchCounts_[i] = 0;
    }
    batchesUsed_ = false;
    return LU_OK;
}

// The slot is counted at once, so the caller must fill it or leave it with kind 0. Null means the
// list is missing or full, and the callers then drop the item.
Lu_D3DPolygon* Lu_Direct3D::listSlot(int list) {
    if (!polygonLists_[list] || polygonCounts_[list] >= kLuMaxFramePolygons) return nullptr;
    Lu_D3DPolygon* p = &polygonLists_[list][polygonCounts_[list]++];
    std::memset(p, 0, sizeof *p);
    return p;
}

int Lu_Direct3D::chooseList(int blend) const {
    // Without a depth buffer everything shares one list, since flushPolygons can then only get the
    // order right by sorting on depth.
    if (!featDepth_) return kFar;
    // The mask ignores the upper bits, so blend 0x41 counts as 1 and is additive.
    return (blend & 0x3F) == 1 ? kTransparent : kOpaque;
}

// Gives a at t = 0 and b at t = 1. Mixing happens in clip space, before the divide, so texture
// coordinates and colours stay correct in perspective along the cut edge.
Lu_Direct3D::ClipVertex Lu_Direct3D::interpolateVertex(float t, const ClipVertex& a, const ClipVertex& b) {
    ClipVertex n;
    std::memset(&n, 0, sizeof n);
    auto mix = [t](float p, float q) { return p * (1.0f - t) + q * t; };
    auto mixByte = [&](uint8_t p, uint8_t q) {
        const float v = mix(float(p), float(q));
        // The clamp keeps rounding, or a t slightly outside 0 to 1, from making the cast to a byte
        // undefined.
        return uint8_t(std::clamp(v, 0.0f, 255.0f));
    };
    for (int i = 0; i < 4; ++i) n.e.clip[i] = mix(a.e.clip[i], b.e.clip[i]);
    n.e.diffuse = 0xFF000000u | uint32_t(mixByte(Byte(a.e.diffuse, 16), Byte(b.e.diffuse, 16))) << 16 |
                  uint32_t(mixByte(Byte(a.e.diffuse, 8), Byte(b.e.diffuse, 8))) << 8 |
                  mixByte(Byte(a.e.diffuse, 0), Byte(b.e.diffuse, 0));
    n.e.specular = Lu_Color{mixByte(a.e.specular.r, b.e.specular.r), mixByte(a.e.specular.g, b.e.specular.g),
                            mixByte(a.e.specular.b, b.e.specular.b)};
    n.u = mix(a.u, b.u);
    n.v = mix(a.v, b.v);
    const float w = n.e.clip[3];
    // Screen position, depth and rhw are derived afresh from the mixed clip coordinates; mixing
    // the divided values would put the point in the wrong place.
    n.e.rhw = 1.0f / w;
    n.e.z = n.e.clip[2] > kFarZ ? kFarDepth : n.e.clip[2] * 0.00001f;
    n.e.x = n.e.clip[0] * n.e.rhw;
    n.e.y = n.e.clip[1] * n.e.rhw;
    // A new outcode is needed because the point may still lie outside planes not yet handled. The
    // caller clears the bit of the plane it has just cut on.
    n.e.outcode = outcode4D(Lu_Vector4{n.e.clip[0], n.e.clip[1], n.e.clip[2], n.e.clip[3]});
    return n;
}

namespace {
// Plane p's axis and edge e (c = e·w); near is z = 0.
void Plane(const Lu_ClipRect& clip, int p, int* axis, float* e) {
    // The edges repeat those of outcode4D, so a vertex flagged outside also has its distance on
    // the outer side. For near the edge is 0, which reduces the distance to z itself.
    switch (p) {
    case 0: *axis = 0, *e = clip.left - 0.49f; break;
    case 1: *axis = 0, *e = clip.right - 0.5f; break;
    case 2: *axis = 1, *e = clip.top - 0.49f; break;
    case 3: *axis = 1, *e = clip.bottom - 0.5f; break;
    default: *axis = 2, *e = 0.0f; break;
    }
}
}  // namespace

void Lu_Direct3D::drawModelFace(const Lu_ModelFace* face, uint32_t colour) {
    if (!face || !vertices_) return;
    ClipVertex v[3];
    for (int i = 0; i < 3; ++i) {
        // A face naming a vertex beyond the array is dropped.
        if (face->vertex[i] >= uint32_t(vertexCount_)) return;
        // Taken by value, so clipping works on its own corners.
        v[i].e = vertices_[face->vertex[i]];
        v[i].u = face->uv[2 * i];
        v[i].v = face->uv[2 * i + 1];
    }
    // Faces wholly inside skip the clipper. The last argument is the sum of the corners' z, used
    // as sort key and for the far test.
    if ((v[0].e.outcode | v[1].e.outcode | v[2].e.outcode) == 0)
        queueTriangle(face, colour, v, v[0].e.clip[2] + v[1].e.clip[2] + v[2].e.clip[2]);
    else
        clipFace(face, colour, v, 0);
}

void Lu_Direct3D::clipFace(const Lu_ModelFace* face, uint32_t colour, const ClipVertex* v, int plane) {
    // Corners that share an outside bit all lie beyond the same plane, so nothing of the triangle
    // can show.
    if (v[0].e.outcode & v[1].e.outcode & v[2].e.outcode) return;
    const int any = v[0].e.outcode | v[1].e.outcode | v[2].e.outcode;
    while (plane < kPlanes && !(any & (1 << plane))) ++plane;
    // No remaining plane is crossed, so the piece is ready. The key is summed again because
    // cutting has moved the corners.
    if (plane >= kPlanes) {
        queueTriangle(face, colour, v, v[0].e.clip[2] + v[1].e.clip[2] + v[2].e.clip[2]);
        return;
    }
    const int bit = 1 << plane;
    int axis;
    float e;
    Plane(clip_, plane, &axis, &e);
    auto cross = [&](const ClipVertex& a, const ClipVertex& b) {
        // Signed distances from the plane, scaled by w. With da = -2 and db = 6 the crossing lies
        // at t = -2 / -8 = 0.25, a quarter of the way from a to b.
        const float da = a.e.clip[axis] - e * a.e.clip[3], db = b.e.clip[axis] - e * b.e.clip[3];
        ClipVertex n = interpolateVertex(da / (da - db), a, b);
        // Rounding may leave the new point a hair outside; a bit left set could make the
        // shared-bit test drop a visible piece.
        n.e.outcode &= ~bit;  // on this plane
        return n;
    };
    // One plane turns a triangle into at most four corners.
    ClipVertex out[4];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const ClipVertex& a = v[i];
        const ClipVertex& b = v[(i + 1) % 3];
        const bool aIn = !(a.e.outcode & bit), bIn = !(b.e.outcode & bit);
        // Walks the edges in order, keeping inside corners and adding a point where an edge
        // crosses, so the winding survives for the facing test. With corner 0 outside the result
        // is cross(0,1), 1, 2, cross(2,0).
        if (aIn) out[count++] = a;
        if (aIn != bIn) out[count++] = cross(a, b);
    }
    if (count < 3) return;
    const ClipVertex first[3] = {out[0], out[1], out[2]};
    // Moving on to the next plane bounds the recursion at kPlanes levels and never revisits a
    // plane already cut.
    clipFace(face, colour, first, plane + 1);
    if (count == 4) {
        // Four corners split into two triangles that both start at out[0], with the same winding.
        const ClipVertex second[3] = {out[0], out[2], out[3]};
        clipFace(face, colour, second, plane + 1);
    }
}

void Lu_Direct3D::queueTriangle(const Lu_ModelFace* face, uint32_t colour, const ClipVertex* v, float key) {
    // Twice the signed screen area. Corners (0,0), (0,10), (10,0) give 100 and are kept;
    // exchanging the last two gives -100, which is dropped unless the face is two-sided.
    const float a = (v[2].e.x - v[0].e.x) * (v[1].e.y - v[0].e.y) - (v[2].e.y - v[0].e.y) * (v[1].e.x - v[0].e.x);
    if (face->flags & kTwoSided) {
        // Pieces under half a pixel in area are dropped, and the negated comparison drops NaN as
        // well.
        if (!(std::fabs(a) >= 1.0f)) return;
    } else if (!(a >= 1.0f)) {
        return;
    }
    Lu_D3DPolygon p;
    std::memset(&p, 0, sizeof p);
    p.kind = kTriangle;
    p.key = key;
    p.texture = int32_t(face->texture);
    std::memcpy(p.record, face, sizeof(Lu_ModelFace));
    // Judged on the whole face, so its corners get one common depth even where some of them are
    // nearer than kFarZ.
    const bool far = key > kFarKey;
    for (int i = 0; i < 3; ++i) {
        Lu_D3DVertex& d = p.v[i];
        d.x = v[i].e.x;
        d.y = v[i].e.y;
        d.z = far ? kFarDepth : v[i].e.z;
        d.rhw = v[i].e.rhw;
        d.diffuse = v[i].e.diffuse;
        d.specular = 0xFF000000u;
        d.u = v[i].u;
        d.v = v[i].v;
    }
    // Without the top byte, any packed white compares equal to kWhite and the tinting below is
    // skipped.
    colour &= kWhite;
    const int shading = limited(int(face->shading), qualityShading_);
    const bool specularAllowed = qualitySpecular_ == 1 && (featDeviceSpecular_ || featSecondPassSpecular_) &&
                                 face->specular != 0.0f;
    if (face->shading != 0 && qualityShading_ != 0 && shading >= 2) {
        if (colour != kWhite)
            for (auto& d : p.v) d.diffuse = ModulateArgb(d.diffuse, colour);
        // One corner with a highlight is enough, as Gouraud shading spreads it over the face.
        // Where all three are black a second pass would add nothing.
        if (specularAllowed && (!Black(v[0].e.specular) || !Black(v[1].e.specular) || !Black(v[2].e.specular))) {
            p.specularPass = 1;
            for (int i = 0; i < 3; ++i) p.v[i].specular = SpecularArgb(v[i].e.specular, face->specular);
        }
    } else if (face->shading != 0 && qualityShading_ != 0 && shading == 1) {
        // Read from the vertex array and not from the clipped corners, so the pieces of a cut face
        // keep one colour. An index beyond the array falls back to the first corner.
        const Lu_D3DArrayVertex& lit =
            face->flatVertex < uint32_t(vertexCount_) ? vertices_[face->flatVertex] : v[0].e;
        // Flat shading takes the colour of a triangle's first vertex, so the other two corners can
        // stay as they are.
        p.v[0].diffuse = ModulateArgb(lit.diffuse, colour);
        if (specularAllowed && !Black(lit.specular)) {
            p.specularPass = 1;
            p.v[0].specular = SpecularArgb(lit.specular, face->specular);
        }
    } else {
        // Unlit faces start from white, which leaves the texture or the face colour unchanged when
        // multiplied.
        for (auto& d : p.v) d.diffuse = 0xFFFFFFFFu;
    }
    Lu_ModelFace& f = FaceOf(p);
    if (model_) {
        // Turns the model's own texture number into the shared id, in the queued copy only.
        // Numbers beyond the table, and kNoTexture, stay as they are.
        if (f.texture != kNoTexture && f.texture < uint32_t(kLuModelTextures))
            f.texture = model_->textures[f.texture] & 0xFFFFu;
        if (f.texture2 != kNoTexture && f.texture2 < uint32_t(kLuModelTextures))
            f.texture2 = model_->textures[f.texture2] & 0xFFFFu;
    }

    int list = far ? kFar : chooseList(int(f.blend));
    // Batches are drawn with one fixed set of modes and no specular, so just opaque, textured
    // faces without a highlight qualify.
    if (list == kOpaque && (f.texturing & 1) && !p.specularPass) {
        const int32_t id = int32_t(f.texture);
        for (int b = 0; b < kLuD3DBatches; ++b) {
            // Batches are claimed from the front, so reaching a free one means that this id has
            // none yet.
            if (batchIds_[b] != -1 && batchIds_[b] != id) continue;
            // The id's batch is full, so the face goes to the opaque list instead of opening a
            // second batch. The same happens when other ids hold every batch.
            if (batchCounts_[b] + 3 > kLuD3DBatchVertices) break;
            Lu_D3DVertex* out = batches_[b] + batchCounts_[b];
            for (int i = 0; i < 3; ++i) {
                out[i] = p.v[i];
                out[i].specular = 0xFF000000u;
                // Batches are drawn Gouraud: a flat face takes its first colour at every corner.
                if (shading == 1) out[i].diffuse = p.v[0].diffuse;
            }
            batchCounts_[b] += 3;
            batchIds_[b] = id;
            batchesUsed_ = true;
            return;
        }
    }
    // A full list drops the triangle silently.
    if (Lu_D3DPolygon* slot = listSlot(list)) *slot = p;
}

void Lu_Direct3D::drawModelLine(const Lu_ModelLine* line) {
    if (!line || !vertices_) return;
    if (line->vertex[0] >= uint32_t(vertexCount_) || line->vertex[1] >= uint32_t(vertexCount_)) return;
    ClipVertex a{vertices_[line->vertex[0]], 0, 0}, b{vertices_[line->vertex[1]], 0, 0};
    if (a.e.outcode | b.e.outcode) {
        for (int plane = 0; plane < kPlanes; ++plane) {
            const int bit = 1 << plane;
            // Tested again at every plane, because replacing an end gives it a new outcode that
            // may now share a side with the other end.
            if (a.e.outcode & b.e.outcode & bit) return;
            if (!((a.e.outcode | b.e.outcode) & bit)) continue;
            int axis;
            float e;
            Plane(clip_, plane, &axis, &e);
            const float da = a.e.clip[axis] - e * a.e.clip[3], db = b.e.clip[axis] - e * b.e.clip[3];
            const float t = da / (da - db);
            ClipVertex n = interpolateVertex(t, a, b);
            // As in clipFace, the cut point counts as inside the plane it was made on, whatever
            // rounding says.
            n.e.outcode &= ~bit;
            (a.e.outcode & bit ? a : b) = n;
        }
    }
    const uint32_t colour = Argb(line->carried3[0]);
    // With a depth buffer, lines need no sorting and go straight into vertex lists drawn in one
    // call per kind.
    if (featDepth_) {
        const bool additive = line->translucent == 1;
        Lu_D3DVertex* list = additive ? additiveLines_ : opaqueLines_;
        int32_t& count = additive ? additiveLineCount_ : opaqueLineCount_;
        // Room is checked for both ends, so a list never ends in half a line.
        if (!list || count + 2 > lineCapacity_) return;
        for (const ClipVertex* c : {&a, &b}) {
            list[count++] = Lu_D3DVertex{c->e.x, c->e.y, c->e.z, c->e.rhw, colour, 0xFF000000u, 0.0f, 0.0f};
        }
        return;
    }
    Lu_D3DPolygon* p = listSlot(kFar);
    if (!p) return;
    p->kind = kLine;
    // Scaled to compare with a triangle's three-corner sum: ends at z 100 and 200 give 450, three
    // times their average of 150.
    p->key = 1.5f * (a.e.clip[2] + b.e.clip[2]);
    std::memcpy(p->record, line, sizeof(Lu_ModelLine));
    p->v[0] = Lu_D3DVertex{a.e.x, a.e.y, a.e.z, a.e.rhw, colour, 0xFF000000u, 0.0f, 0.0f};
    p->v[1] = Lu_D3DVertex{b.e.x, b.e.y, b.e.z, b.e.rhw, colour, 0xFF000000u, 0.0f, 0.0f};
}

void Lu_Direct3D::drawParticle(const Lu_Particle* particle, int vertex) {
    if (!particle || !vertices_ || vertex < 0 || vertex >= vertexCount_) return;
    // The particle takes its point's clip coordinates as the caller gave them, unscaled.
    const Lu_D3DArrayVertex& at = vertices_[vertex];
    const float x = at.clip[0] * 8.0f, y = at.clip[1] * 8.0f, z = at.clip[2] * 8.0f, w = at.clip[3] * 8.0f;
    // A point at or behind the viewer has no usable projection, so it is dropped before the
    // divide.
    if (!(z > 0.0f && w > 0.0f)) return;
    const float sx = x / w, sy = y / w;
    // Particles are not cut: one whose point lies outside the rectangle is dropped whole.
    if (outcode2D(sx, sy) != 0) return;
    Lu_D3DPolygon* p = listSlot(chooseList(int(particle->blend)));
    if (!p) return;
    p->kind = kParticle;
    p->key = 3.0f * z;
    std::memcpy(p->record, particle, sizeof(Lu_Particle));
    p->v[0] = Lu_D3DVertex{sx, sy, z > kFarZ ? kFarDepth : z * 0.00001f, 1.0f / w,
                           0xFF000000u | uint32_t(particle->color.r) << 16 | uint32_t(particle->color.g) << 8 |
                               particle->color.b,
                           0xFF000000u, 0.0f, 0.0f};
}

// ---- drawing the queues ----

void Lu_Direct3D::drawQueuedFace(Lu_D3DPolygon& p) {
    const Lu_ModelFace& face = FaceOf(p);
    setModes(int(face.blend), int(face.shading), int(face.texturing));
    // Tinting is done on a copy, so the queued record keeps its colours.
    Lu_D3DVertex v[3] = {p.v[0], p.v[1], p.v[2]};
    if (texturingState_ == 1) {
        // A bind is skipped when the texture is already current, which is what sorting by texture
        // in flushPolygons pays off in. If the texture cannot be had, the face is not drawn.
        if (currentTexture_ != int32_t(face.texture) && selectTexture(int32_t(face.texture)) != 0) return;
    } else {
        const uint32_t fc = face.color.packed();
        // Untextured faces get their colour here: unlit ones take it as it is, flat ones need just
        // the first vertex tinted, and Gouraud ones need all three.
        if (shadingState_ == 0) v[0].diffuse = Argb(fc);
        else if (shadingState_ == 1) v[0].diffuse = ModulateArgb(v[0].diffuse, fc);
        else
            for (auto& d : v) d.diffuse = ModulateArgb(d.diffuse, fc);
    }
    beginDraw();
    device_->drawPrimitive(sg::PrimitiveType::TriangleList, sg::VertexForm::Full, v, 3);
}

void Lu_Direct3D::drawQuad(Lu_D3DVertex* v) {
    // Two triangles sharing the edge from corner 1 to corner 3. Both begin at corner 1, so flat
    // shading gives them the same colour.
    static const uint16_t kIndices[6] = {1, 3, 0, 1, 2, 3};
    // Overwrites the caller's texture coordinates; corners must come in order around the quad.
    v[0].u = 1, v[0].v = 1;
    v[1].u = 0, v[1].v = 1;
    v[2].u = 0, v[2].v = 0;
    v[3].u = 1, v[3].v = 0;
    beginDraw();
    device_->drawIndexedPrimitive(sg::PrimitiveType::TriangleList, sg::VertexForm::Full, v, 4, kIndices, 6);
}

void Lu_Direct3D::drawQueuedLine(const Lu_D3DPolygon& p) {
    const Lu_ModelLine& line = LineOf(p);
    setModes(int(line.translucent), int(line.carried10[0]), 0x41);
    if (currentTexture_ != kSolidTexture && selectTexture(kSolidTexture) != 0) return;
    const float x0 = p.v[0].x, y0 = p.v[0].y, x1 = p.v[1].x, y1 = p.v[1].y;
    // The line becomes a quad one pixel wide, widened across its longer direction. From (10,10) to
    // (12,50) it is tall, so the far side runs from (11,10) to (13,50).
    const bool tall = std::fabs(y0 - y1) >= std::fabs(x0 - x1);
    const float dx = tall ? 1.0f : 0.0f, dy = tall ? 0.0f : 1.0f;
    const uint32_t c = p.v[0].diffuse;
    // Depth 0 and rhw 1 suffice because drawModelLine queues line records only when there is no
    // depth buffer.
    Lu_D3DVertex v[4] = {{x0 + dx, y0 + dy, 0.0f, 1.0f, c, 0xFF000000u, 0, 0},
                         {x0, y0, 0.0f, 1.0f, c, 0xFF000000u, 0, 0},
                         {x1, y1, 0.0f, 1.0f, c, 0xFF000000u, 0, 0},
                         {x1 + dx, y1 + dy, 0.0f, 1.0f, c, 0xFF000000u, 0, 0}};
    drawQuad(v);
}

void Lu_Direct3D::drawQueuedParticle(const Lu_D3DPolygon& p) {
    const Lu_Particle& particle = ParticleOf(p);
    // Texturing is off, so the point shows its own colour. The shading in force is passed on, or 2
    // while the cache is still unset.
    setModes(int(particle.blend), shadingState_ < 0 ? 2 : (shadingState_ | 0x40), 0);
    beginDraw();
    device_->drawPrimitive(sg::PrimitiveType::PointList, sg::VertexForm::Full, p.v, 1);
}

void Lu_Direct3D::specularCopy(const Lu_D3DPolygon& from, Lu_D3DPolygon& to) const {
    to = from;
    // Keeps the copy from being given a highlight of its own when it is drawn.
    to.specularPass = 0;
    Lu_ModelFace& f = FaceOf(to);
    // Blend 1 adds the highlight onto the face already drawn at the same place.
    f.blend = 1;
    if (f.texture2 != kNoTexture) {
        f.texture = f.texture2;
        // The highlight has its own texture, so texturing is forced on while bit 0x40 is carried
        // over.
        f.texturing = (f.texturing & 0x40) | 1;
        to.texture = int32_t(f.texture2);
    } else {
        f.texturing = 0;
        // Untextured: the specular colours as they are, not tinted by the face colour.
        f.color = Lu_Color{255, 255, 255};
    }
    // The highlight is drawn as ordinary diffuse colour: three corners for Gouraud, and just the
    // first for flat, matching what queueTriangle filled in.
    if (limited(int(f.shading), qualityShading_) >= 2)
        for (auto& v : to.v) v.diffuse = v.specular;
    else
        to.v[0].diffuse = from.v[0].specular;
}

void Lu_Direct3D::drawRecord(Lu_D3DPolygon& p, bool specularNow) {
    switch (p.kind) {
    case kTriangle: {
        const bool on = p.specularPass && qualitySpecular_ == 1;
        if (featDeviceSpecular_) setRenderFlag(sg::kRsSpecularEnable, on, specularState_);
        drawQueuedFace(p);
        // Used when the lists are sorted by depth, where the highlight must follow its face at
        // once, before nearer faces cover it. With a depth buffer flushPolygons queues the copy
        // instead.
        if (specularNow && p.specularPass && featSecondPassSpecular_) {
            Lu_D3DPolygon copy;
            specularCopy(p, copy);
            drawQueuedFace(copy);
        }
        break;
    }
    case kLine:
        setRenderFlag(sg::kRsSpecularEnable, false, specularState_);
        drawQueuedLine(p);
        break;
    case kParticle:
        setRenderFlag(sg::kRsSpecularEnable, false, specularState_);
        drawQueuedParticle(p);
        break;
    default: break;
    }
}

void Lu_Direct3D::flushPolygons() {
    // The drawing methods below use device_ without checking it, so this test has to come first.
    if (!device_ || !vertices_) return;
    if (!linearFilter_ && (featBilinear_ || featTrilinear_)) setLinearFilter(true);
    auto byTexture = [](const Lu_D3DPolygon& a, const Lu_D3DPolygon& b) { return a.texture < b.texture; };
    Lu_D3DPolygon* far = polygonLists_[kFar];
    if (featDepth_) {
        // Grouping by texture saves binds, and the depth buffer settles what hides what. The
        // stable sort keeps faces of one texture in the order they were queued.
        for (int l = 0; l < kLuD3DPolygonLists; ++l)
            std::stable_sort(polygonLists_[l], polygonLists_[l] + polygonCounts_[l], byTexture);
        if (polygonCounts_[kFar] > 0) {
            // Far faces neither test nor write depth, so everything drawn after them covers them.
            // That is why they come first.
            setRenderFlag(sg::kRsZWriteEnable, false, depthWriteState_);
            setRenderFlag(sg::kRsZEnable, false, depthTestState_);
            setRenderFlag(sg::kRsSpecularEnable, false, specularState_);
            setRenderFlag(sg::kRsAntialias, false, antialiasState_);
            setAlphaTesting(true);
            for (int i = 0; i < polygonCounts_[kFar]; ++i) drawRecord(far[i], false);
        }
        if (polygonCounts_[kOpaque] > 0 || opaqueLineCount_ > 0 || batchesUsed_) {
            setAlphaTesting(false);
            setRenderFlag(sg::kRsZEnable, true, depthTestState_);
            setRenderFlag(sg::kRsZWriteEnable, true, depthWriteState_);
            setModes(0x40, shadingState_ < 0 ? 2 : (shadingState_ | 0x40),
                     texturingState_ < 0 ? 1 : (texturingState_ | 0x40));
            if (featAntialias_) {
                if (device_ && antialiasState_ != 1) {
                    // The state takes a mode value and not a plain 1, so it bypasses
                    // setRenderFlag; the cache holds 1 so that switching off later still works.
                    device_->setRenderState(sg::kRsAntialias, uint32_t(antialiasMode_));
                    antialiasState_ = 1;
                }
            }
            if (opaqueLineCount_ > 0) {
                setModes(0, 1, 0);
                beginDraw();
                device_->drawPrimitive(sg::PrimitiveType::LineList, sg::VertexForm::Full, opaqueLines_, opaqueLineCount_);
            }
            for (int b = 0; b < kLuD3DBatches; ++b) {
                if (batchCounts_[b] == 0) continue;
                // Cheap to repeat, as unchanged modes are not sent again. It matches the
                // conditions under which queueTriangle fills batches.
                setModes(0, 2, 1);
                if (currentTexture_ != batchIds_[b] && selectTexture(batchIds_[b]) != 0) continue;
                beginDraw();
                device_->drawPrimitive(sg::PrimitiveType::TriangleList, sg::VertexForm::Full, batches_[b], batchCounts_[b]);
            }
            Lu_D3DPolygon* opaque = polygonLists_[kOpaque];
            for (int i = 0; i < polygonCounts_[kOpaque]; ++i) {
                Lu_D3DPolygon& p = opaque[i];
                drawRecord(p, false);
                // Highlights wait in the transparent list until the opaque faces are down, so this
                // must run before that list is drawn. When the list is full the highlight is left
                // out and the face itself still shows.
                if (p.kind == kTriangle && p.specularPass && featSecondPassSpecular_ &&
                    polygonCounts_[kTransparent] < kLuMaxFramePolygons)
                    specularCopy(p, polygonLists_[kTransparent][polygonCounts_[kTransparent]++]);
            }
        }
        if (polygonCounts_[kTransparent] > 0 || additiveLineCount_ > 0) {
            // Additive surfaces leave depth unwritten, so one drawn early does not hide another
            // lying behind it.
            setRenderFlag(sg::kRsZWriteEnable, false, depthWriteState_);
            setRenderFlag(sg::kRsSpecularEnable, false, specularState_);
            setRenderFlag(sg::kRsAntialias, false, antialiasState_);
            setModes(0x41, shadingState_ < 0 ? 2 : (shadingState_ | 0x40),
                     texturingState_ < 0 ? 1 : (texturingState_ | 0x40));
            if (additiveLineCount_ > 0) {
                setModes(1, 1, 0);
                beginDraw();
                device_->drawPrimitive(sg::PrimitiveType::LineList, sg::VertexForm::Full, additiveLines_,
                                       additiveLineCount_);
            }
            setAlphaTesting(true);
            Lu_D3DPolygon* transparent = polygonLists_[kTransparent];
            for (int i = 0; i < polygonCounts_[kTransparent]; ++i) drawRecord(transparent[i], false);
        }
    } else {
        setAlphaTesting(true);
        // Larger keys are farther away and are drawn first, so nearer items paint over them: key
        // 900 goes before key 300. Equal keys keep their queued order.
        std::stable_sort(far, far + polygonCounts_[kFar],
                         [](const Lu_D3DPolygon& a, const Lu_D3DPolygon& b) { return a.key > b.key; });
        for (int i = 0; i < polygonCounts_[kFar]; ++i) drawRecord(far[i], true);
    }
    // Leaves antialiasing and specular off for whatever is drawn next, with the cache in step.
    if (antialiasState_ != 0) setRenderFlag(sg::kRsAntialias, false, antialiasState_);
    if (specularState_ != 0) setRenderFlag(sg::kRsSpecularEnable, false, specularState_);
}
