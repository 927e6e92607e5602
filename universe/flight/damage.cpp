// Hits: fall-off, heat and stress, the last attacker, armour absorption per slot, system and
// gadget damage, broken-off parts, hull loss; immobilising hits.
#include "universe/flight/damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "story/services.h"
#include "universe/flight/damage_internal.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/munitions.h"
#include "universe/flight/pilot_state.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/ship/systems_block.h"
#include "universe/sim_context.h"
#include "universe/system_points.h"
#include "universe/tick_services.h"

namespace {

// Turns a hit at a position into lost hull, worn armour, broken systems and gadgets, parts that
// fly off, and ships that stop. ApplyDamage handles fall-off, heat, stress and the last attacker,
// takes hull from capital ships and objects without a systems block, and passes objects that have
// a block to SystemDamage. That matches the points of the model with a SystemsCopy, which must be
// stored again for the changes to last. ApplyImmobilizeHit works apart from this, on a hit counter
// in the pilot block. Team rules and world events come from the services in GetDamageServices,
// which may be unset.
constexpr int kSystemKeys = 64;
constexpr int kHudSystemDamaged = 41;
constexpr int kHudSystemDestroyed = 42;
// Distance around a system point within which a hit counts as a direct one; SystemDamage subtracts
// it before its fall-off.
constexpr int32_t kHitPointGrace = 100;

// Damage sums are worked out in 64 bits and held to the 32-bit range here, so an extreme hit stops
// at the limit and does not change sign.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

bool IsLastAttackerKind(uint8_t kind) { return kind == 0 || kind == 1 || kind == 47 || kind == 49 || kind == 56; }
// Kind 49 is missing here: such an object records who hit it, but is not credited with hits of its
// own.
bool IsCreditedAttackerKind(uint8_t kind) { return kind == 0 || kind == 1 || kind == 47 || kind == 56; }

// The attacker that a hit credits: a munition's owner's ship when that owner is an active
// character, a ship itself, else none.
GalObj* CreditedAttacker(GalObj* attacker) {
    if (!attacker) return nullptr;
    if (KindClassOf(attacker->kind) == kClassMunition) {
        return damage_detail::OwnerShipOfMunition(*attacker);
    }
    return IsCreditedAttackerKind(attacker->kind) ? attacker : nullptr;
}

bool SameTeam(const GalObj& a, const GalObj& b) {
    // Without the service no two objects count as a team, so every hit takes effect.
    const auto fn = GetDamageServices().sameTeam;
    return fn && fn(a, b);
}

// The gadget type of the marines a boarding shuttle carries.
constexpr int32_t kMarinesGadgetType = 219;

// The pilot block of a ship that counts immobilising hits: the whole aux block of a player ship,
// the block from byte 170 of an NPC's AI record; null for any other object or a short block.
PilotCommon* LockPilotBlock(const GalObj& s) {
    if (s.auxHandle == 0) return nullptr;
    const int32_t size = DREXL_HandleSize(s.auxHandle);
    int offset = 0;
    if (s.kind == 0) {
        if (size < kPlayerPilotStateSize) return nullptr;
    } else if (IsNpcShipKind(s.kind) || s.kind == 43) {
        if (size < kAIRecordSize) return nullptr;
        offset = kNpcPilotBlockOffset;
    } else {
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(DREXL_RequestHandle(s.auxHandle, kDrexlMustExist));
    // The block stays locked until the caller hands the pointer to ReleasePilotBlock.
    return block ? reinterpret_cast<PilotCommon*>(block + offset) : nullptr;
}

void ReleasePilotBlock(const GalObj& s, PilotCommon* p) {
    if (!p) return;
    // Undoes the offset added by LockPilotBlock, because the release needs the start of the block.
    // The kind must not change between the two calls, or the wrong address is released.
    const int offset = s.kind == 0 ? 0 : kNpcPilotBlockOffset;
    DREXL_UnRequest(reinterpret_cast<uint8_t*>(p) - offset);
}

}  // namespace

namespace damage_detail {

GalObj* OwnerShipOfMunition(const GalObj& munition) {
    const UniverseCharacter* c = CharacterAt(munition.ownerCharacter);
    if (!c || (c->state != 3 && c->state != 4)) return nullptr;
    return GetObjectByUniqueId(c->ship);
}

// ---- the systems block, copied out and back ---------------------------------------------------

bool SystemsCopy::Parse(const uint8_t* block, int32_t size) {
    if (!block || size < static_cast<int32_t>(sizeof(SystemsBlockHeader))) return false;
    std::memcpy(&header, block, sizeof header);
    // Only the words the block really holds count, and never more than the 64 keys.
    count = std::min<int>({int(header.count), (size - int32_t(sizeof header)) / 4, kSystemKeys});
    // The four bytes of a system are its armour slot, its condition, and its sensitivity to
    // kinetic and to energy damage, as SystemDamage uses them.
    for (int i = 0; i < count; ++i) std::memcpy(words[i], block + sizeof header + 4 * i, 4);
    return true;
}

bool SystemsCopy::Load(const GalObj& object) {
    // The handle is kept for Store; the lock itself is released before Load returns, so other code
    // may use the block while the copy is being worked on.
    handle = object.systemsHandle;
    if (handle == 0) return false;
    const int32_t size = DREXL_HandleSize(handle);
    if (size < static_cast<int32_t>(sizeof(SystemsBlockHeader))) return false;
    const auto* block = static_cast<const uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    if (!block) return false;
    const bool ok = Parse(block, size);
    DREXL_UnRequest(block);
    return ok;
}

void SystemsCopy::Store() const {
    if (handle == 0) return;
    auto* block = static_cast<uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    if (!block) return;
    std::memcpy(block, &header, sizeof header - 1);  // the count byte stays as it was
    // Only the words that were loaded go back, so bytes of the block beyond them stay untouched.
    for (int i = 0; i < count; ++i) std::memcpy(block + sizeof header + 4 * i, words[i], 4);
    DREXL_UnRequest(block);
}

// ---- the model's system points ----------------------------------------------------------------

int CollectDamagePoints(int32_t modelId, std::vector<DamagePoint>& out) {
    // Emptied first, so that a model that cannot be read leaves no points of an earlier call
    // behind.
    out.clear();
    if (modelId < 0 || modelId > 0xFFFF) return 0;
    const uint32_t id = static_cast<uint32_t>(ModelResourceId(modelId)) | kResMayBeMissing;
    if (!DREXL_ResourceExists(id)) return 0;
    const Lu_Model* model = LockModel(id);
    if (!model) return 0;
    const int nodes = static_cast<int>(model->nodeCount);
    Lu_ModelNodeIterator it;
    it.reset();
    it.start(model);
    // The node number is its place in the iterator's order, with the root as 0. KnockOutSystem
    // uses it to name the part that breaks off.
    for (int node = 0; const Lu_ModelNode* n = it.next(); ++node) {
        const Lu_PointBlock* block = n->getPoints();
        for (int32_t i = 0; i < block->count; ++i) {
            const SystemPoint& p = block->points()[i];
            // Points of lower types are not systems and take no damage.
            if (p.type < kPointFirstSystem) continue;
            DamagePoint d;
            d.key = p.key;
            d.type = p.type;
            d.position[0] = static_cast<int32_t>(p.position.x);
            d.position[1] = static_cast<int32_t>(p.position.y);
            d.position[2] = static_cast<int32_t>(p.position.z);
            d.node = node;
            d.detachable = block->partFlag != 0;
            d.nodeOffset[0] = static_cast<int32_t>(n->position.x);
            d.nodeOffset[1] = static_cast<int32_t>(n->position.y);
            d.nodeOffset[2] = static_cast<int32_t>(n->position.z);
            out.push_back(d);
        }
    }
    UnlockModel(model);
    // The result is the number of nodes, not of points; SpawnDetachedPart divides the ship's blast
    // values by it.
    return nodes;
}

}  // namespace damage_detail

using damage_detail::DamagePoint;
using damage_detail::SystemsCopy;

DamageServices& GetDamageServices() {
    static DamageServices services;
    return services;
}
void ResetDamageServices() { GetDamageServices() = DamageServices{}; }

// ---- ApplyDamage ------------------------------------------------------------------------------

int ApplyDamage(GalObj& t, GalObj* attacker, const UniversePosition& at, int32_t kinetic, int32_t energy,
                int32_t range) {
    const int32_t difficulty = LiveSettings().game_difficulty;
    // Below difficulty 100 a player ship takes the first 2000 of each kind of damage in full and
    // the rest in proportion: at difficulty 50, 4000 becomes 3000.
    if (t.kind == 0 && difficulty < 100) {
        auto scale = [&](int32_t x) {
            return x > 2000 ? Clamp32((int64_t{x} - 2000) * difficulty / 100 + 2000) : x;
        };
        kinetic = scale(kinetic);
        energy = scale(energy);
    }
    // Intangible and indestructible objects, ships leaving a dock and classes above capital ship
    // take nothing, not even heat.
    if (KindCollisionMode(t.kind) == kCollisionIntangible || t.base.v[kSvHull] == kIndestructibleHull ||
        t.dockingState == kDockingLeaving || KindClassOf(t.kind) > kClassCapitalShip)
        return 0;
    int32_t rel[3];
    if (!RelativeVector(rel, at, t.position)) return 0;
    // The distance runs from the hit to the object's surface, so a hit inside the radius counts as
    // distance 0.
    int64_t d = int64_t{ApproxLength3D(rel[0], rel[1], rel[2])} - t.radius;
    if (d < 0) d = 0;
    // Compared as unsigned, so a negative range acts as a very large one.
    if (uint32_t(d) >= uint32_t(range)) return 0;
    const double r = double(uint32_t(range));
    // The fall-off is quadratic: at half the range a quarter remains. A kinetic value of 4096 at
    // distance 500 of a range of 1000 leaves 1024, which the division by 512 turns into 2 hull
    // points.
    const double f = (r - double(d)) * (r - double(d)) / (r * r);
    const int64_t kk = int64_t(std::trunc(f * kinetic)) / 512;
    const int64_t ee = int64_t(std::trunc(f * energy)) / 512;
    // Heat and stress are added before the team check below, so a team mate's hit still causes
    // them.
    t.base.v[kSvHeat] = Clamp32(int64_t{t.base.v[kSvHeat]} + ee * 350);
    t.additions.v[kSvStress] = Clamp32(int64_t{t.additions.v[kSvStress]} + kk * 128);

    if (IsLastAttackerKind(t.kind) && t.base.v[kSvHull] > 0 && (kk != 0 || ee != 0)) {
        // Kept so that a team mate's hit can leave the last attacker as it was. Such a hit ends
        // here, before hull or systems lose anything. A hit that credits nobody still replaces the
        // old reference.
        const uint32_t previous = t.lastAttacker;
        GalObj* credited = CreditedAttacker(attacker);
        t.lastAttacker = ObjectRef(credited);
        if (credited && SameTeam(t, *credited)) {
            t.lastAttacker = previous;
            return 0;
        }
    }

    int result = 0;
    const int64_t loss = kk + ee;
    const bool capital = KindClassOf(t.kind) == kClassCapitalShip;
    if (t.systemsHandle == 0 || capital) {
        const int32_t hull = t.base.v[kSvHull];
        if (capital) {
            // A capital ship stops losing hull here once it is below a sixth of its maximum. With
            // a maximum of 6000 the floor is 1000: a heavy hit brings the hull down to 999, and
            // later ones skip this line.
            const int64_t floor = int64_t{t.base.v[kSvMaxHull]} / 6;
            if (hull >= floor) t.base.v[kSvHull] = Clamp32(std::max<int64_t>(hull - loss, floor - 1));
        } else if (t.current.v[kSvHull] <= loss) {
            // Destruction is judged by the current hull, while the loss is written to the base
            // value.
            t.base.v[kSvHull] = 0;
            result = 1;
        } else {
            t.base.v[kSvHull] = Clamp32(hull - loss);
        }
    }
    // SystemDamage gets the damage before fall-off, because it works out a fall-off of its own for
    // each system point. Its result replaces the one above.
    if (t.systemsHandle != 0) result = SystemDamage(t, kinetic, rel, energy, range);
    if (t.kind == 0 && loss > 0) Outputs().ShipHit(t);
    return result;
}

int ApplyScatteredDamage(GalObj& target, GalObj* attacker, int32_t x, int32_t y, int32_t z, int32_t spread,
                         int32_t kinetic, int32_t energy) {
    const int32_t offset[3] = {x, y, z};
    int32_t d[3];
    // The random draw shifts each axis in proportion to the spread: a draw of 16384 gives no
    // shift, 0 gives minus the full spread, and 24576 with a spread of 200 gives 100.
    for (int i = 0; i < 3; ++i)
        d[i] = Clamp32(int64_t{offset[i]} + int64_t{spread} * (SimRandom().Next() - 16384) / 16384);
    UniversePosition at = target.position;
    AddUnitsToPosition(at, d);
    return ApplyDamage(target, attacker, at, kinetic, energy, kUnlimitedDamageRange);
}

// ---- gadgets at a system ----------------------------------------------------------------------

int32_t DamageGadgetsAtPoint(GalObj& object, int32_t key, int32_t kinetic, int32_t energy) {
    // With no gadget at the system, the full sum of both kinds of damage is returned for the
    // system to take; otherwise the result is the average that the gadgets there took.
    if (object.gadgetsHandle == 0 || object.gadgetCount == 0) return Clamp32(int64_t{kinetic} + energy);
    auto* entries = static_cast<GadgetEntry*>(DREXL_RequestHandle(object.gadgetsHandle, kDrexlMustExist));
    if (!entries) return Clamp32(int64_t{kinetic} + energy);
    // The count is held to what the block has room for, so a wrong gadgetCount cannot lead past
    // its end.
    const int count = std::min<int>(object.gadgetCount, DREXL_HandleSize(object.gadgetsHandle) / int(sizeof(GadgetEntry)));
    int64_t total = 0;
    int hit = 0;
    for (int i = 0; i < count; ++i) {
        GadgetEntry& e = entries[i];
        if (e.bay != key) continue;
        // Both draws lie between -256 and 255, so with a sensitivity of 16 the damage varies by up
        // to a quarter. Kinetic damage of 400 with a draw of 128 then becomes 450.
        const int64_t rk = (SimRandom().Next() & 0x1FF) - 256;
        const int64_t re = (SimRandom().Next() & 0x1FF) - 256;
        int64_t damage = int64_t{kinetic} + int64_t{kinetic} * rk / 1024 * e.kineticSensitivity / 16 + energy +
                         int64_t{energy} * re / 1024 * e.energySensitivity / 16;
        // Held to the remaining condition, so the subtraction from the byte below cannot wrap
        // round.
        damage = std::clamp<int64_t>(damage, 0, e.condition);
        e.condition = static_cast<uint8_t>(e.condition - damage);
        total += damage;
        ++hit;
    }
    DREXL_UnRequest(entries);
    if (hit == 0) return Clamp32(int64_t{kinetic} + energy);
    // The average is rounded up: 10 points over 3 gadgets give 4, so slight wear is not lost in
    // the division.
    return static_cast<int32_t>((total + hit - 1) / hit);
}

namespace {

// Removes every gadget of a player ship mounted at the system.
void RemoveGadgetsAt(GalObj& ship, int32_t key) {
    // The list is opened and searched afresh after each removal, since an index found earlier may
    // no longer fit. The guard bounds the loop.
    for (int guard = 0; guard < 256; ++guard) {
        if (ship.gadgetsHandle == 0 || ship.gadgetCount == 0) return;
        int index = -1;
        const auto* entries = static_cast<const GadgetEntry*>(DREXL_RequestHandle(ship.gadgetsHandle, kDrexlMustExist));
        if (!entries) return;
        const int count = std::min<int>(ship.gadgetCount, DREXL_HandleSize(ship.gadgetsHandle) / int(sizeof(GadgetEntry)));
        for (int i = 0; i < count && index < 0; ++i)
            if (entries[i].bay == key) index = i;
        int32_t kind = index >= 0 ? entries[index].kind : 0;
        // The kind is read before this release, and the block is released before RemoveGadget
        // changes the list.
        DREXL_UnRequest(entries);
        if (index < 0) return;
        // A removal that reports a nonzero result ends the loop; trying again would find the same
        // entry.
        if (RemoveGadget(&ship, kind, kAnyGadget, kAnyGadget, -1, index) != 0) return;
    }
}

// A system whose condition ran out: gadgets at it, the part it sits on, the player's gadgets.
void KnockOutSystem(GalObj& o, SystemsCopy& systems, const DamagePoint& p, int nodeCount) {
    // The key indexes the system words directly, so callers check it against the count first.
    const int32_t t = p.key;
    if (o.kind == 0) {
        char name[64];
        GetSystemPointName(o.modelId, t, name, sizeof name);
        Outputs().HudMessage(o, kHudSystemDestroyed, name);
    }
    if (o.gadgetCount != 0) DamageGadgetsAtPoint(o, t, 1000, 1000);
    // Node 0 is the root and cannot break off. The piece is spawned from the ship's present
    // position and motion before the node is marked as gone.
    if (p.detachable && p.node > 0) {
        SpawnDetachedPart(o, p.node, p.nodeOffset, nodeCount);
        DetachModelPart(&o, p.node);
    }
    if (o.kind == 0) RemoveGadgetsAt(o, t);
    // This changes the copy alone, so the caller must still call Store. Both callers skip a system
    // whose condition is 0, which keeps it from being knocked out twice.
    systems.words[t][1] = 0;
}

}  // namespace

// ---- SystemDamage -----------------------------------------------------------------------------

int SystemDamage(GalObj& o, int32_t kinetic, const int32_t hit[3], int32_t energy, int32_t range) {
    SystemsCopy systems;
    if (!systems.Load(o)) return 0;
    std::vector<DamagePoint> points;
    const int nodeCount = damage_detail::CollectDamagePoints(o.modelId, points);

    // The hit arrives in world axes, while system points are in the model's axes; the hit is
    // turned once here so that the distances below can be compared directly.
    Vector32 v{hit[0], hit[1], hit[2]};
    RotateVectorByAngles(v, o.orientation);
    auto distanceTo = [&](const DamagePoint& p) {
        return ApproxLength3D(Clamp32(int64_t{v.x} - p.position[0]), Clamp32(int64_t{v.y} - p.position[1]),
                              Clamp32(int64_t{v.z} - p.position[2]));
    };

    // The nearest system takes full damage and decides the hull loss. On equal distances the first
    // point in model order wins.
    int32_t nearestKey = -1;
    int32_t nearest = INT32_MAX;
    for (const DamagePoint& p : points) {
        const int32_t d = distanceTo(p);
        if (nearestKey < 0 || d < nearest) {
            nearest = d;
            nearestKey = p.key;
        }
    }

    int32_t mech[kSystemKeys] = {}, ener[kSystemKeys] = {};
    int highestSlot = -1;
    for (const DamagePoint& p : points) {
        // A point 350 away counts as 250, and one within 100 takes the damage undiminished.
        const int32_t d = std::max<int32_t>(distanceTo(p) - kHitPointGrace, 0);
        if (uint32_t(d) >= uint32_t(range)) continue;
        const int32_t t = p.key;
        if (t > kMaxPointKey)
            FatalError("Error 324: SystemPoint Index above 64.  Readjust the size of MechSystemDamage and "
                       "EnergySystemDamage.",
                       "SystemDamage()");
        // Keys beyond the block's systems have no armour slot and no condition to wear.
        if (t < 0 || t >= systems.count) continue;
        // The fall-off is linear here: 1000 at distance 250 of a range of 1000 gives 750. A system
        // other than the nearest keeps a quarter of that, 187.
        mech[t] = MulDiv(kinetic, range - d, range);
        ener[t] = MulDiv(energy, range - d, range);
        if (t != nearestKey) {
            mech[t] /= 4;
            ener[t] /= 4;
        }
        const int slot = systems.words[t][0];
        // Slots from kArmourSlots upwards mean a system without armour. The highest slot in reach
        // bounds the loop below.
        if (slot < kArmourSlots) highestSlot = std::max(highestSlot, slot);
    }

    for (int j = 0; j <= highestSlot; ++j) {
        // Damage is averaged over the systems that share the slot, including those that took none,
        // so armour covering many systems wears more slowly.
        int64_t sumK = 0, sumE = 0;
        int n = 0;
        for (int t = 0; t < systems.count; ++t) {
            if (systems.words[t][0] != j) continue;
            sumK += mech[t];
            sumE += ener[t];
            ++n;
        }
        if (n == 0) continue;
        const int64_t avgK = sumK / n, avgE = sumE / n;
        // The header is packed: its words are read and written by value.
        const int32_t kineticCapacity = systems.header.mechanical[j], energyCapacity = systems.header.energy[j];
        // A worn-out slot (capacity 0 or less) absorbs nothing.
        int64_t c = 0;
        // Both kinds of damage add to one share, in units of 1/8192, that is taken from both
        // capacities, so an energy hit wears the mechanical armour too.
        if (avgK != 0 && kineticCapacity > 0) c += std::min<int64_t>(8192, avgK * 8192 / kineticCapacity);
        if (avgE != 0 && energyCapacity > 0) c += std::min<int64_t>(8192, avgE * 8192 / energyCapacity);
        // With a capacity of 1000 and kinetic damage of 400 and 100 on two systems, the average is
        // 250 and the share 2048. The armour absorbs 250 and drops to 750, and the systems are
        // left with 150 and 0. The limit is needed because the share can reach twice 8192.
        const int64_t absorbedK = kineticCapacity > 0 ? std::min<int64_t>(kineticCapacity, kineticCapacity * c / 8192) : 0;
        const int64_t absorbedE = energyCapacity > 0 ? std::min<int64_t>(energyCapacity, energyCapacity * c / 8192) : 0;
        systems.header.mechanical[j] = static_cast<int32_t>(kineticCapacity - absorbedK);
        systems.header.energy[j] = static_cast<int32_t>(energyCapacity - absorbedE);
        for (int t = 0; t < systems.count; ++t) {
            if (systems.words[t][0] != j) continue;
            mech[t] = static_cast<int32_t>(std::max<int64_t>(mech[t] - absorbedK, 0));
            ener[t] = static_cast<int32_t>(std::max<int64_t>(ener[t] - absorbedE, 0));
        }
    }

    int result = 0;
    if (nearestKey >= 0 && nearestKey < systems.count) {
        // Hull is lost to what got through the armour of the nearest system: 4096 kinetic and 1024
        // energy cost 10 points. If the nearest key lies beyond the block's systems, the hull is
        // not touched here.
        const int64_t h = (int64_t{mech[nearestKey]} + ener[nearestKey]) / 512;
        const int32_t hull = o.base.v[kSvHull];
        if (o.kind == 47) {
            const int64_t floor = int64_t{o.base.v[kSvMaxHull]} / 6;
            if (hull >= floor) o.base.v[kSvHull] = Clamp32(std::max<int64_t>(hull - h, floor - 1));
        } else if (h < o.current.v[kSvHull]) {
            o.base.v[kSvHull] = Clamp32(hull - h);
        } else {
            o.base.v[kSvHull] = 0;
            result = 1;
        }
    }

    for (const DamagePoint& p : points) {
        const int32_t t = p.key;
        if (t < 0 || t >= systems.count) continue;
        // On kind 47 turrets are the only systems that wear.
        if (o.kind == 47 && p.type != kPointTurret) continue;
        const int condition = systems.words[t][1];
        if (condition == 0) continue;
        // The sensitivity byte is a factor in 4096ths: 8192 at a sensitivity of 100 comes to 200
        // points of condition.
        int64_t m = int64_t{mech[t]} * systems.words[t][2] / 4096;
        const int64_t en = int64_t{ener[t]} * systems.words[t][3] / 4096;
        if (o.gadgetCount != 0) m = DamageGadgetsAtPoint(o, t, Clamp32(m), Clamp32(en));
        if (m < condition) {
            systems.words[t][1] = static_cast<uint8_t>(condition - m);
            // The player is told of damage above 10 points that leaves the system below 70, so
            // light wear causes no messages.
            if (o.kind == 0 && m > 10 && systems.words[t][1] < 70) {
                char name[64];
                GetSystemPointName(o.modelId, t, name, sizeof name);
                Outputs().HudMessage(o, kHudSystemDamaged, name);
            }
        } else {
            KnockOutSystem(o, systems, p, nodeCount);
        }
    }
    // The object's own block has held the old values up to here; an early return added above this
    // line would lose the armour and condition changes.
    systems.Store();
    return result;
}

void DestroySystemPoint(GalObj& o, int32_t key) {
    SystemsCopy systems;
    if (!systems.Load(o) || key < 0 || key >= systems.count) return;
    std::vector<DamagePoint> points;
    const int nodeCount = damage_detail::CollectDamagePoints(o.modelId, points);
    for (const DamagePoint& p : points) {
        // Points on the root node and systems that are already out are passed over, so the call
        // then changes nothing.
        if (p.node == 0 || p.key != key || systems.words[key][1] == 0) continue;
        KnockOutSystem(o, systems, p, nodeCount);
        break;
    }
    systems.Store();
}

void ArmourAndSystemConditions(const GalObj& object, uint8_t armour[20], uint8_t systems[20]) {
    // Cleared first, so an object without a systems block reports 0 throughout.
    std::memset(armour, 0, 20);
    std::memset(systems, 0, 20);
    SystemsCopy copy;
    if (!copy.Load(object)) return;
    for (int j = 0; j < kArmourSlots; ++j) {
        const int64_t total = copy.header.total[j];
        // Both capacities together are set against the slot's total: 300 and 150 of 600 give 75
        // percent. A slot without a total shows 0, which also avoids a division by zero.
        const int64_t left = int64_t{copy.header.mechanical[j]} + copy.header.energy[j];
        armour[j] = total > 0 ? static_cast<uint8_t>(std::clamp<int64_t>(left * 100 / total, 0, 100)) : 0;
    }
    for (int i = 0; i < std::min(copy.count, 20); ++i) systems[i] = std::min<uint8_t>(copy.words[i][1], 100);
}

// ---- immobilising hits ------------------------------------------------------------------------

int ApplyImmobilizeHit(GalObj& s, GalObj* attacker, int strength) {
    const uint8_t kind = s.kind;
    if (kind != 0 && kind != 1 && kind != 43 && kind != 47 && kind != 56) return 0;
    if (attacker && SameTeam(s, *attacker)) return 0;
    // A ship without a usable pilot block has nowhere to keep its count, so each hit starts again
    // from 0.
    PilotCommon* pilot = LockPilotBlock(s);
    int32_t counter = pilot ? int32_t{pilot->immobilizeHits} : 0;
    const bool player = kind == 0;
    // The check reads the counter by reference and is used twice, before and after this hit is
    // added.
    auto over = [&] {
        // For other ships the limit grows with difficulty: at 50 it is 8 hits, and it does not
        // fall below 1.
        if (!player) return counter >= std::max(1, static_cast<int>(LiveSettings().game_difficulty * 0.16));
        const bool npcAttacker = attacker && IsNpcShipKind(attacker->kind);
        // A player ship needs a count of 16, so four hits of strength 100 from zero. Hits that are
        // not from an NPC ship stop it only if the setting allows that.
        return counter > 15 && (LiveSettings().net_player_immobilize != 0 || npcAttacker);
    };
    const bool wasImmobilised = s.immobilised != 0;
    // A count at the limit on a ship that is moving again is left from an earlier stop, so it
    // starts over. Otherwise the next hit would stop the ship at once.
    if (!wasImmobilised && over()) counter = 0;
    const bool capital = KindClassOf(kind) == kClassCapitalShip;
    // Strength 50 counts 1, or nothing on a capital ship; strength 100 counts 4, or 1 on a capital
    // ship. Other strengths add nothing.
    if (strength == 50) {
        if (!capital) counter += 1;
    } else if (strength == 100) {
        counter += capital ? 1 : 4;
    }
    // Written back before the release, after which the pointer must not be used.
    if (pilot) pilot->immobilizeHits = counter;
    ReleasePilotBlock(s, pilot);
    if (over()) {
        if (s.gadgetsHandle != 0 && s.gadgetCount != 0) {
            auto* entries = static_cast<GadgetEntry*>(DREXL_RequestHandle(s.gadgetsHandle, kDrexlMustExist));
            if (entries) {
                const int count = std::min<int>(s.gadgetCount, DREXL_HandleSize(s.gadgetsHandle) / int(sizeof(GadgetEntry)));
                for (int i = 0; i < count; ++i)
                    if (entries[i].kind == kGkEngine || entries[i].kind == kGkThruster) entries[i].condition = 0;
                DREXL_UnRequest(entries);
            }
        }
        if (capital)
            if (const auto stop = GetTickServices().stopCapitalRepair) stop(s);
        // The event is sent when the ship stops, not again for hits while it lies still. Kind 43
        // with marines aboard sends 7, other ships 2.
        if (!wasImmobilised)
            if (const auto queue = GetDamageServices().queueWorldEvent)
                queue(kind == 43 && CountGadgetsOfType(s, kMarinesGadgetType) > 0 ? 7 : 2, s);
        s.immobilised = 1;
        s.yawRate = s.pitchRate = s.rollRate = 0;
        return 1;
    }
    // A hit that does not stop the ship still slows its turning by 1000 on each axis without
    // reversing it: 1500 becomes 500, 600 becomes 0 and -1500 becomes -500.
    auto toward = [](int16_t r) -> int16_t {
        if (r > 0) return static_cast<int16_t>(std::max(0, r - 1000));
        return static_cast<int16_t>(std::min(0, r + 1000));
    };
    s.yawRate = toward(s.yawRate);
    s.pitchRate = toward(s.pitchRate);
    s.rollRate = toward(s.rollRate);
    return 0;
}

// ---- broken-off parts -------------------------------------------------------------------------

GalObj* SpawnDetachedPart(GalObj& ship, int part, const int32_t offset[3], int partCount) {
    GalObj* piece = NewObject(&ship.position, kDetachedPartKind, -1);
    if (!piece) return nullptr;
    CopyObjectMotion(*piece, ship);
    piece->characterIndex = 0xFFFF;
    piece->ownerCharacter = 0xFFFF;
    piece->modelId = ship.modelId;
    piece->resendFlag = 1;
    uint16_t handle = 0;
    // The piece shares the ship's model and shows its one part through this state block. If the
    // block cannot be made, the piece is still spawned, without a state.
    if (auto* state = static_cast<ModelState*>(DREXL_NewHandle(&handle, sizeof(ModelState)))) {
        std::memset(state, 0, sizeof(ModelState));
        state->part = part;
        state->presentMask = 0xFFFFFFFFu;
        DREXL_UnRequest(state);
        piece->modelStateHandle = handle;
    }
    // The part's offset is in model axes; it is turned into world axes here for both the position
    // and the velocity.
    Vector32 o{offset[0], offset[1], offset[2]};
    UnrotateVectorByAngles(o, ship.orientation);
    // Places the piece slightly further out than the part sat: an offset of 256 becomes 300.
    const int32_t move[3] = {Clamp32(int64_t{o.x} * 300 / 256), Clamp32(int64_t{o.y} * 300 / 256),
                             Clamp32(int64_t{o.z} * 300 / 256)};
    AddUnitsToPosition(piece->position, move);
    // The previous position follows the move, so the piece does not seem to have crossed the ship
    // during the step. The neighbours are updated after that, from its final place.
    piece->prevPosition = piece->position;
    UpdateNeighbours(piece);
    // The part's own offset sets the direction and strength of the push, so pieces fly outwards
    // and those far from the centre leave faster.
    piece->velocity[0] = Clamp32(int64_t{piece->velocity[0]} + int64_t{o.x} * 25);
    piece->velocity[1] = Clamp32(int64_t{piece->velocity[1]} + int64_t{o.y} * 25);
    piece->velocity[2] = Clamp32(int64_t{piece->velocity[2]} + int64_t{o.z} * 25);
    piece->radius = GetModelRadius(ship.modelId, part);
    piece->base.v[kSvHull] = piece->base.v[kSvMaxHull] = 30;
    piece->base.v[kSvMass] = 30;
    piece->base.v[kSvConcealment] = piece->base.v[kSvConcealment2] = 3072;
    // The ship's blast values are shared out by the number of parts, so 1200 over 4 parts gives
    // 300 each. The minimum of 1 avoids a division by zero.
    const int32_t n = std::max(partCount, 1);
    piece->base.v[kSvBlastRange] = ship.current.v[kSvBlastRange] / n;
    piece->base.v[kSvBlastKinetic] = ship.current.v[kSvBlastKinetic] / n;
    piece->base.v[kSvBlastEnergy] = ship.current.v[kSvBlastEnergy] / n;
    // The counter starts at a random value from 12 to 267, so pieces of one ship do not run in
    // step.
    SetTailI16(*piece, kTailCounter, static_cast<int16_t>((SimRandom().Next() & 255) + 12));
    // The piece spins about one random axis, at a rate from -1024 to 1023.
    const int axis = SimRandom().Next() % 3;
    const int16_t rate = static_cast<int16_t>((SimRandom().Next() & 0x7FF) - 1024);
    piece->yawRate = piece->pitchRate = piece->rollRate = 0;
    if (axis == 0) piece->yawRate = rate;
    else if (axis == 1) piece->pitchRate = rate;
    else piece->rollRate = rate;
    // Copied last, so that the current values include the base values set above.
    piece->current = piece->base;
    return piece;
}

void DetachBrokenParts(GalObj& o) {
    if (o.modelId < 0) return;
    // An object without a state block gets one with every part marked present, because the mask is
    // read and changed below.
    if (o.modelStateHandle == 0) {
        uint16_t handle = 0;
        auto* state = static_cast<ModelState*>(DREXL_NewHandle(&handle, sizeof(ModelState)));
        if (!state) return;
        std::memset(state, 0, sizeof(ModelState));
        state->presentMask = 0xFFFFFFFFu;
        DREXL_UnRequest(state);
        o.modelStateHandle = handle;
    }
    if (o.radius > 200 && o.modelId != 592 && o.modelId != 700 && o.modelId != 704)
        SpawnDebrisBurst(o.radius / 100, o.radius, o.position, o.velocity);
    auto* state = static_cast<ModelState*>(DREXL_RequestHandle(o.modelStateHandle, kDrexlMustExist));
    if (!state) return;
    // The values are copied out and the block released before pieces are spawned, since spawning
    // creates objects and handles of its own.
    const int32_t part = state->part;
    const uint32_t mask = state->presentMask;
    DREXL_UnRequest(state);
    // Part 0 is the whole model. A piece that is itself a broken-off part does not break up
    // further here.
    if (part == 0) {
        const std::vector<damage_detail::ModelChild> children = damage_detail::RootChildren(o.modelId);
        // A child whose bit is clear has already gone and is not spawned again. The mask has 32
        // bits, so higher nodes cannot be looked up in it.
        for (const auto& child : children)
            if (child.node > 0 && child.node < 32 && ((mask >> child.node) & 1u))
                SpawnDetachedPart(o, child.node, child.offset, child.nodeCount);
    }
    if (auto* s = static_cast<ModelState*>(DREXL_RequestHandle(o.modelStateHandle, kDrexlMustExist))) {
        // Leaves the root alone present, so a second call finds no children to break off.
        s->presentMask = 1;
        DREXL_UnRequest(s);
    }
}

namespace damage_detail {

std::vector<ModelChild> RootChildren(int32_t modelId) {
    std::vector<ModelChild> out;
    if (modelId < 0 || modelId > 0xFFFF) return out;
    const uint32_t id = static_cast<uint32_t>(ModelResourceId(modelId)) | kResMayBeMissing;
    if (!DREXL_ResourceExists(id)) return out;
    const Lu_Model* model = LockModel(id);
    if (!model) return out;
    const int nodes = static_cast<int>(model->nodeCount);
    Lu_ModelNodeIterator it;
    it.reset();
    it.start(model);
    // Child links are node numbers in iterator order, so the nodes are listed first to look them
    // up by number.
    std::vector<const Lu_ModelNode*> chain;
    while (const Lu_ModelNode* n = it.next()) chain.push_back(n);
    if (!chain.empty()) {
        const Lu_ModelNode* root = chain[0];
        const uint32_t* children = root->getChildren();
        for (uint32_t i = 0; i < root->childCount; ++i) {
            const uint32_t c = children[i];
            // Skips a link to the root itself and numbers beyond the nodes that were read.
            if (c == 0 || c >= chain.size()) continue;
            ModelChild child;
            child.node = static_cast<int>(c);
            // This is the node count of the whole model, by which SpawnDetachedPart divides the
            // blast values.
            child.nodeCount = nodes;
            child.offset[0] = static_cast<int32_t>(chain[c]->position.x);
            child.offset[1] = static_cast<int32_t>(chain[c]->position.y);
            child.offset[2] = static_cast<int32_t>(chain[c]->position.z);
            out.push_back(child);
        }
    }
    // The node pointers belong to the locked model; the offsets have been copied by now, so the
    // result outlives the lock.
    UnlockModel(model);
    return out;
}

}  // namespace damage_detail
