/*
 * Parses the line-based text sources and gives generators checked access to their values.
 * ReadSourceLines splits a file into SourceLine records; a generator then reads words and keys
 * through the accessors, which throw SourceError with file and line number when a value is missing
 * or out of range. Text and Int also note which keys were read, so RequireAllKeysUsed makes sense
 * only after the last of those reads. CopyName and WriteOutput serve the output side and report
 * failure the same way.
 */
#include "tools/datagen/source_lines.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace datagen {

void SourceLine::Fail(const std::string& what) const {
    throw SourceError(file + ":" + std::to_string(number) + ": " + what);
}

// The result refers into this line's own words, so it is valid only while the line lives
// unchanged.
const std::string& SourceLine::Word(size_t i) const {
    if (i >= words.size()) Fail("'" + (words.empty() ? std::string() : words[0]) + "' needs more values");
    return words[i];
}

int64_t SourceLine::WordInt(size_t i, int64_t lo, int64_t hi) const {
    int64_t v = 0;
    // Word(i) runs first and throws when i is too large, which is why words[i] can be used
    // directly from here on.
    if (!ParseInteger(Word(i), v)) Fail("'" + words[i] + "' is not a number");
    if (v < lo || v > hi) Fail(words[i] + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return v;
}

std::string SourceLine::Text(const std::string& key, std::optional<std::string> fallback) const {
    auto it = keys.find(key);
    if (it == keys.end()) {
        if (!fallback) Fail("missing " + key + "=");
        return *fallback;
    }
    used[key] = true;
    return it->second;
}

// Both bounds are inclusive. They apply to a value given in the source, not to the fallback, which
// is returned as it is.
int64_t SourceLine::Int(const std::string& key, int64_t lo, int64_t hi, std::optional<int64_t> fallback) const {
    auto it = keys.find(key);
    if (it == keys.end()) {
        if (!fallback) Fail("missing " + key + "=");
        return *fallback;
    }
    used[key] = true;
    int64_t v = 0;
    if (!ParseInteger(it->second, v)) Fail(key + "=" + it->second + " is not a number");
    if (v < lo || v > hi) Fail(key + "=" + it->second + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return v;
}

// Has() does not mark a key as used, so a key that is only tested for still fails here.
void SourceLine::RequireAllKeysUsed() const {
    for (const auto& [k, v] : keys)
        if (!used.count(k)) Fail("unknown field " + k + "=");
}

bool ParseInteger(const std::string& text, int64_t& out) {
    if (text.empty()) return false;
    // strtoll reports overflow only through errno and does not clear it on success, so an old
    // value would reject a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: 0x10 is 16, and a leading zero means octal, so 010 is
    // 8.
    long long v = std::strtoll(text.c_str(), &end, 0);
    // Trailing characters such as the x in 12x reject the text, and out is left untouched.
    if (errno || !end || *end) return false;
    out = v;
    return true;
}

std::vector<SourceLine> ReadSourceLines(const std::string& path) {
    auto bytes = plat::ReadWholeFile(path);
    if (!bytes) throw SourceError(path + ": cannot read");
    std::string text(bytes->begin(), bytes->end());
    std::vector<SourceLine> lines;
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string raw = text.substr(pos, nl - pos);
        pos = nl + 1;
        // Counts blank and comment lines too, so that messages match the line numbers an editor
        // shows.
        ++number;
        SourceLine line;
        line.file = path;
        line.number = number;
        size_t i = 0;
        while (i < raw.size()) {
            char c = raw[i];
            if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
            // A # starts a comment only where a word would begin; in a#b or inside quotes it is
            // kept.
            if (c == '#') break;
            std::string word;
            size_t quoteAt = std::string::npos;  // where the first quoted part begins in word
            while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '\r') {
                if (raw[i] == '"') {
                    size_t close = raw.find('"', i + 1);
                    if (close == std::string::npos) line.Fail("unclosed quote");
                    if (quoteAt == std::string::npos) quoteAt = word.size();
                    word += raw.substr(i + 1, close - i - 1);
                    i = close + 1;
                } else {
                    word += raw[i++];
                }
            }
            size_t eq = word.find('=');
            // An = makes a key only when it is not the first character and stands before any
            // quoted part: name="a = b" is a key, while "a=b" in quotes and =x stay positional
            // words.
            if (eq != std::string::npos && eq > 0 && eq < quoteAt) {
                std::string key = word.substr(0, eq);
                if (line.keys.count(key)) line.Fail("field " + key + "= given twice");
                line.keys[key] = word.substr(eq + 1);
            } else {
                line.words.push_back(word);
            }
        }
        if (!line.words.empty() || !line.keys.empty()) {
            if (line.words.empty()) line.Fail("a line must start with its record word");
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

void CopyName(const SourceLine& line, char* field, size_t fieldSize, const std::string& text) {
    // One byte is kept for the terminator, so a 50-byte field takes at most 49 characters.
    if (text.size() + 1 > fieldSize)
        line.Fail("'" + text + "' is longer than " + std::to_string(fieldSize - 1) + " characters");
    // Clearing the whole field keeps old bytes out of the tail behind the text.
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), text.size());
}

void WriteOutput(const std::string& path, const void* data, size_t size) {
    if (!plat::WriteFileAtomic(path, data, size)) throw SourceError(path + ": cannot write");
}

}  // namespace datagen
