// Validation of model resources: done once when a model is first locked, so that every later
// read in place stays inside the block.
#include <cstdarg>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "engine/host.h"
#include "engine/model.h"
#include "foundation/drexl.h"

namespace {

// Checks a model block from the outside in and remembers which blocks have passed.
// CheckModelResource tests the header, then walks each level's chain, where CheckNodeLayout must
// accept a node before CheckNodeReferences may read its records, and HasCycle runs once the whole
// chain is known. Each check returns an empty text for success or a description of the first
// problem, which the caller prefixes with level and node. LockModel ties this to resource locking
// through g_validated, and ValidateModelResource turns a problem into a fatal error.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    // vsnprintf cuts longer messages to 199 characters plus the terminator.
    char buf[200];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Pairs a section's count and offset fields as member pointers, so that one loop in
// CheckNodeLayout applies the same bounds test to every kind of section.
struct SectionRule {
    const char* name;
    uint32_t Lu_ModelNode::*count;
    uint32_t Lu_ModelNode::*offset;
    uint32_t recordBytes;
};

const SectionRule kSections[] = {
    {"vertex", &Lu_ModelNode::vertexCount, &Lu_ModelNode::vertexOffset, kLuVertexBytes},
    {"line", &Lu_ModelNode::lineCount, &Lu_ModelNode::lineOffset, kLuLineBytes},
    {"face", &Lu_ModelNode::faceCount, &Lu_ModelNode::faceOffset, kLuFaceBytes},
    {"sprite", &Lu_ModelNode::spriteCount, &Lu_ModelNode::spriteOffset, kLuSpriteBytes},
    {"extra", &Lu_ModelNode::extraCount, &Lu_ModelNode::extraOffset, kLuExtraBytes},
    {"light", &Lu_ModelNode::lightCount, &Lu_ModelNode::lightOffset, kLuLightBytes},
    {"collision-sphere", &Lu_ModelNode::sphereCount, &Lu_ModelNode::sphereOffset, kLuSphereBytes},
    {"child", &Lu_ModelNode::childCount, &Lu_ModelNode::childOffset, kLuChildBytes},
};

bool GroupOk(uint32_t g) { return g == kLuNoPartGroup || g < 32; }
bool TextureOk(uint32_t t) { return t == kLuNoTexture || t < kLuModelTextures; }

// The node's own layout: header, point block and sections inside [node, node + size) and the
// node inside the block. Returns the node size through sizeOut.
std::string CheckNodeLayout(const Lu_ModelNode& node, uint64_t room, uint64_t* sizeOut) {
    // This must come first, because every later test reads fields of the header.
    if (room < 140) return "node header runs past the end of the resource";
    if (node.pointBlockSize % 4 != 0) return "point block size is not a multiple of 4";
    // Summed in 64 bits because the counts are still unchecked: a vertexCount of 0x40000000 would
    // wrap in 32 bits and could make a huge node look small.
    uint64_t records = 7ull * node.vertexCount + 12ull * node.lineCount + 24ull * node.faceCount +
                       11ull * node.spriteCount + 8ull * node.extraCount + 10ull * node.lightCount +
                       5ull * node.sphereCount + node.childCount;
    uint64_t size = 140ull + node.pointBlockSize + 4ull * records;
    if (size > room) return "node runs past the end of the resource";
    // The partFlag and count words take 8 bytes, so this has to hold before the count is read
    // below.
    if (node.pointBlockSize < 8) return "point block too small for its count";
    const Lu_PointBlock* points = node.getPoints();
    // Two points need 8 + 2 · 36 = 80 bytes. The negative test goes first, since the cast would
    // turn a negative count into a huge unsigned one.
    if (points->count < 0 || 8ull + 36ull * uint64_t(points->count) > node.pointBlockSize)
        return Format("point count %d does not fit the point block", points->count);
    // Keys lie within 0..63: a system point's key indexes the 64 system words of a ship's
    // systems block, and -1 means "no point" to every lookup.
    for (int32_t i = 0; i < points->count; ++i) {
        const SystemPoint& p = points->points()[i];
        if (p.key < 0 || p.key > 63)
            return Format("point %d has key %d (type %d)", i, p.key, p.type);
    }
    const uint64_t bodySize = size - 140;
    for (const SectionRule& s : kSections) {
        uint32_t count = node.*s.count, offset = node.*s.offset;
        if (offset % 4 != 0) return Format("%s section offset is not a multiple of 4", s.name);
        if (offset > bodySize) return Format("%s section offset lies outside the node", s.name);
        // A section with records must start after the point block and end inside the body. With an
        // 8-byte point block, 3 vertices at offset 8 end at 8 + 84 = 92. An empty section only
        // needs an aligned offset within the body, as none of its records are read.
        if (count != 0 && (offset < node.pointBlockSize ||
                           uint64_t(offset) + uint64_t(count) * s.recordBytes > bodySize))
            return Format("%s section lies outside the node", s.name);
    }
    *sizeOut = size;
    return {};
}

// References from records to other records of the node.
std::string CheckNodeReferences(const Lu_ModelNode& node, uint32_t nodeCount) {
    const uint32_t nv = node.vertexCount;
    const Lu_ModelLine* lines = node.getLines();
    for (uint32_t i = 0; i < node.lineCount; ++i) {
        if (lines[i].vertex[0] >= nv || lines[i].vertex[1] >= nv)
            return Format("line %u names a vertex beyond %u", i, nv);
        if (!GroupOk(lines[i].partGroup)) return Format("line %u has part group %u", i, lines[i].partGroup);
    }
    const Lu_ModelFace* faces = node.getFaces();
    for (uint32_t i = 0; i < node.faceCount; ++i) {
        const Lu_ModelFace& f = faces[i];
        if (f.vertex[0] >= nv || f.vertex[1] >= nv || f.vertex[2] >= nv)
            return Format("face %u names a vertex beyond %u", i, nv);
        // flatVertex is tested for flat shading only, so other faces may carry any value there.
        if (f.shading == 1 && f.flatVertex >= nv)
            return Format("face %u lights from vertex %u beyond %u", i, f.flatVertex, nv);
        // The mask drops bit 0x40, so 0x41 counts as textured just like 1. The texture number of
        // an untextured face is not tested, while texture2 is tested for every face.
        if ((f.texturing & 0x3F) == 1 && !TextureOk(f.texture))
            return Format("face %u has texture number %u", i, f.texture);
        if (!TextureOk(f.texture2)) return Format("face %u has second texture number %u", i, f.texture2);
        if (!GroupOk(f.partGroup)) return Format("face %u has part group %u", i, f.partGroup);
    }
    const Lu_CollisionSphere* spheres = node.getCollisionSpheres();
    for (uint32_t i = 0; i < node.sphereCount; ++i)
        if (spheres[i].kind != 1) return Format("collision sphere %u has kind %d, not 1", i, spheres[i].kind);
    const Lu_Sprite* sprites = node.getSprites();
    for (uint32_t i = 0; i < node.spriteCount; ++i)
        if (sprites[i].vertex >= nv) return Format("sprite %u names a vertex beyond %u", i, nv);
    const uint32_t* children = node.getChildren();
    // HasCycle indexes its node and state tables with these values, so they must be in range
    // before it runs.
    for (uint32_t i = 0; i < node.childCount; ++i)
        if (children[i] >= nodeCount) return Format("child %u names node %u of %u", i, children[i], nodeCount);
    return {};
}

// True when following child links from node n comes back to a node on the current path.
bool HasCycle(const std::vector<const Lu_ModelNode*>& nodes, uint32_t n, std::vector<uint8_t>& state) {
    // States are 0 for not visited, 1 for on the current path and 2 for finished. Links 0→1→2→1
    // meet node 1 in state 1 and report a cycle, whereas a node shared by two parents is met again
    // in state 2 and accepted. On a cycle the states are left as they are, because the caller then
    // gives up the level.
    if (state[n] == 1) return true;
    if (state[n] == 2) return false;
    state[n] = 1;
    const Lu_ModelNode* node = nodes[n];
    const uint32_t* children = node->getChildren();
    for (uint32_t i = 0; i < node->childCount; ++i)
        if (HasCycle(nodes, children[i], state)) return true;
    state[n] = 2;
    return false;
}

}  // namespace

std::string CheckModelResource(const void* data, size_t size) {
    if (!data) return "no data";
    if (reinterpret_cast<uintptr_t>(data) % 4 != 0) return "block is not 4-byte aligned";
    if (size < sizeof(Lu_Model)) return "shorter than the model header";
    const auto* model = static_cast<const Lu_Model*>(data);
    if (model->levelCount < 1 || model->levelCount > kLuMaxModelLevels)
        return Format("level count %u is not 1 to 8", model->levelCount);
    if (model->nodeCount < 1 || model->nodeCount > kLuMaxModelNodes)
        return Format("node count %u is not 1 to 32", model->nodeCount);
    const uint8_t* base = static_cast<const uint8_t*>(data);
    for (uint32_t level = 0; level < model->levelCount; ++level) {
        uint64_t at = 220ull + model->levels[level].firstNode;
        if (model->levels[level].firstNode % 4 != 0)
            return Format("level %u: first node offset is not a multiple of 4", level);
        std::vector<const Lu_ModelNode*> nodes;
        for (uint32_t n = 0; n < model->nodeCount; ++n) {
            // Keeps size - at from wrapping below zero. A start exactly at the end passes here and
            // is refused by CheckNodeLayout with a room of 0.
            if (at > size) return Format("level %u node %u: starts past the end of the resource", level, n);
            const auto* node = reinterpret_cast<const Lu_ModelNode*>(base + at);
            uint64_t nodeSize = 0;
            std::string why = CheckNodeLayout(*node, size - at, &nodeSize);
            if (!why.empty()) return Format("level %u node %u: ", level, n) + why;
            why = CheckNodeReferences(*node, model->nodeCount);
            if (!why.empty()) return Format("level %u node %u: ", level, n) + why;
            nodes.push_back(node);
            // The next node starts where this one ends, the same step nextInChain takes, so a
            // node's size has to be verified before the chain can go on.
            at += nodeSize;
        }
        std::vector<uint8_t> state(nodes.size(), 0);
        // Starting from every node also finds cycles that node 0 does not reach. The shared state
        // means finished nodes are not expanded again.
        for (uint32_t n = 0; n < nodes.size(); ++n)
            if (HasCycle(nodes, n, state)) return Format("level %u: child links form a cycle", level);
    }
    return {};
}

void ValidateModelResource(const void* data, size_t size, const char* name) {
    std::string why = CheckModelResource(data, size);
    if (!why.empty())
        ReportEngineError("Lu_Model::validate()", "Error 610: Bad model resource %s: %s", name, why.c_str());
}

namespace {
// Where each model id was last found sound. A resource block is read again from its archive
// after a purge, possibly at another address; it is then checked again.
std::unordered_map<uint32_t, const void*> g_validated;
}  // namespace

const Lu_Model* LockModel(uint32_t id) {
    void* data = DREXL_RequestResource(id);
    if (!data) return nullptr;
    // The flag bit is removed so that requests with and without it share one g_validated entry.
    const uint32_t key = id & ~kResMayBeMissing;
    auto it = g_validated.find(key);
    if (it == g_validated.end() || it->second != data) {
        char name[32];
        snprintf(name, sizeof name, "%u:%u", ResourceArchive(key), ResourceEntry(key));
        ValidateModelResource(data, size_t(DREXL_ResourceSize(key)), name);
        // Recorded only after validation has returned, so a block that fails is not entered as
        // sound.
        g_validated[key] = data;
    }
    return static_cast<const Lu_Model*>(data);
}

// Leaves g_validated alone, so locking the id again at the same address skips the check.
void UnlockModel(const Lu_Model* model) { DREXL_UnRequest(model); }
