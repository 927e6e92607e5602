// The audio layer's state. Playback itself is not wired to a sound device yet: the layer keeps
// its switches and volumes so that start-up, options and the music table behave.
#include "media/aci.h"

uint16_t MusicTrackTable[32];

namespace {
struct AciState {
    bool started = false;
    bool recording = false;
    bool music = false;
    bool fx = false;
    int cdVolume = 0;
    int fxVolume = 0;
    int group = -1;
} g;
}  // namespace

int ACIInit(int, int, int) {
    g.started = true;
    return 0;
}
void ACIShutdown() { g = AciState{}; }
void ACIRecordInit(int) { g.recording = true; }
void ACIRecordClose() { g.recording = false; }
void ACIMusicOn() { g.music = true; }
void ACIMusicOff() { g.music = false; }
void ACISetCDVolume(int volume) { g.cdVolume = volume < 0 ? 0 : (volume > 64 ? 64 : volume); }
void ACIEnableFX() { g.fx = true; }
void ACIDisableFX() { g.fx = false; }
void ACISetFXVolume(int volume) { g.fxVolume = volume < 0 ? 0 : (volume > 64 ? 64 : volume); }
void ACIStreamInit() {}
void ACIPlayMusic(int group, int) { g.group = group; }
void ACIReplayCD() {}

// No sound device is driven yet: nothing plays.
int ACIPlaySound(uint32_t, int, int, int, int, uint32_t, int) { return -1; }
int ACIUpdateSound(int, int, int, int, uint32_t) { return -1; }
int ACIFindChannelByKey(uint32_t) { return -1; }
void ACIUpdate(int) {}
