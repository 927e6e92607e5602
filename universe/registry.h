#pragma once
// The id-keyed store of universe objects: three groups by kind (planets, moons and sun;
// stations and gates; all others), each an ordered map by 16-bit id plus a list in entry order,
// and 16 slots for the iterators walking it, so that removing an object never leaves a walk
// standing on it. The registry holds pointers only; it never creates or frees an object.
#include <cstdint>
#include <memory>
#include <vector>

#include "universe/id_table.h"

struct GalObj;
class ObjectIterator;

// Group selection flags of a walk.
enum : int32_t { kGroupP = 1, kGroupS = 2, kGroupO = 4, kGroupAll = 7 };

// Index of the group of an object kind: 0 P (22, 25, 26), 1 S (2, 3, 18, 19, 40, 61), 2 O.
int RegistryGroupOfKind(uint8_t kind);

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

    // Adds the object to one given group (0 P, 1 S, 2 O).
    void AddToGroup(GalObj* object, int group);
    // Readies a group's id index for n more objects (what is entered does not change).
    void ReserveInGroup(int group, int32_t n);
    // Removes the object from one given group; true when it was there.
    bool RemoveFromGroup(GalObj* object, int group);
    // Moves every registered iterator that stands on the object to the next node of its list.
    void FixIterators(const GalObj* object);
    // The object with this id in one group, or null.
    GalObj* FindInGroup(uint16_t id, int group) const;
    // Appends the objects of the chosen groups in walk order (P, S, O) without taking an
    // iterator slot; the registry must not change meanwhile.
    void AppendObjects(int32_t groups, std::vector<GalObj*>& out) const;
    // Number of iterators attached now (for checks).
    int AttachedIterators() const;
    // Changes with every object entered or taken out: lookups made at one revision hold while
    // it lasts.
    uint32_t Revision() const { return revision_; }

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

    void CopyFrom(const ObjectRegistry& other);
    void Clear();
    // Nodes come from the registry's own blocks, so that a walk reads them close together
    // rather than scattered among every other registry's.
    Node* NewNode(GalObj* object, Node* prev);
    void FreeNode(Node* node);
    Node* FindNode(const GalObj* object, int group) const;
    void Unlink(Node* node, int group);

    Group groups_[3];
    ObjectIterator* slots_[kIteratorSlots];
    std::vector<std::unique_ptr<Node[]>> blocks_;
    int32_t blockSize_ = 0;      // nodes in the newest block
    int32_t lastBlockUsed_ = 0;  // nodes handed out from the newest block
    Node* freeNodes_ = nullptr;  // freed nodes, linked through next
    uint32_t revision_ = 0;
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
