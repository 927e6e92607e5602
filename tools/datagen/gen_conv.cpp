// The conversation script (language entry 10178) from its readable source:
//   conversation "NAME" NUMBER [redirect=N] [carried=V]
//   condition done "NAME" NUMBER [join=and|or]    the player completed that conversation
//   condition flag INDEX [join=and|or]            the player's story flag 0..98 is set
//   option "LABEL" [open=0|1] [kind=K] [plus=A:N,...] [minus=A:N,...]
//   line "TEXT" [voice=V]
// Conditions, options and lines belong to the conversation or option above them.
#include <cstring>
#include <sstream>
#include <vector>

#include "tools/datagen/generators.h"
#include "tools/datagen/source_lines.h"

namespace datagen {
namespace {

struct Line {
    int16_t voice = 0;
    std::string text;
};
// The arrays start zeroed and are later written at full length, so attributes not named in the
// source come out as 0.
struct Option {
    char label[30] = {};
    uint8_t open = 0, kind = 0, plus[32] = {}, minus[32] = {};
    std::vector<Line> lines;
};
// Byte 0 tells the kind: 0 for done, 1 for flag. Bytes 1..30 hold the name and 31 the number of a
// done condition, 32 holds the index of a flag condition, and 33 the join. Bytes of the other kind
// stay 0.
struct Condition {
    uint8_t bytes[34] = {};
};
struct Talk {
    char name[30] = {};
    int32_t number = 0;
    // The flag is needed because 0 is a valid redirect number and could not by itself mean "no
    // redirect".
    uint8_t redirectFlag = 0, redirectNumber = 0;
    uint16_t carried = 0;
    std::vector<Condition> conditions;
    std::vector<Option> options;
};

// Appends the bytes of one value in the machine's own byte order. Records are put field by field,
// so no struct padding gets into the output.
template <class T> void Put(std::vector<uint8_t>& out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// A list such as 3:10,7:5 sets out[3] to 10 and out[7] to 5. Slots not named keep their value, and
// a slot named twice keeps the last amount. The store below counts on Fail not returning.
void ReadBytes(const SourceLine& l, const std::string& key, uint8_t out[32]) {
    if (!l.Has(key)) return;
    std::stringstream list(l.Text(key));
    std::string item;
    while (std::getline(list, item, ',')) {
        const size_t colon = item.find(':');
        int64_t index = 0, amount = 0;
        if (colon == std::string::npos || !ParseInteger(item.substr(0, colon), index) ||
            !ParseInteger(item.substr(colon + 1), amount) || index < 0 || index > 31 || amount < 0 || amount > 255)
            l.Fail(key + ": want ATTRIBUTE:AMOUNT with 0..31 and 0..255");
        out[index] = static_cast<uint8_t>(amount);
    }
}

// Gives 1 for and, 0 for or; a condition without join= counts as or.
uint8_t Join(const SourceLine& l) {
    const std::string j = l.Text("join", std::string("or"));
    if (j != "and" && j != "or") l.Fail("join: and or or");
    return j == "and" ? 1 : 0;
}

}  // namespace

// Works in two passes: the source is first read into talks, then turned into bytes. The file is
// written at the very end, so a source error leaves before any output.
void GenerateConversations(const std::string& source, const std::string& out) {
    std::vector<Talk> talks;
    for (const SourceLine& l : ReadSourceLines(source)) {
        const std::string& what = l.Word(0);
        if (what == "conversation") {
            Talk t;
            CopyName(l, t.name, sizeof t.name, l.Word(1));
            t.number = static_cast<int32_t>(l.WordInt(2, 0, 255));
            if (l.Has("redirect")) {
                t.redirectFlag = 1;
                t.redirectNumber = static_cast<uint8_t>(l.Int("redirect", 0, 254));
            }
            t.carried = static_cast<uint16_t>(l.Int("carried", 0, 65535, 0));
            // Name and number together identify a conversation, so one name may appear again with
            // another number.
            for (const Talk& o : talks)
                if (std::strcmp(o.name, t.name) == 0 && o.number == t.number) l.Fail("conversation given twice");
            talks.push_back(t);
        } else if (talks.empty()) {
            l.Fail("a conversation line must come first");
        } else if (what == "condition") {
            Talk& t = talks.back();
            // Nine conditions of 34 bytes take 306 bytes, which must fit the fixed 338-byte area
            // written below.
            if (t.conditions.size() >= 9) l.Fail("at most 9 conditions");
            Condition c;
            const std::string& kind = l.Word(1);
            if (kind == "done") {
                c.bytes[0] = 0;
                CopyName(l, reinterpret_cast<char*>(c.bytes + 1), 30, l.Word(2));
                c.bytes[31] = static_cast<uint8_t>(l.WordInt(3, 0, 255));
            } else if (kind == "flag") {
                c.bytes[0] = 1;
                c.bytes[32] = static_cast<uint8_t>(l.WordInt(2, 0, 98));
            } else {
                l.Fail("condition: done or flag");
            }
            c.bytes[33] = Join(l);
            t.conditions.push_back(c);
        } else if (what == "option") {
            Talk& t = talks.back();
            if (t.options.size() >= 32) l.Fail("at most 32 options");
            Option o;
            CopyName(l, o.label, sizeof o.label, l.Word(1));
            o.open = static_cast<uint8_t>(l.Int("open", 0, 1, 0));
            o.kind = static_cast<uint8_t>(l.Int("kind", 0, 255, 0));
            ReadBytes(l, "plus", o.plus);
            ReadBytes(l, "minus", o.minus);
            t.options.push_back(o);
        } else if (what == "line") {
            Talk& t = talks.back();
            if (t.options.empty()) l.Fail("a line belongs to an option");
            Line line;
            line.text = l.Word(1);
            if (line.text.empty() || line.text.size() > 1000) l.Fail("a line holds 1..1000 characters");
            // The range 0..0 lets voice= be given, but only with the value 0.
            line.voice = static_cast<int16_t>(l.Int("voice", 0, 0, 0));
            t.options.back().lines.push_back(line);
        } else {
            l.Fail("unknown record " + what);
        }
        // Must follow the branches, which read the keys; a key that none of them asked for is then
        // an error.
        l.RequireAllKeysUsed();
    }
    // The file opens with four zero bytes; the number of conversations comes at its end.
    std::vector<uint8_t> bytes(4, 0);
    for (const Talk& t : talks) {
        // Can only be tested here, because options may follow until the next conversation line or
        // the end of the source.
        if (t.options.empty()) throw SourceError(source + ": conversation " + t.name + " has no options");
        bytes.insert(bytes.end(), t.name, t.name + 30);
        Put(bytes, t.number);
        Put(bytes, static_cast<int32_t>(t.options.size()));
        Put(bytes, t.redirectFlag);
        Put(bytes, t.redirectNumber);
        // The condition area has the same size whatever the count, with unused bytes 0. It makes
        // the fixed part of a conversation 30 + 4 + 4 + 1 + 1 + 338 + 2 + 1 = 381 bytes, after
        // which the options follow.
        uint8_t area[338] = {};
        for (size_t i = 0; i < t.conditions.size(); ++i) std::memcpy(area + i * 34, t.conditions[i].bytes, 34);
        bytes.insert(bytes.end(), area, area + sizeof area);
        Put(bytes, t.carried);
        Put(bytes, static_cast<uint8_t>(t.conditions.size()));
        // An option takes 30 + 1 + 1 + 32 + 32 + 4 = 100 bytes before its lines.
        for (const Option& o : t.options) {
            bytes.insert(bytes.end(), o.label, o.label + 30);
            Put(bytes, o.open);
            Put(bytes, o.kind);
            bytes.insert(bytes.end(), o.plus, o.plus + 32);
            bytes.insert(bytes.end(), o.minus, o.minus + 32);
            Put(bytes, static_cast<int32_t>(o.lines.size()));
            for (const Line& line : o.lines) {
                Put(bytes, line.voice);
                // The text is written without an ending zero, so this length is what separates it
                // from the next line: "Hello" takes 2 + 4 + 5 = 11 bytes.
                Put(bytes, static_cast<int32_t>(line.text.size()));
                bytes.insert(bytes.end(), line.text.begin(), line.text.end());
            }
        }
    }
    Put(bytes, static_cast<int32_t>(talks.size()));
    WriteOutput(out, bytes.data(), bytes.size());
}

}  // namespace datagen
