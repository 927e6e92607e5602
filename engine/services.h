#pragma once
// What other subsystems may call in the Lumora engine: its math types, the model and
// texture-map formats with their accessors, and the host services that start-up and shutdown
// call (the texture archive index).
#include "engine/host.h"
#include "engine/math.h"
#include "engine/model.h"
#include "engine/texture.h"
#include "engine/pipeline/pipeline.h"
