// The server's slot table, its hooks and message handler slots, and the default leave.
#include <cstring>

#include "netgame/net_log.h"
#include "netgame/server/object_snapshot.h"
#include "netgame/server/replication.h"
#include "netgame/server/server.h"
#include "netgame/server/trade_session.h"
#include "universe/services.h"

namespace {
// A message kind is a byte, so it always fits this table; action numbers are plain ints and are
// range-checked in their functions.
ClientMessageHandler g_handlers[256] = {};
ControlActionHandler g_actions[256] = {};
}

// Built on first use, so start-up code in other files may call it before this file's globals are
// ready. The same holds for GetServerHooks.
ServerState& Server() {
    static ServerState state;
    return state;
}

ServerHooks& GetServerHooks() {
    static ServerHooks hooks;
    return hooks;
}

void ResetServerHooks() {
    GetServerHooks() = ServerHooks{};
    for (auto& h : g_handlers) h = nullptr;
    for (auto& a : g_actions) a = nullptr;
}

void SetClientMessageHandler(uint8_t kind, ClientMessageHandler handler) { g_handlers[kind] = handler; }
ClientMessageHandler GetClientMessageHandler(uint8_t kind) { return g_handlers[kind]; }

void SetControlActionHandler(int action, ControlActionHandler handler) {
    if (action >= 0 && action < 256) g_actions[action] = handler;
}
ControlActionHandler GetControlActionHandler(int action) {
    return action >= 0 && action < 256 ? g_actions[action] : nullptr;
}

void ServerCreateSlots(int count) {
    ServerFreeSlots();
    ServerState& s = Server();
    if (count < 0) count = 0;
    if (count > kMaxClientSlots) count = kMaxClientSlots;
    for (int i = 0; i < count; ++i) {
        s.slots.push_back(std::make_unique<ClientSlot>());
        ResetClientSlot(*s.slots.back());
    }
    // One memset is enough because each entry is a single byte. It matches the average of 25 set
    // below.
    std::memset(s.rateHistory, 25, sizeof s.rateHistory);
    s.rateCounter = 0;
    // Makes the next frame take its own time as the start of the second, not a time left from an
    // earlier server.
    s.rateStarted = false;
    s.rateAverage = 25;
    s.rateClosedThisFrame = false;
    s.cutscene = false;
}

void ServerFreeSlots() {
    ServerState& s = Server();
    for (auto& p : s.slots) {
        // The link is closed while the slot still holds its number; -1 means there is none.
        if (p->link.link != -1) p->link.Close();
        ResetClientSlot(*p);
    }
    s.slots.clear();
    // The entries hold slot indexes, which would point at other clients in a new table.
    s.pendingCloses.clear();
}

ClientSlot* GetClientSlot(int index) {
    ServerState& s = Server();
    if (index < 0 || index >= static_cast<int>(s.slots.size())) return nullptr;
    return s.slots[static_cast<size_t>(index)].get();
}

// Compares unique ids, not pointers, and passes over free slots.
int FindSlotOfObject(const GalObj* object) {
    if (!object) return -1;
    ServerState& s = Server();
    for (size_t i = 0; i < s.slots.size(); ++i)
        if (s.slots[i]->state != kSlotFree && s.slots[i]->playerObject == object->uniqueId) return static_cast<int>(i);
    return -1;
}

GalObj* SlotPlayerObject(const ClientSlot& slot) { return GetObjectByUniqueId(slot.playerObject); }
GalObj* SlotViewObject(const ClientSlot& slot) { return GetObjectByUniqueId(slot.viewObject); }

void ServerClientLeave(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s || (s->state == kSlotFree && s->link.link == -1)) return;  // a refused login still holds its link
    const ServerHooks& hooks = GetServerHooks();
    EndTradeSession(slotIndex);  // while the ship is still there to count
    InvalidateObjectSnapshot();  // leaving may free objects
    // A filled hook takes over the whole leave, including closing the link and freeing the slot.
    if (hooks.clientLeave) {
        hooks.clientLeave(slotIndex, Server().hosting);
    } else {
        if (s->link.link != -1) s->link.Close();
        ResetClientSlot(*s);
        s->link = COMM_HANDLE{};
    }
    // The freed slot may be the one that has to listen for the next client.
    if (Server().hosting && hooks.openListenSlot) hooks.openListenSlot();
}

// The link stays open for the delay, which gives the refusal time to go out. RunPendingClose
// relies on entries being added at the back.
void ServerRefuseLogin(int slotIndex) {
    Server().pendingCloses.push_back(PendingClose{slotIndex, Sim().frame + kRefusedCloseDelay});
}
