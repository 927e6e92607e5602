// The limits a melee game puts on its root plot and teams: the time limit's alarm, the points
// threshold (the team manager's, or the free-for-all one), and the AI-ship events left enabled.
#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "netgame/scores.h"
#include "story/plot/plot_internal.h"
#include "story/services.h"
#include "story/testing/plot_fixture.h"
#include "universe/tests/support_harness.h"

namespace {

const char* const kSixteenEvents = R"(
events 16
event 1 e1
  PointerMath 1, 1
event 2 e2
  PointerMath 1, 1
event 3 e3
  PointerMath 1, 1
event 4 e4
  PointerMath 1, 1
event 5 e5
  PointerMath 1, 1
event 6 e6
  PointerMath 1, 1
event 7 e7
  PointerMath 1, 1
event 8 e8
  PointerMath 1, 1
event 9 e9
  PointerMath 1, 1
event 10 e10
  PointerMath 1, 1
event 11 e11
  PointerMath 1, 1
event 12 e12
  PointerMath 1, 1
event 13 e13
  PointerMath 1, 1
event 14 e14
  PointerMath 1, 1
event 15 e15
  PointerMath 1, 1
event 16 e16
  PointerMath 1, 1
)";

struct LimitCase {
    const char* name;
    int32_t meleeType;
    int teams;            // a team manager of this many teams (0: none)
    int32_t aiShips;
    int32_t alarmKey;     // the alarm expected (0: none)
    int32_t alarmDuration;
    int32_t alarmEvent;
    int32_t teamThreshold, teamEvent;  // the team manager's (-1: none)
    int32_t freeThreshold, freeEvent;  // the free-for-all limit (-1: none)
    int firstDisabled;    // events from here to 16 are disabled (17: none)
};

class MeleeLimits : public UniverseHarness, public ::testing::WithParamInterface<LimitCase> {
protected:
    void SetUp() override {
        UniverseHarness::SetUp();
        saved_ = LiveSettings();
        SetPlotSerialCounter(1);
        RootPlot().Reset();
        ASSERT_TRUE(OpenFixture(RootPlot(), kSixteenEvents));
        FreeForAllThreshold() = ScoreThresholdEvent{};
    }
    void TearDown() override {
        RootPlot().Close();
        RootPlot().Reset();
        DeleteTeamManager();
        FreeForAllThreshold() = ScoreThresholdEvent{};
        LiveSettings() = saved_;
        UniverseHarness::TearDown();
    }
    SettingsBlock saved_{};
};

TEST_P(MeleeLimits, AreSetByTheMeleeType) {
    const LimitCase& c = GetParam();
    SettingsBlock& s = LiveSettings();
    s.game_type = 0;
    s.game_melee_type = c.meleeType;
    s.game_deathmatch_time = 7;
    s.game_deathmatch_points = 20;
    s.game_deathmatch_ai_ships = c.aiShips;
    s.game_hockey_time = 3;
    s.game_hockey_points = 5;
    if (c.teams) CreateTeamManager(c.teams);
    ApplyMeleePlotLimits();
    const PLOT& root = RootPlot();
    int32_t key = 0, duration = 0, event = 0;
    for (const AlarmEntry& a : root.alarms)
        if (a.key) key = a.key, duration = a.duration, event = a.event;
    EXPECT_EQ(key, c.alarmKey);
    EXPECT_EQ(duration, c.alarmDuration);
    EXPECT_EQ(event, c.alarmEvent);
    const TeamManager* teams = GetTeamManager();
    EXPECT_EQ(teams ? teams->Threshold() : -1, c.teamThreshold);
    EXPECT_EQ(teams ? teams->Event() : -1, c.teamEvent);
    EXPECT_EQ(FreeForAllThreshold().threshold, c.freeThreshold);
    EXPECT_EQ(FreeForAllThreshold().event, c.freeEvent);
    for (int e = 1; e <= 16; ++e) EXPECT_EQ(root.IsEventEnabled(e), e < c.firstDisabled) << "event " << e;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeleeLimits,
    ::testing::Values(
        // Minutes become game time by x 1440.
        LimitCase{"DeathmatchAlone", 0, 0, 2, 17, 7 * 1440, 5, -1, -1, 20, 5, 11},
        LimitCase{"DeathmatchOfTeams", 0, 2, 0, 17, 7 * 1440, 5, 20, 5, -1, -1, 9},
        LimitCase{"DeathmatchWithEveryAIShip", 0, 0, 8, 17, 7 * 1440, 5, -1, -1, 20, 5, 17},
        LimitCase{"DeathmatchWithSevenAIShips", 0, 0, 7, 17, 7 * 1440, 5, -1, -1, 20, 5, 16},
        LimitCase{"Hockey", 1, 2, 2, 3, 3 * 1440, 8, 5, 8, -1, -1, 17},
        // The third melee type has no limits of its own.
        LimitCase{"MeleeTypeTwo", 2, 0, 2, 0, 0, 0, -1, -1, -1, -1, 17}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace
