#include "netgame/server/object_snapshot.h"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "netgame/server/replication.h"
#include "universe/services.h"

namespace {

ObjectSnapshot gSnapshot;
ObjectSnapshot gPrevious;  // the table made before, to tell which objects changed since
bool gValid = false;

// The universe's objects in walk order. The passes over them wait mostly on the objects'
// memory, which a list lets them fetch a few objects ahead.
const std::vector<GalObj*>& UniverseObjects(ObjectRegistry* universe) {
    static std::vector<GalObj*> list;
    CollectObjects(universe, kGroupAll, list);
    return list;
}

constexpr size_t kFetchAhead = 6;

// Fetches the bytes of an object from the given offsets on.
template <size_t... Offsets>
inline void FetchObject(const GalObj* o) {
    const char* p = reinterpret_cast<const char*>(o);
    (__builtin_prefetch(p + Offsets), ...);
}

// Writes the counted countdowns and the seen marks back. The walk goes over the universe, not
// the table, so that an object freed while the table held is never touched.
void WriteBackCountdowns() {
    gSnapshotNotesPending = false;
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    const std::vector<GalObj*>& objects = UniverseObjects(universe);
    for (size_t k = 0; k < objects.size(); ++k) {
        if (k + kFetchAhead < objects.size())
            FetchObject<offsetof(GalObj, id), offsetof(GalObj, seen), offsetof(GalObj, replicationCountdown)>(
                objects[k + kFetchAhead]);
        GalObj* o = objects[k];
        const int32_t i = gSnapshot.byId[o->id];
        if (i < 0) continue;
        SnapshotObject& s = gSnapshot.objects[static_cast<size_t>(i)];
        if (s.object != o) continue;
        if (s.countdownChanged) {
            o->replicationCountdown = s.countdown;
            s.countdownChanged = 0;
        }
        if (s.seenMarked) o->seen |= 1;
    }
}

}  // namespace

bool gSnapshotNotesPending = false;
uint32_t gValidSnapshotGeneration = 0;
uint32_t gSnapshotObjectGeneration = 0;

void InvalidateObjectSnapshot() {
    if (gValid && gSnapshotNotesPending) WriteBackCountdowns();
    gValid = false;
    gValidSnapshotGeneration = 0;
}

const ObjectSnapshot& CurrentObjectSnapshot() {
    if (gValid && gSnapshotObjectGeneration == UniverseObjectGeneration()) return gSnapshot;
    if (gValid) InvalidateObjectSnapshot();  // an object came or went since it was made
    std::swap(gPrevious, gSnapshot);
    gSnapshot.generation = gPrevious.generation + 1;
    if (gSnapshot.generation == 0) gSnapshot.generation = 1;  // 0 stays "none"
    // The table given up two makes ago is reused: only the ids it held are cleared.
    if (gSnapshot.byId.size() != 65536) {
        gSnapshot.byId.assign(65536, -1);
    } else {
        for (const SnapshotObject& was : gSnapshot.objects) gSnapshot.byId[static_cast<uint16_t>(was.record.id)] = -1;
    }
    gSnapshot.objects.clear();
    gSnapshot.positions.clear();
    if (ObjectRegistry* universe = UniverseRegistry()) {
        const std::vector<GalObj*>& objects = UniverseObjects(universe);
        for (size_t at = 0; at < objects.size(); ++at) {
            if (at + kFetchAhead < objects.size())
                FetchObject<0, offsetof(GalObj, current) + kSvConcealment * 4, offsetof(GalObj, id),
                            offsetof(GalObj, position), offsetof(GalObj, orientation), offsetof(GalObj, colours),
                            offsetof(GalObj, resendFlag), offsetof(GalObj, replicationCountdown)>(
                    objects[at + kFetchAhead]);
            GalObj* o = objects[at];
            SnapshotObject s;
            std::memset(&s, 0, sizeof s);
            s.object = o;
            s.kind = o->kind;
            s.kindClass = KindClassOf(o->kind);
            s.docked = o->dockingState == 6;
            s.resendFlag = o->resendFlag;
            s.record = MakeStateRecord(o);
            const ObjectKindInfo& k = KindInfo(o->kind);
            s.modelData = (k.replicationClass & 2) != 0;
            s.sendsAbsolute = k.codecOption != 0;
            s.auxWord = k.replicationOption != 0;
            s.memoDistance = -1;
            s.countdown = o->replicationCountdown;
            s.unchangedSince = gSnapshot.generation;
            if (!gPrevious.byId.empty()) {
                const int32_t p = gPrevious.byId[o->id];
                if (p >= 0) {
                    const SnapshotObject& was = gPrevious.objects[static_cast<size_t>(p)];
                    if (was.object == o && was.docked == s.docked &&
                        std::memcmp(&gPrevious.positions[static_cast<size_t>(p)], &o->position, sizeof o->position) == 0 &&
                        std::memcmp(&was.record, &s.record, sizeof s.record) == 0 &&
                        was.unchangedSince < gSnapshot.generation)
                        s.unchangedSince = was.unchangedSince;
                }
            }
            s.index = static_cast<int32_t>(gSnapshot.objects.size());
            s.generation = gSnapshot.generation;
            gSnapshot.byId[o->id] = s.index;
            gSnapshot.objects.push_back(s);
            gSnapshot.positions.push_back(o->position);
        }
    }
    gValid = true;
    gValidSnapshotGeneration = gSnapshot.generation;
    gSnapshotObjectGeneration = UniverseObjectGeneration();
    return gSnapshot;
}

const SnapshotObject* FindSnapshotObject(const GalObj* object) {
    if (!gValid || !object) return nullptr;
    if (gSnapshotObjectGeneration != UniverseObjectGeneration()) {
        InvalidateObjectSnapshot();
        return nullptr;
    }
    const int32_t i = gSnapshot.byId[object->id];
    if (i < 0) return nullptr;
    const SnapshotObject& s = gSnapshot.objects[static_cast<size_t>(i)];
    return s.object == object ? &s : nullptr;
}

