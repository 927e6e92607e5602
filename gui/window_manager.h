#pragma once
// WindowManager: a stack of up to 50 windows on the 640x480 screen. Each frame it routes keys
// to the top window and the pointer to the window under it, carries drag and drop, removes
// closed windows, pushes waiting ones and draws the background, the windows, the dragged
// item, the cursor and a tooltip; modally (RunModal) or a frame at a time (Step).
#include <cstdint>
#include <deque>
#include <vector>

#include "gui/widget.h"

class Window;
struct MouseState;

constexpr int kMaxWindows = 50;

struct ScreenRect {
    int32_t x, y, w, h;
    bool operator==(const ScreenRect&) const = default;
};

struct GuiCursor {
    int32_t current = 0;
    int32_t hotX = 0, hotY = 0;
    std::vector<uint32_t> images;
    int32_t hold = 25;
    int32_t counter = 0;
    uint32_t Frame();  // the image of this frame, stepping the counter
};

using HotkeyCallback = void (*)(uint8_t key);

class WindowManager {
public:
    // Uses the caller's pointer record.
    explicit WindowManager(MouseState* pointer);
    // Makes its own pointer record with the cursor at (320, 240).
    WindowManager();
    static WindowManager* WindowManagerOwnPointer() { return new WindowManager(); }
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    void AddWindow(Window* window);
    // Takes a window off the stack and out of the waiting list without deleting it.
    void Forget(Window* window);
    int RunModal();
    bool Step();
    void PaintStep();
    void EndLoop() { stop = 1; }
    void ResetFrameTimer(bool) { frameStart = Now(); }
    void BringToFront(Window* window);
    void RegisterHotkey(uint8_t key, HotkeyCallback callback);
    void SetBackground(const char* imageIdText);
    void HideCursor(bool hide) { cursorHidden = hide ? 1 : 0; }
    void ShowTooltip(const TooltipInfo* info);
    void StartDragging(Window* source);
    DragRecord* GetDragRecord() { return &dragRecord; }
    void MarkAreasDirty() { areasDirty = 1; }
    // The uncovered areas as of now (recomputed when dirty).
    const std::vector<ScreenRect>& UncoveredAreas();
    // The window the pointer is over (background windows last), or null.
    Window* WindowUnderPointer();
    int32_t WindowCount() const { return windowCount; }
    Window* WindowAt(int32_t index) const { return index >= 0 && index < windowCount ? windows[index] : nullptr; }
    MouseState* Pointer() { return pointer; }
    int32_t WaitingCount() const { return int32_t(waiting.size()); }
    // The tooltip box for a pointer position and text: left, top, right, bottom.
    static void TooltipBox(const char* text, int32_t px, int32_t py, int32_t* box);

    GuiCursor normalCursor, dragCursor;
    GuiCursor* currentCursor = &normalCursor;
    Window* pressedWindow = nullptr;
    int32_t lastPressTime = 0;
    uint8_t clickState = 0;
    Window* rightPressedWindow = nullptr;
    int32_t windowCount = 0;
    int32_t frameStart = 0;
    Window* windows[kMaxWindows] = {};
    uint8_t stop = 0;
    uint8_t dragging = 0;
    Window* dragSourceWindow = nullptr;
    uint8_t backgroundOn = 0;
    uint8_t ownsPointer = 0;
    int32_t backgroundImage = 0;
    Window* hoveredWindow = nullptr;
    std::vector<ScreenRect> areas;
    uint8_t escapeStops = 0;
    struct Hotkey {
        uint8_t key;
        HotkeyCallback callback;
    };
    std::vector<Hotkey> hotkeys;
    uint8_t pacing = 1;
    std::deque<Window*> waiting;
    uint8_t cursorHidden = 0;
    uint8_t tooltipPending = 0;
    TooltipInfo tooltip = {};
    DragRecord dragRecord;
    MouseState* pointer = nullptr;
    uint8_t areasDirty = 1;

private:
    static int32_t Now();
    void Keys();
    void PointerDispatch();
    void RemoveClosed();
    void PushWaiting();
    void DrawFrame();
    void Pace(bool busy);
    void ClearQueues();
    void RecomputeAreas();
    void RemoveAt(int32_t index);
};

// The in-flight window-manager stack: the current manager, the earlier ones, and the windows
// waiting to be moved onto the current manager.
class DWMFreeFloat {
public:
    DWMFreeFloat() = default;
    ~DWMFreeFloat() noexcept(false);
    DWMFreeFloat(const DWMFreeFloat&) = delete;
    DWMFreeFloat& operator=(const DWMFreeFloat&) = delete;
    // Stacks the current manager (if any) and makes the given one current.
    void Push(WindowManager* manager);
    // Makes the most recently stacked manager current again (none when the stack is empty).
    void Pop();
    WindowManager* Current() const { return current_; }
    int32_t Stacked() const { return int32_t(stack_.size()); }
    // Appends a window to the waiting list; TakeWaiting hands the oldest out (null when empty).
    void AddWaiting(Window* window) { waiting_.push_back(window); }
    Window* TakeWaiting();

private:
    WindowManager* current_ = nullptr;
    std::vector<WindowManager*> stack_;
    std::deque<Window*> waiting_;
};

// The in-flight manager stack of the running client (null while no client runs).
extern DWMFreeFloat* InFlightWindows;
