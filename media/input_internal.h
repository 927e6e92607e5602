#pragma once
// The input layer's own records and helpers, shared by its files and its tests.
#include <cstdint>

#include "media/services.h"

// One enumerated joystick.
struct StickRecord {
    char name[80];
    uint8_t forceFeedback;    // 1 when this stick was made the force-feedback stick
    uint8_t guid[16];         // the device's identifier
    int32_t device;           // the platform's instance id, -1 while the stick is absent
    int32_t axisCount;
    int32_t buttonCount;      // as reported; reads use at most 32
    int32_t hatCount;         // as reported; reads use at most 4
    uint8_t buttonPress[32];  // press-counter state per button
    uint8_t hatPress[16];     // press-counter state per hat direction bit
};

// The stick table (null before InitJoysticks) and the force-feedback stick (-1 none).
StickRecord* StickTable();
int ForceFeedbackStick();

// The press-counter rule: 0 while up; each read while down steps 0, 1, 2 and stays at 2.
// True on the read on which the counter becomes 1 (the press edge).
template <class T>
inline bool StepPressCounter(T& counter, bool down) {
    if (!down) {
        counter = 0;
        return false;
    }
    if (counter < 2) ++counter;
    return counter == 1;
}

// Dead-zone scaling of an axis value -63..63: 0 inside (-d, d), the rest stretched back to
// -63..63. A dead zone of 63 or more leaves no live travel, so every value reads 0.
int8_t DeadZoneScale(int32_t v, int32_t d);

// What an action does to the control record.
enum ActionKind : uint8_t { kActionEvent = 0, kActionAnalog = 1, kActionDigital = 2, kActionFire = 3,
                            kActionThrottle = 4, kActionTransmit = 5 };
struct ActionEffect {
    uint8_t kind;
    uint8_t recordByte;  // axis byte 0..5 of the record (kinds 1 and 2)
    int8_t value;        // the value a digital axis action writes
};
const ActionEffect& ActionEffectOf(int action);

// Why a binding cannot be used, or null when it can (an empty binding can).
const char* BindingFault(int action, const ControlBinding& b);

// Settings the input layer reads.
int MouseSensitivity();
int StickDeadZone();
bool ForceFeedbackWanted();
const uint8_t* BindingTableBytes();

// The force-feedback state (tests look at it).
struct ForceFeedbackState {
    int32_t forceX, forceY;
    int16_t shake;
    int16_t waveform;          // resource id of the playing waveform, -1 none
    int16_t waveformPosition;
    int32_t factorX, factorY;
    uint8_t parametersSet;
};
ForceFeedbackState& ForceFeedback();
// Samples of a force waveform resource (tests install their own source). Returns the sample
// count and the data, or 0 when the resource cannot be had; release gives the data back.
using WaveformSource = int32_t (*)(int16_t resourceId, const int8_t** data);
using WaveformRelease = void (*)(const int8_t* data);
void SetWaveformSource(WaveformSource source, WaveformRelease release);
// Called by the device layer when the force-feedback stick is set up or released.
void ResetForceFeedbackState();
