#include "story/story_server.h"

#include <vector>

#include "foundation/clocks.h"
#include "netgame/server/server.h"
#include "story/characters/characters.h"
#include "story/characters/names.h"
#include "story/news.h"
#include "story/tracking.h"
#include "universe/flight/pilot_state.h"
#include "universe/ship/player_ship.h"
#include "universe/tick_services.h"

namespace {

void PurgeServerTracking() {
    if (trackingInfo* info = ServerTrackingInfo()) info->purge(GetGameClock().Now());
}

int WaitingRoomIndex(int slot, int career) { return RSVPManager::FindClientPseudoIndex(slot, career); }

UniverseCharacter* SlotCharacter(const ClientSlot& s) {
    return s.characterIndex >= 0 && s.characterIndex != kNoCharacter ? CharacterAt(s.characterIndex) : nullptr;
}

}  // namespace

void StoryServerStart() {
    InitCharacterDatabase();
    InitShipNamePools();
    ClearNewsHeadlines(ServerNewsRecord());
    CreateServerTrackingInfo();
    GetTickServices().purgeTracking = &PurgeServerTracking;
    GetPlayerShipHooks().waitingRoomIndex = &WaitingRoomIndex;
}

void StoryServerEnd() {
    if (GetTickServices().purgeTracking == &PurgeServerTracking) GetTickServices().purgeTracking = nullptr;
    if (GetPlayerShipHooks().waitingRoomIndex == &WaitingRoomIndex) GetPlayerShipHooks().waitingRoomIndex = nullptr;
    DeleteServerTrackingInfo();
    FreeCharacterDatabase();
}

bool PostNewsHeadline(int slot, int career) {
    if (!MarkHeadlinePosted(ServerNewsRecord(), slot, career, static_cast<int32_t>(GetGameClock().Now()))) return false;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        const UniverseCharacter* c = SlotCharacter(*s);
        if (c && WantsHeadlineNotice(*c, career)) s->link.SendByte(88);
    }
    return true;
}

int RSVPManager::FindClientPseudoIndex(int slot, int career) {
    std::vector<PseudoPeer> others;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (i == slot || s->state != kSlotInGame) continue;
        const UniverseCharacter* c = SlotCharacter(*s);
        if (!c) continue;
        int pseudo = kNoPseudoIdentity;
        if (const PlayerPilotState* pilot = LockPlayerPilotState(SlotPlayerObject(*s))) {
            pseudo = pilot->waitingRoom;
            ReleasePlayerPilotState(pilot);
        }
        others.push_back({c->career, c->deserted, pseudo});
    }
    return ChoosePseudoIndex(career, others);
}
