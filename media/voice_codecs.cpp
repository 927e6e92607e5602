/*
 * Turns coded voice blocks into 8-bit samples and picks chunks out of voice resources. GSM blocks
 * go through a table of decoders, one per sender, which DecodeVoiceFrame fills on demand and both
 * InitVoiceCodecs and FreeVoiceCodecs empty. The resource readers keep no state: ReadVctHeader
 * checks the block and fills a header, which the caller then passes to ReadVctChunk with the same
 * block. A chunk comes back as a pointer into that block, not as a copy.
 */
#include "media/voice.h"

#include <gsm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool g_codecsMade = false;
// One GSM decoder per sender, made on its first frame: a decoder keeps state across frames.
gsm g_gsmDecoders[256] = {};

// The caller must have checked that sender is 0 to 255. If gsm_create fails, the slot stays null
// and the next frame tries again.
gsm GsmDecoder(int sender) {
    if (!g_gsmDecoders[sender]) g_gsmDecoders[sender] = gsm_create();
    return g_gsmDecoders[sender];
}

void FreeGsmDecoders() {
    for (gsm& g : g_gsmDecoders) {
        if (g) gsm_destroy(g);
        // Clearing the slot lets the sender's next frame make a fresh decoder, and makes a second
        // call harmless.
        g = nullptr;
    }
}

// Copied bytewise because the header's numbers start at odd offsets (1, 5, 9), where a direct
// 32-bit read could be misaligned. The bytes are taken in the machine's own order.
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t U16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

void InitVoiceCodecs() {
    FreeGsmDecoders();
    g_codecsMade = true;
}
void FreeVoiceCodecs() {
    FreeGsmDecoders();
    g_codecsMade = false;
}

int megaphase(const uint8_t*, int, uint8_t*, int* outBytes, int, int) {
    if (outBytes) *outBytes = 0;
    return 0;
}

int DecodeVoiceFrame(const uint8_t* in, int bytes, uint8_t* out, int* outCount, int sender, int codec) {
    if (!outCount) return 0;
    // outCount is both input and output: the room is saved before the count is zeroed, so that
    // every refusal below reports no samples.
    const int room = *outCount;
    *outCount = 0;
    if (!in || !out || bytes < 0 || room <= 0 || sender < 0 || sender > 255) return 0;
    if (codec == kVoiceCodecGsm) {
        gsm decoder = GsmDecoder(sender);
        if (!decoder) return 0;
        int written = 0;
        gsm_signal pcm[kGsmFrameSamples];
        // Only whole frames are decoded: 70 bytes give two frames, or 320 samples, and the last 4
        // bytes are ignored.
        for (int at = 0; at + kGsmFrameBytes <= bytes && written < room; at += kGsmFrameBytes) {
            gsm_byte frame[kGsmFrameBytes];
            // gsm_decode takes a pointer to non-const bytes, so it gets a copy of the frame.
            std::memcpy(frame, in + at, sizeof frame);
            // A frame the decoder refuses still takes up its 160 samples, as silence, so that
            // later frames keep their place in time.
            if (gsm_decode(decoder, frame, pcm) != 0) std::fill(pcm, pcm + kGsmFrameSamples, gsm_signal{0});
            // The last frame may be cut: a room of 200 takes 160 samples and then 40.
            const int n = std::min(kGsmFrameSamples, room - written);
            // Keeps the upper byte and shifts it to unsigned: -32768 becomes 0, 0 becomes 128 and
            // 32767 becomes 255.
            for (int i = 0; i < n; ++i) out[written + i] = static_cast<uint8_t>((pcm[i] >> 8) + 128);
            written += n;
        }
        *outCount = written;
        return written;
    }
    // The other codec is not built: seven coded bytes per frame of 180 samples of silence.
    int64_t samples = static_cast<int64_t>(bytes / 7) * 180;
    if (samples > room) samples = room;
    // 128 is the zero level of unsigned 8-bit samples.
    std::memset(out, 128, static_cast<size_t>(samples));
    *outCount = static_cast<int>(samples);
    return *outCount;
}

// The header is reset first, but a refusal after the size check leaves the fields read so far in
// it, so only a true result makes it usable. As an example of the chunk limit, a block of 21 bytes
// has 8 after its header and can claim at most 2 chunks.
bool ReadVctHeader(const uint8_t* data, int64_t size, VctHeader& header, const char** why) {
    const char* unused = nullptr;
    // Binds to a local pointer when the caller wants no reason, so the checks below can set it
    // without testing why.
    const char*& reason = why ? *why : unused;
    header = VctHeader{};
    if (!data || size < kVctHeaderBytes) {
        reason = "shorter than its header";
        return false;
    }
    header.format = data[0];
    header.codec = U32(data + 1);
    header.decodeBytes = U32(data + 5);
    header.chunkCount = U32(data + 9);
    if (header.format != kVctFormat) {
        reason = "not a voice file of format 3";
        return false;
    }
    if (header.codec != kVoiceCodecLpc10 && header.codec != kVoiceCodecGsm) {
        reason = "an unknown voice codec";
        return false;
    }
    // Every chunk takes at least its 4-byte lengths.
    if (header.chunkCount > uint64_t(size - kVctHeaderBytes) / 4) {
        reason = "more chunks than the file holds";
        return false;
    }
    if (header.decodeBytes > (1u << 24)) {
        reason = "a decode buffer above 16 MB";
        return false;
    }
    return true;
}

bool ReadVctChunk(const uint8_t* data, int64_t size, const VctHeader& header, uint32_t index, VctChunk& chunk,
                  const char** why) {
    const char* unused = nullptr;
    const char*& reason = why ? *why : unused;
    chunk = VctChunk{};
    if (!data || index >= header.chunkCount) {
        reason = "no such chunk";
        return false;
    }
    int64_t at = kVctHeaderBytes;
    // The loop needs no end condition: at grows by at least 4 per chunk, so it either reaches
    // index or fails a bounds check. Each call starts from the first chunk, so reading all chunks
    // in turn repeats the walk.
    for (uint32_t k = 0;; ++k) {
        if (at + 4 > size) {
            reason = "a chunk runs past the end of the file";
            return false;
        }
        const uint16_t decoded = U16(data + at), coded = U16(data + at + 2);
        if (at + 4 + coded > size) {
            reason = "a chunk's coded bytes run past the end of the file";
            return false;
        }
        if (k == index) {
            // Only the requested chunk is held to the decode size; those walked past are checked
            // for their bounds alone.
            if (decoded > header.decodeBytes) {
                reason = "a chunk decodes to more than the decode buffer";
                return false;
            }
            chunk.decodedBytes = decoded;
            chunk.codedBytes = coded;
            chunk.coded = data + at + 4;
            return true;
        }
        at += 4 + coded;
    }
}
