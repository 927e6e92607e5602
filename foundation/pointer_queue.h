#pragma once
// PointerQueue: a FIFO of item pointers. The queue object is itself a dummy node whose next is
// the first node; the tail is the last node, or the queue itself while it is empty. The queue
// owns its nodes; Clear also deletes the items (through the deleter it is given).

struct PointerQueueNode {
    void* item = nullptr;
    PointerQueueNode* next = nullptr;
};

class PointerQueue : public PointerQueueNode {
public:
    PointerQueue() : tail(this) {}
    PointerQueue(const PointerQueue&) = delete;
    PointerQueue& operator=(const PointerQueue&) = delete;
    // Deletes the nodes that are left (not the items).
    ~PointerQueue() { RemoveAll(); }

    // Puts the item at the end.
    void Append(void* item);
    // Takes the first node off, handing back its item when asked. False on an empty queue.
    bool Pop(void** item = nullptr);
    // Pops every node and gives each item to the deleter.
    void Clear(void (*deleteItem)(void* item));
    // Deletes the nodes only; the items are the caller's.
    void RemoveAll();
    bool Empty() const { return next == nullptr; }
    int Count() const;

    PointerQueueNode* tail;
};
