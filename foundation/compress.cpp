// The block packer and unpacker. The packed form: a 5-byte header (u16 node count, node bits,
// length bits, count bits), then one LSB-first bit stream holding the code tree in pre-order
// and the coded symbols; the repeat symbol 256 is followed by the block length, the number of
// occurrences and the block's bytes.
#include "foundation/compress.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---- byte streams ----------------------------------------------------------------------------

size_t MemorySource::Read(void* dst, size_t n) {
    const size_t left = size_ - pos_;
    if (n > left) n = left;
    if (n) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return n;
}

bool MemorySource::Seek(int64_t offset) {
    if (offset < 0 || static_cast<uint64_t>(offset) > size_) return false;
    pos_ = static_cast<size_t>(offset);
    return true;
}

bool VectorSink::Write(const void* src, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(src);
    out_.insert(out_.end(), p, p + n);
    return true;
}

static void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

static uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void EncodeArchiveEntry(const ArchiveEntry& e, uint8_t out[16]) {
    PutU32(out, e.unpackedSize);
    PutU32(out + 4, e.storedSize);
    PutU32(out + 8, e.reserved);
    PutU32(out + 12, e.fileOffset);
}

ArchiveEntry DecodeArchiveEntry(const uint8_t in[16]) {
    ArchiveEntry e;
    e.unpackedSize = GetU32(in);
    e.storedSize = GetU32(in + 4);
    e.reserved = GetU32(in + 8);
    e.fileOffset = GetU32(in + 12);
    return e;
}

// ---- shared helpers --------------------------------------------------------------------------

namespace {

constexpr uint32_t kProgressStep = 16384;
constexpr int kLeafSymbolBits = 9;
constexpr uint32_t kMaxBlockLength = 10;
// Occurrences are written as occurrences - 1 in at most the widest field.
constexpr uint64_t kMaxOccurrences = uint64_t(1) << kMaxFieldBits;

// Position of the highest set bit plus one; 1 for 0.
int BitLength(uint64_t v) {
    int n = 1;
    while (v >>= 1) ++n;
    return n;
}

// Reports a phase at every multiple of the step that the position has reached.
struct ProgressTicker {
    BlockProgress fn;
    int phase;
    uint64_t size;
    uint64_t next = 0;
    void At(uint64_t pos) {
        if (!fn) return;
        while (pos >= next && next < size) {
            fn(phase, static_cast<int>(next * 100 / size));
            next += kProgressStep;
        }
    }
    void Done() {
        if (fn) fn(phase, 100);
    }
};

// ---- packing ---------------------------------------------------------------------------------

// LSB-first bit writer, buffered in front of the sink.
class BitWriter {
public:
    explicit BitWriter(ByteSink& sink) : sink_(sink) {}
    void Put(uint32_t value, int width) {
        acc_ |= uint64_t(value) << bits_;
        bits_ += width;
        if (bits_ >= 32) {
            if (n_ + 4 > sizeof buf_) Drain();
            for (int i = 0; i < 4; ++i) buf_[n_++] = static_cast<uint8_t>(acc_ >> (8 * i));
            acc_ >>= 32;
            bits_ -= 32;
        }
    }
    // Puts the codes of count bytes; the bit state stays in locals while the bytes go out.
    void PutBytes(const uint8_t* d, uint64_t count, const CompressWork::Code* codes) {
        uint64_t acc = acc_;
        int bits = bits_;
        size_t n = n_;
        for (uint64_t i = 0; i < count; ++i) {
            const CompressWork::Code& c = codes[d[i]];
            acc |= uint64_t(c.bits) << bits;
            bits += c.length;
            if (bits >= 32) {
                if (n + 4 > sizeof buf_) {
                    n_ = n;
                    Drain();
                    n = 0;
                }
                buf_[n] = static_cast<uint8_t>(acc);
                buf_[n + 1] = static_cast<uint8_t>(acc >> 8);
                buf_[n + 2] = static_cast<uint8_t>(acc >> 16);
                buf_[n + 3] = static_cast<uint8_t>(acc >> 24);
                n += 4;
                acc >>= 32;
                bits -= 32;
            }
        }
        acc_ = acc;
        bits_ = bits;
        n_ = n;
    }
    // Writes the last partial bytes (zero-filled) and everything buffered.
    bool Finish() {
        while (bits_ > 0) {
            if (n_ == sizeof buf_) Drain();
            buf_[n_++] = static_cast<uint8_t>(acc_);
            acc_ >>= 8;
            bits_ = bits_ > 8 ? bits_ - 8 : 0;
        }
        Drain();
        return ok_;
    }
    uint64_t BytesWritten() const { return written_; }

private:
    void Drain() {
        if (n_ && ok_) ok_ = sink_.Write(buf_, n_);
        written_ += n_;
        n_ = 0;
    }
    ByteSink& sink_;
    uint64_t acc_ = 0;
    int bits_ = 0;
    uint8_t buf_[16384];
    size_t n_ = 0;
    uint64_t written_ = 0;
    bool ok_ = true;
};

struct TreeBuilder {
    CompressWork& w;
    const CompressWork::Count* sorted;
    int nodes = 0;
    bool tooLong = false;

    // Builds the subtree over sorted[lo, hi) with codes at the given depth; returns its index.
    int Build(int lo, int hi, int depth, uint32_t bits) {
        const int idx = nodes++;
        if (hi - lo == 1) {
            w.nodes[idx] = {sorted[lo].symbol, 1};
            CompressWork::Code& c = w.codes[sorted[lo].symbol];
            if (depth > kMaxFieldBits) tooLong = true;
            c.length = static_cast<uint8_t>(std::min(depth, 255));
            c.bits = bits;
            return idx;
        }
        uint64_t total = 0;
        for (int i = lo; i < hi; ++i) total += sorted[i].count;
        const uint64_t half = total / 2;
        uint64_t acc = 0;
        int mid = lo;
        do {
            acc += sorted[mid].count;
            ++mid;
        } while (acc < half && mid < hi - 1);
        w.nodes[idx] = {0, 0};
        const uint32_t one = depth < 31 ? (uint32_t(1) << depth) : 0;
        Build(lo, mid, depth + 1, bits);
        const int oneIdx = Build(mid, hi, depth + 1, bits | one);
        w.nodes[idx].value = static_cast<uint16_t>(oneIdx - idx - 2);
        return idx;
    }
};

// Bit len-1 set for each block length 1..maxLen that may repeat at once: the bytes after the
// block start like the block (b[len + j] == b[j] for j < 4 and j < len). Lengths left out cannot
// repeat; avail bytes may be read from b.
inline uint32_t CandidateLengths(const uint8_t* b, uint32_t maxLen, uint64_t avail) {
    const uint32_t lengths = (uint32_t(1) << maxLen) - 1;
#if defined(__SSE2__)
    if (avail >= 20) {
        // Lane i of the compare j stands for the length i + 1; lengths up to j need no check.
        uint32_t mask = lengths;
        for (int j = 0; j < 4; ++j) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j + 1));
            const __m128i same = _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(b[j])));
            mask &= static_cast<uint32_t>(_mm_movemask_epi8(same)) | ((uint32_t(1) << j) - 1);
        }
        return mask;
    }
#else
    (void)avail;
#endif
    uint32_t mask = 0;
    for (uint32_t len = 1; len <= maxLen; ++len)
        if (b[len] == b[0]) mask |= uint32_t(1) << (len - 1);
    return mask;
}

// Bytes from b[len] on that equal the bytes len earlier, at most limit (b[len + limit - 1] is
// the last byte read). Compares eight bytes at a time where it can.
inline uint32_t MatchLength(const uint8_t* b, uint32_t len, uint32_t limit) {
    uint32_t m = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (limit - m >= 8) {
        uint64_t x, y;
        std::memcpy(&x, b + len + m, 8);
        std::memcpy(&y, b + m, 8);
        if (x != y) return m + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
        m += 8;
    }
#endif
    while (m < limit && b[len + m] == b[m]) ++m;
    return m;
}

int StoreRaw(const void* data, uint32_t size, ByteSink& out, ArchiveEntry* entry) {
    entry->unpackedSize = size;
    entry->storedSize = size;
    entry->reserved = 0;
    if (size && !out.Write(data, size)) return kCompressRawWriteFailed;
    return kCompressOk;
}

}  // namespace

int CompressBlock(const void* data, uint32_t size, ByteSink& out, ArchiveEntry* entry,
                  BlockProgress progress, CompressWork* work) {
    const uint8_t* d = static_cast<const uint8_t*>(data);
    if (size < 2) return StoreRaw(data, size, out, entry);
    std::unique_ptr<CompressWork> own;
    if (!work) {
        own = std::make_unique<CompressWork>();
        work = own.get();
    }
    CompressWork& w = *work;

    // Repeat search. Every copy of a block, the second included, must end strictly before the
    // end of the data, so four equal bytes give one block of 1 byte occurring 3 times.
    uint32_t repeats = 0;
    {
        ProgressTicker tick{progress, 6, size};
        uint64_t p = 0;
        while (p + 1 < size) {
            tick.At(p);
            uint64_t bestCover = 0, bestOcc = 0;
            uint32_t bestLen = 0;
            const uint8_t* b = d + p;
            // Every copy must end strictly before the last byte's end: copies lie within rest.
            const uint32_t rest = size - 1 - static_cast<uint32_t>(p);
            const uint32_t maxLen = std::min<uint32_t>(kMaxBlockLength, rest / 2);
            for (uint32_t cand = CandidateLengths(b, maxLen, size - p); cand; cand &= cand - 1) {
                const uint32_t len = static_cast<uint32_t>(__builtin_ctz(cand)) + 1;
                // Bytes after the first copy that equal the bytes one block earlier.
                const uint32_t limit = rest - len;
                const uint32_t m = MatchLength(b, len, limit);
                if (m < len) continue;
                const uint64_t occ = std::min<uint64_t>(1 + m / len, kMaxOccurrences);
                if (occ * len > bestCover) {
                    bestCover = occ * len;
                    bestOcc = occ;
                    bestLen = len;
                }
            }
            if (bestCover > 2) {
                // More repeats than the work area holds: the block is stored raw.
                if (repeats == kMaxRepeats) return StoreRaw(data, size, out, entry);
                w.repeats[repeats++] = {static_cast<uint32_t>(p), bestLen, static_cast<uint32_t>(bestOcc)};
                p += bestCover;
            } else {
                ++p;
            }
        }
        tick.At(size);
        tick.Done();
    }

    // Counting.
    uint32_t counts[257] = {};
    {
        ProgressTicker tick{progress, 5, size};
        uint64_t p = 0;
        for (uint32_t r = 0;; ++r) {
            // The literals up to the next repeat, split at the progress steps so that the ticks
            // come at the same positions as byte by byte.
            const uint64_t stop = r < repeats ? w.repeats[r].position : size;
            while (p < stop) {
                tick.At(p);
                const uint64_t end = std::min<uint64_t>(stop, (p / kProgressStep + 1) * kProgressStep);
                for (; p < end; ++p) ++counts[d[p]];
            }
            if (r == repeats) break;
            tick.At(p);
            const CompressWork::Repeat& rep = w.repeats[r];
            ++counts[kRepeatSymbol];
            for (uint32_t j = 0; j < rep.length; ++j) ++counts[d[p + j]];
            p += uint64_t(rep.length) * rep.occurrences;
        }
        tick.At(size);
        tick.Done();
    }

    // Symbols by count, largest first; equal counts by symbol value, so packing is deterministic.
    int distinct = 0;
    for (int s = 0; s <= kRepeatSymbol; ++s)
        if (counts[s]) w.counts[distinct++] = {static_cast<uint16_t>(s), counts[s]};
    if (distinct < 2) return StoreRaw(data, size, out, entry);
    std::sort(w.counts, w.counts + distinct, [](const CompressWork::Count& a, const CompressWork::Count& b) {
        return a.count != b.count ? a.count > b.count : a.symbol < b.symbol;
    });
    std::memset(w.codes, 0, sizeof w.codes);
    TreeBuilder tb{w, w.counts};
    tb.Build(0, distinct, 0, 0);
    if (tb.tooLong) return StoreRaw(data, size, out, entry);
    const int nodeCount = tb.nodes;

    // Header fields and the exact packed size.
    uint32_t maxR = 0;
    int leaves = 0;
    for (int i = 0; i < nodeCount; ++i) {
        if (w.nodes[i].leaf) ++leaves;
        else maxR = std::max<uint32_t>(maxR, w.nodes[i].value);
    }
    uint32_t maxLen = 1, maxOcc = 1;
    for (uint32_t r = 0; r < repeats; ++r) {
        maxLen = std::max(maxLen, w.repeats[r].length);
        maxOcc = std::max(maxOcc, w.repeats[r].occurrences);
    }
    const int nodeBits = BitLength(maxR);
    const int lengthBits = BitLength(BitLength(maxLen - 1) - 1);
    const int countBits = BitLength(BitLength(maxOcc - 1) - 1);
    uint64_t bits = uint64_t(leaves) * (1 + kLeafSymbolBits) + uint64_t(nodeCount - leaves) * (nodeBits + 1);
    for (int s = 0; s <= kRepeatSymbol; ++s) bits += uint64_t(counts[s]) * w.codes[s].length;
    for (uint32_t r = 0; r < repeats; ++r)
        bits += lengthBits + countBits + BitLength(w.repeats[r].length - 1) + BitLength(w.repeats[r].occurrences - 1);
    const uint64_t packedBytes = (bits + 7) / 8 + 5;
    if (packedBytes >= size) return StoreRaw(data, size, out, entry);

    const uint8_t header[5] = {static_cast<uint8_t>(nodeCount), static_cast<uint8_t>(nodeCount >> 8),
                               static_cast<uint8_t>(nodeBits), static_cast<uint8_t>(lengthBits),
                               static_cast<uint8_t>(countBits)};
    if (!out.Write(header, sizeof header)) return kCompressRawWriteFailed;

    auto bw = std::make_unique<BitWriter>(out);
    for (int i = 0; i < nodeCount; ++i) {
        if (w.nodes[i].leaf) {
            bw->Put(1, 1);
            bw->Put(w.nodes[i].value, kLeafSymbolBits);
        } else {
            bw->Put(0, 1);
            bw->Put(w.nodes[i].value, nodeBits);
        }
    }
    {
        ProgressTicker tick{progress, 4, size};
        const CompressWork::Code* codes = w.codes;
        uint64_t p = 0;
        for (uint32_t r = 0;; ++r) {
            const uint64_t stop = r < repeats ? w.repeats[r].position : size;
            while (p < stop) {
                tick.At(p);
                const uint64_t end = std::min<uint64_t>(stop, (p / kProgressStep + 1) * kProgressStep);
                bw->PutBytes(d + p, end - p, codes);
                p = end;
            }
            if (r == repeats) break;
            tick.At(p);
            const CompressWork::Repeat& rep = w.repeats[r];
            bw->Put(codes[kRepeatSymbol].bits, codes[kRepeatSymbol].length);
            const int lb = BitLength(rep.length - 1);
            bw->Put(lb - 1, lengthBits);
            bw->Put(rep.length - 1, lb);
            const int cb = BitLength(rep.occurrences - 1);
            bw->Put(cb - 1, countBits);
            bw->Put(rep.occurrences - 1, cb);
            bw->PutBytes(d + p, rep.length, codes);
            p += uint64_t(rep.length) * rep.occurrences;
        }
    }
    if (!bw->Finish()) return kCompressWriteFailed;
    entry->unpackedSize = size;
    entry->storedSize = static_cast<uint32_t>(bw->BytesWritten() + 5);
    entry->reserved = 0;
    return kCompressOk;
}

// ---- unpacking -------------------------------------------------------------------------------

namespace {

constexpr int kTableBits = 11;
// Narrower tables for smaller blocks, where filling the table costs more than it saves.
constexpr int kSmallTableBits = 9;
constexpr uint32_t kSmallBlock = 8192;
constexpr int kMediumTableBits = 10;
constexpr uint32_t kMediumBlock = 32768;
constexpr uint32_t kTableContinue = 0x80000000u;
// Multi-byte table entries: the bits of the codes in bits 0..3 (bits 4..5 clear, so that the
// entry itself can be the shift count), the number of bytes in 6..7, up to three bytes in
// 8..31. No bytes (kMultiNone) when the first symbol is a repeat or its code is longer than the
// table.
constexpr int kMultiBytes = 3;
constexpr uint32_t kMultiNone = 0;
constexpr int kMultiCountShift = 6;
constexpr uint32_t kMultiCountMask = 3u << kMultiCountShift;
constexpr int kMultiByteShift = 8;
static_assert(kTableBits < 16, "the code bits of an entry have four bits");
// Table lookups per refill of the fast loop: 5 x 11 bits fit in the 56 held bits.
constexpr int kLookupsPerRefill = 5;
static_assert(kLookupsPerRefill * kTableBits <= 56);
// Bytes the fast loop may store per refill (4-byte stores of up to three bytes each).
constexpr uint64_t kFastRoom = kLookupsPerRefill * kMultiBytes + 1;

// LSB-first bit reader over a window of bytes, refilled in chunks from a source; it never takes
// more than the stored stream's length from the source. The bits above the held count are
// either zero or the stream's next bits (a whole-word refill leaves them), never anything else.
class BitReader {
public:
    // Reads from memory: the whole stream is the window.
    void ResetBitReader(const uint8_t* data, size_t size) {
        cur_ = data;
        end_ = data + size;
        src_ = nullptr;
        remaining_ = 0;
        acc_ = 0;
        nbits_ = 0;
    }
    // Reads from a source, at most size bytes.
    void ResetBitReader(ByteSource* src, uint64_t size) {
        cur_ = end_ = buf_;
        src_ = src;
        remaining_ = size;
        acc_ = 0;
        nbits_ = 0;
    }

    // Holds at least 56 bits unless the stream is exhausted.
    void Refill() {
        while (nbits_ < 56) {
            if (cur_ == end_ && !NextChunk()) return;
            if (end_ - cur_ >= 8) {
                uint64_t word;
                std::memcpy(&word, cur_, 8);
                const int take = (63 - nbits_) >> 3;
                word &= (uint64_t(1) << (take * 8)) - 1;
                acc_ |= word << nbits_;
                cur_ += take;
                nbits_ += take * 8;
            } else {
                acc_ |= uint64_t(*cur_++) << nbits_;
                nbits_ += 8;
            }
        }
    }

    // The next n bits (n <= 25), 0 when n is 0; false when the stream ends first.
    bool ReadBits(int n, uint32_t* out) {
        if (nbits_ < n) {
            Refill();
            if (nbits_ < n) return false;
        }
        *out = static_cast<uint32_t>(acc_ & ((uint64_t(1) << n) - 1));
        acc_ >>= n;
        nbits_ -= n;
        return true;
    }

    // The window's unread bytes, for loops that keep the bit state in locals and hand it back
    // with Advance.
    const uint8_t* Cursor() const { return cur_; }
    const uint8_t* WindowEnd() const { return end_; }
    void Advance(const uint8_t* cur, uint64_t acc, int nbits) {
        cur_ = cur;
        acc_ = acc;
        nbits_ = nbits;
    }

    uint64_t acc_ = 0;
    int nbits_ = 0;

private:
    bool NextChunk() {
        if (!src_ || remaining_ == 0) return false;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining_, sizeof buf_));
        const size_t got = src_->Read(buf_, want);
        remaining_ = got == want ? remaining_ - got : 0;
        cur_ = buf_;
        end_ = buf_ + got;
        return got > 0;
    }

    const uint8_t* cur_ = nullptr;
    const uint8_t* end_ = nullptr;
    ByteSource* src_ = nullptr;
    uint64_t remaining_ = 0;
    uint8_t buf_[4096];
};

// The code tree as read from the stream: 3 bytes per node in the caller's tree area (a leaf
// flag and a u16 holding the symbol or the absolute index of the 1-branch), plus lookup tables
// for the first few levels.
class Decoder {
public:
    Decoder(uint8_t* tree, int capacity) : tree_(tree), capacity_(capacity) {}

    int ReadTree(BitReader& br, int count, int nodeBits, uint32_t unpacked) {
        if (count < 1 || count > capacity_) return kDecompressBadTree;
        count_ = count;
        for (int i = 0; i < count; ++i) {
            uint32_t isLeaf, v;
            if (!br.ReadBits(1, &isLeaf)) return kDecompressTruncated;
            if (isLeaf) {
                if (!br.ReadBits(kLeafSymbolBits, &v)) return kDecompressTruncated;
                if (v > kRepeatSymbol) return kDecompressBadTree;
            } else {
                if (!br.ReadBits(nodeBits, &v)) return kDecompressTruncated;
                const uint64_t one = uint64_t(i) + v + 2;
                if (i + 1 >= count || one >= uint64_t(count)) return kDecompressBadTree;
                v = static_cast<uint32_t>(one);
            }
            tree_[i * 3] = static_cast<uint8_t>(isLeaf);
            tree_[i * 3 + 1] = static_cast<uint8_t>(v);
            tree_[i * 3 + 2] = static_cast<uint8_t>(v >> 8);
        }
        // Every branch points forward, so the depths follow from the last node back.
        int maxDepth = 0;
        {
            uint16_t depth[kMaxTreeNodes];
            for (int i = count - 1; i >= 0; --i) {
                depth[i] = IsLeaf(i) ? 0 : static_cast<uint16_t>(1 + std::max(depth[i + 1], depth[Value(i)]));
            }
            maxDepth = depth[0];
        }
        const int widest = unpacked < kSmallBlock    ? kSmallTableBits
                           : unpacked < kMediumBlock ? kMediumTableBits
                                                     : kTableBits;
        tableBits_ = std::min(maxDepth, widest);
        Fill(0, 0, 0);
        FillMulti();
        return kDecompressOk;
    }

    uint32_t TableMask() const { return (uint32_t(1) << tableBits_) - 1; }
    int TableBits() const { return tableBits_; }
    // Per table index: the bytes whose codes fit in the table width one after another, or
    // kMultiNone for a repeat symbol or a longer code (then DecodeSymbol takes over).
    const uint32_t* Multi() const { return multi_; }
    // Per table index: a symbol (bits 0..15) and its code length (16..23), or kTableContinue
    // with the node where a longer code goes on.
    const uint32_t* Table() const { return table_; }

    // The next symbol, or -1 when the stream ends inside a code.
    int DecodeSymbol(BitReader& br) {
        if (br.nbits_ < 32) br.Refill();
        const uint32_t e = table_[br.acc_ & ((uint32_t(1) << tableBits_) - 1)];
        const int len = (e >> 16) & 0xFF;
        if (len > br.nbits_) return -1;
        br.acc_ >>= len;
        br.nbits_ -= len;
        if (!(e & kTableContinue)) return static_cast<int>(e & 0xFFFF);
        int node = static_cast<int>(e & 0xFFFF);
        while (!IsLeaf(node)) {
            if (br.nbits_ == 0) {
                br.Refill();
                if (br.nbits_ == 0) return -1;
            }
            const uint32_t bit = br.acc_ & 1;
            br.acc_ >>= 1;
            --br.nbits_;
            node = bit ? Value(node) : node + 1;
        }
        return Value(node);
    }

private:
    bool IsLeaf(int i) const { return tree_[i * 3] != 0; }
    int Value(int i) const { return tree_[i * 3 + 1] | tree_[i * 3 + 2] << 8; }

    void Fill(int node, int depth, uint32_t code) {
        if (IsLeaf(node) || depth == tableBits_) {
            const uint32_t e = uint32_t(depth) << 16 |
                               (IsLeaf(node) ? uint32_t(Value(node)) : (uint32_t(node) | kTableContinue));
            for (uint32_t j = 0; j < (uint32_t(1) << (tableBits_ - depth)); ++j) table_[code | j << depth] = e;
            return;
        }
        Fill(node + 1, depth + 1, code);
        Fill(Value(node), depth + 1, code | uint32_t(1) << depth);
    }

    // A byte's table entry decides it when its code lies within the index's known bits: the
    // entry at index >> used is decided by its low bits only.
    void FillMulti() {
        for (uint32_t i = 0; i <= TableMask(); ++i) {
            uint32_t bytes = 0, used = 0, n = 0;
            while (n < uint32_t(kMultiBytes)) {
                const uint32_t e = table_[i >> used];
                const uint32_t len = (e >> 16) & 0xFF;
                const uint32_t sym = e & 0xFFFF;
                if ((e & kTableContinue) || sym >= uint32_t(kRepeatSymbol) || used + len > uint32_t(tableBits_)) break;
                bytes |= sym << (8 * n);
                used += len;
                ++n;
            }
            multi_[i] = n ? bytes << kMultiByteShift | n << kMultiCountShift | used : kMultiNone;
        }
    }

    uint8_t* tree_;
    int capacity_;
    int count_ = 0;
    int tableBits_ = 0;
    uint32_t table_[1u << kTableBits];
    uint32_t multi_[1u << kTableBits];
};

// Stores a multi-byte entry's three byte slots and a zero byte, which the next bytes overwrite
// (the caller has room for all four).
inline void StoreEntryBytes(uint8_t* p, uint32_t e) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(p, &e, 4);
#else
    for (int j = 0; j < 4; ++j) p[j] = static_cast<uint8_t>(e >> (8 * j));
#endif
}

// Stores the pattern of the first len bytes of block again and again up to total bytes (each
// copy starts on a multiple of len); writes nothing at or past block + total.
void RepeatBlock(uint8_t* block, uint64_t len, uint64_t total) {
    if (len == 1) {
        std::memset(block + 1, block[0], total - 1);
        return;
    }
    if (total <= 32) {
        for (uint64_t j = len; j < total; ++j) block[j] = block[j - len];
        return;
    }
    // The copies double each time.
    uint64_t filled = len;
    while (filled < total) {
        const uint64_t n = std::min(filled, total - filled);
        std::memcpy(block + filled, block, n);
        filled += n;
    }
}

int DecodePacked(BitReader& br, uint32_t unpacked, uint8_t* dst, const uint8_t header[5],
                 BlockProgress progress, uint8_t* tree, int capacity) {
    const int nodeCount = header[0] | header[1] << 8;
    const int nodeBits = header[2], lengthBits = header[3], countBits = header[4];
    if (nodeBits > kMaxFieldBits || lengthBits > kMaxFieldBits || countBits > kMaxFieldBits)
        return kDecompressBadHeader;

    if (progress) progress(3, 0);
    auto dec = std::make_unique<Decoder>(tree, capacity);
    const int treeResult = dec->ReadTree(br, nodeCount, nodeBits, unpacked);
    if (treeResult != kDecompressOk) return treeResult;
    if (progress) progress(3, 100);

    ProgressTicker tick{progress, 2, unpacked};
    uint64_t out = 0;
    const uint32_t* multi = dec->Multi();
    const uint32_t* table = dec->Table();
    const uint32_t mask = dec->TableMask();
    const int tableBits = dec->TableBits();
    while (out < unpacked) {
        tick.At(out);
        // Fast path: while the window holds a whole word and the block has room for every store,
        // refill without checks and take kLookupsPerRefill table entries per refill. The bit
        // state lives in locals so that the byte stores do not force it back to memory. With a
        // progress callback the loop stops at the next step so that the ticks keep up.
        bool atSlowSymbol = false;  // the fast loop stopped at a repeat or a long code
        {
            const uint64_t stopAt = progress ? std::min<uint64_t>(unpacked, tick.next + kFastRoom) : unpacked;
            const uint8_t* cur = br.Cursor();
            const uint8_t* const end = br.WindowEnd();
            uint64_t acc = br.acc_;
            int held = br.nbits_;
            uint64_t o = out;
            // A repeat whose symbols all have codes within the table, read from the locals; false
            // (and nothing taken) when anything needs a check of the slow way, which then reads
            // it again and reports what is wrong. Bytes it stored before giving up lie within the
            // repeat's room and are stored again.
            auto fastRepeat = [&]() -> bool {
                const uint32_t te = table[acc & mask];
                if ((te & kTableContinue) || (te & 0xFFFF) != uint32_t(kRepeatSymbol)) return false;
                const uint8_t* c = cur;
                uint64_t a = acc;
                int h = held;
                auto refill = [&]() -> bool {
                    if (end - c < 8) return false;
                    uint64_t word;
                    std::memcpy(&word, c, 8);
                    a |= word << h;
                    c += (63 - h) >> 3;
                    h |= 56;
                    return true;
                };
                auto take = [&](int n, uint32_t* v) -> bool {  // n <= 25
                    if (h < n && !refill()) return false;
                    *v = static_cast<uint32_t>(a & ((uint64_t(1) << n) - 1));
                    a >>= n;
                    h -= n;
                    return true;
                };
                const int codeLen = (te >> 16) & 0xFF;  // at most the held bits: see kLookupsPerRefill
                a >>= codeLen;
                h -= codeLen;
                uint32_t lw, lv, cw, cv;
                if (!take(lengthBits, &lw) || lw + 1 > uint32_t(kMaxFieldBits)) return false;
                if (!take(static_cast<int>(lw + 1), &lv)) return false;
                if (!take(countBits, &cw) || cw + 1 > uint32_t(kMaxFieldBits)) return false;
                if (!take(static_cast<int>(cw + 1), &cv)) return false;
                const uint64_t len = uint64_t(lv) + 1;
                const uint64_t total = len * (uint64_t(cv) + 1);
                if (len > kMaxBlockLength || total > unpacked - o) return false;
                for (uint64_t j = 0; j < len; ++j) {
                    if (h < tableBits && !refill()) return false;
                    const uint32_t se = table[a & mask];
                    if ((se & kTableContinue) || (se & 0xFFFF) >= uint32_t(kRepeatSymbol)) return false;
                    dst[o + j] = static_cast<uint8_t>(se);
                    const int sl = (se >> 16) & 0xFF;
                    a >>= sl;
                    h -= sl;
                }
                RepeatBlock(dst + o, len, total);
                o += total;
                cur = c;
                acc = a;
                held = h;
                return true;
            };
            while (end - cur >= 8 && o + kFastRoom <= stopAt) {
                uint64_t word;
                std::memcpy(&word, cur, 8);
                acc |= word << held;
                cur += (63 - held) >> 3;
                held |= 56;
                int k = 0;
                for (; k < kLookupsPerRefill; ++k) {
                    const uint32_t e = multi[acc & mask];
                    if (!(e & kMultiCountMask)) break;
                    StoreEntryBytes(dst + o, e >> kMultiByteShift);
                    o += (e & kMultiCountMask) >> kMultiCountShift;
                    acc >>= e & 63;  // the code bits: the count bits stay out of the shift
                    held -= static_cast<int>(e & 15);
                }
                if (k < kLookupsPerRefill && !fastRepeat()) {
                    atSlowSymbol = true;
                    break;
                }
            }
            br.Advance(cur, acc, held);
            out = o;
        }
        // Near the ends of the window or the block: one entry at a time with every check.
        if (!atSlowSymbol) {
            br.Refill();
            uint64_t acc = br.acc_;
            int held = br.nbits_;
            uint64_t o = out;
            while (held >= tableBits) {
                const uint32_t e = multi[acc & mask];
                const uint32_t n = (e & kMultiCountMask) >> kMultiCountShift;
                if (n == 0 || o + n > unpacked) break;
                for (uint32_t j = 0; j < n; ++j) dst[o + j] = static_cast<uint8_t>(e >> (kMultiByteShift + 8 * j));
                o += n;
                acc >>= e & 15;
                held -= static_cast<int>(e & 15);
                if (held < 32) break;  // refill in the fast path
            }
            br.acc_ = acc;
            br.nbits_ = held;
            const bool progressed = o != out;
            out = o;
            if (progressed) continue;
        }
        if (out >= unpacked) break;
        // One symbol the slow way: a repeat, a long code, or the last bytes.
        const int sym = dec->DecodeSymbol(br);
        if (sym < 0) return kDecompressTruncated;
        if (sym < kRepeatSymbol) {
            dst[out++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint32_t a, v, b, c;
        if (!br.ReadBits(lengthBits, &a)) return kDecompressTruncated;
        if (a + 1 > kMaxFieldBits) return kDecompressBadSymbol;
        if (!br.ReadBits(static_cast<int>(a + 1), &v)) return kDecompressTruncated;
        if (!br.ReadBits(countBits, &b)) return kDecompressTruncated;
        if (b + 1 > kMaxFieldBits) return kDecompressBadSymbol;
        if (!br.ReadBits(static_cast<int>(b + 1), &c)) return kDecompressTruncated;
        const uint64_t len = uint64_t(v) + 1;
        const uint64_t total = len * (uint64_t(c) + 1);
        if (total > unpacked - out) return kDecompressOverrun;
        uint8_t* block = dst + out;
        for (uint64_t j = 0; j < len; ++j) {
            const int s = dec->DecodeSymbol(br);
            if (s < 0) return kDecompressTruncated;
            if (s >= kRepeatSymbol) return kDecompressBadSymbol;
            block[j] = static_cast<uint8_t>(s);
        }
        RepeatBlock(block, len, total);
        out += total;
    }
    tick.Done();
    return kDecompressOk;
}

int TreeCapacity(size_t treeBytes) {
    return static_cast<int>(std::min<size_t>(treeBytes / kTreeNodeBytes, kMaxTreeNodes));
}

}  // namespace

int DecompressBlock(ByteSource& in, const ArchiveEntry& entry, void* dst, BlockProgress progress,
                    void* treeArea, size_t treeBytes) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (entry.storedSize == entry.unpackedSize) {
        if (progress) progress(1, 0);
        if (entry.unpackedSize && in.Read(out, entry.unpackedSize) != entry.unpackedSize)
            return kDecompressRawReadFailed;
        if (progress) progress(1, 100);
        return kDecompressOk;
    }
    uint8_t header[5];
    if (entry.storedSize < sizeof header || in.Read(header, sizeof header) != sizeof header)
        return kDecompressNoHeader;
    auto br = std::make_unique<BitReader>();
    br->ResetBitReader(&in, entry.storedSize - sizeof header);
    return DecodePacked(*br, entry.unpackedSize, out, header, progress, static_cast<uint8_t*>(treeArea),
                        TreeCapacity(treeBytes));
}

int DecompressBuffer(const void* src, const ArchiveEntry& entry, void* dst) {
    const uint8_t* in = static_cast<const uint8_t*>(src);
    if (entry.storedSize == entry.unpackedSize) {
        if (entry.unpackedSize) std::memcpy(dst, in, entry.unpackedSize);
        return kDecompressOk;
    }
    if (entry.storedSize < 5) return kDecompressNoHeader;
    uint8_t tree[kArchiveTreeArea];
    BitReader br;
    br.ResetBitReader(in + 5, entry.storedSize - 5);
    return DecodePacked(br, entry.unpackedSize, static_cast<uint8_t*>(dst), in, nullptr, tree,
                        TreeCapacity(sizeof tree));
}

const char* DecompressResultText(int result) {
    switch (result) {
    case kDecompressOk: return "ok";
    case kDecompressRawReadFailed: return "raw data ends early";
    case kDecompressNoHeader: return "packed header cannot be read";
    case kDecompressBadHeader: return "packed header field out of range";
    case kDecompressBadTree: return "code tree damaged or too large";
    case kDecompressTruncated: return "packed data ends early";
    case kDecompressBadSymbol: return "packed data damaged";
    case kDecompressOverrun: return "repeat runs past the block's end";
    default: return "unknown unpacking failure";
    }
}
