#pragma once
// ThreeDView (kind 9): a lit model turning through a list of orientations that its owner gives
// (one entry per drawn frame), or a flat image scaled into its rectangle. It draws through its
// own graphics pipeline over the render device and takes no pointer input.
#include <cstdint>

#include "gui/widget.h"

struct ControlDef;
class Lu_GfxPipeline;

class ThreeDView : public Widget {
public:
    ThreeDView();
    explicit ThreeDView(const ControlDef& def);
    ThreeDView(const uint8_t* raw, int32_t length);
    ~ThreeDView() override;

    bool HitTest(int32_t px, int32_t py) override;
    void Draw() override;
    int32_t HandleMessage(int message, void* a, void* b) override;
    int32_t Write(std::vector<uint8_t>& out) override;

    // The angles (radians) the next drawn frame uses, advancing the list.
    void NextAngles(float out[3]);
    // The field of view used for the projection: the stored one held to 1..179 degrees.
    int32_t ProjectedFieldOfView() const;
    // Tests look at the local pipeline of a model frame just after the model is drawn.
    using PipelineObserver = void (*)(const Lu_GfxPipeline& pipeline);
    static void SetPipelineObserver(PipelineObserver observer);

    int32_t orientationCount = 0;
    uint16_t* orientations = nullptr;  // count x three angles, 65536 = a full turn
    int32_t nextOrientation = 0;
    uint8_t imageMode = 0;
    uint8_t colourData[12] = {};
    uint16_t model = 0;
    int32_t fieldOfView = 60;

private:
    void DrawImage();
    void DrawModel();
};

// Registers the class with the definition reader.
void RegisterThreeDViewClass();
