// Contract progress by trade on the default data set: goods a contract's employee leaves at its
// destination count toward a Mine or Transport contract, and the contract's plot hears once that
// the amount was reached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "netgame/services.h"
#include "story/services.h"
#include "story/testing/contract_fixture.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

namespace {

// Checks how goods sold to a base add up on a running contract. A test puts contracts in the
// database, then trades through ChangeBaseGadgetStock, which counts in packs, or calls
// CountContractDelivery, which counts in units. It reads back the contract's delivered count, its
// deliveryReached flag and the event count kept by its plot. Contracts name their destination by
// the base's uniqueId, while the trade calls take the registry id, so the two must not be mixed.
constexpr int32_t kBase = 80, kOtherBase = 72;
constexpr int32_t kCargo = 9;  // a trade good of the table (pack 1)

class ContractDelivery : public ::testing::Test {
protected:
    // The order matters: bases can be looked up only once the universe is built, and the markets
    // take their first stock from the bases, so the stock file is read before the economy starts.
    void SetUp() override {
        ASSERT_TRUE(OpenDataSetGame(game_));
        BuildFullUniverse();
        ReadBaseStockFile(kBaseStockResource);
        StartServerEconomy();
        CreateContractDatabase();
        base = UniverseRegistry()->Find(kBase);
        other = UniverseRegistry()->Find(kOtherBase);
        ASSERT_NE(base, nullptr);
        ASSERT_NE(other, nullptr);
        trader = NewObject(nullptr, 0, 30000);
        rival = NewObject(nullptr, 0, 30001);
        ASSERT_NE(trader, nullptr);
        ASSERT_NE(rival, nullptr);
        trader->characterIndex = Character(500);
        rival->characterIndex = Character(501);
        nobody = NewObject(nullptr, 0, 30002);
        ASSERT_NE(nobody, nullptr);
        // 0xFFFF stands for no character, so this ship can trade but has no uniqueId to match an
        // employee; UniqueIdOf must not be called for it.
        nobody->characterIndex = 0xFFFF;
    }
    void TearDown() override {
        FreeContractDatabase();
        EndServerEconomy();
        game_.reset();
    }
    static uint16_t Character(int32_t key) {
        const uint16_t c = NewCharacter(key);
        CharacterAt(c)->state = 3;
        return c;
    }
    uint32_t UniqueIdOf(const GalObj* ship) const { return CharacterAt(ship->characterIndex)->uniqueId; }

    // A running contract of the trader: Mine (amount, destination) or Transport (cargo,
    // quantity, destination), with an open plot unless `plot` says otherwise.
    enum class PlotState { Open, Closed, None };
    // The meaning of t0 to t2 depends on the type: 6 takes amount, destination and -1, while 5
    // takes cargo, quantity and destination. The plot is attached before the entry joins the
    // database, so no trade meets a half-built contract.
    ContractEntry* Contract(uint8_t type, int32_t t0, int32_t t1, int32_t t2, uint32_t employee, PlotState plot = PlotState::Open) {
        ContractEntry* e = MakeRunningContract(type, t0, t1, t2, employee);
        if (plot != PlotState::None) {
            PLOT* p = StartedCountingPlot();
            if (plot == PlotState::Closed) p->Close();
            e->SetPlot(p);
        }
        ContractDatabase()->PushFront(e);
        return e;
    }
    // A contract without a plot gives 0 here, so for those only deliveryReached can tell whether
    // the amount was reached.
    static int Reached(const ContractEntry* e) { return e->Plot() ? e->Plot()->pointers[0] : 0; }
    static int Delivered(const ContractEntry* e) { return e->fields.delivered; }

    std::optional<GameContext> game_;
    GalObj* base = nullptr;
    GalObj* other = nullptr;
    GalObj* trader = nullptr;
    GalObj* rival = nullptr;
    GalObj* nobody = nullptr;
};

TEST_F(ContractDelivery, ContractsReachTheirAmountByTradeAndHearItOnce) {
    GadgetTable table;
    const int32_t orePack = table.Type(kFirstOreType)->packSize;
    const int32_t cargoPack = table.Type(kCargo)->packSize;
    // With a pack of one unit, a count kept in packs would look the same as one kept in units.
    ASSERT_GT(orePack, 1) << "ore comes in packs of several units";
    // Mine: three packs of any ore are the amount; Transport: four packs of its cargo kind.
    ContractEntry* mine = Contract(6, 3 * orePack, int32_t(base->uniqueId), -1, UniqueIdOf(trader));
    ContractEntry* transport = Contract(5, kCargo, 4 * cargoPack, int32_t(base->uniqueId), UniqueIdOf(trader));
    // The expected figures are running totals after the step; the units columns are in packs, and
    // the loop multiplies them by the pack size.
    struct Step {
        int item;
        int32_t packs;
        int mineUnits, mineEvents, transportUnits, transportEvents;
    };
    const Step steps[] = {
        {kFirstOreType, 1, 1, 0, 0, 0},
        {kLastOreType, 1, 2, 0, 0, 0},  // every ore type counts
        {kCargo, 3, 2, 0, 3, 0},
        {kFirstOreType + 4, -1, 1, 0, 3, 0},  // ore taken back from the base counts back
        {kFirstOreType + 4, 2, 3, 1, 3, 0},   // the amount is reached: event 2
        {kCargo, 1, 3, 1, 4, 1},
        {kFirstOreType, 1, 4, 1, 4, 1},  // past the amount: counted, never raised again
        {kCargo, -1, 4, 1, 3, 1},
        {kCargo, 1, 4, 1, 4, 1},
    };
    // The steps share both contracts, so their order counts. The mine's total runs 1, 2, 2, 1, 3
    // and raises its event at 3; the transport's reaches 4, drops to 3 and returns to 4, yet its
    // event count stays at 1.
    for (const Step& s : steps) {
        ChangeBaseGadgetStock(trader, kBase, s.item, s.packs);
        SCOPED_TRACE(testing::Message() << "item " << s.item << ", packs " << s.packs);
        EXPECT_EQ(Delivered(mine), s.mineUnits * orePack);
        EXPECT_EQ(Reached(mine), s.mineEvents);
        EXPECT_EQ(Delivered(transport), s.transportUnits * cargoPack);
        EXPECT_EQ(Reached(transport), s.transportEvents);
    }
    EXPECT_EQ(+mine->fields.deliveryReached, 1);
    EXPECT_EQ(+mine->fields.progress, 0) << "the employee's progress is not the delivered count";
}

TEST_F(ContractDelivery, GoodsThatDoNotFitTheContractCountNothing) {
    const int32_t at = int32_t(base->uniqueId), elsewhere = int32_t(other->uniqueId);
    const uint32_t own = UniqueIdOf(trader), rivals = UniqueIdOf(rival);
    // Each row breaks one condition and asks for an amount of 1, so even a single unit counted by
    // mistake would be enough to reach it.
    struct Row {
        const char* what;
        uint8_t type;
        int32_t t0, t1, t2;
        uint32_t employee;
        PlotState plot;
        GalObj* seller;
        int item;
    };
    const Row rows[] = {
        {"mine, another base", 6, 1, elsewhere, -1, own, PlotState::Open, trader, kFirstOreType},
        {"mine, goods that are no ore", 6, 1, at, -1, own, PlotState::Open, trader, kCargo},
        {"mine, below the first ore", 6, 1, at, -1, own, PlotState::Open, trader, kFirstOreType - 1},
        {"mine, past the last ore", 6, 1, at, -1, own, PlotState::Open, trader, kLastOreType + 1},
        {"transport, another base", 5, kCargo, 1, elsewhere, own, PlotState::Open, trader, kCargo},
        {"transport, another kind", 5, kCargo + 1, 1, at, own, PlotState::Open, trader, kCargo},
        {"another employee", 5, kCargo, 1, at, rivals, PlotState::Open, trader, kCargo},
        {"a plot no longer running", 5, kCargo, 1, at, own, PlotState::Closed, trader, kCargo},
        {"a contract of another type", 3, kCargo, 1, at, own, PlotState::Open, trader, kCargo},
        {"a ship without a character", 5, kCargo, 1, at, own, PlotState::Open, nobody, kCargo},
    };
    for (const Row& r : rows) {
        // A fresh database for each row keeps contracts of earlier rows out of the trade; the
        // previous row's entry must not be used after this.
        FreeContractDatabase();
        CreateContractDatabase();
        ContractEntry* e = Contract(r.type, r.t0, r.t1, r.t2, r.employee, r.plot);
        ChangeBaseGadgetStock(r.seller, kBase, r.item, 5);
        // The stock change can be clamped or refused for an item, so the direct call makes sure
        // that five units are offered to the contract check.
        CountContractDelivery(r.seller, kBase, r.item, 5);
        EXPECT_EQ(Delivered(e), 0) << r.what;
        EXPECT_EQ(Reached(e), 0) << r.what;
        EXPECT_EQ(+e->fields.deliveryReached, 0) << r.what;
    }
}

TEST_F(ContractDelivery, ALooseContractWithoutAPlotCountsAndTheCountStopsAtSixteenBits) {
    ContractEntry* loose = Contract(5, kCargo, 40000, int32_t(base->uniqueId), UniqueIdOf(trader), PlotState::None);
    // The last argument is in units: 30,000 fits 16 bits and is counted as given, though the
    // quantity of 40,000 lies beyond 32,767.
    CountContractDelivery(trader, kBase, kCargo, 30000);
    EXPECT_EQ(Delivered(loose), 30000);
    CountContractDelivery(trader, kBase, kCargo, 100000);  // a delivery that does not fit 16 bits
    EXPECT_EQ(Delivered(loose), INT16_MAX) << "held at the end, never wrapped round";
    EXPECT_EQ(+loose->fields.deliveryReached, 0) << "a quantity past 16 bits is never reached";
    // If the change itself were first cut to 16 bits, one call would only come to 32,767 - 32,768
    // = -1; after the second the count is at the floor either way.
    CountContractDelivery(trader, kBase, kCargo, -100000);
    CountContractDelivery(trader, kBase, kCargo, -100000);
    EXPECT_EQ(Delivered(loose), INT16_MIN);
    // A trade without a trader, or at an id that names nothing, counts for nobody.
    ContractEntry* small = Contract(5, kCargo, 1, int32_t(base->uniqueId), UniqueIdOf(trader));
    ChangeBaseGadgetStock(nullptr, kBase, kCargo, 1);
    CountContractDelivery(trader, 70000, kCargo, 1);
    CountContractDelivery(trader, -1, kCargo, 1);
    EXPECT_EQ(Delivered(small), 0);
    EXPECT_EQ(Reached(small), 0);
}

}  // namespace
