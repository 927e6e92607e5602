// The cockpit HUD (DrawHud, the picture waited for) on the real OpenGL device at 640 x 480 with
// every row shown: a 2,000-entry mirror holding 200 ships with 20-sample trails and 1,800 rocks
// on the radar, streak mode, both MFDs on the systems and target pages, the chat line, the comm
// panel, the countdown and the voice meter.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/bench_game.h"
#include "engine/opengl/opengl_device.h"
#include "engine/services.h"
#include "flight/hud_draw.h"
#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "netgame/client/client_comm.h"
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

bool StartGame() {
    if (g_ready) return true;
    static const bench_game::GameStart start{"/tmp/qv-bench-hud-XXXXXX", [] { LiveSettings().game_type = 2; }, BuildFullUniverse};
    if (!bench_game::StartGame(start)) return false;
    g_ready = true;
    return true;
}

uint8_t KindOfClass(uint8_t kindClass) {
    for (int k = 0; k < 256; ++k)
        if (KindClassOf(uint8_t(k)) == kindClass) return uint8_t(k);
    return 0;
}

uint32_t g_steps = 0;

void FillCockpit() {
    ClientGlobals& c = Client();
    Random15 random(11);
    const uint8_t ship = KindOfClass(kClassShip), rock = KindOfClass(kClassRock);
    for (int i = 0; i < kClientMirrorEntries - 48 && c.mirrorCount < 2000; ++i) {
        UniMicro& e = c.mirror[c.mirrorCount];
        std::memset(&e, 0, sizeof e);
        e.id = int16_t(20000 + i);
        e.kind = i < 200 ? ship : rock;
        e.radius = 120;
        for (int a = 0; a < 3; ++a) e.position[a] = (random.Next() % 40000) - 20000;
        e.orientation = Orientation{uint16_t(random.Next() * 2), 0, 0};
        e.concealment = i % 7 == 0 ? 1 : 100;
        e.career = uint8_t(i % 22);
        e.sensorPercent = uint8_t(i % 250 == 0 ? 1 + i / 250 : 0);  // a few wingmen
        e.visibility = 1;
        c.mirrorIndex[e.id] = int16_t(c.mirrorCount++);
    }
    SettingsBlock& s = LiveSettings();
    s.gfx_hudcentermarker = s.gfx_hudvelocitylines = s.gfx_hudshiptrails = 1;
    ShipSystems& sys = c.ownShip.systems;
    sys.avionicsRating = 100;
    sys.scannerRating = 100;
    sys.defensiveRating = 80;
    sys.sensorStrength = 1 << 28;
    c.ownShip.own.scanRange = 100000;
    c.ownShip.own.velocity[2] = 40000;
    c.ownShip.own.mfdPages[0] = 0;
    c.ownShip.own.mfdPages[1] = 2;
    c.ownShip.own.targetId = c.mirror[c.mirrorCount - 1].id;
    c.ownShip.own.warnings[0] = 0x13;
    c.target.lockCounter = -48;
    std::strcpy(c.target.name, "Bench target");
    c.state->viewMode = kViewFront;
    c.state->chatMode = 1;
    std::strcpy(c.state->chatLine, "Typing a line to the other pilots");
    ClientQueueCommMessage(-1, 0, "A comm message from a station, wrapped over two lines of the panel", 0);
    std::strcpy(HudCountdownState().caption, "Rendezvous");
    GetGameClock().SetCounter(&g_steps);
    HudCountdownState().deadline = 1u << 30;
    const uint8_t samples[256] = {};
    BuildVoiceMeter(samples, 256);
    for (int i = 0; i < 10; ++i) ShowHudMessage(16 + i, "");
    DrawUniverseClient(0, 0, 640, 480, BeginUniverseScene, EndUniverseScene, 1);
    // Twenty trail samples for every ship.
    c.state->frameStep = 11;
    for (int i = 0; i < 21; ++i) DrawHud();
    c.state->frameStep = 1;
}

void BM_CockpitHudEveryRow(benchmark::State& state) {
    if (!StartGame()) {
        state.SkipWithError("no OpenGL device or game");
        return;
    }
    FillCockpit();
    for (auto _ : state) {
        BuildVoiceMeter(nullptr, 0);
        DrawHud();
        benchmark::DoNotOptimize(RenderDevice->readPixel(320, 240));  // waits for the picture
    }
    const TrailBlock* t = ShipTrail(20000);
    state.counters["trail_samples"] = t ? t->count : 0;
}
BENCHMARK(BM_CockpitHudEveryRow)->Unit(benchmark::kMillisecond);

// The same with the radar's marks drawn one by one as primitives (as on devices that do not draw
// screen images), for the figure beside the composed one.
void BM_CockpitHudEveryRowMarkByMark(benchmark::State& state) {
    SetHudLayersComposed(false);
    BM_CockpitHudEveryRow(state);
    SetHudLayersComposed(true);
}
BENCHMARK(BM_CockpitHudEveryRowMarkByMark)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One row of the table alone (its queued images drawn), at the place DrawHud gave it.
void BM_CockpitHudRow(benchmark::State& state) {
    if (!StartGame()) {
        state.SkipWithError("no OpenGL device or game");
        return;
    }
    static bool filled = false;
    if (!filled) FillCockpit(), filled = true;
    const int row = int(state.range(0));
    const HudElementRecord r = Hud().elements[row];
    Lu_RenderDevice* device = GfxPipeline->device();
    for (auto _ : state) {
        device->beginImageQueue();
        if (r.shown && kCockpitElementTable[row].draw) kCockpitElementTable[row].draw(float(r.x), float(r.y));
        device->flushImageQueue();
        benchmark::DoNotOptimize(RenderDevice->readPixel(320, 240));
    }
}
BENCHMARK(BM_CockpitHudRow)->DenseRange(0, 30)->Unit(benchmark::kMillisecond);

}  // namespace
