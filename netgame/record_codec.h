#pragma once
// The bit-packed record engine. Each record type is described by one table of fields (offset,
// size, width on the wire, mode, code) checked at compile time against the record's size and
// flag count, and one pair of generic routines encodes and decodes every record:
//
//   group bits (one per flag byte, 1 when it is not zero) | the non-zero flag bytes | values
//
// Flag bits follow the field order, one per field (a group of components has one flag). Values
// of sent fields follow in field order, each in its width, least significant bit first; a
// record ends on a byte boundary.
#include <cstddef>
#include <cstdint>

#include "foundation/bitpacker.h"

struct COMM_HANDLE;

// When a field is sent, and what a receiver does when it is not.
enum class FieldMode : uint8_t {
    Delta,     // sent when it differs from the sender's previous copy; kept when absent
    NonZero,   // sent when it is not its default (0 unless stated); the default when absent
    FlagOnly,  // the flag is the field's truth; nothing else is sent; the field becomes 0 or 1
    Spare,     // a flag with no field, for records whose flag count is fixed above the fields one
               // variant has: never set by the encoder; nothing is read or written for it
};

// How a sent value travels.
enum class FieldCode : uint8_t {
    Plain,   // the low `bits` bits, zero-extended on reading (32 bits travel as two 16-bit halves)
    Signed,  // as Plain, sign-extended on reading
    Log16,   // the 16-bit logarithmic code of the value
    Log8,    // the 8-bit logarithmic code of the value
    Bytes,   // `size` bytes, 8 bits each, compared as one block
    Float32, // a 4-byte float's bits as 32 bits (two 16-bit halves); compared as floating-point
             // values, so 0.0 and -0.0 are equal (a NaN equals only its own bits)
    FloatWhole,  // a 4-byte float sent as a whole number in `bits` bits (truncated toward zero
                 // and kept within 0..2^bits-1, NaN as 0), read back as that number; compared
                 // with zero and with the previous copy as Float32 is
    SignedByRule,  // the width comes from the field's widthRule, asked with the record as it
                   // stands (the sender's record; on reading the fields read so far) and the
                   // caller's context; narrower than the field it is sign-extended on reading,
                   // 32 bits travel as two 16-bit halves
};

// Width in bits (1..size x 8) of a SignedByRule component, decided from the record and the
// context that the caller handed to the encoder or decoder.
using FieldWidthRule = int (*)(const uint8_t* record, const void* context);

struct RecordField {
    uint16_t offset;     // byte offset of the (first) component in the record
    uint16_t size;       // bytes per component (1, 2 or 4); for Bytes the array length
    uint8_t bits;        // width of each component on the wire (Plain, Signed: 1..32)
    FieldMode mode;
    FieldCode code;
    uint8_t count = 1;   // components under this field's one flag, each `size` bytes apart
    int32_t absent = 0;  // NonZero: the stated default
    FieldWidthRule widthRule = nullptr;  // SignedByRule: the width of each component
};

struct RecordLayout {
    const char* name;
    uint16_t size;        // record bytes
    uint16_t flagBits;    // F: one flag per field
    const RecordField* fields;
    uint16_t fieldCount;
    // G: group bits, one per flag byte.
    constexpr int GroupBits() const { return (flagBits + 7) / 8; }
};

// Largest record the engine takes, and the largest number of flag bits.
constexpr int kMaxRecordBytes = 2048;
constexpr int kMaxRecordFlags = 1024;

// True when every field lies inside a record of recordSize bytes with a sound width.
constexpr bool IsRecordTableSound(const RecordField* fields, size_t n, size_t recordSize) {
    if (recordSize > static_cast<size_t>(kMaxRecordBytes) || n > static_cast<size_t>(kMaxRecordFlags)) return false;
    for (size_t i = 0; i < n; ++i) {
        const RecordField& f = fields[i];
        if (f.count == 0) return false;
        if (static_cast<size_t>(f.offset) + static_cast<size_t>(f.size) * f.count > recordSize) return false;
        if (f.code == FieldCode::Bytes) {
            if (f.size == 0) return false;
            continue;
        }
        if (f.size != 1 && f.size != 2 && f.size != 4) return false;
        if (f.mode == FieldMode::FlagOnly || f.mode == FieldMode::Spare) continue;
        if (f.code == FieldCode::Float32 && f.size != 4) return false;
        if (f.code == FieldCode::FloatWhole && (f.size != 4 || f.bits == 0 || f.bits > 24)) return false;
        if (f.code == FieldCode::SignedByRule && f.widthRule == nullptr) return false;
        if ((f.code == FieldCode::Plain || f.code == FieldCode::Signed) &&
            (f.bits == 0 || f.bits > 32 || f.bits > f.size * 8))
            return false;
    }
    return true;
}

// Declares a record layout `var` from a field table, checking at compile time that the table
// has exactly the flag count F of the record type and that every row fits the record's size.
#define QV_RECORD_LAYOUT(var, name, recordSize, F, table)                                           \
    static_assert(sizeof(table) / sizeof((table)[0]) == (F), name ": field table and flag count differ"); \
    static_assert(IsRecordTableSound(table, sizeof(table) / sizeof((table)[0]), recordSize),         \
                  name ": a field lies outside the record or has a bad width");                      \
    constexpr RecordLayout var { name, recordSize, F, table, static_cast<uint16_t>(F) }

// Encode a record into a writing packer (previous: the copy last sent, for delta fields; null
// means a copy of zeros). The packer is flushed. Returns the bits written. context goes to the
// width rules of SignedByRule fields.
int EncodeRecordBits(BitPacker& out, const RecordLayout& layout, const void* record, const void* previous,
                     const void* context = nullptr);
// Decode a record from a reading packer into the receiver's copy, updated in place.
void DecodeRecordBits(BitPacker& in, const RecordLayout& layout, void* record, const void* context = nullptr);

// A record with variants (a type field picks the fields that follow): every variant layout has
// the same flag count and the same first `headFields` fields. The flags and the head fields are
// read by `head`; then `choose`, given the record as read so far, picks the layout whose
// remaining fields are read. A layout chosen with another flag count is fatal (our own tables).
using RecordVariantChoice = const RecordLayout& (*)(const uint8_t* record);
void DecodeRecordVariantBits(BitPacker& in, const RecordLayout& head, int headFields, RecordVariantChoice choose,
                             void* record, const void* context = nullptr);

// Append a record to the handle's outgoing queue and count its bits in EncodedBitCount.
void EncodeRecord(COMM_HANDLE& handle, const RecordLayout& layout, const void* record, const void* previous,
                  const void* context = nullptr);
// Read a record from the handle's incoming queue (a short queue reads zeros and flags the
// handle as overrun).
void DecodeRecord(COMM_HANDLE& handle, const RecordLayout& layout, void* record, const void* context = nullptr);
// DecodeRecordVariantBits from the handle's incoming queue.
void DecodeRecordVariant(COMM_HANDLE& handle, const RecordLayout& head, int headFields, RecordVariantChoice choose,
                         void* record, const void* context = nullptr);
