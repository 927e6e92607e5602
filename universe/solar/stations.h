#pragma once
// Stations and gates as objects that other code asks about: docking hatches, the base's docking
// slot, and the clean-up when a station goes. The station and gate ticks are installed into the
// kind table by InstallStationHandlers.
#include <cstdint>

struct GalObj;

void InstallStationHandlers();
// One tick of a station (kinds 2, 3, 18, 61): node 1 turns, the hatches move toward open while
// requested and toward shut otherwise, the requests clear, the station holds still, and its
// character reacts to an attack it witnessed (through the tick services' hook).
void StationTick(GalObj& station);
// One tick of a gate (kinds 19, 40): its activation countdown drops by the step; it holds still.
void GateTick(GalObj& gate);
// A docking point's index on a station (its number among the model's docking points: the
// point's value), the index the hatch calls take; -1 when the model has no point of that key.
int DockingPointIndex(const GalObj& station, int key);
// The hatch (request 0..3) of a docking point index on a station kind, -1 none.
int HatchOfDockingPoint(uint8_t kind, int pointIndex);
// The two nodes a hatch of the station kind moves; false when the kind has no such hatch.
bool HatchNodes(uint8_t kind, int hatch, int nodes[2]);
// Asks for the hatch of a docking point (by index) to open this tick: a station's, or the doors of
// a capital ship (kind 47) with a base block, which its own pilot tick moves.
void OpenDockingHatch(GalObj& object, int pointIndex);
// 0 closed, 1 moving (or an object without hatches), 2 fully open.
int GetDockingHatchState(const GalObj& object, int pointIndex);
bool HasDockingHatches(const GalObj& object);
// The state (0, 1, 2 as above) of hatch 0..3 of a station kind read from a model-state block
// (a client's mirror copy of size bytes); 1 for a hatch the kind lacks.
int HatchStateOfModelState(uint8_t kind, const uint8_t* block, int32_t size, int hatch);
// The hatches of a station kind: 1 for kinds 2 and 61, 4 for kinds 3 and 18, else 0.
int HatchCountOfKind(uint8_t kind);
// The docking slot (the holder's object id) of a base or a capital ship with a base block: taken
// only when free, given back only by its holder.
void ClaimDockingSlot(GalObj& base, uint32_t shipId);
void ReleaseDockingSlot(uint32_t shipId, GalObj& base);
// Clean-up hook of the destruction of a station.
void StationRemoved(GalObj& object);
