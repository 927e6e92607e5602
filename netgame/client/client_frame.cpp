/*
 * Runs one client frame as a loop of passes that pump window messages, pull bytes from the link
 * and hand each server message to the handler registered for its kind. Bytes are consumed strictly
 * in order, and the end-of-frame message leaves the loop for the frame work, so whatever was
 * queued behind it waits for the next call. ClientGlobals and ClientState carry the shared state:
 * a control record built by the frame work stays marked ready on a remote link, and the counters
 * of outstanding records limit unasked sends. Every way out other than the frame work returns 0.
 */
#include "netgame/client/client_frame.h"

#include <algorithm>
#include <cstdio>

#include "engine/services.h"
#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/pump.h"
#include "media/services.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"
#include "netgame/comm_handle.h"
#include "netgame/loops/game_state.h"
#include "netgame/message_kinds.h"
#include "netgame/net_log.h"
#include "platform/clock.h"

namespace {

// Bounds of the in-process client's wait for an end-of-frame message.
constexpr int kInProcessIdlePasses = 1000;
// Either bound alone ends the wait: more than 1000 empty passes in a row, or more than 2000
// milliseconds since the wait began.
constexpr uint32_t kInProcessWaitMs = 2000;

// Null selects BasicClientFrameWork at the end-of-frame message.
ClientFrameWorkFn g_frameWork = nullptr;
ClientControlSource g_controlSource = nullptr;
// Keeps its text after the game has ended, until it is cleared or a later error replaces it.
std::string g_protocolError;
Stopwatch g_governor;
bool g_governorMade = false;

// Returns 0 so that GameClient can pass the result straight on as its own "end the game".
int EndForProtocolError(const char* what, int kind) {
    char text[160];
    std::snprintf(text, sizeof text, "server message %d %s: connection ended", kind, what);
    g_protocolError = text;
    NetLog("client: %s", text);
    return 0;
}

// A reason without a case leaves GameEndReason as it was.
void SetGameEndFromReason(uint8_t reason) {
    switch (reason) {
        case 5: GameEndReason = kEndBadPassword; break;
        case 6: GameEndReason = kEndBadVersion; break;
        case 92: GameEndReason = kEndBadShip; break;
        case 4: GameEndReason = kEndKicked; break;
        case 7: GameEndReason = kEndBadName; break;
        case 8: GameEndReason = kEndBusy; break;
        case 95: GameEndReason = kEndCareerLimits; break;
        case 9: GameEndReason = kEndServerFull; break;
        default: break;
    }
}

void GovernFrameRate(int remote) {
    ClientGlobals& c = Client();
    if (!g_governorMade) {
        g_governor.Start("Client Governor");
        g_governorMade = true;
    }
    // Only remote games with a nonzero rate are held back. The integer division works in
    // hundredths of a second: a rate of 30 gives 100 / 30 = 3, so at least 0.03 seconds pass
    // between frames.
    if (remote && c.governorRate) {
        const uint32_t need = (Stopwatch::TicksPerSecond() / 100) * (100u / c.governorRate);
        while (g_governor.Elapsed() < need) {
        }
    }
    // Restarting after the wait makes the frame's own work count towards the next interval.
    g_governor.Restart();
}

}  // namespace

void SetClientFrameWork(ClientFrameWorkFn work) { g_frameWork = work; }
void SetClientControlSource(ClientControlSource source) { g_controlSource = source; }
ClientControlSource GetClientControlSource() { return g_controlSource; }
const std::string& ClientProtocolError() { return g_protocolError; }
void ClearClientProtocolError() { g_protocolError.clear(); }

int BasicClientFrameWork(int) {
    ClientGlobals& c = Client();
    ClientState& s = *c.state;
    if (QuitGameFlag) return 0;
    s.control.transmit = 0;
    // While a record still waits for the server's request no new one is built, and the control
    // source is not asked.
    if (!s.controlReady) {
        ControlRecord record = NeutralControlRecord();
        if (s.interfaceState == 0 && s.chatMode == 0 && g_controlSource) g_controlSource(record);
        s.control = record;
        if (c.link.GetLinkKind() == kLinkInProcess) {
            SendClientControlRecord(c.link, s.control);
        } else if (c.lagging) {
            // A lagging link skips one hand-over: the record is not marked ready, so the next
            // frame builds a newer one.
            c.lagging = 0;
        } else {
            s.controlReady = 1;
        }
    }
    // Guards the division below when the server reported no steps.
    const int32_t divisor = c.ownShip.own.stepsBefore > 0 ? c.ownShip.own.stepsBefore : 1;
    for (int i = 0; i < c.mirrorCount; ++i) {
        if (c.mirror[i].id < 0) continue;
        for (int a = 0; a < 3; ++a) {
            // The product is taken in 64 bits before dividing. A move of 30 units over 3 steps
            // gives 30 * 256 / 3 = 2560, which is 10 units per step in 1/256 units.
            const int64_t moved = static_cast<int64_t>(c.mirror[i].position[a]) - s.previousPosition[i][a];
            s.stepVelocity[i][a] = static_cast<int32_t>(moved * 256 / divisor);
            s.previousPosition[i][a] = c.mirror[i].position[a];
        }
    }
    RecordClientFrame();
    // Polls the open interface (until the full frame work does it in its own step).
    PollOpenInterface();
    // The flight view, unless an interface, view 15 or a cut-scene film holds the screen or the
    // game is ending.
    if (s.interfaceState == 0 && s.currentInterface == 0 && s.viewMode != 15 && s.cutsceneFilm == kNoFilm &&
        !QuitGameFlag && ScreenWidth > 0)
        DrawUniverseClient(0, 0, ScreenWidth, ScreenHeight, BeginUniverseScene, EndUniverseScene, 1);
    CloseInterfaceAtFrameEnd();
    return 1;
}

int GameClient(int remote) {
    ClientGlobals& c = Client();
    if (!c.state) return 0;
    ClientState& s = *c.state;
    COMM_HANDLE& link = c.link;
    GovernFrameRate(remote);
    ++c.frameCount;
    c.tickCounter += c.ownShip.own.steps;
    if (RecordFrame* f = RecordingFrame()) f->Begin(std::min<int>(c.ownShip.own.steps, 6));
    if (s.interfaceState == 1 || s.interfaceState == 10)
        for (uint8_t& f : s.navUpdated) f = 0;
    s.cargoScanFlag = 0;
    if (s.interfaceState == 1 || s.interfaceState == 10 || c.interfaceCloseAsked) {
        c.interfaceCloseAsked = 0;
        // States 1 and 10 are dropped before any message is read, 10 to 6 and the others to 0, so
        // they last only if something sets them again during this frame.
        s.interfaceState = s.interfaceState == 10 ? 6 : 0;
    }

    // In-process the server runs between client frames, in this thread: when what it sent holds
    // no end-of-frame message, waiting cannot bring one. The wait is bounded, then the game
    // ends with a logged protocol error.
    const uint32_t waitStart = plat::GetClock().Milliseconds();
    int idlePasses = 0;
    for (int pass = 0;; ++pass) {
        if (!remote &&
            (idlePasses > kInProcessIdlePasses || plat::GetClock().Milliseconds() - waitStart > kInProcessWaitMs)) {
            g_protocolError = "no end-of-frame message came over the in-process link: game ended";
            NetLog("client: %s", g_protocolError.c_str());
            return 0;
        }
        // Only the second pass sends unasked, that is, when the first pass did not reach an
        // end-of-frame message. Fewer than 20 records may be outstanding and more than 100 frames
        // must have passed since the last such send.
        if (pass == 1 && c.pendingControlRecords < kMaxUnaskedOutstanding &&
            c.frameCount - c.lastUnaskedSendFrame > kUnaskedFrameGap) {
            c.lastUnaskedSendFrame = c.frameCount;
            SendClientControlRecord(link, NeutralControlRecord());
        }
        PumpMessages();
        int pulled = 0;
        if (link.GetState(0) & kLinkConnected) {
            int r;
            while ((r = link.Suck()) > 0) {
            }
            if (r < 0) pulled = -1;
            if (link.IsBehind() && c.pendingControlRecords > 2 &&
                c.frameCount - c.lastUnaskedSendFrame > kUnaskedFrameGap && pass == 0) {
                // The frame work reads this flag and holds back one control record.
                c.lagging = 1;
                c.lastUnaskedSendFrame = c.frameCount;
                --c.pendingControlRecords;
            }
        }
        const int32_t state = link.GetState(0);
        if (!(state & kLinkConnected)) return 0;
        // 1500 hundredths of a second, so 15 seconds of silence end a remote game.
        if (remote && GetCentiseconds() - c.lastEndOfFrameTick > kClientSilenceTicks) return 0;
        if (link.linkBroken) {
            // Framing failed: nothing more can be read from this link.
            g_protocolError = "the game link's framing failed: connection ended";
            NetLog("client: %s", g_protocolError.c_str());
            return 0;
        }
        if ((state & kLinkReceiveFailed) || pulled < 0) {
            // The mirror is reset before the resync byte goes out, so that the server's answer
            // meets an empty state. The errors are cleared first because the next pass tests the
            // same bits again.
            ResetClientState();
            link.ClearErrors();
            link.SendByte(kCmResync);
            link.Flush(0);
            continue;
        }
        if (state & kLinkSendFailed) {
            link.ClearErrors();
            // The last control record is sent again after the send error is cleared.
            SendClientControlRecord(link, s.control);
            continue;
        }
        if (link.incoming.Count() == 0) ++idlePasses;
        while (link.incoming.Count() > 0) {
            // Any received byte restarts the idle count; only consecutive empty passes add up.
            idlePasses = 0;
            const uint8_t kind = link.ReceiveByte();
            if (kind == kSmEndOfFrame) {
                if (c.pendingControlRecords > 0) --c.pendingControlRecords;
                c.lastEndOfFrameTick = GetCentiseconds();
                return g_frameWork ? g_frameWork(remote) : BasicClientFrameWork(remote);
            }
            if (kind == kSmGoodbye) {
                const uint8_t reason = link.ReceiveByte();
                SetGameEndFromReason(reason);
                CloseInterfaceAtGameEnd();
                return 0;
            }
            const ServerMessageHandler handler = GetServerMessageHandler(kind);
            if (!handler) return EndForProtocolError("has no handler on the client", kind);
            // A handler's 0 is not enough: a message that read past the received data is refused
            // as well.
            if (handler(link, kind) != 0 || link.Overrun())
                return EndForProtocolError("does not fit the client's picture", kind);
        }
    }
}
