#pragma once
// The OpenGL render device: OpenGL 1.1 through entry points looked up at run time, drawing in
// screen coordinates through an orthographic projection (y down, depth 0 near to 65535 far).
// Faces, lines and particles are clipped in homogeneous coordinates and queued in three lists
// (far, opaque, translucent) that flushPolygons sorts and draws; a small cache of the GL state
// keeps redundant state calls away from the driver.
#include <cstdint>

#include "engine/model.h"
#include "engine/render_device.h"
#include "platform/gl_context.h"

class Lu_GlLoader;

// A particle record as the pipeline hands it over: eight words, colour in bytes 4 to 6.
struct Lu_GlParticleRecord {
    uint32_t word0;
    uint8_t red, green, blue, unread7;
    float word2;
    uint32_t word3, word4;
    uint32_t blend;    // 1 = translucent pass
    uint32_t shading;
    float word7;
};
static_assert(sizeof(Lu_GlParticleRecord) == 32);

// An entry of the transformed-vertex array (also a vertex made by clipping).
struct Lu_GlVertex {
    float gl[4];          // what GL is given: (x, y, z·w, w) of the clip values, w at most 65535
    uint8_t diffuse[4];   // red, green, blue, alpha
    float u, v;           // texture coordinates
    float clip[4];        // the clip-space vertex divided by 8
    uint8_t specular[4];  // red, green, blue, unused
    int32_t outcode;
};

// A vertex of a queued polygon.
struct Lu_GlPolyVertex {
    float gl[4];
    uint8_t diffuse[4];
    uint8_t specular[4];
    float u, v;
};

// Kinds of queued primitive.
enum : int32_t { kLuGlTriangle = 1, kLuGlLine = 2, kLuGlParticle = 4 };

// A queued primitive.
struct Lu_GlPolygon {
    float key;
    int32_t texture;  // after translation through the model's texture table
    Lu_GlPolyVertex v[3];
    int32_t specularPass;
    union {
        Lu_ModelFace face;
        Lu_ModelLine line;
        Lu_GlParticleRecord particle;
    } record;
    int32_t type;
};

class Lu_Opengl : public Lu_RenderDevice {
public:
    // Quality limits 1, 2, 1, 1; nothing loaded, no arrays, no mode list.
    Lu_Opengl();
    // Frees the arrays and the mode list, restores the display, ends the context, frees the library.
    ~Lu_Opengl() override;

    const char* getName() override { return "Lumora: OpenGL"; }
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
    void setQuality(const int* blend, const int* shading, const int* texturing, const int* specular) override;
    int addVertex(const Lu_Vector4& vertex, uint32_t diffuse, uint32_t specular) override;
    void clearVertices() override { vertexCount_ = 0; }
    void enableClipping() override { clipping_ = true; }
    void disableClipping() override { clipping_ = false; }
    void setVideoMode(int mode) override;
    void setFeatureText(int feature, const char* text) override;
    void setFeature(int feature, int value) override;
    void clearDepth() override;
    void clearDepthRect(float x0, float y0, float x1, float y1) override;
    void drawPoint2D(float x, float y, uint32_t colour, int blend) override;
    void drawLine2D(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1, int blend) override;
    void drawRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) override;
    void fillRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) override;
    void drawTexturedQuad(const Lu_Point2* corner0, const Lu_Point2* corner1, float ua, float va, float ub,
                          float vb, int blend, int shading, uint32_t textureId, const Lu_Color* colour,
                          const Lu_TextureMap* image, int filter) override;
    void drawImage(float x, float y, uint32_t imageId, int blend, const Lu_Color* colour, int queue) override;
    void setPalette(const uint8_t*, int) override {}
    uint32_t readPixel(float x, float y) override;
    int captureBits() override { return 24; }
    void getModeList(std::string& out) override;
    void preloadTexture(uint32_t textureId) override;
    int captureScreen(uint8_t* out, size_t room) override;
    int getKind() override { return 1; }
    int outcode2D(float x, float y) override;
    int outcode4D(const Lu_Vector4& vertex) override;
    int clipLine2D(float* x0, float* y0, float* x1, float* y1, int code0, int code1) override;
    int beginPictureWithImage(uint32_t imageId, const Lu_Rect* rect) override;
    int beginPicture(uint32_t colour, const Lu_Rect* rect) override;
    void showPicture(const Lu_TextureMap* frame) override;
    void endPicture() override {}
    bool drawsScreenImages() override { return context_ != nullptr; }
    void drawScreenImage(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* rgba) override;

    // The loader open uses (the system's libGL when never set). Call before open.
    void useLoader(Lu_GlLoader* loader) { loader_ = loader; }
    // Width and height of the display in force.
    int displayWidth() const { return displayW_; }
    int displayHeight() const { return displayH_; }
    // Whether the depth buffer is in force (from the option at the last mode set).
    bool depthInForce() const { return depthInForce_; }
    // Entries in the far (0), opaque (1) and translucent (2) lists.
    int queuedPolygons(int list) const { return list >= 0 && list < 3 ? listCount_[list] : 0; }

    // Applies the quality limits and brings blend, shading, texturing and the open primitive
    // (GL_POINTS, GL_LINES, GL_TRIANGLES or -1 for none) into force with the fewest GL calls.
    void setState(int blend, int shading, int texturing, int primitive);
    // Binds texture id, making it from its texture map on first use; leaves GL_TRIANGLES open.
    int setTexture(uint32_t textureId);

private:
    enum { kFar = 0, kOpaque = 1, kTranslucent = 2 };

    // ---- loading, modes and frame control ----
    int loadLibrary();
    void initDirectDraw(uint32_t window);
    int initWindows(int width, int height, int bits);
    void setProjection();
    void deriveFilterFlags();
    void afterModeChange();
    void shutdown();

    // ---- state cache ----
    void initState();
    void finishPrimitive();
    void countPrimitive();
    void setColour(const uint8_t* rgb);
    void setColour(uint32_t packed);
    void setDepthTest(bool on);
    void setDepthWrite(bool on);
    void setAlphaTest(bool on);
    void screenDepthOff();
    int limited(int value, int limit) const;

    // ---- polygon queue ----
    void makeGlVertex(Lu_GlVertex& v);
    void clipTriangle(const Lu_ModelFace* face, const Lu_GlVertex* v, uint32_t colour, int plane);
    void queueTriangle(const Lu_ModelFace* face, const Lu_GlVertex* v, uint32_t colour, float key);
    Lu_GlPolygon* listSlot(int list);
    void drawPolygon(const Lu_GlPolygon& p);
    void drawTriangle(const Lu_GlPolygon& p);
    void makeSpecularPass(const Lu_GlPolygon& p, Lu_GlPolygon& out) const;

    Lu_GlLoader* loader_ = nullptr;
    bool modeChanged_ = false;
    void* library_ = nullptr;
    Lu_DisplayMode* modes_ = nullptr;
    int modeCount_ = 0;
    int chosenMode_ = 0;
    bool framePresented_ = false;

    // The render-state cache.
    int primitive_ = -1;
    int primitiveCount_ = 0;
    uint8_t colour_[3] = {255, 255, 255};
    int blendState_ = -1, shadingState_ = -1, texturingState_ = -1;
    int64_t boundTexture_ = -1;
    bool depthTest_ = false, depthWrite_ = false, alphaTest_ = false;
    bool filtering_ = false;

    int qualityBlend_ = 1, qualityShading_ = 2, qualityTexturing_ = 1, qualitySpecular_ = 1;
    bool clipping_ = false;
    bool optionChanged_ = false;

    Lu_GlVertex* vertices_ = nullptr;
    int vertexCount_ = 0, vertexCapacity_ = 0;
    const Lu_Model* model_ = nullptr;

    Lu_GlPolygon* lists_[3] = {nullptr, nullptr, nullptr};
    int listCount_[3] = {0, 0, 0};
    int polygonCapacity_ = 0;

    bool filterBilinear_ = false, filterTrilinear_ = false, mipInForce_ = false, depthInForce_ = false;

    uint32_t window_ = 0;
    plat::GLContext context_ = nullptr;
    Lu_DeviceSetup options_{};

    int displayW_ = 0, displayH_ = 0, displayBits_ = 0;
    int chosenW_ = 640, chosenH_ = 480, chosenBits_ = 16;
};
