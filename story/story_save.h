#pragma once
// The story records of a saved game: the standalone images of the news record, the tracking
// records (a count, then 742 bytes each, in list order) and the six ship-name pools (per pool its
// count, cursor and names of 30 bytes); and the story's sections of a saved game with the plot
// lookup that turns saved plot serials back into plots. The character table, its count and the
// relations matrix are written by the saved-game code through CharacterTable, CharacterCount and
// CharacterRelations.
#include <cstddef>
#include <cstdint>
#include <vector>

struct NewsRecord;
class PLOT;
class trackingInfo;

void SaveNewsSection(const NewsRecord& record, std::vector<uint8_t>& out);
// false when the section is not exactly one record (nothing changed).
bool LoadNewsSection(const uint8_t* data, size_t size, NewsRecord& record);

void SaveTrackingSection(const trackingInfo& info, std::vector<uint8_t>& out);
// Replaces the database's records; false (nothing changed) for a bad count or size.
bool LoadTrackingSection(const uint8_t* data, size_t size, trackingInfo& info);

void SaveShipNamePools(std::vector<uint8_t>& out);
// false (nothing changed) when a count or cursor is outside its pool or the size is wrong.
bool LoadShipNamePools(const uint8_t* data, size_t size);

// ---- The story's sections of a saved game (2 and 8..14) ----
// A section is a run of pieces in file order: raw bytes written where they stand, or one
// compressed block (which takes the next directory entry). The saved-game container writes and
// reads the pieces; the story owns what they hold.
struct SavePiece {
    bool block = false;
    std::vector<uint8_t> bytes;
};
using SavePieces = std::vector<SavePiece>;

// The container's side while loading: the pieces in the order they were written.
class SavePieceSource {
public:
    virtual ~SavePieceSource() = default;
    // Exactly `size` raw bytes at the current position; false on a short read.
    virtual bool ReadRaw(void* out, size_t size) = 0;
    // The next compressed block whole; false when none is left, it is damaged, or it unpacks to
    // more than maxSize bytes.
    virtual bool ReadBlock(std::vector<uint8_t>& out, size_t maxSize) = 0;
    // Bytes from the current position to the end of the file (to bound counts before reading).
    virtual uint64_t BytesLeft() const = 0;
};

enum class StorySection : int {
    Contracts = 2,
    News = 8,
    Economy = 9,
    PlotTree = 10,
    Knowledge = 11,
    WatchLists = 12,
    StoryState = 13,
    NamePools = 14,
};

// The sections hold, in order:
//   2  contracts: raw u32 count; when not 0 one block of, per entry in list order, its 125-byte
//      record and, when its plot word is not 0, its plot's image with all four file sections;
//   8  news: the 1,266-byte record raw, as pieces of 211, 844 and 211 bytes;
//   9  economy: one block from the economy's save function (absent while none is set);
//   10 plot tree: one block, the root plot's image with its children and no file sections;
//   11 knowledge: raw u32 count; when not 0 one block of count x 41-byte entries;
//   12 watch lists: raw, per list a u32 count and count x 17 bytes (plot serial, two unique ids,
//      the event, the active byte);
//   13 story state: raw fields (bytes 32, 34..35, 33, 36..643 and 644 of the state), a raw u32
//      tracking count and, when not 0, one block of count x 742-byte records, then per invitation
//      place a byte 0 (empty) or 1 and the room's deadline (i32), key (i16) and plot serial (u32);
//   14 ship-name pools: raw, as SaveShipNamePools writes them.
// Every list is written in list order and rebuilt by pushing each entry to the front, so a load
// reverses its order and a second load restores it.
//
// Appends the section's pieces; false when it cannot be written (a record's bytes differ from
// the size computed for it): the save then fails.
bool WriteStorySection(StorySection section, SavePieces& out);
// Reads the section into the running server; false for a damaged section (what was read stays
// and the caller ends the game).
bool ReadStorySection(StorySection section, SavePieceSource& in);

// Largest block a story section unpacks to.
constexpr size_t kMaxStoryBlock = size_t{64} << 20;

// The plot lookup: the root plot, then its children depth first, then the plots of the contract
// database's entries (each with its children); null for 0 or a serial of no plot.
PLOT* FindSavedPlot(int32_t serial);
// A saved plot reference as it loads: the serial when the lookup finds its plot, else 0 (none).
int32_t ResolveSavedPlotSerial(int32_t serial);

// The economy's part of a saved game (section 9), filled by the market code: save appends the
// block's bytes, load takes them (false: a damaged block). While either is empty the section is
// absent on both sides.
using EconomySaveFunction = bool (*)(std::vector<uint8_t>& out);
using EconomyLoadFunction = bool (*)(const uint8_t* data, size_t size);
void SetEconomySaveFunctions(EconomySaveFunction save, EconomyLoadFunction load);
