// The station markets: every record of the 21 markets due for repricing at once, a docked
// player's run of trades with the price queries between them, the price of every item of the
// three classes at every market, and a whole docked session on the server (60 trades, a loadout
// and a funds report through the server's frame, on the default data set). Targets: under 1 ms,
// 0.3 ms, 2 ms and 0.3 ms on one core.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "netgame/entry/entry.h"
#include "netgame/server/server.h"
#include "netgame/server/trade_session.h"
#include "netgame/services.h"
#include "platform/files.h"
#include "story/economy_model.h"
#include "story/services.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"
#include "universe/testing/preset_designs.h"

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

// ---- a docked session on the server --------------------------------------------------------

constexpr int32_t kSessionBase = 80;
GalObj* g_sessionBase = nullptr;

int EnterDocked(int slot, uint8_t) {
    ClientSlot* s = GetClientSlot(slot);
    GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase + slot);
    const ShipDescription d = PresetDesign(0);
    if (CreatePlayerShipFromDesign(ship, "Bench", slot, g_sessionBase->id, d, 2) < 0) return -1;
    const uint16_t c = NewCharacter(kPlayerCharacterKeyBase + slot);
    CharacterAt(c)->state = 4;
    CharacterAt(c)->career = 2;
    CharacterAt(c)->money = 2000000000;
    CharacterAt(c)->location = g_sessionBase->uniqueId;
    ship->characterIndex = c;
    s->characterIndex = c;
    s->playerObject = ship->uniqueId;
    s->viewObject = ship->uniqueId;
    s->state = kSlotInGame;
    return 1;
}

void Put(std::vector<uint8_t>& m, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    m.insert(m.end(), b, b + n);
}

// 60 trades (a purchase and a sale in turn, of one type), the loadout of the ship as it stands
// and a funds report, read and served by one server frame; the session opens before and ends
// after (its reversal included).
void BM_DockedSession(benchmark::State& state) {
    setenv("QUORVANE_DATA", QV_DATA_DIR, 0);
    plat::ResetFolders();
    GameContextOptions options;
    options.archives = kGameArchiveList;
    GameContext game(options);
    if (!game.Started()) {
        state.SkipWithError("no data set");
        return;
    }
    uint32_t clock = 1000;
    GetGameClock().SetCounter(&clock);
    BuildFullUniverse();
    ReadBaseStockFile(kBaseStockResource);
    StartServerEconomy();
    g_sessionBase = UniverseRegistry()->Find(kSessionBase);
    ResetServerHooks();
    GetServerHooks().clientEnter = &EnterDocked;
    ServerCreateSlots(2);
    InstallTradeSessionHandlers();
    Server().cutscene = true;  // no universe tick: the frame reads and serves messages only
    ClientSlot* slot = GetClientSlot(0);
    COMM_HANDLE client;
    if (!g_sessionBase || slot->link.OpenServer(kLinkInProcess, 0) != 0 ||
        client.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}) != 0) {
        state.SkipWithError("no server");
        return;
    }
    slot->state = kSlotListening;
    client.SendByte(15);
    client.SendByte(1);
    client.Flush(0);
    ServerFrame(0);
    GalObj* ship = SlotPlayerObject(*slot);
    if (slot->state != kSlotInGame || !ship) {
        state.SkipWithError("no player");
        return;
    }
    int type = -1;
    {
        GadgetTable table;
        BaseBlock block;
        const auto* b = static_cast<const BaseBlock*>(DREXL_RequestHandle(g_sessionBase->baseBlockHandle, kDrexlMustExist));
        std::memcpy(static_cast<void*>(&block), b, sizeof block);
        DREXL_UnRequest(b);
        for (int t = 0; t < table.Count() && type < 0; ++t)
            if (!table.Type(t)->restricted && block.gadgetStock[t] > 40) type = t;
    }
    // The messages of one session.
    std::vector<uint8_t> m;
    const int32_t one = 1, base = kSessionBase;
    for (int t = 0; t < 60; ++t) {
        const int32_t change = t % 2 ? 1 : -1;
        m.push_back(55);
        Put(m, &one, 4);
        Put(m, &base, 4);
        m.push_back(uint8_t(type));
        Put(m, &change, 4);
    }
    std::vector<GadgetEntry> entries(kGadgetBlockEntries);
    entries.resize(size_t(CopyGadgetEntries(ship, entries.data(), kGadgetBlockEntries)));
    m.push_back(104);
    m.push_back(1);
    const int32_t zero = 0, count = int32_t(entries.size());
    Put(m, &zero, 4);
    Put(m, &count, 4);
    for (const GadgetEntry& e : entries) {
        const int16_t t = e.type;
        const int32_t amount = e.amount;
        Put(m, &t, 2);
        m.push_back(e.bay);
        Put(m, &amount, 4);
    }
    for (const GadgetEntry& e : entries) m.push_back(uint8_t(100 - e.condition));
    const int32_t fuel = ship->base.v[kSvFuel], energy = ship->base.v[kSvEnergy];
    Put(m, &fuel, 4);
    Put(m, &energy, 4);
    m.push_back(51);
    const int32_t funds = 7;
    Put(m, &funds, 4);

    std::vector<uint8_t> drain(1 << 16);
    for (auto _ : state) {
        BeginTradeSession(0);
        client.Send(m.data(), int32_t(m.size()));
        client.Flush(0);
        ServerFrame(0);
        EndTradeSession(0);
        while (client.Suck() == 1)
            while (client.incoming.Count() > 0) client.incoming.Get(drain.data(), std::min<int32_t>(client.incoming.Count(), int32_t(drain.size())));
    }
    client.Close();
    ResetTradeSessions();
    ServerFreeSlots();
    ResetServerHooks();
    EndServerEconomy();
    GetGameClock().SetCounter(nullptr);
}
BENCHMARK(BM_DockedSession);

}  // namespace
