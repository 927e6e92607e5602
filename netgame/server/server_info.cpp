// The server's smaller answers: its description (40), the player list (48), the NPCs at a base
// (103), the tracking entries of ships' moves, and the installation of the score and team
// services into the frame, the entry and the pilot link.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/entry/entry.h"
#include "netgame/net_log.h"
#include "netgame/scores.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

constexpr uint32_t kPromptGroup = 674;
constexpr uint32_t kInterfaceGroup = 10106;
// The same number marks the request and leads the answer; this holds for 103 too.
constexpr uint8_t kKindPlayerList = 48;
constexpr uint8_t kKindLocalNames = 103;
// Bytes of a player name in the information request (a name field's length).
constexpr int kAskedNameBytes = 30;
// The plot operation that ends a melee round.
constexpr int kEndRoundOperation = 41;

bool SlotInGame(const ClientSlot* s) { return s && s->state == kSlotInGame; }

UniverseCharacter* CharacterOfSlot(const ClientSlot& s) {
    return s.characterIndex != kNoCharacter ? CharacterAt(s.characterIndex) : nullptr;
}

// A slot in the game whose player is not watching: neither a spectator object nor a spectator
// character.
bool SlotPlays(const ClientSlot* s) {
    // A slot in the game that has neither an object nor a character yet passes every test and
    // counts as playing.
    if (!SlotInGame(s)) return false;
    const GalObj* player = SlotPlayerObject(*s);
    if (player && player->kind == kSpectatorKind) return false;
    const UniverseCharacter* c = CharacterOfSlot(*s);
    return !(c && c->state == 2);
}

// The size is that of the whole buffer, and out must already be terminated. Text that does not fit
// is cut: with 80 bytes and 75 used, 4 characters are added and the last byte stays for the
// terminator.
void AppendText(char* out, int size, const char* text) {
    const size_t used = std::strlen(out);
    if (used + 1 >= static_cast<size_t>(size)) return;
    std::strncat(out, text, static_cast<size_t>(size) - used - 1);
}

// The text of an identifier in a language group, else the identifier itself.
void AppendGroupText(char* out, int size, uint32_t group, const char* id) {
    // The text returned belongs to the caller, so it is freed below once it has been copied. The
    // identifier itself is never freed.
    char* text = DREXL_ResourceExists(TextGroupResource(group)) ? GetLanguageText(group, id) : nullptr;
    AppendText(out, size, text ? text : id);
    if (text) DREXL_Free(text);
}

// Clamps where a plain cast would wrap: 40000 becomes 32767, not a negative number.
int16_t Short(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// While a team manager exists its score counts, looked up under the slot's key; otherwise the
// character's frags do.
int32_t PlayerScore(int slot, const ClientSlot& s) {
    if (const TeamManager* teams = GetTeamManager()) return teams->GetScore(kPlayerCharacterKeyBase + slot);
    const UniverseCharacter* c = CharacterOfSlot(s);
    return c ? c->frags : 0;
}

// A negative team, or no team manager, is sent as kNoTeam.
uint8_t PlayerTeam(int slot) {
    const TeamManager* teams = GetTeamManager();
    const int team = teams ? teams->GetTeam(kPlayerCharacterKeyBase + slot) : -1;
    return team >= 0 ? static_cast<uint8_t>(team) : kNoTeam;
}

// ---- The frame's slots ----

void OnServerInfo(int slot, int, const ClientMessageFields&) { ServerSendServerInfo(slot); }
void OnPlayerList(int slot, int, const ClientMessageFields&) { ServerSendPlayerList(slot); }
void OnLocalNames(int slot, int, const ClientMessageFields&) { ServerSendLocalNPCNames(slot); }

// ---- The entry's team and score services ----

bool TeamGame() { return GetTeamManager() != nullptr; }

// Asking for kNoTeam lets the manager pick the smallest team. A negative result means the player
// was not taken; colour is then left untouched.
bool JoinTeam(int slot, int team, PaintColour* colour) {
    TeamManager* teams = GetTeamManager();
    if (!teams) return false;
    const int32_t key = kPlayerCharacterKeyBase + slot;
    const int joined = team == kNoTeam ? teams->AddToSmallestTeam(key) : teams->AddMember(key, team, false);
    if (joined < 0) return false;
    if (colour) {
        // The colour is packed with its first component in the lowest byte: 0x332211 unpacks to
        // 0x11, 0x22, 0x33.
        const uint32_t c = GetTeamColor(joined);
        *colour = PaintColour{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 0};
    }
    return true;
}

void LeaveTeam(int slot) {
    if (TeamManager* teams = GetTeamManager()) teams->RemoveMember(kPlayerCharacterKeyBase + slot);
}

void EndRoundOperation(PLOT&, const PlotEventRecord&) { EndScoreRound(); }

// Lets RemoveScoreServices do nothing unless an installation came before, so it cannot empty
// entries that somebody else filled.
bool g_installed = false;

}  // namespace

// An unknown game type leaves out as it was, so the caller must pass a buffer that already holds a
// valid string. A melee gives two texts joined by a colon, the second chosen by the melee type.
char* GetGameModeText(char* out, int size) {
    if (!out || size <= 0) return out;
    const SettingsBlock& s = LiveSettings();
    switch (s.game_type) {
        case 1: out[0] = 0; AppendGroupText(out, size, kPromptGroup, "GameStory"); break;
        case 2: out[0] = 0; AppendGroupText(out, size, kPromptGroup, "GameFree"); break;
        case 0:
            out[0] = 0;
            AppendGroupText(out, size, kPromptGroup, "GameMelee");
            AppendText(out, size, ": ");
            AppendGroupText(out, size, kInterfaceGroup, s.game_melee_type == 1 ? "Hockey" : "Deathmatch");
            break;
        default: break;
    }
    return out;
}

// Works for a slot that is not yet in the game, so a client can ask before its login. The answer
// starts directly with the server name, without a leading kind byte.
void ServerSendServerInfo(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    COMM_HANDLE& h = s->link;
    char asked[kAskedNameBytes + 1] = {};
    // A name longer than the field flags the link; the frame then drops the peer.
    if (ReceiveString(h, asked, sizeof asked) != 0 && h.Overrun()) return;
    const EntryServices& services = GetEntryServices();
    char password[9] = {};
    // Only whether a password is stored for the asked name matters here. The flag stays 0 for an
    // empty name or when the service is not installed.
    const uint8_t stored = asked[0] && services.storedPassword && services.storedPassword(asked, password) ? 1 : 0;
    // The password was needed only for the yes or no, so the copy on the stack is wiped; just the
    // flag is sent.
    std::memset(password, 0, sizeof password);

    const SettingsBlock& settings = LiveSettings();
    char mode[80] = {};
    GetGameModeText(mode, sizeof mode);
    SendString(h, settings.net_server_name);
    SendString(h, mode);
    int16_t players = 0;
    // The count goes out before the entries, so this loop and the one that sends them must apply
    // the same test. The loop ends at the first index outside the slot table, where GetClientSlot
    // returns null.
    for (int i = 0; ClientSlot* other = GetClientSlot(i); ++i)
        if (SlotPlays(other)) ++players;
    SendShort(h, players);

    const TeamManager* teams = GetTeamManager();
    const int count = teams ? teams->TeamCount() : 0;
    h.SendByte(static_cast<uint8_t>(count));
    bool even = true;
    // All kMaxTeams bytes are sent whatever the number of teams, with 0 for teams that do not
    // exist. The even flag tells whether every team has as many free places as the first: 3 and 3
    // give 1, 3 and 2 give 0, and no teams at all give 1.
    for (int t = 0; t < kMaxTeams; ++t) {
        const int free = t < count ? teams->GetFreeCount(t) : 0;
        if (t < count && free != teams->GetFreeCount(0)) even = false;
        h.SendByte(static_cast<uint8_t>(std::clamp(free, 0, 255)));
    }
    h.SendByte(even ? 1 : 0);
    h.SendByte(settings.net_dedicatedserver != kServerNo ? 1 : 0);
    // Clamped so that a limit above 255 is sent as 255 and does not wrap to a small number.
    h.SendByte(static_cast<uint8_t>(std::clamp<int32_t>(int32_t{settings.net_max_players}, 0, 255)));
    h.SendByte(stored);
    h.SendByte(static_cast<uint8_t>(settings.game_type));
    for (int i = 0; ClientSlot* other = GetClientSlot(i); ++i) {
        if (!SlotPlays(other)) continue;
        const GalObj* player = SlotPlayerObject(*other);
        // One byte longer than the field, so the copy is terminated even when the name fills the
        // field.
        char name[sizeof player->name + 1] = {};
        if (player) std::memcpy(name, player->name, sizeof player->name);
        SendString(h, name);
        // Ten times the distance between the last two ping stamps: 205 after 198 gives 70. The sum
        // is done in 64 bits, so only the final clamp can change it.
        SendShort(h, Short(int64_t{10} * (int64_t{other->pingStamp} - other->previousPingStamp)));
        SendShort(h, Short(PlayerScore(i, *other)));
        h.SendByte(PlayerTeam(i));
    }
}

// The indexes are gathered first, because the answer is made of columns: all name records, then
// all message flags, then all block flags. The client can match them only if every column follows
// the same order.
void ServerSendPlayerList(int slot) {
    ClientSlot* asker = GetClientSlot(slot);
    if (!SlotInGame(asker)) return;
    COMM_HANDLE& h = asker->link;
    std::vector<int> listed;
    for (int i = 0; ClientSlot* other = GetClientSlot(i); ++i) {
        if (!SlotInGame(other)) continue;
        const UniverseCharacter* c = CharacterOfSlot(*other);
        if (c && c->state == 2) continue;
        const GalObj* player = SlotPlayerObject(*other);
        if (player && player->kind == kSpectatorKind) continue;
        listed.push_back(i);
    }
    h.SendByte(kKindPlayerList);
    SendShort(h, static_cast<int16_t>(listed.size()));
    // An empty list ends the answer after its count; neither the columns nor the asker's own two
    // bytes follow.
    if (listed.empty()) return;
    for (int i : listed) {
        // A listed slot without a player object still sends a zeroed record; leaving it out would
        // shift the later columns against the names.
        NameRecord r{};
        if (const GalObj* player = SlotPlayerObject(*GetClientSlot(i))) {
            r.id = player->id;
            std::memcpy(r.name, player->name, sizeof r.name);
            r.name[sizeof r.name - 1] = 0;
        }
        EncodeNameRecord(h, r);
    }
    for (int i : listed) {
        const UniverseCharacter* c = CharacterOfSlot(*GetClientSlot(i));
        h.SendByte(c ? c->personalMessages : 0);
    }
    // These flags are the asker's own, one for each listed player's slot.
    for (int i : listed) h.SendByte(i < kMaxClientSlots ? asker->blockFlags[i] : 0);
    const UniverseCharacter* own = CharacterOfSlot(*asker);
    h.SendByte(own ? own->personalMessages : 0);
    h.SendByte(own ? own->newsNotices : 0);
}

void ServerSendLocalNPCNames(int slot) {
    ClientSlot* asker = GetClientSlot(slot);
    if (!asker) return;
    COMM_HANDLE& h = asker->link;
    // Read before any test, so that the stream stays in step even when the request is not served.
    const uint8_t b = h.ReceiveByte();
    if (h.Overrun() || !SlotInGame(asker)) return;
    const UniverseCharacter* own = CharacterOfSlot(*asker);
    // The comm form of this request (b = 0) and a request from outside a base are not served;
    // the asking screen does not wait for them.
    if (b == 0 || !own || own->location == 0) return;
    std::vector<NameRecord> names;
    for (int i = 0; i < CharacterCount(); ++i) {
        const UniverseCharacter* npc = CharacterAt(i);
        if (!npc || npc->state != 3 || npc->location != own->location) continue;
        PilotRecord* p = LockPilotRecord(*npc);
        // A character without a pilot record is looked up with conversation key 0.
        const int key = p ? p->conversation : 0;
        ReleasePilotRecord(p);
        uint8_t line[32];
        // Only whether there is a line for this asker counts; its contents are not used.
        // Characters with nothing to say are left out of the list.
        if (FindNextConversationLine(asker->characterIndex, *npc, key, line) == 0) continue;
        NameRecord r{};
        r.id = npc->id;
        std::memcpy(r.name, npc->name, sizeof r.name);
        r.name[sizeof r.name - 1] = 0;
        names.push_back(r);
    }
    h.SendByte(kKindLocalNames);
    // The request's byte is sent back unchanged ahead of the count.
    h.SendByte(b);
    SendShort(h, static_cast<int16_t>(names.size()));
    for (const NameRecord& r : names) EncodeNameRecord(h, r);
}

// Nothing is logged without a tracking record, without a place, or when the place is of kind 47.
void AddShipTrackingLog(GalObj& ship, GalObj* place, int kind) {
    trackingInfo* info = ServerTrackingInfo();
    if (!info || !place || place->kind == 47) return;
    char shipName[sizeof ship.name + 1] = {};
    std::memcpy(shipName, ship.name, sizeof ship.name);
    const UniverseCharacter* c = ship.characterIndex != kNoCharacter ? CharacterAt(ship.characterIndex) : nullptr;
    // The array size is taken from the type alone, so c may be null here; the commander's name is
    // then empty.
    char commander[sizeof c->name + 1] = {};
    if (c) std::memcpy(commander, c->name, sizeof c->name);
    TrackingLogEntry entry{};
    // The clock is divided by 100 and kept at 1 or more: 250 gives 2, and anything below 100 gives
    // 1 instead of 0.
    entry.time = std::max<uint32_t>(GetGameClock().Now() / 100, 1);
    std::memcpy(entry.secondPlace, place->name, sizeof entry.secondPlace);
    entry.secondPlace[sizeof entry.secondPlace - 1] = 0;
    // Only a jump fills both place fields, with the same name; for other kinds the first stays
    // empty.
    if (kind == kTrackJump) std::memcpy(entry.place, entry.secondPlace, sizeof entry.place);
    entry.kind = kind;
    LogShipMove(*info, shipName, commander, entry, HasActiveLogConcealer(&ship) != 0, false, SimRandom());
}

bool CanUseTracking(int slot) { return PlayerSlotMayTrack(slot); }

// Fills the entries that the frame, the entry, the pilot link, the damage code and the plot call,
// and starts with an empty subscriber list.
void InstallScoreServices() {
    SetClientMessageHandler(40, &OnServerInfo);
    SetClientMessageHandler(kKindPlayerList, &OnPlayerList);
    SetClientMessageHandler(kKindLocalNames, &OnLocalNames);
    EntryServices& e = GetEntryServices();
    e.teamGame = &TeamGame;
    e.joinTeam = &JoinTeam;
    e.leaveTeam = &LeaveTeam;
    e.broadcastScoreList = &BroadcastScoreList;
    e.removeScoreSubscription = &RemoveScoreSubscriptions;
    PilotClientLink& pilot = GetPilotClientLink();
    pilot.addShipTrackingLog = &AddShipTrackingLog;
    pilot.subscribeScoreList = [](int16_t slot, bool on) { SubscribeScoreList(slot, on); };
    // A team-mate's hit heats and stresses but takes no hull and is not the last attack.
    GetDamageServices().sameTeam = [](const GalObj& a, const GalObj& b) { return IsSameTeam(&a, &b) != 0; };
    SetPlotOperation(kEndRoundOperation, &EndRoundOperation);
    ClearScoreSubscribers();
    g_installed = true;
}

// A message handler is emptied only while it is still the one set here, so a later owner keeps its
// slot. The service entries are emptied without such a test.
void RemoveScoreServices() {
    if (!g_installed) return;
    if (GetClientMessageHandler(40) == &OnServerInfo) SetClientMessageHandler(40, nullptr);
    if (GetClientMessageHandler(kKindPlayerList) == &OnPlayerList) SetClientMessageHandler(kKindPlayerList, nullptr);
    if (GetClientMessageHandler(kKindLocalNames) == &OnLocalNames) SetClientMessageHandler(kKindLocalNames, nullptr);
    EntryServices& e = GetEntryServices();
    e.teamGame = nullptr;
    e.joinTeam = nullptr;
    e.leaveTeam = nullptr;
    e.broadcastScoreList = nullptr;
    e.removeScoreSubscription = nullptr;
    PilotClientLink& pilot = GetPilotClientLink();
    pilot.addShipTrackingLog = nullptr;
    pilot.subscribeScoreList = nullptr;
    GetDamageServices().sameTeam = nullptr;
    SetPlotOperation(kEndRoundOperation, nullptr);
    ClearScoreSubscribers();
    g_installed = false;
}
