// The pipeline's drawing: models walked node by node with lit vertices, part groups and colour
// tables at a level of detail chosen by their size on screen; camera-facing sprites; single
// particles; and free vertices that callers turn into faces themselves.
#include <cmath>
#include <cstring>

#include "engine/host.h"
#include "engine/pipeline/pipeline.h"
#include "engine/render_device.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;
// Texturing mode of sprite faces: textured, not limited by the quality settings.
constexpr uint32_t kSpriteTexturing = 0x41;
constexpr uint32_t kTwoSided = 2;

// Whether a part group's part is present in the mask (groups beyond the mask never are).
bool PartPresent(uint32_t group, uint32_t mask) {
    // The range test on group must come before the shift, because shifting a 32-bit value by 32 or
    // more is undefined. With mask 0x5, group 2 gives 1 (present) and group 1 gives 0.
    return group != kLuNoPartGroup && group < 32 && (mask >> group) & 1u;
}

Lu_Vector Transformed(const Lu_Matrix& m, const Lu_Vector& v, float w) {
    Lu_Vector4 p{v.x, v.y, v.z, w};
    m.transformVector(p);
    Lu_Vector out;
    out.fromHomogeneous(p);
    return out;
}

}  // namespace

// Draws the geometry of each node of a model walk: matrices {clip, world, normal}.
class Lu_NodeDrawer : public Lu_ModelVisitor {
public:
    // Keeps the pointers without copying what they point to, so the model and colour table must
    // outlive the walk.
    Lu_NodeDrawer(Lu_GfxPipeline* pipeline, const Lu_Model* model, uint32_t partMask, int colourCount,
                  const uint32_t* colourTable)
        : device_(pipeline->device_), pipeline_(pipeline), model_(model), partMask_(partMask),
          colourCount_(colourCount), colourTable_(colourTable) {}

    // The steps depend on their order: faces and lines refer to the vertices added just before
    // them, while drawSprite empties the device's vertex array for its own corners. Sprites
    // therefore come last.
    int visit(const Lu_ModelNode* node, int, const Lu_Matrix* matrices) override {
        const Lu_Matrix& clip = matrices[0];
        const Lu_Matrix& world = matrices[1];
        const Lu_Matrix& normal = matrices[2];
        if (!pipeline_->sphereVisible(clip, node->radius)) return 0;
        // Starting from an empty array makes vertex i of the node entry i on the device.
        device_->clearVertices();

        const bool lighting = pipeline_->quality_[1] != 0;
        const bool specular = pipeline_->quality_[3] != 0;
        const Lu_ModelVertex* vertices = node->getVertices();
        for (uint32_t i = 0; i < node->vertexCount; ++i) {
            const Lu_ModelVertex& v = vertices[i];
            Lu_Vector4 p{v.position.x, v.position.y, v.position.z, 1.0f};
            clip.transformVector(p);
            uint32_t diffuse = kWhite, specularColour = kBlack;
            // A vertex with neither of its two low flag bits set stays plain white with black
            // specular, as does every vertex when the shading quality is 0.
            if ((v.flags & 3u) && lighting) {
                const Lu_Vector wp = Transformed(world, v.position, 1.0f);
                // The normal matrix starts as a pure rotation in drawModel, so the model's
                // position does not shift the normal even with w = 1.
                const Lu_Vector wn = Transformed(normal, v.normal, 1.0f);
                // A null specular pointer makes lightVertex skip the highlight work and leaves
                // specularColour black.
                pipeline_->lightVertex(wp, wn, &diffuse, specular ? &specularColour : nullptr);
            }
            device_->addVertex(p, diffuse, specularColour);  // the device drops what does not fit
        }

        const Lu_ModelFace* faces = node->getFaces();
        for (uint32_t i = 0; i < node->faceCount; ++i) {
            const Lu_ModelFace& f = faces[i];
            // A set bit hides the face. Mask 0xFFFF hides groups 0 to 15, while groups from 16 up
            // and faces without a group are drawn.
            if (PartPresent(f.partGroup, partMask_)) continue;
            device_->drawModelFace(&f, faceColour(f.material));
        }
        const Lu_ModelLine* lines = node->getLines();
        for (uint32_t i = 0; i < node->lineCount; ++i) {
            if (PartPresent(lines[i].partGroup, partMask_)) continue;
            device_->drawModelLine(&lines[i]);
        }

        const Lu_Sprite* sprites = node->getSprites();
        const Lu_Vector noTurn{0, 0, 0};
        // A model sprite with a shading mode has no corner colours of its own: white ones.
        const uint32_t white[4] = {kWhite, kWhite, kWhite, kWhite};
        for (uint32_t i = 0; i < node->spriteCount; ++i) {
            const Lu_Sprite& s = sprites[i];
            // The sprite sits on one of the node's vertices; this keeps the index inside the
            // vertex array before it is read.
            if (s.vertex >= node->vertexCount) continue;
            const Lu_Vector at = Transformed(world, vertices[s.vertex].position, 1.0f);
            pipeline_->drawSprite(&s, at, noTurn, s.shading != 0 ? white : nullptr, 0);
        }
        // Sprites carry texture ids; the faces of the nodes that follow use the model's table.
        if (node->spriteCount > 0) device_->setModelTextures(model_);
        return 0;
    }

private:
    // A face's material colour: the table entry, white for none, beyond the table or black.
    uint32_t faceColour(uint32_t material) const {
        // A negative count is taken as 0 before the cast, which would otherwise turn it into a
        // huge unsigned limit. With 3 entries, material 2 reads the table and material 3 gives
        // white.
        if (material == 255 || !colourTable_ || material >= uint32_t(colourCount_ > 0 ? colourCount_ : 0))
            return kWhite;
        // The unused fourth byte is dropped first, so 0xFF000000 counts as black too and becomes
        // white.
        const uint32_t c = colourTable_[material] & 0xFFFFFFu;
        return c == 0 ? kWhite : c;
    }

    Lu_RenderDevice* device_;
    Lu_GfxPipeline* pipeline_;
    const Lu_Model* model_;
    uint32_t partMask_;
    int colourCount_;
    const uint32_t* colourTable_;
};

void Lu_GfxPipeline::setLodRange(int firstLevel, int lastLevel, float scale) {
    firstLevel_ = firstLevel;
    lastLevelLimit_ = lastLevel;
    lodScale_ = scale;
}

void Lu_GfxPipeline::drawModel(const Lu_Model* model, const Lu_Vector& position, const Lu_Vector& angles,
                               const Lu_ModelPose* pose, int colourCount, const uint32_t* colourTable) {
    const Lu_Vector rel{position.x - cameraPosition_.x, position.y - cameraPosition_.y,
                        position.z - cameraPosition_.z};
    // The radius of node 0 stands for the whole model, both in the size test and in the choice of
    // lights that reach it.
    const float r = model->getNodeRadius(0);
    const Lu_Vector2 size = screenExtent(rel.length(), r);
    // Written as negated comparisons so that a NaN size is rejected as well.
    if (!(size.x >= 2.0f) || !(size.y >= 2.0f)) return;

    Lu_NodeDrawer drawer(this, model, pose ? pose->partMask : 0xFFFFu, colourCount, colourTable);
    // Overwrites the per-model results in the shared light buffer, so it has to run for this model
    // before the walk lights any vertex.
    prepareLights(position, r);

    Lu_Matrix rm;
    // The same angles in the same order as in registerModelLights, so a model's lights and its
    // geometry stay together.
    rm.setRotationZ(-angles.z);
    rm.preRotateX(-angles.y);
    rm.preRotateY(-angles.x);
    Lu_Matrix parents[3];
    // The slots must match what visit reads: 0 to clip space, 1 to world space, 2 for normals.
    parents[1] = rm;
    parents[1].preTranslate(position);
    parents[1].product(viewProjection_, parents[0]);
    parents[2] = rm;
    const int32_t kinds[3] = {kLuWalkFullTransform, kLuWalkFullTransform, kLuWalkRotationOnly};

    device_->setModelTextures(model);
    Lu_ModelNodeIterator it;
    it.reset();
    // Uses the diagonal of the projected size: 3 by 4 pixels counts as 5. A model rejected above
    // as too small leaves lastLevel_ as it was.
    lastLevel_ = it.pickLevel(model, size.length(), firstLevel_, lastLevelLimit_, lodScale_);
    Lu_ModelWalker walker;
    walker.go(3, parents, kinds, model, pose, kLuDescendAll, &drawer, &it);
}

void Lu_GfxPipeline::drawSprite(const Lu_Sprite* sprite, const Lu_Vector& position, const Lu_Vector& angles,
                                const uint32_t* colours, int absolute) {
    if (sprite->shading != 0 && !colours)
        ReportEngineError("Lu_GfxPipeline::drawSprite()", "Use of nonzero shading value requires a color.");
    if (sprite->image == 0) ReportEngineError("Lu_GfxPipeline::drawSprite()", "Sprite image is zero.");

    const Lu_Vector rel{position.x - cameraPosition_.x, position.y - cameraPosition_.y,
                        position.z - cameraPosition_.z};
    const float s = sprite->halfSize;
    const Lu_Vector2 size = screenExtent(rel.length(), s);
    if (!(size.x >= 2.0f) || !(size.y >= 2.0f)) return;

    Lu_Matrix b;
    b.setRotationY(angles.x);
    b.preRotateX(angles.y);
    if (absolute) {
        b.preRotateZ(angles.z);
    } else {
        // Applies the camera's own roll, pitch and yaw, as drawLensFlares does for its forward
        // direction, so the quad turns with the camera.
        b.preRotateZ(angles.z - roll_);
        b.preRotateX(-pitch_);
        b.preRotateY(-yaw_);
    }
    b.preTranslate(position);
    b.preMultiply(viewProjection_);

    device_->clearVertices();
    const float corners[4][2] = {{s, -s}, {-s, -s}, {-s, s}, {s, s}};
    Lu_Vector4 k[4];
    for (int i = 0; i < 4; ++i) {
        k[i] = Lu_Vector4{corners[i][0], corners[i][1], 0.0f, 1.0f};
        b.transformVector(k[i]);
    }
    if (k[0].w < 0.0f) return;
    for (int i = 0; i < 4; ++i) {
        uint32_t diffuse = kWhite;
        // With shading 2 each corner takes its own colour. With another nonzero value only corner
        // 0 does, and flatVertex below names that corner.
        if (i == 0 ? sprite->shading != 0 : sprite->shading == 2) diffuse = colours[i];
        device_->addVertex(k[i], diffuse, kBlack);
    }

    // With no model table set, the face's texture field is taken as a texture id. The setting
    // stays after the return, so visit restores its model's table.
    device_->setModelTextures(nullptr);
    Lu_ModelFace face{};
    face.texture = sprite->image;
    face.texture2 = kLuNoTexture;
    face.partGroup = kLuNoPartGroup;
    face.flatVertex = 0;
    face.carried14 = sprite->faceWords[0];
    face.carried15 = sprite->faceWords[1];
    static_assert(sizeof(face.specular) == sizeof(sprite->faceWords[2]));
    std::memcpy(&face.specular, &sprite->faceWords[2], sizeof face.specular);
    face.material = 255;
    face.carried18 = 0;
    face.flags = kTwoSided;
    face.blend = sprite->blend;
    face.shading = sprite->shading;
    face.texturing = kSpriteTexturing;
    face.carried23 = sprite->faceWord23;

    Lu_ModelFace a = face;
    // Triangles 0, 1, 3 and 3, 1, 2 share the diagonal from corner 1 to corner 3. The uv pairs
    // follow the vertex order, so corner 0 at (s, -s) gets (1, 0) and corner 2 at (-s, s) gets (0,
    // 1).
    a.vertex[0] = 0, a.vertex[1] = 1, a.vertex[2] = 3;
    const float uvA[6] = {1, 0, 0, 0, 1, 1};
    Lu_ModelFace c = face;
    c.vertex[0] = 3, c.vertex[1] = 1, c.vertex[2] = 2;
    const float uvB[6] = {1, 1, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i) {
        a.uv[i] = uvA[i];
        c.uv[i] = uvB[i];
    }
    device_->drawModelFace(&a, kWhite);
    device_->drawModelFace(&c, kWhite);
}

void Lu_GfxPipeline::drawPoint(const Lu_Particle* particle, const Lu_Vector& position) {
    Lu_Vector4 p{position.x, position.y, position.z, 1.0f};
    viewProjection_.transformVector(p);
    // The device draws particles at an entry of its vertex array: this one takes entry 0.
    device_->clearVertices();
    if (device_->addVertex(p, particle->color.packed(), kBlack) != LU_OK) return;
    device_->drawParticle(particle, 0);
}

// The product is taken now, so after the view changes this must be called again before addVertex.
void Lu_GfxPipeline::setModelMatrix(const Lu_Matrix& m) { m.product(viewProjection_, freeMatrix_); }

// Entries add up until the array is emptied; drawModel, drawSprite and drawPoint can also empty
// it, so finish faces built on these vertices before calling them.
int Lu_GfxPipeline::addVertex(const Lu_Vector& point, uint32_t diffuse, uint32_t specular) {
    Lu_Vector4 p{point.x, point.y, point.z, 1.0f};
    freeMatrix_.transformVector(p);
    return device_->addVertex(p, diffuse, specular);
}

void Lu_GfxPipeline::clearVertices() { device_->clearVertices(); }
