#pragma once
// FileParse: reads words, numbers, punctuation runs and quoted strings from a text held in an
// archive resource or in memory. It has no grammar; callers drive it token by token. No reader
// looks past the text's length, so a resource need not end with a zero byte.
#include <cstdint>

// Result codes of every reader.
enum : int { kParseOk = 0, kParseEnd = 1, kParseBufferFull = 2 };

// The character classes of the readers.
enum class ParseClass {
    kWord,    // letters, digits and underscore
    kNumber,  // digits and the minus sign
    kPunct,   // everything that is not a blank, a letter, a digit or an underscore
};

// A borrowed run of bytes to parse in place (the caller keeps it alive).
struct FileParseBytes {
    const char* data;
    int32_t length;
};

class FileParse {
public:
    // Mode 0: `text` is the decimal number of an archive resource, requested and kept requested;
    // a request that gives nothing is fatal "Error 204". Mode 1: `text` is copied into a new
    // dynamic block. Error reporting starts off.
    FileParse(const char* text, int mode);
    // Parses borrowed bytes without a copy (tests, and texts already in memory).
    explicit FileParse(FileParseBytes bytes);
    // Releases the resource (mode 0) or frees the copy (mode 1).
    ~FileParse();
    FileParse(const FileParse&) = delete;
    FileParse& operator=(const FileParse&) = delete;

    // The next run of characters of the class into buffer (size counts the closing zero), or
    // skipped when buffer is null.
    int GetNextWord(char* buffer, int32_t size, ParseClass cls);
    // The next word (letters, digits, underscore).
    int GetWord(char* buffer, int32_t size);
    // The next number run (digits and minus), converted as a decimal integer; value is set only
    // on success.
    int GetInt(int32_t* value);
    // The next punctuation run.
    int GetPunct(char* buffer, int32_t size);
    // 0 when a word equal to `word` was read (the cursor is left behind it), 1 at the end.
    int SkipTo(const char* word);
    // 0 when `word` comes first, 1 when `stop` comes first or the text ends; the stop word wins
    // when both are the same.
    int SkipToUnless(const char* word, const char* stop);
    // The next text between double quotes; the cursor is left on the closing quote.
    int GetQuotedString(char* buffer, int32_t size);

    // Characters left after the cursor.
    int32_t Remaining() const { return static_cast<int32_t>(text + length - cursor); }

    const char* text = nullptr;    // start of the text
    const char* cursor = nullptr;  // next character to look at
    uint8_t reportErrors = 0;      // 1: a failure is a fatal error; 0: only the result code tells
    int32_t length = 0;            // characters of the text
    uint8_t mode = 0;              // 0 resource held requested, 1 private copy, 2 borrowed bytes
    uint16_t copyHandle = 0;       // dynamic handle of the private copy (mode 1)

private:
    int Fail(int code, const char* message);
    int ReadWordQuietly(char* buffer, int32_t size);
};
