// The solar-system builders: a built universe holds exactly the rows of the content tables,
// placed where the tables put them, with the blocks bases and gates need; builds are
// reproducible and a second build frees the first.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine/authoring/model_writer.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "platform/clock.h"
#include "tools/textc/textcompile.h"
#include "universe/flight/turrets.h"
#include "universe/gates/gate_paths.h"
#include "universe/kinds.h"
#include "universe/solar/base_block.h"
#include "universe/solar/content.h"
#include "universe/solar/solar.h"
#include "universe/system_points.h"
#include "universe/tests/support_harness.h"

namespace {

// Opens in binary mode so the text compilers get the file's bytes unchanged. A file that cannot be
// opened gives an empty string instead of an error, so a wrong path shows up later, in the checks
// made on the parsed text.
std::string ReadSource(const std::string& relative) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names of group 676 as the default data set holds them.
std::map<std::string, std::string> DataSetNames() {
    std::vector<textc::TextSourceEntry> entries;
    std::string error;
    EXPECT_TRUE(textc::ParseTextSource(ReadSource("data/language/676-objects.txt"), entries, error)) << error;
    std::map<std::string, std::string> names;
    // Assignment through the key means that if an id occurs twice, the later entry wins.
    for (const auto& e : entries) names[e.id] = e.text;
    return names;
}

// Metres from b to a on each axis (the builders never leave fractions).
std::array<int64_t, 3> Offset(const GalObj& a, const GalObj& b) {
    std::array<int64_t, 3> d{};
    for (int i = 0; i < 3; ++i) {
        // Joins the two halves of an axis into one 64-bit number so that a difference carries
        // across the border between them: high 0x40000000, unit 5 minus high 0x3FFFFFFF, unit
        // 0xFFFFFFFE gives 7. The fraction is left out.
        auto whole = [](const PositionAxis& p) { return int64_t((uint64_t(uint32_t(p.high)) << 32) | p.unit); };
        d[i] = whole(a.position.Axis(i)) - whole(b.position.Axis(i));
    }
    return d;
}

// A hash of every object record in walk order without the process-local numbers (block
// handles and the neighbour registry), which a second build need not repeat.
uint64_t PlacementHash() {
    // Each byte is xored in and the sum then multiplied by the FNV prime, so the result depends on
    // the order of the objects as well as on their contents.
    uint64_t h = 1469598103934665603ull;
    ObjectIterator it(UniverseRegistry(), kGroupAll);
    while (const GalObj* o = it.Next()) {
        // Works on a copy, because clearing the handles in the live object would cut it off from
        // its blocks. A new field that holds a handle or another process-local number must be
        // cleared here too, or two equal builds will hash differently.
        GalObj image = *o;
        image.neighbourRegistry = 0;
        image.modelStateHandle = image.modelDiffHandle = image.auxHandle = image.systemsHandle = 0;
        image.baysHandle = image.gadgetsHandle = image.turretHandle = image.turret2Handle = 0;
        image.baseBlockHandle = image.storedShipHandle = 0;
        const auto* p = reinterpret_cast<const uint8_t*>(&image);
        for (size_t i = 0; i < sizeof image; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

// Shifts as unsigned and converts back, so the shift itself never works on a signed value. A
// radius of 27618 with a shift of 16, for instance, gives 1809973248, the size expected of the Sun
// and still below INT32_MAX.
int32_t EffectiveRadius(const GalObj& o) { return static_cast<int32_t>(uint32_t(o.radius) << o.radiusShift); }

template <class T>
T ReadBlock(uint16_t handle) {
    // Returns a copy so that the request on the block ends here and the caller has nothing to
    // release. T must be trivially copyable and no larger than the block, since memcpy checks
    // neither; the turret checks assert the block sizes before they call this.
    T out{};
    const void* p = DREXL_RequestHandle(handle, kDrexlMustExist);
    std::memcpy(&out, p, sizeof out);
    DREXL_UnRequest(p);
    return out;
}

// The universe harness with the data set's models of bases, gates and asteroids and its group
// 676 names in fixture archives; the builders make their own registry.
class SolarTest : public UniverseHarness {
protected:
    // Runs before SetUp, so the fixture archives' contents are in place when the harness starts.
    // The checks are EXPECT because gtest's ASSERT macros return from the function and cannot be
    // used in a constructor.
    SolarTest() {
        for (int model : {7, 22, 617, 707, 709, 5702, 10371}) {
            ModelDesc desc;
            std::string error;
            const std::string path = "data/quorvane/models/" + std::to_string(model) + ".txt";
            EXPECT_TRUE(ParseModelDescription(ReadSource(path), desc, error)) << path << ": " << error;
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(WriteModelResource(desc, bytes, error)) << path << ": " << error;
            fixtureResources[uint32_t(model)] = bytes;
        }
        std::string error;
        // Compiles the same source file that DataSetNames parses, so a test can compare an
        // object's built name with the text under its key.
        EXPECT_TRUE(textc::CompileTextTable(ReadSource("data/language/676-objects.txt"), fixtureTexts[676], error)) << error;
    }
    void SetUp() override {
        UniverseHarness::SetUp();
        // The settings outlive a single test and the base test changes the game type, so the value
        // is kept here and put back in TearDown.
        savedGameType_ = LiveSettings().game_type;
        // The builders start from nothing: drop the harness's universe.
        DestroyUniverse();
        // The harness's pointer would otherwise still refer to the universe just destroyed. From
        // here on the tests reach objects through UniverseRegistry().
        universe = nullptr;
    }
    void TearDown() override {
        // Comes before the harness's own TearDown, while what the harness set up is still there.
        // It also runs when a test has already destroyed its universe, so DestroyUniverse gets
        // called with nothing built.
        DestroyUniverse();
        universe = nullptr;
        LiveSettings().game_type = savedGameType_;
        UniverseHarness::TearDown();
    }
    // Looks the registry up afresh at each call, because a build replaces it. The result is null
    // when there is no registry as well as when the id is unknown, and it must not be kept across
    // another build, which frees the object.
    GalObj* Get(int id) { return UniverseRegistry() ? UniverseRegistry()->Find(static_cast<uint16_t>(id)) : nullptr; }

private:
    int32_t savedGameType_ = 0;
};

TEST_F(SolarTest, EveryNameIsAKeyOfTheDataSet) {
    const auto names = DataSetNames();
    // EXPECT with count() reports all missing keys in one run. The full-build test uses
    // names.at(), which throws on a missing key, so this test is the one that names the culprit.
    auto check = [&](const char* key) { EXPECT_TRUE(names.count(key)) << "group 676 lacks " << key; };
    for (const auto& row : SolarBodyRows()) check(row.key);
    for (auto rows : {FullSystemRows(), TrainingSystemRows()})
        for (const auto& row : rows) {
            check(row.key);
            // The node is null in rows that name none, so it is checked only where present.
            if (row.node) check(row.node);
        }
}

TEST_F(SolarTest, FullBuildHoldsExactlyTheContentRows) {
    BuildFullUniverse();
    ASSERT_NE(UniverseRegistry(), nullptr);
    EXPECT_EQ(SolarBodyRows().size(), 62u);
    EXPECT_EQ(FullSystemRows().size(), 69u);  // 57 bases and gates, 12 asteroids
    // The unary plus, here and below, passes a plain value instead of a reference to the field,
    // and makes gtest print a byte as a number and not as a character.
    EXPECT_EQ(+(UniverseRegistry()->Count()), 62 + 69);
    const auto names = DataSetNames();

    for (const BodyRow& row : SolarBodyRows()) {
        SCOPED_TRACE(row.key);
        const GalObj* o = Get(row.id);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(+o->kind, +row.kind);
        EXPECT_EQ(std::string(o->name), names.at(row.key));
        EXPECT_EQ(+o->radius, +row.radius);
        EXPECT_EQ(+o->radiusShift, +row.shift);
        EXPECT_EQ(+o->modelId, +row.model);
        EXPECT_EQ(+o->frame, +row.picture);
        EXPECT_EQ(+o->orientation.yaw, 0);
        EXPECT_EQ(+o->orientation.pitch, 16000);
        EXPECT_EQ(+o->base.v[kSvHull], INT32_MAX);
        EXPECT_EQ(+o->current.v[kSvMass], 16384000);
        // A row at the centre has no parent object to measure from; the Sun's position has a test
        // of its own.
        if (row.parent == kCentre) continue;
        // Horizontal distance from the parent: the table's distance plus the parent's radius
        // (both in units of 10 km), give or take the rotation's rounding; the tilt is at most
        // about 5 percent of the distance.
        const GalObj* parent = Get(row.parent);
        ASSERT_NE(parent, nullptr);
        const auto d = Offset(*o, *parent);
        // The parent's radius is cut to whole units of 10 km before it is added. For Mercury,
        // 1809973248 / 10000 gives 180997, so 5790000 + 180997 = 5970997 units, or 59709970000 m.
        const double expected = (double(row.distance) + EffectiveRadius(*parent) / 10000) * 10000.0;
        // The conversion to double comes before the multiplication: a distance of 6e10 m squared
        // is 3.6e21, far beyond what int64_t holds.
        const double horizontal = std::sqrt(double(d[0]) * d[0] + double(d[2]) * d[2]);
        EXPECT_NEAR(horizontal, expected, expected * 0.001 + 20000.0);
        // One nineteenth is about 5.3 percent, and one more unit of 10 km allows for rounding. The
        // bound uses the table's distance without the parent's radius: for a distance of 3000 it
        // is 1578947 + 10000 = 1588947 m.
        EXPECT_LE(std::llabs(d[1]), +(int64_t(row.distance) * 10000 / 19 + 10000));
    }

    // Gathers the ids of the system rows, not those of the bodies. Being a sorted set, it also
    // yields the highest id through rbegin() below.
    std::set<int> ids;
    for (const SystemRow& row : FullSystemRows()) {
        SCOPED_TRACE(row.key);
        EXPECT_TRUE(ids.insert(row.id).second) << "id used twice";
        const GalObj* o = Get(row.id);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(+o->kind, +row.kind);
        EXPECT_EQ(+o->modelId, +row.model);
        EXPECT_EQ(std::string(o->name), names.at(row.key));
        const GalObj* parent = Get(row.parent);
        ASSERT_NE(parent, nullptr);
        const auto d = Offset(*o, *parent);
        // Rows placed by offset are not rotated and do not add the parent's radius, so all three
        // axes must match exactly. The other rows get the same tolerances as the bodies.
        if (row.placement == Placement::kOffset) {
            EXPECT_EQ(d[0], +(int64_t(row.dx) * 10000));
            EXPECT_EQ(d[1], +(int64_t(row.dy) * 10000));
            EXPECT_EQ(d[2], +(int64_t(row.dz) * 10000));
        } else {
            const double expected = (double(row.distance) + EffectiveRadius(*parent) / 10000) * 10000.0;
            EXPECT_NEAR(std::sqrt(double(d[0]) * d[0] + double(d[2]) * d[2]), expected, expected * 0.001 + 20000.0);
            EXPECT_LE(std::llabs(d[1]), +(int64_t(row.distance) * 10000 / 19 + 10000));
        }
    }
    // 131 objects under ids up to 142 leave gaps in the numbering, and these two ids are among
    // them.
    EXPECT_EQ(Get(83), nullptr);
    EXPECT_EQ(Get(93), nullptr);
    EXPECT_EQ(*ids.rbegin(), 142);
    // Walks the registry and not the rows, so an object that no row accounts for would be caught
    // if its id lay above the table's highest.
    ObjectIterator it(UniverseRegistry(), kGroupAll);
    while (const GalObj* o = it.Next()) EXPECT_LE(+o->id, 142);
}

TEST_F(SolarTest, SunStandsAtTheCentreAndPlanetsAtFixedAnglesLieWhereTheTableSays) {
    BuildFullUniverse();
    const GalObj* sun = Get(1);
    ASSERT_NE(sun, nullptr);
    for (int i = 0; i < 3; ++i) {
        // The Sun sits at high 0x3FFFFFFF with nothing below it. The other positions are measured
        // from there, directly or through their parents.
        EXPECT_EQ(+(sun->position.Axis(i).high), 0x3FFFFFFF);
        EXPECT_EQ(+(sun->position.Axis(i).unit), 0u);
        EXPECT_EQ(+(sun->position.Axis(i).fraction), 0u);
    }
    EXPECT_EQ(EffectiveRadius(*sun), 1809973248);
    EXPECT_EQ(+sun->displayValue, 1);
    EXPECT_EQ(+sun->kind, 25);

    // Mercury: 5,790,000 + 180,997 units of 10 km from the Sun, turned by 125 degrees.
    const auto m = Offset(*Get(2), *sun);
    // Holds Mercury to 0.05 percent, about 29.9 million metres, which is tighter than the general
    // check in the full-build test.
    EXPECT_NEAR(std::sqrt(double(m[0]) * m[0] + double(m[2]) * m[2]), 5970997.0 * 10000, 5970997.0 * 10000 * 0.0005);
    EXPECT_LT(m[0], 0);  // 125 degrees turns the pair into the second quadrant
    EXPECT_LT(m[2], 0);

    // Angle 0 leaves (x, z) unturned: Olympia lies (0, tilt, 3,000 + 339) from Mars, the mining
    // base (0, tilt, 500 + 0) from Deimos.
    const auto olympia = Offset(*Get(84), *Get(5));
    // With no turn the whole distance falls on z, so x and z can be compared exactly: (3000 + 339)
    // * 10000 = 33390000 m. The tilt moves y alone and is bounded at 154 units, about 4.6 percent
    // of 3339.
    EXPECT_EQ(olympia[0], 0);
    EXPECT_EQ(olympia[2], 33390000);
    EXPECT_LE(std::llabs(olympia[1]), 154 * 10000);
    const auto mining = Offset(*Get(90), *Get(8));
    EXPECT_EQ(mining[0], 0);
    // Deimos's radius is less than one unit of 10 km, so it counts as 0 and leaves 500 * 10000 m.
    EXPECT_EQ(mining[2], 5000000);
}

TEST_F(SolarTest, BasesGetTheirBlocksByModel) {
    struct Case {
        int32_t gameType;
        uint8_t quarantine;
    };
    for (const Case c : {Case{0, 1}, Case{2, 0}}) {
        SCOPED_TRACE(c.gameType);
        // Must be set before the build, because the quarantine byte of the base blocks depends on
        // the game type at that moment: 1 for type 0 and 0 for type 2.
        LiveSettings().game_type = c.gameType;
        BuildFullUniverse();
        // model -> bays, model-state bytes (a record for each hatch door, then each turret housing)
        const std::map<int, std::pair<int, int>> byModel = {
            {5702, {13, 412}}, {707, {17, 412}}, {709, {2, 268}}, {7, {3, 268}}};
        int bases = 0;
        for (const SystemRow& row : FullSystemRows()) {
            if (row.type != RowType::kBase) continue;
            ++bases;
            SCOPED_TRACE(row.key);
            const GalObj* o = Get(row.id);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(+o->kind, +(GetStationKindForModel(row.model)));
            EXPECT_EQ(+(KindClassOf(o->kind)), kClassBase);
            // at() throws for a model that is not in the table, so a base row with a new model
            // needs an entry in byModel first.
            const auto [bays, stateBytes] = byModel.at(row.model);
            EXPECT_EQ(+o->bayCount, bays);
            ASSERT_NE(+o->baysHandle, 0);
            // A bay takes 41 bytes, so the 13 bays of model 5702 need 533.
            EXPECT_EQ(+(DREXL_HandleSize(o->baysHandle)), bays * 41);
            ASSERT_NE(+o->auxHandle, 0);
            EXPECT_EQ(+(DREXL_HandleSize(o->auxHandle)), kAIRecordSize);
            ASSERT_NE(+o->systemsHandle, 0);
            EXPECT_EQ(+(DREXL_HandleSize(o->systemsHandle)), 261 + 4 * bays);
            ASSERT_NE(+o->modelStateHandle, 0);
            ASSERT_NE(+o->modelDiffHandle, 0);
            // The state and its diff have the same size but must be two separate blocks; sharing
            // one would make a change to either show in both.
            EXPECT_NE(+o->modelStateHandle, +o->modelDiffHandle);
            EXPECT_EQ(+(DREXL_HandleSize(o->modelStateHandle)), stateBytes);
            EXPECT_EQ(+(DREXL_HandleSize(o->modelDiffHandle)), stateBytes);
            const auto block = ReadBlock<BaseBlock>(o->baseBlockHandle);
            EXPECT_EQ(+block.podSlots, +(row.model == 7 ? 8 : 16));
            EXPECT_EQ(+block.mineSlots, 0);
            EXPECT_EQ(+block.dockingSlot, -1);
            EXPECT_EQ(+block.shuttleSlots, 4);
            EXPECT_EQ(+block.quarantine, +c.quarantine);
            EXPECT_EQ(+block.gadgetStock[0], 0);
            EXPECT_EQ(+o->base.v[kSvHull], 400);
            EXPECT_EQ(+o->current.v[kSvHeatLimit], 120000);
            // The last system covers the last bay with full condition.
            const uint8_t* systems = static_cast<const uint8_t*>(DREXL_RequestHandle(o->systemsHandle, kDrexlMustExist));
            // The checks from here to the UnRequest are all EXPECT. A failing ASSERT would return
            // from the test and leave the block requested.
            int32_t kinetic;
            std::memcpy(&kinetic, systems, 4);
            EXPECT_EQ(kinetic, 32000);
            // Byte 260 holds the number of bays covered, and four bytes for each bay follow from
            // 261. With 13 bays the last entry starts at 261 + 48 = 309, holds bay 12 and
            // condition 100, and ends exactly at the block's size of 313.
            EXPECT_EQ(systems[260], bays);
            EXPECT_EQ(systems[261 + 4 * (bays - 1)], bays - 1);
            EXPECT_EQ(systems[262 + 4 * (bays - 1)], 100);
            DREXL_UnRequest(systems);
            // A turret at each of the model's four turret points, firing the EPB.
            ASSERT_EQ(+o->turretFlag, 4);
            ASSERT_EQ(+(DREXL_HandleSize(o->turretHandle)), 4 * 12);
            ASSERT_EQ(+(DREXL_HandleSize(o->turret2Handle)), 4 * 7);
            const auto turrets = ReadBlock<std::array<TurretDefinition, 4>>(o->turretHandle);
            const auto mounts = ReadBlock<std::array<TurretState, 4>>(o->turret2Handle);
            for (int t = 0; t < 4; ++t) {
                EXPECT_EQ(+turrets[size_t(t)].weaponType, 0) << t;
                EXPECT_EQ(+turrets[size_t(t)].refireDelay, 30) << t;
                SystemPoint point;
                // Looks the mount key up in the base's own model, which shows that the key belongs
                // to that model and leads to a turret point.
                ASSERT_TRUE(FindSystemPoint(row.model, mounts[size_t(t)].mountKey, &point)) << t;
                EXPECT_EQ(point.type, kPointTurret) << t;
                // Each turns its own housing, numbered after the hatch doors, inside the block.
                const int part = turrets[size_t(t)].part;
                // The state block is 76 bytes followed by records of 24, the last four of them
                // turret housings. 412 bytes give 14 records, so the turrets have parts 10 to 13;
                // 268 bytes give 8, so they have parts 4 to 7.
                EXPECT_EQ(part, (stateBytes - 76) / 24 - 4 + t) << t;
                EXPECT_GT(+turrets[size_t(t)].largestTurn, 0) << t;
            }
        }
        EXPECT_EQ(bases, 21);
    }
}

TEST_F(SolarTest, GatesGetRecordsNodesAndUniqueFrequencies) {
    BuildFullUniverse();
    // Collects the frequencies of the gates that have a record. The kind 41 gate leaves the loop
    // earlier and takes no part in the uniqueness check.
    std::set<int> frequencies;
    int gates = 0;
    for (const SystemRow& row : FullSystemRows()) {
        if (row.type != RowType::kGate) continue;
        SCOPED_TRACE(row.key);
        const GalObj* o = Get(row.id);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(+o->orientation.yaw, 16384);
        EXPECT_EQ(+o->orientation.pitch, 20000);
        EXPECT_EQ(+o->base.v[kSvBlastRange], 100000);
        EXPECT_EQ(+o->base.v[kSvSensor], 0);
        EXPECT_EQ(+o->channels[kGateFrequencyChannel].on, 1);
        const int f = GateFrequency(*o);
        EXPECT_TRUE(f == 100 || (f >= 200 && f <= 711)) << f;
        // A gate of this kind has no gate record, so the loop must go on to the next row before
        // the record is read. Its hull and maximum hull are INT32_MAX.
        if (row.kind == 41) {
            EXPECT_EQ(+o->auxHandle, 0);
            EXPECT_EQ(+o->base.v[kSvHull], INT32_MAX);
            EXPECT_EQ(+o->base.v[kSvMaxHull], INT32_MAX);
            continue;
        }
        ++gates;
        EXPECT_TRUE(frequencies.insert(f).second) << "frequency " << f << " used twice";
        LockedGateRecord record(o);
        ASSERT_NE(record.get(), nullptr);
        EXPECT_EQ(+(DREXL_HandleSize(o->auxHandle)), kGateRecordSize);
        EXPECT_EQ(+record->mineSlots, 16);
        EXPECT_EQ(+record->podSlots, 16);
        // Also fails if the row's node is null while the record has a name, so a gate row of any
        // other kind must name its node.
        EXPECT_STREQ(record->nodeName, row.node);
    }
    // The 57 bases and gates are 21 bases, these 35 and the one gate of kind 41.
    EXPECT_EQ(gates, 35);
    EXPECT_EQ(GateFrequency(*Get(73)), 100);  // the first gate built
}

TEST_F(SolarTest, AsteroidSizeClassFollowsTheOffsetLength) {
    BuildFullUniverse();
    // The cases pin a few known asteroids to classes 0, 1 and 2. They do not fix the exact lengths
    // at which the class changes.
    struct Case {
        int id;
        uint8_t sizeClass;
    };
    // (6, -23, 9): 28; (-10, -30, -15): 38; (100, 0, 0): 100.
    for (const Case c : {Case{121, 0}, Case{120, 1}, Case{123, 2}, Case{142, 2}}) {
        const GalObj* o = Get(c.id);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(+o->kind, 55);
        EXPECT_EQ(+o->modelId, 617);
        EXPECT_EQ(AsteroidSizeClass(*o), +c.sizeClass) << c.id;
    }
}

TEST_F(SolarTest, TwoBuildsAreIdenticalAndTheSecondFreesTheFirst) {
    BuildFullUniverse();
    // The hash is a plain number, so it can still be compared after the second build has freed the
    // objects it came from.
    const uint64_t first = PlacementHash();
    // Taken while the first universe is alive. The same figure after the second build means that
    // it gave back as much as it took; blocks left over from the first would show as a difference.
    const int64_t budget = DREXL_FreeBudget();
    const int neighbours = LiveNeighbourRegistries();
    // Each object has one neighbour registry, 131 in a full build, and the second build must not
    // add to that number.
    EXPECT_EQ(neighbours, +(UniverseRegistry()->Count()));
    SimRandom().Seed(999);  // a build must not depend on the generator's state before it
    BuildFullUniverse();
    EXPECT_EQ(PlacementHash(), first);
    EXPECT_EQ(DREXL_FreeBudget(), budget);
    EXPECT_EQ(LiveNeighbourRegistries(), neighbours);
    DestroyUniverse();
    EXPECT_EQ(UniverseRegistry(), nullptr);
    EXPECT_EQ(GenerationTable(), nullptr);
    EXPECT_EQ(LiveNeighbourRegistries(), 0);
}

TEST_F(SolarTest, FullBuildReseedsFromTheClockAndSetsTheBackdrop) {
    plat::FakeClock clock(0, 424242);
    // The fake clock has to be in place before the build, which takes the generator's new seed
    // from it.
    plat::ScopedClock scoped(clock);
    // Starts from a value other than the expected 0, so that the check below proves the build
    // wrote it.
    UniverseBackdrop() = 255;
    BuildFullUniverse();
    // The state equals the seed exactly, so reseeding is the build's last use of the generator;
    // one draw after it would have moved the state on.
    EXPECT_EQ(+(SimRandom().State()), 424242u);
    EXPECT_EQ(UniverseBackdrop(), 0);
}

TEST_F(SolarTest, TrainingSystemHoldsItsOwnObjectsUnderReusedIds) {
    BuildTrainingUniverse();
    EXPECT_EQ(+(UniverseRegistry()->Count()), 62 + 5);
    // The full system uses ids 115 to 119 too, so an id means an object only together with the
    // build it came from. Gates 117 and 118 share a node name, and the route between them is a
    // plain flight in the training route test.
    const struct {
        int id;
        uint8_t kind;
        const char* node;
    } rows[] = {{115, 3, nullptr}, {116, 40, "TrainingNode1"}, {117, 40, "TrainingNode2"},
                {118, 40, "TrainingNode2"}, {119, 40, "TrainingNode3"}};
    for (const auto& r : rows) {
        const GalObj* o = Get(r.id);
        ASSERT_NE(o, nullptr) << r.id;
        EXPECT_EQ(+o->kind, +r.kind) << r.id;
        // The base has no node, and its record is not read as a gate record.
        if (r.node) {
            LockedGateRecord record(o);
            EXPECT_STREQ(record->nodeName, r.node);
        }
    }
    EXPECT_STREQ(Get(115)->name, "Training Base");
    EXPECT_STREQ(Get(116)->name, "TN1 to TN2");
    // Id 120 is an asteroid in the full system and must be absent here.
    EXPECT_EQ(Get(120), nullptr);
    EXPECT_EQ(UniverseBackdrop(), 0);
}

TEST_F(SolarTest, BodyOnlyBuildsHoldTheBodiesAndDifferInReseeding) {
    plat::FakeClock clock(0, 777);
    plat::ScopedClock scoped(clock);
    // The gauntlet seeds with 1 itself: the generator's state before it does not matter.
    SimRandom().Seed(5);
    BuildGauntletUniverse();
    EXPECT_EQ(+(UniverseRegistry()->Count()), 62);
    EXPECT_EQ(+(SimRandom().State()), 777u);
    const uint64_t gauntlet = HashUniverse(UniverseRegistry());
    // A different seed from the first run, so equal hashes show that the gauntlet's placement does
    // not depend on it.
    SimRandom().Seed(6);
    BuildGauntletUniverse();
    EXPECT_EQ(HashUniverse(UniverseRegistry()), gauntlet);

    // The arena does not reseed: it continues the sequence it finds, before and after.
    SimRandom().Seed(1);
    BuildMeleeArenaUniverse();
    EXPECT_EQ(+(UniverseRegistry()->Count()), 62);
    EXPECT_EQ(HashUniverse(UniverseRegistry()), gauntlet);
    const uint32_t after = SimRandom().State();
    // Building draws from the generator, so the state has moved on from the seed it was given.
    EXPECT_NE(after, 1u);
    SimRandom().Seed(5);
    BuildMeleeArenaUniverse();
    EXPECT_NE(HashUniverse(UniverseRegistry()), gauntlet);
    EXPECT_EQ(UniverseBackdrop(), 0);
    ObjectIterator it(UniverseRegistry(), kGroupS | kGroupO);
    // An empty walk over both groups confirms what the count of 62 suggests: there is nothing
    // besides the bodies.
    EXPECT_EQ(+(it.Next()), nullptr);
}

TEST_F(SolarTest, EmptyUniverseHasARegistryAndAGenerationTableOnly) {
    // Builds a full universe first, so that the empty one has objects and neighbour registries to
    // clear away.
    BuildFullUniverse();
    NewEmptyUniverse();
    ASSERT_NE(UniverseRegistry(), nullptr);
    EXPECT_EQ(+(UniverseRegistry()->Count()), 0);
    ASSERT_NE(GenerationTable(), nullptr);
    // The universe just dropped had a gate under id 73; the new table starts again from 0.
    EXPECT_EQ(GenerationTable()[73], 0);
    EXPECT_EQ(LiveNeighbourRegistries(), 0);
}

// The stored route from one gate to another, or null.
const GatePathRecord* RouteIn(const GateRecord& record, int destination) {
    // The result points into the caller's record, so the LockedGateRecord it came from must
    // outlive its use. No match gives null, which ExpectHops reports as a failure.
    for (int i = 0; i < record.pathCount; ++i)
        if (record.paths[i].destination == destination) return &record.paths[i];
    return nullptr;
}

// One stored step of a route. In the cases below, kind 0 marks the gate where a jump starts and
// kind 1 the gate where it ends.
struct Hop {
    int gate;
    int kind;
};

// The stored route is there and counts these hops.
void ExpectHops(const GatePathRecord* route, const std::vector<Hop>& hops) {
    // A failed ASSERT leaves this helper but not the test that called it, hence the
    // ASSERT_NO_FATAL_FAILURE around the calls. The count is checked before the loop so that the
    // indexes stay within both lists.
    ASSERT_NE(route, nullptr);
    ASSERT_EQ(+route->hopCount, hops.size());
    for (size_t i = 0; i < hops.size(); ++i) {
        EXPECT_EQ(+route->hops[i].gate, +hops[i].gate) << i;
        EXPECT_EQ(+route->hops[i].kind, +hops[i].kind) << i;
    }
}

TEST_F(SolarTest, FullGateNetworkKeepsItsLimitsAndLinksEveryGate) {
    BuildFullUniverse();
    std::vector<const GalObj*> gates;
    ObjectIterator it(UniverseRegistry(), kGroupS);
    while (const GalObj* o = it.Next())
        if (o->kind == 19 || o->kind == 40) gates.push_back(o);
    ASSERT_EQ(gates.size(), 35u);
    int links = 0;
    for (const GalObj* g : gates) {
        SCOPED_TRACE(+g->id);
        LockedGateRecord record(g);
        ASSERT_NE(record.get(), nullptr);
        EXPECT_GE(+record->linkCount, 1);
        EXPECT_LE(+record->linkCount, kMaxGateLinks);
        // Adds up the links as seen from each end, so a link counts twice and the 61 in the table
        // come to 122.
        links += record->linkCount;
        for (int i = 0; i < record->linkCount; ++i) {
            const GateLink& link = record->links[i];
            EXPECT_GT(+link.distance, 0);
            // Every link is held by both ends with the same kind and distance.
            LockedGateRecord other(Get(link.other));
            ASSERT_NE(other.get(), nullptr);
            // One matching entry at the other end is enough. The check does not pair entries one
            // to one when two gates are linked more than once.
            bool back = false;
            for (int k = 0; k < other->linkCount; ++k)
                back |= other->links[k].other == g->id && other->links[k].kind == link.kind &&
                        other->links[k].distance == link.distance;
            EXPECT_TRUE(back) << "link to " << +link.other;
        }
        // The network is connected: a route to each of the other 34 gates, none to VrellyGate.
        EXPECT_EQ(+record->pathCount, 34);
        std::set<int> destinations;
        for (int i = 0; i < record->pathCount; ++i) {
            const GatePathRecord& p = record->paths[i];
            EXPECT_TRUE(destinations.insert(p.destination).second);
            EXPECT_NE(+p.destination, +g->id);
            EXPECT_NE(+p.destination, 116);
            EXPECT_LE(+p.hopCount, kMaxGatePathHops);
        }
    }
    EXPECT_EQ(links, 2 * int(FullSystemLinks().size()));
    EXPECT_EQ(FullSystemLinks().size(), 61u);
    // The temporary lives until the end of the full expression, long enough for the comparison to
    // read the count.
    EXPECT_EQ(LockedGateRecord(Get(117))->linkCount, 7);  // the busiest gate
    EXPECT_EQ(LockedGateRecord(Get(76))->linkCount, 5);   // 76-96 is entered twice
}

TEST_F(SolarTest, FullSystemRoutesCheckedByHand) {
    // The expected lists hold just the gates where a jump starts or ends. From 73 to 76 the route
    // jumps from 73 to 78 and then flies to 76, so 76 is absent; from 74 to 78 it flies to 73
    // first, so 74 is absent. A single flight leaves an empty list, which still differs from
    // having no route.
    BuildFullUniverse();
    const struct {
        int from, to;
        std::vector<Hop> hops;  // the counted hops
    } cases[] = {
        {73, 78, {{73, 0}, {78, 1}}},  // a jump from the source keeps the source
        {79, 82, {{79, 0}, {82, 1}}},
        {76, 77, {}},                  // one flight: the destination is left out
        {74, 73, {}},
        {73, 76, {{73, 0}, {78, 1}}},  // jump, then a flight to the destination
        {74, 78, {{73, 0}, {78, 1}}},  // flight first: the source is dropped
        {115, 135, {{115, 0}, {135, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        LockedGateRecord record(Get(c.from));
        ASSERT_NO_FATAL_FAILURE(ExpectHops(RouteIn(*record.get(), c.to), c.hops));
    }
}

TEST_F(SolarTest, TrainingRoutesCheckedByHand) {
    // From 116 to 119 the route jumps to 117, flies to 118 and jumps to 119, which stores all four
    // gates. From 117 the same flight comes first, so the list starts at 118.
    BuildTrainingUniverse();
    const struct {
        int from, to;
        std::vector<Hop> hops;
    } cases[] = {
        {116, 117, {{116, 0}, {117, 1}}},
        {116, 118, {{116, 0}, {117, 1}}},
        {116, 119, {{116, 0}, {117, 1}, {118, 0}, {119, 1}}},
        {117, 118, {}},
        {117, 119, {{118, 0}, {119, 1}}},
        {119, 116, {{119, 0}, {118, 1}, {117, 0}, {116, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        LockedGateRecord record(Get(c.from));
        // Each of the four training gates stores a route to the other three.
        EXPECT_EQ(+record->pathCount, 3);
        ASSERT_NO_FATAL_FAILURE(ExpectHops(RouteIn(*record.get(), c.to), c.hops));
    }
}

TEST_F(SolarTest, StationKindByModel) {
    // Models 22 and 0 belong to no base row of the full system and get kind 18, the same as 5702.
    const struct {
        int32_t model;
        uint8_t kind;
    } cases[] = {{7, 61}, {707, 3}, {709, 2}, {5702, 18}, {22, 18}, {0, 18}};
    for (const auto& c : cases) EXPECT_EQ(+(GetStationKindForModel(c.model)), +c.kind) << c.model;
}

}  // namespace
