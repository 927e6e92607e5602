/*
 * Writes and reads message fields through a COMM_HANDLE's queues, and squeezes signed integers
 * into short codes of sign, shift and mantissa. ReceiveShort and ReceiveInt answer 0 even on a
 * short queue; the handle supplies zeros and remembers the overrun, so a message can be decoded to
 * its end and checked once. The codes are lossy for larger numbers: low bits are cut, which moves
 * a value toward zero.
 */
#include "netgame/codec.h"

#include <cstring>

#include "netgame/comm_handle.h"
#include "netgame/record_codec.h"

int SendShort(COMM_HANDLE& handle, int16_t value) {
    const uint16_t v = static_cast<uint16_t>(value);
    const uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
    return handle.Send(b, 2);
}

int SendInt(COMM_HANDLE& handle, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
                          static_cast<uint8_t>((v >> 16) & 0xFF), static_cast<uint8_t>(v >> 24)};
    return handle.Send(b, 4);
}

int ReceiveShort(COMM_HANDLE& handle, int16_t* value) {
    uint8_t b[2];
    handle.Receive(b, 2);
    *value = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    return 0;
}

// Each byte is widened to 32 unsigned bits before its shift, because a byte of 128 or more shifted
// by 24 would not fit an int.
int ReceiveInt(COMM_HANDLE& handle, int32_t* value) {
    uint8_t b[4];
    handle.Receive(b, 4);
    *value = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                  (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return 0;
}

int SendString(COMM_HANDLE& handle, const char* text) {
    // A null text goes out as length 0, just as an empty one does.
    size_t n = text ? std::strlen(text) : 0;
    if (n > 0x7FFF) n = 0x7FFF;  // no text of ours comes near; keeps the length positive
    SendShort(handle, static_cast<int16_t>(n));
    if (n) handle.Send(text, static_cast<int32_t>(n));
    return 0;
}

int ReceiveString(COMM_HANDLE& handle, char* destination, int capacity) {
    int16_t length = 0;
    ReceiveShort(handle, &length);
    if (length == -1 && !handle.Overrun()) return -1;
    // The length must leave a byte for the closing zero, so a 16-byte field takes at most 15. The
    // refused text stays unread and later fields would start inside it, which is why the whole
    // handle is flagged.
    if (length < 0 || length >= capacity || handle.Overrun()) {
        handle.FlagOverrun();
        if (capacity > 0) destination[0] = 0;
        return -1;
    }
    handle.Receive(destination, length);
    destination[length] = 0;
    if (handle.Overrun()) {
        destination[0] = 0;
        return -1;
    }
    return 0;
}

namespace {
int HighestBit(uint32_t m) {
    int h = 0;
    while (m >>= 1) ++h;
    return h;
}
// Unsigned arithmetic gives 2147483648 for the lowest int32, which has no positive counterpart.
uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }
int32_t Signed(uint64_t magnitude, bool negative) {
    const uint32_t m = static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>(negative ? 0u - m : m);
}
}  // namespace

// Keeps the ten highest bits. For 100000 the highest bit is 16, so the shift is 7, the mantissa
// 781 and the code 0x1F0D, which unpacks to 99968. Magnitudes up to 1023 need no shift and are
// exact.
uint16_t PackLogNumber(int32_t value) {
    const uint32_t m = Magnitude(value);
    int shift = HighestBit(m) - 9;
    if (shift < 0) shift = 0;
    return static_cast<uint16_t>((m >> shift) | (static_cast<uint32_t>(shift) << 10) | (value < 0 ? 0x8000u : 0u));
}

// Shifting in 64 bits keeps a code with a large shift well defined; Signed then takes the low 32
// bits.
int32_t UnpackLogNumber(uint16_t code) {
    const uint64_t m = static_cast<uint64_t>(code & 0x3FF) << ((code >> 10) & 0x1F);
    return Signed(m, (code & 0x8000) != 0);
}

// With three mantissa bits, 1000 gets shift 7 and mantissa 7 and unpacks to 896. The shift has
// four bits, so the magnitude must stay below 262144; a 16-bit value needs a shift of at most 13.
uint8_t PackLog8(int32_t value) {
    const uint32_t m = Magnitude(value);
    int shift = HighestBit(m) - 2;
    if (shift < 0) shift = 0;
    return static_cast<uint8_t>(((m >> shift) & 7) | (static_cast<uint32_t>(shift & 0xF) << 3) | (value < 0 ? 0x80u : 0u));
}

int32_t UnpackLog8(uint8_t code) {
    const uint64_t m = static_cast<uint64_t>(code & 7) << ((code >> 3) & 0xF);
    return Signed(m, (code & 0x80) != 0);
}

namespace {
constexpr RecordField kLogVectorFields[] = {
    {0, 4, 16, FieldMode::NonZero, FieldCode::Log16},
    {4, 4, 16, FieldMode::NonZero, FieldCode::Log16},
    {8, 4, 16, FieldMode::NonZero, FieldCode::Log16},
};
QV_RECORD_LAYOUT(kLogVectorLayout, "LogVector", 12, 3, kLogVectorFields);
}  // namespace

void EncodeLogVector(COMM_HANDLE& handle, const int32_t vector[3]) {
    EncodeRecord(handle, kLogVectorLayout, vector, nullptr);
}

void DecodeLogVector(COMM_HANDLE& handle, int32_t vector[3]) { DecodeRecord(handle, kLogVectorLayout, vector); }
