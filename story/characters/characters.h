#pragma once
// The character database: the table of 421-byte character records (at most 319 in use), the
// NPCs' 97-byte pilot records, the lists hung on each character and the relations matrix of
// attitudes and familiarities between every two characters.
//
// Records are copied whole into player storage and saved games, so they hold no pointer: the
// location and ship are unique ids, the pilot record is a block handle and the history,
// contract, bounty and knowledge lists are handles of lists kept beside the table.
#include <cstddef>
#include <cstdint>

#include "foundation/entrylist.h"

struct GalObj;

#pragma pack(push, 1)
// One character (421 bytes, saved and stored whole).
struct UniverseCharacter {
    uint8_t state;              // 0: 0 free, 1 player without ship, 2 spectator, 3 NPC, 4 player
    char name[30];              // 1
    int16_t portrait;           // 31: -1 none
    int32_t money;              // 33
    uint8_t unused37[4];        // 37
    uint32_t location;          // 41: unique id of the base it is at (0 in flight)
    uint8_t career;             // 45: 1 pirates, 2 mercenaries, 7 Earth, 8 Mars
    uint16_t id;                // 46
    int32_t alias;              // 48: -1 none
    uint32_t uniqueId;          // 52
    uint32_t ship;              // 56: unique id of its ship (0 none)
    uint16_t auxHandle;         // 60: PilotRecord (NPC) or conversation states (player)
    int32_t conversationCount;  // 62
    int32_t frags;              // 66
    uint16_t index;             // 70
    uint32_t historyList;       // 72: list handle
    uint32_t contractList;      // 76: list handle
    uint8_t newsRead[211];      // 80: 0 unread
    uint8_t personalMessages;   // 291: 1 accepts personal messages (hails)
    uint8_t newsNotices;        // 292: 1 is told when a headline is posted
    int32_t createdTime;        // 293
    uint8_t unused297;          // 297
    uint8_t deserted;           // 298
    int32_t bountyTotal;        // 299
    uint32_t bountyList;        // 303: list handle
    uint8_t missions[99];       // 307: read and written through Get/SetMissionByte
    uint8_t trainingLevel;      // 406
    float reputation;           // 407
    uint8_t medals[8];          // 411
    int16_t missionMark;        // 419
};

// The personality and timers of an NPC (97 bytes, its own block).
struct PilotRecord {
    uint8_t dynamic;            // 0: runs the career loop and owns a knowledge list
    uint8_t need;               // 1
    int8_t confidence;          // 2
    uint8_t hasLeader;          // 3
    uint8_t unused4;            // 4
    uint8_t valueA;             // 5
    int8_t valueB;              // 6
    uint8_t valueC;             // 7
    int32_t damageTally;        // 8
    int32_t drift;              // 12
    int32_t damageRest;         // 16
    int32_t driftRest;          // 20
    int8_t skills[3];           // 24
    uint8_t valueD;             // 27
    uint8_t sociability;        // 28
    uint8_t leadership;         // 29
    uint8_t loyalty;            // 30
    uint8_t helpfulness;        // 31
    uint8_t helpfulnessCopy;    // 32
    uint8_t hardness;           // 33
    int32_t careerCounter;      // 34
    int16_t conversation;       // 38
    int16_t leader;             // 40
    int32_t socialTimer;        // 42
    int32_t timer;              // 46
    uint8_t unused50[4];        // 50
    int32_t assessTimer;        // 54
    int32_t contractTimer;      // 58
    int32_t knowledgeTimers[3]; // 62
    uint32_t lastHelpCall;      // 74
    uint8_t preferences[10];    // 78
    uint32_t knowledgeList;     // 88: list handle (dynamic NPCs)
    uint32_t ruleBits;          // 92
    uint8_t hijacking;          // 96
};
#pragma pack(pop)
static_assert(sizeof(UniverseCharacter) == 421);
static_assert(offsetof(UniverseCharacter, name) == 1);
static_assert(offsetof(UniverseCharacter, portrait) == 31);
static_assert(offsetof(UniverseCharacter, money) == 33);
static_assert(offsetof(UniverseCharacter, location) == 41);
static_assert(offsetof(UniverseCharacter, career) == 45);
static_assert(offsetof(UniverseCharacter, id) == 46);
static_assert(offsetof(UniverseCharacter, alias) == 48);
static_assert(offsetof(UniverseCharacter, uniqueId) == 52);
static_assert(offsetof(UniverseCharacter, ship) == 56);
static_assert(offsetof(UniverseCharacter, auxHandle) == 60);
static_assert(offsetof(UniverseCharacter, conversationCount) == 62);
static_assert(offsetof(UniverseCharacter, frags) == 66);
static_assert(offsetof(UniverseCharacter, index) == 70);
static_assert(offsetof(UniverseCharacter, historyList) == 72);
static_assert(offsetof(UniverseCharacter, contractList) == 76);
static_assert(offsetof(UniverseCharacter, newsRead) == 80);
static_assert(offsetof(UniverseCharacter, personalMessages) == 291);
static_assert(offsetof(UniverseCharacter, newsNotices) == 292);
static_assert(offsetof(UniverseCharacter, createdTime) == 293);
static_assert(offsetof(UniverseCharacter, deserted) == 298);
static_assert(offsetof(UniverseCharacter, bountyTotal) == 299);
static_assert(offsetof(UniverseCharacter, bountyList) == 303);
static_assert(offsetof(UniverseCharacter, missions) == 307);
static_assert(offsetof(UniverseCharacter, trainingLevel) == 406);
static_assert(offsetof(UniverseCharacter, reputation) == 407);
static_assert(offsetof(UniverseCharacter, medals) == 411);
static_assert(offsetof(UniverseCharacter, missionMark) == 419);
static_assert(sizeof(PilotRecord) == 97);
static_assert(offsetof(PilotRecord, valueA) == 5);
static_assert(offsetof(PilotRecord, damageTally) == 8);
static_assert(offsetof(PilotRecord, skills) == 24);
static_assert(offsetof(PilotRecord, careerCounter) == 34);
static_assert(offsetof(PilotRecord, conversation) == 38);
static_assert(offsetof(PilotRecord, leader) == 40);
static_assert(offsetof(PilotRecord, socialTimer) == 42);
static_assert(offsetof(PilotRecord, timer) == 46);
static_assert(offsetof(PilotRecord, assessTimer) == 54);
static_assert(offsetof(PilotRecord, contractTimer) == 58);
static_assert(offsetof(PilotRecord, knowledgeTimers) == 62);
static_assert(offsetof(PilotRecord, lastHelpCall) == 74);
static_assert(offsetof(PilotRecord, preferences) == 78);
static_assert(offsetof(PilotRecord, knowledgeList) == 88);
static_assert(offsetof(PilotRecord, ruleBits) == 92);
static_assert(offsetof(PilotRecord, hijacking) == 96);

// Records in the table, and how many of them may ever be in use.
constexpr int kCharacterTableSize = 320;
constexpr int kMaxCountedCharacters = 319;
// Index meaning "no character".
constexpr uint16_t kNoCharacter = 0xFFFF;
// Bytes of the relations matrix: 320 x 320 pairs {attitude, familiarity}.
constexpr int32_t kCharacterRelationsSize = kCharacterTableSize * kCharacterTableSize * 2;
// Bytes of one conversation state of a player character.
constexpr int32_t kConversationStateSize = 66;
// Story mission numbers that have a mission byte.
constexpr int kMissionBytes = 99;

// Allocates and clears the character table and the relations matrix; the count becomes 0.
void InitCharacterDatabase();
// Frees every counted record's lists and blocks, then the matrix and the table.
void FreeCharacterDatabase();
// The record at an index below the count, or null.
UniverseCharacter* CharacterAt(int index);
// Number of records counted (the highest index ever used plus one).
int CharacterCount();
// The whole table (320 records) and the relations matrix, for saved games; null when no game.
UniverseCharacter* CharacterTable();
int8_t* CharacterRelations();
// Sets the count after a saved table was copied back (clamped to the table).
void SetCharacterCount(int count);

// A fresh, cleared record under the id (-1: a random id no counted record carries), with a
// unique id from the generation table and empty lists; returns its index, or kNoCharacter when
// the table is full (the creation is refused with a log line and the game goes on).
uint16_t NewCharacter(int32_t id);
// For a record in state 2 or higher: deletes its knowledge list (dynamic NPC), its history,
// contract and bounty lists and its block at offset 60, and clears their words. Works on table
// records and on stored copies alike.
void FreeCharacterLists(UniverseCharacter& record);
// Fills a stored copy (player storage) of an active record with deep copies of its block at
// offset 60, its knowledge list (dynamic NPC) and, for states 3 and 4, its history and bounty
// lists. The copy's other bytes are the caller's; its own earlier lists are not freed here.
void CopyCharacterLists(const UniverseCharacter& record, UniverseCharacter& copy);

// The lists of the record at an index (null when it has none).
EntryList* CharacterHistoryList(int index);
EntryList* CharacterContractList(int index);
EntryList* CharacterBountyList(int index);
// The list of a list handle (null for 0 or a freed handle).
EntryList* CharacterList(uint32_t handle);
// A new empty list and its handle (the loader of saved games fills it); DeleteCharacterList
// deletes a list and its entries.
uint32_t NewCharacterList();
void DeleteCharacterList(uint32_t handle);
// The locked pilot record of an NPC (null when the record has none); give it back with
// ReleasePilotRecord.
PilotRecord* LockPilotRecord(const UniverseCharacter& record);
void ReleasePilotRecord(const PilotRecord* pilot);

// An entry that a stored copy of a character can duplicate (history, knowledge and bounty
// entries); entries of other kinds are not copied.
class CopyableEntry : public ListEntry {
public:
    virtual CopyableEntry* Clone() const = 0;
};

// A bounty placed on a character: placer's unique id and amount. Two entries match when both
// fields are equal.
class BountyEntry : public CopyableEntry {
public:
    struct Record {
        int32_t placer;
        int32_t amount;
    };
    BountyEntry(int32_t placer, int32_t amount) : record_{placer, amount} {}
    void* Data() override { return &record_; }
    bool Matches(const void* key) override;
    void Dump() override {}
    CopyableEntry* Clone() const override { return new BountyEntry(record_.placer, record_.amount); }
    const Record& record() const { return record_; }

private:
    Record record_;
};

// The first active character (state above 2) whose name is exactly this text, or null.
UniverseCharacter* FindCharacterByName(const char* name);
// The first live character (state above 2) with this unique id, or null.
UniverseCharacter* FindCharacterByUniqueId(uint32_t uniqueId);
// Its index, or 0xFFFF.
uint16_t FindCharacterIndexByUniqueId(uint32_t uniqueId);

// Mission bytes of story missions 1..99; other numbers read 0 and are not written.
uint8_t GetMissionByte(const UniverseCharacter& c, int mission);
void SetMissionByte(UniverseCharacter& c, int mission, uint8_t value);

// Relations of character a toward character b (indices below the count; others read 0 and
// are not written).
int GetCharacterAttitude(int a, int b);
int GetCharacterFamiliarity(int a, int b);
// Stores the clamped attitude and returns it. Unless forced, two members of the pirates, Earth
// or Mars never drop below 4 toward each other (or below the present value when lower).
int SetCharacterAttitude(int a, int b, int value, int low, int high, int force);
int AddCharacterAttitude(int a, int b, int delta, int low, int high, int force);
// Familiarity plus delta, clamped to [low, high]; returns the stored value.
int AddCharacterFamiliarity(int a, int b, int delta, int low, int high);
// Writes a familiarity clamped to -100..100.
void SetCharacterFamiliarity(int a, int b, int value);
// The same for the characters of two objects; 0 when either object has no character.
int GetObjectAttitude(const GalObj* object, const GalObj* other);
int GetObjectFamiliarity(const GalObj* object, const GalObj* other);
int SetObjectAttitude(const GalObj* object, const GalObj* other, int value, int low, int high, int force);
int AddObjectAttitude(const GalObj* object, const GalObj* other, int delta, int low, int high, int force);
// high when v is above high, else low when v is below low, else v.
int ClampValue(int v, int low, int high);
// Seeds the relations of a new character toward every active character and those of every
// NPC toward it, then tunes the NPC pairs by the signs of their personalities and skills.
void DNCInitAttitudes(int index);
