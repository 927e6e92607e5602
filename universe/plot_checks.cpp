/*
 * Compares two id lists pair by pair and reports matches already present in the universe, tracing
 * each instead of stopping at the first.
 */
#include "universe/plot_checks.h"

#include "foundation/errors.h"
#include "universe/registry.h"
#include "universe/sim_context.h"

bool CheckPlotShipConflict(const int32_t* a, int32_t countA, const int32_t* b, int32_t countB) {
    ObjectRegistry* registry = UniverseRegistry();
    if (!registry || !a || !b) return false;
    bool conflict = false;
    for (int32_t i = 0; i < countA; ++i)
        for (int32_t j = 0; j < countB; ++j) {
            // The lists must agree in all 32 bits; only the lookup is cut to 16.
            if (a[i] != b[j] || !registry->Find(uint16_t(a[i] & 0xFFFF))) continue;
            DebugTrace("Ship conflict: %d, created by %d\n", a[i], b[j]);
            conflict = true;
        }
    return conflict;
}
