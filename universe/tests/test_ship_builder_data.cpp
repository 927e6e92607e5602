// The ship builder on the default data set: the full solar system with the stock the server
// reads at start, an NPC at base 72. A build that fails changes nothing but the demand records.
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
    // Only hull kind `kind` in stock (one of it; -1: none).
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
        EXPECT_EQ(+(character->money), +(500000)) << c.what;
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

}  // namespace
