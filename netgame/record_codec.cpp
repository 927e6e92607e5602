/*
 * Turns records into packed bits and back by walking a field table. The encoder makes one pass
 * over the fields, collecting flags and values in separate buffers because the flags go out before
 * the values, then joins them. The decoder restores the whole flag block first and walks the
 * fields in the same order, taking values from the stream or applying what an unset flag means.
 * The stream carries no field numbers or widths, so both ends need the same table and a context
 * that gives the same widths.
 */
#include "netgame/record_codec.h"

#include <cstring>

#include "foundation/errors.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/record_encode.h"

using namespace record_codec_detail;

namespace {

uint32_t ReadWide(BitPacker& in, int bits) {
    if (bits <= 16) return in.ReadBits(bits);
    uint32_t v = in.ReadBits(16);
    v |= in.ReadBits(bits - 16) << 16;
    return v;
}

// With 5 bits, 0x1D has its top bit set and becomes 0xFFFFFFFD, which is -3. A 32-bit value skips
// this, as shifting by 32 is undefined.
uint32_t SignExtend(uint32_t v, int bits) {
    if (bits < 32 && (v >> (bits - 1)) & 1) v |= ~0u << bits;
    return v;
}

void ReadComponent(BitPacker& in, const RecordField& f, uint8_t* p, const uint8_t* rec, const void* context) {
    switch (f.code) {
    case FieldCode::Float32:
        StoreLE(p, 4, ReadWide(in, 32));
        return;
    case FieldCode::FloatWhole: {
        const float v = static_cast<float>(in.ReadBits(f.bits));
        std::memcpy(p, &v, 4);
        return;
    }
    case FieldCode::SignedByRule: {
        // The rule sees rec only partly decoded, so the fields it reads must come earlier in the
        // table. A width other than the sender's would make every later value start at the wrong
        // bit.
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
        // A zero default clears the run in one go; another is stored per component, so -1 in a
        // 2-byte field becomes FF FF.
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
    case FieldMode::Spare:
        return;
    }
}

void CheckLayout(const RecordLayout& layout) {
    // Flag i belongs to fields[i], so the two counts must match; the limits are what the fixed
    // buffers below are sized for.
    if (layout.flagBits > kMaxRecordFlags || layout.size > kMaxRecordBytes || layout.fieldCount != layout.flagBits)
        FatalError("Record layout out of range", "EncodeRecordBits()");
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
    // EncodeField only ORs bits in, so the flag bytes in use must start at zero.
    std::memset(flagBuf, 0, static_cast<size_t>(groups));
    uint8_t valueBuf[kValueBytesMax];
    FastBits values{valueBuf};
    for (int i = 0; i < layout.fieldCount; ++i) EncodeField(layout.fields[i], i, flagBuf, values, rec, prev, context);
    // Finish must run before valueBuf is read, because up to 31 bits are still held in the
    // accumulator.
    const int valueBits = values.Finish();
    return WriteEncoded(out, flagBuf, groups, valueBuf, valueBits);
}

namespace {

// Reads the group bits and the flag bytes they announce into `flags` (rewound for reading).
void ReadFlags(BitPacker& in, int groups, BitPacker& flags) {
    uint8_t groupBuf[kFlagBytesMax / 8 + 2];
    BitPacker groupBits(groupBuf, sizeof groupBuf);
    BitPacker::CopyBits(groupBits, groups, in);
    groupBits.Flush();
    groupBits.Reset();
    for (int g = 0; g < groups; ++g) {
        // A clear group bit still writes eight zero flags, so flag i stays at position i. With 9
        // fields and only the last one sent, the group bits are 0 then 1 and a single flag byte is
        // read.
        if (groupBits.ReadBits(1))
            BitPacker::CopyBits(flags, 8, in);
        else
            flags.WriteBits(8, 0);
    }
    flags.Flush();
    flags.Reset();
}

// Reads fields [from, to) of the layout, each under its next flag bit.
void ReadFields(BitPacker& in, BitPacker& flags, const RecordLayout& layout, int from, int to, uint8_t* rec,
                const void* context) {
    for (int i = from; i < to; ++i) {
        const RecordField& f = layout.fields[i];
        // A flag is taken for every field, spare ones too; skipping one would shift the flags of
        // all later fields.
        const bool flag = flags.ReadBits(1) != 0;
        if (flag && f.mode != FieldMode::FlagOnly && f.mode != FieldMode::Spare) {
            for (int c = 0; c < f.count; ++c) ReadComponent(in, f, rec + f.offset + c * f.size, rec, context);
        } else {
            StoreAbsent(f, rec, flag);
        }
    }
}

}  // namespace

void DecodeRecordBits(BitPacker& in, const RecordLayout& layout, void* record, const void* context) {
    CheckLayout(layout);
    uint8_t flagBuf[kFlagBytesMax];
    BitPacker flags(flagBuf, sizeof flagBuf);
    ReadFlags(in, layout.GroupBits(), flags);
    ReadFields(in, flags, layout, 0, layout.fieldCount, static_cast<uint8_t*>(record), context);
}

void DecodeRecordVariantBits(BitPacker& in, const RecordLayout& head, int headFields, RecordVariantChoice choose,
                             void* record, const void* context) {
    CheckLayout(head);
    if (headFields < 0 || headFields > head.fieldCount) FatalError("Record variant out of range", "DecodeRecordVariantBits()");
    uint8_t* rec = static_cast<uint8_t*>(record);
    uint8_t flagBuf[kFlagBytesMax];
    BitPacker flags(flagBuf, sizeof flagBuf);
    ReadFlags(in, head.GroupBits(), flags);
    ReadFields(in, flags, head, 0, headFields, rec, context);
    // The variant can be chosen only now, once the head fields it is picked by are in rec.
    const RecordLayout& rest = choose(rec);
    CheckLayout(rest);
    // The flag block was read with head's count, so a variant with another count would fall out of
    // step with it.
    if (rest.flagBits != head.flagBits) FatalError("Record variant out of range", "DecodeRecordVariantBits()");
    ReadFields(in, flags, rest, headFields, rest.fieldCount, rec, context);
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
    // The packer has no bytes of its own and draws from the handle through source, which must stay
    // alive while it reads.
    BitPacker in(unused, 0);
    in.AttachHandle(&source);
    DecodeRecordBits(in, layout, record, context);
}

void DecodeRecordVariant(COMM_HANDLE& handle, const RecordLayout& head, int headFields, RecordVariantChoice choose,
                         void* record, const void* context) {
    uint8_t unused[1];
    CommHandleSource source(handle);
    BitPacker in(unused, 0);
    in.AttachHandle(&source);
    DecodeRecordVariantBits(in, head, headFields, choose, record, context);
}
