// The render devices the program's tests and the game benchmarks open as the program opens them:
// over a new main window at 640 x 480, each with the game's pipeline at the program's quality.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/glide/glide_device.h"
#include "engine/host.h"
#include "engine/opengl/opengl_device.h"
#include "engine/pipeline/pipeline.h"
#include "engine/render_device.h"
#include "engine/testing/window_opengl.h"
#include "platform/softgpu/glide_layer.h"
#include "platform/softgpu/presenter.h"
#include "platform/window.h"
#include "programs/quorvane/spine.h"

// The game's pipeline over an opened device, with clipping on.
inline void AttachGamePipeline(Lu_RenderDevice* device) {
    RenderDevice = device;
    GfxPipeline = new Lu_GfxPipeline(device);
    GfxPipeline->setQuality(1, 2, 1, 1);
    device->enableClipping();
}

// The OpenGL device over a new (offscreen) main window; false when the machine has none.
inline bool OpenGameOpenglDevice(const char* title) {
    const char* why = "";
    Lu_Opengl* gl = OpenWindowOpenGL(title, FetchOpenGLTexture, ReleaseOpenGLTexture, true, &why);
    if (!gl) return false;
    ScreenWidth = 640;
    ScreenHeight = 480;
    AttachGamePipeline(gl);
    return true;
}

// The Glide device on a fresh software GPU board that shows its frames to `shown`, over a new
// main window, without a pipeline; null when the window or the device does not open. The device
// sets the screen size itself.
inline Lu_Glide* OpenGlideOnBoard(const char* title, sg::MemoryPresenter& shown) {
    plat::WindowShape shape;
    shape.title = title;
    if (!plat::CreateMainWindow(shape)) return nullptr;
    sg::GlideSystem::shared().reset();
    sg::GlideSystem::shared().presenter = &shown;
    sg::InstallGlideLibrary();
    AllocTextureArchiveIndex();
    auto* glide = new Lu_Glide();
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchGlideTexture, ReleaseGlideTexture};
    Lu_GlideSetup setup{kGlideSetupMagic, 1280, 0, 1, 0, plat::MainWindowToken()};
    if (glide->open(&screen, &setup) != 0) {
        delete glide;
        return nullptr;
    }
    return glide;
}

// The same with the game's pipeline over it; false when it does not open.
inline bool OpenGameGlideDevice(const char* title, sg::MemoryPresenter& shown) {
    Lu_Glide* glide = OpenGlideOnBoard(title, shown);
    if (!glide) return false;
    AttachGamePipeline(glide);
    return true;
}

// A device's 640 x 480 screen, read back, written to a binary PPM file (nothing when the file
// cannot be made).
inline void WriteScreenPicture(Lu_RenderDevice* device, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n640 480\n255\n");
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint32_t p = device->readPixel(float(x), float(y));
            const unsigned char rgb[3] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)};
            std::fwrite(rgb, 1, 3, f);
        }
    std::fclose(f);
}
