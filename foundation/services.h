#pragma once
// What other subsystems may use of the foundation.
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/pump.h"
#include "foundation/random.h"
