// The career choice of a new character. The choice screens are not built yet: no career is
// chosen, so the story and free-mode chains start no game.
#include "frontend/services.h"

uint8_t ChosenCareer = 255;

void ChooseCareer(void*) { ChosenCareer = 255; }
