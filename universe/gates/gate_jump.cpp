// Least form of the transfer: the object is placed at the exit's centre with its motion kept.
#include "universe/gates/gate_jump.h"

#include "universe/galobj.h"
#include "universe/neighbours.h"

int TransferThroughGate(GalObj& object, GalObj& /*entry*/, GalObj& exit) {
    object.prevPosition = exit.position;
    object.position = exit.position;
    UpdateNeighbours(&object);
    return 0;
}

// Least forms until the gate jumps are built: no gate answers and nothing opens.
GalObj* FindGateByFrequency(int) { return nullptr; }
int32_t GetGateJumpFee(const GalObj&, const GalObj&) { return 0; }
int ActivateGateJump(UniverseCharacter&, GalObj&, GalObj&) { return 1; }
int ActivateGateJumpTo(UniverseCharacter&, GalObj&, int) { return 255; }
void EmergeAtObject(GalObj& object, GalObj& other) { TransferThroughGate(object, other, other); }
void EmergeAtObjectOffset(GalObj& object, GalObj& other, int32_t, int32_t, int32_t) { EmergeAtObject(object, other); }
