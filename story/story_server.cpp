/*
 * Ties the story code to a running server game. StoryServerStart builds the character, tracking
 * and contract records, then fills the tick and player-ship hooks and the client message handlers
 * that use them; StoryServerEnd unhooks first and frees afterwards. In between, the handlers for
 * messages 86 and 135 read the tracking database and answer on the asking slot's link, and
 * PostNewsHeadline marks the news record and notifies players. The invitation rooms live in an
 * owning array here, emptied at both start and end.
 */
#include "story/story_server.h"

#include <vector>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "netgame/server/server.h"
#include "netgame/services.h"
#include "story/characters/characters.h"
#include "story/characters/names.h"
#include "story/contract_database.h"
#include "story/contracts.h"
#include "story/social.h"
#include "story/news.h"
#include "story/tracking.h"
#include "universe/services.h"

namespace {

void PurgeServerTracking() {
    if (trackingInfo* info = ServerTrackingInfo()) info->purge(GetGameClock().Now());
}

int WaitingRoomIndex(int slot, int career) { return RSVPManager::FindClientPseudoIndex(slot, career); }

// Both a negative index and kNoCharacter mean that the slot has no character, so callers must
// handle null.
UniverseCharacter* SlotCharacter(const ClientSlot& s) {
    return s.characterIndex >= 0 && s.characterIndex != kNoCharacter ? CharacterAt(s.characterIndex) : nullptr;
}

constexpr int16_t kTrackingDevice = 222;

bool ShipCarriesGadget(const GalObj* ship, int16_t type) {
    if (!ship || ship->gadgetsHandle == 0 || ship->gadgetCount == 0) return false;
    const int32_t size = DREXL_HandleSize(ship->gadgetsHandle);
    int count = ship->gadgetCount;
    // The stored count is cut to the number of whole entries the handle's block can hold, so the
    // loop below can't read past the block.
    if (size < 0 || count > size / static_cast<int32_t>(sizeof(GadgetEntry))) count = size / static_cast<int32_t>(sizeof(GadgetEntry));
    const auto* gadgets = static_cast<const GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
    // The flag ends the loop instead of a return, so the request on the handle is released on a
    // hit as well.
    bool found = false;
    for (int i = 0; gadgets && i < count && !found; ++i) found = gadgets[i].type == type;
    if (gadgets) DREXL_UnRequest(gadgets);
    return found;
}

// The name of the character whose ship bears the name ("" when none).
std::string CommanderOfShip(const char* shipName) {
    ObjectRegistry* registry = UniverseRegistry();
    if (!registry || !shipName || !shipName[0]) return "";
    ObjectIterator it(registry, kGroupAll);
    while (GalObj* o = it.Next()) {
        // The comparison is bounded by the field size because a name may fill the field without a
        // terminator. The first ship that matches decides: if it has no character the result is
        // empty and the search stops.
        if (std::strncmp(o->name, shipName, sizeof o->name) != 0) continue;
        const UniverseCharacter* c = CharacterAt(o->characterIndex);
        return c ? std::string(c->name, strnlen(c->name, sizeof c->name)) : std::string();
    }
    return "";
}

void HandleTrackingLog(int slot, int, const ClientMessageFields&) { ServerSendTrackingLog(slot); }
void HandleTrackingTargets(int slot, int, const ClientMessageFields&) { ServerSendTrackingTargets(slot); }

}  // namespace

bool PlayerSlotMayTrack(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s || s->state != kSlotInGame) return false;
    const UniverseCharacter* c = SlotCharacter(*s);
    // A missing character counts as career 0, which leaves the ship's gadget as the only way to
    // qualify.
    return PlayerMayTrack(c ? c->career : 0, ShipCarriesGadget(SlotPlayerObject(*s), kTrackingDevice));
}

void ServerSendTrackingLog(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    COMM_HANDLE& h = s->link;
    uint8_t asked[kTrackingNameLength];
    // The fixed-length name is taken from the link before anything is answered, and a short
    // message ends the handler without a reply.
    h.Receive(asked, sizeof asked);
    if (h.Overrun()) return;  // the frame's message check drops the peer
    // With no tracking database the reply is built from an empty one, so the client still gets a
    // complete answer.
    static const trackingInfo kEmpty;
    const trackingInfo& info = ServerTrackingInfo() ? *ServerTrackingInfo() : kEmpty;
    const TrackingLogReply reply = BuildTrackingLogReply(info, asked, PlayerSlotMayTrack(slot), &CommanderOfShip);
    h.SendByte(86);
    // The count goes first because the reader needs it to know how many entries come before the
    // two names.
    SendInt(h, reply.count);
    for (int i = 0; i < reply.count; ++i) EncodeTrackingLogEntry(h, reply.entries[i]);
    SendString(h, reply.shipName);
    SendString(h, reply.secondName);
}

void ServerSendTrackingTargets(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    static const trackingInfo kEmpty;
    const trackingInfo& info = ServerTrackingInfo() ? *ServerTrackingInfo() : kEmpty;
    for (const auto& message : BuildTrackingTargets(UniverseRegistry(), info, PlayerSlotMayTrack(slot))) {
        s->link.SendByte(135);
        SendInt(s->link, static_cast<int32_t>(message.size()));
        for (const TrackingListEntry& t : message) EncodeTrackingListEntry(s->link, t);
    }
}

void StoryServerStart() {
    InitCharacterDatabase();
    InitShipNamePools();
    ClearNewsHeadlines(ServerNewsRecord());
    CreateServerTrackingInfo();
    CreateContractDatabase();
    FreeRSVPPlaces();
    GetTickServices().purgeTracking = &PurgeServerTracking;
    GetPlayerShipHooks().waitingRoomIndex = &WaitingRoomIndex;
    SetClientMessageHandler(86, &HandleTrackingLog);
    SetClientMessageHandler(135, &HandleTrackingTargets);
    InstallStoryRequestHandlers();
    InstallSocialServices();
    ResetTrainingLaunchCount();
}

void StoryServerEnd() {
    RemoveStoryRequestHandlers();
    RemoveSocialServices();
    // Each entry is cleared only while it still holds this code's function, so a handler or hook
    // that something else installed later stays in place.
    if (GetClientMessageHandler(86) == &HandleTrackingLog) SetClientMessageHandler(86, nullptr);
    if (GetClientMessageHandler(135) == &HandleTrackingTargets) SetClientMessageHandler(135, nullptr);
    if (GetTickServices().purgeTracking == &PurgeServerTracking) GetTickServices().purgeTracking = nullptr;
    if (GetPlayerShipHooks().waitingRoomIndex == &WaitingRoomIndex) GetPlayerShipHooks().waitingRoomIndex = nullptr;
    DeleteServerTrackingInfo();
    FreeRSVPPlaces();
    FreeContractDatabase();
    FreeCharacterDatabase();
}

bool PostNewsHeadline(int slot, int career) {
    if (!MarkHeadlinePosted(ServerNewsRecord(), slot, career, static_cast<int32_t>(GetGameClock().Now()))) return false;
    // The loop ends at the first null slot; slots that are not in the game are skipped by their
    // state.
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        const UniverseCharacter* c = SlotCharacter(*s);
        if (c && WantsHeadlineNotice(*c, career)) s->link.SendByte(88);
    }
    return true;
}

namespace {
std::unique_ptr<RSVPManager> g_rooms[kRSVPPlaces];
}  // namespace

RSVPManager* RSVPPlace(int place) { return place >= 0 && place < kRSVPPlaces ? g_rooms[place].get() : nullptr; }

void SetRSVPPlace(int place, RSVPManager* room) {
    // Ownership passes even for a bad place: the room is deleted, so the caller must not use or
    // free it afterwards. A null room empties a valid place.
    if (place < 0 || place >= kRSVPPlaces) {
        delete room;
        return;
    }
    g_rooms[place].reset(room);
}

void FreeRSVPPlaces() {
    for (auto& room : g_rooms) room.reset();
}

int RSVPManager::FindClientPseudoIndex(int slot, int career) {
    std::vector<PseudoPeer> others;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        // The asking slot is left out, so a call sign it still holds does not count as taken by
        // another player.
        if (i == slot || s->state != kSlotInGame) continue;
        const UniverseCharacter* c = SlotCharacter(*s);
        if (!c) continue;
        // A player whose pilot state can't be locked is still listed, with no call sign, because
        // the career and deserted flag also go into the choice.
        int pseudo = kNoPseudoIdentity;
        if (const PlayerPilotState* pilot = LockPlayerPilotState(SlotPlayerObject(*s))) {
            pseudo = pilot->waitingRoom;
            ReleasePlayerPilotState(pilot);
        }
        others.push_back({c->career, c->deserted, pseudo});
    }
    return ChoosePseudoIndex(career, others);
}
