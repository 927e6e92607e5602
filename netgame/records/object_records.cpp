/*
 * Converts object, ship, target and relation records to and from bit-packed messages. Each packed
 * struct has a table of rows that says which bytes travel, in what order and in how many bits, and
 * the encoder and decoder share that table, so a change to it alters both directions together.
 * Most encoders compare with the caller's previous copy and send the difference, so the receiver's
 * copy must match that one before decoding. Motion, relation and hostility records are encoded
 * without a previous copy. Decoders report failure through the flag on the handle, and some also
 * test a count or a text.
 */
#include "netgame/records/object_records.h"

#include <cstring>

#include "foundation/errors.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/record_encode.h"
#include "netgame/records/record_tables.h"

namespace {

// A row gives the byte offset, the size in bytes, the width in bits, the mode and the code, then
// where needed the number of components, the value of an absent field and a function that sets the
// width. Rows stand in order of travel, not of offset, so moving one changes the message format.
constexpr FieldMode D = FieldMode::Delta;
constexpr FieldMode NZ = FieldMode::NonZero;
constexpr FieldMode FO = FieldMode::FlagOnly;
constexpr FieldCode P = FieldCode::Plain;
constexpr FieldCode L16 = FieldCode::Log16;
constexpr FieldCode L8 = FieldCode::Log8;

// Asks the handle, not the record, and runs after the reading is done. A -1 therefore does not
// mean that the record was left unchanged.
int Result(COMM_HANDLE& handle) { return handle.Overrun() ? -1 : 0; }

// --- Object state ------------------------------------------------------------------------------

// Position components are 16-bit signed changes unless the kind sends absolutely or the record
// holds the relative position itself. The kind (offset 2) and the change flag (offset 58) travel
// before the position, so the receiver decides with the values it has just read.
int PositionWidth(const uint8_t* record, const void* context) {
    // The context is the address of a function pointer, not the function itself, so two nulls are
    // possible: no context and no function. Either one means that no kind sends absolutely.
    const KindSendsAbsolute sendsAbsolute = context ? *static_cast<const KindSendsAbsolute*>(context) : nullptr;
    const bool absolute = sendsAbsolute != nullptr && sendsAbsolute(record[2]);
    // With byte 58 at 1, a kind that is not absolute gets 16 bits per component; with 0 it gets
    // 32. An absolute kind gets 32 whatever byte 58 holds.
    return (!absolute && record[58] != 0) ? 16 : 32;
}

constexpr FieldCode RULE = FieldCode::SignedByRule;
// The id at offset 0 has no row, as EncodeGalObjState sends it ahead of the packed part. The rows
// for bytes 2 and 58 must stay above the three position rows, whose width depends on them. The
// block handles at 40 and 42 are flag-only: the receiver learns whether there is a block, not the
// sender's handle.
constexpr RecordField kGalObjStateFields[] = {
    {2, 1, 7, D, P},
    {58, 1, 0, FO, P},
    {11, 4, 32, D, RULE, 1, 0, &PositionWidth},
    {15, 4, 32, D, RULE, 1, 0, &PositionWidth},
    {19, 4, 32, D, RULE, 1, 0, &PositionWidth},
    {23, 2, 16, D, P},
    {25, 2, 16, D, P},
    {27, 2, 16, D, P},
    {3, 4, 16, D, L16},
    {30, 1, 7, D, P},
    {32, 4, 16, D, L16},
    {40, 2, 0, FO, P},
    {31, 1, 2, D, P},
    {60, 1, 0, FO, P},
    {59, 1, 0, FO, P},
    {42, 2, 0, FO, P},
    {29, 1, 5, D, P},
    {36, 2, 16, D, P},
    {38, 2, 16, D, P},
    {7, 4, 16, D, L16},
    {57, 1, 4, D, P},
    {56, 1, 0, FO, P},
    {44, 1, 8, D, P}, {45, 1, 8, D, P}, {46, 1, 8, D, P},
    {48, 1, 8, D, P}, {49, 1, 8, D, P}, {50, 1, 8, D, P},
    {52, 1, 8, D, P}, {53, 1, 8, D, P}, {54, 1, 8, D, P},
};
QV_RECORD_LAYOUT(kGalObjStateLayout, "GalObjState", 64, 31, kGalObjStateFields);

constexpr RecordField kMotionFields[] = {
    {0, 4, 32, NZ, P},
    {4, 4, 32, NZ, P},
    {8, 4, 32, NZ, P},
    {12, 2, 8, NZ, L8, 3},
};
// The last row covers three 2-byte rates, at 12, 14 and 16. Eight bits cannot tell all 16-bit
// values apart, so a rate may not arrive exactly as sent.
QV_RECORD_LAYOUT(kMotionLayout, "GalObjMotion", 18, 4, kMotionFields);

// --- Model state -------------------------------------------------------------------------------

constexpr FieldTable<67> BuildModelHeaderFields() {
    FieldTable<67> t;
    size_t at = 0;
    // A row per byte gives each of the bytes 8 to 71 its own flag, so a change to one does not
    // resend the others.
    AddFieldRun(t, at, 8, 64, 1, 1, 8, D, P);
    t.f[at++] = {4, 4, 32, D, P};
    t.f[at++] = {0, 4, 5, D, P};
    // Five bits hold 0..31, exactly the range that kModelStateMaxParts allows. Raising that limit
    // needs a wider field here.
    t.f[at++] = {72, 4, 5, D, P};
    return t;
}
constexpr FieldTable<67> kModelHeaderTable = BuildModelHeaderFields();
QV_RECORD_LAYOUT(kModelHeaderLayout, "ModelStateHeader", kModelStateHeaderBytes, 67, kModelHeaderTable.f);

constexpr FieldTable<6> BuildModelPartFields() {
    FieldTable<6> t;
    size_t at = 0;
    // Six floats at 0, 4 and on to 20 fill the 24 bytes of a part.
    AddFieldRun(t, at, 0, 6, 4, 4, 32, D, FieldCode::Float32);
    return t;
}
constexpr FieldTable<6> kModelPartTable = BuildModelPartFields();
QV_RECORD_LAYOUT(kModelPartLayout, "ModelPartState", kModelPartBytes, 6, kModelPartTable.f);

// --- Own ship ----------------------------------------------------------------------------------

constexpr RecordField kOwnShipFields[] = {
    {0, 1, 8, D, P},
    {1, 1, 6, D, P},
    {5, 2, 16, D, P},
    {7, 2, 16, D, P},
    {9, 2, 16, D, P},
    {23, 2, 8, D, L8, 3},
    {102, 1, 7, D, P},
    {98, 4, 16, D, L16},
    {11, 4, 32, D, P},
    {15, 4, 32, D, P},
    {19, 4, 32, D, P},
    {49, 1, 7, D, P},
    {4, 1, 0, FO, P},
    {103, 1, 7, D, P},
    {104, 1, 7, D, P},
    {95, 2, 16, D, P},
    {32, 4, 16, D, L16, 3},
    {44, 4, 16, D, L16},
    {30, 1, 0, FO, P},
    {31, 1, 8, D, P},
    {56, 2, 16, D, P},
    {97, 1, 3, D, P},
    {60, 4, 16, D, L16},
    {29, 1, 7, D, P},
    {51, 1, 0, FO, P},
    {78, 1, 3, D, P},
    {50, 1, 3, D, P},
    {77, 1, 6, D, P},
    {58, 2, 16, D, P},
    {106, 1, 7, D, P},
    {2, 2, 16, D, P},
    {107, 2, 16, D, P},
    {64, 1, 0, FO, P},
    {65, 4, 32, D, P},
    {69, 4, 32, D, P},
    {73, 4, 32, D, P},
    {52, 1, 4, D, P},
    {53, 1, 4, D, P},
    {54, 2, 9, D, P},
    {48, 1, 7, D, P},
    {79, 1, 6, D, P}, {80, 1, 6, D, P}, {81, 1, 6, D, P},
    {82, 1, 6, D, P}, {83, 1, 6, D, P}, {84, 1, 6, D, P},
    {105, 1, 5, D, P},
    {109, 1, 3, D, P},
};
// The ten bytes at 85 have no row and stay out of the message. The two warning bytes at 54 travel
// as one 9-bit number: 5 and 1 make 5 + 256 = 261 in little-endian order, which leaves one bit for
// the second byte. The mount count at 78 has 3 bits, enough for 6, and each mount key 6 bits,
// enough for the 63 that means no mount.
QV_RECORD_LAYOUT(kOwnShipLayout, "OwnShipState", 110, 48, kOwnShipFields);

// --- Target and cargo scan ---------------------------------------------------------------------

constexpr RecordField kTargetFields[] = {
    {0, 30, 0, D, FieldCode::Bytes},
    {30, 1, 7, D, P},
    {31, 1, 7, D, P},
    {32, 1, 7, D, P},
    {33, 1, 7, D, P},
    {50, 1, 0, FO, P},
    {49, 1, 0, FO, P},
    {48, 1, 0, FO, P},
    {36, 4, 16, D, L16, 3},
    {34, 2, 9, D, FieldCode::Signed},  // the lock counter reaches -48
};
// The name goes as 30 raw bytes, so its closing zero may be missing on arrival and
// DecodeTargetInfo looks for it. The lock counter needs the signed code: -48 in 9 bits is 512 - 48
// = 464, and sign extension turns that back into -48.
QV_RECORD_LAYOUT(kTargetLayout, "TargetInfo", 51, 10, kTargetFields);

constexpr FieldTable<128> BuildCargoFields() {
    FieldTable<128> t;
    size_t at = 0;
    AddFieldRun(t, at, 0, 128, 1, 1, 8, D, P);
    return t;
}
constexpr FieldTable<128> kCargoTable = BuildCargoFields();
QV_RECORD_LAYOUT(kCargoLayout, "CargoScan", 128, 128, kCargoTable.f);

// --- Ship systems ------------------------------------------------------------------------------

constexpr FieldTable<579> BuildSystemsFields() {
    FieldTable<579> t;
    size_t at = 0;
    // Widths follow the value ranges: 7 bits hold 0..127, enough for a heat percentage of 125. The
    // four bytes at 16 get no row.
    t.f[at++] = {14, 1, 7, D, P};
    t.f[at++] = {12, 1, 7, D, P};
    t.f[at++] = {13, 1, 7, D, P};
    t.f[at++] = {4, 4, 16, D, L16};
    t.f[at++] = {8, 4, 16, D, L16};
    t.f[at++] = {0, 1, 7, D, P};
    t.f[at++] = {15, 1, 7, D, P};
    t.f[at++] = {2, 1, 7, D, P};
    AddFieldRun(t, at, 277, 128, 1, 1, 2, D, P);
    t.f[at++] = {3, 1, 7, D, P};
    t.f[at++] = {20, 1, 8, D, P};
    t.f[at++] = {665, 1, 0, FO, P};
    t.f[at++] = {1, 1, 7, D, P};
    AddFieldRun(t, at, 666, 20, 1, 1, 7, D, P);
    AddFieldRun(t, at, 686, 32, 1, 1, 7, D, P);
    AddFieldRun(t, at, 21, 128, 1, 1, 8, D, P);
    AddFieldRun(t, at, 149, 128, 1, 1, 7, D, P);
    // The step is 2 because the amounts are 16-bit values: the run covers 405, 407 and on to 659,
    // and the capacity follows at 661.
    AddFieldRun(t, at, 405, 128, 2, 2, 16, D, P);
    t.f[at++] = {661, 2, 16, D, P};
    t.f[at++] = {663, 1, 4, D, P};
    t.f[at++] = {664, 1, 7, D, P};
    return t;
}
// The table size must equal the rows the builder appends: 15 single ones and runs of 128, 20, 32,
// 128, 128 and 128 make 579. With a smaller size the build fails, as a constexpr function may not
// write past the array; a larger one would leave blank rows at the end.
constexpr FieldTable<579> kSystemsTable = BuildSystemsFields();
QV_RECORD_LAYOUT(kSystemsLayout, "ShipSystems", 718, 579, kSystemsTable.f);
// 579 rows in groups of eight, rounded up, give 73.
static_assert(kSystemsLayout.GroupBits() == 73);

// --- Allegiance and hostility ------------------------------------------------------------------

constexpr RecordField kRelationFields[] = {
    {0, 2, 14, NZ, P}, {2, 1, 0, FO, P},
    {3, 2, 14, NZ, P}, {5, 1, 0, FO, P},
    {6, 2, 14, NZ, P}, {8, 1, 0, FO, P},
    {9, 2, 14, NZ, P}, {11, 1, 0, FO, P},
};
// Entries lie 3 bytes apart, each a 14-bit value and a flag byte.
QV_RECORD_LAYOUT(kRelationLayout, "RelationGroup", 12, 8, kRelationFields);

constexpr RecordField kHostilityFields[] = {
    {0, 1, 0, FO, P}, {1, 1, 0, FO, P}, {2, 1, 0, FO, P}, {3, 1, 0, FO, P},
    {4, 1, 0, FO, P}, {5, 1, 0, FO, P}, {6, 1, 0, FO, P}, {7, 1, 0, FO, P},
};
QV_RECORD_LAYOUT(kHostilityLayout, "HostilityFlags", 8, 8, kHostilityFields);

}  // namespace

void EncodeGalObjState(COMM_HANDLE& handle, const ObjectStateRecord& record, const ObjectStateRecord& previous,
                       KindSendsAbsolute sendsAbsolute) {
    // The id goes first and raw because the receiver needs it to find the entry into which the
    // packed part is decoded.
    SendShort(handle, record.id);
    // The record sent most often of all: its encoder is unrolled over its table.
    EncodeRecordFixed<kGalObjStateLayout>(handle, &record, &previous, &sendsAbsolute);
}

int DecodeGalObjState(COMM_HANDLE& handle, UniMicro& record, KindSendsAbsolute sendsAbsolute) {
    // The layout covers 64 bytes, so the spare byte of the 65-byte entry is outside it.
    DecodeRecord(handle, kGalObjStateLayout, &record, &sendsAbsolute);
    return Result(handle);
}

void EncodeGalObjMotion(COMM_HANDLE& handle, const ObjectMotion& motion) {
    EncodeRecord(handle, kMotionLayout, &motion, nullptr);
}

int DecodeGalObjMotion(COMM_HANDLE& handle, ObjectMotion& motion) {
    DecodeRecord(handle, kMotionLayout, &motion);
    return Result(handle);
}

int32_t ModelStatePartCount(const uint8_t* block) {
    int32_t count;
    // Copied bytewise because a plain byte pointer need not be aligned for an int32. The block
    // must have at least 76 bytes.
    std::memcpy(&count, block + kModelStatePartCountOffset, 4);
    return count;
}

void EncodeModelStateHeader(COMM_HANDLE& handle, const uint8_t* header, const uint8_t* previous) {
    EncodeRecord(handle, kModelHeaderLayout, header, previous);
}

void EncodeModelPartState(COMM_HANDLE& handle, const uint8_t* part, const uint8_t* previous) {
    EncodeRecord(handle, kModelPartLayout, part, previous);
}

void EncodeModelState(COMM_HANDLE& handle, const uint8_t* block, const uint8_t* previous) {
    const int32_t parts = ModelStatePartCount(block);
    // Checked before anything is written, since the loop below steps through the block by this
    // count. Zero is valid and sends the header alone.
    if (parts < 0 || parts > kModelStateMaxParts) FatalError("Model state part count out of range", "EncodeModelState()");
    EncodeModelStateHeader(handle, block, previous);
    for (int32_t i = 0; i < parts; ++i) {
        // Part 0 starts at 76, right behind the header, and part 2 at 76 + 2 * 24 = 124. The
        // previous copy is read at the same offset, so it needs room for as many parts as the new
        // block has.
        const int at = ModelStateBytes(i);
        EncodeModelPartState(handle, block + at, previous ? previous + at : nullptr);
    }
}

int DecodeModelStateHeader(COMM_HANDLE& handle, uint8_t* header) {
    DecodeRecord(handle, kModelHeaderLayout, header);
    return Result(handle);
}

int DecodeModelPartState(COMM_HANDLE& handle, uint8_t* part) {
    DecodeRecord(handle, kModelPartLayout, part);
    return Result(handle);
}

int DecodeModelPartStates(COMM_HANDLE& handle, uint8_t* block, int blockBytes) {
    // The count lies in bytes 72 to 75, so it cannot be read from a shorter block.
    if (blockBytes < kModelStateHeaderBytes) return RefuseRecord(handle);
    const int32_t parts = ModelStatePartCount(block);
    // The range tests stand before the size test so that ModelStateBytes only multiplies a small
    // number; a huge count times 24 would overflow. A block of 124 bytes has room for 2 parts: a
    // count of 3 needs 148 and is refused.
    if (parts < 0 || parts > kModelStateMaxParts || ModelStateBytes(parts) > blockBytes)
        return RefuseRecord(handle);
    // Stops once the message has run out; parts decoded before that stay in the block.
    for (int32_t i = 0; i < parts && !handle.Overrun(); ++i) DecodeModelPartState(handle, block + ModelStateBytes(i));
    return Result(handle);
}

void EncodeOwnShipState(COMM_HANDLE& handle, const OwnShipState& record, const OwnShipState& previous) {
    EncodeRecord(handle, kOwnShipLayout, &record, &previous);
}

int DecodeOwnShipState(COMM_HANDLE& handle, OwnShipState& record) {
    DecodeRecord(handle, kOwnShipLayout, &record);
    return Result(handle);
}

void EncodeTargetInfo(COMM_HANDLE& handle, const TargetInfo& record, const TargetInfo& previous) {
    EncodeRecord(handle, kTargetLayout, &record, &previous);
}

int DecodeTargetInfo(COMM_HANDLE& handle, TargetInfo& record) {
    DecodeRecord(handle, kTargetLayout, &record);
    // Emptying the name keeps a later reader from running past its 30 bytes. The other fields keep
    // what was decoded, so the caller must heed the -1.
    if (!IsTextClosed(record.name, sizeof record.name)) {
        record.name[0] = 0;
        return RefuseRecord(handle);
    }
    return Result(handle);
}

void EncodeCargoScan(COMM_HANDLE& handle, const CargoScan& record, const CargoScan& previous) {
    EncodeRecord(handle, kCargoLayout, &record, &previous);
}

int DecodeCargoScan(COMM_HANDLE& handle, CargoScan& record) {
    DecodeRecord(handle, kCargoLayout, &record);
    return Result(handle);
}

void EncodeSystemStates(COMM_HANDLE& handle, const ShipSystems& record, const ShipSystems& previous) {
    EncodeRecord(handle, kSystemsLayout, &record, &previous);
}

int DecodeSystemStates(COMM_HANDLE& handle, ShipSystems& record) {
    DecodeRecord(handle, kSystemsLayout, &record);
    // The count travels in 8 bits, so 129..255 can arrive although the arrays have 128 slots; 128
    // itself is accepted. Setting it to 0 keeps a loop over the gadgets within the arrays even if
    // the -1 is overlooked.
    if (record.gadgetCount > kSystemsGadgetSlots) {
        record.gadgetCount = 0;
        return RefuseRecord(handle);
    }
    return Result(handle);
}

void EncodeRelationGroup(COMM_HANDLE& handle, const RelationGroup& group) {
    EncodeRecord(handle, kRelationLayout, &group, nullptr);
}

int DecodeRelationGroup(COMM_HANDLE& handle, RelationGroup& group) {
    DecodeRecord(handle, kRelationLayout, &group);
    return Result(handle);
}

void EncodeHostilityFlags(COMM_HANDLE& handle, const HostilityFlags& flags) {
    EncodeRecord(handle, kHostilityLayout, &flags, nullptr);
}

int DecodeHostilityFlags(COMM_HANDLE& handle, HostilityFlags& flags) {
    DecodeRecord(handle, kHostilityLayout, &flags);
    return Result(handle);
}
