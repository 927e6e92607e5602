// The story content tables: the five personal-name rows, the six ship-name pools and the design
// pools, from data/story/story-tables.txt into a C++ source of the story library. Every count
// and length is checked here, so the program can trust its tables.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "tools/datagen/generators.h"
#include "tools/datagen/source_lines.h"

namespace datagen {

namespace {

constexpr int kFirstCounts[5] = {39, 14, 21, 24, 26};
constexpr int kLastCounts[5] = {29, 14, 21, 23, 25};
constexpr int kPoolCounts[6] = {6, 41, 39, 34, 36, 112};
constexpr size_t kMaxShipName = 29;
constexpr size_t kMaxPersonalPart = 14;  // two parts and a blank fit the 30-byte name field

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void CheckText(const SourceLine& line, const std::string& text, size_t max) {
    if (text.empty()) line.Fail("empty name");
    if (text.size() > max) line.Fail("'" + text + "' is longer than " + std::to_string(max) + " characters");
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) line.Fail("'" + text + "' holds a character that is not plain printable text");
}

}  // namespace

void GenerateStoryTables(const std::string& source, const std::string& designs, const std::string& out) {
    std::map<std::string, int> designCount;
    for (const SourceLine& line : ReadSourceLines(designs))
        if (line.Word(0) == "design") ++designCount[line.Word(1)];

    std::vector<std::string> first[5], last[5], pools[6];
    std::vector<std::vector<int64_t>> designPools;
    std::set<std::string> seenShips;
    for (const SourceLine& line : ReadSourceLines(source)) {
        const std::string& word = line.Word(0);
        if (word == "first" || word == "last") {
            const int row = static_cast<int>(line.WordInt(1, 0, 4));
            const std::string& name = line.Word(2);
            CheckText(line, name, kMaxPersonalPart);
            (word == "first" ? first : last)[row].push_back(name);
        } else if (word == "pool") {
            const int pool = static_cast<int>(line.WordInt(1, 1, 6));
            const std::string& name = line.Word(2);
            CheckText(line, name, kMaxShipName);
            if (!seenShips.insert(name).second) line.Fail("ship name '" + name + "' is given twice");
            pools[pool - 1].push_back(name);
        } else if (word == "designs") {
            std::vector<int64_t> ids;
            for (size_t i = 1; i < line.words.size(); ++i) {
                const int64_t id = line.WordInt(i, 1, 0x7FFFFFFF);
                const auto it = designCount.find(line.Word(i));
                if (it == designCount.end()) line.Fail("design " + line.Word(i) + " is not in the data set");
                if (it->second != 1) line.Fail("resource " + line.Word(i) + " holds more than one design");
                ids.push_back(id);
            }
            if (ids.empty()) line.Fail("a design pool needs at least one design");
            designPools.push_back(ids);
        } else {
            line.Fail("unknown record '" + word + "'");
        }
        line.RequireAllKeysUsed();
    }
    for (int r = 0; r < 5; ++r) {
        if (static_cast<int>(first[r].size()) != kFirstCounts[r] || static_cast<int>(last[r].size()) != kLastCounts[r])
            throw SourceError(source + ": name row " + std::to_string(r) + " has " + std::to_string(first[r].size()) +
                              " first and " + std::to_string(last[r].size()) + " last names, not " +
                              std::to_string(kFirstCounts[r]) + " and " + std::to_string(kLastCounts[r]));
    }
    for (int p = 0; p < 6; ++p)
        if (static_cast<int>(pools[p].size()) != kPoolCounts[p])
            throw SourceError(source + ": ship-name pool " + std::to_string(p + 1) + " has " +
                              std::to_string(pools[p].size()) + " names, not " + std::to_string(kPoolCounts[p]));
    if (designPools.empty()) throw SourceError(source + ": no design pools");

    std::ostringstream c;
    c << "// Made by datagen from data/story/story-tables.txt; do not edit.\n"
      << "#include \"story/characters/story_tables.h\"\n\nnamespace {\n";
    auto list = [&](const std::string& name, const std::vector<std::string>& items) {
        c << "const char* const " << name << "[] = {";
        for (const std::string& s : items) c << "\n    " << Quoted(s) << ",";
        c << "\n};\n";
    };
    for (int r = 0; r < 5; ++r) {
        list("kFirst" + std::to_string(r), first[r]);
        list("kLast" + std::to_string(r), last[r]);
    }
    for (int p = 0; p < 6; ++p) list("kPool" + std::to_string(p + 1), pools[p]);
    for (size_t d = 0; d < designPools.size(); ++d) {
        c << "const int32_t kDesigns" << d << "[] = {";
        for (int64_t id : designPools[d]) c << id << ", ";
        c << "0};\n";
    }
    c << "}  // namespace\n\nconst NameRowTable kNameRowTables[kNameRows] = {\n";
    for (int r = 0; r < 5; ++r)
        c << "    {kFirst" << r << ", " << first[r].size() << ", kLast" << r << ", " << last[r].size() << "},\n";
    c << "};\n\nconst ShipNamePoolTable kShipNamePoolTables[kShipNamePools] = {\n";
    for (int p = 0; p < 6; ++p) c << "    {kPool" << p + 1 << ", " << pools[p].size() << "},\n";
    c << "};\n\nconst int32_t* const kDesignPoolTable[] = {";
    for (size_t d = 0; d < designPools.size(); ++d) c << "kDesigns" << d << ", ";
    c << "nullptr};\n";
    const std::string text = c.str();
    WriteOutput(out, text.data(), text.size());
}

}  // namespace datagen

namespace datagen {

void GenerateKeyedTable(const std::string& source, const std::string& out) {
    struct Record {
        int32_t key, first, third;
        std::vector<std::string> texts;
    };
    constexpr size_t kEntrySize = 22;
    std::vector<Record> records;
    std::set<int64_t> keys;
    for (const SourceLine& line : ReadSourceLines(source)) {
        if (line.Word(0) != "record") line.Fail("unknown record '" + line.Word(0) + "'");
        Record r;
        const int64_t key = line.WordInt(1, INT32_MIN, INT32_MAX);
        if (!keys.insert(key).second) line.Fail("key " + line.Word(1) + " is given twice");
        r.key = static_cast<int32_t>(key);
        r.first = static_cast<int32_t>(line.Int("first", INT32_MIN, INT32_MAX, key));
        r.third = static_cast<int32_t>(line.Int("third", INT32_MIN, INT32_MAX, 0));
        std::stringstream list(line.Text("texts"));
        std::string id;
        while (std::getline(list, id, ',')) {
            if (id.empty() || id.size() >= kEntrySize) line.Fail("text identifier '" + id + "' must be 1..21 characters");
            r.texts.push_back(id);
        }
        if (r.texts.empty()) line.Fail("a record needs at least one text");
        line.RequireAllKeysUsed();
        records.push_back(r);
    }
    std::vector<uint8_t> bytes;
    auto put = [&](int32_t v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
    };
    put(static_cast<int32_t>(records.size()));
    size_t offset = 4 + 8 * records.size();
    for (const Record& r : records) {
        put(r.key);
        put(static_cast<int32_t>(offset));
        offset += 12 + kEntrySize * r.texts.size();
    }
    for (const Record& r : records) {
        put(r.first);
        put(static_cast<int32_t>(r.texts.size()));
        put(r.third);
        for (const std::string& t : r.texts) {
            uint8_t entry[kEntrySize] = {};
            std::copy(t.begin(), t.end(), entry);
            bytes.insert(bytes.end(), entry, entry + kEntrySize);
        }
    }
    WriteOutput(out, bytes.data(), bytes.size());
}

}  // namespace datagen
