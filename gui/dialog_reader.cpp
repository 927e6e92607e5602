/*
 * Reads dialog definitions from text, packs them into one binary resource and reads windows back
 * out of it by name. A registry of widget classes supplies the parser and record writer for each
 * control. For text, ReadDialogHeader leaves the parser after BEGIN and ReadStatement is then
 * called until it returns kEnd. WriteWindowRecord packs a window, and WriteDefinitionsResource
 * joins the records and adds a directory at the end, which ReadCompiledWindow searches. The plain
 * lookups do not register the widgets themselves, so RegisterToolkitWidgets must have run before
 * them.
 */
#include "gui/dialog_reader.h"

#include <cstring>
#include <map>
#include <string>

#include "foundation/fileparse.h"

// Record length in bytes, indexed by control kind: kind 2, the check box, has 153 and kind 17, the
// radio group, 941.
const int32_t kRawRecordSize[18] = {0, 145, 153, 150, 150, 107, 616, 283, 68, 98, 240, 73, 76, 161, 75, 132, 455, 941};

namespace {

// A class is stored under its keyword in one of the first two tables and again under its kind.
// Several keywords may share a kind; the last one registered then answers for it.
struct Registry {
    std::map<std::string, WidgetClassInfo> keywords;  // plain statement keywords
    std::map<std::string, WidgetClassInfo> classes;   // CONTROL class strings
    std::map<int, WidgetClassInfo> kinds;
};
Registry& TheRegistry() {
    // Built on first use, so registration does not depend on the order in which static objects are
    // set up.
    static Registry r;
    return r;
}

// The statement keywords of the dialect, registered or not: a push button's optional style
// list never takes one of them.
const char* const kKeywords[] = {"PUSHBUTTON", "CONTROL", "LTEXT", "CTEXT", "RTEXT", "EDITTEXT",
                                 "SCROLLBAR", "LISTBOX", "GROUPBOX", "END"};

constexpr int kTokenBytes = 256;

// Appends the value in the machine's own byte order; the readers below copy it back the same way.
void PutI32(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

}  // namespace

void RegisterWidgetClass(const WidgetClassInfo& info) {
    Registry& r = TheRegistry();
    if (info.controlClass)
        r.classes[info.keyword] = info;
    else
        r.keywords[info.keyword] = info;
    r.kinds[info.kind] = info;
}

const WidgetClassInfo* FindWidgetClass(const char* keyword, bool controlClass) {
    Registry& r = TheRegistry();
    auto& table = controlClass ? r.classes : r.keywords;
    auto it = table.find(keyword);
    // The pointer leads into the map and stays valid as more classes are added, since map entries
    // do not move.
    return it == table.end() ? nullptr : &it->second;
}

const WidgetClassInfo* FindWidgetKind(uint8_t kind) {
    Registry& r = TheRegistry();
    auto it = r.kinds.find(kind);
    return it == r.kinds.end() ? nullptr : &it->second;
}

int BitmapFontOfNumber(int number) {
    // Numbers 1 and 2 both give font 0, 3 gives 2 and 6 gives 5; a number outside 1 to 6 gives 0.
    static const int map[7] = {0, 0, 0, 2, 3, 4, 5};
    return (number >= 1 && number <= 6) ? map[number] : 0;
}

bool IsStatementKeyword(const char* word) {
    for (const char* k : kKeywords)
        if (std::strcmp(k, word) == 0) return true;
    return false;
}

int32_t ParserLine(const FileParse& parser) {
    int32_t line = 1;
    for (const char* p = parser.text; p < parser.cursor && p < parser.text + parser.length; ++p)
        if (*p == '\n') ++line;
    return line;
}

bool ReadDialogHeader(FileParse& p, const char* name, DialogHeader& out, const char** error) {
    out = DialogHeader{};
    out.name = name;
    if (p.SkipTo(name) != 0) {
        *error = "Error 167: Can't find window definition!";
        return false;
    }
    out.line = ParserLine(p);
    if (p.GetInt(&out.x) || p.GetInt(&out.y) || p.GetInt(&out.width) || p.GetInt(&out.height)) {
        *error = "the window rectangle needs four numbers";
        return false;
    }
    // The options may come in any order or be absent, so each search starts again from here and
    // gives up at END. Error reports are off meanwhile, because a missing option is normal.
    const char* options = p.cursor;
    const uint8_t report = p.reportErrors;
    p.reportErrors = 0;
    out.framed = p.SkipToUnless("DS_MODALFRAME", "END") == 0;
    p.cursor = options;
    out.captionBar = p.SkipToUnless("WS_CAPTION", "END") == 0;
    p.cursor = options;
    out.closeBox = p.SkipToUnless("WS_SYSMENU", "END") == 0;
    p.cursor = options;
    if (p.SkipToUnless("CAPTION", "END") == 0) {
        char buffer[kTokenBytes];
        if (p.GetQuotedString(buffer, sizeof buffer) == kParseOk) out.caption = buffer;
    }
    p.cursor = options;
    if (p.SkipToUnless("FONT", "END") == 0) {
        int32_t n = 0;
        if (p.GetInt(&n) == kParseOk) out.fontWritten = n;
    }
    // fontWritten keeps the number as written, while font is made usable: 9 or a missing FONT
    // gives 1.
    out.font = (out.fontWritten >= 1 && out.fontWritten <= 6) ? out.fontWritten : 1;
    p.cursor = options;
    // Reporting is restored before the search for BEGIN, which is required.
    p.reportErrors = report;
    if (p.SkipTo("BEGIN") != 0) {
        *error = "the definition has no BEGIN";
        return false;
    }
    return true;
}

StatementResult ReadStatement(FileParse& p, ControlDef& out, const char** error) {
    RegisterToolkitWidgets();
    char word[kTokenBytes];
    const uint8_t report = p.reportErrors;
    p.reportErrors = 0;
    const int r = p.GetWord(word, sizeof word);
    p.reportErrors = report;
    // Running out of text ends the controls just as END does.
    if (r == kParseEnd) return StatementResult::kEnd;
    if (r != kParseOk) return StatementResult::kNoControl;  // an over-long word is passed over
    if (std::strcmp(word, "END") == 0) return StatementResult::kEnd;
    out = ControlDef{};
    out.line = ParserLine(p);
    const WidgetClassInfo* info = nullptr;
    if (std::strcmp(word, "CONTROL") == 0) {
        // Look ahead to the class string (the second quoted string), then read from just after
        // the keyword.
        const char* after = p.cursor;
        p.reportErrors = 0;
        char cls[kTokenBytes] = {};
        bool found = p.GetQuotedString(nullptr, 0) == kParseOk;
        if (found && p.cursor < p.text + p.length) ++p.cursor;  // past the closing quote
        found = found && p.GetQuotedString(cls, sizeof cls) == kParseOk;
        // Going back to just after the keyword lets the class's reader parse the text and id
        // itself. If the class is unknown, the next call carries on from here.
        p.cursor = after;
        p.reportErrors = report;
        if (!found) return StatementResult::kNoControl;
        info = FindWidgetClass(cls, true);
        if (!info) return StatementResult::kNoControl;
    } else {
        info = FindWidgetClass(word, false);
        if (!info) return StatementResult::kNoControl;
    }
    out.kind = info->kind;
    out.keyword = word;
    if (!info->read || !info->read(p, word, out, error)) return StatementResult::kError;
    return StatementResult::kControl;
}

// ---- compiled layout ----

void WriteWindowRecord(const DialogHeader& h, const std::vector<ControlDef>& controls, std::vector<uint8_t>& out) {
    RegisterToolkitWidgets();
    // Fixed layout: 16 zero bytes, two flags, caption, control count, font, caption bar flag and
    // rectangle, 44 bytes without a caption. The flags are stored inverted, 1 meaning that the
    // part is absent.
    for (int i = 0; i < 4; ++i) PutI32(out, 0);
    out.push_back(h.framed ? 0 : 1);
    out.push_back(h.closeBox ? 0 : 1);
    if (h.caption.empty()) {
        PutI32(out, 0);
    } else {
        // The stored length includes the terminator: "Exit" is written as 5 and five bytes.
        PutI32(out, int32_t(h.caption.size() + 1));
        out.insert(out.end(), h.caption.begin(), h.caption.end());
        out.push_back(0);
    }
    int32_t count = 0;
    // The count must use the same test as the writing loop below, or the reader would expect a
    // different number of controls.
    for (const ControlDef& c : controls)
        if (FindWidgetKind(c.kind) && FindWidgetKind(c.kind)->writeRecord) ++count;
    PutI32(out, count);
    out.push_back(uint8_t(h.font));
    out.push_back(h.captionBar ? 0 : 1);
    PutI32(out, h.x);
    PutI32(out, h.y);
    PutI32(out, h.width);
    PutI32(out, h.height);
    for (const ControlDef& c : controls) {
        const WidgetClassInfo* info = FindWidgetKind(c.kind);
        if (!info || !info->writeRecord) continue;
        std::vector<uint8_t> raw;
        info->writeRecord(c, raw);
        out.push_back(c.kind);
        PutI32(out, int32_t(raw.size()));
        out.insert(out.end(), raw.begin(), raw.end());
    }
}

void WriteDefinitionsResource(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& records,
                              std::vector<uint8_t>& out) {
    out.assign(4, 0);
    std::vector<int32_t> offsets;
    for (const auto& r : records) {
        // Offsets count from byte 4, after the leading zeros. With a first record of 44 bytes the
        // offsets are 0 and 44, and the second record starts at byte 48.
        offsets.push_back(int32_t(out.size()) - 4);
        out.insert(out.end(), r.second.begin(), r.second.end());
    }
    for (size_t i = 0; i < records.size(); ++i) {
        char name[kDirectoryNameBytes] = {};
        // Copying one byte less than the field keeps the name terminated; a longer name is cut.
        std::strncpy(name, records[i].first.c_str(), kDirectoryNameBytes - 1);
        out.insert(out.end(), name, name + kDirectoryNameBytes);
        PutI32(out, offsets[i]);
    }
    // The directory's size in bytes comes last, so a reader can find the directory from the end of
    // the block.
    PutI32(out, int32_t(records.size() * kDirectoryEntryBytes));
}

namespace {

// A bounds-checked reader over the resource.
struct Cursor {
    const uint8_t* data;
    int64_t size;
    int64_t at;
    bool ok = true;
    bool Take(int64_t n) {
        // A failure sticks: the position stops moving and later reads give 0, so callers can read
        // several fields and test ok once.
        if (!ok || n < 0 || at + n > size) return ok = false;
        at += n;
        return true;
    }
    int32_t I32() {
        int32_t v = 0;
        if (at + 4 <= size && ok) std::memcpy(&v, data + at, 4);
        Take(4);
        return v;
    }
    uint8_t Byte() {
        uint8_t v = (ok && at < size) ? data[at] : 0;
        Take(1);
        return v;
    }
};

constexpr const char* kDamaged = "Damaged window definitions in resource 10013";

// The directory: D, its entries; false when it does not lie inside the block.
bool ReadDirectory(const uint8_t* data, int32_t size, int32_t* entries) {
    if (!data || size < 8) return false;
    int32_t d;
    std::memcpy(&d, data + size - 4, 4);
    // The 8 bytes are the leading four and this trailing size. A block of just 8 bytes with size 0
    // is a valid, empty directory.
    if (d < 0 || d > size - 8 || d % kDirectoryEntryBytes != 0) return false;
    *entries = d / kDirectoryEntryBytes;
    return true;
}

}  // namespace

std::vector<std::string> CompiledWindowNames(const uint8_t* data, int32_t size) {
    std::vector<std::string> names;
    int32_t n = 0;
    if (!ReadDirectory(data, size, &n)) return names;
    const uint8_t* dir = data + size - 4 - int64_t(n) * kDirectoryEntryBytes;
    for (int32_t i = 0; i < n; ++i) {
        const char* name = reinterpret_cast<const char*>(dir + int64_t(i) * kDirectoryEntryBytes);
        // One unterminated name makes the whole list come back empty.
        if (!std::memchr(name, 0, kDirectoryNameBytes)) return {};
        names.emplace_back(name);
    }
    return names;
}

int ReadCompiledWindow(const uint8_t* data, int32_t size, const char* name, CompiledWindow& out, const char** error) {
    *error = kDamaged;
    int32_t n = 0;
    if (!ReadDirectory(data, size, &n)) return -1;
    const int64_t dirStart = int64_t(size) - 4 - int64_t(n) * kDirectoryEntryBytes;
    int64_t record = -1;
    bool found = false;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* entry = data + dirStart + int64_t(i) * kDirectoryEntryBytes;
        const char* entryName = reinterpret_cast<const char*>(entry);
        if (!std::memchr(entryName, 0, kDirectoryNameBytes)) return -1;
        if (std::strcmp(entryName, name) == 0) {
            int32_t offset;
            std::memcpy(&offset, entry + kDirectoryNameBytes, 4);
            record = int64_t(offset) + 4;
            found = true;
            break;
        }
    }
    if (!found) {
        *error = "Error 167: Can't find window definition!";
        return 0;
    }
    if (record < 4 || record >= dirStart) return -1;
    // The reader's limit is the start of the directory, so a record cannot run into it.
    Cursor c{data, dirStart, record};
    c.Take(16);
    out = CompiledWindow{};
    out.noFrame = c.Byte();
    out.noCloseBox = c.Byte();
    const int32_t captionLength = c.I32();
    if (!c.ok || captionLength < 0 || captionLength > c.size - c.at) return -1;
    if (captionLength > 0) {
        const char* text = reinterpret_cast<const char*>(data + c.at);
        // The terminator must lie within the stated length, as the text is read up to the first
        // zero.
        if (!std::memchr(text, 0, size_t(captionLength))) return -1;
        out.caption = text;
        c.Take(captionLength);
    }
    const int32_t count = c.I32();
    out.font = c.Byte();
    out.noCaptionBar = c.Byte();
    out.x = c.I32();
    out.y = c.I32();
    out.width = c.I32();
    out.height = c.I32();
    // A control takes at least five bytes, so a count above the bytes left cannot be right and is
    // refused before the loop.
    if (!c.ok || count < 0 || count > c.size - c.at) return -1;
    for (int32_t i = 0; i < count; ++i) {
        CompiledControl control;
        control.type = c.Byte();
        control.length = c.I32();
        if (!c.ok || control.length < 0 || control.length > c.size - c.at) return -1;
        // Points into the caller's block without copying, so the block must outlive the
        // CompiledWindow.
        control.raw = data + c.at;
        c.Take(control.length);
        out.controls.push_back(control);
    }
    if (!c.ok) return -1;
    *error = nullptr;
    return 1;
}

#include "gui/check_box.h"
#include "gui/list_box.h"
#include "gui/push_button.h"
#include "gui/simple_widgets.h"
#include "gui/slider.h"
#include "gui/text_box.h"
#include "gui/three_d_view.h"

void RegisterToolkitWidgets() {
    static bool done = false;
    if (done) return;
    // Set before the calls, so a nested call from one of them would return at once.
    done = true;
    RegisterButtonClasses();
    RegisterTextBoxClasses();
    RegisterCheckBoxClass();
    RegisterSliderClasses();
    RegisterSimpleWidgetClasses();
    RegisterThreeDViewClass();
    RegisterListBoxClass();
}
