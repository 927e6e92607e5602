#pragma once
// The voice codecs used for voice chat: captured 8-bit unsigned samples are brought down to
// 8000 Hz and coded (megaphase); a coded block is decoded by its sender's own decoder
// (DecodeVoiceFrame). Until the codecs are built, coding gives nothing and decoding silence.
#include <cstdint>

void InitVoiceCodecs();
void FreeVoiceCodecs();

// Codes count captured samples at rate into out; outBytes gives the room and receives the
// bytes written (at most the room). 0.
int megaphase(const uint8_t* samples, int count, uint8_t* out, int* outBytes, int rate, int codec);
// Decodes a coded block of a sender (0..255) into 8-bit unsigned samples: outCount gives the
// room and receives the samples written. Returns the samples written.
int DecodeVoiceFrame(const uint8_t* in, int bytes, uint8_t* out, int* outCount, int sender, int codec);
