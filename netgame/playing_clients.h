#pragma once
// The playing clients of a hosted game: the slots in the game whose player object is not a
// spectator, in slot order, with what the server's reports show of each (the console's user
// list, the statistics window, the GameSpy player list).
#include <string>
#include <vector>

struct PlayingClient {
    int slot = -1;
    std::string name;      // the ship object's name
    int ping = 0;          // (latest - previous ping stamp) x 10
    int frags = -1;        // the team member's score, else the character's frags, else -1
    std::string team;      // the team colour's wording ("None"'s without a team manager)
    int career = -1;       // the character's career byte, -1 without a character
};

std::vector<PlayingClient> PlayingClients();
// Playing client number n (from 0), or -1 when there is none.
int PlayingClientSlot(int n);
// A server message to every player (the console's and the statistics window's chat line).
void BroadcastToPlayers(const char* text);
