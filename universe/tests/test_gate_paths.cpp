// Gate path tables on small hand-made gate networks: links, route shapes, tie-breaking, the
// table and route limits, and the 96-bit division the distances go through.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "universe/gates/gate_paths.h"
#include "universe/tests/support_harness.h"

namespace {

// Checks gate routing end to end. Gates are made as objects of kind 19 with a cleared record,
// GetGateDist links them in pairs through a builder, and CalculateGatePath or
// CalculateAllGatePaths writes the routes into the gates' records, from which the tests read them
// back. Gates must exist before they are linked, and links before paths are calculated. The path
// table and the wide division are also tried alone. Distances count in units of 100 km, so
// 1,000,000 m is 10.
class GatePathTest : public UniverseHarness {
protected:
    // A node gate with an empty gate record at whole-metre coordinates.
    GalObj* MakeGate(int id, int64_t x, int64_t y = 0, int64_t z = 0) {
        GalObj* g = Make(19, x, y, z, id);
        // DREXL_NewHandle hands the block back already requested, so it is cleared first and then
        // released. Left uncleared, the record could start with stray link and path counts.
        void* record = DREXL_NewHandle(&g->auxHandle, kGateRecordSize);
        std::memset(record, 0, kGateRecordSize);
        DREXL_UnRequest(record);
        return g;
    }
    GateRecord Record(int id) {
        GateRecord out;
        // The copy is taken while the record is locked, so a test can go on reading it after the
        // lock is gone. Later changes to the gate do not show in it.
        LockedGateRecord record(universe->Find(static_cast<uint16_t>(id)));
        std::memcpy(&out, record.get(), sizeof out);
        return out;
    }
    // Returns a pointer into r itself, so r must outlive it: callers keep the record in a variable
    // or only compare the result with null. Null means there is no route to that gate.
    static const GatePathRecord* Route(const GateRecord& r, int destination) {
        for (int i = 0; i < r.pathCount; ++i)
            if (r.paths[i].destination == destination) return &r.paths[i];
        return nullptr;
    }
};

TEST_F(GatePathTest, JumpBetweenTwoGatesGivesEachARouteWithSourceAndDestination) {
    MakeGate(200, 0);
    MakeGate(201, 50000000);
    GATE_PATH_BUILDER builder;
    GetGateDist(builder, 200, 201, kLinkJump);
    CalculateAllGatePaths(builder);
    // One GetGateDist call has to serve both directions, leaving a link and a route on each of the
    // two gates.
    for (auto [from, to] : {std::pair{200, 201}, std::pair{201, 200}}) {
        const GateRecord r = Record(from);
        ASSERT_EQ(+r.linkCount, 1);
        EXPECT_EQ(+r.links[0].other, to);
        EXPECT_EQ(+r.links[0].kind, kLinkJump);
        EXPECT_EQ(+r.links[0].distance, 500);  // 50,000 km in units of 100 km
        ASSERT_EQ(+r.pathCount, 1);
        const GatePathRecord& p = r.paths[0];
        EXPECT_EQ(+p.destination, to);
        ASSERT_EQ(+p.hopCount, 2);
        EXPECT_EQ(+p.hops[0].gate, from);
        EXPECT_EQ(+p.hops[0].kind, 0);
        EXPECT_EQ(+p.hops[1].gate, to);
        EXPECT_EQ(+p.hops[1].kind, 1);
    }
}

TEST_F(GatePathTest, RouteEndingInAFlightLeavesTheDestinationOut) {
    // 300 -flight- 301 -jump- 302 -flight- 303
    MakeGate(300, 0);
    MakeGate(301, 1000000);
    MakeGate(302, 90000000);
    MakeGate(303, 91000000);
    GATE_PATH_BUILDER builder;
    // In units of 100 km the three links are 10, 890 and 10 long, so the totals from 300 are 10,
    // 900 and 910.
    GetGateDist(builder, 300, 301, kLinkFlight);
    GetGateDist(builder, 301, 302, kLinkJump);
    GetGateDist(builder, 302, 303, kLinkFlight);
    CalculateAllGatePaths(builder);
    const GateRecord r = Record(300);
    ASSERT_EQ(+r.pathCount, 3);
    // A single flight needs no hop, since source and destination are both left out, yet the route
    // is still stored.
    EXPECT_EQ(+(Route(r, 301)->hopCount), 0);
    const GatePathRecord* to302 = Route(r, 302);
    ASSERT_EQ(+to302->hopCount, 2);  // source dropped: the route starts with a flight
    EXPECT_EQ(+to302->hops[0].gate, 301);
    EXPECT_EQ(+to302->hops[1].gate, 302);
    EXPECT_EQ(+to302->hops[1].kind, 1);
    const GatePathRecord* to303 = Route(r, 303);
    ASSERT_EQ(+to303->hopCount, 2);  // ... and the closing flight to 303 is not a hop
    EXPECT_EQ(+to303->hops[1].gate, 302);
    // Routes are stored in order of distance.
    EXPECT_EQ(+r.paths[0].destination, 301);
    EXPECT_EQ(+r.paths[2].destination, 303);
}

TEST_F(GatePathTest, GateThatNoLinkReachesGetsNoRoutes) {
    MakeGate(400, 0);
    MakeGate(401, 2000000);
    MakeGate(402, 5000000);  // linked to nothing
    GATE_PATH_BUILDER builder;
    GetGateDist(builder, 400, 401, kLinkJump);
    CalculateAllGatePaths(builder);
    EXPECT_EQ(+(Record(402).pathCount), 0);
    EXPECT_EQ(+(Record(400).pathCount), 1);
    EXPECT_EQ(Route(Record(401), 402), nullptr);
    // Only gates named in a link enter the table, so 402 is not counted.
    EXPECT_EQ(+builder.templateTable.count, 2);
}

TEST_F(GatePathTest, EqualDistancesGoThroughTheGateFirstInTheTable) {
    // S with two equally far neighbours A (below) and B (above), both equally far from D.
    struct Case {
        bool aFirst;
        int expectedVia;
    };
    for (const Case c : {Case{true, 501}, Case{false, 502}}) {
        SCOPED_TRACE(c.aFirst);
        // Ids 500 to 503 are made again in each round, and an id already held is refused, so the
        // first round's gates have to go.
        ClearUniverse();
        MakeGate(500, 0);
        MakeGate(501, 1000000, -1000000);
        MakeGate(502, 1000000, 1000000);
        MakeGate(503, 2000000);
        GATE_PATH_BUILDER builder;
        const int first = c.aFirst ? 501 : 502, second = c.aFirst ? 502 : 501;
        // These two calls decide the table order of 501 and 502. The links to 503 are made in the
        // same order in both rounds, so nothing else differs.
        GetGateDist(builder, 500, static_cast<int16_t>(first), kLinkJump);
        GetGateDist(builder, 500, static_cast<int16_t>(second), kLinkJump);
        GetGateDist(builder, 501, 503, kLinkJump);
        GetGateDist(builder, 502, 503, kLinkJump);
        builder.CalculateGatePath(500);
        const GateRecord source = Record(500);
        const GatePathRecord* route = Route(source, 503);
        ASSERT_NE(route, nullptr);
        ASSERT_EQ(+route->hopCount, 3);
        EXPECT_EQ(+route->hops[1].gate, +c.expectedVia);
    }
}

TEST_F(GatePathTest, RoutesUpToFourteenStepsAndNoMore) {
    // A line of flights: 14 steps end to end are kept, 15 are fatal.
    for (int i = 0; i < 15; ++i) MakeGate(600 + i, int64_t(i) * 1000000);
    GATE_PATH_BUILDER builder;
    for (int i = 0; i < 14; ++i) GetGateDist(builder, static_cast<int16_t>(600 + i), static_cast<int16_t>(601 + i), kLinkFlight);
    builder.CalculateGatePath(600);
    const GateRecord source = Record(600);
    const GatePathRecord* far = Route(source, 614);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(+far->hopCount, 13);  // 14 flights: neither the source nor the destination counts
    EXPECT_EQ(+far->hops[0].gate, 601);
    EXPECT_EQ(+far->hops[12].gate, 613);

    MakeGate(615, 15000000);
    GetGateDist(builder, 614, 615, kLinkFlight);
    // Counted from 615, gate 600 lies 15 flights away, one more than a route can have.
    EXPECT_FATAL(builder.CalculateGatePath(615), "Error 277: Shortest gate path is too long");
    ClearUniverse();
}

TEST_F(GatePathTest, LinkAndTableLimitsAreFatal) {
    MakeGate(700, 0);
    for (int i = 1; i <= 8; ++i) MakeGate(700 + i, int64_t(i) * 1000000);
    GATE_PATH_BUILDER builder;
    for (int i = 1; i <= 7; ++i) GetGateDist(builder, 700, static_cast<int16_t>(700 + i), kLinkFlight);
    EXPECT_EQ(+(Record(700).linkCount), 7);
    EXPECT_FATAL(GetGateDist(builder, 700, 708, kLinkFlight), "Error 281: Too many gate links");

    PATH_TABLE table;
    // Indexing adds a missing gate, so the bare expression is enough to fill the table with ids 1
    // to 35.
    for (int i = 0; i < kMaxPathTableGates; ++i) table[static_cast<int16_t>(i + 1)];
    EXPECT_EQ(+table.count, 35);
    EXPECT_EQ(+table[1].distance, kUnreached);  // present: found, not added again
    EXPECT_EQ(+table.count, 35);
    EXPECT_FATAL(table[36], "Error 276: Too many gate paths");
}

TEST_F(GatePathTest, LookupOfAMissingGateFailsAndInsertionAddsIt) {
    PATH_TABLE table;
    table.source = 9;
    EXPECT_EQ(+(table.Find(5)), nullptr);
    EXPECT_FATAL(table.At(5), "Error 275: Path for specified ID not found");
    EXPECT_EQ(+table.count, 0);
    // Only the index operator adds entries; Find and At have left the count at 0. The new entry
    // takes the table's source, 9, as its previous gate.
    PathTableEntry& e = table[5];
    EXPECT_EQ(+table.count, 1);
    EXPECT_EQ(+e.gate, 5);
    EXPECT_EQ(+e.previous, 9);
    EXPECT_EQ(+e.done, 0);
    EXPECT_EQ(+e.linkKind, 0);
    EXPECT_EQ(+(&table.At(5)), &e);
}

TEST_F(GatePathTest, GatesTooCloseOrTooFarApartAreFatal) {
    MakeGate(800, 0);
    MakeGate(801, 99999);  // less than one unit of 100 km ahead of 800
    MakeGate(802, int64_t(200000) * 1000000000);
    MakeGate(803, 0);
    GATE_PATH_BUILDER builder;
    // 99,999 m divided by 100,000 m gives 0 units, the same as two gates on one spot, and a
    // distance of 0 is refused.
    EXPECT_FATAL(GetGateDist(builder, 801, 800, kLinkFlight), "Error 280: Gates too close together");
    EXPECT_FATAL(GetGateDist(builder, 803, 800, kLinkFlight), "Error 280: Gates too close together");
    EXPECT_FATAL(GetGateDist(builder, 800, 802, kLinkJump), "Error 279: Gates too far apart");
    EXPECT_EQ(+(Record(800).linkCount), 0);
}

TEST(DivideWide96, TruncatesTowardsZeroOverAllNinetySixBits) {
    // Splits the low 96 bits into three words, highest first: -1 becomes -1, 0xFFFFFFFF,
    // 0xFFFFFFFF, and -(3 << 32) becomes -1, 0xFFFFFFFD, 0.
    auto make = [](__int128 v) {
        const unsigned __int128 u = static_cast<unsigned __int128>(v);
        return PositionAxis{static_cast<int32_t>(uint32_t(u >> 64)), uint32_t(u >> 32), uint32_t(u)};
    };
    auto value = [](const PositionAxis& a) {
        unsigned __int128 u = (static_cast<unsigned __int128>(uint32_t(a.high)) << 64) |
                              (static_cast<unsigned __int128>(a.unit) << 32) | a.fraction;
        // Copies the sign into bits 96 to 127. Without it a negative quotient would come back as a
        // large positive number.
        if (a.high < 0) u |= ~((static_cast<unsigned __int128>(1) << 96) - 1);
        return static_cast<__int128>(u);
    };
    const __int128 cases[] = {
        -1,
        0,
        99999,
        100000,
        -100000,
        static_cast<__int128>(1) << 64,
        -(static_cast<__int128>(1) << 64),           // low word 0, high words negative
        -(static_cast<__int128>(3) << 32),
        (static_cast<__int128>(0x3FFFFFFF) << 64) + 12345,
        -(static_cast<__int128>(0x7FFFFFFF) << 64),
    };
    for (__int128 v : cases) {
        for (int32_t divisor : {100000, 7, -100000}) {
            const PositionAxis q = DivideWide96(make(v), divisor);
            // The compiler's own 128-bit division, which drops the remainder towards zero, is the
            // reference. The message leaves out the lowest 32 bits so that the value fits an
            // int64_t.
            EXPECT_TRUE(value(q) == v / divisor) << int64_t(v >> 32) << " / " << divisor;
        }
    }
    // Floor division would give -1 here; dropping the remainder gives 0 in all three words.
    const PositionAxis minusOne = DivideWide96(PositionAxis{-1, 0xFFFFFFFFu, 0xFFFFFFFFu}, 100000);
    EXPECT_EQ(+minusOne.high, 0);
    EXPECT_EQ(+minusOne.unit, 0u);
    EXPECT_EQ(+minusOne.fraction, 0u);
}

}  // namespace
