// The economy's save block from a saved game: the input is loaded into a small model (sized to
// take it when it can), then priced, traded and repriced; a price of 0, a factor that cannot
// multiply a price, or a save that differs from a refused load's model is a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "story/economy_model.h"
#include "universe/services.h"

namespace {

uint32_t g_now = 0;
uint32_t Now() { return g_now; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_now = 0;
    // Gadget count n of a block of n x 2,520 + 20,160 bytes; else 3 (the load is refused).
    int types = 3;
    if (size >= 20160 && (size - 20160) % 2520 == 0 && (size - 20160) / 2520 <= 256) types = int((size - 20160) / 2520);
    std::vector<GadgetType> gadgets(size_t(types) + 1);
    std::memset(static_cast<void*>(gadgets.data()), 0, gadgets.size() * sizeof(GadgetType));
    for (int i = 0; i < types; ++i) {
        gadgets[size_t(i)].listPrice = 1000 * (i + 1);
        gadgets[size_t(i)].stockCap = i;  // a cap of 0 too
    }
    Random15 random(1);
    EconomySources s;
    s.gadgets = gadgets.data();
    s.gadgetCount = types;
    for (int k = 0; k < kMarketArmourKinds; ++k) s.armourBasePrice[k] = 100 * k;
    s.random = &random;
    s.now = Now;
    EconomyModel model(s);
    std::vector<uint8_t> before(model.GetSaveSize());
    model.Save(before.data());
    if (!model.Load(data, size)) {
        std::vector<uint8_t> after(model.GetSaveSize());
        model.Save(after.data());
        if (before != after) std::abort();
        return 0;
    }
    for (int round = 0; round < 2; ++round) {
        g_now += 3 * kMarketPeriod + 1;
        for (int m = 0; m < kMarketCount; ++m) {
            const int32_t station = kMarketStations[m];
            for (int i = 0; i < types; ++i) {
                model.RecordEquipmentTrade(i, round ? -7 : 7, station, i);
                if (model.GetEquipmentPrice(i, station) == 0) std::abort();
                const float f = model.GetEquipmentFactor(i, station);
                if (!std::isfinite(f)) std::abort();
            }
            for (int k = 0; k < kMarketArmourKinds; ++k) {
                model.RecordArmorTrade(k, 3, station, 5);
                if (model.GetArmorPrice(k, station) == 0 || !std::isfinite(model.GetArmorFactor(k, station))) std::abort();
            }
        }
    }
    return 0;
}
