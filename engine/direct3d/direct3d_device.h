#pragma once
// The Direct3D render device, on the software GPU's Direct3D-shaped layer: it takes an adapter
// (the display chosen by the video-card setting) full screen and exclusive, runs the interface
// screens in 640x480 and play in the chosen mode, keeps a flipping chain of 2 or 3 buffers with
// an optional depth buffer, surveys the adapter's capabilities to choose its features, and keeps
// its textures in a Lu_TextureWarehouse. The polygon queues and the drawing slots are filled in
// by the rasterizer's half of the device; until then it clears and presents.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/direct3d/texture_warehouse.h"
#include "engine/math.h"
#include "engine/render_device.h"
#include "platform/softgpu/d3d_layer.h"

#pragma pack(push, 1)
// One display mode of the device's list.
struct Lu_D3DMode {
    uint16_t width, height, bits;
};
static_assert(sizeof(Lu_D3DMode) == 6);

// The device's copy of the set-up's options, from the dithering byte on (bytes 8-34).
struct Lu_D3DOptions {
    uint8_t dithering;
    uint8_t tripleBuffer;
    uint8_t depthBuffer;
    uint8_t bilinear;
    uint8_t trilinear;
    uint8_t antialias;
    uint8_t deviceSpecular;
    uint8_t secondPassSpecular;
    uint8_t palTextures;
    uint8_t mipMapping;
    uint8_t videoCard;
    uint32_t modeWidth;   // of the chosen game mode
    uint32_t modeHeight;
    uint32_t depthBits;   // 24 or 16, set by open
    uint32_t colourBits;  // of the chosen game mode
};
static_assert(sizeof(Lu_D3DOptions) == 27);
static_assert(sizeof(Lu_D3DOptions) == sizeof(Lu_DeviceSetup) - 8);
#pragma pack(pop)

// What the capability survey found, one byte each, then the video memory.
struct Lu_D3DCaps {
    uint8_t dithering, wBuffer, antialiasSortDependent, antialiasSortIndependent, trilinear, bilinear,
        specularGouraud, alphaGreaterEqual, alphaGreater, alphaTest, depth16, agpMemory, primaryGamma,
        mipLodBias, extraMipFilters, palettized, render32, depthCard24;
    uint32_t totalMemory, freeMemory;
};
static_assert(sizeof(Lu_D3DCaps) == 28);

// The display's pixel layout: per channel the precision loss (8 minus the mask's bits) and the
// position of its lowest bit, then the masks.
struct Lu_D3DPixelLayout {
    uint16_t redLoss, greenLoss, blueLoss;
    uint16_t redPos, greenPos, bluePos;
    uint32_t redMask, greenMask, blueMask;
};

// A pre-transformed vertex as the device hands it to the rasterizer.
struct Lu_D3DVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;  // ARGB
    float u, v;
};
static_assert(sizeof(Lu_D3DVertex) == 32);

// An entry of the transformed-vertex array.
struct Lu_D3DArrayVertex {
    float x, y, z, rhw;
    uint32_t diffuse;  // ARGB
    float clip[4];     // the clip-space vertex scaled by 0.125
    Lu_Color specular;
    uint8_t pad;
    int32_t outcode;
};
static_assert(sizeof(Lu_D3DArrayVertex) == 44);

// A queued primitive: sort key, texture id, three vertices, specular-pass flag, a copy of the
// model record (24 words of a face, 12 of a line, 8 of a particle) and the kind (1, 2, 4).
struct Lu_D3DPolygon {
    float key;
    int32_t texture;
    Lu_D3DVertex v[3];
    int32_t specularPass;
    uint32_t record[24];
    int32_t kind;
};

// Array sizes of the device's queues.
constexpr int kLuD3DLineCapacity = 1024;
constexpr int kLuD3DBatches = 35, kLuD3DBatchVertices = 300;
constexpr int kLuD3DPolygonLists = 3;

class Lu_Direct3D : public Lu_RenderDevice {
public:
    // No interfaces, no mode list, gamma 1.0, quality limits 1, 2, 1, 1, current texture -1.
    Lu_Direct3D();
    // Frees the arrays and the mode list, releases surfaces and interfaces, then the store.
    ~Lu_Direct3D() override;

    const char* getName() override { return "Lumora: Direct3D"; }
    int open(Lu_ScreenDesc* screen, void* setup) override;
    void setModelTextures(const Lu_Model* model) override { model_ = model; }
    void drawModelLine(const Lu_ModelLine* line) override;
    void drawParticle(const Lu_Particle* particle, int vertex) override;
    void drawModelFace(const Lu_ModelFace* face, uint32_t colour) override;
    void clearRect(float x0, float y0, float x1, float y1, uint32_t colour) override;
    void clearScreen(uint32_t colour) override;
    int beginFrame(int, int) override;
    void flushPolygons() override;
    void flip() override;
    void resume() override {}
    void pause() override {}
    void setQuality(const int* blend, const int* shading, const int* texturing, const int* specular) override;
    int addVertex(const Lu_Vector4& vertex, uint32_t diffuse, uint32_t specular) override;
    void clearVertices() override { vertexCount_ = 0; }
    void enableClipping() override { clipping_ = true; }
    void disableClipping() override { clipping_ = false; }
    void flushTextures() override;
    void setVideoMode(int mode) override;
    void setFeatureText(int feature, const char* text) override;
    void setFeature(int feature, int value) override;
    void onKey(int key) override;
    void clearDepth() override;
    void clearDepthRect(float x0, float y0, float x1, float y1) override;
    void drawPoint2D(float x, float y, uint32_t colour, int blend) override;
    void drawLine2D(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1, int blend) override;
    void drawRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) override {
        drawRectAsLines(x0, y0, x1, y1, colour, blend);
    }
    void fillRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) override;
    void drawTexturedQuad(const Lu_Point2* corner0, const Lu_Point2* corner1, float tu0, float tv0, float tu1,
                          float tv1, int blend, int shading, uint32_t textureId, const Lu_Color* colour,
                          const Lu_TextureMap* image, int filter) override;
    void drawImage(float x, float y, uint32_t imageId, int blend, const Lu_Color* colour, int queue) override;
    void preloadTexture(uint32_t textureId) override { selectTexture(int32_t(textureId)); }
    int getTileSize(uint32_t packedTextureId, float* out) override;
    int getTextureSize(uint32_t textureId, float* out) override;
    int outcode2D(float x, float y) override;
    int outcode4D(const Lu_Vector4& vertex) override;
    int clipLine2D(float* x0, float* y0, float* x1, float* y1, int code0, int code1) override;
    void setPalette(const uint8_t*, int) override {}
    uint32_t readPixel(float x, float y) override;
    int captureBits() override { return curBits_; }
    void getModeList(std::string& out) override;
    int captureScreen(uint8_t* out, size_t room) override;
    void setGamma(float gamma) override;
    int getKind() override { return 2; }
    int beginPictureWithImage(uint32_t imageId, const Lu_Rect* rect) override;
    int beginPicture(uint32_t colour, const Lu_Rect* rect) override;
    void showPicture(const Lu_TextureMap* frame) override;
    void endPicture() override { pictureMode_ = false; }

    // ---- the device's own operations ----
    void DDInitialize(const Lu_DeviceSetup* setup);
    int DDSetMode(int width, int height, int bits);
    // False when the 3-D device cannot be made on the back buffer.
    bool createDevice();
    void chooseFeatures();
    void initStates();
    void releaseSurfaces();
    // The modes asked for (bit 0x40 lifts the quality limits), then applied where they differ.
    void setModes(int blend, int shading, int texture);
    void applyModes();
    // Makes texture id current on stage 0 (fetched and made when the store lacks it); 0, or -1
    // when it cannot be had.
    int selectTexture(int32_t id);
    // Queued primitives drawn.
    void drawQueuedFace(Lu_D3DPolygon& polygon);
    void drawQueuedLine(const Lu_D3DPolygon& polygon);
    void drawQueuedParticle(const Lu_D3DPolygon& polygon);
    Lu_Color pixelToColor(uint32_t pixel) const;
    // "NAME \n\nDescription. \n" of a layer result, for the trace.
    static std::string errorText(int result);

    // ---- for the texture callbacks and tests ----
    // Whether the device chose palettized textures (read by its texture callbacks).
    bool usesPalettedTextures() const { return featPalettized_ != 0; }
    // The adapters and presenter the device opens on (the shared system when never set). Call
    // before open.
    void useSystem(sg::GpuSystem* system) { system_ = system; }
    // The adapter the device opened on.
    const sg::AdapterConfig* adapter() const { return driver_ ? &driver_->adapter() : nullptr; }
    int modeCount() const { return modeCount_; }
    int chosenIndex() const { return chosenIndex_; }
    const Lu_D3DMode& mode(int i) const { return modes_[i]; }
    int currentWidth() const { return curW_; }
    int currentHeight() const { return curH_; }
    int currentBits() const { return curBits_; }
    const Lu_D3DOptions& options() const { return options_; }
    const Lu_D3DCaps& caps() const { return caps_; }
    const Lu_D3DPixelLayout& pixelLayout() const { return layout_; }
    bool tripleBuffered() const { return featTriple_ != 0; }
    bool depthAttached() const { return featDepth_ != 0; }
    bool bilinearOn() const { return featBilinear_ != 0; }
    bool ditheringOn() const { return featDither_ != 0; }
    bool deviceSpecularOn() const { return featDeviceSpecular_ != 0; }
    int antialiasMode() const { return antialiasMode_; }
    bool antialiasOn() const { return featAntialias_ != 0; }
    float gamma() const { return gamma_; }
    bool pictureMode() const { return pictureMode_; }
    Lu_TextureWarehouse& warehouse() { return warehouse_; }
    sg::Driver* driver() const { return driver_; }
    sg::Device3D* device3D() const { return device_; }
    sg::Surface* primary() const { return primary_; }
    sg::Surface* backBuffer() const { return backBuffer_; }
    // Rebuilds of the surfaces since open (display-mode switches that did something).
    int rebuilds() const { return rebuilds_; }
    // The queues, for tests: list 0 far, 1 transparent, 2 opaque.
    int polygonCount(int list) const { return polygonCounts_[list]; }
    const Lu_D3DPolygon& polygon(int list, int i) const { return polygonLists_[list][i]; }
    int batchVertexCount(int batch) const { return batchCounts_[batch]; }
    int32_t batchTexture(int batch) const { return batchIds_[batch]; }
    int lineCount(bool additive) const { return additive ? additiveLineCount_ : opaqueLineCount_; }
    const Lu_D3DVertex& lineVertex(bool additive, int i) const { return (additive ? additiveLines_ : opaqueLines_)[i]; }
    int vertexCount() const { return vertexCount_; }
    const Lu_D3DArrayVertex& vertex(int i) const { return vertices_[i]; }
    int appliedBlend() const { return blendState_; }
    int appliedShading() const { return shadingState_; }
    int appliedTexturing() const { return texturingState_; }
    int32_t currentTexture() const { return currentTexture_; }

private:
    struct ClipVertex;
    void clipFace(const Lu_ModelFace* face, uint32_t colour, const ClipVertex* v, int plane);
    ClipVertex interpolateVertex(float t, const ClipVertex& a, const ClipVertex& b);
    void queueTriangle(const Lu_ModelFace* face, uint32_t colour, const ClipVertex* v, float key);
    Lu_D3DPolygon* listSlot(int list);
    int chooseList(int blend) const;
    void specularCopy(const Lu_D3DPolygon& from, Lu_D3DPolygon& to) const;
    void drawRecord(Lu_D3DPolygon& polygon, bool specularNow);
    void beginDraw();
    void setRenderFlag(uint32_t state, bool on, int8_t& cached);
    void setAlphaTesting(bool on);
    void setLinearFilter(bool on);
    void drawQuad(Lu_D3DVertex* v);
    int limited(int value, int limit) const { return (value & 0x40) ? (value & 0x3F) : std::min(value, limit); }
    void surveyCaps();
    void enumerateModes();
    void createDepthBuffer();
    void releaseModeObjects();
    void endScene();
    void viewportClear(const sg::PixelRect& rect, uint32_t colour, bool target, bool depth);
    sg::GpuSystem& system() { return system_ ? *system_ : sg::GpuSystem::shared(); }
    [[noreturn]] static void modeFatal();

    // The platform interfaces.
    sg::Driver* driver_ = nullptr;
    sg::Renderer3D* d3d_ = nullptr;
    sg::Device3D* device_ = nullptr;
    sg::Viewport* viewport_ = nullptr;
    sg::Surface* primary_ = nullptr;
    sg::Surface* backBuffer_ = nullptr;
    sg::Surface* depth_ = nullptr;
    // The display-mode list.
    Lu_D3DMode* modes_ = nullptr;
    uint16_t modeCount_ = 0;
    int16_t chosenIndex_ = 0;
    // The line lists (additive, opaque).
    Lu_D3DVertex* additiveLines_ = nullptr;
    int32_t additiveLineCount_ = 0;
    Lu_D3DVertex* opaqueLines_ = nullptr;
    int32_t opaqueLineCount_ = 0;
    int32_t lineCapacity_ = kLuD3DLineCapacity;
    int32_t antialiasMode_ = 1;
    bool inScene_ = false;
    int32_t videoMode_ = 0;
    uint32_t window_ = 0;
    bool displayModeChanged_ = false;
    // The render-state cache and quality limits.
    int32_t blendState_ = -1, shadingState_ = -1, texturingState_ = -1;
    int32_t qualityBlend_ = 1, qualityShading_ = 2, qualityTexturing_ = 1, qualitySpecular_ = 1;
    int32_t currentTexture_ = -1;
    bool featuresChanged_ = false;
    bool pictureMode_ = false;
    bool clipping_ = false;
    float screenW_ = 0.0f, screenH_ = 0.0f;
    Lu_TextureWarehouse warehouse_;
    Lu_D3DArrayVertex* vertices_ = nullptr;
    int32_t vertexCount_ = 0;
    Lu_D3DPolygon* polygonLists_[kLuD3DPolygonLists] = {};
    int32_t polygonCounts_[kLuD3DPolygonLists] = {};
    Lu_D3DVertex* batches_[kLuD3DBatches] = {};
    int32_t batchIds_[kLuD3DBatches] = {};
    // The chosen features.
    uint8_t featDither_ = 0, featTriple_ = 0, featDepth_ = 0, featBilinear_ = 0, featTrilinear_ = 0,
            featAntialias_ = 0, featDeviceSpecular_ = 0, featSecondPassSpecular_ = 0, featPalettized_ = 0;
    // The current mode.
    int32_t curW_ = 0, curH_ = 0, curBits_ = 0;
    Lu_D3DOptions options_{};
    Lu_D3DCaps caps_{};
    Lu_D3DPixelLayout layout_{};
    float gamma_ = 1.0f;

    sg::GpuSystem* system_ = nullptr;
    // The drawing half's state.
    const Lu_Model* model_ = nullptr;
    int32_t batchCounts_[kLuD3DBatches] = {};
    bool batchesUsed_ = false;
    int32_t wantBlend_ = 0, wantShading_ = 2, wantTexturing_ = 1;
    int8_t specularState_ = -1, depthTestState_ = -1, depthWriteState_ = -1, alphaTestState_ = -1,
           colourKeyState_ = -1, antialiasState_ = -1;
    bool linearFilter_ = false;
    bool depthCard24_ = false;
    int rebuilds_ = 0;
};
