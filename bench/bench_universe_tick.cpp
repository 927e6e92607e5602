// Ticks per second of headless universes of 256, 1,024 and 2,048 objects (ships, rocks,
// munitions and effects spread at a constant density), with the kind handlers at their inert
// defaults: the cost of the tick's own steps. Objects per second (items) and the fitted
// complexity show how the cost grows with the object count.
#include <benchmark/benchmark.h>

#include <cmath>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "universe/services.h"
#include "universe/tick.h"

namespace {

class Universe {
public:
    explicit Universe(int count) {
        DREXL_Init(1024, 262144, 64512, nullptr);
        InstallGeneratedTrigTables();
        SimRandom().Seed(1);
        CreateGenerationTable();
        InitCharacterDatabase();
        Sim() = SimContext{};
        Sim().universe = &registry_;
        LiveSettings().game_type = 1;  // a story game: no arena box
        // Constant density: about 16 objects per neighbour sphere, whatever the count.
        const double side = 2.0 * kNeighbourDistance * std::cbrt(count / 16.0);
        Random15& r = SimRandom();
        auto coordinate = [&] { return static_cast<int64_t>((r.Next() / 32768.0 - 0.5) * side); };
        static const int kKinds[] = {1, 1, 0, 41, 41, 5, 17, 47};
        for (int i = 0; i < count; ++i) {
            UniversePosition p = MakePosition(coordinate(), coordinate(), coordinate());
            GalObj* o = NewObject(&p, kKinds[i % 8], -1);
            o->modelId = 100;
            o->radius = 50 + r.Next() % 500;
            o->base.v[kSvHull] = o->base.v[kSvMaxHull] = 1000000;
            o->base.v[kSvStressLimit] = 1000;
            o->base.v[kSvHeat] = 800 + r.Next() % 5000;
            o->base.v[kSvHeatLimit] = 10000;
            o->characterIndex = 0xFFFF;
            for (int a = 0; a < 3; ++a) o->velocity[a] = (r.Next() - 16384) / 8;
            o->yawRate = static_cast<int16_t>(r.Next() % 64 - 32);
            o->seen = (i % 4 == 0) ? 3 : 0;
        }
        // Settle the first neighbour refreshes of the new objects before measuring.
        for (int i = 0; i < 8; ++i) Tick();
    }
    ~Universe() {
        for (;;) {
            ObjectIterator it(&registry_, kGroupAll);
            GalObj* o = it.Next();
            if (!o) break;
            RemoveObject(o);
        }
        Sim() = SimContext{};
        FreeCharacterDatabase();
        FreeGenerationTable();
        InstallTrigTables(nullptr, nullptr);
        DREXL_Shutdown();
    }
    void Tick() {
        UniverseTick();
        ++Sim().frame;
    }

private:
    ObjectRegistry registry_;
};

void BM_UniverseTick(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Universe universe(count);
    for (auto _ : state) universe.Tick();
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_UniverseTick)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
