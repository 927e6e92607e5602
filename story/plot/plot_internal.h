#pragma once
// What the plot files share inside the story code: the dispatch of one record, and the links to
// records of other issues that are not built yet (each a least form to be replaced in place).
#include <cstdint>

#include "story/plot/plot.h"

// Executes one record through the operation table.
void PlotExecute(PLOT& plot, const PlotEventRecord& record);

// The contract database's removal of a contract a plot posted (nothing until contracts exist).
void RemovePostedContract(int32_t contractId);
// Turns a model part by the delta toward the target; true when it arrived (or cannot turn).
bool AdvanceModelPartAngle(GalObj& object, int32_t part, double delta, double target, double step);
// Whether an NPC ship (kinds 1, 56; with all, also 47) names the plot in its AI record. The AI
// records are not built yet, so no ship names a plot.
bool NpcShipsNamePlot(int32_t plotSerial, bool all);
// Clears the plot of every NPC ship naming it.
void ClearNpcShipPlots(int32_t plotSerial);
// Binds an NPC ship (kinds 1, 47, 56) to a plot; false for other objects.
bool BindNpcShipToPlot(GalObj& ship, int32_t plotSerial);
// The ships a team-career plot starts with: the eight named player ships.
void BindNamedPlayerShips(PLOT& plot);
// The player's pilot state records its place among the named ships.
void SetPlayerTeamIndex(GalObj& ship, int index);
// Docked NPC ships (docking state 6) whose AI record names the plot lose all hull points.
void RemoveDockedPlotShips(int32_t plotSerial);
