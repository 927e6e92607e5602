// The universe builders and the teardown.
#include <vector>

#include "foundation/random.h"
#include "platform/clock.h"
#include "universe/gates/gate_paths.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/solar/content.h"
#include "universe/solar/solar.h"

namespace {

// A builder replaces any universe still standing, so that building twice leaks nothing.
void StartUniverse() {
    // Running this with nothing standing is harmless: no objects are walked, and only the
    // generation table is freed before being created again below.
    DestroyUniverse();
    Sim().universe = new ObjectRegistry;
    CreateGenerationTable();
}

// CreateGate maps the flag back to a kind, so 40 and 41 survive the round trip and any other row
// kind ends up as 19.
int GateFlagOfKind(uint8_t kind) {
    return kind == 40 ? kGateFlagJump : (kind == 41 ? kGateFlagSpecial : kGateFlagNode);
}

// Each parent is looked up by id as its child is created, so a parent's row must come before the
// rows that hang from it.
void BuildSystem(std::span<const SystemRow> rows) {
    for (const SystemRow& r : rows) {
        const bool orbit = r.placement == Placement::kOrbit;
        switch (r.type) {
        case RowType::kBase:
            if (orbit) CreateBaseInOrbit(r.id, r.model, r.key, r.parent, r.angle, r.distance);
            else CreateBaseAtOffset(r.id, r.model, r.key, r.parent, r.dx, r.dy, r.dz);
            break;
        case RowType::kGate:
            if (orbit) CreateGateInOrbit(r.id, r.model, r.key, r.parent, r.angle, r.distance, GateFlagOfKind(r.kind), r.node);
            else CreateGateAtOffset(r.id, r.model, r.key, r.parent, r.dx, r.dy, r.dz, GateFlagOfKind(r.kind), r.node);
            break;
        case RowType::kAsteroid:
            CreateAsteroid(r.id, r.model, r.key, r.parent, r.dx, r.dy, r.dz);
            break;
        }
    }
}

// All links go into one builder before the paths are calculated, once, at the end.
void BuildGatePaths(std::span<const GateLinkRow> links) {
    GATE_PATH_BUILDER builder;
    for (const GateLinkRow& link : links) GetGateDist(builder, link.a, link.b, link.kind);
    CalculateAllGatePaths(builder);
}

void SeedFromClock() { SimRandom().Seed(static_cast<uint32_t>(plat::GetClock().WallSeconds())); }

void BuildSystemUniverse(std::span<const SystemRow> rows, std::span<const GateLinkRow> links) {
    DestroyUniverse();
    // The fixed seed makes random angles, heights, orientations and gate frequencies repeat from
    // build to build. An added draw or a reordered row shifts all later results.
    SimRandom().Seed(1);
    StartUniverse();
    BuildSolarBodies();
    BuildSystem(rows);
    BuildGatePaths(links);
    UniverseBackdrop() = 0;
    // Reseeding waits until the last placement is done, so only draws after the build vary with
    // the clock.
    SeedFromClock();
}

}  // namespace

uint8_t& UniverseBackdrop() {
    static uint8_t backdrop = 255;
    return backdrop;
}

void DestroyUniverse() {
    if (ObjectRegistry* universe = UniverseRegistry()) {
        std::vector<GalObj*> objects;
        // The objects are listed first, so the registry is not being walked while they are
        // deleted.
        CollectObjects(universe, kGroupAll, objects);
        for (GalObj* o : objects) {
            // Blocks go before the object, because their handles are fields of it.
            FreeObjectBlocks(o);
            delete o;
        }
        delete universe;
        Sim().universe = nullptr;
    }
    FreeGenerationTable();
}

void BuildFullUniverse() { BuildSystemUniverse(FullSystemRows(), FullSystemLinks()); }

void BuildTrainingUniverse() { BuildSystemUniverse(TrainingSystemRows(), TrainingSystemLinks()); }

void BuildGauntletUniverse() {
    DestroyUniverse();
    SimRandom().Seed(1);
    StartUniverse();
    BuildSolarBodies();
    SeedFromClock();
    UniverseBackdrop() = 0;
}

// The generator is not reseeded here, so orbiting bodies land according to whatever state it is
// in.
void BuildMeleeArenaUniverse() {
    StartUniverse();
    BuildSolarBodies();
    UniverseBackdrop() = 0;
}

void NewEmptyUniverse() { StartUniverse(); }
