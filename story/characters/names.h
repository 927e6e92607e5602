#pragma once
// Names of characters and ships made during play: two-part personal names for new NPCs, the
// six ship-name pools that plots draw from, the story call signs of player ships, the numbered
// career names of rebuilt player ships, design-pool picks, the keyed record table reader and a
// descending integer comparator.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Makes random two-part personal names from the five name rows, weighted by their first-name
// counts. The draw gives non-negative random numbers (the simulation generator by default).
class NpcNameGenerator {
public:
    explicit NpcNameGenerator(std::function<int()> draw = {});
    // The row a draw r (0..weight total - 1) falls in.
    int RowFor(int r) const;
    int WeightTotal() const { return total_; }
    // "first last" into a 30-byte name field.
    void MakeName(char out[30]);

private:
    std::function<int()> draw_;
    int weights_[5];
    int total_ = 0;
};
// One name from a fresh generator.
void MakeNpcName(char out[30]);

// Ship-name pools 1..6 (plot ships of careers 1 and 3, 7, 8; dynamic NPCs of 7, 8, others).
constexpr int kShipNameLength = 30;
constexpr int kMaxPoolNames = 112;
struct ShipNamePool {
    int32_t count = 0;
    int32_t cursor = 0;
    char names[kMaxPoolNames][kShipNameLength] = {};
};
// The pools of the running game (index 0 is pool 1), for saved games.
ShipNamePool* ShipNamePools();
// Refills the six pools from their tables, shuffles each and sets the cursors to 0.
void InitShipNamePools();
// Shuffles a pool in place (Fisher-Yates over the simulation generator); returns its size.
int ShuffleNamePool(ShipNamePool& pool);
// The next name of pool 1..6: the cursor advances first (wrapping at the size), then the name
// under it is taken; "" for an empty or unknown pool.
const char* PickShipName(int pool);

// Story call signs (0..7, two per career) of player ships in shared story games.
constexpr int kPseudoIdentities = 8;
constexpr int kNoPseudoIdentity = 255;
// The call sign's ship name into out (30 bytes); other indexes leave out unchanged.
void GetPseudoShipName(int index, char* out);
// The first call sign of a career (1, 2, 7, 8), or kNoPseudoIdentity.
int FirstPseudoIndex(int career);
// What another client of the game says about the choice: its career, deserted flag and the
// call sign its ship holds.
struct PseudoPeer {
    int career;
    int deserted;
    int pseudo;
};
// The call sign for a new player ship of the career given the other clients in slot order:
// the second of the career's pair when the first other client of that career (not deserted)
// holds the first, else the first. An unknown career gives kNoPseudoIdentity with a log line.
int ChoosePseudoIndex(int career, const std::vector<PseudoPeer>& others);
// "Ursa N" (career 7) or "Nergal N" (career 8) with N = client slot + 40 into out (30 bytes);
// other careers leave out unchanged.
void MakeCareerShipName(char* out, int slot, int career);

// Number of design pools of the table and the counted entries of one.
int DesignPoolCount();
int DesignPoolLength(int pool);
// A uniformly random design of a pool; 0 for an unknown or empty pool.
int32_t PickRandomDesign(int pool);

// One record of a keyed record table: three values (the second is the entry count) and the
// entries of 22 bytes each.
constexpr int kKeyedEntrySize = 22;
struct KeyedEntryList {
    int32_t values[3] = {0, 0, 0};
    std::vector<uint8_t> entries;  // count x 22 bytes
    int count() const { return static_cast<int>(entries.size() / kKeyedEntrySize); }
};
// Finds the key in a keyed record table: 0 with the record copied out, -1 when the key is
// absent, -2 when the table is damaged (a count, offset or entry count past its end).
int LoadKeyedEntryList(const uint8_t* table, size_t size, int32_t key, KeyedEntryList& out);
// The same over resource 10432 of the game archive (-1 when the resource is missing).
constexpr uint32_t kKeyedRecordResource = 10432;
int LoadKeyedEntryList(int32_t key, KeyedEntryList& out);

// qsort comparator ordering signed 32-bit integers from the largest down.
int SortIntsDescending(const void* a, const void* b);
