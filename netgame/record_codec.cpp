#include "netgame/record_codec.h"

#include <cstring>

#include "foundation/errors.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"

namespace {

constexpr int kFlagBytesMax = kMaxRecordFlags / 8 + 1;
// A value never takes more than twice its bytes (a log16 code of a byte field); the output
// adds the flags.
constexpr int kValueBytesMax = 2 * kMaxRecordBytes + 8;
constexpr int kOutputBytesMax = kValueBytesMax + kFlagBytesMax + kFlagBytesMax / 8 + 2;

uint32_t LoadLE(const uint8_t* p, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

void StoreLE(uint8_t* p, int size, uint32_t v) {
    for (int i = 0; i < size; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

int32_t LoadSigned(const uint8_t* p, int size) {
    const uint32_t v = LoadLE(p, size);
    if (size == 1) return static_cast<int8_t>(v);
    if (size == 2) return static_cast<int16_t>(v);
    return static_cast<int32_t>(v);
}

int FieldBytes(const RecordField& f) { return f.size * f.count; }

bool IsAllZero(const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

float LoadFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Float fields compare as values (0.0 equals -0.0); identical bits are always equal (NaN).
bool FloatsDiffer(const RecordField& f, const uint8_t* a, const uint8_t* b) {
    for (int c = 0; c < f.count; ++c) {
        const uint8_t* pa = a + f.offset + c * 4;
        const uint8_t* pb = b + f.offset + c * 4;
        if (std::memcmp(pa, pb, 4) != 0 && !(LoadFloat(pa) == LoadFloat(pb))) return true;
    }
    return false;
}

// The width of one component of a rule-sized field, kept within the field.
int RuleWidth(const RecordField& f, const uint8_t* rec, const void* context) {
    const int bits = f.widthRule(rec, context);
    return (bits < 1 || bits > f.size * 8) ? f.size * 8 : bits;
}

// True when the field is at its default: all bytes zero, or each component equal to `absent`.
bool IsAtDefault(const RecordField& f, const uint8_t* rec) {
    if (f.code == FieldCode::Float32) {
        for (int c = 0; c < f.count; ++c)
            if (LoadFloat(rec + f.offset + c * 4) != 0.0f) return false;
        return true;
    }
    if (f.absent == 0 || f.code == FieldCode::Bytes) return IsAllZero(rec + f.offset, FieldBytes(f));
    for (int c = 0; c < f.count; ++c)
        if (LoadSigned(rec + f.offset + c * f.size, f.size) != f.absent) return false;
    return true;
}

bool IsSent(const RecordField& f, const uint8_t* rec, const uint8_t* prev) {
    switch (f.mode) {
    case FieldMode::Delta:
        if (f.code == FieldCode::Float32) return FloatsDiffer(f, rec, prev);
        return std::memcmp(rec + f.offset, prev + f.offset, static_cast<size_t>(FieldBytes(f))) != 0;
    case FieldMode::NonZero:
        return !IsAtDefault(f, rec);
    case FieldMode::FlagOnly:
        return !IsAllZero(rec + f.offset, FieldBytes(f));
    }
    return false;
}

uint32_t ReadWide(BitPacker& in, int bits) {
    if (bits <= 16) return in.ReadBits(bits);
    uint32_t v = in.ReadBits(16);
    v |= in.ReadBits(bits - 16) << 16;
    return v;
}

uint32_t SignExtend(uint32_t v, int bits) {
    if (bits < 32 && (v >> (bits - 1)) & 1) v |= ~0u << bits;
    return v;
}

void ReadComponent(BitPacker& in, const RecordField& f, uint8_t* p, const uint8_t* rec, const void* context) {
    switch (f.code) {
    case FieldCode::Float32:
        StoreLE(p, 4, ReadWide(in, 32));
        return;
    case FieldCode::SignedByRule: {
        const int bits = RuleWidth(f, rec, context);
        StoreLE(p, f.size, SignExtend(ReadWide(in, bits), bits));
        return;
    }
    case FieldCode::Bytes:
        in.ReadBytes(f.size * 8, p);
        return;
    case FieldCode::Log16:
        StoreLE(p, f.size, static_cast<uint32_t>(UnpackLogNumber(static_cast<uint16_t>(in.ReadBits(16)))));
        return;
    case FieldCode::Log8:
        StoreLE(p, f.size, static_cast<uint32_t>(UnpackLog8(static_cast<uint8_t>(in.ReadBits(8)))));
        return;
    case FieldCode::Plain:
    case FieldCode::Signed: {
        uint32_t v;
        if (f.bits > 16) {
            v = in.ReadBits(16);
            v |= in.ReadBits(f.bits - 16) << 16;
        } else {
            v = in.ReadBits(f.bits);
        }
        if (f.code == FieldCode::Signed && f.bits < 32 && (v >> (f.bits - 1)) & 1) v |= ~0u << f.bits;
        StoreLE(p, f.size, v);
        return;
    }
    }
}

void StoreAbsent(const RecordField& f, uint8_t* rec, bool flag) {
    switch (f.mode) {
    case FieldMode::Delta:
        return;
    case FieldMode::NonZero:
        if (f.absent == 0 || f.code == FieldCode::Bytes) {
            std::memset(rec + f.offset, 0, static_cast<size_t>(FieldBytes(f)));
        } else {
            for (int c = 0; c < f.count; ++c) StoreLE(rec + f.offset + c * f.size, f.size, static_cast<uint32_t>(f.absent));
        }
        return;
    case FieldMode::FlagOnly:
        std::memset(rec + f.offset, 0, static_cast<size_t>(FieldBytes(f)));
        rec[f.offset] = flag ? 1 : 0;
        return;
    }
}

void CheckLayout(const RecordLayout& layout) {
    if (layout.flagBits > kMaxRecordFlags || layout.size > kMaxRecordBytes || layout.fieldCount != layout.flagBits)
        FatalError("Record layout out of range", "EncodeRecordBits()");
}

}  // namespace

namespace {

// A writer over a buffer sized for the largest record: no bounds test per byte.
struct FastBits {
    uint8_t* data;
    uint64_t acc = 0;
    int pending = 0;
    int bytes = 0;

    void Put(int n, uint32_t v) {
        acc |= (static_cast<uint64_t>(v) & ((uint64_t{1} << n) - 1)) << pending;
        pending += n;
        while (pending >= 8) {
            data[bytes++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            pending -= 8;
        }
    }
    // Bits written; the pending bits are stored as one more byte.
    int Finish() {
        const int bits = bytes * 8 + pending;
        if (pending > 0) data[bytes++] = static_cast<uint8_t>(acc);
        return bits;
    }
};

// True when a Delta field (not a float) differs from the previous copy.
inline bool DeltaDiffers(const RecordField& f, const uint8_t* rec, const uint8_t* prev) {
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
inline void PutField(FastBits& v, const RecordField& f, const uint8_t* rec, const void* context) {
    const uint8_t* p = rec + f.offset;
    switch (f.code) {
    case FieldCode::Plain:
    case FieldCode::Signed:
        for (int c = 0; c < f.count; ++c, p += f.size) v.Put(f.bits, LoadLE(p, f.size));
        return;
    case FieldCode::Float32:
        for (int c = 0; c < f.count; ++c, p += 4) v.Put(32, LoadLE(p, 4));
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

}  // namespace

int EncodeRecordBits(BitPacker& out, const RecordLayout& layout, const void* record, const void* previous,
                     const void* context) {
    CheckLayout(layout);
    static const uint8_t kZeros[kMaxRecordBytes] = {};
    const uint8_t* rec = static_cast<const uint8_t*>(record);
    const uint8_t* prev = previous ? static_cast<const uint8_t*>(previous) : kZeros;

    const int groups = layout.GroupBits();
    uint8_t flagBuf[kFlagBytesMax];
    std::memset(flagBuf, 0, static_cast<size_t>(groups));
    uint8_t valueBuf[kValueBytesMax];
    FastBits values{valueBuf};
    const RecordField* fields = layout.fields;
    for (int i = 0; i < layout.fieldCount; ++i) {
        const RecordField& f = fields[i];
        bool sent;
        if (f.mode == FieldMode::Delta && f.code != FieldCode::Float32)
            sent = DeltaDiffers(f, rec, prev);
        else
            sent = IsSent(f, rec, prev);
        if (!sent) continue;
        flagBuf[i >> 3] = static_cast<uint8_t>(flagBuf[i >> 3] | (1u << (i & 7)));
        if (f.mode != FieldMode::FlagOnly) PutField(values, f, rec, context);
    }
    const int valueBits = values.Finish();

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

void DecodeRecordBits(BitPacker& in, const RecordLayout& layout, void* record, const void* context) {
    CheckLayout(layout);
    uint8_t* rec = static_cast<uint8_t*>(record);
    const int groups = layout.GroupBits();
    uint8_t groupBuf[kFlagBytesMax / 8 + 2];
    uint8_t flagBuf[kFlagBytesMax];
    BitPacker groupBits(groupBuf, sizeof groupBuf);
    BitPacker flags(flagBuf, sizeof flagBuf);
    BitPacker::CopyBits(groupBits, groups, in);
    groupBits.Flush();
    groupBits.Reset();
    for (int g = 0; g < groups; ++g) {
        if (groupBits.ReadBits(1))
            BitPacker::CopyBits(flags, 8, in);
        else
            flags.WriteBits(8, 0);
    }
    flags.Flush();
    flags.Reset();
    for (int i = 0; i < layout.fieldCount; ++i) {
        const RecordField& f = layout.fields[i];
        const bool flag = flags.ReadBits(1) != 0;
        if (flag && f.mode != FieldMode::FlagOnly) {
            for (int c = 0; c < f.count; ++c) ReadComponent(in, f, rec + f.offset + c * f.size, rec, context);
        } else {
            StoreAbsent(f, rec, flag);
        }
    }
}

void EncodeRecord(COMM_HANDLE& handle, const RecordLayout& layout, const void* record, const void* previous,
                  const void* context) {
    uint8_t buf[kOutputBytesMax];
    BitPacker out(buf, sizeof buf);
    EncodedBitCount += EncodeRecordBits(out, layout, record, previous, context);
    handle.Send(buf, out.Position());
}

void DecodeRecord(COMM_HANDLE& handle, const RecordLayout& layout, void* record, const void* context) {
    uint8_t unused[1];
    CommHandleSource source(handle);
    BitPacker in(unused, 0);
    in.AttachHandle(&source);
    DecodeRecordBits(in, layout, record, context);
}
