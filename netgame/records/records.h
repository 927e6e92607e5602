#pragma once
// The record families of the game protocol: object state and replication, navigation, and
// control, login and ship design.
#include "netgame/records/control_records.h"
#include "netgame/records/nav_records.h"
#include "netgame/records/object_records.h"
