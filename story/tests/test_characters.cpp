// The character table: creation under the cap, reuse, ids, lookups, names by unique id, list
// copies and mission bytes; the relations matrix with its clamping and seeding rules.
#include <gtest/gtest.h>

#include <cstring>
#include <array>
#include <cstdio>
#include <set>

#include "foundation/drexl.h"
#include "foundation/entrylist.h"
#include "foundation/langtext.h"
#include "tools/textc/textcompile.h"
#include "story/services.h"
#include "universe/tests/support_harness.h"

namespace {

class Characters : public UniverseHarness {};

// Each new record gets state 3 at once, because a record left at state 0 counts as free and the
// next call would hand out the same index again. At the cap, creation must fail with kNoCharacter
// for a random id (-1) as well as for a requested one (777), and the count must not move.
TEST_F(Characters, FullTableRefusesCreationAndTheGameGoesOn) {
    for (int i = 0; i < kMaxCountedCharacters; ++i) {
        uint16_t index = NewCharacter(-1);
        ASSERT_EQ(index, i);
        CharacterAt(index)->state = 3;
    }
    EXPECT_EQ(NewCharacter(-1), kNoCharacter);
    EXPECT_EQ(NewCharacter(777), kNoCharacter);
    EXPECT_EQ(CharacterCount(), kMaxCountedCharacters);
    // A freed record is taken again, so creation works once there is room.
    CharacterAt(100)->state = 0;
    // Only record 100 is free, so it must be the one returned, and since it was already counted
    // the count stays at the cap.
    EXPECT_EQ(NewCharacter(777), 100);
    // The unary plus hands the macro a copy of the value rather than a reference to the record's
    // field.
    EXPECT_EQ(+CharacterAt(100)->id, 777);
    EXPECT_EQ(CharacterCount(), kMaxCountedCharacters);
}

// Passing -1 asks for a random id. The set's insert reports false for a duplicate, so 300
// successful inserts prove the ids distinct. They must also stay below 16384, and each must
// reappear in the low 16 bits of its record's unique id.
TEST_F(Characters, RandomIdsAreDistinctAmongCountedRecords) {
    std::set<uint16_t> ids;
    for (int i = 0; i < 300; ++i) {
        uint16_t index = NewCharacter(-1);
        ASSERT_NE(index, kNoCharacter);
        UniverseCharacter* c = CharacterAt(index);
        c->state = 3;
        EXPECT_EQ(index, i);
        EXPECT_LT(+c->id, 16384);
        EXPECT_TRUE(ids.insert(+c->id).second) << +c->id;
        EXPECT_EQ(+c->index, index);
        EXPECT_EQ(+c->uniqueId & 0xFFFF, uint32_t(+c->id));
    }
}

TEST_F(Characters, ReusedRecordIsClearedAndGetsFreshLists) {
    uint16_t index = NewCharacter(5);
    UniverseCharacter* c = CharacterAt(index);
    c->state = 4;
    c->money = 999;
    std::strcpy(c->name, "Vela");
    ASSERT_NE(CharacterHistoryList(index), nullptr);
    EXPECT_EQ(CharacterHistoryList(index)->Count(), 0);
    EXPECT_NE(+c->historyList, 0u);
    // Kept for the comparison after reuse: the second creation asks for the same id 5, so the
    // unique ids can differ only in the bits above the low 16.
    const uint32_t oldUid = c->uniqueId;
    c->state = 0;
    EXPECT_EQ(NewCharacter(5), index);
    EXPECT_EQ(+c->money, 0);
    EXPECT_EQ(c->name[0], '\0');
    EXPECT_NE(+c->uniqueId, oldUid);
    EXPECT_EQ(+c->bountyTotal, 0);
    EXPECT_NE(CharacterBountyList(index), nullptr);
}

TEST_F(Characters, LookupByUniqueIdSeesOnlyLiveRecords) {
    // A record stays free (state 0) until its creator sets a state.
    uint16_t a = NewCharacter(10);
    // The record made for id 10 still has state 0, so the request for id 12 takes the same place.
    EXPECT_EQ(NewCharacter(12), a);
    // State 2 is enough to keep the place from being reused, so the next creation gets another
    // index, yet both lookups must still pass over it.
    CharacterAt(a)->state = 2;  // a spectator is not a live character
    uint16_t b = NewCharacter(11);
    ASSERT_NE(a, b);
    CharacterAt(b)->state = 3;
    EXPECT_EQ(FindCharacterByUniqueId(+CharacterAt(a)->uniqueId), nullptr);
    EXPECT_EQ(FindCharacterIndexByUniqueId(+CharacterAt(a)->uniqueId), kNoCharacter);
    EXPECT_EQ(FindCharacterByUniqueId(+CharacterAt(b)->uniqueId), CharacterAt(b));
    EXPECT_EQ(FindCharacterIndexByUniqueId(+CharacterAt(b)->uniqueId), b);
}

// One function resolves the unique ids of ships and of characters, and the caller's buffer size
// limits what it writes.
TEST_F(Characters, NameByUniqueIdPrefersTheObjectThenTheCharacter) {
    GalObj* ship = Make(1);
    std::strcpy(ship->name, "Kestrel");
    uint16_t ci = NewCharacter(-1);
    CharacterAt(ci)->state = 3;
    std::strcpy(CharacterAt(ci)->name, "Orrin Tal");
    char buffer[32];
    EXPECT_STREQ(GetNameByUniqueId(+ship->uniqueId, buffer, sizeof buffer), "Kestrel");
    EXPECT_STREQ(GetNameByUniqueId(+CharacterAt(ci)->uniqueId, buffer, sizeof buffer), "Orrin Tal");
    // Four bytes hold three letters and the terminator, so "Kestrel" is cut to "Kes".
    char small[4];
    EXPECT_STREQ(GetNameByUniqueId(+ship->uniqueId, small, sizeof small), "Kes");
}

class CharacterNames : public UniverseHarness {
protected:
    // The text table is put in place by the constructor, which gtest runs before SetUp. The tests
    // below expect "Wreck" from it.
    CharacterNames() { fixtureTexts[10132] = textc::BuildTextTable({{"Destroyed", "Wreck", 1}}); }
};

// The second character takes over the same index under a new unique id. Looking up the old id must
// give the destroyed text and not the name of the record's new holder.
TEST_F(CharacterNames, DeadCharacterWhoseRecordWasReusedIsDestroyed) {
    uint16_t ci = NewCharacter(-1);
    CharacterAt(ci)->state = 3;
    const uint32_t oldUid = CharacterAt(ci)->uniqueId;
    CharacterAt(ci)->state = 0;
    ASSERT_EQ(NewCharacter(-1), ci);
    CharacterAt(ci)->state = 3;
    char buffer[64];
    EXPECT_STREQ(GetNameByUniqueId(oldUid, buffer, sizeof buffer), "Wreck");
    // An id that no record here can have: its low half 0x5678 is 22136, above the 16384 limit of
    // random ids.
    EXPECT_STREQ(GetNameByUniqueId(0x12345678, buffer, sizeof buffer), "Wreck");
}


// A live character of a career (NPCs get a pilot record with the given personality and skills).
uint16_t MakeCharacter(int state, int career, const char* name = "",
                       std::array<int, 3> values = {0, 0, 0}, std::array<int, 3> skills = {0, 0, 0}) {
    const uint16_t index = NewCharacter(-1);
    UniverseCharacter* c = CharacterAt(index);
    // Setting the state right away claims the record; until then another NewCharacter call could
    // return the same index.
    c->state = static_cast<uint8_t>(state);
    c->career = static_cast<uint8_t>(career);
    std::snprintf(c->name, sizeof c->name, "%s", name);
    // Only state 3 gets a pilot record, so the personality and skill arguments have no effect for
    // other states.
    if (state == 3) {
        uint16_t handle = 0;
        auto* p = static_cast<PilotRecord*>(DREXL_NewHandle(&handle, sizeof(PilotRecord)));
        c->auxHandle = handle;
        std::memset(p, 0, sizeof *p);
        // The first and third values are stored unsigned and the second signed: 200 stays positive
        // in valueA, while a negative number given there would turn into a large positive one.
        p->valueA = static_cast<uint8_t>(values[0]);
        p->valueB = static_cast<int8_t>(values[1]);
        p->valueC = static_cast<uint8_t>(values[2]);
        for (int k = 0; k < 3; ++k) p->skills[k] = static_cast<int8_t>(skills[k]);
        // This releases the pointer only; the record lives on through the handle stored in
        // auxHandle.
        DREXL_UnRequest(p);
    }
    return index;
}

class Relations : public UniverseHarness {};

TEST_F(Relations, SameCareerFloorHoldsUnlessForced) {
    struct Case {
        int careerA, careerB, start, value, force, stored;
    };
    const Case cases[] = {
        {8, 8, 30, -50, 0, 4},     // Mars members keep 4
        {8, 8, 30, -50, 1, -50},   // unless forced
        {8, 8, 2, -50, 0, 2},      // an attitude already below 4 stays
        {7, 7, 30, -50, 0, 4},     // Earth
        {1, 1, 30, -50, 0, 4},     // pirates
        {2, 2, 30, -50, 0, -50},   // mercenaries have no floor
        {1, 7, 30, -50, 0, -50},   // a pirate and an Earth character
        {8, 8, 30, 120, 0, 100},   // the upper bound still holds
    };
    for (const Case& t : cases) {
        // Each case starts from an emptied table, so no attitude from the case before can leak in.
        InitCharacterDatabase();
        const uint16_t a = MakeCharacter(3, t.careerA), b = MakeCharacter(3, t.careerB);
        // The start value is forced, so the same-career floor can't alter it. That matters for the
        // case that has to begin at 2, below the floor.
        SetCharacterAttitude(a, b, t.start, -100, 100, 1);
        // The result depends on the stored value as well as the new one: from 30, a request for
        // -50 stops at 4, but from 2 it leaves 2.
        EXPECT_EQ(SetCharacterAttitude(a, b, t.value, -100, 100, t.force), t.stored)
            << t.careerA << "/" << t.careerB << " from " << t.start;
        EXPECT_EQ(GetCharacterAttitude(a, b), t.stored);
    }
    // The floor replaces a caller's lower bound and lifts an upper bound below it.
    const uint16_t a = MakeCharacter(3, 7), b = MakeCharacter(3, 7);
    SetCharacterAttitude(a, b, 50, -100, 100, 1);
    // The caller's range -100..-20 becomes 4..4 once the floor replaces the lower bound and lifts
    // the upper one, so -10 is stored as 4.
    EXPECT_EQ(SetCharacterAttitude(a, b, -10, -100, -20, 0), 4);
    EXPECT_EQ(ClampValue(5, 0, 3), 3);
    EXPECT_EQ(ClampValue(-5, 0, 3), 0);
    EXPECT_EQ(ClampValue(2, 0, 3), 2);
}

// The three characters separate the rules: a player (state 4) who shares career 7 with the new
// NPC, and an NPC of career 8. The default personalities are all zero, so no tuning by signs adds
// to the seeded numbers.
TEST_F(Relations, SeedingGivesSelfHundredAndCareerPairsTen) {
    const uint16_t earth = MakeCharacter(4, 7), mars = MakeCharacter(3, 8);
    const uint16_t n = MakeCharacter(3, 7);
    DNCInitAttitudes(n);
    EXPECT_EQ(GetCharacterAttitude(n, n), 100);
    EXPECT_EQ(GetCharacterFamiliarity(n, n), 100);
    EXPECT_EQ(GetCharacterAttitude(n, earth), 10);
    EXPECT_EQ(GetCharacterFamiliarity(n, earth), 10);
    EXPECT_EQ(GetCharacterAttitude(n, mars), 0);
    // NPCs are seeded toward the new character too; players are not.
    EXPECT_EQ(GetCharacterAttitude(mars, n), 0);
    // The two directions are separate entries. The new NPC holds 10 toward this player, but the
    // player's own attitude is left at 0 although the careers match.
    EXPECT_EQ(GetCharacterAttitude(earth, n), 0);
}

// Each of the three value and skill pairs adds 2 for equal signs, takes 2 for opposite signs and
// gives nothing when either is zero. For values 1, -1, 1 against skills 1, 1, 1 that is 2 - 2 + 2
// = 2.
TEST_F(Relations, PersonalityTuningBySigns) {
    struct Case {
        std::array<int, 3> values, skills;
        int delta;
    };
    const Case cases[] = {
        {{1, 1, 1}, {1, 1, 1}, 6},        // three equal signs
        {{1, -1, 1}, {1, 1, 1}, 2},       // two equal, one different
        {{1, -1, 0}, {-1, 1, 5}, -4},     // two different, a zero value counts nothing
        {{0, 0, 0}, {5, 5, 5}, 0},        // zero signs change nothing
        {{200, -3, 9}, {-1, -3, 0}, 0},   // A is unsigned (200 > 0) against -1: -2; B equal: +2
    };
    for (const Case& t : cases) {
        InitCharacterDatabase();
        // Both characters get the same values and skills, so the expected number is the same in
        // either direction. Careers 2 and 5 differ, which keeps the career bonus of 10 out of the
        // sum.
        const uint16_t other = MakeCharacter(3, 2, "", t.values, t.skills);
        const uint16_t n = MakeCharacter(3, 5, "", t.values, t.skills);
        DNCInitAttitudes(n);
        EXPECT_EQ(GetCharacterAttitude(n, other), t.delta);
        EXPECT_EQ(GetCharacterAttitude(other, n), t.delta);
    }
}

// The object functions go through each object's characterIndex to the same matrix, so a change
// made through the ships shows up between the characters a and b.
TEST_F(Relations, ObjectsWithoutCharacterReadZero) {
    const uint16_t a = MakeCharacter(3, 2), b = MakeCharacter(3, 2);
    SetCharacterAttitude(a, b, 40, -100, 100, 1);
    GalObj* x = Make(1);
    GalObj* y = Make(1);
    x->characterIndex = a;
    y->characterIndex = b;
    EXPECT_EQ(GetObjectAttitude(x, y), 40);
    EXPECT_EQ(AddObjectAttitude(x, y, 5, -100, 100, 0), 45);
    // Once one side has no character, reads give 0 and a set returns 0 without storing: the pair
    // keeps the 45 written before.
    y->characterIndex = kNoCharacter;
    EXPECT_EQ(GetObjectAttitude(x, y), 0);
    EXPECT_EQ(GetObjectFamiliarity(y, x), 0);
    EXPECT_EQ(SetObjectAttitude(x, y, 10, -100, 100, 0), 0);
    EXPECT_EQ(GetCharacterAttitude(a, b), 45);
    // Familiarity obeys the caller's bounds too: adding 70 stops at the upper bound of 60.
    EXPECT_EQ(AddCharacterFamiliarity(a, b, 70, -100, 60), 60);
}

class CharacterTable : public UniverseHarness {};

TEST_F(CharacterTable, UniqueIdsCountUpPerIdAndFreedRecordsAreReused) {
    const uint16_t a = NewCharacter(500);
    const uint32_t first = CharacterAt(a)->uniqueId;
    CharacterAt(a)->state = 0;
    EXPECT_EQ(NewCharacter(500), a);
    // The counter sits above the low 16 bits, so a step of 0x10000 gives a new unique id while the
    // id 500 stays readable in the lower half.
    EXPECT_EQ(CharacterAt(a)->uniqueId, first + 0x10000);
    EXPECT_EQ(CharacterAt(a)->uniqueId & 0xFFFF, 500u);
}

// The records in states 1 and 2 carry the same name and come first in the table, so finding the
// third proves that they are skipped. A match needs the whole name in the same letter case; a
// prefix or a null name finds nothing.
TEST_F(CharacterTable, FindByNameSkipsInactiveRecordsAndLetterCase) {
    MakeCharacter(1, 7, "Iris Vane");
    MakeCharacter(2, 7, "Iris Vane");
    const uint16_t live = MakeCharacter(4, 7, "Iris Vane");
    MakeCharacter(3, 8, "iris vane");
    EXPECT_EQ(FindCharacterByName("Iris Vane"), CharacterAt(live));
    EXPECT_EQ(FindCharacterByName("IRIS VANE"), nullptr);
    EXPECT_EQ(FindCharacterByName("Iris"), nullptr);
    EXPECT_EQ(FindCharacterByName(nullptr), nullptr);
}

TEST_F(CharacterTable, ListCopiesAreIndependentOfTheSource) {
    const uint16_t n = MakeCharacter(3, 7, "Owen Marsh");
    UniverseCharacter* c = CharacterAt(n);
    {
        PilotRecord* p = LockPilotRecord(*c);
        ASSERT_NE(p, nullptr);
        p->dynamic = 1;
        p->knowledgeList = NewCharacterList();
        p->need = 42;
        CharacterList(p->knowledgeList)->PushFront(new BountyEntry(3, 4));
        ReleasePilotRecord(p);
    }
    // Entries go in at the front, so the later one, placer 12 with 500, is the first one read back
    // below.
    CharacterBountyList(n)->PushFront(new BountyEntry(11, 250));
    CharacterBountyList(n)->PushFront(new BountyEntry(12, 500));
    // A plain struct copy shares the source's list handles and pilot record handle.
    // CopyCharacterLists then has to replace them with handles of the copy's own, or freeing the
    // source would take the copy's data along.
    UniverseCharacter copy = *c;
    CopyCharacterLists(*c, copy);
    EXPECT_NE(+copy.bountyList, +c->bountyList);
    EXPECT_NE(+copy.historyList, +c->historyList);
    EXPECT_NE(+copy.auxHandle, +c->auxHandle);
    // The source goes; the copy keeps everything.
    FreeCharacterLists(*c);
    c->state = 0;
    EntryList* bounties = CharacterList(copy.bountyList);
    ASSERT_NE(bounties, nullptr);
    ASSERT_EQ(bounties->Count(), 2);
    auto* top = static_cast<BountyEntry::Record*>(bounties->First()->Data());
    EXPECT_EQ(top->placer, 12);
    EXPECT_EQ(top->amount, 500);
    // The pilot record and the knowledge list inside it must both have been duplicated, since the
    // source's are already freed here.
    const PilotRecord* p = LockPilotRecord(copy);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->need, 42);
    ASSERT_NE(CharacterList(p->knowledgeList), nullptr);
    EXPECT_EQ(CharacterList(p->knowledgeList)->Count(), 1);
    ReleasePilotRecord(p);
    FreeCharacterLists(copy);
    // After the free, the copy's list field must no longer lead to a list.
    EXPECT_EQ(CharacterList(+copy.bountyList), nullptr);
}

// Mission numbers run from 1 to 99 and map to bytes 0 to 98. Numbers outside that range are
// ignored on writing and read as 0.
TEST_F(CharacterTable, MissionBytesStayInsideTheRecord) {
    const uint16_t n = MakeCharacter(4, 7);
    UniverseCharacter* c = CharacterAt(n);
    // Remembered so that the last check can show that no write strayed into this field.
    const uint8_t trainingBefore = c->trainingLevel;
    for (int m : {0, 100, 126, 255, -1}) {
        SetMissionByte(*c, m, 9);
        EXPECT_EQ(GetMissionByte(*c, m), 0) << m;
    }
    SetMissionByte(*c, 1, 3);
    // The highest valid number lands in byte 98, which catches an index that is off by one at the
    // upper end.
    SetMissionByte(*c, 99, 7);
    EXPECT_EQ(c->missions[0], 3);
    EXPECT_EQ(c->missions[98], 7);
    EXPECT_EQ(GetMissionByte(*c, 99), 7);
    EXPECT_EQ(c->trainingLevel, trainingBefore);
}

}  // namespace
