/*
 * Makes names and random picks from constant tables, and reads keyed records out of raw bytes. The
 * ship-name pools are shared state: InitShipNamePools copies and shuffles them, and until it has
 * run PickShipName returns "" because each count is 0. Personal names and design picks keep
 * nothing between calls. Unless a name generator is given its own draw, random choices come from
 * the simulation generator, so adding, removing or reordering a draw shifts what its later users
 * get.
 */
#include "story/characters/names.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/drexl.h"
#include "foundation/random.h"
#include "netgame/services.h"
#include "story/characters/story_tables.h"

namespace {

ShipNamePool g_pools[kShipNamePools];

// Indexed by FirstPseudoIndex, with each career's two names side by side: 0-1 for career 1, 2-3
// for 2, 4-5 for 7, 6-7 for 8. Reordering one requires changing the other.
const char* const kPseudoNames[kPseudoIdentities] = {"Phantom 03", "Phantom 05", "Archer",   "Fencer",
                                                     "Ursa 05",    "Ursa 06",    "Nergal 03", "Nergal 04"};

int32_t ReadI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

NpcNameGenerator::NpcNameGenerator(std::function<int()> draw) : draw_(std::move(draw)) {
    if (!draw_) draw_ = [] { return SimRandom().Next(); };
    for (int r = 0; r < kNameRows; ++r) {
        weights_[r] = kNameRowTables[r].firstCount;
        total_ += weights_[r];
    }
}

// Walks the running sum of weights. With weights 3 and 2, draws 0..2 give row 0 and 3..4 give row
// 1; the strict comparison keeps a row of weight 0 from being chosen. A draw past the total falls
// to the last row.
int NpcNameGenerator::RowFor(int r) const {
    int sum = 0;
    for (int row = 0; row < kNameRows; ++row) {
        sum += weights_[row];
        if (sum > r) return row;
    }
    return kNameRows - 1;
}

void NpcNameGenerator::MakeName(char out[30]) {
    // Weighting rows by first-name count gives every first name about the same chance, whichever
    // row holds it. A negative draw would index before the tables.
    const NameRowTable& row = kNameRowTables[RowFor(total_ > 0 ? draw_() % total_ : 0)];
    const char* first = row.firstCount > 0 ? row.first[draw_() % row.firstCount] : "";
    const char* last = row.lastCount > 0 ? row.last[draw_() % row.lastCount] : "";
    std::snprintf(out, 30, "%s %s", first, last);
}

void MakeNpcName(char out[30]) {
    NpcNameGenerator generator;
    generator.MakeName(out);
}

ShipNamePool* ShipNamePools() { return g_pools; }

void InitShipNamePools() {
    for (int p = 0; p < kShipNamePools; ++p) {
        ShipNamePool& pool = g_pools[p];
        // Clearing the whole pool leaves empty names after the copied ones, which is where
        // ShuffleNamePool stops counting.
        pool = ShipNamePool{};
        const ShipNamePoolTable& table = kShipNamePoolTables[p];
        const int n = table.count < kMaxPoolNames ? table.count : kMaxPoolNames;
        for (int i = 0; i < n; ++i) std::snprintf(pool.names[i], kShipNameLength, "%s", table.names[i]);
        ShuffleNamePool(pool);
        // PickShipName advances before reading, so the first pick is names[1] and names[0] comes
        // last in the round.
        pool.cursor = 0;
    }
}

int ShuffleNamePool(ShipNamePool& pool) {
    int n = 0;
    while (n < kMaxPoolNames && pool.names[n][0]) ++n;
    pool.count = n;
    // Fisher-Yates: every order equally likely (as far as the 15-bit draw allows).
    for (int k = n - 1; k > 0; --k) {
        const int j = SimRandom().Next() % (k + 1);
        if (j != k) std::swap(pool.names[k], pool.names[j]);
    }
    return n;
}

const char* PickShipName(int poolNumber) {
    if (poolNumber < 1 || poolNumber > kShipNamePools) return "";
    ShipNamePool& pool = g_pools[poolNumber - 1];
    // ShipNamePools hands out writable pools, so count and cursor are checked again before they
    // index names.
    if (pool.count <= 0 || pool.count > kMaxPoolNames) return "";
    pool.cursor = pool.cursor + 1;
    if (pool.cursor >= pool.count || pool.cursor < 0) pool.cursor = 0;
    return pool.names[pool.cursor];
}

void GetPseudoShipName(int index, char* out) {
    if (index < 0 || index >= kPseudoIdentities || !out) return;
    std::snprintf(out, kShipNameLength, "%s", kPseudoNames[index]);
}

int FirstPseudoIndex(int career) {
    switch (career) {
        case 1: return 0;
        case 2: return 2;
        case 7: return 4;
        case 8: return 6;
        default: return kNoPseudoIdentity;
    }
}

int ChoosePseudoIndex(int career, const std::vector<PseudoPeer>& others) {
    const int first = FirstPseudoIndex(career);
    if (first == kNoPseudoIdentity) {
        // The career comes from a client's login: no call sign rather than an end of the game.
        NetLog("no story call sign for career %d", career);
        return kNoPseudoIdentity;
    }
    for (const PseudoPeer& peer : others) {
        if (peer.career != career || peer.deserted) continue;
        // The first matching peer settles it: for career 7, a peer holding 4 gives 5, and one
        // holding anything else gives 4.
        return peer.pseudo == first ? first + 1 : first;
    }
    return first;
}

void MakeCareerShipName(char* out, int slot, int career) {
    if (!out) return;
    const int number = slot + 40;  // the ship's object id (32000 + slot) - 31960
    if (career == 7) std::snprintf(out, kShipNameLength, "Ursa %d", number);
    else if (career == 8) std::snprintf(out, kShipNameLength, "Nergal %d", number);
}

int DesignPoolCount() {
    int n = 0;
    while (kDesignPoolTable[n]) ++n;
    return n;
}

int DesignPoolLength(int pool) {
    if (pool < 0 || pool >= DesignPoolCount()) return 0;
    int n = 0;
    while (kDesignPoolTable[pool][n] != 0) ++n;
    return n;
}

int32_t PickRandomDesign(int pool) {
    const int n = DesignPoolLength(pool);
    // Also keeps the modulo below from dividing by zero.
    if (n == 0) return 0;
    return kDesignPoolTable[pool][SimRandom().Next() % n];
}

int LoadKeyedEntryList(const uint8_t* table, size_t size, int32_t key, KeyedEntryList& out) {
    if (!table || size < 4) return -2;
    const int32_t count = ReadI32(table);
    // The table is a count, then pairs of key and offset from the table start. Two pairs need 4 +
    // 16 = 20 bytes. Widening before the multiplication keeps a huge count from wrapping past the
    // check.
    if (count < 0 || static_cast<uint64_t>(count) * 8 > size - 4) {
        NetLog("keyed record table: count %d does not fit %zu bytes", static_cast<int>(count), size);
        return -2;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* pair = table + 4 + static_cast<size_t>(i) * 8;
        if (ReadI32(pair) != key) continue;
        const int32_t offset = ReadI32(pair + 4);
        if (offset < 0 || static_cast<uint64_t>(offset) + 12 > size) {
            NetLog("keyed record table: key %d at offset %d past the end", static_cast<int>(key), static_cast<int>(offset));
            return -2;
        }
        const uint8_t* record = table + offset;
        const int32_t entries = ReadI32(record + 4);
        // The offset check above keeps this subtraction from wrapping. With size 76 and offset 20,
        // 44 bytes remain: two entries fit, three do not.
        if (entries < 0 || static_cast<uint64_t>(entries) * kKeyedEntrySize > size - offset - 12) {
            NetLog("keyed record table: key %d has %d entries past the end", static_cast<int>(key), static_cast<int>(entries));
            return -2;
        }
        // Written only after every check has passed, so a failed lookup leaves out unchanged.
        for (int v = 0; v < 3; ++v) out.values[v] = ReadI32(record + 4 * v);
        out.entries.assign(record + 12, record + 12 + static_cast<size_t>(entries) * kKeyedEntrySize);
        return 0;
    }
    return -1;
}

int LoadKeyedEntryList(int32_t key, KeyedEntryList& out) {
    const uint32_t id = ResourceId(kArchiveGame, kKeyedRecordResource, true);
    if (!DREXL_ResourceExists(id)) return -1;
    const auto* data = static_cast<const uint8_t*>(DREXL_RequestResource(id));
    if (!data) return -1;
    const int32_t size = DREXL_ResourceSize(id);
    const int result = LoadKeyedEntryList(data, size > 0 ? static_cast<size_t>(size) : 0, key, out);
    // The entries were copied into out, so the resource can be released whatever the result.
    DREXL_UnRequest(data);
    return result;
}

int SortIntsDescending(const void* a, const void* b) {
    int32_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // Comparing instead of subtracting avoids overflow; 5 against 3 gives 0 - 1 = -1, placing 5
    // first.
    return (x < y) - (x > y);
}
