#pragma once
// The readable sources of the record generators: one record per line, '#' starts a comment,
// words separated by blanks, "double quotes" keep blanks inside one word, key=value words.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace datagen {

// A problem in a source, reported as "FILE:LINE: what".
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One line of a source: its positional words and its key=value words.
struct SourceLine {
    std::string file;
    int number = 0;
    std::vector<std::string> words;            // words without '=' (words[0] is the record word)
    std::map<std::string, std::string> keys;   // key=value words
    mutable std::map<std::string, bool> used;  // keys read so far

    [[noreturn]] void Fail(const std::string& what) const;
    // Positional word i as text or as an integer; missing is an error.
    const std::string& Word(size_t i) const;
    int64_t WordInt(size_t i, int64_t lo, int64_t hi) const;
    bool Has(const std::string& key) const { return keys.count(key) != 0; }
    // A key's value; missing gives the fallback (or an error when none is given).
    std::string Text(const std::string& key, std::optional<std::string> fallback = std::nullopt) const;
    int64_t Int(const std::string& key, int64_t lo, int64_t hi, std::optional<int64_t> fallback = std::nullopt) const;
    // Fails when a key was given that the generator never read (a misspelt field).
    void RequireAllKeysUsed() const;
};

// Reads a source file into lines (comments and blank lines dropped).
std::vector<SourceLine> ReadSourceLines(const std::string& path);
// Parses an integer (decimal, 0x hex, leading '-'); false when it is not one.
bool ParseInteger(const std::string& text, int64_t& out);
// Copies text into a fixed field ending with a zero byte; fails when it does not fit.
void CopyName(const SourceLine& line, char* field, size_t fieldSize, const std::string& text);
// Writes bytes to a file atomically; throws SourceError on failure.
void WriteOutput(const std::string& path, const void* data, size_t size);

}  // namespace datagen
