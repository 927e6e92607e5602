#include "universe/registry.h"

#include <algorithm>
#include <array>

#include "foundation/errors.h"
#include "foundation/random.h"
#include "universe/galobj.h"

namespace {
constexpr std::array<int8_t, 256> GroupsOfKinds() {
    std::array<int8_t, 256> groups{};
    for (auto& g : groups) g = 2;
    for (int kind : {22, 25, 26}) groups[static_cast<size_t>(kind)] = 0;
    for (int kind : {2, 3, 18, 19, 40, 61}) groups[static_cast<size_t>(kind)] = 1;
    return groups;
}
constexpr std::array<int8_t, 256> kGroupOfKind = GroupsOfKinds();
}  // namespace

int RegistryGroupOfKind(uint8_t kind) { return kGroupOfKind[kind]; }

bool IsReservedObjectId(uint16_t id) {
    if (id >= 1 && id <= kHighestFixedBuildId) return true;
    if (id == kArenaCentreId) return true;
    if (id >= 21905 && id <= 21907) return true;
    if (id >= kPlayerObjectIdBase && id < kPlayerObjectIdBase + kPlayerObjectSlots) return true;
    return false;
}

// ---- ObjectRegistry ----

namespace {
// Revisions are drawn from one count for every registry, so that no two registries (nor one
// registry before and after it is cleared) share one: a list kept for one revision is never
// taken for another registry's.
uint32_t g_revisions = 0;
uint32_t NextRevision() { return ++g_revisions; }
}  // namespace

ObjectRegistry::ObjectRegistry() {
    revision_ = NextRevision();
    for (auto& s : slots_) s = nullptr;
}

ObjectRegistry::ObjectRegistry(const ObjectRegistry& other) : ObjectRegistry() { CopyFrom(other); }

ObjectRegistry& ObjectRegistry::operator=(const ObjectRegistry& other) {
    if (this != &other) {
        // What the journal holds for this registry is overtaken by the copy.
        if (journal_) journalAt_ = journal_->End();
        Clear();
        CopyFrom(other);
    }
    return *this;
}

ObjectRegistry::~ObjectRegistry() {
    for (auto& s : slots_) {
        if (s) s->registry_ = nullptr;
        s = nullptr;
    }
    slotsUsed_ = 0;
    Clear();
}

void ObjectRegistry::CopyFrom(const ObjectRegistry& other) {
    other.CatchUp();
    for (int g = 0; g < 3; ++g)
        for (Node* n = other.groups_[g].head; n; n = n->next) Enter(n->object, n->object->id, g, n->object->kind);
    // Iterators belong to the registry they were started on; a copy starts with free slots.
}

ObjectRegistry::Node* ObjectRegistry::NewNode(GalObj* object, Node* prev) {
    Node* n = freeNodes_;
    if (n) {
        freeNodes_ = n->next;
    } else {
        if (lastBlockUsed_ >= blockSize_) {
            // Blocks double from 8 nodes up to 1,024.
            blockSize_ = blockSize_ == 0 ? 8 : std::min<int32_t>(blockSize_ * 2, 1024);
            blocks_.push_back(std::make_unique<Node[]>(static_cast<size_t>(blockSize_)));
            lastBlockUsed_ = 0;
        }
        n = &blocks_.back()[static_cast<size_t>(lastBlockUsed_++)];
    }
    *n = Node{object, prev, nullptr};
    return n;
}

void ObjectRegistry::FreeNode(Node* node) {
    node->object = nullptr;
    node->prev = nullptr;
    node->next = freeNodes_;
    freeNodes_ = node;
}

void ObjectRegistry::Clear() {
    revision_ = NextRevision();
    for (auto& g : groups_) {
        g.byId.Clear();
        g.head = g.tail = nullptr;
        g.listCount = 0;
    }
    for (auto& w : kindsEntered_) w = 0;
    counted_.clear();
    deferred_.reset();
    blocks_.clear();
    blockSize_ = 0;
    lastBlockUsed_ = 0;
    freeNodes_ = nullptr;
}

void ObjectRegistry::AddToGroup(GalObj* object, int group) {
    CatchUp();
    Enter(object, object->id, group, object->kind);
}

void ObjectRegistry::Enter(GalObj* object, uint16_t id, int group, uint8_t kind) {
    kindsEntered_[kind / 64] |= uint64_t{1} << (kind % 64);
    Group& g = groups_[group];
    Node* n = NewNode(object, g.tail);
    g.byId.Set(id, n);
    if (g.tail) g.tail->next = n;
    else g.head = n;
    g.tail = n;
    ++g.listCount;
    NoteCounted(n, kind, group);
    revision_ = NextRevision();
}

void ObjectRegistry::Add(GalObj* object) { AddToGroup(object, RegistryGroupOfKind(object->kind)); }

namespace {
GalObj* ObjectOf(GalObj* o) { return o; }
uint16_t IdOf(const GalObj* o) { return o->id; }
uint8_t KindOf(const GalObj* o) { return o->kind; }
GalObj* ObjectOf(const ObjectRegistry::Entering& e) { return e.object; }
uint16_t IdOf(const ObjectRegistry::Entering& e) { return e.id; }
uint8_t KindOf(const ObjectRegistry::Entering& e) { return e.kind; }
}  // namespace

void ObjectRegistry::AddObjects(GalObj* const* objects, size_t count) {
    CatchUp();
    EnterObjects(objects, count);
}

template <class Item>
void ObjectRegistry::EnterObjects(const Item* objects, size_t count) {
    if (count == 0) return;
    // A new object's registry takes in every neighbour at once: the nodes come from one block
    // of their own, the id indexes are sized once, and the revision moves once.
    Node* block = nullptr;
    if (!freeNodes_ && (blocks_.empty() || static_cast<size_t>(blockSize_ - lastBlockUsed_) < count)) {
        blocks_.push_back(std::make_unique_for_overwrite<Node[]>(count));
        block = blocks_.back().get();
        // The block is full; the next one is sized as if it had been one of the usual blocks.
        blockSize_ = lastBlockUsed_ = static_cast<int32_t>(std::min<size_t>(count, 1024));
    }
    int32_t perGroup[3] = {0, 0, 0};
    for (size_t i = 0; i < count; ++i) ++perGroup[RegistryGroupOfKind(KindOf(objects[i]))];
    for (int g = 0; g < 3; ++g)
        if (perGroup[g]) groups_[g].byId.Reserve(groups_[g].byId.Size() + perGroup[g]);
    uint64_t kinds[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        GalObj* o = ObjectOf(objects[i]);
        const uint8_t kind = KindOf(objects[i]);
        kinds[kind / 64] |= uint64_t{1} << (kind % 64);
        const int group = RegistryGroupOfKind(kind);
        Group& g = groups_[group];
        Node* n;
        if (block) {
            n = &block[i];
            *n = Node{o, g.tail, nullptr};
        } else {
            n = NewNode(o, g.tail);
        }
        g.byId.Set(IdOf(objects[i]), n);
        if (g.tail) g.tail->next = n;
        else g.head = n;
        g.tail = n;
        ++g.listCount;
        NoteCounted(n, kind, group);
    }
    for (int w = 0; w < 4; ++w) kindsEntered_[w] |= kinds[w];
    revision_ = NextRevision();
}

void ObjectRegistry::DeferObjects(std::unique_ptr<Entering[]> objects, size_t count, const GalObj* owner,
                                  bool everyEntered) {
    CatchUp();
    if (count == 0) return;
    if (Count() != 0 || AttachedIterators() != 0) {
        EnterObjects(objects.get(), count);
        return;
    }
    const uint64_t at = journal_ ? journal_->End() : 0;
    deferred_ = std::make_unique<DeferredFill>(
        DeferredFill{std::move(objects), count, owner, everyEntered, false, at, static_cast<int32_t>(count), at});
}

void ObjectRegistry::Fill() {
    // Taken first: what the fill calls must see a registry without one.
    const std::unique_ptr<DeferredFill> fill = std::move(deferred_);
    EnterObjects(fill->objects.get(), fill->size);
}

int32_t ObjectRegistry::DeferredCount() const {
    DeferredFill& d = *deferred_;
    if (!d.everyEntered) return -1;
    if (!journal_) return d.count;
    const RegistryJournal& j = *journal_;
    const uint64_t end = j.End();
    if (d.countedTo < j.begin_) return -1;  // fails as taking in would
    auto member = [&](const RegistryJournal::Entry& e) { return NamedIn(e); };
    for (; d.countedTo < end; ++d.countedTo) {
        const RegistryJournal::Entry& e = j.entries_[static_cast<size_t>(d.countedTo - j.begin_)];
        if (e.group >= 0) {
            d.count += member(e) ? 1 : 0;
            continue;
        }
        if (e.object == d.owner) continue;  // never held
        if (e.enteredAt == RegistryJournal::kUnknownEntry) return -1;
        if (e.enteredAt <= d.enteredTo) {
            --d.count;  // one of the deferred objects
        } else if (e.enteredAt >= d.countedTo) {
            return -1;  // entered after its own removal: not as the owner promised
        } else {
            // Entered since: held when its add entry named this registry. An object that posted
            // none has some later entry at that position, never an add of its own address (it
            // was alive until this removal, and entered only once).
            const RegistryJournal::Entry& added = j.entries_[static_cast<size_t>(e.enteredAt - j.begin_)];
            if (added.group >= 0 && added.object == e.object && member(added)) --d.count;
        }
    }
    return d.count;
}
void ObjectRegistry::PeekJournalKinds() const {
    // The kinds of a deferred fill are read from it once, so that the kind questions never
    // need the fill itself.
    if (deferred_ && !deferred_->kindsRead) {
        uint64_t kinds[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < deferred_->size; ++i) {
            const uint8_t kind = deferred_->objects[i].kind;
            kinds[kind >> 6] |= uint64_t{1} << (kind & 63);
        }
        for (int w = 0; w < 4; ++w) kindsEntered_[w] |= kinds[w];
        deferred_->kindsRead = true;
    }
    if (!journal_) return;
    const RegistryJournal& j = *journal_;
    const uint64_t end = j.End();
    uint64_t at = std::max(journalAt_, kindsPeekedTo_);
    if (at >= end) return;
    if (at < j.begin_) {
        CatchUp();  // fails as taking in would: the entries are gone
        return;
    }
    for (; at < end; ++at) {
        const RegistryJournal::Entry& e = j.entries_[static_cast<size_t>(at - j.begin_)];
        if (e.group >= 0 && NamedIn(e))
            kindsEntered_[e.kind / 64] |= uint64_t{1} << (e.kind % 64);
    }
    kindsPeekedTo_ = end;
}

bool ObjectRegistry::CountsKind(uint8_t kind) { return kind == 15 || kind == 62; }

int32_t ObjectRegistry::CountOfKind(uint8_t kind) const {
    if (!CountsKind(kind) || !MayHoldKind(kind)) return 0;
    CatchUp();
    int32_t n = 0;
    for (const Counted& c : counted_) n += c.kind == kind;
    return n;
}

void ObjectRegistry::ForgetCounted(const Node* node) {
    for (size_t i = 0; i < counted_.size(); ++i)
        if (counted_[i].node == node) {
            counted_.erase(counted_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

bool ObjectRegistry::MayHoldKindWhere(bool (*test)(uint8_t kind)) const {
    PeekJournalKinds();
    for (int w = 0; w < 4; ++w)
        for (uint64_t bits = kindsEntered_[w]; bits; bits &= bits - 1)
            if (test(static_cast<uint8_t>(w * 64 + __builtin_ctzll(bits)))) return true;
    return false;
}

ObjectRegistry::Node* ObjectRegistry::FindNode(const GalObj* object, uint16_t id, int group, bool underIdOnly) const {
    const Group& g = groups_[group];
    Node* own = g.byId.Find(id);
    if (own && own->object == object) return own;
    // Every node is under an id of its own (no other object took one), so an object that kept
    // its id is not here. The journal's removals rely on this: most registries they reach never
    // held the object, and must not search their lists for it.
    if (underIdOnly && g.listCount == g.byId.Size()) return nullptr;
    // Not under its id (its id changed, or another object took the id): search the list.
    for (Node* n = groups_[group].head; n; n = n->next)
        if (n->object == object) return n;
    return nullptr;
}

void ObjectRegistry::Unlink(Node* node, int group, bool walks) {
    // A walk never keeps a cursor on a freed node, even when a caller skipped FixIterators.
    if (walks && slotsUsed_)
        for (ObjectIterator* it : slots_)
            if (it && it->cursor_[group] == node) it->cursor_[group] = node->next;
    if (!counted_.empty()) ForgetCounted(node);
    Group& g = groups_[group];
    if (node->prev) node->prev->next = node->next;
    else g.head = node->next;
    if (node->next) node->next->prev = node->prev;
    else g.tail = node->prev;
    --g.listCount;
    FreeNode(node);
}

bool ObjectRegistry::RemoveFromGroup(GalObj* object, int group) {
    CatchUp();
    return TakeOut(object, object->id, group);
}

bool ObjectRegistry::TakeOut(const GalObj* object, uint16_t id, int group, bool underIdOnly, bool walks) {
    Node* n = FindNode(object, id, group, underIdOnly);
    if (!n) return false;
    Group& g = groups_[group];
    // Only this node's entry goes: another object entered under the same id keeps its own.
    if (g.byId.Find(id) == n) g.byId.Erase(id);
    else g.byId.EraseValue(n);
    Unlink(n, group, walks);
    revision_ = NextRevision();
    return true;
}

void ObjectRegistry::PrefetchRecord() const {
    const char* p = reinterpret_cast<const char*>(this);
    for (size_t at = 0; at < sizeof *this; at += 64) __builtin_prefetch(p + at);
    __builtin_prefetch(p + sizeof *this - 1);
}

void ObjectRegistry::PrefetchAdd(uint16_t id, int group) const {
    const Group& g = groups_[group];
    g.byId.Prefetch(id);
    if (g.tail) __builtin_prefetch(g.tail);
    if (freeNodes_) __builtin_prefetch(freeNodes_);
    else if (!blocks_.empty() && lastBlockUsed_ < blockSize_) __builtin_prefetch(&blocks_.back()[static_cast<size_t>(lastBlockUsed_)]);
}

void ObjectRegistry::PrefetchRemoveSlot(uint16_t id, int group) const { groups_[group].byId.Prefetch(id); }

void ObjectRegistry::PrefetchRemoveNode(const GalObj* object, int group) const {
    if (const Node* n = groups_[group].byId.Find(object->id)) __builtin_prefetch(n);
}

void ObjectRegistry::PrefetchRemoveLinks(const GalObj* object, int group) const {
    const Node* n = groups_[group].byId.Find(object->id);
    if (!n || n->object != object) return;
    if (n->prev) __builtin_prefetch(n->prev);
    if (n->next) __builtin_prefetch(n->next);
}

void ObjectRegistry::FixIterators(const GalObj* object) {
    CatchUp();
    MoveWalksOff(object);
}

void ObjectRegistry::MoveWalksOff(const GalObj* object) {
    if (!slotsUsed_) return;
    for (ObjectIterator* it : slots_) {
        if (!it) continue;
        for (int g = 0; g < 3; ++g)
            if (it->flags_[g] && it->cursor_[g] && it->cursor_[g]->object == object)
                it->cursor_[g] = it->cursor_[g]->next;
    }
}

void ObjectRegistry::Remove(GalObj* object) {
    CatchUp();
    MoveWalksOff(object);
    const uint16_t id = object->id;
    if (TakeOut(object, id, 2)) return;
    if (TakeOut(object, id, 1)) return;
    TakeOut(object, id, 0);
}

GalObj* ObjectRegistry::FindInGroup(uint16_t id, int group) const {
    CatchUp();
    const Node* n = groups_[group].byId.Find(id);
    return n ? n->object : nullptr;
}

GalObj* ObjectRegistry::Find(uint16_t id) const {
    CatchUp();
    for (int g = 2; g >= 0; --g)
        if (const Node* n = groups_[g].byId.Find(id)) return n->object;
    return nullptr;
}

int32_t ObjectRegistry::Count() const {
    if (deferred_) {
        const int32_t n = DeferredCount();
        if (n >= 0) return n;
    }
    CatchUp();
    return groups_[0].byId.Size() + groups_[1].byId.Size() + groups_[2].byId.Size();
}

uint16_t ObjectRegistry::FreeId() const {
    uint16_t start = static_cast<uint16_t>(SimRandom().Next() / 2);
    if (start == 0) start = 1;
    auto isFree = [&](uint16_t id) { return !IsReservedObjectId(id) && Find(id) == nullptr; };
    for (uint32_t id = start; id <= 0x7FFE; ++id)
        if (isFree(static_cast<uint16_t>(id))) return static_cast<uint16_t>(id);
    for (uint32_t id = 1; id < start; ++id)
        if (isFree(static_cast<uint16_t>(id))) return static_cast<uint16_t>(id);
    FatalError("Error 45: No free object ID's.", nullptr);
}

int ObjectRegistry::AttachedIterators() const {
    CatchUp();
    return __builtin_popcount(slotsUsed_);
}

// ---- ObjectIterator ----

ObjectIterator::ObjectIterator() = default;

ObjectIterator::ObjectIterator(ObjectRegistry* registry, int32_t flags) { Start(registry, flags); }

ObjectIterator::~ObjectIterator() { Detach(); }

void ObjectIterator::Detach() {
    if (!registry_) return;
    registry_->slots_[slot_] = nullptr;
    registry_->slotsUsed_ = static_cast<uint16_t>(registry_->slotsUsed_ & ~(1u << slot_));
    registry_ = nullptr;
}

void ObjectIterator::InitAndStart(ObjectRegistry* registry, int32_t flags) { Start(registry, flags); }

void ObjectIterator::Start(ObjectRegistry* registry, int32_t flags) {
    Detach();
    registry->CatchUp();
    for (int g = 0; g < 3; ++g) {
        bool selected = (flags & (1 << g)) != 0;
        flags_[g] = selected ? 1 : 0;
        cursor_[g] = selected ? registry->groups_[g].head : nullptr;
    }
    // The lowest free slot.
    const uint32_t free = ~uint32_t{registry->slotsUsed_} & ((1u << ObjectRegistry::kIteratorSlots) - 1);
    if (!free) FatalError("Error 38: Maximum iterators registered.", nullptr);
    slot_ = __builtin_ctz(free);
    registry->slots_[slot_] = this;
    registry->slotsUsed_ = static_cast<uint16_t>(registry->slotsUsed_ | (1u << slot_));
    registry_ = registry;
}

GalObj* ObjectIterator::Next() {
    if (!registry_) return nullptr;
    // An attached registry has no deferred fill (starting a walk enters it, and none is
    // deferred while a walk is attached); only the journal can have moved on.
    registry_->TakeInJournalIfBehind();
    for (int g = 0; g < 3; ++g) {
        if (!flags_[g]) continue;
        if (cursor_[g]) {
            GalObj* o = cursor_[g]->object;
            cursor_[g] = cursor_[g]->next;
            return o;
        }
        flags_[g] = 0;
    }
    return nullptr;
}

void ObjectRegistry::AppendObjects(int32_t groups, std::vector<GalObj*>& out) const {
    CatchUp();
    for (int g = 0; g < 3; ++g) {
        if (!(groups & (1 << g))) continue;
        out.reserve(out.size() + static_cast<size_t>(groups_[g].listCount));
        for (const Node* n = groups_[g].head; n; n = n->next) out.push_back(n->object);
    }
}

void CollectObjects(ObjectRegistry* registry, int32_t groups, std::vector<GalObj*>& out) {
    out.clear();
    registry->AppendObjects(groups, out);
}

// ---- RegistryJournal ----

void RegistryJournal::PostAdd(GalObj* object, uint16_t id, int group, std::vector<uint64_t> members) {
    entries_.push_back(Entry{object, id, static_cast<int8_t>(group), object->kind, kUnknownEntry, 0, std::move(members)});
}

void RegistryJournal::PostAddToEveryEntered(GalObj* object, uint16_t id, int group, uint64_t enteredTo, uint32_t except) {
    entries_.push_back(Entry{object, id, static_cast<int8_t>(group), object->kind, enteredTo, except, {}});
}

void RegistryJournal::PostRemove(const GalObj* object, uint16_t id, uint64_t enteredAt) {
    entries_.push_back(Entry{object, id, -1, 0, enteredAt, 0, {}});
}

void RegistryJournal::DropBefore(uint64_t position) {
    while (begin_ < position && !entries_.empty()) {
        entries_.pop_front();
        ++begin_;
    }
}

void ObjectRegistry::JoinJournal(const RegistryJournal* journal, uint32_t number) {
    journal_ = journal;
    journalNumber_ = number;
    journalAt_ = journal ? journal->End() : 0;
    kindsPeekedTo_ = journalAt_;
}

void ObjectRegistry::TakeInJournal() {
    const RegistryJournal& j = *journal_;
    if (journalAt_ < j.begin_) FatalError("A registry fell behind its journal.", "ObjectRegistry");
    const uint64_t end = j.End();
    // No walk can start while the entries are taken in: with none attached, none need moving.
    const bool walks = slotsUsed_ != 0;
    for (uint64_t at = journalAt_; at < end; ++at) {
        const RegistryJournal::Entry& e = j.entries_[static_cast<size_t>(at - j.begin_)];
        if (e.group >= 0) {
            if (NamedIn(e))
                Enter(const_cast<GalObj*>(e.object), e.id, e.group, e.kind);
        } else {
            // As Remove: walks first, then groups O, S, P.
            if (walks) MoveWalksOff(e.object);
            if (!TakeOut(e.object, e.id, 2, true, walks) && !TakeOut(e.object, e.id, 1, true, walks))
                TakeOut(e.object, e.id, 0, true, walks);
        }
    }
    journalAt_ = end;
}
