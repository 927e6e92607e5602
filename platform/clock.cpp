// The system clock over CLOCK_MONOTONIC, and the switch that lets tests install their own.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace plat {
namespace {

uint64_t MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

class SystemClock final : public Clock {
public:
    uint32_t Milliseconds() override { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000ull); }
    uint64_t Counter() override {
        // Split to keep the product inside 64 bits for any uptime.
        const uint64_t ns = MonotonicNanoseconds();
        const uint64_t sec = ns / 1000000000ull, rest = ns % 1000000000ull;
        return sec * kCounterHz + rest * kCounterHz / 1000000000ull;
    }
    void Sleep(uint32_t ms) override {
        timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        timespec rem{};
        while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
    }
    int64_t WallSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }
};

SystemClock& TheSystemClock() {
    static SystemClock clock;
    return clock;
}

Clock* g_installed = nullptr;

}  // namespace

Clock& GetClock() { return g_installed ? *g_installed : TheSystemClock(); }

void SetClock(Clock* clock) { g_installed = clock; }

uint32_t CentisecondTicks() { return GetClock().Milliseconds() / 10; }

}  // namespace plat
