#pragma once
// A render device for tests: it draws nothing and logs every operation with its arguments, one
// text line per call ("drawLine2D 0 0 10 0 0xff 0xff 0"), so that engine, GUI and flight-view
// tests can check what was drawn. Operations whose bodies the base provides run the base body
// after logging (drawImage, the sizes, outcodes and clipping), so their inner calls are logged
// too. It keeps the state that the interface's contracts describe: capacities, the vertex
// array, options and the chosen mode, picture mode.
//
// Arguments are logged as: floats "%g", ints "%d", texture ids and packed colours "0x%x",
// colour pointers "r,g,b" (or "-" when null), other pointers "*" (or "-").
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/render_device.h"

// Texture resources held in memory for tests, served through the device's fetch and release
// callbacks with a lock count per entry.
class Lu_TestTextureStore {
public:
    Lu_TestTextureStore() = default;
    ~Lu_TestTextureStore();
    Lu_TestTextureStore(const Lu_TestTextureStore&) = delete;
    Lu_TestTextureStore& operator=(const Lu_TestTextureStore&) = delete;

    // Holds bytes as the resource of a texture entry (replacing any before).
    void put(uint32_t entry, std::vector<uint8_t> bytes);
    // Locks the entry holds now.
    int locks(uint32_t entry) const;
    // How often the entry was fetched.
    int fetches(uint32_t entry) const;
    // True when every fetch has been released.
    bool balanced() const;

    // The callbacks over the current store (the one a device was last given).
    static void* Fetch(uint32_t textureId);
    static int Release(uint32_t textureId);
    static int32_t Size(const void* resource);

private:
    friend class Lu_RecordingDevice;
    struct Entry {
        std::vector<uint8_t> bytes;
        int locks = 0;
        int fetches = 0;
    };
    std::map<uint32_t, Entry> entries_;
    static Lu_TestTextureStore* current_;
};

class Lu_RecordingDevice : public Lu_RenderDevice {
public:
    Lu_RecordingDevice();
    ~Lu_RecordingDevice() override;

    const char* getName() override;
    int open(Lu_ScreenDesc* screen, void* setup) override;
    void setModelTextures(const Lu_Model* model) override;
    void drawModelLine(const Lu_ModelLine* line) override;
    void drawParticle(const Lu_Particle* particle, int vertex) override;
    void drawModelFace(const Lu_ModelFace* face, uint32_t colour) override;
    void clearRect(float x0, float y0, float x1, float y1, uint32_t colour) override;
    void clearScreen(uint32_t colour) override;
    int beginFrame(int maxPolygons, int maxVertices) override;
    void flushPolygons() override;
    void beginBatch(int kind, int count, int flags) override;
    void endBatch(int kind) override;
    void flip() override;
    void resume() override;
    void pause() override;
    void setQuality(const int* blend, const int* shading, const int* texturing, const int* specular) override;
    int addVertex(const Lu_Vector4& vertex, uint32_t diffuse, uint32_t specular) override;
    void clearVertices() override;
    void enableClipping() override;
    void disableClipping() override;
    void enableAntialiasing() override;
    void disableAntialiasing() override;
    void setRenderSwitches(int flags) override;
    void flushTextures() override;
    void setVideoMode(int mode) override;
    void setFeatureText(int feature, const char* text) override;
    void setFeature(int feature, int value) override;
    void onKey(int key) override;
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
    void setPalette(const uint8_t* palette, int keyIndex) override;
    uint32_t readPixel(float x, float y) override;
    int captureBits() override;
    void getModeList(std::string& out) override;
    void preloadTexture(uint32_t textureId) override;
    int getTileSize(uint32_t packedTextureId, float* out) override;
    int getTextureSize(uint32_t textureId, float* out) override;
    int captureScreen(uint8_t* out, size_t room) override;
    void setGamma(float gamma) override;
    int getKind() override;
    void setClipWindow(float left, float right, float top, float bottom) override;
    int outcode2D(float x, float y) override;
    int outcode4D(const Lu_Vector4& vertex) override;
    int clipLine2D(float* x0, float* y0, float* x1, float* y1, int code0, int code1) override;
    int beginPictureWithImage(uint32_t imageId, const Lu_Rect* rect) override;
    int beginPicture(uint32_t colour, const Lu_Rect* rect) override;
    void showPicture(const Lu_TextureMap* frame) override;
    void endPicture() override;

    // ---- the log ----

    // Every call so far, in order.
    const std::vector<std::string>& calls() const { return calls_; }
    // The calls of one operation, in order.
    std::vector<std::string> callsOf(const char* op) const;
    // How many calls of one operation were made.
    int countOf(const char* op) const;
    // Forgets the log.
    void clearCalls() { calls_.clear(); }
    // Operations not logged (for tests that would drown in outcodes, say).
    void mute(const char* op) { muted_.push_back(op); }

    // ---- what the device answers ----

    // Serves the store's textures through the fetch and release callbacks.
    void useTextures(Lu_TestTextureStore& store);
    // The result of open and the kind; name "Lumora: Recording".
    int openResult = 0;
    int kind = -1;
    // The mode list.
    std::vector<Lu_DisplayMode> modes{{640, 480, 16}, {800, 600, 16}, {1024, 768, 16}};
    // readPixel inside the clip rectangle.
    uint32_t pixel = 0;

    // ---- the state the contracts describe ----

    bool opened = false;
    Lu_ScreenDesc screen{};
    std::vector<uint8_t> setupBytes;  // the set-up record as given (35 or 24 bytes)
    int maxPolygons = 0, maxVertices = 0;
    int queuedPolygons = 0;            // faces, lines and particles queued since beginFrame
    const Lu_Model* modelTextures = nullptr;
    struct Vertex {
        Lu_Vector4 position;
        uint32_t diffuse, specular;
    };
    std::vector<Vertex> vertices;
    bool clipping = false, antialiasing = false;
    int quality[4] = {0, 0, 0, 0};     // blend, shading, texturing, specular
    int features[8] = {};              // the stored options; features[7] the chosen mode's index
    Lu_DisplayMode chosenMode{640, 480, 16};
    bool optionsChanged = false;
    int videoMode = 0;
    float gamma = 1.0f;
    bool inPicture = false;
    Lu_Rect pictureRect() const { return picture_; }
    Lu_ClipRect clipRect() const { return clip_; }

private:
    // Appends a line unless op is muted.
    void log(const char* op, const std::string& args = "");
    std::vector<std::string> calls_;
    std::vector<std::string> muted_;
};

// Opens a recording device at 640 x 480 over the texture callbacks as the interface screens'
// tests use it: the 2-D outcodes and the tile and texture size queries are not logged.
inline void OpenInterfaceRecording(Lu_RecordingDevice& device, Lu_TextureFetch fetch, Lu_TextureRelease release) {
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, fetch, release};
    Lu_DeviceSetup setup{};
    device.open(&screen, &setup);
    device.mute("outcode2D");
    device.mute("getTileSize");
    device.mute("getTextureSize");
}
