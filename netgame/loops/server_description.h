#pragma once
// The server's description (its answer to message 40): name, game text, players and teams, as
// the join screen and the connect read it.
#include <cstdint>

struct COMM_HANDLE;

// Players the description holds at most (a longer list refuses it).
constexpr int kMaxDescribedPlayers = 64;

struct DescribedPlayer {
    char name[30];
    int16_t ping;
    int16_t score;
    uint8_t team;  // 255 without teams
};

struct ServerDescription {
    char serverName[41];
    char gameText[80];
    int16_t playerCount;
    int16_t ping;  // measured by this client
    uint8_t teamCount;
    uint8_t teamMembers[8];
    uint8_t teamsEven;
    uint8_t dedicated;
    uint8_t maxPlayers;
    uint8_t gameType;
    uint8_t storedPlayer;
    DescribedPlayer players[kMaxDescribedPlayers];
};

// Reads the description after its kind byte. Strings longer than their fields are cut; a
// player count outside 0..64 or a message that runs short refuses it: -1. Else 0.
int ReadServerDescription(COMM_HANDLE& link, ServerDescription& out, int16_t ping);

// Bytes of the block form for n players: 139 + 35 n.
constexpr int32_t ServerDescriptionBlockBytes(int n) { return 139 + 35 * n; }
// Writes the block form (server name at 0, game text at 41, player count at 121, ping at 123,
// team count at 125, team counts at 126, the flags teams-even, dedicated, max players, game
// type, stored player at 134..138, then 35 bytes a player) into out, which holds
// ServerDescriptionBlockBytes(playerCount) bytes.
void WriteServerDescriptionBlock(const ServerDescription& d, uint8_t* out);
