#pragma once
// Helpers shared by the munition files: vector turns, the steering arithmetic of launched
// objects, the defence pod's block and the gate record's busy flag.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "foundation/fixed.h"
#include "universe/galobj.h"

struct WeaponEntry;

namespace munitions {

constexpr uint16_t kNoCharacterIndex = 0xFFFF;

inline int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// World vector into the object's axes, and back.
Vector32 ToObjectAxes(const GalObj& o, const int32_t v[3]);
void AddWorldFromObjectAxes(GalObj& o, Vector32 a);
// to - from of two objects: true when they share a sector.
bool Offset(const GalObj& from, const GalObj& to, int32_t out[3]);
// The world offset of the point with this key on an object (0 for key -1 or no such point).
void PointWorldOffset(const GalObj& o, int16_t key, int32_t out[3]);
// The first weapon template row whose munition is of this kind, or null.
const WeaponEntry* TemplateForKind(uint8_t kind);
// Wanted yaw and pitch rates toward a vector in object axes (1024 straight off the side).
void WantedTurnRates(const Vector32& r, int32_t& yaw, int32_t& pitch);
// Advances the sprite frame of a sprite munition over count frames of the template.
void AdvanceSpriteFrame(GalObj& o, int frameCount);
// Removes the object at once (registry, neighbours, blocks, record).
void RemoveNow(GalObj* o);
// Sets or clears a gate's busy flag (nothing for other objects).
void SetGateClosed(GalObj* gate, bool closed);
bool GateClosed(const GalObj& gate);
// Sets a gate's activation countdown.
void SetGateCountdown(GalObj& gate, int32_t value);

#pragma pack(push, 1)
// The defence pod's auxiliary block. References are unique ids.
struct DefencePodRecord {
    int16_t key;          // 0: point key on the target, -1 centre
    uint32_t target;      // 2: station or gate, 0 = the pod dies
    uint32_t enemy;       // 6: current enemy, 0 none
    int16_t lateral;      // 10
    int16_t forward;      // 12
    int16_t turn;         // 14
    uint8_t state;        // 16: 1 flying to its point, 2 on station
    uint8_t retarget;     // 17: ticks to the next enemy search
    uint8_t refire;       // 18: ticks to the next shot
    int16_t gun;          // 19: weapon template of its gun
    uint8_t faction;      // 21
};
#pragma pack(pop)
static_assert(sizeof(DefencePodRecord) == kDefencePodRecordSize);

}  // namespace munitions
