#include "universe/flight/ship_systems.h"

#include "universe/flight/pilot_state.h"

void UpdateShipSystems(GalObj*, PlayerPilotState&) {}

void CycleMfdPage(GalObj*, PlayerPilotState& pilot, int display) {
    if (display < 0 || display > 1) return;
    pilot.mfdPage[display] = static_cast<uint8_t>((pilot.mfdPage[display] + 1) % kMfdPageCount);
}
