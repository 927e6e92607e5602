#include "universe/flight/gadgets.h"

#include <algorithm>
#include <climits>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "universe/data_records.h"
#include "universe/flight/pilot_state.h"
#include "universe/galobj.h"
#include "universe/position.h"
#include "universe/registry.h"
#include "universe/sim_context.h"

namespace {

// The gadget, bay and type blocks of one object, locked for the life of the view. Counts are
// held to what the blocks really hold, so a bad count byte never reads past a block.
class GadgetView {
public:
    explicit GadgetView(const GalObj* o) {
        if (!o) return;
        if (o->gadgetsHandle != 0 && o->gadgetCount != 0) {
            entries_ = static_cast<GadgetEntry*>(DREXL_RequestHandle(o->gadgetsHandle, kDrexlMustExist));
            if (entries_)
                count_ = std::min<int>(o->gadgetCount, DREXL_HandleSize(o->gadgetsHandle) / int(sizeof(GadgetEntry)));
        }
        if (o->baysHandle != 0 && o->bayCount != 0) {
            bays_ = static_cast<BayRecord*>(DREXL_RequestHandle(o->baysHandle, kDrexlMustExist));
            if (bays_) bayCount_ = std::min<int>(o->bayCount, DREXL_HandleSize(o->baysHandle) / int(sizeof(BayRecord)));
        }
        if (count_ > 0) {
            types_ = static_cast<const GadgetType*>(DREXL_RequestResource(ResourceId(kArchiveGame, kGadgetTableResource, true)));
            if (types_) typeCount_ = DREXL_BlockSize(types_) / int(sizeof(GadgetType));
        }
    }
    ~GadgetView() {
        if (entries_) DREXL_UnRequest(entries_);
        if (bays_) DREXL_UnRequest(bays_);
        if (types_) DREXL_UnRequest(types_);
    }
    GadgetView(const GadgetView&) = delete;
    GadgetView& operator=(const GadgetView&) = delete;

    int Count() const { return count_; }
    GadgetEntry& Entry(int i) { return entries_[i]; }
    // The type record of an entry, or null when the table does not hold it.
    const GadgetType* TypeOf(const GadgetEntry& e) const {
        const int t = e.type;
        return (types_ && t >= 0 && t < typeCount_) ? &types_[t] : nullptr;
    }
    // The bay record of an entry, or null when the index lies outside the bay list.
    const BayRecord* BayOf(const GadgetEntry& e) const { return e.bay < bayCount_ ? &bays_[e.bay] : nullptr; }

private:
    GadgetEntry* entries_ = nullptr;
    int count_ = 0;
    BayRecord* bays_ = nullptr;
    int bayCount_ = 0;
    const GadgetType* types_ = nullptr;
    int typeCount_ = 0;
};

bool Matches(const GadgetEntry& e, int32_t kind, int bay, int subIndex) {
    return e.kind == kind && (bay == kAnyGadget || e.bay == bay) && (subIndex == kAnyGadget || e.subIndex == subIndex);
}

// The pilot's power level scales the gadgets of a player ship that draw energy.
int32_t PowerScale(const GalObj* o, const GadgetType* type) {
    if (o->kind != 0 || !type || type->power[kSvEnergy] >= 0) return 100;
    const PlayerPilotState* pilot = LockPlayerPilotState(o);
    if (!pilot) return 100;
    const int32_t level = std::clamp<int32_t>(pilot->powerLevel, 0, 100);
    ReleasePlayerPilotState(pilot);
    return level;
}

bool CanRun(const GalObj* o, const GadgetType* type) {
    if (o->kind == 47 || !type) return true;
    if (type->power[kSvEnergy] < 0 && (o->current.v[kSvEnergy] == 0 || o->energyOverloadTimer != 0)) return false;
    if (type->power[kSvFuel] < 0 && (o->current.v[kSvFuel] == 0 || o->fuelOverloadTimer != 0)) return false;
    return true;
}

int32_t DivideRoundingUp(int64_t v, int64_t d) { return static_cast<int32_t>((v + d - 1) / d); }

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int32_t GetGadgetKindRating(int32_t kind, const GalObj* object, int bay, int subIndex) {
    GadgetView view(object);
    int64_t best = 0;
    for (int i = 0; i < view.Count(); ++i) {
        const GadgetEntry& e = view.Entry(i);
        if (!e.on || !Matches(e, kind, bay, subIndex)) continue;
        best = std::max<int64_t>(best, int64_t{e.condition} * e.power * PowerScale(object, view.TypeOf(e)));
    }
    return std::min(DivideRoundingUp(best, 10000), 100);
}

int32_t GetUsableGadgetKindRating(int32_t kind, const GalObj* object, int bay, int subIndex) {
    GadgetView view(object);
    int64_t best = 0;
    for (int i = 0; i < view.Count(); ++i) {
        const GadgetEntry& e = view.Entry(i);
        const GadgetType* type = view.TypeOf(e);
        if (!e.on || !Matches(e, kind, bay, subIndex) || !CanRun(object, type)) continue;
        best = std::max<int64_t>(best, int64_t{e.condition} * PowerScale(object, type));
    }
    return std::min(DivideRoundingUp(best, 100), 100);
}

void SumGadgetKindStats(int32_t kind, const GalObj* object, int32_t& first, int32_t& second) {
    GadgetView view(object);
    int64_t sums[2] = {0, 0};
    constexpr int kValues[2] = {kSvForwardThrust, kSvLateralThrust};
    for (int i = 0; i < view.Count(); ++i) {
        const GadgetEntry& e = view.Entry(i);
        const GadgetType* type = view.TypeOf(e);
        if (!e.on || e.kind != kind || !type) continue;
        for (int s = 0; s < 2; ++s)
            if (type->powerFlags[kValues[s]][0] == 0) sums[s] += int64_t{e.condition} * type->perUnit[kValues[s]] / 100;
    }
    for (int i = 0; i < view.Count(); ++i) {
        const GadgetEntry& e = view.Entry(i);
        const GadgetType* type = view.TypeOf(e);
        if (!e.on || e.kind != kind || !type) continue;
        for (int s = 0; s < 2; ++s)
            if (type->powerFlags[kValues[s]][0] != 0)
                sums[s] = (int64_t{e.condition} * type->power[kValues[s]] / 100 + 100) * sums[s] / 100;
    }
    first = Saturate(sums[0]);
    second = Saturate(sums[1]);
}

void SetGadgetKindPower(int32_t kind, GalObj* object, int32_t power, int bay, int subIndex) {
    if (!object) return;
    if (kind == kGkEngine) object->specialEngine = 0;
    GadgetView view(object);
    const uint8_t level = static_cast<uint8_t>(std::clamp<int32_t>(power, 0, 255));
    for (int i = 0; i < view.Count(); ++i) {
        GadgetEntry& e = view.Entry(i);
        if (!e.on || !Matches(e, kind, bay, subIndex)) continue;
        const BayRecord* b = view.BayOf(e);
        if (e.needsEnabledBay && !(b && b->enabled)) continue;
        if (!CanRun(object, view.TypeOf(e))) continue;
        e.power = level;
        if (kind == kGkEngine && e.subIndex == 127 && power > 20) object->specialEngine = 1;
    }
}

void ToggleGadget(GalObj* object, int index) {
    GadgetView view(object);
    if (index < 0 || index >= view.Count()) return;
    GadgetEntry& e = view.Entry(index);
    const GadgetType* type = view.TypeOf(e);
    const BayRecord* b = view.BayOf(e);
    const int32_t p11 = type ? type->power[kSvEnergy] : 0;
    const int32_t p17 = type ? type->power[kSvFuel] : 0;
    // Generators that need no fuel and tanks that need no energy stay on once on.
    if (e.on && ((e.kind == kGkGenerator && p17 == 0) || (e.kind == kGkFuelTank && p11 == 0))) return;
    const uint8_t bayClass = b ? b->bayClass : 0;
    const bool blocked = (e.needsEnabledBay && !(b && b->enabled)) || (e.kind == kGkEngine && bayClass != kBayEngine) ||
                         (e.kind == kGkThruster && bayClass != kBayThruster) ||
                         (p17 < 0 && object->current.v[kSvFuel] == 0 && object->fuelOverloadTimer == 0) ||
                         (p11 < 0 && object->current.v[kSvEnergy] == 0 && object->energyOverloadTimer == 0) ||
                         bayClass == kBayCargo;
    if (blocked) {
        e.on = 0;
        return;
    }
    e.on = e.on ? 0 : 1;
    if (e.passive) return;
    e.power = e.on ? 100 : 0;
}

int32_t ApproxCoarseDistance(const UniversePosition& d) { return ApproxLength3D(d.x.high, d.y.high, d.z.high); }

int IsInFieldZone(const GalObj* object) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!object || !universe) return 0;
    const GalObj* sun = universe->Find(1);
    if (!sun) return 0;
    const int32_t d = ApproxCoarseDistance(PositionDifference(object->position, sun->position));
    return d >= 70 && d <= 140 ? 1 : 0;
}
