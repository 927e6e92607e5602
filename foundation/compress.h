#pragma once
// The block compressor and decompressor used by the resource archives and the saved games:
// a search for short blocks repeated back to back, then a Shannon-Fano code over the 256 byte
// values and one repeat symbol. A block that would not shrink is stored raw.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/files.h"

// The 16-byte description of a stored block (the directory entry of an archive and of the
// compressed sections of a saved game). stored == unpacked means the block is raw.
struct ArchiveEntry {
    uint32_t unpackedSize = 0;
    uint32_t storedSize = 0;
    uint32_t reserved = 0;    // written as 0
    uint32_t fileOffset = 0;  // 0: the entry is absent
};
static_assert(sizeof(ArchiveEntry) == 16);

// Encodes / decodes an entry in its little-endian file form.
void EncodeArchiveEntry(const ArchiveEntry& entry, uint8_t out[16]);
ArchiveEntry DecodeArchiveEntry(const uint8_t in[16]);

// A byte source the unpacker and the archive reader read from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes actually read (fewer at the end).
    virtual size_t Read(void* dst, size_t n) = 0;
    // Position from the start; false when it cannot be reached.
    virtual bool Seek(int64_t offset) = 0;
    // Total size, -1 when unknown.
    virtual int64_t Size() = 0;
};

// A byte sink the packer writes to.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False when not every byte was written.
    virtual bool Write(const void* src, size_t n) = 0;
};

// A source over an open binary file (not owned).
class FileSource : public ByteSource {
public:
    explicit FileSource(plat::BinaryFile& file) : file_(file) {}
    size_t Read(void* dst, size_t n) override { return file_.Read(dst, n); }
    bool Seek(int64_t offset) override { return file_.Seek(offset); }
    int64_t Size() override { return file_.Size(); }

private:
    plat::BinaryFile& file_;
};

// A source over bytes in memory (not owned).
class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    size_t Read(void* dst, size_t n) override;
    bool Seek(int64_t offset) override;
    int64_t Size() override { return static_cast<int64_t>(size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A sink writing to an open binary file (not owned).
class FileSink : public ByteSink {
public:
    explicit FileSink(plat::BinaryFile& file) : file_(file) {}
    bool Write(const void* src, size_t n) override { return file_.Write(src, n); }

private:
    plat::BinaryFile& file_;
};

// A sink appending to a byte vector (not owned).
class VectorSink : public ByteSink {
public:
    explicit VectorSink(std::vector<uint8_t>& out) : out_(out) {}
    bool Write(const void* src, size_t n) override;

private:
    std::vector<uint8_t>& out_;
};

// Progress of packing (phase 6 repeat search, 5 counting, 4 writing) and unpacking (1 raw copy,
// 3 reading the tree, 2 decoding), in percent.
using BlockProgress = void (*)(int phase, int percent);

// Limits of the packed format.
constexpr int kMaxTreeNodes = 1024;        // nodes the packer's work area holds
constexpr int kMaxRepeats = 262144;        // repeat records the packer's work area holds
constexpr int kMaxFieldBits = 25;          // widest field of the bit stream
constexpr int kRepeatSymbol = 256;         // the symbol that introduces a repeat
constexpr size_t kTreeNodeBytes = 3;       // bytes per tree node in the unpacker's tree area
constexpr size_t kArchiveTreeArea = 3072;  // the archive reader's tree area

// The packer's work area (about 3 MB; callers keep one and reuse it).
struct CompressWork {
    struct Repeat {
        uint32_t position;
        uint32_t length;       // block length, 1..10
        uint32_t occurrences;  // times the block occurs in a row
    };
    struct Node {
        uint16_t value;  // symbol of a leaf, relative offset of an inner node
        uint8_t leaf;
    };
    struct Count {
        uint16_t symbol;
        uint32_t count;
    };
    struct Code {
        uint8_t length;
        uint32_t bits;  // the first decision in bit 0
    };
    Node nodes[kMaxTreeNodes];
    Repeat repeats[kMaxRepeats];
    Count counts[257];
    Code codes[257];
};

// CompressBlock results.
enum : int {
    kCompressOk = 0,
    kCompressRawWriteFailed = 3,  // writing the raw data or the header failed
    kCompressTooManyRepeats = 4,  // kept for the format's callers; such blocks are now stored raw
    kCompressWriteFailed = -1,    // writing the tree or the coded data failed
};

// Packs size bytes and writes them to the sink: packed when that is smaller, raw otherwise.
// Fills the entry's unpacked size, stored size and reserved field (the caller fills the offset).
// work may be null (a temporary one is made). Deterministic: equal input gives equal output.
int CompressBlock(const void* data, uint32_t size, ByteSink& out, ArchiveEntry* entry,
                  BlockProgress progress, CompressWork* work);

// DecompressBlock results.
enum : int {
    kDecompressOk = 0,
    kDecompressRawReadFailed = 1,  // the raw data ended early
    kDecompressNoHeader = 2,       // the packed header cannot be read
    kDecompressBadHeader = 3,      // a header field is out of range
    kDecompressBadTree = 4,        // the code tree is malformed or too large for the tree area
    kDecompressTruncated = 5,      // the bit stream ends before the block is complete
    kDecompressBadSymbol = 6,      // a repeat inside a repeat, or a repeat field too wide
    kDecompressOverrun = 7,        // a repeat would write past the unpacked size
};

// Reads the block the entry describes from the source's current position into dst (room for
// the unpacked size). Never reads more than the stored size from the source, nor writes outside
// dst or the tree area (treeBytes bytes, 3 per node).
int DecompressBlock(ByteSource& in, const ArchiveEntry& entry, void* dst, BlockProgress progress,
                    void* treeArea, size_t treeBytes);

// The same over a stored block in memory (storedSize bytes at src).
int DecompressBuffer(const void* src, const ArchiveEntry& entry, void* dst);

// A short text for a DecompressBlock result.
const char* DecompressResultText(int result);
