/*
 * Builds image buttons from a text definition or a binary record, draws them, turns mouse input
 * into notifications and answers messages. Both sources follow the same path: fields and caption
 * are filled in first, then the style number held in the id picks the images and usually the size.
 * The mouse-down handlers are written to be called again while the button is held, with pressed
 * and firstPressTime carrying the state between calls. During a drop or drag notification, a
 * listener fetches the details through HandleMessage. RegisterButtonClasses connects both classes
 * to the definition reader.
 */
#include "gui/push_button.h"

#include <cstring>

#include "engine/services.h"
#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fileparse.h"
#include "foundation/langtext.h"
#include "gui/dialog_reader.h"
#include "gui/widget_parse.h"
#include "gui/window.h"
#include "media/services.h"

using widget_parse::DefHead;
using widget_parse::Int;
using widget_parse::PutI32;
using widget_parse::Quoted;
using widget_parse::Rect;
using widget_parse::Word;

namespace {

constexpr uint32_t kClickSound = 10451;
// Seconds a repeating button must be held after its first click before further clicks are sent;
// flatRepeat skips this wait.
constexpr double kRepeatDelay = 0.5;

// Normal and pressed image of each style 1..56 (0, 0 for the hotspot and the two that keep
// what they had).
constexpr int16_t kStyleImages[57][2] = {
    {0, 0},         {10441, 10019}, {10320, 10321}, {10010, 10009}, {10011, 10012}, {10002, 10003},
    {10004, 10041}, {10070, 10069}, {10072, 10071}, {10074, 10073}, {10076, 10077}, {10078, 10079},
    {10080, 10081}, {10082, 10083}, {10084, 10085}, {10086, 10087}, {10088, 10089}, {10090, 10091},
    {10092, 10093}, {10094, 10095}, {10096, 10097}, {10098, 10099}, {10100, 10101}, {10102, 10103},
    {10104, 10105}, {10116, 10117}, {10118, 10119}, {10120, 10121}, {10122, 10123}, {0, 0},
    {10065, 10066}, {10067, 10068}, {10052, 10032}, {10169, 10167}, {10169, 10168}, {10379, 10380},
    {10439, 10440}, {0, 0},         {0, 0},         {10463, 10446}, {10489, 10490}, {10491, 10492},
    {10528, 10529}, {10524, 10523}, {10554, 10553}, {10566, 10567}, {10568, 10569}, {10573, 10573},
    {10574, 10574}, {10619, 10619}, {10192, 10192}, {10193, 10193}, {10393, 10393}, {10394, 10394},
    {10138, 10138}, {10322, 10323}, {10324, 10325},
};

// Works in steps of a hundredth of a second, which is fine enough for the repeat delay.
double NowSeconds() { return double(GetCentiseconds()) / 100.0; }

// The text of a text identifier (empty identifier: none).
void SetLookedUpText(PushButton* b, const std::string& identifier) {
    // An empty identifier leaves the current text alone, whereas a failed lookup passes null to
    // SetText and clears it.
    if (identifier.empty()) return;
    char* text = GetLanguageText(kInterfaceTextGroup, identifier.c_str());
    b->SetText(text);
    // SetText has copied the characters into the button, so the looked-up string can be released
    // here.
    if (text) DREXL_Free(text);
}

// PUSHBUTTON "text", id, x, y, w, h [, style {| style}]
bool ReadPushButton(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = "Error 189: Error parsing PUSHBUTTON definition";
    // The message is set before parsing starts, so a failure in any of these fields returns with
    // the error already filled in.
    if (!Quoted(p, d.text) || !Word(p, d.id) || !Rect(p, d)) return false;
    // The optional style list: a word right after h that is not a statement keyword.
    const char* before = p.cursor;
    const uint8_t report = p.reportErrors;
    // Looking for a style word is only a probe, and finding none is normal, so error reporting is
    // off until the list has been read. Both exits put the saved setting back.
    p.reportErrors = 0;
    std::string word;
    // A statement keyword or a registered class name belongs to the next statement. The cursor
    // goes back in front of it and the button is complete without styles.
    if (!Word(p, word) || IsStatementKeyword(word.c_str()) || FindWidgetClass(word.c_str(), false)) {
        p.cursor = before;
        p.reportErrors = report;
        return true;
    }
    for (;;) {
        // The style names are reused with meanings of this toolkit, so BS_MULTILINE makes the
        // button a drop target and WS_GROUP makes it report hovering. Unknown words are skipped
        // without error. For example, "BS_NOTIFY | WS_DISABLED" sets kButtonRepeat on the first
        // pass and kButtonDisabled on the second.
        if (word == "BS_NOTIFY") d.flags |= kButtonRepeat;
        else if (word == "BS_FLAT") d.flags |= kButtonRepeat | kButtonFlatRepeat;
        else if (word == "WS_DISABLED") d.flags |= kButtonDisabled;
        else if (word == "BS_MULTILINE") d.flags |= kButtonAcceptsDrops;
        else if (word == "WS_GROUP") d.flags |= kButtonReportsHover;
        // The list goes on while the punctuation after the word begins with a bar.
        const char* q = p.cursor;
        const char* end = p.text + p.length;
        while (q < end && (*q == ' ' || *q == '\t')) ++q;
        // Without a bar the cursor stays right after the last style word, because q only looked
        // ahead.
        if (q >= end || *q != '|') break;
        p.cursor = q + 1;
        if (!Word(p, word)) break;
    }
    p.reportErrors = report;
    return true;
}

// CONTROL "text", id, "DraggingButton", ..., x, y, w, h
bool ReadDragButton(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = "Error 192: Error parsing DRAGBUTTON definition";
    // The size in the statement is read to move past it but dropped; SetButtonStyle takes the size
    // from the image instead.
    int32_t ignored = 0;
    return Quoted(p, d.text) && Word(p, d.id) && Int(p, &d.x) && Int(p, &d.y) &&
           Int(p, &ignored) && Int(p, &ignored);
}

// Packs a parsed definition at the byte offsets TakeRecord reads. The text field holds the
// identifier, not the displayed text, since TakeRecord does the lookup. Both classes share this
// layout, and size tells them apart: 145 for a push button, 161 for a drag button.
void WriteButtonRecord(const ControlDef& d, std::vector<uint8_t>& raw, int32_t size) {
    DefHead(d, raw, size);
    std::strncpy(reinterpret_cast<char*>(&raw[70]), d.text.c_str(), 49);
    raw[131] = (d.flags & kButtonRepeat) ? 1 : 0;
    raw[132] = (d.flags & kButtonDisabled) ? 1 : 0;
    raw[133] = (d.flags & kButtonFlatRepeat) ? 1 : 0;
    raw[138] = (d.flags & kButtonAcceptsDrops) ? 1 : 0;
    raw[139] = (d.flags & kButtonReportsHover) ? 1 : 0;
}

}  // namespace

PushButton::PushButton() {
    kind = kKindPushButton;
    colour[0] = colour[1] = colour[2] = 255;
}

PushButton::PushButton(const ControlDef& def) : PushButton() { TakeDef(def); }

PushButton::PushButton(const uint8_t* raw, int32_t) : PushButton() { TakeRecord(raw); }

PushButton* PushButton::Create(FileParse& parser) {
    // The classes must be registered first because ReadPushButton asks FindWidgetClass whether the
    // word after the rectangle starts another statement.
    RegisterToolkitWidgets();
    ControlDef def;
    def.kind = kKindPushButton;
    const char* error = nullptr;
    if (!ReadPushButton(parser, "PUSHBUTTON", def, &error)) FatalError(error, "PushButton::Create");
    return new PushButton(def);
}

// SetID has to come before ResetStyle, which reads the style from the id. ResetStyle also has to
// follow the size fields, as it replaces them with the image's size unless the button is a hotspot
// or there is no render device.
void PushButton::TakeDef(const ControlDef& d) {
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
    repeat = (d.flags & kButtonRepeat) ? 1 : 0;
    flatRepeat = (d.flags & kButtonFlatRepeat) ? 1 : 0;
    disabled = (d.flags & kButtonDisabled) ? 1 : 0;
    acceptsDrops = (d.flags & kButtonAcceptsDrops) ? 1 : 0;
    reportsHover = (d.flags & kButtonReportsHover) ? 1 : 0;
    SetLookedUpText(this, d.text);
    ResetStyle();
}

void PushButton::TakeRecord(const uint8_t* raw) {
    ReadHead(raw);
    // A zero kind byte falls back to the push button kind. DragButton's constructor sets its own
    // kind again after this call.
    kind = raw[60] ? raw[60] : uint8_t(kKindPushButton);
    char identifier[50];
    std::memcpy(identifier, raw + 70, 50);
    // Guarantees a terminator even when all 50 bytes of the field are in use.
    identifier[49] = 0;
    repeat = raw[131];
    disabled = raw[132];
    flatRepeat = raw[133];
    acceptsDrops = raw[138];
    reportsHover = raw[139];
    SetLookedUpText(this, identifier);
    ResetStyle();
}

// Fills the part of the record common to both classes, so raw must have room for at least 145
// bytes. Multi-byte values go through memcpy because offsets such as 65 and 123 are not aligned.
void PushButton::WriteFields(uint8_t* raw) const {
    WriteHead(raw);
    std::memcpy(raw + 65, &normalImage, 2);
    std::memcpy(raw + 67, &pressedImage, 2);
    raw[69] = pressed;
    std::memcpy(raw + 70, text, 50);
    std::memcpy(raw + 120, &customImage, 2);
    raw[122] = hasCustomImage;
    std::memcpy(raw + 123, &firstPressTime, 8);
    raw[131] = repeat;
    raw[132] = disabled;
    raw[133] = flatRepeat;
    raw[138] = acceptsDrops;
    raw[139] = reportsHover;
    raw[140] = hotspot;
    raw[141] = centreText;
    raw[142] = clip;
    raw[143] = uint8_t(textOffsetX);
    raw[144] = uint8_t(textOffsetY);
}

int32_t PushButton::Write(std::vector<uint8_t>& out) {
    uint8_t raw[145];
    WriteFields(raw);
    out.insert(out.end(), raw, raw + sizeof raw);
    return int32_t(sizeof raw);
}

// Skips the first character and reads the next two as a decimal number: "b12_ok" gives 1 * 10 + 2
// = 12, which selects images 10080 and 10081. An id without two digits there gives 1. The result
// can be 0 or 57 to 99, which SetButtonStyle rejects as fatal.
int32_t PushButton::StyleOfId(const char* text) {
    if (text && std::strlen(text) >= 3 && text[1] >= '0' && text[1] <= '9' && text[2] >= '0' && text[2] <= '9')
        return (text[1] - '0') * 10 + (text[2] - '0');
    return 1;
}

void PushButton::ResetStyle() { SetButtonStyle(StyleOfId(id)); }

void PushButton::SetButtonStyle(int32_t style) {
    if (style < 1 || style > 56) FatalError("Error 191: Invalid Button Style", "PushButton::SetButtonStyle");
    // A hotspot has no image of its own, so it returns before the sizing step and keeps the width
    // and height it was given.
    if (style == 29) {
        hotspot = 1;
        return;
    }
    // Styles 37 and 38 leave both image numbers as they were; the size is still refreshed from the
    // normal image below.
    if (style != 37 && style != 38) {
        normalImage = kStyleImages[style][0];
        pressedImage = kStyleImages[style][1];
    }
    if (!hotspot && RenderDevice) {
        float size[2] = {0, 0};
        // Image numbers are stored signed, so they pass through uint16_t first; otherwise one
        // above 32767 would sign-extend into a huge value.
        RenderDevice->getImageSize(uint32_t(uint16_t(normalImage)), size);
        width = int32_t(size[0]);
        height = int32_t(size[1]);
    }
}

void PushButton::SetText(const char* t) {
    // The whole buffer is zeroed first, which supplies the terminator and leaves no old characters
    // behind for WriteFields to copy. For this reason t must not point into text itself.
    std::memset(text, 0, sizeof text);
    if (!t) return;
    const size_t n = std::strlen(t);
    if (n >= 50) FatalError("Error 190: Text too long!", "PushButton::SetText");
    std::memcpy(text, t, n);
}

void PushButton::Draw() {
    if (!visible || !RenderDevice) return;
    Lu_RenderDevice* d = RenderDevice;
    // The clip rectangle in force is saved so that it can be put back at the end when this button
    // narrows it.
    Lu_ClipRect saved;
    d->getClipRect(&saved);
    if (clip) ClipToRect(x, y, x + width, y + height);
    if (!hotspot) d->drawImage(float(x), float(y), uint32_t(uint16_t(pressed ? pressedImage : normalImage)), 0, nullptr, 0);
    // A pressed button moves its text or custom image by one pixel right and down; a hotspot shows
    // no such movement.
    const int shift = (pressed && !hotspot) ? 1 : 0;
    // A custom image takes the place of the text, so text set while one is present is stored but
    // not drawn.
    if (text[0] && !hasCustomImage) {
        const int bitmap = BitmapFontOfIndex(font);
        int32_t cw = 0, ch = 0;
        GetFontCellSize(&cw, &ch, bitmap);
        FontTextStyle s;
        s.font = bitmap;
        // Centres one line of text vertically: with height 20 and a cell height of 9 the offset is
        // (20 - 9) / 2 = 5, or 6 while pressed, before textOffsetY is added.
        s.y = y + (height - ch) / 2 + textOffsetY + shift;
        s.colour = disabled ? (8u | 8u << 8 | 8u << 16)
                            : (uint32_t(colour[0]) | uint32_t(colour[1]) << 8 | uint32_t(colour[2]) << 16);
        s.centreWidth = centreText ? width : 0;
        DrawFontText(text, x + textOffsetX + shift, s);
    } else if (hasCustomImage) {
        int32_t iw = 0, ih = 0;
        float size[2] = {0, 0};
        d->getImageSize(uint32_t(uint16_t(customImage)), size);
        iw = int32_t(size[0]);
        ih = int32_t(size[1]);
        d->drawImage(float(x + (width - iw) / 2 + shift), float(y + (height - ih) / 2 + shift),
                     uint32_t(uint16_t(customImage)), 0, nullptr, 0);
    }
    // setClipWindow takes left, right, top, bottom, unlike ClipToRect above, which takes both
    // corners as x, y pairs.
    if (clip) d->setClipWindow(saved.left, saved.right, saved.top, saved.bottom);
}

void PushButton::OnLButtonDown(MouseState* p) {
    if (disabled) return;
    if (!repeat) {
        // Tested anew on each call, so the button looks released when the pointer slides off it
        // and pressed again when it returns. The click itself waits for OnLButtonUp.
        pressed = HitTest(p->cursorX, p->cursorY) ? 1 : 0;
        return;
    }
    pressed = 1;
    // Zero means that no hold is in progress. The first call of a hold starts the clock and clicks
    // at once; if that is at 12.30 s, a call at 12.60 s stays silent and one at 12.90 s clicks
    // again.
    if (firstPressTime == 0) {
        firstPressTime = NowSeconds();
        Notify(GUIN_CLICKED);
        return;
    }
    if (flatRepeat || NowSeconds() - firstPressTime > kRepeatDelay) Notify(GUIN_CLICKED);
}

void PushButton::OnLButtonUp(MouseState* p) {
    if (disabled) return;
    firstPressTime = 0;
    pressed = 0;
    // A repeating button has already sent its clicks while held, so the release adds none and
    // plays no sound.
    if (repeat) return;
    // Releasing outside the button cancels the click.
    if (HitTest(p->cursorX, p->cursorY)) {
        PlayInterfaceSound(kClickSound);
        Notify(GUIN_CLICKED);
    }
}

// Each argument is a pointer to a value of the exact type cast here, such as int16_t for an image
// and int32_t for a style. A null pointer leaves the setting unchanged yet still answers
// GUIM_HANDLED, except that GUIM_SETTEXT with null clears the text.
int32_t PushButton::HandleMessage(int message, void* a, void* b) {
    switch (message) {
    case GUIM_SETIMAGE:
        if (a) {
            customImage = *static_cast<const int16_t*>(a);
            hasCustomImage = 1;
        }
        return GUIM_HANDLED;
    case GUIM_SETTEXT:
        SetText(static_cast<const char*>(a));
        return GUIM_HANDLED;
    case GUIM_SETCLIP:
        if (a) clip = *static_cast<const uint8_t*>(a);
        return GUIM_HANDLED;
    case GUIM_SETDISABLED:
        if (a) disabled = *static_cast<const uint8_t*>(a);
        // Disabling a button while it is held also releases it visually, because OnLButtonUp
        // ignores disabled buttons.
        if (disabled) pressed = 0;
        return GUIM_HANDLED;
    case GUIM_GETDROPITEM:
        // dropRecord is set only while Drop is notifying, so at other times there is nothing to
        // hand out.
        if (!dropRecord) return GUIM_NOTHANDLED;
        if (a) *static_cast<DragRecord**>(a) = dropRecord;
        return GUIM_HANDLED;
    case GUIM_SETBUTTONSTYLE:
        if (a) SetButtonStyle(*static_cast<const int32_t*>(a));
        return GUIM_HANDLED;
    case GUIM_SETDROPTARGET:
        if (a) acceptsDrops = *static_cast<const uint8_t*>(a);
        return GUIM_HANDLED;
    case GUIM_SETTEXTCENTRED:
        if (a) centreText = *static_cast<const uint8_t*>(a);
        return GUIM_HANDLED;
    case GUIM_SETTEXTOFFSET:
        if (a) textOffsetX = *static_cast<const int8_t*>(a);
        if (b) textOffsetY = *static_cast<const int8_t*>(b);
        return GUIM_HANDLED;
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

bool PushButton::CanAcceptDrop(DragRecord*) { return acceptsDrops != 0; }

void PushButton::Drop(MouseState*, DragRecord* record) {
    // The record is exposed just for the duration of Notify, so a listener must fetch it with
    // GUIM_GETDROPITEM before returning. It must not destroy the button either, since dropRecord
    // is written afterwards.
    dropRecord = record;
    Notify(GUIN_DROPPED);
    dropRecord = nullptr;
}

void PushButton::OnHover(MouseState* p) {
    // The listener is told before the base class does its own hover handling, and OnHoverEnd keeps
    // the same order.
    if (reportsHover) Notify(GUIN_HOVERSTART);
    Widget::OnHover(p);
}

void PushButton::OnHoverEnd() {
    if (reportsHover) Notify(GUIN_HOVEREND);
    Widget::OnHoverEnd();
}

// ---- DragButton ----

DragButton::DragButton() { kind = kKindDragButton; }

DragButton::DragButton(const ControlDef& def) : DragButton() {
    TakeDef(def);
    kind = kKindDragButton;
}

DragButton::DragButton(const uint8_t* raw, int32_t) : DragButton() {
    TakeRecord(raw);
    kind = kKindDragButton;
}

// The first call of a hold just records the starting point. Each later call reports the movement
// since the previous one, even when it is zero: from lastX 100 to freeX 104 gives motionX 4, and
// 104 becomes the new base. No hit test is made, so the drag continues outside the image.
void DragButton::OnLButtonDown(MouseState* p) {
    if (disabled) return;
    if (!pressed) {
        pressed = 1;
        lastX = p->freeX;
        lastY = p->freeY;
        return;
    }
    motionX = p->freeX - lastX;
    motionY = p->freeY - lastY;
    Notify(GUIN_DRAGMOVED);
    lastX = p->freeX;
    lastY = p->freeY;
}

// Replaces the base behaviour entirely, so a drag button sends no GUIN_CLICKED on release. The
// next press starts from a fresh position because pressed is cleared.
void DragButton::OnLButtonUp(MouseState*) {
    pressed = 0;
    firstPressTime = 0;
}

int32_t DragButton::HandleMessage(int message, void* a, void* b) {
    // Answers with the last step, not the total distance dragged; a listener adds the steps up
    // itself.
    if (message == GUIM_GETDRAGMOTION) {
        if (a) *static_cast<int32_t*>(a) = motionX;
        if (b) *static_cast<int32_t*>(b) = motionY;
        return GUIM_HANDLED;
    }
    return PushButton::HandleMessage(message, a, b);
}

int32_t DragButton::Write(std::vector<uint8_t>& out) {
    // The extra 16 bytes follow the common 145: four 32-bit values holding the last position and
    // the last step.
    uint8_t raw[161] = {};
    WriteFields(raw);
    PutI32(raw + 145, lastX);
    PutI32(raw + 149, lastY);
    PutI32(raw + 153, motionX);
    PutI32(raw + 157, motionY);
    out.insert(out.end(), raw, raw + sizeof raw);
    return int32_t(sizeof raw);
}

void RegisterButtonClasses() {
    WidgetClassInfo push;
    push.kind = kKindPushButton;
    push.keyword = "PUSHBUTTON";
    // Must equal the number of bytes PushButton::Write produces and the size given to
    // WriteButtonRecord below; the drag class pairs 161 in the same way.
    push.rawSize = 145;
    push.read = ReadPushButton;
    push.fromText = [](const ControlDef& d) -> Widget* { return new PushButton(d); };
    push.fromRecord = [](const uint8_t* raw, int32_t n) -> Widget* { return new PushButton(raw, n); };
    push.writeRecord = [](const ControlDef& d, std::vector<uint8_t>& raw) { WriteButtonRecord(d, raw, 145); };
    RegisterWidgetClass(push);
    WidgetClassInfo drag;
    drag.kind = kKindDragButton;
    drag.keyword = "DraggingButton";
    // Marks the keyword as a class name inside a CONTROL statement, not a statement of its own
    // like PUSHBUTTON.
    drag.controlClass = true;
    drag.rawSize = 161;
    drag.read = ReadDragButton;
    drag.fromText = [](const ControlDef& d) -> Widget* { return new DragButton(d); };
    drag.fromRecord = [](const uint8_t* raw, int32_t n) -> Widget* { return new DragButton(raw, n); };
    drag.writeRecord = [](const ControlDef& d, std::vector<uint8_t>& raw) { WriteButtonRecord(d, raw, 161); };
    RegisterWidgetClass(drag);
}
