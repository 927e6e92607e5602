// The audio layer: start-up, the channel table and the sample cache, 2-D and positional sound
// effects and the per-frame service, on the platform mixer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/settings.h"
#include "media/aci_internal.h"
#include "platform/sound/sound.h"

// A play request finds or loads its sample in a cache of mixer buffers, takes a channel and plays
// a duplicate of the cached buffer there, so one sample can sound on several channels at once.
// Each live channel counts as one use of its cache entry, and an entry in use is not evicted; when
// room runs out, channels are stopped until an entry falls idle. One stamp counter gives the age
// of both samples and channels. ACIEnableFX has an effect only after ACIInit succeeds, and
// ACIUpdate then has to run regularly to free finished channels and stop looping sounds that were
// not refreshed.
uint16_t MusicTrackTable[32];

namespace {


// State shared by all the functions below. An id of 0 marks a free cache entry and a sampleId of 0
// a free channel, so clearing an element to its default frees the slot but not its mixer buffer.
struct Aci {
    bool ready = false;
    bool fx = false;
    bool mode3D = false;
    int channels = 0;
    // Starts at 0, so sounds scaled by it get the lowest volume, -10000, until ACISetFXVolume is
    // called.
    int master = 0;
    // Sum of the sizes of the loaded samples, kept within kSampleBudget; the duplicates made for
    // channels are not counted.
    uint32_t cached = 0;
    int32_t stamp = 0;
    // What to give up at the next failed duplication: 0 a channel, 1 a cached sample. It keeps its
    // value between calls.
    int toggle = 0;
    SampleCacheEntry samples[kSampleEntries] = {};
    SoundChannel channel[kMaxChannels] = {};
    bool recording = false;
    std::vector<ACISoundRequest> requests;
};
Aci g;

// The returned block stays requested until CacheRelease, so each non-null result needs one
// release. A null block gives size 0, which ParseSampleResource refuses.
const uint8_t* CacheSource(uint32_t id, size_t* size) {
    void* p = DREXL_RequestResource(id);
    *size = p ? static_cast<size_t>(std::max(DREXL_BlockSize(p), 0)) : 0;
    return static_cast<const uint8_t*>(p);
}
void CacheRelease(const uint8_t* p) { DREXL_UnRequest(p); }
SampleSource g_source = CacheSource;
SampleRelease g_release = CacheRelease;

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

int VolumeIndex(int v) { return std::clamp(v, 0, 128); }
// Scales by the master volume before the table lookup: v 128 with master 32 gives index 64, which
// is -1000, or -10 dB.
int MasterVolume(int v) { return VolumeTable[VolumeIndex(v * g.master / 64)]; }
// Turns a pan step into an attenuation of the opposite side: 32 reads VolumeTable[64] and gives
// 1000, -32 gives -1000, and the ends give 10000 and -10000.
int PanValue(int p) {
    p = std::clamp(p, -64, 64);
    if (p == 0) return 0;
    const int att = VolumeTable[128 - 2 * std::abs(p)];
    return p > 0 ? -att : att;
}
bool Live(int c) { return c >= 0 && c < g.channels && g.channel[c].sampleId != 0; }

// Copies a sample's PCM into its buffer; a failed lock ends the program.
void FillBuffer(int32_t buffer, const SampleView& s) {
    void *p1, *p2;
    uint32_t n1, n2;
    if (!snd::Lock(buffer, 0, s.size, &p1, &n1, &p2, &n2))
        FatalError("Error 119: DirectSound lock failure (!DS_OK)", "ACI_LockAndLoad()");
    // The copy below uses only the first region, so a lock that comes back split or short cannot
    // be accepted.
    if (n1 != s.size) {
        snd::Unlock(buffer);
        FatalError("Error 118: DirectSound lock failure (size mismatch)", "ACI_LockAndLoad()");
    }
    std::memcpy(p1, s.pcm, s.size);
    snd::Unlock(buffer);
}

// A free channel, or a stolen one, with a duplicate of sample s's buffer in it.
int TakeChannel(int s, int32_t& dup) {
    // The channel is settled before duplicating. Stopping further channels in the loop only frees
    // more of them, so c stays free.
    int c = -1;
    for (int i = 0; i < g.channels; ++i)
        if (g.channel[i].sampleId == 0) {
            c = i;
            break;
        }
    if (c < 0) c = ACI_GetChannelKillSomething();
    // Each failed duplication gives something up and tries again, alternating between a live
    // channel and a cached sample. Sample s itself is not evicted, because the callers raise its
    // useCount first.
    while ((dup = snd::DuplicateBuffer(g.samples[s].buffer)) == 0) {
        if (g.toggle == 0) {
            // With no live channel ACI_GetChannelKillSomething would end the program, so a sample
            // is evicted instead.
            bool any = false;
            for (int i = 0; i < g.channels; ++i) any = any || g.channel[i].sampleId != 0;
            if (any) {
                ACI_GetChannelKillSomething();
                g.toggle = 1;
            } else {
                ACIEvictSample();
            }
        } else {
            ACIEvictSample();
            g.toggle = 0;
        }
    }
    return c;
}

// Takes over the duplicate buffer: from here on ACIStopChannel releases it. The caller must
// already have counted the use of sample s, which the same stop gives back.
void FillChannel(int c, int s, int32_t dup, int volume, int priority, uint32_t key) {
    SoundChannel& ch = g.channel[c];
    ch = SoundChannel{};
    ch.sampleId = g.samples[s].id;
    ch.buffer = dup;
    ch.stamp = ACINextStamp();
    ch.volume = static_cast<uint8_t>(VolumeIndex(volume));
    ch.loop = g.samples[s].loop;
    ch.priority = static_cast<uint8_t>(priority);
    // Counts as refreshed from the start, so a looping sound survives the first ACIUpdate after it
    // begins.
    ch.refreshed = 1;
    ch.key = key;
    ch.sampleIndex = s;
}

// Marks the channel and the sample behind it as just used, so a sound that keeps being updated is
// old neither for stealing nor for eviction.
void Stamp(int c) {
    const int32_t st = ACINextStamp();
    g.channel[c].stamp = st;
    const int s = g.channel[c].sampleIndex;
    if (s >= 0 && s < kSampleEntries) g.samples[s].stamp = st;
}

// Positions are scaled by 0.001 and velocities are not; x and z change sign in both. Position
// (2000, 1500, 0) becomes (-2.0, 1.5, 0).
void Set3DParams(int c, int32_t x, int32_t y, int32_t z, int32_t vx, int32_t vy, int32_t vz, float maxd, float mind) {
    snd::Buffer3D p;
    p.position = {static_cast<float>(-x * 0.001), static_cast<float>(y * 0.001), static_cast<float>(-z * 0.001)};
    p.velocity = {static_cast<float>(-vx), static_cast<float>(vy), static_cast<float>(-vz)};
    p.mode = 0;
    p.maxDistance = maxd;
    p.minDistance = mind;
    snd::Set3D(g.channel[c].buffer, p);
}

void SetChannel3D(int c, int f, int v, int maxd, int32_t x, int32_t y, int32_t z, int32_t vx, int32_t vy, int32_t vz,
                  int prio) {
    SoundChannel& ch = g.channel[c];
    snd::SetFrequency(ch.buffer, std::clamp(f, 3000, 41000));
    Set3DParams(c, x, y, z, vx, vy, vz, static_cast<float>(maxd), 0.0f);
    ch.volume = static_cast<uint8_t>(VolumeIndex(v));
    snd::SetVolume(ch.buffer, MasterVolume(v));
    ch.priority = static_cast<uint8_t>(prio);
    ch.refreshed = 1;
    Stamp(c);
}

// Maps the positional range 0..64 onto the 0..128 of the volume table: 32 becomes 64, anything
// above 64 becomes 128 and negatives become 0.
int Volume3D(int v) { return v > 64 ? 128 : 2 * std::max(v, 0); }

}  // namespace

// Attenuations in hundredths of a decibel: 0 -> -10000, v -> trunc(1000 * log2(v / 128)).
const int16_t VolumeTable[129] = {
    -10000, -7000, -6000, -5415, -5000, -4678, -4415, -4192, -4000, -3830, -3678, -3540,
    -3415, -3299, -3192, -3093, -3000, -2912, -2830, -2752, -2678, -2607, -2540, -2476,
    -2415, -2356, -2299, -2245, -2192, -2142, -2093, -2045, -2000, -1955, -1912, -1870,
    -1830, -1790, -1752, -1714, -1678, -1642, -1607, -1573, -1540, -1508, -1476, -1445,
    -1415, -1385, -1356, -1327, -1299, -1272, -1245, -1218, -1192, -1167, -1142, -1117,
    -1093, -1069, -1045, -1022, -1000, -977, -955, -933, -912, -891, -870, -850,
    -830, -810, -790, -771, -752, -733, -714, -696, -678, -660, -642, -624,
    -607, -590, -573, -557, -540, -524, -508, -492, -476, -460, -445, -430,
    -415, -400, -385, -370, -356, -341, -327, -313, -299, -285, -272, -258,
    -245, -231, -218, -205, -192, -179, -167, -154, -142, -129, -117, -105,
    -93, -81, -69, -57, -45, -34, -22, -11, 0,
};

// The header is 12 bytes: the PCM byte count at 0 and the loop flag at 8, both little-endian;
// bytes 4 to 7 are not read. A count of 7 is cut to 6, and a count of 1 leaves nothing and fails.
// out.pcm points into data, so the resource must be held until the PCM has been copied.
bool ParseSampleResource(const uint8_t* data, size_t size, SampleView& out) {
    if (!data || size < 12) return false;
    const uint32_t n = ReadU32(data);
    if (n == 0 || n > size - 12) return false;
    out.size = n & ~1u;  // whole 16-bit samples
    out.loop = ReadU32(data + 8) != 0 ? 1 : 0;
    out.pcm = data + 12;
    return out.size > 0;
}

// A null source restores both defaults and ignores release, so a block is not handed to the
// release function of another source.
void ACISetSampleSource(SampleSource source, SampleRelease release) {
    g_source = source ? source : CacheSource;
    g_release = source ? release : CacheRelease;
}

SampleCacheEntry* ACISampleTable() { return g.samples; }
SoundChannel* ACIChannelTable() { return g.channel; }
uint32_t ACICachedBytes() { return g.cached; }
uint8_t ACIFXEnabled() { return g.fx ? 1 : 0; }
bool ACIReady() { return g.ready; }
int ACIMasterVolume() { return g.master; }
int ACIChannelCount() { return g.channels; }
uint8_t ACIA3DPresent() { return 0; }
uint8_t ACIHardware3D() { return g.mode3D ? 1 : 0; }
int ACIDuplicateToggle() { return g.toggle; }
void ACISetStampCounter(int32_t value) { g.stamp = value; }

// Effects stay off after a successful start until ACIEnableFX. ready is set only once the device,
// its capabilities and the primary buffer are dealt with, so after a failed first start
// ACIEnableFX does nothing.
int ACIInit(int, int rate, int bits) {
    ACIOpenCD();
    const int r = snd::OpenOutput(LiveSettings().linux_sound_output, rate, bits);
    if (r == snd::kOpenNoDriver) {
        ShowInfo("Info 115: Unable to access sound device");
        return -2;
    }
    if (r == snd::kOpenNoMemory) {
        ShowInfo("Info 116: Not enough memory for DirectSound object");
        return -1;
    }
    if (r != snd::kOpenOk) {
        ShowInfo("Info 117: Error creating DirectSound Object");
        return -1;
    }
    snd::Caps caps;
    if (!snd::GetCaps(caps)) {
        ShowInfo("Info 118: Error reading sound capabilities");
        return -1;
    }
    g.channels = caps.max3DBuffers;
    g.mode3D = true;
    if (g.channels == 0 || LiveSettings().snd_force_softmix) {
        g.channels = caps.maxStaticBuffers;
        g.mode3D = false;
    }
    // The reported count is forced into the allowed range, so even a device reporting 0 buffers
    // gets kMinChannels channels.
    g.channels = std::clamp(g.channels, kMinChannels, kMaxChannels);
    if (!snd::SetCooperativeLevel()) {
        ShowInfo("Info 119: Unable to set DirectSound cooperative level");
        return -1;
    }
    // Only running out of memory stops the start here; any other result carries on.
    if (snd::CreatePrimary() == snd::kOpenNoMemory) {
        ShowInfo("Info 120: Not enough memory for main DirectSound buffer");
        return -1;
    }
    g.ready = true;
    if (g.mode3D) {
        if (!snd::QueryListener()) FatalError("Error 121: Unable to query listener interface", "ACIInit()");
        snd::Listener3D l;
        l.distanceFactor = 1.0f;
        l.dopplerFactor = 0.001953125f;
        l.rolloffFactor = 0.0f;
        snd::SetListener(l);
    }
    std::fill(std::begin(g.samples), std::end(g.samples), SampleCacheEntry{});
    std::fill(std::begin(g.channel), std::end(g.channel), SoundChannel{});
    g.stamp = 0;
    g.cached = 0;
    ACIStreamInit();
    return 0;
}

void ACIShutdown() {
    // The channels must be stopped while fx is still on, because ACIStopChannel does nothing once
    // it is off and their duplicates would not be released.
    if (g.fx) {
        for (int i = 0; i < g.channels; ++i) ACIStopChannel(i);
        g.fx = false;
    }
    ACIStreamShutdown();
    // Buffers are released before CloseOutput shuts the device they belong to.
    for (SampleCacheEntry& e : g.samples) {
        if (e.id != 0) snd::ReleaseBuffer(e.buffer);
        e = SampleCacheEntry{};
    }
    std::fill(std::begin(g.channel), std::end(g.channel), SoundChannel{});
    snd::CloseOutput();
    g.ready = false;
    g.channels = 0;
    g.mode3D = false;
    g.cached = 0;
    g.toggle = 0;
    ACIShutdownMusic();
}

void ACIEnableFX() {
    if (g.ready) g.fx = true;
}
void ACIDisableFX() {
    if (!g.fx) return;
    for (int i = 0; i < g.channels; ++i) ACIStopChannel(i);
    g.fx = false;
}
// Only stores the level. Channels already playing keep their volume until their next update.
void ACISetFXVolume(int volume) { g.master = std::clamp(volume, 0, 64); }

// Hands out rising numbers, so a smaller stamp means used longer ago. At kStampLimit the live
// stamps are renumbered, which keeps their order within each table.
int32_t ACINextStamp() {
    if (g.stamp >= kStampLimit) {
        // Renumber each table 0, 1, 2 ... in the order of its old stamps.
        int order[kSampleEntries];
        int ns = 0, nc = 0;
        for (int i = 0; i < kSampleEntries; ++i)
            if (g.samples[i].id) order[ns++] = i;
        std::stable_sort(order, order + ns, [](int a, int b) { return g.samples[a].stamp < g.samples[b].stamp; });
        for (int k = 0; k < ns; ++k) g.samples[order[k]].stamp = k;
        // Reuses the order array from its start, so kSampleEntries must not be smaller than the
        // number of channels.
        for (int i = 0; i < g.channels; ++i)
            if (g.channel[i].sampleId) order[nc++] = i;
        std::stable_sort(order, order + nc, [](int a, int b) { return g.channel[a].stamp < g.channel[b].stamp; });
        for (int k = 0; k < nc; ++k) g.channel[order[k]].stamp = k;
        // Restarts above every renumbered stamp: 3 samples get 0..2, 2 channels get 0..1, and the
        // next stamp is 6.
        g.stamp = 1 + ns + nc;
    }
    return g.stamp++;
}

int32_t ACICreateBuffer(int frequency, int bits, int channels, uint32_t size, uint32_t flags) {
    return snd::CreateBuffer(frequency, bits, channels, size, flags);
}

// Returns the cache index of the sample, loading it if needed, or -1. Plain and 3-D buffers are
// separate entries, so one id can be cached twice. The result is not yet protected from eviction:
// callers raise useCount before doing anything that may evict.
int ACI_LockAndLoad(uint32_t id, int frequency, uint32_t flags) {
    const uint8_t want3D = (flags & snd::kBuffer3D) ? 1 : 0;
    for (int i = 0; i < kSampleEntries; ++i) {
        SampleCacheEntry& e = g.samples[i];
        if (e.id != id || e.control3D != want3D) continue;
        snd::Status st;
        // A lost buffer has to be restored and its PCM written again before it can be duplicated
        // for playing.
        if (snd::GetStatus(e.buffer, st) && st.lost) {
            snd::Restore(e.buffer);
            size_t n = 0;
            const uint8_t* res = g_source(id, &n);
            SampleView v;
            // FillBuffer locks as many bytes as the resource holds, so the size must still match
            // the buffer that was created.
            if (ParseSampleResource(res, n, v) && v.size == e.size) FillBuffer(e.buffer, v);
            if (res) g_release(res);
        }
        return i;
    }
    size_t n = 0;
    const uint8_t* res = g_source(id, &n);
    SampleView v;
    if (!ParseSampleResource(res, n, v)) {
        DebugTrace("sample %u: bad resource (%zu bytes)", id, n);
        if (res) g_release(res);
        return -1;
    }
    if (v.size > kSampleBudget) {  // can never fit: refused before anything is evicted
        g_release(res);
        return -1;
    }
    int slot = -1;
    for (int i = 0; i < kSampleEntries; ++i)
        if (g.samples[i].id == 0) {
            slot = i;
            break;
        }
    // Evicting for a slot also lowers the cached total; the loop below then evicts further until
    // the new size fits. It ends because a sample larger than the whole budget was refused above.
    if (slot < 0) slot = ACIEvictSample();
    while (g.cached + v.size > kSampleBudget) ACIEvictSample();
    const int32_t buffer = ACICreateBuffer(frequency, 16, 1, v.size, flags | snd::kBufferStatic);
    if (buffer == 0) {
        g_release(res);
        return -1;
    }
    // The entry is filled in only once the buffer exists, so a failed creation leaves the slot
    // free and the byte total unchanged.
    SampleCacheEntry& e = g.samples[slot];
    e.id = id;
    e.buffer = buffer;
    e.stamp = ACINextStamp();
    e.useCount = 0;
    e.loop = v.loop;
    e.control3D = want3D;
    e.size = v.size;
    FillBuffer(buffer, v);
    g.cached += v.size;
    g_release(res);
    return slot;
}

// Frees the unused entry with the oldest stamp and returns its index. If every loaded sample is in
// use, channels are stopped until one is idle; with no channel left to stop, the program ends.
int ACIEvictSample() {
    for (;;) {
        int best = -1;
        for (int i = 0; i < kSampleEntries; ++i) {
            const SampleCacheEntry& e = g.samples[i];
            if (e.id && e.useCount == 0 && e.stamp < INT32_MAX && (best < 0 || e.stamp < g.samples[best].stamp)) best = i;
        }
        if (best >= 0) {
            SampleCacheEntry& e = g.samples[best];
            snd::ReleaseBuffer(e.buffer);
            g.cached -= e.size;
            e = SampleCacheEntry{};
            return best;
        }
        ACI_GetChannelKillSomething();
    }
}

int ACI_GetChannelKillSomething() {
    int choice = -1;
    int prio = 255;
    int32_t stamp = INT32_MAX;
    for (int i = 0; i < g.channels; ++i) {
        const SoundChannel& c = g.channel[i];
        // A later channel replaces the choice only if its priority is no higher and its stamp is
        // older.
        if (c.sampleId && c.priority <= prio && c.stamp < stamp) {
            choice = i;
            prio = c.priority;
            stamp = c.stamp;
        }
    }
    if (choice < 0) FatalError("Error 120: No channels left", "ACI_GetChannelKillSomething()");
    ACIStopChannel(choice);
    return choice;
}

// Releases the channel's duplicate, not the cached original, so the sample stays loaded for the
// next play. Free or out-of-range channels are ignored.
void ACIStopChannel(int c) {
    if (!g.fx || !Live(c)) return;
    SoundChannel& ch = g.channel[c];
    snd::Stop(ch.buffer);
    snd::ReleaseBuffer(ch.buffer);
    // Read before the channel is cleared, because the index is still needed to give back the use.
    const int s = ch.sampleIndex;
    ch = SoundChannel{};
    if (s >= 0 && s < kSampleEntries && g.samples[s].useCount > 0) --g.samples[s].useCount;
}

// 2-D and positional sounds share one set of keys. Both play functions look here before starting a
// sound, so a key in use leads to an update, not a second channel.
int ACIFindChannelByKey(uint32_t key) {
    if (key == 0xFFFFFFFFu || !g.fx) return -1;
    for (int i = 0; i < g.channels; ++i)
        if (g.channel[i].sampleId && g.channel[i].key == key) return i;
    return -1;
}

uint32_t ACIGetChannelKey(int c) {
    if (c == -1 || !g.fx || c < 0 || c >= g.channels) return 0xFFFFFFFFu;
    return g.channel[c].key;
}

// Clamps the frequency where a new sound is not clamped: 50000 is accepted at the start of a sound
// and becomes 41000 at an update.
void ACISetChannel2D(int c, int f, int v, int p, int prio) {
    SoundChannel& ch = g.channel[c];
    snd::SetFrequency(ch.buffer, std::clamp(f, 3000, 41000));
    ch.volume = static_cast<uint8_t>(VolumeIndex(v));
    snd::SetVolume(ch.buffer, MasterVolume(v));
    snd::SetPan(ch.buffer, PanValue(p));
    ch.priority = static_cast<uint8_t>(prio);
    ch.refreshed = 1;
    Stamp(c);
}

int ACIPlaySound(uint32_t id, int f, int v, int p, int prio, uint32_t key, int absolute) {
    // Recorded before any test, so requests that are refused or made with effects off are kept
    // too.
    if (g.recording) g.requests.push_back({id, f, v, p, prio, key, absolute});
    if (!g.fx || f < 3000 || f > 60000) return -1;
    if (key != 0xFFFFFFFFu) {
        const int c = ACIFindChannelByKey(key);
        if (c >= 0) {
            ACISetChannel2D(c, f, v, p, prio);
            return c;
        }
    }
    const int s = ACI_LockAndLoad(id, f, 0);
    if (s < 0) return -1;
    // Counted before TakeChannel, which may evict samples; otherwise it could throw out the very
    // one about to play.
    ++g.samples[s].useCount;
    int32_t dup = 0;
    const int c = TakeChannel(s, dup);
    FillChannel(c, s, dup, v, prio, key);
    snd::SetFrequency(dup, f);
    // absolute bypasses the master volume: v 128 then plays at 0, full volume, whatever the master
    // level.
    snd::SetVolume(dup, absolute ? VolumeTable[VolumeIndex(v)] : MasterVolume(v));
    snd::SetPan(dup, PanValue(p));
    snd::Play(dup, g.samples[s].loop != 0);
    return c;
}

int ACIUpdateSound(int f, int v, int p, int prio, uint32_t key) {
    const int c = ACIFindChannelByKey(key);
    if (c < 0) return -1;
    ACISetChannel2D(c, f, v, p, prio);
    return c;
}

int ACIPlayFX(uint32_t id, int f, int v, int maxd, int32_t x, int32_t y, int32_t z, int32_t vx, int32_t vy, int32_t vz,
              int prio, uint32_t key) {
    if (!g.fx || f < 3000 || f > 60000) return -1;
    v = Volume3D(v);
    if (key != 0xFFFFFFFFu) {
        const int c = ACIFindChannelByKey(key);
        if (c >= 0) {
            SetChannel3D(c, f, v, maxd, x, y, z, vx, vy, vz, prio);
            return c;
        }
    }
    const int s = ACI_LockAndLoad(id, f, snd::kBuffer3D);
    if (s < 0) return -1;
    ++g.samples[s].useCount;
    int32_t dup = 0;
    const int c = TakeChannel(s, dup);
    FillChannel(c, s, dup, v, prio, key);
    // The duplicate's 3-D controls must be obtained before Set3DParams uses them.
    if (!snd::Query3D(dup)) FatalError("Error 122: Unable to query 3D buffer controls", "ACIPlayFX()");
    g.channel[c].has3D = 1;
    snd::SetFrequency(dup, f);
    snd::SetVolume(dup, MasterVolume(v));
    // A new sound starts with these fixed distances; maxd reaches the buffer only through
    // SetChannel3D, when a keyed sound is updated.
    Set3DParams(c, x, y, z, vx, vy, vz, 1000000000.0f, 1.0f);
    snd::Play(dup, g.samples[s].loop != 0);
    return c;
}

int ACIUpdateFX(int f, int v, int maxd, int32_t x, int32_t y, int32_t z, int32_t vx, int32_t vy, int32_t vz, int prio,
                uint32_t key) {
    const int c = ACIFindChannelByKey(key);
    if (c < 0) return -1;
    SetChannel3D(c, f, Volume3D(v), maxd, x, y, z, vx, vy, vz, prio);
    return c;
}

// Finished channels are freed first, then streams are serviced, then looping sounds are checked.
// With effects off nothing here runs, the streams included.
void ACIUpdate(int mode) {
    if (!g.fx) return;
    for (int i = 0; i < g.channels; ++i) {
        if (!g.channel[i].sampleId) continue;
        snd::Status st;
        if (!snd::GetStatus(g.channel[i].buffer, st) || !st.playing) ACIStopChannel(i);
    }
    ACIServiceStreams(mode);
    for (int i = 0; i < g.channels; ++i) {
        SoundChannel& ch = g.channel[i];
        if (!ch.sampleId || !ch.loop) continue;
        // A looping sound must be updated between two services to go on: the first clears the
        // flag, and a second one that finds it still clear stops the channel. Mode 0xDEAD stops
        // even refreshed ones. Sounds that do not loop play to their end.
        if (ch.refreshed && mode != 0xDEAD) ch.refreshed = 0;
        else ACIStopChannel(i);
    }
}

void ACIRecordRequests(bool on) { g.recording = on; }
const std::vector<ACISoundRequest>& ACIRecordedRequests() { return g.requests; }
void ACIClearRecordedRequests() { g.requests.clear(); }
