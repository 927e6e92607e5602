// Model resources: node sizes and section accessors on written models, the node iterator,
// level-of-detail choice, the description reader, and the refusal of malformed models.
#include <gtest/gtest.h>

#include <functional>

#include "engine/tests/support_models.h"
#include "foundation/errors.h"
#include "platform/msgbox.h"

namespace {

// Works the size out from the section counts, as a second opinion on size(). The factors are
// 4-byte words per element: a vertex takes 7 words or 28 bytes, a face 24 words or 96 bytes. 140
// is the node's header.
uint32_t ExpectedNodeSize(const Lu_ModelNode& n) {
    return 140 + n.pointBlockSize +
           4 * (7 * n.vertexCount + 12 * n.lineCount + 24 * n.faceCount + 11 * n.spriteCount +
                8 * n.extraCount + 10 * n.lightCount + 5 * n.sphereCount + n.childCount);
}

}  // namespace

TEST(ModelLayout, NodeWithoutSectionsIsHeaderAndPointBlock) {
    ModelDesc desc;
    desc.levels.push_back(ModelLevelDesc{0, {ModelNodeDesc{}}});
    AlignedBytes bytes = BuildModel(desc);
    const Lu_ModelNode* node = bytes.as<Lu_Model>()->levelStart(0);
    // An empty point block still takes 8 bytes, so the smallest node is 148 bytes. With the
    // model's 220-byte header the block is 368 bytes long.
    EXPECT_EQ(node->size(), 140u + node->pointBlockSize);
    EXPECT_EQ(node->pointBlockSize, 8u);
    EXPECT_EQ(bytes.size(), 220u + 148u);
}

TEST(ModelLayout, NodesFollowOneAnotherBySize) {
    AlignedBytes bytes = BuildModel(FixtureModel());
    const Lu_Model* m = bytes.as<Lu_Model>();
    const Lu_ModelNode* node = m->levelStart(0);
    // Starts with the model header's 220 bytes. nextInChain steps by the node's size, so one wrong
    // size would misplace the nodes after it, and the total would no longer match the block.
    size_t total = 220;
    for (uint32_t i = 0; i < m->nodeCount; ++i) {
        EXPECT_EQ(node->size(), ExpectedNodeSize(*node));
        total += node->size();
        node = node->nextInChain();
    }
    EXPECT_EQ(total, bytes.size());
}

TEST(ModelLayout, AccessorsReadTheSections) {
    AlignedBytes bytes = BuildModel(FixtureModel());
    const Lu_Model* m = bytes.as<Lu_Model>();
    EXPECT_EQ(m->textures[0], 1201u);
    const Lu_ModelNode* root = m->levelStart(0);
    const Lu_PointBlock* points = root->getPoints();
    // The point block follows the 140-byte header directly.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(points), reinterpret_cast<const uint8_t*>(root) + 140);
    ASSERT_EQ(points->count, 1);
    EXPECT_EQ(points->points()[0].type, 129);
    EXPECT_EQ(points->points()[0].key, 7);
    EXPECT_EQ(points->points()[0].position.z, 3.0f);
    EXPECT_EQ(root->getVertices()[1].position.x, 1.0f);
    EXPECT_EQ(root->getLines()[0].vertex[1], 1u);
    EXPECT_EQ(root->getFaces()[0].vertex[2], 2u);
    EXPECT_EQ(root->getSprites()[0].image, 500u);
    EXPECT_EQ(root->getLights()[0].color.g, 128);
    EXPECT_EQ(root->getCollisionSpheres()[0].kind, 1);
    EXPECT_EQ(root->getCollisionSpheres()[0].radius, 10.0f);
    // An ASSERT, because the two child reads below need both entries to be there.
    ASSERT_EQ(root->childCount, 2u);
    EXPECT_EQ(root->getChildren()[0], 1u);
    EXPECT_EQ(root->getChildren()[1], 2u);
    // The last section ends exactly where the node ends.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(root->getChildren() + 2),
              reinterpret_cast<const uint8_t*>(root->nextInChain()));
}

// Nodes differ in length with their sections, so node 2 is reached by walking the chain from the
// start of level 0.
TEST(ModelLayout, NodeRadiusCountsAlongLevelZero) {
    AlignedBytes bytes = BuildModel(FixtureModel());
    const Lu_Model* m = bytes.as<Lu_Model>();
    EXPECT_EQ(m->getNodeRadius(0), 10.0f);
    EXPECT_EQ(m->getNodeRadius(2), 30.0f);
}

TEST(ModelLayoutDeath, NodeRadiusBeyondTheNodeCountIsFatal) {
    AlignedBytes bytes = BuildModel(FixtureModel());
    // The fixture has three nodes, so 3 is the first index out of range. The statement runs in a
    // child process, so its change of message box backend does not reach the other tests.
    EXPECT_EXIT(
        {
            plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
            bytes.as<Lu_Model>()->getNodeRadius(3);
        },
        testing::ExitedWithCode(kFatalExitCode), "Error 611");
}

TEST(ModelNodeIterator, ReturnsEachNodeThenKeepsReturningNull) {
    AlignedBytes bytes = BuildModel(FixtureModel());
    const Lu_Model* m = bytes.as<Lu_Model>();
    Lu_ModelNodeIterator it;
    it.start(m);
    // start takes the model but stands before the first node. The first next() returns node 0 and
    // sets index to 0.
    EXPECT_EQ(it.current, nullptr);
    const Lu_ModelNode* expected = m->levelStart(0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(it.next(), expected) << i;
        EXPECT_EQ(it.index, i);
        expected = expected->nextInChain();
    }
    // Asked several times, since running off the end must not move the iterator on into the bytes
    // after the last node.
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_EQ(it.next(), nullptr);
    // reset drops the model as well, and next() on an iterator without a model returns null.
    it.reset();
    EXPECT_EQ(it.model, nullptr);
    EXPECT_EQ(it.index, 0);
    EXPECT_EQ(it.next(), nullptr);
}

// Levels are tried from first up to, but not including, last, and the first one whose threshold
// times scale the size reaches is taken. With thresholds 200, 60 and 0, size 100 misses 200 and
// reaches 60, so level 1. If none is reached, the last one tried stays chosen: size 10 with last 2
// tries levels 0 and 1 and keeps 1.
TEST(ModelNodeIterator, PickLevelChoosesByOnScreenSize) {
    AlignedBytes bytes = BuildModel(FixtureModelWithLevels({200, 60, 0}));
    const Lu_Model* m = bytes.as<Lu_Model>();
    struct Row { float size; int first, last; float scale; int expected; } rows[] = {
        {250, 0, 255, 1, 0}, {100, 0, 255, 1, 1}, {10, 0, 255, 1, 2},
        {250, 1, 255, 1, 1},   // first level 1: the detailed level is never taken
        {10, 0, 2, 1, 1},      // last level 2: level 2 is not tried; the last tried is kept
        {250, 2, 1, 1, 2},     // last below first: the first is taken
        {250, 7, 255, 1, 2},   // first beyond the levels: the last level
        {250, -3, 255, 1, 0},  // a negative first counts as 0
        {250, 0, 255, 2, 1},   // scale 2: 250 < 400 but reaches 120
        {10, 0, -5, 1, 0},     // no level tried: level first
    };
    for (const Row& r : rows) {
        Lu_ModelNodeIterator it;
        it.reset();
        int chosen = it.pickLevel(m, r.size, r.first, r.last, r.scale);
        EXPECT_EQ(chosen, r.expected) << "size " << r.size << " range " << r.first << ".." << r.last;
        // pickLevel also places the iterator, so next() starts with the chosen level's first node.
        EXPECT_EQ(it.next(), m->levelStart(uint32_t(r.expected)));
        EXPECT_EQ(it.next(), nullptr);  // one node per level here
    }
}

// The threshold of 500 does not matter when there is one level: sizes 0 and 10 fall short of it
// and still get level 0. A first of 1 or 5 is brought back to the last level, which is 0.
TEST(ModelNodeIterator, SingleLevelModelAlwaysDrawsThatLevel) {
    AlignedBytes bytes = BuildModel(FixtureModelWithLevels({500}));
    const Lu_Model* m = bytes.as<Lu_Model>();
    for (float size : {0.0f, 10.0f, 1000.0f}) {
        for (int first : {0, 1, 5}) {
            Lu_ModelNodeIterator it;
            EXPECT_EQ(it.pickLevel(m, size, first, 255, 1.0f), 0);
            EXPECT_EQ(it.next(), m->levelStart(0));
        }
    }
}

TEST(ModelDescription, ReadsEveryRecordKind) {
    // Both levels have two nodes, as the writer demands equal counts. The last node has no records
    // at all and must still be accepted.
    const char* text = R"(# a small two-level ship
texture 3 1201
level 120
node
  position 0 0 5
  pivot 1 2 3
  radius 40
  point 132 4 0 1.5 0 -2 0 0.25 0
  vertex 0 0 0 0 0 1 lit
  vertex 10 0 0 0 0 1
  vertex 0 10 0 0 0 1
  face 0 1 2 uv 0 0 1 0 0 1 texture 3 smooth twosided specular 0.5
  face 2 1 0 color 200 10 5 flat 1 group 4 blended
  line 0 1 group 2 translucent
  sprite 1 600 2.5 blended shading 1
  light 0 0 0 255 255 200 1 0.5 10 100 flare
  sphere 0 0 0 40
  child 1
node
  radius 5
level 0
node
  radius 40
node
)";
    ModelDesc desc;
    std::string error;
    // Stops here on a parse error, since BuildModel would otherwise get a half-read description.
    ASSERT_TRUE(ParseModelDescription(text, desc, error)) << error;
    AlignedBytes bytes = BuildModel(desc);
    const Lu_Model* m = bytes.as<Lu_Model>();
    EXPECT_EQ(m->levelCount, 2u);
    EXPECT_EQ(m->nodeCount, 2u);
    EXPECT_EQ(m->textures[3], 1201u);
    EXPECT_EQ(m->levels[0].threshold, 120.0f);
    const Lu_ModelNode* n = m->levelStart(0);
    EXPECT_EQ(n->position.z, 5.0f);
    EXPECT_EQ(n->pivot.y, 2.0f);
    // The numbers of the point record include the type 132, then the value 4, an x position of 1.5
    // and a middle angle of 0.25.
    const SystemPoint& p = n->getPoints()->points()[0];
    EXPECT_EQ(p.type, 132);
    EXPECT_EQ(p.value, 4);
    EXPECT_EQ(p.position.x, 1.5f);
    EXPECT_EQ(p.angles[1], 0.25f);
    // The word lit sets the low two bits to 1, and a vertex without it has 0 there. The mask
    // leaves the other flag bits out of the test.
    EXPECT_EQ(n->getVertices()[0].flags & 3, 1u);
    EXPECT_EQ(n->getVertices()[1].flags & 3, 0u);
    // The first face is textured: texture 3 also sets the low six bits of texturing to 1, smooth
    // gives shading 2, and twosided sets flag bit 2. It names no material and gets 255.
    const Lu_ModelFace& f0 = n->getFaces()[0];
    EXPECT_EQ(f0.texture, 3u);
    EXPECT_EQ(f0.texturing & 0x3F, 1u);
    EXPECT_EQ(f0.shading, 2u);
    EXPECT_EQ(f0.flags & 2, 2u);
    EXPECT_EQ(f0.uv[2], 1.0f);
    EXPECT_EQ(f0.specular, 0.5f);
    EXPECT_EQ(f0.material, 255u);
    // The second face has a colour in place of a texture, so it holds kLuNoTexture and texturing
    // 0. "flat 1" sets two fields: shading 1 and the vertex the face is lit from.
    const Lu_ModelFace& f1 = n->getFaces()[1];
    EXPECT_EQ(f1.texture, kLuNoTexture);
    EXPECT_EQ(f1.texturing, 0u);
    EXPECT_EQ(f1.color.r, 200);
    EXPECT_EQ(f1.shading, 1u);
    EXPECT_EQ(f1.flatVertex, 1u);
    EXPECT_EQ(f1.partGroup, 4u);
    EXPECT_EQ(f1.blend, 1u);
    EXPECT_EQ(n->getLines()[0].partGroup, 2u);
    EXPECT_EQ(n->getLines()[0].translucent, 1u);
    EXPECT_EQ(n->getSprites()[0].halfSize, 2.5f);
    EXPECT_EQ(n->getSprites()[0].shading, 1u);
    EXPECT_EQ(n->getLights()[0].flare, 1u);
    EXPECT_EQ(n->getLights()[0].outerRadius, 100.0f);
    EXPECT_EQ(n->getCollisionSpheres()[0].radius, 40.0f);
    EXPECT_EQ(n->getChildren()[0], 1u);
}

// Lines count from 1. The same unknown word gets a different message depending on whether a node
// is open, so the check for a node comes before the lookup of the keyword. Texture 32 is refused
// because the table's numbers end at 31. A text without any level has no line to blame, so its
// message names none.
TEST(ModelDescription, ReportsTheLineOfAMistake) {
    struct Row { const char* text; const char* expected; } rows[] = {
        {"level 0\nnode\nvertex 1 2\n", "line 3: bad values for 'vertex'"},
        {"level 0\nwobble 3\n", "line 2: 'wobble' outside a node"},
        {"level 0\nnode\nwobble 3\n", "line 3: unknown keyword 'wobble'"},
        {"node\n", "line 1: node before the first level"},
        {"texture 32 5\n", "line 1: bad values for 'texture'"},
        {"level 0\nnode\nface 0 1 2 sideways\n", "line 3: bad values for 'face'"},
        {"# nothing\n", "the description has no level"},
    };
    for (const Row& r : rows) {
        // A fresh description for each row, so nothing read from one faulty text is carried into
        // the next.
        ModelDesc desc;
        std::string error;
        EXPECT_FALSE(ParseModelDescription(r.text, desc, error)) << r.text;
        EXPECT_EQ(error, r.expected);
    }
}

TEST(ModelWriter, RefusesLevelsOfDifferentNodeCounts) {
    ModelDesc desc = FixtureModel();
    // The fixture's first level has three nodes and this one has one. The fault concerns the
    // levels together, so the message names no single level.
    desc.levels.push_back(ModelLevelDesc{0, {FixtureNode(1, {})}});
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(WriteModelResource(desc, out, error));
    EXPECT_EQ(error, "every level needs the same number of nodes");
}

// Each row damages one thing in a sound three-node model; the check must name it.
TEST(ModelValidation, EachRuleRefusesItsFault) {
    // The huge vertex count needs care with overflow: 0x40000000 vertices of 28 bytes are exactly
    // 7 * 2^32 bytes, which is 0 in 32-bit arithmetic. A size computed that way would make the
    // node look small enough to fit, so the check has to count in wider numbers or limit the
    // counts first.
    struct Row {
        const char* name;
        std::function<void(AlignedBytes&)> damage;
        const char* expected;
    } rows[] = {
        {"short header", [](AlignedBytes& b) { b.truncate(219); }, "shorter than the model header"},
        {"no levels", [](AlignedBytes& b) { b.as<Lu_Model>()->levelCount = 0; }, "level count 0 is not 1 to 8"},
        {"nine levels", [](AlignedBytes& b) { b.as<Lu_Model>()->levelCount = 9; }, "level count 9 is not 1 to 8"},
        {"no nodes", [](AlignedBytes& b) { b.as<Lu_Model>()->nodeCount = 0; }, "node count 0 is not 1 to 32"},
        {"33 nodes", [](AlignedBytes& b) { b.as<Lu_Model>()->nodeCount = 33; }, "node count 33 is not 1 to 32"},
        {"more nodes than written", [](AlignedBytes& b) { b.as<Lu_Model>()->nodeCount = 4; },
         "level 0 node 3: node header runs past the end"},
        {"level beyond the block", [](AlignedBytes& b) { b.as<Lu_Model>()->levels[0].firstNode = 0x7FFFFFF0; },
         "level 0 node 0: starts past the end"},
        {"level offset unaligned", [](AlignedBytes& b) { b.as<Lu_Model>()->levels[0].firstNode = 2; },
         "level 0: first node offset is not a multiple of 4"},
        {"truncated last node", [](AlignedBytes& b) { b.truncate(b.size() - 4); },
         "level 0 node 2: node runs past the end"},
        {"huge vertex count", [](AlignedBytes& b) { MutableNode(b, 0, 1)->vertexCount = 0x40000000; },
         "level 0 node 1: node runs past the end"},
        {"point count too big", [](AlignedBytes& b) { const_cast<Lu_PointBlock*>(MutableNode(b, 0, 0)->getPoints())->count = 2; },
         "level 0 node 0: point count 2 does not fit"},
        {"negative point count", [](AlignedBytes& b) { const_cast<Lu_PointBlock*>(MutableNode(b, 0, 0)->getPoints())->count = -1; },
         "point count -1 does not fit"},
        {"docking point key beyond 63",
         [](AlignedBytes& b) {
             // The type is set along with the key, because the rule depends on the type and the
             // message reports both. The next row covers type 129 with 64, the first key beyond
             // the range.
             auto* p = const_cast<SystemPoint*>(MutableNode(b, 0, 2)->getPoints()->points());
             p->type = 4;
             p->key = 120;
         },
         "level 0 node 2: point 0 has key 120 (type 4)"},
        {"system point key beyond 63",
         [](AlignedBytes& b) { const_cast<SystemPoint*>(MutableNode(b, 0, 1)->getPoints()->points())->key = 64; },
         "level 0 node 1: point 0 has key 64 (type 129)"},
        {"negative point key",
         [](AlignedBytes& b) {
             // The key is signed, so a test against the upper limit alone would let -1 through.
             auto* p = const_cast<SystemPoint*>(MutableNode(b, 0, 0)->getPoints()->points());
             p->type = 8;
             p->key = -1;
         },
         "point 0 has key -1 (type 8)"},
        {"point block unaligned", [](AlignedBytes& b) { MutableNode(b, 0, 2)->pointBlockSize += 2; },
         "level 0 node 2: point block size is not a multiple of 4"},
        {"face section outside the node", [](AlignedBytes& b) { MutableNode(b, 0, 0)->faceOffset += 400; },
         "level 0 node 0: face section"},
        {"sphere section unaligned", [](AlignedBytes& b) { MutableNode(b, 0, 0)->sphereOffset += 1; },
         "collision-sphere section offset is not a multiple of 4"},
        {"collision sphere of another kind",
         [](AlignedBytes& b) { const_cast<Lu_CollisionSphere*>(MutableNode(b, 0, 1)->getCollisionSpheres())->kind = 2; },
         "level 0 node 1: collision sphere 0 has kind 2, not 1"},
        {"vertex section over the points", [](AlignedBytes& b) { MutableNode(b, 0, 0)->vertexOffset = 0; },
         "vertex section lies outside the node"},
        {"face vertex out of range",
         [](AlignedBytes& b) { const_cast<Lu_ModelFace*>(MutableNode(b, 0, 1)->getFaces())->vertex[2] = 3; },
         "level 0 node 1: face 0 names a vertex beyond 3"},
        {"line vertex out of range",
         [](AlignedBytes& b) { const_cast<Lu_ModelLine*>(MutableNode(b, 0, 0)->getLines())->vertex[0] = 99; },
         "line 0 names a vertex beyond 3"},
        {"sprite vertex out of range",
         [](AlignedBytes& b) { const_cast<Lu_Sprite*>(MutableNode(b, 0, 0)->getSprites())->vertex = 3; },
         "sprite 0 names a vertex beyond 3"},
        {"flat light vertex out of range",
         [](AlignedBytes& b) {
             // Shading 1 is what "flat" gives in a description. The vertex it is lit from is held
             // to the node's three vertices, as the corners are.
             auto* f = const_cast<Lu_ModelFace*>(MutableNode(b, 0, 0)->getFaces());
             f->shading = 1;
             f->flatVertex = 5;
         },
         "face 0 lights from vertex 5 beyond 3"},
        {"texture number beyond the table",
         [](AlignedBytes& b) {
             // Both fields are set so that the face counts as textured; an untextured face holds
             // kLuNoTexture instead of a number in the table. 32 is the first number past the
             // table's 0 to 31.
             auto* f = const_cast<Lu_ModelFace*>(MutableNode(b, 0, 0)->getFaces());
             f->texturing = 1;
             f->texture = 32;
         },
         "face 0 has texture number 32"},
        {"part group beyond 31",
         [](AlignedBytes& b) { const_cast<Lu_ModelFace*>(MutableNode(b, 0, 2)->getFaces())->partGroup = 32; },
         "face 0 has part group 32"},
        {"child index out of range",
         [](AlignedBytes& b) { const_cast<uint32_t*>(MutableNode(b, 0, 0)->getChildren())[1] = 3; },
         "level 0 node 0: child 1 names node 3 of 3"},
        {"node is its own child",
         [](AlignedBytes& b) { const_cast<uint32_t*>(MutableNode(b, 0, 0)->getChildren())[0] = 0; },
         "level 0: child links form a cycle"},
    };
    for (const Row& r : rows) {
        AlignedBytes bytes = BuildModel(FixtureModel());
        // The undamaged model must pass first, which is an empty answer. Otherwise a refusal after
        // the damage would prove nothing about the damage.
        ASSERT_EQ(CheckModelResource(bytes.data(), bytes.size()), "");
        r.damage(bytes);
        std::string why = CheckModelResource(bytes.data(), bytes.size());
        // Searches for a part of the message, since several rows leave out the level and node in
        // front. The row's name tells which damage failed.
        EXPECT_NE(why.find(r.expected), std::string::npos) << r.name << ": got \"" << why << "\"";
    }
}

TEST(ModelValidation, LongerCycleIsFound) {
    ModelDesc desc;
    // Node 0 leads into the loop 1, 2, 1 without being part of it, so a check that looks just for
    // a way back to the root would miss it.
    desc.levels.push_back(ModelLevelDesc{0, {FixtureNode(1, {1}), FixtureNode(2, {2}), FixtureNode(3, {1})}});
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(WriteModelResource(desc, out, error));
    EXPECT_EQ(error, "level 0: child links form a cycle");
    // A node listed under two parents is not a cycle.
    desc.levels[0].nodes[2].children = {};
    // Node 2 is now reached from 0 directly and again through 1. Refusing any node met twice would
    // be wrong; the cycle check must look for a node that leads back to itself.
    desc.levels[0].nodes[0].children = {1, 2};
    desc.levels[0].nodes[1].children = {2};
    EXPECT_TRUE(WriteModelResource(desc, out, error)) << error;
}

TEST(ModelValidation, EveryLevelIsChecked) {
    ModelDesc desc = FixtureModelWithLevels({100, 0});
    AlignedBytes bytes = BuildModel(desc);
    // The damage is in level 1 while level 0 stays sound, so a check that stops after the first
    // level would pass this model. The 3 in the message is the node's vertex count.
    const_cast<Lu_ModelFace*>(MutableNode(bytes, 1, 0)->getFaces())->vertex[0] = 7;
    EXPECT_EQ(CheckModelResource(bytes.data(), bytes.size()), "level 1 node 0: face 0 names a vertex beyond 3");
}

TEST(ModelValidationDeath, BadModelIsRefusedNamingTheResource) {
    AlignedBytes bytes = BuildModel(FixtureModel());
    bytes.as<Lu_Model>()->levelCount = 9;
    // CheckModelResource returns its finding as text, whereas ValidateModelResource ends the
    // program with error 610 and puts the name given by the caller, "0:144", in front of the same
    // finding.
    EXPECT_EXIT(
        {
            plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
            ValidateModelResource(bytes.data(), bytes.size(), "0:144");
        },
        testing::ExitedWithCode(kFatalExitCode), "Error 610: Bad model resource 0:144: level count 9");
}
