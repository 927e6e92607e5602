#pragma once
// The program's 15-bit random generator, with the C runtime's contract: seed it, then each
// draw gives 0..32767. The simulation draws from SimRandom(); effects that only the client
// shows draw from ClientRandom(), so a single-player game's simulation does not depend on them.
#include <cstdint>

class Random15 {
public:
    explicit Random15(uint32_t seed = 1) : state_(seed) {}
    void Seed(uint32_t seed) { state_ = seed; }
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }
    uint32_t State() const { return state_; }

private:
    uint32_t state_;
};

constexpr int kRandMax = 32767;

Random15& SimRandom();
Random15& ClientRandom();
