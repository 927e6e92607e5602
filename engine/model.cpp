// Model resource accessors, the node iterator and level-of-detail choice.
#include "engine/model.h"

#include <algorithm>

#include "engine/host.h"

// Finds levels, nodes and sections inside a model block by pointer arithmetic, copying nothing.
// Nodes differ in length, so a node is reached from the one before it: nextInChain adds size, and
// both getNodeRadius and the iterator step that way. start or pickLevel places the iterator, and
// next then hands out the chain. The arithmetic relies on the block's own counts and offsets, so
// CheckModelResource must have accepted them first.
const Lu_ModelNode* Lu_Model::levelStart(uint32_t level) const {
    return reinterpret_cast<const Lu_ModelNode*>(reinterpret_cast<const uint8_t*>(this) + 220 +
                                                 levels[level].firstNode);
}

float Lu_Model::getNodeRadius(int n) const {
    if (n < 0 || uint32_t(n) >= nodeCount) {
        ReportEngineError("Lu_Model::getNodeRadius()", "Error 611: Node %d beyond the model's %u nodes",
                          n, nodeCount);
    }
    const Lu_ModelNode* node = levelStart(0);
    for (int i = 0; i < n; ++i) node = node->nextInChain();
    return node->radius;
}

// The factors are record sizes in 4-byte words, such as 7 for a 28-byte vertex. An 8-byte point
// block, 3 vertices and 1 face give 140 + 8 + 4 · (21 + 24) = 328 bytes. CheckNodeLayout repeats
// this sum, so change both together.
uint32_t Lu_ModelNode::size() const {
    return 140 + pointBlockSize +
           4 * (7 * vertexCount + 12 * lineCount + 24 * faceCount + 11 * spriteCount + 8 * extraCount +
                10 * lightCount + 5 * sphereCount + childCount);
}

const Lu_PointBlock* Lu_ModelNode::getPoints() const {
    return reinterpret_cast<const Lu_PointBlock*>(body());
}
const Lu_ModelVertex* Lu_ModelNode::getVertices() const {
    return reinterpret_cast<const Lu_ModelVertex*>(body() + vertexOffset);
}
const Lu_ModelLine* Lu_ModelNode::getLines() const {
    return reinterpret_cast<const Lu_ModelLine*>(body() + lineOffset);
}
const Lu_ModelFace* Lu_ModelNode::getFaces() const {
    return reinterpret_cast<const Lu_ModelFace*>(body() + faceOffset);
}
const Lu_Sprite* Lu_ModelNode::getSprites() const {
    return reinterpret_cast<const Lu_Sprite*>(body() + spriteOffset);
}
const Lu_LightSource* Lu_ModelNode::getLights() const {
    return reinterpret_cast<const Lu_LightSource*>(body() + lightOffset);
}
const Lu_CollisionSphere* Lu_ModelNode::getCollisionSpheres() const {
    return reinterpret_cast<const Lu_CollisionSphere*>(body() + sphereOffset);
}
const uint32_t* Lu_ModelNode::getChildren() const {
    return reinterpret_cast<const uint32_t*>(body() + childOffset);
}
const Lu_ModelNode* Lu_ModelNode::nextInChain() const {
    return reinterpret_cast<const Lu_ModelNode*>(reinterpret_cast<const uint8_t*>(this) + size());
}

void Lu_ModelNodeIterator::reset() {
    model = nullptr;
    first = nullptr;
    current = nullptr;
    index = 0;
}

void Lu_ModelNodeIterator::start(const Lu_Model* m) {
    model = m;
    first = m->levelStart(0);
    current = nullptr;
    index = 0;
}

const Lu_ModelNode* Lu_ModelNodeIterator::next() {
    if (!model) return nullptr;
    if (!current) {
        current = first;
        first = nullptr;
        return current;
    }
    if (uint32_t(index) >= model->nodeCount) return nullptr;
    ++index;
    // With 3 nodes, the fourth call raises index to 3 and returns null; later calls stop at the
    // test above, so index grows no further.
    if (uint32_t(index) >= model->nodeCount) return nullptr;
    current = current->nextInChain();
    return current;
}

int Lu_ModelNodeIterator::pickLevel(const Lu_Model* m, float size, int firstLevel, int lastLevel,
                                    float scale) {
    const int levelCount = int(m->levelCount);
    firstLevel = std::max(firstLevel, 0);
    lastLevel = std::min(lastLevel, levelCount);
    if (firstLevel >= levelCount) firstLevel = levelCount - 1;
    int chosen = firstLevel;
    // lastLevel is exclusive. With scale 1, thresholds 100, 50, 10 and size 60, level 0 fails and
    // level 1 is chosen; size 5 meets none and keeps the last level tried. An empty range keeps
    // firstLevel.
    for (int level = firstLevel; level < std::max(lastLevel, 0); ++level) {
        chosen = level;
        if (size >= scale * m->levels[level].threshold) break;
    }
    model = m;
    first = m->levelStart(uint32_t(chosen));
    current = nullptr;
    index = 0;
    return chosen;
}
