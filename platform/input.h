#pragma once
// Pointer and game-controller devices: the system mouse (relative motion, four buttons, wheel),
// attached joysticks (axes scaled to a range, buttons, hats as angles) and one constant-force
// effect per force-feedback joystick. Two back ends: SDL2 (joystick and haptic subsystems) and a
// null back end with no devices, into which tests inject devices and events.
#include <cstdint>
#include <vector>

namespace plat {

enum class InputBackend { Sdl, Null };

// Choose the back end; takes effect at the next OpenInput. The default is Sdl; test programs
// choose Null at start.
void SetInputBackend(InputBackend backend);
InputBackend GetInputBackend();

// Results of the device calls.
enum class InputResult {
    Ok,
    OutOfMemory,
    Failed,
    InputLost,  // the device lost its input (focus); acquire it again and retry
    NotFound,   // the device lacks the addressed object (an axis it does not have)
    Detached,   // the device is no longer attached
};

// Start and stop the input system. Every device call below fails (or lists nothing) while it
// is closed.
InputResult OpenInput();
void CloseInput();
bool IsInputOpen();

// The system mouse.
struct MouseSample {
    int32_t dx = 0, dy = 0, dz = 0;  // motion since the previous read; dz 120 per wheel notch
    uint8_t buttons[4] = {};         // 0x80 while down: 0 left, 1 right, 2 middle, 3 fourth
};
InputResult OpenMouse();
InputResult AcquireMouse();
InputResult ReadMouse(MouseSample& out);
void CloseMouse();

// Joysticks. Devices are named by an instance id that stays the same while the device is
// attached; a device plugged in again gets a new id.
constexpr int kJoystickAxes = 8;     // X, Y, Z, X rotation, Y rotation, Z rotation, slider 0, 1
constexpr int kJoystickButtons = 32;
constexpr int kJoystickHats = 4;
constexpr uint32_t kHatCentred = 0xFFFFFFFFu;

struct JoystickDescriptor {
    int32_t instanceId = -1;
    char name[128] = {};
    uint8_t guid[16] = {};
};
struct JoystickCaps {
    int32_t axes = 0, buttons = 0, hats = 0;  // as the device reports them (may exceed the sample)
    bool forceFeedback = false;               // a constant-force effect can be played
};
struct JoystickSample {
    int32_t axes[kJoystickAxes] = {};      // scaled to each axis's range; absent axes read 0
    uint32_t hats[kJoystickHats] = {kHatCentred, kHatCentred, kHatCentred, kHatCentred};
                                           // hundredths of a degree clockwise from up
    uint8_t buttons[kJoystickButtons] = {};  // 0x80 while down
};

// Attached joysticks in the system's order (first device first).
std::vector<JoystickDescriptor> ListJoysticks();
// Changes whenever a joystick is attached or detached.
uint32_t JoystickListGeneration();

InputResult OpenJoystick(int32_t instanceId);
InputResult GetJoystickCaps(int32_t instanceId, JoystickCaps& out);
// Range of one axis (0..7); NotFound when the device has no such axis. Default -32768..32767.
InputResult SetJoystickAxisRange(int32_t instanceId, int axis, int32_t low, int32_t high);
InputResult AcquireJoystick(int32_t instanceId);
// Bring the device's state up to date before a read.
InputResult PollJoystick(int32_t instanceId);
InputResult ReadJoystick(int32_t instanceId, JoystickSample& out);
void CloseJoystick(int32_t instanceId);

// Force feedback on an open joystick. A stick holds at most one constant-force effect; creating
// it again replaces the earlier one.
InputResult ResetForceFeedback(int32_t instanceId);
InputResult CreateConstantForce(int32_t instanceId);
// Direction (x, y) in Cartesian form, magnitude 0..10000; the effect runs without end. With
// allParameters every field is set (gain, duration, axes), else only direction and magnitude.
InputResult SetConstantForce(int32_t instanceId, int32_t x, int32_t y, int32_t magnitude,
                             bool allParameters);
InputResult StartConstantForce(int32_t instanceId);
InputResult StopConstantForce(int32_t instanceId);

// Maps a raw reading -32768..32767 linearly onto low..high, rounded to the nearest value.
int32_t ScaleAxisValue(int32_t raw, int32_t low, int32_t high);
// Angle of an SDL hat bit mask (SDL_HAT_UP 1, RIGHT 2, DOWN 4, LEFT 8), kHatCentred when centred.
uint32_t HatMaskToAngle(uint8_t mask);

// The null back end's devices and faults (tests).
namespace nullinput {

// Forget every device, event and injected fault.
void Reset();

void MoveMouse(int32_t dx, int32_t dy, int32_t dz);
void SetMouseButton(int button, bool down);

struct StickShape {
    const char* name = "Null stick";
    int32_t axes = 2, buttons = 4, hats = 0;
    bool forceFeedback = false;
    uint8_t guidByte = 0;  // first byte of the GUID (the rest is zero)
};
// Attach a joystick; returns its instance id.
int32_t AttachJoystick(const StickShape& shape);
void DetachJoystick(int32_t instanceId);
void SetJoystickAxis(int32_t instanceId, int axis, int32_t raw);
void SetJoystickButton(int32_t instanceId, int button, bool down);
void SetJoystickHat(int32_t instanceId, int hat, uint8_t sdlMask);

// Calls that an injected fault can hit.
enum class Op { OpenInput, OpenMouse, AcquireMouse, ReadMouse, OpenJoystick, GetCaps,
                AcquireJoystick, PollJoystick, ReadJoystick, CreateEffect, SetEffect };
// The next calls of op return these results, one each, in order.
void InjectResults(Op op, std::vector<InputResult> results);

// What the force-feedback effect of a stick was last told.
struct ForceLog {
    int created = 0;     // effects created
    int resets = 0;
    int fullSets = 0;    // parameter sets of every field
    int partialSets = 0; // direction and magnitude only
    int starts = 0, stops = 0;
    bool running = false;
    int32_t x = 0, y = 0, magnitude = 0;
};
ForceLog ForceState(int32_t instanceId);
// Mouse acquisitions so far (the first by OpenMouse's caller included).
int MouseAcquisitions();

}  // namespace nullinput

}  // namespace plat
