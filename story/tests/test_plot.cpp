// Plot files, the running plot, its control operations and the plot tree.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "foundation/random.h"
#include "story/plot/plot_internal.h"
#include "story/services.h"
#include "story/testing/plot_fixture.h"
#include "universe/services.h"
#include "universe/tests/support_harness.h"

namespace {

// Plots that QueuePlot opens by number.
const char* const kCareerPlot = R"(
events 2
event 1 start
  SetVariable 0, 1
event 2 done
  PlotDone
)";
// Its start event claims ship 40, so two running copies overlap. That lets a test hold the second
// one back in the start queue.
const char* const kBindPlot = R"(
events 2
event 1 start
  BindShips 40
event 2 done
  PlotDone
)";
// Queues two plots of career 7 from its own start event; the second lands in its own slot.
const char* const kSelfReplacingPlot = R"(
events 1
event 1 start
  QueuePlot 20001, 7, 0
  QueuePlot 20001, 7, 0
  SetVariable 5, 5
)";

// Runs plots against a small universe with the story state and event manager in place. The root
// plot is global, so it is reset on both sides of each test.
class Plot : public UniverseHarness {
protected:
    // Registers the assembled plots under the resource numbers that Open and QueuePlot are given
    // in the tests.
    Plot() {
        fixtureResources[20001] = AssembleFixture(kCareerPlot);
        fixtureResources[20002] = AssembleFixture(kBindPlot);
        fixtureResources[20003] = AssembleFixture(kSelfReplacingPlot);
    }
    void SetUp() override {
        UniverseHarness::SetUp();
        // Fixes the random sequence and the first plot serial, so every test starts from the same
        // numbers.
        Seed(7);
        SetPlotSerialCounter(1);
        RootPlot().Reset();
        CreateStoryState();
        CreateEventManager();
    }
    void TearDown() override {
        // The plots are closed while the event manager, the story state and the universe still
        // exist; those are then taken down in the reverse order of SetUp.
        RootPlot().Close();
        RootPlot().Reset();
        DeleteEventManager();
        DeleteStoryState();
        UniverseHarness::TearDown();
    }
    // Opens the root plot from a text.
    bool Root(const std::string& text) { return OpenFixture(RootPlot(), text, 20000); }
};

TEST_F(Plot, EnableBitsAndEventIndex) {
    struct Case {
        int events;
        size_t bytes;
    };
    // Events count from 1 and use their own number as bit position, so the size is events / 8 + 1
    // bytes. Event 8 already needs bit 8, hence two bytes, while 7 events fit in one.
    for (const Case c : {Case{8, 2}, Case{9, 2}, Case{16, 3}, Case{0, 1}, Case{7, 1}}) {
        PLOT p;
        ASSERT_TRUE(OpenFixture(p, "events " + std::to_string(c.events) + "\n"));
        EXPECT_EQ(p.enableBits.size(), c.bytes) << c.events;
        EXPECT_EQ(p.eventIndex.size(), static_cast<size_t>(c.events) + 1);
        for (int e = 1; e <= c.events; ++e) EXPECT_TRUE(p.IsEventEnabled(e));
    }
    // An event without records runs nothing; its locks are given back.
    PLOT p;
    ASSERT_TRUE(OpenFixture(p, "events 3\nevent 2\n  SetVariable 0, 9\n"));
    // 0xFFFF marks an event without records; otherwise the entry is the index of the event's first
    // record.
    EXPECT_EQ(p.eventIndex[1], 0xFFFF);
    EXPECT_EQ(p.eventIndex[2], 0);
    // 0 and 4 lie outside the three events, 1 and 3 have no records. None of them may run event 2
    // or leave a lock behind.
    for (int e : {0, 1, 3, 4}) p.GenerateEvent(e);
    EXPECT_EQ(p.variables[0], 0);
    EXPECT_EQ(p.lockCount, 0);
    p.GenerateEvent(2);
    EXPECT_EQ(p.variables[0], 9);
    EXPECT_EQ(p.lockCount, 0);
    // The slots start with their empty values.
    for (int i = 0; i < kPlotSlots; ++i) EXPECT_EQ(p.objectSlots[i], 22000 + i);
}

TEST_F(Plot, ObjectReferences) {
    GalObj* one = Make(1, 0, 0, 0, 1);
    GalObj* fiftyThree = Make(1, 0, 0, 0, 53);
    GalObj* sixtyTwo = Make(1, 0, 0, 0, 62);
    GalObj* placeholder = Make(1, 0, 0, 0, 300);
    placeholder->plotEvent = 22003;  // its plot tag: the empty value of slot 4
    PLOT p;
    ASSERT_TRUE(OpenFixture(p, "events 1\n"));
    // Slot 0 now holds an id, while slot 3 keeps its empty value 22003, which leads to the object
    // carrying that value as its plot tag.
    p.SetObjectSlot(0, 62);
    struct Case {
        int32_t reference;
        GalObj* expected;
    };
    // 1 and 4 read slots 0 and 3. 9 and 61 stand for ids 8 lower, 1 and 53, whereas 62 is the id
    // itself. Reference 5 reads slot 4, whose empty value 22004 no object carries, so it gives
    // null.
    for (const Case c : {Case{9, one}, Case{61, fiftyThree}, Case{62, sixtyTwo}, Case{1, sixtyTwo}, Case{4, placeholder},
                         Case{22003, placeholder}, Case{0xFFFF, nullptr}, Case{-1, nullptr}, Case{5, nullptr}}) {
        EXPECT_EQ(p.ResolveObject(c.reference), c.expected) << c.reference;
    }
}

// A valid file with two events, damaged in one place at a time.
TEST_F(Plot, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = AssembleFixture(R"(
events 2
alarm a key=1 duration=5 event=2
event 1
  SetVariable 0, 1
  SetVariable 1, 1
event 2
  SetVariable 2, 1
)");
    // The damage functions write straight into the header and records, which needs a file that
    // assembled properly.
    ASSERT_FALSE(good.empty());
    auto header = [](std::vector<uint8_t>& f) { return reinterpret_cast<PlotFileHeader*>(f.data()); };
    // Records are 17 bytes each and start at section 0. This file has three: indices 0 and 1 for
    // event 1, index 2 for event 2.
    auto record = [](std::vector<uint8_t>& f, int i) {
        return reinterpret_cast<PlotEventRecord*>(f.data() + reinterpret_cast<PlotFileHeader*>(f.data())->sectionOffset[0] + i * 17);
    };
    // Each entry breaks one rule. Adding 1 to the second offset makes section 0 52 bytes long, no
    // multiple of 17, and swapping the last two event numbers gives the order 1, 2, 1.
    const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> damages = {
        {"offset backwards", [&](auto& f) { header(f)->sectionOffset[2] = header(f)->sectionOffset[1] - 1; }},
        {"offset past the end", [&](auto& f) { header(f)->sectionOffset[10] = static_cast<int32_t>(f.size()) + 17; }},
        {"offset inside the header", [&](auto& f) { header(f)->sectionOffset[0] = 10; }},
        {"section not whole records", [&](auto& f) { header(f)->sectionOffset[1] += 1; }},
        {"record count against section 0", [&](auto& f) { header(f)->recordCount = 4; }},
        {"event above the count", [&](auto& f) { record(f, 2)->event = 3; }},
        {"event zero", [&](auto& f) { record(f, 0)->event = 0; }},
        {"events not contiguous", [&](auto& f) { record(f, 1)->event = 2, record(f, 2)->event = 1; }},
        {"negative event count", [&](auto& f) { header(f)->eventCount = -1; }},
        {"shorter than the header", [&](auto& f) { f.resize(40); }},
    };
    for (const auto& [what, damage] : damages) {
        // A fresh copy each time, so that a refusal is due to this one damage.
        std::vector<uint8_t> f = good;
        damage(f);
        PLOT p;
        std::string error;
        EXPECT_FALSE(p.OpenBytes(1, f.data(), f.size(), &error)) << what;
        EXPECT_FALSE(p.HasFile()) << what;
        // A refused plot must still put up with events and ticks, and do nothing on them.
        p.GenerateEvent(1);
        p.GenerateEvent(2);
        p.Tick(10);
        EXPECT_EQ(p.active, 0) << what;
        EXPECT_EQ(p.variables[0] + p.variables[2], 0) << what;
    }
}

TEST_F(Plot, AlarmsAndCounters) {
    ASSERT_TRUE(Root(R"(
events 4
alarm ring key=5 elapsed=0 duration=100 event=@rang
counter hits key=9 count=0 target=2 event=@counted
event 1
  SetAlarm ring, 0
event 2 rang
  SetVariable 0, 1
event 3
  SetAlarm ring, 1
event 4 counted
  SetVariable 1, 1
)"));
    // The script's alarm and counter lines are templates. An entry becomes active in p.alarms or
    // p.counters only when an event or the test puts it there.
    PLOT& p = RootPlot();
    p.GenerateEvent(1);
    p.Tick(60);
    EXPECT_EQ(+p.alarms[0].elapsed, 60);
    p.GenerateEvent(1);  // a running key restarts from the template's elapsed value
    EXPECT_EQ(+p.alarms[0].elapsed, 0);
    // The second SetAlarm reused the running entry instead of taking another one.
    EXPECT_EQ(+p.alarms[1].key, 0);
    // An alarm fires once its elapsed time reaches the duration: 99 is not enough, one more makes
    // 100.
    p.Tick(99);
    EXPECT_EQ(p.variables[0], 0);
    p.Tick(1);
    EXPECT_EQ(p.variables[0], 1);
    EXPECT_EQ(+p.alarms[0].key, 0);  // fired once and freed
    // Here the second operand of SetAlarm is 1, which stretches the duration. 1.15 has no exact
    // binary form, and the truncated product is 114, not 115.
    p.GenerateEvent(3);
    EXPECT_EQ(+p.alarms[0].duration, 114);  // 100 x 1.15, truncated

    // The raise flag lengthens the target and never fires; counting up to it does.
    CounterEntry& c = p.counters[0];
    // Key 9, count 0, target 2, and event 4, which sets variable 1 when the counter fires.
    c = CounterEntry{9, 0, 2, 4};
    PlotEventRecord r{1, 6, 9, 1, 0};
    // With the flag set, each run adds 1 to the target, so five runs take it from 2 to 7 and the
    // count stays behind.
    for (int i = 0; i < 5; ++i) PlotExecute(p, r);
    EXPECT_EQ(+c.target, 7);
    EXPECT_EQ(p.variables[1], 0);
    // Without the flag each run adds 1 to the count. The seventh reaches the raised target, fires
    // the event and frees the entry.
    r.p2 = 0;
    for (int i = 0; i < 7; ++i) PlotExecute(p, r);
    EXPECT_EQ(p.variables[1], 1);
    EXPECT_EQ(+c.key, 0);
}

TEST_F(Plot, EventsEnableAndStop) {
    ASSERT_TRUE(Root(R"(
events 2
event 1
  SetVariable 0, 1
  EnableEvent 1, 0
  SetVariable 1, 1
event 2
  EnableEvent 1, 1
  CallEvent 1
)"));
    PLOT& p = RootPlot();
    p.GenerateEvent(1);
    EXPECT_EQ(p.variables[0], 1);
    EXPECT_EQ(p.variables[1], 0);  // disabled while it ran: the rest did not run
    // Cleared so that another run of event 1 would show.
    p.variables[0] = 0;
    p.GenerateEvent(1);
    EXPECT_EQ(p.variables[0], 0);  // a disabled event runs nothing
    p.GenerateEvent(2);
    EXPECT_EQ(p.variables[0], 1);  // enabled again: from its first record
    EXPECT_EQ(p.lockCount, 0);
}

TEST_F(Plot, RandomEvent) {
    // Events 2..6 each count their own runs in a variable.
    std::string text = "events 6\ncounter many key=3 count=9 target=100 event=1\nevent 1\n";
    // The op adds to the variable of the same number as its event, so the variables tell which
    // events ran.
    for (int e = 2; e <= 6; ++e) text += "event " + std::to_string(e) + "\n  op 22, " + std::to_string(e) + ", 0, 0\n";
    ASSERT_TRUE(Root(text));
    PLOT& p = RootPlot();
    // Each run of an event of the range sets its variable from -1 to 0.
    auto runs = [&](int32_t p1, int32_t p2, int32_t p3) {
        // Starting from -1 separates an event that ran once (0) from one that did not run (-1) or
        // ran twice (1).
        for (int e = 2; e <= 6; ++e) p.variables[e] = -1;
        PlotExecute(p, PlotEventRecord{1, 30, p1, p2, p3});
        int n = 0;
        for (int e = 2; e <= 6; ++e) n += p.variables[e] == 0;
        return n;
    };
    // With P3 = -1 a single event runs. A range whose ends are equal leaves only event 4.
    EXPECT_EQ(runs(4, 4, -1), 1);
    EXPECT_EQ(p.variables[4], 0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(runs(4, 2, -1), 1);  // P1 > P2: one of P1 .. P1 + (P1 - P2)
        EXPECT_TRUE(p.variables[4] == 0 || p.variables[5] == 0 || p.variables[6] == 0);
    }
    // Op 5 starts the counter from template 0; until then key 3 would not be found.
    PlotExecute(p, PlotEventRecord{1, 5, 0, 0, 0});  // the counter with count 9
    // P3 names a counter whose count says how many events to run. 9 is more than the five in the
    // range, so each runs once and none repeats.
    EXPECT_EQ(runs(2, 6, 3), 5);                     // every event of the range once
    EXPECT_EQ(runs(2, 6, 99), 0);                    // no such counter
}

// The close happens three events deep. Every level still has a record to go, and each must notice
// that its file is gone before reading on.
TEST_F(Plot, ClosePlotInsideNestedEventsStopsEveryLoop) {
    ASSERT_TRUE(Root(R"(
events 3
event 1
  CallEvent 2
  SetVariable 0, 1
event 2
  CallEvent 3
  SetVariable 1, 1
event 3
  ClosePlot
  SetVariable 2, 1
)"));
    PLOT& p = RootPlot();
    p.GenerateEvent(1);
    EXPECT_FALSE(p.HasFile());
    EXPECT_EQ(p.active, 0);
    // Each SetVariable stands behind the call or the close, so any nonzero value means that a loop
    // carried on.
    EXPECT_EQ(p.variables[0] + p.variables[1] + p.variables[2], 0);
    // Each of the three levels gives back its own lock even though the plot was closed beneath it.
    EXPECT_EQ(p.lockCount, 0);
    p.GenerateEvent(1);  // a closed plot stays closed
    EXPECT_EQ(p.active, 0);
}

TEST_F(Plot, PointersCountersAndBounds) {
    ASSERT_TRUE(Root(R"(
events 6
counter a key=1 count=2 target=9 event=1
event 1
  PointerCall 3
  PointerSet 32, , @second
  PointerCall 32
  op 108, 33, 0, 2
  op 108, 0, 0, 2
  op 22, 32, 7, 0
event 2 second
  PointerMath 32, 1
  SetVariable 31, 4
event 3
  CounterCompare 1, 2, @compared
  CounterCompare 2, 1, @never
event 4 compared
  SetVariable 0, 1
event 5 never
  SetVariable 1, 1
event 6
  CallEvent 6
)"));
    PLOT& p = RootPlot();
    // PointerCall 3 finds an empty pointer and runs nothing. Pointer 32 is then set to event 2,
    // and calling it adds 1 to that same pointer, giving 3. The last three ops name pointers 33
    // and 0 and variable 32, all outside their blocks.
    p.GenerateEvent(1);
    EXPECT_EQ(p.pointers[31], 3);  // slot 32 is the block's last entry
    EXPECT_EQ(p.variables[31], 4);
    // The ops with indices out of range must not have written to a neighbouring pointer.
    for (int i = 0; i < 31; ++i) EXPECT_EQ(p.pointers[i], 0) << i;
    // Starts counter 1 from the template with its count of 2.
    PlotExecute(p, PlotEventRecord{1, 5, 0, 0, 0});
    p.GenerateEvent(3);  // counter 2 absent: its count is 0
    // The first comparison is 2 against 0 and fires its event; the second is 0 against 2 and does
    // not.
    EXPECT_EQ(p.variables[0], 1);
    EXPECT_EQ(p.variables[1], 0);
    p.GenerateEvent(6);  // a script calling its own event ends at the nesting bound
    // The nesting depth is shared by all plots, so a level not given back would shorten the chain
    // left to every later event.
    EXPECT_EQ(PLOT::Nesting(), 0);
    EXPECT_EQ(p.lockCount, 0);
    p.GenerateEvent(-4);  // logged and skipped
}

// Career 7 has two child slots, 3 and 7. They fill in that order, and a third plot replaces the
// one in slot 3.
TEST_F(Plot, QueuePlotSlotsAndReplacement) {
    ASSERT_TRUE(Root("events 1\n"));
    PLOT& root = RootPlot();
    root.QueuePlot(20001, 7, 0);
    ASSERT_NE(root.children[3], nullptr);
    // Plots are told apart by serial, since a new plot may be allocated at the address of the old
    // one.
    const int32_t first = root.children[3]->serial;
    EXPECT_EQ(root.children[3]->variables[0], 1);  // its event 1 ran
    root.QueuePlot(20001, 7, 0);
    ASSERT_NE(root.children[7], nullptr);
    EXPECT_EQ(root.children[3]->serial, first);
    root.QueuePlot(20001, 7, 0);
    EXPECT_NE(root.children[3]->serial, first);
    // The replaced plot can no longer be found, so nothing can reach it by its old serial.
    EXPECT_EQ(FindPlotBySerial(first), nullptr);
    for (int type : {0, 3, -2}) root.QueuePlot(20001, type, 0);  // no child slot: nothing
    int children = 0;
    for (PLOT* c : root.children) children += c != nullptr;
    EXPECT_EQ(children, 2);
    // Type -1 goes to slot 0 and type 1 to slot 1, next to the career plots.
    root.QueuePlot(20001, -1, 0);
    root.QueuePlot(20001, 1, 0);
    EXPECT_NE(root.children[0], nullptr);
    EXPECT_NE(root.children[1], nullptr);
}

TEST_F(Plot, PlotQueueingItsOwnCareerIsNotFreedWhileItRuns) {
    ASSERT_TRUE(Root("events 1\n"));
    PLOT& root = RootPlot();
    root.QueuePlot(20003, 7, 0);  // slot 3; its start event queues into 7, then into 3 (itself)
    ASSERT_NE(root.children[3], nullptr);
    ASSERT_NE(root.children[7], nullptr);
    // Resource 20001 shows that the plot in slot 3 was replaced by the second request of its own
    // start event.
    EXPECT_EQ(root.children[3]->resourceId, 20001);
    // The SetVariable after that request must neither run on nor write into the plot that took
    // over the slot.
    EXPECT_EQ(root.children[3]->variables[5], 0);
}

TEST_F(Plot, OverlappingPlotWaitsForTheCleanup) {
    // The ship named by BindShips 40, which both queued plots want to bind.
    Make(1, 0, 0, 0, 40);
    ASSERT_TRUE(Root("events 1\n"));
    PLOT& root = RootPlot();
    root.QueuePlot(20002, 1, 0);
    ASSERT_NE(root.children[1], nullptr);
    // Valid only until the clean-up tick below deletes this child; it must not be used after that.
    PLOT* bound = root.children[1];
    root.QueuePlot(20002, 2, 0);  // binds ship 40 as well: waits
    EXPECT_EQ(root.children[2], nullptr);
    // The request is kept in the root's start queue instead of being dropped.
    EXPECT_EQ(+root.startQueue[0].resourceId, 20002);
    root.GenerateEvent(1);
    root.Tick(100);
    EXPECT_EQ(+root.startQueue[0].resourceId, 20002);  // queued again: still overlapping
    bound->GenerateEvent(2);                          // PlotDone
    // PlotDone only marks the plot as finished. It stays in its slot, still blocking the other,
    // until the clean-up.
    EXPECT_EQ(bound->finished, 1);
    root.Tick(7100);  // clock 7200: the clean-up deletes the finished child, then the queue starts
    EXPECT_EQ(root.children[1], nullptr);
    EXPECT_NE(root.children[2], nullptr);
    // A zero resource number marks a free queue entry.
    EXPECT_EQ(+root.startQueue[0].resourceId, 0);
}

TEST_F(Plot, AlarmClosingItsPlotStopsTheOtherAlarms) {
    ASSERT_TRUE(Root(R"(
events 3
alarm first key=1 duration=10 event=2
alarm second key=2 duration=10 event=3
event 1
  SetAlarm first
  SetAlarm second
event 2
  ClosePlot
event 3
  QueuePlot 20001, 2, 0
)"));
    PLOT& root = RootPlot();
    // Starts both alarms with the same duration, so they fall due in the same tick and the first
    // one closes the plot while the second is still to be handled.
    root.GenerateEvent(1);
    root.QueuePlot(20001, 1, 0);
    PLOT* child = root.children[1];
    ASSERT_NE(child, nullptr);
    // Noted before the tick, because queueing the child may already have changed its clock.
    const int32_t childClock = child->clock;
    root.Tick(10);
    EXPECT_EQ(root.active, 0);
    EXPECT_EQ(root.children[2], nullptr);  // the second alarm did not fire
    EXPECT_EQ(child->clock, childClock);  // a closed plot does not tick its children
}

TEST_F(Plot, MarkersFireTheirEvents) {
    ASSERT_TRUE(Root(R"(
events 3
event 1
  Marker 0
event 2
  Marker 5
  SetVariable 1, 1
event 3
  Marker 0
  SetVariable 2, 1
)"));
    PLOT& p = RootPlot();
    // Event 2 begins with Marker 5 and is passed over, while event 3 begins with Marker 0 and
    // runs.
    p.FireOperationEvents(0);
    EXPECT_EQ(p.variables[1], 0);
    EXPECT_EQ(p.variables[2], 1);
}

TEST_F(Plot, FactionAttitudesAndDesertion) {
    // The row is the faction that holds the attitude and the column the one it is held toward. The
    // two directions differ here so that a mix-up would show.
    StoryState()->factions[7 - 1][1 - 1] = -60;  // Earth toward pirates
    StoryState()->factions[1 - 1][7 - 1] = -30;
    // A new record takes the first free one, so each is made living before the next.
    auto npc = [](int32_t id, int career) {
        const uint16_t i = NewCharacter(id);
        // State 3 makes the record a living character, so the next NewCharacter takes another one.
        CharacterAt(i)->state = 3;
        CharacterAt(i)->career = static_cast<uint8_t>(career);
        return i;
    };
    const uint16_t earth = npc(900, 7);
    const uint16_t pirate = npc(901, 1);
    const uint16_t comrade = npc(902, 7);
    // Nonzero, so that the reset by the desertion can be seen.
    CharacterAt(earth)->reputation = 10.0f;
    // Seeding one character fills in both directions, its attitude to the others and theirs to it.
    SeedCharacterFactionAttitudes(earth);
    EXPECT_EQ(GetCharacterAttitude(earth, pirate), -60);
    EXPECT_EQ(GetCharacterAttitude(pirate, earth), -30);
    // Deserting moves the character to career 2, sets the flag, clears the reputation and turns a
    // living member of the old career fully against it.
    MarkCharacterAWOL(earth);
    EXPECT_EQ(CharacterAt(earth)->career, 2);
    EXPECT_EQ(CharacterAt(earth)->deserted, 1);
    EXPECT_EQ(+CharacterAt(earth)->reputation, 0.0f);
    EXPECT_EQ(GetCharacterAttitude(comrade, earth), -100);
}

// Fills many parts of a plot tree with recognisable values, writes it, refuses damaged images,
// then reads it back and compares. The watch lists and story state go through the same round trip.
TEST_F(Plot, SaveImageRoundTrip) {
    PLOT& root = RootPlot();
    // Opened by resource number rather than from a text, because reading the image back has to
    // find the plot's file again.
    ASSERT_TRUE(root.Open(20001));
    root.GenerateEvent(1);
    root.QueuePlot(20001, 7, 5);
    root.QueuePlot(20002, -1, 0);
    root.children[3]->finished = 1;
    root.SetAlarm(AlarmEntry{4, 2, 90, 2});
    root.counters[3] = CounterEntry{8, 1, 5, 2};
    root.pointers[31] = 6;
    root.SetEventEnabled(2, false);
    root.SetObjectSlot(2, 77);
    AddPlotRampItem(root, PlotRampPayload{12, 2, 0.785, 0.01});
    root.startQueue[0] = PlotStartRequest{20002, 1, 3};
    std::vector<uint8_t> image;
    ASSERT_TRUE(WritePlotImage(root, kPlotImageSections, image));
    // The size computed in advance has to agree with the bytes actually written.
    EXPECT_EQ(static_cast<int32_t>(image.size()), PlotImageSize(root, kPlotImageSections));
    const int32_t childSerial = root.children[3]->serial;

    // Damaged images are refused and leave the running plot as it was.
    for (size_t cut : {size_t{0}, size_t{6}, size_t{1400}, image.size() / 2, image.size() - 1}) {
        size_t used = 0;
        // A truncated image is refused wherever the cut falls, from an empty one to one that lacks
        // a single byte.
        EXPECT_FALSE(ReadPlotImage(root, kPlotImageSections, image.data(), cut, used)) << cut;
        // The plot keeps its old values, so a failed load cannot leave it half replaced.
        EXPECT_EQ(root.pointers[31], 6);
    }
    std::vector<uint8_t> wrongSize = image;
    wrongSize[1328] = 9;  // the enable-bit count no longer fits the file
    size_t used = 0;
    EXPECT_FALSE(ReadPlotImage(root, kPlotImageSections, wrongSize.data(), wrongSize.size(), used));

    // An image nesting plots deeper than 32 levels is refused; 32 levels load.
    for (const int levels : {32, 33}) {
        PLOT chain;
        ASSERT_TRUE(chain.Open(20001));
        PLOT* at = &chain;
        // The chain plot itself is level 1, so the loop adds levels - 1 children.
        for (int i = 1; i < levels; ++i) {
            at->children[0] = new PLOT;
            // The children are linked by hand rather than through QueuePlot, so the parent pointer
            // has to be set here.
            at->children[0]->parent = at;
            at = at->children[0];
            at->Open(20001);
        }
        std::vector<uint8_t> deep;
        ASSERT_TRUE(WritePlotImage(chain, 0, deep));
        PLOT back;
        EXPECT_EQ(ReadPlotImage(back, 0, deep.data(), deep.size(), used), levels == 32) << levels;
    }

    // Emptied first, so that whatever is found after the read came from the image.
    root.Close();
    root.Reset();
    ASSERT_TRUE(ReadPlotImage(root, kPlotImageSections, image.data(), image.size(), used));
    EXPECT_EQ(used, image.size());
    // Children keep their serials across the round trip, so references by serial still find them.
    EXPECT_EQ(FindPlotBySerial(childSerial), root.children[3]);
    // The counter moves past the restored serials; otherwise a new plot could receive one already
    // in use.
    EXPECT_GT(PlotSerialCounter(), childSerial);
    EXPECT_FALSE(root.IsEventEnabled(2));
    std::vector<uint8_t> again;
    ASSERT_TRUE(WritePlotImage(root, kPlotImageSections, again));
    // Writing the restored plot again must give the same bytes, which also covers the fields not
    // checked one by one.
    EXPECT_EQ(again, image);

    // The watch lists and the story state.
    RootPlot().SetObjectSlot(0, Make(1, 0, 0, 0, 300)->id);
    EventManager()->AddWatch(kWatchDocked, EventWatchRecord{root.serial, 7, 0, 2});
    EventManager()->AddWatch(kWatchDocked, EventWatchRecord{root.serial, 8, 0, 2});
    EventManager()->AddWatch(kWatchHit, EventWatchRecord{root.serial, 7, 9, 1});
    std::vector<uint8_t> watches, watchesAgain;
    WriteWatchLists(*EventManager(), watches);
    // Eight lists with a 4-byte count each, plus three records of 17 bytes: 32 + 51 = 83.
    EXPECT_EQ(watches.size(), 8 * 4 + 3 * 17u);
    // A separate manager, so the records can only have come from the image.
    ExternalEventManager other;
    ASSERT_TRUE(ReadWatchLists(other, watches.data(), watches.size(), used));
    WriteWatchLists(other, watchesAgain);
    EXPECT_EQ(watchesAgain, watches);
    EXPECT_FALSE(ReadWatchLists(other, watches.data(), watches.size() - 1, used));
    StoryState()->factions[2][3] = -7;
    ServerRadiationSource() = RadiationSource{12, 5000, 30.0f};
    std::vector<uint8_t> state;
    WriteStoryStateImage(state);
    ASSERT_EQ(state.size(), 645u);
    EXPECT_EQ(static_cast<int8_t>(state[644]), -1);
    EXPECT_EQ(state[32], 1);
    // Both values are wiped before the read, so finding them again proves that they were restored.
    StoryState()->factions[2][3] = 0;
    ServerRadiationSource() = RadiationSource{};
    ASSERT_TRUE(ReadStoryStateImage(state.data(), state.size()));
    EXPECT_EQ(StoryState()->factions[2][3], -7);
    EXPECT_EQ(ServerRadiationSource().objectId, 12);
    EXPECT_EQ(ServerRadiationSource().range, 5000);
    // The radiation source is global and TearDown does not touch it, so it is emptied here for the
    // tests that follow.
    ServerRadiationSource() = RadiationSource{};
}

TEST_F(Plot, TeamCareerPlotsBindTheNamedPlayerShips) {
    ASSERT_TRUE(Root("events 1\n"));
    const uint16_t ci = NewCharacter(910);
    CharacterAt(ci)->state = 4;
    CharacterAt(ci)->career = 7;
    // A ship with a character in state 4 and career 7. The name and the character link set below
    // are what the plot start uses to choose and bind it.
    GalObj* ship = Make(0, 0, 0, 0, 32001);
    std::strncpy(ship->name, "Merc2", sizeof ship->name);
    ship->characterIndex = ci;
    PlotOverride() = kCareerTeamsRootPlot;
    RootPlot().QueuePlot(20001, 1, 0);
    // The override is global. It is cleared before the first check, because a failing ASSERT
    // leaves the test at once and would leave it set.
    PlotOverride() = 0;
    PLOT* child = RootPlot().children[1];
    ASSERT_NE(child, nullptr);
    // Starting the plot moved the player from career 7 to career 2.
    EXPECT_EQ(CharacterAt(ci)->career, 2);
    // The ship lands in slot 3 for objects and characters alike; slot 0 keeps its empty value, so
    // nothing was bound there.
    EXPECT_EQ(child->objectSlots[3], 32001);
    EXPECT_EQ(child->characterSlots[3], 32001);
    EXPECT_EQ(child->objectSlots[0], 22000);
}

}  // namespace
