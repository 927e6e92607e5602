#pragma once
// Test support: the preset ship designs of the data set, read from the block cache.
#include <cstdint>
#include <cstring>

#include "foundation/drexl.h"
#include "universe/data_records.h"

// The preset design at the index (the cache must hold the game archive).
inline ShipDescription PresetDesign(int index) {
    ShipDescription d;
    const void* data = DREXL_RequestResource(ResourceId(kArchiveGame, kPresetDesignsResource));
    std::memcpy(&d, static_cast<const uint8_t*>(data) + index * sizeof d, sizeof d);
    DREXL_UnRequest(data);
    return d;
}
