// The GUI's pointer state: scaled motion with the fraction carried, clamping of the shared and
// the device cursors, the free position, and the button codes.
#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "media/tests/support_input.h"

namespace ni = plat::nullinput;

namespace {

class MouseStateTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        StartDevices();
    }
    // The test framework builds a new fixture for each test, so no position or remainder carries
    // over from another test.
    MouseState m;
};

TEST_F(MouseStateTest, SlowMotionMovesTheSharedCursorEverySecondFrameAndNeverTheDeviceCursor) {
    // At 16, one unit of motion is 16/32, half a pixel. The shared cursor carries the half and
    // moves on each second frame; the device cursor drops it and stays at 0.
    LiveSettings().game_mouse_sens = 16;
    m.SetPosition(100, 100);
    const int expected[] = {100, 101, 101, 102, 102, 103};
    for (int frame = 0; frame < 6; ++frame) {
        ni::MoveMouse(1, 0, 0);
        m.Read();
        EXPECT_EQ(m.cursorX, expected[frame]) << "frame " << frame;
        EXPECT_EQ(m.deviceX[0], 0);
    }
    // This is the position before the last Read, which moved the cursor from 102 to 103.
    EXPECT_EQ(m.previousX, 102);
}

TEST_F(MouseStateTest, RemainderKeepsTheSignOfTheMotion) {
    LiveSettings().game_mouse_sens = 10;
    m.SetPosition(300, 200);
    ni::MoveMouse(-5, 7, 0);  // -50 and 70 in 1/32 pixels
    m.Read();
    // Division rounds toward zero: -50 gives -1 pixel and remainder -18, and 70 gives 2 pixels and
    // remainder 6.
    EXPECT_EQ(m.cursorX, 299);
    EXPECT_EQ(m.remainderX, -18);
    EXPECT_EQ(m.cursorY, 202);
    EXPECT_EQ(m.remainderY, 6);
}

TEST_F(MouseStateTest, CursorsAreClampedToTheScreenButTheFreePositionIsNot) {
    // At 32, one unit is one pixel, so 630 + 50 = 680 and 5 - 40 = -35 before clamping. The device
    // cursor starts from 0, not from SetPosition, and so reaches 50.
    LiveSettings().game_mouse_sens = 32;
    m.SetPosition(630, 5);
    ni::MoveMouse(50, -40, 1000);
    m.Read();
    EXPECT_EQ(m.cursorX, 639);
    EXPECT_EQ(m.cursorY, 0);
    EXPECT_EQ(m.cursorZ, 479);
    EXPECT_EQ(m.freeX, 680);
    EXPECT_EQ(m.freeY, -35);
    EXPECT_EQ(m.deviceX[0], 50);
    EXPECT_EQ(m.deviceY[0], 0);
    EXPECT_EQ(m.deviceZ[0], 479);
}

TEST_F(MouseStateTest, ButtonCodes) {
    struct Case {
        std::vector<int> down;
        int code;
    };
    // A single button 0, 1 or 2 gives 1, 3 or 2; a combination, or button 3, gives -1.
    const Case cases[] = {{{}, 0}, {{0}, 1}, {{1}, 3}, {{2}, 2}, {{0, 1}, -1}, {{3}, -1}};
    for (const Case& c : cases) {
        // Buttons stay down until released, so the previous case is cleared first.
        for (int b = 0; b < 4; ++b) ni::SetMouseButton(b, false);
        for (int b : c.down) ni::SetMouseButton(b, true);
        m.Read();
        EXPECT_EQ(m.GetButtonCode(), c.code);
    }
    // Button 3 is still down from the last case.
    EXPECT_EQ(m.GetDeviceButtons(0), 1u << 3);
    EXPECT_EQ(m.GetDeviceButtons(7), 0u);
}

TEST_F(MouseStateTest, NoMouseLeavesTheCursorWhereItIs) {
    // Released after start-up, so the motion below has no device to arrive through.
    ReleaseMouse();
    m.SetPosition(10, 20);
    ni::MoveMouse(100, 100, 0);
    m.Read();
    EXPECT_EQ(m.cursorX, 10);
    EXPECT_EQ(m.cursorY, 20);
    EXPECT_EQ(m.buttons, 0u);
}

}  // namespace
