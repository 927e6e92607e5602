#pragma once
// The character table as the universe uses it: 421-byte records, at most 319 in use, created
// through NewCharacter with unique ids from the generation table that objects use. This is the
// least of the character database the universe needs until the story subsystem carries it.
#include <cstddef>
#include <cstdint>

class EntryList;

#pragma pack(push, 1)
// One character (421 bytes, saved and stored whole).
struct UniverseCharacter {
    uint8_t state;              // 0: 0 free, 1 player without ship, 2 spectator, 3 NPC, 4 player
    char name[30];              // 1
    int16_t portrait;           // 31
    int32_t money;              // 33
    uint8_t unused37[4];        // 37
    uint32_t location;          // 41: unique id of the base it is at (0 in flight)
    uint8_t career;             // 45
    uint16_t id;                // 46
    int32_t alias;              // 48
    uint32_t uniqueId;          // 52
    uint32_t ship;              // 56: unique id of its ship (0 none)
    uint16_t auxHandle;         // 60: PilotRecord or conversation states
    int32_t conversationCount;  // 62
    int32_t frags;              // 66
    uint16_t index;             // 70
    uint32_t historyList;       // 72: list reference
    uint32_t contractList;      // 76: list reference
    uint8_t newsRead[211];      // 80
    uint8_t headlineNotices;    // 291
    uint8_t created;            // 292
    int32_t createdTime;        // 293
    uint8_t unused297;          // 297
    uint8_t deserted;           // 298
    int32_t bountyTotal;        // 299
    uint32_t bountyList;        // 303: list reference
    uint8_t missions[99];       // 307
    uint8_t trainingLevel;      // 406
    float reputation;           // 407
    uint8_t medals[8];          // 411
    int16_t missionMark;        // 419
};
#pragma pack(pop)
static_assert(sizeof(UniverseCharacter) == 421);
static_assert(offsetof(UniverseCharacter, money) == 33);
static_assert(offsetof(UniverseCharacter, location) == 41);
static_assert(offsetof(UniverseCharacter, id) == 46);
static_assert(offsetof(UniverseCharacter, uniqueId) == 52);
static_assert(offsetof(UniverseCharacter, ship) == 56);
static_assert(offsetof(UniverseCharacter, index) == 70);
static_assert(offsetof(UniverseCharacter, bountyTotal) == 299);
static_assert(offsetof(UniverseCharacter, bountyList) == 303);
static_assert(offsetof(UniverseCharacter, trainingLevel) == 406);

// Records in the table, and how many of them may ever be counted.
constexpr int kCharacterTableSize = 320;
constexpr int kMaxCountedCharacters = 319;
// Index meaning "no character".
constexpr uint16_t kNoCharacter = 0xFFFF;

// Allocates and clears the character table and the relations matrix; the count becomes 0.
void InitCharacterDatabase();
// Frees the table and the matrix.
void FreeCharacterDatabase();
// The record at an index below the count, or null.
UniverseCharacter* CharacterAt(int index);
// Number of records counted (the highest index ever used plus one).
int CharacterCount();

// A fresh, cleared record under the id (-1: a random id no counted record carries), with a
// unique id from the generation table; returns its index, or kNoCharacter when the table is
// full (the creation is refused and the game goes on).
uint16_t NewCharacter(int32_t id);
// The history, contract and bounty lists of the record at an index (null when it has none).
// The record's list words hold index + 1 while its lists exist.
EntryList* CharacterHistoryList(int index);
EntryList* CharacterContractList(int index);
EntryList* CharacterBountyList(int index);

// The first live character (state above 2) with this unique id, or null.
UniverseCharacter* FindCharacterByUniqueId(uint32_t uniqueId);
// Its index, or 0xFFFF.
uint16_t FindCharacterIndexByUniqueId(uint32_t uniqueId);
