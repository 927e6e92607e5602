// The Direct3D-shaped layer of the software GPU.
#include "platform/softgpu/d3d_layer.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/display_mode.h"

namespace sg {

namespace {

// Models a display driver as reference-counted objects built from a list of adapter descriptions.
// A caller creates a driver for an adapter, sets the cooperative level and display mode, creates
// the primary chain, takes its back buffer and makes a device that draws into it. A flip then
// advances the chain shared by both surfaces and hands the new front buffer to the presenter.
// Surfaces and devices hold a reference to their driver, so it outlives them. Many calls consult
// the adapter's fault settings first, which can make them fail on demand.
std::string ModeText(int w, int h, int bits) {
    char text[48];
    std::snprintf(text, sizeof text, "%dx%dx%d", w, h, bits);
    return text;
}

PixelFormatDesc ColourFormat(uint32_t flags, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    PixelFormatDesc f;
    f.flags = flags;
    f.bits = bits;
    f.red = r;
    f.green = g;
    f.blue = b;
    f.alpha = a;
    return f;
}

// The frame-buffer layout of a texture or depth format; false for one the layer cannot hold.
bool LayoutOf(const PixelFormatDesc& f, PixelLayout* out) {
    // These formats appear in the adapter's texture list but have no storage layout, so creating a
    // surface with one fails with an invalid pixel format.
    if (f.flags & (kPfFourCC | kPfLuminance | kPfBumpMap)) return false;
    // Depth formats are judged by flag and bit count alone, before any colour mask is looked at;
    // only 16 and 24 bits are held.
    if (f.flags & kPfDepth) {
        if (f.bits == 16) *out = PixelLayout::Depth16;
        else if (f.bits == 24) *out = PixelLayout::Depth24;
        else return false;
        return true;
    }
    if (f.flags & kPfPalette8) {
        *out = PixelLayout::Pal8;
        return true;
    }
    // The alpha layout needs both the alpha flag and the mask 0x8000; with either one absent the
    // same colour masks give plain RGB555.
    if (f.bits == 16 && f.red == 0x7C00 && f.green == 0x03E0 && f.blue == 0x001F) {
        *out = (f.flags & kPfAlphaPixels) && f.alpha == 0x8000 ? PixelLayout::ARGB1555 : PixelLayout::RGB555;
        return true;
    }
    if (f.bits == 16 && f.red == 0xF800 && f.green == 0x07E0 && f.blue == 0x001F) {
        *out = PixelLayout::RGB565;
        return true;
    }
    return false;
}

// Replacing in place keeps one entry per state, so the first match found by GetState is also the
// newest value.
void SetState(std::vector<std::pair<uint32_t, uint32_t>>& states, uint32_t state, uint32_t value) {
    for (auto& s : states)
        if (s.first == state) {
            s.second = value;
            return;
        }
    states.emplace_back(state, value);
}

// A state that was never set reads as 0, the same as one set to 0.
uint32_t GetState(const std::vector<std::pair<uint32_t, uint32_t>>& states, uint32_t state) {
    for (const auto& s : states)
        if (s.first == state) return s.second;
    return 0;
}

}  // namespace

AdapterConfig DefaultAdapter(AdapterId id, int display, const std::string& displayName) {
    AdapterConfig a;
    a.id = id;
    a.display = display;
    std::snprintf(a.identity.description, sizeof a.identity.description, "Software rasterizer on %s",
                  displayName.c_str());
    // Three sizes at two depths give six modes, in the order 640x480x16, 640x480x32, 800x600x16
    // and so on; enumeration reports them in this order.
    for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}})
        for (int bits : {16, 32}) a.modes.push_back(DisplayModeDesc{w, h, bits, kPfRGB});
    a.caps.raster = 0;
    // These are the alpha comparisons that the drawing half translates by name.
    a.caps.alphaCompare = kCmpGreater | kCmpGreaterEqual | kCmpAlways;
    a.caps.textureFilter = kFilterNearest | kFilterLinear;
    a.caps.shade = kShadeSpecularGouraudRgb;
    a.caps.depthBitDepths = kBitDepth16 | kBitDepth24;
    a.caps.renderBitDepths = kBitDepth16 | kBitDepth32;
    a.driverCaps.caps2 = kCaps2PrimaryGamma;
    // 64 << 20 is 67,108,864 bytes. Creating surfaces does not lower the free figure.
    a.driverCaps.totalVideoMemory = a.driverCaps.freeVideoMemory = 64u << 20;
    PixelFormatDesc pal;
    pal.flags = kPfPalette8;
    pal.bits = 8;
    PixelFormatDesc fourcc;
    fourcc.flags = kPfFourCC;
    fourcc.fourCC = 0x31545844u;  // "DXT1"
    PixelFormatDesc lum = ColourFormat(kPfLuminance, 8, 0xFF, 0, 0, 0);
    PixelFormatDesc bump = ColourFormat(kPfBumpMap, 16, 0xFF, 0xFF00, 0, 0);
    // The order is what enumeration reports. Storable formats are mixed with ones LayoutOf
    // refuses, so a caller has to choose by flags and masks and not by position.
    a.textureFormats = {pal,
                        ColourFormat(kPfRGB | kPfAlphaPixels, 16, 0x7C00, 0x03E0, 0x001F, 0x8000),
                        fourcc,
                        lum,
                        ColourFormat(kPfRGB, 16, 0xF800, 0x07E0, 0x001F, 0),
                        bump};
    PixelFormatDesc d16;
    d16.flags = kPfDepth;
    d16.bits = 16;
    // The depth mask travels in the red field.
    d16.red = 0xFFFF;
    PixelFormatDesc d24 = d16;
    d24.bits = 24;
    d24.red = 0xFFFFFF;
    a.depthFormats = {d16, d24};
    return a;
}

// The pointer leads into the adapter vector, and each driver keeps a reference of this kind for
// life. Adding or removing adapters while a driver exists could leave it dangling.
AdapterConfig* GpuSystem::find(AdapterId id) {
    for (AdapterConfig& a : adapters)
        if (a.id == id) return &a;
    return nullptr;
}

// The list is filled only while it is empty. If the first call comes before SDL video is
// initialised, one generic adapter is stored and stays, so call this after initialisation to get
// one adapter per display.
GpuSystem& GpuSystem::shared() {
    static GpuSystem system;
    if (system.adapters.empty()) {
        const int displays = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetNumVideoDisplays() : 0;
        // SDL reports an error as a negative count, which takes the same path as no displays.
        if (displays <= 0) {
            system.adapters.push_back(DefaultAdapter(0, 0, "the primary display"));
        } else {
            for (int i = 0; i < displays; ++i) {
                const char* name = SDL_GetDisplayName(i);
                char fallback[32];
                std::snprintf(fallback, sizeof fallback, "display %d", i + 1);
                // The id equals the display index, so the first display gets id 0, the primary. A
                // missing or empty name becomes a number counted from one: index 0 gives "display
                // 1".
                system.adapters.push_back(DefaultAdapter(AdapterId(i), i, name && *name ? name : fallback));
            }
        }
    }
    return system;
}

int Object::release() {
    // The count is kept in a local because the member is gone once the object deletes itself.
    const int left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Adapter 0 is reported as having no id, which marks it as the primary. A callback that returns
// false ends the enumeration.
void EnumerateDrivers(GpuSystem& system,
                      const std::function<bool(bool hasId, AdapterId id, const char* description)>& callback) {
    system.log("EnumerateDrivers");
    for (const AdapterConfig& a : system.adapters)
        if (!callback(a.id != 0, a.id, a.identity.description)) return;
}

// Tries each adapter by creating a driver, asking for the latest interface and reading its
// identity. An adapter that fails any step is skipped, and the callback returns true in every case
// so the rest are still tried.
std::vector<AdapterEntry> UsableAdapters(GpuSystem& system) {
    std::vector<AdapterEntry> list;
    EnumerateDrivers(system, [&](bool hasId, AdapterId id, const char*) {
        Driver* first = nullptr;
        if (CreateDriver(system, hasId ? &id : nullptr, &first) != SG_OK) return true;
        Driver* latest = nullptr;
        const Result r = first->queryLatest(&latest);
        // The first reference can go before the result is checked: on success the query has added
        // its own reference, and on failure nothing else is left to release.
        first->release();
        if (r != SG_OK) return true;
        Identity identity;
        // The description is cut to 127 characters.
        if (latest->identity(&identity) == SG_OK)
            list.push_back(AdapterEntry{hasId, id, std::string(identity.description).substr(0, 127)});
        latest->release();
        return true;
    });
    return list;
}

Result CreateDriver(GpuSystem& system, const AdapterId* id, Driver** out) {
    *out = nullptr;
    system.log(id ? "CreateDriver " + std::to_string(*id) : std::string("CreateDriver primary"));
    // A null id means adapter 0. The lookup comes before the fault check, so an unknown id is
    // reported as such.
    AdapterConfig* a = system.find(id ? *id : 0);
    if (!a) return SG_ERR_INVALIDDIRECTDRAWGUID;
    if (a->faults.createDriver != SG_OK) return a->faults.createDriver;
    *out = new Driver(system, *a);
    return SG_OK;
}

// ---- driver ----

Driver::Driver(GpuSystem& system, AdapterConfig& adapter) : system_(&system), adapter_(&adapter) {}
Driver::~Driver() = default;

// Hands back this same object with one more reference, so the caller must release both the old and
// the new pointer.
Result Driver::queryLatest(Driver** out) {
    *out = nullptr;
    system_->log("Driver::queryLatest");
    if (adapter_->faults.noLatestInterface) return SG_ERR_UNSUPPORTED;
    addRef();
    *out = this;
    return SG_OK;
}

Result Driver::identity(Identity* out) {
    system_->log("Driver::identity");
    if (adapter_->faults.noIdentity) return SG_ERR_GENERIC;
    *out = adapter_->identity;
    return SG_OK;
}

Result Driver::setCooperativeLevel(uint32_t window, uint32_t flags) {
    system_->log("Driver::setCooperativeLevel " + std::to_string(flags));
    if (adapter_->faults.cooperativeLevel != SG_OK) return adapter_->faults.cooperativeLevel;
    window_ = window;
    // Exclusive full screen happens on the adapter's own display.
    if ((flags & kCoopFullScreen) && window) plat::MoveWindowToDisplay(window, adapter_->display);
    // The driver makes its own presenter once, and only when the system supplies none.
    if (!system_->presenter && !ownPresenter_) ownPresenter_ = std::make_unique<SdlPresenter>(window);
    return SG_OK;
}

// The system's presenter takes precedence over the driver's own. The result is null when there is
// neither, as before the first successful setCooperativeLevel, so callers test it.
Presenter* Driver::presenter() { return system_->presenter ? system_->presenter : ownPresenter_.get(); }

Result Driver::query3D(Renderer3D** out) {
    *out = nullptr;
    system_->log("Driver::query3D");
    if (adapter_->faults.no3D) return SG_ERR_NODIRECTDRAWHW;
    *out = new Renderer3D(this);
    return SG_OK;
}

// Stopping early from the callback is a normal end and still returns success.
Result Driver::enumDisplayModes(const std::function<bool(const DisplayModeDesc&)>& callback) {
    system_->log("Driver::enumDisplayModes");
    for (const DisplayModeDesc& m : adapter_->modes)
        if (!callback(m)) break;
    return SG_OK;
}

// The mode is recorded only after the fault list, the mode list and the presenter have all
// accepted it, so a failed change keeps the earlier one. Primary surfaces take their size and
// layout from the recorded mode, so set it before creating them.
Result Driver::setDisplayMode(int width, int height, int bits) {
    system_->log("Driver::setDisplayMode " + ModeText(width, height, bits));
    // A failing mode with 0 bits matches every depth: 800x600x0 refuses both 800x600x16 and
    // 800x600x32.
    for (const DisplayModeDesc& f : adapter_->faults.failingModes)
        if (f.width == width && f.height == height && (f.bits == 0 || f.bits == bits)) return SG_ERR_UNSUPPORTEDMODE;
    const bool listed = std::any_of(adapter_->modes.begin(), adapter_->modes.end(), [&](const DisplayModeDesc& m) {
        return m.width == width && m.height == height && m.bits == bits;
    });
    if (!listed) return SG_ERR_INVALIDMODE;
    Presenter* p = presenter();
    // With no presenter yet, the mode is simply recorded.
    if (p && !p->setDisplayMode(width, height, bits)) return SG_ERR_GENERIC;
    modeW_ = width;
    modeH_ = height;
    modeBits_ = bits;
    return SG_OK;
}

Result Driver::restoreDisplayMode() {
    system_->log("Driver::restoreDisplayMode");
    if (Presenter* p = presenter()) p->restoreDisplayMode();
    return SG_OK;
}

Result Driver::caps(DriverCaps* out) {
    system_->log("Driver::caps");
    *out = adapter_->driverCaps;
    return SG_OK;
}

// The 16-bit layout is the adapter's choice; any depth other than 16 or 24 gets the 32-bit layout.
PixelLayout Driver::modeLayout() const {
    if (modeBits_ == 16) return adapter_->sixteenBitLayout;
    if (modeBits_ == 24) return PixelLayout::RGB888;
    return PixelLayout::XRGB8888;
}

// Makes primary, depth and texture surfaces. A back buffer cannot be created by itself: it comes
// from the primary's attachedBackBuffer, so that kind ends in the invalid-caps result.
Result Driver::createSurface(const SurfaceDesc& desc, Surface** out) {
    *out = nullptr;
    Faults& f = adapter_->faults;
    switch (desc.kind) {
    case SurfaceKind::Primary: {
        system_->log("Driver::createSurface primary " + std::to_string(desc.backBuffers));
        if (desc.backBuffers < 1 || desc.backBuffers > 2) return SG_ERR_INVALIDPARAMS;
        if (f.refuseChain || (desc.backBuffers == 2 && f.refuseTripleChain)) return SG_ERR_OUTOFVIDEOMEMORY;
        Surface* s = new Surface(this, SurfaceKind::Primary);
        s->chain_ = std::make_shared<Surface::Chain>();
        // The bound is inclusive because the front buffer is part of the chain: two back buffers
        // make three frame buffers.
        for (int i = 0; i <= desc.backBuffers; ++i)
            s->chain_->buffers.emplace_back(modeW_, modeH_, modeLayout(), adapter_->pitchAlign);
        *out = s;
        return SG_OK;
    }
    case SurfaceKind::Depth:
    case SurfaceKind::Texture: {
        const bool texture = desc.kind == SurfaceKind::Texture;
        system_->log(std::string("Driver::createSurface ") + (texture ? "texture " : "depth ") +
                     std::to_string(desc.width) + "x" + std::to_string(desc.height));
        // The fault counts down: a value of 2 refuses the next two textures and lets the third
        // through.
        if (texture && f.textureSurfaceFailures > 0) {
            --f.textureSurfaceFailures;
            return SG_ERR_OUTOFVIDEOMEMORY;
        }
        if (!texture && f.depthSurface != SG_OK) return f.depthSurface;
        PixelLayout layout;
        // The second test ties kind to format: a texture with the depth flag is refused, and so is
        // a depth surface without it.
        if (!LayoutOf(desc.format, &layout) || (texture != !(desc.format.flags & kPfDepth)))
            return SG_ERR_INVALIDPIXELFORMAT;
        // Each side must be from 1 to 4096.
        if (desc.width <= 0 || desc.height <= 0 || desc.width > 4096 || desc.height > 4096)
            return SG_ERR_INVALIDPARAMS;
        Surface* s = new Surface(this, desc.kind);
        s->own_ = FrameBuffer(desc.width, desc.height, layout, adapter_->pitchAlign);
        s->format_ = desc.format;
        // The driver's list holds a plain pointer without a reference, so it does not keep the
        // texture alive; the surface's destructor takes it out again.
        if (texture && (desc.caps & kSurfManaged)) textures_.push_back(s);
        *out = s;
        return SG_OK;
    }
    case SurfaceKind::BackBuffer: break;
    }
    return SG_ERR_INVALIDCAPS;
}

Result Driver::createPalette(const PaletteEntry* entries, Palette** out) {
    *out = nullptr;
    system_->log("Driver::createPalette");
    if (adapter_->faults.paletteFailures > 0) {
        --adapter_->faults.paletteFailures;
        return SG_ERR_OUTOFMEMORY;
    }
    Palette* p = new Palette();
    // The table is copied whole, so the caller must supply every entry but may discard its array
    // afterwards.
    std::memcpy(p->entries, entries, sizeof p->entries);
    *out = p;
    return SG_OK;
}

// ---- surfaces ----

Surface::Surface(Driver* driver, SurfaceKind kind) : driver_(driver), kind_(kind) { driver_->addRef(); }

Surface::~Surface() {
    if (depth_) depth_->release();
    if (palette_) palette_->release();
    // Removing the surface from the driver's list needs the driver alive, so its reference is
    // given up last; that release may destroy the driver.
    auto& list = driver_->textures_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Only the primary owns a reference to the back-buffer surface.
    if (kind_ == SurfaceKind::Primary && backBuffer_) backBuffer_->release();
    driver_->release();
}

// Primary and back buffer are two views of one chain: the front index, and the one after it. With
// three buffers and front 2, the back buffer is (2 + 1) % 3 = 0. The answer changes with each
// flip, so ask again instead of keeping the pointer.
FrameBuffer* Surface::buffer() {
    if (!chain_) return &own_;
    const int n = int(chain_->buffers.size());
    const int at = kind_ == SurfaceKind::BackBuffer ? (chain_->front + 1) % n : chain_->front;
    return &chain_->buffers[size_t(at)];
}

// All buffers of a chain are made with the same size, so the first speaks for the rest.
int Surface::width() const { return chain_ ? chain_->buffers[0].width() : own_.width(); }
int Surface::height() const { return chain_ ? chain_->buffers[0].height() : own_.height(); }
int Surface::chainLength() const { return chain_ ? int(chain_->buffers.size()) : 0; }

Result Surface::lock(const PixelRect* rect, LockInfo* out) {
    *out = LockInfo{};
    driver_->system().log("Surface::lock");
    Faults& f = driver_->adapter().faults;
    if (f.lockFailures > 0) {
        --f.lockFailures;
        return SG_ERR_SURFACEBUSY;
    }
    if (lost_) return SG_ERR_SURFACELOST;
    if (locked_) return SG_ERR_SURFACEBUSY;
    FrameBuffer* b = buffer();
    uint8_t* bits = b->lock(rect);
    // The buffer refuses either because it is already locked or because the rectangle is bad; its
    // lock flag tells which.
    if (!bits) return b->locked() ? SG_ERR_SURFACEBUSY : SG_ERR_INVALIDRECT;
    // The buffer itself is remembered because a flip may change what buffer() returns, and unlock
    // has to reach the one that was locked.
    locked_ = b;
    out->bits = bits;
    out->pitch = b->pitch();
    return SG_OK;
}

Result Surface::unlock() {
    driver_->system().log("Surface::unlock");
    if (!locked_) return SG_ERR_NOTLOCKED;
    locked_->unlock();
    locked_ = nullptr;
    return SG_OK;
}

// Advances the shared front index, so what was the back buffer becomes the front and is presented;
// no pixels are copied within the chain.
Result Surface::flip(uint32_t flags) {
    driver_->system().log(flags & kFlipWait ? "Surface::flip wait" : "Surface::flip");
    if (kind_ != SurfaceKind::Primary) return SG_ERR_NOTFLIPPABLE;
    Faults& f = driver_->adapter().faults;
    if (lost_) return SG_ERR_SURFACELOST;
    if (f.flipsLost > 0) {
        --f.flipsLost;
        // The surface stays lost, refusing locks and flips, until restore is called.
        lost_ = true;
        return SG_ERR_SURFACELOST;
    }
    // A caller that passes the wait flag skips this fault and leaves its count as it is.
    if (f.flipsStillDrawing > 0 && !(flags & kFlipWait)) {
        --f.flipsStillDrawing;
        return SG_ERR_WASSTILLDRAWING;
    }
    if (chain_->buffers[size_t(chain_->front)].locked() || locked_) return SG_ERR_SURFACEBUSY;
    // With three buffers the front goes 0, 1, 2 and back to 0.
    chain_->front = (chain_->front + 1) % int(chain_->buffers.size());
    if (Presenter* p = driver_->presenter()) p->present(chain_->buffers[size_t(chain_->front)]);
    return SG_OK;
}

// Only the lost flag is cleared; the pixels are left as they were.
Result Surface::restore() {
    driver_->system().log("Surface::restore");
    lost_ = false;
    return SG_OK;
}

Result Surface::attachedBackBuffer(Surface** out) {
    *out = nullptr;
    if (kind_ != SurfaceKind::Primary) return SG_ERR_NOTFOUND;
    // The back-buffer surface is made at the first request and then reused. The primary keeps one
    // reference and each caller gets another to release. Sharing the chain by shared_ptr keeps the
    // buffers alive even if the primary goes first.
    if (!backBuffer_) {
        backBuffer_ = new Surface(driver_, SurfaceKind::BackBuffer);
        backBuffer_->chain_ = chain_;
    }
    backBuffer_->addRef();
    *out = backBuffer_;
    return SG_OK;
}

Result Surface::attach(Surface* depth) {
    driver_->system().log("Surface::attach");
    if (!depth || kind_ != SurfaceKind::BackBuffer || depth->kind_ != SurfaceKind::Depth)
        return SG_ERR_CANNOTATTACHSURFACE;
    // Equal sizes let drawing and clearing use the same coordinates in both buffers.
    if (depth->width() != width() || depth->height() != height()) return SG_ERR_CANNOTATTACHSURFACE;
    // A second depth surface is refused, and there is no replacing the first, which is held until
    // this surface is destroyed.
    if (depth_) return SG_ERR_SURFACEALREADYATTACHED;
    depth->addRef();
    depth_ = depth;
    return SG_OK;
}

Result Surface::pixelFormat(PixelFormatDesc* out) {
    // Chain surfaces have no stored description, so one is built from the layout with no alpha
    // mask; others return the format they were created with.
    if (chain_) {
        const PixelLayout layout = chain_->buffers[0].layout();
        const ChannelMasks m = MasksOf(layout);
        *out = ColourFormat(kPfRGB, BitsPerPixel(layout), m.red, m.green, m.blue, 0);
    } else {
        *out = format_;
    }
    return SG_OK;
}

Result Surface::setPalette(Palette* palette) {
    driver_->system().log("Surface::setPalette");
    if (kind_ != SurfaceKind::Texture || own_.layout() != PixelLayout::Pal8) return SG_ERR_NOTPALETTIZED;
    // The new reference is taken before the old one is dropped, so setting the palette already in
    // place cannot destroy it. Null detaches.
    if (palette) palette->addRef();
    if (palette_) palette_->release();
    palette_ = palette;
    return SG_OK;
}

Result Surface::setColourKey(uint32_t low, uint32_t high) {
    driver_->system().log("Surface::setColourKey " + std::to_string(low));
    keyed_ = true;
    keyLow_ = low;
    keyHigh_ = high;
    return SG_OK;
}

// The values are written even when no key was set; only the return value says whether they mean
// anything. Either pointer may be null.
bool Surface::colourKey(uint32_t* low, uint32_t* high) const {
    if (low) *low = keyLow_;
    if (high) *high = keyHigh_;
    return keyed_;
}

// Each call makes a new control, which the caller has to release.
Result Surface::gammaControl(GammaControl** out) {
    *out = nullptr;
    if (kind_ != SurfaceKind::Primary) return SG_ERR_UNSUPPORTED;
    *out = new GammaControl(driver_);
    return SG_OK;
}

Result Surface::queryTexture(Texture** out) {
    *out = nullptr;
    if (kind_ != SurfaceKind::Texture) return SG_ERR_INVALIDSURFACETYPE;
    *out = new Texture(this);
    return SG_OK;
}

// ---- gamma ----

Result GammaControl::setRamp(const GammaRamp& ramp) {
    driver_->system().log("GammaControl::setRamp");
    // The ramp lives in the presenter and not in this object, so gamma cannot be set until there
    // is one.
    Presenter* p = driver_->presenter();
    if (!p) return SG_ERR_NOTINITIALIZED;
    p->setGammaRamp(ramp);
    return SG_OK;
}

Result GammaControl::ramp(GammaRamp* out) {
    Presenter* p = driver_->presenter();
    if (!p) return SG_ERR_NOTINITIALIZED;
    *out = p->gammaRamp();
    return SG_OK;
}

// ---- 3-D interface, device and viewport ----

Result Renderer3D::createViewport(Viewport** out) {
    *out = nullptr;
    driver_->system().log("Renderer3D::createViewport");
    if (driver_->adapter().faults.noViewport) return SG_ERR_OUTOFMEMORY;
    *out = new Viewport();
    return SG_OK;
}

// The target must be a back-buffer surface. As that surface follows the chain, one device goes on
// drawing to the right buffer after each flip.
Result Renderer3D::createDevice(Surface* target, Device3D** out) {
    *out = nullptr;
    driver_->system().log("Renderer3D::createDevice");
    if (driver_->adapter().faults.noDevice) return SG_ERR_NO3D;
    if (!target || target->kind() != SurfaceKind::BackBuffer) return SG_ERR_INVALIDPARAMS;
    *out = new Device3D(driver_, target);
    return SG_OK;
}

Result Renderer3D::enumDepthFormats(const std::function<bool(const PixelFormatDesc&)>& callback) {
    driver_->system().log("Renderer3D::enumDepthFormats");
    for (const PixelFormatDesc& f : driver_->adapter().depthFormats)
        if (!callback(f)) break;
    return SG_OK;
}

// Nothing is unloaded; only the driver's eviction count goes up.
Result Renderer3D::evictManagedTextures() {
    driver_->system().log("Renderer3D::evictManagedTextures");
    ++driver_->evictions;
    return SG_OK;
}

Device3D::Device3D(Driver* d, Surface* target) : driver_(d), target_(target) {
    driver_->addRef();
    target_->addRef();
}

Device3D::~Device3D() {
    for (Viewport* v : viewports_) {
        // A viewport may outlive the device if others hold it. Clearing its back pointer makes a
        // later clear return "not initialised" instead of following a dead device.
        v->device_ = nullptr;
        v->release();
    }
    if (texture_) texture_->release();
    target_->release();
    driver_->release();
}

Result Device3D::caps(DeviceCaps* out) {
    driver_->system().log("Device3D::caps");
    *out = driver_->adapter().caps;
    return SG_OK;
}

Result Device3D::enumTextureFormats(const std::function<bool(const PixelFormatDesc&)>& callback) {
    driver_->system().log("Device3D::enumTextureFormats");
    for (const PixelFormatDesc& f : driver_->adapter().textureFormats)
        if (!callback(f)) break;
    return SG_OK;
}

Result Device3D::addViewport(Viewport* viewport) {
    driver_->system().log("Device3D::addViewport");
    // A viewport belongs to at most one device, so adding it again is refused, even to the same
    // device. The device holds a reference to the viewport, but the back pointer holds none, which
    // avoids a cycle.
    if (!viewport || viewport->device_) return SG_ERR_INVALIDPARAMS;
    viewport->addRef();
    viewport->device_ = this;
    viewports_.push_back(viewport);
    return SG_OK;
}

Result Device3D::deleteViewport(Viewport* viewport) {
    driver_->system().log("Device3D::deleteViewport");
    auto it = std::find(viewports_.begin(), viewports_.end(), viewport);
    if (it == viewports_.end()) return SG_ERR_INVALIDPARAMS;
    viewports_.erase(it);
    // With no current viewport, drawing falls back to the whole target.
    if (current_ == viewport) current_ = nullptr;
    // The back pointer is cleared before the release, which may delete the viewport.
    viewport->device_ = nullptr;
    viewport->release();
    return SG_OK;
}

Result Device3D::setCurrentViewport(Viewport* viewport) {
    driver_->system().log("Device3D::setCurrentViewport");
    // The viewport must have been added first; null is never in the list, so it is refused too.
    if (std::find(viewports_.begin(), viewports_.end(), viewport) == viewports_.end()) return SG_ERR_INVALIDPARAMS;
    current_ = viewport;
    return SG_OK;
}

Result Device3D::beginScene() {
    if (driver_->system().logCalls) driver_->system().log("Device3D::beginScene");
    // Scenes do not nest: a second begin without an end fails and leaves the first one open.
    if (inScene_) return SG_ERR_GENERIC;
    inScene_ = true;
    return SG_OK;
}

Result Device3D::endScene() {
    if (driver_->system().logCalls) driver_->system().log("Device3D::endScene");
    if (!inScene_) return SG_ERR_GENERIC;
    inScene_ = false;
    return SG_OK;
}

Result Device3D::setTexture(int stage, Texture* texture) {
    if (driver_->system().logCalls)
        driver_->system().log(texture ? "Device3D::setTexture" : "Device3D::setTexture none");
    if (stage != 0) return SG_ERR_INVALIDPARAMS;
    // Taking the new reference first keeps a texture alive when it is set again while already
    // current. Null unbinds.
    if (texture) texture->addRef();
    if (texture_) texture_->release();
    texture_ = texture;
    return SG_OK;
}

Result Device3D::setTextureStageState(int stage, uint32_t state, uint32_t value) {
    // Testing the flag here avoids building the message for every state change when call logging
    // is off.
    if (driver_->system().logCalls)
        driver_->system().log("Device3D::setTextureStageState " + std::to_string(state) + " " + std::to_string(value));
    if (stage != 0) return SG_ERR_INVALIDPARAMS;
    // The two filters have members of their own; the other states index the table, and the range
    // test keeps that index in bounds.
    if (state == kStageMagFilter) magFilter_ = value;
    else if (state == kStageMinFilter) minFilter_ = value;
    else if (state >= kStageColourOp && state <= kStageMipFilter) stageTable_[state] = value;
    else return SG_ERR_INVALIDPARAMS;
    return SG_OK;
}

// Where the setter reports an error, the getter returns 0 for a stage or state it does not know.
uint32_t Device3D::textureStageState(int stage, uint32_t state) const {
    if (stage != 0) return 0;
    if (state == kStageMagFilter) return magFilter_;
    if (state == kStageMinFilter) return minFilter_;
    return state >= kStageColourOp && state <= kStageMipFilter ? stageTable_[state] : 0;
}

Result Device3D::setRenderState(uint32_t state, uint32_t value) {
    if (driver_->system().logCalls)
        driver_->system().log("Device3D::setRenderState " + std::to_string(state) + " " + std::to_string(value));
    // Low state numbers index a table directly; higher ones go to a searched list, so no state
    // number is refused.
    if (state < kRenderStateSlots) renderTable_[state] = value;
    else SetState(renderStates_, state, value);
    return SG_OK;
}

uint32_t Device3D::OtherState(const std::vector<std::pair<uint32_t, uint32_t>>& states, uint32_t state) {
    return GetState(states, state);
}

// Nothing is passed on to the device: the next draw or clear reads the new values.
Result Viewport::setData(const ViewportData& data) {
    data_ = data;
    return SG_OK;
}

// Clears only the listed rectangles, so a count of 0 succeeds and clears nothing.
Result Viewport::clear(int count, const PixelRect* rects, uint32_t flags, uint32_t argb, float depth) {
    if (!device_) return SG_ERR_NOTINITIALIZED;
    device_->driver()->system().log("Viewport::clear " + std::to_string(count));
    if (count < 0 || (count > 0 && !rects)) return SG_ERR_INVALIDPARAMS;
    Surface* target = device_->target();
    FrameBuffer* colour = target->buffer();
    Surface* depthSurface = target->attachedDepth();
    const PixelRect view{data_.x, data_.y, data_.x + data_.width, data_.y + data_.height};
    // The colour is packed once in the target's own layout, and the alpha byte of the argument is
    // not used.
    const uint32_t packed = PackColour(colour->layout(), uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb));
    for (int i = 0; i < count; ++i) {
        // Each rectangle is cut to the viewport: edges 0 to 800 against a view of 0 to 640 leave 0
        // to 640.
        const PixelRect r{std::max(rects[i].left, view.left), std::max(rects[i].top, view.top),
                          std::min(rects[i].right, view.right), std::min(rects[i].bottom, view.bottom)};
        if (flags & kClearTarget) colour->fill(r, packed);
        if ((flags & kClearDepth) && depthSurface) {
            FrameBuffer* z = depthSurface->buffer();
            // The depth value is packed for the depth buffer's own layout, as 16-bit and 24-bit
            // buffers store it differently.
            z->fill(r, PackDepth(z->layout(), depth));
        }
    }
    return SG_OK;
}

}  // namespace sg
