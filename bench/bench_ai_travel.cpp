// NPC travel. (c) Gate routes: 500 ships that no player sees, each beside a gate of the full
// solar system and sent to a base near another gate, through the command dispatch and the
// execution layer each tick (the AI's time only; the universe does not move). Target: at most
// 0.5 us a ship a tick. (a) and (b) Obstacles: seen ships sent through a station area of 200
// rocks to a point behind the station, through the whole chain of movement stages (munitions,
// gates, field objects, nearby objects) each tick; the ships move between the ticks, outside
// the timing. Targets: (a) 20 ships at most 1 ms a tick; (b) 200 ships at most 5 us a ship.
// Each case runs a fixed number of ticks, so that instruction counts (valgrind --tool=callgrind
// --toggle-collect='*World::Tick*') compare between builds.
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

// A fingerprint of where the ships are, how they move and what their records hold, so that
// builds can be compared for the same answers (the low 32 bits of FNV-1a).
uint32_t Fingerprint(const std::vector<GalObj*>& ships) {
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&](const void* p, size_t n) {
        for (size_t k = 0; k < n; ++k) h = (h ^ static_cast<const uint8_t*>(p)[k]) * 1099511628211ull;
    };
    for (GalObj* s : ships) {
        mix(&s->position, sizeof s->position);
        mix(s->velocity, sizeof s->velocity);
        mix(&s->orientation, sizeof s->orientation);
        if (AIRecord* r = LockAIRecord(s)) {
            mix(r, kAIRecordSize);
            ReleaseAIRecord(r);
        }
    }
    return uint32_t(h);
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
    // Kept out of line so that a profiler can collect a tick alone.
    [[gnu::noinline]] void Tick() {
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
    state.counters["hash"] = double(Fingerprint(world.ships));
}

// A station of radius 15,000 at the centre, 200 rocks of radius 200..1,700 around it, and the
// seen ships in a loose cloud before it, each sent to its own point behind it.
constexpr int kThrusterType = 15;  // of the default gadget table
constexpr int kEngineType = 9;

struct StationWorld {
    GameContext game{DataSetOptions()};
    std::vector<GalObj*> ships;
    std::vector<UniversePosition> goals;
    bool ok = false;

    static GalObj* Solid(uint8_t kind, int64_t x, int64_t y, int64_t z, int32_t radius) {
        UniversePosition p = MakePosition(x, y, z);
        GalObj* o = NewObject(&p, kind, -1);
        o->modelId = -1;
        o->radius = radius;
        o->seen = 3;
        o->characterIndex = kNoCharacter;
        o->ownerCharacter = kNoCharacter;
        o->base.v[kSvHull] = o->base.v[kSvMaxHull] = 1000000;
        o->base.v[kSvMass] = 1000000;
        o->current = o->base;
        return o;
    }

    explicit StationWorld(int count) {
        if (!game.Started() || !UniverseRegistry()) return;
        InstallAIServices();
        Random15 pick(11);
        const auto draw = [&](int span) { return pick.Next() % (2 * span + 1) - span; };
        Solid(2, 0, 0, 0, 15000);
        for (int i = 0; i < 200; ++i)
            Solid(41, draw(60000), draw(60000), draw(60000), 200 + pick.Next() % 1500);
        for (int i = 0; i < count; ++i) {
            UniversePosition p = MakePosition(draw(20000), draw(20000), -90000 + draw(10000));
            GalObj* ship = NewObject(&p, 1, -1);
            ship->modelId = -1;
            ship->radius = 100;
            ship->seen = 3;
            ship->characterIndex = kNoCharacter;
            ship->ownerCharacter = kNoCharacter;
            ShipStatus& b = ship->base;
            b.v[kSvHull] = b.v[kSvMaxHull] = 100000;
            b.v[kSvMass] = 16384;
            b.v[kSvForwardThrust] = 8000;
            b.v[kSvLateralThrust] = 2000;
            b.v[kSvTurningForce] = 2000;
            b.v[kSvMaxTurnRate] = 2000;
            b.v[kSvMaxSafeSpeed] = 400000;
            b.v[kSvSensor] = 100000;
            b.v[kSvConcealment] = 100;
            b.v[kSvFuel] = b.v[kSvFuelCapacity] = 1000000;
            b.v[kSvEnergy] = b.v[kSvEnergyCapacity] = 1000000;
            b.v[kSvStressLimit] = 1000000;
            b.v[kSvHeatLimit] = 1000000;
            b.v[kSvRadiationLimit] = 1000000;
            b.v[kSvLifeSupport] = kLifeSupportFull;
            b.v[21] = 100000;  // power output
            ship->current = b;
            uint16_t handle = 0;
            auto* record = static_cast<AIRecord*>(DREXL_NewHandle(&handle, kAIRecordSize));
            InitAIRecord(*record);
            DREXL_UnRequest(record);
            ship->auxHandle = handle;
            // A thruster and an engine of the default gadget table.
            auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&handle, 2 * sizeof(BayRecord)));
            std::memset(static_cast<void*>(bays), 0, 2 * sizeof(BayRecord));
            bays[0].bayClass = kBayThruster;
            bays[1].bayClass = kBayEngine;
            for (int b = 0; b < 2; ++b) {
                bays[b].enabled = 1;
                bays[b].capacity = bays[b].freeCapacity = 1000;
            }
            DREXL_UnRequest(bays);
            ship->baysHandle = handle;
            ship->bayCount = 2;
            auto* gadgets = static_cast<GadgetEntry*>(DREXL_NewHandle(&handle, 32 * sizeof(GadgetEntry)));
            std::memset(static_cast<void*>(gadgets), 0, 32 * sizeof(GadgetEntry));
            DREXL_UnRequest(gadgets);
            ship->gadgetsHandle = handle;
            ship->gadgetCount = 0;
            if (AddGadgetOfType(ship, kThrusterType, 0, 1, 100) != 0 || AddGadgetOfType(ship, kEngineType, 1, 1, 100) != 0)
                return;
            ship->current = ship->base;
            ship->velocity[2] = 256 * 200;  // under way towards the station
            ships.push_back(ship);
            goals.push_back(MakePosition(draw(20000), draw(20000), 90000 + draw(10000)));
        }
        for (GalObj* s : ships) UpdateNeighbours(s);
        ok = true;
    }
    ~StationWorld() { ShutdownAIServices(); }
    // Kept out of line so that a profiler can collect a tick alone.
    [[gnu::noinline]] void Tick() {
        for (size_t i = 0; i < ships.size(); ++i) {
            GalObj& ship = *ships[i];
            SetCurrentObject(&ship);
            AI_EXECUTE::ResetForShip();
            AICommand priorities = MakeAICommand(ship, kCmdSetPriorities, kIssuerSetPriorities);
            priorities.dataKind1 = kDataPriorities;
            priorities.data1[0] = 3;
            priorities.data1[1] = 2;
            priorities.data1[2] = 1;
            AI_EXECUTE::GoQueue(priorities);
            AI_EXECUTE::PointQueue(priorities);
            int32_t v[3];
            RelativeVector(v, goals[i], ship.position);
            ToShipAxes(ship, v);
            AICommand go = MakeAICommand(ship, kCmdGoTo, kIssuerOrderFlyTo);
            SetCommandVector(go, 1, v);
            AI_ASSESS::PassCommand(go);
            AI_EXECUTE::Execute(ship);
        }
        SetCurrentObject(nullptr);
        ++Sim().frame;
    }
    // The flight between the ticks (not the AI's time).
    void Move() {
        for (GalObj* s : ships) {
            s->prevPosition = s->position;
            AddVelocityStep(s->position, s->velocity, Sim().step);
            UpdateNeighbours(s);
        }
    }
    int Avoiding() const {
        int n = 0;
        for (GalObj* s : ships) {
            AIRecord* r = LockAIRecord(s);
            if (r && r->avoidState != 0) ++n;
            ReleaseAIRecord(r);
        }
        return n;
    }
};

void StationTicks(benchmark::State& state) {
    StationWorld world(static_cast<int>(state.range(0)));
    if (!world.ok) {
        state.SkipWithError("the default data set is missing");
        return;
    }
    int avoiding = 0, ticks = 0;
    for (auto _ : state) {
        world.Tick();
        state.PauseTiming();
        world.Move();
        avoiding += world.Avoiding();
        ++ticks;
        state.ResumeTiming();
    }
    state.counters["us/ship"] = benchmark::Counter(double(state.iterations()) * double(world.ships.size()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
    state.counters["avoiding"] = ticks ? double(avoiding) / ticks : 0.0;
    state.counters["hash"] = double(Fingerprint(world.ships));
}

void BM_SeenShipsRoundAStation(benchmark::State& state) { StationTicks(state); }
void BM_SeenShipsThroughABusyStationArea(benchmark::State& state) { StationTicks(state); }

}  // namespace

BENCHMARK(BM_UnseenShipsOnGateRoutes)->Arg(500)->Iterations(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeenShipsRoundAStation)->Arg(20)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeenShipsThroughABusyStationArea)->Arg(200)->Iterations(300)->Unit(benchmark::kMillisecond);
