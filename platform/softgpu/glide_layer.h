#pragma once
// The Glide-shaped layer of the software GPU: a virtual board with its texture memory (a real
// byte array), one texture palette, 2 or 3 colour buffers and one auxiliary W buffer in 565,
// shown through the shared presenter with the gamma value. The layer is an in-process library:
// InstallGlideLibrary registers "glide2x.dll" with the platform's library loading, its entry
// points under the decorated names the Glide device resolves, each bound to a function below.
//
// Drawing conventions:
// - A pixel's sample lies at its middle: pixel (i, j) is covered when (i + 0.5, j + 0.5) is
//   inside; screen positions are taken as given (the device snaps them to 1/16 pixel).
// - Depth is a W buffer: a vertex's w is 1/oow, stored as the rasterizer's 16-bit encoding of w
//   (monotonic in w, so comparing the words compares the floats); 0xFFFF is the farthest.
// - Texture coordinates s/w and t/w span 0..256 on the map's larger side (the smaller side
//   256 divided by the aspect ratio); they are divided by the vertex's oow.
// - Chroma keying drops a textured pixel whose texel colour equals the key (as 0x00RRGGBB).
// - The antialiased draw calls draw without antialiasing.
// - Colour combine: other (constant, iterated or texture) scaled by one or by local (constant
//   or iterated), channel by channel; alpha is the iterated alpha.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/softgpu/framebuffer.h"
#include "platform/softgpu/presenter.h"
#include "platform/system.h"

namespace sg {

// ---- constants (the values are this layer's own) ----
enum : int32_t {
    GR_CMP_NEVER = 0,
    GR_CMP_LESS,
    GR_CMP_EQUAL,
    GR_CMP_LEQUAL,
    GR_CMP_GREATER,
    GR_CMP_NOTEQUAL,
    GR_CMP_GEQUAL,
    GR_CMP_ALWAYS,
};
enum : int32_t { GR_DEPTHBUFFER_DISABLE = 0, GR_DEPTHBUFFER_ZBUFFER, GR_DEPTHBUFFER_WBUFFER };
enum : int32_t {
    GR_COMBINE_FUNCTION_ZERO = 0,
    GR_COMBINE_FUNCTION_LOCAL,
    GR_COMBINE_FUNCTION_LOCAL_ALPHA,
    GR_COMBINE_FUNCTION_SCALE_OTHER,
};
enum : int32_t {
    GR_COMBINE_FACTOR_ZERO = 0,
    GR_COMBINE_FACTOR_LOCAL,
    GR_COMBINE_FACTOR_OTHER_ALPHA,
    GR_COMBINE_FACTOR_LOCAL_ALPHA,
    GR_COMBINE_FACTOR_ONE,
};
enum : int32_t { GR_COMBINE_LOCAL_ITERATED = 0, GR_COMBINE_LOCAL_CONSTANT, GR_COMBINE_LOCAL_DEPTH };
enum : int32_t { GR_COMBINE_OTHER_ITERATED = 0, GR_COMBINE_OTHER_TEXTURE, GR_COMBINE_OTHER_CONSTANT };
enum : int32_t { GR_BLEND_ZERO = 0, GR_BLEND_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ONE_MINUS_SRC_ALPHA };
enum : int32_t { GR_CULL_DISABLE = 0, GR_CULL_NEGATIVE, GR_CULL_POSITIVE };
enum : int32_t { GR_MIPMAP_DISABLE = 0, GR_MIPMAP_NEAREST };
enum : int32_t { GR_TEXTURECLAMP_WRAP = 0, GR_TEXTURECLAMP_CLAMP };
enum : int32_t { GR_TEXTUREFILTER_POINT_SAMPLED = 0, GR_TEXTUREFILTER_BILINEAR };
enum : int32_t { GR_CHROMAKEY_DISABLE = 0, GR_CHROMAKEY_ENABLE };
enum : int32_t { GR_TMU0 = 0, GR_TMU1, GR_TMU2 };
enum : int32_t { GR_MIPMAPLEVELMASK_EVEN = 1, GR_MIPMAPLEVELMASK_ODD = 2, GR_MIPMAPLEVELMASK_BOTH = 3 };
enum : int32_t { GR_TEXTABLE_PALETTE = 0 };
enum : int32_t { GR_BUFFER_FRONTBUFFER = 0, GR_BUFFER_BACKBUFFER };
enum : int32_t { GR_RESOLUTION_640x480 = 7, GR_RESOLUTION_800x600 = 8 };
enum : int32_t { GR_REFRESH_60Hz = 0 };
enum : int32_t { GR_COLORFORMAT_ARGB = 0 };
enum : int32_t { GR_ORIGIN_UPPER_LEFT = 0, GR_ORIGIN_LOWER_LEFT };
// Levels of detail by the larger side, largest first.
enum : int32_t {
    GR_LOD_256 = 0,
    GR_LOD_128,
    GR_LOD_64,
    GR_LOD_32,
    GR_LOD_16,
    GR_LOD_8,
    GR_LOD_4,
    GR_LOD_2,
    GR_LOD_1,
};
// Width : height.
enum : int32_t {
    GR_ASPECT_8x1 = 0,
    GR_ASPECT_4x1,
    GR_ASPECT_2x1,
    GR_ASPECT_1x1,
    GR_ASPECT_1x2,
    GR_ASPECT_1x4,
    GR_ASPECT_1x8,
};
enum : int32_t { GR_TEXFMT_P_8 = 5, GR_TEXFMT_RGB_565 = 10 };

// A texture as downloaded and used as source: the levels of detail (equal without mip
// levels), the shape, the format and the texels (row 0 first).
struct GrTexInfo {
    int32_t smallLod;
    int32_t largeLod;
    int32_t aspectRatio;
    int32_t format;
    const void* data;
};

// The vertex of the draw calls: 15 floats.
struct GrVertex {
    float x, y, z;
    float r, g, b;  // 0..255
    float ooz;
    float a;        // 0..255
    float oow;      // 1/w
    float sow, tow, tmuOow;  // the first texture unit's s/w, t/w and 1/w
    float unused[3];
};
static_assert(sizeof(GrVertex) == 60);

// What QueryBoards answers.
struct GrBoardCount {
    int32_t boards;
};

// Width and height of a level of detail and aspect ratio; false for values outside the lists.
bool GlideTextureShape(int32_t lod, int32_t aspect, int* width, int* height);

// ---- the virtual board ----
struct GlideBoardConfig {
    int boards = 1;
    uint32_t textureMemory = 4u << 20;  // bytes of unit 0
    bool allowTriple = true;            // a window of 3 colour buffers can be opened
    bool allowWindow = true;            // any window can be opened
};

class GlideSystem {
public:
    GlideBoardConfig config;
    // Where buffer swaps go; null: an SDL presenter on the window given to the window open.
    Presenter* presenter = nullptr;
    bool logCalls = false;
    std::vector<std::string> calls;

    void log(const std::string& call) {
        if (logCalls) calls.push_back(call);
    }
    static GlideSystem& shared();
    // Back to a board as configured by default, with nothing open and the log empty.
    void reset() { *this = GlideSystem(); }

    // ---- the board's state, for the layer and for tests ----
    bool initialised = false;
    bool windowOpen = false;
    int width = 0, height = 0;
    std::vector<FrameBuffer> colour;  // the buffer drawn next is colour[back]
    int back = 0;
    FrameBuffer aux;                  // the W buffer (Depth16)
    std::vector<uint8_t> textureMemory;
    uint32_t palette[256] = {};       // 0xAARRGGBB
    float gamma = 1.0f;
    uint32_t window = 0;
    std::unique_ptr<Presenter> ownPresenter;

    // The buffer drawn next, and the one on show.
    FrameBuffer* backBuffer() { return colour.empty() ? nullptr : &colour[size_t(back)]; }
    FrameBuffer* frontBuffer();

    // Render state.
    int32_t depthMode = GR_DEPTHBUFFER_DISABLE, depthFunc = GR_CMP_LESS;
    bool depthMask = false;
    int32_t colourFunction = GR_COMBINE_FUNCTION_SCALE_OTHER, colourFactor = GR_COMBINE_FACTOR_ONE,
            colourLocal = GR_COMBINE_LOCAL_ITERATED, colourOther = GR_COMBINE_OTHER_ITERATED;
    int32_t alphaLocal = GR_COMBINE_LOCAL_ITERATED;
    int32_t blendSrc = GR_BLEND_ONE, blendDst = GR_BLEND_ZERO;
    uint32_t constant = 0;
    bool chromaOn = false;
    uint32_t chromaValue = 0;
    int32_t cull = GR_CULL_DISABLE;
    int32_t clampS = GR_TEXTURECLAMP_WRAP, clampT = GR_TEXTURECLAMP_WRAP;
    int32_t minFilter = GR_TEXTUREFILTER_POINT_SAMPLED, magFilter = GR_TEXTUREFILTER_POINT_SAMPLED;
    // The texture source.
    bool sourceSet = false;
    uint32_t sourceAddress = 0;
    GrTexInfo sourceInfo{};
    // Triangles, lines and points drawn since the window opened.
    int primitives = 0;
};

// ---- the library's functions (bound to the decorated names by InstallGlideLibrary) ----
namespace glide {
void DepthBufferMode(int32_t mode);
void DepthBufferFunction(int32_t function);
void DepthMask(int32_t on);
// 565 words of a buffer region, rows strideBytes apart, top row first; 0 outside the buffer.
int32_t LfbReadRegion(int32_t buffer, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t strideBytes,
                      void* out);
void TexClampMode(int32_t tmu, int32_t s, int32_t t);
void SstWinClose();
int32_t SstControl(uint32_t code);
void DrawPlanarPolygonVertexList(int32_t count, const GrVertex* vertices);
void AADrawLine(const GrVertex* a, const GrVertex* b);
void AADrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c, int32_t abAA, int32_t bcAA, int32_t caAA);
void TexDownloadTable(int32_t tmu, int32_t type, const void* data);
void DrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c);
void AADrawTriangleWithClip(const GrVertex* a, const GrVertex* b, const GrVertex* c);
void DrawTriangleWithClip(const GrVertex* a, const GrVertex* b, const GrVertex* c);
void AlphaBlendFunction(int32_t rgbSrc, int32_t rgbDst, int32_t alphaSrc, int32_t alphaDst);
void AlphaCombine(int32_t function, int32_t factor, int32_t local, int32_t other, int32_t invert);
void ConstantColorValue(uint32_t argb);
void ColorCombine(int32_t function, int32_t factor, int32_t local, int32_t other, int32_t invert);
void ChromakeyMode(int32_t mode);
void CullMode(int32_t mode);
void ClipWindow(uint32_t minX, uint32_t minY, uint32_t maxX, uint32_t maxY);
void DrawPoint(const GrVertex* p);
int32_t LfbLock(int32_t type, int32_t buffer, int32_t writeMode, int32_t origin, int32_t pipeline, void* info);
int32_t LfbUnlock(int32_t type, int32_t buffer);
void DrawLine(const GrVertex* a, const GrVertex* b);
int32_t SstQueryBoards(GrBoardCount* out);
int32_t SstSelect(int32_t board);
void GlideGetVersion(char* out);
void GlideInit();
void GlideShutdown();
void ErrorSetCallback(void (*callback)(const char* text, int32_t fatal));
// Nonzero when the window opened.
int32_t SstWinOpen(uint32_t window, int32_t resolution, int32_t refresh, int32_t colourFormat, int32_t origin,
                   int32_t colourBuffers, int32_t auxBuffers);
void TexMipMapMode(int32_t tmu, int32_t mode, int32_t lodBlend);
void TexCombine(int32_t tmu, int32_t rgbFunction, int32_t rgbFactor, int32_t alphaFunction, int32_t alphaFactor,
                int32_t rgbInvert, int32_t alphaInvert);
void TexFilterMode(int32_t tmu, int32_t minFilter, int32_t magFilter);
void ChromakeyValue(uint32_t argb);
void GammaCorrectionValue(float gamma);
// Colour as 0xAARRGGBB; depth a raw W-buffer word (0xFFFF the farthest).
void BufferClear(uint32_t argb, uint32_t alpha, uint32_t depth);
void BufferSwap(int32_t interval);
uint32_t TexMinAddress(int32_t tmu);
uint32_t TexMaxAddress(int32_t tmu);
// Bytes of a texture: 1 a texel for P_8, 2 for RGB_565, rounded up to 8; 0 for a bad shape.
uint32_t TexTextureMemRequired(int32_t evenOdd, const GrTexInfo* info);
void TexSource(int32_t tmu, uint32_t start, int32_t evenOdd, const GrTexInfo* info);
void TexDownloadMipMap(int32_t tmu, uint32_t start, int32_t evenOdd, const GrTexInfo* info);
}  // namespace glide

// The decorated names of the library, in the order the device resolves them.
extern const char* const kGlideEntryNames[44];
// Registers "glide2x.dll" with the platform's library loading: every name of kGlideEntryNames
// bound to its function above.
void InstallGlideLibrary();
// The library's table, for tests that register a changed one.
std::vector<plat::LibrarySymbol> GlideLibraryTable();

}  // namespace sg
