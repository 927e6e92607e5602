#pragma once
// The player pilot state: the auxiliary block of a player ship (2,649 bytes), created zeroed with
// the ship and stored unchanged in saved games, so its layout is fixed. Fields are packed and may
// be misaligned: read and write them by value, never through a reference or pointer.
#include <cstddef>
#include <cstdint>

#include "universe/flight/weapon_entry.h"
#include "universe/galobj.h"

#pragma pack(push, 1)
// One entry of the repair list: a gadget type and the condition wanted for it.
struct RepairListEntry {
    int16_t gadgetType;
    uint8_t wantedCondition;
};

struct PlayerPilotState {
    uint8_t globalRefire;           // 0: global weapon refire countdown
    uint8_t slotRefire[16];         // 1: per-slot refire countdowns
    uint8_t weaponCount;            // 17: 0..16
    WeaponEntry weapons[16];        // 18
    uint8_t selectedWeapon;         // 1986
    uint8_t specialBay;             // 1987: 255 none
    uint8_t condition;              // 1988: 0..100; 0 = the pilot no longer controls the ship
    int32_t repairTimer;            // 1989: also the respawn counter of the dead-player marker
    int16_t lockCounter;            // 1993
    uint32_t target;                // 1995: unique id of the current target, 0 none
    int16_t targetSubsystem;        // 1999: system point key, -1 = whole target
    uint8_t launchPointKind;        // 2001
    uint32_t navigationLock;        // 2002: unique id
    uint8_t proximityFlag;          // 2006
    uint8_t route[48];              // 2007: gate path record (hop count at 2009)
    uint8_t dockingStage;           // 2055
    uint8_t autopilotState[12];     // 2056: the docking autopilot's
    int16_t autopilotRates[3];      // 2068: yaw, pitch, roll
    int32_t immobilizeHits;         // 2074: the immobilising-hit counter
    int16_t clientSlot;             // 2078
    int32_t throttle;               // 2080: percent 0..100
    uint8_t inertiaOn;              // 2084: inertia compensation (speed hold)
    int32_t setSpeed;               // 2085: held forward speed
    int32_t scanRange;              // 2089
    int16_t flightLock;             // 2093: match-velocity countdown, 0 = off
    int32_t reference[3];           // 2095: the flight lock's reference velocity
    int32_t lockForwardSpeed;       // 2107: forward speed relative to the reference
    int32_t fuelCopy;               // 2111
    int32_t energyCopy;             // 2115
    int32_t autopilotFuel;          // 2119: -1 after the Dock action
    int8_t powerLevel;              // 2123: 0..100
    uint8_t mainPower;              // 2124
    int8_t propulsionDisplay;       // 2125
    uint8_t multifire[16];          // 2126
    uint32_t lastMunition;          // 2142: unique id
    uint8_t mfdPage[2];             // 2146
    uint8_t auxDevices[5];          // 2148: gadget index per AuxDevice key, 255 none
    uint8_t nextAuxDevices[5];      // 2153
    uint8_t warnings;               // 2158: kWarn* bits
    uint8_t collisionAhead;         // 2159: bit 1
    int32_t repairCount;            // 2160
    RepairListEntry repairList[128]; // 2164
    uint8_t autopilotOn;            // 2548
    uint32_t lastCaller;            // 2549: unique id
    uint8_t hitFlag;                // 2553
    int16_t unseenFireCountdown;    // 2554
    int16_t friendlyFireCountdown;  // 2556
    int32_t outOfRangeCounter;      // 2558
    int32_t outOfChargeCounter;     // 2562
    int32_t historyCount;           // 2566
    int32_t historyPosition;        // 2570
    uint32_t history[16];           // 2574: unique ids
    uint8_t waitingRoom;            // 2638
    int32_t noControlCounter;       // 2639
    uint8_t autoFrequency;          // 2643
    int8_t torpedoesInFlight;       // 2644
    uint8_t pendingItem;            // 2645: 255 none
    int16_t pendingItemBase;        // 2646
    uint8_t spare2648;              // 2648
};
#pragma pack(pop)

static_assert(sizeof(RepairListEntry) == 3);
static_assert(sizeof(PlayerPilotState) == kPlayerPilotStateSize);
static_assert(offsetof(PlayerPilotState, selectedWeapon) == 1986);
static_assert(offsetof(PlayerPilotState, repairTimer) == 1989);
static_assert(offsetof(PlayerPilotState, target) == 1995);
static_assert(offsetof(PlayerPilotState, route) == 2007);
static_assert(offsetof(PlayerPilotState, dockingStage) == 2055);
static_assert(offsetof(PlayerPilotState, autopilotRates) == 2068);
static_assert(offsetof(PlayerPilotState, clientSlot) == 2078);
static_assert(offsetof(PlayerPilotState, throttle) == 2080);
static_assert(offsetof(PlayerPilotState, setSpeed) == 2085);
static_assert(offsetof(PlayerPilotState, flightLock) == 2093);
static_assert(offsetof(PlayerPilotState, reference) == 2095);
static_assert(offsetof(PlayerPilotState, lockForwardSpeed) == 2107);
static_assert(offsetof(PlayerPilotState, autopilotFuel) == 2119);
static_assert(offsetof(PlayerPilotState, powerLevel) == 2123);
static_assert(offsetof(PlayerPilotState, multifire) == 2126);
static_assert(offsetof(PlayerPilotState, lastMunition) == 2142);
static_assert(offsetof(PlayerPilotState, auxDevices) == 2148);
static_assert(offsetof(PlayerPilotState, warnings) == 2158);
static_assert(offsetof(PlayerPilotState, repairList) == 2164);
static_assert(offsetof(PlayerPilotState, autopilotOn) == 2548);
static_assert(offsetof(PlayerPilotState, unseenFireCountdown) == 2554);
static_assert(offsetof(PlayerPilotState, history) == 2574);
static_assert(offsetof(PlayerPilotState, noControlCounter) == 2639);
static_assert(offsetof(PlayerPilotState, pendingItemBase) == 2646);

// The bytes of the pilot block that a player ship and an NPC share: pilot bytes 0..2067 and
// 2074..2077 (an NPC's AIRecord holds them from its offset 170). The six bytes at 2068 and all
// bytes from 2078 on are the player's alone: on an NPC the AI's own fields lie there. Routines
// that serve both take this view; they reach the player's bytes only through PlayerStateOf.
#pragma pack(push, 1)
struct PilotCommon {
    uint8_t globalRefire;           // 0
    uint8_t slotRefire[16];         // 1
    uint8_t weaponCount;            // 17
    WeaponEntry weapons[16];        // 18
    uint8_t selectedWeapon;         // 1986
    uint8_t specialBay;             // 1987
    uint8_t condition;              // 1988
    int32_t repairTimer;            // 1989
    int16_t lockCounter;            // 1993
    uint32_t target;                // 1995
    int16_t targetSubsystem;        // 1999
    uint8_t launchPointKind;        // 2001
    uint32_t navigationLock;        // 2002
    uint8_t proximityFlag;          // 2006
    uint8_t route[48];              // 2007
    uint8_t dockingStage;           // 2055
    uint8_t autopilotState[12];     // 2056
    uint8_t playerOnly2068[6];      // 2068: not part of the common view; never touched through it
    int32_t immobilizeHits;         // 2074
};
#pragma pack(pop)
static_assert(sizeof(PilotCommon) == 2078);
static_assert(offsetof(PilotCommon, weapons) == offsetof(PlayerPilotState, weapons));
static_assert(offsetof(PilotCommon, selectedWeapon) == offsetof(PlayerPilotState, selectedWeapon));
static_assert(offsetof(PilotCommon, lockCounter) == offsetof(PlayerPilotState, lockCounter));
static_assert(offsetof(PilotCommon, target) == offsetof(PlayerPilotState, target));
static_assert(offsetof(PilotCommon, targetSubsystem) == offsetof(PlayerPilotState, targetSubsystem));
static_assert(offsetof(PilotCommon, navigationLock) == offsetof(PlayerPilotState, navigationLock));
static_assert(offsetof(PilotCommon, route) == offsetof(PlayerPilotState, route));
static_assert(offsetof(PilotCommon, dockingStage) == offsetof(PlayerPilotState, dockingStage));
static_assert(offsetof(PilotCommon, playerOnly2068) == offsetof(PlayerPilotState, autopilotRates));
static_assert(offsetof(PilotCommon, immobilizeHits) == offsetof(PlayerPilotState, immobilizeHits));
static_assert(offsetof(PlayerPilotState, immobilizeHits) == 2074);

// Where an NPC's AI record holds its pilot block.
constexpr int kNpcPilotBlockOffset = 170;

// The common view of a player's pilot state.
inline PilotCommon& CommonView(PlayerPilotState& state) { return *reinterpret_cast<PilotCommon*>(&state); }
inline const PilotCommon& CommonView(const PlayerPilotState& state) {
    return *reinterpret_cast<const PilotCommon*>(&state);
}
// True for the kinds whose pilot block is a whole player pilot state (0 and 28).
inline bool HasPlayerPilotState(const GalObj& ship) { return ship.kind == 0 || ship.kind == 28; }
// The player's whole state behind a common view; only for ships of kind 0 or 28 (a debug
// assertion holds it).
PlayerPilotState& PlayerStateOf(const GalObj& ship, PilotCommon& pilot);

// Warning bits (PlayerPilotState::warnings), recomputed every tick.
enum PilotWarning : uint8_t {
    kWarnStress = 0x01, kWarnHeat = 0x02, kWarnRadiation = 0x04, kWarnLifeSupport = 0x08,
    kWarnOverspeed = 0x10, kWarnFuel = 0x20, kWarnEnergy = 0x40, kWarnHull = 0x80,
};
// Bit of PlayerPilotState::collisionAhead.
constexpr uint8_t kCollisionAheadBit = 0x02;

// Scan range limits and the value at creation.
constexpr int32_t kScanRangeMin = 1200;
constexpr int32_t kScanRangeMax = 8977434;
constexpr int32_t kScanRangeInitial = 2660000;

// Fills a zeroed state with the values a new player ship starts with (the client slot given).
void InitPlayerPilotState(PlayerPilotState& state, int16_t clientSlot);

// The locked pilot state of a player ship (kind 0 with a block of the full size), or null.
// Give it back with ReleasePlayerPilotState.
PlayerPilotState* LockPlayerPilotState(const GalObj* ship);
void ReleasePlayerPilotState(const PlayerPilotState* state);
