/*
 * Keeps the connected client's tracking screen model and routes four server messages into the
 * story code. Starting registers the handlers and clears the model and the contract listing;
 * ending undoes both. Openings and list picks on the screen go out through one send callback, and
 * the answers come back through the registered handlers. A handler gives 0 once the message is
 * taken and -1 for one it refuses.
 */
#include "story/story_client.h"

#include <vector>

#include "foundation/clocks.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_state.h"
#include "netgame/services.h"
#include "story/contracts.h"

namespace {

TrackingScreenModel g_screen;

// An empty body sends the kind byte alone, so Send is not handed the possibly null data() of an
// empty vector.
void SendToServer(uint8_t kind, const std::vector<uint8_t>& body) {
    COMM_HANDLE& link = Client().link;
    link.SendByte(kind);
    if (!body.empty()) link.Send(body.data(), static_cast<int32_t>(body.size()));
}

}  // namespace

void StoryClientStart() {
    g_screen = TrackingScreenModel{};
    SetServerMessageHandler(86, &ClientReceiveTrackingLog);
    SetServerMessageHandler(135, &ClientReceiveTrackingTargets);
    SetServerMessageHandler(111, &ClientReceiveOpenContracts);
    SetServerMessageHandler(117, &DisplayFullContractInfo);
    ClearClientContractListing();
}

// A slot is emptied only while it still holds the handler set at the start, so one that has been
// replaced since then keeps its new handler.
void StoryClientEnd() {
    if (GetServerMessageHandler(86) == &ClientReceiveTrackingLog) SetServerMessageHandler(86, nullptr);
    if (GetServerMessageHandler(135) == &ClientReceiveTrackingTargets) SetServerMessageHandler(135, nullptr);
    if (GetServerMessageHandler(111) == &ClientReceiveOpenContracts) SetServerMessageHandler(111, nullptr);
    if (GetServerMessageHandler(117) == &DisplayFullContractInfo) SetServerMessageHandler(117, nullptr);
    ClearClientContractListing();
    g_screen = TrackingScreenModel{};
}

TrackingScreenModel& ClientTrackingScreen() { return g_screen; }

void OpenClientTrackingScreen() { OpenTrackingScreen(g_screen, &SendToServer); }

void CloseClientTrackingScreen() { CloseTrackingScreen(g_screen); }

void ClientTrackingListCommand(int list, int notification, int row) {
    TrackingListCommand(g_screen, list, notification, row, &SendToServer);
}

std::vector<ListControlMessage> ClientNewsList(int career) {
    const ClientState* state = Client().state;
    if (!state || !state->newsReceived) return {};
    return NewsListMessages(BuildNewsRows(state->news, state->newsRead, career, GetGameClock().GetEpoch()));
}

int ClientReceiveTrackingLog(COMM_HANDLE& link, uint8_t) {
    int32_t count = 0;
    ReceiveInt(link, &count);
    // The count has to be checked before the loop, because it decides how far reply.entries is
    // filled.
    if (link.Overrun() || count < 0 || count > kTrackingRingSize) {
        NetLog("tracking log of %d entries refused", static_cast<int>(count));
        return -1;
    }
    TrackingLogReply reply;
    reply.count = count;
    for (int i = 0; i < count; ++i)
        if (DecodeTrackingLogEntry(link, reply.entries[i]) != 0) return -1;
    // A nonzero result from ReceiveString does not refuse the message by itself; the link must
    // also have overrun.
    if (ReceiveString(link, reply.shipName, sizeof reply.shipName) != 0 && link.Overrun()) return -1;
    if (ReceiveString(link, reply.secondName, sizeof reply.secondName) != 0 && link.Overrun()) return -1;
    ReceiveTrackingLog(g_screen, reply, GetGameClock().GetEpoch());
    return 0;
}

int ClientReceiveTrackingTargets(COMM_HANDLE& link, uint8_t) {
    int32_t count = 0;
    ReceiveInt(link, &count);
    // A target record is at least its two string lengths and flags: more than the message
    // holds, or than one message may carry, is a protocol error.
    if (link.Overrun() || count < 0 || count > kTrackingTargetsPerMessage || count > link.incoming.Count()) {
        NetLog("tracking targets message of %d records refused", static_cast<int>(count));
        return -1;
    }
    // The records are decoded into a local list first, so a bad record refuses the message before
    // the screen is touched.
    std::vector<TrackingListEntry> targets(static_cast<size_t>(count));
    for (TrackingListEntry& t : targets)
        if (DecodeTrackingListEntry(link, t) != 0) return -1;
    if (!ReceiveTrackingTargets(g_screen, targets)) {
        NetLog("tracking targets past what the screen holds");
        return -1;
    }
    return 0;
}
