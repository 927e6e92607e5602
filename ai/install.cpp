/*
 * Hooks the NPC pilots into the server by filling the function tables of the universe tick and the
 * damage code and by registering the pilots' kind handler and travel procedures. The handlers
 * called back from the tick lock a ship's record, read or change a few fields and release it
 * before they return. The queries answer false or 0 for an object without a record.
 * InstallAIServices has to run before a pilot queues a command, since it allocates the block the
 * execution layer shares; ShutdownAIServices frees that block again.
 */
#include "ai/pilot.h"
#include "ai/services.h"
#include "ai/travel.h"
#include "story/services.h"

namespace {

// The universe tick records a ship approaching an NPC host of kind 1, 47 or 56 in the host's
// record.
void RecordDockingShip(GalObj& host, GalObj& ship) {
    if (host.kind != 1 && host.kind != 47 && host.kind != 56) return;
    if (AIRecord* r = LockAIRecord(&host)) {
        r->dockingGuest = ship.uniqueId;
        ReleaseAIRecord(r);
    }
}

bool CapitalRepairWanted(const GalObj& ship) {
    AIRecord* r = LockAIRecord(&ship);
    if (!r) return false;
    const bool wanted = r->baseShipFlag != 0;
    ReleaseAIRecord(r);
    return wanted;
}

void StopCapitalRepair(GalObj& ship) {
    if (AIRecord* r = LockAIRecord(&ship)) {
        r->baseShipFlag = 0;
        ReleaseAIRecord(r);
    }
}

bool GoingHome(const GalObj& ship) {
    AIRecord* r = LockAIRecord(&ship);
    if (!r) return false;
    const bool home = r->goingHome != 0;
    ReleaseAIRecord(r);
    return home;
}

int32_t DockTimer(const GalObj& ship) {
    AIRecord* r = LockAIRecord(&ship);
    if (!r) return 0;
    const int32_t timer = r->dockTimer;
    ReleaseAIRecord(r);
    return timer;
}

// A station's pending witnessed attack: the ship that asked (the record's pending sender, a
// unique id) and the command it asked for. The station's character reacts once.
void StationWitnessedAttack(GalObj& station) {
    AIRecord* r = LockAIRecord(&station);
    if (!r) return;
    if (r->pendingFrom == 0 || r->pendingFlag == 0) {
        ReleaseAIRecord(r);
        return;
    }
    GalObj* attacker = GetObjectByUniqueId(r->pendingFrom);
    // The command is copied and the flag cleared under the lock, so the reaction below works
    // without the record, and the event is used up even when the attacker can no longer be found.
    const AICommand command = r->pendingCommand;
    r->pendingFlag = 0;
    ReleaseAIRecord(r);
    // Word 0 of the first item is a unique id only for object data; other data kinds leave the
    // object null.
    GalObj* object = command.dataKind1 == kDataObject ? GetObjectByUniqueId(GetCommandWord(command, 1, 0)) : nullptr;
    if (attacker) ReactToWitnessedEvent(station, *attacker, static_cast<int>(command.type), object);
}

}  // namespace

void InstallAIServices() {
    TickServices& svc = GetTickServices();
    svc.recordDockingShip = RecordDockingShip;
    svc.capitalRepairWanted = CapitalRepairWanted;
    svc.stopCapitalRepair = StopCapitalRepair;
    svc.npcGoingHome = GoingHome;
    svc.npcDockTimer = DockTimer;
    svc.stationWitnessedAttack = StationWitnessedAttack;
    AI_EXECUTE::Init();
    InstallTravelProcedures();
    SetServerKindHandler(kShNpcShip, NPCPilotKindHandler);
    GetDamageServices().npcObjectDestroyed = NPCObjectDestroyed;
    ResetAIStoryCalls();
    MarkAIReferenceIndexStale();
}

void ShutdownAIServices() {
    AI_EXECUTE::Shutdown();
    MarkAIReferenceIndexStale();
}

bool TurretsSwitchedOff(const GalObj& object) {
    AIRecord* r = LockAIRecord(&object);
    if (!r) return false;
    const bool off = r->turretsOff != 0;
    ReleaseAIRecord(r);
    return off;
}
