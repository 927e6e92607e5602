#pragma once
// The story records of a saved game, as the saved-game sections hold them: the news record
// (section 8), the tracking records (section 13: a count, then 742 bytes each, in list order)
// and the six ship-name pools (section 14: per pool its count, cursor and names of 30 bytes).
// The character table, its count and the relations matrix are written by the saved-game code
// through CharacterTable, CharacterCount and CharacterRelations.
#include <cstddef>
#include <cstdint>
#include <vector>

struct NewsRecord;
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

// Appends the section's pieces; false when it cannot be written (a record's bytes differ from
// the size computed for it): the save then fails.
bool WriteStorySection(StorySection section, SavePieces& out);
// Reads the section into the running server; false for a damaged section (what was read stays
// and the caller ends the game).
bool ReadStorySection(StorySection section, SavePieceSource& in);
