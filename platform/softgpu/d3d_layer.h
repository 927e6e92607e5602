#pragma once
// The Direct3D-shaped layer of the software GPU: display adapters, a driver object per adapter
// with its display modes and capabilities, surfaces (the flipping chain, its back buffer, depth
// and managed texture surfaces) over memory frame buffers, palettes, colour keys, the gamma
// control, the 3-D interface, the device on a back buffer and its viewport. Every adapter is
// configurable (identity, modes, capabilities, formats, memory) and can be told to fail any call
// the device treats as a failure; a call log (off by default) records what was asked.
//
// How the calls the Direct3D device is written against map onto ours:
//
//   DirectDrawEnumerateExA                  EnumerateDrivers
//   DirectDrawCreate                        CreateDriver
//   QueryInterface(IDirectDraw4)            Driver::queryLatest
//   IDirectDraw4::GetDeviceIdentifier       Driver::identity
//   IDirectDraw4::SetCooperativeLevel       Driver::setCooperativeLevel
//   QueryInterface(IDirect3D3)              Driver::query3D
//   IDirectDraw4::EnumDisplayModes          Driver::enumDisplayModes
//   IDirectDraw4::SetDisplayMode            Driver::setDisplayMode
//   IDirectDraw4::RestoreDisplayMode        Driver::restoreDisplayMode
//   IDirectDraw4::GetCaps                   Driver::caps
//   IDirectDraw4::CreateSurface             Driver::createSurface
//   IDirectDraw4::CreatePalette             Driver::createPalette
//   IDirectDrawSurface4::GetAttachedSurface Surface::attachedBackBuffer
//   IDirectDrawSurface4::AddAttachedSurface Surface::attach
//   IDirectDrawSurface4::GetPixelFormat     Surface::pixelFormat
//   IDirectDrawSurface4::Flip               Surface::flip
//   IDirectDrawSurface4::Restore            Surface::restore
//   IDirectDrawSurface4::Lock / Unlock      Surface::lock / Surface::unlock
//   IDirectDrawSurface4::SetPalette         Surface::setPalette
//   IDirectDrawSurface4::SetColorKey        Surface::setColourKey
//   QueryInterface(IDirectDrawGammaControl) Surface::gammaControl
//   IDirectDrawGammaControl::SetGammaRamp   GammaControl::setRamp
//   QueryInterface(IDirect3DTexture2)       Surface::queryTexture
//   IDirect3D3::CreateViewport              Renderer3D::createViewport
//   IDirect3D3::CreateDevice                Renderer3D::createDevice
//   IDirect3D3::EnumZBufferFormats          Renderer3D::enumDepthFormats
//   IDirect3D3::EvictManagedTextures        Renderer3D::evictManagedTextures
//   IDirect3DDevice3::GetCaps               Device3D::caps
//   IDirect3DDevice3::EnumTextureFormats    Device3D::enumTextureFormats
//   IDirect3DDevice3::AddViewport           Device3D::addViewport
//   IDirect3DDevice3::DeleteViewport        Device3D::deleteViewport
//   IDirect3DDevice3::SetCurrentViewport    Device3D::setCurrentViewport
//   IDirect3DDevice3::BeginScene / EndScene Device3D::beginScene / Device3D::endScene
//   IDirect3DDevice3::SetTexture            Device3D::setTexture
//   IDirect3DDevice3::SetTextureStageState  Device3D::setTextureStageState
//   IDirect3DDevice3::SetRenderState        Device3D::setRenderState
//   IDirect3DDevice3::DrawPrimitive         (the rasterizer's drawing half)
//   IDirect3DDevice3::DrawIndexedPrimitive  (the rasterizer's drawing half)
//   IDirect3DViewport3::SetViewport2        Viewport::setData
//   IDirect3DViewport3::Clear2              Viewport::clear
//   Release                                 Object::release
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/softgpu/framebuffer.h"
#include "platform/softgpu/presenter.h"
#include "platform/softgpu/results.h"

namespace sg {

// An adapter's identifier; 0 is the primary adapter, which is named by no identifier.
using AdapterId = uint32_t;

// Pixel-format flags.
enum : uint32_t {
    kPfRGB = 1,
    kPfPalette8 = 2,
    kPfAlphaPixels = 4,
    kPfFourCC = 8,
    kPfLuminance = 16,
    kPfBumpMap = 32,
    kPfDepth = 64,
};

struct PixelFormatDesc {
    uint32_t flags = 0;
    uint32_t fourCC = 0;
    int bits = 0;
    uint32_t red = 0, green = 0, blue = 0, alpha = 0;  // masks; a depth format's in red
};

struct DisplayModeDesc {
    int width = 0, height = 0, bits = 0;
    uint32_t flags = kPfRGB;  // kPfRGB, or kPfPalette8 for an 8-bit indexed mode
};

// Capability bits of a 3-D device.
enum : uint32_t {
    kRasterDither = 1,
    kRasterWBuffer = 2,
    kRasterAntialiasSortDependent = 4,
    kRasterAntialiasSortIndependent = 8,
    kRasterMipLodBias = 16,
};
enum : uint32_t {
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 4,
    kCmpLessEqual = 8,
    kCmpGreater = 16,
    kCmpNotEqual = 32,
    kCmpGreaterEqual = 64,
    kCmpAlways = 128,
};
enum : uint32_t {
    kFilterNearest = 1,
    kFilterLinear = 2,
    kFilterMipNearest = 4,
    kFilterMipLinear = 8,
    kFilterLinearMipNearest = 16,
    kFilterLinearMipLinear = 32,
};
enum : uint32_t { kShadeSpecularGouraudRgb = 1 };
// Bit depths a device renders or keeps depth in.
enum : uint32_t { kBitDepth16 = 1, kBitDepth24 = 2, kBitDepth32 = 4 };

struct DeviceCaps {
    uint32_t raster = 0, alphaCompare = 0, textureFilter = 0, shade = 0;
    uint32_t depthBitDepths = 0, renderBitDepths = 0;
};

// Driver capability bits (second word).
enum : uint32_t { kCaps2NonLocalVideoMemory = 1, kCaps2PrimaryGamma = 2 };
struct DriverCaps {
    uint32_t caps2 = 0;
    uint32_t totalVideoMemory = 0, freeVideoMemory = 0;
};

struct Identity {
    char description[128] = {};  // at most 127 characters and a closing zero
    uint32_t vendorId = 0, deviceId = 0;
};

// Failures an adapter is told to report. Counters fail that many of the next calls.
struct Faults {
    Result createDriver = SG_OK;      // CreateDriver on this adapter
    bool noLatestInterface = false;   // Driver::queryLatest
    bool noIdentity = false;          // Driver::identity
    Result cooperativeLevel = SG_OK;  // Driver::setCooperativeLevel
    bool no3D = false;                // Driver::query3D
    bool noViewport = false;          // Renderer3D::createViewport
    std::vector<DisplayModeDesc> failingModes;  // Driver::setDisplayMode of these (bits 0: any bits)
    bool refuseTripleChain = false;   // a flipping chain of 2 back buffers
    bool refuseChain = false;         // any flipping chain
    Result depthSurface = SG_OK;      // creating a depth surface
    bool noDevice = false;            // Renderer3D::createDevice
    int flipsLost = 0;                // flips reporting a lost surface (the surface is then lost)
    int flipsStillDrawing = 0;        // flips without the wait flag reporting the last one unfinished
    int lockFailures = 0;             // Surface::lock
    int textureSurfaceFailures = 0;   // creating a texture surface
    int paletteFailures = 0;          // Driver::createPalette
};

struct AdapterConfig {
    AdapterId id = 0;  // 0: the primary adapter
    int display = 0;   // the display it shows on
    Identity identity;
    std::vector<DisplayModeDesc> modes;  // in the order they are enumerated
    DeviceCaps caps;
    DriverCaps driverCaps;
    std::vector<PixelFormatDesc> textureFormats;
    std::vector<PixelFormatDesc> depthFormats;
    PixelLayout sixteenBitLayout = PixelLayout::RGB565;  // of 16-bit display modes
    int pitchAlign = 8;                                  // row alignment of every surface, bytes
    Faults faults;
};

// The software adapter as every display offers it: modes 640x480, 800x600 and 1024x768 at 16
// and 32 bits, 32-bit rendering, depth 16 and 24, textures 8-bit indexed, 1555 and 565 (and
// three formats a format match must pass over), bilinear filtering, specular Gouraud, alpha
// tests greater and greater-or-equal, primary gamma, 64 MB. No dithering, antialiasing,
// W-buffer or trilinear: the same pixels on every machine.
AdapterConfig DefaultAdapter(AdapterId id, int display, const std::string& displayName);

// The adapters and where frames go. The shared system is built from the SDL displays at first
// use: the primary adapter, then one per further display.
class GpuSystem {
public:
    std::vector<AdapterConfig> adapters;
    // Where flips go; null: an SDL presenter on the window given to setCooperativeLevel.
    Presenter* presenter = nullptr;
    bool logCalls = false;
    std::vector<std::string> calls;

    void log(const std::string& call) {
        if (logCalls) calls.push_back(call);
    }
    AdapterConfig* find(AdapterId id);
    static GpuSystem& shared();
};

// Reference-counted objects of the layer: made with one reference, deleted by the last release.
class Object {
public:
    void addRef() { ++refs_; }
    // The references left.
    int release();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

protected:
    Object() = default;
    virtual ~Object() = default;

private:
    int refs_ = 1;
};

class Surface;
class Palette;
class Renderer3D;
class Device3D;
class Viewport;
class Texture;
class GammaControl;

// Calls the callback for each adapter in order: first the primary (hasId false), then the
// others with their ids. A callback answering false stops the walk.
void EnumerateDrivers(GpuSystem& system,
                      const std::function<bool(bool hasId, AdapterId id, const char* description)>& callback);

// An adapter as the launcher lists it and the video-card setting counts it.
struct AdapterEntry {
    bool hasId;
    AdapterId id;
    std::string description;  // at most 127 characters
};
// The adapters on which a driver, its latest interface and its identity can all be had, in
// the order of EnumerateDrivers; the video-card setting n names entry n.
std::vector<AdapterEntry> UsableAdapters(GpuSystem& system);

// Cooperative-level flags.
enum : uint32_t { kCoopExclusive = 1, kCoopFullScreen = 2 };

// Surface kinds and caps.
enum class SurfaceKind : uint8_t { Primary, BackBuffer, Depth, Texture };
enum : uint32_t { kSurfVideoMemory = 1, kSurf3DDevice = 2, kSurfManaged = 4 };

struct SurfaceDesc {
    SurfaceKind kind = SurfaceKind::Primary;
    int width = 0, height = 0;  // of depth and texture surfaces (a primary takes the mode's)
    int backBuffers = 0;        // of a primary flipping chain: 1 or 2
    PixelFormatDesc format;     // of depth and texture surfaces
    uint32_t caps = 0;
};

struct PaletteEntry {
    uint8_t red, green, blue, flags;
};

// The driver object of one adapter.
class Driver : public Object {
public:
    // The driver's latest interface: the same object with a further reference.
    Result queryLatest(Driver** out);
    Result identity(Identity* out);
    Result setCooperativeLevel(uint32_t window, uint32_t flags);
    Result query3D(Renderer3D** out);
    // Each display mode in the adapter's order; a callback answering false stops.
    Result enumDisplayModes(const std::function<bool(const DisplayModeDesc&)>& callback);
    // A mode of the adapter's list; shown through the presenter.
    Result setDisplayMode(int width, int height, int bits);
    Result restoreDisplayMode();
    Result caps(DriverCaps* out);
    Result createSurface(const SurfaceDesc& desc, Surface** out);
    Result createPalette(const PaletteEntry* entries, Palette** out);

    const AdapterConfig& adapter() const { return *adapter_; }
    AdapterConfig& adapter() { return *adapter_; }
    GpuSystem& system() { return *system_; }
    Presenter* presenter();
    int modeWidth() const { return modeW_; }
    int modeHeight() const { return modeH_; }
    int modeBits() const { return modeBits_; }
    PixelLayout modeLayout() const;
    // Managed texture surfaces alive, and how many have been evicted in all.
    int managedTextures() const { return int(textures_.size()); }
    int evictions = 0;

private:
    friend Result CreateDriver(GpuSystem&, const AdapterId*, Driver**);
    friend class Surface;
    friend class Renderer3D;
    Driver(GpuSystem& system, AdapterConfig& adapter);
    ~Driver() override;
    GpuSystem* system_;
    AdapterConfig* adapter_;
    uint32_t window_ = 0;
    std::unique_ptr<Presenter> ownPresenter_;
    int modeW_ = 640, modeH_ = 480, modeBits_ = 32;
    std::vector<Surface*> textures_;  // not owned
};

// A driver on the adapter with that id (null: the primary adapter).
Result CreateDriver(GpuSystem& system, const AdapterId* id, Driver** out);

struct LockInfo {
    uint8_t* bits = nullptr;
    int pitch = 0;
};

// Flip flags.
enum : uint32_t { kFlipWait = 1 };

class Surface : public Object {
public:
    SurfaceKind kind() const { return kind_; }
    int width() const;
    int height() const;
    Result lock(const PixelRect* rect, LockInfo* out);
    Result unlock();
    Result flip(uint32_t flags);
    Result restore();
    bool lost() const { return lost_; }
    Result attachedBackBuffer(Surface** out);
    Result attach(Surface* depth);
    Surface* attachedDepth() const { return depth_; }
    Result pixelFormat(PixelFormatDesc* out);
    Result setPalette(Palette* palette);
    Palette* palette() const { return palette_; }
    Result setColourKey(uint32_t low, uint32_t high);
    // Whether a source colour key is set, and its value.
    bool colourKey(uint32_t* low, uint32_t* high) const;
    Result gammaControl(GammaControl** out);
    Result queryTexture(Texture** out);
    // The pixels: of a primary the buffer on show, of a back buffer the one drawn next.
    FrameBuffer* buffer();
    // The buffers of a flipping chain (front first at creation), for tests.
    int chainLength() const;

private:
    friend class Driver;
    struct Chain {
        std::vector<FrameBuffer> buffers;
        int front = 0;
    };
    Surface(Driver* driver, SurfaceKind kind);
    ~Surface() override;
    Driver* driver_;
    SurfaceKind kind_;
    std::shared_ptr<Chain> chain_;
    FrameBuffer own_;  // depth and texture surfaces
    PixelFormatDesc format_;
    Surface* depth_ = nullptr;
    Surface* backBuffer_ = nullptr;  // of a primary: made on first request, owned
    Palette* palette_ = nullptr;
    bool keyed_ = false;
    uint32_t keyLow_ = 0, keyHigh_ = 0;
    bool lost_ = false;
    FrameBuffer* locked_ = nullptr;
};

class Palette : public Object {
public:
    PaletteEntry entries[256];

private:
    friend class Driver;
    Palette() = default;
};

class GammaControl : public Object {
public:
    Result setRamp(const GammaRamp& ramp);
    Result ramp(GammaRamp* out);

private:
    friend class Surface;
    explicit GammaControl(Driver* driver) : driver_(driver) { driver_->addRef(); }
    ~GammaControl() override { driver_->release(); }
    Driver* driver_;
};

class Texture : public Object {
public:
    Surface* surface() const { return surface_; }

private:
    friend class Surface;
    explicit Texture(Surface* s) : surface_(s) { surface_->addRef(); }
    ~Texture() override { surface_->release(); }
    Surface* surface_;
};

struct ViewportData {
    int x = 0, y = 0, width = 0, height = 0;
    float clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
    float minZ = 0, maxZ = 1;
};

// Clear flags.
enum : uint32_t { kClearTarget = 1, kClearDepth = 2 };

class Viewport : public Object {
public:
    Result setData(const ViewportData& data);
    const ViewportData& data() const { return data_; }
    // Clears rectangles of the device's target to an ARGB colour and / or its depth to depth.
    Result clear(int count, const PixelRect* rects, uint32_t flags, uint32_t argb, float depth);
    Device3D* device() const { return device_; }

private:
    friend class Renderer3D;
    friend class Device3D;
    Viewport() = default;
    ViewportData data_;
    Device3D* device_ = nullptr;  // the device it was added to
};

class Renderer3D : public Object {
public:
    Result createViewport(Viewport** out);
    Result createDevice(Surface* target, Device3D** out);
    Result enumDepthFormats(const std::function<bool(const PixelFormatDesc&)>& callback);
    Result evictManagedTextures();

private:
    friend class Driver;
    explicit Renderer3D(Driver* d) : driver_(d) { driver_->addRef(); }
    ~Renderer3D() override { driver_->release(); }
    Driver* driver_;
};

// Texture-stage states the device sets.
enum : uint32_t { kStageMagFilter = 1, kStageMinFilter = 2 };
enum : uint32_t { kTexFilterPoint = 1, kTexFilterLinear = 2 };
// Further texture-stage states, and their values (0 where a state was never set: the default).
enum : uint32_t {
    kStageColourOp = 3,
    kStageColourArg1,
    kStageColourArg2,
    kStageAlphaOp,
    kStageAlphaArg1,
    kStageTexCoordIndex,
    kStageAddress,
    kStageMipFilter,
};
enum : uint32_t { kOpDefault = 0, kOpDisable = 1, kOpSelectArg1 = 2, kOpModulate = 3 };  // default: modulate
enum : uint32_t { kArgDefault = 0, kArgDiffuse = 1, kArgTexture = 2 };
enum : uint32_t { kAddressDefault = 0, kAddressWrap = 1, kAddressClamp = 2 };  // default: wrap
enum : uint32_t { kTexFilterNone = 0 };  // of the mip filter

// Render states (never set: 0, the default named beside each).
enum : uint32_t {
    kRsAlphaBlendEnable = 1,  // off
    kRsSrcBlend,              // kBlendOne
    kRsDestBlend,             // kBlendZero
    kRsShadeMode,             // Gouraud
    kRsSpecularEnable,        // off
    kRsAntialias,             // off; drawn without antialiasing in any case
    kRsStippleEnable,         // off
    kRsLastPixel,             // off: lines leave out their last pixel
    kRsAlphaTestEnable,       // off
    kRsAlphaFunc,             // kCmpGreater (kCmpGreaterEqual and kCmpAlways also honoured)
    kRsAlphaRef,              // 0
    kRsColourKeyEnable,       // off: a texture's source colour key is used only when on
    kRsZEnable,               // off
    kRsZWriteEnable,          // off
    kRsZFunc,                 // kCmpLessEqual (kCmpAlways also honoured)
    kRsCullMode,              // none: the device culls before it draws
    kRsDitherEnable,          // off; drawn without dithering in any case
    kRsTexturePerspective,    // on; texturing is always perspective-correct
};
enum : uint32_t { kBlendDefault = 0, kBlendZero = 1, kBlendOne, kBlendSrcAlpha, kBlendInvSrcAlpha };
enum : uint32_t { kShadeDefault = 0, kShadeFlat = 1, kShadeGouraud = 2 };
enum : uint32_t { kCullNone = 1 };

enum class PrimitiveType : uint8_t { PointList, LineList, TriangleList };
// The pre-transformed vertex forms: x, y, z, 1/w (floats), then diffuse and specular ARGB and
// one texture pair (32 bytes); without specular (28 bytes); without specular or texture (20).
enum class VertexForm : uint8_t { Full, NoSpecular, NoTexture };
int VertexBytes(VertexForm form);

class Device3D : public Object {
public:
    Result caps(DeviceCaps* out);
    Result enumTextureFormats(const std::function<bool(const PixelFormatDesc&)>& callback);
    Result addViewport(Viewport* viewport);
    Result deleteViewport(Viewport* viewport);
    Result setCurrentViewport(Viewport* viewport);
    Viewport* currentViewport() const { return current_; }
    Result beginScene();
    Result endScene();
    bool inScene() const { return inScene_; }
    Result setTexture(int stage, Texture* texture);
    Texture* texture(int stage) const { return stage == 0 ? texture_ : nullptr; }
    Result setTextureStageState(int stage, uint32_t state, uint32_t value);
    uint32_t textureStageState(int stage, uint32_t state) const;
    Result setRenderState(uint32_t state, uint32_t value);
    uint32_t renderState(uint32_t state) const {
        return state < kRenderStateSlots ? renderTable_[state] : OtherState(renderStates_, state);
    }
    // Draws count vertices as points, lines (pairs) or triangles (triples) into the target
    // with the current states; only inside a scene.
    Result drawPrimitive(PrimitiveType type, VertexForm form, const void* vertices, int count);
    // The same through indices into vertices; an index beyond vertexCount refuses the call.
    Result drawIndexedPrimitive(PrimitiveType type, VertexForm form, const void* vertices, int vertexCount,
                                const uint16_t* indices, int indexCount);
    // Primitives drawn by the two calls since the device was made.
    int primitivesDrawn() const { return primitives_; }
    Surface* target() const { return target_; }
    Driver* driver() const { return driver_; }

private:
    friend class Renderer3D;
    Device3D(Driver* d, Surface* target);
    ~Device3D() override;
    Driver* driver_;
    Surface* target_;
    std::vector<Viewport*> viewports_;
    Viewport* current_ = nullptr;
    Texture* texture_ = nullptr;
    bool inScene_ = false;
    uint32_t magFilter_ = kTexFilterPoint, minFilter_ = kTexFilterPoint;
    // The states every draw reads, by number (0: never set); other render-state numbers are
    // kept in a list.
    static constexpr uint32_t kRenderStateSlots = 32;
    uint32_t renderTable_[kRenderStateSlots] = {};
    uint32_t stageTable_[kStageMipFilter + 1] = {};
    std::vector<std::pair<uint32_t, uint32_t>> renderStates_;
    static uint32_t OtherState(const std::vector<std::pair<uint32_t, uint32_t>>& states, uint32_t state);
    int primitives_ = 0;
    uint32_t palette_[256] = {};
};

}  // namespace sg
