// Control, login and ship design records: exact wire bytes of worked cases, stated defaults
// (throttle 255, amount 1), the login record whole, and values refused against their tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/records/control_records.h"
#include "netgame/tests/support_net.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ControlRecordsTest : public NetTest {};

// Fills the record with 0x55, so a field the decoder leaves untouched shows in the byte
// comparison. A field absent from the wire must therefore be set to its default, not skipped.
ControlRecord Junk() {
    ControlRecord r;
    std::memset(&r, 0x55, sizeof r);
    return r;
}

// Bits fill a byte from its low end: two group bits, a flag byte for a group whose bit is set,
// then the values. Pitch alone takes 2 + 8 + 7 = 17 bits, so three bytes; its flag is number 5,
// which lands on bit 7 of 0x81.
TEST_F(ControlRecordsTest, ControlRecordGolden) {
    struct Case {
        const char* what;
        ControlRecord record;
        Bytes wire;
    };
    ControlRecord neutral = NeutralControlRecord();
    ControlRecord pitch = neutral;
    pitch.pitch = -63;
    // Action 5 adds seven bits but fire adds none, since its flag is its whole value. That makes 2
    // + 8 + 7 + 7 = 24 bits, with the action ahead of the pitch.
    ControlRecord busy = pitch;
    busy.action = 5;
    busy.fire = 1;
    const Case cases[] = {
        {"neutral: two group bits", neutral, {0x00}},
        {"pitch -63 as 1000001", pitch, {0x81, 0x04, 0x01}},
        {"action, fire and pitch", busy, {0x95, 0x14, 0x82}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderHandle r;
        EncodeControlRecord(r.h, c.record);
        // LoopOutgoing also makes the encoded bytes the handle's incoming message, so it has to
        // run between encoding and decoding even where its result is ignored.
        EXPECT_EQ(LoopOutgoing(r.h), c.wire);
        ControlRecord got = Junk();
        ASSERT_EQ(DecodeControlRecord(r.h, got), 0);
        ControlRecord expected = c.record;
        expected.transmit = 0x55;  // does not travel: the receiver keeps its own
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof expected), 0);
    }
}

TEST_F(ControlRecordsTest, ControlRecordRoundTripsEveryTravellingField) {
    ReaderHandle r;
    ControlRecord c{};
    // -64 and 63 are the two ends of a signed 7-bit field.
    c.pitch = -64;
    c.yaw = 63;
    c.roll = 1;
    c.thrustForward = -1;
    c.thrustSideways = 0;
    c.thrustVertical = -63;
    c.action = 127;
    c.throttle = 0;  // a throttle of 0 differs from the default and travels
    c.fire = 1;
    c.shift = 1;
    c.lastKey = 127;
    EncodeControlRecord(r.h, c);
    LoopOutgoing(r.h);
    ControlRecord got = Junk();
    ASSERT_EQ(DecodeControlRecord(r.h, got), 0);
    c.transmit = 0x55;
    EXPECT_EQ(std::memcmp(&got, &c, sizeof c), 0);
}

// A gadget entry has amount 1 when nothing is sent, so unused entries must hold 1; with 0, each
// would send a flag and 32 bits.
ShipDescription OneGadgetDesign() {
    ShipDescription d{};
    for (CompactGadgetEntry& e : d.gadgets) e.amount = 1;
    d.gadgetCount = 1;
    d.hullKind = 2;
    d.gadgets[0].type = 7;
    return d;
}

TEST_F(ControlRecordsTest, EmptyGadgetEntriesCostOnlyTheirFlagBits) {
    ReaderHandle r;
    // After the two-byte name length come 49 + 8 + 8 + 8 + 16 = 89 bits, which fill 12 bytes. The
    // group bits end in bit 0 of the seventh of these, so the flag byte 0x0D shows up shifted left
    // by one, as 0x1A, and type 7 as 0x0E.
    const ShipDescription d = OneGadgetDesign();
    EncodeCustomShip(r.h, d);
    // Empty name; 49 group bits, flag byte 0x0D, count 1, hull kind 2, type 7.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x02, 0x04, 0x0E, 0x00, 0x00}));
    ShipDescription got;
    std::memset(&got, 0x11, sizeof got);
    ASSERT_EQ(DecodeCustomShip(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &d, sizeof d), 0);
}

// A design at the decoder's limits: count 128, hull kind 8 and armour up to 7 are each one below a
// value refused later on.
ShipDescription FullDesign() {
    ShipDescription d{};
    std::strcpy(d.name, "Longhaul Mk II");
    d.gadgetCount = 128;
    for (int i = 0; i < 20; ++i) d.armour[i] = static_cast<uint8_t>(i % 8);
    d.hullKind = 8;
    for (int i = 0; i < kDesignGadgetSlots; ++i) {
        d.gadgets[i].type = static_cast<int16_t>(i * 2 + 1);
        d.gadgets[i].bay = static_cast<uint8_t>(i % 32);
        // Entry 0 gets 1000 * 0 + 1 = 1, the default that is not sent. Entries 5 and 6 get 0 and
        // -7, so a zero and a negative amount must both travel.
        d.gadgets[i].amount = i == 5 ? 0 : (i == 6 ? -7 : 1000 * i + 1);
    }
    return d;
}

TEST_F(ControlRecordsTest, AFullDesignRoundTrips) {
    ReaderHandle r;
    const ShipDescription d = FullDesign();
    EncodeCustomShip(r.h, d);
    LoopOutgoing(r.h);
    ShipDescription got{};
    ASSERT_EQ(DecodeCustomShip(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &d, sizeof d), 0);
    // The decoder has to take exactly the bytes the encoder wrote, or a record behind this one
    // would be read from the wrong place.
    EXPECT_EQ(r.h.incoming.Count(), 0);
}

TEST_F(ControlRecordsTest, GadgetEntryAmountDefaultsToOne) {
    ReaderHandle r;
    // 1 + 8 + 16 + 8 = 33 bits make five bytes, the last holding a single bit. With the amount
    // sent as well, further down, 65 bits make nine.
    EncodeGadgetEntry(r.h, CompactGadgetEntry{5, 2, 1});
    const Bytes one = LoopOutgoing(r.h);
    EXPECT_EQ(one, (Bytes{0x07, 0x0A, 0x00, 0x04, 0x00}));  // flags 0x03, type 5, bay 2
    CompactGadgetEntry got{0, 0, 99};
    ASSERT_EQ(DecodeGadgetEntry(r.h, got), 0);
    EXPECT_EQ(+got.type, 5);
    EXPECT_EQ(+got.bay, 2);
    EXPECT_EQ(+got.amount, 1);

    EncodeGadgetEntry(r.h, CompactGadgetEntry{5, 2, 0});
    const Bytes zero = LoopOutgoing(r.h);
    EXPECT_EQ(zero.size(), one.size() + 4);  // the amount's 32 bits
    ASSERT_EQ(DecodeGadgetEntry(r.h, got), 0);
    EXPECT_EQ(+got.amount, 0);
}

TEST_F(ControlRecordsTest, AnEmptyAuxBlockReadsBackAsZeros) {
    ReaderHandle r;
    EncodeAuxKeys(r.h, AuxKeyBlock{});
    EXPECT_EQ(LoopOutgoing(r.h), Bytes{0x00});
    // Stale keys, which an absent block must clear.
    AuxKeyBlock got{{1, 2, 3, 4, 5}};
    ASSERT_EQ(DecodeAuxKeys(r.h, got), 0);
    for (uint8_t k : got.keys) EXPECT_EQ(k, 0);

    // One flag covers the five keys together, so the zeros around 255 and 7 are sent as well: 1 +
    // 8 + 40 = 49 bits, seven bytes.
    const AuxKeyBlock keys{{0, 255, 0, 7, 0}};
    EncodeAuxKeys(r.h, keys);
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x03, 0x00, 0xFE, 0x01, 0x0E, 0x00, 0x00}));  // group bit, flag byte, 40 bits
    ASSERT_EQ(DecodeAuxKeys(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &keys, sizeof keys), 0);
}

TEST_F(ControlRecordsTest, ColoursReadBackWithASpareOfZero) {
    ReaderHandle r;
    // Red is 0 and sends nothing, so flags 1 and 2 are set: 0x06 shifted past the group bit, plus
    // 1, is 0x0D. The 77 is dropped, and the decoder writes 0 over the receiver's 9.
    EncodeShipColors(r.h, PaintColour{0, 200, 3, 77});
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x0D, 0x90, 0x07, 0x00}));
    PaintColour got{9, 9, 9, 9};
    ASSERT_EQ(DecodeShipColors(r.h, got), 0);
    EXPECT_EQ(+got.r, 0);
    EXPECT_EQ(+got.g, 200);
    EXPECT_EQ(+got.b, 3);
    EXPECT_EQ(+got.spare, 0);
}

LoginRecord SampleLogin() {
    LoginRecord l{};
    std::strcpy(l.shipName, "Kestrel");
    std::strcpy(l.playerName, "Ondine Vay");
    l.career = 7;
    l.money = 250000;
    // The zeros at positions 2 and 5 would cut this short if it were handled as a C string, hence
    // memcpy here and a length in front of it on the wire.
    const char scramble[8] = {'\x13', 'q', '\0', '\x80', 'Z', '\0', '\x7F', '\x01'};
    std::memcpy(l.password, scramble, 8);
    l.scrambleOffset = 1023;
    // Eight bytes, 0xA0 to 0xA7. The ninth stays 0 from the initialiser, and the decoder refuses a
    // salt where it is not.
    for (int i = 0; i < 8; ++i) l.salt[i] = static_cast<uint8_t>(0xA0 + i);
    l.voiceFlag = 1;
    // The fourth member is 0 in these colours because decoding yields 0 there; another number
    // would fail the comparison of whole records.
    l.colours[0] = {1, 2, 3, 0};
    l.colours[1] = {0, 0, 0, 0};
    l.colours[2] = {255, 128, 64, 0};
    l.ship = FullDesign();
    l.team = 255;
    l.portrait = 17;
    l.returning = 1;
    return l;
}

TEST_F(ControlRecordsTest, LoginRoundTripsWithAZeroInsideTheScramble) {
    ReaderHandle r;
    const LoginRecord l = SampleLogin();
    EncodeLoginRecord(r.h, l);
    const Bytes wire = LoopOutgoing(r.h);
    // Ship name, player name, then the scramble as a string of all its 8 bytes.
    const Bytes start = {7, 0, 'K', 'e', 's', 't', 'r', 'e', 'l', 10, 0};
    ASSERT_GT(wire.size(), start.size());
    EXPECT_TRUE(std::equal(start.begin(), start.end(), wire.begin()));
    // 2 + 7 bytes of ship name and 2 + 10 of player name make 21, so bytes 21 and 22 are the
    // scramble's length, low byte first.
    EXPECT_EQ(wire[21], 8);
    EXPECT_EQ(wire[22], 0);
    LoginRecord got;
    std::memset(&got, 0x3C, sizeof got);
    ASSERT_EQ(DecodeLoginRecord(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &l, sizeof l), 0);
    EXPECT_EQ(r.h.incoming.Count(), 0);
}

TEST_F(ControlRecordsTest, AnEmptyLoginTailIsOneByte) {
    ReaderHandle r;
    LoginRecord l{};
    // A zeroed entry has amount 0, which would be sent.
    for (CompactGadgetEntry& e : l.ship.gadgets) e.amount = 1;
    EncodeLoginRecord(r.h, l);
    // Three empty strings, three colours, an empty design (name and 7 bytes of group bits),
    // the tail's group bit.
    EXPECT_EQ(LoopOutgoing(r.h), Bytes(6 + 3 + 2 + 7 + 1, 0x00));
    // The receiver starts from a full login, so a stale name, colour or gadget would be noticed.
    LoginRecord got = SampleLogin();
    ASSERT_EQ(DecodeLoginRecord(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &l, sizeof l), 0);
}

// The encoders send out-of-range values as they are, and the decoder does the refusing. Each case
// pairs a sender with its reader, which must return -1; ending the message must then report
// failure.
TEST_F(ControlRecordsTest, RecordsThatDoNotFitTheirTablesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(COMM_HANDLE&)> send;
        std::function<int(COMM_HANDLE&)> read;
    };
    auto readDesign = [](COMM_HANDLE& h) {
        ShipDescription d{};
        return DecodeCustomShip(h, d);
    };
    // Starts from a design that decodes correctly and makes one change, so the refusal can be put
    // down to that change. The returned sender keeps a copy of the function because it runs after
    // this call has ended.
    auto sendDesign = [](std::function<void(ShipDescription&)> change) {
        return [change](COMM_HANDLE& h) {
            ShipDescription d = FullDesign();
            change(d);
            EncodeCustomShip(h, d);
        };
    };
    auto readLogin = [](COMM_HANDLE& h) {
        LoginRecord l{};
        return DecodeLoginRecord(h, l);
    };
    auto sendLogin = [](std::function<void(LoginRecord&)> change) {
        return [change](COMM_HANDLE& h) {
            LoginRecord l = SampleLogin();
            change(l);
            EncodeLoginRecord(h, l);
        };
    };
    auto readPower = [](COMM_HANDLE& h) {
        GadgetPowerBlock b{};
        return DecodeGadgetPowerStates(h, b);
    };
    const Case cases[] = {
        {"gadget count above 128", sendDesign([](ShipDescription& d) { d.gadgetCount = 129; }), readDesign},
        {"hull kind above 8", sendDesign([](ShipDescription& d) { d.hullKind = 9; }), readDesign},
        {"armour kind above 7", sendDesign([](ShipDescription& d) { d.armour[19] = 8; }), readDesign},
        {"negative gadget type", sendDesign([](ShipDescription& d) { d.gadgets[100].type = -1; }), readDesign},
        {"gadget type past the table", sendDesign([](ShipDescription& d) { d.gadgets[0].type = 256; }), readDesign},
        {"design name too long",
         [](COMM_HANDLE& h) {
             SendString(h, "abcdefghijklmnopqrstuvwxyz0123");
             h.SendByte(0);
         },
         readDesign},
        {"lone gadget entry type past the table", [](COMM_HANDLE& h) { EncodeGadgetEntry(h, CompactGadgetEntry{300, 0, 1}); },
         [](COMM_HANDLE& h) {
             CompactGadgetEntry e{};
             return DecodeGadgetEntry(h, e);
         }},
        {"scramble offset above 1023", sendLogin([](LoginRecord& l) { l.scrambleOffset = 1024; }), readLogin},
        {"negative scramble offset", sendLogin([](LoginRecord& l) { l.scrambleOffset = -1; }), readLogin},
        {"salt without its zero", sendLogin([](LoginRecord& l) { l.salt[8] = 1; }), readLogin},
        {"login with a bad design", sendLogin([](LoginRecord& l) { l.ship.hullKind = 200; }), readLogin},
        {"player name too long",
         [](COMM_HANDLE& h) {
             SendString(h, "Kestrel");
             SendString(h, "a player name of thirty chars!");
         }, readLogin},
        {"power count above 128",
         [](COMM_HANDLE& h) {
             GadgetPowerBlock b{};
             b.count = 129;
             EncodeGadgetPowerStates(h, b);
         },
         readPower},
        {"power entry index past the gadgets",
         [](COMM_HANDLE& h) {
             GadgetPowerBlock b{};
             b.count = 3;
             // Entry 2 is the third, so it lies inside the count of 3. 128 is the first index past
             // gadgets 0 to 127.
             b.entries[2].index = 128;
             EncodeGadgetPowerStates(h, b);
         },
         readPower},
        {"control record cut short", [](COMM_HANDLE& h) { h.SendByte(0x01); },
         [](COMM_HANDLE& h) {
             // The byte 0x01 sets the first group bit, which announces a flag byte. Two group bits
             // and eight flags need 10 bits, and the message holds 8.
             ControlRecord c{};
             return DecodeControlRecord(h, c);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new handle per case keeps bytes left by a refused record out of the next one.
        ReaderHandle r;
        c.send(r.h);
        LoopOutgoing(r.h);
        EXPECT_EQ(c.read(r.h), -1);
        EXPECT_FALSE(EndPeerMessage(r.h, 15, "client"));
    }
}

TEST_F(ControlRecordsTest, GadgetPowerBlockRoundTrips) {
    ReaderHandle r;
    GadgetPowerBlock b{};
    b.count = 128;
    for (int i = 0; i < kPowerEntrySlots; ++i) {
        // Counting down from 127 makes an entry's index differ from its position, so it has to be
        // carried on the wire.
        b.entries[i].index = static_cast<int16_t>(127 - i);
        b.entries[i].power = static_cast<uint8_t>(i * 2);
    }
    EncodeGadgetPowerStates(r.h, b);
    LoopOutgoing(r.h);
    GadgetPowerBlock got{};
    ASSERT_EQ(DecodeGadgetPowerStates(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &b, sizeof b), 0);

    EncodeGadgetPowerStates(r.h, GadgetPowerBlock{});
    EXPECT_EQ(LoopOutgoing(r.h), Bytes(5, 0x00));  // 33 group bits
}

}  // namespace
