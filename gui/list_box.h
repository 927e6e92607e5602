#pragma once
// ListBox (kind 7): a scrolling list of one-line text rows. Every row is a TextBox the list owns;
// the list adds one selection, a data block and a highlight per row, two scroll bars that live
// in the window as external widgets, and drag and drop of rows between lists.
#include <cstdint>
#include <vector>

#include "gui/widget.h"

struct ControlDef;
class ScrollBar;
class TextBox;

// The compiled record's size and the offsets of its style flags.
constexpr int32_t kListBoxRecordBytes = 283;

// Argument a of GUIM_GETITEMTEXT (argument b: the row index).
struct ListItemText {
    char* buffer;
    int32_t size;
};
// Messages of a list, beyond the common ones: GUIM_GETCURSEL answers GUIM_NOTHANDLED when
// nothing is selected; GUIM_SETITEMDATA / GUIM_GETITEMDATA (b: void** out) answer
// GUIM_NOTHANDLED outside 0..count - 1; GUIM_GETDROPITEM (a: DragRecord** out, b: int32_t* out,
// the drop row, -1 below the last row) answers only while GUIN_DROPPED is being reported.

class ListBox : public Widget {
public:
    ListBox();
    explicit ListBox(const ControlDef& def);
    ListBox(const uint8_t* raw, int32_t length);
    // Reads "id, x, y, w, h, styles... WS_TABSTOP" (the text after LISTBOX); a missing id or
    // number is fatal "Error 180".
    static ListBox* Create(FileParse& parser);
    ~ListBox() override;

    void Attach(Window* window) override;
    void Draw() override;
    void OnLButtonDown(MouseState* pointer) override;
    void OnLButtonUp(MouseState* pointer) override;
    void OnDoubleClick(MouseState* pointer) override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    void OnNotify(const char* controlId, int code) override;
    bool WantsDrag() override;
    void FillDragDrop(DragRecord* record, MouseState* pointer) override;
    bool CanAcceptDrop(DragRecord* record) override;
    void Drop(MouseState* pointer, DragRecord* record) override;
    void HandleDropFrom(MouseState* pointer, DragRecord* record) override;
    void OnHover(MouseState* pointer) override;
    void OnHoverEnd() override;
    int32_t Write(std::vector<uint8_t>& out) override;

    struct Row {
        TextBox* box = nullptr;   // owned
        void* data = nullptr;     // owned, released with std::free
        uint8_t highlight[3] = {0, 0, 0};
        uint8_t spare = 0;
        uint8_t highlighted = 0;
    };

    // The row under a screen point, or -1.
    int32_t RowAt(int32_t px, int32_t py) const;
    // The selected row's index, or -1; a selection that is no row is fatal "Error 183".
    int32_t SelectionIndex() const;
    int32_t Count() const { return int32_t(rows.size()); }
    const char* RowText(int32_t index) const;
    void Layout();

    std::vector<Row> rows;
    TextBox* selected = nullptr;
    TextBox* hovered = nullptr;
    int32_t scrollX = 0, scrollY = 0;
    ScrollBar* vertical = nullptr;    // owned
    ScrollBar* horizontal = nullptr;  // owned
    int32_t contentHeight = 0, contentWidth = 0;
    char verticalId[50] = {};
    char horizontalId[50] = {};
    int32_t charWidth = 6, lineHeight = 9;
    int32_t pressedRow = -1;
    uint8_t noRedraw = 0, useTabStops = 0, wantKeyboardInput = 0, multiColumn = 0, ownerDrawFixed = 0,
            hScroll = 0, border = 0;
    DragRecord* dropRecord = nullptr;
    int32_t dropRow = -1;
    uint8_t typeOut = 0;
    std::vector<uint8_t> typeOutColours;  // count x 4 bytes
    uint8_t rowColourSet = 0;
    uint8_t rowColour[3] = {0, 0, 0};
    int32_t extraWidth = 0;
    uint8_t noBackground = 0;
    int32_t lastRowValue = 0;
    uint8_t frameless = 0;
    uint8_t backgroundColour[4] = {0, 0, 0, 0};
    uint8_t ownBackground = 0;
    uint8_t noScrollBars = 0;
    uint8_t margin = 7;

private:
    void Reset();
    void BuildBars();
    int32_t RowStep() const { return lineHeight + 6; }
    int32_t AddRow(const char* text, int32_t position);
    void RemoveRow(int32_t index, bool notify);
    void MoveRows(int32_t dx, int32_t dy);
    void SetScroll(int32_t newX, int32_t newY);
    // A row index that passed its range check but names no row is fatal "Error 184".
    Row& RowChecked(int32_t index);
};

void RegisterListBoxClass();
