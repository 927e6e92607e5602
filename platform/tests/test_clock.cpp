// The injectable clock: fake readings, the scope guard, and the system clock's units.
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

// Moves a fake clock by hand and checks its readings, puts it in place of the process-wide clock
// for one scope, and then measures the real clock. The fake makes exact comparisons possible,
// while the system clock can only be held to lower bounds.
TEST(FakeClock, AdvanceMovesMillisecondsAndCounterTogether) {
    plat::FakeClock clock(1000);
    clock.Advance(250);
    EXPECT_EQ(clock.Milliseconds(), 1250u);
    // The counter starts at 0 although the milliseconds start at 1000, so it shows the 250 ms
    // advanced and not the total.
    EXPECT_EQ(clock.Counter(), 250ull * plat::kCounterHz / 1000);
    clock.Sleep(750);
    EXPECT_EQ(clock.Milliseconds(), 2000u);
    EXPECT_EQ(clock.Counter(), plat::kCounterHz);
}

TEST(FakeClock, MillisecondsWrapLikeATickCount) {
    plat::FakeClock clock(0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 is 0x10 past the 32-bit range.
    clock.Advance(0x20);
    EXPECT_EQ(clock.Milliseconds(), 0x10u);
}

TEST(InstalledClock, ScopeInstallsAndRemovesTheFake) {
    plat::FakeClock fake(123450, 42);
    {
        plat::ScopedClock scope(fake);
        EXPECT_EQ(&plat::GetClock(), &fake);
        // 123450 ms are 12345 hundredths of a second.
        EXPECT_EQ(plat::CentisecondTicks(), 12345u);
        EXPECT_EQ(plat::GetClock().WallSeconds(), 42);
        plat::GetClock().Sleep(10000);  // a fake sleep returns at once
        EXPECT_EQ(plat::CentisecondTicks(), 13345u);
    }
    EXPECT_NE(&plat::GetClock(), &fake);
}

TEST(SystemClock, SleepMovesEveryReadingByAtLeastItsLength) {
    plat::Clock& clock = plat::GetClock();
    const uint32_t ms0 = clock.Milliseconds();
    const uint64_t c0 = clock.Counter();
    clock.Sleep(30);
    // Unsigned subtraction gives the right span even when the reading wraps between the two calls.
    EXPECT_GE(clock.Milliseconds() - ms0, 30u);
    // 30 ms at 1,193,000 Hz is 35,790 counts.
    EXPECT_GE(clock.Counter() - c0, 35790u - 1193u);
    EXPECT_GT(clock.WallSeconds(), 1600000000);
}

}  // namespace
