// The station markets: every record of the 21 markets due for repricing at once, a docked
// player's run of trades with the price queries between them, and the price of every item of
// the three classes at every market. Targets: under 1 ms, 0.3 ms and 2 ms on one core.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "story/economy_model.h"
#include "universe/services.h"

namespace {

uint32_t g_now = 0;
uint32_t Now() { return g_now; }
int32_t HullModel(int kind) { return kind == 0 ? 144 : 686; }

struct Markets {
    static constexpr int kTypes = 224;
    std::vector<GadgetType> gadgets = std::vector<GadgetType>(kTypes);
    Random15 random{1};
    std::unique_ptr<EconomyModel> model;
    Markets() {
        std::memset(static_cast<void*>(gadgets.data()), 0, gadgets.size() * sizeof(GadgetType));
        for (int i = 0; i < kTypes; ++i) {
            gadgets[size_t(i)].listPrice = 500 + 97 * i;
            gadgets[size_t(i)].stockCap = 50 + i % 300;
        }
        EconomySources s;
        s.gadgets = gadgets.data();
        s.gadgetCount = kTypes;
        for (int k = 0; k < kMarketArmourKinds; ++k) s.armourBasePrice[k] = 1000 * k;
        s.random = &random;
        s.now = Now;
        s.hullModel = HullModel;
        model = std::make_unique<EconomyModel>(s);
    }
};

void BM_RepriceEveryMarket(benchmark::State& state) {
    Markets m;
    for (auto _ : state) {
        g_now += kMarketPeriod + 1;
        int64_t sum = 0;
        for (int market = 0; market < kMarketCount; ++market) {
            const int32_t station = kMarketStations[market];
            for (int i = 0; i < Markets::kTypes; ++i) sum += m.model->GetEquipmentPrice(i, station);
            for (int k = 0; k < kMarketArmourKinds; ++k) sum += m.model->GetArmorPrice(k, station);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RepriceEveryMarket);

// 60 trades at one station, each after the price and factor queries a screen makes.
void BM_SixtyTrades(benchmark::State& state) {
    Markets m;
    for (auto _ : state) {
        g_now += 997;
        int64_t paid = 0;
        for (int t = 0; t < 60; ++t) {
            const int item = (t * 37) % Markets::kTypes;
            paid += int64_t(float(m.model->GetEquipmentPrice(item, 80)) * m.model->GetEquipmentFactor(item, 80));
            m.model->RecordEquipmentTrade(item, t % 2 ? 1 : -1, 80, 10);
        }
        benchmark::DoNotOptimize(paid);
    }
}
BENCHMARK(BM_SixtyTrades);

// Hulls, equipment and armour at every market: what the price lists of the bases read.
void BM_EveryItemAtEveryMarket(benchmark::State& state) {
    Markets m;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int market = 0; market < kMarketCount; ++market) {
            const int32_t station = kMarketStations[market];
            for (int h = 0; h < 8; ++h) sum += m.model->GetHullPrice(h, station);
            for (int i = 0; i < Markets::kTypes; ++i)
                sum += int64_t(m.model->GetEquipmentFactor(i, station) * float(m.model->GetEquipmentPrice(i, station)));
            for (int k = 0; k < kMarketArmourKinds; ++k)
                sum += int64_t(m.model->GetArmorFactor(k, station) * float(m.model->GetArmorPrice(k, station)));
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_EveryItemAtEveryMarket);

}  // namespace
