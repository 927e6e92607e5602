// Windows: drawing order, frames and caption; the pointer, title drag, drag threshold, close
// button, slide-in, messages and Tab order.
#include <cstring>
#include <string>
#include <vector>

#include "gui/push_button.h"
#include "gui/tests/support_gui.h"
#include "gui/text_box.h"

namespace {

// A widget that records what the window gives it.
class Spy : public Widget {
public:
    // The rectangle goes straight into the fields, without a script, so a test can put a spy
    // exactly over another widget or give two spies the same id.
    explicit Spy(const char* id, int32_t px = 0, int32_t py = 0, int32_t w = 10, int32_t h = 10) {
        SetID(id);
        x = px;
        y = py;
        width = w;
        height = h;
        kind = 11;
    }
    // Kept as "id:code", so a click from IDC_OTHER is compared as "IDC_OTHER:10".
    void OnNotify(const char* controlId, int code) override { notes.push_back(std::string(controlId) + ":" + std::to_string(code)); }
    // Counts the message and then passes it on, so that the base class still acts on it: a test
    // can check both the count and the changed field, such as visible.
    int32_t HandleMessage(int message, void* a, void* b) override {
        ++messages;
        return Widget::HandleMessage(message, a, b);
    }
    bool WantsDrag() override { return drags; }
    // Sets the count alone; no item arrays are allocated, so a test using it has nothing in the
    // record to free.
    void FillDragDrop(DragRecord* r, MouseState*) override { r->count = 1; }
    int32_t Write(std::vector<uint8_t>&) override { return 0; }
    std::vector<std::string> notes;
    int messages = 0;
    bool drags = false;
};

class WindowTest : public GuiTest {};

// Widget positions in the script are relative to the window: the button at 20, 80 in a window at
// 100, 80 is drawn at 120, 160.
const char* kFramed =
    "IDD_W DIALOG 100, 80, 200, 120\nSTYLE DS_MODALFRAME | WS_CAPTION\nCAPTION \"Options\"\nFONT 3\nBEGIN\n"
    "  PUSHBUTTON \"QSOk\", N16IDC_OK, 20, 80, 88, 22, WS_TABSTOP\n"
    "  LTEXT \"Story\", IDC_T, 10, 40, 100, 20\nEND\n";

// Glyphs are drawn as textured quads, so these are left out of the first list and checked on their
// own afterwards. What remains is the order of clip, fill, frame and widget.
TEST_F(WindowTest, AFramedCaptionedActiveWindowDrawsInItsOrder) {
    Window* w = FromText(kFramed, "IDD_W");
    w->Activate();
    device_.clearCalls();
    w->Draw();
    std::vector<std::string> frame;
    for (const std::string& c : DrawCalls())
        if (c.rfind("drawTexturedQuad", 0) != 0) frame.push_back(c);
    // Clip windows are left, right, top, bottom. The corner pieces sit 24 pixels in from the far
    // edges (276 = 300 - 24, 176 = 200 - 24), the edge strips 6 (294 and 194). The clip is
    // narrowed by 24 at both ends before each pair of strips, so they cannot run over the corners,
    // and is widened again before the widgets.
    const std::vector<std::string> expected = {
        "setClipWindow 100 300 80 200",
        "fillRect2D 100 80 301 201 0x100 0",
        "drawImage 100 80 0x2715 0 - 0",
        "drawImage 276 80 0x2718 0 - 0",
        "drawImage 276 176 0x2717 0 - 0",
        "drawImage 100 176 0x2716 0 - 0",
        "setClipWindow 124 276 80 200",
        "drawImage 100 80 0x271e 0 - 0",
        "drawImage 100 194 0x271f 0 - 0",
        "setClipWindow 100 300 104 176",
        "drawImage 100 80 0x2720 0 - 0",
        "drawImage 294 80 0x2721 0 - 0",
        "setClipWindow 100 300 80 200",
        "drawImage 120 160 0x2768 0 - 0",  // the last widget first: the button (style 16, 10088)
        "setClipWindow 0 640 0 480",
    };
    EXPECT_EQ(frame, expected);
    // The caption: "Options" in the window's font (bitmap font 2, 8 x 13) at x + 52 centred in
    // w - 104 = 96: (96 - 9 * 7) / 2 = 16, so the first glyph at 168; y = 80 + 3 + (17 - 13) / 2.
    std::vector<std::string> glyphs;
    // The colour picks out the caption's glyphs; the label's text is drawn as quads too.
    for (const std::string& c : device_.callsOf("drawTexturedQuad"))
        if (c.find("254,169,4") != std::string::npos) glyphs.push_back(c);
    ASSERT_EQ(glyphs.size(), 7u);
    EXPECT_EQ(glyphs[0].rfind("drawTexturedQuad 168 85 176 98 ", 0), 0u) << glyphs[0];
    EXPECT_NE(glyphs[0].find(" 65 "), std::string::npos);  // blending 0x41
    // Inactive: the darker caption colour.
    w->Deactivate();
    device_.clearCalls();
    w->Draw();
    int dark = 0;
    // The comparison adds 1 for a quad in the inactive colour and 0 for another, so 7 means the
    // whole of "Options" changed.
    for (const std::string& c : device_.callsOf("drawTexturedQuad")) dark += c.find("127,84,2") != std::string::npos;
    EXPECT_EQ(dark, 7);
    delete w;
}

// The caption text is loaded although the style has no DS_MODALFRAME, but it is not drawn. An
// empty frameless window therefore comes down to setting its clip and putting back the full
// screen.
TEST_F(WindowTest, AFramelessWindowIsNeitherFilledFramedNorCaptioned) {
    Window* w = FromText("IDD_F DIALOG 10, 10, 100, 100\nSTYLE WS_CAPTION\nCAPTION \"Options\"\nBEGIN\nEND\n", "IDD_F");
    ASSERT_NE(w->caption, nullptr);
    device_.clearCalls();
    w->Draw();
    EXPECT_EQ(DrawCalls(), (std::vector<std::string>{"setClipWindow 10 110 10 110", "setClipWindow 0 640 0 480"}));
    delete w;
}

// The spy is placed in the top right corner, where the close button also lies, and is added after
// it. The press still has to go to the button, which keeps index 0.
TEST_F(WindowTest, TheCloseButtonWinsOverlapsClosesWithSixAndIsNotBroadcast) {
    Window* w = FromText("IDD_C DIALOG 100, 100, 200, 100\nSTYLE DS_MODALFRAME | WS_SYSMENU\nBEGIN\nEND\n", "IDD_C");
    auto* spy = new Spy("IDC_UNDER", 180, 0, 20, 20);
    w->AddWidget(spy);
    ASSERT_STREQ(w->widgets[0]->id, kCloseButtonId);
    w->OnLButtonDown(At(100 + 190, 105, 1));
    EXPECT_EQ(w->pressedWidget, w->widgets[0]);
    w->OnLButtonUp(At(100 + 190, 105));
    EXPECT_EQ(w->closeCode, CLOSE_BOX);
    EXPECT_TRUE(spy->notes.empty());
    // Any other notification reaches every widget.
    w->OnCommand("IDC_OTHER", GUIN_CLICKED);
    EXPECT_EQ(spy->notes, std::vector<std::string>{"IDC_OTHER:10"});
    ASSERT_EQ(PlayedSounds().size(), 1u);
    EXPECT_EQ(PlayedSounds()[0].id, 10451u);
    // AddWidget leaves ownership with the caller, so the test deletes the spy itself.
    delete w;
    delete spy;
}

// For a width of 200 the strip runs from 52 to 148, both included, which is 52 pixels in from
// either side. The cases stand on both sides of each of these limits, and on both sides of the
// lower one, between rows 22 and 23.
TEST_F(WindowTest, TitleDragStartsOnlyInsideTheCaptionStrip) {
    struct Case {
        int32_t rx, ry;
        bool drags;
    } cases[] = {{51, 5, false}, {52, 5, true}, {148, 22, true}, {149, 5, false}, {60, 23, false}, {60, 0, false}};
    // A new window for each case, since a drag started by one press would carry over into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rx) + "," + std::to_string(c.ry));
        Window* w = FromText("IDD_D DIALOG 100, 100, 200, 100\nSTYLE DS_MODALFRAME | WS_CAPTION\nBEGIN\nEND\n", "IDD_D");
        w->OnLButtonDown(At(100 + c.rx, 100 + c.ry, 1));
        EXPECT_EQ(w->titleDragging, c.drags ? 1 : 0);
        if (c.drags) {
            // A further OnLButtonDown while the button is held acts as a move. The window follows
            // by the difference from the first press: 100 + 30 = 130 and 100 + 7 = 107.
            w->OnLButtonDown(At(100 + c.rx + 30, 100 + c.ry + 7, 1));
            EXPECT_EQ(w->x, 130);
            EXPECT_EQ(w->y, 107);
        }
        delete w;
    }
}

// The distance is taken per axis. Going from 50, 50 to 60, 40 is 10 on both axes and starts
// nothing, although the straight line is about 14 long; 50, 61 is 11 on one axis and does.
TEST_F(WindowTest, ADragStartsWhenThePointerHasMovedElevenPixels) {
    WindowManager wm(&pointer_);
    Window* w = FromText("IDD_G DIALOG 0, 0, 200, 200\nBEGIN\nEND\n", "IDD_G");
    auto* spy = new Spy("IDC_LIST", 10, 10, 100, 100);
    spy->drags = true;
    w->AddWidget(spy);
    // The drag state belongs to the manager, so the window has to be added to one before the
    // presses.
    wm.AddWindow(w);
    w->OnLButtonDown(At(50, 50, 1));
    w->OnLButtonDown(At(60, 40, 1));
    EXPECT_FALSE(wm.dragging);
    w->OnLButtonDown(At(50, 61, 1));
    EXPECT_TRUE(wm.dragging);
    EXPECT_EQ(w->dragSourceWidget, spy);
    // Once the drag begins the spy is no longer the pressed widget; it is remembered as the drag's
    // source instead.
    EXPECT_EQ(w->pressedWidget, nullptr);
    delete spy;
}

// The window moves 40 pixels a frame: 40, 80, then 120 is cut to the target of 100. The fourth
// update shows that it stays there, and the label, 1 pixel in from the window's edge, has to
// arrive with it at 101.
TEST_F(WindowTest, ASlideInFromOneHundredPixelsArrivesInThreeFrames) {
    Window* w = FromText("IDD_S DIALOG 100, 50, 20, 20\nBEGIN\n LTEXT \"Story\", IDC_T, 1, 2, 10, 10\nEND\n", "IDD_S");
    w->SlideIn(0, 50, true);
    ASSERT_EQ(PlayedSounds().size(), 1u);
    EXPECT_EQ(PlayedSounds()[0].id, 10453u);
    std::vector<int32_t> xs;
    for (int i = 0; i < 4; ++i) {
        w->Update();
        xs.push_back(w->x);
    }
    EXPECT_EQ(xs, (std::vector<int32_t>{40, 80, 100, 100}));
    EXPECT_EQ(w->sliding, 0);
    EXPECT_EQ(w->widgets[0]->x, 101);
    delete w;
}

// An unknown id gives GUIM_NOTHANDLED for an ordinary message, but GUIM_SETFOCUS is reported as
// handled even then, and leaves the focus empty.
TEST_F(WindowTest, MessagesGoToTheFirstWidgetWithTheId) {
    Window* w = FromText("IDD_M DIALOG 0, 0, 200, 200\nBEGIN\nEND\n", "IDD_M");
    auto* a = new Spy("IDC_SAME");
    auto* b = new Spy("IDC_SAME");
    w->AddWidget(a);
    w->AddWidget(b);
    uint8_t hide = 0;
    EXPECT_EQ(w->SendMessage("IDC_SAME", GUIM_SHOW, &hide, nullptr), GUIM_HANDLED);
    EXPECT_EQ(a->visible, 0);
    EXPECT_EQ(b->visible, 1);
    EXPECT_EQ(w->SendMessage("IDC_NONE", GUIM_SHOW, &hide, nullptr), GUIM_NOTHANDLED);
    EXPECT_EQ(w->SendMessage("IDC_NONE", GUIM_SETFOCUS, nullptr, nullptr), GUIM_HANDLED);
    EXPECT_EQ(w->focusedWidget, nullptr);
    EXPECT_EQ(w->SendMessage("IDC_SAME", GUIM_SETFOCUS, nullptr, nullptr), GUIM_HANDLED);
    EXPECT_EQ(w->focusedWidget, a);
    // Just the GUIM_SHOW reached a spy. The window deals with GUIM_SETFOCUS itself and does not
    // pass it to HandleMessage.
    EXPECT_EQ(a->messages + b->messages, 1);
    delete a;
    delete b;
    delete w;
}

// Key code 15 is Tab. The label at index 1 is passed over, and the fourth press goes from IDC_C
// back to IDC_A, so widgets[0] has the focus and widgets[3] has lost it.
TEST_F(WindowTest, TabMovesToTheNextEditBoxAndWraps) {
    Window* w = FromText(
        "IDD_T DIALOG 0, 0, 300, 200\nBEGIN\n EDITTEXT IDC_A, 1, 1, 50, 12, x\n LTEXT \"Story\", IDC_L, 1, 20, 50, 12\n"
        " EDITTEXT IDC_B, 1, 40, 50, 12, x\n EDITTEXT IDC_C, 1, 60, 50, 12, x\nEND\n",
        "IDD_T");
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        w->OnKeyDown(15);
        order.push_back(w->focusedWidget ? w->focusedWidget->id : "none");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"IDC_A", "IDC_B", "IDC_C", "IDC_A"}));
    EXPECT_EQ(w->widgets[0]->focused, 1);
    EXPECT_EQ(w->widgets[3]->focused, 0);
    delete w;
}

// Values are left, top, right, bottom. Left and top stop at 639 and 479, right and bottom at 640
// and 480. Equal edges are widened by one pixel, as 5, 7, 5, 7 becomes 5, 7, 6, 8, but a rectangle
// whose edges are the wrong way round stays so.
TEST_F(WindowTest, ClampRectToScreenRules) {
    struct Case {
        int32_t in[4], out[4];
    } cases[] = {
        {{-5, -5, 700, 500}, {0, 0, 640, 480}}, {{650, 490, 10, 10}, {639, 479, 10, 10}},
        {{10, 10, -3, -3}, {10, 10, 0, 0}},     {{5, 7, 5, 7}, {5, 7, 6, 8}},
    };
    for (const Case& c : cases) {
        // The function changes its arguments in place, so it works on a copy and the table keeps
        // its input.
        int32_t r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        ClampRectToScreen(&r[0], &r[1], &r[2], &r[3]);
        EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(c.out, c.out + 4));
    }
}

// A window 30 wide at 10 contains x 10 to 40, which is 31 columns, and likewise 41 rows for a
// height of 40. A hidden one contains no point, even in its middle.
TEST_F(WindowTest, ContainsPointIncludesBothEndsAndNeverWhileHidden) {
    Window* w = FromText("IDD_P DIALOG 10, 20, 30, 40\nBEGIN\nEND\n", "IDD_P");
    EXPECT_TRUE(w->ContainsPoint(10, 20));
    EXPECT_TRUE(w->ContainsPoint(40, 60));
    EXPECT_FALSE(w->ContainsPoint(41, 60));
    w->hidden = 1;
    EXPECT_FALSE(w->ContainsPoint(20, 30));
    delete w;
}

}  // namespace
