// The model walker: node matrices with and without a pose, part and descend masks, the
// visitor's early stop, and levels it must not run away on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/model_walker.h"
#include "engine/tests/support_models.h"
#include "foundation/errors.h"

namespace {

constexpr float kHalfPi = 1.5707963267948966f;

// A node at position q with pivot p and children.
ModelNodeDesc Node(Lu_Vector q, std::vector<uint32_t> children, Lu_Vector p = {0, 0, 0}) {
    ModelNodeDesc n;
    n.position = q;
    n.pivot = p;
    n.children = std::move(children);
    return n;
}

AlignedBytes OneLevel(std::vector<ModelNodeDesc> nodes) {
    ModelDesc m;
    ModelLevelDesc level;
    level.nodes = std::move(nodes);
    m.levels.push_back(level);
    return BuildModel(m);
}

// A pose block: the header and entries for the first posed nodes.
struct Pose {
    Lu_ModelPose header{};
    Lu_PosedNode nodes[kLuMaxModelNodes]{};
    Pose() {
        header.partMask = 0xFFFFFFFFu;
        header.posedCount = 0;
    }
};
static_assert(offsetof(Pose, nodes) == 76);

struct Visit {
    int index;
    std::vector<Lu_Matrix> matrices;
};

// Records every node it is given; returns stopValue on the stopAt-th node (counted from 1).
class Recorder : public Lu_ModelVisitor {
public:
    explicit Recorder(int count) : count_(count) {}
    int visit(const Lu_ModelNode*, int index, const Lu_Matrix* matrices) override {
        visits.push_back(Visit{index, std::vector<Lu_Matrix>(matrices, matrices + count_)});
        return int(visits.size()) == stopAt ? stopValue : 0;
    }
    std::vector<int> order() const {
        std::vector<int> out;
        for (const Visit& v : visits) out.push_back(v.index);
        return out;
    }
    const Visit* find(int index) const {
        for (const Visit& v : visits)
            if (v.index == index) return &v;
        return nullptr;
    }
    std::vector<Visit> visits;
    int stopAt = -1, stopValue = 0;

private:
    int count_;
};

Lu_Matrix Identity() {
    Lu_Matrix m;
    m.setIdentity();
    return m;
}

Lu_Vector4 Apply(const Lu_Matrix& m, Lu_Vector4 p) {
    m.transformVector(p);
    return p;
}

void ExpectPoint(const Lu_Vector4& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-5);
    EXPECT_NEAR(p.y, y, 1e-5);
    EXPECT_NEAR(p.z, z, 1e-5);
}

void ExpectIdentity(const Lu_Matrix& m) {
    const Lu_Matrix id = Identity();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], id.m[i]) << "element " << i;
}

// Walks model with count matrices of the given kinds from the given parents.
int Walk(AlignedBytes& model, const Lu_ModelPose* pose, Recorder& rec, std::vector<int32_t> kinds,
         std::vector<Lu_Matrix> parents, uint32_t descend = kLuDescendAll) {
    Lu_ModelNodeIterator it;
    it.start(model.as<Lu_Model>());
    Lu_ModelWalker walker;
    return walker.go(int(kinds.size()), parents.data(), kinds.data(), model.as<Lu_Model>(), pose, descend, &rec, &it);
}

// Root 0 at (100, 0, 0) with children 1 (at (1, 0, 0), child 3) and 2 (at (0, 2, 0)); 3 at (0, 0, 3).
AlignedBytes Tree() {
    return OneLevel({Node({100, 0, 0}, {1, 2}), Node({1, 0, 0}, {3}), Node({0, 2, 0}, {}), Node({0, 0, 3}, {})});
}

TEST(ModelWalker, WalksDepthFirstWithPositionsBelowTheRoot) {
    AlignedBytes model = Tree();
    Recorder rec(1);
    EXPECT_EQ(Walk(model, nullptr, rec, {kLuWalkFullTransform}, {Identity()}), 0);
    EXPECT_EQ(rec.order(), (std::vector<int>{0, 1, 3, 2}));
    // The root never receives its own position.
    ExpectIdentity(rec.find(0)->matrices[0]);
    ExpectPoint(Apply(rec.find(1)->matrices[0], {0, 0, 0, 1}), 1, 0, 0);
    ExpectPoint(Apply(rec.find(3)->matrices[0], {0, 0, 0, 1}), 1, 0, 3);
    ExpectPoint(Apply(rec.find(2)->matrices[0], {0, 0, 0, 1}), 0, 2, 0);
}

TEST(ModelWalker, ParentMatrixStandsOnTheLeft) {
    AlignedBytes model = Tree();
    Lu_Matrix turn;
    turn.setRotationZ(kHalfPi);
    Recorder rec(1);
    Walk(model, nullptr, rec, {kLuWalkFullTransform}, {turn});
    // parent·T(q): node 1's origin is q turned, not q.
    ExpectPoint(Apply(rec.find(1)->matrices[0], {0, 0, 0, 1}), 0, 1, 0);
}

TEST(ModelWalker, ZeroPoseGivesThePlainTransforms) {
    AlignedBytes model = OneLevel({Node({5, 5, 5}, {1}, {7, 8, 9}), Node({1, 2, 3}, {}, {4, 4, 4})});
    Pose pose;
    pose.header.posedCount = 2;  // both posed, all angles and offsets 0
    Recorder rec(1);
    Walk(model, &pose.header, rec, {kLuWalkFullTransform}, {Identity()});
    ASSERT_EQ(rec.visits.size(), 2u);
    // The pivot translations cancel: the root keeps the identity, the child gets T(q).
    ExpectPoint(Apply(rec.find(0)->matrices[0], {3, 4, 5, 1}), 3, 4, 5);
    ExpectPoint(Apply(rec.find(1)->matrices[0], {0, 0, 0, 1}), 1, 2, 3);
    ExpectPoint(Apply(rec.find(1)->matrices[0], {1, 1, 1, 1}), 2, 3, 4);
}

TEST(ModelWalker, PosedNodeTurnsAboutItsPivotThenMoves) {
    // Node 1 at q = (10, 0, 0), pivot p = (1, 0, 0), turned about Z by π/2, offset (0, 0, 5).
    AlignedBytes model = OneLevel({Node({0, 0, 0}, {1}), Node({10, 0, 0}, {}, {1, 0, 0})});
    Pose pose;
    pose.header.posedCount = 2;
    pose.nodes[1].offset = {0, 0, 5};
    pose.nodes[1].angles[2] = kHalfPi;
    Recorder rec(3);
    Walk(model, &pose.header, rec, {kLuWalkFullTransform, kLuWalkFullTransform, kLuWalkRotationOnly},
         {Identity(), Identity(), Identity()});
    const Visit* v = rec.find(1);
    ASSERT_NE(v, nullptr);
    // (2, 0, 0): about the pivot it is (1, 0, 0), turned by −π/2 about Z to (0, −1, 0), back to
    // (1, −1, 0), offset to (1, −1, 5), placed at q to (11, −1, 5).
    ExpectPoint(Apply(v->matrices[0], {2, 0, 0, 1}), 11, -1, 5);
    ExpectPoint(Apply(v->matrices[1], {2, 0, 0, 1}), 11, -1, 5);
    // The rotation-only matrix turns without moving.
    ExpectPoint(Apply(v->matrices[2], {1, 0, 0, 1}), 0, -1, 0);
    ExpectPoint(Apply(v->matrices[2], {0, 0, 0, 1}), 0, 0, 0);
}

TEST(ModelWalker, NodeRotationOrder) {
    // R = Rz(−az)·Rx(−ax)·Ry(−ay): Y is applied first, Z last.
    const float angles[3] = {kHalfPi, kHalfPi, 0};
    Lu_Matrix r = Lu_ModelWalker::nodeRotation(angles);
    // (1,0,0) under Ry(−π/2) -> (0,0,1); under Rx(−π/2) -> (0,1,0).
    ExpectPoint(Apply(r, {1, 0, 0, 1}), 0, 1, 0);
    const float none[3] = {0, 0, 0};
    ExpectIdentity(Lu_ModelWalker::nodeRotation(none));
}

TEST(ModelWalker, NodesBeyondThePosedCountAreUnposed) {
    AlignedBytes model = OneLevel({Node({0, 0, 0}, {1}), Node({10, 0, 0}, {})});
    Pose pose;
    pose.header.posedCount = 1;
    pose.nodes[1].angles[2] = kHalfPi;  // not read: node 1 is not below the posed count
    Recorder rec(2);
    Walk(model, &pose.header, rec, {kLuWalkFullTransform, kLuWalkRotationOnly}, {Identity(), Identity()});
    ExpectPoint(Apply(rec.find(1)->matrices[0], {1, 0, 0, 1}), 11, 0, 0);
    ExpectIdentity(rec.find(1)->matrices[1]);
}

TEST(ModelWalker, PosedRootStartsAtThePosesRootNode) {
    AlignedBytes model = Tree();
    Pose pose;
    pose.header.rootNode = 1;
    Recorder rec(1);
    Walk(model, &pose.header, rec, {kLuWalkFullTransform}, {Identity()});
    EXPECT_EQ(rec.order(), (std::vector<int>{1, 3}));
    ExpectIdentity(rec.find(1)->matrices[0]);  // a root: no position
    // A root index the level does not hold walks nothing.
    pose.header.rootNode = 9;
    Recorder none(1);
    EXPECT_EQ(Walk(model, &pose.header, none, {kLuWalkFullTransform}, {Identity()}), 0);
    EXPECT_TRUE(none.visits.empty());
}

struct MaskCase {
    const char* name;
    uint32_t partMask;
    uint32_t descend;
    std::vector<int> order;
};

class WalkerMasks : public ::testing::TestWithParam<MaskCase> {};

TEST_P(WalkerMasks, SkipNodesAndChildren) {
    AlignedBytes model = Tree();
    Pose pose;
    pose.header.partMask = GetParam().partMask;
    Recorder rec(1);
    EXPECT_EQ(Walk(model, &pose.header, rec, {kLuWalkFullTransform}, {Identity()}, GetParam().descend), 0);
    EXPECT_EQ(rec.order(), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WalkerMasks,
    ::testing::Values(MaskCase{"All", 0xF, kLuDescendAll, {0, 1, 3, 2}},
                      MaskCase{"RootAbsent", 0xE, kLuDescendAll, {}},
                      MaskCase{"PartWithItsChildrenAbsent", 0xD, kLuDescendAll, {0, 2}},
                      MaskCase{"LeafAbsent", 0x7, kLuDescendAll, {0, 1, 2}},
                      MaskCase{"RootDoesNotDescend", 0xF, ~1u, {0}},
                      MaskCase{"NodeOneDoesNotDescend", 0xF, ~2u, {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelWalker, VisitorStopsTheWalk) {
    AlignedBytes model = Tree();
    Recorder rec(1);
    rec.stopAt = 3;
    rec.stopValue = 5;
    EXPECT_EQ(Walk(model, nullptr, rec, {kLuWalkFullTransform}, {Identity()}), 5);
    EXPECT_EQ(rec.order(), (std::vector<int>{0, 1, 3}));
}

TEST(ModelWalker, LevelOf32NodesWalksAll) {
    std::vector<ModelNodeDesc> chain;
    for (uint32_t n = 0; n < kLuMaxModelNodes; ++n)
        chain.push_back(Node({1, 0, 0}, n + 1 < kLuMaxModelNodes ? std::vector<uint32_t>{n + 1} : std::vector<uint32_t>{}));
    AlignedBytes model = OneLevel(chain);
    Recorder rec(1);
    Walk(model, nullptr, rec, {kLuWalkFullTransform}, {Identity()});
    ASSERT_EQ(rec.visits.size(), size_t(kLuMaxModelNodes));
    // Each node below the root adds its position: the last sits at 31.
    ExpectPoint(Apply(rec.visits.back().matrices[0], {0, 0, 0, 1}), 31, 0, 0);
}

TEST(ModelWalker, CycleOfChildrenEnds) {
    AlignedBytes model = Tree();
    Lu_ModelNode* one = MutableNode(model, 0, 1);
    const_cast<uint32_t*>(one->getChildren())[0] = 1;  // node 1 lists itself
    Recorder rec(1);
    EXPECT_EQ(Walk(model, nullptr, rec, {kLuWalkFullTransform}, {Identity()}), 0);
    EXPECT_EQ(rec.order(), (std::vector<int>{0, 1, 2}));
}

TEST(ModelWalker, ChildIndexBeyondTheLevelIsSkipped) {
    AlignedBytes model = Tree();
    const_cast<uint32_t*>(MutableNode(model, 0, 0)->getChildren())[0] = 40;
    Recorder rec(1);
    Walk(model, nullptr, rec, {kLuWalkFullTransform}, {Identity()});
    EXPECT_EQ(rec.order(), (std::vector<int>{0, 2}));
}

TEST(ModelWalker, NodeCountBeyondTheTableWalksNothing) {
    AlignedBytes model = Tree();
    model.as<Lu_Model>()->nodeCount = kLuMaxModelNodes + 1;
    Recorder rec(1);
    EXPECT_EQ(Walk(model, nullptr, rec, {kLuWalkFullTransform}, {Identity()}), 0);
    EXPECT_TRUE(rec.visits.empty());
}

TEST(ModelWalkerDeath, MoreThanThreeMatricesEndTheProgram) {
    AlignedBytes model = Tree();
    EXPECT_EXIT(
        {
            Recorder rec(4);
            Walk(model, nullptr, rec, {0, 0, 0, 0}, {Identity(), Identity(), Identity(), Identity()});
        },
        ::testing::ExitedWithCode(kFatalExitCode),
        "I don't expect that many matricies.  Increase LU_MODELWALKER_MATRICIES.");
}

}  // namespace
