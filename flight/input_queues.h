#pragma once
// The keys and characters typed since the screens last looked: two queues of 20 entries that
// the window procedure fills and the in-flight screens drain. A full queue drops new entries.
#include <cstdint>

struct InputQueues {
    static constexpr int kCapacity = 20;
    static void PushKey(uint8_t scanCode);
    static void PushChar(uint8_t character);
    // Oldest entry out; false when the queue is empty.
    static bool PopKey(uint8_t* scanCode);
    static bool PopChar(uint8_t* character);
    static int KeyCount();
    static int CharCount();
    static void Clear();
};
