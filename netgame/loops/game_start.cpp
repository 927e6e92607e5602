// Game start and the server side's set-up and end.
#include <cstring>
#include <vector>

#include "ai/services.h"
#include "foundation/clocks.h"
#include "foundation/errors.h"
#include "foundation/settings.h"
#include "netgame/ban_list.h"
#include "netgame/client/client_state.h"
#include "netgame/entry/entry.h"
#include "netgame/entry/player_storage.h"
#include "netgame/gamespy.h"
#include "netgame/loops/game_loops.h"
#include "netgame/loops/game_state.h"
#include "netgame/loops/server_standins.h"
#include "netgame/message_kinds.h"
#include "netgame/net_log.h"
#include "netgame/saved_game.h"
#include "netgame/scores.h"
#include "netgame/server/navigation.h"
#include "netgame/server/comm_channels.h"
#include "netgame/server/docking_server.h"
#include "netgame/server/market_server.h"
#include "netgame/server/trade_session.h"
#include "netgame/server/gadget_messages.h"
#include "netgame/server/player_messages.h"
#include "netgame/server/replication.h"
#include "netgame/server/resend_random.h"
#include "netgame/server/server.h"
#include "netgame/server/ship_services.h"
#include "netgame/server_log.h"
#include "netgame/sockets.h"
#include "platform/clock.h"
#include "story/services.h"
#include "universe/services.h"

uint32_t GoodbyeWaitMs = 2000;

namespace {

constexpr int kTrainingGameType = 4;
// Reason of the goodbye that a closing server sends.
constexpr uint8_t kGoodbyeServerClosing = 1;

// The server's half of the game is set up (so that CloseServerGame knows what to take down).
bool g_serverUp = false;
bool g_serverHoldsFieldObjects = false;

// What the simulation sends out, while the server runs: to the clients through replication.
class ServerOutputs : public PlayerMessageOutputs {
public:
    void FlushClientModels(const GalObj& ship) override { ::FlushClientModels(&ship); }
};
ServerOutputs g_serverOutputs;

void ResolveBindAddress() {
    const char* ip = SeparateSettings().ip;
    LocalBindAddress = (ip && ip[0]) ? ResolveHostAddress(ip) : 0;
}

// A slot listens for remote clients on the game port.
bool ListeningOnGamePort() {
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
        if (s->state == kSlotListening && s->link.GetLinkKind() == kLinkTcp) return true;
    return false;
}

// The in-process client of this process connects to its own server.
int ConnectLocalClient(int resume) {
    return ClientConnect(kLinkInProcess, 0, 0, LiveSettings().game_player_character_name, "", resume);
}

}  // namespace

namespace {

// The server side of a new game, or (loading) of one whose saved game is about to be read: then
// the counters, the plots and the contracts come from the file.
void SetUpServer(int hosting, bool loading) {
    ServerState& server = Server();
    GameClock& clock = GetGameClock();
    if (!loading) {
        server.tickCounter = 0;
        server.simStepTotal = server.simStepBeforeTotal = 0;
    }
    clock.SetCounter(reinterpret_cast<const uint32_t*>(&server.tickCounter));
    if (!loading) {
        if (LiveSettings().game_type == kTrainingGameType) clock.SetTrainingEpoch();
        else clock.SetGameEpoch();
    }
    AcquireFieldObjects();
    g_serverHoldsFieldObjects = true;
    ResetGameSteps();
    ResendRandom().Seed(1);
    Sim().frame = 0;
    // The message log and the ban list's reports start afresh with each game.
    ClearServerMessageLog();
    ResetBanListReports();
    EncodedBitCount = 0;
    const int slots = hosting ? LiveSettings().net_max_players + 1 : 1;
    ServerCreateSlots(slots < 1 ? 1 : slots);
    StoryServerStart();
    // Player storage: the setting's records when hosting, else the one local player's.
    CreatePlayerStorage(hosting ? LiveSettings().game_max_stored_players : 1);
    InstallScoreServices();
    // The host screen's team count; a game hosted from the settings alone takes its count from
    // the melee settings.
    CreateTeamManager(GameTeamCount ? GameTeamCount : (hosting ? SettingsTeamCount() : 0));
    FreeForAllThreshold() = ScoreThresholdEvent{};
    InstallServerStandIns();
    if (!GetServerHooks().serverLog) GetServerHooks().serverLog = &LogServerMessage;
    if (!GetEntryServices().isAddressBanned) GetEntryServices().isAddressBanned = &IsAddressBanned;
    AIInit();
    InstallGadgetMessageHandlers();
    InstallGadgetTickServices();
    InstallPlayerMessageHandlers();
    InstallNavigationHandlers();
    InstallCommChannels();
    InstallDockingServer();
    InstallMarketServer();
    ResetTradeSessions();
    InstallTradeSessionHandlers();
    InstallShipServices();
    GetShipServiceMoney() = ShipServiceMoney{ChargeAtBase, PayAtBase, BeginTradeSession};
    Sim().outputs = &g_serverOutputs;
    // The plots: root plot reset, story state and event manager, the game type's plots, then
    // the root plot's start event.
    PlotServerStart();
    if (!loading) OpenGamePlots();
    // The bases' starting market stock, then the markets that price it.
    ReadBaseStockFile(kBaseStockResource);
    StartServerEconomy();
    if (!loading) RunRootStartEvent();
    g_serverUp = true;
}

}  // namespace

void ServerInit(int hosting) { SetUpServer(hosting, false); }

void ServerInitForSavedGame(int hosting) { SetUpServer(hosting, true); }

void RemovePlayerShipsAfterLoad(int) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    std::vector<GalObj*> objects;
    universe->AppendObjects(kGroupAll, objects);
    for (GalObj* o : objects) {
        if (o->kind != 0) continue;
        // The player comes back through player storage, under a character made anew.
        if (UniverseCharacter* c = CharacterAt(o->characterIndex); c && c->state == 4) {
            FreeCharacterLists(*c);
            std::memset(c, 0, sizeof *c);
        }
        RemoveObject(o);
    }
}

int OpenLocalClientSlot() {
    const int limit = LiveSettings().net_max_players + 1;
    for (int i = 0; i < limit; ++i) {
        ClientSlot* s = GetClientSlot(i);
        if (!s) break;
        if (s->state != kSlotFree) continue;
        ResetClientSlot(*s);
        s->link = COMM_HANDLE{};
        s->control = NeutralControlRecord();
        s->state = kSlotListening;
        if (s->link.OpenServer(kLinkInProcess, 0) != 0) {
            s->state = kSlotFree;
            return -1;
        }
        return 0;
    }
    return -1;
}

uint16_t HostGamePort() { return ListenPort(); }

void CloseServerGame(int hosting) {
    if (!g_serverUp) return;
    ServerState& server = Server();
    server.hosting = hosting;
    // Departures queued by the frame leave now; without hosting the local client's slot too.
    while (!server.pendingCloses.empty()) {
        const int slot = server.pendingCloses.front().slot;
        server.pendingCloses.pop_front();
        ServerClientLeave(slot);
    }
    if (!hosting) ServerClientLeave(0);
    // The stored copies hold character lists: freed before the character table goes.
    DeletePlayerStorage();
    PlotServerEnd();
    StoryServerEnd();
    EndServerEconomy();
    ResetTradeSessions();
    bool told = false;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state == kSlotFree || !(s->link.GetState(0) & kLinkConnected)) continue;
        s->link.SendByte(kSmGoodbye);
        s->link.SendByte(kGoodbyeServerClosing);
        s->link.Flush(0);
        told = true;
    }
    if (told && GoodbyeWaitMs) plat::GetClock().Sleep(GoodbyeWaitMs);
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state == kSlotFree || s->link.link == -1) continue;
        if (s->state == kSlotListening) s->link.CloseWaiting();
        else s->link.Close();
        s->link = COMM_HANDLE{};
    }
    StopGameSpyReporting();
    ServerFreeSlots();
    AIShutdown();
    RemoveScoreServices();
    DeleteTeamManager();
    RemoveServerStandIns();
    if (hosting) ResetListenPort();
    if (g_serverHoldsFieldObjects) ReleaseFieldObjects();
    g_serverHoldsFieldObjects = false;
    if (Sim().outputs == &g_serverOutputs) Sim().outputs = nullptr;
    GetGameClock().SetCounter(nullptr);
    DestroyUniverse();
    g_serverUp = false;
}

int StartSinglePlayerGame() {
    NetworkedGameFlag = 0;
    LocalServerFlag = 1;
    ServerInit(0);
    if (OpenLocalClientSlot() == 0 && ConnectLocalClient(0) == 0) return 0;
    CloseServerGame(0);
    return 255;
}

int StartHostGame() {
    NetworkedGameFlag = 1;
    LocalServerFlag = 1;
    ResolveBindAddress();
    ServerInit(1);
    if (LiveSettings().net_dedicatedserver != kServerConsole) {
        if (OpenLocalClientSlot() != 0 || ConnectLocalClient(0) != 0) {
            CloseServerGame(1);
            return 255;
        }
    }
    if (GetServerHooks().openListenSlot) GetServerHooks().openListenSlot();
    if (!ListeningOnGamePort()) {
        // A server nobody can reach must not run on: say so and end with a nonzero status.
        const int32_t port = LiveSettings().net_game_port;
        NetLog("host: cannot listen on game port %d", port);
        ShowInfo("The game port %d cannot be listened on (it is taken or not allowed).", port);
        HostListenFailed = 1;
        CloseServerGame(1);
        return 255;
    }
    return 0;
}

int StartSinglePlayerFromSave(const char* path) {
    NetworkedGameFlag = 0;
    LocalServerFlag = 1;
    ServerInitForSavedGame(0);
    if (loadGame::load(path, nullptr) != 0) {
        CloseServerGame(0);
        return 254;
    }
    if (OpenLocalClientSlot() == 0) {
        RemovePlayerShipsAfterLoad(0);
        if (ConnectLocalClient(1) == 0) return 0;
    }
    CloseServerGame(0);
    return 255;
}

int StartTrainingFromSave(const char* path) {
    NetworkedGameFlag = 0;
    LocalServerFlag = 1;
    LiveSettings().game_type = kTrainingGameType;
    ServerInitForSavedGame(0);
    // The training plots start the lesson; the file then gives the player's stage.
    OpenGamePlots();
    RunRootStartEvent();
    if (OpenLocalClientSlot() != 0 || ConnectLocalClient(1) != 0) {
        CloseServerGame(0);
        return 255;
    }
    ServerFrame(0);
    if (loadGame::load(path, nullptr) != 0) {
        CloseServerGame(0);
        CloseClientGame();
        return 254;
    }
    return 0;
}

int StartHostGameFromSave(const char* path) {
    NetworkedGameFlag = 1;
    LocalServerFlag = 1;
    ResolveBindAddress();
    ServerInitForSavedGame(1);
    if (loadGame::load(path, nullptr) != 0) {
        CloseServerGame(1);
        return 254;
    }
    if (GetServerHooks().openListenSlot) GetServerHooks().openListenSlot();
    if (!ListeningOnGamePort()) {
        // As a new hosted game: a server nobody can reach does not run.
        NetLog("host: cannot listen on game port %d", int(LiveSettings().net_game_port));
        ShowInfo("The game port %d cannot be listened on (it is taken or not allowed).", int(LiveSettings().net_game_port));
        HostListenFailed = 1;
        CloseServerGame(1);
        return 255;
    }
    const bool console = LiveSettings().net_dedicatedserver == kServerConsole;
    if (!console && OpenLocalClientSlot() != 0) {
        CloseServerGame(1);
        return 255;
    }
    RemovePlayerShipsAfterLoad(1);
    if (!console && ConnectLocalClient(1) != 0) {
        CloseServerGame(1);
        return 255;
    }
    return 0;
}

int JoinRemoteGame(int32_t linkKind, uint32_t address, uint16_t port, const char* password, int resume) {
    NetworkedGameFlag = 1;
    LocalServerFlag = 0;
    ResolveBindAddress();
    return ClientConnect(linkKind, address, port, LiveSettings().game_player_character_name, password, resume) == 0
               ? 0
               : 255;
}

bool ParseConnectAddress(const char* text, char* host, int size, uint16_t defaultPort, uint16_t* port) {
    if (!text || !host || size <= 0 || !port) return false;
    const char* colon = std::strchr(text, ':');
    const size_t hostLength = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
    if (hostLength == 0 || hostLength >= static_cast<size_t>(size)) return false;
    std::memcpy(host, text, hostLength);
    host[hostLength] = 0;
    if (!colon) {
        *port = defaultPort;
        return true;
    }
    int32_t value = 0;
    const char* p = colon + 1;
    if (*p == 0) return false;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > 65535) return false;
    }
    if (value < 1) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}
