#include "netgame/packet.h"

uint16_t PacketChecksum(const uint8_t* payload, int length) {
    uint32_t sum = 0;
    for (int i = 0; i < length; ++i) sum += payload[i] ^ static_cast<uint8_t>((length - 1 - i) & 0xFF);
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
