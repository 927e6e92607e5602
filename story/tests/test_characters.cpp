// The character table: creation under the cap, reuse, ids, lookups and names by unique id.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "foundation/drexl.h"
#include "foundation/entrylist.h"
#include "foundation/langtext.h"
#include "tools/textc/textcompile.h"
#include "universe/tests/support_harness.h"

namespace {

class Characters : public UniverseHarness {};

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
    EXPECT_EQ(NewCharacter(777), 100);
    EXPECT_EQ(+CharacterAt(100)->id, 777);
    EXPECT_EQ(CharacterCount(), kMaxCountedCharacters);
}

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
        EXPECT_EQ(+c->uniqueId & 0xFFFF, uint32_t(c->id));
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
    EXPECT_EQ(NewCharacter(12), a);
    CharacterAt(a)->state = 2;  // a spectator is not a live character
    uint16_t b = NewCharacter(11);
    ASSERT_NE(a, b);
    CharacterAt(b)->state = 3;
    EXPECT_EQ(FindCharacterByUniqueId(+CharacterAt(a)->uniqueId), nullptr);
    EXPECT_EQ(FindCharacterIndexByUniqueId(+CharacterAt(a)->uniqueId), kNoCharacter);
    EXPECT_EQ(FindCharacterByUniqueId(+CharacterAt(b)->uniqueId), CharacterAt(b));
    EXPECT_EQ(FindCharacterIndexByUniqueId(+CharacterAt(b)->uniqueId), b);
}

TEST_F(Characters, NameByUniqueIdPrefersTheObjectThenTheCharacter) {
    GalObj* ship = Make(1);
    std::strcpy(ship->name, "Kestrel");
    uint16_t ci = NewCharacter(-1);
    CharacterAt(ci)->state = 3;
    std::strcpy(CharacterAt(ci)->name, "Orrin Tal");
    char buffer[32];
    EXPECT_STREQ(GetNameByUniqueId(+ship->uniqueId, buffer, sizeof buffer), "Kestrel");
    EXPECT_STREQ(GetNameByUniqueId(+CharacterAt(ci)->uniqueId, buffer, sizeof buffer), "Orrin Tal");
    char small[4];
    EXPECT_STREQ(GetNameByUniqueId(+ship->uniqueId, small, sizeof small), "Kes");
}

class CharacterNames : public UniverseHarness {
protected:
    CharacterNames() { fixtureTexts[10132] = textc::BuildTextTable({{"Destroyed", "Wreck", 1}}); }
};

TEST_F(CharacterNames, DeadCharacterWhoseRecordWasReusedIsDestroyed) {
    uint16_t ci = NewCharacter(-1);
    CharacterAt(ci)->state = 3;
    const uint32_t oldUid = CharacterAt(ci)->uniqueId;
    CharacterAt(ci)->state = 0;
    ASSERT_EQ(NewCharacter(-1), ci);
    CharacterAt(ci)->state = 3;
    char buffer[64];
    EXPECT_STREQ(GetNameByUniqueId(oldUid, buffer, sizeof buffer), "Wreck");
    EXPECT_STREQ(GetNameByUniqueId(0x12345678, buffer, sizeof buffer), "Wreck");
}

}  // namespace
