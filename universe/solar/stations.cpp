// Least forms until the station behaviours land: no hatches (always "moving"), no slot.
#include "universe/solar/stations.h"

void InstallStationHandlers() {}
void OpenDockingHatch(GalObj&, int) {}
int GetDockingHatchState(const GalObj&, int) { return 1; }
bool HasDockingHatches(const GalObj&) { return false; }
void ClaimDockingSlot(GalObj&, uint32_t) {}
void ReleaseDockingSlot(uint32_t, GalObj&) {}
void StationRemoved(GalObj&) {}
