// Tiled images and the deferred image queue of the render device's base.
#include "engine/image_queue.h"

#include <algorithm>

#include "engine/host.h"
#include "engine/render_device.h"

namespace {
// Packed ids step by this from one map of a multi-map resource to the next.
constexpr uint32_t kNextMap = 0x10000u;
// Shading of tiles: white, or tinted by the colour; never limited by the quality settings.
constexpr int kTileShadeWhite = kLuUnlimited;
constexpr int kTileShadeTinted = kLuUnlimited | kLuShadeTinted;
}  // namespace

void Lu_RenderDevice::drawImage(float x, float y, uint32_t imageId, int blend, const Lu_Color* colour,
                                int queue) {
    float whole[2];
    getTextureSize(imageId, whole);
    const float width = whole[0], height = whole[1];
    const int shading = colour ? kTileShadeTinted : kTileShadeWhite;
    uint32_t tile = imageId + kNextMap;
    float ty = 0.0f;
    while (ty < height) {
        float rowHeight = 0.0f;
        float tx = 0.0f;
        while (tx < width) {
            // Past the last map a packed id can name, or past the last map the resource holds
            // (sizes 0): the picture ends here.
            if ((tile >> 16) == 0) return;
            float size[2];
            getTileSize(tile, size);
            const float tw = size[0], th = size[1];
            if (!(tw > 0.0f) || !(th > 0.0f)) return;
            const Lu_Point2 corner0{x + tx, y + ty};
            Lu_Point2 corner1;
            float ub, vb;
            if (tw > width - tx) {
                ub = (width - tx) / tw;
                corner1.x = x + tx + (width - tx);
            } else {
                ub = 1.0f;
                corner1.x = x + tx + tw;
            }
            if (th > height - ty) {
                vb = (height - ty) / th;
                corner1.y = y + ty + (height - ty);
            } else {
                vb = 1.0f;
                corner1.y = y + ty + th;
            }
            if (queue)
                queueImage(&corner0, &corner1, 0.0f, 0.0f, ub, vb, blend, shading, tile, colour);
            else
                drawTexturedQuad(&corner0, &corner1, 0.0f, 0.0f, ub, vb, blend, shading, tile, colour, nullptr, 0);
            tx += tw;
            rowHeight = th;
            tile += kNextMap;
        }
        ty += rowHeight;
        if (!(rowHeight > 0.0f)) return;  // an empty picture width leaves no row
    }
}

void Lu_RenderDevice::beginImageQueue() {
    imageQueueCount_ = 0;
    if (!imageQueue_) imageQueue_ = static_cast<Lu_QueuedImage*>(AllocEngineBlock(kLuImageQueueBytes));
}

int Lu_RenderDevice::queueImage(const Lu_Point2* corner0, const Lu_Point2* corner1, float ua, float va, float ub,
                                float vb, int blend, int shading, uint32_t textureId, const Lu_Color* colour) {
    if (!imageQueue_ || imageQueueCount_ >= kLuImageQueueEntries) return imageQueueCount_;
    Lu_QueuedImage& e = imageQueue_[imageQueueCount_++];
    e.textureId = int32_t(textureId);
    e.x0 = corner0->x;
    e.y0 = corner0->y;
    e.x1 = corner1->x;
    e.y1 = corner1->y;
    e.ua = ua;
    e.va = va;
    e.ub = ub;
    e.vb = vb;
    e.blend = blend;
    e.shading = shading;
    e.colour = colour ? *colour : Lu_Color{0, 0, 0};
    e.pad = 0;
    return imageQueueCount_;
}

void Lu_RenderDevice::flushImageQueue() {
    if (!imageQueue_) return;
    Lu_QueuedImage* end = imageQueue_ + imageQueueCount_;
    // Stable, so that images of one texture keep the order in which they were queued.
    std::stable_sort(imageQueue_, end, [](const Lu_QueuedImage& a, const Lu_QueuedImage& b) {
        return uint32_t(a.textureId) < uint32_t(b.textureId);
    });
    for (const Lu_QueuedImage* e = imageQueue_; e != end; ++e) {
        const Lu_Point2 c0{e->x0, e->y0}, c1{e->x1, e->y1};
        drawTexturedQuad(&c0, &c1, e->ua, e->va, e->ub, e->vb, e->blend, e->shading | kLuUnlimited,
                         uint32_t(e->textureId), &e->colour, nullptr, 0);
    }
}

void Lu_RenderDevice::freeImageQueue() {
    if (imageQueue_) FreeEngineBlock(imageQueue_);
    imageQueue_ = nullptr;
    imageQueueCount_ = 0;
}
