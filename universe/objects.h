#pragma once
// Creation, identity, copying and freeing of universe objects, with their cache blocks.
#include <cstdint>
#include <memory>

#include "universe/galobj.h"
#include "universe/registry.h"

// Makes the table of 65,536 generation counters (zeroed) that objects and characters share.
void CreateGenerationTable();
// Frees the generation table.
void FreeGenerationTable();
// The 65,536 counters (null when no table exists); saved and restored whole.
uint16_t* GenerationTable();
// Takes the counter of an id as a generation, increments it and returns generation x 65536 + id.
uint32_t TakeUniqueId(uint16_t id);

// Makes an object of the kind at the position (origin when null) under the id (-1: a free id),
// with a fresh unique id and its own neighbour registry, links its neighbours and enters it
// into the universe registry. Null when the registry already holds an object under the id.
GalObj* NewObject(const UniversePosition* position, int kind, int32_t id);
// Takes an object out of the universe without effects: out of the registry, unlinked from its
// neighbours, blocks freed, record deleted.
void RemoveObject(GalObj* object);

// Counts every object made and removed: a cache of object pointers (the server's frame
// snapshot) that saw another count cannot trust its pointers.
uint32_t UniverseObjectGeneration();

// The live object with this unique id, or null (also for 0).
GalObj* GetObjectByUniqueId(uint32_t uniqueId);
// The unique id to store for a reference to this object (0 for none).
inline uint32_t ObjectRef(const GalObj* object) { return object ? object->uniqueId : 0; }

// Frees every block the object holds (auxiliary, systems, bays, gadgets, turrets, model
// states, base block, stored ships), zeroing the handles, then its neighbour registry. The
// caller deletes the record.
void FreeObjectBlocks(GalObj* object);
// Copies every block the object holds into new blocks whose handles go into the transfer
// record at the object's own handle positions; the transfer record gets no neighbour registry.
void CopyObjectBlocks(const GalObj* object, GalObj* transfer);

// Writes the object's name, else the name of a live character with that unique id, else the
// language text "Destroyed" (group 10132), into the buffer (cut to size); returns the buffer.
char* GetNameByUniqueId(uint32_t uniqueId, char* buffer, int size);

// The resource id of a model id (an entry of the game archive).
int32_t ModelResourceId(int32_t modelId);
// The radius of one node of a model resource (the engine's node radius, truncated).
int32_t GetModelRadius(int32_t modelId, int node);

// Detection range of a sensor strength against a concealment.
int32_t ComputeDetectionRange(int32_t sensor, int32_t concealment);
// Detection range of the observer's current sensor strength against the target's concealment.
int32_t GetDetectionRange(const GalObj* observer, const GalObj* target);

// State of a sensor scan across calls of NextObjectInSensorRange.
struct SensorScan {
    std::unique_ptr<ObjectIterator> iterator;  // made on the first call
    uint32_t current = 0;                      // unique id of the object last reported
    uint8_t done = 0;                          // 255 when finished
    int32_t distance = 0;
    int32_t vector[3] = {0, 0, 0};             // relative position in the ship's frame
};
// The next object of the ship's neighbours that its sensors see within range, or null.
GalObj* NextObjectInSensorRange(GalObj* ship, SensorScan& scan, int32_t range);

// Keeps the object inside a box of the given sizes around a centre: a crossed face puts it
// back to its previous position and bounces it, with a wall flash on that face.
void BoundingBox(GalObj* object, int32_t xSize, const UniversePosition& centre, int32_t ySize, int32_t zSize);
