// The capital ships' jump device: clear the way and stop, fire, fly on.
#include "ai/dispatch.h"
#include "ai/execute.h"
#include "ai/travel.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "universe/flight/flight.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

// The jump device's fire routine.
constexpr uint8_t kJumpDeviceFireType = 7;
constexpr int32_t kFullAhead = 0x4000;

JumpClearanceCheck g_clearance = nullptr;

// With no check installed the way counts as clear.
bool WayIsClear(GalObj& ship) { return g_clearance ? g_clearance(ship) : true; }

bool GateClosed(const GalObj& gate) {
    // A gate without a full-size record counts as open; the size is tested first so that a shorter
    // block is not read as a gate record.
    if (gate.auxHandle == 0 || DREXL_HandleSize(gate.auxHandle) < kGateRecordSize) return false;
    LockedGateRecord record(&gate);
    return record.get() && record->closed != 0;
}

void QueueFullAhead(const GalObj& ship) {
    const int32_t ahead[3] = {0, 0, kFullAhead};
    AICommand thrust = MakeAICommand(ship, kCmdThrust, kIssuerJump);
    SetCommandVector(thrust, 1, ahead);
    AI_EXECUTE::GoQueue(thrust);
}

}  // namespace

void SetJumpClearanceCheck(JumpClearanceCheck check) { g_clearance = check; }

namespace AI_PROC {

// Does one stage per call, so the command must be given again each tick until the jump is over.
// jumpStage in the record carries the progress: 0 waits for a clear way and a near standstill, 1
// fires the device, 2 thrusts ahead until gateTimer runs out and then returns to 0.
void Jump(AICommand& c) {
    if (c.type != kCmdJump || c.dataKind1 != kDataObject) return;
    GalObj* ship = AITickLoan::Resolve(c.ship);
    GalObj* target = GetObjectByUniqueId(GetCommandWord(c, 1, 0));
    if (!ship || !target) return;
    AIRecordLock lock(ship);
    AIRecord* r = lock.record();
    if (!r) return;
    switch (r->jumpStage) {
    case 0: {
        GalObj* gate = FindNearestGate(*target);
        if (!gate || GateClosed(*gate)) return;
        if (WayIsClear(*ship)) {
            AICommand stop = MakeAICommand(*ship, kCmdStop, kIssuerJump);
            AI_EXECUTE::GoQueue(stop);
            const int64_t speed = FloatLength3D(ship->velocity[0], ship->velocity[1], ship->velocity[2]);
            // The limit grows with the step: 1000 at step 1, 4000 at step 4.
            if (speed < int64_t{1000} * Sim().step) r->jumpStage = 1;
        } else {
            QueueFullAhead(*ship);
        }
        return;
    }
    case 1: {
        r->jumpGate = target->uniqueId;
        // An unseen ship is turned at once to its direction of travel; one at rest keeps its
        // heading, as a zero vector has no direction.
        if (ship->seen == 0) {
            const Vector32 along{ship->velocity[0], ship->velocity[1], ship->velocity[2]};
            if (along.x != 0 || along.y != 0 || along.z != 0)
                VectorToAngles(along, ship->orientation, ship->orientation.roll);
            ship->yawRate = ship->pitchRate = ship->rollRate = 0;
        }
        PilotCommon& pilot = PilotBlockOf(*r);
        const int count = pilot.weaponCount > 16 ? 16 : pilot.weaponCount;
        bool fired = false;
        for (int i = 0; i < count; ++i) {
            if (pilot.weapons[i].fireType != kJumpDeviceFireType) continue;
            uint32_t munition = 0;
            bool tooLittle = false;
            int shots = 0;
            FireWeaponEntry(ship, pilot, i, false, munition, tooLittle, &shots);
            // Either sign of a launch counts. If no entry fired, the stage stays 1 and the next
            // call tries again.
            if (shots > 0 || munition != 0) fired = true;
        }
        if (fired) {
            r->jumpStage = 2;
            r->gateTimer = kJumpFlyOnSteps;
            r->jumpGate = 0;
        }
        return;
    }
    case 2:
        r->gateTimer = static_cast<int16_t>(r->gateTimer - Sim().step);
        if (r->gateTimer <= 0) {
            r->jumpStage = 0;
            r->gateTimer = 0;
            return;
        }
        QueueFullAhead(*ship);
        return;
    // An unknown stage is put back to 0, so the next call starts over.
    default: r->jumpStage = 0; return;
    }
}

}  // namespace AI_PROC
