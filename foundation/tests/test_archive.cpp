// The archive reader on hand-made archives, the archive writer, and the game's archive set as
// the block cache opens it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "test_archive_support.h"

namespace {

// Stores v lowest byte first and grows the buffer when needed, so the same helper appends new
// fields and patches ones already written.
void PutU32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A directory entry is 16 bytes: unpacked size, stored size, a field left zero here, and the file
// offset. The start is taken before the first write because each write makes the buffer longer.
void AppendEntry(Bytes& b, uint32_t unpacked, uint32_t stored, uint32_t offset) {
    const size_t at = b.size();
    PutU32(b, at, unpacked);
    PutU32(b, at + 4, stored);
    PutU32(b, at + 8, 0);
    PutU32(b, at + 12, offset);
}

// The phrase repeats so that packing makes it smaller; HandArchive and the writer test both depend
// on that.
const std::string kText = "station docking clearance granted, station docking clearance granted, station!";

// A hand-made archive: entry 0 raw "hello", entry 1 packed text, entry 2 absent (offset 0),
// entry 3 an empty raw entry, then 7 trailing bytes that make no whole entry.
Bytes HandArchive() {
    // Four bytes are held back for the directory offset, which is known only after the data has
    // been laid out. The raw entry therefore starts at 4 and the packed one at 9.
    Bytes b(4);
    const uint32_t raw = uint32_t(b.size());
    for (char c : std::string("hello")) b.push_back(uint8_t(c));
    const uint32_t packedAt = uint32_t(b.size());
    Bytes packed;
    VectorSink sink(packed);
    ArchiveEntry e;
    EXPECT_EQ(CompressBlock(kText.data(), uint32_t(kText.size()), sink, &e, nullptr, nullptr), kCompressOk);
    EXPECT_LT(e.storedSize, kText.size());
    b.insert(b.end(), packed.begin(), packed.end());
    const uint32_t dir = uint32_t(b.size());
    PutU32(b, 0, dir);
    AppendEntry(b, 5, 5, raw);
    AppendEntry(b, uint32_t(kText.size()), e.storedSize, packedAt);
    // The sizes of 99 show that a zero offset alone marks an entry as absent.
    AppendEntry(b, 99, 99, 0);
    // This entry borrows entry 0's offset: a non-zero offset with size 0 means present but empty.
    AppendEntry(b, 0, 0, raw);
    b.insert(b.end(), 7, 0xEE);
    return b;
}

// The cache and the archive set are program-wide state, so they are reset both before and after a
// test. The data folder is a member, so it is removed after TearDown has closed the archives
// inside it.
class ArchiveSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCacheState();
        // This has to follow ResetCacheState, which puts the memory override back to 0. The
        // figures match those Init passes on: a budget of 1 MB and 64 handles, with room for 100
        // entries.
        plat::SetPhysicalMemoryOverride(PhysicalForBudget(1 << 20, 64, 100));
    }
    void TearDown() override { ResetCacheState(); }
    int Init(const char* const* list) { return DREXL_Init(1, 1 << 20, 64, list); }
    TempDataFolder data_;
};

std::string AsText(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

}  // namespace

// ---- one archive -----------------------------------------------------------------------------

TEST(ArchiveFileTest, ReadsAHandMadeArchive) {
    const Bytes bytes = HandArchive();
    MemorySource src(bytes.data(), bytes.size());
    ArchiveFile a;
    ASSERT_EQ(a.Attach(src), ArchiveFile::kOpened);
    // The directory is 4 x 16 + 7 = 71 bytes, and 71 / 16 rounds down to 4.
    EXPECT_EQ(a.EntryCount(), 4u) << "trailing bytes are not an entry";

    ArchiveEntry e;
    // The caller lends the reader this work area for the unpacking tree, and one area serves
    // several reads in turn.
    uint8_t tree[kArchiveTreeArea];
    ASSERT_TRUE(a.ReadEntry(0, &e));
    EXPECT_EQ(e.unpackedSize, 5u);
    char raw[5];
    ASSERT_EQ(a.ReadData(e, raw, tree, sizeof tree), 0);
    EXPECT_EQ(AsText(raw, 5), "hello");

    ASSERT_TRUE(a.ReadEntry(1, &e));
    std::string text(e.unpackedSize, '\0');
    ASSERT_EQ(a.ReadData(e, text.data(), tree, sizeof tree), 0);
    EXPECT_EQ(text, kText);

    ASSERT_TRUE(a.ReadEntry(2, &e));
    EXPECT_EQ(e.fileOffset, 0u);
    EXPECT_FALSE(a.ReadEntry(4, &e)) << "entry number equal to the count";
}

TEST(ArchiveFileTest, CorruptHeadersAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes beyond = HandArchive();
    // The directory offset points one byte past the end of the file.
    PutU32(beyond, 0, uint32_t(beyond.size() + 1));
    Bytes inside(40, 0);
    // An offset of 2 would start the directory within the four bytes that hold the offset itself.
    PutU32(inside, 0, 2);
    const Case cases[] = {{"empty", {}}, {"three bytes", {1, 0, 0}}, {"offset past the end", beyond},
                          {"offset inside its own field", inside}};
    for (const Case& c : cases) {
        MemorySource src(c.bytes.data(), c.bytes.size());
        ArchiveFile a;
        EXPECT_EQ(a.Attach(src), ArchiveFile::kCorrupt) << c.name;
    }
    ArchiveFile a;
    // A file that cannot be opened has its own result, apart from kCorrupt.
    EXPECT_EQ(a.Open("/nonexistent/x.dx"), ArchiveFile::kCannotOpen);
}

TEST(ArchiveFileTest, EntriesOutsideTheDataAreaAreRefused) {
    Bytes bytes = HandArchive();
    // Two bytes are enough to read the offset back, as this archive is far smaller than 64 KB.
    const uint32_t dir = bytes[0] | bytes[1] << 8;
    struct Case {
        const char* name;
        uint32_t unpacked, stored, offset;
    };
    // In the first case 5 bytes from dir - 2 reach 3 bytes into the directory. Differing sizes
    // mark an entry as packed, which is why 50 and 3 count as packed data. 0x80000000 is one more
    // than a signed 32-bit size can hold.
    const Case cases[] = {{"runs into the directory", 5, 5, dir - 2},
                          {"offset in the header", 5, 5, 2},
                          {"offset far away", 5, 5, 0xFFFFFFF0u},
                          {"packed but shorter than a header", 50, 3, 4},
                          {"unpacked size beyond 2 GB", 0x80000000u, 5, 4}};
    for (const Case& c : cases) {
        // A fresh copy keeps one case from leaking into the next; entry 0 is the one overwritten.
        Bytes b = bytes;
        PutU32(b, dir, c.unpacked);
        PutU32(b, dir + 4, c.stored);
        PutU32(b, dir + 12, c.offset);
        MemorySource src(b.data(), b.size());
        ArchiveFile a;
        ASSERT_EQ(a.Attach(src), ArchiveFile::kOpened);
        ArchiveEntry e;
        // ReadEntry still succeeds on a bad entry: it hands over the fields, and the range checks
        // belong to EntryFits and ReadData.
        ASSERT_TRUE(a.ReadEntry(0, &e));
        uint8_t out[64];
        uint8_t tree[kArchiveTreeArea];
        EXPECT_FALSE(a.EntryFits(e)) << c.name;
        EXPECT_EQ(a.ReadData(e, out, tree, sizeof tree), ArchiveFile::kBadEntry) << c.name;
    }
}

// ---- writer ----------------------------------------------------------------------------------

TEST(ArchiveWriterTest, WritesEntriesPackedWhenSmallerAndReadsThemBack) {
    TempDataFolder data;
    const Bytes text(kText.begin(), kText.end());
    Bytes noise(300);
    // The multiplication scatters the byte values, leaving no repeats for the packer to use.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 13);
    // The highest number is 7, so the directory has 8 entries, and the numbers skipped become
    // absent ones.
    data.WriteArchive("w.dx", {{0, text}, {5, noise}, {7, {}}});

    ArchiveFile a;
    ASSERT_EQ(a.Open(data.Path("w.dx")), ArchiveFile::kOpened);
    EXPECT_EQ(a.EntryCount(), 8u);
    ArchiveEntry e;
    uint8_t tree[kArchiveTreeArea];
    ASSERT_TRUE(a.ReadEntry(0, &e));
    EXPECT_LT(e.storedSize, e.unpackedSize) << "text is packed";
    Bytes out(e.unpackedSize);
    ASSERT_EQ(a.ReadData(e, out.data(), tree, sizeof tree), 0);
    EXPECT_EQ(out, text);
    ASSERT_TRUE(a.ReadEntry(5, &e));
    EXPECT_EQ(e.storedSize, e.unpackedSize) << "noise stays raw";
    out.resize(e.unpackedSize);
    ASSERT_EQ(a.ReadData(e, out.data(), tree, sizeof tree), 0);
    EXPECT_EQ(out, noise);
    for (uint32_t n : {1u, 4u, 6u}) {
        ASSERT_TRUE(a.ReadEntry(n, &e));
        EXPECT_EQ(e.fileOffset, 0u) << n;
    }
    // An empty entry still gets a real offset, which is what tells it from the gaps checked above.
    ASSERT_TRUE(a.ReadEntry(7, &e));
    EXPECT_NE(e.fileOffset, 0u);
    EXPECT_EQ(e.unpackedSize, 0u);
}

TEST(ArchiveWriterTest, RefusesBadNumbers) {
    TempDataFolder data;
    ArchiveWriter w;
    ASSERT_TRUE(w.Open(data.Path("x.dx")));
    const uint8_t b[1] = {1};
    EXPECT_TRUE(w.Add(3, b, 1));
    // A refused Add does not spoil the archive: Finish below still succeeds with the one good
    // entry.
    EXPECT_FALSE(w.Add(3, b, 1)) << w.Error();
    // 65536 is the first number that does not fit in 16 bits.
    EXPECT_FALSE(w.Add(65536, b, 1)) << w.Error();
    EXPECT_TRUE(w.Finish());
}

// ---- the game's archive set ------------------------------------------------------------------

TEST_F(ArchiveSetTest, IdsNameArchiveAndEntry) {
    data_.WriteFile("a.dx", HandArchive());
    data_.WriteArchive("b.dx", {{0, Bytes{'b', '0'}}, {2, Bytes{'b', '2', '!'}}});
    const char* const list[] = {"a.dx", "b.dx", nullptr};
    ASSERT_EQ(Init(list), 0);
    EXPECT_EQ(OpenedArchiveCount(), 2);
    int32_t g = -1;
    ASSERT_TRUE(ResourceGlobalIndex(ResourceId(1, 2), &g));
    // Entries are numbered on through the list: a.dx takes 0 to 3, so entry 2 of b.dx becomes 6.
    EXPECT_EQ(g, 4 + 2) << "base index of b.dx is a.dx's entry count";

    // The plain ids 0 and 1 name entries of the first archive in the list.
    EXPECT_EQ(AsText(DREXL_RequestResource(0), 5), "hello");
    EXPECT_EQ(AsText(DREXL_RequestResource(1), kText.size()), kText);
    EXPECT_EQ(AsText(DREXL_RequestResource(ResourceId(1, 2)), 3), "b2!");
    EXPECT_EQ(DREXL_GetSize(ResourceId(1, 0)), 2u);
    EXPECT_EQ(DREXL_GetSize(1), kText.size());
}

TEST_F(ArchiveSetTest, AbsentEntriesAnswerZeroWithTheMayBeMissingBit) {
    data_.WriteFile("a.dx", HandArchive());
    const char* const list[] = {"a.dx", nullptr};
    ASSERT_EQ(Init(list), 0);
    // With the third argument true, an absent entry is an ordinary answer: size 0, or a null
    // pointer from a request.
    EXPECT_EQ(DREXL_GetSize(ResourceId(9, 0, true)), 0u) << "archive beyond the list";
    EXPECT_EQ(DREXL_GetSize(ResourceId(0, 4, true)), 0u) << "entry equal to the count";
    EXPECT_EQ(DREXL_GetSize(ResourceId(0, 2, true)), 0u) << "offset 0";
    EXPECT_EQ(DREXL_RequestResource(ResourceId(9, 0, true)), nullptr);
}

TEST_F(ArchiveSetTest, AbsentEntriesWithoutTheBitAreError307) {
    data_.WriteFile("a.dx", HandArchive());
    const char* const list[] = {"a.dx", nullptr};
    ASSERT_EQ(Init(list), 0);
    for (uint32_t id : {ResourceId(9, 0), ResourceId(0, 4), ResourceId(0, 2)}) {
        // The exit check runs its statement in a child process, so the started cache survives here
        // and the next id meets the same state.
        EXPECT_EXIT(DREXL_GetSize(id), ::testing::ExitedWithCode(kFatalExitCode),
                    "DREXL_GetSize\\(\\): Error 307: File not found in archive") << id;
    }
}

TEST_F(ArchiveSetTest, MissingArchiveFileIsError98CaptionedWithItsName) {
    data_.WriteFile("a.dx", HandArchive());
    const char* const list[] = {"a.dx", "gone.dx", nullptr};
    EXPECT_EXIT(Init(list), ::testing::ExitedWithCode(kFatalExitCode), "gone.dx: Error 98: Cannot open file.");
}

TEST_F(ArchiveSetTest, ArchiveTooShortForItsOffsetFailsTheStartAndClosesTheOthers) {
    data_.WriteFile("a.dx", HandArchive());
    data_.WriteFile("short.dx", {1, 2});
    const char* const list[] = {"a.dx", "short.dx", nullptr};
    // Two bytes cannot hold the four-byte offset. Unlike a missing file this comes back as a
    // result, not an exit, and a.dx, opened first, must be closed again.
    EXPECT_EQ(Init(list), 2);
    EXPECT_FALSE(ArchivesOpen());
    EXPECT_FALSE(DREXL_IsStarted());
}

TEST_F(ArchiveSetTest, OpeningTheArchivesTwiceIsFatal) {
    data_.WriteFile("a.dx", HandArchive());
    const char* const list[] = {"a.dx", nullptr};
    ASSERT_EQ(Init(list), 0);
    DREXL_Shutdown();  // the archives stay open
    EXPECT_TRUE(ArchivesOpen());
    // A second start needs CloseArchives as well as DREXL_Shutdown, the pair that ResetCacheState
    // calls.
    EXPECT_EXIT(Init(list), ::testing::ExitedWithCode(kFatalExitCode), "DRP Error: DREXL initialized twice");
}

TEST_F(ArchiveSetTest, DamagedEntriesAreTheReadFailure) {
    Bytes bytes = HandArchive();
    const uint32_t dir = bytes[0] | bytes[1] << 8;
    // Entry 1's packed data: break its tree's node count so that it cannot fit the tree area.
    const uint32_t packedAt = bytes[dir + 16 + 12] | bytes[dir + 16 + 13] << 8;
    // Entry 1 begins 16 bytes into the directory with its offset field at 12, which led to
    // packedAt. Both bytes at 0xFF make the count 65535.
    bytes[packedAt] = 0xFF;
    bytes[packedAt + 1] = 0xFF;
    // Entry 3 points past the data area.
    PutU32(bytes, dir + 48 + 12, dir + 100);
    data_.WriteFile("a.dx", bytes);
    const char* const list[] = {"a.dx", nullptr};
    // The start succeeds despite the damage, which comes to light when an entry is used.
    ASSERT_EQ(Init(list), 0);
    EXPECT_EXIT(DREXL_RequestResource(1), ::testing::ExitedWithCode(kFatalExitCode),
                "DRP Error: Could not read from DREXL file");
    // Asking for the size alone is enough to fail, though entry 3's size fields are untouched: the
    // offset is checked too.
    EXPECT_EXIT(DREXL_GetSize(3), ::testing::ExitedWithCode(kFatalExitCode), "DRP Error: Could not read from DREXL file");
}

TEST(GameArchiveList, HoldsTheSixArchivesInNumberOrder) {
    const char* names[] = {"quorvane.dx", "language.dx", "p8.dx", "565main.dx", "565sw.dx", "1555.dx"};
    // The order is part of the data format, since a resource id names its archive by position in
    // this list.
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(kGameArchiveList[i], names[i]);
    EXPECT_EQ(kGameArchiveList[6], nullptr);
}
