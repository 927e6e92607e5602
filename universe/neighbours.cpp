#include "universe/neighbours.h"

#include <cstddef>
#include <memory>
#include <vector>

#include "foundation/fixed.h"
#include "foundation/random.h"
#include "universe/galobj.h"
#include "universe/registry.h"
#include "universe/sim_context.h"

namespace {

// Registries by number - 1; freed numbers are reused.
std::vector<std::unique_ptr<ObjectRegistry>>& Pool() {
    static std::vector<std::unique_ptr<ObjectRegistry>> pool;
    return pool;
}
std::vector<uint32_t>& FreeNumbers() {
    static std::vector<uint32_t> numbers;
    return numbers;
}

// Removes b from a's registry, walks first (groups O, S, P).
void DropFrom(ObjectRegistry* registry, GalObj* object) {
    registry->FixIterators(object);
    if (registry->RemoveFromGroup(object, 2)) return;
    if (registry->RemoveFromGroup(object, 1)) return;
    registry->RemoveFromGroup(object, 0);
}

// The lines of an object the neighbour passes read: its id, position and registry number.
void PrefetchObject(const GalObj* object) {
    const char* p = reinterpret_cast<const char*>(object);
    __builtin_prefetch(p + offsetof(GalObj, id));
    __builtin_prefetch(p + offsetof(GalObj, position));
    __builtin_prefetch(p + offsetof(GalObj, position) + sizeof(UniversePosition) - 1);
    __builtin_prefetch(p + offsetof(GalObj, neighbourRegistry));
}

bool PresentIn(const ObjectRegistry* registry, const GalObj* other) {
    for (int g = 2; g >= 0; --g)
        if (registry->FindInGroup(other->id, g) == other) return true;
    return false;
}

}  // namespace

uint32_t NewNeighbourRegistry() {
    auto& pool = Pool();
    auto& free = FreeNumbers();
    if (!free.empty()) {
        uint32_t n = free.back();
        free.pop_back();
        pool[n - 1] = std::make_unique<ObjectRegistry>();
        return n;
    }
    pool.push_back(std::make_unique<ObjectRegistry>());
    return static_cast<uint32_t>(pool.size());
}

ObjectRegistry* NeighbourRegistryOf(const GalObj* object) {
    uint32_t n = object ? object->neighbourRegistry : 0;
    auto& pool = Pool();
    if (n == 0 || n > pool.size()) return nullptr;
    return pool[n - 1].get();
}

void FreeNeighbourRegistry(GalObj* object) {
    uint32_t n = object->neighbourRegistry;
    auto& pool = Pool();
    object->neighbourRegistry = 0;
    if (n == 0 || n > pool.size() || !pool[n - 1]) return;
    pool[n - 1].reset();
    FreeNumbers().push_back(n);
}

int LiveNeighbourRegistries() {
    int count = 0;
    for (auto& r : Pool())
        if (r) ++count;
    return count;
}

int IsNeighbourObject(const GalObj* a, const GalObj* b) {
    int32_t v[3];
    if (!RelativeVector(v, b->position, a->position)) return 0;
    uint32_t length = static_cast<uint32_t>(ApproxLength3D(v[0], v[1], v[2]));
    return length < kNeighbourDistance ? 1 : 0;
}

// Entering or taking out one object touches the registry of every neighbour, each in its own
// memory, and waits mostly on those reads. The passes below go down a list of the objects
// concerned (the walks they replace change no registry they walk, so the list stays right) and
// ask for each registry's lines some places ahead, in the order the work reads them: the
// object's record, the registry's record, then the lines inside it.
void LinkNeighbours(GalObj* object) {
    ObjectRegistry* universe = UniverseRegistry();
    ObjectRegistry* own = NeighbourRegistryOf(object);
    if (!universe || !own) return;
    // First the neighbours (which also sizes the object's own id index once), then the links,
    // in the same order.
    static std::vector<GalObj*> others;
    CollectObjects(universe, kGroupAll, others);
    size_t count = 0;
    int32_t perGroup[3] = {0, 0, 0};
    for (size_t at = 0; at < others.size(); ++at) {
        if (at + 8 < others.size()) PrefetchObject(others[at + 8]);
        GalObj* other = others[at];
        if (other == object || !IsNeighbourObject(object, other)) continue;
        ++perGroup[RegistryGroupOfKind(other->kind)];
        others[count++] = other;
    }
    for (int g = 0; g < 3; ++g)
        if (perGroup[g]) own->ReserveInGroup(g, perGroup[g]);
    const uint16_t id = object->id;
    const int group = RegistryGroupOfKind(object->kind);
    for (size_t at = 0; at < count; ++at) {
        if (at + 8 < count)
            if (const ObjectRegistry* r = NeighbourRegistryOf(others[at + 8])) r->PrefetchRecord();
        if (at + 4 < count)
            if (const ObjectRegistry* r = NeighbourRegistryOf(others[at + 4])) r->PrefetchAdd(id, group);
        GalObj* other = others[at];
        if (ObjectRegistry* theirs = NeighbourRegistryOf(other)) theirs->Add(object);
        own->Add(other);
    }
}

void UnlinkNeighbours(GalObj* object) {
    ObjectRegistry* own = NeighbourRegistryOf(object);
    if (!own) return;
    static std::vector<GalObj*> others;
    CollectObjects(own, kGroupAll, others);
    const uint16_t id = object->id;
    const int group = RegistryGroupOfKind(object->kind);
    const size_t count = others.size();
    for (size_t at = 0; at < count; ++at) {
        if (at + 20 < count) PrefetchObject(others[at + 20]);
        if (at + 16 < count)
            if (const ObjectRegistry* r = NeighbourRegistryOf(others[at + 16])) r->PrefetchRecord();
        if (at + 12 < count)
            if (const ObjectRegistry* r = NeighbourRegistryOf(others[at + 12])) r->PrefetchRemoveSlot(id, group);
        if (at + 8 < count)
            if (const ObjectRegistry* r = NeighbourRegistryOf(others[at + 8])) r->PrefetchRemoveNode(object, group);
        if (at + 4 < count)
            if (const ObjectRegistry* r = NeighbourRegistryOf(others[at + 4])) r->PrefetchRemoveLinks(object, group);
        if (ObjectRegistry* theirs = NeighbourRegistryOf(others[at])) DropFrom(theirs, object);
    }
}

void UpdateNeighbours(GalObj* object) {
    ObjectRegistry* own = NeighbourRegistryOf(object);
    ObjectRegistry* universe = UniverseRegistry();
    if (!own || !universe) return;
    // The walk compares the object with every other one and waits mostly on their memory: a list
    // of them (links change only in neighbour registries, so it stays right) lets it fetch the
    // id and position of an object a few places ahead.
    static std::vector<GalObj*> others;
    CollectObjects(universe, kGroupAll, others);
    constexpr size_t kAhead = 8;
    for (size_t at = 0; at < others.size(); ++at) {
        if (at + kAhead < others.size()) {
            const char* p = reinterpret_cast<const char*>(others[at + kAhead]);
            __builtin_prefetch(p + offsetof(GalObj, id));
            __builtin_prefetch(p + offsetof(GalObj, position));
            __builtin_prefetch(p + offsetof(GalObj, position) + sizeof(UniversePosition) - 1);
        }
        GalObj* other = others[at];
        if (other == object) continue;
        const bool present = PresentIn(own, other);
        const bool near = IsNeighbourObject(object, other) != 0;
        if (near == present) continue;  // the usual case: nothing changes
        ObjectRegistry* theirs = NeighbourRegistryOf(other);
        if (near) {
            if (theirs) theirs->Add(object);
            own->Add(other);
        } else {
            if (theirs) DropFrom(theirs, object);
            DropFrom(own, other);
        }
    }
    object->neighbourCountdown = static_cast<uint16_t>(720 + SimRandom().Next() % 2160);
}
