#pragma once
// Model resources, read in place from their locked archive block and never changed.
// Little-endian words and floats; every section offset counts from the end of the node header.
// All offsets and sizes are multiples of 4, so the records below are read at their natural
// alignment from a block that starts on a 4-byte boundary.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/math.h"

// Levels of detail per model, and nodes per level (the model walker's table).
constexpr uint32_t kLuMaxModelLevels = 8;
constexpr uint32_t kLuMaxModelNodes = 32;
// Part groups and texture numbers that mean "none" / "always drawn".
constexpr uint32_t kLuNoPartGroup = 0xFFFF;
constexpr uint32_t kLuNoTexture = 0xFFFF;
// Entries of a model's texture table.
constexpr uint32_t kLuModelTextures = 32;

struct Lu_ModelNode;

// One row of the level table: the size threshold and the first node's offset from model + 220.
struct Lu_ModelLevel {
    float threshold;
    uint32_t firstNode;
};

// The 220-byte model header.
struct Lu_Model {
    uint8_t unread0[16];
    uint32_t textures[kLuModelTextures];  // low 16 bits: texture id of texture number k; 0 empty
    uint32_t unread144;
    uint32_t nodeCount;   // nodes in each level's chain
    uint32_t levelCount;  // 1..8
    Lu_ModelLevel levels[kLuMaxModelLevels];  // level 0 is the most detailed

    // The first node of a level.
    const Lu_ModelNode* levelStart(uint32_t level) const;
    // Bounding radius of node n of level 0 (n below the node count; fatal otherwise).
    float getNodeRadius(int n) const;
};
static_assert(sizeof(Lu_Model) == 220);

// A system point of a node's point block; its meaning belongs to the universe simulation.
struct SystemPoint {
    int32_t type;
    int32_t value;
    int32_t key;  // what callers search for
    Lu_Vector position;
    float angles[3];  // radians
};
static_assert(sizeof(SystemPoint) == 36);

// A node's point block: a part-flag word, the point count, then the points.
struct Lu_PointBlock {
    int32_t partFlag;
    int32_t count;

    // The count points that follow the two words.
    const SystemPoint* points() const { return reinterpret_cast<const SystemPoint*>(this + 1); }
};
static_assert(sizeof(Lu_PointBlock) == 8);

// A vertex: position, normal, and flags (bit 0 or 1 set = lit by the light sources).
struct Lu_ModelVertex {
    Lu_Vector position;
    Lu_Vector normal;
    uint32_t flags;
};
static_assert(sizeof(Lu_ModelVertex) == 28);

// A line between two vertices of the node.
struct Lu_ModelLine {
    uint32_t vertex[2];
    uint32_t partGroup;    // 0xFFFF = always drawn
    uint32_t carried3[6];  // passed on to the device, not read
    uint32_t translucent;  // 1 = drawn in the blended pass
    uint32_t carried10[2];
};
static_assert(sizeof(Lu_ModelLine) == 48);

// A triangle face.
struct Lu_ModelFace {
    uint32_t vertex[3];
    float uv[6];          // u, v of each vertex
    uint32_t texture;     // index into the model's texture table; 0xFFFF none
    uint32_t texture2;    // translated like texture, otherwise unused
    uint32_t partGroup;   // 0xFFFF = always drawn
    Lu_Color color;       // colour of untextured faces
    uint8_t colorPad;
    uint32_t flatVertex;  // the vertex whose lit colours light the face in flat shading
    uint32_t carried14;
    uint32_t carried15;
    float specular;       // 0 = no specular pass
    uint32_t material;    // index into the caller's colour table; 255 none
    uint32_t carried18;
    uint32_t flags;       // bit 1: two-sided
    uint32_t blend;       // 0 opaque, 1 blended
    uint32_t shading;     // 0 unshaded, 1 flat, 2 smooth
    uint32_t texturing;   // low six bits 1 = textured; 0x40 = not limited by quality settings
    uint32_t carried23;
};
static_assert(sizeof(Lu_ModelFace) == 96);

// A sprite standing at a vertex of the node.
struct Lu_Sprite {
    uint32_t vertex;
    uint32_t image;        // texture id
    float halfSize;        // world units
    uint32_t faceWords[3]; // become face words 14..16 (the last is the specular strength)
    uint32_t unread6[2];
    uint32_t blend;
    uint32_t shading;      // 0 white, 1 one colour, 2 a colour per corner
    uint32_t faceWord23;
};
static_assert(sizeof(Lu_Sprite) == 44);

// A light source in node space; also what the pipeline registers.
struct Lu_LightSource {
    Lu_Vector position;
    Lu_Color color;
    uint8_t unread15;
    float diffuse;
    float specular;
    float innerRadius;
    float outerRadius;
    uint32_t unread32;
    uint32_t flare;  // nonzero = the light has a flare
};
static_assert(sizeof(Lu_LightSource) == 40);

// A collision sphere in node space (kind must be 1).
struct Lu_CollisionSphere {
    int32_t kind;
    Lu_Vector center;
    float radius;
};
static_assert(sizeof(Lu_CollisionSphere) == 20);

// The 140-byte node header; the point block and the sections follow it.
struct Lu_ModelNode {
    uint32_t unread0;
    Lu_Vector position;  // in the parent's space
    uint8_t unread16[12];
    Lu_Vector pivot;     // the point about which the node turns when posed
    uint8_t unread40[28];
    float radius;        // bounding radius
    uint32_t pointBlockSize;
    uint32_t vertexCount, lineCount, faceCount, spriteCount, extraCount, lightCount, sphereCount,
        childCount;
    uint32_t vertexOffset, lineOffset, faceOffset, spriteOffset, extraOffset, lightOffset,
        sphereOffset, childOffset;

    // Size of the whole node: the step to the next node of the level.
    uint32_t size() const;
    // The point block (node + 140).
    const Lu_PointBlock* getPoints() const;
    const Lu_ModelVertex* getVertices() const;
    const Lu_ModelLine* getLines() const;
    const Lu_ModelFace* getFaces() const;
    const Lu_Sprite* getSprites() const;
    const Lu_LightSource* getLights() const;
    const Lu_CollisionSphere* getCollisionSpheres() const;
    // Child indices within the level's chain.
    const uint32_t* getChildren() const;
    // The node that follows this one in its level.
    const Lu_ModelNode* nextInChain() const;

private:
    const uint8_t* body() const { return reinterpret_cast<const uint8_t*>(this) + 140; }
};
static_assert(sizeof(Lu_ModelNode) == 140);

// Bytes per record of each node section.
constexpr uint32_t kLuVertexBytes = 28, kLuLineBytes = 48, kLuFaceBytes = 96, kLuSpriteBytes = 44,
                   kLuExtraBytes = 32, kLuLightBytes = 40, kLuSphereBytes = 20, kLuChildBytes = 4;

// Steps through the nodes of one level of a model.
struct Lu_ModelNodeIterator {
    const Lu_Model* model;
    const Lu_ModelNode* first;    // start of the chosen level (forgotten after the first step)
    const Lu_ModelNode* current;  // null before the first step
    int32_t index;

    // No model, no current node, index 0.
    void reset();
    // Placed on level 0 of the model.
    void start(const Lu_Model* m);
    // The next node of the level, or null once the node count is reached (and again after).
    const Lu_ModelNode* next();
    // Chooses the level of detail for an on-screen size in pixels and places the iterator on it;
    // returns the level chosen.
    int pickLevel(const Lu_Model* m, float size, int firstLevel, int lastLevel, float scale);
};

// Checks a model resource of size bytes: every count and offset inside the block, the level
// and node counts, vertex, texture and part-group references, child indices in range and no
// child cycles. Returns an empty text when it is sound, else what is wrong.
std::string CheckModelResource(const void* data, size_t size);

// CheckModelResource, ending the program with a message that names the resource when it fails.
void ValidateModelResource(const void* data, size_t size, const char* name);

// Locks a model resource (DREXL_RequestResource) and validates it the first time that id is
// locked. Null only when the id's "may be missing" bit is set and the entry is absent.
const Lu_Model* LockModel(uint32_t id);
// Releases one lock of a model locked by LockModel.
void UnlockModel(const Lu_Model* model);
