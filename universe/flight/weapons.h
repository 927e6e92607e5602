#pragma once
// What the flight model calls of the weapons and target selection: firing a weapon entry and the
// target choices. Until the weapon code is in, firing makes no shot and the target choices keep
// the current target; the weapon code replaces these in place.
#include <cstdint>

struct GalObj;
struct PlayerPilotState;

// Fires weapon entry `entry` of the pilot's list. `munition` gets the unique id of a munition
// made (0 none); `tooLittleCharge` is set when the weapon charge did not suffice. Returns 1 when
// single fire stopped at a bay, else 0.
int FireWeaponEntry(GalObj* ship, PlayerPilotState& pilot, int entry, bool multifire, uint32_t& munition,
                    bool& tooLittleCharge);
// Chooses a target by mode (0 next, 1 closest, 2 centre, 5 incoming, 6 missile, 8 Earth, 9 Mars,
// 10 marauder, 11 other, 12 previous).
void SelectTargetByMode(GalObj* ship, PlayerPilotState& pilot, int mode);
// The next subsystem of the current target.
void SelectNextTargetSubsystem(GalObj* ship, PlayerPilotState& pilot);
// The nearest turret of the current target.
void SelectNearestTargetTurret(GalObj* ship, PlayerPilotState& pilot);
