#pragma once
// What other subsystems call of the front end.
#include <cstdint>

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

// ---- The in-game menu (the main menu's panel on its in-game page, over the flight view) ----

// Opens the menu in a new window manager made current on the in-flight stack (context: the
// pointer record of the base screen that opens it, or null for the flight view's own).
void OpenInGameMenu(void* context);
// One step of the menu: 1 when the player went back to the game (the menu has stopped and the
// screen-ended flag is raised), 0 otherwise; "End game" sets the game's end request instead.
int PollInGameMenu();
// Frees the menu, makes the earlier manager current again and rebuilds the control bindings.
void CloseInGameMenu();
// Whether the in-game menu is open.
bool InGameMenuOpen();
// Fills the in-flight interface table's in-game menu row with the three operations above
// (start-up).
void InstallFrontEndScreens();

// ---- The medals screen (opened from the personal information screen) ----

// Opens the medals of a character: career 7 shows the Earth medals, any other the Mars ones;
// medals[n - 1] == 0 hides medal n.
void OpenMedalsScreen(void* context, uint8_t career, const uint8_t medals[8]);
// One step; true when the player left the screen.
bool PollMedalsScreen();
void CloseMedalsScreen();

// ---- The career choice ----

// The chosen career: 1 pirates, 2 mercenaries, 7 Earth, 8 Mars, 255 none chosen.
extern uint8_t ChosenCareer;
// Lets the player choose a career and sets ChosenCareer (255 when backed out).
void ChooseCareer(void* context);
