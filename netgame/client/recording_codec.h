#pragma once
// The bit-packed records of a flight recording: the own ship, a mirror entry with its model
// blocks, the target display and a played sound. Every record stands alone: a field is stored
// only when it differs from its default, and a field not stored reads back as that default, so
// any frame reads without the frames before it.
//
//   group bits (one per flag byte, 1 when it is not 0) | the non-zero flag bytes | values
//
// A record starts and ends on a byte boundary of the frame.
#include <cstddef>
#include <cstdint>

// How one field is stored.
enum class RecCoding : uint8_t {
    Bits,        // the low `width` bits; stored when the value differs from `def`
    SignedBits,  // as Bits, sign-extended on reading
    Log16,       // the 16-bit logarithmic code of an i32; stored when the code is not 0
    Raw,         // `size` bytes, 8 bits each; stored when a byte differs from `def`'s low byte
    Flag,        // the flag alone: stored as 1 when the field is not 0, reads back as 0 or 1
    Always,      // `size` bytes, always stored, with no flag
    FlagRaw,     // a flag byte at `offset`; when it is not 0 the `extra` bytes at `extraOffset`
                 // follow at once with no flag of their own, else they keep their value
    Text,        // a name of `size` bytes: flag when not empty, a `width`-bit length, the bytes
};

struct RecField {
    uint16_t offset;
    uint8_t size;  // bytes of the field (1, 2 or 4 for Bits, SignedBits, Log16, Flag)
    uint8_t width;
    RecCoding coding;
    int32_t def = 0;
    uint16_t extraOffset = 0;
    uint8_t extra = 0;
};

struct RecLayout {
    const char* name;
    uint16_t size;       // record bytes
    uint16_t flagBits;   // F
    uint16_t groupBits;  // G
    const RecField* fields;
    uint16_t fieldCount;
};

// The four records and the two parts of an object's model blocks.
const RecLayout& OwnShipRecordLayout();     // 828 bytes, F 618, G 79
const RecLayout& ObjectStateRecordLayout(); // 65 bytes, F 27, G 5
const RecLayout& ModelHeaderRecordLayout(); // 76 bytes, F 3, G 1
const RecLayout& ModelPartRecordLayout();   // 24 bytes, F 6, G 1
const RecLayout& TargetRecordLayout();      // 51 bytes, F 12, G 2
const RecLayout& SoundRecordLayout();       // 47 bytes, F 13, G 2

// The largest number of bytes any record of these layouts takes.
constexpr int kMaxRecordingRecordBytes = 2048;

// Encodes a record into out (room bytes); returns the bytes written and adds the bits to
// *bits when given, or -1 when out is too small (nothing is then usable).
int EncodeRecording(const RecLayout& layout, const void* record, uint8_t* out, int room, int* bits = nullptr);
// Decodes a record from in (available bytes) into record, which is changed only in the fields
// the layout lists; returns the bytes consumed, or -1 when the record runs past the bytes
// available (the record is then partly filled).
int DecodeRecording(const RecLayout& layout, const uint8_t* in, int available, void* record);

// The sound record a universe sound player builds while recording (47 bytes).
#pragma pack(push, 1)
struct RecordedSound {
    int32_t position[3];  // 0
    int32_t velocity[3];  // 12
    int32_t range;        // 24: where the sound falls silent
    uint16_t sound;       // 28
    int32_t frequency;    // 30
    int32_t volume;       // 34
    uint8_t priority;     // 38
    uint8_t key[4];       // 39: identifies a playing sound to update
    int32_t updateOnly;   // 43
};
#pragma pack(pop)
static_assert(sizeof(RecordedSound) == 47);
