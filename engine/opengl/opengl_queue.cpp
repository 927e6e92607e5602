// The OpenGL device: the transformed-vertex array, clipping of faces, lines and particles, the
// three polygon lists and their drawing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/opengl/gl_api.h"
#include "engine/opengl/opengl_device.h"

namespace {

// The farthest depth, and the largest w that GL is given.
constexpr float kFarDepth = 65535.0f;
// Triangles whose key (the sum of the three w/8) reaches this are far polygons.
constexpr float kFarKey = 190051.5f;
constexpr uint32_t kWhite = 0xFFFFFFu;
constexpr uint32_t kTwoSided = 2;
constexpr int kSmooth = 2, kFlat = 1;
// The planes in order are left, right, top, bottom and near; plane n is tested through outcode bit
// 1 << n.
constexpr int kPlanes = 5;

// The clamp keeps the conversion to a byte defined if rounding puts t slightly outside 0 to 1.
// Fractions are dropped.
uint8_t Mix(uint8_t a, uint8_t b, float t) {
    const float v = float(a) + t * (float(b) - float(a));
    return uint8_t(std::clamp(v, 0.0f, 255.0f));
}

// channel × factor / 255, integer division.
uint8_t Modulate(uint8_t channel, uint8_t factor) { return uint8_t(unsigned(channel) * factor / 255u); }

// The packed colour has red in its lowest byte. A factor of 255 leaves a channel as it is, and 128
// with 128 gives 16384 / 255 = 64.
void ModulateRGB(uint8_t* rgb, uint32_t colour) {
    rgb[0] = Modulate(rgb[0], uint8_t(colour));
    rgb[1] = Modulate(rgb[1], uint8_t(colour >> 8));
    rgb[2] = Modulate(rgb[2], uint8_t(colour >> 16));
}

uint8_t ScaleChannel(float strength, uint8_t channel) {
    const float v = strength * float(channel);
    // Written as a negation so that a NaN gives 0 too, since converting one to a byte is
    // undefined.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}

bool IsBlack(const uint8_t* rgb) { return rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0; }

Lu_GlPolyVertex PolyVertex(const Lu_GlVertex& v) {
    Lu_GlPolyVertex p;
    std::memcpy(p.gl, v.gl, sizeof p.gl);
    std::memcpy(p.diffuse, v.diffuse, 4);
    std::memcpy(p.specular, v.specular, 4);
    p.u = v.u;
    p.v = v.v;
    return p;
}

}  // namespace

// The limits must fit the arrays allocated by open; a refused call changes nothing. Polygons still
// queued are dropped, and the model is forgotten, so setModelTextures must come after this call.
// The vertex array is not emptied here; clearVertices does that.
int Lu_Opengl::beginFrame(int maxPolygons, int maxVertices) {
    if (maxPolygons > kLuMaxFramePolygons || maxVertices > kLuMaxFrameVertices) return LU_ERR_OVERFLOW;
    if (maxPolygons < 0 || maxVertices < 0) return LU_ERR_PARAMETERS;
    polygonCapacity_ = maxPolygons;
    vertexCapacity_ = maxVertices;
    listCount_[kFar] = listCount_[kOpaque] = listCount_[kTranslucent] = 0;
    model_ = nullptr;
    finishPrimitive();
    return LU_OK;
}

// Derives the GL position and the outcode from v.clip, so it must run again whenever clip changes.
// Clip x and y are already screen position times w, but z is a plain depth; it is multiplied by w
// so that GL's division gives it back. With z 100 and w 50, GL gets 5000 and 50 and arrives at
// 100.
void Lu_Opengl::makeGlVertex(Lu_GlVertex& v) {
    const float w = v.clip[3];
    v.gl[0] = v.clip[0];
    v.gl[1] = v.clip[1];
    v.gl[2] = v.clip[2] * w;
    v.gl[3] = w;
    // Scaling all four values alike leaves the position after division unchanged: w = 131070 gives
    // s = 0.5 and a w of 65535.
    if (w > kFarDepth) {
        const float s = kFarDepth / w;
        v.gl[0] *= s;
        v.gl[1] *= s;
        v.gl[2] *= s;
        v.gl[3] = kFarDepth;
    }
    const Lu_Vector4 c{v.clip[0], v.clip[1], v.clip[2], v.clip[3]};
    v.outcode = outcode4D(c);
}

int Lu_Opengl::addVertex(const Lu_Vector4& vertex, uint32_t diffuse, uint32_t specular) {
    if (!vertices_ || vertexCount_ >= vertexCapacity_) return LU_ERR_OVERFLOW;
    Lu_GlVertex& v = vertices_[vertexCount_++];
    // The division by 8 cancels out in x/w and y/w but scales the depth: an incoming z of 524280
    // becomes the farthest depth, 65535.
    v.clip[0] = vertex.x / 8.0f;
    v.clip[1] = vertex.y / 8.0f;
    v.clip[2] = vertex.z / 8.0f;
    v.clip[3] = vertex.w / 8.0f;
    v.diffuse[0] = uint8_t(diffuse);
    v.diffuse[1] = uint8_t(diffuse >> 8);
    v.diffuse[2] = uint8_t(diffuse >> 16);
    v.diffuse[3] = 255;
    v.specular[0] = uint8_t(specular);
    v.specular[1] = uint8_t(specular >> 8);
    v.specular[2] = uint8_t(specular >> 16);
    v.specular[3] = 0;
    // Texture coordinates belong to the face, not to the shared vertex; drawModelFace fills them
    // in on its own copies.
    v.u = v.v = 0.0f;
    makeGlVertex(v);
    return LU_OK;
}

// The slot is counted at once and still holds old contents, so the caller must fill every field
// that drawing reads. On null the caller drops its primitive.
Lu_GlPolygon* Lu_Opengl::listSlot(int list) {
    if (!lists_[list] || listCount_[list] >= polygonCapacity_) return nullptr;  // primitives exceeded
    return &lists_[list][listCount_[list]++];
}

void Lu_Opengl::drawModelFace(const Lu_ModelFace* face, uint32_t colour) {
    if (!face || !vertices_) return;
    Lu_GlVertex v[3];
    for (int i = 0; i < 3; ++i) {
        if (face->vertex[i] >= uint32_t(vertexCount_)) return;
        // Copied because several faces may share a vertex with different texture coordinates.
        v[i] = vertices_[face->vertex[i]];
        v[i].u = face->uv[2 * i];
        v[i].v = face->uv[2 * i + 1];
    }
    if ((v[0].outcode | v[1].outcode | v[2].outcode) == 0)
        queueTriangle(face, v, colour, v[0].clip[3] + v[1].clip[3] + v[2].clip[3]);
    else
        clipTriangle(face, v, colour, 0);
}

// Cuts the triangle at the first plane it crosses, from the given one on, and calls itself for the
// pieces with the next plane. Planes that no vertex is outside of are skipped, and a triangle
// wholly outside one plane is dropped.
void Lu_Opengl::clipTriangle(const Lu_ModelFace* face, const Lu_GlVertex* v, uint32_t colour, int plane) {
    if (v[0].outcode & v[1].outcode & v[2].outcode) return;
    const int any = v[0].outcode | v[1].outcode | v[2].outcode;
    while (plane < kPlanes && !(any & (1 << plane))) ++plane;
    if (plane >= kPlanes) {
        // The key is summed again from the clipped vertices, so a piece may sort differently from
        // the whole face.
        queueTriangle(face, v, colour, v[0].clip[3] + v[1].clip[3] + v[2].clip[3]);
        return;
    }
    // The plane as c = k·w: c the x, y or z coordinate; inside is c ≥ k·w (left, top, near) or
    // c ≤ k·w (right, bottom).
    const int bit = 1 << plane;
    int axis = 0;
    float k = 0.0f;
    switch (plane) {
    case 0: axis = 0; k = clip_.left + 0.01f; break;
    case 1: axis = 0; k = clip_.right - 0.01f; break;
    case 2: axis = 1; k = clip_.top + 0.01f; break;
    case 3: axis = 1; k = clip_.bottom - 0.01f; break;
    default: axis = 2; k = 0.0f; break;
    }
    auto cross = [&](const Lu_GlVertex& a, const Lu_GlVertex& b) {
        const float ca = a.clip[axis], cb = b.clip[axis], wa = a.clip[3], wb = b.clip[3];
        // Solves ca + t(cb - ca) = k(wa + t(wb - wa)). At the near plane k is 0, so depths of -10
        // and 30 give t = 10 / 40 = 0.25. The caller passes vertices on opposite sides.
        const float t = (k * wa - ca) / ((cb - ca) - k * (wb - wa));
        Lu_GlVertex n;
        for (int i = 0; i < 4; ++i) n.clip[i] = a.clip[i] + t * (b.clip[i] - a.clip[i]);
        for (int i = 0; i < 3; ++i) {
            n.diffuse[i] = Mix(a.diffuse[i], b.diffuse[i], t);
            n.specular[i] = Mix(a.specular[i], b.specular[i], t);
        }
        n.diffuse[3] = 255;
        n.specular[3] = 0;
        n.u = a.u + t * (b.u - a.u);
        n.v = a.v + t * (b.v - a.v);
        // The new vertex needs its own outcode, because the later planes are tested through it.
        // Rounding may leave it marked outside the plane just cut, and that bit could make the
        // all-outside test drop a good piece.
        makeGlVertex(n);
        n.outcode &= ~bit;  // it lies on this plane
        return n;
    };
    // Sutherland–Hodgman against the one plane, keeping the vertex order.
    Lu_GlVertex out[4];
    int count = 0;
    // Each edge adds its start if that is inside, and the crossing point if the edge changes
    // sides. One vertex outside gives four points, two outside give three.
    for (int i = 0; i < 3; ++i) {
        const Lu_GlVertex& a = v[i];
        const Lu_GlVertex& b = v[(i + 1) % 3];
        const bool aIn = !(a.outcode & bit), bIn = !(b.outcode & bit);
        if (aIn) out[count++] = a;
        if (aIn != bIn) out[count++] = cross(a, b);
    }
    if (count < 3) return;
    const Lu_GlVertex first[3] = {out[0], out[1], out[2]};
    clipTriangle(face, first, colour, plane + 1);
    // A quad is split as a fan from out[0]. Both halves keep the winding of the original, which
    // the facing test in queueTriangle depends on.
    if (count == 4) {
        const Lu_GlVertex second[3] = {out[0], out[2], out[3]};
        clipTriangle(face, second, colour, plane + 1);
    }
}

void Lu_Opengl::queueTriangle(const Lu_ModelFace* face, const Lu_GlVertex* v, uint32_t colour, float key) {
    // Facing, from the screen positions.
    float sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
        sx[i] = v[i].gl[0] / v[i].gl[3];
        sy[i] = v[i].gl[1] / v[i].gl[3];
    }
    // Twice the signed area, with y pointing down. The vertices (0,0), (0,10), (10,0) give 100 and
    // face the viewer; in the opposite order they give -100.
    const float area = (sy[1] - sy[0]) * (sx[2] - sx[0]) - (sy[2] - sy[0]) * (sx[1] - sx[0]);
    if (face->flags & kTwoSided) {
        // The limit of 1 on the doubled area drops triangles smaller than half a pixel. The
        // negated comparison drops a NaN as well.
        if (!(std::fabs(area) >= 1.0f)) return;
    } else if (!(area >= 1.0f)) {
        return;
    }
    // The limit is 3 × 63350.5, so a triangle counts as far when its average w/8 reaches 63350.5.
    const bool far = key >= kFarKey;
    // Without a depth buffer everything goes into the far list, whose back-to-front order then
    // does the hiding.
    const int list = (!depthInForce_ || far) ? kFar : ((face->blend & 0x3F) == 1 ? kTranslucent : kOpaque);
    Lu_GlPolygon* p = listSlot(list);
    if (!p) return;

    p->type = kLuGlTriangle;
    p->key = key;
    p->specularPass = 0;
    for (int i = 0; i < 3; ++i) {
        p->v[i] = PolyVertex(v[i]);
        // A z of 65535·w divides to exactly 65535, so the whole triangle sits on the far plane and
        // GL does not clip it away for lying beyond.
        if (far) p->v[i].gl[2] = kFarDepth * p->v[i].gl[3];
    }
    colour &= kWhite;
    const int shading = limited(int(face->shading), qualityShading_);
    const bool specularOn = qualitySpecular_ == 1 && face->specular != 0.0f;
    // Smooth shading tints all three vertices and flat shading only the first, which is the one
    // drawTriangle reads for it. Unshaded triangles become white.
    if (face->shading != 0 && qualityShading_ != 0 && shading == kSmooth) {
        if (colour != kWhite)
            for (auto& pv : p->v) ModulateRGB(pv.diffuse, colour);
        // The second pass is requested only if a vertex has some specular colour to add.
        if (specularOn && (!IsBlack(p->v[0].specular) || !IsBlack(p->v[1].specular) || !IsBlack(p->v[2].specular))) {
            p->specularPass = 1;
            for (auto& pv : p->v)
                for (int c = 0; c < 3; ++c) pv.specular[c] = ScaleChannel(face->specular, pv.specular[c]);
        }
    } else if (face->shading != 0 && qualityShading_ != 0 && shading == kFlat) {
        // The lit vertex is taken from the vertex array by index, since clipping may have replaced
        // v[0] with a point of another colour. An index out of range falls back to v[0].
        const Lu_GlVertex& lit = face->flatVertex < uint32_t(vertexCount_) ? vertices_[face->flatVertex] : v[0];
        std::memcpy(p->v[0].diffuse, lit.diffuse, 3);
        ModulateRGB(p->v[0].diffuse, colour);
        if (specularOn && !IsBlack(lit.specular)) {
            p->specularPass = 1;
            for (int c = 0; c < 3; ++c) p->v[0].specular[c] = ScaleChannel(face->specular, lit.specular[c]);
        }
    } else {
        for (auto& pv : p->v) pv.diffuse[0] = pv.diffuse[1] = pv.diffuse[2] = 255;
    }

    // The face is copied, so the translation below leaves the model's own data alone and the
    // caller need not keep the face until the flush.
    p->record.face = *face;
    if (model_) {
        Lu_ModelFace& f = p->record.face;
        // Only indexes inside the model's table are translated; others stay as they are.
        if (f.texture != kLuNoTexture && f.texture < kLuModelTextures) f.texture = model_->textures[f.texture] & 0xFFFFu;
        if (f.texture2 != kLuNoTexture && f.texture2 < kLuModelTextures)
            f.texture2 = model_->textures[f.texture2] & 0xFFFFu;
    }
    p->texture = int32_t(p->record.face.texture);
}

void Lu_Opengl::drawModelLine(const Lu_ModelLine* line) {
    if (!line || !vertices_) return;
    if (line->vertex[0] >= uint32_t(vertexCount_) || line->vertex[1] >= uint32_t(vertexCount_)) return;
    Lu_GlVertex a = vertices_[line->vertex[0]], b = vertices_[line->vertex[1]];
    if (a.outcode | b.outcode) {
        if (a.outcode & b.outcode) return;
        // Lines are cut half a pixel outside the rectangle, so that edge pixels are drawn.
        const float kx[2] = {clip_.left - 0.49f, clip_.right - 0.51f};
        const float ky[2] = {clip_.top - 0.49f, clip_.bottom - 0.51f};
        for (int plane = 0; plane < kPlanes; ++plane) {
            // Distance from the plane, multiplied by w and positive inside, so no division is
            // needed while w may still be zero or negative.
            auto distance = [&](const Lu_GlVertex& p) {
                switch (plane) {
                case 0: return p.clip[0] - kx[0] * p.clip[3];
                case 1: return kx[1] * p.clip[3] - p.clip[0];
                case 2: return p.clip[1] - ky[0] * p.clip[3];
                case 3: return ky[1] * p.clip[3] - p.clip[1];
                default: return p.clip[2];
                }
            };
            const float da = distance(a), db = distance(b);
            if (da < 0.0f && db < 0.0f) return;
            if (da < 0.0f || db < 0.0f) {
                // Distances of -2 and 6 give t = -2 / -8 = 0.25, a quarter of the way from a to b.
                const float t = da / (da - db);
                // Colours are not interpolated, because drawPolygon takes a line's colour from its
                // record.
                Lu_GlVertex n = a;
                for (int i = 0; i < 4; ++i) n.clip[i] = a.clip[i] + t * (b.clip[i] - a.clip[i]);
                makeGlVertex(n);
                (da < 0.0f ? a : b) = n;
            }
        }
    }
    const int list = !depthInForce_ ? kFar : (line->translucent == 1 ? kTranslucent : kOpaque);
    Lu_GlPolygon* p = listSlot(list);
    if (!p) return;
    p->type = kLuGlLine;
    // Scaled to match the sum of three w used for triangles: two ends at w 100 give 300, so both
    // kinds sort together.
    p->key = 1.5f * (a.clip[3] + b.clip[3]);
    p->texture = 0;
    p->specularPass = 0;
    p->v[0] = PolyVertex(a);
    p->v[1] = PolyVertex(b);
    p->v[2] = p->v[1];
    p->record.line = *line;
}

// A particle is a single point, so it is kept or dropped whole by its centre, not clipped.
void Lu_Opengl::drawParticle(const Lu_Particle* particle, int vertex) {
    if (!particle || !vertices_ || vertex < 0 || vertex >= vertexCount_) return;
    const Lu_GlVertex& v = vertices_[vertex];
    const float z = v.clip[2], w = v.clip[3];
    // Passing this also makes the divisions by w below valid; a NaN fails it.
    if (!(z > 0.0f && w > 0.0f && w <= kFarDepth)) return;
    if (outcode2D(v.clip[0] / w, v.clip[1] / w) != 0) return;
    Lu_GlParticleRecord record;
    // This reads 32 bytes from the particle, which must be at least that long.
    std::memcpy(&record, particle, sizeof record);
    const int list = !depthInForce_ ? kFar : (record.blend == 1 ? kTranslucent : kOpaque);
    Lu_GlPolygon* p = listSlot(list);
    if (!p) return;
    p->type = kLuGlParticle;
    // Three times w puts a particle on the same scale as a triangle's key.
    p->key = 3.0f * w;
    p->texture = 0;
    p->specularPass = 0;
    p->v[0] = PolyVertex(v);
    // At the centre of the pixel it names, as screen points are.
    p->v[0].gl[0] += 0.5f * p->v[0].gl[3];
    p->v[0].gl[1] += 0.5f * p->v[0].gl[3];
    p->v[0].diffuse[0] = record.red;
    p->v[0].diffuse[1] = record.green;
    p->v[0].diffuse[2] = record.blue;
    p->v[1] = p->v[2] = p->v[0];
    p->record.particle = record;
}

void Lu_Opengl::drawTriangle(const Lu_GlPolygon& p) {
    const Lu_ModelFace& face = p.record.face;
    uint8_t colours[3][3];
    for (int i = 0; i < 3; ++i) std::memcpy(colours[i], p.v[i].diffuse, 3);
    if ((face.texturing & 0x3F) == 1) {
        // The unlimited flag is carried over, so that setState sees it along with the texturing
        // value.
        const int texturing = int(face.texturing & kLuUnlimited) | 1;
        // With the texture already bound, the triangle can join the open GL_TRIANGLES batch.
        // Otherwise the batch must end first, since GL forbids binding between glBegin and glEnd;
        // setTexture then opens a new one.
        if (int64_t(uint32_t(p.texture)) == boundTexture_) {
            setState(int(face.blend), int(face.shading), texturing, GL_TRIANGLES);
        } else {
            setState(int(face.blend), int(face.shading), texturing, -1);
            setTexture(uint32_t(p.texture));
        }
    } else {
        setState(int(face.blend), int(face.shading), 0, GL_TRIANGLES);
        const uint32_t fc = face.color.packed();
        // shadingState_ holds the shading after the quality limits. Unshaded triangles take the
        // face colour directly, the others multiply it into their vertex colours. Textured
        // triangles skip this.
        if (shadingState_ == 0) {
            colours[0][0] = face.color.r;
            colours[0][1] = face.color.g;
            colours[0][2] = face.color.b;
        } else if (shadingState_ == 1) {
            ModulateRGB(colours[0], fc);
        } else if (shadingState_ == kSmooth) {
            for (auto& c : colours) ModulateRGB(c, fc);
        }
    }
    // Below smooth shading one colour serves the whole triangle, so it is set once.
    if (shadingState_ < kSmooth) {
        setColour(colours[0]);
        for (const auto& v : p.v) {
            LuGl.glTexCoord2f(v.u, v.v);
            LuGl.glVertex4fv(v.gl);
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            setColour(colours[i]);
            LuGl.glTexCoord2f(p.v[i].u, p.v[i].v);
            LuGl.glVertex4fv(p.v[i].gl);
        }
    }
    countPrimitive();
}

void Lu_Opengl::drawPolygon(const Lu_GlPolygon& p) {
    switch (p.type) {
    case kLuGlTriangle: drawTriangle(p); break;
    case kLuGlLine:
        // A line's shading and colour come from the carried words of its record, not from its
        // queued vertices.
        setState(int(p.record.line.translucent), int(p.record.line.carried10[0]), 0, GL_LINES);
        setColour(p.record.line.carried3[0]);
        LuGl.glVertex4fv(p.v[0].gl);
        LuGl.glVertex4fv(p.v[1].gl);
        countPrimitive();
        break;
    case kLuGlParticle:
        setState(int(p.record.particle.blend), int(p.record.particle.shading), 0, GL_POINTS);
        setColour(p.v[0].diffuse);
        LuGl.glVertex4fv(p.v[0].gl);
        countPrimitive();
        break;
    default: break;
    }
}

// Builds the triangle that is blended over its base to add the highlight. Its specularPass is
// cleared so that the copy does not ask for another pass, and it uses the face's second texture if
// there is one.
void Lu_Opengl::makeSpecularPass(const Lu_GlPolygon& p, Lu_GlPolygon& out) const {
    out = p;
    out.specularPass = 0;
    Lu_ModelFace& f = out.record.face;
    f.blend = 1;
    // The pass draws the specular colours as they are: no tint by the face colour.
    f.color = Lu_Color{255, 255, 255};
    if (f.texture2 != kLuNoTexture) {
        f.texturing = (f.texturing & kLuUnlimited) | 1;
        out.texture = int32_t(f.texture2);
    } else {
        f.texturing = 0;  // non textured specular
    }
    // The shading chosen here must agree with what drawTriangle reads: all three vertices when
    // smooth, otherwise only the first.
    const int shading = limited(int(f.shading), qualityShading_);
    if (shading == kSmooth) {
        for (auto& v : out.v) std::memcpy(v.diffuse, v.specular, 3);
    } else {
        std::memcpy(out.v[0].diffuse, out.v[0].specular, 3);
    }
}

// With a depth buffer, the far list is drawn first without depth testing, then the opaque list,
// which writes depth, then the translucent list, which tests depth without writing it. Without
// one, the single list is drawn back to front. All lists end up empty.
void Lu_Opengl::flushPolygons() {
    if (!context_) return;
    filtering_ = filterBilinear_ || filterTrilinear_;
    Lu_GlPolygon* far = lists_[kFar];
    // A larger key means farther away.
    auto backToFront = [](const Lu_GlPolygon& a, const Lu_GlPolygon& b) { return a.key > b.key; };
    // Grouping by texture saves binds. The order among equal textures is unspecified, because
    // std::sort is not stable.
    auto byTexture = [](const Lu_GlPolygon& a, const Lu_GlPolygon& b) { return a.texture < b.texture; };
    if (depthInForce_) {
        Lu_GlPolygon* opaque = lists_[kOpaque];
        Lu_GlPolygon* translucent = lists_[kTranslucent];
        std::sort(far, far + listCount_[kFar], backToFront);
        std::sort(opaque, opaque + listCount_[kOpaque], byTexture);
        std::sort(translucent, translucent + listCount_[kTranslucent], byTexture);

        setDepthWrite(false);
        setDepthTest(false);
        setAlphaTest(true);
        // Specular passes are not made for far triangles here.
        for (int i = 0; i < listCount_[kFar]; ++i) drawPolygon(far[i]);

        setAlphaTest(false);
        setDepthTest(true);
        setDepthWrite(true);
        // Blending is switched directly, not through setState, so the open primitive must be ended
        // first and the cached blendState_ updated by hand; a stale value would mislead the next
        // setState.
        finishPrimitive();
        LuGl.glDisable(GL_BLEND);
        blendState_ = 0;
        for (int i = 0; i < listCount_[kOpaque]; ++i) {
            drawPolygon(opaque[i]);
            // The passes are appended after the translucent list was sorted, so they are drawn
            // behind the queued translucent polygons in sequence, in the order of their bases.
            // When the list is full the highlight is left out and the base stays.
            if (opaque[i].type == kLuGlTriangle && opaque[i].specularPass &&
                listCount_[kTranslucent] < polygonCapacity_)
                makeSpecularPass(opaque[i], translucent[listCount_[kTranslucent]++]);
        }

        // Translucent polygons are hidden by opaque ones in front but do not hide each other.
        setDepthWrite(false);
        setDepthTest(true);
        finishPrimitive();
        LuGl.glEnable(GL_BLEND);
        blendState_ = 1;
        setAlphaTest(true);
        for (int i = 0; i < listCount_[kTranslucent]; ++i) drawPolygon(translucent[i]);
    } else {
        setAlphaTest(true);
        std::sort(far, far + listCount_[kFar], backToFront);
        for (int i = 0; i < listCount_[kFar]; ++i) {
            drawPolygon(far[i]);
            // The highlight is drawn straight after its base, so that nearer polygons later in the
            // list still cover both.
            if (far[i].type == kLuGlTriangle && far[i].specularPass) {
                Lu_GlPolygon pass;
                makeSpecularPass(far[i], pass);
                drawPolygon(pass);
            }
        }
    }
    listCount_[kFar] = listCount_[kOpaque] = listCount_[kTranslucent] = 0;
    finishPrimitive();
}
