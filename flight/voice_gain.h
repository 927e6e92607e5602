#pragma once
// Gain of 8-bit unsigned voice samples (128 is silence).
#include <cstdint>

// Each sample s becomes ((gain * (s - 128)) >> 8) + 128, kept to a byte without clipping.
void ScaleVoiceSamples(uint8_t* samples, int count, int gain);
// The same, but a product of 0x7F00 or more gives 255 and one below -0x7E00 gives 1.
void ScaleVoiceSamplesClipped(uint8_t* samples, int count, int gain);
// The voice gain of the capture (gain / 256): 256 leaves the samples, a lower gain scales them
// (no clipping can be needed), a higher one scales them clipped.
void ApplyVoiceGain(uint8_t* samples, int count, int gain);
