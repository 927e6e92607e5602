#pragma once
// What other subsystems may use of the universe simulation: the object record and positions,
// the comm and sensor channels of objects (allegiance),
// object creation and identity, the object registry and its iterators, neighbours and sensors,
// the kind table, the tick with its service table, the simulation context, the data records
// (gadget types, hulls, designs), the solar system and gate paths, the field objects, the plot
// checks, the orientation turns, the installed gadgets, player-ship creation and launch, and the pilot state block with the flight model's
// link to the server, the weapon list, target choices and the fire routines.
#include "universe/allegiance.h"
#include "universe/data_records.h"
#include "universe/field_objects.h"
#include "universe/flight/collision_lookahead.h"
#include "universe/flight/damage.h"
#include "universe/flight/docking_autopilot.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/munitions.h"
#include "universe/flight/pilot_client.h"
#include "universe/flight/fire_dispatch.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/weapon_templates.h"
#include "universe/flight/weapons.h"
#include "universe/galobj.h"
#include "universe/gates/gate_jump.h"
#include "universe/gates/gate_paths.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/orientation_turn.h"
#include "universe/plot_checks.h"
#include "universe/position.h"
#include "universe/registry.h"
#include "universe/ship/ship_services.h"
#include "universe/sim_context.h"
#include "universe/solar/base_block.h"
#include "universe/solar/base_stock.h"
#include "universe/solar/solar.h"
#include "universe/solar/stations.h"
#include "universe/tick.h"
