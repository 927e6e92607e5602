#pragma once
// The server's answers to a docked player's market questions: a base's block and stock (56),
// its equipment, armour, fuel, energy and hull prices (62, 63, 71, 74, 85), the bases the
// player may see (90), one item's price at each of them (91) and the other players docked at
// the same base (93); and the stock notices (55, 68, 71, 74, 79) that tell the players docked at
// a base what its stock changes did. Queries about a base other than the one the player is at
// answer only for bases the player may see; anything else is ignored and logged.
#include <cstdint>

struct GalObj;

// Fills the message slots 56, 62, 63, 71, 74, 85, 90, 91 and 93 and the economy's stock notices.
void InstallMarketServer();

// Whether the player of the slot may see the object as a base in the base lists: kind 18
// always; kinds 2, 3 and 61 when the base is 72, when the player and the base's owner are both
// pirates, or when the player's present base and this base are both owned by pirates. A player
// without a location sees nothing.
bool CanPlayerSeeBase(int slot, const GalObj& object);

// The base id of the base the slot's character is at, or -1.
int32_t SlotBaseId(int slot);
