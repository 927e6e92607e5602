// Saving and loading a whole game over the default data set: the full solar system with 500
// non-player ships (each with its AI record, systems, bays, gadgets and model state; 300 of them
// with a character and its pilot record) and 4 stored players. Measured: the save to a file and the
// load of that file into a fresh universe; the file size is reported as a counter. Target: each
// under a second on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "netgame/entry/player_storage.h"
#include "netgame/saved_game.h"
#include "platform/files.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

namespace {

GameContextOptions DataSetOptions() {
    setenv("QUORVANE_DATA", QV_DATA_DIR, 0);
    plat::ResetFolders();
    GameContextOptions options;
    options.archives = kGameArchiveList;
    options.cacheHandles = 32768;
    options.cacheBlocks = 1 << 20;
    return options;
}

void Block(GalObj* o, uint16_t GalObj::*handle, size_t size, const void* bytes = nullptr) {
    uint16_t h = 0;
    void* data = DREXL_NewHandle(&h, static_cast<int32_t>(size));
    if (bytes) std::memcpy(data, bytes, size);
    else std::memset(data, 0, size);
    DREXL_UnRequest(data);
    o->*handle = h;
}

// A piloted ship with the blocks a built NPC carries.
GalObj* MakeShip(int kind, int i, uint16_t character) {
    const UniversePosition at = MakePosition(20000 * (i % 50), 30000 * (i / 50), 5000);
    GalObj* o = NewObject(&at, kind, -1);
    o->modelId = 686;
    o->radius = 100;
    o->characterIndex = character;
    o->ownerCharacter = character;
    std::snprintf(o->name, sizeof o->name, "Trader %d", i);
    if (kind == 1) {
        AIRecord record;
        InitAIRecord(record);
        Block(o, &GalObj::auxHandle, sizeof record, &record);
    } else {
        Block(o, &GalObj::auxHandle, kPlayerPilotStateSize);
    }
    std::vector<uint8_t> systems(261 + 4 * 12, 0);
    systems[260] = 12;
    Block(o, &GalObj::systemsHandle, systems.size(), systems.data());
    Block(o, &GalObj::baysHandle, 6 * 41);
    Block(o, &GalObj::gadgetsHandle, 20 * 30);
    std::vector<uint8_t> model(76 + 24 * 6, 0);
    model[72] = 6;
    Block(o, &GalObj::modelStateHandle, model.size(), model.data());
    return o;
}

uint16_t MakeCharacter(uint8_t state, int i) {
    const uint16_t index = NewCharacter(-1);
    UniverseCharacter* c = CharacterAt(index);
    if (!c) return kNoCharacter;
    c->state = state;
    std::snprintf(c->name, sizeof c->name, "Pilot %d", i);
    if (state == 3) {
        PilotRecord pilot{};
        uint16_t h = 0;
        void* data = DREXL_NewHandle(&h, sizeof pilot);
        std::memcpy(data, &pilot, sizeof pilot);
        DREXL_UnRequest(data);
        c->auxHandle = h;
    }
    return index;
}

struct World {
    GameContext game{DataSetOptions()};
    std::string path;
    bool ok = false;

    World() {
        if (!game.Started()) return;
        char dir[] = "/tmp/qv-bench-sav-XXXXXX";
        if (!mkdtemp(dir)) return;
        path = std::string(dir) + "/bench.sav";
        LiveSettings().game_type = 2;
        Build();
        ok = true;
    }
    ~World() {
        DeletePlayerStorage();
        std::remove(path.c_str());
        std::remove((path.substr(0, path.rfind('/'))).c_str());
    }
    void Build() {
        BuildFullUniverse();
        StoryServerStart();
        CreatePlayerStorage(4);
        // The table holds 319 characters: 300 of the ships have a pilot of their own.
        for (int i = 0; i < 500; ++i) MakeShip(1, i, i < 300 ? MakeCharacter(3, i) : kNoCharacter);
        for (int i = 0; i < 4; ++i) {
            const uint16_t c = MakeCharacter(4, 1000 + i);
            GalObj* ship = MakeShip(0, 600 + i, c);
            GetPlayerStorage()->store(ship, c, "secret", 1);
            RemoveObject(ship);
            CharacterAt(c)->state = 0;
        }
    }
    // A universe made for loading: empty, with the records the load fills.
    void Fresh() {
        DeletePlayerStorage();
        StoryServerEnd();
        DestroyUniverse();
        NewEmptyUniverse();
        StoryServerStart();
        CreatePlayerStorage(4);
    }
};

void BM_SaveFullSystem(benchmark::State& state) {
    World world;
    if (!world.ok) return state.SkipWithError("no data set");
    for (auto _ : state) {
        if (saveGame::save(world.path.c_str(), 1, -1, nullptr) != 0) return state.SkipWithError("save failed");
    }
    state.counters["file_bytes"] = double(plat::FileSize(world.path));
    state.counters["objects"] = double(UniverseRegistry()->Count());
}
BENCHMARK(BM_SaveFullSystem)->Unit(benchmark::kMillisecond);

void BM_LoadFullSystem(benchmark::State& state) {
    World world;
    if (!world.ok) return state.SkipWithError("no data set");
    if (saveGame::save(world.path.c_str(), 1, -1, nullptr) != 0) return state.SkipWithError("save failed");
    for (auto _ : state) {
        state.PauseTiming();
        world.Fresh();
        state.ResumeTiming();
        if (loadGame::load(world.path.c_str(), nullptr) != 0) return state.SkipWithError("load failed");
    }
    state.counters["file_bytes"] = double(plat::FileSize(world.path));
    state.counters["objects"] = double(UniverseRegistry()->Count());
}
BENCHMARK(BM_LoadFullSystem)->Unit(benchmark::kMillisecond);

}  // namespace
