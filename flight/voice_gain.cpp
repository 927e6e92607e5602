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
        if (product >= 0x7F00)
            samples[i] = 255;
        else if (product < -0x7E00)
            samples[i] = 1;
        else
            samples[i] = static_cast<uint8_t>((product >> 8) + 128);
    }
}
