// Fuzzes the sample resource reader and the audio layer's load and play path: the input is one
// sample resource as the archive would hand it over. It is played 2-D and positionally on the
// fake device and mixed; nothing read may leave the resource.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/aci_internal.h"
#include "platform/sound/sound.h"

namespace {
const uint8_t* g_data = nullptr;
size_t g_size = 0;
const uint8_t* Source(uint32_t, size_t* size) {
    *size = g_size;
    return g_data;
}
void Release(const uint8_t*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // a copy of exactly the input, so reads past it are caught
    std::vector<uint8_t> copy(data, data + size);
    g_data = copy.empty() ? nullptr : copy.data();
    g_size = size;
    SampleView v;
    if (ParseSampleResource(g_data, g_size, v)) {
        if (v.pcm < g_data || v.pcm + v.size > g_data + g_size) __builtin_trap();
    }
    static bool started = false;
    if (!started) {
        snd::UseBackend(snd::Backend::Fake);
        snd::Fake().caps = {24, 0};
        snd::Fake().offer3D = true;
        ACISetSampleSource(Source, Release);
        if (ACIInit(1, 44100, 16) != 0) __builtin_trap();
        ACIEnableFX();
        ACISetFXVolume(64);
        started = true;
    }
    const int freq = size > 12 ? 3000 + data[12] * 200 : 22050;
    ACIPlaySound(1, freq, 100, size > 13 ? int(int8_t(data[13])) : 0, 1, 0xFFFFFFFFu, 0);
    ACIPlayFX(2, freq, 40, 5000, 1000, 0, 0, 0, 0, 0, 1, 0xFFFFFFFFu);
    snd::AdvanceNull(256, nullptr);
    ACIUpdate(0xDEAD);
    // forget the samples: the next input is a new resource under the same ids
    for (int i = 0; i < kSampleEntries; ++i)
        if (ACISampleTable()[i].id && ACISampleTable()[i].useCount == 0) ACIEvictSample();
    ACIUpdate(0);
    return 0;
}
