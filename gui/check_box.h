#pragma once
// CheckBox (kind 2): a two- or three-state box drawn from image pairs, or a radio button.
// RadioControl (kind 17): the invisible keeper of one radio group of a window (the buttons whose
// ids share the part before their first digit), made on demand by Window::RequestRadioControl.
#include <cstdint>

#include "gui/widget.h"

struct ControlDef;

// Statement flags of a check box (ControlDef::flags); the box style 1..3 is in alignment.
enum : uint32_t { kCheckLeftText = 1, kCheckThreeState = 2, kCheckRadio = 4, kCheckNoTabStop = 8 };

class CheckBox : public Widget {
public:
    CheckBox();
    explicit CheckBox(const ControlDef& def);
    CheckBox(const uint8_t* raw, int32_t length);

    void Attach(Window* window) override;
    void Draw() override;
    void OnLButtonDown(MouseState* pointer) override;
    void OnLButtonUp(MouseState* pointer) override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    bool CanAcceptDrop(DragRecord* record) override;
    void Drop(MouseState* pointer, DragRecord* record) override;
    void OnHover(MouseState* pointer) override;
    void OnHoverEnd() override;
    int32_t Write(std::vector<uint8_t>& out) override;

    // Box styles 1..10 set the six images and the box size; another number changes nothing.
    void SetBoxStyle(int32_t style);
    // Copies at most 49 characters (null clears).
    void SetText(const char* text);

    int16_t images[6] = {};  // set normal, set pressed, clear normal, clear pressed, third normal, third pressed
    int16_t imageOffsetX = -1, imageOffsetY = -1;
    uint8_t pressed = 0;
    char text[50] = {};
    int16_t customImage = 0;
    uint8_t hasCustomImage = 0;
    uint8_t state = 2;  // 0 clear, 1 third state, 2 set
    int32_t boxWidth = 0, boxHeight = 0;
    uint8_t leftText = 0;
    uint8_t threeState = 0;
    uint8_t radio = 0;
    uint8_t acceptsDrops = 0;
    uint8_t reportsHover = 0;
    DragRecord* dropRecord = nullptr;

private:
    void TakeFlags(uint8_t left, uint8_t three, uint8_t isRadio);
};

constexpr int kRadioButtonLimit = 16;

class RadioControl : public Widget {
public:
    RadioControl();
    bool HitTest(int32_t px, int32_t py) override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    void OnNotify(const char* controlId, int code) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    // Adds button `number` (a 17th is fatal).
    void AssignRadioButton(int32_t number);

    struct Button {
        char id[50];
        int32_t number;
    };
    int32_t selected = -1;
    int32_t buttonCount = 0;
    int32_t allowNone = 0;
    Button buttons[kRadioButtonLimit] = {};

private:
    int32_t SendToButton(const Button& b, int message, void* a, void* c);
    void ReportIfChanged(int32_t old);
};

// Registers the check box with the definition reader.
void RegisterCheckBoxClass();
