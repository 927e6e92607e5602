// List boxes: the definition and record, row geometry and layout, the message table, scrolling
// by the bars, drawing, and drag and drop between lists through a window manager.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/fileparse.h"
#include "gui/list_box.h"
#include "gui/slider.h"
#include "gui/tests/support_gui.h"
#include "platform/input.h"

namespace {

// A window that records its notifications and, for drops on IDC_B, moves the dragged row.
class ListHost : public Window {
public:
    explicit ListHost(const std::string& text) {
        FileParse parser(FileParseBytes{text.data(), int32_t(text.size())});
        BuildFromScript(parser, "IDD_L", false, true);
    }
    void OnCommand(const char* controlId, int code) override {
        log.push_back(std::string(controlId) + " " + std::to_string(code));
        if (code == GUIN_DROPPED && std::strcmp(controlId, "IDC_B") == 0) {
            DragRecord* record = nullptr;
            int32_t row = -2;
            if (SendMessage("IDC_B", GUIM_GETDROPITEM, &record, &row) == GUIM_HANDLED && record) {
                dropRow = row;
                SendMessage("IDC_B", GUIM_ADDSTRING, record->items[0], nullptr);
                SendMessage(record->sourceId, GUIM_DELETESTRING, &record->rows[0], nullptr);
            }
        }
        Window::OnCommand(controlId, code);
    }
    std::vector<std::string> log;
    int32_t dropRow = -2;
};

std::string Definition(const char* styleA, const char* styleB = "WS_TABSTOP") {
    return std::string("IDD_L DIALOG 0, 0, 640, 480\nFONT 3, \"x\"\nBEGIN\n") +
           "    LISTBOX IDC_A, 10, 10, 114, 114, " + styleA + "\n" +
           "    LISTBOX IDC_B, 300, 10, 114, 214, " + styleB + "\nEND\n";
}

class ListBoxTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        host.reset(new ListHost(Definition("WS_TABSTOP")));
        a = static_cast<ListBox*>(host->FindWidget("IDC_A"));
        ASSERT_NE(a, nullptr);
        a->lineHeight = 10;  // rows 16 pixels apart
    }
    void Add(ListBox* list, int n, const char* stem = "row") {
        for (int i = 0; i < n; ++i) {
            const std::string text = stem + std::to_string(i);
            list->HandleMessage(GUIM_ADDSTRING, const_cast<char*>(text.c_str()), nullptr);
        }
    }
    std::vector<std::string> Texts(ListBox* list) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < list->Count(); ++i) out.push_back(list->RowText(i));
        return out;
    }
    int32_t Sel(ListBox* list) {
        int32_t i = -1;
        return list->HandleMessage(GUIM_GETCURSEL, &i, nullptr) == GUIM_HANDLED ? i : -1;
    }
    void Click(ListBox* list, int32_t px, int32_t py) {
        list->OnLButtonDown(At(px, py, 1));
        list->OnLButtonUp(At(px, py));
    }
    std::unique_ptr<ListHost> host;
    ListBox* a = nullptr;
};

TEST_F(ListBoxTest, DefinitionTextAndRecordAgree) {
    std::unique_ptr<ListHost> w(new ListHost(Definition(
        "LBS_USETABSTOPS | LBS_WANTKEYBOARDINPUT | LBS_MULTICOLUMN | LBS_OWNERDRAWFIXED | WS_HSCROLL | WS_BORDER | "
        "WS_TABSTOP")));
    auto* list = static_cast<ListBox*>(w->FindWidget("IDC_A"));
    EXPECT_EQ(list->width, 100);
    EXPECT_EQ(list->height, 100);
    EXPECT_EQ(list->kind, kKindListBox);
    std::vector<uint8_t> raw;
    ASSERT_EQ(list->Write(raw), kListBoxRecordBytes);
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 238, raw.begin() + 244), (std::vector<uint8_t>{0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(raw[252], 1);
    ListBox copy(raw.data(), int32_t(raw.size()));
    EXPECT_EQ(copy.width, 100);
    EXPECT_TRUE(copy.useTabStops && copy.wantKeyboardInput && copy.multiColumn && copy.ownerDrawFixed &&
                copy.hScroll && copy.border && !copy.noRedraw);
    EXPECT_STREQ(copy.id, "IDC_A");
    // The second list has no styles; its bars are external widgets of the window, hidden.
    auto* b = static_cast<ListBox*>(w->FindWidget("IDC_B"));
    EXPECT_FALSE(b->wantKeyboardInput || b->ownerDrawFixed);
    Widget* bar = w->FindWidget("IDC_B_VERT");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->x, 300 + 100);
    EXPECT_FALSE(static_cast<ScrollBar*>(bar)->slider->visible);
}

TEST_F(ListBoxTest, AMissingNumberIsFatal) {
    const char* text = "IDC_A, 1, 2";
    FileParse parser(FileParseBytes{text, int32_t(std::strlen(text))});
    try {
        delete ListBox::Create(parser);
        FAIL();
    } catch (const GuiFatal& f) {
        EXPECT_EQ(f.message, "Error 180: Error parsing LISTBOX definition");
        EXPECT_EQ(f.function, "ListBox::Create");
    }
}

TEST_F(ListBoxTest, RowUnderThePointer) {
    Add(a, 3);
    // The list's top is y = 10; row k's text sits at 10 + 6 + 16k.
    struct Case {
        int32_t py;
        int32_t row;
    } cases[] = {{10, -1}, {11, -1}, {12, -1}, {13, 0}, {31, 1}, {27, 1}, {26, 0}, {47, 2}, {42, 1}, {200, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.py);
        a->HandleMessage(GUIM_SETCURSEL, nullptr, nullptr);
        Click(a, 50, c.py);
        EXPECT_EQ(Sel(a), c.row);
    }
    // WS_HSCROLL stops selection by clicks and double clicks.
    a->hScroll = 1;
    Click(a, 50, 31);
    a->OnDoubleClick(At(50, 31));
    EXPECT_EQ(Sel(a), -1);
}

TEST_F(ListBoxTest, LayoutOfTenRowsInAHundredPixels) {
    Add(a, 10);
    EXPECT_EQ(a->contentHeight, 166);
    EXPECT_TRUE(a->vertical->slider->visible);
    EXPECT_FALSE(a->horizontal->slider->visible);
    EXPECT_EQ(a->vertical->upStep, 24);
    // Hidden, frameless or without bars: no bar is needed.
    uint8_t off = 0;
    a->HandleMessage(GUIM_SETFRAME, &off, nullptr);
    EXPECT_FALSE(a->vertical->slider->visible);
}

TEST_F(ListBoxTest, MessageTable) {
    int32_t i = 0;
    // Empty list: nothing selected, nothing to delete.
    EXPECT_EQ(a->HandleMessage(GUIM_GETCURSEL, &i, nullptr), GUIM_NOTHANDLED);
    EXPECT_EQ(a->HandleMessage(GUIM_DELETESTRING, &i, nullptr), GUIM_NOTHANDLED);
    // Insert at count, then append: display order and list order agree.
    int32_t at = 0;
    a->HandleMessage(GUIM_INSERTSTRING, const_cast<char*>("first"), &at);
    a->HandleMessage(GUIM_ADDSTRING, const_cast<char*>("second"), nullptr);
    at = 0;
    a->HandleMessage(GUIM_INSERTSTRING, const_cast<char*>("zero"), &at);
    at = 5;
    EXPECT_EQ(a->HandleMessage(GUIM_INSERTSTRING, const_cast<char*>("bad"), &at), GUIM_NOTHANDLED);
    EXPECT_EQ(Texts(a), (std::vector<std::string>{"zero", "first", "second"}));
    for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(a->rows[size_t(r)].box->y, 16 * r + 6) << r;  // relative to the list
    EXPECT_EQ(a->HandleMessage(GUIM_GETCOUNT, nullptr, nullptr), 3);
    // Delete at count is refused; any removal clears the selection.
    i = 3;
    EXPECT_EQ(a->HandleMessage(GUIM_DELETESTRING, &i, nullptr), GUIM_NOTHANDLED);
    i = 2;
    a->HandleMessage(GUIM_SETCURSEL, &i, &i);
    EXPECT_EQ(Sel(a), 2);
    i = 0;
    host->log.clear();
    EXPECT_EQ(a->HandleMessage(GUIM_DELETESTRING, &i, nullptr), GUIM_HANDLED);
    EXPECT_EQ(Sel(a), -1);
    EXPECT_EQ(host->log, std::vector<std::string>{"IDC_A 13"});
    EXPECT_EQ(Texts(a), (std::vector<std::string>{"first", "second"}));
    // Item data: owned by the row, refused outside 0..count - 1.
    void* block = std::malloc(8);
    i = 1;
    EXPECT_EQ(a->HandleMessage(GUIM_SETITEMDATA, &i, block), GUIM_HANDLED);
    void* got = nullptr;
    a->HandleMessage(GUIM_GETITEMDATA, &i, &got);
    EXPECT_EQ(got, block);
    for (int32_t bad : {-1, 2}) {
        void* other = std::malloc(4);
        EXPECT_EQ(a->HandleMessage(GUIM_SETITEMDATA, &bad, other), GUIM_NOTHANDLED);
        std::free(other);
        EXPECT_EQ(a->HandleMessage(GUIM_GETITEMDATA, &bad, &got), GUIM_NOTHANDLED);
    }
    // Item text, selected text.
    char buffer[16];
    ListItemText request{buffer, sizeof buffer};
    i = 1;
    EXPECT_EQ(a->HandleMessage(GUIM_GETITEMTEXT, &request, &i), GUIM_HANDLED);
    EXPECT_STREQ(buffer, "second");
    int32_t size = sizeof buffer;
    EXPECT_EQ(a->HandleMessage(GUIM_GETSELTEXT, buffer, &size), GUIM_NOTHANDLED);
    // A negative index that passes the range check names no row.
    i = -1;
    try {
        a->HandleMessage(GUIM_SETCURSEL, &i, &i);
        FAIL();
    } catch (const GuiFatal& f) {
        EXPECT_EQ(f.message, "Error 184: Invalid selection index!");
    }
    // Reset with an argument is silent; without one it reports a selection change once.
    host->log.clear();
    uint8_t quiet = 1;
    a->HandleMessage(GUIM_RESETCONTENT, &quiet, nullptr);
    EXPECT_TRUE(host->log.empty());
    Add(a, 2);
    a->HandleMessage(GUIM_RESETCONTENT, nullptr, nullptr);
    EXPECT_EQ(host->log, std::vector<std::string>{"IDC_A 13"});
    EXPECT_EQ(a->Count(), 0);
    // Scrolling a short list keeps the scroll at 0.
    Add(a, 2);
    uint8_t full = 100;
    a->HandleMessage(GUIM_SCROLLTO, nullptr, &full);
    EXPECT_EQ(a->scrollY, 0);
    EXPECT_EQ(a->HandleMessage(GUIM_SCROLLTOINDEX, &i, nullptr), GUIM_NOTHANDLED);
}

TEST_F(ListBoxTest, TwoHundredRowsScrolledByTheBarAndByMessage) {
    Add(a, 200);
    ASSERT_EQ(a->contentHeight, 200 * 16 + 6);
    const int32_t topBefore = a->rows[0].box->y;
    // The bar's lower arrow steps the thumb by one row's worth and the list follows.
    host->OnCommand(a->vertical->lowId, GUIN_CLICKED);
    const int32_t step = a->vertical->upStep;
    EXPECT_EQ(step, 1);  // 100 / (3106 / 16) is below 1: held to 1
    EXPECT_EQ(a->scrollY, int32_t((3206 - 100) * 0.01));
    EXPECT_EQ(a->rows[0].box->y, topBefore - a->scrollY);
    uint8_t half = 50;
    a->vertical->slider->HandleMessage(GUIM_SETPOS, &half, nullptr);
    a->OnNotify(a->verticalId, GUIN_SCROLLED);
    EXPECT_EQ(a->scrollY, 1553);
    Click(a, 50, 13);
    EXPECT_EQ(Sel(a), (1553 + 2) / 16);
    // Scrolling to an index, and back to the top.
    int32_t index = 100;
    EXPECT_EQ(a->HandleMessage(GUIM_SCROLLTOINDEX, &index, nullptr), GUIM_HANDLED);
    EXPECT_EQ(a->scrollY, 3106 * 100 / 200);
    EXPECT_EQ(a->vertical->slider->position, 50);
    uint8_t top = 0;
    a->HandleMessage(GUIM_SCROLLTO, nullptr, &top);
    EXPECT_EQ(a->scrollY, 0);
    EXPECT_EQ(a->rows[0].box->y, topBefore);
}

TEST_F(ListBoxTest, DrawingTheSelectionAndTheRowColour) {
    auto draw = [&](ListBox* list, int32_t select) {
        list->HandleMessage(GUIM_SETCURSEL, &select, select >= 0 ? &select : nullptr);
        device_.clearCalls();
        list->Draw();
        return DrawCalls();
    };
    Add(a, 2);
    const std::vector<std::string> plain = draw(a, -1);
    ASSERT_FALSE(plain.empty());
    EXPECT_NE(draw(a, 1), plain);  // the selected row's look
    // With a row colour the selected row looks like the others; the owner's highlight is then
    // the only mark.
    std::unique_ptr<ListHost> w(new ListHost(Definition("WS_TABSTOP")));
    auto* b = static_cast<ListBox*>(w->FindWidget("IDC_A"));
    uint8_t grey[3] = {200, 200, 200};
    b->HandleMessage(GUIM_SETFONTCOLOR, nullptr, grey);
    Add(b, 2);
    const std::vector<std::string> coloured = draw(b, -1);
    EXPECT_EQ(draw(b, 1), coloured);
    int32_t one = 1;
    uint8_t mark[4] = {0, 0, 120, 1};
    b->HandleMessage(GUIM_SETITEMCOLOR, &one, mark);
    EXPECT_EQ(draw(b, 1).size(), coloured.size() + 1);
    // Without a background only the rows are drawn.
    uint8_t off = 0;
    a->HandleMessage(GUIM_SETLISTBACKGROUND, &off, nullptr);
    EXPECT_EQ(draw(a, -1).size(), plain.size() - 1);
}

class ListDrag : public ListBoxTest {
protected:
    void Drag(ListHost* w, WindowManager& wm) {
        auto* source = static_cast<ListBox*>(w->FindWidget("IDC_A"));
        source->lineHeight = 10;
        Add(source, 3, "item");
        pointer_.SetPosition(50, 31);  // row 1
        plat::nullinput::SetMouseButton(0, true);
        wm.Step();
        pointer_.SetPosition(320, 60);
        wm.Step();
        ASSERT_TRUE(wm.dragging);
        plat::nullinput::SetMouseButton(0, false);
        wm.Step();
    }
};

TEST_F(ListDrag, TheOwnerMovesTheRowOfAListThatAsksForIt) {
    ListHost* w = new ListHost(Definition("LBS_WANTKEYBOARDINPUT | WS_TABSTOP"));
    w->deleteOnClose = 1;
    WindowManager wm(&pointer_);
    wm.pacing = 0;
    wm.AddWindow(w);
    Drag(w, wm);
    auto* source = static_cast<ListBox*>(w->FindWidget("IDC_A"));
    auto* target = static_cast<ListBox*>(w->FindWidget("IDC_B"));
    EXPECT_EQ(Texts(source), (std::vector<std::string>{"item0", "item2"}));
    EXPECT_EQ(Texts(target), std::vector<std::string>{"item1"});
    EXPECT_EQ(w->dropRow, -1);
    EXPECT_EQ(Sel(source), -1);
    EXPECT_EQ(target->HandleMessage(GUIM_GETDROPITEM, nullptr, nullptr), GUIM_NOTHANDLED);
}

TEST_F(ListDrag, AListThatDoesNotAskKeepsItsRowsAndLosesTheSelection) {
    // Without LBS_WANTKEYBOARDINPUT an accepted drop only clears the source's selection (and
    // writes a trace line); the drag does not end the game.
    ListHost* w = new ListHost(Definition("WS_TABSTOP"));
    w->deleteOnClose = 1;
    WindowManager wm(&pointer_);
    wm.pacing = 0;
    wm.AddWindow(w);
    Drag(w, wm);
    auto* source = static_cast<ListBox*>(w->FindWidget("IDC_A"));
    EXPECT_EQ(Sel(source), -1);
    EXPECT_EQ(static_cast<ListBox*>(w->FindWidget("IDC_B"))->Count(), 1);
    // Lists that refuse: multi-column targets, and the source itself without LBS_USETABSTOPS.
    auto* target = static_cast<ListBox*>(w->FindWidget("IDC_B"));
    DragRecord r;
    uint8_t kind = 1;
    r.count = 1;
    r.kinds = &kind;
    r.source = source;
    EXPECT_FALSE(source->CanAcceptDrop(&r));
    EXPECT_TRUE(target->CanAcceptDrop(&r));
    kind = 3;
    EXPECT_FALSE(target->CanAcceptDrop(&r));
    kind = 2;
    target->multiColumn = 1;
    EXPECT_FALSE(target->CanAcceptDrop(&r));
}

}  // namespace
