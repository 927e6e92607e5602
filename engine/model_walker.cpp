// The model walker: node matrices from positions, pivots and poses, visited depth first.
#include "engine/model_walker.h"

#include "engine/host.h"

int Lu_ModelWalker::go(int count, const Lu_Matrix* parents, const int32_t* kinds, const Lu_Model* model,
                       const Lu_ModelPose* pose, uint32_t descendMask, Lu_ModelVisitor* visitor,
                       Lu_ModelNodeIterator* iterator) {
    if (count > LU_MODELWALKER_MATRICIES || count < 0)
        ReportEngineError("Lu_ModelWalker::go()",
                          "I don't expect that many matricies.  Increase LU_MODELWALKER_MATRICIES.");
    count_ = count;
    kinds_ = kinds;
    pose_ = pose;
    descendMask_ = descendMask;
    visitor_ = visitor;
    onPath_ = 0;
    nodeCount_ = 0;
    // Validated models never hold more nodes than the table; one that does is not walked.
    if (model->nodeCount > kLuMaxModelNodes) return 0;
    for (uint32_t i = 0; i < model->nodeCount; ++i) {
        const Lu_ModelNode* node = iterator->next();
        if (!node) break;
        nodes_[nodeCount_++] = node;
    }
    const int root = pose ? pose->rootNode : 0;
    return visitNode(parents, root, true);
}

Lu_Matrix Lu_ModelWalker::nodeRotation(const float angles[3]) {
    Lu_Matrix r;
    r.setRotationY(-angles[0]);
    r.preRotateX(-angles[1]);
    r.preRotateZ(-angles[2]);
    return r;
}

int Lu_ModelWalker::visitNode(const Lu_Matrix* parents, int n, bool root) {
    if (n < 0 || n >= nodeCount_) return 0;  // a root or child index the level does not hold
    if (pose_ && !(pose_->partMask & (1u << n))) return 0;
    if (onPath_ & (1u << n)) return 0;      // a cycle of children comes back to this node
    const Lu_ModelNode* node = nodes_[n];
    const Lu_PosedNode* posed = (pose_ && n < pose_->posedCount) ? pose_->node(n) : nullptr;

    // The node's local matrices, each kind made at most once.
    Lu_Matrix full, rotation;
    bool haveFull = false, haveRotation = false;
    auto makeRotation = [&] {
        if (haveRotation) return;
        if (posed)
            rotation = nodeRotation(posed->angles);
        else
            rotation.setIdentity();
        haveRotation = true;
    };
    auto makeFull = [&] {
        if (haveFull) return;
        if (posed) {
            // T(p + o)·R·T(−p): turn about the pivot p, then move by the pose offset o.
            makeRotation();
            const Lu_Vector p = node->pivot;
            full.setTranslation(Lu_Vector{-p.x, -p.y, -p.z});
            full.preMultiply(rotation);
            full.preTranslate(Lu_Vector{p.x + posed->offset.x, p.y + posed->offset.y, p.z + posed->offset.z});
            if (!root) full.preTranslate(node->position);
        } else if (root) {
            full.setIdentity();
        } else {
            full.setTranslation(node->position);
        }
        haveFull = true;
    };

    Lu_Matrix out[LU_MODELWALKER_MATRICIES];
    for (int i = 0; i < count_; ++i) {
        const Lu_Matrix* local;
        if (kinds_[i] == kLuWalkRotationOnly) {
            makeRotation();
            local = &rotation;
        } else {
            makeFull();
            local = &full;
        }
        local->product(parents[i], out[i]);  // parent·local
    }

    if (int stop = visitor_->visit(node, n, out)) return stop;
    if (descendMask_ & (1u << n)) {
        const uint32_t* children = node->getChildren();
        onPath_ |= 1u << n;
        for (uint32_t c = 0; c < node->childCount; ++c) {
            if (int stop = visitNode(out, int(children[c]), false)) {
                onPath_ &= ~(1u << n);
                return stop;
            }
        }
        onPath_ &= ~(1u << n);
    }
    return 0;
}
