// The ship systems' gadget steps, and the ships the default data set builds: every preset design
// gives a new player ship energy, thrust and turning force that the flight model can use.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/random.h"
#include "platform/msgbox.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/ship_systems.h"
#include "universe/services.h"
#include "universe/tick.h"
#include "universe/tick_services.h"
#include "universe/ship/ship_services.h"
#include "universe/testing/game_context.h"
#include "universe/tests/test_flight_fixture.h"

namespace {

// --- The per-tick gadget steps, on the flight fixture's ship -------------------------------------

class ShipSystems : public FlightHarness {};

void SetEnginePower(GalObj* ship, uint8_t power) {
    auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
    for (int i = 0; i < ship->gadgetCount; ++i)
        if (e[i].kind == kGkEngine) e[i].power = power;
    DREXL_UnRequest(e);
}

TEST_F(ShipSystems, AnUnpoweredEngineIdlesSoThatItsRatingCountsAgain) {
    ShipSetup setup;
    setup.engine = true;
    GalObj* ship = MakePlayerShip(setup);
    SetEnginePower(ship, 0);
    ASSERT_EQ(GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget), 0);
    WithPilot(ship, [&](PlayerPilotState& p) { UpdateShipSystems(ship, p); });
    EXPECT_EQ(GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget), 1);
}

TEST_F(ShipSystems, AnEngineWithoutFuelDoesNotIdle) {
    ShipSetup setup;
    setup.engine = true;
    GalObj* ship = MakePlayerShip(setup);
    SetEnginePower(ship, 0);
    ship->current.v[kSvFuel] = 0;  // the fixture engine burns fuel
    WithPilot(ship, [&](PlayerPilotState& p) { UpdateShipSystems(ship, p); });
    EXPECT_EQ(GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget), 0);
}

TEST_F(ShipSystems, RefireCountdownsFallByTheStepAndStopAtZero) {
    GalObj* ship = MakePlayerShip();
    SetSteps(4, 4);
    WithPilot(ship, [&](PlayerPilotState& p) {
        p.globalRefire = 3;
        p.slotRefire[0] = 10;
        p.slotRefire[15] = 4;
        UpdateShipSystems(ship, p);
        EXPECT_EQ(p.globalRefire, 0);
        EXPECT_EQ(p.slotRefire[0], 6);
        EXPECT_EQ(p.slotRefire[15], 0);
    });
}

// --- Ships of the default data set ---------------------------------------------------------------

struct FatalSeen {};
void ThrowOnFatal(int) { throw FatalSeen{}; }

class PresetShips : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        GameContextOptions options;
        options.archives = kGameArchiveList;
        options.fatalHook = ThrowOnFatal;
        game.emplace(options);
        ASSERT_TRUE(game->Started());
        InstallGadgetTickServices();
    }
    void TearDown() override {
        ResetTickServices();
        game.reset();
    }
    static ShipDescription Preset(int index) {
        ShipDescription d;
        const void* data = DREXL_RequestResource(ResourceId(kArchiveGame, kPresetDesignsResource));
        std::memcpy(&d, static_cast<const uint8_t*>(data) + index * sizeof d, sizeof d);
        DREXL_UnRequest(data);
        return d;
    }
    std::optional<GameContext> game;
};

TEST_P(PresetShips, FlyWithEnergyThrustAndTurningFromTheStart) {
    const ShipDescription design = Preset(GetParam());
    GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase);
    ASSERT_GE(CreatePlayerShipFromDesign(ship, "Probe", 0, -1, design, 2), 0);
    ASSERT_EQ(ship->gadgetCount, +design.gadgetCount) << "a gadget of the design was refused";
    const ShipStatus& c = ship->current;
    // Charged: main power stays on; the charge fits the capacity.
    EXPECT_GT(+c.v[kSvEnergy], 0);
    EXPECT_LE(+c.v[kSvEnergy], +c.v[kSvEnergyCapacity]);
    EXPECT_GT(+c.v[kSvFuel], 0);
    // The thrust the sticks ask for, and the turning force.
    EXPECT_GT(+c.v[kSvForwardThrust], 0);
    EXPECT_GT(+c.v[kSvLateralThrust], 0);
    EXPECT_GT(+c.v[kSvTurningForce], 0);

    // After one systems step the engines are rated and both thrust sums can be drawn on.
    PlayerPilotState* pilot = LockPlayerPilotState(ship);
    ASSERT_NE(pilot, nullptr);
    UpdateShipSystems(ship, *pilot);
    ReleasePlayerPilotState(pilot);
    EXPECT_GT(GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget), 0);
    EXPECT_GT(GetUsableGadgetKindRating(kGkThruster, ship, kAnyGadget, kAnyGadget), 0);
    int32_t main = 0, lateral = 0;
    SumGadgetKindStats(kGkEngine, ship, main, lateral);
    EXPECT_GT(main, 0) << "the engines give no forward thrust";
    SumGadgetKindStats(kGkThruster, ship, main, lateral);
    EXPECT_GT(lateral, 0) << "the thrusters give no lateral thrust";

    // Two hundred status updates with the gadget step and the modifiers running: the engines,
    // generators and tanks keep the ship flying.
    for (int t = 0; t < 200; ++t) {
        ship->statusAge = 1;
        ship->additions = ShipStatus{};
        UpdateObjectStatus(ship);
        pilot = LockPlayerPilotState(ship);
        UpdateShipSystems(ship, *pilot);
        ReleasePlayerPilotState(pilot);
    }
    EXPECT_GT(+c.v[kSvEnergy], 0);
    EXPECT_GT(+c.v[kSvFuel], 0);
    EXPECT_GT(+c.v[kSvForwardThrust], 0);
    EXPECT_GT(+c.v[kSvTurningForce], 0);
    EXPECT_GT(GetGadgetKindRating(kGkEngine, ship, kAnyGadget, kAnyGadget), 0);
    SumGadgetKindStats(kGkEngine, ship, main, lateral);
    EXPECT_GT(main, 0) << "the engines stopped";
}

INSTANTIATE_TEST_SUITE_P(DefaultData, PresetShips, ::testing::Range(0, kPresetDesignCount));

}  // namespace
