#pragma once
// The steps of the universe tick, in the order UniverseTick runs them, and the small helpers
// they share. Internal to the universe code.
#include <cstdint>

struct GalObj;
class ObjectRegistry;

namespace tick {

// 1: separation of objects that have just come into view, momentary gadgets off, additions
// cleared (stations, gates and others).
void SeparateAndClean(ObjectRegistry* universe);
// 3: neighbour refresh countdowns; previous position := position.
void RefreshNeighbours(ObjectRegistry* universe);
// 4: planet and moon impact of ships and the puck, and the arena box of melee games.
void ImpactsAndArena(ObjectRegistry* universe);
// 5: countdowns, motion, rotation and the sparks of damaged systems.
void Motion(ObjectRegistry* universe);
// 6: docked objects follow their hosts.
void DockingAttachment(ObjectRegistry* universe);
// 7: objects whose base hull is below 1 are destroyed.
void Deaths(ObjectRegistry* universe);
// 8: contracts, knowledge purge and radiation.
void WorldPasses();
// 9 and 10: grace countdowns, turrets, status age, kind handlers, dynamic characters and the
// status updates at their cadence.
void PerObject(ObjectRegistry* universe);
// 12: capital-ship repair, assistance, tracking, invitations, relations and patrol contracts.
void EndPasses();

// Pushes an object along x by a random amount plus 8,000 plus the extra distance, then brings
// its neighbours and previous position up to date.
void PushAlongX(GalObj* object, int64_t extra);

}  // namespace tick
