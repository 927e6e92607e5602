#include "universe/flight/docking_autopilot.h"

#include <climits>

#include "foundation/fixed.h"
#include "universe/galobj.h"
#include "universe/objects.h"
#include "universe/position.h"

void RunDockingAutopilot(GalObj*, PlayerPilotState&) {}

int32_t DockingPointDistance(const GalObj* ship) {
    const GalObj* partner = ship ? GetObjectByUniqueId(ship->dockedAt) : nullptr;
    if (!partner) return INT32_MAX;
    int32_t r[3];
    if (!RelativeVector(r, partner->position, ship->position)) return INT32_MAX;
    return ApproxLength3D(r[0], r[1], r[2]);
}
