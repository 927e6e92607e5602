#pragma once
// The audio layer's tables and inner operations (its own files and tests only).
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/aci.h"

constexpr int kSampleEntries = 128;
constexpr uint32_t kSampleBudget = 2072576;
constexpr int kMaxChannels = 24;
constexpr int kMinChannels = 8;
constexpr int32_t kStampLimit = 2147483632;
constexpr int kStreamSlots = 8;

struct SampleCacheEntry {
    uint32_t id;        // whole resource id; 0 = free
    int32_t buffer;
    int32_t stamp;
    uint8_t useCount;
    uint8_t loop;
    uint8_t control3D;  // loaded with 3-D control
    uint32_t size;
};

struct SoundChannel {
    uint32_t sampleId;  // 0 = free
    int32_t buffer;
    uint8_t has3D;
    uint8_t volume;
    uint8_t loop;
    uint8_t priority;
    int32_t stamp;
    uint8_t refreshed;
    uint32_t key;
    int32_t sampleIndex;
};

// The sample resource: u32 data size, u32 not read, u32 loop flag, then 16-bit signed mono PCM.
struct SampleView {
    const uint8_t* pcm = nullptr;
    uint32_t size = 0;
    uint8_t loop = 0;
};
// False for a resource too short for its header or its stated data, or with no data.
bool ParseSampleResource(const uint8_t* data, size_t size, SampleView& out);

// Where sample resources come from (default: the block cache).
using SampleSource = const uint8_t* (*)(uint32_t id, size_t* size);
using SampleRelease = void (*)(const uint8_t* data);
void ACISetSampleSource(SampleSource source, SampleRelease release);

extern const int16_t VolumeTable[129];

SampleCacheEntry* ACISampleTable();
SoundChannel* ACIChannelTable();
uint32_t ACICachedBytes();
uint8_t ACIFXEnabled();
bool ACIReady();
int ACIMasterVolume();
int32_t ACINextStamp();
void ACISetStampCounter(int32_t value);
int ACI_LockAndLoad(uint32_t id, int frequency, uint32_t flags);
int32_t ACICreateBuffer(int frequency, int bits, int channels, uint32_t size, uint32_t flags);
int ACIEvictSample();
int ACI_GetChannelKillSomething();
void ACIStopChannel(int channel);
void ACISetChannel2D(int channel, int frequency, int volume, int pan, int priority);
int ACIOpenCD();
void ACICloseCD();
// ACIShutdown's part: music off, and the disc closed as ACICloseCD does without its first stop.
void ACIShutdownMusic();
void ACIServiceStreams(int mode);
ACIStream* ACIStreamTable();
int ACIDuplicateToggle();

// The music state, for tests.
struct ACIMusicState {
    bool cdOpen, musicOn, playing;
    int currentStart, endTrack, notify;
};
ACIMusicState ACIMusic();

// Tests: the mount table FindFileOnCDROM reads (default /proc/self/mounts).
void ACISetMountTable(const std::string& path);
