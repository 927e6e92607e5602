// The generic entry list.
#include "foundation/entrylist.h"

// Edits and walks a singly linked list whose head is itself a link, so unlinking the first entry
// needs no special case. A removal returns right after its delete, because the loop would
// otherwise read the next link of a freed entry.
ListEntry* EntryList::PushFront(ListEntry* entry) {
    entry->next = next;
    next = entry;
    return entry;
}

void EntryList::RemoveEntry(ListEntry* entry) {
    for (EntryLink* prev = this; prev->next; prev = prev->next) {
        if (prev->next == entry) {
            prev->next = entry->next;
            delete entry;
            return;
        }
    }
}

int EntryList::RemoveMatching(const void* key) {
    for (EntryLink* prev = this; prev->next; prev = prev->next) {
        ListEntry* e = prev->next;
        if (e->Matches(key)) {
            prev->next = e->next;
            delete e;
            return 1;
        }
    }
    return 0;
}

void EntryList::DeleteAll() {
    ListEntry* e = next;
    next = nullptr;
    while (e) {
        // The next link is read before the delete frees the entry that holds it.
        ListEntry* following = e->next;
        delete e;
        e = following;
    }
}

int EntryList::Count() const {
    int n = 0;
    for (const ListEntry* e = next; e; e = e->next) ++n;
    return n;
}

void* EntryIterator::Next() {
    if (!current || !current->next) return nullptr;
    ListEntry* e = current->next;
    current = e;
    return e->Data();
}

void* EntryIterator::StepBack(const void* record) {
    if (!head || !current || current == head) return nullptr;
    ListEntry* cur = static_cast<ListEntry*>(current);
    void* data = cur->Data();
    if (data != record) return data;
    // An entry does not know its predecessor, so the search starts at the head. With A, B, C and
    // the walk on B, current becomes A; once B is removed, Next gives C.
    for (EntryLink* prev = head; prev->next; prev = prev->next) {
        if (prev->next->Data() == record) {
            current = prev;
            return data;
        }
    }
    return data;
}
