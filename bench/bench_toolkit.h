// What the window-manager benchmarks share: the environment (offscreen video, dummy audio, a
// bench user folder, the built data, recorded message boxes, no input), the data archives and
// input started once, and the two devices at 640 x 480 that a frame is measured on.
#pragma once

#include <stdlib.h>

#include "engine/opengl/opengl_device.h"
#include "engine/testing/window_opengl.h"
#include "engine/testing/archive_textures.h"
#include "engine/testing/recording_device.h"
#include "foundation/drexl.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "media/services.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace bench_toolkit {

struct Environment {
    Environment() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("QUORVANE_HOME", "/tmp/qv-bench-home", 0);
        setenv("QUORVANE_DATA", QV_DATA_DIR, 0);
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::SetInputBackend(plat::InputBackend::Null);
    }
};
inline Environment g_environment;

// The archives, the default settings (`configure` then lays its own over them), focus, input and
// mouse, started at the first call; false when the archives could not be opened.
inline bool StartData(void (*configure)() = nullptr) {
    static int started = -1;
    if (started < 0) {
        plat::SetMessageBoxBackend(plat::BoxBackend::Terminal);
        plat::ResetFolders();
        started = DREXL_Init(4096, 64 * 1024, 2048, kGameArchiveList) == 0 ? 1 : 0;
        LiveSettings() = DefaultSettings();
        if (configure) configure();
        ProgramWindowState().hasFocus = 1;
        InitDirectInput();
        InitMouse();
    }
    return started == 1;
}

// Opens a recording device (or one derived from it) at 640 x 480 over the archive textures.
inline void OpenRecordingDevice(Lu_RecordingDevice& device) {
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchArchiveTexture, ReleaseArchiveTexture};
    Lu_DeviceSetup setup{};
    device.open(&screen, &setup);
}

// The main window and the OpenGL device on it at 640 x 480 (a depth buffer when asked); null
// with the reason in `why` when there is no window or no device.
inline Lu_Opengl* OpenOpenGL(bool depthBuffer, const char** why) {
    return OpenArchiveOpenGL("bench", depthBuffer, why);
}

}  // namespace bench_toolkit
