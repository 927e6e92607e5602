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

// Voice codecs by index.
constexpr int kVoiceCodecLpc10 = 0;
constexpr int kVoiceCodecGsm = 1;
// A GSM 06.10 frame: 33 coded bytes for 160 samples at 8000 Hz.
constexpr int kGsmFrameBytes = 33;
constexpr int kGsmFrameSamples = 160;
// The decoder slot of the server's spoken one-liners.
constexpr int kOneLinerVoiceSender = 240;

// A spoken one-liner resource (VCT): a 13-byte header (format byte 3, u32 codec, u32 size of
// the largest decoded chunk, u32 chunk count), then per chunk u16 decoded length, u16 coded
// length and the coded bytes.
constexpr uint8_t kVctFormat = 3;
constexpr int kVctHeaderBytes = 13;
struct VctHeader {
    uint8_t format = 0;
    uint32_t codec = 0;
    uint32_t decodeBytes = 0;
    uint32_t chunkCount = 0;
};
struct VctChunk {
    uint16_t decodedBytes = 0;
    uint16_t codedBytes = 0;
    const uint8_t* coded = nullptr;
};
// Reads the header of a resource of size bytes. False (with the reason) for a block too short,
// another format byte, an unknown codec or a chunk count the block cannot hold.
bool ReadVctHeader(const uint8_t* data, int64_t size, VctHeader& header, const char** why);
// The chunk at index of a resource whose header was read: walks the chunks before it. False
// (with the reason) when a chunk runs past the block or decodes to more than the header's
// decode size.
bool ReadVctChunk(const uint8_t* data, int64_t size, const VctHeader& header, uint32_t index, VctChunk& chunk,
                  const char** why);
