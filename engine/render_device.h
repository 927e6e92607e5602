#pragma once
// The abstract render device: everything the program draws goes through one of these.
// The virtual operations keep a fixed order (the device kinds implement all of them), and the
// base class carries the behaviour that every device shares unless it replaces it: outcodes and
// 2-D line clipping, texture fetch through the host's callbacks, texture and tile sizes, tiled
// images and the deferred image queue.
//
// Open failures are the codes of Lu_DeviceResult; their texts ("Error 292" .. "Error 302") and
// the fatal report are foundation/errors.h's RenderDeviceErrorText and ReportRenderDeviceError.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// Size in bytes of a resource returned by the fetch callback (negative when not known).
using Lu_TextureSizeQuery = int32_t (*)(const void* resource);

// The first argument of open. Never saved or sent: the callbacks are native pointers.
struct Lu_ScreenDesc {
    int32_t width;      // 640
    int32_t height;     // 480
    int32_t minFilter;  // 1 bilinear, 2 nearest
    int32_t magFilter;  // the same values
    float gamma;
    float widthF;
    float heightF;
    Lu_TextureFetch fetch;
    Lu_TextureRelease release;
};

#pragma pack(push, 1)
// The set-up record of the OpenGL and Direct3D devices (byte-packed, 35 bytes). The window
// field holds the platform's 32-bit window token, never a pointer.
struct Lu_DeviceSetup {
    uint32_t window;
    uint32_t textureSlots;       // 1280 (the Direct3D texture store)
    uint8_t dithering;           // 1
    uint8_t tripleBuffer;
    uint8_t depthBuffer;
    uint8_t bilinear;
    uint8_t trilinear;
    uint8_t antialias;
    uint8_t deviceSpecular;      // 0
    uint8_t secondPassSpecular;  // 1
    uint8_t palTextures;
    uint8_t mipMapping;          // 0
    uint8_t videoCard;
    uint32_t modeWidth;          // filled by the device
    uint32_t modeHeight;
    uint32_t depthBits;          // 16
    uint32_t colourBits;         // 16
};
static_assert(sizeof(Lu_DeviceSetup) == 35);

// The Glide form of the set-up record: six 32-bit words.
struct Lu_GlideSetup {
    uint32_t magic;  // kGlideSetupMagic; any other value makes open return LU_ERR_MAGIC
    uint32_t textureSlots;
    uint32_t tripleBuffer;
    uint32_t depthBuffer;
    uint32_t antialias;
    uint32_t window;  // the platform's 32-bit window token
};
static_assert(sizeof(Lu_GlideSetup) == 24);
#pragma pack(pop)

// "XFD3" (bytes 58 46 44 33) read as a little-endian word.
constexpr uint32_t kGlideSetupMagic = 0x33444658u;

// Results of open (0 = success); beginFrame and addVertex also return LU_ERR_OVERFLOW.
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

// Options of setFeature; a changed option takes effect at the next setVideoMode(1).
enum Lu_Feature : int {
    LU_FEATURE_PALETTIZED = 0,
    LU_FEATURE_DEPTH_BUFFER = 1,
    LU_FEATURE_TRIPLE_BUFFER = 2,
    LU_FEATURE_TRILINEAR = 3,
    LU_FEATURE_BILINEAR = 4,
    LU_FEATURE_MIPMAP = 5,
    LU_FEATURE_ANTIALIAS = 6,
    LU_FEATURE_RESOLUTION = 7,  // index into the mode list; an index beyond it is ignored
};

// Capacity limits of beginFrame.
constexpr int kLuMaxFramePolygons = 4096;
constexpr int kLuMaxFrameVertices = 2048;
// Outcode bits: left, right, above, below the clip rectangle, nearer than the projection plane.
constexpr int kLuOutLeft = 1, kLuOutRight = 2, kLuOutTop = 4, kLuOutBottom = 8, kLuOutNear = 16;
// Bit of a blend or shading argument that lifts the quality limits; shading 1 = tinted.
constexpr int kLuUnlimited = 0x40;
constexpr int kLuShadeTinted = 1;

// The clip rectangle of the 2-D operations.
struct Lu_ClipRect {
    float left, right, top, bottom;
};

// A screen point of the 2-D operations.
using Lu_Point2 = Lu_Vector2;

// A screen rectangle by its corners (the picture rectangle).
struct Lu_Rect {
    float x0, y0, x1, y1;
};

// One display mode of a device's mode list.
struct Lu_DisplayMode {
    int width, height, bits;
    bool operator==(const Lu_DisplayMode&) const = default;
};

class Lu_RenderDevice {
public:
    // Clears the callbacks and the image queue; the clip rectangle starts as the 640x480 screen.
    Lu_RenderDevice();
    // Devices free their own resources; the image queue is freed by freeImageQueue.
    virtual ~Lu_RenderDevice();

    // ---- the virtual operations, in their fixed order ----

    // The device's name, also a window caption ("Lumora: OpenGL", ...).
    virtual const char* getName() = 0;
    // Loads the device's library, sets the display mode, stores the screen's two texture
    // callbacks. setup is a Lu_DeviceSetup, or a Lu_GlideSetup for the Glide device. 0 or a
    // Lu_DeviceResult.
    virtual int open(Lu_ScreenDesc* screen, void* setup) = 0;
    // The model whose texture table translates the texture numbers of the faces that follow;
    // null: faces carry texture ids.
    virtual void setModelTextures(const Lu_Model* model) = 0;
    // Queues a line between two entries of the transformed-vertex array.
    virtual void drawModelLine(const Lu_ModelLine* line) = 0;
    // Queues a point particle at one transformed vertex.
    virtual void drawParticle(const Lu_Particle* particle, int vertex) = 0;
    // Queues a triangle of three vertex-array entries; colour is the face's material colour.
    virtual void drawModelFace(const Lu_ModelFace* face, uint32_t colour) = 0;
    // Fills the rectangle's part inside the clip rectangle and clears its depth.
    virtual void clearRect(float x0, float y0, float x1, float y1, uint32_t colour) = 0;
    // Clears the whole back buffer (and the depth buffer when on).
    virtual void clearScreen(uint32_t colour) = 0;
    // Empties the polygon lists, forgets the model textures, sets the capacities;
    // LU_ERR_OVERFLOW (nothing changed) beyond 4096 polygons or 2048 vertices.
    virtual int beginFrame(int maxPolygons, int maxVertices) = 0;
    // Draws every polygon queued since beginFrame.
    virtual void flushPolygons() = 0;
    // Announces a batch of 2-D drawing (kind 1: points); no device acts on it.
    virtual void beginBatch(int kind, int count, int flags);
    // Ends that batch.
    virtual void endBatch(int kind);
    // Ends the frame and presents the back buffer.
    virtual void flip() = 0;
    // After a system message box has closed.
    virtual void resume();
    // Before a system message box opens.
    virtual void pause();
    // The quality limits: highest blend, shading and texturing modes, and specular on or off.
    virtual void setQuality(const int* blend, const int* shading, const int* texturing,
                            const int* specular) = 0;
    // Appends a transformed vertex with its lit colours; LU_ERR_OVERFLOW when the array is full.
    virtual int addVertex(const Lu_Vector4& vertex, uint32_t diffuse, uint32_t specular) = 0;
    // Empties the transformed-vertex array.
    virtual void clearVertices() = 0;
    // Face clipping on.
    virtual void enableClipping() = 0;
    // Face clipping off.
    virtual void disableClipping() = 0;
    // Edge antialiasing on where the device supports it.
    virtual void enableAntialiasing();
    // Edge antialiasing off.
    virtual void disableAntialiasing();
    // Bit 0 depth test on, bit 1 off, bit 2 depth writes on, bit 3 off (Glide only).
    virtual void setRenderSwitches(int flags);
    // Drops every texture the device holds.
    virtual void flushTextures();
    // 0: the 640x480 interface mode; 1: the game mode chosen with feature 7.
    virtual void setVideoMode(int mode);
    // Sets a feature from text; feature 7 takes "WxHxB", accepted only when it names a mode
    // of the mode list (see findModeText).
    virtual void setFeatureText(int feature, const char* text);
    // Sets a stored option (Lu_Feature).
    virtual void setFeature(int feature, int value);
    // A key typed while the device is active.
    virtual void onKey(int key);
    // Clears the whole depth buffer when it is on.
    virtual void clearDepth();
    // Clears the depth buffer inside a rectangle when it is on.
    virtual void clearDepthRect(float x0, float y0, float x1, float y1);
    // A screen point at the farthest depth, dropped outside the clip rectangle.
    virtual void drawPoint2D(float x, float y, uint32_t colour, int blend) = 0;
    // A screen line clipped to the clip rectangle, coloured from c0 to c1.
    virtual void drawLine2D(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1, int blend) = 0;
    // A rectangle outline as four drawLine2D calls (see drawRectAsLines).
    virtual void drawRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) = 0;
    // A solid rectangle cut to the clip rectangle.
    virtual void fillRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) = 0;
    // A screen rectangle from corner0 to corner1 with texture coordinates (ua, va) at corner0
    // and (ub, vb) at corner1, cut to the clip rectangle; image, when given, is drawn instead of
    // the texture id.
    virtual void drawTexturedQuad(const Lu_Point2* corner0, const Lu_Point2* corner1, float ua, float va,
                                  float ub, float vb, int blend, int shading, uint32_t textureId,
                                  const Lu_Color* colour, const Lu_TextureMap* image, int filter) = 0;
    // A tiled image resource with its top-left corner at (x, y); queue not 0 puts the tiles
    // into the image queue instead.
    virtual void drawImage(float x, float y, uint32_t imageId, int blend, const Lu_Color* colour, int queue);
    // A palette of 256 four-byte entries for palettized textures (null: off) and its key index.
    virtual void setPalette(const uint8_t* palette, int keyIndex) = 0;
    // A back-buffer pixel; white outside the clip rectangle or when it cannot be read.
    virtual uint32_t readPixel(float x, float y) = 0;
    // Bits per pixel of what captureScreen writes.
    virtual int captureBits();
    // One line "WxHxB\n" per display mode into out (emptied first); lines numbered from 0.
    virtual void getModeList(std::string& out);
    // Makes a texture resident before play.
    virtual void preloadTexture(uint32_t textureId);
    // Width and height of the map named by a packed id; the release callback's result.
    virtual int getTileSize(uint32_t packedTextureId, float* out);
    // Width and height of a texture resource (of a whole picture for a multi-map resource).
    virtual int getTextureSize(uint32_t textureId, float* out);
    // Copies the current picture into out (room bytes) at captureBits bits per pixel; 0, or
    // -1 with nothing copied (also when room is too small).
    virtual int captureScreen(uint8_t* out, size_t room);
    // Sets the display gamma.
    virtual void setGamma(float gamma);
    // 1 OpenGL, 2 Direct3D, 0 Glide; -1 for the base.
    virtual int getKind();
    // Stores the clip rectangle.
    virtual void setClipWindow(float left, float right, float top, float bottom);
    // Outcode of a screen point against the clip rectangle grown by 0.01.
    virtual int outcode2D(float x, float y);
    // Outcode of a transformed vertex (the rectangle grown by 0.01, scaled by w; 16 when near).
    virtual int outcode4D(const Lu_Vector4& vertex);
    // Clips a screen line in place against the clip rectangle; 0 when nothing is left.
    virtual int clipLine2D(float* x0, float* y0, float* x1, float* y1, int code0, int code1);
    // Picture mode over an image; returns the pixel formats showPicture takes (bit 4: 565).
    virtual int beginPictureWithImage(uint32_t imageId, const Lu_Rect* rect) = 0;
    // Picture mode over a cleared screen; returns the pixel formats as above.
    virtual int beginPicture(uint32_t colour, const Lu_Rect* rect) = 0;
    // Draws a frame stretched over the picture rectangle (texels 1/256..255/256), then flips.
    virtual void showPicture(const Lu_TextureMap* frame) = 0;
    // Leaves picture mode.
    virtual void endPicture() = 0;
    // Whether drawScreenImage draws (false: the caller draws its primitives one by one).
    virtual bool drawsScreenImages();
    // Draws a premultiplied image of 8-bit red, green, blue, alpha bytes (top row first) 1:1
    // with its top-left pixel at (x, y): each pixel becomes image + (1 - alpha) x screen, so
    // alpha 255 replaces what is there and alpha 0 adds to it. The caller keeps the image
    // inside the clip rectangle. Nothing on a device that does not draw such images.
    virtual void drawScreenImage(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* rgba);

    // ---- the names other callers use for the same operations ----

    // getModeList.
    void getResolutionList(std::string& out) { getModeList(out); }
    // flushTextures (after a video-mode change or a scene change).
    void sceneChange() { flushTextures(); }
    // flip.
    void present() { flip(); }
    // clearScreen.
    void clearViewport(uint32_t colour) { clearScreen(colour); }
    // clearRect.
    void fillRectClearDepth(float x0, float y0, float x1, float y1, uint32_t colour) {
        clearRect(x0, y0, x1, y1, colour);
    }
    // setRenderSwitches.
    void setDepthFlags(int flags) { setRenderSwitches(flags); }
    // getTextureSize.
    int getImageSize(uint32_t imageId, float* out) { return getTextureSize(imageId, out); }
    // getTileSize.
    int getSpriteImageSize(uint32_t packedId, float* out) { return getTileSize(packedId, out); }
    // flushPolygons (the frame's capacities are set with beginFrame).
    void flushBatch() { flushPolygons(); }
    // beginBatch of points.
    void beginPointBatch(int count, int flags) { beginBatch(1, count, flags); }
    // endBatch of points.
    void endPointBatch() { endBatch(1); }
    // beginPicture.
    int beginMovie(uint32_t colour, const Lu_Rect* rect) { return beginPicture(colour, rect); }
    // showPicture.
    void drawMovieFrame(const Lu_TextureMap* frame) { showPicture(frame); }
    // endPicture.
    void endMovie() { endPicture(); }

    // ---- texture access through the host's callbacks ----

    // The fetch callback's result for a plain id (null without a callback).
    void* fetchTexture(uint32_t textureId);
    // The release callback's result (0 without a callback).
    int releaseTexture(uint32_t textureId);
    // The map a texture id names: the resource for a plain id, else the n-th map of a multi-map
    // resource (n = id >> 16). Null, with nothing left locked, when the map (or one before it)
    // does not lie wholly inside the resource.
    const Lu_TextureMap* fetchTextureMap(uint32_t textureId);
    // Releases the entry of a map fetched by fetchTextureMap.
    int releaseTextureMap(uint32_t textureId);
    // How the base learns the size of a fetched resource (null: the memory-block cache's
    // block size, which is what the host's callbacks return).
    void setTextureSizeQuery(Lu_TextureSizeQuery query) { sizeQuery_ = query; }

    // ---- the clip rectangle ----

    // Copies the clip rectangle out.
    void getClipRect(Lu_ClipRect* out) const { *out = clip_; }
    // Sets the clip rectangle (callers restore a saved one with it).
    void setClipRect(const Lu_ClipRect& rect) { clip_ = rect; }

    // ---- the deferred image queue ----

    // Empties the queue; allocates its buffer the first time.
    void beginImageQueue();
    // Appends a textured rectangle (colour bytes 0 when colour is null); nothing beyond 128
    // entries or without a buffer. Returns the count.
    int queueImage(const Lu_Point2* corner0, const Lu_Point2* corner1, float ua, float va, float ub,
                   float vb, int blend, int shading, uint32_t textureId, const Lu_Color* colour);
    // Draws the queued entries sorted by texture id (ascending) with drawTexturedQuad; they stay
    // queued until the next beginImageQueue.
    void flushImageQueue();
    // Frees the queue's buffer.
    void freeImageQueue();
    // Entries queued since the last beginImageQueue.
    int imageQueueCount() const { return imageQueueCount_; }

    // ---- helpers for the devices ----

    // drawRect2D's outline: (x0,y0)-(x1,y0), (x1,y0)-(x1,y1), (x1,y1)-(x0,y1), (x0,y1)-(x0,y0).
    void drawRectAsLines(float x0, float y0, float x1, float y1, uint32_t colour, int blend);
    // The modes of a mode list text (lines "WxHxB"); lines that are not modes are skipped.
    static std::vector<Lu_DisplayMode> parseModeList(const std::string& list);
    // The mode list text of modes: one "WxHxB\n" per mode.
    static std::string formatModeList(const std::vector<Lu_DisplayMode>& modes);
    // Reads "WxHxB" (three decimal numbers joined by x, nothing else but trailing blanks) and
    // accepts it only when it is one of the device's modes; the mode's index, or -1.
    int findModeText(const char* text, Lu_DisplayMode* out);

    Lu_RenderDevice(const Lu_RenderDevice&) = delete;
    Lu_RenderDevice& operator=(const Lu_RenderDevice&) = delete;

    // Set by a device around the fetch of a texture's alpha variant; the host's fetch and release
    // callbacks test it and then read that variant's archive. The base never sets it.
    bool fetchingAlphaVariant = false;

protected:
    // clipLine2D against the given edges; endpoints' codes are recomputed with outcode2D.
    int clipLineToEdges(const Lu_ClipRect& edges, float* x0, float* y0, float* x1, float* y1, int code0,
                        int code1);
    // Outcode of a point against rect grown by margin on every side (negative margin shrinks).
    static int outcodeAgainst(const Lu_ClipRect& rect, float margin, float x, float y);
    // Outcode of a transformed vertex against rect grown by margin, scaled by w; 16 when near.
    static int outcode4DAgainst(const Lu_ClipRect& rect, float margin, const Lu_Vector4& v);

    Lu_TextureFetch fetch_ = nullptr;
    Lu_TextureRelease release_ = nullptr;
    int32_t imageQueueCount_ = 0;
    Lu_QueuedImage* imageQueue_ = nullptr;
    Lu_ClipRect clip_{0.0f, 640.0f, 0.0f, 480.0f};
    Lu_Rect picture_{0.0f, 0.0f, 0.0f, 0.0f};

private:
    // The byte size of a fetched resource, or -1.
    int32_t resourceSize(const void* resource) const;
    Lu_TextureSizeQuery sizeQuery_ = nullptr;
};

class Lu_GfxPipeline;
// The program's one render device and pipeline (null while there is none).
extern Lu_RenderDevice* RenderDevice;
extern Lu_GfxPipeline* GfxPipeline;
// The host's current screen size (set to 640 x 480 at start; devices write it on a mode change).
extern int ScreenWidth, ScreenHeight;
