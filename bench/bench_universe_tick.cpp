// Ticks per second of headless universes of 256, 1,024 and 2,048 objects (ships, rocks,
// munitions and effects spread at a constant density), with the kind handlers at their inert
// defaults: the cost of the tick's own steps. Objects per second (items) and the fitted
// complexity show how the cost grows with the object count. The Gadgets variant gives every
// ship 30 switched-on gadgets of the default gadget table and runs the gadget step and the
// modifiers in each status update.
#include <benchmark/benchmark.h>

#include <cmath>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "platform/files.h"
#include "platform/system.h"
#include "universe/data_records.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/gadgets.h"
#include "universe/tick_services.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"
#include "universe/tick.h"

namespace {

// The game runs its world on large pages (quorvane's main); so does this measure of it.
[[maybe_unused]] const bool g_largePages = plat::PreferLargePagesForHeap();

class Universe {
public:
    explicit Universe(int count, bool gadgets = false) : game_(Options(gadgets)) {
        ResetTickServices();
        if (gadgets) InstallGadgetTickServices();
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
            if (gadgets && (o->kind == 0 || o->kind == 1)) Fit(o);
        }
        // Settle the first neighbour refreshes of the new objects before measuring.
        for (int i = 0; i < 8; ++i) Tick();
    }
    ~Universe() {
        game_.ClearUniverse();
        ResetTickServices();
    }
    void Tick() {
        UniverseTick();
        ++Sim().frame;
    }

    // 30 switched-on gadgets of the table's devices, engines, tanks and generators, in one bay.
    static void Fit(GalObj* o) {
        constexpr int kFitted = 30;
        GadgetTable table;
        if (table.Count() == 0) return;
        uint16_t h = 0;
        auto* bay = static_cast<BayRecord*>(DREXL_NewHandle(&h, sizeof(BayRecord)));
        *bay = BayRecord{};
        bay->bayClass = kBaySystems;
        bay->enabled = 1;
        bay->capacity = bay->freeCapacity = 30000;
        DREXL_UnRequest(bay);
        o->baysHandle = h;
        o->bayCount = 1;
        auto* list = static_cast<GadgetEntry*>(DREXL_NewHandle(&h, kFitted * sizeof(GadgetEntry)));
        int n = 0;
        for (int t = 0; n < kFitted; t = (t + 1) % table.Count()) {
            const GadgetType* type = table.Type(t);
            if (type->kind == kGkCargo || type->kind == kGkAmmunition) continue;
            MakeGadgetEntry(*type, &list[n]);
            list[n].bay = 0;
            list[n].condition = 80;
            list[n].on = 1;
            list[n].power = 100;
            ++n;
        }
        DREXL_UnRequest(list);
        o->gadgetsHandle = h;
        o->gadgetCount = kFitted;
        o->base.v[kSvFuel] = o->base.v[kSvFuelCapacity] = o->base.v[kSvFuelFlow] = 1000000;
        o->base.v[kSvEnergy] = o->base.v[kSvEnergyCapacity] = o->base.v[kSvEnergyFlow] = 1000000;
    }

private:
    // The default data set's archives when the ships carry gadgets (the gadget table).
    static GameContextOptions Options(bool gadgets) {
        GameContextOptions options;
        if (gadgets) {
            setenv("QUORVANE_DATA", QV_DATA_DIR, 1);
            plat::ResetFolders();
            options.archives = kGameArchiveList;
        }
        return options;
    }
    GameContext game_;
};

void BM_UniverseTick(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Universe universe(count);
    for (auto _ : state) universe.Tick();
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_UniverseTickGadgets(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Universe universe(count, true);
    for (auto _ : state) universe.Tick();
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_UniverseTickGadgets)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
BENCHMARK(BM_UniverseTick)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
