// Fuzzes the music disc's track reader: the input is a whole music file (any format libsndfile
// knows), decoded through the same reader the disc uses; a file it cannot read is refused.
#include <cstdint>
#include <vector>

#include "platform/sound/disc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    const long frames = snd::DecodeMusicMemory(copy.data(), copy.size(), 1 << 16);
    if (frames < -1 || frames > (1 << 16) + 1024) __builtin_trap();
    return 0;
}
