#include "universe/flight/ship_systems.h"

#include <algorithm>
#include <cstdint>

#include "universe/data_records.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_state.h"
#include "universe/galobj.h"
#include "universe/sim_context.h"

namespace {

// Propulsion never drops below this power while the ship flies, so its rating stays non-zero
// and the thrust code can draw on it.
constexpr int32_t kPropulsionIdlePower = 1;

uint8_t CountDown(uint8_t value, int32_t step) { return static_cast<uint8_t>(std::max<int32_t>(value - step, 0)); }

// The surge cells recharge the weapon charge while it is below its maximum and they can run.
void RechargeWeapons(GalObj* ship, int32_t step) {
    const int32_t most = ship->current.v[kSvMaxWeaponCharge];
    const int32_t charge = ship->base.v[kSvWeaponCharge];  // packed record: read by value
    if (charge >= most || GetUsableGadgetKindRating(kGkSurgeCell, ship, kAnyGadget, kAnyGadget) <= 0) {
        SetGadgetKindPower(kGkSurgeCell, ship, 0, kAnyGadget, kAnyGadget);
        return;
    }
    SetGadgetKindPower(kGkSurgeCell, ship, 100, kAnyGadget, kAnyGadget);
    const int32_t rating = GetGadgetKindRating(kGkSurgeCell, ship, kAnyGadget, kAnyGadget);
    if (rating == 0) return;
    const int64_t grown = int64_t{charge} + int64_t{ship->current.v[kSvWeaponRecharge]} * rating * step / 100;
    ship->base.v[kSvWeaponCharge] = static_cast<int32_t>(std::min<int64_t>(grown, most));
}

}  // namespace

void UpdateShipSystems(GalObj* ship, PlayerPilotState& pilot) {
    const int32_t step = Sim().step;
    if (ship->gadgetCount != 0) {
        SetGadgetKindPower(kGkEngine, ship, kPropulsionIdlePower, kAnyGadget, kAnyGadget);
        RechargeWeapons(ship, step);
    }
    pilot.globalRefire = CountDown(pilot.globalRefire, step);
    for (int i = 0; i < 16; ++i) pilot.slotRefire[i] = CountDown(pilot.slotRefire[i], step);
}

void CycleMfdPage(GalObj*, PlayerPilotState& pilot, int display) {
    if (display < 0 || display > 1) return;
    pilot.mfdPage[display] = static_cast<uint8_t>((pilot.mfdPage[display] + 1) % kMfdPageCount);
}
