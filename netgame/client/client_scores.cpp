// The client's player list (48) and score list (108, 109): read bounded, kept sorted as the
// server sorts, so that a change's index finds the same row on both ends.
#include <cstring>

#include "flight/services.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/net_log.h"
#include "netgame/scores.h"

namespace {

ClientPlayerList g_players;
ClientScoreList g_scores;

// Flagging the link as overrun, besides returning -1, makes a bad value count like a message cut
// short: a later link.Overrun() test sees it too.
int ProtocolError(COMM_HANDLE& link, const char* what, int32_t value) {
    NetLog("server message refused: %s %d", what, static_cast<int>(value));
    link.FlagOverrun();
    return -1;
}

}  // namespace

ClientPlayerList& ClientPlayers() { return g_players; }
ClientScoreList& ClientScores() { return g_scores; }

void FreeClientScoreList() {
    // Raised, not set back to 0, so a version number noted before the clear no longer matches.
    ++g_scores.version;
    g_scores.present = false;
    g_scores.flag = 0;
    g_scores.entries.clear();
    g_scores.entries.shrink_to_fit();
}

int ClientReceivePlayerList(COMM_HANDLE& link) {
    g_players.arrived = 1;
    int16_t count = 0;
    ReceiveShort(link, &count);
    if (link.Overrun()) return -1;
    if (count < 0 || count > kMaxListedPlayers) return ProtocolError(link, "player list count", count);
    if (count > 0) {
        // Names and flags go into locals first, so a message that breaks off among them returns -1
        // with the old list still whole.
        NameRecord names[kMaxListedPlayers];
        for (int i = 0; i < count; ++i)
            if (DecodeNameRecord(link, names[i]) != 0) return -1;
        uint8_t personal[kMaxListedPlayers], blocked[kMaxListedPlayers];
        link.Receive(personal, count);
        link.Receive(blocked, count);
        if (link.Overrun()) return -1;
        g_players.count = count;
        std::memcpy(g_players.names, names, sizeof names[0] * static_cast<size_t>(count));
        std::memcpy(g_players.personalFlags, personal, static_cast<size_t>(count));
        std::memcpy(g_players.blockFlags, blocked, static_cast<size_t>(count));
        g_players.ownPersonal = link.ReceiveByte();
        g_players.ownNews = link.ReceiveByte();
    } else {
        g_players.count = 0;
    }
    return link.Overrun() ? -1 : 0;
}

int ClientReceiveScoreList(COMM_HANDLE& link) {
    const uint8_t flag = link.ReceiveByte();
    int32_t count = 0;
    ReceiveInt(link, &count);
    if (link.Overrun()) return -1;
    // Tested before the vector is sized, so a negative or huge count never asks for memory.
    if (count < 0 || count > kMaxListedPlayers) return ProtocolError(link, "score list count", count);
    std::vector<ScoreEntry> entries(static_cast<size_t>(count));
    for (ScoreEntry& e : entries) {
        if (DecodeScoreEntry(link, e) != 0) return -1;
        e.name[sizeof e.name - 1] = 0;
    }
    SortScoreList(entries);
    // Reached only when each entry has decoded; a failure above leaves the old list and its
    // version in place.
    g_scores.entries = std::move(entries);
    g_scores.present = true;
    g_scores.flag = flag;
    ++g_scores.version;
    if (flag == 1) RequestInterface(108, 1);
    return 0;
}

// The index counts rows in the order before this change, so the row is changed first and the list
// sorted afterwards. Without the sort the next index could hit another row.
int ClientApplyScoreChange(COMM_HANDLE& link) {
    int32_t index = 0, points = 0;
    ReceiveInt(link, &index);
    ReceiveInt(link, &points);
    if (link.Overrun()) return -1;
    // Both values are already read at this point, so returning without a list keeps the link in
    // step.
    if (!g_scores.present) return 0;
    if (index < 0 || index >= static_cast<int32_t>(g_scores.entries.size()))
        return ProtocolError(link, "score change index", index);
    ScoreEntry& e = g_scores.entries[static_cast<size_t>(index)];
    // Summed in 64 bits and held at the limits: 2147483600 + 100 gives 2147483700, which is stored
    // as 2147483647.
    const int64_t sum = int64_t{e.score} + points;
    e.score = sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum));
    SortScoreList(g_scores.entries);
    ++g_scores.version;
    return 0;
}

void ResetClientLists() {
    g_players = ClientPlayerList{};
    FreeClientScoreList();
}
