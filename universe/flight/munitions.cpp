// The creators of cargo pods, debris, hit flashes, the puck, marine shuttles and markers; the
// steering that mines, pods and missiles share; and the clean-up hooks of destruction.
#include "universe/flight/munitions.h"

#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "ai/services.h"
#include "story/services.h"
#include "universe/data_records.h"
#include "universe/flight/fire_dispatch.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/munitions_local.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/weapon_templates.h"
#include "universe/gates/gate_record.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/ship/hull_tables.h"
#include "universe/ship/player_ship.h"
#include "universe/ship/systems_block.h"
#include "universe/sim_context.h"
#include "universe/solar/base_block.h"
#include "universe/system_points.h"

namespace munitions {

// Takes a vector in world axes and returns it in the object's own axes. The input is copied first
// because the rotation works in place, so the caller's array is left alone. AddWorldFromObjectAxes
// goes the other way.
Vector32 ToObjectAxes(const GalObj& o, const int32_t v[3]) {
    Vector32 r{v[0], v[1], v[2]};
    RotateVectorByAngles(r, o.orientation);
    return r;
}

// The vector is taken by value because it is turned back to world axes in place. Each sum is
// formed in 64 bits and then saturated, so a very fast object stays at the 32-bit limit instead of
// wrapping round to the opposite direction.
void AddWorldFromObjectAxes(GalObj& o, Vector32 a) {
    UnrotateVectorByAngles(a, o.orientation);
    o.velocity[0] = Sat(int64_t{o.velocity[0]} + a.x);
    o.velocity[1] = Sat(int64_t{o.velocity[1]} + a.y);
    o.velocity[2] = Sat(int64_t{o.velocity[2]} + a.z);
}

// Gives "to" minus "from". A false result means the offset must not be used; the searches in
// FindMissileTarget and FindNearestEnemy pass over such an object instead of ranking it.
bool Offset(const GalObj& from, const GalObj& to, int32_t out[3]) {
    return RelativeVector(out, to.position, from.position) == 1;
}

// The offset is zeroed first, so a negative key or an object without a model yields the object's
// own centre, and callers need no separate case for it.
void PointWorldOffset(const GalObj& o, int16_t key, int32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (key >= 0 && o.modelId >= 0) GetSystemPointWorldOffset(o.modelId, key, o.orientation, out);
}

// The first template of the kind wins. Kinds without a template give null, which callers have to
// test. The pointer refers into the shared constant table, so nothing is to be freed.
const WeaponEntry* TemplateForKind(uint8_t kind) {
    for (const WeaponEntry& w : kWeaponTemplates)
        if (w.munitionKind == kind) return &w;
    return nullptr;
}

// Expects a vector already in the object's axes, with z forward. Each rate is the sideways share
// of the distance times 1024: with x = 300 and a length of 500 the yaw rate is 614. Offsets of 4
// units or less ask for no turn, which stops jitter when almost aligned. The absolute value is
// taken in 64 bits because the lowest 32-bit number has no positive counterpart.
void WantedTurnRates(const Vector32& r, int32_t& yaw, int32_t& pitch) {
    yaw = std::abs(int64_t{r.x}) > 4 ? MulDiv(r.x, 1024, std::max(1, ApproxLength2D(r.x, r.z))) : 0;
    pitch = std::abs(int64_t{r.y}) > 4 ? MulDiv(r.y, 1024, std::max(1, ApproxLength2D(r.y, r.z))) : 0;
}

// Steps through at most four frames and wraps, so with four frames index 3 is followed by 0. The
// index is stored in the object's tail even when the kind has no template; the visible frame
// changes only when there is one.
void AdvanceSpriteFrame(GalObj& o, int frameCount) {
    if (frameCount <= 1) return;
    const WeaponEntry* w = TemplateForKind(o.kind);
    const int count = std::min(frameCount, 4);
    const int next = (GetTailU8(o, kProjectileFrameIndex) + 1) % count;
    SetTailU8(o, kProjectileFrameIndex, static_cast<uint8_t>(next));
    if (w) o.frame = w->frames[next];
}

void RemoveNow(GalObj* o) { RemoveObject(o); }

namespace {

// Returns null for anything that is not a gate, has no record, or has a block too small to hold
// one. A non-null result is locked, and the caller must hand it back with DREXL_UnRequest on every
// path.
GateRecord* LockGateRecord(const GalObj& gate) {
    if (KindClassOf(gate.kind) != kClassGate || gate.auxHandle == 0) return nullptr;
    if (DREXL_HandleSize(gate.auxHandle) < int32_t(sizeof(GateRecord))) return nullptr;
    return static_cast<GateRecord*>(DREXL_RequestHandle(gate.auxHandle, kDrexlMustExist));
}

}  // namespace

void SetGateClosed(GalObj* gate, bool closed) {
    if (!gate) return;
    if (GateRecord* r = LockGateRecord(*gate)) {
        r->closed = closed ? 1 : 0;
        DREXL_UnRequest(r);
    }
}

// An object without a usable gate record counts as open, so false does not prove that the object
// is a gate.
bool GateClosed(const GalObj& gate) {
    bool closed = false;
    if (GateRecord* r = LockGateRecord(gate)) {
        closed = r->closed != 0;
        DREXL_UnRequest(r);
    }
    return closed;
}

void SetGateCountdown(GalObj& gate, int32_t value) {
    if (GateRecord* r = LockGateRecord(gate)) {
        r->countdown = value;
        DREXL_UnRequest(r);
    }
}

}  // namespace munitions

using namespace munitions;

namespace {

uint32_t g_flashColour = 0xFFFFFF;
constexpr uint32_t kNameGroup = 675;
constexpr uint32_t kObjectNameGroup = 676;  // "Marine", the boarding crews' name

bool IsMissileKind(uint8_t kind) { return kind == 4 || (kind >= 12 && kind <= 14); }
bool IsTorpedoKind(uint8_t kind) { return kind == 4 || kind == 12 || kind == 13; }

// The radius of a model's root node; 0 without a model or when the data set lacks it (the
// object then collides as a point rather than ending the game).
int32_t ModelRadius(int16_t model) {
    if (model < 0 || !DREXL_ResourceExists(static_cast<uint32_t>(ModelResourceId(model)))) return 0;
    return GetModelRadius(model, 0);
}

// The language text of group 675, else the identifier itself.
void SetNameFromText(GalObj& o, const char* identifier) {
    // Zeroing the whole field and copying one byte less than its size keeps the name terminated,
    // however long the text is.
    std::memset(o.name, 0, sizeof o.name);
    // The text group is looked for before it is read, so a data set without it falls back to the
    // identifier. Text that was found belongs to this function and is freed once copied.
    char* text = DREXL_ResourceExists(TextGroupResource(kNameGroup)) ? GetLanguageText(kNameGroup, identifier) : nullptr;
    std::strncpy(o.name, text ? text : identifier, sizeof o.name - 1);
    if (text) DREXL_Free(text);
}

// The common start of a plain object: no character, sent to the clients.
GalObj* NewPlain(const UniversePosition& at, int kind, int32_t id) {
    // The creators build on this: they fill in the base status and then copy base to current as
    // one of their last steps, so that both start equal. The frame of -1 is only a default, which
    // CreateHitFlash replaces.
    GalObj* o = NewObject(&at, kind, id);
    if (!o) return nullptr;
    o->characterIndex = kNoCharacterIndex;
    o->ownerCharacter = kNoCharacterIndex;
    o->resendFlag = 1;
    o->frame = -1;
    return o;
}

// Walks every object of the other-objects group of the universe.
template <class F>
void ForEachOther(F f) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    ObjectIterator it(universe, kGroupO);
    while (GalObj* o = it.Next()) f(*o);
}

// The attachment slots of a station (base block) or gate (gate record), locked.
uint32_t* LockAttachSlots(const GalObj& target, uint16_t& handle) {
    // A gate keeps the slots at the start of its gate record, any other target in its base block.
    // The size check guarantees that the whole slot list can be indexed. The caller releases the
    // pointer.
    handle = KindClassOf(target.kind) == kClassGate ? target.auxHandle : target.baseBlockHandle;
    if (handle == 0 || DREXL_HandleSize(handle) < int32_t(sizeof(MIPAttachList))) return nullptr;
    return static_cast<uint32_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
}

// The slots lie in two runs of kMIPSlotsPerFamily entries: mines pass 0 as the first slot, defence
// pods pass kMIPSlotsPerFamily. Each slot of that run holding the id is zeroed, so a duplicate
// entry goes too, and the other family is not touched.
void FreeAttachSlot(const GalObj& target, uint32_t munition, int first) {
    uint16_t handle;
    uint32_t* slots = LockAttachSlots(target, handle);
    if (!slots) return;
    for (int i = first; i < first + kMIPSlotsPerFamily; ++i) {
        uint32_t id;
        std::memcpy(&id, &slots[i], 4);
        if (id == munition) std::memset(&slots[i], 0, 4);
    }
    DREXL_UnRequest(slots);
}

}  // namespace

void SetHitFlashColour(uint32_t rgb) { g_flashColour = rgb; }

// The key is changed only when a flare wins: it becomes -1, since a point on the target's model
// means nothing on the flare. In all other cases the caller's key stands.
GalObj* FindMissileTarget(GalObj& missile, GalObj* target, int16_t& key) {
    if (!target) return nullptr;
    ObjectRegistry* around = NeighbourRegistryOf(&missile);
    if (!around) return target;
    // With no flare among the neighbours, the look can only find the target itself.
    if (!around->MayHoldKind(kFlareMunitionKind)) return target;
    GalObj* best = nullptr;
    int32_t bestScore = 0;
    // Every missile looks over all its neighbours each tick, and nearly all are neither its
    // target nor a flare: the look waits mostly on reading their kinds, so it goes down a list
    // (nothing here changes a registry) and asks for a kind some places ahead.
    static std::vector<GalObj*> near;
    // The list is static so that its storage is reused from call to call. It is therefore shared
    // by all missiles, and this function must not run on two threads at once.
    CollectObjects(around, kGroupAll, near);
    constexpr size_t kAhead = 8;
    for (size_t at = 0; at < near.size(); ++at) {
        if (at + kAhead < near.size()) __builtin_prefetch(reinterpret_cast<const char*>(near[at + kAhead]) + offsetof(GalObj, kind));
        GalObj* o = near[at];
        // A flare counts only if the character who owns it is flying the target. Flares of
        // bystanders, and those without an owner, do not draw the missile.
        const bool flare = o->kind == kFlareMunitionKind && o->ownerCharacter != kNoCharacterIndex && [&] {
            const UniverseCharacter* c = CharacterAt(o->ownerCharacter);
            return c && c->ship == target->uniqueId;
        }();
        if (o != target && !flare) continue;
        int32_t r[3];
        if (o->base.v[kSvHull] == 0 || !Offset(missile, *o, r)) continue;
        // The lower score wins, so near and large objects are preferred. A target at distance 7000
        // with radius 100 scores 70; a flare at the same distance with radius 10 scores 700, then
        // 700 / 35 = 20, and takes the missile. A radius of 0 is treated as 1 to avoid dividing by
        // zero, and on a tie the object met first stays.
        int32_t score = ApproxLength3D(r[0], r[1], r[2]) / std::max(int32_t{o->radius}, 1);
        if (flare) score /= 35;
        if (!best || score < bestScore) best = o, bestScore = score;
    }
    // The target competes only if it is itself in the neighbour list. When it is not, any valid
    // flare wins unopposed; when nothing was scored, the missile keeps its target.
    if (best && best != target) {
        key = -1;
        return best;
    }
    return target;
}

// The steps are per unit of simulation time: with a yawStep of 64 and a step of 2 the yaw rate
// moves by at most 128 in this call. The wanted rates are 32-bit and the stored ones 16-bit, so
// the result is clamped before it is narrowed.
void TurnRatesToward(GalObj& o, int32_t wantedYaw, int32_t wantedPitch, int32_t yawStep, int32_t pitchStep) {
    const int32_t step = Sim().step;
    auto toward = [&](int16_t rate, int32_t wanted, int32_t by) {
        return static_cast<int16_t>(std::clamp(StepTowards(rate, wanted, Sat(int64_t{by} * step)), -32768, 32767));
    };
    o.yawRate = toward(o.yawRate, wantedYaw, yawStep);
    o.pitchRate = toward(o.pitchRate, wantedPitch, pitchStep);
}

// Works in the object's own axes. It turns the nose toward the point, builds a wanted velocity
// from the target's velocity plus a closing speed along the line to the point, and then adds as
// much of the difference from the present velocity as the acceleration limits allow.
void SteerToPoint(GalObj& o, int32_t forward, const int32_t relative[3], const int32_t targetVelocity[3], int32_t lateral,
                  int32_t turn) {
    const int32_t step = Sim().step;
    const Vector32 r = ToObjectAxes(o, relative);
    int32_t wy, wp;
    WantedTurnRates(r, wy, wp);
    TurnRatesToward(o, wy, wp, turn, turn);
    const int32_t d = ApproxLength3D(r);
    // Within 3 units the closing speed is zero, so the object merely matches the target's
    // velocity. The same limit guards the divisions by d below.
    const int32_t n = d < 3 ? 0 : ClampedSqrtStep(Sat(int64_t{d} * 256), forward, -1);
    const Vector32 w = ToObjectAxes(o, targetVelocity);
    Vector32 wanted{w.x, w.y, w.z};
    if (d >= 3) {
        // The closing speed is shared out by direction: with d = 100, r.x = 60 and n = 50 the x
        // axis gets 30.
        wanted.x = Sat(int64_t{wanted.x} + MulDiv(r.x, n, d));
        wanted.y = Sat(int64_t{wanted.y} + MulDiv(r.y, n, d));
        wanted.z = Sat(int64_t{wanted.z} + MulDiv(r.z, n, d));
    }
    // Heat and stress rise by a flat amount on each call, whatever the step length, so calling
    // this twice in a tick doubles the cost.
    o.base.v[kSvHeat] = Sat(int64_t{o.base.v[kSvHeat]} + 20);
    o.additions.v[kSvStress] = Sat(int64_t{o.additions.v[kSvStress]} + 2048);
    const Vector32 v = ToObjectAxes(o, o.velocity);
    // The limits grow with the step. Sideways and vertical changes are held to the lateral limit
    // and only the z axis gets the forward one, so an object not yet facing its goal gains speed
    // toward it more slowly.
    const int32_t l = Sat(int64_t{lateral} * step), f = Sat(int64_t{forward} * step);
    AddWorldFromObjectAxes(o, {ClampSymmetric(Sat(int64_t{wanted.x} - v.x), l), ClampSymmetric(Sat(int64_t{wanted.y} - v.y), l),
                               ClampSymmetric(Sat(int64_t{wanted.z} - v.z), f)});
}

GalObj* FindNearestEnemy(const GalObj& pod, uint8_t faction) {
    ObjectRegistry* around = NeighbourRegistryOf(&pod);
    if (!around) return nullptr;
    GalObj* best = nullptr;
    int32_t bestDistance = 0;
    ObjectIterator it(around, kGroupO);
    while (GalObj* o = it.Next()) {
        if (o->characterIndex == kNoCharacterIndex || o->dockingState >= 5) continue;
        const UniverseCharacter* c = CharacterAt(o->characterIndex);
        // The character's career is what is compared with the given faction. Objects without a
        // character were passed over above, so drifting debris or cargo is not taken for an enemy.
        if (!c || c->career == faction) continue;
        int32_t r[3];
        if (!Offset(pod, *o, r)) continue;
        const int32_t d = ApproxLength3D(r[0], r[1], r[2]);
        if (!best || d < bestDistance) best = o, bestDistance = d;
    }
    return best;
}

GalObj* CreateCargoPod(GalObj& ship, const int32_t offset[3], int slots, int16_t model, const char* name, int32_t id) {
    // The slot count sizes both blocks allocated below, so it is held to at least one entry and at
    // most kGadgetBlockEntries.
    slots = std::clamp(slots, 1, kGadgetBlockEntries);
    UniversePosition at = ship.position;
    AddUnitsToPosition(at, offset);
    GalObj* pod = NewPlain(at, 31, id);
    if (!pod) return nullptr;
    CopyObjectMotion(*pod, ship);
    SetTailI16(*pod, kCargoPodAge, 0);
    SetTailU32(*pod, kCargoPodDropper, ship.uniqueId);
    pod->ownerCharacter = ship.characterIndex;
    pod->modelId = model;
    pod->radius = ModelRadius(model);
    ShipStatus& s = pod->base;
    s.v[kSvMass] = 400;
    s.v[kSvConcealment] = s.v[kSvConcealment2] = 1024;
    s.v[kSvStressLimit] = 4096;
    s.v[kSvRadiationLimit] = 4096;
    // Derived from the radius, which therefore has to be set first. Without a model the radius is
    // 0 and so is the blast range.
    s.v[kSvBlastRange] = Sat(int64_t{pod->radius} * 2);
    s.v[kSvHull] = s.v[kSvMaxHull] = 15;
    s.v[kSvHeatLimit] = 20000;
    s.v[kSvBlastKinetic] = 3072;
    std::memset(pod->name, 0, sizeof pod->name);
    if (name) std::strncpy(pod->name, name, sizeof pod->name - 1);
    pod->current = pod->base;
    // Room is made for as many bay records as there are cargo slots, but only the first is filled
    // in and counted. If the allocation fails the pod still exists, with no bay.
    const int32_t bayBytes = slots * int32_t(sizeof(BayRecord));
    if (auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&pod->baysHandle, bayBytes))) {
        std::memset(static_cast<void*>(bays), 0, bayBytes);
        std::strncpy(bays[0].name, "BAYCargo", sizeof bays[0].name - 1);
        bays[0].freeCapacity = bays[0].capacity = 32000;
        bays[0].bayClass = kBayCargo;
        DREXL_UnRequest(bays);
        pod->bayCount = 1;
    }
    const int32_t gadgetBytes = slots * int32_t(sizeof(GadgetEntry));
    if (void* list = DREXL_NewHandle(&pod->gadgetsHandle, gadgetBytes)) {
        std::memset(list, 0, gadgetBytes);
        DREXL_UnRequest(list);
    }
    pod->gadgetCount = 0;
    return pod;
}

void SpawnDebrisBurst(int count, int32_t spread, const UniversePosition& position, const int32_t velocity[3]) {
    // The setting works in fiftieths: count 20 gives 20 pieces at 50, 10 at 25 and 40 at 100. The
    // division rounds down, so count 3 at setting 10 makes none, and a negative setting counts as
    // 0.
    const int64_t n = int64_t{std::clamp(count, 0, 20)} * std::max(int32_t{LiveSettings().gfx_shrapnel}, 0) / 50;
    Random15& random = SimRandom();
    for (int64_t i = 0; i < n; ++i) {
        GalObj* d = NewPlain(position, 17, -1);
        // A failed creation ends the burst; the pieces already made stay.
        if (!d) return;
        d->modelId = static_cast<int16_t>(200 + random.Next() % 3);
        d->radius = ModelRadius(d->modelId);
        ShipStatus& s = d->base;
        s.v[kSvConcealment] = s.v[kSvConcealment2] = 3072;
        s.v[kSvMass] = s.v[kSvBlastRange] = 500;
        s.v[kSvHull] = s.v[kSvMaxHull] = 2;
        s.v[kSvBlastKinetic] = 1024;
        s.v[kSvBlastEnergy] = 256;
        SetTailI16(*d, kDebrisLifetime, static_cast<int16_t>(48 + random.Next() % 64));
        // Each piece spins about a single axis picked at random, at a rate from -4096 to 4095.
        const int axis = random.Next() % 3;
        const int16_t rate = static_cast<int16_t>(random.Next() % 8192 - 4096);
        if (axis == 0) d->yawRate = rate;
        else if (axis == 1) d->pitchRate = rate;
        else d->rollRate = rate;
        for (int a = 0; a < 3; ++a) {
            // Pushes each axis away from the middle so that pieces fly outward instead of hanging
            // in place. With spread 100, a draw of 24576 gives 25, then 75, and adds 1200 to the
            // velocity; a draw of 0 gives -50, then -100, and adds -1600. Only a result that
            // rounds to exactly 0 gets no push.
            int64_t r = int64_t{spread} * (random.Next() - 16384) / 32768;
            if (r < 0) r -= spread / 2;
            else if (r > 0) r += spread / 2;
            d->velocity[a] = Sat(int64_t{velocity[a]} + 16 * r);
        }
        d->current = d->base;
    }
}

GalObj* CreateHitFlash(const UniversePosition& position, const int32_t offsetA[3], const int32_t offsetB[3], int32_t size) {
    GalObj* f = NewPlain(position, 46, -1);
    if (!f) return nullptr;
    f->base.v[kSvHull] = f->base.v[kSvMaxHull] = 2;
    f->base.v[kSvConcealment] = f->base.v[kSvConcealment2] = 200;
    f->radius = size;
    f->modelId = -1;
    f->frame = 960;
    f->displayValue = 500;
    // The colour is copied into the flash, so a later SetHitFlashColour does not recolour flashes
    // that already exist.
    SetTailU32(*f, kHitFlashColour, g_flashColour);
    // P - A and P - B with P at the origin are the two offsets themselves.
    const Vector32 p{0, 0, 0};
    // Negated in 64 bits and saturated, because the lowest 32-bit value cannot be negated in 32
    // bits.
    const Vector32 a{Sat(-int64_t{offsetA[0]}), Sat(-int64_t{offsetA[1]}), Sat(-int64_t{offsetA[2]})};
    const Vector32 b{Sat(-int64_t{offsetB[0]}), Sat(-int64_t{offsetB[1]}), Sat(-int64_t{offsetB[2]})};
    VectorToAngles(CrossProductOfOffsets(p, a, b), f->orientation, 0);
    f->prevOrientation = f->orientation;
    SetTailI16(*f, kTailCounter, 0);
    // A sixteenth of the size, so a flash of size 160 stores 10 and one below 16 stores 0. The
    // clamp keeps large sizes from wrapping in the 16-bit field.
    SetTailI16(*f, kHitFlashLifetime, static_cast<int16_t>(std::clamp(size / 16, -32768, 32767)));
    f->current = f->base;
    Outputs().Effect(*f, 19, position, size);
    return f;
}

GalObj* CreateHockeyPuck(const UniversePosition& position, int32_t id) {
    GalObj* p = NewPlain(position, 42, id);
    if (!p) return nullptr;
    p->modelId = 10177;
    p->radius = ModelRadius(p->modelId);
    ShipStatus& s = p->base;
    s.v[kSvMass] = 4000;
    s.v[kSvConcealment] = s.v[kSvConcealment2] = 1024;
    // This is the largest value the field can hold, so code that adds to the puck's hull must
    // widen or saturate first.
    s.v[kSvHull] = s.v[kSvMaxHull] = 2147483647;
    s.v[kSvHeatLimit] = 20000;
    s.v[kSvStressLimit] = 4096;
    s.v[kSvRadiationLimit] = 4096;
    SetNameFromText(*p, "Puck");
    p->current = p->base;
    return p;
}

namespace {

constexpr int16_t kShuttleModel = 6;
constexpr int32_t kShuttleHullRecord = 722;
constexpr int kMarineType = 219;
constexpr int32_t kShuttleOrder = 11;  // board, from the base

// The bay of a class and index among the object's bays, or -1.
int BayOf(const GalObj& o, uint8_t bayClass, uint8_t index) {
    if (o.baysHandle == 0 || o.bayCount == 0) return -1;
    // The count is held to what the block really contains, so a bayCount larger than the
    // allocation cannot lead the search past its end.
    const int n = std::min<int>(o.bayCount, DREXL_HandleSize(o.baysHandle) / int(sizeof(BayRecord)));
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(o.baysHandle, kDrexlMustExist));
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i)
        if (bays[i].bayClass == bayClass && bays[i].classIndex == index) found = i;
    DREXL_UnRequest(bays);
    return found;
}

// Does nothing when the object lacks that bay, so a fixed fitting list can be applied to any hull.
// The bay block must already be in place, otherwise every call is silently skipped.
void AddInBay(GalObj& o, int type, uint8_t bayClass, uint8_t index, int32_t amount = 1) {
    const int bay = BayOf(o, bayClass, index);
    if (bay >= 0 && amount > 0) AddGadgetOfType(&o, type, bay, amount, 100);
}

}  // namespace

// Only a failed object creation gives null. If the hull record or one of the blocks cannot be had,
// that stage is left out and the shuttle is returned all the same. It has no character yet;
// LaunchMarineShuttle adds one.
GalObj* CreateMarineShuttle(GalObj& base, GalObj& target, int32_t marines) {
    GalObj* s = NewPlain(base.position, 43, -1);
    if (!s) return nullptr;
    s->modelId = kShuttleModel;
    s->radius = ModelRadius(kShuttleModel);
    s->orientation = s->prevOrientation = base.orientation;
    SetNameFromText(*s, "HPP");
    if (const HullRecord* hull = LockHullRecord(kShuttleHullRecord)) {
        ShipStatus& st = s->base;
        st.v[kSvHull] = st.v[kSvMaxHull] = hull->hull;
        st.v[kSvMass] = hull->mass;
        st.v[kSvBlastRange] = hull->value28;
        st.v[kSvBlastKinetic] = hull->value29;
        st.v[kSvBlastEnergy] = hull->value30;
        st.v[kSvConcealment] = hull->value4;
        st.v[kSvConcealment2] = hull->value5;
        st.v[kSvMaxSafeSpeed] = hull->maxSafeSpeed;
        st.v[kSvMaxTurnRate] = hull->maxTurnRate;
        st.v[kSvStressLimit] = hull->value21;
        st.v[kSvHeatLimit] = hull->value23;
        st.v[kSvRadiationLimit] = hull->value25;
        st.v[kSvLifeSupport] = kLifeSupportFull;
        const int n = std::min<int>(hull->bayCount, 32);
        if (n > 0) {
            if (auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&s->baysHandle, n * int32_t(sizeof(BayRecord))))) {
                // The hull record's bays are copied as they stand, unlike those of the boarding
                // pod, which are placed on the points of its model. The fittings below depend on
                // this copy.
                std::memcpy(static_cast<void*>(bays), hull->bays, n * sizeof(BayRecord));
                DREXL_UnRequest(bays);
                s->bayCount = static_cast<uint8_t>(n);
            }
        }
        UnlockHullRecord(hull);
    }
    if (void* list = DREXL_NewHandle(&s->gadgetsHandle, kGadgetBlockSize)) {
        std::memset(list, 0, kGadgetBlockSize);
        DREXL_UnRequest(list);
    }
    // Its pilot record: fresh, with one standing order to board from the base.
    if (auto* ai = static_cast<AIRecord*>(DREXL_NewHandle(&s->auxHandle, kAIRecordSize))) {
        std::memset(static_cast<void*>(ai), 0, kAIRecordSize);
        InitAIRecord(*ai);
        PushStandingOrder(*ai, MakeStandingOrder(kShuttleOrder, base.uniqueId));
        ai->launched = 1;
        DREXL_UnRequest(ai);
        NoteAIReferences(*s);
    }
    // At the base's launch point, leaving it.
    const int32_t key = FindDockingPoint(*s, base, kPointApproach1, 2, false);
    int32_t offset[3] = {0, 0, 0};
    // Without a docking point the offset stays zero and the shuttle starts at the base's centre.
    if (key >= 0) GetSystemPointWorldOffset(base.modelId, key, base.orientation, offset);
    AddUnitsToPosition(s->position, offset);
    // Both positions are set to the launch point, otherwise the shuttle would seem to have
    // travelled there from the base's centre. The neighbours are updated only now that the
    // position is final.
    s->prevPosition = s->position;
    UpdateNeighbours(s);
    s->dockedAt = base.uniqueId;
    s->dockingState = 6;
    s->dockingPointKey = static_cast<int16_t>(key);
    SetTailI16(*s, kTailCounter, -1);
    // MarineShuttleRemoved uses this id twice: to find the base whose incoming list names the
    // shuttle, and to make the shuttle forget a target that is destroyed.
    SetTailU32(*s, kTailTarget, target.uniqueId);
    for (int type : {52, 3, 6, 38, 53, 182}) AddInBay(*s, type, kBaySystems, 0);
    AddInBay(*s, 1, kBayAvionics, 0);
    for (uint8_t t = 1; t <= 3; ++t) AddInBay(*s, 202, kBayThruster, t);
    if (marines > 0) {
        const int32_t stock = CountGadgetsOfType(base, kMarineType);
        const int32_t taken = std::min(marines, std::max(stock, 0));
        AddInBay(*s, kMarineType, kBayCargo, 0, std::max(marines, 0));
        ReduceBaseStock(base, kMarineType, taken);
    }
    s->ownerCharacter = base.characterIndex;
    s->current = s->base;
    return s;
}

// When no character can be made the shuttle is still returned, without a pilot character. The
// character already names the shuttle as its ship; storing the index here completes the link from
// the other side.
GalObj* LaunchMarineShuttle(GalObj& base, GalObj& target, int32_t marines) {
    GalObj* shuttle = CreateMarineShuttle(base, target, marines);
    if (!shuttle) return nullptr;
    const int character = MakeMarineCharacter(*shuttle, base);
    if (character >= 0) shuttle->characterIndex = static_cast<uint16_t>(character);
    return shuttle;
}

namespace {

constexpr int16_t kPodModel = 10;
constexpr int32_t kPodHullRecord = 723;
constexpr int32_t kPodOrder = 18;  // tow the target
constexpr int kPodGadgetEntries = 15;

// The bay records of a model: one per bay point (bay classes 129..134).
int CountBayPoints(int16_t model) {
    int n = 0;
    ForEachModelPoint(model, [&](const SystemPoint& p) {
        n += p.type >= kBayAvionics && p.type <= kBayThruster;
        return true;
    });
    return n;
}

// The pod's bays placed on its model, its systems from the hull record, an empty gadget list.
void BuildPodBlocks(GalObj& pod, const HullRecord& hull) {
    // The block has one record per bay point of the model, not per bay of the hull record, and
    // PlaceBayOnHullModel fits the hull's bays into it. The limit of 255 is there because bayCount
    // is a single byte.
    const int bays = std::min(CountBayPoints(kPodModel), 255);
    if (bays > 0) {
        if (auto* b = static_cast<BayRecord*>(DREXL_NewHandle(&pod.baysHandle, bays * int32_t(sizeof(BayRecord))))) {
            std::memset(static_cast<void*>(b), 0, bays * sizeof(BayRecord));
            for (int i = 0; i < std::min<int>(hull.bayCount, 32); ++i) PlaceBayOnHullModel(kPodModel, b, bays, hull.bays[i]);
            DREXL_UnRequest(b);
            pod.bayCount = static_cast<uint8_t>(bays);
        }
    }
    // The per-system arrays hold 20 kinds; a record naming more systems is held to them.
    const int systems = std::min<int>(hull.bayCount, int(sizeof hull.systemKind));
    const int32_t size = SystemsBlockSize(systems);
    if (auto* block = static_cast<uint8_t*>(DREXL_NewHandle(&pod.systemsHandle, size))) {
        std::memset(block, 0, size_t(size));
        SystemsBlockHeader header{};
        // Each armour slot starts with its two kinds at equal strength, and the total is their
        // sum: 512 + 512 = 1024.
        for (int i = 0; i < kArmourSlots; ++i) {
            header.mechanical[i] = 512;
            header.energy[i] = 512;
            header.total[i] = 1024;
        }
        WriteSystemsBlock(block, header, hull, systems);
        DREXL_UnRequest(block);
    }
    const int32_t gadgetBytes = kPodGadgetEntries * int32_t(sizeof(GadgetEntry));
    if (void* list = DREXL_NewHandle(&pod.gadgetsHandle, gadgetBytes)) {
        std::memset(list, 0, size_t(gadgetBytes));
        DREXL_UnRequest(list);
    }
    pod.gadgetCount = 0;
}

}  // namespace

GalObj* LaunchBoardingPod(const UniversePosition& position, const int32_t velocity[3], GalObj& ship, GalObj& target) {
    // The hull record is locked before the object is made, so a missing record leaves no
    // half-built pod behind. Each way out after this point has to unlock it.
    const HullRecord* hull = LockHullRecord(kPodHullRecord);
    if (!hull) return nullptr;
    GalObj* pod = NewPlain(position, 54, -1);
    if (!pod) {
        UnlockHullRecord(hull);
        return nullptr;
    }
    SetBaseStatusFromHull(pod->base, *hull);
    BuildPodBlocks(*pod, *hull);
    UnlockHullRecord(hull);
    // Its pilot record: fresh, with one standing order naming the target.
    if (auto* ai = static_cast<AIRecord*>(DREXL_NewHandle(&pod->auxHandle, kAIRecordSize))) {
        InitAIRecord(*ai);
        ai->cdmCountdown = static_cast<int16_t>(SimRandom().Next() % 4);
        // Evaluated from left to right, this gives a multiple of 3 from 0 to 69: a draw of 50
        // leaves 2, so 6. The random starts keep pods launched together from all acting on the
        // same tick.
        ai->weaponPickCountdown = static_cast<int16_t>(SimRandom().Next() % 24 * 3);
        PushStandingOrder(*ai, MakeStandingOrder(kPodOrder, target.uniqueId));
        DREXL_UnRequest(ai);
        NoteAIReferences(*pod);
    }
    SetNameFromText(*pod, "TugAmmo");
    pod->modelId = kPodModel;
    pod->radius = ModelRadius(kPodModel);
    pod->ownerCharacter = ship.characterIndex;
    pod->graceObject = ship.uniqueId;
    pod->graceCountdown = 200;
    for (int i = 0; i < 3; ++i) pod->velocity[i] = velocity[i];
    // The target is named twice, in the standing order and here. BoardingTargetGone looks only at
    // this copy, so both must name the same object.
    SetTailU32(*pod, kBoardingPodTarget, target.uniqueId);
    // The fittings go into the bays made by BuildPodBlocks, so they have to come after it.
    AddInBay(*pod, 52, kBaySystems, 0);
    AddInBay(*pod, 1, kBayAvionics, 0);
    for (int type : {3, 6, 38, 53, 182}) AddInBay(*pod, type, kBaySystems, 0);
    AddInBay(*pod, 202, kBayThruster, 0);
    pod->current = pod->base;
    return pod;
}

// Links the character to the vehicle in one direction only. The caller must store the returned
// index in the vehicle's characterIndex, as LaunchMarineShuttle does.
int MakeMarineCharacter(GalObj& vehicle, const GalObj& launcher) {
    const uint16_t index = NewCharacter(-1);
    UniverseCharacter* c = index == kNoCharacterIndex ? nullptr : CharacterAt(index);
    if (!c) return -1;
    c->state = 3;
    c->ship = vehicle.uniqueId;
    const UniverseCharacter* owner =
        launcher.characterIndex == kNoCharacterIndex ? nullptr : CharacterAt(launcher.characterIndex);
    // The career is taken over only from a launcher whose character is in use (state not 0).
    // Otherwise the new character keeps the one it was created with.
    if (owner && owner->state != 0) c->career = owner->career;
    std::memset(c->name, 0, sizeof c->name);
    char* text = DREXL_ResourceExists(TextGroupResource(kObjectNameGroup)) ? GetLanguageText(kObjectNameGroup, "Marine")
                                                                            : nullptr;
    std::strncpy(c->name, text ? text : "Marine", sizeof c->name - 1);
    if (text) DREXL_Free(text);
    // A block that came with the new character is freed before its handle is overwritten, or it
    // would be lost.
    if (c->auxHandle) DREXL_FreeHandle(c->auxHandle);
    // The character record is packed (421 bytes a record): the handle is made in a local.
    uint16_t handle = 0;
    auto* pilot = static_cast<PilotRecord*>(DREXL_NewHandle(&handle, int32_t(sizeof(PilotRecord))));
    c->auxHandle = handle;
    if (pilot) {
        std::memset(static_cast<void*>(pilot), 0, sizeof(PilotRecord));
        pilot->valueA = 75;
        pilot->valueD = 75;
        pilot->sociability = 25;
        pilot->leadership = 50;
        pilot->helpfulness = 100;
        pilot->helpfulnessCopy = 100;
        pilot->hardness = 95;
        // Fills entries 5 to 9 with 1 to 5; entry 7, for example, gets 3. The first five stay 0
        // from the clearing above.
        for (int i = 0; i < 5; ++i) pilot->preferences[5 + i] = static_cast<uint8_t>(1 + i);
        pilot->conversation = -1;
        pilot->leader = -1;
        // The four timers start at random points of their ranges, so marines created together do
        // not all fall due on the same tick.
        pilot->socialTimer = SimRandom().Next() % 720;
        pilot->timer = SimRandom().Next() % 2160;
        pilot->assessTimer = SimRandom().Next() % 768;
        pilot->contractTimer = SimRandom().Next() % 2880;
        DREXL_UnRequest(pilot);
    }
    // Runs after the career and the pilot record have been set, and also when the pilot block
    // could not be allocated.
    DNCInitAttitudes(index);
    return index;
}

GalObj* CreatePassiveMarker(GalObj& object, const int32_t offset[3]) {
    UniversePosition at = object.position;
    AddUnitsToPosition(at, offset);
    GalObj* m = NewPlain(at, 59, -1);
    if (!m) return nullptr;
    // Melee type 1 selects model 66; any other setting gives 65. The model has to be chosen before
    // its radius is read.
    m->modelId = LiveSettings().game_melee_type == 1 ? 66 : 65;
    m->radius = ModelRadius(m->modelId);
    m->base.v[kSvHull] = m->base.v[kSvMaxHull] = 2;
    m->base.v[kSvConcealment] = m->base.v[kSvConcealment2] = 100;
    m->current = m->base;
    return m;
}

void ResetObjectKeepingPlacement(GalObj& o) {
    // Blocks still held are freed first, and the neighbour registry is kept: clearing their
    // handles would lose them.
    for (const uint16_t handle : {o.auxHandle, o.systemsHandle, o.baysHandle, o.gadgetsHandle, o.turretHandle,
                                  o.turret2Handle, o.modelStateHandle, o.modelDiffHandle, o.baseBlockHandle,
                                  o.storedShipHandle})
        if (handle) DREXL_FreeHandle(handle);
    const UniversePosition position = o.position, previous = o.prevPosition;
    const uint16_t id = o.id;
    const uint32_t uniqueId = o.uniqueId, neighbours = o.neighbourRegistry;
    const uint8_t statusAge = o.statusAge;
    // Everything not saved above is lost here, so a new field that must survive needs both a save
    // and a restore. The character indexes become 0 as well, not kNoCharacterIndex as in NewPlain.
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    o.position = position;
    o.prevPosition = previous;
    o.id = id;
    o.uniqueId = uniqueId;
    o.neighbourRegistry = neighbours;
    o.statusAge = statusAge;
    o.lastAttacker = 0;
}

void CopyObjectMotion(GalObj& d, const GalObj& s) {
    for (int i = 0; i < 3; ++i) d.velocity[i] = s.velocity[i];
    d.orientation = s.orientation;
    // The previous orientation is taken from the source's present one, so the copy starts without
    // an apparent turn.
    d.prevOrientation = s.orientation;
    d.yawRate = s.yawRate;
    d.pitchRate = s.pitchRate;
    d.rollRate = s.rollRate;
}

// Does two separate things for X: missiles homing on it lose their target id, and if X is itself a
// torpedo its owner's count of torpedoes in flight goes down.
void MissileTargetGone(GalObj& x) {
    ForEachOther([&](GalObj& o) {
        if (IsMissileKind(o.kind) && GetTailU32(o, kMissileTarget) == x.uniqueId) SetTailU32(o, kMissileTarget, 0);
    });
    // Kind 14 is a missile but not a torpedo, so it is cleared as a pursuer above without ever
    // being counted here.
    if (!IsTorpedoKind(x.kind) || x.ownerCharacter == kNoCharacterIndex) return;
    const UniverseCharacter* c = CharacterAt(x.ownerCharacter);
    if (!c || c->state != 4) return;
    GalObj* ship = GetObjectByUniqueId(c->ship);
    if (!ship || ship->kind != 0) return;
    if (PlayerPilotState* p = LockPlayerPilotState(ship)) {
        // The test keeps the count from falling below zero. The pilot state is locked and must be
        // released whether or not the count changed.
        if (p->torpedoesInFlight > 0) --p->torpedoesInFlight;
        ReleasePlayerPilotState(p);
    }
}

void MineRemoved(GalObj& x) {
    if (x.kind != 44) return;
    // The target may have gone before its mine; the lookup then finds nothing and there is no slot
    // to free.
    if (GalObj* target = GetObjectByUniqueId(GetTailU32(x, kMineTarget))) FreeAttachSlot(*target, x.uniqueId, 0);
    // The gate's blockade knowledge follows with the AI's view of gates.
}

namespace {

// Copies the record out and releases the block at once, so callers hold no lock while they look up
// other objects. It returns false, leaving the output untouched, for anything but a kind-45 object
// with a large enough block.
bool ReadPod(const GalObj& o, DefencePodRecord& pod) {
    if (o.kind != 45 || o.auxHandle == 0 || DREXL_HandleSize(o.auxHandle) < kDefencePodRecordSize) return false;
    const void* raw = DREXL_RequestHandle(o.auxHandle, kDrexlMustExist);
    std::memcpy(&pod, raw, sizeof pod);
    DREXL_UnRequest(raw);
    return true;
}

}  // namespace

void DefencePodRemoved(GalObj& x) {
    DefencePodRecord pod;
    if (ReadPod(x, pod))
        if (GalObj* target = GetObjectByUniqueId(pod.target)) FreeAttachSlot(*target, x.uniqueId, kMIPSlotsPerFamily);
    // This part runs for any X, not just for pods: every defence pod that had X as its enemy drops
    // it. The local record is reused as scratch space, so X's own data is gone from here on.
    ForEachOther([&](GalObj& o) {
        if (!ReadPod(o, pod) || pod.enemy != x.uniqueId) return;
        pod.enemy = 0;
        // ReadPod has just checked the handle and the size, so the changed copy can be written
        // straight back.
        void* raw = DREXL_RequestHandle(o.auxHandle, kDrexlMustExist);
        std::memcpy(raw, &pod, sizeof pod);
        DREXL_UnRequest(raw);
    });
}

void BoardingTargetGone(GalObj& x) {
    ForEachOther([&](GalObj& o) {
        // The pod is not removed during the walk; only its base hull is set to 0.
        if (o.kind == 54 && GetTailU32(o, kBoardingPodTarget) == x.uniqueId) o.base.v[kSvHull] = 0;
    });
}

void MarineShuttleRemoved(GalObj& x) {
    // Shuttles bound for X forget it (a capital ship that dies under them).
    ForEachOther([&](GalObj& o) {
        // X is left out because its own target id is still needed below to find the base that
        // lists it.
        if (o.kind == 43 && &o != &x && GetTailU32(o, kTailTarget) == x.uniqueId) SetTailU32(o, kTailTarget, 0);
    });
    if (x.kind != 43) return;
    GalObj* base = GetObjectByUniqueId(GetTailU32(x, kTailTarget));
    // Only a target with a full base block has an incoming list. If the target is gone or has no
    // such block, there is nothing to clear.
    if (!base || base->baseBlockHandle == 0 || DREXL_HandleSize(base->baseBlockHandle) < kBaseBlockSize) return;
    auto* block = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    for (int i = 0; i < 6; ++i)
        if (block->shuttles[i] == x.uniqueId) block->shuttles[i] = 0;
    DREXL_UnRequest(block);
}
