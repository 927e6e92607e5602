#pragma once
// What the flight model calls of the ship systems: the per-tick systems update and the pages of
// the multi-function displays. Until the ship-systems code is in, the update does nothing and a
// display cycles through its six pages; that code replaces these in place.
struct GalObj;
struct PlayerPilotState;

// Number of pages of a multi-function display.
constexpr int kMfdPageCount = 6;

// The per-tick update of the ship's systems (death rules, repair, lock counter).
void UpdateShipSystems(GalObj* ship, PlayerPilotState& pilot);
// Cycles the page of display 0 or 1.
void CycleMfdPage(GalObj* ship, PlayerPilotState& pilot, int display);
