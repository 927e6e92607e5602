/*
 * Converts hails, conversations, contracts, news, personal data, scores and tracking entries to
 * and from messages. Names and places go first as strings and the other fields follow bit-packed
 * by a row table, so encoder and decoder must take the texts in the same order. A decoder gives up
 * at the first refused text, before it reads the packed part. The encoders pass no previous copy,
 * so a record can be decoded without an earlier one. Contracts have a layout per type, which the
 * decoder picks from the record's own first byte.
 */
#include "netgame/records/story_records.h"

#include "netgame/comm_handle.h"
#include "netgame/records/record_tables.h"

namespace {

constexpr FieldMode NZ = FieldMode::NonZero;
constexpr FieldMode FO = FieldMode::FlagOnly;
// Marks rows that carry no field and only fill up the flag count; BuildContractFields appends
// them.
constexpr FieldMode SP = FieldMode::Spare;
constexpr FieldCode P = FieldCode::Plain;
constexpr FieldCode B = FieldCode::Bytes;

// Runs after the packed part has been read, so a record may already be altered when the answer is
// -1.
int Result(COMM_HANDLE& handle) { return handle.Overrun() ? -1 : 0; }

constexpr RecordField kHailFields[] = {
    {30, 2, 14, NZ, P},
    {32, 2, 14, NZ, P},
};
// Bytes 0 to 29 have no row because the name goes as a string. Each number has 14 bits, so 16383
// is the largest that fits.
QV_RECORD_LAYOUT(kHailLayout, "HailRecord", 34, 2, kHailFields);

constexpr RecordField kConversationFields[] = {
    {30, 4, 32, NZ, P},
    {34, 32, 0, NZ, B},
};
// The 32 bytes at 34 are a single raw field with one flag, so they are sent or left out together.
QV_RECORD_LAYOUT(kConversationLayout, "ConversationState", 66, 2, kConversationFields);

constexpr RecordField kApplicantFields[] = {
    {90, 1, 8, NZ, P},
    {91, 1, 8, NZ, P},
    {92, 4, 32, NZ, P},
    {96, 1, 8, NZ, P},
};
// The rows begin at 90, behind the names, which travel as strings.
QV_RECORD_LAYOUT(kApplicantLayout, "ContractApplicant", 97, 4, kApplicantFields);

constexpr RecordField kListingFields[] = {
    {0, 1, 8, NZ, P},
    {1, 2, 16, NZ, P},
    {33, 4, 32, NZ, P},
    {37, 4, 32, NZ, P},
    {41, 4, 32, NZ, P},
};
// The gap from 3 to 32 is the name. It travels ahead of these rows although it lies in the middle
// of the record.
QV_RECORD_LAYOUT(kListingLayout, "ContractListingEntry", 45, 5, kListingFields);

// --- Posted contracts ------------------------------------------------------------------------------

// The common fields, then the type's; the flag count is fixed at 32 (four group bits) for every
// type, the flags beyond the type's fields being spare.
constexpr int kContractCommonFields = 22;
// The 22 common rows and the 7 of type 2, the longest type, make 29, so three flags are still free
// there.
constexpr int kContractFlags = 32;
constexpr int32_t kUnset = -1;

// Chooses the value that stands for a field left out of the message: -1 for Unset, 0 for Zero.
enum class TypeField : uint8_t { Unset, Zero };
// Type fields are all 32-bit values, so a row needs no more than its offset and absent value. One
// byte is enough for an offset within the 88-byte record.
struct TypeFieldRow {
    uint8_t offset;
    TypeField absent;
};

// Builds the table in three parts: 22 common rows, n rows of the type and spare rows up to 32.
// Type 6, for example, has 22 + 2 + 8. The common rows are the same in every table, so a decoder
// can read them before it knows the type. The pointer carries no length, so n must match the array
// passed.
constexpr FieldTable<kContractFlags> BuildContractFields(const TypeFieldRow* rows, int n) {
    FieldTable<kContractFlags> t;
    size_t at = 0;
    // The type byte has to stay among the common rows, because the choice of the remaining rows
    // depends on it.
    t.f[at++] = {0, 1, 8, NZ, P};
    t.f[at++] = {1, 2, 16, NZ, P};
    t.f[at++] = {3, 4, 32, NZ, P};
    t.f[at++] = {7, 1, 8, NZ, P};
    // Seven values at 8, 12 and on to 32, which end right before the byte at 36.
    AddFieldRun(t, at, 8, 7, 4, 4, 32, NZ, P);
    t.f[at++] = {36, 1, 8, NZ, P};
    t.f[at++] = {37, 4, 8, NZ, FieldCode::FloatWhole};
    t.f[at++] = {41, 1, 8, NZ, P};
    t.f[at++] = {42, 1, 0, FO, P};
    t.f[at++] = {43, 1, 8, NZ, P};
    t.f[at++] = {44, 1, 8, NZ, P};
    t.f[at++] = {45, 1, 0, FO, P};
    AddFieldRun(t, at, 46, 3, 4, 4, 32, NZ, P);
    // This is the 22nd row and ends at byte 59; the type's own fields start at 60. Another common
    // row would need kContractCommonFields raised too.
    t.f[at++] = {58, 2, 16, NZ, P};
    for (int i = 0; i < n; ++i)
        t.f[at++] = {rows[i].offset, 4, 32, NZ, P, 1, rows[i].absent == TypeField::Unset ? kUnset : 0};
    while (at < static_cast<size_t>(kContractFlags)) t.f[at++] = {0, 1, 0, SP, P};
    return t;
}

constexpr TypeField U = TypeField::Unset;
constexpr TypeField Z = TypeField::Zero;
constexpr TypeFieldRow kType1[] = {{60, U}, {64, U}, {68, U}, {72, U}, {76, U}, {80, U}};
// Type 2 uses all seven places from 60 to 87, the end of the record.
constexpr TypeFieldRow kType2[] = {{60, U}, {64, U}, {68, U}, {72, U}, {76, U}, {80, U}, {84, U}};
constexpr TypeFieldRow kType3[] = {{60, U}};
constexpr TypeFieldRow kType4[] = {{60, U}, {64, U}, {68, U}};
// Listed in order of travel: the field at 68 goes before those at 60 and 64.
constexpr TypeFieldRow kType5[] = {{68, U}, {60, Z}, {64, Z}};
constexpr TypeFieldRow kType6[] = {{64, U}, {60, Z}};

// No type rows, so 22 common and 10 spare ones. Decoding of every contract starts with this
// layout.
constexpr FieldTable<kContractFlags> kContractOther = BuildContractFields(nullptr, 0);
constexpr FieldTable<kContractFlags> kContract1 = BuildContractFields(kType1, 6);
constexpr FieldTable<kContractFlags> kContract2 = BuildContractFields(kType2, 7);
constexpr FieldTable<kContractFlags> kContract3 = BuildContractFields(kType3, 1);
constexpr FieldTable<kContractFlags> kContract4 = BuildContractFields(kType4, 3);
constexpr FieldTable<kContractFlags> kContract5 = BuildContractFields(kType5, 3);
constexpr FieldTable<kContractFlags> kContract6 = BuildContractFields(kType6, 2);
QV_RECORD_LAYOUT(kContractOtherLayout, "ContractRecord", 88, kContractFlags, kContractOther.f);
QV_RECORD_LAYOUT(kContract1Layout, "ContractRecord 1", 88, kContractFlags, kContract1.f);
QV_RECORD_LAYOUT(kContract2Layout, "ContractRecord 2", 88, kContractFlags, kContract2.f);
QV_RECORD_LAYOUT(kContract3Layout, "ContractRecord 3", 88, kContractFlags, kContract3.f);
QV_RECORD_LAYOUT(kContract4Layout, "ContractRecord 4", 88, kContractFlags, kContract4.f);
QV_RECORD_LAYOUT(kContract5Layout, "ContractRecord 5", 88, kContractFlags, kContract5.f);
QV_RECORD_LAYOUT(kContract6Layout, "ContractRecord 6", 88, kContractFlags, kContract6.f);
static_assert(kContractOtherLayout.GroupBits() == 4);

// Types 3, 126 and 127 share a layout. A type without a case, such as 0 or 7, gets the common rows
// alone, so its bytes from 60 on are not sent.
const RecordLayout& ContractLayoutOfType(uint8_t type) {
    switch (type) {
        case 1: return kContract1Layout;
        case 2: return kContract2Layout;
        case 3: case 126: case 127: return kContract3Layout;
        case 4: return kContract4Layout;
        case 5: return kContract5Layout;
        case 6: return kContract6Layout;
        default: return kContractOtherLayout;
    }
}

// Adapter for DecodeRecordVariant, which works on raw bytes: byte 0 is the type.
const RecordLayout& ContractLayoutOfRecord(const uint8_t* record) { return ContractLayoutOfType(record[0]); }

// --- News, personal information, scores, tracking -------------------------------------------------

constexpr FieldTable<213> BuildNewsFields() {
    FieldTable<213> t;
    size_t at = 0;
    // Each byte array is one raw field, while every 32-bit number has a row of its own: 2 + 211 =
    // 213. The numbers lie between the arrays, from 211 up to 211 + 4 * 211 = 1055.
    t.f[at++] = {0, kNewsHeadlines, 0, NZ, B};
    t.f[at++] = {1055, kNewsHeadlines, 0, NZ, B};
    AddFieldRun(t, at, 211, kNewsHeadlines, 4, 4, 32, NZ, P);
    return t;
}
constexpr FieldTable<213> kNewsTable = BuildNewsFields();
QV_RECORD_LAYOUT(kNewsLayout, "NewsRecord", sizeof(NewsRecord), 213, kNewsTable.f);
// 213 rows in groups of eight, rounded up, give 27.
static_assert(kNewsLayout.GroupBits() == 27);

constexpr RecordField kPersonalFields[] = {
    {30, 4, 32, NZ, P},
    {34, 1, 8, NZ, P},
    {35, 4, 32, NZ, P},
    {69, 1, 8, NZ, P},
    {70, 1, 8, NZ, P},
    {71, 1, 8, NZ, P},
    {72, 2, 16, NZ, P},
    {74, 4, 32, NZ, P},
    {78, 4, 32, NZ, P},
    {90, 1, 8, NZ, P},
    {82, 8, 0, NZ, B},
    {91, 1, 0, FO, P},
};
// The gaps at 0 to 29 and 39 to 68 are the two names. The byte at 90 travels before the eight raw
// bytes at 82, so the order here must not be sorted by offset.
QV_RECORD_LAYOUT(kPersonalLayout, "PersonalInfo", 92, 12, kPersonalFields);
static_assert(kPersonalLayout.GroupBits() == 2);

constexpr RecordField kScoreFields[] = {
    {30, 4, 32, NZ, P},
    {34, 1, 8, NZ, P},
    {35, 2, 8, NZ, P},
};
// The 2-byte number at 35 gets 8 bits, so it has to lie within 0..255 to arrive whole.
QV_RECORD_LAYOUT(kScoreLayout, "ScoreEntry", 37, 3, kScoreFields);

constexpr RecordField kTrackingListFields[] = {
    {60, 2, 16, NZ, P},
};
QV_RECORD_LAYOUT(kTrackingListLayout, "TrackingListEntry", 62, 1, kTrackingListFields);

constexpr RecordField kTrackingLogFields[] = {
    {0, 4, 32, NZ, P},
    {64, 4, 32, NZ, P},
};
// The two places lie between the numbers, in bytes 4 to 63, yet go out before both.
QV_RECORD_LAYOUT(kTrackingLogLayout, "TrackingLogEntry", 68, 2, kTrackingLogFields);

}  // namespace

void EncodeHailRecord(COMM_HANDLE& handle, const HailRecord& record) {
    SendTextField(handle, record.name);
    EncodeRecord(handle, kHailLayout, &record, nullptr);
}

int DecodeHailRecord(COMM_HANDLE& handle, HailRecord& record) {
    // ReceiveTextField has already emptied the name and flagged the handle, so returning -1 is
    // enough. The numbers keep their old values.
    if (!ReceiveTextField(handle, record.name)) return -1;
    DecodeRecord(handle, kHailLayout, &record);
    return Result(handle);
}

void EncodeConversationState(COMM_HANDLE& handle, const ConversationState& record) {
    SendTextField(handle, record.name);
    EncodeRecord(handle, kConversationLayout, &record, nullptr);
}

int DecodeConversationState(COMM_HANDLE& handle, ConversationState& record) {
    if (!ReceiveTextField(handle, record.name)) return -1;
    DecodeRecord(handle, kConversationLayout, &record);
    return Result(handle);
}

void EncodeContractApplicant(COMM_HANDLE& handle, const ContractApplicant& record) {
    for (const auto& name : record.names) SendTextField(handle, name);
    EncodeRecord(handle, kApplicantLayout, &record, nullptr);
}

int DecodeContractApplicant(COMM_HANDLE& handle, ContractApplicant& record) {
    // A refused name ends the loop: names before it are filled in, it is empty itself, and those
    // after it are unchanged.
    for (auto& name : record.names)
        if (!ReceiveTextField(handle, name)) return -1;
    DecodeRecord(handle, kApplicantLayout, &record);
    return Result(handle);
}

void EncodeContractListingEntry(COMM_HANDLE& handle, const ContractListingEntry& record) {
    SendTextField(handle, record.name);
    EncodeRecord(handle, kListingLayout, &record, nullptr);
}

int DecodeContractListingEntry(COMM_HANDLE& handle, ContractListingEntry& record) {
    if (!ReceiveTextField(handle, record.name)) return -1;
    DecodeRecord(handle, kListingLayout, &record);
    return Result(handle);
}

void EncodeContractRecord(COMM_HANDLE& handle, const ContractRecord& record) {
    // The type must be set before encoding, as it decides which fields from 60 on are sent.
    EncodeRecord(handle, ContractLayoutOfType(record.type), &record, nullptr);
}

int DecodeContractRecord(COMM_HANDLE& handle, ContractRecord& record) {
    // Reads the 22 common rows first, then asks ContractLayoutOfRecord, which finds the type just
    // decoded in byte 0. For type 5 the rest follows kContract5Layout, at offsets 68, 60 and 64.
    DecodeRecordVariant(handle, kContractOtherLayout, kContractCommonFields, &ContractLayoutOfRecord, &record);
    return Result(handle);
}

void EncodeNewsRecord(COMM_HANDLE& handle, const NewsRecord& record) {
    EncodeRecord(handle, kNewsLayout, &record, nullptr);
}

int DecodeNewsRecord(COMM_HANDLE& handle, NewsRecord& record) {
    DecodeRecord(handle, kNewsLayout, &record);
    return Result(handle);
}

void EncodeNewsAnswer(COMM_HANDLE& handle, const NewsRecord& record, const uint8_t (&readFlags)[kNewsHeadlines]) {
    EncodeNewsRecord(handle, record);
    // The read flags follow outside the table as raw bytes, one per headline, and take that room
    // even when all are 0.
    handle.Send(readFlags, kNewsHeadlines);
}

int DecodeNewsAnswer(COMM_HANDLE& handle, NewsRecord& record, uint8_t (&readFlags)[kNewsHeadlines]) {
    // If the record fails, the flags are not read and readFlags keeps its content.
    if (DecodeNewsRecord(handle, record) != 0) return -1;
    // This read can run past the message too, so the handle is asked once more afterwards.
    handle.Receive(readFlags, kNewsHeadlines);
    return Result(handle);
}

void EncodePersonalInfo(COMM_HANDLE& handle, const PersonalInfo& record) {
    SendTextField(handle, record.name);
    SendTextField(handle, record.secondName);
    EncodeRecord(handle, kPersonalLayout, &record, nullptr);
}

int DecodePersonalInfo(COMM_HANDLE& handle, PersonalInfo& record) {
    // The second name is read only if the first arrived, in the order in which the encoder sends
    // them.
    if (!ReceiveTextField(handle, record.name) || !ReceiveTextField(handle, record.secondName)) return -1;
    DecodeRecord(handle, kPersonalLayout, &record);
    return Result(handle);
}

void EncodeScoreEntry(COMM_HANDLE& handle, const ScoreEntry& record) {
    SendTextField(handle, record.name);
    EncodeRecord(handle, kScoreLayout, &record, nullptr);
}

int DecodeScoreEntry(COMM_HANDLE& handle, ScoreEntry& record) {
    if (!ReceiveTextField(handle, record.name)) return -1;
    DecodeRecord(handle, kScoreLayout, &record);
    return Result(handle);
}

void EncodeTrackingListEntry(COMM_HANDLE& handle, const TrackingListEntry& record) {
    SendTextField(handle, record.name);
    SendTextField(handle, record.commander);
    EncodeRecord(handle, kTrackingListLayout, &record, nullptr);
}

int DecodeTrackingListEntry(COMM_HANDLE& handle, TrackingListEntry& record) {
    if (!ReceiveTextField(handle, record.name) || !ReceiveTextField(handle, record.commander)) return -1;
    DecodeRecord(handle, kTrackingListLayout, &record);
    return Result(handle);
}

void EncodeTrackingLogEntry(COMM_HANDLE& handle, const TrackingLogEntry& record) {
    SendTextField(handle, record.place);
    SendTextField(handle, record.secondPlace);
    EncodeRecord(handle, kTrackingLogLayout, &record, nullptr);
}

int DecodeTrackingLogEntry(COMM_HANDLE& handle, TrackingLogEntry& record) {
    // When secondPlace is refused, place has already been filled in, although the answer is -1.
    if (!ReceiveTextField(handle, record.place) || !ReceiveTextField(handle, record.secondPlace)) return -1;
    DecodeRecord(handle, kTrackingLogLayout, &record);
    return Result(handle);
}
