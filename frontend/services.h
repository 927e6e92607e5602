#pragma once
// What other subsystems call of the front end.

// The whole front end: runs the main menu and everything started from it, and returns when
// the player leaves the game.
void RunMainMenu();
// Start a new server game from the settings and, when hosting starts, run the host loop until
// the game ends.
void StartServerFromSettings();
