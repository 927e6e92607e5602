#pragma once
// The check that every ship design from outside the program passes before it is used (a
// client's login, an imported or stored design file, the preset designs in the data check).
#include "universe/data_records.h"

// True when the design may be used: 1..128 gadgets; a hull kind of the hull table whose hull
// record exists; a name ended within its 30 bytes; armour kinds of the armour table; each
// gadget a known type, in one of the hull's bays, with a positive amount; no bay over its
// capacity. Needs the block cache with the game archive (hull, armour and gadget tables and
// the hull's model).
bool ValidateShipDesign(const ShipDescription& design);
