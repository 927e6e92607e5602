#pragma once
// The Direct3D render device.
#include "engine/device/surface_device.h"

class Lu_Direct3D : public Lu_SurfaceDevice {
public:
    const char* getName() override { return "Lumora: Direct3D"; }
    int getKind() override { return 2; }
    // Whether the device chose paletted textures (read by its texture callbacks).
    bool usesPalettedTextures() const { return palettedTextures_; }

private:
    bool palettedTextures_ = false;
};
