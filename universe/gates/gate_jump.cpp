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
