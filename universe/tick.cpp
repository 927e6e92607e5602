// The universe tick's order of steps and its world passes.
#include "universe/tick.h"

#include <algorithm>

#include "foundation/clocks.h"
#include "foundation/fixed.h"
#include "foundation/settings.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/tick_steps.h"

namespace {

// Non-owning. SeparateAndClean sets it around each look-ahead test and puts it back to null
// afterwards, so nothing keeps a pointer to an object that a later step may remove.
GalObj* g_currentObject = nullptr;
uint32_t g_capitalRepairTotal = 0;

constexpr uint32_t kKnowledgePurgeFrames = 512;
constexpr uint32_t kKnowledgeMaxAge = 14400;
constexpr uint32_t kTrackingPurgeTime = 30000;
constexpr uint32_t kRsvpFrames = 24;
constexpr uint32_t kRelationRerollFrames = 43200;
constexpr uint32_t kPatrolContractFrames = 1440;
constexpr uint32_t kCapitalRepairSteps = 1440;

bool IsRadiatedKind(uint8_t kind) { return kind == 0 || kind == 1 || kind == 47 || kind == 56; }

bool IsRepairPointId(uint16_t id) { return id >= 21905 && id <= 21907; }

// The nearest neighbour that is a capital-ship repair point, and its distance (-1 when none).
const GalObj* NearestRepairPoint(const GalObj* ship, int32_t& distance) {
    // -1 also passes a "nearer than" test, so callers must check the returned pointer before they
    // use the distance.
    distance = -1;
    const GalObj* best = nullptr;
    ObjectRegistry* own = NeighbourRegistryOf(ship);
    if (!own) return nullptr;
    ObjectIterator it(own, kGroupAll);
    while (const GalObj* o = it.Next()) {
        if (!IsRepairPointId(o->id)) continue;
        int32_t r[3];
        if (!RelativeVector(r, o->position, ship->position)) continue;
        const int32_t d = ApproxLength3D(r[0], r[1], r[2]);
        // The first candidate is taken unconditionally because no real length is below the
        // starting -1. On a tie the earlier object stays.
        if (!best || d < distance) {
            best = o;
            distance = d;
        }
    }
    return best;
}

}  // namespace

GalObj* CurrentObject() { return g_currentObject; }
void SetCurrentObject(GalObj* object) { g_currentObject = object; }

// Returned by reference, so a caller can set the total as well as read it and so shift when the
// next repair falls due.
uint32_t& CapitalRepairStepTotal() { return g_capitalRepairTotal; }

// The order of steps matters. SeparateAndClean zeroes the additions that ApplyRadiationSource
// later adds to in WorldPasses, and Motion moves hosts before DockingAttachment copies their
// positions to docked ships. Without a universe registry nothing runs.
int UniverseTick() {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return 0;
    const TickServices& svc = GetTickServices();
    tick::SeparateAndClean(universe);
    if (svc.collisionPass) svc.collisionPass();
    tick::RefreshNeighbours(universe);
    tick::ImpactsAndArena(universe);
    tick::Motion(universe);
    tick::DockingAttachment(universe);
    tick::Deaths(universe);
    tick::WorldPasses();
    tick::PerObject(universe);
    tick::EndPasses();
    return 0;
}

void ApplyRadiationSource() {
    const RadiationSource& source = ServerRadiationSource();
    ObjectRegistry* universe = UniverseRegistry();
    if (source.objectId == 0 || !universe) return;
    const GalObj* emitter = universe->Find(source.objectId);
    ObjectRegistry* near = NeighbourRegistryOf(emitter);
    if (!near) return;
    ObjectIterator it(near, kGroupAll);
    while (GalObj* o = it.Next()) {
        if (!IsRadiatedKind(o->kind)) continue;
        int32_t r[3];
        if (!RelativeVector(r, o->position, emitter->position)) continue;
        const int32_t d = ApproxLength3D(r[0], r[1], r[2]);
        if (d >= source.range) continue;
        // The dose falls to zero at the edge of the range and climbs steeply close in: with range
        // 1000, strength 2 and distance 250 it is 750 / 250 * 2 = 6. The floor of 1 avoids
        // dividing by zero at the emitter's own position.
        const double dose = static_cast<double>(source.range - d) / std::max(d, 1) * source.strength;
        // Summed as double and clamped before the cast, since an int32 sum could overflow and
        // converting an out-of-range double is undefined.
        const double sum = static_cast<double>(o->additions.v[kSvRadiation]) + dose;
        o->additions.v[kSvRadiation] = static_cast<int32_t>(std::clamp(sum, -2147483648.0, 2147483647.0));
    }
}

void RepairCapitalShips() {
    const TickServices& svc = GetTickServices();
    g_capitalRepairTotal += static_cast<uint32_t>(Sim().step);
    // Passes only when the total lands exactly on a multiple: with a step of 8, on every 180th
    // call.
    if (g_capitalRepairTotal % kCapitalRepairSteps != 0) return;
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe || !svc.repairShipPercent) return;
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next()) {
        if (o->kind != 47) continue;
        // A hull at or below a sixth of the maximum gets no repair: of 6000, 1000 is skipped and
        // 1001 qualifies.
        if (o->base.v[kSvHull] <= o->current.v[kSvMaxHull] / 6) continue;
        if (!svc.capitalRepairWanted || !svc.capitalRepairWanted(*o)) continue;
        int32_t distance;
        // The pointer test comes first, which keeps the -1 of "none found" from counting as close
        // by.
        const bool atRepairPoint = NearestRepairPoint(o, distance) && distance < kCapitalRepairDistance;
        if (atRepairPoint) svc.repairShipPercent(*o, 5, 1);
        else svc.repairShipPercent(*o, 1, 0);
    }
}

namespace tick {

void WorldPasses() {
    const TickServices& svc = GetTickServices();
    if (svc.authorizeContracts) svc.authorizeContracts();
    // Frame 0 also satisfies the modulo, so the purge runs then too, and again at 512 and 1024.
    if (Sim().frame % kKnowledgePurgeFrames == 0 && svc.purgeKnowledge) svc.purgeKnowledge(kKnowledgeMaxAge);
    if (ServerRadiationSource().objectId != 0) ApplyRadiationSource();
}

void EndPasses() {
    const TickServices& svc = GetTickServices();
    const uint32_t frame = Sim().frame;
    RepairCapitalShips();
    if (svc.assistUpdate) svc.assistUpdate();
    if (GetGameClock().Now() % kTrackingPurgeTime == 0 && svc.purgeTracking) svc.purgeTracking();
    if (frame % kRsvpFrames == 0 && svc.pollRsvpManagers) svc.pollRsvpManagers();
    if (frame % kRelationRerollFrames == 0 && svc.rerollCareerRelations) svc.rerollCareerRelations();
    const int32_t gameType = LiveSettings().game_type;
    if (frame % kPatrolContractFrames == 0 && (gameType == 1 || gameType == 2) && svc.postBasePatrolContracts)
        svc.postBasePatrolContracts();
}

}  // namespace tick

// ---- services ----

TickServices& GetTickServices() {
    // Built on the first call, so owners can fill entries during start-up whatever the order of
    // static initialisation.
    static TickServices services;
    return services;
}

// Assigns over the same instance, so references already held stay valid and see the emptied
// entries.
void ResetTickServices() { GetTickServices() = TickServices{}; }

RadiationSource& ServerRadiationSource() {
    static RadiationSource source;
    return source;
}
