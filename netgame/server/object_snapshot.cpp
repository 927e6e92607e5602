#include "netgame/server/object_snapshot.h"

#include <cstring>

#include "netgame/server/replication.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/registry.h"
#include "universe/sim_context.h"

namespace {

ObjectSnapshot gSnapshot;
bool gValid = false;

}  // namespace

void InvalidateObjectSnapshot() { gValid = false; }

const ObjectSnapshot& CurrentObjectSnapshot() {
    if (gValid) return gSnapshot;
    gSnapshot.objects.clear();
    gSnapshot.byId.assign(65536, -1);
    ++gSnapshot.generation;
    if (ObjectRegistry* universe = UniverseRegistry()) {
        ObjectIterator it(universe, kGroupAll);
        while (GalObj* o = it.Next()) {
            SnapshotObject s;
            std::memset(&s, 0, sizeof s);
            s.object = o;
            s.position = o->position;
            s.kind = o->kind;
            s.kindClass = KindClassOf(o->kind);
            s.docked = o->dockingState == 6;
            s.resendFlag = o->resendFlag;
            s.concealment = o->current.v[kSvConcealment];
            s.record = MakeStateRecord(o);
            const ObjectKindInfo& k = KindInfo(o->kind);
            s.modelData = (k.replicationClass & 2) != 0;
            s.sendsAbsolute = k.codecOption != 0;
            s.auxWord = k.replicationOption != 0;
            s.memoDistance = -1;
            s.countdown = o->replicationCountdown;
            gSnapshot.byId[o->id] = static_cast<int32_t>(gSnapshot.objects.size());
            gSnapshot.objects.push_back(s);
        }
    }
    gValid = true;
    return gSnapshot;
}

const SnapshotObject* FindSnapshotObject(const GalObj* object) {
    if (!gValid || !object) return nullptr;
    const int32_t i = gSnapshot.byId[object->id];
    if (i < 0) return nullptr;
    const SnapshotObject& s = gSnapshot.objects[static_cast<size_t>(i)];
    return s.object == object ? &s : nullptr;
}

int32_t SnapshotIndexOf(const SnapshotObject* entry, uint32_t* generation) {
    if (!gValid || !entry || gSnapshot.objects.empty()) return -1;
    const SnapshotObject* first = gSnapshot.objects.data();
    if (entry < first || entry >= first + gSnapshot.objects.size()) return -1;
    if (generation) *generation = gSnapshot.generation;
    return static_cast<int32_t>(entry - first);
}
