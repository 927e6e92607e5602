// Object identity: unique ids, id reuse, free ids and the reserved fixed ids.
#include <gtest/gtest.h>

#include <set>

#include "universe/tests/support_harness.h"

namespace {

// Checks how objects get their ids. A unique id holds the object id in its low 16 bits and above
// it a generation, which GenerationTable counts per id, so an id used again gets a different
// unique id. When a caller asks for no particular id, FreeId scans up from a random start past
// used and reserved ids. Tests that expect an exact free id therefore seed the random numbers
// first.
class ObjectIds : public UniverseHarness {};

TEST_F(ObjectIds, ReusedIdGetsANewUniqueIdAndTheOldOneResolvesToNothing) {
    GalObj* first = Make(17, 0, 0, 0, 500);
    const uint32_t oldUid = first->uniqueId;
    EXPECT_EQ(GetObjectByUniqueId(oldUid), first);
    RemoveObject(first);
    EXPECT_EQ(GetObjectByUniqueId(oldUid), nullptr);
    GalObj* second = Make(17, 0, 0, 0, 500);
    EXPECT_EQ(+second->id, 500);
    EXPECT_NE(+second->uniqueId, oldUid);
    EXPECT_EQ(+second->uniqueId & 0xFFFF, 500u);
    EXPECT_EQ(GetObjectByUniqueId(oldUid), nullptr);
    EXPECT_EQ(GetObjectByUniqueId(+second->uniqueId), second);
    EXPECT_EQ(GetObjectByUniqueId(0), nullptr);
}

TEST_F(ObjectIds, AnIdAlreadyHeldIsRefusedAndTheFirstObjectStaysFoundById) {
    GalObj* first = Make(17, 0, 0, 0, 600);
    const UniversePosition at = MakePosition(0, 0, 0);
    const int before = UniverseRegistry()->Count();
    // The first object holds id 600, so this call has to return null and leave both the registry
    // and the generation count as they were.
    EXPECT_EQ(NewObject(&at, 17, 600), nullptr);
    EXPECT_EQ(UniverseRegistry()->Count(), before);
    EXPECT_EQ(UniverseRegistry()->Find(600), first);
    EXPECT_EQ(GenerationTable()[600], 1) << "a refused object takes no generation";
}

TEST_F(ObjectIds, GenerationCountsPerIdAndIsShared) {
    GalObj* a = Make(17, 0, 0, 0, 42);
    EXPECT_EQ(+a->uniqueId, (0u << 16) | 42u);
    RemoveObject(a);
    GalObj* b = Make(17, 0, 0, 0, 42);
    EXPECT_EQ(+b->uniqueId, (1u << 16) | 42u);
    // A character of the same id takes the next generation of the same counter.
    uint16_t ci = NewCharacter(42);
    ASSERT_NE(ci, kNoCharacter);
    EXPECT_EQ(+CharacterAt(ci)->uniqueId, (2u << 16) | 42u);
    // Each creation takes the current count and raises it: 0, 1 and 2 have been given out, so 3 is
    // next.
    EXPECT_EQ(GenerationTable()[42], 3);
}

TEST_F(ObjectIds, FreeIdsAvoidReservedAndUsedIds) {
    std::set<uint16_t> seen;
    for (int i = 0; i < 2000; ++i) {
        GalObj* o = Make(17, int64_t(i) << 33);  // a sector each: no neighbour work
        EXPECT_FALSE(IsReservedObjectId(+o->id)) << +o->id;
        EXPECT_GE(+o->id, 1);
        EXPECT_LE(+o->id, 0x7FFE);
        EXPECT_TRUE(seen.insert(+o->id).second) << "id handed out twice: " << +o->id;
    }
}

TEST(ReservedIds, FixedObjectsOfTheBuildersAndPlayers) {
    struct Row {
        uint16_t id;
        bool reserved;
    };
    // The rows lie on both sides of the range edges, such as 142 and 143, or 21904 and 21905.
    const Row rows[] = {{0, false}, {1, true}, {62, true}, {142, true}, {143, false}, {19999, false},
                        {20000, true}, {21904, false}, {21905, true}, {21907, true}, {21908, false},
                        {31999, false}, {32000, true}, {32063, true}, {32064, false}};
    for (const Row& r : rows) EXPECT_EQ(IsReservedObjectId(+r.id), r.reserved) << +r.id;
}

TEST_F(ObjectIds, CallersMayStillEnterReservedIdsThemselves) {
    GalObj* player = Make(0, 0, 0, 0, kPlayerObjectIdBase + 3);
    EXPECT_EQ(+player->id, 32003);
    EXPECT_EQ(universe->Find(32003), player);
}

TEST_F(ObjectIds, FreeIdScansUpFromTheDrawnStartAndWraps) {
    // Seed 1 draws 41: the scan starts at 20, skips the fixed ids 20..142 and takes 143.
    Seed(1);
    // The drawn number is halved to get the start: 41 / 2 = 20, and 18002 / 2 = 9001.
    EXPECT_EQ(universe->FreeId(), 143);
    // Seed 5501 draws 18002: the scan starts at 9001.
    Seed(5501);
    EXPECT_EQ(universe->FreeId(), 9001);
    // With 9001..32766 taken the scan wraps round to the lowest free id above the fixed ones.
    std::vector<GalObj> fillers(0x7FFE - 9001 + 1);
    for (size_t i = 0; i < fillers.size(); ++i) {
        fillers[i] = GalObj{};
        fillers[i].kind = 17;
        fillers[i].id = static_cast<uint16_t>(9001 + i);
        universe->Add(&fillers[i]);
    }
    // The same seed gives the same start, 9001, so the scan has to pass all the fillers before it
    // wraps.
    Seed(5501);
    EXPECT_EQ(universe->FreeId(), 143);
    // The fillers live in this vector, so they must leave the registry before it is destroyed and
    // their addresses go stale.
    for (auto& f : fillers) universe->Remove(&f);
}

TEST_F(ObjectIds, NoFreeIdIsFatal) {
    std::vector<GalObj> fillers(0x7FFE);
    for (size_t i = 0; i < fillers.size(); ++i) {
        fillers[i] = GalObj{};
        fillers[i].kind = 17;
        fillers[i].id = static_cast<uint16_t>(1 + i);
        universe->Add(&fillers[i]);
    }
    // Ids 1 to 32766 are all taken now, the reserved ones too, so a full scan finds nothing.
    EXPECT_FATAL(universe->FreeId(), "Error 45: No free object ID's.");
    for (auto& f : fillers) universe->Remove(&f);
}

TEST_F(ObjectIds, CreationIsDeterministicForASeed) {
    auto run = [&](uint32_t seed) {
        ClearUniverse();
        // Without a fresh table, ids drawn again in the second run would get higher generations,
        // and so other unique ids, than in the first.
        CreateGenerationTable();  // a new universe starts its generations afresh
        Seed(seed);
        for (int i = 0; i < 50; ++i) Make(17, i * 1000, 0, 0);
        return HashUniverse(universe);
    };
    const uint64_t first = run(99);
    EXPECT_EQ(run(99), first);
    EXPECT_NE(run(100), first);
}

}  // namespace
