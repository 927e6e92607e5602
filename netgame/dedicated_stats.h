#pragma once
// The server statistics window (interface 8): what a host who watches instead of flying (server
// mode 0) sees over background 10154: the server's figures, the playing clients with kick and
// ban, the message log, a line to every player, save and close. Closing it ends the game.
#include <string>

class Window;
struct PlayingClient;

void OpenDedicatedStats();
void CloseDedicatedStats();
// One client frame: the window is stepped when the mouse moved or a button is down, and at
// least every 49 polls. 1 when the window has closed (the interface then falls back).
int PollDedicatedStats();
// Fills the in-flight interface table's row 8 with the window.
void InstallDedicatedStatsScreen();
// The save window the save button opens ("IDD_MAIN_SAVE", owned by the caller; null when saving
// is not possible now). The front end's save screen is put here at start-up.
using StatsSaveWindowFactory = Window* (*)(const char* name, Window* caller);
void SetStatsSaveWindowFactory(StatsSaveWindowFactory factory);

// The player list's row of a playing client: name, ping, frags and team as the console lists them.
std::string PlayerListRow(const PlayingClient& client);
