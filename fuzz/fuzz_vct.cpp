// Fuzzes the spoken one-liner reader: the input is one VCT resource as the archive would hand it
// over. Its header and every chunk are read and each chunk decoded with the codec it names; a
// chunk must lie inside the input and fit the decode buffer the header asks for.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/voice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // a copy of exactly the input, so reads past it are caught
    std::vector<uint8_t> copy(data, data + size);
    const uint8_t* vct = copy.empty() ? nullptr : copy.data();
    VctHeader header;
    const char* why = nullptr;
    if (!ReadVctHeader(vct, int64_t(size), header, &why)) {
        if (!why) __builtin_trap();
        return 0;
    }
    std::vector<uint8_t> decoded(header.decodeBytes ? header.decodeBytes : 1);
    for (uint32_t k = 0; k < header.chunkCount && k < 64; ++k) {
        VctChunk chunk;
        if (!ReadVctChunk(vct, int64_t(size), header, k, chunk, &why)) break;
        if (chunk.coded < vct || chunk.coded + chunk.codedBytes > vct + size) __builtin_trap();
        if (chunk.decodedBytes > header.decodeBytes) __builtin_trap();
        int samples = chunk.decodedBytes;
        DecodeVoiceFrame(chunk.coded, chunk.codedBytes, decoded.data(), &samples, kOneLinerVoiceSender,
                         static_cast<int>(header.codec));
        if (samples < 0 || samples > chunk.decodedBytes) __builtin_trap();
    }
    return 0;
}
