#pragma once
// What other subsystems call of the front end.

// The whole front end: runs the main menu and everything started from it, and returns when
// the player leaves the game.
void RunMainMenu();
// Start a new server game from the settings and, when hosting starts, run the host loop until
// the game ends.
void StartServerFromSettings();
// Copies the selected ship design (game_ship) into out (948 bytes): designs 0 to 8 are the
// presets of resource 10146.
struct ShipDescription;
void GetSelectedShipDesign(ShipDescription* out);
