#pragma once
// The OpenGL device that tests and benchmarks draw on: 640 x 480 over a new main window.
#include "engine/opengl/opengl_device.h"
#include "engine/testing/archive_textures.h"
#include "platform/window.h"

// Opens the main window and the device on it with the texture callbacks (a depth buffer when
// asked); null with the reason in `why` when there is no video window or no device (the window
// is closed again then). The caller deletes the device and closes the window.
inline Lu_Opengl* OpenWindowOpenGL(const char* title, Lu_TextureFetch fetch, Lu_TextureRelease release,
                                   bool depthBuffer, const char** why) {
    plat::WindowShape shape;
    shape.title = title;
    if (!plat::CreateMainWindow(shape) || !plat::HasVideoWindow()) {
        *why = "no video window";
        return nullptr;
    }
    auto* device = new Lu_Opengl();
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, fetch, release};
    Lu_DeviceSetup setup{};
    setup.window = plat::MainWindowToken();
    setup.textureSlots = 1280;
    if (depthBuffer) setup.depthBuffer = 1;
    setup.depthBits = 16;
    setup.colourBits = 16;
    if (device->open(&screen, &setup) != 0) {
        delete device;
        plat::DestroyMainWindow();
        *why = "no OpenGL device";
        return nullptr;
    }
    return device;
}

// The same over the archive textures (the interface pictures).
inline Lu_Opengl* OpenArchiveOpenGL(const char* title, bool depthBuffer, const char** why) {
    return OpenWindowOpenGL(title, FetchArchiveTexture, ReleaseArchiveTexture, depthBuffer, why);
}
