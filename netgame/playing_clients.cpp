/*
 * Builds a fresh list of the clients in play on every call and numbers them by their place in it,
 * so a client's number shifts down when one before it leaves and should not be kept between calls.
 */
#include "netgame/playing_clients.h"

#include <cstring>

#include "netgame/entry/entry.h"
#include "netgame/scores.h"
#include "netgame/server/player_messages.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"

std::vector<PlayingClient> PlayingClients() {
    std::vector<PlayingClient> out;
    const TeamManager* teams = GetTeamManager();
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        const GalObj* player = SlotPlayerObject(*s);
        if (!player || player->kind == kSpectatorKind) continue;
        PlayingClient c;
        c.slot = i;
        // The length is capped at the array size, so a name that fills the array without a
        // terminator is not read past its end.
        c.name.assign(player->name, strnlen(player->name, sizeof player->name));
        c.ping = (s->pingStamp - s->previousPingStamp) * 10;
        const UniverseCharacter* character =
            s->characterIndex != kNoCharacter ? CharacterAt(s->characterIndex) : nullptr;
        char colour[64];
        if (teams) {
            c.team = GetTeamColorName(teams->GetTeam(kPlayerCharacterKeyBase + i), colour, sizeof colour);
            c.frags = teams->GetScore(kPlayerCharacterKeyBase + i);
        } else {
            c.team = GetTeamColorName(kNoTeam, colour, sizeof colour);
            // Without a team manager, frags are reported only in character state 4, otherwise -1.
            c.frags = character && character->state == 4 ? character->frags : -1;
        }
        if (character) c.career = character->career;
        out.push_back(std::move(c));
    }
    return out;
}

int PlayingClientSlot(int n) {
    if (n < 0) return -1;
    const std::vector<PlayingClient> clients = PlayingClients();
    // With slots 0, 2 and 5 playing, 1 gives 2 and 3 gives -1.
    return n < static_cast<int>(clients.size()) ? clients[static_cast<size_t>(n)].slot : -1;
}

void BroadcastToPlayers(const char* text) { BroadcastServerMessage(text ? text : ""); }
