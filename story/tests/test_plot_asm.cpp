// The plot assembler and disassembler.
#include <gtest/gtest.h>

#include <cstring>

#include "story/services.h"
#include "story/testing/plot_fixture.h"

namespace {

// EXPECT_TRUE, unlike ASSERT_TRUE, may stand in a function that returns a value. A failed
// disassembly is therefore reported with its error, and the caller goes on with whatever text
// there is.
std::string Disassemble(const std::vector<uint8_t>& bytes) {
    std::string text, error;
    EXPECT_TRUE(DisassemblePlot(bytes.data(), bytes.size(), text, &error)) << error;
    return text;
}

// The text mixes pinned and free records, labels used before their definition and events out of
// order. Its bytes are read back through the layout's offsets, then disassembled and assembled
// again.
TEST(PlotAssembler, LayoutSymbolsAndRoundTrip) {
    const std::vector<uint8_t> bytes = AssembleFixture(R"(
# a comment
events 4
alarm late at 2 key=7 elapsed=1 duration=90 event=@later
alarm soon key=6 duration=10 event=-1
placement escort pilot=slot2 id=65535 name="Blue Heron" reference=obj:3 offset=100,-200,300 type=1 pool=-1
position near reference=tag:5000 distance=900 event=@later
event 3 later
  SetVariable 1, 2
event 1 start           # records go into event order
  SetAlarm late, 1
  WatchDock player, , @later
  SetObjectTag obj:53, 77
  SetAttitude slot3, -5, obj:100
  CareerBranch char:900, 7, 4
  NearBranch slot1, 0, near
  op 200, 1, 2, 3
event 3
  ClosePlot
)");
    ASSERT_FALSE(bytes.empty());
    PlotFileLayout layout;
    std::string error;
    ASSERT_TRUE(ValidatePlotFile(bytes.data(), bytes.size(), layout, &error)) << error;
    EXPECT_EQ(std::memcmp(bytes.data(), "QVPLOT", 6), 0);
    EXPECT_EQ(layout.eventCount, 4);
    // One record from the first event 3 block, seven from event 1 and one from the second event 3
    // block.
    EXPECT_EQ(layout.recordCount, 9);
    EXPECT_EQ(layout.Count(1), 3);  // "soon" takes the free index 0, index 1 is an empty record
    EXPECT_EQ(layout.Count(6), 1);
    // Records lie 17 bytes apart, so their fields fall on unaligned addresses. Each is copied out
    // instead of being read through a cast pointer.
    auto rec = [&](int i) {
        PlotEventRecord r;
        std::memcpy(&r, bytes.data() + layout.offset[0] + i * 17, sizeof r);
        return r;
    };
    struct Expect {
        int event, opcode, p1, p2, p3;
    };
    // Operands after resolution: late is pinned at 2, @later is event 3, player is 32000 and an
    // empty operand is 0. obj:53 becomes 61, shifted by 8, while obj:100 stays 100. The two event
    // 3 blocks join at the end in the order written.
    const Expect expected[] = {{1, 4, 2, 1, 0},       {1, 40, 32000, 0, 3}, {1, 18, 61, 77, 0},
                               {1, 14, 3, -5, 100},   {1, 16, 900, 7, 4},   {1, 8, 1, 0, 0},
                               {1, 200, 1, 2, 3},     {3, 22, 1, 2, 0},     {3, 44, 0, 0, 0}};
    for (int i = 0; i < 9; ++i) {
        const PlotEventRecord r = rec(i);
        // Unary plus passes a promoted copy, so EXPECT_EQ binds no reference to an unaligned field
        // and prints a small integer as a number.
        EXPECT_EQ(+r.event, expected[i].event) << i;
        EXPECT_EQ(+r.opcode, expected[i].opcode) << i;
        EXPECT_EQ(+r.p1, expected[i].p1) << i;
        EXPECT_EQ(+r.p2, expected[i].p2) << i;
        EXPECT_EQ(+r.p3, expected[i].p3) << i;
    }
    AlarmEntry late;
    // Alarm records are 16 bytes long, so index 2 starts 32 bytes into the table.
    std::memcpy(&late, bytes.data() + layout.offset[1] + 2 * 16, sizeof late);
    EXPECT_EQ(+late.key, 7);
    EXPECT_EQ(+late.duration, 90);
    EXPECT_EQ(+late.event, 3);
    PlotShipPlacement placement;
    std::memcpy(&placement, bytes.data() + layout.offset[6], sizeof placement);
    EXPECT_STREQ(placement.name, "Blue Heron");
    EXPECT_EQ(+placement.pilot, 2);
    EXPECT_EQ(+placement.objectId, 0xFFFF);
    // obj:3 is stored as 11, with the same shift by 8 as obj:53 above.
    EXPECT_EQ(+placement.reference, 11);
    EXPECT_EQ(+placement.offset[1], -200);
    EXPECT_EQ(+placement.designPool, -1);

    // The round trip compares bytes, not text, so the disassembler is free in how it writes labels
    // and spacing.
    std::vector<uint8_t> again;
    ASSERT_TRUE(AssemblePlot(Disassemble(bytes), "again", again, &error)) << error;
    EXPECT_EQ(again, bytes);
}

// Each text breaks one rule, and the line in the message is the one that breaks it. For a repeated
// name or a doubly pinned index that is the second use.
TEST(PlotAssembler, ErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Without an events line the range follows from the events present: one event gives 0..1, so
    // CallEvent 2 fails.
    const Case cases[] = {
        {"events 2\nevent 1\n  NoSuchOperation 1\n", "t.plot:3: no operation named"},
        {"  SetVariable 0, 1\n", "t.plot:1: operation 'SetVariable' outside an event"},
        {"event 1\n  SetVariable 32, 1\n", "t.plot:2: operand 32 outside its range"},
        {"event 1\n  PointerSet 33, , 1\n", "t.plot:2: operand 33 outside its range"},
        {"event 1\n  SetSlotPlayer 9\n", "t.plot:2: operand 9 outside its range"},
        {"event 1\n  QueuePlot 10195, 0, 0\n", "t.plot:2: operand 0 outside its range"},
        {"event 1\n  CallEvent 2\n", "t.plot:2: event 2 outside 0..1"},
        {"event 1\n  CallEvent @missing\n", "t.plot:2: no event named 'missing'"},
        {"event 1\n  SetAlarm 0\n", "t.plot:2: alarm index 0 outside the 0 records"},
        {"event 1\n  SetAlarm nothing\n", "t.plot:2: no alarm record named 'nothing'"},
        {"event 1\n  ClosePlot 4\n", "t.plot:2: ClosePlot takes no operand 1"},
        {"event 1\n  SetObjectTag obj:54, 1\n", "t.plot:2: object ids 54..61 cannot be referred to"},
        {"event 1\n  SetObjectTag tag:12, 1\n", "t.plot:2: a tag must be above 61"},
        {"event 1\n  CareerBranch char:3, 1, 1\n", "t.plot:2: a character id must be above 8"},
        {"event 1\n  SetVariable 1, 2, 3, 4\n", "t.plot:2: too many operands"},
        {"alarm a key=1 colour=3\n", "t.plot:1: no field 'colour'"},
        {"alarm a key=1\nalarm a key=2\n", "t.plot:2: record name 'a' used twice"},
        {"alarm a at 0 key=1\nalarm b at 0 key=2\n", "t.plot:2: two records pinned at index 0"},
        {"npc n name=\"A name far longer than thirty chars\"\n", "t.plot:1: name longer than 29"},
        {"knowledge k bytes=00ff\n", "t.plot:1: bytes= takes 41 bytes"},
        {"event 0\n", "t.plot:1: event takes a number"},
        {"event 1\n  SetVariable 1, 99999999999\n", "t.plot:2: bad number"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(AssemblePlot(c.text, "t.plot", out, &error)) << c.text;
        // rfind from position 0 can match at the very start alone, so this is a prefix test, and
        // the message may go on after the expected part.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << "got: " << error;
    }
}

}  // namespace
