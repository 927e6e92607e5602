// The render devices the program's tests and the game benchmarks open as the program opens them:
// over a new main window at 640 x 480, each with the game's pipeline at the program's quality.
#pragma once

#include "engine/glide/glide_device.h"
#include "engine/host.h"
#include "engine/opengl/opengl_device.h"
#include "engine/pipeline/pipeline.h"
#include "engine/render_device.h"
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
    plat::WindowShape shape;
    shape.title = title;
    if (!plat::CreateMainWindow(shape) || !plat::HasVideoWindow()) return false;
    auto* gl = new Lu_Opengl();
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchOpenGLTexture, ReleaseOpenGLTexture};
    Lu_DeviceSetup setup{};
    setup.window = plat::MainWindowToken();
    setup.textureSlots = 1280;
    setup.depthBits = 16;
    setup.colourBits = 16;
    setup.depthBuffer = 1;
    if (gl->open(&screen, &setup) != 0) {
        delete gl;
        return false;
    }
    ScreenWidth = 640;
    ScreenHeight = 480;
    AttachGamePipeline(gl);
    return true;
}

// The Glide device on a fresh software GPU board that shows its frames to `shown`, over a new
// main window; false when the window or the device does not open. The device sets the screen
// size itself.
inline bool OpenGameGlideDevice(const char* title, sg::MemoryPresenter& shown) {
    plat::WindowShape shape;
    shape.title = title;
    if (!plat::CreateMainWindow(shape)) return false;
    sg::GlideSystem::shared().reset();
    sg::GlideSystem::shared().presenter = &shown;
    sg::InstallGlideLibrary();
    AllocTextureArchiveIndex();
    auto* glide = new Lu_Glide();
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchGlideTexture, ReleaseGlideTexture};
    Lu_GlideSetup setup{kGlideSetupMagic, 1280, 0, 1, 0, plat::MainWindowToken()};
    if (glide->open(&screen, &setup) != 0) {
        delete glide;
        return false;
    }
    AttachGamePipeline(glide);
    return true;
}
