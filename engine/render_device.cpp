#include "engine/render_device.h"

#include <cstring>

Lu_RenderDevice* RenderDevice = nullptr;
Lu_GfxPipeline* GfxPipeline = nullptr;
int ScreenWidth = 640, ScreenHeight = 480;

Lu_RenderDevice::Lu_RenderDevice() = default;
Lu_RenderDevice::~Lu_RenderDevice() = default;

void Lu_RenderDevice::beginBatch(int, int, int) {}
void Lu_RenderDevice::endBatch(int) {}
void Lu_RenderDevice::resume() {}
void Lu_RenderDevice::pause() {}
void Lu_RenderDevice::enableAntialiasing() {}
void Lu_RenderDevice::disableAntialiasing() {}
void Lu_RenderDevice::setRenderSwitches(int) {}
void Lu_RenderDevice::flushTextures() {}
void Lu_RenderDevice::setVideoMode(int) {}
void Lu_RenderDevice::setFeatureText(int, const char*) {}
void Lu_RenderDevice::setFeature(int, int) {}
void Lu_RenderDevice::onKey(int) {}
void Lu_RenderDevice::clearDepth() {}
void Lu_RenderDevice::clearDepthRect(float, float, float, float) {}
void Lu_RenderDevice::drawImage(float, float, uint32_t, int, const Lu_Color*, int) {}
int Lu_RenderDevice::captureBits() { return 16; }

void Lu_RenderDevice::getModeList(char* out, int outSize) {
    if (out && outSize > 0) out[0] = '\0';
}

void Lu_RenderDevice::preloadTexture(uint32_t) {}
int Lu_RenderDevice::getTileSize(uint32_t, float* out) {
    if (out) out[0] = out[1] = 0.0f;
    return -1;
}
int Lu_RenderDevice::getTextureSize(uint32_t, float* out) {
    if (out) out[0] = out[1] = 0.0f;
    return -1;
}
int Lu_RenderDevice::captureScreen(uint8_t*) { return -1; }
void Lu_RenderDevice::setGamma(float) {}
int Lu_RenderDevice::getKind() { return -1; }

void Lu_RenderDevice::setClipWindow(float left, float right, float top, float bottom) {
    clip_ = Lu_ClipRect{left, right, top, bottom};
}

int Lu_RenderDevice::outcode2D(float x, float y) {
    int code = 0;
    if (x < clip_.left) code |= 1;
    if (x > clip_.right) code |= 2;
    if (y < clip_.top) code |= 4;
    if (y > clip_.bottom) code |= 8;
    return code;
}

int Lu_RenderDevice::outcode4D(const Lu_Vector4& v) {
    int code = 0;
    if (v.x < -v.w) code |= 1;
    if (v.x > v.w) code |= 2;
    if (v.y < -v.w) code |= 4;
    if (v.y > v.w) code |= 8;
    if (v.z < 0.0f) code |= 16;
    if (v.z > v.w) code |= 32;
    return code;
}

int Lu_RenderDevice::clipLine2D(float*, float*, float*, float*, int code0, int code1) {
    return (code0 | code1) == 0 ? 1 : 0;
}
