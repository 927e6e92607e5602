// The tick clock, the stopwatch and the game clock over the platform's injectable clock.
#include "foundation/clocks.h"

#include <cstring>

#include "platform/clock.h"

namespace {

// Month counts from 1 here but from 0 in std::tm. An isDst of 0 reads the hour as standard time,
// while -1 lets mktime decide from the time zone's rules.
int32_t LocalCalendarTime(int year, int month, int day, int hour, int isDst) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_isdst = isDst;
    return static_cast<int32_t>(std::mktime(&t));
}

}  // namespace

uint32_t GetCentiseconds() { return plat::CentisecondTicks(); }

void Stopwatch::Start(const char* label) {
    start_ = static_cast<uint32_t>(plat::GetClock().Counter());
    std::memset(label_, 0, sizeof label_);
    if (label) std::strncpy(label_, label, sizeof label_ - 1);
}

bool Stopwatch::Restart() {
    start_ = static_cast<uint32_t>(plat::GetClock().Counter());
    return true;
}

// Unsigned subtraction stays right across one wrap: a start of 0xFFFFFFF0 and a counter of 0x10
// give 32.
uint32_t Stopwatch::Elapsed() const { return static_cast<uint32_t>(plat::GetClock().Counter()) - start_; }

void GameClock::SetGameEpoch() { epoch_ = LocalCalendarTime(1997, 1, 23, 8, 0); }

void GameClock::SetTrainingEpoch() { epoch_ = LocalCalendarTime(1993, 7, 14, 8, -1); }

uint32_t GameClock::Now() const { return counter_ ? *counter_ * 4u : 0u; }

uint32_t GameClock::Stamp() const {
    if (!counter_) return 0;
    // 250 steps are 10 seconds of game time and give 24000 / 100 = 240, so 24 units make a second
    // and the modulus is 86,400 seconds, one day.
    return (*counter_ * 96u) / 100u % 2073600u;
}

// Whole seconds only: 24 steps are 96 hundredths and add 0.
int64_t GameClock::CalendarSeconds() const { return static_cast<int64_t>(epoch_) + Now() / 100u; }

std::tm GameClock::LocalDate() const {
    const std::time_t t = static_cast<std::time_t>(CalendarSeconds());
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

GameClock& GetGameClock() {
    static GameClock clock;
    return clock;
}

// Only the last two digits of the year survive, so 2005 shows as 2105.
int DisplayYear(const std::tm& date) { return 2100 + (date.tm_year + 1900) % 100; }
