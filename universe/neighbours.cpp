#include "universe/neighbours.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <climits>
#include <cstddef>
#include <cstdint>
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
int g_liveRegistries = 0;
// Live registries whose owner has linked (LinkNeighbours set their entry position).
int g_enteredRegistries = 0;

// What a new object's neighbours and a removed object's holders take in when next used. Held
// up to kJournalMost entries: past that, the registries furthest behind take theirs in at once.
RegistryJournal& Journal() {
    static RegistryJournal journal;
    return journal;
}
constexpr uint64_t kJournalMost = 16384;

void KeepJournalShort() {
    RegistryJournal& journal = Journal();
    if (journal.End() - journal.Begin() <= kJournalMost) return;
    const uint64_t keepFrom = journal.End() - kJournalMost / 2;
    uint64_t oldest = journal.End();
    for (auto& r : Pool()) {
        if (!r) continue;
        if (r->JournalPosition() < keepFrom) r->CatchUp();
        oldest = std::min(oldest, r->JournalPosition());
    }
    journal.DropBefore(oldest);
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

// The universe's objects in walk order, kept while the universe stays at one revision (or only
// gains objects at the end of its walk, see NoteUniverseEntry): a battle enters dozens of
// objects a tick, and each entry and refresh compares against the whole universe.
struct UniverseList {
    std::vector<GalObj*> objects;
    const ObjectRegistry* of = nullptr;
    uint32_t revision = 0;
};
UniverseList& CachedUniverse() {
    static UniverseList list;
    return list;
}
const std::vector<GalObj*>& UniverseObjects(ObjectRegistry* universe) {
    UniverseList& list = CachedUniverse();
    if (list.of != universe || list.revision != universe->Revision()) {
        CollectObjects(universe, kGroupAll, list.objects);
        list.of = universe;
        list.revision = universe->Revision();
    }
    return list.objects;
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
        pool[n - 1]->JoinJournal(&Journal(), n);
        ++g_liveRegistries;
        return n;
    }
    pool.push_back(std::make_unique<ObjectRegistry>());
    const uint32_t n = static_cast<uint32_t>(pool.size());
    pool.back()->JoinJournal(&Journal(), n);
    ++g_liveRegistries;
    return n;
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
    if (pool[n - 1]->EnteredAt() != RegistryJournal::kUnknownEntry) --g_enteredRegistries;
    pool[n - 1].reset();
    FreeNumbers().push_back(n);
    // With no member left, nothing can need what the journal holds.
    if (--g_liveRegistries == 0) Journal().Clear();
}

int LiveNeighbourRegistries() { return g_liveRegistries; }

// The neighbour rule in one pass, as the relative vector of b from a and its approximate
// length give it: the length is at least the largest axis offset, so an offset of the distance
// or more on any axis answers at once; below it the offsets fit 32 bits and lie within one
// sector span, and the length is formed as ApproxLength3D forms it. Every entry and refresh
// compares an object with the whole universe this way, the object's own place read once.
namespace {
class NearTo {
public:
    // Offsets of at most kClose whole units, whatever the fractions borrow, give a length of at
    // most (kClose + 1) x 5 / 3, below the distance: most pairs of a crowded area answer from
    // the whole units alone.
    static constexpr uint64_t kClose = 2999998;

    explicit NearTo(const UniversePosition& from) {
        for (int i = 0; i < 3; ++i) {
            const PositionAxis& f = from.Axis(i);
            whole_[i] = (uint64_t{static_cast<uint32_t>(f.high)} << 32) | f.unit;
            fraction_[i] = f.fraction;
        }
    }
    bool Of(const UniversePosition& to) const {
        // A whole-unit offset outside (-kFar, kFar] on any axis is far whatever the fractions
        // borrow (at most one unit): most objects of a universe answer from one axis.
        constexpr uint64_t kBelow = kNeighbourDistance - 1, kSpan = 2 * uint64_t{kNeighbourDistance};
        const uint64_t rx = Raw(to.x, 0);
        if (rx + kBelow >= kSpan) return false;
        const uint64_t ry = Raw(to.y, 1);
        if (ry + kBelow >= kSpan) return false;
        const uint64_t rz = Raw(to.z, 2);
        if (rz + kBelow >= kSpan) return false;
        constexpr int64_t kFar = kNeighbourDistance;
        if (rx + kClose <= 2 * kClose && ry + kClose <= 2 * kClose && rz + kClose <= 2 * kClose) return true;
        const int64_t x = Offset(to.x, 0);
        if (x >= kFar || x < 0) return false;
        const int64_t y = Offset(to.y, 1);
        if (y >= kFar || y < 0) return false;
        const int64_t z = Offset(to.z, 2);
        if (z >= kFar || z < 0) return false;
        int64_t big = x, rest = y + z;
        if (y > big) big = y, rest = x + z;
        if (z > big) big = z, rest = x + y;
        return big + rest / 3 < kFar;
    }

private:
    // The whole-unit offset before any borrow from the fractions (wrapping as 64 bits). The
    // high and unit words lie side by side: one load, turned by half, is the whole-unit count.
    uint64_t Raw(const PositionAxis& t, int i) const {
        static_assert(offsetof(PositionAxis, unit) == offsetof(PositionAxis, high) + 4);
        uint64_t words;
        std::memcpy(&words, &t.high, sizeof words);
        if constexpr (std::endian::native == std::endian::little) words = std::rotl(words, 32);
        else words = (uint64_t{static_cast<uint32_t>(t.high)} << 32) | t.unit;
        return words - whole_[i];
    }
    // The whole-unit offset's magnitude on one axis (wrapping as 64 bits; -2^63 stays negative
    // and so counts as far).
    int64_t Offset(const PositionAxis& t, int i) const {
        const uint64_t wt = (uint64_t{static_cast<uint32_t>(t.high)} << 32) | t.unit;
        const int64_t d = static_cast<int64_t>(wt - whole_[i] - (t.fraction < fraction_[i] ? 1u : 0u));
        return d < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(d)) : d;
    }
    uint64_t whole_[3];
    uint32_t fraction_[3];
};

// True when the refresh below would change nothing because every other object of the universe
// is a neighbour and the registry already holds them all. The registry holds only objects of
// the universe, each under its own id and never its owner (objects leave every registry as
// they leave the universe, ids never change while held), so holding as many as there are
// others is holding each of them. The test reads positions only, no registry.
bool AllNearAndHeld(const GalObj* object, const ObjectRegistry& own, const std::vector<GalObj*>& others,
                    const NearTo& nearTo) {
    const size_t n = others.size();
    const size_t held = static_cast<size_t>(own.Count());
    if (held != n && held + 1 != n) return false;
    size_t self = 0;
    for (size_t at = 0; at < n; ++at) {
        if (at + 8 < n) {
            const char* p = reinterpret_cast<const char*>(others[at + 8]);
            __builtin_prefetch(p + offsetof(GalObj, position));
            __builtin_prefetch(p + offsetof(GalObj, position) + sizeof(UniversePosition) - 1);
        }
        const GalObj* other = others[at];
        if (other == object) {
            ++self;
            continue;
        }
        if (!nearTo.Of(other->position)) return false;
    }
    return held + self == n;
}

// The extent of the universe while a StillUniverseScope lasts, judged at the first refresh that
// asks: when every object lies within kClose whole units of every other on each axis, every
// pair is near (NearTo's first test), so a refresh need only count what the registry holds.
struct StillUniverse {
    int depth = 0;
    bool judged = false;
    bool allNear = false;
    const ObjectRegistry* of = nullptr;
    uint32_t revision = 0;
};
StillUniverse g_still;

bool WholeUniverseNear(ObjectRegistry* universe, const std::vector<GalObj*>& all) {
    if (g_still.depth == 0) return false;
    const uint32_t revision = universe->Revision();
    if (!g_still.judged || g_still.of != universe || g_still.revision != revision) {
        g_still.judged = true;
        g_still.of = universe;
        g_still.revision = revision;
        int64_t low[3], high[3];
        for (int i = 0; i < 3; ++i) low[i] = INT64_MAX, high[i] = INT64_MIN;
        for (const GalObj* o : all)
            for (int i = 0; i < 3; ++i) {
                const PositionAxis& a = o->position.Axis(i);
                const int64_t whole = static_cast<int64_t>((uint64_t{static_cast<uint32_t>(a.high)} << 32) | a.unit);
                low[i] = std::min(low[i], whole);
                high[i] = std::max(high[i], whole);
            }
        g_still.allNear = true;
        for (int i = 0; i < 3 && !all.empty(); ++i)
            g_still.allNear &= static_cast<uint64_t>(high[i]) - static_cast<uint64_t>(low[i]) <= NearTo::kClose;
    }
    return g_still.allNear;
}

}  // namespace

StillUniverseScope::StillUniverseScope() { ++g_still.depth; }
StillUniverseScope::~StillUniverseScope() {
    if (--g_still.depth == 0) g_still.judged = false;
}

int IsNeighbourObject(const GalObj* a, const GalObj* b) { return NearTo(a->position).Of(b->position) ? 1 : 0; }

// Entering a new object reaches the registry of every neighbour, each in its own memory: the
// neighbours' registries take the object in from the journal when next used, and the object's
// own is filled at its first use (most bolts' registries are never used before they go). Taking
// an object out is one journal entry for every registry that holds it.
//
// The object then enters the universe, and leaves it just before UnlinkNeighbours, both with no
// other link between (NewObject, RemoveObject, the saved-game reader). So the universe's
// objects with a registry are the ones entered by a journal position and not yet unlinked:
// when every object of the universe is a neighbour (and no other registry is about), the own
// registry's deferred fill is every object entered by then, its count follows the journal
// without the fill (see ObjectRegistry::DeferObjects), and the add entry names every
// registry entered by then rather than each.
void LinkNeighbours(GalObj* object) {
    ObjectRegistry* universe = UniverseRegistry();
    ObjectRegistry* own = NeighbourRegistryOf(object);
    if (!universe || !own) return;
    // First the neighbours, then the links, in the same order.
    const std::vector<GalObj*>& all = UniverseObjects(universe);
    auto others = std::make_unique_for_overwrite<ObjectRegistry::Entering[]>(all.size());
    size_t count = 0;
    int withRegistry = 0;
    const NearTo near(object->position);
    for (size_t at = 0; at < all.size(); ++at) {
        if (at + 8 < all.size()) PrefetchObject(all[at + 8]);
        GalObj* other = all[at];
        if (other == object || !near.Of(other->position)) continue;
        others[count++] = {other, other->id, other->kind};
        withRegistry += other->neighbourRegistry != 0;
    }
    // Near every object of the universe, when every other live registry has linked and is one
    // of theirs: the neighbours' registries are then exactly those entered by now (objects are
    // linked just before they enter the universe and unlinked just after they leave it, and
    // no two share a registry), and the own fill is every object entered by now.
    const bool everyEntered = count == all.size() && withRegistry == g_enteredRegistries &&
                              g_liveRegistries - (own->EnteredAt() == RegistryJournal::kUnknownEntry ? 1 : 0) == g_enteredRegistries;
    RegistryJournal& journal = Journal();
    const uint64_t enteredAt = journal.End();
    if (own->EnteredAt() == RegistryJournal::kUnknownEntry) ++g_enteredRegistries;
    own->SetEnteredAt(enteredAt);
    if (count == 0) return;
    auto& pool = Pool();
    const size_t live = pool.size();
    const uint32_t number = object->neighbourRegistry;
    const int group = RegistryGroupOfKind(object->kind);
    if (everyEntered) {
        own->DeferObjects(std::move(others), count, object, true);
        journal.PostAddToEveryEntered(object, object->id, group, enteredAt, number);
    } else {
        std::vector<uint64_t> members((live + 64) / 64, 0);
        for (size_t i = 0; i < count; ++i) {
            // A number whose registry is gone is harmless here: a registry given that number
            // later joins the journal after this entry and never reads it.
            const uint32_t n = others[i].object->neighbourRegistry;
            if (n - 1 < live) members[n / 64] |= uint64_t{1} << (n % 64);  // n = 0 wraps past live
        }
        own->DeferObjects(std::move(others), count, object, false);
        journal.PostAdd(object, object->id, group, std::move(members));
    }
    KeepJournalShort();
}

void UnlinkNeighbours(GalObj* object) {
    if (!NeighbourRegistryOf(object)) return;
    Journal().PostRemove(object, object->id, NeighbourRegistryOf(object)->EnteredAt());
    KeepJournalShort();
}

namespace {

// The objects a registry answers for (PresentIn) during one refresh, as a set of addresses: one
// probe of a small table per object of the universe in place of three id look-ups, and no read
// of the object's own lines. Open addressing with linear probing; removal leaves a marker.
class HeldSet {
public:
    void Reset(size_t expected) {
        size_t capacity = 16;
        while (capacity < 2 * expected + 2) capacity *= 2;
        slots_.assign(capacity, nullptr);
        shift_ = 64 - std::countr_zero(capacity);
        used_ = 0;
    }
    bool Has(const GalObj* object) const {
        for (size_t i = Home(object);; i = (i + 1) & Mask()) {
            if (slots_[i] == object) return true;
            if (slots_[i] == nullptr) return false;
        }
    }
    void Set(const GalObj* object, bool held) {
        size_t free = SIZE_MAX;
        size_t i = Home(object);
        for (;; i = (i + 1) & Mask()) {
            if (slots_[i] == object) {
                if (!held) slots_[i] = Removed();
                return;
            }
            if (slots_[i] == nullptr) break;
            if (slots_[i] == Removed() && free == SIZE_MAX) free = i;
        }
        if (!held) return;
        if (free != SIZE_MAX) {
            slots_[free] = object;
            return;
        }
        if (4 * (used_ + 1) > 3 * slots_.size()) {
            Grow();
            Set(object, true);
            return;
        }
        slots_[i] = object;
        ++used_;
    }

private:
    static const GalObj* Removed() { return reinterpret_cast<const GalObj*>(alignof(GalObj)); }
    size_t Mask() const { return slots_.size() - 1; }
    size_t Home(const GalObj* object) const {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(object) * uint64_t{0x9E3779B97F4A7C15}) >> shift_);
    }
    void Grow() {
        std::vector<const GalObj*> old = std::move(slots_);
        Reset(old.size());
        for (const GalObj* o : old)
            if (o && o != Removed()) Set(o, true);
    }
    std::vector<const GalObj*> slots_;
    int shift_ = 60;
    size_t used_ = 0;  // slots ever filled since the last Reset (markers count)
};

HeldSet& Held() {
    static HeldSet held;
    return held;
}
std::vector<GalObj*>& Members() {
    static std::vector<GalObj*> members;
    return members;
}

// Fills the set with exactly the objects PresentIn finds in the registry. Each group's id index
// holds only nodes of that group's list, so an object is found in a group only when it is in
// the list and its id leads to it there.
void HoldPresent(const ObjectRegistry& registry, HeldSet& held) {
    std::vector<GalObj*>& members = Members();
    members.clear();
    size_t end[3];
    for (int g = 0; g < 3; ++g) {
        registry.AppendObjects(1 << g, members);
        end[g] = members.size();
    }
    held.Reset(members.size());
    for (size_t g = 0, at = 0; g < 3; ++g)
        for (; at < end[g]; ++at)
            if (registry.FindInGroup(members[at]->id, static_cast<int>(g)) == members[at]) held.Set(members[at], true);
}

// Adds the object to the registry and keeps the set true: the add can change what PresentIn
// answers only for the object and for one entered earlier under its id in the same group.
void AddHeld(ObjectRegistry* registry, GalObj* object, HeldSet& held) {
    GalObj* displaced = registry->FindInGroup(object->id, RegistryGroupOfKind(object->kind));
    registry->Add(object);
    held.Set(object, PresentIn(registry, object));
    if (displaced && displaced != object) held.Set(displaced, PresentIn(registry, displaced));
}

}  // namespace

void UpdateNeighbours(GalObj* object) {
    ObjectRegistry* own = NeighbourRegistryOf(object);
    ObjectRegistry* universe = UniverseRegistry();
    if (!own || !universe) return;
    // The walk compares the object with every other one and waits mostly on their memory: a list
    // of them (links change only in neighbour registries, so it stays right) lets it fetch the
    // position of an object a few places ahead. Nothing else of a far object is read.
    const std::vector<GalObj*>& others = UniverseObjects(universe);
    constexpr size_t kAhead = 8;
    const NearTo nearTo(object->position);  // the object does not move meanwhile
    // In a still universe whose every pair is near, the registry holds every other object when
    // it holds as many as there are others (see AllNearAndHeld).
    const bool stillAndNear = WholeUniverseNear(universe, others) && PresentIn(universe, object);
    if (stillAndNear ? static_cast<size_t>(own->Count()) + 1 == others.size() : AllNearAndHeld(object, *own, others, nearTo)) {
        object->neighbourCountdown = static_cast<uint16_t>(720 + SimRandom().Next() % 2160);
        return;
    }
    // Whether the registry holds each object comes from a set of what it holds, kept true as the
    // walk changes it (a drop changes the answer for the dropped object only).
    HeldSet& held = Held();
    bool heldKnown = false;  // filled at the first other object, where a look-up would first be made
    for (size_t at = 0; at < others.size(); ++at) {
        if (at + kAhead < others.size()) {
            const char* p = reinterpret_cast<const char*>(others[at + kAhead]);
            __builtin_prefetch(p + offsetof(GalObj, position));
            __builtin_prefetch(p + offsetof(GalObj, position) + sizeof(UniversePosition) - 1);
        }
        GalObj* other = others[at];
        if (other == object) continue;
        if (!heldKnown) {
            HoldPresent(*own, held);
            heldKnown = true;
        }
        const bool present = held.Has(other);
        const bool near = nearTo.Of(other->position);
        if (near == present) continue;  // the usual case: nothing changes
        ObjectRegistry* theirs = NeighbourRegistryOf(other);
        if (near) {
            if (theirs == own) AddHeld(own, object, held);
            else if (theirs) theirs->Add(object);
            AddHeld(own, other, held);
        } else {
            if (theirs) DropFrom(theirs, object);
            DropFrom(own, other);
            held.Set(other, PresentIn(own, other));
            if (theirs == own) held.Set(object, PresentIn(own, object));
        }
    }
    object->neighbourCountdown = static_cast<uint16_t>(720 + SimRandom().Next() % 2160);
}

void NoteUniverseEntry(const ObjectRegistry* universe, GalObj* object, uint32_t revisionBefore) {
    UniverseList& list = CachedUniverse();
    // Group O comes last in a walk, so an object entered there is the walk's new last one.
    if (list.of != universe || list.revision != revisionBefore || RegistryGroupOfKind(object->kind) != 2) return;
    list.objects.push_back(object);
    list.revision = universe->Revision();
}
