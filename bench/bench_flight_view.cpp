// One flight-view frame (DrawUniverseClient and the flip, the picture waited for) on the real
// OpenGL device at 640 x 480 with the default settings: at the free game's start in the full
// solar system, and in a crowded view of 300 thrusting ships within 30,000 units.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_game.h"
#include "engine/opengl/opengl_device.h"
#include "engine/services.h"
#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "netgame/client/client_state.h"
#include "netgame/entry/entry.h"
#include "netgame/loops/game_state.h"
#include "netgame/services.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "programs/quorvane/spine.h"
#include "universe/flight/flight.h"
#include "universe/services.h"

namespace {

bool g_ready = false;

// Starts the game once for the whole run; false when there is no OpenGL device.
bool StartGame() {
    if (g_ready) return true;
    static const bench_game::GameStart start{"/tmp/qv-bench-flight-XXXXXX", [] { LiveSettings().game_type = 2; }, BuildFullUniverse};
    if (!bench_game::StartGame(start)) return false;
    g_ready = true;
    return true;
}

void Frame() {
    DrawUniverseClient(0, 0, 640, 480, BeginUniverseScene, EndUniverseScene, 1);
    benchmark::DoNotOptimize(RenderDevice->readPixel(320, 240));  // waits for the picture
}

void BM_FlightViewAtTheStartBase(benchmark::State& state) {
    if (!StartGame()) {
        state.SkipWithError("no OpenGL device or game");
        return;
    }
    for (auto _ : state) Frame();
}
BENCHMARK(BM_FlightViewAtTheStartBase)->Unit(benchmark::kMillisecond);

void BM_FlightViewCrowded(benchmark::State& state) {
    if (!StartGame()) {
        state.SkipWithError("no OpenGL device or game");
        return;
    }
    ClientGlobals& c = Client();
    const int first = c.mirrorCount;
    Random15 random(7);
    const int16_t hulls[] = {144, 146, 200, 201, 202};
    for (int i = 0; i < 300 && c.mirrorCount < kClientMirrorEntries - 1; ++i) {
        UniMicro& e = c.mirror[c.mirrorCount++];
        std::memset(&e, 0, sizeof e);
        e.id = int16_t(20000 + i);
        e.kind = 1;
        e.radius = 70;
        for (int a = 0; a < 3; ++a) e.position[a] = (random.Next() % 30000) - 15000;
        e.position[2] = std::abs(e.position[2]) + 500;
        e.orientation = Orientation{uint16_t(random.Next() * 2), 0, 0};
        e.modelId = hulls[i % 5];
        e.pictureId = -1;
        e.thrustIndicator = 1;
        e.visibility = 1;
        e.specialEngine = 1;
    }
    for (auto _ : state) Frame();
    for (int i = first; i < c.mirrorCount; ++i) c.mirror[i].id = -1;
}
BENCHMARK(BM_FlightViewCrowded)->Unit(benchmark::kMillisecond);

}  // namespace
