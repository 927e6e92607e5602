#include "flight/hud_draw.h"

#include "engine/services.h"
#include "flight/fonts.h"

namespace {
std::vector<HudDrawEntry>* g_log = nullptr;

constexpr int kSheetBlend = kLuUnlimited | 1;

Lu_RenderDevice* Device() { return GfxPipeline ? GfxPipeline->device() : RenderDevice; }

void Log(HudDrawEntry e) {
    if (g_log) g_log->push_back(std::move(e));
}
}  // namespace

void SetHudDrawLog(std::vector<HudDrawEntry>* log) { g_log = log; }

void HudText(int32_t x, int32_t y, const char* text, uint32_t colour, int32_t font, int32_t centreWidth) {
    if (!text || !*text) return;
    Log(HudDrawEntry{'t', x, y, colour, text, uint32_t(font)});
    FontTextStyle s;
    s.y = y;
    s.colour = colour;
    s.font = font;
    s.centreWidth = centreWidth;
    DrawFontText(text, x, s);
}

void HudImage(float x, float y, uint32_t id, uint32_t colour, const float* known) {
    Log(HudDrawEntry{'i', int32_t(x), int32_t(y), colour, {}, id});
    Lu_RenderDevice* d = Device();
    if (!d) return;
    // HUD icons are single maps: one rectangle of the map's size, drawn at once (the image queue
    // keeps its 128 entries for the sheets).
    float size[2] = {0, 0};
    if (known) size[0] = known[0], size[1] = known[1];
    else d->getImageSize(id, size);
    if (!(size[0] > 0) || !(size[1] > 0)) return;
    const Lu_Color c = Lu_Color::fromPacked(colour);
    const Lu_Point2 c0{x, y}, c1{x + size[0], y + size[1]};
    d->drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, kSheetBlend, kLuUnlimited | kLuShadeTinted, id, &c, nullptr, 0);
}

void HudSheet(uint32_t sheet, float u0, float v0, float u1, float v1, float x0, float y0, float x1, float y1,
              const uint32_t* colour, int32_t sheetW, int32_t sheetH) {
    HudDrawEntry e{'q', int32_t(x0), int32_t(y0), colour ? *colour : 0xFFFFFFFFu, {}, sheet};
    e.x1 = int32_t(x1), e.y1 = int32_t(y1), e.u0 = u0, e.v0 = v0, e.u1 = u1, e.v1 = v1;
    Log(std::move(e));
    Lu_RenderDevice* d = Device();
    if (!d || x1 <= x0 || y1 <= y0) return;
    const Lu_Point2 c0{x0, y0}, c1{x1, y1};
    const float w = float(sheetW), h = float(sheetH);
    if (colour) {
        const Lu_Color c = Lu_Color::fromPacked(*colour);
        d->queueImage(&c0, &c1, u0 / w, v0 / h, u1 / w, v1 / h, kSheetBlend, kLuUnlimited | kLuShadeTinted, sheet, &c);
    } else {
        d->queueImage(&c0, &c1, u0 / w, v0 / h, u1 / w, v1 / h, kSheetBlend, kLuUnlimited, sheet, nullptr);
    }
}

void HudLine(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1) {
    HudDrawEntry e{'l', int32_t(x0), int32_t(y0), c0, {}, c1};
    e.x1 = int32_t(x1), e.y1 = int32_t(y1);
    Log(std::move(e));
    if (Lu_RenderDevice* d = Device()) d->drawLine2D(x0, y0, x1, y1, c0, c1, 0);
}

void HudPoint(float x, float y, uint32_t colour) {
    Log(HudDrawEntry{'p', int32_t(x), int32_t(y), colour, {}, 0});
    if (Lu_RenderDevice* d = Device()) d->drawPoint2D(x, y, colour, 0);
}
