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

// Plays a 2-D sound (volume 0..128, pan -64..64), or updates the live one with the same key
// (key -1: no key). Returns the channel, or -1 when nothing plays.
int ACIPlaySound(uint32_t id, int frequency, int volume, int pan, int priority, uint32_t key,
                 int absoluteVolume);
// Updates the live 2-D sound with that key; channel or -1.
int ACIUpdateSound(int frequency, int volume, int pan, int priority, uint32_t key);
// The channel playing with that key, or -1.
int ACIFindChannelByKey(uint32_t key);
// Per-frame service of channels and streams (mode 0 normally; 0xDEAD stops every looping sound).
void ACIUpdate(int mode);
