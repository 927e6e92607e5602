// Server frame time and bytes sent per client per frame, for 8 and 32 clients over universes of
// 500 and 2,000 objects, idle and with everything moving. Client 0 is joined in-process, the
// others over loopback TCP; each frame every client sends its control record, the server frame
// runs (timed alone), and every client takes what it was sent (counted, not timed). The frame
// time is split into the server's own work (server_ms) and the universe tick (tick_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/pump.h"
#include "foundation/random.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/inprocess_link.h"
#include "netgame/records/records.h"
#include "netgame/server/replication.h"
#include "netgame/server/server.h"
#include "netgame/sockets.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/net.h"
#include "platform/system.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

namespace {

// The game runs its world on large pages (quorvane's main); so does this measure of it.
[[maybe_unused]] const bool g_largePages = plat::PreferLargePagesForHeap();

int64_t BenchWindowProc(uint32_t msg, uint64_t wparam, int64_t lparam) {
    TPCMessageProc(msg, wparam, lparam);
    return plat::DefaultWindowProc(msg, wparam, lparam);
}

UniversePosition g_shipAt{};

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int BenchEnter(int slot, uint8_t) {
    ClientSlot* s = GetClientSlot(slot);
    GalObj* ship = NewObject(&g_shipAt, 0, kPlayerObjectIdBase + slot);
    ship->radius = 100;
    ship->modelId = 1;
    ship->base.v[kSvHull] = ship->current.v[kSvHull] = 1000;
    s->playerObject = s->viewObject = ship->uniqueId;
    s->state = kSlotInGame;
    return 1;
}

// The block cache stays up from one world to the next (the game context leaves a cache it did
// not start running), so that every benchmark starts on a cache that has been used.
struct KeptCache {
    KeptCache() {
        if (!DREXL_IsStarted()) DREXL_Init(1024, 262144, 64512, nullptr);
    }
};

struct World {
    KeptCache cache;
    GameContext game;
    ObjectRegistry* universe = game.Universe();
    std::vector<std::unique_ptr<COMM_HANDLE>> clients;
    std::vector<GalObj*> objects;
    int64_t received = 0;

    World(int clientCount, int objectCount) {
        LocalBindAddress = plat::LoopbackAddress();
        plat::SetWindowProc(&BenchWindowProc);
        ResetServerHooks();
        GetServerHooks().clientEnter = &BenchEnter;
        ServerCreateSlots(clientCount);
        Random15 place(7);
        for (int i = 0; i < objectCount; ++i) {
            const UniversePosition p = MakePosition(place.Next() % 40000 - 20000, place.Next() % 40000 - 20000,
                                                    place.Next() % 40000 - 20000);
            GalObj* o = NewObject(&p, 1, -1);
            o->radius = 100;
            o->modelId = 1;
            o->base.v[kSvHull] = o->current.v[kSvHull] = 100;
            objects.push_back(o);
        }
        for (int c = 0; c < clientCount; ++c) {
            ClientSlot* s = GetClientSlot(c);
            auto h = std::make_unique<COMM_HANDLE>();
            if (c == 0) {
                s->link.OpenServer(kLinkInProcess, 0);
                h->OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0});
            } else {
                s->link.OpenServer(kLinkTcp, 0);
                h->OpenClient(kLinkTcp, ConnectAddress{plat::LoopbackAddress(), GetTcpSlotPort(s->link.link & 0xFFFF), 1});
            }
            s->state = kSlotListening;
            clients.push_back(std::move(h));
        }
        // Connect, log in and take the first (large) pictures before measuring.
        for (int i = 0; i < 2000; ++i) {
            PumpMessages();
            bool all = true;
            for (auto& h : clients) all &= (h->GetState(1) & kLinkConnected) != 0;
            if (all) break;
            plat::GetClock().Sleep(1);
        }
        for (auto& h : clients) {
            h->SendByte(15);
            h->SendByte(1);
            h->Flush(0);
        }
        for (int f = 0; f < 40; ++f) Step(true);
    }

    ~World() {
        ServerFreeSlots();
        ResetServerHooks();
        for (auto& h : clients) h->Close();
        clients.clear();
        CloseAllSockets();
        InProcessLink& link = GetInProcessLink();
        link.ringA.Free();
        link.ringB.Free();
        link.endpoints[0] = LinkEndpoint{};
        link.endpoints[1] = LinkEndpoint{};
    }

    double tickSeconds = 0;  // of the universe tick, summed since the last reset
    double serverSeconds = 0;  // of the rest of the server frame
    double cpuSeconds = 0;     // the thread's processor time over the whole frame

    // One frame; returns the server frame's time in seconds. The universe tick is timed on its
    // own (the frame runs with its tick held back, then the tick runs), so that the server's
    // own share and the simulation's can be told apart.
    double Step(bool sendControl) {
        PumpMessages();
        for (auto& h : clients) {
            if (sendControl) {
                h->SendByte(1);
                EncodeControlRecord(*h, NeutralControlRecord());
            }
            h->Flush(0);
        }
        Server().cutscene = true;
        const double c0 = ThreadSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        ServerFrame(0);
        const auto t1 = std::chrono::steady_clock::now();
        UniverseTick();
        const auto t2 = std::chrono::steady_clock::now();
        cpuSeconds += ThreadSeconds() - c0;
        Server().cutscene = false;
        ++Sim().frame;
        serverSeconds += std::chrono::duration<double>(t1 - t0).count();
        tickSeconds += std::chrono::duration<double>(t2 - t1).count();
        for (auto& h : clients) {
            for (int tries = 0; tries < 50; ++tries) {
                const int r = h->Suck();
                if (r == 1) {
                    received += h->incoming.Count();
                    h->incoming.Clear();
                    continue;
                }
                if (h->GetLinkKind() == kLinkInProcess || tries > 2) break;
            }
        }
        return std::chrono::duration<double>(t2 - t0).count();
    }
};

void BM_ServerFrame(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const int objects = static_cast<int>(state.range(1));
    const bool moving = state.range(2) != 0;
    World world(clients, objects);
    if (moving) {
        Random15 r(3);
        for (GalObj* o : world.objects) {
            o->velocity[0] = (r.Next() % 9 - 4) * 256;
            o->velocity[1] = (r.Next() % 9 - 4) * 256;
            o->velocity[2] = (r.Next() % 9 - 4) * 256;
        }
    }
    world.received = 0;
    world.serverSeconds = world.tickSeconds = world.cpuSeconds = 0;
    int frames = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const double t = world.Step(true);
        state.SetIterationTime(t);
        times.push_back(t);
        ++frames;
        if (moving && frames % 100 == 0)
            for (GalObj* o : world.objects)
                for (int& v : o->velocity) v = -v;  // keep the crowd in view
    }
    state.counters["bytes_per_client_frame"] =
        benchmark::Counter(static_cast<double>(world.received) / frames / clients);
    state.counters["server_ms"] = benchmark::Counter(world.serverSeconds * 1000 / frames);
    state.counters["tick_ms"] = benchmark::Counter(world.tickSeconds * 1000 / frames);
    // Processor time of the one thread (kernel time of its sends included): what the frame
    // costs its core, without the time a shared machine lends that core to others.
    state.counters["cpu_ms"] = benchmark::Counter(world.cpuSeconds * 1000 / frames);
    // The median frame: a shared machine's bursts of other work move the mean, not this.
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = benchmark::Counter(times[times.size() / 2] * 1000);
}

// The universe tick alone over the same universe (no clients): the share of the frame that is
// not the server's own work.
void BM_UniverseTickOnly(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    const bool moving = state.range(1) != 0;
    World world(0, objects);
    if (moving)
        for (GalObj* o : world.objects) o->velocity[0] = 512;
    int frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        UniverseTick();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (moving && ++frames % 100 == 0)
            for (GalObj* o : world.objects) o->velocity[0] = -o->velocity[0];
    }
}

BENCHMARK(BM_UniverseTickOnly)
    ->ArgNames({"objects", "moving"})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ServerFrame)
    ->ArgNames({"clients", "objects", "moving"})
    ->Args({8, 500, 0})
    ->Args({8, 500, 1})
    ->Args({8, 2000, 0})
    ->Args({8, 2000, 1})
    ->Args({32, 500, 0})
    ->Args({32, 500, 1})
    ->Args({32, 2000, 0})
    ->Args({32, 2000, 1})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace
