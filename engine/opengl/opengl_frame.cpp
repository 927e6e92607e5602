// The OpenGL device: loading, opening and closing, display modes and frame control.
#include <algorithm>
#include <cstring>

#include "engine/host.h"
#include "foundation/errors.h"
#include "engine/texture.h"
#include "engine/opengl/gl_api.h"
#include "engine/opengl/opengl_device.h"
#include "platform/gl_context.h"
#include "platform/window.h"

namespace {

constexpr const char* kInitCaption = "Lu_Opengl::initWindows()";
constexpr const char* kPixelFormatCaption = "Lu_Opengl::initWindows";
constexpr int kInterfaceWidth = 640, kInterfaceHeight = 480;

// glGetString returns null on an error, and the %s of the trace needs a real string.
const char* GlText(GLenum name) {
    const GLubyte* text = LuGl.glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

void TraceDriver() {
    DebugTrace("GL_VENDOR: %s\n", GlText(GL_VENDOR));
    DebugTrace("GL_RENDERER: %s\n", GlText(GL_RENDERER));
    DebugTrace("GL_VERSION: %s\n", GlText(GL_VERSION));
}

}  // namespace

Lu_Opengl::Lu_Opengl() = default;

// Each pointer is tested, so this also cleans up after an open that failed part of the way
// through.
Lu_Opengl::~Lu_Opengl() {
    for (Lu_GlPolygon*& list : lists_) {
        if (list) FreeEngineBlock(list);
        list = nullptr;
    }
    if (vertices_) FreeEngineBlock(vertices_);
    vertices_ = nullptr;
    if (modes_) FreeEngineBlock(modes_);
    modes_ = nullptr;
    shutdown();
}

// Undoes open in reverse: display mode, context, library. Each step has its own guard and resets
// it, so a partly opened device is handled and a second call does nothing. The context is detached
// from the window before it is deleted.
void Lu_Opengl::shutdown() {
    if (modeChanged_) {
        plat::RestoreGLDisplayMode(window_);
        modeChanged_ = false;
    }
    if (context_) {
        plat::MakeGLContextCurrent(window_, nullptr);
        plat::DeleteGLContext(context_);
        context_ = nullptr;
    }
    if (library_) {
        // The handle must go back to the loader that produced it, so useLoader must not be called
        // while a library is loaded.
        UnloadGlEntryPoints(loader_ ? *loader_ : SystemGlLoader(), library_);
        library_ = nullptr;
    }
}

int Lu_Opengl::loadLibrary() { return LoadGlEntryPoints(loader_ ? *loader_ : SystemGlLoader(), &library_); }

void Lu_Opengl::initDirectDraw(uint32_t window) {
    window_ = window;
    if (!plat::ResolveWindowToken(window))
        ReportEngineError(kInitCaption, "%s", "Error initializing DirectDraw");
    // Set before any mode has been set, so that shutdown() restores the display even when a later
    // step of open fails.
    modeChanged_ = true;
}

// The window is prepared and the context created on the first call; later calls change the display
// mode and keep the context. The display fields are written last, so after a return of 1 they
// still describe the previous mode.
int Lu_Opengl::initWindows(int width, int height, int bits) {
    if (!context_) {
        // The surface always carries the wanted depth bits, so that turning the depth-buffer option
        // on later needs no new window.
        int maxW = width, maxH = height;
        // The window is prepared for the largest mode on offer: opening at 640×480 with the list
        // from open asks for 1024×768.
        for (int i = 0; i < modeCount_; ++i) {
            maxW = std::max(maxW, modes_[i].width);
            maxH = std::max(maxH, modes_[i].height);
        }
        if (!plat::PrepareGLWindow(window_, bits, int(options_.depthBits), maxW, maxH))
            ReportEngineError(kPixelFormatCaption, "%s", "Cannot choose pixel format");
    }
    if (!plat::SetGLDisplayMode(window_, width, height, bits))
        ReportEngineError(kInitCaption, "%s", "Unable to set display mode");
    if (!context_) {
        context_ = plat::CreateGLContext(window_);
        if (!context_) return 1;
    }
    if (!plat::MakeGLContextCurrent(window_, context_)) return 1;
    displayW_ = width;
    displayH_ = height;
    displayBits_ = bits;
    // The depth option takes effect here, not in setFeature, so the queue's choice of lists
    // changes only with a mode set.
    depthInForce_ = options_.depthBuffer != 0;
    return 0;
}

void Lu_Opengl::setProjection() {
    LuGl.glMatrixMode(GL_PROJECTION);
    LuGl.glLoadIdentity();
    // Top 0 and bottom displayH_ turn y downwards. With near 0 and far -65535, a vertex z of 0
    // lands on the near plane and a z of 65535 on the far plane, so larger positive values are
    // farther away.
    LuGl.glOrtho(0.0, double(displayW_), double(displayH_), 0.0, 0.0, -65535.0);
    LuGl.glMatrixMode(GL_MODELVIEW);
    LuGl.glLoadIdentity();
    LuGl.glViewport(0, 0, displayW_, displayH_);
}

void Lu_Opengl::deriveFilterFlags() {
    filterBilinear_ = options_.bilinear != 0;
    filterTrilinear_ = options_.trilinear != 0;
    mipInForce_ = false;
}

int Lu_Opengl::open(Lu_ScreenDesc* screen, void* setupArg) {
    if (!screen || !setupArg) return LU_ERR_PARAMETERS;
    Lu_DeviceSetup* setup = static_cast<Lu_DeviceSetup*>(setupArg);
    // The device works from its own copy; setFeature changes that copy and leaves the caller's
    // setup alone.
    options_ = *setup;
    chosenW_ = screen->width;
    chosenH_ = screen->height;
    chosenBits_ = int(setup->colourBits);

    modeChanged_ = false;
    if (int r = loadLibrary(); r != 0) return r;
    initDirectDraw(setup->window);
    // The index in this list is what chosenMode_ holds and what LU_FEATURE_RESOLUTION takes as its
    // value.
    static const Lu_DisplayMode kModes[] = {{640, 480, 16}, {800, 600, 16}, {1024, 768, 16}};
    modes_ = static_cast<Lu_DisplayMode*>(AllocEngineBlock(int32_t(sizeof kModes)));
    if (!modes_) return LU_ERR_MEMORY;
    std::memcpy(modes_, kModes, sizeof kModes);
    modeCount_ = 3;

    // The device opens at the interface size whatever size was asked for; the requested one is
    // remembered and reported back through setup.
    if (initWindows(kInterfaceWidth, kInterfaceHeight, int(setup->colourBits)) != 0) return -1;
    setProjection();
    framePresented_ = false;
    deriveFilterFlags();
    initState();
    TraceDriver();
    fetch_ = screen->fetch;
    release_ = screen->release;

    // The arrays are made at the largest size beginFrame accepts, so starting a frame needs no
    // allocation. On a failure here the blocks already made stay with the device until its
    // destructor frees them.
    for (Lu_GlPolygon*& list : lists_) {
        list = static_cast<Lu_GlPolygon*>(AllocEngineBlock(int32_t(sizeof(Lu_GlPolygon) * kLuMaxFramePolygons)));
        if (!list) return LU_ERR_MEMORY;
    }
    vertices_ = static_cast<Lu_GlVertex*>(AllocEngineBlock(int32_t(sizeof(Lu_GlVertex) * kLuMaxFrameVertices)));
    if (!vertices_) return LU_ERR_MEMORY;
    setup->modeWidth = uint32_t(chosenW_);
    setup->modeHeight = uint32_t(chosenH_);

    plat::ShowGLCursor(false);
    plat::FocusGLWindow(window_);
    return LU_OK;
}

void Lu_Opengl::afterModeChange() {
    setProjection();
    framePresented_ = false;
    deriveFilterFlags();
    initState();
    ScreenWidth = displayW_;
    ScreenHeight = displayH_;
}

// Mode 0 is the 640×480 interface and mode 1 the chosen resolution; other values just publish the
// current size again.
void Lu_Opengl::setVideoMode(int mode) {
    if (!context_) return;
    if (mode == 0) {
        if (displayW_ == kInterfaceWidth && displayH_ == kInterfaceHeight) return;
        // GL does not allow most calls between glBegin and glEnd, so the open primitive is ended
        // before the mode changes.
        finishPrimitive();
        if (initWindows(kInterfaceWidth, kInterfaceHeight, displayBits_) != 0) return;
        afterModeChange();
    } else if (mode == 1) {
        // A changed option forces a mode set even at the same size, because the depth and filter
        // flags are derived only then.
        if (displayW_ == chosenW_ && displayH_ == chosenH_ && !optionChanged_) return;
        optionChanged_ = false;
        finishPrimitive();
        const Lu_DisplayMode m = modes_[chosenMode_];
        if (initWindows(m.width, m.height, m.bits) != 0) return;
        afterModeChange();
    } else {
        ScreenWidth = displayW_;
        ScreenHeight = displayH_;
    }
}

void Lu_Opengl::setFeature(int feature, int value) {
    optionChanged_ = true;
    const uint8_t byte = uint8_t(value);
    switch (feature) {
    case LU_FEATURE_PALETTIZED: options_.palTextures = byte; break;
    case LU_FEATURE_DEPTH_BUFFER: options_.depthBuffer = byte; break;
    case LU_FEATURE_TRIPLE_BUFFER: options_.tripleBuffer = byte; break;
    case LU_FEATURE_TRILINEAR: options_.trilinear = byte; break;
    case LU_FEATURE_BILINEAR: options_.bilinear = byte; break;
    case LU_FEATURE_MIPMAP: options_.mipMapping = byte; break;
    case LU_FEATURE_ANTIALIAS: options_.antialias = byte; break;
    case LU_FEATURE_RESOLUTION:
        // An index outside the list keeps the earlier choice.
        if (value >= 0 && value < modeCount_) {
            chosenMode_ = value;
            chosenW_ = modes_[value].width;
            chosenH_ = modes_[value].height;
            chosenBits_ = modes_[value].bits;
        }
        break;
    default: break;
    }
}

// Only the resolution has a text form; for other features the text is ignored, though the change
// still forces the next mode 1 set.
void Lu_Opengl::setFeatureText(int feature, const char* text) {
    optionChanged_ = true;
    if (feature != LU_FEATURE_RESOLUTION || !text) return;
    Lu_DisplayMode m{};
    const int index = findModeText(text, &m);
    if (index < 0) return;
    chosenMode_ = index;
    chosenW_ = m.width;
    chosenH_ = m.height;
    chosenBits_ = m.bits;
}

void Lu_Opengl::getModeList(std::string& out) {
    out.clear();
    if (modes_) out = formatModeList(std::vector<Lu_DisplayMode>(modes_, modes_ + modeCount_));
}

// A null pointer leaves that limit as it was.
void Lu_Opengl::setQuality(const int* blend, const int* shading, const int* texturing, const int* specular) {
    if (blend) qualityBlend_ = *blend;
    if (shading) qualityShading_ = *shading;
    if (texturing) qualityTexturing_ = *texturing;
    if (specular) qualitySpecular_ = *specular;
}

void Lu_Opengl::flip() {
    if (!context_) return;
    finishPrimitive();
    framePresented_ = true;
    plat::SwapGLWindow(window_);
}

// Clears each buffer of the swap chain in turn, two or with triple buffering three, so that no old
// image shows around the picture when the frames flip. The rectangle is kept for showPicture.
int Lu_Opengl::beginPicture(uint32_t colour, const Lu_Rect* rect) {
    if (rect) picture_ = *rect;
    clearScreen(colour);
    flip();
    clearScreen(colour);
    if (options_.tripleBuffer) {
        flip();
        clearScreen(colour);
    }
    return kLuPixel565;
}

int Lu_Opengl::beginPictureWithImage(uint32_t imageId, const Lu_Rect* rect) {
    if (rect) picture_ = *rect;
    drawImage(0.0f, 0.0f, imageId, 0, nullptr, 0);
    flip();
    drawImage(0.0f, 0.0f, imageId, 0, nullptr, 0);
    if (options_.tripleBuffer) {
        flip();
        drawImage(0.0f, 0.0f, imageId, 0, nullptr, 0);
    }
    return kLuPixel565;
}

void Lu_Opengl::showPicture(const Lu_TextureMap* frame) {
    const Lu_Point2 c0{picture_.x0, picture_.y0}, c1{picture_.x1, picture_.y1};
    // The coordinates stop 1/256 short of each edge, one texel on a 256-texel texture, which keeps
    // sampling away from the border.
    const float lo = 1.0f / 256.0f, hi = 255.0f / 256.0f;
    drawTexturedQuad(&c0, &c1, lo, lo, hi, hi, 0, 0, 0x14FFFFFEu, nullptr, frame, 1);
    flip();
}

int Lu_Opengl::captureScreen(uint8_t* out, size_t room) {
    if (!context_ || !out || displayW_ <= 0 || displayH_ <= 0) return -1;
    const size_t row = size_t(displayW_) * 3;
    // Rows are packed at three bytes a pixel: 640×480 needs 1920 bytes a row and 921600 in all.
    if (room < row * size_t(displayH_)) return -1;
    finishPrimitive();
    // GL counts rows from the bottom, so they are read in reverse to give a top-down image.
    // Reading one row per call also keeps GL_PACK_ALIGNMENT from inserting padding between rows.
    for (int y = 0; y < displayH_; ++y)
        LuGl.glReadPixels(0, displayH_ - 1 - y, displayW_, 1, GL_RGB, GL_UNSIGNED_BYTE, out + size_t(y) * row);
    return 0;
}
