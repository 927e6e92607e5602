#pragma once
// The OpenGL render device.
#include "engine/device/surface_device.h"

class Lu_Opengl : public Lu_SurfaceDevice {
public:
    const char* getName() override { return "Lumora: OpenGL"; }
    int getKind() override { return 1; }
};
