#pragma once
// Sounds at a place in the universe, heard from the client's camera: panned, scaled with
// distance and bent for the Doppler effect as 2-D sounds, or handed to the audio layer's 3-D
// sounds with the camera-frame position and velocity when it has them.
#include <cstddef>
#include <cstdint>

struct COMM_HANDLE;

// A sound at a place (44 bytes in memory; the flight recorder encodes it field by field).
struct PositionalSound {
    int32_t position[3];   // client coordinates
    int32_t velocity[3];   // x = kNoSoundVelocity: the sound has no velocity
    int32_t frequency;     // Hz
    int32_t volume;        // 0..128
    uint8_t priority;
    int32_t key;           // -1 none
    int32_t updateOnly;    // update the keyed sound, do not start one
};
static_assert(sizeof(PositionalSound) == 44);
static_assert(offsetof(PositionalSound, key) == 36);

constexpr int32_t kNoSoundVelocity = 0x7FFFFFFF;
// The bounds of a Doppler-bent frequency (the audio layer's range).
constexpr int32_t kMinBentFrequency = 3000;
constexpr int32_t kMaxBentFrequency = 41000;

// Plays, or updates, a sound of the universe within hearing range R of the camera: the audio
// layer's result (a channel, 0 for an update), or -1 when nothing was played (beyond range, an
// update of a key that does not play, the base, film or base-navigation interface open).
int PlayUniverseSound(int32_t range, uint32_t sample, const PositionalSound& sound);

// The audio layer PlayUniverseSound talks to: the game's own calls by default; tests record.
struct UniverseSoundOutput {
    bool (*threeD)();
    int (*findChannelByKey)(uint32_t key);
    int (*playSound)(uint32_t id, int frequency, int volume, int pan, int priority, uint32_t key, int absoluteVolume);
    int (*updateSound)(int frequency, int volume, int pan, int priority, uint32_t key);
    int (*playFX)(uint32_t id, int frequency, int volume, int maxDistance, int32_t x, int32_t y, int32_t z, int32_t vx,
                  int32_t vy, int32_t vz, int priority, uint32_t key);
    int (*updateFX)(int frequency, int volume, int maxDistance, int32_t x, int32_t y, int32_t z, int32_t vx,
                    int32_t vy, int32_t vz, int priority, uint32_t key);
};
// Null puts the game's audio layer back.
void SetUniverseSoundOutput(const UniverseSoundOutput* output);

// While the flight recorder records it installs a writer that takes every call (sample, range
// and the whole sound) into the current frame; null while it does not.
using UniverseSoundRecorder = void (*)(uint32_t sample, int32_t range, const PositionalSound& sound);
void SetUniverseSoundRecorder(UniverseSoundRecorder recorder);

// The sound table of message 11: 20 rows of a sample id and a hearing range.
struct PositionalSoundRow {
    uint16_t sample;
    uint16_t frequency;
    uint8_t volume;
    uint8_t priority;
    int32_t range;
};
constexpr int kPositionalSoundRows = 20;
const PositionalSoundRow& PositionalSoundTableRow(int index);

// Client handler of message 11: a packed position and a table index; the row's sound there,
// without velocity or key. An index outside the table plays nothing.
int ClientReceivePositionalSound(COMM_HANDLE& link, uint8_t kind);
