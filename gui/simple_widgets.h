#pragma once
// Four small widgets: GroupBox (kind 15, a titled frame), MouseControl (kind 11, an invisible
// area that reports raw pointer events), DWIPicture (kind 8, one archive image) and ProgressBar
// (kind 14, a percentage with an optional second bar).
#include <cstdint>

#include "gui/widget.h"

struct ControlDef;

class GroupBox : public Widget {
public:
    GroupBox();
    explicit GroupBox(const ControlDef& def);
    GroupBox(const uint8_t* raw, int32_t length);

    bool HitTest(int32_t px, int32_t py) override;
    void Attach(Window* window) override;
    void Draw() override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    // Copies at most 49 characters and measures the title.
    void SetTitle(const char* text);

    char title[50] = {};
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t titleWidth = 0;
    uint8_t lineColour[3] = {0, 0, 0};
    uint8_t ownColour = 0;

private:
    void Measure();
};

class MouseControl : public Widget {
public:
    MouseControl();
    explicit MouseControl(const ControlDef& def);
    MouseControl(const uint8_t* raw, int32_t length);

    void OnLButtonDown(MouseState* pointer) override;
    void OnLButtonUp(MouseState* pointer) override;
    void OnDoubleClick(MouseState* pointer) override;
    void OnRButtonDown(MouseState* pointer) override;
    void OnRButtonUp(MouseState* pointer) override;
    void OnMouseExtra(MouseState* pointer) override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    int32_t pointerX = 0, pointerY = 0;

private:
    void Report(MouseState* pointer, int code);
};

class DWIPicture : public Widget {
public:
    DWIPicture();
    explicit DWIPicture(const ControlDef& def);
    DWIPicture(const uint8_t* raw, int32_t length);

    void Draw() override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    uint8_t pictureFlag = 255;  // 0 shown, 255 none
    int16_t image = 0;
};

class ProgressBar : public Widget {
public:
    ProgressBar();
    explicit ProgressBar(const ControlDef& def);
    ProgressBar(const uint8_t* raw, int32_t length);

    bool HitTest(int32_t px, int32_t py) override;
    void Draw() override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    uint8_t value = 0;
    uint8_t secondValue = 0;
    uint8_t barColour[4] = {0, 216, 248, 0};
    uint8_t secondColour[4] = {0, 216, 248, 0};
};

// Registers the four classes with the definition reader.
void RegisterSimpleWidgetClasses();
