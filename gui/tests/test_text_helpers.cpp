// Text helpers: word wrap, deleting and inserting characters, short numbers, image sizes.
#include <climits>
#include <cstring>
#include <string>

#include "foundation/text_services.h"
#include "gui/tests/support_gui.h"

namespace {

class TextHelpers : public GuiTest {};

TEST_F(TextHelpers, FormatShortNumber) {
    // A unit starts just above its threshold, not on it: 1000 stays plain and 1001 becomes "1.0K",
    // 1000000 is "1000.0K" and 1000001 is "1.0M". INT_MIN is included because its positive value
    // does not fit in 32 bits.
    struct Case {
        int32_t value;
        const char* text;
    } cases[] = {{1000, "1000"},   {1001, "1.0K"},   {1000000, "1000.0K"}, {1000001, "1.0M"},
                 {-2500, "-2.5K"}, {0, "0"},         {1500000000, "1.5G"}, {INT_MIN, "-2.1G"}};
    for (const Case& c : cases) {
        char out[16];
        EXPECT_STREQ(FormatShortNumber(c.value, out, sizeof out), c.text) << c.value;
    }
    char tiny[3];
    EXPECT_STREQ(FormatShortNumber(123456, tiny, sizeof tiny), "12");  // cut to the buffer
}

TEST_F(TextHelpers, CountVisibleChars) {
    EXPECT_EQ(CountVisibleChars("abc"), 3);
    EXPECT_EQ(CountVisibleChars("a\nb"), 3);
    // The tab and the control byte are not counted, although the line feed above is.
    EXPECT_EQ(CountVisibleChars("a\tb\x01"), 2);
    EXPECT_EQ(CountVisibleChars("a\xC3\xA9z"), 3);  // a two-byte code counts once
    EXPECT_EQ(CountVisibleChars("a\xC3"), 2);       // a lead byte at the end counts alone
    EXPECT_EQ(CountVisibleChars(nullptr), 0);
}

TEST_F(TextHelpers, WordWrapText) {
    struct Case {
        const char* in;
        int32_t width, limit;
        const char* out;
        int result;
    } cases[] = {
        {"abcd efgh ijkl", 10, 0, "abcd efgh\nijkl", 0},
        {"abcdefghijkl", 10, 0, "abcdefghijkl", 1},
        {"abcd efgh ijkl", 10, 1, "abcd efgh\nijkl", 1},  // needs two lines, limit one
        {"abcd efgh ijkl", 10, 2, "abcd efgh\nijkl", 0},
        {"ab\ncd ef", 4, 0, "ab\ncd\nef", 0},
        {" abcdefghijkl", 10, 0, " abcdefghijkl", 1},  // a blank at index 0 counts as none
        // A long word after a break stays on one over-long line; each character past the width
        // counts another line.
        {"ab cdefghijklmn", 10, 3, "ab\ncdefghijklmn", 1},
        {"ab cdefghijklmn", 10, 4, "ab\ncdefghijklmn", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The wrapping turns blanks into line feeds in place, so each literal is copied into a
        // writable buffer.
        char buffer[64];
        std::strcpy(buffer, c.in);
        // The result is 1 when a line cannot be broken or the limit is passed, and a limit of 0
        // means none. In the last two rows the 12-letter word runs 2 past the width of 10, so 2
        // lines count as 4: limit 3 fails and limit 4 holds.
        EXPECT_EQ(WordWrapText(buffer, c.width, c.limit), c.result);
        EXPECT_STREQ(buffer, c.out);
    }
}

TEST_F(TextHelpers, DeleteAndInsertChars) {
    char text[16] = "abcdef";
    // Both indices are inclusive, so 2 to 2 removes just the c.
    DeleteChars(text, 2, 2);
    EXPECT_STREQ(text, "abdef");
    DeleteChars(text, 0, 4);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "abc");
    // An index equal to the length is allowed and appends.
    InsertChar(text, 'z', 3);
    EXPECT_STREQ(text, "abcz");
    InsertChar(text, 'y', 0);
    EXPECT_STREQ(text, "yabcz");
    struct Bad {
        int first, last;
    } bad[] = {{2, 1}, {-1, 0}, {0, 5}};
    // The text is now "yabcz", whose last index is 4, so a last of 5 is out of range.
    for (const Bad& b : bad) {
        try {
            DeleteChars(text, b.first, b.last);
            // Reached only when the call did not throw.
            ADD_FAILURE();
        } catch (const GuiFatal& f) {
            EXPECT_EQ(f.message, "Error 210: Illegal parameters");
            EXPECT_EQ(f.function, "DeleteChars");
        }
    }
    EXPECT_THROW(DeleteChars(nullptr, 0, 0), GuiFatal);
    // With five characters 5 would still append, so 6 is the first index too large.
    for (int index : {-1, 6}) {
        try {
            InsertChar(text, 'q', index);
            ADD_FAILURE();
        } catch (const GuiFatal& f) {
            EXPECT_EQ(f.message, "Error 211: Invalid parameters");
            EXPECT_EQ(f.function, "InsertChar");
        }
    }
}

TEST_F(TextHelpers, ImageSizeAndCentring) {
    int32_t w = -1, h = -1;
    // False means success here: the sizes are filled in.
    EXPECT_FALSE(GetImageSize(10070, &w, &h));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 28);
    RenderDevice = nullptr;
    w = h = -1;
    // Without a render device the call returns true and leaves both sizes at -1.
    EXPECT_TRUE(GetImageSize(10070, &w, &h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(CentreOffset(2, 28), 7);   // (28 - 13) / 2
    EXPECT_EQ(CentreOffset(1, 10), -5);  // (10 - 21) / 2 truncated toward zero
}

}  // namespace
