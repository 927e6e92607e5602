/*
 * Measures how long each frame spends in each category and shows the result as text. The game loop
 * calls BeginFrame, then paired EnterSection and LeaveSection calls, then EndFrame once the
 * section stack is empty. Running totals gather over 25 frames and are then copied to the
 * published ones, which FormatFPS and DrawReadout use, so the figures hold still in between.
 */
#include "flight/frame_profiler.h"

#include <cstdio>
#include <cstdlib>

#include "flight/fonts.h"
#include "foundation/clocks.h"

FrameProfilerState FrameProfiler;
uint32_t LinkBytesSent = 0;

namespace {
const char* const kCategoryNames[FrameProfilerState::kCategories] = {"Sim", "Disp", "Net", "Idle", "Other", "Sim2"};
}

void FrameProfilerState::Toggle() {
    // Saved first because the assignment below clears the switch as well.
    const uint8_t was = enabled_;
    *this = FrameProfilerState{};
    enabled_ = was ? 0 : 1;
}

void FrameProfilerState::BeginFrame() {
    if (enabled_ && depth_ == 0) frameStart_ = GetCentiseconds();
}

void FrameProfilerState::EnterSection(int category) {
    if (!enabled_ || category < 0 || category >= kCategories || depth_ >= kMaxDepth) return;
    // Slot 0 is never a section; it only collects the time of the outermost ones. That is why the
    // arrays hold kMaxDepth + 1 entries.
    ++depth_;
    sectionCategory_[depth_] = uint8_t(category);
    sectionStart_[depth_] = GetCentiseconds();
}

void FrameProfilerState::LeaveSection(int category) {
    if (!enabled_ || category < 0 || category >= kCategories || depth_ < 1) return;
    if (sectionCategory_[depth_] != category) return;
    const int32_t elapsed = int32_t(GetCentiseconds() - sectionStart_[depth_]);
    // Time spent in inner sections is taken off, so no tick is charged twice: an outer section of
    // 10 ticks around an inner one of 4 is charged 6. The full 10 are then passed to the level
    // above.
    running_[category] += elapsed - nested_[depth_];
    nested_[depth_ - 1] += elapsed;
    nested_[depth_] = 0;
    --depth_;
}

void FrameProfilerState::EndFrame() {
    if (!enabled_ || depth_ != 0) return;
    runningTotal_ += int32_t(GetCentiseconds() - frameStart_);
    for (int32_t& n : nested_) n = 0;
    if (++frameCount_ < kPublishEvery) return;
    published_ = 1;
    frameCount_ = 0;
    int32_t others = 0;
    for (int c = 0; c < kCategories; ++c)
        if (c != 4) others += running_[c];
    // Category 4 is whatever the others leave: of 50 ticks with 42 accounted for, it gets 8.
    // Anything timed under it directly is replaced.
    running_[4] = runningTotal_ - others;
    for (int c = 0; c < kCategories; ++c) {
        publishedCategory_[c] = running_[c];
        running_[c] = 0;
    }
    publishedTotal_ = runningTotal_;
    runningTotal_ = 0;
}

const char* FrameProfilerState::FormatFPS(char* out, int room) const {
    if (!published_ || publishedTotal_ <= 0) {
        std::snprintf(out, size_t(room), "----");
        return out;
    }
    // 25 frames at 100 ticks a second make 2500 / total: 40 ticks give 62, and 6250 % 100 gives
    // the decimals, "62.50".
    std::snprintf(out, size_t(room), "%d.%02d", 2500 / publishedTotal_, (250000 / publishedTotal_) % 100);
    return out;
}

void FrameProfilerState::DrawReadout(int32_t x, int32_t y) {
    if (!enabled_) return;
    FontTextStyle style;
    style.y = y;
    style.colour = 0xFFFFFF;
    style.font = 0;
    style.flags = 1;
    if (!published_) {
        DrawFontText("Building...", x, style);
        return;
    }
    char text[256], fps[16];
    int n = std::snprintf(text, sizeof text, "FPS:  %s\n\n", FormatFPS(fps, sizeof fps));
    for (int c = 0; c < 5; ++c) {
        // The product is formed in 64 bits so that a large total cannot overflow it.
        const int32_t share = publishedTotal_ > 0 ? int32_t(int64_t(publishedCategory_[c]) * 100 / publishedTotal_) : 0;
        n += std::snprintf(text + n, sizeof text - size_t(n), "%s:  %d%%\n", kCategoryNames[c], share);
    }
    // A smoothed value, one tenth new and nine tenths old: from 0, two readings of 1000 bytes give
    // 100, then 190.
    bandwidth_ = int32_t(0.1 * double(LinkBytesSent) + 0.9 * double(bandwidth_));
    LinkBytesSent = 0;
    const int32_t b = bandwidth_;
    // Shown in units of 8 with thousandths: 20 prints as 2.500. The sign is added by hand for -1
    // to -7, where the whole part is 0 and would lose it.
    std::snprintf(text + n, sizeof text - size_t(n), "BW: %s%d.%03d\n", b < 0 && b / 8 == 0 ? "-" : "", b / 8,
                  (std::abs(b) % 8) * 125);
    DrawFontText(text, x, style);
}
