// Force feedback on the null back end: choice of the stick, the frame's force from vectors,
// shake and waveforms, the magnitude cap, and the parameter-setting rule.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/pump.h"
#include "foundation/settings.h"
#include "media/tests/support_input.h"

namespace ni = plat::nullinput;
using plat::InputResult;
using plat::nullinput::Op;

namespace {

// TestWave lends out a pointer into this vector, so it is refilled only in SetUp, before the
// source is installed.
std::vector<int8_t> g_wave;
int g_released = 0;

// Plays the part of the waveform resources. Only id 501 exists, which the tests reach as waveform
// number 1; for other ids the length 0 means missing and *data stays untouched.
int32_t TestWave(int16_t id, const int8_t** data) {
    if (id != 501) return 0;
    *data = g_wave.data();
    return static_cast<int32_t>(g_wave.size());
}
// Frees nothing, because g_wave owns the samples; it only counts the calls so that a test can
// check them.
void TestRelease(const int8_t*) { ++g_released; }

class ForceFeedbackTest : public InputTest {
protected:
    int32_t stick_ = -1;
    void SetUp() override {
        InputTest::SetUp();
        g_wave = {10, 20, 30, 40, 50};
        g_released = 0;
        SetWaveformSource(TestWave, TestRelease);
    }
    // The source is withdrawn so that these callbacks and the samples behind them do not stay
    // installed for a later test.
    void TearDown() override {
        SetWaveformSource(nullptr, nullptr);
        InputTest::TearDown();
    }
    // The setting and the stick are in place before StartDevices, so that device start-up already
    // sees both. stick_ keeps the handle that ForceState and DetachJoystick take, which is not the
    // index into StickTable.
    void StartWithForceStick(bool wanted = true) {
        LiveSettings().game_forcefeedback = wanted ? 1 : 0;
        ni::StickShape shape;
        shape.forceFeedback = true;
        stick_ = ni::AttachJoystick(shape);
        StartDevices();
    }
};

TEST_F(ForceFeedbackTest, ForceStickIsChosenAndItsEffectCreated) {
    StartWithForceStick();
    EXPECT_EQ(ForceFeedbackPresent(), 1);
    EXPECT_EQ(ForceFeedbackStick(), 0);
    EXPECT_EQ(StickTable()[0].forceFeedback, 1);
    const ni::ForceLog log = ni::ForceState(stick_);
    EXPECT_EQ(log.resets, 1);
    EXPECT_EQ(log.created, 1);
}

TEST_F(ForceFeedbackTest, SettingOffUsesTheDeviceAsAPlainStick) {
    StartWithForceStick(false);
    EXPECT_EQ(StickCount(), 1);
    EXPECT_EQ(ForceFeedbackPresent(), 0);
    // A force is added on purpose although no force stick is in use, to show that the update sends
    // nothing and creates no effect.
    AddForceFeedbackVector(100, 0);
    UpdateForceFeedback();
    EXPECT_EQ(ni::ForceState(stick_).created, 0);
    EXPECT_EQ(ni::ForceState(stick_).fullSets, 0);
}

TEST_F(ForceFeedbackTest, EffectThatCannotBeCreatedIsFatal) {
    LiveSettings().game_forcefeedback = 1;
    ni::StickShape shape;
    shape.forceFeedback = true;
    ni::AttachJoystick(shape);
    // The failure is queued before start-up, and the two start-up steps are called one by one
    // instead of through StartDevices, so that the throw can be pinned to InitJoysticks.
    ni::InjectResults(Op::CreateEffect, {InputResult::Failed});
    ASSERT_EQ(InitDirectInput(), 0);
    EXPECT_THROW(InitJoysticks(), FatalReport);
    EXPECT_EQ(LastBoxText(), "Error 108: Unable to create vector effect");
}

TEST_F(ForceFeedbackTest, LargeForceIsCappedAndTheSumCleared) {
    StartWithForceStick();
    // The two vectors add up to x = 30000. The direction keeps that full sum, while the magnitude
    // is held at 10000.
    AddForceFeedbackVector(20000, 0);
    AddForceFeedbackVector(10000, 0);
    UpdateForceFeedback();
    ni::ForceLog log = ni::ForceState(stick_);
    EXPECT_EQ(log.x, 30000);
    EXPECT_EQ(log.y, 0);
    EXPECT_EQ(log.magnitude, 10000);
    EXPECT_TRUE(log.running);
    // No vector is added before this second update, so a force other than zero would mean that the
    // first sum had been kept.
    UpdateForceFeedback();
    log = ni::ForceState(stick_);
    EXPECT_EQ(log.x, 0);
    EXPECT_EQ(log.magnitude, 0);
}

TEST_F(ForceFeedbackTest, FirstSetIsCompleteLaterOnesOnlyDirectionAndMagnitude) {
    StartWithForceStick();
    // The one queued failure hits the first of three updates. The second is then still a complete
    // set, because none has succeeded yet, and the third is a partial one. Both successful sets
    // count as a start, which gives 2.
    ni::InjectResults(Op::SetEffect, {InputResult::Failed});
    AddForceFeedbackVector(100, 100);
    UpdateForceFeedback();  // failed: ignored, nothing started
    EXPECT_EQ(ni::ForceState(stick_).starts, 0);
    UpdateForceFeedback();
    UpdateForceFeedback();
    const ni::ForceLog log = ni::ForceState(stick_);
    EXPECT_EQ(log.fullSets, 1);
    EXPECT_EQ(log.partialSets, 1);
    EXPECT_EQ(log.starts, 2);
}

TEST_F(ForceFeedbackTest, WaveformPlaysOnceAndIsNotRestartedBySameNumber) {
    StartWithForceStick();
    // With step 2, the samples 10, 30 and 50 are played. The same waveform is requested in every
    // frame, yet the position moves on; a restart would give 30 each time. After the third frame
    // the next position, 6, lies past the five samples.
    SetForceFeedbackStep(2);
    std::vector<int32_t> xs;
    for (int frame = 0; frame < 5; ++frame) {
        StartForceFeedbackWaveform(3, -1, 1);
        UpdateForceFeedback();
        xs.push_back(ni::ForceState(stick_).x);
    }
    // Samples 0, 2, 4 with factor 3, then the waveform has ended; called again it starts anew.
    EXPECT_EQ(xs, (std::vector<int32_t>{30, 90, 150, 30, 90}));
    // The fifth frame plays sample 30 again, here with the y factor -1.
    EXPECT_EQ(ni::ForceState(stick_).y, -30);
    // Five frames give five releases although the waveform ran only twice, so releases go with
    // frames played and not with runs.
    EXPECT_EQ(g_released, 5);
}

TEST_F(ForceFeedbackTest, MissingWaveformAndBadNumberEndQuietly) {
    StartWithForceStick();
    // Number 7 leaves no waveform set even before an update. Number 2 is checked after an update,
    // by which time the lookup has come back with length 0.
    StartForceFeedbackWaveform(1, 1, 7);
    EXPECT_EQ(ForceFeedback().waveform, -1);
    StartForceFeedbackWaveform(1, 1, 2);  // resource 502 is not there
    UpdateForceFeedback();
    EXPECT_EQ(ForceFeedback().waveform, -1);
    EXPECT_EQ(ni::ForceState(stick_).x, 0);
}

TEST_F(ForceFeedbackTest, ShakeStaysWithinHalfTheAmplitude) {
    StartWithForceStick();
    // The shake is set anew in every round because it lasts one frame, and many rounds are run
    // because the force may differ between them. Amplitude 100 allows -50 to 49 on each axis.
    for (int i = 0; i < 50; ++i) {
        SetForceFeedbackShake(100);
        UpdateForceFeedback();
        const ni::ForceLog log = ni::ForceState(stick_);
        EXPECT_GE(log.x, -50);
        EXPECT_LT(log.x, 50);
        EXPECT_GE(log.y, -50);
        EXPECT_LT(log.y, 50);
    }
    UpdateForceFeedback();  // shake lasts one frame
    EXPECT_EQ(ni::ForceState(stick_).x, 0);
}

TEST_F(ForceFeedbackTest, NothingIsSentWithoutTheFocus) {
    StartWithForceStick();
    ProgramWindowState().hasFocus = 0;
    AddForceFeedbackVector(500, 0);
    UpdateForceFeedback();
    StopForceFeedback();
    EXPECT_EQ(ni::ForceState(stick_).fullSets, 0);
    EXPECT_EQ(ni::ForceState(stick_).stops, 0);
    // With the focus back, the same call is counted, which shows that the earlier zero came from
    // the missing focus.
    ProgramWindowState().hasFocus = 1;
    StopForceFeedback();
    EXPECT_EQ(ni::ForceState(stick_).stops, 1);
}

TEST_F(ForceFeedbackTest, ForceStickPluggedInAgainGetsItsEffectBack) {
    StartWithForceStick();
    ni::DetachJoystick(stick_);
    // The table follows a detached or attached stick only through this call, so it is made after
    // both changes.
    RefreshJoysticks();
    AddForceFeedbackVector(100, 0);
    UpdateForceFeedback();  // absent: nothing to send to
    ni::StickShape shape;
    shape.forceFeedback = true;
    const int32_t again = ni::AttachJoystick(shape);
    RefreshJoysticks();
    EXPECT_EQ(StickCount(), 1);
    EXPECT_GE(ni::ForceState(again).created, 1);
    AddForceFeedbackVector(100, 0);
    UpdateForceFeedback();
    // The value is 100 and not 200: the force added while the stick was absent must not be saved
    // up for its return.
    EXPECT_EQ(ni::ForceState(again).x, 100);
    // The stick that came back has a new effect, so its first set is a complete one again.
    EXPECT_EQ(ni::ForceState(again).fullSets, 1);
}

}  // namespace
