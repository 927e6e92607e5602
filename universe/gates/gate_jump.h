#pragma once
// Moving an object through a gate: from the entry object (a gate or a jump field) to the exit.
struct GalObj;

// Places the object at the exit. Returns 0 when moved.
int TransferThroughGate(GalObj& object, GalObj& entry, GalObj& exit);
