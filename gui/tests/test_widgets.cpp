// Widgets: the base messages, ids, tooltips; push buttons and drag buttons.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/fileparse.h"
#include "gui/push_button.h"
#include "gui/tests/support_gui.h"
#include "platform/msgbox.h"

namespace {

// A window that records the notifications of its widgets.
class Recorder : public Window {
public:
    // The text has to define a dialog named IDD_R. The window is built inside the constructor, so
    // a fatal error in the text leaves no Recorder behind.
    explicit Recorder(const std::string& text) {
        FileParse parser(FileParseBytes{text.data(), int32_t(text.size())});
        BuildFromScript(parser, "IDD_R", false, true);
    }
    void OnCommand(const char* controlId, int code) override {
        // A note is the id, a colon and the code, such as "N16IDC_OK:10" for a click. It is taken
        // before the call is passed on, so the order of the notes is the order of arrival.
        notes.push_back(std::string(controlId) + ":" + std::to_string(code));
        Window::OnCommand(controlId, code);
    }
    std::vector<std::string> notes;
};

// With nothing but Write overridden, the messages sent to it are answered by the base class alone.
class Plain : public Widget {
public:
    int32_t Write(std::vector<uint8_t>&) override { return 0; }
};

class Widgets : public GuiTest {
protected:
    // The cast is not checked, so the id has to name a push button of this window.
    PushButton* Button(Recorder& r, const char* id) { return static_cast<PushButton*>(r.FindWidget(id)); }
};

TEST_F(Widgets, BaseMessages) {
    Plain w;
    uint8_t font = 4, colour[3] = {1, 2, 3}, bad = 9, hide = 0;
    int32_t nx = 33, ny = 44;
    EXPECT_EQ(w.HandleMessage(GUIM_SETFONTCOLOR, &font, nullptr), GUIM_HANDLED);
    // The message counts fonts from 1 and the field from 0, so 4 is stored as 3. A font outside
    // the range falls back to the first one, stored as 0.
    EXPECT_EQ(w.font, 3);
    EXPECT_EQ(w.colour[0], 255);  // null b: the colour stays
    EXPECT_EQ(w.HandleMessage(GUIM_SETFONTCOLOR, nullptr, colour), GUIM_HANDLED);
    EXPECT_EQ(w.font, 3);  // null a: the font stays
    EXPECT_EQ(w.colour[2], 3);
    w.HandleMessage(GUIM_SETFONTCOLOR, &bad, nullptr);
    EXPECT_EQ(w.font, 0);  // outside 1..6: font 1
    w.HandleMessage(GUIM_SHOW, &hide, nullptr);
    EXPECT_EQ(w.visible, 0);
    w.x = 5;
    w.HandleMessage(GUIM_MOVE, nullptr, &ny);
    EXPECT_EQ(w.x, 5);
    EXPECT_EQ(w.y, 44);
    w.HandleMessage(GUIM_MOVE, &nx, nullptr);
    EXPECT_EQ(w.x, 33);
    TooltipInfo tip{};
    std::strcpy(tip.text, "Hello");
    tip.due = 77;
    w.HandleMessage(GUIM_SETTOOLTIP, &tip, nullptr);
    ASSERT_NE(w.tooltip, nullptr);
    // The caller's due time of 77 is not kept. The time is worked out when the pointer comes to
    // rest on the widget, so a tooltip starts without one.
    EXPECT_EQ(w.tooltip->due, 0);
    w.HandleMessage(GUIM_SETTOOLTIP, nullptr, nullptr);
    EXPECT_EQ(w.tooltip, nullptr);
    // The base widget has no check state, so it leaves this message unanswered.
    EXPECT_EQ(w.HandleMessage(GUIM_SETCHECK, nullptr, nullptr), GUIM_NOTHANDLED);
}

TEST_F(Widgets, IdsOfTwentyNineCharactersAndNoMore) {
    Plain w;
    const std::string ok(29, 'A'), bad(30, 'A');
    w.SetID(ok.c_str());
    EXPECT_EQ(std::string(w.id), ok);
    try {
        w.SetID(bad.c_str());
        FAIL();
    } catch (const GuiFatal& f) {
        EXPECT_EQ(f.message, "Error 170: Excessive id size!");
        EXPECT_EQ(f.function, "Widget::SetID");
    }
}

TEST_F(Widgets, ATooltipWithoutDelayShowsOnTheFirstHoveredFrame) {
    WindowManager wm(&pointer_);
    // The written size of 1 x 1 is replaced by the 88 x 22 of style 16, which is why the pointer
    // at (5, 5) is over the button.
    Recorder* r = new Recorder("IDD_R DIALOG 0, 0, 100, 100\nBEGIN\n PUSHBUTTON \"\", N16IDC_B, 1, 1, 1, 1, WS_TABSTOP\nEND\n");
    r->deleteOnClose = 1;  // the manager deletes it
    wm.AddWindow(r);
    TooltipInfo tip{};
    std::strcpy(tip.text, "Tip");
    tip.delay = 0;
    r->SendMessage("N16IDC_B", GUIM_SETTOOLTIP, &tip, nullptr);
    r->OnMouseMove(At(5, 5));
    EXPECT_EQ(wm.tooltipPending, 1);
    EXPECT_STREQ(wm.tooltip.text, "Tip");
    // A longer delay arms the tooltip and shows it once the clock reaches the due time.
    wm.tooltipPending = 0;
    // Leaving the window ends the hover, so the next move counts as a new one and arms the tooltip
    // with the new delay.
    r->OnMouseLeave();
    tip.delay = 30;
    r->SendMessage("N16IDC_B", GUIM_SETTOOLTIP, &tip, nullptr);
    // This move only starts the delay of 30. The clock then has to advance, and a further move is
    // needed to notice that the time has come.
    r->OnMouseMove(At(5, 5));
    EXPECT_EQ(wm.tooltipPending, 0);
    Tick(30);
    r->OnMouseMove(At(5, 5));
    EXPECT_EQ(wm.tooltipPending, 1);
}

TEST_F(Widgets, PushButtonStyleFromItsId) {
    struct Case {
        const char* id;
        int16_t normal, pressed;
        int32_t w, h;
        bool hotspot;
    } cases[] = {
        {"IDC_BUTTON", 10441, 10019, 640, 480, false},  {"N1XIDC", 10441, 10019, 640, 480, false},
        {"N07IDC_BUTTON1", 10070, 10069, 200, 28, false}, {"N02BUTTON_X", 10320, 10321, 16, 16, false},
        {"N29IDC_HOT", 0, 0, 40, 30, true},              {"N16IDC_OK", 10088, 10089, 88, 22, false},
    };
    // The style is read from an N and two digits at the start of the id. "IDC_BUTTON" and "N1XIDC"
    // lack them and get the default images at 640 x 480, "N07IDC_BUTTON1" gets style 7 at 200 x
    // 28, and the hotspot 29 has no images and keeps its written 40 x 30.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string text = std::string("\"\", ") + c.id + ", 1, 2, 40, 30, WS_TABSTOP";
        FileParse p(FileParseBytes{text.data(), int32_t(text.size())});
        PushButton* b = PushButton::Create(p);
        EXPECT_EQ(b->normalImage, c.normal);
        EXPECT_EQ(b->pressedImage, c.pressed);
        EXPECT_EQ(b->width, c.w);
        EXPECT_EQ(b->height, c.h);
        EXPECT_EQ(b->hotspot, c.hotspot ? 1 : 0);
        delete b;
    }
    // Two digits that name no style are an error, unlike an id without digits, which gets the
    // default.
    for (const char* id : {"N00IDC", "N57IDC"}) {
        const std::string text = std::string("\"\", ") + id + ", 1, 2, 40, 30";
        FileParse p(FileParseBytes{text.data(), int32_t(text.size())});
        EXPECT_THROW(delete PushButton::Create(p), GuiFatal) << id;
    }
    // 37 and 38 keep the images the button had.
    PushButton b;
    b.SetButtonStyle(7);
    // Style 7 is set first so that there are images to keep; on a new button the check would not
    // show where they came from.
    b.SetButtonStyle(37);
    EXPECT_EQ(b.normalImage, 10070);
    b.SetButtonStyle(38);
    EXPECT_EQ(b.pressedImage, 10069);
}

TEST_F(Widgets, AHotspotDrawsNothingAndStillClicks) {
    Recorder r("IDD_R DIALOG 0, 0, 200, 100\nBEGIN\n PUSHBUTTON \"\", N29IDC_HOT, 10, 10, 40, 30, WS_TABSTOP\nEND\n");
    device_.clearCalls();
    r.Draw();
    EXPECT_EQ(device_.countOf("drawImage"), 0);
    r.OnLButtonDown(At(20, 20, 1));
    r.OnLButtonUp(At(20, 20));
    EXPECT_EQ(r.notes, std::vector<std::string>{"N29IDC_HOT:10"});
}

TEST_F(Widgets, AReleaseOutsideNeitherClicksNorSounds) {
    Recorder r("IDD_R DIALOG 0, 0, 300, 100\nBEGIN\n PUSHBUTTON \"QSOk\", N16IDC_OK, 10, 10, 1, 1, WS_TABSTOP\nEND\n");
    PushButton* b = Button(r, "N16IDC_OK");
    r.OnLButtonDown(At(20, 20, 1));
    EXPECT_EQ(b->pressed, 1);
    // The held button is reported again at a new place. The button stays the target of the press
    // but shows released, so the release there gives neither note nor sound.
    r.OnLButtonDown(At(200, 20, 1));
    EXPECT_EQ(b->pressed, 0);  // shows released while the pointer is off it
    r.OnLButtonUp(At(200, 20));
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(PlayedSounds().empty());
    r.OnLButtonDown(At(20, 20, 1));
    r.OnLButtonUp(At(20, 20));
    EXPECT_EQ(r.notes, std::vector<std::string>{"N16IDC_OK:10"});
    ASSERT_EQ(PlayedSounds().size(), 1u);
    EXPECT_EQ(PlayedSounds()[0].id, 10451u);
}

TEST_F(Widgets, RepeatButtonsClickWhileHeld) {
    struct Case {
        const char* style;
        int frames;  // 4-tick frames held
        size_t clicks;
    } cases[] = {
        {"BS_NOTIFY", 11, 1},  // 0.40 s: the first click only
        {"BS_NOTIFY", 15, 3},  // frames at 0.52 and 0.56 s add one each
        {"BS_FLAT", 5, 5},     // a click every frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.frames));
        Recorder r(std::string("IDD_R DIALOG 0, 0, 300, 100\nBEGIN\n PUSHBUTTON \"\", N16IDC_R, 10, 10, 1, 1, ") + c.style +
                   "\nEND\n");
        // One frame is a press message and 4 ticks, or 0.04 s, so frame f presses at f x 0.04 s.
        // With 15 frames the last presses come at 0.48, 0.52 and 0.56 s, and only the last two
        // repeat, which makes 3 clicks with the first one.
        for (int f = 0; f < c.frames; ++f) {
            r.OnLButtonDown(At(20, 20, 1));
            Tick(4);
        }
        r.OnLButtonUp(At(20, 20));
        // The clicks come from the held frames, so the release must not add another.
        EXPECT_EQ(r.notes.size(), c.clicks);
        EXPECT_TRUE(PlayedSounds().empty());
    }
}

TEST_F(Widgets, ADisabledButtonIgnoresPressesAndDrawsItsTextDark) {
    Recorder r("IDD_R DIALOG 0, 0, 300, 100\nBEGIN\n PUSHBUTTON \"QSOk\", N16IDC_OK, 10, 10, 1, 1, WS_DISABLED\nEND\n");
    r.OnLButtonDown(At(20, 20, 1));
    r.OnLButtonUp(At(20, 20));
    EXPECT_TRUE(r.notes.empty());
    device_.clearCalls();
    r.Draw();
    const auto quads = device_.callsOf("drawTexturedQuad");
    int dark = 0;
    // The comparison gives 0 or 1, so the sum counts the quads drawn in the dark colour.
    for (const std::string& q : quads) dark += q.find(" 8,8,8 ") != std::string::npos;
    EXPECT_EQ(dark, 2);  // "OK"
    uint8_t on = 0;
    r.SendMessage("N16IDC_OK", GUIM_SETDISABLED, &on, nullptr);
    r.OnLButtonDown(At(20, 20, 1));
    r.OnLButtonUp(At(20, 20));
    EXPECT_EQ(r.notes.size(), 1u);
}

TEST_F(Widgets, ButtonMessagesAndDrops) {
    Recorder r("IDD_R DIALOG 0, 0, 300, 100\nBEGIN\n PUSHBUTTON \"\", N16IDC_OK, 10, 10, 1, 1, BS_MULTILINE\nEND\n");
    // The pointer is only a non-null marker and is never followed. With no drop yet, the message
    // is not handled.
    DragRecord* seen = reinterpret_cast<DragRecord*>(1);
    EXPECT_EQ(r.SendMessage("N16IDC_OK", GUIM_GETDROPITEM, &seen, nullptr), GUIM_NOTHANDLED);
    PushButton* b = Button(r, "N16IDC_OK");
    DragRecord record;
    EXPECT_TRUE(b->CanAcceptDrop(&record));
    b->Drop(At(20, 20), &record);
    EXPECT_EQ(r.notes, std::vector<std::string>{"N16IDC_OK:16"});
    const std::string longText(50, 'x');
    // Unlike a check box, which cuts a long text, a push button treats 50 characters as a fatal
    // error.
    EXPECT_THROW(r.SendMessage("N16IDC_OK", GUIM_SETTEXT, const_cast<char*>(longText.c_str()), nullptr), GuiFatal);
    int32_t style = 7;
    r.SendMessage("N16IDC_OK", GUIM_SETBUTTONSTYLE, &style, nullptr);
    EXPECT_EQ(b->width, 200);
    // The style change in between opens no box, so the last one recorded is still that of the long
    // text.
    EXPECT_EQ(plat::RecordedBoxes().back().text, "Error 190: Text too long!");
}

TEST_F(Widgets, ADragButtonHeldStillReportsZeroMotionEveryFrame) {
    Recorder r("IDD_R DIALOG 0, 0, 300, 100\nBEGIN\n CONTROL \"\", N19IDC_D, \"DraggingButton\", WS_TABSTOP, 10, 10, 0, 0\nEND\n");
    ASSERT_EQ(r.widgetCount, 1);
    // The first press only starts the drag, and the three repeats each send a note, even without
    // motion. Four presses therefore give three notes.
    for (int f = 0; f < 4; ++f) r.OnLButtonDown(At(20, 20, 1));
    EXPECT_EQ(r.notes, (std::vector<std::string>{"N19IDC_D:24", "N19IDC_D:24", "N19IDC_D:24"}));
    // The values start at 9, so reading 0 afterwards proves that the message wrote them.
    int32_t dx = 9, dy = 9;
    r.SendMessage("N19IDC_D", GUIM_GETDRAGMOTION, &dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    // At is called here for its effect on the shared pointer, and the result is not used. The
    // press then goes straight to the widget, past the window.
    At(26, 17, 1);
    pointer_.freeX = 26;
    r.widgets[0]->OnLButtonDown(&pointer_);
    r.SendMessage("N19IDC_D", GUIM_GETDRAGMOTION, &dx, &dy);
    // The motion is measured from the last position at (20, 20): 26 - 20 = 6 and 17 - 20 = -3.
    EXPECT_EQ(dx, 6);
    EXPECT_EQ(dy, -3);
    r.OnLButtonUp(At(26, 17));
    // The direct press added the fourth note, and the release adds none.
    EXPECT_EQ(r.notes.size(), 4u);
}

}  // namespace
