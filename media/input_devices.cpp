// The input devices: the input system, the system mouse and the joysticks, read once per frame
// into plain records with press edges.
#include <cstdio>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/pump.h"
#include "media/input_internal.h"
#include "platform/input.h"

namespace {

int g_mouseCount = 0;
uint8_t g_mousePress[4] = {};

StickRecord* g_sticks = nullptr;
int g_stickCount = 0;
int g_forceFeedbackStick = -1;
uint8_t g_forceFeedbackPresent = 0;
// The joystick list generation last acted on; RefreshJoysticks does nothing while it is unchanged.
uint32_t g_stickGeneration = 0;

uint8_t g_keyDownTable[256];

void AcquireMouseOrDie() {
    if (plat::AcquireMouse() != plat::InputResult::Ok) FatalError("Error 100: Cannot acquire mouse", "AcquireMouse()");
}

void AcquireStickOrDie(int32_t device) {
    if (plat::AcquireJoystick(device) != plat::InputResult::Ok)
        FatalError("Error 103: Cannot acquire joystick", "AcquireStick()");
}

// The stick's device went away: keep the record, read it as absent.
void MarkStickAbsent(StickRecord& r, int index) {
    // The name and identifier stay, because RefreshJoysticks finds the record by them when the
    // stick returns. Clearing parametersSet makes the next force sent carry all its parameters.
    if (r.device >= 0) plat::CloseJoystick(r.device);
    r.device = -1;
    std::memset(r.buttonPress, 0, sizeof r.buttonPress);
    std::memset(r.hatPress, 0, sizeof r.hatPress);
    if (index == g_forceFeedbackStick) ForceFeedback().parametersSet = 0;
}

// Sets up the device d in record index (a new record at the end, or the vacant record of a
// stick plugged in again). An information box and false when the device cannot be used.
bool SetUpStick(int index, const plat::JoystickDescriptor& d) {
    // The device stays -1 until each step that can return false has passed, so a failed setup
    // leaves a record that reads as absent. Zero would not do, as the checks take any value >= 0
    // for a device.
    StickRecord& r = g_sticks[index];
    std::memset(&r, 0, sizeof r);
    r.device = -1;
    // The product name, cut to fit with its terminating zero.
    const size_t len = strnlen(d.name, sizeof d.name);
    // At most 79 bytes of the name are kept; RefreshJoysticks compares the same length.
    const size_t keep = len < sizeof r.name - 1 ? len : sizeof r.name - 1;
    std::memcpy(r.name, d.name, keep);
    r.name[keep] = 0;
    std::memcpy(r.guid, d.guid, sizeof r.guid);

    if (plat::OpenJoystick(d.instanceId) != plat::InputResult::Ok) {
        ShowInfo("%s", "Info 105: Cannot create DirectInput device");
        return false;
    }
    for (int axis = 0; axis < plat::kJoystickAxes; ++axis) {
        const plat::InputResult res = plat::SetJoystickAxisRange(d.instanceId, axis, -63, 63);
        // NotFound is let through, so an axis that the stick does not have is no reason to refuse
        // the stick. The range of -63 to 63 is the one DeadZoneScale works in.
        if (res != plat::InputResult::Ok && res != plat::InputResult::NotFound) {
            plat::CloseJoystick(d.instanceId);
            ShowInfo("%s", "Info 109: Unable to set range");
            return false;
        }
    }
    plat::JoystickCaps caps;
    if (plat::GetJoystickCaps(d.instanceId, caps) != plat::InputResult::Ok) {
        plat::CloseJoystick(d.instanceId);
        ShowInfo("%s", "Info 110: Unable to get capabilities");
        return false;
    }
    r.device = d.instanceId;
    r.axisCount = caps.axes;
    r.buttonCount = caps.buttons;
    r.hatCount = caps.hats;
    AcquireStickOrDie(d.instanceId);
    if (g_forceFeedbackStick >= 0) InitStick();
    // A later stick that qualifies takes over the index, so with several of them the last one set
    // up gets the forces.
    if (caps.forceFeedback && ForceFeedbackWanted()) {
        r.forceFeedback = 1;
        g_forceFeedbackStick = index;
        plat::ResetForceFeedback(d.instanceId);
    }
    return true;
}

// One enumerated device: set it up as the next record, counted only when it works.
void InitJoystickInput(const plat::JoystickDescriptor& d) {
    if (g_stickCount >= kMaxSticks) return;
    // On failure the count stays put, and the next device reuses the same record, which SetUpStick
    // clears first.
    if (SetUpStick(g_stickCount, d)) ++g_stickCount;
}

void StartForceFeedbackStick() {
    if (g_forceFeedbackStick >= 0) {
        g_forceFeedbackPresent = 1;
        // The state is reset before the effect is created, so no old force, shake or waveform
        // plays on the new effect.
        ResetForceFeedbackState();
        InitStick();
    } else {
        g_forceFeedbackPresent = 0;
    }
}

// Poll and read stick r, re-acquiring on lost input. False when the device went away.
bool ReadStickDevice(StickRecord& r, int index, plat::JoystickSample& sample) {
    plat::InputResult res = plat::PollJoystick(r.device);
    while (res == plat::InputResult::InputLost) {
        AcquireStickOrDie(r.device);
        // InitStick makes the effect again and clears parametersSet, so the next force is sent in
        // full.
        if (g_forceFeedbackStick >= 0) InitStick();
        res = plat::PollJoystick(r.device);
    }
    if (res == plat::InputResult::Detached) {
        MarkStickAbsent(r, index);
        return false;
    }
    if (res != plat::InputResult::Ok) FatalError("Error 104: Poll error", "GetStickInfo()");

    int losses = 0;
    res = plat::ReadJoystick(r.device, sample);
    while (res == plat::InputResult::InputLost) {
        // One loss is repaired by acquiring again; a second loss within the same read is fatal.
        if (++losses >= 2) FatalError("Error 5: Cannot get device state", "GetStickInfo()");
        AcquireStickOrDie(r.device);
        if (g_forceFeedbackStick >= 0) InitStick();
        res = plat::ReadJoystick(r.device, sample);
    }
    if (res == plat::InputResult::Detached) {
        MarkStickAbsent(r, index);
        return false;
    }
    if (res != plat::InputResult::Ok) FatalError("Error 105: Cannot get device state", "GetStickInfo()");
    return true;
}

// Only the four exact quarter positions give a bit. Any other value, such as 4500, gives -1, and
// GetStickInfo then sets no direction for that hat.
int HatBit(uint32_t angle) {
    switch (angle) {
        case 0: return 0;
        case 9000: return 1;
        case 18000: return 2;
        case 27000: return 3;
        default: return -1;
    }
}

}  // namespace

StickRecord* StickTable() { return g_sticks; }
int ForceFeedbackStick() { return g_forceFeedbackStick; }
int MouseCount() { return g_mouseCount; }
int StickCount() { return g_stickCount; }
uint8_t ForceFeedbackPresent() { return g_forceFeedbackPresent; }

// The pointer leads into the stick table and is good only until ReleaseSticks deletes it. An
// absent stick still has its name.
const char* StickName(int i) {
    if (!g_sticks || i < 0 || i >= g_stickCount) return "";
    return g_sticks[i].name;
}

// Takes the scan code from bits 16 to 23 of a key message's lParam and the extended flag from bit
// 24. Main Enter and keypad Enter share scan code 0x1C; the flag turns the keypad's into 0x9C, so
// each has its own table entry.
uint8_t KeyTableCode(int64_t lparam) {
    const uint8_t scan = static_cast<uint8_t>((lparam >> 16) & 0xFF);
    const bool extended = ((lparam >> 24) & 1) != 0;
    return extended ? static_cast<uint8_t>(scan | 0x80) : scan;
}

int InitDirectInput() {
    const plat::InputResult r = plat::OpenInput();
    if (r == plat::InputResult::Ok) return 0;
    ShowInfo("%s", r == plat::InputResult::OutOfMemory ? "Info 111: Out of memory creating DirectInput object"
                                                        : "Info 112: Cannot create DirectInput object");
    return -1;
}

int InitKeyboardState() {
    // The table is cleared before its address is published, so no key starts out held.
    std::memset(g_keyDownTable, 0, sizeof g_keyDownTable);
    ProgramWindowState().keyDownTable = g_keyDownTable;
    return 0;
}

void FreeKeyboardState() { ProgramWindowState().keyDownTable = nullptr; }

int InitMouse() {
    const plat::InputResult r = plat::OpenMouse();
    if (r != plat::InputResult::Ok) {
        ShowInfo("%s", r == plat::InputResult::OutOfMemory ? "Info 100: Out of memory creating DirectInput mouse object"
                                                            : "Info 101: Cannot access mouse.");
        return -1;
    }
    AcquireMouseOrDie();
    std::memset(g_mousePress, 0, sizeof g_mousePress);
    // The count is raised only once the mouse is open and acquired. GetMousePos and ReleaseMouse
    // use it to tell whether there is a device to read or close.
    g_mouseCount = 1;
    return 0;
}

// Returns the held buttons as bits 0 to 3 and the motion through whichever pointers are not null.
// The device number is ignored.
uint32_t GetMousePos(int32_t* x, int32_t* y, int32_t* z, int32_t* newButton, int /*device*/) {
    if (newButton) *newButton = -1;
    plat::MouseSample s;
    if (g_mouseCount > 0) {
        int losses = 0;
        plat::InputResult r = plat::ReadMouse(s);
        while (r == plat::InputResult::InputLost) {
            // The first loss is answered by acquiring and reading again; the second in the same
            // call is fatal.
            if (++losses >= 2) FatalError("Error 101: Cannot reaquire mouse", "GetMousePos()");
            AcquireMouseOrDie();
            r = plat::ReadMouse(s);
        }
        if (r != plat::InputResult::Ok) FatalError("Error 102: Cannot get device state", "GetMousePos()");
    }
    if (x) *x = s.dx;
    if (y) *y = s.dy;
    if (z) *z = s.dz;
    uint32_t held = 0;
    for (int n = 0; n < 4; ++n) {
        const bool down = s.buttons[n] != 0;
        if (down) held |= 1u << n;
        // The edges belong to the reader that asks for them, so a pointer read in the same
        // frame does not take the game's press away.
        if (newButton && StepPressCounter(g_mousePress[n], down)) *newButton = n;
    }
    return held;
}

int InitJoysticks() {
    ReleaseSticks();
    // The whole table is allocated at once and zeroed, so records do not move when sticks are
    // added later.
    g_sticks = new StickRecord[kMaxSticks]();
    g_stickCount = 0;
    g_forceFeedbackStick = -1;
    // Taken before the list is read, so a change that comes in between is still noticed by the
    // next RefreshJoysticks.
    g_stickGeneration = plat::JoystickListGeneration();
    for (const plat::JoystickDescriptor& d : plat::ListJoysticks()) {
        if (g_stickCount >= kMaxSticks) break;
        InitJoystickInput(d);
    }
    StartForceFeedbackStick();
    return 0;
}

void RefreshJoysticks() {
    if (!g_sticks) return;
    const uint32_t generation = plat::JoystickListGeneration();
    if (generation == g_stickGeneration) return;
    g_stickGeneration = generation;
    const std::vector<plat::JoystickDescriptor> list = plat::ListJoysticks();

    // Sticks that left are marked before new ones are placed. A stick that came back under another
    // instance id since the last refresh therefore finds its record already vacant.
    for (int i = 0; i < g_stickCount; ++i) {
        StickRecord& r = g_sticks[i];
        if (r.device < 0) continue;
        bool attached = false;
        for (const auto& d : list) attached = attached || d.instanceId == r.device;
        if (!attached) MarkStickAbsent(r, i);
    }
    bool added = false;
    for (const auto& d : list) {
        bool known = false;
        for (int i = 0; i < g_stickCount; ++i) known = known || g_sticks[i].device == d.instanceId;
        if (known) continue;
        // A stick plugged in again takes back its own record, so its bindings still hold.
        int slot = -1;
        for (int i = 0; i < g_stickCount && slot < 0; ++i) {
            const StickRecord& r = g_sticks[i];
            if (r.device < 0 && std::memcmp(r.guid, d.guid, sizeof r.guid) == 0 &&
                std::strncmp(r.name, d.name, sizeof r.name - 1) == 0)
                slot = i;
        }
        if (slot >= 0) {
            // SetUpStick stands first in the condition on purpose: with added in front, the short
            // circuit would skip the setup of every stick after the first.
            added = SetUpStick(slot, d) || added;
        } else if (g_stickCount < kMaxSticks) {
            const int before = g_stickCount;
            InitJoystickInput(d);
            added = added || g_stickCount > before;
        }
    }
    // Waits until all devices are placed, since a stick set up above may have changed
    // g_forceFeedbackStick.
    if (added && g_forceFeedbackStick >= 0) StartForceFeedbackStick();
}

// The result starts out neutral, with 255 meaning no new button or direction. It stays that way
// for a bad index, an absent stick, a window without focus or a device lost during the read.
void GetStickInfo(int i, StickState& out, int deadZone) {
    std::memset(&out, 0, sizeof out);
    out.newButton = 255;
    out.newHatDirection = 255;
    if (!g_sticks || i < 0 || i >= g_stickCount) return;
    StickRecord& r = g_sticks[i];
    // Returning here leaves the press counters as they were, so a button held from before the
    // focus was lost until after it returns gives no second press.
    if (r.device < 0 || !ProgramWindowState().hasFocus) return;

    plat::JoystickSample s;
    if (!ReadStickDevice(r, i, s)) return;

    // Axes 0..5 and the two sliders all take the centre dead zone.
    for (int a = 0; a < 8; ++a) out.axes[a] = DeadZoneScale(s.axes[a], deadZone);

    const int hats = r.hatCount < 4 ? (r.hatCount > 0 ? r.hatCount : 0) : 4;
    for (int h = 0; h < hats; ++h) {
        const int bit = HatBit(s.hats[h]);
        // Each hat owns four bits: hat 1 at 9000 sets bit 4 * 1 + 1 = 5.
        if (bit >= 0) out.hats = static_cast<uint16_t>(out.hats | (1u << (4 * h + bit)));
    }
    // Directions that are up are stepped too, because that is what sets their counters back to 0
    // for the next press.
    for (int j = 0; j < 4 * hats; ++j)
        if (StepPressCounter(r.hatPress[j], (out.hats >> j) & 1u)) out.newHatDirection = static_cast<uint8_t>(j);

    // The reported count is limited to 0..32, the size of buttonPress and the number of bits in
    // the held mask.
    const int buttons = r.buttonCount < 32 ? (r.buttonCount > 0 ? r.buttonCount : 0) : 32;
    for (int j = 0; j < buttons; ++j) {
        const bool down = s.buttons[j] != 0;
        if (down) out.buttons |= 1u << j;
        if (StepPressCounter(r.buttonPress[j], down)) out.newButton = static_cast<uint8_t>(j);
    }
}

int8_t DeadZoneScale(int32_t v, int32_t d) {
    if (v > 63) v = 63;
    if (v < -63) v = -63;
    if (d < 0) d = 0;
    // This also keeps the divisor 63 - d below from reaching zero.
    if (d >= 63) return 0;
    if (-d < v && v < d) return 0;
    // Taking off the dead zone first makes travel start from 0 at its edge instead of jumping.
    // With d = 13, v = 38 gives 25 * 63 / 50 = 31.5, which becomes 31; v = -38 gives -31.
    const int32_t shifted = v > 0 ? v - d : v + d;
    const double scaled = shifted * (63.0 / (63.0 - d));
    int32_t out = static_cast<int32_t>(scaled);  // truncates toward zero
    if (out > 63) out = 63;
    if (out < -63) out = -63;
    return static_cast<int8_t>(out);
}

// Closes just the devices still open, since MarkStickAbsent has already closed the others. With no
// table it only resets the counters, so InitJoysticks can call it first every time.
void ReleaseSticks() {
    if (g_sticks) {
        for (int i = 0; i < g_stickCount; ++i) {
            if (g_sticks[i].device >= 0) plat::CloseJoystick(g_sticks[i].device);
            g_sticks[i].device = -1;
        }
        delete[] g_sticks;
        g_sticks = nullptr;
    }
    g_stickCount = 0;
    g_forceFeedbackStick = -1;
    g_forceFeedbackPresent = 0;
}

void ReleaseMouse() {
    // The count guards the close, so a second call does not close the mouse again.
    if (g_mouseCount > 0) plat::CloseMouse();
    g_mouseCount = 0;
}

void ReleaseDirectInput() { plat::CloseInput(); }
