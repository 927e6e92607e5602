// Least forms until the munitions' own code lands: nothing is created and nothing needs
// cleaning up.
#include "universe/flight/munitions.h"

#include "universe/galobj.h"

void InstallMunitionHandlers() {}
GalObj* CreateCargoPod(GalObj&, const int32_t[3], int, int16_t, const char*, int32_t) { return nullptr; }
void SpawnDebrisBurst(int, int32_t, const UniversePosition&, const int32_t[3]) {}
GalObj* CreateHitFlash(const UniversePosition&, const int32_t[3], const int32_t[3], int32_t) { return nullptr; }
GalObj* CreateJumpField(GalObj&, GalObj&, bool, int) { return nullptr; }
GalObj* CreateHockeyPuck(const UniversePosition&, int32_t) { return nullptr; }
GalObj* CreateMarineShuttle(GalObj&, GalObj&, int32_t) { return nullptr; }
GalObj* LaunchMarineShuttle(GalObj&, GalObj&, int32_t) { return nullptr; }
GalObj* CreatePassiveMarker(GalObj&, const int32_t[3]) { return nullptr; }
void SteerToPoint(GalObj&, int32_t, const int32_t[3], const int32_t[3], int32_t, int32_t) {}
void ResetObjectKeepingPlacement(GalObj&) {}
void CopyObjectMotion(GalObj& d, const GalObj& s) {
    for (int i = 0; i < 3; ++i) d.velocity[i] = s.velocity[i];
    d.orientation = s.orientation;
    d.yawRate = s.yawRate;
    d.pitchRate = s.pitchRate;
    d.rollRate = s.rollRate;
}
void MissileTargetGone(GalObj&) {}
void MineRemoved(GalObj&) {}
void DefencePodRemoved(GalObj&) {}
void BoardingTargetGone(GalObj&) {}
void MarineShuttleRemoved(GalObj&) {}
