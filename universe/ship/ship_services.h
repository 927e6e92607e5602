#pragma once
// What other subsystems may use of player ships: creation from a design, placement and launch,
// the hull tables and the design check, ship snapshots and descriptions; the outfitting and
// repair of non-player ships at bases.
#include "universe/ship/design_check.h"
#include "universe/ship/hull_tables.h"
#include "universe/ship/launch.h"
#include "universe/ship/player_ship.h"
#include "universe/ship/ship_builder.h"
#include "universe/ship/ship_snapshot.h"
