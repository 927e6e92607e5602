/*
 * Rates, switches, installs and removes the gadgets of a game object and turns them into changes
 * of its status values. A GadgetList opens the object's entry block; an entry's type index leads
 * to its table record and its bay index to its bay. TickActiveGadgets adds plain values to
 * additions and per-step values to base, while ApplyGadgetModifiers multiplies percentages into
 * current. Entries are named by list position, so RemoveGadget must also renumber the pilot's
 * device slots. The rest covers special functions, model parts, closing speed and docked headings.
 */
#include "universe/flight/gadgets.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "universe/data_records.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/ship_systems.h"
#include "universe/flight/pilot_state.h"
#include "universe/kinds.h"
#include "universe/objects.h"
#include "universe/system_points.h"
#include "universe/tick_services.h"
#include "universe/galobj.h"
#include "universe/position.h"
#include "universe/registry.h"
#include "universe/sim_context.h"

namespace {

// The kind must always agree; kAnyGadget stands in for either of the other two.
bool Matches(const GadgetEntry& e, int32_t kind, int bay, int subIndex) {
    return e.kind == kind && (bay == kAnyGadget || e.bay == bay) && (subIndex == kAnyGadget || e.subIndex == subIndex);
}

// The pilot's power level scales the gadgets of a player ship that draw energy.
int32_t PowerScale(const GalObj* o, const GadgetType* type) {
    // A negative energy value in the power block is a draw. Anything that draws none runs at the
    // full 100, as does every object whose kind is not 0.
    if (o->kind != 0 || !type || type->power[kSvEnergy] >= 0) return 100;
    const PlayerPilotState* pilot = LockPlayerPilotState(o);
    if (!pilot) return 100;
    // The clamp means the scale can lower a rating but not raise it. The level is copied before
    // the release because the pointer is not to be used after it.
    const int32_t level = std::clamp<int32_t>(pilot->powerLevel, 0, 100);
    ReleasePlayerPilotState(pilot);
    return level;
}

// The same, looking the entry's type up only for a player ship.
int32_t PowerScale(const GalObj* o, const GadgetList& list, const GadgetEntry& e) {
    return o->kind != 0 ? 100 : PowerScale(o, list.TypeOf(e));
}

// A gadget that draws energy or fuel cannot run while that store is at 0 or its overload timer is
// non-zero. Objects of kind 47 are exempt, and an entry without a known type counts as able to
// run.
bool CanRun(const GalObj* o, const GadgetType* type) {
    if (o->kind == 47 || !type) return true;
    if (type->power[kSvEnergy] < 0 && (o->current.v[kSvEnergy] == 0 || o->energyOverloadTimer != 0)) return false;
    if (type->power[kSvFuel] < 0 && (o->current.v[kSvFuel] == 0 || o->fuelOverloadTimer != 0)) return false;
    return true;
}

bool CanRun(const GalObj* o, const GadgetList& list, const GadgetEntry& e) {
    return o->kind == 47 || CanRun(o, list.TypeOf(e));
}

// For values of 0 and up, any remainder rounds up, so a barely working gadget still rates 1: (1 +
// 9999) / 10000 = 1.
int32_t DivideRoundingUp(int64_t v, int64_t d) { return static_cast<int32_t>((v + d - 1) / d); }

// Holds a 64-bit result at the 32-bit limits, where a plain cast would wrap and could flip its
// sign.
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

GadgetList::GadgetList(const GalObj* o) : object_(o) {
    if (!o || o->gadgetsHandle == 0 || o->gadgetCount == 0) return;
    entries_ = static_cast<GadgetEntry*>(DREXL_RequestHandle(o->gadgetsHandle, kDrexlMustExist));
    // The lesser of the stored count and what the block can hold, so that no loop over the view
    // runs past the block.
    if (entries_) count_ = std::min<int>(o->gadgetCount, DREXL_HandleSize(o->gadgetsHandle) / int(sizeof(GadgetEntry)));
}

GadgetList::~GadgetList() {
    if (entries_) DREXL_UnRequest(entries_);
    if (bays_) DREXL_UnRequest(bays_);
    if (types_) DREXL_UnRequest(types_);
}

void GadgetList::RequestBays() const {
    // Set before the early return, so an object without bays is looked at once and not again for
    // each entry.
    baysRequested_ = true;
    const GalObj* o = object_;
    if (!o || o->baysHandle == 0 || o->bayCount == 0) return;
    bays_ = static_cast<const BayRecord*>(DREXL_RequestHandle(o->baysHandle, kDrexlMustExist));
    if (bays_) bayCount_ = std::min<int>(o->bayCount, DREXL_HandleSize(o->baysHandle) / int(sizeof(BayRecord)));
}

void GadgetList::RequestTable() const {
    // Set even if the request fails; TypeOf then returns null without asking for the resource each
    // time.
    tableRequested_ = true;
    types_ = static_cast<const GadgetType*>(DREXL_RequestResource(ResourceId(kArchiveGame, kGadgetTableResource, true)));
    if (types_) typeCount_ = DREXL_BlockSize(types_) / static_cast<int32_t>(sizeof(GadgetType));
}

const GadgetType* GadgetList::TypeOf(const GadgetEntry& e) const {
    if (!tableRequested_) RequestTable();
    const int id = e.type;
    return id >= 0 && id < typeCount_ ? &types_[id] : nullptr;
}

const BayRecord* GadgetList::BayOf(const GadgetEntry& e) const {
    if (!baysRequested_) RequestBays();
    // Null means the index lies past the bays that could be read, and callers must treat the entry
    // as having no bay.
    return e.bay < bayCount_ ? &bays_[e.bay] : nullptr;
}

// The rating is that of the best matching gadget that is on, not a sum. Condition, power and pilot
// scale are percentages, so dividing by 10000 brings the product back to one: condition 80 at
// power 50 and scale 100 gives 400000 / 10000 = 40.
int32_t GadgetList::KindRating(int32_t kind, int bay, int subIndex) const {
    int64_t best = 0;
    for (int i = 0; i < count_; ++i) {
        const GadgetEntry& e = entries_[i];
        if (!e.on || !Matches(e, kind, bay, subIndex)) continue;
        best = std::max<int64_t>(best, int64_t{e.condition} * e.power * PowerScale(object_, *this, e));
    }
    // The cap is needed because an entry's power can be as high as 255.
    return std::min(DivideRoundingUp(best, 10000), 100);
}

// Tells what the kind could deliver at full power: the entry's own power setting is left out, but
// a gadget that CanRun refuses is passed over. Condition 80 at scale 50 gives 4000 / 100 = 40.
int32_t GadgetList::UsableKindRating(int32_t kind, int bay, int subIndex) const {
    int64_t best = 0;
    for (int i = 0; i < count_; ++i) {
        const GadgetEntry& e = entries_[i];
        if (!e.on || !Matches(e, kind, bay, subIndex) || !CanRun(object_, *this, e)) continue;
        best = std::max<int64_t>(best, int64_t{e.condition} * PowerScale(object_, *this, e));
    }
    return std::min(DivideRoundingUp(best, 100), 100);
}

void GadgetList::SetKindPower(GalObj& object, int32_t kind, int32_t power, int bay, int subIndex) const {
    const GadgetPowerSetting setting{kind, power, bay, subIndex};
    SetKindPowers(object, &setting, 1);
}

// Handles several kinds in one walk over the list. The settings must name different kinds, as an
// entry is tested against just the first setting of its kind. Entries that are off, in a disabled
// bay they depend on, or unable to run keep their old power.
void GadgetList::SetKindPowers(GalObj& object, const GadgetPowerSetting* settings, int count) const {
    // The settings' kinds as a bit set (kinds 0..31; others are looked for one by one), so
    // that an entry of another kind costs one test.
    uint32_t kinds = 0;
    bool otherKinds = false;
    for (int k = 0; k < count; ++k) {
        const int32_t kind = settings[k].kind;
        // Cleared up front for any engine setting, so that after the call the flag stands only if
        // an engine in this walk raised it.
        if (kind == kGkEngine) object.specialEngine = 0;
        if (kind >= 0 && kind < 32) kinds |= 1u << kind;
        else otherKinds = true;
    }
    GadgetEntry* const entries = entries_;
    const int n = count_;
    for (int i = 0; i < n; ++i) {
        GadgetEntry& e = entries[i];
        const int32_t kind = e.kind;
        if (kind >= 0 && kind < 32 ? ((kinds >> kind) & 1u) == 0 : !otherKinds) continue;
        if (!e.on) continue;
        // The kinds differ, so the first setting of the entry's kind is the only one to test.
        int k = 0;
        while (k < count && settings[k].kind != kind) ++k;
        if (k == count) continue;
        const GadgetPowerSetting& s = settings[k];
        if ((s.bay != kAnyGadget && e.bay != s.bay) || (s.subIndex != kAnyGadget && e.subIndex != s.subIndex)) continue;
        // The entry keeps its power in a byte, so the level is clamped before the cast: 300
        // becomes 255, not 44.
        const uint8_t level = static_cast<uint8_t>(std::clamp<int32_t>(s.power, 0, 255));
        // Tested on the requested power: an engine of sub-index 127 asked for 21 or more counts,
        // one asked for 20 does not.
        const bool special = kind == kGkEngine && s.power > 20 && e.subIndex == 127;
        // An entry already at the level changes nothing unless it may raise the special-engine
        // flag, so its bay and type need not be read.
        if (e.power == level && !special) continue;
        const BayRecord* b = BayOf(e);
        // A missing bay is treated like a disabled one.
        if (e.needsEnabledBay && !(b && b->enabled)) continue;
        if (!CanRun(&object, *this, e)) continue;
        e.power = level;
        if (special) object.specialEngine = 1;
    }
}

bool GadgetList::HasWornGadget() const {
    // Worn means 1 to 99; gadgets at 100 and gadgets at 0 both fail the test.
    for (int i = 0; i < count_; ++i)
        if (entries_[i].condition >= 1 && entries_[i].condition <= 99) return true;
    return false;
}

int32_t GetGadgetKindRating(int32_t kind, const GalObj* object, int bay, int subIndex) {
    return GadgetList(object).KindRating(kind, bay, subIndex);
}

int32_t GetUsableGadgetKindRating(int32_t kind, const GalObj* object, int bay, int subIndex) {
    return GadgetList(object).UsableKindRating(kind, bay, subIndex);
}

// Totals forward and lateral thrust over all gadgets of the kind that are on. Two walks are
// needed: plain values are summed first, then percentages multiply the whole sum, so the outcome
// does not hang on whether a percentage gadget stands before or after the others.
void SumGadgetKindStats(int32_t kind, const GalObj* object, int32_t& first, int32_t& second) {
    GadgetList view(object);
    int64_t sums[2] = {0, 0};
    constexpr int kValues[2] = {kSvForwardThrust, kSvLateralThrust};
    for (int i = 0; i < view.Count(); ++i) {
        const GadgetEntry& e = view.Entry(i);
        const GadgetType* type = view.TypeOf(e);
        if (!e.on || e.kind != kind || !type) continue;
        // The percentage flag decides which walk uses a gadget: unflagged ones add their per-unit
        // value scaled by condition, so 200 at condition 50 adds 100.
        for (int s = 0; s < 2; ++s)
            if (type->powerFlags[kValues[s]][0] == 0) sums[s] += int64_t{e.condition} * type->perUnit[kValues[s]] / 100;
    }
    for (int i = 0; i < view.Count(); ++i) {
        const GadgetEntry& e = view.Entry(i);
        const GadgetType* type = view.TypeOf(e);
        if (!e.on || e.kind != kind || !type) continue;
        // A percentage of 20 at condition 50 makes a factor of 50 * 20 / 100 + 100 = 110, turning
        // a sum of 100 into 110. Several such gadgets compound.
        for (int s = 0; s < 2; ++s)
            if (type->powerFlags[kValues[s]][0] != 0)
                sums[s] = (int64_t{e.condition} * type->power[kValues[s]] / 100 + 100) * sums[s] / 100;
    }
    first = Saturate(sums[0]);
    second = Saturate(sums[1]);
}

void SetGadgetKindPower(int32_t kind, GalObj* object, int32_t power, int bay, int subIndex) {
    if (!object) return;
    GadgetList(object).SetKindPower(*object, kind, power, bay, subIndex);
}

namespace {

void CallSpecial(GalObj& o, int code, int32_t value, GadgetEntry& e, const char* fault) {
    // The sub-index is a signed byte, so both ends are tested before it picks a function. Each
    // caller passes its own error text, which tells the call sites apart.
    if (e.subIndex < 0 || e.subIndex >= kSpecialFunctionCount) FatalError(fault, nullptr);
    GadgetSpecialFunctions[e.subIndex](o, code, value, e);
}

// Toggles entry e of the view under the switching rules.
void ToggleEntry(GalObj* object, GadgetList& view, GadgetEntry& e) {
    const GadgetType* type = view.TypeOf(e);
    const BayRecord* b = view.BayOf(e);
    // An entry without a known type counts as drawing nothing.
    const int32_t p11 = type ? type->power[kSvEnergy] : 0;
    const int32_t p17 = type ? type->power[kSvFuel] : 0;
    // Generators that need no fuel and tanks that need no energy stay on once on.
    if (e.on && ((e.kind == kGkGenerator && p17 == 0) || (e.kind == kGkFuelTank && p11 == 0))) return;
    const uint8_t bayClass = b ? b->bayClass : 0;
    // Engines work only in engine bays and thrusters only in thruster bays, and nothing in a cargo
    // bay can be switched on. An entry whose bay cannot be found gets class 0.
    const bool blocked = (e.needsEnabledBay && !(b && b->enabled)) || (e.kind == kGkEngine && bayClass != kBayEngine) ||
                         (e.kind == kGkThruster && bayClass != kBayThruster) ||
                         (p17 < 0 && object->current.v[kSvFuel] == 0 && object->fuelOverloadTimer == 0) ||
                         (p11 < 0 && object->current.v[kSvEnergy] == 0 && object->energyOverloadTimer == 0) ||
                         bayClass == kBayCargo;
    if (blocked) {
        // Forced off rather than toggled, so repeated calls cannot switch it on while the obstacle
        // lasts.
        e.on = 0;
        return;
    }
    e.on = e.on ? 0 : 1;
    // A passive gadget just flips its flag; its special function is run from TickActiveGadgets
    // with kGcPassive instead.
    if (e.passive) return;
    if (e.on) {
        // Set before the call, so the special function finds the entry at full power.
        e.power = 100;
        if (e.kind == kGkSpecial) CallSpecial(*object, kGcOn, e.condition, e, "Error 317: Bad gadget reference number");
    } else {
        // The off call comes before the power is cleared, so the function can still read the power
        // the gadget ran at.
        if (e.kind == kGkSpecial) CallSpecial(*object, kGcOff, e.condition, e, "Error 318: Bad gadget reference number");
        e.power = 0;
    }
}

}  // namespace

void ToggleGadget(GalObj* object, int index) {
    GadgetList view(object);
    // An index from a list that has since shrunk is ignored here.
    if (index < 0 || index >= view.Count()) return;
    ToggleEntry(object, view, view.Entry(index));
}

void ReapplyGadgetToggles(GalObj* object) {
    GadgetList view(object);
    // Toggling an entry that is on turns it off, except for the generators and tanks that
    // ToggleEntry leaves running.
    for (int i = 0; i < view.Count(); ++i)
        if (view.Entry(i).on) ToggleEntry(object, view, view.Entry(i));
    // Runs second on purpose: always-on types shut by the first walk come back here, while in the
    // reverse order that walk would shut them again.
    for (int i = 0; i < view.Count(); ++i) {
        const GadgetType* type = view.TypeOf(view.Entry(i));
        if (type && type->alwaysOn && !view.Entry(i).on) ToggleEntry(object, view, view.Entry(i));
    }
}

// Gives the list position of the first match, whether on or off, or -1. The position is good only
// until a removal shifts the list.
int FindGadgetOfKind(int32_t kind, const GalObj* object, int bay, int subIndex) {
    GadgetList view(object);
    for (int i = 0; i < view.Count(); ++i)
        if (Matches(view.Entry(i), kind, bay, subIndex)) return i;
    return -1;
}

// The amount of the first match alone; further entries of the kind are not added.
int32_t GetGadgetKindAmount(int32_t kind, const GalObj* object, int bay, int subIndex) {
    GadgetList view(object);
    for (int i = 0; i < view.Count(); ++i)
        if (Matches(view.Entry(i), kind, bay, subIndex)) return view.Entry(i).amount;
    return 0;
}

int32_t GetGadgetTypeAmount(int type, const GalObj* object) {
    GadgetList view(object);
    for (int i = 0; i < view.Count(); ++i)
        if (view.Entry(i).type == type) return view.Entry(i).amount;
    return 0;
}

int CopyGadgetEntries(const GalObj* object, GadgetEntry* out, int max) {
    GadgetList view(object);
    // The inner max turns a negative limit into 0, which also keeps the bounds of the clamp in
    // order.
    const int n = std::clamp(view.Count(), 0, std::max(max, 0));
    for (int i = 0; i < n; ++i) out[i] = view.Entry(i);
    return n;
}

// Sums the full capacity of the bays of one class, not the space still free in them.
int32_t TotalBayCapacity(const GalObj* object, uint8_t bayClass) {
    if (!object || object->baysHandle == 0) return 0;
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(object->baysHandle, kDrexlMustExist));
    if (!bays) return 0;
    const int count = std::min<int>(object->bayCount, DREXL_HandleSize(object->baysHandle) / int(sizeof(BayRecord)));
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
        if (bays[i].bayClass == bayClass) total += bays[i].capacity;
    DREXL_UnRequest(bays);
    return Saturate(total);
}

int ScanTargetGadgets(const GalObj* target, uint8_t out[128]) {
    // Slots beyond the result stay 255. Since only the low byte of a type is written and 255 can
    // be one, the returned count tells where the list ends.
    std::memset(out, 255, 128);
    GadgetList view(target);
    int n = 0;
    for (int i = 0; i < view.Count() && n < 128; ++i) {
        const GadgetEntry& e = view.Entry(i);
        const GadgetType* type = view.TypeOf(e);
        // Types whose names start with '*' are hidden from a scan and take no slot in the output.
        if (type && type->name[0] == '*') continue;
        out[n++] = static_cast<uint8_t>(e.type & 0xFF);
    }
    return n;
}

int HasActiveLogConcealer(const GalObj* object) {
    GadgetList view(object);
    for (int i = 0; i < view.Count(); ++i) {
        const GadgetEntry& e = view.Entry(i);
        // Condition 25 is already too low; 26 is the least that works.
        if (e.type == kLogConcealerType && e.power != 0 && e.condition > 25) return 1;
    }
    return 0;
}

// --- Installation and removal ----------------------------------------------------------------

namespace {

// Status values a cargo bay's contents change; gadgets elsewhere change all 31.
constexpr int kCargoValues[] = {0, 1, 21, 23, 25, 27, 29, 30};

// base += sign x amount x U[i] over the values the bay class changes.
void ChangePerUnit(ShipStatus& base, const GadgetType& type, int64_t amount, bool cargo) {
    // The sum is made in 64 bits and then held to 32. A negative amount takes values off again: -3
    // units of a type worth 4 each change the value by -12.
    auto add = [&](int i) { base.v[i] = Saturate(int64_t(base.v[i]) + amount * type.perUnit[i]); };
    if (cargo) {
        for (int i : kCargoValues) add(i);
    } else {
        for (int i = 0; i < kShipValueCount; ++i) add(i);
    }
}

// The merged condition of m units at condition g with n units at condition c.
uint8_t MergeCondition(int g, int m, int c, int n) {
    // With no units at all, or equal conditions, there is nothing to average.
    if (n + m <= 0 || g == c) return static_cast<uint8_t>(g);
    // A weighted mean: 10 units at 50 joined by 10 at 90 give 1400 / 20 = 70. The division
    // truncates, so the lines below force a step of at least 1 towards c: 100 units at 50 joined
    // by one at 51 compute 50 but return 51.
    const int o = (c * n + g * m) / (n + m);
    if (g < c) return static_cast<uint8_t>(o < g + 1 ? g + 1 : o);
    return static_cast<uint8_t>(o < g - 1 ? o : g - 1);
}

// Whole packs of `pack` units that an amount fills.
int32_t Packs(int32_t amount, int32_t pack) { return pack > 0 ? amount / pack : 0; }

// Recomputes the automatic-repair flag from the list.
void UpdateRepairFlag(GalObj* object) {
    GadgetList view(object);
    // Cleared first, so the flag drops when the last gadget of special sub-index 1 has gone.
    object->repairDevice = 0;
    for (int i = 0; i < view.Count(); ++i)
        if (view.Entry(i).kind == kGkSpecial && view.Entry(i).subIndex == 1) object->repairDevice = 1;
}

// The locked gadget and bay blocks of an object that installation changes.
struct ListLock {
    explicit ListLock(GalObj* o) {
        // Both blocks are needed, because an installation changes the entry list and the bay's
        // free space together.
        if (o->gadgetsHandle == 0 || o->baysHandle == 0) return;
        entries = static_cast<GadgetEntry*>(DREXL_RequestHandle(o->gadgetsHandle, kDrexlMustExist));
        bays = static_cast<BayRecord*>(DREXL_RequestHandle(o->baysHandle, kDrexlMustExist));
        // Capacity is the room in the block as allocated. Adding a gadget does not grow the block,
        // so a full list means refusal.
        if (entries) capacity = DREXL_HandleSize(o->gadgetsHandle) / int(sizeof(GadgetEntry));
        if (bays) bayCount = std::min<int>(o->bayCount, DREXL_HandleSize(o->baysHandle) / int(sizeof(BayRecord)));
        // Follows the capacity because it is limited by it; without entries both are 0.
        count = std::min<int>(o->gadgetCount, capacity);
    }
    ~ListLock() {
        if (entries) DREXL_UnRequest(entries);
        if (bays) DREXL_UnRequest(bays);
    }
    // A copy would release the same two blocks a second time.
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    bool Usable() const { return entries && bays; }
    GadgetEntry* entries = nullptr;
    BayRecord* bays = nullptr;
    int capacity = 0, bayCount = 0, count = 0;
};

}  // namespace

// Fills an entry with a type's starting values and one pack as its amount. The bay, amount and
// condition are provisional, as AddGadget replaces them in a new entry.
void MakeGadgetEntry(const GadgetType& type, GadgetEntry* entry) {
    // Gives any field not set below a defined value of 0.
    std::memset(entry, 0, sizeof *entry);
    entry->type = type.id;
    entry->bay = type.bayByte;
    entry->amount = type.packSize;
    entry->packVolume = type.volume;
    entry->momentary = type.momentary;
    entry->subIndex = static_cast<int8_t>(type.subIndex);
    entry->condition = type.conditionByte;
    entry->kineticSensitivity = type.kineticSensitivity;
    entry->energySensitivity = type.energySensitivity;
    entry->power = type.alwaysOn;
    entry->passive = type.passive;
    entry->on = type.initialOn;
    entry->needsEnabledBay = type.needsEnabledBay;
    entry->kind = type.kind;
    entry->repair = type.repair;
    entry->restricted = type.restricted;
    entry->listPrice = type.listPrice;
    entry->stockCap = type.stockCap;
}

// Returns 0 on success and -1 on refusal. All refusals come before the first change to status, bay
// or list, so a failed call leaves the object as it was. In a cargo bay, units join an entry of
// the same type in that bay; elsewhere each call makes an entry of its own.
int AddGadget(GalObj* object, const GadgetEntry& entry, int bayIndex, int32_t amount, int condition) {
    if (!object) return -1;
    GadgetTable table;
    const GadgetType* type = table.Type(entry.type);
    if (!type) return -1;
    if (type->name[0] == '*' && object->kind != 0 && object->characterIndex != 0xFFFF)
        DebugTrace("AddGadget: hidden gadget type %d given to a character's ship %u\n", entry.type, object->id);
    // An amount of -1 asks for one pack; other negative amounts are refused just below.
    if (amount == -1) amount = type->packSize;
    if (amount < 0 || amount > kMaxGadgetAmount) return -1;
    ListLock list(object);
    if (!list.Usable() || bayIndex < 0 || bayIndex >= list.bayCount) return -1;
    BayRecord& bay = list.bays[bayIndex];
    const bool cargo = bay.bayClass == kBayCargo;
    if (cargo) {
        GadgetEntry* same = nullptr;
        for (int i = 0; i < list.count && !same; ++i)
            if (list.entries[i].type == entry.type && list.entries[i].bay == bayIndex) same = &list.entries[i];
        const int32_t held = same ? same->amount : 0;
        // The limit applies to the merged pile, not just to the units being added.
        if (held + amount > kMaxGadgetAmount) return -1;
        // Charged by the whole packs the amount crosses, so that single units fill packs in turn.
        const int32_t volume = (Packs(held + amount, type->packSize) - Packs(held, type->packSize)) * type->volume;
        // With packs of 10 and volume 3, adding 5 units to 8 completes one pack (13 / 10 - 8 / 10
        // = 1) and costs 3; adding 4 more makes 17 and costs nothing.
        if (bay.freeCapacity - volume < 0) return -1;
        // Joining an existing entry needs no slot, so a full list stops only a new one.
        if (!same && list.count >= list.capacity) {
            DebugTrace("AddGadget: gadget list of object %u is full\n", object->id);
            return -1;
        }
        if (type->kind == kGkSpecial && type->subIndex == 1) object->repairDevice = 1;
        ChangePerUnit(object->base, *type, amount, true);
        bay.freeCapacity = static_cast<int16_t>(bay.freeCapacity - volume);
        if (same) {
            // Must come before the amount is updated, since the merge weighs the old condition by
            // the old amount.
            same->condition = MergeCondition(same->condition, same->amount, condition, amount);
            same->amount = static_cast<int16_t>(held + amount);
            return 0;
        }
    } else {
        // Outside cargo bays the charge is one pack volume whatever the amount; RemoveGadget gives
        // it back when the whole entry goes.
        if (bay.freeCapacity < type->volume) return -1;
        if (list.count >= list.capacity) {
            DebugTrace("AddGadget: gadget list of object %u is full\n", object->id);
            return -1;
        }
        if (type->kind == kGkSpecial && type->subIndex == 1) object->repairDevice = 1;
        ChangePerUnit(object->base, *type, amount, false);
        bay.freeCapacity = static_cast<int16_t>(bay.freeCapacity - type->volume);
    }
    // Changes go into a copy, leaving the caller's entry untouched.
    GadgetEntry e = entry;
    // A gadget that cannot work in its bay is stored switched off, in line with the bay rules of
    // ToggleEntry.
    if ((e.kind == kGkEngine && bay.bayClass != kBayEngine) || (e.kind == kGkThruster && bay.bayClass != kBayThruster) ||
        cargo) {
        e.power = 0;
        e.on = 0;
    }
    e.bay = static_cast<uint8_t>(bayIndex);
    e.condition = static_cast<uint8_t>(std::clamp(condition, 0, 100));
    e.amount = static_cast<int16_t>(amount);
    // The entry is written first and the count raised after it, so the count covers only filled
    // entries.
    list.entries[list.count] = e;
    object->gadgetCount = static_cast<uint8_t>(list.count + 1);
    return 0;
}

// Changes only the status passed in, without touching any list or bay, and returns false for an
// unknown type.
bool AddGadgetTypeValues(ShipStatus& status, int typeIndex, int32_t amount, bool cargo) {
    GadgetTable table;
    const GadgetType* type = table.Type(typeIndex);
    if (!type) return false;
    ChangePerUnit(status, *type, amount, cargo);
    return true;
}

int AddGadgetOfType(GalObj* object, int typeIndex, int bayIndex, int32_t amount, int condition) {
    GadgetTable table;
    const GadgetType* type = table.Type(typeIndex);
    if (!type) return -1;
    GadgetEntry entry;
    MakeGadgetEntry(*type, &entry);
    entry.type = static_cast<int16_t>(typeIndex);
    return AddGadget(object, entry, bayIndex, amount, condition);
}

// An index of 0 or more picks the entry directly and the kind, bay and sub-index are ignored;
// otherwise the first match is taken. Returns 0 if an entry was found and 1 if not.
int RemoveGadget(GalObj* object, int32_t kind, int bay, int subIndex, int32_t amount, int index) {
    if (!object) return 1;
    int found = -1;
    {
        // The enclosing braces release the lock before UpdateRepairFlag opens its own view of the
        // list.
        ListLock list(object);
        if (list.Usable()) {
            if (index >= 0) {
                if (index < list.count) found = index;
            } else {
                for (int i = 0; i < list.count && found < 0; ++i)
                    if (Matches(list.entries[i], kind, bay, subIndex)) found = i;
            }
        }
        if (found >= 0) {
            GadgetEntry& e = list.entries[found];
            GadgetTable table;
            const GadgetType* type = table.Type(e.type);
            BayRecord* b = e.bay < list.bayCount ? &list.bays[e.bay] : nullptr;
            const bool cargo = b && b->bayClass == kBayCargo;
            const int32_t held = e.amount;
            // A negative amount, or one above what is held, takes the whole entry.
            const int32_t n = (amount < 0 || amount > held) ? held : amount;
            if (type) {
                // Mirrors AddGadget with the sign turned, using the same choice of cargo values so
                // that the same fields are undone.
                ChangePerUnit(object->base, *type, -int64_t(n), cargo);
                // Cargo space returns by the packs broken: taking 4 from 13 units in packs of 10
                // leaves 9, so one pack volume comes back.
                if (cargo && b)
                    b->freeCapacity = static_cast<int16_t>(
                        b->freeCapacity + (Packs(held, type->packSize) - Packs(held - n, type->packSize)) * type->volume);
            }
            if (n < held) {
                e.amount = static_cast<int16_t>(held - n);
            } else {
                // Outside cargo bays a partial removal frees no space, because the charge was for
                // the entry and not for its units.
                if (!cargo && b) b->freeCapacity = static_cast<int16_t>(b->freeCapacity + e.packVolume);
                if (PlayerPilotState* pilot = LockPlayerPilotState(object)) {
                    // The slots hold list positions, with 255 for an empty one. The entries behind
                    // the removed one move down, so the slots must follow: after removing 3, a
                    // slot holding 3 becomes 255 and one holding 5 becomes 4.
                    for (uint8_t& slot : pilot->auxDevices) {
                        if (slot == 255) continue;
                        if (slot == found) slot = 255;
                        else if (slot > found) --slot;
                    }
                    ReleasePlayerPilotState(pilot);
                }
                // Source and destination overlap, which memmove allows; for the last entry the
                // length is 0.
                std::memmove(&list.entries[found], &list.entries[found + 1],
                             size_t(list.count - found - 1) * sizeof(GadgetEntry));
                object->gadgetCount = static_cast<uint8_t>(list.count - 1);
            }
        }
    }
    UpdateRepairFlag(object);
    return found >= 0 ? 0 : 1;
}

// --- Modifiers and the per-tick step ---------------------------------------------------------

namespace {

// HUD messages when the fuel overload ends ("HUDFuelUp1", "HUDFuelUp2").
constexpr int kHudFuelUp1 = 53, kHudFuelUp2 = 54;

// A block of 31 values of a type record, copied out (the record is packed).
struct Block {
    explicit Block(const void* data) { std::memcpy(v, data, sizeof v); }
    // Most blocks are all zero: one look over the values spares the walk.
    bool Empty() const {
        int32_t any = 0;
        for (const int32_t value : v) any |= value;
        return any == 0;
    }
    int32_t v[kShipValueCount];
};

// Works like PowerScale but looks for the energy draw in the block itself, so each block of a type
// is scaled by its own energy value. Callers pass false for effects of wear that the pilot's power
// level must not alter.
int32_t LevelScale(const GalObj* o, const Block& block, bool powerLevel) {
    if (!powerLevel || o->kind != 0 || block.v[kSvEnergy] >= 0) return 100;
    const PlayerPilotState* pilot = LockPlayerPilotState(o);
    if (!pilot) return 100;
    const int32_t level = std::clamp<int32_t>(pilot->powerLevel, 0, 100);
    ReleasePlayerPilotState(pilot);
    return level;
}

}  // namespace

// Applies the values that are not percentages. Unflagged ones go to additions, per-step ones to
// base multiplied by the object's age, and percentages are left to ApplyStatPercentageBlock. Null
// flags make every value a plain addition.
void ApplyStatModifierBlock(GalObj* object, ShipStatus& additions, ShipStatus& base, const void* values,
                            const uint8_t (*flags)[2], int32_t factor, bool powerLevel) {
    // A factor of 0 adds 0 to every value.
    if (factor == 0) return;
    const Block block(values);
    if (block.Empty()) return;
    // Factor and scale are both percentages, hence the division by 10000: factor 50, scale 100 and
    // value 40 add 50 * 100 * 40 / 10000 = 20, or 60 for a per-step value at age 3.
    const int64_t s = LevelScale(object, block, powerLevel);
    for (int i = 0; i < kShipValueCount; ++i) {
        if (block.v[i] == 0) continue;
        if (flags && flags[i][0]) continue;
        if (flags && flags[i][1])
            base.v[i] = Saturate(base.v[i] + s * object->statusAge * factor * block.v[i] / 10000);
        else
            additions.v[i] = Saturate(additions.v[i] + int64_t(factor) * s * block.v[i] / 10000);
    }
}

// The counterpart for percentages: only flagged values are used, so null flags mean nothing to do.
void ApplyStatPercentageBlock(GalObj* object, ShipStatus& target, ShipStatus& perStepTarget, const void* values,
                              const uint8_t (*flags)[2], int32_t factor, bool powerLevel) {
    if (!flags) return;
    const Block block(values);
    if (block.Empty()) return;
    const int64_t s = LevelScale(object, block, powerLevel);
    for (int i = 0; i < kShipValueCount; ++i) {
        if (block.v[i] == 0 || !flags[i][0]) continue;
        // The multiplier is a percentage around 100: factor 50, scale 100 and value 20 give 110,
        // which turns 300 into 330. A factor of 0 gives 100 and leaves the value alone.
        const int64_t m = int64_t(factor) * s * block.v[i] / 10000 + 100;
        if (flags[i][1])
            perStepTarget.v[i] = Saturate(m * object->statusAge * perStepTarget.v[i] / 100);
        else
            target.v[i] = Saturate(m * target.v[i] / 100);
    }
}

// Runs once per status step of an object: overload timers first, then each gadget in list order.
// The timers come first because the gadget tests below read them, so an overload ending in this
// step no longer stops a gadget.
void TickActiveGadgets(GalObj* object) {
    if (!object) return;
    const int32_t age = object->statusAge;
    // The timer runs down only while fuel flows, and stops at 0 even if the age is larger than
    // what is left.
    if (object->current.v[kSvFuelFlow] != 0 && object->fuelOverloadTimer > 0) {
        object->fuelOverloadTimer = static_cast<int16_t>(std::max(0, object->fuelOverloadTimer - age));
        // Reached only on the step that brings the timer to 0, so the messages appear once per
        // overload.
        if (object->fuelOverloadTimer == 0 && object->kind == 0) {
            Outputs().HudMessage(*object, kHudFuelUp1, nullptr);
            Outputs().HudMessage(*object, kHudFuelUp2, nullptr);
        }
    }
    if (object->current.v[kSvEnergyFlow] != 0 && object->energyOverloadTimer > 0)
        object->energyOverloadTimer = static_cast<int16_t>(std::max(0, object->energyOverloadTimer - age));

    GadgetList view(object);
    for (int i = 0; i < view.Count(); ++i) {
        GadgetEntry& e = view.Entry(i);
        const GadgetType* type = view.TypeOf(e);
        if (!type) continue;
        // Passive specials are called whether or not the entry is on or has power.
        if (e.kind == kGkSpecial && e.passive)
            CallSpecial(*object, kGcPassive, e.condition, e, "Error 320: Bad gadget reference number");
        // A negative heat value cools in proportion to the base heat, the age and the number of
        // units: 1000 heat at -50 with age 1 and 2 units changes by 1000 * -50 * 2 / 10000 = -10.
        if (e.kind == kGkSpecial && type->perUnit[kSvHeat] < 0)
            object->base.v[kSvHeat] = Saturate(object->base.v[kSvHeat] + int64_t(object->base.v[kSvHeat]) *
                                                                            type->perUnit[kSvHeat] * age * e.amount / 10000);
        // Wear is 100 less the condition, so a gadget at 100 adds nothing here. It counts even
        // when the gadget is off.
        ApplyStatModifierBlock(object, object->additions, object->base, type->damage, type->damageFlags,
                               100 - e.condition, false);
        // The same supply test as CanRun, but here it shuts the gadget down. Asking for a set flag
        // or power means an entry already off is not sent the off call again at each step.
        if (object->kind != 47 &&
            ((type->power[kSvEnergy] < 0 && (object->current.v[kSvEnergy] == 0 || object->energyOverloadTimer != 0)) ||
             (type->power[kSvFuel] < 0 && (object->current.v[kSvFuel] == 0 || object->fuelOverloadTimer != 0))) &&
            (e.on || e.power)) {
            // Cleared before the run test below, so a gadget cut off in this step has no powered
            // effect in it. Unlike in ToggleEntry, the off call then sees a power of 0.
            e.on = 0;
            e.power = 0;
            if (e.kind == kGkSpecial) CallSpecial(*object, kGcOff, e.condition, e, "Error 321: Bad gadget reference number");
        }
        if (e.power != 0 && e.on != 0) {
            ApplyStatModifierBlock(object, object->additions, object->base, type->power, type->powerFlags, e.power, true);
            // Wear scaled by power: condition 60 at power 50 gives 40 * 50 / 100 = 20.
            ApplyStatModifierBlock(object, object->additions, object->base, type->poweredDamage,
                                   type->poweredDamageFlags, (100 - e.condition) * e.power / 100, true);
            // The function receives its effective strength, so condition 80 at power 50 arrives as
            // 40.
            if (e.kind == kGkSpecial)
                CallSpecial(*object, kGcTick, e.condition * e.power / 100, e, "Error 322: Bad gadget reference number");
        }
    }
}

// Takes the same three blocks as TickActiveGadgets, but only their percentages, and multiplies
// them into the current values. Each gadget works on what the ones before it left, so percentages
// compound. No entry is changed.
void ApplyGadgetModifiers(GalObj* object) {
    GadgetList view(object);
    for (int i = 0; i < view.Count(); ++i) {
        const GadgetEntry& e = view.Entry(i);
        const GadgetType* type = view.TypeOf(e);
        if (!type) continue;
        ApplyStatPercentageBlock(object, object->current, object->current, type->damage, type->damageFlags,
                                 100 - e.condition, false);
        if (e.power != 0 && e.on != 0) {
            ApplyStatPercentageBlock(object, object->current, object->current, type->power, type->powerFlags, e.power,
                                     true);
            ApplyStatPercentageBlock(object, object->current, object->current, type->poweredDamage,
                                     type->poweredDamageFlags, (100 - e.condition) * e.power / 100, true);
        }
    }
}

// --- Special functions -----------------------------------------------------------------------

namespace {

// Maps a ship's unique id to the frame of its last call. The map is shared by all beacons and
// lasts until ResetDistressBeacons clears it.
std::unordered_map<uint32_t, uint32_t>& BeaconTimes() {
    static std::unordered_map<uint32_t, uint32_t> times;
    return times;
}

void DisplayValue(GalObj& o, int code, int32_t value, GadgetEntry&) {
    // While running, the value is condition times power as a percentage; switching off blanks the
    // display.
    if (code == kGcTick) o.displayValue = value;
    else if (code == kGcOff) o.displayValue = 0;
}

// The repair device repairs one worn gadget at a time (the ship-systems code).
void AutomaticRepair(GalObj& o, int code, int32_t value, GadgetEntry& e) { AutoRepairDevice(o, code, value, e); }

void ProximitySensor(GalObj& o, int code, int32_t value, GadgetEntry&) {
    if (o.kind != 0 && o.kind != 1 && o.kind != 56) return;
    // The block must reach as far as the flag, since the auxiliary records differ in size.
    if (o.auxHandle == 0 || DREXL_HandleSize(o.auxHandle) < int32_t(offsetof(PlayerPilotState, proximityFlag) + 1))
        return;
    // NPC records share the pilot state's first 2,068 bytes, which hold the target and the flag.
    auto* pilot = static_cast<PlayerPilotState*>(DREXL_RequestHandle(o.auxHandle, kDrexlMustExist));
    if (!pilot) return;
    // Starts at 0 and is written on every path below, so switching off, losing the target or
    // failing to get a vector clears the flag.
    uint8_t flag = 0;
    if (code == kGcTick && pilot->target != 0) {
        if (const GalObj* target = GetObjectByUniqueId(pilot->target)) {
            int32_t offset[3];
            // The range grows with the sensor's strength and shrinks with the target's
            // concealment: strength 100 against concealment 200 reaches 800 * 100 / 5 = 16000.
            if (RelativeVector(offset, target->position, o.position) &&
                int64_t(ApproxLength3D(offset[0], offset[1], offset[2])) <
                    int64_t(1000 - target->current.v[kSvConcealment2]) * value / 5)
                flag = 1;
        }
    }
    pilot->proximityFlag = flag;
    DREXL_UnRequest(pilot);
}

// The gate of the object's system nearest to it, or null.
const GalObj* NearestGate(const GalObj& o) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return nullptr;
    const GalObj* best = nullptr;
    int64_t bestDistance = INT64_MAX;
    ObjectIterator it(universe, kGroupP | kGroupS | kGroupO);
    while (const GalObj* g = it.Next()) {
        if (KindClassOf(g->kind) != kClassGate) continue;
        // When the difference does not fit a vector, the coarse distance shifted up by 32 bits is
        // used. Any coarse distance of 1 or more then ranks behind every gate measured finely.
        const UniversePosition d = PositionDifference(g->position, o.position);
        int32_t v[3];
        const int64_t distance = PositionDiffToVector(v, true, d) ? ApproxLength3D(v[0], v[1], v[2])
                                                                   : int64_t(ApproxCoarseDistance(d)) << 32;
        // The strict test keeps the first gate found when two are equally far.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = g;
        }
    }
    return best;
}

void DistressBeacon(GalObj& o, int code, int32_t, GadgetEntry&) {
    if (code == kGcTick) o.distressFlag = 1;
    const uint32_t now = Sim().frame;
    // A call goes out when the beacon is switched on, and while it runs only on frames that are
    // multiples of the interval.
    if (code != kGcOn && !(code == kGcTick && now % kDistressInterval == 0)) return;
    // However often the beacon is toggled, one ship calls at most once per interval.
    auto& times = BeaconTimes();
    const uint32_t ship = o.uniqueId;  // copied out of the packed record
    const auto last = times.find(ship);
    // The unsigned difference stays right when the frame counter wraps past its top.
    if (last != times.end() && now - last->second < kDistressInterval) return;
    const GalObj* gate = NearestGate(o);
    // Leaves before the time is noted, so a failed search does not hold back the next attempt.
    if (!gate) return;
    times[ship] = now;
    char text[160];
    // Long names are cut to fit the buffer, and the text is still ended.
    std::snprintf(text, sizeof text, kDistressText, o.name, gate->name);
    Outputs().CommToPlayers(o, text);
}

void Deflector(GalObj& o, int code, int32_t value, GadgetEntry&) {
    if (code == kGcTick) o.collisionBehaviour = static_cast<uint8_t>(value & 0xFF);
    else if (code == kGcOff) o.collisionBehaviour = 0;
}

// Fills the last places of the function table, so that their sub-indices can be called like the
// others.
void NoFunction(GalObj&, int, int32_t, GadgetEntry&) {}

}  // namespace

// The order is the meaning of a special gadget's sub-index, so entries must not be moved.
// AddGadget and UpdateRepairFlag rely on AutomaticRepair standing at 1.
const GadgetSpecialFunction GadgetSpecialFunctions[kSpecialFunctionCount] = {
    DisplayValue, AutomaticRepair, ProximitySensor, DistressBeacon, Deflector, NoFunction, NoFunction};

void ResetDistressBeacons() { BeaconTimes().clear(); }

// --- Model parts, closing speed, docked heading ----------------------------------------------

bool IsModelPartPresent(const ModelState& state, int part) {
    // Part numbers wrap at 32, so part 33 tests the same bit as part 1.
    return ((state.presentMask >> (unsigned(part) % 32)) & 1u) != 0 && state.part == 0;
}

void DetachModelPart(GalObj* object, int part) {
    if (!object) return;
    // The state is made only when the first part comes off. It starts with all bits set, so just
    // the detached part is missing afterwards.
    if (object->modelStateHandle == 0) {
        uint16_t handle = 0;
        auto* state = static_cast<ModelState*>(DREXL_NewHandle(&handle, sizeof(ModelState)));
        if (!state) return;
        std::memset(state, 0, sizeof *state);
        state->presentMask = 0xFFFFFFFFu;
        DREXL_UnRequest(state);
        // Stored once the state is filled and released, so the object does not refer to a block
        // without contents.
        object->modelStateHandle = handle;
    }
    if (DREXL_HandleSize(object->modelStateHandle) < int32_t(sizeof(ModelState))) return;
    auto* state = static_cast<ModelState*>(DREXL_RequestHandle(object->modelStateHandle, kDrexlMustExist));
    if (!state) return;
    // Clearing a bit twice does no harm, so detaching the same part again changes nothing.
    state->presentMask &= ~(1u << (unsigned(part) % 32));
    DREXL_UnRequest(state);
}

// Projects the velocity of the first relative to the second onto the separation, positive when it
// points along it. Directions are integers with 16384 as 1: separation (1000, 0, 0) of length 1000
// and relative velocity (30, 0, 0) give 16384, then 16384 * 30 / 16384 = 30.
int32_t GetClosingSpeed(const int32_t separation[3], const int32_t v1[3], const int32_t v2[3]) {
    const int32_t s = ApproxLength3D(separation[0], separation[1], separation[2]);
    const double dx = double(v1[0]) - v2[0], dy = double(v1[1]) - v2[1], dz = double(v1[2]) - v2[2];
    const double dl = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Both lengths are divisors below, so a zero separation or equal velocities give 0, as do
    // lengths above 1e9.
    if (s <= 0 || dl <= 0 || s > 1e9 || dl > 1e9) return 0;
    const int32_t d = static_cast<int32_t>(dl);
    if (d == 0) return 0;
    const int32_t D[3] = {Saturate(int64_t(v1[0]) - v2[0]), Saturate(int64_t(v1[1]) - v2[1]),
                          Saturate(int64_t(v1[2]) - v2[2])};
    int64_t q = 0;
    // Adds up the cosine of the angle between the two directions, scaled by 16384.
    for (int a = 0; a < 3; ++a) q += MulDiv(MulDiv(separation[a], 16384, s), D[a], d);
    return MulDiv(Saturate(q), d, 16384);
}

int32_t GetClosingSpeedOfObjects(const GalObj& a, const GalObj& b) {
    int32_t s[3];
    // Without a usable vector between the two the speed counts as 0, which a caller cannot tell
    // from no approach.
    if (!RelativeVector(s, b.position, a.position)) return 0;
    return GetClosingSpeed(s, a.velocity, b.velocity);
}

namespace {

struct Vec {
    double x, y, z;
};
Vec Cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Normalised(Vec v) {
    const double l = std::sqrt(Dot(v, v));
    // A zero vector is returned as it is, since dividing by its length would give no usable
    // numbers.
    if (l > 0) v = {v.x / l, v.y / l, v.z / l};
    return v;
}
// The signed volume spanned by the three vectors; it is 0 when they lie in one plane.
double Triple(const Vec& u, const Vec& v, const Vec& w) { return Dot(u, Cross(v, w)); }

}  // namespace

// Finds the heading, in the host's model frame, from the host's docking point and the ship's own
// port. Only the directions of the two points count, as both are normalised. Returns false,
// leaving out untouched, if either point is missing.
bool ComputeDockedHeading(const GalObj& ship, const GalObj& base, int32_t out[3]) {
    SystemPoint basePoint{};
    if (!FindSystemPoint(base.modelId, ship.dockingPointKey, &basePoint)) return false;
    SystemPoint port{};
    bool havePort = false;
    // Returning false asks the walk to stop, so the first point of type 3 serves as the port.
    ForEachModelPoint(ship.modelId, [&](const SystemPoint& p) {
        if (p.type != 3) return true;
        port = p;
        havePort = true;
        return false;
    });
    if (!havePort) return false;
    constexpr double kScale = 16384.0;
    const Vec forward{0, 0, -1};
    const Vec a = Normalised({basePoint.position.x, basePoint.position.y, basePoint.position.z});
    const Vec l = Cross(a, forward), s = Cross(a, l);
    const Vec b = Normalised({port.position.x, port.position.y, port.position.z});
    const Vec d = Cross(b, forward), e = Cross(b, d);
    // The divisor for Cramer's rule. Each component of r is the share along b of l, s or a in the
    // frame b, d, e: with both points along +x, l is +y, s is +z and a equals b, so r is (0, 0, 1)
    // and out is (0, 0, 16384).
    const double t = Triple(b, d, e);
    // A port along the forward axis gives no frame: the base point's direction stands in.
    const Vec r = std::fabs(t) < 1e-12 ? a : Vec{Triple(l, d, e) / t, Triple(s, d, e) / t, Triple(a, d, e) / t};
    out[0] = static_cast<int32_t>(r.x * kScale);
    out[1] = static_cast<int32_t>(r.y * kScale);
    out[2] = static_cast<int32_t>(r.z * kScale);
    return true;
}

Orientation DockedOrientation(const GalObj& ship, const GalObj& host) {
    int32_t heading[3];
    // A missing or all-zero heading has no direction to turn towards, so the ship takes over the
    // host's orientation.
    if (!ComputeDockedHeading(ship, host, heading) || (heading[0] == 0 && heading[1] == 0 && heading[2] == 0))
        return host.orientation;
    // The heading lies in the host's model frame: turn it by the host's orientation.
    Vector32 v{heading[0], heading[1], heading[2]};
    RotateVectorByAngles(v, host.orientation);
    const int32_t world[3] = {v.x, v.y, v.z};
    // A direction alone fixes no roll, so the host's is passed along.
    return DirectionToOrientation(world, host.orientation.roll);
}

// Puts these functions into the shared tick services. The lambdas capture nothing and only turn
// the object reference they are given into the pointer the two tick functions take.
void InstallGadgetTickServices() {
    TickServices& svc = GetTickServices();
    svc.tickActiveGadgets = [](GalObj& o) { TickActiveGadgets(&o); };
    svc.applyGadgetModifiers = [](GalObj& o) { ApplyGadgetModifiers(&o); };
    svc.dockedOrientation = DockedOrientation;
}

// Uses only the high parts of the coordinates, so a separation too small to show there reads as 0.
int32_t ApproxCoarseDistance(const UniversePosition& d) { return ApproxLength3D(d.x.high, d.y.high, d.z.high); }

// Measures from the object with id 1. With no object, registry or such an entry the answer is 0,
// the same as for being outside the zone.
int IsInFieldZone(const GalObj* object) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!object || !universe) return 0;
    const GalObj* sun = universe->Find(1);
    if (!sun) return 0;
    const int32_t d = ApproxCoarseDistance(PositionDifference(object->position, sun->position));
    // Both ends belong to the zone: 70 and 140 give 1, 69 and 141 give 0.
    return d >= 70 && d <= 140 ? 1 : 0;
}
