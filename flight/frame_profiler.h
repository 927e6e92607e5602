#pragma once
// The frame profiler: times the game loops' passes by category (simulation, drawing, network,
// pacing wait, the rest) and shows frames per second, the share of each category and the
// bandwidth in the corner of the flight view. Times are in ticks of 1/100 s; every 25 frames
// the running totals are published.
#include <cstdint>

class FrameProfilerState {
public:
    static constexpr int kCategories = 6;
    static constexpr int kMaxDepth = 15;
    static constexpr int kPublishEvery = 25;

    // Clears every total, count and the section stack, forgets the publication and switches
    // the profiler on or off.
    void Toggle();
    void BeginFrame();
    void EnterSection(int category);
    void LeaveSection(int category);
    void EndFrame();
    // "FPS" of the last publication as "%d.%02d", or "----" before one (or for a zero total).
    const char* FormatFPS(char* out, int room) const;
    // Draws the read-out with its top-left corner at (x, y) while enabled.
    void DrawReadout(int32_t x, int32_t y);

    bool Enabled() const { return enabled_ != 0; }
    bool Published() const { return published_ != 0; }
    int32_t Depth() const { return depth_; }
    int32_t PublishedTotal() const { return publishedTotal_; }
    int32_t PublishedCategory(int c) const { return publishedCategory_[c]; }
    int32_t Bandwidth() const { return bandwidth_; }

private:
    uint8_t enabled_ = 0;
    uint8_t published_ = 0;
    int32_t frameCount_ = 0;
    uint32_t frameStart_ = 0;
    int32_t runningTotal_ = 0;
    int32_t publishedTotal_ = 0;
    int32_t depth_ = 0;
    uint8_t sectionCategory_[kMaxDepth + 1] = {};
    uint32_t sectionStart_[kMaxDepth + 1] = {};
    int32_t nested_[kMaxDepth + 1] = {};
    int32_t running_[kCategories] = {};
    int32_t publishedCategory_[kCategories] = {};
    int32_t bandwidth_ = 0;
};

// The program's one profiler, off at start.
extern FrameProfilerState FrameProfiler;

// Bytes the game links have sent since the last read-out (the link layer counts, the read-out
// resets it).
extern uint32_t LinkBytesSent;

// A section of the profiler for the life of a scope.
class ProfileSection {
public:
    explicit ProfileSection(int category) : category_(category) { FrameProfiler.EnterSection(category); }
    ~ProfileSection() { FrameProfiler.LeaveSection(category_); }
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;

private:
    int category_;
};
