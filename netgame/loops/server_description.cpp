/*
 * Turns a server's description from link messages into a struct, and the struct into a byte block
 * with fixed offsets. The reader checks the player count; the writer does not, so it needs a count
 * within 0..64 and a buffer sized for it.
 */
#include "netgame/loops/server_description.h"

#include <cstring>

#include "netgame/codec.h"
#include "netgame/comm_handle.h"

namespace {

// A string of the wire cut to a field of size bytes (closed by a zero byte); false when the
// message runs short.
bool ReadCutString(COMM_HANDLE& link, char* field, int size) {
    int16_t n = 0;
    ReceiveShort(link, &n);
    std::memset(field, 0, static_cast<size_t>(size));
    // A length of -1 stands for an empty string: the field stays all zero.
    if (n == -1) return !link.Overrun();
    // A length beyond the bytes waiting marks the link as overrun before anything is read.
    if (n < 0 || n > link.incoming.Count()) {
        link.FlagOverrun();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        const uint8_t b = link.ReceiveByte();
        // Bytes that do not fit are still taken off the link, so the next field starts in the
        // right place. A 35-character name in a 30-byte field keeps 29.
        if (i < size - 1) field[i] = static_cast<char>(b);
    }
    return !link.Overrun();
}

// Low byte first: 300 is stored as 2C 01.
void Put16(uint8_t* at, int16_t v) {
    at[0] = static_cast<uint8_t>(v & 0xFF);
    at[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

int ReadServerDescription(COMM_HANDLE& link, ServerDescription& d, int16_t ping) {
    std::memset(&d, 0, sizeof d);
    d.ping = ping;
    if (!ReadCutString(link, d.serverName, sizeof d.serverName)) return -1;
    if (!ReadCutString(link, d.gameText, sizeof d.gameText)) return -1;
    ReceiveShort(link, &d.playerCount);
    d.teamCount = link.ReceiveByte();
    link.Receive(d.teamMembers, sizeof d.teamMembers);
    d.teamsEven = link.ReceiveByte();
    d.dedicated = link.ReceiveByte();
    d.maxPlayers = link.ReceiveByte();
    d.storedPlayer = link.ReceiveByte();
    d.gameType = link.ReceiveByte();
    // Must come before the loop, because the count indexes the fixed players array.
    if (link.Overrun() || d.playerCount < 0 || d.playerCount > kMaxDescribedPlayers) return -1;
    for (int i = 0; i < d.playerCount; ++i) {
        DescribedPlayer& p = d.players[i];
        if (!ReadCutString(link, p.name, sizeof p.name)) return -1;
        ReceiveShort(link, &p.ping);
        ReceiveShort(link, &p.score);
        p.team = link.ReceiveByte();
    }
    return link.Overrun() ? -1 : 0;
}

void WriteServerDescriptionBlock(const ServerDescription& d, uint8_t* out) {
    std::memset(out, 0, static_cast<size_t>(ServerDescriptionBlockBytes(d.playerCount)));
    // Copies one byte less than the field, so the zero from the memset always closes the text.
    std::memcpy(out, d.serverName, 40);
    std::memcpy(out + 41, d.gameText, 79);
    Put16(out + 121, d.playerCount);
    Put16(out + 123, d.ping);
    out[125] = d.teamCount;
    std::memcpy(out + 126, d.teamMembers, 8);
    out[134] = d.teamsEven;
    out[135] = d.dedicated;
    out[136] = d.maxPlayers;
    // The block holds these two flags in the opposite order to the link message.
    out[137] = d.gameType;
    out[138] = d.storedPlayer;
    for (int i = 0; i < d.playerCount; ++i) {
        // Player 1 starts at 174, with ping at 204, score at 206 and team at 208.
        uint8_t* p = out + 139 + 35 * i;
        std::memcpy(p, d.players[i].name, 29);
        Put16(p + 30, d.players[i].ping);
        Put16(p + 32, d.players[i].score);
        p[34] = d.players[i].team;
    }
}
