/*
 * Implements the draggable and composite widgets: a slider, a scroll bar made of a slider and two
 * push buttons, a spin control made of two buttons, and a bar on which a percentage range is
 * marked. Reader functions turn statement text into a ControlDef, from which an object or a binary
 * record is made, and the raw constructors build objects from such records. The composites
 * generate statement text for their parts, build them through the same parsers, and add them to
 * the window in Attach. From then on the parts report by control id to OnNotify, which passes the
 * event on under the composite's own id. Positions are kept both as percentages and as pixels, and
 * each change has to update the two together.
 */
#include "gui/slider.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/services.h"
#include "foundation/errors.h"
#include "gui/dialog_reader.h"
#include "gui/push_button.h"
#include "gui/widget_parse.h"
#include "gui/window.h"
#include "media/services.h"

using namespace widget_parse;

namespace {

constexpr const char* kSliderError = "Error 174: Error parsing SLIDER definition";
constexpr const char* kScrollBarError = "Error 175: Error parsing SCROLLBAR definition";
constexpr const char* kSpinError = "Error 173: Error parsing SPIN definition";
constexpr const char* kSelectionBarError = "Error 176: Error parsing SELECTIONBAR definition";

// Track, thumb and pressed thumb of the four image words, horizontal then vertical.
constexpr uint16_t kSliderImages[5][2][3] = {
    {{0, 0, 0}, {0, 0, 0}},
    {{10029, 10028, 10033}, {10027, 10030, 10040}},  // WS_EX_CLIENTEDGE
    {{10124, 10000, 10020}, {10125, 10030, 10040}},  // WS_EX_STATICEDGE
    {{10161, 10160, 10020}, {10125, 10030, 10040}},  // WS_EX_DLGMODALFRAME
    {{10163, 10160, 10020}, {10125, 10030, 10040}},  // WS_EX_TRANSPARENT
};
// The index of a word is also its row in kSliderImages. Row 0 is a blank placeholder, so searches
// start at 1.
const char* const kSliderWords[5] = {"", "WS_EX_CLIENTEDGE", "WS_EX_STATICEDGE", "WS_EX_DLGMODALFRAME",
                                     "WS_EX_TRANSPARENT"};

// <text word>, id, ["msctls_trackbar32",] [TBS_VERT] [WS_DISABLED] ... WS_TABSTOP, x, y, w, h, <image word>
bool ReadSlider(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = kSliderError;
    {
        // The text is read as a word: a quoted text must be exactly one word to be read whole.
        const char* q = p.cursor;
        // This scan looks ahead with its own pointer and leaves the parser's cursor alone.
        // "Volume" passes, while "" and "Two words" set the flag; parsing goes on either way.
        const char* end = p.text + p.length;
        while (q < end && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n' || *q == ',')) ++q;
        if (q < end && *q == '"') {
            const char* r = q + 1;
            while (r < end && (std::isalnum(static_cast<unsigned char>(*r)) || *r == '_')) ++r;
            if (r == q + 1 || r >= end || *r != '"') d.flags |= kSliderTextNotOneWord;
        }
    }
    if (!Word(p, d.text) || !Word(p, d.id)) return false;
    // Both style tests have to come before PastWord, which moves the cursor beyond the styles they
    // look for.
    if (Before(p, "TBS_VERT", "WS_TABSTOP")) d.flags |= kSliderVertical;
    if (Before(p, "WS_DISABLED", "WS_TABSTOP")) d.flags |= kSliderDisabled;
    if (!TabStopInStatement(p) || !PastWord(p, "WS_TABSTOP")) return false;
    std::string word;
    if (!Rect(p, d) || !Word(p, word)) return false;
    for (uint8_t i = 1; i <= 4; ++i)
        if (word == kSliderWords[i]) d.alignment = i;
    // A word outside the table sets no alignment, and zero is refused, so a slider needs a known
    // image word.
    return d.alignment != 0;
}

// SCROLLBAR id, x, y, w, h, [SBS_TOPALIGN | SBS_LEFTALIGN,] word
bool ReadScrollBar(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = kScrollBarError;
    if (!Word(p, d.id) || !Rect(p, d)) return false;
    // Remembers where the optional word starts so that it can be given back. For "SBS_LEFTALIGN,
    // SBS_VERT" both words are consumed; when SBS_VERT does not follow, the cursor returns to just
    // before the unknown word. Some word has to follow the rectangle, though, or the statement
    // fails.
    const char* before = p.cursor;
    std::string word;
    if (!Word(p, word)) return false;
    if (word == "SBS_TOPALIGN" || word == "SBS_LEFTALIGN") {
        d.flags |= kScrollAligned;
        before = p.cursor;
        if (!Word(p, word)) return false;
    }
    if (word == "SBS_VERT")
        d.flags |= kScrollVertical;
    else
        p.cursor = before;  // another word belongs to what follows
    return true;
}

// "text", id, "msctls_updown32", styles, x, y, w, h
bool ReadSpin(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = kSpinError;
    std::string cls;
    return Quoted(p, d.text) && Word(p, d.id) && Quoted(p, cls) && Rect(p, d);
}

// "text", id, "SelectionBar", ... WS_TABSTOP, x, y, w, h
bool ReadSelectionBar(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = kSelectionBarError;
    std::string cls;
    if (!Quoted(p, d.text) || !Word(p, d.id) || !Quoted(p, cls)) return false;
    if (!TabStopInStatement(p) || !PastWord(p, "WS_TABSTOP")) return false;
    return Rect(p, d);
}

// Resolves the image set now, so the record holds image numbers and not the alignment. Alignment 2
// with TBS_VERT stores 10125, 10030 and 10040 at the offsets the raw constructor reads. An
// alignment outside 1 to 4 falls back to set 1.
void WriteSliderRecord(const ControlDef& d, std::vector<uint8_t>& raw) {
    DefHead(d, raw, 107);
    const int set = d.alignment >= 1 && d.alignment <= 4 ? d.alignment : 1;
    const int v = (d.flags & kSliderVertical) ? 1 : 0;
    PutU16(&raw[81], kSliderImages[set][v][0]);
    PutU16(&raw[83], kSliderImages[set][v][1]);
    PutU16(&raw[85], kSliderImages[set][v][2]);
    raw[88] = uint8_t(v);
    raw[106] = (d.flags & kSliderDisabled) ? 1 : 0;
}

// Only the two flags follow the head. The space for the parts needs no content, because the raw
// constructor rebuilds them from the id, the rectangle and these flags.
void WriteScrollBarRecord(const ControlDef& d, std::vector<uint8_t>& raw) {
    DefHead(d, raw, 616);
    raw[462] = (d.flags & kScrollVertical) ? 1 : 0;
    raw[615] = (d.flags & kScrollAligned) ? 1 : 0;
}

// A push button from a generated one-statement text.
PushButton* MakeButton(const char* text) {
    // The length is taken with strlen, so text has to be terminated. The caller owns the button
    // that comes back.
    FileParse parser(FileParseBytes{text, int32_t(std::strlen(text))});
    return PushButton::Create(parser);
}

// Whether a compiled record's id can name a composite's parts: word characters only, and at
// most 21 of them (the parts' ids add up to 8). A damaged record's id cannot.
bool PartsCanBeNamed(const uint8_t* raw) {
    // The id is pasted into statement text and read back as a word, so a blank or comma in it
    // would break the parse. The longest part name adds "N28" and "_HIGH", 8 characters, which
    // brings 21 up to 29. An empty id is refused too.
    int n = 0;
    for (; n < kWidgetIdBytes && raw[21 + n]; ++n) {
        const unsigned char c = raw[21 + n];
        if (!(std::isalnum(c) || c == '_')) return false;
    }
    return n >= 1 && n <= 21;
}

// Does not test RenderDevice, so callers have to do that first.
void DrawImageAt(int32_t px, int32_t py, uint16_t image) {
    RenderDevice->drawImage(float(px), float(py), uint32_t(image), 0, nullptr, 0);
}

}  // namespace

// ---- Slider ----

Slider::Slider() { kind = kKindSlider; }

Slider::Slider(const ControlDef& d) : Slider() {
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
    // vertical has to be known before SetImages, which uses it as an index, and Layout, which
    // chooses the axis by it.
    vertical = (d.flags & kSliderVertical) ? 1 : 0;
    disabled = (d.flags & kSliderDisabled) ? 1 : 0;
    SetImages(d.alignment);
    Layout();
}

Slider::Slider(const uint8_t* raw, int32_t) : Slider() {
    ReadHead(raw);
    kind = kKindSlider;
    // Image numbers come ready from the record, so SetImages is not needed. The geometry that
    // Write also stores is worked out again by Layout.
    trackImage = GetU16(raw + 81);
    thumbImage = GetU16(raw + 83);
    pressedThumbImage = GetU16(raw + 85);
    vertical = raw[88] ? 1 : 0;
    disabled = raw[106] ? 1 : 0;
    Layout();
}

// Used by ScrollBar for its middle part. A statement that cannot be parsed goes to FatalError with
// the reader's message.
Slider* Slider::Create(FileParse& parser) {
    ControlDef def;
    def.kind = kKindSlider;
    const char* error = nullptr;
    if (!ReadSlider(parser, "CONTROL", def, &error)) FatalError(error, "Slider::Create");
    return new Slider(def);
}

void Slider::SetImages(int set) {
    // Keeps the index off the blank row 0 and inside the table.
    if (set < 1 || set > 4) set = 1;
    trackImage = kSliderImages[set][vertical][0];
    thumbImage = kSliderImages[set][vertical][1];
    pressedThumbImage = kSliderImages[set][vertical][2];
}

// Across the track the thumb is centred: a thumb 20 high on a track 10 high gives 5, which Draw
// subtracts so that it sticks out 5 pixels above. The hit area moves by the same amount, but only
// when the thumb is the larger. Along the track the control's own length replaces the image's.
// PlaceThumb comes last because Range needs these sizes.
void Slider::Layout() {
    ImageSize(trackImage, &trackWidth, &trackHeight);
    ImageSize(thumbImage, &thumbWidth, &thumbHeight);
    if (vertical) {
        const int32_t a = (thumbWidth - trackWidth) / 2;
        thumbX = a;
        thumbY = 0;
        trackHeight = height;
        hitShiftX = a > 0 ? a : 0;
        hitShiftY = 0;
    } else {
        const int32_t a = (thumbHeight - trackHeight) / 2;
        thumbX = 0;
        thumbY = a;
        trackWidth = width;
        hitShiftY = a > 0 ? a : 0;
        hitShiftX = 0;
    }
    PlaceThumb();
}

// The travel is the track less the thumb, since the thumb's leading edge is what moves: 200 with a
// thumb of 20 leaves 180.
int32_t Slider::Range() const {
    // A thumb longer than its track has no travel.
    const int32_t r = vertical ? trackHeight - thumbHeight : trackWidth - thumbWidth;
    return r > 0 ? r : 0;
}

// Turns the percentage into pixels, so it has to follow every change of position made by a
// message. Position 50 with a range of 180 puts the thumb at 90.
void Slider::PlaceThumb() {
    const int32_t along = int32_t(position) * Range() / 100;
    (vertical ? thumbY : thumbX) = along;
}

// Shifts the whole rectangle towards the overhanging thumb without enlarging it. The far edges
// count as inside.
bool Slider::HitTest(int32_t px, int32_t py) {
    const int32_t left = x - hitShiftX, top = y - hitShiftY;
    return visible && px >= left && px <= left + width && py >= top && py <= top + height;
}

void Slider::Draw() {
    if (!visible || !RenderDevice) return;
    Lu_RenderDevice* d = RenderDevice;
    Lu_ClipRect saved;
    // The clip rectangle is shared device state, so it is saved here and put back at the end; a
    // return added in between would leave later drawing clipped to this slider.
    d->getClipRect(&saved);
    if (vertical)
        ClipToRect(thumbX >= 0 ? x - thumbX : x, y, x + width, y + height);
    else
        ClipToRect(x, thumbY >= 0 ? y - thumbY : y, x + width, y + height);
    // The track goes first so that the thumb lies on top of it.
    DrawImageAt(x, y, trackImage);
    const uint16_t thumb = pressed ? pressedThumbImage : thumbImage;
    if (vertical)
        DrawImageAt(x - thumbX, y + thumbY, thumb);
    else
        DrawImageAt(x + thumbX, y - thumbY, thumb);
    // The order here is left, right, top, bottom, unlike the left, top, right, bottom of
    // ClipToRect.
    d->setClipWindow(saved.left, saved.right, saved.top, saved.bottom);
}

// Centres the thumb on the pointer and derives the percentage from the pixel offset. With x 100, a
// thumb of 20, a range of 180 and the pointer at 200, the offset is 90 and the position 50. The
// offset itself is kept, so the thumb stays under the pointer instead of jumping to whole
// percents.
void Slider::OnLButtonDown(MouseState* p) {
    if (disabled) return;
    pressed = 1;
    const int32_t range = Range();
    int32_t along = vertical ? p->cursorY - y - thumbHeight / 2 : p->cursorX - x - thumbWidth / 2;
    if (along < 0) along = 0;
    if (along > range) along = range;
    int32_t& current = vertical ? thumbY : thumbX;
    // Has to be compared before the assignment, because current refers to the stored offset. A
    // press that moves nothing sends no notification.
    const bool moved = along != current;
    current = along;
    // The test against range guarantees 100 at the end of the track. It also covers a range of 0,
    // where along is 0 as well and the division would be by zero.
    position = uint8_t(along == range ? 100 : along * 100 / range);
    if (moved) Notify(GUIN_SCROLLED);
}

void Slider::OnLButtonUp(MouseState*) { pressed = 0; }

int32_t Slider::HandleMessage(int message, void* a, void* b) {
    switch (message) {
    case GUIM_SETPOS:
        if (a) {
            const uint8_t v = *static_cast<const uint8_t*>(a);
            position = v > 100 ? 100 : v;
            PlaceThumb();
        }
        return GUIM_HANDLED;
    // The position is the return value itself; a and b are not used.
    case GUIM_GETPOS:
        return position;
    case GUIM_STEPPOS:
        if (a) {
            // The step is a signed byte, and the sum is formed in 32 bits before clamping:
            // position 5 with a step of -10 gives 0 and does not wrap. No notification is sent, so
            // the sender has to do that itself.
            int32_t v = int32_t(position) + *static_cast<const int8_t*>(a);
            position = uint8_t(v < 0 ? 0 : v > 100 ? 100 : v);
            PlaceThumb();
        }
        return GUIM_HANDLED;
    case GUIM_SETPOSRAW:
        if (a) {
            // Stored without the limit of 100 that GUIM_SETPOS applies.
            position = *static_cast<const uint8_t*>(a);
            PlaceThumb();
        }
        return GUIM_HANDLED;
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

int32_t Slider::Write(std::vector<uint8_t>& out) {
    uint8_t raw[107] = {};
    WriteHead(raw);
    PutI32(raw + 65, thumbWidth);
    PutI32(raw + 69, thumbHeight);
    PutI32(raw + 73, trackWidth);
    PutI32(raw + 77, trackHeight);
    PutU16(raw + 81, trackImage);
    PutU16(raw + 83, thumbImage);
    PutU16(raw + 85, pressedThumbImage);
    raw[87] = position;
    raw[88] = vertical;
    raw[89] = pressed;
    PutI32(raw + 90, thumbX);
    PutI32(raw + 94, thumbY);
    PutI32(raw + 98, hitShiftX);
    PutI32(raw + 102, hitShiftY);
    raw[106] = disabled;
    return Append(out, raw, sizeof raw);
}

// ---- ScrollBar ----

ScrollBar::ScrollBar(const ControlDef& d) {
    kind = kKindScrollBar;
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
    vertical = (d.flags & kScrollVertical) ? 1 : 0;
    aligned = (d.flags & kScrollAligned) ? 1 : 0;
    // BuildParts comes last, as it uses the id, rectangle and both flags and then clears the size.
    BuildParts();
}

ScrollBar::ScrollBar(const uint8_t* raw, int32_t) {
    ReadHead(raw);
    kind = kKindScrollBar;
    vertical = raw[462] ? 1 : 0;
    aligned = raw[615] ? 1 : 0;
    BuildParts();
}

// The bar owns its parts, and still does after Attach has given their pointers to the window.
ScrollBar::~ScrollBar() {
    delete high;
    delete slider;
    delete low;
}

// Builds the first button, the slider and the second button in that order, because each position
// depends on the sizes before it. For a horizontal bar at x 10, 200 wide, with buttons of 16, the
// slider starts at 26 with width 168 and the second button at 194. The two aligned and two
// unaligned looks differ in the style number after N and in the slider's image word.
void ScrollBar::BuildParts() {
    char text[160];
    const int highStyle = vertical ? (aligned ? 28 : 4) : (aligned ? 26 : 5);
    const int lowStyle = vertical ? (aligned ? 25 : 3) : (aligned ? 27 : 6);
    std::snprintf(text, sizeof text, vertical ? "\"\", N%02d%s_HIGH, %d, %d, 0, 0, BS_NOTIFY, WS_EX_TRANSPARENT"
                                              : "\"\", N%02d%s_HIGH, %d, %d, 0, 0, BS_NOTIFY, WS_EX_ACCEPTFILES",
                  highStyle, id, x, y);
    high = MakeButton(text);
    std::snprintf(highId, sizeof highId, "%s", high->id);
    // The statement gave the button a size of 0, 0, so its real size is read back from the object.
    const int32_t bw = high->width, bh = high->height;
    const int32_t sx = vertical ? x : x + bw, sy = vertical ? y + bh : y;
    const int32_t sw = vertical ? width : width - 2 * bw, sh = vertical ? height - 2 * bh : height;
    // The slider reader takes its first field as a bare word, so a filler stands there. The same
    // filler replaces TBS_VERT in a horizontal bar, where the reader passes over it on the way to
    // WS_TABSTOP.
    std::snprintf(text, sizeof text, "vrell,%s_SLIDER, %s,  WS_TABSTOP, %d, %d, %d, %d, %s", id,
                  vertical ? "TBS_VERT" : "vrell", sx, sy, sw, sh, aligned ? "WS_EX_STATICEDGE" : "WS_EX_CLIENTEDGE");
    {
        FileParse parser(FileParseBytes{text, int32_t(std::strlen(text))});
        slider = Slider::Create(parser);
    }
    std::snprintf(sliderId, sizeof sliderId, "%s", slider->id);
    if (vertical)
        std::snprintf(text, sizeof text, "\"\", N%02d%s_LOW, %d, %d, 0, 0, BS_NOTIFY, WS_EX_DLGMODALFRAME", lowStyle,
                      id, x, y + bh + sh);
    else
        std::snprintf(text, sizeof text, "\"\", N%02d%s_LOW, %d, %d, 0, 0, BS_NOTIFY, WS_EX_NOPARENTNOTIFY", lowStyle,
                      id, x + bw + sw, y);
    low = MakeButton(text);
    std::snprintf(lowId, sizeof lowId, "%s", low->id);
    // The size has served its purpose once the parts are placed; Write works it out again from
    // them.
    width = height = 0;
}

// The parts join the window as widgets in their own right. This cannot happen in the constructor,
// which has no window.
void ScrollBar::Attach(Window* window) {
    Widget::Attach(window);
    window->AddWidget(high);
    window->AddWidget(slider);
    window->AddWidget(low);
}

int32_t ScrollBar::HandleMessage(int message, void* a, void* b) {
    if (message == GUIM_SETSCROLLSTEP) {
        if (a) {
            // A step is held to 1 to 127 so that it and its negative both fit a signed byte: 0
            // becomes 1 and 200 becomes 127.
            int s = *static_cast<const uint8_t*>(a);
            if (s == 0) s = 1;
            if (s > 127) s = 127;
            upStep = int8_t(s);
            downStep = int8_t(-s);
        }
        return GUIM_HANDLED;
    }
    high->HandleMessage(message, a, b);
    low->HandleMessage(message, a, b);
    // Everything else goes to all three parts, and the slider's answer is returned, which lets
    // GUIM_GETPOS work on the bar as on a slider. The bar's own Widget state is not touched by
    // these messages.
    return slider->HandleMessage(message, a, b);
}

// The low button adds to the position and the high button subtracts from it. GUIM_STEPPOS is
// silent, so the bar notifies by itself, even when the position was already at its limit. A drag
// of the slider is passed on as the bar's own event.
void ScrollBar::OnNotify(const char* controlId, int code) {
    if (!controlId) return;
    if (code == GUIN_CLICKED && std::strcmp(controlId, lowId) == 0) {
        slider->HandleMessage(GUIM_STEPPOS, &upStep, nullptr);
        Notify(GUIN_SCROLLED);
    } else if (code == GUIN_CLICKED && std::strcmp(controlId, highId) == 0) {
        slider->HandleMessage(GUIM_STEPPOS, &downStep, nullptr);
        Notify(GUIN_SCROLLED);
    } else if (code == GUIN_SCROLLED && std::strcmp(controlId, sliderId) == 0) {
        Notify(GUIN_SCROLLED);
    }
}

int32_t ScrollBar::Write(std::vector<uint8_t>& out) {
    // Sets a size just long enough for WriteHead to store it. Along a horizontal bar the sum
    // restores the full length, such as 16 + 168 + 16 = 200.
    width = high->width + slider->width + low->width;
    height = high->height + slider->height + low->height;
    uint8_t raw[616] = {};
    WriteHead(raw);
    width = height = 0;
    std::vector<uint8_t> part;
    slider->Write(part);
    high->Write(part);
    low->Write(part);
    // The parts lie in the order slider, high, low: 107 bytes for the slider and 290 for the two
    // buttons. The limit keeps them from running into the flag at 462.
    std::memcpy(raw + 65, part.data(), part.size() < 397 ? part.size() : 397);
    raw[462] = vertical;
    std::memcpy(raw + 463, sliderId, 50);
    std::memcpy(raw + 513, highId, 50);
    std::memcpy(raw + 563, lowId, 50);
    raw[613] = uint8_t(downStep);
    raw[614] = uint8_t(upStep);
    raw[615] = aligned;
    return Append(out, raw, sizeof raw);
}

// ---- Spin ----

Spin::Spin(const ControlDef& d) {
    kind = kKindSpin;
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
    BuildParts();
}

Spin::Spin(const uint8_t* raw, int32_t) {
    ReadHead(raw);
    kind = kKindSpin;
    BuildParts();
}

Spin::~Spin() {
    delete high;
    delete low;
}

// Puts the low button directly under the high one, whose height is known only after it has been
// built. The width and height of the definition play no part in the layout.
void Spin::BuildParts() {
    char text[160];
    std::snprintf(text, sizeof text, "\"\", N30%s_HIGH, %d, %d, 0, 0, BS_NOTIFY", id, x, y);
    high = MakeButton(text);
    std::snprintf(highId, sizeof highId, "%s", high->id);
    std::snprintf(text, sizeof text, "\"\", N31%s_LOW, %d, %d, 0, 0, BS_NOTIFY", id, x, y + high->height);
    low = MakeButton(text);
    std::snprintf(lowId, sizeof lowId, "%s", low->id);
    width = height = 0;
}

void Spin::Attach(Window* window) {
    Widget::Attach(window);
    window->AddWidget(high);
    window->AddWidget(low);
}

int32_t Spin::HandleMessage(int message, void* a, void* b) {
    // Showing has to reach the buttons as well as the base class, since they are separate widgets
    // in the window.
    if (message == GUIM_SHOW) {
        low->HandleMessage(message, a, b);
        high->HandleMessage(message, a, b);
    } else if (message == GUIM_SETBUTTONSTYLE && a) {
        const int32_t v = *static_cast<const int32_t*>(a);
        // Style 1 uses the button numbers of an unaligned vertical scroll bar, and other values
        // change nothing. The low button is placed again afterwards because the high one may have
        // a new height.
        if (v == 0 || v == 1) {
            high->SetButtonStyle(v == 0 ? 30 : 4);
            low->SetButtonStyle(v == 0 ? 31 : 3);
            low->y = high->y + high->height;
        }
    }
    return Widget::HandleMessage(message, a, b);
}

// Translates a click on either button into a spin event under this control's id; other
// notifications stop here.
void Spin::OnNotify(const char* controlId, int code) {
    if (code != GUIN_CLICKED || !controlId) return;
    if (std::strcmp(controlId, highId) == 0) Notify(GUIN_SPINUP);
    else if (std::strcmp(controlId, lowId) == 0) Notify(GUIN_SPINDOWN);
}

int32_t Spin::Write(std::vector<uint8_t>& out) {
    uint8_t raw[455] = {};
    WriteHead(raw);
    std::memcpy(raw + 65, highId, 50);
    std::memcpy(raw + 115, lowId, 50);
    std::vector<uint8_t> part;
    high->Write(part);
    low->Write(part);
    // Two button records fill the 290 bytes from 165 to the end of the 455 byte record.
    std::memcpy(raw + 165, part.data(), part.size() < 290 ? part.size() : 290);
    return Append(out, raw, sizeof raw);
}

// ---- SelectionBar ----

namespace {
// 255 (no range) sorts first.
int32_t Signed(uint8_t percent) { return int32_t(int8_t(percent)); }
}  // namespace

SelectionBar::SelectionBar() { kind = kKindSelectionBar; }

SelectionBar::SelectionBar(const ControlDef& d) : SelectionBar() {
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
}

SelectionBar::SelectionBar(const uint8_t* raw, int32_t) : SelectionBar() {
    ReadHead(raw);
    kind = kKindSelectionBar;
}

// Gives whole percents rounded down: offset 50 of 200 is 25, and an offset equal to the width is
// 100. The value 255 stands for no range.
uint8_t SelectionBar::PercentOf(int32_t offset) const {
    // A bar without width has no range (instead of a division by zero).
    if (width <= 0 || offset < 0 || offset > width) return 255;
    return uint8_t(offset * 100 / width);
}

// The first call of a drag fixes startOffset as the anchor, and further calls while dragging move
// only the end, held within the bar. Each call notifies, so listeners can follow the drag.
void SelectionBar::OnLButtonDown(MouseState* p) {
    if (!dragging) {
        dragging = 1;
        startOffset = p->cursorX - x;
    }
    int32_t end = p->cursorX - x;
    endOffset = end < 0 ? 0 : end > width ? width : end;
    startPercent = PercentOf(startOffset);
    endPercent = PercentOf(endOffset);
    // Only the percentages are put in order here. Dragging from 150 to 50 on a bar 200 wide
    // reports 25 to 75, while startOffset has to stay 150 as the anchor for the rest of the drag.
    if (Signed(endPercent) < Signed(startPercent)) std::swap(startPercent, endPercent);
    Notify(GUIN_RANGECHANGED);
}

void SelectionBar::OnLButtonUp(MouseState*) {
    dragging = 0;
    // With the drag over the anchor is no longer needed, so the offsets can be ordered too. The
    // percentages are then taken from them, which makes both pairs agree.
    if (endOffset < startOffset) std::swap(startOffset, endOffset);
    startPercent = PercentOf(startOffset);
    endPercent = PercentOf(endOffset);
    Notify(GUIN_RANGECHANGED);
}

// Both markers are needed: GUIM_GETRANGE looks at startPercent, and Draw looks at startOffset.
void SelectionBar::OnRButtonDown(MouseState*) {
    startPercent = 255;
    startOffset = -1;
    Notify(GUIN_RANGECHANGED);
}

int32_t SelectionBar::HandleMessage(int message, void* a, void* b) {
    switch (message) {
    case GUIM_GETRANGE:
        // Without a range the outputs are left untouched, so the caller has to check the result
        // before using them.
        if (startPercent == 255) return GUIM_NOTHANDLED;
        if (a) *static_cast<uint8_t*>(a) = startPercent;
        if (b) *static_cast<uint8_t*>(b) = endPercent;
        return GUIM_HANDLED;
    case GUIM_SETRANGE: {
        if (!a || !b) return GUIM_HANDLED;
        uint8_t s = *static_cast<const uint8_t*>(a), e = *static_cast<const uint8_t*>(b);
        // Percents from 101 to 254 are held to 100.
        if (s > 100 && s != 255) s = 100;
        if (e > 100 && e != 255) e = 100;
        startPercent = s;
        endPercent = e;
        if (s == 255) {
            startOffset = -1;
            return GUIM_HANDLED;
        }
        // A reversed pair such as 80 and 20 is put in order. Since 255 counts as -1 here, 30 and
        // 255 become 255 and 30, which the next test catches.
        if (Signed(endPercent) < Signed(startPercent)) std::swap(startPercent, endPercent);
        if (startPercent == 255) {  // the end was 255: no range either
            startOffset = -1;
            return GUIM_HANDLED;
        }
        // Converts back to pixels for Draw: with x 10 and width 200, 25 percent gives 60 - 10 =
        // 50. No notification is sent for a range set by message.
        startOffset = int32_t(x + width * startPercent * 0.01) - x;
        endOffset = int32_t(x + width * endPercent * 0.01) - x;
        return GUIM_HANDLED;
    }
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

void SelectionBar::Draw() {
    if (!visible || !RenderDevice) return;
    Lu_RenderDevice* d = RenderDevice;
    const float l = float(x), t = float(y), r = float(x + width - 1), btm = float(y + height - 1);
    d->fillRect2D(l, t, r, btm, Packed(0, 40, 35), 0);
    const uint32_t light = Packed(0, 30, 40), dark = Packed(0, 30, 20);
    d->drawLine2D(l, t, r, t, light, light, 0);
    d->drawLine2D(l, t, l, btm, light, light, 0);
    d->drawLine2D(float(x + 1), btm, r, btm, dark, dark, 0);
    d->drawLine2D(r, t, r, btm, dark, dark, 0);
    // The mark stays inside the border lines at top and bottom.
    if (startOffset != -1)
        d->fillRect2D(float(x + startOffset), float(y + 1), float(x + endOffset), float(y + height - 2),
                      Packed(35, 0, 0), 0);
}

int32_t SelectionBar::Write(std::vector<uint8_t>& out) {
    uint8_t raw[76] = {};
    WriteHead(raw);
    raw[65] = startPercent;
    raw[66] = endPercent;
    PutI32(raw + 67, startOffset);
    PutI32(raw + 71, endOffset);
    raw[75] = dragging;
    return Append(out, raw, sizeof raw);
}

// ---- registration ----

void RegisterSliderClasses() {
    WidgetClassInfo slider;
    slider.kind = kKindSlider;
    slider.keyword = "msctls_trackbar32";
    slider.controlClass = true;
    slider.rawSize = 107;
    slider.read = ReadSlider;
    slider.fromText = [](const ControlDef& d) -> Widget* { return new Slider(d); };
    slider.fromRecord = [](const uint8_t* raw, int32_t n) -> Widget* { return new Slider(raw, n); };
    slider.writeRecord = WriteSliderRecord;
    slider.createFunction = "Slider::Create";
    RegisterWidgetClass(slider);

    WidgetClassInfo bar;
    bar.kind = kKindScrollBar;
    bar.keyword = "SCROLLBAR";
    // Unlike the other three, SCROLLBAR is a statement of its own, so controlClass is left at its
    // default.
    bar.rawSize = 616;
    bar.read = ReadScrollBar;
    bar.fromText = [](const ControlDef& d) -> Widget* { return new ScrollBar(d); };
    bar.fromRecord = [](const uint8_t* raw, int32_t n) -> Widget* {
        // Returns null for an id that cannot name the parts, because the constructor would paste
        // it into statements and hand them to the parsers. Whoever creates widgets from records
        // has to expect null for this kind and for Spin.
        return PartsCanBeNamed(raw) ? new ScrollBar(raw, n) : nullptr;
    };
    bar.writeRecord = WriteScrollBarRecord;
    bar.createFunction = "ScrollBar::Create";
    RegisterWidgetClass(bar);

    WidgetClassInfo spin;
    spin.kind = kKindSpin;
    spin.keyword = "msctls_updown32";
    spin.controlClass = true;
    spin.rawSize = 455;
    spin.read = ReadSpin;
    spin.fromText = [](const ControlDef& d) -> Widget* { return new Spin(d); };
    spin.fromRecord = [](const uint8_t* raw, int32_t n) -> Widget* {
        return PartsCanBeNamed(raw) ? new Spin(raw, n) : nullptr;
    };
    // The head is enough, since the raw constructor builds the buttons from the id and position.
    spin.writeRecord = [](const ControlDef& d, std::vector<uint8_t>& raw) { DefHead(d, raw, 455); };
    spin.createFunction = "Spin::Create";
    RegisterWidgetClass(spin);

    WidgetClassInfo sel;
    sel.kind = kKindSelectionBar;
    sel.keyword = "SelectionBar";
    sel.controlClass = true;
    sel.rawSize = 76;
    sel.read = ReadSelectionBar;
    sel.fromText = [](const ControlDef& d) -> Widget* { return new SelectionBar(d); };
    sel.fromRecord = [](const uint8_t* raw, int32_t n) -> Widget* { return new SelectionBar(raw, n); };
    sel.writeRecord = [](const ControlDef& d, std::vector<uint8_t>& raw) { DefHead(d, raw, 76); };
    sel.createFunction = "SelectionBar::Create";
    RegisterWidgetClass(sel);
}
