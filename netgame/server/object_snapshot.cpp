#include "netgame/server/object_snapshot.h"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "netgame/server/replication.h"
#include "netgame/server/replication_state_cache.h"
#include "universe/services.h"

namespace {

ObjectSnapshot g_snapshot;
ObjectSnapshot g_previous;  // the table made before, to tell which objects changed since
bool g_valid = false;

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
    g_snapshot.notesPending = false;
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    const std::vector<GalObj*>& objects = UniverseObjects(universe);
    for (size_t k = 0; k < objects.size(); ++k) {
        if (k + kFetchAhead < objects.size())
            FetchObject<offsetof(GalObj, id), offsetof(GalObj, seen), offsetof(GalObj, replicationCountdown)>(
                objects[k + kFetchAhead]);
        GalObj* o = objects[k];
        const int32_t i = g_snapshot.byId[o->id];
        if (i < 0) continue;
        SnapshotObject& s = g_snapshot.objects[static_cast<size_t>(i)];
        if (s.object != o) continue;
        if (s.countdownChanged) {
            o->replicationCountdown = s.countdown;
            s.countdownChanged = 0;
        }
        if (s.seenMarked) o->seen |= 1;
    }
}

}  // namespace

namespace {

// The universe's object generation when the table was made: an object made or removed since
// leaves pointers in the table that are not trusted.
uint32_t g_objectGeneration = 0;

bool Holds() { return g_valid && g_objectGeneration == UniverseObjectGeneration(); }

}  // namespace

uint32_t ValidSnapshotGeneration() { return Holds() ? g_snapshot.generation : 0; }

ObjectSnapshot* ValidObjectSnapshot() {
    if (g_valid && !Holds()) InvalidateObjectSnapshot();
    return g_valid ? &g_snapshot : nullptr;
}

void InvalidateObjectSnapshot() {
    if (g_valid && g_snapshot.notesPending) WriteBackCountdowns();
    g_valid = false;
    // The kept encodings stand for records of this table only.
    state_cache::EncodedStates().Forget();
}

ObjectSnapshot& CurrentObjectSnapshot() {
    if (Holds()) return g_snapshot;
    if (g_valid) InvalidateObjectSnapshot();  // an object came or went since it was made
    std::swap(g_previous, g_snapshot);
    g_snapshot.notesPending = false;
    g_snapshot.generation = g_previous.generation + 1;
    if (g_snapshot.generation == 0) g_snapshot.generation = 1;  // 0 stays "none"
    // The table given up two makes ago is reused: only the ids it held are cleared.
    if (g_snapshot.byId.size() != 65536) {
        g_snapshot.byId.assign(65536, -1);
    } else {
        for (const SnapshotObject& was : g_snapshot.objects) g_snapshot.byId[static_cast<uint16_t>(was.record.id)] = -1;
    }
    g_snapshot.objects.clear();
    g_snapshot.positions.clear();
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
            s.unchangedSince = g_snapshot.generation;
            if (!g_previous.byId.empty()) {
                const int32_t p = g_previous.byId[o->id];
                if (p >= 0) {
                    const SnapshotObject& was = g_previous.objects[static_cast<size_t>(p)];
                    if (was.object == o && was.docked == s.docked &&
                        std::memcmp(&g_previous.positions[static_cast<size_t>(p)], &o->position, sizeof o->position) == 0 &&
                        std::memcmp(&was.record, &s.record, sizeof s.record) == 0 &&
                        was.unchangedSince < g_snapshot.generation)
                        s.unchangedSince = was.unchangedSince;
                }
            }
            s.index = static_cast<int32_t>(g_snapshot.objects.size());
            s.generation = g_snapshot.generation;
            g_snapshot.byId[o->id] = s.index;
            g_snapshot.objects.push_back(s);
            g_snapshot.positions.push_back(o->position);
        }
    }
    g_valid = true;
    g_objectGeneration = UniverseObjectGeneration();
    return g_snapshot;
}

SnapshotObject* FindSnapshotObject(const GalObj* object) {
    if (!g_valid || !object) return nullptr;
    if (!Holds()) {
        InvalidateObjectSnapshot();
        return nullptr;
    }
    const int32_t i = g_snapshot.byId[object->id];
    if (i < 0) return nullptr;
    SnapshotObject& s = g_snapshot.objects[static_cast<size_t>(i)];
    return s.object == object ? &s : nullptr;
}

