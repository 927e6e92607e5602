#pragma once
// The text-table compiler: a readable source of one text group -> the hashed table that the
// language lookup reads. Shared by the textc tool and the tests that build tables in memory.
//
// Source: one text per line, "Identifier = text". Blank lines and lines whose first non-blank
// character is '#' are ignored. The text is what follows the '=' with surrounding blanks and tabs
// removed; inside it \n is a line break, \t a tab, \s a blank (to keep leading or trailing
// blanks) and \\ a backslash. Identifiers are 1 to 19 characters without blanks or '=' and are
// unique within the group.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace textc {

// One text of a group.
struct TextSourceEntry {
    std::string id;
    std::string text;
    int line = 0;
};

// Parses a source; on failure returns false with "line N: problem" in error.
inline bool ParseTextSource(std::string_view src, std::vector<TextSourceEntry>& out, std::string& error) {
    out.clear();
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= src.size()) {
        size_t nl = src.find('\n', pos);
        std::string_view line = src.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? src.size() + 1 : nl + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (!line.empty() && blank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail("expected 'Identifier = text'");
        std::string_view id = line.substr(0, eq), raw = line.substr(eq + 1);
        while (!id.empty() && blank(id.back())) id.remove_suffix(1);
        while (!raw.empty() && blank(raw.front())) raw.remove_prefix(1);
        while (!raw.empty() && blank(raw.back())) raw.remove_suffix(1);
        if (id.empty()) return fail("missing identifier");
        if (id.size() > 19) return fail("identifier '" + std::string(id) + "' is longer than 19 characters");
        for (char c : id)
            if (blank(c) || static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) > 126)
                return fail("identifier '" + std::string(id) + "' holds a blank or a non-printing character");
        TextSourceEntry e;
        e.id = std::string(id);
        e.line = lineNo;
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c != '\\') {
                e.text += c;
                continue;
            }
            if (++i == raw.size()) return fail("a backslash ends the text");
            switch (raw[i]) {
                case 'n': e.text += '\n'; break;
                case 't': e.text += '\t'; break;
                case 's': e.text += ' '; break;
                case '\\': e.text += '\\'; break;
                default: return fail(std::string("unknown escape \\") + raw[i]);
            }
        }
        for (const TextSourceEntry& other : out)
            if (other.id == e.id)
                return fail("identifier '" + e.id + "' already given on line " + std::to_string(other.line));
        out.push_back(std::move(e));
    }
    return true;
}

// The sum of the identifier's bytes as unsigned values (the lookup's hash).
inline uint32_t HashTextId(std::string_view id) {
    uint32_t sum = 0;
    for (unsigned char c : id) sum += c;
    return sum;
}

// A bucket count for n texts: the smallest prime not below n (at least 1).
inline int32_t ChooseBucketCount(size_t n) {
    auto prime = [](size_t v) {
        if (v < 2) return false;
        for (size_t d = 2; d * d <= v; ++d)
            if (v % d == 0) return false;
        return true;
    };
    size_t b = n < 2 ? 1 : n;
    if (b > 1)
        while (!prime(b)) ++b;
    return static_cast<int32_t>(b);
}

// Builds the table bytes. buckets 0 chooses the count; a chain keeps the source order.
inline std::vector<uint8_t> BuildTextTable(const std::vector<TextSourceEntry>& entries, int32_t buckets = 0) {
    if (buckets <= 0) buckets = ChooseBucketCount(entries.size());
    const int32_t n = static_cast<int32_t>(entries.size());
    const int32_t bucketOff = 0, entryOff = 4 * buckets, stringOff = entryOff + 36 * n;
    std::vector<uint8_t> out(20 + size_t(stringOff), 0);
    auto put = [&out](size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(uint32_t(v) >> (8 * i));
    };
    put(0, buckets);
    put(4, bucketOff);
    put(8, n);
    put(12, entryOff);
    put(16, stringOff);
    std::vector<int32_t> tail(size_t(buckets), -1);
    for (int32_t b = 0; b < buckets; ++b) put(20 + size_t(bucketOff) + 4 * size_t(b), -1);
    std::string strings;
    for (int32_t i = 0; i < n; ++i) {
        const TextSourceEntry& e = entries[size_t(i)];
        size_t at = 20 + size_t(entryOff) + 36 * size_t(i);
        for (size_t k = 0; k < e.id.size() && k < 19; ++k) out[at + k] = static_cast<uint8_t>(e.id[k]);
        put(at + 20, static_cast<int32_t>(strings.size()));
        put(at + 32, -1);
        strings += e.text;
        strings += '\0';
        uint32_t b = HashTextId(e.id) % uint32_t(buckets);
        if (tail[b] < 0)
            put(20 + size_t(bucketOff) + 4 * size_t(b), i);
        else
            put(20 + size_t(entryOff) + 36 * size_t(tail[b]) + 32, i);
        tail[b] = i;
    }
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

// Parses and builds in one step.
inline bool CompileTextTable(std::string_view src, std::vector<uint8_t>& out, std::string& error,
                             int32_t buckets = 0) {
    std::vector<TextSourceEntry> entries;
    if (!ParseTextSource(src, entries, error)) return false;
    out = BuildTextTable(entries, buckets);
    return true;
}

}  // namespace textc
