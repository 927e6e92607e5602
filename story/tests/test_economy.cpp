// The station markets: seeding, lazy repricing, trade recording, the pricing station of a base
// and the save block, on a small gadget table with a clock the tests move.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "story/economy_model.h"
#include "universe/services.h"

namespace {

// Drives EconomyModel through a Market harness that supplies the gadget table, the random source
// and callbacks for the clock, the owner's career and the hull models. The callbacks are plain
// functions, so clock and career sit in globals that the tests change and the fixture resets.
// Tests edit records in place through the pointer from Record, move the clock past kMarketPeriod,
// and let a price query or a recorded trade do the repricing. Save blocks are compared byte by
// byte to show what a call changed.
uint32_t g_now = 1000;
int g_career = 0;

uint32_t Now() { return g_now; }
int Career(int32_t) { return g_career; }
int32_t HullModel(int kind) { return kind == 0 ? 144 : kind == 1 ? 686 : kind == 2 ? 999 : -1; }

// The model works through pointers on the random source and table held here, so a Market must stay
// where it was built. The model is declared last and is therefore destroyed before the things it
// points to.
struct Market {
    explicit Market(int types = 4, uint32_t seed = 7, int32_t listPrice = 1000, int32_t cap = 300)
        : random(seed), gadgets(size_t(types)) {
        std::memset(static_cast<void*>(gadgets.data()), 0, gadgets.size() * sizeof(GadgetType));
        for (int i = 0; i < types; ++i) {
            gadgets[size_t(i)].listPrice = listPrice;
            gadgets[size_t(i)].stockCap = cap;
        }
        EconomySources s;
        s.gadgets = gadgets.data();
        s.gadgetCount = types;
        for (int k = 0; k < kMarketArmourKinds; ++k) s.armourBasePrice[k] = 500 + 100 * k;
        s.random = &random;
        s.now = Now;
        s.ownerCareer = Career;
        s.hullModel = HullModel;
        model = std::make_unique<EconomyModel>(s);
    }
    Random15 random;
    std::vector<GadgetType> gadgets;
    std::unique_ptr<EconomyModel> model;
};

class Economy : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        g_career = 0;
    }
};

TEST_F(Economy, FreshRecordsLieAroundTheListPrice) {
    bool above = false, below = false;
    for (uint32_t seed = 1; seed < 40; ++seed) {
        Market m(2, seed);
        for (int market = 0; market < kMarketCount; ++market) {
            const MarketPriceRecord r = *m.model->Record(market, 1);
            // The band is 5.9 percent: 59 on a list price of 1,000, and 47 on the armour price of
            // 800 below. Past periods start at half the cap, 150 of 300 and 127 of 255.
            EXPECT_GE(r.price, 941);
            EXPECT_LE(r.price, 1059);
            EXPECT_EQ(r.previousPrice, r.price);
            EXPECT_FLOAT_EQ(r.factor, 1.25f);
            EXPECT_FLOAT_EQ(r.previousFactor, 1.25f);
            EXPECT_EQ(r.bought, 0);
            EXPECT_EQ(r.sold, 0);
            for (int p = 0; p < 11; ++p) {
                EXPECT_EQ(r.boughtPast[p], 150);
                EXPECT_EQ(r.soldPast[p], 150);
            }
            EXPECT_EQ(r.stock, 0);
            EXPECT_EQ(r.repricedAt, 1000);
            above |= r.price > 1000;
            below |= r.price < 1000;
        }
    }
    EXPECT_TRUE(above && below);
    // Armour records: base price 800 for kind 3, cap 255.
    Market m;
    const MarketPriceRecord a = *m.model->Record(0, m.model->GadgetCount() + 3);
    EXPECT_GE(a.price, 800 - 47);
    EXPECT_LE(a.price, 800 + 47);
    EXPECT_EQ(a.boughtPast[4], 127);
}

// A worked repricing: list price 1,000, cap 300, stock 150 and even histories give
// b = 333, c = 2,667, T1 = T2 = 1,333 and the factor (2 - 0.95 x 150 / 300 + 1.25) / 2.
TEST_F(Economy, APeriodAfterTheLastRepricingAQueryReprices) {
    Market m;
    MarketPriceRecord& r = *m.model->Record(MarketOfStation(80), 0);
    r.stock = 150;
    // A fresh price is random; fixing it at 1,000 makes the average below predictable.
    r.price = 1000;
    const int32_t oldPrice = r.price;

    // Exactly one period is not enough: a query reprices when more than kMarketPeriod has passed.
    g_now = 1000 + kMarketPeriod;
    EXPECT_EQ(m.model->GetEquipmentPrice(0, 80), oldPrice);
    EXPECT_EQ(r.repricedAt, 1000);

    g_now = 1000 + kMarketPeriod + 1;
    // The copy foretells the model's next draw without using it up, so it must be taken before the
    // query. A draw of 10 gives t3 = 266 and n = 1,601; averaged with the old price of 1,000, the
    // new price is 1,300.
    Random15 peek = m.random;
    const int chance = peek.Next() % 100;
    const int32_t t3 = static_cast<int32_t>(float(chance) * 0.01f * 2667.0f);
    const int32_t n = static_cast<int32_t>(333.0f + 0.47f * 1333.0f + 0.47f * 1333.0f + 0.06f * float(t3));
    EXPECT_EQ(m.model->GetEquipmentPrice(0, 80), (n + 1000) / 2);
    EXPECT_EQ(r.repricedAt, int32_t(g_now));
    EXPECT_EQ(r.previousPrice, 1000);
    EXPECT_FLOAT_EQ(r.previousFactor, 1.25f);
    // The price query has already stamped repricedAt, so this call does not reprice again: 2 -
    // 0.475 = 1.525, and its mean with 1.25 is 1.3875.
    EXPECT_NEAR(m.model->GetEquipmentFactor(0, 80), 1.3875f, 1e-5);
    // Queries never shift the histories.
    EXPECT_EQ(r.boughtPast[0], 150);
}

TEST_F(Economy, ATradeShiftsTheHistoriesByWholePeriodsThenReprices) {
    Market m;
    MarketPriceRecord& r = *m.model->Record(MarketOfStation(72), 2);
    r.bought = 7;
    r.sold = 9;
    for (int p = 0; p < 11; ++p) r.boughtPast[p] = p + 1;
    const int32_t price = r.price;

    // Three whole periods have passed, so the histories move three slots: the running 7 lands in
    // slot 2, slots 0 and 1 get 0, the 8 from slot 7 ends in slot 10, and 9 to 11 drop out. The
    // new trade of 5 is booked after the shift.
    g_now = 1000 + 3 * kMarketPeriod + 1;
    m.model->RecordEquipmentTrade(2, 5, 72, 42);
    EXPECT_EQ(r.boughtPast[0], 0);
    EXPECT_EQ(r.boughtPast[1], 0);
    EXPECT_EQ(r.boughtPast[2], 7);
    EXPECT_EQ(r.soldPast[2], 9);
    EXPECT_EQ(r.boughtPast[3], 1);
    EXPECT_EQ(r.boughtPast[10], 8);
    EXPECT_EQ(r.bought, 5);
    EXPECT_EQ(r.sold, 0);
    EXPECT_EQ(r.stock, 42);
    EXPECT_EQ(r.repricedAt, int32_t(g_now));
    EXPECT_EQ(r.previousPrice, price);

    // Within the period: no shift, no repricing.
    g_now += 100;
    // A negative amount means goods leaving the base and is added to sold as a positive 4; the
    // last argument is the resulting stock.
    m.model->RecordEquipmentTrade(2, -4, 72, 38);
    EXPECT_EQ(r.bought, 5);
    EXPECT_EQ(r.sold, 4);
    EXPECT_EQ(r.boughtPast[2], 7);
    EXPECT_EQ(r.repricedAt, int32_t(g_now - 100));
}

TEST_F(Economy, PeriodsAreCappedAtTheItemsCap) {
    Market m;
    MarketPriceRecord& r = *m.model->Record(MarketOfStation(84), 1);
    r.bought = 100;
    m.model->RecordEquipmentTrade(1, 500, 84, 300);
    EXPECT_EQ(r.bought, 300);
    m.model->RecordEquipmentTrade(1, -2000000000, 84, 0);
    EXPECT_EQ(r.sold, 300);
    // Armour kinds are capped at 255.
    MarketPriceRecord& a = *m.model->Record(MarketOfStation(84), m.model->GadgetCount() + 2);
    m.model->RecordArmorTrade(2, 400, 84, 255);
    EXPECT_EQ(a.bought, 255);
}

TEST_F(Economy, BasesWithoutAMarketRecordNothing) {
    Market m;
    std::vector<uint8_t> before(m.model->GetSaveSize()), after(before.size());
    m.model->Save(before.data());
    m.model->RecordEquipmentTrade(0, 5, 77, 5);     // a base of no market
    m.model->RecordEquipmentTrade(0, 5, 1500, 5);   // a carrier's base
    // Index 4 is one past the four gadgets, just where the first armour record lies, so an
    // unchecked index would spoil that record.
    m.model->RecordEquipmentTrade(4, 5, 80, 5);     // beyond the table
    m.model->RecordEquipmentTrade(-1, 5, 80, 5);
    m.model->RecordArmorTrade(8, 5, 80, 5);
    m.model->RecordArmorTrade(255, 5, 80, 5);
    m.model->Save(after.data());
    EXPECT_EQ(before, after);
    EXPECT_EQ(m.model->GetEquipmentPrice(4, 80), 0);
    EXPECT_EQ(m.model->GetArmorPrice(8, 80), 0);
}

TEST_F(Economy, TheStationThatPricesABase) {
    struct Case {
        int32_t base;
        int career;
        int32_t station;
    };
    // A base with a market prices itself. For the bases above 1000 the owner's career picks the
    // station, and 94 also answers for careers 0 and 9, for base 77 and for a negative id; 1000
    // itself gets 94 even with career 8.
    const Case cases[] = {{80, 0, 80},    {141, 0, 141}, {1500, 8, 92}, {1500, 7, 81}, {1001, 1, 139},
                          {2000, 2, 94},  {2000, 6, 94}, {2000, 0, 94}, {2000, 9, 94}, {77, 0, 94},
                          {1000, 8, 94},  {-5, 0, 94}};
    for (const Case& c : cases) EXPECT_EQ(PricingStation(c.base, c.career), c.station) << c.base << " " << c.career;

    Market m;
    // The clock has not moved, so the marked price is read back unaltered and shows which record
    // the query used.
    m.model->Record(MarketOfStation(92), 3)->price = 4321;
    g_career = 8;
    EXPECT_EQ(m.model->GetEquipmentPrice(3, 1500), 4321);
}

TEST_F(Economy, FixedPrices) {
    const std::pair<int32_t, int32_t> hulls[] = {{144, 200000}, {146, 25000}, {4501, 25000}, {686, 45000},
                                                 {688, 120000}, {690, 35000}, {692, 150000}, {694, 250000},
                                                 {696, 250000}, {145, -1},    {0, -1}};
    for (const auto& [model, price] : hulls) EXPECT_EQ(GetHullCost(model), price) << model;
    Market m;
    EXPECT_EQ(m.model->GetHullPrice(0, 80), 200000);
    EXPECT_EQ(m.model->GetHullPrice(1, 1500), 45000);
    EXPECT_EQ(m.model->GetHullPrice(2, 80), 0);
    EXPECT_EQ(m.model->GetHullPrice(9, 80), 0);
    EXPECT_FLOAT_EQ(EconomyModel::GetHullPriceFactor(), 1.1f);
    EXPECT_EQ(EconomyModel::GetFuelPrice(), 2);
    EXPECT_EQ(EconomyModel::GetEnergyPrice(), 3);
}

TEST_F(Economy, TheSaveBlockRoundTripsAndRefusesOtherTables) {
    // 200 gadgets and 8 armour kinds make 208 records of 120 bytes, or 24,960 bytes a market; 21
    // markets give 524,160.
    EXPECT_EQ(Market(200).model->GetSaveSize(), 524160u);
    Market a(5, 3), b(5, 11);
    a.model->Record(4, 2)->stock = 17;
    std::vector<uint8_t> first(a.model->GetSaveSize()), second(first.size()), third(first.size());
    a.model->Save(first.data());
    b.model->Save(third.data());
    // The two blocks must differ before loading, or the match after it would prove nothing.
    EXPECT_NE(first, third);
    ASSERT_TRUE(b.model->Load(first.data(), first.size()));
    b.model->Save(second.data());
    EXPECT_EQ(first, second);

    Market other(6);
    std::vector<uint8_t> unchanged(other.model->GetSaveSize()), after(unchanged.size());
    other.model->Save(unchanged.data());
    EXPECT_FALSE(other.model->Load(first.data(), first.size()));
    EXPECT_FALSE(other.model->Load(nullptr, unchanged.size()));
    // A factor no price can be multiplied by.
    std::vector<uint8_t> bad = unchanged;
    const float nan = std::nanf("");
    // Records are 120 bytes long; this is record 3 of the first market, with the factor at offset
    // 112. The price, zeroed in record 5 further down, lies at offset 108.
    std::memcpy(bad.data() + 120 * 3 + 112, &nan, 4);
    EXPECT_FALSE(other.model->Load(bad.data(), bad.size()));
    other.model->Save(after.data());
    EXPECT_EQ(unchanged, after);
    // A price of 0 is what an item without a list price holds: it loads.
    bad = unchanged;
    std::memset(bad.data() + 120 * 5 + 108, 0, 4);
    ASSERT_TRUE(other.model->Load(bad.data(), bad.size()));
    other.model->Save(after.data());
    EXPECT_EQ(bad, after);
}

// Figures at the ends of their ranges (a saved game can hold any) reprice without overflow.
TEST_F(Economy, ExtremeFiguresStayInRange) {
    for (int32_t listPrice : {2000000000, 0, -2000000000}) {
        // The factor formula divides the stock by the cap, so a cap of 0 covers the case without a
        // usable divisor.
        Market m(1, 5, listPrice, 0);
        MarketPriceRecord& r = *m.model->Record(0, 0);
        r.stock = INT32_MAX;
        for (int p = 0; p < 11; ++p) r.soldPast[p] = INT32_MAX;
        r.factor = 1000.0f;
        r.price = INT32_MAX;
        g_now += 2 * kMarketPeriod;
        EXPECT_NE(m.model->GetEquipmentPrice(0, 80), 0) << listPrice;
        const float factor = m.model->GetEquipmentFactor(0, 80);
        EXPECT_TRUE(factor >= 0.0f && factor <= 1000.0f) << listPrice;
        g_now += 2 * kMarketPeriod;
        // INT32_MIN has no positive counterpart in 32 bits, so plain negation cannot give the
        // amount sold; the clock step before it makes this trade reprice too.
        m.model->RecordEquipmentTrade(0, INT32_MIN, 80, 0);
        EXPECT_NE(r.price, 0);
    }
}

}  // namespace
