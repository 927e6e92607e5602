/*
 * Declares a device whose 3-D, texture, palette and line calls are empty, while fills, clears,
 * points, pixel reads and flips act on the window given to open. The polygon and vertex limits
 * come from beginFrame, and addVertex counts against them until clearVertices starts again.
 * Clipping and gamma are held as plain state for the accessors.
 */
#pragma once
// A plain device that clears and fills rectangles on the main window's surface and draws
// nothing in 3-D. It stands under the device kinds that are not yet drawing for real.
#include "engine/render_device.h"

class Lu_SurfaceDevice : public Lu_RenderDevice {
public:
    int open(Lu_ScreenDesc* screen, void* setup) override;
    void setModelTextures(const Lu_Model*) override {}
    void drawModelLine(const Lu_ModelLine*) override {}
    void drawParticle(const Lu_Particle*, int) override {}
    void drawModelFace(const Lu_ModelFace*, uint32_t) override {}
    void clearRect(float x0, float y0, float x1, float y1, uint32_t colour) override;
    void clearScreen(uint32_t colour) override;
    int beginFrame(int maxPolygons, int maxVertices) override;
    void flushPolygons() override {}
    void flip() override;
    void setQuality(const int*, const int*, const int*, const int*) override {}
    int addVertex(const Lu_Vector4&, uint32_t, uint32_t) override;
    // Makes room again once addVertex has reached the limit given to beginFrame.
    void clearVertices() override { vertexCount_ = 0; }
    // Sets the flag alone; fill cuts to clip_ whether it is on or off.
    void enableClipping() override { clipping_ = true; }
    void disableClipping() override { clipping_ = false; }
    void drawPoint2D(float x, float y, uint32_t colour, int blend) override;
    void drawLine2D(float, float, float, float, uint32_t, uint32_t, int) override {}
    void drawRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) override;
    void fillRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) override;
    void drawTexturedQuad(const Lu_Point2*, const Lu_Point2*, float, float, float, float, int, int, uint32_t,
                          const Lu_Color*, const Lu_TextureMap*, int) override {}
    void setPalette(const uint8_t*, int) override {}
    uint32_t readPixel(float x, float y) override;
    int beginPictureWithImage(uint32_t, const Lu_Rect* rect) override;
    int beginPicture(uint32_t colour, const Lu_Rect* rect) override;
    // The map is ignored, and what the surface already holds is presented.
    void showPicture(const Lu_TextureMap*) override { flip(); }
    void endPicture() override {}

    bool isOpen() const { return open_; }
    bool clippingOn() const { return clipping_; }
    float gamma() const { return gamma_; }
    void setGamma(float g) override { gamma_ = g; }

private:
    void fill(float x0, float y0, float x1, float y1, uint32_t colour);
    bool open_ = false;
    bool clipping_ = false;
    float gamma_ = 1.0f;
    // Until beginFrame raises the limits from zero, addVertex returns LU_ERR_OVERFLOW.
    int maxPolygons_ = 0, maxVertices_ = 0, vertexCount_ = 0;
    // A token rather than a pointer, resolved to an SDL window again at each use.
    uint32_t window_ = 0;
};
