#pragma once
// Player storage: copies of a player's ship, character, contracts and waiting-room seat kept
// under the player's name and password, so that the player finds them again on returning.
// Every docking at a base stores the player; leaving while docked in story and free games
// stores him too; the ship's death removes the record. One store per server game.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct GalObj;
struct UniverseCharacter;

constexpr int kStoredContracts = 64;

#pragma pack(push, 1)
// One stored player (335 bytes; saved games write it raw). The ship and character words only
// mark that a copy is held (they are not pointers); a record is free when both are 0.
struct StoredPlayerRecord {
    char name[30];                          // 0: empty for a cleared record
    char password[10];                      // 30: zero-filled
    int32_t storedTime;                     // 40: game time of the store
    uint8_t present;                        // 44: 1 while the stored ship is in the universe
    uint8_t launchPointKind;                // 45
    uint32_t ship;                          // 46: non-zero: a ship copy is held
    uint32_t character;                     // 50: non-zero: a character copy is held
    int32_t contractIds[kStoredContracts];  // 54: unique ids of the contracts to give back
    int32_t contractCount;                  // 310
    uint8_t career;                         // 314
    uint8_t careerChangeFlag;               // 315: the character's deserted flag
    int32_t seatKey;                        // 316: waiting room of the seat, -1 none
    int32_t seatValue;                      // 320
    int32_t seatDeadline;                   // 324
    int32_t seatExtra;                      // 328
    uint8_t attitudeEarth;                  // 332: career-7 bases toward the ship
    uint8_t attitudeMars;                   // 333: career-8 bases
    uint8_t attitudeOthers;                 // 334: mean of careers 1 and 3
};
#pragma pack(pop)
static_assert(sizeof(StoredPlayerRecord) == 335);
static_assert(offsetof(StoredPlayerRecord, password) == 30);
static_assert(offsetof(StoredPlayerRecord, storedTime) == 40);
static_assert(offsetof(StoredPlayerRecord, present) == 44);
static_assert(offsetof(StoredPlayerRecord, ship) == 46);
static_assert(offsetof(StoredPlayerRecord, character) == 50);
static_assert(offsetof(StoredPlayerRecord, contractIds) == 54);
static_assert(offsetof(StoredPlayerRecord, contractCount) == 310);
static_assert(offsetof(StoredPlayerRecord, career) == 314);
static_assert(offsetof(StoredPlayerRecord, careerChangeFlag) == 315);
static_assert(offsetof(StoredPlayerRecord, seatKey) == 316);
static_assert(offsetof(StoredPlayerRecord, seatValue) == 320);
static_assert(offsetof(StoredPlayerRecord, attitudeEarth) == 332);

// What storage asks of the contract database and the waiting rooms. An empty entry keeps no
// contracts and no seat.
struct PlayerStorageHooks {
    // The unique ids of the character's contracts to keep (at most 64, written to ids): those
    // not in state 0, all when flag is 0, and those whose waiting room still exists. Clears the
    // character's offers and hands applied-for ones to their applicants. Returns the count.
    int (*keepContracts)(int characterIndex, int flag, int32_t ids[kStoredContracts]) = nullptr;
    // Makes the character the employee of the kept contracts again (by the same rule) and puts
    // them into its contract list, their plots remapped to its ship.
    void (*resumeContracts)(int characterIndex, const int32_t* ids, int count, int flag) = nullptr;
    // The seat of a client slot in a waiting room: its room key and three values.
    bool (*findSeat)(int slot, int32_t* key, int32_t values[3]) = nullptr;
    // Gives the slot the first free seat of the room with the values and sends the invitation
    // again, unless the seat's deadline (values[1]) has passed.
    void (*restoreSeat)(int slot, int32_t key, const int32_t values[3]) = nullptr;
};
PlayerStorageHooks& GetPlayerStorageHooks();

class playerStorage {
public:
    explicit playerStorage(int records);
    ~playerStorage();
    playerStorage(const playerStorage&) = delete;
    playerStorage& operator=(const playerStorage&) = delete;

    // Grows to n records, the old ones in place; below the count is fatal (Error 241).
    void expand(int n);
    // Stores the ship and character under the character's name (replacing a record of that
    // name, else taking a free record, else the oldest). Nothing with 0 records.
    void store(const GalObj* ship, int characterIndex, const char* password, int flag);
    // A record has that name (exact); with check, also false while the stored player's name or
    // ship name is taken in the game now.
    bool hasPlayer(const char* name, bool check) const;
    // The stored password (10 bytes, zero-filled); a missing name is fatal (Error 242).
    void getPassword(const char* name, char out[10]) const;
    // Frees the record of the name; a missing name is fatal (Error 243).
    void remove(const char* name);
    // Rebuilds the stored player into a new ship and character and frees the record; a missing
    // name is fatal (Error 244).
    void grabAndRemove(const char* name, GalObj* ship, int characterIndex, int flag);
    // Clears the present flag of the name's record (nothing when not stored).
    void clearPresent(const char* name);
    // Records that hold a player.
    int count() const;
    // Stored players of the career whose career-change flag is clear, whose name is not the
    // given one and not that of an active character.
    int countCareer(int career, const char* name) const;
    // The first free record, else the oldest (the first of equals); -1 with no records.
    int findFreeRecord() const;

    // For saved games: the records in order, and the copies a held record keeps (null when
    // none). AdoptRecord puts a loaded record and its copies into a record (its old copies
    // freed); the record's ship and character words are set from what is given.
    int recordCount() const { return static_cast<int>(records_.size()); }
    const StoredPlayerRecord& record(int i) const { return records_[static_cast<size_t>(i)]; }
    const GalObj* storedShip(int i) const { return ships_[static_cast<size_t>(i)].get(); }
    const UniverseCharacter* storedCharacter(int i) const { return characters_[static_cast<size_t>(i)].get(); }
    void adoptRecord(int i, const StoredPlayerRecord& record, std::unique_ptr<GalObj> ship,
                     std::unique_ptr<UniverseCharacter> character);

private:
    int find(const char* name) const;
    bool holds(int i) const;
    // Frees the copies of a record (the ship copy's blocks unless they were handed on) and
    // clears it.
    void clearRecord(int i, bool freeShipBlocks);

    std::vector<StoredPlayerRecord> records_;
    std::vector<std::unique_ptr<GalObj>> ships_;
    std::vector<std::unique_ptr<UniverseCharacter>> characters_;
};

// The server game's store (null outside a server game).
playerStorage* GetPlayerStorage();
// Makes the store with n records (0..64) and fills the entry's, the tick's and the damage
// code's storage services with it; DeletePlayerStorage frees it and empties them.
void CreatePlayerStorage(int records);
void DeletePlayerStorage();

// The average attitude toward the object of the stations (kinds 2, 3, 18, 47, 61) whose
// character is an NPC of the career; 0 when there is none.
int GetCareerBaseAttitude(int career, const GalObj& object);
