#pragma once
// The audio layer: sound effects, streams, capture and the music "disc".
#include <cstdint>
#include <vector>

// The music track table: entry i is a track number, or for the groups 0..8 the first track in
// the low byte and the last in the high byte. Filled at start-up, read by ACIPlayMusic.
extern uint16_t MusicTrackTable[32];

// ---- Start, stop, switches ----

// mode is ignored; rate and bits set the output format. 0 started; -2 the sound device cannot be
// reached (the game runs silent); -1 other failure (an information box was shown).
int ACIInit(int mode, int rate, int bits);
void ACIShutdown();
void ACIEnableFX();
void ACIDisableFX();
// Master effects volume 0..64.
void ACISetFXVolume(int volume);
// What the system information screen shows: the optional 3-D probe (never built: 0) and whether
// the channels are hardware 3-D buffers.
uint8_t ACIA3DPresent();
uint8_t ACIHardware3D();
// Mixing channels fixed at start (8..24), 0 before.
int ACIChannelCount();

// ---- Sound effects ----

// Plays a 2-D sound (volume 0..128, pan -64..64), or updates the live one with the same key
// (key -1: no key). Returns the channel, or -1 when nothing plays.
int ACIPlaySound(uint32_t id, int frequency, int volume, int pan, int priority, uint32_t key,
                 int absoluteVolume);
// Updates the live 2-D sound with that key; channel or -1.
int ACIUpdateSound(int frequency, int volume, int pan, int priority, uint32_t key);
// Plays a positional sound (volume 0..64) in 3-D mode, or updates the keyed one; channel or -1.
int ACIPlayFX(uint32_t id, int frequency, int volume, int maxDistance, int32_t x, int32_t y, int32_t z,
              int32_t vx, int32_t vy, int32_t vz, int priority, uint32_t key);
int ACIUpdateFX(int frequency, int volume, int maxDistance, int32_t x, int32_t y, int32_t z, int32_t vx,
                int32_t vy, int32_t vz, int priority, uint32_t key);
// The channel playing with that key, or -1.
int ACIFindChannelByKey(uint32_t key);
// The key of a channel, or -1.
uint32_t ACIGetChannelKey(int channel);
// Per-frame service of channels and streams (mode 0 normally; 0xDEAD stops every looping sound).
void ACIUpdate(int mode);

// Tests of the callers: every ACIPlaySound request is kept while recording is on.
struct ACISoundRequest {
    uint32_t id;
    int frequency, volume, pan, priority;
    uint32_t key;
    int absoluteVolume;
};
void ACIRecordRequests(bool on);
const std::vector<ACISoundRequest>& ACIRecordedRequests();
void ACIClearRecordedRequests();

// ---- Music ----

void ACIPlayMusic(int group, int flag);
// Plays tracks first .. end-1.
void ACIPlayTracks(int first, int notify, int end);
void ACIReplayCD();
void ACIStopCD();
void ACIMusicOn();
void ACIMusicOff();
// 0..64 (64 counts as 63).
void ACISetCDVolume(int volume);
// The root ("/mount/point/") of the first mounted optical drive that holds name, as a text the
// caller frees with free(); null when none does or while the music disc is open.
char* FindFileOnCDROM(const char* name);

// ---- Capture (8-bit unsigned mono) ----

void ACIRecordInit(int milliseconds);
void ACIRecordClose();
int ACIRecordStart();
void ACIRecordStop();
// Bytes captured and not yet read.
int ACIRecordGetAvailable();
// Copies bytes from the ring and returns the capture rate (0 without capture).
int ACIRecordGet(void* destination, int bytes);

// ---- Streams ----

// One of the eight stream slots; fields in this order.
struct ACIStream {
    uint8_t id;             // 255 = free
    uint8_t playing;
    int32_t frequency;
    uint8_t volume;         // VolumeTable index
    int32_t pan;            // -10000..10000
    int32_t buffer;         // the looping buffer
    uint32_t writePosition;
    uint32_t startPosition;
    uint32_t size;          // a power of two
    uint32_t created;       // centiseconds
    uint8_t stopRequested;

    // The slot with the id, or a new one; null when none can be had.
    static ACIStream* GetStream(int id, int frequency, int milliseconds, int bits, int channels, int pan);
    // Share of the buffer still queued, 0..100; 0 for no such stream.
    static int GetDataSize(int id);
};
void ACIStreamInit();
void ACIStreamLock(const void* data, int bytes, int frequency, int volume, int pan, int id, int milliseconds,
                   int bits, int channels);
void ACIStreamStart(int id);
void ACIStreamStop(int id);
void ACIStreamShutdown();
