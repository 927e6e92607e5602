// Mouse, joysticks and force feedback over SDL2, or over the null back end that tests drive.
// Both back ends share the open-stick records (axis ranges, counts); they differ only in where
// raw readings and effects go.
#include "platform/input.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

namespace plat {
namespace {

// The shipping default; test programs choose the null back end at start.
InputBackend DefaultBackend() { return InputBackend::Sdl; }

// One opened stick, the same for both back ends; joy and haptic stay null under the null one. The
// record has no destructor and is copied as plain pointers, so SDL handles must go through
// SdlCloseStick before the record is erased. An effect below 0 means none has been created.
struct OpenStick {
    int32_t id = -1;
    int32_t range[kJoystickAxes][2];
    JoystickCaps caps;
    SDL_Joystick* joy = nullptr;
    SDL_Haptic* haptic = nullptr;
    int effect = -1;
};

// A simulated device, which exists whether or not it is open. ReadJoystick indexes axes, buttons
// and hats by the counts in caps without a further check, so the vectors must keep those sizes.
struct NullStick {
    int32_t id = -1;
    std::string name;
    uint8_t guid[16] = {};
    JoystickCaps caps;
    bool attached = true;
    std::vector<int32_t> axes;
    std::vector<uint8_t> buttons;
    std::vector<uint8_t> hats;
    nullinput::ForceLog force;
};

// requested is what the next OpenInput will use and active is what the last one took, so a change
// of back end while input is open waits for the next opening. generation and wheel are atomic
// because SDL can call the event watch from whichever thread adds an event.
struct InputState {
    bool chosen = false;
    InputBackend requested = InputBackend::Null;
    InputBackend active = InputBackend::Null;
    bool open = false;
    bool mouseOpen = false;
    bool sdlHaptic = false;
    std::vector<OpenStick> sticks;
    std::atomic<uint32_t> generation{0};
    std::atomic<int32_t> wheel{0};
    int lastSdlCount = 0;

    // Null back end.
    int32_t mouseDx = 0, mouseDy = 0, mouseDz = 0;
    uint8_t mouseButtons[4] = {};
    int mouseAcquisitions = 0;
    std::vector<NullStick> nullSticks;
    int32_t nextNullId = 1;
    std::map<nullinput::Op, std::deque<InputResult>> injected;
};

// Built on first use, so it is ready even when called during static initialisation.
InputState& S() {
    static InputState s;
    return s;
}

// Fills in the default at the first question unless SetInputBackend has already chosen, so a
// test's choice is not overwritten.
InputBackend Requested() {
    InputState& s = S();
    if (!s.chosen) {
        s.requested = DefaultBackend();
        s.chosen = true;
    }
    return s.requested;
}

bool IsNull() { return S().active == InputBackend::Null; }

// An injected result for op, when one is waiting.
bool TakeInjected(nullinput::Op op, InputResult& out) {
    // Each call uses up one queued result, an Ok included. Queueing Ok then Failed therefore lets
    // the first call proceed normally and makes the second fail. Most callers carry on with their
    // work after an injected Ok; the acquire and poll calls return it at once.
    auto& q = S().injected[op];
    if (q.empty()) return false;
    out = q.front();
    q.pop_front();
    return true;
}

// The pointer goes into the sticks vector, so it must not be kept across OpenJoystick or
// CloseJoystick, which can move the records.
OpenStick* FindOpen(int32_t id) {
    for (OpenStick& o : S().sticks)
        if (o.id == id) return &o;
    return nullptr;
}

// Detached sticks are found too, so callers that need a live device must also test attached.
NullStick* FindNull(int32_t id) {
    for (NullStick& n : S().nullSticks)
        if (n.id == id) return &n;
    return nullptr;
}

// Runs as events are added to SDL's queue, so wheel turns and hot-plugging are noticed without
// this code taking events from the program's own loop. SDL ignores the value a watch returns.
int SdlEventWatch(void*, SDL_Event* e) {
    InputState& s = S();
    if (e->type == SDL_JOYDEVICEADDED || e->type == SDL_JOYDEVICEREMOVED) s.generation.fetch_add(1);
    else if (e->type == SDL_MOUSEWHEEL) {
        // A flipped wheel reports the opposite sign, which is undone here. One notch counts 120,
        // so two notches forward before a read give 240.
        const int32_t notches = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
        s.wheel.fetch_add(notches * 120);
    }
    return 1;
}

// SDL opens by device index, but indices shift as sticks come and go. The stable instance id is
// therefore turned into an index just before use; -1 means the device has gone.
int SdlDeviceIndexOf(int32_t id) {
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

// Releases in reverse order of creation: the effect belongs to the haptic device, which was opened
// from the joystick. Clearing the fields makes a second call harmless.
void SdlCloseStick(OpenStick& o) {
    if (o.haptic) {
        if (o.effect >= 0) SDL_HapticDestroyEffect(o.haptic, o.effect);
        SDL_HapticClose(o.haptic);
    }
    if (o.joy) SDL_JoystickClose(o.joy);
    o.haptic = nullptr;
    o.joy = nullptr;
    o.effect = -1;
}

// Builds an endless constant force from a direction and a strength of 0 to 10000. The struct is
// zeroed first so that the delay, trigger and envelope fields stay off.
SDL_HapticEffect ConstantEffect(int32_t x, int32_t y, int32_t magnitude) {
    SDL_HapticEffect e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    // A zero vector has no direction, so it is replaced with one along x.
    e.constant.direction.dir[0] = (x == 0 && y == 0) ? 1 : x;
    e.constant.direction.dir[1] = y;
    e.constant.length = SDL_HAPTIC_INFINITY;
    const int32_t m = std::clamp(magnitude, 0, 10000);
    // Maps 0..10000 onto SDL's 0..32767, dropping the fraction: 5000 gives 16383. The largest
    // product, 327670000, fits in 32 bits.
    e.constant.level = static_cast<Sint16>(m * 32767 / 10000);
    return e;
}

}  // namespace

// Takes effect at the next OpenInput; input that is already open keeps its back end.
void SetInputBackend(InputBackend backend) {
    S().requested = backend;
    S().chosen = true;
}

InputBackend GetInputBackend() { return S().open ? S().active : Requested(); }

// Opening twice is harmless and does not count, so a single CloseInput ends it. open is set last,
// which leaves input closed after a failure.
InputResult OpenInput() {
    InputState& s = S();
    if (s.open) return InputResult::Ok;
    s.active = Requested();
    if (s.active == InputBackend::Null) {
        InputResult r;
        if (TakeInjected(nullinput::Op::OpenInput, r) && r != InputResult::Ok) return r;
    } else {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return InputResult::Failed;
        // Failing to start haptics is not an error: sticks still work, but OpenJoystick then
        // reports them without force feedback.
        s.sdlHaptic = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
        SDL_AddEventWatch(SdlEventWatch, nullptr);
        // The starting count against which JoystickListGeneration detects changes.
        s.lastSdlCount = SDL_NumJoysticks();
    }
    s.open = true;
    return InputResult::Ok;
}

// The mouse and the sticks are closed first, while the SDL subsystems they depend on are still
// running. CloseJoystick erases the record it is given, so the loop above the shutdown ends.
void CloseInput() {
    InputState& s = S();
    if (!s.open) return;
    CloseMouse();
    while (!s.sticks.empty()) CloseJoystick(s.sticks.back().id);
    if (s.active == InputBackend::Sdl) {
        SDL_DelEventWatch(SdlEventWatch, nullptr);
        if (s.sdlHaptic) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        s.sdlHaptic = false;
    }
    s.open = false;
}

bool IsInputOpen() { return S().open; }

// ---- mouse ----

InputResult OpenMouse() {
    InputState& s = S();
    if (!s.open) return InputResult::Failed;
    if (IsNull()) {
        InputResult r;
        if (TakeInjected(nullinput::Op::OpenMouse, r) && r != InputResult::Ok) return r;
    } else {
        // The game draws its own cursor from relative motion, as with an exclusive mouse.
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(SDL_TRUE);
        // Reads and discards the motion gathered so far, and the wheel is cleared with it, so the
        // first ReadMouse does not report movement from before the opening.
        SDL_GetRelativeMouseState(nullptr, nullptr);
        s.wheel.store(0);
    }
    s.mouseOpen = true;
    return InputResult::Ok;
}

// SDL needs no separate acquire step, so there this succeeds whenever the mouse is open. The null
// back end counts the attempt before applying an injected result, so failed attempts are counted
// too.
InputResult AcquireMouse() {
    InputState& s = S();
    if (!s.mouseOpen) return InputResult::Failed;
    if (IsNull()) {
        ++s.mouseAcquisitions;
        InputResult r;
        if (TakeInjected(nullinput::Op::AcquireMouse, r)) return r;
    }
    return InputResult::Ok;
}

// Motion and wheel are the amounts since the last read and are used up by it, while buttons are
// the present state. out is cleared first, so a failed read leaves a still mouse with no buttons
// down. An injected failure returns before the null motion is reset, which keeps it for the next
// good read.
InputResult ReadMouse(MouseSample& out) {
    InputState& s = S();
    out = MouseSample{};
    if (!s.mouseOpen) return InputResult::Failed;
    if (IsNull()) {
        InputResult r;
        if (TakeInjected(nullinput::Op::ReadMouse, r) && r != InputResult::Ok) return r;
        out.dx = s.mouseDx;
        out.dy = s.mouseDy;
        out.dz = s.mouseDz;
        s.mouseDx = s.mouseDy = s.mouseDz = 0;
        std::memcpy(out.buttons, s.mouseButtons, sizeof out.buttons);
        return InputResult::Ok;
    }
    int x = 0, y = 0;
    const Uint32 mask = SDL_GetRelativeMouseState(&x, &y);
    out.dx = x;
    out.dy = y;
    // Reading and zeroing in one atomic step keeps a notch that arrives at the same moment from
    // being lost.
    out.dz = s.wheel.exchange(0);
    // Fixes the button slots as left, right, middle, X1. SDL numbers middle before right, so its
    // mask cannot be copied in order. A pressed button is stored as 0x80.
    const int order[4] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};
    for (int i = 0; i < 4; ++i) out.buttons[i] = (mask & SDL_BUTTON(order[i])) ? 0x80 : 0;
    return InputResult::Ok;
}

// The video check matters because the window system may already have been shut down by the time
// input closes.
void CloseMouse() {
    InputState& s = S();
    if (!s.mouseOpen) return;
    if (!IsNull() && SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(SDL_FALSE);
    s.mouseOpen = false;
}

// ---- joysticks ----

std::vector<JoystickDescriptor> ListJoysticks() {
    InputState& s = S();
    std::vector<JoystickDescriptor> list;
    if (!s.open) return list;
    if (IsNull()) {
        for (const NullStick& n : s.nullSticks) {
            if (!n.attached) continue;
            JoystickDescriptor d;
            d.instanceId = n.id;
            std::snprintf(d.name, sizeof d.name, "%s", n.name.c_str());
            std::memcpy(d.guid, n.guid, sizeof d.guid);
            list.push_back(d);
        }
        return list;
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        JoystickDescriptor d;
        d.instanceId = SDL_JoystickGetDeviceInstanceID(i);
        // A negative id means the device is no longer valid at this index, for example after being
        // unplugged during the loop.
        if (d.instanceId < 0) continue;
        const char* name = SDL_JoystickNameForIndex(i);
        std::snprintf(d.name, sizeof d.name, "%s", name ? name : "");
        const SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
        std::memcpy(d.guid, g.data, sizeof d.guid);
        list.push_back(d);
    }
    return list;
}

// Callers should compare the value with the one they saw last and list again if it differs. The
// size of the step means nothing: one plug can be counted by both the event watch and the count
// check here.
uint32_t JoystickListGeneration() {
    InputState& s = S();
    if (s.open && !IsNull()) {
        SDL_JoystickUpdate();  // runs the hot-plug detection even when nobody pumps events
        const int count = SDL_NumJoysticks();
        if (count != s.lastSdlCount) {
            s.lastSdlCount = count;
            s.generation.fetch_add(1);
        }
    }
    return s.generation.load();
}

// Opening a stick that is already open returns Ok and keeps its axis ranges. The record is added
// at the very end, so a failure leaves no half-open stick behind.
InputResult OpenJoystick(int32_t id) {
    InputState& s = S();
    if (!s.open) return InputResult::Failed;
    if (FindOpen(id)) return InputResult::Ok;
    OpenStick o;
    o.id = id;
    for (auto& r : o.range) {
        // The default range is SDL's own, with which ScaleAxisValue returns the raw reading
        // unchanged.
        r[0] = -32768;
        r[1] = 32767;
    }
    if (IsNull()) {
        InputResult r;
        if (TakeInjected(nullinput::Op::OpenJoystick, r) && r != InputResult::Ok) return r;
        NullStick* n = FindNull(id);
        if (!n || !n->attached) return InputResult::Detached;
        o.caps = n->caps;
    } else {
        const int index = SdlDeviceIndexOf(id);
        if (index < 0) return InputResult::Detached;
        o.joy = SDL_JoystickOpen(index);
        if (!o.joy) return InputResult::Failed;
        // SDL returns a negative count on error, which is taken as none.
        o.caps.axes = std::max(0, SDL_JoystickNumAxes(o.joy));
        o.caps.buttons = std::max(0, SDL_JoystickNumButtons(o.joy));
        o.caps.hats = std::max(0, SDL_JoystickNumHats(o.joy));
        if (s.sdlHaptic && SDL_JoystickIsHaptic(o.joy) == SDL_TRUE) {
            o.haptic = SDL_HapticOpenFromJoystick(o.joy);
            // A haptic device that cannot play a constant force is of no use to the calls below,
            // so it is closed and the stick is reported without force feedback.
            if (o.haptic && (SDL_HapticQuery(o.haptic) & SDL_HAPTIC_CONSTANT) == 0) {
                SDL_HapticClose(o.haptic);
                o.haptic = nullptr;
            }
        }
        o.caps.forceFeedback = o.haptic != nullptr;
    }
    s.sticks.push_back(o);
    return InputResult::Ok;
}

// Answers from the copy taken at opening, so it still works after the stick is unplugged.
InputResult GetJoystickCaps(int32_t id, JoystickCaps& out) {
    OpenStick* o = FindOpen(id);
    if (!o) return InputResult::Failed;
    if (IsNull()) {
        InputResult r;
        if (TakeInjected(nullinput::Op::GetCaps, r) && r != InputResult::Ok) return r;
    }
    out = o->caps;
    return InputResult::Ok;
}

// Only stores the ends; ReadJoystick applies them to later samples. The axis must exist on the
// stick and also fit the fixed table of kJoystickAxes.
InputResult SetJoystickAxisRange(int32_t id, int axis, int32_t low, int32_t high) {
    OpenStick* o = FindOpen(id);
    if (!o) return InputResult::Failed;
    if (axis < 0 || axis >= kJoystickAxes || axis >= o->caps.axes) return InputResult::NotFound;
    o->range[axis][0] = low;
    o->range[axis][1] = high;
    return InputResult::Ok;
}

// Neither back end has anything to acquire, so an open stick succeeds unless a result was
// injected. Being unplugged shows up in PollJoystick or ReadJoystick instead.
InputResult AcquireJoystick(int32_t id) {
    if (!FindOpen(id)) return InputResult::Failed;
    if (IsNull()) {
        InputResult r;
        if (TakeInjected(nullinput::Op::AcquireJoystick, r)) return r;
    }
    return InputResult::Ok;
}

// Refreshes SDL's stored stick state, which ReadJoystick then reads without updating it, so poll
// before reading. An injected result, even Ok, is returned before the attached check.
InputResult PollJoystick(int32_t id) {
    OpenStick* o = FindOpen(id);
    if (!o) return InputResult::Failed;
    if (IsNull()) {
        InputResult r;
        if (TakeInjected(nullinput::Op::PollJoystick, r)) return r;
        const NullStick* n = FindNull(id);
        return (n && n->attached) ? InputResult::Ok : InputResult::Detached;
    }
    SDL_JoystickUpdate();
    return SDL_JoystickGetAttached(o->joy) ? InputResult::Ok : InputResult::Detached;
}

// Both back ends fill raw axis values, which are scaled together at the end. Controls the stick
// lacks keep the values of a default sample, and a stick with more than the sample can hold has
// the extra ones left out.
InputResult ReadJoystick(int32_t id, JoystickSample& out) {
    out = JoystickSample{};
    OpenStick* o = FindOpen(id);
    if (!o) return InputResult::Failed;
    const int axes = std::min(o->caps.axes, kJoystickAxes);
    const int buttons = std::min(o->caps.buttons, kJoystickButtons);
    const int hats = std::min(o->caps.hats, kJoystickHats);
    int32_t raw[kJoystickAxes] = {};
    if (IsNull()) {
        InputResult r;
        if (TakeInjected(nullinput::Op::ReadJoystick, r) && r != InputResult::Ok) return r;
        const NullStick* n = FindNull(id);
        if (!n || !n->attached) return InputResult::Detached;
        for (int a = 0; a < axes; ++a) raw[a] = n->axes[a];
        for (int b = 0; b < buttons; ++b) out.buttons[b] = n->buttons[b] ? 0x80 : 0;
        for (int h = 0; h < hats; ++h) out.hats[h] = HatMaskToAngle(n->hats[h]);
    } else {
        if (!SDL_JoystickGetAttached(o->joy)) return InputResult::Detached;
        for (int a = 0; a < axes; ++a) raw[a] = SDL_JoystickGetAxis(o->joy, a);
        for (int b = 0; b < buttons; ++b) out.buttons[b] = SDL_JoystickGetButton(o->joy, b) ? 0x80 : 0;
        for (int h = 0; h < hats; ++h) out.hats[h] = HatMaskToAngle(SDL_JoystickGetHat(o->joy, h));
    }
    for (int a = 0; a < axes; ++a) out.axes[a] = ScaleAxisValue(raw[a], o->range[a][0], o->range[a][1]);
    return InputResult::Ok;
}

// Unknown ids are ignored. Ids are unique among open sticks, so the search stops at the first
// match, and it must return after the erase because the later indices have moved. In the null back
// end the simulated device stays, with its force marked as stopped.
void CloseJoystick(int32_t id) {
    InputState& s = S();
    for (size_t i = 0; i < s.sticks.size(); ++i) {
        if (s.sticks[i].id != id) continue;
        if (IsNull()) {
            if (NullStick* n = FindNull(id)) n->force.running = false;
        } else {
            SdlCloseStick(s.sticks[i]);
        }
        s.sticks.erase(s.sticks.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

// ---- force feedback ----

InputResult ResetForceFeedback(int32_t id) {
    OpenStick* o = FindOpen(id);
    if (!o || !o->caps.forceFeedback) return InputResult::Failed;
    if (IsNull()) {
        NullStick* n = FindNull(id);
        if (!n) return InputResult::Detached;
        ++n->force.resets;
        n->force.running = false;
        return InputResult::Ok;
    }
    return SDL_HapticStopAll(o->haptic) == 0 ? InputResult::Ok : InputResult::Failed;
}

// Must come before setting, starting or stopping a force, as those fail while effect is below 0.
// An earlier effect is destroyed first so that it does not keep a slot on the device.
InputResult CreateConstantForce(int32_t id) {
    OpenStick* o = FindOpen(id);
    if (!o || !o->caps.forceFeedback) return InputResult::Failed;
    if (IsNull()) {
        InputResult r;
        if (TakeInjected(nullinput::Op::CreateEffect, r) && r != InputResult::Ok) return r;
        NullStick* n = FindNull(id);
        if (!n) return InputResult::Detached;
        ++n->force.created;
        n->force.running = false;
        // Any value from 0 up marks the effect as created; the null back end has no real effect
        // number.
        o->effect = 0;
        return InputResult::Ok;
    }
    if (o->effect >= 0) SDL_HapticDestroyEffect(o->haptic, o->effect);
    // Starts at strength 0, so running the effect before SetConstantForce pushes nothing.
    SDL_HapticEffect e = ConstantEffect(1, 0, 0);
    o->effect = SDL_HapticNewEffect(o->haptic, &e);
    return o->effect >= 0 ? InputResult::Ok : InputResult::Failed;
}

// SDL receives a whole new effect either way; allParameters additionally puts the gain back to
// full on devices that have one. The null back end logs the two kinds separately and keeps the
// magnitude as given, without the 0 to 10000 limit that ConstantEffect applies.
InputResult SetConstantForce(int32_t id, int32_t x, int32_t y, int32_t magnitude, bool allParameters) {
    OpenStick* o = FindOpen(id);
    if (!o || o->effect < 0) return InputResult::Failed;
    if (IsNull()) {
        InputResult r;
        if (TakeInjected(nullinput::Op::SetEffect, r) && r != InputResult::Ok) return r;
        NullStick* n = FindNull(id);
        if (!n) return InputResult::Detached;
        ++(allParameters ? n->force.fullSets : n->force.partialSets);
        n->force.x = x;
        n->force.y = y;
        n->force.magnitude = magnitude;
        return InputResult::Ok;
    }
    if (allParameters && (SDL_HapticQuery(o->haptic) & SDL_HAPTIC_GAIN)) SDL_HapticSetGain(o->haptic, 100);
    SDL_HapticEffect e = ConstantEffect(x, y, magnitude);
    return SDL_HapticUpdateEffect(o->haptic, o->effect, &e) == 0 ? InputResult::Ok : InputResult::Failed;
}

// Runs without end, until it is stopped, reset or the stick is closed. SetConstantForce can change
// the force meanwhile.
InputResult StartConstantForce(int32_t id) {
    OpenStick* o = FindOpen(id);
    if (!o || o->effect < 0) return InputResult::Failed;
    if (IsNull()) {
        NullStick* n = FindNull(id);
        if (!n) return InputResult::Detached;
        ++n->force.starts;
        n->force.running = true;
        return InputResult::Ok;
    }
    return SDL_HapticRunEffect(o->haptic, o->effect, SDL_HAPTIC_INFINITY) == 0 ? InputResult::Ok
                                                                             : InputResult::Failed;
}

// The effect stays created, so it can be started again with its last direction and strength.
InputResult StopConstantForce(int32_t id) {
    OpenStick* o = FindOpen(id);
    if (!o || o->effect < 0) return InputResult::Failed;
    if (IsNull()) {
        NullStick* n = FindNull(id);
        if (!n) return InputResult::Detached;
        ++n->force.stops;
        n->force.running = false;
        return InputResult::Ok;
    }
    return SDL_HapticStopEffect(o->haptic, o->effect) == 0 ? InputResult::Ok : InputResult::Failed;
}

// ---- helpers ----

int32_t ScaleAxisValue(int32_t raw, int32_t low, int32_t high) {
    const int64_t r = std::clamp<int64_t>(raw, -32768, 32767) + 32768;  // 0..65535
    const int64_t span = static_cast<int64_t>(high) - low;
    // Nearest value, rounding halves away from the low end.
    const int64_t scaled = (r * span * 2 + 65535) / (65535 * 2);
    return static_cast<int32_t>(low + scaled);
}

// Angles are in hundredths of a degree, clockwise from up. Since up is 0, a centred hat needs its
// own value; impossible mixes such as up with down get it as well.
uint32_t HatMaskToAngle(uint8_t mask) {
    switch (mask & 0x0F) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return kHatCentred;
    }
}

// ---- null back end ----

namespace nullinput {

// Clears the simulated devices and queued results but leaves input and the mouse open or closed as
// they were. nextNullId carries on, so an old id cannot match a new stick, and generation rises so
// that callers list again.
void Reset() {
    InputState& s = S();
    s.mouseDx = s.mouseDy = s.mouseDz = 0;
    std::memset(s.mouseButtons, 0, sizeof s.mouseButtons);
    s.mouseAcquisitions = 0;
    s.nullSticks.clear();
    s.injected.clear();
    // Under SDL these records hold open handles, so they are dropped here only for the null back
    // end.
    if (IsNull()) s.sticks.clear();
    s.generation.fetch_add(1);
}

// Moves add up until the next successful ReadMouse: 3 then 4 reads as 7. dz is passed through as
// it is, so one wheel notch should be given as 120 to match SDL.
void MoveMouse(int32_t dx, int32_t dy, int32_t dz) {
    InputState& s = S();
    s.mouseDx += dx;
    s.mouseDy += dy;
    s.mouseDz += dz;
}

void SetMouseButton(int button, bool down) {
    if (button >= 0 && button < 4) S().mouseButtons[button] = down ? 0x80 : 0;
}

// Each stick gets a new id, so plugging in again after DetachJoystick makes a new device. Negative
// counts become 0, and the state vectors are sized to match caps, with axes at 0 and nothing
// pressed.
int32_t AttachJoystick(const StickShape& shape) {
    InputState& s = S();
    NullStick n;
    n.id = s.nextNullId++;
    n.name = shape.name ? shape.name : "";
    n.guid[0] = shape.guidByte;
    n.caps.axes = std::max(0, shape.axes);
    n.caps.buttons = std::max(0, shape.buttons);
    n.caps.hats = std::max(0, shape.hats);
    n.caps.forceFeedback = shape.forceFeedback;
    n.axes.assign(static_cast<size_t>(n.caps.axes), 0);
    n.buttons.assign(static_cast<size_t>(n.caps.buttons), 0);
    n.hats.assign(static_cast<size_t>(n.caps.hats), 0);
    s.nullSticks.push_back(n);
    s.generation.fetch_add(1);
    return n.id;
}

// The entry is kept, so ForceState still gives its log and an open stick reports Detached rather
// than Failed.
void DetachJoystick(int32_t id) {
    if (NullStick* n = FindNull(id)) {
        n->attached = false;
        n->force.running = false;
        S().generation.fetch_add(1);
    }
}

// Unknown sticks and axes are ignored. The value is not limited here; ScaleAxisValue does that, so
// 40000 reads like 32767.
void SetJoystickAxis(int32_t id, int axis, int32_t raw) {
    NullStick* n = FindNull(id);
    if (n && axis >= 0 && axis < n->caps.axes) n->axes[static_cast<size_t>(axis)] = raw;
}

void SetJoystickButton(int32_t id, int button, bool down) {
    NullStick* n = FindNull(id);
    if (n && button >= 0 && button < n->caps.buttons) n->buttons[static_cast<size_t>(button)] = down;
}

// Takes SDL's direction bits, which ReadJoystick turns into an angle, so hats follow the same path
// as on a real stick.
void SetJoystickHat(int32_t id, int hat, uint8_t sdlMask) {
    NullStick* n = FindNull(id);
    if (n && hat >= 0 && hat < n->caps.hats) n->hats[static_cast<size_t>(hat)] = sdlMask;
}

// Adds behind results still waiting for the same op. Reset drops those left over, so they do not
// leak into the next test.
void InjectResults(Op op, std::vector<InputResult> results) {
    auto& q = S().injected[op];
    for (InputResult r : results) q.push_back(r);
}

// Returns a copy, so it does not follow later changes; an unknown id gives an empty log.
ForceLog ForceState(int32_t id) {
    const NullStick* n = FindNull(id);
    return n ? n->force : ForceLog{};
}

int MouseAcquisitions() { return S().mouseAcquisitions; }

}  // namespace nullinput

}  // namespace plat
