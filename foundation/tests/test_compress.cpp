// The block packer and unpacker: the packed format read from a hand-built block, round trips
// over many kinds and sizes of data, and damaged or truncated blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/compress.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An LSB-first bit writer for building packed blocks by hand.
struct HandBits {
    // Packed bits so far; any unused high bits of the last byte are zero.
    Bytes bytes;
    // Count of bits written, not bytes. Its value modulo 8 is the next free bit of the last byte.
    int used = 0;
    // Writes the low n bits of v, lowest first, straight after the earlier bits and across byte
    // borders. Put('a', 9) gives 1 0 0 0 0 1 1 0 0. Higher bits of v are dropped, so a value too
    // wide for its field is cut without notice.
    void Put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            // A fresh zero byte is added only when the last one is full, so the step below has to
            // set ones and never has to clear anything.
            if (used % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= uint8_t(1 << (used % 8));
            ++used;
        }
    }
    // A code given as its decisions from the root, first decision first.
    void Code(const char* decisions) {
        // Each decision is a separate one-bit field, so the root's decision lands first in the
        // stream. Code("10") therefore equals Put(1, 2), not Put(2, 2).
        for (const char* p = decisions; *p; ++p) Put(*p == '1', 1);
    }
};

// The block header is five bytes: the node count, low byte first, then the widths of the three
// kinds of field. Header(5, 1, 2, 2) gives 5, 0, 1, 2, 2. The widths must match those used when
// the body was written with Put, or the decoder reads every later field from the wrong bit.
Bytes Header(int nodes, int nodeBits, int lengthBits, int countBits) {
    return {uint8_t(nodes), uint8_t(nodes >> 8), uint8_t(nodeBits), uint8_t(lengthBits), uint8_t(countBits)};
}

// Tree over 'a' (code 0), 'b' (10) and the repeat symbol (11), stored in pre-order.
void PutSmallTree(HandBits& b) {
    // An inner node is a 0 bit and an offset of nodeBits bits. Its 0-branch is the next node in
    // the list and its 1-branch is node + 2 + offset, so offset 0 at node 0 means node 2.
    b.Put(0, 1), b.Put(0, 1);         // node 0: inner, 1-branch at node 2
    // A leaf is a 1 bit and a 9-bit symbol. Eight bits would do for the byte values, but the
    // repeat symbol is 256.
    b.Put(1, 1), b.Put('a', 9);       // node 1
    b.Put(0, 1), b.Put(0, 1);         // node 2: inner, 1-branch at node 4
    b.Put(1, 1), b.Put('b', 9);       // node 3
    b.Put(1, 1), b.Put(256, 9);       // node 4
}

// "ab", then the block "ba" occurring 3 times, then "a": "abbababaa".
Bytes HandPackedBlock() {
    // The body is 34 bits of tree and 16 bits of codes and fields, 50 in all. That fills 7 bytes,
    // so with the header the block is 12 bytes long for 9 bytes of data.
    HandBits b;
    PutSmallTree(b);
    b.Code("0");
    b.Code("10");
    b.Code("11");
    b.Put(0, 2), b.Put(1, 1);  // width field 0: the length - 1 (1) in 1 bit -> length 2
    b.Put(1, 2), b.Put(2, 2);  // width field 1: the count - 1 (2) in 2 bits -> 3 occurrences
    // The bytes of the repeated block follow its length and count as ordinary codes, here 'b' and
    // 'a'. They are stored once, however many times the block occurs.
    b.Code("10");
    b.Code("0");
    // This code comes after the two bytes of the repeat, so it is the single 'a' that ends the
    // output.
    b.Code("0");
    Bytes out = Header(5, 1, 2, 2);
    out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    return out;
}

// Runs DecompressBlock over a private copy of the stored bytes and returns its result code. The
// entry's stored size is taken from the vector, so a shortened vector also means an entry that
// claims less. Passing a small treeBytes tests the limit on the tree area.
int Unpack(const Bytes& stored, uint32_t unpacked, Bytes* out, size_t treeBytes = kArchiveTreeArea) {
    ArchiveEntry e;
    e.unpackedSize = unpacked;
    e.storedSize = uint32_t(stored.size());
    // Exact-size buffers so that any stray access is caught by the sanitizer build.
    std::unique_ptr<uint8_t[]> dst(new uint8_t[unpacked ? unpacked : 1]);
    // Empty sizes still allocate one byte, so the decoder gets a real pointer in every case.
    std::unique_ptr<uint8_t[]> src(new uint8_t[stored.size() ? stored.size() : 1]);
    if (!stored.empty()) std::memcpy(src.get(), stored.data(), stored.size());
    std::unique_ptr<uint8_t[]> tree(new uint8_t[treeBytes ? treeBytes : 1]);
    MemorySource in(src.get(), stored.size());
    const int r = DecompressBlock(in, e, dst.get(), nullptr, tree.get(), treeBytes);
    // The buffer is copied out whatever the result was, so a caller must check the result before
    // it relies on these bytes.
    if (out) out->assign(dst.get(), dst.get() + unpacked);
    return r;
}

// A packed block together with the entry that describes it; both are needed to unpack it again.
struct Packed {
    ArchiveEntry entry;
    Bytes bytes;
};

// Packs data and checks that the entry agrees with what reached the sink. With no work area given,
// CompressBlock gets a null pointer for it. The checks are EXPECTs, so a failed pack is reported
// but the calling test goes on.
Packed Pack(const Bytes& data, CompressWork* work = nullptr) {
    Packed p;
    VectorSink sink(p.bytes);
    EXPECT_EQ(CompressBlock(data.data(), uint32_t(data.size()), sink, &p.entry, nullptr, work), kCompressOk);
    EXPECT_EQ(p.entry.storedSize, p.bytes.size());
    EXPECT_EQ(p.entry.unpackedSize, data.size());
    return p;
}

// The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every
// run.
Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(g());
    return b;
}

// Joins words picked by the seed until n bytes are reached. The pinned sizes and hashes further
// down depend on this data, so changing the words or their order breaks those tests.
Bytes TextBytes(size_t n, uint32_t seed) {
    static const char* words[] = {"the ", "ship ", "docks ", "at ", "station ", "cargo ", "pirate ", "gate ",
                                  "jump ", "contract ", "Mars ", "Earth ", "\n", ", ", ". "};
    std::mt19937 g(seed);
    Bytes b;
    while (b.size() < n) {
        // The divisor must stay equal to the number of words in the table.
        const char* w = words[g() % 15];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    // The last word usually runs past n and is cut here.
    b.resize(n);
    return b;
}

// Repeats a pattern of period bytes; period must not be 0. Period 3 gives 5, 42, 79, 5, 42 and so
// on. As 37 is odd, the values within one period differ for periods up to 256.
Bytes PeriodicBytes(size_t n, uint32_t period) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i % period) * 37 + 5);
    return b;
}

// Records with a few varying fields among long stretches of equal bytes, as in saved games.
Bytes RecordBytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    Bytes b(n, 0);
    // Only whole 64-byte records get fields. For n = 100 one record is written and the last 36
    // bytes stay zero; below 64 everything is zero.
    for (size_t i = 0; i + 64 <= n; i += 64) {
        b[i] = uint8_t(g() % 4);
        b[i + 9] = 0xFF;
        b[i + 10] = uint8_t(g());
    }
    return b;
}

// Text with stretches of equal bytes laid over it.
Bytes MixedBytes(size_t n, uint32_t s) {
    Bytes b = TextBytes(n, s);
    std::mt19937 g(s);
    // A stretch is 1 to 40 bytes long, so the bound i + 40 < n keeps it inside the vector. Inputs
    // of 40 bytes or fewer remain plain text.
    for (size_t i = 0; i + 40 < n; i += 1 + g() % 300) std::memset(&b[i], int(g() % 3), 1 + g() % 40);
    return b;
}

}  // namespace

// ---- the packed format ----------------------------------------------------------------------

TEST(PackedFormat, HandBuiltBlockUnpacks) {
    const Bytes block = HandPackedBlock();
    Bytes out;
    ASSERT_EQ(Unpack(block, 9, &out), kDecompressOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), "abbababaa");

    // The same block must also unpack through DecompressBuffer, which takes plain memory and no
    // tree area from the caller.
    ArchiveEntry e{9, uint32_t(block.size()), 0, 0};
    Bytes viaBuffer(9);
    ASSERT_EQ(DecompressBuffer(block.data(), e, viaBuffer.data()), kDecompressOk);
    EXPECT_EQ(viaBuffer, out);
}

TEST(PackedFormat, RawBlockIsCopied) {
    // Equal stored and unpacked sizes are what mark a block as raw. These five bytes are copied
    // and never read as a header.
    const Bytes data = {1, 2, 3, 4, 5};
    Bytes out;
    ASSERT_EQ(Unpack(data, 5, &out), kDecompressOk);
    EXPECT_EQ(out, data);
}

// When the root is a leaf, its code has no bits at all. The 10 bits of tree are the whole body,
// and the unpacked size alone says how many bytes to produce.
TEST(PackedFormat, SingleLeafTreeNeedsNoBits) {
    HandBits b;
    b.Put(1, 1), b.Put('z', 9);
    Bytes block = Header(1, 1, 1, 1);
    block.insert(block.end(), b.bytes.begin(), b.bytes.end());
    Bytes out;
    ASSERT_EQ(Unpack(block, 20, &out), kDecompressOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(20, 'z'));
}

// ---- damaged blocks --------------------------------------------------------------------------

TEST(PackedDamage, TreeOffsetPastLastNodeFails) {
    HandBits b;
    // The branch is 0 + 2 + 3 = 5, while the valid nodes are 0 to 4. The rest of the tree is well
    // formed, so this offset is the only reason to fail.
    b.Put(0, 1), b.Put(3, 2);  // the 1-branch would be node 5 of 5
    b.Put(1, 1), b.Put('a', 9);
    b.Put(0, 1), b.Put(0, 2);
    b.Put(1, 1), b.Put('b', 9);
    b.Put(1, 1), b.Put(256, 9);
    // Spare zero bits, so that the block does not fail for running out of data instead.
    b.Put(0, 16);
    Bytes block = Header(5, 2, 2, 2);
    block.insert(block.end(), b.bytes.begin(), b.bytes.end());
    EXPECT_EQ(Unpack(block, 4, nullptr), kDecompressBadTree);
}

TEST(PackedDamage, InnerNodeAsLastNodeFails) {
    HandBits b;
    // The header promises one node, but an inner node needs two more after it for its branches.
    b.Put(0, 1), b.Put(0, 1);
    b.Put(0, 8);
    Bytes block = Header(1, 1, 1, 1);
    block.insert(block.end(), b.bytes.begin(), b.bytes.end());
    EXPECT_EQ(Unpack(block, 4, nullptr), kDecompressBadTree);
}

// One damaged block, the sizes to unpack it with and the result code it must give.
struct DamageCase {
    const char* name;
    Bytes block;
    uint32_t unpacked;
    size_t treeBytes;
    int expected;
};

// The parameter is an index into DamageCases(), not the case itself.
class PackedDamageTable : public ::testing::TestWithParam<int> {};

static std::vector<DamageCase> DamageCases() {
    std::vector<DamageCase> cases;
    // This block is 12 bytes long and most cases unpack to 9. A damaged copy must not be exactly
    // as long as its unpacked size, because it would then be taken as raw and copied without an
    // error.
    const Bytes good = HandPackedBlock();
    // The repeat writes 6 bytes after 2; an unpacked size of 6 cannot hold them.
    cases.push_back({"repeat past the end", good, 6, kArchiveTreeArea, kDecompressOverrun});
    // The same block with fewer bytes than the decoder needs.
    cases.push_back({"stream ends early", Bytes(good.begin(), good.end() - 2), 9, kArchiveTreeArea, kDecompressTruncated});
    // Three bytes are fewer than the five of the header.
    cases.push_back({"header cut", Bytes(good.begin(), good.begin() + 3), 9, kArchiveTreeArea, kDecompressNoHeader});
    {
        Bytes b = good;
        b[2] = 26;  // node bits wider than any field
        cases.push_back({"node bits too wide", b, 9, kArchiveTreeArea, kDecompressBadHeader});
    }
    {
        Bytes b = good;
        b[0] = 0, b[1] = 0;
        cases.push_back({"no nodes", b, 9, kArchiveTreeArea, kDecompressBadTree});
    }
    // Five nodes do not fit a tree area of four.
    cases.push_back({"tree area too small", good, 9, 4 * kTreeNodeBytes, kDecompressBadTree});
    {
        HandBits b;
        PutSmallTree(b);
        b.Code("11");
        // Width field 0 means one bit follows. The length bit is 0, so the length is 1; the count
        // bit below is 1, so there are 2 occurrences. Both fields are valid, which leaves the
        // nested symbol as the only fault.
        b.Put(0, 2), b.Put(0, 1);
        b.Put(0, 2), b.Put(1, 1);
        b.Code("11");  // a repeat symbol among the block's bytes
        b.Put(0, 16);
        Bytes block = Header(5, 1, 2, 2);
        block.insert(block.end(), b.bytes.begin(), b.bytes.end());
        cases.push_back({"repeat inside a repeat", block, 9, kArchiveTreeArea, kDecompressBadSymbol});
    }
    {
        Bytes block = Header(5, 1, 5, 2);
        HandBits c;
        PutSmallTree(c);
        c.Code("11");
        c.Put(31, 5);  // a length of 32 bits: wider than any field
        // The 32 bits are really present, so the width is refused and not a lack of data.
        c.Put(0, 32);
        block.insert(block.end(), c.bytes.begin(), c.bytes.end());
        cases.push_back({"repeat length field too wide", block, 9, kArchiveTreeArea, kDecompressBadSymbol});
    }
    {
        HandBits b;
        // The valid symbols are the byte values 0 to 255 and the repeat symbol 256.
        b.Put(1, 1), b.Put(300, 9);  // not a symbol
        Bytes block = Header(1, 1, 1, 1);
        block.insert(block.end(), b.bytes.begin(), b.bytes.end());
        cases.push_back({"leaf symbol out of range", block, 3, kArchiveTreeArea, kDecompressBadTree});
    }
    return cases;
}

TEST_P(PackedDamageTable, FailsWithItsResult) {
    // The table is built anew for each test and indexed by the parameter. The test names hold only
    // the index, so the case name is added to the failure message.
    const DamageCase c = DamageCases()[GetParam()];
    EXPECT_EQ(Unpack(c.block, c.unpacked, nullptr, c.treeBytes), c.expected) << c.name;
}

// The range is taken from the table itself, so a new case is run without any change here.
INSTANTIATE_TEST_SUITE_P(Cases, PackedDamageTable, ::testing::Range(0, int(DamageCases().size())));

TEST(PackedDamage, EveryTruncationOfRealBlocksFailsCleanly) {
    for (const Bytes& data : {TextBytes(3000, 1), RecordBytes(4096, 2), PeriodicBytes(2000, 7)}) {
        const Packed p = Pack(data);
        // The block must really be packed. A raw block would not exercise the tree and code
        // reading that is cut short below.
        ASSERT_LT(p.entry.storedSize, data.size());
        // The longest cut leaves out just the final byte, so this also proves that the packer ends
        // its output without a spare byte.
        for (size_t cut = 0; cut < p.bytes.size(); ++cut) {
            // The file ends early: the source holds fewer bytes than the entry says.
            ArchiveEntry e = p.entry;
            // One byte more than needed, so that cut 0 does not allocate an empty array. The
            // source is still told that only cut bytes exist.
            std::unique_ptr<uint8_t[]> src(new uint8_t[cut + 1]);
            std::memcpy(src.get(), p.bytes.data(), cut);
            std::unique_ptr<uint8_t[]> dst(new uint8_t[data.size()]);
            uint8_t tree[kArchiveTreeArea];
            MemorySource in(src.get(), cut);
            EXPECT_NE(DecompressBlock(in, e, dst.get(), nullptr, tree, sizeof tree), kDecompressOk) << cut;
            // The entry itself claims fewer bytes.
            Bytes shorter(p.bytes.begin(), p.bytes.begin() + cut);
            // A claimed size equal to the unpacked size would make the block raw, and unpacking
            // could then succeed.
            if (cut != data.size()) {
                EXPECT_NE(Unpack(shorter, uint32_t(data.size()), nullptr), kDecompressOk) << cut;
            }
        }
    }
}

TEST(PackedDamage, FlippedBitsNeverAccessOutsideTheBuffers) {
    std::mt19937 g(7);
    for (const Bytes& data : {TextBytes(5000, 3), RecordBytes(8192, 4)}) {
        const Packed p = Pack(data);
        for (int trial = 0; trial < 400; ++trial) {
            Bytes damaged = p.bytes;
            const int flips = 1 + int(g() % 4);
            // Flips may fall on the same bit and cancel out, so a damaged block can be equal to
            // the original.
            for (int f = 0; f < flips; ++f) damaged[g() % damaged.size()] ^= uint8_t(1u << (g() % 8));
            Bytes out;
            const int r = Unpack(damaged, uint32_t(data.size()), &out);
            // Success is allowed, because a flipped code may still decode to the full size with
            // other bytes; the output is not compared. The comparison relies on the decoder's
            // failure codes being numbered from kDecompressNoHeader upwards.
            EXPECT_TRUE(r == kDecompressOk || r >= kDecompressNoHeader) << r;
        }
    }
}

// ---- packing ---------------------------------------------------------------------------------

TEST(Packing, EmptyAndOneByteBlocksAreRaw) {
    for (size_t n : {0u, 1u}) {
        const Packed p = Pack(Bytes(n, 9));
        EXPECT_EQ(p.entry.storedSize, n);
        EXPECT_EQ(p.entry.reserved, 0u);
    }
}

TEST(Packing, FourEqualBytesRecordOneRepeatOfThreeAndALiteral) {
    auto work = std::make_unique<CompressWork>();
    // Marks the first two records before packing, so that a record the packer never wrote can be
    // recognised afterwards.
    std::memset(work->repeats, 0xAB, 2 * sizeof(CompressWork::Repeat));
    const Bytes data(4, 'x');
    Pack(data, work.get());
    EXPECT_EQ(work->repeats[0].position, 0u);
    EXPECT_EQ(work->repeats[0].length, 1u);
    // Three occurrences of one byte cover positions 0 to 2; the fourth byte is left as a literal.
    EXPECT_EQ(work->repeats[0].occurrences, 3u);
    EXPECT_EQ(work->repeats[1].position, 0xABABABABu) << "only one repeat is recorded";
}

TEST(Packing, EqualCoversPreferTheShorterBlock) {
    auto work = std::make_unique<CompressWork>();
    Pack(Bytes(5, 'x'), work.get());  // 1 x 4 and 2 x 2 both cover 4 bytes
    EXPECT_EQ(work->repeats[0].length, 1u);
    EXPECT_EQ(work->repeats[0].occurrences, 4u);
}

TEST(Packing, ThousandZerosPackIntoAFewBytes) {
    const Bytes data(1000, 0);
    const Packed p = Pack(data);
    // Five of these bytes are the header, so the tree, the repeat and any literals must fit in
    // eleven.
    EXPECT_LE(p.entry.storedSize, 16u);
    Bytes out;
    ASSERT_EQ(Unpack(p.bytes, 1000, &out), kDecompressOk);
    EXPECT_EQ(out, data);
}

// When packing gains nothing, the input itself is stored, with equal sizes in the entry.
TEST(Packing, RandomDataIsStoredRaw) {
    const Bytes data = RandomBytes(20000, 11);
    const Packed p = Pack(data);
    EXPECT_EQ(p.entry.storedSize, data.size());
    EXPECT_EQ(p.bytes, data);
}

TEST(Packing, OutputIsDeterministicWhateverTheWorkAreaHeld) {
    const Bytes data = TextBytes(30000, 5);
    auto dirty = std::make_unique<CompressWork>();
    // The first pack with this area sees the fill pattern and the second sees what the first left
    // behind. Both must match a pack made without a caller's area, so nothing may be read from it
    // before it is set.
    std::memset(dirty.get(), 0x5A, sizeof(CompressWork));
    const Packed a = Pack(data);
    const Packed b = Pack(data, dirty.get());
    const Packed c = Pack(data, dirty.get());
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(b.bytes, c.bytes);
}

// FNV-1a over bytes, to pin packed output without storing it.
static uint64_t Fnv1a(const Bytes& v) {
    uint64_t h = 14695981039346656037ull;
    // The xor comes before the multiplication, which is what sets FNV-1a apart from FNV-1. The
    // product wraps modulo 2^64.
    for (uint8_t b : v) h = (h ^ b) * 1099511628211ull;
    return h;
}

TEST(Packing, OutputMatchesTheFormerPackerByteForByte) {
    // Size and hash of the packed form as the packer wrote it before its search and writing
    // loops were made faster: archives and saved games must come out the same.
    struct Case {
        const char* name;
        Bytes data;
        uint32_t stored;
        uint64_t hash;
    };
    const Case cases[] = {
        {"mixed", MixedBytes(70000, 5), 32244, 0xa0660bdef7fafd0full},
        {"records", RecordBytes(20000, 3), 1963, 0x1e9c834645ffa247ull},
        {"periodic", PeriodicBytes(5000, 11), 2241, 0xd6937487d38abff6ull},
        {"text", TextBytes(1400, 2), 745, 0x5310a8c5ecab2704ull},
    };
    for (const Case& c : cases) {
        // A mismatch means that either the packer's output or the generated input has changed; the
        // generators above are part of what is pinned.
        const Packed p = Pack(c.data);
        EXPECT_EQ(p.entry.storedSize, c.stored) << c.name;
        EXPECT_EQ(Fnv1a(p.bytes), c.hash) << c.name;
    }
}

TEST(Packing, TooManyRepeatsIsStoredRawNotRefused) {
    // Nearly every group "aaa" and a random other byte holds one repeat; more than 262,144 of
    // them do not fit the work area.
    std::mt19937 g(3);
    Bytes data;
    // The fourth byte runs from 98 to 247 and is never 'a', so neighbouring groups cannot join
    // into longer runs. The 300,000 groups make 1,200,000 bytes.
    for (int i = 0; i < 300000; ++i) data.insert(data.end(), {'a', 'a', 'a', uint8_t('b' + g() % 150)});
    const Packed p = Pack(data);
    EXPECT_EQ(p.entry.storedSize, data.size());
    EXPECT_EQ(p.bytes, data);
}

TEST(Packing, FailedWritesAreReported) {
    // A sink that accepts a set number of bytes. A write that does not fit is refused whole and
    // leaves the allowance as it was.
    struct FailingSink : ByteSink {
        size_t allow;
        explicit FailingSink(size_t a) : allow(a) {}
        bool Write(const void*, size_t n) override {
            if (n > allow) return false;
            allow -= n;
            return true;
        }
    };
    ArchiveEntry e;
    const Bytes random = RandomBytes(100, 1);
    FailingSink none(0);
    EXPECT_EQ(CompressBlock(random.data(), 100, none, &e, nullptr, nullptr), kCompressRawWriteFailed);
    const Bytes text = TextBytes(5000, 1);
    // A refused header gives the same result code as a refused raw block.
    FailingSink noHeader(0);
    EXPECT_EQ(CompressBlock(text.data(), 5000, noHeader, &e, nullptr, nullptr), kCompressRawWriteFailed);
    // Exactly the header fits, so the first write of the packed body is the one refused, and that
    // has its own code. This needs the header to be written by itself.
    FailingSink headerOnly(5);
    EXPECT_EQ(CompressBlock(text.data(), 5000, headerOnly, &e, nullptr, nullptr), kCompressWriteFailed);
}

// ---- round trips -----------------------------------------------------------------------------

struct RoundTripKind {
    const char* name;
    Bytes (*make)(size_t n, uint32_t seed);
};

static Bytes MakeRandom(size_t n, uint32_t s) { return RandomBytes(n, s); }
static Bytes MakeText(size_t n, uint32_t s) { return TextBytes(n, s); }
static Bytes MakeZero(size_t n, uint32_t) { return Bytes(n, 0); }
// The period lies between 1 and 13. The added 1 keeps it from being 0, which would divide by zero
// in PeriodicBytes.
static Bytes MakePeriodic(size_t n, uint32_t s) { return PeriodicBytes(n, 1 + s % 13); }
static Bytes MakeRecords(size_t n, uint32_t s) { return RecordBytes(n, s); }
static Bytes MakePacked(size_t n, uint32_t s) {
    // Output of the packer itself, as already-compressed input.
    const Bytes text = TextBytes(n * 3 + 64, s);
    Packed p = Pack(text);
    // Cuts the packed text to n bytes. Should it ever come out shorter, resize fills the rest with
    // zeros and the size is still right.
    p.bytes.resize(n);
    return p.bytes;
}
static Bytes MakeMixed(size_t n, uint32_t s) { return MixedBytes(n, s); }

class RoundTrip : public ::testing::TestWithParam<RoundTripKind> {};

TEST_P(RoundTrip, GivesTheInputBackAtEverySize) {
    // The sizes cover the empty and tiny blocks that stay raw and both sides of 16 KiB.
    const size_t sizes[] = {0, 1, 2, 3, 4, 5, 7, 10, 11, 20, 21, 31, 64, 100, 255, 1400, 4095, 16383, 16384, 16385, 70000, 300000};
    // One work area serves all sizes in turn, so what a smaller block leaves there must not affect
    // the next.
    auto work = std::make_unique<CompressWork>();
    uint32_t seed = 1;
    for (size_t n : sizes) {
        const Bytes data = GetParam().make(n, seed++);
        const Packed p = Pack(data, work.get());
        // Storing raw is the fallback, so a block never grows.
        EXPECT_LE(p.entry.storedSize, data.size()) << n;
        Bytes out;
        ASSERT_EQ(Unpack(p.bytes, uint32_t(data.size()), &out), kDecompressOk) << GetParam().name << " " << n;
        EXPECT_EQ(out, data) << GetParam().name << " " << n;
        // The extra byte makes data() a real pointer for the empty input too; it is cut off again
        // before the comparison.
        Bytes viaBuffer(data.size() + 1);
        ASSERT_EQ(DecompressBuffer(p.bytes.data(), p.entry, viaBuffer.data()), kDecompressOk);
        viaBuffer.resize(data.size());
        EXPECT_EQ(viaBuffer, data);
    }
}

// The names become part of the test names, so they must be unique and hold only characters that
// gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip,
                         ::testing::Values(RoundTripKind{"random", MakeRandom}, RoundTripKind{"text", MakeText},
                                           RoundTripKind{"zero", MakeZero}, RoundTripKind{"periodic", MakePeriodic},
                                           RoundTripKind{"records", MakeRecords},
                                           RoundTripKind{"packed", MakePacked}, RoundTripKind{"mixed", MakeMixed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RoundTripLarge, LongRunsAndSkewedCountsSurvive) {
    // Counts of a Fibonacci-like spread make deep codes; long runs make wide count fields.
    Bytes data;
    // Run lengths go 1, 1, 2, 3, 5 and so on up to 46,368, each followed by a single byte.
    // Together they make 121,416 bytes, well below the cap applied after the loop.
    uint32_t a = 1, b = 1;
    for (int s = 0; s < 24; ++s) {
        data.insert(data.end(), a, uint8_t(s * 11));
        data.push_back(uint8_t(200 + s % 50));
        const uint32_t next = a + b;
        a = b;
        b = next;
    }
    data.resize(std::min<size_t>(data.size(), 3u << 20));
    const Packed p = Pack(data);
    Bytes out;
    ASSERT_EQ(Unpack(p.bytes, uint32_t(data.size()), &out), kDecompressOk);
    EXPECT_EQ(out, data);
}

// ---- progress --------------------------------------------------------------------------------

static std::vector<std::pair<int, int>> g_progress;
// The callback receives no context pointer, so the reports go to a global list that the test
// clears before each call.
static void RecordProgress(int phase, int percent) { g_progress.push_back({phase, percent}); }

TEST(Progress, PhasesReportEvery16KiBAndAtTheirEnd) {
    const Bytes data = TextBytes(40000, 9);
    g_progress.clear();
    Bytes stored;
    VectorSink sink(stored);
    ArchiveEntry e;
    ASSERT_EQ(CompressBlock(data.data(), 40000, sink, &e, RecordProgress, nullptr), kCompressOk);
    // A raw block would not go through all the phases expected below.
    ASSERT_LT(e.storedSize, 40000u);
    // Percentages are rounded down: 16,384 of 40,000 bytes is 40.96, reported as 40, and 32,768 is
    // 81.92, reported as 81. Phase numbers count down, and phase 4 is expected to stop at 81
    // without a closing 100.
    const std::vector<std::pair<int, int>> packing = {{6, 0}, {6, 40}, {6, 81}, {6, 100}, {5, 0}, {5, 40},
                                                      {5, 81}, {5, 100}, {4, 0}, {4, 40}, {4, 81}};
    EXPECT_EQ(g_progress, packing);

    g_progress.clear();
    std::vector<uint8_t> out(40000);
    uint8_t tree[kArchiveTreeArea];
    MemorySource in(stored.data(), stored.size());
    ASSERT_EQ(DecompressBlock(in, e, out.data(), RecordProgress, tree, sizeof tree), kDecompressOk);
    // Phase 3 reports just its two ends, while phase 2 follows the output in the same 16 KiB steps
    // as packing.
    const std::vector<std::pair<int, int>> unpacking = {{3, 0}, {3, 100}, {2, 0}, {2, 40}, {2, 81}, {2, 100}};
    EXPECT_EQ(g_progress, unpacking);

    g_progress.clear();
    // Equal sizes make this a raw block. Five bytes never reach a 16 KiB step, so only the start
    // and the end are reported.
    ArchiveEntry raw{5, 5, 0, 0};
    MemorySource rawIn(data.data(), 5);
    ASSERT_EQ(DecompressBlock(rawIn, raw, out.data(), RecordProgress, tree, sizeof tree), kDecompressOk);
    const std::vector<std::pair<int, int>> copying = {{1, 0}, {1, 100}};
    EXPECT_EQ(g_progress, copying);
}
