// Films played between the menu and a game. Playback comes with the film files; until then
// every film counts as missing and is skipped.
#include "media/services.h"

void PlayFilm(const char*) {}
