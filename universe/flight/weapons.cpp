#include "universe/flight/weapons.h"

#include "universe/flight/pilot_state.h"

int FireWeaponEntry(GalObj*, PlayerPilotState&, int, bool, uint32_t& munition, bool& tooLittleCharge) {
    munition = 0;
    tooLittleCharge = false;
    return 0;
}

void SelectTargetByMode(GalObj*, PlayerPilotState&, int) {}

void SelectNextTargetSubsystem(GalObj*, PlayerPilotState&) {}

void SelectNearestTargetTurret(GalObj*, PlayerPilotState&) {}
