#pragma once
// The abstract render device: everything the program draws goes through one of these.
// The virtual operations keep a fixed order (the device kinds implement all of them).
#include <cstdint>

#include "engine/math.h"

struct Lu_Model;
struct Lu_ModelLine;
struct Lu_ModelFace;
struct Lu_Particle;
struct Lu_TextureMap;
struct Lu_QueuedImage;

// Texture fetch: plain texture id -> locked texture-map resource, or null.
using Lu_TextureFetch = void* (*)(uint32_t textureId);
// Texture release: nonzero when one lock was released.
using Lu_TextureRelease = int (*)(uint32_t textureId);

// The first argument of open (36 bytes on the original 32-bit layout; here the callbacks are
// native pointers, the record is never saved or sent).
struct Lu_ScreenDesc {
    int32_t width;
    int32_t height;
    int32_t minFilter;  // 1 bilinear, 2 nearest
    int32_t magFilter;
    float gamma;
    float widthF;
    float heightF;
    Lu_TextureFetch fetch;
    Lu_TextureRelease release;
};

#pragma pack(push, 1)
// The set-up record of the OpenGL and Direct3D devices (byte-packed, 35 bytes). The window
// field holds the platform's 32-bit window token.
struct Lu_DeviceSetup {
    uint32_t window;
    uint32_t textureSlots;     // 1280
    uint8_t dithering;         // 1
    uint8_t tripleBuffer;
    uint8_t depthBuffer;
    uint8_t bilinear;
    uint8_t trilinear;
    uint8_t antialias;
    uint8_t deviceSpecular;    // 0
    uint8_t secondPassSpecular;  // 1
    uint8_t palTextures;
    uint8_t mipMapping;        // 0
    uint8_t videoCard;
    uint32_t modeWidth;        // filled by the device
    uint32_t modeHeight;
    uint32_t depthBits;        // 16
    uint32_t colourBits;       // 16
};
static_assert(sizeof(Lu_DeviceSetup) == 35);

// The Glide form of the set-up record: six 32-bit words.
struct Lu_GlideSetup {
    uint32_t magic;            // "XFD3" read as a little-endian word
    uint32_t textureSlots;
    uint32_t tripleBuffer;
    uint32_t depthBuffer;
    uint32_t antialias;
    uint32_t window;
};
static_assert(sizeof(Lu_GlideSetup) == 24);
#pragma pack(pop)

constexpr uint32_t kGlideSetupMagic = 0x33444658u;

// Results of open (0 = success).
enum Lu_DeviceResult : int {
    LU_OK = 0,
    LU_ERR_LIBRARY = 1,
    LU_ERR_ENTRY_POINT = 2,
    LU_ERR_NO_HARDWARE = 3,
    LU_ERR_INIT_HARDWARE = 4,
    LU_ERR_RESOLUTION = 5,
    LU_ERR_SCREEN = 6,
    LU_ERR_MAGIC = 7,
    LU_ERR_MEMORY = 8,
    LU_ERR_PARAMETERS = 9,
    LU_ERR_OVERFLOW = 10,
};

struct Lu_ClipRect {
    float left, right, top, bottom;
};

struct Lu_Point2 {
    float x, y;
};

struct Lu_Rect {
    float x0, y0, x1, y1;
};

class Lu_RenderDevice {
public:
    Lu_RenderDevice();
    virtual ~Lu_RenderDevice();

    virtual const char* getName() = 0;
    virtual int open(Lu_ScreenDesc* screen, void* setup) = 0;
    virtual void setModelTextures(Lu_Model* model) = 0;
    virtual void drawModelLine(Lu_ModelLine* line) = 0;
    virtual void drawParticle(Lu_Particle* particle, int vertex) = 0;
    virtual void drawModelFace(Lu_ModelFace* face, uint32_t colour) = 0;
    virtual void clearRect(float x0, float y0, float x1, float y1, uint32_t colour) = 0;
    virtual void clearScreen(uint32_t colour) = 0;
    virtual int beginFrame(int maxPolygons, int maxVertices) = 0;
    virtual void flushPolygons() = 0;
    virtual void beginBatch(int kind, int count, int flags);
    virtual void endBatch(int kind);
    virtual void flip() = 0;
    virtual void resume();
    virtual void pause();
    virtual void setQuality(const int* blend, const int* shading, const int* texturing, const int* specular) = 0;
    virtual int addVertex(const Lu_Vector4& vertex, uint32_t diffuse, uint32_t specular) = 0;
    virtual void clearVertices() = 0;
    virtual void enableClipping() = 0;
    virtual void disableClipping() = 0;
    virtual void enableAntialiasing();
    virtual void disableAntialiasing();
    virtual void setRenderSwitches(int flags);
    virtual void flushTextures();
    virtual void setVideoMode(int mode);
    virtual void setFeatureText(int feature, const char* text);
    virtual void setFeature(int feature, int value);
    virtual void onKey(int key);
    virtual void clearDepth();
    virtual void clearDepthRect(float x0, float y0, float x1, float y1);
    virtual void drawPoint2D(float x, float y, uint32_t colour, int blend) = 0;
    virtual void drawLine2D(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1, int blend) = 0;
    virtual void drawRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) = 0;
    virtual void fillRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) = 0;
    virtual void drawTexturedQuad(const Lu_Point2* corner0, const Lu_Point2* corner1, float ua, float va,
                                  float ub, float vb, int blend, int shading, uint32_t textureId,
                                  const Lu_Color* colour, const Lu_TextureMap* image, int filter) = 0;
    virtual void drawImage(float x, float y, uint32_t imageId, int blend, const Lu_Color* colour, int queue);
    virtual void setPalette(const uint8_t* palette, int keyIndex) = 0;
    virtual uint32_t readPixel(float x, float y) = 0;
    virtual int captureBits();
    virtual void getModeList(char* out, int outSize);
    virtual void preloadTexture(uint32_t textureId);
    virtual int getTileSize(uint32_t packedTextureId, float* out);
    virtual int getTextureSize(uint32_t textureId, float* out);
    virtual int captureScreen(uint8_t* out);
    virtual void setGamma(float gamma);
    virtual int getKind();
    virtual void setClipWindow(float left, float right, float top, float bottom);
    virtual int outcode2D(float x, float y);
    virtual int outcode4D(const Lu_Vector4& vertex);
    virtual int clipLine2D(float* x0, float* y0, float* x1, float* y1, int code0, int code1);
    virtual int beginPictureWithImage(uint32_t imageId, const Lu_Rect* rect) = 0;
    virtual int beginPicture(uint32_t colour, const Lu_Rect* rect) = 0;
    virtual void showPicture(const Lu_TextureMap* frame) = 0;
    virtual void endPicture() = 0;

    Lu_RenderDevice(const Lu_RenderDevice&) = delete;
    Lu_RenderDevice& operator=(const Lu_RenderDevice&) = delete;

    // Set by the device around the fetch of a texture's alpha variant; the host's callbacks read it.
    bool fetchingAlphaVariant = false;

protected:
    Lu_TextureFetch fetch_ = nullptr;
    Lu_TextureRelease release_ = nullptr;
    int32_t imageQueueCount_ = 0;
    Lu_QueuedImage* imageQueue_ = nullptr;
    Lu_ClipRect clip_{0.0f, 640.0f, 0.0f, 480.0f};
    Lu_Rect picture_{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mipFetch_ = 0;
};




class Lu_GfxPipeline;
// The program's one render device and pipeline (null while there is none).
extern Lu_RenderDevice* RenderDevice;
extern Lu_GfxPipeline* GfxPipeline;
// The host's current screen size (set to 640 x 480 at start; devices write it on a mode change).
extern int ScreenWidth, ScreenHeight;
