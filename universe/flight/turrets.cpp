#include "universe/flight/turrets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "ai/services.h"
#include "engine/services.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/flight/fire_dispatch.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/munitions_local.h"
#include "universe/flight/weapon_templates.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/orientation_turn.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/system_points.h"
#include "universe/tick_services.h"

using namespace munitions;

namespace {

constexpr int32_t kContactRange = 900000;
constexpr int32_t kAimedWithin = 50;
constexpr int kPartRecord = 24;
constexpr int kPartAngles = 12;  // the three part angles (radians) from this record byte
constexpr double kAngleScale = 10430.21919553;
constexpr double kRadianScale = 0.00009587526218325;

// The reassignment countdowns, by unique id, of objects with turrets but without an AI record.
std::unordered_map<uint32_t, int16_t> g_countdowns;

constexpr int32_t kTurretAttitudeThreshold = 10;

// The best contact of the object's system that the filter does not reject. An object with a
// character takes the best foe the contact scores give (attitude at least 10 below neutral,
// guided munitions aimed at it). An object without one has no attitudes, so no contact is its
// foe; it answers the ship that last hit it, while that ship is in its sector and within reach.
template <class Filter>
GalObj* BestContact(const GalObj& object, Filter rejected) {
    if (object.characterIndex != kNoCharacterIndex) {
        GalObj* foe = nullptr;
        int32_t average = 0;
        ContactScores outs;
        outs.averageFoe = &average;
        outs.bestFoe = &foe;
        ScoreSystemContacts(object, outs, kTurretAttitudeThreshold, [&](const GalObj& o) { return rejected(&o); });
        return foe;
    }
    GalObj* attacker = GetObjectByUniqueId(object.lastAttacker);
    if (!attacker || attacker == &object || rejected(attacker) || attacker->base.v[kSvHull] <= 0 ||
        attacker->dockingState >= 5)
        return nullptr;
    const uint8_t cls = KindClassOf(attacker->kind);
    int32_t r[3];
    if ((cls != kClassShip && cls != kClassCapitalShip) || !Offset(object, *attacker, r) ||
        ApproxLength3D(r[0], r[1], r[2]) > kContactRange)
        return nullptr;
    return attacker;
}

// The mount's offset from the object's centre in universe axes.
void MountOffset(const GalObj& object, uint8_t key, int32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (object.modelId >= 0) GetSystemPointWorldOffset(object.modelId, key, object.orientation, out);
}

// Condition of the mount's system. An object keeps its turrets whole where it has no system word
// for the mount: without a systems block, or past its system count (a base counts its bays as
// its systems, and its turret points may lie beyond them).
int MountCondition(const GalObj& object, uint8_t key) {
    if (object.systemsHandle == 0) return 100;
    constexpr int32_t kCountAt = 260;
    if (DREXL_HandleSize(object.systemsHandle) <= kCountAt) return 100;
    const auto* block = static_cast<const uint8_t*>(DREXL_RequestHandle(object.systemsHandle, kDrexlMustExist));
    const int count = block[kCountAt];
    DREXL_UnRequest(block);
    return key < count ? SystemCondition(object, key) : 100;
}

// The three angles of a moving part (radians) at bytes 12, 16 and 20 of its record in the
// model-state block; null when the object has no such part.
float* LockPartAngles(const GalObj& object, int part, uint8_t*& block) {
    block = nullptr;
    if (part == 255 || object.modelStateHandle == 0) return nullptr;
    const int32_t need = int32_t(sizeof(ModelState)) + kPartRecord * (part + 1);
    if (DREXL_HandleSize(object.modelStateHandle) < need) return nullptr;
    block = static_cast<uint8_t*>(DREXL_RequestHandle(object.modelStateHandle, kDrexlMustExist));
    return reinterpret_cast<float*>(block + sizeof(ModelState) + kPartRecord * part + kPartAngles);
}

uint16_t ToAngle(double radians) { return static_cast<uint16_t>(static_cast<int32_t>(radians * kAngleScale)); }

// One step of a part's turn toward an angle error: the braking-speed step of the error held to
// the largest turn, and never past the error itself, so that the part settles on its aim
// instead of swinging about it.
int32_t TurnStep(int32_t error, int32_t most) {
    const int32_t step = std::clamp(ClampedSqrtStep(error, most, most), -most, most);
    return error < 0 ? std::max(step, error) : std::min(step, error);
}

Orientation Plus(const Orientation& a, const Orientation& b) {
    return {static_cast<uint16_t>(a.yaw + b.yaw), static_cast<uint16_t>(a.pitch + b.pitch),
            static_cast<uint16_t>(a.roll + b.roll)};
}

}  // namespace

int FindTurretCandidates(GalObj& object, GalObj* list[], int n) {
    n = std::clamp(n, 0, kMaxAssignedTurrets);
    int found = 0;
    while (found < n) {
        GalObj* best = BestContact(object, [&](const GalObj* o) { return std::find(list, list + found, o) != list + found; });
        if (!best) break;
        list[found++] = best;
    }
    int kept = 0;
    for (int i = 0; i < found; ++i) {
        int32_t r[3];
        if (!Offset(object, *list[i], r) || ApproxLength3D(r[0], r[1], r[2]) > kTurretCandidateRange) continue;
        list[kept++] = list[i];
    }
    return kept;
}

int NearestCandidateToTurret(const GalObj& object, const TurretState& state, GalObj* const list[], const bool used[],
                             int n) {
    int32_t mount[3];
    MountOffset(object, state.mountKey, mount);
    int best = -1;
    int32_t bestDistance = 0;
    for (int i = 0; i < n; ++i) {
        int32_t r[3];
        if (used[i] || !Offset(object, *list[i], r)) continue;
        const int32_t d = ApproxLength3D(Sat(int64_t{r[0]} - mount[0]), Sat(int64_t{r[1]} - mount[1]),
                                         Sat(int64_t{r[2]} - mount[2]));
        if (best < 0 || d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

void AssignTurretTargets(GalObj& object, TurretState* states, int count) {
    const int n = std::min(count, kMaxAssignedTurrets);
    GalObj* list[kMaxAssignedTurrets] = {};
    const int m = FindTurretCandidates(object, list, n);
    if (m == 0) return;
    bool used[kMaxAssignedTurrets] = {};
    int usedCount = 0;
    for (int i = 0; i < n; ++i) {
        if (usedCount == m) {
            std::fill(used, used + m, false);
            usedCount = 0;
        }
        const int pick = NearestCandidateToTurret(object, states[i], list, used, m);
        if (pick < 0) break;
        states[i].target = list[pick]->uniqueId;
        used[pick] = true;
        ++usedCount;
    }
}

bool TurretLineOfFire(const GalObj& shooter, const GalObj& target, const int32_t from[3], const int32_t aim[3]) {
    ObjectRegistry* around = NeighbourRegistryOf(&shooter);
    if (!around) return true;
    const double ax = aim[0], ay = aim[1], az = aim[2];
    const double aa = ax * ax + ay * ay + az * az;
    if (aa <= 0) return true;
    ObjectIterator it(around, kGroupAll);
    while (GalObj* o = it.Next()) {
        if (o == &shooter || o == &target || KindClassOf(o->kind) == kClassMunition || o->dockingState >= 5) continue;
        if (KindCollisionMode(o->kind) == kCollisionIntangible) continue;
        int32_t r[3];
        if (!Offset(shooter, *o, r)) continue;
        const double px = double(r[0]) - from[0], py = double(r[1]) - from[1], pz = double(r[2]) - from[2];
        const double along = (px * ax + py * ay + pz * az) / aa;
        if (along <= 0 || along >= 1) continue;
        const double dx = px - ax * along, dy = py - ay * along, dz = pz - az * along;
        const double radius = o->radius;
        if (dx * dx + dy * dy + dz * dz < radius * radius) return false;
    }
    return true;
}

int32_t FireTurretShot(const TurretDefinition& definition, const TurretState& state, GalObj& object,
                       const Orientation& fireAngles, GalObj* target) {
    if (definition.weaponType >= kWeaponTemplateCount) return 0;
    const WeaponEntry& w = kWeaponTemplates[definition.weaponType];
    // Object axes to universe axes: the fire angles, then the object's orientation.
    auto toWorld = [&](Vector32 v) {
        UnrotateVectorByAngles(v, fireAngles);
        UnrotateVectorByAngles(v, object.orientation);
        return v;
    };
    int32_t mount[3];
    MountOffset(object, state.mountKey, mount);
    const Vector32 ahead = toWorld({0, 0, w.muzzleDistance});
    const int32_t offset[3] = {Sat(int64_t{mount[0]} + ahead.x), Sat(int64_t{mount[1]} + ahead.y),
                               Sat(int64_t{mount[2]} + ahead.z)};
    UniversePosition muzzle = object.position;
    AddUnitsToPosition(muzzle, offset);
    const Vector32 heading = toWorld({0, 0, kFixedOne});
    Orientation facing{};
    VectorToAngles(heading, facing, 0);
    // A shot no player would see is settled by the player lists' code once it decides; until
    // then every shot is launched.
    int32_t used;
    if (w.guided) {
        const int32_t none[3] = {0, 0, 0};
        used = LaunchMissile(&object, muzzle, kTurretShotCharge, w, nullptr, target, -1, none, kTurretDamageScale, &facing);
    } else {
        const Vector32 v = toWorld({0, 0, Sat(int64_t{w.speed} * 256)});
        const int32_t velocity[3] = {v.x, v.y, v.z};
        used = FireProjectile(&object, muzzle, kTurretShotCharge, w, velocity, kTurretDamageScale, &facing);
    }
    if (object.base.v[kSvWeaponCharge] >= used) object.base.v[kSvWeaponCharge] -= used;
    return used;
}

void TurretTick(const TurretDefinition& definition, TurretState& state, GalObj& object) {
    GalObj* target = GetObjectByUniqueId(state.target);
    if (!target || definition.weaponType >= kWeaponTemplateCount || definition.mountAxis > 2) return;
    // A wrecked mount never acts; a damaged one acts less often.
    const int condition = MountCondition(object, state.mountKey);
    if (condition <= 0 || condition < (SimRandom().Next() & 63)) return;
    const WeaponEntry& w = kWeaponTemplates[definition.weaponType];
    int32_t mount[3], r[3];
    MountOffset(object, state.mountKey, mount);
    if (!Offset(object, *target, r)) return;
    int32_t aim[3];
    for (int i = 0; i < 3; ++i) aim[i] = Sat(int64_t{r[i]} - mount[i]);
    // Lead by the munition's flight time; a munition without speed is aimed straight.
    if (w.speed > 0) {
        const int64_t t = ApproxLength3D(aim[0], aim[1], aim[2]) / w.speed;
        for (int i = 0; i < 3; ++i)
            aim[i] = Sat(aim[i] + (int64_t{target->velocity[i]} - object.velocity[i]) * t / 256);
    }
    const Vector32 local = ToObjectAxes(object, aim);
    const int32_t side = definition.mountAxis == 0 ? local.y : definition.mountAxis == 1 ? local.x : local.z;
    if (definition.mountSide == 1 ? side < 0 : side > 0) return;

    uint8_t* block = nullptr;
    float* part = LockPartAngles(object, definition.part, block);
    Orientation partAngles{0, 0, 0};
    if (part)
        partAngles = {ToAngle(-double(part[0])), ToAngle(double(part[1])), ToAngle(double(part[2]))};
    Vector32 a = local, b = local;
    if (definition.mountAxis == 0) b.z = -b.z;
    RotateVectorByAngles(a, partAngles);
    RotateVectorByAngles(b, partAngles);
    if (part) {
        const bool first = definition.firstAxis != 0, second = definition.secondAxis != 0;
        switch (definition.mountAxis) {
        case 0: if (!first) b.x = 0; if (!second) b.y = 0; break;
        case 1: if (!second) b.x = 0; if (!first) b.z = 0; break;
        default: if (!first) b.x = 0; if (!second) b.z = 0; break;
        }
        Orientation want{};
        VectorToAnglesFloat(b, want, 0);
        const int32_t most = definition.largestTurn;
        int32_t yaw = TurnStep(static_cast<int16_t>(want.yaw), most);
        const int32_t pitch = TurnStep(static_cast<int16_t>(want.pitch), most);
        if (definition.mountAxis == 0) yaw = -yaw;
        Orientation turned = partAngles;
        TurnOrientation({static_cast<uint16_t>(yaw), static_cast<uint16_t>(pitch), 0}, turned);
        part[0] = static_cast<float>(-double(turned.yaw) * kRadianScale);
        part[1] = static_cast<float>(double(turned.pitch) * kRadianScale);
        part[2] = static_cast<float>(double(turned.roll) * kRadianScale);
    }
    if (block) DREXL_UnRequest(block);

    if (state.refire >= 1) {
        state.refire = static_cast<int16_t>(std::max(state.refire - Sim().step, -32768));
        return;
    }
    if (part && ApproxLength2D(b.x, b.y) > kAimedWithin) return;
    if (ApproxLength3D(a) > w.range) return;
    if (!TurretLineOfFire(object, *target, mount, aim)) return;
    Orientation toward{};
    VectorToAnglesFloat(a, toward, 0);
    FireTurretShot(definition, state, object, Plus(partAngles, toward), target);
    state.refire = static_cast<int16_t>(std::min<int32_t>(definition.refireDelay, 32767));
}

void TurretsTick(GalObj& object, const TurretDefinition* definitions, TurretState* states, int count,
                 int16_t& countdown) {
    if (countdown > 0) {
        countdown = static_cast<int16_t>(std::max(countdown - Sim().step, 0));
    } else {
        countdown = object.seen ? kTurretAssignSeen : kTurretAssignUnseen;
        AssignTurretTargets(object, states, count);
    }
    for (int i = 0; i < count; ++i) TurretTick(definitions[i], states[i], object);
}

void ClearTurretTargets(GalObj& removed) {
    const uint32_t removedId = removed.uniqueId;
    g_countdowns.erase(removedId);
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next()) {
        if (!o->turretFlag || o->turret2Handle == 0) continue;
        const int n = std::min<int>(o->turretFlag, DREXL_HandleSize(o->turret2Handle) / int32_t(sizeof(TurretState)));
        auto* states = static_cast<TurretState*>(DREXL_RequestHandle(o->turret2Handle, kDrexlMustExist));
        for (int i = 0; i < n; ++i) {
            if (states[i].target == removed.uniqueId) states[i].target = 0;
        }
        DREXL_UnRequest(states);
    }
}

void TurretStep(GalObj& object) {
    if (object.turretHandle == 0 || object.turret2Handle == 0) return;
    const int n = std::min({int(object.turretFlag), DREXL_HandleSize(object.turretHandle) / int32_t(sizeof(TurretDefinition)),
                            DREXL_HandleSize(object.turret2Handle) / int32_t(sizeof(TurretState))});
    if (n <= 0) return;
    // The AI record (stations and NPC ships) holds the turrets-off byte and the reassignment
    // countdown; an object without one keeps its countdown here.
    AIRecord* record = LockAIRecord(&object);
    if (record && record->turretsOff) {
        ReleaseAIRecord(record);
        return;
    }
    int16_t countdown = 0;
    const uint32_t key = object.uniqueId;
    if (record) countdown = record->retargetCountdown;
    else countdown = g_countdowns[key];
    auto* definitions = static_cast<const TurretDefinition*>(DREXL_RequestHandle(object.turretHandle, kDrexlMustExist));
    auto* states = static_cast<TurretState*>(DREXL_RequestHandle(object.turret2Handle, kDrexlMustExist));
    TurretsTick(object, definitions, states, n, countdown);
    DREXL_UnRequest(states);
    DREXL_UnRequest(definitions);
    if (record) {
        record->retargetCountdown = countdown;
        ReleaseAIRecord(record);
    } else {
        g_countdowns[key] = countdown;
    }
}

namespace {

// The moving parts of level 0 of the object's model (node index and position), nodes in order.
struct MovingPart {
    int node;
    Lu_Vector position;
};
std::vector<MovingPart> ModelMovingParts(int32_t modelId) {
    std::vector<MovingPart> parts;
    if (modelId < 0 || modelId > 0xFFFF) return parts;
    const uint32_t id = static_cast<uint32_t>(ModelResourceId(modelId)) | kResMayBeMissing;
    if (!DREXL_ResourceExists(id)) return parts;
    const Lu_Model* model = LockModel(id);
    if (!model) return parts;
    Lu_ModelNodeIterator it;
    it.reset();
    it.start(model);
    for (int node = 0; const Lu_ModelNode* n = it.next(); ++node)
        if (node > 0 && node < 255 && n->getPoints()->partFlag != 0) parts.push_back({node, n->position});
    UnlockModel(model);
    return parts;
}

// The first moving part that stands at the point, or 255.
uint8_t PartAtPoint(const std::vector<MovingPart>& parts, const SystemPoint& p) {
    constexpr float kSamePlace = 0.5f;
    for (const MovingPart& m : parts)
        if (std::fabs(m.position.x - p.position.x) <= kSamePlace && std::fabs(m.position.y - p.position.y) <= kSamePlace &&
            std::fabs(m.position.z - p.position.z) <= kSamePlace)
            return static_cast<uint8_t>(m.node);
    return 255;
}

}  // namespace

int EquipModelTurrets(GalObj& object, uint8_t weaponType, uint16_t refireDelay) {
    std::vector<TurretDefinition> definitions;
    std::vector<TurretState> states;
    const std::vector<MovingPart> parts = ModelMovingParts(object.modelId);
    ForEachModelPoint(object.modelId, [&](const SystemPoint& p) {
        if (p.type != kPointTurret || p.key < 0 || p.key > kMaxPointKey) return true;
        if (definitions.size() >= kMaxModelTurrets) return false;
        TurretDefinition d{};
        d.part = PartAtPoint(parts, p);
        if (d.part != 255) d.largestTurn = kModelTurretTurn;
        d.refireDelay = refireDelay;
        d.firstAxis = d.secondAxis = 1;
        // The arc faces out of the hull: the side of the axis the mount stands out along most.
        const float x = std::fabs(p.position.x), y = std::fabs(p.position.y), z = std::fabs(p.position.z);
        float along = p.position.y;
        d.mountAxis = 0;
        if (x > y && x >= z) d.mountAxis = 1, along = p.position.x;
        else if (z > y && z > x) d.mountAxis = 2, along = p.position.z;
        d.mountSide = along >= 0 ? 1 : 0;
        // A part on the y axis swings about that axis alone: steered on both, it circles its
        // aim without settling.
        if (d.part != 255 && d.mountAxis == 0) d.secondAxis = 0;
        d.weaponType = weaponType;
        definitions.push_back(d);
        TurretState st{};
        st.mountKey = static_cast<uint8_t>(p.key);
        states.push_back(st);
        return true;
    });
    for (uint16_t* h : {&object.turretHandle, &object.turret2Handle}) {
        if (*h) DREXL_FreeHandle(*h);
        *h = 0;
    }
    object.turretFlag = 0;
    const int n = int(definitions.size());
    if (n == 0) return 0;
    auto* d = DREXL_NewHandle(&object.turretHandle, n * int32_t(sizeof(TurretDefinition)));
    std::memcpy(d, definitions.data(), size_t(n) * sizeof(TurretDefinition));
    DREXL_UnRequest(d);
    auto* st = DREXL_NewHandle(&object.turret2Handle, n * int32_t(sizeof(TurretState)));
    std::memcpy(st, states.data(), size_t(n) * sizeof(TurretState));
    DREXL_UnRequest(st);
    object.turretFlag = static_cast<uint8_t>(n);
    return n;
}

void InstallTurretServices() {
    g_countdowns.clear();
    GetTickServices().turretStep = [](GalObj& o) { TurretStep(o); };
}
