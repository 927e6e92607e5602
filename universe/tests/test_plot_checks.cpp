// The plot interpreter's ship conflict check against the universe registry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "universe/services.h"

namespace {

TEST(PlotChecks, AConflictNeedsTheSameIdInBothListsAndALivingObject) {
    auto ship = std::make_unique<GalObj>();
    std::memset(ship.get(), 0, sizeof(GalObj));
    ship->id = 1234;
    ship->kind = 2;
    ObjectRegistry registry;
    registry.Add(ship.get());
    ObjectRegistry* before = Sim().universe;
    const int32_t a[] = {5, 1234}, b[] = {7, 1234}, other[] = {7, 8};
    const int32_t high[] = {0x10000 + 1234};  // the low 16 bits name the object
    Sim().universe = nullptr;
    EXPECT_FALSE(CheckPlotShipConflict(a, 2, b, 2));  // no universe
    Sim().universe = &registry;
    EXPECT_TRUE(CheckPlotShipConflict(a, 2, b, 2));
    EXPECT_FALSE(CheckPlotShipConflict(a, 2, other, 2));
    EXPECT_TRUE(CheckPlotShipConflict(high, 1, high, 1));
    const int32_t gone[] = {99};
    EXPECT_FALSE(CheckPlotShipConflict(gone, 1, gone, 1));  // no such object
    registry.Remove(ship.get());
    EXPECT_FALSE(CheckPlotShipConflict(a, 2, b, 2));
    Sim().universe = before;
}

}  // namespace
