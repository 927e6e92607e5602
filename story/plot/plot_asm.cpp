// The plot assembler and disassembler.
#include "story/plot/plot_asm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "story/plot/opcodes.h"
#include "story/plot/plot_file.h"

namespace {

// Section keywords, by section number (0 is the event records).
const char* const kSectionWord[kPlotSections] = {"", "alarm", "counter", "position", "shiptype", "npcdef",
                                                 "placement", "npc", "npcship", "goals", "knowledge"};

// Section 0 has an empty keyword, so the search starts at 1. That leaves 0 free to mean "not a
// section word", which ParseLine uses directly as its condition.
int SectionOfWord(const std::string& w) {
    for (int s = 1; s < kPlotSections; ++s)
        if (w == kSectionWord[s]) return s;
    return 0;
}

// A field of a section record: its name, offset, width in bytes (1, 2, 4; 0 text; 12 three i32)
// and whether it holds an event or an object reference.
struct Field {
    const char* name;
    int offset;
    // Text fields carry their full size in the record, 30 bytes for a name, and are told apart by
    // kind 'T'. Width 12 is the special case of three 4-byte numbers in a row.
    int width;
    char kind;  // 'i' number, 'e' event, 'r' object reference, 'T' text
};
const Field kAlarmFields[] = {{"key", 0, 4, 'i'}, {"elapsed", 4, 4, 'i'}, {"duration", 8, 4, 'i'}, {"event", 12, 4, 'e'}};
const Field kCounterFields[] = {{"key", 0, 4, 'i'}, {"count", 4, 4, 'i'}, {"target", 8, 4, 'i'}, {"event", 12, 4, 'e'}};
const Field kPositionFields[] = {{"reference", 0, 4, 'r'}, {"distance", 4, 4, 'i'}, {"event", 8, 4, 'e'}};
// The offsets are byte positions inside the file's record and must follow one another without
// gaps: name takes 4..33, so reference sits at 34. Both directions read this table, so a change
// here alters what is assembled and what is printed.
const Field kPlacementFields[] = {{"pilot", 0, 2, 'r'},     {"id", 2, 2, 'i'},    {"name", 4, 30, 'T'},
                                  {"reference", 34, 2, 'r'}, {"offset", 36, 12, 'i'}, {"type", 48, 2, 'i'},
                                  {"pool", 50, 2, 'i'}};
const Field kNpcFields[] = {{"character", 0, 2, 'i'}, {"ship", 2, 2, 'r'}, {"name", 4, 30, 'T'}, {"definition", 34, 2, 'i'}};

struct FieldSet {
    const Field* fields;
    int count;
};
// Sections without a field table get an empty set. Their records can only be given as bytes=, and
// the disassembler prints them that way.
FieldSet FieldsOf(int section) {
    switch (section) {
    case 1: return {kAlarmFields, 4};
    case 2: return {kCounterFields, 4};
    case 3: return {kPositionFields, 3};
    case 6: return {kPlacementFields, 7};
    case 7: return {kNpcFields, 4};
    default: return {nullptr, 0};
    }
}

struct Line {
    int number;
    std::string text;
};

// An operation is kept as text until all lines are read, because its operands may name events or
// records that appear further down.
struct Operation {
    int line;
    int event;
    std::string name;
    std::vector<std::string> operands;
};

struct Record {
    int line;
    std::string name;
    // The index asked for with "at", or -1 when LayoutSections is to choose one.
    int pinned = -1;
    std::vector<std::pair<std::string, std::string>> fields;  // in order
};

// Assembles in two passes. ParseLine collects names, records and operations from each line; then
// Run fixes the event count and the record indexes, and only after that turns operands and fields
// into numbers. This is what lets the text refer forward. An instance holds the state of one text,
// so each text needs a new one.
class Assembler {
public:
    Assembler(const std::string& file, std::string* error) : file_(file), error_(error) {}

    bool Run(const std::string& text, std::vector<uint8_t>& out);

private:
    // Always returns false, so a caller can report and give up in one statement. The error string
    // may be null, and the message is then dropped.
    bool Fail(int line, const std::string& message) {
        if (error_) *error_ = file_ + ":" + std::to_string(line) + ": " + message;
        return false;
    }
    bool ParseLine(const Line& l);
    bool Number(const std::string& s, int64_t& v) const;
    bool Event(int line, const std::string& s, int32_t& v, bool allowNone);
    bool ObjectRef(int line, const std::string& s, int32_t& v);
    bool CharacterRef(int line, const std::string& s, int32_t& v);
    bool SectionIndex(int line, int section, const std::string& s, int32_t& v);
    bool Operand(int line, char kind, const std::string& s, int32_t& v);
    bool LayoutSections();
    bool FillRecord(int section, const Record& r, uint8_t* bytes);

    std::string file_;
    std::string* error_;
    // The event that the following operations belong to; 0 until the first "event" line, and
    // operations are refused while it is 0.
    int currentEvent_ = 0;
    int declaredEvents_ = 0;
    // During parsing this is the highest event number seen; Run then raises it to the declared
    // count. Range checks on event references are only valid after that.
    int eventCount_ = 0;
    std::map<std::string, int> eventNames_;
    std::vector<Operation> ops_;
    std::vector<Record> records_[kPlotSections];
    // Record name to index within its section. The value is -1 from ParseLine until LayoutSections
    // assigns the real index.
    std::map<std::string, int> recordIndex_[kPlotSections];
    int sectionCount_[kPlotSections] = {};
};

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Cuts a comment off, leaving quoted text alone.
std::string StripComment(const std::string& s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') quoted = !quoted;
        else if (s[i] == '#' && !quoted) return s.substr(0, i);
    }
    return s;
}

// Splits on blanks, keeping quoted text (with its quotes) in one word.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> words;
    std::string cur;
    bool quoted = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (!cur.empty()) words.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) words.push_back(cur);
    return words;
}

// A name cannot start with a digit or a sign, so a record name can never be mistaken for a numeric
// index in SectionIndex.
bool ValidName(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Base 0 lets the text use decimal, 0x hex and leading-zero octal, so 010 is 8. The result must
// fit a signed 32-bit value: 0xFFFFFFFF is 4294967295 and is refused, so all bits set has to be
// written as -1.
bool Assembler::Number(const std::string& s, int64_t& v) const {
    if (s.empty() || s.size() > 20) return false;
    char* end = nullptr;
    errno = 0;
    const long long x = std::strtoll(s.c_str(), &end, 0);
    // Text left over after the digits makes the whole word invalid, so 12x is an error and not 12.
    if (errno || !end || *end) return false;
    if (x < INT32_MIN || x > INT32_MAX) return false;
    v = x;
    return true;
}

// Handles one line by its first word: events, event, a section keyword, or else an operation.
// Blank and comment-only lines succeed without effect. Operation names are not looked up here, so
// a misspelt keyword is reported either as an operation outside an event or, later in Run, as an
// unknown operation.
bool Assembler::ParseLine(const Line& l) {
    const std::string text = Trim(StripComment(l.text));
    if (text.empty()) return true;
    std::vector<std::string> w = Words(text);
    const std::string& head = w[0];
    if (head == "events") {
        int64_t n = 0;
        if (w.size() != 2 || !Number(w[1], n) || n < 0 || n > 0xFFFE) return Fail(l.number, "events takes a count 0..65534");
        // The declared count is a minimum. With "events 10" and a highest event of 12 the file
        // gets 12; with a highest event of 7 it gets 10, which keeps trailing events that have no
        // records.
        declaredEvents_ = static_cast<int>(n);
        return true;
    }
    if (head == "event") {
        int64_t n = 0;
        if (w.size() < 2 || w.size() > 3 || !Number(w[1], n) || n < 1 || n > 0xFFFE) return Fail(l.number, "event takes a number 1..65534 and an optional name");
        // The same event may be opened again later in the text. Its new operations then follow the
        // earlier ones, because Run sorts by event number with a stable sort.
        currentEvent_ = static_cast<int>(n);
        if (w.size() == 3) {
            if (!ValidName(w[2])) return Fail(l.number, "bad event name '" + w[2] + "'");
            auto it = eventNames_.find(w[2]);
            // Repeating a name for the same number is accepted, and one event may have several
            // names. Only one name for two numbers is an error, since @name would be ambiguous.
            if (it != eventNames_.end() && it->second != n) return Fail(l.number, "event name '" + w[2] + "' names two events");
            eventNames_[w[2]] = currentEvent_;
        }
        eventCount_ = std::max(eventCount_, currentEvent_);
        return true;
    }
    if (const int section = SectionOfWord(head)) {
        if (w.size() < 2 || !ValidName(w[1])) return Fail(l.number, std::string(head) + " needs a record name");
        Record r;
        r.line = l.number;
        r.name = w[1];
        size_t i = 2;
        if (i < w.size() && w[i] == "at") {
            int64_t n = 0;
            if (i + 1 >= w.size() || !Number(w[i + 1], n) || n < 0 || n > 0xFFFF) return Fail(l.number, "at takes an index 0..65535");
            r.pinned = static_cast<int>(n);
            i += 2;
        }
        for (; i < w.size(); ++i) {
            // The split is at the first '=', so a quoted value may contain further ones.
            const size_t eq = w[i].find('=');
            if (eq == std::string::npos || eq == 0) return Fail(l.number, "expected field=value, got '" + w[i] + "'");
            r.fields.emplace_back(w[i].substr(0, eq), w[i].substr(eq + 1));
        }
        if (recordIndex_[section].count(r.name)) return Fail(l.number, "record name '" + r.name + "' used twice");
        // A placeholder that reserves the name, so that a second record of this section with the
        // same name is caught. Each section has its own names.
        recordIndex_[section][r.name] = -1;
        records_[section].push_back(r);
        return true;
    }
    // An operation of the current event.
    if (currentEvent_ == 0) return Fail(l.number, "operation '" + head + "' outside an event");
    Operation op;
    op.line = l.number;
    op.event = currentEvent_;
    op.name = head;
    // The text is trimmed and so starts with the head word; the rest is split at commas, not
    // blanks. An empty place between commas is kept as an empty operand: "1,,3" gives three
    // operands with the middle one empty, and later operands keep their positions.
    const std::string rest = Trim(text.substr(head.size()));
    if (!rest.empty()) {
        std::string cur;
        for (char c : rest) {
            if (c == ',') {
                op.operands.push_back(Trim(cur));
                cur.clear();
            } else {
                cur += c;
            }
        }
        op.operands.push_back(Trim(cur));
    }
    // Named operations take up to three operands. The raw form "op" takes one more, its opcode.
    // Run relies on this bound when it writes into its three-element array.
    if (op.operands.size() > 3 + (op.name == "op" ? 1u : 0u)) return Fail(l.number, "too many operands");
    ops_.push_back(op);
    return true;
}

// Accepts an empty string as 0, @name, or a number from 0 to the event count. -1 passes only where
// the caller allows it. It must run after all lines are parsed, or a forward @name would not be
// found.
bool Assembler::Event(int line, const std::string& s, int32_t& v, bool allowNone) {
    if (s.empty()) {
        v = 0;
        return true;
    }
    if (s[0] == '@') {
        auto it = eventNames_.find(s.substr(1));
        if (it == eventNames_.end()) return Fail(line, "no event named '" + s.substr(1) + "'");
        v = it->second;
        return true;
    }
    int64_t n = 0;
    if (!Number(s, n)) return Fail(line, "bad event '" + s + "'");
    if (n == -1 && allowNone) {
        v = -1;
        return true;
    }
    if (n < 0 || n > eventCount_) return Fail(line, "event " + s + " outside 0.." + std::to_string(eventCount_));
    v = static_cast<int32_t>(n);
    return true;
}

bool SlotWord(const std::string& s, int32_t& v) {
    if (s.size() == 5 && s.compare(0, 4, "slot") == 0 && s[4] >= '1' && s[4] <= '8') {
        v = s[4] - '0';
        return true;
    }
    return false;
}

// Turns the text forms of an object reference into one number: slot1..slot8 become 1..8, player
// becomes 32000, and obj: and tag: are range-checked. A plain number is taken as it stands, which
// lets the disassembler print values that have no word form.
bool Assembler::ObjectRef(int line, const std::string& s, int32_t& v) {
    if (s.empty()) {
        v = 0;
        return true;
    }
    if (SlotWord(s, v)) return true;
    if (s == "player") {
        v = 32000;
        return true;
    }
    int64_t n = 0;
    if (s.compare(0, 4, "obj:") == 0) {
        if (!Number(s.substr(4), n) || n < 1 || n > 0xFFFF) return Fail(line, "bad object id '" + s + "'");
        // Ids 1..53 are shifted up by 8 to leave 1..8 for the slots: obj:1 is stored as 9 and
        // obj:53 as 61. Ids above 61 are stored unshifted, so a stored 54 already means obj:46 and
        // ids 54..61 have no value of their own.
        if (n >= 54 && n <= 61) return Fail(line, "object ids 54..61 cannot be referred to ('" + s + "')");
        v = static_cast<int32_t>(n <= 53 ? n + 8 : n);
        return true;
    }
    if (s.compare(0, 4, "tag:") == 0) {
        // Values 0..61 are refused because they would read as no reference, a slot or a shifted
        // object id.
        if (!Number(s.substr(4), n) || (n >= 0 && n <= 61)) return Fail(line, "a tag must be above 61 or negative ('" + s + "')");
        v = static_cast<int32_t>(n);
        return true;
    }
    if (!Number(s, n)) return Fail(line, "bad object reference '" + s + "'");
    v = static_cast<int32_t>(n);
    return true;
}

bool Assembler::CharacterRef(int line, const std::string& s, int32_t& v) {
    if (s.empty()) {
        v = 0;
        return true;
    }
    if (SlotWord(s, v)) return true;
    int64_t n = 0;
    if (s.compare(0, 5, "char:") == 0) {
        // Stored values 1..8 are the character slots, so an id in that range would name a slot
        // instead. Negative values pass this check.
        if (!Number(s.substr(5), n) || (n >= 0 && n <= 8)) return Fail(line, "a character id must be above 8 ('" + s + "')");
        v = static_cast<int32_t>(n);
        return true;
    }
    if (!Number(s, n)) return Fail(line, "bad character reference '" + s + "'");
    v = static_cast<int32_t>(n);
    return true;
}

// Tries the record name first, then a number that must lie inside the section. An empty operand
// counts as index 0, so it fails when the section has no records. It needs the indexes and counts
// set by LayoutSections.
bool Assembler::SectionIndex(int line, int section, const std::string& s, int32_t& v) {
    auto it = recordIndex_[section].find(s);
    if (it != recordIndex_[section].end()) {
        v = it->second;
        return true;
    }
    int64_t n = 0;
    if (!Number(s.empty() ? "0" : s, n)) return Fail(line, std::string("no ") + kSectionWord[section] + " record named '" + s + "'");
    if (n < 0 || n >= sectionCount_[section])
        return Fail(line, std::string(kSectionWord[section]) + " index " + std::to_string(n) + " outside the " +
                              std::to_string(sectionCount_[section]) + " records");
    v = static_cast<int32_t>(n);
    return true;
}

// The kind letter comes from the operation's entry in the opcode table and picks how the text is
// read. Kinds that stand for a section accept a record name or index; the remaining ones take a
// number, empty meaning 0, which is still checked against the kind's range.
bool Assembler::Operand(int line, char kind, const std::string& s, int32_t& v) {
    switch (kind) {
    case 'e': return Event(line, s, v, false);
    case 'E': return Event(line, s, v, true);
    case 'r': return ObjectRef(line, s, v);
    case 'c': return CharacterRef(line, s, v);
    default: break;
    }
    if (const int section = PlotOperandSection(kind)) return SectionIndex(line, section, s, v);
    int64_t n = 0;
    if (s.empty()) n = 0;
    else if (!Number(s, n)) return Fail(line, "bad number '" + s + "'");
    v = static_cast<int32_t>(n);
    if (!PlotOperandInRange(kind, v)) return Fail(line, "operand " + s + " outside its range");
    return true;
}

// Gives each record its index. Pinned indexes are collected first, so that unpinned records can
// step around pins that come later in the text. For A, B at 0, C the result is A 1, B 0, C 2.
bool Assembler::LayoutSections() {
    for (int s = 1; s < kPlotSections; ++s) {
        std::vector<Record>& recs = records_[s];
        std::vector<int> taken;
        for (const Record& r : recs)
            if (r.pinned >= 0) {
                if (std::find(taken.begin(), taken.end(), r.pinned) != taken.end())
                    return Fail(r.line, "two records pinned at index " + std::to_string(r.pinned));
                taken.push_back(r.pinned);
            }
        int next = 0;
        int count = 0;
        for (Record& r : recs) {
            int index = r.pinned;
            if (index < 0) {
                while (std::find(taken.begin(), taken.end(), next) != taken.end()) ++next;
                index = next++;
                taken.push_back(index);
            }
            recordIndex_[s][r.name] = index;
            // The count covers the highest index, not the number of records. A single record
            // pinned at 5 gives six records, and Run leaves 0..4 filled with zeros.
            count = std::max(count, index + 1);
        }
        sectionCount_[s] = count;
    }
    return true;
}

// Appends two hex digits per byte with no separators; an odd length or another character fails.
// The caller compares the length with the record size.
bool HexBytes(const std::string& s, std::vector<uint8_t>& out) {
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(s[i])) || !std::isxdigit(static_cast<unsigned char>(s[i + 1]))) return false;
        out.push_back(static_cast<uint8_t>(std::strtol(s.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

// Writes the low bytes of the value, lowest first. The unsigned cast keeps the bit pattern of
// negative numbers: -2 in two bytes becomes FE FF.
void PutLE(uint8_t* p, int64_t v, int width) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

// Writes the fields in text order over a zeroed record, so fields not named stay 0 and a repeated
// field keeps its last value.
bool Assembler::FillRecord(int section, const Record& r, uint8_t* bytes) {
    const int size = kPlotRecordSize[section];
    const FieldSet set = FieldsOf(section);
    for (const auto& [name, value] : r.fields) {
        if (name == "bytes") {
            std::vector<uint8_t> raw;
            if (!HexBytes(value, raw) || static_cast<int>(raw.size()) != size)
                return Fail(r.line, "bytes= takes " + std::to_string(size) + " bytes in hex");
            // Replaces the whole record, so fields written before bytes= are lost and those after
            // it still apply.
            std::memcpy(bytes, raw.data(), raw.size());
            continue;
        }
        const Field* f = nullptr;
        for (int i = 0; i < set.count; ++i)
            if (name == set.fields[i].name) f = &set.fields[i];
        if (!f) return Fail(r.line, std::string("no field '") + name + "' in a " + kSectionWord[section] + " record");
        if (f->kind == 'T') {
            if (value.size() < 2 || value.front() != '"' || value.back() != '"') return Fail(r.line, "a name is quoted text");
            const std::string t = value.substr(1, value.size() - 2);
            // One byte is kept for the terminating zero: a 30-byte name field holds at most 29
            // characters.
            if (static_cast<int>(t.size()) >= f->width) return Fail(r.line, "name longer than " + std::to_string(f->width - 1) + " characters");
            // Clearing first removes what an earlier bytes= or name= may have left behind a
            // shorter name.
            std::memset(bytes + f->offset, 0, static_cast<size_t>(f->width));
            std::memcpy(bytes + f->offset, t.data(), t.size());
            continue;
        }
        if (f->width == 12) {
            std::stringstream ss(value);
            std::string part;
            int k = 0;
            while (std::getline(ss, part, ',')) {
                int64_t n = 0;
                if (k >= 3 || !Number(part, n)) return Fail(r.line, "offset takes three numbers X,Y,Z");
                PutLE(bytes + f->offset + 4 * k++, n, 4);
            }
            if (k != 3) return Fail(r.line, "offset takes three numbers X,Y,Z");
            continue;
        }
        int32_t v = 0;
        if (f->kind == 'e') {
            if (!Event(r.line, value, v, true)) return false;
        } else if (f->kind == 'r') {
            if (!ObjectRef(r.line, value, v)) return false;
        } else {
            int64_t n = 0;
            if (!Number(value, n)) return Fail(r.line, "bad number '" + value + "' for " + name);
            v = static_cast<int32_t>(n);
        }
        // Both signed and unsigned 16-bit spellings are accepted, since they give the same bytes:
        // -1 and 65535 both store FF FF.
        if (f->width == 2 && (v < -32768 || v > 65535)) return Fail(r.line, std::string(name) + " does not fit 16 bits");
        PutLE(bytes + f->offset, v, f->width);
    }
    return true;
}

// The order of steps matters: parse all lines, settle the event count, lay out the sections, then
// resolve operands and fields. The output is written only at the end, so a failed run leaves it
// untouched.
bool Assembler::Run(const std::string& text, std::vector<uint8_t>& out) {
    std::stringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        if (!ParseLine(Line{number, raw})) return false;
    }
    eventCount_ = std::max(eventCount_, declaredEvents_);
    if (!LayoutSections()) return false;
    // Records sorted into event order, keeping the text's order within an event.
    std::stable_sort(ops_.begin(), ops_.end(), [](const Operation& a, const Operation& b) { return a.event < b.event; });
    if (ops_.size() > 0xFFFE) return Fail(number, "too many operations");
    std::vector<uint8_t> sections[kPlotSections];
    for (const Operation& op : ops_) {
        PlotEventRecord r{op.event, 0, 0, 0, 0};
        int32_t v[3] = {0, 0, 0};
        if (op.name == "op") {
            int64_t code = 0;
            if (op.operands.empty() || !Number(op.operands[0], code) || code < 0 || code > 255) return Fail(op.line, "op takes an opcode 0..255");
            // The raw form takes plain numbers only and skips the operand kinds and their ranges.
            // It is how values outside a kind's range, and opcodes without a name, can still be
            // written.
            r.opcode = static_cast<uint8_t>(code);
            for (size_t i = 1; i < op.operands.size(); ++i) {
                int64_t n = 0;
                if (!Number(op.operands[i].empty() ? "0" : op.operands[i], n)) return Fail(op.line, "bad number '" + op.operands[i] + "'");
                v[i - 1] = static_cast<int32_t>(n);
            }
        } else {
            const int code = PlotOpcodeByName(op.name.c_str());
            if (!code) return Fail(op.line, "no operation named '" + op.name + "'");
            const PlotOpInfo* info = PlotOperation(code);
            r.opcode = static_cast<uint8_t>(code);
            for (size_t i = 0; i < 3; ++i) {
                // Missing operands are treated as empty ones, so they read as 0 or, for a section
                // kind, as the first record. A place marked '-' accepts only nothing or 0, which
                // shows up operands put in the wrong position.
                const std::string s = i < op.operands.size() ? op.operands[i] : std::string();
                if (info->operands[i] == '-' && !s.empty() && s != "0") return Fail(op.line, op.name + " takes no operand " + std::to_string(i + 1));
                if (!Operand(op.line, info->operands[i], s, v[i])) return false;
            }
        }
        r.p1 = v[0];
        r.p2 = v[1];
        r.p3 = v[2];
        // The record is copied to the file as it lies in memory, so the struct's packed layout and
        // byte order are the file format. The disassembler steps through these records 17 bytes at
        // a time.
        const auto* p = reinterpret_cast<const uint8_t*>(&r);
        sections[0].insert(sections[0].end(), p, p + sizeof r);
    }
    for (int s = 1; s < kPlotSections; ++s) {
        sections[s].assign(static_cast<size_t>(sectionCount_[s]) * static_cast<size_t>(kPlotRecordSize[s]), 0);
        for (const Record& r : records_[s])
            if (!FillRecord(s, r, sections[s].data() + recordIndex_[s][r.name] * kPlotRecordSize[s])) return false;
    }
    PlotFileHeader h{};
    // The tag text is copied without its terminating zero, and the version goes into the byte that
    // follows it.
    std::memcpy(h.tag, kPlotFileTag, sizeof kPlotFileTag - 1);
    h.tag[sizeof kPlotFileTag - 1] = kPlotFileVersion;
    h.recordCount = static_cast<int32_t>(ops_.size());
    h.eventCount = eventCount_;
    // Sections follow the header directly in number order. The sum is kept in 64 bits so that the
    // size check below sees the true total before anything is output.
    int64_t at = kPlotHeaderSize;
    for (int s = 0; s < kPlotSections; ++s) {
        h.sectionOffset[s] = static_cast<int32_t>(at);
        at += static_cast<int64_t>(sections[s].size());
    }
    if (at > 0x7FFFFFFF) return Fail(number, "file too large");
    out.clear();
    const auto* hp = reinterpret_cast<const uint8_t*>(&h);
    out.insert(out.end(), hp, hp + sizeof h);
    for (const auto& s : sections) out.insert(out.end(), s.begin(), s.end());
    return true;
}

// ---- disassembly -------------------------------------------------------------------------------

int64_t GetLE(const uint8_t* p, int width, bool sign) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    if (sign && width < 8 && (v >> (8 * width - 1) & 1)) v |= ~0ull << (8 * width);
    return static_cast<int64_t>(v);
}

// Inverse of ObjectRef: 9 prints as obj:1 and 61 as obj:53. Values without a word form print as
// plain numbers, which ObjectRef takes back unchanged.
std::string RefText(int32_t v) {
    if (v >= 1 && v <= 8) return "slot" + std::to_string(v);
    if (v >= 9 && v <= 61) return "obj:" + std::to_string(v - 8);
    if (v == 32000) return "player";
    return std::to_string(v);
}

std::string CharText(int32_t v) {
    if (v >= 1 && v <= 8) return "slot" + std::to_string(v);
    return std::to_string(v);
}

// True when the name survives a trip through quoted text: printable characters without '"' or '#',
// a terminating zero inside the field, and only zeros after it. Bytes behind the terminator would
// otherwise vanish, because FillRecord clears the field before writing the name.
bool CleanName(const uint8_t* p, int width) {
    int n = 0;
    while (n < width && p[n]) {
        if (p[n] < 32 || p[n] > 126 || p[n] == '"' || p[n] == '#') return false;
        ++n;
    }
    for (int i = n; i < width; ++i)
        if (p[i]) return false;
    return n < width;
}

// The operand as text, or false when the value is outside what the kind's text form gives back.
bool OperandText(char kind, int32_t v, int eventCount, const PlotFileLayout& layout, std::string& out) {
    if (kind == '-') {
        out.clear();
        return v == 0;
    }
    if (kind == 'e' || kind == 'E') {
        out = std::to_string(v);
        return v <= eventCount && (v >= 0 || (kind == 'E' && v == -1));
    }
    if (kind == 'r') {
        out = RefText(v);
        // Values the text form would read as slots, ids or tags differently are printed raw.
        if (v == 0) out = "0";
        return true;
    }
    if (kind == 'c') {
        out = CharText(v);
        return true;
    }
    if (const int s = PlotOperandSection(kind)) {
        out = std::to_string(v);
        return v >= 0 && v < layout.Count(s);
    }
    out = std::to_string(v);
    return PlotOperandInRange(kind, v);
}

}  // namespace

bool AssemblePlot(const std::string& text, const std::string& fileName, std::vector<uint8_t>& out, std::string* error) {
    Assembler a(fileName, error);
    return a.Run(text, out);
}

// Prints text that assembles again. The file must pass validation first, since the loops below
// trust the layout's offsets and counts. Whatever a readable form cannot express falls back to
// bytes= for a record or op for an operation.
bool DisassemblePlot(const uint8_t* data, size_t size, std::string& out, std::string* error) {
    PlotFileLayout layout;
    if (!ValidatePlotFile(data, size, layout, error)) return false;
    std::string text;
    text += "events " + std::to_string(layout.eventCount) + "\n";
    for (int s = 1; s < kPlotSections; ++s) {
        const FieldSet set = FieldsOf(s);
        for (int i = 0; i < layout.Count(s); ++i) {
            const uint8_t* rec = data + layout.offset[s] + i * kPlotRecordSize[s];
            // Records are printed in index order without "at". LayoutSections hands out 0, 1, 2 in
            // text order, so each one gets its old index back.
            text += std::string(kSectionWord[s]) + " r" + std::to_string(s) + "_" + std::to_string(i);
            bool fieldsFit = set.count > 0;
            for (int f = 0; f < set.count && fieldsFit; ++f)
                if (set.fields[f].kind == 'T') fieldsFit = CleanName(rec + set.fields[f].offset, set.fields[f].width);
                else if (set.fields[f].kind == 'e') {
                    const int64_t e = GetLE(rec + set.fields[f].offset, 4, true);
                    // Only events that Event would accept, -1 included, may be printed as a field;
                    // another value would make the text fail to assemble.
                    fieldsFit = e == -1 || (e >= 0 && e <= layout.eventCount);
                }
            // One field that does not fit turns the whole record into hex, so no part of it is
            // lost. Sections without a field table also come this way.
            if (!fieldsFit) {
                char hex[3];
                text += " bytes=";
                for (int b = 0; b < kPlotRecordSize[s]; ++b) {
                    std::snprintf(hex, sizeof hex, "%02x", rec[b]);
                    text += hex;
                }
            }
            for (int f = 0; f < set.count && fieldsFit; ++f) {
                const Field& fd = set.fields[f];
                text += std::string(" ") + fd.name + "=";
                if (fd.kind == 'T') {
                    // The text is read up to its first zero byte, which CleanName has already
                    // found inside the field.
                    text += "\"" + std::string(reinterpret_cast<const char*>(rec + fd.offset)) + "\"";
                } else if (fd.width == 12) {
                    for (int k = 0; k < 3; ++k) text += (k ? "," : "") + std::to_string(GetLE(rec + fd.offset + 4 * k, 4, true));
                } else {
                    // Two-byte references are read signed and other two-byte numbers unsigned.
                    // FillRecord accepts either spelling, so the same bytes come back.
                    const int64_t v = GetLE(rec + fd.offset, fd.width, fd.width == 4 || fd.kind == 'r');
                    if (fd.kind == 'r' && fd.width == 4) text += RefText(static_cast<int32_t>(v));
                    else if (fd.kind == 'r') text += std::to_string(v);
                    else text += std::to_string(v);
                }
            }
            text += "\n";
        }
    }
    int current = 0;
    for (int32_t i = 0; i < layout.recordCount; ++i) {
        PlotEventRecord r;
        std::memcpy(&r, data + layout.offset[0] + i * 17, sizeof r);
        if (r.event != current) {
            current = r.event;
            text += "event " + std::to_string(current) + "\n";
        }
        const PlotOpInfo* info = PlotOperation(r.opcode);
        const int32_t v[3] = {r.p1, r.p2, r.p3};
        std::string parts[3];
        bool ok = info != nullptr;
        // Stops at the first operand whose text form would not give its value back. The parts made
        // so far are then dropped, and the record is printed raw with all three values.
        for (int k = 0; k < 3 && ok; ++k) ok = OperandText(info->operands[k], v[k], layout.eventCount, layout, parts[k]);
        if (!ok) {
            text += "  op " + std::to_string(r.opcode) + ", " + std::to_string(r.p1) + ", " + std::to_string(r.p2) + ", " +
                    std::to_string(r.p3) + "\n";
            continue;
        }
        // Operands are printed up to the last one the operation uses. An unused place before it
        // prints as nothing between commas, which ParseLine reads back as an empty operand.
        int last = -1;
        for (int k = 0; k < 3; ++k)
            if (info->operands[k] != '-') last = k;
        text += std::string("  ") + info->name;
        for (int k = 0; k <= last; ++k) text += (k ? ", " : " ") + parts[k];
        text += "\n";
    }
    out = text;
    return true;
}
