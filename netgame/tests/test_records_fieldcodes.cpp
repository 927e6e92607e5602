// The record engine's float and rule-width field codes: floats compare as values, widths come
// from the record as it stands on both sides, and unsound tables are caught at compile time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/bitpacker.h"
#include "netgame/record_codec.h"

namespace {

#pragma pack(push, 1)
struct Sample {
    uint8_t narrow;   // 0: a width selector that travels first
    int32_t value;    // 1
    float f[2];       // 5
};
#pragma pack(pop)

// 12 bits while the selector is set, else the field's 32.
int SelectorWidth(const uint8_t* record, const void* context) {
    const int wanted = context ? *static_cast<const int*>(context) : 12;
    return record[0] ? wanted : 32;
}

constexpr RecordField kSampleFields[] = {
    {0, 1, 1, FieldMode::Delta, FieldCode::Plain},
    {1, 4, 32, FieldMode::Delta, FieldCode::SignedByRule, 1, 0, &SelectorWidth},
    {5, 4, 32, FieldMode::Delta, FieldCode::Float32, 2},
};
QV_RECORD_LAYOUT(kSampleLayout, "Sample", sizeof(Sample), 3, kSampleFields);

constexpr RecordField kFloatWithoutFourBytes[] = {{0, 2, 16, FieldMode::Delta, FieldCode::Float32}};
static_assert(!IsRecordTableSound(kFloatWithoutFourBytes, 1, 4));
constexpr RecordField kRuleWithoutRule[] = {{0, 4, 32, FieldMode::Delta, FieldCode::SignedByRule}};
static_assert(!IsRecordTableSound(kRuleWithoutRule, 1, 4));

struct Wire {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 0);
    int bits = 0;
};

Wire Encode(const Sample& s, const Sample& previous, const void* context = nullptr) {
    Wire w;
    BitPacker out(w.bytes.data(), static_cast<int>(w.bytes.size()));
    w.bits = EncodeRecordBits(out, kSampleLayout, &s, &previous, context);
    return w;
}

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
    const int eight = 8;
    Wire w = Encode(s, Sample{}, &eight);
    EXPECT_EQ(w.bits, 1 + 8 + 1 + 8);
    Sample got{};
    Decode(w, got, &eight);
    EXPECT_EQ(+got.value, -100);

    // A rule answering a width the field cannot hold uses the field's whole width.
    const int tooWide = 40;
    s.value = -70000;
    w = Encode(s, Sample{}, &tooWide);
    Decode(w, got, &tooWide);
    EXPECT_EQ(+got.value, -70000);
}

TEST(RecordFieldCodes, FloatsCompareAsValues) {
    Sample previous{};
    previous.f[0] = 0.0f;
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
    changed.f[0] = -0.0f;
    changed.f[1] = 1.0f;
    w = Encode(changed, Sample{});
    Decode(w, got);
    uint32_t bits;
    std::memcpy(&bits, &got.f[0], 4);
    EXPECT_EQ(bits, negZero);  // a sent float keeps its exact bits
}

}  // namespace
