// The constant-force effect on the force-feedback stick: the frame's force is summed from
// vectors, a random shake and a waveform, and sent once per client frame.
#include <algorithm>
#include <cstdint>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/pump.h"
#include "foundation/random.h"
#include "media/input_internal.h"
#include "platform/input.h"

namespace {

// The fourth value is waveform = -1. Zero there would count as a playing waveform, since
// UpdateForceFeedback tests for >= 0.
ForceFeedbackState g_state = {0, 0, 0, -1, 0, 0, 0, 0};
int g_step = 1;

constexpr int16_t kFirstWaveform = 500;

// A non-null pointer put in *data is a requested resource, which UpdateForceFeedback hands back
// through the matching release function.
int32_t CacheWaveform(int16_t resourceId, const int8_t** data) {
    const uint32_t id = ResourceId(kArchiveGame, static_cast<uint32_t>(resourceId), true);
    if (!DREXL_IsStarted() || !DREXL_ResourceExists(id)) return 0;
    *data = static_cast<const int8_t*>(DREXL_RequestResource(id));
    if (!*data) return 0;
    return DREXL_ResourceSize(id);
}

void ReleaseCacheWaveform(const int8_t* data) {
    if (data) DREXL_UnRequest(data);
}

WaveformSource g_source = CacheWaveform;
WaveformRelease g_release = ReleaseCacheWaveform;

// The force-feedback stick's device, or -1 when there is none (or it is unplugged).
int32_t ForceDevice() {
    const int ff = ForceFeedbackStick();
    StickRecord* table = StickTable();
    if (ff < 0 || !table) return -1;
    return table[ff].device;
}

// Callers do their sums in 64 bits before coming here, so a large force sticks at the int32_t
// limit instead of wrapping round to the opposite direction.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

ForceFeedbackState& ForceFeedback() { return g_state; }

// A null source puts both defaults back and ignores the release given with it, so source and
// release stay a matching pair.
void SetWaveformSource(WaveformSource source, WaveformRelease release) {
    g_source = source ? source : CacheWaveform;
    g_release = source ? release : ReleaseCacheWaveform;
}

// The factors are left alone: StartForceFeedbackWaveform sets them each time it accepts a
// waveform.
void ResetForceFeedbackState() {
    g_state.forceX = g_state.forceY = 0;
    g_state.shake = 0;
    g_state.waveform = -1;
    g_state.waveformPosition = 0;
    g_state.parametersSet = 0;
}

// The step is the number of samples each update moves on by. The lower bound of 1 makes sure that
// a waveform reaches its end.
void SetForceFeedbackStep(int step) { g_step = std::clamp(step, 1, 6); }

void InitStick() {
    const int32_t device = ForceDevice();
    if (device < 0) return;
    if (plat::CreateConstantForce(device) != plat::InputResult::Ok)
        FatalError("Error 108: Unable to create vector effect", "InitStick()");
    // A new effect has none of its parameters yet.
    g_state.parametersSet = 0;
}

void SetForceFeedbackEffect(int32_t x, int32_t y, int32_t magnitude) {
    const int32_t device = ForceDevice();
    if (device < 0 || !ProgramWindowState().hasFocus) return;
    // The flag is raised only after a send succeeds, so a failed first send is repeated with all
    // parameters.
    const bool all = g_state.parametersSet == 0;
    if (plat::SetConstantForce(device, x, y, magnitude, all) != plat::InputResult::Ok) return;
    g_state.parametersSet = 1;
    plat::StartConstantForce(device);
}

void StopForceFeedback() {
    const int32_t device = ForceDevice();
    if (device < 0 || !ProgramWindowState().hasFocus) return;
    plat::StopConstantForce(device);
}

// Vectors add up until UpdateForceFeedback sends and clears them, whereas a shake replaces the one
// set before it.
void AddForceFeedbackVector(int32_t x, int32_t y) {
    if (ForceDevice() < 0) return;
    g_state.forceX = Saturate(int64_t{g_state.forceX} + x);
    g_state.forceY = Saturate(int64_t{g_state.forceY} + y);
}

void SetForceFeedbackShake(int16_t amplitude) {
    if (ForceDevice() < 0) return;
    g_state.shake = amplitude;
}

void StartForceFeedbackWaveform(int32_t factorX, int32_t factorY, int waveform) {
    if (ForceDevice() < 0 || waveform < 0 || waveform > 3) return;
    const int16_t id = static_cast<int16_t>(kFirstWaveform + waveform);
    // Asking again for the waveform already playing keeps its position, so a caller may repeat the
    // request to change the factors without restarting it.
    if (id != g_state.waveform) {
        g_state.waveform = id;
        g_state.waveformPosition = 0;
    }
    g_state.factorX = factorX;
    g_state.factorY = factorY;
}

void UpdateForceFeedback() {
    if (ForceDevice() < 0) return;
    if (g_state.shake != 0) {
        const int a = g_state.shake;
        const int r1 = ClientRandom().Next();
        const int r2 = ClientRandom().Next();
        // With a = 100, a draw of 130 adds 30 - 50 = -20. Each axis has its own draw.
        g_state.forceX = Saturate(int64_t{g_state.forceX} + r1 % a - a / 2);
        g_state.forceY = Saturate(int64_t{g_state.forceY} + r2 % a - a / 2);
    }
    if (g_state.waveform >= 0) {
        const int8_t* data = nullptr;
        const int32_t size = g_source(g_state.waveform, &data);
        // The position test also covers a source that now returns fewer samples than before.
        if (size <= 0 || !data || g_state.waveformPosition >= size) {
            g_state.waveform = -1;  // a missing or empty waveform simply ends
        } else {
            const int32_t s = data[g_state.waveformPosition];
            g_state.forceX = Saturate(int64_t{g_state.forceX} + int64_t{g_state.factorX} * s);
            g_state.forceY = Saturate(int64_t{g_state.forceY} + int64_t{g_state.factorY} * s);
            const int32_t next = g_state.waveformPosition + g_step;
            // With 10 samples and a step of 4, samples 0, 4 and 8 play, then 12 ends the waveform.
            // The INT16_MAX test keeps the next position within its 16-bit field.
            if (next >= size || next > INT16_MAX) {
                g_state.waveform = -1;
                g_state.waveformPosition = 0;
            } else {
                g_state.waveformPosition = static_cast<int16_t>(next);
            }
        }
        // The data goes back even when the waveform was ended above for its size.
        if (data) g_release(data);
    }
    // Only the magnitude is capped; x and y are passed on uncapped.
    const int32_t magnitude = std::min(ApproxLength2D(g_state.forceX, g_state.forceY), 10000);
    SetForceFeedbackEffect(g_state.forceX, g_state.forceY, magnitude);
    // Cleared even if nothing was sent, for instance without focus, so forces do not pile up for a
    // later frame.
    g_state.shake = 0;
    g_state.forceX = 0;
    g_state.forceY = 0;
}
