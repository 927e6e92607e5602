#pragma once
// Placing a player ship: at the start point of the game type in space, or on a launch
// hardpoint of a base, facing out of it.
#include <cstdint>

struct GalObj;
struct PlayerPilotState;

// Launch hardpoint types in the order they are tried, and the reference objects in space.
constexpr int32_t kLaunchPointTypes[3] = {137, 135, 3};
constexpr uint16_t kTrainingReferenceId = 115;
constexpr uint16_t kCareer7ReferenceId = 75;
constexpr uint16_t kDefaultReferenceId = 84;

// Places the ship by the game type (no base, id -1) or on a launch point of the base. A base
// without a launch point of types 137, 135 or 3 is fatal ("Error 274: Unable to start ship in
// base."). A base id that names no object leaves the ship where it is.
void SetPlayerLocation(GalObj* ship, PlayerPilotState& pilot, int32_t baseId, uint8_t career);
