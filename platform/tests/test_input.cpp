// The input layer: axis scaling and hat angles, the null back end's devices and injected
// faults, and the SDL back end over a virtual joystick.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/input.h"

namespace ni = plat::nullinput;
using plat::InputResult;

namespace {

// Checks the input layer from the bottom up: first the pure conversions of axis and hat readings,
// then whole devices on the null back end, and last the SDL back end with a virtual joystick. The
// back end and its devices are state shared by the process, so the fixtures close the input before
// they choose a back end and leave it closed afterwards. A device is attached, opened and polled
// before its sample is read.
TEST(InputScaling, RawReadingsMapLinearlyOntoTheRange) {
    struct Case {
        int32_t raw, low, high, expected;
    };
    // Results are rounded to the nearest step and held inside the range. For 16384 it is (16384 +
    // 32768) * 126 / 65535 = 94.5, and -63 + 94.5 rounds to 32. For -1 it is 62.9995, which must
    // become 63 and so 0; cutting off the fraction would give -1.
    const Case cases[] = {
        {-32768, -63, 63, -63}, {32767, -63, 63, 63}, {0, -63, 63, 0},   {-1, -63, 63, 0},
        {16384, -63, 63, 32},   {-40000, -63, 63, -63}, {40000, -63, 63, 63}, {0, 0, 100, 50},
        {-32768, -32768, 32767, -32768}, {32767, -32768, 32767, 32767},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::ScaleAxisValue(c.raw, c.low, c.high), c.expected) << c.raw << " in " << c.low << ".." << c.high;
}

TEST(InputScaling, HatMasksGiveAnglesInHundredthsOfADegree) {
    // The centre needs a value of its own, because 0 already means up.
    EXPECT_EQ(plat::HatMaskToAngle(SDL_HAT_CENTERED), plat::kHatCentred);
    EXPECT_EQ(plat::HatMaskToAngle(SDL_HAT_UP), 0u);
    EXPECT_EQ(plat::HatMaskToAngle(SDL_HAT_RIGHTUP), 4500u);
    EXPECT_EQ(plat::HatMaskToAngle(SDL_HAT_RIGHT), 9000u);
    EXPECT_EQ(plat::HatMaskToAngle(SDL_HAT_DOWN), 18000u);
    EXPECT_EQ(plat::HatMaskToAngle(SDL_HAT_LEFT), 27000u);
    EXPECT_EQ(plat::HatMaskToAngle(SDL_HAT_LEFTUP), 31500u);
}

class NullInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closes whatever an earlier test left open before the back end is changed.
        plat::CloseInput();
        plat::SetInputBackend(plat::InputBackend::Null);
        ni::Reset();
        ASSERT_EQ(plat::OpenInput(), InputResult::Ok);
    }
    void TearDown() override {
        plat::CloseInput();
        ni::Reset();
    }
};

TEST_F(NullInputTest, AttachedStickIsListedOpenedAndRead) {
    ni::StickShape shape;
    shape.name = "Test pad";
    shape.axes = 3;
    // More buttons than a sample can hold, to show that the capabilities report the true number
    // while the reading stays within the sample.
    shape.buttons = 40;
    shape.hats = 5;
    shape.guidByte = 9;
    const int32_t id = ni::AttachJoystick(shape);
    const auto list = plat::ListJoysticks();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].name, "Test pad");
    EXPECT_EQ(list[0].guid[0], 9);
    ASSERT_EQ(plat::OpenJoystick(id), InputResult::Ok);
    plat::JoystickCaps caps;
    ASSERT_EQ(plat::GetJoystickCaps(id, caps), InputResult::Ok);
    EXPECT_EQ(caps.buttons, 40);  // as reported, more than a sample holds
    EXPECT_EQ(plat::SetJoystickAxisRange(id, 2, -63, 63), InputResult::Ok);
    // With three axes the valid numbers are 0 to 2.
    EXPECT_EQ(plat::SetJoystickAxisRange(id, 3, -63, 63), InputResult::NotFound);
    ni::SetJoystickAxis(id, 2, 32767);
    ni::SetJoystickAxis(id, 0, 32767);
    // Button 39 and hat 4 are set but not looked up in the sample; button 31 and hat 3 are the
    // highest ones checked and must still read correctly.
    ni::SetJoystickButton(id, 39, true);
    ni::SetJoystickButton(id, 31, true);
    ni::SetJoystickHat(id, 4, SDL_HAT_UP);
    ni::SetJoystickHat(id, 3, SDL_HAT_LEFT);
    plat::JoystickSample s;
    // Polling comes before reading, as it does for the SDL device further down.
    ASSERT_EQ(plat::PollJoystick(id), InputResult::Ok);
    ASSERT_EQ(plat::ReadJoystick(id, s), InputResult::Ok);
    EXPECT_EQ(s.axes[2], 63);
    EXPECT_EQ(s.axes[0], 32767);  // default range
    // An axis the stick does not have reads as 0.
    EXPECT_EQ(s.axes[3], 0);
    // A pressed button reads as 0x80, not as 1.
    EXPECT_EQ(s.buttons[31], 0x80);
    EXPECT_EQ(s.hats[3], 27000u);
}

TEST_F(NullInputTest, DetachedStickLeavesTheListAndReadsAsDetached) {
    const int32_t id = ni::AttachJoystick({});
    ASSERT_EQ(plat::OpenJoystick(id), InputResult::Ok);
    const uint32_t before = plat::JoystickListGeneration();
    ni::DetachJoystick(id);
    // Tested as different and not as one higher: the number tells just that the list has changed.
    EXPECT_NE(plat::JoystickListGeneration(), before);
    EXPECT_TRUE(plat::ListJoysticks().empty());
    // The stick is still open here, so its removal shows up as a result of its own and not as a
    // missing device.
    EXPECT_EQ(plat::PollJoystick(id), InputResult::Detached);
    plat::JoystickSample s;
    EXPECT_EQ(plat::ReadJoystick(id, s), InputResult::Detached);
}

TEST_F(NullInputTest, InjectedResultsAreTakenOneACallInOrder) {
    ASSERT_EQ(plat::OpenMouse(), InputResult::Ok);
    // The motion is queued before the failures, so the later check shows that the two failed reads
    // did not use it up.
    ni::MoveMouse(3, 4, -120);
    ni::InjectResults(ni::Op::ReadMouse, {InputResult::InputLost, InputResult::Failed});
    plat::MouseSample m;
    EXPECT_EQ(plat::ReadMouse(m), InputResult::InputLost);
    EXPECT_EQ(plat::ReadMouse(m), InputResult::Failed);
    EXPECT_EQ(plat::ReadMouse(m), InputResult::Ok);
    EXPECT_EQ(m.dx, 3);
    EXPECT_EQ(m.dz, -120);
    // A successful read takes the motion with it, so the next one finds none.
    EXPECT_EQ(plat::ReadMouse(m), InputResult::Ok);
    EXPECT_EQ(m.dx, 0);
}

TEST_F(NullInputTest, ConstantForceIsLogged) {
    ni::StickShape shape;
    shape.forceFeedback = true;
    const int32_t id = ni::AttachJoystick(shape);
    ASSERT_EQ(plat::OpenJoystick(id), InputResult::Ok);
    // The parameters cannot be set before the effect has been created, and this refused call is
    // not counted in the log: fullSets is 1 below.
    EXPECT_EQ(plat::SetConstantForce(id, 1, 2, 3, true), InputResult::Failed);  // no effect yet
    ASSERT_EQ(plat::CreateConstantForce(id), InputResult::Ok);
    ASSERT_EQ(plat::SetConstantForce(id, 100, -50, 4000, true), InputResult::Ok);
    ASSERT_EQ(plat::StartConstantForce(id), InputResult::Ok);
    ni::ForceLog log = ni::ForceState(id);
    EXPECT_EQ(log.fullSets, 1);
    EXPECT_TRUE(log.running);
    EXPECT_EQ(log.x, 100);
    EXPECT_EQ(log.magnitude, 4000);
    ASSERT_EQ(plat::StopConstantForce(id), InputResult::Ok);
    EXPECT_FALSE(ni::ForceState(id).running);
}

TEST_F(NullInputTest, StickWithoutForceFeedbackRefusesEffects) {
    // A default stick has no force feedback, so opening it works while the effect calls fail.
    const int32_t id = ni::AttachJoystick({});
    ASSERT_EQ(plat::OpenJoystick(id), InputResult::Ok);
    EXPECT_EQ(plat::CreateConstantForce(id), InputResult::Failed);
    EXPECT_EQ(plat::ResetForceFeedback(id), InputResult::Failed);
}

TEST_F(NullInputTest, ClosedSystemHasNoDevices) {
    // The stick remains attached in the null back end; it is the closed input layer that hides it.
    ni::AttachJoystick({});
    plat::CloseInput();
    EXPECT_TRUE(plat::ListJoysticks().empty());
    EXPECT_EQ(plat::OpenMouse(), InputResult::Failed);
}

// The real back end, over SDL's virtual joystick (no hardware needed).
class SdlInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::CloseInput();
        plat::SetInputBackend(plat::InputBackend::Sdl);
        // A skip in SetUp leaves out the test body, but TearDown still runs and puts the null back
        // end back.
        if (plat::OpenInput() != InputResult::Ok) GTEST_SKIP() << "no SDL joystick subsystem";
    }
    void TearDown() override {
        plat::CloseInput();
        plat::SetInputBackend(plat::InputBackend::Null);
    }
};

TEST_F(SdlInputTest, VirtualJoystickAppearsIsReadAndGoesAway) {
    const uint32_t before = plat::JoystickListGeneration();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 6, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    EXPECT_NE(plat::JoystickListGeneration(), before);
    // The device index can shift when other sticks come or go. The instance id stays with the
    // device, and the input layer's calls take that id.
    const int32_t id = SDL_JoystickGetDeviceInstanceID(index);
    // Real joysticks may be plugged in as well, so the list is searched instead of being expected
    // to hold one entry.
    bool listed = false;
    for (const auto& d : plat::ListJoysticks()) listed = listed || d.instanceId == id;
    EXPECT_TRUE(listed);
    ASSERT_EQ(plat::OpenJoystick(id), InputResult::Ok);
    plat::JoystickCaps caps;
    ASSERT_EQ(plat::GetJoystickCaps(id, caps), InputResult::Ok);
    EXPECT_EQ(caps.axes, 4);
    EXPECT_EQ(caps.buttons, 6);
    EXPECT_EQ(caps.hats, 1);
    EXPECT_EQ(plat::SetJoystickAxisRange(id, 1, -63, 63), InputResult::Ok);
    EXPECT_EQ(plat::SetJoystickAxisRange(id, 5, -63, 63), InputResult::NotFound);

    // SDL finds a joystick by its id only while it is open, so this has to follow OpenJoystick.
    SDL_Joystick* joy = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(joy, nullptr);
    // Values set on a virtual joystick become visible at SDL's next joystick update, so the poll
    // has to come between setting and reading.
    SDL_JoystickSetVirtualAxis(joy, 1, -32768);
    SDL_JoystickSetVirtualButton(joy, 5, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(joy, 0, SDL_HAT_RIGHT);
    ASSERT_EQ(plat::PollJoystick(id), InputResult::Ok);
    plat::JoystickSample s;
    ASSERT_EQ(plat::ReadJoystick(id, s), InputResult::Ok);
    EXPECT_EQ(s.axes[1], -63);
    EXPECT_EQ(s.buttons[5], 0x80);
    EXPECT_EQ(s.hats[0], 9000u);

    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    EXPECT_EQ(plat::PollJoystick(id), InputResult::Detached);
    // The handle is still closed after the device has gone; detaching does not do that for the
    // caller.
    plat::CloseJoystick(id);
}

TEST_F(SdlInputTest, MouseWithoutAWindowReadsNoMotion) {
    ASSERT_EQ(plat::OpenMouse(), InputResult::Ok);
    ASSERT_EQ(plat::AcquireMouse(), InputResult::Ok);
    plat::MouseSample m;
    // No motion without a window is a normal reading, not an error.
    EXPECT_EQ(plat::ReadMouse(m), InputResult::Ok);
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.dz, 0);
}

}  // namespace
