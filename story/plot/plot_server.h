#pragma once
// The plot steps of a server game's start, frame and end.
#include <cstdint>

struct GalObj;

// Melee variant 2's root plot (entry 10182 of the archive is the pager beep sample).
constexpr int32_t kRootPlotMeleeVariant2 = 10184;

// Root plot reset with serial counter 1, the story state and the event manager made, and the
// hooks of the frame, the entry, destruction and cargo pick-up filled.
void PlotServerStart();
// Opens the plots of the game type (the setup plot's event 1 first where the type has one) and,
// for melee games, the limits; false when the root plot could not be opened.
bool OpenGamePlots();
// The melee time limit alarm and the disabled AI-ship events of the root plot.
void ApplyMeleePlotLimits();
// The root plot's event 1, at the end of the start.
void RunRootStartEvent();
// One frame: the queued external events, then the root plot's tick.
void PlotFrame(int32_t step);
// Closes the tree, frees the state and the manager and empties the hooks it filled.
void PlotServerEnd();
// A ship docked: its dock watches fire.
void FireDockWatches(const GalObj& ship);
