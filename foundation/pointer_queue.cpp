// The pointer queue.
#include "foundation/pointer_queue.h"

// On an empty queue tail is the queue itself, so the same two assignments also set the queue's
// next to the first node.
void PointerQueue::Append(void* item) {
    auto* node = new PointerQueueNode{item, nullptr};
    tail->next = node;
    tail = node;
}

bool PointerQueue::Pop(void** item) {
    PointerQueueNode* first = next;
    if (!first) return false;
    if (item) *item = first->item;
    next = first->next;
    delete first;
    // Without this, tail would still point at the deleted node and the next Append would write to
    // it.
    if (!next) tail = this;
    return true;
}

void PointerQueue::Clear(void (*deleteItem)(void* item)) {
    void* item = nullptr;
    while (Pop(&item))
        if (deleteItem) deleteItem(item);
}

void PointerQueue::RemoveAll() {
    while (Pop()) {
    }
}

int PointerQueue::Count() const {
    int n = 0;
    for (const PointerQueueNode* p = next; p; p = p->next) ++n;
    return n;
}
