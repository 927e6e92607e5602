#pragma once
// What other subsystems may use of the input layer: start-up and shutdown of the devices, the
// device reads, force feedback, the key-down table, the per-frame control record and the GUI's
// pointer state.
#include <cstdint>

// ---- Start-up and shutdown (in the order the program's start-up calls them) ----

// Opens the input system. 0, or -1 after an information box.
int InitDirectInput();
// Makes the 256-byte key-down table (all up) and publishes it in ProgramWindowState(). 0.
int InitKeyboardState();
// Opens and acquires the system mouse. 0, or -1 after an information box.
int InitMouse();
// Finds and sets up the attached joysticks and the force-feedback stick. Always 0.
int InitJoysticks();
// Frees the key-down table, if any.
void FreeKeyboardState();
// Releases the mouse, if any.
void ReleaseMouse();
// Releases every joystick and the stick table.
void ReleaseSticks();
// Closes the input system.
void ReleaseDirectInput();

// ---- Key codes ----

// The code under which a key message is recorded: in the key-down table, in the window state's
// last key, and in the key bindings. It is the PC set-1 scan code (lparam bits 16..23) with bit 7
// set for an extended key (lparam bit 24), so cursor up is 0xC8 and keypad 8 is 0x48. The window
// procedure indexes the table with this code.
uint8_t KeyTableCode(int64_t keyMessageLParam);

// ---- Devices ----

constexpr int kMaxSticks = 16;
constexpr int kMaxMice = 4;

// One read of a joystick.
struct StickState {
    int8_t axes[8];          // X, Y, Z, X rot, Y rot, Z rot, slider 0, slider 1; -63..63
    uint32_t buttons;        // bit n while button n is down
    uint16_t hats;           // hat n in bits 4n..4n+3: up, right, down, left
    uint8_t newButton;       // highest button pressed since the previous read, 255 none
    uint8_t newHatDirection; // highest hat bit that became active since the previous read, 255 none
};

// Number of mice (0 or 1) and of joystick records (0..16).
int MouseCount();
int StickCount();
// 1 when a force-feedback stick was chosen at start-up.
uint8_t ForceFeedbackPresent();
// Product name of stick i ("" when there is none).
const char* StickName(int i);

// Reads the mouse's motion since the previous read (any out may be null) and returns the held
// button bits (bit n = button n, 0..3). newButton, when given, receives the highest button that
// went down since the previous read that asked for it, -1 for none. The device index is ignored.
uint32_t GetMousePos(int32_t* x, int32_t* y, int32_t* z, int32_t* newButton, int device);
// Reads stick i with dead zone d; a missing stick, or no window focus, gives a cleared state.
void GetStickInfo(int i, StickState& out, int deadZone);
// Takes up joysticks attached or detached since the previous call. A stick that goes away keeps
// its record (read as absent); one plugged in again returns to its record.
void RefreshJoysticks();

// ---- Force feedback (all do nothing without a force-feedback stick) ----

// (Re)creates the constant-force effect on the force-feedback stick.
void InitStick();
// Sets the effect's direction and magnitude and starts it.
void SetForceFeedbackEffect(int32_t x, int32_t y, int32_t magnitude);
// Stops the effect.
void StopForceFeedback();
// Adds to this frame's force.
void AddForceFeedbackVector(int32_t x, int32_t y);
// This frame's random shake amplitude.
void SetForceFeedbackShake(int16_t amplitude);
// Plays force waveform n (0..3) with these factors; the playing waveform is not restarted.
void StartForceFeedbackWaveform(int32_t factorX, int32_t factorY, int waveform);
// Once per client frame: sends this frame's force and clears the sum.
void UpdateForceFeedback();
// The step count (1..6) by which the waveform advances; set by the game loops each frame.
void SetForceFeedbackStep(int step);

// ---- Bindings and the control record ----

constexpr int kActionCount = 95;
constexpr int kBindingsPerActionSlot = 4;

// Device codes of a binding.
constexpr uint8_t kDeviceNone = 0;
constexpr uint8_t kDeviceStick0 = 128;   // + n, n 0..15
constexpr uint8_t kDeviceMouse0 = 208;   // + n, n 0..3
constexpr uint8_t kDeviceKeyboard = 253;

#pragma pack(push, 1)
// One binding: an optional modifier input that must be held, the input, and an invert flag.
struct ControlBinding {
    uint8_t modifierDevice;
    uint8_t modifierInput;
    uint8_t device;
    uint8_t input;
    uint8_t invert;
};
static_assert(sizeof(ControlBinding) == 5, "binding layout");

// The per-frame control record the client sends to the server.
struct ControlRecord {
    int8_t pitch;          // positive = nose down
    int8_t yaw;            // positive = left
    int8_t roll;           // positive = left
    int8_t thrustForward;  // positive = forward
    int8_t thrustSideways; // positive = right
    int8_t thrustVertical; // positive = down
    int32_t action;        // the event action of this frame, 0 none
    uint8_t throttle;      // 255 no throttle input, else 1..63
    uint8_t fire;
    uint8_t transmit;
    uint8_t shift;
    uint8_t lastKey;
};
static_assert(sizeof(ControlRecord) == 15, "control record layout");
#pragma pack(pop)

// The name of action 0..94 (also its text identifier in text group 674); "" for row 0 and for
// numbers outside the table.
const char* ActionName(int action);

// The record with no input: all zero but the throttle, 255.
ControlRecord NeutralControlRecord();

// Whether both pairs have equal device and input bytes.
int IsSameBinding(uint8_t deviceA, uint8_t inputA, uint8_t deviceB, uint8_t inputB);

// The translator from the devices and the binding table to the control record.
class CONTROL_DATA {
public:
    // Creates the binding index and builds it.
    void Init();
    // Rebuilds the binding index from the binding table (after the bindings changed). Bindings
    // the game cannot read are reported once in an information box and ignored by Poll.
    void BuildBindingIndex();
    // Frees the binding index.
    void Release();
    // One frame of translation into record.
    void Poll(ControlRecord& record);
    // Analog value -63..63 of the binding's input.
    int8_t GetAnalog(const ControlBinding& binding) const;
    // Whether the input is held.
    int IsDown(uint8_t device, uint8_t input) const;
    // Applies one binding of one action to the current output.
    void ApplyBinding(int action, const ControlBinding& binding);

    // This frame's reads (the capture dialogs and tests look at them).
    const StickState& Stick(int n) const { return sticks_[n]; }
    int32_t MouseX(int n) const { return mouseX_[n]; }
    int32_t MouseY(int n) const { return mouseY_[n]; }
    int32_t MouseZ(int n) const { return mouseZ_[n]; }
    bool HasIndex() const { return index_ != nullptr; }
    // Binding index entry of binding slot (action x 4 + slot), -1 when none.
    int IndexEntry(int slot) const { return index_ ? index_[slot] : -1; }

private:
    int16_t* index_ = nullptr;
    StickState sticks_[kMaxSticks] = {};
    int32_t mouseX_[kMaxMice] = {};
    int32_t mouseY_[kMaxMice] = {};
    int32_t mouseZ_[kMaxMice] = {};
    int32_t mouseNewButton_[kMaxMice] = {-1, -1, -1, -1};
    uint32_t mouseHeld_[kMaxMice] = {};
    ControlRecord* output_ = nullptr;
};

// The program's one translator.
CONTROL_DATA& ControlData();

// The open in-flight interface number (9 = the cut-scene film, during which Poll leaves its
// record alone). Installed by the flight screens; without one, no interface is open.
using OpenInterfaceQuery = int (*)();
void SetOpenInterfaceQuery(OpenInterfaceQuery query);

// ---- The GUI's pointer state ----

// The cursor of the 640x480 screen, moved by the mice. The window manager owns one.
struct MouseState {
    int32_t deviceX[kMaxMice] = {}, deviceY[kMaxMice] = {}, deviceZ[kMaxMice] = {};
    int32_t cursorX = 0, cursorY = 0, cursorZ = 0;
    int32_t freeX = 0, freeY = 0, freeZ = 0;
    int32_t previousX = 0, previousY = 0, previousZ = 0;
    int32_t remainderX = 0, remainderY = 0, remainderZ = 0;
    uint32_t deviceButtons[kMaxMice] = {};
    uint32_t buttons = 0;

    // Reads every mouse and moves the cursors.
    void Read();
    // 0 no button, 1 left, 3 right, 2 middle, -1 any other combination.
    int GetButtonCode() const;
    // Mouse n's held bits at the last read (0 for a mouse that does not exist).
    uint32_t GetDeviceButtons(int n) const;
    // Places the shared cursor (and the free one).
    void SetPosition(int32_t x, int32_t y);
};

// ---- Films ----

// Plays a film of the user's films folder full screen until it ends or a key or click stops it;
// a film that is not there is skipped. (Film playback is not built yet: every film is skipped.)
void PlayFilm(const char* name);
