// Model fixtures shared by the engine tests.
#include "engine/tests/support_models.h"

#include <gtest/gtest.h>

// The line, face and sprite below refer to the three vertices by index 0 to 2, so removing a
// vertex breaks them. The radius also sets the position and the sphere, which lets a test tell
// nodes apart.
ModelNodeDesc FixtureNode(float radius, std::vector<uint32_t> children) {
    ModelNodeDesc n;
    n.radius = radius;
    n.position = Lu_Vector{radius, 0, 0};
    n.points.push_back(SystemPoint{129, 0, 7, {1, 2, 3}, {0, 0, 0}});
    n.vertices.push_back(Lu_ModelVertex{{0, 0, 0}, {0, 0, 1}, 1});
    n.vertices.push_back(Lu_ModelVertex{{1, 0, 0}, {0, 0, 1}, 1});
    n.vertices.push_back(Lu_ModelVertex{{0, 1, 0}, {0, 0, 1}, 0});
    n.lines.push_back(DefaultModelLine(0, 1));
    n.faces.push_back(DefaultModelFace(0, 1, 2));
    Lu_Sprite s{};
    s.vertex = 2;
    s.image = 500;
    s.halfSize = 3;
    n.sprites.push_back(s);
    Lu_LightSource l{};
    l.color = Lu_Color{255, 128, 0};
    l.outerRadius = 50;
    n.lights.push_back(l);
    n.spheres.push_back(Lu_CollisionSphere{1, {0, 0, 0}, radius});
    n.children = std::move(children);
    return n;
}

ModelDesc FixtureModel() {
    // Three nodes: 0 is the root with children 1 and 2.
    ModelDesc m;
    m.textures[0] = 1201;
    ModelLevelDesc level;
    level.threshold = 0;
    // The child numbers are positions in this list.
    level.nodes = {FixtureNode(10, {1, 2}), FixtureNode(20, {}), FixtureNode(30, {})};
    m.levels.push_back(level);
    return m;
}

ModelDesc FixtureModelWithLevels(std::vector<float> thresholds) {
    ModelDesc m;
    for (float t : thresholds) {
        ModelLevelDesc level;
        level.threshold = t;
        // The radius is the threshold plus one, so a level with threshold 0 has a node of radius 1
        // and can be recognised by it.
        level.nodes = {FixtureNode(t + 1, {})};
        m.levels.push_back(level);
    }
    return m;
}

AlignedBytes BuildModel(const ModelDesc& desc) {
    std::vector<uint8_t> bytes;
    std::string error;
    // ASSERT_TRUE needs a void function, so a refusal is recorded here and the function still
    // returns whatever bytes there are.
    EXPECT_TRUE(WriteModelResource(desc, bytes, error)) << error;
    return AlignedBytes(bytes);
}

Lu_ModelNode* MutableNode(AlignedBytes& model, uint32_t level, uint32_t n) {
    const Lu_Model* m = model.as<Lu_Model>();
    const Lu_ModelNode* node = m->levelStart(level);
    // Nothing stops the walk at the end of the level, so n must be below its node count. The
    // result points into model's own bytes and lives as long as they do.
    for (uint32_t i = 0; i < n; ++i) node = node->nextInChain();
    return const_cast<Lu_ModelNode*>(node);
}
