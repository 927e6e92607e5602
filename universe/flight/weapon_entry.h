#pragma once
// One entry of a ship's weapon list: a copy of its weapon template row with the bays that carry
// the weapon and the ammunition available to it (123 bytes, stored unchanged in saved games).
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct WeaponEntry {
    uint8_t munitionKind;      // 0: kind of the object a shot creates (30 = flare)
    uint8_t fireType;          // 1: the fire dispatcher's case
    uint8_t guided;            // 2: turrets launch it as a missile
    uint8_t weaponType;        // 3: template index
    char name[16];             // 4: text identifier
    int32_t muzzleDistance;    // 20
    uint8_t bayCount;          // 24: bays carrying this weapon
    uint8_t bays[16];          // 25: bay numbers, 255 = none
    int32_t ammunition;        // 41: -1 = needs none
    uint8_t bayCursor;         // 45: next bay to try
    uint8_t slotRefire;        // 46: per-slot refire delay, steps
    uint8_t globalRefire;      // 47: global refire delay, steps
    int16_t maxCharge;         // 48: most charge one shot may take
    int16_t minCharge;         // 50: least charge to fire one bay
    int32_t range;             // 52
    int32_t speed;             // 56: munition speed
    uint8_t parameters[60];    // 60: parameters of the fire routines
    int16_t ammunitionPerShot; // 120
    uint8_t ammunitionSubIndex; // 122: 255 = none
};
#pragma pack(pop)
static_assert(sizeof(WeaponEntry) == 123);
static_assert(offsetof(WeaponEntry, ammunition) == 41);
static_assert(offsetof(WeaponEntry, range) == 52);
static_assert(offsetof(WeaponEntry, ammunitionSubIndex) == 122);

// Munition kind of a flare.
constexpr uint8_t kFlareMunitionKind = 30;
