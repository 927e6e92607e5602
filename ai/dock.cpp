// Docking: choose a point of the base, approach it, turn onto its axis, slide in; and out again.
#include <cstring>

#include "ai/dispatch.h"
#include "ai/execute.h"
#include "ai/steering.h"
#include "ai/travel.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "story/services.h"
#include "universe/flight/flight.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

// Called by Docked when a ship qualifies for repairs; null turns repairs off.
DockRepair g_repair = RepairDockedShip;

// The ship builder rebuilds an NPC's weapon list in the pilot block of its AI record.
void RebuildNpcWeaponList(GalObj& ship) {
    // The size test comes first because the block may be used as an AIRecord only if it is large
    // enough to be one.
    if (ship.auxHandle == 0 || DREXL_HandleSize(ship.auxHandle) < kAIRecordSize) return;
    auto* record = static_cast<AIRecord*>(DREXL_RequestHandle(ship.auxHandle, kDrexlMustExist));
    if (!record) return;
    BuildWeaponList(&ship, PilotBlockOf(*record));
    DREXL_UnRequest(record);
}
// The bool's value is unused; initialising it is what installs the hook at start-up.
const bool g_weaponListInstalled = (GetShipBuilderServices().rebuildWeaponList = RebuildNpcWeaponList, true);

void Free(GalObj& ship) {
    ship.dockedAt = 0;
    ship.dockingState = 0;
    ship.dockingPointKey = -1;
}

// The base's restricted byte; a base without a base block (a plot's capital ship) is open.
bool BaseRestricted(const GalObj& base) {
    if (base.baseBlockHandle == 0 || DREXL_HandleSize(base.baseBlockHandle) < kBaseBlockSize) return false;
    const auto* block = static_cast<const BaseBlock*>(DREXL_RequestHandle(base.baseBlockHandle, kDrexlMustExist));
    const bool restricted = block && block->quarantine != 0;
    if (block) DREXL_UnRequest(block);
    return restricted;
}

// Compares whole steps of 256 per axis, with division rounding toward zero: 256 and 511 match, 255
// and 256 do not, while -255 and 255 both become 0 and match.
bool VelocitiesMatch(const GalObj& a, const GalObj& b) {
    for (int i = 0; i < 3; ++i)
        if (a.velocity[i] / 256 != b.velocity[i] / 256) return false;
    return true;
}

int32_t TypeOfPoint(const GalObj& base, int32_t key) {
    SystemPoint point;
    return FindSystemPoint(base.modelId, key, &point) ? point.type : -1;
}

// A free ship's (or a leaving ship's without a point) choice: the first family the base offers.
int32_t ChooseFirstPoint(const GalObj& ship, const GalObj& base, int mode, uint8_t& stage) {
    // The row order is the preference. The stage is written only when a point is found, and it
    // later tells ChooseStagePoint which family continues the approach: type 4 gives stage 2,
    // which there selects type 135.
    struct Row {
        int32_t type;
        bool claim;
        uint8_t stage;
    };
    static constexpr Row kRows[] = {{4, false, 2}, {8, false, 1}, {19, true, 4}, {5, false, 0}, {17, false, 3}};
    for (const Row& row : kRows) {
        const int32_t key = FindDockingPoint(ship, base, row.type, mode, row.claim);
        if (key != -1) {
            stage = row.stage;
            return key;
        }
    }
    return -1;
}

// The point of the family the approach already uses.
int32_t ChooseStagePoint(const GalObj& ship, const GalObj& base, int mode, uint8_t stage) {
    // Indexed by the stage stored by ChooseFirstPoint, so the two tables must change together.
    // Stage 4 claims its point, just as its first row (type 19) does.
    static constexpr int32_t kTypes[] = {3, 137, 135, 18, 20};
    if (stage > 4) return -1;
    return FindDockingPoint(ship, base, kTypes[stage], mode, stage == 4);
}

void Docked(GalObj& ship, GalObj& base, AIRecord& r) {
    ship.dockingState = 5;
    if (ship.characterIndex != kNoCharacter)
        if (UniverseCharacter* c = CharacterAt(ship.characterIndex); c && c->state != 0) c->location = base.uniqueId;
    const int baseClass = KindClassOf(base.kind);
    // A seen ship is repaired only if it is of kind 1 and the class is at least kClassBase; an
    // unseen one needs a class above kClassCapitalShip.
    const bool repairs = ship.seen != 0 ? (baseClass >= kClassBase && ship.kind == 1) : baseClass > kClassCapitalShip;
    if (repairs && g_repair) g_repair(ship, base);
    if (ship.seen != 0) {
        // With the timer at zero, the next Dock call tries to leave at once; an unseen ship first
        // waits out whatever is left on its timer.
        r.assessCountdown = 0;
        r.dockTimer = 0;
    }
}

}  // namespace

void SetDockRepair(DockRepair repair) { g_repair = repair; }

namespace AI_PROC {

// Advances docking by one step per call, with dockingState as the memory between calls: 0 flies to
// the point, 1 turns onto the axis, 2 slides in, 5 is docked, 3 slides out and ends free. Unseen
// ships go from 1 straight to 5. A further dock command to a docked ship makes it leave.
void Dock(AICommand& c) {
    if (c.type != kCmdDock) AIProcedureFatal(348);
    if (c.dataKind1 != kDataObject) AIProcedureFatal(349);
    GalObj* ship = AITickLoan::Resolve(c.ship);
    if (!ship) return;
    AIRecordLock lock(ship);
    AIRecord* r = lock.record();
    if (!r) return;
    GalObj* base = GetObjectByUniqueId(GetCommandWord(c, 1, 0));

    // Frees the ship in whatever state it is, docked included, unlike the restricted-base test
    // below, which only drops approaches in states 0 to 2.
    if (!base || BaseRefusesShip(*ship, *base, true) || r->strandedSteps != 0) {
        Free(*ship);
        return;
    }
    if (KindClassOf(base->kind) >= kClassCapitalShip && r->mayUseClosedBases == 0 && BaseRestricted(*base)) {
        if (ship->dockingState < 3) Free(*ship);
        return;
    }
    if (ship->dockingState >= 5) {
        GalObj* at = GetObjectByUniqueId(ship->dockedAt);
        if (!at) {
            ship->dockingState = 0;
            r->dockTimer = 0;
            return;
        }
        // Waiting between tries to leave.
        if (r->dockTimer > 0) {
            // Returns even when this step uses up the wait, so the next try to leave falls on the
            // following call.
            r->dockTimer = static_cast<int16_t>(r->dockTimer - Sim().step);
            return;
        }
        if ((HasDockingHatches(*at) && GetDockingHatchState(*at, DockingPointIndex(*at, ship->dockingPointKey)) != 0) ||
            IsDockingPointBlocked(*ship, *at)) {
            r->dockTimer = kDockLeaveWait;
            return;
        }
        ship->dockingState = 3;
        if (PilotClientLink& link = GetPilotClientLink(); link.addShipTrackingLog) link.addShipTrackingLog(*ship, at, 2);
        // The partner is looked up from the key the ship docked with, so this must happen before
        // the key is overwritten. The zeroed timer makes the next call test at once whether the
        // new point is blocked.
        const int32_t partner = FindPartnerSystemPoint(ship->dockingPointKey, at, TypeOfPoint(*at, ship->dockingPointKey));
        ship->dockingPointKey = static_cast<int16_t>(partner);
        r->dockTimer = 0;
        return;
    }
    int32_t rel[3];
    if (RelativeVector(rel, base->position, ship->position) != 1 ||
        uint32_t(FloatLength3D(rel[0], rel[1], rel[2])) > uint32_t(kDockNavigateRange)) {
        AICommand go = MakeAICommand(*ship, kCmdGoTo, kIssuerDock);
        SetCommandObject(go, 1, base->uniqueId);
        Navigate(go);
        return;
    }

    // What a leaving ship keeps when no point is found.
    const uint8_t startState = ship->dockingState;
    const int16_t startPoint = ship->dockingPointKey;
    const uint32_t startBase = ship->dockedAt;
    const uint8_t startStage = r->dockingStage;
    // A point key has meaning only for its own base, so a change of base discards it; the zero
    // timer forces a new choice below.
    if (ship->dockedAt != 0 && ship->dockedAt != base->uniqueId) {
        ship->dockingPointKey = -1;
        r->dockTimer = 0;
    }
    const bool leaving = ship->dockingState == 3;
    const int mode = leaving ? 2 : 1;
    r->dockTimer = static_cast<int16_t>(r->dockTimer - Sim().step);
    // Between choices the point is kept. With a step of 4, a timer of 5 drops to 1 and keeps it;
    // the next call reaches -3 and chooses again.
    if (r->dockTimer < 1) {
        r->dockTimer = kDockPointRechoose;
        switch (ship->dockingState) {
        case 0:
            // Any family may be chosen while still flying in; from state 1 on, the choice stays
            // within the stage's family.
            ship->dockingPointKey = static_cast<int16_t>(ChooseFirstPoint(*ship, *base, mode, r->dockingStage));
            break;
        case 3: {
            GalObj* at = GetObjectByUniqueId(ship->dockedAt);
            if (ship->dockingPointKey == -1)
                ship->dockingPointKey = static_cast<int16_t>(ChooseFirstPoint(*ship, *base, mode, r->dockingStage));
            else if (IsDockingPointBlocked(*ship, at ? *at : *base))
                ship->dockingPointKey = -1;
            break;
        }
        case 1:
        case 2:
            ship->dockingPointKey = static_cast<int16_t>(ChooseStagePoint(*ship, *base, mode, r->dockingStage));
            break;
        default: break;
        }
    }
    // These are floors written into the ship's own status: a lateral thrust of 10 becomes 25,
    // while 40 stays.
    ShipStatus& s = ship->current;
    if (s.v[kSvLateralThrust] < 25) s.v[kSvLateralThrust] = 25;
    if (s.v[kSvForwardThrust] < 25) s.v[kSvForwardThrust] = 25;
    if (s.v[kSvTurningForce] < 128) s.v[kSvTurningForce] = 128;

    // Also reached while the timer still runs after a failed search, so the ship is stopped again
    // without a new search until it expires.
    if (ship->dockingPointKey == -1) {
        if (r->dockTimer <= 0) r->dockTimer = kDockPointRechoose;
        if (!leaving) {
            Free(*ship);
            AICommand stop = MakeAICommand(*ship, kCmdStop, kIssuerDock);
            AI_EXECUTE::GoQueue(stop);
        } else {
            ship->dockingState = startState;
            ship->dockingPointKey = startPoint;
            ship->dockedAt = startBase;
            r->dockingStage = startStage;
        }
        return;
    }
    // Set from the approach on, so a nonzero dockedAt does not mean docked; only dockingState
    // tells.
    ship->dockedAt = base->uniqueId;
    const bool turnDirection = r->dockingStage == 0 || r->dockingStage == 2 || r->dockingStage == 4;
    switch (ship->dockingState) {
    case 0: {
        int32_t offset[3];
        GetSystemPointWorldOffset(base->modelId, ship->dockingPointKey, base->orientation, offset);
        UniversePosition target = base->position;
        AddUnitsToPosition(target, offset);
        int32_t to[3];
        RelativeVector(to, target, ship->position);
        const int64_t length = FloatLength3D(to[0], to[1], to[2]);
        // The capture distance grows with the time step, 200 units for a step of 4, so that a
        // longer step does not carry the ship past the point.
        if (length < int64_t{50} * Sim().step && VelocitiesMatch(*ship, *base)) {
            // Snaps the ship onto the point and copies the exact velocity, since the match above
            // is coarse. The zero timer makes the next call switch to the stage's own point family
            // before turning.
            AddUnitsToPosition(ship->position, to);
            UpdateNeighbours(ship);
            std::memcpy(ship->velocity, base->velocity, sizeof ship->velocity);
            ship->dockingState = 1;
            r->gateHold = 0;
            r->dockTimer = 0;
            return;
        }
        // Converts in place, so it must follow the distance test and the snap, which need the
        // unrotated vector.
        ToShipAxes(*ship, to);
        AICommand go = MakeAICommand(*ship, kCmdGoTo, kIssuerDock);
        SetCommandVector(go, 1, to);
        SetCommandVector(go, 2, base->velocity);
        AI_EXECUTE::GoQueue(go);
        return;
    }
    case 1: {
        Orientation heading{};
        int32_t remembered[3];
        std::memcpy(remembered, r->pilotAutopilotState, sizeof remembered);
        const int aligned = AlignShipForDocking(*ship, r->gateHold, remembered, *base, turnDirection, heading);
        // Written back before the result is tested, so the alignment's memory survives to the next
        // call along with gateHold.
        std::memcpy(r->pilotAutopilotState, remembered, sizeof remembered);
        if (aligned) {
            if (ship->seen != 0) ship->dockingState = 2;
            else Docked(*ship, *base, *r);
            return;
        }
        AICommand point = MakeAICommand(*ship, kCmdPoint, kIssuerDock);
        SetCommandHeading(point, 1, heading);
        AI_EXECUTE::PointQueue(point);
        // If the base's motion no longer matches, turning on the spot is useless, so the approach
        // is dropped and starts over from state 0.
        if (!VelocitiesMatch(*ship, *base)) Free(*ship);
        return;
    }
    case 2:
    case 3: {
        int32_t v[3];
        const int arrived = SteerToDockingPoint(*ship, *base, turnDirection, v);
        if (arrived) {
            if (ship->dockingState == 2) {
                Docked(*ship, *base, *r);
            } else {
                r->departedBase = base->uniqueId;
                r->departedBaseDelay = 5;
                Free(*ship);
                r->assessCountdown = 0;
                r->dockTimer = 0;
            }
        }
        // Also sent on the call that arrives. It takes the id from base because Free has by then
        // cleared dockedAt for a departing ship.
        AICommand thrust = MakeAICommand(*ship, kCmdThrust, kIssuerDock);
        SetCommandVector(thrust, 1, v);
        SetCommandObject(thrust, 2, base->uniqueId);
        AI_EXECUTE::GoQueue(thrust);
        return;
    }
    default: return;
    }
}

}  // namespace AI_PROC
