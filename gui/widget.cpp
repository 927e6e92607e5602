/*
 * Gives every control its common behaviour: hit testing, placement in a window, basic messages,
 * tooltip timing and the head of its binary record. Most event handlers are empty, so a derived
 * class overrides just those it needs and passes other messages down to HandleMessage here. Attach
 * links the widget to its owner, through which notifications and tooltips travel.
 */
#include "gui/widget.h"

#include <cstdlib>
#include <cstring>

#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/errors.h"
#include "gui/window.h"

namespace {
constexpr int kFontMap[6] = {0, 0, 2, 3, 4, 5};
}

int BitmapFontOfIndex(int fontIndex) { return (fontIndex >= 0 && fontIndex < 6) ? kFontMap[fontIndex] : 0; }

// The blocks must come from malloc, as they go to free. For userData just the array is freed,
// since the blocks it points to belong to the source. The record itself stays and is reset, so a
// second call does no harm.
void FreeDragRecord(DragRecord* r) {
    if (!r) return;
    if (r->items) {
        for (int32_t i = 0; i < r->count; ++i) std::free(r->items[i]);
    }
    std::free(r->kinds);
    std::free(r->items);
    std::free(r->rows);
    std::free(r->userData);
    std::free(r->displayText);
    *r = DragRecord{};
}

Widget::Widget() = default;

Widget::~Widget() { delete tooltip; }

bool Widget::HitTest(int32_t px, int32_t py) {
    // Both edges count: x 10 with width 20 accepts 10 to 30, which is 21 columns.
    return visible && px >= x && px <= x + width && py >= y && py <= y + height;
}

void Widget::Attach(Window* window) {
    owner = window;
    // Turns window-relative positions into absolute ones: 5 in a window at 100 becomes 105. A
    // second call would add the window's position again.
    x += window->x;
    y += window->y;
    const int number = window->font;
    // Window fonts are numbered 1 to 6 but stored as indices 0 to 5.
    font = uint8_t(number >= 1 && number <= 6 ? number - 1 : 0);
    delete tooltip;
    tooltip = nullptr;
}

void Widget::Draw() {}
void Widget::OnChar(uint8_t) {}
void Widget::OnKeyDown(uint8_t) {}
void Widget::SetFocus() { focused = 1; }
void Widget::KillFocus() { focused = 0; }
void Widget::OnLButtonDown(MouseState*) {}
void Widget::OnLButtonUp(MouseState*) {}
void Widget::OnDoubleClick(MouseState*) {}
void Widget::OnRButtonDown(MouseState*) {}
void Widget::OnRButtonUp(MouseState*) {}
void Widget::OnMouseExtra(MouseState*) {}
void Widget::OnNotify(const char*, int) {}
bool Widget::WantsDrag() { return false; }
void Widget::FillDragDrop(DragRecord*, MouseState*) {}
bool Widget::CanAcceptDrop(DragRecord*) { return false; }
void Widget::Drop(MouseState*, DragRecord*) {}
void Widget::HandleDropFrom(MouseState*, DragRecord*) {}

int32_t Widget::HandleMessage(int message, void* a, void* b) {
    switch (message) {
    case GUIM_SETFONTCOLOR:
        if (a) {
            // A font number outside 1..6 takes font 1, as the definition reader does.
            const uint8_t number = *static_cast<const uint8_t*>(a);
            font = uint8_t(number >= 1 && number <= 6 ? number - 1 : 0);
        }
        if (b) std::memcpy(colour, b, 3);
        return GUIM_HANDLED;
    case GUIM_SHOW:
        if (a) visible = *static_cast<const uint8_t*>(a);
        return GUIM_HANDLED;
    case GUIM_MOVE:
        // Stored as given, without adding the window's position as Attach does.
        if (a) x = *static_cast<const int32_t*>(a);
        if (b) y = *static_cast<const int32_t*>(b);
        return GUIM_HANDLED;
    case GUIM_SETTOOLTIP:
        delete tooltip;
        tooltip = nullptr;
        if (a) {
            // The widget owns this copy. Its text is ended by force and its due time cleared, so
            // the sender's values cannot overrun a reader or show the tip early.
            tooltip = new TooltipInfo(*static_cast<const TooltipInfo*>(a));
            tooltip->text[sizeof tooltip->text - 1] = 0;
            tooltip->due = 0;
        }
        return GUIM_HANDLED;
    default:
        return GUIM_NOTHANDLED;
    }
}

void Widget::OnHover(MouseState*) {
    if (!tooltip) return;
    const int32_t now = int32_t(GetCentiseconds());
    // The first hover arms the timer: at 1000 with a delay of 50, the tip is due at 1050. Later
    // hovers show it from then on, until OnHoverEnd disarms it.
    if (tooltip->due == 0) tooltip->due = now + tooltip->delay;
    if (now >= tooltip->due && owner) owner->ShowTooltip(tooltip);
}

void Widget::OnHoverEnd() {
    if (tooltip) tooltip->due = 0;
}

void Widget::SetID(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n > size_t(kWidgetIdMaxLength)) FatalError("Error 170: Excessive id size!", "Widget::SetID");
    // All 30 bytes are cleared because WriteHead copies the whole field, and remains of a longer
    // old id would go with it.
    std::memset(id, 0, sizeof id);
    if (n) std::memcpy(id, text, n);
}

void Widget::Notify(int code) {
    if (owner) owner->OnCommand(id, code);
}

namespace {
void PutI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int32_t GetI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
}  // namespace

// Clears all 65 bytes, so a derived class must call this before writing head bytes of its own.
void Widget::WriteHead(uint8_t* raw) const {
    std::memset(raw, 0, kWidgetHeadBytes);
    PutI32(raw + 4, x);
    PutI32(raw + 8, y);
    PutI32(raw + 12, width);
    PutI32(raw + 16, height);
    raw[20] = focused;
    std::memcpy(raw + 21, id, kWidgetIdBytes);
    // The last of the 30 id bytes (21 + 29), kept as the terminator.
    raw[50] = 0;
    raw[55] = font;
    std::memcpy(raw + 56, colour, 3);
    raw[59] = visible;
    raw[60] = kind;
}

// The focus byte is not taken over, so loading a record leaves focus unchanged.
void Widget::ReadHead(const uint8_t* raw) {
    x = GetI32(raw + 4);
    y = GetI32(raw + 8);
    width = GetI32(raw + 12);
    height = GetI32(raw + 16);
    char text[kWidgetIdBytes];
    std::memcpy(text, raw + 21, kWidgetIdBytes);
    // Ends the id at 29 characters at most, so a record without a terminator cannot trigger the
    // fatal error in SetID.
    text[kWidgetIdBytes - 1] = 0;
    SetID(text);
    font = raw[55] < 6 ? raw[55] : 0;
    std::memcpy(colour, raw + 56, 3);
    visible = raw[59];
    kind = raw[60];
}
