// The mixer. Every call takes one lock, which SDL's audio callback also takes while it mixes; the
// callback allocates nothing and reads no file. Buffers live in a fixed table of slots; a
// duplicate shares its original's bytes and keeps its own cursor, frequency, volume and pan.
#include "platform/sound/sound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace snd {
namespace {

// Sounds live in slots addressed by index + 1, which leaves 0 to mean failure. Play only marks a
// slot; the mixing happens in MixInto, which SDL's callback or AdvanceNull drives block by block:
// it adds the playing slots and the music ring into 32-bit sums and clamps them to 16 bits. The
// ring is filled through PushMusic, and its range number travels from ClearMusic through
// EndMusicRange to TakeFinishedRange. Capture is a separate byte ring written by FeedCapture.
// Calls that pause or close an SDL device do so without the mixer lock, because the callbacks wait
// for it.
constexpr int kMaxBuffers = 512;

struct Slot {
    bool used = false;
    // Shared between duplicates, so bytes written through one are heard in the others; freed when
    // the last slot using them is reset.
    std::shared_ptr<std::vector<uint8_t>> data;
    int rate = 22050, bits = 16, channels = 1;
    uint32_t flags = 0;
    int frequency = 22050;
    int volume = 0, pan = 0;
    // Linear factors derived from volume and pan; UpdateGains must run after either changes.
    float gainL = 1, gainR = 1;
    bool playing = false, looping = false, lost = false, locked = false;
    uint64_t pos = 0;  // source frame position, 32.32 fixed point
    Buffer3D params3D;
};

struct State {
    std::recursive_mutex mu;
    Backend backend = Backend::Sdl;
    FakeDevice fake;
    bool open = false;
    SDL_AudioDeviceID device = 0;
    bool sdlAudioInit = false;
    int rate = 44100, bits = 16;
    bool primary = false;
    Listener3D listener;
    Slot slots[kMaxBuffers];
    std::vector<int32_t> accum;
    std::vector<int16_t> scratch;
    // music ring
    std::vector<int16_t> music;
    // Counted in stereo frames, not samples: the oldest frame is at musicHead, and the next free
    // place is musicHead + musicCount, modulo the ring's length.
    int musicHead = 0, musicCount = 0;
    double musicGain = 1.0;
    uint32_t musicGeneration = 0;
    // Nothing more will be pushed for this range; it finishes when musicCount reaches 0.
    bool musicEnd = false;
    bool musicActive = false;  // a range has begun and has not been mixed to its end
    int64_t underruns = 0;     // output frames the ring could not supply during a range
    // Number of a range mixed to its end and not yet collected, 0 for none.
    uint32_t finished = 0;
    FeedHook feed = nullptr;
    // capture
    bool capOpen = false, capRunning = false;
    SDL_AudioDeviceID capDevice = 0;
    std::vector<uint8_t> capRing;
    uint32_t capWrite = 0;
    int capRate = 0;
};

State& S() {
    static State s;
    return s;
}

using Lock_ = std::lock_guard<std::recursive_mutex>;

// A positive count fails that many calls and then lets them pass, a negative one fails every call,
// and 0 fails none: with 2, the next two calls fail and the third succeeds.
bool Failing(Call c) {
    State& s = S();
    if (s.backend != Backend::Fake) return false;
    int& n = s.fake.failures[static_cast<int>(c)];
    if (n == 0) return false;
    if (n > 0) --n;
    return true;
}

Slot* Get(Buffer b) {
    if (b <= 0 || b > kMaxBuffers) return nullptr;
    Slot& sl = S().slots[b - 1];
    return sl.used ? &sl : nullptr;
}

// Volume and pan are in hundredths of a decibel, so the factor is 10^(value / 2000): -2000 gives
// 0.1. Pan only weakens the opposite side: +2000 leaves the right at full volume and takes the
// left to a tenth.
void UpdateGains(Slot& sl) {
    const float g = std::pow(10.0f, sl.volume / 2000.0f);
    const float att = std::pow(10.0f, -std::abs(sl.pan) / 2000.0f);
    sl.gainL = g * (sl.pan > 0 ? att : 1.0f);
    sl.gainR = g * (sl.pan < 0 ? att : 1.0f);
}

uint32_t FrameBytes(const Slot& sl) { return static_cast<uint32_t>(sl.channels * sl.bits / 8); }
// Rounds down, so trailing bytes that do not fill a frame are not played.
uint32_t Frames(const Slot& sl) { return static_cast<uint32_t>(sl.data->size() / FrameBytes(sl)); }

inline int SampleAt(const Slot& sl, uint32_t frame, int ch) {
    const uint8_t* d = sl.data->data() + static_cast<size_t>(frame) * FrameBytes(sl);
    // Unsigned 8-bit samples centre on 128; this maps 0 to -32768, 128 to 0 and 255 to 32512.
    if (sl.bits == 8) return (static_cast<int>(d[ch]) - 128) << 8;
    int16_t v;
    // Copied rather than read through an int16_t pointer, which avoids aliasing and alignment
    // trouble in a byte vector.
    std::memcpy(&v, d + 2 * ch, 2);
    return v;
}

// Adds frames of the slot to acc, resampling by linear interpolation. Gains do not exceed 1, so
// 512 slots of at most 32768 sum to about 16.8 million, far inside 32 bits.
void MixSlot(Slot& sl, int32_t* acc, int frames, int outRate) {
    const uint32_t n = Frames(sl);
    if (n == 0) {
        sl.playing = false;
        return;
    }
    const uint64_t end = static_cast<uint64_t>(n) << 32;
    // Source frames per output frame in 32.32: 22050 Hz into 44100 Hz gives 0x80000000, half a
    // frame. It is computed once per call, so a frequency change is heard from the next block on.
    const uint64_t step = (static_cast<uint64_t>(sl.frequency) << 32) / static_cast<uint64_t>(outRate);
    const float gl = sl.gainL, gr = sl.gainR;
    const bool stereo = sl.channels == 2;
    for (int i = 0; i < frames; ++i) {
        if (sl.pos >= end) {
            if (!sl.looping) {
                sl.playing = false;
                // Parked exactly at the end, where Play recognises a finished sound and rewinds
                // it.
                sl.pos = end;
                return;
            }
            // The remainder keeps the fraction, so a loop does not drift: 100.25 in a 100-frame
            // buffer becomes 0.25. It also copes with a step longer than the buffer.
            sl.pos %= end;
        }
        const uint32_t f0 = static_cast<uint32_t>(sl.pos >> 32);
        uint32_t f1 = f0 + 1;
        bool haveNext = true;
        // The last frame blends into the first when looping, which avoids a click at the seam;
        // otherwise it is held.
        if (f1 >= n) {
            if (sl.looping) f1 = 0;
            else haveNext = false;
        }
        const float t = static_cast<float>(sl.pos & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
        const int a0 = SampleAt(sl, f0, 0);
        const int b0 = haveNext ? SampleAt(sl, f1, 0) : a0;
        const float l = static_cast<float>(a0) + (static_cast<float>(b0 - a0)) * t;
        float r = l;
        if (stereo) {
            const int a1 = SampleAt(sl, f0, 1);
            const int b1 = haveNext ? SampleAt(sl, f1, 1) : a1;
            r = static_cast<float>(a1) + (static_cast<float>(b1 - a1)) * t;
        }
        acc[2 * i] += static_cast<int32_t>(l * gl);
        acc[2 * i + 1] += static_cast<int32_t>(r * gr);
        sl.pos += step;
    }
}

// Mixes what the ring has and leaves the rest of the block as it was.
void MixMusic(int32_t* acc, int frames) {
    State& s = S();
    const int cap = static_cast<int>(s.music.size() / 2);
    if (cap == 0) return;
    const int take = std::min(frames, s.musicCount);
    const float g = static_cast<float>(s.musicGain);
    for (int i = 0; i < take; ++i) {
        const int at = (s.musicHead + i) % cap;
        acc[2 * i] += static_cast<int32_t>(s.music[2 * at] * g);
        acc[2 * i + 1] += static_cast<int32_t>(s.music[2 * at + 1] * g);
    }
    s.musicHead = (s.musicHead + take) % cap;
    s.musicCount -= take;
    // The range ends only when the ring is empty and the end is marked. A short final block takes
    // this branch, so it is not counted as an underrun.
    if (s.musicCount == 0 && s.musicEnd) {
        s.musicEnd = false;
        s.musicActive = false;
        s.finished = s.musicGeneration;
    } else if (take < frames && s.musicActive) {
        s.underruns += frames - take;
    }
}

void SdlOutput(void*, Uint8* stream, int len) {
    State& s = S();
    if (s.bits == 8) {
        // Two channels of one byte each here, and of two bytes each further down, hence the
        // divisions by 2 and 4.
        const int frames = len / 2;
        int16_t tmp[2 * kMixBlockFrames];
        int done = 0;
        while (done < frames) {
            const int n = std::min(kMixBlockFrames, frames - done);
            MixInto(tmp, n);
            // Keeps the high byte and moves zero to 128: 32767 becomes 255 and -32767 becomes 0.
            for (int i = 0; i < 2 * n; ++i) stream[2 * done + i] = static_cast<Uint8>((tmp[i] >> 8) + 128);
            done += n;
        }
        return;
    }
    const int frames = len / 4;
    int done = 0;
    while (done < frames) {
        const int n = std::min(kMixBlockFrames, frames - done);
        MixInto(reinterpret_cast<int16_t*>(stream) + 2 * done, n);
        done += n;
    }
}

void SdlCapture(void*, Uint8* stream, int len) {
    FeedCapture(stream, static_cast<uint32_t>(len));
}

const char* DeviceName(const char* device) {
    // A null name asks SDL for its default device.
    if (!device || !*device || std::strcmp(device, "/dev/dsp") == 0) return nullptr;
    return device;
}

}  // namespace

void UseBackend(Backend backend) {
    State& s = S();
    Lock_ l(s.mu);
    s.backend = backend;
    // Choosing the fake again also resets its settings and failure counts.
    if (backend == Backend::Fake) s.fake = FakeDevice{};
}
FakeDevice& Fake() { return S().fake; }

int OpenOutput(const char* device, int rate, int bits) {
    State& s = S();
    if (s.open) return kOpenNoDriver;  // already allocated
    if (Failing(Call::Open)) return kOpenNoDriver;
    if (Failing(Call::OpenNoMemory)) return kOpenNoMemory;
    if (Failing(Call::OpenOther)) return kOpenFailed;
    if (rate < 8000 || rate > 192000) rate = 44100;
    bits = bits == 8 ? 8 : 16;
    {
        Lock_ l(s.mu);
        s.rate = rate;
        s.bits = bits;
        s.accum.assign(2 * kMixBlockFrames, 0);
        s.scratch.assign(2 * kMixBlockFrames, 0);
        // One second of stereo music at the output rate.
        s.music.assign(2 * static_cast<size_t>(rate), 0);
        s.musicHead = s.musicCount = 0;
        s.musicEnd = false;
        s.finished = 0;
        s.primary = false;
    }
    if (s.backend == Backend::Sdl) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kOpenNoDriver;
        s.sdlAudioInit = true;
        SDL_AudioSpec want{}, have{};
        want.freq = rate;
        want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
        want.channels = 2;
        want.samples = kMixBlockFrames;
        want.callback = SdlOutput;
        // With no allowed changes SDL converts to the hardware's format itself, so the callback
        // gets the layout asked for and have need not be examined.
        s.device = SDL_OpenAudioDevice(DeviceName(device), 0, &want, &have, 0);
        if (s.device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            s.sdlAudioInit = false;
            return kOpenNoDriver;
        }
        // SDL opens devices paused. The sums and the ring are already sized, which matters because
        // the callback can run from here on.
        SDL_PauseAudioDevice(s.device, 0);
    }
    Lock_ l(s.mu);
    s.open = true;
    return kOpenOk;
}

void CloseOutput() {
    State& s = S();
    // Closed before the lock is taken: SDL waits for a running callback, and that callback may
    // itself be waiting for this lock.
    if (s.device) {
        SDL_CloseAudioDevice(s.device);
        s.device = 0;
    }
    Lock_ l(s.mu);
    // Every buffer number handed out before becomes invalid.
    for (Slot& sl : s.slots) sl = Slot{};
    s.open = false;
    s.primary = false;
    s.musicCount = 0;
    s.musicEnd = false;
    if (s.sdlAudioInit) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.sdlAudioInit = false;
    }
}

bool OutputOpen() {
    Lock_ l(S().mu);
    return S().open;
}
int OutputRate() {
    Lock_ l(S().mu);
    return S().rate;
}

bool GetCaps(Caps& out) {
    State& s = S();
    if (!s.open || Failing(Call::Caps)) return false;
    out = s.backend == Backend::Fake ? s.fake.caps : Caps{0, 24};
    return true;
}
bool SetCooperativeLevel() { return S().open && !Failing(Call::Cooperative); }
int CreatePrimary() {
    State& s = S();
    if (Failing(Call::PrimaryNoMemory)) return kOpenNoMemory;
    if (Failing(Call::Primary)) return kOpenFailed;
    s.primary = true;
    return kOpenOk;
}
bool QueryListener() {
    State& s = S();
    if (!s.primary || Failing(Call::Listener)) return false;
    // Only the fake can offer a listener; under SDL the 3D settings are stored and returned but
    // not used in mixing.
    return s.backend == Backend::Fake && s.fake.hasListener;
}
void SetListener(const Listener3D& l) {
    Lock_ g(S().mu);
    S().listener = l;
}
Listener3D GetListener() {
    Lock_ g(S().mu);
    return S().listener;
}

Buffer CreateBuffer(int rate, int bits, int channels, uint32_t bytes, uint32_t flags) {
    State& s = S();
    if (!s.open || Failing(Call::CreateBuffer)) return 0;
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2) || bytes == 0 || bytes > (64u << 20))
        return 0;
    Lock_ l(s.mu);
    for (int i = 0; i < kMaxBuffers; ++i) {
        Slot& sl = s.slots[i];
        if (sl.used) continue;
        sl = Slot{};
        sl.used = true;
        // Starts as silence, which is 128 for unsigned 8-bit samples and 0 for 16-bit ones.
        sl.data = std::make_shared<std::vector<uint8_t>>(bytes, bits == 8 ? 128 : 0);
        sl.rate = std::clamp(rate, kMinFrequency, kMaxFrequency);
        sl.frequency = sl.rate;
        sl.bits = bits;
        sl.channels = channels;
        sl.flags = flags;
        UpdateGains(sl);
        return i + 1;
    }
    return 0;
}

Buffer DuplicateBuffer(Buffer original) {
    State& s = S();
    if (Failing(Call::Duplicate)) return 0;
    Lock_ l(s.mu);
    Slot* o = Get(original);
    if (!o) return 0;
    for (int i = 0; i < kMaxBuffers; ++i) {
        Slot& sl = s.slots[i];
        if (sl.used) continue;
        sl = Slot{};
        sl.used = true;
        sl.data = o->data;
        sl.rate = o->rate;
        // Starts at the rate the original was created with, not its current frequency; volume, pan
        // and position take their defaults as well.
        sl.frequency = o->rate;
        sl.bits = o->bits;
        sl.channels = o->channels;
        sl.flags = o->flags;
        UpdateGains(sl);
        return i + 1;
    }
    return 0;
}

void ReleaseBuffer(Buffer b) {
    Lock_ l(S().mu);
    if (Slot* sl = Get(b)) *sl = Slot{};
}

bool SetFrequency(Buffer b, int hz) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    if (!sl) return false;
    sl->frequency = std::clamp(hz, kMinFrequency, kMaxFrequency);
    return true;
}
bool SetVolume(Buffer b, int volume) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    if (!sl) return false;
    sl->volume = std::clamp(volume, -10000, 0);
    UpdateGains(*sl);
    return true;
}
bool SetPan(Buffer b, int pan) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    if (!sl) return false;
    sl->pan = std::clamp(pan, -10000, 10000);
    UpdateGains(*sl);
    return true;
}
bool Play(Buffer b, bool looping) {
    if (Failing(Call::Play)) return false;
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    if (!sl || sl->lost) return false;
    // A finished sound restarts, while one stopped midway resumes where it was. A looping start
    // needs no rewind, since MixSlot wraps the position.
    if (!looping && sl->pos >= (static_cast<uint64_t>(Frames(*sl)) << 32)) sl->pos = 0;
    sl->playing = true;
    sl->looping = looping;
    return true;
}
bool Stop(Buffer b) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    if (!sl) return false;
    sl->playing = false;
    return true;
}
bool GetStatus(Buffer b, Status& out) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    if (!sl) return false;
    out.playing = sl->playing;
    out.looping = sl->looping;
    out.lost = sl->lost;
    return true;
}
bool Restore(Buffer b) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    if (!sl) return false;
    sl->lost = false;
    return true;
}
bool GetCursors(Buffer b, uint32_t* play, uint32_t* write) {
    if (Failing(Call::Cursor)) return false;
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    if (!sl) return false;
    // The mixer reads whole blocks: the next byte it will read is both the play and the write
    // cursor of this mixer (never more than one block ahead of what is heard).
    const uint32_t n = Frames(*sl);
    uint32_t frame = static_cast<uint32_t>(sl->pos >> 32);
    if (frame >= n) frame = sl->looping ? frame % n : n;
    const uint32_t byte = std::min<uint32_t>(frame * FrameBytes(*sl), static_cast<uint32_t>(sl->data->size()));
    // A cursor at the very end is reported as 0: 250 frames of 4 bytes in a 1000-byte buffer give
    // 1000, and so 0.
    const uint32_t at = byte == sl->data->size() ? 0 : byte;
    if (play) *play = at;
    if (write) *write = at;
    return true;
}
bool SetPosition(Buffer b, uint32_t byteOffset) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    if (!sl || byteOffset > sl->data->size()) return false;
    // Rounds down to a whole frame: byte 7 with 4-byte frames selects frame 1.
    sl->pos = static_cast<uint64_t>(byteOffset / FrameBytes(*sl)) << 32;
    return true;
}
bool Lock(Buffer b, uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2) {
    if (Failing(Call::Lock)) return false;
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    if (!sl || sl->lost) return false;
    const uint32_t size = static_cast<uint32_t>(sl->data->size());
    if (offset >= size || bytes > size || bytes == 0) return false;
    // A range running past the end is split in two: 50 bytes at offset 80 of 100 give 20 bytes
    // there and 30 at the start. Without a wrap the second pointer is null and its size 0. All
    // four output pointers must be valid.
    const uint32_t first = std::min(bytes, size - offset);
    *p1 = sl->data->data() + offset;
    *n1 = first;
    *p2 = first < bytes ? sl->data->data() : nullptr;
    *n2 = bytes - first;
    sl->locked = true;
    return true;
}
void Unlock(Buffer b) {
    Lock_ l(S().mu);
    if (Slot* sl = Get(b)) sl->locked = false;
}
bool Query3D(Buffer b) {
    State& s = S();
    if (Failing(Call::Query3D)) return false;
    Lock_ l(s.mu);
    Slot* sl = Get(b);
    return sl && (sl->flags & kBuffer3D) && s.backend == Backend::Fake && s.fake.offer3D;
}
bool Set3D(Buffer b, const Buffer3D& params) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    if (!sl) return false;
    sl->params3D = params;
    return true;
}
Buffer3D Get3D(Buffer b) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    return sl ? sl->params3D : Buffer3D{};
}
uint32_t BufferSize(Buffer b) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    return sl ? static_cast<uint32_t>(sl->data->size()) : 0;
}
int BufferFrequency(Buffer b) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    return sl ? sl->frequency : 0;
}
int BufferVolume(Buffer b) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    return sl ? sl->volume : 0;
}
int BufferPan(Buffer b) {
    Lock_ l(S().mu);
    Slot* sl = Get(b);
    return sl ? sl->pan : 0;
}
int LiveBuffers() {
    Lock_ l(S().mu);
    int n = 0;
    for (const Slot& sl : S().slots) n += sl.used ? 1 : 0;
    return n;
}
// Stops the sound; Play and Lock then refuse the buffer until Restore clears the flag.
void MarkLost(Buffer b) {
    Lock_ l(S().mu);
    if (Slot* sl = Get(b)) {
        sl->lost = true;
        sl->playing = false;
    }
}

void SetMusicGain(double linear) {
    Lock_ l(S().mu);
    // Applied while mixing, so frames already queued are affected too.
    S().musicGain = std::clamp(linear, 0.0, 1.0);
}
double MusicGain() {
    Lock_ l(S().mu);
    return S().musicGain;
}
int MusicQueuedFrames() {
    Lock_ l(S().mu);
    return S().musicCount;
}
int PushMusic(const int16_t* frames, int count) {
    State& s = S();
    Lock_ l(s.mu);
    const int cap = static_cast<int>(s.music.size() / 2);
    // Frames that do not fit are dropped, and the return value tells how many were taken.
    const int take = std::min(count, cap - s.musicCount);
    for (int i = 0; i < take; ++i) {
        // With 44100 places, head 44000 and 200 queued, the next frame goes to place 100.
        const int at = (s.musicHead + s.musicCount + i) % cap;
        s.music[2 * at] = frames[2 * i];
        s.music[2 * at + 1] = frames[2 * i + 1];
    }
    s.musicCount += std::max(take, 0);
    if (take > 0) s.musicActive = true;
    return std::max(take, 0);
}
// Empties the ring for a new range. Clearing finished as well keeps an earlier range's end from
// being reported after this.
void ClearMusic(uint32_t generation) {
    State& s = S();
    Lock_ l(s.mu);
    s.musicGeneration = generation;
    s.musicHead = s.musicCount = 0;
    s.musicEnd = false;
    s.musicActive = false;
    s.finished = 0;
}
int64_t MusicUnderrunFrames() {
    Lock_ l(S().mu);
    // A running total that clearing the ring or reopening the output does not reset.
    return S().underruns;
}
void EndMusicRange(uint32_t generation) {
    State& s = S();
    Lock_ l(s.mu);
    // An end mark for a range already replaced is ignored, so it cannot cut the new one short.
    if (generation == s.musicGeneration) s.musicEnd = true;
}
uint32_t TakeFinishedRange() {
    State& s = S();
    Lock_ l(s.mu);
    const uint32_t f = s.finished;
    // Reading clears it, so each finish is reported once.
    s.finished = 0;
    return f;
}
void SetFeedHook(FeedHook hook) {
    Lock_ l(S().mu);
    S().feed = hook;
}

// A null out still advances every sound and the music. OpenOutput must have sized accum first, and
// blocks are cut to kMixBlockFrames because accum holds no more.
void MixInto(int16_t* out, int frames) {
    State& s = S();
    Lock_ l(s.mu);
    while (frames > 0) {
        const int n = std::min(frames, kMixBlockFrames);
        int32_t* acc = s.accum.data();
        std::fill(acc, acc + 2 * n, 0);
        for (Slot& sl : s.slots)
            if (sl.used && sl.playing && !sl.lost) MixSlot(sl, acc, n, s.rate);
        MixMusic(acc, n);
        if (out) {
            for (int i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32767, 32767));
            out += 2 * n;
        }
        frames -= n;
    }
}

void AdvanceNull(int frames, int16_t* out) {
    State& s = S();
    if (!s.open || s.backend == Backend::Sdl) return;
    while (frames > 0) {
        FeedHook feed;
        {
            Lock_ l(s.mu);
            // Copied out and called without the lock: the disc's hook takes the disc lock and then
            // this one, so calling it with this one held could deadlock against a disc command.
            feed = s.feed;
        }
        // Feeding before each block keeps the ring filled in step with the simulated playback,
        // however many frames are asked for.
        if (feed) feed();
        const int n = std::min(frames, kMixBlockFrames);
        MixInto(out, n);
        if (out) out += 2 * n;
        frames -= n;
    }
}

bool OpenCapture(const char* device, int rate, uint32_t bytes) {
    State& s = S();
    // Reopening drops the earlier device and ring, even if the new open then fails.
    CloseCapture();
    if (bytes == 0 || bytes > (16u << 20)) return false;
    if (s.backend == Backend::Fake) {
        if (s.fake.noCapture || Failing(Call::CaptureOpen)) return false;
        const auto& r = s.fake.refusedCaptureRates;
        if (std::find(r.begin(), r.end(), rate) != r.end()) return false;
    } else if (s.backend == Backend::Sdl) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{}, have{};
        want.freq = rate;
        want.format = AUDIO_U8;
        want.channels = 1;
        want.samples = 512;
        want.callback = SdlCapture;
        // The device starts paused, so the ring can be set up below before data arrives.
        s.capDevice = SDL_OpenAudioDevice(DeviceName(device), 1, &want, &have, 0);
        if (s.capDevice == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
    }
    Lock_ l(s.mu);
    s.capRing.assign(bytes, 128);
    s.capWrite = 0;
    s.capRate = rate;
    s.capOpen = true;
    s.capRunning = false;
    return true;
}
void CloseCapture() {
    State& s = S();
    if (s.capDevice) {
        SDL_CloseAudioDevice(s.capDevice);
        s.capDevice = 0;
        // SDL counts subsystem starts, so this undoes only the capture's own and an open output
        // keeps running.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    Lock_ l(s.mu);
    s.capOpen = s.capRunning = false;
    s.capRing.clear();
    s.capWrite = 0;
    s.capRate = 0;
}
bool CaptureOpen() { return S().capOpen; }
bool CaptureStart() {
    State& s = S();
    if (!s.capOpen) return false;
    {
        Lock_ l(s.mu);
        // Set before the device is resumed, since FeedCapture discards data while this is false.
        s.capRunning = true;
    }
    if (s.capDevice) SDL_PauseAudioDevice(s.capDevice, 0);
    return true;
}
void CaptureStop() {
    State& s = S();
    // Paused without the mixer lock, as SDL may wait here for a callback that needs it.
    if (s.capDevice) SDL_PauseAudioDevice(s.capDevice, 1);
    Lock_ l(s.mu);
    s.capRunning = false;
}
bool CaptureRunning() { return S().capRunning; }
uint32_t CaptureCursor() {
    Lock_ l(S().mu);
    // Where the next byte goes; once the ring has wrapped, this is also its oldest byte.
    return S().capWrite;
}
uint32_t CaptureSize() {
    Lock_ l(S().mu);
    return static_cast<uint32_t>(S().capRing.size());
}
int CaptureRate() { return S().capRate; }
bool CaptureLock(uint32_t offset, uint32_t bytes, const uint8_t** p1, uint32_t* n1, const uint8_t** p2,
                 uint32_t* n2) {
    State& s = S();
    Lock_ l(s.mu);
    const uint32_t size = static_cast<uint32_t>(s.capRing.size());
    if (!s.capOpen || offset >= size || bytes > size) return false;
    // Split at the ring's end as in Lock, but a request for 0 bytes is accepted. The pointers lead
    // into the live ring, which later captures overwrite and CloseCapture empties.
    const uint32_t first = std::min(bytes, size - offset);
    *p1 = s.capRing.data() + offset;
    *n1 = first;
    *p2 = first < bytes ? s.capRing.data() : nullptr;
    *n2 = bytes - first;
    return true;
}
void FeedCapture(const uint8_t* data, uint32_t bytes) {
    State& s = S();
    Lock_ l(s.mu);
    if (!s.capOpen || !s.capRunning || s.capRing.empty()) return;
    const uint32_t size = static_cast<uint32_t>(s.capRing.size());
    for (uint32_t i = 0; i < bytes; ++i) {
        s.capRing[s.capWrite] = data[i];
        // Overwrites the oldest data without asking: 20 bytes at cursor 990 of a 1000-byte ring
        // leave the cursor at 10.
        s.capWrite = (s.capWrite + 1) % size;
    }
}

}  // namespace snd
