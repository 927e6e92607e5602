#pragma once
// The value widgets: Slider (kind 5, a thumb dragged along a track, 0..100 %), ScrollBar
// (kind 6, a slider between two arrow buttons), Spin (kind 16, two arrow buttons that report
// up and down) and SelectionBar (kind 12, a dragged-out range of percents).
#include <cstdint>

#include "gui/widget.h"

struct ControlDef;
class PushButton;

// Statement flags (ControlDef::flags); a slider's image set 1..4 is in alignment.
enum : uint32_t { kSliderVertical = 1, kSliderDisabled = 2, kSliderTextNotOneWord = 4 };
enum : uint32_t { kScrollVertical = 1, kScrollAligned = 2 };

class Slider : public Widget {
public:
    Slider();
    explicit Slider(const ControlDef& def);
    Slider(const uint8_t* raw, int32_t length);
    // Reads a slider statement (after CONTROL, or a generated text) and builds it; a bad
    // statement is fatal "Error 174".
    static Slider* Create(FileParse& parser);

    bool HitTest(int32_t px, int32_t py) override;
    void Draw() override;
    void OnLButtonDown(MouseState* pointer) override;
    void OnLButtonUp(MouseState* pointer) override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    // The thumb's travel in pixels (never below 0).
    int32_t Range() const;
    // Sizes, overhang and hit shift from the images and the rectangle; the thumb by the position.
    void Layout();
    void PlaceThumb();

    int32_t thumbWidth = 0, thumbHeight = 0;
    int32_t trackWidth = 0, trackHeight = 0;
    uint16_t trackImage = 0, thumbImage = 0, pressedThumbImage = 0;
    uint8_t position = 0;
    uint8_t vertical = 0;
    uint8_t pressed = 0;
    int32_t thumbX = 0, thumbY = 0;
    int32_t hitShiftX = 0, hitShiftY = 0;
    uint8_t disabled = 0;

private:
    void SetImages(int set);
};

class ScrollBar : public Widget {
public:
    explicit ScrollBar(const ControlDef& def);
    ScrollBar(const uint8_t* raw, int32_t length);
    ~ScrollBar() override;

    void Attach(Window* window) override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    void OnNotify(const char* controlId, int code) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    Slider* slider = nullptr;
    PushButton* high = nullptr;
    PushButton* low = nullptr;
    uint8_t vertical = 0;
    char sliderId[50] = {};
    char highId[50] = {};
    char lowId[50] = {};
    int8_t downStep = -2, upStep = 2;
    uint8_t aligned = 0;

private:
    // Builds the three parts from the rectangle; the bar's own size becomes 0.
    void BuildParts();
};

class Spin : public Widget {
public:
    explicit Spin(const ControlDef& def);
    Spin(const uint8_t* raw, int32_t length);
    ~Spin() override;

    void Attach(Window* window) override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    void OnNotify(const char* controlId, int code) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    char highId[50] = {};
    char lowId[50] = {};
    PushButton* high = nullptr;
    PushButton* low = nullptr;

private:
    void BuildParts();
};

class SelectionBar : public Widget {
public:
    SelectionBar();
    explicit SelectionBar(const ControlDef& def);
    SelectionBar(const uint8_t* raw, int32_t length);

    void Draw() override;
    void OnLButtonDown(MouseState* pointer) override;
    void OnLButtonUp(MouseState* pointer) override;
    void OnRButtonDown(MouseState* pointer) override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    uint8_t startPercent = 255;  // 255: no range
    uint8_t endPercent = 255;
    int32_t startOffset = -1;    // pixels from x; -1: no range
    int32_t endOffset = -1;
    uint8_t dragging = 0;

private:
    uint8_t PercentOf(int32_t offset) const;
};

// Registers the four classes with the definition reader.
void RegisterSliderClasses();
