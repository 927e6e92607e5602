// The collision pass, the response to a collision, cargo scooping and planet impact.
#include "universe/flight/collision.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "story/services.h"
#include "universe/field_objects.h"
#include "universe/flight/collision_contact.h"
#include "universe/flight/collision_lookahead.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_state.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/ship/gadget_install.h"
#include "universe/sim_context.h"
#include "universe/tick_services.h"

namespace {

constexpr uint8_t kKindCargoPod = 31;
constexpr uint8_t kKindStopper = 27;
constexpr uint8_t kKindPuck = 42;
constexpr uint8_t kKindCapital = 47;
constexpr uint8_t kKindImmobiliser = 51;
constexpr uint8_t kKindMine = 44;
constexpr uint8_t kKindDrone = 45;
constexpr int32_t kPuckPartnerMass = 2000;
constexpr int32_t kCollisionDamageRange = 200000;
constexpr int kScoopSubIndex = 5;
constexpr int32_t kGadgetKindSpecial = 11;

int32_t Clamp32(double v) {
    if (!(v == v)) return 0;  // NaN
    return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}
int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

bool Seen(const GalObj& o) { return o.seen != 0; }
bool Solid(const GalObj& o) { return KindCollisionMode(o.kind) == kCollisionSolid; }
bool Leaving(const GalObj& o) { return o.dockingState == 6; }
bool Eligible(const GalObj& o) { return Seen(o) && Solid(o) && !Leaving(o); }
int32_t Mass(const GalObj& o) { return o.current.v[kSvMass]; }
bool IsMunition(const GalObj& o) { return KindClassOf(o.kind) == kClassMunition; }

bool DockingPartners(const GalObj& a, const GalObj& b) {
    return (a.dockingState >= 2 && a.dockedAt != 0 && a.dockedAt == b.uniqueId) ||
           (b.dockingState >= 2 && b.dockedAt != 0 && b.dockedAt == a.uniqueId);
}
bool InGrace(const GalObj& a, const GalObj& b) {
    return (a.graceCountdown > 0 && a.graceObject != 0 && a.graceObject == b.uniqueId) ||
           (b.graceCountdown > 0 && b.graceObject != 0 && b.graceObject == a.uniqueId);
}
// The pair rules of the pass (both objects already eligible).
bool PairAllowed(const GalObj& a, const GalObj& b) {
    if (KindClassOf(a.kind) >= kClassBase && KindClassOf(b.kind) >= kClassBase) return false;
    return !DockingPartners(a, b) && !InGrace(a, b);
}

// A munition carrying 255 is pushed away from a ship whose deflector is on (1..253), one
// carrying 254 pulled toward it, by how far inside the deflector's range it is.
void Deflect(GalObj& munition, const GalObj& ship) {
    const uint8_t m = munition.collisionBehaviour;
    const uint8_t s = ship.collisionBehaviour;
    if ((m != 255 && m != 254) || s < 1 || s > 253) return;
    int32_t d[3];
    if (!RelativeVector(d, munition.position, ship.position)) return;  // ship toward munition
    const double length = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
    if (length >= kDeflectorRange) return;
    const double strength = kDeflectorRange - std::max(length - ship.radius / 2.0, 0.0);
    const double sign = m == 255 ? 1.0 : -1.0;
    if (length > 0.0) {
        for (int i = 0; i < 3; ++i)
            munition.velocity[i] = Clamp32(double(munition.velocity[i]) + sign * d[i] / length * strength);
    }
    munition.resendFlag = 1;
}

// Moves the smaller object to the moment of impact and runs the response.
void ImpactAndRespond(GalObj* a, ContactRecord& c) {
    GalObj* b = c.object;
    const int16_t impact = Clamp16(static_cast<int64_t>(double(Sim().stepBefore) * c.t * 512.0));
    a->impactTime = impact;
    b->impactTime = impact;
    for (int i = 0; i < 3; ++i) {
        const int64_t rel = int64_t(b->velocity[i]) - a->velocity[i];
        AddSubunitsToAxis(b->position.Axis(i), static_cast<int32_t>(std::clamp<int64_t>(rel * impact / 512, INT32_MIN, INT32_MAX)));
    }
    CollisionResponse(a, b, c.speed);
}

int DamageObject(GalObj& target, GalObj* other, const UniversePosition& at, int32_t amount) {
    const auto fn = GetTickServices().applyDamage;
    return fn ? fn(target, other, at, amount, 0, kCollisionDamageRange)
              : ApplyHullDamage(target, other, at, amount, 0, kCollisionDamageRange);
}

void RemoveDestroyed(GalObj* object) {
    if (const auto watches = GetTickServices().objectDestroyedWatches) watches(*object);
    if (const auto fn = GetTickServices().destroyObject) fn(*object);
    else RemoveObject(object);
}

// True for objects that are in the universe registry (field objects are placed copies).
bool InUniverse(const GalObj& o) { return o.neighbourRegistry != 0; }

// The scoop: a special device of sub-index 5 with a non-zero amount.
bool HasScoop(const GalObj& ship) {
    if (ship.gadgetsHandle == 0 || ship.gadgetCount == 0) return false;
    const auto* entries = static_cast<const GadgetEntry*>(DREXL_RequestHandle(ship.gadgetsHandle, kDrexlMustExist));
    if (!entries) return false;
    const int count = std::min<int>(ship.gadgetCount, DREXL_HandleSize(ship.gadgetsHandle) / int(sizeof(GadgetEntry)));
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = entries[i].kind == kGadgetKindSpecial && entries[i].subIndex == kScoopSubIndex && entries[i].amount != 0;
    DREXL_UnRequest(entries);
    return found;
}

// The bay index of the ship's first cargo bay (class index 0 first), or -1.
int FirstCargoBay(const GalObj& ship) {
    if (ship.baysHandle == 0 || ship.bayCount == 0) return -1;
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(ship.baysHandle, kDrexlMustExist));
    if (!bays) return -1;
    const int count = std::min<int>(ship.bayCount, DREXL_HandleSize(ship.baysHandle) / int(sizeof(BayRecord)));
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if (bays[i].bayClass != kBayCargo) continue;
        if (bays[i].classIndex == 0) {
            found = i;
            break;
        }
        if (found < 0) found = i;
    }
    DREXL_UnRequest(bays);
    return found;
}

bool GadgetListHasRoom(const GalObj& ship) {
    if (ship.gadgetsHandle == 0) return false;
    const int capacity = std::min<int>(kGadgetBlockEntries, DREXL_HandleSize(ship.gadgetsHandle) / int(sizeof(GadgetEntry)));
    return ship.gadgetCount < capacity;
}

// The ship of a munition's owner when the owner is a character in state 3 or 4.
UniverseCharacter* OwnerOf(const GalObj& munition) {
    if (!IsMunition(munition) || munition.ownerCharacter == 0xFFFF) return nullptr;
    UniverseCharacter* owner = CharacterAt(munition.ownerCharacter);
    return owner && (owner->state == 3 || owner->state == 4) ? owner : nullptr;
}

void NoteAttack(GalObj& munition, GalObj& victim) {
    UniverseCharacter* owner = OwnerOf(munition);
    if (!owner || victim.characterIndex == 0xFFFF) return;
    const UniverseCharacter* pilot = CharacterAt(victim.characterIndex);
    if (!pilot || (pilot->state != 3 && pilot->state != 4)) return;
    if (const auto fn = GetCollisionHooks().recordCollisionAttack) fn(munition, victim);
    if (owner->state != 4) return;
    GalObj* shooter = GetObjectByUniqueId(owner->ship);
    if (!shooter || shooter->kind != 0 || shooter->auxHandle == 0) return;
    auto* pilotState = static_cast<PlayerPilotState*>(DREXL_RequestHandle(shooter->auxHandle, kDrexlMustExist));
    if (!pilotState) return;
    if (pilotState->target == victim.uniqueId) pilotState->hitFlag = 1;
    DREXL_UnRequest(pilotState);
}

// The damage one object of a collision takes.
int32_t DamageAmount(const GalObj& self, int32_t selfMass, int32_t otherMass, float speed) {
    double amount;
    if (selfMass != 0 && otherMass != 0) {
        amount = otherMass < selfMass ? double(speed) * otherMass / selfMass : double(speed);
    } else if (otherMass != 0 || selfMass == 0) {
        amount = speed;
    } else {
        return 0;  // a massive object is not hurt by a massless one
    }
    if (!IsMunition(self)) amount = amount * LiveSettings().game_difficulty / 100.0;
    return Clamp32(amount);
}

void Tumble(GalObj& o, float speed) {
    const int64_t mass = Mass(o);
    if (mass <= 0) return;
    const int64_t s = Clamp32(speed);
    o.yawRate = Clamp16((int64_t(SimRandom().Next()) - 16384) * s / (mass * 50));
    o.pitchRate = Clamp16((int64_t(SimRandom().Next()) - 16384) * s / (mass * 50));
}

// A point 64-bit distance of two positions with the approximate length of the fixed-point
// code (largest axis plus a third of the others).
int64_t ApproxDistance64(const UniversePosition& a, const UniversePosition& b) {
    const UniversePosition d = PositionDifference(a, b);
    int64_t v[3];
    for (int i = 0; i < 3; ++i) {
        const PositionAxis& axis = d.Axis(i);
        const int64_t whole = int64_t(axis.high) * (int64_t(1) << 32) + axis.unit;
        // Far-apart objects (other sectors) only need to compare as far: each axis is held
        // below 2^61 so that the magnitude and the sum below cannot overflow.
        constexpr int64_t kFar = int64_t(1) << 61;
        v[i] = whole <= -kFar || whole >= kFar ? kFar : (whole < 0 ? -whole : whole);
    }
    std::sort(v, v + 3);
    return v[2] + (v[0] + v[1]) / 3;
}

// Broad phase of the pass: each eligible object as a box covering its part of the reach of any
// pair it can be in (the reach of a pair is the sum of the two objects' parts; the floor of each
// part covers the deflector range). Objects sit in the cell of a uniform grid that holds their
// centre; the cell edge is at least twice the part of all but the largest few, so two of them
// within reach are in the same or adjacent cells. The largest few meet every other object.
//
// Memory decides the speed here: the records are 720 bytes, lie wherever they were made, and a
// pair test reads five cache lines of each. So the pass reads every record once per tick, in
// walk order and fetched a few places ahead, into a copy of one cache line holding what the
// pair rules and the pair test look at; the grid is scanned over smaller boxes stored cell by
// cell, and the copies decide the offered pairs: a pair's records are read only when its
// copies can touch this step, or when a rule the copies do not hold (docking, grace, mines,
// deflectors) applies to it.
//
// The copies stay true while the pass runs. A response changes its own two objects, whose
// copies are taken again after it; what it does to any other object comes with objects entered
// or taken out (destruction, debris, a scooped pod), a new revision of the registry, after
// which every copy is taken again before its next use. Debug builds check each copy they rely
// on against its record.
struct alignas(64) Body {
    UniversePosition position;
    int32_t velocity[3];
    int32_t radius;
    uint32_t uniqueId;
    uint32_t stamp;  // the copy's epoch
    uint8_t flags;
    uint8_t unused[3];
};
static_assert(sizeof(Body) == 64);
enum : uint8_t { kBodyEligible = 1, kBodyFixed = 2, kBodyRules = 4, kBodyDeflectable = 8, kBodyDeflector = 16 };

// A box of the grid: its centre and radius, and its place in the walk with three of its flags
// in the top bits.
struct Box {
    double c[3];
    int32_t radius;
    uint32_t place;
};
static_assert(sizeof(Box) == 32);
constexpr uint32_t kBoxFixed = 1u << 31, kBoxDeflectable = 1u << 30, kBoxDeflector = 1u << 29;
constexpr uint32_t kBoxPlace = kBoxDeflector - 1;
size_t PlaceOf(const Box& b) { return b.place & kBoxPlace; }

double g_step = 1.0;  // the motion step of this pass
std::vector<GalObj*> g_walk;
std::vector<uint32_t> g_walkIds;
std::vector<Body> g_bodies;       // a copy of every walk place's object
std::vector<int> g_eligible;      // the walk places of the eligible objects
std::vector<Box> g_walkBoxes;     // the boxes of the eligible objects in walk order
std::vector<Box> g_boxes;         // ordinary boxes in cell order, then the large ones
std::vector<int> g_boxCell;       // grid cell of each eligible object (-1: a large one)
std::vector<int> g_cellStart;     // per cell: first place in g_boxes
std::vector<int> g_cellOf;        // the cell of each ordinary place of g_boxes
std::vector<double> g_parts;
std::vector<std::pair<int, int>> g_offered;  // (walk place tested from, partner's walk place)
std::vector<int> g_candidateStart;           // per walk place: first of its partners (prefix sums)
std::vector<int> g_candidates;               // partners' walk places, each object's in walk order
uint32_t g_epoch = 1;                        // copies of an older epoch are taken again on use
uint32_t g_copyRevision = 0;                 // the registry revision the copies are true for

// Each walk place's object as GetObjectByUniqueId gives it, looked up once for each revision of
// the universe registry (responses may take objects out; unique ids are never rewritten).
std::vector<GalObj*> g_resolved;
std::vector<uint32_t> g_resolvedStamp;
uint32_t g_stamp = 0;
const ObjectRegistry* g_stampRegistry = nullptr;
uint32_t g_stampRevision = 0;

void NewStamp() {
    if (++g_stamp == 0) {
        std::fill(g_resolvedStamp.begin(), g_resolvedStamp.end(), 0u);
        g_stamp = 1;
    }
}

GalObj* Resolve(size_t place) {
    const ObjectRegistry* universe = UniverseRegistry();
    const uint32_t revision = universe ? universe->Revision() : 0;
    if (universe != g_stampRegistry || revision != g_stampRevision) {
        g_stampRegistry = universe;
        g_stampRevision = revision;
        NewStamp();
    }
    if (g_resolvedStamp[place] != g_stamp) {
        g_resolved[place] = GetObjectByUniqueId(g_walkIds[place]);
        g_resolvedStamp[place] = g_stamp;
    }
    return g_resolved[place];
}

// Starts the reads of the record fields the pass looks at (kind, unique id, position, velocity,
// radius and the docking, grace, seen and behaviour bytes). A stale address is harmless here.
void PrefetchRecord(const GalObj* o) {
    const char* p = reinterpret_cast<const char*>(o);
    __builtin_prefetch(p);
    __builtin_prefetch(p + offsetof(GalObj, uniqueId));
    __builtin_prefetch(p + offsetof(GalObj, position));
    __builtin_prefetch(p + offsetof(GalObj, velocity) + sizeof(int32_t[3]) - 1);
    __builtin_prefetch(p + offsetof(GalObj, radius));
    __builtin_prefetch(p + offsetof(GalObj, graceCountdown));
    __builtin_prefetch(p + offsetof(GalObj, collisionBehaviour));
}
constexpr size_t kAhead = 8;

double AxisValue(const PositionAxis& a) {
    return double(a.high) * 4294967296.0 + double(a.unit) + double(a.fraction) * (1.0 / 4294967296.0);
}
double Part(int32_t radius) { return std::max(g_step * (double(radius) + 1000.0), kDeflectorRange / 2.0); }

bool IsMineOrDrone(uint8_t kind) { return kind == kKindMine || kind == kKindDrone; }

// The copy of an object (null: gone). Pairs with an object under docking, grace, mine or
// deflector rules are left to the records.
Body CopyOf(const GalObj* o) {
    Body b{};
    b.stamp = g_epoch;
    if (!o) return b;
    b.position = o->position;
    for (int k = 0; k < 3; ++k) b.velocity[k] = o->velocity[k];
    b.radius = o->radius;
    b.uniqueId = o->uniqueId;
    const uint8_t behaviour = o->collisionBehaviour;
    const bool docked = o->dockingState >= 2 && o->dockedAt != 0;
    const bool grace = o->graceCountdown > 0 && o->graceObject != 0;
    b.flags = uint8_t((Eligible(*o) ? kBodyEligible : 0) | (KindClassOf(o->kind) >= kClassBase ? kBodyFixed : 0) |
                      (docked || grace || IsMineOrDrone(o->kind) || behaviour != 0 ? kBodyRules : 0) |
                      (behaviour == 255 || behaviour == 254 ? kBodyDeflectable : 0) |
                      (behaviour >= 1 && behaviour <= 253 ? kBodyDeflector : 0));
    return b;
}

// The copy of a walk place, taken again when older than the epoch.
const Body& CurrentBody(size_t place) {
    Body& b = g_bodies[place];
    if (b.stamp != g_epoch) b = CopyOf(Resolve(place));
    return b;
}
void Retake(size_t place) { g_bodies[place] = CopyOf(Resolve(place)); }
// After objects were entered or taken out, every copy is taken again before its next use.
void KeepCopiesTrue() {
    const ObjectRegistry* universe = UniverseRegistry();
    const uint32_t revision = universe ? universe->Revision() : 0;
    if (revision == g_copyRevision) return;
    g_copyRevision = revision;
    ++g_epoch;
}

#ifndef NDEBUG
bool SameCopy(const Body& x, const Body& y) {
    return std::memcmp(&x.position, &y.position, sizeof x.position) == 0 && x.velocity[0] == y.velocity[0] &&
           x.velocity[1] == y.velocity[1] && x.velocity[2] == y.velocity[2] && x.radius == y.radius &&
           x.uniqueId == y.uniqueId && x.flags == y.flags;
}
void CheckCopy(size_t place) {
    if (!SameCopy(g_bodies[place], CopyOf(Resolve(place)))) FatalError("Collision copy out of date!", "CollisionPass");
}
#else
void CheckCopy(size_t) {}
#endif

// The pair test on two copies that need no rule of the records: false when the pair test of
// the records would refuse the pair, and then nothing at all happens for it.
bool CopiesTouch(const Body& a, const Body& b) {
    int32_t d[3];
    if (!RelativeVector(d, a.position, b.position)) return false;
    ContactRecord probe;
    const auto exact = [&] { return ContactFromMotion(d, a.velocity, b.velocity, a.radius, b.radius, 0, 1, Sim().stepBefore, probe); };
    // Most pairs offered cannot close the gap between their spheres within the step: refused
    // at once when even their motion's length with a wide margin over the exact test's float
    // rounding falls short of the gap.
    double d2 = 0.0, v2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        d2 += double(d[k]) * d[k];
        const double v = double(a.velocity[k]) - b.velocity[k];
        v2 += v * v;
    }
    const double motion = std::sqrt(v2) * (std::fabs(double(Sim().stepBefore)) / 256.0);
    const double within = motion * (1.0 + 1e-5) + 1.0 + double(a.radius) + double(b.radius);
    if (within * within < d2 * (1.0 - 1e-5)) {
#ifndef NDEBUG
        if (exact()) FatalError("Collision quick refusal wrong!", "CollisionPass");
#endif
        return false;
    }
    return exact();
}

// A candidate pair of eligible objects: entered under the object it is tested from. The same
// for (p, q) and (q, p).
// Most pairs a scan meets are refused: the tests are taken together, without a branch each.
void OfferPair(const Box& p, const Box& q) {
    const double reach = Part(p.radius) + Part(q.radius);
    const double dx = p.c[0] - q.c[0], dy = p.c[1] - q.c[1], dz = p.c[2] - q.c[2];
    // Within the pair test's reach, or within a deflector's range of a deflected munition.
    const double d2 = dx * dx + dy * dy + dz * dz;
    double limit = g_step * (double(p.radius) + double(q.radius) + 2000.0);
    const uint32_t deflects = ((p.place & kBoxDeflectable) && (q.place & kBoxDeflector)) |
                              ((q.place & kBoxDeflectable) && (p.place & kBoxDeflector));
    if (deflects) limit = std::max<double>(limit, kDeflectorRange);
    limit += 1.0;  // the pair test measures in floats
    const bool outside = (std::fabs(dx) > reach) | (std::fabs(dy) > reach) | (std::fabs(dz) > reach) | (d2 > limit * limit);
    if (outside || (p.place & q.place & kBoxFixed)) return;
    // Tested from the larger (as large: the larger unique id). The remaining pair rules are
    // applied when the pair is tested; reaches beyond the neighbour distance are checked here.
    const size_t pp = PlaceOf(p), qp = PlaceOf(q);
    const bool fromP = q.radius < p.radius || (q.radius == p.radius && g_walkIds[qp] < g_walkIds[pp]);
    const size_t owner = fromP ? pp : qp, partner = fromP ? qp : pp;
    if (reach * 2.0 >= double(kNeighbourDistance) && !IsNeighbourObject(g_walk[owner], g_walk[partner])) return;
    g_offered.emplace_back(int(owner), int(partner));
}

// The offered pairs as each object's partners, in the order of the registry walk (as a walk of
// the neighbours meets them).
void ListCandidates() {
    const size_t n = g_walk.size();
    // Counted, summed to each owner's end, then filled from the ends down to the starts.
    g_candidateStart.assign(n + 1, 0);
    for (const auto& pair : g_offered) ++g_candidateStart[size_t(pair.first)];
    for (size_t i = 1; i < n; ++i) g_candidateStart[i] += g_candidateStart[i - 1];
    g_candidateStart[n] = int(g_offered.size());
    g_candidates.resize(g_offered.size());
    for (const auto& pair : g_offered) g_candidates[size_t(--g_candidateStart[size_t(pair.first)])] = pair.second;
    // Each object has a few partners: sorted in place by insertion.
    for (size_t i = 0; i < n; ++i) {
        int* list = g_candidates.data() + g_candidateStart[i];
        const int count = g_candidateStart[i + 1] - g_candidateStart[i];
        if (count > 16) {
            std::sort(list, list + count);
            continue;
        }
        for (int k = 1; k < count; ++k) {
            const int v = list[k];
            int m = k;
            for (; m > 0 && list[m - 1] > v; --m) list[m] = list[m - 1];
            list[m] = v;
        }
    }
}

Box BoxOf(const Body& b, size_t place) {
    return Box{{AxisValue(b.position.x), AxisValue(b.position.y), AxisValue(b.position.z)},
               b.radius,
               uint32_t(place) | (b.flags & kBodyFixed ? kBoxFixed : 0) | (b.flags & kBodyDeflectable ? kBoxDeflectable : 0) |
                   (b.flags & kBodyDeflector ? kBoxDeflector : 0)};
}

// The walk, its unique ids, the copies of its objects and the boxes of the eligible ones,
// reading each record once.
void GatherCopies() {
    const size_t n = g_walk.size();
    g_walkIds.resize(n);
    g_resolved.resize(n);
    g_resolvedStamp.resize(n, 0u);
    g_bodies.resize(n);
    g_eligible.clear();
    g_walkBoxes.clear();
    g_epoch = 1;
    const ObjectRegistry* universe = UniverseRegistry();
    g_copyRevision = universe ? universe->Revision() : 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) PrefetchRecord(g_walk[i + kAhead]);
        const GalObj* o = g_walk[i];
        g_walkIds[i] = o->uniqueId;
        g_bodies[i] = CopyOf(o);
        if (g_bodies[i].flags & kBodyEligible) {
            g_eligible.push_back(int(i));
            g_walkBoxes.push_back(BoxOf(g_bodies[i], i));
        }
    }
}


void BroadPhase(double step) {
    g_step = step;
    GatherCopies();
    g_offered.clear();
    const size_t eligible = g_eligible.size();
    if (eligible < 2) {
        ListCandidates();
        return;
    }

    // The cell edge: twice the largest part not above one and a half times the median; larger
    // boxes (bases, capital ships) are met through the cells their reach covers instead.
    // The median of an evenly spaced sample is enough for the edge (any edge finds every pair;
    // this one only keeps the cells small), and selecting among a few hundred stays cheap
    // whatever the order of the parts.
    g_parts.clear();
    const size_t stride = eligible / 512 + 1;
    for (size_t i = 0; i < eligible; i += stride) g_parts.push_back(Part(g_walkBoxes[i].radius));
    std::nth_element(g_parts.begin(), g_parts.begin() + ptrdiff_t(g_parts.size() / 2), g_parts.end());
    const double cap = 1.5 * g_parts[g_parts.size() / 2];
    double smallest = 0.0;
    for (const Box& box : g_walkBoxes) {
        const double part = Part(box.radius);
        if (part <= cap) smallest = std::max(smallest, part);
    }
    double edge = 2.0 * smallest;

    g_boxes.resize(eligible);
    g_boxCell.resize(eligible);
    size_t ordinary = 0;
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (size_t i = 0; i < eligible; ++i) {
        const Box& box = g_walkBoxes[i];
        const bool large = Part(box.radius) * 2.0 > edge;
        g_boxCell[i] = large ? -1 : 0;
        if (large) continue;
        for (int k = 0; k < 3; ++k) {
            low[k] = ordinary == 0 ? box.c[k] : std::min(low[k], box.c[k]);
            high[k] = ordinary == 0 ? box.c[k] : std::max(high[k], box.c[k]);
        }
        ++ordinary;
    }
    // The large boxes after the ordinary ones, in walk order.
    for (size_t i = 0, next = ordinary; i < eligible; ++i)
        if (g_boxCell[i] < 0) g_boxes[next++] = g_walkBoxes[i];
    // A grid over the ordinary objects' extent, its cells widened until there are at most a few
    // per object (objects spread over a whole system share wide cells).
    const double most = 8.0 * double(eligible) + 64.0;
    int64_t dims[3];
    for (;;) {
        double cells = 1.0;
        for (int k = 0; k < 3; ++k) {
            dims[k] = ordinary == 0 ? 1 : int64_t((high[k] - low[k]) / edge) + 1;
            cells *= double(dims[k]);
        }
        if (cells <= most) break;
        edge *= std::max(1.01, std::cbrt(cells / most));
    }
    // The ordinary boxes by cell: counted, summed to each cell's end, then filled from the ends
    // down to the starts (backwards, so that each cell holds its boxes in walk order).
    const int64_t cellCount = dims[0] * dims[1] * dims[2];
    g_cellStart.assign(size_t(cellCount) + 1, 0);
    for (size_t i = 0; i < eligible; ++i) {
        if (g_boxCell[i] < 0) continue;
        const Box& box = g_walkBoxes[i];
        int64_t c[3];
        for (int k = 0; k < 3; ++k) c[k] = std::clamp<int64_t>(int64_t((box.c[k] - low[k]) / edge), 0, dims[k] - 1);
        const int cell = int((c[0] * dims[1] + c[1]) * dims[2] + c[2]);
        g_boxCell[i] = cell;
        ++g_cellStart[size_t(cell)];
    }
    for (int64_t c = 1; c < cellCount; ++c) g_cellStart[size_t(c)] += g_cellStart[size_t(c - 1)];
    g_cellStart[size_t(cellCount)] = int(ordinary);
    g_cellOf.resize(ordinary);
    for (size_t i = eligible; i-- > 0;) {
        const int cell = g_boxCell[i];
        if (cell < 0) continue;
        const size_t place = size_t(--g_cellStart[size_t(cell)]);
        g_boxes[place] = g_walkBoxes[i];
        g_cellOf[place] = cell;
    }
    // Each ordinary object against those after it in its own cell and in the adjacent cells that
    // come after its cell (half the neighbourhood: every adjacent pair once). Cells of a run
    // along z lie next to each other, so its own cell's rest and the next cell up z are one run.
    const auto offerRun = [](const Box& p, int from, int to) {
        for (int k = from; k < to; ++k) OfferPair(p, g_boxes[size_t(k)]);
    };
    // The filled cells in order, run by run (most cells of a spread area are empty).
    for (size_t begin = 0; begin < ordinary;) {
        const int64_t cell = g_cellOf[begin];
        const int end = g_cellStart[size_t(cell) + 1];
        const int64_t z = cell % dims[2], y = cell / dims[2] % dims[1], x = cell / (dims[1] * dims[2]);
        const int64_t z0 = std::max<int64_t>(z - 1, 0), z1 = std::min<int64_t>(z + 1, dims[2] - 1);
        const int upZ = g_cellStart[size_t(cell + (z1 - z)) + 1];
        for (int j = int(begin); j < end; ++j) {
            const Box& p = g_boxes[size_t(j)];
            offerRun(p, j + 1, upZ);
            if (y + 1 < dims[1]) {
                const int64_t base = (x * dims[1] + y + 1) * dims[2];
                offerRun(p, g_cellStart[size_t(base + z0)], g_cellStart[size_t(base + z1 + 1)]);
            }
            if (x + 1 < dims[0])
                for (int64_t dy = std::max<int64_t>(y - 1, 0); dy <= std::min<int64_t>(y + 1, dims[1] - 1); ++dy) {
                    const int64_t base = ((x + 1) * dims[1] + dy) * dims[2];
                    offerRun(p, g_cellStart[size_t(base + z0)], g_cellStart[size_t(base + z1 + 1)]);
                }
        }
        begin = size_t(end);
    }
    // The largest boxes: each meets the ordinary objects of the cells its reach covers, and the
    // other large ones.
    for (size_t l = ordinary; l < eligible; ++l) {
        const Box& p = g_boxes[l];
        const double reach = Part(p.radius) + smallest;
        int64_t from[3], to[3];
        for (int k = 0; k < 3; ++k) {
            from[k] = std::clamp<int64_t>(int64_t(std::floor((p.c[k] - reach - low[k]) / edge)), 0, dims[k] - 1);
            to[k] = std::clamp<int64_t>(int64_t(std::floor((p.c[k] + reach - low[k]) / edge)), 0, dims[k] - 1);
            if (p.c[k] + reach < low[k] || p.c[k] - reach > high[k]) from[k] = 1, to[k] = 0;  // out of the grid
        }
        for (int64_t x = from[0]; x <= to[0]; ++x)
            for (int64_t y = from[1]; y <= to[1]; ++y) {
                const int64_t base = (x * dims[1] + y) * dims[2];
                offerRun(p, g_cellStart[size_t(base + from[2])], g_cellStart[size_t(base + to[2] + 1)]);
            }
        for (size_t m = l + 1; m < eligible; ++m) OfferPair(p, g_boxes[m]);
    }
    ListCandidates();
}

void ListField(std::vector<GalObj*>& out) {
    out.clear();
    const uint16_t work = FieldWorkHandle();
    if (FieldObjectsHandle() == 0 || work == 0) return;
    auto* ids = static_cast<uint32_t*>(DREXL_RequestHandle(work, kDrexlMustExist));
    if (!ids) return;
    const int capacity = DREXL_HandleSize(work) / int(sizeof(uint32_t));
    int n = 0;
    // Through the lookups: a response may have taken an object of the walk out.
    for (size_t i = 0; i < g_walk.size(); ++i) {
        if (i + kAhead < g_walk.size()) PrefetchRecord(g_walk[i + kAhead]);
        GalObj* o = Resolve(i);
        if (o && Eligible(*o) && n < capacity && IsInFieldZone(o)) ids[n++] = o->uniqueId;
    }
    for (int i = 0; i < n; ++i)
        if (GalObj* o = GetObjectByUniqueId(ids[i])) out.push_back(o);
    DREXL_UnRequest(ids);
}

void FieldPass() {
    static std::vector<GalObj*> listed;
    ListField(listed);
    if (listed.empty()) return;
    const uint16_t handle = FieldObjectsHandle();
    const int count = std::min<int>(60, DREXL_HandleSize(handle) / int(sizeof(GalObj)));
    const auto* block = static_cast<const GalObj*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    if (!block) return;
    std::vector<GalObj> cell(block, block + count);
    DREXL_UnRequest(block);
    for (const GalObj& source : cell) {
        for (GalObj*& x : listed) {
            if (!x || !Eligible(*x)) continue;
            // The field object is a placed copy: what the collision does to it is forgotten.
            GalObj f = source;
            f.neighbourRegistry = 0;
            PlaceFieldObject(f, *x);
            ContactRecord c;
            if (!TestContactPair(&f, x, 0, &c, 1, nullptr)) continue;
            // The larger of the two is tested with its model (an object larger than the rock
            // meets it on its own spheres).
            GalObj* larger = c.object == x ? &f : x;
            if (!TestContactsAgainstModel(larger, &c, 1)) continue;
            const uint32_t id = x->uniqueId;
            ImpactAndRespond(larger, c);
            x = GetObjectByUniqueId(id);  // the response may have removed it
        }
    }
}

}  // namespace

CollisionHooks& GetCollisionHooks() {
    static CollisionHooks hooks;
    return hooks;
}

int32_t EffectiveRadius(const GalObj& body) {
    const uint32_t shift = body.radiusShift & 31;
    return static_cast<int32_t>(static_cast<uint32_t>(body.radius) << shift);
}

void SeparateObjects(GalObj* a, GalObj* b) {
    const bool bMoved = std::memcmp(&b->position, &b->prevPosition, sizeof b->position) != 0;
    int32_t motion[3] = {0, 0, 0};
    if (bMoved && !RelativeVector(motion, b->position, b->prevPosition)) motion[0] = motion[1] = motion[2] = 0;
    a->position = a->prevPosition;
    a->orientation = a->prevOrientation;
    b->position = b->prevPosition;
    b->orientation = b->prevOrientation;
    int32_t away[3];
    double length = 0.0;
    if (bMoved) {
        // Back along its own motion.
        for (int i = 0; i < 3; ++i) away[i] = -motion[i];
    } else if (!RelativeVector(away, b->position, a->position)) {
        return;
    }
    length = std::sqrt(double(away[0]) * away[0] + double(away[1]) * away[1] + double(away[2]) * away[2]);
    if (length <= 0.0) {
        if (bMoved) return;
        away[0] = 1;  // on top of each other: any direction will do
        length = 1.0;
    }
    int32_t step[3];
    for (int i = 0; i < 3; ++i) step[i] = Clamp32(away[i] / length * (b->radius / 2.0));
    AddUnitsToPosition(b->position, step);
}

bool PickUpCargoPod(GalObj* pod, GalObj* ship) {
    if (!GadgetListHasRoom(*ship) || pod->gadgetsHandle == 0 || pod->gadgetCount == 0) return false;
    const int bay = FirstCargoBay(*ship);
    if (bay < 0) return false;
    auto* goods = static_cast<GadgetEntry*>(DREXL_RequestHandle(pod->gadgetsHandle, kDrexlMustExist));
    if (!goods) return false;
    const int type = goods->type;
    bool moved = false;
    // Room is checked before every unit: the installer ends the game on a full list.
    while (goods->amount > 0 && GadgetListHasRoom(*ship)) {
        if (AddGadgetOfType(ship, type, bay, 1, goods->condition) != 0) break;
        --goods->amount;
        moved = true;
    }
    const bool empty = goods->amount <= 0;
    DREXL_UnRequest(goods);
    const CollisionHooks& hooks = GetCollisionHooks();
    if (moved) {
        if (hooks.convertHijackToTransport) hooks.convertHijackToTransport(*ship, *pod);
        if (hooks.sendGadgetNameToClient) hooks.sendGadgetNameToClient(*ship, type);
    }
    if (!empty) return false;
    Outputs().Effect(*pod, 7, pod->position, pod->radius);
    if (hooks.disarmPickupWatches) hooks.disarmPickupWatches(*pod);
    RemoveDestroyed(pod);
    return true;
}

void CollisionResponse(GalObj* a, GalObj* b, float speed) {
    if (!(speed == speed) || speed < 0.0f) speed = 0.0f;
    // 1. The scoop.
    if (a->bayCount > 0 && b->kind == kKindCargoPod && speed < kScoopSpeed && HasScoop(*a)) {
        if (PickUpCargoPod(b, a)) return;
        speed = 0.0f;
    }
    const int32_t ma = Mass(*a), mb = Mass(*b);
    // 2. The AI notes its collisions with objects that have mass.
    if (const auto note = GetCollisionHooks().noteAiCollision) {
        if (IsNpcShipKind(a->kind) && mb != 0) note(*a, Sim().frame);
        if (IsNpcShipKind(b->kind) && ma != 0) note(*b, Sim().frame);
    }
    // 3. Attacks by munitions, both ways.
    NoteAttack(*a, *b);
    NoteAttack(*b, *a);
    // 4. Damage.
    const int32_t damageA = DamageAmount(*a, ma, mb, speed);
    const int32_t damageB = DamageAmount(*b, mb, ma, speed);
    if (const auto immobilize = GetCollisionHooks().immobilizeHit) {
        if (a->kind == kKindImmobiliser) immobilize(*b, OwnerOf(*a) ? GetObjectByUniqueId(OwnerOf(*a)->ship) : nullptr, a->radius);
        if (b->kind == kKindImmobiliser) immobilize(*a, OwnerOf(*b) ? GetObjectByUniqueId(OwnerOf(*b)->ship) : nullptr, b->radius);
    }
    const UniversePosition at = a->kind == kKindStopper ? b->position : a->position;
    int wrecked = 0;
    if (damageA > 0) wrecked |= DamageObject(*a, b, at, damageA);
    if (damageB > 0) wrecked |= DamageObject(*b, a, at, damageB);
    // 5. The flash of the impact.
    if (!(IsMunition(*a) && IsMunition(*b)))
        Outputs().Effect(*a, speed < 3000.0f ? 0 : (speed < 10666.0f ? 1 : 2), a->position, a->radius);
    // 6. Apart again.
    if (!wrecked) {
        SeparateObjects(a, b);
        for (GalObj* o : {a, b}) {
            if (!InUniverse(*o)) continue;
            UpdateNeighbours(o);
            if (o->kind == 0) Outputs().FlushClientModels(*o);
        }
    }
    // 7. Velocities.
    const bool puckA = a->kind == kKindPuck && mb == 0, puckB = b->kind == kKindPuck && ma == 0;
    if (puckA || puckB) {
        GalObj& puck = puckA ? *a : *b;
        const GalObj& other = puckA ? *b : *a;
        const int64_t mp = Mass(puck);
        const int64_t total = mp + kPuckPartnerMass;
        if (total != 0)
            for (int i = 0; i < 3; ++i)
                puck.velocity[i] = Clamp32(double((int64_t(puck.velocity[i]) * mp + int64_t(other.velocity[i]) * kPuckPartnerMass) / total));
    } else if (a->kind == kKindStopper || b->kind == kKindStopper) {
        GalObj& other = a->kind == kKindStopper ? *b : *a;
        other.velocity[0] = other.velocity[1] = other.velocity[2] = 0;
    } else if (ma != 0 || mb != 0) {
        const int64_t total = int64_t(ma) + mb;
        if (total != 0) {
            for (int i = 0; i < 3; ++i) {
                const __int128 sum = __int128(a->velocity[i]) * ma + __int128(b->velocity[i]) * mb;
                const int32_t v = Clamp32(double(sum / total));
                a->velocity[i] = b->velocity[i] = v;
            }
        }
    }
    // 8. Tumble.
    if (ma != 0 && mb != 0 && a->kind != kKindPuck && b->kind != kKindPuck && a->kind != kKindCapital &&
        b->kind != kKindCapital) {
        Tumble(*a, speed);
        Tumble(*b, speed);
    }
}

void CollisionPass() {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    CollectObjects(universe, kGroupS | kGroupO, g_walk);
    NewStamp();
    const double step = std::max<int32_t>(Sim().stepBefore, 0);

    BroadPhase(step);
    // Each object with the partners it tests, in the registry's order. Responses may remove
    // objects (a scooped pod): every use of a record goes through the unique id's lookup.
    ContactRecord contacts[kMaxContacts];
    size_t partners[kMaxContacts];
    const size_t pairs = g_candidates.size();
    size_t ahead = 0;  // the next pair whose copy is fetched
    for (size_t i = 0; i < g_walk.size(); ++i) {
        const size_t from = size_t(g_candidateStart[i]), to = size_t(g_candidateStart[i + 1]);
        if (from == to) continue;
        KeepCopiesTrue();
        const Body& own = CurrentBody(i);
        GalObj* a = nullptr;
        bool looked = false;
        int count = 0;
        for (size_t k = from; k < to; ++k) {
            for (; ahead < std::min(pairs, k + kAhead); ++ahead) __builtin_prefetch(&g_bodies[size_t(g_candidates[ahead])]);
            const size_t j = size_t(g_candidates[k]);
            const Body& other = CurrentBody(j);
            if (((own.flags | other.flags) & kBodyRules) == 0 && (own.flags & other.flags & kBodyEligible)) {
                // Neither deflection nor a pair rule of the records applies: the copies decide.
                CheckCopy(i);
                CheckCopy(j);
                if ((own.flags & other.flags & kBodyFixed) || count >= kMaxContacts || !CopiesTouch(own, other)) continue;
            }
            if (!looked) {
                looked = true;
                a = Resolve(i);
            }
            if (!a || !Eligible(*a)) break;
            GalObj* b = Resolve(j);
            if (!b || !Eligible(*b) || !PairAllowed(*a, *b)) continue;
            Deflect(*a, *b);
            Deflect(*b, *a);
            if (count < kMaxContacts && TestContactPair(a, b, 0, &contacts[count], 1, nullptr)) partners[count++] = j;
        }
        if (count == 0 || !TestContactsAgainstModel(a, contacts, count)) continue;
        uint32_t ids[kMaxContacts];
        for (int k = 0; k < count; ++k) ids[k] = contacts[k].object->uniqueId;
        for (int k = 0; k < count; ++k) {
            if (!contacts[k].hit) continue;
            // An earlier response may have removed either object.
            if (Resolve(i) != a || GetObjectByUniqueId(ids[k]) != contacts[k].object) continue;
            ImpactAndRespond(a, contacts[k]);
            Retake(i);
            Retake(partners[k]);
        }
    }
    FieldPass();
}

void CollisionPassPairs(std::vector<std::pair<uint32_t, uint32_t>>& out) {
    out.clear();
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    CollectObjects(universe, kGroupS | kGroupO, g_walk);
    NewStamp();
    BroadPhase(std::max<int32_t>(Sim().stepBefore, 0));
    for (size_t i = 0; i < g_walk.size(); ++i)
        for (int k = g_candidateStart[i]; k < g_candidateStart[i + 1]; ++k) {
            const uint32_t owner = g_walk[i]->uniqueId, partner = g_walk[size_t(g_candidates[size_t(k)])]->uniqueId;
            out.emplace_back(owner, partner);
        }
}

int ApplyHullDamage(GalObj& t, GalObj*, const UniversePosition& at, int32_t kinetic, int32_t energy, int32_t range) {
    if (KindCollisionMode(t.kind) == kCollisionIntangible || t.base.v[kSvHull] == INT32_MAX || t.dockingState == 6 ||
        KindClassOf(t.kind) > kClassCapitalShip)
        return 0;
    int32_t rel[3];
    if (!RelativeVector(rel, at, t.position)) return 0;
    int64_t d = int64_t(ApproxLength3D(rel[0], rel[1], rel[2])) - t.radius;
    if (d < 0) d = 0;
    if (uint32_t(d) >= uint32_t(range)) return 0;
    const double r = double(uint32_t(range));
    const double f = (r - double(d)) * (r - double(d)) / (r * r);
    const int64_t kk = int64_t(std::trunc(f * kinetic)) / 512;
    const int64_t ee = int64_t(std::trunc(f * energy)) / 512;
    t.base.v[kSvHeat] = Clamp32(double(t.base.v[kSvHeat]) + double(ee) * 350);
    t.additions.v[kSvStress] = Clamp32(double(t.additions.v[kSvStress]) + double(kk) * 128);
    const int64_t loss = kk + ee;
    const int32_t hull = t.base.v[kSvHull];
    if (KindClassOf(t.kind) == kClassCapitalShip) {
        const int64_t floor = int64_t(t.base.v[kSvMaxHull]) / 6;
        if (hull >= floor) t.base.v[kSvHull] = Clamp32(double(std::max<int64_t>(hull - loss, floor - 1)));
        return 0;
    }
    if (loss <= 0) return 0;
    if (t.current.v[kSvHull] <= loss) {
        t.base.v[kSvHull] = 0;
        return 1;
    }
    t.base.v[kSvHull] = Clamp32(double(hull - loss));
    return 0;
}

namespace {
// The universe's celestial bodies in walk order, kept while the universe stays at one revision:
// every ship tests them every tick, and most of group P is not celestial. Kinds of held
// objects do not change, so the list holds while the revision does; places are read at each use.
struct CelestialList {
    std::vector<GalObj*> bodies;
    const ObjectRegistry* of = nullptr;
    uint32_t revision = 0;
};
const std::vector<GalObj*>& CelestialBodies(ObjectRegistry* universe) {
    static CelestialList list;
    if (list.of != universe || list.revision != universe->Revision()) {
        list.bodies.clear();
        ObjectIterator it(universe, kGroupP);
        while (GalObj* body = it.Next())
            if (KindCollisionMode(body->kind) == kCollisionCelestial) list.bodies.push_back(body);
        list.of = universe;
        list.revision = universe->Revision();
    }
    return list.bodies;
}

// True when the two places lie more than `reach` whole units apart on some axis, fractions
// aside: the offset there is then at least `reach` with any borrow, and so is the approximate
// distance (at least its largest axis), so ApproxDistance64 >= reach.
bool BeyondOnAnAxis(const UniversePosition& a, const UniversePosition& b, int64_t reach) {
    for (int i = 0; i < 3; ++i) {
        const PositionAxis& pa = a.Axis(i);
        const PositionAxis& pb = b.Axis(i);
        const uint64_t wa = (uint64_t{static_cast<uint32_t>(pa.high)} << 32) | pa.unit;
        const uint64_t wb = (uint64_t{static_cast<uint32_t>(pb.high)} << 32) | pb.unit;
        const uint64_t d = wa - wb;
        const uint64_t magnitude = static_cast<int64_t>(d) < 0 ? 0 - d : d;
        if (magnitude > static_cast<uint64_t>(reach)) return true;
    }
    return false;
}
}  // namespace

namespace {
// Heat from one body, and death inside it.
inline void ImpactOfBody(GalObj* ship, GalObj* body) {
    const int64_t radii = int64_t(EffectiveRadius(*body)) + ship->radius;
    const int64_t shell = radii * 7 / 6;
    if (BeyondOnAnAxis(ship->position, body->position, shell)) return;
    const int64_t distance = ApproxDistance64(ship->position, body->position);
    if (distance >= shell) return;
    const int64_t denominator = shell - radii;
    if (denominator > 0) {
        const int64_t heat = (radii + shell - distance) * 1000 / denominator;
        ship->additions.v[kSvHeat] = Clamp32(double(ship->additions.v[kSvHeat]) + double(heat));
    }
    if (distance < radii) {
        DebugTrace("Ship %d hit planet/moon %s\n", int(ship->id), body->name);
        ship->base.v[kSvHull] = 0;
    }
}

// The whole units of an axis as one number, taken round the universe (as the shell test takes
// differences).
uint64_t WholeUnits(const PositionAxis& a) { return (uint64_t{static_cast<uint32_t>(a.high)} << 32) | a.unit; }

// Places are culled by their offset from an origin; beyond this many whole units from it a
// difference could wrap, and such places are never culled.
constexpr int64_t kCullLimit = int64_t{1} << 61;

// The tick's impact pass: bodies do not move while the arena kinds are tested, so their x axis
// is taken once and sorted, and each ship reads only the bodies that the x axis alone does not
// put beyond their shell. The largest bodies (the Sun's shell spans much of the system) are read
// by every ship; the rest are culled by the largest radius among them. Bodies are still tested in walk
// order, so heat adds up and traces come as the full walk gives them.
struct ImpactPass {
    bool open = false;
    bool cull = false;
    int64_t cullRadius = 0;  // the largest effective radius of the culled bodies
    uint64_t origin = 0;     // the offsets below are taken from this x
    const std::vector<GalObj*>* bodies = nullptr;
    std::vector<std::pair<int64_t, uint32_t>> byX;  // culled bodies: x offset, walk index
    std::vector<uint32_t> always;                   // walk indices of the bodies every ship reads
    std::vector<uint32_t> picked;
    std::vector<int64_t> radii, sorted;
};
ImpactPass g_pass;

// Of two offsets under kCullLimit, the difference is the one the shell test takes.
int64_t OffsetX(const ImpactPass& p, const GalObj& o) { return static_cast<int64_t>(WholeUnits(o.position.x) - p.origin); }

void OpenImpactPass() {
    ImpactPass& p = g_pass;
    p.open = false;
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    p.open = true;
    p.bodies = &CelestialBodies(universe);
    const std::vector<GalObj*>& bodies = *p.bodies;
    p.byX.clear();
    p.always.clear();
    p.cull = bodies.size() > 8;
    if (!p.cull) return;
    p.origin = WholeUnits(bodies[0]->position.x);
    std::vector<int64_t>& radii = p.radii;
    radii.clear();
    for (const GalObj* b : bodies) {
        radii.push_back(EffectiveRadius(*b));
        if (std::llabs(OffsetX(p, *b)) >= kCullLimit) p.cull = false;
    }
    if (!p.cull) return;
    // Largest: well above nine bodies in ten (in the solar system, the Sun alone).
    std::vector<int64_t>& sorted = p.sorted;
    sorted = radii;
    const size_t tenth = sorted.size() * 9 / 10;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(tenth), sorted.end());
    const int64_t big = std::max<int64_t>(sorted[tenth], 1) * 16;
    p.cullRadius = 0;
    for (uint32_t i = 0; i < bodies.size(); ++i) {
        if (radii[i] > big) {
            p.always.push_back(i);
            continue;
        }
        p.cullRadius = std::max(p.cullRadius, radii[i]);
        p.byX.emplace_back(OffsetX(p, *bodies[i]), i);
    }
    std::sort(p.byX.begin(), p.byX.end());
}

void CloseImpactPass() { g_pass.open = false; }

void PlanetImpactInPass(GalObj* ship) {
    ImpactPass& p = g_pass;
    const int64_t x = p.open && p.cull ? OffsetX(p, *ship) : 0;
    if (!p.open || !p.cull || std::llabs(x) >= kCullLimit) {
        PlanetImpact(ship);
        return;
    }
    // A body's shell is (its radius + the ship's) × 7 / 6: never more than this reach.
    const int64_t reach = (p.cullRadius + ship->radius) * 7 / 6;
    p.picked.assign(p.always.begin(), p.always.end());
    auto it = std::lower_bound(p.byX.begin(), p.byX.end(), std::make_pair(x - reach, uint32_t{0}));
    for (; it != p.byX.end() && it->first <= x + reach; ++it) p.picked.push_back(it->second);
    std::sort(p.picked.begin(), p.picked.end());
    const std::vector<GalObj*>& bodies = *p.bodies;
    for (uint32_t i : p.picked) ImpactOfBody(ship, bodies[i]);
}
}  // namespace

void PlanetImpact(GalObj* ship) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    // Every solar body: the bodies are few and the Sun lies far beyond the neighbour distance.
    for (GalObj* body : CelestialBodies(universe)) ImpactOfBody(ship, body);
}

void InstallCollisionServices() {
    TickServices& svc = GetTickServices();
    svc.testContact = [](GalObj& o) { return TestObjectCollision(&o, 0, 0, nullptr); };
    svc.testLookAhead = [](GalObj& ship) {
        GalObj* hit = nullptr;
        return CollectCollisionContacts(&ship, 0, &hit, 1, 1, GetBrakingDistance, IsIgnoredByAvoidance, nullptr);
    };
    svc.collisionPass = CollisionPass;
    svc.planetImpact = [](GalObj& o) { PlanetImpactInPass(&o); };
    svc.planetImpactsBegin = OpenImpactPass;
    svc.planetImpactsEnd = CloseImpactPass;
    if (!svc.applyDamage) svc.applyDamage = ApplyHullDamage;
}
