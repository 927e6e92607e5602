/*
 * Scales unsigned 8-bit samples in place around the midpoint 128. ApplyVoiceGain picks the plain
 * loop for gains below 256 and the clipped loop above, where a product could leave the byte range.
 */
#include "flight/voice_gain.h"

void ScaleVoiceSamples(uint8_t* samples, int count, int gain) {
    for (int i = 0; i < count; ++i) {
        int product = gain * (int(samples[i]) - 128);
        samples[i] = static_cast<uint8_t>((product >> 8) + 128);
    }
}

void ScaleVoiceSamplesClipped(uint8_t* samples, int count, int gain) {
    for (int i = 0; i < count; ++i) {
        int product = gain * (int(samples[i]) - 128);
        // Gain 512 on sample 192 gives 512 * 64 = 32768, so it becomes 255.
        if (product >= 0x7F00)
            samples[i] = 255;
        else if (product < -0x7E00)
            samples[i] = 1;
        else
            samples[i] = static_cast<uint8_t>((product >> 8) + 128);
    }
}

void ApplyVoiceGain(uint8_t* samples, int count, int gain) {
    if (gain == 256 || !samples || count <= 0) return;
    if (gain < 256) ScaleVoiceSamples(samples, count, gain);
    else ScaleVoiceSamplesClipped(samples, count, gain);
}
