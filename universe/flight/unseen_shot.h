#pragma once
// Shots that no player could see: a plain NPC projectile fired where no player ship would
// perceive it is settled at once (its hit point predicted, its damage applied and the attack
// or tally recorded) instead of launching a munition object.
#include <cstdint>

#include "universe/flight/fire_dispatch.h"
#include "universe/position.h"

struct GalObj;
struct WeaponEntry;

// Ticks of the unseen-fire warning once it has been given.
constexpr int16_t kUnseenFireWarningTicks = 1440;
// The HUD message of the unseen-fire warning.
constexpr int kHudUnseenFire = 45;

// True when the shot was settled (the caller spends the charge and launches nothing); false when
// the munition must be launched. Player ships that could perceive the shooter are warned.
bool ResolveUnseenShot(GalObj* shooter, const WeaponEntry& weapon, const UniversePosition& firePosition,
                       FireRequest& request);
