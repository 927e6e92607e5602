#pragma once
// TextBox: a static text (kind 3: LTEXT, CTEXT, RTEXT) that can wrap, type itself out or scroll
// as a marquee, or a one-line edit box (kind 4: EDITTEXT) with a caret, mouse selection,
// editing keys, numeric mode, a length limit and masking.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/widget.h"

struct ControlDef;

class TextBox : public Widget {
public:
    TextBox();
    explicit TextBox(const ControlDef& def);
    TextBox(const uint8_t* raw, int32_t length);
    // Reads one statement starting at its keyword and builds the box.
    static TextBox* Create(FileParse& parser);

    void Attach(Window* window) override;
    void Draw() override;
    void OnChar(uint8_t character) override;
    void OnKeyDown(uint8_t scanCode) override;
    void SetFocus() override;
    void OnLButtonDown(MouseState* pointer) override;
    void OnLButtonUp(MouseState* pointer) override;
    void OnDoubleClick(MouseState* pointer) override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    // Sets the full text (null or empty clears), wrapping and type-out as set.
    void SetText(const char* text);
    const std::string& Text() const { return full; }
    const std::string& Shown() const { return shown; }

    std::string shown, full;
    uint8_t wordWrap = 1, clip = 0, alignment = 0, editable = 0, highlighted = 0, noBackground = 1;
    uint8_t typeOut = 0;
    double lastTypeTime = 0;
    std::string typeTarget;
    uint8_t typing = 0;
    int32_t cellWidth = 6, cellHeight = 9;
    uint8_t marquee = 0;
    int8_t marqueeSpeed = 0;
    int32_t marqueeOffset = 0;
    int32_t caret = 0, selStart = 0, selEnd = 0;
    uint8_t mouseSelecting = 0;
    int32_t firstVisible = 0;
    uint8_t autoScroll = 0, masked = 0, ownColour = 0;
    int32_t typeInterval = 83;
    std::vector<uint32_t> ramp;
    int32_t numericMin = -1, numericMax = -1;
    int32_t maxLength = -1;

private:
    void Measure();
    void Refuse();
    void DeleteSelection();
    void Backspace();
    void ScrollToCaret();
    int32_t IndexAt(int32_t px) const;
    bool IsNumeric() const { return !(numericMin == -1 && numericMax == -1); }
    void Changed();
};

void RegisterTextBoxClasses();
// The text identifier of a compiled text-box record (the int32 length at 150, the text at 154
// ended by a zero, all inside the record); false when it does not fit.
bool ReadTextRecordIdentifier(const uint8_t* raw, int32_t length, std::string* out);
