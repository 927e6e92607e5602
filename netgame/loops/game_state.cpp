/*
 * Keeps the frame pacing and step counters of a running game in globals and copies the current
 * steps into Sim(). PaceFrame measures a pass into PacedStep, and the next AdvanceSimSteps turns
 * that into SimStep, so a slow pass is made up one pass later.
 */
#include "netgame/loops/game_state.h"

#include "foundation/clocks.h"
#include "platform/clock.h"
#include "universe/services.h"

int32_t PacedStep = 1;
int32_t SimStep = 1;
int32_t SimStepBefore = 1;
int32_t SimStepTotal = 0;
int32_t SimStepBeforeTotal = 0;
int32_t FrameStart = 0;
int32_t PassCount = 0;
uint8_t CutsceneStepFlag = 0;
uint8_t QuitGameFlag = 0;
uint8_t HostListenFailed = 0;
int32_t GameEndReason = 0;
uint8_t NetworkedGameFlag = 0;
uint8_t GameResultCode = 0;
uint8_t GameEndScreenFlag = 0;
uint8_t GameTeamCount = 0;
uint8_t LocalServerFlag = 0;

const char* GameEndReasonText(int32_t reason) {
    // Indexed by GameEndReasonCode, so the order must follow that enum.
    static const char* const kTexts[] = {
        nullptr,          "BadPasswordError", "BadVersionError",   "BadShipError",   "KickedError",
        "BadNameError",   "BusyError",        "CareerLimitsError", "OverShipValue",  "ServerFull",
    };
    if (reason <= 0 || reason >= static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0])) return nullptr;
    return kTexts[reason];
}

int32_t StepForFrameTicks(int32_t ticks) {
    // 3 ticks give 1, 11 give 2 and 40 are held to 6.
    const int32_t step = ticks / kFrameTicks;
    if (step < 1) return 1;
    return step > kMaxFrameStep ? kMaxFrameStep : step;
}

void ResetGameSteps() {
    CutsceneStepFlag = 0;  // a film still running when the last game ended does not pace this one
    PacedStep = SimStep = SimStepBefore = 1;
    SimStepTotal = SimStepBeforeTotal = 0;
    PassCount = 0;
    FrameStart = static_cast<int32_t>(GetCentiseconds());
    Sim().step = 1;
    Sim().stepBefore = 1;
}

void AdvanceSimSteps() {
    // Both sums take the old values before these are overwritten, so this total runs one pass
    // behind SimStepTotal.
    SimStepBeforeTotal += SimStepBefore;
    SimStepBefore = SimStep;
    SimStepTotal += SimStep;
    SimStep = PacedStep;
    ++PassCount;
    Sim().step = SimStep;
    Sim().stepBefore = SimStepBefore;
}

int32_t PaceFrame() {
    if (CutsceneStepFlag) {
        PacedStep = 1;
        return PacedStep;
    }
    plat::Clock& clock = plat::GetClock();
    auto now = [] { return static_cast<int32_t>(GetCentiseconds()); };
    const int32_t rest = FrameStart + kFrameTicks - now();
    // A tick is 10 ms. The long sleep stops one tick short and the loop below polls the rest: 3
    // ticks left sleep 20 ms. A negative rest would become a huge unsigned sleep.
    if (rest > 1) clock.Sleep(static_cast<uint32_t>(rest * 10 - 10));
    while (now() - FrameStart < kFrameTicks) clock.Sleep(1);
    const int32_t elapsed = now() - FrameStart;
    // The wait guarantees at least 4 ticks, so the step is never 0.
    PacedStep = elapsed / kFrameTicks > kMaxFrameStep ? kMaxFrameStep : elapsed / kFrameTicks;
    FrameStart = now();
    return PacedStep;
}
