// The login: message 15's checks in their order, the refusals, and the acceptance.
#include <cstring>

#include "foundation/scramble.h"
#include "foundation/settings.h"
#include "netgame/client/client_death.h"
#include "netgame/client/client_docking.h"
#include "netgame/client/client_effects.h"
#include "netgame/codec.h"
#include "netgame/entry/entry.h"
#include "netgame/entry/entry_internal.h"
#include "netgame/message_kinds.h"
#include "netgame/net_log.h"
#include "netgame/server/navigation.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

constexpr int32_t kGameStory = 1, kGameFree = 2, kGameGauntlet = 3, kGameTraining = 4;

bool IsStoryOrFree(int32_t type) { return type == kGameStory || type == kGameFree; }

// Answers the login with 27 and the reason and frees the slot at once; its link stays open
// until the frame's delayed close, so that the client can read why.
int Refuse(ClientSlot& s, uint8_t reason, const char* logText, const char* name) {
    s.link.SendByte(kSmGoodbye);
    s.link.SendByte(reason);
    s.link.Flush(0);
    s.state = kSlotFree;
    if (logText) EntryLog(logText, name);
    else NetLog("login refused: reason %d", reason);
    return 0;
}

// Counts the slots that are in the game or connected, apart from those whose object is a
// spectator. A slot without an object counts too, so a login still in progress takes a place.
int CountPlayers() {
    int count = 0;
    for (int i = 0; ClientSlot* other = GetClientSlot(i); ++i) {
        if (other->state != kSlotInGame && other->state != kSlotConnected) continue;
        const GalObj* o = SlotPlayerObject(*other);
        if (!o || o->kind != kSpectatorKind) ++count;
    }
    return count;
}

// Active characters of a career that a story game counts against its limit of two; one that
// has left its career (the deserted flag) no longer counts.
int CountCareerCharacters(int career) {
    int count = 0;
    for (int i = 0; i < CharacterCount(); ++i) {
        const UniverseCharacter* c = CharacterAt(i);
        if (c && (c->state == 1 || c->state == 4) && c->career == career && !c->deserted) ++count;
    }
    return count;
}

// The career chosen in the login matters in story and free games; the other types use a fixed one,
// whatever the client sent.
int CareerOf(const LoginRecord& login, int32_t type) {
    if (type == kGameTraining || type == kGameGauntlet) return 7;
    if (IsStoryOrFree(type)) return login.career;
    return 2;
}

// Acceptance of a login that passed every check.
int Accept(int slot, ClientSlot& s, const LoginRecord& login, bool remote, bool stored) {
    const SettingsBlock& settings = LiveSettings();
    const int32_t type = settings.game_type;
    const int32_t mode = settings.net_dedicatedserver;
    const int hosting = Server().hosting;
    EntryServices& services = GetEntryServices();

    // The slot is in the game before its ship exists. When the ship or the character cannot be
    // made, Refuse sets it back to free.
    s.state = kSlotInGame;
    s.voiceFlag = login.voiceFlag;
    if (!IsStoryOrFree(type)) s.customShip = login.ship;

    bool spectator = false;
    // The local client of a host in this mode watches: it gets a spectator object instead of a
    // ship, and skips the team and the career set-up below.
    if (hosting && mode != kServerNo && !remote && mode == kServerInGame) {
        CreateSpectator(slot, login.playerName);
        // The slot number is part of the key, so that spectators in different slots have different
        // keys. Without a free character the spectator goes on without one.
        const uint16_t index = NewCharacter(kSpectatorCharacterKeyBase + slot);
        if (index != kNoCharacter) {
            UniverseCharacter* c = CharacterAt(index);
            c->state = 2;
            const size_t n = strnlen(login.playerName, sizeof c->name - 1);
            std::memcpy(c->name, login.playerName, n);
            c->name[n] = '\0';
            c->ship = s.playerObject;
            s.characterIndex = index;
        }
        spectator = true;
    } else {
        const int career = CareerOf(login, type);
        bool resumed = false;
        // A stored player is resumed when the client asks for it and its record may still be used.
        // If resuming fails, the login goes on as a new player with a new ship.
        if (login.returning && stored) resumed = ResumeStoredPlayer(slot, login.playerName, hosting);
        if (!resumed) {
            const int32_t base = FindCareerHomeBase(career);
            if (!CreatePlayerShip(slot, login, base, career)) {
                EntryLog("MSGBadShip", login.shipName);
                return Refuse(s, kRefuseBadShip, nullptr, nullptr);
            }
            // The ship is made first, so a failure here has to take it out of the game again
            // before the refusal.
            if (!CreatePlayerCharacter(slot, career, login.money, login.playerName, base, login.portrait)) {
                RemovePlayerObject(slot);
                return Refuse(s, kRefuseFull, nullptr, nullptr);
            }
            if (services.initObjectAllegiance) services.initObjectAllegiance(SlotPlayerObject(s));
        }
        // The slot's design is that of the ship it now flies (a resumed one included).
        MakePlayerShipDescription(slot);
        GalObj* ship = SlotPlayerObject(s);
        if (services.setCareerHostility) services.setCareerHostility(ship);
        if (services.setPlotObjectSlot) services.setPlotObjectSlot(career == 7 ? 4 : 6, kPlayerObjectIdBase);
    }

    GalObj* player = SlotPlayerObject(s);
    if (player) {
        player->characterIndex = static_cast<uint16_t>(s.characterIndex);
        // The login's colours go in before the team is joined, since joinTeam may replace the
        // first one. In the other order the login would paint over the team's colour.
        for (int i = 0; i < 3; ++i) player->colours[i] = login.colours[i];
    }
    // One behind the server's totals, so that the slot's first difference is not zero: at a total
    // of 500 it starts from 499.
    s.lastStepTotal = Server().simStepTotal - 1;
    s.lastStepBeforeTotal = Server().simStepBeforeTotal - 1;
    s.viewObject = s.playerObject;
    s.viewNumber = 1;
    s.systemsCounter = 100;
    s.navHeader.range = kNavRangeInitial;
    // Clears the whole map, so that no entry from an earlier use of the slot is left.
    for (int16_t& entry : s.idMap) entry = -1;

    if (player && player->kind == 0 && player->dockingState == 5 && services.serverDockAtBase)
        services.serverDockAtBase(slot);
    if (!spectator && services.teamGame && services.teamGame() && services.joinTeam) {
        // A team outside the table is taken as "automatic".
        const int team = login.team < 8 ? login.team : 255;
        PaintColour colour{};
        if (services.joinTeam(slot, team, &colour) && player) player->colours[0] = colour;
    }
    // Tinting comes after the login's and the team's colours and so has the last word.
    if (settings.gfx_career_tinting && player && services.setShipCareerColors)
        services.setShipCareerColors(player, CareerOf(login, type));
    // Sent after the team is joined, so that the list can show the new player in it.
    if (services.broadcastScoreList) services.broadcastScoreList();
    if (mode == kServerInGame && !remote && hosting) {
        s.interface = kIfStatistics;
        s.link.SendByte(kSmStatistics);
    }
    return 1;
}

}  // namespace

// Tells the local client why its login was refused: ClientEnter stores a reason here for a taken
// name, a bad design or a ship worth too much. It is not written for remote logins, and an
// accepted login leaves the old value standing.
int32_t& LocalJoinResultWord() {
    static int32_t word = kJoinNone;
    return word;
}

// Answers 1 for an accepted login, 0 for one refused with a reason, and -1 when the slot does not
// exist or the message cannot be read. The version is tested before anything is decoded, because
// the fields that follow are laid out for this version.
int ClientEnter(int slot, uint8_t version) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return -1;
    COMM_HANDLE& h = s->link;
    const bool remote = h.GetLinkKind() == kLinkTcp;
    const SettingsBlock& settings = LiveSettings();
    const int32_t type = settings.game_type;
    EntryServices& services = GetEntryServices();

    if (version != kLoginVersion) return Refuse(*s, kRefuseBadVersion, "MSGBadVer", "");
    static LoginRecord login;
    if (DecodeLoginRecord(h, login) != 0) return -1;
    // The names come from the client and may fill their arrays, so a terminator is forced before
    // they are compared or logged.
    login.shipName[sizeof login.shipName - 1] = 0;
    login.playerName[sizeof login.playerName - 1] = 0;

    // The 1 taken off is the slot that is logging in. With a limit of 8, seven players and the
    // newcomer give 8 - 1 = 7 and pass; eight and the newcomer give 8 and are refused.
    if (CountPlayers() - 1 >= settings.net_max_players) return Refuse(*s, kRefuseFull, nullptr, nullptr);
    EntryLog("MSGClientEnter", login.shipName);

    char storedPassword[9] = {};
    const bool stored = services.storedPassword && services.storedPassword(login.playerName, storedPassword);
    char chosenPassword[9] = {};
    // For a remote name without a stored record, a password of the player's choice follows the
    // login record in the queue. It becomes the slot's password further down.
    if (remote && !stored) {
        if (ReceiveString(h, chosenPassword, sizeof chosenPassword) != 0 || h.Overrun()) return -1;
    }
    if (Server().cutscene) return Refuse(*s, kRefuseCutscene, nullptr, nullptr);
    if (IsPlayerNameTaken(login.playerName, login.shipName)) {
        if (!remote) LocalJoinResultWord() = kJoinNameTaken;
        return Refuse(*s, kRefuseNameTaken, "MSGBadName", login.shipName);
    }
    if (remote) {
        // The ban list is consulted before the password, so that a banned address learns
        // nothing about the passwords of stored players.
        uint32_t address = 0;
        h.GetPeerAddress(&address);
        if (services.isAddressBanned && services.isAddressBanned(address))
            return Refuse(*s, kRefuseBanned, "MSGKickClient", login.shipName);
        // The slot keeps the password for the whole stay: ClientLeave hands it to player storage
        // with the ship, and a later login under this name is checked against it.
        std::memset(s->password, 0, sizeof s->password);
        if (stored) {
            std::memcpy(s->password, storedPassword, sizeof storedPassword);
            uint8_t expected[kScrambleBytes];
            // The stored password is scrambled with the offset and salt from the login and
            // compared with what the client sent. A failure to scramble counts as a wrong
            // password.
            const bool ok = RescrambleLoginPassword(storedPassword, expected, login.scrambleOffset, login.salt) &&
                            std::memcmp(expected, login.password, kScrambleBytes) == 0;
            std::memset(expected, 0, sizeof expected);
            if (!ok) return Refuse(*s, kRefuseBadPassword, "MSGBadPass", login.shipName);
        } else {
            std::memcpy(s->password, chosenPassword, sizeof chosenPassword);
        }
    }
    std::memset(storedPassword, 0, sizeof storedPassword);
    std::memset(chosenPassword, 0, sizeof chosenPassword);

    // A local host who watches has no ship to fly, so its design is not validated. Story and free
    // games do not take the design from the login at all.
    const bool flies = remote || settings.net_dedicatedserver == kServerNo;
    if (!IsStoryOrFree(type) && flies && !ValidateShipDesign(login.ship)) {
        if (!remote) LocalJoinResultWord() = kJoinBadDesign;
        return Refuse(*s, kRefuseBadShip, "MSGBadShip", login.shipName);
    }
    // A limit of 0 means no limit, and a ship worth exactly the limit passes: with 5000 set, 5000
    // is accepted and 5001 refused.
    if (Server().hosting && !IsStoryOrFree(type) && settings.game_max_ship_value != 0 && services.customShipValue &&
        services.customShipValue(login.ship) > settings.game_max_ship_value) {
        if (!remote) LocalJoinResultWord() = kJoinTooValuable;
        return Refuse(*s, kRefuseBadShip, "MSGBadShip", login.shipName);
    }
    bool resumable = stored;
    // A player who does not ask to return gives up the stored record and starts afresh. This
    // follows the password check, so a remote client with a wrong password cannot remove
    // somebody's record.
    if (!login.returning && stored) {
        if (services.removeStoredPlayer) services.removeStoredPlayer(login.playerName);
        resumable = false;
    }
    if (type == kGameStory && remote) {
        // Stored players are added when fewer than two active characters are found: one active and
        // one stored make 2, which is refused. The local player is not bound by this limit.
        int count = CountCareerCharacters(login.career);
        if (count < 2 && services.countStoredCareer) count += services.countStoredCareer(login.career, login.playerName);
        if (count >= 2) return Refuse(*s, kRefuseCareerLimit, "MSGCareerLimits", login.shipName);
    }
    return Accept(slot, *s, login, remote, resumable);
}

void InstallClientEntry() {
    ServerHooks& hooks = GetServerHooks();
    hooks.clientEnter = &ClientEnter;
    hooks.clientLeave = &ClientLeave;
    hooks.openListenSlot = &OpenListenSlot;
    InstallPlayerDeath();
    // The flight model flies a player's ship by its slot's control record and view.
    PilotClientLink& pilot = GetPilotClientLink();
    // Hands out a pointer to the slot's own record, not a copy, so the flight model sees each new
    // control message. It is null unless the slot is in the game.
    pilot.controlRecord = [](int16_t slot) -> const ControlRecord* {
        const ClientSlot* s = GetClientSlot(slot);
        return s && s->state == kSlotInGame ? &s->control : nullptr;
    };
    pilot.viewNumber = [](int16_t slot) -> int32_t {
        const ClientSlot* s = GetClientSlot(slot);
        return s ? s->viewNumber : 0;
    };
    // The stations' hatch sounds and the dead pilot's clean-up on this program's client.
    InstallClientDockingHandlers();
    InstallClientDeathHandlers();
    // Engine and beam sounds, smoke, sparks, glows and the other effects of the mirror.
    InstallClientEffectHandlers();
}

// One table shared by the whole program. The login code tests each pointer before calling it, so a
// service that is not installed is skipped or taken as a "no".
EntryServices& GetEntryServices() {
    static EntryServices services;
    return services;
}
