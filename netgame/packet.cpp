#include "netgame/packet.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint16_t PacketChecksum(const uint8_t* payload, int length) {
    uint32_t sum = 0;
    int rest = length;  // bytes [0, rest) are summed one at a time
#if defined(__SSE2__)
    // Sixteen bytes at a time from the end: counted from the end (j = length - 1 - i), a block
    // starting at a multiple of 16 is XORed with its start mod 256 plus 15..0 across the block.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m128i acc = zero;
    int j = 0;
    for (; j + 16 <= length; j += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(payload + length - 16 - j));
        const __m128i pattern = _mm_add_epi8(lanes, _mm_set1_epi8(static_cast<char>(j & 0xF0)));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_xor_si128(bytes, pattern), zero));
    }
    sum = static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
    rest = length - j;
#endif
    for (int i = 0; i < rest; ++i) sum += payload[i] ^ static_cast<uint8_t>((length - 1 - i) & 0xFF);
    return static_cast<uint16_t>(sum & 0xFFFF);
}

int BuildPacketHeader(uint8_t header[kPacketHeaderSize], const uint8_t* payload, int n, bool exactLength) {
    if (n <= 0) return -1;
    int wire;
    if (exactLength) {
        if (n > 255) return -1;
        header[0] = kExactLengthMark;
        header[1] = static_cast<uint8_t>(n);
        wire = n;
    } else {
        int units = n / 64;
        const int rest = n % 64;
        if (rest != 0) ++units;
        if (units >= kExactLengthMark) return -1;  // cannot be told from the exact form
        header[0] = static_cast<uint8_t>(units);
        header[1] = static_cast<uint8_t>(rest);
        wire = units * 64;
    }
    const uint16_t sum = PacketChecksum(payload, wire);
    header[2] = static_cast<uint8_t>(sum & 0xFF);
    header[3] = static_cast<uint8_t>(sum >> 8);
    header[4] = static_cast<uint8_t>(header[0] + header[1] + header[2]);
    return wire;
}

int PacketPayloadLength(const uint8_t header[kPacketHeaderSize]) {
    if (static_cast<uint8_t>(header[0] + header[1] + header[2]) != header[4]) return -1;
    int wire;
    if (header[0] == kExactLengthMark) {
        wire = header[1];
    } else {
        // A units-form remainder of 64 or more would claim bytes beyond the payload.
        if (header[1] >= 64) return -1;
        wire = header[0] * 64;
    }
    if (wire + kPacketHeaderSize > 16128) return -1;
    if (wire == 0) return -1;  // no sender frames an empty packet
    return wire;
}

int PacketMessageLength(const uint8_t header[kPacketHeaderSize]) {
    if (header[0] == kExactLengthMark) return header[1];
    const int wire = header[0] * 64;
    return header[1] == 0 ? wire : wire - 64 + header[1];
}

bool IsPacketChecksumGood(const uint8_t header[kPacketHeaderSize], const uint8_t* payload, int length) {
    const uint16_t sum = PacketChecksum(payload, length);
    return header[2] == (sum & 0xFF) && header[3] == (sum >> 8);
}
