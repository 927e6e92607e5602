#pragma once
// The packet framing shared by TCP and the in-process link: a 5-byte header (length, 16-bit
// checksum, header check) and a payload that is either exact or whole 64-byte units.
#include <cstdint>

constexpr int kPacketHeaderSize = 5;
// Largest payload a receiver assembles: the header and payload must fit its 16,128-byte block.
constexpr int kMaxPacketPayload = 16128 - kPacketHeaderSize;
// Header byte 0 of the exact-length form.
constexpr uint8_t kExactLengthMark = 255;

// Sum over the payload of (byte XOR ((length - 1 - i) mod 256)), mod 65536.
uint16_t PacketChecksum(const uint8_t* payload, int length);

// Fill the header of a packet carrying n message bytes (1..) in the exact-length form (n at
// most 255) or the units form; returns the payload length on the wire (n, or n rounded up to
// whole 64-byte units), or -1 when the exact form cannot carry n bytes. The checksum is taken
// over the wire payload, which must already hold the message bytes and its padding.
int BuildPacketHeader(uint8_t header[kPacketHeaderSize], const uint8_t* payload, int n, bool exactLength);

// Payload length on the wire that a header announces, or -1 when its check byte is wrong, it
// announces more than a receiver takes or no message bytes at all.
int PacketPayloadLength(const uint8_t header[kPacketHeaderSize]);
// Message bytes within the announced payload (the units form drops the padding).
int PacketMessageLength(const uint8_t header[kPacketHeaderSize]);
// True when the payload's checksum matches its header.
bool IsPacketChecksumGood(const uint8_t header[kPacketHeaderSize], const uint8_t* payload, int length);
