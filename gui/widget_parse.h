#pragma once
// Small readers and record helpers shared by the widget classes' statement readers and record
// writers (check boxes, sliders and the other value and simple widgets).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/fileparse.h"
#include "gui/dialog_reader.h"
#include "gui/widget.h"

namespace widget_parse {

inline bool Int(FileParse& p, int32_t* v) { return p.GetInt(v) == kParseOk; }

// A quoted string; the cursor is left past its closing quote.
inline bool Quoted(FileParse& p, std::string& out) {
    char buffer[256];
    if (p.GetQuotedString(buffer, sizeof buffer) != kParseOk) return false;
    if (p.cursor < p.text + p.length && *p.cursor == '"') ++p.cursor;
    out = buffer;
    return true;
}

inline bool Word(FileParse& p, std::string& out) {
    char buffer[256];
    if (p.GetWord(buffer, sizeof buffer) != kParseOk) return false;
    out = buffer;
    return true;
}

// Four numbers x, y, w, h.
inline bool Rect(FileParse& p, ControlDef& d) {
    return Int(p, &d.x) && Int(p, &d.y) && Int(p, &d.width) && Int(p, &d.height);
}

// Whether `word` comes before `stop` from the cursor (the cursor is left where it was).
inline bool Before(FileParse& p, const char* word, const char* stop) {
    const char* at = p.cursor;
    const uint8_t report = p.reportErrors;
    p.reportErrors = 0;
    const bool found = p.SkipToUnless(word, stop) == 0;
    p.cursor = at;
    p.reportErrors = report;
    return found;
}

// Moves the cursor past the next `word`; false (cursor unchanged) when there is none.
inline bool PastWord(FileParse& p, const char* word) {
    const char* at = p.cursor;
    const uint8_t report = p.reportErrors;
    p.reportErrors = 0;
    const bool found = p.SkipTo(word) == 0;
    if (!found) p.cursor = at;
    p.reportErrors = report;
    return found;
}

// Whether the word WS_TABSTOP comes before the next statement keyword (or END): a style list
// that lacks it must not be read on into the following statements.
inline bool TabStopInStatement(FileParse& p) {
    const char* at = p.cursor;
    const uint8_t report = p.reportErrors;
    p.reportErrors = 0;
    bool found = false;
    char word[256];
    while (p.GetWord(word, sizeof word) == kParseOk) {
        if (std::strcmp(word, "WS_TABSTOP") == 0) {
            found = true;
            break;
        }
        if (IsStatementKeyword(word)) break;
    }
    p.cursor = at;
    p.reportErrors = report;
    return found;
}

inline void PutI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
inline int32_t GetI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void PutU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint16_t GetU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The compiler's record: `size` zero bytes with the common head of the definition (x, y, w, h,
// id, font index 0, white, visible, kind).
inline void DefHead(const ControlDef& d, std::vector<uint8_t>& raw, int32_t size) {
    raw.assign(size_t(size), 0);
    PutI32(&raw[4], d.x);
    PutI32(&raw[8], d.y);
    PutI32(&raw[12], d.width);
    PutI32(&raw[16], d.height);
    std::strncpy(reinterpret_cast<char*>(&raw[21]), d.id.c_str(), kWidgetIdMaxLength);
    raw[56] = raw[57] = raw[58] = 255;
    raw[59] = 1;
    raw[60] = d.kind;
}

// A text identifier field of `bytes` bytes (the identifier cut to bytes - 1).
inline void PutText(uint8_t* p, const std::string& text, size_t bytes) {
    std::memset(p, 0, bytes);
    std::memcpy(p, text.data(), text.size() < bytes - 1 ? text.size() : bytes - 1);
}
inline std::string GetText(const uint8_t* p, size_t bytes) {
    size_t n = 0;
    while (n < bytes && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n == bytes ? bytes - 1 : n);
}

// Appends a widget's raw image.
inline int32_t Append(std::vector<uint8_t>& out, const uint8_t* raw, int32_t size) {
    out.insert(out.end(), raw, raw + size);
    return size;
}

// The looked-up text of a text identifier (empty identifier: empty text), cut to `limit`
// characters.
std::string LookedUp(const std::string& identifier, size_t limit);
// The size of an interface image (0, 0 without a device).
void ImageSize(uint32_t id, int32_t* w, int32_t* h);
// A packed colour (red in the low byte).
inline uint32_t Packed(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

}  // namespace widget_parse
