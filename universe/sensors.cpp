// The sensor scan over a ship's neighbours.
#include "foundation/fixed.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"

namespace {

// Steps through a ship's neighbours, one match per call. The scan record keeps the place between
// calls, so callers pass the same one until null comes back; 255 in done then makes every later
// call return null at once.
constexpr int16_t kHiddenModel = 717;

}  // namespace

GalObj* NextObjectInSensorRange(GalObj* ship, SensorScan& scan, int32_t range) {
    if (scan.done == 255) return nullptr;
    if (!scan.iterator) {
        ObjectRegistry* own = NeighbourRegistryOf(ship);
        if (!own) {
            scan.done = 255;
            return nullptr;
        }
        scan.iterator = std::make_unique<ObjectIterator>(own, kGroupAll);
        // An id without a walk means resuming: the new walk runs past that object, and if it is no
        // longer among the neighbours the scan ends.
        if (scan.current != 0) {
            GalObj* o;
            while ((o = scan.iterator->Next()) && o->uniqueId != scan.current) {}
            if (!o) {
                scan.done = 255;
                return nullptr;
            }
        }
    }
    while (GalObj* o = scan.iterator->Next()) {
        int32_t v[3];
        if (!RelativeVector(v, o->position, ship->position)) continue;
        if (o->modelId == kHiddenModel) continue;
        int32_t d = ApproxLength3D(v[0], v[1], v[2]);
        if (d >= range) continue;
        // Bases, gates and bodies (class above 4) are seen by range alone.
        if (KindClassOf(o->kind) <= 4 && d >= GetDetectionRange(ship, o)) continue;
        scan.current = o->uniqueId;
        scan.done = 0;
        scan.distance = d;
        Vector32 local{v[0], v[1], v[2]};
        UnrotateVectorByAngles(local, ship->orientation);
        scan.vector[0] = local.x;
        scan.vector[1] = local.y;
        scan.vector[2] = local.z;
        return o;
    }
    scan.done = 255;
    return nullptr;
}
