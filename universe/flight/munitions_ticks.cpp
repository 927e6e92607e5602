// The tick handlers of the munitions, debris, rocks, the puck, cargo pods and hit flashes.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "story/services.h"
#include "universe/flight/fire_dispatch.h"
#include "universe/flight/munitions.h"
#include "universe/flight/munitions_local.h"
#include "universe/flight/turrets.h"
#include "universe/flight/weapon_templates.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/sim_context.h"

using namespace munitions;

namespace {

// This is about 1719 whole units, as 440000 / 256 = 1718.75.
constexpr int32_t kMissileCruise = 440000;  // wanted forward speed of a missile, 1/256 units
constexpr int32_t kParkDistance = 50;       // x the step: close enough to park
constexpr int32_t kParkSpeed = 15;
constexpr int32_t kPodGunSpeed = 625;
constexpr int32_t kPodGunRange = 25000;
constexpr int32_t kPodCharge = 512;
constexpr int32_t kPodTurnStep = 25;
constexpr int32_t kPodTurnLimit = 340;

void Kill(GalObj& o) { o.base.v[kSvHull] = 0; }

void AddStress(GalObj& o) {
    o.base.v[kSvHeat] = Sat(int64_t{o.base.v[kSvHeat]} + 20);
    o.additions.v[kSvStress] = Sat(int64_t{o.additions.v[kSvStress]} + 2048);
}

// The vector from an object to its target's point (key -1: the centre).
bool ToTargetPoint(const GalObj& from, const GalObj& target, int16_t key, int32_t r[3]) {
    // Objects in different sectors have no usable offset, so callers must not read the vector
    // after a false result.
    if (!Offset(from, target, r)) return false;
    int32_t p[3];
    PointWorldOffset(target, key, p);
    for (int i = 0; i < 3; ++i) r[i] = Sat(int64_t{r[i]} + p[i]);
    return true;
}

// Counts the lifetime down and removes the projectile when it drops below zero; a result of
// exactly 0 lives one more tick. As in the other handlers here, true means the object is already
// gone, while one that merely had its hull set to zero returns false.
bool ProjectileTick(GalObj* o, void*) {
    if (const WeaponEntry* w = TemplateForKind(o->kind)) AdvanceSpriteFrame(*o, w->frameCount);
    const int32_t life = GetTailI16(*o, kProjectileLifetime) - Sim().step;
    SetTailI16(*o, kProjectileLifetime, static_cast<int16_t>(std::max(life, -32768)));
    if (life < 0) {
        RemoveNow(o);
        return true;
    }
    return false;
}

// Three separate countdowns shape the flight: guidance allows steering, thrust allows
// acceleration, and lifetime ends the missile. When thrust runs out first it coasts on, and when
// guidance does it flies straight ahead under power.
bool MissileTick(GalObj* o, void*) {
    const int step = Sim().step;
    const int row = TemplateOfMunitionKind(o->kind);
    // A kind without a template row falls back to row 22, which keeps the table index from being
    // negative.
    const WeaponEntry& w = kWeaponTemplates[row < 0 ? 22 : row];
    int16_t key = GetTailI16(*o, kMissileTargetKey);
    GalObj* target = FindMissileTarget(*o, GetObjectByUniqueId(GetTailU32(*o, kMissileTarget)), key);
    const int16_t guidance = GetTailI16(*o, kMissileGuidance);
    const int16_t thrust = GetTailI16(*o, kMissileThrust);
    const int16_t life = GetTailI16(*o, kMissileLifetime);
    // Stays zero without guidance or a target. The thrust below then has no sideways drift to
    // cancel and pushes forward at its full limit.
    Vector32 u{0, 0, 0};
    int32_t r[3];
    if (guidance > 0 && target && ToTargetPoint(*o, *target, key, r)) {
        int32_t wy, wp;
        WantedTurnRates(ToObjectAxes(*o, r), wy, wp);
        TurnRatesToward(*o, wy, wp, w.turnAccel, w.turnAccel);
        int32_t rel[3];
        // Velocity is taken relative to the target, so the missile cancels drift as the target
        // sees it and cruises at a speed measured against the target.
        for (int i = 0; i < 3; ++i) rel[i] = Sat(int64_t{o->velocity[i]} - target->velocity[i]);
        u = ToObjectAxes(*o, rel);
    }
    if (thrust >= 1) {
        AddStress(*o);
        const int32_t lateral = Sat(int64_t{w.lateralAccel} * step);
        // The id adds 0, 32, 64 or 96 to the acceleration, so missiles fired together draw apart;
        // id 6 gives 6 % 4 = 2 and adds 64.
        const int32_t forward = Sat((int64_t{w.forwardAccel} + (o->id % 4) * 32) * step);
        // Each push closes the gap but never exceeds its limit. At a relative forward speed of
        // 439000 only 1000 is missing, so no more than 1000 is added; above the cruise speed the
        // forward push turns into a brake.
        AddWorldFromObjectAxes(*o, {ClampSymmetric(Sat(-int64_t{u.x}), lateral), ClampSymmetric(Sat(-int64_t{u.y}), lateral),
                                    ClampSymmetric(Sat(int64_t{kMissileCruise} - u.z), forward)});
    } else {
        o->displayValue = 0;
    }
    // Tested before the countdown is lowered, so a stored lifetime of 0 still flies this tick and
    // ends on the next.
    if (life < 0) {
        Kill(*o);
        return false;
    }
    // Guidance and thrust may go on falling after they run out. The floor stops them wrapping
    // round to a positive value, which would switch them on again.
    auto drop = [step](int16_t v) { return static_cast<int16_t>(std::max(v - step, -32768)); };
    SetTailI16(*o, kMissileLifetime, drop(life));
    SetTailI16(*o, kMissileGuidance, drop(guidance));
    SetTailI16(*o, kMissileThrust, drop(thrust));
    return false;
}

// Parks at the target's point when close and slow, else steers to it; true when parked.
bool ApproachPoint(GalObj& o, const GalObj& target, int16_t key, int32_t forward, int32_t lateral, int32_t turn) {
    int32_t r[3];
    if (!ToTargetPoint(o, target, key, r)) return false;
    const int32_t speed = ApproxLength3D(o.velocity[0], o.velocity[1], o.velocity[2]);
    // The distance limit grows with the step: a step of 4 parks within 200 units. The speed test
    // uses the object's own velocity, not the one relative to the target.
    if (ApproxLength3D(r[0], r[1], r[2]) < kParkDistance * Sim().step && speed < kParkSpeed) {
        o.velocity[0] = o.velocity[1] = o.velocity[2] = 0;
        return true;
    }
    SteerToPoint(o, forward, r, target.velocity, lateral, turn);
    return false;
}

bool MineTick(GalObj* o, void*) {
    GalObj* target = GetObjectByUniqueId(GetTailU32(*o, kMineTarget));
    if (!target) {
        Kill(*o);
        return false;
    }
    const WeaponEntry& w = kWeaponTemplates[TemplateOfMunitionKind(44)];
    // The parked result is ignored because the mine keeps no state: if its target moves away, the
    // next tick simply steers to it again.
    ApproachPoint(*o, *target, GetTailI16(*o, kMineTargetKey), w.forwardAccel, w.lateralAccel, w.turnAccel);
    return false;
}

// Flies the pod to its point, then keeps it there as a gun that turns toward the nearest enemy.
// The work is done on a local copy of the packed block, which is written back at the end; a change
// made after that copy would be lost.
bool DefencePodTick(GalObj* o, void* aux) {
    // Without a block of full size there is nothing to copy, so the pod ends before the memcpy
    // could read past it.
    if (!aux || DREXL_HandleSize(o->auxHandle) < kDefencePodRecordSize) {
        Kill(*o);
        return false;
    }
    DefencePodRecord pod;
    std::memcpy(&pod, aux, sizeof pod);
    GalObj* target = GetObjectByUniqueId(pod.target);
    const int step = Sim().step;
    if (!target) {
        Kill(*o);
    } else if (pod.state != 2) {
        int32_t r[3];
        // A target in another sector is forgotten rather than killing the pod at once; the next
        // tick finds no target and ends it.
        if (!Offset(*o, *target, r)) pod.target = 0;
        else if (ApproachPoint(*o, *target, pod.key, pod.forward, pod.lateral, pod.turn)) pod.state = 2;
    } else {
        // The counter is refilled before the step is taken off. Otherwise a counter of 5 less a
        // step of 8 would be stored in the byte as 253 and delay the search.
        if (step >= pod.retarget) {
            pod.enemy = ObjectRef(FindNearestEnemy(*o, pod.faction));
            pod.retarget = kDefencePodRetarget;
        }
        pod.retarget = static_cast<uint8_t>(pod.retarget - step);
        // Held at zero because the shot below waits for exactly 0.
        pod.refire = static_cast<uint8_t>(std::max(0, pod.refire - step));
        GalObj* enemy = GetObjectByUniqueId(pod.enemy);
        int32_t r[3];
        if (enemy && Offset(*o, *enemy, r)) {
            // Estimates the flight time of a shot, so the pod can aim where the enemy will be. At
            // distance 12500 it is 12500 / 625 = 20; an enemy velocity of 2560 then moves the aim
            // by 2560 * 20 / 256 = 200 units, less the pod's own movement.
            const int32_t t = ApproxLength3D(r[0], r[1], r[2]) / kPodGunSpeed;
            int32_t aim[3];
            for (int i = 0; i < 3; ++i)
                aim[i] = Sat(int64_t{r[i]} + int64_t{enemy->velocity[i]} * t / 256 - int64_t{o->velocity[i]} * t / 256);
            const Vector32 local = ToObjectAxes(*o, aim);
            Orientation error{};
            VectorToAngles(local, error, 0);
            // The cast makes the angle signed, so a yaw of 65000 counts as -536 and the pod turns
            // the short way round.
            const int32_t wantYaw = ClampedSqrtStep(static_cast<int16_t>(error.yaw), kPodTurnStep, kPodTurnLimit);
            const int32_t wantPitch = ClampedSqrtStep(static_cast<int16_t>(error.pitch), kPodTurnStep, kPodTurnLimit);
            o->yawRate = static_cast<int16_t>(StepTowards(o->yawRate, wantYaw, kPodTurnStep));
            o->pitchRate = static_cast<int16_t>(StepTowards(o->pitchRate, wantPitch, kPodTurnStep));
            // Range is measured to the predicted point, not to where the enemy is now.
            if (ApproxLength3D(aim[0], aim[1], aim[2]) < kPodGunRange && pod.refire == 0) {
                pod.refire = kDefencePodRefire;
                // The gun fires along the pod's own heading.
                Vector32 muzzle{0, 0, kPodGunSpeed * 256};
                UnrotateVectorByAngles(muzzle, o->orientation);
                const int32_t velocity[3] = {muzzle.x, muzzle.y, muzzle.z};
                // A stored template number outside the table falls back to row 7.
                const int gun = pod.gun >= 0 && pod.gun < kWeaponTemplateCount ? pod.gun : 7;
                FireProjectile(o, o->position, kPodCharge, kWeaponTemplates[gun], velocity, 16, nullptr);
            }
        }
    }
    std::memcpy(aux, &pod, sizeof pod);
    return false;
}

// The four animated nodes of the probe's unfolding: per node the change of angles 1 and 2.
constexpr float kUnfold[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
// Applied once per tick whatever the step, so an angle needs about 40 ticks to change by 1.
constexpr float kUnfoldStep = 0.025f;
constexpr int kNodeRecord = 24;

// Runs through three states in order: 0 accelerates the probe forward until its age passes 120, 1
// unfolds its model, and 2 brakes it to a stop and holds it there.
bool SpyProbeTick(GalObj* o, void*) {
    const int step = Sim().step;
    const uint8_t state = GetTailU8(*o, kSpyProbeState);
    if (state == 0) {
        const int32_t age = GetTailI16(*o, kSpyProbeAge) + step;
        SetTailI16(*o, kSpyProbeAge, static_cast<int16_t>(std::min(age, 32767)));
        if (age > 120) SetTailU8(*o, kSpyProbeState, 1);
        AddWorldFromObjectAxes(*o, {0, 0, 256 * step});
    } else if (state == 1) {
        // Remains false when the model block is absent or too short, so the probe skips the
        // unfolding and goes on to braking instead of getting stuck in state 1.
        bool unfolding = false;
        constexpr int32_t kNeeded = 76 + kNodeRecord * 5;
        if (o->modelStateHandle && DREXL_HandleSize(o->modelStateHandle) >= kNeeded) {
            auto* block = static_cast<uint8_t*>(DREXL_RequestHandle(o->modelStateHandle, kDrexlMustExist));
            float a;
            // The second angle of node 1 stands for all four nodes. It falls by one step per tick,
            // and the unfolding is over once it reaches -1.
            std::memcpy(&a, block + 76 + kNodeRecord + 16, 4);
            if (a > -1.0f) {
                unfolding = true;
                for (int n = 0; n < 4; ++n)
                    for (int k = 0; k < 2; ++k) {
                        // Nodes 1 to 4 are moved and node 0 is left alone. The last angle starts
                        // at 76 + 24 * 4 + 12 + 4 = 188 and ends at 192, inside the 196 bytes
                        // checked above.
                        uint8_t* at = block + 76 + kNodeRecord * (n + 1) + 12 + 4 * k;
                        float v;
                        std::memcpy(&v, at, 4);
                        v += kUnfold[n][k] * kUnfoldStep;
                        std::memcpy(at, &v, 4);
                    }
            }
            DREXL_UnRequest(block);
        }
        if (!unfolding) SetTailU8(*o, kSpyProbeState, 2);
    } else {
        const int32_t speed = ApproxLength3D(o->velocity[0], o->velocity[1], o->velocity[2]);
        const int32_t brake = 256 * step;
        if (speed < brake) {
            o->velocity[0] = o->velocity[1] = o->velocity[2] = 0;
        } else {
            // Scales all axes alike, so the direction is kept. With speed 1000 and brake 256 a
            // component of 600 loses 153 and becomes 447. A speed of 0 takes the branch above,
            // which keeps it out of this division.
            for (int i = 0; i < 3; ++i) o->velocity[i] = Sat(o->velocity[i] - int64_t{o->velocity[i]} * brake / speed);
        }
    }
    return false;
}

bool BeamDecayTick(GalObj* o, void*) {
    // The radius doubles as the timer and halves per tick whatever the step. From 1000 it reaches
    // 15 on the sixth tick, which ends most kinds, and 7 on the seventh, which ends kind 52.
    o->radius /= 2;
    if (o->radius <= (o->kind == 52 ? 9 : 19)) {
        RemoveNow(o);
        return true;
    }
    return false;
}

bool CargoPodTick(GalObj* o, void*) {
    const int32_t age = GetTailI16(*o, kCargoPodAge);
    // The flag picks both the lifetime and the ending: a seen pod has its hull set to zero and
    // stays for now, an unseen one is removed at once.
    if (age > (o->seen ? kCargoPodSeenLife : kCargoPodUnseenLife)) {
        if (o->seen) {
            Kill(*o);
            return false;
        }
        RemoveNow(o);
        return true;
    }
    SetTailI16(*o, kCargoPodAge, static_cast<int16_t>(std::min(age + Sim().step, 32767)));
    return false;
}

bool DebrisTick(GalObj* o, void*) {
    const int32_t life = GetTailI16(*o, kDebrisLifetime) - Sim().step;
    SetTailI16(*o, kDebrisLifetime, static_cast<int16_t>(std::max(life, -32768)));
    // Unlike a projectile, debris is not removed here; its hull goes to zero and the object is
    // still valid on return.
    if (life < 0) Kill(*o);
    return false;
}

constexpr int16_t kSpinningRockModel = 4509;
constexpr float kRockSpin = 0.01f;

// Cancels any motion the rock was given since its last tick, then turns one part of the model if
// it has the spinning one.
bool RockTick(GalObj* o, void*) {
    o->velocity[0] = o->velocity[1] = o->velocity[2] = 0;
    o->yawRate = o->pitchRate = o->rollRate = 0;
    // The spinning part is the first animated node.
    constexpr int32_t kNeeded = 76 + kNodeRecord;
    if (o->modelId == kSpinningRockModel && o->modelStateHandle && DREXL_HandleSize(o->modelStateHandle) >= kNeeded) {
        auto* block = static_cast<uint8_t*>(DREXL_RequestHandle(o->modelStateHandle, kDrexlMustExist));
        float v;
        std::memcpy(&v, block + 76 + 12, 4);
        // Wraps the angle within one full turn so that it stays small: 6.28 + 0.01 becomes about
        // 0.0068.
        v = std::fmod(v + kRockSpin, 6.2831853f);
        std::memcpy(block + 76 + 12, &v, 4);
        DREXL_UnRequest(block);
    }
    return false;
}

bool PuckTick(GalObj* o, void*) {
    // Takes off 1/400 of the velocity per tick, so 4000 becomes 3990.
    for (int i = 0; i < 3; ++i) o->velocity[i] = MulDiv(o->velocity[i], 399, 400);
    return false;
}

bool HitFlashTick(GalObj* o, void*) {
    const int32_t age = GetTailI16(*o, kTailCounter) + Sim().step;
    SetTailI16(*o, kTailCounter, static_cast<int16_t>(std::min(age, 32767)));
    // Compares the uncapped sum, while the tail stores the capped one.
    if (age >= kHitFlashEnd) {
        RemoveNow(o);
        return true;
    }
    return false;
}

}  // namespace

// The field and vortex handlers live beside the jump-field code.
bool JumpFieldTick15(GalObj* o, void* aux);
bool JumpFieldTick62(GalObj* o, void* aux);
bool PVGTick(GalObj* o, void* aux);

// Ties each server handler kind to its tick function. The two jump field kinds need separate
// entries because their handlers differ in whether kind 47 may pass.
void InstallMunitionHandlers() {
    SetServerKindHandler(kShMissile, MissileTick);
    SetServerKindHandler(kShProjectile, ProjectileTick);
    SetServerKindHandler(kShJumpField, JumpFieldTick15);
    SetServerKindHandler(kShFilteredJumpField, JumpFieldTick62);
    SetServerKindHandler(kShLifetime, DebrisTick);
    SetServerKindHandler(kShBeamDecay, BeamDecayTick);
    SetServerKindHandler(kShCargoPod, CargoPodTick);
    SetServerKindHandler(kShRock, RockTick);
    SetServerKindHandler(kShPuckDamping, PuckTick);
    SetServerKindHandler(kShMine, MineTick);
    SetServerKindHandler(kShDefencePod, DefencePodTick);
    SetServerKindHandler(kShHitFlash, HitFlashTick);
    SetServerKindHandler(kShPvg, PVGTick);
    SetServerKindHandler(kShSpyProbe, SpyProbeTick);
    InstallTurretServices();
}
