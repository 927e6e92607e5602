// The FileParse tokenizer.
#include "foundation/fileparse.h"

#include <cstdlib>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"

namespace {

// Splits a text into runs of one character class by moving a single cursor forward. GetWord,
// GetPunct and GetInt all go through GetNextWord, which skips characters outside the class and
// then copies the run; GetQuotedString scans on its own. The skip functions read word after word
// with reporting switched off. Since the cursor is shared, each reader continues where the last
// one stopped, even after a failure.
constexpr int32_t kSkipBuffer = 1000;

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool InClass(unsigned char c, ParseClass cls) {
    switch (cls) {
        case ParseClass::kWord: return IsLetter(c) || IsDigit(c) || c == '_';
        case ParseClass::kNumber: return IsDigit(c) || c == '-';
        // Tabs, line breaks and quotes fall in this class, and so does the minus sign, which
        // kNumber accepts as well.
        case ParseClass::kPunct: return !(c == ' ' || IsLetter(c) || IsDigit(c) || c == '_');
    }
    return false;
}

// Decimal conversion with the C runtime's rules (leading minus, digits up to the first other
// character), held to the 32-bit range.
int32_t ConvertDecimal(const char* s) {
    bool negative = false;
    if (*s == '-') {
        negative = true;
        ++s;
    }
    int64_t v = 0;
    for (; IsDigit(static_cast<unsigned char>(*s)); ++s) {
        v = v * 10 + (*s - '0');
        // Holding the value at 2147483648 keeps the next multiplication within 64 bits and still
        // lets -2147483648 through exactly. The positive side is cut to 2147483647 after the sign
        // is applied.
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

FileParse::FileParse(const char* source, int parseMode) {
    if (parseMode == 0) {
        mode = 0;
        uint32_t id = static_cast<uint32_t>(std::strtoul(source, nullptr, 10));
        const void* block = DREXL_RequestResource(id);
        if (!block) FatalError("Error 204: Cannot open file for parsing", "FileParse::FileParse");
        text = static_cast<const char*>(block);
        // The block stays requested until the destructor, because text and cursor point straight
        // into it.
        length = static_cast<int32_t>(DREXL_GetSize(id));
    } else {
        mode = 1;
        size_t n = std::strlen(source);
        char* copy = static_cast<char*>(DREXL_NewHandle(&copyHandle, static_cast<int32_t>(n + 1)));
        std::memcpy(copy, source, n + 1);
        text = copy;
        // The copy includes the closing zero but the length does not, so the readers never treat
        // it as a character.
        length = static_cast<int32_t>(n);
    }
    cursor = text;
}

FileParse::FileParse(FileParseBytes bytes) {
    mode = 2;
    text = bytes.data;
    length = bytes.length > 0 ? bytes.length : 0;
    cursor = text;
}

FileParse::~FileParse() {
    // Each mode gives back only what its constructor took; borrowed bytes (mode 2) are left to the
    // caller.
    if (mode == 0 && text) DREXL_UnRequest(text);
    if (mode == 1 && text) DREXL_FreeHandle(copyHandle);
}

int FileParse::Fail(int code, const char* message) {
    // FatalError does not return, so the code reaches the caller only while reporting is off.
    if (reportErrors) FatalError(message, "GetNextWord");
    return code;
}

int FileParse::GetNextWord(char* buffer, int32_t size, ParseClass cls) {
    const char* end = text + length;
    if (cursor >= end) return Fail(kParseEnd, "Error 207: End of File");
    while (!InClass(static_cast<unsigned char>(*cursor), cls)) {
        ++cursor;
        if (cursor >= end) return Fail(kParseEnd, "Error 205: End of File");
    }
    int32_t used = 0;
    while (cursor < end && InClass(static_cast<unsigned char>(*cursor), cls)) {
        // Room is needed for this character and the closing zero. With size 4 and the word
        // "abcde", "abc" is stored and kParseBufferFull returned; the cursor stays on "d", so the
        // next GetWord gives "de".
        if (buffer && size - used < 2) {
            if (size > 0) buffer[used] = 0;
            return Fail(kParseBufferFull, "Error 206: Buffer overflow");
        }
        if (buffer) buffer[used++] = *cursor;
        ++cursor;
    }
    if (buffer) buffer[used] = 0;
    return kParseOk;
}

int FileParse::GetWord(char* buffer, int32_t size) { return GetNextWord(buffer, size, ParseClass::kWord); }

int FileParse::GetPunct(char* buffer, int32_t size) {
    return GetNextWord(buffer, size, ParseClass::kPunct);
}

int FileParse::GetInt(int32_t* value) {
    char digits[kSkipBuffer];
    int r = GetNextWord(digits, sizeof digits, ParseClass::kNumber);
    // The run may hold a minus anywhere, and the conversion stops at the first one after a digit:
    // "12-5" is read as one run and gives 12.
    if (r == kParseOk && value) *value = ConvertDecimal(digits);
    return r;
}

int FileParse::ReadWordQuietly(char* buffer, int32_t size) {
    uint8_t saved = reportErrors;
    // Reaching the end is a normal outcome of a search, so it must not become a fatal error here;
    // the caller's setting is put back afterwards.
    reportErrors = 0;
    int r = GetNextWord(buffer, size, ParseClass::kWord);
    reportErrors = saved;
    return r;
}

int FileParse::SkipTo(const char* word) {
    char buffer[kSkipBuffer];
    while (ReadWordQuietly(buffer, sizeof buffer) == kParseOk) {
        // Whole words are compared with regard to case, so "node" matches neither "Node" nor
        // "node2".
        if (std::strcmp(buffer, word) == 0) return 0;
    }
    return 1;
}

int FileParse::SkipToUnless(const char* word, const char* stop) {
    char buffer[kSkipBuffer];
    while (ReadWordQuietly(buffer, sizeof buffer) == kParseOk) {
        if (std::strcmp(buffer, stop) == 0) return 1;
        if (std::strcmp(buffer, word) == 0) return 0;
    }
    return 1;
}

int FileParse::GetQuotedString(char* buffer, int32_t size) {
    const char* end = text + length;
    for (;;) {
        if (cursor >= end) return Fail(kParseEnd, "Error 209: End of File");
        // The cursor moves past the opening quote before the test ends the loop, so copying starts
        // at the first character inside.
        if (*cursor++ == '"') break;
    }
    int32_t used = 0;
    while (cursor < end && *cursor != '"') {
        if (buffer && size - used < 2) {
            if (size > 0) buffer[used] = 0;
            return Fail(kParseBufferFull, "Error 208: Buffer overflow");
        }
        if (buffer) buffer[used++] = *cursor;
        ++cursor;
    }
    if (buffer) buffer[used] = 0;
    return kParseOk;
}
