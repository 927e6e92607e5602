// The ship builder on the default data set: the full solar system with the stock the server
// reads at start, an NPC at base 72. A build that fails changes nothing but the demand records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "foundation/drexl.h"
#include "story/services.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/gadgets.h"
#include "universe/ship/ship_snapshot.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

namespace {

int g_demands = 0;

class ShipBuilderDataSet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenDataSetGame(game_));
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
    std::vector<GadgetEntry> Gadgets() {
        std::vector<GadgetEntry> out(ship->gadgetCount);
        auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        if (e && !out.empty()) std::memcpy(static_cast<void*>(out.data()), e, out.size() * sizeof(GadgetEntry));
        if (e) DREXL_UnRequest(e);
        return out;
    }
    // A fresh empty ship for the character, so that nothing is sold back to the base.
    void NewShip() {
        ship = NewObject(&base->position, 1, -1);
        ASSERT_NE(ship, nullptr);
        character->ship = ship->uniqueId;
        ship->characterIndex = static_cast<uint16_t>(character->index);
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

// Every hull kind can be outfitted from the stock the server reads: the NPC gets that hull with
// its mandatory systems and fuel, pays the builder's total, and every installed pack leaves the
// base's stock.
TEST_F(ShipBuilderDataSet, EveryHullKindIsBuiltFromTheDefaultStock) {
    const BaseBlock stock = Block();
    for (int kind = 0; kind < kBaseHullKinds; ++kind) {
        {
            auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
            std::memcpy(static_cast<void*>(b), &stock, sizeof stock);
            DREXL_UnRequest(b);
        }
        NewShip();
        OnlyHull(kind);
        character->money = 500000;
        const BaseBlock before = Block();
        shipBuilder b;
        ASSERT_EQ(b.build(nullptr, character), 0) << "hull kind " << kind;
        EXPECT_EQ(GetHullKindIndex(ship->modelId), kind);
        EXPECT_EQ(+(character->money), 500000 - b.total) << kind;
        EXPECT_GT(b.total, 0) << kind;
        const BaseBlock after = Block();
        EXPECT_EQ(BaseHullStock(after, kind), 0) << kind;
        std::vector<int64_t> taken(256, 0);
        bool has[14] = {};
        for (const GadgetEntry& e : Gadgets()) {
            const int type = e.type;
            ASSERT_GE(type, 0);
            ASSERT_LT(type, 256);
            taken[size_t(type)] += e.amount;
            if (e.kind >= 0 && e.kind < 14) has[e.kind] = true;
        }
        // A placement needs the type in stock; what it takes beyond the stock leaves it at 0.
        for (int t = 0; t < 256; ++t)
            EXPECT_EQ(int64_t(before.gadgetStock[t]) - after.gadgetStock[t],
                      std::min<int64_t>(before.gadgetStock[t], taken[size_t(t)]))
                << kind << " type " << t;
        for (int k : {kGkAvionics, kGkScanner, kGkDevice4}) EXPECT_TRUE(has[k]) << "hull kind " << kind << " gadget kind " << k;
        const int32_t fuel = ship->base.v[kSvFuel];
        EXPECT_GE(fuel, 1000) << kind;
        EXPECT_LT(BaseFuelStock(after), BaseFuelStock(before)) << kind;
    }
}

// A second build sells the first ship to the base: its parts go back to the stock and the NPC is
// paid a pack price an entry, its hull price, and its fuel and energy.
TEST_F(ShipBuilderDataSet, TheOldShipIsSoldToTheBase) {
    GetShipEconomy().changeGadgetStock = [](GalObj& b, int type, int32_t n) { ChangeBaseGadgetStock(nullptr, b.id, type, n); };
    GetShipEconomy().changeArmourStock = [](GalObj& b, int kind, int32_t n) { ChangeBaseArmorStock(b.id, kind, n); };
    GetShipEconomy().changeHullStock = [](GalObj& b, int kind, int32_t n) { ChangeBaseHullStock(b.id, kind, n); };
    NewShip();
    OnlyHull(2);
    shipBuilder first;
    ASSERT_EQ(first.build(nullptr, character), 0);
    const std::vector<GadgetEntry> old = Gadgets();
    int64_t value = 20000 + 5000 * 2;
    for (const GadgetEntry& e : old) value += GadgetTable().Type(e.type)->listPrice;
    value += 2 * (ship->base.v[kSvFuel] / 10000) + 3 * (ship->base.v[kSvEnergy] / 10000);
    const int32_t fuelStock = BaseFuelStock(Block());
    const int32_t oldFuel = ship->base.v[kSvFuel];
    OnlyHull(4);
    const int32_t money = character->money;
    shipBuilder second;
    ASSERT_EQ(second.build(nullptr, character), 0);
    GetShipEconomy() = ShipEconomy{};
    EXPECT_EQ(int64_t(character->money), int64_t(money) + value - second.total);
    EXPECT_EQ(BaseHullStock(Block(), 2), 1);
    EXPECT_EQ(BaseHullStock(Block(), 4), 0);
    // The new ship's fuel came from the stock after the old ship's was put in.
    EXPECT_EQ(int64_t(BaseFuelStock(Block())), int64_t(fuelStock) + oldFuel - ship->base.v[kSvFuel]);
}

// An upgrade with a cargo load puts the load aboard and takes it from the stock.
TEST_F(ShipBuilderDataSet, AnUpgradeAddsTheCargoLoad) {
    NewShip();
    OnlyHull(1);
    shipBuilder b;
    ASSERT_EQ(b.build(nullptr, character), 0);
    BuilderProfile p = DefaultRepairProfile(character->money);
    p.specialLoads = kSpecialCargoLoad;
    p.cargoType = 90;
    p.cargoMultiplier = 2;
    const int32_t stockBefore = Block().gadgetStock[90];
    auto amountOf90 = [&] {
        int64_t n = 0;
        for (const GadgetEntry& e : Gadgets())
            if (e.type == 90) n += e.amount;
        return n;
    };
    const int64_t aboardBefore = amountOf90();
    shipBuilder u;
    ASSERT_EQ(u.upgrade(&p, character), 0);
    const int64_t added = amountOf90() - aboardBefore;
    EXPECT_GT(added, 0);
    EXPECT_EQ(int64_t(stockBefore) - Block().gadgetStock[90], added);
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
