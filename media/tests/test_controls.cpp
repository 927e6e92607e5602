// Bindings turned into the control record: a table of bindings and inputs with the records they
// give, the modifier and inversion rules, events as edges, and bindings the game cannot read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "foundation/pump.h"
#include "foundation/settings.h"
#include "media/tests/support_input.h"
#include "platform/messages.h"
#include "platform/msgbox.h"

namespace ni = plat::nullinput;

namespace {

// The numbers are the values the record's event word carries: a case bound to kSelectWeapon
// expects 26 there. They also address the binding index, where an action's first entry stands at
// action * 4.
enum : int {
    kPitchUp = 1, kPitchDown = 2, kYawLeft = 3, kThrusterRight = 14, kPitch = 18, kYaw = 19,
    kThrustLevel = 21, kZThrust = 22, kFireWeapon = 25, kSelectWeapon = 26, kToggleMultifire = 27,
    kFireFlare = 28, kNextTarget = 31, kTrasmitAudio = 47, kNavigation = 51, kBeginPlot = 94,
};
// These are key-table codes, the ones lastKey reports. kUp is an extended key: scan code 0x48 with
// 0x80 added gives 0xC8, which keeps it apart from the keypad key on the same scan code.
constexpr uint8_t kKeyF = 33, kKeyG = 34, kKeyX = 45, kLeftShift = 42, kRightShift = 54, kUp = 0xC8;

struct Bound {
    int action;
    ControlBinding binding;
};

// What a case expects of the record; unset fields must be neutral.
struct Expect {
    // Indexed in the order that ExpectRecord lists the record's fields: pitch, yaw, roll, then
    // forward, sideways and vertical thrust.
    int8_t axes[6] = {};
    int32_t action = 0;
    // 255 means that no throttle binding set a value. It differs from 32, which a bound throttle
    // gives at its centre or when its stick is absent.
    uint8_t throttle = 255;
    uint8_t fire = 0, transmit = 0, shift = 0, lastKey = 0;
};

// One row of the table test. The bindings are placed first, and inputs runs after a settling poll,
// so what it presses or moves is new to the poll under test. It is given the null back end's id of
// the stick, not the stick number used in bindings.
struct RecordCase {
    const char* name;
    std::vector<Bound> bindings;
    std::function<void(int32_t stick)> inputs;
    Expect expect;
};

// The byte argument is an index from 0 to 5 into the axes array and is not range checked.
Expect Axis(int byte, int8_t v) {
    Expect e;
    e.axes[byte] = v;
    return e;
}
// Pass 0 as lastKey when the event comes from a stick or mouse button, because those leave no key
// code in the record.
Expect Event(int32_t action, uint8_t lastKey) {
    Expect e;
    e.action = action;
    e.lastKey = lastKey;
    return e;
}
Expect Throttle(uint8_t t) {
    Expect e;
    e.throttle = t;
    return e;
}

class ControlsTest : public InputTest {
protected:
    // Stays -1 until StartWithStick runs. Tests that plug in their own stick keep its id in a
    // local instead.
    int32_t stick_ = -1;

    // The stick is attached before the devices start, so start-up finds it and it becomes stick 0,
    // the number the bindings use.
    void StartWithStick() {
        ni::StickShape shape;
        shape.axes = 8;
        shape.buttons = 8;
        shape.hats = 1;
        stick_ = ni::AttachJoystick(shape);
        StartDevices();
    }
    ControlRecord Poll() {
        ControlRecord r;
        // The record starts full of 0x5A, so a field that Poll fails to write shows up as 90 or a
        // similar odd value instead of passing as a neutral 0.
        std::memset(&r, 0x5A, sizeof r);
        ControlData().Poll(r);
        return r;
    }
    // Puts the bindings into the live table and then runs Init over the finished table. The table
    // is not cleared here, so a test that places a second set has to zero it first or the old
    // bindings stay in force.
    void Place(const std::vector<Bound>& bindings) {
        // Counts the slots taken per action, so repeated actions fill slots 0, 1, 2 in list order
        // without a gap. A gap would end the action's list early. The action must be below
        // kActionCount, as it indexes this array.
        int used[kActionCount] = {};
        for (const Bound& b : bindings) Bind(b.action, used[b.action]++, b.binding);
        ControlData().Init();
    }
};

// The event word, copied out of the packed record.
int32_t Act(const ControlRecord& r) {
    // EXPECT_EQ takes its operands by reference, and a reference must not bind to a packed 32-bit
    // field that may be misaligned. The local copy is aligned.
    const int32_t a = r.action;
    return a;
}

void ExpectRecord(const ControlRecord& r, const Expect& e) {
    // This order fixes what an axis index means in Expect and Axis: 0 is pitch, 1 yaw, 3 forward
    // thrust, 4 sideways thrust.
    const int8_t axes[6] = {r.pitch, r.yaw, r.roll, r.thrustForward, r.thrustSideways, r.thrustVertical};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(axes[i], e.axes[i]) << "axis " << i;
    EXPECT_EQ(Act(r), e.action);
    EXPECT_EQ(r.throttle, e.throttle);
    EXPECT_EQ(r.fire, e.fire);
    EXPECT_EQ(r.transmit, e.transmit);
    EXPECT_EQ(r.shift, e.shift);
    EXPECT_EQ(r.lastKey, e.lastKey);
}

// The cases share one stick and one set of devices, so the loop has to undo everything a case can
// leave behind: bindings, held keys, the last key, axes, buttons and the hat. A new kind of input
// in the table needs its own reset there, or it leaks into the cases after it.
TEST_F(ControlsTest, BindingsAndInputsGiveTheirRecords) {
    // Stick codes from 128 are axes, so 129 is axis 1 and 134 is axis 6. Codes from 64 are hat
    // directions: 64 + 1 answers to hat mask 2, which is bit 1. Button code 34 reads button 34 -
    // 32 = 2. Analog signs are reversed, so an axis at -32768 gives 63. The mouse gives 3 per
    // count: 10 right makes -30, 20 left makes 60, and 500 would make 1500 but stops at 63. That
    // 60 beats the half-deflected stick, which scales to 32 at most, whichever is listed first.
    // The throttle runs from 63 through 32 to 1.
    const RecordCase cases[] = {
        {"no input at all", {{kPitchUp, Key(kUp)}, {kPitch, Stick(0, 129)}}, [](int32_t) {}, Expect{}},
        {"digital pitch key", {{kPitchUp, Key(kUp)}}, [](int32_t) { PressKey(kUp); },
         [] { Expect e = Axis(0, -63); e.lastKey = kUp; return e; }()},
        {"held digital key beats the stick",
         {{kPitchUp, Key(kUp)}, {kPitch, Stick(0, 129)}},
         [](int32_t s) { PressKey(kUp); ni::SetJoystickAxis(s, 1, 32767); },
         [] { Expect e = Axis(0, -63); e.lastKey = kUp; return e; }()},
        {"stick pushed forward is nose down", {{kPitch, Stick(0, 129)}},
         [](int32_t s) { ni::SetJoystickAxis(s, 1, -32768); }, Axis(0, 63)},
        {"inverted stick axis", {{kPitch, Stick(0, 129, 1)}},
         [](int32_t s) { ni::SetJoystickAxis(s, 1, -32768); }, Axis(0, -63)},
        {"larger analog yaw wins, stick listed first",
         {{kYaw, Stick(0, 128)}, {kYaw, Mouse(128)}},
         [](int32_t s) { ni::SetJoystickAxis(s, 0, 16384); ni::MoveMouse(-20, 0, 0); }, Axis(1, 60)},
        {"larger analog yaw wins, mouse listed first",
         {{kYaw, Mouse(128)}, {kYaw, Stick(0, 128)}},
         [](int32_t s) { ni::SetJoystickAxis(s, 0, 16384); ni::MoveMouse(-20, 0, 0); }, Axis(1, 60)},
        {"mouse 10 right at sensitivity 32 yaws right", {{kYaw, Mouse(128)}},
         [](int32_t) { ni::MoveMouse(10, 0, 0); }, Axis(1, -30)},
        {"inverted mouse", {{kYaw, Mouse(128, 1)}}, [](int32_t) { ni::MoveMouse(10, 0, 0); }, Axis(1, 30)},
        {"mouse value is clamped", {{kZThrust, Mouse(129)}}, [](int32_t) { ni::MoveMouse(0, 500, 0); },
         Axis(3, -63)},
        {"later digital action overwrites", {{kPitchUp, Key(kKeyF)}, {kPitchDown, Key(kKeyG)}},
         [](int32_t) { PressKey(kKeyF); PressKey(kKeyG); }, [] { Expect e = Axis(0, 63); e.lastKey = kKeyG; return e; }()},
        {"thruster on a hat direction", {{kThrusterRight, Stick(0, 64 + 1)}},
         [](int32_t s) { ni::SetJoystickHat(s, 0, 2); }, Axis(4, 63)},
        {"throttle at full", {{kThrustLevel, Stick(0, 134)}}, [](int32_t s) { ni::SetJoystickAxis(s, 6, -32768); },
         Throttle(63)},
        {"throttle at the middle", {{kThrustLevel, Stick(0, 134)}}, [](int32_t) {}, Throttle(32)},
        {"throttle at the other end", {{kThrustLevel, Stick(0, 134)}},
         [](int32_t s) { ni::SetJoystickAxis(s, 6, 32767); }, Throttle(1)},
        {"throttle on a stick that is not there", {{kThrustLevel, Stick(5, 134)}}, [](int32_t) {}, Throttle(32)},
        {"fire on the left mouse button", {{kFireWeapon, Mouse(0)}}, [](int32_t) { ni::SetMouseButton(0, true); },
         [] { Expect e; e.fire = 1; return e; }()},
        {"transmit on a stick button", {{kTrasmitAudio, Stick(0, 2)}},
         [](int32_t s) { ni::SetJoystickButton(s, 2, true); }, [] { Expect e; e.transmit = 1; return e; }()},
        {"stick button 34 reads button 2", {{kFireWeapon, Stick(0, 34)}},
         [](int32_t s) { ni::SetJoystickButton(s, 2, true); }, [] { Expect e; e.fire = 1; return e; }()},
        {"event on a key", {{kSelectWeapon, Key(kKeyF)}}, [](int32_t) { PressKey(kKeyF); }, Event(kSelectWeapon, kKeyF)},
        {"event on a stick button", {{kNextTarget, Stick(0, 5)}},
         [](int32_t s) { ni::SetJoystickButton(s, 5, true); }, Event(kNextTarget, 0)},
        {"event on a hat direction", {{kNavigation, Stick(0, 64 + 2)}},
         [](int32_t s) { ni::SetJoystickHat(s, 0, 4); }, Event(kNavigation, 0)},
        {"event on a mouse button", {{kFireFlare, Mouse(1)}}, [](int32_t) { ni::SetMouseButton(1, true); },
         Event(kFireFlare, 0)},
        {"two event keys in one frame: the last pressed", {{kSelectWeapon, Key(kKeyF)}, {kFireFlare, Key(kKeyG)}},
         [](int32_t) { PressKey(kKeyG); PressKey(kKeyF); }, Event(kSelectWeapon, kKeyF)},
        {"highest event action wins within a pass", {{kSelectWeapon, Stick(0, 1)}, {kNavigation, Stick(0, 1)}},
         [](int32_t s) { ni::SetJoystickButton(s, 1, true); }, Event(kNavigation, 0)},
        {"shift key alone", {}, [](int32_t) { PressKey(kRightShift); },
         [] { Expect e; e.shift = 1; e.lastKey = kRightShift; return e; }()},
        {"key alone without its modifier", {{kSelectWeapon, Key(kKeyF)},
                                            {kToggleMultifire, WithModifier(Key(kKeyF), kDeviceKeyboard, kLeftShift)}},
         [](int32_t) { PressKey(kKeyF); }, Event(kSelectWeapon, kKeyF)},
        {"held modifier replaces the plain action",
         {{kSelectWeapon, Key(kKeyF)}, {kToggleMultifire, WithModifier(Key(kKeyF), kDeviceKeyboard, kLeftShift)}},
         [](int32_t) { PressKey(kLeftShift); PressKey(kKeyF); },
         [] { Expect e = Event(kToggleMultifire, kKeyF); e.shift = 1; return e; }()},
        {"held modifier cancels a digital axis",
         {{kPitchUp, Key(kKeyX)}, {kYawLeft, WithModifier(Key(kKeyX), kDeviceKeyboard, kLeftShift)}},
         [](int32_t) { PressKey(kLeftShift); PressKey(kKeyX); },
         [] { Expect e = Axis(1, 63); e.shift = 1; e.lastKey = kKeyX; return e; }()},
        {"modifier on a stick button cancels fire",
         {{kFireWeapon, Stick(0, 0)}, {kTrasmitAudio, WithModifier(Stick(0, 0), kDeviceStick0, 7)}},
         [](int32_t s) { ni::SetJoystickButton(s, 7, true); ni::SetJoystickButton(s, 0, true); },
         [] { Expect e; e.transmit = 1; return e; }()},
        {"modifier cancels the throttle",
         {{kThrustLevel, Stick(0, 134)}, {kZThrust, WithModifier(Stick(0, 134), kDeviceKeyboard, kLeftShift)}},
         [](int32_t s) { PressKey(kLeftShift); ni::SetJoystickAxis(s, 6, 32767); },
         [] { Expect e = Axis(3, -63); e.shift = 1; e.lastKey = kLeftShift; return e; }()},
    };
    StartWithStick();
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Place fills slots from 0 but does not empty the others, so bindings of the previous case
        // would still act without this.
        std::memset(LiveBindingTable(), 0, kBindingTableBytes);
        std::memset(ProgramWindowState().keyDownTable, 0, 256);
        ProgramWindowState().lastKey = 0;
        for (int a = 0; a < 8; ++a) ni::SetJoystickAxis(stick_, a, 0);
        for (int b = 0; b < 8; ++b) ni::SetJoystickButton(stick_, b, false);
        ni::SetJoystickHat(stick_, 0, 0);
        for (int b = 0; b < 4; ++b) ni::SetMouseButton(b, false);
        Place(c.bindings);
        Poll();  // settles motion and edges left by the previous case
        ProgramWindowState().lastKey = 0;
        // The inputs come after the settling poll. Pressed before it, a stick button's edge would
        // already be used up and the event cases would read 0.
        c.inputs(stick_);
        ExpectRecord(Poll(), c.expect);
    }
}

// Key events come from lastKey, not from the table of held keys. Poll uses lastKey up and sets it
// to 0, so a key that stays down gives no second event until another key message sets lastKey
// again.
TEST_F(ControlsTest, KeyEventFiresOnceUntilTheKeyRepeats) {
    StartDevices();
    Place({{kSelectWeapon, Key(kKeyF)}});
    PressKey(kKeyF);
    EXPECT_EQ(Act(Poll()), kSelectWeapon);
    EXPECT_EQ(ProgramWindowState().lastKey, 0);
    EXPECT_EQ(Act(Poll()), 0);  // still held, no new key-down message
    // Sets lastKey alone, without PressKey, since the key has been down in the table all along and
    // a repeat brings just the message.
    ProgramWindowState().lastKey = kKeyF;  // the keyboard's repeat
    EXPECT_EQ(Act(Poll()), kSelectWeapon);
}

// The button is not released between the two polls. The first poll takes the press edge and the
// second finds none; unlike a held key, a button has no repeat message to bring the event back.
TEST_F(ControlsTest, StickButtonEventIsAnEdge) {
    StartWithStick();
    Place({{kNextTarget, Stick(0, 3)}});
    ni::SetJoystickButton(stick_, 3, true);
    EXPECT_EQ(Act(Poll()), kNextTarget);
    EXPECT_EQ(Act(Poll()), 0);
}

TEST_F(ControlsTest, StickPluggedInDuringPlayDrivesItsBindingsAndLeavesThemWhenPulled) {
    StartDevices();
    // Bindings name stick 0 while no stick exists. Init accepts them, and they read as neutral
    // until a device takes that number.
    Place({{kFireWeapon, Stick(0, 2)}, {kPitch, Stick(0, 129)}});
    EXPECT_EQ(Poll().fire, 0);
    ni::StickShape shape;
    shape.axes = 2;
    const int32_t id = ni::AttachJoystick(shape);
    ni::SetJoystickButton(id, 2, true);
    ni::SetJoystickAxis(id, 1, 32767);
    // Nothing here refreshes the joystick list by hand between attaching and polling, so polling
    // alone has to be enough for the new stick to take effect. Axis 1 at full positive travel
    // reads 63 from the device and -63 in the record.
    ControlRecord r = Poll();
    EXPECT_EQ(r.fire, 1);
    EXPECT_EQ(r.pitch, -63);
    ni::DetachJoystick(id);
    // After the pull, the held button and the full deflection must fall back to 0 and not keep
    // their last values, or the ship would go on firing and turning.
    r = Poll();
    EXPECT_EQ(r.fire, 0);
    EXPECT_EQ(r.pitch, 0);
}

TEST_F(ControlsTest, DuringTheFilmInterfaceTheRecordAndLastKeyAreLeftAlone) {
    StartDevices();
    Place({{kPitchUp, Key(kUp)}});
    // With 9 as the open interface, Poll returns without touching the record or using up lastKey.
    SetOpenInterfaceQuery([] { return 9; });
    PressKey(kUp);
    ControlRecord r;
    std::memset(&r, 0x11, sizeof r);
    ControlData().Poll(r);
    // Compares the raw bytes, so a write to any field is caught, including fields the other tests
    // do not look at.
    for (size_t i = 0; i < sizeof r; ++i) EXPECT_EQ(reinterpret_cast<const uint8_t*>(&r)[i], 0x11);
    EXPECT_EQ(ProgramWindowState().lastKey, kUp);
    // With 1 as the open interface the same held key drives the record again, with no new key
    // press needed.
    SetOpenInterfaceQuery([] { return 1; });
    ControlData().Poll(r);
    EXPECT_EQ(r.pitch, -63);
}

// An entry holds the action number of an unmodified binding on the same input, or -1. Both 26 and
// 28 sit on plain F, so the entry for shifted F, at 27 * 4 = 108, holds 28, the later match.
// Shifted G has no plain partner and an unmodified binding looks for none, so both give -1.
TEST_F(ControlsTest, BindingIndexPointsModifiedBindingsAtThePlainActionOfTheSameInput) {
    StartDevices();
    Place({{kSelectWeapon, Key(kKeyF)},
           {kFireFlare, Key(kKeyF)},
           {kToggleMultifire, WithModifier(Key(kKeyF), kDeviceKeyboard, kLeftShift)},
           {kNavigation, WithModifier(Key(kKeyG), kDeviceKeyboard, kLeftShift)}});
    EXPECT_EQ(ControlData().IndexEntry(kToggleMultifire * 4), kFireFlare);  // the last match
    EXPECT_EQ(ControlData().IndexEntry(kNavigation * 4), -1);
    EXPECT_EQ(ControlData().IndexEntry(kSelectWeapon * 4), -1);
    ControlData().Release();
    EXPECT_FALSE(ControlData().HasIndex());
}

// Slot 0 gets the bad binding and slot 1 a usable one on G. Init must report the bad one in a
// single box, and Poll must skip it without ending the action's list there.
TEST_F(ControlsTest, UnusableBindingsAreIgnoredWithOneMessage) {
    struct Case {
        const char* name;
        int action;
        ControlBinding binding;
    };
    const Case cases[] = {
        {"analog action on a key", kPitch, Key(kKeyF)},
        {"throttle on a key", kThrustLevel, Key(kKeyF)},
        {"mouse device code above mouse 3", kFireWeapon, {0, 0, 220, 0, 0}},
        {"analog on a mouse code above mouse 3", kYaw, {0, 0, 230, 128, 0}},
        {"mouse input that is not a button", kFireWeapon, Mouse(77)},
        {"hat bit outside the hat table", kFireWeapon, Stick(0, 100)},
        {"axis code outside the axis table", kPitch, Stick(0, 140)},
        {"axis used as a button", kFireWeapon, Stick(0, 130)},
        {"modifier outside the table", kFireWeapon, WithModifier(Key(kKeyF), 215, 3)},
        {"event on key code 0", kSelectWeapon, Key(0)},
    };
    StartWithStick();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(LiveBindingTable(), 0, kBindingTableBytes);
        // Boxes are recorded across cases, so the count of one below holds only if the list is
        // emptied before Init.
        plat::ClearRecordedBoxes();
        Bind(c.action, 0, c.binding);
        Bind(c.action, 1, Key(kKeyG));  // a usable binding after the bad one still counts
        ControlData().Init();
        // ASSERT, not EXPECT: the next check reads the last box, so the test stops if there is
        // none.
        ASSERT_EQ(BoxCount(), 1u);
        EXPECT_NE(LastBoxText().find("cannot be used"), std::string::npos) << LastBoxText();
        std::memset(ProgramWindowState().keyDownTable, 0, 256);
        PressKey(kKeyF);
        PressKey(kKeyG);
        // PressKey also sets lastKey, which would fire an event through the good binding on G.
        // Clearing it leaves the keys held but without a message. It also sets up the key code 0
        // case: a binding on code 0 would match an empty lastKey and fire on every quiet frame.
        ProgramWindowState().lastKey = 0;  // no key message this frame
        ni::SetJoystickButton(stick_, 1, true);
        const ControlRecord r = Poll();
        // Fire and event actions are checked in the record too. For the analog pitch, yaw and
        // throttle cases the message is the whole check, since G cannot drive them either.
        const ActionEffect& e = ActionEffectOf(c.action);
        if (e.kind == kActionFire) {
            EXPECT_EQ(r.fire, 1);  // through the G binding
        }
        if (e.kind == kActionEvent) {
            EXPECT_EQ(Act(r), 0);
        }
    }
}

// Guards against false alarms with a digital key, an analog mouse axis and an event on 94, the
// highest action number that has a name.
TEST_F(ControlsTest, GoodTableShowsNoMessage) {
    StartDevices();
    Place({{kPitchUp, Key(kUp)}, {kPitch, Mouse(129)}, {kBeginPlot, Key(kKeyF)}});
    EXPECT_EQ(BoxCount(), 0u);
}

TEST_F(ControlsTest, ListOfAnActionEndsAtItsFirstEmptyBinding) {
    StartDevices();
    // Bind is called directly because Place would have put the key in slot 0 and closed the gap
    // this test needs.
    Bind(kFireWeapon, 1, Key(kKeyF));  // slot 0 empty: never reached
    ControlData().Init();
    PressKey(kKeyF);
    EXPECT_EQ(Poll().fire, 0);
}

// The extended flag of the key message adds 0x80 to the scan code: 0x48 stays 0x48 or becomes
// 0xC8. An ordinary key keeps its scan code, so 0x2A gives 42, the kLeftShift used in the
// bindings.
TEST_F(ControlsTest, KeyTableCodeMarksExtendedKeys) {
    EXPECT_EQ(KeyTableCode(plat::KeyLParam(0x48, false)), 0x48);  // keypad 8
    EXPECT_EQ(KeyTableCode(plat::KeyLParam(0x48, true)), 0xC8);   // cursor up
    EXPECT_EQ(KeyTableCode(plat::KeyLParam(0x2A, false)), 42);    // left shift
}

// The names are compared letter by letter, spelling included. Numbers on either side of the named
// range, 0 and 95, must give an empty string and not null, as EXPECT_STREQ tells the two apart.
TEST_F(ControlsTest, ActionNamesAreTheTextIdentifiers) {
    EXPECT_STREQ(ActionName(0), "");
    EXPECT_STREQ(ActionName(35), "TargetNextMissle");
    EXPECT_STREQ(ActionName(47), "TrasmitAudio");
    EXPECT_STREQ(ActionName(94), "BeginPlot");
    EXPECT_STREQ(ActionName(95), "");
}

}  // namespace
