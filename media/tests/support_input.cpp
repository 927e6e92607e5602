/*
 * Puts the process-wide input state back to a known start before each test and takes it down
 * afterwards. SetUp selects the null back end, restores settings and empties the bindings; a test
 * that needs devices then calls StartDevices. PressKey and ReleaseKey write straight into the
 * key-down table, so StartDevices must have made it first.
 */
#include "media/tests/support_input.h"

#include <cstring>

#include "foundation/errors.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "platform/msgbox.h"

namespace {
[[noreturn]] void ThrowFatal(int code) { throw FatalReport{code}; }
}  // namespace

void InputTest::SetUp() {
    SetFatalExitHook(ThrowFatal);
    plat::SetInputBackend(plat::InputBackend::Null);
    // Sticks and mouse are released before the input system they were opened from; TearDown keeps
    // this order.
    ReleaseSticks();
    ReleaseMouse();
    ReleaseDirectInput();
    plat::nullinput::Reset();
    LiveSettings() = DefaultSettings();
    std::memset(LiveBindingTable(), 0, kBindingTableBytes);
    WindowState& ws = ProgramWindowState();
    ws.hasFocus = 1;
    ws.lastKey = 0;
    SetOpenInterfaceQuery(nullptr);
    SetForceFeedbackStep(1);
    ResetForceFeedbackState();
    plat::ClearRecordedBoxes();
}

void InputTest::TearDown() {
    ControlData().Release();
    ReleaseSticks();
    ReleaseMouse();
    FreeKeyboardState();
    ReleaseDirectInput();
    plat::nullinput::Reset();
    SetFatalExitHook(nullptr);
}

void InputTest::StartDevices() {
    ASSERT_EQ(InitDirectInput(), 0);
    ASSERT_EQ(InitKeyboardState(), 0);
    ASSERT_EQ(InitMouse(), 0);
    ASSERT_EQ(InitJoysticks(), 0);
}

void InputTest::Bind(int action, int slot, ControlBinding b) {
    // Four slots of five bytes per action: action 2, slot 1 lands at (2 * 4 + 1) * 5 = 45.
    std::memcpy(LiveBindingTable() + (action * 4 + slot) * 5, &b, 5);
}

void InputTest::PressKey(uint8_t code) {
    WindowState& ws = ProgramWindowState();
    ws.keyDownTable[code] = 1;
    ws.lastKey = code;
}

void InputTest::ReleaseKey(uint8_t code) { ProgramWindowState().keyDownTable[code] = 0; }

std::string InputTest::LastBoxText() {
    const auto& boxes = plat::RecordedBoxes();
    return boxes.empty() ? std::string() : boxes.back().text;
}

size_t InputTest::BoxCount() { return plat::RecordedBoxes().size(); }
