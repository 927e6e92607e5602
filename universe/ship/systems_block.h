#pragma once
// The systems block of a ship (its armour and the condition of each system): three arrays of
// 20 protection values, the 20 armour kinds, a count byte, then one 4-byte word per system
// {armour slot, condition 0..100, kinetic factor, energy factor}.
#include <cstddef>
#include <cstdint>

constexpr int kArmourSlots = 20;

#pragma pack(push, 1)
struct SystemsBlockHeader {
    int32_t mechanical[kArmourSlots];  // 0: kinetic protection per armour slot
    int32_t energy[kArmourSlots];      // 80: energy protection per armour slot
    int32_t total[kArmourSlots];       // 160: their sum
    uint8_t armourKind[kArmourSlots];  // 240
    uint8_t count;                     // 260: system words that follow
};
#pragma pack(pop)
static_assert(sizeof(SystemsBlockHeader) == 261);
static_assert(offsetof(SystemsBlockHeader, count) == 260);

// Bytes of a systems block with this many system words.
constexpr int32_t SystemsBlockSize(int systems) { return 261 + 4 * systems; }
