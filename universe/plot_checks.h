#pragma once
// Checks the plot interpreter makes before it places ships.
#include <cstdint>

// True when an id of list a equals an id of list b and the universe registry holds an object
// with that id (its low 16 bits); each conflict is traced. False without a universe.
bool CheckPlotShipConflict(const int32_t* a, int32_t countA, const int32_t* b, int32_t countB);
