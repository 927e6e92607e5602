// The Glide device's library, set-up, modes and frame operations.
#include <cstring>

#include "engine/glide/glide_device.h"
#include "engine/host.h"
#include "platform/system.h"

namespace {

// Loads the Glide library at run time, opens its window and runs the frame operations: clears,
// flips, palettes, read-back and full-screen pictures. open goes through library, window, texture
// memory, palettes and arrays in that order, and undoes the earlier steps when a later one fails.
// After that library_ serves as the sign that the pointers in api_ may be called. screen_ and
// setup_ keep the current settings, from which resume and setVideoMode build the window anew.
// setFeature only records a change, which takes effect at the next setVideoMode.
constexpr const char* kLibraryName = "glide2x.dll";

// ARGB of a packed colour (R | G << 8 | B << 16).
uint32_t Argb(uint32_t packed) {
    return 0xFF000000u | (packed & 0xFF) << 16 | (packed & 0xFF00) | ((packed >> 16) & 0xFF);
}

}  // namespace

// Room for a full queue is taken once, so order_ need not grow while it holds no more than that.
Lu_Glide::Lu_Glide() { order_.reserve(kLuGlideQueueCapacity); }

Lu_Glide::~Lu_Glide() {
    // Glide is shut down before the library is unloaded, because these calls go through pointers
    // into it.
    if (library_) closeGlide();
    if (queue_) FreeEngineBlock(queue_);
    if (vertices_) FreeEngineBlock(vertices_);
    queue_ = nullptr;
    vertices_ = nullptr;
    unloadLibrary();
    palMan_.dispose();
    mm_.dispose();
}

int Lu_Glide::loadLibrary() {
    library_ = plat::OpenLibrary(kLibraryName);
    if (!library_) return LU_ERR_LIBRARY;
    void* found[44];
    // All 44 names must resolve, including those not bound below; a single missing one unloads the
    // library and fails the load.
    for (int i = 0; i < 44; ++i) {
        found[i] = plat::FindSymbol(library_, sg::kGlideEntryNames[i]);
        if (!found[i]) {
            unloadLibrary();
            return LU_ERR_ENTRY_POINT;
        }
    }
    // The cast takes its type from the slot, so the compiler cannot notice a wrong index: each
    // number must be the position of that function in kGlideEntryNames.
    auto bind = [&](auto& slot, int index) { slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(found[index]); };
    bind(api_.depthBufferMode, 0);
    bind(api_.depthBufferFunction, 1);
    bind(api_.depthMask, 2);
    bind(api_.lfbReadRegion, 3);
    bind(api_.texClampMode, 4);
    bind(api_.sstWinClose, 5);
    bind(api_.aaDrawLine, 8);
    bind(api_.aaDrawTriangle, 9);
    bind(api_.texDownloadTable, 10);
    bind(api_.drawTriangle, 11);
    bind(api_.alphaBlendFunction, 14);
    bind(api_.alphaCombine, 15);
    bind(api_.constantColorValue, 16);
    bind(api_.colorCombine, 17);
    bind(api_.chromakeyMode, 18);
    bind(api_.cullMode, 19);
    bind(api_.drawPoint, 21);
    bind(api_.drawLine, 24);
    bind(api_.sstQueryBoards, 25);
    bind(api_.sstSelect, 26);
    bind(api_.glideInit, 28);
    bind(api_.glideShutdown, 29);
    bind(api_.sstWinOpen, 31);
    bind(api_.texMipMapMode, 32);
    bind(api_.texCombine, 33);
    bind(api_.texFilterMode, 34);
    bind(api_.chromakeyValue, 35);
    bind(api_.gammaCorrectionValue, 36);
    bind(api_.bufferClear, 37);
    bind(api_.bufferSwap, 38);
    bind(api_.texMinAddress, 39);
    bind(api_.texMaxAddress, 40);
    bind(api_.texTextureMemRequired, 41);
    bind(api_.texSource, 42);
    bind(api_.texDownloadMipMap, 43);
    // The managers keep a pointer to the table and make their calls through it, so they must have
    // it before their init.
    mm_.useApi(&api_);
    palMan_.useApi(&api_);
    return LU_OK;
}

void* Lu_Glide::allocateArray(int32_t bytes) { return AllocEngineBlock(bytes); }

void Lu_Glide::unloadLibrary() {
    if (library_) plat::CloseLibrary(library_);
    library_ = nullptr;
}

void Lu_Glide::closeGlide() {
    if (!library_) return;
    // The window closes before Glide shuts down. library_ stays set, which lets resume or
    // setVideoMode open a window again without a reload.
    api_.sstWinClose();
    api_.glideShutdown();
}

void Lu_Glide::forgetApplied() {
    // -1 and the false flags stand for an unknown board state, so the next mode change is sent and
    // not skipped as already applied.
    blend_ = shading_ = texture_ = -1;
    depthWrite_ = -1;
    depthFunction_ = -1;
    constantKnown_ = chromaModeKnown_ = chromaValueKnown_ = false;
}

int Lu_Glide::open(Lu_ScreenDesc* screen, void* setup) {
    if (!screen || !setup) return LU_ERR_PARAMETERS;
    const auto* given = static_cast<const Lu_GlideSetup*>(setup);
    if (given->magic != kGlideSetupMagic) return LU_ERR_MAGIC;
    if (int r = loadLibrary(); r != LU_OK) return r;
    screen_ = *screen;
    setup_ = *given;
    // Depth and triple buffering exclude each other and depth wins; setFeature keeps the same
    // rule.
    if (setup_.depthBuffer) setup_.tripleBuffer = 0;
    // Mode 0 makes openWindow choose 640x480, even for a screen described as 800x600.
    videoMode_ = 0;
    if (int r = openWindow(screen_, setup_); r != LU_OK) {
        // Unloading is enough here: openWindow fails either before glideInit or after its own
        // glideShutdown. Later failures have an open window and go through fail.
        unloadLibrary();
        return r;
    }
    auto fail = [&](int code) {
        closeGlide();
        unloadLibrary();
        return code;
    };
    if (screen_.widthF == 0.0f || screen_.heightF == 0.0f) return fail(LU_ERR_SCREEN);
    if (int r = mm_.init(setup_.textureSlots); r != LU_OK) return fail(r);
    palMan_.init(setup_.textureSlots);
    fetch_ = screen->fetch;
    release_ = screen->release;
    queue_ = static_cast<Lu_GlidePolygon*>(allocateArray(int32_t(kLuGlideQueueCapacity * sizeof(Lu_GlidePolygon))));
    vertices_ = static_cast<Lu_GlideVertexEntry*>(
        allocateArray(int32_t(kLuGlideVertexCapacity * sizeof(Lu_GlideVertexEntry))));
    if (!queue_ || !vertices_) {
        // One of the two allocations may have succeeded, so each is checked and freed on its own.
        // mm_ is disposed here because fail only closes Glide and the library.
        if (queue_) FreeEngineBlock(queue_);
        if (vertices_) FreeEngineBlock(vertices_);
        queue_ = nullptr;
        vertices_ = nullptr;
        mm_.dispose();
        return fail(LU_ERR_MEMORY);
    }
    applyModes(0, 0, 0);
    return LU_OK;
}

int Lu_Glide::openWindow(const Lu_ScreenDesc& screen, Lu_GlideSetup& setup) {
    int32_t resolution;
    int w, h;
    // An 800x600 screen gets its own resolution only when videoMode_ is not 0; other sizes are
    // refused in that case.
    if ((screen.width == 640 && screen.height == 480) || videoMode_ == 0) {
        resolution = sg::GR_RESOLUTION_640x480, w = 640, h = 480;
    } else if (screen.width == 800 && screen.height == 600) {
        resolution = sg::GR_RESOLUTION_800x600, w = 800, h = 600;
    } else {
        return LU_ERR_RESOLUTION;
    }
    sg::GrBoardCount boards{0};
    api_.sstQueryBoards(&boards);
    if (boards.boards < 1) return LU_ERR_NO_HARDWARE;
    api_.glideInit();
    api_.sstSelect(0);
    bool opened = false;
    auto winOpen = [&](int buffers) {
        return api_.sstWinOpen(setup.window, resolution, sg::GR_REFRESH_60Hz, sg::GR_COLORFORMAT_ARGB,
                               sg::GR_ORIGIN_UPPER_LEFT, buffers, 1) != 0;
    };
    if (setup.tripleBuffer) {
        opened = winOpen(3);
        // setup is the caller's own object, so the fallback to two buffers is remembered when the
        // window is opened again.
        if (!opened) setup.tripleBuffer = 0;
    }
    // Two buffers are tried when three were not wanted or not granted. A failure shuts Glide down
    // here, so the caller need not.
    if (!opened && !winOpen(2)) {
        api_.glideShutdown();
        return LU_ERR_INIT_HARDWARE;
    }
    api_.cullMode(sg::GR_CULL_DISABLE);
    api_.texMipMapMode(sg::GR_TMU0, sg::GR_MIPMAP_NEAREST, 0);
    api_.texCombine(sg::GR_TMU0, sg::GR_COMBINE_FUNCTION_LOCAL, sg::GR_COMBINE_FACTOR_ZERO,
                    sg::GR_COMBINE_FUNCTION_ZERO, sg::GR_COMBINE_FACTOR_ZERO, 0, 0);
    api_.alphaCombine(sg::GR_COMBINE_FUNCTION_LOCAL, sg::GR_COMBINE_FACTOR_ONE, sg::GR_COMBINE_LOCAL_ITERATED,
                      sg::GR_COMBINE_OTHER_ITERATED, 0);
    api_.texClampMode(sg::GR_TMU0, sg::GR_TEXTURECLAMP_WRAP, sg::GR_TEXTURECLAMP_WRAP);
    // Filter value 2 means point sampling and any other bilinear, in line with the 1 and 2 that
    // setFeature stores.
    api_.texFilterMode(sg::GR_TMU0,
                       screen.minFilter == 2 ? sg::GR_TEXTUREFILTER_POINT_SAMPLED : sg::GR_TEXTUREFILTER_BILINEAR,
                       screen.magFilter == 2 ? sg::GR_TEXTUREFILTER_POINT_SAMPLED : sg::GR_TEXTUREFILTER_BILINEAR);
    api_.gammaCorrectionValue(screen.gamma);
    if (setup.depthBuffer) {
        api_.depthBufferMode(sg::GR_DEPTHBUFFER_WBUFFER);
        // Depth starts out inactive: each comparison passes and writes are masked until a later
        // state change.
        api_.depthBufferFunction(sg::GR_CMP_ALWAYS);
        api_.depthMask(0);
    }
    api_.constantColorValue(0);
    api_.chromakeyMode(sg::GR_CHROMAKEY_DISABLE);
    api_.chromakeyValue(0);
    constant_ = 0;
    chromaOn_ = false;
    chromaValue_ = 0;
    width_ = w;
    height_ = h;
    ScreenWidth = w;
    ScreenHeight = h;
    setClipWindow(0.0f, float(w), 0.0f, float(h));
    // The window starts from the board's own state: whatever was applied before is sent again.
    forgetApplied();
    return LU_OK;
}

void Lu_Glide::clearScreen(uint32_t colour) {
    if (!library_) return;
    const uint32_t argb = Argb(colour);
    if (!setup_.depthBuffer) {
        api_.bufferClear(argb, 0, 0);
        return;
    }
    // The depth state comes first, because Glide's buffer clear writes depth only while the depth
    // mask is on. 0xFFFF is the farthest value of a w-buffer.
    setDepthState(switchB_ != 0, sg::GR_CMP_ALWAYS);
    api_.bufferClear(argb, 0, 0xFFFF);
}

void Lu_Glide::flip() {
    // Interval 0 swaps without waiting for a vertical retrace.
    if (library_) api_.bufferSwap(0);
}

void Lu_Glide::pause() {
    // Textures do not survive the closing of the window, so their records go too; after resume
    // they have to be downloaded again.
    mm_.dispose();
    if (library_) closeGlide();
}

void Lu_Glide::resume() {
    if (!library_) return;
    // The window must be open before the texture memory is set up. If it fails, mm_ stays
    // disposed.
    if (openWindow(screen_, setup_) != LU_OK) return;
    mm_.init(setup_.textureSlots);
}

// Antialiasing is used only without a depth buffer, whatever the set-up asks for.
void Lu_Glide::enableAntialiasing() { antialias_ = setup_.antialias != 0 && setup_.depthBuffer == 0; }

void Lu_Glide::setRenderSwitches(int flags) {
    // Each switch has an on bit and an off bit, and with neither it keeps its value; on wins over
    // off. Flags 6 turn switchA_ off and switchB_ on.
    if (flags & 3) switchA_ = (flags & 1) ? 1 : 0;
    if (flags & 12) switchB_ = (flags & 4) ? 1 : 0;
}

void Lu_Glide::setVideoMode(int mode) {
    const bool small = screen_.width == 640 && screen_.height == 480;
    // A 640x480 screen has no other resolution to change to, so only a changed feature makes it
    // reopen.
    if (!featuresChanged_ && (small || mode == videoMode_)) return;
    // The height is changed in a copy, so screen_ keeps the full size for a later return to
    // another mode.
    Lu_ScreenDesc copy = screen_;
    if (mode == 0) copy.height = 480;
    closeGlide();
    featuresChanged_ = false;
    // Has to be set before openWindow, which reads it to choose the resolution.
    videoMode_ = mode;
    if (library_) openWindow(copy, setup_);
}

void Lu_Glide::setFeature(int feature, int value) {
    const Lu_GlideSetup before = setup_;
    const int32_t minBefore = screen_.minFilter, magBefore = screen_.magFilter;
    switch (feature) {
    case LU_FEATURE_DEPTH_BUFFER: setup_.depthBuffer = uint32_t(value); break;
    case LU_FEATURE_TRIPLE_BUFFER: setup_.tripleBuffer = uint32_t(value); break;
    case LU_FEATURE_BILINEAR: screen_.minFilter = screen_.magFilter = value ? 1 : 2; break;
    case LU_FEATURE_ANTIALIAS: setup_.antialias = uint32_t(value); break;
    default: break;
    }
    if (setup_.depthBuffer) setup_.tripleBuffer = 0;
    // Compares the result with the state before, so setting a feature to the value it already has
    // does not cause a reopening. A triple buffer cleared by the depth rule counts as a change.
    if (std::memcmp(&before, &setup_, sizeof before) != 0 || minBefore != screen_.minFilter ||
        magBefore != screen_.magFilter)
        featuresChanged_ = true;
}

void Lu_Glide::setPalette(const uint8_t* palette, int keyIndex) {
    if (!palette) {
        globalPalette_ = false;
        return;
    }
    uint32_t table[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = palette + 4 * i;
        table[i] = 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
    if (library_) {
        api_.texDownloadTable(sg::GR_TMU0, sg::GR_TEXTABLE_PALETTE, table);
        // The key is given as a palette index but sent as that entry's colour; the mask keeps the
        // index within the 256 entries.
        chromaValue_ = table[keyIndex & 255];
        api_.chromakeyValue(chromaValue_);
        chromaValueKnown_ = true;
    }
    globalPalette_ = true;
    // The board's palette table has just been overwritten, so palMan_ must not take its last
    // palette as still loaded.
    palMan_.forget();
}

uint32_t Lu_Glide::readPixel(float x, float y) {
    // 0xFFFFFF reports failure and cannot be a pixel that was read: the widened 565 channels reach
    // at most 0xF8, 0xFC and 0xF8.
    if (!(x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom) || !library_) return 0xFFFFFF;
    uint16_t word = 0;
    if (!api_.lfbReadRegion(sg::GR_BUFFER_BACKBUFFER, uint32_t(x), uint32_t(y), 1, 1, 2, &word)) return 0xFFFFFF;
    const uint32_t r = uint32_t(word >> 11 & 31) << 3, g = uint32_t(word >> 5 & 63) << 2, b = uint32_t(word & 31) << 3;
    return r | g << 8 | b << 16;
}

int Lu_Glide::captureScreen(uint8_t* out, size_t room) {
    // The picture is copied as 16-bit pixels without gaps between rows, so 640x480 needs 614400
    // bytes.
    if (!out || !library_ || room < size_t(width_) * size_t(height_) * 2) return -1;
    if (!api_.lfbReadRegion(sg::GR_BUFFER_BACKBUFFER, 0, 0, uint32_t(width_), uint32_t(height_),
                            uint32_t(width_) * 2, out))
        return -1;
    return 0;
}

void Lu_Glide::setGamma(float gamma) {
    // Stored as well as sent, because openWindow applies screen_.gamma again each time.
    screen_.gamma = gamma;
    if (library_) api_.gammaCorrectionValue(gamma);
}

int Lu_Glide::beginPictureWithImage(uint32_t imageId, const Lu_Rect* rect) {
    // Drawn before and after the flip so that both buffers of a double-buffered window hold the
    // image, and later flips by showPicture keep it around the picture.
    drawImage(0.0f, 0.0f, imageId, 0, nullptr, 0);
    flip();
    drawImage(0.0f, 0.0f, imageId, 0, nullptr, 0);
    if (rect) picture_ = *rect;
    return 5;
}

int Lu_Glide::beginPicture(uint32_t colour, const Lu_Rect* rect) {
    clearScreen(colour);
    flip();
    clearScreen(colour);
    // Without a rectangle the previous one stays in force for showPicture.
    if (rect) picture_ = *rect;
    return 5;
}

void Lu_Glide::showPicture(const Lu_TextureMap* frame) {
    const Lu_Point2 c0{picture_.x0, picture_.y0}, c1{picture_.x1, picture_.y1};
    // The coordinates stay 1/256 inside each edge of the frame, one texel on a map 256 wide.
    const float lo = 1.0f / 256.0f, hi = 255.0f / 256.0f;
    drawTexturedQuad(&c0, &c1, lo, lo, hi, hi, 0, 0, 0, nullptr, frame, 0);
    flip();
}
