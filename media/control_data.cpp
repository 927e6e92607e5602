// The per-frame translation of the keyboard, the mouse and the joysticks into the control
// record, driven by the binding table and the fixed action table.
#include <cstdlib>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/pump.h"
#include "media/input_internal.h"

namespace {

// Turns sampled device state into the control record in two passes over the bindings. The index
// must be built before Poll, and again after the binding table changes, because Poll uses it to
// know which plain action a modified binding replaces. Poll samples the devices into members;
// ApplyBinding then reads them back through IsDown and GetAnalog and writes through output_.
// Bindings with a fault are skipped in both passes.
CONTROL_DATA g_controls;
OpenInterfaceQuery g_openInterface = nullptr;

constexpr int kFilmInterface = 9;
constexpr int kSlots = kActionCount * kBindingsPerActionSlot;  // 380

// The raw table bytes are read as records, so the layout of ControlBinding is the table's own
// format.
const ControlBinding* Bindings() { return reinterpret_cast<const ControlBinding*>(BindingTableBytes()); }

int8_t& AxisByte(ControlRecord& r, int byte) {
    switch (byte) {
        case 0: return r.pitch;
        case 1: return r.yaw;
        case 2: return r.roll;
        case 3: return r.thrustForward;
        case 4: return r.thrustSideways;
        default: return r.thrustVertical;
    }
}

bool IsMouseDevice(uint8_t d) { return d >= kDeviceMouse0 && d < kDeviceMouse0 + kMaxMice; }
bool IsStickDevice(uint8_t d) { return d >= kDeviceStick0 && d < kDeviceStick0 + kMaxSticks; }

}  // namespace

CONTROL_DATA& ControlData() { return g_controls; }

void SetOpenInterfaceQuery(OpenInterfaceQuery query) { g_openInterface = query; }

ControlRecord NeutralControlRecord() {
    ControlRecord r;
    std::memset(&r, 0, sizeof r);
    // 255 means that no throttle binding set a value; a mouse reading gives 1 to 63.
    r.throttle = 255;
    return r;
}

int IsSameBinding(uint8_t deviceA, uint8_t inputA, uint8_t deviceB, uint8_t inputB) {
    return deviceA == deviceB && inputA == inputB ? 1 : 0;
}

void CONTROL_DATA::Init() {
    if (!index_) index_ = new int16_t[kSlots];
    BuildBindingIndex();
}

void CONTROL_DATA::Release() {
    delete[] index_;
    index_ = nullptr;
}

// For each modified binding, stores the action that the same input has without a modifier, or -1.
// If key 30 alone is action 1 and key 30 with a modifier is action 7, the second slot's entry is
// 1. The scan does not stop at a match, so the last one wins.
void CONTROL_DATA::BuildBindingIndex() {
    if (!index_) index_ = new int16_t[kSlots];
    const ControlBinding* table = Bindings();
    int faults = 0;
    int firstAction = 0;
    const char* firstReason = nullptr;
    for (int slot = 0; slot < kSlots; ++slot) {
        index_[slot] = -1;
        const ControlBinding& b = table[slot];
        const int action = slot / kBindingsPerActionSlot;
        if (b.device != kDeviceNone) {
            if (const char* why = BindingFault(action, b)) {
                if (faults++ == 0) {
                    firstAction = action;
                    firstReason = why;
                }
            }
        }
        if (b.modifierDevice == kDeviceNone) continue;
        for (int other = 0; other < kSlots; ++other) {
            const ControlBinding& c = table[other];
            const int otherAction = other / kBindingsPerActionSlot;
            // A faulty plain binding is left out, as Poll does not apply it and there is nothing
            // to cancel.
            if (c.device != kDeviceNone && c.modifierDevice == kDeviceNone &&
                IsSameBinding(b.device, b.input, c.device, c.input) && !BindingFault(otherAction, c))
                index_[slot] = static_cast<int16_t>(otherAction);
        }
    }
    if (faults > 0)
        ShowInfo("%d key binding(s) cannot be used and are ignored; the first, of action %s, has %s.", faults,
                 ActionName(firstAction), firstReason);
}

void CONTROL_DATA::Poll(ControlRecord& record) {
    output_ = &record;
    // Leaves before the reset, so the record and the pending lastKey keep their values.
    if (g_openInterface && g_openInterface() == kFilmInterface) return;

    RefreshJoysticks();
    const int sticks = StickCount();
    for (int n = 0; n < sticks; ++n) GetStickInfo(n, sticks_[n], StickDeadZone());
    const int mice = MouseCount();
    const int sens = MouseSensitivity();
    for (int n = 0; n < mice && n < kMaxMice; ++n) {
        int32_t x = 0, y = 0, z = 0;
        mouseHeld_[n] = GetMousePos(&x, &y, &z, &mouseNewButton_[n], n);
        // A sensitivity of 64 leaves the movement as it is: 10 at 96 gives 960 / 64 = 15. The
        // product is taken in 64 bits so that it cannot overflow.
        mouseX_[n] = static_cast<int32_t>(int64_t{x} * sens / 64);
        mouseY_[n] = static_cast<int32_t>(int64_t{y} * sens / 64);
        mouseZ_[n] = static_cast<int32_t>(int64_t{z} * sens / 64);
    }

    record = NeutralControlRecord();
    const ControlBinding* table = Bindings();

    // First the plain bindings, then those whose modifier is held: a held modifier cancels
    // what the same input alone did and applies its own action instead.
    for (int a = 0; a < kActionCount; ++a) {
        for (int s = 0; s < kBindingsPerActionSlot; ++s) {
            const ControlBinding& b = table[a * kBindingsPerActionSlot + s];
            // The first empty slot ends an action's list, so its bindings must be stored without
            // gaps.
            if (b.device == kDeviceNone) break;
            if (b.modifierDevice == kDeviceNone && !BindingFault(a, b)) ApplyBinding(a, b);
        }
    }
    for (int a = 0; a < kActionCount; ++a) {
        for (int s = 0; s < kBindingsPerActionSlot; ++s) {
            const int slot = a * kBindingsPerActionSlot + s;
            const ControlBinding& b = table[slot];
            if (b.device == kDeviceNone) break;
            if (b.modifierDevice == kDeviceNone || BindingFault(a, b)) continue;
            if (!IsDown(b.modifierDevice, b.modifierInput)) continue;
            const int t = IndexEntry(slot);
            if (t >= 0) {
                const ActionEffect& e = ActionEffectOf(t);
                switch (e.kind) {
                    case kActionEvent:
                        // Another event may have replaced this one in the record, and that one has
                        // to stay.
                        if (record.action == t) record.action = 0;
                        break;
                    case kActionAnalog:
                    case kActionDigital: AxisByte(record, e.recordByte) = 0; break;
                    case kActionFire: record.fire = 0; break;
                    case kActionThrottle: record.throttle = 255; break;
                    case kActionTransmit: record.transmit = 0; break;
                    default: break;
                }
            }
            ApplyBinding(a, b);
        }
    }

    WindowState& ws = ProgramWindowState();
    const uint8_t* keys = ws.keyDownTable;
    record.shift = (keys && (keys[42] || keys[54])) ? 1 : 0;
    record.lastKey = ws.lastKey;
    // Cleared after both passes, since ApplyBinding compares event keys with it; left set, one key
    // press would fire again next frame.
    ws.lastKey = 0;
}

int8_t CONTROL_DATA::GetAnalog(const ControlBinding& b) const {
    int32_t v = 0;
    if (IsMouseDevice(b.device)) {
        const int n = b.device - kDeviceMouse0;
        if (n < MouseCount()) {
            int32_t value = 0;
            bool axis = true;
            switch (b.input) {
                case 128: value = mouseX_[n]; break;
                case 129: value = mouseY_[n]; break;
                case 130: value = mouseZ_[n]; break;
                default: axis = false; break;
            }
            if (axis) {
                // Movement is reversed and enlarged: 4 gives -24, and -20 gives 120, held to 63.
                // The limit also keeps the value inside int8_t.
                const int64_t scaled = int64_t{value} * -6;
                v = static_cast<int32_t>(scaled > 63 ? 63 : (scaled < -63 ? -63 : scaled));
            }
        }
    } else if (IsStickDevice(b.device)) {
        const int n = b.device - kDeviceStick0;
        if (n < StickCount() && b.input >= 128 && b.input < 136) v = -sticks_[n].axes[b.input - 128];
    }
    // A key has no analog value; such bindings are refused when the index is built.
    if (b.invert) v = -v;
    return static_cast<int8_t>(v);
}

int CONTROL_DATA::IsDown(uint8_t device, uint8_t input) const {
    if (device == kDeviceKeyboard) {
        const uint8_t* keys = ProgramWindowState().keyDownTable;
        return (keys && keys[input]) ? 1 : 0;
    }
    if (IsMouseDevice(device)) {
        const int n = device - kDeviceMouse0;
        // A shift by 32 or more is undefined, so higher inputs read as not held.
        return input < 32 ? static_cast<int>((mouseHeld_[n] >> input) & 1u) : 0;
    }
    if (IsStickDevice(device)) {
        const int n = device - kDeviceStick0;
        if (n >= StickCount()) return 0;
        // Inputs 32 to 63 fold onto the same 32 buttons: 40 tests bit 8.
        if (input < 64) return static_cast<int>((sticks_[n].buttons >> (input % 32)) & 1u);
        if (input < 80) return static_cast<int>((sticks_[n].hats >> (input - 64)) & 1u);
    }
    return 0;
}

void CONTROL_DATA::ApplyBinding(int action, const ControlBinding& b) {
    if (b.device == kDeviceNone || !output_ || action < 0 || action >= kActionCount) return;
    ControlRecord& r = *output_;
    const ActionEffect& e = ActionEffectOf(action);
    switch (e.kind) {
        // Events answer to a fresh press rather than a held input. The record has room for one, so
        // of several fired in a frame the last applied stays.
        case kActionEvent: {
            bool fired = false;
            if (b.device == kDeviceKeyboard) {
                const uint8_t last = ProgramWindowState().lastKey;
                fired = last != 0 && b.input == last;
            } else if (IsMouseDevice(b.device)) {
                fired = b.input == mouseNewButton_[b.device - kDeviceMouse0];
            } else if (IsStickDevice(b.device)) {
                const int n = b.device - kDeviceStick0;
                if (n < StickCount())
                    fired = b.input < 64 ? b.input == sticks_[n].newButton
                                         : b.input - 64 == sticks_[n].newHatDirection;
            }
            if (fired) r.action = action;
            break;
        }
        case kActionAnalog: {
            const int8_t v = GetAnalog(b);
            int8_t& byte = AxisByte(r, e.recordByte);
            // The larger deflection wins: over 20, -45 is stored but 10 is not. At equal size the
            // earlier value stays, so a held key's 63 is not replaced by a mouse reading.
            if (std::abs(v) > std::abs(byte)) byte = v;
            break;
        }
        case kActionDigital:
            // A held digital input overwrites the byte whatever its size, so with PitchUp and
            // PitchDown both held the later row leaves 63.
            if (IsDown(b.device, b.input)) AxisByte(r, e.recordByte) = e.value;
            break;
        case kActionFire:
            if (IsDown(b.device, b.input)) r.fire = 1;
            break;
        case kActionTransmit:
            if (IsDown(b.device, b.input)) r.transmit = 1;
            break;
        case kActionThrottle:
            // Maps the centre to 32, and readings of 63 and -63 to 63 and 1, as the halves are cut
            // to 31 and -31.
            r.throttle = static_cast<uint8_t>(GetAnalog(b) / 2 + 32);
            break;
        default: break;
    }
}
