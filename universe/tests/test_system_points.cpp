// The point lookups on a small station and ship model: names, working system points, the
// docking families and their occupancy, the bases that refuse ships, a docked ship on its host's
// point, models without points, the attachment points, gadget counts, gate routes and the
// combat decision cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "netgame/services.h"
#include "story/services.h"
#include "tools/textc/textcompile.h"
#include "universe/flight/gadgets.h"
#include "universe/gates/gate_record.h"
#include "universe/neighbours.h"
#include "universe/position.h"
#include "universe/system_points.h"
#include "universe/tests/test_tick_fixture.h"

// A new block behind a handle field of a packed record (no pointer to the field itself).
#define NewBlockOf(field, size)                        \
    [&] {                                              \
        uint16_t handle_ = 0;                          \
        void* block_ = DREXL_NewHandle(&handle_, size); \
        field = handle_;                               \
        return block_;                                 \
    }()

namespace {

// Keys into fixtureResources that double as modelId values, so an object takes its points from
// whichever of these ids it carries.
constexpr int kStationModel = 900, kShipModel = 901, kBareModel = 902, kCrowdedModel = 903;

// Reads the whole file as raw bytes, since binary mode keeps the line ends untranslated. A path
// that cannot be opened gives an empty string and no error here, so a wrong path only shows up
// when the text is compiled.
std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// KeepLog is a plain function without captures, so the lines it receives go into this shared
// vector. SetUp empties it; a test that reads it sees only what was logged since then.
std::vector<std::string> g_log;
void KeepLog(const std::string& line) { g_log.push_back(line); }

class SystemPoints : public TickHarness {
protected:
    // Each point row is type, value, key, position and rotation. On the station, type 4 keys 10
    // and 12 lie at z 3000 and -3000 with their type 135 partners 11 and 13 at twice the distance;
    // type 8 key 14 has the type 137 partner 15 on the x axis. Expected keys and distances
    // throughout the tests rest on this layout.
    SystemPoints() {
        fixtureResources[kStationModel] = BuildPointModelFixture(1000, {
            {4, 0, 10, {0, 0, 3000}, {0, 0, 0}},
            {135, 0, 11, {0, 0, 6000}, {0, 0, 0}},
            {4, 1, 12, {0, 0, -3000}, {0, 0, 0}},
            {135, 1, 13, {0, 0, -6000}, {0, 0, 0}},
            {8, 0, 14, {3000, 0, 0}, {0, 0, 0}},
            {137, 0, 15, {6000, 0, 0}, {0, 0, 0}},
            {129, 0, 0, {0, 100, 0}, {0, 0, 0}},
            {131, 2, 1, {0, -100, 0}, {0, 0, 0}},
            {11, 0, 20, {0, 500, 500}, {0, 0, 0}},
            {11, 1, 22, {0, -500, 500}, {0, 0, 0}},
            {200, 0, 21, {0, 0, 0}, {0, 0, 0}},
        });
        // Keys 0 and 1 are type 131 systems and also index the conditions that GiveSystems writes.
        // Key 30 is the ship's own docking port; it sits off centre and is turned, so a test can
        // tell the port from the ship's centre.
        fixtureResources[kShipModel] = BuildPointModelFixture(1000, {
            {131, 0, 0, {0, 0, -10}, {0, 0, 0}},
            {131, 1, 1, {0, 0, -20}, {0, 0, 0}},
            {3, 0, 30, {0, 40, 50}, {-1.5707963f, 0.5f, 0}},
        });
        fixtureResources[kBareModel] = BuildPointModelFixture(1000, {});
        // Many points, the docking point and its partner far down the list and a worse docking
        // point first.
        std::vector<SystemPoint> crowded;
        crowded.push_back({4, 0, 41, {0, 0, -3000}, {0, 0, 0}});
        for (int32_t i = 0; i < 200; ++i) crowded.push_back({200, 0, 50 + i % 10, {float(i), 0, 0}, {0, 0, 0}});
        // The order of the two insertions matters: key 40 goes to index 150 first and key 42 to
        // index 170 after it, so the second does not shift the first. With key 41 at index 0 and
        // key 43 at the end the list holds 204 points, and a search that stopped early would
        // settle for 41.
        crowded.insert(crowded.begin() + 150, {4, 0, 40, {0, 0, 3000}, {0, 0, 0}});
        crowded.insert(crowded.begin() + 170, {135, 0, 42, {0, 0, 6000}, {0, 0, 0}});
        crowded.push_back({135, 0, 43, {0, 0, -6000}, {0, 0, 0}});
        fixtureResources[kCrowdedModel] = BuildPointModelFixture(1000, crowded);
        std::string error;
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor. A failed compile is reported, and the test body still runs.
        EXPECT_TRUE(textc::CompileTextTable(ReadSource("data/language/673-hud.txt"), fixtureTexts[673], error)) << error;
    }
    void SetUp() override {
        TickHarness::SetUp();
        g_log.clear();
        // Set after the base SetUp and taken out again before the base TearDown, so the sink is in
        // place only while the harness is up.
        SetNetLogSink(KeepLog);
    }
    void TearDown() override {
        SetNetLogSink(nullptr);
        TickHarness::TearDown();
    }
    GalObj* Station(int64_t x = 0, int kind = 2) {
        GalObj* b = Make(kind, x);
        b->modelId = kStationModel;
        b->radius = 1000;
        // Without a character the base has no career, so it turns no ship away in the docking
        // tests. The career test assigns one itself.
        b->characterIndex = kNoCharacter;
        return b;
    }
    // A ship that can brake (so that far ships are not taken as already arriving).
    GalObj* Ship(int kind, int64_t x, int64_t z, int64_t y = 0) {
        // This helper takes z before y, while Make takes y before z, because most tests place
        // their ships on the z axis. Swapping the two arguments compiles and puts the ship in the
        // wrong place.
        GalObj* s = Make(kind, x, y, z);
        s->modelId = kShipModel;
        s->radius = 50;
        s->characterIndex = kNoCharacter;
        s->current.v[kSvForwardThrust] = s->current.v[kSvLateralThrust] = 4000;
        s->current.v[kSvMass] = 1000;
        return s;
    }
    // A ship (kind 1) on the z axis bound for the base, on the point key, in the docking state.
    struct Holder {
        int16_t key;
        // As the rows use it: 0 is waiting, 1 to 3 are approach stages, 5 is docked and 6 is
        // inside the base.
        uint8_t state;
        int64_t z;  // position on the z axis
    };
    std::vector<GalObj*> Holders(const GalObj* base, const std::vector<Holder>& holders) {
        std::vector<GalObj*> made;
        for (const Holder& h : holders) {
            GalObj* x = Ship(1, 0, h.z);
            // dockedAt names the base a ship is bound for as well as one it is docked at, so it is
            // set for waiting and approaching holders too. The caller still has to run
            // UpdateNeighbours on the ships once they are all placed.
            x->dockedAt = base->uniqueId;
            x->dockingPointKey = h.key;
            x->dockingState = h.state;
            made.push_back(x);
        }
        return made;
    }
    uint16_t Career(uint8_t career) {
        // Makes a new character with the career and hands back its index, which the caller stores
        // in an object's characterIndex.
        const uint16_t i = NewCharacter(-1);
        CharacterAt(i)->state = 3;
        CharacterAt(i)->career = career;
        return i;
    }
    static void GiveSystems(GalObj* o, std::vector<uint8_t> conditions) {
        // A header of 261 bytes, whose last byte is the count, then 4 bytes for each system with
        // the condition in the second. Two systems make 269 bytes with conditions at offsets 262
        // and 266. A system's position in the list is the key of its point, and the count must fit
        // one byte.
        const int32_t size = 261 + 4 * int32_t(conditions.size());
        auto* block = static_cast<uint8_t*>(NewBlockOf(o->systemsHandle, size));
        std::memset(block, 0, static_cast<size_t>(size));
        block[260] = static_cast<uint8_t>(conditions.size());
        for (size_t i = 0; i < conditions.size(); ++i) block[261 + 4 * i + 1] = conditions[i];
        DREXL_UnRequest(block);
    }
    static BaseBlock* GiveBaseBlock(GalObj* o) {
        auto* b = static_cast<BaseBlock*>(NewBlockOf(o->baseBlockHandle, kBaseBlockSize));
        std::memset(static_cast<void*>(b), 0, kBaseBlockSize);
        // The cleared block would leave 0 here, which reads as an object id; -1 is the value of a
        // free slot.
        b->dockingSlot = -1;
        return b;  // requested: the caller gives it back
    }
};

TEST_F(SystemPoints, ModelLookupsByKeyAndType) {
    {
        // Each LockModel is paired with an UnlockModel before the next model is locked. The
        // lookups after this block take a model id instead of a locked model.
        const Lu_Model* m = LockModel(ResourceId(kArchiveGame, kStationModel));
        EXPECT_TRUE(ModelHasSystemPoints(m));
        EXPECT_EQ(CountModelPoints(m), 11);
        ASSERT_NE(FindPointInLockedModel(m, 14), nullptr);
        EXPECT_EQ(FindPointInLockedModel(m, 14)->type, 8);
        EXPECT_EQ(FindPointInLockedModel(m, 99), nullptr);
        int32_t at[3];
        GetSystemPointPosition(m, 15, at);
        EXPECT_EQ(at[0], 6000);
        GetSystemPointPosition(m, -1, at);
        // The array still held 6000 from the lookup before, so a zero result also shows that an
        // unknown key writes the position instead of leaving it alone. The OR is 0 only when all
        // three are.
        EXPECT_EQ(at[0] | at[1] | at[2], 0);
        UnlockModel(m);
        const Lu_Model* bare = LockModel(ResourceId(kArchiveGame, kBareModel));
        EXPECT_FALSE(ModelHasSystemPoints(bare));
        UnlockModel(bare);
    }
    EXPECT_EQ(FindSystemPointKeyOfType(kStationModel, 135), 11);
    EXPECT_EQ(FindSystemPointKeyOfType(kStationModel, 99), -1);
    EXPECT_EQ(FindSystemPointKeyOfType(-1, 135), -1);

    const Orientation o = GetSystemPointOrientation(kShipModel, 30);
    // At 65,536 units to a turn the float nearest 1.5707963 comes to about 16,383.999 units, so
    // rounding instead of truncating would give 16384.
    EXPECT_EQ(+o.yaw, 16383);  // -(-pi/2) turned to angle units, truncated
    EXPECT_EQ(+o.pitch, static_cast<uint16_t>(0.5 * kAngleUnitsPerRadian));
    int32_t world[3];
    GetSystemPointWorldOffset(kStationModel, 10, Orientation{16384, 0, 0}, world);
    // A quarter turn carries (0, 0, 3000) from the z axis onto the x axis. The length is checked
    // apart from the direction, so either sign of x passes, and the small margins allow for
    // integer rounding.
    EXPECT_NEAR(std::hypot(world[0], world[2]), 3000, 2);
    EXPECT_NEAR(world[1], 0, 1);
    EXPECT_EQ(std::abs(world[2]) < 3, true);
}

TEST_F(SystemPoints, PointNamesFromTheirType) {
    struct Row {
        int32_t model, key;
        size_t size;
        const char* name;
    } rows[] = {
        {kStationModel, 0, 64, "Avionics"},          // value 0: the bare name
        {kStationModel, 1, 64, "Cargo 2"},
        {kStationModel, 12, 64, "Central Eq 1"},     // types 0..9 index the same list
        {kStationModel, 21, 64, ""},                 // a type without a name
        {kStationModel, 99, 64, ""},                 // no such key
        {kStationModel, 1, 5, "Carg"},               // the buffer holds what fits
    };
    for (const Row& r : rows) {
        char buffer[80];
        // The buffer is larger than any size passed in and filled with 'x', so the byte just after
        // the allowed size shows an overrun. With size 5, "Carg" and its terminator fill bytes 0
        // to 4 and byte 5 must still be 'x'.
        std::memset(buffer, 'x', sizeof buffer);
        GetSystemPointName(r.model, r.key, buffer, r.size);
        EXPECT_STREQ(buffer, r.name) << r.key;
        EXPECT_EQ(+buffer[r.size], 'x') << "wrote past the buffer for key " << r.key;
    }
}

// Points of types above 127 stand for systems that can break, and their key looks up the condition
// in the systems block. Lower types are found whatever the block says.
TEST_F(SystemPoints, BrokenSystemsAreSkippedOnlyAboveType127) {
    GalObj* ship = Ship(1, 0, 0);
    EXPECT_EQ(GetSystemPointofType(*ship, 131), -1);  // no systems block: no working system
    EXPECT_EQ(GetSystemPointofType(*ship, 3), 30);
    GiveSystems(ship, {0, 100});
    EXPECT_EQ(GetSystemPointofType(*ship, 131), 1);   // key 0 is broken
    // Measured from key 30 at (0, 40, 50), key 0 at z -10 is nearer than key 1 at z -20. Key 1 is
    // the answer only because condition 0 rules key 0 out.
    EXPECT_EQ(FindNearestSystemPointofType(*ship, 30, 131), 1);
    GiveSystems(ship, {0, 0});
    EXPECT_EQ(GetSystemPointofType(*ship, 131), -1);
    EXPECT_EQ(GetSystemPointofType(*ship, 3), 30);    // docking and hardpoint types always count
}

TEST_F(SystemPoints, AModelWithoutPointsAnswersNoneWithALogLine) {
    GalObj* base = Station();
    base->modelId = kBareModel;
    GalObj* ship = Ship(1, 0, 20000);
    EXPECT_EQ(GetSystemPointofType(*base, 4), -1);
    EXPECT_EQ(FindPartnerSystemPoint(10, base, 4), -1);
    EXPECT_EQ(FindMIPPoint(*base, 11), -1);
    EXPECT_EQ(FindNearestFreeMIPPoint(*ship, *base, 11), -1);
    EXPECT_EQ(FindDockingPoint(*ship, *base, 4, 1, false), -1);
    EXPECT_EQ(FindGatePoint(*ship, *base, 4, false, false), -1);
    // The log lines are joined so that the check asks only whether each code turned up, not in
    // which order or how the rest of the line reads.
    std::string all;
    for (const std::string& l : g_log) all += l + "\n";
    for (const char* e : {"Error 337", "Error 331", "Error 332", "Error 333", "Error 334", "Error 336"})
        EXPECT_NE(all.find(e), std::string::npos) << e;
    EXPECT_EQ(FindPartnerSystemPoint(10, base, 99), -1);  // no partner type: not even asked
}

TEST_F(SystemPoints, DockingPicksTheFamilyAndHonoursHolders) {
    struct Row {
        const char* what;
        std::vector<Holder> holders;
        int16_t key;
        // Family 2 is the type 4 points with their type 135 partners, family 1 the type 8 points
        // with type 137. Type 8 is the fallback here: it is chosen once both type 4 points are
        // held, and it is also the family reported when nothing is free.
        uint8_t family;
    } rows[] = {
        {"free: the nearer type-4 point", {}, 10, 2},
        {"type 4 before type 8 even when type 8 would do", {{14, 6, 0}}, 10, 2},
        {"both type-4 points held by approaching ships", {{10, 2, 40000}, {12, 1, -40000}}, 14, 1},
        {"held through the approach partner", {{11, 3, 40000}, {13, 2, -40000}}, 14, 1},
        {"a holder inside the base is ignored", {{10, 6, 0}, {12, 2, -40000}}, 10, 2},
        {"a docked holder nearer to its point", {{10, 5, 3000}, {12, 5, -3000}}, 14, 1},
        {"a holder outside the approach is ignored", {{10, 2, 900000}}, 10, 2},
        {"every point held", {{10, 2, 40000}, {12, 2, -40000}, {14, 2, 40000}}, -1, 1},
    };
    for (const Row& r : rows) {
        // Ships left from an earlier row would go on holding points at their base, so each row
        // starts from an empty universe.
        ClearUniverse();
        GalObj* base = Station();
        GalObj* ship = Ship(0, 0, 50000);
        std::vector<GalObj*> holders = Holders(base, r.holders);
        // Neighbour data is refreshed only after every ship has its position, key and state, and
        // before the search that has to find the holders.
        for (GalObj* o : holders) UpdateNeighbours(o);
        UpdateNeighbours(ship);
        uint8_t family = 0;
        // A rate other than 0 beforehand, so that the check below shows the selection stopping the
        // turn.
        ship->yawRate = 5;
        // The return value is the docking state, 0 here, not a sign of success. The row with every
        // point held also returns 0 and reports the failure through the key -1.
        EXPECT_EQ(SelectDockingStagePoint(*ship, *base, family), 0) << r.what;
        EXPECT_EQ(+ship->dockingPointKey, +r.key) << r.what;
        EXPECT_EQ(family, +r.family) << r.what;
        EXPECT_EQ(+ship->yawRate, 0) << r.what;
    }
    // From the side of the type-8 point that point is nearer, and the way to a type-4 point
    // would pass the base: the type-8 family.
    ClearUniverse();
    GalObj* base = Station();
    GalObj* ship = Ship(0, 50000, 0);
    UpdateNeighbours(ship);
    uint8_t family = 0;
    EXPECT_EQ(SelectDockingStagePoint(*ship, *base, family), 0);
    EXPECT_EQ(+ship->dockingPointKey, 14);
    EXPECT_EQ(family, 1);
}

// The search itself, by its arguments: equal distances, claims, the modes, the partner of a
// point on a base whose approach system is broken, long point lists and crowds of other ships.
TEST_F(SystemPoints, DockingPointSearchTiesClaimsModesAndPartners) {
    struct Row {
        const char* what;
        int model;
        int64_t shipY, shipZ;  // the searching ship (kind 1)
        uint8_t shipState;
        // In mode 1 a waiting holder counts only when nearer to the point than the searching ship.
        // Point 10 is at z 3000 and the ship 47,000 away: a holder at 60,000 is 57,000 away and is
        // passed over, one at 20,000 is 17,000 away and holds. Mode 2 counts the waiting one at
        // 60,000 as well.
        int mode;
        // With claim set, distance no longer matters: a holder 900,000 out takes the point,
        // whether it names the point or its partner. State 6 is still left out.
        bool claim;
        std::vector<Holder> holders;
        int partnerCondition;  // condition of the base's system 11 (-1: no systems block)
        int32_t expected;
    } rows[] = {
        {"equal distances: the first point", kStationModel, 50000, 0, 0, 1, false, {}, -1, 10},
        {"equal distances, the first held: the second", kStationModel, 50000, 0, 0, 1, false, {{10, 2, 40000}}, -1, 12},
        {"the nearer point", kStationModel, 0, 50000, 0, 1, false, {}, -1, 10},
        {"claim: a holder anywhere on the point", kStationModel, 0, 50000, 0, 1, true, {{10, 0, 900000}}, -1, 12},
        {"claim: a holder on the partner", kStationModel, 0, 50000, 0, 1, true, {{11, 5, 900000}}, -1, 12},
        {"claim: inside the base is no holder", kStationModel, 0, 50000, 0, 1, true, {{10, 6, 40000}}, -1, 10},
        {"claim: every point held", kStationModel, 0, 50000, 0, 1, true, {{10, 0, 0}, {13, 0, 0}}, -1, -1},
        {"mode 1: a waiting holder beyond its point", kStationModel, 0, 50000, 0, 1, false, {{10, 0, 60000}}, -1, 10},
        {"mode 2: a waiting holder holds", kStationModel, 0, 50000, 0, 2, false, {{10, 0, 60000}}, -1, 12},
        {"mode 2: a holder at state 4 beyond its point", kStationModel, 0, 50000, 0, 2, false, {{10, 4, 60000}}, -1, 10},
        {"mode 1: a waiting holder nearer than the ship", kStationModel, 0, 50000, 0, 1, false, {{10, 0, 20000}}, -1, 12},
        {"state 3: no occupancy at all", kStationModel, 0, 50000, 3, 1, true, {{10, 2, 40000}}, -1, 10},
        {"a working partner passes the hold on", kStationModel, 0, 50000, 0, 1, false, {{11, 2, 40000}}, 100, 12},
        {"a broken partner: the next working one", kStationModel, 0, 50000, 0, 1, false, {{11, 2, 40000}}, 0, 10},
        {"a broken partner: its stand-in holds", kStationModel, 0, 50000, 0, 1, false, {{13, 2, 40000}}, 0, -1},
        {"a long list: the point past its start", kCrowdedModel, 0, 50000, 0, 1, false, {}, -1, 40},
        {"a long list: held through a far partner", kCrowdedModel, 0, 50000, 0, 1, false, {{42, 2, 40000}}, -1, 41},
        {"a long list: claims on both", kCrowdedModel, 0, 50000, 0, 1, true, {{42, 0, 0}, {43, 0, 0}}, -1, -1},
    };
    for (const Row& r : rows) {
        ClearUniverse();
        GalObj* base = Station();
        base->modelId = r.model;
        // Sixteen conditions cover the station's keys 11, 13 and 15, and only 11 varies. When 11
        // is broken, key 13 stands in as partner of point 10, so a holder on 11 no longer touches
        // 10, while one on 13 blocks both 10 and 12. Without a block the partners still pass holds
        // on.
        if (r.partnerCondition >= 0) {
            std::vector<uint8_t> conditions(16, 100);
            conditions[11] = static_cast<uint8_t>(r.partnerCondition);
            GiveSystems(base, conditions);
        }
        GalObj* ship = Ship(1, 0, r.shipZ, r.shipY);
        // A searching ship already at state 3 ignores holders and claims, so the row with this
        // state gets point 10 although another ship is on it.
        ship->dockingState = r.shipState;
        std::vector<GalObj*> all{ship};
        for (GalObj* x : Holders(base, r.holders)) all.push_back(x);
        for (GalObj* o : all) UpdateNeighbours(o);
        EXPECT_EQ(FindDockingPoint(*ship, *base, kPointDockFamily2, r.mode, r.claim), r.expected) << r.what;
    }
}

// More ships bound for the base than the search keeps in place: the last one still counts.
TEST_F(SystemPoints, DockingPointSearchSeesEveryShipOfACrowd) {
    for (const bool claim : {false, true}) {
        ClearUniverse();
        GalObj* base = Station();
        GalObj* ship = Ship(1, 0, 50000);
        std::vector<GalObj*> all{ship};
        // The first 75 stand at z 45,000 to 48,700, the rest at -85,000 to -159,000. Key 99 is no
        // point of the model, so they fill up the search without holding anything, and any change
        // in the answer must come from the one real holder.
        for (int i = 0; i < 150; ++i) {
            // On no point; half of them nearer to the ship than the holder, half farther.
            GalObj* x = Ship(1, 0, i < 75 ? 45000 + 50 * i : -10000 - 1000 * i);
            x->dockedAt = base->uniqueId;
            x->dockingPointKey = 99;
            all.push_back(x);
        }
        // Made after the crowd and placed between its two halves by distance, so a search that
        // looks at only the first or the nearest ships would miss it and answer 10.
        GalObj* holder = Ship(1, 0, 40000);
        holder->dockedAt = base->uniqueId;
        holder->dockingPointKey = 10;
        holder->dockingState = 2;
        all.push_back(holder);
        for (GalObj* o : all) UpdateNeighbours(o);
        EXPECT_EQ(FindDockingPoint(*ship, *base, kPointDockFamily2, 1, claim), 12) << claim;
        // Unbound from the base, the ship no longer counts although its key and state stay. The
        // answer going back to 10 shows that the crowd was not what blocked the point.
        holder->dockedAt = 0;
        EXPECT_EQ(FindDockingPoint(*ship, *base, kPointDockFamily2, 1, claim), 10) << claim;
    }
}

// States 1 and 2 aim at the partner point and state 3 at the docking point itself, each within the
// family chosen earlier. An unknown family or a state past the approach leaves the key as it was.
TEST_F(SystemPoints, LaterStagesUseTheirFamilysPoints) {
    GalObj* base = Station();
    GalObj* ship = Ship(0, 0, 50000);
    struct Row {
        uint8_t state, family;
        int16_t key;
    } rows[] = {{1, 2, 11}, {2, 1, 15}, {3, 2, 10}, {3, 1, 14}, {1, 7, 99}, {5, 2, 99}};
    for (const Row& r : rows) {
        ship->dockingState = r.state;
        // Set again for each row. No point has key 99, so finding it afterwards means the call did
        // not touch the key.
        ship->dockingPointKey = 99;
        uint8_t family = r.family;
        EXPECT_EQ(SelectDockingStagePoint(*ship, *base, family), +r.state);
        EXPECT_EQ(+ship->dockingPointKey, +r.key) << int(r.state) << "/" << int(r.family);
    }
}

TEST_F(SystemPoints, BasesRefuseShipsByCareer) {
    struct Row {
        uint8_t baseCareer, shipCareer;
        int shipKind;
        uint16_t baseId;
        int16_t baseModel;
        uint8_t shipDockingState;
        // With this set, a ship at docking state 3 is let through in spite of its career, while at
        // state 2 the career still decides.
        bool approaching, refused;
    } rows[] = {
        {1, 1, 1, 300, kStationModel, 0, false, false},   // pirates let pirates,
        {1, 2, 1, 300, kStationModel, 0, false, false},   // mercenaries
        {1, 3, 1, 300, kStationModel, 0, false, false},   // and career 3 dock,
        {1, 7, 1, 300, kStationModel, 0, false, true},    // not Earth
        {1, 8, 0, 300, kStationModel, 0, false, true},    // nor Mars
        {2, 6, 1, 300, kStationModel, 0, false, false},
        {2, 7, 1, 300, kStationModel, 0, false, true},
        {3, 3, 1, 300, kStationModel, 0, false, false},
        {3, 2, 1, 300, kStationModel, 0, false, true},
        {4, 2, 1, 300, kStationModel, 0, false, false},
        {4, 1, 1, 300, kStationModel, 0, false, true},
        {7, 7, 0, 300, kStationModel, 0, false, false},
        {7, 8, 0, 300, kStationModel, 0, false, true},
        {0, 8, 0, 300, kStationModel, 0, false, false},   // a base of no career refuses nobody
        {7, 7, 0, 140, kStationModel, 0, false, true},    // bases 140 and 141: no player ship
        {7, 7, 0, 141, kStationModel, 0, false, true},
        {7, 7, 1, 141, kStationModel, 0, false, false},   // an NPC of its career is welcome
        {7, 8, 0, 140, 700, 0, false, false},             // model 700 refuses nobody
        {7, 8, 0, 300, kStationModel, 3, true, false},    // already past the approach
        {7, 8, 0, 300, kStationModel, 2, true, true},
    };
    for (const Row& r : rows) {
        ClearUniverse();
        // The id is fixed by the row because the rule for player ships depends on ids 140 and 141;
        // the other rows use 300, which has no special rule.
        GalObj* base = Make(2, 0, 0, 0, r.baseId);
        base->modelId = r.baseModel;
        base->characterIndex = Career(r.baseCareer);
        GalObj* ship = Ship(r.shipKind, 0, 50000);
        ship->characterIndex = Career(r.shipCareer);
        ship->dockingState = r.shipDockingState;
        EXPECT_EQ(BaseRefusesShip(*ship, *base, r.approaching), +r.refused)
            << "base " << r.baseId << " career " << int(r.baseCareer) << ", ship career " << int(r.shipCareer);
    }
    GalObj* base = Station();
    GalObj* ship = Ship(0, 0, 50000);
    ship->characterIndex = Career(8);
    EXPECT_FALSE(BaseRefusesShip(*ship, *base, false));  // a base without a character
    GalObj* rock = Make(23, 0);
    // A station of career 1 refuses a ship of career 8, as the table shows, so only the object's
    // kind can make the answer false here.
    rock->characterIndex = Career(1);
    EXPECT_FALSE(BaseRefusesShip(*ship, *rock, false));  // not a base or capital ship
}

TEST_F(SystemPoints, ADockedShipSitsOnItsHostsPointAtATurnedBase) {
    InstallPointTickServices();
    GalObj* base = Station(4000000);
    base->orientation = Orientation{16384, 8000, 3000};
    base->base.v[kSvHull] = 1;
    for (uint8_t state : {5, 6}) {
        // Starts 100,000 units from the base, so only the tick can have put it on the point.
        GalObj* ship = Ship(0, 4100000, 0);
        ship->base.v[kSvHull] = ship->current.v[kSvHull] = 100;
        ship->dockedAt = base->uniqueId;
        ship->dockingState = state;
        ship->dockingPointKey = 10;
        ship->orientation = Orientation{1000, 2000, 40000};
        Tick();
        int32_t point[3], port[3], at[3];
        GetSystemPointWorldOffset(kStationModel, 10, base->orientation, point);
        // Worked out after the tick from the orientation the ship has then, so the check holds
        // whether or not the tick turned the ship.
        GetSystemPointWorldOffset(kShipModel, 30, ship->orientation, port);
        ASSERT_EQ(RelativeVector(at, ship->position, base->position), 1);
        for (int a = 0; a < 3; ++a) {
            // Docked (5): its own port on the point; inside the base (6): its centre there.
            const int32_t want = state == 5 ? point[a] - port[a] : point[a];
            EXPECT_NEAR(at[a], want, 1) << "state " << int(state) << " axis " << a;
        }
        // Taken away so that the ship of the next state finds no other ship on point 10.
        RemoveObject(ship);
    }
}

TEST_F(SystemPoints, PlacingAShipAtItsDockingPoint) {
    GalObj* base = Station(0);
    base->orientation = Orientation{16384, 0, 0};
    GalObj* ship = Ship(0, 0, 90000);
    ship->dockingPointKey = 10;
    ship->dockingState = 2;  // approaching: at the partner point
    EXPECT_EQ(PlaceShipAtDockingPoint(*ship, *base), 0);
    int32_t at[3], partner[3];
    RelativeVector(at, ship->position, base->position);
    GetSystemPointWorldOffset(kStationModel, 11, base->orientation, partner);
    // Exact equality is fair here because both sides come from the same whole-number offset.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(at[a], partner[a]);
    ship->dockingPointKey = 20;  // a lock point has no partner
    EXPECT_EQ(PlaceShipAtDockingPoint(*ship, *base), -1);
    RelativeVector(at, ship->position, base->position);
    // The failed call still moves the ship: without a partner point it ends up at the base's
    // centre.
    EXPECT_EQ(at[0] | at[1] | at[2], 0);
    ship->dockingPointKey = -1;
    ship->position = MakePosition(5, 5, 5);
    // With no point chosen the call returns 0 and leaves the position alone, which the coordinate
    // 5 below confirms.
    EXPECT_EQ(PlaceShipAtDockingPoint(*ship, *base), 0);
    EXPECT_EQ(+ship->position.x.unit, 5u);
}

TEST_F(SystemPoints, BlockedPointsAndTheReservedSlot) {
    GalObj* base = Station();
    BaseBlock* block = GiveBaseBlock(base);
    DREXL_UnRequest(block);
    GalObj* ship = Ship(0, 0, 50000);
    ship->dockingPointKey = 10;
    ship->dockedAt = base->uniqueId;
    // The ship itself is bound for point 10, so this also shows that it does not block its own
    // point.
    EXPECT_EQ(IsDockingPointBlocked(*ship, *base), 0);
    GalObj* other = Ship(1, 0, 100000);
    other->dockedAt = base->uniqueId;
    other->dockingPointKey = 10;
    other->dockingState = 2;
    UpdateNeighbours(ship);
    EXPECT_EQ(IsDockingPointBlocked(*ship, *base), 1);  // 50,000 units apart
    other->dockingState = 6;
    EXPECT_EQ(IsDockingPointBlocked(*ship, *base), 0);
    block = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    // The slot stores the ship's id, not its uniqueId. The other ship is still at state 6, which
    // did not block a moment ago, so the 1 that follows comes from the reserved slot alone.
    block->dockingSlot = static_cast<int16_t>(other->id);
    DREXL_UnRequest(block);
    EXPECT_EQ(IsDockingPointBlocked(*ship, *base), 1);
    EXPECT_EQ(CanProceedDocking(*Make(23, 0)), 0);
    EXPECT_EQ(CanProceedDocking(*other), 1);
}

TEST_F(SystemPoints, ApproachIsNearOrTooFastToBrake) {
    GalObj* base = Station();
    GalObj* ship = Ship(1, 0, 300000);
    EXPECT_EQ(IsWithinDockingApproach(*ship, *base), 0);
    // The ship is at positive z, so a negative velocity closes on the base. It has not moved from
    // 300,000; the speed alone turns the answer to 1.
    ship->velocity[2] = -20000 * 256;  // closing fast
    EXPECT_EQ(IsWithinDockingApproach(*ship, *base), 1);
    GalObj* near = Ship(1, 0, 90000);
    EXPECT_EQ(IsWithinDockingApproach(*near, *base), 1);
}

TEST_F(SystemPoints, AttachmentPointsLeaveOutTheClaimedOnes) {
    GalObj* base = Station();
    BaseBlock* block = GiveBaseBlock(base);
    GalObj* mine = Make(44, 100);
    // For mines and shuttles this counter holds the key of the point they occupy. Changing it from
    // 20 to 22 below therefore swaps which of the two type 11 points is free.
    SetTailI16(*mine, kTailCounter, 20);
    block->mines[0] = mine->uniqueId;
    // The slot count says how many entries of the list are in use, so the claim needs it as well
    // as the id.
    block->mineSlots = 1;
    DREXL_UnRequest(block);
    EXPECT_EQ(FindMIPPoint(*base, 11), 22);
    SetTailI16(*mine, kTailCounter, 22);
    EXPECT_EQ(FindMIPPoint(*base, 11), 20);

    // Incoming shuttles claim by point key; the nearest free point is chosen.
    GalObj* ship = Ship(1, 0, 0);
    ship->position = MakePosition(0, 10000, 0);
    EXPECT_EQ(FindNearestFreeMIPPoint(*ship, *base, 11), 20);  // (0, 500, 500) is nearer
    GalObj* shuttle = Make(43, 200);
    SetTailI16(*shuttle, kTailCounter, 20);
    block = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    block->shuttles[0] = shuttle->uniqueId;
    block->shuttleSlots = 1;
    DREXL_UnRequest(block);
    // The mine set up earlier still claims 22, yet 22 is the answer: this search leaves out points
    // claimed by shuttles and does not look at mines, unlike FindMIPPoint.
    EXPECT_EQ(FindNearestFreeMIPPoint(*ship, *base, 11), 22);
}

TEST_F(SystemPoints, GadgetCountsAndBaseStock) {
    GalObj* base = Station();
    BaseBlock* block = GiveBaseBlock(base);
    block->gadgetStock[52] = 10;
    block->gadgetStock[219] = 4;
    DREXL_UnRequest(block);
    // Gives any object the same three entries. Type 52 is split over two of them, so a right count
    // has to add 3 and 2 instead of stopping at the first match.
    auto give = [](GalObj* o) {
        auto* e = static_cast<GadgetEntry*>(NewBlockOf(o->gadgetsHandle, 3 * sizeof(GadgetEntry)));
        std::memset(static_cast<void*>(e), 0, 3 * sizeof(GadgetEntry));
        e[0].type = 52;
        e[0].amount = 3;
        e[1].type = 219;
        e[1].amount = 6;
        e[2].type = 52;
        e[2].amount = 2;
        DREXL_UnRequest(e);
        o->gadgetCount = 3;
    };
    give(base);
    // A base adds its stock to its entries: 10 + 3 + 2 = 15.
    EXPECT_EQ(CountGadgetsOfType(*base, 52), 15);
    EXPECT_EQ(CountGadgetsOfType(*base, 219), 4);  // marines count only aboard shuttles
    GalObj* shuttle = Make(43, 100);
    give(shuttle);
    EXPECT_EQ(CountGadgetsOfType(*shuttle, 219), 6);
    shuttle->gadgetCount = 200;  // more than the block holds
    // The count says 200 but the block has room for three entries, so the answer stays 5 only if
    // the scan is bounded by the block's size.
    EXPECT_EQ(CountGadgetsOfType(*shuttle, 52), 5);
    ReduceBaseStock(*base, 52, 4);
    EXPECT_EQ(CountGadgetsOfType(*base, 52), 11);
    ReduceBaseStock(*base, 52, 400);
    // Stock stands at 6 after the first cut. Taking 400 stops at 0 instead of going negative, and
    // the gadget entries, 3 + 2, are not touched.
    EXPECT_EQ(CountGadgetsOfType(*base, 52), 5);
    ReduceBaseStock(*base, 999, 1);  // no such type: nothing
}

TEST_F(SystemPoints, GateRoutesAndNearestGates) {
    GalObj* gate = Make(19, 0);
    gate->modelId = kStationModel;
    auto* record = static_cast<GateRecord*>(NewBlockOf(gate->auxHandle, kGateRecordSize));
    std::memset(static_cast<void*>(record), 0, kGateRecordSize);
    record->pathCount = 2;
    // The stored route has three hops and starts with gate 256. The copy drops that first hop when
    // others follow, leaving 8 then 7; the route to 9 has nothing else and keeps it.
    record->paths[0] = GatePathRecord{7, 3, {{256, 0}, {8, 1}, {7, 1}}};
    record->paths[1] = GatePathRecord{9, 1, {{256, 0}}};
    DREXL_UnRequest(record);
    GatePathRecord out{};
    ASSERT_TRUE(CopyGatePathRecord(out, *gate, 7));
    EXPECT_EQ(+out.hopCount, 2);
    EXPECT_EQ(+out.hops[0].gate, 8);
    EXPECT_EQ(+out.hops[1].gate, 7);
    ASSERT_TRUE(CopyGatePathRecord(out, *gate, 9));
    EXPECT_EQ(+out.hopCount, 1);  // a single hop stays
    EXPECT_EQ(+out.hops[0].gate, 256);
    EXPECT_FALSE(CopyGatePathRecord(out, *gate, 5));

    EXPECT_EQ(FindNearestGate(*gate), gate);
    GalObj* far = Make(40, 800000);
    GalObj* ship = Ship(1, 700000, 0);
    UpdateNeighbours(ship);
    // From x 700,000 the kind 40 gate is 100,000 away and the other 700,000. The open node gate
    // search has to pass over the nearer one.
    EXPECT_EQ(FindNearestGate(*ship), far);
    EXPECT_EQ(FindNearestOpenNodeGate(*ship), gate);  // kind 40 is no node gate
    record = static_cast<GateRecord*>(DREXL_RequestHandle(gate->auxHandle, kDrexlMustExist));
    record->closed = 1;
    DREXL_UnRequest(record);
    EXPECT_EQ(FindNearestOpenNodeGate(*ship), nullptr);
}

// The field near a gate, as the search of every neighbour in walk order finds it: the nearest
// of kind 15 or 62 within 1,000 units, the first in walk order (P, S, O) on a tie.
TEST_F(SystemPoints, JumpFieldNearAGateIsTheNearestWithinRange) {
    struct Placed {
        int kind;
        int64_t x, y;
        int group;  // -1 the group of its kind
    };
    struct Case {
        const char* name;
        std::vector<Placed> placed;
        int expected;  // index into placed, -1 none
    };
    const Case cases[] = {
        {"only ships and a station", {{1, 500, 0, -1}, {2, 300, 0, -1}, {47, 100, 0, -1}}, -1},
        {"a field at 1,000", {{1, 200, 0, -1}, {15, 1000, 0, -1}}, 1},
        {"a field at 1,001", {{62, 1001, 0, -1}, {1, 200, 0, -1}}, -1},
        {"the nearer of two", {{15, 900, 0, -1}, {62, 0, 400, -1}, {15, 700, 0, -1}}, 1},
        {"two at equal distance: the first entered", {{62, 0, 600, -1}, {15, 600, 0, -1}}, 0},
        {"a tie across groups: the one in S", {{15, 0, 500, -1}, {62, 500, 0, 1}}, 1},
        {"a field far out of range", {{1, 10, 0, -1}, {15, 5000, 0, -1}}, -1},
    };
    for (const Case& k : cases) {
        ClearUniverse();
        GalObj* gate = Make(19, 0);
        std::vector<GalObj*> made;
        for (const Placed& p : k.placed) {
            GalObj* o = Make(p.kind, p.x, p.y);
            if (p.group >= 0) {
                // Entered under another group than its kind's (the walk order differs).
                ObjectRegistry* own = NeighbourRegistryOf(gate);
                // The object is taken out before it is entered again, so it sits in one group
                // only. Putting the kind 62 field into group 1 makes the walk reach it before the
                // kind 15 one, which decides the tie at 500.
                own->Remove(o);
                own->AddToGroup(o, p.group);
            }
            made.push_back(o);
        }
        // The search over every neighbour, collected.
        std::vector<GalObj*> all;
        CollectObjects(NeighbourRegistryOf(gate), kGroupAll, all);
        GalObj* walked = nullptr;
        int32_t best = 0x7FFFFFFF;
        for (GalObj* o : all) {
            int32_t v[3];
            if (o == gate || (o->kind != 15 && o->kind != 62) || !RelativeVector(v, o->position, gate->position)) continue;
            const int32_t d = ApproxLength3D(v[0], v[1], v[2]);
            // Strictly less, so that of two fields at the same distance the one met first stays.
            if (d < best) best = d, walked = o;
        }
        if (best > 1000) walked = nullptr;
        GalObj* expected = k.expected < 0 ? nullptr : made[static_cast<size_t>(k.expected)];
        // The plain search is held against the hand-written answer first. If this passes and the
        // next check fails, the fault lies in FindJumpFieldNear and not in the case.
        EXPECT_EQ(walked, expected) << k.name;
        EXPECT_EQ(FindJumpFieldNear(*gate), expected) << k.name;
        // The registry's counts must also include the field moved to another group. This has to
        // come before the removal below, since the list in all still points at the fields.
        EXPECT_EQ(NeighbourRegistryOf(gate)->CountOfKind(15) + NeighbourRegistryOf(gate)->CountOfKind(62),
                  static_cast<int32_t>(std::count_if(all.begin(), all.end(),
                                                     [](const GalObj* o) { return o->kind == 15 || o->kind == 62; })))
            << k.name;
        // Gone again, the searches answer none.
        for (GalObj* o : made)
            if (o->kind == 15 || o->kind == 62) RemoveObject(o);
        EXPECT_EQ(FindJumpFieldNear(*gate), nullptr) << k.name;
        EXPECT_EQ(NeighbourRegistryOf(gate)->CountOfKind(15), 0) << k.name;
    }
}

TEST_F(SystemPoints, TurningOntoTheDockingPointGoesThroughItsStages) {
    SetSteps(1, 1);
    GalObj* base = Station();
    GalObj* ship = Ship(1, 0, 50000);
    ship->dockingPointKey = 10;
    uint8_t stage = 0;
    int32_t remembered[3] = {0, 0, 0};
    Orientation angles{};
    // Facing away (+z) from the point that lies towards -z: still turning.
    EXPECT_EQ(AlignShipForDocking(*ship, stage, remembered, *base, true, angles), 0);
    EXPECT_EQ(stage, 1);
    // The first call stores the way from the ship to the point, -47,000 along z, and goes on to
    // stage 1 in the same call. Later calls turn the ship against this stored vector.
    EXPECT_EQ(remembered[2], 3000 - 50000);
    EXPECT_NE(angles.yaw | angles.pitch, 0);
    // Facing the remembered point: aligned; with advance the stage moves on.
    const int32_t towards[3] = {remembered[0], remembered[1], remembered[2]};
    ship->orientation = DirectionToOrientation(towards, 0);
    ship->yawRate = 30;
    // An aligned ship at stage 1 still gets 0, because another stage follows; progress shows only
    // in the stage. At stage 2 alignment returns 1, and the stage moves only when advance is set.
    EXPECT_EQ(AlignShipForDocking(*ship, stage, remembered, *base, true, angles), 0);
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(+ship->yawRate, 0);
    EXPECT_EQ(angles.yaw | angles.pitch | angles.roll, 0);
    ship->orientation = base->orientation;  // along the base's heading
    EXPECT_EQ(AlignShipForDocking(*ship, stage, remembered, *base, false, angles), 1);
    EXPECT_EQ(stage, 2);
    // A ship that players see takes the given orientation at once.
    ship->seen = 1;
    // For a ship that is seen, the angles are input: the ship ends up with these exact values, as
    // the roll of 300 shows.
    angles = Orientation{100, 200, 300};
    EXPECT_EQ(AlignShipForDocking(*ship, stage, remembered, *base, true, angles), 1);
    EXPECT_EQ(stage, 3);
    EXPECT_EQ(+ship->orientation.roll, 300);
}

// The last stage turns an unseen ship onto the heading it keeps when docked: the turn is
// measured from where the ship points, so it ends once the ship faces that heading, whichever
// way the base is turned.
TEST_F(SystemPoints, AnUnseenShipsLastTurnEndsOnTheDockedHeading) {
    SetSteps(1, 1);
    struct Case {
        const char* name;
        Orientation base;
    };
    const Case cases[] = {
        {"base unturned", {0, 0, 0}},
        {"base turned", {31060, 14945, 0}},
        {"base turned and rolled", {9000, 60000, 12000}},
    };
    for (const Case& c : cases) {
        GalObj* base = Station();
        base->orientation = c.base;
        GalObj* ship = Ship(1, 0, 3000);
        ship->dockingPointKey = 10;
        int32_t remembered[3] = {0, 0, 0};
        // Depends on the docking key and on both objects, so the key and the base's orientation
        // must be set first.
        const Orientation docked = DockedOrientation(*ship, *base);
        // Facing away from the docked heading: still turning.
        ship->orientation = {static_cast<uint16_t>(docked.yaw + 20000), static_cast<uint16_t>(docked.pitch + 9000), 0};
        uint8_t stage = 3;
        Orientation angles{};
        EXPECT_EQ(AlignShipForDocking(*ship, stage, remembered, *base, true, angles), 0) << c.name;
        EXPECT_NE(angles.yaw | angles.pitch, 0) << c.name;
        // Facing it: aligned, rates stopped.
        ship->orientation = docked;
        ship->yawRate = 40;
        angles = Orientation{};
        EXPECT_EQ(AlignShipForDocking(*ship, stage, remembered, *base, true, angles), 1) << c.name;
        EXPECT_EQ(+ship->yawRate, 0) << c.name;
        // Stage 3 is the last, so it stays even with advance set.
        EXPECT_EQ(stage, 3) << c.name;
        RemoveObject(ship);
        RemoveObject(base);
    }
}

TEST_F(SystemPoints, SlidingOntoTheDockingPoint) {
    // The step of 2 sets the limits used below: the arrival window is 50 x 2 = 100 units, which
    // takes in the pass at 60, and the turn rate is capped at 1000 / 2 = 500.
    SetSteps(2, 2);
    GalObj* base = Station();
    GalObj* ship = Ship(1, 0, 3000);  // at point 10
    ship->dockingPointKey = 10;
    int32_t v[3] = {9, 9, 9};
    EXPECT_EQ(SteerToDockingPoint(*ship, *base, false, v), 1);
    // Passing beside the point within the window (50 x step), facing well away from it: it
    // arrives without turning.
    ship->position = MakePosition(60, 0, 3000);
    ship->yawRate = ship->pitchRate = 0;
    EXPECT_EQ(SteerToDockingPoint(*ship, *base, false, v), 1);
    EXPECT_EQ(ship->yawRate | ship->pitchRate, 0);
    // Far away and facing away: it turns first, within 1000 / step.
    ship->position = MakePosition(0, 0, 400000);
    EXPECT_EQ(SteerToDockingPoint(*ship, *base, false, v), 0);
    // No sideways velocity is given while the ship has yet to turn. The array started with nines,
    // so the zeros were written by the calls.
    EXPECT_EQ(v[0] | v[1] | v[2], 0);
    EXPECT_LE(std::abs(ship->yawRate), 500);
    EXPECT_LE(std::abs(ship->pitchRate), 500);
    EXPECT_NE(ship->yawRate | ship->pitchRate, 0);
    // By its own port: towards the point, no turn needed.
    EXPECT_EQ(SteerToDockingPoint(*ship, *base, true, v), 0);
    EXPECT_NE(v[0] | v[1] | v[2], 0);
    // A ship without a port of types 3, 135 or 137 gets no velocity.
    ship->modelId = kBareModel;
    // Not zero beforehand, so the check shows that the velocity is cleared and not just left over.
    v[0] = 5;
    EXPECT_EQ(SteerToDockingPoint(*ship, *base, true, v), 0);
    EXPECT_EQ(v[0] | v[1] | v[2], 0);
}

TEST_F(SystemPoints, LiningUpWithAGatePoint) {
    SetSteps(1, 1);
    GalObj* gate = Make(19, 0);
    gate->modelId = kStationModel;
    GalObj* ship = Ship(1, 0, 50000);
    ship->gatePointIndex = 14;  // at (3000, 0, 0)
    Orientation angles{};
    EXPECT_EQ(AlignShipWithGatePoint(*ship, *gate, angles), 0);
    EXPECT_NE(angles.yaw | angles.pitch, 0);
    // The way from the ship at (0, 0, 50000) to point 14 at (3000, 0, 0). Facing along it brings
    // the angles to 0 in one call, since lining up with a gate has no stages.
    const int32_t towards[3] = {3000, 0, -50000};
    ship->orientation = DirectionToOrientation(towards, 0);
    EXPECT_EQ(AlignShipWithGatePoint(*ship, *gate, angles), 1);
    EXPECT_EQ(angles.yaw | angles.pitch | angles.roll, 0);
}

TEST_F(SystemPoints, CombatDecisionCell) {
    // The cell packs several graded choices into one number. The weights 72, 18 and 6 leave room
    // for 4 x 4 x 3 x 6 = 288 cells, numbered 0 to 287. Here it is 144 + 36 + 6 = 186.
    EXPECT_EQ(ComputeCDMCell(100, 200, 50, 0, 0), 72 * 2 + 18 * 2 + 6 * 1);
    struct Row {
        int32_t d, r1, r2, s;
        int b, cell;
    } rows[] = {
        {100, 200, 50, 0, 0, 186},
        {1000, 200, 50, 0, 1, 0 + 0 + 6 + 2},
        {100, 100, 100, -5, 0, 72 * 3 + 0 + 12 + 4},  // 105 lies outside both ranges
        {100, 50, 200, 100, 0, 72 * 1 + 18 * 3 + 0 + 0 + 1},
    };
    for (const Row& r : rows) EXPECT_EQ(ComputeCDMCell(r.d, r.r1, r.r2, r.s, r.b), +r.cell) << r.d << " " << r.s;
    bool seen[288] = {};
    // Includes both ends of the 32-bit range, where a plain sum or difference of two arguments
    // would overflow. The lowest value is written as a subtraction because 2147483648 does not fit
    // an int.
    const int32_t values[] = {-100000, -1, 0, 1, 50, 100, 200, 100000, 2147483647, -2147483647 - 1};
    for (int32_t d : values)
        for (int32_t r1 : values)
            for (int32_t r2 : values)
                for (int32_t s : values)
                    for (int b : {0, 1}) {
                        const int cell = ComputeCDMCell(d, r1, r2, s, b);
                        // These two must stop the test and not just report, because the cell is
                        // used as an index into seen straight after.
                        ASSERT_GE(cell, 0);
                        ASSERT_LE(cell, 287);
                        seen[cell] = true;
                    }
    EXPECT_TRUE(seen[0]);
    // Reaching both end cells shows that the bounds checked above are tight.
    EXPECT_TRUE(seen[287]);
}

}  // namespace
