#pragma once
// Walks the node tree of one level of a model, computing up to three matrices per node at once
// (for example clip space, world space and normal rotation), and hands each node with its
// matrices to a visitor that may stop the walk.
#include <cstdint>

#include "engine/math.h"
#include "engine/model.h"

// Matrices one walk computes at most.
constexpr int LU_MODELWALKER_MATRICIES = 3;
// Kinds of matrix: the full node transform, or the node's rotation only (for normals).
constexpr int32_t kLuWalkFullTransform = 0;
constexpr int32_t kLuWalkRotationOnly = 1;
// A descend mask that visits every node's children.
constexpr uint32_t kLuDescendAll = 0xFFFFFFFFu;

// The pose of one posed node: its offset (added after turning) and its turning angles in
// radians about Y, about X and about Z.
struct Lu_PosedNode {
    Lu_Vector offset;
    float angles[3];
};
static_assert(sizeof(Lu_PosedNode) == 24);

// The per-object model state that the walker reads (the universe's model-state block): the
// 76-byte header, followed in the same block by posedCount Lu_PosedNode entries.
struct Lu_ModelPose {
    int32_t rootNode;    // the node at which the walk starts
    uint32_t partMask;   // bit n set = node n (a model part) is present
    uint8_t unread8[64];
    int32_t posedCount;  // nodes with an index below it have a pose entry

    // The pose entry of node n (n below posedCount).
    const Lu_PosedNode* node(int n) const { return reinterpret_cast<const Lu_PosedNode*>(this + 1) + n; }
};
static_assert(sizeof(Lu_ModelPose) == 76);

// What the walk hands each node to.
class Lu_ModelVisitor {
public:
    virtual ~Lu_ModelVisitor() = default;
    // A node, its index in the level's chain and the walk's matrices; nonzero stops the walk.
    virtual int visit(const Lu_ModelNode* node, int index, const Lu_Matrix* matrices) = 0;
};

// One walk, built on the caller's stack.
class Lu_ModelWalker {
public:
    // Walks one level of model from the pose's root node (node 0 without a pose). parents holds
    // count matrices and kinds their kinds; iterator has been placed on the level. A node count
    // beyond the walker's table (kLuMaxModelNodes) walks nothing. More than 3 matrices end the
    // program. Returns 0 or the first nonzero result of the visitor.
    int go(int count, const Lu_Matrix* parents, const int32_t* kinds, const Lu_Model* model,
           const Lu_ModelPose* pose, uint32_t descendMask, Lu_ModelVisitor* visitor,
           Lu_ModelNodeIterator* iterator);
    // Visits node n with the parent matrices, then its children while the descend mask allows.
    int visitNode(const Lu_Matrix* parents, int n, bool root);
    // The rotation of a posed node with angles (about Y, about X, about Z):
    // Rz(−az)·Rx(−ax)·Ry(−ay).
    static Lu_Matrix nodeRotation(const float angles[3]);

private:
    int count_ = 0;
    const int32_t* kinds_ = nullptr;
    const Lu_ModelPose* pose_ = nullptr;
    uint32_t descendMask_ = 0;
    Lu_ModelVisitor* visitor_ = nullptr;
    const Lu_ModelNode* nodes_[kLuMaxModelNodes] = {};
    int nodeCount_ = 0;
    uint32_t onPath_ = 0;  // nodes on the current path, so that a cycle of children cannot recurse
};
