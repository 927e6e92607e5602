#pragma once
// The sound layer: a small mixer of our own with the semantics the audio code expects of a sound
// device (buffers with their own frequency, volume and pan, duplicates sharing data, play and
// write cursors, two-piece locks, looping), mixed on SDL2 audio, plus an 8-bit mono capture ring.
//
// How the audio layer's device calls map onto ours:
//   create the device object / read its capabilities  OpenOutput / GetCaps
//   cooperative level, primary buffer with 3-D control SetCooperativeLevel / CreatePrimary
//   listener query and its settings                   QueryListener / SetListener
//   create a secondary buffer, duplicate it            CreateBuffer / DuplicateBuffer
//   SetFrequency, SetVolume, SetPan                     SetFrequency / SetVolume / SetPan
//   Play (looping), Stop, GetStatus, Restore            Play / Stop / GetStatus / Restore
//   GetCurrentPosition, SetCurrentPosition              GetCursors / SetPosition
//   Lock, Unlock, Release                               Lock / Unlock / ReleaseBuffer
//   the 3-D buffer interface and its settings           Query3D / Set3D
//   capture object, capture buffer, start, stop, lock   OpenCapture / CaptureStart / CaptureStop /
//                                                       CaptureCursor / CaptureLock
// Volumes are hundredths of a decibel (-10000..0, gain 10^(v/2000)); a positive pan attenuates the
// left channel by that many hundredths of a decibel, a negative one the right.
#include <cstdint>
#include <string>
#include <vector>

namespace snd {

constexpr int kMixBlockFrames = 1024;  // output frames mixed per pass
constexpr int kMinFrequency = 100;
constexpr int kMaxFrequency = 100000;

enum BufferFlags : uint32_t {
    kBufferStatic = 1,
    kBufferSoftware = 2,
    kBuffer3D = 4,
};

// Results of OpenOutput.
enum OpenResult { kOpenOk = 0, kOpenNoDriver = 1, kOpenNoMemory = 2, kOpenFailed = 3 };

// Device calls the fake device can be told to fail.
enum class Call {
    Open, OpenNoMemory, OpenOther, Caps, Cooperative, Primary, PrimaryNoMemory, Listener, CreateBuffer,
    Duplicate, Lock, Play, Cursor, Query3D, CaptureOpen, Count
};

struct Caps {
    int max3DBuffers = 0;      // hardware 3-D buffers
    int maxStaticBuffers = 0;  // hardware static mixing buffers
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
struct Listener3D {
    float distanceFactor = 0, dopplerFactor = 0, rolloffFactor = 0;
    Vec3 position;
};
struct Buffer3D {
    Vec3 position, velocity;
    float minDistance = 0, maxDistance = 0;
    int mode = 0;
};

// Which back end the next OpenOutput uses. The program uses Sdl; tests choose Null (mixes only
// when AdvanceNull is called) or Fake (as Null, with the capabilities, 3-D offer and failures of
// a FakeDevice).
enum class Backend { Sdl, Null, Fake };
struct FakeDevice {
    Caps caps{0, 24};
    bool offer3D = false;       // buffers created with kBuffer3D answer Query3D
    bool hasListener = true;    // the primary buffer answers QueryListener
    bool noCapture = false;     // no capture device at all
    std::vector<int> refusedCaptureRates;
    int failures[static_cast<int>(Call::Count)] = {};  // fail the next n calls; -1 always
};
void UseBackend(Backend backend);
FakeDevice& Fake();  // the fake's settings (reset by UseBackend(Fake))

// ---- Output ----
// device: "/dev/dsp" or "" is the default device, anything else names an SDL output device.
int OpenOutput(const char* device, int rate, int bits);
void CloseOutput();
bool OutputOpen();
int OutputRate();
bool GetCaps(Caps& out);
bool SetCooperativeLevel();
// 0 made, kOpenNoMemory, or kOpenFailed (the layer goes on without one).
int CreatePrimary();
bool QueryListener();
void SetListener(const Listener3D& l);
Listener3D GetListener();

// ---- Buffers (handles; 0 is none) ----
using Buffer = int32_t;
Buffer CreateBuffer(int rate, int bits, int channels, uint32_t bytes, uint32_t flags);
Buffer DuplicateBuffer(Buffer original);
void ReleaseBuffer(Buffer b);
bool SetFrequency(Buffer b, int hz);  // clamped to 100..100,000
bool SetVolume(Buffer b, int volume);
bool SetPan(Buffer b, int pan);
bool Play(Buffer b, bool looping);
bool Stop(Buffer b);
struct Status {
    bool playing = false, looping = false, lost = false;
};
bool GetStatus(Buffer b, Status& out);
bool Restore(Buffer b);
bool GetCursors(Buffer b, uint32_t* play, uint32_t* write);
bool SetPosition(Buffer b, uint32_t byteOffset);
// Locks bytes at offset (wrapping at the end: two pieces). Refused beyond the buffer's size.
bool Lock(Buffer b, uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2);
void Unlock(Buffer b);
bool Query3D(Buffer b);
bool Set3D(Buffer b, const Buffer3D& params);
Buffer3D Get3D(Buffer b);
uint32_t BufferSize(Buffer b);
int BufferFrequency(Buffer b);
int BufferVolume(Buffer b);
int BufferPan(Buffer b);
int LiveBuffers();
void MarkLost(Buffer b);  // tests: the buffer reports lost until restored

// ---- Music ----
// The music stream: stereo 16-bit frames at the output rate, pushed by the disc's feeder.
void SetMusicGain(double linear);
double MusicGain();
int MusicQueuedFrames();
// Append frames (fewer when the ring is full); returns how many were taken.
int PushMusic(const int16_t* frames, int count);
void ClearMusic(uint32_t generation);
// The feeder has pushed the last frame of the current range.
void EndMusicRange(uint32_t generation);
// The generation whose range has been mixed to its end (0 none), cleared by the call.
uint32_t TakeFinishedRange();
// Output frames mixed while a range was playing but its ring was empty (a stutter).
int64_t MusicUnderrunFrames();
// Called before each null/fake mix so music is fed without a thread.
using FeedHook = void (*)();
void SetFeedHook(FeedHook hook);

// ---- Null and fake back ends ----
// Mixes frames output frames (stereo, interleaved); out may be null.
void AdvanceNull(int frames, int16_t* out);

// ---- Mixing (the SDL callback and the null back end use it) ----
void MixInto(int16_t* out, int frames);

// ---- Capture: 8-bit unsigned mono ----
bool OpenCapture(const char* device, int rate, uint32_t bytes);
void CloseCapture();
bool CaptureOpen();
bool CaptureStart();
void CaptureStop();
bool CaptureRunning();
// The next byte capture will write: the data before it is safe to read.
uint32_t CaptureCursor();
uint32_t CaptureSize();
int CaptureRate();
bool CaptureLock(uint32_t offset, uint32_t bytes, const uint8_t** p1, uint32_t* n1, const uint8_t** p2,
                 uint32_t* n2);
// Tests: append bytes as if captured (only while running).
void FeedCapture(const uint8_t* data, uint32_t bytes);

}  // namespace snd
