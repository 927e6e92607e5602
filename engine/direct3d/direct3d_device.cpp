// The Direct3D device: set-up, display modes, surfaces, presentation, gamma, pixel reads and
// screen capture.
#include "engine/direct3d/direct3d_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/host.h"
#include "engine/texture.h"
#include "foundation/errors.h"
#include "platform/display_mode.h"

namespace {

constexpr const char* kInitCaption = "Lu_Direct3D::DDInitialize()";
constexpr const char* kModeCaption = "Lu_Direct3D::DDSetMode()";
// The mode set by open and by setVideoMode(0), whatever resolution the options hold.
constexpr int kInterfaceWidth = 640, kInterfaceHeight = 480;
// Stops the counting pass in enumerateModes, which also keeps each list index within the int16_t
// that chosenIndex_ is stored through.
constexpr int kMaxModes = 1024;
constexpr int kKeyToggleFilter = 79;  // 'O'

void Trace(sg::Result r) { DebugTrace("%s", Lu_Direct3D::errorText(r).c_str()); }

// Setting the pointer to null makes a repeated call do nothing, so the release functions can run
// on a half-built set of objects.
template <typename T>
void Release(T*& object) {
    if (object) object->release();
    object = nullptr;
}

// Precision loss and position of a channel mask.
void Channel(uint32_t mask, uint16_t* loss, uint16_t* pos) {
    // For a green mask of 0x07E0, shift ends at 5 and bits at 6, giving a loss of 2 and a position
    // of 5. A mask of 0 skips the loops, as the first needs a set bit to stop, and gives loss 8
    // and position 0.
    int shift = 0, bits = 0;
    if (mask) {
        while (!((mask >> shift) & 1)) ++shift;
        while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
    }
    *loss = uint16_t(bits >= 8 ? 0 : 8 - bits);
    *pos = uint16_t(shift);
}

}  // namespace

Lu_Direct3D::Lu_Direct3D() = default;

Lu_Direct3D::~Lu_Direct3D() {
    // open can return early with LU_ERR_MEMORY, so any of these blocks may be missing and is
    // tested before it is freed.
    for (Lu_D3DPolygon*& list : polygonLists_) {
        if (list) FreeEngineBlock(list);
        list = nullptr;
    }
    if (vertices_) FreeEngineBlock(vertices_);
    if (additiveLines_) FreeEngineBlock(additiveLines_);
    if (opaqueLines_) FreeEngineBlock(opaqueLines_);
    if (modes_) FreeEngineBlock(modes_);
    vertices_ = nullptr;
    additiveLines_ = opaqueLines_ = nullptr;
    modes_ = nullptr;
    for (Lu_D3DVertex*& batch : batches_) {
        if (batch) FreeEngineBlock(batch);
        batch = nullptr;
    }
    releaseSurfaces();
    warehouse_.dispose();
}

void Lu_Direct3D::modeFatal() { ReportEngineError(kModeCaption, "%s", "Unable to set video mode"); }

// ---- opening ----

int Lu_Direct3D::open(Lu_ScreenDesc* screen, void* setupArg) {
    if (!screen || !setupArg) return LU_ERR_PARAMETERS;
    auto* setup = static_cast<Lu_DeviceSetup*>(setupArg);
    screenW_ = screen->widthF;
    screenH_ = screen->heightF;
    plat::ShowMouseCursor(false);
    DDInitialize(setup);
    if (screenW_ == 0.0f || screenH_ == 0.0f) return LU_ERR_SCREEN;

    sg::Identity id;
    // Cleared first, so that a failed identity call falls back to 16-bit depth.
    depthCard24_ = false;
    if (driver_->identity(&id) == sg::SG_OK)
        depthCard24_ = id.vendorId == 0x10DE && (id.deviceId == 0x0020 || (id.deviceId >= 0x0028 && id.deviceId <= 0x00FF));
    // Must be settled before DDSetMode, because createDepthBuffer looks for exactly this many
    // bits.
    options_.depthBits = depthCard24_ ? 24 : 16;

    // Only recorded here: the call below sets the interface mode, and setVideoMode(1) compares
    // these sizes with the current ones to decide whether a rebuild is needed.
    options_.modeWidth = uint32_t(screen->width);
    options_.modeHeight = uint32_t(screen->height);
    videoMode_ = 0;
    if (DDSetMode(kInterfaceWidth, kInterfaceHeight, int(options_.colourBits)) != 0) modeFatal();
    // DDSetMode reads the real depth back from the primary surface, and it may differ from the
    // depth asked for.
    options_.colourBits = uint32_t(curBits_);
    // A device that cannot be made leaves nothing to draw with: the open fails.
    if (!createDevice()) return LU_ERR_INIT_HARDWARE;
    // The order matters: surveyCaps asks the new device, enumerateModes needs caps_.render32 to
    // judge 32-bit modes, and chooseFeatures combines caps_ with the options and curBits_.
    surveyCaps();
    enumerateModes();
    chooseFeatures();
    initStates();

    additiveLines_ = static_cast<Lu_D3DVertex*>(AllocEngineBlock(int32_t(sizeof(Lu_D3DVertex)) * kLuD3DLineCapacity));
    opaqueLines_ = static_cast<Lu_D3DVertex*>(AllocEngineBlock(int32_t(sizeof(Lu_D3DVertex)) * kLuD3DLineCapacity));
    // A memory failure here or below leaves the earlier blocks in their members, where the
    // destructor finds and frees them.
    if (!additiveLines_ || !opaqueLines_) return LU_ERR_MEMORY;
    for (int i = 0; i < kLuD3DBatches; ++i) {
        batches_[i] = static_cast<Lu_D3DVertex*>(AllocEngineBlock(int32_t(sizeof(Lu_D3DVertex)) * kLuD3DBatchVertices));
        if (!batches_[i]) return LU_ERR_MEMORY;
        batchIds_[i] = -1;
    }
    for (Lu_D3DPolygon*& list : polygonLists_) {
        list = static_cast<Lu_D3DPolygon*>(AllocEngineBlock(int32_t(sizeof(Lu_D3DPolygon)) * kLuMaxFramePolygons));
        if (!list) return LU_ERR_MEMORY;
    }
    vertices_ = static_cast<Lu_D3DArrayVertex*>(
        AllocEngineBlock(int32_t(sizeof(Lu_D3DArrayVertex)) * kLuMaxFrameVertices));
    if (!vertices_) return LU_ERR_MEMORY;

    fetch_ = screen->fetch;
    release_ = screen->release;
    if (!warehouse_.setUp(this, int(setup->textureSlots))) return LU_ERR_MEMORY;
    warehouse_.surveyFormats(device_);
    // options_ is a copy, so the mode has to be written back for the caller to see it in its own
    // set-up.
    setup->modeWidth = options_.modeWidth;
    setup->modeHeight = options_.modeHeight;

    plat::FocusWindow(window_);
    return LU_OK;
}

void Lu_Direct3D::DDInitialize(const Lu_DeviceSetup* setup) {
    window_ = setup->window;
    // Copies the whole run of option fields that starts at dithering, so options_ and that part of
    // Lu_DeviceSetup must keep the same order, types and size. A field added to one has to be
    // added to the other.
    std::memcpy(&options_, &setup->dithering, sizeof options_);
    sg::GpuSystem& sys = system();

    // Adapter n: the n-th adapter (from 0) on which a driver, its latest interface and its
    // identity can all be had; beyond the last, the last adapter with an identifier seen.
    bool useId = false;
    sg::AdapterId chosen = 0;
    // With videoCard 0 the search is skipped and CreateDriver gets a null identifier.
    if (options_.videoCard != 0) {
        int counter = options_.videoCard;
        bool lastHasId = false;
        sg::AdapterId lastId = 0;
        bool found = false;
        sg::EnumerateDrivers(sys, [&](bool hasId, sg::AdapterId id, const char*) {
            // Noted before the adapter is tried, so the fallback can be one that fails a step
            // below.
            if (hasId) {
                lastHasId = true;
                lastId = id;
            }
            sg::Driver* first = nullptr;
            if (sg::CreateDriver(sys, hasId ? &id : nullptr, &first) != sg::SG_OK) return true;
            sg::Driver* latest = nullptr;
            sg::Result r = first->queryLatest(&latest);
            // The search holds its own references and releases them as it goes; the chosen adapter
            // is opened afresh after the search.
            first->release();
            if (r != sg::SG_OK) return true;
            sg::Identity identity;
            r = latest->identity(&identity);
            latest->release();
            if (r != sg::SG_OK) return true;
            char description[128];
            // The precision of 127 leaves room for the terminator and ends the read there, even if
            // the driver's text is longer.
            std::snprintf(description, sizeof description, "%.127s", identity.description);
            DebugTrace("Display adapter: %s\n", description);
            // Adapters that failed a step have returned already and are not counted. With
            // videoCard 1, the first usable adapter lowers the counter to 0 and the second is
            // taken; returning false then ends the enumeration.
            if (counter == 0) {
                found = true;
                useId = hasId;
                chosen = id;
                return false;
            }
            --counter;
            return true;
        });
        if (!found) {
            useId = lastHasId;
            chosen = lastId;
        }
    }

    sg::Driver* first = nullptr;
    sg::Result r = sg::CreateDriver(sys, useId ? &chosen : nullptr, &first);
    if (r == sg::SG_ERR_OUTOFMEMORY) ReportEngineError(kInitCaption, "%s", "Not enough memory for DirectDraw Init");
    if (r != sg::SG_OK) ReportEngineError(kInitCaption, "%s", "Error initializing DirectDraw");
    // Set before any mode is, so that releaseSurfaces restores the display even if set-up stops
    // before or inside DDSetMode.
    displayModeChanged_ = true;
    r = first->queryLatest(&driver_);
    first->release();
    if (r != sg::SG_OK) ReportEngineError(kInitCaption, "%s", "DirectX 6.0 required");
    // DirectDraw grants mode changes and flipping primary surfaces to an exclusive full-screen
    // owner, so this has to precede DDSetMode.
    r = driver_->setCooperativeLevel(window_, sg::kCoopExclusive | sg::kCoopFullScreen);
    if (r == sg::SG_ERR_OUTOFMEMORY)
        ReportEngineError(kInitCaption, "%s", "Not enough memory to set cooperative level");
    if (r != sg::SG_OK) ReportEngineError(kInitCaption, "%s", "Unable to obtain DirectDraw exclusive access");
    if (driver_->query3D(&d3d_) != sg::SG_OK) ReportEngineError(kInitCaption, "%s", "Can't get the D3D interface");
}

// ---- modes and surfaces ----

void Lu_Direct3D::createDepthBuffer() {
    sg::PixelFormatDesc format;
    bool found = false;
    d3d_->enumDepthFormats([&](const sg::PixelFormatDesc& f) {
        // The flags must equal kPfDepth exactly, so a format that carries any further flag is
        // passed over even when its bit count fits.
        if (f.flags == sg::kPfDepth && f.bits == int(options_.depthBits)) {
            format = f;
            found = true;
            return false;
        }
        return true;
    });
    // Going without a depth buffer is allowed: DDSetMode then leaves featDepth_ at 0, and
    // viewportClear drops the depth flag.
    if (!found) {
        DebugTrace("No exact %u-bit depth format: no depth buffer\n", options_.depthBits);
        return;
    }
    sg::SurfaceDesc desc;
    desc.kind = sg::SurfaceKind::Depth;
    desc.width = curW_;
    desc.height = curH_;
    desc.format = format;
    desc.caps = sg::kSurfVideoMemory;
    if (sg::Result r = driver_->createSurface(desc, &depth_); r != sg::SG_OK) {
        Trace(r);
        depth_ = nullptr;
    }
}

// Returns 0 when the mode and its surfaces stand, or -1 at the first step that fails. A failure
// can leave some objects made, so releaseModeObjects must run before another try, as the loop in
// setVideoMode does. The features that depend on surfaces are cleared first and set only once
// their surface works.
int Lu_Direct3D::DDSetMode(int width, int height, int bits) {
    curW_ = width;
    curH_ = height;
    ScreenWidth = width;
    ScreenHeight = height;
    featDepth_ = 0;
    featTriple_ = 0;
    Release(viewport_);
    if (sg::Result r = d3d_->createViewport(&viewport_); r != sg::SG_OK) {
        Trace(r);
        return -1;
    }
    if (sg::Result r = driver_->setDisplayMode(width, height, bits); r != sg::SG_OK) {
        Trace(r);
        return -1;
    }
    // Takes its size from curW_ and curH_, set above; it is attached further down, once the back
    // buffer exists.
    if (options_.depthBuffer) createDepthBuffer();

    sg::SurfaceDesc desc;
    desc.kind = sg::SurfaceKind::Primary;
    desc.caps = sg::kSurfVideoMemory | sg::kSurf3DDevice;
    // Starting from an error sends control into the single-back-buffer branch both when triple
    // buffering is off and when its surface could not be made.
    sg::Result r = sg::SG_ERR_GENERIC;
    if (options_.tripleBuffer) {
        desc.backBuffers = 2;
        r = driver_->createSurface(desc, &primary_);
        if (r == sg::SG_OK) featTriple_ = 1;
        else Trace(r);
    }
    if (r != sg::SG_OK) {
        desc.backBuffers = 1;
        if ((r = driver_->createSurface(desc, &primary_)) != sg::SG_OK) {
            Trace(r);
            return -1;
        }
    }
    if ((r = primary_->attachedBackBuffer(&backBuffer_)) != sg::SG_OK) {
        Trace(r);
        return -1;
    }
    sg::PixelFormatDesc format;
    primary_->pixelFormat(&format);
    // The format is read back from the surface, as the request need not be met exactly. At 24 bits
    // the mode is accepted, but readPixel then answers white and captureScreen returns -1.
    if (format.bits != 16 && format.bits != 24 && format.bits != 32) return -1;
    curBits_ = format.bits;
    Channel(format.red, &layout_.redLoss, &layout_.redPos);
    Channel(format.green, &layout_.greenLoss, &layout_.greenPos);
    Channel(format.blue, &layout_.blueLoss, &layout_.bluePos);
    layout_.redMask = format.red;
    layout_.greenMask = format.green;
    layout_.blueMask = format.blue;
    // A failed attachment is only traced: featDepth_ stays 0 and the mode still counts as set.
    if (depth_) {
        if ((r = backBuffer_->attach(depth_)) == sg::SG_OK) featDepth_ = 1;
        else Trace(r);
    }
    return 0;
}

// Needs the back buffer and viewport of a successful DDSetMode, since the device renders into the
// one and through the other.
bool Lu_Direct3D::createDevice() {
    if (sg::Result r = d3d_->createDevice(backBuffer_, &device_); r != sg::SG_OK) {
        Trace(r);
        device_ = nullptr;
        return false;
    }
    // In Direct3D a viewport has to belong to a device before its data can be set or it can be
    // made current, hence this order.
    device_->addViewport(viewport_);
    sg::ViewportData data;
    data.x = data.y = 0;
    data.width = curW_;
    data.height = curH_;
    data.clipX = data.clipY = 0.0f;
    data.clipWidth = float(curW_);
    data.clipHeight = float(curH_);
    data.minZ = 0.0f;
    data.maxZ = 1.0f;
    viewport_->setData(data);
    device_->setCurrentViewport(viewport_);
    return true;
}

void Lu_Direct3D::surveyCaps() {
    caps_ = Lu_D3DCaps{};
    sg::DeviceCaps dc;
    sg::DriverCaps ddc;
    if (device_) device_->caps(&dc);
    driver_->caps(&ddc);
    caps_.dithering = (dc.raster & sg::kRasterDither) != 0;
    caps_.wBuffer = (dc.raster & sg::kRasterWBuffer) != 0;
    caps_.antialiasSortDependent = (dc.raster & sg::kRasterAntialiasSortDependent) != 0;
    caps_.antialiasSortIndependent = (dc.raster & sg::kRasterAntialiasSortIndependent) != 0;
    caps_.mipLodBias = (dc.raster & sg::kRasterMipLodBias) != 0;
    // A device reporting only "never", only "always" or nothing has no useful alpha test; any
    // other value counts as having one.
    caps_.alphaTest = dc.alphaCompare != sg::kCmpNever && dc.alphaCompare != sg::kCmpAlways && dc.alphaCompare != 0;
    caps_.alphaGreater = (dc.alphaCompare & sg::kCmpGreater) != 0;
    caps_.alphaGreaterEqual = (dc.alphaCompare & sg::kCmpGreaterEqual) != 0;
    caps_.bilinear = (dc.textureFilter & sg::kFilterLinear) != 0;
    caps_.trilinear = (dc.textureFilter & sg::kFilterLinearMipLinear) != 0;
    caps_.extraMipFilters =
        (dc.textureFilter & (sg::kFilterMipNearest | sg::kFilterMipLinear | sg::kFilterLinearMipNearest)) != 0;
    caps_.specularGouraud = (dc.shade & sg::kShadeSpecularGouraudRgb) != 0;
    caps_.depth16 = (dc.depthBitDepths & sg::kBitDepth16) != 0;
    caps_.render32 = (dc.renderBitDepths & sg::kBitDepth32) != 0;
    caps_.agpMemory = (ddc.caps2 & sg::kCaps2NonLocalVideoMemory) != 0;
    caps_.primaryGamma = (ddc.caps2 & sg::kCaps2PrimaryGamma) != 0;
    caps_.totalMemory = ddc.totalVideoMemory;
    caps_.freeMemory = ddc.freeVideoMemory;
    // The sense is inverted: a result of 0 from the warehouse means that palettized textures can
    // be used.
    caps_.palettized = warehouse_.hasPalettizedFormat(device_) == 0;
    caps_.depthCard24 = depthCard24_;

    DebugTrace("Capability Catalog Begin\n");
    const std::pair<const char*, uint8_t> rows[] = {
        {"dithering", caps_.dithering}, {"W-buffer", caps_.wBuffer},
        {"antialias sort dependent", caps_.antialiasSortDependent},
        {"antialias sort independent", caps_.antialiasSortIndependent}, {"trilinear", caps_.trilinear},
        {"bilinear", caps_.bilinear}, {"specular Gouraud", caps_.specularGouraud},
        {"alpha greater-or-equal", caps_.alphaGreaterEqual}, {"alpha greater", caps_.alphaGreater},
        {"alpha test", caps_.alphaTest}, {"16-bit depth", caps_.depth16}, {"AGP memory", caps_.agpMemory},
        {"primary gamma", caps_.primaryGamma}, {"mip-map LOD bias", caps_.mipLodBias},
        {"extra mip-map filters", caps_.extraMipFilters}, {"palettized textures", caps_.palettized},
        {"32-bit rendering", caps_.render32}, {"24-bit depth card", caps_.depthCard24}};
    for (const auto& [name, on] : rows) DebugTrace("  %s: %s\n", name, on ? "yes" : "no");
    DebugTrace("  video memory: %u total, %u free\n", caps_.totalMemory, caps_.freeMemory);
    DebugTrace("Capability Catalog End\n");
}

void Lu_Direct3D::enumerateModes() {
    // Sizes above 0xFFFF are refused because Lu_D3DMode stores them in 16 bits. An 800 x 600 mode
    // passes at 16 bits, passes at 32 only if the device renders 32-bit, and fails at 24.
    auto accepted = [this](const sg::DisplayModeDesc& m) {
        return (m.flags & sg::kPfRGB) && m.width >= 640 && m.height >= 480 && m.width <= 0xFFFF &&
               m.height <= 0xFFFF && (m.bits == 16 || (m.bits == 32 && caps_.render32));
    };
    int count = 0;
    driver_->enumDisplayModes([&](const sg::DisplayModeDesc& m) {
        if (accepted(m)) ++count;
        // The first pass only counts, so that one block of the right size can be allocated; the
        // second applies the same test and fills it.
        return count < kMaxModes;
    });
    if (modes_) FreeEngineBlock(modes_);
    modes_ = nullptr;
    modeCount_ = 0;
    if (count > 0) {
        modes_ = static_cast<Lu_D3DMode*>(AllocEngineBlock(int32_t(sizeof(Lu_D3DMode)) * count));
        // Without the block modeCount_ stays 0: getModeList gives an empty text, and
        // setVideoMode(1) ends in modeFatal if it has to change mode.
        if (modes_) {
            driver_->enumDisplayModes([&](const sg::DisplayModeDesc& m) {
                if (accepted(m))
                    modes_[modeCount_++] = Lu_D3DMode{uint16_t(m.width), uint16_t(m.height), uint16_t(m.bits)};
                // Stops at the counted number, so the block is not overrun if the driver lists
                // more modes the second time.
                return modeCount_ < count;
            });
        }
    }
    DebugTrace("Depth-buffer formats:\n");
    d3d_->enumDepthFormats([](const sg::PixelFormatDesc& f) {
        DebugTrace("  flags %#x, %d bits\n", f.flags, f.bits);
        return true;
    });
}

void Lu_Direct3D::chooseFeatures() {
    // Depends on the current colour depth, which is one reason to run this again after each mode
    // change: the same option gives dithering at 16 bits and none at 32.
    featDither_ = options_.dithering && caps_.dithering && curBits_ == 16;
    featBilinear_ = options_.bilinear && caps_.bilinear;
    featTrilinear_ = options_.trilinear && caps_.trilinear;
    featPalettized_ = options_.palTextures && caps_.palettized;
    featSecondPassSpecular_ = options_.secondPassSpecular != 0;
    // The second pass wins when both kinds of specular are asked for, so its flag has to be
    // settled on the line before.
    featDeviceSpecular_ = caps_.specularGouraud && options_.deviceSpecular && !featSecondPassSpecular_;
    featAntialias_ = options_.antialias && (caps_.antialiasSortDependent || caps_.antialiasSortIndependent);
    // Prefers the sort-independent kind. The value is 1 even when the device has neither kind, so
    // it means something only while featAntialias_ is set.
    antialiasMode_ = caps_.antialiasSortIndependent ? 2 : 1;
}


// Drops what belongs to one display mode but keeps driver_ and d3d_, which DDSetMode needs to
// build the next. The viewport is taken off the device while both still exist.
void Lu_Direct3D::releaseModeObjects() {
    if (device_) {
        if (viewport_) device_->deleteViewport(viewport_);
        Release(device_);
    }
    Release(viewport_);
    Release(depth_);
    Release(backBuffer_);
    Release(primary_);
}

void Lu_Direct3D::releaseSurfaces() {
    if (device_) device_->setTexture(0, nullptr);
    if (device_ && viewport_) device_->deleteViewport(viewport_);
    Release(device_);
    // Has to happen while driver_ is alive, so it comes before the releases below; clearing the
    // flag keeps a second call from restoring again.
    if (displayModeChanged_ && driver_) {
        driver_->restoreDisplayMode();
        displayModeChanged_ = false;
    }
    Release(viewport_);
    Release(depth_);
    Release(backBuffer_);
    Release(primary_);
    Release(d3d_);
    Release(driver_);
}

// Mode 0 is the fixed interface size and mode 1 the chosen one; other values change nothing. A
// switch tears down the objects of the old mode, builds new ones and then sets the device state
// again. Nothing is rebuilt when the wanted mode is already up.
void Lu_Direct3D::setVideoMode(int mode) {
    if (!driver_ || !d3d_) return;
    if (mode == 0) {
        if (curW_ == kInterfaceWidth && curH_ == kInterfaceHeight) return;
        flip();
        // Must come before releaseModeObjects, because unbinding the texture needs the old device.
        flushTextures();
        releaseModeObjects();
        driver_->restoreDisplayMode();
        if (DDSetMode(kInterfaceWidth, kInterfaceHeight, curBits_) != 0) modeFatal();
        videoMode_ = 0;
    } else if (mode == 1) {
        // Placed before the early return, so the cursors are reset even when the mode stays as it
        // is.
        warehouse_.resetCursors();
        // A changed feature forces a rebuild at the same size, since the depth buffer and triple
        // buffering are decided inside DDSetMode.
        if (int(options_.modeWidth) == curW_ && int(options_.modeHeight) == curH_ && !featuresChanged_) return;
        featuresChanged_ = false;
        flip();
        flushTextures();
        releaseModeObjects();
        driver_->restoreDisplayMode();
        // An empty list has no mode to set.
        if (modeCount_ == 0) modeFatal();
        // With five modes, an index of 7 becomes 4 and an index of -1 becomes 0.
        int index = std::clamp(int(chosenIndex_), 0, modeCount_ - 1);
        // Steps down the list until a mode works: if 4 fails, 3 is tried, and so on to 0, where
        // failure is fatal. Each failed try may have made some surfaces, which are released before
        // the next.
        while (DDSetMode(modes_[index].width, modes_[index].height, modes_[index].bits) != 0) {
            releaseModeObjects();
            if (index == 0) modeFatal();
            --index;
        }
        // Stores the mode that was really set, which may lie lower in the list than the one
        // chosen, so the next size comparison is made against the truth.
        chosenIndex_ = int16_t(index);
        options_.modeWidth = modes_[index].width;
        options_.modeHeight = modes_[index].height;
        options_.colourBits = modes_[index].bits;
        videoMode_ = 1;
    } else {
        return;
    }
    ++rebuilds_;
    createDevice();
    // Features are chosen before initStates because curBits_ may have changed with the mode.
    chooseFeatures();
    initStates();
    // The ramp was set through the old primary surface, so the stored gamma is applied again
    // through the new one.
    setGamma(gamma_);
}

// Changes only the options and marks them as changed; the next setVideoMode(1) rebuilds the mode
// with them.
void Lu_Direct3D::setFeature(int feature, int value) {
    featuresChanged_ = true;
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
        // An index outside the list leaves the resolution alone, but the change mark set above
        // stays.
        if (value >= 0 && value < modeCount_) {
            options_.modeWidth = modes_[value].width;
            options_.modeHeight = modes_[value].height;
            options_.colourBits = modes_[value].bits;
            chosenIndex_ = int16_t(value);
        }
        break;
    default: break;
    }
}

void Lu_Direct3D::setFeatureText(int feature, const char* text) {
    featuresChanged_ = true;
    if (feature != LU_FEATURE_RESOLUTION) return;
    Lu_DisplayMode m{};
    const int index = findModeText(text, &m);
    // Text that matches no listed mode keeps the earlier choice.
    if (index < 0) return;
    options_.modeWidth = uint32_t(m.width);
    options_.modeHeight = uint32_t(m.height);
    options_.colourBits = uint32_t(m.bits);
    chosenIndex_ = int16_t(index);
}

void Lu_Direct3D::getModeList(std::string& out) {
    out.clear();
    char line[48];
    for (int i = 0; i < modeCount_; ++i) {
        // The longest line, such as 65535x65535x32 with its newline, takes 15 characters and fits
        // the buffer easily.
        std::snprintf(line, sizeof line, "%ix%ix%i\n", modes_[i].width, modes_[i].height, modes_[i].bits);
        out += line;
    }
}

void Lu_Direct3D::onKey(int key) {
    if (key != kKeyToggleFilter) return;
    // Flips the active feature and not the option, so the next chooseFeatures returns to what the
    // option says.
    featBilinear_ = !featBilinear_;
    if (!device_) return;
    const uint32_t filter = featBilinear_ ? sg::kTexFilterLinear : sg::kTexFilterPoint;
    device_->setTextureStageState(0, sg::kStageMinFilter, filter);
    device_->setTextureStageState(0, sg::kStageMagFilter, filter);
}

// Unbinds the texture before the warehouse releases it, and resets currentTexture_ so that the
// record does not outlive the binding. The null tests let it run without a device.
void Lu_Direct3D::flushTextures() {
    if (device_) device_->setTexture(0, nullptr);
    currentTexture_ = -1;
    if (d3d_) d3d_->evictManagedTextures();
    warehouse_.releaseAll();
}

// A null pointer leaves that setting as it was.
void Lu_Direct3D::setQuality(const int* blend, const int* shading, const int* texturing, const int* specular) {
    if (blend) qualityBlend_ = *blend;
    if (shading) qualityShading_ = *shading;
    if (texturing) qualityTexturing_ = *texturing;
    if (specular) qualitySpecular_ = *specular;
}



// ---- frames ----

void Lu_Direct3D::endScene() {
    // Does nothing when no scene is open, so flip, readPixel and captureScreen can call it each
    // time before they touch the buffers.
    if (inScene_ && device_) device_->endScene();
    inScene_ = false;
}

void Lu_Direct3D::flip() {
    if (!primary_) return;
    endScene();
    // The first try does not wait. If the hardware is still busy with an earlier flip, the second
    // try waits for it; if the surface was lost, it is restored and this flip is not repeated.
    sg::Result r = primary_->flip(0);
    if (r == sg::SG_ERR_SURFACELOST) {
        if (sg::Result rr = primary_->restore(); rr != sg::SG_OK) Trace(rr);
    } else if (r == sg::SG_ERR_WASSTILLDRAWING) {
        if ((r = primary_->flip(sg::kFlipWait)) != sg::SG_OK) Trace(r);
    } else if (r != sg::SG_OK) {
        Trace(r);
    }
}

void Lu_Direct3D::viewportClear(const sg::PixelRect& rect, uint32_t colour, bool target, bool depth) {
    if (!viewport_ || !device_) return;
    // Swaps red and blue, as colour has red in its low byte and the clear value has it in bits 16
    // to 23: 0x0000FF becomes 0xFFFF0000.
    const uint32_t argb = 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    // Asking for a depth clear has no effect unless a depth buffer is attached. Depth is cleared
    // to 1.0, the maxZ of the viewport.
    const uint32_t flags = (target ? uint32_t(sg::kClearTarget) : 0u) | (depth && featDepth_ ? uint32_t(sg::kClearDepth) : 0u);
    if (flags) viewport_->clear(1, &rect, flags, argb, 1.0f);
}

void Lu_Direct3D::clearScreen(uint32_t colour) { viewportClear(sg::PixelRect{0, 0, curW_, curH_}, colour, true, true); }



int Lu_Direct3D::beginPicture(uint32_t colour, const Lu_Rect* rect) {
    if (rect) picture_ = *rect;
    pictureMode_ = true;
    clearScreen(colour);
    // Each buffer of the flip chain has to be cleared, or an old image would return on a later
    // flip. Two clears cover the front and back buffers, and a third is needed with triple
    // buffering.
    flip();
    clearScreen(colour);
    if (featTriple_) {
        flip();
        clearScreen(colour);
    }
    return kLuPixel565;
}

int Lu_Direct3D::beginPictureWithImage(uint32_t imageId, const Lu_Rect* rect) {
    if (rect) picture_ = *rect;
    pictureMode_ = true;
    drawImage(0.0f, 0.0f, imageId, 0, nullptr, 0);
    // Brings the next buffer to the back so that it gets the image too, as in beginPicture.
    flip();
    drawImage(0.0f, 0.0f, imageId, 0, nullptr, 0);
    if (featTriple_) {
        flip();
        drawImage(0.0f, 0.0f, imageId, 0, nullptr, 0);
    }
    return kLuPixel565;
}

void Lu_Direct3D::showPicture(const Lu_TextureMap* frame) {
    const Lu_Point2 c0{picture_.x0, picture_.y0}, c1{picture_.x1, picture_.y1};
    // Insets the texture coordinates by one texel on a 256-texel map, which keeps filtering from
    // reaching past the edge.
    const float lo = 1.0f / 256.0f, hi = 255.0f / 256.0f;
    drawTexturedQuad(&c0, &c1, lo, lo, hi, hi, 0, 0, uint32_t(kLuPictureTextureId), nullptr, frame, 1);
    flip();
}

// ---- pixels, capture and gamma ----

Lu_Color Lu_Direct3D::pixelToColor(uint32_t pixel) const {
    auto channel = [pixel](uint32_t mask, uint16_t pos, uint16_t loss) {
        uint32_t v = ((pixel & mask) >> pos) << loss;
        // Adds half of the lost step so that the result lies mid-range: a 5-bit 31 gives 248 + 4 =
        // 252, and 0 gives 4. A loss of 0 is skipped, as it would shift by -1.
        if (loss) v += 1u << (loss - 1);
        return uint8_t(v);
    };
    return Lu_Color{channel(layout_.redMask, layout_.redPos, layout_.redLoss),
                    channel(layout_.greenMask, layout_.greenPos, layout_.greenLoss),
                    channel(layout_.blueMask, layout_.bluePos, layout_.blueLoss)};
}

uint32_t Lu_Direct3D::readPixel(float x, float y) {
    constexpr uint32_t kWhite = 0xFFFFFF;
    // Rounds to the nearest pixel for coordinates from 0 up, so 10.4 reads pixel 10 and 10.5 reads
    // pixel 11.
    const int xi = int(x + 0.5f), yi = int(y + 0.5f);
    if (float(xi) < clip_.left || float(xi) >= clip_.right || float(yi) < clip_.top || float(yi) >= clip_.bottom)
        return kWhite;
    if (!backBuffer_) return kWhite;
    endScene();
    // Locks this one pixel, so lock.bits already points at it and no pitch is needed.
    const sg::PixelRect rect{xi, yi, xi + 1, yi + 1};
    sg::LockInfo lock;
    if (sg::Result r = backBuffer_->lock(&rect, &lock); r != sg::SG_OK) {
        Trace(r);
        return kWhite;
    }
    // Stays white at 24 bits, which neither branch below reads.
    uint32_t colour = kWhite;
    if (curBits_ == 16) {
        uint16_t p;
        std::memcpy(&p, lock.bits, 2);
        colour = pixelToColor(p).packed();
    } else if (curBits_ == 32) {
        uint32_t p;
        std::memcpy(&p, lock.bits, 4);
        colour = pixelToColor(p).packed();
    }
    backBuffer_->unlock();
    return colour;
}

int Lu_Direct3D::captureScreen(uint8_t* out, size_t room) {
    if (!backBuffer_ || !out) return -1;
    endScene();
    sg::LockInfo lock;
    if (sg::Result r = backBuffer_->lock(nullptr, &lock); r != sg::SG_OK) {
        Trace(r);
        return -1;
    }
    const int w = ScreenWidth, h = ScreenHeight;
    // A 32-bit screen is written as three bytes per pixel and a 16-bit one as 565 words, so 640 x
    // 480 needs 921600 or 614400 bytes of room.
    const size_t bytes = curBits_ == 32 ? 3 : 2;
    const bool fits = curBits_ != 24 && w > 0 && h > 0 && w <= backBuffer_->width() && h <= backBuffer_->height() &&
                      room >= size_t(w) * size_t(h) * bytes;
    // The buffer is locked by now, so the refusal has to unlock it before it returns.
    if (!fits) {
        backBuffer_->unlock();
        return -1;
    }
    const bool is565 = layout_.redMask == 0xF800 && layout_.greenMask == 0x07E0 && layout_.blueMask == 0x001F;
    for (int y = 0; y < h; ++y) {
        // Surface rows can be padded, so the source steps by pitch while the output rows are
        // packed tight.
        const uint8_t* src = lock.bits + size_t(y) * size_t(lock.pitch);
        uint8_t* dst = out + size_t(y) * size_t(w) * bytes;
        if (curBits_ == 32) {
            for (int x = 0; x < w; ++x) {
                uint32_t p;
                std::memcpy(&p, src + 4 * x, 4);
                // Writes red first, then green and blue: with a red mask of 0xFF0000, pixel
                // 0x00336699 gives 0x33, 0x66, 0x99.
                dst[3 * x] = uint8_t((p & layout_.redMask) >> layout_.redPos);
                dst[3 * x + 1] = uint8_t((p & layout_.greenMask) >> layout_.greenPos);
                dst[3 * x + 2] = uint8_t((p & layout_.blueMask) >> layout_.bluePos);
            }
        } else if (is565) {
            std::memcpy(dst, src, size_t(w) * 2);
        } else {
            for (int x = 0; x < w; ++x) {
                uint16_t p;
                std::memcpy(&p, src + 2 * x, 2);
                // Other 16-bit layouts are widened to eight bits and packed again as 565. A full
                // 5-bit green of 31 becomes 252 and then 63, so full stays full.
                const Lu_Color c = pixelToColor(p);
                const uint16_t word = uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
                std::memcpy(dst + 2 * x, &word, 2);
            }
        }
    }
    backBuffer_->unlock();
    return 0;
}

void Lu_Direct3D::setGamma(float gamma) {
    // Returns before gamma_ is stored, so without gamma support the old value stays.
    if (!caps_.primaryGamma || !primary_) return;
    // A gamma of 0 or below has no ramp.
    if (!(gamma > 0.0f)) return;
    // Kept even if the control cannot be had below, so that setVideoMode applies it to the next
    // primary surface.
    gamma_ = gamma;
    sg::GammaControl* control = nullptr;
    if (sg::Result r = primary_->gammaControl(&control); r != sg::SG_OK) {
        Trace(r);
        return;
    }
    sg::GammaRamp ramp{};
    for (int i = 0; i < 256; ++i) {
        // Gamma 1 gives entry i the value 256 i, so the last is 65280. Gamma 2 lifts the middle:
        // entry 64 comes to about 32767.75 and is stored as 32767, against 16384 at gamma 1.
        const double v = 65535.0 * std::pow(256.0 * i / 65535.0, 1.0 / double(gamma));
        // The small allowance keeps exact products (gamma 1: 256 i) from truncating one below.
        const uint16_t entry = uint16_t(std::min(65535.0, std::floor(v + 1e-7)));
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry;
    }
    if (sg::Result r = control->setRamp(ramp); r != sg::SG_OK) Trace(r);
    // Reached whether or not the ramp was accepted, so the control's reference is given back in
    // both cases.
    control->release();
}
