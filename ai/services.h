#pragma once
// What other subsystems may use of the NPC pilots: the records (commands, standing orders, the
// AIRecord with its reference words and order stack), the command numbers, the dispatch table
// that the procedures fill, the execution layer and the steering helpers.
#include "ai/commands.h"
#include "ai/dispatch.h"
#include "ai/execute.h"
#include "ai/pilot.h"
#include "ai/records.h"
#include "ai/steering.h"

// Fills the universe tick's AI hooks (the docking guest, the capital repair byte, the look-ahead
// test with the braking-distance sweep and the avoidance filter), the NPC kind handler and the
// destruction notice, and starts the execution layer.
void InstallAIServices();
// A ship has been moved through a gate: the gate counter of its AIRecord restarts and, unless
// it was flying into the gate by plan, its gate stage, gate point, current gate and navigation
// target are dropped so that it plans afresh from where it came out.
void ResetGateTravelAfterTransfer(GalObj& ship);
// Frees the execution layer's block.
void ShutdownAIServices();
// True when the plots switched the object's turrets off (its record's turrets-off byte); the
// turret step leaves such an object's turrets idle.
bool TurretsSwitchedOff(const GalObj& object);
