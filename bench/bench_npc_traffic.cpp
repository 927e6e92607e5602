// NPC traffic in the full solar system: 200 and 1,000 NPC ships from the preset designs (70 %
// traders on two-order routes between stations, 15 % waiting at stations, 15 % docked and idle),
// two observer points along the lanes, the whole universe tick with the real pilot. 200 ticks of
// warm-up, then 2,000 ticks at step 1 and 500 at step 4.
//
// Reported: the whole tick (mean, 99th percentile, worst), the AI's own time (the pilot tick and
// the destruction notice), microseconds per NPC per tick, the traffic counters and the final hash.
// Targets: at 1,000 ships under 2.0 ms a tick on average and 3.0 ms at the 99th percentile; at
// 200 under 0.5 ms; the AI's time per NPC at 1,000 within 1.3 times that at 200.
// QV_AI_FULL_WALK=1 runs the destruction notice without its index, for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "ai/testing/npc_traffic.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "platform/files.h"
#include "platform/system.h"
#include "universe/flight/collision.h"
#include "universe/services.h"
#include "universe/system_points.h"
#include "universe/testing/game_context.h"

namespace {

// The game runs its world on large pages (quorvane's main); so does this measure of it.
const bool g_largePages = plat::PreferLargePagesForHeap();

using Clock = std::chrono::steady_clock;

// The thread's processor time in ms: on a shared machine the wall clock also counts the time
// other programs held the core.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

GameContextOptions DataSetOptions() {
    setenv("QUORVANE_DATA", QV_DATA_DIR, 0);
    plat::ResetFolders();
    GameContextOptions options;
    options.archives = kGameArchiveList;
    options.cacheHandles = 16384;
    options.cacheBlocks = 1 << 20;
    options.cacheFreeBlocks = 1 << 18;
    return options;
}

double g_aiSeconds = 0;
bool TimedPilot(GalObj* ship, void* aux) {
    const auto t0 = Clock::now();
    const bool removed = NPCPilotKindHandler(ship, aux);
    g_aiSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    return removed;
}
void TimedDestroyed(GalObj& object) {
    const auto t0 = Clock::now();
    NPCObjectDestroyed(object);
    g_aiSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
}

void InstallTick() {
    InstallCollisionServices();
    InstallDamageServices();
    InstallGadgetTickServices();
    InstallPointTickServices();
    InstallMunitionHandlers();
    InstallStationHandlers();
    InstallAIServices();
    SetServerKindHandler(kShNpcShip, TimedPilot);
    GetDamageServices().npcObjectDestroyed = TimedDestroyed;
    // QV_AI_FULL_WALK=1: the destruction notice walks every record (the form before the index).
    const char* walk = std::getenv("QV_AI_FULL_WALK");
    SetAIReferenceIndexUse(!(walk && walk[0] == '1'));
}

void BM_NpcTraffic(benchmark::State& state) {
    GameContext game{DataSetOptions()};
    if (!game.Started()) {
        state.SkipWithError("the default data set is missing");
        return;
    }
    // A free game: a melee game keeps every base closed to docking.
    const int32_t gameType = LiveSettings().game_type;
    LiveSettings().game_type = 2;
    BuildFullUniverse();
    SimRandom().Seed(1);  // the build seeds it from the wall clock
    InstallTick();
    NpcTraffic traffic(static_cast<int>(state.range(0)), 12345);
    if (!traffic.ok()) {
        state.SkipWithError("the traffic could not be built");
        return;
    }
    // The first destruction builds the reference index; in a game one comes soon, and from then
    // on every tick keeps the index up to date.
    const UniversePosition nowhere{};
    if (GalObj* first = NewObject(&nowhere, 5, -1)) {
        first->characterIndex = kNoCharacter;
        first->ownerCharacter = kNoCharacter;
        NPCObjectDestroyed(*first);
        RemoveObject(first);
    }
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) traffic.Tick(1);
        g_aiSeconds = 0;
        std::vector<double> ticks;
        const double cpu0 = ThreadCpuMs();
        for (int i = 0; i < 2500; ++i) {
            const auto t0 = Clock::now();
            traffic.Tick(i < 2000 ? 1 : 4);
            ticks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        const double cpuMs = ThreadCpuMs() - cpu0;
        double sum = 0;
        for (double t : ticks) sum += t;
        std::vector<double> sorted = ticks;
        std::sort(sorted.begin(), sorted.end());
        state.counters["tick_mean_ms"] = sum / double(ticks.size());
        state.counters["tick_cpu_mean_ms"] = cpuMs / double(ticks.size());
        state.counters["tick_p99_ms"] = sorted[sorted.size() * 99 / 100];
        state.counters["tick_worst_ms"] = sorted.back();
        state.counters["ai_ms_per_tick"] = g_aiSeconds * 1000.0 / double(ticks.size());
        state.counters["ai_us_per_npc"] = g_aiSeconds * 1e6 / double(ticks.size()) / double(traffic.ShipCount());
        state.counters["jumps"] = double(traffic.counters().jumps);
        state.counters["dockings"] = double(traffic.counters().dockings);
        state.counters["orders_ended"] = double(traffic.counters().ordersEnded);
        state.counters["seen_per_tick"] = double(traffic.counters().seenShipTicks) / 2700.0;
        state.counters["hash_low32"] = double(traffic.Hash() & 0xFFFFFFFFu);
        state.counters["large_pages"] = g_largePages ? 1 : 0;
    }
    ShutdownAIServices();
    DestroyUniverse();
    LiveSettings().game_type = gameType;
}

}  // namespace

// The two hot spots among 1,000 NPC ships: 50 munitions destroyed each tick (the destruction
// notice's time: target at most 0.05 ms a tick in all), and 30 plot ships arriving at one gate
// (the tick's extra time while they wait: target at most 0.3 ms).
void BM_NpcHotSpots(benchmark::State& state) {
    GameContext game{DataSetOptions()};
    if (!game.Started()) {
        state.SkipWithError("the default data set is missing");
        return;
    }
    // A free game: a melee game keeps every base closed to docking.
    const int32_t gameType = LiveSettings().game_type;
    LiveSettings().game_type = 2;
    BuildFullUniverse();
    SimRandom().Seed(1);
    InstallTick();
    NpcTraffic traffic(1000, 12345);
    if (!traffic.ok()) {
        state.SkipWithError("the traffic could not be built");
        return;
    }
    GalObj* gate = nullptr;
    ObjectIterator it(UniverseRegistry(), kGroupS);
    while (GalObj* o = it.Next())
        if (!gate && KindClassOf(o->kind) == kClassGate) gate = o;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) traffic.Tick(1);
        // 50 munitions a tick.
        double destroyed = 0, destroyedCpu = 0;
        for (int t = 0; t < 200; ++t) {
            std::vector<GalObj*> shots;
            for (int k = 0; k < 50; ++k) {
                UniversePosition p = gate->position;
                const int32_t d[3] = {k * 1000, 50000, 0};
                AddUnitsToPosition(p, d);
                GalObj* m = NewObject(&p, 5, -1);
                m->characterIndex = kNoCharacter;
                m->ownerCharacter = kNoCharacter;
                shots.push_back(m);
            }
            const double c0 = ThreadCpuMs();
            const auto t0 = Clock::now();
            for (GalObj* m : shots) NPCObjectDestroyed(*m);
            destroyed += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            destroyedCpu += ThreadCpuMs() - c0;
            for (GalObj* m : shots) RemoveObject(m);
            traffic.Tick(1);
        }
        state.counters["destroy50_ms_per_tick"] = destroyed / 200.0;
        state.counters["destroy50_cpu_ms_per_tick"] = destroyedCpu / 200.0;
        // 30 arriving plot ships at one gate.
        double before = 0, during = 0;
        for (int t = 0; t < 200; ++t) {
            const auto t0 = Clock::now();
            traffic.Tick(1);
            before += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        const UniverseCharacter* pilot = CharacterAt(0);
        for (int k = 0; k < 30 && pilot; ++k) {
            UniversePosition p = gate->position;
            const int32_t d[3] = {0, 0, 9000000 + k * 10000};
            AddUnitsToPosition(p, d);
            GalObj* ship = MakeDesignNpc(p, k % kPresetDesignCount, 0);
            if (!ship) break;
            AIRecord* r = LockAIRecord(ship);
            r->arrivalGate = gate->uniqueId;
            ReleaseAIRecord(r);
        }
        for (int t = 0; t < 200; ++t) {
            const auto t0 = Clock::now();
            traffic.Tick(1);
            during += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        state.counters["arrival30_extra_ms_per_tick"] = (during - before) / 200.0;
    }
    ShutdownAIServices();
    DestroyUniverse();
    LiveSettings().game_type = gameType;
}

BENCHMARK(BM_NpcHotSpots)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NpcTraffic)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
