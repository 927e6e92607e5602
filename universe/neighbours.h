#pragma once
// Each object's own neighbour registry: the objects within 5,000,000 units of it, kept
// symmetric (a is in b's registry exactly when b is in a's).
#include <cstdint>

struct GalObj;
class ObjectRegistry;

// Neighbour distance, compared unsigned against the approximate length.
constexpr uint32_t kNeighbourDistance = 5000000;

// Makes an empty neighbour registry and returns its number (never 0).
uint32_t NewNeighbourRegistry();
// The object's neighbour registry, or null when it has none.
ObjectRegistry* NeighbourRegistryOf(const GalObj* object);
// Destroys and frees the object's neighbour registry and clears its number.
void FreeNeighbourRegistry(GalObj* object);
// Number of neighbour registries alive (for checks).
int LiveNeighbourRegistries();

// 1 when the two objects are in one sector span and nearer than the neighbour distance.
int IsNeighbourObject(const GalObj* a, const GalObj* b);
// Enters a new object into the registries of its neighbours and them into its own.
void LinkNeighbours(GalObj* object);
// Takes the object out of its neighbours' registries (its own is left as it is).
void UnlinkNeighbours(GalObj* object);
// Tells the neighbour passes that the universe registry went from revisionBefore to its
// present revision by entering this one object (an optimisation; it is never needed for
// correctness).
void NoteUniverseEntry(const ObjectRegistry* universe, GalObj* object, uint32_t revisionBefore);
// Re-evaluates the object against the whole universe and sets a new refresh countdown.
void UpdateNeighbours(GalObj* object);

// While one lasts, no object of the universe moves, enters or leaves (the tick's periodic
// refresh, which only changes neighbour registries): the refreshes made meanwhile may then
// judge the universe's extent once for all of them.
class StillUniverseScope {
public:
    StillUniverseScope();
    ~StillUniverseScope();
    StillUniverseScope(const StillUniverseScope&) = delete;
    StillUniverseScope& operator=(const StillUniverseScope&) = delete;
};
