// Malformed input from a peer: every read past the queued bytes, impossible length or broken
// record leaves the reader flagged, writes nothing outside its destination, and the message
// check drops the peer with a log line.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/record_codec.h"
#include "netgame/tests/support_net.h"

namespace {

// The two fields take 4 + 2 = 6 bytes, the size given to the layout below, so a decoded record
// fits in the 12-byte Guarded::field that the record cases use as their destination.
constexpr RecordField kPairFields[] = {
    {0, 4, 32, FieldMode::Delta, FieldCode::Plain},
    {4, 2, 12, FieldMode::NonZero, FieldCode::Plain},
};
QV_RECORD_LAYOUT(kPairLayout, "Pair", 6, 2, kPairFields);

// A destination with guard bytes on both sides, to see that nothing outside it is written.
struct Guarded {
    uint8_t before[8];
    // The three arrays have byte alignment, so they lie next to each other: a write to a
    // thirteenth byte of field lands in after[0], and one just ahead of field lands in before[7].
    char field[12];
    uint8_t after[8];
    // The field starts as 0x5A rather than zero, so a case that expects zeros there proves the
    // reader wrote them.
    Guarded() {
        std::memset(before, 0xA5, sizeof before);
        std::memset(field, 0x5A, sizeof field);
        std::memset(after, 0xA5, sizeof after);
    }
    bool GuardsIntact() const {
        for (uint8_t b : before)
            if (b != 0xA5) return false;
        for (uint8_t b : after)
            if (b != 0xA5) return false;
        return true;
    }
};

// One row of the table: bytes are queued as the peer's whole input, then read runs against them
// and checks its own return values and output. The checks common to all rows are in the loop, so a
// read that only decodes still gets tested.
struct MalformedCase {
    const char* what;
    std::vector<uint8_t> bytes;
    std::function<void(COMM_HANDLE&, Guarded&)> read;
};

class MalformedTest : public NetTest {};

TEST_F(MalformedTest, EachLeavesTheReaderFlaggedAndNothingReadOutsideTheBuffer) {
    // String lengths are two bytes, low byte first: {20, 0} is 20, and {0x00, 0x80} is 0x8000,
    // which is -32768 as a signed 16-bit value.
    const MalformedCase cases[] = {
        {"truncated 32-bit integer", {1, 2, 3},
         [](COMM_HANDLE& h, Guarded& g) {
             // Starting from 7 shows that a failed read stores 0 instead of leaving the old value.
             int32_t v = 7;
             ReceiveInt(h, &v);
             EXPECT_EQ(v, 0);
             (void)g;
         }},
        {"truncated 16-bit integer", {1},
         [](COMM_HANDLE& h, Guarded&) {
             int16_t v = 7;
             ReceiveShort(h, &v);
             EXPECT_EQ(v, 0);
         }},
        {"byte from an empty queue", {},
         [](COMM_HANDLE& h, Guarded&) { EXPECT_EQ(h.ReceiveByte(), 0); }},
        {"string longer than its field", {20, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't'},
         [](COMM_HANDLE& h, Guarded& g) {
             // All 20 announced characters are queued, so this fails only because the 12-byte
             // field is too small. It must still flag the reader.
             EXPECT_EQ(ReceiveString(h, g.field, sizeof g.field), -1);
             EXPECT_EQ(g.field[0], 0);
         }},
        {"string length larger than the bytes left", {9, 0, 'a', 'b'},
         [](COMM_HANDLE& h, Guarded& g) {
             // A length of 9 would fit the field, so here the failure comes from having only 2 of
             // the 9 characters queued.
             EXPECT_EQ(ReceiveString(h, g.field, sizeof g.field), -1);
             EXPECT_EQ(g.field[0], 0);
         }},
        {"negative string length", {0x00, 0x80, 'a'},
         [](COMM_HANDLE& h, Guarded& g) { EXPECT_EQ(ReceiveString(h, g.field, sizeof g.field), -1); }},
        {"string length cut short", {5},
         [](COMM_HANDLE& h, Guarded& g) { EXPECT_EQ(ReceiveString(h, g.field, sizeof g.field), -1); }},
        {"record whose flags announce values that are missing", {0x07},
         [](COMM_HANDLE& h, Guarded& g) { DecodeRecord(h, kPairLayout, g.field); }},
        {"record with no bytes at all", {},
         [](COMM_HANDLE& h, Guarded& g) { DecodeRecord(h, kPairLayout, g.field); }},
        {"log vector cut after the flags", {0x0B, 0xD0},
         [](COMM_HANDLE& h, Guarded&) {
             int32_t v[3];
             DecodeLogVector(h, v);
         }},
        {"block read larger than the queue", {1, 2, 3, 4},
         [](COMM_HANDLE& h, Guarded& g) {
             // 12 bytes are asked for and 4 are queued. The whole field must read as zero, so the
             // 4 bytes that did arrive are not delivered as a partial result.
             h.Receive(g.field, sizeof g.field);
             for (char c : g.field) EXPECT_EQ(c, 0);
         }},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag stays set once raised, so each case needs its own reader; a shared one would
        // make later cases pass without testing them.
        ReaderHandle r;
        r.Feed(c.bytes);
        Guarded g;
        c.read(r.h, g);
        EXPECT_TRUE(r.h.Overrun());
        EXPECT_TRUE(g.GuardsIntact());
        // Once flagged, every later read is zeros too.
        EXPECT_EQ(r.h.ReceiveByte(), 0);
        // Dropping earlier lines, including the one from the previous case, makes the count below
        // cover this EndPeerMessage call alone.
        LogLines().clear();
        EXPECT_FALSE(EndPeerMessage(r.h, 3, "player 2"));
        // This has to stop the test on failure, because the next line indexes the first entry.
        ASSERT_EQ(LogLines().size(), 1u);
        EXPECT_NE(LogLines()[0].find("player 2"), std::string::npos);
    }
}

// The counterpart to the table: taking the last queued byte is not an overrun. The 2 length bytes
// and 3 characters use up all 5 bytes, and the message check then accepts the peer without
// logging.
TEST_F(MalformedTest, AWholeMessageIsNotFlagged) {
    ReaderHandle r;
    r.Feed({3, 0, 'a', 'b', 'c'});
    char d[4];
    EXPECT_EQ(ReceiveString(r.h, d, sizeof d), 0);  // exactly fills the field with its zero
    EXPECT_STREQ(d, "abc");
    EXPECT_TRUE(EndPeerMessage(r.h, 3, "player 2"));
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
