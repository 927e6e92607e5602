// Check boxes and radio groups, sliders, scroll bars, spins and selection bars: their clicks,
// drags, messages and reports, built from definition text and from compiled records.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/fileparse.h"
#include "gui/check_box.h"
#include "gui/push_button.h"
#include "gui/slider.h"
#include "gui/tests/support_gui.h"
#include "gui/window.h"
#include "platform/files.h"

namespace {

using Recorder = RecordingWindow;

// Each test builds its own window from definition text, drives it with pointer events or messages,
// and reads the outcome from message results, widget fields and the recorder's report counts. The
// window returned by Build belongs to the test, which deletes it at its end.
class ValueWidgets : public GuiTest {
protected:
    Recorder* Build(const std::string& body, int32_t x = 0, int32_t y = 0) {
        // The body goes between BEGIN and END of a 400 x 300 dialog. END is appended directly, so
        // each statement in the body has to bring its own newline.
        const std::string text = "IDD_V DIALOG " + std::to_string(x) + ", " + std::to_string(y) +
                                 ", 400, 300\nFONT 3\nBEGIN\n" + body + "END\n";
        auto* w = new Recorder;
        // The parser gets a pointer and a length, so the text has to stay alive and unchanged
        // until the build is over.
        FileParse parser(FileParseBytes{text.data(), int32_t(text.size())});
        try {
            w->BuildFromScript(parser, "IDD_V", true, true);
        } catch (...) {
            delete w;  // a fatal report ends the build
            throw;
        }
        return w;
    }
    // A press and release at (x, y) through the window.
    void Click(Window* w, int32_t px, int32_t py) {
        // The press passes 1 as the third argument of At and the release leaves it at its default;
        // the right click of the selection bar test passes 2. Both go through the window, so
        // finding the widget under the point is tested as well.
        w->OnLButtonDown(At(px, py, 1));
        w->OnLButtonUp(At(px, py));
    }
    template <class T>
    T* Get(Window* w, const char* id) {
        // The result is null when the widget is of another type, so a test asserts the pointer
        // before the first use that depends on it.
        return dynamic_cast<T*>(w->FindWidget(id));
    }
};

std::string Radio(int n, const char* group = "IDC_RADIO", int y0 = 0) {
    // The id is the group name followed by the number, and the number also sets the row: Radio(2)
    // is IDC_RADIO2 at y 40, while Radio(1, "IDC_RADIOB", 60) lies at y 80. The click points in
    // the tests rely on this spacing.
    return "CONTROL \"Options\", " + std::string(group) + std::to_string(n) +
           ", \"Button\", BS_AUTORADIOBUTTON | WS_TABSTOP, 10, " + std::to_string(y0 + 20 * n) +
           ", 100, 16, WS_EX_CLIENTEDGE\n";
}

// A plain box switches between 0 and 2, and a click on state 1 clears it. A three-state box goes
// round 0, 1, 2 and back to 0.
TEST_F(ValueWidgets, CheckBoxClicksFromEveryState) {
    struct Case {
        bool three;
        uint8_t from, to;
    } cases[] = {{false, 0, 2}, {false, 2, 0}, {false, 1, 0}, {true, 0, 1}, {true, 1, 2}, {true, 2, 0}};
    for (const Case& c : cases) {
        Recorder* w = Build(std::string("CONTROL \"Training\", IDC_C, \"Button\", ") +
                            (c.three ? "BS_AUTO3STATE | " : "") + "WS_TABSTOP, 10, 10, 100, 16, WS_EX_CLIENTEDGE\n");
        // Sounds pile up over the cases, so each case compares with the count taken before it. The
        // count is taken before GUIM_SETCHECK too, so the single added sound also shows that
        // setting the state by message is silent.
        const size_t sounds = PlayedSounds().size();
        uint8_t s = c.from;
        // The message puts the box into the starting state without a click. The count of 1 below
        // would be wrong if it sent GUIN_CLICKED itself.
        w->SendMessage("IDC_C", GUIM_SETCHECK, &s, nullptr);
        Click(w, 12, 12);
        EXPECT_EQ(w->SendMessage("IDC_C", GUIM_GETCHECK, nullptr, nullptr), c.to) << c.three << " from " << int(c.from);
        EXPECT_EQ(w->Count("IDC_C", GUIN_CLICKED), 1);
        ASSERT_EQ(PlayedSounds().size(), sounds + 1);
        EXPECT_EQ(PlayedSounds().back().id, 10451u);
        delete w;
    }
}

TEST_F(ValueWidgets, NewBoxesAndTheirSizeAndTheReleaseOutside) {
    Recorder* w = Build(
        "CONTROL \"Training\", IDC_C, \"Button\", WS_TABSTOP, 10, 10, 100, 40, WS_EX_STATICEDGE\n" + Radio(1));
    auto* box = Get<CheckBox>(w, "IDC_C");
    ASSERT_TRUE(box);
    // A new check box starts set, with state 2, while a new radio button starts clear, with state
    // 0.
    EXPECT_EQ(box->state, 2);
    EXPECT_EQ(Get<CheckBox>(w, "IDC_RADIO1")->state, 0);
    EXPECT_EQ(box->images[0], 10022);
    EXPECT_EQ(box->boxWidth, 14);
    // The definition asks for a height of 40, but the 14 of the box image wins.
    EXPECT_EQ(box->height, 14);  // the widget takes the box's height
    EXPECT_STREQ(box->text, "Training");
    // A style outside 1..10 changes nothing; 8 takes its images.
    int32_t style = 11;
    w->SendMessage("IDC_C", GUIM_SETBUTTONSTYLE, &style, nullptr);
    EXPECT_EQ(box->images[0], 10022);
    style = 8;
    w->SendMessage("IDC_C", GUIM_SETBUTTONSTYLE, &style, nullptr);
    EXPECT_EQ(box->images[2], 10525);
    EXPECT_EQ(box->boxHeight, 16);
    // Released off the box: no change, no sound, no report.
    w->OnLButtonDown(At(12, 12, 1));
    // The press alone only marks the box as pressed. State, sound and report wait for the release,
    // which is why letting go elsewhere can still cancel the click.
    EXPECT_EQ(box->pressed, 1);
    w->OnLButtonUp(At(300, 200));
    EXPECT_EQ(box->state, 2);
    EXPECT_TRUE(PlayedSounds().empty());
    EXPECT_EQ(w->Count("IDC_C", GUIN_CLICKED), 0);
    // A text longer than 49 characters is cut, never written past the field.
    const std::string longText(80, 'x');
    // The message takes a non-const pointer, hence the cast. Of the 80 characters 49 are kept,
    // followed by the terminator that strlen needs.
    w->SendMessage("IDC_C", GUIM_SETTEXT, const_cast<char*>(longText.c_str()), nullptr);
    EXPECT_EQ(std::strlen(box->text), 49u);
    delete w;
}

TEST_F(ValueWidgets, CheckBoxDrawsItsBoxAndText) {
    Recorder* w = Build("CONTROL \"Training\", IDC_C, \"Button\", WS_TABSTOP, 10, 10, 100, 16, WS_EX_CLIENTEDGE\n"
                        "CONTROL \"Story\", IDC_L, \"Button\", BS_LEFTTEXT | WS_TABSTOP, 10, 40, 100, 16, WS_EX_CLIENTEDGE\n");
    device_.clearCalls();
    w->FindWidget("IDC_C")->Draw();
    w->FindWidget("IDC_L")->Draw();
    const auto images = device_.callsOf("drawImage");
    ASSERT_GE(images.size(), 2u);
    // rfind with position 0 is a test for the start of the string, so the arguments after the
    // image number are left unchecked.
    EXPECT_EQ(images[0].rfind("drawImage 10 10 0x2725 ", 0), 0u) << images[0];  // set: 10021 at the left
    // With the text on the left the box ends at the widget's right edge: 10 + 100 - 14 = 96.
    EXPECT_EQ(images[1].rfind("drawImage 96 40 0x2725 ", 0), 0u) << images[1];  // text left: box at the right
    delete w;
}

TEST_F(ValueWidgets, RadioGroups) {
    Recorder* w = Build(Radio(1) + Radio(2) + Radio(3));
    // One control for the group, numbered 1..3.
    int groups = 0;
    RadioControl* group = nullptr;
    // The definition names only the buttons. The control for the group is added by the build, so
    // it is looked for by kind among the window's widgets.
    for (int32_t i = 0; i < w->widgetCount; ++i)
        if (w->widgets[i]->kind == kKindRadioControl) {
            ++groups;
            group = static_cast<RadioControl*>(w->widgets[i]);
        }
    ASSERT_EQ(groups, 1);
    EXPECT_STREQ(group->id, "IDC_RADIO");
    ASSERT_EQ(group->buttonCount, 3);
    EXPECT_STREQ(group->buttons[2].id, "IDC_RADIO3");
    EXPECT_EQ(group->buttons[2].number, 3);
    // A group without a set button answers -1, not 0; the button numbers start at 1.
    EXPECT_EQ(w->SendMessage("IDC_RADIO", GUIM_GETRADIO, nullptr, nullptr), -1);

    // Button 2 starts at y 40, so (12, 42) is just inside its box. The report counts from here on
    // are running totals: 1 and 2 for the two changes, still 2 for the click without effect, then
    // 3, 4 and 5.
    Click(w, 12, 42);  // button 2
    EXPECT_EQ(w->SendMessage("IDC_RADIO", GUIM_GETRADIO, nullptr, nullptr), 2);
    EXPECT_EQ(w->Count("IDC_RADIO", GUIN_RADIOCHANGED), 1);
    Click(w, 12, 62);  // button 3 clears 2
    EXPECT_EQ(w->SendMessage("IDC_RADIO2", GUIM_GETCHECK, nullptr, nullptr), 0);
    EXPECT_EQ(w->SendMessage("IDC_RADIO3", GUIM_GETCHECK, nullptr, nullptr), 2);
    EXPECT_EQ(w->Count("IDC_RADIO", GUIN_RADIOCHANGED), 2);
    // Clicking the set button: it stays set and nothing is reported.
    Click(w, 12, 62);
    EXPECT_EQ(w->SendMessage("IDC_RADIO3", GUIM_GETCHECK, nullptr, nullptr), 2);
    EXPECT_EQ(w->SendMessage("IDC_RADIO", GUIM_GETRADIO, nullptr, nullptr), 3);
    EXPECT_EQ(w->Count("IDC_RADIO", GUIN_RADIOCHANGED), 2);
    // With allow none, the same click clears the group.
    int32_t on = 1;
    // The flag is passed by address as a 32-bit value. Without it a click can move the set button
    // but never leave the group empty.
    w->SendMessage("IDC_RADIO", GUIM_SETRADIOALLOWNONE, &on, nullptr);
    Click(w, 12, 62);
    EXPECT_EQ(w->SendMessage("IDC_RADIO", GUIM_GETRADIO, nullptr, nullptr), -1);
    EXPECT_EQ(w->SendMessage("IDC_RADIO3", GUIM_GETCHECK, nullptr, nullptr), 0);
    EXPECT_EQ(w->Count("IDC_RADIO", GUIN_RADIOCHANGED), 3);
    // GUIM_SETRADIO: a known number sets it, an unknown one clears the group; both report.
    int32_t n = 1;
    w->SendMessage("IDC_RADIO", GUIM_SETRADIO, &n, nullptr);
    EXPECT_EQ(w->SendMessage("IDC_RADIO1", GUIM_GETCHECK, nullptr, nullptr), 2);
    EXPECT_EQ(w->Count("IDC_RADIO", GUIN_RADIOCHANGED), 4);
    n = 9;
    w->SendMessage("IDC_RADIO", GUIM_SETRADIO, &n, nullptr);
    EXPECT_EQ(w->SendMessage("IDC_RADIO", GUIM_GETRADIO, nullptr, nullptr), -1);
    EXPECT_EQ(w->SendMessage("IDC_RADIO1", GUIM_GETCHECK, nullptr, nullptr), 0);
    EXPECT_EQ(w->Count("IDC_RADIO", GUIN_RADIOCHANGED), 5);
    // The style and drop target messages reach the buttons.
    int32_t number = 2, style = 4;
    // The first argument picks the button by its number and the second gives the style, so only
    // button 2 is checked for the new image.
    w->SendMessage("IDC_RADIO", GUIM_SETRADIOSTYLE, &number, &style);
    EXPECT_EQ(Get<CheckBox>(w, "IDC_RADIO2")->images[0], 10425);
    uint8_t yes = 1;
    w->SendMessage("IDC_RADIO", GUIM_SETDROPTARGET, &yes, nullptr);
    EXPECT_EQ(Get<CheckBox>(w, "IDC_RADIO3")->acceptsDrops, 1);
    delete w;
}

TEST_F(ValueWidgets, OnlyTheGroupsOwnButtonsCount) {
    // "IDC_RADIOB1" is the group "IDC_RADIOB"; the check box "IDC_RADIOX" has no number.
    Recorder* w = Build(Radio(1) + Radio(2) + Radio(1, "IDC_RADIOB", 60) +
                        "CONTROL \"Story\", IDC_RADIOX, \"Button\", WS_TABSTOP, 200, 10, 100, 16, WS_EX_CLIENTEDGE\n");
    int32_t n = 2;
    w->SendMessage("IDC_RADIO", GUIM_SETRADIO, &n, nullptr);
    // The total of reports is remembered so that the test can tell a click that hit a foreign
    // button from a click that hit nothing.
    const size_t before = w->reports.size();
    // The button of the other group lies at 60 + 20 = 80, so y 82 hits it and not IDC_RADIO2 at y
    // 40.
    Click(w, 12, 82);   // IDC_RADIOB1
    Click(w, 202, 12);  // IDC_RADIOX
    EXPECT_EQ(w->SendMessage("IDC_RADIO", GUIM_GETRADIO, nullptr, nullptr), 2);
    EXPECT_EQ(w->SendMessage("IDC_RADIO2", GUIM_GETCHECK, nullptr, nullptr), 2);
    EXPECT_EQ(w->SendMessage("IDC_RADIOB", GUIM_GETRADIO, nullptr, nullptr), 1);
    EXPECT_EQ(w->Count("IDC_RADIO", GUIN_RADIOCHANGED), 1);  // only the SETRADIO above
    // More reports than before prove that the two clicks landed. Without this line the unchanged
    // group would also be explained by clicks that missed.
    EXPECT_GT(w->reports.size(), before);
    delete w;
}

TEST_F(ValueWidgets, RadioIdFaultsAreFatal) {
    struct Case {
        std::string body;
        const char* message;
    } cases[] = {
        {"CONTROL \"Options\", IDC_RADIO, \"Button\", BS_AUTORADIOBUTTON | WS_TABSTOP, 1, 1, 9, 9, WS_EX_CLIENTEDGE\n",
         "Error 169: Invalid radio button ID!"},
        {"", "Exceeded radio button limit!"},
        {"CONTROL \"Options\", IDC_RADIO, \"Button\", WS_TABSTOP, 1, 1, 9, 9, WS_EX_ENCHANTED\n",
         "Error 188: Error parsing CHECKBOX definition"},
    };
    // The offset cancels the row spacing: for i = 17, -340 + 1 + 340 gives y 1, and so for each
    // button. At the usual spacing the last one would lie at y 340, below the 300 high dialog. All
    // 17 share the group IDC_R, which is more than one group holds.
    for (int i = 1; i <= 17; ++i) cases[1].body += Radio(i, "IDC_R", -20 * i + 1);
    for (const Case& c : cases) {
        try {
            // The build is expected to throw, so the delete normally does not run. If the build
            // succeeds, the window is freed and the next line reports the failure.
            delete Build(c.body);
            ADD_FAILURE() << c.message;
        } catch (const GuiFatal& f) {
            EXPECT_EQ(f.message, c.message);
        }
    }
    Window w;
    const std::string longId(50, 'A');
    try {
        // The call is made directly on a window that was never built, so no other check on the
        // definition can fail first. The group name is the 50 letters before the digit.
        w.RequestRadioControl((longId + "1").c_str());
        ADD_FAILURE();
    } catch (const GuiFatal& f) {
        EXPECT_EQ(f.message, "Excessively long radio button ID!");
        EXPECT_EQ(f.function, "Window::RequestRadioControl");
    }
}

std::string SliderAt(const char* id, int x, int y, int w, int h, const char* word = "WS_EX_CLIENTEDGE",
                     const char* styles = "") {
    // The styles go directly in front of WS_TABSTOP, so a non-empty value has to end in "| ". The
    // word comes last, in the place of the extended style.
    return std::string("CONTROL \"vrell\", ") + id + ", \"msctls_trackbar32\", " + styles + "WS_TABSTOP, " +
           std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " + std::to_string(h) + ", " +
           word + "\n";
}

TEST_F(ValueWidgets, SliderLayoutDragAndSteps) {
    Recorder* w = Build(SliderAt("IDC_S", 100, 50, 110, 16) + SliderAt("IDC_Z", 100, 100, 10, 16) +
                        SliderAt("IDC_T", 100, 150, 6, 16));
    auto* s = Get<Slider>(w, "IDC_S");
    ASSERT_TRUE(s);
    // Track 6 high, thumb 10 x 16: the thumb overhangs by 5, and the travel is 110 - 10.
    EXPECT_EQ(s->thumbY, 5);
    // The 16 high thumb is centred on the 6 high track, so (16 - 6) / 2 = 5 sticks out on each
    // side.
    EXPECT_EQ(s->hitShiftY, 5);
    EXPECT_EQ(s->trackWidth, 110);
    EXPECT_EQ(s->Range(), 100);
    // The hit rectangle is moved up by the overhang.
    EXPECT_TRUE(s->HitTest(100, 45));
    // The 16 rows start at 45 after the shift, so 62 is outside, although it would be inside a
    // rectangle that started at the written y of 50.
    EXPECT_FALSE(s->HitTest(100, 62));
    // Dragging: offset = pointer - x - thumb width / 2, held to the range; 100 at the end.
    w->OnLButtonDown(At(100 + 5 + 40, 52, 1));
    // The pointer at 145 gives the offset 145 - 100 - 5 = 40, and over a travel of 100 that is 40
    // %.
    EXPECT_EQ(w->SendMessage("IDC_S", GUIM_GETPOS, nullptr, nullptr), 40);
    EXPECT_EQ(w->Count("IDC_S", GUIN_SCROLLED), 1);
    w->OnLButtonDown(At(100 + 5 + 40, 52, 1));  // no motion: no report
    EXPECT_EQ(w->Count("IDC_S", GUIN_SCROLLED), 1);
    // The pointer is far to the right of the slider, but the drag goes on until the release. The
    // offset 400 - 100 - 5 = 295 is held to 100.
    w->OnLButtonDown(At(400, 52, 1));
    EXPECT_EQ(w->SendMessage("IDC_S", GUIM_GETPOS, nullptr, nullptr), 100);
    w->OnLButtonUp(At(400, 52));
    EXPECT_EQ(s->pressed, 0);
    // STEPPOS is held to 0..100, SETPOS to 100, SETPOSRAW is not held.
    struct Step {
        uint8_t at;
        int8_t by;
        int32_t gives;
    } steps[] = {{3, -5, 0}, {98, 5, 100}, {50, 7, 57}};
    for (const Step& st : steps) {
        // The messages take pointers to plain variables, and the case is const, so the values are
        // copied first. The types matter: the position is an unsigned byte and the step a signed
        // one, so that -5 can be passed. 3 - 5 then gives 0 and not a wrapped value.
        uint8_t at = st.at;
        int8_t by = st.by;
        w->SendMessage("IDC_S", GUIM_SETPOS, &at, nullptr);
        w->SendMessage("IDC_S", GUIM_STEPPOS, &by, nullptr);
        EXPECT_EQ(w->SendMessage("IDC_S", GUIM_GETPOS, nullptr, nullptr), st.gives);
    }
    uint8_t big = 150;
    w->SendMessage("IDC_S", GUIM_SETPOS, &big, nullptr);
    EXPECT_EQ(s->position, 100);
    EXPECT_EQ(s->thumbX, 100);
    w->SendMessage("IDC_S", GUIM_SETPOSRAW, &big, nullptr);
    EXPECT_EQ(s->position, 150);
    // The raw position moves the thumb past its travel: 150 % of 100 is 150, on a track only 110
    // long.
    EXPECT_EQ(s->thumbX, 150);
    // Range 0 (thumb as long as the track) and a thumb longer than the track report 100.
    for (const char* id : {"IDC_Z", "IDC_T"}) {
        // The track of IDC_Z is 10 long, so 10 - 10 leaves 0. The track of IDC_T is 6 long, and 6
        // - 10 is held to 0 instead of going negative.
        EXPECT_EQ(Get<Slider>(w, id)->Range(), 0) << id;
        // The fifth character of the id tells the two apart: IDC_T lies 50 lower, so its press
        // goes to y 152 and that of IDC_Z to y 102.
        w->OnLButtonDown(At(101, 102 + (id[4] == 'T' ? 50 : 0), 1));
        // With a range of 0 an offset has no percent, because the division would be by zero. The
        // end value 100 is the fixed answer.
        EXPECT_EQ(w->SendMessage(id, GUIM_GETPOS, nullptr, nullptr), 100) << id;
        w->OnLButtonUp(At(101, 102));
    }
    delete w;
}

TEST_F(ValueWidgets, SliderDrawsInItsWidenedClip) {
    Recorder* w = Build(SliderAt("IDC_S", 100, 50, 110, 16, "WS_EX_STATICEDGE"));
    uint8_t at = 50;
    w->SendMessage("IDC_S", GUIM_SETPOS, &at, nullptr);
    device_.clearCalls();
    w->FindWidget("IDC_S")->Draw();
    std::vector<std::string> calls;
    // Textured quads are left out, so the order and the count below cover just the clip and image
    // calls.
    for (const std::string& c : DrawCalls())
        if (c.rfind("drawTexturedQuad", 0) != 0) calls.push_back(c);
    ASSERT_EQ(calls.size(), 4u);
    // The clip runs from 100 to 100 + 110 across, and from 50 - 5 to 50 + 16 down. A clip at the
    // written y would cut off the top of the thumb.
    EXPECT_EQ(calls[0], "setClipWindow 100 210 45 66");
    EXPECT_EQ(calls[1].rfind("drawImage 100 50 0x278c ", 0), 0u) << calls[1];  // track 10124
    EXPECT_EQ(calls[2].rfind("drawImage 150 45 0x2710 ", 0), 0u) << calls[2];  // thumb 10000 at 50 %
    // The clip goes back to the whole 640 x 480 screen; otherwise whatever is drawn next would be
    // cut to the slider.
    EXPECT_EQ(calls[3].rfind("setClipWindow 0 640 0 480", 0), 0u) << calls[3];
    delete w;
}

TEST_F(ValueWidgets, SliderStatementsAreChecked) {
    const char* bad[] = {
        "CONTROL \"vrell\", IDC_S, \"msctls_trackbar32\", 1, 2, 3, 4, WS_EX_CLIENTEDGE\n",
        "CONTROL \"vrell\", IDC_S, \"msctls_trackbar32\", WS_TABSTOP, 1, 2, 3, 4, WS_EX_OTHER\n",
        // WS_TABSTOP only in the next statement: never read on into it.
        "CONTROL \"vrell\", IDC_S, \"msctls_trackbar32\", 1, 2, 3, 4, WS_EX_CLIENTEDGE\n"
        "CONTROL \"vrell\", IDC_T, \"msctls_trackbar32\", WS_TABSTOP, 1, 2, 3, 4, WS_EX_CLIENTEDGE\n",
    };
    for (const char* body : bad) {
        try {
            delete Build(body);
            ADD_FAILURE() << body;
        } catch (const GuiFatal& f) {
            EXPECT_EQ(f.message, "Error 174: Error parsing SLIDER definition");
            EXPECT_EQ(f.function, "Slider::Create");
        }
    }
    Recorder* w = Build(SliderAt("IDC_V", 10, 10, 16, 100, "WS_EX_TRANSPARENT", "TBS_VERT | WS_DISABLED | "));
    auto* v = Get<Slider>(w, "IDC_V");
    EXPECT_EQ(v->vertical, 1);
    EXPECT_EQ(v->disabled, 1);
    EXPECT_EQ(v->trackImage, 10125);
    // On a vertical slider the overhang of 5 lies across the track, in x, where the horizontal one
    // has it in y.
    EXPECT_EQ(v->thumbX, 5);
    EXPECT_EQ(v->trackHeight, 100);
    // The point is near the middle of the track, so an enabled slider would have left 0.
    w->OnLButtonDown(At(15, 60, 1));
    EXPECT_EQ(v->position, 0);  // disabled: the mouse is ignored
    delete w;
}

TEST_F(ValueWidgets, ScrollBarArrowsThroughTheWindow) {
    Recorder* w = Build("SCROLLBAR IDC_BAR, 10, 10, 14, 114, SBS_VERT\n");
    auto* bar = Get<ScrollBar>(w, "IDC_BAR");
    ASSERT_TRUE(bar);
    // The bar itself has no area, so the pointer finds the arrows and the slider instead of the
    // bar.
    EXPECT_EQ(bar->width, 0);
    EXPECT_EQ(bar->height, 0);
    // The digits after N choose the look of a push button, so they differ with the form of the
    // bar: 04 and 03 here, 05 and 06 or 26 and 27 for the horizontal bars of the next test.
    EXPECT_STREQ(bar->highId, "N04IDC_BAR_HIGH");
    EXPECT_STREQ(bar->lowId, "N03IDC_BAR_LOW");
    EXPECT_STREQ(bar->sliderId, "IDC_BAR_SLIDER");
    // The parts are widgets of the window; the slider lies between the arrows.
    auto* slider = Get<Slider>(w, "IDC_BAR_SLIDER");
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->y, 24);
    // The length of 114 less two arrows of 14 leaves 86. The slider therefore covers 24 to 110,
    // and the low arrow starts at 110.
    EXPECT_EQ(slider->height, 86);
    EXPECT_EQ(w->FindWidget("N03IDC_BAR_LOW")->y, 110);
    // LOW moves towards 100 by the step (default 2), HIGH towards 0.
    Click(w, 12, 112);
    EXPECT_EQ(w->SendMessage("IDC_BAR", GUIM_GETPOS, nullptr, nullptr), 2);
    EXPECT_EQ(w->Count("IDC_BAR", GUIN_SCROLLED), 1);
    Click(w, 12, 12);
    EXPECT_EQ(w->SendMessage("IDC_BAR", GUIM_GETPOS, nullptr, nullptr), 0);
    EXPECT_EQ(w->Count("IDC_BAR", GUIN_SCROLLED), 2);
    // Step 0 gives 1 % per click.
    uint8_t step = 0;
    w->SendMessage("IDC_BAR", GUIM_SETSCROLLSTEP, &step, nullptr);
    // The position is 0 again at this point, so two clicks of 1 % give 2, the same value that one
    // click with the default step gave.
    Click(w, 12, 112);
    Click(w, 12, 112);
    EXPECT_EQ(w->SendMessage("IDC_BAR", GUIM_GETPOS, nullptr, nullptr), 2);
    // A drag of the slider is the bar's report too.
    w->OnLButtonDown(At(12, 100, 1));
    w->OnLButtonUp(At(12, 100));
    EXPECT_GE(w->Count("IDC_BAR", GUIN_SCROLLED), 5);
    // Write gives the summed sizes and leaves the bar 0 x 0.
    std::vector<uint8_t> raw;
    EXPECT_EQ(bar->Write(raw), 616);
    int32_t sumH;
    // The height sits at byte 16 of the record and is copied out, since a byte buffer may not be
    // read through an int32_t pointer. The sum is 14 + 86 + 14 = 114.
    std::memcpy(&sumH, &raw[16], 4);
    EXPECT_EQ(sumH, 114);
    EXPECT_EQ(raw[462], 1);
    EXPECT_EQ(bar->height, 0);
    delete w;
}

TEST_F(ValueWidgets, ScrollBarFormsAndLongestIds) {
    Recorder* w = Build("SCROLLBAR IDC_ABCDEFGHIJKLMNOPQ, 10, 10, 120, 14, SBS_LEFTALIGN, SBS_HORZ\n"
                        "SCROLLBAR IDC_H, 10, 40, 120, 14, vrell\n");
    auto* a = Get<ScrollBar>(w, "IDC_ABCDEFGHIJKLMNOPQ");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->aligned, 1);
    EXPECT_EQ(a->vertical, 0);
    // This id is 29 characters long: 3 for the prefix, 21 for the bar's id and 5 for the suffix.
    // That is the longest id a widget takes, so a bar id one letter longer would not fit.
    EXPECT_STREQ(a->highId, "N26IDC_ABCDEFGHIJKLMNOPQ_HIGH");
    EXPECT_STREQ(a->lowId, "N27IDC_ABCDEFGHIJKLMNOPQ_LOW");
    EXPECT_EQ(Get<Slider>(w, "IDC_ABCDEFGHIJKLMNOPQ_SLIDER")->trackImage, 10124);
    auto* h = Get<ScrollBar>(w, "IDC_H");
    EXPECT_STREQ(h->highId, "N05IDC_H_HIGH");
    // Two arrows of 14 leave 92 of the 120 for the slider, so the low arrow starts at 10 + 14 + 92
    // = 116.
    EXPECT_EQ(w->FindWidget("N06IDC_H_LOW")->x, 10 + 14 + 92);
    delete w;
    try {
        // The statement ends after three of the four numbers. Only the kind of exception is
        // checked, not its message.
        delete Build("SCROLLBAR IDC_X, 1, 2, 3\n");
        ADD_FAILURE();
    } catch (const GuiFatal&) {
    }
}

TEST_F(ValueWidgets, SpinButtons) {
    Recorder* w = Build("CONTROL \"\", IDC_SP, \"msctls_updown32\", UDS_ARROWKEYS, 50, 60, 14, 28\n");
    auto* spin = Get<Spin>(w, "IDC_SP");
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->width, 0);
    auto* high = Get<PushButton>(w, "N30IDC_SP_HIGH");
    auto* low = Get<PushButton>(w, "N31IDC_SP_LOW");
    ASSERT_TRUE(high && low);
    EXPECT_EQ(low->y, high->y + high->height);
    Click(w, 52, 62);
    EXPECT_EQ(w->Count("IDC_SP", GUIN_SPINUP), 1);
    // The high button takes the upper 14 of the 28 rows, so y 76 is just inside the low one, which
    // starts at 74.
    Click(w, 52, 62 + 14);
    EXPECT_EQ(w->Count("IDC_SP", GUIN_SPINDOWN), 1);
    int32_t style = 1;
    // The style reaches both buttons although the answer is GUIM_NOTHANDLED, so the result cannot
    // be used to tell whether it took effect.
    EXPECT_EQ(w->SendMessage("IDC_SP", GUIM_SETBUTTONSTYLE, &style, nullptr), GUIM_NOTHANDLED);
    EXPECT_EQ(high->normalImage, 10011);
    EXPECT_EQ(low->normalImage, 10010);
    style = 7;  // neither 0 nor 1: nothing changes
    w->SendMessage("IDC_SP", GUIM_SETBUTTONSTYLE, &style, nullptr);
    EXPECT_EQ(high->normalImage, 10011);
    uint8_t hide = 0;
    // Hiding the spin has to hide its two buttons as well, since they are widgets of their own and
    // the spin has no area.
    w->SendMessage("IDC_SP", GUIM_SHOW, &hide, nullptr);
    EXPECT_EQ(high->visible, 0);
    EXPECT_EQ(low->visible, 0);
    delete w;
}

TEST_F(ValueWidgets, SelectionBarDragsAndRanges) {
    Recorder* w = Build("CONTROL \"\", IDC_SEL, \"SelectionBar\", WS_TABSTOP, 100, 50, 200, 20\n");
    auto* sel = Get<SelectionBar>(w, "IDC_SEL");
    ASSERT_TRUE(sel);
    uint8_t s = 0, e = 0;
    // While there is no range the answer is GUIM_NOTHANDLED, so a caller has to look at the result
    // before using the two percents.
    EXPECT_EQ(w->SendMessage("IDC_SEL", GUIM_GETRANGE, &s, &e), GUIM_NOTHANDLED);
    // Right to left: the percents swap while dragging, everything is ordered after release.
    w->OnLButtonDown(At(250, 55, 1));
    // A second press message with the button held is the drag. The bar starts at 100 and is 200
    // wide, so the pointer at 250 is 150 / 200 = 75 % and at 150 it is 50 / 200 = 25 %.
    w->OnLButtonDown(At(150, 55, 1));
    EXPECT_EQ(sel->startPercent, 25);
    EXPECT_EQ(sel->endPercent, 75);
    // The start offset stays at the point of the press during the drag, although the percents are
    // already in order. The release then swaps the offsets too.
    EXPECT_EQ(sel->startOffset, 150);
    w->OnLButtonUp(At(150, 55));
    EXPECT_EQ(sel->startOffset, 50);
    EXPECT_EQ(sel->endOffset, 150);
    EXPECT_EQ(w->SendMessage("IDC_SEL", GUIM_GETRANGE, &s, &e), GUIM_HANDLED);
    EXPECT_EQ(s, 25);
    EXPECT_EQ(e, 75);
    device_.clearCalls();
    sel->Draw();
    auto fills = device_.callsOf("fillRect2D");
    ASSERT_EQ(fills.size(), 2u);
    // The corners are inclusive: 100 + 200 - 1 = 299 and 50 + 20 - 1 = 69.
    EXPECT_EQ(fills[0], "fillRect2D 100 50 299 69 0x232800 0");
    // The box runs from 100 + 50 to 100 + 150 and keeps one row free at the top and at the bottom.
    EXPECT_EQ(fills[1], "fillRect2D 150 51 250 68 0x23 0");
    EXPECT_EQ(device_.callsOf("drawLine2D").size(), 4u);
    // Past the right end: 100.
    w->OnLButtonDown(At(120, 55, 1));
    w->OnLButtonDown(At(500, 55, 1));
    w->OnLButtonUp(At(500, 55));
    w->SendMessage("IDC_SEL", GUIM_GETRANGE, &s, &e);
    // The press at 120 is 20 / 200 = 10 %, and the pointer at 500 is held to the end.
    EXPECT_EQ(s, 10);
    EXPECT_EQ(e, 100);
    // A right click clears the range: not handled, no box.
    w->OnRButtonDown(At(150, 55, 2));
    w->OnRButtonUp(At(150, 55));
    EXPECT_EQ(w->SendMessage("IDC_SEL", GUIM_GETRANGE, &s, &e), GUIM_NOTHANDLED);
    device_.clearCalls();
    sel->Draw();
    // One fill is the background alone; a range would add the second one for its box.
    EXPECT_EQ(device_.callsOf("fillRect2D").size(), 1u);
    // SETRANGE orders its percents, 101..254 are held to 100, 255 removes the box.
    s = 80;
    e = 20;
    w->SendMessage("IDC_SEL", GUIM_SETRANGE, &s, &e);
    // 80 and 20 are put in order first, then turned into offsets: 20 % of 200 is 40 and 80 % is
    // 160.
    EXPECT_EQ(sel->startOffset, 40);
    EXPECT_EQ(sel->endOffset, 160);
    s = 10;
    e = 200;
    w->SendMessage("IDC_SEL", GUIM_SETRANGE, &s, &e);
    EXPECT_EQ(sel->endPercent, 100);
    s = 255;
    // One percent of 255 is enough to remove the box; the other still holds 200 from the message
    // before.
    w->SendMessage("IDC_SEL", GUIM_SETRANGE, &s, &e);
    device_.clearCalls();
    sel->Draw();
    EXPECT_EQ(device_.callsOf("fillRect2D").size(), 1u);
    const int reports = w->Count("IDC_SEL", GUIN_RANGECHANGED);
    // The count covers the whole test, drags and messages together, so a step added or removed
    // above can change it.
    EXPECT_EQ(reports, 7);
    delete w;
}

TEST_F(ValueWidgets, SelectionBarWithoutWidthHasNoRange) {
    Recorder* w = Build("CONTROL \"\", IDC_SEL, \"SelectionBar\", WS_TABSTOP, 100, 50, 0, 20\n");
    w->OnLButtonDown(At(100, 55, 1));
    w->OnLButtonUp(At(100, 55));
    uint8_t s = 0, e = 0;
    // With a width of 0 no offset can be turned into a percent, so a press and release leave the
    // bar without a range.
    EXPECT_EQ(w->SendMessage("IDC_SEL", GUIM_GETRANGE, &s, &e), GUIM_NOTHANDLED);
    delete w;
}

// Every widget of the test fixture, built from its text and from the compiled resource.
std::string Describe(Widget* w) {
    // The fields are joined into one string, so a mismatch between the two windows prints as
    // readable text. The casts below add the fields that only check boxes or sliders have; other
    // kinds stop at position and size.
    std::string s = std::to_string(w->kind) + " " + w->id + " " + std::to_string(w->x) + "," + std::to_string(w->y) +
                    " " + std::to_string(w->width) + "x" + std::to_string(w->height);
    if (auto* c = dynamic_cast<CheckBox*>(w))
        s += std::string(" '") + c->text + "' " + std::to_string(c->images[0]) + " " + std::to_string(c->state) +
             std::to_string(c->leftText) + std::to_string(c->threeState) + std::to_string(c->radio);
    if (auto* l = dynamic_cast<Slider*>(w))
        s += " " + std::to_string(l->trackImage) + " " + std::to_string(l->vertical) + std::to_string(l->disabled);
    return s;
}

TEST_F(ValueWidgets, TextAndCompiledFormsOfTheFixtureAgree) {
    const auto bytes = plat::ReadWholeFile(QV_SOURCE_DIR "/data/quorvane/10013-dialogs/test.dlg");
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    Window* a = FromText(text, "IDD_TEST_WIDGETS");
    Window* b = new Window(kWindowDefinitions, "IDD_TEST_WIDGETS", true);
    std::vector<std::string> fromText, fromRecord;
    for (int32_t i = 0; i < a->widgetCount; ++i) fromText.push_back(Describe(a->widgets[i]));
    for (int32_t i = 0; i < b->widgetCount; ++i) fromRecord.push_back(Describe(b->widgets[i]));
    // The vectors are compared element by element, so the order of the widgets has to agree as
    // well as their content.
    EXPECT_EQ(fromText, fromRecord);
    // The lower bound keeps the comparison from passing on two windows that are both empty or cut
    // short in the same way.
    EXPECT_GE(a->widgetCount, 21 + 12 + 2 + 1);
    // The vertical bar has the same three parts either way.
    for (Window* w : {a, b}) {
        ASSERT_TRUE(w->FindWidget("N04IDC_VBAR_HIGH"));
        // The bar is 120 long, and its two arrows of 14 leave 92. The low arrow follows at 10 + 14
        // + 92 = 116.
        EXPECT_EQ(w->FindWidget("IDC_VBAR_SLIDER")->height, 120 - 28);
        EXPECT_EQ(w->FindWidget("N03IDC_VBAR_LOW")->y, 10 + 14 + 92);
    }
    delete a;
    delete b;
}

}  // namespace
