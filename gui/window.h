#pragma once
// Window: the base of every screen, panel and dialog. It owns a rectangle of the 640x480
// screen, an optional frame, caption and close button, and up to 500 widgets; it lives on a
// WindowManager's stack, which gives it the pointer and keys of each frame and draws it.
#include <cstdint>
#include <string>

#include "gui/messages.h"
#include "gui/widget.h"

class WindowManager;
class FileParse;

constexpr int kMaxWidgets = 500;
// The resource of the compiled definitions.
constexpr uint16_t kWindowDefinitions = 10013;
// The close button every window with WS_SYSMENU gets.
constexpr const char* kCloseButtonId = "N02BUTTON_X";

class Window {
public:
    // An empty window; subclasses then build with SeekWindowEntry or BuildFromScript.
    Window();
    // Built from the compiled definitions.
    Window(uint16_t resource, const char* name, bool deleteOnClose);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // ---- the virtual operations, in their fixed order ----
    virtual void SetPosition(int32_t newX, int32_t newY);
    virtual void OnInit();
    virtual void Close(int code);
    virtual void OnOpen();
    virtual void OnLButtonDown(MouseState* pointer);
    virtual void OnLButtonUp(MouseState* pointer);
    virtual void OnLDoubleClick(MouseState* pointer);
    virtual void OnRButtonDown(MouseState* pointer);
    virtual void OnRButtonUp(MouseState* pointer);
    virtual void OnExtraMouse(MouseState* pointer);
    virtual void Activate();
    virtual void Deactivate();
    virtual void OnChar(uint8_t character);
    virtual void OnKeyDown(uint8_t scanCode);
    virtual void Update();
    virtual void AfterDraw();
    virtual void DrawContents();
    virtual void OnMouseMove(MouseState* pointer);
    virtual void OnMouseLeave();
    virtual bool CanAcceptDrop(MouseState* pointer, DragRecord* record);
    virtual void DropAccepted(MouseState* pointer, DragRecord* record);
    virtual void StartDrag(DragRecord* record);
    virtual void DragDone(DragRecord* record, Window* target);
    virtual ~Window();
    virtual void OnCommand(const char* controlId, int code);
    virtual void OnChildClosed(uint8_t tag, int code);

    // Builders (finish the build and call OnInit).
    void SeekWindowEntry(uint16_t resource, const char* name, bool deleteOnClose);
    void BuildFromScript(FileParse& parser, const char* name, bool deleteOnClose, bool attach);
    // As SeekWindowEntry, over a resource image held in memory (tests and tools).
    void BuildFromCompiledData(const uint8_t* data, int32_t size, const char* name, bool deleteOnClose);

    int32_t SendMessage(const char* controlId, int message, void* a, void* b);
    void SetOwner(uint8_t tag, Window* ownerWindow);
    // Replaces this window's message box with a new one of the kind (10 OK, 11 OK and Cancel,
    // 12 Yes and No, 13 Yes, No and Cancel) owned by this window with the tag, and pushes it on
    // the manager; the answer comes back through OnChildClosed (tag, code).
    void MessageBox(const char* text, const char* captionText, uint8_t kind, uint8_t tag);
    // Deletes the message box (off its manager's stack and waiting list first).
    void DeleteMessageBox();
    void SetCaption(const char* text);
    void AddWidget(Widget* widget);
    // Finds or makes the radio control of a radio button's group and gives it the button.
    void RequestRadioControl(const char* buttonId);
    int32_t WidgetIndexAt(MouseState* pointer);
    const char* GetWidgetId(int32_t index) const;
    int GetControlRect(const char* controlId, int32_t* outX, int32_t* outY, int32_t* outW, int32_t* outH);
    bool ContainsPoint(int32_t px, int32_t py) const;
    void SlideIn(int32_t fromX, int32_t fromY, bool playSound);
    void ShowTooltip(const TooltipInfo* info);
    // Draws the window (the manager calls it each frame).
    void Draw();
    // The widget with the id, or null (first in list order).
    Widget* FindWidget(const char* controlId) const;
    bool Framed() const { return !noFrame; }

    int32_t frameCornerWidth = 0, frameCornerHeight = 0, frameBottomHeight = 0, frameRightWidth = 0;
    uint8_t background[3] = {0, 1, 0};
    int16_t homeX = 0, homeY = 0;
    uint8_t ownerTag = 0;
    Window* owner = nullptr;
    uint8_t noFrame = 1;
    uint8_t titleDragging = 0;
    uint8_t noCloseBox = 1;
    int16_t grabX = 0, grabY = 0;
    uint8_t closeCode = 0;
    uint8_t active = 0;
    uint8_t hasOwner = 0;
    char* caption = nullptr;
    Widget* widgets[kMaxWidgets] = {};
    uint8_t external[kMaxWidgets] = {};
    int32_t widgetCount = 0;
    Widget* focusedWidget = nullptr;
    Widget* pressedWidget = nullptr;
    Widget* rightPressedWidget = nullptr;
    int32_t pressX = 0, pressY = 0;
    Widget* dragSourceWidget = nullptr;
    Widget* hoveredWidget = nullptr;
    WindowManager* manager = nullptr;
    uint8_t font = 1;
    uint8_t backgroundWindow = 0;
    uint8_t hidden = 0;
    uint8_t noCaptionBar = 1;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int16_t slideStepX = 0, slideStepY = 0;
    uint8_t sliding = 0;
    Window* messageBox = nullptr;  // the current message box child, owned
    uint8_t deleteOnClose = 0;

private:
    // Reads the window and its controls; the error text, or null.
    const char* BuildFromCompiled(const uint8_t* data, int32_t size, const char* name);
    std::string compiledCaption_;
    void AppendWidget(Widget* widget, bool isExternal);
    void MakeCloseButton();
    void FinishBuild(bool deleteFlag, const char* captionId);
    Widget* WidgetUnder(MouseState* pointer);
    void FocusOn(Widget* widget);
};

// Clips a rectangle to the screen: left 0..639, top 0..479, right and bottom 0..640 / 0..480,
// an empty span widened by one.
void ClampRectToScreen(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// Sets the render device's clip rectangle from a rectangle (through ClampRectToScreen).
void ClipToRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Plays an interface sound: 22050 Hz, volume 128, priority 128, no key.
void PlayInterfaceSound(uint32_t soundId, int pan = 0);
// Tests watch the interface sounds through this hook (null: none).
using InterfaceSoundHook = void (*)(uint32_t soundId, int pan);
void SetInterfaceSoundHook(InterfaceSoundHook hook);
