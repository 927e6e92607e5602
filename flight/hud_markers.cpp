/*
 * Follows the front comm message's speaker to its mirror entry, projects that entry's position to
 * the screen and joins four corner points there with lines. A speaker that isn't mirrored ends the
 * call with nothing drawn.
 */
#include "flight/hud_markers.h"

#include <cstdint>

#include "engine/services.h"
#include "netgame/client/client_comm.h"
#include "netgame/client/client_state.h"

void DrawSpeakerMarker(float, float) {
    const CommMessageItem* item = FrontCommMessage();
    if (!item || item->speaker < 0) return;
    const int slot = FindMirrorEntry(item->speaker);
    if (slot < 0) return;
    const UniMicro& e = Client().mirror[slot];
    const Lu_Vector at{float(e.position[0]), float(e.position[1]), float(e.position[2])};
    Lu_Vector2 s;
    if (GfxPipeline->worldToScreen(at, &s, 1) != 0) return;  // behind the camera
    const Lu_Vector cam = GfxPipeline->cameraPosition();
    const Lu_Vector rel{at.x - cam.x, at.y - cam.y, at.z - cam.z};
    const float d = rel.length();
    Lu_Vector2 size{0, 0};
    GfxPipeline->projectSize(d > 1.0f ? d : 1.0f, float(e.radius), &size);
    int32_t c = int32_t(size.x);
    // The half-diagonal stays within 5 to 100 pixels: a distant ship projected at 2 still gets a
    // visible diamond of 5.
    if (c < 5) c = 5;
    if (c > 100) c = 100;
    const float k = float(c);
    const float xs[4] = {s.x, s.x + k, s.x, s.x - k}, ys[4] = {s.y - k, s.y, s.y + k, s.y};
    Lu_RenderDevice* device = GfxPipeline->device();
    for (int i = 0; i < 4; ++i)
        device->drawLine2D(xs[i], ys[i], xs[(i + 1) % 4], ys[(i + 1) % 4], 0xFFFFFF, 0xFFFFFF, 0);
}
