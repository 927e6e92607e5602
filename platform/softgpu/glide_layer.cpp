// The Glide-shaped layer: the virtual board's calls over the shared rasterizer.
#include "platform/softgpu/glide_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/softgpu/raster.h"

namespace sg {

// Emulates a Glide board in software on one shared GlideSystem. State calls mostly just store
// their arguments there; each draw call then has Prepare translate the stored state into a
// rasterizer state and target, ToRaster convert the vertices, and the shared rasterizer draw into
// the back buffer. BufferSwap presents that buffer and moves on to the next. GlideInit must come
// first, as it sizes texture memory and SstWinOpen refuses without it, and nothing is drawn until
// a window is open. GlideLibraryTable exposes the calls under their exported names.
GlideSystem& GlideSystem::shared() {
    static GlideSystem system;
    return system;
}

FrameBuffer* GlideSystem::frontBuffer() {
    if (colour.empty()) return nullptr;
    const int n = int(colour.size());
    // The buffer before back in the ring is the one last swapped; adding n keeps the index from
    // going negative, so with three buffers and back 0 the front is 2.
    return &colour[size_t((back + n - 1) % n)];
}

bool GlideTextureShape(int32_t lod, int32_t aspect, int* width, int* height) {
    if (lod < GR_LOD_256 || lod > GR_LOD_1 || aspect < GR_ASPECT_8x1 || aspect > GR_ASPECT_1x8) return false;
    // The level sets the longer side and the aspect shortens the other: lod 2 gives 64, and an
    // aspect two steps below 1x1 makes it 64x16. The shorter side never drops under 1, which
    // matters for the smallest levels, where the shift would reach 0.
    const int large = 256 >> lod;
    int w = large, h = large;
    const int shift = aspect - GR_ASPECT_1x1;  // < 0: wider than high
    if (shift < 0) h = std::max(1, large >> -shift);
    else w = std::max(1, large >> shift);
    *width = w;
    *height = h;
    return true;
}

namespace {

GlideSystem& G() { return GlideSystem::shared(); }

void Log(const char* name, std::initializer_list<long long> args) {
    GlideSystem& g = G();
    // Returns before any string is built, so a draw call costs little while logging is off.
    if (!g.logCalls) return;
    std::string line = name;
    for (long long a : args) line += " " + std::to_string(a);
    g.log(line);
}

// 0 marks a format that is not supported, and TextureBytes turns it into a refusal.
int BytesPerTexel(int32_t format) { return format == GR_TEXFMT_P_8 ? 1 : format == GR_TEXFMT_RGB_565 ? 2 : 0; }

// Width, height and byte count of a texture description; false for a shape or format outside
// the lists.
bool TextureBytes(const GrTexInfo* info, int* width, int* height, uint32_t* bytes) {
    // Only single-level textures are accepted. The data pointer is not looked at here, because
    // size queries and texture selection do not need it; TexDownloadMipMap checks it itself.
    if (!info || info->smallLod != info->largeLod) return false;
    const int bpp = BytesPerTexel(info->format);
    if (!bpp || !GlideTextureShape(info->largeLod, info->aspectRatio, width, height)) return false;
    *bytes = uint32_t(*width) * uint32_t(*height) * uint32_t(bpp);
    return true;
}

uint8_t Channel(float f) {
    // Written as a negated comparison so that NaN also ends up as 0 instead of reaching the
    // integer cast. Other values round to nearest: 127.5 gives 128.
    if (!(f > 0.0f)) return 0;
    return f >= 255.0f ? 255 : uint8_t(f + 0.5f);
}

void ApplyGamma(GlideSystem& g) {
    Presenter* p = g.presenter ? g.presenter : g.ownPresenter.get();
    // Without a presenter the value just stays in g.gamma; SstWinOpen applies it once there is
    // one.
    if (!p) return;
    GammaRamp ramp = GammaRamp::identity();
    // A gamma of 1, or one that is not positive, leaves the identity ramp.
    if (g.gamma > 0.0f && g.gamma != 1.0f) {
        for (int i = 0; i < 256; ++i) {
            // Spreads the curve over the ramp's 16-bit range: with gamma 2, entry 64 is 65535 *
            // sqrt(64 / 255), which rounds to 32832.
            const double v = 65535.0 * std::pow(i / 255.0, 1.0 / double(g.gamma));
            ramp.red[size_t(i)] = ramp.green[size_t(i)] = ramp.blue[size_t(i)] =
                uint16_t(std::min(65535.0, std::floor(v + 0.5)));
        }
    }
    p->setGammaRamp(ramp);
}

// Any value other than texture or constant counts as iterated, the vertices' own colour.
ColourSource OtherSource(int32_t other) {
    switch (other) {
    case GR_COMBINE_OTHER_TEXTURE: return ColourSource::Texture;
    case GR_COMBINE_OTHER_CONSTANT: return ColourSource::Constant;
    default: return ColourSource::Iterated;
    }
}

ColourSource LocalSource(int32_t local) {
    return local == GR_COMBINE_LOCAL_CONSTANT ? ColourSource::Constant : ColourSource::Iterated;
}

// What a draw call needs: the rasterizer's state and target and the texture's coordinate spans.
struct Draw {
    RasterState state;
    RasterTarget target;
    // How many texture-coordinate units cover the texture once along each axis. Prepare shortens
    // one of them for textures that are not square, and ToRaster divides by them.
    float sSpan = 256.0f, tSpan = 256.0f;
    bool textured = false;
};

// Rebuilds the whole state from the shared system for every primitive, so a state call takes
// effect at the next draw and nothing carries over from the last one. False means there is no open
// window or back buffer to draw to, and the caller must then skip the draw.
bool Prepare(Draw* d) {
    GlideSystem& g = G();
    FrameBuffer* colour = g.backBuffer();
    if (!g.windowOpen || !colour || colour->empty()) return false;
    RasterTarget& t = d->target;
    t.colour = colour;
    t.centre = 0.5f;
    t.clip = PixelRect{0, 0, colour->width(), colour->height()};
    RasterState& s = d->state;
    s = RasterState{};
    s.gouraud = true;
    s.constant = g.constant;
    switch (g.colourFunction) {
    case GR_COMBINE_FUNCTION_ZERO:
        s.other = ColourSource::Constant;
        // Zero is drawn as a black constant. Only the copy in the rasterizer state is overwritten,
        // so the caller's constant colour is still there for the next draw.
        s.constant = 0xFF000000u;
        break;
    case GR_COMBINE_FUNCTION_LOCAL:
    // The local colour goes into the slot for other, and factorLocal keeps the value the reset
    // above gave it, so no second colour is chosen.
    case GR_COMBINE_FUNCTION_LOCAL_ALPHA: s.other = LocalSource(g.colourLocal); break;
    default:
        s.other = OtherSource(g.colourOther);
        s.factorLocal = g.colourFactor == GR_COMBINE_FACTOR_LOCAL;
        s.local = LocalSource(g.colourLocal);
        break;
    }
    s.alpha = g.alphaLocal == GR_COMBINE_LOCAL_CONSTANT ? AlphaSource::Constant : AlphaSource::Iterated;
    // Depends on the colour combine alone. It stays true when no usable texture is bound, in which
    // case the texture view keeps its initial values.
    d->textured = s.other == ColourSource::Texture;
    if (d->textured && g.sourceSet) {
        int w = 0, h = 0;
        uint32_t bytes = 0;
        // TexSource stores the address unchecked, so the range is tested here. The address is
        // compared first so that the subtraction cannot wrap: with 1000 bytes of memory and
        // address 990, a 16-byte texture is refused because only 10 remain.
        if (TextureBytes(&g.sourceInfo, &w, &h, &bytes) && g.sourceAddress <= g.textureMemory.size() &&
            bytes <= g.textureMemory.size() - g.sourceAddress) {
            TextureView& v = s.texture;
            // Points straight into texture memory without a copy, so a later download to the same
            // address shows in the next draw.
            v.bits = g.textureMemory.data() + g.sourceAddress;
            v.width = w;
            v.height = h;
            v.pitch = w * BytesPerTexel(g.sourceInfo.format);
            v.layout = g.sourceInfo.format == GR_TEXFMT_P_8 ? PixelLayout::Pal8 : PixelLayout::RGB565;
            v.palette = g.palette;
            v.keyed = g.chromaOn;
            v.keyByColour = true;
            // Drops the alpha byte, leaving red, green and blue as the key.
            v.key = g.chromaValue & 0xFFFFFFu;
            // The longer side spans 256 units whatever the texture's real size, and the shorter
            // one its share: a 64x16 texture has tSpan 256 * 16 / 64 = 64.
            if (w >= h) d->tSpan = 256.0f * float(h) / float(w);
            else d->sSpan = 256.0f * float(w) / float(h);
        }
    }
    // The magnification filter alone selects the sampling; any value but bilinear means point
    // sampling.
    s.filter = g.magFilter == GR_TEXTUREFILTER_BILINEAR ? Filter::Bilinear : Filter::Point;
    s.addressU = g.clampS == GR_TEXTURECLAMP_CLAMP ? Address::Clamp : Address::Wrap;
    s.addressV = g.clampT == GR_TEXTURECLAMP_CLAMP ? Address::Clamp : Address::Wrap;
    const int32_t src = g.blendSrc, dst = g.blendDst;
    // Three pairs of blend factors are recognised; every other pair draws opaque.
    if (src == GR_BLEND_SRC_ALPHA && dst == GR_BLEND_ONE_MINUS_SRC_ALPHA) s.blend = BlendMode::AlphaInvAlpha;
    else if (src == GR_BLEND_SRC_ALPHA && dst == GR_BLEND_ONE) s.blend = BlendMode::AlphaOne;
    else if (src == GR_BLEND_ONE && dst == GR_BLEND_ONE) s.blend = BlendMode::Add;
    else s.blend = BlendMode::Opaque;
    // Both an enabled mode and an auxiliary buffer are needed. In a window opened without one,
    // depth stays off whatever mode is set.
    if (g.depthMode != GR_DEPTHBUFFER_DISABLE && !g.aux.empty()) {
        t.depth = &g.aux;
        s.depth = DepthMode::W;
        // Every function other than ALWAYS is tested as less-or-equal.
        s.depthFunc = g.depthFunc == GR_CMP_ALWAYS ? DepthFunc::Always : DepthFunc::LessEqual;
        s.depthWrite = g.depthMask;
    }
    return true;
}

RasterVertex ToRaster(const Draw& d, const GrVertex& v) {
    RasterVertex r;
    r.x = v.x;
    r.y = v.y;
    // Prepare only ever turns on W depth, so the vertex's distance travels in rhw and z can stay
    // 0.
    r.z = 0.0f;
    r.rhw = v.oow;
    r.r = Channel(v.r);
    r.g = Channel(v.g);
    r.b = Channel(v.b);
    r.a = Channel(v.a);
    // A zero oow would divide by zero, so such a vertex keeps its initial texture coordinates.
    if (d.textured && v.oow != 0.0f) {
        // sow is s already multiplied by 1/w, so dividing by oow recovers s, and the span scales
        // it to 0..1: sow 64 with oow 0.5 is s 128, which over a span of 256 gives 0.5.
        r.u = v.sow / v.oow / d.sSpan;
        r.v = v.tow / v.oow / d.tSpan;
    }
    return r;
}

// The culling mode's verdict on a triangle by the sign of its area.
bool Culled(const GrVertex& a, const GrVertex& b, const GrVertex& c) {
    const int32_t mode = G().cull;
    if (mode == GR_CULL_DISABLE) return false;
    // Twice the signed area. For (0,0), (10,0), (0,10) it is 100, so negative culling keeps the
    // triangle and the other mode drops it. A triangle of zero area is not culled in either mode.
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    return mode == GR_CULL_NEGATIVE ? area < 0.0f : area > 0.0f;
}

void Triangle(const GrVertex* a, const GrVertex* b, const GrVertex* c) {
    // Culling comes before Prepare, so a dropped triangle costs no state setup and is not counted
    // in primitives.
    if (!a || !b || !c || Culled(*a, *b, *c)) return;
    Draw d;
    if (!Prepare(&d)) return;
    DrawTriangle(d.target, d.state, ToRaster(d, *a), ToRaster(d, *b), ToRaster(d, *c));
    ++G().primitives;
}

void Line(const GrVertex* a, const GrVertex* b) {
    if (!a || !b) return;
    Draw d;
    if (!Prepare(&d)) return;
    DrawLine(d.target, d.state, ToRaster(d, *a), ToRaster(d, *b));
    ++G().primitives;
}

}  // namespace

namespace glide {

void DepthBufferMode(int32_t mode) {
    Log("DepthBufferMode", {mode});
    // Kept as given; Prepare tells only disabled from enabled, so all other modes behave alike.
    G().depthMode = mode;
}

void DepthBufferFunction(int32_t function) {
    Log("DepthBufferFunction", {function});
    G().depthFunc = function;
}

void DepthMask(int32_t on) {
    Log("DepthMask", {on});
    // The mask governs BufferClear as well as drawing: while it is off, a clear leaves the depth
    // buffer as it was.
    G().depthMask = on != 0;
}

int32_t LfbReadRegion(int32_t buffer, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t strideBytes,
                      void* out) {
    Log("LfbReadRegion", {buffer, x, y, width, height, strideBytes});
    GlideSystem& g = G();
    // Any buffer number other than the front buffer's reads the back buffer.
    FrameBuffer* b = buffer == GR_BUFFER_FRONTBUFFER ? g.frontBuffer() : g.backBuffer();
    // Colour buffers are created as RGB565, hence two bytes per pixel in the smallest stride
    // allowed and in the copy below.
    if (!g.windowOpen || !b || !out || strideBytes < 2 * width) return 0;
    // Compares against what is left after x and y, since x + width could wrap around: on a
    // 640-wide buffer, x 600 leaves 40, so a width of 50 is refused. A region of no width or
    // height within these bounds succeeds and copies nothing.
    if (x > uint32_t(b->width()) || width > uint32_t(b->width()) - x || y > uint32_t(b->height()) ||
        height > uint32_t(b->height()) - y)
        return 0;
    auto* dst = static_cast<uint8_t*>(out);
    // Goes row by row because the caller's stride and the buffer's pitch may differ.
    for (uint32_t r = 0; r < height; ++r)
        std::memcpy(dst + size_t(r) * strideBytes, b->row(int(y + r)) + size_t(x) * 2, size_t(width) * 2);
    return 1;
}

void TexClampMode(int32_t tmu, int32_t s, int32_t t) {
    Log("TexClampMode", {tmu, s, t});
    // The board has one texture unit, so settings for any other are logged and dropped.
    if (tmu != GR_TMU0) return;
    G().clampS = s;
    G().clampT = t;
}

void SstWinClose() {
    Log("SstWinClose", {});
    GlideSystem& g = G();
    g.windowOpen = false;
    // Frees the colour and depth buffers, so pointers into them are dead from here on. Texture
    // memory, the palette and the gamma value are left alone.
    g.colour.clear();
    g.aux = FrameBuffer();
}

int32_t SstControl(uint32_t code) {
    Log("SstControl", {code});
    return 1;
}

void DrawPlanarPolygonVertexList(int32_t count, const GrVertex*) { Log("DrawPlanarPolygonVertexList", {count}); }

void AADrawLine(const GrVertex* a, const GrVertex* b) {
    Log("AADrawLine", {});
    Line(a, b);
}

void AADrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c, int32_t abAA, int32_t bcAA,
                    int32_t caAA) {
    Log("AADrawTriangle", {abAA, bcAA, caAA});
    // The edge flags go to the log only; the triangle takes the same path as DrawTriangle.
    Triangle(a, b, c);
}

void TexDownloadTable(int32_t tmu, int32_t type, const void* data) {
    Log("TexDownloadTable", {tmu, type});
    if (type != GR_TEXTABLE_PALETTE || !data) return;
    // Copies the whole palette at once, so data must point to at least as many bytes as the
    // palette array holds.
    std::memcpy(G().palette, data, sizeof(G().palette));
}

void DrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c) {
    Log("DrawTriangle", {});
    Triangle(a, b, c);
}

void AADrawTriangleWithClip(const GrVertex*, const GrVertex*, const GrVertex*) { Log("AADrawTriangleWithClip", {}); }
void DrawTriangleWithClip(const GrVertex*, const GrVertex*, const GrVertex*) { Log("DrawTriangleWithClip", {}); }

void AlphaBlendFunction(int32_t rgbSrc, int32_t rgbDst, int32_t alphaSrc, int32_t alphaDst) {
    Log("AlphaBlendFunction", {rgbSrc, rgbDst, alphaSrc, alphaDst});
    // Only the colour factors are kept, as Prepare chooses its blend mode from those two.
    G().blendSrc = rgbSrc;
    G().blendDst = rgbDst;
}

void AlphaCombine(int32_t function, int32_t factor, int32_t local, int32_t other, int32_t invert) {
    Log("AlphaCombine", {function, factor, local, other, invert});
    // The local source is all that Prepare reads for alpha: constant or iterated.
    G().alphaLocal = local;
}

void ConstantColorValue(uint32_t argb) {
    Log("ConstantColorValue", {argb});
    G().constant = argb;
}

void ColorCombine(int32_t function, int32_t factor, int32_t local, int32_t other, int32_t invert) {
    Log("ColorCombine", {function, factor, local, other, invert});
    GlideSystem& g = G();
    g.colourFunction = function;
    g.colourFactor = factor;
    g.colourLocal = local;
    g.colourOther = other;
}

void ChromakeyMode(int32_t mode) {
    Log("ChromakeyMode", {mode});
    G().chromaOn = mode == GR_CHROMAKEY_ENABLE;
}

void CullMode(int32_t mode) {
    Log("CullMode", {mode});
    G().cull = mode;
}

void ClipWindow(uint32_t minX, uint32_t minY, uint32_t maxX, uint32_t maxY) {
    Log("ClipWindow", {minX, minY, maxX, maxY});
}

void DrawPoint(const GrVertex* p) {
    Log("DrawPoint", {});
    if (!p) return;
    Draw d;
    if (!Prepare(&d)) return;
    // The qualifier names the rasterizer's DrawPoint, not this function of the same name.
    sg::DrawPoint(d.target, d.state, ToRaster(d, *p));
    ++G().primitives;
}

int32_t LfbLock(int32_t type, int32_t buffer, int32_t writeMode, int32_t origin, int32_t pipeline, void*) {
    Log("LfbLock", {type, buffer, writeMode, origin, pipeline});
    // Answers 0, the value other calls here give for a refusal, so no pointer to the pixels is
    // handed out; LfbReadRegion is the way to read them.
    return 0;
}

int32_t LfbUnlock(int32_t type, int32_t buffer) {
    Log("LfbUnlock", {type, buffer});
    return 0;
}

void DrawLine(const GrVertex* a, const GrVertex* b) {
    Log("DrawLine", {});
    Line(a, b);
}

int32_t SstQueryBoards(GrBoardCount* out) {
    Log("SstQueryBoards", {});
    if (!out) return 0;
    out->boards = G().config.boards;
    return 1;
}

int32_t SstSelect(int32_t board) {
    Log("SstSelect", {board});
    // Only checks the number and stores nothing: with one board, 0 is accepted and 1 refused.
    return board >= 0 && board < G().config.boards ? 1 : 0;
}

void GlideGetVersion(char* out) {
    Log("GlideGetVersion", {});
    // The caller's buffer must have room for ten bytes, the nine characters and the closing zero.
    if (out) std::strcpy(out, "2.43 soft");
}

void GlideInit() {
    Log("GlideInit", {});
    GlideSystem& g = G();
    g.initialised = true;
    // Repeated initialisation keeps the downloaded textures; memory is cleared only when the
    // configured size has changed.
    if (g.textureMemory.size() != g.config.textureMemory) g.textureMemory.assign(g.config.textureMemory, 0);
}

void GlideShutdown() {
    Log("GlideShutdown", {});
    GlideSystem& g = G();
    // Closes an open window first, so its buffers are gone before the presenter that showed them
    // is destroyed.
    if (g.windowOpen) SstWinClose();
    g.initialised = false;
    g.ownPresenter.reset();
}

void ErrorSetCallback(void (*)(const char*, int32_t)) { Log("ErrorSetCallback", {}); }

int32_t SstWinOpen(uint32_t window, int32_t resolution, int32_t refresh, int32_t colourFormat, int32_t origin,
                   int32_t colourBuffers, int32_t auxBuffers) {
    Log("SstWinOpen", {window, resolution, refresh, colourFormat, origin, colourBuffers, auxBuffers});
    GlideSystem& g = G();
    // One window at a time: a second open is refused until SstWinClose.
    if (!g.initialised || g.windowOpen || !g.config.allowWindow || g.config.boards < 1) return 0;
    int w = 0, h = 0;
    if (resolution == GR_RESOLUTION_640x480) w = 640, h = 480;
    else if (resolution == GR_RESOLUTION_800x600) w = 800, h = 600;
    else return 0;
    // At least two colour buffers are required, which makes the starting back index of 1 valid;
    // three also need the configuration's consent.
    if (colourBuffers < 2 || colourBuffers > 3 || (colourBuffers == 3 && !g.config.allowTriple)) return 0;
    if (auxBuffers < 0 || auxBuffers > 1) return 0;
    // An SDL presenter is made only when none was supplied. It outlives SstWinClose, so a reopened
    // window uses the same one until GlideShutdown.
    if (!g.presenter && !g.ownPresenter) g.ownPresenter = std::make_unique<SdlPresenter>(window);
    Presenter* p = g.presenter ? g.presenter : g.ownPresenter.get();
    // Done before any drawing state changes, so a refused mode leaves the earlier settings as they
    // were.
    if (!p->setDisplayMode(w, h, 16)) return 0;
    // A new window starts from the board's defaults; texture memory and palette stay.
    const GlideSystem defaults;
    g.depthMode = defaults.depthMode;
    g.depthFunc = defaults.depthFunc;
    g.depthMask = defaults.depthMask;
    g.colourFunction = defaults.colourFunction;
    g.colourFactor = defaults.colourFactor;
    g.colourLocal = defaults.colourLocal;
    g.colourOther = defaults.colourOther;
    g.alphaLocal = defaults.alphaLocal;
    g.blendSrc = defaults.blendSrc;
    g.blendDst = defaults.blendDst;
    g.constant = defaults.constant;
    g.chromaOn = defaults.chromaOn;
    g.chromaValue = defaults.chromaValue;
    g.cull = defaults.cull;
    g.clampS = g.clampT = GR_TEXTURECLAMP_WRAP;
    g.minFilter = g.magFilter = GR_TEXTUREFILTER_POINT_SAMPLED;
    g.sourceSet = false;
    g.window = window;
    g.width = w;
    g.height = h;
    g.colour.assign(size_t(colourBuffers), FrameBuffer(w, h, PixelLayout::RGB565));
    // Buffer 0 starts as the front and drawing begins in buffer 1, in step with how frontBuffer
    // finds the front.
    g.back = 1;
    // Without an auxiliary buffer aux is left empty, which Prepare and BufferClear take to mean no
    // depth.
    g.aux = auxBuffers ? FrameBuffer(w, h, PixelLayout::Depth16) : FrameBuffer();
    g.windowOpen = true;
    g.primitives = 0;
    // Gamma is not among the settings reset above, so a value set before the window opened takes
    // effect now.
    ApplyGamma(g);
    return 1;
}

void TexMipMapMode(int32_t tmu, int32_t mode, int32_t lodBlend) { Log("TexMipMapMode", {tmu, mode, lodBlend}); }

void TexCombine(int32_t tmu, int32_t rgbFunction, int32_t rgbFactor, int32_t alphaFunction, int32_t alphaFactor,
                int32_t rgbInvert, int32_t alphaInvert) {
    Log("TexCombine", {tmu, rgbFunction, rgbFactor, alphaFunction, alphaFactor, rgbInvert, alphaInvert});
}

void TexFilterMode(int32_t tmu, int32_t minFilter, int32_t magFilter) {
    Log("TexFilterMode", {tmu, minFilter, magFilter});
    if (tmu != GR_TMU0) return;
    G().minFilter = minFilter;
    G().magFilter = magFilter;
}

void ChromakeyValue(uint32_t argb) {
    Log("ChromakeyValue", {argb});
    G().chromaValue = argb;
}

void GammaCorrectionValue(float gamma) {
    // The log takes whole numbers, so gamma is recorded in thousandths: 1.5 appears as 1500.
    Log("GammaCorrectionValue", {static_cast<long long>(gamma * 1000.0f)});
    G().gamma = gamma;
    ApplyGamma(G());
}

void BufferClear(uint32_t argb, uint32_t alpha, uint32_t depth) {
    Log("BufferClear", {argb, alpha, depth});
    GlideSystem& g = G();
    FrameBuffer* b = g.backBuffer();
    if (!g.windowOpen || !b) return;
    const PixelRect all{0, 0, b->width(), b->height()};
    // The clear colour is made opaque whatever alpha the caller passes.
    ClearColour(*b, all, all, argb | 0xFF000000u);
    // Depth is cleared only while depth buffering and depth writes are both on. The value is cut
    // to the 16 bits of the buffer, so 0x1FFFF clears to 0xFFFF.
    if (g.depthMode != GR_DEPTHBUFFER_DISABLE && g.depthMask && !g.aux.empty())
        ClearDepth(g.aux, all, all, depth & 0xFFFFu);
}

void BufferSwap(int32_t interval) {
    Log("BufferSwap", {interval});
    GlideSystem& g = G();
    FrameBuffer* b = g.backBuffer();
    if (!g.windowOpen || !b) return;
    // Presents before the index moves, while back still names the finished frame; with no
    // presenter the buffers turn all the same.
    if (Presenter* p = g.presenter ? g.presenter : g.ownPresenter.get()) p->present(*b);
    // Two buffers alternate 1, 0, 1; three go 1, 2, 0. The new back buffer is not cleared and
    // still holds an older frame.
    g.back = (g.back + 1) % int(g.colour.size());
}

uint32_t TexMinAddress(int32_t tmu) {
    Log("TexMinAddress", {tmu});
    return 0;
}

uint32_t TexMaxAddress(int32_t tmu) {
    Log("TexMaxAddress", {tmu});
    const uint32_t size = G().config.textureMemory;
    // The start of the last 8-byte block, matching the 8-byte rounding in TexTextureMemRequired.
    // Memory smaller than one block gives 0 instead of wrapping.
    return size >= 8 ? size - 8 : 0;
}

uint32_t TexTextureMemRequired(int32_t evenOdd, const GrTexInfo* info) {
    Log("TexTextureMemRequired", {evenOdd});
    int w = 0, h = 0;
    uint32_t bytes = 0;
    if (!TextureBytes(info, &w, &h, &bytes)) return 0;
    // Rounds up to a multiple of 8 so that textures placed one after another start on 8-byte
    // boundaries: a single-texel palette texture of 1 byte takes 8, while 64 bytes stay 64.
    return (bytes + 7u) & ~7u;
}

void TexSource(int32_t tmu, uint32_t start, int32_t evenOdd, const GrTexInfo* info) {
    Log("TexSource", {tmu, start, evenOdd});
    if (tmu != GR_TMU0 || !info) return;
    GlideSystem& g = G();
    g.sourceSet = true;
    g.sourceAddress = start;
    // The description is copied, so the caller may reuse its own. Its shape and address are judged
    // at draw time by Prepare, not here.
    g.sourceInfo = *info;
}

void TexDownloadMipMap(int32_t tmu, uint32_t start, int32_t evenOdd, const GrTexInfo* info) {
    Log("TexDownloadMipMap", {tmu, start, evenOdd});
    GlideSystem& g = G();
    int w = 0, h = 0;
    uint32_t bytes = 0;
    if (tmu != GR_TMU0 || !info || !info->data || !TextureBytes(info, &w, &h, &bytes)) return;
    // Refuses a texture that would run past the end of memory, and writes no part of it. Checking
    // start first keeps the subtraction from wrapping.
    if (start > g.textureMemory.size() || bytes > g.textureMemory.size() - start) return;
    std::memcpy(g.textureMemory.data() + start, info->data, bytes);
}

}  // namespace glide

// The number after @ is the size of the arguments in bytes, four for each: LfbReadRegion takes
// seven, hence 28. The order must match the function list in GlideLibraryTable, which pairs the
// two by position.
const char* const kGlideEntryNames[44] = {
    "_grDepthBufferMode@4",
    "_grDepthBufferFunction@4",
    "_grDepthMask@4",
    "_grLfbReadRegion@28",
    "_grTexClampMode@12",
    "_grSstWinClose@0",
    "_grSstControl@4",
    "_grDrawPlanarPolygonVertexList@8",
    "_grAADrawLine@8",
    "_grAADrawTriangle@24",
    "_grTexDownloadTable@12",
    "_grDrawTriangle@12",
    "_guAADrawTriangleWithClip@12",
    "_guDrawTriangleWithClip@12",
    "_grAlphaBlendFunction@16",
    "_grAlphaCombine@20",
    "_grConstantColorValue@4",
    "_grColorCombine@20",
    "_grChromakeyMode@4",
    "_grCullMode@4",
    "_grClipWindow@16",
    "_grDrawPoint@4",
    "_grLfbLock@24",
    "_grLfbUnlock@8",
    "_grDrawLine@8",
    "_grSstQueryBoards@4",
    "_grSstSelect@4",
    "_grGlideGetVersion@4",
    "_grGlideInit@0",
    "_grGlideShutdown@0",
    "_grErrorSetCallback@4",
    "_grSstWinOpen@28",
    "_grTexMipMapMode@12",
    "_grTexCombine@28",
    "_grTexFilterMode@12",
    "_grChromakeyValue@4",
    "_grGammaCorrectionValue@4",
    "_grBufferClear@12",
    "_grBufferSwap@4",
    "_grTexMinAddress@4",
    "_grTexMaxAddress@4",
    "_grTexTextureMemRequired@8",
    "_grTexSource@16",
    "_grTexDownloadMipMap@16",
};

std::vector<plat::LibrarySymbol> GlideLibraryTable() {
    using namespace glide;
    // The casts erase the signatures, so the compiler cannot notice an entry out of place; a swap
    // would bind a name to a function with other arguments. The glide:: prefix is needed where the
    // rasterizer has a function of the same name, as the using directive makes both visible.
    void* const functions[44] = {
        reinterpret_cast<void*>(&DepthBufferMode),
        reinterpret_cast<void*>(&DepthBufferFunction),
        reinterpret_cast<void*>(&DepthMask),
        reinterpret_cast<void*>(&LfbReadRegion),
        reinterpret_cast<void*>(&TexClampMode),
        reinterpret_cast<void*>(&SstWinClose),
        reinterpret_cast<void*>(&SstControl),
        reinterpret_cast<void*>(&DrawPlanarPolygonVertexList),
        reinterpret_cast<void*>(&AADrawLine),
        reinterpret_cast<void*>(&AADrawTriangle),
        reinterpret_cast<void*>(&TexDownloadTable),
        reinterpret_cast<void*>(&glide::DrawTriangle),
        reinterpret_cast<void*>(&AADrawTriangleWithClip),
        reinterpret_cast<void*>(&DrawTriangleWithClip),
        reinterpret_cast<void*>(&AlphaBlendFunction),
        reinterpret_cast<void*>(&AlphaCombine),
        reinterpret_cast<void*>(&ConstantColorValue),
        reinterpret_cast<void*>(&ColorCombine),
        reinterpret_cast<void*>(&ChromakeyMode),
        reinterpret_cast<void*>(&CullMode),
        reinterpret_cast<void*>(&ClipWindow),
        reinterpret_cast<void*>(&glide::DrawPoint),
        reinterpret_cast<void*>(&LfbLock),
        reinterpret_cast<void*>(&LfbUnlock),
        reinterpret_cast<void*>(&glide::DrawLine),
        reinterpret_cast<void*>(&SstQueryBoards),
        reinterpret_cast<void*>(&SstSelect),
        reinterpret_cast<void*>(&GlideGetVersion),
        reinterpret_cast<void*>(&GlideInit),
        reinterpret_cast<void*>(&GlideShutdown),
        reinterpret_cast<void*>(&ErrorSetCallback),
        reinterpret_cast<void*>(&SstWinOpen),
        reinterpret_cast<void*>(&TexMipMapMode),
        reinterpret_cast<void*>(&TexCombine),
        reinterpret_cast<void*>(&TexFilterMode),
        reinterpret_cast<void*>(&ChromakeyValue),
        reinterpret_cast<void*>(&GammaCorrectionValue),
        reinterpret_cast<void*>(&BufferClear),
        reinterpret_cast<void*>(&BufferSwap),
        reinterpret_cast<void*>(&TexMinAddress),
        reinterpret_cast<void*>(&TexMaxAddress),
        reinterpret_cast<void*>(&TexTextureMemRequired),
        reinterpret_cast<void*>(&TexSource),
        reinterpret_cast<void*>(&TexDownloadMipMap),
    };
    std::vector<plat::LibrarySymbol> table;
    // Both arrays have 44 entries; a new call needs a line at the same position in each, and this
    // bound raised with them.
    for (int i = 0; i < 44; ++i) table.push_back({kGlideEntryNames[i], functions[i]});
    return table;
}

void InstallGlideLibrary() { plat::RegisterLibrary("glide2x.dll", GlideLibraryTable()); }

}  // namespace sg
