// The ship builder over the default data set: the full solar system with the base stock read at
// server start, one non-player ship docked at the first stocked base. Measured: the placement of
// the best engine over the whole gadget table (the inner step of every fitting), and the repair
// of a worn ship (gadget conditions, hull, fuel and energy). Target for a whole ship: a
// millisecond on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "foundation/drexl.h"
#include "platform/files.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

namespace {

GameContextOptions DataSetOptions() {
    setenv("QUORVANE_DATA", QV_DATA_DIR, 0);  // a data folder named by the caller wins
    plat::ResetFolders();
    GameContextOptions options;
    options.archives = kGameArchiveList;
    return options;
}

struct Yard {
    GameContext game{DataSetOptions()};
    GalObj* base = nullptr;
    GalObj* ship = nullptr;
    UniverseCharacter* character = nullptr;
    bool ok = false;

    Yard() {
        if (!game.Started()) return;
        BuildFullUniverse();
        ReadBaseStockFile(kBaseStockResource);
        base = UniverseRegistry() ? UniverseRegistry()->Find(72) : nullptr;
        if (!base) return;
        ship = NewObject(&base->position, 1, -1);
        ship->modelId = 686;
        ship->bayCount = 4;
        auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&ship->baysHandle, 4 * sizeof(BayRecord)));
        std::memset(bays, 0, 4 * sizeof(BayRecord));
        const uint8_t classes[4] = {kBaySystems, kBayAvionics, kBayEngine, kBayWeapon};
        for (int i = 0; i < 4; ++i) {
            bays[i].bayClass = classes[i];
            bays[i].capacity = bays[i].freeCapacity = 30000;
            bays[i].enabled = 1;
        }
        DREXL_UnRequest(bays);
        void* g = DREXL_NewHandle(&ship->gadgetsHandle, kGadgetBlockSize);
        std::memset(g, 0, kGadgetBlockSize);
        DREXL_UnRequest(g);
        ship->base.v[kSvMaxHull] = 10000;
        ship->base.v[kSvFuelCapacity] = 2000000;
        ship->base.v[kSvEnergyCapacity] = 2000000;
        const uint16_t index = NewCharacter(-1);
        character = CharacterAt(index);
        if (!character) return;
        character->state = 3;
        character->location = base->uniqueId;
        character->ship = ship->uniqueId;
        ship->characterIndex = index;
        ok = true;
    }
};

void BM_PlaceBestEngine(benchmark::State& state) {
    Yard yard;
    if (!yard.ok) return state.SkipWithError("no data set");
    const BuilderProfile profile = DefaultRepairProfile(0);
    const PlacementBudgets budgets{1000000, 1000000, 1000000, 1000000, 1000000, 1000000};
    for (auto _ : state) {
        shipBuilder b;
        b.base = yard.base;
        b.profile = &profile;
        int chosen = -1;
        benchmark::DoNotOptimize(
            b.PlaceBestGadget(kGkEngine, -1, -1, kBayEngine, 0, budgets, 30000, 1, 255, &chosen, yard.ship));
        state.PauseTiming();
        if (yard.ship->gadgetCount) RemoveGadget(yard.ship, kGkEngine, -1, -1, -1, 0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlaceBestEngine);

void BM_RepairWornShip(benchmark::State& state) {
    Yard yard;
    if (!yard.ok) return state.SkipWithError("no data set");
    for (auto _ : state) {
        state.PauseTiming();
        yard.ship->base.v[kSvHull] = 5000;
        yard.ship->base.v[kSvFuel] = 0;
        yard.ship->base.v[kSvEnergy] = 0;
        yard.character->money = 1000000;
        state.ResumeTiming();
        shipBuilder b;
        benchmark::DoNotOptimize(b.repair(yard.character));
    }
}
BENCHMARK(BM_RepairWornShip);

// A whole build from the base's stock: hull choice over the eight kinds, every fitting step with
// its placements over the full gadget table, trade goods, the old ship's sale, armour and the
// installation. The stock is put back between builds.
void BM_BuildShip(benchmark::State& state) {
    Yard yard;
    if (!yard.ok) return state.SkipWithError("no data set");
    BaseBlock stock;
    {
        auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(yard.base->baseBlockHandle, kDrexlMustExist));
        std::memcpy(static_cast<void*>(&stock), b, sizeof stock);
        DREXL_UnRequest(b);
    }
    int64_t built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(yard.base->baseBlockHandle, kDrexlMustExist));
        std::memcpy(static_cast<void*>(b), &stock, sizeof stock);
        DREXL_UnRequest(b);
        yard.character->money = 1000000;
        state.ResumeTiming();
        shipBuilder builder;
        built += builder.build(nullptr, yard.character) == 0;
    }
    if (built == 0) state.SkipWithError("no ship was built");
    state.counters["built"] = double(built);
}
BENCHMARK(BM_BuildShip);

}  // namespace
