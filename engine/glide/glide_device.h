#pragma once
// The Glide render device, on the software GPU's Glide-shaped layer: it loads "glide2x.dll",
// resolves its entry points by their decorated names, opens one full-screen window of 640x480
// (800x600 only when asked in game mode) with 2 or 3 colour buffers and a W buffer, keeps
// textures in the board's texture memory (Lu_Glide_MM) and 8-bit palettes in Lu_Glide_PalMan,
// and draws the queued model geometry strictly back to front with each drawing mode a fixed
// colour combine and alpha blending.
#include <cstdint>
#include <vector>

#include "engine/glide/glide_api.h"
#include "engine/math.h"
#include "engine/render_device.h"

struct Lu_Model;

// An entry of the transformed-vertex array.
struct Lu_GlideVertexEntry {
    float clip[4];  // the scaled clip-space vertex (written only while clipping is on)
    sg::GrVertex v;
    Lu_Color specular;
    uint8_t pad;
    int32_t outcode;  // 0 while clipping is off
};

// A queued primitive: key (farthest largest), kind (1 triangle, 2 line, 4 particle), colour,
// three vertices with their specular colours and texture pairs, and a copy of the model record.
struct Lu_GlidePolygon {
    float key;
    int32_t kind;
    uint32_t colour;  // packed Lu_Color
    sg::GrVertex v[3];
    Lu_Color specular[3];
    float uv[6];
    uint32_t record[24];
};

// Capacities of the arrays made at open.
constexpr int kLuGlideQueueCapacity = 4096, kLuGlideVertexCapacity = 2048;

class Lu_Glide : public Lu_RenderDevice {
public:
    Lu_Glide();
    ~Lu_Glide() override;

    const char* getName() override { return "Lumora: Glide"; }
    int open(Lu_ScreenDesc* screen, void* setup) override;
    void setModelTextures(const Lu_Model* model) override { model_ = model; }
    void drawModelLine(const Lu_ModelLine* line) override;
    void drawParticle(const Lu_Particle* particle, int vertex) override;
    void drawModelFace(const Lu_ModelFace* face, uint32_t colour) override;
    void clearRect(float x0, float y0, float x1, float y1, uint32_t colour) override;
    void clearScreen(uint32_t colour) override;
    int beginFrame(int maxPolygons, int maxVertices) override;
    void flushPolygons() override;
    void flip() override;
    void resume() override;
    void pause() override;
    void setQuality(const int* blend, const int* shading, const int* texturing, const int* specular) override;
    int addVertex(const Lu_Vector4& vertex, uint32_t diffuse, uint32_t specular) override;
    void clearVertices() override { vertexCount_ = 0; }
    void enableClipping() override { clipping_ = true; }
    void disableClipping() override { clipping_ = false; }
    void enableAntialiasing() override;
    void disableAntialiasing() override { antialias_ = false; }
    void setRenderSwitches(int flags) override;
    void flushTextures() override {}
    void setVideoMode(int mode) override;
    void setFeatureText(int, const char*) override {}
    void setFeature(int feature, int value) override;
    void clearDepth() override { clearScreen(0); }
    void clearDepthRect(float x0, float y0, float x1, float y1) override;
    void drawPoint2D(float x, float y, uint32_t colour, int blend) override;
    void drawLine2D(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1, int blend) override;
    void drawRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) override;
    void fillRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) override;
    void drawTexturedQuad(const Lu_Point2* corner0, const Lu_Point2* corner1, float tu0, float tv0, float tu1,
                          float tv1, int blend, int shading, uint32_t textureId, const Lu_Color* colour,
                          const Lu_TextureMap* image, int filter) override;
    void preloadTexture(uint32_t textureId) override;
    void setPalette(const uint8_t* palette, int keyIndex) override;
    uint32_t readPixel(float x, float y) override;
    int captureScreen(uint8_t* out, size_t room) override;
    void setGamma(float gamma) override;
    int getKind() override { return 0; }
    int beginPictureWithImage(uint32_t imageId, const Lu_Rect* rect) override;
    int beginPicture(uint32_t colour, const Lu_Rect* rect) override;
    void showPicture(const Lu_TextureMap* frame) override;
    void endPicture() override {}

    // ---- the device's own operations ----
    // 0, 1 (no library) or 2 (an entry point missing).
    int loadLibrary();
    int openWindow(const Lu_ScreenDesc& screen, Lu_GlideSetup& setup);
    void applyModes(int blend, int shading, int texture);
    const Lu_GlideTexPart* makeResident(uint32_t textureId, bool paletteEvenWithGlobal = false);
    void fillQuad(float x0, float y0, float x1, float y1, uint32_t colour, int blend, bool depthWrite);

    // ---- for tests ----
    const Lu_Glide_MM& textureMemory() const { return mm_; }
    const Lu_Glide_PalMan& palettes() const { return palMan_; }
    Lu_Glide_PalMan& palettes() { return palMan_; }
    const Lu_GlideSetup& setup() const { return setup_; }
    int polygonCount() const { return queueCount_; }
    const Lu_GlidePolygon& polygon(int i) const { return queue_[i]; }
    const Lu_GlideVertexEntry& vertex(int i) const { return vertices_[i]; }
    int videoMode() const { return videoMode_; }
    bool featuresChanged() const { return featuresChanged_; }
    bool libraryLoaded() const { return library_ != nullptr; }
    int screenWidth() const { return width_; }
    int screenHeight() const { return height_; }
    // The modes applied last (blend, shading, texture).
    int appliedBlend() const { return blend_; }
    int appliedShading() const { return shading_; }
    int appliedTexture() const { return texture_; }

protected:
    // Where open takes the polygon queue and the vertex array from (null: no memory).
    virtual void* allocateArray(int32_t bytes);

private:
    struct ClipVertex {
        Lu_GlideVertexEntry e;
        float u, v;
    };
    void closeGlide();
    void unloadLibrary();
    void forgetApplied();
    int limited(int value, int limit) const;
    void setDepthState(bool write, int32_t function);
    void modelDepth(int blend);
    void setConstant(uint32_t argb);
    void setChromaMode(bool on);
    void setChromaValue(uint32_t argb);
    void queueTriangle(const Lu_ModelFace* face, uint32_t colour, const ClipVertex* v);
    void clipFace(const Lu_ModelFace* face, uint32_t colour, const ClipVertex* v, int plane);
    ClipVertex interpolateVertex(float t, const ClipVertex& a, const ClipVertex& b);
    void drawQueuedFace(const Lu_GlidePolygon& p, uint32_t colour, const Lu_ModelFace& face);
    void drawQueuedLine(const Lu_GlidePolygon& p);
    void drawQueuedParticle(const Lu_GlidePolygon& p);
    Lu_GlidePolygon* queueSlot();
    void textureCoordinates(sg::GrVertex* v, int n, const float* uv, const Lu_GlideTexPart& t);
    void chromaFor(const Lu_GlideTexPart* t);

    void* library_ = nullptr;
    Lu_GlideApi api_{};
    Lu_Glide_MM mm_;
    Lu_Glide_PalMan palMan_;
    bool globalPalette_ = false;
    int blend_ = 0, shading_ = 0, texture_ = 0;
    int qualityBlend_ = 1, qualityShading_ = 2, qualityTexture_ = 1;
    bool antialias_ = false;
    int width_ = 0, height_ = 0;
    int depthWrite_ = 0;
    int32_t depthFunction_ = sg::GR_CMP_ALWAYS;
    bool clipping_ = false;
    bool featuresChanged_ = false;
    uint8_t switchA_ = 1, switchB_ = 1;
    int videoMode_ = 0;
    Lu_ScreenDesc screen_{};
    Lu_GlideSetup setup_{};
    uint32_t constant_ = 0;  // the applied constant colour, 0xRRGGBB
    uint32_t chromaValue_ = 0;
    bool chromaOn_ = false;
    // False after a window opens: the next use sends the state again.
    bool constantKnown_ = false, chromaModeKnown_ = false, chromaValueKnown_ = false;
    std::vector<uint16_t> order_;  // the queue's drawing order, kept between frames
    int vertexCount_ = 0, vertexCapacity_ = kLuGlideVertexCapacity;
    Lu_GlideVertexEntry* vertices_ = nullptr;
    int queueCount_ = 0, queueCapacity_ = kLuGlideQueueCapacity;
    Lu_GlidePolygon* queue_ = nullptr;
    const Lu_Model* model_ = nullptr;
};
