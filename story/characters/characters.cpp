/*
 * Keeps the table of characters, the lists that hang on them, and the attitude and familiarity
 * between each ordered pair. InitCharacterDatabase must run first; until then lookups return null
 * or 0 and NewCharacter refuses. A character is a slot index into g_table, and the same index
 * selects its row and column in g_relations. Lists live outside the table and are named by handles
 * stored in the records, so whoever clears or copies a record must free or duplicate them through
 * the functions here. Pilot records sit in separate DREXL blocks that are locked for use and then
 * released.
 */
#include "story/characters/characters.h"

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/random.h"
#include "netgame/services.h"
#include "universe/services.h"

namespace {

uint16_t g_tableHandle = 0;
uint16_t g_relationsHandle = 0;
// Both pointers stay valid because the two blocks remain requested from InitCharacterDatabase
// until FreeCharacterDatabase.
UniverseCharacter* g_table = nullptr;
int8_t* g_relations = nullptr;
// Slots below this count are in play, including free ones with state 0; it is a high-water mark
// and not the number of living characters.
int g_count = 0;

// Lists of characters and of their stored copies, addressed by handle (index + 1). A freed
// handle is reused by the next list made.
std::vector<std::unique_ptr<EntryList>> g_lists;
std::vector<uint32_t> g_freeHandles;

// Free slots below the count are compared too.
bool IdCounted(uint16_t id) {
    for (int i = 0; i < g_count; ++i)
        if (g_table[i].id == id) return true;
    return false;
}

bool ValidPair(int a, int b) { return g_relations && a >= 0 && b >= 0 && a < g_count && b < g_count; }

// Each row has the full table width whatever g_count is, so adding characters moves no existing
// pair. Byte 0 is the attitude of a toward b and byte 1 the familiarity; b toward a is a separate
// pair.
int8_t* Pair(int a, int b) { return g_relations + a * (kCharacterTableSize * 2) + b * 2; }

// A new list holding copies of every copyable entry of the source, in the same order.
uint32_t CopyList(uint32_t source) {
    EntryList* from = CharacterList(source);
    if (!from) return 0;
    // Making a list may move the g_lists vector, but `from` stays valid because the vector holds
    // pointers to the lists.
    const uint32_t handle = NewCharacterList();
    EntryList* to = CharacterList(handle);
    std::vector<ListEntry*> copies;
    for (ListEntry* e = from->First(); e; e = e->next)
        if (auto* c = dynamic_cast<const CopyableEntry*>(e)) copies.push_back(c->Clone());
    // Pushing to the front reverses the order, so the copies go in from last to first: C, B, A
    // gives A, B, C.
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) to->PushFront(*it);
    return handle;
}

// Signs of personality value against skill: +2 when equal, -2 when different, nothing when
// either is zero.
int SignStep(int value, int skill) {
    if (value == 0 || skill == 0) return 0;
    return ((value > 0) == (skill > 0)) ? 2 : -2;
}

// Tunes the attitude of x toward y by x's personality against y's skills.
void TunePair(int x, const PilotRecord* px, int y, const PilotRecord* py) {
    if (!px || !py) return;
    // Each personality value is paired with the skill at the same position. From a seed of 10,
    // steps of +2, +2 and -2 end at 12.
    const int steps[3] = {SignStep(px->valueA, py->skills[0]), SignStep(px->valueB, py->skills[1]),
                          SignStep(px->valueC, py->skills[2])};
    // The change is not forced, so the floor for certain careers in SetCharacterAttitude still
    // applies.
    for (int s : steps)
        if (s) AddCharacterAttitude(x, y, s, -100, 100, 0);
}

// Attitude and familiarity of a toward b as a new pair: 10 and 10 in the same career, else 0.
void SeedPair(int a, int b) {
    const int v = g_table[a].career == g_table[b].career ? 10 : 0;
    // Forced, so that an old value left in the pair cannot raise the lower limit.
    SetCharacterAttitude(a, b, v, -100, 100, 1);
    SetCharacterFamiliarity(a, b, v);
}

}  // namespace

void InitCharacterDatabase() {
    // Releases an earlier database, so calling this again starts afresh without leaking; on the
    // first call it does nothing.
    FreeCharacterDatabase();
    void* table = DREXL_NewHandle(&g_tableHandle, kCharacterTableSize * static_cast<int32_t>(sizeof(UniverseCharacter)));
    // Zeroed records read as free slots with no lists, because state 0 and handle 0 mean just
    // that.
    std::memset(table, 0, kCharacterTableSize * sizeof(UniverseCharacter));
    g_table = static_cast<UniverseCharacter*>(table);
    g_relations = static_cast<int8_t*>(DREXL_NewHandle(&g_relationsHandle, kCharacterRelationsSize));
    std::memset(g_relations, 0, kCharacterRelationsSize);
    g_count = 0;
}

void FreeCharacterDatabase() {
    if (!g_table) return;
    // The lists go first, as their handles are stored in the table that is freed below.
    for (int i = 0; i < g_count; ++i) FreeCharacterLists(g_table[i]);
    DREXL_FreeHandle(g_relationsHandle);
    DREXL_FreeHandle(g_tableHandle);
    g_relationsHandle = g_tableHandle = 0;
    g_table = nullptr;
    g_relations = nullptr;
    g_count = 0;
}

UniverseCharacter* CharacterAt(int index) {
    if (!g_table || index < 0 || index >= g_count) return nullptr;
    return &g_table[index];
}

int CharacterCount() { return g_table ? g_count : 0; }

UniverseCharacter* CharacterTable() { return g_table; }

int8_t* CharacterRelations() { return g_relations; }

// Moves the limit only: records are neither cleared nor freed, and a count outside
// 0..kMaxCountedCharacters is pulled to the nearer end.
void SetCharacterCount(int count) {
    if (!g_table) return;
    g_count = count < 0 ? 0 : (count > kMaxCountedCharacters ? kMaxCountedCharacters : count);
}

// Returns the slot index, or kNoCharacter on failure. The new record still has state 0, so the
// caller must set its state before asking for another character, or the same slot is handed out
// again.
uint16_t NewCharacter(int32_t id) {
    if (!g_table) return kNoCharacter;
    int index = -1;
    for (int i = 0; i < g_count; ++i) {
        if (g_table[i].state == 0) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        // A full table refuses the character instead of ending the game.
        if (g_count >= kMaxCountedCharacters) {
            NetLog("character table full: character %d not created", static_cast<int>(id));
            return kNoCharacter;
        }
        index = g_count++;
    }
    UniverseCharacter& c = g_table[index];
    // A freed record whose lists were never given back keeps no orphan lists.
    FreeCharacterLists(c);
    std::memset(&c, 0, sizeof c);
    uint16_t chosen;
    if (id == -1) {
        // The slot has just been zeroed and lies below the count, so IdCounted finds id 0 there
        // and 0 is never drawn. An id passed in by the caller is not checked for duplicates.
        do {
            chosen = static_cast<uint16_t>(SimRandom().Next() / 2);
        } while (IdCounted(chosen));
    } else {
        chosen = static_cast<uint16_t>(id);
    }
    c.id = chosen;
    c.uniqueId = TakeUniqueId(chosen);
    c.index = static_cast<uint16_t>(index);
    c.historyList = NewCharacterList();
    c.contractList = NewCharacterList();
    c.bountyList = NewCharacterList();
    c.bountyTotal = 0;
    return static_cast<uint16_t>(index);
}

// Call this while the state is still intact: the pilot's knowledge list can be reached only when
// state is 3. Zeroed handles make a second call harmless.
void FreeCharacterLists(UniverseCharacter& c) {
    if (c.auxHandle && c.state == 3) {
        if (PilotRecord* p = LockPilotRecord(c)) {
            // Only a dynamic pilot has its list deleted here; for others the handle is just
            // cleared. This must precede freeing the block that holds it.
            if (p->dynamic) DeleteCharacterList(p->knowledgeList);
            p->knowledgeList = 0;
            ReleasePilotRecord(p);
        }
    }
    DeleteCharacterList(c.historyList);
    DeleteCharacterList(c.contractList);
    DeleteCharacterList(c.bountyList);
    c.historyList = c.contractList = c.bountyList = 0;
    if (c.auxHandle) DREXL_FreeHandle(c.auxHandle);
    c.auxHandle = 0;
}

// Gives the copy its own blocks and lists, so that freeing one record leaves the other whole. Only
// the handle fields are written; a record with state 2 or less leaves the copy untouched.
void CopyCharacterLists(const UniverseCharacter& record, UniverseCharacter& copy) {
    if (record.state <= 2) return;
    // Handles that came along with a plain record copy are dropped, not freed, because they belong
    // to the source.
    copy.auxHandle = 0;
    copy.historyList = copy.contractList = copy.bountyList = 0;
    if (record.auxHandle) {
        const int32_t size = DREXL_HandleSize(record.auxHandle);
        // State 3 needs one PilotRecord; other states need one conversation block per
        // conversation, with at least one. A count of 3 asks for 3 * kConversationStateSize bytes
        // and a count of 0 for one block.
        int32_t want = record.state == 3 ? static_cast<int32_t>(sizeof(PilotRecord))
                                         : (record.conversationCount > 0 ? record.conversationCount : 1) * kConversationStateSize;
        // Never reads past the source block, even if the count promises more than it holds.
        if (want > size) want = size;
        if (want > 0) {
            const void* from = DREXL_RequestHandle(record.auxHandle, kDrexlMustExist);
            uint16_t handle = 0;  // the record's field is unaligned: the handle comes back here
            void* to = DREXL_NewHandle(&handle, want);
            copy.auxHandle = handle;
            std::memcpy(to, from, static_cast<size_t>(want));
            DREXL_UnRequest(from);
            // A block cut short may not reach the knowledgeList field, so it is touched only when
            // the whole record was copied.
            if (record.state == 3 && want >= static_cast<int32_t>(sizeof(PilotRecord))) {
                auto* pilot = static_cast<PilotRecord*>(to);
                pilot->knowledgeList = pilot->dynamic ? CopyList(pilot->knowledgeList) : 0;
            }
            DREXL_UnRequest(to);
        }
    }
    // The contract list is not duplicated; the copy keeps handle 0 for it.
    copy.historyList = CopyList(record.historyList);
    copy.bountyList = CopyList(record.bountyList);
}

// A deleted handle gives null until it is reused; after that it reaches the new list, so do not
// keep handles past deletion.
EntryList* CharacterList(uint32_t handle) {
    if (handle == 0 || handle > g_lists.size()) return nullptr;
    return g_lists[handle - 1].get();
}

// Handles start at 1, leaving 0 to mean no list.
uint32_t NewCharacterList() {
    if (!g_freeHandles.empty()) {
        const uint32_t h = g_freeHandles.back();
        g_freeHandles.pop_back();
        g_lists[h - 1] = std::make_unique<EntryList>();
        return h;
    }
    g_lists.push_back(std::make_unique<EntryList>());
    return static_cast<uint32_t>(g_lists.size());
}

void DeleteCharacterList(uint32_t handle) {
    // Also stops a second delete, which would queue the handle twice and give two later lists the
    // same one.
    if (!CharacterList(handle)) return;
    g_lists[handle - 1].reset();
    g_freeHandles.push_back(handle);
}

// A non-null result must be handed to ReleasePilotRecord. Null means that the character is no
// pilot, has no block, or has one too small for the record.
PilotRecord* LockPilotRecord(const UniverseCharacter& c) {
    if (c.state != 3 || c.auxHandle == 0) return nullptr;
    if (DREXL_HandleSize(c.auxHandle) < static_cast<int32_t>(sizeof(PilotRecord))) return nullptr;
    return static_cast<PilotRecord*>(DREXL_RequestHandle(c.auxHandle, kDrexlMustExist));
}

void ReleasePilotRecord(const PilotRecord* pilot) {
    if (pilot) DREXL_UnRequest(pilot);
}

bool BountyEntry::Matches(const void* key) {
    // Compares raw bytes, so the key must point to a full record, and any padding in it has to
    // match too.
    return std::memcmp(key, &record_, sizeof record_) == 0;
}

UniverseCharacter* FindCharacterByName(const char* name) {
    if (!name) return nullptr;
    for (int i = 0; i < CharacterCount(); ++i) {
        UniverseCharacter& c = g_table[i];
        // strncmp looks no further than the field, so the length test rejects a longer name that
        // merely begins with the stored bytes.
        if (c.state > 2 && std::strncmp(c.name, name, sizeof c.name) == 0 && std::strlen(name) < sizeof c.name)
            return &c;
    }
    return nullptr;
}

UniverseCharacter* FindCharacterByUniqueId(uint32_t uniqueId) {
    for (int i = 0; i < CharacterCount(); ++i)
        if (g_table[i].state > 2 && g_table[i].uniqueId == uniqueId) return &g_table[i];
    return nullptr;
}

uint16_t FindCharacterIndexByUniqueId(uint32_t uniqueId) {
    const UniverseCharacter* c = FindCharacterByUniqueId(uniqueId);
    return c ? c->index : kNoCharacter;
}

EntryList* CharacterHistoryList(int index) {
    const UniverseCharacter* c = CharacterAt(index);
    return c ? CharacterList(c->historyList) : nullptr;
}

EntryList* CharacterContractList(int index) {
    const UniverseCharacter* c = CharacterAt(index);
    return c ? CharacterList(c->contractList) : nullptr;
}

EntryList* CharacterBountyList(int index) {
    const UniverseCharacter* c = CharacterAt(index);
    return c ? CharacterList(c->bountyList) : nullptr;
}

// Missions count from 1: mission 1 is missions[0]. A number out of range reads as 0, the same as a
// stored 0.
uint8_t GetMissionByte(const UniverseCharacter& c, int mission) {
    if (mission < 1 || mission > kMissionBytes) return 0;
    return c.missions[mission - 1];
}

void SetMissionByte(UniverseCharacter& c, int mission, uint8_t value) {
    if (mission < 1 || mission > kMissionBytes) return;
    c.missions[mission - 1] = value;
}

int ClampValue(int v, int low, int high) {
    if (v > high) return high;
    if (v < low) return low;
    return v;
}

int GetCharacterAttitude(int a, int b) { return ValidPair(a, b) ? Pair(a, b)[0] : 0; }

int GetCharacterFamiliarity(int a, int b) { return ValidPair(a, b) ? Pair(a, b)[1] : 0; }

// Returns the value stored, or 0 for an invalid pair, which looks the same as a true 0. The limits
// must fit a signed byte, since the result is stored in one.
int SetCharacterAttitude(int a, int b, int value, int low, int high, int force) {
    if (!ValidPair(a, b)) return 0;
    const uint8_t career = g_table[a].career;
    if (!force && career == g_table[b].career && (career == 1 || career == 7 || career == 8)) {
        const int current = Pair(a, b)[0];
        // Replaces the caller's lower limit within these careers: an attitude of 10 set to -50
        // stops at 4, while one already at -20 stays at -20. It can still rise.
        low = current < 4 ? current : 4;
        if (high < low) high = low;
    }
    const int result = ClampValue(value, low, high);
    Pair(a, b)[0] = static_cast<int8_t>(result);
    return result;
}

// The limits apply to the sum, not the delta: 95 plus 10 with a high of 100 gives 100. A current
// value outside the limits is pulled inside them.
int AddCharacterAttitude(int a, int b, int delta, int low, int high, int force) {
    return SetCharacterAttitude(a, b, GetCharacterAttitude(a, b) + delta, low, high, force);
}

// No career floor here, unlike attitude.
int AddCharacterFamiliarity(int a, int b, int delta, int low, int high) {
    if (!ValidPair(a, b)) return 0;
    const int result = ClampValue(Pair(a, b)[1] + delta, low, high);
    Pair(a, b)[1] = static_cast<int8_t>(result);
    return result;
}

void SetCharacterFamiliarity(int a, int b, int value) {
    if (ValidPair(a, b)) Pair(a, b)[1] = static_cast<int8_t>(ClampValue(value, -100, 100));
}

// Objects without a character count as neutral: 0 comes back and no pair is read.
int GetObjectAttitude(const GalObj* object, const GalObj* other) {
    if (!object || !other || object->characterIndex == kNoCharacter || other->characterIndex == kNoCharacter) return 0;
    return GetCharacterAttitude(object->characterIndex, other->characterIndex);
}

int GetObjectFamiliarity(const GalObj* object, const GalObj* other) {
    if (!object || !other || object->characterIndex == kNoCharacter || other->characterIndex == kNoCharacter) return 0;
    return GetCharacterFamiliarity(object->characterIndex, other->characterIndex);
}

int SetObjectAttitude(const GalObj* object, const GalObj* other, int value, int low, int high, int force) {
    if (!object || !other || object->characterIndex == kNoCharacter || other->characterIndex == kNoCharacter) return 0;
    return SetCharacterAttitude(object->characterIndex, other->characterIndex, value, low, high, force);
}

int AddObjectAttitude(const GalObj* object, const GalObj* other, int delta, int low, int high, int force) {
    if (!object || !other || object->characterIndex == kNoCharacter || other->characterIndex == kNoCharacter) return 0;
    return AddCharacterAttitude(object->characterIndex, other->characterIndex, delta, low, high, force);
}

// Sets up relations for character n, whose state must already be above 2 for its own pair to be
// written. The first pass seeds n toward the others; the second tunes those values for pilots and
// fills in their view of n.
void DNCInitAttitudes(int n) {
    if (!CharacterAt(n)) return;
    for (int i = 0; i < g_count; ++i) {
        if (g_table[i].state <= 2) continue;
        if (i == n) {
            SetCharacterAttitude(n, n, 100, -100, 100, 0);
            SetCharacterFamiliarity(n, n, 100);
        } else {
            SeedPair(n, i);
        }
    }
    // Null when n is no pilot; TunePair then does nothing, and only the seeds remain.
    const PilotRecord* pn = LockPilotRecord(g_table[n]);
    for (int i = 0; i < g_count; ++i) {
        if (i == n || g_table[i].state != 3) continue;
        const PilotRecord* pi = LockPilotRecord(g_table[i]);
        TunePair(n, pn, i, pi);
        // Seeding overwrites the pair, so it must come before tuning. Only characters with state 3
        // get their side toward n set here.
        SeedPair(i, n);
        TunePair(i, pi, n, pn);
        ReleasePilotRecord(pi);
    }
    ReleasePilotRecord(pn);
}
