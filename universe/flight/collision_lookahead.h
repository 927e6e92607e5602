#pragma once
// What the flight model calls of the collision code for its look-ahead warning. Until the
// collision code is in, nothing is ever found ahead; that code replaces these in place.
#include <cstdint>

struct GalObj;

// Collects up to maxContacts objects that the ship would meet within `range` (mode 1: along its
// motion; filter null: any object); returns how many were written to contacts.
int CollectCollisionContacts(GalObj* ship, int32_t range, int mode, bool (*filter)(const GalObj&),
                             GalObj** contacts, int maxContacts);
// True when the ship would hit an object of an asteroid field within `range`.
bool TestFieldObjectCollision(GalObj* ship, int32_t range);
