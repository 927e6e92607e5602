// The plot interpreter and tree at the sizes the issue names: records interpreted per second on
// a 10,000-record event of control operations, the tick of a tree of 9 children with 32 running
// alarms each, and the external events' drain with 1,000 watches and 200 queued events.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

// A failed assembly is reported on stderr but does not stop the run: the caller still gets
// whatever the buffer holds.
std::vector<uint8_t> Assemble(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!AssemblePlot(text, "bench", bytes, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return bytes;
}

void BM_InterpretControlRecords(benchmark::State& state) {
    std::string text = "events 2\ncounter c key=1 count=0 target=1000000000 event=2\nevent 1\n  SetCounter c\n";
    for (int i = 0; i < 9999; ++i) {
        switch (i % 5) {
        // Since 5 and 32 share no factor, these records reach all 32 variables in turn; i = 35,
        // for example, stores 35 in variable 3.
        case 0: text += "  SetVariable " + std::to_string(i % 32) + ", " + std::to_string(i) + "\n"; break;
        case 1: text += "  IncrementCounter 1, 0\n"; break;
        case 2: text += "  PointerMath " + std::to_string(i % 32 + 1) + ", 1\n"; break;
        case 3: text += "  VariableBranch 3, -7, 2\n"; break;
        default: text += "  CounterBranch 1, -1, 2\n"; break;
        }
    }
    const std::vector<uint8_t> bytes = Assemble(text);
    PLOT plot;
    plot.OpenBytes(1, bytes.data(), bytes.size());
    for (auto _ : state) {
        plot.GenerateEvent(1);
        benchmark::DoNotOptimize(plot.variables[0]);
    }
    // The 9,999 records of the loop and the leading SetCounter make 10,000, so the
    // items-per-second figure counts records, not events.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_InterpretControlRecords);

void BM_TickTreeOfAlarms(benchmark::State& state) {
    std::string text = "events 2\n";
    // The duration is huge yet still fits a signed 32-bit integer, so that the alarms stay running
    // while the loop ticks by 1.
    for (int k = 1; k <= 32; ++k) text += "alarm a" + std::to_string(k) + " key=" + std::to_string(k) + " duration=2000000000 event=2\n";
    text += "event 1\n";
    for (int k = 1; k <= 32; ++k) text += "  SetAlarm a" + std::to_string(k) + "\n";
    text += "event 2\n  SetVariable 0, 1\n";
    const std::vector<uint8_t> bytes = Assemble(text);
    PLOT root;
    root.OpenBytes(1, bytes.data(), bytes.size());
    root.GenerateEvent(1);
    // Taken by reference to the pointer, so that each new plot lands in the root's own child slot.
    for (PLOT*& child : root.children) {
        child = new PLOT;
        child->parent = &root;
        child->OpenBytes(2, bytes.data(), bytes.size());
        child->GenerateEvent(1);
    }
    // Only the root is ticked here; the alarms were all set beforehand, outside the measured loop.
    for (auto _ : state) root.Tick(1);
}
BENCHMARK(BM_TickTreeOfAlarms)->Unit(benchmark::kMicrosecond);

void BM_ProcessQueue(benchmark::State& state) {
    DREXL_Init(1024, 65536, 4096, nullptr);
    CreateGenerationTable();
    const std::vector<uint8_t> bytes = Assemble("events 1\nevent 1\n  SetVariable 0, 1\n");
    PLOT plot;
    plot.OpenBytes(1, bytes.data(), bytes.size());
    CreateEventManager();
    ExternalEventManager& m = *EventManager();
    for (auto _ : state) {
        state.PauseTiming();
        // Each of the eight lists gets 125 watches, with ids 1000 to 1999 across them.
        for (int i = 0; i < 1000; ++i) m.AddWatch(i % 8, EventWatchRecord{plot.serial, static_cast<uint32_t>(1000 + i), i % 8 == 5 ? 7u : 0u, 1});
        // Ids run from 1000 to 1995 in steps of 5, all within the watched range, but the first
        // argument often differs from the list holding that id. Event i = 2 (2, 1010) pairs with
        // watch 10 in list 2, while i = 1 (1, 1005) meets watch 5 in list 5.
        for (int i = 0; i < 200; ++i) m.QueueEvent(i % 6, static_cast<uint32_t>(1000 + i * 5), 7);
        state.ResumeTiming();
        m.ProcessQueue();
        state.PauseTiming();
        // Without this, watches left over from one pass would pile up, and later iterations would
        // measure longer lists.
        for (int l = 0; l < kWatchLists; ++l) m.List(l).DeleteAll();
        state.ResumeTiming();
    }
    // Teardown runs in the reverse order of the setup.
    DeleteEventManager();
    FreeGenerationTable();
    DREXL_Shutdown();
}
BENCHMARK(BM_ProcessQueue)->Unit(benchmark::kMicrosecond);

}  // namespace
