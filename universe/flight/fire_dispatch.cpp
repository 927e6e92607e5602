/*
 * Turns one shot of a ship's weapon into its effect and returns the charge it costs.
 * FireWeaponShot works out the muzzle point and the muzzle velocity, lets ResolveUnseenShot take
 * the shot if it will, and otherwise picks a launcher by the template's fire type. Most launchers
 * get their object from LaunchSetUp, fill its base status and the tail fields of its kind, and
 * finish with EndLaunch, which copies base to current, so status values must be set before that
 * call. The two beams act on the target at once and keep a beam object between ship and target up
 * to date. A shot refused for want of a target, range or object costs 0.
 */
#include "universe/flight/fire_dispatch.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/langtext.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/data_records.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/munitions.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/unseen_shot.h"
#include "universe/flight/weapon_templates.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/solar/base_block.h"
#include "universe/system_points.h"

namespace {

constexpr uint32_t kWeaponNameGroup = 675;
constexpr int kHudNoWeapLockGate = 46;
constexpr int kHudNoWeapLockMobile = 47;
constexpr int kHudLaunchNoLock = 49;
constexpr int kHudCargoBayFull = 58;
constexpr int kHudTorpedoLimit = 64;
// The force beam refuses targets nearer than this, which also keeps the distance that BeamImpulse
// divides by away from zero.
constexpr int32_t kBeamMinimum = 100;
// Marks an object without a character; test for it before using an index with CharacterAt or the
// attitude calls.
constexpr uint16_t kNoCharacterIndex = 0xFFFF;

// The munition kinds that count against a player's torpedo limit in LaunchMissile; other missiles
// are not limited there.
bool IsTorpedoKind(uint8_t kind) { return kind == 4 || kind == 12 || kind == 13; }

// The common start of every launched munition: a new object at the muzzle that moves and faces
// like the ship, owned by the ship's character and named after its template. Null when no
// object can be made.
GalObj* LaunchSetUp(GalObj* ship, const UniversePosition& muzzle, const WeaponEntry& w) {
    GalObj* m = NewObject(&muzzle, w.munitionKind, -1);
    if (!m) return nullptr;
    // The munition starts with the ship's own velocity, so launchers add the muzzle velocity on
    // top of it instead of setting it.
    std::memcpy(m->velocity, ship->velocity, sizeof m->velocity);
    m->orientation = ship->orientation;
    m->prevOrientation = ship->orientation;
    // The munition has no character of its own; the shooter is recorded in ownerCharacter instead.
    m->characterIndex = kNoCharacterIndex;
    m->resendFlag = 1;
    m->yawRate = m->pitchRate = m->rollRate = 0;
    m->ownerCharacter = ship->characterIndex;
    m->graceObject = ship->uniqueId;
    // The template name may fill its 16 bytes without a terminator, so the copy adds one before it
    // is used as a string.
    char name[17];
    std::memcpy(name, w.name, 16);
    name[16] = 0;
    std::memset(m->name, 0, sizeof m->name);
    // The translated text is the caller's to free. Without the text group or an entry for this
    // name, the raw template name is used.
    char* text = DREXL_ResourceExists(TextGroupResource(kWeaponNameGroup)) ? GetLanguageText(kWeaponNameGroup, name) : nullptr;
    if (text) {
        std::strncpy(m->name, text, sizeof m->name - 1);
        DREXL_Free(text);
    } else {
        std::strncpy(m->name, name, sizeof m->name - 1);
    }
    return m;
}

// The end of a launch: the current status from the base, the effect and the force feedback.
void EndLaunch(GalObj* ship, GalObj* m, const UniversePosition& muzzle, const WeaponEntry& w, int waveform) {
    // Overwrites the whole current status, so a base value that is changed after this call does
    // not reach it.
    m->current = m->base;
    Outputs().Effect(*ship, w.effectKind, muzzle, 0);
    Outputs().ForceFeedback(*ship, waveform);
}

void AddVelocity(GalObj* m, const int32_t v[3]) {
    for (int i = 0; i < 3; ++i) m->velocity[i] = static_cast<int32_t>(int64_t{m->velocity[i]} + v[i]);
}

// Computes a * b / c in 64 bits and clamps the result to 32. The default divisor makes one factor
// count in sixteenths: Scaled(40, 24) is 960 / 16 = 60, so a damage scale of 16 leaves a value as
// it is and 24 makes it half as large again.
int32_t Scaled(int64_t a, int64_t b, int64_t c = 16) {
    return static_cast<int32_t>(std::clamp<int64_t>(a * b / c, INT32_MIN, INT32_MAX));
}

// A negative model id stands for no model and gives radius 0.
int32_t ModelRadius(int16_t model) { return model < 0 ? 0 : GetModelRadius(model, 0); }

// The torpedoes a player has in flight, counted in its pilot state.
void CountTorpedo(GalObj* ship) {
    // The count stops at INT8_MAX instead of wrapping. A ship without a player pilot state is not
    // counted.
    if (PlayerPilotState* p = LockPlayerPilotState(ship)) {
        if (p->torpedoesInFlight < INT8_MAX) ++p->torpedoesInFlight;
        ReleasePlayerPilotState(p);
    }
}

int32_t TorpedoesInFlight(const GalObj* ship) {
    int32_t n = 0;
    if (const PlayerPilotState* p = LockPlayerPilotState(ship)) {
        n = p->torpedoesInFlight;
        ReleasePlayerPilotState(p);
    }
    return n;
}

// The beam object that names this target, ship and fire point, or a new one at the muzzle.
GalObj* BeamObject(GalObj* ship, const UniversePosition& muzzle, int32_t key, GalObj* target, uint8_t kind) {
    // Kind, target, ship and fire point together identify a beam, so a beam held on one target
    // refreshes the same object shot after shot instead of adding a new one.
    if (ObjectRegistry* universe = UniverseRegistry()) {
        ObjectIterator it(universe, kGroupO);
        while (GalObj* o = it.Next())
            if (o->kind == kind && GetTailU32(*o, kBeamTarget) == target->uniqueId &&
                GetTailU32(*o, kBeamShip) == ship->uniqueId && GetTailI16(*o, kBeamFirePoint) == key)
                return o;
    }
    // The new object matches no later search until BeamAftermath has written its tail fields.
    return NewObject(&muzzle, kind, -1);
}

// Steps 3 and 4 of both beams: the target heats, the beam object follows.
void BeamAftermath(GalObj* ship, const UniversePosition& muzzle, int32_t key, GalObj* target, const WeaponEntry& w,
                   int32_t radius) {
    // These amounts are added once per shot and, unlike the impulse and the charge, do not scale
    // with the simulation step. The target takes them even when no beam object can be made.
    target->base.v[kSvHeat] += 20;
    target->additions.v[kSvRadiation] += 6000;
    target->additions.v[kSvStress] += 6500;
    GalObj* beam = BeamObject(ship, muzzle, key, target, w.munitionKind);
    if (!beam) return;
    // Taking the ship's velocity keeps the beam moving with it; the muzzle only places a newly
    // made object.
    std::memcpy(beam->velocity, ship->velocity, sizeof beam->velocity);
    beam->orientation = ship->orientation;
    beam->kind = w.munitionKind;
    beam->yawRate = beam->pitchRate = beam->rollRate = 0;
    beam->modelId = w.modelId;
    beam->frame = w.frames[0];
    beam->radius = radius;
    beam->ownerCharacter = kNoCharacterIndex;
    beam->characterIndex = kNoCharacterIndex;
    for (int v : {kSvHull, kSvMaxHull, kSvConcealment, kSvConcealment2}) beam->base.v[v] = 2;
    // A new random roll for each shot. It must follow the copy of the ship's orientation, which
    // would overwrite it.
    beam->orientation.roll = static_cast<uint16_t>(SimRandom().Next() * 2);
    beam->displayValue = w.displayValue;
    // Fire point, target and ship are the fields BeamObject searches by, so they have to be
    // written in the same form as they are read there.
    SetTailI16(*beam, kBeamFirePoint, static_cast<int16_t>(key));
    SetTailU32(*beam, kBeamTarget, target->uniqueId);
    SetTailU32(*beam, kBeamShip, ship->uniqueId);
    SetTailI16(*beam, kBeamTargetId, static_cast<int16_t>(target->id));
    beam->current = beam->base;
}

// The impulse of a beam over v (length d): F per axis; the ship gains sign x F / its mass and
// the target loses it. Either side of mass 0 or less takes no impulse.
void BeamImpulse(GalObj* ship, GalObj* target, const int32_t v[3], int32_t d, int32_t sign) {
    // The force falls off with distance: v / d gives the direction and the second division by d
    // weakens it. With step 1, v = (1000, 0, 0) and d = 1000, F is 2560000 * 4096 / 1000 =
    // 10485760; at twice the distance it is half that. The caller must pass a d above zero.
    const int64_t push = int64_t{Sim().step} * 4096;
    for (int i = 0; i < 3; ++i) {
        const int64_t f = int64_t{v[i]} * 2560000 / d * push / d;
        const int32_t shipMass = ship->current.v[kSvMass];
        const int32_t targetMass = target->current.v[kSvMass];
        // v points from the muzzle to the target, so sign 1 draws ship and target together and -1
        // drives them apart. Dividing by the mass makes the lighter side move more: F = 10485760
        // changes the velocity of a mass of 1000 by 10485.
        if (shipMass > 0) ship->velocity[i] = Scaled(ship->velocity[i], 1, 1) + Scaled(sign * f, 1, shipMass);
        if (targetMass > 0) target->velocity[i] = Scaled(target->velocity[i], 1, 1) - Scaled(sign * f, 1, targetMass);
    }
}

// The ore weights by row (parts of 32768) of the thirteen ore types from 91.
constexpr int32_t kOreWeights[3][13] = {
    {0, 0, 0, 10000, 7000, 10000, 285, 4000, 4000, 8000, 6000, 7000, 375},
    {0, 0, 0, 10000, 7000, 10000, 300, 5000, 5000, 8000, 6000, 7000, 1500},
    {0, 0, 0, 7000, 9000, 7000, 315, 4000, 4000, 6000, 6000, 7000, 4000},
};
// The first ore type is the AI's kFirstOreType (ai/pilot.h): the ores it counts in cargo bays.
static_assert(kLastOreType - kFirstOreType + 1 == 13);
// The ore row of an asteroid: its size class, the first word of its tail.
constexpr int kAsteroidOreRow = kTailCounter;

// The first cargo bay with free room, or -1.
int FreeCargoBay(const GalObj* ship) {
    // Tested first so that no handle of 0 is requested.
    if (ship->baysHandle == 0 || ship->bayCount == 0) return -1;
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
    if (!bays) return -1;
    // The count is cut to what the block really holds, so a bayCount that is too large cannot lead
    // the loop past its end.
    const int n = std::min<int>(ship->bayCount, DREXL_HandleSize(ship->baysHandle) / int(sizeof(BayRecord)));
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i)
        if (bays[i].bayClass == kBayCargo && bays[i].freeCapacity != 0) found = i;
    DREXL_UnRequest(bays);
    return found;
}

// The attachment list of a station or gate, locked (null when it has none).
MIPAttachList* LockAttachList(const GalObj& target) {
    // A gate keeps its list in the aux block, other targets in the base block. The size test turns
    // away blocks too small to hold a list. The caller must release the returned pointer with
    // DREXL_UnRequest.
    const uint16_t aux = target.auxHandle, base = target.baseBlockHandle;
    const uint16_t handle = KindClassOf(target.kind) == kClassGate ? aux : base;
    if (handle == 0 || DREXL_HandleSize(handle) < int32_t(sizeof(MIPAttachList))) return nullptr;
    return static_cast<MIPAttachList*>(DREXL_RequestHandle(handle, kDrexlMustExist));
}

// Attaches the munition in the first free slot of its family; a full family leaves it loose.
void Attach(GalObj& target, const GalObj& munition, bool pod) {
    MIPAttachList* list = LockAttachList(target);
    if (!list) return;
    // Mines take the first kMIPSlotsPerFamily slots and pods the ones after them, so neither
    // family can crowd out the other.
    const int first = pod ? kMIPSlotsPerFamily : 0;
    for (int i = 0; i < kMIPSlotsPerFamily; ++i) {
        uint32_t id;
        std::memcpy(&id, &list->slots[first + i], 4);
        // A slot counts as free when it is empty or when its object no longer exists, so the
        // places of destroyed munitions are used again.
        if (id != 0 && GetObjectByUniqueId(id)) continue;
        std::memcpy(&list->slots[first + i], &munition.uniqueId, 4);
        uint8_t& count = pod ? list->podCount : list->mineCount;
        // The count marks the highest slot used, not the number of live munitions. With a count of
        // 2, reusing slot 0 leaves it at 2, while filling slot 2 raises it to 3.
        count = static_cast<uint8_t>(std::max<int>(std::min<int>(count, kMIPSlotsPerFamily), i + 1));
        break;
    }
    DREXL_UnRequest(list);
}

// Shared launch of mines (pod false) and defence pods (pod true), which attach to a station or
// gate. Without such a target the ship gets a message and the shot costs nothing.
int32_t LaunchMIP(GalObj* ship, const UniversePosition& muzzle, const WeaponEntry& w, GalObj** launched, GalObj* target,
                  int16_t key, const int32_t muzzleVelocity[3], bool pod) {
    const uint8_t cls = target ? KindClassOf(target->kind) : 0;
    if (!target || (cls != kClassBase && cls != kClassGate)) {
        Outputs().HudMessage(*ship, kHudNoWeapLockGate, nullptr);
        return 0;
    }
    // A negative key means that no point was chosen: a pod looks for point kind 11 and then 13, a
    // mine for 12 and then 14. If neither is found the key stays negative and is stored that way.
    if (key < 0) {
        key = static_cast<int16_t>(FindMIPPoint(*target, pod ? 11 : 12));
        if (key < 0) key = static_cast<int16_t>(FindMIPPoint(*target, pod ? 13 : 14));
    }
    GalObj* m = LaunchSetUp(ship, muzzle, w);
    if (!m) return 0;
    if (launched) *launched = m;
    // From a ship that is not seen the munition starts at rest, which also drops the ship's
    // velocity set by LaunchSetUp.
    if (ship->seen) AddVelocity(m, muzzleVelocity);
    else std::memset(m->velocity, 0, sizeof m->velocity);
    m->modelId = w.modelId;
    m->frame = w.frames[0];
    m->base.v[kSvMass] = pod ? 1200 : 800;
    m->radius = ModelRadius(w.modelId);
    m->base.v[kSvHull] = m->base.v[kSvMaxHull] = pod ? 20 : 2;
    m->base.v[kSvConcealment] = m->base.v[kSvConcealment2] = 1024;
    m->base.v[kSvHeatLimit] = 20000;
    m->base.v[kSvStressLimit] = 4096;
    m->base.v[kSvRadiationLimit] = 4096;
    m->base.v[kSvBlastKinetic] = w.impactFactor;
    m->base.v[kSvBlastEnergy] = w.energyFactor;
    m->base.v[kSvBlastRange] = w.blastRange;
    m->displayValue = w.displayValue;
    m->graceCountdown = 200;
    // Stays 0 when the shooter has no character.
    uint8_t faction = 0;
    if (ship->characterIndex != kNoCharacterIndex)
        if (const UniverseCharacter* ch = CharacterAt(ship->characterIndex)) faction = ch->career;
    if (!pod) {
        SetTailI16(*m, kMineTargetKey, key);
        SetTailU32(*m, kMineTarget, target->uniqueId);
        SetTailU8(*m, kMineFaction, faction);
    } else {
        // The pod's 22-byte block: key, target, enemy, lateral, forward and turn accelerations,
        // state 1 (flying to its point), countdowns, its gun's template (the mass driver), faction.
        uint8_t block[kDefencePodRecordSize] = {};
        const uint32_t targetId = target->uniqueId;
        const int16_t gun = 7;
        // Fields such as the gun at offset 19 are not aligned, hence the byte copies. Bytes 6 to 9
        // (the enemy) and 17 and 18 (the countdowns) keep the zero they were initialised with.
        std::memcpy(block + 0, &key, 2);
        std::memcpy(block + 2, &targetId, 4);
        std::memcpy(block + 10, &w.lateralAccel, 2);
        std::memcpy(block + 12, &w.forwardAccel, 2);
        std::memcpy(block + 14, &w.turnAccel, 2);
        block[16] = 1;
        std::memcpy(block + 19, &gun, 2);
        block[21] = faction;
        if (void* aux = DREXL_NewHandle(&m->auxHandle, kDefencePodRecordSize)) std::memcpy(aux, block, sizeof block);
        if (m->auxHandle) DREXL_UnRequest(DREXL_RequestHandle(m->auxHandle, kDrexlMustExist));
        SetTailU8(*m, kMineFaction, faction);
    }
    // Must come after the launch set-up, since the slot stores the munition's unique id.
    Attach(*target, *m, pod);
    EndLaunch(ship, m, muzzle, w, 3);
    // The full charge is due even if Attach found no free slot.
    return 256;
}

constexpr int32_t kBoardingPodCharge = 512;

// A boarding pod with its marine at the muzzle, moving at the muzzle velocity alone. A pod that
// can get no marine (the character table is full) is taken back and the shot costs nothing.
int32_t LaunchBoardingPodShot(GalObj* ship, const UniversePosition& muzzle, const WeaponEntry& w, FireRequest& r,
                              GalObj& target, const int32_t muzzleVelocity[3]) {
    GalObj* pod = LaunchBoardingPod(muzzle, muzzleVelocity, *ship, target);
    if (!pod) return 0;
    // The marine is made for an existing pod, so the pod has to come first and be removed again
    // when this fails.
    const int marine = MakeMarineCharacter(*pod, *ship);
    if (marine < 0) {
        RemoveObject(pod);
        return 0;
    }
    pod->characterIndex = static_cast<uint16_t>(marine);
    // Set only once the pod has its marine, so the request does not name a pod that was taken
    // back.
    r.launched = pod;
    EndLaunch(ship, pod, muzzle, w, 3);
    return kBoardingPodCharge;
}

}  // namespace

// Maps a munition's object kind to the number of its weapon template. Kinds that are not listed
// give -1, so test the result before using it as an index.
int TemplateOfMunitionKind(uint8_t kind) {
    switch (kind) {
    case 4: return 22;
    case 12: return 4;
    case 13: return 5;
    case 14: return 12;
    case 44: return 13;
    case 45: return 14;
    default: return -1;
    }
}

// Makes one projectile and returns the charge spent. Kinetic damage depends on the damage scale
// alone, while energy damage grows with the charge as well: charge 32, energy factor 10 and scale
// 16 give 32 * 10 * 16 / 16 = 320.
int32_t FireProjectile(GalObj* ship, const UniversePosition& muzzle, int32_t charge, const WeaponEntry& w,
                       const int32_t muzzleVelocity[3], int32_t damageScale, const Orientation* orientation) {
    // Charge above the template's maximum is neither used nor paid for.
    charge = std::min<int32_t>(charge, w.maxCharge);
    GalObj* m = LaunchSetUp(ship, muzzle, w);
    if (!m) return 0;
    if (w.munitionKind == 8) m->rollRate = 5000;
    AddVelocity(m, muzzleVelocity);
    if (orientation) {
        m->orientation = *orientation;
    } else {
        // Without a given orientation the projectile faces along its muzzle velocity, which
        // follows the fire point and may differ from the ship's heading. The ship's own motion is
        // left out of this.
        const Vector32 v{muzzleVelocity[0], muzzleVelocity[1], muzzleVelocity[2]};
        VectorToAngles(v, m->orientation, 0);
    }
    m->modelId = w.modelId;
    m->frame = w.frames[0];
    // A projectile without a model, or of kind 51, has no model radius to use and takes the
    // template's muzzle distance instead.
    m->radius = (w.modelId == -1 || w.munitionKind == 51) ? w.muzzleDistance : ModelRadius(w.modelId);
    m->base.v[kSvConcealment] = m->base.v[kSvConcealment2] = 90;
    m->base.v[kSvHull] = m->base.v[kSvMaxHull] = 2;
    // Radiation starts at its own limit, and both are four times the charge.
    m->base.v[kSvRadiation] = m->base.v[kSvRadiationLimit] = Scaled(charge, 4, 1);
    m->base.v[kSvBlastKinetic] = Scaled(damageScale, w.impactFactor);
    m->base.v[kSvBlastEnergy] = Scaled(int64_t{charge} * w.energyFactor, damageScale);
    m->base.v[kSvBlastRange] = w.blastRange;
    m->collisionBehaviour = w.deflector;
    SetTailI16(*m, kProjectileLifetime, w.lifetime);
    m->displayValue = w.displayValue;
    // Undoes the factor of 256 applied in FireWeaponShot; the added 1 keeps the next line from
    // dividing by zero.
    const int32_t speed = ApproxLength3D(muzzleVelocity[0], muzzleVelocity[1], muzzleVelocity[2]) / 256 + 1;
    // The countdown covers the time the projectile needs to get clear of the ship. With radius
    // 1000 and speed 501 it is 5000 / 501 + 5 = 14. A very slow projectile would exceed the byte,
    // so the value stops at 255.
    m->graceCountdown = static_cast<uint8_t>(std::clamp<int64_t>((int64_t{ship->radius} * 2 + 3000) / speed + 5, 0, 255));
    EndLaunch(ship, m, muzzle, w, 0);
    return charge;
}

// Returns how many torpedoes a player may have in flight. The best launcher decides and launchers
// do not add up: gadget types 0 and 51 together give 3, not 4. Without a launcher the result is 0,
// which blocks torpedoes.
int32_t GetMissileCapacity(const GalObj* ship) {
    struct Launcher {
        int type;
        int32_t capacity;
    };
    static constexpr Launcher kLaunchers[] = {{0, 1}, {50, 2}, {51, 3}, {52, 4}};
    GadgetEntry entries[kGadgetBlockEntries];
    const int n = CopyGadgetEntries(ship, entries, kGadgetBlockEntries);
    int32_t best = 0;
    for (int i = 0; i < n; ++i)
        for (const Launcher& l : kLaunchers)
            if (entries[i].type == l.type) best = std::max(best, l.capacity);
    return best;
}

// Launches a missile or torpedo for a flat cost of 128; the charge parameter is not used. The
// target may be null, and the missile is then launched without one.
int32_t LaunchMissile(GalObj* ship, const UniversePosition& muzzle, int32_t, const WeaponEntry& w, GalObj** launched,
                      GalObj* target, int16_t targetKey, const int32_t muzzleVelocity[3], int32_t damageScale,
                      const Orientation* orientation) {
    const bool torpedo = IsTorpedoKind(w.munitionKind);
    const bool player = ship->kind == 0;
    // Checked before the object is made, so a refused torpedo leaves nothing to undo. Ships other
    // than players are not limited.
    if (torpedo && player && TorpedoesInFlight(ship) >= GetMissileCapacity(ship)) {
        Outputs().HudMessage(*ship, kHudTorpedoLimit, nullptr);
        return 0;
    }
    GalObj* m = LaunchSetUp(ship, muzzle, w);
    if (!m) return 0;
    // Counted only once the object exists, so a failed launch does not use up a place.
    if (torpedo && player) CountTorpedo(ship);
    if (target) Outputs().IncomingWarning(*target);
    if (launched) *launched = m;
    if (orientation) m->orientation = *orientation;
    AddVelocity(m, muzzleVelocity);
    m->modelId = w.modelId;
    m->frame = w.frames[0];
    m->base.v[kSvMass] = 400;
    m->radius = ModelRadius(w.modelId);
    m->base.v[kSvConcealment] = m->base.v[kSvConcealment2] = 1024;
    m->base.v[kSvHull] = m->base.v[kSvMaxHull] = 2;
    m->base.v[kSvHeatLimit] = 20000;
    m->base.v[kSvStressLimit] = 4096;
    m->base.v[kSvRadiationLimit] = 4096;
    m->base.v[kSvBlastKinetic] = Scaled(w.impactFactor, damageScale);
    m->base.v[kSvBlastEnergy] = Scaled(damageScale, w.energyFactor);
    m->base.v[kSvBlastRange] = w.blastRange;
    // Without a target the tail holds id 0 and key -1, whatever key the caller passed.
    SetTailU32(*m, kMissileTarget, target ? target->uniqueId : 0);
    SetTailI16(*m, kMissileTargetKey, target ? targetKey : -1);
    SetTailI16(*m, kMissileGuidance, w.guidanceTime);
    SetTailI16(*m, kMissileThrust, w.thrustTime);
    SetTailI16(*m, kMissileLifetime, w.lifetime);
    m->displayValue = w.displayValue;
    m->collisionBehaviour = w.deflector;
    // A fixed value, unlike the one FireProjectile works out from the muzzle speed.
    m->graceCountdown = 200;
    EndLaunch(ship, m, muzzle, w, 3);
    return 128;
}

// Draws the ship and the target together. The cost is 35 per unit of simulation step, so like the
// impulse it follows elapsed time and not the number of calls.
int32_t FireForceBeam(GalObj* ship, const UniversePosition& muzzle, int32_t key, GalObj* target, const WeaponEntry& w) {
    if (!target) return 0;
    int32_t v[3];
    if (!RelativeVector(v, target->position, muzzle)) return 0;
    const int32_t d = ApproxLength3D(v[0], v[1], v[2]);
    if (d > w.range || d < kBeamMinimum) return 0;
    BeamImpulse(ship, target, v, d, 1);
    BeamAftermath(ship, muzzle, key, target, w, 50);
    return Sim().step * 35;
}

// Adds one random ore to the ship's first cargo bay with room and returns 1, or returns 0 when
// nothing was added.
int MineAsteroidOre(const GalObj* asteroid, GalObj* ship) {
    if (!asteroid || !ship) return 0;
    const int bay = FreeCargoBay(ship);
    // The room in the gadget list comes from the size of its block, as the list is not enlarged
    // here. A free bay alone is therefore not enough.
    const int capacity = ship->gadgetsHandle ? DREXL_HandleSize(ship->gadgetsHandle) / int(sizeof(GadgetEntry)) : 0;
    if (bay < 0 || ship->gadgetCount >= capacity) return 0;
    const int16_t row = GetTailI16(*asteroid, kAsteroidOreRow);
    // The row indexes kOreWeights, so a value outside its three rows yields no ore.
    if (row < 0 || row > 2) return 0;
    int column = 0;
    for (;;) {
        // Draws a column evenly and accepts it with a chance of weight / 32768, repeating until
        // one is accepted. Row 0 adds up to 56660, so column 3 with 10000 comes up in about 18% of
        // the finds, and about 7.5 passes are needed on average. A column of weight 0 is not
        // accepted, and a row made only of zeros would keep the loop running for ever.
        column = SimRandom().Next() % 13;
        if (SimRandom().Next() < kOreWeights[row][column]) break;
    }
    // AddGadgetOfType reports success as 0. Column 3, for example, is ore type 91 + 3 = 94.
    return AddGadgetOfType(ship, kFirstOreType + column, bay, 1, 100) == 0 ? 1 : 0;
}

// Mines an asteroid (kind 55) or pushes a kind 42 object away from the ship; other targets only
// get the heat and the visible beam.
int32_t FireMineBeam(GalObj* ship, const UniversePosition& muzzle, int32_t key, GalObj* target, const WeaponEntry& w) {
    if (!target) return 0;
    int32_t v[3];
    if (!RelativeVector(v, target->position, muzzle)) return 0;
    int32_t d = ApproxLength3D(v[0], v[1], v[2]);
    if (d > w.range) return 0;
    // There is no minimum range here, so a distance of 0 is raised to 1 for the divisions below.
    if (d == 0) d = 1;
    if (target->kind == 55) {
        // Two ores per shot. The first failure ends it with a charge of 1 and skips BeamAftermath,
        // so the asteroid is not heated; an ore already stored stays aboard.
        for (int i = 0; i < 2; ++i)
            if (!MineAsteroidOre(target, ship)) {
                Outputs().HudMessage(*ship, kHudCargoBayFull, nullptr);
                return 1;
            }
        // Now and then a chip flies off the face turned to the ship.
        if (SimRandom().Next() < 500) {
            // The chip starts 50 units outside the asteroid's radius. The minus signs turn v,
            // which points at the asteroid, back towards the ship: v = (0, 0, 1000), d = 1000 and
            // radius 200 give (0, 0, -250).
            const int64_t reach = int64_t{target->radius} + 50;
            const int32_t face[3] = {static_cast<int32_t>(-int64_t{v[0]} * reach / d), static_cast<int32_t>(-int64_t{v[1]} * reach / d),
                                     static_cast<int32_t>(-int64_t{v[2]} * reach / d)};
            UniversePosition at = target->position;
            AddUnitsToPosition(at, face);
            int32_t drift[3];
            // The chip keeps the asteroid's velocity and gets a random part of -1638 to 1638 on
            // each axis.
            for (int i = 0; i < 3; ++i)
                drift[i] = Scaled(target->velocity[i], 1, 1) + (static_cast<int32_t>(SimRandom().Next() % 3277) - 1638);
            SpawnDebrisBurst(1, 50, at, drift);
        }
    } else if (target->kind == 42) {
        // The negative sign makes this a push, and the ship recoils in the other direction.
        BeamImpulse(ship, target, v, d, -1);
    }
    BeamAftermath(ship, muzzle, key, target, w, 75);
    return Sim().step * 35;
}

// Launches a mine; the charge parameter is unused, since LaunchMIP sets the cost itself.
int32_t LaunchMIPWeaponKind5(GalObj* ship, const UniversePosition& muzzle, int32_t, const WeaponEntry& w,
                             GalObj** launched, GalObj* target, int16_t key, const int32_t muzzleVelocity[3]) {
    return LaunchMIP(ship, muzzle, w, launched, target, key, muzzleVelocity, false);
}

// Launches a defence pod, which differs from a mine in its status values, its aux block and its
// family of slots.
int32_t LaunchMIPWeaponKind6(GalObj* ship, const UniversePosition& muzzle, int32_t, const WeaponEntry& w,
                             GalObj** launched, GalObj* target, int16_t key, const int32_t muzzleVelocity[3]) {
    return LaunchMIP(ship, muzzle, w, launched, target, key, muzzleVelocity, true);
}

// Fires at the gate nearest to the object the shooter has locked for navigation. A missing
// destination or gate ends the shot before an object is made, at no cost; otherwise it costs the
// template's maximum charge.
int32_t FirePVG(GalObj* ship, const UniversePosition& muzzle, const WeaponEntry& w, int32_t firePointKey,
                const int32_t muzzleVelocity[3]) {
    // The navigation lock of the pilot block: the player's, or the one an NPC's AI record holds.
    uint32_t lock = 0;
    if (const PlayerPilotState* p = LockPlayerPilotState(ship)) {
        lock = p->navigationLock;
        ReleasePlayerPilotState(p);
    } else if (AIRecord* r = LockAIRecord(ship)) {
        lock = PilotBlockOf(*r).navigationLock;
        ReleaseAIRecord(r);
    }
    GalObj* destination = GetObjectByUniqueId(lock);
    if (!destination) return 0;
    GalObj* gate = FindNearestGate(*destination);
    if (!gate) return 0;
    GalObj* m = LaunchSetUp(ship, muzzle, w);
    if (!m) return 0;
    // Shots from a kind 47 ship last three quarters of the template's lifetime: 400 becomes 300.
    const int32_t life = ship->kind == 47 ? w.lifetime * 3 / 4 : w.lifetime;
    SetTailU32(*m, kPvgGate, gate->uniqueId);
    SetTailI16(*m, kPvgCountdown, static_cast<int16_t>(life));
    SetTailU8(*m, kPvgFrames, w.frameCount);
    const int gadget = FindGadgetOfKind(kGkWeapon, ship, firePointKey, w.weaponType);
    // The gadget index is stored in one byte, with 255 standing for no matching gadget.
    SetTailU8(*m, kPvgGadget, static_cast<uint8_t>(gadget < 0 ? 255 : gadget));
    AddVelocity(m, muzzleVelocity);
    m->modelId = w.modelId;
    m->frame = w.frames[0];
    m->radius = w.muzzleDistance;
    m->base.v[kSvHull] = m->base.v[kSvMaxHull] = 2;
    m->displayValue = w.displayValue;
    EndLaunch(ship, m, muzzle, w, 0);
    return w.maxCharge;
}

namespace {

constexpr int32_t kProbeWarnRange = 500000;
constexpr int kProbeModelStateSize = 196;

// A station that sees the probe's launch: above 50 falls to 50, 26..50 to 25, 6..25 to 0, below
// 6 drops by 15.
int ProbeAttitude(int a) {
    if (a > 50) return 50;
    if (a >= 26) return 25;
    if (a >= 6) return 0;
    return a - 15;
}

}  // namespace

// Launches a probe fitted out like a small ship, with systems, a bay, gadgets and model state in
// blocks of its own, and then lowers the attitude of stations that notice the launch. A block that
// cannot be allocated is skipped and the probe flies without it.
int32_t LaunchSpyProbe(GalObj* ship, const UniversePosition& muzzle, const WeaponEntry& w, GalObj** launched,
                       const int32_t muzzleVelocity[3]) {
    GalObj* m = LaunchSetUp(ship, muzzle, w);
    if (!m) return 0;
    if (launched) *launched = m;
    AddVelocity(m, muzzleVelocity);
    m->modelId = w.modelId;
    m->frame = w.frames[0];
    m->base.v[kSvMass] = 1200;
    m->radius = ModelRadius(w.modelId);
    m->base.v[kSvHull] = m->base.v[kSvMaxHull] = 5;
    m->base.v[kSvConcealment] = m->base.v[kSvConcealment2] = 256;
    m->base.v[kSvHeatLimit] = 20000;
    m->base.v[kSvStressLimit] = 4096;
    m->base.v[kSvRadiationLimit] = 4096;
    m->base.v[kSvBlastRange] = w.blastRange;
    m->base.v[kSvBlastKinetic] = w.impactFactor;
    m->base.v[kSvBlastEnergy] = w.energyFactor;
    m->displayValue = w.displayValue;
    m->collisionBehaviour = w.deflector;
    std::memcpy(&m->channels[8], &ship->channels[12], 4 * sizeof(RelationEntry));
    // Systems: the three protection arrays, no armour, one system {kind 0, condition 100, 16, 16}.
    uint16_t handle = 0;
    if (auto* sys = static_cast<uint8_t*>(DREXL_NewHandle(&handle, 265))) {
        std::memset(sys, 0, 265);
        // The three arrays of 20 values lie at offsets 0, 80 and 160. Bytes 240 to 259 stay zero,
        // byte 260 is the number of systems, and the one system follows from 261, its kind 0 left
        // by the clearing.
        for (int i = 0; i < 20; ++i) {
            const int32_t values[3] = {512, 512, 1024};
            for (int a = 0; a < 3; ++a) std::memcpy(sys + 80 * a + 4 * i, &values[a], 4);
        }
        sys[260] = 1;
        sys[262] = 100;
        sys[263] = 16;
        sys[264] = 16;
        // DREXL_NewHandle hands the block over locked, so it is released once filled and only the
        // handle is kept.
        DREXL_UnRequest(sys);
        m->systemsHandle = handle;
    }
    // One avionics bay with the probe's three gadgets.
    if (auto* bay = static_cast<BayRecord*>(DREXL_NewHandle(&handle, sizeof(BayRecord)))) {
        std::memset(static_cast<void*>(bay), 0, sizeof(BayRecord));
        std::strncpy(bay->name, "BAYAvionics", sizeof bay->name - 1);
        bay->bayClass = kBayAvionics;
        bay->capacity = bay->freeCapacity = 500;
        bay->enabled = 1;
        DREXL_UnRequest(bay);
        m->baysHandle = handle;
        m->bayCount = 1;
    }
    // The list has room for exactly the three types added below, so another gadget needs a larger
    // block. The handle is stored first because AddGadgetOfType works on the object, and the bay
    // is made earlier because the gadgets go into bay 0.
    if (auto* list = DREXL_NewHandle(&handle, 3 * int32_t(sizeof(GadgetEntry)))) {
        std::memset(list, 0, 3 * sizeof(GadgetEntry));
        DREXL_UnRequest(list);
        m->gadgetsHandle = handle;
        m->gadgetCount = 0;
        for (int type : {1, 7, 53}) AddGadgetOfType(m, type, 0, 1, 100);
    }
    if (auto* state = static_cast<uint8_t*>(DREXL_NewHandle(&handle, kProbeModelStateSize))) {
        std::memset(state, 0, kProbeModelStateSize);
        const uint32_t all = 0xFFFFFFFFu;
        const int32_t five = 5;
        std::memcpy(state + 4, &all, 4);
        std::memcpy(state + 4 * 18, &five, 4);
        DREXL_UnRequest(state);
        m->modelStateHandle = handle;
    }
    m->current = m->base;
    // Attitudes are held between characters, so a shooter without one upsets no station.
    if (ObjectRegistry* around = NeighbourRegistryOf(ship); around && ship->characterIndex != kNoCharacterIndex) {
        ObjectIterator it(around, kGroupAll);
        while (GalObj* o = it.Next()) {
            if (KindClassOf(o->kind) != kClassBase || o->characterIndex == kNoCharacterIndex) continue;
            int32_t v[3];
            if (!RelativeVector(v, ship->position, o->position)) continue;
            const int32_t d = ApproxLength3D(v[0], v[1], v[2]);
            // A station reacts only if the launching ship, not the probe, is within both the fixed
            // limit and the station's own detection range for that ship.
            if (d > kProbeWarnRange || d >= GetDetectionRange(o, ship)) continue;
            const int a = GetCharacterAttitude(o->characterIndex, ship->characterIndex);
            // For example, 60 becomes 50, 30 becomes 25 and 3 becomes -12; the bounds passed along
            // are -100 and 100.
            SetCharacterAttitude(o->characterIndex, ship->characterIndex, ProbeAttitude(a), -100, 100, 1);
        }
    }
    EndLaunch(ship, m, muzzle, w, 3);
    return 256;
}

// Entry point for one shot: returns the charge spent and leaves a launched missile, mine, pod or
// probe in r.launched. Projectiles, beams and fire type 7 leave it null.
int32_t FireWeaponShot(GalObj* ship, const WeaponEntry& w, FireRequest& r) {
    r.launched = nullptr;
    if (!ship) return 0;
    int32_t offset[3];
    GetSystemPointWorldOffset(ship->modelId, r.firePointKey, ship->orientation, offset);
    // The muzzle lies muzzleDistance beyond the fire point along the ship's heading, not along the
    // fire point's own direction.
    Vector32 ahead{0, 0, w.muzzleDistance};
    UnrotateVectorByAngles(ahead, ship->orientation);
    const int32_t sum[3] = {offset[0] + ahead.x, offset[1] + ahead.y, offset[2] + ahead.z};
    UniversePosition muzzle = ship->position;
    AddUnitsToPosition(muzzle, sum);

    // When ResolveUnseenShot takes the shot, nothing is launched here and the whole charge is
    // spent. Kind 51 munitions skip this and go on to be launched as objects.
    if (w.munitionKind != 51 && ResolveUnseenShot(ship, w, muzzle, r)) return r.charge;
    // The request's target and key count only when hasTarget is set; below this line null and -1
    // mean no target.
    GalObj* target = r.hasTarget ? r.target : nullptr;
    const int16_t key = r.hasTarget ? r.targetKey : int16_t(-1);

    // The muzzle speed along the fire point's axis. Gun speeds are multiplied by 256, so 500
    // becomes 128000, in 64 bits and capped to avoid overflow. Fire types that launch nothing keep
    // 0 and skip the rotation.
    int32_t along = 0;
    switch (w.fireType) {
    case 1:
    case 7:
    case 11: along = static_cast<int32_t>(std::min<int64_t>(int64_t{w.speed} * 256, INT32_MAX)); break;
    case 2:
    case 5:
    case 6:
    case 8: along = 4096; break;
    case 10: along = 12288; break;
    default: break;
    }
    Vector32 mv{0, 0, along};
    if (along != 0) {
        const Orientation point = GetSystemPointOrientation(ship->modelId, r.firePointKey);
        // The order matters: first from the fire point's frame into the ship's, then from the
        // ship's into the world's.
        UnrotateVectorByAngles(mv, point);
        UnrotateVectorByAngles(mv, ship->orientation);
    }
    const int32_t muzzleVelocity[3] = {mv.x, mv.y, mv.z};

    switch (w.fireType) {
    case 1:
    case 11: return FireProjectile(ship, muzzle, r.charge, w, muzzleVelocity, r.damageScale, nullptr);
    case 2: {
        const int32_t spent =
            LaunchMissile(ship, muzzle, r.charge, w, &r.launched, target, key, muzzleVelocity, r.damageScale, nullptr);
        // Told only to players, and only after a missile has really left; a refused launch leaves
        // r.launched null.
        if (r.launched && ship->kind == 0 && !target) Outputs().HudMessage(*ship, kHudLaunchNoLock, nullptr);
        return spent;
    }
    case 3: return FireForceBeam(ship, muzzle, r.firePointKey, target, w);
    case 4:
        Outputs().SystemBeep();
        return std::min<int32_t>(r.charge, 64);
    case 5: return LaunchMIPWeaponKind5(ship, muzzle, r.charge, w, &r.launched, target, key, muzzleVelocity);
    case 6: return LaunchMIPWeaponKind6(ship, muzzle, r.charge, w, &r.launched, target, key, muzzleVelocity);
    case 7: return FirePVG(ship, muzzle, w, r.firePointKey, muzzleVelocity);
    case 8: return LaunchSpyProbe(ship, muzzle, w, &r.launched, muzzleVelocity);
    case 9: return FireMineBeam(ship, muzzle, r.firePointKey, target, w);
    case 10:
        // Boarding pods accept only these four object kinds as targets; with others the ship gets
        // a message and pays nothing.
        if (!target || !(target->kind == 0 || target->kind == 1 || target->kind == 47 || target->kind == 56)) {
            Outputs().HudMessage(*ship, kHudNoWeapLockMobile, nullptr);
            return 0;
        }
        return LaunchBoardingPodShot(ship, muzzle, w, r, *target, muzzleVelocity);
    default: return 0;
    }
}
