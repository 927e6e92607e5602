#pragma once
// What characters remember and how they judge each other: the history and knowledge entries,
// the main knowledge base, attacks and their witnesses, grievances, bounties, and what an NPC
// says to a player (conversations). The server's requests 101, 102, 127, 128 and 129 are
// answered here.
#include <cstddef>
#include <cstdint>
#include <string>

#include "story/characters/characters.h"
#include "story/conversation_script.h"

struct GalObj;

// ---- History ----

enum HistoryType : uint8_t { kHistoryKill = 0, kHistoryAssault = 1, kHistoryEncounter = 2, kHistoryDeath = 3, kHistoryMission = 4 };

#pragma pack(push, 1)
struct HistoryRecord {
    uint8_t type;        // 0
    int32_t expiry;      // 1: game time after which it is dropped; -1 never
    int32_t time;        // 5: event time
    char name[30];       // 9: the other character
    int32_t other;       // 39: its unique id
    uint8_t detail[12];  // 43: by type
};
struct KnowledgeRecord {
    uint8_t type;        // 0: 0 transport, 1 patrol, 3 blockade
    int32_t stamp;       // 1: clock stamp at which the sighting applies
    uint8_t detail[36];  // 5: by type
};
#pragma pack(pop)
static_assert(sizeof(HistoryRecord) == 55);
static_assert(offsetof(HistoryRecord, detail) == 43);
static_assert(sizeof(KnowledgeRecord) == 41);

// Common head of both entries: the word 100 before the record.
constexpr int32_t kEntryWord = 100;

class HistoryEntry : public CopyableEntry {
public:
    explicit HistoryEntry(const HistoryRecord& r) : record_(r) {}
    void* Data() override { return &record_; }
    bool Matches(const void* key) override;
    void Dump() override {}
    CopyableEntry* Clone() const override { return new HistoryEntry(record_); }
    HistoryRecord& record() { return record_; }
    const HistoryRecord& record() const { return record_; }
    // The list's text as the debug displays show it.
    static std::string DumpList(EntryList& list);

private:
    int32_t word_ = kEntryWord;
    HistoryRecord record_;
};

class KnowledgeEntry : public CopyableEntry {
public:
    explicit KnowledgeEntry(const KnowledgeRecord& r) : record_(r) {}
    void* Data() override { return &record_; }
    bool Matches(const void* key) override;
    void Dump() override {}
    CopyableEntry* Clone() const override { return new KnowledgeEntry(record_); }
    KnowledgeRecord& record() { return record_; }
    static std::string DumpList(EntryList& list);

private:
    int32_t word_ = kEntryWord;
    KnowledgeRecord record_;
};

// Integer fields of a record's detail bytes (unaligned).
int32_t DetailInt(const uint8_t* detail, int offset);
void SetDetailInt(uint8_t* detail, int offset, int32_t value);

void AddAssaultHistory(EntryList* history, UniverseCharacter& victim, const UniverseCharacter& attacker);
void AddEncounterHistory(EntryList* history, const UniverseCharacter& character, const UniverseCharacter& other);
void AddDeathHistory(EntryList* history, const UniverseCharacter& witness, const UniverseCharacter& dead);
void AddKillHistory(EntryList* history, UniverseCharacter& victim);
void AddMissionHistory(EntryList* history, const UniverseCharacter& employer, int32_t contractType, bool success);
void ExpireHistory(EntryList& history, uint32_t now);
void ExpireKnowledge(EntryList& knowledge, uint32_t tick, uint32_t stamp);

uint16_t GetCareerLeaderId(int career);
void CareerOutcomeForCareerKills(UniverseCharacter& player);
void CareerOutcomeForShuttleKills(UniverseCharacter& player);

// The game type the career reactions look at (1 story, 2 free, 4 training).
void SetSocialGameType(int type);

// What the career reactions call in the plot operations; each does nothing while empty.
struct SocialHooks {
    // The leader speaks the comm lines of a key to the player's ship.
    void (*sendCommLines)(int leaderIndex, int key, int playerIndex) = nullptr;
    // The player deserts his career.
    void (*markCharacterAWOL)(int characterIndex) = nullptr;
    // An attack by an object of kind 58 goes to the plots' hit watches.
    void (*fireHitWatches)(uint32_t object, uint32_t attacker) = nullptr;
    // The attacking ship's weapons rating for an assault entry.
    int32_t (*rateWeaponCondition)(const GalObj& ship) = nullptr;
    // Gives the friend's AI a pending help command (type 19, data: the caller's ship) from the caller.
    void (*setHelpCommand)(GalObj& friendShip, GalObj& callerShip) = nullptr;
};
SocialHooks& GetSocialHooks();

// ---- The main knowledge base ----

void CreateMainKnowledgeBase();
void FreeMainKnowledgeBase();
EntryList* MainKnowledgeBase();
// A knowledge record for the main base (or an NPC's own list): a time of -1 becomes `now`.
void AddKnowledge(EntryList& list, KnowledgeRecord record, int32_t now);
// A ring of devices by this object of this career has formed.
void AddBlockadeKnowledge(uint32_t objectUid, uint8_t career, int32_t stamp);
// Saved-game section of the main base: its records one after another.
std::string SaveMainKnowledge();
bool LoadMainKnowledge(const void* bytes, size_t size);

// ---- Attacks, witnesses and grievances ----

void RecordCharacterAttack(int kind, int attackerIndex, int32_t damage, GalObj& victimShip);
void RecordCollisionAttack(GalObj& ship, GalObj& other);
void AddDamageTally(int32_t damage, GalObj& ship);
void WitnessesJudgeAttacker(GalObj& victimShip, GalObj& attackerShip);
void ReactToWitnessedEvent(GalObj& ship, GalObj& requester, int commandType, GalObj* commandObject);
void SpreadGrievance(int aggrieved, int offender, int amount);
// An NPC in trouble calls its friends: NPC friends near it get a help command, liked players hear
// its call (at most every 9,000 units, one time in four).
void CallFriendsForHelp(int character, PilotRecord& pilot, GalObj& ship, GalObj& threat);
void BountyGrievance(int target, int placer, int32_t amount);
// What a posted contract tells of its employer and targets (unique ids of objects, -1 none).
struct ContractGrievance {
    uint32_t employer = 0;
    int type = 0;                     // 2 strike, 3 spy
    bool employerMatchesMask = true;  // the class mask takes the employer's own career
    bool confidential = false;
    int32_t targets[6] = {-1, -1, -1, -1, -1, -1};
};
void ApplyContractGrievance(const ContractGrievance& contract);
// Who can see whom for the witnesses (tests put their own in place; null restores the sensors).
void SetSocialDetector(bool (*detect)(const GalObj*, const GalObj*));
// The attitude band after an attack.
int AttackBand(int attitude);

// ---- Bounties ----

// Places a bounty; false (nothing changed) for an amount outside 1..placer's money, a full
// list or a total that would leave the 32-bit range.
bool PlaceBounty(int placerIndex, int targetIndex, int32_t amount);
void DNCPlaceBounty(int placer, int target);
void PayOutBounties(UniverseCharacter& character);
// The least death service: the death in the history (killer credited and paid), bounties
// announced and cleared; a dead NPC's attitudes are reset and its record freed (state 0, no
// lists, no pilot record).
void DNCRemoveCharacter(int index);
// Most bounty entries a target holds.
constexpr int kMaxBountyEntries = 64;

// ---- Conversations ----

// What an NPC offers a player: the conversation number + 1 and the player's 32 bytes; 0 none.
int FindNextConversationLine(int playerIndex, const UniverseCharacter& npc, int d, uint8_t out[32]);
// The combined conditions of a conversation for a player; -1 without such conversation.
int EvaluateConversation(int playerIndex, const char* npcName, int number);
// Copies the player's saved state of a conversation; false when he has none.
bool FindConversationState(const UniverseCharacter& player, const char* name, int number, uint8_t out[32]);
bool SaveConversationState(UniverseCharacter& player, const char* name, int number, const uint8_t bytes[32]);

// Fills and empties the server's slots 101, 102, 127, 128, 129 and the tick's knowledge purge.
void InstallSocialServices();
void RemoveSocialServices();
