#pragma once
// What other subsystems may call in the Lumora engine: its math types, the model and
// texture-map formats with their accessors, the render-device interface, the drawing pipeline,
// and the host services that start-up and shutdown call (the texture archive index).
#include "engine/host.h"
#include "engine/math.h"
#include "engine/model.h"
#include "engine/pipeline/pipeline.h"
#include "engine/render_device.h"
#include "engine/texture.h"
