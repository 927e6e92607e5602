#include "frontend/game_start.h"
#include "frontend/main_menu.h"

// The slides and the title sequence are not built yet: the preview returns at once.
bool PlayTitleSequence(void*) { return false; }

// The story opening: until its slides and the first contract come, it starts the story game
// directly.
bool ShowStoryOpening(void* context) { return StartStoryGame(context); }

// The gauntlet's victory slides: nothing to show yet.
void PlayGauntletVictory(void*) {}
