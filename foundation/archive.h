#pragma once
// Resource archives (*.dx): the entries' data, then a directory of 16-byte ArchiveEntry records
// whose offset the file's first four bytes give. Entries are numbered; each is stored raw or in
// the packed form of foundation/compress.h. The game reads them only through the block cache.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/compress.h"
#include "platform/files.h"

// Most archives the reader holds at once.
constexpr int kMaxArchives = 8;
// Highest entry number a resource id can name, plus one.
constexpr uint32_t kMaxArchiveEntries = 65536;

// One archive, read with checks and plain results (no fatal reports): used by the game's
// reader below, by dxpack and by tests.
class ArchiveFile {
public:
    enum OpenResult { kOpened = 0, kCannotOpen = 1, kCorrupt = 2 };
    // ReadData results beyond those of DecompressBlock.
    static constexpr int kBadEntry = 100;   // offset or sizes outside the archive's data area
    static constexpr int kSeekFailed = 101;

    ArchiveFile() = default;
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Opens a file; kCorrupt when the directory offset cannot be read or lies outside the file.
    OpenResult Open(const std::string& path);
    // Reads from a source the caller keeps alive (for example bytes in memory).
    OpenResult Attach(ByteSource& source);
    void Close();
    bool IsOpen() const { return src_ != nullptr; }

    uint32_t DirectoryOffset() const { return dirOffset_; }
    // Whole 16-byte entries after the directory offset (trailing bytes ignored), at most
    // kMaxArchiveEntries.
    uint32_t EntryCount() const { return count_; }

    // Reads directory entry n (n below the entry count); false when it cannot be read.
    bool ReadEntry(uint32_t n, ArchiveEntry* out);
    // Whether a present entry's offset and sizes fit the archive's data area.
    bool EntryFits(const ArchiveEntry& e) const;
    // Reads and unpacks a present entry into dst (room for its unpacked size): 0 or a
    // DecompressBlock result, kBadEntry or kSeekFailed.
    int ReadData(const ArchiveEntry& e, void* dst, void* treeArea, size_t treeBytes);

private:
    OpenResult ReadHeader();
    plat::BinaryFile file_;
    std::unique_ptr<FileSource> fileSource_;
    ByteSource* src_ = nullptr;
    uint32_t dirOffset_ = 0;
    uint32_t count_ = 0;
};

// Builds an archive: entries are added in any order and the directory is written at the end.
// Numbers never added are absent (offset 0).
class ArchiveWriter {
public:
    ArchiveWriter();
    ~ArchiveWriter();
    bool Open(const std::string& path);
    // Adds entry `number` (below kMaxArchiveEntries, each at most once); pack: store it packed
    // when that makes it smaller. False on a bad number or a failed write.
    bool Add(uint32_t number, const void* data, uint32_t size, bool pack = true);
    // Writes the directory and the directory offset and closes the file.
    bool Finish();
    // The entries so far (index = entry number).
    const std::vector<ArchiveEntry>& Directory() const { return dir_; }
    // Why the last call failed.
    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& why);
    plat::BinaryFile file_;
    std::vector<ArchiveEntry> dir_;
    std::unique_ptr<CompressWork> work_;
    uint64_t pos_ = 0;
    std::string error_;
};

// ---- the game's archive set (used by the block cache) ----------------------------------------

// Opens every archive of a null-ended list (names in the data folder), in order; stores the
// total entry count. 0 when all opened; nonzero when an archive is too short or corrupt (the
// archives opened so far are closed again). A missing file is fatal ("Error 98"); opening
// while open is the cache failure "DREXL initialized twice".
int OpenArchives(const char* const* list, int32_t* total);
// Closes the archive set (the game keeps it open for its whole run; tools and tests close it).
void CloseArchives();
bool ArchivesOpen();
// Number of opened archives.
int OpenedArchiveCount();
// The id's entry in the global numbering (base index of its archive plus entry number);
// false when its archive or entry number is out of range.
bool ResourceGlobalIndex(uint32_t id, int32_t* global);
// Reads and unpacks an existing entry into dst (room for DREXL_GetSize(id) bytes); any failure
// is the cache failure "Could not read from DREXL file".
void ReadResourceData(uint32_t id, void* dst);
// The fatal report for a missing resource requested without the may-be-missing bit.
[[noreturn]] void ReportMissingResource();
// Entries read from the archives since start (lets tests see that a cached block was reused).
uint64_t ArchiveReadCount();
