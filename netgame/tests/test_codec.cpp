// Message codec: raw fields, strings, the logarithmic codes and their worked examples, and the
// table-driven bit-packed record engine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/random.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/record_codec.h"
#include "netgame/tests/support_net.h"

namespace {

// Lets one handle play both ends of a connection. A test encodes into the handle, takes the
// outgoing bytes, compares them with a worked example or feeds them back as incoming data, and
// decodes them. An empty incoming queue and no overrun then show that both directions agree on the
// length.
class CodecTest : public NetTest {
protected:
    // Move what was sent on the handle into its own incoming queue, as a peer would see it.
    void Loop(COMM_HANDLE& h) {
        const std::vector<uint8_t> b = TakeOutgoing(h);
        if (!b.empty()) {
            ASSERT_EQ(h.incoming.Put(b.data(), static_cast<int32_t>(b.size())), 0);
        }
    }
};

// The codes read as a sign in bit 15, a shift in bits 10 to 14 and a 10-bit number below. 100000
// >> 7 is 781 (0x30D), so the code is 7 << 10 | 0x30D = 0x1F0D, and 781 << 7 gives back 99968.
// Values up to 1023 need no shift and stay exact.
TEST(LogNumber, WorkedExamples) {
    struct Case {
        int32_t value;
        uint16_t code;
        int32_t back;
    };
    const Case cases[] = {
        {1000, 0x03E8, 1000}, {1024, 0x0600, 1024},   {100000, 0x1F0D, 99968}, {-100000, 0x9F0D, -99968},
        {0, 0x0000, 0},       {1023, 0x03FF, 1023},   {1025, 0x0600, 1024},    {-1, 0x8001, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackLogNumber(c.value), c.code) << c.value;
        EXPECT_EQ(UnpackLogNumber(c.code), c.back) << c.value;
    }
    // Extremes do not overflow.
    EXPECT_EQ(UnpackLogNumber(PackLogNumber(INT32_MIN)), INT32_MIN);
    // The top ten bits survive: 1023 << 21 is 0x7FE00000.
    EXPECT_EQ(UnpackLogNumber(PackLogNumber(INT32_MAX)), 0x7FE00000);
}

// The same scheme in a byte: sign in bit 7, shift in bits 3 to 6, three bits of number. 100 >> 4
// is 6, so the code is 4 << 3 | 6 = 0x26, and 6 << 4 gives back 96.
TEST(LogNumber, ShortCodeWorkedExamples) {
    struct Case {
        int32_t value;
        uint8_t code;
        int32_t back;
    };
    const Case cases[] = {{7, 0x07, 7}, {-7, 0x87, -7}, {100, 0x26, 96}, {-100, 0xA6, -96}, {32767, 0x67, 28672}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PackLog8(c.value), c.code) << c.value;
        EXPECT_EQ(UnpackLog8(c.code), c.back) << c.value;
    }
}

TEST_F(CodecTest, RawFieldsAreLittleEndian) {
    ReaderHandle r;
    SendShort(r.h, -2);
    SendInt(r.h, 0x12345678);
    r.h.SendByte(0xAB);
    const std::vector<uint8_t> wire = TakeOutgoing(r.h);
    EXPECT_EQ(wire, (std::vector<uint8_t>{0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xAB}));
    r.Feed(wire);
    int16_t s = 0;
    int32_t i = 0;
    ReceiveShort(r.h, &s);
    ReceiveInt(r.h, &i);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(i, 0x12345678);
    EXPECT_EQ(r.h.ReceiveByte(), 0xAB);
    EXPECT_FALSE(r.h.Overrun());
}

TEST_F(CodecTest, StringsTravelAsLengthAndBytesWithoutTheZero) {
    ReaderHandle r;
    SendString(r.h, "Vega");
    SendString(r.h, "");
    const std::vector<uint8_t> wire = TakeOutgoing(r.h);
    EXPECT_EQ(wire, (std::vector<uint8_t>{4, 0, 'V', 'e', 'g', 'a', 0, 0}));
    r.Feed(wire);
    // b starts filled, so the empty string has to write its terminating zero to pass.
    char a[30], b[30] = "junk";
    EXPECT_EQ(ReceiveString(r.h, a, sizeof a), 0);
    EXPECT_STREQ(a, "Vega");
    EXPECT_EQ(ReceiveString(r.h, b, sizeof b), 0);
    EXPECT_STREQ(b, "");
    EXPECT_FALSE(r.h.Overrun());
}

// Length -1 (FF FF) is a result of its own, unlike length 0: the buffer keeps its text and the
// next byte stays in the queue for the following read.
TEST_F(CodecTest, StringLengthMinusOneReadsNothingMore) {
    ReaderHandle r;
    r.Feed({0xFF, 0xFF, 'x'});
    char d[8] = "keep";
    EXPECT_EQ(ReceiveString(r.h, d, sizeof d), -1);
    EXPECT_STREQ(d, "keep");
    EXPECT_EQ(r.h.ReceiveByte(), 'x');
    EXPECT_FALSE(r.h.Overrun());
}

// Bits are packed from the lowest up. A group bit of 1 comes first, then flag byte 0x05 for
// components 0 and 2, then the codes 0x03E8 and 0x9F0D. The zero component costs just its flag.
// The 41 bits are padded to 6 bytes.
TEST_F(CodecTest, LogVectorWorkedExample) {
    ReaderHandle r;
    const int32_t v[3] = {1000, 0, -100000};
    EncodeLogVector(r.h, v);
    const std::vector<uint8_t> wire = TakeOutgoing(r.h);
    EXPECT_EQ(wire, (std::vector<uint8_t>{0x0B, 0xD0, 0x07, 0x1A, 0x3E, 0x01}));
    EXPECT_EQ(EncodedBitCount, 1 + 8 + 32);
    r.Feed(wire);
    int32_t back[3] = {5, 5, 5};
    DecodeLogVector(r.h, back);
    EXPECT_EQ(back[0], 1000);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], -99968);
    EXPECT_EQ(r.h.incoming.Count(), 0);
    EXPECT_FALSE(r.h.Overrun());
}

// A record with every mode and code the engine knows.
#pragma pack(push, 1)
struct Sample {
    uint8_t kind;       // 0
    int32_t position;   // 1
    int16_t angle;      // 5
    int32_t big;        // 7
    uint8_t flagged;    // 11
    int16_t rates[3];   // 12
    uint8_t name[6];    // 18
    int32_t range;      // 24
    uint8_t small;      // 28
    int8_t signedSmall; // 29
    uint8_t pad[10];    // 30: no field: 9 fields in all plus 1 more below
    uint16_t wide;      // 40
};
#pragma pack(pop)
// The field table below addresses the record by byte offset, so compiler padding would make it
// point at the wrong bytes.
static_assert(sizeof(Sample) == 42);

// The columns are offset, size, bits, mode and code, then an optional element count and default.
// The rates row sends three 8-bit codes under one flag; an absent range reads as 500. Row order
// fixes the flag positions: wide is row 10 counted from 0, so its flag is bit 2 of the second flag
// byte.
constexpr RecordField kSampleFields[] = {
    {0, 1, 7, FieldMode::Delta, FieldCode::Plain},
    {1, 4, 32, FieldMode::Delta, FieldCode::Plain},
    {5, 2, 16, FieldMode::Delta, FieldCode::Plain},
    {7, 4, 16, FieldMode::NonZero, FieldCode::Log16},
    {11, 1, 0, FieldMode::FlagOnly, FieldCode::Plain},
    {12, 2, 8, FieldMode::NonZero, FieldCode::Log8, 3},
    {18, 6, 8, FieldMode::Delta, FieldCode::Bytes},
    {24, 4, 20, FieldMode::NonZero, FieldCode::Plain, 1, 500},
    {28, 1, 5, FieldMode::Delta, FieldCode::Plain},
    {29, 1, 6, FieldMode::Delta, FieldCode::Signed},
    {40, 2, 16, FieldMode::Delta, FieldCode::Plain},
};
// The 11 must match the rows above. Eleven flags in groups of eight make two groups.
QV_RECORD_LAYOUT(kSampleLayout, "Sample", sizeof(Sample), 11, kSampleFields);

// The values stay within the bits of their fields, so the round trip can be compared exactly: kind
// below 128 for 7 bits, small below 32 for 5, signedSmall from -32 to 31 for 6. Zero and the
// default 500 come up often, so that non-zero fields are also left out.
Sample MakeSample(Random15& rng) {
    Sample s{};
    s.kind = static_cast<uint8_t>(rng.Next() % 128);
    s.position = static_cast<int32_t>((static_cast<uint32_t>(rng.Next()) << 17) ^ static_cast<uint32_t>(rng.Next()));
    s.angle = static_cast<int16_t>(rng.Next() - 16000);
    s.big = rng.Next() % 3 == 0 ? 0 : (rng.Next() % 1000) - 500;  // exact in log16
    s.flagged = static_cast<uint8_t>(rng.Next() % 2 ? 0 : 1 + rng.Next() % 200);
    for (int16_t& r : s.rates) r = static_cast<int16_t>(rng.Next() % 15 - 7);  // exact in log8
    for (uint8_t& b : s.name) b = static_cast<uint8_t>(rng.Next());
    s.range = rng.Next() % 2 ? 500 : rng.Next() % (1 << 15);
    s.small = static_cast<uint8_t>(rng.Next() % 32);
    s.signedSmall = static_cast<int8_t>(rng.Next() % 64 - 32);
    s.wide = static_cast<uint16_t>(rng.Next() * 2);
    return s;
}

// Delta fields are encoded against sent and decoded onto mirror, so the two must move in step, and
// sent is updated only after the comparison. One round in five repeats the record unchanged.
TEST_F(CodecTest, RecordsRoundTripAgainstTheReceiversCopy) {
    Random15 rng(11);
    ReaderHandle r;
    Sample sent{};      // the sender's copy of what it last sent
    Sample mirror{};    // the receiver's copy
    for (int i = 0; i < 200; ++i) {
        Sample next = i % 5 == 4 ? sent : MakeSample(rng);
        if (i % 3 == 0) next.kind = sent.kind;  // some fields unchanged
        EncodeRecord(r.h, kSampleLayout, &next, &sent);
        Loop(r.h);
        DecodeRecord(r.h, kSampleLayout, &mirror);
        // A leftover byte would shift the start of the next record and spoil the later rounds.
        ASSERT_EQ(r.h.incoming.Count(), 0) << i;
        ASSERT_FALSE(r.h.Overrun());
        Sample expect = next;
        expect.flagged = next.flagged ? 1 : 0;  // flag-only fields arrive as their truth
        // Bytes 30 to 39 belong to no field, so the mirror keeps its initial zeros there.
        std::memset(expect.pad, 0, sizeof expect.pad);
        ASSERT_EQ(0, std::memcmp(&expect, &mirror, sizeof mirror)) << "round " << i;
        sent = next;
    }
}

// With no field to send, both group bits are 0 and the flag bytes are left out. The count is the 2
// bits before padding, while the wire carries a whole byte.
TEST_F(CodecTest, AnUnchangedDeltaRecordCostsItsGroupBitsOnly) {
    ReaderHandle r;
    Sample s{};
    s.range = 500;  // the non-zero field's default
    EncodeRecord(r.h, kSampleLayout, &s, &s);
    EXPECT_EQ(TakeOutgoing(r.h), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(EncodedBitCount, kSampleLayout.GroupBits());
}

// The record arrives as group bits alone, without a flag byte, yet the decoder must still replace
// the stale values of the non-zero fields.
TEST_F(CodecTest, NonZeroFieldsAbsentReadAsTheirDefaults) {
    ReaderHandle r;
    Sample zero{};
    zero.range = 500;
    EncodeRecord(r.h, kSampleLayout, &zero, &zero);
    Loop(r.h);
    Sample mirror{};
    mirror.big = 77;
    mirror.rates[1] = 3;
    mirror.range = 9;
    mirror.kind = 5;  // a delta field: kept
    DecodeRecord(r.h, kSampleLayout, &mirror);
    EXPECT_EQ(+mirror.big, 0);
    EXPECT_EQ(+mirror.rates[1], 0);
    EXPECT_EQ(+mirror.range, 500);
    EXPECT_EQ(+mirror.kind, 5);
}

TEST_F(CodecTest, OnlyTheNonZeroFlagByteIsSent) {
    ReaderHandle r;
    Sample prev{}, next{};
    prev.range = next.range = 500;
    next.wide = 0x1234;  // field 11: the only flag in the second flag byte
    // That makes 2 + 8 + 16 = 26 bits, padded to 4 bytes; the first group costs just its 0 bit.
    EncodeRecord(r.h, kSampleLayout, &next, &prev);
    // group bits 0,1; flag byte 0x04 (bit 2 of the second byte); then 16 value bits.
    // bits: g0=0 g1=1 | 00100000 | 0x1234 lsb first
    EXPECT_EQ(TakeOutgoing(r.h), (std::vector<uint8_t>{0x12, 0xD0, 0x48, 0x00}));
}

// In 6 bits -20 travels as 64 - 20 = 44. Bit 5 is set, so decoding must extend the sign or the
// field would read 44.
TEST_F(CodecTest, SignedFieldsAreSignExtended) {
    ReaderHandle r;
    Sample prev{}, next{};
    prev.range = next.range = 500;
    next.signedSmall = -20;
    EncodeRecord(r.h, kSampleLayout, &next, &prev);
    Loop(r.h);
    Sample mirror{};
    DecodeRecord(r.h, kSampleLayout, &mirror);
    EXPECT_EQ(+mirror.signedSmall, -20);
}

}  // namespace
