// Least forms of what the plot code needs of records that are not built yet: the AI records'
// plot field (no NPC ship names a plot yet), the contract database's removal, the model parts'
// angles and the named player ships' team index.
#include "story/plot/plot_internal.h"

void RemovePostedContract(int32_t) {}

bool AdvanceModelPartAngle(GalObj&, int32_t, double, double, double) {
    // Model part angles wait for the model state's animated-node layout: the turn is done at once.
    return true;
}

bool NpcShipsNamePlot(int32_t, bool) { return false; }
void ClearNpcShipPlots(int32_t) {}
bool BindNpcShipToPlot(GalObj&, int32_t) { return false; }
void RemoveDockedPlotShips(int32_t) {}
void SetPlayerTeamIndex(GalObj&, int) {}
