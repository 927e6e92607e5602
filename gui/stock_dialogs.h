#pragma once
// Ready-made windows that many screens share: the message box child of any window
// (Window::MessageBox), the back window, a text list that can close itself, a list with OK and
// Cancel that can require a selection, a list-or-type selection and its file variant, a one-line
// input dialog; and the helpers that fill a list from a text and give it the type-out look.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/window.h"

// Message box kinds: OK; OK and Cancel; Yes and No; Yes, No and Cancel.
enum : uint8_t { kBoxOk = 10, kBoxOkCancel = 11, kBoxYesNo = 12, kBoxYesNoCancel = 13 };

class MessageBoxWindow : public Window {
public:
    // The texts are copied into the box's controls while it is built.
    MessageBoxWindow(const char* text, const char* captionText, uint8_t kind);
    void OnInit() override;
    void OnCommand(const char* controlId, int code) override;

    uint8_t boxKind = kBoxOk;
    const char* messageText = nullptr;
    const char* captionText = nullptr;
};

// "IDD_BACKWIN": a background window whose "N18IDC_BACK" runs the callback, then ends its
// manager's loop.
class BackWindow : public Window {
public:
    using Callback = void (*)();
    BackWindow();
    void OnInit() override;
    void OnCommand(const char* controlId, int code) override;
    Callback callback = nullptr;
};

// Any definition with a list "IDC_LIST" and a button "N16IDC_OK" (closes with 6); centred at
// init, no slide; closes itself with 6 once the clock passes the auto-close time (0: never).
class TextListWindow : public Window {
public:
    explicit TextListWindow(const char* definition);
    void OnInit() override;
    void Update() override;
    void OnCommand(const char* controlId, int code) override;
    void SetTitle(const char* text);
    // Fills "IDC_LIST" with FillListFromText.
    virtual void SetListText(const char* text, int32_t blanks);
    void ClearList();

    int32_t autoCloseTime = 0;  // ticks of GetCentiseconds

protected:
    TextListWindow() = default;
};

// "IDD_GEN_LISTBUT_SEL": "N18IDC_OK" closes with 1, "N18IDC_CANCEL" with 2; with need-selection
// OK is enabled exactly while "IDC_LIST" has a selection.
class ChoiceListWindow : public TextListWindow {
public:
    explicit ChoiceListWindow(bool needSelection, const char* definition = "IDD_GEN_LISTBUT_SEL");
    void OnInit() override;
    void OnCommand(const char* controlId, int code) override;
    uint8_t needSelection = 0;

private:
    void EnableOk();
};

constexpr int32_t kListItemBytes = 100;

// "IDD_LIST_SELECT" or "IDD_GEN_NEWSTYLE_SMALL": a list of items and a typing line; "N16IDC_OK"
// or Enter typed anywhere close with 1, "N16IDC_CANCEL" with 2. The chosen text and the selected
// index hold the result.
class ListSelectWindow : public Window {
public:
    explicit ListSelectWindow(const char* definition = "IDD_LIST_SELECT");
    ~ListSelectWindow() override;
    void OnInit() override;
    void OnCommand(const char* controlId, int code) override;
    void OnChar(uint8_t character) override;
    // n empty items (texts of at most 99 characters, no data).
    void AllocItems(int32_t n);
    void SetItemText(int32_t index, const char* text);
    // Caption from the title, the chosen text into the typing line, every item into the list.
    void ShowItems();
    void HideTextEntry();
    void SetTitle(const char* text);
    void SetChosenText(const char* text);

    std::vector<char> itemTexts;     // itemCount blocks of 100 bytes
    std::vector<void*> itemData;     // not owned
    int32_t selectedIndex = -1;
    int32_t itemCount = 0;
    char chosenText[kListItemBytes] = {};
    char title[kListItemBytes] = {};

protected:
    struct Unbuilt {};
    explicit ListSelectWindow(Unbuilt) {}
};

// A list select titled "SelectFile" whose items are the user folder's files matching the pattern
// (default "*.*"), read when it is opened.
class FileSelectWindow : public ListSelectWindow {
public:
    explicit FileSelectWindow(const char* definition = "IDD_LIST_SELECT");
    void OnInit() override;
    void OnOpen() override;
    void SetPattern(const char* pattern);
    char pattern[kListItemBytes] = {};
};

// "IDD_GEN_EDITBOX": a title, a prompt and one line of text with a length limit or a number
// range; OK (or Enter) only while the text is not empty closes with 1, Cancel with 2.
class EditBoxWindow : public Window {
public:
    explicit EditBoxWindow(const char* definition = "IDD_GEN_EDITBOX");
    void OnInit() override;
    void OnOpen() override;
    void OnCommand(const char* controlId, int code) override;
    void SetMaxLength(int32_t n) { maxLength = n; }
    void SetRange(int32_t low, int32_t high) {
        numericMin = low;
        numericMax = high;
    }
    void SetTitle(const char* text) { titleText = text; }
    void SetPrompt(const char* text) { promptText = text; }

    int32_t maxLength = -1;
    int32_t numericMin = 0, numericMax = 0;
    char text[kListItemBytes] = {};
    const char* titleText = nullptr;   // kept by the caller until the window opens
    const char* promptText = nullptr;

private:
    bool ReadText();
};

// Empties the list and fills it with the text wrapped at the list's width in characters: each
// line without its leading blanks and with `blanks` blanks appended; scrolls to the top. The
// text itself is left as it was.
void FillListFromText(const char* text, Window* window, const char* listId, int32_t blanks);
// The type-out look: colours (200, 200, 200), (225, 225, 225), (255, 255, 255), extra width -3,
// colour 200, no list background; the window becomes a background window.
void SetTypeOutListStyle(Window* window, const char* listId);
// 40 ms per typed character.
void SpeedUpListTypeOut(Window* window, const char* listId);
