// The tick clock, the stopwatch and the game clock on a fake platform clock, with the time
// zone pinned.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/clocks.h"
#include "platform/clock.h"

namespace {

// Saves the TZ variable and puts it back, or removes it if there was none, so that a pinned zone
// does not reach later tests.
class PinnedZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadZone_ = tz != nullptr;
        // The text is copied because a later setenv can invalidate the pointer from getenv.
        if (tz) oldZone_ = tz;
    }
    void TearDown() override {
        if (hadZone_)
            setenv("TZ", oldZone_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void Pin(const char* zone) {
        setenv("TZ", zone, 1);
        // The C library rereads TZ here; setting the variable alone need not change the zone in
        // use.
        tzset();
    }

private:
    bool hadZone_ = false;
    std::string oldZone_;
};

TEST(TickClock, IsMillisecondsOverTenAndWrapsWithThem) {
    plat::FakeClock fake(12345);
    plat::ScopedClock use(fake);
    EXPECT_EQ(GetCentiseconds(), 1234u);
    fake.SetMilliseconds(0xFFFFFFFFu);
    EXPECT_EQ(GetCentiseconds(), 429496729u);
    fake.Advance(21);  // the millisecond count wraps to 20
    // The wrap comes before the division: 20 / 10 = 2, so the tick count falls back from
    // 429496729.
    EXPECT_EQ(GetCentiseconds(), 2u);
}

TEST(StopwatchTest, ElapsedSurvivesAWrapOfTheLow32Bits) {
    plat::FakeClock fake;
    plat::ScopedClock use(fake);
    fake.SetCounter((uint64_t{5} << 32) + 0xFFFFFF00u);
    Stopwatch w;
    w.Start("frame");
    // The low half falls from 0xFFFFFF00 to 0x100 while the high half rises by one; the difference
    // is 0x200.
    fake.SetCounter((uint64_t{6} << 32) + 0x100u);
    EXPECT_EQ(w.Elapsed(), 0x200u);
    EXPECT_TRUE(w.Restart());
    EXPECT_EQ(w.Elapsed(), 0u);
    // The fake clock's counter moves with its milliseconds, so 1000 of them are one second of
    // ticks.
    fake.Advance(1000);
    EXPECT_EQ(w.Elapsed(), Stopwatch::TicksPerSecond());
}

TEST(StopwatchTest, RateIsTheFixedConstant) { EXPECT_EQ(Stopwatch::TicksPerSecond(), 1193000u); }

TEST(StopwatchTest, LabelKeepsAtMost29Characters) {
    Stopwatch w;
    const std::string forty(40, 'L');
    w.Start(forty.c_str());
    EXPECT_EQ(std::string(w.Label()), forty.substr(0, 29));
    // A shorter label must leave nothing of the longer one behind.
    w.Start("short");
    EXPECT_STREQ(w.Label(), "short");
}

TEST(GameClockTest, NowIsFourTicksAStepAndWraps) {
    GameClock c;
    uint32_t steps = 250;
    c.SetCounter(&steps);
    EXPECT_EQ(c.Now(), 1000u);
    // (2^30 + 3) x 4 is 2^32 + 12, which leaves 12 in 32 bits.
    steps = (1u << 30) + 3u;
    EXPECT_EQ(c.Now(), 12u);
}

TEST(GameClockTest, StampRepeatsDaily) {
    struct Case {
        uint32_t counter;
        uint32_t stamp;
    };
    // The stamp is counter x 96 in 32 bits, / 100, then the remainder by 2,073,600. For 50,000,000
    // the product wraps to 505,032,704, the division gives 5,050,327, and taking away two days
    // leaves 903,127.
    const Case cases[] = {
        {0, 0},
        {1000, 960},
        {2160000, 0},          // 2,160,000 x 96 / 100 = 2,073,600
        {2160001, 0},          // 96 / 100 rounds down
        {2160002, 1},
        {50000000, 903127},    // the product wraps at 2^32 first
        {0xFFFFFFFFu, 1477672},
    };
    GameClock c;
    uint32_t steps = 0;
    // The clock keeps the pointer, so changing steps is enough to move it; the variable must
    // outlive its use.
    c.SetCounter(&steps);
    for (const Case& k : cases) {
        steps = k.counter;
        EXPECT_EQ(c.Stamp(), k.stamp) << k.counter;
    }
}

TEST(GameClockTest, WithoutACounterReadsZero) {
    GameClock c;
    EXPECT_EQ(c.Now(), 0u);
    EXPECT_EQ(c.Stamp(), 0u);
}

TEST_F(PinnedZone, EpochsAreLocalTimes) {
    GameClock c;
    Pin("UTC0");
    c.SetGameEpoch();
    EXPECT_EQ(c.GetEpoch(), 854006400);  // 1997-01-23 08:00:00 UTC
    c.SetTrainingEpoch();
    EXPECT_EQ(c.GetEpoch(), 742636800);  // 1993-07-14 08:00:00 UTC

    Pin("EST5EDT,M4.1.0,M10.5.0");
    c.SetGameEpoch();
    // Eight o'clock local time is 13:00 UTC in winter, five hours later than under UTC0.
    EXPECT_EQ(c.GetEpoch(), 854006400 + 5 * 3600);
    c.SetTrainingEpoch();  // summer: daylight saving in force
    EXPECT_EQ(c.GetEpoch(), 742636800 + 4 * 3600);
}

TEST_F(PinnedZone, DateIsEpochPlusGameTimeWithCentury21) {
    Pin("UTC0");
    GameClock c;
    c.SetGameEpoch();
    uint32_t steps = 0;
    c.SetCounter(&steps);
    std::tm d = c.LocalDate();
    // The year shown is 200 above the epoch's 1997, while month, day and hour are unchanged.
    EXPECT_EQ(DisplayYear(d), 2197);
    EXPECT_EQ(d.tm_mon, 0);
    EXPECT_EQ(d.tm_mday, 23);
    EXPECT_EQ(d.tm_hour, 8);

    // At 25 steps a second, 2,160,000 steps are 86,400 seconds.
    steps = 2160000 + 25 * 90;  // one day and 90 seconds (a step is 4 hundredths)
    d = c.LocalDate();
    EXPECT_EQ(c.CalendarSeconds(), 854006400 + 86400 + 90);
    EXPECT_EQ(d.tm_mday, 24);
    EXPECT_EQ(d.tm_min, 1);
    EXPECT_EQ(d.tm_sec, 30);

    c.SetTrainingEpoch();
    steps = 0;
    EXPECT_EQ(DisplayYear(c.LocalDate()), 2193);
}

TEST(GameClockTest, OneProgramWideInstance) { EXPECT_EQ(&GetGameClock(), &GetGameClock()); }

}  // namespace
