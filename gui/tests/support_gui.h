#pragma once
// Shared fixture of the toolkit's tests: the built archives of the default data set, a
// recording render device that serves the interface images from the archives, a clock the test
// drives, the null input back end with a mouse, and fatal reports turned into exceptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/testing/recording_device.h"
#include "foundation/drexl.h"
#include "media/services.h"
#include "gui/services.h"
#include "platform/clock.h"

// Thrown by the fatal reporter while a test runs.
struct GuiFatal {
    std::string message;
    std::string function;
};

// A clock that moves only when told (and by every read when stepPerRead is set).
class TestClock : public plat::Clock {
public:
    uint32_t Milliseconds() override {
        const uint32_t now = ms;
        ms += stepPerRead;
        if (onRead) onRead(now);
        return now;
    }
    uint64_t Counter() override { return uint64_t(ms) * 1000; }
    void Sleep(uint32_t amount) override {
        ms += amount;
        sleeps.push_back(amount);
    }
    int64_t WallSeconds() override { return 0; }
    uint32_t ms = 100000;
    uint32_t stepPerRead = 0;
    std::vector<uint32_t> sleeps;
    // Called on every read (tests script input by the time).
    std::function<void(uint32_t)> onRead;
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Advances the clock by ticks of 1/100 s.
    void Tick(int ticks) { clock_.ms += uint32_t(ticks) * 10; }
    // Builds a window from definition text.
    Window* FromText(const std::string& text, const char* name);
    // The draw calls logged since the last clear, without size queries.
    std::vector<std::string> DrawCalls() const;
    // A pointer record at (x, y) with the given buttons held.
    MouseState* At(int32_t x, int32_t y, uint32_t buttons = 0);

    Lu_RecordingDevice device_;
    TestClock clock_;
    MouseState pointer_;
};

// The recorded sounds (id, pan) the audio stand-in was asked to play; cleared by SetUp.
struct PlayedSound {
    uint32_t id;
    int pan;
};
const std::vector<PlayedSound>& PlayedSounds();

// A window that records the notifications its controls send it.
class RecordingWindow : public Window {
public:
    void OnCommand(const char* controlId, int code) override {
        reports.emplace_back(controlId, code);
        Window::OnCommand(controlId, code);
    }
    std::vector<std::pair<std::string, int>> reports;
    int Count(const char* id, int code) const {
        int n = 0;
        for (const auto& r : reports) n += (r.first == id && r.second == code) ? 1 : 0;
        return n;
    }
};

