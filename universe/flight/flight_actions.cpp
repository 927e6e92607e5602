// The game actions a player ship performs from its control record.
#include <algorithm>
#include <climits>

#include "universe/data_records.h"
#include "universe/flight/docking_autopilot.h"
#include "universe/flight/flight.h"
#include "universe/flight/flight_steps.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_client.h"
#include "universe/flight/ship_systems.h"
#include "universe/flight/weapons.h"
#include "universe/galobj.h"

namespace flight {
namespace {

// Carries out the action code of a player's control record. PerformAction changes simple settings
// such as the throttle or scan range itself and passes longer actions to the helpers above it or
// to other flight code. Nearly all results are left in the pilot state and take effect when later
// steps read them. The tick calls it after firing and before steering, so a newly selected weapon
// waits for a later tick, while a new set speed or autopilot state already counts in this one.
constexpr int32_t kThrottleStep = 10;
constexpr int32_t kDockingPointNear = 7500;
// Target modes of the actions NextTarget .. PreviousTarget.
constexpr int kTargetModes[10] = {0, 1, 2, 5, 6, 8, 9, 10, 11, 12};

int WeaponCount(const PlayerPilotState& p) { return std::min<int>(p.weaponCount, 16); }

// Whether a weapon gadget of the entry's type in one of its bays has power available.
bool EntryHasPower(const GalObj* ship, const WeaponEntry& entry) {
    // The count is held to 16 because it indexes the bay list; a bay value of 255 is passed over.
    const int bays = std::min<int>(entry.bayCount, 16);
    for (int b = 0; b < bays; ++b) {
        if (entry.bays[b] == 255) continue;
        if (GetUsableGadgetKindRating(kGkWeapon, ship, entry.bays[b], entry.weaponType) > 0) return true;
    }
    return false;
}

void SelectWeapon(const GalObj* ship, PlayerPilotState& p) {
    const int count = WeaponCount(p);
    const int selected = p.selectedWeapon;
    // The search starts above the selected entry and then wraps to the bottom: with 2 selected of
    // 5, it tries 3, 4, 0, 1. The selected entry itself is not tested, and the selection stays
    // when no other entry has power.
    for (int i = selected + 1; i < count; ++i)
        if (EntryHasPower(ship, p.weapons[i])) {
            p.selectedWeapon = static_cast<uint8_t>(i);
            return;
        }
    // The smaller of the two bounds keeps a selection beyond the present count from reading past
    // the list.
    for (int i = 0; i < std::min(selected, count); ++i)
        if (EntryHasPower(ship, p.weapons[i])) {
            p.selectedWeapon = static_cast<uint8_t>(i);
            return;
        }
}

void ToggleMultifire(const GalObj* ship, PlayerPilotState& p) {
    if (WeaponCount(p) < 1) return;
    const int s = p.selectedWeapon < 16 ? p.selectedWeapon : 0;
    p.multifire[s] = p.multifire[s] ? 0 : 1;
    Hud(ship, p.multifire[s] ? kHudMultifireOn : kHudMultifireOff);
}

void FireFlare(GalObj* ship, PlayerPilotState& p) {
    for (int i = 0; i < WeaponCount(p); ++i) {
        const WeaponEntry& e = p.weapons[i];
        // The first entry with flares left gets the one attempt. The return below ends the action
        // even if that shot fails, so the HUD message means that no such entry was found.
        if (e.munitionKind != kFlareMunitionKind || e.ammunition == 0) continue;
        uint32_t munition = 0;
        bool tooLittleCharge = false;
        FireWeaponEntry(ship, p, i, false, munition, tooLittleCharge);
        if (munition != 0) p.lastMunition = munition;
        return;
    }
    Hud(ship, kHudNoFlares);
}

void InertiaToggle(const GalObj* ship, PlayerPilotState& p, const Vector32& local) {
    if (AvionicsRating(ship) > kAvionicsMinimum) {
        p.inertiaOn = p.inertiaOn ? 0 : 1;
        // Taking over the present forward speed means that switching compensation on asks for no
        // forward thrust by itself.
        if (p.inertiaOn) p.setSpeed = local.z;
    } else if (p.powerLevel == 100) {
        Hud(ship, kHudUnableCpu);
    }
    Hud(ship, p.inertiaOn ? kHudInertiaOn : kHudInertiaOff);
}

void FlightLock(const GalObj* ship, PlayerPilotState& p) {
    const GalObj* target = Target(p);
    if (!target && p.flightLock == 0) return;
    // A lock that is on must be released here, before target is read below, because the target may
    // already be gone.
    if (p.flightLock != 0) {
        p.flightLock = 0;
        Hud(ship, kHudFlightLockOff);
        return;
    }
    // The field is both flag and countdown: non-zero means locked, and LocalVelocity counts it
    // down to the next refresh of the reference.
    p.flightLock = kFlightLockRefresh;
    for (int i = 0; i < 3; ++i) p.reference[i] = target->velocity[i];
    Hud(ship, kHudFlightLockOn);
}

void StopShip(const GalObj* ship, PlayerPilotState& p) {
    if (p.inertiaOn) {
        // Steer does the actual braking by working toward the set speed. Under a flight lock that
        // speed is relative to the reference velocity, so the ship stops relative to its target.
        p.setSpeed = 0;
    } else if (AvionicsRating(ship) <= kAvionicsMinimum) {
        if (p.powerLevel == 100) Hud(ship, kHudUnableCpu);
        p.setSpeed = 0;
    } else {
        p.inertiaOn = 1;
        p.setSpeed = 0;
    }
}

void Dock(GalObj* ship, PlayerPilotState& p) {
    p.autopilotFuel = -1;
    // Closer than 7500 to the docking point, a running autopilot can no longer be aborted by this
    // action.
    if (p.autopilotOn && GetDockingPointDistance(ship, p) < kDockingPointNear) return;
    p.autopilotOn = p.autopilotOn ? 0 : 1;
    if (!p.autopilotOn) {
        ship->dockingState = 0;
        // ApplyShipThrust finds the docking partner through dockedAt, so clearing it also ends the
        // partner's minimum thrust and the towing.
        ship->dockedAt = 0;
        Hud(ship, kHudAbortDocking);
    } else {
        Hud(ship, kHudBeginDocking);
    }
}

}  // namespace

void PerformAction(GalObj* ship, PlayerPilotState& p, int32_t action, const Vector32& local) {
    switch (action) {
    case kActIncThrust: p.throttle = std::min(p.throttle + kThrottleStep, 100); break;
    case kActDecThrust: p.throttle = std::max(p.throttle - kThrottleStep, 0); break;
    case kActInertiaToggle: InertiaToggle(ship, p, local); break;
    case kActFlightLock: FlightLock(ship, p); break;
    case kActStopShip: StopShip(ship, p); break;
    case kActSelectWeapon: SelectWeapon(ship, p); break;
    case kActToggleMultifire: ToggleMultifire(ship, p); break;
    case kActFireFlare: FireFlare(ship, p); break;
    case kActIncScan: p.scanRange = static_cast<int32_t>(std::min<int64_t>(int64_t{p.scanRange} * 3 / 2, kScanRangeMax)); break;
    // Up multiplies by 3/2 and down takes off a third, so one undoes the other within the limits:
    // 3000 to 4500 and back to 3000.
    case kActDecScan: p.scanRange = std::max(p.scanRange - p.scanRange / 3, kScanRangeMin); break;
    case kActTargetNSub: SelectNextSubsystem(p); break;
    case kActTargetNoSub: p.targetSubsystem = -1; break;
    case kActTargetNTurret: SelectNearestTurret(ship, p); break;
    case kActTargetLastComm:
        p.target = p.lastCaller;
        // The index belonged to the previous target and means nothing on the new one.
        p.targetSubsystem = -1;
        break;
    case kActMainPower:
        if (ship->current.v[kSvEnergy] > 0) p.mainPower = p.mainPower ? 0 : 1;
        break;
    case kActDock: Dock(ship, p); break;
    case kActSelfDestruct:
        ship->base.v[kSvHull] = 0;
        ship->lastAttacker = ship->uniqueId;
        break;
    case kActRequestAssist:
        if (const auto request = GetPilotClientLink().requestAssist) request(*ship);
        break;
    case kActCycleMfd1: CycleDisplayPage(ship, p.mfdPage[0], p.clientSlot); break;
    case kActCycleMfd2: CycleDisplayPage(ship, p.mfdPage[1], p.clientSlot); break;
    default:
        if (action >= kActNextTarget && action <= kActPreviousTarget) {
            // Codes 31 to 40 index the ten modes: action 34 gives index 3, which is mode 5.
            SelectTargetByMode(ship, p, kTargetModes[action - kActNextTarget]);
        } else if (action >= kActAuxDevice1 && action <= kActAuxDevice5) {
            const int index = p.auxDevices[action - kActAuxDevice1];
            // An index of 255 or one past the gadget list is ignored.
            if (index != 255 && index < ship->gadgetCount) ToggleGadget(ship, index);
        }
        break;
    }
}

}  // namespace flight
