// One window-manager frame of the main menu with pacing off: the front-end picture cut into
// the uncovered areas, the panel, its title bar and its buttons (nine push buttons, texts), the
// cursor and the present. On the OpenGL device at 640 x 480 (Mesa's llvmpipe through SDL's
// offscreen driver) and on the recording device, which measures the toolkit's own work.
#include <benchmark/benchmark.h>

#include "bench/bench_toolkit.h"
#include "engine/opengl/opengl_device.h"
#include "engine/testing/archive_textures.h"
#include "engine/testing/recording_device.h"
#include "foundation/drexl.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "frontend/main_menu.h"
#include "media/services.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace {

bool StartData() {
    return bench_toolkit::StartData([] { LiveSettings().gfx_menu_animation = 0; });
}

// The main menu on a manager of its own, at rest.
struct Menu {
    MouseState pointer;
    WindowManager wm{&pointer};
    MainControlPanel* panel = nullptr;
    Menu() {
        pointer.SetPosition(400, 300);
        wm.pacing = 0;
        wm.SetBackground("10154");
        panel = new MainControlPanel;
        wm.AddWindow(panel);
    }
    ~Menu() {
        for (int32_t i = 0; i < wm.windowCount; ++i)
            if (wm.windows[i] == panel) wm.windows[i]->deleteOnClose = 0;
    }
};

void BM_MenuFrameRecordingDevice(benchmark::State& state) {
    if (!StartData()) return state.SkipWithError("no data archives");
    Lu_RecordingDevice device;
    bench_toolkit::OpenRecordingDevice(device);
    for (const char* op : {"drawImage", "drawTexturedQuad", "getTextureSize", "getTileSize", "setClipWindow",
                           "fillRect2D", "flip", "outcode2D"})
        device.mute(op);
    RenderDevice = &device;
    {
        Menu menu;
        for (auto _ : state) {
            menu.wm.Step();
        }
    }
    RenderDevice = nullptr;
}
BENCHMARK(BM_MenuFrameRecordingDevice)->Unit(benchmark::kMicrosecond);

// The recording device with the drawing calls made empty: what is left is the toolkit's own
// work (the manager's frame, the windows' and widgets' drawing code and the text layout).
class SilentDevice : public Lu_RecordingDevice {
public:
    void drawImage(float, float, uint32_t, int, const Lu_Color*, int) override {}
    void drawTexturedQuad(const Lu_Point2*, const Lu_Point2*, float, float, float, float, int, int, uint32_t,
                          const Lu_Color*, const Lu_TextureMap*, int) override {}
    void fillRect2D(float, float, float, float, uint32_t, int) override {}
    void setClipWindow(float l, float r, float t, float b) override { Lu_RenderDevice::setClipWindow(l, r, t, b); }
    void flip() override {}
};

void BM_MenuFrameToolkitOnly(benchmark::State& state) {
    if (!StartData()) return state.SkipWithError("no data archives");
    SilentDevice device;
    bench_toolkit::OpenRecordingDevice(device);
    RenderDevice = &device;
    {
        Menu menu;
        for (auto _ : state) {
            menu.wm.Step();
        }
    }
    RenderDevice = nullptr;
}
BENCHMARK(BM_MenuFrameToolkitOnly)->Unit(benchmark::kMicrosecond);

void BM_MenuFrameOpenGL(benchmark::State& state) {
    if (!StartData()) return state.SkipWithError("no data archives");
    const char* why = "";
    Lu_Opengl* device = bench_toolkit::OpenOpenGL(false, &why);
    if (!device) return state.SkipWithError(why);
    RenderDevice = device;
    {
        Menu menu;
        for (int i = 0; i < 3; ++i) menu.wm.Step();  // textures loaded
        for (auto _ : state) {
            menu.wm.Step();
        }
    }
    RenderDevice = nullptr;
    delete device;
}
BENCHMARK(BM_MenuFrameOpenGL)->Unit(benchmark::kMillisecond);

}  // namespace
