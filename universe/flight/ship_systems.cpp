/*
 * Runs the ship's systems for one simulation step, working directly on the ship's base values and
 * the pilot's shared state. UpdateShipSystems drives the private helpers in a fixed order: life
 * support, then gadget power, recharge and tracking, then refire timers, docking and finally the
 * capital-ship break-up. Gadget work shares one GadgetList, and the helpers pass results on
 * through pilot.target, pilot.lockCounter, dockingState and the base hull. Display paging and the
 * automatic repair device are separate entry points; the device follows its own timer in the
 * player's pilot state.
 */
#include "universe/flight/ship_systems.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/settings.h"
#include "universe/data_records.h"
#include "universe/flight/damage.h"
#include "universe/flight/damage_internal.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_client.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/weapons.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "story/services.h"
#include "universe/objects.h"
#include "universe/sim_context.h"
#include "universe/solar/stations.h"
#include "universe/system_points.h"
#include "universe/tick_services.h"

namespace {

// Propulsion never drops below this power while the ship flies, so its rating stays non-zero
// and the thrust code can draw on it.
constexpr int32_t kPropulsionIdlePower = 1;
// The rating must exceed this value; exactly 10 still leaves the target untracked.
constexpr int32_t kTrackingAvionics = 10;
constexpr int32_t kLowLifeSupport = 50;
constexpr int kRepairSubIndex = 1;

// The subtraction is done in 32 bits and held at zero before narrowing, so 3 less a step of 5
// gives 0 instead of wrapping to 254.
uint8_t CountDown(uint8_t value, int32_t step) { return static_cast<uint8_t>(std::max<int32_t>(value - step, 0)); }

// The surge cells, powered to 100 for it, recharge the weapon charge by their rating.
void RechargeWeapons(GalObj* ship, const GadgetList& gadgets, int32_t step) {
    const int32_t most = ship->current.v[kSvMaxWeaponCharge];
    const int32_t charge = ship->base.v[kSvWeaponCharge];  // packed record: read by value
    const int32_t rating = gadgets.KindRating(kGkSurgeCell, kAnyGadget, kAnyGadget);
    if (rating == 0) return;
    // With charge 900, recharge 40, rating 50 and step 8 the gain is 40 * 50 * 8 / 100 = 160, and
    // a maximum of 1000 then caps the sum of 1060. The 64-bit product cannot overflow before the
    // cap; a product below 100 adds nothing.
    const int64_t grown = int64_t{charge} + int64_t{ship->current.v[kSvWeaponRecharge]} * rating * step / 100;
    ship->base.v[kSvWeaponCharge] = static_cast<int32_t>(std::min<int64_t>(grown, most));
}

// Life support runs out in bursts at the status cadence; thin air or radiation wear the pilot.
void SpendLifeSupport(GalObj* ship, PilotCommon& pilot) {
    const int32_t age = ship->statusAge;
    // A seen ship passes from age 7, an unseen one from age 64. Both losses below scale with the
    // age, so a longer gap costs more at once: age 7 takes 112 units of life support.
    if (age <= (ship->seen != 0 ? 6 : 63)) return;
    if (ship->dockingState < 5 && ship->base.v[kSvLifeSupport] != 0)
        ship->base.v[kSvLifeSupport] = std::max<int32_t>(ship->base.v[kSvLifeSupport] - 16 * age, 0);
    const ShipStatus& c = ship->current;
    // These tests read the current values, while the drain above writes the base ones, so the
    // drain does not affect this test directly.
    if (c.v[kSvLifeSupport] < kLowLifeSupport || c.v[kSvRadiation] > c.v[kSvRadiationLimit])
        pilot.condition = static_cast<uint8_t>(std::max<int32_t>(pilot.condition - age, 0));
}

// The target's direction, the lock counter and the target's range.
void TrackTarget(GalObj* ship, const GadgetList& gadgets, PilotCommon& pilot, int32_t step) {
    const uint32_t targetId = pilot.target;
    GalObj* target = GetObjectByUniqueId(targetId);
    // Returning here leaves both the target and the lock counter as they were.
    if (!target || gadgets.KindRating(kGkAvionics, kAnyGadget, kAnyGadget) <= kTrackingAvionics) return;
    int32_t v[3];
    if (!RelativeVector(v, target->position, ship->position)) {
        pilot.target = 0;
        return;
    }
    // A negative subsystem aims at the target's own position; otherwise the point's offset is
    // added, and a sum that leaves the 32-bit range drops the target.
    const int16_t subsystem = pilot.targetSubsystem;
    if (subsystem >= 0) {
        int32_t o[3] = {0, 0, 0};
        GetSystemPointWorldOffset(target->modelId, subsystem, target->orientation, o);
        for (int i = 0; i < 3; ++i) {
            const int64_t s = int64_t{v[i]} + o[i];
            if (s < INT32_MIN || s > INT32_MAX) {
                pilot.target = 0;
                return;
            }
            v[i] = static_cast<int32_t>(s);
        }
    }
    // A positive counter must first run down to 0. From there it sinks to kLockedCounter while the
    // heading error is within the limit, and climbs back to 0 otherwise. With step 8 and the
    // target held, 20 goes 12, 4, 0, -8 and so on to -48.
    int32_t lock = pilot.lockCounter;
    if (lock > 0) {
        lock = std::max(lock - step, 0);
    } else if (GetHeadingError(ship, v) < kLockHeadingError) {
        lock = std::max<int32_t>(lock - step, kLockedCounter);
    } else if (lock < 0) {
        lock = std::min(lock + step, 0);
    }
    pilot.lockCounter = static_cast<int16_t>(lock);
    // Kinds from kClassBase upwards are exempt, so bases stay targeted at any distance.
    if (KindClassOf(target->kind) < kClassBase && ApproxLength3D(v[0], v[1], v[2]) > GetDetectionRange(ship, target))
        pilot.target = 0;
}

// A ship about to dock asks its base to open the hatch of its docking point.
void RequestHatch(GalObj* ship, const PilotCommon& pilot) {
    if (ship->dockedAt == 0 || ship->dockingState >= 5) return;
    if (pilot.launchPointKind != 1 && pilot.launchPointKind != 3) return;
    GalObj* partner = GetObjectByUniqueId(ship->dockedAt);
    if (!partner || !HasDockingHatches(*partner)) return;
    if (IsWithinDockingApproach(*ship, *partner))
        OpenDockingHatch(*partner, DockingPointIndex(*partner, ship->dockingPointKey));
}

// An NPC docked at a base whose hatch has closed behind it is inside: the base's dock watches
// fire, a ship on its way home (or one that waited at the dock too long) ends there, and the
// others are taken in (docking state 6).
void SettleDockedNpc(GalObj* ship, const PilotCommon& pilot) {
    if (HasPlayerPilotState(*ship) || ship->dockedAt == 0 || ship->dockingState != 5) return;
    if (pilot.launchPointKind != 1 && pilot.launchPointKind != 3) return;
    GalObj* partner = GetObjectByUniqueId(ship->dockedAt);
    // A hatch state other than 0 ends the attempt; the docking state stays 5, so the next update
    // tries again.
    if (!partner || !HasDockingHatches(*partner) || GetDockingHatchState(*partner, DockingPointIndex(*partner, ship->dockingPointKey)) != 0) return;
    FireDockWatches(*ship);
    const TickServices& svc = GetTickServices();
    const uint8_t kind = ship->kind;
    if ((kind == 1 || kind == 56 || kind == 47) && svc.npcGoingHome && svc.npcGoingHome(*ship)) {
        DebugTrace("Ship %d, going home death.\n", int(ship->id));
        ship->base.v[kSvHull] = 0;
    }
    // Set for a ship whose hull was just zeroed too. Leaving state 5 keeps the next update from
    // firing the dock watches again.
    ship->dockingState = kDockingLeaving;
    if ((kind == 1 || kind == 56) && svc.npcDockTimer && svc.npcDockTimer(*ship) > kDockTimeoutSteps) {
        DebugTrace("Ship %d, dock timeout death.\n", int(ship->id));
        ship->base.v[kSvHull] = 0;
    }
}

}  // namespace

void UpdateShipSystems(GalObj* ship, PilotCommon& pilot) {
    const int32_t step = Sim().step;
    SpendLifeSupport(ship, pilot);
    // A ship without gadgets skips recharging and tracking, so its lock counter stands still.
    if (ship->gadgetCount != 0) {
        // One lock of the list serves every gadget query of the update.
        const GadgetList gadgets(ship);
        if (ship->repairDevice && gadgets.HasWornGadget())
            gadgets.SetKindPower(*ship, kGkSpecial, 100, kAnyGadget, kRepairSubIndex);
        // The surge cells run while the weapon charge is below its maximum and they can.
        const bool recharge = ship->base.v[kSvWeaponCharge] < ship->current.v[kSvMaxWeaponCharge] &&
                              gadgets.UsableKindRating(kGkSurgeCell, kAnyGadget, kAnyGadget) > 0;
        const GadgetPowerSetting powers[2] = {{kGkEngine, kPropulsionIdlePower}, {kGkSurgeCell, recharge ? 100 : 0}};
        // Power is set before RechargeWeapons runs, because that function reads the cells' rating
        // and gives up on zero.
        gadgets.SetKindPowers(*ship, powers, 2);
        if (recharge) RechargeWeapons(ship, gadgets, step);
        TrackTarget(ship, gadgets, pilot, step);
    }
    // Looked up afresh, since TrackTarget may have cleared the target, and done outside the gadget
    // block so that it also covers ships without gadgets.
    if (GalObj* target = GetObjectByUniqueId(pilot.target); target && target->dockingState == kDockingLeaving)
        pilot.target = 0;
    pilot.globalRefire = CountDown(pilot.globalRefire, step);
    for (int i = 0; i < 16; ++i) pilot.slotRefire[i] = CountDown(pilot.slotRefire[i], step);
    RequestHatch(ship, pilot);
    SettleDockedNpc(ship, pilot);
    if (KindClassOf(ship->kind) == kClassCapitalShip && ship->base.v[kSvHull] < ship->base.v[kSvMaxHull] / 6)
        CapitalShipBreakUp(*ship);
}

// With a maximum hull of 6000 the sixth is 1000, so hull 500 and 20 nodes give index 10. As the
// hull falls the index moves towards 0, spreading the destruction from the high indices down. A
// result equal to the smaller count means nothing breaks yet.
int32_t BreakUpFirstIndex(int32_t hull, int32_t maxHull, int32_t nodeCount, int32_t systemCount) {
    const int64_t sixth = maxHull / 6;
    // A maximum hull below 6 has no sixth to share out: everything breaks at once.
    int64_t first = sixth > 0 ? int64_t{std::max(hull, 0)} * nodeCount / sixth : 0;
    first = std::min<int64_t>(first, std::min(nodeCount, systemCount));
    return static_cast<int32_t>(std::max<int64_t>(first, 0));
}

void CapitalShipBreakUp(GalObj& ship) {
    std::vector<damage_detail::DamagePoint> points;
    const int nodes = damage_detail::CollectDamagePoints(ship.modelId, points);
    damage_detail::SystemsCopy systems;
    // If the systems cannot be loaded the count is 0: no system is knocked out, but the hull still
    // runs down.
    const int count = systems.Load(ship) ? systems.count : 0;
    const int32_t first = BreakUpFirstIndex(ship.base.v[kSvHull], ship.base.v[kSvMaxHull], nodes, count);
    // Takes alternate systems from the first index on. When that index drops from 10 to 9, the
    // pass switches from even to odd indices and reaches those skipped before.
    for (int32_t i = first; i < std::min(nodes, count); i += 2)
        if (SystemCondition(ship, i) != 0) DestroySystemPoint(ship, i);
    const int32_t hull = ship.base.v[kSvHull];
    if (hull - Sim().step <= 0) {
        DebugTrace("Capship %d death.\n", int(ship.id));
        ship.base.v[kSvHull] = 0;
        if (const auto fn = GetDamageServices().trailReset) fn(ship.position, 200000);
    } else {
        ship.base.v[kSvHull] = hull - Sim().step;
    }
}

void CycleDisplayPage(const GalObj* ship, uint8_t& page, int16_t slot) {
    int next = page + 1;
    // The sensor test must come before the score test, because skipping page 4 lands on page 5.
    // From page 3 without a sensor, and with a nonzero game type, the page goes 4, 5, 6 and wraps
    // to 0. A null ship counts as having no sensor.
    if (next == kSensorPage && !(ship && FindGadgetOfKind(kGkSpecial, ship, kAnyGadget, kProximitySensorFunction) >= 0))
        ++next;
    if (next == kScorePage && LiveSettings().game_type != 0) ++next;
    if (next > kScorePage) next = 0;
    page = static_cast<uint8_t>(next);
    const auto subscribe = GetPilotClientLink().subscribeScoreList;
    if (!subscribe) return;
    if (next == kScorePage) subscribe(slot, true);
    else if (next == 0) subscribe(slot, false);
}

void AutoRepairDevice(GalObj& ship, int mode, int32_t power, const GadgetEntry& device) {
    if (mode != 1 || ship.kind != 0) return;
    PlayerPilotState* pilot = LockPlayerPilotState(&ship);
    if (!pilot) return;
    pilot->repairTimer = pilot->repairTimer + Sim().step;
    const bool due = pilot->repairTimer > kRepairInterval;
    // The timer restarts even if nothing turns out to need repair, so the next attempt waits a
    // full interval.
    if (due) pilot->repairTimer = 0;
    const int listCount = std::clamp<int32_t>(pilot->repairCount, 0, 128);
    // The list is copied so that the pilot state can be released before the gadget entries are
    // requested. The clamp above bounds the read to 128 entries.
    std::vector<RepairListEntry> list(pilot->repairList, pilot->repairList + listCount);
    ReleasePlayerPilotState(pilot);
    if (!due || ship.gadgetsHandle == 0 || ship.gadgetCount == 0) return;

    int32_t energy = 0;
    {
        GadgetTable table;
        if (const GadgetType* t = table.Type(device.type)) energy = t->power[kSvEnergy];
    }
    auto* entries = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship.gadgetsHandle, kDrexlMustExist));
    if (!entries) return;
    const int count = std::min<int>(ship.gadgetCount, DREXL_HandleSize(ship.gadgetsHandle) / int(sizeof(GadgetEntry)));
    int repaired = -1;
    // The list order is the priority: the first wanted type with a worn gadget wins, and one
    // gadget is repaired per interval. Gadgets at condition 0 are passed over.
    for (const RepairListEntry& want : list) {
        for (int i = 0; i < count && repaired < 0; ++i)
            if (entries[i].type == want.gadgetType && entries[i].condition > 0 && entries[i].condition < want.wantedCondition)
                repaired = i;
        if (repaired >= 0) break;
    }
    int bay = -1;
    if (repaired >= 0) {
        GadgetEntry& e = entries[repaired];
        // A negative energy value yields a gain: energy -10, repair 40 and power 50 give -400 /
        // -20 = 20, then 20 * 50 / 100 = 10. A device type not found in the table leaves energy 0
        // and so no gain.
        const int64_t gain = int64_t{energy} * e.repair / -20 * power / 100;
        e.condition = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{e.condition} + gain, 0, 100));
        bay = e.bay;
    }
    int64_t sum = 0;
    int inBay = 0;
    for (int i = 0; i < count && bay >= 0; ++i)
        if (entries[i].bay == bay) {
            sum += entries[i].condition;
            ++inBay;
        }
    DREXL_UnRequest(entries);
    if (bay < 0 || inBay == 0) return;
    damage_detail::SystemsCopy systems;
    if (!systems.Load(ship) || bay >= systems.count) return;
    // The bay number doubles as the system index, and the system takes the mean condition of the
    // gadgets in that bay: 70, 100 and 40 give 70.
    systems.words[bay][1] = static_cast<uint8_t>(sum / inBay);
    systems.Store();
}
