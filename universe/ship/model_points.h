#pragma once
// The model point lookups that placing a player ship needs: points by key and type on a ship
// or base model, their world offsets, and the partner point of a launch hardpoint. These are
// the least of the model point services, kept here until those services have their own home.
#include <cstdint>
#include <functional>

#include "engine/services.h"
#include "foundation/fixed.h"

struct GalObj;

// Calls fn for every point of level 0 of a model, nodes in order, until it returns false.
// False when the model resource is missing.
bool ForEachModelPoint(int32_t modelId, const std::function<bool(const SystemPoint&)>& fn);
// The point with this key; false when the model has none (or key is -1).
bool FindModelPoint(int32_t modelId, int32_t key, SystemPoint* out);
// The point's integer position turned from the model frame into the world by the orientation;
// (0, 0, 0) for key -1 or a key that no point has.
void GetSystemPointWorldOffset(int32_t modelId, int32_t key, const Orientation& o, int32_t out[3]);
// The partner type of a point type (3-5, 4-135, 8-137, 9-10, 19-20, each way), or -1.
int32_t PartnerPointType(int32_t type);
// The point of the partner type of `type` on the object's model whose world offset is nearest
// to that of the point with `key`; -1 when the type has no partner or no such point exists.
// A model without any point is fatal ("Error 331: Object must have system points").
int32_t FindPartnerSystemPoint(int32_t key, const GalObj* object, int32_t type);
// The orientation (roll given) whose forward axis points along the direction.
Orientation DirectionToOrientation(const int32_t direction[3], uint16_t roll);
