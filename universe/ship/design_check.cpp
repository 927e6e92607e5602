/*
 * Accepts or refuses a ship design, stopping at the first rule it breaks. Plain field checks come
 * first, then the hull record, then each gadget against a local layout of the bays.
 * PlaceBayOnHullModel makes that layout, so bay numbers follow the model's point keys.
 */
#include "universe/ship/design_check.h"

#include <cstring>

#include "universe/flight/gadget_table.h"
#include "universe/ship/hull_tables.h"
#include "universe/ship/player_ship.h"

bool ValidateShipDesign(const ShipDescription& design) {
    if (design.gadgetCount < 1 || design.gadgetCount > 128) return false;
    // Hull kind 8 means "no matching hull": it has no record in the hull table.
    if (design.hullKind >= kHullKindCount) return false;
    if (std::memchr(design.name, 0, sizeof design.name) == nullptr) return false;
    for (uint8_t kind : design.armour)
        if (kind >= kArmourKindCount) return false;

    const int32_t model = GetHullModelId(design.hullKind);
    if (model < 0) return false;
    const HullRecord* hull = LockHullRecord(ShipModelToHullModel(model));
    if (!hull) return false;
    const int bayCount = hull->bayCount;
    BayRecord bays[32];
    // A slot that no bay record lands in stays zero and so offers no capacity.
    std::memset(bays, 0, sizeof bays);
    for (int i = 0; i < bayCount; ++i) PlaceBayOnHullModel(model, bays, bayCount, hull->bays[i]);
    UnlockHullRecord(hull);

    int32_t capacity[32];
    for (int i = 0; i < bayCount; ++i) capacity[i] = bays[i].capacity;
    GadgetTable table;
    for (int i = 0; i < design.gadgetCount; ++i) {
        CompactGadgetEntry g;
        std::memcpy(&g, &design.gadgets[i], sizeof g);
        const GadgetType* type = table.Type(g.type);
        if (!type) return false;
        if (g.bay >= bayCount) return false;
        if (g.amount <= 0) return false;
        if (type->packSize <= 0) return false;
        // 64 bits hold the product, and the division rounds down: 50 units, volume 3, pack size
        // 100 need 150 / 100 = 1.
        const int64_t need = int64_t(g.amount) * type->volume / type->packSize;
        if (capacity[g.bay] - need < 0) return false;
        // Gadgets sharing a bay draw on one remainder.
        capacity[g.bay] = static_cast<int32_t>(capacity[g.bay] - need);
    }
    return true;
}
