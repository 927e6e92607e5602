// The window manager: presses and double clicks, keys and Escape, waiting windows, the window
// limit, drops, pacing, uncovered areas, tooltips, focus and the in-flight manager stack.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/fileparse.h"
#include "flight/services.h"
#include "foundation/pump.h"
#include "gui/tests/support_gui.h"
#include "platform/input.h"

namespace {

// A real window, built from a one-line script, that logs its input as text. The input handlers do
// not call the base class, so presses and keys have no effect beyond the log; Update does call it.
class Rec : public Window {
public:
    // The rectangle is given as script text. Without framed the window has no style line, which
    // matters to the tests on uncovered areas.
    explicit Rec(const char* rect = "0, 0, 640, 480", bool framed = false) {
        const std::string text = std::string("IDD_R DIALOG ") + rect + (framed ? "\nSTYLE DS_MODALFRAME" : "") + "\nBEGIN\nEND\n";
        FileParse parser(FileParseBytes{text.data(), int32_t(text.size())});
        BuildFromScript(parser, "IDD_R", false, true);
    }
    void OnLButtonDown(MouseState*) override { log.push_back("down"); }
    void OnLButtonUp(MouseState*) override { log.push_back("up"); }
    void OnLDoubleClick(MouseState*) override { log.push_back("double"); }
    void OnRButtonDown(MouseState*) override { log.push_back("rdown"); }
    void OnRButtonUp(MouseState*) override { log.push_back("rup"); }
    void OnChar(uint8_t c) override { log.push_back(std::string("char ") + char(c)); }
    void OnKeyDown(uint8_t k) override { log.push_back("key " + std::to_string(k)); }
    // The count is logged at the moment of the call, which shows that the record is still filled
    // when the source hears of the drop.
    void DragDone(DragRecord* r, Window* target) override {
        log.push_back(std::string("dragdone ") + (target ? "target" : "none") + " " + std::to_string(r->count));
    }
    // Makes the frame appear to take frameTicks ticks of 10 ms each. clockToAdvance has to be set
    // whenever frameTicks is not zero, as the pointer is not checked. EndLoop from here lets
    // RunModal finish after this one frame.
    void Update() override {
        if (frameTicks) clockToAdvance->ms += uint32_t(frameTicks) * 10;
        if (stopAfterUpdate && manager) manager->EndLoop();
        Window::Update();
    }
    std::vector<std::string> log;
    int frameTicks = 0;
    bool stopAfterUpdate = false;
    TestClock* clockToAdvance = nullptr;
};

class Manager : public GuiTest {
protected:
    // The middle of the screen lies inside the default full-screen window, so presses reach it
    // unless a test moves the pointer.
    void SetUp() override {
        GuiTest::SetUp();
        pointer_.SetPosition(320, 240);
    }
    // The state stays as set until the next call, so several steps in a row see the same button
    // held. Button 0 is the left one, 1 the right one.
    void Hold(bool left, bool right = false) {
        plat::nullinput::SetMouseButton(0, left);
        plat::nullinput::SetMouseButton(1, right);
    }
};

// The gap is counted from the last frame that saw the button down, not from the release: the
// release comes 2 ticks later and the next press gap - 2 after that. At 19 ticks it is a double
// click, at 20 an ordinary press.
TEST_F(Manager, APressNineteenTicksAfterTheLastHeldFrameIsADoubleClick) {
    for (int gap : {19, 20}) {
        SCOPED_TRACE(gap);
        WindowManager wm(&pointer_);
        // With pacing off a step adds no waits of its own, so the ticks between the presses are
        // exactly those the test gives.
        wm.pacing = 0;
        auto* w = new Rec;
        // The tests in this fixture do not delete their heap windows; they mark them
        // deleteOnClose. Windows on the stack leave the mark unset.
        w->deleteOnClose = 1;
        wm.AddWindow(w);
        Hold(true);
        wm.Step();
        Tick(2);
        Hold(false);
        wm.Step();
        Tick(gap - 2);
        Hold(true);
        wm.Step();
        EXPECT_EQ(w->log, (std::vector<std::string>{"down", "up", gap < 20 ? "double" : "down"}));
    }
}

// The first frame gives "down", the second "up" and "rdown". In the third both buttons are held,
// and the right press is released instead of a new left press beginning.
TEST_F(Manager, BothButtonsHeldReleaseBothWindows) {
    WindowManager wm(&pointer_);
    wm.pacing = 0;
    auto* w = new Rec;
    w->deleteOnClose = 1;
    wm.AddWindow(w);
    Hold(true);
    wm.Step();
    Hold(false, true);
    wm.Step();
    Hold(true, true);
    wm.Step();
    EXPECT_EQ(w->log, (std::vector<std::string>{"down", "up", "rdown", "rup"}));
    EXPECT_EQ(wm.pressedWindow, nullptr);
    EXPECT_EQ(wm.rightPressedWindow, nullptr);
}

// The callback is a plain function and cannot capture anything, so it counts in a global, which
// the test resets before use.
int g_hotkeyCalls = 0;
void Hotkey(uint8_t) { ++g_hotkeyCalls; }

// Everything is queued before the loop starts. Key 30 reaches the window, key 1 is Escape and runs
// the hotkey once, and then key 31 and the character are not delivered.
TEST_F(Manager, EscapeEndsTheLoopInItsFrameAfterTheHotkeyAndDropsTheCharacters) {
    WindowManager wm(&pointer_);
    wm.pacing = 0;
    wm.escapeStops = 1;
    g_hotkeyCalls = 0;
    wm.RegisterHotkey(1, Hotkey);
    auto* w = new Rec;
    w->deleteOnClose = 1;
    wm.AddWindow(w);
    InputQueues::PushKey(30);
    InputQueues::PushKey(1);
    InputQueues::PushKey(31);
    InputQueues::PushChar('a');
    // Set by hand so that the check for 0 after the loop proves it was cleared.
    ProgramWindowState().lastKey = 31;
    EXPECT_EQ(wm.RunModal(), 0);
    EXPECT_EQ(g_hotkeyCalls, 1);
    EXPECT_EQ(w->log, std::vector<std::string>{"key 30"});
    // Whatever was left over is dropped, not kept for the next loop.
    EXPECT_EQ(InputQueues::KeyCount(), 0);
    EXPECT_EQ(InputQueues::CharCount(), 0);
    EXPECT_EQ(ProgramWindowState().lastKey, 0);
}

// Keys 0 to 254 fill the 255 places. Binding 7 again reuses its entry, while 255 would need one
// more and is left out.
TEST_F(Manager, AKeyBoundAgainTakesTheNewCallbackAndA256thKeyIsRefused) {
    WindowManager wm(&pointer_);
    for (int k = 0; k < 255; ++k) wm.RegisterHotkey(uint8_t(k), Hotkey);
    wm.RegisterHotkey(7, Hotkey);
    EXPECT_EQ(wm.hotkeys.size(), 255u);
    wm.RegisterHotkey(255, Hotkey);
    EXPECT_EQ(wm.hotkeys.size(), 255u);
}

// The window added last is on top. It gets both the key and the character, and the one below gets
// neither, although it covers the same screen.
TEST_F(Manager, KeysAndCharactersGoToTheTopWindow) {
    WindowManager wm(&pointer_);
    wm.pacing = 0;
    auto* below = new Rec;
    auto* top = new Rec;
    below->deleteOnClose = top->deleteOnClose = 1;
    wm.AddWindow(below);
    wm.AddWindow(top);
    InputQueues::PushKey(1);  // without Escape-stops, Escape is an ordinary key
    InputQueues::PushChar('z');
    wm.Step();
    EXPECT_EQ(top->log, (std::vector<std::string>{"key 1", "char z"}));
    EXPECT_TRUE(below->log.empty());
    EXPECT_EQ(wm.stop, 0);
}

TEST_F(Manager, AWindowWaitsBehindAnOwnedTopWindow) {
    Rec a, box, later, child;  // outlive the manager
    WindowManager wm(&pointer_);
    wm.pacing = 0;
    wm.AddWindow(&a);
    box.SetOwner(1, &a);
    wm.AddWindow(&box);
    // This window has no owner and the top one, box, has, so it is put in the waiting list: two
    // windows on the stack, one waiting.
    wm.AddWindow(&later);
    EXPECT_EQ(wm.WindowCount(), 2);
    EXPECT_EQ(wm.WaitingCount(), 1);
    // A window whose owner is on the stack goes on at once.
    child.SetOwner(2, &a);
    wm.AddWindow(&child);
    EXPECT_EQ(wm.WindowAt(0), &child);
    // A step alone does not bring the waiting window on, as the top window, now child, is still an
    // owned one.
    wm.Step();
    EXPECT_EQ(wm.WaitingCount(), 1);
    child.Close(1);
    box.Close(1);
    // With both owned windows gone, a is on top and has no owner, so later comes on above it and
    // takes over as the active window. Index 0 is the top of the stack.
    wm.Step();
    EXPECT_EQ(wm.WaitingCount(), 0);
    EXPECT_EQ(wm.WindowAt(0), &later);
    EXPECT_EQ(wm.WindowCount(), 2);
    EXPECT_EQ(later.active, 1);
    EXPECT_EQ(a.active, 0);
}

// Fatal errors reach the tests as a GuiFatal exception. extra is destroyed before wm, so the
// refusal must leave it off the stack, or the manager would keep a pointer to a dead window.
TEST_F(Manager, TheFiftiethWindowIsAcceptedAndTheFiftyFirstFatal) {
    WindowManager wm(&pointer_);
    for (int i = 0; i < 50; ++i) {
        auto* w = new Rec("0, 0, 10, 10");
        w->deleteOnClose = 1;
        wm.AddWindow(w);
    }
    EXPECT_EQ(wm.WindowCount(), 50);
    Rec extra("0, 0, 10, 10");
    try {
        wm.AddWindow(&extra);
        FAIL();
    } catch (const GuiFatal& f) {
        EXPECT_EQ(f.message, "Error 186: Window Limit Exceeded");
        EXPECT_EQ(f.function, "AddWindow");
    }
}

TEST_F(Manager, ADropOverNoWindowStillEndsTheDragAndFreesTheRecord) {
    WindowManager wm(&pointer_);
    wm.pacing = 0;
    auto* source = new Rec("0, 0, 100, 100");
    source->deleteOnClose = 1;
    wm.AddWindow(source);
    // Each part of the record is its own heap block, and the test frees none of them: the end of
    // the drag has to do so and leave the record empty.
    DragRecord* r = wm.GetDragRecord();
    r->count = 1;
    r->kinds = static_cast<uint8_t*>(std::calloc(1, 1));
    r->items = static_cast<void**>(std::calloc(1, sizeof(void*)));
    r->items[0] = std::calloc(1, 8);
    r->displayText = static_cast<char*>(std::calloc(1, 4));
    wm.StartDragging(source);
    // Outside the source's 100 by 100 pixels and over no other window, so the release finds no
    // target. DragDone is still called, with a null target and the count of 1.
    pointer_.SetPosition(300, 300);
    Hold(true);
    wm.Step();
    EXPECT_TRUE(wm.dragging);
    EXPECT_EQ(wm.currentCursor, &wm.dragCursor);
    Hold(false);
    wm.Step();
    EXPECT_FALSE(wm.dragging);
    EXPECT_EQ(source->log, std::vector<std::string>{"dragdone none 1"});
    EXPECT_EQ(wm.GetDragRecord()->count, 0);
    EXPECT_EQ(wm.GetDragRecord()->items, nullptr);
    EXPECT_EQ(wm.currentCursor, &wm.normalCursor);
}

// A frame lasts 4 ticks, or 40 ms. After 1 tick of work 30 ms remain: one sleep of 20, then ten of
// 1 ms for the last tick. After 3 ticks just those ten are left, and after 5 there is nothing to
// wait for.
TEST_F(Manager, FramesArePacedToFourTicks) {
    struct Case {
        int ticks;
        std::vector<uint32_t> sleeps;
    } cases[] = {
        {1, {20, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {3, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        WindowManager wm(&pointer_);
        auto* w = new Rec;
        w->deleteOnClose = 1;
        w->frameTicks = c.ticks;
        w->clockToAdvance = &clock_;
        w->stopAfterUpdate = true;
        wm.AddWindow(w);
        // Cleared here so that the list holds the sleeps of the loop alone.
        clock_.sleeps.clear();
        wm.RunModal();
        EXPECT_EQ(clock_.sleeps, c.sleeps);
    }
}

// The frameless window covers the whole screen and yet does not count. The rest is cut into
// columns at the windows' left and right edges: in the column from 250 to 300 the two windows
// together cover rows 100 to 250, which leaves 0 to 100 and 250 to 480.
TEST_F(Manager, UncoveredAreasOfTwoFramedWindows) {
    Rec a("100, 100, 200, 100", true), b("250, 150, 100, 100", true), frameless("0, 0, 640, 480");
    WindowManager wm(&pointer_);
    wm.AddWindow(&frameless);
    wm.AddWindow(&a);
    wm.AddWindow(&b);
    std::vector<ScreenRect> areas = wm.UncoveredAreas();
    auto order = [](const ScreenRect& p, const ScreenRect& q) {
        return std::tie(p.x, p.y, p.w, p.h) < std::tie(q.x, q.y, q.w, q.h);
    };
    // Both lists are sorted, so the order in which the areas are found is not part of the test.
    std::sort(areas.begin(), areas.end(), order);
    std::vector<ScreenRect> expected = {{0, 0, 100, 480},   {100, 0, 150, 100},  {100, 200, 150, 280},
                                        {250, 0, 50, 100},  {250, 250, 50, 230}, {300, 0, 50, 150},
                                        {300, 250, 50, 230}, {350, 0, 290, 480}};
    std::sort(expected.begin(), expected.end(), order);
    EXPECT_EQ(areas, expected);
    // A window partly off the screen is first cut to start at 0.
    a.SetPosition(-50, -20);
    b.hidden = 1;
    // hidden is written directly as a field, so the areas are marked for a new calculation by
    // hand.
    wm.MarkAreasDirty();
    int64_t covered = 640 * 480;
    for (const ScreenRect& r : wm.UncoveredAreas()) covered -= int64_t(r.w) * r.h;
    // The first window keeps 150 by 80 of its 200 by 100 pixels on the screen. The second still
    // counts with its 100 by 100 although it is hidden, and the two do not overlap.
    EXPECT_EQ(covered, int64_t(150) * 80 + 10000);
}

// The box begins 15 pixels below the pointer. Its size fits 7 pixels for each character of the
// longest line and 9 for each line, plus 6: "abc" gives 27 by 15, and "ab", "cdef" gives 34 by 24.
// Near an edge the box is moved, not cut: for 630 it starts at 639 - 27 = 612.
TEST_F(Manager, TheTooltipBoxStaysOnTheScreen) {
    struct Case {
        const char* text;
        int32_t px, py;
        int32_t box[4];
    } cases[] = {
        {"abc", 100, 100, {100, 115, 127, 130}},
        {"abc", 630, 470, {612, 464, 639, 479}},
        {"abc", -5, -20, {0, 0, 27, 15}},
        {"ab\ncdef", 10, 10, {10, 25, 44, 49}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t box[4];
        WindowManager::TooltipBox(c.text, c.px, c.py, box);
        EXPECT_EQ(std::vector<int32_t>(box, box + 4), std::vector<int32_t>(c.box, c.box + 4));
    }
}

// The cursor is the last image, so it lies over the windows. Without focus the step draws no image
// and does not flip; with the cursor hidden just its one image is missing, 12 instead of 13.
TEST_F(Manager, AFrameDrawsBackgroundWindowsCursorAndPresentsOnlyWithFocus) {
    Rec framed("100, 100, 200, 100", true);
    WindowManager wm(&pointer_);
    wm.pacing = 0;
    wm.SetBackground("10154");
    wm.AddWindow(&framed);
    device_.clearCalls();
    wm.Step();
    const auto images = device_.callsOf("drawImage");
    // The background in each uncovered area (four), the frame (eight), the cursor.
    ASSERT_EQ(images.size(), 13u);
    EXPECT_EQ(images[0], "drawImage 0 0 0x27aa 0 - 0");
    EXPECT_EQ(images.back(), "drawImage 320 240 0x2711 0 - 0");
    EXPECT_EQ(device_.countOf("flip"), 1);
    ProgramWindowState().hasFocus = 0;
    device_.clearCalls();
    wm.Step();
    EXPECT_EQ(device_.countOf("flip"), 0);
    EXPECT_EQ(device_.countOf("drawImage"), 0);
    wm.HideCursor(true);
    ProgramWindowState().hasFocus = 1;
    device_.clearCalls();
    wm.Step();
    EXPECT_EQ(device_.callsOf("drawImage").size(), 12u);
}

TEST_F(Manager, TheInFlightManagerStack) {
    WindowManager a(&pointer_), b(&pointer_);
    // On the heap, so that the destructor runs inside the try block. It throws while a is still
    // current, which works only because it is declared as able to throw; otherwise the program
    // would end.
    auto* stack = new DWMFreeFloat;
    stack->Push(&a);
    stack->Push(&b);
    EXPECT_EQ(stack->Current(), &b);
    // The count covers the managers set aside, not the current one.
    EXPECT_EQ(stack->Stacked(), 1);
    stack->Pop();
    EXPECT_EQ(stack->Current(), &a);
    try {
        delete stack;
        FAIL();
    } catch (const GuiFatal& f) {
        EXPECT_EQ(f.message, "Error 153: DWMFreeFloat is not empty!");
        EXPECT_EQ(f.function, "DWMFreeFloat::~DWMFreeFloat");
    }
    DWMFreeFloat empty;
    empty.Push(&a);
    // Popped again before the end of the test, since the destructor of a stack that is not empty
    // is a fatal error.
    empty.Pop();
    EXPECT_EQ(empty.Current(), nullptr);
    Rec w;
    empty.AddWaiting(&w);
    // w is destroyed before the stack, so it is taken back first. A second call on the empty list
    // gives null.
    EXPECT_EQ(empty.TakeWaiting(), &w);
    EXPECT_EQ(empty.TakeWaiting(), nullptr);
}

}  // namespace
