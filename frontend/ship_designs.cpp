// The ship design the player has selected.
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "frontend/services.h"
#include "universe/services.h"

namespace {
constexpr uint32_t kPresetDesigns = 10146;
constexpr int kPresetCount = 9;
}  // namespace

// Custom designs (game_ship 9 and up) live with the ship manager's storage, which is not built
// yet: until then they fall back to the first preset.
void GetSelectedShipDesign(ShipDescription* out) {
    const int32_t selected = LiveSettings().game_ship;
    const int index = (selected >= 0 && selected < kPresetCount) ? selected : 0;
    std::memset(out, 0, sizeof(ShipDescription));
    const auto* presets = static_cast<const uint8_t*>(DREXL_RequestResource(kPresetDesigns | kResMayBeMissing));
    if (!presets) return;  // a data set without presets: the server refuses the empty design
    const int32_t size = DREXL_BlockSize(presets);
    if (size >= int32_t((index + 1) * sizeof(ShipDescription)))
        std::memcpy(out, presets + index * sizeof(ShipDescription), sizeof(ShipDescription));
    DREXL_UnRequest(presets);
}
