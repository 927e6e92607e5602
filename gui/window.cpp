/*
 * Builds a window and its widgets from a compiled resource or a script, then turns the pointer and
 * key calls it receives into calls on single widgets. The builders end in FinishBuild, which
 * resets the run-time state, so the owner and the manager have to be set after building. A pressed
 * widget keeps the pointer until the button goes up or the press turns into a drag. List order
 * serves both hit testing and drawing: the lowest index wins the pointer and is painted last.
 * Close marks the window and tells its owner, and the manager's RemoveClosed takes it off the
 * stack.
 */
#include "gui/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/services.h"
#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fileparse.h"
#include "foundation/langtext.h"
#include "gui/dialog_reader.h"
#include "gui/push_button.h"
#include "gui/window_manager.h"
#include "media/aci.h"
#include "media/services.h"

namespace {
constexpr uint32_t kFrameTopLeft = 10005, kFrameBottomLeft = 10006, kFrameBottomRight = 10007,
                   kFrameTopRight = 10008, kFrameTop = 10014, kFrameBottom = 10015, kFrameLeft = 10016,
                   kFrameRight = 10017;
constexpr uint32_t kSlideSound = 10453;
// Packed with the first component in the low byte, as Draw packs the background. The inactive
// colour below is half of this one in each component: 254, 169, 4 against 127, 84, 2.
constexpr uint32_t kCaptionActive = 254 | 169 << 8 | 4 << 16;
constexpr uint32_t kCaptionInactive = 127 | 84 << 8 | 2 << 16;
// In pixels on either axis, and the distance must exceed it: a pointer 10 away from the press is
// still a click, 11 away can start a drag.
constexpr int kDragThreshold = 10;

// Without a render device the outputs keep their old values, so a window built that early has
// frame sizes of 0. Either output may be null when just one dimension is wanted.
void ImageSize(uint32_t id, int32_t* w, int32_t* h) {
    if (!RenderDevice) return;
    float size[2] = {0, 0};
    RenderDevice->getImageSize(id, size);
    if (w) *w = int32_t(size[0]);
    if (h) *h = int32_t(size[1]);
}
}  // namespace

// Works on the edges one by one and expects left <= right and top <= bottom. A span wholly off the
// left side, -50 to -10, becomes 0 to 0 and is then widened to 0 to 1, so the result keeps one
// column instead of none.
void ClampRectToScreen(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    if (*left < 0) *left = 0;
    if (*left > 639) *left = 639;
    if (*top < 0) *top = 0;
    if (*top > 479) *top = 479;
    if (*right > 640) *right = 640;
    if (*right < 0) *right = 0;
    if (*bottom > 480) *bottom = 480;
    if (*bottom < 0) *bottom = 0;
    if (*right == *left) *right = *left + 1;
    if (*bottom == *top) *bottom = *top + 1;
}

void ClipToRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    ClampRectToScreen(&left, &top, &right, &bottom);
    // The device takes left, right, top, bottom, which is not the order of the parameters here.
    if (RenderDevice) RenderDevice->setClipWindow(float(left), float(right), float(top), float(bottom));
}

namespace {
InterfaceSoundHook g_soundHook = nullptr;
}
void SetInterfaceSoundHook(InterfaceSoundHook hook) { g_soundHook = hook; }

// The hook runs before the sound and does not replace it.
void PlayInterfaceSound(uint32_t soundId, int pan) {
    if (g_soundHook) g_soundHook(soundId, pan);
    ACIPlaySound(soundId, 22050, 128, pan, 128, uint32_t(-1), 0);
}

Window::Window() = default;

// The build calls OnInit while the object is still a plain Window, so a subclass's override does
// not run from here. A subclass that needs its own OnInit uses the default constructor and then
// calls a builder.
Window::Window(uint16_t resource, const char* name, bool deleteFlag) { SeekWindowEntry(resource, name, deleteFlag); }

// Frees the widgets the builders made and leaves those marked external to whoever passed them to
// AddWidget. It does not take this window off a manager's stack, so that has to happen before
// deletion.
Window::~Window() {
    for (int32_t i = 0; i < widgetCount; ++i)
        if (!external[i]) delete widgets[i];
    if (caption) DREXL_Free(caption);
    caption = nullptr;
    DeleteMessageBox();
}

// Forget takes the box off the stack without freeing it, even when its deleteOnClose is set, so
// the delete at the end is the one that frees it. messageBox is cleared first so that nothing
// called on the way finds a box that is going away.
void Window::DeleteMessageBox() {
    Window* box = messageBox;
    if (!box) return;
    messageBox = nullptr;
    if (box->manager) box->manager->Forget(box);
    // A box still in the waiting list has no manager of its own yet, because AddWindow sets that
    // when the window reaches the stack. This window's manager is then the one to search.
    if (manager) manager->Forget(box);
    delete box;
}

void Window::AppendWidget(Widget* widget, bool isExternal) {
    // Checked before the writes, since both arrays have exactly kMaxWidgets places.
    if (widgetCount >= kMaxWidgets) FatalError("Too many widgets in one window (500 at most)", "Window::AddWidget");
    external[widgetCount] = isExternal ? 1 : 0;
    widgets[widgetCount++] = widget;
}

void Window::AddWidget(Widget* widget) {
    // The widget enters the list before Attach, so anything that attaching adds to the window
    // comes after it. The flag true leaves ownership with the caller.
    AppendWidget(widget, true);
    widget->Attach(this);
}

// Writes the button as a line of script text and lets PushButton::Create parse it, as if it had
// been read from a script. The width must be known by now: a window 320 wide gets its button at x
// 302, y 0.
void Window::MakeCloseButton() {
    char text[96];
    std::snprintf(text, sizeof text, "\"\", %s, %d, %d, 0, 0, 0, WS_EX_STATICEDGE", kCloseButtonId, width - 18, 0);
    FileParse parser(FileParseBytes{text, int32_t(std::strlen(text))});
    Widget* button = PushButton::Create(parser);
    AppendWidget(button, false);
    button->Attach(this);
}

// The common end of the builders. It clears hasOwner, owner, messageBox and manager without
// releasing anything, so it must not run on a window already on a stack or holding a message box.
void Window::FinishBuild(bool deleteFlag, const char* captionId) {
    homeX = int16_t(x);
    homeY = int16_t(y);
    sliding = titleDragging = closeCode = active = hasOwner = 0;
    owner = nullptr;
    messageBox = nullptr;
    focusedWidget = pressedWidget = rightPressedWidget = hoveredWidget = nullptr;
    manager = nullptr;
    backgroundWindow = hidden = 0;
    background[0] = 0;
    background[1] = 1;
    background[2] = 0;
    deleteOnClose = deleteFlag ? 1 : 0;
    if (!noFrame) {
        ImageSize(kFrameTopLeft, &frameCornerWidth, &frameCornerHeight);
        ImageSize(kFrameBottom, nullptr, &frameBottomHeight);
        ImageSize(kFrameRight, &frameRightWidth, nullptr);
    }
    if (captionId && *captionId) {
        // The text block belongs to this function; SetCaption makes its own copy, so the block is
        // freed in either case. An empty text leaves the caption as it was.
        char* text = GetLanguageText(kInterfaceTextGroup, captionId);
        if (text && *text) {
            SetCaption(text);
        }
        if (text) DREXL_Free(text);
    }
    // Last, so that an override finds the widgets, frame sizes and caption in place.
    OnInit();
}

// With attach true each widget is attached as soon as it is read and sees just the widgets before
// it. With attach false the whole script is read first, so a widget's Attach can already find
// siblings that come later in the script.
void Window::BuildFromScript(FileParse& parser, const char* name, bool deleteFlag, bool attach) {
    RegisterToolkitWidgets();
    // Error reporting is forced on for this read, and the parser gets its old setting back at the
    // end.
    const uint8_t report = parser.reportErrors;
    parser.reportErrors = 1;
    DialogHeader header;
    const char* error = nullptr;
    if (!ReadDialogHeader(parser, name, header, &error)) FatalError(error, "Window::BuildFromScript");
    x = header.x;
    y = header.y;
    width = header.width;
    height = header.height;
    noFrame = header.framed ? 0 : 1;
    noCaptionBar = header.captionBar ? 0 : 1;
    noCloseBox = header.closeBox ? 0 : 1;
    font = uint8_t(header.font);
    // Made before the controls are read, so the close button stands ahead of them in the list; the
    // compiled builders add it after theirs.
    if (!noCloseBox) MakeCloseButton();
    // Taken after the close button, which MakeCloseButton has already attached; starting the later
    // loop at 0 would attach it twice.
    const int32_t firstRead = widgetCount;
    for (;;) {
        ControlDef def;
        const StatementResult r = ReadStatement(parser, def, &error);
        if (r == StatementResult::kEnd) break;
        if (r == StatementResult::kNoControl) continue;
        if (r == StatementResult::kError) {
            // The reporting class's constructor names the failure.
            const WidgetClassInfo* info = FindWidgetKind(def.kind);
            if (info && info->createFunction) FatalError(error, info->createFunction);
            const char* function = def.kind == kKindPushButton   ? "PushButton::Create"
                                   : def.kind == kKindDragButton ? "DragButton::Create"
                                   : (def.kind == kKindStaticText || def.kind == kKindEditBox) ? "TextBox::Create"
                                                                                              : "Window::BuildFromScript";
            FatalError(error, function);
        }
        const WidgetClassInfo* info = FindWidgetKind(def.kind);
        // A kind with no text constructor, or one that returns null, is passed over in silence.
        // BuildFromCompiled is stricter and treats a null widget as damaged data.
        if (!info || !info->fromText) continue;
        Widget* widget = info->fromText(def);
        if (!widget) continue;
        AppendWidget(widget, false);
        if (attach) widget->Attach(this);
    }
    if (!attach) {
        // Widgets that attaching adds (inner parts, radio groups) are attached by their adder.
        const int32_t lastRead = widgetCount;
        for (int32_t i = firstRead; i < lastRead; ++i) widgets[i]->Attach(this);
    }
    parser.reportErrors = report;
    FinishBuild(deleteFlag, header.caption.c_str());
}

// The resource is held just while it is read and is given back before an error is reported. The
// caption key outlives it in compiledCaption_, since FinishBuild needs it afterwards.
void Window::SeekWindowEntry(uint16_t resource, const char* name, bool deleteFlag) {
    const uint32_t id = ResourceId(kArchiveGame, resource);
    const auto* data = static_cast<const uint8_t*>(DREXL_RequestResource(id));
    const int32_t size = data ? DREXL_BlockSize(data) : 0;
    const char* error = BuildFromCompiled(data, size, name);
    if (data) DREXL_UnRequest(data);
    if (error) FatalError(error, "Window::SeekWindowEntry");
    if (!noCloseBox) MakeCloseButton();
    FinishBuild(deleteFlag, compiledCaption_.c_str());
}

// Returns null on success. On an error part way through, the widgets made so far stay in the list
// and are freed by the destructor.
const char* Window::BuildFromCompiled(const uint8_t* data, int32_t size, const char* name) {
    RegisterToolkitWidgets();
    CompiledWindow w;
    const char* error = nullptr;
    const int found = ReadCompiledWindow(data, size, name, w, &error);
    if (found != 1) return error ? error : "Error 167: Can't find window definition!";
    noFrame = w.noFrame;
    noCloseBox = w.noCloseBox;
    // Font numbers run from 1 to 6; anything else, such as 0 or 9, becomes 1.
    font = (w.font >= 1 && w.font <= 6) ? w.font : 1;
    noCaptionBar = w.noCaptionBar;
    x = w.x;
    y = w.y;
    width = w.width;
    height = w.height;
    compiledCaption_ = w.caption;
    for (const CompiledControl& c : w.controls) {
        // Radio groups (17) are rebuilt from their buttons; other types outside 1..16 are skipped.
        if (c.type < 1 || c.type >= kKindRadioControl) continue;
        const WidgetClassInfo* info = FindWidgetKind(c.type);
        if (!info || !info->fromRecord) continue;
        // The type is within the table's range here because of the test above. The length is
        // checked before fromRecord gets the raw bytes, so a short record ends the build.
        if (c.length < kRawRecordSize[c.type]) return "Damaged window definitions in resource 10013";
        Widget* widget = info->fromRecord(c.raw, c.length);
        if (!widget) return "Damaged window definitions in resource 10013";
        AppendWidget(widget, false);
        widget->Attach(this);
    }
    return nullptr;
}

void Window::BuildFromCompiledData(const uint8_t* data, int32_t size, const char* name, bool deleteFlag) {
    const char* error = BuildFromCompiled(data, size, name);
    if (error) FatalError(error, "Window::SeekWindowEntry");
    if (!noCloseBox) MakeCloseButton();
    FinishBuild(deleteFlag, compiledCaption_.c_str());
}

// ---- the operations ----

void Window::SetPosition(int32_t newX, int32_t newY) {
    // Widgets hold screen positions, so they are shifted by the same distance as the window:
    // moving from x 100 to 140 adds 40 to each. homeX and homeY are left alone, which lets a slide
    // move the window and still know its goal.
    const int32_t dx = newX - x, dy = newY - y;
    for (int32_t i = 0; i < widgetCount; ++i) {
        widgets[i]->x += dx;
        widgets[i]->y += dy;
    }
    x = newX;
    y = newY;
    if ((dx || dy) && manager) manager->MarkAreasDirty();
}

void Window::OnInit() {}

// A nonzero closeCode is what marks the window as closed, so the code is forced into 1 to 255: 0
// becomes 1 and 300 becomes 255. The owner gets the code as it was passed. Nothing is deleted
// here, so the widget that led to this call can still return into a live window.
void Window::Close(int code) {
    closeCode = uint8_t(code < 1 ? 1 : code > 255 ? 255 : code);
    if (owner) owner->OnChildClosed(ownerTag, code);
}

void Window::OnOpen() {}

Widget* Window::WidgetUnder(MouseState* p) {
    const int32_t i = WidgetIndexAt(p);
    return i < 0 ? nullptr : widgets[i];
}

// The old widget loses the focus before the new one gains it, and focusedWidget still names the
// old one during both calls. A null or already focused widget changes nothing, so clicking empty
// ground keeps the focus.
void Window::FocusOn(Widget* w) {
    if (!w || w == focusedWidget) return;
    if (focusedWidget) focusedWidget->KillFocus();
    w->SetFocus();
    focusedWidget = w;
}

// The manager calls this on each frame the button is held, not just on the first. The call
// therefore either goes on with a title drag, starts one, feeds the widget already pressed, or
// begins a new press.
void Window::OnLButtonDown(MouseState* p) {
    if (titleDragging) {
        SetPosition(p->cursorX - grabX, p->cursorY - grabY);
        return;
    }
    const int32_t rx = p->cursorX - x, ry = p->cursorY - y;
    // The title strip leaves 52 pixels free at both ends: in a window 320 wide it runs from 52 to
    // 268, on rows 1 to 22. It is tested before the widgets, but not while a widget is held, so a
    // press that wanders onto the strip does not move the window.
    if (!pressedWidget && !noFrame && !noCaptionBar && rx >= 52 && rx <= width - 52 && ry >= 1 && ry <= 22) {
        grabX = int16_t(rx);
        grabY = int16_t(ry);
        titleDragging = 1;
        SetPosition(p->cursorX - grabX, p->cursorY - grabY);
        return;
    }
    if (pressedWidget) {
        pressedWidget->OnLButtonDown(p);
        if (pressedWidget->WantsDrag() && manager &&
            (std::abs(p->cursorX - pressX) > kDragThreshold || std::abs(p->cursorY - pressY) > kDragThreshold)) {
            DragRecord* record = manager->GetDragRecord();
            pressedWidget->FillDragDrop(record, p);
            // An empty record means the widget had nothing to give; it stays pressed and is asked
            // again on the next held frame.
            if (record->count >= 1) {
                manager->StartDragging(this);
                StartDrag(record);
                // Remembered for DropAccepted. Clearing pressedWidget ends the press without an
                // OnLButtonUp to the widget.
                dragSourceWidget = pressedWidget;
                pressedWidget = nullptr;
            }
        }
        return;
    }
    Widget* w = WidgetUnder(p);
    if (!w) return;
    FocusOn(w);
    w->OnLButtonDown(p);
    pressedWidget = w;
    pressX = p->cursorX;
    pressY = p->cursorY;
}

void Window::OnLButtonUp(MouseState* p) {
    titleDragging = 0;
    if (pressedWidget) {
        Widget* w = pressedWidget;
        // Cleared before the call, so a handler that comes back into the window finds no press in
        // progress.
        pressedWidget = nullptr;
        w->OnLButtonUp(p);
    }
}

void Window::OnLDoubleClick(MouseState* p) {
    Widget* w = WidgetUnder(p);
    if (!w) return;
    FocusOn(w);
    w->OnDoubleClick(p);
}

// Follows the left button's pattern: the first widget hit gets the repeated calls and the release,
// even when the pointer has moved off it.
void Window::OnRButtonDown(MouseState* p) {
    if (rightPressedWidget) {
        rightPressedWidget->OnRButtonDown(p);
        return;
    }
    Widget* w = WidgetUnder(p);
    if (!w) return;
    FocusOn(w);
    w->OnRButtonDown(p);
    rightPressedWidget = w;
}

void Window::OnRButtonUp(MouseState* p) {
    if (rightPressedWidget) {
        Widget* w = rightPressedWidget;
        rightPressedWidget = nullptr;
        w->OnRButtonUp(p);
    }
}

void Window::OnExtraMouse(MouseState* p) {
    Widget* w = WidgetUnder(p);
    if (!w) return;
    FocusOn(w);
    w->OnMouseExtra(p);
}

void Window::Activate() { active = 1; }
void Window::Deactivate() { active = 0; }

void Window::OnChar(uint8_t c) {
    if (focusedWidget) focusedWidget->OnChar(c);
}

void Window::OnKeyDown(uint8_t code) {
    // Scan code 15 is used up here and does not reach the focused widget.
    if (code != 15) {
        if (focusedWidget) focusedWidget->OnKeyDown(code);
        return;
    }
    // Tab: the next edit box after the focused widget, else the first one before it; with no
    // focused widget the search starts at widget 0.
    int32_t start = -1;
    for (int32_t i = 0; i < widgetCount; ++i)
        if (widgets[i] == focusedWidget) start = i;
    Widget* next = nullptr;
    for (int32_t i = start + 1; i < widgetCount && !next; ++i)
        if (widgets[i]->kind == kKindEditBox) next = widgets[i];
    // Wraps round to the start. With edit boxes at 2 and 5 and the focus on 5, the first loop
    // finds nothing and this one picks 2. If the focus is on the sole edit box, next stays null
    // and the focus does not move.
    for (int32_t i = 0; i < start && !next; ++i)
        if (widgets[i]->kind == kKindEditBox) next = widgets[i];
    if (next) FocusOn(next);
}

void Window::Update() {
    if (!sliding) return;
    // Moves one axis by a step, or straight to its home when less than a full step is left.
    // Sliding from -100 to 30 by 40 gives -60, -20, 20 and then 30. An axis already at home stays
    // there while the other goes on.
    auto stepAxis = [](int32_t at, int32_t home, int32_t step) {
        if (at == home) return at;
        const int32_t distance = home - at;
        if ((distance > 0 ? distance : -distance) >= (step > 0 ? step : -step)) return at + step;
        return home;
    };
    const int32_t nx = stepAxis(x, homeX, slideStepX), ny = stepAxis(y, homeY, slideStepY);
    SetPosition(nx, ny);
    if (x == homeX && y == homeY) sliding = 0;
}

void Window::AfterDraw() {}
void Window::DrawContents() {}

void Window::OnMouseMove(MouseState* p) {
    Widget* w = WidgetUnder(p);
    if (w) {
        w->OnHover(p);
        // The new widget hears OnHover before the old one hears OnHoverEnd.
        if (hoveredWidget && hoveredWidget != w) hoveredWidget->OnHoverEnd();
        hoveredWidget = w;
    } else {
        if (hoveredWidget) hoveredWidget->OnHoverEnd();
        hoveredWidget = nullptr;
    }
}

void Window::OnMouseLeave() {
    if (hoveredWidget) hoveredWidget->OnHoverEnd();
    hoveredWidget = nullptr;
}

bool Window::CanAcceptDrop(MouseState* p, DragRecord* record) {
    Widget* w = WidgetUnder(p);
    return w && w->CanAcceptDrop(record);
}

// Called on the window the drag came from, so the widget told is the source and not the one under
// the pointer.
void Window::DropAccepted(MouseState* p, DragRecord* record) {
    if (dragSourceWidget) dragSourceWidget->HandleDropFrom(p, record);
}

void Window::StartDrag(DragRecord*) {}
void Window::DragDone(DragRecord*, Window*) {}

// A click on the close button closes the window; other notices go to the whole list, the sender
// included. An override that does not call this version loses both behaviours. controlId must not
// be null for a click, as it is compared directly.
void Window::OnCommand(const char* controlId, int code) {
    if (code == GUIN_CLICKED && std::strcmp(controlId, kCloseButtonId) == 0) {
        Close(CLOSE_BOX);
        return;
    }
    for (int32_t i = 0; i < widgetCount; ++i) widgets[i]->OnNotify(controlId, code);
}

void Window::OnChildClosed(uint8_t, int) {}

int32_t Window::SendMessage(const char* controlId, int message, void* a, void* b) {
    // Just the low 16 bits select the message, so 0x10005 counts as 5.
    message &= 0xFFFF;
    if (message == GUIM_SETFOCUS) {
        Widget* w = FindWidget(controlId);
        if (w && w != focusedWidget) FocusOn(w);
        // Reported as handled even when no widget has the id; other messages answer
        // GUIM_NOTHANDLED in that case.
        return GUIM_HANDLED;
    }
    Widget* w = FindWidget(controlId);
    return w ? w->HandleMessage(message, a, b) : GUIM_NOTHANDLED;
}

Widget* Window::FindWidget(const char* controlId) const {
    if (!controlId) return nullptr;
    for (int32_t i = 0; i < widgetCount; ++i)
        if (std::strcmp(widgets[i]->id, controlId) == 0) return widgets[i];
    return nullptr;
}

void Window::SetOwner(uint8_t tag, Window* ownerWindow) {
    ownerTag = tag;
    owner = ownerWindow;
    // Set even when ownerWindow is null. The manager looks at this flag to decide whether the top
    // window blocks the ones below.
    hasOwner = 1;
}

void Window::SetCaption(const char* text) {
    // The old caption is freed before the new text is read, so text must not point into it. Null
    // or empty text leaves the window without a caption.
    if (caption) DREXL_Free(caption);
    caption = nullptr;
    if (!text || !*text) return;
    const size_t n = std::strlen(text);
    caption = static_cast<char*>(DREXL_Alloc(int32_t(n + 1)));
    if (caption) std::memcpy(caption, text, n + 1);
}

int32_t Window::WidgetIndexAt(MouseState* p) {
    for (int32_t i = 0; i < widgetCount; ++i)
        if (widgets[i]->HitTest(p->cursorX, p->cursorY)) return i;
    return -1;
}

const char* Window::GetWidgetId(int32_t index) const {
    return (index >= 0 && index < widgetCount) ? widgets[index]->id : nullptr;
}

// Returns 0 on success and 1 for an unknown id, with the outputs then untouched. The position is
// in screen coordinates.
int Window::GetControlRect(const char* controlId, int32_t* ox, int32_t* oy, int32_t* ow, int32_t* oh) {
    Widget* w = FindWidget(controlId);
    if (!w) return 1;
    if (ox) *ox = w->x;
    if (oy) *oy = w->y;
    if (ow) *ow = w->width;
    if (oh) *oh = w->height;
    return 0;
}

bool Window::ContainsPoint(int32_t px, int32_t py) const {
    // Both edges count as inside: a window at x 0 with width 100 takes columns 0 to 100.
    return !hidden && px >= x && px <= x + width && py >= y && py <= y + height;
}

// The current position becomes the goal and the window jumps to the start point, so it must
// already stand where it is to end up. Update then does the moving.
void Window::SlideIn(int32_t fromX, int32_t fromY, bool playSound) {
    homeX = int16_t(x);
    homeY = int16_t(y);
    SetPosition(fromX, fromY);
    // An axis that starts at home gets -40, which has no effect because Update leaves such an axis
    // alone.
    slideStepX = int16_t(homeX > fromX ? 40 : -40);
    slideStepY = int16_t(homeY > fromY ? 40 : -40);
    sliding = 1;
    if (playSound) PlayInterfaceSound(kSlideSound);
}

void Window::ShowTooltip(const TooltipInfo* info) {
    if (manager && info) manager->ShowTooltip(info);
}

// Paints in layers: fill, DrawContents, frame, caption, widgets. What DrawContents paints can thus
// be covered by the frame and the widgets. The device's previous clip is put back at the end.
void Window::Draw() {
    Lu_RenderDevice* d = RenderDevice;
    if (!d) return;
    Lu_ClipRect saved;
    d->getClipRect(&saved);
    ClipToRect(x, y, x + width, y + height);
    if (!noFrame) {
        const uint32_t fill = uint32_t(background[0]) | uint32_t(background[1]) << 8 | uint32_t(background[2]) << 16;
        d->fillRect2D(float(x), float(y), float(x + width + 1), float(y + height + 1), fill, 0);
    }
    DrawContents();
    if (!noFrame) {
        const int32_t cw = frameCornerWidth, ch = frameCornerHeight;
        d->drawImage(float(x), float(y), kFrameTopLeft, 0, nullptr, 0);
        d->drawImage(float(x + width - cw), float(y), kFrameTopRight, 0, nullptr, 0);
        d->drawImage(float(x + width - cw), float(y + height - ch), kFrameBottomRight, 0, nullptr, 0);
        d->drawImage(float(x), float(y + height - ch), kFrameBottomLeft, 0, nullptr, 0);
        // The edge images are drawn from the window's own sides, and the clip keeps them off the
        // corners. With width 200 and corners 16 wide, the top and bottom edges show from x + 16
        // to x + 184.
        ClipToRect(x + cw, y, x + width - cw, y + height);
        d->drawImage(float(x), float(y), kFrameTop, 0, nullptr, 0);
        d->drawImage(float(x), float(y + height - frameBottomHeight), kFrameBottom, 0, nullptr, 0);
        ClipToRect(x, y + ch, x + width, y + height - ch);
        d->drawImage(float(x), float(y), kFrameLeft, 0, nullptr, 0);
        d->drawImage(float(x + width - frameRightWidth), float(y), kFrameRight, 0, nullptr, 0);
        ClipToRect(x, y, x + width, y + height);
        if (caption) {
            const int bitmap = BitmapFontOfNumber(font);
            int32_t cellW = 0, cellH = 0;
            GetFontCellSize(&cellW, &cellH, bitmap);
            FontTextStyle s;
            // Centres the text line in a band 17 high that starts 3 below the top: a cell height
            // of 9 gives y + 7.
            s.y = y + 3 + (17 - cellH) / 2;
            s.colour = active ? kCaptionActive : kCaptionInactive;
            s.font = bitmap;
            // The width between the two 52 pixel margins, the same span that takes a title drag.
            s.centreWidth = width - 104;
            DrawFontText(caption, x + 52, s);
        }
    }
    for (int32_t i = widgetCount - 1; i >= 0; --i) widgets[i]->Draw();
    d->setClipWindow(saved.left, saved.right, saved.top, saved.bottom);
}
