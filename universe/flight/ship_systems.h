#pragma once
// What the flight model calls of the ship systems: the per-tick systems update and the pages of
// the multi-function displays. The update holds the gadget steps (propulsion idle, weapon
// recharge) and the refire countdowns; life support, target tracking, hatches and the death
// rules are not in yet. A display cycles through its six pages.
struct GalObj;
struct PlayerPilotState;

// Number of pages of a multi-function display.
constexpr int kMfdPageCount = 6;

// The per-tick update of the ship's systems: propulsion idles at power 1, the surge cells
// recharge the weapon charge, the refire countdowns fall by the step.
void UpdateShipSystems(GalObj* ship, PlayerPilotState& pilot);
// Cycles the page of display 0 or 1.
void CycleMfdPage(GalObj* ship, PlayerPilotState& pilot, int display);
