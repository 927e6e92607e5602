#pragma once
// Fields of a few bits each, packed without gaps, least significant bit first. A writer fills
// the caller's buffer; a reader takes bytes from that buffer or, one at a time, from a byte
// source such as a message pipe's incoming queue.
#include <cstdint>

// Where a reading packer takes its bytes from when it is not reading its own buffer. A source
// that runs dry answers 0 and remembers the overrun itself.
class BitSource {
public:
    virtual ~BitSource() = default;
    // The next byte of the source.
    virtual uint8_t ReceiveByte() = 0;
};

class BitPacker {
public:
    // A packer over the caller's buffer of capacity bytes, of which the first filled hold data to
    // read (0 for a packer that is written first).
    BitPacker(uint8_t* buffer, int capacity, int filled = 0);

    // Start or rewind over the own buffer: nothing pending, position and total bits 0, no source.
    // The bytes a writer stored stay readable.
    void Reset();
    // As Reset, reading from the source instead of the own buffer.
    void AttachHandle(BitSource* source);

    // Append the low n bits (0..32) of value. Inline: records are written a few bits at a time.
    void WriteBits(int n, uint32_t value) {
        n = n < 0 ? 0 : (n > 32 ? 32 : n);
        if (n == 0) return;
        accumulator_ |= (static_cast<uint64_t>(value) & ((uint64_t{1} << n) - 1)) << pending_;
        pending_ += n;
        while (pending_ >= 8) {
            // Our own writers size their buffers for their largest record.
            if (position_ >= capacity_) WriteOverflow();
            buffer_[position_++] = static_cast<uint8_t>(accumulator_ & 0xFF);
            if (position_ > filled_) filled_ = position_;
            totalBits_ += 8;
            accumulator_ >>= 8;
            pending_ -= 8;
        }
    }
    // Append n bits from a byte array: whole bytes while more than 8 bits remain, then the last
    // 1 to 8 bits from the low end of the next byte.
    void WriteBytes(int n, const uint8_t* bytes);
    // Store the pending bits as one more byte and count them. Writing ends with it.
    void Flush();

    // The next n bits (0..32) as an unsigned value. Reading past what the own buffer holds gives
    // zeros and sets the overrun flag.
    uint32_t ReadBits(int n);
    // The mirror of WriteBytes.
    void ReadBytes(int n, uint8_t* bytes);
    // Move n bits from a reading packer to a writing packer.
    static void CopyBits(BitPacker& destination, int n, BitPacker& source);

    // Bytes stored so far (writing) or taken so far (reading the own buffer).
    int Position() const { return position_; }
    // Bits written and stored (8 per stored byte, plus the pending bits at the flush).
    int TotalBits() const { return totalBits_; }
    // The packer's buffer.
    const uint8_t* Data() const { return buffer_; }
    // True once a read ran past the bytes the own buffer holds (sticky until Reset).
    bool Overrun() const { return overrun_; }

private:
    uint8_t NextByte();
    [[noreturn]] static void WriteOverflow();

    uint64_t accumulator_ = 0;  // bits not yet stored or consumed, lowest first
    int pending_ = 0;           // valid bits in the accumulator
    BitSource* source_ = nullptr;
    int position_ = 0;
    int totalBits_ = 0;
    uint8_t* buffer_;
    int capacity_;
    int filled_;  // bytes of the own buffer that hold data
    bool overrun_ = false;
};
