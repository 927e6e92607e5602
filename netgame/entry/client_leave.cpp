// Leaving: the player out of the game (or into player storage), the slot freed; and the
// listening slot of a host.
#include <cstring>
#include <memory>

#include "foundation/entrylist.h"
#include "foundation/settings.h"
#include "netgame/entry/entry.h"
#include "netgame/entry/entry_internal.h"
#include "netgame/net_log.h"
#include "netgame/server/replication.h"
#include "netgame/server/server.h"
#include "netgame/sockets.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

constexpr int32_t kGameStory = 1, kGameFree = 2;
// The port of the first listening slot when net_game_port is 0 (the system chose it).
uint16_t g_listenPort = 0;

bool ClosePending(int slot) {
    for (const PendingClose& p : Server().pendingCloses)
        if (p.slot == slot) return true;
    return false;
}

// A ship docked at a base whose character is a player in the game goes into storage.
bool StoreLeavingPlayer(int slot, ClientSlot& s, int hosting) {
    const int32_t type = LiveSettings().game_type;
    if (type != kGameStory && type != kGameFree) return false;
    GalObj* ship = SlotPlayerObject(s);
    if (!ship || ship->kind != 0 || ship->dockingState <= 4) return false;
    const GalObj* base = GetObjectByUniqueId(ship->dockedAt);
    if (!base || KindClassOf(base->kind) != kClassBase) return false;
    const UniverseCharacter* c = s.characterIndex != kNoCharacter ? CharacterAt(s.characterIndex) : nullptr;
    if (!c || c->state != 4) return false;
    const EntryServices& services = GetEntryServices();
    if (!services.storePlayer) return false;
    services.storePlayer(ship, s.characterIndex, s.password, hosting);
    (void)slot;
    return true;
}

}  // namespace

uint16_t ListenPort() {
    const uint16_t configured = static_cast<uint16_t>(LiveSettings().net_game_port);
    return configured ? configured : g_listenPort;
}

void ResetListenPort() { g_listenPort = 0; }

void EntryLog(const char* textId, const char* name) {
    if (GetServerHooks().serverLog) GetServerHooks().serverLog(textId, name ? name : "");
    else NetLog("%s %s", textId, name ? name : "");
}

void RemovePlayerObject(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    FreeClientMirrorModels(slot);
    GalObj* player = SlotPlayerObject(*s);
    if (s->characterIndex != kNoCharacter) {
        if (UniverseCharacter* c = CharacterAt(s->characterIndex)) {
            if (EntryList* contracts = CharacterContractList(s->characterIndex)) contracts->DeleteAll();
            // A departed player's character no longer holds its name; a stored player's
            // copy lives on in player storage, so that he can claim the name again.
            c->state = 0;
        }
    }
    if (player) {
        player->lastAttacker = 0;
        // A stored player's record says that its ship has left the universe.
        if (player->kind == 0 && GetDamageServices().clearPlayerPresent) GetDamageServices().clearPlayerPresent(*player);
        RemoveObject(player);
    }
    s->playerObject = s->viewObject = s->lastViewObject = 0;
    s->characterIndex = kNoCharacter;
}

void ClientLeave(int slot, int hosting) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    const EntryServices& services = GetEntryServices();
    // A refused login is already free: only its link is left to close.
    const bool playing = s->state != kSlotFree;
    if (playing) {
        if (const GalObj* player = SlotPlayerObject(*s)) EntryLog("MSGClientLeave", player->name);
        StoreLeavingPlayer(slot, *s, hosting);
        if (services.leaveTeam) services.leaveTeam(slot);
        // Every subscription of the slot goes (respawns may have made more than one).
        if (services.removeScoreSubscription) services.removeScoreSubscription(slot);
        if (s->state == kSlotInGame) RemovePlayerObject(slot);
    }
    if (s->link.link != -1) s->link.Close();
    s->link = COMM_HANDLE{};
    s->state = kSlotFree;
    if (playing && services.broadcastScoreList) services.broadcastScoreList();
    for (int i = 0; ClientSlot* other = GetClientSlot(i); ++i)
        if (slot < kMaxClientSlots) other->blockFlags[slot] = 0;
    ResetClientSlot(*s);
    std::memset(s->password, 0, sizeof s->password);
    if (hosting) OpenListenSlot();
}

void OpenListenSlot() {
    ServerState& server = Server();
    // The host's own client waits on its in-process slot until it has logged in: only a slot
    // listening on TCP counts.
    for (auto& p : server.slots)
        if (p->state == kSlotListening && p->link.GetLinkKind() == kLinkTcp) return;
    const int limit = LiveSettings().net_max_players + 1;
    for (int i = 0; i < limit && i < kMaxClientSlots; ++i) {
        if (i >= static_cast<int>(server.slots.size())) {
            server.slots.push_back(std::make_unique<ClientSlot>());
            ResetClientSlot(*server.slots.back());
        }
        ClientSlot& s = *server.slots[static_cast<size_t>(i)];
        // A refused login's slot keeps its link until the delayed close: not reused before.
        if (s.state != kSlotFree || s.link.link != -1 || ClosePending(i)) continue;
        ResetClientSlot(s);
        s.link = COMM_HANDLE{};
        s.control = NeutralControlRecord();
        s.state = kSlotListening;
        const uint16_t configured = static_cast<uint16_t>(LiveSettings().net_game_port);
        const uint16_t port = configured ? configured : g_listenPort;
        if (s.link.OpenServer(kLinkTcp, port) != 0) {
            s.link = COMM_HANDLE{};
            s.state = kSlotFree;
            return;
        }
        if (!configured) g_listenPort = GetTcpSlotPort(s.link.link & 0xFFFF);
        return;
    }
}
