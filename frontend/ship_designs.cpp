// The ship design the player has selected.
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "frontend/services.h"
#include "netgame/client/client_storage.h"
#include "universe/services.h"

namespace {
constexpr uint32_t kPresetDesigns = 10146;
constexpr int kPresetCount = 9;
}  // namespace

void GetSelectedShipDesign(ShipDescription* out) {
    const int32_t selected = LiveSettings().game_ship;
    std::memset(out, 0, sizeof(ShipDescription));
    // 9 + n is the n-th design of custom.shp; one past them, or one that fails the design
    // check, falls back to the first preset.
    if (selected >= kPresetCount) {
        const CustomShipFile file = ReadCustomShipFile();
        const size_t n = size_t(selected - kPresetCount);
        if (n < file.designs.size() && ValidateShipDesign(file.designs[n])) {
            *out = file.designs[n];
            return;
        }
    }
    const int index = (selected >= 0 && selected < kPresetCount) ? selected : 0;
    const auto* presets = static_cast<const uint8_t*>(DREXL_RequestResource(kPresetDesigns | kResMayBeMissing));
    if (!presets) return;  // a data set without presets: the server refuses the empty design
    const int32_t size = DREXL_BlockSize(presets);
    if (size >= int32_t((index + 1) * sizeof(ShipDescription)))
        std::memcpy(out, presets + index * sizeof(ShipDescription), sizeof(ShipDescription));
    DREXL_UnRequest(presets);
}
