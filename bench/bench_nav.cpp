// The navigation map of one client per picture: the full solar system of the default data set
// plus 2,000 ships around the player's ship, all within the map and the side's sensors, the
// ship's side shared with every base and with one trader in twenty (its allies). The picture's
// messages are counted and dropped, not sent. Target: under 0.3 ms a picture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/random.h"
#include "netgame/server/navigation.h"
#include "netgame/server/server.h"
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

void GiveDevice(GalObj* o, int32_t kind) {
    uint16_t h = 0;
    auto* e = static_cast<GadgetEntry*>(DREXL_NewHandle(&h, 2 * sizeof(GadgetEntry)));
    std::memset(static_cast<void*>(e), 0, 2 * sizeof(GadgetEntry));
    for (int i = 0; i < 2; ++i) {
        e[i].kind = i == 0 ? kind : kGkAvionics;
        e[i].on = 1;
        e[i].condition = 100;
        e[i].power = 100;
        e[i].type = 9999;
    }
    DREXL_UnRequest(e);
    o->gadgetsHandle = h;
    o->gadgetCount = 2;
}

constexpr int16_t kSide = 4321;

struct NavWorld {
    GameContext game{DataSetOptions()};
    ClientSlot* slot = nullptr;
    bool ok = false;

    explicit NavWorld(int ships) {
        if (!game.Started()) return;
        BuildFullUniverse();
        ObjectRegistry* universe = UniverseRegistry();
        if (!universe) return;
        // The first base of the system: the ship flies beside it and shares its side.
        GalObj* base = nullptr;
        ObjectIterator it(universe, kGroupS);
        while (GalObj* o = it.Next())
            if (KindClassOf(o->kind) == kClassBase) {
                base = o;
                break;
            }
        if (!base) return;
        UniversePosition at = base->position;
        const int32_t beside[3] = {20000, 0, 0};
        AddUnitsToPosition(at, beside);
        GalObj* ship = NewObject(&at, 0, kPlayerObjectIdBase);
        std::strcpy(ship->name, "Pilot");
        ship->radius = 100;
        ship->base.v[kSvSensor] = ship->current.v[kSvSensor] = 2000000;
        GiveDevice(ship, kGkDevice);
        // The side: the ship, every base, and one trader in twenty that hears well.
        auto joinSide = [](GalObj* o) {
            o->channels[kSensorReceive].frequency = kSide;
            o->channels[kSensorReceive].on = 1;
        };
        joinSide(ship);
        ObjectIterator bases(universe, kGroupS);
        while (GalObj* o = bases.Next())
            if (KindClassOf(o->kind) == kClassBase) joinSide(o);
        Random15 place(11);
        for (int i = 0; i < ships; ++i) {
            UniversePosition p = ship->position;
            const int32_t d[3] = {place.Next() % 60000 - 30000, place.Next() % 60000 - 30000, place.Next() % 60000 - 30000};
            AddUnitsToPosition(p, d);
            GalObj* o = NewObject(&p, 1, -1);
            std::strcpy(o->name, "Trader");
            o->radius = 100;
            o->base.v[kSvConcealment] = o->current.v[kSvConcealment] = 1000;
            if (i % 20 == 0) {
                joinSide(o);
                GiveDevice(o, kGkDevice);
            }
        }
        ServerCreateSlots(1);
        slot = GetClientSlot(0);
        slot->link.OpenServer(kLinkInProcess, 0);
        slot->state = kSlotInGame;
        slot->playerObject = slot->viewObject = ship->uniqueId;
        slot->selectedObject = ship->uniqueId;
        slot->interface = kIfNavigation;
        slot->navHeader.range = kNavRangeInitial;
        ok = true;
    }
    ~NavWorld() {
        ServerFreeSlots();
        DestroyUniverse();
    }
};

void BM_NewNavObject(benchmark::State& state) {
    NavWorld world(static_cast<int>(state.range(0)));
    if (!world.ok) {
        state.SkipWithError("the default data set or the solar system is missing");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        NewNavObject(0);
        bytes += world.slot->link.outgoing.Count();
        world.slot->link.outgoing.Clear();
    }
    state.counters["contacts"] = world.slot->navCount;
    state.counters["bytes/picture"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.counters["objects"] = UniverseRegistry()->Count();
    state.counters["allies"] = static_cast<double>(CollectAllies(*SlotPlayerObject(*world.slot)).size());
}

}  // namespace

BENCHMARK(BM_NewNavObject)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond);
