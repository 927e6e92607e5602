/*
 * Runs a stack of windows frame by frame, with windows[0] on top and the keyboard's target. A
 * frame pumps messages, hands out keys and pointer input, removes closed windows, lets waiting
 * ones in, draws and then waits for the frame's time to pass. Handlers mark a window closed, and
 * the removal comes after the input has been handed out. A top window with an owner blocks hover
 * and presses for those below and holds back unrelated new windows. Changes to the stack or to
 * positions set areasDirty, which makes the uncovered background be worked out again before it is
 * drawn.
 */
#include "gui/window_manager.h"

#include <cstdlib>
#include <cstring>

#include "engine/services.h"
#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/errors.h"
#include "foundation/pump.h"
#include "gui/window.h"
#include "media/services.h"
#include "platform/clock.h"

DWMFreeFloat* InFlightWindows = nullptr;

namespace {
constexpr uint32_t kNormalCursor = 10001, kDragCursor = 10031;
// Times here are in hundredths of a second: 20 is a fifth of a second, and the frame length of 4
// below gives 25 frames a second.
constexpr int32_t kDoubleClickTicks = 20;
constexpr int32_t kFrameTicks = 4;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kTooltipText = 254 | 169 << 8 | 4 << 16;
constexpr uint32_t kTooltipBox = 99 | 8 << 8 | 8 << 16;
constexpr int kDragFont = 3, kTooltipFont = 3;
}  // namespace

// Returns the current image and then advances, so each image is shown for hold + 1 calls: a hold
// of 0 changes it on each call, a hold of 2 on each third. An empty list gives 0.
uint32_t GuiCursor::Frame() {
    if (images.empty()) return 0;
    const uint32_t image = images[size_t(current) % images.size()];
    if (++counter > hold) {
        counter = 0;
        current = int32_t((size_t(current) + 1) % images.size());
    }
    return image;
}

int32_t WindowManager::Now() { return int32_t(GetCentiseconds()); }

// Uses the caller's pointer object without owning it. With no windows yet, the one full-screen
// rectangle is already correct, so areasDirty can start at 0.
WindowManager::WindowManager(MouseState* p) : pointer(p) {
    normalCursor.images = {kNormalCursor};
    dragCursor.images = {kDragCursor};
    areas.reserve(5);
    areas.push_back({0, 0, 640, 480});
    areasDirty = 0;
}

WindowManager::WindowManager() : WindowManager(new MouseState) {
    ownsPointer = 1;
    pointer->SetPosition(320, 240);
}

WindowManager::~WindowManager() {
    FreeDragRecord(&dragRecord);
    // Every window leaves the stack first: a window deleted here may delete a child (its
    // message box) that would otherwise be taken off this stack while it is walked.
    std::vector<Window*> owned;
    for (int32_t i = 0; i < windowCount; ++i) {
        windows[i]->manager = nullptr;
        // Windows without deleteOnClose are just let go; freeing them is left to their owner.
        if (windows[i]->deleteOnClose) owned.push_back(windows[i]);
        windows[i] = nullptr;
    }
    windowCount = 0;
    for (Window* w : waiting)
        if (w->deleteOnClose) owned.push_back(w);
    waiting.clear();
    for (Window* w : owned) delete w;
    if (ownsPointer) delete pointer;
}

// While the top window has an owner, a new window gets in just if its own owner is on the stack.
// With dialog B over A, a box owned by B opens at once, while a window without an owner goes to
// the waiting list, where it has no manager and gets no OnOpen until it is let in.
void WindowManager::AddWindow(Window* w) {
    if (windowCount > 0 && windows[0]->hasOwner) {
        bool ownerOnStack = false;
        for (int32_t i = 0; i < windowCount; ++i)
            if (windows[i] == w->owner) ownerOnStack = true;
        if (!ownerOnStack) {
            waiting.push_back(w);
            return;
        }
    }
    if (windowCount >= kMaxWindows) FatalError("Error 186: Window Limit Exceeded", "AddWindow");
    w->manager = this;
    w->Activate();
    // Done before the shift, while windows[0] is still the old top.
    if (windowCount > 0) windows[0]->Deactivate();
    for (int32_t i = windowCount; i > 0; --i) windows[i] = windows[i - 1];
    windows[0] = w;
    ++windowCount;
    // Called once the window is in place at the top with its manager set, so OnOpen may already
    // use both.
    w->OnOpen();
    areasDirty = 1;
}

// Takes a window off the stack and out of the waiting list without freeing it; the caller keeps
// it. A window found in neither place is left alone.
void WindowManager::Forget(Window* w) {
    for (int32_t i = 0; i < windowCount; ++i)
        if (windows[i] == w) {
            const uint8_t deleting = w->deleteOnClose;
            // RemoveAt deletes windows that carry this flag, so it is lowered for the call and put
            // back afterwards.
            w->deleteOnClose = 0;
            RemoveAt(i);
            w->deleteOnClose = deleting;
            break;
        }
    for (auto it = waiting.begin(); it != waiting.end();)
        it = (*it == w) ? waiting.erase(it) : it + 1;
}

void WindowManager::BringToFront(Window* w) {
    int32_t at = -1;
    for (int32_t i = 0; i < windowCount; ++i)
        if (windows[i] == w) at = i;
    // Covers both a window already on top and one not on the stack. Otherwise the rest keep their
    // order: bringing C forward in A, B, C gives C, A, B.
    if (at <= 0) return;
    windows[0]->Deactivate();
    for (int32_t i = at; i > 0; --i) windows[i] = windows[i - 1];
    windows[0] = w;
    w->Activate();
    areasDirty = 1;
}

// A key has one callback: registering it again replaces the old one. A null callback keeps the
// entry but makes the key do nothing.
void WindowManager::RegisterHotkey(uint8_t key, HotkeyCallback callback) {
    for (Hotkey& h : hotkeys)
        if (h.key == key) {
            h.callback = callback;
            return;
        }
    if (hotkeys.size() >= 255) {
        DebugTrace("hotkey %d refused: the table holds 255\n", key);
        return;
    }
    hotkeys.push_back({key, callback});
}

void WindowManager::SetBackground(const char* text) {
    // The text is the image number in decimal. Null or text without a leading number gives 0, and
    // the background is switched on all the same.
    backgroundImage = text ? std::atoi(text) : 0;
    backgroundOn = 1;
}

// info must not be null. The text is copied and its last byte forced to zero, so an overlong one
// is cut off. DrawFrame clears the request after showing it, so a tooltip that is to stay must be
// asked for on each frame.
void WindowManager::ShowTooltip(const TooltipInfo* info) {
    tooltip = *info;
    tooltip.text[sizeof tooltip.text - 1] = 0;
    tooltipPending = 1;
}

void WindowManager::StartDragging(Window* source) {
    dragging = 1;
    dragSourceWindow = source;
}

// The stack is searched from the top. A background window is returned just when no ordinary window
// holds the point, even if it stands higher in the stack.
Window* WindowManager::WindowUnderPointer() {
    Window* background = nullptr;
    for (int32_t i = 0; i < windowCount; ++i) {
        Window* w = windows[i];
        if (!w->ContainsPoint(pointer->cursorX, pointer->cursorY)) continue;
        if (w->backgroundWindow) {
            if (!background) background = w;
            continue;
        }
        return w;
    }
    return background;
}

void WindowManager::Keys() {
    WindowState& ws = ProgramWindowState();
    // Counted once, so keys queued by the handlers below wait for a later call.
    const int keys = InputQueues::KeyCount();
    bool stopped = false;
    for (int i = 0; i < keys; ++i) {
        uint8_t key = 0;
        if (!InputQueues::PopKey(&key)) break;
        // A hotkey does not use up the key, which still goes to the top window. Callbacks must not
        // register new keys, because that can move the list being walked.
        for (const Hotkey& h : hotkeys)
            if (h.key == key && h.callback) h.callback(key);
        // The stop comes after the hotkeys but before the window sees the key, and it leaves the
        // remaining keys and characters undelivered.
        if (key == 1 && escapeStops) {
            stop = 1;
            stopped = true;
            break;
        }
        // windows[0] is looked up afresh for each key, since the handler of the previous one may
        // have changed the stack.
        if (key && windowCount > 0) windows[0]->OnKeyDown(key);
    }
    if (!stopped) {
        const int chars = InputQueues::CharCount();
        for (int i = 0; i < chars; ++i) {
            uint8_t c = 0;
            if (!InputQueues::PopChar(&c)) break;
            if (c && windowCount > 0) windows[0]->OnChar(c);
        }
    }
    ws.lastKey = 0;
    ws.lastChar = 0;
}

// Runs once a frame, so a held button leads to repeated button-down calls. Hover comes first, then
// a running drag, which takes the rest of the frame for itself, and then the left and right
// buttons.
void WindowManager::PointerDispatch() {
    pointer->Read();
    const int code = pointer->GetButtonCode();
    const bool blocked = windowCount > 0 && windows[0]->hasOwner;
    Window* under = WindowUnderPointer();
    // Hover and presses respect a blocking top window, but the drag steps below use the window
    // under the pointer whether it is blocked or not.
    Window* pressable = (blocked && under != windows[0]) ? nullptr : under;
    // 1. Hover.
    if (pressable) {
        if (hoveredWindow && hoveredWindow != pressable) hoveredWindow->OnMouseLeave();
        pressable->OnMouseMove(pointer);
        hoveredWindow = pressable;
    } else {
        if (hoveredWindow) hoveredWindow->OnMouseLeave();
        hoveredWindow = nullptr;
    }
    // 2 and 3. Dragging and the drop.
    if (dragging) {
        if (pointer->buttons & 1) {
            currentCursor = &dragCursor;
            // The drag cursor means that a drop would be refused here; over a willing target the
            // normal cursor returns.
            if (under && under->CanAcceptDrop(pointer, &dragRecord)) currentCursor = &normalCursor;
            return;
        }
        dragging = 0;
        currentCursor = &normalCursor;
        Window* source = dragSourceWindow;
        if (under && under->CanAcceptDrop(pointer, &dragRecord)) {
            if (source) source->DropAccepted(pointer, &dragRecord);
            // Asked a second time because the source's DropAccepted has run in between and may
            // have changed the record or the target.
            if (under->CanAcceptDrop(pointer, &dragRecord)) {
                const int32_t i = under->WidgetIndexAt(pointer);
                if (i >= 0) under->widgets[i]->Drop(pointer, &dragRecord);
            }
        }
        // The source is told the end of the drag whether or not anything was dropped, and under
        // may be null. The record is freed afterwards, so DragDone can still read it.
        if (source) source->DragDone(&dragRecord, under);
        FreeDragRecord(&dragRecord);
        dragSourceWindow = nullptr;
        // The drag has used up the press, so the source window gets no OnLButtonUp for it.
        pressedWindow = nullptr;
        return;
    }
    // 4. Left button.
    if (code == 1) {
        // An empty pressedWindow means a new press, which needs a window it may go to. While the
        // button stays down this test is skipped, so the pointer can leave the window without
        // ending the press.
        if (!pressedWindow) {
            if (!pressable) return;
            BringToFront(pressable);
        }
        Window* top = windows[0];
        // clickState is 1 while pressed, 2 after a release and 0 after a double click. The time
        // runs from the last frame the button was held: if that was at 100, a press at 119 is a
        // double click and one at 120 is not. If the button is still down on the frame after a
        // double click, an ordinary OnLButtonDown follows.
        if (clickState == 2 && frameStart - lastPressTime < kDoubleClickTicks) {
            top->OnLDoubleClick(pointer);
            pressedWindow = top;
            lastPressTime = 0;
            clickState = 0;
        } else {
            pressedWindow = top;
            top->OnLButtonDown(pointer);
            clickState = 1;
            lastPressTime = frameStart;
        }
    } else {
        // Any code other than 1 ends a left press, the right button's 3 included.
        if (pressedWindow) pressedWindow->OnLButtonUp(pointer);
        clickState = 2;
        pressedWindow = nullptr;
    }
    // 5. Right button.
    if (code == 3) {
        if (!rightPressedWindow) {
            if (!pressable) return;
            BringToFront(pressable);
        }
        rightPressedWindow = windows[0];
        rightPressedWindow->OnRButtonDown(pointer);
    } else if (rightPressedWindow) {
        rightPressedWindow->OnRButtonUp(pointer);
        rightPressedWindow = nullptr;
    }
}

// Closes the gap and clears the links that name the window before it can be deleted, so that none
// is left dangling.
void WindowManager::RemoveAt(int32_t index) {
    Window* w = windows[index];
    for (int32_t i = index; i < windowCount - 1; ++i) windows[i] = windows[i + 1];
    windows[--windowCount] = nullptr;
    if (pressedWindow == w) pressedWindow = nullptr;
    if (rightPressedWindow == w) rightPressedWindow = nullptr;
    if (hoveredWindow == w) hoveredWindow = nullptr;
    if (dragSourceWindow == w) dragSourceWindow = nullptr;
    w->manager = nullptr;
    // The window's destructor may delete its message box and so come back here through Forget. The
    // stack is already in order at this point, and the top is looked up again below.
    if (w->deleteOnClose) delete w;
    if (index == 0 && windowCount > 0) windows[0]->Activate();
    areasDirty = 1;
}

void WindowManager::RemoveClosed() {
    for (int32_t i = 0; i < windowCount;) {
        if (windows[i]->closeCode) {
            RemoveAt(i);
            // Starts over because one removal can take further windows with it, which makes the
            // old index meaningless.
            i = 0;
        } else {
            ++i;
        }
    }
}

void WindowManager::PushWaiting() {
    // An owned window that reaches the top ends the loop. Since the top has no owner on each pass,
    // AddWindow puts the window on the stack and does not queue it again.
    while (windowCount > 0 && !windows[0]->hasOwner && !waiting.empty()) {
        Window* w = waiting.front();
        waiting.pop_front();
        AddWindow(w);
    }
}

// Starts with the whole screen and cuts each framed window out of the rectangles left so far. A
// window at 100, 50 of size 200 by 100 leaves four: 100 by 480 on the left, 200 by 50 above, 340
// by 480 on the right and 200 by 330 below. Unframed windows have no fill of their own, so the
// background behind them stays in the list.
void WindowManager::RecomputeAreas() {
    areas.clear();
    areas.push_back({0, 0, 640, 480});
    for (int32_t i = 0; i < windowCount; ++i) {
        const Window* w = windows[i];
        if (!w->Framed()) continue;
        int32_t wx = w->x, wy = w->y, ww = w->width, wh = w->height;
        // Cuts off the part beyond the screen's edge: x -20 with width 100 becomes x 0 with width
        // 80.
        if (wx < 0) {
            ww += wx;
            wx = 0;
        }
        if (wy < 0) {
            wh += wy;
            wy = 0;
        }
        // Fixed before the loop, because the pieces added at the end are already clear of this
        // window.
        const size_t count = areas.size();
        for (size_t a = 0; a < count; ++a) {
            // A copy, as adding pieces can move the list's storage.
            const ScreenRect r = areas[a];
            // Pieces: left of the window (full height), above it (its width), right (full
            // height), below (its width); each cut to the rectangle.
            const ScreenRect strips[4] = {{0, 0, wx, 480}, {wx, 0, ww, wy}, {wx + ww, 0, 640 - (wx + ww), 480},
                                          {wx, wy + wh, ww, 480 - (wy + wh)}};
            std::vector<ScreenRect> pieces;
            for (const ScreenRect& s : strips) {
                const int32_t x0 = std::max(r.x, s.x), y0 = std::max(r.y, s.y);
                const int32_t x1 = std::min(r.x + r.w, s.x + s.w), y1 = std::min(r.y + r.h, s.y + s.h);
                if (x1 > x0 && y1 > y0) pieces.push_back({x0, y0, x1 - x0, y1 - y0});
            }
            if (pieces.empty()) {
                areas[a] = {0, 0, 0, 0};  // wholly inside the window
                continue;
            }
            areas[a] = pieces[0];
            for (size_t k = 1; k < pieces.size(); ++k) areas.push_back(pieces[k]);
        }
        std::vector<ScreenRect> kept;
        for (const ScreenRect& r : areas)
            if (r.w > 0 && r.h > 0) kept.push_back(r);
        areas = kept;
    }
    areasDirty = 0;
}

// The reference shows the list as it is now; a later recomputation changes its contents.
const std::vector<ScreenRect>& WindowManager::UncoveredAreas() {
    if (areasDirty) RecomputeAreas();
    return areas;
}

// Allows 7 pixels for a character and 9 for a line, plus a margin. The newline is counted in the
// line it ends: "AB\nCDE" has a longest run of 3 and one break, so at 100, 100 the box is 100, 115
// to 127, 139.
void WindowManager::TooltipBox(const char* text, int32_t px, int32_t py, int32_t* box) {
    int32_t longest = 0, lines = 0, run = 0;
    for (const char* p = text; *p; ++p) {
        ++run;
        if (*p == '\n') {
            ++lines;
            if (run > longest) longest = run;
            run = 0;
        }
    }
    if (run > longest) longest = run;
    int32_t left = px < 0 ? 0 : px;
    // Pushes the box left until its right side is at 639; the test on the height below does the
    // same for the bottom at 479.
    if (left + longest * 7 + 6 > 639) left = 633 - longest * 7;
    int32_t top = py + 15;
    if (top < 0) top = 0;
    if (py + lines * 9 + 30 > 479) top = 464 - lines * 9;
    box[0] = left;
    box[1] = top;
    box[2] = left + longest * 7 + 6;
    box[3] = top + lines * 9 + 15;
}

void WindowManager::DrawFrame() {
    // Without the focus nothing is updated or drawn, so slides stand still until it returns.
    if (!ProgramWindowState().hasFocus) return;
    for (int32_t i = 0; i < windowCount; ++i)
        if (!windows[i]->closeCode) windows[i]->Update();
    Lu_RenderDevice* d = RenderDevice;
    if (!d) return;
    d->setClipWindow(0, 640, 0, 480);
    // After the updates, since a sliding window has just moved and changed what it covers.
    if (areasDirty) RecomputeAreas();
    if (backgroundOn) {
        for (const ScreenRect& r : areas) {
            if (r.w <= 0 || r.h <= 0) continue;
            d->setClipWindow(float(r.x), float(r.x + r.w), float(r.y), float(r.y + r.h));
            // Drawn from the screen's corner for each area with just the clip changing, so the
            // pieces join into one picture.
            d->drawImage(0, 0, uint32_t(backgroundImage), 0, nullptr, 0);
        }
        d->setClipWindow(0, 640, 0, 480);
    }
    // Both passes go from the bottom of the stack to the top, and background windows are painted
    // first whatever their place in it.
    for (int32_t i = windowCount - 1; i >= 0; --i)
        if (windows[i]->backgroundWindow) windows[i]->Draw();
    for (int32_t i = windowCount - 1; i >= 0; --i)
        if (!windows[i]->backgroundWindow) windows[i]->Draw();
    if (dragging && dragRecord.displayText) {
        FontTextStyle s;
        s.y = pointer->cursorY + dragRecord.hotY;
        s.colour = kWhite;
        s.font = kDragFont;
        DrawFontText(dragRecord.displayText, pointer->cursorX + dragRecord.hotX, s);
    }
    // Runs after the last window is painted, so what AfterDraw paints lies over the whole stack
    // but under the cursor and the tooltip.
    for (int32_t i = 0; i < windowCount; ++i) windows[i]->AfterDraw();
    if (!cursorHidden) {
        const uint32_t image = currentCursor->Frame();
        d->drawImage(float(pointer->cursorX - currentCursor->hotX), float(pointer->cursorY - currentCursor->hotY),
                     image, 0, nullptr, 0);
    }
    if (tooltipPending) {
        int32_t box[4];
        TooltipBox(tooltip.text, pointer->cursorX, pointer->cursorY, box);
        d->fillRect2D(float(box[0]), float(box[1]), float(box[2]), float(box[3]), kTooltipBox, 0);
        FontTextStyle s;
        s.y = box[1] + 3;
        s.colour = kTooltipText;  // every scheme is drawn as scheme 0
        s.font = kTooltipFont;
        DrawFontText(tooltip.text, box[0] + 3, s);
    }
    d->present();
    tooltipPending = 0;
}

// Holds the frame until 4 ticks have passed since frameStart, which the caller must have set. The
// busy form spins. The other sleeps for most of the time and then in steps of 1 ms: with 4 ticks
// left it first sleeps 30 ms.
void WindowManager::Pace(bool busy) {
    if (!pacing) return;
    if (busy) {
        while (Now() - frameStart < kFrameTicks) {
        }
        return;
    }
    const int32_t rest = frameStart + kFrameTicks - Now();
    if (rest >= 2) plat::GetClock().Sleep(uint32_t(rest * 10 - 10));
    while (Now() - frameStart < kFrameTicks) plat::GetClock().Sleep(1);
}

void WindowManager::ClearQueues() {
    InputQueues::Clear();
    ProgramWindowState().lastKey = 0;
    ProgramWindowState().lastChar = 0;
}

// Handles keys before the pointer, while Step does the reverse. A stop set by a key skips both the
// pointer and the drawing of that frame. The flag is not cleared here, so a call made with it
// still set returns after emptying the queues.
int WindowManager::RunModal() {
    while (!stop) {
        frameStart = Now();
        PumpMessages();
        Keys();
        if (!stop) PointerDispatch();
        RemoveClosed();
        PushWaiting();
        if (!stop) DrawFrame();
        Pace(false);
    }
    ClearQueues();
    return 0;
}

bool WindowManager::Step() {
    frameStart = Now();
    PumpMessages();
    PointerDispatch();
    Keys();
    RemoveClosed();
    PushWaiting();
    DrawFrame();
    Pace(true);
    // Input not taken in this step is thrown away, whereas RunModal keeps it until its loop ends.
    ClearQueues();
    return stop != 0;
}

// Refreshes the screen without handing out input or removing closed windows. The pointer is read
// just so that the cursor is drawn in the right place.
void WindowManager::PaintStep() {
    PumpMessages();
    pointer->Read();
    DrawFrame();
}

// ---- DWMFreeFloat ----

DWMFreeFloat::~DWMFreeFloat() noexcept(false) {
    // The destructor is declared noexcept(false), so an exception thrown by the error call could
    // leave it instead of ending the program.
    if (current_ || !stack_.empty()) FatalError("Error 153: DWMFreeFloat is not empty!", "DWMFreeFloat::~DWMFreeFloat");
}

// The previous manager is set aside, and Pop brings it back: after pushing A and B, one Pop gives
// A and the next leaves none. A Pop too many does no harm, as it just leaves the current manager
// null.
void DWMFreeFloat::Push(WindowManager* manager) {
    if (current_) stack_.push_back(current_);
    current_ = manager;
}

void DWMFreeFloat::Pop() {
    if (stack_.empty()) {
        current_ = nullptr;
        return;
    }
    current_ = stack_.back();
    stack_.pop_back();
}

// Hands the windows out from the front of the queue, one per call, and returns null when it is
// empty.
Window* DWMFreeFloat::TakeWaiting() {
    if (waiting_.empty()) return nullptr;
    Window* w = waiting_.front();
    waiting_.pop_front();
    return w;
}
