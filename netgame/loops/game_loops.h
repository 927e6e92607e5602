#pragma once
// Starting a game, running it and ending it. Every game pairs a server and a client: the
// single-player loop runs both in this process over the in-process link; the host loop runs
// the server for remote clients over TCP (with its own client, or the console in its place);
// the client loop runs only the client of a game served elsewhere. Each loop pumps the window
// messages itself, and one pass of each can run alone (tests run them pass by pass on the
// injectable clock).
#include <cstdint>

// --- Game start (the front end's buttons) -----------------------------------------------------

// A single-player game over the universe already built: 0, or 255 when the local client did
// not connect (the server side is then taken down).
int StartSinglePlayerGame();
// A hosted game: 0, or 255 when the host's own client did not connect.
int StartHostGame();
// Joins the game served at the address (link kind, IPv4 address in network order, port):
// 0, or 255 when the connection failed.
int JoinRemoteGame(int32_t linkKind, uint32_t address, uint16_t port, const char* password, int resume);
// The "host" or "host:port" of the connect setting: the host text into host (size bytes) and the
// port (defaultPort when none is given). False for an empty host, a host that does not fit, or a
// port that is not a number in 1..65535.
bool ParseConnectAddress(const char* text, char* host, int size, uint16_t defaultPort, uint16_t* port);

// --- Server side ------------------------------------------------------------------------------

// Sets up the server side of a game: steps and counters, the game clock on the server's
// counter, the field-object copies, the client slots (net_max_players + 1 when hosting, else 1)
// and the character table.
void ServerInit(int hosting);
// The same for a game about to be loaded from a saved game: the counters are not reset and no
// plots open (the file gives them).
void ServerInitForSavedGame(int hosting);
// After loading: every player ship leaves the universe (with its player character), so that
// each player enters the loaded game anew through player storage.
void RemovePlayerShipsAfterLoad(int hosting);
// Takes the first free slot for this process's own client over the in-process link: 0, or -1.
int OpenLocalClientSlot();
// The TCP port the host listens on: net_game_port, or the port the system chose when it is 0.
uint16_t HostGamePort();
// Takes the server side down: departures, goodbyes to connected clients, slots, field-object
// copies, the character table and the universe.
void CloseServerGame(int hosting);

// --- Client side ------------------------------------------------------------------------------

// Connects this process's client (link kind, address, player name, password, resume flag):
// 0 connected; -1 when the link cannot be opened, the ping fails or the server's description
// does not come.
int ClientConnect(int32_t linkKind, uint32_t address, uint16_t port, const char* name, const char* password,
                  int resume);
// Half the mean return time of five pings in ticks (2..20), or -1 on a link error or silence.
int PingServer();
// The server's description for the join screen, in its block form (a block of the cache the
// caller frees with DREXL_Free), or null when the server cannot be reached; the link is closed
// again.
uint8_t* QueryServerStats(int32_t linkKind, uint32_t address, uint16_t port, const char* name);
// Takes the client side down: a goodbye when connected, the link, the mirror and the state,
// the field-object copies.
void CloseClientGame();

// --- The loops --------------------------------------------------------------------------------

// Each returns when the game has ended and both sides are taken down.
void RunSinglePlayerLoop();
void RunHostLoop();
void RunClientLoop();

// One pass of a loop: 1 to go on, 0 when the game has ended (the caller then ends the loop).
// Begin* clears the quit flag (and opens the host's sockets); End* takes the game down.
void BeginSinglePlayerLoop();
int RunSinglePlayerPass();
void EndSinglePlayerLoop();
void BeginHostLoop();
int RunHostPass();
void EndHostLoop();
void BeginClientLoop();
int RunClientPass();
void EndClientLoop();

// How long CloseServerGame and CloseClientGame wait after their goodbyes, in milliseconds, so
// that the peer can still read them (tests shorten it).
extern uint32_t GoodbyeWaitMs;
