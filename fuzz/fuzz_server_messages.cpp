// libFuzzer entry point: arbitrary client messages read by the server's message loop for one
// slot, either joined (after a proper login) or not yet logged in (the first byte chooses).
// No input may reach a fatal error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "netgame/inprocess_link.h"
#include "netgame/loops/server_standins.h"
#include "netgame/message_kinds.h"
#include "netgame/server/client_messages.h"
#include "netgame/server/comm_channels.h"
#include "netgame/server/docking_server.h"
#include "netgame/server/market_server.h"
#include "netgame/server/navigation.h"
#include "netgame/server/player_messages.h"
#include "netgame/server/server.h"
#include "netgame/server/trade_session.h"
#include "netgame/server/ship_services.h"
#include "netgame/services.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

[[noreturn]] void AbortOnFatal(int) { std::abort(); }

// A fresh universe and server per input, taken down again after it.
void StartGame() {
    if (!DREXL_IsStarted()) {
        DREXL_Init(1024, 262144, 4096, nullptr);
        SetFatalExitHook(&AbortOnFatal);
        SetNetLogSink([](const std::string&) {});
        InstallGeneratedTrigTables();
    }
    CreateGenerationTable();
    Sim() = SimContext{};
    Sim().universe = new ObjectRegistry;
    InitCharacterDatabase();
    ServerCreateSlots(2);
    InstallServerStandIns();
    InstallStoryRequestHandlers();
    InstallPlayerMessageHandlers();
    InstallNavigationHandlers();  // selection 31, lock 34 and the map opening 96
    InstallCommChannels();  // the channel messages 35, 123, 138 and 153 read their own parts
    InstallDockingServer();  // hails, comm commands, AUX keys and repair list, launch
    InstallMarketServer();  // the base questions
    InstallTradeSessionHandlers();  // trades, repairs, outfitting and the loadout read their own parts
    InstallShipServices();  // the ship's answers, stored ships 81-84, preset ship 126, launch check 144
}

void EndGame() {
    ResetTradeSessions();
    ServerFreeSlots();
    RemoveServerStandIns();
    RemoveStoryRequestHandlers();
    ResetServerHooks();
    ResetPilotClientLink();
    ResetTickServices();
    DestroyGameUniverse();
    FreeCharacterDatabase();
}

// Moves what the handle queued for sending into its own incoming queue.
void Loop(COMM_HANDLE& h) {
    std::vector<uint8_t> bytes(static_cast<size_t>(h.outgoing.Count()));
    if (!bytes.empty()) h.outgoing.Get(bytes.data(), static_cast<int32_t>(bytes.size()));
    h.incoming.Put(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    StartGame();
    ClientSlot* s = GetClientSlot(0);
    ResetClientSlot(*s);
    s->link = COMM_HANDLE{};
    if (s->link.OpenServer(kLinkInProcess, 0) != 0) {
        EndGame();
        return 0;
    }
    COMM_HANDLE client;
    if (client.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}) != 0) {
        s->link.CloseWaiting();
        EndGame();
        return 0;
    }
    s->state = kSlotConnected;
    s->control = NeutralControlRecord();
    if (data[0] & 1) {
        static LoginRecord login{};
        s->link.SendByte(kCmLogin);
        s->link.SendByte(1);
        EncodeLoginRecord(s->link, login);
        Loop(s->link);
        ReadClientMessages(0);
        s->link.outgoing.Clear();
    }
    // The rest arrives in pieces no longer than the queue takes.
    size_t at = 1;
    while (at < size && s->state != kSlotFree && s->link.link != -1) {
        const int32_t room = s->link.incoming.size - 1 - s->link.incoming.Count();
        const size_t n = size - at < static_cast<size_t>(room) ? size - at : static_cast<size_t>(room);
        if (n == 0) break;
        s->link.incoming.Put(data + at, static_cast<int32_t>(n));
        at += n;
        for (int guard = 0; guard < 64 && s->state != kSlotFree && s->link.incoming.Count() > 0; ++guard) {
            if (ReadClientMessages(0) == MessageLoopEnd::SlotGone) break;
            s->link.outgoing.Clear();
        }
    }
    if (s->state != kSlotFree) ServerClientLeave(0);
    if (s->link.link != -1) s->link.Close();
    s->link = COMM_HANDLE{};
    client.Close();
    EndGame();
    return 0;
}
