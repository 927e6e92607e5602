#pragma once
// The docking autopilot: flies a player ship from free flight to a base's docking point, lines
// it up, flies it in and docks it through the server; the same code flies a docked ship out
// through its launch hardpoint. While it flies, the client watches from the kind-57 docking
// camera whose frame handler lives here too.
#include <cstdint>

struct GalObj;
struct PlayerPilotState;

// HUD messages of the autopilot's endings.
enum DockingHud : int {
    kHudNoShipDock = 2, kHudNoFreeDock = 3, kHudDockCollide = 4, kHudBaseQuarantine = 43, kHudBaseNotAllowed = 44,
};
// Docking states of a ship (GalObj::dockingState).
enum DockingState : uint8_t {
    kDockFree = 0, kDockAligning = 1, kDockFlyingIn = 2, kDockFlyingOut = 3, kDockDocked = 5, kDockLeaving = 6,
};
// The view number of the external docking camera.
constexpr int32_t kDockingCameraViewNumber = 21;
// The speed above the base's at which inertia compensation holds a ship that has flown out.
constexpr int32_t kLaunchCruiseSpeed = 20000;

// One tick of the docking autopilot for a ship whose autopilot is on.
void AutopilotDock(GalObj* ship, PlayerPilotState& pilot);
// Approximate distance from the ship to the docking point of its launch point kind on its
// docking partner (INT32_MAX without a partner or point).
int32_t GetDockingPointDistance(const GalObj* ship, const PlayerPilotState& pilot);
// The nearest object of kind class 4 or 5 among the ship's neighbours, or null.
GalObj* FindNearestBase(const GalObj& ship);
// Collision filter: true unless the object is the current object's docking partner.
bool IsNotDockingPartner(const GalObj& object);
// Frame handler of the kind-57 docking camera; true when it removed itself.
bool DockingCameraTick(GalObj* camera);
// Fills the camera kind's handler slot (start-up).
void InstallDockingCameraHandler();
