#include "media/cutscene.h"

// No cut-scene films are in the data set: a cut-scene ends at once.
void PlayCutscene(int) {}
bool IsCutscenePlaying() { return false; }
