// The device layer over the null input back end: start-up results, mouse and joystick reads,
// press edges, dead-zone scaling, hot-plugging and the fatal read failures.
#include <gtest/gtest.h>

#include "foundation/pump.h"
#include "media/tests/support_input.h"
#include "platform/msgbox.h"

using plat::InputResult;
using plat::nullinput::Op;
namespace ni = plat::nullinput;

namespace {

class DevicesTest : public InputTest {};

// Attaches a stick to the null back end and returns its id there. The device layer sees it only at
// StartDevices or RefreshJoysticks. The guid byte is the stick's identity: a stick attached again
// with the same byte is taken for the same device.
int32_t AttachStick(int axes = 8, int buttons = 8, int hats = 2, uint8_t guid = 1, bool ff = false) {
    ni::StickShape shape;
    shape.axes = axes;
    shape.buttons = buttons;
    shape.hats = hats;
    shape.guidByte = guid;
    shape.forceFeedback = ff;
    return ni::AttachJoystick(shape);
}

// Every call is a real read that uses up press edges, so a second Read of a button still held
// reports 255 as newButton. Tests that need several fields of one read keep the returned state.
StickState Read(int i, int deadZone = 10) {
    StickState s;
    GetStickInfo(i, s, deadZone);
    return s;
}

// ---- start-up ----

TEST_F(DevicesTest, StartUpFailuresShowTheirInfoBoxAndReturnMinusOne) {
    // These failures are reported and survivable: the start-up call shows an info box and returns
    // -1, where a failed acquire or read throws FatalReport.
    struct Case {
        Op op;
        InputResult result;
        const char* text;
    };
    const Case cases[] = {
        {Op::OpenInput, InputResult::OutOfMemory, "Info 111: Out of memory creating DirectInput object"},
        {Op::OpenInput, InputResult::Failed, "Info 112: Cannot create DirectInput object"},
        {Op::OpenMouse, InputResult::OutOfMemory, "Info 100: Out of memory creating DirectInput mouse object"},
        {Op::OpenMouse, InputResult::Failed, "Info 101: Cannot access mouse."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Everything is released first, mouse before DirectInput, so that each case really opens
        // its devices again and meets the injected result.
        ReleaseMouse();
        ReleaseDirectInput();
        plat::ClearRecordedBoxes();
        ni::InjectResults(c.op, {c.result});
        // The mouse cases need DirectInput open first. The comma operator runs InitDirectInput,
        // drops its result and keeps that of InitMouse.
        const int r = c.op == Op::OpenInput ? InitDirectInput() : (InitDirectInput(), InitMouse());
        EXPECT_EQ(r, -1);
        EXPECT_EQ(LastBoxText(), c.text);
    }
    EXPECT_EQ(MouseCount(), 0);
}

TEST_F(DevicesTest, MouseThatCannotBeAcquiredIsFatal) {
    ASSERT_EQ(InitDirectInput(), 0);
    // Opening the mouse succeeds here and the step after it fails, which is what separates this
    // fatal case from the info boxes of a failed open.
    ni::InjectResults(Op::AcquireMouse, {InputResult::Failed});
    EXPECT_THROW(InitMouse(), FatalReport);
    EXPECT_EQ(LastBoxText(), "Error 100: Cannot acquire mouse");
    EXPECT_EQ(plat::RecordedBoxes().back().caption, "AcquireMouse()");
}

TEST_F(DevicesTest, NoJoystickGivesClearedStatesAndNoForceFeedback) {
    StartDevices();
    EXPECT_EQ(StickCount(), 0);
    EXPECT_EQ(ForceFeedbackPresent(), 0);
    // Takes an index below the table, the first and last of its sixteen records, and one past it.
    // All must give a cleared state, where 255 stands for no edge because 0 is a valid button and
    // direction.
    for (int i : {-1, 0, 15, 99}) {
        const StickState s = Read(i);
        EXPECT_EQ(s.buttons, 0u);
        EXPECT_EQ(s.hats, 0u);
        EXPECT_EQ(s.newButton, 255);
        EXPECT_EQ(s.newHatDirection, 255);
        for (int8_t a : s.axes) EXPECT_EQ(a, 0);
    }
}

TEST_F(DevicesTest, StickThatCannotBeOpenedIsLeftOutAndTheNextCounts) {
    AttachStick(2, 4, 0, 1);
    AttachStick(2, 4, 0, 2);
    // One result is queued, so the first open fails and the second goes through.
    ni::InjectResults(Op::OpenJoystick, {InputResult::Failed});
    StartDevices();
    EXPECT_EQ(StickCount(), 1);
    EXPECT_EQ(LastBoxText(), "Info 105: Cannot create DirectInput device");
    // The stick with guid byte 2 sits in record 0: a stick that fails to open leaves no gap in the
    // numbering.
    EXPECT_EQ(StickTable()[0].guid[0], 2);
}

TEST_F(DevicesTest, AtMostSixteenSticksAreRecorded) {
    // Eighteen sticks are two more than the table holds. Each has its own guid byte, so none can
    // be taken for another.
    for (int i = 0; i < 18; ++i) AttachStick(2, 2, 0, static_cast<uint8_t>(i));
    StartDevices();
    EXPECT_EQ(StickCount(), 16);
}

TEST_F(DevicesTest, LongProductNameIsCutToTheRecord) {
    ni::StickShape shape;
    const std::string longName(120, 'n');
    shape.name = longName.c_str();
    ni::AttachJoystick(shape);
    StartDevices();
    // The name is cut to 79 characters and still ends in a terminator, as the string built from it
    // shows.
    EXPECT_EQ(std::string(StickName(0)), std::string(79, 'n'));
}

// ---- axes ----

struct DeadZoneCase {
    int v, d, expected;
};
class DeadZoneScaleTest : public ::testing::TestWithParam<DeadZoneCase> {};

// The expected values follow (|v| - d) * 63 / (63 - d) with the sign kept and the fraction
// dropped. For v = 32 and d = 20 that is 12 * 63 / 43 = 17.58, so 17. Values up to and including d
// give 0, and full deflection still reaches 63 for d up to 62. From d = 63 on the divisor would be
// 0 or negative, so the result is fixed at 0.
TEST_P(DeadZoneScaleTest, ScalesOutsideTheDeadZone) {
    const DeadZoneCase& c = GetParam();
    EXPECT_EQ(DeadZoneScale(c.v, c.d), c.expected) << "v=" << c.v << " d=" << c.d;
}

INSTANTIATE_TEST_SUITE_P(Values, DeadZoneScaleTest,
                         ::testing::Values(DeadZoneCase{11, 10, 1}, DeadZoneCase{63, 10, 63},
                                           DeadZoneCase{10, 10, 0}, DeadZoneCase{9, 10, 0},
                                           DeadZoneCase{-9, 10, 0}, DeadZoneCase{-10, 10, 0},
                                           DeadZoneCase{-11, 10, -1}, DeadZoneCase{-63, 10, -63},
                                           DeadZoneCase{32, 20, 17}, DeadZoneCase{0, 0, 0},
                                           DeadZoneCase{-30, 0, -30}, DeadZoneCase{62, 62, 0},
                                           DeadZoneCase{63, 62, 63},
                                           // no live travel left: every value reads 0, no division by 0
                                           DeadZoneCase{63, 63, 0}, DeadZoneCase{-63, 63, 0},
                                           DeadZoneCase{63, 100, 0}));

// A raw reading first goes to the range -63 to 63 and then through DeadZoneScale. Raw 16384
// becomes 32, as the case with dead zone 0 shows, and with dead zone 10 it gives 22 * 63 / 53 =
// 26. The result for -16384 is -24 and not -26, because the halfway value -31.5 goes to -31 where
// 31.5 goes to 32.
TEST_F(DevicesTest, RawAxisReadingsAreScaledToTheRangeThenTheDeadZone) {
    const int32_t id = AttachStick(8, 2, 0);
    StartDevices();
    struct Case {
        int axis;
        int32_t raw;
        int deadZone;
        int expected;
    };
    const Case cases[] = {
        {0, 32767, 10, 63},   {0, -32768, 10, -63}, {1, 0, 10, 0},      {2, 16384, 0, 32},
        {3, 16384, 10, 26},   {5, -16384, 10, -24}, {6, 32767, 10, 63}, {7, -32768, 10, -63},
        {6, 0, 10, 0},        {4, 32767, 63, 0},
    };
    for (const Case& c : cases) {
        // Axes set by earlier cases keep their values, so a case may look only at the axis it has
        // just set.
        ni::SetJoystickAxis(id, c.axis, c.raw);
        EXPECT_EQ(Read(0, c.deadZone).axes[c.axis], c.expected) << "axis " << c.axis << " raw " << c.raw;
    }
}

// A stick that lacks some axes must still be set up and counted. The six missing ones read 0, not
// a leftover or an end position.
TEST_F(DevicesTest, StickWithoutZAndSlidersIsSetUpAndReadsThemAsZero) {
    const int32_t id = AttachStick(2, 2, 0);
    StartDevices();
    ASSERT_EQ(StickCount(), 1);
    ni::SetJoystickAxis(id, 0, 32767);
    const StickState s = Read(0);
    EXPECT_EQ(s.axes[0], 63);
    for (int a = 2; a < 8; ++a) EXPECT_EQ(s.axes[a], 0);
}

// ---- buttons and hats ----

TEST_F(DevicesTest, ButtonPressEdgeOnTheFirstReadOnly) {
    const int32_t id = AttachStick();
    StartDevices();
    ni::SetJoystickButton(id, 3, true);
    EXPECT_EQ(Read(0).newButton, 3);
    EXPECT_EQ(Read(0).newButton, 255);
    const StickState held = Read(0);
    EXPECT_EQ(held.newButton, 255);
    EXPECT_EQ(held.buttons, 1u << 3);
    ni::SetJoystickButton(id, 3, false);
    // This read takes in the release, which is what makes the next press count as new.
    EXPECT_EQ(Read(0).buttons, 0u);
    ni::SetJoystickButton(id, 3, true);
    EXPECT_EQ(Read(0).newButton, 3);
}

// newButton has room for one number, so of two presses in the same read the higher is reported.
// The button mask keeps both, here 2 + 64.
TEST_F(DevicesTest, TwoButtonsPressedTogetherReportTheHigher) {
    const int32_t id = AttachStick();
    StartDevices();
    ni::SetJoystickButton(id, 1, true);
    ni::SetJoystickButton(id, 6, true);
    const StickState s = Read(0);
    EXPECT_EQ(s.newButton, 6);
    EXPECT_EQ(s.buttons, (1u << 1) | (1u << 6));
}

TEST_F(DevicesTest, HatAnglesGiveDirectionBitsAndEdges) {
    const int32_t id = AttachStick(2, 2, 2);
    StartDevices();
    // The hat bit is hat * 4 + direction, with up, right, down and left as 0 to 3. Left on the
    // second hat is 1 * 4 + 3 = 7, so the mask is 0x0080 and the edge is 7. Mask 3 is up and right
    // together and sets no bit at all.
    struct Case {
        int hat;
        uint8_t mask;
        uint16_t bits;
        uint8_t edge;
    };
    const Case cases[] = {
        {0, 1, 0x0001, 0},     // up
        {0, 2, 0x0002, 1},     // right
        {0, 4, 0x0004, 2},     // down
        {0, 8, 0x0008, 3},     // left
        {1, 1, 0x0010, 4},     // second hat up
        {1, 8, 0x0080, 7},     // second hat left
        {0, 3, 0x0000, 255},   // diagonal (4500): nothing
        {0, 0, 0x0000, 255},   // centred
    };
    for (const Case& c : cases) {
        ni::SetJoystickHat(id, 0, 0);
        ni::SetJoystickHat(id, 1, 0);
        // Reads the centred hats once, so the direction of the previous case is forgotten and the
        // next one counts as an edge.
        Read(0);
        ni::SetJoystickHat(id, c.hat, c.mask);
        const StickState s = Read(0);
        EXPECT_EQ(s.hats, c.bits) << "hat " << c.hat << " mask " << int(c.mask);
        EXPECT_EQ(s.newHatDirection, c.edge) << "hat " << c.hat << " mask " << int(c.mask);
    }
}

// The state holds 32 buttons and 4 hats of 4 bits. Button 35 must be dropped and not wrap round to
// bit 3, and the sixth hat has no bits left. What fits still works up to the last bit: button 31,
// and hat 3 left at 3 * 4 + 3 = 15.
TEST_F(DevicesTest, StickWithMoreButtonsAndHatsThanTheTablesUsesThoseThatFit) {
    const int32_t id = AttachStick(8, 40, 6);
    StartDevices();
    ni::SetJoystickButton(id, 31, true);
    ni::SetJoystickButton(id, 35, true);
    ni::SetJoystickHat(id, 3, 8);
    ni::SetJoystickHat(id, 5, 1);
    const StickState s = Read(0);
    EXPECT_EQ(s.buttons, 1u << 31);
    EXPECT_EQ(s.newButton, 31);
    EXPECT_EQ(s.hats, 1u << 15);
    EXPECT_EQ(s.newHatDirection, 15);
}

TEST_F(DevicesTest, StickReadsNothingWithoutTheWindowFocus) {
    const int32_t id = AttachStick();
    StartDevices();
    ni::SetJoystickButton(id, 0, true);
    ProgramWindowState().hasFocus = 0;
    EXPECT_EQ(Read(0).buttons, 0u);
    ProgramWindowState().hasFocus = 1;
    // The read without focus must not use up the press. The button has been down throughout, and
    // its edge is reported by the first read that has the focus; 0 is the button number here, and
    // no edge would be 255.
    EXPECT_EQ(Read(0).newButton, 0);
}

// ---- hot-plugging ----

TEST_F(DevicesTest, StickPluggedInLaterAppearsAndGoesAwayWithoutAFatalError) {
    StartDevices();
    ASSERT_EQ(StickCount(), 0);
    const int32_t id = AttachStick(2, 4, 0, 7);
    // A stick attached after start-up has no record until this call adds one.
    RefreshJoysticks();
    ASSERT_EQ(StickCount(), 1);
    ni::SetJoystickButton(id, 2, true);
    EXPECT_EQ(Read(0).buttons, 1u << 2);

    // Pulled out between reads: the read finds it gone and it reads as absent.
    ni::DetachJoystick(id);
    EXPECT_EQ(Read(0).buttons, 0u);
    RefreshJoysticks();
    // The count is of records, not of connected sticks. The pulled stick keeps its record, so
    // sticks behind it would not change number and it can return to its own.
    EXPECT_EQ(StickCount(), 1);
    EXPECT_EQ(Read(0).newButton, 255);

    // The same stick again takes back record 0; another one is appended.
    const int32_t again = AttachStick(2, 4, 0, 7);
    const int32_t other = AttachStick(2, 4, 0, 9);
    // Guid byte 7 matches the record kept from before and 9 matches none, so the first goes back
    // to index 0 and the second is added at index 1.
    RefreshJoysticks();
    EXPECT_EQ(StickCount(), 2);
    ni::SetJoystickButton(again, 1, true);
    ni::SetJoystickButton(other, 3, true);
    EXPECT_EQ(Read(0).newButton, 1);
    EXPECT_EQ(Read(1).newButton, 3);
}

// ---- mouse ----

TEST_F(DevicesTest, MouseMotionButtonsAndPressEdges) {
    StartDevices();
    ni::MoveMouse(5, -3, 120);
    ni::SetMouseButton(0, true);
    ni::SetMouseButton(2, true);
    int32_t x = 0, y = 0, z = 0, nb = 0;
    // Buttons 0 and 2 give the mask 0b101. Both are new in this read, and the higher one is
    // reported.
    EXPECT_EQ(GetMousePos(&x, &y, &z, &nb, 0), 0b101u);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -3);
    EXPECT_EQ(z, 120);
    EXPECT_EQ(nb, 2);
    // Motion is what has gathered since the last read, so x is now 0 although the buttons are
    // still held. Outputs the caller does not want may be null. No new button is -1 here, where
    // the sticks use 255.
    EXPECT_EQ(GetMousePos(&x, nullptr, nullptr, &nb, 0), 0b101u);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(nb, -1);
    // A read that does not ask for edges leaves them to the reader that does.
    ni::SetMouseButton(1, true);
    GetMousePos(nullptr, nullptr, nullptr, nullptr, 0);
    GetMousePos(nullptr, nullptr, nullptr, &nb, 0);
    EXPECT_EQ(nb, 1);
}

TEST_F(DevicesTest, MouseInputLostOnceIsReacquiredTwiceIsFatal) {
    StartDevices();
    const int acquired = ni::MouseAcquisitions();
    ni::MoveMouse(4, 0, 0);
    // One loss is made good inside the same call: the mouse is acquired again, once, and the
    // second read still delivers the motion of 4.
    ni::InjectResults(Op::ReadMouse, {InputResult::InputLost});
    int32_t x = 0;
    GetMousePos(&x, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(ni::MouseAcquisitions(), acquired + 1);

    // Two losses in a row hit both the read and its single retry, and the call gives up.
    ni::InjectResults(Op::ReadMouse, {InputResult::InputLost, InputResult::InputLost});
    EXPECT_THROW(GetMousePos(&x, nullptr, nullptr, nullptr, 0), FatalReport);
    EXPECT_EQ(LastBoxText(), "Error 101: Cannot reaquire mouse");
    EXPECT_EQ(plat::RecordedBoxes().back().caption, "GetMousePos()");
}

// The error numbers tell where a stick read broke off: 104 in the poll, 105 in the first read of
// the state, and 5 when the state is lost again after the stick was reacquired.
TEST_F(DevicesTest, FailedReadsAreFatalWithTheirTexts) {
    struct Case {
        Op op;
        std::vector<InputResult> results;
        const char* text;
        const char* caption;
    };
    const Case cases[] = {
        {Op::ReadMouse, {InputResult::Failed}, "Error 102: Cannot get device state", "GetMousePos()"},
        {Op::PollJoystick, {InputResult::Failed}, "Error 104: Poll error", "GetStickInfo()"},
        {Op::ReadJoystick, {InputResult::Failed}, "Error 105: Cannot get device state", "GetStickInfo()"},
        {Op::ReadJoystick, {InputResult::InputLost, InputResult::InputLost}, "Error 5: Cannot get device state",
         "GetStickInfo()"},
    };
    AttachStick();
    StartDevices();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Queued results are used up one per call of that operation, so the pair of losses covers
        // a read and its retry, and the next case starts with working devices.
        ni::InjectResults(c.op, c.results);
        if (c.op == Op::ReadMouse)
            EXPECT_THROW(GetMousePos(nullptr, nullptr, nullptr, nullptr, 0), FatalReport);
        else
            EXPECT_THROW(Read(0), FatalReport);
        EXPECT_EQ(LastBoxText(), c.text);
        EXPECT_EQ(plat::RecordedBoxes().back().caption, c.caption);
    }
}

TEST_F(DevicesTest, StickInputLostOnPollIsReacquiredAndRead) {
    const int32_t id = AttachStick();
    StartDevices();
    ni::SetJoystickButton(id, 4, true);
    // A loss reported by the poll leads to a new acquire and not to an error, and the button press
    // still arrives with its edge.
    ni::InjectResults(Op::PollJoystick, {InputResult::InputLost, InputResult::InputLost});
    EXPECT_EQ(Read(0).newButton, 4);
    ni::InjectResults(Op::PollJoystick, {InputResult::InputLost});
    // The loss turns fatal when the acquire that should repair it fails as well, with a text of
    // its own.
    ni::InjectResults(Op::AcquireJoystick, {InputResult::Failed});
    EXPECT_THROW(Read(0), FatalReport);
    EXPECT_EQ(LastBoxText(), "Error 103: Cannot acquire joystick");
}

}  // namespace
