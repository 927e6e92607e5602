#pragma once
// The Glide render device.
#include "engine/device/surface_device.h"

class Lu_Glide : public Lu_SurfaceDevice {
public:
    const char* getName() override { return "Lumora: Glide"; }
    int getKind() override { return 0; }
};
