// The picture of one frame: what the replication block sends after a control record, a
// resynchronisation or a login.
#include <cstring>

#include "netgame/server/object_snapshot.h"
#include "netgame/server/replication.h"
#include "netgame/server/server.h"
#include "universe/services.h"

// The parts go out in a fixed order, closed by the end-of-frame byte; a slot that does not exist
// gets nothing.
void SendClientPicture(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    std::memset(s->seenThisFrame, 0, static_cast<size_t>(s->mirrorCount));
    RemoveDeadShipData(slotIndex, 0);
    const ServerHooks& hooks = GetServerHooks();
    BeginPicture(slotIndex);
    if (hooks.updateClientView) {
        // The hook may make or free objects, so pending countdowns and seen marks go back to the
        // objects first and the table is made again when next needed.
        InvalidateObjectSnapshot();
        hooks.updateClientView(slotIndex);
    }
    else
        ServerUpdateClientView(slotIndex);
    EndPicture(slotIndex);
    s->pictureSent = 1;
    RemoveDeadShipData(slotIndex, 1);
    SendOwnShipState(slotIndex);
    s->systemsCounter = static_cast<uint8_t>(s->systemsCounter + Sim().step);
    // Counts simulation steps, not pictures: from 0 with a step of 2 it reaches 2, 4, then 6, so
    // the third picture sends the systems and restarts the count.
    if (s->systemsCounter > 5) {
        s->systemsCounter = 0;
        SendShipSystems(slotIndex);
    }
    SendTargetInfo(slotIndex);
    SendCargoScan(slotIndex);
    if ((s->interface == kIfNavigation || s->interface == kIfBaseNavigation) && hooks.sendNavContacts) {
        InvalidateObjectSnapshot();
        hooks.sendNavContacts(slotIndex);
    }
    if (Server().rateClosedThisFrame) {
        s->link.SendByte(kSmFrameRate);
        s->link.SendByte(Server().rateAverage);
    }
    s->link.SendByte(kSmEndOfFrame);
}
