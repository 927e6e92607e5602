/*
 * Keeps a scrolling list of text rows. Each row is a TextBox placed relative to the list's corner
 * with the scroll already subtracted, and Draw moves it to window coordinates just while drawing
 * it. Lists made from a text statement or a compiled record end in BuildBars, and Attach must
 * follow before rows are added, because it measures the font. Messages change the rows, Layout
 * then works out the content size and which bars show, and bar movements come back through
 * OnNotify as a new scroll. Selection and hover are pointers to row boxes, so removing a row
 * clears both.
 */
#include "gui/list_box.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/services.h"
#include "flight/services.h"
#include "foundation/errors.h"
#include "foundation/fileparse.h"
#include "gui/dialog_reader.h"
#include "gui/slider.h"
#include "gui/text_box.h"
#include "gui/widget_parse.h"
#include "gui/window.h"
#include "media/services.h"

using namespace widget_parse;

namespace {

constexpr const char* kListError = "Error 180: Error parsing LISTBOX definition";
// Thickness of both bars. ReadListBox takes it off the written size: a list written 200 wide at x
// 10 gets width 186, and its vertical bar runs from 196 to 210.
constexpr int32_t kBarSize = 14;
// Part of the list's id that names its rows and bars: the bars' own parts add 8 characters
// and every id holds at most 29.
constexpr size_t kIdStem = 16;

// Style flags in ControlDef::flags, in the order of their record offsets.
enum : uint32_t {
    // The names do not describe what the list does with the flags: kHScroll stops selection by
    // mouse, kOwnerDrawFixed stops drags out, kMultiColumn refuses drops, kUseTabStops lets a list
    // accept its own rows, and kWantKeyboardInput keeps HandleDropFrom from writing its trace
    // line.
    kNoRedraw = 1, kUseTabStops = 2, kWantKeyboardInput = 4, kMultiColumn = 8, kOwnerDrawFixed = 16,
    kHScroll = 32, kBorder = 64,
};
struct StyleWord {
    const char* word;
    uint32_t flag;
    int offset;
};
// The order matters: the record constructor and Write pair these offsets by position with their
// own lists of seven fields, so a new or moved entry has to change in all three places.
constexpr StyleWord kStyles[] = {
    {"LBS_NOREDRAW", kNoRedraw, 238},         {"LBS_USETABSTOPS", kUseTabStops, 239},
    {"LBS_WANTKEYBOARDINPUT", kWantKeyboardInput, 240}, {"LBS_MULTICOLUMN", kMultiColumn, 241},
    {"LBS_OWNERDRAWFIXED", kOwnerDrawFixed, 242}, {"WS_HSCROLL", kHScroll, 243},
    {"WS_BORDER", kBorder, 252},
};

// LISTBOX id, x, y, w, h, styles... WS_TABSTOP
bool ReadListBox(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = kListError;
    if (!Word(p, d.id) || !Rect(p, d)) return false;
    d.width -= kBarSize;
    d.height -= kBarSize;
    // Styles are looked for only inside the statement: a line without WS_TABSTOP has none.
    if (TabStopInStatement(p)) {
        for (const StyleWord& s : kStyles)
            if (Before(p, s.word, "WS_TABSTOP")) d.flags |= s.flag;
        PastWord(p, "WS_TABSTOP");
    }
    return true;
}

void WriteListBoxRecord(const ControlDef& d, std::vector<uint8_t>& raw) {
    DefHead(d, raw, kListBoxRecordBytes);
    raw[56] = raw[57] = raw[58] = 128;
    for (const StyleWord& s : kStyles) raw[size_t(s.offset)] = (d.flags & s.flag) ? 1 : 0;
}

std::string Stem(const char* id) { return std::string(id).substr(0, kIdStem); }

// Builds a bar by running the registered SCROLLBAR reader over text that starts after the keyword.
// The toolkit classes must be registered by then: a class not found, like a statement that cannot
// be read, is fatal.
ScrollBar* MakeBar(const char* text) {
    const WidgetClassInfo* info = FindWidgetClass("SCROLLBAR", false);
    FileParse parser(FileParseBytes{text, int32_t(std::strlen(text))});
    ControlDef def;
    const char* error = nullptr;
    if (!info || !info->read(parser, "SCROLLBAR", def, &error)) FatalError(kListError, "ListBox::Create");
    return new ScrollBar(def);
}

uint8_t Byte(void* p) { return *static_cast<const uint8_t*>(p); }
int32_t I32(void* p) { return *static_cast<const int32_t*>(p); }

}  // namespace

ListBox::ListBox() { Reset(); }

ListBox::ListBox(const ControlDef& d) {
    // Reset comes first because it overwrites fields, and BuildBars last because it places the
    // bars from the id, position and size set in between.
    Reset();
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
    noRedraw = (d.flags & kNoRedraw) ? 1 : 0;
    useTabStops = (d.flags & kUseTabStops) ? 1 : 0;
    wantKeyboardInput = (d.flags & kWantKeyboardInput) ? 1 : 0;
    multiColumn = (d.flags & kMultiColumn) ? 1 : 0;
    ownerDrawFixed = (d.flags & kOwnerDrawFixed) ? 1 : 0;
    hScroll = (d.flags & kHScroll) ? 1 : 0;
    border = (d.flags & kBorder) ? 1 : 0;
    BuildBars();
}

ListBox::ListBox(const uint8_t* raw, int32_t) {
    Reset();
    ReadHead(raw);
    kind = kKindListBox;
    uint8_t* flags[] = {&noRedraw, &useTabStops, &wantKeyboardInput, &multiColumn, &ownerDrawFixed, &hScroll, &border};
    for (size_t i = 0; i < 7; ++i) *flags[i] = raw[kStyles[i].offset] ? 1 : 0;
    BuildBars();
}

ListBox* ListBox::Create(FileParse& parser) {
    RegisterToolkitWidgets();
    ControlDef def;
    def.kind = kKindListBox;
    const char* error = nullptr;
    if (!ReadListBox(parser, "LISTBOX", def, &error)) FatalError(error, "ListBox::Create");
    return new ListBox(def);
}

// Row data is released with std::free, so whatever is handed over with GUIM_SETITEMDATA must come
// from malloc or its kin and belongs to the list from then on.
ListBox::~ListBox() {
    for (Row& r : rows) {
        std::free(r.data);
        delete r.box;
    }
    rows.clear();
    delete vertical;
    delete horizontal;
}

// Only sets starting values. Rows and bars are neither freed nor emptied, so it suits a
// constructor and not a list in use, which GUIM_RESETCONTENT empties.
void ListBox::Reset() {
    kind = kKindListBox;
    colour[0] = colour[1] = colour[2] = 128;
    selected = hovered = nullptr;
    scrollX = scrollY = 0;
    pressedRow = -1;
    dropRecord = nullptr;
    dropRow = -1;
    margin = 7;
}

void ListBox::BuildBars() {
    const std::string stem = Stem(id);
    std::snprintf(verticalId, sizeof verticalId, "%s_VERT", stem.c_str());
    std::snprintf(horizontalId, sizeof horizontalId, "%s_HORZ", stem.c_str());
    char text[160];
    std::snprintf(text, sizeof text, "%s, %lld, %d, %d, %d, SBS_VERT", verticalId, (long long)x + width, y, kBarSize,
                  height);
    vertical = MakeBar(text);
    std::snprintf(text, sizeof text, "%s, %d, %lld, %d, %d, vrell", horizontalId, x, (long long)y + height, width,
                  kBarSize);
    horizontal = MakeBar(text);
}

void ListBox::Attach(Window* window) {
    Widget::Attach(window);
    GetFontCellSize(&charWidth, &lineHeight, BitmapFontOfIndex(font));
    window->AddWidget(vertical);
    window->AddWidget(horizontal);
    uint8_t off = 0;
    vertical->HandleMessage(GUIM_SHOW, &off, nullptr);
    horizontal->HandleMessage(GUIM_SHOW, &off, nullptr);
}

const char* ListBox::RowText(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return rows[size_t(index)].box->Text().c_str();
}

void ListBox::MoveRows(int32_t dx, int32_t dy) {
    for (Row& r : rows) {
        r.box->x += dx;
        r.box->y += dy;
    }
}

// Rows carry the scroll inside their positions, so only the difference is applied: going from
// scrollY 20 to 50 moves the rows up by 30. Changing scrollY without moving the rows would make
// RowAt pick a different row from the one drawn.
void ListBox::SetScroll(int32_t newX, int32_t newY) {
    MoveRows(scrollX - newX, scrollY - newY);
    scrollX = newX;
    scrollY = newY;
}

ListBox::Row& ListBox::RowChecked(int32_t index) {
    if (index < 0 || index >= Count()) FatalError("Error 184: Invalid selection index!", "ListBox::SetSelection");
    return rows[size_t(index)];
}

// The selection is stored as a box pointer, so rows inserted above it do not change which row is
// selected, and the index is searched for on each call. -1 means no selection, while a pointer
// that matches no row is fatal.
int32_t ListBox::SelectionIndex() const {
    if (!selected) return -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].box == selected) return int32_t(i);
    FatalError("Error 183: Mismatched selection pointer!", "ListBox::FindSelectionIndex");
}

int32_t ListBox::AddRow(const char* text, int32_t position) {
    const int32_t count = Count();
    if (position < 0 || position > count) position = count;
    char definition[160];
    std::snprintf(definition, sizeof definition, "LTEXT \"\",%s_%d,%d,%d,0,0 \n", Stem(id).c_str(), count + 1,
                  margin - scrollX, position * RowStep() - scrollY + 6);
    FileParse parser(FileParseBytes{definition, int32_t(std::strlen(definition))});
    Row row;
    row.box = TextBox::Create(parser);
    TextBox* box = row.box;
    box->owner = owner;
    box->font = font;
    std::memcpy(box->colour, colour, 3);
    if (typeOut) box->HandleMessage(GUIM_SETTYPEOUT, &typeOut, nullptr);
    if (rowColourSet) box->HandleMessage(GUIM_SETFONTCOLOR, nullptr, rowColour);
    if (!typeOutColours.empty()) {
        uint8_t n = uint8_t(typeOutColours.size() / 4 > 255 ? 255 : typeOutColours.size() / 4);
        box->HandleMessage(GUIM_SETTYPEOUTCOLORS, &n, typeOutColours.data());
    }
    box->SetText(text);
    if (position == count) {
        rows.push_back(row);
    } else {
        for (size_t i = size_t(position); i < rows.size(); ++i) rows[i].box->y += RowStep();
        rows.insert(rows.begin() + position, row);
    }
    Layout();
    return GUIM_HANDLED;
}

// The caller guarantees a valid index. Later rows move up one step to close the gap, and the
// selection is dropped even when another row was selected. With notify false, as in
// GUIM_RESETCONTENT, the owner is not told once per row.
void ListBox::RemoveRow(int32_t index, bool notify) {
    Row r = rows[size_t(index)];
    std::free(r.data);
    delete r.box;
    rows.erase(rows.begin() + index);
    for (size_t i = size_t(index); i < rows.size(); ++i) rows[i].box->y -= RowStep();
    Layout();
    hovered = nullptr;
    selected = nullptr;
    if (notify) Notify(GUIN_SELCHANGE);
}

// Recomputes the content size, then shows or hides the bars to suit. It has to follow a change of
// rows, visibility or frame. With charWidth 7, a longest text of 30 characters, no extra width and
// margin 7, the content is 30 * 8 + 14 = 254 wide.
void ListBox::Layout() {
    const int32_t advance = charWidth + 1;
    contentHeight = Count() * RowStep() + 6;
    int32_t widest = 0;
    for (Row& r : rows) {
        const int32_t n = r.box->HandleMessage(GUIM_GETTEXTLENGTH, nullptr, nullptr);
        if (n > 0 && n * advance > widest) widest = n * advance;
    }
    contentWidth = widest + extraWidth * advance + 2 * margin;
    uint8_t needV = contentHeight > height ? 1 : 0;
    uint8_t needH = contentWidth > width ? 1 : 0;
    if (noScrollBars || frameless || !visible) needV = needH = 0;
    vertical->HandleMessage(GUIM_SHOW, &needV, nullptr);
    horizontal->HandleMessage(GUIM_SHOW, &needH, nullptr);
    // A hidden bar gives the user no way to scroll back, so its direction returns to 0.
    if (!needV && scrollY) SetScroll(scrollX, 0);
    if (!needH && scrollX) SetScroll(0, scrollY);
    // Expresses one row or character as a percentage of the hidden distance: 200 pixels over with
    // a unit of 20 gives 100 / 10 = 10. The result is held to 1..100 so that it fits the byte, and
    // content that fits gives 1.
    auto step = [](int32_t over, int32_t unit) {
        const double divisor = double(over) / double(unit);
        if (divisor <= 0) return uint8_t(1);
        const double s = 100.0 / divisor;
        return uint8_t(s < 1 ? 1 : s > 100 ? 100 : int32_t(s));
    };
    uint8_t v = step(contentHeight - height, RowStep());
    uint8_t h = step(contentWidth - width, advance);
    vertical->HandleMessage(GUIM_SETSCROLLSTEP, &v, nullptr);
    horizontal->HandleMessage(GUIM_SETSCROLLSTEP, &h, nullptr);
}

// Takes window coordinates; the top 3 pixels and the space past the last row give -1. With y 100,
// scrollY 40 and a RowStep of 20, a cursor at 125 gives (40 + 125 - 100 - 1) / 20 = 3.
int32_t ListBox::RowAt(int32_t px, int32_t py) const {
    if (px < x || px > x + width || py < y + 3 || py > y + height) return -1;
    const int32_t row = (scrollY + py - y - 1) / RowStep();
    return row >= 0 && row < Count() ? row : -1;
}

void ListBox::Draw() {
    Lu_RenderDevice* d = RenderDevice;
    if (!visible || !d || x > 640 || y > 480) return;
    Lu_ClipRect saved;
    d->getClipRect(&saved);
    ClipToRect(x, y, x + width - 1, y + height - 1);
    if (!noBackground) {
        const uint32_t fill = ownBackground ? Packed(backgroundColour[0], backgroundColour[1], backgroundColour[2])
                                            : Packed(11, 14, 40);
        const int32_t grow = frameless ? 1 : 0;
        d->fillRect2D(float(x), float(y), float(x + width - 1 + grow), float(y + height - 1 + grow), fill, 0);
    }
    for (Row& r : rows) {
        TextBox* box = r.box;
        // Shifted to window coordinates for this draw and back again below; leaving the loop body
        // in between would displace the row for good.
        box->x += x;
        box->y += y;
        if (r.highlighted)
            d->fillRect2D(float(x), float(box->y - 5), float(x + width - 1), float(box->y + lineHeight - 1),
                          Packed(r.highlight[0], r.highlight[1], r.highlight[2]), 0);
        const uint8_t was = box->highlighted;
        // The selected row borrows the highlighted look for this one draw. Once a row colour has
        // been set, the selection is no longer marked this way.
        box->highlighted = (box == selected && !rowColourSet) ? 1 : 0;
        box->Draw();
        box->highlighted = was;
        box->x -= x;
        box->y -= y;
    }
    d->setClipWindow(saved.left, saved.right, saved.top, saved.bottom);
}

void ListBox::OnLButtonDown(MouseState* p) {
    // pressedRow stays set until the button goes up, so repeated down messages during one press
    // select nothing new.
    if (pressedRow != -1 || hScroll) return;
    pressedRow = RowAt(p->cursorX, p->cursorY);
    if (pressedRow < 0) {
        pressedRow = -1;
        return;
    }
    TextBox* before = selected;
    selected = rows[size_t(pressedRow)].box;
    if (selected != before) Notify(GUIN_SELCHANGE);
}

void ListBox::OnLButtonUp(MouseState*) { pressedRow = -1; }

void ListBox::OnDoubleClick(MouseState* p) {
    if (hScroll) return;
    const int32_t row = RowAt(p->cursorX, p->cursorY);
    if (row < 0) return;
    lastRowValue = row;
    TextBox* before = selected;
    selected = rows[size_t(row)].box;
    if (selected != before) Notify(GUIN_SELCHANGE);
    Notify(GUIN_DBLCLK);
}

// Settings differ in which rows they reach: GUIM_SETTYPEOUT goes to the present rows and is kept
// for later ones, GUIM_SETFONTCOLOR and GUIM_SETTYPEOUTCOLORS are kept for rows added afterwards,
// and GUIM_SETTYPEOUTSPEED is passed to the present rows only.
int32_t ListBox::HandleMessage(int message, void* a, void* b) {
    const int32_t count = Count();
    switch (message) {
    case GUIM_SETFONTCOLOR:
        // Without a colour nothing changes: the font argument and the list's colour stay.
        if (b) {
            std::memcpy(rowColour, b, 3);
            rowColourSet = 1;
        }
        return GUIM_HANDLED;
    case GUIM_SHOW:
        if (a) {
            vertical->HandleMessage(GUIM_SHOW, a, nullptr);
            horizontal->HandleMessage(GUIM_SHOW, a, nullptr);
            visible = Byte(a);
        }
        Layout();
        return Widget::HandleMessage(message, a, b);
    case GUIM_GETCOUNT:
        return count;
    case GUIM_ADDSTRING:
        return AddRow(static_cast<const char*>(a), count);
    case GUIM_DELETESTRING: {
        if (!a) return GUIM_NOTHANDLED;
        const int32_t i = I32(a);
        if (count == 0 || i < 0 || i >= count) return GUIM_NOTHANDLED;
        RemoveRow(i, true);
        return GUIM_HANDLED;
    }
    case GUIM_INSERTSTRING: {
        const int32_t i = b ? I32(b) : -1;
        if (i < -1 || i > count) return GUIM_NOTHANDLED;
        return AddRow(static_cast<const char*>(a), i == -1 ? count : i);
    }
    case GUIM_GETCURSEL: {
        const int32_t i = SelectionIndex();
        if (i < 0) return GUIM_NOTHANDLED;
        if (a) *static_cast<int32_t*>(a) = i;
        return GUIM_HANDLED;
    }
    case GUIM_RESETCONTENT:
        // The scroll is cleared first, and rows then go from the end so that no remaining row has
        // to move up. A non-null a suppresses the single closing GUIN_SELCHANGE.
        SetScroll(0, 0);
        while (!rows.empty()) RemoveRow(Count() - 1, false);
        if (!a) Notify(GUIN_SELCHANGE);
        return GUIM_HANDLED;
    case GUIM_GETSELTEXT:
        if (!selected) return GUIM_NOTHANDLED;
        SelectionIndex();
        return selected->HandleMessage(GUIM_GETTEXT, a, b);
    case GUIM_SETCURSEL: {
        // b is only a switch: null clears the selection, anything else selects row a. With b
        // given, a negative or missing index ends in RowChecked's fatal error. The owner gets no
        // GUIN_SELCHANGE from here.
        const int32_t i = a ? I32(a) : -1;
        if (i > count - 1) return GUIM_NOTHANDLED;
        selected = b ? RowChecked(i).box : nullptr;
        return GUIM_HANDLED;
    }
    case GUIM_GETITEMTEXT: {
        const int32_t i = b ? I32(b) : -1;
        if (i > count - 1 || !a) return GUIM_NOTHANDLED;
        auto* request = static_cast<ListItemText*>(a);
        return RowChecked(i).box->HandleMessage(GUIM_GETTEXT, request->buffer, &request->size);
    }
    case GUIM_GETVISIBLELINES:
        // Counts character cells across the width, not rows: width 214 and charWidth 7 give (214 -
        // 14) / 8 = 25.
        return (width - kBarSize) / (charWidth + 1);
    case GUIM_GETDROPITEM:
        // Answers only while Drop is notifying the owner, since dropRecord is null at other times.
        if (!dropRecord) return GUIM_NOTHANDLED;
        if (a) *static_cast<DragRecord**>(a) = dropRecord;
        if (b) *static_cast<int32_t*>(b) = dropRow;
        return GUIM_HANDLED;
    case GUIM_SETTYPEOUT:
        if (a) typeOut = Byte(a);
        lastRowValue = typeOut;
        for (Row& r : rows) r.box->HandleMessage(GUIM_SETTYPEOUT, &typeOut, nullptr);
        return GUIM_HANDLED;
    case GUIM_SCROLLTO:
        if (rows.empty()) return GUIM_HANDLED;
        if (b) {
            // b is the vertical percentage and a the horizontal one. Content 500 high in a list
            // 300 high at 50 percent scrolls (500 - 300) * 50 * 0.01 = 100 pixels; content that
            // fits would give a negative scroll, held at 0.
            const uint8_t v = Byte(b);
            int32_t ny = int32_t(double(contentHeight - height) * v * 0.01);
            if (ny < 0) ny = 0;
            SetScroll(scrollX, ny);
            vertical->HandleMessage(GUIM_SETPOS, b, nullptr);
        }
        if (a) {
            const uint8_t v = Byte(a);
            int32_t nx = int32_t(double(contentWidth - width) * v * 0.01);
            if (nx < 0) nx = 0;
            SetScroll(nx, scrollY);
            horizontal->HandleMessage(GUIM_SETPOS, a, nullptr);
        }
        return GUIM_HANDLED;
    case GUIM_SETITEMDATA: {
        const int32_t i = a ? I32(a) : -1;
        if (i < 0 || i >= count) return GUIM_NOTHANDLED;
        Row& r = rows[size_t(i)];
        std::free(r.data);
        r.data = b;
        return GUIM_HANDLED;
    }
    case GUIM_GETITEMDATA: {
        const int32_t i = a ? I32(a) : -1;
        if (i < 0 || i >= count) return GUIM_NOTHANDLED;
        if (b) *static_cast<void**>(b) = rows[size_t(i)].data;
        return GUIM_HANDLED;
    }
    case GUIM_SETTYPEOUTSPEED:
        if (a) lastRowValue = I32(a);
        for (Row& r : rows) r.box->HandleMessage(GUIM_SETTYPEOUTSPEED, a, nullptr);
        return GUIM_HANDLED;
    case GUIM_SETTYPEOUTCOLORS: {
        typeOutColours.clear();
        const int32_t n = a ? I32(a) : 0;
        if (n > 0 && b) {
            const auto* c = static_cast<const uint8_t*>(b);
            typeOutColours.assign(c, c + size_t(n) * 4);
        }
        return GUIM_HANDLED;
    }
    case GUIM_SETEXTRAWIDTH:
        if (a) extraWidth = I32(a);
        return GUIM_HANDLED;
    case GUIM_SETLISTBACKGROUND:
        if (a) noBackground = Byte(a) ? 0 : 1;
        return GUIM_HANDLED;
    case GUIM_SCROLLTOINDEX: {
        if (rows.empty() || contentHeight < height || !a) return GUIM_NOTHANDLED;
        const int32_t i = I32(a);
        // Scrolls by the row's share of the list and does not aim to put it at the top: row 5 of
        // 20 with 200 pixels hidden gives 200 * 5 / 20 = 50, and the bar goes to 25 percent.
        SetScroll(scrollX, int32_t((int64_t(contentHeight) - height) * i / count));
        uint8_t pos = uint8_t(100 * i / count);
        vertical->HandleMessage(GUIM_SETPOS, &pos, nullptr);
        return GUIM_HANDLED;
    }
    case GUIM_SETITEMCOLOR: {
        const int32_t i = a ? I32(a) : -1;
        if (i > count - 1 || !b) return GUIM_NOTHANDLED;
        Row& r = RowChecked(i);
        const auto* c = static_cast<const uint8_t*>(b);
        std::memcpy(r.highlight, c, 3);
        r.highlighted = c[3];
        return GUIM_HANDLED;
    }
    case GUIM_SETFRAME:
        if (a) frameless = Byte(a) ? 0 : 1;
        Layout();
        return GUIM_HANDLED;
    case GUIM_SETBKCOLOR:
        if (a) ownBackground = Byte(a);
        if (ownBackground && b) std::memcpy(backgroundColour, b, 4);
        return GUIM_HANDLED;
    case GUIM_GROW:
        width += kBarSize;
        height += kBarSize;
        return GUIM_HANDLED;
    case GUIM_SETSCROLLBARS:
        if (a) noScrollBars = Byte(a) ? 0 : 1;
        return GUIM_HANDLED;
    case GUIM_SETMARGIN:
        // Rows already present keep their x; the new margin places rows added later and enters the
        // content width at the next Layout.
        if (a) margin = Byte(a);
        return GUIM_HANDLED;
    case GUIM_SETTOOLTIP:
        if (b) return RowChecked(I32(b)).box->HandleMessage(GUIM_SETTOOLTIP, a, nullptr);
        return Widget::HandleMessage(message, a, b);
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

// Bar movements arrive by id, compared with the names from BuildBars. The position is read back
// from the bar, so only the rows are scrolled here, whereas GUIM_SCROLLTO has to set the bar as
// well.
void ListBox::OnNotify(const char* controlId, int code) {
    if (!controlId || code != GUIN_SCROLLED) return;
    if (std::strcmp(controlId, verticalId) == 0) {
        const int32_t percent = vertical->HandleMessage(GUIM_GETPOS, nullptr, nullptr);
        SetScroll(scrollX, int32_t(double(contentHeight - height) * percent * 0.01));
    } else if (std::strcmp(controlId, horizontalId) == 0) {
        const int32_t percent = horizontal->HandleMessage(GUIM_GETPOS, nullptr, nullptr);
        SetScroll(int32_t(double(contentWidth - width) * percent * 0.01), scrollY);
    }
}

bool ListBox::WantsDrag() { return visible && !ownerDrawFixed && selected; }

void ListBox::FillDragDrop(DragRecord* record, MouseState* p) {
    // The drag ends the press here; if the release went elsewhere, a pressedRow still set would
    // make OnLButtonDown ignore later clicks.
    pressedRow = -1;
    const int32_t index = SelectionIndex();
    if (index < 0) {
        record->count = 0;
        return;
    }
    const Row& row = rows[size_t(index)];
    const int32_t length = row.box->HandleMessage(GUIM_GETTEXTLENGTH, nullptr, nullptr);
    if (length == GUIM_NOTHANDLED || length < 0) FatalError("Error 181: Textbox size error", "ListBox::FillDragDrop");
    const std::string& text = row.box->Text();
    record->count = 1;
    record->kinds = static_cast<uint8_t*>(std::calloc(1, 1));
    record->items = static_cast<void**>(std::calloc(1, sizeof(void*)));
    record->rows = static_cast<int32_t*>(std::calloc(1, sizeof(int32_t)));
    record->userData = static_cast<void**>(std::calloc(1, sizeof(void*)));
    record->kinds[0] = 1;
    std::snprintf(record->sourceId, sizeof record->sourceId, "%s", id);
    if (length > 0) {
        char* copy = static_cast<char*>(std::malloc(size_t(length) + 1));
        std::memcpy(copy, text.c_str(), size_t(length) + 1);
        record->items[0] = copy;
        record->rows[0] = index;
        record->displayText = static_cast<char*>(std::malloc(size_t(length) + 1));
        std::memcpy(record->displayText, text.c_str(), size_t(length) + 1);
    } else {
        record->items[0] = nullptr;
        record->rows[0] = -1;
    }
    // Passed as the row's own pointer, unlike the copied text: the list still frees it with the
    // row.
    record->userData[0] = row.data;
    // Left edge of the text measured from the cursor: x 100, margin 7, cursor 150 and no scroll
    // give -43.
    record->hotX = x + margin - p->cursorX - scrollX;
    record->hotY = -lineHeight;
    record->source = this;
}

bool ListBox::CanAcceptDrop(DragRecord* record) {
    if (!visible || multiColumn) return false;
    if (record->source == this && !useTabStops) return false;
    for (int32_t i = 0; i < record->count; ++i)
        if (!record->kinds || (record->kinds[i] != 1 && record->kinds[i] != 2)) return false;
    return true;
}

void ListBox::Drop(MouseState* p, DragRecord* record) {
    dropRow = RowAt(p->cursorX, p->cursorY);
    dropRecord = record;
    Notify(GUIN_DROPPED);
    dropRecord = nullptr;
}

void ListBox::HandleDropFrom(MouseState*, DragRecord*) {
    selected = nullptr;
    // The owner moves the rows of a list that asks for it; other lists only lose the selection
    // (a definition without the keyword must not end the game on a user's drag).
    if (!wantKeyboardInput) DebugTrace("list %s: a drop from it was accepted; the rows stay\n", id);
}

void ListBox::OnHover(MouseState* p) {
    if (tooltip) {
        Widget::OnHover(p);
        return;
    }
    const int32_t row = RowAt(p->cursorX, p->cursorY);
    TextBox* now = row < 0 ? nullptr : rows[size_t(row)].box;
    // Hover ends on the old row only when the cursor has really left it, and before the new row is
    // told, so moving within one row does not restart it.
    if (hovered && hovered != now) hovered->OnHoverEnd();
    hovered = now;
    if (now) now->OnHover(p);
}

void ListBox::OnHoverEnd() {
    if (tooltip) {
        Widget::OnHoverEnd();
        return;
    }
    if (hovered) hovered->OnHoverEnd();
    hovered = nullptr;
}

int32_t ListBox::Write(std::vector<uint8_t>& out) {
    uint8_t raw[kListBoxRecordBytes] = {};
    WriteHead(raw);
    const uint8_t flags[] = {noRedraw, useTabStops, wantKeyboardInput, multiColumn, ownerDrawFixed, hScroll, border};
    for (size_t i = 0; i < 7; ++i) raw[kStyles[i].offset] = flags[i];
    return Append(out, raw, sizeof raw);
}

// controlClass keeps its default of false, so the class is found by the statement keyword LISTBOX.
// fromRecord returns null for an id it refuses, which its callers have to expect.
void RegisterListBoxClass() {
    WidgetClassInfo info;
    info.kind = kKindListBox;
    info.keyword = "LISTBOX";
    info.rawSize = kListBoxRecordBytes;
    info.read = ReadListBox;
    info.fromText = [](const ControlDef& d) -> Widget* { return new ListBox(d); };
    info.fromRecord = [](const uint8_t* raw, int32_t n) -> Widget* {
        // The bars are built from text made with the id: a damaged record's id cannot name them.
        for (int i = 21; i < 21 + kWidgetIdMaxLength && raw[i]; ++i)
            if (!std::isalnum(raw[i]) && raw[i] != '_') return nullptr;
        return new ListBox(raw, n);
    };
    info.writeRecord = WriteListBoxRecord;
    info.createFunction = "ListBox::Create";
    RegisterWidgetClass(info);
}
