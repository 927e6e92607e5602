// The mixer's cost: 10 s of 44100 Hz stereo from 24 looping channels (22050 Hz sources at varied
// frequency, volume and pan), 8 looping 8000 Hz 8-bit streams and the music ring, on the null back
// end (realtime_x = seconds of sound mixed per second of work); and one frame of the audio layer's
// keyed sounds (24 ACIPlaySound updates and an ACIUpdate).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media/aci_internal.h"
#include "platform/sound/sound.h"

namespace {

// Interleaved stereo samples, two per frame. BM_Mix10Seconds fills it before installing FeedMusic,
// which reads it.
std::vector<int16_t> g_music;

// Pushes the same block again and again until PushMusic accepts no more frames. Halving the size
// turns samples into frames: 8192 samples are 4096 frames.
void FeedMusic() {
    while (snd::PushMusic(g_music.data(), static_cast<int>(g_music.size() / 2)) > 0) {
    }
}

// Writes a byte pattern between 68 and 188 whatever the sample width, so in a 16-bit buffer two
// neighbouring bytes form one sample. The caller owns the buffer and must release it.
snd::Buffer Filled(int rate, int bits, uint32_t bytes) {
    snd::Buffer b = snd::CreateBuffer(rate, bits, 1, bytes, snd::kBufferStatic);
    void *p1, *p2;
    uint32_t n1, n2;
    snd::Lock(b, 0, bytes, &p1, &n1, &p2, &n2);
    auto* d = static_cast<uint8_t*>(p1);
    for (uint32_t i = 0; i < n1; ++i) d[i] = static_cast<uint8_t>(128 + 60 * std::sin(i * 0.05));
    snd::Unlock(b);
    return b;
}

void BM_Mix10Seconds(benchmark::State& state) {
    snd::UseBackend(snd::Backend::Null);
    snd::OpenOutput("/dev/dsp", 44100, 16);
    std::vector<snd::Buffer> live;
    for (int c = 0; c < 24; ++c) {
        snd::Buffer b = Filled(22050, 16, 44100);
        // Spreads the rates from 11025 to 40925 Hz, all below the 44100 Hz output, so each channel
        // needs resampling.
        snd::SetFrequency(b, 11025 + c * 1300);
        snd::SetVolume(b, -100 * c);
        snd::SetPan(b, (c % 2 ? 1 : -1) * 200 * c);
        snd::Play(b, true);
        live.push_back(b);
    }
    for (int s = 0; s < 8; ++s) {
        snd::Buffer b = Filled(16000, 8, 16384);
        // Replaces the creation rate before playback starts; at 8000 Hz the 16384 one-byte samples
        // loop about every 2.05 s.
        snd::SetFrequency(b, 8000);
        snd::Play(b, true);
        live.push_back(b);
    }
    g_music.assign(2 * 4096, 0);
    for (size_t i = 0; i < g_music.size(); ++i) g_music[i] = static_cast<int16_t>(8000 * std::sin(i * 0.01));
    snd::SetFeedHook(FeedMusic);
    std::vector<int16_t> out(2 * snd::kMixBlockFrames);
    const int frames = 44100 * 10;
    for (auto _ : state) {
        // Mixes whole blocks, so the last one may run past the 441000 frames.
        for (int done = 0; done < frames; done += snd::kMixBlockFrames) {
            snd::AdvanceNull(snd::kMixBlockFrames, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    // The rate divides by elapsed time: 100 iterations in 2 s would give 1000 / 2 = 500.
    state.counters["realtime_x"] =
        benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    snd::SetFeedHook(nullptr);
    for (snd::Buffer b : live) snd::ReleaseBuffer(b);
    snd::CloseOutput();
}
BENCHMARK(BM_Mix10Seconds)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> g_sample;
// Ignores the requested id, so all 24 sounds share g_sample, which must not be resized while they
// use it.
const uint8_t* Source(uint32_t, size_t* size) {
    *size = g_sample.size();
    return g_sample.data();
}
// Nothing to free: g_sample keeps ownership of the bytes.
void Release(const uint8_t*) {}

void BM_KeyedSoundsFrame(benchmark::State& state) {
    snd::UseBackend(snd::Backend::Fake);
    g_sample.assign(12 + 8820, 0);
    // Three 32-bit words fill the 12 bytes ahead of the data; the first equals the 8820 data
    // bytes.
    const uint32_t h[3] = {8820, 22050, 1};
    std::memcpy(g_sample.data(), h, 12);
    ACISetSampleSource(Source, Release);
    ACIInit(1, 44100, 16);
    ACIEnableFX();
    ACISetFXVolume(64);
    int frame = 0;
    for (auto _ : state) {
        // Each k keeps its own key, 0x600 + k, from frame to frame, while frame & 63 shifts the
        // second argument, for k = 0 from 9000 to 9063.
        for (int k = 0; k < 24; ++k)
            benchmark::DoNotOptimize(ACIPlaySound(601 + k, 9000 + 40 * k + (frame & 63), 64 + k, k - 12, 2, 0x600 + k, 0));
        ACIUpdate(0);
        ++frame;
    }
    ACIShutdown();
    ACISetSampleSource(nullptr, nullptr);
}
BENCHMARK(BM_KeyedSoundsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
