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

void LinkNeighbours(GalObj* object) {
    ObjectRegistry* universe = UniverseRegistry();
    ObjectRegistry* own = NeighbourRegistryOf(object);
    if (!universe || !own) return;
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* other = it.Next()) {
        if (other == object || !IsNeighbourObject(object, other)) continue;
        if (ObjectRegistry* theirs = NeighbourRegistryOf(other)) theirs->Add(object);
        own->Add(other);
    }
}

void UnlinkNeighbours(GalObj* object) {
    ObjectRegistry* own = NeighbourRegistryOf(object);
    if (!own) return;
    ObjectIterator it(own, kGroupAll);
    while (GalObj* other = it.Next())
        if (ObjectRegistry* theirs = NeighbourRegistryOf(other)) DropFrom(theirs, object);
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
