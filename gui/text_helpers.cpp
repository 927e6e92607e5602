/*
 * Independent helpers that edit C strings in place, shorten numbers and ask the font or render
 * device for sizes. Insertion and deletion build the result in a string copy, then write it back
 * with its terminator over the caller's buffer. No state is kept here between calls.
 */
#include "gui/text_helpers.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/services.h"
#include "flight/services.h"
#include "foundation/errors.h"
#include "foundation/text_services.h"

// Tracks the length of the current line and the last blank in it. With width 4, "ab cd" overflows
// at 'd' (length 5), so the blank at 2 becomes a newline and the new line already holds i -
// lastBlank = 2 characters.
int WordWrapText(char* text, int32_t width, int32_t lineLimit) {
    if (!text) return 0;
    const int32_t n = CountVisibleChars(text);
    int32_t lineLength = 1, lines = 1, lastBlank = -1;
    for (int32_t i = 0; i < n && text[i]; ++i) {
        const char c = text[i];
        if (c == ' ') {
            if (i != 0) lastBlank = i;
        } else if (c == '\n') {
            lineLength = 0;
            // A blank before an existing newline must not be used to break the line after it.
            lastBlank = -1;
            ++lines;
        }
        if (lineLength > width) {
            if (lastBlank < 0) return 1;
            text[lastBlank] = '\n';
            ++lines;
            lineLength = i - lastBlank;
        }
        ++lineLength;
    }
    return (lineLimit > 0 && lines > lineLimit) ? 1 : 0;
}

void DeleteChars(char* text, int32_t first, int32_t last) {
    if (!text || last < first || first < 0 || size_t(last) >= std::strlen(text))
        FatalError("Error 210: Illegal parameters", "DeleteChars");
    std::string copy(text);
    // Both ends are included, hence the + 1: first 1, last 2 turns "abcd" into "ad".
    copy.erase(size_t(first), size_t(last - first + 1));
    std::memcpy(text, copy.c_str(), copy.size() + 1);
}

void InsertChar(char* text, char character, int32_t index) {
    if (!text || index < 0 || size_t(index) > std::strlen(text))
        FatalError("Error 211: Invalid parameters", "InsertChar");
    std::string copy(text);
    copy.insert(copy.begin() + index, character);
    std::memcpy(text, copy.c_str(), copy.size() + 1);
}

char* FormatShortNumber(int32_t value, char* out, size_t size) {
    if (!out || size == 0) return out;
    // Widened to 64 bits because the lowest int32 has no positive counterpart in 32 bits.
    const int64_t m = value < 0 ? -int64_t(value) : int64_t(value);
    const char* sign = value < 0 ? "-" : "";
    // The limits are exclusive: 1000 prints in full, 1001 as "1.0K", and exactly 1000000 as
    // "1000.0K".
    if (m > 1000000000)
        std::snprintf(out, size, "%s%1.1fG", sign, double(m) / 1e9);
    else if (m > 1000000)
        std::snprintf(out, size, "%s%1.1fM", sign, double(m) / 1e6);
    else if (m <= 1000)
        std::snprintf(out, size, "%s%" PRId64, sign, m);
    else
        std::snprintf(out, size, "%s%1.1fK", sign, double(m) / 1e3);
    return out;
}

bool GetImageSize(uint32_t imageId, int32_t* width, int32_t* height) {
    if (!RenderDevice) return true;
    float size[2] = {0, 0};
    RenderDevice->getImageSize(imageId, size);
    if (width) *width = int32_t(size[0]);
    if (height) *height = int32_t(size[1]);
    return false;
}

int32_t CentreOffset(int32_t bitmapFont, int32_t height) {
    int32_t cw = 0, ch = 0;
    GetFontCellSize(&cw, &ch, bitmapFont);
    // Negative when the font cell is taller than the space: height 10 with a cell of 13 gives -1.
    return (height - ch) / 2;
}

void PlaySystemBeep() {
    std::fputc('\a', stderr);
    std::fflush(stderr);
}
