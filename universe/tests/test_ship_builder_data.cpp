// The ship builder on the default data set: the full solar system with the stock the server
// reads at start, an NPC at base 72. Each hull kind can be built from that stock; a build that
// fails changes nothing but the demand records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "foundation/drexl.h"
#include "platform/files.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

namespace {

int g_demands = 0;

class ShipBuilderDataSet : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QUORVANE_DATA", QV_DATA_DIR, 1);
        plat::ResetFolders();
        GameContextOptions options;
        options.archives = kGameArchiveList;
        game_.emplace(options);
        ASSERT_TRUE(game_->Started());
        BuildFullUniverse();
        ReadBaseStockFile(kBaseStockResource);
        g_demands = 0;
        GetBaseEconomy() = BaseEconomyServices{};
        GetBaseEconomy().hullPrice = [](int kind, int32_t) { return 20000 + 5000 * kind; };
        GetBaseEconomy().recordEquipmentTrade = [](int, int32_t amount, int32_t, int32_t) {
            if (amount == -1) ++g_demands;
        };
        base = UniverseRegistry()->Find(72);
        ASSERT_NE(base, nullptr);
        ship = NewObject(&base->position, 1, -1);
        const uint16_t index = NewCharacter(-1);
        character = CharacterAt(index);
        ASSERT_NE(character, nullptr);
        character->state = 3;
        character->money = 500000;
        character->location = base->uniqueId;
        character->ship = ship->uniqueId;
        ship->characterIndex = index;
    }
    void TearDown() override {
        GetBaseEconomy() = BaseEconomyServices{};
        game_.reset();
    }
    BaseBlock Block() {
        BaseBlock copy;
        auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
        std::memcpy(static_cast<void*>(&copy), b, sizeof copy);
        DREXL_UnRequest(b);
        return copy;
    }
    void Edit(void (*change)(BaseBlock&, int), int value) {
        auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
        change(*b, value);
        DREXL_UnRequest(b);
    }
    // Only hull kind `kind` in stock (one of it).
    void OnlyHull(int kind) {
        Edit(
            [](BaseBlock& b, int k) {
                for (int i = 0; i < kBaseHullKinds; ++i) SetBaseHullStock(b, i, i == k ? 1 : 0);
            },
            kind);
    }

    std::optional<GameContext> game_;
    GalObj* base = nullptr;
    GalObj* ship = nullptr;
    UniverseCharacter* character = nullptr;
};

TEST_F(ShipBuilderDataSet, EveryHullKindIsBuiltFromTheDefaultStock) {
    for (int kind = 0; kind < kHullKindCount; ++kind) {
        OnlyHull(kind);
        Edit([](BaseBlock& b, int) { SetBaseFuelStock(b, 50000000);
            SetBaseEnergyStock(b, 50000000); }, 0);
        const BaseBlock before = Block();
        character->money = 500000;
        shipBuilder b;
        ASSERT_EQ(b.build(nullptr, character), 0) << "hull kind " << kind;
        EXPECT_EQ(GetHullKindIndex(ship->modelId), kind);
        EXPECT_EQ(BaseHullStock(Block(), kind), 0) << kind;
        EXPECT_GE(FindGadgetOfKind(kGkScanner, ship, -1, -1), 0) << kind;
        EXPECT_GE(FindGadgetOfKind(kGkAvionics, ship, -1, -1), 0) << kind;
        EXPECT_GT(ship->base.v[kSvFuel], 1000) << kind;
        EXPECT_EQ(ship->current.v[kSvHull], ship->base.v[kSvMaxHull]) << kind;
        EXPECT_EQ(character->money, 500000 - b.total) << kind;
        // Every gadget left the stock.
        std::vector<GadgetEntry> entries(ship->gadgetCount);
        CopyGadgetEntries(ship, entries.data(), ship->gadgetCount);
        const BaseBlock after = Block();
        for (const GadgetEntry& e : entries)
            EXPECT_LE(after.gadgetStock[e.type], before.gadgetStock[e.type] - e.amount + 0) << kind << " type " << e.type;
    }
}

TEST_F(ShipBuilderDataSet, TooLittleFuelOrNoHullChangesNothingButDemand) {
    struct Case {
        const char* what;
        int32_t fuel;
        bool anyHull;
    };
    const Case cases[] = {{"999 fuel", 999, true}, {"no hull in stock", 50000000, false}};
    for (const Case& c : cases) {
        Edit([](BaseBlock& b, int fuel) { SetBaseFuelStock(b, fuel); }, c.fuel);
        if (!c.anyHull) OnlyHull(-1);
        const BaseBlock before = Block();
        const GalObj shipBefore = *ship;
        shipBuilder b;
        EXPECT_EQ(b.build(nullptr, character), 255) << c.what;
        const BaseBlock after = Block();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.what;
        EXPECT_EQ(std::memcmp(&shipBefore, ship, sizeof shipBefore), 0) << c.what;
        EXPECT_EQ(character->money, 500000) << c.what;
    }
}

TEST_F(ShipBuilderDataSet, ABuildAwayFromABaseChangesNothing) {
    character->location = 0;
    const GalObj shipBefore = *ship;
    shipBuilder b;
    EXPECT_EQ(b.build(nullptr, character), 255);
    EXPECT_EQ(b.upgrade(nullptr, character), 255);
    EXPECT_EQ(std::memcmp(&shipBefore, ship, sizeof shipBefore), 0);
}

TEST_F(ShipBuilderDataSet, UpgradeAddsTheSpecialLoadsFromStock) {
    shipBuilder first;
    ASSERT_EQ(first.build(nullptr, character), 0);
    BuilderProfile p = DefaultRepairProfile(0);
    p.specialLoads = kSpecialCargoLoad;
    p.cargoType = 14;
    p.cargoMultiplier = 2;
    const int32_t stock = Block().gadgetStock[14];
    const int32_t amount = GetGadgetTypeAmount(14, ship);
    shipBuilder b;
    const int r = b.upgrade(&p, character);
    if (FindGadgetOfKind(kGkCargo, ship, -1, -1) < 0 && r == 255) GTEST_SKIP() << "the built hull has no cargo room";
    ASSERT_EQ(r, 0);
    EXPECT_GT(GetGadgetTypeAmount(14, ship), amount);
    EXPECT_LT(Block().gadgetStock[14], stock);
}

}  // namespace
