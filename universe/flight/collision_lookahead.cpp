#include "universe/flight/collision_lookahead.h"

int CollectCollisionContacts(GalObj*, int32_t, int, bool (*)(const GalObj&), GalObj**, int) { return 0; }

bool TestFieldObjectCollision(GalObj*, int32_t) { return false; }
