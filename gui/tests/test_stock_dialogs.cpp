// The stock dialogs run in a window manager with scripted clicks and keys: message box answers,
// replacing a box, the choice list's OK, the edit box's empty text, the text list's auto-close,
// the list select's Enter, the file select's listing and the list-from-text helper.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui/list_box.h"
#include "gui/push_button.h"
#include "gui/stock_dialogs.h"
#include "flight/services.h"
#include "foundation/clocks.h"
#include "gui/tests/support_gui.h"
#include "platform/files.h"
#include "platform/input.h"

namespace {

// A full-screen window that records what its children answered.
class Owner : public Window {
public:
    Owner() { SeekWindowEntry(kWindowDefinitions, "IDD_BLANK", false); }
    // Answers are stored in the order they arrive, and the base method is not called. A test
    // compares the whole vector, so a missing, extra or repeated answer shows up as well as a
    // wrong code.
    void OnChildClosed(uint8_t tag, int code) override { answers.push_back({tag, code}); }
    struct Answer {
        uint8_t tag;
        int code;
        // Needed by EXPECT_EQ, which compares whole vectors of answers.
        bool operator==(const Answer&) const = default;
    };
    std::vector<Answer> answers;
};

class StockDialogs : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        wm.reset(new WindowManager(&pointer_));
        // The tests drive the frames with Step and the clock with Tick, so the manager's own
        // pacing is switched off.
        wm->pacing = 0;
        ownerWindow.reset(new Owner);
        owner = ownerWindow.get();
        // The manager gets a bare pointer. ownerWindow still owns the window, which is why
        // deleteOnClose is not set on it.
        wm->AddWindow(owner);
    }
    void TearDown() override {
        // A test may have reset the manager already. The owner would then still point at the freed
        // manager when DeleteMessageBox runs on the next line, so the pointer is cleared first.
        if (!wm) ownerWindow->manager = nullptr;
        // The box goes while the manager still exists, so that it can be taken off the stack or
        // the waiting list. The manager follows, and the owner it points to goes last.
        ownerWindow->DeleteMessageBox();
        wm.reset();
        ownerWindow.reset();
        GuiTest::TearDown();
    }
    // Presses and releases the pointer over a control of a window, one frame each.
    void Click(Window* w, const char* id) {
        // The press and the release fall in separate Steps, with the pointer at the middle of the
        // control. A failed ASSERT here leaves only this helper, and the calling test goes on.
        int32_t x = 0, y = 0, cw = 0, ch = 0;
        ASSERT_EQ(w->GetControlRect(id, &x, &y, &cw, &ch), 0) << id;
        pointer_.SetPosition(x + cw / 2, y + ch / 2);
        plat::nullinput::SetMouseButton(0, true);
        wm->Step();
        Tick(2);
        plat::nullinput::SetMouseButton(0, false);
        wm->Step();
        Tick(30);  // no double click with the next one
    }
    // The cast is unchecked, so id must name a push button that exists in w.
    bool Disabled(Window* w, const char* id) { return static_cast<PushButton*>(w->FindWidget(id))->disabled != 0; }
    // Compares addresses only and does not look inside w, so a box that has already closed can be
    // asked about.
    bool OnStack(Window* w) {
        for (int32_t i = 0; i < wm->WindowCount(); ++i)
            if (wm->WindowAt(i) == w) return true;
        return false;
    }

    // Declared before wm, so that plain member destruction would also take the manager down before
    // the window it points to.
    std::unique_ptr<Owner> ownerWindow;
    Owner* owner = nullptr;
    std::unique_ptr<WindowManager> wm;
};

TEST_F(StockDialogs, MessageBoxAnswers) {
    // The same button id carries a different meaning for each kind: the first button is OK for
    // kBoxOk and Yes for kBoxYesNo. Each row therefore checks the label together with the code.
    struct Case {
        uint8_t kind;
        const char* button;
        int code;
        const char* label;
    } cases[] = {
        {kBoxOk, "N16IDC_FIRST", CLOSE_OK, "OK"},         {kBoxOkCancel, "N16IDC_FIRST", CLOSE_OK, "OK"},
        {kBoxOkCancel, "N16IDC_SECOND", CLOSE_CANCEL, "Cancel"}, {kBoxYesNo, "N16IDC_FIRST", CLOSE_YES, "Yes"},
        {kBoxYesNo, "N16IDC_SECOND", CLOSE_NO, "No"},      {kBoxYesNoCancel, "N16IDC_THIRD", CLOSE_CANCEL, "Cancel"},
        {kBoxYesNoCancel, "N16IDC_SECOND", CLOSE_NO, "No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + c.button);
        owner->answers.clear();
        owner->MessageBox("Really?", "Question", c.kind, 7);
        // Read again on each pass, because every MessageBox call replaces the box left over from
        // the pass before.
        Window* box = owner->messageBox;
        ASSERT_TRUE(OnStack(box));
        EXPECT_STREQ(box->caption, "Question");
        EXPECT_EQ(box->font, 3);
        EXPECT_STREQ(static_cast<PushButton*>(box->FindWidget(c.button))->text, c.label);
        auto* text = static_cast<TextBox*>(box->FindWidget("IDC_TEXT"));
        EXPECT_EQ(text->Text(), "Really?");
        EXPECT_TRUE(text->noBackground);
        Click(box, c.button);
        EXPECT_EQ(owner->answers, (std::vector<Owner::Answer>{{7, c.code}}));
        EXPECT_FALSE(OnStack(box));
        EXPECT_EQ(owner->messageBox, box);  // the owner keeps it until the next one
    }
    // The close box answers 6.
    owner->answers.clear();
    owner->MessageBox("Really?", "", kBoxYesNo, 1);
    // The command is sent directly instead of being clicked, so this checks the answer code and
    // not where the close button lies.
    owner->messageBox->OnCommand(kCloseButtonId, GUIN_CLICKED);
    EXPECT_EQ(owner->answers, (std::vector<Owner::Answer>{{1, CLOSE_BOX}}));
}

TEST_F(StockDialogs, ASecondBoxReplacesTheFirst) {
    owner->MessageBox("one", "", kBoxOk, 1);
    owner->MessageBox("two", "", kBoxOkCancel, 2);
    EXPECT_EQ(wm->WindowCount(), 2);  // the owner and the second box only
    // The box was added after the owner and is found at index 0, so index 0 is the top of the
    // stack.
    EXPECT_EQ(wm->WindowAt(0), owner->messageBox);
    EXPECT_EQ(static_cast<TextBox*>(owner->messageBox->FindWidget("IDC_TEXT"))->Text(), "two");
    Click(owner->messageBox, "N16IDC_SECOND");
    // Only tag 2 appears: the first box was replaced without reporting an answer for tag 1.
    EXPECT_EQ(owner->answers, (std::vector<Owner::Answer>{{2, CLOSE_CANCEL}}));
    // A box that waits (its owner is not on the stack while a modal window is on top) leaves
    // the waiting list when it is replaced.
    owner->MessageBox("modal", "", kBoxOk, 3);
    Owner offStack;
    // This owner is never added to the manager, so the pointer it needs for opening boxes is set
    // by hand.
    offStack.manager = wm.get();
    offStack.MessageBox("waiting", "", kBoxOk, 1);
    EXPECT_EQ(wm->WaitingCount(), 1);
    offStack.MessageBox("again", "", kBoxOk, 1);
    // Still 1, because the old box left the list as the new one joined it. A stale entry would
    // make it 2.
    EXPECT_EQ(wm->WaitingCount(), 1);
    // offStack is a local and dies before TearDown resets the manager, so its box has to leave the
    // waiting list here.
    offStack.DeleteMessageBox();
    EXPECT_EQ(wm->WaitingCount(), 0);
}

TEST_F(StockDialogs, AManagerEndsWithAWindowAndItsOpenBox) {
    // The window's deletion takes its box off the stack the manager is taking down.
    auto* a = new Owner;
    // Leaves the freeing to the manager; the test has no delete of its own for a or b.
    a->deleteOnClose = 1;
    auto* b = new Owner;
    b->deleteOnClose = 1;
    wm->AddWindow(a);
    a->MessageBox("open", "", kBoxOk, 1);
    wm->AddWindow(b);
    // The three are the fixture's owner, a and the box of a. The window b is counted as waiting
    // instead.
    EXPECT_EQ(wm->WindowCount(), 3);
    EXPECT_EQ(wm->WaitingCount(), 1);  // b waits behind the modal box
    wm.reset();  // a, b and the box are freed once each (the sanitizer build checks)
}

TEST_F(StockDialogs, ChoiceListNeedsASelection) {
    auto* w = new ChoiceListWindow(true);
    w->deleteOnClose = 1;
    w->SetOwner(3, owner);
    // Checked before AddWindow, so the centring on a 640 by 480 screen does not depend on the
    // window being on the stack.
    EXPECT_EQ(w->x, (640 - w->width) / 2);
    EXPECT_EQ(w->y, (480 - w->height) / 2);
    wm->AddWindow(w);
    w->SetListText("alpha\nbeta", 0);
    EXPECT_TRUE(Disabled(w, "N18IDC_OK"));
    auto* list = static_cast<ListBox*>(w->FindWidget("IDC_LIST"));
    // Click would aim at the middle of the list, which may lie below its two rows. This point is 8
    // pixels under the top edge, on the first row.
    pointer_.SetPosition(list->x + 20, list->y + 8);
    plat::nullinput::SetMouseButton(0, true);
    wm->Step();
    plat::nullinput::SetMouseButton(0, false);
    wm->Step();
    Tick(30);
    EXPECT_FALSE(Disabled(w, "N18IDC_OK"));
    // Emptying the list also drops the selection, so OK has to be disabled again.
    list->HandleMessage(GUIM_RESETCONTENT, nullptr, nullptr);
    EXPECT_TRUE(Disabled(w, "N18IDC_OK"));
    Click(w, "N18IDC_CANCEL");
    EXPECT_EQ(owner->answers, (std::vector<Owner::Answer>{{3, CLOSE_CANCEL}}));
}

TEST_F(StockDialogs, AnEmptyEditBoxIgnoresEnter) {
    // deleteOnClose stays unset, so the test can still read the window's text after it has closed
    // and must delete it itself.
    auto* w = new EditBoxWindow;
    w->SetOwner(5, owner);
    w->SetTitle("Ship name");
    w->SetPrompt("Name");
    w->SetMaxLength(29);
    wm->AddWindow(w);
    EXPECT_STREQ(w->caption, "Ship name");
    EXPECT_EQ(static_cast<TextBox*>(w->FindWidget("IDC_EDIT"))->maxLength, 29);
    EXPECT_TRUE(Disabled(w, "N16IDC_OK"));
    // Character 13 is Enter. With no text typed the window must stay open and report nothing.
    InputQueues::PushChar(13);
    wm->Step();
    EXPECT_TRUE(owner->answers.empty());
    for (int c : {65, 120, 13}) InputQueues::PushChar(uint8_t(c));  // A, x, Enter
    // One Step takes all three queued characters in order, so the Enter already finds "Ax" in the
    // box.
    wm->Step();
    EXPECT_STREQ(w->text, "Ax");
    EXPECT_EQ(owner->answers, (std::vector<Owner::Answer>{{5, CLOSE_ACCEPT}}));
    delete w;
}

TEST_F(StockDialogs, ATextListClosesItselfWhenItsTimeHasPassed) {
    auto* w = new TextListWindow("IDD_GEN_LIST_MED");
    w->deleteOnClose = 1;
    w->SetOwner(4, owner);
    wm->AddWindow(w);
    // An absolute time on the centisecond clock, three seconds from now, and not a duration.
    w->autoCloseTime = int32_t(GetCentiseconds()) + 300;
    int frames = 0;
    // The limit of 200 frames ends the loop even if the window never closes.
    while (owner->answers.empty() && frames < 200) {
        Tick(4);
        wm->Step();
        ++frames;
    }
    // 300 ticks are 75 frames of 4 ticks; the window closes on the first frame past them.
    EXPECT_EQ(frames, 76);
    EXPECT_EQ(owner->answers, (std::vector<Owner::Answer>{{4, CLOSE_BOX}}));
}

TEST_F(StockDialogs, AListSelectClosesWithOneOnEnter) {
    auto* w = new ListSelectWindow;
    w->SetOwner(6, owner);
    // Makes room for indices 0 and 1 before the texts are set.
    w->AllocItems(2);
    w->SetItemText(0, "first");
    w->SetItemText(1, "second");
    w->SetTitle("Pick");
    w->ShowItems();
    wm->AddWindow(w);
    auto* list = static_cast<ListBox*>(w->FindWidget("IDC_LIST"));
    EXPECT_EQ(list->Count(), 2);
    EXPECT_STREQ(w->caption, "Pick");
    // One row down is a line height plus 6 pixels, so this press lands on the second row, index 1.
    list->OnLButtonDown(At(list->x + 20, list->y + 8 + list->lineHeight + 6, 1));
    // The release is away from the row, and the choice made by the press stays.
    list->OnLButtonUp(At(0, 0));
    EXPECT_EQ(w->selectedIndex, 1);
    EXPECT_STREQ(w->chosenText, "second");
    EXPECT_EQ(static_cast<TextBox*>(w->FindWidget("IDC_EDIT"))->Text(), "second");
    InputQueues::PushChar(13);
    wm->Step();
    EXPECT_EQ(owner->answers, (std::vector<Owner::Answer>{{6, CLOSE_ACCEPT}}));
    delete w;
}

TEST_F(StockDialogs, AFileSelectListsMatchingFilesWhateverTheirCase) {
    char folder[] = "/tmp/qv_files_XXXXXX";
    // mkdtemp writes the final name over the X characters, so folder has to be a writable array.
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Set before ResetFolders, so that the folders are worked out again from the temporary
    // directory.
    setenv("QUORVANE_HOME", folder, 1);
    plat::ResetFolders();
    const std::string longName = std::string(100, 'n') + ".sav";
    for (const std::string& name : {std::string("b.SAV"), std::string("a.sav"), std::string("Z.Sav"),
                                    std::string("c.txt"), longName}) {
        const std::string path = std::string(folder) + "/" + name;
        ASSERT_TRUE(plat::WriteFileAtomic(path, "x", 1));
    }
    auto* w = new FileSelectWindow;
    EXPECT_STREQ(w->title, "Select File");
    EXPECT_STREQ(w->pattern, "*.*");
    w->SetPattern("*.sav");
    w->SetOwner(9, owner);
    wm->AddWindow(w);
    auto* list = static_cast<ListBox*>(w->FindWidget("IDC_LIST"));
    std::vector<std::string> rows;
    for (int32_t i = 0; i < list->Count(); ++i) rows.push_back(list->RowText(i));
    // The order ignores case as well. By byte value "Z.Sav" would come first, since Z is 90 and a
    // is 97.
    EXPECT_EQ(rows, (std::vector<std::string>{"a.sav", "b.SAV", "Z.Sav"}));  // the 104-character name left out
    EXPECT_STREQ(w->caption, "Select File");
    // The window is still open and the test owns it, so the manager must drop its pointer before
    // the delete.
    wm->Forget(w);
    delete w;
    for (const char* name : {"b.SAV", "a.sav", "Z.Sav", "c.txt"}) plat::RemoveFile(std::string(folder) + "/" + name);
    plat::RemoveFile(std::string(folder) + "/" + longName);
    // rmdir removes only an empty directory, so every file written above has to be removed first.
    rmdir(folder);
}

TEST_F(StockDialogs, FillListFromTextTrimsAndPadsEachLineAndLeavesTheTextAlone) {
    auto* w = new TextListWindow("IDD_GEN_LIST_MED");
    auto* list = static_cast<ListBox*>(w->FindWidget("IDC_LIST"));
    // The message name speaks of lines, but the answer is used here as the number of characters
    // that fit in a row.
    const int32_t width = list->HandleMessage(GUIM_GETVISIBLELINES, nullptr, nullptr);
    ASSERT_GT(width, 10);
    // A long line that must wrap, and a line with leading blanks.
    std::string text = std::string(size_t(width - 4), 'a') + " tail\n   indented";
    const std::string before = text;
    // The first line is width - 4 letters plus the five characters of " tail", one more than the
    // width, so it breaks at the blank. The last argument is the number of blanks added to each
    // row.
    FillListFromText(text.c_str(), w, "IDC_LIST", 2);
    EXPECT_EQ(text, before);
    std::vector<std::string> rows;
    for (int32_t i = 0; i < list->Count(); ++i) rows.push_back(list->RowText(i));
    EXPECT_EQ(rows, (std::vector<std::string>{std::string(size_t(width - 4), 'a') + "  ", "tail  ", "indented  "}));
    EXPECT_EQ(list->scrollY, 0);
    // The type-out look.
    SetTypeOutListStyle(w, "IDC_LIST");
    SpeedUpListTypeOut(w, "IDC_LIST");
    EXPECT_TRUE(w->backgroundWindow);
    EXPECT_EQ(list->extraWidth, -3);
    EXPECT_EQ(list->typeOutColours.size(), 12u);
    EXPECT_TRUE(list->noBackground);
    // Read from the text box of row 0, so rows that were filled earlier take the new interval too.
    EXPECT_EQ(list->rows[0].box->typeInterval, 40);
    // The window was never given to the manager, so the test frees it.
    delete w;
}

TEST_F(StockDialogs, TheBackWindowRunsItsCallbackAndEndsTheLoop) {
    static int calls = 0;
    // A static keeps its value when the test is repeated in one process, so it is set back to zero
    // here.
    calls = 0;
    auto* w = new BackWindow;
    w->deleteOnClose = 1;
    // The lambda captures nothing; it can reach calls because that is a static.
    w->callback = [] { ++calls; };
    EXPECT_TRUE(w->backgroundWindow);
    wm->AddWindow(w);
    w->OnCommand("N18IDC_BACK", GUIN_CLICKED);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(wm->stop);
}

}  // namespace
