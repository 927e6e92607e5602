/*
 * Builds small shared dialogs from named window definitions and turns their controls'
 * notifications into a close code and a few result fields. A constructor loads its definition
 * through SeekWindowEntry, during which OnInit runs and resets the fields, so callers set titles,
 * limits and items between construction and opening. Each class makes that call itself, since a
 * virtual call made during construction cannot reach a more derived OnInit. Later notifications
 * arrive in OnCommand, which updates the result or closes the window and then passes them on to
 * Window::OnCommand.
 */
#include "gui/stock_dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "gui/file_helpers.h"
#include "gui/list_box.h"
#include "gui/text_helpers.h"
#include "gui/window_manager.h"

namespace {

constexpr uint8_t kDialogFont = 3;
constexpr uint8_t kEnter = 13;

// The interface text of an identifier (empty when it has none).
std::string Interface(const char* identifier) {
    char* text = GetLanguageText(kInterfaceTextGroup, identifier);
    std::string out = text ? text : "";
    if (text) DREXL_Free(text);
    return out;
}

void SetText(Window* w, const char* id, const char* text) {
    w->SendMessage(id, GUIM_SETTEXT, const_cast<char*>(text ? text : ""), nullptr);
}

void SetDisabled(Window* w, const char* id, bool disabled) {
    // The flag travels by address and lives only until this function returns, so a receiver has to
    // read it during the call.
    uint8_t v = disabled ? 1 : 0;
    w->SendMessage(id, GUIM_SETDISABLED, &v, nullptr);
}

void Show(Window* w, const char* id, bool shown) {
    uint8_t v = shown ? 1 : 0;
    w->SendMessage(id, GUIM_SHOW, &v, nullptr);
}

// The text of an edit box, at most 99 characters.
void ReadEdit(Window* w, const char* id, char* out) {
    // Emptied first, so a missing box or a refused message leaves an empty string; out must have
    // room for kListItemBytes.
    out[0] = 0;
    Widget* box = w->FindWidget(id);
    if (!box) return;
    const int32_t n = box->HandleMessage(GUIM_GETTEXTLENGTH, nullptr, nullptr);
    if (n < 0) return;
    // The extra byte holds the terminator. The buffer fits the whole text, and the snprintf below
    // cuts it to the size of out.
    std::vector<char> buffer(size_t(n) + 1);
    int32_t size = n + 1;
    if (box->HandleMessage(GUIM_GETTEXT, buffer.data(), &size) != GUIM_HANDLED) return;
    std::snprintf(out, kListItemBytes, "%s", buffer.data());
}

// Works in 640 by 480 coordinates and needs the window's size to be known already: a 300 by 200
// window lands at (170, 140).
void Centre(Window* w) { w->SetPosition((640 - w->width) / 2, (480 - w->height) / 2); }

}  // namespace

// ---- the message box ----

void Window::MessageBox(const char* text, const char* captionText, uint8_t kind, uint8_t tag) {
    // A window keeps one message box at a time, so an earlier one is removed before its pointer is
    // overwritten.
    DeleteMessageBox();
    auto* box = new MessageBoxWindow(text, captionText, kind);
    box->SetOwner(tag, this);
    messageBox = box;
    if (manager) manager->AddWindow(box);
}

MessageBoxWindow::MessageBoxWindow(const char* text, const char* caption, uint8_t kind)
    : boxKind(kind), messageText(text), captionText(caption) {
    // Kinds other than kBoxOk and kBoxYesNoCancel share the two-button definition. The text
    // members are already set here, because OnInit reads them while SeekWindowEntry builds the
    // window.
    const char* name = kind == kBoxOk ? "IDD_MESSAGEBOX1" : kind == kBoxYesNoCancel ? "IDD_MESSAGEBOX3" : "IDD_MESSAGEBOX2";
    SeekWindowEntry(kWindowDefinitions, name, false);
    messageText = captionText = nullptr;
}

void MessageBoxWindow::OnInit() {
    font = kDialogFont;
    const bool yesNo = boxKind == kBoxYesNo || boxKind == kBoxYesNoCancel;
    SetText(this, "N16IDC_FIRST", Interface(yesNo ? "QSYes" : "QSOk").c_str());
    SetText(this, "N16IDC_SECOND", Interface(yesNo ? "QSNo" : "QSCancel").c_str());
    SetText(this, "N16IDC_THIRD", Interface("QSCancel").c_str());
    uint8_t off = 0;
    SendMessage("IDC_TEXT", GUIM_SETBACKGROUND, &off, nullptr);
    SetText(this, "IDC_TEXT", messageText);
    SetCaption(captionText);
}

void MessageBoxWindow::OnCommand(const char* controlId, int code) {
    if (code == GUIN_CLICKED) {
        // The same test as in OnInit, so that the close code matches the label: the second button
        // yields CLOSE_NO in a yes/no box and CLOSE_CANCEL otherwise.
        const bool yesNo = boxKind == kBoxYesNo || boxKind == kBoxYesNoCancel;
        if (std::strcmp(controlId, "N16IDC_FIRST") == 0) Close(yesNo ? CLOSE_YES : CLOSE_OK);
        else if (std::strcmp(controlId, "N16IDC_SECOND") == 0) Close(yesNo ? CLOSE_NO : CLOSE_CANCEL);
        else if (std::strcmp(controlId, "N16IDC_THIRD") == 0) Close(CLOSE_CANCEL);
    }
    Window::OnCommand(controlId, code);
}

// ---- the back window ----

BackWindow::BackWindow() { SeekWindowEntry(kWindowDefinitions, "IDD_BACKWIN", false); }

void BackWindow::OnInit() {
    backgroundWindow = 1;
    // Cleared during construction, so a callback has to be assigned afterwards.
    callback = nullptr;
}

void BackWindow::OnCommand(const char* controlId, int code) {
    if (code == GUIN_CLICKED && std::strcmp(controlId, "N18IDC_BACK") == 0) {
        if (callback) callback();
        if (manager) manager->EndLoop();
    }
    Window::OnCommand(controlId, code);
}

// ---- text and choice lists ----

TextListWindow::TextListWindow(const char* definition) { SeekWindowEntry(kWindowDefinitions, definition, false); }

void TextListWindow::OnInit() {
    font = kDialogFont;
    Centre(this);
    // Taken after centring, so the home position equals the current one and there is no distance
    // to slide.
    homeX = int16_t(x);
    homeY = int16_t(y);
}

void TextListWindow::Update() {
    // autoCloseTime is an absolute clock value, not a duration: with 5000 the window closes at the
    // first update that reads 5001 or more. Testing closeCode keeps a code already set by a button
    // from being replaced.
    if (autoCloseTime && !closeCode && int32_t(GetCentiseconds()) > autoCloseTime) Close(CLOSE_BOX);
}

void TextListWindow::OnCommand(const char* controlId, int code) {
    if (code == GUIN_CLICKED && std::strcmp(controlId, "N16IDC_OK") == 0) Close(CLOSE_BOX);
    Window::OnCommand(controlId, code);
}

void TextListWindow::SetTitle(const char* text) { SetCaption(text); }

void TextListWindow::SetListText(const char* text, int32_t blanks) { FillListFromText(text, this, "IDC_LIST", blanks); }

void TextListWindow::ClearList() {
    uint8_t quiet = 1;
    SendMessage("IDC_LIST", GUIM_RESETCONTENT, &quiet, nullptr);
}

ChoiceListWindow::ChoiceListWindow(bool need, const char* definition) {
    // Must precede SeekWindowEntry, because OnInit consults it during the build. The base's
    // default constructor loads no definition, so the window is built once.
    needSelection = need ? 1 : 0;
    SeekWindowEntry(kWindowDefinitions, definition, false);
}

void ChoiceListWindow::OnInit() {
    TextListWindow::OnInit();
    if (needSelection) SetDisabled(this, "N18IDC_OK", true);
}

void ChoiceListWindow::EnableOk() {
    int32_t index = -1;
    const bool any = SendMessage("IDC_LIST", GUIM_GETCURSEL, &index, nullptr) == GUIM_HANDLED;
    SetDisabled(this, "N18IDC_OK", !any);
}

void ChoiceListWindow::OnCommand(const char* controlId, int code) {
    if (code == GUIN_CLICKED && std::strcmp(controlId, "N18IDC_OK") == 0) Close(CLOSE_ACCEPT);
    else if (code == GUIN_CLICKED && std::strcmp(controlId, "N18IDC_CANCEL") == 0) Close(CLOSE_CANCEL);
    else if (code == GUIN_SELCHANGE && needSelection && std::strcmp(controlId, "IDC_LIST") == 0) EnableOk();
    // Goes straight to Window, bypassing TextListWindow::OnCommand, so the base's "N16IDC_OK"
    // handling does not apply here.
    Window::OnCommand(controlId, code);
}

// ---- list select ----

ListSelectWindow::ListSelectWindow(const char* definition) { SeekWindowEntry(kWindowDefinitions, definition, false); }

ListSelectWindow::~ListSelectWindow() = default;

void ListSelectWindow::OnInit() {
    font = kDialogFont;
    itemTexts.clear();
    itemData.clear();
    itemCount = 0;
    chosenText[0] = title[0] = 0;
    selectedIndex = -1;
    uint8_t off = 0, on = 1;
    SendMessage("IDC_SELTEXT", GUIM_SETBACKGROUND, &off, nullptr);
    SendMessage("IDC_EDIT", GUIM_SETFOCUS, nullptr, nullptr);
    SendMessage("IDC_EDIT", GUIM_SETAUTOSCROLL, &on, nullptr);
    int32_t limit = kListItemBytes - 1;
    SendMessage("IDC_EDIT", GUIM_SETMAXLENGTH, &limit, nullptr);
}

void ListSelectWindow::AllocItems(int32_t n) {
    if (n < 0) n = 0;
    itemCount = n;
    // Replaces earlier items. One flat block holds the texts, so 3 items take 300 zeroed bytes and
    // read as three empty strings. The old data pointers are dropped, not freed.
    itemTexts.assign(size_t(n) * kListItemBytes, 0);
    itemData.assign(size_t(n), nullptr);
}

void ListSelectWindow::SetItemText(int32_t index, const char* text) {
    if (index < 0 || index >= itemCount) return;
    // Item 2 starts at byte 200; text beyond 99 characters is cut so that it cannot run into the
    // next item.
    std::snprintf(&itemTexts[size_t(index) * kListItemBytes], kListItemBytes, "%s", text ? text : "");
}

void ListSelectWindow::SetTitle(const char* text) { std::snprintf(title, sizeof title, "%s", text ? text : ""); }
void ListSelectWindow::SetChosenText(const char* text) {
    std::snprintf(chosenText, sizeof chosenText, "%s", text ? text : "");
}

void ListSelectWindow::ShowItems() {
    SetCaption(title);
    uint8_t on = 1;
    SendMessage("IDC_EDIT", GUIM_SETCLIP, &on, nullptr);
    SetText(this, "IDC_EDIT", chosenText);
    for (int32_t i = 0; i < itemCount; ++i)
        SendMessage("IDC_LIST", GUIM_ADDSTRING, &itemTexts[size_t(i) * kListItemBytes], nullptr);
}

void ListSelectWindow::HideTextEntry() {
    Show(this, "IDC_SELTEXT", false);
    Show(this, "IDC_EDIT", false);
}

void ListSelectWindow::OnCommand(const char* controlId, int code) {
    if (code == GUIN_CLICKED && std::strcmp(controlId, "N16IDC_OK") == 0) {
        Close(CLOSE_ACCEPT);
    } else if (code == GUIN_CLICKED && std::strcmp(controlId, "N16IDC_CANCEL") == 0) {
        Close(CLOSE_CANCEL);
    } else if (code == GUIN_SELCHANGE && std::strcmp(controlId, "IDC_LIST") == 0) {
        char buffer[kListItemBytes] = {};
        int32_t size = sizeof buffer;
        int32_t index = -1;
        if (SendMessage("IDC_LIST", GUIM_GETCURSEL, &index, nullptr) == GUIM_HANDLED &&
            SendMessage("IDC_LIST", GUIM_GETSELTEXT, buffer, &size) == GUIM_HANDLED) {
            SetChosenText(buffer);
            selectedIndex = index;
        } else {
            chosenText[0] = 0;
            selectedIndex = -1;
        }
        SetText(this, "IDC_EDIT", chosenText);
    } else if (code == GUIN_EDITCHANGED && std::strcmp(controlId, "IDC_EDIT") == 0) {
        ReadEdit(this, "IDC_EDIT", chosenText);
    }
    Window::OnCommand(controlId, code);
}

void ListSelectWindow::OnChar(uint8_t c) {
    // Accepts whatever chosenText holds at that moment, even when it is empty, so a caller has to
    // check the result.
    if (c == kEnter) Close(CLOSE_ACCEPT);
    Window::OnChar(c);
}

// The Unbuilt base constructor loads nothing. Building in the base would run
// ListSelectWindow::OnInit alone and skip the default title and pattern set below.
FileSelectWindow::FileSelectWindow(const char* definition) : ListSelectWindow(Unbuilt{}) { SeekWindowEntry(kWindowDefinitions, definition, false); }

void FileSelectWindow::OnInit() {
    ListSelectWindow::OnInit();
    SetTitle(Interface("SelectFile").c_str());
    SetPattern("*.*");
}

void FileSelectWindow::SetPattern(const char* text) { std::snprintf(pattern, sizeof pattern, "%s", text ? text : ""); }

void FileSelectWindow::OnOpen() {
    // The files are looked up at opening, so a pattern set after construction counts; ShowItems
    // must follow, as it puts the items on screen.
    FillListWithFiles(this, pattern);
    ShowItems();
}

// ---- edit box ----

EditBoxWindow::EditBoxWindow(const char* definition) { SeekWindowEntry(kWindowDefinitions, definition, false); }

void EditBoxWindow::OnInit() {
    font = kDialogFont;
    maxLength = -1;
    numericMin = numericMax = 0;
    text[0] = 0;
    titleText = promptText = nullptr;
    uint8_t on = 1;
    SendMessage("IDC_EDIT", GUIM_SETFOCUS, nullptr, nullptr);
    SendMessage("IDC_EDIT", GUIM_SETAUTOSCROLL, &on, nullptr);
    SetDisabled(this, "N16IDC_OK", true);
}

void EditBoxWindow::OnOpen() {
    if (titleText) SetCaption(titleText);
    if (promptText) SetText(this, "IDC_TEXT", promptText);
    // A length limit wins over a number range: SetMaxLength(8) together with SetRange(1, 50) sends
    // just the limit. A range of 0 to 0 counts as no range.
    if (maxLength >= 0) {
        SendMessage("IDC_EDIT", GUIM_SETMAXLENGTH, &maxLength, nullptr);
    } else if (numericMin != 0 || numericMax != 0) {
        SendMessage("IDC_EDIT", GUIM_SETNUMERIC, &numericMin, &numericMax);
    }
}

bool EditBoxWindow::ReadText() {
    // Refreshes text as a side effect, so closing with CLOSE_ACCEPT leaves the current input in it
    // for the caller.
    ReadEdit(this, "IDC_EDIT", text);
    return text[0] != 0;
}

void EditBoxWindow::OnCommand(const char* controlId, int code) {
    if (code == GUIN_CLICKED && std::strcmp(controlId, "N16IDC_OK") == 0) {
        if (ReadText()) Close(CLOSE_ACCEPT);
    } else if (code == GUIN_CLICKED && std::strcmp(controlId, "N16IDC_CANCEL") == 0) {
        Close(CLOSE_CANCEL);
    } else if (code == GUIN_EDITCHANGED && std::strcmp(controlId, "IDC_EDIT") == 0) {
        SetDisabled(this, "N16IDC_OK", !ReadText());
    } else if (code == GUIN_ENTER && std::strcmp(controlId, "IDC_EDIT") == 0) {
        if (ReadText()) Close(CLOSE_ACCEPT);
    }
    Window::OnCommand(controlId, code);
}

// ---- list helpers ----

void FillListFromText(const char* text, Window* window, const char* listId, int32_t blanks) {
    // The reply is used as the wrap width in characters; zero or less turns wrapping off.
    const int32_t width = window->SendMessage(listId, GUIM_GETVISIBLELINES, nullptr, nullptr);
    // Emptied before the null test, so a null text still clears the list.
    window->SendMessage(listId, GUIM_RESETCONTENT, nullptr, nullptr);
    if (!text) return;
    // A private copy: the caller's text may be a language table that others read after us.
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    // WordWrapText works on the buffer in place, and the loop below then splits it at line feeds.
    if (width > 0) WordWrapText(copy.data(), width, 0);
    if (blanks < 0) blanks = 0;
    const char* at = copy.data();
    // With blanks at 1, the lines "  ab", "" and "cd" give the rows "ab ", " " and "cd ": an empty
    // line keeps its row. A line feed at the very end adds no further row, since the loop stops at
    // the terminator.
    while (*at) {
        const char* end = std::strchr(at, '\n');
        const size_t n = end ? size_t(end - at) : std::strlen(at);
        std::string line(at, n);
        const size_t first = line.find_first_not_of(' ');
        line = first == std::string::npos ? std::string() : line.substr(first);
        line.append(size_t(blanks), ' ');
        window->SendMessage(listId, GUIM_ADDSTRING, line.data(), nullptr);
        at += n;
        if (*at == '\n') ++at;
    }
    uint8_t top = 0;
    window->SendMessage(listId, GUIM_SCROLLTO, nullptr, &top);
}

void SetTypeOutListStyle(Window* window, const char* listId) {
    uint8_t on = 1, off = 0;
    window->SendMessage(listId, GUIM_SETTYPEOUT, &on, nullptr);
    window->SendMessage(listId, GUIM_SETLISTBACKGROUND, &off, nullptr);
    // Three entries of four bytes, the fourth being 0; count has to match their number.
    uint8_t colours[12] = {200, 200, 200, 0, 225, 225, 225, 0, 255, 255, 255, 0};
    int32_t count = 3;
    window->SendMessage(listId, GUIM_SETTYPEOUTCOLORS, &count, colours);
    int32_t extra = -3;
    window->SendMessage(listId, GUIM_SETEXTRAWIDTH, &extra, nullptr);
    uint8_t grey[3] = {200, 200, 200};
    window->SendMessage(listId, GUIM_SETFONTCOLOR, nullptr, grey);
    window->backgroundWindow = 1;
}

void SpeedUpListTypeOut(Window* window, const char* listId) {
    // Changes the pace only; type-out itself is switched on by SetTypeOutListStyle.
    int32_t speed = 40;
    window->SendMessage(listId, GUIM_SETTYPEOUTSPEED, &speed, nullptr);
}
