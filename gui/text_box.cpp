/*
 * Implements static labels and one-line edit boxes as one widget, built from script text or from a
 * binary record. A script line is read into a ControlDef, which becomes either a TextBox or a
 * record; a label's text there is an identifier, looked up in the language texts when the widget
 * is made. The widget keeps the plain text in full and the form to be drawn in shown, and SetText
 * derives the second from the first. Typing changes full, the caret and the selection, and then
 * goes through Changed, which brings shown and the scrolling up to date and notifies. Draw also
 * moves the type-out and marquee effects on, so they depend on being drawn.
 */
#include "gui/text_box.h"

#include <cmath>
#include <cstring>

#include "engine/services.h"
#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fileparse.h"
#include "foundation/langtext.h"
#include "foundation/text_services.h"
#include "gui/dialog_reader.h"
#include "gui/text_helpers.h"
#include "gui/widget_parse.h"
#include "gui/window.h"
#include "media/services.h"

using widget_parse::DefHead;
using widget_parse::Int;
using widget_parse::Packed;
using widget_parse::PutI32;
using widget_parse::Rect;
using widget_parse::Word;

namespace {

constexpr uint32_t kRefuseSound = 10449;
constexpr uint32_t kCaretImage = 10134;

// A quoted text of up to 1,023 characters (longer than the other widgets' texts); the cursor is
// left past its closing quote.
bool ReadQuoted(FileParse& p, std::string& out) {
    char buffer[1024];
    if (p.GetQuotedString(buffer, sizeof buffer) != kParseOk) return false;
    if (p.cursor < p.text + p.length && *p.cursor == '"') ++p.cursor;
    out = buffer;
    return true;
}

// LTEXT/CTEXT/RTEXT "text", id, x, y, w, h [, word, WS_EX_CLIENTEDGE]; EDITTEXT id, x, y, w, h, word
bool ReadTextBox(FileParse& p, const char* keyword, ControlDef& d, const char** error) {
    *error = "Error 172: Error parsing TEXTBOX definition";
    // The message is set before parsing, so each failing return below already has one. It says
    // nothing about failure by itself; the return value does.
    const std::string k = keyword;
    if (k == "EDITTEXT") {
        // The last word of an EDITTEXT line must be there but is thrown away.
        d.kind = kKindEditBox;
        std::string word;
        return Word(p, d.id) && Rect(p, d) && Word(p, word);
    }
    if (k == "LTEXT") d.alignment = 0;
    else if (k == "CTEXT") d.alignment = 1;
    else if (k == "RTEXT") d.alignment = 2;
    else return false;
    d.kind = kKindStaticText;
    if (!ReadQuoted(p, d.text) || !Word(p, d.id) || !Rect(p, d)) return false;
    // A trailing pair of words ending in WS_EX_CLIENTEDGE is read and has no effect.
    const char* before = p.cursor;
    // Looking for the optional words may run past the end of the statement or of the text, which
    // is no error here. Reporting is therefore switched off for the attempt and put back to its
    // earlier value.
    const uint8_t report = p.reportErrors;
    p.reportErrors = 0;
    std::string a, b;
    // The keyword test comes before the second word is read, so the beginning of the next
    // statement is not taken for an option. Unless the whole pair matches, the cursor goes back
    // and nothing has been consumed.
    if (!(Word(p, a) && !IsStatementKeyword(a.c_str()) && Word(p, b) && b == "WS_EX_CLIENTEDGE"))
        p.cursor = before;
    p.reportErrors = report;
    return true;
}

// Writes a head of 150 bytes, a 4-byte length and, if the length is not 0, the text identifier
// with a closing zero. "Story" gives 150 + 4 + 5 + 1 = 160 bytes, an edit box 154. Bytes 75 to 78
// and 80 must keep the meaning that the record constructor gives them.
void WriteTextRecord(const ControlDef& d, std::vector<uint8_t>& raw) {
    DefHead(d, raw, 150);
    raw[55] = 3;  // font 3 and a light grey, where the common head has font 0 and white
    raw[56] = raw[57] = raw[58] = 240;
    const bool edit = d.kind == kKindEditBox;
    raw[75] = edit ? 0 : 1;
    raw[76] = edit ? 1 : 0;
    raw[77] = d.alignment;
    raw[78] = edit ? 1 : 0;
    raw[80] = edit ? 0 : 1;
    // The choice yields a temporary string, which the reference keeps alive until the end of the
    // function.
    const std::string& t = edit ? std::string() : d.text;
    uint8_t len[4];
    const int32_t n = int32_t(t.size());
    std::memcpy(len, &n, 4);
    raw.insert(raw.end(), len, len + 4);
    if (n) {
        raw.insert(raw.end(), t.begin(), t.end());
        raw.push_back(0);
    }
}

}  // namespace

// The other two constructors start with this one, so the cell size is known before SetText divides
// by it.
TextBox::TextBox() {
    kind = kKindStaticText;
    colour[0] = colour[1] = colour[2] = 240;
    font = 3;
    Measure();
}

TextBox::TextBox(const ControlDef& d) : TextBox() {
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
    // An edit box starts empty: text and alignment from the definition are not used. It clips,
    // because its text may be longer than the box, and does not wrap.
    if (d.kind == kKindEditBox) {
        kind = kKindEditBox;
        editable = 1;
        clip = 1;
        wordWrap = 0;
        noBackground = 0;
    } else {
        alignment = d.alignment;
        if (!d.text.empty()) {
            char* text = GetLanguageText(kInterfaceTextGroup, d.text.c_str());
            SetText(text);
            // The looked-up text belongs to the caller. SetText has made its own copy by now, so
            // it can be freed.
            if (text) DREXL_Free(text);
        }
    }
}

TextBox::TextBox(const uint8_t* raw, int32_t length) : TextBox() {
    ReadHead(raw);
    wordWrap = raw[75];
    clip = raw[76];
    // An alignment above 2 is read as 0, left.
    alignment = raw[77] <= 2 ? raw[77] : 0;
    editable = raw[78];
    noBackground = raw[80];
    if (kind != kKindEditBox) kind = kKindStaticText;
    std::string identifier;
    if (!ReadTextRecordIdentifier(raw, length, &identifier))
        FatalError("Damaged window definitions in resource 10013", "Window::SeekWindowEntry");
    if (!identifier.empty()) {
        char* text = GetLanguageText(kInterfaceTextGroup, identifier.c_str());
        // Sent as a message with a null last argument, which also puts the caret at the end of the
        // text; SetText alone leaves the caret as it is.
        HandleMessage(GUIM_SETTEXT, text, nullptr);
        if (text) DREXL_Free(text);
    }
}

// Returns true with an empty string when the record simply has no text, and false when it is
// damaged: shorter than the head, a negative length, a text running past the end or one without
// its closing zero.
bool ReadTextRecordIdentifier(const uint8_t* raw, int32_t length, std::string* out) {
    out->clear();
    if (!raw || length < 150) return false;
    if (length < 154) return true;  // no text
    int32_t n = 0;
    std::memcpy(&n, raw + 150, 4);
    if (n == 0) return true;
    // A text of n bytes needs 154 + n + 1 bytes in all, so 5 needs 160. The sum is made in 64 bits
    // because a very large n would overflow 32, and it is tested before the closing zero is looked
    // up.
    if (n < 0 || int64_t(n) + 155 > int64_t(length) || raw[154 + n] != 0) return false;
    out->assign(reinterpret_cast<const char*>(raw + 154), size_t(n));
    return true;
}

// Takes the keyword from the parser itself and leaves the rest of the statement to ReadTextBox.
// The caller owns the new widget.
TextBox* TextBox::Create(FileParse& parser) {
    RegisterToolkitWidgets();
    char keyword[32];
    if (parser.GetWord(keyword, sizeof keyword) != kParseOk)
        FatalError("Error 172: Error parsing TEXTBOX definition", "TextBox::Create");
    ControlDef def;
    const char* error = nullptr;
    if (!ReadTextBox(parser, keyword, def, &error)) FatalError(error, "TextBox::Create");
    return new TextBox(def);
}

void TextBox::Attach(Window* window) {
    Widget::Attach(window);
    SetText(full.c_str());  // measured and wrapped again in the window's font
}

// Has to run again after a change of font. Wrapping, caret, selection and clicks are all worked
// out in steps of cellWidth + 1, and an old size would put them in the wrong place.
void TextBox::Measure() { GetFontCellSize(&cellWidth, &cellHeight, BitmapFontOfIndex(font)); }

// Leaves caret and selection alone; callers that shorten the text have to correct them. Null or
// empty text clears everything and also ends a type-out in progress.
void TextBox::SetText(const char* text) {
    Measure();
    if (!text || !*text) {
        shown.clear();
        full.clear();
        typeTarget.clear();
        typing = 0;
        return;
    }
    const std::string copy = text;  // text may be our own string
    full = copy;
    shown = copy;
    if (wordWrap && !editable) {
        std::vector<char> buffer(shown.begin(), shown.end());
        buffer.push_back(0);
        // The limit is in characters: a width of 100 with cells 8 wide gives 100 / 9 = 11. Edit
        // boxes are left out, because their caret and selection count positions in full and need
        // shown to match it.
        WordWrapText(buffer.data(), width / (cellWidth + 1), 0);
        shown = buffer.data();
    }
    if (typeOut) {
        // The wrapped text becomes the target and the display starts empty. Setting a text again,
        // even the same one, therefore starts the typing over.
        typeTarget = shown;
        shown.clear();
        typing = 1;
        lastTypeTime = double(GetCentiseconds());
    }
}

void TextBox::Draw() {
    // A box below the screen is still processed while typing, so that its end is reached and
    // notified.
    if (!visible || !RenderDevice || x > 640 || (y > 480 && !typing)) return;
    Lu_RenderDevice* d = RenderDevice;
    uint32_t textColour = Packed(240, 240, 240);
    // The highlight wins over the widget's own colour, and an edit box with the focus ignores its
    // own colour in favour of the light grey.
    if (ownColour && !(editable && focused)) textColour = Packed(colour[0], colour[1], colour[2]);
    if (highlighted) textColour = Packed(0, 240, 240);
    const uint32_t box = !editable ? Packed(11, 14, 40) : focused ? Packed(80, 0, 0) : Packed(11, 25, 40);
    Lu_ClipRect saved;
    // Read before the clip is changed, so that the last line can put it back for whatever is drawn
    // next.
    d->getClipRect(&saved);
    if (clip) ClipToRect(x, y, x + width - 1, y + height);
    if (!noBackground) d->fillRect2D(float(x), float(y), float(x + width - 1), float(y + height - 1), box, 0);
    const int32_t advance = cellWidth + 1;
    const int32_t ty = y + (height - cellHeight) / 2 + 1;
    if (focused && editable && selStart != selEnd) {
        // The selection may run either way, as a drag to the left leaves its end before its start.
        // With steps of 9 and two characters scrolled off, a selection from 3 to 5 is filled from
        // x + 12 to x + 30.
        const int32_t a = selStart < selEnd ? selStart : selEnd, b = selStart < selEnd ? selEnd : selStart;
        d->fillRect2D(float(x + (a - firstVisible) * advance + 3), float(ty),
                      float(x + (b - firstVisible) * advance + 3), float(ty + cellHeight), Packed(0, 0, 255), 0);
    }
    // One star per character, so caret and selection positions still fit.
    std::string text = masked ? std::string(shown.size(), '*') : shown;
    if (editable && firstVisible > 0 && firstVisible <= int32_t(text.size())) text = text.substr(size_t(firstVisible));
    int32_t tx;
    FontTextStyle s;
    s.y = ty;
    s.font = BitmapFontOfIndex(font);
    s.colour = textColour;
    if (alignment == 1) {
        tx = x + 3;
        s.centreWidth = width;
    } else if (alignment == 2) {
        // Five characters at 9 pixels in a box 100 wide begin at x + 55.
        tx = x + width - int32_t(full.size()) * advance;
    } else {
        tx = x + marqueeOffset + 3;
    }
    // The colours of the ramp go to the last characters. With three of them and "Story", "St" is
    // drawn plainly and "o", "r", "y" take entries 0, 1 and 2; if just "S" is shown it takes entry
    // 2, so the newest letter has the last colour.
    const size_t n = std::min(ramp.size(), text.size());
    if (n == 0) {
        DrawFontText(text.c_str(), tx, s);
    } else {
        const std::string head = text.substr(0, text.size() - n);
        int32_t cx = DrawFontText(head.c_str(), tx, s);
        if (head.empty()) cx = tx;
        for (size_t i = 0; i < n; ++i) {
            const char one[2] = {text[text.size() - n + i], 0};
            s.colour = ramp[ramp.size() - n + i] & 0xFFFFFF;
            // cx is already the place where the previous piece ended, and centring again would
            // move the single letter away from it.
            s.centreWidth = 0;
            cx = DrawFontText(one, cx, s);
        }
    }
    if (typing) {
        const double now = double(GetCentiseconds());
        // The clock counts hundredths of a second and the interval is in milliseconds, hence the
        // factor of 10. At most one character is added per frame, so a slow frame delays the text
        // and is not caught up.
        if ((now - lastTypeTime) * 10.0 >= double(typeInterval)) {
            if (shown.size() < typeTarget.size()) shown.push_back(typeTarget[shown.size()]);
            lastTypeTime = now;
        }
        if (shown.size() >= typeTarget.size()) {
            // Cleared before the notification, so that a handler can set a new text and start
            // typing again without having it stopped here.
            typing = 0;
            Notify(GUIN_TYPEOUTDONE);
        }
    }
    if (marquee) {
        marqueeOffset += marqueeSpeed;
        // The text comes back from the opposite side once it is out of view. With a width of 100
        // and five characters of 9 pixels, beyond 100 it restarts at -45 and below -45 at 100.
        if (marqueeOffset > width) marqueeOffset = -int32_t(full.size()) * advance;
        else if (marqueeOffset < -int32_t(full.size()) * advance) marqueeOffset = width;
    }
    // The caret is hidden while a selection is shown.
    if (focused && editable && selStart == selEnd)
        d->drawImage(float(x + (caret - firstVisible) * advance), float(y), kCaretImage, 0, nullptr, 0);
    if (clip) d->setClipWindow(saved.left, saved.right, saved.top, saved.bottom);
}

void TextBox::Refuse() { PlayInterfaceSound(kRefuseSound); }

// To be called after each edit of full. The caret is brought into range before the scrolling uses
// it, and the notification comes last, so a handler sees text, caret and view in agreement.
void TextBox::Changed() {
    if (caret > int32_t(full.size())) caret = int32_t(full.size());
    if (caret < 0) caret = 0;
    SetText(full.c_str());
    ScrollToCaret();
    Notify(GUIN_EDITCHANGED);
}

// Removes the selected part without notifying; callers follow it with Changed. In "abcdef" a
// selection from 2 to 4 leaves "abef" with the caret at 2. A range that does not fit the text
// deletes nothing and is merely cleared.
void TextBox::DeleteSelection() {
    const int32_t a = selStart < selEnd ? selStart : selEnd, b = selStart < selEnd ? selEnd : selStart;
    if (b > a && a >= 0 && b <= int32_t(full.size())) {
        full.erase(size_t(a), size_t(b - a));
        // The view moves back by as many characters as were removed, so that it does not stay
        // behind the shorter text.
        firstVisible -= b - a;
        if (firstVisible < 0) firstVisible = 0;
        caret = a;
    }
    selStart = selEnd = caret;
}

void TextBox::Backspace() {
    if (selStart != selEnd) {
        DeleteSelection();
    } else if (caret > 0 && caret <= int32_t(full.size())) {
        full.erase(size_t(caret - 1), 1);
        --caret;
        if (firstVisible > 0) --firstVisible;
    }
}

void TextBox::OnChar(uint8_t c) {
    if (!editable || mouseSelecting) return;
    if (c == 8) {
        Backspace();
        Changed();
        return;
    }
    if (c == 13) {
        Notify(GUIN_ENTER);
        return;
    }
    if (c < 32 || c > 126) return;
    const int32_t fits = width / (cellWidth + 1);
    const bool hasSelection = selStart != selEnd;
    // A numeric box tests for digits here and does not look at maxLength. Elsewhere a negative
    // maxLength means no limit, and a full box still accepts a character that replaces a
    // selection.
    if (IsNumeric() ? (c < '0' || c > '9')
                    : (maxLength >= 0 && int32_t(full.size()) >= maxLength && !hasSelection)) {
        Refuse();
        return;
    }
    // Without scrolling the text must fit the box: 50 pixels with cells 8 wide hold 50 / 9 = 5
    // characters.
    if (!hasSelection && int32_t(full.size()) >= fits && !autoScroll) {
        Refuse();
        return;
    }
    // The result is tried out on a copy, so a refused digit leaves text and selection untouched.
    // With "12", the caret at 1 and a maximum of 100, typing 5 would give "152" and is refused.
    std::string candidate = full;
    int32_t at = caret;
    if (hasSelection) {
        const int32_t a = selStart < selEnd ? selStart : selEnd, b = selStart < selEnd ? selEnd : selStart;
        candidate.erase(size_t(a), size_t(b - a));
        at = a;
    }
    if (at > int32_t(candidate.size())) at = int32_t(candidate.size());
    candidate.insert(candidate.begin() + at, char(c));
    if (IsNumeric()) {
        const long long v = std::atoll(candidate.c_str());
        // More than ten digits are refused even if leading zeros keep the value within the range.
        if (candidate.size() > 10 || v < numericMin || v > numericMax) {
            Refuse();
            return;
        }
    }
    // Called for its effect on the scrolling; the text it leaves is replaced by the candidate,
    // which already lacks the selection.
    if (hasSelection) DeleteSelection();
    full = candidate;
    caret = at + 1;
    selStart = selEnd = caret;
    Changed();
}

void TextBox::OnKeyDown(uint8_t code) {
    if (!editable || mouseSelecting) return;
    // The low seven bits are the key and the top bit marks the separate navigation keys. Without
    // that bit the code comes from the keypad. 71 is Home, 75 left, 77 right, 79 End and 83
    // Delete.
    const uint8_t low = code & 0x7F;
    const bool keypad = (code & 0x80) == 0;
    if (keypad && IsNumLockOn()) return;  // the keypad types digits
    const int32_t length = int32_t(full.size());
    switch (low) {
    case 71: caret = 0; break;
    case 75: if (caret > 0) --caret; break;
    case 77: if (caret < length) ++caret; break;
    case 79: caret = length; break;
    case 83:
        if (caret < length) {
            // Delete is done as a step to the right and a backspace: in "abc" with the caret at 1
            // it goes to 2, "b" is removed and it ends at 1 again. With a selection the step is
            // left out, since Backspace removes the selection instead.
            if (selStart == selEnd) ++caret;
            Backspace();
            Changed();
        }
        return;
    default: return;
    }
    // Moving the caret drops the selection.
    selStart = selEnd = caret;
    ScrollToCaret();
}

void TextBox::ScrollToCaret() {
    if (!autoScroll) return;
    // The first loop scrolls back until a character is visible to the left of the caret or the
    // start is reached. The second scrolls on until two columns are free at the right: with 90
    // pixels and steps of 9, a caret at 20 needs firstVisible 12. It stops at the caret, so a very
    // narrow box cannot keep it running.
    const int32_t advance = cellWidth + 1;
    while (x + (caret - firstVisible) * advance < x + 3 && firstVisible > 0) --firstVisible;
    while (x + (caret - firstVisible) * advance > x + width - 2 * advance && firstVisible < caret) ++firstVisible;
}

void TextBox::SetFocus() {
    Widget::SetFocus();
    // Selecting the whole text lets the first typed character replace it.
    if (editable && !full.empty()) {
        selStart = 0;
        selEnd = int32_t(full.size());
        caret = 0;
    }
}

int32_t TextBox::IndexAt(int32_t px) const {
    const int32_t advance = cellWidth + 1;
    // The text begins 3 pixels inside the box. With steps of 9 and nothing scrolled, 13 pixels
    // into the text is 1.44 and gives 1, while 14 is 1.56 and gives 2. Points outside the text
    // give its nearest end.
    const double v = double(firstVisible * advance + px - (x + 3)) / double(advance);
    // A fraction above one half goes up, one half and below goes down.
    int32_t i = int32_t(std::floor(v));
    if (v - double(i) > 0.5) ++i;
    if (i < 0) i = 0;
    if (i > int32_t(full.size())) i = int32_t(full.size());
    return i;
}

// Called again while the button is held. The first call sets both ends of the selection, the later
// ones move the end alone. After a double click the state is 2, and holding the button does not
// disturb the full selection.
void TextBox::OnLButtonDown(MouseState* p) {
    if (!editable) return;
    if (mouseSelecting == 2) return;
    const int32_t i = IndexAt(p->cursorX);
    if (!mouseSelecting) {
        selStart = selEnd = caret = i;
        mouseSelecting = 1;
    } else {
        selEnd = caret = i;
    }
}

void TextBox::OnLButtonUp(MouseState*) {
    if (!editable) return;
    mouseSelecting = 0;
    // Put in order once the drag is over, and the caret goes to the left end whichever way the
    // drag went.
    if (selStart > selEnd) std::swap(selStart, selEnd);
    caret = selStart;
}

void TextBox::OnDoubleClick(MouseState*) {
    if (!editable) return;
    selStart = 0;
    caret = 0;
    selEnd = int32_t(full.size());
    mouseSelecting = 2;
}

// What a and b point to depends on the message. For the plain settings a null pointer keeps the
// old value. GUIM_NOTHANDLED also answers a message that does not suit the kind of box, such as a
// marquee for an edit box. GUIM_GETTEXTLENGTH returns the length in place of a status.
int32_t TextBox::HandleMessage(int message, void* a, void* b) {
    auto byte = [](void* p) { return *static_cast<const uint8_t*>(p); };
    switch (message) {
    case GUIM_SETFONTCOLOR: {
        // The base class stores the new font first; measuring before that would give the old cell
        // size.
        const int32_t r = Widget::HandleMessage(message, a, b);
        Measure();
        if (b) ownColour = 1;
        return r;
    }
    case GUIM_SETTEXT: {
        SetText(static_cast<const char*>(a));
        const int32_t end = int32_t(full.size());
        // With a null b the caret goes to the end. Otherwise it stays where it was, as far as the
        // new text reaches.
        if (!b || caret > end) caret = end;
        selStart = selEnd = caret;
        return GUIM_HANDLED;
    }
    case GUIM_SETWORDWRAP:
        if (editable) return GUIM_NOTHANDLED;
        if (a) wordWrap = byte(a);
        // Starts again from full, since shown may already contain the line breaks of the earlier
        // setting.
        SetText(std::string(full).c_str());
        return GUIM_HANDLED;
    case GUIM_SETCLIP:
        if (a) clip = byte(a);
        return GUIM_HANDLED;
    case GUIM_GETTEXT: {
        if (!a || !b) return GUIM_NOTHANDLED;
        const int32_t size = *static_cast<const int32_t*>(b);
        // The buffer must also have room for the closing zero: "Story" needs a size of 6. If it is
        // too small nothing is copied.
        if (size <= int32_t(full.size())) return GUIM_NOTHANDLED;
        std::memcpy(a, full.c_str(), full.size() + 1);
        return GUIM_HANDLED;
    }
    case GUIM_GETTEXTLENGTH:
        return int32_t(full.size());
    case GUIM_SETBACKGROUND:
        if (a) noBackground = byte(a) ? 0 : 1;
        return GUIM_HANDLED;
    case GUIM_SETTYPEOUT:
        if (editable) return GUIM_NOTHANDLED;
        if (a) typeOut = byte(a);
        if (!typeOut) typing = 0;
        return GUIM_HANDLED;
    case GUIM_SETMARQUEE:
        if (editable) return GUIM_NOTHANDLED;
        // The speed is signed, so a negative one moves the text to the left; 0 switches the
        // marquee off.
        if (a) marqueeSpeed = *static_cast<const int8_t*>(a);
        marquee = marqueeSpeed != 0;
        return GUIM_HANDLED;
    case GUIM_SETAUTOSCROLL:
        if (!editable) return GUIM_NOTHANDLED;
        if (a) autoScroll = byte(a);
        return GUIM_HANDLED;
    case GUIM_SETMASKED:
        if (a) masked = byte(a);
        return GUIM_HANDLED;
    case GUIM_SETTYPEOUTSPEED:
        if (a) typeInterval = *static_cast<const int32_t*>(a);
        return GUIM_HANDLED;
    case GUIM_SETTYPEOUTCOLORS: {
        ramp.clear();
        const int n = a ? byte(a) : 0;
        const auto* colours = static_cast<const uint8_t*>(b);
        // Colours come as four bytes each, of which the fourth is not used. A null list leaves the
        // ramp empty, and the text is then drawn in one colour.
        for (int i = 0; i < n && colours; ++i)
            ramp.push_back(Packed(colours[i * 4], colours[i * 4 + 1], colours[i * 4 + 2]));
        return GUIM_HANDLED;
    }
    case GUIM_FOCUS:
        SetFocus();
        return GUIM_HANDLED;
    case GUIM_SETNUMERIC:
        if (a) numericMin = *static_cast<const int32_t*>(a);
        if (b) numericMax = *static_cast<const int32_t*>(b);
        return GUIM_HANDLED;
    case GUIM_SETMAXLENGTH:
        if (a) maxLength = *static_cast<const int32_t*>(a);
        return GUIM_HANDLED;
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

// Appends to out and returns the number of bytes of this record, 154 for an empty box. The
// positions of the flags are those the record constructor reads.
int32_t TextBox::Write(std::vector<uint8_t>& out) {
    uint8_t raw[150] = {};
    WriteHead(raw);
    raw[75] = wordWrap;
    raw[76] = clip;
    raw[77] = alignment;
    raw[78] = editable;
    raw[79] = highlighted;
    raw[80] = noBackground;
    out.insert(out.end(), raw, raw + sizeof raw);
    const int32_t n = int32_t(shown.size());
    uint8_t len[4];
    PutI32(len, n);
    out.insert(out.end(), len, len + 4);
    if (n) {
        out.insert(out.end(), full.begin(), full.end());
        out.push_back(0);
    }
    return int32_t(154 + (n ? full.size() + 1 : 0));
}

// The four keywords share one reader, which tells them apart by the keyword it is given, so it
// must know each name listed here.
void RegisterTextBoxClasses() {
    for (const char* k : {"LTEXT", "CTEXT", "RTEXT", "EDITTEXT"}) {
        WidgetClassInfo info;
        info.kind = std::strcmp(k, "EDITTEXT") == 0 ? kKindEditBox : kKindStaticText;
        info.keyword = k;
        info.startsAtKeyword = true;
        // The fixed head alone; the length and the text that follow vary with the record.
        info.rawSize = 150;
        info.read = ReadTextBox;
        info.fromText = [](const ControlDef& d) -> Widget* { return new TextBox(d); };
        info.fromRecord = [](const uint8_t* raw, int32_t n) -> Widget* { return new TextBox(raw, n); };
        info.writeRecord = WriteTextRecord;
        RegisterWidgetClass(info);
    }
}
