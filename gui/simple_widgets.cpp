/*
 * Implements four small dialog widgets and hands them to the definition reader. Each class can be
 * built two ways: a reader function parses statement text into a ControlDef that a constructor
 * takes directly, or the ControlDef is written as a fixed-size binary record that a second
 * constructor takes. Records share a common head and keep class-specific bytes from offset 65, so
 * the record writers, the raw constructors and Write have to agree on offsets. Afterwards messages
 * change an object's state, and Draw, where a class has one, works from that state.
 */
#include "gui/simple_widgets.h"

#include <cstdlib>
#include <cstring>

#include "engine/services.h"
#include "flight/services.h"
#include "gui/dialog_reader.h"
#include "gui/widget_parse.h"
#include "gui/window.h"
#include "media/services.h"

using namespace widget_parse;

namespace {

// GROUPBOX "text", id, x, y, w, h
bool ReadGroupBox(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = "Error 185: Error parsing GROUPBOX widget";
    // The message is set before parsing, so it is in place whichever step fails, and it means
    // nothing after a true result. The chain stops at the first failure and leaves later fields of
    // d unfilled.
    return Quoted(p, d.text) && Word(p, d.id) && Rect(p, d);
}

// CONTROL "text", id, "MouseControl", ... WS_TABSTOP, x, y, w, h
bool ReadMouseControl(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = "Error 179: Error parsing MOUSECONTROL definition";
    std::string cls;
    // cls is read only to move the cursor past the class name; its value is not checked.
    if (!Quoted(p, d.text) || !Word(p, d.id) || !Quoted(p, cls)) return false;
    // WS_TABSTOP is compulsory here, because the rectangle is read from just after it.
    if (!TabStopInStatement(p) || !PastWord(p, "WS_TABSTOP")) return false;
    return Rect(p, d);
}

// CONTROL "image number", id, "Static", ..., x, y, w, h (w and h ignored)
bool ReadPicture(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = "Error 178: Error parsing DWIPicture definition";
    std::string cls;
    return Quoted(p, d.text) && Word(p, d.id) && Quoted(p, cls) && Rect(p, d);
}

// CONTROL "text", id, "msctls_progress32", ..., x, y, w, h
bool ReadProgressBar(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = "Error 177: Error parsing PROGRESSBAR widget";
    std::string cls;
    return Quoted(p, d.text) && Word(p, d.id) && Quoted(p, cls) && Rect(p, d);
}

// Byte 65 becomes pictureFlag in the raw constructor: 255 when the definition has no image text, 0
// otherwise. The number is narrowed to 16 bits, so a text of "70000" would be stored as 4464.
void WritePictureRecord(const ControlDef& d, std::vector<uint8_t>& raw) {
    DefHead(d, raw, 68);
    PutI32(&raw[12], 0);
    PutI32(&raw[16], 0);
    raw[65] = d.text.empty() ? 255 : 0;
    const int16_t image = int16_t(std::atoi(d.text.c_str()));
    std::memcpy(&raw[66], &image, 2);
}

// Uses three bytes only, so the fourth byte of a ProgressBar colour is stored but does not affect
// drawing.
uint32_t PackedOf(const uint8_t* c) { return Packed(c[0], c[1], c[2]); }

}  // namespace

// ---- GroupBox ----

GroupBox::GroupBox() {
    // The other constructors delegate here first, because SetTitle measures the text and needs
    // font to be set by then.
    kind = kKindGroupBox;
    font = 3;
}

GroupBox::GroupBox(const ControlDef& d) : GroupBox() {
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
    SetTitle(LookedUp(d.text, 49).c_str());
}

// kind is set again after ReadHead, so the class decides it whatever the head held. The title is
// looked up now, at load, since a compiled record keeps the definition's own text. Sizes that
// Write stores from offset 115 are not read, as SetTitle measures afresh.
GroupBox::GroupBox(const uint8_t* raw, int32_t) : GroupBox() {
    ReadHead(raw);
    kind = kKindGroupBox;
    SetTitle(LookedUp(GetText(raw + 65, 50), 49).c_str());
}

// Reports no hit at any point, so the frame does not claim the pointer over the controls it
// surrounds.
bool GroupBox::HitTest(int32_t, int32_t) { return false; }

// The constructors have measured already; measuring again picks up a font or cell size that has
// changed since.
void GroupBox::Attach(Window* window) {
    Widget::Attach(window);
    Measure();
}

// Counts each character as one cell plus one pixel: 8 characters in a 7 pixel cell give 64. Draw
// relies on this to end the gap in the top line.
void GroupBox::Measure() {
    GetFontCellSize(&cellWidth, &cellHeight, BitmapFontOfIndex(font));
    titleWidth = int32_t(std::strlen(title)) * (cellWidth + 1);
}

// Clearing the whole array first supplies the terminator and keeps remains of a longer title out
// of the bytes Write copies. A null text gives an empty title. The text must not point into title
// itself, which is wiped before the copy.
void GroupBox::SetTitle(const char* text) {
    std::memset(title, 0, sizeof title);
    if (text) {
        const size_t n = std::strlen(text);
        std::memcpy(title, text, n < sizeof title - 1 ? n : sizeof title - 1);
    }
    Measure();
}

void GroupBox::Draw() {
    if (!visible || !RenderDevice) return;
    Lu_RenderDevice* d = RenderDevice;
    // An own colour replaces all three shades, so the frame loses its light and dark sides.
    const uint32_t titleColour = ownColour ? PackedOf(lineColour) : Packed(248, 169, 0);
    const uint32_t lit = ownColour ? PackedOf(lineColour) : Packed(115, 8, 8);
    const uint32_t dark = ownColour ? PackedOf(lineColour) : Packed(56, 0, 0);
    const float l = float(x), t = float(y), r = float(x + width - 1), b = float(y + height - 1);
    if (title[0]) {
        FontTextStyle s;
        s.font = BitmapFontOfIndex(font);
        // Half a cell up, so the text is centred on the top line.
        s.y = y - cellHeight / 2;
        s.colour = titleColour;
        DrawFontText(title, x + 14, s);
        d->drawLine2D(l, t, float(x + 10), t, lit, lit, 0);
        // The title starts at x + 14 and the line breaks off at x + 10, so 18 leaves the same 4
        // pixels after the text. With a titleWidth of 64 the gap runs from x + 10 to x + 82.
        d->drawLine2D(float(x + titleWidth + 18), t, r, t, lit, lit, 0);
    } else {
        d->drawLine2D(l, t, r, t, lit, lit, 0);
    }
    d->drawLine2D(l, t, l, b, lit, lit, 0);
    d->drawLine2D(r, t, r, b, dark, dark, 0);
    // Starts one pixel in, which leaves the bottom left corner to the lit left side.
    d->drawLine2D(float(x + 1), b, r, b, dark, dark, 0);
}

int32_t GroupBox::HandleMessage(int message, void* a, void* b) {
    switch (message) {
    case GUIM_SETTEXT:
        SetTitle(static_cast<const char*>(a));
        return GUIM_HANDLED;
    case GUIM_SETCOLORS:
        // A null pointer keeps the current colours. Once set, ownColour stays 1, as no message
        // here clears it.
        if (a) {
            std::memcpy(lineColour, a, 3);
            ownColour = 1;
        }
        return GUIM_HANDLED;
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

int32_t GroupBox::Write(std::vector<uint8_t>& out) {
    uint8_t raw[132] = {};
    WriteHead(raw);
    std::memcpy(raw + 65, title, 50);
    PutI32(raw + 115, cellWidth);
    PutI32(raw + 119, cellHeight);
    PutI32(raw + 123, titleWidth);
    std::memcpy(raw + 127, lineColour, 3);
    raw[130] = ownColour;
    return Append(out, raw, sizeof raw);
}

// ---- MouseControl ----

MouseControl::MouseControl() { kind = kKindMouseControl; }

MouseControl::MouseControl(const ControlDef& d) : MouseControl() {
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
}

MouseControl::MouseControl(const uint8_t* raw, int32_t) : MouseControl() {
    ReadHead(raw);
    kind = kKindMouseControl;
}

// The position is stored before Notify, so whoever handles the notification can already ask for it
// with GUIM_GETMOUSEPOS or GUIM_GETMOUSEREL.
void MouseControl::Report(MouseState* p, int code) {
    pointerX = p->freeX;
    pointerY = p->freeY;
    Notify(code);
}

void MouseControl::OnLButtonDown(MouseState* p) { Report(p, GUIN_MOUSELDOWN); }
void MouseControl::OnLButtonUp(MouseState* p) { Report(p, GUIN_MOUSELUP); }
void MouseControl::OnDoubleClick(MouseState* p) { Report(p, GUIN_MOUSEDBLCLK); }
void MouseControl::OnRButtonDown(MouseState* p) { Report(p, GUIN_MOUSERDOWN); }
void MouseControl::OnRButtonUp(MouseState* p) { Report(p, GUIN_MOUSERUP); }
void MouseControl::OnMouseExtra(MouseState* p) { Report(p, GUIN_MOUSEEXTRA); }

int32_t MouseControl::HandleMessage(int message, void* a, void* b) {
    switch (message) {
    case GUIM_GETMOUSEPOS:
        if (a) *static_cast<int32_t*>(a) = pointerX;
        if (b) *static_cast<int32_t*>(b) = pointerY;
        return GUIM_HANDLED;
    // Subtracts the control's position at the time of asking, not of the event: a pointer at 130
    // over a control at x 100 gives 30. Either output may be null.
    case GUIM_GETMOUSEREL:
        if (a) *static_cast<int32_t*>(a) = pointerX - x;
        if (b) *static_cast<int32_t*>(b) = pointerY - y;
        return GUIM_HANDLED;
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

int32_t MouseControl::Write(std::vector<uint8_t>& out) {
    uint8_t raw[73] = {};
    WriteHead(raw);
    PutI32(raw + 65, pointerX);
    PutI32(raw + 69, pointerY);
    return Append(out, raw, sizeof raw);
}

// ---- DWIPicture ----

DWIPicture::DWIPicture() { kind = kKindPicture; }

// The size in the definition is not taken over. Without text, pictureFlag keeps its default 255
// and nothing is drawn until GUIM_SETPICTURE arrives.
DWIPicture::DWIPicture(const ControlDef& d) : DWIPicture() {
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    if (!d.text.empty()) {
        image = int16_t(std::atoi(d.text.c_str()));
        pictureFlag = 0;
    }
}

DWIPicture::DWIPicture(const uint8_t* raw, int32_t) : DWIPicture() {
    ReadHead(raw);
    kind = kKindPicture;
    // Drops any size the head carried, in line with the text constructor, which ignores w and h.
    width = height = 0;
    pictureFlag = raw[65];
    std::memcpy(&image, raw + 66, 2);
}

void DWIPicture::Draw() {
    if (!visible || pictureFlag == 255 || !RenderDevice) return;
    // The step through uint16_t stops sign extension: image 40000 is held as -25536 and has to
    // reach drawImage as 40000 again.
    RenderDevice->drawImage(float(x), float(y), uint32_t(uint16_t(image)), 0, nullptr, 0);
}

int32_t DWIPicture::HandleMessage(int message, void* a, void* b) {
    switch (message) {
    // The argument is decimal text, not a pointer to a number. Setting an image also shows it
    // again after GUIM_HIDEPICTURE.
    case GUIM_SETPICTURE:
        if (a) {
            image = int16_t(std::atoi(static_cast<const char*>(a)));
            pictureFlag = 0;
        }
        return GUIM_HANDLED;
    case GUIM_HIDEPICTURE:
        pictureFlag = 255;
        return GUIM_HANDLED;
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

int32_t DWIPicture::Write(std::vector<uint8_t>& out) {
    uint8_t raw[68] = {};
    WriteHead(raw);
    raw[65] = pictureFlag;
    std::memcpy(raw + 66, &image, 2);
    return Append(out, raw, sizeof raw);
}

// ---- ProgressBar ----

ProgressBar::ProgressBar() { kind = kKindProgressBar; }

ProgressBar::ProgressBar(const ControlDef& d) : ProgressBar() {
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
}

// Takes only the head from the record; the percentages and colours start from their member
// defaults.
ProgressBar::ProgressBar(const uint8_t* raw, int32_t) : ProgressBar() {
    ReadHead(raw);
    kind = kKindProgressBar;
}

bool ProgressBar::HitTest(int32_t, int32_t) { return false; }

// Fills from the left edge to value percent of the width, then the second bar from there on. With
// both percentages at zero nothing is painted, not even a background.
void ProgressBar::Draw() {
    if (!visible || (value == 0 && secondValue == 0) || !RenderDevice) return;
    const int32_t first = x + width * value / 100;
    RenderDevice->fillRect2D(float(x), float(y), float(first), float(y + height), PackedOf(barColour), 0);
    // The right edge comes from the sum of both percentages, so rounding does not add up. At width
    // 150 with 33 and 33 the edges are 49 and 99; two separately rounded bars would end at 98.
    if (secondValue)
        RenderDevice->fillRect2D(float(first), float(y), float(x + width * (value + secondValue) / 100),
                                 float(y + height), PackedOf(secondColour), 0);
}

int32_t ProgressBar::HandleMessage(int message, void* a, void* b) {
    switch (message) {
    case GUIM_SETPROGRESS:
        if (a) {
            const uint8_t v = *static_cast<const uint8_t*>(a);
            value = v > 100 ? 100 : v;
            // Keeps the two bars together within 100: raising value to 70 cuts a second value of
            // 50 down to 30.
            if (secondValue > 100 - value) secondValue = uint8_t(100 - value);
        }
        return GUIM_HANDLED;
    case GUIM_SETSECONDPROGRESS:
        if (a) {
            const uint8_t v = *static_cast<const uint8_t*>(a);
            // The first bar has priority, so the second gets at most what is left of 100.
            secondValue = v > 100 - value ? uint8_t(100 - value) : v;
        }
        return GUIM_HANDLED;
    case GUIM_SETCOLORS:
        // Four bytes are copied for each bar, and a null pointer leaves that bar's colour as it
        // was.
        if (a) std::memcpy(barColour, a, 4);
        if (b) std::memcpy(secondColour, b, 4);
        return GUIM_HANDLED;
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

int32_t ProgressBar::Write(std::vector<uint8_t>& out) {
    uint8_t raw[75] = {};
    WriteHead(raw);
    raw[65] = value;
    raw[66] = secondValue;
    std::memcpy(raw + 67, barColour, 4);
    std::memcpy(raw + 71, secondColour, 4);
    return Append(out, raw, sizeof raw);
}

// ---- registration ----

namespace {
// Gives every class a plain function with the signature WidgetClassInfo expects, since a
// constructor has no address to store. The object comes from new and passes to the caller.
template <class T>
Widget* FromText(const ControlDef& d) {
    return new T(d);
}
template <class T>
Widget* FromRecord(const uint8_t* raw, int32_t n) {
    return new T(raw, n);
}
// size has to equal both the length the write function gives DefHead and the array in the class's
// Write. Passing a different number in one place would make the records disagree.
void Register(uint8_t kind, const char* keyword, bool controlClass, int32_t size,
              bool (*read)(FileParse&, const char*, ControlDef&, const char**), Widget* (*text)(const ControlDef&),
              Widget* (*record)(const uint8_t*, int32_t), void (*write)(const ControlDef&, std::vector<uint8_t>&),
              const char* function) {
    WidgetClassInfo info;
    info.kind = kind;
    info.keyword = keyword;
    info.controlClass = controlClass;
    info.rawSize = size;
    info.read = read;
    info.fromText = text;
    info.fromRecord = record;
    info.writeRecord = write;
    info.createFunction = function;
    RegisterWidgetClass(info);
}
}  // namespace

// GROUPBOX is a statement keyword of its own, while the other three are class names inside a
// CONTROL statement, which is what the bool argument tells apart. The lambdas capture nothing, so
// they convert to the function pointers Register takes.
void RegisterSimpleWidgetClasses() {
    Register(kKindGroupBox, "GROUPBOX", false, 132, ReadGroupBox, FromText<GroupBox>, FromRecord<GroupBox>,
             [](const ControlDef& d, std::vector<uint8_t>& raw) {
                 DefHead(d, raw, 132);
                 PutText(&raw[65], d.text, 50);
             },
             "GroupBox::Create");
    Register(kKindMouseControl, "MouseControl", true, 73, ReadMouseControl, FromText<MouseControl>,
             FromRecord<MouseControl>, [](const ControlDef& d, std::vector<uint8_t>& raw) { DefHead(d, raw, 73); },
             "MouseControl::Create");
    Register(kKindPicture, "Static", true, 68, ReadPicture, FromText<DWIPicture>, FromRecord<DWIPicture>,
             WritePictureRecord, "DWIPicture::Create");
    Register(kKindProgressBar, "msctls_progress32", true, 75, ReadProgressBar, FromText<ProgressBar>,
             FromRecord<ProgressBar>, [](const ControlDef& d, std::vector<uint8_t>& raw) { DefHead(d, raw, 75); },
             "ProgressBar::Create");
}
