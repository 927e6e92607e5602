/*
 * Sets up a new player ship's pilot block and gives locked access to it. Locking yields null when
 * the ship, its kind or its block does not fit, so callers test the result and release what they
 * got.
 */
#include "universe/flight/pilot_state.h"

#include <cassert>
#include <cstring>

#include "foundation/drexl.h"

void InitPlayerPilotState(PlayerPilotState& s, int16_t clientSlot) {
    s.specialBay = 255;
    s.condition = 100;
    s.clientSlot = clientSlot;
    s.throttle = 100;
    s.inertiaOn = 1;
    s.setSpeed = 0;
    s.scanRange = kScanRangeInitial;
    s.powerLevel = 100;
    s.mainPower = 1;
    s.mfdPage[0] = 1;
    s.mfdPage[1] = 2;
    // Filling with 255 marks each device slot as empty, since 0 is a valid gadget index.
    std::memset(s.auxDevices, 255, sizeof s.auxDevices);
    std::memset(s.nextAuxDevices, 255, sizeof s.nextAuxDevices);
    s.autoFrequency = 1;
    s.pendingItem = 255;
}

PlayerPilotState* LockPlayerPilotState(const GalObj* ship) {
    if (!ship || ship->kind != 0 || ship->auxHandle == 0) return nullptr;
    if (DREXL_HandleSize(ship->auxHandle) < kPlayerPilotStateSize) return nullptr;
    return static_cast<PlayerPilotState*>(DREXL_RequestHandle(ship->auxHandle, kDrexlMustExist));
}

void ReleasePlayerPilotState(const PlayerPilotState* state) {
    if (state) DREXL_UnRequest(state);
}

PlayerPilotState& PlayerStateOf(const GalObj& ship, PilotCommon& pilot) {
    assert(HasPlayerPilotState(ship) && "player-only pilot bytes reached for an NPC");
    (void)ship;
    // Works because the common view starts at byte 0 of the whole state.
    return *reinterpret_cast<PlayerPilotState*>(&pilot);
}
