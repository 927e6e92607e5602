#pragma once
// Cut-scenes: n = 0 is the intro. Plays to the end, pumping messages itself.
void PlayCutscene(int n);
bool IsCutscenePlaying();
