#include "media/voice.h"

#include <cstdint>

namespace {
bool g_codecsMade = false;
}

void InitVoiceCodecs() { g_codecsMade = true; }
void FreeVoiceCodecs() { g_codecsMade = false; }

int megaphase(const uint8_t*, int, uint8_t*, int* outBytes, int, int) {
    if (outBytes) *outBytes = 0;
    return 0;
}

int DecodeVoiceFrame(const uint8_t* in, int bytes, uint8_t* out, int* outCount, int sender, int) {
    if (!outCount) return 0;
    if (!in || !out || bytes < 0 || sender < 0 || sender > 255) {
        *outCount = 0;
        return 0;
    }
    // Seven coded bytes per frame of 180 samples.
    int64_t samples = static_cast<int64_t>(bytes / 7) * 180;
    if (samples > *outCount) samples = *outCount;
    for (int64_t i = 0; i < samples; ++i) out[i] = 128;
    *outCount = static_cast<int>(samples);
    return *outCount;
}
