/*
 * Keeps the ship and character of departed players under their names until they return. store
 * makes independent copies, and grabAndRemove passes those copies' blocks and lists to a new
 * object and character, so ownership moves and is not shared. Three parallel vectors hold record,
 * ship and character under one index. Free functions connect the single store behind g_storage to
 * the entry, tick and damage hooks. The lookups that must succeed end in FatalError, so those
 * functions ask hasPlayer first.
 */
#include "netgame/entry/player_storage.h"

#include <cstring>

#include "foundation/clocks.h"
#include "foundation/errors.h"
#include "netgame/entry/entry.h"
#include "netgame/server/client_slot.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

// Held by pointer, never by a static owner: a program that ends without closing its game must
// not free blocks after the block cache has gone.
playerStorage* g_storage = nullptr;

// Case counts here, unlike in IsPlayerNameTaken, so "Bob" and "BOB" are two different records.
bool SameName(const char* a, const char* b) { return std::strncmp(a, b, 30) == 0; }

// A record's 30-byte name as a terminated string.
struct Name {
    // The field may use its full 30 bytes without a terminator. The 31st byte of text is zero from
    // its initialiser and ends the string.
    explicit Name(const char (&field)[30]) { std::memcpy(text, field, sizeof field); }
    char text[31] = {};
};

// Unlike the function of the same name in player_create.cpp, this one includes kind 47, so such
// bases count in the career averages below.
bool IsStationKind(uint8_t kind) { return kind == 2 || kind == 3 || kind == 18 || kind == 47 || kind == 61; }

// The name of the ship's character, or null.
const char* CharacterNameOf(const GalObj& ship, char (&out)[31]) {
    const UniverseCharacter* c = ship.characterIndex != kNoCharacter ? CharacterAt(ship.characterIndex) : nullptr;
    if (!c) return nullptr;
    std::memset(out, 0, sizeof out);
    std::memcpy(out, c->name, sizeof c->name);
    return out;
}

// The entry's, the tick's and the damage code's calls into the store.
bool StoredPassword(const char* name, char out[9]) {
    playerStorage* s = GetPlayerStorage();
    // The check makes a stored name that is also in use in the game count as not stored, so no
    // password is given out for it.
    if (!s || !name || !s->hasPlayer(name, true)) return false;
    char password[10];
    s->getPassword(name, password);
    // Eight characters and a terminator fill the caller's nine bytes, although the record has room
    // for a longer password.
    std::memcpy(out, password, 8);
    out[8] = 0;
    std::memset(password, 0, sizeof password);
    return true;
}
void RemoveStored(const char* name) {
    playerStorage* s = GetPlayerStorage();
    if (s && name && s->hasPlayer(name, false)) s->remove(name);
}
int CountStoredCareer(int career, const char* exceptName) {
    playerStorage* s = GetPlayerStorage();
    return s ? s->countCareer(career, exceptName ? exceptName : "") : 0;
}
bool GrabStored(const char* name, GalObj* ship, int characterIndex, int hosting) {
    playerStorage* s = GetPlayerStorage();
    // hasPlayer is asked without the in-game check, because by now the caller has already made the
    // new ship. The test also keeps grabAndRemove from reaching its FatalError.
    if (!s || !name || !ship || !s->hasPlayer(name, false)) return false;
    s->grabAndRemove(name, ship, characterIndex, hosting);
    return true;
}
void StorePlayer(GalObj* ship, int characterIndex, const char* password, int hosting) {
    if (playerStorage* s = GetPlayerStorage(); s && ship) s->store(ship, characterIndex, password, hosting);
}
bool StoredShipOwner(const GalObj* base, const char* shipName, char owner[31]) {
    return base && FindStoredShipOwner(*base, shipName, owner);
}
// The record is found through the ship's character, so a ship without one removes nothing.
void RemoveDeadShip(GalObj& ship) {
    char name[31];
    if (CharacterNameOf(ship, name)) RemoveStored(name);
}
bool ShipStored(const GalObj& ship) {
    char name[31];
    playerStorage* s = GetPlayerStorage();
    return s && CharacterNameOf(ship, name) && s->hasPlayer(name, false);
}
// This clears the present flag alone; the record stays and can still be resumed.
void ClearShipPresent(const GalObj& ship) {
    char name[31];
    if (playerStorage* s = GetPlayerStorage(); s && CharacterNameOf(ship, name)) s->clearPresent(name);
}

}  // namespace

PlayerStorageHooks& GetPlayerStorageHooks() {
    static PlayerStorageHooks hooks;
    return hooks;
}

// Averages how the bases of a career regard the object, counting those whose character is in state
// 3. Attitudes of 40, 20 and -30 sum to 30 over 3 bases and give 10. The division drops the
// fraction, and no matching base gives 0.
int GetCareerBaseAttitude(int career, const GalObj& object) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return 0;
    int64_t sum = 0;
    int count = 0;
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next()) {
        if (!IsStationKind(o->kind) || o->characterIndex == kNoCharacter) continue;
        const UniverseCharacter* c = CharacterAt(o->characterIndex);
        if (!c || c->state != 3 || c->career != career) continue;
        sum += GetObjectAttitude(o, &object);
        ++count;
    }
    return count ? static_cast<int>(sum / count) : 0;
}

playerStorage::playerStorage(int records) {
    // A negative count gives an empty store, in which store does nothing and find returns -1.
    const size_t n = records > 0 ? static_cast<size_t>(records) : 0;
    records_.assign(n, StoredPlayerRecord{});
    ships_.resize(n);
    characters_.resize(n);
}

// The unique pointers free just the structs. The blocks and lists behind their handles have to be
// released through clearRecord first.
playerStorage::~playerStorage() {
    for (int i = 0; i < recordCount(); ++i) clearRecord(i, true);
}

void playerStorage::expand(int n) {
    // The store can grow but not shrink, since cutting the vectors would drop stored players
    // without freeing their blocks. All three must be resized together to keep their indices in
    // step.
    if (n < recordCount()) FatalError("Error 241: Cannot shrink storage", "playerStorage::expand");
    records_.resize(static_cast<size_t>(n), StoredPlayerRecord{});
    ships_.resize(static_cast<size_t>(n));
    characters_.resize(static_cast<size_t>(n));
}

bool playerStorage::holds(int i) const {
    const StoredPlayerRecord& r = records_[static_cast<size_t>(i)];
    return r.ship != 0 || r.character != 0;
}

int playerStorage::find(const char* name) const {
    // Neither an empty search name nor a record with an empty name can match, so a record that is
    // cleared or still being filled is not found.
    if (!name || !name[0]) return -1;
    for (int i = 0; i < recordCount(); ++i)
        if (records_[static_cast<size_t>(i)].name[0] && SameName(records_[static_cast<size_t>(i)].name, name)) return i;
    return -1;
}

// Pass false when the ship's blocks already belong to another object. The character's lists are
// freed whenever a character is present, so a caller that has handed them on must reset that
// pointer before calling.
void playerStorage::clearRecord(int i, bool freeShipBlocks) {
    const size_t k = static_cast<size_t>(i);
    if (std::unique_ptr<GalObj>& ship = ships_[k]) {
        if (freeShipBlocks) FreeObjectBlocks(ship.get());
        ship.reset();
    }
    if (std::unique_ptr<UniverseCharacter>& c = characters_[k]) {
        FreeCharacterLists(*c);
        c.reset();
    }
    std::memset(&records_[k], 0, sizeof records_[k]);
}

// Takes the first free record, else the one stored longest ago. With a full store and times 500,
// 300 and 900 it returns index 1, and on equal times the lower index wins. The result is -1 just
// for a store without records, which store rules out beforehand.
int playerStorage::findFreeRecord() const {
    int oldest = -1;
    for (int i = 0; i < recordCount(); ++i) {
        if (!holds(i)) return i;
        if (oldest < 0 || records_[static_cast<size_t>(i)].storedTime < records_[static_cast<size_t>(oldest)].storedTime)
            oldest = i;
    }
    return oldest;
}

// The live ship and character are left as they are; the caller still has to remove them. Nothing
// is stored for a character without a name, since no login could find it again.
void playerStorage::store(const GalObj* ship, int characterIndex, const char* password, int flag) {
    const UniverseCharacter* c = CharacterAt(characterIndex);
    if (records_.empty() || !ship || !c) return;
    const Name name(c->name);
    if (!name.text[0]) return;
    // An earlier record of the same name goes first, so a name stands in the store at most once
    // and find has no second match to miss.
    if (find(name.text) >= 0) remove(name.text);
    const int i = findFreeRecord();
    clearRecord(i, true);  // a replaced oldest record lets go of its copies
    const size_t k = static_cast<size_t>(i);
    StoredPlayerRecord& r = records_[k];
    r.storedTime = static_cast<int32_t>(GetGameClock().Now());
    r.present = 1;
    // clearRecord zeroed the field and its last byte is left alone, so the password stays
    // terminated whatever its length.
    if (password) std::memcpy(r.password, password, strnlen(password, sizeof r.password - 1));

    // The ship: the record with its own copies of the blocks, no neighbours, no kill credit.
    auto copy = std::make_unique<GalObj>();
    // The plain copy still carries the live ship's block handles. CopyObjectBlocks then gives the
    // copy its own, without which removing the live ship would free the stored one's data.
    std::memcpy(copy.get(), ship, sizeof *copy);
    CopyObjectBlocks(ship, copy.get());
    copy->neighbourRegistry = 0;
    copy->lastAttacker = 0;
    if (const PlayerPilotState* pilot = LockPlayerPilotState(ship)) {
        // The launch point is also kept in the record, and grabAndRemove writes it back from there
        // into the pilot state.
        r.launchPointKind = pilot->launchPointKind;
        ReleasePlayerPilotState(pilot);
    }
    ships_[k] = std::move(copy);
    // Index plus one, so record 0 holds 1 and holds can take 0 to mean empty.
    r.ship = static_cast<uint32_t>(i + 1);

    // The character with its own lists; its contracts are kept by unique id.
    auto character = std::make_unique<UniverseCharacter>();
    std::memcpy(character.get(), c, sizeof *character);
    CopyCharacterLists(*c, *character);
    character->contractList = 0;
    const PlayerStorageHooks& hooks = GetPlayerStorageHooks();
    if (hooks.keepContracts) {
        int32_t ids[kStoredContracts] = {};
        const int n = hooks.keepContracts(characterIndex, flag, ids);
        // The count is limited to the array's size before it sets the length of the copy.
        r.contractCount = n < 0 ? 0 : (n > kStoredContracts ? kStoredContracts : n);
        std::memcpy(r.contractIds, ids, sizeof(int32_t) * static_cast<size_t>(r.contractCount));
    }
    r.career = c->career;
    r.careerChangeFlag = c->deserted;
    // Attitudes are packed into a byte and read back as signed: -40 is stored as 216 and returns
    // as -40. They are taken now, while the live ship is there to ask about.
    r.attitudeEarth = static_cast<uint8_t>(GetCareerBaseAttitude(7, *ship));
    r.attitudeMars = static_cast<uint8_t>(GetCareerBaseAttitude(8, *ship));
    const int pirates = static_cast<int8_t>(GetCareerBaseAttitude(1, *ship));
    const int others = static_cast<int8_t>(GetCareerBaseAttitude(3, *ship));
    // Careers 1 and 3 share one byte that holds their mean: 30 and -11 sum to 19 and give 9. Both
    // bases groups get this same value on resume.
    r.attitudeOthers = static_cast<uint8_t>((pirates + others) / 2);
    characters_[k] = std::move(character);
    r.character = static_cast<uint32_t>(i + 1);

    // The waiting-room seat of the slot that flies the ship.
    r.seatKey = -1;
    int16_t slot = -1;
    if (const PlayerPilotState* pilot = LockPlayerPilotState(ship)) {
        slot = pilot->clientSlot;
        ReleasePlayerPilotState(pilot);
    }
    int32_t key = -1, values[3] = {};
    if (slot >= 0 && hooks.findSeat && hooks.findSeat(slot, &key, values)) {
        r.seatKey = key;
        r.seatValue = values[0];
        r.seatDeadline = values[1];
        r.seatExtra = values[2];
    }
    // The name last: until then the record is no one's.
    std::memcpy(r.name, name.text, sizeof r.name);
    r.name[sizeof r.name - 1] = 0;
}

bool playerStorage::hasPlayer(const char* name, bool check) const {
    const int i = find(name);
    if (i < 0) return false;
    if (!check) return true;
    // With the check, a record counts only while neither its player name nor its ship name is
    // taken in the game. Without a stored ship the ship name stays zeroed, and IsPlayerNameTaken
    // then judges the player name alone.
    const Name player(records_[static_cast<size_t>(i)].name);
    char shipName[31] = {};
    if (const GalObj* ship = storedShip(i)) std::memcpy(shipName, ship->name, sizeof ship->name);
    return !IsPlayerNameTaken(player.text, shipName);
}

void playerStorage::getPassword(const char* name, char out[10]) const {
    const int i = find(name);
    // FatalError must not return, here as in the two functions like it, because the code after it
    // would use -1 as an index.
    if (i < 0) FatalError("Error 242: Player name not in storage", "playerStorage::getPassword");
    std::memcpy(out, records_[static_cast<size_t>(i)].password, 10);
    out[9] = 0;
}

void playerStorage::remove(const char* name) {
    const int i = find(name);
    if (i < 0) FatalError("Error 243: Player name not in storage", "playerStorage::remove");
    clearRecord(i, true);
}

void playerStorage::clearPresent(const char* name) {
    const int i = find(name);
    if (i >= 0) records_[static_cast<size_t>(i)].present = 0;
}

int playerStorage::count() const {
    int n = 0;
    for (int i = 0; i < recordCount(); ++i) n += holds(i);
    return n;
}

int playerStorage::countCareer(int career, const char* name) const {
    int n = 0;
    for (int i = 0; i < recordCount(); ++i) {
        const StoredPlayerRecord& r = records_[static_cast<size_t>(i)];
        // A player whose career change flag is set no longer counts towards the career he was
        // stored with.
        if (!holds(i) || !r.name[0] || r.career != career || r.careerChangeFlag != 0) continue;
        const Name stored(r.name);
        if (name && SameName(stored.text, name)) continue;
        // A name that also has a character in the game is skipped, so the result covers players
        // who are away.
        if (FindCharacterByName(stored.text)) continue;
        ++n;
    }
    return n;
}

// Moves a stored player into a ship object and character that already exist. The copies overwrite
// whole structs, so identity fields are saved first and put back after. Later steps still read the
// record through r, so it is cleared at the very end.
void playerStorage::grabAndRemove(const char* name, GalObj* ship, int characterIndex, int flag) {
    const int i = find(name);
    if (i < 0) FatalError("Error 244: Player name not in storage", "playerStorage::grabAndRemove");
    const size_t k = static_cast<size_t>(i);
    StoredPlayerRecord& r = records_[k];
    const PlayerStorageHooks& hooks = GetPlayerStorageHooks();

    // 1: the stored ship over the new object, which keeps its id, unique id and neighbours.
    const uint16_t id = ship->id;
    const uint32_t uniqueId = ship->uniqueId;
    const uint32_t neighbours = ship->neighbourRegistry;
    // The registry handle is zero while FreeObjectBlocks runs, so the blocks freed there do not
    // include the one restored below.
    ship->neighbourRegistry = 0;
    // The new object's own blocks go before the copy, which overwrites their handles and would
    // leak them.
    FreeObjectBlocks(ship);
    if (const GalObj* stored = ships_[k].get()) std::memcpy(ship, stored, sizeof *ship);
    ship->id = id;
    // The slot already refers to the object by this unique id, set in MakePlayerObjectOfSlot.
    // Keeping the stored id would cut that link.
    ship->uniqueId = uniqueId;
    ship->neighbourRegistry = neighbours;
    ship->lastAttacker = 0;
    PlayerPilotState* pilot = LockPlayerPilotState(ship);
    if (pilot) {
        // These fields refer to things from the earlier visit that may be gone or replaced, so
        // they start empty. The last caller is kept when its object still exists.
        pilot->target = 0;
        pilot->targetSubsystem = -1;
        pilot->navigationLock = 0;
        pilot->lastMunition = 0;
        if (!GetObjectByUniqueId(pilot->lastCaller)) pilot->lastCaller = 0;
        std::memset(pilot->route, 0, sizeof pilot->route);
        pilot->launchPointKind = r.launchPointKind;
    }
    // The docked position is worked out from the base as it stands now, not taken from the stored
    // ship, because the base may have moved or turned meanwhile.
    if (const GalObj* base = GetObjectByUniqueId(ship->dockedAt)) {
        int32_t offset[3];
        GetSystemPointWorldOffset(base->modelId, ship->dockingPointKey, base->orientation, offset);
        ship->position = base->position;
        AddUnitsToPosition(ship->position, offset);
        UpdateNeighbours(ship);
        // Previous and present position are made equal, so the jump from the stored place does not
        // look like movement.
        ship->prevPosition = ship->position;
    } else {
        // The base is gone: the ship starts in space as the game type places it.
        ship->dockedAt = 0;
        ship->dockingState = 0;
        ship->dockingPointKey = -1;
        std::memset(ship->velocity, 0, sizeof ship->velocity);
        // -1 asks for a start in space. This needs the pilot state, which therefore stays locked
        // until after the placement.
        if (pilot) SetPlayerLocation(ship, *pilot, -1, r.career);
        UpdateNeighbours(ship);
        ship->prevPosition = ship->position;
    }
    ReleasePlayerPilotState(pilot);
    ships_[k].reset();  // its blocks now belong to the ship

    // 2, 3: the stored character over the new one, which keeps its key and unique id.
    UniverseCharacter* c = CharacterAt(characterIndex);
    if (c && characters_[k]) {
        const uint16_t key = c->id;
        const uint32_t characterUniqueId = c->uniqueId;
        c->state = 4;  // the new record's own lists go, whatever state it was made in
        // The lists the new character was made with go before the copy overwrites their handles,
        // or they would leak.
        FreeCharacterLists(*c);
        std::memcpy(c, characters_[k].get(), sizeof *c);
        characters_[k].reset();  // its lists now belong to the table's record
        c->id = key;
        c->uniqueId = characterUniqueId;
        // The copied index is from the earlier visit and may now belong to another character, so
        // it is replaced with the present one.
        c->index = static_cast<uint16_t>(characterIndex);
        c->ship = ship->uniqueId;
        c->contractList = NewCharacterList();
        // Seeding comes before the loop, so the stored attitudes are applied after the starting
        // values.
        if (const auto seed = GetEntryServices().seedCharacterAttitudes) seed(characterIndex);
        for (int j = 0; j < CharacterCount(); ++j) {
            const UniverseCharacter* other = CharacterAt(j);
            // State 3 is the same one GetCareerBaseAttitude averaged over, so the values go back
            // to the kind of character they came from.
            if (!other || other->state != 3 || j == characterIndex) continue;
            int value;
            if (other->career == 7) value = static_cast<int8_t>(r.attitudeEarth);
            else if (other->career == 8) value = static_cast<int8_t>(r.attitudeMars);
            else if (other->career == 1 || other->career == 3) value = static_cast<int8_t>(r.attitudeOthers);
            else continue;
            SetCharacterAttitude(j, characterIndex, value, -100, 100, 1);
        }
        // The contracts were stored as ids and are rebuilt here, after the character has its fresh
        // contract list to receive them.
        if (hooks.resumeContracts && r.contractCount > 0)
            hooks.resumeContracts(characterIndex, r.contractIds, r.contractCount, flag);
    }

    // 4: the seat, for the slot whose player object the new ship is (the stored pilot state
    // still names the slot the player left from).
    const int slot = ship->id - kPlayerObjectIdBase;
    if (r.seatKey != -1 && hooks.restoreSeat && slot >= 0 && slot < kMaxClientSlots) {
        const int32_t values[3] = {r.seatValue, r.seatDeadline, r.seatExtra};
        hooks.restoreSeat(slot, r.seatKey, values);
    }
    // 5: the record is free.
    clearRecord(i, false);
}

// Puts a ready-made record into place and takes ownership of its ship and character. The index
// must be inside the store, which expand can enlarge beforehand.
void playerStorage::adoptRecord(int i, const StoredPlayerRecord& record, std::unique_ptr<GalObj> ship,
                                std::unique_ptr<UniverseCharacter> character) {
    if (i < 0 || i >= recordCount()) return;
    clearRecord(i, true);
    const size_t k = static_cast<size_t>(i);
    records_[k] = record;
    // The incoming text fields may lack a terminator and the count may be out of range, so both
    // are put right before other methods rely on them. A bad count drops the contracts and keeps
    // the player.
    records_[k].name[sizeof records_[k].name - 1] = 0;
    records_[k].password[sizeof records_[k].password - 1] = 0;
    if (records_[k].contractCount < 0 || records_[k].contractCount > kStoredContracts) records_[k].contractCount = 0;
    // The words are set from what was really handed over and from this index, so a record taken
    // into place 4 holds 5, whatever it said before.
    records_[k].ship = ship ? static_cast<uint32_t>(i + 1) : 0;
    records_[k].character = character ? static_cast<uint32_t>(i + 1) : 0;
    ships_[k] = std::move(ship);
    characters_[k] = std::move(character);
}

playerStorage* GetPlayerStorage() { return g_storage; }

// An existing store and its players are dropped first. The size is held to 0 to 64 records, so 100
// becomes 64. Entry code finds no stored players until this has filled the hooks.
void CreatePlayerStorage(int records) {
    DeletePlayerStorage();
    g_storage = new playerStorage(records < 0 ? 0 : (records > 64 ? 64 : records));
    EntryServices& entry = GetEntryServices();
    entry.storedPassword = &StoredPassword;
    entry.removeStoredPlayer = &RemoveStored;
    entry.countStoredCareer = &CountStoredCareer;
    entry.grabAndRemove = &GrabStored;
    entry.storePlayer = &StorePlayer;
    entry.storedShipOwner = &StoredShipOwner;
    GetTickServices().removeFromPlayerStorage = &RemoveDeadShip;
    DamageServices& damage = GetDamageServices();
    damage.playerStored = &ShipStored;
    damage.clearPlayerPresent = &ClearShipPresent;
}

void DeletePlayerStorage() {
    EntryServices& entry = GetEntryServices();
    // Each hook is cleared just when it still points here, so a function that other code has
    // installed meanwhile stays. Calling this without a store is harmless, as deleting a null
    // pointer does nothing.
    if (entry.storedPassword == &StoredPassword) entry.storedPassword = nullptr;
    if (entry.removeStoredPlayer == &RemoveStored) entry.removeStoredPlayer = nullptr;
    if (entry.countStoredCareer == &CountStoredCareer) entry.countStoredCareer = nullptr;
    if (entry.grabAndRemove == &GrabStored) entry.grabAndRemove = nullptr;
    if (entry.storePlayer == &StorePlayer) entry.storePlayer = nullptr;
    if (entry.storedShipOwner == &StoredShipOwner) entry.storedShipOwner = nullptr;
    if (GetTickServices().removeFromPlayerStorage == &RemoveDeadShip) GetTickServices().removeFromPlayerStorage = nullptr;
    DamageServices& damage = GetDamageServices();
    if (damage.playerStored == &ShipStored) damage.playerStored = nullptr;
    if (damage.clearPlayerPresent == &ClearShipPresent) damage.clearPlayerPresent = nullptr;
    // The hooks are cleared before the store goes, and its destructor frees the blocks of the
    // players still held. Setting the pointer to null lets the functions above answer as if
    // nothing were stored.
    delete g_storage;
    g_storage = nullptr;
}
