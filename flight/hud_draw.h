#pragma once
// The drawing steps every HUD element goes through: texts in a bitmap font, images, queued sheet
// rectangles, lines and points. Each step can also be written to a log, so that tests read what
// an element drew (position, colour, text or texture) without decoding device calls.
#include <cstdint>
#include <string>
#include <vector>

struct HudDrawEntry {
    char kind;  // 't' text, 'i' image, 'q' queued sheet rectangle, 'l' line, 'p' point
    int32_t x, y;
    uint32_t colour;
    std::string text;     // the text, for 't'
    uint32_t id;          // font ('t'), image ('i') or sheet ('q')
    int32_t x1 = 0, y1 = 0;        // the far corner or end ('q', 'l')
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // texels ('q')
};

// Starts (a vector) or stops (null) logging the HUD's drawing steps.
void SetHudDrawLog(std::vector<HudDrawEntry>* log);

// Text in a bitmap font at (x, y); centreWidth 0 draws from x.
void HudText(int32_t x, int32_t y, const char* text, uint32_t colour, int32_t font = 0, int32_t centreWidth = 0);
// An image at (x, y) tinted by colour; size, when given, is the image's (width, height) the
// caller has looked up once for many images.
void HudImage(float x, float y, uint32_t id, uint32_t colour, const float* size = nullptr);
// A rectangle of a sheet (texels u0, v0 to u1, v1 of a sheetW x sheetH sheet) queued to the
// screen rectangle (x0, y0)-(x1, y1); colour null draws untinted.
void HudSheet(uint32_t sheet, float u0, float v0, float u1, float v1, float x0, float y0, float x1, float y1,
              const uint32_t* colour, int32_t sheetW = 256, int32_t sheetH = 256);
void HudLine(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1);
void HudPoint(float x, float y, uint32_t colour);

// Lines and images drawn between HudBeginLayer and HudEndLayer are marks of one layer. When the
// device draws screen images, the marks are composed in memory at HudEndLayer (in order, by the
// pixel rules of the OpenGL device: axis-aligned lines on whole pixels, images tinted and added
// texel for pixel) and drawn as one image; a layer holding a mark that cannot be composed so,
// or on another device, is drawn mark by mark as it always was. Texts are never marks.
void HudBeginLayer();
void HudEndLayer();
// Off draws every layer mark by mark (to compare the two ways).
void SetHudLayersComposed(bool on);
