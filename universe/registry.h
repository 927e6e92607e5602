#pragma once
// The id-keyed store of universe objects: three groups by kind (planets, moons and sun;
// stations and gates; all others), each an ordered map by 16-bit id plus a list in entry order,
// and 16 slots for the iterators walking it, so that removing an object never leaves a walk
// standing on it. The registry holds pointers only; it never creates or frees an object.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "universe/id_table.h"

struct GalObj;
class ObjectIterator;

// Group selection flags of a walk.
enum : int32_t { kGroupP = 1, kGroupS = 2, kGroupO = 4, kGroupAll = 7 };

// Index of the group of an object kind: 0 P (22, 25, 26), 1 S (2, 3, 18, 19, 40, 61), 2 O.
int RegistryGroupOfKind(uint8_t kind);

// Changes posted once for many registries, which each member registry takes in, in the order
// posted, before it next answers or changes (any call on it, or on a walk of it). A new object
// near a thousand others is then one entry here rather than a thousand registry changes, and a
// registry whose owner is gone before it was next used never takes them in at all.
class RegistryJournal {
public:
    // The object enters the member registries whose numbers are set in members (bit n of word
    // n / 64), in the given group, under the given id.
    void PostAdd(GalObj* object, uint16_t id, int group, std::vector<uint64_t> members);
    // The object enters every member registry that entered at or before the position (see
    // ObjectRegistry::SetEnteredAt), except the one numbered except: for an object near every
    // other, whose members are all those before it.
    void PostAddToEveryEntered(GalObj* object, uint16_t id, int group, uint64_t enteredTo, uint32_t except);
    // The object leaves every member registry that holds it. The object may be freed at once:
    // taking the entry in compares its address and never reads it. It must have kept the id it
    // was entered under. enteredAt is the position End() had when the object entered the
    // member registries (where its add entry is, if it posted one), kUnknownEntry when unknown.
    static constexpr uint64_t kUnknownEntry = ~uint64_t{0};
    void PostRemove(const GalObj* object, uint16_t id, uint64_t enteredAt = kUnknownEntry);
    // Positions run on from 0; entries from Begin() to End() are held.
    uint64_t Begin() const { return begin_; }
    uint64_t End() const { return begin_ + entries_.size(); }
    // Forgets the entries before the position (no member may still need them).
    void DropBefore(uint64_t position);
    // Forgets every entry; positions go on from where they were.
    void Clear() { DropBefore(End()); }

private:
    friend class ObjectRegistry;
    struct Entry {
        const GalObj* object;
        uint16_t id;
        int8_t group;  // 0..2 entering that group; -1 leaving
        uint8_t kind;  // the object's kind when posted (entries)
        uint64_t enteredAt;  // removals: see PostRemove; entries for every entered: enteredTo
        uint32_t except;     // entries for every entered: the member left out
        std::vector<uint64_t> members;  // empty with enteredAt set: every entered
    };
    std::deque<Entry> entries_;
    uint64_t begin_ = 0;
};

class ObjectRegistry {
public:
    static constexpr int kIteratorSlots = 16;

    // An empty registry: three empty groups, 16 free iterator slots.
    ObjectRegistry();
    // Copies the groups (same objects, same order); the copy's iterator slots start free.
    ObjectRegistry(const ObjectRegistry& other);
    ObjectRegistry& operator=(const ObjectRegistry& other);
    // Detaches every iterator still registered, so that its own destruction does nothing.
    ~ObjectRegistry();

    // Enters the object under its id into the group of its kind, appended to the group's list.
    void Add(GalObj* object);
    // Moves walks off the object, then takes it out of whichever group holds it (O, S, P).
    // An object in no group changes nothing.
    void Remove(GalObj* object);
    // The object with this id (groups O, S, P in that order), or null.
    GalObj* Find(uint16_t id) const;
    // Number of objects in all three groups.
    int32_t Count() const;
    // A 16-bit id in none of the groups (1..32766, never a reserved fixed id); fatal when none.
    uint16_t FreeId() const;

    // Adds the objects in turn, as Add would one after another (the revision moves once).
    void AddObjects(GalObj* const* objects, size_t count);
    // Puts off AddObjects of these objects until the registry is next used: any call that reads
    // or changes what it holds, and any walk, enters them first and then takes in the journal.
    // Most registries of short-lived objects are never used before they go. An empty registry
    // with nothing to take in defers; any other adds at once.
    // MayHoldKind answers without the fill. So does Count() when everyEntered is set: the
    // objects are then every object that entered the journal's members up to its present
    // position (End()) and has not left, except the owner, and one entering later does so at a
    // later position (the owner posts its own add entry next). A removal posted later for an
    // object that entered by then is of one held, one for an object that entered later is held
    // as its add entry says, and one of unknown entry fills the registry.
    // The objects may be freed before the fill (their removal posted), so each comes with the
    // id and kind it is entered under, and the fill reads nothing of them.
    struct Entering {
        GalObj* object;
        uint16_t id;
        uint8_t kind;
    };
    void DeferObjects(std::unique_ptr<Entering[]> objects, size_t count, const GalObj* owner, bool everyEntered);
    // True while a fill is put off (for checks).
    bool FillDeferred() const { return deferred_ != nullptr; }
    // Adds the object to one given group (0 P, 1 S, 2 O).
    void AddToGroup(GalObj* object, int group);
    // Removes the object from one given group; true when it was there.
    bool RemoveFromGroup(GalObj* object, int group);
    // Moves every registered iterator that stands on the object to the next node of its list.
    void FixIterators(const GalObj* object);
    // The object with this id in one group, or null.
    GalObj* FindInGroup(uint16_t id, int group) const;
    // False when no object entered as this kind since the registry was made or cleared can be
    // in it: a pass looking for rare kinds (flares, munitions) can then skip its walk. Kinds
    // are read on entry: an object whose kind were changed while held would not be seen under
    // its new kind (the code changes an entered object's kind only from one ship kind to another).
    // Entries still waiting in the journal count as entered; this takes nothing in, so a
    // registry asked only this never pays for the journal.
    bool MayHoldKind(uint8_t kind) const {
        PeekJournalKinds();
        return (kindsEntered_[kind / 64] >> (kind % 64)) & 1;
    }
    // True when any kind that may be held passes the test.
    bool MayHoldKindWhere(bool (*test)(uint8_t kind)) const;
    // Kinds whose held objects the registry counts exactly (the jump fields, 15 and 62): a
    // search for them in a registry holding none answers at once rather than walking it.
    static bool CountsKind(uint8_t kind);
    // The number of objects held that entered as this kind (a counted one; 0 for any other).
    // Kinds are read on entry, as for MayHoldKind; a registry that never had one answers
    // without taking in its fill or the journal.
    int32_t CountOfKind(uint8_t kind) const;
    // Calls fn(GalObj*) for the objects of the chosen groups in walk order (P, S, O), in
    // place: no list is made and no iterator slot taken. fn must not change the registry.
    template <class Fn>
    void ForEachObject(int32_t groups, Fn&& fn) const {
        CatchUp();
        for (int g = 0; g < 3; ++g) {
            if (!(groups & (1 << g))) continue;
            for (const Node* n = groups_[g].head; n; n = n->next) fn(n->object);
        }
    }
    // The same for only the objects that entered as a counted kind, in the same order (the
    // order of the full walk with every other object left out).
    template <class Fn>
    void ForEachOfCountedKinds(int32_t groups, Fn&& fn) const {
        CatchUp();
        if (counted_.empty()) return;
        for (int g = 0; g < 3; ++g) {
            if (!(groups & (1 << g))) continue;
            for (const Counted& c : counted_)
                if (c.group == g) fn(c.node->object);
        }
    }
    // Appends the objects of the chosen groups in walk order (P, S, O) without taking an
    // iterator slot; the registry must not change meanwhile.
    void AppendObjects(int32_t groups, std::vector<GalObj*>& out) const;
    // Number of iterators attached now (for checks).
    int AttachedIterators() const;

    // Makes the registry a member of the journal under a number (never 0), taking in only what
    // is posted from now on.
    void JoinJournal(const RegistryJournal* journal, uint32_t number);
    // The journal position the registry has taken in up to (0 when no member).
    uint64_t JournalPosition() const { return journalAt_; }
    // The journal position at which the registry's owner entered the other members (its add
    // entry's, if it posted one); RegistryJournal::kUnknownEntry until set.
    void SetEnteredAt(uint64_t position) { enteredAt_ = position; }
    uint64_t EnteredAt() const { return enteredAt_; }
    // Enters a deferred fill and takes in what the journal holds for it; every call and every
    // walk does this first.
    void CatchUp() const {
        if (deferred_) const_cast<ObjectRegistry*>(this)->Fill();
        TakeInJournalIfBehind();
    }
    // Changes with every object entered or taken out: lookups made at one revision hold while
    // it lasts. No two registries are ever at the same revision.
    uint32_t Revision() const {
        CatchUp();
        return revision_;
    }

    // Cache hints for passes that change many registries one after another; they change
    // nothing and read only what is already valid. The registry's own record; what entering
    // an object of this id into the group touches; and, in three steps each needing the one
    // before in the cache, what taking the object out of the group touches (its slot in the id
    // index, its node, the nodes beside it).
    void PrefetchRecord() const;
    void PrefetchAdd(uint16_t id, int group) const;
    void PrefetchRemoveSlot(uint16_t id, int group) const;
    void PrefetchRemoveNode(const GalObj* object, int group) const;
    void PrefetchRemoveLinks(const GalObj* object, int group) const;

private:
    friend class ObjectIterator;
    struct Node {
        GalObj* object;
        Node* prev;
        Node* next;
    };
    struct Group {
        IdTable<Node> byId;  // the node last entered under each id
        Node* head = nullptr;
        Node* tail = nullptr;
        int32_t listCount = 0;
    };

    struct DeferredFill {
        std::unique_ptr<Entering[]> objects;
        size_t size;
        const GalObj* owner;
        bool everyEntered;
        bool kindsRead;       // kindsEntered_ holds the objects' kinds
        uint64_t enteredTo;   // the journal position when deferred
        int32_t count;        // held, with the journal counted up to countedTo
        uint64_t countedTo;
    };

    void CopyFrom(const ObjectRegistry& other);
    void Clear();
    void TakeInJournal();
    void TakeInJournalIfBehind() const {
        if (journal_ && journalAt_ != journal_->End()) const_cast<ObjectRegistry*>(this)->TakeInJournal();
    }
    void Fill();
    // True when the journal entry (an add) enters its object here.
    bool NamedIn(const RegistryJournal::Entry& e) const {
        if (e.members.empty()) return e.enteredAt != RegistryJournal::kUnknownEntry && enteredAt_ <= e.enteredAt && journalNumber_ != e.except;
        const size_t word = journalNumber_ / 64;
        return word < e.members.size() && (e.members[word] & (uint64_t{1} << (journalNumber_ % 64)));
    }
    template <class Item>
    void EnterObjects(const Item* items, size_t count);
    // Count() of a deferred fill that knows its objects; -1 when only the fill can tell.
    int32_t DeferredCount() const;
    void PeekJournalKinds() const;
    // The unsynchronised forms the public calls and the journal share.
    void Enter(GalObj* object, uint16_t id, int group, uint8_t kind);
    bool TakeOut(const GalObj* object, uint16_t id, int group, bool underIdOnly = false, bool walks = true);
    void MoveWalksOff(const GalObj* object);
    // Nodes come from the registry's own blocks, so that a walk reads them close together
    // rather than scattered among every other registry's.
    Node* NewNode(GalObj* object, Node* prev);
    void FreeNode(Node* node);
    Node* FindNode(const GalObj* object, uint16_t id, int group, bool underIdOnly) const;
    void Unlink(Node* node, int group, bool walks);
    void NoteCounted(const Node* node, uint8_t kind, int group) {
        if (CountsKind(kind)) counted_.push_back(Counted{node, kind, static_cast<int8_t>(group)});
    }
    void ForgetCounted(const Node* node);

    // A held object of a counted kind: its node (the object may be freed before the journal
    // takes its removal in, so it is never read before), the kind it entered as and its group.
    // Kept in entry order, as each group's list is.
    struct Counted {
        const Node* node;
        uint8_t kind;
        int8_t group;
    };

    Group groups_[3];
    // The iterators attached, each in its own slot, and a bit per slot in use.
    ObjectIterator* slots_[kIteratorSlots];
    uint16_t slotsUsed_ = 0;
    std::vector<Counted> counted_;
    std::vector<std::unique_ptr<Node[]>> blocks_;
    int32_t blockSize_ = 0;      // nodes in the newest block
    int32_t lastBlockUsed_ = 0;  // nodes handed out from the newest block
    Node* freeNodes_ = nullptr;  // freed nodes, linked through next
    uint32_t revision_ = 0;
    // A bit per kind entered since made or cleared, and per kind of an entry for it waiting in
    // the journal before journal position kindsPeekedTo_.
    mutable uint64_t kindsEntered_[4] = {0, 0, 0, 0};
    mutable uint64_t kindsPeekedTo_ = 0;
    const RegistryJournal* journal_ = nullptr;
    uint32_t journalNumber_ = 0;
    uint64_t journalAt_ = 0;
    uint64_t enteredAt_ = RegistryJournal::kUnknownEntry;
    std::unique_ptr<DeferredFill> deferred_;
};

// A walk over chosen groups of a registry (P to its end, then S, then O). A local of the
// function that walks; it occupies one of the registry's slots while attached.
class ObjectIterator {
public:
    // Unattached.
    ObjectIterator();
    // Constructs and starts in one step.
    ObjectIterator(ObjectRegistry* registry, int32_t flags);
    ObjectIterator(const ObjectIterator&) = delete;
    ObjectIterator& operator=(const ObjectIterator&) = delete;
    // Frees the slot it holds, if attached.
    ~ObjectIterator();

    // Starts in one step (same as Start).
    void InitAndStart(ObjectRegistry* registry, int32_t flags);
    // Starts (or restarts) a walk of the selected groups; takes the lowest free slot of the
    // registry. No free slot: fatal "Error 38: Maximum iterators registered.".
    void Start(ObjectRegistry* registry, int32_t flags);
    // The next object, or null at the end of the walk.
    GalObj* Next();
    // The registry walked (null when unattached).
    ObjectRegistry* Registry() const { return registry_; }

private:
    friend class ObjectRegistry;
    void Detach();

    ObjectRegistry::Node* cursor_[3] = {nullptr, nullptr, nullptr};
    int32_t flags_[3] = {0, 0, 0};
    ObjectRegistry* registry_ = nullptr;
    int32_t slot_ = 0;  // the registry's slot it holds while attached
};

// The objects of the chosen groups in walk order, into out (cleared first): for passes that
// change the registry while they go, or that fetch objects ahead.
void CollectObjects(ObjectRegistry* registry, int32_t groups, std::vector<GalObj*>& out);

// Ids the callers enter themselves (solar-system objects, the arena centre, reference points,
// player objects); FreeId never hands them out.
bool IsReservedObjectId(uint16_t id);
constexpr uint16_t kArenaCentreId = 20000;
constexpr uint16_t kPlayerObjectIdBase = 32000;
constexpr int kPlayerObjectSlots = 64;
constexpr uint16_t kHighestFixedBuildId = 142;
