// The scoreboard's model: the count-up starts once the window is in place, steps every third
// frame, stops at the top score and leaves the real scores; ten rows a page in team colours;
// the page buttons' enabling; the emblem's picture cycle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/scoreboard.h"

namespace {

std::vector<ScoreEntry> Entries(int n, int32_t top) {
    std::vector<ScoreEntry> list;
    for (int i = 0; i < n; ++i) {
        ScoreEntry e{};
        std::snprintf(e.name, sizeof e.name, "Pilot %02d", i);
        e.score = i == 0 ? top : 2;
        e.team = static_cast<uint8_t>(i == 0 ? 1 : 255);
        list.push_back(e);
    }
    return list;
}

TEST(Scoreboard, CountUpStopsAtTheTopScore) {
    const std::vector<ScoreEntry> list = Entries(3, 4);
    ScoreboardModel m;
    m.Open();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(m.Frame(list, false)) << "still sliding in";
    EXPECT_EQ(m.CountUp(), 0);
    EXPECT_EQ(m.RowAt(list, 0).score, "0");
    int frames = 0;
    std::vector<int32_t> seen;
    while (m.CountUp() >= 0 && frames < 100) {
        if (m.Frame(list, true)) seen.push_back(m.CountUp());
        ++frames;
        if (m.CountUp() == 1) {
            EXPECT_EQ(m.RowAt(list, 1).score, "1") << "a lower score shows the count";
        }
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, -1}));
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(m.RowAt(list, 0).score, "4");
    EXPECT_EQ(m.RowAt(list, 1).score, "2");
    EXPECT_FALSE(m.Frame(list, true));

    // Team 1 is blue; a row without a team keeps the plain colour.
    const ScoreboardModel::Row coloured = m.RowAt(list, 0);
    EXPECT_TRUE(coloured.coloured);
    EXPECT_EQ(coloured.colour[2], 255);
    EXPECT_FALSE(m.RowAt(list, 1).coloured);

    // Nothing to count: the count-up ends at once; the final scores can be asked for any time.
    const std::vector<ScoreEntry> none;
    m.Open();
    EXPECT_TRUE(m.Frame(none, true));
    EXPECT_EQ(m.CountUp(), -1);
    m.Open();
    m.ShowFinal();
    EXPECT_EQ(m.RowAt(list, 0).score, "4");
}

TEST(Scoreboard, PagesOfTenAndTheirButtons) {
    const std::vector<ScoreEntry> list = Entries(23, 9);
    ScoreboardModel m;
    m.Open();
    struct Step {
        int page;
        bool prev, next;
        int usedRows;
    };
    const Step pages[] = {{0, false, true, 10}, {1, true, true, 10}, {2, true, false, 3}};
    for (const Step& p : pages) {
        SCOPED_TRACE(p.page);
        EXPECT_EQ(m.Page(), p.page);
        EXPECT_EQ(m.PrevEnabled(), p.prev);
        EXPECT_EQ(m.NextEnabled(list), p.next);
        int used = 0;
        for (int j = 0; j < ScoreboardModel::kRowsPerPage; ++j) used += m.RowAt(list, j).used ? 1 : 0;
        EXPECT_EQ(used, p.usedRows);
        EXPECT_EQ(m.RowAt(list, 0).name, list[static_cast<size_t>(p.page * 10)].name);
        m.NextPage(list);
    }
    EXPECT_EQ(m.Page(), 2) << "no page past the end";
    m.PrevPage();
    m.PrevPage();
    m.PrevPage();
    EXPECT_EQ(m.Page(), 0);
    // Exactly ten entries make one page.
    const std::vector<ScoreEntry> ten = Entries(10, 1);
    EXPECT_FALSE(m.NextEnabled(ten));
}

TEST(Scoreboard, EmblemCycle) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 10047},   {199, 10047}, {200, 10048}, {224, 10048},
                                                   {225, 10049}, {250, 10050}, {274, 10050}, {275, 10047}};
    for (const auto& [frame, picture] : cases) EXPECT_EQ(ScoreboardPictureAt(frame), picture) << frame;
}

}  // namespace
