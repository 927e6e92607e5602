// Text boxes: typing and editing keys, numeric mode and limits, type-out with its colour ramp,
// reading the text back, alignment and the mouse's nearest-character rule.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/fileparse.h"
#include "gui/tests/support_gui.h"
#include "gui/text_box.h"
#include "platform/keyboard_state.h"

namespace {

class Recorder : public Window {
public:
    // The parser reads the bytes of text in place, so text must stay alive until the build is
    // done. The script has to define a dialog named IDD_R.
    explicit Recorder(const std::string& text) {
        FileParse parser(FileParseBytes{text.data(), int32_t(text.size())});
        BuildFromScript(parser, "IDD_R", false, true);
    }
    // Notes the code first and then passes the command on, so the window's normal handling still
    // runs. The control id is not kept, which is enough because each script has a single control.
    void OnCommand(const char* controlId, int code) override {
        notes.push_back(code);
        Window::OnCommand(controlId, code);
    }
    std::vector<int> notes;
};

class TextBoxTest : public GuiTest {
protected:
    void TearDown() override {
        // The typing table leaves a forced Num Lock state behind, 1 after its last row. Setting -1
        // keeps later tests from inheriting it.
        plat::SetNumLockForTests(-1);
        GuiTest::TearDown();
    }
};

constexpr int kChar = 0, kKey = 1;

TEST_F(TextBoxTest, TypingAndEditingTable) {
    struct Case {
        const char* what;
        const char* text;
        // Equal selStart and selEnd mean that nothing is selected. The end is exclusive: in "abcd"
        // a selection from 1 to 3 covers "bc", and backspace leaves "ad".
        int32_t caret, selStart, selEnd;
        int mode;  // 0 plain, 1 numeric 0..9999, 2 auto scroll, 3 at most 3 characters, 4 Num Lock on
        int kind;
        // A character for kChar and a key code for kKey. The extended left key 0xCB is the
        // keypad's 75 (0x4B) with the top bit set. With Num Lock on, 75 no longer moves the caret
        // but 0xCB still does.
        int code;
        const char* resultText;
        int32_t resultCaret;
        int note;  // notification, or 0 for none
        // Refused input plays a sound, while ignored input is silent. The letter a in a numeric
        // box is refused; control byte 7 is merely ignored.
        bool refused;
    } cases[] = {
        {"append", "abc", 3, 3, 3, 0, kChar, 'd', "abcd", 4, GUIN_EDITCHANGED, false},
        {"insert in the middle", "abc", 1, 1, 1, 0, kChar, 'x', "axbc", 2, GUIN_EDITCHANGED, false},
        {"backspace at 0 still reports", "abc", 0, 0, 0, 0, kChar, 8, "abc", 0, GUIN_EDITCHANGED, false},
        {"backspace", "abc", 2, 2, 2, 0, kChar, 8, "ac", 1, GUIN_EDITCHANGED, false},
        {"backspace a selection", "abcd", 1, 1, 3, 0, kChar, 8, "ad", 1, GUIN_EDITCHANGED, false},
        {"typing replaces the selection", "abc", 0, 0, 2, 0, kChar, 'x', "xc", 1, GUIN_EDITCHANGED, false},
        {"enter", "abc", 1, 1, 1, 0, kChar, 13, "abc", 1, GUIN_ENTER, false},
        {"control byte ignored", "abc", 1, 1, 1, 0, kChar, 7, "abc", 1, 0, false},
        {"above 126 ignored", "abc", 1, 1, 1, 0, kChar, 200, "abc", 1, 0, false},
        {"numeric digit", "999", 3, 3, 3, 1, kChar, '9', "9999", 4, GUIN_EDITCHANGED, false},
        {"numeric past the maximum", "9999", 4, 4, 4, 1, kChar, '0', "9999", 4, 0, true},
        {"numeric minus", "12", 2, 2, 2, 1, kChar, '-', "12", 2, 0, true},
        {"numeric letter", "12", 2, 2, 2, 1, kChar, 'a', "12", 2, 0, true},
        {"full box", "abcdefghijk", 11, 11, 11, 0, kChar, 'x', "abcdefghijk", 11, 0, true},
        {"full box with auto scroll", "abcdefghijk", 11, 11, 11, 2, kChar, 'x', "abcdefghijkx", 12, GUIN_EDITCHANGED, false},
        {"maximum length", "abc", 3, 3, 3, 3, kChar, 'd', "abc", 3, 0, true},
        {"home", "abc", 2, 2, 2, 0, kKey, 71, "abc", 0, 0, false},
        {"end", "abc", 0, 0, 0, 0, kKey, 79, "abc", 3, 0, false},
        {"left at 0", "abc", 0, 0, 0, 0, kKey, 75, "abc", 0, 0, false},
        {"right at the end", "abc", 3, 3, 3, 0, kKey, 77, "abc", 3, 0, false},
        {"extended left", "abc", 2, 2, 2, 0, kKey, 0xCB, "abc", 1, 0, false},
        {"delete at the end", "abc", 3, 3, 3, 0, kKey, 83, "abc", 3, 0, false},
        {"delete", "abc", 1, 1, 1, 0, kKey, 83, "ac", 1, GUIN_EDITCHANGED, false},
        {"keypad left with num lock", "abc", 2, 2, 2, 4, kKey, 75, "abc", 2, 0, false},
        {"extended left with num lock", "abc", 2, 2, 2, 4, kKey, 0xCB, "abc", 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each row, so the notes start empty and no mode carries over from the
        // row before.
        Recorder r("IDD_R DIALOG 0, 0, 300, 100\nFONT 3\nBEGIN\n EDITTEXT IDC_E, 10, 10, 100, 16, x\nEND\n");
        auto* box = static_cast<TextBox*>(r.widgets[0]);
        // The text goes in before the caret and selection are set, because those are positions
        // within it.
        box->HandleMessage(GUIM_SETTEXT, const_cast<char*>(c.text), nullptr);
        box->caret = c.caret;
        box->selStart = c.selStart;
        box->selEnd = c.selEnd;
        int32_t lo = 0, hi = 9999, three = 3;
        uint8_t on = 1;
        if (c.mode == 1) box->HandleMessage(GUIM_SETNUMERIC, &lo, &hi);
        // Twelve characters at 9 pixels each need about 108 pixels in a box 100 wide. The twelfth
        // is refused in a plain box and accepted once auto scroll is on.
        if (c.mode == 2) box->HandleMessage(GUIM_SETAUTOSCROLL, &on, nullptr);
        if (c.mode == 3) box->HandleMessage(GUIM_SETMAXLENGTH, &three, nullptr);
        // Forced off for the other modes too, so the keypad rows do not depend on the state of the
        // machine's keyboard.
        plat::SetNumLockForTests(c.mode == 4 ? 1 : 0);
        if (c.kind == kChar)
            r.OnChar(uint8_t(c.code));
        else
            r.OnKeyDown(uint8_t(c.code));
        // The keys go to the focused widget only: focus it and repeat when nothing arrived.
        if (r.focusedWidget == nullptr) {
            // Runs only when no widget had the focus, so a key that did arrive is not applied
            // twice. The caret and selection are set again to start from the row's own state.
            r.focusedWidget = box;
            box->caret = c.caret;
            box->selStart = c.selStart;
            box->selEnd = c.selEnd;
            if (c.kind == kChar)
                r.OnChar(uint8_t(c.code));
            else
                r.OnKeyDown(uint8_t(c.code));
        }
        EXPECT_EQ(box->Text(), c.resultText);
        EXPECT_EQ(box->caret, c.resultCaret);
        // A note of 0 expects an empty list, so an unwanted notification fails the row too.
        EXPECT_EQ(r.notes, c.note ? std::vector<int>{c.note} : std::vector<int>{});
        EXPECT_EQ(PlayedSounds().size(), c.refused ? 1u : 0u);
        // EXPECT_EQ does not stop the test, so the list is checked again before its first entry is
        // read.
        if (c.refused && !PlayedSounds().empty()) {
            EXPECT_EQ(PlayedSounds()[0].id, 10449u);
        }
        // The sounds are kept outside the loop and handed out as const, hence the cast. Without
        // the clearing, the second refused row would count two sounds.
        const_cast<std::vector<PlayedSound>&>(PlayedSounds()).clear();
    }
}

TEST_F(TextBoxTest, TypeOutAddsOneCharacterPerFrameWithTheRampOnTheNewest) {
    Recorder r("IDD_R DIALOG 0, 0, 300, 100\nFONT 3\nBEGIN\n LTEXT \"\", IDC_T, 10, 10, 200, 16\nEND\n");
    auto* box = static_cast<TextBox*>(r.widgets[0]);
    uint8_t on = 1;
    int32_t interval = 40;
    // Type-out is switched on before the text is set, so the text starts with nothing shown and
    // grows from there.
    box->HandleMessage(GUIM_SETTYPEOUT, &on, nullptr);
    box->HandleMessage(GUIM_SETTYPEOUTSPEED, &interval, nullptr);
    uint8_t count = 3;
    // Four bytes for each colour, so a count of 3 needs these 12 bytes. They run from the oldest
    // ramp character to the newest.
    const uint8_t ramp[12] = {200, 200, 200, 0, 225, 225, 225, 0, 255, 255, 255, 0};
    box->HandleMessage(GUIM_SETTYPEOUTCOLORS, &count, const_cast<uint8_t*>(ramp));
    box->HandleMessage(GUIM_SETTEXT, const_cast<char*>("Story"), nullptr);
    std::vector<size_t> lengths;
    for (int frame = 0; frame < 7; ++frame) {
        // Four ticks a frame at an interval of 40 release one character each time, so the five
        // letters of "Story" take five frames.
        Tick(4);
        box->Draw();
        lengths.push_back(box->Shown().size());
    }
    EXPECT_EQ(lengths, (std::vector<size_t>{1, 2, 3, 4, 5, 5, 5}));
    // Seven frames are drawn and the text is complete after five, yet the notification comes just
    // once.
    EXPECT_EQ(r.notes, std::vector<int>{GUIN_TYPEOUTDONE});
    // The last three characters in the ramp, the newest white; the rest in the text colour.
    device_.clearCalls();
    // The clock has not moved since the last frame, so this draws the finished text again for its
    // colours.
    box->Draw();
    std::vector<std::string> colours;
    for (const std::string& q : device_.callsOf("drawTexturedQuad")) {
        // The colour is the word just before the last " - 0" in the recorded call. The search for
        // the blank in front of it starts one character before that mark.
        const size_t end = q.rfind(" - 0");
        const size_t start = q.rfind(' ', end - 1);
        colours.push_back(q.substr(start + 1, end - start - 1));
    }
    EXPECT_EQ(colours, (std::vector<std::string>{"240,240,240", "240,240,240", "200,200,200", "225,225,225",
                                                 "255,255,255"}));
    // A ramp longer than the text colours only the characters there are.
    count = 3;
    // The assignment yields the variable itself, so this passes the address of on with its value
    // now 0.
    box->HandleMessage(GUIM_SETTYPEOUT, &(on = 0), nullptr);
    box->HandleMessage(GUIM_SETTEXT, const_cast<char*>("ab"), nullptr);
    device_.clearCalls();
    box->Draw();
    // Three ramp colours meet two characters, and the ramp must not reach back before the start of
    // the text.
    EXPECT_EQ(device_.countOf("drawTexturedQuad"), 2);
}

TEST_F(TextBoxTest, GetTextNeedsRoomForTheClosingZero) {
    Recorder r("IDD_R DIALOG 0, 0, 300, 100\nBEGIN\n EDITTEXT IDC_E, 10, 10, 100, 16, x\nEND\n");
    r.SendMessage("IDC_E", GUIM_SETTEXT, const_cast<char*>("abcd"), nullptr);
    // Filled with z, so the closing zero after "abcd" can only come from the call.
    char buffer[8] = "zzzzzzz";
    // Four characters and the zero need 5 bytes, so 4 is turned down and 5 is enough.
    int32_t size = 4;
    EXPECT_EQ(r.SendMessage("IDC_E", GUIM_GETTEXT, buffer, &size), GUIM_NOTHANDLED);
    size = 5;
    EXPECT_EQ(r.SendMessage("IDC_E", GUIM_GETTEXT, buffer, &size), GUIM_HANDLED);
    EXPECT_STREQ(buffer, "abcd");
    // The length leaves out the closing zero, so a caller has to add 1 to it for the buffer size.
    EXPECT_EQ(r.SendMessage("IDC_E", GUIM_GETTEXTLENGTH, nullptr, nullptr), 4);
    // An edit control does not take the type-out message, unlike the LTEXT control in the type-out
    // test.
    EXPECT_EQ(r.SendMessage("IDC_E", GUIM_SETTYPEOUT, &size, nullptr), GUIM_NOTHANDLED);
}

TEST_F(TextBoxTest, RightAlignedTextEndsAtTheRightEdge) {
    Recorder r("IDD_R DIALOG 0, 0, 300, 100\nFONT 3\nBEGIN\n RTEXT \"Story\", IDC_T, 10, 10, 100, 16\nEND\n");
    device_.clearCalls();
    r.Draw();
    const auto quads = device_.callsOf("drawTexturedQuad");
    ASSERT_EQ(quads.size(), 5u);
    // Five cells of 8 with a 1-pixel gap: the first at 10 + 100 - 45, the last ending at 109.
    EXPECT_EQ(quads[0].rfind("drawTexturedQuad 65 ", 0), 0u) << quads[0];
    // The last cell starts at 65 + 4 * 9 = 101 and is 8 wide, so it ends at 109. The gap after it
    // takes the last pixel before the edge at 110.
    EXPECT_EQ(quads[4].rfind("drawTexturedQuad 101 ", 0), 0u) << quads[4];
    EXPECT_NE(quads[4].find(" 109 "), std::string::npos);
}

TEST_F(TextBoxTest, TheMouseSelectsByTheNearestCharacter) {
    Recorder r("IDD_R DIALOG 0, 0, 300, 100\nFONT 3\nBEGIN\n EDITTEXT IDC_E, 10, 10, 100, 16, x\nEND\n");
    auto* box = static_cast<TextBox*>(r.widgets[0]);
    box->HandleMessage(GUIM_SETTEXT, const_cast<char*>("abcdef"), nullptr);
    // Character k starts at 13 + 9k; 4.5 cells in goes down, 4.6 up.
    box->OnLButtonDown(At(13 + 40, 15, 1));  // 40 / 9 = 4.44
    EXPECT_EQ(box->caret, 4);
    box->OnLButtonDown(At(13 + 14, 15, 1));  // 14 / 9 = 1.56
    box->OnLButtonUp(At(13 + 14, 15));
    // The first press, at 4, was never released, and the second lands on 2 because 1.56 rounds up.
    // The selection holds the smaller index first, whichever way the mouse went, while the caret
    // stays at 2.
    EXPECT_EQ(box->selStart, 2);
    EXPECT_EQ(box->selEnd, 4);
    EXPECT_EQ(box->caret, 2);
    box->OnDoubleClick(At(13, 15, 1));
    // A double click selects all six characters, wherever in the text it falls.
    EXPECT_EQ(box->selStart, 0);
    EXPECT_EQ(box->selEnd, 6);
    box->SetFocus();
    // Taking the focus must not undo the selection.
    EXPECT_EQ(box->selEnd, 6);
}

}  // namespace
