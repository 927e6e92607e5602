#pragma once
// The writer and reader of a saved game's body: raw pieces and compressed blocks in file order,
// the directory of the blocks, and the universe's own sections (objects, characters, relations,
// unique ids, stored players, globals). The story's sections go through story/story_save.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/compress.h"
#include "story/services.h"

struct GalObj;
struct UniverseCharacter;

namespace savegame {

// The body being written, in memory: it becomes the file only when the whole save succeeded.
class SaveOut {
public:
    explicit SaveOut(size_t capacity);
    ~SaveOut();
    bool Raw(const void* data, size_t size);
    bool RawU32(uint32_t value) { return Raw(&value, 4); }
    // Compresses the bytes as the next block; false when the directory is full or packing fails.
    bool Block(const uint8_t* data, size_t size);
    bool Pieces(const SavePieces& pieces);
    std::vector<uint8_t>& File() { return file_; }
    const std::vector<ArchiveEntry>& Directory() const { return directory_; }
    void SetCapacity(size_t capacity) { capacity_ = capacity; }

private:
    std::vector<uint8_t> file_;
    std::vector<ArchiveEntry> directory_;
    size_t capacity_;
    std::unique_ptr<CompressWork> work_;
};

// The body being read: the bytes from the current position up to the directory, and the
// directory's entries taken one by one in file order.
class SaveIn : public SavePieceSource {
public:
    SaveIn(const uint8_t* data, size_t position, size_t end, std::vector<ArchiveEntry> directory)
        : data_(data), position_(position), end_(end), directory_(std::move(directory)) {}
    bool ReadRaw(void* out, size_t size) override;
    bool ReadBlock(std::vector<uint8_t>& out, size_t maxSize) override;
    uint64_t BytesLeft() const override { return end_ - position_; }
    bool ReadU32(uint32_t& value) { return ReadRaw(&value, 4); }

private:
    const uint8_t* data_;
    size_t position_;
    size_t end_;
    std::vector<ArchiveEntry> directory_;
    size_t next_ = 0;
};

// The largest block a saved game may hold once unpacked.
constexpr size_t kMaxBlockBytes = size_t(64) << 20;

// Objects in the universe that the objects section holds (all but spectator markers).
int CountSavedObjects();
// Stored players with both a ship and a character.
int CountSavedStoredPlayers();

// The sections. A writer returns false when the save must fail; a reader false for a damaged
// section (what it restored so far stays; the caller ends the game).
bool WriteObjects(SaveOut& out);
bool ReadObjects(SaveIn& in);
bool WriteCharacters(SaveOut& out);
bool ReadCharacters(SaveIn& in);
bool WriteRelations(SaveOut& out);
bool ReadRelations(SaveIn& in);
bool WriteUniqueIds(SaveOut& out);
bool ReadUniqueIds(SaveIn& in);
bool WriteStoredPlayers(SaveOut& out);
bool ReadStoredPlayers(SaveIn& in);
bool WriteGlobals(SaveOut& out);
bool ReadGlobals(SaveIn& in);
// After the story's sections: every AIRecord's plot serial that the plot lookup does not find
// becomes 0.
void ResolvePlotReferences();

// One object's block (image and blocks), and its reading into a record that is not yet entered
// anywhere (its handles new blocks, no neighbour registry).
bool BuildObjectBlock(const GalObj& object, bool inUniverse, std::vector<uint8_t>& out);
bool ParseObjectBlock(const uint8_t* data, size_t size, GalObj& object);
// Every reference word of the object that names no live object becomes 0.
void ResolveObjectReferences(GalObj& object);

}  // namespace savegame
