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
    // 60..119: what the fire routines read.
    int32_t impactFactor;      // 60: impact damage factor
    int32_t energyFactor;      // 64: energy damage factor
    int32_t blastRange;        // 68: the munition's status value 28
    uint8_t frameCount;        // 72: sprite frames used
    int16_t modelId;           // 73: -1 = drawn as a sprite
    uint8_t unread75[6];       // 75
    int16_t frames[4];         // 81: sprite frames; the first is also the second model id
    int16_t guidanceTime;      // 89
    uint8_t unread91[2];       // 91
    int16_t thrustTime;        // 93
    uint8_t unread95[2];       // 95
    int16_t lifetime;          // 97
    uint8_t unread99[2];       // 99
    int16_t forwardAccel;      // 101
    uint8_t unread103[2];      // 103
    int16_t lateralAccel;      // 105
    uint8_t unread107[2];      // 107
    int16_t turnAccel;         // 109
    uint8_t unread111[2];      // 111
    int32_t displayValue;      // 113
    uint16_t effectKind;       // 117: effect sent to clients at the shot
    uint8_t deflector;         // 119: collision behaviour byte (255, 254: tested against deflectors)
    int16_t ammunitionPerShot; // 120
    uint8_t ammunitionSubIndex; // 122: 255 = none
};
#pragma pack(pop)
static_assert(sizeof(WeaponEntry) == 123);
static_assert(offsetof(WeaponEntry, ammunition) == 41);
static_assert(offsetof(WeaponEntry, range) == 52);
static_assert(offsetof(WeaponEntry, ammunitionSubIndex) == 122);
static_assert(offsetof(WeaponEntry, modelId) == 73);
static_assert(offsetof(WeaponEntry, frames) == 81);
static_assert(offsetof(WeaponEntry, lifetime) == 97);
static_assert(offsetof(WeaponEntry, turnAccel) == 109);
static_assert(offsetof(WeaponEntry, displayValue) == 113);
static_assert(offsetof(WeaponEntry, deflector) == 119);


// Munition kind of a flare.
constexpr uint8_t kFlareMunitionKind = 30;
