// One window-manager frame of the main menu with pacing off: the front-end picture cut into
// the uncovered areas, the panel, its title bar and its buttons (nine push buttons, texts), the
// cursor and the present. On the OpenGL device at 640 x 480 (Mesa's llvmpipe through SDL's
// offscreen driver) and on the recording device, which measures the toolkit's own work.
#include <benchmark/benchmark.h>
#include <stdlib.h>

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

struct Environment {
    Environment() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("QUORVANE_HOME", "/tmp/qv-bench-home", 0);
        setenv("QUORVANE_DATA", QV_DATA_DIR, 0);
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::SetInputBackend(plat::InputBackend::Null);
    }
} g_environment;

bool StartData() {
    static int started = -1;
    if (started < 0) {
        plat::SetMessageBoxBackend(plat::BoxBackend::Terminal);
        plat::ResetFolders();
        started = DREXL_Init(4096, 64 * 1024, 2048, kGameArchiveList) == 0 ? 1 : 0;
        LiveSettings() = DefaultSettings();
        LiveSettings().gfx_menu_animation = 0;
        ProgramWindowState().hasFocus = 1;
        InitDirectInput();
        InitMouse();
    }
    return started == 1;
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
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchArchiveTexture, ReleaseArchiveTexture};
    Lu_DeviceSetup setup{};
    device.open(&screen, &setup);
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
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchArchiveTexture, ReleaseArchiveTexture};
    Lu_DeviceSetup setup{};
    device.open(&screen, &setup);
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
    plat::WindowShape shape;
    shape.title = "bench";
    if (!plat::CreateMainWindow(shape) || !plat::HasVideoWindow()) return state.SkipWithError("no window");
    auto* device = new Lu_Opengl();
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchArchiveTexture, ReleaseArchiveTexture};
    Lu_DeviceSetup setup{};
    setup.window = plat::MainWindowToken();
    setup.textureSlots = 1280;
    setup.depthBits = 16;
    setup.colourBits = 16;
    if (device->open(&screen, &setup) != 0) return state.SkipWithError("no OpenGL device");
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
