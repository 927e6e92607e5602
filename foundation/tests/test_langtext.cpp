// Language text lookup over compiled tables: chains of identifiers that hash alike, exact case,
// the fatal box for a missing identifier, malformed tables refused without reading outside the
// block, the table compiler's source rules, and lookups through the block cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "foundation/langtext.h"
#include "foundation/tests/test_archive_support.h"
#include "platform/msgbox.h"
#include "tools/textc/textcompile.h"

namespace {

// Tests here compile a small source into a table in memory, look identifiers up in it, and check
// the text or the status. A failed lookup that is fatal shows a box and then calls the exit hook;
// the hook throws this type, so the test regains control and can read the recorded box. The last
// fixture runs the same lookups on tables fetched through the block cache, which needs archives
// written and the cache started first.
struct FatalThrown {};
[[noreturn]] void ThrowOnFatal(int) { throw FatalThrown{}; }

// A compile error fails the test with the compiler's message, yet the helper still returns what it
// has. A bucket count of 0 leaves the choice to the compiler; tests that need a known layout pass
// 1.
Bytes Compile(const std::string& src, int32_t buckets = 0) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(textc::CompileTextTable(src, out, error, buckets)) << error;
    return out;
}

// Overwrites four bytes in little-endian order; the caller must keep at + 3 inside the block.
// Going through uint32_t makes negative values shift as plain bits, so -4 is written as FC FF FF
// FF.
void PutI32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}

class LangTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::ClearRecordedBoxes();
        SetFatalExitHook(ThrowOnFatal);
    }
    void TearDown() override { SetFatalExitHook(nullptr); }

    // Null stands for a missing identifier and a malformed table alike; Status tells the two
    // apart. EXPECT_STREQ accepts a null pointer and reports it as a mismatch.
    const char* Find(const Bytes& t, const char* id) {
        TextLookupResult r = FindTextInTable(t.data(), t.size(), id);
        return r.status == TextLookupStatus::kFound ? r.text : nullptr;
    }
    TextLookupStatus Status(const Bytes& t, const char* id) {
        return FindTextInTable(t.data(), t.size(), id).status;
    }
    // The last box shown, as "caption: text".
    std::string LastBox() {
        const auto& boxes = plat::RecordedBoxes();
        return boxes.empty() ? std::string() : boxes.back().caption + ": " + boxes.back().text;
    }
};

// Each line exercises a source rule: a comment, a blank line, the escapes for newline and blank,
// blanks trimmed at both ends, no blanks around the equals sign, a CR LF ending, and an empty
// text. In "Padded" the plain outer blanks go, while the two written as escapes stay.
const char kSource[] =
    "# Interface words\n"
    "StartGame = Start game\n"
    "\n"
    "ErrorReadFile = Cannot read %s.\\nTry again.\n"
    "   Padded =   \\sleading blank kept\\s  \n"
    "HUDTargetMars=Mars\r\n"
    "Empty =\n";

TEST_F(LangTextTest, FindsEveryTextOfTheSource) {
    Bytes t = Compile(kSource);
    EXPECT_STREQ(Find(t, "StartGame"), "Start game");
    EXPECT_STREQ(Find(t, "ErrorReadFile"), "Cannot read %s.\nTry again.");
    EXPECT_STREQ(Find(t, "Padded"), " leading blank kept ");
    EXPECT_STREQ(Find(t, "HUDTargetMars"), "Mars");
    EXPECT_STREQ(Find(t, "Empty"), "");
}

// AB and BA both sum to 131, and AC, CA and BB to 132, so the hash cannot separate them and the
// walk must compare whole identifiers. The bucket counts range from the compiler's own choice to
// one chain for the whole table.
TEST_F(LangTextTest, IdentifiersWithTheSameByteSumAreAllFoundInTheirChain) {
    // "AB", "BA" and "CA"/"AC"-style pairs share their sums; with any bucket count they share a
    // chain, and with one bucket every identifier does.
    const std::string src = "AB = first\nBA = second\nAC = third\nCA = fourth\nBB = fifth\n";
    for (int32_t buckets : {0, 1, 2, 7, 131}) {
        Bytes t = Compile(src, buckets);
        EXPECT_STREQ(Find(t, "AB"), "first") << buckets;
        EXPECT_STREQ(Find(t, "BA"), "second") << buckets;
        EXPECT_STREQ(Find(t, "AC"), "third") << buckets;
        EXPECT_STREQ(Find(t, "CA"), "fourth") << buckets;
        EXPECT_STREQ(Find(t, "BB"), "fifth") << buckets;  // sums as "AC" too
        // Same sum as the others, not in the table: the walk ends at the chain's end.
        EXPECT_EQ(Status(t, "DA"), TextLookupStatus::kMissing) << buckets;
    }
}

// The probes differ from a real identifier in case, by one missing letter and by one trailing
// blank. Being absent is a plain kMissing, not a malformed table.
TEST_F(LangTextTest, MatchIsExactAndCaseSensitive) {
    Bytes t = Compile(kSource);
    EXPECT_EQ(Status(t, "startgame"), TextLookupStatus::kMissing);
    EXPECT_EQ(Status(t, "STARTGAME"), TextLookupStatus::kMissing);
    EXPECT_EQ(Status(t, "StartGam"), TextLookupStatus::kMissing);
    EXPECT_EQ(Status(t, "StartGame "), TextLookupStatus::kMissing);
    EXPECT_EQ(Status(t, ""), TextLookupStatus::kMissing);
}

// The identifier field is 20 bytes, so 19 characters and the closing zero fill it. The
// 20-character probe shares its first 19 with the stored one and still must not match.
TEST_F(LangTextTest, NineteenCharacterIdentifiersFitAndLongerOnesAreNeverFound) {
    Bytes t = Compile("ABCDEFGHIJKLMNOPQRS = nineteen\n");
    EXPECT_STREQ(Find(t, "ABCDEFGHIJKLMNOPQRS"), "nineteen");
    EXPECT_EQ(Status(t, "ABCDEFGHIJKLMNOPQRST"), TextLookupStatus::kMissing);
    EXPECT_EQ(Status(t, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ"), TextLookupStatus::kMissing);
}

TEST_F(LangTextTest, MissingIdentifierIsTheFatalBoxWithTheIdentifier) {
    Bytes t = Compile(kSource);
    EXPECT_THROW(LookupTextInTable(t.data(), t.size(), "NoSuchText", "LookupLanguageText"), FatalThrown);
    EXPECT_EQ(LastBox(), "Cannot find text identifier: NoSuchText");
    // An empty bucket ends the same way.
    Bytes one = Compile("A = a\n", 5);
    EXPECT_THROW(LookupTextInTable(one.data(), one.size(), "B", "LookupLanguageText"), FatalThrown);
    EXPECT_EQ(LastBox(), "Cannot find text identifier: B");
}

// With the hook removed the lookup really exits, so it runs in a child process. The parent checks
// the exit code and looks for the message in the child's error output.
TEST_F(LangTextTest, MissingIdentifierEndsTheProgram) {
    Bytes t = Compile(kSource);
    SetFatalExitHook(nullptr);
    EXPECT_EXIT(LookupTextInTable(t.data(), t.size(), "startgame", "LookupLanguageText"),
                ::testing::ExitedWithCode(kFatalExitCode), "Cannot find text identifier: startgame");
}

// One corruption of a good table per case: each must be refused, never read outside the block.
struct Corruption {
    const char* name;
    // The lambdas in the table capture nothing, which is what lets them convert to this plain
    // function pointer.
    void (*apply)(Bytes&);
};

// The offsets fit a table with one bucket: a 20-byte header with the bucket count at 0, the bucket
// array offset at 4, the entry array offset at 12 and the string area offset at 16. The single
// bucket follows at 20 and the 36-byte entries at 24. An entry has its text offset at 20 and its
// chain link at 32, so 20 + 4 + 36 + 20 = 80 is the text offset of entry 1.
const Corruption kCorruptions[] = {
    {"bucket count 0", [](Bytes& b) { PutI32(b, 0, 0); }},
    {"negative bucket count", [](Bytes& b) { PutI32(b, 0, -4); }},
    {"huge bucket count", [](Bytes& b) { PutI32(b, 0, 0x7FFFFFFF); }},
    {"bucket array beyond the end", [](Bytes& b) { PutI32(b, 4, int32_t(b.size())); }},
    {"negative bucket offset", [](Bytes& b) { PutI32(b, 4, -8); }},
    {"entry array beyond the end", [](Bytes& b) { PutI32(b, 12, int32_t(b.size()) + 100); }},
    {"negative entry offset", [](Bytes& b) { PutI32(b, 12, -36); }},
    {"string area beyond the end", [](Bytes& b) { PutI32(b, 16, 0x40000000); }},
    {"bucket holds a bad entry index", [](Bytes& b) { PutI32(b, 20, 1000); }},
    {"bucket holds a negative index", [](Bytes& b) { PutI32(b, 20, -7); }},
    {"chain loops", [](Bytes& b) { PutI32(b, 20 + 4 + 32, 0); }},  // entry 0 -> entry 0
    {"text offset beyond the strings", [](Bytes& b) { PutI32(b, 20 + 4 + 36 + 20, 5000); }},
    {"negative text offset", [](Bytes& b) { PutI32(b, 20 + 4 + 36 + 20, -1); }},
    {"last text without its zero", [](Bytes& b) { b.pop_back(); }},
    {"cut inside the header", [](Bytes& b) { b.resize(12); }},
};

TEST_F(LangTextTest, MalformedTablesAreRefused) {
    // One bucket, two entries chained 0 -> 1; the text looked up is the last one of the block.
    const std::string src = "First = one\nSecond = two\n";
    for (const Corruption& c : kCorruptions) {
        Bytes t = Compile(src, 1);
        // Shows that the table was good, so the refusal below comes from the corruption alone.
        ASSERT_STREQ(Find(t, "Second"), "two");
        c.apply(t);
        // A private copy of exactly the block's size, so that any read past it is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[t.size()]);
        std::memcpy(exact.get(), t.data(), t.size());
        TextLookupResult r = FindTextInTable(exact.get(), t.size(), "Second");
        EXPECT_EQ(r.status, TextLookupStatus::kMalformed) << c.name;
        EXPECT_NE(r.problem, nullptr) << c.name;
        plat::ClearRecordedBoxes();
        EXPECT_THROW(LookupTextInTable(exact.get(), t.size(), "Second", "LookupLanguageText"), FatalThrown)
            << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the rest of the message may vary with the problem.
        EXPECT_EQ(LastBox().rfind("LookupLanguageText: Malformed text table", 0), 0u) << c.name << ": " << LastBox();
    }
}

TEST_F(LangTextTest, NullOrEmptyBlockIsRefused) {
    EXPECT_EQ(FindTextInTable(nullptr, 0, "A").status, TextLookupStatus::kMalformed);
    // A real pointer with size 0 checks the length test apart from the null test.
    uint8_t none[1] = {0};
    EXPECT_EQ(FindTextInTable(none, 0, "A").status, TextLookupStatus::kMalformed);
}

struct BadSource {
    const char* src;
    const char* error;
};

TEST(TextCompiler, RefusesBadSourcesWithTheLine) {
    const BadSource cases[] = {
        {"A = a\nA = again\n", "line 2: identifier 'A' already given on line 1"},
        {"ABCDEFGHIJKLMNOPQRST = x\n", "line 1: identifier 'ABCDEFGHIJKLMNOPQRST' is longer than 19 characters"},
        {"# ok\nNoEquals\n", "line 2: expected 'Identifier = text'"},
        {"= text\n", "line 1: missing identifier"},
        {"Two Words = x\n", "line 1: identifier 'Two Words' holds a blank or a non-printing character"},
        {"A = bad \\q escape\n", "line 1: unknown escape \\q"},
        {"A = ends in \\\n", "line 1: a backslash ends the text"},
    };
    for (const BadSource& c : cases) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(textc::CompileTextTable(c.src, out, error)) << c.src;
        EXPECT_EQ(error, c.error) << c.src;
    }
}

// A bucket count of 0 counts as malformed, so even a table with no entries must carry at least one
// bucket to answer kMissing.
TEST(TextCompiler, EmptySourceGivesAValidEmptyTable) {
    Bytes out;
    std::string error;
    ASSERT_TRUE(textc::CompileTextTable("# nothing yet\n", out, error)) << error;
    EXPECT_EQ(FindTextInTable(out.data(), out.size(), "Any").status, TextLookupStatus::kMissing);
}

// Lookups through the block cache: the table is the language archive's entry of the group.
class LangTextCacheTest : public LangTextTest {
protected:
    // The base SetUp goes first so that a fatal exit while the archives are opened is already
    // caught. Entries are written under their group number, while the cache is asked for
    // TextGroupResource(group). If the ASSERT fails, the test body is not run.
    void SetUp() override {
        LangTextTest::SetUp();
        ResetCacheState();
        folder_ = std::make_unique<TempDataFolder>();
        folder_->WriteArchive("quorvane.dx", {{1, PatternBytes(16, 1)}}, false);
        folder_->WriteArchive("language.dx", {{kInterfaceTextGroup, Compile(kSource)}, {20, Compile("Hello = hi\n")}}, false);
        static const char* const kList[] = {"quorvane.dx", "language.dx", nullptr};
        ASSERT_EQ(DREXL_Init(4096, 8192, 512, kList), 0);
    }
    // Undoes SetUp backwards: the cache is reset while its archive folder still exists, and the
    // exit hook goes last.
    void TearDown() override {
        ResetCacheState();
        folder_.reset();
        LangTextTest::TearDown();
    }
    std::unique_ptr<TempDataFolder> folder_;
};

TEST_F(LangTextCacheTest, GetLanguageTextReturnsACopyThatOutlivesTheTable) {
    char* copy = GetLanguageText(kInterfaceTextGroup, "StartGame");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "Start game");
    // The table was released again: memory pressure may purge it, and the copy stays.
    const uint32_t id = TextGroupResource(kInterfaceTextGroup);
    std::vector<void*> filler;
    // Takes up to 64 blocks of 256 KB and stops as soon as the table is purged. Unless the purge
    // happens, reading the copy afterwards would prove nothing, hence the check that follows.
    for (int i = 0; i < 64 && DREXL_IsLoaded(id); ++i) filler.push_back(DREXL_Alloc(256 * 1024));
    EXPECT_FALSE(DREXL_IsLoaded(id));
    EXPECT_STREQ(copy, "Start game");
    for (void* p : filler) DREXL_Free(p);
    // The copy belongs to the caller and goes back through DREXL_Free.
    DREXL_Free(copy);
}

TEST_F(LangTextCacheTest, LookupLanguageTextPointsIntoTheRequestedTable) {
    const void* table = DREXL_RequestResource(TextGroupResource(20));
    ASSERT_NE(table, nullptr);
    const char* text = LookupLanguageText(table, "Hello");
    EXPECT_STREQ(text, "hi");
    const char* base = static_cast<const char*>(table);
    // The text lies inside the requested block and past its start, where the header is. It can be
    // relied on only until the table is unrequested.
    EXPECT_TRUE(text > base && text < base + DREXL_BlockSize(table));
    EXPECT_THROW(LookupLanguageText(table, "hello"), FatalThrown);
    EXPECT_EQ(LastBox(), "Cannot find text identifier: hello");
    DREXL_UnRequest(table);
}

}  // namespace
