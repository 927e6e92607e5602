// The OpenGL device: the render-state cache, textures and textured screen rectangles.
#include <cmath>

#include "engine/host.h"
#include "engine/opengl/gl_api.h"
#include "engine/opengl/opengl_device.h"
#include "engine/texture.h"

namespace {

// Primitives drawn between one glBegin and its glEnd at most.
constexpr int kPrimitivesPerBegin = 512;
// The one shading value that selects GL_SMOOTH; setState draws all others flat.
constexpr int kSmooth = 2;
// Turns texturing on whatever qualityTexturing_ allows, since limited() does not cap a value
// carrying kLuUnlimited.
constexpr int kTexturedForced = 1 | kLuUnlimited;
// The name of the screen images' texture: no texture id reaches it (it would be map 65,535 of
// resource 65,535).
constexpr GLuint kScreenImageTexture = 0xFFFFFFFFu;

// Converts a map to RGBA in an engine block and uploads it to the bound texture; false when
// the conversion buffer cannot be had.
bool UploadMap(const Lu_TextureMap* map, GLint internalFormat) {
    // Four bytes a texel, so 256 by 128 needs 131,072. Callers check SaneSize first, which keeps
    // zero, negative and oversized sides out of this product.
    const int32_t bytes = map->width * map->height * 4;
    uint8_t* rgba = static_cast<uint8_t*>(AllocEngineBlock(bytes));
    if (!rgba) return false;
    map->convertToRGBA(rgba);
    LuGl.glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, map->width, map->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      rgba);
    // glTexImage2D has copied the texels by the time it returns, so the block can go at once.
    FreeEngineBlock(rgba);
    return true;
}

bool SaneSize(const Lu_TextureMap* map) {
    return map->width > 0 && map->height > 0 && map->width <= kLuMaxTextureSide &&
           map->height <= kLuMaxTextureSide;
}

// Acts on the texture bound at the time, so bind first. The minifying filter has to be set: GL's
// default expects mipmaps, and a texture with only level 0 would then count as incomplete and not
// be applied.
void SetTextureParameters(bool linear) {
    LuGl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    LuGl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    LuGl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    LuGl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
}

}  // namespace

// With a limit of 1, a value of 2 comes back as 1, but 2 | kLuUnlimited comes back as 2 with the
// flag removed.
int Lu_Opengl::limited(int value, int limit) const {
    if (value & kLuUnlimited) return value & ~kLuUnlimited;
    return value > limit ? limit : value;
}

void Lu_Opengl::finishPrimitive() {
    // -1 stands for "no batch open"; 0 would not do, because GL_POINTS is 0.
    if (primitive_ == -1) return;
    LuGl.glEnd();
    primitive_ = -1;
    primitiveCount_ = 0;
}

// Call this once a primitive's vertices are all sent. At the 512th the batch is closed and
// reopened in the same mode, which would cut a half-sent primitive in two.
void Lu_Opengl::countPrimitive() {
    ++primitiveCount_;
    if (primitive_ != -1 && primitiveCount_ >= kPrimitivesPerBegin) {
        LuGl.glEnd();
        LuGl.glBegin(GLenum(primitive_));
        primitiveCount_ = 0;
    }
}

void Lu_Opengl::setColour(const uint8_t* rgb) {
    // colour_ mirrors GL's current colour, so repeats cost nothing. glColor is legal inside a
    // batch, so a change of colour does not break one.
    if (rgb[0] == colour_[0] && rgb[1] == colour_[1] && rgb[2] == colour_[2]) return;
    colour_[0] = rgb[0];
    colour_[1] = rgb[1];
    colour_[2] = rgb[2];
    LuGl.glColor3ubv(colour_);
}

void Lu_Opengl::setColour(uint32_t packed) {
    const uint8_t rgb[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
    setColour(rgb);
}

// This and the two setters below share a pattern: an unchanged value leaves the batch open, while
// a real change closes it first, because GL refuses these calls between glBegin and glEnd. After a
// change the caller needs setState or its own glBegin before sending vertices.
void Lu_Opengl::setDepthTest(bool on) {
    if (depthTest_ == on) return;
    finishPrimitive();
    if (on)
        LuGl.glEnable(GL_DEPTH_TEST);
    else
        LuGl.glDisable(GL_DEPTH_TEST);
    depthTest_ = on;
}

void Lu_Opengl::setDepthWrite(bool on) {
    if (depthWrite_ == on) return;
    finishPrimitive();
    LuGl.glDepthMask(on ? 1 : 0);
    depthWrite_ = on;
}

void Lu_Opengl::setAlphaTest(bool on) {
    if (alphaTest_ == on) return;
    finishPrimitive();
    if (on)
        LuGl.glEnable(GL_ALPHA_TEST);
    else
        LuGl.glDisable(GL_ALPHA_TEST);
    alphaTest_ = on;
}

void Lu_Opengl::screenDepthOff() {
    if (depthInForce_ && depthTest_) setDepthTest(false);
}

// Caps the three settings by quality, then compares them with the cached state. If nothing differs
// the open batch simply goes on, which lets many primitives share one glBegin. Otherwise the batch
// is closed, only the differing settings are sent to GL, and a new batch is opened. A primitive of
// -1 asks for no batch, so that the caller can bind or upload a texture first.
void Lu_Opengl::setState(int blend, int shading, int texturing, int primitive) {
    blend = limited(blend, qualityBlend_);
    shading = limited(shading, qualityShading_);
    texturing = limited(texturing, qualityTexturing_);
    // Shading 0 and 1 are both flat: a change between them needs no GL call.
    const bool shadingSame = shading == shadingState_ || (shading != kSmooth && shadingState_ != kSmooth &&
                                                          shadingState_ != -1);
    if (primitive == primitive_ && texturing == texturingState_ && blend == blendState_ && shadingSame) return;
    finishPrimitive();
    if (blend != blendState_) {
        // Only 1 blends; any other value left after the cap draws opaque.
        if (blend == 1)
            LuGl.glEnable(GL_BLEND);
        else
            LuGl.glDisable(GL_BLEND);
    }
    if (!shadingSame) LuGl.glShadeModel(shading == kSmooth ? GL_SMOOTH : GL_FLAT);
    if (texturing != texturingState_) {
        if (texturing == 1) {
            LuGl.glEnable(GL_TEXTURE_2D);
        } else {
            LuGl.glDisable(GL_TEXTURE_2D);
            // Forgetting the texture sends the next drawTexturedQuad with an id through
            // setTexture, which binds it again.
            boundTexture_ = -1;
        }
    }
    blendState_ = blend;
    shadingState_ = shading;
    texturingState_ = texturing;
    if (primitive != -1) {
        LuGl.glBegin(GLenum(primitive));
        primitive_ = primitive;
        primitiveCount_ = 0;
    }
}

// Sends every setting to GL and writes the matching cache fields beside it. The setters skip calls
// by trusting those fields, so a GL setting changed elsewhere without its field would stay wrong
// unnoticed.
void Lu_Opengl::initState() {
    finishPrimitive();
    LuGl.glDisable(GL_DEPTH_TEST);
    // Equal depth passes, so something drawn again at the same depth still shows.
    LuGl.glDepthFunc(GL_LEQUAL);
    LuGl.glDepthMask(0);
    depthTest_ = depthWrite_ = false;
    LuGl.glDisable(GL_LIGHTING);
    LuGl.glDisable(GL_TEXTURE_1D);
    LuGl.glEnable(GL_ALPHA_TEST);
    // Drops texels whose alpha is 0, which gives the see-through parts of textures with an alpha
    // bit.
    LuGl.glAlphaFunc(GL_GREATER, 0.0f);
    alphaTest_ = true;
    // Every blended primitive is added to what is on the screen.
    LuGl.glBlendFunc(GL_ONE, GL_ONE);
    LuGl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    LuGl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    LuGl.glDisable(GL_CULL_FACE);
    LuGl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    LuGl.glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    LuGl.glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    LuGl.glDisable(GL_POLYGON_SMOOTH);
    LuGl.glDisable(GL_LINE_SMOOTH);
    filtering_ = false;
    // The texel is multiplied by the current colour, so white shows the picture unchanged and
    // other colours tint it.
    LuGl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    LuGl.glDisable(GL_BLEND);
    blendState_ = 0;
    LuGl.glShadeModel(GL_SMOOTH);
    shadingState_ = kSmooth;
    LuGl.glDisable(GL_TEXTURE_2D);
    texturingState_ = 0;
    boundTexture_ = -1;
    // Sent directly: setColour would skip it as equal to the cached colour.
    LuGl.glColor3ubv(colour_);
}

// Call with no batch open; it returns with a GL_TRIANGLES batch open, even on the -1 path, so the
// caller can send vertices straight away. Texture ids serve directly as GL names, and a name
// counts as a texture once it has been bound, so glIsTexture tells whether the map was uploaded
// before.
int Lu_Opengl::setTexture(uint32_t textureId) {
    if (LuGl.glIsTexture(textureId)) {
        LuGl.glBindTexture(GL_TEXTURE_2D, textureId);
    } else {
        const Lu_TextureMap* map = fetchTextureMap(textureId);
        if (!map || !SaneSize(map)) {
            // Nothing to show: the default texture object draws as if untextured.
            if (map) releaseTextureMap(textureId);
            LuGl.glBindTexture(GL_TEXTURE_2D, 0);
            boundTexture_ = -1;
            finishPrimitive();
            LuGl.glBegin(GL_TRIANGLES);
            primitive_ = GL_TRIANGLES;
            primitiveCount_ = 0;
            return -1;
        }
        LuGl.glBindTexture(GL_TEXTURE_2D, textureId);
        SetTextureParameters(filtering_);
        const bool alpha = map->pixelFormat == kLuPixel1555 ||
                           (map->pixelFormat == kLuPixel8 && map->mipOrTransparency != 0);
        // One alpha bit is enough for the alpha test to cut out texels. GL_RGB5 stores no alpha
        // and reads as fully opaque, so maps without transparency pass the test everywhere.
        const bool uploaded = UploadMap(map, alpha ? GL_RGB5_A1 : GL_RGB5);
        // Released on success and failure alike, before the retry below fetches the map again.
        releaseTextureMap(textureId);
        if (!uploaded || LuGl.glGetError() == GL_OUT_OF_MEMORY) {
            // The object holds no picture: delete it so that it is made again, not drawn blank.
            LuGl.glDeleteTextures(1, &textureId);
            // The first failure after a presented frame only flushes the textures and tries again.
            // That clears framePresented_, so another failure before it is set again is reported.
            if (!framePresented_)
                ReportEngineError("Lu_Opengl::setTexture()", "%s", "Out of texture memory");
            flushTextures();
            framePresented_ = false;
            return setTexture(textureId);
        }
    }
    boundTexture_ = textureId;
    finishPrimitive();
    LuGl.glBegin(GL_TRIANGLES);
    primitive_ = GL_TRIANGLES;
    primitiveCount_ = 0;
    return 0;
}

void Lu_Opengl::preloadTexture(uint32_t textureId) {
    if (!context_) return;
    finishPrimitive();
    setTexture(textureId);
    // setTexture leaves a batch open for vertices, but a preload has none to send.
    finishPrimitive();
}

// Draws an upright rectangle from corner0 (left, top) to corner1 (right, bottom). It is cut to the
// clip rectangle, then the texture is chosen: a passed image goes first, then the texture already
// bound, then setTexture. Each of these paths leaves a GL_TRIANGLES batch open for the six
// vertices at the end.
void Lu_Opengl::drawTexturedQuad(const Lu_Point2* corner0, const Lu_Point2* corner1, float ua, float va, float ub,
                                 float vb, int blend, int shading, uint32_t textureId, const Lu_Color* colour,
                                 const Lu_TextureMap* image, int filter) {
    if (!context_ || !corner0 || !corner1) return;
    float x0 = corner0->x, y0 = corner0->y, x1 = corner1->x, y1 = corner1->y;
    if (!(x1 >= clip_.left && y0 <= clip_.bottom && x0 <= clip_.right && y1 >= clip_.top)) return;
    // Cut to the clip rectangle, moving the texture coordinates in proportion.
    if (x0 < clip_.left) {
        // With x0 = -10, x1 = 30, ua = 0, ub = 1 and a left edge of 0, t is 0.25 and ua becomes
        // 0.25. The divisor is above zero, since x0 is left of the edge and x1 is not.
        const float t = (clip_.left - x0) / (x1 - x0);
        ua = ua + t * (ub - ua);
        x0 = clip_.left;
    }
    if (x1 > clip_.right) {
        // Uses the x0 and ua already moved by the left cut, which stay on the same slope. Going on
        // with that example and a right edge of 20, t is 20/30 and ub becomes 0.25 + 0.667 * 0.75
        // = 0.75.
        const float t = (clip_.right - x0) / (x1 - x0);
        ub = ua + t * (ub - ua);
        x1 = clip_.right;
    }
    if (y0 < clip_.top) {
        const float t = (clip_.top - y0) / (y1 - y0);
        va = va + t * (vb - va);
        y0 = clip_.top;
    }
    if (y1 > clip_.bottom) {
        const float t = (clip_.bottom - y0) / (y1 - y0);
        vb = va + t * (vb - va);
        y1 = clip_.bottom;
    }
    screenDepthOff();
    setAlphaTest(true);
    // Set before setTexture, which reads it when it creates a texture object.
    filtering_ = filter != 0 && (filterBilinear_ || filterTrilinear_);

    if (image) {
        if (!SaneSize(image)) return;
        setState(blend, shading, kTexturedForced, -1);
        // A passed image has no id to cache it under, so it is uploaded into the default texture
        // object on every draw.
        LuGl.glBindTexture(GL_TEXTURE_2D, 0);
        SetTextureParameters(true);
        UploadMap(image, GL_RGB5);
        LuGl.glBegin(GL_TRIANGLES);
        // The batch was opened by hand, so it is recorded here; otherwise finishPrimitive would
        // never end it.
        primitive_ = GL_TRIANGLES;
        primitiveCount_ = 0;
        boundTexture_ = -1;
    } else if (int64_t(textureId) == boundTexture_) {
        // The right texture is already bound, so quads in the same state can continue one batch.
        setState(blend, shading, kTexturedForced, GL_TRIANGLES);
    } else {
        setState(blend, shading, kTexturedForced, -1);
        setTexture(textureId);
    }

    // The low six bits pick the tint. Values other than 0 and kLuShadeTinted leave the current
    // colour in force.
    const int tint = shading & 0x3F;
    if (tint == 0) {
        setColour(0xFFFFFFu);
    } else if (tint == kLuShadeTinted) {
        if (colour)
            setColour(colour->packed());
        else
            setColour(0xFFFFFFu);
    }

    // GL's t runs up the stored rows, which hold the picture's bottom row first.
    const float s0 = ua, s1 = ub, t0 = 1.0f - va, t1 = 1.0f - vb;
    LuGl.glTexCoord2f(s0, t0);
    LuGl.glVertex2f(x0, y0);
    LuGl.glTexCoord2f(s1, t0);
    LuGl.glVertex2f(x1, y0);
    LuGl.glTexCoord2f(s0, t1);
    LuGl.glVertex2f(x0, y1);
    LuGl.glTexCoord2f(s0, t1);
    LuGl.glVertex2f(x0, y1);
    LuGl.glTexCoord2f(s1, t0);
    LuGl.glVertex2f(x1, y0);
    LuGl.glTexCoord2f(s1, t1);
    LuGl.glVertex2f(x1, y1);
    countPrimitive();
}

// Draws caller-supplied RGBA pixels once, at their own size, with the top row first. It uses its
// own blend function and an unrecorded batch, and puts the blend function and alpha test back
// before returning.
void Lu_Opengl::drawScreenImage(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* rgba) {
    if (!context_ || !rgba || width <= 0 || height <= 0 || width > kLuMaxTextureSide || height > kLuMaxTextureSide)
        return;
    // Texture sides are rounded up to powers of two: a 300 by 200 image gets a 512 by 256 texture,
    // of which s up to 0.586 and t up to 0.781 are used.
    int32_t tw = 1, th = 1;
    while (tw < width) tw <<= 1;
    while (th < height) th <<= 1;
    screenDepthOff();
    const bool alphaTest = alphaTest_;
    // No alpha test: a pixel of alpha 0 still adds its colour.
    setAlphaTest(false);
    setState(kLuUnlimited | 1, kLuUnlimited | 0, kTexturedForced, -1);
    // A texture object of its own (the default one stays empty for maps that cannot be had):
    // 8 bits a channel, texel for pixel.
    LuGl.glBindTexture(GL_TEXTURE_2D, kScreenImageTexture);
    // The binding no longer matches any cached id, so the next textured quad must bind its own.
    boundTexture_ = -1;
    SetTextureParameters(false);
    // A null pointer only reserves storage. The part beyond width and height stays undefined, and
    // nearest filtering keeps it from bleeding into the edges.
    LuGl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    LuGl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // The image's colour is added in full and the screen is scaled by 1 - alpha: alpha 255
    // replaces what is there, alpha 0 purely adds.
    LuGl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    setColour(0xFFFFFFu);
    // Rows go up in t from the top row, which was stored first.
    const float x0 = float(x), y0 = float(y), x1 = float(x + width), y1 = float(y + height);
    const float s1 = float(width) / float(tw), t1 = float(height) / float(th);
    // primitive_ stays -1 here, so glEnd must be called directly below and no batch helper may
    // come between.
    LuGl.glBegin(GL_TRIANGLES);
    LuGl.glTexCoord2f(0, 0);
    LuGl.glVertex2f(x0, y0);
    LuGl.glTexCoord2f(s1, 0);
    LuGl.glVertex2f(x1, y0);
    LuGl.glTexCoord2f(0, t1);
    LuGl.glVertex2f(x0, y1);
    LuGl.glTexCoord2f(0, t1);
    LuGl.glVertex2f(x0, y1);
    LuGl.glTexCoord2f(s1, 0);
    LuGl.glVertex2f(x1, y0);
    LuGl.glTexCoord2f(s1, t1);
    LuGl.glVertex2f(x1, y1);
    LuGl.glEnd();
    // Every other blended primitive adds.
    LuGl.glBlendFunc(GL_ONE, GL_ONE);
    setAlphaTest(alphaTest);
}

void Lu_Opengl::drawImage(float x, float y, uint32_t imageId, int blend, const Lu_Color* colour, int queue) {
    // Whole pixels, so that the tiles meet without seams.
    Lu_RenderDevice::drawImage(std::trunc(x + 0.5f), std::trunc(y + 0.5f), imageId, blend, colour, queue);
}
