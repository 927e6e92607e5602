// What a client sees: the visibility rule and the view update that re-centres the view and
// sends every visible object, starting each picture with the objects the last one deferred.
#include <cstring>
#include <vector>

#include "foundation/fixed.h"
#include "netgame/server/object_snapshot.h"
#include "netgame/server/replication.h"
#include "netgame/server/replication_budget.h"
#include "netgame/server/replication_state_cache.h"
#include "netgame/server/server.h"
#include "universe/services.h"

bool IsVisibleAtDistance(const GalObj* o, int32_t d) {
    if (d < 1) d = 1;
    const ObjectKindInfo& k = KindInfo(o->kind);
    if (d < k.alwaysDrawnWithin) return true;
    if (k.drawnAsPoint) return d <= 50000;
    if (o->modelId < 0 && o->frame < 0) return false;
    return MulDiv(o->radius, 1280, 2 * d) > 1;
}

namespace {

// What the visibility rule reads of the slot, gathered once per picture.
struct ViewContext {
    const ClientSlot* slot = nullptr;
    GalObj* player = nullptr;
    GalObj* view = nullptr;
    uint32_t target = 0;
    int32_t scanRange = 0;
};

ViewContext MakeContext(const ClientSlot& s) {
    ViewContext c;
    c.slot = &s;
    c.player = SlotPlayerObject(s);
    c.view = SlotViewObject(s);
    if (c.player && c.player->kind == 0) {
        if (const PlayerPilotState* p = LockPlayerPilotState(c.player)) {
            c.target = p->target;
            c.scanRange = p->scanRange;
            ReleasePlayerPilotState(p);
        }
    }
    return c;
}

int Visibility(const ViewContext& c, GalObj* o, int32_t d) {
    if (o->kind == 28 && o != c.player) return 0;
    int r;
    if (o == c.view || IsVisibleAtDistance(o, d))
        r = 2;
    else if (KindClassOf(o->kind) >= kClassBase || (c.target != 0 && o->uniqueId == c.target))
        r = 1;
    else if (!c.player || d >= GetDetectionRange(c.player, o) || d >= c.scanRange)
        return 0;
    else
        r = 1;
    o->seen |= 1;
    return r;
}

// The 96-bit difference shifted right by n on every axis.
UniversePosition ShiftDifference(const UniversePosition& diff, int n) {
    UniversePosition out = diff;
    for (int i = 0; i < 3; ++i) {
        const PositionAxis& a = diff.Axis(i);
        __int128 v = (static_cast<__int128>(a.high) << 64) | (static_cast<__int128>(a.unit) << 32) | a.fraction;
        v >>= n;
        PositionAxis& b = out.Axis(i);
        b.fraction = static_cast<uint32_t>(v);
        b.unit = static_cast<uint32_t>(v >> 32);
        b.high = static_cast<int32_t>(v >> 64);
    }
    return out;
}

// The object's position relative to the centre as a vector; false when it is out of reach.
bool RelativeToCentre(const GalObj* o, const UniversePosition& centre, int32_t v[3]) {
    const UniversePosition diff = PositionDifference(o->position, centre);
    if (o->radiusShift == 0) return PositionDiffToVector(v, false, diff) != 0;
    return PositionDiffToVector(v, false, ShiftDifference(diff, o->radiusShift)) != 0;
}

bool IsVisibleAtDistance(const SnapshotObject& s, int32_t d) {
    if (d < 1) d = 1;
    const ObjectKindInfo& k = KindInfo(s.kind);
    if (d < k.alwaysDrawnWithin) return true;
    if (k.drawnAsPoint) return d <= 50000;
    if (s.record.modelId < 0 && s.record.pictureId < 0) return false;
    return MulDiv(s.record.radius, 1280, 2 * d) > 1;
}

// The visibility rule over the snapshot's copy of an object; drawn is IsVisibleAtDistance(s, d).
int SnapshotVisibility(const ViewContext& c, ObjectSnapshot& snapshot, SnapshotObject& s, int32_t d, bool drawn) {
    GalObj* o = s.object;
    if (s.kind == 28 && o != c.player) return 0;
    int r;
    if (o == c.view || drawn)
        r = 2;
    else if (s.kindClass >= kClassBase || (c.target != 0 && o->uniqueId == c.target))
        r = 1;
    else if (!c.player || d >= ComputeDetectionRange(c.player->current.v[kSvSensor], s.record.concealment) ||
             d >= c.scanRange)
        return 0;
    else
        r = 1;
    if (!s.seenMarked) NoteSnapshotSeen(snapshot, s);
    return r;
}

// The object's position relative to the centre when it is a neighbour of the centre (one
// sector, nearer than the neighbour distance) or a body with a radius shift.
bool SnapshotRelative(const SnapshotObject& s, const UniversePosition& position, const UniversePosition& centre,
                      int32_t v[3]) {
    const UniversePosition diff = PositionDifference(position, centre);
    if (s.record.radiusShift != 0) return PositionDiffToVector(v, false, ShiftDifference(diff, s.record.radiusShift)) != 0;
    if (!PositionDiffToVector(v, false, diff)) return false;
    return static_cast<uint32_t>(ApproxLength3D(v[0], v[1], v[2])) < kNeighbourDistance;
}

// The objects near one centre, worked out once per snapshot: clients whose views share a
// centre (ships docked together, a crowd in one spot) walk the same list.
struct NearList {
    uint32_t generation = 0;
    bool valid = false;
    UniversePosition centre{};
    std::vector<NearObject> objects;
};
constexpr int kNearLists = 4;
NearList g_near[kNearLists];
int g_nearNext = 0;

const std::vector<NearObject>& ObjectsNear(ObjectSnapshot& snapshot, const UniversePosition& centre) {
    for (NearList& l : g_near)
        if (l.valid && l.generation == snapshot.generation && std::memcmp(&l.centre, &centre, sizeof centre) == 0)
            return l.objects;
    NearList& l = g_near[g_nearNext];
    g_nearNext = (g_nearNext + 1) % kNearLists;
    l.valid = true;
    l.generation = snapshot.generation;
    l.centre = centre;
    l.objects.clear();
    const int32_t count = static_cast<int32_t>(snapshot.objects.size());
    for (int32_t i = 0; i < count; ++i) {
        SnapshotObject& o = snapshot.objects[static_cast<size_t>(i)];
        if (o.docked) continue;
        NearObject n{i, {0, 0, 0}, 0, static_cast<uint16_t>(o.record.id), false, false};
        if (!SnapshotRelative(o, snapshot.positions[static_cast<size_t>(i)], centre, n.v)) continue;
        n.distance = ApproxLength3D(n.v[0], n.v[1], n.v[2]);
        n.drawn = IsVisibleAtDistance(o, n.distance);
        n.plain = n.drawn && o.kind != 28;
        if (n.plain && !o.seenMarked) NoteSnapshotSeen(snapshot, o);
        l.objects.push_back(n);
    }
    return l.objects;
}

// Everything besides the objects themselves that the records of a view walk depend on. When it
// differs from the slot's last, the view has changed as of this generation.
void NoteViewKey(ClientSlot& s, const ViewContext& c, uint32_t generation) {
    struct Key {
        UniversePosition centre;
        const GalObj* player;
        const GalObj* view;
        uint32_t target;
        int32_t scanRange;
        int32_t sensor;
    };
    static_assert(sizeof(Key) <= sizeof s.caches.viewKey, "the view key must fit its slot field");
    Key k;
    std::memset(&k, 0, sizeof k);
    k.centre = s.centre;
    k.player = c.player;
    k.view = c.view;
    k.target = c.target;
    k.scanRange = c.scanRange;
    k.sensor = c.player ? c.player->current.v[kSvSensor] : 0;
    uint8_t bytes[sizeof s.caches.viewKey] = {};
    std::memcpy(bytes, &k, sizeof k);
    if (s.caches.viewStableSince == 0 || std::memcmp(bytes, s.caches.viewKey, sizeof bytes) != 0) {
        std::memcpy(s.caches.viewKey, bytes, sizeof bytes);
        s.caches.viewStableSince = generation;
    }
}

}  // namespace

bool CanDetectObject(const GalObj* observer, const GalObj* target) {
    if (!observer || !target) return false;
    int32_t v[3];
    if (!RelativeVector(v, target->position, observer->position)) return false;
    const int32_t d = ApproxLength3D(v[0], v[1], v[2]);
    return d < GetDetectionRange(observer, target) || IsVisibleAtDistance(target, d);
}

namespace {

// The rules by which an observer's pilot knows an object (marking nothing).
bool KnownBy(const ViewContext& c, const GalObj* o) {
    if (!c.player) return false;
    int32_t v[3];
    if (!RelativeVector(v, o->position, c.player->position)) return false;
    const int32_t d = ApproxLength3D(v[0], v[1], v[2]);
    if (IsVisibleAtDistance(o, d)) return true;
    if (KindClassOf(o->kind) >= kClassBase) return true;
    if (c.target != 0 && o->uniqueId == c.target) return true;
    return d < GetDetectionRange(c.player, o) && d < c.scanRange;
}

}  // namespace

bool IsObjectKnownToClient(int slot, const GalObj* object) {
    const ClientSlot* s = GetClientSlot(slot);
    if (!s || !object) return false;
    const ViewContext c = MakeContext(*s);
    if (object == c.player) return true;
    if (object->kind == 28) return false;
    return KnownBy(c, object);
}

bool IsSeenByAnyPlayer(const GalObj* object) {
    if (!object) return false;
    if (object->kind == 0) return true;
    for (int i = 0; const ClientSlot* s = GetClientSlot(i); ++i) {
        const ViewContext c = MakeContext(*s);
        if (!c.player || c.player->kind != 0 || c.player == object) continue;
        if (KnownBy(c, object)) return true;
    }
    return false;
}

int GetClientObjectVisibility(int slot, GalObj* object, int32_t distance) {
    const ClientSlot* s = GetClientSlot(slot);
    if (!s || !object) return 0;
    return Visibility(MakeContext(*s), object, distance);
}

void ServerUpdateClientView(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    GalObj* view = SlotViewObject(*s);
    if (!view) return;
    int32_t moved[3];
    const bool near = RelativeVector(moved, view->position, s->centre) != 0;
    if (!near || ApproxLength3D(moved[0], moved[1], moved[2]) >= kViewJumpLimit || s->viewObject != s->lastViewObject) {
        // The client drops its copies too (133), so that both sides start those objects afresh.
        FreeClientMirrorModels(slotIndex);
        s->link.SendByte(kSmFlushModels);
        s->lastViewObject = s->viewObject;
    }
    s->previousCentre = s->centre;
    s->centre = view->position;

    const ViewContext c = MakeContext(*s);
    // The objects this client sees: each its place in the near list shifted up one bit, with the
    // low bit set when it is fully visible.
    static std::vector<uint32_t> candidates;
    ObjectSnapshot& snapshot = CurrentObjectSnapshot();
    NoteViewKey(*s, c, snapshot.generation);
    const std::vector<NearObject>& nearby = ObjectsNear(snapshot, s->centre);
    if (candidates.size() < nearby.size()) candidates.resize(nearby.size());
    int count = 0;
    const uint32_t nearCount = static_cast<uint32_t>(nearby.size());
    for (uint32_t j = 0; j < nearCount; ++j) {
        const NearObject& n = nearby[j];
        const int r = n.plain ? 2 : SnapshotVisibility(c, snapshot, snapshot.objects[static_cast<size_t>(n.index)], n.distance, n.drawn);
        if (r == 0) continue;
        candidates[static_cast<size_t>(count++)] = j << 1 | (r == 2 ? 1u : 0u);
    }

    // Start where the last picture ran out of room, so that every object gets its turn.
    if (count == 0) return;
    const int firstDeferred = SendViewWalk(slotIndex, *s, snapshot, nearby.data(), candidates.data(), count,
                                           s->sendCursor % count);
    s->sendCursor = firstDeferred >= 0 ? firstDeferred : 0;
}

void ServerMarkSeenObjects(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    GalObj* ship = SlotPlayerObject(*s);
    if (!ship) return;
    const ViewContext c = MakeContext(*s);
    auto mark = [&](GalObj* o) {
        if (o->dockingState == 6) return;
        int32_t v[3];
        if (RelativeToCentre(o, ship->position, v)) Visibility(c, o, ApproxLength3D(v[0], v[1], v[2]));
    };
    mark(ship);
    if (ObjectRegistry* near = NeighbourRegistryOf(ship)) {
        ObjectIterator it(near, kGroupAll);
        while (GalObj* o = it.Next())
            if (o != ship && o->radiusShift == 0) mark(o);
    }
    if (ObjectRegistry* universe = UniverseRegistry()) {
        ObjectIterator bodies(universe, kGroupP);
        while (GalObj* o = bodies.Next())
            if (o != ship && o->radiusShift != 0) mark(o);
    }
}
