// The plot interpreter's operation table: the control operations and the watch operations. The
// operations of the ship, object, condition and character groups are in the catalogue and do
// nothing until their code fills their entries.
#include <cstdlib>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/random.h"
#include "netgame/services.h"
#include "story/characters/characters.h"
#include "story/plot/external_events.h"
#include "story/plot/opcodes.h"
#include "story/plot/plot_internal.h"
#include "universe/services.h"

namespace {

using Operation = void (*)(PLOT& plot, const PlotEventRecord& r);

// An operand outside its kind's range makes the operation do nothing, with a trace line.
bool OperandsInRange(PLOT& plot, const PlotEventRecord& r) {
    const PlotOpInfo* info = PlotOperation(r.opcode);
    if (!info) return false;
    const int32_t values[3] = {r.p1, r.p2, r.p3};
    for (int i = 0; i < 3; ++i) {
        const char kind = info->operands[i];
        bool ok = PlotOperandInRange(kind, values[i]);
        // Event operands are also held to this plot's own count: with 40 events, 40 passes and 41
        // does not.
        if (ok && (kind == 'e' || kind == 'E') && values[i] > plot.eventCount) ok = false;
        if (ok) {
            // Section operands are zero-based, so a section with three records takes 0 to 2. Only
            // the upper limit is tested here.
            if (const int s = PlotOperandSection(kind)) ok = values[i] < plot.SectionCount(s);
        }
        if (!ok) {
            DebugTrace("Plot %d: operand %d of %s out of range: %d\n", static_cast<int>(plot.resourceId), i + 1, info->name,
                       static_cast<int>(values[i]));
            return false;
        }
    }
    return true;
}

CounterEntry* FindCounter(PLOT& plot, int32_t key) {
    // Key 0 marks a free entry, so looking it up would return an unused slot as if it were a
    // counter.
    if (key == 0) return nullptr;
    for (CounterEntry& c : plot.counters)
        if (c.key == key) return &c;
    return nullptr;
}

void OpSetAlarm(PLOT& plot, const PlotEventRecord& r) {
    AlarmEntry a;
    std::memcpy(&a, plot.SectionRecord(1, r.p1), sizeof a);
    if (a.key == 0) return;  // a template without a key would look free
    plot.SetAlarm(a, r.p2 != 0);
}

void OpSetCounter(PLOT& plot, const PlotEventRecord& r) {
    CounterEntry t;
    std::memcpy(&t, plot.SectionRecord(2, r.p1), sizeof t);
    if (t.key == 0) return;
    // A counter already running under this key is overwritten, which sets its count back to the
    // template's. Otherwise the first free entry is taken, and with none free the operation does
    // nothing.
    CounterEntry* slot = FindCounter(plot, t.key);
    if (!slot)
        for (CounterEntry& c : plot.counters)
            if (c.key == 0) { slot = &c; break; }
    if (slot) *slot = t;
}

void OpIncrementCounter(PLOT& plot, const PlotEventRecord& r) {
    CounterEntry* c = FindCounter(plot, r.p1);
    if (!c) return;
    // A nonzero p2 raises the target instead of the count, and this path never fires the event.
    if (r.p2) {
        ++c->target;
        return;
    }
    ++c->count;
    DebugTrace("Counter %d incremented.\n", static_cast<int>(r.p1));
    if (c->count >= c->target) {
        // The entry is freed before the event runs, so the event can set the same counter again
        // without losing it afterwards. With target 3, the step from 2 to 3 gets here.
        c->key = 0;
        plot.GenerateEvent(c->event);
    }
}

void OpEnableEvent(PLOT& plot, const PlotEventRecord& r) { plot.SetEventEnabled(r.p1, r.p2 != 0); }
void OpCallEvent(PLOT& plot, const PlotEventRecord& r) { plot.GenerateEvent(r.p1); }
// p1 indexes the block directly; the operand check in PlotExecute is the only one ahead of it.
void OpSetVariable(PLOT& plot, const PlotEventRecord& r) { plot.variables[r.p1] = r.p2; }
void OpVariableBranch(PLOT& plot, const PlotEventRecord& r) {
    if (plot.variables[r.p1] == r.p2) plot.GenerateEvent(r.p3);
}

void OpRandomEvent(PLOT& plot, const PlotEventRecord& r) {
    if (r.p1 == r.p2) {
        plot.GenerateEvent(r.p1);
        return;
    }
    // Both ends count: p1 = 10 and p2 = 14 give a range of 5 and the events 10 to 14.
    const int32_t range = std::abs(r.p2 - r.p1) + 1;
    if (r.p3 == -1) {
        plot.GenerateEvent(r.p1 + SimRandom().Next() % range);
        return;
    }
    const CounterEntry* c = FindCounter(plot, r.p3);
    if (!c) return;
    // With a counter key in p3, its count says how many different events to run. Capping it at the
    // range ensures that the search below finds an unused number. The value is fixed here, so
    // events that change the counter do not alter the number of runs.
    const int32_t runs = c->count < range ? c->count : range;
    if (runs <= 0) return;
    std::vector<uint8_t> done(static_cast<size_t>(range), 0);
    // An event may close the plot, which ends the remaining runs.
    for (int32_t n = 0; n < runs && plot.active; ++n) {
        // A number already used moves on to the next one, wrapping at the end: in a range of 5
        // with 4 and 0 done, a draw of 4 ends at 1.
        int32_t k = SimRandom().Next() % range;
        while (done[static_cast<size_t>(k)]) k = (k + 1) % range;
        done[static_cast<size_t>(k)] = 1;
        plot.GenerateEvent(r.p1 + k);
    }
}

void OpClosePlot(PLOT& plot, const PlotEventRecord&) { plot.Close(); }

void OpCallEventRange(PLOT& plot, const PlotEventRecord& r) {
    // Both ends are included, and the loop stops as soon as an event leaves the plot inactive.
    for (int32_t e = r.p1; e <= r.p2 && plot.active; ++e) plot.GenerateEvent(e);
}

void OpQueuePlot(PLOT&, const PlotEventRecord& r) { RootPlot().QueuePlot(r.p1, r.p2, r.p3); }

bool IsPlayerShip(const GalObj& o) { return o.kind == 0; }

void OpResetPlotSlots(PLOT& plot, const PlotEventRecord&) {
    for (int k = 1; k <= kPlotSlots; ++k) {
        const int32_t empty = kPlotEmptySlotBase + k - 1;
        // A slot still holding its empty value was never filled, so its placeholder is left alone.
        if (plot.objectSlots[k - 1] == empty) continue;
        // The script's placeholder for the slot: the object whose id or tag is the empty value.
        GalObj* o = nullptr;
        if (ObjectRegistry* reg = UniverseRegistry()) {
            ObjectIterator it(reg, kGroupAll);
            while (GalObj* x = it.Next()) {
                const int32_t tag = x->plotEvent;
                if (x->id == empty || tag == empty) { o = x; break; }
            }
        }
        if (!o || IsPlayerShip(*o)) continue;
        // The removal watches are disarmed before the hull goes to zero, so losing the placeholder
        // is not reported as a removal.
        if (ExternalEventManager* m = EventManager()) m->DisarmListWatches(kWatchRemoved, o->uniqueId);
        o->base.v[kSvHull] = 0;
        o->lastAttacker = 0;
    }
}

// Scripts number slots from 1, the array from 0.
void OpSetSlotPlayer(PLOT& plot, const PlotEventRecord& r) { plot.SetObjectSlot(r.p1 - 1, kPlotPlayerShipId); }

void OpEnableEventRange(PLOT& plot, const PlotEventRecord& r) {
    for (int32_t e = r.p1; e <= r.p2; ++e) plot.SetEventEnabled(e, r.p3 != 0);
}

// The value counts from p1 itself: slot 1, at index 0, takes 22000 and slot 2 takes 22001.
void OpClearObjectSlot(PLOT& plot, const PlotEventRecord& r) { plot.SetObjectSlot(r.p1 - 1, 21999 + r.p1); }

void OpPlotDone(PLOT& plot, const PlotEventRecord&) {
    // The return event is a number in the root plot's script, so it is raised there and not in
    // this plot.
    RootPlot().GenerateEvent(plot.returnEvent);
    plot.finished = 1;
    // Docked NPC ships flying for the plot lose their hull (their AI records name the plot).
    RemoveDockedPlotShips(plot.serial);
}

void OpBindShips(PLOT& plot, const PlotEventRecord& r) {
    ObjectRegistry* reg = UniverseRegistry();
    if (!reg) return;
    for (int32_t id : {r.p1, r.p2, r.p3}) {
        // Ids have 16 bits. Without this test 65537 would be cut to 1 and name another object.
        if (id <= 0 || id > 0xFFFF) continue;
        if (GalObj* o = reg->Find(static_cast<uint16_t>(id))) BindNpcShipToPlot(*o, plot.serial);
    }
}

void OpSavePlot(PLOT& plot, const PlotEventRecord&) {
    NetLog("Plot saving no longer supported. (plot %d)", static_cast<int>(plot.resourceId));
}

void OpPointerSet(PLOT& plot, const PlotEventRecord& r) { plot.pointers[r.p1 - 1] = r.p3; }
void OpPointerCall(PLOT& plot, const PlotEventRecord& r) {
    // A pointer holding 0 is unset and calls nothing.
    if (const int32_t e = plot.pointers[r.p1 - 1]) plot.GenerateEvent(e);
}
void OpPointerMath(PLOT& plot, const PlotEventRecord& r) {
    // Added as unsigned so that overflow wraps, 2147483647 + 1 giving -2147483648, where signed
    // addition would be undefined.
    plot.pointers[r.p1 - 1] = static_cast<int32_t>(static_cast<uint32_t>(plot.pointers[r.p1 - 1]) + static_cast<uint32_t>(r.p2));
}
void OpPointerClear(PLOT& plot, const PlotEventRecord& r) { plot.pointers[r.p1 - 1] = 0; }
void OpSetStoryMark(PLOT&, const PlotEventRecord&) { PlotStoryMark() = 1; }

void OpCounterBranch(PLOT& plot, const PlotEventRecord& r) {
    const CounterEntry* c = FindCounter(plot, r.p1);
    // A missing counter fires nothing here, whereas OpCounterCompare counts a missing one as 0.
    if (c && c->count == r.p2) plot.GenerateEvent(r.p3);
}

void OpCounterCompare(PLOT& plot, const PlotEventRecord& r) {
    const CounterEntry* a = FindCounter(plot, r.p1);
    const CounterEntry* b = FindCounter(plot, r.p2);
    const int32_t countA = a ? a->count : 0;
    const int32_t countB = b ? b->count : 0;
    // The first count must be strictly greater: 3 against a missing counter fires, two missing
    // counters do not.
    if (countB < countA) plot.GenerateEvent(r.p3);
}

// ---- watches ---------------------------------------------------------------------------------

void AddObjectWatch(PLOT& plot, int list, int32_t reference, uint32_t second, int32_t event) {
    ExternalEventManager* m = EventManager();
    const GalObj* o = plot.ResolveObject(reference);
    if (!m || !o) return;
    // The reference is resolved now and the watch keeps the object's unique id, so refilling a
    // plot slot later does not move the watch to another object.
    m->AddWatch(list, EventWatchRecord{plot.serial, o->uniqueId, second, event});
}

void OpSetDeathEvent(PLOT& plot, const PlotEventRecord& r) {
    // An event of -1 means that none is wanted.
    if (r.p3 == -1) return;
    if (r.p2 != 0) {
        if (plot.ResolveCharacter(r.p1) >= 0) NetLog("Character death events no longer supported! (plot %d)", static_cast<int>(plot.resourceId));
        return;
    }
    DebugTrace("Plot %d set death event for %d\n", static_cast<int>(plot.resourceId), static_cast<int>(r.p1));
    AddObjectWatch(plot, kWatchRemoved, r.p1, 0, r.p3);
}

// The list and the treatment of event -1 are template arguments, so each table entry is a plain
// function pointer. With NoneSkips false, a p3 of -1 is stored in the watch like any other number.
template <int List, bool NoneSkips>
void OpWatch(PLOT& plot, const PlotEventRecord& r) {
    if (NoneSkips && r.p3 == -1) return;
    AddObjectWatch(plot, List, r.p1, 0, r.p3);
}

void OpSetTrainingHitEvent(PLOT& plot, const PlotEventRecord& r) {
    const GalObj* attacker = plot.ResolveObject(r.p2);
    if (!attacker || !plot.ResolveObject(r.p1)) {
        DebugTrace("Bad ship ID %d for SetTrainingHitEvent\n", static_cast<int>(r.p1));
        return;
    }
    // The ship in p1 is watched, and the attacker's unique id goes into the record's second field.
    AddObjectWatch(plot, kWatchHit, r.p1, attacker->uniqueId, r.p3);
}

// Unlike a null entry, which PlotExecute leaves before the operand check, an opcode with this
// entry still has bad operands traced.
void OpNothing(PLOT&, const PlotEventRecord&) {}

struct Table {
    // Indexed by opcode, so the size is one more than the highest; entry 0 is never run or filled.
    Operation ops[kPlotOpcodes + 1];
    Table() {
        for (Operation& op : ops) op = nullptr;
        ops[4] = OpSetAlarm;
        ops[5] = OpSetCounter;
        ops[6] = OpIncrementCounter;
        ops[9] = OpEnableEvent;
        ops[12] = OpCallEvent;
        ops[21] = OpSetDeathEvent;
        ops[22] = OpSetVariable;
        ops[23] = OpVariableBranch;
        ops[30] = OpRandomEvent;
        ops[40] = OpWatch<kWatchDocked, true>;
        ops[44] = OpClosePlot;
        ops[46] = OpWatch<kWatchImmobilised, false>;
        ops[47] = OpWatch<kWatchTowed, false>;
        ops[48] = OpNothing;
        ops[50] = OpNothing;
        ops[51] = OpNothing;
        ops[63] = OpCallEventRange;
        ops[75] = OpQueuePlot;
        ops[79] = OpResetPlotSlots;
        ops[81] = OpWatch<kWatchBoarded, true>;
        ops[85] = OpSetTrainingHitEvent;
        ops[89] = OpWatch<kWatchShuttleLost, false>;
        ops[90] = OpSetSlotPlayer;
        ops[95] = OpEnableEventRange;
        ops[96] = OpClearObjectSlot;
        ops[98] = OpWatch<kWatchShuttleImmobilised, false>;
        ops[99] = OpPlotDone;
        ops[100] = OpBindShips;
        ops[104] = OpSavePlot;
        ops[108] = OpPointerSet;
        ops[109] = OpPointerCall;
        ops[110] = OpPointerMath;
        ops[111] = OpPointerClear;
        ops[112] = OpSetStoryMark;
        ops[118] = OpCounterBranch;
        ops[121] = OpCounterCompare;
        ops[134] = OpNothing;
    }
};

Table& Ops() {
    // Built on first use, so an entry set early through SetPlotOperation is not overwritten by the
    // constructor later.
    static Table table;
    return table;
}

}  // namespace

void PlotExecute(PLOT& plot, const PlotEventRecord& r) {
    if (r.opcode == 0 || r.opcode > kPlotOpcodes) return;
    Operation op = Ops().ops[r.opcode];
    // The operations index blocks and sections without further tests, so the operand check must
    // come before the call.
    if (!op || !OperandsInRange(plot, r)) return;
    op(plot, r);
}

// Operations of later code fill their entries here.
void SetPlotOperation(int opcode, void (*op)(PLOT& plot, const PlotEventRecord& record)) {
    // Built-in entries can be replaced as well, and an opcode outside the table is ignored without
    // a message.
    if (opcode >= 1 && opcode <= kPlotOpcodes) Ops().ops[opcode] = op;
}
