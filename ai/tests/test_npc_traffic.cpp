// Regression check of the NPC traffic: 100 ships from the preset designs in the full solar system
// for 2,000 ticks, twice from one seed, end with the same hash, and the traffic moves.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/testing/npc_traffic.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "platform/files.h"
#include "universe/flight/collision.h"
#include "universe/system_points.h"
#include "universe/testing/game_context.h"

namespace {

GameContextOptions DataSetOptions() {
    setenv("QUORVANE_DATA", QV_DATA_DIR, 0);
    plat::ResetFolders();
    GameContextOptions options;
    options.archives = kGameArchiveList;
    options.cacheHandles = 8192;
    options.cacheBlocks = 1 << 20;
    options.cacheFreeBlocks = 1 << 18;
    return options;
}

struct TrafficRun {
    uint64_t hash = 0;
    TrafficCounters counters;
};

TrafficRun RunTraffic() {
    TrafficRun run;
    GameContext game{DataSetOptions()};
    if (!game.Started()) return run;
    Sim().frame = 0;
    Sim().step = 1;
    // A free game: a melee game keeps every base closed to docking.
    const int32_t gameType = LiveSettings().game_type;
    LiveSettings().game_type = 2;
    BuildFullUniverse();
    SimRandom().Seed(1);  // the build seeds it from the wall clock
    InstallCollisionServices();
    InstallDamageServices();
    InstallGadgetTickServices();
    InstallPointTickServices();
    InstallMunitionHandlers();
    InstallStationHandlers();
    InstallAIServices();
    {
        NpcTraffic traffic(100, 99);
        EXPECT_TRUE(traffic.ok());
        for (int i = 0; i < 2000; ++i) traffic.Tick(i % 10 == 9 ? 4 : 1);
        run.hash = traffic.Hash();
        run.counters = traffic.counters();
    }
    ShutdownAIServices();
    ResetTickServices();
    DestroyUniverse();
    LiveSettings().game_type = gameType;
    return run;
}

}  // namespace

TEST(TrafficRegression, OneHundredShipsTwiceFromOneSeedEndTheSame) {
    const TrafficRun first = RunTraffic();
    const TrafficRun second = RunTraffic();

    EXPECT_NE(first.hash, 0u);
    EXPECT_EQ(first.hash, second.hash);
    EXPECT_EQ(first.counters.dockings, second.counters.dockings);
    EXPECT_EQ(first.counters.ordersEnded, second.counters.ordersEnded);
    EXPECT_EQ(first.counters.jumps, second.counters.jumps);
    // The traffic moves: orders end, ships go through gates and dock at the end of a leg.
    EXPECT_GT(first.counters.ordersEnded, 0);
    EXPECT_GT(first.counters.jumps, 0);
    EXPECT_GT(first.counters.dockings, 0);
}
