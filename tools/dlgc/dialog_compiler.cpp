/*
 * Compiles dialog definitions from source texts into one binary resource, and checks a finished
 * resource against a list of required windows and controls. Compile finds each dialog by scanning
 * words, lets FileParse-based readers parse the header and statements, and tests the result
 * against numbered rules. Violations are collected, not thrown, so one run can report many, and
 * the resource is written only when there are none. CheckRequirements works on the compiled bytes
 * alone, reading each named window back from them.
 */
#include "tools/dlgc/dialog_compiler.h"

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "foundation/fileparse.h"
#include "gui/dialog_reader.h"
#include "gui/check_box.h"
#include "gui/push_button.h"
#include "gui/slider.h"
#include "gui/widget.h"

namespace dlgc {
namespace {

// Words that rule 9 forbids among a dialog's statements.
const char* const kOptionWords[] = {"DS_MODALFRAME", "WS_CAPTION", "WS_SYSMENU", "CAPTION", "FONT"};

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Words of a text with their offsets and lines.
struct Word {
    std::string text;
    // Byte offset from the start of the text, used to start the parser exactly at a dialog's name.
    size_t offset;
    int line;
};
// Anything other than letters, digits and underscores only separates words, so quotes, commas and
// signs vanish, and words inside quotes or comments are returned like any others. Lines count from
// 1.
std::vector<Word> Words(const std::string& text) {
    std::vector<Word> out;
    int line = 1;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\n') ++line;
        if (!IsWordChar(text[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && IsWordChar(text[j])) ++j;
        out.push_back({text.substr(i, j - i), i, line});
        i = j;
    }
    return out;
}

// Kinds whose statement text is read and ignored (not a text identifier).
bool TextIgnored(uint8_t kind) {
    // For these kinds Compile skips the rule 5 lookup, so their text need not exist among the
    // known texts.
    return kind == kKindPicture || kind == kKindSlider || kind == kKindMouseControl || kind == kKindProgressBar ||
           kind == kKindSpin || kind == kKindSelectionBar || kind == kKindThreeDView;
}

// The part of an id before its first digit; false when it holds none.
bool RadioGroupOf(const std::string& id, std::string& group) {
    // RB12 gives the group RB. An id that starts with a digit gives an empty group and still
    // returns true; without a digit, group is left unchanged.
    for (size_t i = 0; i < id.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(id[i]))) {
            group = id.substr(0, i);
            return true;
        }
    return false;
}

bool HasDigit(const std::string& s) {
    for (char c : s)
        if (std::isdigit(static_cast<unsigned char>(c))) return true;
    return false;
}

}  // namespace

// Returns false and leaves out untouched when errors is not empty at the end. That includes
// entries the caller passed in, so the list should start empty.
bool Compile(const std::vector<SourceFile>& files, const Options& options, std::vector<uint8_t>& out,
             std::vector<std::string>& errors) {
    RegisterToolkitWidgets();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> records;
    // Shared by all the files, so a name must be unique across the whole set and not just in its
    // own file.
    std::set<std::string> names;
    for (const SourceFile& file : files) {
        auto fail = [&](int line, int rule, const std::string& why) {
            errors.push_back(file.path + ":" + std::to_string(line) + ": rule " + std::to_string(rule) + ": " + why);
        };
        const std::vector<Word> words = Words(file.text);
        for (size_t w = 0; w + 1 < words.size(); ++w) {
            // A dialog starts where a word beginning with IDD_ is directly followed by the word
            // DIALOG; other mentions of the name are passed over here.
            if (words[w + 1].text != "DIALOG" || words[w].text.rfind("IDD_", 0) != 0) continue;
            const std::string name = words[w].text;
            const int line = words[w].line;
            // Lets the end of this pass tell whether this dialog added errors, apart from those of
            // earlier dialogs.
            const size_t errorsBefore = errors.size();
            // 7: unique, and never a word earlier in the text (the lookup skips to the first).
            if (names.count(name)) fail(line, 7, "dialog " + name + " is defined twice");
            // Looks at every earlier word of the same file, not just at definitions, so a mention
            // in a comment counts as well.
            for (size_t k = 0; k < w; ++k)
                if (words[k].text == name) {
                    fail(line, 7, "dialog name " + name + " appears earlier, line " + std::to_string(words[k].line));
                    break;
                }
            if (name.size() > 49) fail(line, 2, "dialog name longer than 49 characters");
            names.insert(name);
            // 8: no digits between the name and the first number.
            {
                size_t k = w + 1;
                // The walk starts at DIALOG and ends at the first word that begins with a digit:
                // 10 ends it, while a word such as ABC2 before it is reported.
                while (k < words.size() && !std::isdigit(static_cast<unsigned char>(words[k].text[0])) &&
                       words[k].text[0] != '-') {
                    if (HasDigit(words[k].text)) {
                        fail(words[k].line, 8, "the word " + words[k].text + " before the rectangle holds a digit");
                        break;
                    }
                    ++k;
                }
            }
            // The parser sees the text from the dialog's name onwards, so its line numbers are
            // relative to that name.
            FileParse parser(FileParseBytes{file.text.data() + words[w].offset,
                                            int32_t(file.text.size() - words[w].offset)});
            DialogHeader header;
            const char* why = nullptr;
            // Without a header there is no window to check the controls against, so the scan moves
            // on to the next dialog.
            if (!ReadDialogHeader(parser, name.c_str(), header, &why)) {
                fail(line, 1, why);
                continue;
            }
            const int lineBase = line - 1;
            if (header.fontWritten < 1 || header.fontWritten > 6)
                fail(line, 6, "FONT must be 1 to 6 (got " + std::to_string(header.fontWritten) + ")");
            if (!header.caption.empty() && !options.texts.count(header.caption))
                fail(line, 5, "caption " + header.caption + " is not a text of group 10106");
            // Edges may touch the limit: x = 0 with a width of 640 passes, x = 1 does not.
            if (header.x < 0 || header.y < 0 || header.x + header.width > 640 || header.y + header.height > 480)
                fail(line, 11, "the window does not lie inside 640 x 480");
            // 9: no option word or END inside the statements before the definition's END.
            const char* statementsStart = parser.cursor;
            std::vector<ControlDef> controls;
            std::set<std::string> ids;
            // Number of radio buttons seen so far for each group, keyed by the part of the id
            // before its first digit.
            std::map<std::string, int> radioGroups;
            // Counts the widgets the window will need, including those no statement names; a close
            // box is the first of these.
            int widgetCount = header.closeBox ? 1 : 0;
            for (;;) {
                ControlDef def;
                const StatementResult r = ReadStatement(parser, def, &why);
                if (r == StatementResult::kEnd) break;
                if (r == StatementResult::kNoControl) continue;
                const int cline = lineBase + def.line;
                if (r == StatementResult::kError) {
                    // Ends the reading of this dialog, since the statement was not read to its
                    // end; the checks after the loop still run on the controls gathered so far.
                    fail(cline, 1, std::string(why) + " (a required operand is missing)");
                    break;
                }
                ++widgetCount;
                if (def.id.size() > size_t(kWidgetIdMaxLength))
                    fail(cline, 2, "control id " + def.id + " is longer than 29 characters");
                // insert reports whether the id was new, so this both records the id and finds the
                // duplicate. The set is made anew for each dialog.
                if (!ids.insert(def.id).second) fail(cline, 10, "control id " + def.id + " is used twice");
                if (def.kind == kKindPushButton || def.kind == kKindDragButton) {
                    const std::string& id = def.id;
                    // The style is the second and third characters of the id: B07OK has style 7.
                    // Styles 00 and 57 to 99 are then refused.
                    if (id.size() >= 3 && std::isdigit(static_cast<unsigned char>(id[1])) &&
                        std::isdigit(static_cast<unsigned char>(id[2]))) {
                        const int style = (id[1] - '0') * 10 + (id[2] - '0');
                        if (style < 1 || style > 56) fail(cline, 3, "button style " + std::to_string(style) + " of " + id + " is not 1 to 56");
                    } else {
                        fail(cline, 3, "button " + id + " has no style digits (style 1 is the 640 x 480 picture)");
                    }
                }
                // An empty text is allowed here; only a GROUPBOX must have one, which is checked
                // separately below.
                if (!def.text.empty() && !TextIgnored(def.kind)) {
                    // The statement holds a text's identifier. The 49-character limit applies to
                    // the text found under it, and only for buttons, check boxes and group boxes.
                    auto t = options.texts.find(def.text);
                    if (t == options.texts.end())
                        fail(cline, 5, "text " + def.text + " is not a text of group 10106");
                    else if ((def.kind == kKindPushButton || def.kind == kKindDragButton || def.kind == kKindCheckBox ||
                              def.kind == kKindGroupBox) && t->second.size() > 49)
                        fail(cline, 5, "the text of " + def.text + " is longer than 49 characters");
                }
                if (def.kind == kKindGroupBox && def.text.empty()) fail(cline, 5, "a GROUPBOX needs a text");
                // Composite widgets: their derived ids and inner widgets.
                if ((def.kind == kKindScrollBar || def.kind == kKindSpin) && def.id.size() > 21)
                    fail(cline, 2, "the id " + def.id + " is longer than 21 characters (its parts' ids would not fit)");
                // The inner widgets come on top of the one already counted, so a scroll bar counts
                // as 4 and a spin as 3.
                if (def.kind == kKindScrollBar) widgetCount += 3;
                if (def.kind == kKindSpin) widgetCount += 2;
                if (def.kind == kKindSlider && (def.flags & kSliderTextNotOneWord))
                    fail(cline, 1, "a slider's text must be exactly one word (for example \"vrell\")");
                if (def.kind == kKindCheckBox && (def.flags & kCheckNoTabStop))
                    fail(cline, 8, "a check box's styles must end with WS_TABSTOP (the numbers are read after it)");
                if (def.kind == kKindCheckBox && (def.flags & kCheckRadio)) {
                    std::string group;
                    if (!RadioGroupOf(def.id, group)) {
                        fail(cline, 4, "radio button " + def.id + " has no digit");
                    } else if (++radioGroups[group] == 1) {
                        // The first button of a group adds one more widget for the group, so three
                        // buttons in one group count as 4.
                        ++widgetCount;
                    } else if (radioGroups[group] == kRadioButtonLimit + 1) {
                        // Testing for exactly one above the limit reports the group once, at its
                        // 17th button, and not again for each further one.
                        fail(cline, 4, "radio group " + group + " has more than 16 buttons");
                    }
                }
                const bool sized = !(def.kind == kKindPushButton || def.kind == kKindDragButton) ||
                                   PushButton::StyleOfId(def.id.c_str()) == 29;
                // Buttons of any style but 29 are treated as a single pixel, so for them the
                // checks below cover only the top left corner and not the written size.
                const int32_t cw = sized ? def.width : 1, ch = sized ? def.height : 1;
                if (def.x < 0 || def.y < 0 || def.x + cw > header.width || def.y + ch > header.height)
                    fail(cline, 11, "control " + def.id + " does not lie inside its window");
                // The button's area is taken as the rightmost 18 pixels down to closeBoxHeight: in
                // a window 200 wide, a control whose right edge is at 182 or beyond must start
                // below it.
                if (header.framed && header.closeBox && def.x + cw >= header.width - 18 && def.y < options.closeBoxHeight)
                    fail(cline, 11, "control " + def.id + " lies under the close button");
                // The strip leaves 52 pixels free at either side: in a window 200 wide it spans x
                // from 52 to 148 and y from 1 to 22, and touching its edge already counts.
                if (header.framed && header.captionBar && def.x + cw >= 52 && def.x <= header.width - 52 && def.y <= 22 &&
                    def.y + ch >= 1)
                    fail(cline, 11, "control " + def.id + " lies in the title strip");
                // Kept even when the control broke a rule, because the radio group check after the
                // loop needs all the ids.
                controls.push_back(def);
            }
            {
                // Options are searched up to the first END, and a statement short of operands
                // reads on past its END: both show as words inside the statements.
                const std::string body(statementsStart, size_t(parser.cursor - statementsStart));
                // Becomes the file line on which the statements begin: the line of the dialog's
                // name plus the line breaks inside the header.
                int bodyLine = lineBase + 1;
                for (const char* p = parser.text; p < statementsStart; ++p)
                    if (*p == '\n') ++bodyLine;
                const std::vector<Word> inside = Words(body);
                // Visits every word except a closing END in last place. So an END met inside the
                // loop is one that a statement has read past, while a last word other than END is
                // still compared with the option words.
                for (size_t k = 0; k + 1 < inside.size() || (k < inside.size() && inside[k].text != "END"); ++k) {
                    const Word& wd = inside[k];
                    const int at = bodyLine + wd.line - 1;
                    if (wd.text == "END")
                        fail(at, 1, "a statement reads past END: a required operand is missing");
                    else
                        for (const char* option : kOptionWords)
                            if (wd.text == option) fail(at, 9, "option word " + wd.text + " inside the statements");
                }
            }
            // 10: a click from any other control whose id has a group's part before its digit
            // would count for that group.
            for (const ControlDef& c : controls) {
                std::string group;
                // Radio buttons are the group's own members and are skipped. With radio buttons
                // RB1 and RB2, a push button RB07X also yields RB and is reported. This waits
                // until all statements are read, since the radio buttons may come after the
                // clashing control.
                if ((c.kind == kKindCheckBox && (c.flags & kCheckRadio)) || !RadioGroupOf(c.id, group)) continue;
                if (radioGroups.count(group))
                    fail(lineBase + c.line, 10, "control " + c.id + " would be taken for a button of radio group " + group);
            }
            // The total includes the implied close box, inner and group widgets, so fewer than 500
            // statements can exceed it.
            if (widgetCount > 500) fail(line, 13, "more than 500 widgets");
            // A dialog with errors gets no record, but the scan continues so that later dialogs
            // are checked too.
            if (errors.size() != errorsBefore) continue;
            std::vector<uint8_t> record;
            WriteWindowRecord(header, controls, record);
            records.emplace_back(name, std::move(record));
        }
    }
    if (!errors.empty()) return false;
    WriteDefinitionsResource(records, out);
    return true;
}

// Each requirement line names a window and then its items: the word framed, or a control id with
// an optional kind, as in IDD_X framed B07OK:2. Returns true only if errors is empty at the end,
// entries from before the call included.
bool CheckRequirements(const std::vector<uint8_t>& resource, const std::string& requirements,
                       std::vector<std::string>& errors) {
    std::istringstream in(requirements);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // A # marks a comment only in the first column. Lines of nothing but blanks are dropped by
        // the failed read of the name below.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name;
        if (!(words >> name)) continue;
        CompiledWindow w;
        const char* why = nullptr;
        const int r = ReadCompiledWindow(resource.data(), int32_t(resource.size()), name.c_str(), w, &why);
        const std::string where = "required.txt:" + std::to_string(lineNo) + ": ";
        if (r != 1) {
            // The reader may give no reason, in which case the window is reported as missing; its
            // items are not checked then.
            errors.push_back(where + name + ": " + (why ? why : "missing"));
            continue;
        }
        std::string item;
        while (words >> item) {
            // This word is reserved, so a control with the id framed cannot be required.
            if (item == "framed") {
                if (w.noFrame) errors.push_back(where + name + " must be framed");
                continue;
            }
            const size_t colon = item.find(':');
            const std::string id = item.substr(0, colon);
            // Kind 0 means that any kind will do; an item without a colon gets it, and so does one
            // with no number after the colon.
            const int kind = colon == std::string::npos ? 0 : std::atoi(item.c_str() + colon + 1);
            bool found = false;
            for (const CompiledControl& c : w.controls) {
                // A record shorter than the widget head cannot hold a complete id, so it is passed
                // over before its bytes are read.
                if (c.length < kWidgetHeadBytes) continue;
                char cid[kWidgetIdBytes];
                std::memcpy(cid, c.raw + 21, sizeof cid);
                // Ends the copy even when the stored field is full, so that the comparison stops
                // inside cid.
                cid[kWidgetIdBytes - 1] = 0;
                if (id != cid) continue;
                found = true;
                if (kind && c.type != kind)
                    errors.push_back(where + name + ": " + id + " is kind " + std::to_string(c.type) + ", not " +
                                     std::to_string(kind));
                // The first control with this id decides; a later one with the same id is not
                // looked at, even if the kind differs.
                break;
            }
            if (!found) errors.push_back(where + name + " has no control " + id);
        }
    }
    return errors.empty();
}

}  // namespace dlgc
