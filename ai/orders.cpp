// Standing orders: the handler of each order kind builds one command, hands it through the
// standing-order step (look-ahead, docking, the docking guest, following through gates) to the
// assessment, and judges the order; an order that ends is popped, its plot event raised and the
// pilot's drift value moved. Also the AI's start and stop, the per-ship reset, the issuer
// priorities and the final execution.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ai/dispatch.h"
#include "ai/execute.h"
#include "ai/pilot.h"
#include "ai/steering.h"
#include "ai/travel.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

// FollowThroughGate uses the same range around the remembered position. Both comparisons are
// strict, so a distance of exactly 250000 is already out of range.
constexpr int32_t kLookAheadRange = 250000;
constexpr int32_t kGuestRange = 500000;
constexpr int32_t kJumpArrivalRange = 10000000;
// EndCurrentOrder clamps the pilot's drift to this value in both directions.
constexpr int32_t kDriftLimit = 1000000;

// The story functions from here on are the defaults that ResetAIStoryCalls installs. They tolerate
// an unknown plot or a missing event manager by answering false or doing nothing.
bool StoryPlotActive(uint32_t serial) {
    const PLOT* p = FindPlotBySerial(static_cast<int32_t>(serial));
    return p && p->active != 0;
}
bool StoryPlotExists(uint32_t serial) { return FindPlotBySerial(static_cast<int32_t>(serial)) != nullptr; }
void StoryGenerateEvent(uint32_t serial, int32_t event) {
    if (PLOT* p = FindPlotBySerial(static_cast<int32_t>(serial))) p->GenerateEvent(event);
}
void StoryQueueEvent(int type, uint32_t object) {
    if (ExternalEventManager* m = EventManager()) m->QueueEvent(type, object);
}
void StoryDisarmWatches(uint32_t object) {
    if (ExternalEventManager* m = EventManager()) m->DisarmWatchesOn(object);
}
// The reaction receives an object only when the command's first data slot holds one; for a vector
// or an empty slot it gets null.
void StoryReact(GalObj& ship, GalObj& requester, const AICommand& command) {
    GalObj* object = command.dataKind1 == kDataObject ? GetObjectByUniqueId(GetCommandWord(command, 1, 0)) : nullptr;
    ReactToWitnessedEvent(ship, requester, static_cast<int>(command.type), object);
}

// Filled on the first call of GetAIStoryCalls, which takes a null plotActive as the sign that the
// table is still empty.
AIStoryCalls g_story;

bool InKinds(int32_t kind, std::initializer_list<int32_t> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The same-sector distance (approximate length) from a to b, or -1 in another sector.
int32_t Distance(const GalObj& a, const GalObj& b) {
    int32_t v[3];
    // Callers must test for a negative result before comparing with a range, since -1 would
    // otherwise pass as very near.
    if (RelativeVector(v, b.position, a.position) != 1) return -1;
    return ApproxLength3D(v[0], v[1], v[2]);
}
// The straight (floating-point) distance, or -1 in another sector.
int32_t StraightDistance(const GalObj& a, const GalObj& b) {
    int32_t v[3];
    if (RelativeVector(v, b.position, a.position) != 1) return -1;
    return FloatLength3D(v[0], v[1], v[2]);
}

// Id 0 stands for no object and is never looked up, so unset targets, berths and guests come back
// as null.
GalObj* Resolve(uint32_t id) { return id ? GetObjectByUniqueId(id) : nullptr; }

void ClearCommand(AICommand& c) { std::memset(&c, 0, sizeof c); }

AICommand Build(GalObj& ship, uint32_t type, int32_t issuer, const GalObj* target) {
    AICommand c = MakeAICommand(ship, type, issuer);
    // With no target the first data slot stays as MakeAICommand left it. Destroy relies on this
    // and names its target through the AI record instead.
    if (target) SetCommandObject(c, 1, target->uniqueId);
    return c;
}

// Sets the ship's attitude towards the target to -1 (forced) when it is 0 or more.
void TurnHostile(GalObj& ship, GalObj& target, bool characterTest) {
    // With characterTest set, an object that belongs to no character keeps its attitude. Destroy
    // asks for this test; ShootOut and Hijack do not.
    if (characterTest && target.characterIndex == kNoCharacter) return;
    if (GetObjectAttitude(&ship, &target) >= 0) SetObjectAttitude(&ship, &target, -1, -100, 100, 1);
}

bool HasWeaponWithAmmunition(const AIRecord& r, uint8_t weaponType) {
    // The scan stops at 16 entries even when weaponCount is larger.
    const int n = std::min<int>(r.weaponCount, 16);
    for (int i = 0; i < n; ++i)
        if (r.weapons[i].weaponType == weaponType && r.weapons[i].ammunition != 0) return true;
    return false;
}
bool HasWeapon(const AIRecord& r, uint8_t weaponType) {
    const int n = std::min<int>(r.weaponCount, 16);
    for (int i = 0; i < n; ++i)
        if (r.weapons[i].weaponType == weaponType) return true;
    return false;
}

bool BaseClosed(const GalObj& base) {
    // A missing block, or one smaller than a BaseBlock, counts as an open base; the size is tested
    // before the cast so that the quarantine field is never read past the end.
    if (base.baseBlockHandle == 0 || DREXL_HandleSize(base.baseBlockHandle) < kBaseBlockSize) return false;
    const auto* block = static_cast<const BaseBlock*>(DREXL_RequestHandle(base.baseBlockHandle, kDrexlMustExist));
    const bool closed = block && block->quarantine != 0;
    if (block) DREXL_UnRequest(block);
    return closed;
}

bool SameCareer(const GalObj& a, const GalObj& b) {
    const UniverseCharacter* ca = a.characterIndex != kNoCharacter ? CharacterAt(a.characterIndex) : nullptr;
    const UniverseCharacter* cb = b.characterIndex != kNoCharacter ? CharacterAt(b.characterIndex) : nullptr;
    // Two objects without characters do not match: both characters must exist before their careers
    // are compared.
    return ca && cb && ca->career == cb->career;
}

bool AnyCargoBayFree(const GalObj& ship) {
    if (ship.bayCount == 0 || ship.baysHandle == 0) return false;
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(ship.baysHandle, kDrexlMustExist));
    if (!bays) return false;
    // The count is capped by what the handle really holds, so a bayCount that is too high cannot
    // lead the loop past the block.
    const int n = std::min<int>(ship.bayCount, DREXL_HandleSize(ship.baysHandle) / int32_t(sizeof(BayRecord)));
    bool free = false;
    for (int i = 0; i < n; ++i) free = free || (bays[i].bayClass == kBayCargo && bays[i].freeCapacity > 0);
    DREXL_UnRequest(bays);
    return free;
}

bool ModelHasPoints(int32_t modelId) {
    bool any = false;
    // The callback sets the flag and returns false at the first point, because one point is enough
    // to settle the answer.
    if (modelId >= 0) ForEachModelPoint(modelId, [&](const SystemPoint&) { return !(any = true); });
    return any;
}

// The ammunition of the ship's spy device (its first weapon-list entry of class 8), or false.
bool SpyAmmunition(const AIRecord& r, int32_t& ammunition) {
    // The output is written only when an entry is found, so the caller must initialise it; Spy
    // sets it to 0 first.
    const int n = std::min<int>(r.weaponCount, 16);
    for (int i = 0; i < n; ++i)
        if (r.weapons[i].fireType == 8) {
            ammunition = r.weapons[i].ammunition;
            return true;
        }
    return false;
}

// Passes the command on and reduces the step's result to two cases. Look-ahead makes the handler
// return at once, while anything else means that the handler still has to judge the order itself.
int Passed(AICommand& c) { return StandingOrderStep(c) == kOrderLookAhead ? kOrderLookAhead : kOrderRunning; }

// ---- The handlers --------------------------------------------------------------------------

int FlyTo(GalObj& s, AIRecord& r, GalObj& t, uint32_t type) {
    (void)r;
    AICommand c = Build(s, type, kIssuerOrderFlyTo, &t);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    // An exact approach is not tested for arrival, so this handler ends it only through
    // look-ahead; otherwise the order's timer can end it.
    if (type == kCmdGoToExact) return kOrderRunning;
    if (s.dockedAt == 0 && IsNeighbourObject(&s, &t) && KindClassOf(t.kind) < 7) {
        const int32_t d = StraightDistance(s, t);
        // Arrival means closer than two and a half times the summed radii. With radii 1000 and
        // 3000 the limit is 10000, so 9999 succeeds and 10000 keeps flying. The 64-bit arithmetic
        // keeps large radii from overflowing.
        if (d >= 0 && int64_t{d} < (int64_t{s.radius} + t.radius) * 5 / 2) return kOrderSucceeded;
    }
    return kOrderRunning;
}

int Destroy(GalObj& s, AIRecord& r, StandingOrder& o, GalObj& t) {
    TurnHostile(s, t, true);
    // The attack command is built without an object, so the target and the chosen system must be
    // on the record before the command is passed on.
    r.target = t.uniqueId;
    r.targetPoint = o.param;
    AICommand c = Build(s, kCmdAttack, kIssuerOrderDestroy, nullptr);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    // A param of -1 names no particular system. Otherwise the order succeeds once that system's
    // condition is 0, and this is tested first, so the success stands even if the target has left
    // the neighbourhood or the ship has run out of arms.
    if (o.param != -1 && t.systemsHandle != 0 && SystemCondition(t, o.param) == 0) {
        DebugTrace("Attack succeeded, System Destroyed, %d\n", s.id);
        return kOrderSucceeded;
    }
    if (!IsNeighbourObject(&s, &t)) return kOrderFailed;
    // An armament rating below 2 fails the order unless the ship carries a weapon of type 58,
    // whatever its ammunition.
    if (RateArmament(s) < 2 && !HasWeapon(r, 58)) return kOrderFailed;
    if (t.dockingState >= 6) {
        DebugTrace("Attack failed, target docked, %d\n", s.id);
        return kOrderFailed;
    }
    // An object of kind 47 counts as destroyed before its hull reaches 0. With a maximum of 6000
    // the threshold is 1000, so a hull of 999 succeeds and 1000 does not.
    if (t.kind == 47 && t.base.v[kSvHull] < t.base.v[kSvMaxHull] / 6) {
        DebugTrace("Attack succeeded, capship autodeath, %d\n", s.id);
        return kOrderSucceeded;
    }
    return kOrderRunning;
}

int DockAt(GalObj& s, AIRecord& r, GalObj& t) {
    AICommand c = Build(s, kCmdDock, kIssuerOrderDock, &t);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    // The refusals are judged only after the command has been passed on, and before the docking
    // state, so a base that refuses the ship fails the order even in a late docking stage.
    if (BaseRefusesShip(s, t, true)) return kOrderFailed;
    if (KindClassOf(t.kind) > 3 && BaseClosed(t) && r.mayUseClosedBases == 0) return kOrderFailed;
    // From docking state 5 the order is done: the character's location becomes the base, and the
    // log callback is called if one is set.
    if (s.dockingState >= 5) {
        if (UniverseCharacter* ch = s.characterIndex != kNoCharacter ? CharacterAt(s.characterIndex) : nullptr)
            ch->location = t.uniqueId;
        // Docking stages 1 and 3 complete without queueing the event.
        if (r.dockingStage != 1 && r.dockingStage != 3 && g_story.queueEvent) g_story.queueEvent(1, s.uniqueId);
        if (const auto log = GetPilotClientLink().addShipTrackingLog) log(s, &t, 1);
        return kOrderSucceeded;
    }
    return kOrderRunning;
}

// Waiting never succeeds or fails by itself. It ends through look-ahead or through StepOrderTimer,
// which raises the success event for this kind.
int Wait(GalObj& s) {
    AICommand c = Build(s, kCmdStop, kIssuerOrderStop, nullptr);
    return Passed(c);
}

int Follow(GalObj& s, GalObj& t) {
    AICommand c = Build(s, kCmdGoTo, kIssuerOrderFollow, &t);
    // The following distance grows by the radius of whatever the target is docked at: with a base
    // of radius 5000 it is 15000 instead of 10000. The order has no success or failure of its own.
    int32_t distance = 10000;
    if (GalObj* base = Resolve(t.dockedAt)) distance += base->radius;
    c.dataKind2 = kDataDistance;
    std::memcpy(c.data2, &distance, 4);
    return Passed(c);
}

// Capture (kind 10) and siege (kind 22) of a base.
int TakeBase(GalObj& s, StandingOrder& o, GalObj& base, uint32_t type, int32_t issuer, bool capture) {
    // A ship of kind 47 that is not near the base gets a jump command first. The count is then
    // left out, but the order is still judged by the same tests below.
    const bool jump = s.kind == 47 && !IsNeighbourObject(&s, &base);
    AICommand c = Build(s, jump ? kCmdJump : type, issuer, &base);
    if (!jump && o.param != -1) {
        c.dataKind2 = kDataCount;
        const int16_t count = o.param;
        std::memcpy(c.data2, &count, 2);
    }
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    if (capture) {
        if (SameCareer(base, s)) return kOrderSucceeded;
        // For a capture the param is a number of bound shuttles to reach, for a siege one to come
        // down to. With param 20, a capture succeeds at 20 or more and a siege at 20 or fewer; -1
        // switches the test off in both.
        if (o.param != -1 && CountShuttlesBoundTo(base) >= o.param) return kOrderSucceeded;
        // Success is tested before supplies, so a capture that has reached its goal does not fail
        // for having used up its gadgets. To go on it needs a gadget of type 201 and at least 16
        // of type 219.
        if (CountGadgetsOfType(s, 201) > 0 && CountGadgetsOfType(s, 219) > 15) return kOrderRunning;
        return kOrderFailed;
    }
    if (o.param != -1 && CountShuttlesBoundTo(base) <= o.param) return kOrderSucceeded;
    if (CountGadgetsOfType(s, 201) > 0) return kOrderRunning;
    return kOrderFailed;
}

int Board(GalObj& s, const GalObj* t) {
    // The object to board is kept in the ship's own tail data, not in the order. Once it no longer
    // exists the ship's hull is set to 0 and the order fails.
    const uint32_t bound = GetTailU32(s, kTailTarget);
    if (!Resolve(bound)) {
        s.base.v[kSvHull] = 0;
        return kOrderFailed;
    }
    AICommand c = Build(s, kCmdBoard, kIssuerOrderBoard, nullptr);
    SetCommandObject(c, 1, t ? t->uniqueId : 0);
    // The first data slot carries two ids: the order's target, or 0, in the first four bytes and
    // the bound object in the next four.
    std::memcpy(c.data1 + 4, &bound, 4);
    // Goes straight to the assessment, bypassing StandingOrderStep, so look-ahead, docking, guests
    // and gates play no part in boarding.
    AssessCommand(c);
    if (GetTailU8(s, kTailSecond) == 0 && GetTailI16(s, kTailCounter) == -1) s.base.v[kSvHull] = 0;
    return kOrderRunning;
}

int LayMines(GalObj& s, AIRecord& r, GalObj& t) {
    const bool jump = s.kind == 47 && !IsNeighbourObject(&s, &t);
    AICommand c = Build(s, jump ? kCmdJump : kCmdMine, kIssuerOrderLayMines, &t);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    int result;
    if (!ModelHasPoints(t.modelId)) {
        result = kOrderFailed;
    } else {
        int32_t approach = -1, mip = -1;
        uint8_t mineKind = 0;
        ChooseMineLaunchPoint(s, t, &approach, &mip, &mineKind);
        // The point stays at -1 when no launch point is chosen, which counts as finished work.
        // This is tested before the gadgets, so a ship that has just used its last mine can still
        // succeed.
        if (mip == -1) result = kOrderSucceeded;
        else if (GetGadgetTypeAmount(204, &s) != 0 || GetGadgetTypeAmount(206, &s) != 0) result = kOrderRunning;
        else result = kOrderFailed;
    }
    // Both stored points are cleared once the order is judged finished, so that a later
    // mine-laying order does not start from points chosen for this target.
    if (result != kOrderRunning) r.mineApproachPoint = r.mineStandOffPoint = -1;
    return result;
}

int JumpTo(GalObj& s, StandingOrder& o, GalObj& t) {
    AICommand c = Build(s, kCmdJump, kIssuerOrderJump, &t);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    const int32_t d = Distance(s, t);
    // A negative distance means another sector, so the ship is still on its way, just as it is at
    // 10000000 or more.
    if (d < 0 || d >= kJumpArrivalRange) return kOrderRunning;
    if (s.countdown >= 1490) {
        DebugTrace("Ship %d successfully PVG'd.\n", s.id);
        // Rewriting the kind in place turns the order into a plain fly-to with the same target and
        // events, so the next run goes to FlyTo and the order stays on the stack.
        o.kind = 1;
        return kOrderRunning;
    }
    DebugTrace("Ship %d failed PVG'ing, in same sector.\n", s.id);
    return kOrderSucceeded;
}

int Spy(GalObj& s, AIRecord& r, GalObj& t) {
    // The ammunition is read before and after the step, and a change between the two readings is
    // the sign that the device was used. If nothing changed, an empty device fails the order and a
    // loaded one keeps it running.
    int32_t before = 0;
    const bool device = SpyAmmunition(r, before);
    AICommand c = Build(s, kCmdSpy, kIssuerOrderSpy, &t);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    if (!device) return kOrderFailed;
    int32_t after = 0;
    SpyAmmunition(r, after);
    if (after != before) return kOrderSucceeded;
    return after == 0 ? kOrderFailed : kOrderRunning;
}

int Defend(GalObj& s, AIRecord& r, GalObj& t) {
    AICommand c = Build(s, kCmdDefend, kIssuerOrderDefend, &t);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    // The order is judged by the command the record holds after the step. Going to something other
    // than the defended object, docking elsewhere in docking state 1 or 2, or a salvage,
    // base-docking or escape command means the ship has given up the defence.
    const AICommand& kept = r.currentCommand;
    const uint32_t first = kept.dataKind1 == kDataObject ? GetCommandWord(kept, 1, 0) : 0;
    if (kept.type == kCmdGoTo && first != t.uniqueId) return kOrderFailed;
    if (kept.type == kCmdDock && first != t.uniqueId && (s.dockingState == 1 || s.dockingState == 2)) return kOrderFailed;
    if (kept.type == kCmdSalvage || kept.type == kCmdDockWithBase || kept.type == kCmdEscape) return kOrderFailed;
    return kOrderRunning;
}

int Immobilise(GalObj& s, AIRecord& r, GalObj& t) {
    AICommand c = Build(s, kCmdImmobilize, kIssuerOrderImmobilize, &t);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    // Success is tested before the weapon, so a ship that spent its last type 51 ammunition on the
    // hit still succeeds.
    if (t.immobilised) return kOrderSucceeded;
    return HasWeaponWithAmmunition(r, 51) ? kOrderRunning : kOrderFailed;
}

int MineAsteroid(GalObj& s, AIRecord& r, GalObj& t) {
    AICommand c = Build(s, kCmdMineAsteroid, kIssuerOrderMineAsteroid, &t);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    // A quota of 0 means no quota: the order then cannot succeed here and fails when no cargo bay
    // has room left. With a quota of 50, holding 50 ore succeeds even if the bays are full,
    // because this test comes first.
    if (r.miningQuota != 0 && OreInBaysOfClass(kBayCargo, s) >= r.miningQuota) return kOrderSucceeded;
    if (s.bayCount == 0) return kOrderFailed;
    return AnyCargoBayFree(s) ? kOrderRunning : kOrderFailed;
}

int Tow(GalObj& s, GalObj& t) {
    AICommand c = Build(s, kCmdTug, kIssuerOrderTow, &t);
    AssessCommand(c);
    // The tow ends in state 3 once the counter passes 1440, so 1440 still runs and 1441 ends it.
    // The towing ship's hull is set to 0 either way, and the byte at 709 decides between failure
    // and success.
    if (GetTailU8(s, 706) == 3 && GetTailI16(s, 707) > 1440) {
        s.base.v[kSvHull] = 0;
        return GetTailU8(s, 709) != 0 ? kOrderFailed : kOrderSucceeded;
    }
    return kOrderRunning;
}

int Assist(GalObj& s, AIRecord& r, GalObj& t) {
    // Counted before the step so that a gadget of type 215 used up during it shows as a difference
    // afterwards. Having none left also counts as success.
    const int32_t before = CountGadgetsOfType(s, 215);
    AICommand c = Build(s, kCmdAssist, kIssuerOrderAssist, &t);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    if (!IsNeighbourObject(&s, &t)) return kOrderFailed;
    const bool turns = t.yawRate != 0 || t.pitchRate != 0 || t.rollRate != 0;
    const bool moves = ApproxLength3D(t.velocity[0], t.velocity[1], t.velocity[2]) > 5;
    // A target that turns, or moves faster than 5, can be assisted only while the ship has a
    // loaded type 51 weapon to stop it with.
    if (!HasWeaponWithAmmunition(r, 51) && (turns || moves)) return kOrderFailed;
    const int32_t after = CountGadgetsOfType(s, 215);
    if (after != before || after == 0) return kOrderSucceeded;
    return kOrderRunning;
}

int ShootOut(GalObj& s, GalObj& t, uint32_t type, int32_t issuer, bool turrets) {
    TurnHostile(s, t, false);
    AICommand c = Build(s, type, issuer, &t);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    // Success comes before the neighbourhood and armament tests, so a ship left unarmed by the
    // last shots is still credited.
    if (turrets ? AllTurretsDestroyed(t) : AllSystemsDestroyed(t)) return kOrderSucceeded;
    if (IsNeighbourObject(&s, &t) && RateArmament(s) > 1) return kOrderRunning;
    return kOrderFailed;
}

int Hijack(GalObj& s, AIRecord& r, GalObj& t) {
    TurnHostile(s, t, false);
    AICommand c = Build(s, kCmdHijack, kIssuerOrderHijack, &t);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    // The outcome is read from hijackState on the record: 255 is success, 254 is failure and every
    // other value means the hijack is still going on.
    if (r.hijackState == 255) return kOrderSucceeded;
    if (r.hijackState == 254) return kOrderFailed;
    return kOrderRunning;
}

int Unload(GalObj& s) {
    GalObj* base = Resolve(s.dockedAt);
    // A ship that is not docked, or is docked at something of class 3 or lower, fails at once
    // without any command being passed on.
    if (!base || KindClassOf(base->kind) <= 3) return kOrderFailed;
    AICommand c = Build(s, kCmdUnloadCargo, kIssuerOrderUnloadCargo, nullptr);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    return (s.bayCount == 0 || AreBaysOfClassEmpty(kBayCargo, s)) ? kOrderSucceeded : kOrderRunning;
}

int Stop(GalObj& s) {
    AICommand c = Build(s, kCmdStop, kIssuerOrderStop, nullptr);
    // The step's result is ignored here, so look-ahead does not end this order; only the ship's
    // own speed decides.
    StandingOrderStep(c);
    return (FloatLength3D(s.velocity[0], s.velocity[1], s.velocity[2]) / 256) * 24 < 100 ? kOrderSucceeded
                                                                                          : kOrderRunning;
}

int Patrol(GalObj& s, StandingOrder& o, GalObj& t) {
    AICommand c = Build(s, kCmdPatrol, kIssuerOrderPatrol, &t);
    c.dataKind2 = 10;
    const int16_t param = o.param;
    std::memcpy(c.data2, &param, 2);
    if (Passed(c) == kOrderLookAhead) return kOrderLookAhead;
    if (s.dockedAt == 0 && IsNeighbourObject(&s, &t)) {
        // Arrival uses the same limit as FlyTo, two and a half times the summed radii, but without
        // restricting the target's class.
        const int32_t d = StraightDistance(s, t);
        if (d >= 0 && int64_t{d} < (int64_t{s.radius} + t.radius) * 5 / 2) return kOrderSucceeded;
    }
    return kOrderRunning;
}

// ---- The standing-order step ---------------------------------------------------------------

bool LookAheadKind(int32_t kind, bool withPatrol) {
    // Exactly one of the last two kinds is accepted: 30 when withPatrol is true, 27 when it is
    // false.
    return InKinds(kind, {3, 4, 6, 10, 12, 14, 15, 16, 17, 19, 20, 21, 22, 25}) || kind == (withPatrol ? 30 : 27);
}

bool Within(const GalObj& s, uint32_t target, int32_t range) {
    const GalObj* t = Resolve(target);
    if (!t) return false;
    const int32_t d = Distance(s, *t);
    return d >= 0 && d < range;
}

int LookAhead(GalObj& s, AIRecord& r) {
    // The current order is the last array element and the next one lies below it, so at least two
    // are needed; the upper bound keeps the indices inside the array.
    if (s.dockingState != 0 || r.orderCount < 2 || r.orderCount > kMaxStandingOrders) return 0;
    const StandingOrder& cur = r.orders[r.orderCount - 1];
    const StandingOrder& next = r.orders[r.orderCount - 2];
    bool hit = false, clear = false;
    // Lets a fly-to end early when the order below it works on the same target. With an attack on
    // X under a fly-to to X, a ship 200000 away drops the fly-to and the attack becomes current.
    if (cur.kind == 1 && LookAheadKind(next.kind, true) && cur.target != 0 && next.target == cur.target) {
        hit = Within(s, cur.target, kLookAheadRange);
        clear = true;
    } else if (cur.kind == 1 && next.kind == 5 && r.orderCount >= 3) {
        // A wait between the fly-to and the real order is looked through. Only the fly-to is
        // popped now; the wait can then end through the last case below.
        const StandingOrder& third = r.orders[r.orderCount - 3];
        if (LookAheadKind(third.kind, false) && third.target != 0) {
            hit = Within(s, third.target, kLookAheadRange);
            clear = true;
        }
    } else if (cur.kind == 5 && LookAheadKind(next.kind, false) && next.target != 0) {
        hit = Within(s, next.target, kLookAheadRange);
    }
    if (!hit) return 0;
    // A fly-to cut short leaves a route behind, so its gate and navigation stage are cleared
    // before the next order starts. A wait that ends early leaves them as they are.
    if (clear) {
        s.headingGate = 0;
        s.gatePointIndex = -1;
        r.navStage = 0;
        r.navState = 0;
    }
    return kOrderLookAhead;
}

bool ContinueDocking(AICommand& cmd, GalObj& s, AIRecord& r) {
    GalObj* base = Resolve(s.dockedAt);
    // Stop, dock and unload commands are allowed for a docked ship and go on to the later stages;
    // any other command must first deal with the berth.
    if (!base || cmd.type == kCmdStop || cmd.type == kCmdDock || cmd.type == kCmdUnloadCargo) return false;
    if (base->kind == 47) {
        AIRecord* br = LockAIRecord(base);
        const bool arriving = br && br->arrivalGate != 0;
        if (br) ReleaseAIRecord(br);
        // While the carrying object of kind 47 has an arrival gate set, the command is dropped for
        // this step and the ship stays docked.
        if (arriving) return true;
    }
    if (UniverseCharacter* ch = s.characterIndex != kNoCharacter ? CharacterAt(s.characterIndex) : nullptr)
        ch->location = 0;
    // A dock command for the present berth is assessed in place of the order's own until dockedAt
    // becomes 0. The countdown is then set to 0, as it is when an order ends.
    AICommand dock = Build(s, kCmdDock, kIssuerOrderDock, base);
    AssessCommand(dock);
    if (s.dockedAt == 0) r.assessCountdown = 0;
    return true;
}

bool HoldForDockingGuest(GalObj& s, AIRecord& r) {
    GalObj* g = Resolve(r.dockingGuest);
    if (!g) return false;
    int32_t v[3];
    // A guest in another sector, or 500000 or more away, does not hold the ship, and its own
    // command goes ahead.
    if (RelativeVector(v, g->position, s.position) != 1 || ApproxLength3D(v[0], v[1], v[2]) >= kGuestRange) return false;
    // Only model 592 turns towards its guest, and only while the guest is below docking state 3
    // and the heading is off by more than 200. In all other cases the ship holds its attitude.
    if (s.modelId == 592 && g->dockingState < 3 && GetHeadingError(&s, v) > 200) {
        AICommand turn = Build(s, kCmdPoint, kIssuerExecuteMove, g);
        AI_EXECUTE::PointQueue(turn);
    } else {
        AICommand hold = Build(s, kCmdStop, kIssuerExecuteMove, nullptr);
        hold.flag = 1;
        AI_EXECUTE::PointQueue(hold);
    }
    // Brakes when the ship is faster than three quarters of the guest's safe speed. With a safe
    // speed of 400 the limit is 300, so 301 brakes and 300 does not.
    if (ApproxLength3D(s.velocity[0], s.velocity[1], s.velocity[2]) > int64_t{g->current.v[kSvMaxSafeSpeed]} * 3 / 4) {
        AICommand stop = Build(s, kCmdStop, kIssuerHoldForGuest, nullptr);
        AI_PROC::Navigate(stop);
    }
    return true;
}

void FollowThroughGate(AICommand& cmd, GalObj& s, AIRecord& r) {
    GalObj* x = nullptr;
    // A leader takes precedence over the command's object. If the leader is set but cannot be
    // found, the command is assessed unchanged rather than falling back to that object.
    if (r.leaderId != -1) {
        if (ObjectRegistry* u = UniverseRegistry()) x = u->Find(static_cast<uint16_t>(r.leaderId));
    } else if (cmd.dataKind1 == kDataObject &&
               InKinds(static_cast<int32_t>(cmd.type), {kCmdGoTo, kCmdAttack, kCmdDock, kCmdDefend, kCmdImmobilize,
                                                        kCmdDisable, kCmdHijack})) {
        x = Resolve(GetCommandWord(cmd, 1, 0));
    }
    if (!x) {
        AssessCommand(cmd);
        return;
    }
    const bool ship = x->kind == 1 || x->kind == 47 || x->kind == 56;
    // While the followed object is not passing a gate, its position is noted at every step, so
    // that the last one before the passage is at hand. For kinds 1, 47 and 56 a countdown below
    // 1026 still counts as not passing; for others only 0 does.
    if ((ship && x->countdown < 1026) || (!ship && x->countdown == 0)) {
        r.rememberedPosition = x->position;
        AssessCommand(cmd);
        return;
    }
    int32_t v[3];
    const UniversePosition remembered = r.rememberedPosition;
    // Once the object is passing, the ship makes for the noted position if that is near and in its
    // own sector. Otherwise the order's command is assessed as usual.
    if (RelativeVector(v, remembered, s.position) == 1 && ApproxLength3D(v[0], v[1], v[2]) < kLookAheadRange) {
        // The vector is relative to the ship but still in universe axes, so it is turned into ship
        // axes before it goes into the command.
        ToShipAxes(s, v);
        AICommand go = Build(s, kCmdGoTo, kIssuerFollowThroughGate, nullptr);
        SetCommandVector(go, 1, v);
        AI_PROC::Navigate(go);
        return;
    }
    AssessCommand(cmd);
}

}  // namespace

AIStoryCalls& GetAIStoryCalls() {
    if (!g_story.plotActive) ResetAIStoryCalls();
    return g_story;
}

void ResetAIStoryCalls() {
    // Puts all six defaults back, replacing any functions that were installed in the table.
    g_story.plotActive = StoryPlotActive;
    g_story.plotExists = StoryPlotExists;
    g_story.generateEvent = StoryGenerateEvent;
    g_story.queueEvent = StoryQueueEvent;
    g_story.disarmWatchesOn = StoryDisarmWatches;
    g_story.reactToWitnessedEvent = StoryReact;
}

void RaiseOrderEvent(const GalObj& ship, const AIRecord& record, int32_t event, bool needActive) {
    if (event == -1) return;
    AIStoryCalls& story = GetAIStoryCalls();
    const uint32_t serial = record.plot;
    // Serial 0 means the ship belongs to no plot. needActive decides whether the plot has to be
    // active or merely has to exist; if the test fails, the event is only traced.
    const bool ok = serial != 0 && (needActive ? story.plotActive(serial) : story.plotExists(serial));
    if (ok) story.generateEvent(serial, event);
    else DebugTrace("Ship %d tried to generate event %d in expired plot.", ship.id, event);
}

int StandingOrderStep(AICommand& cmd) {
    GalObj* s = AITickLoan::Resolve(cmd.ship);
    if (!s) return 0;
    AIRecord* r = LockAIRecord(s);
    if (!r) return 0;
    int result = 0;
    // The stages run in a fixed order and the first that applies uses up the step. The order's own
    // command goes forward only when there is no look-ahead, berth or guest, and only look-ahead
    // is reported to the handler.
    if (LookAhead(*s, *r) == kOrderLookAhead) result = kOrderLookAhead;
    else if (ContinueDocking(cmd, *s, *r)) {
    } else if (HoldForDockingGuest(*s, *r)) {
    } else FollowThroughGate(cmd, *s, *r);
    ReleaseAIRecord(r);
    return result;
}

void AssessCommand(AICommand& command) {
    GalObj* s = AITickLoan::Resolve(command.ship);
    if (!s) return;
    if (AIRecord* r = LockAIRecord(s)) {
        // The command is stored before it is assessed, and the record is released first, so the
        // assessment can take its own lock and find this command as the current one.
        r->currentCommand = command;
        ReleaseAIRecord(r);
    }
    AI_ASSESS::PassCommand(command);
}

int RunStandingOrder(GalObj& s, AIRecord& r, StandingOrder& o) {
    GalObj* t = Resolve(o.target);
    // These kinds can run without a target: they wait, stop, unload, look for a shuttle or, for
    // kind 11, handle a null target themselves. All other cases below may dereference the target.
    if (!t && !InKinds(o.kind, {5, 11, 23, 24, 26, 29})) return kOrderRunning;
    switch (o.kind) {
    case 1: return FlyTo(s, r, *t, KindClassOf(t->kind) < 7 ? kCmdGoTo : kCmdGoToExact);
    case 3: return Destroy(s, r, o, *t);
    case 4: return DockAt(s, r, *t);
    case 5: return Wait(s);
    case 6: return Follow(s, *t);
    case 10: return TakeBase(s, o, *t, kCmdCapture, kIssuerOrderCapture, true);
    case 11: return Board(s, t);
    case 12: return LayMines(s, r, *t);
    case 13: return JumpTo(s, o, *t);
    case 14: return Spy(s, r, *t);
    case 15: return Defend(s, r, *t);
    case 16: return Immobilise(s, r, *t);
    case 17: return MineAsteroid(s, r, *t);
    case 18: return Tow(s, *t);
    case 19: return Assist(s, r, *t);
    case 20: return ShootOut(s, *t, kCmdDisable, kIssuerOrderDisable, false);
    case 21: return Hijack(s, r, *t);
    case 22: return TakeBase(s, o, *t, kCmdBesiege, kIssuerOrderBesiege, false);
    case 23: return Unload(s);
    case 24:
    case 26:
        if (GalObj* shuttle = FindNearestEnemyShuttle(s)) {
            // Once a shuttle is found the order becomes a plain destroy (3) or immobilise (16) on
            // it, so later runs stay with that shuttle and do not search again. With none in sight
            // the ship stops and the order keeps running.
            o.kind = o.kind == 24 ? 3 : 16;
            o.target = shuttle->uniqueId;
            o.param = -1;
            return o.kind == 3 ? Destroy(s, r, o, *shuttle) : Immobilise(s, r, *shuttle);
        } else {
            AICommand c = Build(s, kCmdStop, kIssuerOrderStop, nullptr);
            StandingOrderStep(c);
            return kOrderRunning;
        }
    case 25: return ShootOut(s, *t, kCmdAttackTurrets, kIssuerOrderAttackTurrets, true);
    case 27:
        // The target here is what the devices are bound to. The nearest one replaces it and the
        // order becomes a destroy order; when none is found the order fails.
        if (GalObj* device = FindNearestDeviceBoundTo(*t, nullptr, &s)) {
            o.kind = 3;
            o.target = device->uniqueId;
            o.param = -1;
            return Destroy(s, r, o, *device);
        }
        return kOrderFailed;
    case 28: return FlyTo(s, r, *t, kCmdGoToExact);
    case 29: return Stop(s);
    case 30: return Patrol(s, o, *t);
    default: return kOrderRunning;
    }
}

void RunCurrentOrder(GalObj& ship, AIRecord& record) {
    StandingOrder* o = CurrentStandingOrder(record);
    if (!o) return;
    if (!Resolve(o->target) && !InKinds(o->kind, {5, 11, 23, 24, 26, 29})) return;
    const int result = RunStandingOrder(ship, record, *o);
    EndCurrentOrder(ship, record, result);
}

void EndCurrentOrder(GalObj& ship, AIRecord& record, int result) {
    // Running and any unknown result leave the order on the stack. Look-ahead ends the order and,
    // below, counts as a success.
    if (result != kOrderFailed && result != kOrderSucceeded && result != kOrderLookAhead) return;
    StandingOrder* o = CurrentStandingOrder(record);
    if (!o) return;
    // Copied before the pop, because the pointer refers to a slot of the record and the events are
    // still needed afterwards.
    const StandingOrder popped = *o;
    PopStandingOrder(record);
    const bool success = result != kOrderFailed;
    if (PilotRecord* p = LockShipPilotRecord(&ship)) {
        // A softer pilot drifts further. Hardness 40 gives a change of 6000, so from 998000 a
        // success stops at the limit of 1000000, while a failure leads to 992000.
        const int64_t change = int64_t{100 - p->hardness} * 100;
        const int64_t drift = success ? std::min<int64_t>(p->drift + change, kDriftLimit)
                                      : std::max<int64_t>(p->drift - change, -kDriftLimit);
        p->drift = static_cast<int32_t>(drift);
        ReleaseShipPilotRecord(p);
    }
    RaiseOrderEvent(ship, record, success ? popped.successEvent : popped.failureEvent, true);
    // The countdown, the remembered gate position and the current command all belong to the popped
    // order and are cleared so that the next one starts without them.
    record.assessCountdown = 0;
    std::memset(&record.rememberedPosition, 0, sizeof record.rememberedPosition);
    ClearCommand(record.currentCommand);
}

void StepOrderTimer(GalObj& ship, AIRecord& record) {
    StandingOrder* o = CurrentStandingOrder(record);
    // A timer of -1 marks an order without a time limit.
    if (!o || o->timer == -1) return;
    o->timer -= Sim().step;
    // The timer has to fall below 0: from 10 with a step of 5 it goes to 5, then 0, and expires at
    // -5 on the third call.
    if (o->timer >= 0) return;
    // Running out of time is a success for a wait (kind 5) and a failure for other kinds, which
    // fall back on the success event when they have no failure event. The pilot's drift is not
    // changed.
    const int32_t event = (o->kind != 5 && o->failureEvent != -1) ? o->failureEvent : o->successEvent;
    PopStandingOrder(record);
    if (event != -1 && record.plot != 0) RaiseOrderEvent(ship, record, event, true);
    record.assessCountdown = 0;
    std::memset(&record.rememberedPosition, 0, sizeof record.rememberedPosition);
    ClearCommand(record.currentCommand);
}

void SetIssuerPriorities(GalObj& ship) {
    AICommand turning = MakeAICommand(ship, kCmdSetPriorities, kIssuerSetPriorities);
    turning.dataKind1 = kDataPriorities;
    // Copied before the preferences are filled in, so both commands share ship, issuer and pilot
    // handle. Without a pilot record they are queued with the values MakeAICommand gave them.
    AICommand moving = turning;
    // The command already holds the pilot record's handle, checked as LockShipPilotRecord checks
    // it (0 when the ship has none).
    if (turning.pilotHandle != 0) {
        const PilotRecord* p = LockCheckedPilotRecord(static_cast<uint16_t>(turning.pilotHandle));
        turning.data1[0] = p->preferences[5];
        turning.data1[1] = p->preferences[6];
        moving.data1[0] = p->preferences[7];
        moving.data1[1] = p->preferences[8];
        moving.data1[2] = p->preferences[9];
        ReleaseShipPilotRecord(p);
    }
    // Preferences 5 and 6 go to the turning queue, 7 to 9 to the moving queue.
    AI_EXECUTE::PointQueue(turning);
    AI_EXECUTE::GoQueue(moving);
}

void AIInit() {
    AI_EXECUTE::Init();
    MarkAIReferenceIndexStale();
}
void AIShutdown() {
    AI_EXECUTE::Shutdown();
    MarkAIReferenceIndexStale();
}

void AIResetForShip(GalObj& ship) {
    AI_EXECUTE::ResetForShip();
    if (AIRecord* r = LockAIRecord(&ship)) {
        // This tick's total has to be saved before it is set to 0, or the figure for the last tick
        // would be lost.
        r->energyDrawLastTick = r->energyDrawThisTick;
        r->energyDrawThisTick = 0;
        ReleaseAIRecord(r);
    }
}

void AIExecute(GalObj& ship) { AI_EXECUTE::Execute(ship); }

int AllTurretsDestroyed(const GalObj& object) {
    // Without model state the turrets count as not destroyed. A model that has state but no points
    // of type 136 counts as having lost them all, since nothing intact is found.
    if (object.modelStateHandle == 0) return 0;
    bool intact = false;
    if (object.modelId >= 0)
        ForEachModelPoint(object.modelId, [&](const SystemPoint& p) {
            if (p.type == 136 && SystemCondition(object, p.key) != 0) intact = true;
            return !intact;
        });
    return intact ? 0 : 1;
}

int AllSystemsDestroyed(const GalObj& object) {
    bool intact = false;
    if (object.modelId >= 0)
        ForEachModelPoint(object.modelId, [&](const SystemPoint& p) {
            // Turrets (type 136) are included along with types 130, 132 and 134. A single such
            // point with a nonzero condition settles the answer as 0, and a model without any
            // gives 1.
            if ((p.type == 130 || p.type == 132 || p.type == 134 || p.type == 136) && SystemCondition(object, p.key) != 0)
                intact = true;
            return !intact;
        });
    return intact ? 0 : 1;
}
