// The destruction of an object in its fixed order, the pods it drops, the references every
// other object drops, and the installation of the damage services.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/langtext.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "story/services.h"
#include "universe/flight/damage.h"
#include "universe/flight/damage_internal.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/munitions.h"
#include "universe/flight/pilot_client.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/ship_systems.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/solar/stations.h"
#include "universe/system_points.h"
#include "universe/tick.h"
#include "universe/tick_services.h"

namespace {

// Takes a dying object out of the game while the rest of the universe still sees it whole.
// DestroyObject is the spine: it settles contracts and standing, makes other objects drop their
// references, then hits the neighbours, scatters pods, credits the kill, moves a player's pilot
// state into a marker and finally removes the record. Order matters because later steps consume
// what earlier ones read: the marker step takes the ship's character index and pilot block, so
// scoring and the score list unsubscription come before it. The helpers work on lists of object
// pointers collected from the registry, and service entries reached through the damage services
// are tested before use, so an unfilled one is skipped.
constexpr uint32_t kMessageTextGroup = 10132;
constexpr uint32_t kGadgetTextGroup = 675;
constexpr int16_t kShrapnelFirstType = 94;
constexpr int16_t kBoardingDeviceType = 219;
constexpr int32_t kGadgetKindNoDrop = 42;

// Decides whose death is announced and scored; AnnounceKill is the one caller.
bool IsShipKind(uint8_t kind) { return kind == 0 || kind == 1 || kind == 47 || kind == 56; }

// A text of a group, or the identifier itself when the group is not in the archives.
std::string Text(uint32_t group, const char* identifier) {
    // The existence test comes first so that absent text archives yield the identifier as visible
    // text. GetLanguageText hands back a block that is freed here after copying.
    if (!DREXL_ResourceExists(TextGroupResource(group) | kResMayBeMissing)) return identifier;
    char* text = GetLanguageText(group, identifier);
    if (!text) return identifier;
    std::string out(text);
    DREXL_Free(text);
    return out;
}

std::string NameOf(const GalObj& o) {
    // One byte more than is copied, so a name that fills all 30 bytes without a terminator still
    // ends.
    char name[31];
    std::memcpy(name, o.name, 30);
    name[30] = 0;
    return name;
}

// Collects the pointers into a list of its own, so callers can change objects while walking it.
// Without a universe registry the list is empty and the callers' loops do nothing.
std::vector<GalObj*> AllObjects(int32_t groups = kGroupAll) {
    std::vector<GalObj*> out;
    if (ObjectRegistry* u = UniverseRegistry()) CollectObjects(u, groups, out);
    return out;
}

// A solid object other than the pod that the pod overlaps.
bool OverlapsSolid(const GalObj& pod) {
    // Compares centre distance with the sum of the radii, and touching does not count: with radii
    // 300 and 200, a distance of 499 overlaps and 500 does not. The sum is 64-bit so that huge
    // radii cannot wrap. Objects for which no relative vector can be formed are skipped.
    for (GalObj* o : AllObjects()) {
        if (o == &pod || KindCollisionMode(o->kind) != kCollisionSolid) continue;
        int32_t v[3];
        if (!RelativeVector(v, o->position, pod.position)) continue;
        if (int64_t{ApproxLength3D(v[0], v[1], v[2])} < int64_t{o->radius} + pod.radius) return true;
    }
    return false;
}

// Pushes a new pod along x until it is free of solid objects; after kPodPushTries it stays.
void PushPodFree(GalObj& pod) {
    // The overlap is tested again before each push, so a pod that starts free is not moved at all.
    // Each push is a random draw plus the pod's radius plus 8000, capped at INT32_MAX.
    for (int tries = 0; tries < kPodPushTries && OverlapsSolid(pod); ++tries) {
        const int32_t push[3] = {static_cast<int32_t>(std::min<int64_t>(
                                     int64_t{SimRandom().Next()} + pod.radius + 8000, INT32_MAX)),
                                 0, 0};
        AddUnitsToPosition(pod.position, push);
        UpdateNeighbours(&pod);
        // The previous position follows the jump, so the two do not differ by the push. The
        // neighbour registration is updated for the same reason, as the pod now lies elsewhere.
        pod.prevPosition = pod.position;
        PushAwayFromGates(&pod);
    }
}

// Each axis is drawn on its own and scaled by the radius: for radius 1000 a draw of 0 gives -1000,
// 16384 gives 0 and 24576 gives 500. The offsets therefore fill a cube around the centre, not a
// sphere.
void RandomOffset(const GalObj& x, int32_t out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<int32_t>((int64_t{SimRandom().Next()} - 16384) * x.radius / 16384);
}

// The random offset serves twice, as the starting place and, times four, as extra speed, so pods
// fly outward from the wreck. An offset of 300 on an axis adds 1200 to that axis of the velocity;
// the sum is clamped to the 32-bit range. Returns null when no pod could be created.
GalObj* DropPod(GalObj& x, int16_t model, const std::string& name) {
    int32_t offset[3];
    RandomOffset(x, offset);
    GalObj* pod = CreateCargoPod(x, offset, 1, model, name.c_str(), -1);
    if (!pod) return nullptr;
    for (int i = 0; i < 3; ++i)
        pod->velocity[i] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{pod->velocity[i]} + int64_t{offset[i]} * 4,
                                                                    INT32_MIN, INT32_MAX));
    pod->resendFlag = 1;
    return pod;
}

// The bay class of a gadget entry's bay (0 when the bay is not in the list).
uint8_t BayClassOf(const GalObj& x, int bay) {
    if (x.baysHandle == 0 || bay >= x.bayCount) return 0;
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(x.baysHandle, kDrexlMustExist));
    if (!bays) return 0;
    // The count is the smaller of the recorded bay count and what the block really holds, so a
    // stale count cannot lead to a read past its end. The 0 returned for an unknown bay makes its
    // gadget drop at the rarer odds.
    const int count = std::min<int>(x.bayCount, DREXL_HandleSize(x.baysHandle) / int(sizeof(BayRecord)));
    const uint8_t c = bay < count ? bays[bay].bayClass : 0;
    DREXL_UnRequest(bays);
    return c;
}

// The spy probe's last words: the judging of its attacker by what the probe's channels reached.
void SpyProbeGone(GalObj& probe) {
    // A probe without an owner, or whose last attacker is gone or has no character, changes no
    // attitudes.
    if (probe.ownerCharacter == kNoCharacter) return;
    GalObj* attacker = GetObjectByUniqueId(probe.lastAttacker);
    if (!attacker || attacker->characterIndex == kNoCharacter) return;
    for (GalObj* o : AllObjects(kGroupS | kGroupO)) {
        if (o == &probe || o->characterIndex == kNoCharacter) continue;
        bool heard = false;
        // Channels 12..15 receive the sensors, 8..11 transmit them.
        for (int r = 12; r < 16 && !heard; ++r) {
            // One transmitting probe channel on the same frequency as one receiving channel of the
            // observer is enough. For example, probe channel 9 and observer channel 13, both on
            // and both at frequency 7, count as heard.
            if (!o->channels[r].on) continue;
            for (int t = 8; t < 12 && !heard; ++t)
                heard = probe.channels[t].on && probe.channels[t].frequency == o->channels[r].frequency;
        }
        int delta = 0;
        // An observer that was receiving the probe thinks 5 less of the attacker, at any distance.
        // One that was not receiving it thinks 5 more, but only within 500000 units; farther away
        // nothing changes.
        if (heard) {
            delta = -5;
        } else {
            int32_t v[3];
            if (RelativeVector(v, o->position, probe.position) && ApproxLength3D(v[0], v[1], v[2]) <= 500000) delta = 5;
        }
        if (delta != 0) AddObjectAttitude(o, attacker, delta, -100, 100, 0);
    }
}

// Every object that references the object (docked ships, gates, graces, owners) lets go.
void ReleaseReferences(GalObj& x) {
    const uint32_t id = x.uniqueId;
    const uint16_t character = x.characterIndex;
    for (GalObj* o : AllObjects()) {
        if (o == &x) continue;
        if (o->dockedAt == id) {
            // Docking states 5 and up, kDockingLeaving (6) included, cost the docked object its
            // base hull; states up to 4 are merely set free. The test must come before the state
            // is cleared below.
            if (o->dockingState > 4) {
                DebugTrace("Ship %d died while docked.\n", int(o->id));
                o->base.v[kSvHull] = 0;
            }
            o->dockingState = 0;
            o->dockedAt = 0;
        }
        // NPC ships and bases that recorded the object as docking at them forget it.
        if (IsNpcShipKind(o->kind) || KindClassOf(o->kind) == kClassBase) {
            if (AIRecord* r = LockAIRecord(o)) {
                if (r->dockingGuest == id) r->dockingGuest = 0;
                ReleaseAIRecord(r);
            }
        }
        if (o->headingGate == id) o->headingGate = 0;
        if (o->graceObject == id) {
            o->graceObject = 0;
            o->graceCountdown = 0;
        }
        // Ownership goes by character index, not by object id. The guard keeps a dying object
        // without a character from matching every object that has no owner.
        if (character != kNoCharacter && o->ownerCharacter == character) o->ownerCharacter = kNoCharacter;
    }
}

// The kill announcement and the score of the killer (or of a ship that killed itself).
void AnnounceKill(GalObj& x) {
    // Whoever named the victim as its last attacker forgets it.
    for (GalObj* o : AllObjects())
        if (o != &x && o->lastAttacker == x.uniqueId) o->lastAttacker = 0;
    // The attacker references above are cleared for every kind of victim; only ships go on to the
    // announcement and the score.
    if (!IsShipKind(x.kind)) return;
    const int32_t type = LiveSettings().game_type;
    const bool announce = type == 0 || type == 3;
    const uint32_t last = x.lastAttacker;
    if (last == 0) return;
    const std::string victim = NameOf(x);
    // A ship that is its own last attacker loses a point. Otherwise the killer gains one, provided
    // its object still exists; if it is gone, the kill is neither announced nor scored.
    if (last == x.uniqueId) {
        if (announce) Outputs().CommToPlayers(x, damage_detail::FillNames(Text(kMessageTextGroup, "SelfKillAnn"), victim.c_str(), nullptr).c_str());
        if (x.characterIndex != kNoCharacter) Outputs().Score(x.characterIndex, -1);
    } else if (GalObj* killer = GetObjectByUniqueId(last)) {
        const std::string name = NameOf(*killer);
        // The killer is the speaker, and the names fill the text in the order killer, victim. Game
        // types 0 and 3 announce; the score changes in every type.
        if (announce)
            Outputs().CommToPlayers(*killer, damage_detail::FillNames(Text(kMessageTextGroup, "KillAnn"), name.c_str(), victim.c_str()).c_str());
        if (killer->characterIndex != kNoCharacter) Outputs().Score(killer->characterIndex, +1);
    }
}

// The dead-player marker 10 radii behind the ship, holding the pilot state.
GalObj* LeaveMarker(GalObj& x, uint16_t character) {
    Vector32 forward{0, 0, 512};
    UnrotateVectorByAngles(forward, x.orientation);
    // The forward vector has length 512, so dividing by 512 turns it into a pure direction. With
    // radius 300 and forward (0, 0, 512), back is 3000 and the offset is (0, 0, -3000). The
    // products are 64-bit because length times distance can outgrow 32 bits.
    const int64_t back = int64_t{x.radius} * 10;
    const int32_t offset[3] = {static_cast<int32_t>(-int64_t{forward.x} * back / 512),
                               static_cast<int32_t>(-int64_t{forward.y} * back / 512),
                               static_cast<int32_t>(-int64_t{forward.z} * back / 512)};
    UniversePosition at = x.position;
    AddUnitsToPosition(at, offset);
    GalObj* marker = NewObject(&at, kDeadPlayerMarkerKind, -1);
    if (!marker) return nullptr;
    CopyObjectMotion(*marker, x);
    std::memcpy(marker->name, x.name, sizeof marker->name);
    std::memcpy(marker->colours, x.colours, sizeof marker->colours);
    marker->resendFlag = 1;
    if (UniverseCharacter* c = CharacterAt(character)) {
        // The character lives on without a ship: state 1 and ship 0. This is the counterpart of
        // the state 0 that DestroyObject sets when no marker is wanted.
        c->state = 1;
        c->ship = 0;
        c->bountyTotal = 0;
        c->missionMark = 0;
    }
    x.characterIndex = kNoCharacter;
    marker->characterIndex = kNoCharacter;
    marker->ownerCharacter = kNoCharacter;
    // The pilot block changes owner here. Zeroing the ship's handle keeps two objects from holding
    // the same block when the ship is removed; after this, the pilot state can only be reached
    // through the marker.
    marker->auxHandle = x.auxHandle;
    x.auxHandle = 0;
    marker->base.v[kSvHull] = 255;
    marker->base.v[kSvMaxHull] = 100;
    marker->base.v[kSvConcealment] = marker->base.v[kSvConcealment2] = 200;
    // Copied after the base values are set, so that the current values start out equal to them.
    marker->current = marker->base;
    marker->modelId = -1;
    marker->frame = -1;
    marker->yawRate = marker->pitchRate = marker->rollRate = 0;
    if (PlayerPilotState* p = LockMarkerPilotState(marker)) {
        ClearPilotStateForMarker(*p);
        // Read before the release, since the pointer is not to be used afterwards; the clearing
        // above keeps the slot.
        const int16_t slot = p->clientSlot;
        ReleasePlayerPilotState(p);
        if (const auto fn = GetDamageServices().markerTakesSlot) fn(slot, *marker);
    }
    return marker;
}

// Works for a player ship and for a marker. Other kinds give -1, because the marker lock refuses
// them, and callers test for a slot of at least 0.
int16_t SlotOfPilot(const GalObj& o) {
    const PlayerPilotState* p = o.kind == 0 ? LockPlayerPilotState(&o) : LockMarkerPilotState(&o);
    if (!p) return -1;
    const int16_t slot = p->clientSlot;
    ReleasePlayerPilotState(p);
    return slot;
}

}  // namespace

PlayerPilotState* LockMarkerPilotState(const GalObj* marker) {
    if (!marker || marker->kind != kDeadPlayerMarkerKind || marker->auxHandle == 0) return nullptr;
    // A block smaller than a full pilot state is refused, so callers may touch every field of what
    // they get.
    if (DREXL_HandleSize(marker->auxHandle) < kPlayerPilotStateSize) return nullptr;
    return static_cast<PlayerPilotState*>(DREXL_RequestHandle(marker->auxHandle, kDrexlMustExist));
}

void ClearPilotStateForMarker(PlayerPilotState& p) {
    const int16_t slot = p.clientSlot;
    const int32_t repairCount = p.repairCount;
    RepairListEntry list[128];
    std::memcpy(list, p.repairList, sizeof list);
    uint8_t kept[5];
    std::memcpy(kept, p.nextAuxDevices, sizeof kept);
    // The wipe covers the whole structure, so whatever must survive is copied out before it and
    // put back after it. A new field that should last until the next ship needs the same two
    // steps.
    std::memset(&p, 0, sizeof p);
    p.clientSlot = slot;
    p.repairCount = repairCount;
    std::memcpy(p.repairList, list, sizeof list);
    std::memcpy(p.nextAuxDevices, kept, sizeof kept);
}

namespace damage_detail {

// Fills the placeholders by hand rather than through a printf call, so a percent sign inside a
// name is copied as it is. "%s beat %s 100%%" with A and B gives "A beat B 100%". A null name or a
// third %s adds nothing, and any other percent sign stays in the text.
std::string FillNames(const std::string& format, const char* a, const char* b) {
    std::string out;
    const char* names[2] = {a, b};
    int next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                out += next < 2 && names[next] ? names[next] : "";
                ++next;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

}  // namespace damage_detail

void DropCargoAndShrapnel(GalObj& x) {
    if (x.kind == 43 || x.kind == 47 || x.gadgetsHandle == 0 || x.gadgetCount == 0) return;
    const bool canisterModel = DREXL_ResourceExists(static_cast<uint32_t>(ModelResourceId(kCanisterModel)) | kResMayBeMissing);
    // Objects whose half radius is below the canister's leave nothing, not even shrapnel. When the
    // canister model is absent the limit is 0.
    if (x.radius / 2 < (canisterModel ? GetModelRadius(kCanisterModel, 0) : 0)) return;
    if (LiveSettings().game_type == 0) return;
    std::vector<GadgetEntry> entries(x.gadgetCount);
    // Works on a copy of the entries, so the loop does not depend on the object's gadget block
    // while pods are created and filled.
    const int n = CopyGadgetEntries(&x, entries.data(), int(entries.size()));
    const std::string canister = Text(kGadgetTextGroup, "Canister");
    std::vector<GalObj*> pods;
    for (int i = 0; i < n; ++i) {
        const GadgetEntry& e = entries[size_t(i)];
        if (e.kind == kGadgetKindNoDrop) continue;
        // A gadget in a cargo bay survives on average once in 4 draws, any other once in 16.
        // Entries of the no-drop kind are passed over before the draw and use up no random number.
        const int odds = BayClassOf(x, e.bay) == kBayCargo ? 4 : 16;
        if (SimRandom().Next() % odds != 0) continue;
        GalObj* pod = DropPod(x, kCanisterModel, canister);
        if (!pod) continue;
        AddGadget(pod, e, 0, e.amount, e.condition);
        pods.push_back(pod);
    }
    const std::string shrapnel = Text(kGadgetTextGroup, "Shrapnel");
    for (int i = 0; i < x.radius / 300; ++i) {
        // Passes when bits 0 and 2 of the draw are both clear, about one time in four. A radius of
        // 1500 gives 5 tries, so one or two pieces on average.
        if ((SimRandom().Next() & 5) != 0) continue;
        GalObj* pod = DropPod(x, kShrapnelModel, shrapnel);
        if (!pod) continue;
        const int type = kShrapnelFirstType + SimRandom().Next() % 10;
        // A hundredth of the base mass, held between 5 and 4000: mass 100000 gives 1000, mass 200
        // gives 2 and is raised to 5.
        const int32_t amount = std::clamp<int32_t>(x.base.v[kSvMass] / 100, 5, 4000);
        AddGadgetOfType(pod, type, 0, amount, 100);
        pods.push_back(pod);
    }
    // Pushing waits until the pods have been made and filled.
    for (GalObj* pod : pods) PushPodFree(*pod);
}

void DropCharacterContracts(uint16_t character, int flag) {
    if (EntryList* list = CharacterContractList(character)) list->DeleteAll();
    if (const auto fn = GetDamageServices().contractDatabaseDrop) fn(character, flag);
}

void ClearReferencesTo(GalObj& x) {
    const uint32_t id = x.uniqueId;
    for (GalObj* o : AllObjects(kGroupO)) {
        if (o->kind != 0) continue;
        PlayerPilotState* p = LockPlayerPilotState(o);
        if (!p) continue;
        if (p->target == id) {
            // The proximity flag and the flight lock go with the target, so they do not outlast
            // it.
            p->target = 0;
            p->proximityFlag = 0;
            p->flightLock = 0;
        }
        if (p->lastMunition == id) p->lastMunition = 0;
        if (p->lastCaller == id) p->lastCaller = 0;
        if (p->navigationLock == id) {
            p->navigationLock = 0;
            p->route[2] = 0;  // hop count
        }
        ReleasePlayerPilotState(p);
    }
    if (x.kind == 0) {
        // The slot is read from the ship's own pilot block, so this must run before LeaveMarker
        // takes the block away.
        const int16_t slot = SlotOfPilot(x);
        if (const auto fn = GetPilotClientLink().subscribeScoreList; fn && slot >= 0) fn(slot, false);
        for (GalObj* o : AllObjects(kGroupS | kGroupO))
            if (o->kind == 47 || KindClassOf(o->kind) == kClassBase) ReleaseDockingSlot(id, *o);
    }
}

void DestroyObject(GalObj* x, const DestroyOptions& options) {
    if (!x) return;
    const DamageServices& svc = GetDamageServices();
    // No plot sees a half-destroyed object: its events wait for the end of the walk.
    struct PlotEventHold {
        void (*hold)(bool);
        explicit PlotEventHold(void (*h)(bool)) : hold(h) {
            if (hold) hold(true);
        }
        // Runs when DestroyObject returns, after the object's removal, and on any earlier way out
        // as well. Holds nest, so a destruction set off inside this one does not release the
        // events early.
        ~PlotEventHold() {
            if (hold) hold(false);
        }
    } plotHold(svc.holdPlotEvents);
    int contractFlag = options.contractFlag;
    bool noBlast = options.noBlast;
    // Kept in a local because LeaveMarker clears the index on the ship, and later steps still need
    // the character.
    const uint16_t character = x->characterIndex;
    const bool player = x->kind == 0;
    // 1-3: the character's contracts and the player's standing.
    if (character != kNoCharacter && svc.playerStored && svc.playerStored(*x)) contractFlag = 1;
    // Suppressing the blast also suppresses the pods, the death message and the broken-off parts.
    if (x->dockingState == kDockingLeaving) noBlast = true;
    if (character != kNoCharacter) DropCharacterContracts(character, contractFlag);
    if (player) {
        if (svc.clearPlayerPresent) svc.clearPlayerPresent(*x);
        // Each death costs one point of reputation with a floor of zero: 5.0 becomes 4.0, and 0.4
        // becomes 0.
        if (UniverseCharacter* c = CharacterAt(character)) c->reputation = std::max(0.0f, c->reputation - 1.0f);
    }
    // 4-5: everything that refers to the object lets go.
    ClearReferencesTo(*x);
    MissileTargetGone(*x);
    if (svc.npcObjectDestroyed) svc.npcObjectDestroyed(*x);
    ReleaseReferences(*x);
    if (svc.dropFromClientViews) svc.dropFromClientViews(*x);
    // An NPC dies with its ship; a player's character outlives it (the marker and respawn).
    if (const UniverseCharacter* c = CharacterAt(character); c && c->state == 3 && c->ship == x->uniqueId)
        DNCRemoveCharacter(character);
    if (svc.removeCharacterQueues) svc.removeCharacterQueues(*x);
    StationRemoved(*x);
    MineRemoved(*x);
    DefencePodRemoved(*x);
    BoardingTargetGone(*x);
    if (x->kind == 47 || x->kind == 43) MarineShuttleRemoved(*x);
    if (x->kind == 49) SpyProbeGone(*x);
    // 6: the blast, the pods, the death for the clients, the broken parts.
    if (!noBlast) {
        // The neighbours are collected before anything is dropped, so the object's own pods and
        // broken parts are not in the list and escape its blast.
        std::vector<GalObj*> near;
        if (ObjectRegistry* reg = NeighbourRegistryOf(x)) CollectObjects(reg, kGroupAll, near);
        const int32_t kinetic = x->current.v[kSvBlastKinetic], energy = x->current.v[kSvBlastEnergy],
                      range = x->current.v[kSvBlastRange];
        // Position and blast strength are copied first, so every neighbour is hit by the same
        // blast.
        const UniversePosition at = x->position;
        const uint32_t self = x->uniqueId;
        for (GalObj* o : near)
            if (o != x && GetObjectByUniqueId(o->uniqueId) == o && o->uniqueId != self && range > 0)
                ApplyDamage(*o, x, at, kinetic, energy, range);
        if (x->gadgetCount != 0) DropCargoAndShrapnel(*x);
        Outputs().Death(*x, x->lastAttacker);
        DetachBrokenParts(*x);
    }
    // 7: the kill.
    AnnounceKill(*x);
    // 8-11: the player's marker, the death view, the free character.
    if (player && !options.noMarker) LeaveMarker(*x, character);
    if (svc.shipDeathToViewers) svc.shipDeathToViewers(*x, 1);
    if (player && options.noMarker) {
        if (UniverseCharacter* c = CharacterAt(character)) {
            c->state = 0;
            if (c->historyList) DeleteCharacterList(c->historyList);
            c->historyList = 0;
        }
    }
    // A marker destroyed without a successor ends the player's stay, so the character of its
    // client slot is freed. The slot comes from the pilot block the marker took over.
    if (x->kind == kDeadPlayerMarkerKind && options.noMarker) {
        const int16_t slot = SlotOfPilot(*x);
        if (slot >= 0 && svc.freeSlotCharacter) svc.freeSlotCharacter(slot);
    }
    // 12-13: the story's watches, the assistance, the plots.
    if (x->kind == 43 && CountGadgetsOfType(*x, kBoardingDeviceType) > 0 && !x->immobilised) {
        const uint8_t level = GetTailU8(*x, kTailSecond);
        if (level != 4 && (level != 0 || GetTailI16(*x, kTailCounter) != -1) && svc.firePilotWatches)
            svc.firePilotWatches(*x);
    }
    if (player) {
        if (svc.assistShipDestroyed) svc.assistShipDestroyed(*x);
        if (!options.keepPlotSlots && svc.releasePlotSlots) svc.releasePlotSlots(*x);
    }
    // 14-16: out of the universe.
    RemoveObject(x);
}

namespace {

// The dead-player marker's tick: the respawn, through the server.
bool MarkerKindHandler(GalObj* marker, void*) {
    // True means the marker has been replaced and removed, so it must not be touched afterwards.
    // Without a respawn service the answer is false and the marker stays.
    const auto fn = GetDamageServices().respawnPlayer;
    return fn && fn(*marker);
}

}  // namespace

void InstallDamageServices() {
    TickServices& tick = GetTickServices();
    tick.applyDamage = [](GalObj& t, GalObj* a, const UniversePosition& at, int32_t k, int32_t e, int32_t r) {
        return ApplyDamage(t, a, at, k, e, r);
    };
    // Destruction through the tick uses the default options, so a player ship leaves a marker and
    // the blast goes off unless the ship is leaving a base.
    tick.destroyObject = [](GalObj& o) { DestroyObject(&o); };
    SetServerKindHandler(kShRespawnPlayer, MarkerKindHandler);
}
