// Steps 9 to 11 of the universe tick: the per-object pass with the kind handlers, and the ship
// status update with heat, overheating, overloads and stress.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/tick.h"
#include "universe/tick_steps.h"

namespace {

constexpr int kHudFuelDown = 52;
constexpr int kHudEnergyDown = 55;
constexpr int16_t kOverloadTimer = 120;
constexpr int32_t kStressDamagePerStep = 2000;

// Sums and products are widened to int64_t by the callers before they get here, so a result past
// the 32-bit range sticks at the limit instead of wrapping to the opposite sign.
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Runs the kind's server handler; true when the handler removed the object.
bool RunKindHandler(GalObj* o) {
    ServerKindHandler handler = ServerHandlerOf(o->kind);
    if (!handler) return false;
    SetCurrentObject(o);
    bool removed;
    if (o->auxHandle != 0) {
        void* aux = DREXL_RequestHandle(o->auxHandle, kDrexlMustExist);
        removed = handler(o, aux);
        // A handler that removed its object has freed the block with it.
        if (!removed) DREXL_UnRequest(aux);
    } else {
        removed = handler(o, nullptr);
    }
    SetCurrentObject(nullptr);
    return removed;
}

// Objects that are seen and unseen wait for different ages. Those rejected by the first test never
// get a status update from PerObject.
bool StatusUpdateDue(const GalObj* o) {
    const ObjectKindInfo& info = KindInfo(o->kind);
    if (info.kindClass >= kClassBase || o->modelId == -1 || info.collisionMode == kCollisionIntangible) return false;
    return o->statusAge >= (o->seen != 0 ? kSeenStatusCadence : kUnseenStatusCadence);
}

// Capital ships carry the mass of the ships docked at them.
void AddDockedMass(GalObj* o) {
    // Only ships in the capital ship's own neighbour registry are counted; without a registry no
    // mass is added.
    ObjectRegistry* own = NeighbourRegistryOf(o);
    if (!own) return;
    ObjectIterator it(own, kGroupO);
    while (const GalObj* other = it.Next())
        if (other->dockedAt == o->uniqueId && other->dockingState > 4)
            o->additions.v[kSvMass] = Saturate(int64_t{o->additions.v[kSvMass]} + other->current.v[kSvMass]);
}

void StressDamage(GalObj* o, int32_t step) {
    const int64_t over = int64_t{o->current.v[kSvStress]} - o->current.v[kSvStressLimit];
    if (over <= 0) return;
    // The excess sets the odds: 16,000 over gives 32, so draws 0 to 31 of 64 cause damage, half of
    // them. Below 500 over the quotient is 0 and nothing happens; from 32,000 on damage is
    // certain.
    if ((SimRandom().Next() & 63) >= over / 500) return;
    DebugTrace("Ship %s (ID %d) took stress damage.  Hull to %d.", o->name, o->id, o->base.v[kSvHull]);
    UniversePosition at = o->position;
    for (int axis = 0; axis < 3; ++axis) {
        // A draw of 16384 leaves the axis unchanged; a draw of 24576 moves the hit point by half
        // the radius.
        const int64_t offset = int64_t{o->radius} * (SimRandom().Next() - 16384) / 16384;
        AddUnitsToAxis(at.Axis(axis), Saturate(offset));
    }
    if (const auto applyDamage = GetTickServices().applyDamage)
        applyDamage(*o, nullptr, at, Saturate(int64_t{kStressDamagePerStep} * step), 0, INT32_MAX);
}

}  // namespace

// Rebuilds current from base plus additions. The previous current values are needed first, for the
// overheating test and the before-and-after comparison of energy and fuel.
void UpdateObjectStatus(GalObj* o) {
    const TickServices& svc = GetTickServices();
    const int32_t step = Sim().step;
    const int32_t n = o->statusAge;
    const bool distress = o->distressFlag != 0;
    ShipStatus& base = o->base;
    ShipStatus& add = o->additions;
    ShipStatus& cur = o->current;

    // Must precede the summing loop, so that the docked mass counts in this update's current
    // values.
    if (KindClassOf(o->kind) == kClassCapitalShip) AddDockedMass(o);
    // The summing loop overwrites every current value, so these two are saved for the overload
    // tests.
    const int32_t energyBefore = cur.v[kSvEnergy];
    const int32_t fuelBefore = cur.v[kSvFuel];
    const bool hasGadgets = o->gadgetCount != 0;
    if (o->dockingState < 5 && hasGadgets && svc.tickActiveGadgets) svc.tickActiveGadgets(*o);

    // Heat decays by a thousandth per step unit.
    for (int64_t i = int64_t{n} * step; i > 0 && (base.v[kSvHeat] >= 1000 || base.v[kSvHeat] <= -1000); --i) base.v[kSvHeat] -= base.v[kSvHeat] / 1000;
    ClampShipStatus(base, distress);

    // Overheating drains the weapon charge, judged on the previous update's current values.
    if (base.v[kSvMaxWeaponCharge] != 0 && base.v[kSvHeat] >= base.v[kSvHeatLimit] && cur.v[kSvHeatLimit] != 0) {
        // With heat 1200, limit 1000 and base charge 500 the excess is 100; at a status age of 4
        // the addition drops by 800.
        const int64_t excess = (int64_t{cur.v[kSvHeat]} - cur.v[kSvHeatLimit]) * base.v[kSvMaxWeaponCharge] / cur.v[kSvHeatLimit];
        add.v[kSvMaxWeaponCharge] = Saturate(add.v[kSvMaxWeaponCharge] - 2 * int64_t{n} * excess);
    }

    for (int i = 0; i < kShipValueCount; ++i) cur.v[i] = Saturate(int64_t{base.v[i]} + add.v[i]);
    // Runs after the sum, which would wipe out its changes to current, and before the clamp that
    // bounds them. Kind 0 keeps its modifiers even at docking state 5 and above.
    if (hasGadgets && (o->dockingState < 5 || o->kind == 0) && svc.applyGadgetModifiers) svc.applyGadgetModifiers(*o);
    ClampShipStatus(cur, distress);

    // The age is the divisor below, so an update at age 0 skips both tests.
    if (n > 0) {
        // A fall from 1000 to 400 over an age of 10 is 60 per unit, an overload if the flow is 50.
        // The division truncates, so 605 also gives 60.
        if ((int64_t{fuelBefore} - cur.v[kSvFuel]) / n > cur.v[kSvFuelFlow]) {
            o->fuelOverloadTimer = kOverloadTimer;
            if (o->kind == 0) Outputs().HudMessage(*o, kHudFuelDown, nullptr);
        }
        if ((int64_t{energyBefore} - cur.v[kSvEnergy]) / n > cur.v[kSvEnergyFlow]) {
            o->energyOverloadTimer = kOverloadTimer;
            if (o->kind == 0) Outputs().HudMessage(*o, kHudEnergyDown, nullptr);
        }
    }

    if (cur.v[kSvHeat] > cur.v[kSvHeatLimit])
        add.v[kSvStressLimit] = Saturate(add.v[kSvStressLimit] - (int64_t{cur.v[kSvHeat]} - cur.v[kSvHeatLimit]) / 4);
    // A hull 10 below its maximum costs 800 of stress limit. This goes into additions after the
    // sum, so StressDamage still reads the limit already in current.
    add.v[kSvStressLimit] = Saturate(add.v[kSvStressLimit] + (int64_t{cur.v[kSvHull]} - cur.v[kSvMaxHull]) * 80);

    StressDamage(o, step);

    // Base is lowered too, or the next sum would bring the surplus energy back.
    if (cur.v[kSvEnergyCapacity] < base.v[kSvEnergy]) base.v[kSvEnergy] = cur.v[kSvEnergy] = cur.v[kSvEnergyCapacity];
    o->statusAge = 0;
}

namespace tick {

void PerObject(ObjectRegistry* universe) {
    const TickServices& svc = GetTickServices();
    const int32_t step = Sim().step;
    const int32_t before = Sim().stepBefore;
    ObjectIterator it(universe, kGroupS | kGroupO);
    while (GalObj* o = it.Next()) {
        // With a step of 2 a countdown of 5 goes to 3, 1, then 0. The strict comparison keeps the
        // unsigned value from passing below zero, and the grace object is forgotten when it ends.
        if (o->graceCountdown > step) {
            o->graceCountdown = static_cast<uint8_t>(o->graceCountdown - step);
        } else {
            o->graceCountdown = 0;
            o->graceObject = 0;
        }
        if (o->turretFlag && svc.turretStep) svc.turretStep(*o);
        // Ageing comes before the due test, so this tick's share already counts towards the
        // cadence.
        o->statusAge = static_cast<uint8_t>(o->statusAge + before);
        if (RunKindHandler(o)) continue;  // removed: not touched again
        if (o->characterIndex != kNoCharacter && svc.updateDynamicCharacter) {
            UniverseCharacter* c = CharacterAt(o->characterIndex);
            if (c && c->state == 3) svc.updateDynamicCharacter(*o, *c);
        }
        if (StatusUpdateDue(o)) UpdateObjectStatus(o);
    }
}

}  // namespace tick
