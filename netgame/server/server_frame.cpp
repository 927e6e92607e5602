// ServerFrame: the server's half of one game frame.
#include <cstring>

#include "foundation/clocks.h"
#include "netgame/codec.h"
#include "netgame/net_log.h"
#include "netgame/server/client_messages.h"
#include "netgame/server/object_snapshot.h"
#include "netgame/server/replication.h"
#include "netgame/server/server.h"
#include "netgame/sockets.h"
#include "universe/services.h"

namespace {

// The player's current target (target) or last munition fired, null when none or gone.
GalObj* PilotReference(const GalObj* ship, bool target) {
    // Only the id is copied while the pilot state is held. The lookup by unique id comes after the
    // release, so no pointer into that state outlives the lock.
    const PlayerPilotState* p = LockPlayerPilotState(ship);
    if (!p) return nullptr;
    const uint32_t id = target ? p->target : p->lastMunition;
    ReleasePlayerPilotState(p);
    return GetObjectByUniqueId(id);
}

// Call this before ServerClientLeave: the name comes from the player object, which leaving may
// free. A slot without an object logs an empty name.
void Log(const char* textId, const ClientSlot& s) {
    const GalObj* o = SlotPlayerObject(s);
    const char* name = o ? o->name : "";
    if (GetServerHooks().serverLog)
        GetServerHooks().serverLog(textId, name);
    else
        NetLog("%s %s", textId, name);
}

// Counts frames until 100 centiseconds have passed, then files the count and starts a new second.
// The frame that closes a second is not counted in either one. The unsigned subtraction stays
// right when the clock wraps round.
void CountFrameRate(ServerState& server) {
    server.rateClosedThisFrame = false;
    const uint32_t now = GetCentiseconds();
    if (!server.rateStarted) {
        server.rateStarted = true;
        server.secondStart = now;
    }
    if (now - server.secondStart < 100) {
        ++server.rateCounter;
        return;
    }
    // The oldest second drops out at the front and the newest goes in at the end. With 29 entries
    // of 25 and one of 55 the sum is 780, so the average becomes 26.
    std::memmove(server.rateHistory, server.rateHistory + 1, kRateHistorySeconds - 1);
    server.rateHistory[kRateHistorySeconds - 1] = static_cast<int8_t>(server.rateCounter);
    server.rateCounter = 0;
    int32_t sum = 0;
    for (int8_t v : server.rateHistory) sum += v;
    server.rateAverage = static_cast<uint8_t>(sum / kRateHistorySeconds);
    server.secondStart = now;
    server.rateClosedThisFrame = true;
}

// Bit 0 moves to bit 1 and everything else is cleared: 1 and 3 become 2, and 2 becomes 0. It must
// run before the slots, so that this frame's marks start from a clear bit 0.
void AgeSeenHistory() {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next()) o->seen = static_cast<uint8_t>((o->seen & 1) << 1);
}

// Closes at most one slot per frame. Every entry gets the same delay, so the queue is in closing
// order and only its head needs a look. A login refused at frame 100 is closed at frame 172.
void RunPendingClose(ServerState& server) {
    if (server.pendingCloses.empty()) return;
    const PendingClose head = server.pendingCloses.front();
    if (head.frame > Sim().frame) return;
    server.pendingCloses.pop_front();
    ServerClientLeave(head.slot);
}

// The control actions of an in-game player ship, then the view objects that follow.
void RunControlActions(int slotIndex, ClientSlot& s) {
    const int32_t action = s.control.action;
    GalObj* ship = SlotPlayerObject(s);
    if (ship && ship->kind == 0 && action != 0) {
        switch (action) {
            case 54:
                s.interface = kIfPersonal;
                s.link.SendByte(kSmOpenPersonal);
                break;
            case 72: case 73: case 74: case 75: case 76: case 77: case 78: case 81: {
                // Indexed by action minus 72: action 72 gives view 1, 78 gives 13 and 81 gives 17.
                // The zeros at indexes 7 and 8 stand for 79 and 80, which have their own cases,
                // and are not reached.
                static const int kViews[] = {1, 0, 2, 3, 4, 5, 13, 0, 0, 17};
                s.viewNumber = kViews[action - 72];
                s.viewObject = s.playerObject;
                break;
            }
            case 79:
                // With no munition left to follow, the present view stays as it was.
                if (GalObj* m = PilotReference(ship, false)) {
                    s.viewNumber = 12;
                    s.viewObject = m->uniqueId;
                }
                break;
            case 80:
                if (GalObj* t = PilotReference(ship, true)) {
                    s.viewNumber = 19;
                    s.viewObject = t->uniqueId;
                }
                break;
            case 84:
                break;  // below, for every kind of player object
            case 88:
                s.toggleByte ^= 1;
                break;
            case 89:
                if (s.link.GetLinkKind() == kLinkInProcess && Server().hosting) {
                    s.interface = kIfStatistics;
                    s.link.SendByte(kSmStatistics);
                }
                break;
            default:
                // The handler belongs to another part of the game and may change objects, so the
                // snapshot is dropped before it runs.
                if (ControlActionHandler handler = GetControlActionHandler(action)) {
                    InvalidateObjectSnapshot();
                    handler(slotIndex, action);
                }
                break;
        }
    }
    // Tested outside the switch, so it also works for a slot without a player object. The empty
    // case above keeps 84 away from the handler table.
    if (action == 84) {
        s.interface = kIfMenu;
        s.link.SendByte(kSmOpenMenu);
    }
    // Views 19 and 12 follow their reference each frame: a new target or a newer munition moves
    // the view at once. When the reference is gone, the last object id stays.
    if (ship && s.viewNumber == 19) {
        if (GalObj* t = PilotReference(ship, true)) s.viewObject = t->uniqueId;
    } else if (ship && s.viewNumber == 12) {
        if (GalObj* m = PilotReference(ship, false)) s.viewObject = m->uniqueId;
    }
}

// The replication block after a control record, a resynchronisation or a login.
void ReplicationBlock(int slotIndex, ClientSlot& s) {
    // The go-ahead byte is flushed before the picture is built, so a TCP client need not wait for
    // the picture to get it.
    if (s.link.GetLinkKind() == kLinkTcp) {
        s.link.SendByte(kSmNextControl);
        s.link.Flush(1);  // does nothing when more than 255 bytes wait: they go with the frame
    }
    s.idleSteps = 0;
    SendClientPicture(slotIndex);
}

// A peer whose answers overflowed its outgoing queue is dropped (its queue holds a cut
// message); the server and the other clients go on.
bool DroppedForOverflow(int slotIndex, ClientSlot& s) {
    // On true the slot has already left, so the caller must return without touching it again.
    if (!s.link.outputOverflow) return false;
    NetLog("client slot %d dropped: output overflow", slotIndex);
    ServerClientLeave(slotIndex);
    return true;
}

// One slot's turn: receive, accept, read messages, act on the control record, flush, mark seen
// objects, count idle time. Every path that calls ServerClientLeave must end the turn, because the
// slot is then no longer this client's.
void RunSlot(int slotIndex, ClientSlot& s, int hosting) {
    s.pictureSent = 0;
    // Cleared so that an action from an earlier frame is not repeated when no control record
    // arrives now.
    s.control.action = 0;
    int received = 0;
    int32_t state = s.link.GetState(1);
    if (state & kLinkConnected) {
        received = s.link.Suck();
        // Receiving can change the link, so the tests below need the state as it is after it.
        state = s.link.GetState(1);
    }
    if (!(state & (kLinkListening | kLinkConnected | kLinkConnecting))) {
        ServerClientLeave(slotIndex);
        return;
    }
    if (state & kLinkListening) {
        s.link.Accept();
        state = s.link.GetState(1);
    }
    if ((state & kLinkConnected) && s.state == kSlotListening) {
        // A new connection (accepted now, or joined in-process): it waits for its login.
        s.state = kSlotConnected;
        // This slot no longer listens, so another has to be opened for the next client.
        if (hosting && GetServerHooks().openListenSlot) GetServerHooks().openListenSlot();
    }
    if (state & kLinkConnected) {
        if ((state & kLinkReceiveFailed) || received == -1) {
            Log("MSGRcvError", s);
            if (s.link.linkBroken) {
                // A broken framing never recovers: the client is gone.
                ServerClientLeave(slotIndex);
                return;
            }
            // The framing still holds, so the client is asked for a new control record and keeps
            // its slot. The turn ends here: no messages are read and no idle time is added.
            s.link.SendByte(kSmSendControl);
            s.link.ClearErrors();
            s.link.Flush(0);
            return;
        }
        if (state & kLinkSendFailed) {
            // The peer's connection broke, or it has not read what it was sent for the stall
            // limit: the frame never waits for it.
            Log("MSGSendError", s);
            NetLog("client slot %d dropped: sending failed or stalled (%d bytes pending)", slotIndex,
                   s.link.GetLinkKind() == kLinkTcp ? TcpPendingBytes(s.link.link & 0xFFFF) : 0);
            ServerClientLeave(slotIndex);
            return;
        }
        const MessageLoopEnd end = ReadClientMessages(slotIndex);
        // Tested first, because nothing may use the slot once it is gone.
        if (end == MessageLoopEnd::SlotGone) return;
        if (DroppedForOverflow(slotIndex, s)) return;
        if (end == MessageLoopEnd::Picture && s.state == kSlotInGame) ReplicationBlock(slotIndex, s);
        if (end == MessageLoopEnd::Refused) ServerRefuseLogin(slotIndex);
    }
    RunControlActions(slotIndex, s);
    if (DroppedForOverflow(slotIndex, s)) return;
    s.link.Flush(0);
    // The flush can itself flag an overflow, so the test is made again after it.
    if (DroppedForOverflow(slotIndex, s)) return;
    // AgeSeenHistory has cleared bit 0 of every object, so a frame without a picture needs its
    // marks made here.
    if (s.state == kSlotInGame && !s.pictureSent) {
        if (GetServerHooks().markSeenObjects) {
            InvalidateObjectSnapshot();
            GetServerHooks().markSeenObjects(slotIndex);
        }
        else
            ServerMarkSeenObjects(slotIndex);
    }
    if (s.link.GetState(1) & kLinkConnected) {
        // Idle time is counted in simulation steps, not frames, and ReplicationBlock sets it back
        // to zero. With a step of 4, the count reaches 360 after 90 frames and the 91st drops the
        // client. The single-player loop counts too, but drops nobody.
        s.idleSteps += Sim().step;
        if (hosting && s.idleSteps > kClientTimeoutSteps) {
            Log("MSGCTimeout", s);
            ServerClientLeave(slotIndex);
        }
    }
}

}  // namespace

// The order matters: seen marks age before the slots make new ones, and all clients are served
// from one state of the universe before the tick moves it. The step totals and the clock counter
// advance during a cut-scene as well; only the tick is held back.
int ServerFrame(int hosting) {
    ServerState& server = Server();
    server.hosting = hosting;
    InvalidateObjectSnapshot();
    server.simStepTotal += Sim().step;
    server.simStepBeforeTotal += Sim().stepBefore;
    CountFrameRate(server);
    AgeSeenHistory();
    const ServerHooks& hooks = GetServerHooks();
    if (server.cutscene && hooks.checkCutsceneEnd) hooks.checkCutsceneEnd();
    RunPendingClose(server);
    for (size_t i = 0; i < server.slots.size(); ++i) {
        ClientSlot& s = *server.slots[i];
        if (s.state == kSlotFree) continue;
        RunSlot(static_cast<int>(i), s, hosting);
    }
    InvalidateObjectSnapshot();  // the universe moves on
    server.tickCounter += Sim().step;
    if (!server.cutscene) UniverseTick();
    if (hooks.afterTick) hooks.afterTick();
    return 1;
}
