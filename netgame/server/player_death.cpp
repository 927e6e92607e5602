/*
 * Switches a client to its death view and tells it the cause. SendShipDeathToViewers finds the
 * in-game slots watching the object and hands each to SendShipDeathToClient, which either calls
 * the installed camera maker or records the view and sends two bytes.
 */
#include "netgame/server/player_death.h"

#include "netgame/message_kinds.h"
#include "netgame/server/client_slot.h"
#include "netgame/server/server.h"
#include "universe/services.h"

namespace {

DockingCameraMaker g_cameraMaker = nullptr;

bool NeedsTarget(int cause) { return cause == 12 || cause == 13 || cause == 17 || cause == 19; }

// Whether the slot's pilot has a target.
bool HasTarget(const ClientSlot& s) {
    GalObj* ship = GetObjectByUniqueId(s.playerObject);
    const PlayerPilotState* p = LockPlayerPilotState(ship);
    if (!p) return false;
    const bool has = p->target != 0;
    ReleasePlayerPilotState(p);
    return has;
}

}  // namespace

void SetDockingCameraMaker(DockingCameraMaker maker) { g_cameraMaker = maker; }

void SendShipDeathToClient(int slot, int cause) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s || s->state != kSlotInGame) return;
    if (cause == kDockingCameraCause) {
        if (g_cameraMaker) g_cameraMaker(slot);
        return;
    }
    // Returns before the view fields change, so a slot without the needed target keeps its present
    // view.
    if (NeedsTarget(cause) && !HasTarget(*s)) return;
    s->viewNumber = cause;
    s->viewObject = s->playerObject;
    s->link.SendByte(kSmDeath);
    s->link.SendByte(static_cast<uint8_t>(cause));
}

void SendShipDeathToViewers(const GalObj& object, int cause) {
    const uint32_t id = object.uniqueId;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        // One joined test, so a slot whose present and last view are both this object still gets a
        // single message.
        if (s->viewObject == id || s->lastViewObject == id) SendShipDeathToClient(i, cause);
    }
}
