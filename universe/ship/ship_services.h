#pragma once
// What other subsystems may use of player ships: creation from a design, placement and launch,
// the hull tables and the design check.
#include "universe/ship/design_check.h"
#include "universe/ship/hull_tables.h"
#include "universe/ship/launch.h"
#include "universe/ship/player_ship.h"
