// Jump fields, the vortex generator that opens them, and the clearance test it needs.
#include <cstring>
#include <vector>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/flight/fire_dispatch.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/munitions.h"
#include "universe/flight/munitions_local.h"
#include "universe/flight/weapon_templates.h"
#include "universe/gates/gate_jump.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/system_points.h"

using namespace munitions;

namespace {

constexpr int32_t kFieldReach = 15000;
// The test is strict: at age 69 the field still waits, at 70 it starts sending objects through.
constexpr int32_t kFieldWarmUp = 69;
constexpr int32_t kGateActivation = 240;
// Most objects one field sends through in a tick: the walk restarts after each, so a transfer
// that leaves the object in reach cannot hold the tick.
constexpr int kMostTransfersPerTick = 64;
constexpr int kHudGateInUse = 12;
constexpr int kHudPvgNotClear = 62;
constexpr int32_t kClearanceAhead = 19200;
constexpr int32_t kSmallClearance = 12500;
constexpr int32_t kLargeClearance = 50000;
constexpr int kPvgSubIndex = 15;

// Objects of these kinds are passed over by the transfer walk however close they come to a field.
bool NeverSent(uint8_t kind) {
    switch (kind) {
    case 2: case 3: case 15: case 16: case 18: case 19: case 40: case 61: case 62: return true;
    default: return false;
    }
}

// Ends a field: clears the busy flag of its link when that is a gate, then removes it.
void EndField(GalObj* field) {
    // The link id lives in the field's own tail, so it is read and used before RemoveNow takes the
    // field away.
    SetGateClosed(GetObjectByUniqueId(GetTailU32(*field, kJumpFieldLink)), false);
    RemoveNow(field);
}

// Sends what is in reach through to the link, then ages the field by one step. Transfers use the
// age before the step, expiry the age after it. Returns true once the field has removed itself,
// and the caller must not use the pointer after that.
bool JumpFieldTick(GalObj* field, bool refuseCapital) {
    GalObj* link = GetObjectByUniqueId(GetTailU32(*field, kJumpFieldLink));
    const int32_t age = GetTailI16(*field, kJumpFieldAge);
    if (age > kFieldWarmUp && link) {
        int sent = 0;
        bool restart = true;
        while (restart && sent < kMostTransfersPerTick) {
            restart = false;
            // The neighbour registry is fetched anew on each pass, because a transfer can change
            // the lists that the iterator is walking; the old iterator is dropped by the break
            // below.
            ObjectRegistry* around = NeighbourRegistryOf(field);
            if (!around) break;
            ObjectIterator it(around, kGroupO);
            while (GalObj* o = it.Next()) {
                if (o == field || o->countdown != 0 || o->dockingState > 4 || NeverSent(o->kind)) continue;
                if (refuseCapital && o->kind == 47) continue;
                int32_t r[3];
                if (!Offset(*field, *o, r) || ApproxLength3D(r[0], r[1], r[2]) >= kFieldReach) continue;
                SetGateCountdown(*link, kGateActivation);
                TransferThroughGate(*o, *field, *link);
                ++sent;
                restart = true;
                break;
            }
        }
    }
    // The cap keeps the narrowing to 16 bits from turning the age negative: 32760 plus a step of
    // 10 would otherwise be stored as -32766.
    const int32_t older = std::min(age + Sim().step, 32767);
    SetTailI16(*field, kJumpFieldAge, static_cast<int16_t>(older));
    // Only the active end runs out here. The passive end just keeps ageing until the active one
    // takes it down.
    if (GetTailU8(*field, kJumpFieldActive) && older >= kJumpFieldLife) {
        // The active field links to the gate, so the passive partner is looked for near that gate.
        // The comparison with the field itself prevents ending the same object twice.
        if (link)
            if (GalObj* partner = FindJumpFieldNear(*link); partner && partner != field) EndField(partner);
        EndField(field);
        return true;
    }
    return false;
}

UniverseCharacter* OwnerOf(const GalObj& o) {
    return o.ownerCharacter == kNoCharacterIndex ? nullptr : CharacterAt(o.ownerCharacter);
}

// The firing ship wears its vortex gun: the weapon entry left in the PVG loses condition.
void WearPvgGun(GalObj& ship, const GalObj& pvg, uint8_t faction) {
    // An index of 255 stands for no gadget. The index is also checked against the count and the
    // real block size, since it was stored earlier and the ship's list may have changed.
    const int index = GetTailU8(pvg, kPvgGadget);
    if (index == 255 || ship.gadgetsHandle == 0 || index >= ship.gadgetCount) return;
    if (DREXL_HandleSize(ship.gadgetsHandle) < (index + 1) * int32_t(sizeof(GadgetEntry))) return;
    auto* list = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship.gadgetsHandle, kDrexlMustExist));
    GadgetEntry& e = list[index];
    if (e.kind == kGkWeapon && e.subIndex == kPvgSubIndex) {
        // A condition of 100 goes 67, 34, 1, 0 with a loss of 33, and 50, 0 with a loss of 50. The
        // subtraction is done in int, so max can catch a negative result before the cast to a
        // byte.
        const int loss = faction == 8 ? 33 : 50;
        e.condition = static_cast<uint8_t>(std::max(0, e.condition - loss));
    }
    DREXL_UnRequest(list);
}

}  // namespace

bool JumpFieldTick15(GalObj* o, void*) { return JumpFieldTick(o, false); }
// The field of kind 62 leaves objects of kind 47 where they are; the one of kind 15 takes them.
bool JumpFieldTick62(GalObj* o, void*) { return JumpFieldTick(o, true); }

// Puts a field at one object and ties it by unique id to another. When no object can be made it
// returns null before the linked gate is marked busy, so a failure leaves no gate blocked.
GalObj* CreateJumpField(GalObj& at, GalObj& linked, bool active, int kind) {
    GalObj* f = NewObject(&at.position, kind, -1);
    if (!f) return nullptr;
    CopyObjectMotion(*f, at);
    f->characterIndex = kNoCharacterIndex;
    f->ownerCharacter = kNoCharacterIndex;
    f->resendFlag = 1;
    f->base.v[kSvHull] = f->base.v[kSvMaxHull] = 2;
    f->modelId = -1;
    f->frame = 4000;
    f->radius = 1000;
    f->displayValue = 0;
    SetTailU32(*f, kJumpFieldLink, linked.uniqueId);
    SetTailI16(*f, kJumpFieldAge, 0);
    SetTailU8(*f, kJumpFieldActive, active ? 1 : 0);
    f->orientation.roll = static_cast<uint16_t>(SimRandom().Next() * 2);
    // Copied only after the hull values are set, so the current values start out with them too.
    f->current = f->base;
    SetGateClosed(&linked, true);
    return f;
}

// Waits out the countdown, then makes a single attempt to open the vortex. The generator is
// removed whether the attempt succeeds or not.
bool PVGTick(GalObj* o, void*) {
    AdvanceSpriteFrame(*o, GetTailU8(*o, kPvgFrames));
    const int32_t countdown = GetTailI16(*o, kPvgCountdown);
    // With a step of 4, a countdown of 5 is stored as 1 and waits another tick, while a countdown
    // of 4 goes off now.
    if (countdown > Sim().step) {
        SetTailI16(*o, kPvgCountdown, static_cast<int16_t>(countdown - Sim().step));
        return false;
    }
    GalObj* gate = GetObjectByUniqueId(GetTailU32(*o, kPvgGate));
    UniverseCharacter* owner = OwnerOf(*o);
    GalObj* ship = owner ? GetObjectByUniqueId(owner->ship) : nullptr;
    if (gate) {
        const bool busy = GateClosed(*gate);
        if (busy || !CheckClearance(*o, true)) {
            // A player is told why; an NPC owner stops waiting for the vortex.
            if (owner && owner->state != 0 && owner->state != 1 && ship && ship->kind == 0)
                Outputs().HudMessage(*ship, busy ? kHudGateInUse : kHudPvgNotClear, nullptr);
            if (owner && owner->state != 0 && owner->state != 1 && ship &&
                (ship->kind == 1 || ship->kind == 47 || ship->kind == 56))
                if (AIRecord* ai = LockAIRecord(ship)) {
                    ai->vortexWanted = 0;
                    ReleaseAIRecord(ai);
                }
        } else {
            if (ship && ship->kind != 47) WearPvgGun(*ship, *o, owner->career);
            // The generator is stopped first because the new field copies its motion.
            o->velocity[0] = o->velocity[1] = o->velocity[2] = 0;
            // A ship of kind 47 gets a field of kind 15, since the filtered kind 62 would refuse
            // to carry its own opener.
            GalObj* a = CreateJumpField(*o, *gate, true, ship && ship->kind == 47 ? 15 : 62);
            // The second field stands at the gate and links back to the first, which makes the
            // passage work both ways.
            if (a) CreateJumpField(*gate, *a, false, 15);
            // An NPC owner locks its navigation onto the vortex it opened (the shared pilot
            // block's navigation lock).
            if (a && ship && ship->kind != 0 && (owner->state == 3 || owner->state == 4))
                if (AIRecord* ai = LockAIRecord(ship)) {
                    ai->jumpGate = a->uniqueId;
                    ReleaseAIRecord(ai);
                }
        }
    }
    RemoveNow(o);
    return true;
}

// Returns false at the first object that stands too close and true when the walk finds none, or
// when there is no neighbour registry. In owner mode the distance is taken from the object itself
// and the owner's own ship is ignored.
bool CheckClearance(const GalObj& object, bool ownerMode) {
    ObjectRegistry* around = NeighbourRegistryOf(&object);
    if (!around) return true;
    int32_t leader = object.id;
    if (ownerMode) {
        const UniverseCharacter* owner = OwnerOf(object);
        const GalObj* ship = owner ? GetObjectByUniqueId(owner->ship) : nullptr;
        // With no ship to lead a formation the leader is -1, which turns the wingman exemption
        // off.
        leader = ship ? ship->id : -1;
    }
    ObjectIterator it(around, kGroupS | kGroupO);
    while (GalObj* o = it.Next()) {
        if (o == &object) continue;
        const uint8_t cls = KindClassOf(o->kind);
        if (cls == kClassMunition || o->kind == 0 || KindCollisionMode(o->kind) == kCollisionIntangible) continue;
        if (ownerMode && object.ownerCharacter != kNoCharacterIndex && o->characterIndex == object.ownerCharacter)
            continue;
        int32_t r[3];
        if (!Offset(object, *o, r)) continue;
        if (!ownerMode) {
            Vector32 v = ToObjectAxes(object, r);
            v.z = Sat(int64_t{v.z} + kClearanceAhead);
            r[0] = v.x, r[1] = v.y, r[2] = v.z;
        }
        const bool large = cls >= kClassBase || o->kind == 41;
        // The margin is added to the obstacle's radius: a small object of radius 1000 must be at
        // least 13500 away, a large one 51000. The sum is 64-bit so that a huge radius cannot
        // overflow.
        const int64_t reach = int64_t{o->radius} + (large ? kLargeClearance : kSmallClearance);
        if (ApproxLength3D(r[0], r[1], r[2]) >= reach) continue;
        // Ships flying in the formation led by the object (owner mode: by the owner's ship) do
        // not count.
        if (IsNpcShipKind(o->kind) && leader >= 0) {
            const AIRecord* ai = LockAIRecord(o);
            const bool wingman = ai && ai->leaderId == leader;
            // The record is given back before the result is acted on, so neither the continue nor
            // the return leaves it locked.
            ReleaseAIRecord(ai);
            if (wingman) continue;
        }
        return false;
    }
    return true;
}
