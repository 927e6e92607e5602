#pragma once
// PushButton (kind 1): a pair of images chosen by a style number taken from its id, with an
// optional text or image on top. DragButton (kind 13) reports the pointer's motion while held.
#include <cstdint>

#include "gui/widget.h"

struct ControlDef;

class PushButton : public Widget {
public:
    PushButton();
    explicit PushButton(const ControlDef& def);
    PushButton(const uint8_t* raw, int32_t length);
    // Reads one PUSHBUTTON statement (after its keyword) and builds the button.
    static PushButton* Create(FileParse& parser);

    void Draw() override;
    void OnLButtonDown(MouseState* pointer) override;
    void OnLButtonUp(MouseState* pointer) override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    bool CanAcceptDrop(DragRecord* record) override;
    void Drop(MouseState* pointer, DragRecord* record) override;
    void OnHover(MouseState* pointer) override;
    void OnHoverEnd() override;
    int32_t Write(std::vector<uint8_t>& out) override;

    // Applies a style number 1..56 (others fatal "Error 191").
    void SetButtonStyle(int32_t style);
    // The style of the id (second and third characters digits), else 1.
    void ResetStyle();
    // Copies at most 49 characters; 50 or more is fatal "Error 190"; null clears.
    void SetText(const char* text);
    static int32_t StyleOfId(const char* id);

    int16_t normalImage = 0, pressedImage = 0;
    uint8_t pressed = 0;
    char text[50] = {};
    int16_t customImage = 0;
    uint8_t hasCustomImage = 0;
    double firstPressTime = 0;
    uint8_t repeat = 0;
    uint8_t disabled = 0;
    uint8_t flatRepeat = 0;
    DragRecord* dropRecord = nullptr;
    uint8_t acceptsDrops = 0;
    uint8_t reportsHover = 0;
    uint8_t hotspot = 0;
    uint8_t centreText = 1;
    uint8_t clip = 0;
    int8_t textOffsetX = 0, textOffsetY = 0;

protected:
    void TakeDef(const ControlDef& def);
    void TakeRecord(const uint8_t* raw);
    void WriteFields(uint8_t* raw) const;
};

class DragButton : public PushButton {
public:
    DragButton();
    explicit DragButton(const ControlDef& def);
    DragButton(const uint8_t* raw, int32_t length);
    void OnLButtonDown(MouseState* pointer) override;
    void OnLButtonUp(MouseState* pointer) override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    int32_t lastX = 0, lastY = 0, motionX = 0, motionY = 0;
};

// Registers the two classes with the definition reader.
void RegisterButtonClasses();
