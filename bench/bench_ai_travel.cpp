// NPC travel on gate routes: 500 ships that no player sees, each beside a gate of the full solar
// system and sent to a base near another gate, through the command dispatch and the execution
// layer each tick (the AI's time only; the universe does not move). Target: at most 0.5 us a
// ship a tick.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "platform/files.h"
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

struct TravelWorld {
    GameContext game{DataSetOptions()};
    std::vector<GalObj*> ships;
    std::vector<AICommand> commands;
    bool ok = false;

    explicit TravelWorld(int count) {
        if (!game.Started()) return;
        BuildFullUniverse();
        ObjectRegistry* universe = UniverseRegistry();
        if (!universe) return;
        std::vector<GalObj*> gates, bases;
        ObjectIterator it(universe, kGroupS);
        while (GalObj* o = it.Next()) {
            if (KindClassOf(o->kind) == kClassGate) gates.push_back(o);
            if (KindClassOf(o->kind) == kClassBase) bases.push_back(o);
        }
        if (gates.size() < 2 || bases.empty()) return;
        InstallAIServices();
        Random15 pick(7);
        for (int i = 0; i < count; ++i) {
            GalObj* gate = gates[size_t(pick.Next()) % gates.size()];
            GalObj* base = bases[size_t(pick.Next()) % bases.size()];
            UniversePosition p = gate->position;
            const int32_t beside[3] = {pick.Next() % 40000 - 20000, pick.Next() % 40000 - 20000, 60000};
            AddUnitsToPosition(p, beside);
            GalObj* ship = NewObject(&p, 1, -1);
            ship->radius = 100;
            ship->characterIndex = kNoCharacter;
            ship->ownerCharacter = kNoCharacter;
            ship->base.v[kSvMass] = ship->current.v[kSvMass] = 16384;
            ship->base.v[kSvForwardThrust] = ship->current.v[kSvForwardThrust] = 4000;
            ship->base.v[kSvHeatLimit] = ship->current.v[kSvHeatLimit] = 100000;
            uint16_t handle = 0;
            auto* record = static_cast<AIRecord*>(DREXL_NewHandle(&handle, kAIRecordSize));
            InitAIRecord(*record);
            DREXL_UnRequest(record);
            ship->auxHandle = handle;
            AICommand go = MakeAICommand(*ship, kCmdGoTo, kIssuerOrderFlyTo);
            SetCommandObject(go, 1, base->uniqueId);
            ships.push_back(ship);
            commands.push_back(go);
        }
        ok = true;
    }
    ~TravelWorld() {
        ShutdownAIServices();
        DestroyUniverse();
    }
    void Tick() {
        for (size_t i = 0; i < ships.size(); ++i) {
            GalObj& ship = *ships[i];
            AI_EXECUTE::ResetForShip();
            AICommand priorities = MakeAICommand(ship, kCmdSetPriorities, kIssuerSetPriorities);
            priorities.dataKind1 = kDataPriorities;
            priorities.data1[0] = 3;
            priorities.data1[1] = 2;
            priorities.data1[2] = 1;
            AI_EXECUTE::GoQueue(priorities);
            AI_EXECUTE::PointQueue(priorities);
            AI_ASSESS::PassCommand(commands[i]);
            AI_EXECUTE::Execute(ship);
        }
        ++Sim().frame;
    }
};

void BM_UnseenShipsOnGateRoutes(benchmark::State& state) {
    TravelWorld world(static_cast<int>(state.range(0)));
    if (!world.ok) {
        state.SkipWithError("the default data set or the solar system is missing");
        return;
    }
    for (auto _ : state) world.Tick();
    state.counters["us/ship"] = benchmark::Counter(double(state.iterations()) * double(world.ships.size()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
    int routed = 0;
    for (GalObj* s : world.ships) {
        AIRecord* r = LockAIRecord(s);
        if (r && r->navState == 1) ++routed;
        ReleaseAIRecord(r);
    }
    state.counters["routed"] = routed;
}

}  // namespace

BENCHMARK(BM_UnseenShipsOnGateRoutes)->Arg(500)->Unit(benchmark::kMillisecond);
