// Models carry the points the game asks them for, name only textures that exist, and every text
// identifier the code and the records name is in its group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <cmath>
#include <set>
#include <sstream>

#include "data/tests/data_set.h"
#include "engine/model.h"
#include "engine/model_walker.h"
#include "flight/services.h"
#include "foundation/langtext.h"
#include "media/services.h"
#include "universe/data_records.h"
#include "universe/solar/stations.h"
#include "universe/system_points.h"

using namespace datacheck;

namespace {

// The model resources of the data set: one source file per model.
std::vector<uint32_t> ModelIds() {
    std::vector<uint32_t> ids;
    // A source's file name without its extension is the model's number; a .txt file whose name
    // does not begin with a number makes stoul throw.
    for (const auto& e : std::filesystem::directory_iterator(std::string(QV_DATA_SOURCE_DIR) + "/quorvane/models"))
        if (e.path().extension() == ".txt") ids.push_back(uint32_t(std::stoul(e.path().stem().string())));
    // A directory is listed in no fixed order, so sorting keeps the order of the checks and their
    // failures the same on each machine.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Returns a view into the data set's bytes, not a copy, so nothing is to be freed. Null means that
// the resource is absent or shorter than the model header, and callers assert on it before they
// use the model.
const Lu_Model* Model(uint32_t id) {
    const Bytes* b = TheDataSet().Find(0, id);
    return b && b->size() >= sizeof(Lu_Model) ? reinterpret_cast<const Lu_Model*>(b->data()) : nullptr;
}

// The nodes of level 0, in walk order.
std::vector<const Lu_ModelNode*> Nodes(const Lu_Model* m) {
    std::vector<const Lu_ModelNode*> out;
    Lu_ModelNodeIterator it;
    it.reset();
    it.start(m);
    while (const Lu_ModelNode* n = it.next()) out.push_back(n);
    return out;
}

// All points of level 0.
std::vector<SystemPoint> Points(const Lu_Model* m) {
    std::vector<SystemPoint> out;
    Lu_ModelNodeIterator it;
    it.reset();
    it.start(m);
    while (const Lu_ModelNode* n = it.next()) {
        const Lu_PointBlock* pb = n->getPoints();
        // Copies each point, so the list does not depend on the iterator. The points of all nodes
        // end up in one list and no longer tell which node they came from.
        for (int32_t i = 0; i < pb->count; ++i) out.push_back(pb->points()[i]);
    }
    return out;
}

// A negative value stands for any value, so HasPoint(pts, 3) asks for the type alone, while
// HasPoint(pts, 3, 0) also wants value 0.
bool HasPoint(const std::vector<SystemPoint>& pts, int type, int value = -1) {
    for (const SystemPoint& p : pts)
        if (p.type == type && (value < 0 || p.value == value)) return true;
    return false;
}

}  // namespace

TEST(Models, EveryModelIsSoundWithKindOneSpheresAndKnownTextures) {
    const auto ids = ModelIds();
    // Guards against a wrong or empty source directory, with which the loop below would check
    // nothing and pass.
    ASSERT_GT(ids.size(), 40u);
    const auto& s = TheDataSet();
    for (uint32_t id : ids) {
        const Bytes* b = s.Find(0, id);
        ASSERT_NE(b, nullptr) << "model " << id;
        // Stops the test on an unsound model, because the code after it follows the textures and
        // nodes inside the data.
        ASSERT_EQ(CheckModelResource(b->data(), b->size()), "") << "model " << id;
        const Lu_Model* m = Model(id);
        for (uint32_t t : m->textures) {
            // The low 16 bits are the texture's number, so 0x10005 means texture 5. Number 0 names
            // no texture and is skipped.
            const uint32_t tex = t & 0xFFFF;
            if (!tex) continue;
            EXPECT_TRUE(s.Find(3, tex) || s.Find(5, tex)) << "model " << id << " texture " << tex;
            // Both expectations must hold. A texture found under 3 meets the two at once; one
            // found under 5 also needs an entry under 2 or 4.
            EXPECT_TRUE(s.Find(2, tex) || s.Find(3, tex) || s.Find(4, tex)) << "model " << id << " texture " << tex;
        }
        Lu_ModelNodeIterator it;
        it.reset();
        it.start(m);
        // One sphere on any node is enough for the model, but each sphere that exists must have
        // kind 1.
        bool sphere = false;
        while (const Lu_ModelNode* n = it.next()) {
            for (uint32_t k = 0; k < n->sphereCount; ++k) {
                EXPECT_EQ(n->getCollisionSpheres()[k].kind, 1) << "model " << id;
                sphere = true;
            }
        }
        EXPECT_TRUE(sphere) << "model " << id << " has no collision sphere";
    }
}

TEST(Models, StationsHaveLaunchAndDockingPoints) {
    for (uint32_t id : {707u, 709u, 5702u, 7u}) {
        const Lu_Model* m = Model(id);
        ASSERT_NE(m, nullptr) << id;
        const auto pts = Points(m);
        // This line is content with any one of the three launch types. The pairs below then ask
        // for 137, 135 and 3 each, together with a partner.
        EXPECT_TRUE(HasPoint(pts, 137) || HasPoint(pts, 135) || HasPoint(pts, 3)) << id << ": no launch point";
        // Each docking family with its approach partner.
        EXPECT_TRUE(HasPoint(pts, 8) && HasPoint(pts, 137)) << id;
        EXPECT_TRUE(HasPoint(pts, 4) && HasPoint(pts, 135)) << id;
        EXPECT_TRUE(HasPoint(pts, 3) && HasPoint(pts, 5)) << id;
        for (int lock = 11; lock <= 14; ++lock) EXPECT_TRUE(HasPoint(pts, lock)) << id << " lock " << lock;
        // insert() reports false in its second value when the key is already there, so a key used
        // twice fails even if the two points belong to different nodes.
        std::set<int32_t> keys;
        for (const SystemPoint& p : pts) EXPECT_TRUE(keys.insert(p.key).second) << id << " key " << p.key;
    }
}

TEST(Models, StationsHaveTurretPointsAndHatchNodes) {
    for (uint32_t id : {707u, 709u, 5702u, 7u}) {
        const Lu_Model* m = Model(id);
        ASSERT_NE(m, nullptr) << id;
        EXPECT_TRUE(HasPoint(Points(m), kPointTurret)) << id << ": no turret point";
        Lu_ModelNodeIterator it;
        it.reset();
        it.start(m);
        // Counts nodes with a part flag. Hatch doors have it and so do the turret nodes, as the
        // test of the moving parts below requires of them.
        int hatches = 0;
        while (const Lu_ModelNode* n = it.next()) hatches += n->getPoints()->partFlag != 0;
        EXPECT_GT(hatches, 0) << id << ": no hatch node";
    }
}

TEST(Models, TurretMountsOfStationsAndCapitalHullsFitTheSystemsBlock) {
    struct Row {
        uint32_t id;
        int turrets;
    };
    for (const Row& r : {Row{707, 4}, Row{709, 4}, Row{5702, 4}, Row{7, 4}, Row{592, 6}}) {
        const Lu_Model* m = Model(r.id);
        ASSERT_NE(m, nullptr) << r.id;
        int turrets = 0;
        for (const SystemPoint& p : Points(m)) {
            if (p.type != kPointTurret) continue;
            ++turrets;
            // The mount's condition is a systems-block word, and the mount sits on the hull.
            EXPECT_GE(p.key, 0) << r.id;
            EXPECT_LE(p.key, kMaxPointKey) << r.id;
            // The sum of the absolute coordinates is 0 at the centre alone and is never less than
            // the distance. On a sphere of radius r it reaches at most about 1.73 r, so the limit
            // of three radii leaves room for mounts that stand off the hull.
            const float reach = std::fabs(p.position.x) + std::fabs(p.position.y) + std::fabs(p.position.z);
            EXPECT_GT(reach, 0.0f) << r.id << " turret " << p.key << " at the centre";
            EXPECT_LE(reach, 3 * m->getNodeRadius(0)) << r.id << " turret " << p.key;
        }
        EXPECT_EQ(turrets, r.turrets) << r.id;
    }
}

// Each turret point stands on a moving part of its own that the root draws as its child, so the
// turret is seen to turn; the hatch doors come first, so their part numbers stay put.
TEST(Models, EveryTurretPointOfStationsAndCapitalHullsHasItsMovingPart) {
    struct Row {
        uint32_t id;
        size_t firstTurretNode;  // the nodes before it are the hull and its hatch doors
    };
    for (const Row& r : {Row{707, 10}, Row{709, 4}, Row{5702, 10}, Row{7, 4}, Row{592, 12}}) {
        SCOPED_TRACE(r.id);
        const Lu_Model* m = Model(r.id);
        ASSERT_NE(m, nullptr);
        // The position in this list is the node's number: the root's child list and HatchNodes()
        // are compared with the same numbers.
        const std::vector<const Lu_ModelNode*> nodes = Nodes(m);
        ASSERT_GT(nodes.size(), r.firstTurretNode);
        const uint32_t* children = nodes[0]->getChildren();
        // Holds the numbers of the root's direct children, so a turret node hanging from another
        // node would count as not drawn.
        const std::set<uint32_t> drawn(children, children + nodes[0]->childCount);
        std::set<size_t> used;
        for (const SystemPoint& p : Points(m)) {
            if (p.type != kPointTurret) continue;
            // 0 can mean "not found" because node 0 is the root and the search starts at 1. The
            // loop ends at the first node that has a part flag and lies within 0.5 of the point on
            // each axis.
            size_t at = 0;
            for (size_t k = 1; k < nodes.size() && !at; ++k) {
                const Lu_Vector& q = nodes[k]->position;
                if (nodes[k]->getPoints()->partFlag != 0 && std::fabs(q.x - p.position.x) <= 0.5f &&
                    std::fabs(q.y - p.position.y) <= 0.5f && std::fabs(q.z - p.position.z) <= 0.5f)
                    at = k;
            }
            ASSERT_NE(at, 0u) << "turret " << p.key << " has no moving part";
            EXPECT_GE(at, r.firstTurretNode) << "turret " << p.key;
            // Two turret points may not share a node, otherwise one part would have to turn for
            // both.
            EXPECT_TRUE(used.insert(at).second) << "turret " << p.key << " shares node " << at;
            EXPECT_TRUE(drawn.count(uint32_t(at))) << "turret node " << at << " is not drawn";
            EXPECT_GT(nodes[at]->vertexCount, 0u) << "turret node " << at;
            EXPECT_LT(nodes[at]->radius, m->getNodeRadius(0) / 4) << "turret node " << at;
        }
        // Together with the checks above this makes points and nodes match one to one: 707 has 14
        // nodes, the first 10 are hull and doors, and 4 remain for its 4 turrets.
        EXPECT_EQ(used.size(), nodes.size() - r.firstTurretNode);
    }
}

TEST(Models, StationHatchNodesLineUpWithTheirDockingPoints) {
    struct Station {
        uint32_t model;
        uint8_t kind;
        uint32_t parts;  // the animated nodes of the station's model state
    };
    for (const Station& st : {Station{707, 3, 14}, Station{709, 2, 8}, Station{5702, 18, 14}, Station{7, 61, 8}}) {
        SCOPED_TRACE(st.model);
        const Lu_Model* m = Model(st.model);
        ASSERT_NE(m, nullptr);
        const std::vector<const Lu_ModelNode*> nodes = Nodes(m);
        // An exact count, since the model state has an entry for each animated node; a node added
        // to the model has to be followed by the number in the table.
        ASSERT_EQ(nodes.size(), st.parts);
        for (const SystemPoint& p : Points(m)) {
            // The four docking point types that lead to a hatch; points of other types have no
            // doors to check.
            if (p.type != 8 && p.type != 137 && p.type != 4 && p.type != 135) continue;
            // Every docking point has a hatch whose two door nodes exist and are detachable parts.
            const int hatch = HatchOfDockingPoint(st.kind, p.value);
            ASSERT_GE(hatch, 0) << "point " << p.key;
            int doors[2];
            // Fills in the two door nodes, which are read below, so a hatch without them ends the
            // test here.
            ASSERT_TRUE(HatchNodes(st.kind, hatch, doors));
            for (int d : doors) {
                // The cast turns a negative number into a huge one, so this single comparison
                // refuses numbers on both sides of the range before nodes[d] is read.
                ASSERT_LT(static_cast<size_t>(d), nodes.size()) << "point " << p.key;
                EXPECT_NE(nodes[d]->getPoints()->partFlag, 0) << "node " << d;
            }
            // Where a station has a hatch per side, its doors sit on the side of their points.
            if (st.kind == 3 || st.kind == 18) {
                for (int d : doors) {
                    const Lu_Vector& at = nodes[d]->position;
                    // A dot product in the x-y plane, positive when door and point lie on the same
                    // side of the z axis. A door at (10, 0) and a point at (-8, 2) give -80 and
                    // fail; z plays no part.
                    const float side = at.x * p.position.x + at.y * p.position.y;
                    EXPECT_GT(side, 0.0f) << "point " << p.key << " door node " << d;
                }
            }
        }
    }
}

namespace {

// Where a walk from the root puts each node it reaches (the translation of its full transform).
std::map<int, Lu_Vector> DrawnNodes(const Lu_Model* m, const Lu_ModelPose* pose) {
    struct Recorder : Lu_ModelVisitor {
        std::map<int, Lu_Vector> at;
        int visit(const Lu_ModelNode*, int index, const Lu_Matrix* matrices) override {
            // Elements 3, 7 and 11 are the last column of the matrix, the translation.
            at[index] = Lu_Vector{matrices[0].m[3], matrices[0].m[7], matrices[0].m[11]};
            return 0;
        }
    } recorder;
    // Starting from the identity gives the places in the model's own space, so two walks can be
    // subtracted directly.
    Lu_Matrix identity;
    identity.setIdentity();
    const int32_t kind = kLuWalkFullTransform;
    Lu_ModelNodeIterator it;
    it.reset();
    it.start(m);
    Lu_ModelWalker walker;
    walker.go(1, &identity, &kind, m, pose, kLuDescendAll, &recorder, &it);
    // Nodes the walk did not reach have no entry, which the caller reads as "not drawn".
    return recorder.at;
}

}  // namespace

// A player sees the hatch doors slide: the walk that draws a station reaches both doors of every
// hatch, each has faces, and the offset the station's model state gives a door moves it by that.
TEST(Models, StationHatchDoorsAreDrawnWhereTheirModelStatePutsThem) {
    struct Station {
        uint32_t model;
        uint8_t kind;
        int hatches;
    };
    for (const Station& st : {Station{707, 3, 4}, Station{709, 2, 1}, Station{5702, 18, 4}, Station{7, 61, 1}}) {
        SCOPED_TRACE(st.model);
        const Lu_Model* m = Model(st.model);
        ASSERT_NE(m, nullptr);
        const std::vector<const Lu_ModelNode*> nodes = Nodes(m);
        // A walk without a pose gives the doors' resting places, against which each hatch's offset
        // is measured.
        const std::map<int, Lu_Vector> shut = DrawnNodes(m, nullptr);
        for (int h = 0; h < st.hatches; ++h) {
            int doors[2];
            ASSERT_TRUE(HatchNodes(st.kind, h, doors));
            // The pose is a header followed directly by one entry per node, so the block is sized
            // for both. It is made anew for each hatch and filled with zeros, so doors moved for
            // an earlier hatch are back at rest.
            std::vector<uint8_t> block(sizeof(Lu_ModelPose) + nodes.size() * sizeof(Lu_PosedNode), 0);
            auto* pose = reinterpret_cast<Lu_ModelPose*>(block.data());
            pose->partMask = 0xFFFFFFFFu;
            pose->posedCount = int32_t(nodes.size());
            // The cast is allowed because the memory belongs to the vector above, which is not
            // const. The offsets differ in size and sign, so swapped axes or a lost sign would
            // show.
            for (int d : doors) const_cast<Lu_PosedNode*>(pose->node(d))->offset = Lu_Vector{40, -60, 80};
            const std::map<int, Lu_Vector> open = DrawnNodes(m, pose);
            for (int d : doors) {
                SCOPED_TRACE(d);
                // Must come before the at() calls, which throw for a node without an entry.
                ASSERT_TRUE(shut.count(d) && open.count(d)) << "door node of hatch " << h << " is not drawn";
                EXPECT_GT(nodes[size_t(d)]->vertexCount, 0u);
                EXPECT_NEAR(open.at(d).x - shut.at(d).x, 40.0f, 0.01f);
                EXPECT_NEAR(open.at(d).y - shut.at(d).y, -60.0f, 0.01f);
                EXPECT_NEAR(open.at(d).z - shut.at(d).z, 80.0f, 0.01f);
            }
        }
    }
}

TEST(Models, GatesHaveTransitPairs) {
    for (uint32_t id : {22u, 10371u}) {
        const Lu_Model* m = Model(id);
        ASSERT_NE(m, nullptr) << id;
        const auto pts = Points(m);
        for (int type : {9, 10, 19, 20}) EXPECT_TRUE(HasPoint(pts, type)) << id << " transit " << type;
        // What the NPC pilots fly through a gate by: an approach (5) and a transit point (3) on
        // each side.
        for (int type : {3, 5}) {
            // Counts the points instead of looking for one, since a gate needs a point of each
            // type on both sides; HasPoint would be content with one side.
            const auto n = std::count_if(pts.begin(), pts.end(), [&](const SystemPoint& p) { return p.type == type; });
            EXPECT_GE(n, 2) << id << " gate point " << type;
        }
    }
}

// Every point type the NPC pilots choose at a station (the docking families, the points of each
// docking stage and the partners they leave by) and at a gate (its approach and transit points).
TEST(Models, StationsAndGatesCarryEveryPointTypeTheNpcPilotsChoose) {
    struct Row {
        std::vector<uint32_t> models;
        std::vector<int> types;
    };
    const Row rows[] = {
        {{707, 709, 5702, 7}, {4, 8, 19, 5, 17, 3, 137, 135, 18, 20, 9, 10}},
        {{22, 10371}, {5, 3}},
    };
    // Each row pairs a group of models with the types that every model in it must carry, so a new
    // type chosen by the pilots is added once per group.
    for (const Row& row : rows) {
        for (uint32_t id : row.models) {
            const Lu_Model* m = Model(id);
            ASSERT_NE(m, nullptr) << id;
            const auto pts = Points(m);
            for (int type : row.types) EXPECT_TRUE(HasPoint(pts, type)) << "model " << id << " type " << type;
        }
    }
}

TEST(Models, PointKeysAreUniqueAndWithinTheSystemWords) {
    for (uint32_t id : ModelIds()) {
        const Lu_Model* m = Model(id);
        ASSERT_NE(m, nullptr) << id;
        std::set<int32_t> keys;
        for (const SystemPoint& p : Points(m)) {
            // A key serves as the number of a word in the systems block, so it must lie in
            // 0..kMaxPointKey. The set below then keeps two points of one model from sharing a
            // word.
            EXPECT_TRUE(p.key >= 0 && p.key <= kMaxPointKey) << id << " key " << p.key;
            EXPECT_TRUE(keys.insert(p.key).second) << id << " key " << p.key;
        }
    }
}

TEST(Models, GatesHaveLockPoints) {
    for (uint32_t id : {22u, 10371u}) {
        const Lu_Model* m = Model(id);
        ASSERT_NE(m, nullptr) << id;
        const auto pts = Points(m);
        for (int lock = 11; lock <= 14; ++lock) EXPECT_TRUE(HasPoint(pts, lock)) << id << " lock " << lock;
    }
}

TEST(Models, EveryBayHasItsSystemPointOnTheHullModel) {
    struct Craft { int32_t model, hull; };
    std::vector<Craft> crafts = {{4501, 4500}, {6, 722}, {10, 723}};
    // The three pairs above are listed by hand; the other craft come from the hull table, so a new
    // kind is checked without a change here.
    for (const HullKindRecord& k : Records<HullKindRecord>(kHullKindTableResource))
        crafts.push_back({k.modelId, ShipModelToHullModel(k.modelId)});
    // The three fixed pairs plus at least eight kinds from the table, so an empty or short table
    // cannot pass.
    ASSERT_GE(crafts.size(), 11u);
    for (const Craft& c : crafts) {
        const Lu_Model* m = Model(uint32_t(c.model));
        ASSERT_NE(m, nullptr) << c.model;
        const Bytes* hb = TheDataSet().Find(0, uint32_t(c.hull));
        ASSERT_TRUE(hb && hb->size() >= sizeof(HullRecord)) << c.hull;
        HullRecord h;
        // Copies the record out after the size check above, so its fields can be read whatever the
        // alignment of the resource's bytes.
        std::memcpy(&h, hb->data(), sizeof h);
        const auto pts = Points(m);
        // A bay's class is looked up as the point's type and its index within the class as the
        // point's value, so two bays of one class need two points with different values.
        for (int b = 0; b < h.bayCount; ++b)
            EXPECT_TRUE(HasPoint(pts, h.bays[b].bayClass, h.bays[b].classIndex))
                << "model " << c.model << " bay " << b << " class " << int(h.bays[b].bayClass);
        EXPECT_TRUE(HasPoint(pts, 3)) << c.model << ": docking port";
        EXPECT_TRUE(HasPoint(pts, 6)) << c.model << ": cockpit eye";
        EXPECT_TRUE(HasPoint(pts, 1) && HasPoint(pts, 2)) << c.model << ": thrust flames";
    }
}

TEST(Texts, EveryListedIdentifierIsInItsGroup) {
    const auto lines = ReadListFile("required_texts.txt");
    ASSERT_GT(lines.size(), 100u);
    for (const auto& w : lines) {
        // Each line is a group number and an identifier. The check must stop the test, since w[1]
        // would lie outside a shorter line.
        ASSERT_EQ(w.size(), 2u);
        EXPECT_TRUE(TextExists(uint32_t(std::stoul(w[0])), w[1])) << "group " << w[0] << " " << w[1];
    }
}

TEST(Texts, EveryIdentifierTheSourcesLookUpIsInItsGroup) {
    // Matches calls with a literal number and a literal identifier; a call that passes a variable
    // is not seen. The backslash before the last quote is needed: a bracket followed directly by a
    // quote would end the raw string early.
    const std::regex call(R"(GetLanguageText\(\s*(\d+)\s*,\s*"([^"]+)\")");
    int found = 0;
    for (const char* dir : {"foundation", "universe", "netgame", "ai", "story", "engine", "gui", "flight",
                            "frontend", "media", "launcher", "programs"}) {
        const std::filesystem::path root = std::filesystem::path(QV_SOURCE_DIR) / dir;
        // Folders that do not exist are passed over, so the test also runs on a tree without some
        // of these parts.
        if (!std::filesystem::exists(root)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            const std::string p = e.path().string();
            if (e.path().extension() != ".cpp" || p.find("/tests/") != std::string::npos) continue;
            std::ifstream in(p);
            std::stringstream text;
            text << in.rdbuf();
            // Needs a name of its own: the regex iterators point into this string, and a temporary
            // would be gone before the loop used it.
            const std::string s = text.str();
            for (auto m = std::sregex_iterator(s.begin(), s.end(), call); m != std::sregex_iterator(); ++m) {
                ++found;
                EXPECT_TRUE(TextExists(uint32_t(std::stoul((*m)[1])), (*m)[2])) << p << ": group " << (*m)[1] << " "
                                                                                << (*m)[2];
            }
        }
    }
    // If the function or the form of its calls changed, the pattern would match nothing and the
    // loop would pass; this catches that.
    EXPECT_GT(found, 0);
}

TEST(Texts, PointTypeNamesAreInGroup673) {
    for (int type = 0; type < 256; ++type)
        if (const char* id = PointTypeNameId(type)) {
            EXPECT_TRUE(TextExists(673, id)) << type << " " << id;
        }
}

TEST(Texts, ControlActionNamesAreInGroup674) {
    // Starts at 1, so action 0 needs no text.
    for (int a = 1; a < kActionCount; ++a) EXPECT_TRUE(TextExists(674, ActionName(a))) << ActionName(a);
}

TEST(Texts, RecordIdentifiersAreInTheirGroups) {
    for (const GadgetType& t : Records<GadgetType>(kGadgetTableResource)) {
        EXPECT_TRUE(TextExists(675, t.name)) << t.name;
        EXPECT_TRUE(TextExists(675, t.description)) << t.description;
        // A gadget's name is needed in two groups, 675 and 2, while its description is looked for
        // in 675 alone.
        EXPECT_TRUE(TextExists(2, t.name)) << t.name;
    }
    for (const ArmourRecord& a : Records<ArmourRecord>(kArmourTableResource)) {
        EXPECT_TRUE(TextExists(10132, a.name)) << a.name;
        EXPECT_TRUE(TextExists(10132, a.description)) << a.description;
    }
    for (uint32_t hull : {648u, 625u, 685u, 687u, 689u, 691u, 693u, 695u, 4500u, 722u, 723u}) {
        const Bytes* hb = TheDataSet().Find(0, hull);
        ASSERT_TRUE(hb && hb->size() >= sizeof(HullRecord)) << hull;
        HullRecord h;
        std::memcpy(&h, hb->data(), sizeof h);
        for (int b = 0; b < h.bayCount; ++b) EXPECT_TRUE(TextExists(675, h.bays[b].name)) << hull << " " << h.bays[b].name;
    }
}

// The HUD's words: every one the flight code names is in group 673, and every HUD message format
// holds at most one %s and no other conversion (its argument is the only value it gets).
TEST(Texts, HudWordsExistAndMessageFormatsTakeOneString) {
    const Bytes* table = TheDataSet().Find(1, kHudWordsGroup);
    ASSERT_NE(table, nullptr);
    for (const HudMessageRow& row : kHudMessageTable) {
        const TextLookupResult r = FindTextInTable(table->data(), table->size(), row.text);
        ASSERT_EQ(r.status, TextLookupStatus::kFound) << row.text;
        int strings = 0;
        for (const char* p = r.text; *p; ++p) {
            if (*p != '%') continue;
            // Steps to the character after the percent sign. A doubled percent sign is refused as
            // well, since the second one is not an s.
            ++p;
            if (*p == 's') ++strings;
            else ADD_FAILURE() << row.text << ": a conversion other than %s in \"" << r.text << "\"";
            // A format that ends in a percent sign leaves p on the closing zero; without this the
            // loop's own step would run past the end of the text.
            if (!*p) break;
        }
        EXPECT_LE(strings, 1) << row.text;
    }
    // Gathers the words from the alert, order and view tables and from the HudWord calls in the
    // flight sources, then looks them all up in one loop.
    std::vector<std::string> words;
    for (const AlertWord& a : kAlertWords) words.push_back(a.text);
    for (const char* o : kWingmanOrders) words.push_back(o);
    for (int v = 0; v < 32; ++v)
        if (const char* label = ViewLabel(v)) words.push_back(label);
    const std::regex call(R"(HudWord\(\s*"([^"]+)\")");
    // Looks at the flight folder itself and not at its subfolders, unlike the recursive search for
    // GetLanguageText above.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(QV_SOURCE_DIR) / "flight")) {
        if (e.path().extension() != ".cpp") continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (auto m = std::sregex_iterator(s.begin(), s.end(), call); m != std::sregex_iterator(); ++m)
            words.push_back((*m)[1]);
    }
    // Guards against a pattern or table that yields too little, which would let the loop below
    // pass after checking next to nothing.
    EXPECT_GT(words.size(), 40u);
    for (const std::string& w : words) EXPECT_TRUE(TextExists(kHudWordsGroup, w)) << w;
}
