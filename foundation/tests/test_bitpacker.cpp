// Bit packer: bit order, flush accounting, byte-array fields, round trips and reads that run
// past the data.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/bitpacker.h"
#include "foundation/random.h"

namespace {

TEST(BitPackerWrite, FieldsPackLowestBitFirst) {
    uint8_t buf[4] = {};
    BitPacker p(buf, sizeof buf);
    // The first field fills bits 0 to 2 with 101 and the second bits 3 to 7 with ones: 0x05 + 0xF8
    // = 0xFD.
    p.WriteBits(3, 0b101);
    p.WriteBits(5, 0b11111);
    p.Flush();
    EXPECT_EQ(p.Position(), 1);
    EXPECT_EQ(buf[0], 0xFD);
    EXPECT_EQ(p.TotalBits(), 8);
}

TEST(BitPackerWrite, FlushStoresPendingBitsAndCountsOnlyThem) {
    uint8_t buf[4] = {};
    BitPacker p(buf, sizeof buf);
    p.WriteBits(1, 1);
    p.Flush();
    // Position counts stored bytes while TotalBits counts the bits written, so a single bit gives
    // 1 for both, not 8 bits.
    EXPECT_EQ(p.Position(), 1);
    EXPECT_EQ(buf[0], 0x01);
    EXPECT_EQ(p.TotalBits(), 1);
    p.Flush();  // nothing pending: nothing more stored
    EXPECT_EQ(p.Position(), 1);
}

TEST(BitPackerWrite, ValuesAreMaskedToTheirWidth) {
    uint8_t buf[4] = {};
    BitPacker p(buf, sizeof buf);
    p.WriteBits(2, 0xFFFFFFFF);
    p.WriteBits(0, 0xFF);  // writes nothing
    p.Flush();
    EXPECT_EQ(buf[0], 0x03);
    EXPECT_EQ(p.TotalBits(), 2);
}

TEST(BitPackerWrite, ByteArrayTakesWholeBytesThenTheLowBitsOfTheLast) {
    uint8_t buf[4] = {};
    const uint8_t src[2] = {0xAB, 0xCD};
    BitPacker p(buf, sizeof buf);
    p.WriteBytes(12, src);
    p.Flush();
    EXPECT_EQ(p.Position(), 2);
    // Of the 12 bits, 8 are the whole byte 0xAB and 4 are the low half of 0xCD, which is 0xD.
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(buf[1], 0x0D);
    EXPECT_EQ(p.TotalBits(), 12);
}

TEST(BitPackerRoundTrip, AnySequenceOfFieldsReadsBack) {
    // A fixed seed makes a failing sequence repeatable.
    Random15 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::pair<int, uint32_t>> fields;
        // 60 fields of at most 32 bits need 240 bytes, so the buffer cannot fill up.
        uint8_t buf[512] = {};
        BitPacker w(buf, sizeof buf);
        for (int i = 0; i < 60; ++i) {
            const int n = rng.Next() % 33;  // 0..32
            const uint32_t v = (static_cast<uint32_t>(rng.Next()) << 17) ^ static_cast<uint32_t>(rng.Next());
            // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
            const uint32_t masked = n == 32 ? v : (v & ((1u << n) - 1));
            fields.emplace_back(n, masked);
            // The unmasked value is written and the masked one expected back, so this also tests
            // the masking.
            w.WriteBits(n, v);
        }
        w.Flush();
        // The reader is told how many bytes were stored, so a read too far would set the overrun
        // flag.
        BitPacker r(buf, sizeof buf, w.Position());
        for (const auto& [n, v] : fields) ASSERT_EQ(r.ReadBits(n), v) << "width " << n;
        EXPECT_FALSE(r.Overrun());
    }
}

TEST(BitPackerRoundTrip, ByteArraysAndCopiesReadBack) {
    uint8_t a[8] = {};
    BitPacker w(a, sizeof a);
    const uint8_t src[3] = {0x12, 0x34, 0x56};
    // Three bits first put the byte array off a byte boundary, the harder case for writing,
    // copying and reading.
    w.WriteBits(3, 5);
    w.WriteBytes(20, src);
    w.Flush();
    w.Reset();  // rewind: the stored bytes stay readable
    uint8_t b[8] = {};
    BitPacker copy(b, sizeof b);
    // 23 is the 3-bit field plus the 20-bit array.
    BitPacker::CopyBits(copy, 23, w);
    copy.Flush();
    EXPECT_EQ(copy.TotalBits(), 23);
    copy.Reset();
    EXPECT_EQ(copy.ReadBits(3), 5u);
    uint8_t out[3] = {};
    copy.ReadBytes(20, out);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0x34);
    // The last 4 of the 20 bits are the low half of 0x56.
    EXPECT_EQ(out[2], 0x06);
}

TEST(BitPackerRead, PastTheStoredBytesGivesZerosAndAStickyFlag) {
    uint8_t buf[4] = {0xFF, 0xEE, 0xDD, 0xCC};  // only the first byte holds data
    BitPacker r(buf, sizeof buf, 1);
    EXPECT_EQ(r.ReadBits(4), 0xFu);
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(r.ReadBits(12), 0x00Fu);  // 4 real bits, then zeros
    EXPECT_TRUE(r.Overrun());
    EXPECT_EQ(r.ReadBits(8), 0u);
    EXPECT_TRUE(r.Overrun());
}

// Gives zeros once its list is used up and counts the calls, so a test can see when bytes are
// fetched.
class ListSource final : public BitSource {
public:
    explicit ListSource(std::vector<uint8_t> b) : bytes_(std::move(b)) {}
    uint8_t ReceiveByte() override {
        ++taken;
        return next_ < bytes_.size() ? bytes_[next_++] : 0;
    }
    int taken = 0;

private:
    std::vector<uint8_t> bytes_;
    size_t next_ = 0;
};

TEST(BitPackerRead, FromASourceTakesWholeBytesOnlyAsNeeded) {
    ListSource src({0xFD, 0x34, 0x12});
    uint8_t unused[1];
    // With no buffer space, the bits can come only from the source.
    BitPacker r(unused, 0);
    r.AttachHandle(&src);
    EXPECT_EQ(r.ReadBits(3), 5u);
    EXPECT_EQ(src.taken, 1);
    // The upper five bits of 0xFD are still waiting, so no new byte is taken.
    EXPECT_EQ(r.ReadBits(5), 31u);
    EXPECT_EQ(src.taken, 1);
    // The earlier byte is the lower half: 0x34 + (0x12 << 8).
    EXPECT_EQ(r.ReadBits(16), 0x1234u);
    EXPECT_EQ(src.taken, 3);
}

}  // namespace
