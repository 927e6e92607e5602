// The character database and tracking at their sizes in play: creating a full table of 319
// characters with their relations seeded, answering message 135 over a universe of 2,000
// objects of which 300 ships have logged moves, and the tracking purge of 500 records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/bench_story_world.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

using World = bench_story::World;

// Careers repeat in order of i, so 319 characters give 64 each of the first four careers and 63 of
// the last. The pilot values come from SimRandom, so they differ from one filling to the next
// within a run.
void FillTable() {
    static const uint8_t kCareers[] = {1, 2, 7, 8, 3};
    for (int i = 0; i < kMaxCountedCharacters; ++i) {
        const uint16_t n = NewCharacter(-1);
        UniverseCharacter* c = CharacterAt(n);
        c->state = 3;
        c->career = kCareers[i % 5];
        // The character keeps only the handle; p is used until DREXL_UnRequest gives the record
        // back.
        uint16_t handle = 0;
        auto* p = static_cast<PilotRecord*>(DREXL_NewHandle(&handle, sizeof(PilotRecord)));
        c->auxHandle = handle;
        // Clears the fields that are not drawn below.
        std::memset(p, 0, sizeof *p);
        p->valueA = static_cast<uint8_t>(SimRandom().Next() % 200);
        // A remainder of 0 to 199 less 100 gives -100 to 99, which fits the signed byte.
        p->valueB = static_cast<int8_t>(SimRandom().Next() % 200 - 100);
        p->valueC = static_cast<uint8_t>(SimRandom().Next() % 200);
        for (auto& s : p->skills) s = static_cast<int8_t>(SimRandom().Next() % 200 - 100);
        DREXL_UnRequest(p);
        // Comes last, when career and pilot record are filled in, and sees a table that holds only
        // the characters made so far.
        DNCInitAttitudes(n);
    }
}

void BM_CreateFullTable(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        // Emptying the table is part of the measured time; without it the second iteration would
        // add to a full one.
        InitCharacterDatabase();
        FillTable();
    }
    state.SetItemsProcessed(state.iterations() * kMaxCountedCharacters);
}

TrackingLogEntry Move(int32_t time) {
    TrackingLogEntry e{};
    e.time = time;
    std::strcpy(e.secondPlace, "Port Ennis");
    e.kind = kTrackDock;
    return e;
}

void BM_TrackingTargets(benchmark::State& state) {
    World world;
    trackingInfo info;
    // Four kinds in eight are 1, so 2,000 objects hold 1,000 ships; the 300 with logs are used up
    // by i = 595.
    static const int kKinds[] = {1, 1, 1, 1, 5, 17, 41, 2};
    int ships = 0;
    for (int i = 0; i < 2000; ++i) {
        UniversePosition p = MakePosition(i * 1000, 0, 0);
        GalObj* o = NewObject(&p, kKinds[i % 8], -1);
        o->characterIndex = kNoCharacter;
        std::snprintf(o->name, sizeof o->name, "Object %d", i);
        if (o->kind == 1 && ships < 300) {
            const TrackingLogEntry e = Move(5);
            info.addLog(o->name, "", &e);
            ++ships;
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(BuildTrackingTargets(&world.registry, info, true));
}

void BM_TrackingPurge(benchmark::State& state) {
    trackingInfo info;
    for (auto _ : state) {
        // Logging 500 names with ten entries each, five at time 10 and five at 5000, stays outside
        // the measured time.
        state.PauseTiming();
        for (int i = 0; i < 500; ++i) {
            char name[30];
            std::snprintf(name, sizeof name, "Ship %d", i);
            for (int k = 0; k < 10; ++k) {
                const TrackingLogEntry e = Move(k < 5 ? 10 : 5000);
                info.addLog(name, "", &e);
            }
        }
        state.ResumeTiming();
        info.purge(500000);
    }
}

}  // namespace

BENCHMARK(BM_CreateFullTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingTargets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackingPurge)->Unit(benchmark::kMicrosecond);
