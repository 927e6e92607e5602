// Names: the weighted personal-name rows, the ship-name pools and their picks, the story call
// signs, career ship names, design pools, the keyed record table and the descending sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>

#include "foundation/random.h"
#include "story/characters/story_tables.h"
#include "story/services.h"

namespace {

// Checks where one row ends and the next begins. The number to place is the argument of RowFor, so
// the constant draw given to the generator has no influence here.
TEST(NpcNames, RowsFollowTheWeights) {
    NpcNameGenerator generator([] { return 0; });
    // 124 is also the sum of the first-name counts checked further down (39 + 14 + 21 + 24 + 26),
    // so changing those tables and changing the weights go together.
    EXPECT_EQ(generator.WeightTotal(), 124);
    struct Case {
        int r, row;
    };
    // Pairs of neighbours pin the borders: 38 is the last number of row 0 and 39 the first of row
    // 1, then 52 and 53 for the next border. 123 is the last number below the total, and 500, far
    // above it, still lands in the last row.
    for (const Case& t : {Case{0, 0}, Case{38, 0}, Case{39, 1}, Case{52, 1}, Case{53, 2}, Case{123, 4}, Case{500, 4}})
        EXPECT_EQ(generator.RowFor(t.r), t.row) << t.r;
}

// MakeName takes three draws in a fixed order: the row, the first name, the last name. The
// generator reads them from a queue, so a changed order or an additional draw alters the result.
TEST(NpcNames, NameIsFirstAndLastOfTheDrawnRow) {
    for (int r : {38, 39, 123}) {
        // The two name draws differ so that swapping them would show. For r = 38 (row 0), 1000003
        // % 39 picks first name 4 and 7 % 29 picks last name 7.
        std::deque<int> draws = {r, 1000003, 7};
        // The lambda holds draws by reference, so the queue has to outlive the generator. Exactly
        // three numbers are available, and calling front() on an empty deque is undefined.
        NpcNameGenerator generator([&] {
            const int v = draws.front();
            draws.pop_front();
            return v;
        });
        // RowFor must not consume a draw, or MakeName would start with the wrong number.
        const int row = generator.RowFor(r);
        const NameRowTable& t = kNameRowTables[row];
        char name[30];
        generator.MakeName(name);
        const std::string expected = std::string(t.first[1000003 % t.firstCount]) + " " + t.last[7 % t.lastCount];
        EXPECT_EQ(name, expected) << r;
    }
}

// Pins the sizes of the content tables, because a name added or removed shifts every modulo pick
// and every shuffle that depends on them.
TEST(NpcNames, ContentTablesHaveTheirCounts) {
    const int first[] = {39, 14, 21, 24, 26}, last[] = {29, 14, 21, 23, 25};
    for (int r = 0; r < kNameRows; ++r) {
        EXPECT_EQ(kNameRowTables[r].firstCount, first[r]);
        EXPECT_EQ(kNameRowTables[r].lastCount, last[r]);
    }
    const int pools[] = {6, 41, 39, 34, 36, 112};
    for (int p = 0; p < kShipNamePools; ++p) {
        EXPECT_EQ(kShipNamePoolTables[p].count, pools[p]);
        // 29 characters plus the terminator fill the 30-byte name buffers used in these tests.
        for (int i = 0; i < kShipNamePoolTables[p].count; ++i)
            EXPECT_LE(std::strlen(kShipNamePoolTables[p].names[i]), 29u);
    }
}

// The cursor moves first and the name is taken afterwards, so name 0 of a freshly shuffled pool
// comes out last, on the wrap.
TEST(ShipNamePools, PicksAdvanceBeforeTakingAndWrap) {
    SimRandom().Seed(77);
    InitShipNamePools();
    // A copy taken before any pick; its cursor stays at 0 while the live pool moves on.
    // PickShipName counts pools from 1, so its pool 1 is element 0 here.
    const ShipNamePool pool1 = ShipNamePools()[0];
    // Unary plus passes the macro a temporary value instead of a reference to the field.
    ASSERT_EQ(+pool1.count, 6);
    EXPECT_EQ(+pool1.cursor, 0);
    for (int expected : {1, 2, 3, 4, 5, 0, 1}) EXPECT_STREQ(PickShipName(1), pool1.names[expected]);
    // Pool numbers run from 1 to 6. Numbers on either side give an empty string, not null.
    EXPECT_STREQ(PickShipName(0), "");
    EXPECT_STREQ(PickShipName(7), "");
}

// The shuffle depends on the seed alone and only reorders names. The pools are copied because the
// next InitShipNamePools replaces their order.
TEST(ShipNamePools, SameSeedSameShuffleAndEveryNameKept) {
    SimRandom().Seed(5);
    InitShipNamePools();
    const ShipNamePool a = ShipNamePools()[5];
    SimRandom().Seed(5);
    InitShipNamePools();
    const ShipNamePool b = ShipNamePools()[5];
    ASSERT_EQ(+a.count, 112);
    bool moved = false;
    std::set<std::string> names;
    for (int i = 0; i < a.count; ++i) {
        EXPECT_STREQ(a.names[i], b.names[i]);
        names.insert(a.names[i]);
        // Comparing with the content table shows that the shuffle did something; two untouched
        // copies would also be equal to each other.
        moved |= std::strcmp(a.names[i], kShipNamePoolTables[5].names[i]) != 0;
    }
    // 112 distinct names out of 112 entries means that none was lost or doubled.
    EXPECT_EQ(names.size(), 112u);
    EXPECT_TRUE(moved);
    SimRandom().Seed(6);
    InitShipNamePools();
    int same = 0;
    for (int i = 0; i < a.count; ++i) same += std::strcmp(a.names[i], ShipNamePools()[5].names[i]) == 0;
    // A random order leaves about one name in its old place on average, so fewer than 20 matches
    // out of 112 is a loose bound that still catches a seed being ignored.
    EXPECT_LT(same, 20);
}

TEST(CallSigns, PairsPerCareer) {
    char name[30] = "unchanged";
    // Valid indices are 0 to 7; the ones just outside leave the caller's buffer untouched.
    GetPseudoShipName(8, name);
    EXPECT_STREQ(name, "unchanged");
    GetPseudoShipName(-1, name);
    EXPECT_STREQ(name, "unchanged");
    // Two neighbouring entries belong to one career: 0 and 1 to career 1, 2 and 3 to career 2, 4
    // and 5 to career 7, 6 and 7 to career 8.
    const char* expected[] = {"Phantom 03", "Phantom 05", "Archer", "Fencer", "Ursa 05", "Ursa 06", "Nergal 03", "Nergal 04"};
    for (int i = 0; i < 8; ++i) {
        GetPseudoShipName(i, name);
        EXPECT_STREQ(name, expected[i]);
    }
    // The first Mars player gets the first sign, the second the other.
    EXPECT_EQ(ChoosePseudoIndex(8, {}), 6);
    // Each entry lists career, deserted flag and the index already held. Index 6 is taken, so the
    // newcomer gets 7.
    EXPECT_EQ(ChoosePseudoIndex(8, {{8, 0, 6}}), 7);
    // Only the first other of the career found decides.
    EXPECT_EQ(ChoosePseudoIndex(8, {{8, 0, 7}, {8, 0, 6}}), 6);
    // Deserters and other careers do not count.
    EXPECT_EQ(ChoosePseudoIndex(8, {{7, 0, 6}, {8, 1, 6}, {8, 0, 6}}), 7);
    EXPECT_EQ(ChoosePseudoIndex(1, {{1, 0, 0}}), 1);
    EXPECT_EQ(ChoosePseudoIndex(2, {}), 2);
    EXPECT_EQ(ChoosePseudoIndex(7, {{7, 0, 4}}), 5);
    // A career without call signs gets none (a login's career is outside input).
    EXPECT_EQ(ChoosePseudoIndex(4, {}), kNoPseudoIdentity);
    EXPECT_EQ(ChoosePseudoIndex(0, {}), kNoPseudoIdentity);
}

// Careers 7 and 8 get a name whose number is 40 plus the second argument, so 2 gives 42. Career 1
// leaves the buffer as it was.
TEST(CallSigns, CareerShipNames) {
    char name[30] = "unchanged";
    MakeCareerShipName(name, 2, 1);
    EXPECT_STREQ(name, "unchanged");
    MakeCareerShipName(name, 2, 7);
    EXPECT_STREQ(name, "Ursa 42");
    MakeCareerShipName(name, 0, 8);
    EXPECT_STREQ(name, "Nergal 40");
}

TEST(DesignPools, PicksStayInsideTheirPool) {
    ASSERT_GT(DesignPoolCount(), 0);
    // A pool number below zero or equal to the pool count yields design 0 instead of reading
    // outside the table.
    EXPECT_EQ(PickRandomDesign(-1), 0);
    EXPECT_EQ(PickRandomDesign(DesignPoolCount()), 0);
    SimRandom().Seed(3);
    for (int p = 0; p < DesignPoolCount(); ++p) {
        const int n = DesignPoolLength(p);
        ASSERT_GT(n, 0);
        // Sets drop repeated designs, so the final size comparison counts distinct designs even if
        // a pool lists one twice.
        std::set<int32_t> pool(kDesignPoolTable[p], kDesignPoolTable[p] + n), seen;
        for (int k = 0; k < 200; ++k) {
            const int32_t d = PickRandomDesign(p);
            EXPECT_TRUE(pool.count(d)) << d;
            seen.insert(d);
        }
        // With the seed fixed, 200 picks have to reach every design of the pool, including its
        // first and last.
        EXPECT_EQ(seen.size(), pool.size());
    }
}

// A keyed table: count, pairs, then records of three values and 22-byte entries.
std::vector<uint8_t> KeyedTable(const std::vector<std::pair<int32_t, int32_t>>& keysAndEntries) {
    std::vector<uint8_t> t;
    auto put = [&](int32_t v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        t.insert(t.end(), p, p + 4);
    };
    put(static_cast<int32_t>(keysAndEntries.size()));
    // Offsets count from the start of the table. With three keys the first record begins at 4 + 8
    // * 3 = 28.
    int32_t offset = 4 + 8 * static_cast<int32_t>(keysAndEntries.size());
    for (const auto& [key, entries] : keysAndEntries) {
        put(key);
        put(offset);
        // A record takes 12 bytes for its three values plus its entries, so a record with two
        // entries moves the next offset on by 12 + 2 * 22 = 56.
        offset += 12 + entries * kKeyedEntrySize;
    }
    // Records follow in the order of the pairs, which is what makes the offsets written above
    // correct. Values and entry bytes derive from the key, so reading the wrong record is noticed.
    for (const auto& [key, entries] : keysAndEntries) {
        put(key * 10);
        put(entries);
        put(-key);
        for (int e = 0; e < entries; ++e)
            for (int b = 0; b < kKeyedEntrySize; ++b) t.push_back(static_cast<uint8_t>(key + e));
    }
    return t;
}

// Copies bytes because the position need not be aligned for an int32_t. There is no bounds check:
// at + 4 must lie within the vector.
void PutAt(std::vector<uint8_t>& t, size_t at, int32_t v) { std::memcpy(t.data() + at, &v, 4); }

TEST(KeyedRecords, HitMissAndDamagedTables) {
    // The records start at 28, 84 and 96 and the table ends at 174. Key 9 has no entries, and key
    // 6, looked up below, falls between two existing keys.
    const std::vector<uint8_t> table = KeyedTable({{5, 2}, {9, 0}, {12, 3}});
    KeyedEntryList out;
    ASSERT_EQ(LoadKeyedEntryList(table.data(), table.size(), 12, out), 0);
    EXPECT_EQ(out.values[0], 120);
    EXPECT_EQ(out.values[1], 3);
    EXPECT_EQ(out.values[2], -12);
    ASSERT_EQ(out.count(), 3);
    EXPECT_EQ(out.entries[2 * kKeyedEntrySize], 14);
    // The same output object is reused, so the three entries of the previous lookup must be gone.
    ASSERT_EQ(LoadKeyedEntryList(table.data(), table.size(), 9, out), 0);
    EXPECT_EQ(out.count(), 0);
    EXPECT_EQ(LoadKeyedEntryList(table.data(), table.size(), 6, out), -1);

    struct Damage {
        const char* what;
        size_t at;
        int32_t value;
    };
    // Position 24 is the offset field of key 12 and position 100 the entry count in its record.
    // Four entries need 88 bytes where 66 remain, and the huge count would overflow a 32-bit
    // multiplication by the entry size.
    const Damage damages[] = {
        {"count past the end", 0, 1000},
        {"negative count", 0, -1},
        {"offset past the end", 4 + 8 * 2 + 4, static_cast<int32_t>(table.size())},
        {"negative offset", 4 + 8 * 2 + 4, -8},
        {"entry count past the end", table.size() - 12 - 3 * kKeyedEntrySize + 4, 4},
        {"huge entry count", table.size() - 12 - 3 * kKeyedEntrySize + 4, 0x7FFFFFFF},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = table;
        PutAt(bad, d.at, d.value);
        EXPECT_EQ(LoadKeyedEntryList(bad.data(), bad.size(), 12, out), -2) << d.what;
    }
    // Three bytes cannot hold even the count. One byte less than the whole table cuts into the
    // last entry of key 12.
    EXPECT_EQ(LoadKeyedEntryList(table.data(), 3, 12, out), -2);
    EXPECT_EQ(LoadKeyedEntryList(table.data(), table.size() - 1, 12, out), -2);
}

TEST(Sorting, IntsDescendingWithoutOverflow) {
    // Holds both extremes because a comparator that subtracts would overflow on them and sort them
    // wrongly. The doubled 7 covers equal values.
    int32_t values[] = {3, INT32_MIN, 7, INT32_MAX, -1, 7, 0};
    std::qsort(values, 7, sizeof values[0], &SortIntsDescending);
    const int32_t expected[] = {INT32_MAX, 7, 7, 3, 0, -1, INT32_MIN};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i], expected[i]);
}

}  // namespace
