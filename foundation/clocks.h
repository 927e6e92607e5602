#pragma once
// The program's three clocks, all read from the platform's installed clock: the tick clock in
// hundredths of a second, the stopwatch over the high-resolution counter, and the game clock
// that turns the server's step counter into game time and a calendar date.
#include <cstdint>
#include <ctime>

// Hundredths of a second since the system started; wraps with the millisecond count (~49.7 days).
uint32_t GetCentiseconds();

// Measures short intervals in counter units (TicksPerSecond a second).
class Stopwatch {
public:
    // Takes the counter and keeps the label (at most 29 characters).
    void Start(const char* label);
    // Takes the counter again; true when the counter could be read.
    bool Restart();
    // Counter units since the start, on the low 32 bits with wrap-around.
    uint32_t Elapsed() const;
    // The counter's rate, a constant.
    static constexpr uint32_t TicksPerSecond() { return 1193000; }
    const char* Label() const { return label_; }

private:
    uint32_t start_ = 0;
    char label_[30] = {};
};

// Game time from a step counter owned by someone else (one step = 4 ticks).
class GameClock {
public:
    // Epoch := 23 January 1997, 08:00:00 local standard time.
    void SetGameEpoch();
    // Epoch := 14 July 1993, 08:00:00 local time.
    void SetTrainingEpoch();
    // The step counter to read from now on (null: none).
    void SetCounter(const uint32_t* counter) { counter_ = counter; }
    // Game time in hundredths of a second: the counter times 4, wrapping at 2^32. 0 without a
    // counter.
    uint32_t Now() const;
    // Calendar time of the epoch in seconds.
    int32_t GetEpoch() const { return epoch_; }
    // A time of day that repeats: ((counter * 96) mod 2^32) / 100, modulo 2,073,600. 0 without a
    // counter.
    uint32_t Stamp() const;
    // The calendar date of the current game time: epoch + game time / 100, in seconds.
    int64_t CalendarSeconds() const;
    // That date in local time.
    std::tm LocalDate() const;

private:
    int32_t epoch_ = 0;
    const uint32_t* counter_ = nullptr;
};

// The one game clock of the program.
GameClock& GetGameClock();

// The year as the date screens print it: the century is written as 21 (1997 shows as 2197).
int DisplayYear(const std::tm& date);
