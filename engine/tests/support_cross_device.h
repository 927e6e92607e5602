#pragma once
// The pipeline's frame that the device tests draw on every device and compare with the OpenGL one.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/render_device.h"
#include "engine/tests/support_models.h"

// The frame's model: node 0 a lit, smooth-shaded square of side 80; node 1, 120 to the right, an
// unlit flat square of side 40 whose material names the first colour-table entry.
AlignedBytes CrossDeviceModel();
// The frame's pose of that model: both parts shown, node 1 moved 60 down.
std::vector<uint8_t> CrossDevicePose();

// Two nodes with a pose, a textured sprite (image 900), two lights and a 2-D overlay; returns the
// pixels read at the samples before the flip.
std::vector<uint32_t> DrawCrossDeviceFrame(Lu_RenderDevice* dev, const std::vector<std::pair<int, int>>& samples);
// The same frame on the OpenGL device (16-bit colour and depth, second-pass specular, the maps of
// the texture store) in a 640 x 480 main window of its own, closed again after; the pixels go to
// `out`. A fatal failure when the window or the device does not open.
void DrawOpenglCrossDeviceFrame(const std::vector<std::pair<int, int>>& samples, std::vector<uint32_t>& out);
