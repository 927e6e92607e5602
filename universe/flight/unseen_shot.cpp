/*
 * Settles a shot on the spot when it need not fly. ResolveUnseenShot first rules out shots it
 * cannot predict, then passes the observers in the third registry group to ObserverSeesShot, which
 * warns players and says whether the shot must be launched. Only when no observer objects does it
 * compute a hit point, record the attack or tally and call the damage service. A false result has
 * changed nothing but the warnings, so the caller can go on to launch.
 */
#include "universe/flight/unseen_shot.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "foundation/fixed.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/weapon_entry.h"
#include "universe/galobj.h"
#include "universe/objects.h"
#include "universe/position.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/tick_services.h"

namespace {

constexpr uint8_t kPlayerShip = 0;
constexpr uint8_t kDeadPlayerMarker = 28;

bool IsNpcShipKind(uint8_t kind) { return kind == 1 || kind == 47 || kind == 56; }

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// An object without a character gives -1, which equals none of the states tested below.
int CharacterState(const GalObj& o) {
    const UniverseCharacter* c = o.characterIndex != kNoCharacter ? CharacterAt(o.characterIndex) : nullptr;
    return c ? c->state : -1;
}

// Warns a player ship that perceives the shooter; true when the shot, seen from this observer,
// would look larger than a pixel (it must then fly).
bool ObserverSeesShot(GalObj& observer, const GalObj& shooter, const GalObj* target, const WeaponEntry& w,
                      bool settleable) {
    int32_t v[3];
    if (!RelativeVector(v, shooter.position, observer.position)) return false;
    int64_t d = ApproxLength3D(v[0], v[1], v[2]);
    if (observer.kind == kPlayerShip && d < GetDetectionRange(&observer, &shooter)) {
        if (PlayerPilotState* p = LockPlayerPilotState(&observer)) {
            // The message goes out only from a countdown of 0, while each perceived shot rewinds
            // the countdown, so sustained fire does not repeat it.
            if (p->unseenFireCountdown == 0) Outputs().HudMessage(observer, kHudUnseenFire, nullptr);
            p->unseenFireCountdown = kUnseenFireWarningTicks;
            ReleasePlayerPilotState(p);
        }
    }
    if (!settleable || !target) return false;
    const int64_t c = GetClosingSpeedOfObjects(shooter, *target);
    // Takes off the distance closed during the flight plus the full range: with range 10000, speed
    // 100 and a closing speed of 512, that is 2 * 100 + 10000 = 10200.
    d -= std::llabs(c / 256) * (int64_t{w.range} / w.speed) + w.range;
    // A muzzle distance of 10 counts as visible up to d = 3200 (12800 / 6400 = 2). The floor of 1
    // avoids dividing by zero or by a negative remainder.
    return int64_t{w.muzzleDistance} * 1280 / (2 * std::max<int64_t>(d, 1)) > 1;
}

}  // namespace

bool ResolveUnseenShot(GalObj* shooter, const WeaponEntry& w, const UniversePosition& firePosition, FireRequest& r) {
    if (!shooter) return false;
    GalObj* target = r.hasTarget ? r.target : nullptr;
    // Speed and radius must be positive because both are divisors further down.
    const bool settleable = w.fireType == 1 && shooter->kind != kPlayerShip && target && target->kind != kPlayerShip &&
                            w.speed > 0 && target->radius > 0;
    bool mustLaunch = !settleable;
    // The scan runs even for a shot already bound to launch, and does not stop at the first
    // observer that sees it, because the player warnings are given along the way.
    if (w.fireType == 1 || w.fireType == 2) {
        if (ObjectRegistry* universe = UniverseRegistry()) {
            // Player ships and markers live in the third group.
            ObjectIterator it(universe, kGroupO);
            while (GalObj* o = it.Next()) {
                if (o == shooter || (o->kind != kPlayerShip && o->kind != kDeadPlayerMarker)) continue;
                if (ObserverSeesShot(*o, *shooter, target, w, !mustLaunch)) mustLaunch = true;
            }
        }
    }
    if (mustLaunch) return false;

    // The hit point: the target's position plus a sixth of its predicted displacement less the
    // shot's travel over the flight time.
    int32_t toTarget[3];
    const int64_t distance = RelativeVector(toTarget, target->position, firePosition)
                                 ? ApproxLength3D(toTarget[0], toTarget[1], toTarget[2])
                                 : int64_t{w.range};
    const int64_t t = std::min<int64_t>(w.range, distance) / w.speed;
    Vector32 muzzle{0, 0, Clamp32(int64_t{w.speed} * 256)};
    UnrotateVectorByAngles(muzzle, shooter->orientation);
    const int64_t mv[3] = {muzzle.x, muzzle.y, muzzle.z};
    int32_t offset[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t travel = (int64_t{shooter->velocity[i]} + mv[i]) * t / 256;
        int64_t moved = int64_t{target->velocity[i]} * t / 256;
        if (i == 2 && IsNpcShipKind(target->kind)) {
            // A spread of 10 takes the draw modulo 21 and subtracts 10, shifting z by -10 to 10.
            const int64_t spread = int64_t{target->current.v[kSvLateralThrust]} * t / 256;
            if (spread > 0) moved += SimRandom().Next() % (2 * spread + 1) - spread;
        }
        offset[i] = Clamp32((moved - travel) / 6);
    }
    UniversePosition hit = target->position;
    AddUnitsToPosition(hit, offset);

    const int32_t shots = std::min<int32_t>(r.charge, w.maxCharge);
    const int32_t damage = Clamp32(int64_t{shots} * w.energyFactor);
    if (CharacterState(*shooter) == 3) {
        const int victimState = CharacterState(*target);
        if (victimState == 3 || victimState == 4) {
            const int64_t off = ApproxLength3D(offset[0], offset[1], offset[2]);
            bool attack = false;
            if (off < target->radius) {
                // The chance of a recorded attack falls as the offset grows: at half the radius
                // the draw must reach 4000. Otherwise only the tally is kept; the damage below is
                // applied either way.
                const int64_t miss = off * 16000 / target->radius / 2;
                attack = SimRandom().Next() >= miss;
            }
            if (attack) RecordCharacterAttack(w.munitionKind, shooter->characterIndex, damage, *target);
            else AddDamageTally(damage, *target);
        }
    }
    if (const auto apply = GetTickServices().applyDamage) apply(*target, shooter, hit, w.impactFactor, damage, w.blastRange);
    return true;
}
