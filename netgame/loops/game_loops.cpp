// The single-player, host and client loops, each split into its start, one pass and its end.
#include "netgame/loops/game_loops.h"

#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/gamespy.h"
#include "netgame/loops/game_state.h"
#include "netgame/loops/lan_query.h"
#include "netgame/record_codec.h"
#include "netgame/server/server.h"
#include "netgame/server_console.h"
#include "netgame/sockets.h"
#include "universe/services.h"

namespace {

constexpr uint8_t kControlRequest = 24;

uint16_t g_udpPort = 0;
bool g_udpOpen = false;

// The step bookkeeping and the wait that close the server's half of a pass.
void StepAndWait() {
    AdvanceSimSteps();
    Sim().frame = static_cast<uint32_t>(PassCount);
    ProfileSection idle(3);
    PaceFrame();
}

// One pass of a loop as one frame of the profiler.
struct ProfiledPass {
    ProfiledPass() { FrameProfiler.BeginFrame(); }
    ~ProfiledPass() { FrameProfiler.EndFrame(); }
};

int ProfiledServerFrame(int hosting) {
    ProfileSection sim(0);
    return ServerFrame(hosting);
}

int ProfiledGameClient(int remote) {
    ProfileSection sim(0);
    return GameClient(remote);
}

// While the client loop waits out its frame: once per tick, when a control record is ready,
// answer the server's request for it.
void AnswerControlRequests() {
    ClientGlobals& c = Client();
    if (!c.state) return;
    uint32_t lastPoll = GetCentiseconds() - 1;
    while (static_cast<int32_t>(GetCentiseconds()) - FrameStart < kFrameTicks) {
        const uint32_t now = GetCentiseconds();
        if (now != lastPoll && c.state->controlReady) {
            lastPoll = now;
            if (c.link.incoming.Count() == 0) c.link.Suck();
            if (c.link.PeekByte() == kControlRequest) {
                c.link.ReceiveByte();
                SendClientControlRecord(c.link, c.state->control);
                c.state->controlReady = 0;
            }
        }
    }
    FrameStart = static_cast<int32_t>(GetCentiseconds());
}

// The end of the client's half shared by the client loop and a host with its own client.
void TakeClientDown() {
    CloseInterfaceAtGameEnd();
    CloseClientGame();
}

}  // namespace

void BeginSinglePlayerLoop() { QuitGameFlag = 0; }

int RunSinglePlayerPass() {
    ProfiledPass pass;
    PumpMessages();
    if (ProfiledServerFrame(0) == 0) return 0;
    StepAndWait();
    return ProfiledGameClient(0) != 0 ? 1 : 0;
}

void EndSinglePlayerLoop() {
    CloseServerGame(0);
    CloseInterfaceAtGameEnd();
    CloseClientGame();
}

void RunSinglePlayerLoop() {
    BeginSinglePlayerLoop();
    while (RunSinglePlayerPass()) {
    }
    EndSinglePlayerLoop();
}

void BeginHostLoop() {
    QuitGameFlag = 0;
    const int32_t setting = LiveSettings().net_game_port;
    g_udpPort = setting ? static_cast<uint16_t>(setting) : HostGamePort();
    g_udpOpen = OpenUdpSocket(g_udpPort) >= 0;
    StartGameSpyReporting();
    if (LiveSettings().net_dedicatedserver == kServerConsole && TheServerConsole) TheServerConsole->PrintStartText();
}

int RunHostPass() {
    ProfiledPass pass;
    PumpMessages();
    if (g_udpOpen) AnswerLanQuery(g_udpPort);
    if (GameSpyReporter* reporter = TheGameSpyReporter()) reporter->Serve();
    if (ProfiledServerFrame(1) == 0) return 0;
    StepAndWait();
    if (LiveSettings().net_dedicatedserver == kServerConsole) {
        if (TheServerConsole) TheServerConsole->Frame();
        if (QuitGameFlag) return 0;
    } else if (ProfiledGameClient(1) == 0) {
        return 0;
    }
    EncodedBitCount = 0;
    return 1;
}

void EndHostLoop() {
    if (LiveSettings().net_dedicatedserver != kServerConsole) TakeClientDown();
    else if (TheServerConsole) TheServerConsole->PrintText("CloseGame");
    if (g_udpOpen) CloseUdpSocket(g_udpPort);
    g_udpOpen = false;
    CloseServerGame(1);
}

void RunHostLoop() {
    BeginHostLoop();
    while (RunHostPass()) {
    }
    EndHostLoop();
}

void BeginClientLoop() { QuitGameFlag = 0; }

int RunClientPass() {
    ProfiledPass pass;
    PumpMessages();
    if (!Client().state || Client().state->cutsceneFilm == kNoFilm) {
        ProfileSection idle(3);
        AnswerControlRequests();
    }
    return ProfiledGameClient(1) != 0 ? 1 : 0;
}

void EndClientLoop() { TakeClientDown(); }

void RunClientLoop() {
    BeginClientLoop();
    while (RunClientPass()) {
    }
    EndClientLoop();
}
