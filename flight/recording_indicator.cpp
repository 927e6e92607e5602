// The flight recorder's mark in the top-left corner: a blinking red dot and a bar of how full
// the recording is, with a line at where it writes.
#include "engine/services.h"
#include "flight/hud_draw.h"
#include "flight/universe_draw.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"

namespace {
constexpr uint32_t kRecordingDot = 583;
constexpr uint32_t kWhite = 0xFFFFFF, kGrey = 0x808080, kDarkRed = 0x000080, kGreen = 0x00C800;
}  // namespace

void DrawRecordingIndicator() {
    FlightRecorder& recorder = TheFlightRecorder();
    Lu_RenderDevice* device = GfxPipeline ? GfxPipeline->device() : nullptr;
    if (!recorder.Active() || !device) return;
    // The corner lies outside the universe's viewport clip: draw on the whole screen.
    Lu_ClipRect saved;
    device->getClipRect(&saved);
    device->setClipWindow(0, float(ScreenWidth), 0, float(ScreenHeight));
    // The dot is a single map (it is also a systems-page icon), drawn as the HUD draws its icons.
    if (Client().frameCount & 16) HudImage(2, 19, kRecordingDot, kWhite);
    const RecordingBuffer& ring = recorder.Ring();
    const int64_t capacity = ring.DataSize() > 0 ? ring.DataSize() : 1;
    const float f = float(int64_t(ring.BytesHeld()) * 30 / capacity + 10);
    const float m = float(int64_t(ring.WriteOffset()) * 30 / capacity + 10);
    device->fillRect2D(f, 18, 40, 22, kGrey, 0);
    device->fillRect2D(10, 18, f, 22, kDarkRed, 0);
    device->drawLine2D(m, 17, m, 23, kGreen, kGreen, 0);
    device->setClipRect(saved);
}
