// Archive reading and writing, and the game's set of open archives.
#include "foundation/archive.h"

#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"

// ---- one archive -----------------------------------------------------------------------------

ArchiveFile::OpenResult ArchiveFile::Open(const std::string& path) {
    // Closing first lets one object be opened repeatedly. A header failure closes again, so
    // IsOpen() holds only after kOpened.
    Close();
    if (!file_.Open(path, plat::BinaryFile::Mode::Read)) return kCannotOpen;
    fileSource_ = std::make_unique<FileSource>(file_);
    src_ = fileSource_.get();
    const OpenResult r = ReadHeader();
    if (r != kOpened) Close();
    return r;
}

ArchiveFile::OpenResult ArchiveFile::Attach(ByteSource& source) {
    Close();
    src_ = &source;
    const OpenResult r = ReadHeader();
    if (r != kOpened) Close();
    return r;
}

void ArchiveFile::Close() {
    // The order follows the dependencies: src_ may point at fileSource_, which in turn reads from
    // file_, so each user goes before what it uses.
    src_ = nullptr;
    fileSource_.reset();
    file_.Close();
    dirOffset_ = 0;
    count_ = 0;
}

ArchiveFile::OpenResult ArchiveFile::ReadHeader() {
    uint8_t b[4];
    if (!src_->Seek(0) || src_->Read(b, 4) != 4) return kCorrupt;
    dirOffset_ = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    const int64_t size = src_->Size();
    // The directory cannot start inside the offset field or beyond the end of the file.
    if (size < 0 || dirOffset_ < 4 || dirOffset_ > size) return kCorrupt;
    // The division drops a partial last record: size 100 with the directory at 60 leaves 40 bytes,
    // hence 2 entries.
    const uint64_t count = (static_cast<uint64_t>(size) - dirOffset_) / 16;
    count_ = static_cast<uint32_t>(count < kMaxArchiveEntries ? count : kMaxArchiveEntries);
    return kOpened;
}

bool ArchiveFile::ReadEntry(uint32_t n, ArchiveEntry* out) {
    if (!src_ || n >= count_) return false;
    uint8_t b[16];
    // The position is computed in 64 bits because a directory offset near 4 GB plus 16 * n would
    // wrap in 32.
    if (!src_->Seek(int64_t(dirOffset_) + 16 * int64_t(n)) || src_->Read(b, 16) != 16) return false;
    *out = DecodeArchiveEntry(b);
    return true;
}

// Entry data must lie between the four-byte offset field and the directory. An absent entry
// (offset 0) fails the first test, so callers check for absence beforehand. Differing sizes mark a
// packed entry, since the writer records equal sizes for raw data.
bool ArchiveFile::EntryFits(const ArchiveEntry& e) const {
    if (e.fileOffset < 4) return false;
    if (uint64_t(e.fileOffset) + e.storedSize > dirOffset_) return false;
    if (e.unpackedSize > 0x7FFFFFFFu) return false;
    if (e.storedSize != e.unpackedSize && e.storedSize < 5) return false;
    return true;
}

int ArchiveFile::ReadData(const ArchiveEntry& e, void* dst, void* treeArea, size_t treeBytes) {
    // The fit check comes before any data is read, so dst is untouched when the result is
    // kBadEntry.
    if (!src_ || !EntryFits(e)) return kBadEntry;
    if (!src_->Seek(e.fileOffset)) return kSeekFailed;
    return DecompressBlock(*src_, e, dst, nullptr, treeArea, treeBytes);
}

// ---- writer ----------------------------------------------------------------------------------

ArchiveWriter::ArchiveWriter() = default;
ArchiveWriter::~ArchiveWriter() = default;

bool ArchiveWriter::Fail(const std::string& why) {
    error_ = why;
    return false;
}

bool ArchiveWriter::Open(const std::string& path) {
    dir_.clear();
    error_.clear();
    if (!file_.Open(path, plat::BinaryFile::Mode::Write)) return Fail("cannot create " + path);
    // Reserves the directory offset field, which Finish() fills in. Until then it holds 0, which
    // ReadHeader rejects as corrupt, so an unfinished archive does not open.
    const uint8_t zero[4] = {};
    if (!file_.Write(zero, 4)) return Fail("cannot write " + path);
    // Data starts at 4, so no stored entry can have offset 0, the mark of an absent one.
    pos_ = 4;
    return true;
}

bool ArchiveWriter::Add(uint32_t number, const void* data, uint32_t size, bool pack) {
    if (!file_.IsOpen()) return Fail("archive not open");
    if (number >= kMaxArchiveEntries) return Fail("entry number " + std::to_string(number) + " too large");
    // A nonzero offset means the number is taken. This also catches a repeated empty entry,
    // because its offset is still at least 4.
    if (number < dir_.size() && dir_[number].fileOffset != 0)
        return Fail("entry " + std::to_string(number) + " added twice");
    if (size > 0x7FFFFFFFu) return Fail("entry " + std::to_string(number) + " too large");
    ArchiveEntry e;
    FileSink sink(file_);
    if (pack) {
        // The compressor's work area is created on the first packed entry and reused for later
        // ones.
        if (!work_) work_ = std::make_unique<CompressWork>();
        if (CompressBlock(data, size, sink, &e, nullptr, work_.get()) != kCompressOk)
            return Fail("cannot write entry " + std::to_string(number));
    } else {
        e.unpackedSize = e.storedSize = size;
        if (size && !file_.Write(data, size)) return Fail("cannot write entry " + std::to_string(number));
    }
    // pos_ is 64 bits wide, so the sum cannot wrap before this test, and the offset stored below
    // fits its 32-bit field.
    if (pos_ + e.storedSize > 0xFFFFFFF0u) return Fail("archive larger than 4 GB");
    e.fileOffset = static_cast<uint32_t>(pos_);
    pos_ += e.storedSize;
    // Gaps are filled with absent entries: adding number 5 first makes six records, of which 0 to
    // 4 keep offset 0.
    if (number >= dir_.size()) dir_.resize(number + 1);
    dir_[number] = e;
    return true;
}

bool ArchiveWriter::Finish() {
    if (!file_.IsOpen()) return Fail("archive not open");
    std::vector<uint8_t> dir(dir_.size() * 16);
    for (size_t i = 0; i < dir_.size(); ++i) EncodeArchiveEntry(dir_[i], &dir[i * 16]);
    // The data was written in sequence, so the directory begins at pos_. The offset is stored low
    // byte first, as ReadHeader assembles it, and is written only after the directory itself has
    // succeeded.
    const uint32_t d = static_cast<uint32_t>(pos_);
    const uint8_t off[4] = {static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d >> 16),
                            static_cast<uint8_t>(d >> 24)};
    const bool ok = (dir.empty() || file_.Write(dir.data(), dir.size())) && file_.Seek(0) && file_.Write(off, 4);
    file_.Close();
    return ok ? true : Fail("cannot write the directory");
}

// ---- the game's archive set ------------------------------------------------------------------

namespace {

// baseIndex is the number of entries in all archives before this one in the list.
struct OpenArchive {
    ArchiveFile file;
    int32_t baseIndex = 0;
};

struct ArchiveSet {
    OpenArchive archives[kMaxArchives];
    int count = 0;
    bool open = false;
    uint64_t reads = 0;
};

ArchiveSet& Set() {
    static ArchiveSet s;
    return s;
}

// Finds an id's archive and entry; null when out of range.
OpenArchive* Locate(uint32_t id, uint32_t* entry) {
    ArchiveSet& s = Set();
    const uint32_t a = ResourceArchive(id);
    const uint32_t n = ResourceEntry(id);
    // The id is split into archive and entry numbers, and both are checked here, so callers may
    // index with the results directly.
    if (!s.open || a >= uint32_t(s.count) || n >= s.archives[a].file.EntryCount()) return nullptr;
    *entry = n;
    return &s.archives[a];
}

// Reads a present, well-formed directory entry; false when the entry is absent. A directory
// that cannot be read or an entry pointing outside the data area is the cache's read failure.
bool ReadPresentEntry(OpenArchive& a, uint32_t n, ArchiveEntry* e) {
    if (!a.file.ReadEntry(n, e)) ShowDRPError(kDrpReadFailed);
    // Absence is tested before EntryFits, which would otherwise turn a merely missing entry into a
    // read failure.
    if (e->fileOffset == 0) return false;
    if (!a.file.EntryFits(*e)) ShowDRPError(kDrpReadFailed);
    return true;
}

}  // namespace

int OpenArchives(const char* const* list, int32_t* total) {
    ArchiveSet& s = Set();
    if (s.open) ShowDRPError(kDrpInitTwice);
    int32_t sum = 0;
    s.count = 0;
    for (int i = 0; list && list[i]; ++i) {
        if (i == kMaxArchives) break;
        ArchiveFile& f = s.archives[i].file;
        const ArchiveFile::OpenResult r = f.Open(plat::DataPath(list[i]));
        if (r == ArchiveFile::kCannotOpen) FatalError("Error 98: Cannot open file.", list[i]);
        s.open = true;
        if (r != ArchiveFile::kOpened) {
            CloseArchives();
            return 1;
        }
        // Bases are running sums: with 100 entries in the first archive, the second has base 100
        // and its entry 3 gets global index 103.
        s.archives[i].baseIndex = sum;
        sum += static_cast<int32_t>(f.EntryCount());
        s.count = i + 1;
    }
    // An empty or null list also leaves the set open, with a total of 0, and every lookup then
    // fails in Locate.
    s.open = true;
    if (total) *total = sum;
    return 0;
}

void CloseArchives() {
    ArchiveSet& s = Set();
    // Walks all slots rather than the first count, because an archive that fails while opening is
    // not yet counted.
    for (OpenArchive& a : s.archives) {
        a.file.Close();
        a.baseIndex = 0;
    }
    s.count = 0;
    s.open = false;
}

bool ArchivesOpen() { return Set().open; }

int OpenedArchiveCount() { return Set().count; }

// Only the ranges are checked, not the directory record, so an absent entry still gets an index.
bool ResourceGlobalIndex(uint32_t id, int32_t* global) {
    uint32_t n;
    OpenArchive* a = Locate(id, &n);
    if (!a) return false;
    *global = a->baseIndex + static_cast<int32_t>(n);
    return true;
}

void ReportMissingResource() { FatalError("Error 307: File not found in archive(s)", "DREXL_GetSize()"); }

// An id that is out of range and one whose entry is absent are treated alike: 0 with the
// may-be-missing bit, otherwise fatal. A present but empty entry also gives 0, so 0 alone does not
// prove absence.
uint32_t DREXL_GetSize(uint32_t id) {
    uint32_t n;
    OpenArchive* a = Locate(id, &n);
    ArchiveEntry e;
    if (a && ReadPresentEntry(*a, n, &e)) return e.unpackedSize;
    if (id & kResMayBeMissing) return 0;
    ReportMissingResource();
}

void ReadResourceData(uint32_t id, void* dst) {
    uint32_t n;
    OpenArchive* a = Locate(id, &n);
    ArchiveEntry e;
    // Unlike DREXL_GetSize, this ignores the may-be-missing bit: an absent entry is a read
    // failure, so callers must establish that it exists first.
    if (!a || !ReadPresentEntry(*a, n, &e)) ShowDRPError(kDrpReadFailed);
    // Scratch space for unpacking, needed only during ReadData and released before the result is
    // examined.
    void* tree = DREXL_Alloc(static_cast<int32_t>(kArchiveTreeArea));
    const int r = a->file.ReadData(e, dst, tree, kArchiveTreeArea);
    DREXL_Free(tree);
    ++Set().reads;
    if (r != 0) ShowDRPError(kDrpReadFailed);
}

// Closing the set does not reset this count, and a read that failed while unpacking is included,
// so tests should compare differences.
uint64_t ArchiveReadCount() { return Set().reads; }
