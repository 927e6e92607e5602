#pragma once
// The encoding half of the record engine, shared by the generic encoder (which walks a layout's
// table at run time) and EncodeRecordFixed (the same steps unrolled at compile time over one
// constant layout, for the records sent most often). Both give the same bits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "foundation/bitpacker.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/record_codec.h"

namespace record_codec_detail {

// Every step is forced inline, so that an unrolled encoder works each field out at compile time.
#define QV_CODEC_INLINE inline __attribute__((always_inline))

constexpr int kFlagBytesMax = kMaxRecordFlags / 8 + 1;
// A value never takes more than twice its bytes (a log16 code of a byte field); the output
// adds the flags.
constexpr int kValueBytesMax = 2 * kMaxRecordBytes + 8;
constexpr int kOutputBytesMax = kValueBytesMax + kFlagBytesMax + kFlagBytesMax / 8 + 2;

QV_CODEC_INLINE uint32_t LoadLE(const uint8_t* p, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

QV_CODEC_INLINE void StoreLE(uint8_t* p, int size, uint32_t v) {
    for (int i = 0; i < size; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

QV_CODEC_INLINE int32_t LoadSigned(const uint8_t* p, int size) {
    const uint32_t v = LoadLE(p, size);
    if (size == 1) return static_cast<int8_t>(v);
    if (size == 2) return static_cast<int16_t>(v);
    return static_cast<int32_t>(v);
}

QV_CODEC_INLINE int FieldBytes(const RecordField& f) { return f.size * f.count; }

QV_CODEC_INLINE bool IsAllZero(const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

QV_CODEC_INLINE float LoadFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Float fields compare as values (0.0 equals -0.0); identical bits are always equal (NaN).
QV_CODEC_INLINE bool FloatsDiffer(const RecordField& f, const uint8_t* a, const uint8_t* b) {
    for (int c = 0; c < f.count; ++c) {
        const uint8_t* pa = a + f.offset + c * 4;
        const uint8_t* pb = b + f.offset + c * 4;
        if (std::memcmp(pa, pb, 4) != 0 && !(LoadFloat(pa) == LoadFloat(pb))) return true;
    }
    return false;
}

// The width of one component of a rule-sized field, kept within the field.
QV_CODEC_INLINE int RuleWidth(const RecordField& f, const uint8_t* rec, const void* context) {
    const int bits = f.widthRule(rec, context);
    return (bits < 1 || bits > f.size * 8) ? f.size * 8 : bits;
}

// True for the codes whose fields compare as floats.
QV_CODEC_INLINE bool IsFloatCode(FieldCode code) { return code == FieldCode::Float32 || code == FieldCode::FloatWhole; }

// The whole number a FloatWhole component travels as.
QV_CODEC_INLINE uint32_t FloatToWhole(float v, int bits) {
    const float top = static_cast<float>((uint32_t{1} << bits) - 1);
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= top) return static_cast<uint32_t>(top);
    return static_cast<uint32_t>(v);
}

// True when the field is at its default: all bytes zero, or each component equal to `absent`.
QV_CODEC_INLINE bool IsAtDefault(const RecordField& f, const uint8_t* rec) {
    if (IsFloatCode(f.code)) {
        for (int c = 0; c < f.count; ++c)
            if (LoadFloat(rec + f.offset + c * 4) != 0.0f) return false;
        return true;
    }
    if (f.absent == 0 || f.code == FieldCode::Bytes) return IsAllZero(rec + f.offset, FieldBytes(f));
    for (int c = 0; c < f.count; ++c)
        if (LoadSigned(rec + f.offset + c * f.size, f.size) != f.absent) return false;
    return true;
}

QV_CODEC_INLINE bool IsSent(const RecordField& f, const uint8_t* rec, const uint8_t* prev) {
    switch (f.mode) {
    case FieldMode::Delta:
        if (IsFloatCode(f.code)) return FloatsDiffer(f, rec, prev);
        return std::memcmp(rec + f.offset, prev + f.offset, static_cast<size_t>(FieldBytes(f))) != 0;
    case FieldMode::NonZero:
        return !IsAtDefault(f, rec);
    case FieldMode::FlagOnly:
        return !IsAllZero(rec + f.offset, FieldBytes(f));
    case FieldMode::Spare:
        return false;
    }
    return false;
}

// A writer over a buffer sized for the largest record: no bounds test per byte.
struct FastBits {
    uint8_t* data;
    uint64_t acc = 0;
    int pending = 0;
    int bytes = 0;

    // n is 0..32; whole 32-bit words are stored as they fill.
    __attribute__((always_inline)) void Put(int n, uint32_t v) {
        acc |= (static_cast<uint64_t>(v) & ((uint64_t{1} << n) - 1)) << pending;
        pending += n;
        if (pending >= 32) {
            StoreLE(data + bytes, 4, static_cast<uint32_t>(acc));
            bytes += 4;
            acc >>= 32;
            pending -= 32;
        }
    }
    // Bits written; the pending bits are stored as whole bytes (the last one partly filled).
    int Finish() {
        const int bits = bytes * 8 + pending;
        while (pending > 0) {
            data[bytes++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            pending -= 8;
        }
        pending = 0;
        return bits;
    }
};

// True when a Delta field (not a float) differs from the previous copy.
QV_CODEC_INLINE bool DeltaDiffers(const RecordField& f, const uint8_t* rec, const uint8_t* prev) {
    const uint8_t* a = rec + f.offset;
    const uint8_t* b = prev + f.offset;
    if (f.count == 1) {
        switch (f.size) {
        case 1: return *a != *b;
        case 2: { uint16_t x, y; std::memcpy(&x, a, 2); std::memcpy(&y, b, 2); return x != y; }
        case 4: { uint32_t x, y; std::memcpy(&x, a, 4); std::memcpy(&y, b, 4); return x != y; }
        default: break;
        }
    }
    return std::memcmp(a, b, static_cast<size_t>(FieldBytes(f))) != 0;
}

// Writes the values of one sent field; the width rule is asked once per field (every component
// sees the same record and context).
QV_CODEC_INLINE void PutField(FastBits& v, const RecordField& f, const uint8_t* rec, const void* context) {
    const uint8_t* p = rec + f.offset;
    switch (f.code) {
    case FieldCode::Plain:
    case FieldCode::Signed:
        for (int c = 0; c < f.count; ++c, p += f.size) v.Put(f.bits, LoadLE(p, f.size));
        return;
    case FieldCode::Float32:
        for (int c = 0; c < f.count; ++c, p += 4) v.Put(32, LoadLE(p, 4));
        return;
    case FieldCode::FloatWhole:
        for (int c = 0; c < f.count; ++c, p += 4) v.Put(f.bits, FloatToWhole(LoadFloat(p), f.bits));
        return;
    case FieldCode::SignedByRule: {
        const int bits = RuleWidth(f, rec, context);
        for (int c = 0; c < f.count; ++c, p += f.size) v.Put(bits, LoadLE(p, f.size));
        return;
    }
    case FieldCode::Bytes:
        for (int c = 0; c < f.count; ++c)
            for (int b = 0; b < f.size; ++b, ++p) v.Put(8, *p);
        return;
    case FieldCode::Log16:
        for (int c = 0; c < f.count; ++c, p += f.size) v.Put(16, PackLogNumber(LoadSigned(p, f.size)));
        return;
    case FieldCode::Log8:
        for (int c = 0; c < f.count; ++c, p += f.size) v.Put(8, PackLog8(LoadSigned(p, f.size)));
        return;
    }
}

// True when the field is sent: its flag is set.
QV_CODEC_INLINE bool FieldSent(const RecordField& f, const uint8_t* rec, const uint8_t* prev) {
    if (f.mode == FieldMode::Delta && !IsFloatCode(f.code)) return DeltaDiffers(f, rec, prev);
    return IsSent(f, rec, prev);
}

// Sets the field's flag and queues its values when it is sent.
QV_CODEC_INLINE void EncodeField(const RecordField& f, int i, uint8_t* flagBuf, FastBits& values, const uint8_t* rec,
                        const uint8_t* prev, const void* context) {
    if (!FieldSent(f, rec, prev)) return;
    flagBuf[i >> 3] = static_cast<uint8_t>(flagBuf[i >> 3] | (1u << (i & 7)));
    if (f.mode != FieldMode::FlagOnly && f.mode != FieldMode::Spare) PutField(values, f, rec, context);
}

// Group bits, the non-zero flag bytes, then the values; returns the bits written.
QV_CODEC_INLINE int WriteEncoded(BitPacker& out, const uint8_t* flagBuf, int groups, const uint8_t* valueBuf, int valueBits) {
    const int start = out.TotalBits();
    // Group bits, up to 32 at a time, lowest group first.
    for (int g = 0; g < groups; g += 32) {
        uint32_t word = 0;
        const int n = groups - g < 32 ? groups - g : 32;
        for (int k = 0; k < n; ++k)
            if (flagBuf[g + k]) word |= 1u << k;
        out.WriteBits(n, word);
    }
    for (int g = 0; g < groups; ++g)
        if (flagBuf[g]) out.WriteBits(8, flagBuf[g]);
    int at = 0;
    int left = valueBits;
    while (left >= 32) {
        out.WriteBits(32, LoadLE(valueBuf + at, 4));
        at += 4;
        left -= 32;
    }
    while (left > 0) {
        const int n = left < 8 ? left : 8;
        out.WriteBits(n, valueBuf[at++]);
        left -= n;
    }
    out.Flush();
    return out.TotalBits() - start;
}

template <const RecordLayout& L, size_t... I>
QV_CODEC_INLINE void EncodeFieldsFixed(std::index_sequence<I...>, uint8_t* flagBuf, FastBits& values, const uint8_t* rec,
                              const uint8_t* prev, const void* context) {
    (EncodeField(L.fields[I], static_cast<int>(I), flagBuf, values, rec, prev, context), ...);
}

// For layouts of at most 64 fields: the flags as one mask (bit i: field i is sent).
template <const RecordLayout& L, size_t... I>
QV_CODEC_INLINE uint64_t SentMaskFixed(std::index_sequence<I...>, const uint8_t* rec, const uint8_t* prev) {
    return (uint64_t{0} | ... | (static_cast<uint64_t>(FieldSent(L.fields[I], rec, prev)) << I));
}

template <const RecordLayout& L, size_t I>
QV_CODEC_INLINE void PutFieldIfSent(uint64_t mask, FastBits& out, const uint8_t* rec, const void* context) {
    constexpr FieldMode mode = L.fields[I].mode;
    if (mode != FieldMode::FlagOnly && mode != FieldMode::Spare && ((mask >> I) & 1)) PutField(out, L.fields[I], rec, context);
}

template <const RecordLayout& L, size_t... I>
QV_CODEC_INLINE void PutFieldsFixed(std::index_sequence<I...>, uint64_t mask, FastBits& out, const uint8_t* rec,
                                    const void* context) {
    (PutFieldIfSent<L, I>(mask, out, rec, context), ...);
}

#undef QV_CODEC_INLINE

}  // namespace record_codec_detail

// EncodeRecord for one layout known at compile time: every field's steps are worked out by the
// compiler. The layout must be a constant with its table (QV_RECORD_LAYOUT).
template <const RecordLayout& L>
void EncodeRecordFixed(COMM_HANDLE& handle, const void* record, const void* previous, const void* context = nullptr) {
    using namespace record_codec_detail;
    static_assert(L.flagBits <= kMaxRecordFlags && L.size <= kMaxRecordBytes && L.fieldCount == L.flagBits,
                  "record layout out of range");
    static const uint8_t kZeros[L.size] = {};
    const uint8_t* rec = static_cast<const uint8_t*>(record);
    const uint8_t* prev = previous ? static_cast<const uint8_t*>(previous) : kZeros;
    constexpr int groups = L.GroupBits();
    if constexpr (L.fieldCount <= 64) {
        // Flags first, then the whole message in one writer: group bits, non-zero flag bytes,
        // values.
        const uint64_t mask = SentMaskFixed<L>(std::make_index_sequence<L.fieldCount>{}, rec, prev);
        uint8_t buf[2 * L.size + 2 * groups + 8];  // a value takes at most twice its bytes
        FastBits out{buf};
        uint32_t groupBits = 0;
        for (int g = 0; g < groups; ++g)
            if ((mask >> (8 * g)) & 0xFF) groupBits |= 1u << g;
        out.Put(groups, groupBits);
        for (int g = 0; g < groups; ++g) {
            const uint32_t flags = static_cast<uint32_t>((mask >> (8 * g)) & 0xFF);
            if (flags) out.Put(8, flags);
        }
        PutFieldsFixed<L>(std::make_index_sequence<L.fieldCount>{}, mask, out, rec, context);
        EncodedBitCount += out.Finish();
        handle.Send(buf, out.bytes);
        return;
    }
    uint8_t flagBuf[groups > 0 ? groups : 1] = {};
    uint8_t valueBuf[kValueBytesMax];
    FastBits values{valueBuf};
    EncodeFieldsFixed<L>(std::make_index_sequence<L.fieldCount>{}, flagBuf, values, rec, prev, context);
    const int valueBits = values.Finish();
    uint8_t buf[kOutputBytesMax];
    BitPacker out(buf, sizeof buf);
    EncodedBitCount += WriteEncoded(out, flagBuf, groups, valueBuf, valueBits);
    handle.Send(buf, out.Position());
}
