#pragma once
// The records of the story side of the game: the hail of another player, the state of a
// conversation, contract applicants, listings and posted contracts, the news record, the
// personal information page, the score list and the tracking lists and logs. All are non-zero
// records: a field travels only when it is not its default (0 unless stated) and reads back as
// the default otherwise; most begin with their names sent as strings. How many records a
// message carries is the handler's part (DecodeRecordList bounds such a count first).
//
// Decoders answer 0, or -1 when the record ran past the message or arrived with a value that
// does not fit (the handle is then flagged and the message check drops the peer). A name or
// text that does not fit its 30-byte field refuses the record and is left empty.
#include <cstddef>
#include <cstdint>

#include "story/services.h"

struct COMM_HANDLE;

constexpr int kContractTypeFields = 7;

#pragma pack(push, 1)
// A hail from another player, message 36 (34 bytes).
struct HailRecord {
    char name[30];            // 0: the hailer's name
    uint16_t frequencies[2];  // 30: the hailer's two frequencies, 0..16383
};

// The state of a conversation, message 102 (66 bytes).
struct ConversationState {
    char name[30];       // 0
    int32_t value;       // 30
    uint8_t state[32];   // 34
};

// An applicant for a player's contract, message 116 (97 bytes).
struct ContractApplicant {
    char names[3][30];   // 0, 30, 60
    uint8_t career;      // 90
    uint8_t hullKind;    // 91
    int32_t kills;       // 92
    uint8_t standing;    // 96
};

// One open contract of the contract list, message 111 (45 bytes).
struct ContractListingEntry {
    uint8_t type;         // 0
    int16_t invitation;   // 1
    char name[30];        // 3
    int32_t credits;      // 33
    int32_t createdAt;    // 37
    int32_t uniqueId;     // 41
};

// A contract as posted (88 bytes); the fields from 60 depend on the type.
struct ContractRecord {
    uint8_t type;                  // 0: 1..6, 126, 127 have type fields
    int16_t value1;                // 1
    int32_t value3;                // 3
    uint8_t byte7;                 // 7
    int32_t values8[7];            // 8..32
    uint8_t byte36;                // 36
    float factor;                  // 37: travels as a whole number 0..255
    uint8_t byte41;                // 41
    uint8_t flag42;                // 42: travels as its truth
    uint8_t byte43;                // 43
    uint8_t byte44;                // 44
    uint8_t flag45;                // 45: travels as its truth
    int32_t values46[3];           // 46, 50, 54
    int16_t value58;               // 58
    int32_t typeFields[kContractTypeFields];  // 60..84
};

// The personal information page, message 122 (92 bytes).
struct PersonalInfo {
    char name[30];          // 0
    int32_t value30;        // 30
    uint8_t byte34;         // 34
    int32_t value35;        // 35
    char secondName[30];    // 39
    uint8_t bytes69[3];     // 69, 70, 71
    int16_t value72;        // 72
    int32_t value74;        // 74
    int32_t value78;        // 78
    uint8_t block82[8];     // 82
    uint8_t byte90;         // 90
    uint8_t flag91;         // 91: travels as its truth
};

// One row of the score list, messages 142 and 108 (37 bytes).
struct ScoreEntry {
    char name[30];     // 0: the player object's name
    int32_t score;     // 30
    uint8_t team;      // 34: team 0..7, 255 without teams
    int16_t slot;      // 35: travels in 8 bits, read back 0..255
};

#pragma pack(pop)

static_assert(sizeof(HailRecord) == 34);
static_assert(sizeof(ConversationState) == 66);
static_assert(offsetof(ContractApplicant, kills) == 92);
static_assert(sizeof(ContractApplicant) == 97);
static_assert(offsetof(ContractListingEntry, credits) == 33);
static_assert(sizeof(ContractListingEntry) == 45);
static_assert(offsetof(ContractRecord, factor) == 37);
static_assert(offsetof(ContractRecord, values46) == 46);
static_assert(offsetof(ContractRecord, typeFields) == 60);
static_assert(sizeof(ContractRecord) == 88);
static_assert(offsetof(PersonalInfo, secondName) == 39);
static_assert(offsetof(PersonalInfo, block82) == 82);
static_assert(sizeof(PersonalInfo) == 92);
static_assert(sizeof(ScoreEntry) == 37);

// Message 36 from the server to the hailed player: the name, then the two frequencies in 14 bits.
void EncodeHailRecord(COMM_HANDLE& handle, const HailRecord& record);
int DecodeHailRecord(COMM_HANDLE& handle, HailRecord& record);

// Message 102 from the client.
void EncodeConversationState(COMM_HANDLE& handle, const ConversationState& record);
int DecodeConversationState(COMM_HANDLE& handle, ConversationState& record);

// Message 116: the three names, then the rest.
void EncodeContractApplicant(COMM_HANDLE& handle, const ContractApplicant& record);
int DecodeContractApplicant(COMM_HANDLE& handle, ContractApplicant& record);

// Message 111, one per open contract: the name, then the rest.
void EncodeContractListingEntry(COMM_HANDLE& handle, const ContractListingEntry& record);
int DecodeContractListingEntry(COMM_HANDLE& handle, ContractListingEntry& record);

// Message 115 from a client posting a contract: 22 common fields, then the type's fields, whose
// flags travel with the common ones (four group bits whatever the type). A type field is sent
// when it is not -1 and reads back -1 when absent, but for types 5 (fields 60, 64) and 6 (field
// 60), which are non-zero fields. A type outside 1..6, 126 and 127 has no type fields: the
// reader leaves offsets 60 on as they were. Only the wire form is checked here: type, money,
// targets and ranges are the contract handler's to check before anything is posted.
void EncodeContractRecord(COMM_HANDLE& handle, const ContractRecord& record);
int DecodeContractRecord(COMM_HANDLE& handle, ContractRecord& record);

// The news record: the active bytes, the faction bytes (each one block, absent when all zero),
// then the 211 posting times.
void EncodeNewsRecord(COMM_HANDLE& handle, const NewsRecord& record);
int DecodeNewsRecord(COMM_HANDLE& handle, NewsRecord& record);
// Message 124 after its kind byte: the news record, then the reader's 211 read flags raw.
void EncodeNewsAnswer(COMM_HANDLE& handle, const NewsRecord& record, const uint8_t (&readFlags)[kNewsHeadlines]);
int DecodeNewsAnswer(COMM_HANDLE& handle, NewsRecord& record, uint8_t (&readFlags)[kNewsHeadlines]);

// Message 122: the two names, then the rest.
void EncodePersonalInfo(COMM_HANDLE& handle, const PersonalInfo& record);
int DecodePersonalInfo(COMM_HANDLE& handle, PersonalInfo& record);

// Messages 142 and 108, one per entry.
void EncodeScoreEntry(COMM_HANDLE& handle, const ScoreEntry& record);
int DecodeScoreEntry(COMM_HANDLE& handle, ScoreEntry& record);

// The tracking records (TrackingListEntry, TrackingLogEntry) are the story's (story/services.h).
// Message 135, in batches of 32: the two names, then the model id.
void EncodeTrackingListEntry(COMM_HANDLE& handle, const TrackingListEntry& record);
int DecodeTrackingListEntry(COMM_HANDLE& handle, TrackingListEntry& record);

// Message 86, one per log entry, newest first: the two places, then time and kind.
void EncodeTrackingLogEntry(COMM_HANDLE& handle, const TrackingLogEntry& record);
int DecodeTrackingLogEntry(COMM_HANDLE& handle, TrackingLogEntry& record);
