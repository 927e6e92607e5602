// The server's economy on the default data set: the stock changes clamp, keep restricted goods
// out where they are not tolerated, tell the docked players and feed the station's market.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/flight/gadget_table.h"
#include "universe/testing/game_context.h"

namespace {

struct Notice {
    char kind;
    int32_t base, item, value, slot;
};
std::vector<Notice> g_notices;

class MarketStock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenDataSetGame(game_));
        BuildFullUniverse();
        ReadBaseStockFile(kBaseStockResource);
        StartServerEconomy();
        ASSERT_NE(GetServerEconomy(), nullptr);
        g_notices.clear();
        MarketNotices& n = GetMarketNotices();
        n.gadget = [](int32_t b, int item, int32_t change) { g_notices.push_back({'g', b, item, change, -1}); };
        n.armour = [](int32_t b, int kind, int32_t change) { g_notices.push_back({'a', b, kind, change, -1}); };
        n.fuel = [](int32_t b, int slot, int32_t stock, int32_t price) { g_notices.push_back({'f', b, price, stock, slot}); };
        n.hull = [](int32_t b, int kind, int32_t requested) { g_notices.push_back({'h', b, kind, requested, -1}); };
        base = UniverseRegistry()->Find(80);
        ASSERT_NE(base, nullptr);
    }
    void TearDown() override {
        GetMarketNotices() = MarketNotices{};
        EndServerEconomy();
        game_.reset();
    }
    BaseBlock& Block() {
        // The cache keeps the block where it is while the universe lives; tests read it in place.
        auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
        DREXL_UnRequest(b);
        return *b;
    }
    std::vector<uint8_t> Markets() {
        std::vector<uint8_t> out(GetServerEconomy()->GetSaveSize());
        GetServerEconomy()->Save(out.data());
        return out;
    }
    MarketPriceRecord Record(int32_t station, int item) {
        return *GetServerEconomy()->Record(MarketOfStation(station), item);
    }

    std::optional<GameContext> game_;
    GalObj* base = nullptr;
};

TEST_F(MarketStock, TheMarketsStartFromTheStationsStockAndAnswerThePrices) {
    for (int item : {1, 9, 90}) {
        EXPECT_EQ(+(Record(80, item).stock), +Block().gadgetStock[item]) << item;
        EXPECT_GT(+(Record(80, item).stock), 0) << item;
        EXPECT_EQ(BaseEquipmentPrice(item, 80), +(Record(80, item).price));
        EXPECT_FLOAT_EQ(BaseEquipmentFactor(item, 80), 1.25f);
    }
    const int armour = GetServerEconomy()->GadgetCount() + 1;
    EXPECT_EQ(+(Record(80, armour).stock), +Block().armourStock[1]);
    EXPECT_EQ(BaseArmorPrice(1, 80), +(Record(80, armour).price));
    EXPECT_EQ(BaseHullPrice(0, 80), GetHullCost(GetHullModelId(0)));
    EXPECT_EQ(BaseFuelPrice(80), 2);
    EXPECT_EQ(BaseEnergyPrice(80), 3);
}

TEST_F(MarketStock, StockChangesClampNotifyAndRecord) {
    // Hull: 250 + 10 is 255; the notice carries the requested +10.
    SetBaseHullStock(Block(), 3, 250);
    ChangeBaseHullStock(80, 3, 10);
    EXPECT_EQ(BaseHullStock(Block(), 3), 255);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].kind, 'h');
    EXPECT_EQ(g_notices[0].value, 10);

    // Fuel bought beyond the stock leaves 0; the others hear the new stock and the price.
    g_notices.clear();
    ChangeBaseFuelStock(3, 80, -(BaseFuelStock(Block()) + 1000));
    EXPECT_EQ(BaseFuelStock(Block()), 0);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].slot, 3);
    EXPECT_EQ(g_notices[0].value, 0);
    EXPECT_EQ(g_notices[0].item, 2);

    // A purchase of two packs: the effective change is told and goes into the market.
    g_notices.clear();
    const int32_t before = Block().gadgetStock[9];
    ChangeBaseGadgetStock(nullptr, 80, 9, -2);
    EXPECT_EQ(+Block().gadgetStock[9], before - 2);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].value, -2);
    EXPECT_EQ(+(Record(80, 9).sold), 2);
    EXPECT_EQ(+(Record(80, 9).stock), before - 2);

    // Armour: a change past 255 is clamped and the effective change told and recorded.
    g_notices.clear();
    Block().armourStock[2] = 250;
    ChangeBaseArmorStock(80, 2, 10);
    EXPECT_EQ(+Block().armourStock[2], 255);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].value, 5);
    EXPECT_EQ(+(Record(80, GetServerEconomy()->GadgetCount() + 2).bought), 5);

    // Out-of-table kinds and items, and a base id that names nothing, change nothing.
    g_notices.clear();
    const std::vector<uint8_t> markets = Markets();
    BaseBlock copy;
    std::memcpy(static_cast<void*>(&copy), &Block(), sizeof copy);
    ChangeBaseArmorStock(80, 8, 5);
    ChangeBaseArmorStock(80, 255, 5);
    ChangeBaseHullStock(80, 8, 5);
    ChangeBaseGadgetStock(nullptr, 80, 300, 5);
    ChangeBaseGadgetStock(nullptr, 80, -1, 5);
    ChangeBaseGadgetStock(nullptr, 30000, 9, 5);
    EXPECT_EQ(std::memcmp(&copy, &Block(), sizeof copy), 0);
    EXPECT_TRUE(g_notices.empty());
    EXPECT_EQ(markets, Markets());
}

TEST_F(MarketStock, AChangeAtAnObjectOfAnotherKindGroupLeavesTheMarket) {
    const uint8_t kind = base->kind;
    base->kind = 47;
    const std::vector<uint8_t> markets = Markets();
    const int32_t before = Block().gadgetStock[9];
    ChangeBaseGadgetStock(nullptr, 80, 9, -1);
    base->kind = kind;
    EXPECT_EQ(+Block().gadgetStock[9], before - 1);
    EXPECT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(markets, Markets());
}

// A restricted sale at a base whose owner is of career 2: the stock goes to 0 when the 60 %
// draw fails, else it grows.
TEST_F(MarketStock, RestrictedGoodsGoWhereTheyAreNotTolerated) {
    GadgetTable table;
    int item = -1;
    for (int t = 0; t < table.Count() && item < 0; ++t)
        if (table.Type(t)->restricted && table.Type(t)->name[0] != '*' && table.Type(t)->stockCap >= 20) item = t;
    ASSERT_GE(item, 0);
    const uint16_t owner = NewCharacter(-1);
    CharacterAt(owner)->state = 3;
    CharacterAt(owner)->career = 2;
    base->ownerCharacter = owner;
    int emptied = 0;
    const int trials = 400;
    for (int i = 0; i < trials; ++i) {
        Block().gadgetStock[item] = 5;
        ChangeBaseGadgetStock(nullptr, 80, item, 10);
        const int32_t now = Block().gadgetStock[item];
        EXPECT_TRUE(now == 0 || now == 15) << now;
        emptied += now == 0;
    }
    EXPECT_GT(emptied, trials * 30 / 100);
    EXPECT_LT(emptied, trials * 50 / 100);

    // A pirate owner, or one of the tolerant stations, always keeps them.
    CharacterAt(owner)->career = 1;
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(BaseToleratesRestrictedCargo(*base));
}

TEST_F(MarketStock, ConfiscationTakesEveryRestrictedEntryUnlessTheCareerIsAboveSix) {
    GadgetTable table;
    std::vector<int> restricted, legal;
    for (int t = 0; t < table.Count(); ++t) {
        if (table.Type(t)->kind != kGkCargo || table.Type(t)->name[0] == '*') continue;
        (table.Type(t)->restricted ? restricted : legal).push_back(t);
    }
    ASSERT_FALSE(restricted.empty());
    ASSERT_FALSE(legal.empty());
    for (int career : {2, 7}) {
        GalObj* ship = NewObject(&base->position, 1, -1);
        ASSERT_NE(ship, nullptr);
        const uint16_t c = NewCharacter(-1);
        CharacterAt(c)->state = 3;
        CharacterAt(c)->career = uint8_t(career);
        ship->characterIndex = c;
        shipBuilder b;
        // A hull to put cargo in: the builder's work at this base.
        CharacterAt(c)->location = base->uniqueId;
        CharacterAt(c)->ship = ship->uniqueId;
        CharacterAt(c)->money = 1000000;
        ASSERT_EQ(b.build(nullptr, CharacterAt(c)), 0);
        int cargo = -1;
        {
            auto* bays = static_cast<BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
            for (int i = 0; i < ship->bayCount && cargo < 0; ++i)
                if (bays[i].bayClass == kBayCargo) cargo = i;
            DREXL_UnRequest(bays);
        }
        ASSERT_GE(cargo, 0);
        ASSERT_EQ(AddGadgetOfType(ship, restricted[0], cargo, 1, 100), 0);
        ASSERT_EQ(AddGadgetOfType(ship, legal[0], cargo, 1, 100), 0);
        const int32_t legalBefore = GetGadgetTypeAmount(legal[0], ship);
        const int32_t restrictedBefore = GetGadgetTypeAmount(restricted[0], ship);
        const int32_t taken = ConfiscateRestrictedCargo(*ship);
        if (career == 7) {
            EXPECT_EQ(taken, 0);
            EXPECT_EQ(GetGadgetTypeAmount(restricted[0], ship), restrictedBefore);
        } else {
            EXPECT_GE(taken, 1);
            std::vector<GadgetEntry> left(ship->gadgetCount);
            left.resize(size_t(CopyGadgetEntries(ship, left.data(), int(left.size()))));
            for (const GadgetEntry& e : left) EXPECT_EQ(+e.restricted, 0) << +e.type;
        }
        EXPECT_EQ(GetGadgetTypeAmount(legal[0], ship), legalBefore);
    }
}

}  // namespace

namespace {

// One block handed back as the container would read it.
class OneBlock : public SavePieceSource {
public:
    explicit OneBlock(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool ReadRaw(void*, size_t size) override { return size == 0; }
    bool ReadBlock(std::vector<uint8_t>& out, size_t maxSize) override {
        if (taken_ || bytes_.size() > maxSize) return false;
        out = bytes_;
        taken_ = true;
        return true;
    }
    uint64_t BytesLeft() const override { return taken_ ? 0 : bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    bool taken_ = false;
};

}  // namespace

TEST_F(MarketStock, TheMarketsAreTheEconomyBlockOfASavedGame) {
    SavePieces pieces;
    ASSERT_TRUE(WriteStorySection(StorySection::Economy, pieces));
    ASSERT_EQ(pieces.size(), 1u);
    ASSERT_TRUE(pieces[0].block);
    const std::vector<uint8_t> saved = Markets();
    EXPECT_EQ(pieces[0].bytes, saved);

    // Trades after the save are undone by loading it.
    for (int i = 0; i < 40; ++i) ChangeBaseGadgetStock(nullptr, 80, 9, i % 2 ? 3 : -2);
    ASSERT_NE(Markets(), saved);
    OneBlock in(pieces[0].bytes);
    ASSERT_TRUE(ReadStorySection(StorySection::Economy, in));
    EXPECT_EQ(Markets(), saved);

    // A block of another size is refused and changes nothing.
    std::vector<uint8_t> shorter = saved;
    shorter.pop_back();
    OneBlock bad(shorter);
    EXPECT_FALSE(ReadStorySection(StorySection::Economy, bad));
    EXPECT_EQ(Markets(), saved);

    // Without an economy the section is absent.
    EndServerEconomy();
    SavePieces none;
    ASSERT_TRUE(WriteStorySection(StorySection::Economy, none));
    EXPECT_TRUE(none.empty());
}
