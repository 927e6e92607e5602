#pragma once
// The audio layer: sound effects, streams, capture and the music "disc".
#include <cstdint>



// The music track table: entry i is a track number, or for the groups 0..8 the first track in
// the low byte and the last in the high byte. Filled at start-up, read by ACIPlayMusic.
extern uint16_t MusicTrackTable[32];

// 0 started; -2 the sound device cannot be reached (the game runs silent); -1 other failure.
int ACIInit(int mode, int rate, int bits);
void ACIShutdown();
void ACIRecordInit(int milliseconds);
void ACIRecordClose();
void ACIMusicOn();
void ACIMusicOff();
void ACISetCDVolume(int volume);
void ACIEnableFX();
void ACIDisableFX();
void ACISetFXVolume(int volume);
void ACIStreamInit();
void ACIPlayMusic(int group, int flag);
void ACIReplayCD();
