#pragma once
// Widget: the base of every control. A widget lives in one window's list, has a rectangle, an
// id text by which code finds it, a font, a text colour, a visible flag, a kind and an optional
// tooltip. Windows drive it through its virtual operations; other code reaches it only through
// Window::SendMessage.
#include <cstdint>
#include <vector>

#include "gui/messages.h"

class Window;
class FileParse;
struct MouseState;

// A tooltip (copied by value): text with newlines, colour scheme (0 only), delay and due time
// in ticks (due 0 = not armed).
struct TooltipInfo {
    char text[1024];
    int32_t scheme;
    int32_t delay;
    int32_t due;
};

// The drag-and-drop record a window manager holds while items are dragged between widgets.
struct DragRecord {
    int32_t count = 0;
    char sourceId[30] = {};
    uint8_t* kinds = nullptr;       // one per item: 1 list row text, 2 tree item
    void** items = nullptr;         // one per item
    int32_t* rows = nullptr;        // row indices, or none
    void** userData = nullptr;      // per item: the source's data block (not owned), or none
    char* displayText = nullptr;    // drawn beside the pointer
    int32_t hotX = 0, hotY = 0;
    class Widget* source = nullptr;
};
// Frees every block of a drag record and empties it.
void FreeDragRecord(DragRecord* record);

// Raw control record head: the first 65 bytes of every compiled control.
constexpr int kWidgetHeadBytes = 65;
constexpr int kWidgetIdBytes = 30;
constexpr int kWidgetIdMaxLength = 29;

class Widget {
public:
    Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // ---- the virtual operations, in their fixed order ----
    virtual bool HitTest(int32_t px, int32_t py);
    virtual void Attach(Window* window);
    virtual void Draw();
    virtual void OnChar(uint8_t character);
    virtual void OnKeyDown(uint8_t scanCode);
    virtual void SetFocus();
    virtual void KillFocus();
    virtual void OnLButtonDown(MouseState* pointer);
    virtual void OnLButtonUp(MouseState* pointer);
    virtual void OnDoubleClick(MouseState* pointer);
    virtual void OnRButtonDown(MouseState* pointer);
    virtual void OnRButtonUp(MouseState* pointer);
    virtual void OnMouseExtra(MouseState* pointer);
    virtual int32_t HandleMessage(int message, void* a, void* b);
    virtual void OnNotify(const char* controlId, int code);
    virtual bool WantsDrag();
    virtual void FillDragDrop(DragRecord* record, MouseState* pointer);
    virtual bool CanAcceptDrop(DragRecord* record);
    virtual void Drop(MouseState* pointer, DragRecord* record);
    virtual void HandleDropFrom(MouseState* pointer, DragRecord* record);
    virtual void OnHover(MouseState* pointer);
    virtual void OnHoverEnd();
    virtual ~Widget();
    // Appends the class's raw record image; returns its length.
    virtual int32_t Write(std::vector<uint8_t>& out) = 0;

    // Copies the id; more than 29 characters is fatal "Error 170".
    void SetID(const char* text);
    // Reports a notification with this widget's id to the owner window.
    void Notify(int code);
    // Fills the 65-byte head of a raw record image from the fields.
    void WriteHead(uint8_t* raw) const;
    // Takes the fields of a raw record head (the caller checked it is 65 bytes or more).
    void ReadHead(const uint8_t* raw);

    int32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t focused = 0;
    char id[kWidgetIdBytes] = {};
    Window* owner = nullptr;
    uint8_t font = 0;
    uint8_t colour[3] = {255, 255, 255};
    uint8_t visible = 1;
    uint8_t kind = 0;
    TooltipInfo* tooltip = nullptr;
};

// The bitmap font of a font index 0..5 (font numbers 1 and 2 share bitmap font 0).
int BitmapFontOfIndex(int fontIndex);
