// One pass of the single-player loop over the training system (server frame, client frame and,
// with the in-game menu open, the menu's window-manager step drawn) on the real OpenGL device
// at 640 x 480: without and with the menu, so that the difference is what the menu costs.
#include <benchmark/benchmark.h>

#include <cstdlib>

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
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    char pattern[] = "/tmp/qv-bench-menu-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    setenv("QUORVANE_DATA", QV_DATA_DIR, 0);
    setenv("QUORVANE_HOME", pattern, 1);
    plat::ResetFolders();
    if (LoadSettings("") != 0) return false;
    LiveSettings().game_type = 4;
    LiveSettings().gfx_menu_animation = 0;
    plat::SetWindowProc(MainWindowProc);
    if (DREXL_Init(32768, 98304, 64512, kGameArchiveList) != 0) return false;
    LoadTrigTables();
    InstallClientEntry();
    InstallFlightHandlers();
    plat::WindowShape shape;
    shape.title = "bench";
    if (!plat::CreateMainWindow(shape) || !plat::HasVideoWindow()) return false;
    auto* gl = new Lu_Opengl();
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchOpenGLTexture, ReleaseOpenGLTexture};
    Lu_DeviceSetup setup{};
    setup.window = plat::MainWindowToken();
    setup.textureSlots = 1280;
    setup.depthBits = 16;
    setup.colourBits = 16;
    setup.depthBuffer = 1;
    if (gl->open(&screen, &setup) != 0) return false;
    RenderDevice = gl;
    ScreenWidth = 640;
    ScreenHeight = 480;
    GfxPipeline = new Lu_GfxPipeline(gl);
    GfxPipeline->setQuality(1, 2, 1, 1);
    gl->enableClipping();
    BuildTrainingUniverse();
    if (StartSinglePlayerGame() != 0) return false;
    BeginSinglePlayerLoop();
    for (int i = 0; i < 60; ++i)
        if (!RunSinglePlayerPass()) return false;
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
