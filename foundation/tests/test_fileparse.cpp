// The FileParse tokenizer: its character classes, buffer limits, skipping, quoted strings,
// texts that do not end with a zero byte, the fatal reports when reporting is on, and texts
// from an archive resource or a private copy.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/fileparse.h"
#include "foundation/tests/test_archive_support.h"
#include "platform/msgbox.h"

namespace {

// Empty because these tests read the caption and text of the recorded box instead of the exit
// code.
struct FatalThrown {};
[[noreturn]] void ThrowOnFatal(int) { throw FatalThrown{}; }

// A text in a heap block of exactly its length, with no closing zero, so that any read past
// the end is caught by the address sanitizer.
class ExactText {
public:
    // An empty text still gets a block of one byte, but size_ stays 0, so the parser is told there
    // is nothing to read.
    explicit ExactText(const std::string& s) : bytes_(new char[s.size() ? s.size() : 1]), size_(int32_t(s.size())) {
        std::memcpy(bytes_.get(), s.data(), s.size());
    }
    // Hands out the raw pointer without giving up ownership, so the ExactText must outlive the
    // parser that reads it.
    FileParseBytes Bytes() const { return FileParseBytes{bytes_.get(), size_}; }

private:
    std::unique_ptr<char[]> bytes_;
    int32_t size_;
};

// One reader call and what it must give.
enum class Op { Word, Int, Punct, Quoted, SkipTo, SkipToUnless };
// The defaults let a row name only the fields its reader uses.
struct Step {
    Op op;
    // 0 means the reader found what it wanted and 2 that the token did not fit the buffer. 1 means
    // the text ran out or, for SkipToUnless, that the stop word came first.
    int result;
    const char* text = "";  // the token (Word, Punct, Quoted) or the word (SkipTo...)
    int32_t value = 0;      // Int: the number; SkipToUnless: unused
    const char* stop = "";  // SkipToUnless: the stop word
    int32_t size = 64;      // buffer size
};
struct Case {
    const char* name;
    const char* text;
    std::vector<Step> steps;
};

// Steps of a case share one cursor. Buffer sizes include the closing zero: with 5 bytes "HELL"
// fits, while "HELLO" gives 2 and leaves "HELL". Blanks separate tokens and are dropped from
// punctuation, but line breaks and tabs are kept. After a quoted string the cursor stands on the
// closing quote, so the next punctuation is the quote and the comma. Numbers outside 32 bits stop
// at the nearest limit; the lowest is written as -2147483647 - 1 because 2147483648 does not fit
// an int.
const Case kCases[] = {
    {"word then negative number", "PUSHBUTTON -12",
     {{Op::Word, 0, "PUSHBUTTON"}, {Op::Int, 0, "", -12}, {Op::Word, 1}}},
    {"digits then letters", "123abc",
     {{Op::Int, 0, "", 123}, {Op::Word, 0, "abc"}, {Op::Int, 1}}},
    {"words hold digits and underscores", "  IDC_OK2,x",
     {{Op::Word, 0, "IDC_OK2"}, {Op::Punct, 0, ","}, {Op::Word, 0, "x"}}},
    {"punctuation keeps line breaks and tabs", "a \r\n\t;b",
     {{Op::Word, 0, "a"}, {Op::Punct, 0, "\r\n\t;"}, {Op::Word, 0, "b"}}},
    {"five-byte buffer on a five-letter word", "HELLO",
     {{Op::Word, 2, "HELL", 0, "", 5}}},
    {"five-byte buffer on a four-letter word", "HELL",
     {{Op::Word, 0, "HELL", 0, "", 5}}},
    {"one-byte buffer cannot hold a character", "A",
     {{Op::Word, 2, "", 0, "", 1}}},
    {"skip to a word leaves the cursor behind it", "BEGIN a b END tail",
     {{Op::SkipTo, 0, "END"}, {Op::Word, 0, "tail"}}},
    {"skip to a missing word ends", "BEGIN a b",
     {{Op::SkipTo, 1, "END"}, {Op::Word, 1}}},
    {"skip is case-sensitive", "end END x",
     {{Op::SkipTo, 0, "END"}, {Op::Word, 0, "x"}}},
    {"stop word first", "BEGIN x END",
     {{Op::SkipToUnless, 1, "END", 0, "BEGIN"}, {Op::Word, 0, "x"}}},
    {"word before the stop word", "a END BEGIN",
     {{Op::SkipToUnless, 0, "END", 0, "BEGIN"}, {Op::Word, 0, "BEGIN"}}},
    {"stop wins when both are the same", "END x",
     {{Op::SkipToUnless, 1, "END", 0, "END"}, {Op::Word, 0, "x"}}},
    {"quoted string keeps its blank", "CAPTION \"Hello world\", 5",
     {{Op::Word, 0, "CAPTION"}, {Op::Quoted, 0, "Hello world"}, {Op::Punct, 0, "\","}, {Op::Int, 0, "", 5}}},
    {"quoted string without its closing quote", "x \"open to the end",
     {{Op::Quoted, 0, "open to the end"}, {Op::Word, 1}}},
    {"no opening quote", "no quotes here",
     {{Op::Quoted, 1}}},
    {"quoted string too long for the buffer", "\"abcdef\"",
     {{Op::Quoted, 2, "abc", 0, "", 4}}},
    {"empty text", "",
     {{Op::Word, 1}, {Op::Int, 1}, {Op::Punct, 1}, {Op::Quoted, 1}, {Op::SkipTo, 1, "A"}}},
    {"only blanks", "    ",
     {{Op::Word, 1}, {Op::Punct, 1}}},
    {"word at the very end", "  last",
     {{Op::Word, 0, "last"}, {Op::Word, 1}}},
    {"number at the very end", "=42",
     {{Op::Int, 0, "", 42}, {Op::Int, 1}}},
    {"number beyond 32 bits is held", "99999999999 -99999999999",
     {{Op::Int, 0, "", 2147483647}, {Op::Int, 0, "", -2147483647 - 1}}},
};

void RunSteps(const Case& c) {
    ExactText text(c.text);
    // One parser serves all steps, so each reader starts where the one before it stopped.
    FileParse fp(text.Bytes());
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i));
        // A vector would start out as zeros and hide a missing closing zero; with '#' everywhere,
        // the reader has to write its own.
        std::vector<char> buffer(size_t(s.size) + 1, '#');
        // A marker that no case expects as a number: when GetInt fails, it must leave the caller's
        // value alone.
        int32_t value = -777;
        int r = -1;
        switch (s.op) {
            case Op::Word: r = fp.GetWord(buffer.data(), s.size); break;
            case Op::Int: r = fp.GetInt(&value); break;
            case Op::Punct: r = fp.GetPunct(buffer.data(), s.size); break;
            case Op::Quoted: r = fp.GetQuotedString(buffer.data(), s.size); break;
            case Op::SkipTo: r = fp.SkipTo(s.text); break;
            case Op::SkipToUnless: r = fp.SkipToUnless(s.text, s.stop); break;
        }
        EXPECT_EQ(r, s.result);
        if (s.op == Op::Int) {
            EXPECT_EQ(value, s.result == 0 ? s.value : -777);
        }
        // Result 2 is compared too, since a token that was cut short must still be closed with a
        // zero. After result 1 the buffer is not looked at.
        if ((s.op == Op::Word || s.op == Op::Punct || s.op == Op::Quoted) && r != 1) {
            EXPECT_STREQ(buffer.data(), s.text);
        }
        // Whatever the result, the cursor must not pass the end of the text.
        EXPECT_GE(fp.Remaining(), 0);
    }
}

TEST(FileParseCases, EachReaderFollowsItsCharacterClass) {
    for (const Case& c : kCases) RunSteps(c);
}

TEST(FileParse, NullBufferSkipsTheRun) {
    ExactText text("first second");
    FileParse fp(text.Bytes());
    // With no buffer the size of 0 is not an overflow: "first" is passed over and the cursor moves
    // on.
    EXPECT_EQ(fp.GetNextWord(nullptr, 0, ParseClass::kWord), kParseOk);
    char word[16];
    EXPECT_EQ(fp.GetWord(word, sizeof word), kParseOk);
    EXPECT_STREQ(word, "second");
}

TEST(FileParse, OverlongWordEndsSkippingAsTheEndOfTextDoes) {
    // The run of 1200 letters is longer than a word SkipTo can take, so the search gives up with 1
    // although TARGET stands behind it. Callers cannot tell this from a word that is missing.
    std::string text = std::string(1200, 'a') + " TARGET";
    ExactText t(text);
    FileParse fp(t.Bytes());
    EXPECT_EQ(fp.SkipTo("TARGET"), 1);
}

class FileParseReporting : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::ClearRecordedBoxes();
        // Fatal reports now throw FatalThrown out of the reader, which lets one test try several
        // of them.
        SetFatalExitHook(ThrowOnFatal);
    }
    void TearDown() override { SetFatalExitHook(nullptr); }
    // Joins caption and text as "caption: text"; an empty string means that nothing was reported.
    std::string LastBox() {
        const auto& boxes = plat::RecordedBoxes();
        return boxes.empty() ? std::string() : boxes.back().caption + ": " + boxes.back().text;
    }
};

TEST_F(FileParseReporting, FailuresAreFatalWithTheirNumbers) {
    struct Report {
        const char* text;
        int which;  // 0 word, 1 word with a 2-byte buffer, 2 quoted, 3 quoted with a 2-byte buffer
        const char* box;
    };
    // Blanks followed by the end give 205, while a text already at its end gives 207. Quoted
    // strings have their own numbers, 208 and 209, but the caption is GetNextWord for them too.
    const Report reports[] = {
        {"   ", 0, "GetNextWord: Error 205: End of File"},
        {"", 0, "GetNextWord: Error 207: End of File"},
        {"abc", 1, "GetNextWord: Error 206: Buffer overflow"},
        {"\"abc\"", 3, "GetNextWord: Error 208: Buffer overflow"},
        {"abc", 2, "GetNextWord: Error 209: End of File"},
    };
    for (const Report& rep : reports) {
        ExactText text(rep.text);
        FileParse fp(text.Bytes());
        // Reporting is switched on per parser; the cases above leave it alone and get result codes
        // instead of boxes.
        fp.reportErrors = 1;
        char buffer[64];
        // Two bytes hold one character and the closing zero, so "abc" cannot fit.
        int32_t size = (rep.which == 1 || rep.which == 3) ? 2 : int32_t(sizeof buffer);
        if (rep.which <= 1) {
            EXPECT_THROW(fp.GetWord(buffer, size), FatalThrown) << rep.box;
        } else {
            EXPECT_THROW(fp.GetQuotedString(buffer, size), FatalThrown) << rep.box;
        }
        EXPECT_EQ(LastBox(), rep.box);
    }
}

TEST_F(FileParseReporting, SkippingToTheEndIsAResultNotAReport) {
    ExactText text("a b c");
    FileParse fp(text.Bytes());
    fp.reportErrors = 1;
    EXPECT_EQ(fp.SkipTo("z"), 1);
    // The search before this used up the text, so this one starts at the end and also gives 1.
    EXPECT_EQ(fp.SkipToUnless("z", "y"), 1);
    EXPECT_TRUE(plat::RecordedBoxes().empty());
}

TEST(FileParseDeath, ReadingPastTheEndWithReportingEndsTheProgram) {
    // No throwing hook is installed here, so the report ends the child process. The first read
    // stops exactly at the end of "word", which is why the second reports 207 and not 205.
    EXPECT_EXIT(
        {
            ExactText text("word");
            FileParse fp(text.Bytes());
            fp.reportErrors = 1;
            char buffer[16];
            fp.GetWord(buffer, sizeof buffer);
            fp.GetWord(buffer, sizeof buffer);
        },
        ::testing::ExitedWithCode(kFatalExitCode), "GetNextWord: Error 207: End of File");
}

// Texts from the block cache: a resource named by its decimal number, and a private copy.
class FileParseCacheTest : public FileParseReporting {
protected:
    void SetUp() override {
        // The base comes first so that boxes are recorded and fatal reports throw before the cache
        // is touched. The archives have to be written before DREXL_Init opens them by name.
        FileParseReporting::SetUp();
        ResetCacheState();
        folder_ = std::make_unique<TempDataFolder>();
        const std::string stock = "Base 72\nFuel 500";  // no closing zero in the archive
        // Resource 10162 holds the 16 bytes of the text, and 11 exists but is empty, for the test
        // of a resource that cannot be opened.
        folder_->WriteArchive("quorvane.dx", {{10162, Bytes(stock.begin(), stock.end())}, {11, Bytes()}}, false);
        folder_->WriteArchive("language.dx", {{1, PatternBytes(4, 1)}}, false);
        // The list of archive names ends with a null pointer.
        static const char* const kList[] = {"quorvane.dx", "language.dx", nullptr};
        ASSERT_EQ(DREXL_Init(4096, 8192, 512, kList), 0);
    }
    void TearDown() override {
        // Undone in reverse order: the cache lets go of the archives before their folder is
        // removed.
        ResetCacheState();
        folder_.reset();
        FileParseReporting::TearDown();
    }
    std::unique_ptr<TempDataFolder> folder_;
};

TEST_F(FileParseCacheTest, ResourceTextIsHeldWhileParsedAndReleasedAfter) {
    {
        // With 0 as the second argument the string is the decimal number of a resource; with 1, as
        // in the last test, it is the text itself. The inner braces end the parser's life before
        // the request count is checked again.
        FileParse fp("10162", 0);
        EXPECT_EQ(fp.length, 16);
        // The parser holds one request on the block as long as it lives, which keeps the text in
        // place while it is read.
        EXPECT_EQ(DREXL_RequestCount(fp.text), 1);
        char word[16];
        int32_t n = 0;
        EXPECT_EQ(fp.GetWord(word, sizeof word), kParseOk);
        EXPECT_STREQ(word, "Base");
        EXPECT_EQ(fp.GetInt(&n), kParseOk);
        EXPECT_EQ(n, 72);
        EXPECT_EQ(fp.SkipTo("Fuel"), 0);
        EXPECT_EQ(fp.GetInt(&n), kParseOk);
        EXPECT_EQ(n, 500);
        EXPECT_EQ(fp.GetWord(word, sizeof word), kParseEnd);
    }
    // The request made here counts as one. A parser that had kept its own would make this 2.
    EXPECT_EQ(DREXL_RequestCount(DREXL_RequestResource(10162)), 1);  // only this request now
    DREXL_UnRequestResource(10162);
}

TEST_F(FileParseCacheTest, EmptyResourceCannotBeOpened) {
    // The resource is found but has length 0. The report comes from the constructor, before a
    // caller could set reportErrors.
    EXPECT_THROW(FileParse("11", 0), FatalThrown);
    EXPECT_EQ(LastBox(), "FileParse::FileParse: Error 204: Cannot open file for parsing");
}

TEST_F(FileParseCacheTest, MemoryTextIsAPrivateCopy) {
    char source[] = "LTEXT \"Name\"";
    FileParse fp(source, 1);
    // Overwrites all but the closing zero, so the reads below succeed only from the parser's own
    // copy.
    std::memset(source, 'x', sizeof source - 1);  // the parser no longer depends on it
    // Five letters, a blank and six characters for the quoted name; the closing zero is not
    // counted.
    EXPECT_EQ(fp.length, 12);
    EXPECT_NE(fp.text, source);
    char buffer[16];
    EXPECT_EQ(fp.GetWord(buffer, sizeof buffer), kParseOk);
    EXPECT_STREQ(buffer, "LTEXT");
    EXPECT_EQ(fp.GetQuotedString(buffer, sizeof buffer), kParseOk);
    EXPECT_STREQ(buffer, "Name");
}

}  // namespace
