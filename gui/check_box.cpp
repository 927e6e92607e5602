/*
 * Parses, packs, draws and runs check boxes, and ties radio buttons into groups. A CONTROL
 * statement becomes a ControlDef, which either builds a widget directly or is packed into a
 * 153-byte record for the raw constructor; both constructors look up the text and measure the box
 * image. A radio button asks its window for a group keeper when attached, so its id must be set by
 * then. A click changes the button's own state first; the notification then lets the RadioControl
 * read that state, clear the old button and settle the selection.
 */
#include "gui/check_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/services.h"
#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/langtext.h"
#include "gui/dialog_reader.h"
#include "gui/widget_parse.h"
#include "gui/window.h"
#include "media/services.h"

using namespace widget_parse;

namespace {

constexpr uint32_t kClickSound = 10451;

// The six images of box styles 1..10.
constexpr int16_t kBoxStyles[11][6] = {
    {0, 0, 0, 0, 0, 0},
    {10021, 10064, 10023, 10061, 10023, 10023},
    {10022, 10063, 10024, 10060, 10024, 10024},
    {10025, 10062, 10026, 10059, 10026, 10026},
    {10425, 10425, 10424, 10424, 10424, 10424},
    {10427, 10427, 10426, 10426, 10426, 10426},
    {10429, 10429, 10428, 10428, 10428, 10428},
    {10431, 10431, 10430, 10430, 10430, 10430},
    {10527, 10527, 10525, 10526, 10526, 10526},
    {10527, 10527, 10526, 10526, 10526, 10526},
    {10325, 10325, 10324, 10324, 10324, 10324},
};

constexpr const char* kCheckBoxError = "Error 188: Error parsing CHECKBOX definition";

// CONTROL "text", id, "Button", styles, x, y, w, h, extended style
bool ReadCheckBox(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = kCheckBoxError;
    // The class string is read only to step past it: ReadStatement has already used it to choose
    // this reader.
    std::string cls;
    if (!Quoted(p, d.text) || !Word(p, d.id) || !Quoted(p, cls)) return false;
    // The style words count before WS_TABSTOP, which ends the list and after which the numbers
    // are read. Without it in the statement no style word counts (the compiler refuses that).
    if (TabStopInStatement(p)) {
        if (Before(p, "BS_LEFTTEXT", "WS_TABSTOP")) d.flags |= kCheckLeftText;
        if (Before(p, "BS_AUTO3STATE", "WS_TABSTOP")) d.flags |= kCheckThreeState;
        if (Before(p, "BS_AUTORADIOBUTTON", "WS_TABSTOP")) d.flags |= kCheckRadio;
        PastWord(p, "WS_TABSTOP");
    } else {
        d.flags |= kCheckNoTabStop;
    }
    std::string ex;
    if (!Rect(p, d) || !Word(p, ex)) return false;
    // The extended style word picks the box style: WS_EX_STATICEDGE gives 2, the row of kBoxStyles
    // starting with 10022. Any other word fails the statement, so a parsed check box has style 1
    // to 3.
    if (ex == "WS_EX_CLIENTEDGE") d.alignment = 1;
    else if (ex == "WS_EX_STATICEDGE") d.alignment = 2;
    else if (ex == "WS_EX_DLGMODALFRAME") d.alignment = 3;
    else return false;
    return true;
}

void WriteCheckBoxRecord(const ControlDef& d, std::vector<uint8_t>& raw) {
    DefHead(d, raw, 153);
    const int style = d.alignment >= 1 && d.alignment <= 3 ? d.alignment : 1;
    for (int i = 0; i < 6; ++i) std::memcpy(&raw[65 + 2 * i], &kBoxStyles[style][i], 2);
    // The text goes in as written, still an identifier; the raw constructor looks it up when the
    // widget is made.
    PutText(&raw[82], d.text, 50);
    raw[144] = (d.flags & kCheckLeftText) ? 1 : 0;
    raw[145] = (d.flags & kCheckThreeState) ? 1 : 0;
    raw[146] = (d.flags & kCheckRadio) ? 1 : 0;
}

}  // namespace

namespace widget_parse {

// The language text is copied and its block freed here, so the caller owns only the string. A
// missing text gives an empty one. Callers pass 49 to leave room for the terminator in a 50-byte
// field.
std::string LookedUp(const std::string& identifier, size_t limit) {
    if (identifier.empty()) return {};
    char* text = GetLanguageText(kInterfaceTextGroup, identifier.c_str());
    std::string out = text ? text : "";
    if (text) DREXL_Free(text);
    if (out.size() > limit) out.resize(limit);
    return out;
}

// Without a render device both sizes come out as 0. Either output pointer may be null.
void ImageSize(uint32_t id, int32_t* w, int32_t* h) {
    float size[2] = {0, 0};
    if (RenderDevice) RenderDevice->getImageSize(id, size);
    if (w) *w = int32_t(size[0]);
    if (h) *h = int32_t(size[1]);
}

}  // namespace widget_parse

// ---- CheckBox ----

CheckBox::CheckBox() {
    kind = kKindCheckBox;
    colour[0] = colour[1] = colour[2] = 240;
}

CheckBox::CheckBox(const ControlDef& d) : CheckBox() {
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
    TakeFlags((d.flags & kCheckLeftText) ? 1 : 0, (d.flags & kCheckThreeState) ? 1 : 0, (d.flags & kCheckRadio) ? 1 : 0);
    SetText(LookedUp(d.text, 49).c_str());
    // Must follow the height assignment above: a valid style replaces the defined height with that
    // of its box image, while the width stays as defined.
    SetBoxStyle(d.alignment);
}

CheckBox::CheckBox(const uint8_t* raw, int32_t) : CheckBox() {
    // The length is not checked here, so the caller must pass a full record; bytes up to 146 are
    // read. The starting state comes from TakeFlags.
    ReadHead(raw);
    kind = kKindCheckBox;
    for (int i = 0; i < 6; ++i) std::memcpy(&images[i], raw + 65 + 2 * i, 2);
    TakeFlags(raw[144] ? 1 : 0, raw[145] ? 1 : 0, raw[146] ? 1 : 0);
    SetText(LookedUp(GetText(raw + 82, 50), 49).c_str());
    ImageSize(uint32_t(uint16_t(images[0])), &boxWidth, &boxHeight);
    height = boxHeight;
}

void CheckBox::TakeFlags(uint8_t left, uint8_t three, uint8_t isRadio) {
    leftText = left;
    threeState = three;
    radio = isRadio;
    // A radio button starts clear, which matches a new group's selection of -1; a check box starts
    // set.
    state = radio ? 0 : 2;
}

void CheckBox::SetBoxStyle(int32_t style) {
    if (style < 1 || style > 10) return;
    // All six images change together, but the first alone gives the size used to place them.
    std::memcpy(images, kBoxStyles[style], sizeof images);
    ImageSize(uint32_t(uint16_t(images[0])), &boxWidth, &boxHeight);
    height = boxHeight;
}

void CheckBox::SetText(const char* t) {
    // Clearing the whole array supplies the terminator: a 60-character text keeps its first 49
    // characters and byte 49 stays zero. For the same reason t must not point into this array.
    std::memset(text, 0, sizeof text);
    if (!t) return;
    const size_t n = std::strlen(t);
    std::memcpy(text, t, n < sizeof text - 1 ? n : sizeof text - 1);
}

void CheckBox::Attach(Window* window) {
    Widget::Attach(window);
    // The group is derived from the id, and an id without a digit is fatal there.
    if (radio) window->RequestRadioControl(id);
}

void CheckBox::Draw() {
    if (!visible || !RenderDevice) return;
    Lu_RenderDevice* d = RenderDevice;
    // Images lie in pairs of normal and pressed, in the order set, clear, third. A pressed box in
    // state 1 has pair 4 and so draws images[5].
    const int pair = state == 2 ? 0 : state == 0 ? 2 : 4;
    const int16_t image = images[pair + (pressed ? 1 : 0)];
    const int32_t boxX = leftText ? x + width - boxWidth : x;
    d->drawImage(float(boxX), float(y), uint32_t(uint16_t(image)), 0, nullptr, 0);
    const int32_t textX = leftText ? x : x + boxWidth + 5;
    if (hasCustomImage) {
        int32_t iw = 0, ih = 0;
        ImageSize(uint32_t(uint16_t(customImage)), &iw, &ih);
        // Offsets of -1 and -1 mean that the custom image stands where the text would, centred
        // vertically: height 20 and image height 10 put it at y + 5. If either differs from -1,
        // both count from the widget's corner.
        const bool inTextPlace = imageOffsetX == -1 && imageOffsetY == -1;
        const int32_t ix = inTextPlace ? textX : x + imageOffsetX;
        const int32_t iy = inTextPlace ? y + (height - ih) / 2 : y + imageOffsetY;
        d->drawImage(float(ix), float(iy), uint32_t(uint16_t(customImage)), 0, nullptr, 0);
        return;
    }
    if (!text[0]) return;
    const int bitmap = BitmapFontOfIndex(font);
    int32_t cw = 0, ch = 0;
    GetFontCellSize(&cw, &ch, bitmap);
    FontTextStyle s;
    s.font = bitmap;
    s.y = y + (height - ch) / 2 + 1;
    s.colour = Packed(colour[0], colour[1], colour[2]);
    DrawFontText(text, textX, s);
}

void CheckBox::OnLButtonDown(MouseState* p) { pressed = HitTest(p->cursorX, p->cursorY) ? 1 : 0; }

void CheckBox::OnLButtonUp(MouseState* p) {
    pressed = 0;
    // Releasing outside the control cancels the click: no state change, sound or notification.
    if (!HitTest(p->cursorX, p->cursorY)) return;
    // Three-state boxes go 0, 1, 2 and back to 0; others swap 0 and 2. The state must change
    // before Notify, because the radio group reads it with GUIM_GETCHECK.
    if (threeState)
        state = uint8_t(state == 0 ? 1 : state == 1 ? 2 : 0);
    else
        state = uint8_t(state == 0 ? 2 : 0);
    PlayInterfaceSound(kClickSound);
    Notify(GUIN_CLICKED);
}

int32_t CheckBox::HandleMessage(int message, void* a, void* b) {
    switch (message) {
    case GUIM_SETIMAGE:
        if (a) {
            std::memcpy(&customImage, a, 2);
            hasCustomImage = 1;
        }
        return GUIM_HANDLED;
    case GUIM_SETCHECK:
        // Sets the state silently. A notification here would make the radio group's own updates
        // look like clicks.
        if (a) state = *static_cast<const uint8_t*>(a);
        return GUIM_HANDLED;
    case GUIM_GETCHECK:
        return state;
    case GUIM_SETTEXT:
        SetText(static_cast<const char*>(a));
        return GUIM_HANDLED;
    case GUIM_GETDROPITEM:
        if (!dropRecord) return GUIM_NOTHANDLED;
        if (a) *static_cast<DragRecord**>(a) = dropRecord;
        return GUIM_HANDLED;
    case GUIM_SETBUTTONSTYLE:
        if (a) SetBoxStyle(*static_cast<const int32_t*>(a));
        return GUIM_HANDLED;
    case GUIM_SETDROPTARGET:
        if (a) acceptsDrops = *static_cast<const uint8_t*>(a);
        return GUIM_HANDLED;
    case GUIM_SETHOVERNOTIFY:
        if (a) reportsHover = *static_cast<const uint8_t*>(a);
        return GUIM_HANDLED;
    case GUIM_SETIMAGEOFFSET:
        if (a) std::memcpy(&imageOffsetX, a, 2);
        if (b) std::memcpy(&imageOffsetY, b, 2);
        return GUIM_HANDLED;
    case GUIM_SETBOXWIDTH:
        // Moves the text or image beside the box without scaling the box; a later SetBoxStyle
        // measures the width afresh.
        if (a) boxWidth = *static_cast<const int32_t*>(a);
        return GUIM_HANDLED;
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

bool CheckBox::CanAcceptDrop(DragRecord*) { return acceptsDrops != 0; }

void CheckBox::Drop(MouseState*, DragRecord* record) {
    // The record is held only while GUIN_DROPPED is being handled, so GUIM_GETDROPITEM must be
    // sent from within that notification; afterwards it answers GUIM_NOTHANDLED.
    dropRecord = record;
    Notify(GUIN_DROPPED);
    dropRecord = nullptr;
}

void CheckBox::OnHover(MouseState* p) {
    if (reportsHover) Notify(GUIN_HOVERSTART);
    Widget::OnHover(p);
}

void CheckBox::OnHoverEnd() {
    if (reportsHover) Notify(GUIN_HOVEREND);
    Widget::OnHoverEnd();
}

int32_t CheckBox::Write(std::vector<uint8_t>& out) {
    // The control's own fields run from byte 65 to 148 and the last four bytes stay zero. Offsets
    // 65, 82 and 144 to 146 must agree with the raw constructor and WriteCheckBoxRecord.
    uint8_t raw[153] = {};
    WriteHead(raw);
    std::memcpy(raw + 65, images, 12);
    std::memcpy(raw + 77, &imageOffsetX, 2);
    std::memcpy(raw + 79, &imageOffsetY, 2);
    raw[81] = pressed;
    std::memcpy(raw + 82, text, 50);
    std::memcpy(raw + 132, &customImage, 2);
    raw[134] = hasCustomImage;
    raw[135] = state;
    PutI32(raw + 136, boxWidth);
    PutI32(raw + 140, boxHeight);
    raw[144] = leftText;
    raw[145] = threeState;
    raw[146] = radio;
    raw[147] = acceptsDrops;
    raw[148] = reportsHover;
    return Append(out, raw, sizeof raw);
}

// ---- RadioControl ----

namespace {

// The group id of a radio button id (the part before its first digit) and its number; false
// when the id holds no digit.
bool SplitRadioId(const char* id, std::string& group, int32_t* number) {
    // "IDC_RADIOA12" splits into group "IDC_RADIOA" and number 12. The number ends at the first
    // character that is not a digit.
    const char* digit = id;
    while (*digit && !(*digit >= '0' && *digit <= '9')) ++digit;
    if (!*digit) return false;
    group.assign(id, size_t(digit - id));
    *number = int32_t(std::strtol(digit, nullptr, 10));
    return true;
}

}  // namespace

RadioControl::RadioControl() {
    kind = kKindRadioControl;
    // The keeper is neither drawn nor hit by the pointer; it acts only on notifications and
    // messages.
    visible = 0;
}

bool RadioControl::HitTest(int32_t, int32_t) { return false; }

void RadioControl::AssignRadioButton(int32_t number) {
    if (buttonCount >= kRadioButtonLimit)
        FatalError("Exceeded radio button limit!", "RadioControl::AssignRadioButton");
    Button& b = buttons[buttonCount++];
    // The button's id is rebuilt from the group id and number, so the group id must be set before
    // this call.
    std::snprintf(b.id, sizeof b.id, "%s%d", id, number);
    b.number = number;
}

int32_t RadioControl::SendToButton(const Button& b, int message, void* a, void* c) {
    return owner ? owner->SendMessage(b.id, message, a, c) : GUIM_NOTHANDLED;
}

// Called once after a whole change, so clearing and reselecting the same button reports nothing.
void RadioControl::ReportIfChanged(int32_t old) {
    if (selected != old && owner) owner->OnCommand(id, GUIN_RADIOCHANGED);
}

void RadioControl::OnNotify(const char* controlId, int code) {
    if (code != GUIN_CLICKED || !controlId) return;
    // Only a button of this very group counts: the part before the first digit must equal
    // the group id (a longer id such as "IDC_RADIOB1" belongs to another group).
    std::string group;
    int32_t clicked = 0;
    if (!SplitRadioId(controlId, group, &clicked) || group != id) return;
    const int32_t old = selected;
    // With button 1 selected and 2 clicked, button 2 has already set itself: the loop clears 1,
    // reads a non-zero check from 2 and selects it. Clicking the selected button finds it cleared,
    // so it is set again, or with allowNone the selection stays -1.
    for (int32_t i = 0; i < buttonCount; ++i) {
        Button& b = buttons[i];
        if (b.number == old) {
            // The clicked button may come earlier in the list and already be selected; the test
            // keeps that new selection from being wiped.
            if (selected == old) selected = -1;
            uint8_t clear = 0;
            SendToButton(b, GUIM_SETCHECK, &clear, nullptr);
        }
        if (b.number == clicked) {
            const int32_t check = SendToButton(b, GUIM_GETCHECK, nullptr, nullptr);
            if (check != 0) {
                selected = b.number;
            } else if (allowNone == 0) {
                selected = b.number;
                uint8_t set = 2;
                SendToButton(b, GUIM_SETCHECK, &set, nullptr);
            }
        }
    }
    ReportIfChanged(old);
}

int32_t RadioControl::HandleMessage(int message, void* a, void* b) {
    switch (message) {
    case GUIM_GETRADIO:
        return selected;
    case GUIM_SETRADIO: {
        if (!a) return GUIM_HANDLED;
        const int32_t number = *static_cast<const int32_t*>(a);
        const int32_t old = selected;
        // Clearing comes first, in a pass of its own, so that setting the current number again
        // ends with the button set. A number outside the group leaves nothing selected, and that
        // is reported if a button was selected before.
        for (int32_t i = 0; i < buttonCount; ++i)
            if (buttons[i].number == old) {
                uint8_t clear = 0;
                SendToButton(buttons[i], GUIM_SETCHECK, &clear, nullptr);
                if (selected == old) selected = -1;
            }
        for (int32_t i = 0; i < buttonCount; ++i)
            if (buttons[i].number == number) {
                uint8_t set = 2;
                SendToButton(buttons[i], GUIM_SETCHECK, &set, nullptr);
                selected = number;
            }
        ReportIfChanged(old);
        return GUIM_HANDLED;
    }
    case GUIM_SETRADIOALLOWNONE:
        if (a) allowNone = *static_cast<const int32_t*>(a) ? 1 : 0;
        return GUIM_HANDLED;
    case GUIM_SETRADIOSTYLE:
        // a: the button's number, b: the style.
        if (a && b)
            for (int32_t i = 0; i < buttonCount; ++i)
                if (buttons[i].number == *static_cast<const int32_t*>(a))
                    SendToButton(buttons[i], GUIM_SETBUTTONSTYLE, b, nullptr);
        return GUIM_HANDLED;
    case GUIM_SETDROPTARGET:
        for (int32_t i = 0; i < buttonCount; ++i) SendToButton(buttons[i], GUIM_SETDROPTARGET, a, b);
        return GUIM_HANDLED;
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

int32_t RadioControl::Write(std::vector<uint8_t>& out) {
    // The size is 77 bytes plus 16 entries of 54: a 50-byte id and a 4-byte number. Entries are
    // written field by field because the struct in memory may be padded; unused ones are zero.
    uint8_t raw[941] = {};
    WriteHead(raw);
    PutI32(raw + 65, selected);
    PutI32(raw + 69, buttonCount);
    PutI32(raw + 73, allowNone);
    for (int i = 0; i < kRadioButtonLimit; ++i) {
        std::memcpy(raw + 77 + 54 * i, buttons[i].id, 50);
        PutI32(raw + 77 + 54 * i + 50, buttons[i].number);
    }
    return Append(out, raw, sizeof raw);
}

// ---- the window's radio groups ----

void Window::RequestRadioControl(const char* buttonId) {
    // RadioControl::Button keeps the id in 50 bytes, terminator included.
    if (std::strlen(buttonId) >= 50) FatalError("Excessively long radio button ID!", "Window::RequestRadioControl");
    std::string group;
    int32_t number = 0;
    if (!SplitRadioId(buttonId, group, &number))
        FatalError("Error 169: Invalid radio button ID!", "Window::RequestRadioControl");
    // The first button of a group finds no keeper and creates one below; later buttons join it
    // here.
    for (int32_t i = 0; i < widgetCount; ++i)
        if (widgets[i]->kind == kKindRadioControl && group == widgets[i]->id) {
            static_cast<RadioControl*>(widgets[i])->AssignRadioButton(number);
            return;
        }
    auto* control = new RadioControl;
    control->Attach(this);
    // The id must be in place before AssignRadioButton, which builds the button's id from it.
    control->SetID(group.c_str());
    control->AssignRadioButton(number);
    AppendWidget(control, false);
}

void RegisterCheckBoxClass() {
    WidgetClassInfo info;
    info.kind = kKindCheckBox;
    info.keyword = "Button";
    // Puts "Button" among the CONTROL class strings, so it is matched against the quoted class and
    // not the statement keyword.
    info.controlClass = true;
    info.rawSize = 153;
    info.read = ReadCheckBox;
    info.fromText = [](const ControlDef& d) -> Widget* { return new CheckBox(d); };
    info.fromRecord = [](const uint8_t* raw, int32_t n) -> Widget* { return new CheckBox(raw, n); };
    info.writeRecord = WriteCheckBoxRecord;
    info.createFunction = "CheckBox::Create";
    RegisterWidgetClass(info);
}
