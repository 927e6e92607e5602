// The fixed action table (names and what each action does to the control record) and the
// check of a binding against the inputs the devices can deliver.
#include <array>
#include <cstddef>

#include "media/input_internal.h"

namespace {

// Holds, for each action number, a name and the way it changes the control record, and judges
// whether a binding's input suits that effect. ActionEffectOf is the shared lookup: BindingFault
// uses the effect kind to choose the digital or the analog check, and control_data.cpp uses the
// same effect to write the record. The table is constant, so the lookups need no setup.
struct ActionRow {
    const char* name;
    ActionEffect effect;
};

constexpr ActionEffect Event() { return {kActionEvent, 0, 0}; }
// The byte is the number that AxisByte in control_data.cpp maps: 0 to 2 are pitch, yaw and roll, 3
// to 5 the forward, sideways and vertical thrust.
constexpr ActionEffect Digital(uint8_t byte, int8_t value) { return {kActionDigital, byte, value}; }
constexpr ActionEffect Analog(uint8_t byte) { return {kActionAnalog, byte, 0}; }

// A row's position is its action number, and the binding table is laid out by that number, so
// inserting or moving a row shifts what existing bindings do. Row 0 stands for no action. Too many
// rows fail to compile, while missing ones would leave null names at the end.
const std::array<ActionRow, kActionCount> kActions = {{
    {"", Event()},
    {"PitchUp", Digital(0, -63)},
    {"PitchDown", Digital(0, 63)},
    {"YawLeft", Digital(1, 63)},
    {"YawRight", Digital(1, -63)},
    {"RollLeft", Digital(2, 63)},
    {"RollRight", Digital(2, -63)},
    {"IncThrust", Event()},
    {"DecThrust", Event()},
    {"InertiaToggle", Event()},
    {"FlightLock", Event()},
    {"ThrusterForward", Digital(3, 63)},
    {"ThrusterReverse", Digital(3, -63)},
    {"ThrusterLeft", Digital(4, -63)},
    {"ThrusterRight", Digital(4, 63)},
    {"ThrusterUp", Digital(5, -63)},
    {"ThrusterDown", Digital(5, 63)},
    {"StopShip", Event()},
    {"Pitch", Analog(0)},
    {"Yaw", Analog(1)},
    {"Roll", Analog(2)},
    {"ThrustLevel", {kActionThrottle, 0, 0}},
    {"ZThrust", Analog(3)},
    {"XThrust", Analog(4)},
    {"YThrust", Analog(5)},
    {"FireWeapon", {kActionFire, 0, 0}},
    {"SelectWeapon", Event()},
    {"ToggleMultifire", Event()},
    {"FireFlare", Event()},
    {"IncScan", Event()},
    {"DecScan", Event()},
    {"NextTarget", Event()},
    {"ClosestTarget", Event()},
    {"TargetCenter", Event()},
    {"TargetIncoming", Event()},
    {"TargetNextMissle", Event()},
    {"TargetNextEarth", Event()},
    {"TargetNextMars", Event()},
    {"TargetNextMarauder", Event()},
    {"TargetNextOther", Event()},
    {"PreviousTarget", Event()},
    {"TargetNSub", Event()},
    {"TargetNoSub", Event()},
    {"TargetNTurret", Event()},
    {"TargetLastComm", Event()},
    {"MainPower", Event()},
    {"Dock", Event()},
    {"TrasmitAudio", {kActionTransmit, 0, 0}},
    {"StartTalkMode", Event()},
    {"StartCommandMode", Event()},
    {"StartCommCommand", Event()},
    {"Navigation", Event()},
    {"Engineering", Event()},
    {"Communications", Event()},
    {"PersonalInfo", Event()},
    {"ActivateGates", Event()},
    {"SelfDestruct", Event()},
    {"RequestAssist", Event()},
    {"CycleMFD1", Event()},
    {"CycleMFD2", Event()},
    {"CommCommand1", Event()},
    {"CommCommand2", Event()},
    {"CommCommand3", Event()},
    {"CommCommand4", Event()},
    {"CommCommand5", Event()},
    {"CommCommand6", Event()},
    {"CommCommand7", Event()},
    {"AuxDevice1", Event()},
    {"AuxDevice2", Event()},
    {"AuxDevice3", Event()},
    {"AuxDevice4", Event()},
    {"AuxDevice5", Event()},
    {"Front", Event()},
    {"Left", Event()},
    {"Right", Event()},
    {"Rear", Event()},
    {"Up", Event()},
    {"Down", Event()},
    {"Chase", Event()},
    {"Weapon", Event()},
    {"Target", Event()},
    {"TargetChase", Event()},
    {"IncZoom", Event()},
    {"DecZoom", Event()},
    {"Escape", Event()},
    {"Pause", Event()},
    {"Screenshot", Event()},
    {"FramerateCounter", Event()},
    {"DemoRecordToggle", Event()},
    {"ServerDiag", Event()},
    {"GodOn", Event()},
    {"GodOff", Event()},
    {"BOOM", Event()},
    {"Interphasic", Event()},
    {"BeginPlot", Event()},
}};

bool IsMouseCodeOutsideTable(uint8_t device) { return device >= kDeviceMouse0 + kMaxMice && device < kDeviceKeyboard; }
bool IsMouse(uint8_t device) { return device >= kDeviceMouse0 && device < kDeviceMouse0 + kMaxMice; }
bool IsStick(uint8_t device) { return device >= kDeviceStick0 && device < kDeviceStick0 + kMaxSticks; }

// An input read as held or pressed (a modifier, or the input of a digital or event action).
const char* DigitalFault(uint8_t device, uint8_t input) {
    if (device == kDeviceKeyboard && input == 0) return "key code 0";
    if (IsMouseCodeOutsideTable(device)) return "a mouse device code above mouse 3";
    if (IsMouse(device) && input >= 32) return "a mouse input that is not a button";
    if (IsStick(device) && input >= 80 && input < 128) return "a joystick hat bit above 15";
    if (IsStick(device) && input >= 128) return "a joystick axis where a button is needed";
    return nullptr;
}

// The input of an analog axis or throttle action.
const char* AnalogFault(uint8_t device, uint8_t input) {
    if (device == kDeviceKeyboard) return "an analog action bound to a key";
    if (IsMouseCodeOutsideTable(device)) return "a mouse device code above mouse 3";
    if (IsStick(device) && (input < 128 || input > 135)) return "a joystick input that is not an axis";
    return nullptr;
}

}  // namespace

const ActionEffect& ActionEffectOf(int action) {
    // Out of range falls back to row 0, an event, so the returned reference is valid for every
    // number.
    if (action < 0 || action >= kActionCount) return kActions[0].effect;
    return kActions[static_cast<size_t>(action)].effect;
}

const char* ActionName(int action) {
    if (action < 0 || action >= kActionCount) return "";
    return kActions[static_cast<size_t>(action)].name;
}

// Returns null for a usable or empty binding, else a literal that needs no freeing. The modifier
// is checked first, and as a held input even when the action is analog.
const char* BindingFault(int action, const ControlBinding& b) {
    if (b.device == kDeviceNone) return nullptr;
    if (b.modifierDevice != kDeviceNone)
        if (const char* f = DigitalFault(b.modifierDevice, b.modifierInput)) return f;
    // Stick input 129 is accepted for Pitch, an analog action, but refused for RollLeft, which
    // needs something that can be held.
    const uint8_t kind = ActionEffectOf(action).kind;
    if (kind == kActionAnalog || kind == kActionThrottle) return AnalogFault(b.device, b.input);
    return DigitalFault(b.device, b.input);
}
