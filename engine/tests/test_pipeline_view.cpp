// The pipeline's view on the recording device: eye distance, world-to-screen, the sphere test
// and the projected sphere size, the light buffer of a view and the quality limits.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/pipeline/pipeline.h"
#include "engine/testing/recording_device.h"
#include "foundation/drexl.h"

namespace {

// With a quarter-turn field of view the half angle is 45 degrees, whose tangent is 1, so the eye
// distance is half the wider view side. The worked sizes below rest on that: 640 / 2 = 320.
constexpr float kQuarterTurn = float(std::numbers::pi / 2);

class PipelineView : public testing::Test {
protected:
    // Opens a default view with room for 4 lights before each test; tests that need another one
    // call beginView again, which replaces it. If DREXL_Init fails, the assertion leaves pipe_
    // null, and TearDown, which gtest still runs, deletes a null pointer without effect.
    void SetUp() override {
        ASSERT_EQ(DREXL_Init(1024, 8 * 1024, 256, nullptr), 0);
        pipe_ = new Lu_GfxPipeline(&dev_);
        View(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0});
    }
    void TearDown() override {
        delete pipe_;
        DREXL_Shutdown();
    }
    // A 640 x 480 view with a 90-degree field of view over the whole screen.
    int View(Lu_Vector position, Lu_Vector angles, int lights = 4) {
        return pipe_->beginView(position, angles, Lu_ViewSize{640, 480, 10000}, kQuarterTurn, 0, 640, 0, 480, lights);
    }
    // The clip matrix of a sphere centred at c.
    Lu_Matrix At(Lu_Vector c) {
        // The matrix takes in the view that is current at the call, so a test that opens a new
        // view has to call At again afterwards.
        Lu_Matrix m;
        m.setTranslation(c);
        m.preMultiply(pipe_->viewProjection());
        return m;
    }
    // The pipeline is given a pointer to this device. As a member it outlives pipe_, which
    // TearDown deletes first.
    Lu_RecordingDevice dev_;
    Lu_GfxPipeline* pipe_ = nullptr;
};

TEST_F(PipelineView, EyeDistanceFollowsTheWiderSideAndTheFieldOfView) {
    EXPECT_FLOAT_EQ(pipe_->eyeDistance(), -320.0f);
    // Here the height is the wider side, so the distance is 400 / 2 = 200. The clip window stays
    // at 640 x 480, which shows that the view size decides and not the window.
    pipe_->beginView(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, Lu_ViewSize{300, 400, 100}, kQuarterTurn, 0, 640, 0,
                     480, 0);
    EXPECT_FLOAT_EQ(pipe_->eyeDistance(), -200.0f);
}

TEST_F(PipelineView, ViewHandsItsClipWindowToTheDeviceAndCanGiveItAgain) {
    dev_.clearCalls();
    pipe_->beginView(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, Lu_ViewSize{640, 480, 100}, kQuarterTurn, 10, 630,
                     20, 460, 0);
    EXPECT_EQ(dev_.callsOf("setClipWindow"), (std::vector<std::string>{"setClipWindow 10 630 20 460"}));
    // Overwrites the device's window behind the pipeline's back, so that the check below passes
    // only if applyClipWindow sends the view's own 10, 630, 20, 460 again.
    dev_.setClipWindow(0, 100, 0, 100);
    pipe_->applyClipWindow();
    EXPECT_EQ(dev_.clipRect().left, 10.0f);
    EXPECT_EQ(dev_.clipRect().bottom, 460.0f);
}

TEST_F(PipelineView, PointStraightAheadLandsInTheCentreAndOneBehindIsRefused) {
    Lu_Vector2 s{-7, -7};
    ASSERT_EQ(pipe_->worldToScreen(Lu_Vector{0, 0, 100}, &s, 1), 0);
    EXPECT_NEAR(s.x, 320.0f, 1e-3);
    EXPECT_NEAR(s.y, 240.0f, 1e-3);
    s = Lu_Vector2{-7, -7};
    EXPECT_EQ(pipe_->worldToScreen(Lu_Vector{0, 0, -100}, &s, 1), -1);
    EXPECT_EQ(s.x, -7.0f) << "left unchanged";
    // On the projection plane x = 100 is 100 pixels right of the centre, y grows downwards.
    ASSERT_EQ(pipe_->worldToScreen(Lu_Vector{100, 50, 0.001f}, &s, 1), 0);
    // At depth z the scale is 320 / (320 + z). With z = 0.001 it is almost exactly 1, so the
    // offsets 100 and 50 stay within the tolerance of 0.01.
    EXPECT_NEAR(s.x, 420.0f, 0.01);
    EXPECT_NEAR(s.y, 290.0f, 0.01);
}

TEST_F(PipelineView, CameraIsMovedBeforeItIsTurned) {
    // A camera at x = 50 turned a quarter turn about Y looks down −x.
    View(Lu_Vector{50, 0, 0}, Lu_Vector{kQuarterTurn, 0, 0});
    Lu_Vector2 s{};
    // Moving first gives (-100, 0, 0), which the turn brings to 100 straight ahead. Turning first
    // would give (0, 0, 50) and then (-50, 0, 50) after the move, which lands near x = 277 instead
    // of 320.
    ASSERT_EQ(pipe_->worldToScreen(Lu_Vector{-50, 0, 0}, &s, 1), 0);
    EXPECT_NEAR(s.x, 320.0f, 1e-3);
    EXPECT_NEAR(s.y, 240.0f, 1e-3);
    EXPECT_EQ(pipe_->worldToScreen(Lu_Vector{150, 0, 0}, &s, 1), -1);
    // Without the view the point is taken as already in camera space.
    ASSERT_EQ(pipe_->worldToScreen(Lu_Vector{0, 0, 100}, &s, 0), 0);
    EXPECT_NEAR(s.x, 320.0f, 1e-3);
}

TEST_F(PipelineView, ProjectedSizeScalesWithTheClipWindowOverTheViewSize) {
    Lu_Vector2 size{};
    // The arguments are depth and radius: 10 * 320 / 100 = 32 pixels on both axes. Halving the
    // clip window's width below halves x alone, since each axis is scaled by its own
    // window-to-view ratio.
    pipe_->projectSize(100, 10, &size);
    EXPECT_NEAR(size.x, 32.0f, 1e-4);
    EXPECT_NEAR(size.y, 32.0f, 1e-4);
    pipe_->beginView(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, Lu_ViewSize{640, 480, 100}, kQuarterTurn, 0, 320, 0,
                     480, 0);
    pipe_->projectSize(100, 10, &size);
    EXPECT_NEAR(size.x, 16.0f, 1e-4) << "half the window for the same view";
    EXPECT_NEAR(size.y, 32.0f, 1e-4);
}

struct SphereCase {
    const char* what;
    Lu_Vector centre;
    float radius;
    bool visible;
};

class SphereVisibility : public PipelineView, public testing::WithParamInterface<SphereCase> {};

TEST_P(SphereVisibility, AgainstTheFrustum) {
    const SphereCase& c = GetParam();
    EXPECT_EQ(pipe_->sphereVisible(At(c.centre), c.radius), c.visible) << c.what;
}

// At z = 100 the left plane stands at x = -320 * 420 / 320 = -420 and the lower one at y = 315. A
// centre at -440 is 20 * 0.707 = 14 from the slanted plane, more than its radius of 10. The large
// sphere's centre is 380 * 0.707 = 269 away, less than 300, so it reaches in.
INSTANTIATE_TEST_SUITE_P(
    Cases, SphereVisibility,
    testing::Values(SphereCase{"ahead", {0, 0, 100}, 10, true},
                    SphereCase{"wholly left of the window", {-440, 0, 100}, 10, false},
                    SphereCase{"straddling the left edge", {-420, 0, 100}, 10, true},
                    SphereCase{"wholly below", {0, 360, 100}, 10, false},
                    SphereCase{"behind the camera", {0, 0, -100}, 10, false},
                    SphereCase{"around the camera", {0, 0, 0}, 10, true},
                    SphereCase{"large sphere off to the side reaches in", {-800, 0, 100}, 300, true}));

TEST_F(PipelineView, SphereScreenSizeIsMeasuredFromTheCamera) {
    // Far from the world origin but 100 units in front of the camera: 32 x 32 pixels.
    View(Lu_Vector{100000, 0, 0}, Lu_Vector{0, 0, 0});
    // The result is the diagonal of the projected square, hence the root of 2 times the side.
    EXPECT_NEAR(pipe_->sphereScreenSize(Lu_Vector{100000, 0, 100}, 10), std::sqrt(2.0f) * 32.0f, 1e-3);
    // At the world origin, 1000 in front of the camera: 3.2 x 3.2 pixels.
    View(Lu_Vector{0, 0, -1000}, Lu_Vector{0, 0, 0});
    EXPECT_NEAR(pipe_->sphereScreenSize(Lu_Vector{0, 0, 0}, 10), std::sqrt(2.0f) * 3.2f, 1e-3);
}

TEST_F(PipelineView, SphereScreenSizeIsZeroWhenTinyOrOutOfView) {
    // The projected side is 1 * 320 / 10000 = 0.032 pixels, so the sphere is ahead of the camera
    // and still gives zero.
    EXPECT_EQ(pipe_->sphereScreenSize(Lu_Vector{0, 0, 10000}, 1), 0.0f) << "below 2 pixels";
    EXPECT_EQ(pipe_->sphereScreenSize(Lu_Vector{0, 0, -100}, 10), 0.0f) << "behind";
    EXPECT_EQ(pipe_->sphereScreenSize(Lu_Vector{-440, 0, 100}, 10), 0.0f) << "left of the window";
}

TEST_F(PipelineView, LightBufferHoldsTheViewsCapacityAndDropsTheRest) {
    View(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, 2);
    Lu_LightSource l{};
    l.color = Lu_Color{1, 2, 3};
    l.outerRadius = 10;
    EXPECT_TRUE(pipe_->registerLightSource(l));
    EXPECT_TRUE(pipe_->registerLightSource(l));
    // A full buffer refuses the light through the return value and keeps the two already stored;
    // the count and the second light's colour below confirm it.
    EXPECT_FALSE(pipe_->registerLightSource(l));
    EXPECT_EQ(pipe_->lightCount(), 2);
    EXPECT_EQ(pipe_->light(1).color[2], 3.0f);
    // A new view starts empty.
    View(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, 2);
    EXPECT_EQ(pipe_->lightCount(), 0);
}

TEST_F(PipelineView, ViewWithoutLightsRefusesThemWithoutEndingTheProgram) {
    // SetUp's view asked for 4 lights, so a buffer exists here. Without this check the later
    // EXPECT_FALSE could pass without anything having been freed.
    ASSERT_TRUE(pipe_->hasLightBuffer());
    EXPECT_EQ(View(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, 0), 0);
    EXPECT_FALSE(pipe_->hasLightBuffer()) << "the old buffer is freed";
    Lu_LightSource l{};
    EXPECT_FALSE(pipe_->registerLightSource(l));
    EXPECT_EQ(pipe_->lightCount(), 0);
}

TEST_F(PipelineView, ViewRefusesALightBufferBeyondWhatCanBeAllocated) {
    // The failed request comes back as a non-zero result, and the buffer of 4 from SetUp is gone
    // as well, so a caller can't go on using the previous view's lights.
    EXPECT_EQ(View(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, 0x7FFFFFFF), 8);
    EXPECT_FALSE(pipe_->hasLightBuffer());
}

TEST_F(PipelineView, QualityLimitsGoToTheDeviceAndAreKept) {
    dev_.clearCalls();
    pipe_->setQuality(1, 2, 1, 1);
    EXPECT_EQ(dev_.callsOf("setQuality"), (std::vector<std::string>{"setQuality 1 2 1 1"}));
    EXPECT_EQ(pipe_->shadingQuality(), 2);
    EXPECT_EQ(pipe_->specularQuality(), 1);
}

}  // namespace
