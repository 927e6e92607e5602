// The software GPU's presentation cost, paid every frame: a 640 x 480 565 frame flipped and shown
// through the SDL presenter's streaming texture (SDL's offscreen driver), and the Direct3D
// device's switch from 640 x 480 to 1024 x 768 and back.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "engine/direct3d/direct3d_device.h"
#include "foundation/drexl.h"
#include "platform/msgbox.h"
#include "platform/softgpu/d3d_layer.h"
#include "platform/window.h"

namespace {

// Being a namespace-scope object, this sets the variables before main runs, and so before a
// benchmark opens video. The last argument 0 keeps a value the caller has already put in the
// environment.
struct Environment {
    Environment() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("QUORVANE_HOME", "/tmp/qv-bench-home", 0);
    }
} g_environment;

bool OpenWindow() {
    if (!plat::EnsureVideo()) return false;
    plat::WindowShape shape;
    shape.title = "bench";
    return plat::CreateMainWindow(shape);
}

void BM_Present(benchmark::State& state) {
    if (!OpenWindow()) {
        state.SkipWithError("no video");
        return;
    }
    {
        // The inner block ends the GPU system's life before the main window is destroyed below.
        sg::GpuSystem system;
        system.adapters.push_back(sg::DefaultAdapter(0, 0, "bench"));
        sg::Driver* driver = nullptr;
        sg::CreateDriver(system, nullptr, &driver);
        driver->setCooperativeLevel(plat::MainWindowToken(), sg::kCoopExclusive | sg::kCoopFullScreen);
        driver->setDisplayMode(640, 480, 16);
        sg::SurfaceDesc desc;
        desc.backBuffers = 1;
        sg::Surface* primary = nullptr;
        driver->createSurface(desc, &primary);
        sg::Surface* back = nullptr;
        primary->attachedBackBuffer(&back);
        // The two buffers start with different 565 values, so a flip has a changed picture to show
        // rather than the same one again.
        back->buffer()->fill(sg::PixelRect{0, 0, 640, 480}, 0x841F);
        primary->buffer()->fill(sg::PixelRect{0, 0, 640, 480}, 0xF81F);
        for (auto _ : state) {
            if (primary->flip(0) != sg::SG_OK) state.SkipWithError("flip failed");
        }
        state.SetItemsProcessed(state.iterations());
        // References are given back in the reverse of the order they were obtained: back buffer,
        // primary, then the driver that made them.
        back->release();
        primary->release();
        driver->release();
    }
    plat::DestroyMainWindow();
}
BENCHMARK(BM_Present)->Name("present")->Unit(benchmark::kMicrosecond);

void BM_ModeSwitch(benchmark::State& state) {
    if (!OpenWindow()) {
        state.SkipWithError("no video");
        return;
    }
    plat::SetMessageBoxBackend(plat::BoxBackend::Terminal);
    DREXL_Init(1024, 32 * 1024, 512, nullptr);
    {
        // The system is declared before the device that is given its address, so the device is
        // destroyed first. The block also ends both before DREXL_Shutdown and the window's
        // destruction.
        sg::GpuSystem system;
        system.adapters.push_back(sg::DefaultAdapter(0, 0, "bench"));
        Lu_Direct3D device;
        device.useSystem(&system);
        Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, nullptr, nullptr};
        Lu_DeviceSetup setup{};
        setup.window = plat::MainWindowToken();
        setup.textureSlots = 1280;
        setup.depthBuffer = 1;
        setup.colourBits = 16;
        if (device.open(&screen, &setup) != 0) state.SkipWithError("open failed");
        device.setFeature(LU_FEATURE_RESOLUTION, 4);  // 1024x768x16
        for (auto _ : state) {
            device.setVideoMode(1);
            device.setVideoMode(0);
        }
        // Each iteration switches twice, so 10 iterations must give exactly 20 rebuilds. A switch
        // that returned early would leave the count short and the time meaningless; a rebuild
        // counted during the setup would also break the equality.
        if (device.rebuilds() != 2 * int(state.iterations())) state.SkipWithError("no switch happened");
    }
    DREXL_Shutdown();
    plat::DestroyMainWindow();
}
BENCHMARK(BM_ModeSwitch)->Name("switch 640x480 to 1024x768 and back")->Unit(benchmark::kMillisecond);

}  // namespace
