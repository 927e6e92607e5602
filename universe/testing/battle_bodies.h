#pragma once
// What the seeded battles of the tests and the benchmarks share: the bodies that cannot die, the
// stations' turret mounts and the neighbour walks in the battle's fingerprint.
#include <cstdint>

#include "foundation/drexl.h"
#include "story/services.h"
#include "universe/flight/turrets.h"
#include "universe/galobj.h"
#include "universe/neighbours.h"
#include "universe/registry.h"

// A model-less body of a radius that takes no lasting damage (hull, charge, stress and heat out
// of reach), always seen, flown by a new character of a career in play.
inline void GiveBattleBody(GalObj& o, int32_t radius, uint8_t career) {
    o.modelId = -1;
    o.radius = radius;
    o.base.v[kSvHull] = o.base.v[kSvMaxHull] = 1000000000;
    o.base.v[kSvWeaponCharge] = o.base.v[kSvMaxWeaponCharge] = 1000000;
    o.base.v[kSvStressLimit] = 1000000000;
    o.base.v[kSvHeatLimit] = 1000000000;
    o.current = o.base;
    o.seen = 3;
    const uint16_t index = NewCharacter(-1);
    UniverseCharacter* c = CharacterAt(index);
    c->career = career;
    c->state = 3;
    c->ship = o.uniqueId;
    o.characterIndex = index;
}

// A station's turrets on mounts of no model part, spread over the axes and sides: the first an
// NPB, the others EPBs, each refiring after 12 steps.
inline void GiveBattleTurrets(GalObj& s, int count) {
    auto* defs = static_cast<TurretDefinition*>(DREXL_NewHandle(&s.turretHandle, count * int32_t(sizeof(TurretDefinition))));
    auto* states = static_cast<TurretState*>(DREXL_NewHandle(&s.turret2Handle, count * int32_t(sizeof(TurretState))));
    for (int t = 0; t < count; ++t) {
        defs[t] = TurretDefinition{};
        defs[t].part = 255;
        defs[t].refireDelay = 12;
        defs[t].largestTurn = 200;
        defs[t].mountAxis = static_cast<uint8_t>(t % 3);
        defs[t].mountSide = static_cast<uint8_t>(t / 3 % 2);
        defs[t].weaponType = t == 0 ? 2 : 0;
        states[t] = TurretState{};
        states[t].mountKey = static_cast<uint8_t>(t);
    }
    DREXL_UnRequest(defs);
    DREXL_UnRequest(states);
    s.turretFlag = static_cast<decltype(s.turretFlag)>(count);
}

// FNV-1a over a word's four bytes, low byte first.
inline void MixFingerprintWord(uint64_t& h, uint32_t v) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
}

// An object's neighbour registry into the fingerprint: its count and its objects' unique ids in
// walk order (nothing for an object without one).
inline void MixNeighbourWalk(uint64_t& h, GalObj* o) {
    ObjectRegistry* near = NeighbourRegistryOf(o);
    if (!near) return;
    MixFingerprintWord(h, static_cast<uint32_t>(near->Count()));
    ObjectIterator walk(near, kGroupAll);
    while (GalObj* n = walk.Next()) MixFingerprintWord(h, n->uniqueId);
}
