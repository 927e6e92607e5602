// Navigation records: exact wire bytes of worked cases, contacts as changes against the entry
// last sent, names and routes as strings with non-zero tails, and records refused on arrival.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "netgame/comm_handle.h"
#include "netgame/records/control_records.h"
#include "netgame/records/nav_records.h"
#include "netgame/tests/support_net.h"

namespace {

using Bytes = std::vector<uint8_t>;

class NavRecordsTest : public NetTest {};

// The receiver's copy has to match the entry the sender compared against, because only the
// difference travels.
TEST_F(NavRecordsTest, AContactWhoseNameAloneChangedSendsTheFlagByteAndTheName) {
    ReaderHandle r;
    NavObject previous{};
    previous.id = 12;
    previous.position[0] = -300;
    NavObject next = previous;
    std::strcpy(next.name, "Ab");
    EncodeNavObject(r.h, next, previous);
    Bytes expected(32, 0x00);  // one group bit, 0x80, 240 bits of name
    // Bits fill each byte from the lowest up, and the single group bit moves everything after it
    // one place higher. The top bit of flag byte 0x80 becomes bit 0 of the second byte, beside 'A'
    // (0x41) shifted to 0x82, which gives 0x83; 'b' (0x62) becomes 0xC4. In all 1 + 8 + 240 = 249
    // bits, padded to 32 bytes.
    expected[0] = 0x01;
    expected[1] = 0x83;
    expected[2] = 0xC4;
    EXPECT_EQ(LoopOutgoing(r.h), expected);
    NavObject got = previous;
    ASSERT_EQ(DecodeNavObject(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &next, sizeof next), 0);

    // With no field changed the flag byte is dropped too, and one clear group bit is padded to a
    // byte.
    EncodeNavObject(r.h, next, next);
    EXPECT_EQ(LoopOutgoing(r.h), Bytes{0x00});
}

TEST_F(NavRecordsTest, ContactRoundTripsWithItsLogFieldsRounded) {
    ReaderHandle r;
    NavObject c{};
    c.id = 400;
    c.position[0] = -32766;
    c.position[1] = 32766;
    c.position[2] = 1;
    c.pictureId = 10329;
    c.radius = 1501;
    c.radiusShift = 31;
    c.hull = 100000;
    std::strcpy(c.name, "Station Hollis");
    EncodeNavObject(r.h, c, NavObject{});
    LoopOutgoing(r.h);
    NavObject got{};
    // The reader fills in the id before decoding, since the comparison below covers the whole
    // struct.
    got.id = 400;
    ASSERT_EQ(DecodeNavObject(r.h, got), 0);
    NavObject expected = c;
    // Ten significant bits survive and the rest are cut off, never rounded up: 1501 has eleven
    // bits and loses one, giving 1500; 100000 has seventeen and loses seven, giving 781 * 128 =
    // 99968.
    expected.radius = 1500;
    expected.hull = 99968;
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof expected), 0);
    EXPECT_EQ(r.h.incoming.Count(), 0);
}

TEST_F(NavRecordsTest, AContactNameWithoutItsZeroIsRefused) {
    ReaderHandle r;
    NavObject c{};
    std::memset(c.name, 'n', sizeof c.name);
    // The sender passes the full field on as it stands; the missing zero is noticed only on
    // arrival.
    EncodeNavObject(r.h, c, NavObject{});
    LoopOutgoing(r.h);
    NavObject got{};
    EXPECT_EQ(DecodeNavObject(r.h, got), -1);
    EXPECT_EQ(+got.name[0], 0);
    EXPECT_FALSE(EndPeerMessage(r.h, 26, "server"));
}

TEST_F(NavRecordsTest, AHeaderWithZeroColoursSendsThreeOneByteColourRecordsFirst) {
    ReaderHandle r;
    NavHeader h{};
    h.range = 25;
    EncodeNavHeader(r.h, h, NavHeader{});
    // Each colour record is padded to its own byte. The header then starts with two group bits (1,
    // 0) and flag byte 0x01, which make 0x05, and 25 begins at bit 10, so it shows as 25 * 4 =
    // 0x64.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x00, 0x00, 0x00, 0x05, 0x64, 0x00, 0x00, 0x00, 0x00}));
    NavHeader got;
    std::memset(&got, 0, sizeof got);
    // Unlike the spare byte of an object state, a colour's spare byte is cleared by decoding.
    got.colours[2].spare = 0x33;
    ASSERT_EQ(DecodeNavHeader(r.h, got), 0);
    EXPECT_EQ(+got.range, 25);
    EXPECT_EQ(+got.colours[2].spare, 0);
}

TEST_F(NavRecordsTest, HeaderRoundTripsAgainstTheLastCopy) {
    ReaderHandle r;
    NavHeader h{};
    h.range = 1098632812;
    std::strcpy(h.name, "Gate Iris");
    h.hullPercent = 100;
    h.closingSpeed = -3000;
    h.farFlag = 1;
    h.distance = 2000000000;
    h.modelId = 700;
    h.pictureId = -1;
    h.career = 8;
    h.colours[0] = {10, 20, 30, 0};
    h.colours[2] = {255, 0, 255, 0};
    EncodeNavHeader(r.h, h, NavHeader{});
    LoopOutgoing(r.h);
    NavHeader got{};
    ASSERT_EQ(DecodeNavHeader(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &h, sizeof h), 0);

    // Unchanged (the far flag, flag-only, clear): the colour records and one byte of two group bits.
    h.farFlag = 0;
    // Colours are not compared with the last copy but written again each time, so their bytes are
    // produced here by the same encoder and only the header's part is spelled out.
    for (const PaintColour& c : h.colours) EncodeShipColors(r.h, c);
    Bytes expected = TakeOutgoing(r.h);
    expected.push_back(0);
    EncodeNavHeader(r.h, h, h);
    EXPECT_EQ(LoopOutgoing(r.h), expected);
    // The reader still holds a far flag of 1 from the first record. A flag-only field that is
    // absent means 0, whereas any other absent field keeps its value.
    ASSERT_EQ(DecodeNavHeader(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &h, sizeof h), 0);

    NavHeader next = h;
    next.distance = 1999999000;
    EncodeNavHeader(r.h, next, h);
    LoopOutgoing(r.h);
    ASSERT_EQ(DecodeNavHeader(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &next, sizeof next), 0);
}

TEST_F(NavRecordsTest, ObjectNameGoldenWithGroupZero) {
    ReaderHandle r;
    ObjectNameRecord n{};
    std::strcpy(n.name, "Vega");
    n.objectId = 300;
    EncodeObjectName(r.h, n);
    // A text goes as a two-byte length, low byte first, and its characters without the closing
    // zero. Group bit and flag byte 0x01 then make 0x03, and 300 (0x012C) shifted one bit gives
    // 0x58, 0x02.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x04, 0x00, 'V', 'e', 'g', 'a', 0x03, 0x58, 0x02, 0x00}));
    ObjectNameRecord got;
    // The filler shows that decoding writes the entire struct, including the name's bytes after
    // its zero.
    std::memset(&got, 0x6B, sizeof got);
    ASSERT_EQ(DecodeObjectName(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &n, sizeof n), 0);
}

TEST_F(NavRecordsTest, RouteRecordsRoundTrip) {
    ReaderHandle r;
    RouteRecord a{};
    std::strcpy(a.name, "Tessaly Prime");
    a.value = -1;
    a.gateCost = 250000;
    RouteRecord b{};
    std::strcpy(b.name, "A");
    b.value = 3;
    EncodeRouteRecord(r.h, b);
    // Taking the bytes does not queue them for reading, so the first record decoded below is a,
    // not this one.
    EXPECT_EQ(TakeOutgoing(r.h), (Bytes{0x01, 0x00, 'A', 0x03, 0x06, 0x00, 0x00}));
    EncodeRouteRecord(r.h, a);
    EncodeRouteRecord(r.h, b);
    LoopOutgoing(r.h);
    RouteRecord got{};
    ASSERT_EQ(DecodeRouteRecord(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &a, sizeof a), 0);
    // The same struct is reused on purpose: the shorter name must clear the tail of the longer
    // one, and the absent gate cost must become 0 instead of staying at 250000.
    ASSERT_EQ(DecodeRouteRecord(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &b, sizeof b), 0);
}

TEST_F(NavRecordsTest, NamesThatDoNotFitTheirFieldAreRefused) {
    struct Case {
        const char* what;
        Bytes wire;
        bool route;
    };
    Bytes longName = {30, 0};
    for (int i = 0; i < 30; ++i) longName.push_back('z');
    // This byte holds the clear group bits that follow the name, so the record is complete and
    // only the name's length can cause the refusal.
    longName.push_back(0);
    const Case cases[] = {
        {"object name of 30 characters", longName, false},
        {"route name of 30 characters", longName, true},
        {"object name of length -1", {0xFF, 0xFF, 0x00}, false},
        {"route record cut short", {0x05, 0x00, 'a', 'b'}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderHandle r;
        r.Feed(c.wire);
        if (c.route) {
            RouteRecord got{};
            EXPECT_EQ(DecodeRouteRecord(r.h, got), -1);
        } else {
            ObjectNameRecord got{};
            EXPECT_EQ(DecodeObjectName(r.h, got), -1);
            EXPECT_EQ(+got.name[0], 0);
        }
        // The decoder's result is not passed in, yet closing the message must report the failure
        // as well.
        EXPECT_FALSE(EndPeerMessage(r.h, 32, "server"));
    }
}

}  // namespace
