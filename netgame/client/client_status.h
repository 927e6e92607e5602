#pragma once
// The client's status duties of each frame: the overspeed shake, the pilot-condition messages,
// the cue sounds when the own-ship and target records change, the engine hum, the gadget hum,
// and the spoken one-liner fed into the voice stream. (The HUD's own message lines and alarm
// repeats run down as the HUD draws.)
#include <cstdint>

// One frame of the status sounds and timers; the timers count the frame's second step byte.
void ClientUpdateStatusSounds();
// Feeds the spoken one-liner into voice stream 240: nothing while none runs or while the stream
// holds more than half its buffer; two chunks at the start, then one a frame; the stream starts
// and drains when the last one is queued. A resource that is missing or damaged is skipped with
// a trace line.
void ClientMaintainOneLiner();
// The same over a VCT resource already in memory (size bytes): the checks and one frame's feed.
void FeedOneLiner(const uint8_t* vct, int64_t size);

// Where the spoken one-liner goes: the audio layer's voice stream by default; tests record.
struct OneLinerStreamOutput {
    int (*dataSize)(int stream);  // percent of the stream's buffer still queued
    void (*lock)(const void* data, int bytes, int frequency, int volume, int pan, int stream, int milliseconds,
                 int bits, int channels);
    void (*start)(int stream);
    void (*stop)(int stream);
};
// Null puts the audio layer back.
void SetOneLinerStreamOutput(const OneLinerStreamOutput* output);

// Forgets the cue snapshot and the pilot condition heard (a new game).
void ResetClientStatusSounds();

// The sound keys of the hums updated in place.
constexpr uint32_t kHumKeyBase = 0xFFFC0000u;
// Voice stream of the spoken one-liners.
constexpr int kOneLinerStream = 240;
