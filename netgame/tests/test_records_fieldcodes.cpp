// The record engine's float, whole-number float and rule-width field codes and its spare flags:
// floats compare as values, widths come from the record as it stands on both sides, spare flags
// carry nothing, and unsound tables are caught at compile time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/bitpacker.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "netgame/comm_handle.h"
#include "netgame/record_codec.h"
#include "netgame/record_encode.h"

namespace {

#pragma pack(push, 1)
// Packed so that the table's offsets 0, 1 and 5 are the real ones; with usual alignment, value
// would move to 4 and f to 8.
struct Sample {
    uint8_t narrow;   // 0: a width selector that travels first
    int32_t value;    // 1
    float f[2];       // 5
};
#pragma pack(pop)

// 12 bits while the selector is set, else the field's 32.
int SelectorWidth(const uint8_t* record, const void* context) {
    // A context, when given, replaces the 12 with the caller's own width.
    const int wanted = context ? *static_cast<const int*>(context) : 12;
    // The decoder asks for the width while it is filling the record, so the selector has to stand
    // before the value in the field table.
    return record[0] ? wanted : 32;
}

// The columns are offset, size, bits, mode and code, then optionally count, default and width
// rule. The last row is one field of two floats, so the pair shares a flag and travels together.
constexpr RecordField kSampleFields[] = {
    {0, 1, 1, FieldMode::Delta, FieldCode::Plain},
    {1, 4, 32, FieldMode::Delta, FieldCode::SignedByRule, 1, 0, &SelectorWidth},
    {5, 4, 32, FieldMode::Delta, FieldCode::Float32, 2},
};
QV_RECORD_LAYOUT(kSampleLayout, "Sample", sizeof(Sample), 3, kSampleFields);

// Refused because Float32 needs a four-byte field and this one has two.
constexpr RecordField kFloatWithoutFourBytes[] = {{0, 2, 16, FieldMode::Delta, FieldCode::Float32}};
static_assert(!IsRecordTableSound(kFloatWithoutFourBytes, 1, 4));
// Refused because there is no rule function to ask for the width.
constexpr RecordField kRuleWithoutRule[] = {{0, 4, 32, FieldMode::Delta, FieldCode::SignedByRule}};
static_assert(!IsRecordTableSound(kRuleWithoutRule, 1, 4));

struct Wire {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 0);
    int bits = 0;
};

// A Delta field equal to the one in previous sends no value. The tests compare the exact bit
// count, since rounding to bytes would hide a difference of a few bits.
Wire Encode(const Sample& s, const Sample& previous, const void* context = nullptr) {
    Wire w;
    BitPacker out(w.bytes.data(), static_cast<int>(w.bytes.size()));
    w.bits = EncodeRecordBits(out, kSampleLayout, &s, &previous, context);
    return w;
}

// Needs the same context as Encode: the width is not on the wire, and another answer from the rule
// would misread the bits that follow. Fields that were not sent keep what s already holds.
void Decode(Wire& w, Sample& s, const void* context = nullptr) {
    BitPacker in(w.bytes.data(), static_cast<int>(w.bytes.size()), static_cast<int>(w.bytes.size()));
    DecodeRecordBits(in, kSampleLayout, &s, context);
}

TEST(RecordFieldCodes, RuleWidthFollowsTheRecordOnBothSides) {
    struct Case {
        uint8_t narrow;
        int32_t value;
        int bits;  // group bit + flag byte + selector + value
    };
    const Case cases[] = {
        {1, -5, 1 + 8 + 1 + 12},
        {1, 2047, 1 + 8 + 1 + 12},
        {0, -5, 1 + 8 + 32},  // selector unchanged (0): not sent; value at 32 bits
        {0, std::numeric_limits<int32_t>::min(), 1 + 8 + 32},
    };
    for (const Case& c : cases) {
        // With the selector at 0 here, a narrow of 1 is a change and costs one bit, for 22 bits in
        // total; a narrow of 0 stays off the wire and the value takes 32, for 41.
        Sample previous{};
        Sample s{};
        s.narrow = c.narrow;
        s.value = c.value;
        Wire w = Encode(s, previous);
        EXPECT_EQ(w.bits, c.bits) << c.value;
        Sample got{};
        Decode(w, got);
        EXPECT_EQ(+got.value, c.value);
    }
}

TEST(RecordFieldCodes, RuleWidthComesFromTheCallersContextAndStaysInsideTheField) {
    Sample s{};
    s.narrow = 1;
    s.value = -100;
    // -100 fits the signed 8-bit range of -128 to 127, and the message takes 18 bits instead of
    // 22.
    const int eight = 8;
    Wire w = Encode(s, Sample{}, &eight);
    EXPECT_EQ(w.bits, 1 + 8 + 1 + 8);
    Sample got{};
    Decode(w, got, &eight);
    EXPECT_EQ(+got.value, -100);

    // A rule answering a width the field cannot hold uses the field's whole width.
    const int tooWide = 40;
    // -70000 needs 18 signed bits, so falling back to 12 or 8 would change the number.
    s.value = -70000;
    w = Encode(s, Sample{}, &tooWide);
    Decode(w, got, &tooWide);
    EXPECT_EQ(+got.value, -70000);
}

TEST(RecordFieldCodes, FloatsCompareAsValues) {
    Sample previous{};
    previous.f[0] = 0.0f;
    // NaN never equals itself, so comparing by value alone would send it again and again;
    // identical bits must count as unchanged too.
    previous.f[1] = std::nanf("");
    Sample same = previous;
    same.f[0] = -0.0f;
    EXPECT_EQ(Encode(same, previous).bits, 1);  // nothing sent: -0.0 == 0.0, NaN bits identical

    Sample changed = previous;
    changed.f[1] = 2.5f;
    Wire w = Encode(changed, previous);
    EXPECT_EQ(w.bits, 1 + 8 + 64);  // both components under the group's one flag
    Sample got = previous;
    Decode(w, got);
    EXPECT_EQ(+got.f[0], 0.0f);
    EXPECT_EQ(+got.f[1], 2.5f);

    uint32_t negZero;
    const float nz = -0.0f;
    std::memcpy(&negZero, &nz, 4);
    // On its own, -0.0 against 0.0 would not be sent. The change in f[1] makes the pair travel,
    // and f[0] goes with it, sign included.
    changed.f[0] = -0.0f;
    changed.f[1] = 1.0f;
    w = Encode(changed, Sample{});
    Decode(w, got);
    // Compared as bits, because -0.0f == 0.0f holds even if the sign is lost.
    uint32_t bits;
    std::memcpy(&bits, &got.f[0], 4);
    EXPECT_EQ(bits, negZero);  // a sent float keeps its exact bits
}

}  // namespace

// The encoder unrolled over a constant layout gives the generic encoder's bytes and bit count,
// over random records and copies for a table with every mode and code, counts and defaults.
namespace {

// An odd first byte gives 9 bits, an even one 32. Bit 0 lies inside the three bits of field 0 that
// travel.
int EvenWidth(const uint8_t* record, const void*) { return record[0] & 1 ? 9 : 32; }

// The fields cover the 49 bytes without a gap, so a random change to a byte falls inside some
// field. Two defaults are not zero: -1 for the field at 41 and 7 for the pair at 47.
constexpr RecordField kEveryCodeFields[] = {
    {0, 1, 3, FieldMode::Delta, FieldCode::Plain},
    {1, 2, 11, FieldMode::Delta, FieldCode::Signed},
    {3, 4, 32, FieldMode::Delta, FieldCode::Plain},
    {7, 4, 32, FieldMode::Delta, FieldCode::SignedByRule, 2, 0, &EvenWidth},
    {15, 4, 16, FieldMode::Delta, FieldCode::Log16},
    {19, 2, 8, FieldMode::NonZero, FieldCode::Log8, 3},
    {25, 5, 8, FieldMode::Delta, FieldCode::Bytes},
    {30, 4, 32, FieldMode::Delta, FieldCode::Float32, 2},
    {38, 1, 0, FieldMode::FlagOnly, FieldCode::Plain},
    {39, 2, 0, FieldMode::FlagOnly, FieldCode::Plain},
    {41, 2, 12, FieldMode::NonZero, FieldCode::Signed, 1, -1},
    {43, 4, 32, FieldMode::NonZero, FieldCode::Float32},
    {47, 1, 8, FieldMode::NonZero, FieldCode::Plain, 2, 7},
};
QV_RECORD_LAYOUT(kEveryCodeLayout, "EveryCode", 49, 13, kEveryCodeFields);

// 300 one-byte fields: 38 flag bytes, so the group bits take two words.
struct WideTable {
    // Wrapped in a struct because a constexpr function can return a struct but not a plain array.
    RecordField f[300];
};
constexpr WideTable MakeWideTable() {
    WideTable t{};
    // Widths run from 1 to 8 and start again, so values begin at varying positions within a byte.
    for (int i = 0; i < 300; ++i) t.f[i] = {static_cast<uint16_t>(i), 1, static_cast<uint8_t>(1 + i % 8), FieldMode::Delta, FieldCode::Plain};
    return t;
}
constexpr WideTable kWideTable = MakeWideTable();
QV_RECORD_LAYOUT(kWideLayout, "Wide", 300, 300, kWideTable.f);

// Takes out what is queued, so the next round compares its own bytes alone.
std::vector<uint8_t> Queued(COMM_HANDLE& h) {
    std::vector<uint8_t> bytes(static_cast<size_t>(h.outgoing.Count()));
    h.outgoing.Get(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

}  // namespace

TEST(RecordFieldCodes, TheUnrolledEncoderGivesTheGenericEncodersBits) {
    if (!DREXL_IsStarted()) DREXL_Init(1024, 262144, 64512, nullptr);  // the queues' blocks
    COMM_HANDLE fixed, generic;
    ASSERT_EQ(fixed.outgoing.Init(kCommQueueSize), 0);
    ASSERT_EQ(generic.outgoing.Init(kCommQueueSize), 0);
    // The fixed seed repeats the same records in each run, so a round named in a failure can be
    // found again.
    Random15 random(5);
    for (int round = 0; round < 20000; ++round) {
        uint8_t record[49], previous[49];
        for (int i = 0; i < 49; ++i) {
            const int r = random.Next();
            // About a third of the bytes become 0, which lets NonZero fields with a default of 0
            // be absent at times.
            record[i] = static_cast<uint8_t>(r % 3 == 0 ? 0 : r >> 3);
            previous[i] = random.Next() % 4 == 0 ? static_cast<uint8_t>(random.Next()) : record[i];
        }
        // Every seventh round the copy is identical, and every fifth round no previous record is
        // passed at all.
        if (round % 7 == 0) std::memcpy(previous, record, sizeof record);
        // EncodedBitCount is a running total, so an encoder's share is the difference across its
        // call. It also reveals a mismatch that padding in the last byte would hide.
        const int32_t bits0 = EncodedBitCount;
        EncodeRecordFixed<kEveryCodeLayout>(fixed, record, round % 5 ? previous : nullptr);
        const int32_t fixedBits = EncodedBitCount - bits0;
        const int32_t bits1 = EncodedBitCount;
        EncodeRecord(generic, kEveryCodeLayout, record, round % 5 ? previous : nullptr);
        ASSERT_EQ(fixedBits, EncodedBitCount - bits1) << "round " << round;
        ASSERT_EQ(Queued(fixed), Queued(generic)) << "round " << round;
    }
    for (int round = 0; round < 500; ++round) {
        uint8_t record[300], previous[300];
        for (int i = 0; i < 300; ++i) {
            record[i] = static_cast<uint8_t>(random.Next());
            // The chance of a redraw falls from 1 in 1 to 1 in 40 and then starts over, giving
            // records with nearly all flags set and others where whole flag bytes drop out.
            previous[i] = random.Next() % (1 + round % 40) == 0 ? static_cast<uint8_t>(random.Next()) : record[i];
        }
        EncodeRecordFixed<kWideLayout>(fixed, record, previous);
        EncodeRecord(generic, kWideLayout, record, previous);
        ASSERT_EQ(Queued(fixed), Queued(generic)) << "wide round " << round;
    }
    fixed.outgoing.Free();
    generic.outgoing.Free();
}

namespace {

// A float sent as a whole number, then a spare flag, then a byte: the spare flag keeps the
// byte's flag in the position a longer variant would give it.
constexpr RecordField kWholeFields[] = {
    {0, 4, 8, FieldMode::Delta, FieldCode::FloatWhole},
    {0, 1, 0, FieldMode::Spare, FieldCode::Plain},
    {4, 1, 8, FieldMode::NonZero, FieldCode::Plain},
};
QV_RECORD_LAYOUT(kWholeLayout, "Whole", 5, 3, kWholeFields);

// Refused for its 25 bits; a float's significand has 24, so not all larger whole numbers are
// exact.
constexpr RecordField kWholeTooWide[] = {{0, 4, 25, FieldMode::NonZero, FieldCode::FloatWhole}};
static_assert(!IsRecordTableSound(kWholeTooWide, 1, 4));

struct WholeSample {
    float f;
    uint8_t b;
};

std::vector<uint8_t> EncodeWhole(const WholeSample& s, const WholeSample& previous) {
    std::vector<uint8_t> bytes(16, 0);
    // Copied member by member because WholeSample may have padding after b, while the layout
    // describes five bytes.
    uint8_t rec[5], prev[5];
    std::memcpy(rec, &s.f, 4);
    rec[4] = s.b;
    std::memcpy(prev, &previous.f, 4);
    prev[4] = previous.b;
    BitPacker out(bytes.data(), static_cast<int>(bytes.size()));
    const int bits = EncodeRecordBits(out, kWholeLayout, rec, prev);
    bytes.resize(static_cast<size_t>((bits + 7) / 8));
    return bytes;
}

}  // namespace

TEST(RecordFieldCodes, FloatsSentAsWholeNumbersAreTruncatedIntoTheirWidth) {
    struct Case {
        float value;
        float back;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Eight bits hold 0 to 255: 17.9 loses its fraction, 1e9 becomes 255, and -3 and NaN become 0.
    // 0.25 differs from the previous 0.0, so it is sent although it arrives as 0.
    const Case cases[] = {{17.0f, 17.0f}, {17.9f, 17.0f}, {255.0f, 255.0f}, {1e9f, 255.0f}, {-3.0f, 0.0f},
                          {nan, 0.0f}, {0.25f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<uint8_t> w = EncodeWhole({c.value, 0}, {0.0f, 0});
        ASSERT_EQ(w.size(), 3u);  // 17 bits
        EXPECT_EQ(w[0], 0x03) << "group bit and the float's flag";
        // The 9 checks that an absent NonZero byte is reset to its default of 0.
        uint8_t rec[5] = {1, 1, 1, 1, 9};
        BitPacker in(w.data(), static_cast<int>(w.size()), static_cast<int>(w.size()));
        DecodeRecordBits(in, kWholeLayout, rec);
        float back;
        std::memcpy(&back, rec, 4);
        EXPECT_EQ(back, c.back);
        EXPECT_EQ(rec[4], 0);
    }
    // -0.0 against 0.0 is no change; a spare flag is never sent.
    EXPECT_EQ(EncodeWhole({-0.0f, 0}, {0.0f, 0}), std::vector<uint8_t>{0x00});
    // The spare holds flag 1, so the byte has flag 2: 4 shifted past the group bit, plus 1, is
    // 0x09, and 5 shifted by one is 0x0A.
    EXPECT_EQ(EncodeWhole({0.0f, 5}, {0.0f, 0}), (std::vector<uint8_t>{0x09, 0x0A, 0x00}));
}

TEST(RecordFieldCodes, ASpareFlagSetByAPeerReadsNothingAndWritesNothing) {
    // Group bit, flags 0b110 (the spare and the byte), the byte 7.
    std::vector<uint8_t> w = {0x0D, 0x0E, 0x00};
    // The spare field also points at offset 0, so a write through it would spoil this float.
    uint8_t rec[5] = {0, 0, 0x40, 0x41, 0};  // 12.0f
    BitPacker in(w.data(), static_cast<int>(w.size()), static_cast<int>(w.size()));
    // A spare has a width of 0, so the 7 is read straight after the flags; taking bits for the
    // spare would shift it.
    DecodeRecordBits(in, kWholeLayout, rec);
    EXPECT_EQ(rec[4], 7);
    float kept;
    std::memcpy(&kept, rec, 4);
    EXPECT_EQ(kept, 12.0f) << "the absent delta float keeps the receiver's value";
}

TEST(RecordFieldCodes, TheUnrolledEncoderGivesTheGenericBitsForWholeFloatsAndSpareFlags) {
    // Either encoder test may run first or alone, so both start DREXL if it is not yet running.
    if (!DREXL_IsStarted()) DREXL_Init(1024, 262144, 64512, nullptr);
    COMM_HANDLE fixed, generic;
    ASSERT_EQ(fixed.outgoing.Init(kCommQueueSize), 0);
    ASSERT_EQ(generic.outgoing.Init(kCommQueueSize), 0);
    // The pairs include floats equal by value but not by bits, one with a fraction, and two
    // outside 0 to 255. With the byte at 0 or 200 this gives 5 * 5 * 2 = 50 messages.
    const float values[] = {0.0f, -0.0f, 3.5f, 300.0f, -1.0f};
    for (float a : values)
        for (float b : values)
            for (uint8_t byte : {0, 200}) {
                uint8_t rec[5], prev[5];
                std::memcpy(rec, &a, 4);
                std::memcpy(prev, &b, 4);
                rec[4] = byte;
                prev[4] = 0;
                EncodeRecordFixed<kWholeLayout>(fixed, rec, prev);
                EncodeRecord(generic, kWholeLayout, rec, prev);
                ASSERT_EQ(Queued(fixed), Queued(generic));
            }
    fixed.outgoing.Free();
    generic.outgoing.Free();
}
