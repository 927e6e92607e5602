// The external event manager and the plots' watches; a server game whose root plot reacts to a
// docking.
#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "netgame/server/server.h"
#include "story/plot/plot_internal.h"
#include "story/services.h"
#include "story/testing/plot_fixture.h"
#include "universe/services.h"
#include "universe/tests/support_harness.h"

namespace {

// Watches on slot 1 (ship A) and slot 2 (ship B); each event counts in its own variable.
const char* const kWatchPlot = R"(
events 9
event 1 watch
  WatchDock slot1, , @docked
  WatchBoarded slot1, , @boarded
  SetTrainingHitEvent slot1, slot2, @hit
event 2 docked
  PointerMath 1, 1
event 3 boarded
  PointerMath 2, 1
event 4 hit
  PointerMath 3, 1
  SetTrainingHitEvent slot1, slot2, @hit
event 5 rewatch
  WatchDock slot1, , @docked
  WatchDock slot1, , @docked_again
event 6 docked_again
  PointerMath 4, 1
event 7 queue_more
  PointerMath 5, 1
  ImmobilizeShip 0
event 8 second_dock
  PointerMath 6, 1
event 9 watch_b
  WatchDock slot2, , @second_dock
  WatchDock slot1, , @queue_more
)";

class PlotWatches : public UniverseHarness {
protected:
    void SetUp() override {
        UniverseHarness::SetUp();
        SetPlotSerialCounter(1);
        RootPlot().Reset();
        CreateEventManager();
        a = Make(1, 0, 0, 0, 100);
        b = Make(1, 0, 0, 0, 101);
        ASSERT_TRUE(OpenFixture(RootPlot(), kWatchPlot));
        RootPlot().SetObjectSlot(0, 100);
        RootPlot().SetObjectSlot(1, 101);
    }
    void TearDown() override {
        SetPlotOperation(120, nullptr);
        RootPlot().Close();
        RootPlot().Reset();
        DeleteEventManager();
        UniverseHarness::TearDown();
    }
    int32_t Count(int pointer) const { return RootPlot().pointers[pointer - 1]; }
    ExternalEventManager& M() { return *EventManager(); }
    GalObj* a = nullptr;
    GalObj* b = nullptr;
};

TEST_F(PlotWatches, DockFiresOnceHitFiresEveryTime) {
    RootPlot().GenerateEvent(1);
    const uint32_t ua = a->uniqueId, ub = b->uniqueId;
    M().FireDockWatches(ua);
    M().FireDockWatches(ua);
    M().QueueEvent(1, ua);
    M().ProcessQueue();
    EXPECT_EQ(Count(1), 1);
    // The hit watch re-registers itself from its own event while the list is walked.
    for (int i = 0; i < 3; ++i) M().FireHitWatches(ua, ub);
    M().QueueEvent(5, ua, static_cast<int32_t>(ub));
    M().ProcessQueue();
    EXPECT_EQ(Count(3), 4);
    EXPECT_EQ(M().ActiveWatches(kWatchHit), 1);
    M().FireHitWatches(ua, ua);  // another attacker: nothing
    EXPECT_EQ(Count(3), 4);
}

TEST_F(PlotWatches, RegisteringTwiceKeepsTheNewerEvent) {
    RootPlot().GenerateEvent(5);
    EXPECT_EQ(M().ActiveWatches(kWatchDocked), 1);
    M().ProcessQueue();  // the purge drops the replaced watch
    EXPECT_EQ(M().List(kWatchDocked).Count(), 1);
    M().FireDockWatches(a->uniqueId);
    EXPECT_EQ(Count(1), 0);
    EXPECT_EQ(Count(4), 1);
}

TEST_F(PlotWatches, RemovalDisarmsAllButTheBoardedWatch) {
    RootPlot().GenerateEvent(1);
    M().FireRemovalWatches(a->uniqueId);
    M().FireDockWatches(a->uniqueId);
    M().FireHitWatches(a->uniqueId, b->uniqueId);
    EXPECT_EQ(Count(1) + Count(3), 0);
    M().QueueEvent(4, a->uniqueId);
    M().ProcessQueue();
    EXPECT_EQ(Count(2), 1);
    // A watch whose plot has closed is disarmed; the plot's serial resolves to none afterwards.
    RootPlot().GenerateEvent(1);
    RootPlot().Close();
    EXPECT_EQ(M().ActiveWatches(kWatchDocked) + M().ActiveWatches(kWatchBoarded), 0);
}

TEST_F(PlotWatches, EventsQueuedDuringTheDrainRunInIt) {
    // The fired event's operation queues a dock of ship B, whose watch then fires in the same drain.
    static ExternalEventManager* manager;
    static uint32_t shipB;
    manager = &M();
    shipB = b->uniqueId;
    SetPlotOperation(120, [](PLOT&, const PlotEventRecord&) { manager->QueueEvent(1, shipB); });
    RootPlot().GenerateEvent(9);
    M().QueueEvent(1, a->uniqueId);
    M().ProcessQueue();
    EXPECT_EQ(Count(5), 1);
    EXPECT_EQ(Count(6), 1);
    EXPECT_TRUE(M().Queue().Empty());
    EXPECT_EQ(M().List(kWatchDocked).Count(), 0);  // both fired, disarmed and purged
}

TEST_F(PlotWatches, WatchesOfARemovedObjectNeverMatchANewOne) {
    RootPlot().GenerateEvent(1);
    const uint32_t old = a->uniqueId;
    RemoveObject(a);
    GalObj* again = Make(1, 0, 0, 0, 100);  // the same 16-bit id, a new unique id
    ASSERT_NE(+again->uniqueId, old);
    M().FireDockWatches(again->uniqueId);
    M().QueueEvent(4, again->uniqueId);
    M().ProcessQueue();
    EXPECT_EQ(Count(1) + Count(2), 0);
}

TEST(PointerQueue, FifoPopClearAndRemoveAll) {
    PointerQueue q;
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.tail, &q);
    int items[3] = {1, 2, 3};
    for (int& i : items) q.Append(&i);
    void* item = nullptr;
    ASSERT_TRUE(q.Pop(&item));
    EXPECT_EQ(item, &items[0]);
    q.RemoveAll();
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.tail, &q);
    EXPECT_FALSE(q.Pop());
    static int deleted;
    deleted = 0;
    q.Append(new int(5));
    q.Append(new int(6));
    q.Clear([](void* p) {
        delete static_cast<int*>(p);
        ++deleted;
    });
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(q.tail, &q);
}

// A free game's root plot watches the player's ship from its start event; the docking runs the
// watched event, which sets a variable and starts a child plot.
class PlotGame : public UniverseHarness {
protected:
    PlotGame() {
        fixtureResources[20010] = AssembleFixture(R"(
events 3
alarm tick key=4 duration=50 event=@tock
event 1 start
  SetSlotPlayer 1
  WatchDock slot1, , @docked
  SetAlarm tick
event 2 docked
  SetVariable 7, 1
  QueuePlot 20011, -1, 0
event 3 tock
  PointerMath 1, 1
  SetAlarm tick
)");
        fixtureResources[20011] = AssembleFixture("events 1\nevent 1\n  SetVariable 0, 3\n");
    }
    uint64_t Run() {
        // Each run starts from fresh unique ids, as a new program would.
        FreeGenerationTable();
        CreateGenerationTable();
        Seed(11);
        PlotOverride() = 20010;
        PlotServerStart();
        GalObj* ship = Make(0, 1000, 0, 0, kPlotPlayerShipId);
        ship->base.v[kSvHull] = ship->base.v[kSvMaxHull] = 1000;
        ship->velocity[0] = 256;  // it flies on, so the hash has something to follow
        EXPECT_TRUE(OpenGamePlots());
        RunRootStartEvent();
        for (int frame = 0; frame < 40; ++frame) {
            UniverseTick();
            PlotFrame(4);
        }
        EXPECT_EQ(RootPlot().variables[7], 0);
        EXPECT_EQ(universe->Find(kPlotPlayerShipId), ship);
        FireDockWatches(*ship);
        PLOT& root = RootPlot();
        EXPECT_EQ(root.variables[7], 1);
        EXPECT_TRUE(root.children[0] && root.children[0]->variables[0] == 3);
        EXPECT_EQ(root.pointers[0], 3);  // 160 time units of a 50-unit alarm
        for (int frame = 0; frame < 10; ++frame) {
            UniverseTick();
            PlotFrame(4);
        }
        const uint64_t hash = HashUniverse(universe);
        PlotServerEnd();
        PlotOverride() = 0;
        ClearUniverse();
        return hash;
    }
};

TEST_F(PlotGame, DockingRunsTheWatchedEventTheSameWayEachRun) {
    const uint64_t first = Run();
    EXPECT_EQ(first, Run());
    EXPECT_EQ(EventManager(), nullptr);
}

// Each game type opens its root plot, after the set-up plot's event 1 where it has one.
class PlotGameStart : public UniverseHarness {
protected:
    PlotGameStart() {
        const std::string root = "events 16\nevent 1\n  SetVariable 1, 1\nevent 2\n  SetVariable 2, 1\n"
                                 "event 3\n  SetVariable 3, 1\nevent 4\n  SetVariable 4, 1\n";
        for (int id : {10191, 10347, kRootPlotMeleeVariant2, 10181, 14015, 10180, 10363}) fixtureResources[id] = AssembleFixture(root);
        for (int id : {10641, 10452}) fixtureResources[id] = AssembleFixture("events 1\nevent 1\n  SetStoryMark\n");
    }
};

TEST_F(PlotGameStart, EveryGameTypeOpensItsPlots) {
    struct Case {
        int type, melee, arena;
        int root;
        bool setup;
        int events;  // bits of events 2, 3, 4 run at the start
    };
    const Case cases[] = {{0, 0, 0, 10191, false, 0b101}, {0, 0, 1, 10191, false, 0b001}, {0, 0, 2, 10191, false, 0b010},
                          {0, 1, 0, 10347, false, 0},     {0, 2, 0, kRootPlotMeleeVariant2, false, 0},
                          {1, 0, 0, 14015, true, 0},      {2, 0, 0, 10180, true, 0},
                          {3, 0, 0, 10181, false, 0},     {4, 0, 0, 10363, true, 0}};
    SettingsBlock& s = LiveSettings();
    const SettingsBlock saved = s;
    for (const Case& c : cases) {
        s.game_type = c.type;
        s.game_melee_type = c.melee;
        s.game_deathmatch_arena = c.arena;
        s.game_deathmatch_time = 2;
        s.game_deathmatch_ai_ships = 3;
        PlotStoryMark() = 0;
        PlotServerStart();
        ASSERT_TRUE(OpenGamePlots()) << c.type << " " << c.melee;
        RunRootStartEvent();
        const PLOT& root = RootPlot();
        EXPECT_EQ(root.resourceId, c.root);
        EXPECT_EQ(root.serial, 1);
        EXPECT_EQ(root.variables[1], 1);
        EXPECT_EQ(PlotStoryMark(), c.setup ? 1 : 0);
        for (int e = 2; e <= 4; ++e) EXPECT_EQ(root.variables[e], (c.events >> (e - 2)) & 1) << c.root << " event " << e;
        if (c.type == 0 && c.melee == 0) {
            EXPECT_EQ(+root.alarms[0].key, 17);
            EXPECT_EQ(+root.alarms[0].duration, 2 * 1440);
            EXPECT_EQ(+root.alarms[0].event, 5);
            EXPECT_TRUE(root.IsEventEnabled(11));   // events 9 .. 8 + n stay on
            EXPECT_FALSE(root.IsEventEnabled(12));  // n + 9 .. 16 are off
            EXPECT_FALSE(root.IsEventEnabled(16));
        }
        EXPECT_EQ(GetServerHooks().afterTick != nullptr, true);
        PlotServerEnd();
        EXPECT_FALSE(RootPlot().HasFile());
        EXPECT_EQ(GetServerHooks().afterTick, nullptr);
    }
    s = saved;
}

}  // namespace

TEST_F(PlotWatches, HeldEventsRunInOrderWhenTheLastHoldLetsGo) {
    HoldPlotEvents(true);
    RootPlot().GenerateEvent(2);
    HoldPlotEvents(true);
    RootPlot().GenerateEvent(3);
    RootPlot().GenerateEvent(2);
    HoldPlotEvents(false);
    EXPECT_EQ(Count(1) + Count(2), 0) << "an inner release runs nothing";
    HoldPlotEvents(false);
    EXPECT_EQ(Count(1), 2);
    EXPECT_EQ(Count(2), 1);
    HoldPlotEvents(false);  // an unmatched release is ignored
    RootPlot().GenerateEvent(2);
    EXPECT_EQ(Count(1), 3) << "without a hold an event runs at once";
}
