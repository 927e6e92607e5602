#pragma once
// A ship's weapon list and its firing, and the target choices. The list holds one entry per
// weapon type with the weapon bays that carry it and the ammunition those bays hold; firing an
// entry hands each bay's shot to the fire dispatcher. A player keeps the list in its pilot
// state; an NPC's AI record shares the same first bytes (refire countdowns, list, selection,
// lock counter, target and subsystem), so the same functions serve both. The target history
// lies beyond those bytes and is kept for player ships (kinds 0 and 28) only.
#include <cstdint>

#include "universe/flight/pilot_state.h"

struct SensorScan;

// Rebuilds the ship's weapon list from its installed gadgets.
void BuildWeaponList(const GalObj* ship, PilotCommon& pilot);
inline void BuildWeaponList(const GalObj* ship, PlayerPilotState& pilot) { BuildWeaponList(ship, CommonView(pilot)); }
// The gadget type of kind 13 that feeds the weapon gadget type, or -1 (needs none, unknown).
int FindAmmoGadgetType(int weaponGadgetType);
// The damage scale of a ship's shots (16 = normal): 16 for NPCs, by the difficulty for players.
int32_t PlayerDamageScale(int32_t difficulty);

// Fires weapon entry `entry` of the pilot's list. `munition` gets the unique id of a munition
// made (0 none); `tooLittleCharge` is set when the weapon charge did not suffice. Returns 1 when
// single fire stopped at a bay, else 0. `shots`, when given, gets the number of bays that fired.
int FireWeaponEntry(GalObj* ship, PilotCommon& pilot, int entry, bool multifire, uint32_t& munition,
                    bool& tooLittleCharge, int* shots = nullptr);
inline int FireWeaponEntry(GalObj* ship, PlayerPilotState& pilot, int entry, bool multifire, uint32_t& munition,
                           bool& tooLittleCharge) {
    return FireWeaponEntry(ship, CommonView(pilot), entry, multifire, munition, tooLittleCharge);
}

// Length of (the direction at length 512) minus (the ship's nose at length 512): 0 when aimed
// straight, up to about 1,024; 1 for a zero direction.
int32_t GetHeadingError(const GalObj* ship, const int32_t direction[3]);

// Target modes.
enum TargetMode : int {
    kTargetNext = 0, kTargetClosest = 1, kTargetCentre = 2, kTargetIncoming = 5, kTargetNextMissile = 6,
    kTargetGiven = 7, kTargetNextEarth = 8, kTargetNextMars = 9, kTargetNextMarauder = 10,
    kTargetNextOther = 11, kTargetPrevious = 12,
};
// Career filters of FindNextInCycle.
constexpr int kNoCareerFilter = 255;
constexpr int kOtherCareers = 254;

// Chooses the pilot's target by mode (given: mode 7's object); returns the target or null. The
// history and the scan range are a player's (kinds 0 and 28) only.
GalObj* SelectTargetByMode(GalObj* ship, PilotCommon& pilot, int mode, GalObj* given = nullptr);
inline GalObj* SelectTargetByMode(GalObj* ship, PlayerPilotState& pilot, int mode, GalObj* given = nullptr) {
    return SelectTargetByMode(ship, CommonView(pilot), mode, given);
}
// The history steps of target selection.
void PruneTargetHistory(const GalObj* ship, PlayerPilotState& pilot);
void PushTargetHistory(PlayerPilotState& pilot);
// The nearest object around the ship within sensor reach with mass, not of kind 17, not
// leaving a base, of the class (-1 any) and aimed at the owner (null any).
GalObj* FindClosestObject(GalObj* ship, int kindClass, const GalObj* owner);
// Among the objects within half the scan range, the one nearest the centre of view.
GalObj* FindCentreObject(GalObj* ship, int32_t scanRange);
// The object after `current` in the scan order within half the scan range, wrapping once.
GalObj* FindNextInCycle(GalObj* ship, const GalObj* current, int32_t scanRange, int kindClass,
                        const GalObj* owner, int career);
// The next working system point of the target as the pilot's subsystem.
void SelectNextSubsystem(PilotCommon& pilot);
inline void SelectNextSubsystem(PlayerPilotState& pilot) { SelectNextSubsystem(CommonView(pilot)); }
// The working turret point of the target nearest to the ship as the pilot's subsystem.
void SelectNearestTurret(const GalObj* ship, PilotCommon& pilot);
inline void SelectNearestTurret(const GalObj* ship, PlayerPilotState& pilot) { SelectNearestTurret(ship, CommonView(pilot)); }
