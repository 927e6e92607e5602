// A client slot's ship as a snapshot and as a design.
#include <cstring>

#include "netgame/entry/entry.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"

// Fails, leaving out untouched, when the slot has no player object or that object's kind is not 0.
// A slot without a character still gets a snapshot, with an empty owner name and location 0.
bool MakeShipSnapshot(int slot, ShipSnapshot& out) {
    const ClientSlot* s = GetClientSlot(slot);
    const GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    if (!ship || ship->kind != 0) return false;
    const UniverseCharacter* c = s->characterIndex != kNoCharacter ? CharacterAt(s->characterIndex) : nullptr;
    char owner[31] = {};
    if (c) std::memcpy(owner, c->name, sizeof c->name);
    MakeShipSnapshotOfShip(*ship, owner, c ? c->location : 0, s->hullKind, out);
    return true;
}

bool RestoreShipSnapshot(int slot, const ShipSnapshot& snapshot) {
    ClientSlot* s = GetClientSlot(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    if (!ship || ship->kind != 0) return false;
    ServerSwitchShips(ship, snapshot);
    // The slot keeps its own hull kind, which MakeShipSnapshot reads instead of asking the ship,
    // so it has to follow the switch.
    s->hullKind = snapshot.hullValue;
    return true;
}

void MakePlayerShipDescription(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    const GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    if (ship && ship->kind == 0) MakeShipDescription(*ship, s->customShip);
}
