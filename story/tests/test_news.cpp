// News headlines: posting, faction bits, who is told, and the client's sorted, filtered rows.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "story/services.h"

namespace {

// Supplies the headline text to BuildNewsRows; the slot number in it ties a finished row to its
// slot.
std::string TextOf(int slot) { return "Bulletin " + std::to_string(slot); }

// Every test starts with an empty record and no headline read, then posts into the record and
// looks at the rows built from it.
class News : public ::testing::Test {
protected:
    void SetUp() override {
        // Row texts contain clock times, so the zone is fixed to keep the machine's own zone out
        // of them; tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        std::memset(&record, 0, sizeof record);
        std::memset(read, 0, sizeof read);
    }
    // Slots of the rows, in order.
    std::vector<int> Slots(int career) {
        std::vector<int> slots;
        for (const NewsRow& r : BuildNewsRows(record, read, career, 0, &TextOf)) slots.push_back(r.slot);
        return slots;
    }
    NewsRecord record;
    // One byte per slot; nonzero means the player has read that headline.
    uint8_t read[kHeadlineSlots];
};

TEST_F(News, EqualTimesListInSlotOrderNewestFirst) {
    MarkHeadlinePosted(record, 40, 7, 5000);
    MarkHeadlinePosted(record, 12, 7, 5000);
    MarkHeadlinePosted(record, 30, 7, 9000);
    MarkHeadlinePosted(record, 3, 7, 100);
    // Slots 12 and 40 share the time 5000. Slot 12 comes first although it was posted later, so
    // the posting order does not matter.
    EXPECT_EQ(Slots(7), (std::vector<int>{30, 12, 40, 3}));
}

// Subtracting such times in 32 bits would overflow, for example INT_MAX minus INT_MIN, and turn
// the order round.
TEST_F(News, TimesNearTheEndsOfTheRangeSortRight) {
    MarkHeadlinePosted(record, 1, 2, INT_MAX);
    MarkHeadlinePosted(record, 2, 2, INT_MAX - 1);
    MarkHeadlinePosted(record, 3, 2, INT_MIN);
    MarkHeadlinePosted(record, 4, 2, -5);
    MarkHeadlinePosted(record, 5, 2, 0);
    EXPECT_EQ(Slots(2), (std::vector<int>{1, 2, 5, 4, 3}));
}

TEST_F(News, FactionsSeeOnlyTheirHeadlines) {
    MarkHeadlinePosted(record, 10, 7, 100);  // Earth only
    MarkHeadlinePosted(record, 11, 8, 200);  // Mars only
    MarkHeadlinePosted(record, 12, 2, 300);  // everybody else
    // Adds a faction to those already set: slot 12 stays visible to careers 1 and 2.
    SetHeadlineFaction(record, 12, 8);       // and Mars
    EXPECT_EQ(Slots(8), (std::vector<int>{12, 11}));
    EXPECT_EQ(Slots(7), (std::vector<int>{10}));
    EXPECT_EQ(Slots(1), (std::vector<int>{12}));
    EXPECT_EQ(Slots(2), (std::vector<int>{12}));
    // Slot numbers outside the range are reported by a false return.
    EXPECT_FALSE(MarkHeadlinePosted(record, 211, 7, 1));
    EXPECT_FALSE(MarkHeadlinePosted(record, -1, 7, 1));
}

// Clearing resets the active and faction marks, which is enough to hide a headline; the stored
// time remains.
TEST_F(News, ClearingKeepsTheTimes) {
    MarkHeadlinePosted(record, 9, 8, 4242);
    ClearNewsHeadlines(record);
    EXPECT_EQ(record.active[9], 0);
    EXPECT_EQ(record.factions[9], 0);
    EXPECT_EQ(+record.postedAt[9], 4242);
    EXPECT_TRUE(Slots(8).empty());
}

TEST_F(News, RowsMarkUnreadHeadlines) {
    // 8:00 of the game's first day plus 90 minutes of game time (hundredths of a second).
    const int32_t epoch = 8 * 3600;
    // 540000 hundredths are 5400 seconds; added to the epoch's 28800 they make 34200 seconds, or
    // 09:30.
    MarkHeadlinePosted(record, 7, 7, 90 * 60 * 100);
    MarkHeadlinePosted(record, 8, 7, 0);
    read[8] = 1;
    const std::vector<NewsRow> rows = BuildNewsRows(record, read, 7, epoch, &TextOf);
    ASSERT_EQ(rows.size(), 2u);
    // The unread mark has its own columns, left blank for a read headline, so the times stay
    // aligned.
    EXPECT_EQ(rows[0].text, " *      09:30   Bulletin 7");
    EXPECT_EQ(rows[0].slot, 7);
    EXPECT_EQ(rows[1].text, "        08:00   Bulletin 8");
    const std::vector<ListControlMessage> list = NewsListMessages(rows);
    // One leading message, then two for each row: the first carries the text, the second the slot
    // as its data. Two rows give 1 + 2 * 2 = 5.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].message, 39);
    EXPECT_EQ(list[1].message, 27);
    EXPECT_EQ(list[1].text, rows[0].text);
    EXPECT_EQ(list[2].message, 69);
    EXPECT_EQ(list[2].data, 7);
    EXPECT_EQ(list[4].row, 1);
    EXPECT_EQ(list[4].data, 8);
}

TEST(NewsNotices, WhoIsTold) {
    // The news switch decides; the personal-message switch beside it does not.
    struct Case {
        int state, notices, personal, career, posting;
        bool told;
    };
    // A notice needs state 4, the switch on and a matching faction. A posting for 2 reaches
    // careers 1 and 2, while a posting for 1 does not reach career 2.
    const Case cases[] = {
        {4, 1, 1, 7, 7, true},  {4, 0, 1, 7, 7, false}, {4, 1, 0, 7, 7, true},  {3, 1, 1, 7, 7, false},
        {1, 1, 1, 7, 7, false}, {4, 1, 1, 8, 7, false}, {4, 1, 1, 1, 2, true},  {4, 0, 1, 1, 2, false},
        {4, 1, 1, 2, 2, true},  {4, 1, 1, 2, 1, false},
    };
    for (const Case& t : cases) {
        // Zeroed first, so that only the four fields set below can influence the answer.
        UniverseCharacter c{};
        c.state = static_cast<uint8_t>(t.state);
        c.newsNotices = static_cast<uint8_t>(t.notices);
        c.personalMessages = static_cast<uint8_t>(t.personal);
        c.career = static_cast<uint8_t>(t.career);
        EXPECT_EQ(WantsHeadlineNotice(c, t.posting), t.told)
            << t.state << t.notices << t.personal << t.career << t.posting;
    }
}

}  // namespace
