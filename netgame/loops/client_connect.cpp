// The client side's start and end: the connect with its ping and the server's description,
// the login, and the end of the client's half of a game.
#include <cstring>

#include "engine/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/pump.h"
#include "foundation/scramble.h"
#include "foundation/settings.h"
#include "flight/services.h"
#include "frontend/services.h"
#include "gui/services.h"
#include "media/services.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"
#include "netgame/client/client_status.h"
#include "netgame/codec.h"
#include "netgame/loops/game_loops.h"
#include "netgame/loops/server_description.h"
#include "netgame/message_kinds.h"
#include "netgame/net_log.h"
#include "netgame/records/records.h"
#include "netgame/scores.h"
#include "platform/clock.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

// Sent as the byte right after kCmLogin, ahead of the login record.
constexpr uint8_t kProtocolVersion = 1;
constexpr int32_t kNewCharacterMoney = 317660;
// In GetCentiseconds ticks, so 5 seconds for each awaited answer, not for the whole connect.
constexpr uint32_t kAnswerWaitTicks = 500;
constexpr int kPingExchanges = 5;
constexpr int32_t kDefaultView = 1;

// The program's translator (ControlData) is made at connect and released at close.
bool g_controlsBuilt = false;
// Set once ClientConnect has acquired the field objects, so that CloseClientGame releases them
// once and only then.
bool g_clientHoldsFieldObjects = false;
bool g_clockOnClient = false;  // a joined game's clock reads the client's own counter

// Fills the whole field: the text is cut to size - 1 bytes and the rest stays zero, so the result
// always ends with a zero byte. Null gives an empty field; size must be at least 1.
void CopyText(char* to, size_t size, const char* from) {
    std::memset(to, 0, size);
    if (from) std::memcpy(to, from, strnlen(from, size - 1));
}

// Waits for one whole packet on the client link: true when one came within the ticks.
bool WaitForPacket(COMM_HANDLE& link, uint32_t ticks) {
    // The unsigned difference below stays right even when the tick counter wraps during the wait.
    const uint32_t start = GetCentiseconds();
    for (;;) {
        PumpMessages();
        const int r = link.Suck();
        if (r > 0) return true;
        // A dead link ends the wait at once instead of using up the full time.
        if (r < 0 || (link.GetState(0) & (kLinkReceiveFailed | kLinkSendFailed)) ||
            !(link.GetState(0) & kLinkConnected))
            return false;
        if (GetCentiseconds() - start > ticks) return false;
        plat::GetClock().Sleep(1);
    }
}

void FillLoginRecord(LoginRecord& login, const char* name, const char* password, int resume) {
    std::memset(&login, 0, sizeof login);
    const SettingsBlock& s = LiveSettings();
    CopyText(login.shipName, sizeof login.shipName, s.game_player_ship_name);
    CopyText(login.playerName, sizeof login.playerName, name);
    login.career = 0;
    login.money = kNewCharacterMoney;
    uint8_t scrambled[kScrambleBytes] = {};
    uint8_t salt[kScrambleBytes] = {};
    int16_t offset = 0;
    // When the password cannot be scrambled, the password, offset and salt all go out as zeros, so
    // no half-filled result reaches the record.
    if (!ScrambleLoginPassword(password, scrambled, &offset, salt)) {
        std::memset(scrambled, 0, sizeof scrambled);
        std::memset(salt, 0, sizeof salt);
        offset = 0;
    }
    std::memcpy(login.password, scrambled, kScrambleBytes);
    login.scrambleOffset = offset;
    std::memcpy(login.salt, salt, kScrambleBytes);
    login.voiceFlag = static_cast<uint8_t>(s.snd_dialog);
    // Walks nine consecutive int32_t settings from gfx_custom_color_red1 on, three for each
    // colour; colour 1 reads elements 3, 4 and 5. The settings block must keep these fields
    // adjacent and in this order.
    const int32_t* colour = &s.gfx_custom_color_red1;
    for (int i = 0; i < 3; ++i)
        login.colours[i] = PaintColour{static_cast<uint8_t>(colour[i * 3]), static_cast<uint8_t>(colour[i * 3 + 1]),
                                       static_cast<uint8_t>(colour[i * 3 + 2]), 0};
    login.team = 0xFFFF;  // none chosen
    login.portrait = 0xFFFF;
    login.returning = static_cast<uint8_t>(resume ? 1 : 0);
    GetSelectedShipDesign(&login.ship);
}

// Undoes a connect that failed after the link opened. The handle is replaced by a fresh one, so a
// later CloseClientGame finds link -1 and sends no goodbye.
void FailConnect(ClientGlobals& c) {
    if (c.link.link != -1) c.link.Close();
    c.link = COMM_HANDLE{};
}

}  // namespace

namespace {

// Five pings over the link: half the mean return time (2..20), or -1; the server clock offset
// goes to offset.
int PingLink(COMM_HANDLE& link, int32_t* offset) {
    int32_t sum = 0;
    for (int i = 0; i < kPingExchanges; ++i) {
        const uint32_t sent = GetCentiseconds();
        link.SendByte(kCmPing);
        SendInt(link, static_cast<int32_t>(sent));
        link.Flush(0);
        if (!WaitForPacket(link, kAnswerWaitTicks)) {
            NetLog("ping: no answer from the server");
            return -1;
        }
        if (link.ReceiveByte() != kSmPing) {
            NetLog("ping: the server answered with another message");
            return -1;
        }
        int32_t serverTick = 0;
        ReceiveInt(link, &serverTick);
        // The server's tick is taken as read halfway through the trip. Sent at 1000, answered at
        // 1008 with server tick 5004: the return time is 8 and the offset 5004 - 1004 = 4000. The
        // last exchange's offset is the one kept.
        const int32_t rtt = static_cast<int32_t>(GetCentiseconds() - sent);
        *offset = serverTick - static_cast<int32_t>(sent + rtt / 2);
        sum += rtt;
        // Leftover bytes would otherwise be read as the start of the next answer.
        link.incoming.Clear();
    }
    // Dividing by 10 averages the five exchanges and halves the result in one step: five return
    // times of 12 ticks sum to 60 and give 6. A sum below 20 is raised to 2.
    int32_t ping = sum / 10;
    if (ping < 2) ping = 2;
    if (ping > 20) ping = 20;
    NetLog("ping: %d ticks", ping);
    return ping;
}

// Asks for the server's description over the link: true with it read.
bool AskDescription(COMM_HANDLE& link, const char* name, ServerDescription& out, int16_t ping) {
    link.SendByte(kCmServerInfo);
    SendString(link, name ? name : "");
    link.Flush(0);
    // The reply is the description itself (no kind byte).
    const bool ok = WaitForPacket(link, kAnswerWaitTicks) && ReadServerDescription(link, out, ping) == 0;
    // Drops what is left of the reply and the overrun mark, read or not, so that the next exchange
    // on this link starts afresh.
    link.incoming.Clear();
    link.ClearOverrun();
    if (!ok) NetLog("connect: the server sent no description");
    return ok;
}

}  // namespace

int PingServer() { return PingLink(Client().link, &Client().serverClockOffset); }

// Uses a link of its own, so the client's link and clock offset in Client() stay untouched. A
// failed ping or a missing description leaves the block null, and the link is closed either way.
uint8_t* QueryServerStats(int32_t linkKind, uint32_t address, uint16_t port, const char* name) {
    COMM_HANDLE link;
    if (link.OpenClient(linkKind, ConnectAddress{address, port, 0}) != 0) return nullptr;
    int ping = 0;
    int32_t offset = 0;
    if (linkKind != kLinkInProcess) ping = PingLink(link, &offset);
    static ServerDescription description;
    uint8_t* block = nullptr;
    if (ping >= 0 && AskDescription(link, name, description, static_cast<int16_t>(ping))) {
        // The block's size depends on the player count, so it can be allocated only after the
        // description has been read.
        block = static_cast<uint8_t*>(DREXL_Alloc(ServerDescriptionBlockBytes(description.playerCount)));
        if (block) WriteServerDescriptionBlock(description, block);
    }
    link.Close();
    return block;
}

// Opens the link, pings and asks for the description (remote only), sends the login, then builds
// the client's state. Failures up to CreateClientState undo what was made so far; nothing after it
// returns an error.
int ClientConnect(int32_t linkKind, uint32_t address, uint16_t port, const char* name, const char* password,
                  int resume) {
    ClientGlobals& c = Client();
    ClearClientProtocolError();
    c.link = COMM_HANDLE{};
    const ConnectAddress where{address, port, 0};
    if (c.link.OpenClient(linkKind, where) != 0) {
        c.link = COMM_HANDLE{};
        return -1;
    }
    const bool remote = linkKind != kLinkInProcess;
    int ping = 0;
    ServerDescription description{};
    // An in-process client skips the ping and keeps offset 0 and ping 0.
    c.serverClockOffset = 0;
    if (remote) {
        ping = PingServer();
        if (ping < 0) {
            FailConnect(c);
            return -1;
        }
        if (!AskDescription(c.link, name, description, static_cast<int16_t>(ping))) {
            FailConnect(c);
            return -1;
        }
    }
    c.ping = ping;
    InFlightWindows = new DWMFreeFloat;

    static LoginRecord login;
    FillLoginRecord(login, name, password, resume);
    c.link.SendByte(kCmLogin);
    c.link.SendByte(kProtocolVersion);
    EncodeLoginRecord(c.link, login);
    // The password text follows the record only for a remote server whose description has
    // storedPlayer unset; the in-process link never carries it.
    if (remote && !description.storedPlayer) SendString(c.link, password ? password : "");
    // Sends one neutral control record for each tick of ping, so a ping of 6 queues six and an
    // in-process client none. pendingControlRecords is set to the same number below, and the two
    // must agree.
    for (int i = 0; i < ping; ++i) {
        c.link.SendByte(kCmControl);
        EncodeControlRecord(c.link, NeutralControlRecord());
    }
    c.link.Flush(0);

    // The login is already flushed here, so a failure has to close the link as well as delete the
    // window stack.
    if (!CreateClientState()) {
        delete InFlightWindows;
        InFlightWindows = nullptr;
        FailConnect(c);
        return -1;
    }
    StoryClientStart();
    InitShipTrails();
    LoadHudTexts();
    ResetMfdPages();
    c.pendingControlRecords = ping;
    c.state->viewMode = kDefaultView;
    ResetPreload();
    c.lastEndOfFrameTick = GetCentiseconds();
    ControlData().Init();
    g_controlsBuilt = true;
    if (RenderDevice) {
        RenderDevice->setVideoMode(1);
        RenderDevice->flushTextures();
    }
    // The effect sprites, fixed models and sounds are loaded before play starts.
    ResetClientStatusSounds();
    PreloadResources();
    if (remote) {
        // Only a remote client puts the game clock on its own counter. With an in-process link the
        // clock already reads the server's counter, set when the server side was set up.
        c.tickCounter = 0;
        GetGameClock().SetCounter(&c.tickCounter);
        g_clockOnClient = true;
    }
    AcquireFieldObjects();
    g_clientHoldsFieldObjects = true;
    return 0;
}

// The flags and the link check let this run after a connect that failed or never happened: each
// part is taken down only if it was set up.
void CloseClientGame() {
    ClientGlobals& c = Client();
    // An open in-game menu leaves the in-flight stack before the stack goes.
    CloseInGameMenu();
    delete InFlightWindows;
    InFlightWindows = nullptr;
    StopFlightRecorder();
    if (g_controlsBuilt) ControlData().Release();
    g_controlsBuilt = false;
    if (c.link.link != -1) {
        // The goodbye goes out only on a live link, and the wait comes before Close so that the
        // server can still read it. A GoodbyeWaitMs of 0 skips the wait.
        if (c.link.GetState(0) & kLinkConnected) {
            c.link.SendByte(kCmLeave);
            c.link.Flush(0);
            if (GoodbyeWaitMs) plat::GetClock().Sleep(GoodbyeWaitMs);
        }
        c.link.Close();
    }
    c.link = COMM_HANDLE{};
    StoryClientEnd();
    FreeShipTrails();
    FreeHudTexts();
    FreeClientState();
    ResetClientLists();
    // A host takes its own client down before its server, so the clock must stay on the server's
    // counter unless this client had moved it.
    if (g_clockOnClient) GetGameClock().SetCounter(nullptr);
    g_clockOnClient = false;
    if (RenderDevice) {
        RenderDevice->setVideoMode(0);
        RenderDevice->flushTextures();
    }
    if (g_clientHoldsFieldObjects) ReleaseFieldObjects();
    g_clientHoldsFieldObjects = false;
}
