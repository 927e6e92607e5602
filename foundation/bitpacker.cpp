/*
 * Bit fields pass through a 64-bit accumulator in which pending_ counts the valid low bits. Reads
 * top it up a byte at a time through NextByte, from the attached source or the own buffer, then
 * take the field off the low end. Reading and writing share the accumulator and position_, so a
 * packer needs Reset or AttachHandle between the two.
 */
#include "foundation/bitpacker.h"

#include "foundation/errors.h"

namespace {
constexpr uint64_t Mask(int n) { return n >= 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1); }
int ClampWidth(int n) { return n < 0 ? 0 : (n > 32 ? 32 : n); }
}  // namespace

BitPacker::BitPacker(uint8_t* buffer, int capacity, int filled)
    : buffer_(buffer), capacity_(capacity < 0 ? 0 : capacity),
      filled_(filled < 0 ? 0 : (filled > capacity ? capacity : filled)) {}

void BitPacker::Reset() {
    accumulator_ = 0;
    pending_ = 0;
    source_ = nullptr;
    position_ = 0;
    totalBits_ = 0;
    overrun_ = false;
}

void BitPacker::AttachHandle(BitSource* source) {
    Reset();
    source_ = source;
}

void BitPacker::WriteOverflow() { FatalError("Bit packer buffer overflow", "BitPacker::WriteBits()"); }

void BitPacker::WriteBytes(int n, const uint8_t* bytes) {
    int i = 0;
    while (n > 8) {
        WriteBits(8, bytes[i++]);
        n -= 8;
    }
    if (n > 0) WriteBits(n, bytes[i]);
}

void BitPacker::Flush() {
    // Reads and writes leave at most 7 bits pending, so one byte holds them all; on a byte
    // boundary nothing is stored.
    if (pending_ <= 0) return;
    if (position_ >= capacity_) FatalError("Bit packer buffer overflow", "BitPacker::Flush()");
    buffer_[position_++] = static_cast<uint8_t>(accumulator_ & 0xFF);
    if (position_ > filled_) filled_ = position_;
    totalBits_ += pending_;
    accumulator_ = 0;
    pending_ = 0;
}

uint8_t BitPacker::NextByte() {
    if (source_) return source_->ReceiveByte();
    if (position_ >= filled_) {
        overrun_ = true;
        return 0;
    }
    return buffer_[position_++];
}

uint32_t BitPacker::ReadBits(int n) {
    n = ClampWidth(n);
    if (n == 0) return 0;
    // With 7 bits pending and n = 32, four bytes are taken and 39 bits held, well within the
    // accumulator.
    while (pending_ < n) {
        accumulator_ |= static_cast<uint64_t>(NextByte()) << pending_;
        pending_ += 8;
    }
    const uint32_t v = static_cast<uint32_t>(accumulator_ & Mask(n));
    accumulator_ >>= n;
    pending_ -= n;
    return v;
}

void BitPacker::ReadBytes(int n, uint8_t* bytes) {
    int i = 0;
    while (n > 8) {
        bytes[i++] = static_cast<uint8_t>(ReadBits(8));
        n -= 8;
    }
    if (n > 0) bytes[i] = static_cast<uint8_t>(ReadBits(n));
}

void BitPacker::CopyBits(BitPacker& destination, int n, BitPacker& source) {
    // Both sides move in equal pieces, so bit order survives even when the packers stand at
    // different bit offsets: 20 bits go as 8, 8 and 4.
    while (n > 8) {
        destination.WriteBits(8, source.ReadBits(8));
        n -= 8;
    }
    if (n > 0) destination.WriteBits(n, source.ReadBits(n));
}
