// The NPC pilot's tick and the notifications that keep every AIRecord true to the universe.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ai/execute.h"
#include "ai/pilot.h"
#include "ai/reference_index.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/ship_systems.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

// Added each tick at full hull and scaled down by the ratio of hull to maximum. The rate below it
// is a thousandth of this one because it is multiplied by a hull value, not by a ratio.
constexpr double kHullAngleRate = 0.009587526218325;
constexpr double kDamageAngleRate = 0.000009587526218325;
constexpr int kHatchRequestByte = 0;

bool IsNpcFlown(uint8_t kind) { return kind == 1 || kind == 43 || kind == 47 || kind == 54 || kind == 56; }

GalObj* Resolve(uint32_t id) { return id ? GetObjectByUniqueId(id) : nullptr; }
// The range check comes before the cast because registry ids are 16 bits wide: 65537 would
// otherwise wrap to 1 and find the wrong object. It also turns the -1 of an empty wingman slot
// into null.
GalObj* ById(int32_t id) {
    ObjectRegistry* u = UniverseRegistry();
    return (u && id >= 0 && id <= 0xFFFF) ? u->Find(static_cast<uint16_t>(id)) : nullptr;
}

// Kind 47 is excused from needing fuel and energy, but like the others it needs both thrusts and
// its turning force. One zero among the required values is enough to strand a ship.
bool CanMove(const GalObj& s) {
    const ShipStatus& c = s.current;
    return (s.kind == 47 || (c.v[kSvFuel] != 0 && c.v[kSvEnergy] != 0)) && c.v[kSvLateralThrust] != 0 &&
           c.v[kSvForwardThrust] != 0 && c.v[kSvTurningForce] != 0;
}

// The sign is kept, because InLoadSet picks entries for kind 14 by a negative load. An entry whose
// type is not in the table counts as 0.
int32_t LoadOf(const GadgetTable& table, const GadgetEntry& e, bool second) {
    const GadgetType* t = table.Type(e.type);
    return t ? t->power[second ? kSvFuelFlow : kSvEnergyFlow] : 0;
}

bool InLoadSet(int32_t kind, const GadgetEntry& e, int32_t load) {
    return e.kind == kind || (kind == 14 && load < 0);
}

// Adds to a float at a byte offset of the ship's model state. The size is checked before the block
// is requested, so a model with a shorter state is left alone. memcpy is used because the block is
// addressed as plain bytes.
void AddFloat(GalObj& s, int offset, double amount) {
    if (s.modelStateHandle == 0 || DREXL_HandleSize(s.modelStateHandle) < offset + 4) return;
    auto* block = static_cast<uint8_t*>(DREXL_RequestHandle(s.modelStateHandle, kDrexlMustExist));
    if (!block) return;
    float f;
    std::memcpy(&f, block + offset, 4);
    f = static_cast<float>(f + amount);
    std::memcpy(block + offset, &f, 4);
    DREXL_UnRequest(block);
}

void ClearCommand(AICommand& c) { std::memset(&c, 0, sizeof c); }

// Each of the two data slots can carry two object ids. The data kind has to be tested first, since
// the words of another kind are not ids and could match by chance.
bool CommandNames(const AICommand& c, uint32_t id) {
    if (c.dataKind1 == kDataObject && (GetCommandWord(c, 1, 0) == id || GetCommandWord(c, 1, 1) == id)) return true;
    if (c.dataKind2 == kDataObject && (GetCommandWord(c, 2, 0) == id || GetCommandWord(c, 2, 1) == id)) return true;
    return false;
}

// The keys and indices use -1 for none because 0 is a usable value there, while the object ids use
// 0. Clearing headingGate and navStage also stops IsGateBusy from counting this ship against a
// gate.
void DropDockingApproach(GalObj& s, AIRecord& r) {
    s.dockedAt = 0;
    s.headingGate = 0;
    s.dockingPointKey = -1;
    s.gatePointIndex = -1;
    s.dockingState = 0;
    r.navStage = 0;
}

void RescueCall(GalObj& s) {
    GalObj* base = FindNearestFriendlyBaseInSystem(s, nullptr, 0);
    if (!base) return;
    // Only a base whose auxiliary block is an AIRecord takes the call.
    AIRecord* br = LockAIRecord(base);
    if (!br) return;
    // The call overwrites whatever command the base had pending. The base finds the stranded ship
    // through the object id in the command's first data slot and sees it as the sender through
    // pendingFrom.
    br->pendingFrom = s.uniqueId;
    ClearCommand(br->pendingCommand);
    br->pendingCommand = MakeAICommand(*base, kCmdAssist, kIssuerOrderAssist);
    br->pendingCommand.issuer = 0;
    SetCommandObject(br->pendingCommand, 1, s.uniqueId);
    br->pendingFlag = 1;
    ReleaseAIRecord(br);
}

// A handed-over command waits until its age passes kPendingAnswerAge, then the ship's character
// answers it and the slot is emptied. A defend command can lapse earlier, when no foe is left to
// defend against.
void AgePendingCommand(GalObj& s, AIRecord& r) {
    if (r.pendingFrom == 0) return;
    const AICommand& p = r.pendingCommand;
    // A command to attack or defend this very ship does not wait: the age jumps to 32767, which is
    // over the limit of 2880, so the block below answers it in the same tick.
    if ((p.type == kCmdAttack || p.type == kCmdDefend) && p.dataKind1 == kDataObject &&
        GetCommandWord(p, 1, 0) == s.uniqueId)
        r.pendingAge = kPendingSelfAge;
    if (r.pendingAge > kPendingAnswerAge) {
        if (GalObj* from = Resolve(r.pendingFrom)) {
            // The answer works on a copy, so it keeps its command even if the record's slot is
            // written during the call. If the sender no longer resolves, the command is dropped
            // without an answer.
            const AICommand copy = r.pendingCommand;
            GetAIStoryCalls().reactToWitnessedEvent(s, *from, copy);
        }
        r.pendingFrom = 0;
        ClearCommand(r.pendingCommand);
        r.pendingAge = 0;
    }
    // Tested again because the answer above may just have emptied the slot, and an empty slot must
    // not age.
    if (r.pendingFrom == 0) return;
    r.pendingAge = static_cast<int16_t>(std::min<int32_t>(r.pendingAge + Sim().step, INT16_MAX));
    // Spreads the costly contact scan over the ships: each one scans only in frames whose low six
    // bits equal those of its id. A ship with id 22005 scans when frame & 63 is 53.
    if (r.pendingCommand.type == kCmdDefend && (Sim().frame & 63) == (s.id & 63u)) {
        GalObj* foe = nullptr;
        ContactScores outs;
        outs.bestFoe = &foe;
        ScoreSystemContacts(s, outs, 5, [](const GalObj& o) { return IsSpectator(o); });
        if (!foe) {
            r.pendingFrom = 0;
            ClearCommand(r.pendingCommand);
            r.pendingAge = 0;
        }
    }
}

// Runs when its countdown lapses, then sets a new one of 48 steps plus a random remainder of 24,
// which keeps ships from searching in the same tick. Tagged orders get the nearest object with
// their tag, or target 0 when there is none.
void RetargetOrders(GalObj& s, AIRecord& r) {
    r.retargetCountdown = static_cast<int16_t>(r.retargetCountdown - Sim().step);
    if (r.retargetCountdown > 0) return;
    r.retargetCountdown = static_cast<int16_t>(48 + SimRandom().Next() % 24);
    const int n = std::clamp<int32_t>(r.orderCount, 0, kMaxStandingOrders);
    for (int i = 0; i < n; ++i) {
        StandingOrder& o = r.orders[i];
        // Both -1 and 0 mean that the order has no tag. Such an order keeps the target it was
        // given.
        if (o.targetTag == -1 || o.targetTag == 0) continue;
        GalObj* t = FindNearestTaggedObject(s, o.targetTag);
        o.target = t ? t->uniqueId : 0;
    }
    StandingOrder* cur = CurrentStandingOrder(r);
    // The order kinds listed here may go on without a target that resolves. The current order of
    // another kind fails, including a tagged one whose search just found nothing.
    if (cur && !Resolve(cur->target) && cur->kind != 5 && cur->kind != 11 && cur->kind != 23 && cur->kind != 24 &&
        cur->kind != 26 && cur->kind != 29)
        EndCurrentOrder(s, r, kOrderFailed);
}

// With fromCopy the value argument is ignored and the pilot's stored copy is put back. The tick
// does this while the ship has orders, undoing the 0 that idling sets.
void SetHelpfulness(GalObj& s, int value, bool fromCopy) {
    if (PilotRecord* p = LockShipPilotRecord(&s)) {
        p->helpfulness = fromCopy ? p->helpfulnessCopy : static_cast<uint8_t>(value);
        ReleaseShipPilotRecord(p);
    }
}

// ---- Events raised while an object is destroyed wait until its walk is over ----------------

struct PendingEvent {
    uint32_t serial;
    int32_t event;
    // The id is stored instead of a pointer because the ship may be gone by the time the event is
    // raised; it serves only the trace.
    uint16_t shipId;
};
std::vector<PendingEvent> g_pendingEvents;
// Counts how deeply destructions are nested. Only the outermost one flushes the queue, so no event
// runs while a walk over the records is still in progress.
int g_destroyDepth = 0;
bool g_flushing = false;

void QueueDestroyEvent(uint32_t serial, int32_t event, uint16_t shipId) {
    if (event == -1) return;
    g_pendingEvents.push_back({serial, event, shipId});
}

void FlushDestroyEvents() {
    // An event that destroys an object comes back here through NPCObjectDestroyed. The nested call
    // returns at once, and the loop already running picks up the new entries.
    if (g_flushing) return;
    g_flushing = true;
    AIStoryCalls& story = GetAIStoryCalls();
    // Events may destroy objects whose events join the queue; those run in this same loop.
    for (size_t i = 0; i < g_pendingEvents.size(); ++i) {
        // Taken by value and by index, because an event can append to the vector and move its
        // storage, which would leave a reference or iterator dangling.
        const PendingEvent e = g_pendingEvents[i];
        if (e.serial != 0 && story.plotExists(e.serial)) story.generateEvent(e.serial, e.event);
        else DebugTrace("Ship %d tried to generate event %d in expired plot", e.shipId, e.event);
    }
    g_pendingEvents.clear();
    g_flushing = false;
}

// Removes each trace of the destroyed object from one record. Plain references go to 0 together
// with the state that depends on them, and assessCountdown is set to 0 where a command or order
// named the object.
void ForgetObject(AIRecord& r, const GalObj& x, uint16_t holderId) {
    const uint32_t id = x.uniqueId;
    if (r.avoidObject == id) r.avoidObject = 0, r.avoidState = 0;
    if (r.departedBase == id) r.departedBase = 0;
    if (r.patrolTarget == id) r.patrolTarget = 0, r.patrolTimer = 0, r.patrolState = 0;
    if (r.target == id) r.target = 0;
    if (r.jumpGate == id) r.jumpGate = 0;
    if (r.defendTarget == id) r.defendTarget = 0;
    if (r.navObject == id) r.navObject = 0;
    if (r.pendingFrom == id) {
        r.pendingFrom = 0;
        ClearCommand(r.pendingCommand);
        r.pendingFlag = 0;
    }
    if (CommandNames(r.currentCommand, id)) r.assessCountdown = 0;
    if (CommandNames(r.pendingCommand, id)) {
        r.assessCountdown = 0;
        r.pendingFlag = 0;
        r.pendingFrom = 0;
        ClearCommand(r.pendingCommand);
    }
    // The count is clamped before the walk so that a bad value cannot index past the order array.
    r.orderCount = std::clamp<int32_t>(r.orderCount, 0, kMaxStandingOrders);
    for (int i = 0; i < r.orderCount;) {
        StandingOrder& o = r.orders[i];
        // Kind 30 keeps a character index in param, not an object id, so it is compared with the
        // character of the destroyed object.
        if (o.kind == 30 && x.characterIndex != kNoCharacter && static_cast<uint16_t>(o.param) == x.characterIndex)
            o.param = -1;
        if (o.target != id) {
            ++i;
            continue;
        }
        // A tagged order survives the loss of its target. Target 0 leaves it open until
        // RetargetOrders finds another object with the same tag.
        if (o.targetTag != -1 && o.targetTag != 0) {
            o.target = 0;
            r.assessCountdown = 0;
            ++i;
            continue;
        }
        // For kind 3 the destruction of the target counts as success; for the other kinds it is a
        // failure. The event has to be read before the removal, because o refers to the slot being
        // removed. The index then stays put, since the next order moves into that slot.
        const int32_t event = o.kind == 3 ? o.successEvent : o.failureEvent;
        RemoveStandingOrderAt(r, i);
        if (r.plot != 0) QueueDestroyEvent(r.plot, event, holderId);
        r.assessCountdown = 0;
    }
}

}  // namespace

int IsShipBroken(const GalObj& ship, bool checkDocking) {
    if (checkDocking && ship.dockedAt != 0) return 0;
    return CanMove(ship) ? 0 : 1;
}

// Switched-off entries count too, which lets the restores test whether a group would fit before
// switching it on. The sum runs in 64 bits and is capped at INT32_MAX, so neither many entries nor
// the negation of the lowest value can overflow.
int32_t SumGadgetLoad(int32_t kind, const GalObj& ship, bool second) {
    GadgetEntry list[kGadgetBlockEntries];
    const int n = CopyGadgetEntries(&ship, list, kGadgetBlockEntries);
    if (n == 0) return 0;
    GadgetTable table;
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t load = LoadOf(table, list[i], second);
        if (InLoadSet(kind, list[i], load)) sum += load < 0 ? -int64_t{load} : load;
    }
    return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

void SwitchOnGadgets(int32_t kind, GalObj& ship, bool second) {
    GadgetEntry list[kGadgetBlockEntries];
    const int n = CopyGadgetEntries(&ship, list, kGadgetBlockEntries);
    if (n == 0) return;
    GadgetTable table;
    for (int i = 0; i < n; ++i) {
        // ToggleGadget flips the state, so an entry that is already on must be skipped or it would
        // be switched off.
        if (list[i].on != 0) continue;
        if (list[i].kind == kind || (kind == 14 && LoadOf(table, list[i], second) != 0)) ToggleGadget(&ship, i);
    }
}

// Kind 7 comes back unconditionally, then kinds 6 and 5 while their running total stays below
// capacity. With capacity 100, kind 6 at 60 and kind 5 at 50, kind 6 is switched on, but 110 ends
// the restore and leaves kinds 5 and 14 as they were. Kind 14 is measured by its own sum alone.
void RestoreGadgetsAfterFirstCooldown(GalObj& s) {
    const int32_t capacity = s.current.v[kSvFuelFlow];
    SwitchOnGadgets(7, s, true);
    const int32_t a = SumGadgetLoad(6, s, true);
    if (!(a < capacity)) return;
    SwitchOnGadgets(6, s, true);
    const int32_t b = SumGadgetLoad(5, s, true);
    if (!(int64_t{a} + b < capacity)) return;
    SwitchOnGadgets(5, s, true);
    if (SumGadgetLoad(14, s, true) < capacity) SwitchOnGadgets(14, s, true);
}

void RestoreGadgetsAfterCooldown(GalObj& s) {
    const int64_t capacity = s.current.v[kSvEnergyFlow];
    SwitchOnGadgets(8, s);
    int64_t sum = 0;
    // The order is the priority, and the first group that brings the total up to capacity ends the
    // whole restore. With capacity 100 and loads of 40, 30 and 30 for kinds 4, 2 and 0, the first
    // two are switched on; the third makes exactly 100, which is not below capacity, so it and the
    // later kinds are left.
    for (int32_t kind : {4, 2, 0, 1}) {
        sum += SumGadgetLoad(kind, s);
        if (!(sum < capacity)) return;
        SwitchOnGadgets(kind, s);
    }
    if (!(sum + SumGadgetLoad(10, s) < capacity)) return;
    SwitchOnGadgets(10, s);
    if (SumGadgetLoad(14, s) < capacity) SwitchOnGadgets(14, s);
}

GalObj* FindNearestTaggedObject(const GalObj& ship, int32_t tag) {
    ObjectRegistry* around = NeighbourRegistryOf(&ship);
    if (!around) return nullptr;
    GalObj* best = nullptr;
    int32_t bestDistance = 0;
    ObjectIterator it(around, kGroupO);
    while (GalObj* o = it.Next()) {
        if (o == &ship || o->plotEvent != tag || o->kind == kDeadPlayerMarkerKind) continue;
        int32_t v[3];
        // Objects for which no relative vector can be formed are skipped, as their distance would
        // mean nothing. On equal distances the object found first is kept.
        if (RelativeVector(v, o->position, ship.position) != 1) continue;
        const int32_t d = ApproxLength3D(v[0], v[1], v[2]);
        if (!best || d < bestDistance) best = o, bestDistance = d;
    }
    return best;
}

int IsGateBusy(const GalObj& gate) {
    ObjectRegistry* around = NeighbourRegistryOf(&gate);
    if (!around) return 0;
    ObjectIterator it(around, kGroupO);
    while (GalObj* o = it.Next()) {
        if (o == &gate || (o->kind != 1 && o->kind != 47 && o->kind != 56) || o->headingGate != gate.uniqueId) continue;
        AIRecord* r = LockAIRecord(o);
        // A ship whose record cannot be locked does not count as busy. The stage is read into a
        // local so that the record is released before either way out.
        const bool busy = r && r->navStage != 0;
        if (r) ReleaseAIRecord(r);
        if (busy) return 1;
    }
    return 0;
}

void ArriveThroughGate(GalObj& s, GalObj& g, AIRecord& r) {
    // A ship with a leader waits here with arrivalGate still set, which holds it in the arrival
    // step. The leader brings it in through the wingmen loop below and clears the field for it.
    if (r.leaderId != -1) return;
    LockedGateRecord gate(&g);
    if (!gate.get()) return;
    if (gate->closed == 0) {
        GalObj* d = FindNearestOpenNodeGate(g);
        // The fallback gate is 109, or 136 when this gate is 109 itself, so that the jump does not
        // lead back to the same gate.
        if (!d) d = ById(g.id == 109 ? 136 : 109);
        UniverseCharacter* c = s.characterIndex != kNoCharacter ? CharacterAt(s.characterIndex) : nullptr;
        // The jump needs a character to make it and both gates free of approaching ships. Starting
        // it sets the countdown, so the test below holds the ship back this tick; arrivalGate
        // stays set and a later tick tries again.
        if (d && c && !IsGateBusy(g) && !IsGateBusy(*d)) {
            ActivateGateJumpTo(*c, g, d->channels[4].frequency);
            gate->countdown = kArrivalCountdown;
        }
    }
    if (gate->countdown != 0) return;
    EmergeAtObject(s, g);
    r.arrivalGate = 0;
    // Starting the countdown again makes the next arrival at this gate wait.
    gate->countdown = kArrivalCountdown;
    for (size_t wi = 0; wi < sizeof r.wingmen / sizeof r.wingmen[0]; ++wi) {
        const int16_t wingman = r.wingmen[wi];  // the record is packed: read by value
        GalObj* w = wingman >= 0 ? ById(wingman) : nullptr;
        if (!w) continue;
        // Formation offsets come with formation flying; until then a wingman emerges at the gate.
        const int32_t offset[3] = {0, 0, 0};
        EmergeAtObjectOffset(*w, g, offset[0], offset[1], offset[2]);
        if (AIRecord* wr = LockAIRecord(w)) {
            wr->arrivalGate = 0;
            ReleaseAIRecord(wr);
        }
    }
    // Ships docked at a kind 47 ship have to emerge with it, or they would stay behind at their
    // old position. They are collected first so that the registry is not being walked while
    // objects are moved.
    if (s.kind == 47) {
        std::vector<GalObj*> all;
        CollectObjects(UniverseRegistry(), kGroupO, all);
        for (GalObj* o : all)
            if (o->dockedAt == s.uniqueId) EmergeAtObject(*o, g);
    }
}

void AnimateHatchModel(GalObj& s) {
    AddFloat(s, 264, kDamageAngleRate * (s.current.v[kSvHull] / 4));
    if (s.baseBlockHandle == 0 || DREXL_HandleSize(s.baseBlockHandle) < kBaseBlockSize) return;
    auto* block = static_cast<BaseBlock*>(DREXL_RequestHandle(s.baseBlockHandle, kDrexlMustExist));
    if (!block) return;
    const bool open = block->hatchRequests[kHatchRequestByte] != 0;
    // The request is used up by reading it, so the hatches stay open only while the byte is set
    // anew before each tick. Without a new request they start to close.
    block->hatchRequests[kHatchRequestByte] = 0;
    DREXL_UnRequest(block);
    if (s.modelStateHandle == 0) return;
    const int32_t size = DREXL_HandleSize(s.modelStateHandle);
    auto* state = static_cast<uint8_t*>(DREXL_RequestHandle(s.modelStateHandle, kDrexlMustExist));
    if (!state) return;
    struct Part {
        int node;
        int axis;
        float step;
        float low, high;
    };
    // The parts move in mirrored pairs, 20 a tick up to 605. Opening therefore takes 31 ticks: 30
    // full steps make 600 and the clamp cuts the last one to 5. Closing uses the negated step and
    // stops at 0.
    static constexpr Part kParts[] = {
        {8, 0, -20, -605, 0}, {10, 0, 20, 0, 605}, {9, 1, -20, -605, 0}, {11, 1, 20, 0, 605}};
    for (const Part& p : kParts) {
        // The node values follow the ModelState header at 24 bytes a node and 4 an axis. Node 9,
        // axis 1 lies 9 * 24 + 4 = 220 bytes behind the header.
        const int offset = static_cast<int>(sizeof(ModelState)) + p.node * 24 + p.axis * 4;
        if (offset + 4 > size) continue;
        float f;
        std::memcpy(&f, state + offset, 4);
        f = std::clamp(f + (open ? p.step : -p.step), p.low, p.high);
        std::memcpy(state + offset, &f, 4);
    }
    DREXL_UnRequest(state);
}

void SendShipHome(GalObj& s, AIRecord& r) {
    GalObj* base = FindNearestFriendlyBase(s, nullptr, 1);
    const uint32_t b = base ? base->uniqueId : 0;
    ClearStandingOrders(r);
    // Both orders name the same base and run in this order. When no base is found they carry
    // target 0, which does not resolve, so RetargetOrders fails the current one if it is still
    // there when the countdown lapses.
    r.orders[0] = MakeStandingOrder(4, b);
    r.orders[1] = MakeStandingOrder(1, b);
    r.orderCount = 2;
    GetAIStoryCalls().disarmWatchesOn(s.uniqueId);
    r.goingHome = 1;
    SetHelpfulness(s, 100, false);
}

namespace {

// Returns 1 only after DestroyObject has run here, and from then on neither the ship nor its
// record may be used. The early returns give 0 and skip the later steps for this tick.
int PilotTickSteps(GalObj& s, AIRecord& r) {
    const int32_t step = Sim().step;
    // 1. Docked and idle.
    if (s.dockingState > 5 && (r.orderCount == 0 || (r.orderCount == 1 && r.orders[0].kind == 5))) return 0;
    // 2. Systems.
    UpdateShipSystems(&s, PilotBlockOf(r));
    // 3. Model animation.
    if (s.modelId == 700 && s.base.v[kSvMaxHull] != 0)
        AddFloat(s, 120, kHullAngleRate * (static_cast<double>(s.base.v[kSvHull]) / s.base.v[kSvMaxHull]));
    else if (s.modelId == 704)
        AddFloat(s, 120, kDamageAngleRate * (s.current.v[kSvHull] / 4));
    else if (s.modelId == 592)
        AnimateHatchModel(s);
    // 4. Pilot death.
    if (r.pilotCondition == 0 && s.kind != 47) {
        DebugTrace("Ship %s: pilot death\n", s.name);
        // The hull is set to 0 but the ship is not destroyed at this point, so the tick still
        // reports 0.
        s.base.v[kSvHull] = 0;
        return 0;
    }
    // 5. Stranding.
    if (CanMove(s) || r.aiSuspended) {
        r.strandedSteps = 0;
    } else {
        // The count saturates at 32767, which is above the largest limit of 28800, so it can pass
        // each of the limits without wrapping to a negative value.
        r.strandedSteps = static_cast<int16_t>(std::min<int32_t>(r.strandedSteps + step, INT16_MAX));
        DropDockingApproach(s, r);
        // The equality test ties the rescue call to the moment the countdown stands at 120, so the
        // base is not called on every stranded tick.
        if (r.assessCountdown == kRescueCallCountdown) RescueCall(s);
    }
    // 6. Hopeless.
    const int32_t limit = s.kind == 43                     ? kStrandedLimitShuttle
                          : (s.kind == 47 && s.immobilised) ? kStrandedLimitCapital
                                                            : kStrandedLimit;
    if (r.strandedSteps > limit) {
        DebugTrace("Ship %s: died hopelessly.\n", s.name);
        s.base.v[kSvHull] = 0;
        return 0;
    }
    // 7-9. The gadget restores after the cool-downs, the timers.
    if (r.prevCooldown1 != 0 && s.fuelOverloadTimer == 0) RestoreGadgetsAfterFirstCooldown(s);
    // A non-zero value from the last tick with a timer now at 0 marks the end of a cool-down, so
    // the restore runs once and not on each tick without one. The previous values may be stored
    // only after both tests.
    if (r.prevCooldown2 != 0 && s.energyOverloadTimer == 0) RestoreGadgetsAfterCooldown(s);
    r.prevCooldown1 = s.fuelOverloadTimer;
    r.prevCooldown2 = s.energyOverloadTimer;
    r.interceptTimer = static_cast<int16_t>(r.interceptTimer > step ? r.interceptTimer - step : 0);
    r.fireTimer = static_cast<int16_t>(r.fireTimer > step ? r.fireTimer - step : 0);
    // 10. The handed-over command.
    AgePendingCommand(s, r);
    // 11. Arrival through a gate (formations gather their arriving members once they fly).
    if (r.arrivalGate != 0) {
        if (GalObj* gate = Resolve(r.arrivalGate)) ArriveThroughGate(s, *gate, r);
        else r.arrivalGate = 0;
        // An arriving ship gets no AI step. If the gate is gone, the field is cleared and the ship
        // carries on normally from the next tick.
        return 0;
    }
    if (!r.aiSuspended) {
        // 12. Order targets.
        if (r.orderCount > 0) RetargetOrders(s, r);
        // 13. The AI step.
        AIResetForShip(s);
        SetIssuerPriorities(s);
        const bool giveUpKind = s.kind == 1 || s.kind == 56;
        if (r.orderCount > 0) {
            SetHelpfulness(s, 0, true);
            RunCurrentOrder(s, r);
            StepOrderTimer(s, r);
        } else if (giveUpKind && r.idleSteps >= kGiveUpSteps && s.id >= kGiveUpLowestId) {
            DebugTrace("Ship %d has given up on life.\n", s.id);
            SendShipHome(s, r);
            RunCurrentOrder(s, r);
            // The -1 fails the test for idleSteps >= 0 below, so the count does not start again
            // and the ship does not give up a second time.
            r.idleSteps = -1;
        } else {
            if (r.idleSteps >= 0 && s.dockingState < 5 && s.id >= kGiveUpLowestId && s.kind != 47)
                r.idleSteps = std::min<int32_t>(r.idleSteps + step, INT32_MAX - 8);
            if (giveUpKind && s.dockingState < 5 && s.id >= kGiveUpLowestId) SetHelpfulness(s, 0, false);
            // The idle order is a local, so the record's list stays empty and whatever the handler
            // writes into the order is lost after the tick.
            StandingOrder idle = MakeStandingOrder(5, 0);
            RunStandingOrder(s, r, idle);
        }
        // Checked after the orders because they may have used up the hull. Returning at once keeps
        // AIExecute from working on a destroyed ship.
        if (s.base.v[kSvHull] <= 0) {
            DestroyObject(&s);
            return 1;
        }
        AIExecute(s);
    }
    // 14.
    r.dockingGuest = 0;
    return 0;
}

// Both entry points share this wrapper; ownBlock tells the loan whether the caller handed over the
// ship's own locked block. The scope hears of survival only when the ship was not removed, and the
// loan is undone before the scope because locals are destroyed in reverse order.
int LentPilotTick(GalObj& s, AIRecord& r, bool ownBlock) {
    AIPilotTickScope scope(s, r);
    AITickLoan loan(s, r, ownBlock);
    const int removed = PilotTickSteps(s, r);
    if (removed == 0) scope.Survived();
    else AITickLoan::Gone(s);
    return removed;
}

}  // namespace

int NPCPilotTick(GalObj& s, AIRecord& r) { return LentPilotTick(s, r, false); }

bool NPCPilotKindHandler(GalObj* ship, void* aux) {
    // The exact size test has to come before the cast, as it is what shows that the block has the
    // layout of an AIRecord.
    if (!ship || !aux || ship->auxHandle == 0 || DREXL_HandleSize(ship->auxHandle) != kAIRecordSize) return false;
    // The tick's caller holds the ship's block and hands it over as aux.
    return LentPilotTick(*ship, *static_cast<AIRecord*>(aux), true) != 0;
}

void NPCObjectDestroyed(GalObj& x) {
    AITickLoan::Stop(x);
    ++g_destroyDepth;
    if (IsNpcFlown(x.kind) || KindClassOf(x.kind) == kClassBase) {
        if (AIRecord* r = LockAIRecord(&x)) {
            // The destroyed ship's own current order counts as failed. The event is queued even
            // with plot 0, in which case the flush writes only a trace.
            if (const StandingOrder* o = CurrentStandingOrder(*r); o && o->failureEvent != -1)
                QueueDestroyEvent(r->plot, o->failureEvent, x.id);
            ReleaseAIRecord(r);
        }
    }
    // The holders in ascending unique id, so that the queued events come in the same order
    // whether the index or the full walk found them.
    std::vector<uint32_t> holders;
    if (AIReferenceIndexInUse()) {
        HoldersNaming(x, holders);
    } else {
        std::vector<GalObj*> all;
        CollectObjects(UniverseRegistry(), kGroupS | kGroupO, all);
        for (GalObj* y : all)
            if (IsRecordHolderKind(y->kind)) holders.push_back(+y->uniqueId);
        std::sort(holders.begin(), holders.end());
    }
    for (uint32_t holder : holders) {
        // Holders are kept as ids and looked up one by one, so one that is gone by its turn is
        // skipped. The destroyed object does not need to forget itself.
        GalObj* y = Resolve(holder);
        if (!y || y == &x) continue;
        AIRecord* r = LockHolderRecord(*y);
        if (!r) continue;
        ForgetObject(*r, x, y->id);
        // The index must be refreshed while the record is still locked and already changed, or it
        // would go on listing this holder under the object it has just forgotten.
        RefreshHolder(*y, *r);
        DREXL_UnRequest(r);
    }
    if (IsRecordHolderKind(x.kind)) RecheckHolder(x.uniqueId);
    --g_destroyDepth;
    // Runs after the walk and the recheck, when the records no longer name the object, so events
    // see a consistent state.
    if (g_destroyDepth == 0) FlushDestroyEvents();
}

void NotifyNPCsOfFire(GalObj& shooter, int32_t range) {
    ObjectRegistry* around = NeighbourRegistryOf(&shooter);
    if (!around) return;
    ObjectIterator it(around, kGroupO);
    while (GalObj* o = it.Next()) {
        if (o == &shooter || (o->kind != 1 && o->kind != 47 && o->kind != 56)) continue;
        AIRecord* r = LockAIRecord(o);
        if (!r) continue;
        // A ship may both target the shooter and patrol after it, so the two tests are
        // independent. Only ships in the shooter's neighbour registry are reached.
        if (r->target == shooter.uniqueId) r->targetWeaponRange = range;
        if (r->patrolTarget == shooter.uniqueId) r->patrolState = 2;
        ReleaseAIRecord(r);
    }
}
