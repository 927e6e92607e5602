// Steps 1 and 3 to 7 of the universe tick: separation, neighbour refresh, impacts and the arena
// box, motion and rotation, docking attachment and deaths.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/orientation_turn.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/tick.h"
#include "universe/tick_steps.h"

namespace tick {
namespace {

constexpr int kGadgetEntrySize = 30;
constexpr int kGadgetMomentaryOffset = 7;
constexpr int kGadgetPowerOffset = 12;
// Systems block: the point count byte, then 4 bytes per system (armour slot, condition, ...).
constexpr int kSystemsCountOffset = 260;
constexpr int kSystemsEntriesOffset = 261;
constexpr int kMaxSystems = 64;
// A separation that still finds a contact after this many pushes gives up for this tick, so a
// test that never clears cannot hang the server.
constexpr int kMaxSeparationPushes = 256;

// Momentary gadgets lose their power at the start of every tick.
void PowerDownMomentaryGadgets(GalObj* o) {
    if (o->gadgetCount == 0 || o->gadgetsHandle == 0) return;
    auto* block = static_cast<uint8_t*>(DREXL_RequestHandle(o->gadgetsHandle, kDrexlMustExist));
    if (!block) return;
    const int fit = DREXL_HandleSize(o->gadgetsHandle) / kGadgetEntrySize;
    const int count = std::min<int>(o->gadgetCount, fit);
    for (int i = 0; i < count; ++i) {
        uint8_t* entry = block + i * kGadgetEntrySize;
        if (entry[kGadgetMomentaryOffset] != 0) entry[kGadgetPowerOffset] = 0;
    }
    DREXL_UnRequest(block);
}

// Damaged systems of a seen object spark now and then.
void SparkDamagedSystems(GalObj* o, int32_t step) {
    auto* block = static_cast<const uint8_t*>(DREXL_RequestHandle(o->systemsHandle, kDrexlMustExist));
    if (!block) return;
    const int32_t size = DREXL_HandleSize(o->systemsHandle);
    int count = size > kSystemsCountOffset ? block[kSystemsCountOffset] : 0;
    count = std::min(count, kMaxSystems);
    count = std::min(count, std::max(0, (size - kSystemsEntriesOffset) / 4));
    const int32_t divisor = std::max<int32_t>(step, 1);
    for (int i = 0; i < count; ++i) {
        const int condition = block[kSystemsEntriesOffset + 4 * i + 1];
        if (condition >= 30) continue;
        if ((SimRandom().Next() & 0x7FF) / divisor < 30 - condition) Outputs().ObjectSound(*o, i);
    }
    DREXL_UnRequest(block);
}

bool SamePosition(const UniversePosition& a, const UniversePosition& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void AddOffset(UniversePosition& p, const int32_t offset[3]) { AddUnitsToPosition(p, offset); }

// The arena box applies in a bounded deathmatch and in every hockey game.
bool ArenaBoxApplies() {
    const SettingsBlock& s = LiveSettings();
    if (s.game_type != 0) return false;
    return (s.game_melee_type == 0 && s.game_deathmatch_arena == 0) || s.game_melee_type == 1;
}

bool IsArenaKind(uint8_t kind) { return kind == 0 || kind == 1 || kind == 42 || kind == 47 || kind == 56; }

}  // namespace

void PushAlongX(GalObj* o, int64_t extra) {
    int64_t d = static_cast<int64_t>(SimRandom().Next()) + 8000 + extra;
    d = std::clamp<int64_t>(d, INT32_MIN, INT32_MAX);
    AddUnitsToAxis(o->position.x, static_cast<int32_t>(d));
    UpdateNeighbours(o);
    if (o->kind == 0) Outputs().FlushClientModels(*o);
    o->prevPosition = o->position;
}

void SeparateAndClean(ObjectRegistry* universe) {
    const TickServices& svc = GetTickServices();
    ObjectIterator it(universe, kGroupS | kGroupO);
    while (GalObj* o = it.Next()) {
        const ObjectKindInfo& info = KindInfo(o->kind);
        // Only objects that have just come into a player's view are pulled apart here; the
        // collision pass handles the rest.
        if (o->graceCountdown == 0 && o->seen == 1 && info.collisionMode == kCollisionSolid && o->dockingState != 6) {
            if (IsNpcShipKind(o->kind)) {
                SetCurrentObject(o);
                if (svc.testLookAhead && svc.testLookAhead(*o)) o->velocity[0] = o->velocity[1] = o->velocity[2] = 0;
                SetCurrentObject(nullptr);
            }
            if (info.kindClass < kClassBase && o->kind != 15 && o->kind != 62 && svc.testContact) {
                for (int push = 0; push < kMaxSeparationPushes && svc.testContact(*o); ++push) {
                    PushAlongX(o, o->radius);
                    PushAwayFromGates(o);
                }
            }
        }
        PowerDownMomentaryGadgets(o);
        std::memset(&o->additions, 0, sizeof o->additions);
        o->thrustIndicator = 0;
    }
}

void RefreshNeighbours(ObjectRegistry* universe) {
    const int32_t step = Sim().step;
    const StillUniverseScope still;  // refreshes change registries only
    ObjectIterator it(universe, kGroupO);
    while (GalObj* o = it.Next()) {
        if (o->neighbourCountdown > step) o->neighbourCountdown = static_cast<uint16_t>(o->neighbourCountdown - step);
        else UpdateNeighbours(o);
        o->prevPosition = o->position;
    }
}

void ImpactsAndArena(ObjectRegistry* universe) {
    const TickServices& svc = GetTickServices();
    const bool arena = ArenaBoxApplies();
    if (svc.planetImpactsBegin) svc.planetImpactsBegin();
    ObjectIterator it(universe, kGroupO);
    while (GalObj* o = it.Next()) {
        if (!IsArenaKind(o->kind)) continue;
        if (svc.planetImpact) svc.planetImpact(*o);
        if (!arena) continue;
        // Without an arena centre there is no box to keep to.
        const GalObj* centre = universe->Find(kArenaCentreId);
        if (!centre) continue;
        int32_t r[3];
        if (!RelativeVector(r, o->position, centre->position)) continue;
        BoundingBox(o, kArenaSizeX, centre->position, kArenaSizeYZ, kArenaSizeYZ);
    }
    if (svc.planetImpactsEnd) svc.planetImpactsEnd();
}

void Motion(ObjectRegistry* universe) {
    const int32_t step = Sim().step;
    const int32_t before = Sim().stepBefore;
    ObjectIterator it(universe, kGroupO);
    while (GalObj* o = it.Next()) {
        if (KindClassOf(o->kind) >= kClassBase) continue;
        o->distressFlag = 0;  // a distress beacon that is on sets it again
        if (o->countdown != 0) o->countdown = std::max<int32_t>(o->countdown - step, 0);
        AddVelocityStep(o->position, o->velocity, before);
        o->prevOrientation = o->orientation;
        const bool turning = o->yawRate != 0 || o->pitchRate != 0 || o->rollRate != 0;
        if (o->dockingState < 5 && turning && !o->immobilised && o->kind != 41) {
            Orientation delta{static_cast<uint16_t>(o->yawRate * before), static_cast<uint16_t>(o->pitchRate * before),
                              static_cast<uint16_t>(o->rollRate * before)};
            TurnOrientation(delta, o->orientation);
        }
        if (o->seen != 0 && o->systemsHandle != 0) SparkDamagedSystems(o, step);
    }
}

void DockingAttachment(ObjectRegistry* universe) {
    const TickServices& svc = GetTickServices();
    ObjectIterator it(universe, kGroupO);
    while (GalObj* o = it.Next()) {
        GalObj* host = GetObjectByUniqueId(o->dockedAt);
        if (!host) continue;
        if (o->dockingState < 5 && IsNpcShipKind(host->kind) && svc.recordDockingShip) svc.recordDockingShip(*host, *o);
        if (o->dockingState > 4) {
            o->position = host->position;
            if (o->dockingState == 5 && o->seen != 0)
                o->orientation = svc.dockedOrientation ? svc.dockedOrientation(*o, *host) : host->orientation;
            int32_t offset[3];
            if (svc.pointOffset && svc.pointOffset(*host, o->dockingPointKey, host->orientation, offset))
                AddOffset(o->position, offset);
            // The ship's own port sits on the host's point: its centre lies the port's offset
            // back from there.
            if (o->dockingState == 5 && svc.dockingPortOffset && svc.dockingPortOffset(*o, offset)) {
                const int32_t back[3] = {-offset[0], -offset[1], -offset[2]};
                AddOffset(o->position, back);
            }
            std::memcpy(o->velocity, host->velocity, sizeof o->velocity);
            if (o->kind == 0 && !SamePosition(o->position, o->prevPosition) && svc.baseScreenOpen &&
                svc.baseScreenOpen(*o))
                Outputs().FlushClientModels(*o);
        }
    }
}

void Deaths(ObjectRegistry* universe) {
    const TickServices& svc = GetTickServices();
    // Objects already handed to destruction in this pass; one that survives it (a destruction
    // that leaves the object in place) is not destroyed again, so the restarting walk ends.
    std::vector<uint32_t> ended;
    for (bool restart = true; restart;) {
        restart = false;
        ObjectIterator it(universe, kGroupO);
        while (GalObj* o = it.Next()) {
            if (o->base.v[kSvHull] >= 1) continue;
            const uint32_t id = o->uniqueId;  // by value: the record is packed
            if (std::find(ended.begin(), ended.end(), id) != ended.end()) continue;
            ended.push_back(id);
            if (o->kind == 0 && svc.removeFromPlayerStorage) svc.removeFromPlayerStorage(*o);
            if (svc.objectDestroyedWatches) svc.objectDestroyedWatches(*o);
            if (svc.destroyObject) {
                svc.destroyObject(*o);
            } else {
                Outputs().Death(*o, o->lastAttacker);
                RemoveObject(o);
            }
            restart = true;
            break;
        }
    }
}

}  // namespace tick

void PushAwayFromGates(GalObj* object) {
    ObjectRegistry* own = NeighbourRegistryOf(object);
    if (!own) return;
    ObjectIterator it(own, kGroupS);
    while (GalObj* gate = it.Next()) {
        if (KindClassOf(gate->kind) != kClassGate) continue;
        int32_t r[3];
        if (!RelativeVector(r, gate->position, object->position)) continue;
        const int64_t reach = static_cast<int64_t>(gate->radius) + object->radius;
        if (ApproxLength3D(r[0], r[1], r[2]) < reach) tick::PushAlongX(object, reach);
    }
}
