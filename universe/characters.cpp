/*
 * Keeps characters in one fixed, zeroed table, with their entry lists in a parallel array under
 * the same index. InitCharacterDatabase must run first: without a table NewCharacter refuses and
 * the lookups find nothing. NewCharacter fills a slot, and the count never shrinks until
 * FreeCharacterDatabase, so freed slots stay inside the range that the searches walk.
 */
#include "universe/characters.h"

#include <cstring>
#include <memory>

#include "foundation/drexl.h"
#include "foundation/entrylist.h"
#include "foundation/random.h"
#include "universe/objects.h"

namespace {

uint16_t g_tableHandle = 0;
uint16_t g_relationsHandle = 0;
UniverseCharacter* g_table = nullptr;
int g_count = 0;

// A character's three entry lists, kept beside the table: the record holds list words only.
struct CharacterLists {
    EntryList history;
    EntryList contracts;
    EntryList bounties;
};
std::unique_ptr<CharacterLists> g_lists[kCharacterTableSize];

void MakeLists(int index) {
    // Assigning destroys the lists of the slot's previous character, so list pointers taken for it
    // earlier dangle.
    g_lists[index] = std::make_unique<CharacterLists>();
    UniverseCharacter& c = g_table[index];
    c.historyList = c.contractList = c.bountyList = static_cast<uint32_t>(index + 1);
}

// 320 × 320 × 2 = 204,800 bytes, two for each ordered pair of slots.
constexpr int32_t kRelationsSize = kCharacterTableSize * kCharacterTableSize * 2;

// Looks at free records too, so a freed character's id stays taken until its slot is reused.
bool IdCounted(uint16_t id) {
    for (int i = 0; i < g_count; ++i)
        if (g_table[i].id == id) return true;
    return false;
}

}  // namespace

void InitCharacterDatabase() {
    FreeCharacterDatabase();
    void* table = DREXL_NewHandle(&g_tableHandle, kCharacterTableSize * static_cast<int32_t>(sizeof(UniverseCharacter)));
    std::memset(table, 0, kCharacterTableSize * sizeof(UniverseCharacter));
    g_table = static_cast<UniverseCharacter*>(table);
    void* relations = DREXL_NewHandle(&g_relationsHandle, kRelationsSize);
    std::memset(relations, 0, kRelationsSize);
    g_count = 0;
}

void FreeCharacterDatabase() {
    if (!g_table) return;
    // The lists live outside the table's block, so freeing the handles would not release them.
    for (auto& lists : g_lists) lists.reset();
    DREXL_FreeHandle(g_relationsHandle);
    DREXL_FreeHandle(g_tableHandle);
    g_relationsHandle = g_tableHandle = 0;
    g_table = nullptr;
    g_count = 0;
}

UniverseCharacter* CharacterAt(int index) {
    if (!g_table || index < 0 || index >= g_count) return nullptr;
    return &g_table[index];
}

int CharacterCount() { return g_table ? g_count : 0; }

uint16_t NewCharacter(int32_t id) {
    if (!g_table) return kNoCharacter;
    int index = -1;
    for (int i = 0; i < g_count; ++i) {
        // NewCharacter leaves the state at 0, so the caller must set it before the next call, or
        // that call finds this slot free and clears it again.
        if (g_table[i].state == 0) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        // A full table refuses the character instead of ending the game.
        if (g_count >= kMaxCountedCharacters) return kNoCharacter;
        index = g_count++;
    }
    UniverseCharacter& c = g_table[index];
    std::memset(&c, 0, sizeof c);
    uint16_t chosen;
    if (id == -1) {
        // The new slot is already counted and zeroed, so its own id of 0 makes the loop reject a
        // drawn 0.
        do {
            chosen = static_cast<uint16_t>(SimRandom().Next() / 2);
        } while (IdCounted(chosen));
    } else {
        // A given id is cut to 16 bits and not checked for duplicates.
        chosen = static_cast<uint16_t>(id);
    }
    c.id = chosen;
    c.uniqueId = TakeUniqueId(chosen);
    c.index = static_cast<uint16_t>(index);
    MakeLists(index);
    c.bountyTotal = 0;
    return static_cast<uint16_t>(index);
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
    // CharacterAt comes first because it rejects indices outside g_lists.
    return CharacterAt(index) && g_lists[index] ? &g_lists[index]->history : nullptr;
}

EntryList* CharacterContractList(int index) {
    return CharacterAt(index) && g_lists[index] ? &g_lists[index]->contracts : nullptr;
}

EntryList* CharacterBountyList(int index) {
    return CharacterAt(index) && g_lists[index] ? &g_lists[index]->bounties : nullptr;
}
