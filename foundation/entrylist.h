#pragma once
// EntryList: the program's generic singly linked list of polymorphic ListEntry objects. Entries
// go in at the front, are found by asking each whether it matches a key, and are walked with an
// EntryIterator that can step back so that the caller may remove the entry it stands on.

// The link that both the list's head and every entry carry.
struct EntryLink {
    class ListEntry* next = nullptr;
};

// Base of every list element. The list owns its entries and deletes them through ~ListEntry.
class ListEntry : public EntryLink {
public:
    virtual ~ListEntry() = default;
    // The entry's record.
    virtual void* Data() = 0;
    // True when the entry corresponds to the key.
    virtual bool Matches(const void* key) = 0;
    // Writes a developer description of the entry; the list never calls it.
    virtual void Dump() = 0;
};

// The list head. An empty list has no first entry.
class EntryList : public EntryLink {
public:
    EntryList() = default;
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;
    // Deletes the entries that are still in the list.
    ~EntryList() { DeleteAll(); }

    // Makes the entry the first of the list and returns it.
    ListEntry* PushFront(ListEntry* entry);
    // Unlinks the entry (found by identity) and deletes it; nothing when it is not in the list.
    void RemoveEntry(ListEntry* entry);
    // Unlinks and deletes the first entry that matches the key; nonzero when one was removed.
    int RemoveMatching(const void* key);
    // Deletes every entry, first to last; the list becomes empty.
    void DeleteAll();
    // Number of entries.
    int Count() const;
    // The first entry, or null.
    ListEntry* First() const { return next; }
};

// A walk over an EntryList: the list's head and the current position (the head before the
// first step, then an entry).
struct EntryIterator {
    EntryList* head = nullptr;
    EntryLink* current = nullptr;

    EntryIterator() = default;
    explicit EntryIterator(EntryList& list) : head(&list), current(&list) {}

    // Advances to the next entry and returns its record; null at the end (the position stays).
    void* Next();
    // Called before the caller removes the current entry, whose record is given: moves to its
    // predecessor so that Next returns the entry after the removed one. Nothing moves when the
    // current entry's record is another one. Returns the current record (null on the head).
    void* StepBack(const void* record);
};
