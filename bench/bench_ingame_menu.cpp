// One pass of the single-player loop over the training system (server frame, client frame and,
// with the in-game menu open, the menu's window-manager step drawn) on the real OpenGL device
// at 640 x 480: without and with the menu, so that the difference is what the menu costs.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_game.h"
#include "engine/opengl/opengl_device.h"
#include "engine/services.h"
#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "frontend/services.h"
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

// Starts a training game once for the whole run; false when there is no OpenGL device.
bool StartGame() {
    if (g_ready) return true;
    static const bench_game::GameStart start{"/tmp/qv-bench-menu-XXXXXX", [] { LiveSettings().game_type = 4; LiveSettings().gfx_menu_animation = 0; }, BuildTrainingUniverse};
    if (!bench_game::StartGame(start)) return false;
    // The passes run back to back: the loop's wait is not part of the cost.
    CutsceneStepFlag = 1;
    g_ready = true;
    return true;
}

void BM_TrainingPass(benchmark::State& state) {
    if (!StartGame()) {
        state.SkipWithError("no OpenGL device or game");
        return;
    }
    for (auto _ : state) {
        if (!RunSinglePlayerPass()) state.SkipWithError("the game ended");
        benchmark::DoNotOptimize(RenderDevice->readPixel(320, 240));  // waits for the picture
    }
}
BENCHMARK(BM_TrainingPass)->Unit(benchmark::kMillisecond);

void BM_TrainingPassWithTheInGameMenu(benchmark::State& state) {
    if (!StartGame()) {
        state.SkipWithError("no OpenGL device or game");
        return;
    }
    OpenInGameMenu(nullptr);
    for (auto _ : state) {
        if (!RunSinglePlayerPass()) state.SkipWithError("the game ended");
        PollInGameMenu();
        benchmark::DoNotOptimize(RenderDevice->readPixel(320, 240));
    }
    CloseInGameMenu();
}
BENCHMARK(BM_TrainingPassWithTheInGameMenu)->Unit(benchmark::kMillisecond);

}  // namespace
