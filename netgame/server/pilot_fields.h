#pragma once
// Temporary adapter: the fields of a player ship's pilot state (its 2,649-byte auxiliary block)
// that replication and the frame read and write, at their fixed offsets. It stands in until
// the pilot state has its own record type; every access goes through here.
#include <cstdint>

struct GalObj;

namespace pilot {

constexpr int kWeaponCount = 17;
constexpr int kSelectedWeapon = 1986;
constexpr int kCondition = 1988;
constexpr int kLockCounter = 1993;
constexpr int kTarget = 1995;          // unique id
constexpr int kTargetPart = 1999;
constexpr int kScanFlag = 2006;
constexpr int kRouteHops = 2009;
constexpr int kThrottle = 2080;
constexpr int kScanRange = 2089;
constexpr int kMatchCountdown = 2093;
constexpr int kReferenceVelocity = 2095;
constexpr int kPowerLevel = 2123;
constexpr int kPropulsion = 2125;
constexpr int kMultifire = 2126;
constexpr int kLastMunition = 2142;    // unique id
constexpr int kMfdPages = 2146;
constexpr int kWarnings = 2158;
constexpr int kHitFlag = 2553;

// The ship's locked pilot block, or null when the object is no player ship or has none. Give
// it back with Release.
uint8_t* Lock(const GalObj* ship);
void Release(const uint8_t* block);

int32_t I32(const uint8_t* block, int offset);
int16_t I16(const uint8_t* block, int offset);
uint32_t U32(const uint8_t* block, int offset);
void SetI16(uint8_t* block, int offset, int16_t v);
void SetU32(uint8_t* block, int offset, uint32_t v);

// The pilot's current target and last munition fired (null when none or gone).
GalObj* Target(const GalObj* ship);
GalObj* LastMunition(const GalObj* ship);
// The pilot's scan range (0 without a pilot block).
int32_t ScanRange(const GalObj* ship);

}  // namespace pilot
