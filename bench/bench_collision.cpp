// The collision pass over 500, 2,000, 4,000 and 8,000 seen objects: spread as in a busy station
// area (ships, rocks, munitions and a few bases in a volume that grows with the count, so the
// density stays fixed) and packed in one dense cluster (also at fixed density, forty times
// higher, so that contacts happen every tick). Objects are single spheres (no model archive is
// mounted). Each pass ends with the collided pairs apart again, so velocities are put back after
// each tick to keep the scene steady, and each object is put back near its place: within 2,000
// units of it on each axis, a new offset every tick, as moving objects are. (A scene repeated
// exactly tick after tick lets the processor learn every branch of a small pass, which makes the
// small counts look cheaper per object than any real tick is.) The objects carry no neighbour
// registries (in a cluster every object is every other's neighbour: 64 million links at 8,000),
// so the neighbour refresh after each collision, which walks the whole universe, is left out
// here; the universe tick's own benchmark measures it. Objects per second and the fitted
// complexity show the growth.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "universe/flight/collision.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

namespace {

class Scene {
public:
    // side: edge of the cube that 2,000 objects fill; it grows with the cube root of the count.
    Scene(int count, double sideFor2000) {
        Sim().step = Sim().stepBefore = 4;
        LiveSettings().game_difficulty = 75;
        ResetTickServices();
        InstallCollisionServices();
        const double side = sideFor2000 * std::cbrt(count / 2000.0);
        Random15& r = SimRandom();
        auto coordinate = [&] { return static_cast<int64_t>((r.Next() / 32768.0 - 0.5) * side); };
        static const int kKinds[] = {1, 1, 0, 41, 41, 5, 17, 1};
        for (int i = 0; i < count; ++i) {
            const bool base = i % 200 == 0;
            // Made far apart so that nothing links, then placed.
            UniversePosition far = MakePosition(int64_t(i) * 6000000, 0, 0);
            GalObj* o = NewObject(&far, base ? 2 : kKinds[i % 8], -1);
            FreeNeighbourRegistry(o);
            o->position = o->prevPosition = MakePosition(coordinate(), coordinate(), coordinate());
            positions_.push_back(o->position);
            o->modelId = -1;
            o->radius = base ? 4000 : 50 + r.Next() % 500;
            o->base.v[kSvHull] = o->base.v[kSvMaxHull] = 1000000000;
            o->current = o->base;
            o->current.v[kSvMass] = base ? 2000000000 : 1000 + r.Next() % 50000;
            o->characterIndex = 0xFFFF;
            o->ownerCharacter = 0xFFFF;
            for (int a = 0; a < 3; ++a) o->velocity[a] = base ? 0 : (r.Next() - 16384) * 4;
            o->seen = 3;
            objects_.push_back(o);
            velocities_.push_back({o->velocity[0], o->velocity[1], o->velocity[2]});
        }
    }
    ~Scene() {
        for (GalObj* o : objects_) RemoveObject(o);
        ResetTickServices();
    }
    void Pass() {
        CollisionPass();
        ++Sim().frame;
    }
    // Puts the velocities and hulls back (outside the measured time).
    void Restore() {
        for (size_t i = 0; i < objects_.size(); ++i) {
            GalObj* o = objects_[i];
            for (int a = 0; a < 3; ++a) o->velocity[a] = velocities_[i][a];
            o->position = positions_[i];
            const int32_t offset[3] = {jitter_(moves_), jitter_(moves_), jitter_(moves_)};
            AddUnitsToPosition(o->position, offset);
            o->prevPosition = o->position;
            o->base.v[kSvHull] = 1000000000;
            o->impactTime = 0;
        }
    }
    int impacts = 0;
    void CountImpacts() {
        impacts = 0;
        for (GalObj* o : objects_) impacts += o->impactTime != 0;
    }

private:
    GameContext game_;
    std::vector<GalObj*> objects_;
    std::vector<std::array<int32_t, 3>> velocities_;
    std::vector<UniversePosition> positions_;
    std::minstd_rand moves_{35};
    std::uniform_int_distribution<int32_t> jitter_{-2000, 2000};
};

void Run(benchmark::State& state, double side) {
    const int count = static_cast<int>(state.range(0));
    Scene scene(count, side);
    for (auto _ : state) {
        scene.Pass();
        state.PauseTiming();
        scene.CountImpacts();
        scene.Restore();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
    state.counters["objects hit"] = scene.impacts;
}

// A busy station area: 2,000 objects in a cube of 400,000 units.
void BM_CollisionPassSpread(benchmark::State& state) { Run(state, 400000.0); }
// One dense cluster: 2,000 objects in a cube of 117,000 units (forty times the density).
void BM_CollisionPassDense(benchmark::State& state) { Run(state, 117000.0); }

}  // namespace

BENCHMARK(BM_CollisionPassSpread)->Arg(500)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
BENCHMARK(BM_CollisionPassDense)->Arg(500)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
