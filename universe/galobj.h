#pragma once
// The universe object record and its parts. GalObj is a packed 720-byte record, stored whole in
// saved games. Where the record refers to another object it holds that object's 32-bit unique
// id (resolved through the registry at each use, see ResolveObjectRef), never a pointer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/fixed.h"
#include "universe/position.h"

// Indices of the 31 values of a ShipStatus block.
enum ShipValue : int {
    kSvHull = 0, kSvMaxHull = 1, kSvSensor = 2, kSvUnused3 = 3, kSvConcealment = 4,
    kSvConcealment2 = 5, kSvForwardThrust = 6, kSvLateralThrust = 7, kSvTurningForce = 8,
    kSvMaxTurnRate = 9, kSvMaxSafeSpeed = 10, kSvEnergy = 11, kSvEnergyCapacity = 12,
    kSvEnergyFlow = 13, kSvWeaponCharge = 14, kSvMaxWeaponCharge = 15, kSvWeaponRecharge = 16,
    kSvFuel = 17, kSvFuelCapacity = 18, kSvFuelFlow = 19, kSvStress = 20, kSvStressLimit = 21,
    kSvHeat = 22, kSvHeatLimit = 23, kSvRadiation = 24, kSvRadiationLimit = 25,
    kSvLifeSupport = 26, kSvMass = 27, kSvBlastRange = 28, kSvBlastKinetic = 29,
    kSvBlastEnergy = 30,
    kShipValueCount = 31,
};

// Full life support.
constexpr int32_t kLifeSupportFull = 115200;

#pragma pack(push, 1)
// 31 ship values (hull, energy, fuel, stress, ...), indexed by ShipValue.
struct ShipStatus {
    int32_t v[kShipValueCount];
};

// One comm or sensor channel: frequency 0..9999 and an on flag.
struct RelationEntry {
    int16_t frequency;
    uint8_t on;
};

// A paint colour: red, green, blue and a spare byte.
struct PaintColour {
    uint8_t r, g, b, spare;
};

// The universe object (720 bytes). Field comments give the record offsets.
struct GalObj {
    uint8_t kind;                      // 0
    uint16_t characterIndex;           // 1: 0xFFFF none
    char name[30];                     // 3
    RelationEntry channels[16];        // 33
    int32_t sensorSlotKinds[4];        // 81
    int32_t commSlotKinds[4];          // 97
    ShipStatus base;                   // 113
    ShipStatus additions;              // 237: zeroed every tick
    ShipStatus current;                // 361
    int16_t fuelOverloadTimer;         // 485
    int16_t energyOverloadTimer;       // 487
    uint16_t id;                       // 489: registry key
    int32_t plotEvent;                 // 491: -1 none
    uint32_t uniqueId;                 // 495: generation x 65536 + id
    uint8_t radiusShift;               // 499
    UniversePosition prevPosition;     // 500
    UniversePosition position;         // 536
    int32_t velocity[3];               // 572: 1/256 units per step unit
    Orientation prevOrientation;       // 584
    Orientation orientation;           // 590
    int16_t yawRate;                   // 596
    int16_t pitchRate;                 // 598
    int16_t rollRate;                  // 600
    int32_t countdown;                 // 602
    int32_t displayValue;              // 606
    uint8_t unused610[4];              // 610
    int16_t modelId;                   // 614: -1 none
    int16_t frame;                     // 616: -1 none
    uint16_t modelStateHandle;         // 618
    uint16_t modelDiffHandle;          // 620
    int32_t radius;                    // 622
    uint16_t auxHandle;                // 626
    uint16_t systemsHandle;            // 628
    uint16_t baysHandle;               // 630
    uint16_t gadgetsHandle;            // 632
    uint16_t turretHandle;             // 634
    uint16_t turret2Handle;            // 636
    PaintColour colours[3];            // 638
    uint8_t bayCount;                  // 650
    uint8_t gadgetCount;               // 651
    uint8_t turretFlag;                // 652
    uint8_t thrustIndicator;           // 653
    uint8_t graceCountdown;            // 654
    uint32_t graceObject;              // 655: unique id
    int16_t impactTime;                // 659
    uint8_t resendFlag;                // 661
    uint16_t ownerCharacter;           // 662: 0xFFFF none
    uint8_t dockingState;              // 664
    int16_t dockingPointKey;           // 665
    int16_t gatePointIndex;            // 667: -1 none
    uint32_t dockedAt;                 // 669: unique id
    uint32_t headingGate;              // 673: unique id
    uint8_t seen;                      // 677
    uint8_t specialEngine;             // 678
    uint8_t collisionBehaviour;        // 679
    uint8_t statusAge;                 // 680
    uint16_t baseBlockHandle;          // 681
    uint16_t storedShipCount;          // 683
    uint16_t storedShipHandle;         // 685
    uint8_t distressFlag;              // 687
    uint8_t immobilised;               // 688
    uint32_t lastAttacker;             // 689: unique id
    uint32_t neighbourRegistry;        // 693: neighbour registry number (0 none)
    uint16_t neighbourCountdown;       // 697
    int16_t replicationCountdown;      // 699
    uint8_t repairDevice;              // 701
    uint8_t tail[18];                  // 702: kind-specific, see the tail accessors below
};
#pragma pack(pop)

static_assert(sizeof(ShipStatus) == 124);
static_assert(sizeof(RelationEntry) == 3);
static_assert(sizeof(PaintColour) == 4);
static_assert(sizeof(GalObj) == 720);
static_assert(offsetof(GalObj, channels) == 33);
static_assert(offsetof(GalObj, sensorSlotKinds) == 81);
static_assert(offsetof(GalObj, base) == 113);
static_assert(offsetof(GalObj, additions) == 237);
static_assert(offsetof(GalObj, current) == 361);
static_assert(offsetof(GalObj, id) == 489);
static_assert(offsetof(GalObj, uniqueId) == 495);
static_assert(offsetof(GalObj, prevPosition) == 500);
static_assert(offsetof(GalObj, position) == 536);
static_assert(offsetof(GalObj, velocity) == 572);
static_assert(offsetof(GalObj, orientation) == 590);
static_assert(offsetof(GalObj, countdown) == 602);
static_assert(offsetof(GalObj, modelId) == 614);
static_assert(offsetof(GalObj, radius) == 622);
static_assert(offsetof(GalObj, auxHandle) == 626);
static_assert(offsetof(GalObj, colours) == 638);
static_assert(offsetof(GalObj, graceObject) == 655);
static_assert(offsetof(GalObj, ownerCharacter) == 662);
static_assert(offsetof(GalObj, dockedAt) == 669);
static_assert(offsetof(GalObj, seen) == 677);
static_assert(offsetof(GalObj, baseBlockHandle) == 681);
static_assert(offsetof(GalObj, lastAttacker) == 689);
static_assert(offsetof(GalObj, neighbourRegistry) == 693);
static_assert(offsetof(GalObj, repairDevice) == 701);
static_assert(offsetof(GalObj, tail) == 702);

// Sizes of the auxiliary blocks (AuxMem) by owner.
constexpr int32_t kPlayerPilotStateSize = 2649;  // kinds 0 and 28
constexpr int32_t kAIRecordSize = 2820;          // kinds 1, 43, 47, 54, 56 and the stations
constexpr int32_t kGateRecordSize = 1951;        // kinds 19, 40
constexpr int32_t kDefencePodRecordSize = 22;    // kind 45

// The auxiliary block size a kind carries (stations, kind class 5, carry an AIRecord), or 0.
int32_t AuxMemSizeForKind(uint8_t kind);

// Kind-specific tail (record bytes 702..719). One layout serves the simulation and the saved
// game. Words marked "ref" hold a unique id that saving writes as a reference and loading
// resolves (TailReferenceOffsets); every use resolves it again, so a gone object reads as none.
//   702 i16  lifetime or age of munitions, parts, pods and effects; the target point key of
//            kinds 43 and 44; the ore row of asteroids; ref: the gate of a PVG (48, u32) and
//            the target of a boarding pod (54, u32)
//   704 ref  target of missiles (4, 12..14), mines (44) and beams (20, 52); link of a jump
//            field (15, 62); the dropping ship of a cargo pod (31)
//   704 i16  lifetime of a hit flash (46)
//   706 i16  countdown of a PVG (48)
//   706 u8   tow stage of a boarding pod (54); 707 i16 its tow timer; 709 u8 its failure flag
//            (read by the pod's tow order, written by the tow when it is flown)
//   708 ref  the firing ship of a beam (20, 52); reserved reference of kinds 12..14 (never set)
//   708 u8   owner faction of mines (44) and pods (45); sprite frames of a PVG; a ship's
//            disabled level
//   709 u8   the firing weapon gadget of a PVG
//   712 i16  target point key of missiles; the target's object id of beams
//   712 u8   sprite frame index of projectiles (5..11, 30, 51, 58); active flag of jump
//            fields; state of a spy probe (49)
//   712 u32  colour word of a hit flash (46)
//   714 i16  guidance time of missiles
//   716 i16  thrust time of missiles
// A missile's and a mine's accelerations are those of its kind's weapon template; a defence
// pod keeps its state (with its references) in its 22-byte auxiliary block.
constexpr int kTailCounter = 702;
constexpr int kTailTarget = 704;
constexpr int kTailSecond = 708;
constexpr int kTailMunition = 712;
constexpr int kProjectileFrameIndex = 712;
constexpr int kHitFlashLifetime = 704;
constexpr int kHitFlashColour = 712;
constexpr int kJumpFieldAge = 702;
constexpr int kJumpFieldLink = 704;
constexpr int kJumpFieldActive = 712;
constexpr int kCargoPodAge = 702;
constexpr int kCargoPodDropper = 704;
constexpr int kDebrisLifetime = 702;
constexpr int kSpyProbeAge = 702;
constexpr int kSpyProbeState = 712;
constexpr int kBoardingPodTarget = 702;

inline int16_t GetTailI16(const GalObj& o, int offset) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&o) + offset, 2);
    return v;
}
inline void SetTailI16(GalObj& o, int offset, int16_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&o) + offset, &v, 2);
}
inline uint32_t GetTailU32(const GalObj& o, int offset) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&o) + offset, 4);
    return v;
}
inline void SetTailU32(GalObj& o, int offset, uint32_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&o) + offset, &v, 4);
}
inline uint8_t GetTailU8(const GalObj& o, int offset) { return reinterpret_cast<const uint8_t*>(&o)[offset]; }
inline void SetTailU8(GalObj& o, int offset, uint8_t v) { reinterpret_cast<uint8_t*>(&o)[offset] = v; }

// Record offsets of the tail words of this kind that hold object references (unique ids);
// returns how many (0..2) were written to out. Saving and loading use the same table.
int TailReferenceOffsets(uint8_t kind, int out[2]);

// Clamps a status block: life support 0..115200, concealment at least 1 (distress) or 2, second
// concealment at least 1, stress limit at least 100, energy, fuel and maximum weapon charge not
// negative, weapon charge within 0..maximum.
void ClampShipStatus(ShipStatus& s, bool distress);
