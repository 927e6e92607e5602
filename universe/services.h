#pragma once
// What other subsystems may use of the universe simulation: the object record and positions,
// object creation and identity, the object registry and its iterators, neighbours and sensors,
// and the simulation context with its output sink.
#include "universe/galobj.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/position.h"
#include "universe/plot_checks.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/kinds.h"
#include "universe/field_objects.h"
#include "universe/tick.h"
#include "universe/gates/gate_paths.h"
#include "universe/solar/solar.h"
