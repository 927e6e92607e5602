/*
 * Keeps keys and characters in two separate file-wide rings, each handing entries back in the
 * order they came.
 */
#include "flight/input_queues.h"

namespace {
struct Ring {
    uint8_t items[InputQueues::kCapacity];
    int head = 0;
    int count = 0;
    void Push(uint8_t v) {
        if (count == InputQueues::kCapacity) return;
        // The write position wraps: with head 18 and count 5 the entry goes to slot 3.
        items[(head + count) % InputQueues::kCapacity] = v;
        ++count;
    }
    bool Pop(uint8_t* v) {
        if (count == 0) return false;
        // A null v still removes the entry.
        if (v) *v = items[head];
        head = (head + 1) % InputQueues::kCapacity;
        --count;
        return true;
    }
};
Ring g_keys, g_chars;
}  // namespace

void InputQueues::PushKey(uint8_t scanCode) { g_keys.Push(scanCode); }
void InputQueues::PushChar(uint8_t character) { g_chars.Push(character); }
bool InputQueues::PopKey(uint8_t* scanCode) { return g_keys.Pop(scanCode); }
bool InputQueues::PopChar(uint8_t* character) { return g_chars.Pop(character); }
int InputQueues::KeyCount() { return g_keys.count; }
int InputQueues::CharCount() { return g_chars.count; }
void InputQueues::Clear() {
    g_keys = Ring{};
    g_chars = Ring{};
}
