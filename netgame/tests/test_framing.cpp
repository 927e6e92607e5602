// Packet framing over the in-process link: golden headers, the exact and units forms, the
// link's life cycle, and a full ring reported rather than a packet lost.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "netgame/comm_handle.h"
#include "netgame/inprocess_link.h"
#include "netgame/packet.h"
#include "netgame/tests/support_net.h"

namespace {

// Values count up from `first` and wrap at 256: Bytes(7, 200) is 200 to 206, and Bytes(9000)
// repeats its pattern after 256 bytes.
std::vector<uint8_t> Bytes(int n, uint8_t first = 1) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
    return v;
}

// What the server side's peer put on the wire (ring A), taken out.
std::vector<uint8_t> TakeRing(ByteQueue& ring) {
    // Taking the whole count empties the ring, so a second call in the same test sees just the
    // packet flushed since.
    std::vector<uint8_t> out(static_cast<size_t>(ring.Count()));
    ring.Get(out.data(), static_cast<int32_t>(out.size()));
    // The bytes came straight out of the queue and not through the server's Suck, so the link's
    // data bits are refreshed by hand.
    RefreshInProcessDataBits();
    return out;
}

// Gives each test a connected pair. What the client flushes lands in ringA, which the server's
// Suck reads.
class LinkTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_EQ(server.OpenServer(kLinkInProcess, 0), 0);
        ASSERT_EQ(client.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}), 0);
    }
    // The results are ignored on purpose: the first Close ends the link for both sides, so the
    // second one returns -1.
    void TearDown() override {
        client.Close();
        server.Close();
        NetTest::TearDown();
    }
    COMM_HANDLE server, client;
};

TEST(PacketHeader, ExactLengthFormOfAbc) {
    const uint8_t payload[3] = {'a', 'b', 'c'};
    uint8_t header[5];
    // Each byte is XORed with its distance from the end, then summed: 0x61^2, 0x62^1 and 0x63^0
    // are 0x63 three times, which makes 0x129.
    EXPECT_EQ(PacketChecksum(payload, 3), 0x0129);
    ASSERT_EQ(BuildPacketHeader(header, payload, 3, true), 3);
    // 0xFF marks the exact form, 3 is the length, and 0x29 0x01 is the checksum 0x0129 with its
    // low byte first. The fifth is the header's own check byte.
    const uint8_t golden[5] = {0xFF, 0x03, 0x29, 0x01, 0x2B};
    EXPECT_EQ(0, std::memcmp(header, golden, 5));
}

// The checksum as a plain byte loop: the fast sum must agree with it at every length and
// start, including the greatest payload and lengths just past a multiple of 256.
TEST(PacketHeader, ChecksumAgreesWithTheByteSumAtEveryLengthAndAlignment) {
    // The spare bytes let starts 1 and 2 read a full payload without running past the end.
    std::vector<uint8_t> bytes(kMaxPacketPayload + 16);
    uint32_t seed = 12345;
    for (auto& b : bytes) {
        // The fixed seed gives the same bytes on each run. Bits 16 to 23 are taken because the low
        // bits of such a generator repeat after a short period.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    auto byteSum = [](const uint8_t* p, int n) {
        uint32_t sum = 0;
        // The distance from the end is masked to one byte: with n = 257 the first byte's distance
        // is 256 and counts as 0. That wrap is why lengths around multiples of 256 matter.
        for (int i = 0; i < n; ++i) sum += p[i] ^ static_cast<uint8_t>((n - 1 - i) & 0xFF);
        return static_cast<uint16_t>(sum & 0xFFFF);
    };
    std::vector<int> lengths;
    for (int n = 0; n <= 600; ++n) lengths.push_back(n);
    for (int n : {4095, 4096, 4097, 8191, kMaxPacketPayload - 1, kMaxPacketPayload}) lengths.push_back(n);
    for (int n : lengths)
        for (int start = 0; start < 3; ++start)
            ASSERT_EQ(PacketChecksum(bytes.data() + start, n), byteSum(bytes.data() + start, n)) << n << " " << start;
    // Over 256 bytes of 0xFF in a row the XOR gives each value from 0 to 255 once, a sum of 32640.
    // The total passes 16 bits in the third such run, so this also tests the cut to 16 bits.
    std::vector<uint8_t> ones(kMaxPacketPayload, 0xFF);
    EXPECT_EQ(PacketChecksum(ones.data(), kMaxPacketPayload), byteSum(ones.data(), kMaxPacketPayload));
}

// `n` is the message length, `byte0` the number of 64-byte units, `byte1` the bytes used in the
// last unit (0 when it is full), and `wire` the padded payload size.
struct UnitsCase {
    int n;
    uint8_t byte0, byte1;
    int wire;
};

TEST(PacketHeader, UnitsFormRoundsUpToWhole64ByteUnits) {
    // A length of 100 needs two units, 128 on the wire, with 100 - 64 = 36 bytes used in the
    // second. A length of 64 fills its unit, so the remainder is 0 and not 64.
    const UnitsCase cases[] = {{64, 1, 0, 64}, {65, 2, 1, 128}, {100, 2, 36, 128}, {1, 1, 1, 64}, {16128, 252, 0, 16128}};
    for (const UnitsCase& c : cases) {
        // The buffer is sized by `wire`, not `n`: the checksum in the header runs over the padding
        // too, so the builder reads that far.
        std::vector<uint8_t> payload(static_cast<size_t>(c.wire), 0);
        uint8_t header[5];
        ASSERT_EQ(BuildPacketHeader(header, payload.data(), c.n, false), c.wire) << c.n;
        EXPECT_EQ(header[0], c.byte0) << c.n;
        EXPECT_EQ(header[1], c.byte1) << c.n;
        EXPECT_EQ(PacketMessageLength(header), c.n) << c.n;
    }
}

TEST(PacketHeader, ImpossibleHeadersAreRefused) {
    struct Case {
        const char* what;
        uint8_t h[5];
    };
    // A row other than the first carries a check byte that fits its header, so it is the length
    // fields that get it refused.
    const Case cases[] = {
        {"check byte wrong", {0xFF, 0x03, 0x29, 0x01, 0x2C}},
        {"units remainder of 64 or more", {0x01, 0x40, 0x00, 0x00, 0x41}},
        {"units form without units", {0x00, 0x05, 0x00, 0x00, 0x05}},
        {"empty exact form", {0xFF, 0x00, 0x00, 0x00, 0xFF}},
        {"payload beyond the receive block", {252, 0x00, 0x00, 0x00, 252}},
    };
    for (const Case& c : cases) EXPECT_EQ(PacketPayloadLength(c.h), -1) << c.what;
    // 251 units of 64 are 16064 bytes, the last size accepted; the 252 in the table above is one
    // unit too many.
    const uint8_t largest[5] = {251, 0, 0, 0, 251};
    EXPECT_EQ(PacketPayloadLength(largest), 16064);
}

TEST_F(LinkTest, FlushFramesThePacketExactlyAsTcp) {
    client.Send("abc", 3);
    // An argument of 1 asks for the exact form and 0 for whole units, as the two headers in this
    // test show.
    ASSERT_EQ(client.Flush(1), 0);
    const std::vector<uint8_t> wire = TakeRing(GetInProcessLink().ringA);
    const std::vector<uint8_t> golden = {0xFF, 0x03, 0x29, 0x01, 0x2B, 'a', 'b', 'c'};
    EXPECT_EQ(wire, golden);

    const std::vector<uint8_t> msg = Bytes(100);
    client.Send(msg.data(), 100);
    ASSERT_EQ(client.Flush(0), 0);
    const std::vector<uint8_t> units = TakeRing(GetInProcessLink().ringA);
    // Five header bytes, then 100 rounded up to two units.
    ASSERT_EQ(units.size(), 5u + 128u);
    EXPECT_EQ(units[0], 2);
    EXPECT_EQ(units[1], 36);
    EXPECT_EQ(0, std::memcmp(units.data() + 5, msg.data(), 100));
    // The sum is taken over all 128 bytes, padding included, so a receiver must check it before
    // dropping the padding.
    const uint16_t sum = PacketChecksum(units.data() + 5, 128);
    EXPECT_EQ(units[2] | (units[3] << 8), sum);
}

// Two packets in different forms wait on the ring together. Suck moves one per call and returns 1,
// then 0 once the ring is empty.
TEST_F(LinkTest, PacketsCrossTheLinkOnePerSuck) {
    const std::vector<uint8_t> a = Bytes(65), b = Bytes(7, 200);
    client.Send(a.data(), 65);
    ASSERT_EQ(client.Flush(0), 0);
    client.Send(b.data(), 7);
    ASSERT_EQ(client.Flush(1), 0);
    // GetState(0) tells of data still on the wire, GetState(1) of messages already sucked in but
    // not yet received. The two change at different moments below.
    EXPECT_TRUE(server.GetState(0) & kLinkDataWaiting);
    EXPECT_EQ(server.Suck(), 1);
    EXPECT_EQ(server.incoming.Count(), 65);  // the padding is dropped
    EXPECT_EQ(server.Suck(), 1);
    EXPECT_EQ(server.Suck(), 0);
    EXPECT_FALSE(server.GetState(0) & kLinkDataWaiting);
    EXPECT_TRUE(server.GetState(1) & kLinkDataWaiting);
    std::vector<uint8_t> got(72);
    server.Receive(got.data(), 72);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 65), a);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 65, got.end()), b);
    // Reading exactly the 72 bytes that were queued is no overrun.
    EXPECT_FALSE(server.Overrun());
    EXPECT_FALSE(server.GetState(1) & kLinkDataWaiting);
    // 65 + 7: neither headers nor padding are counted.
    EXPECT_EQ(server.bytesThisFrame, 72);
}

TEST_F(LinkTest, EmptyFlushSendsNothingAndLongExactFlushKeepsTheQueue) {
    EXPECT_EQ(client.Flush(0), 0);
    EXPECT_EQ(GetInProcessLink().ringA.Count(), 0);
    // 256 is the first length that does not fit the exact form's single length byte. The flush
    // returns -1 and leaves the queue as it was, with nothing half written to the ring.
    const std::vector<uint8_t> msg = Bytes(256);
    client.Send(msg.data(), 256);
    EXPECT_EQ(client.Flush(1), -1);
    EXPECT_EQ(client.outgoing.Count(), 256);
    EXPECT_EQ(GetInProcessLink().ringA.Count(), 0);
}

TEST_F(LinkTest, AFullRingIsReportedAndThePacketKeptForTheNextFlush) {
    // 9000 bytes round up to 141 units, 9024 bytes, and 9029 with the header. One such packet fits
    // the ring but two do not.
    const std::vector<uint8_t> msg = Bytes(9000);
    client.Send(msg.data(), 9000);
    ASSERT_EQ(client.Flush(0), 0);
    client.Send(msg.data(), 9000);
    EXPECT_EQ(client.Flush(0), -1);  // the server has not read the first packet
    EXPECT_EQ(client.outgoing.Count(), 9000);
    ASSERT_FALSE(LogLines().empty());
    EXPECT_NE(LogLines().back().find("ring full"), std::string::npos);
    // Sucking the first packet frees its place on the ring. The kept bytes then go out with a
    // plain Flush and are not sent again by the caller.
    ASSERT_EQ(server.Suck(), 1);
    EXPECT_EQ(client.Flush(0), 0);  // room again: the kept packet goes
    EXPECT_EQ(server.incoming.Count(), 9000);  // the first packet's messages
    std::vector<uint8_t> got(9000);
    server.Receive(got.data(), 9000);
    EXPECT_EQ(server.Suck(), 1);
    EXPECT_EQ(server.incoming.Count(), 9000);
}

TEST_F(LinkTest, ABadChecksumBreaksTheLinkForGood) {
    client.Send("abc", 3);
    ASSERT_EQ(client.Flush(1), 0);
    ByteQueue& ring = GetInProcessLink().ringA;
    // Offset 6 is past the five header bytes, on the 'b'; the modulo follows the ring's wrap. 'b'
    // becomes 'c', its term falls from 0x63 to 0x62, and the sum is 0x128 where the header says
    // 0x129.
    ring.buffer[(ring.readPos + 6) % ring.size] ^= 0x01;  // corrupt one payload byte
    EXPECT_EQ(server.Suck(), -1);
    client.Send("abc", 3);
    // The sender notices nothing and its flush succeeds. The second packet is sound, yet the
    // server's handle goes on returning -1 and queues no bytes.
    ASSERT_EQ(client.Flush(1), 0);
    EXPECT_EQ(server.Suck(), -1);
    EXPECT_EQ(server.incoming.Count(), 0);
}

TEST_F(LinkTest, OnlyOneLinkAndTheFirstCloseEndsItForBothSides) {
    COMM_HANDLE other;
    // While the fixture's pair holds the link, a third handle is refused in either role.
    EXPECT_EQ(other.OpenServer(kLinkInProcess, 0), -1);
    EXPECT_EQ(other.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}), -1);
    EXPECT_EQ(server.Close(), 0);
    // Closing the server also resets the client's endpoint, which is why the client's own Close
    // then has nothing to end and returns -1.
    EXPECT_EQ(GetInProcessLink().endpoints[1].state, 0);
    EXPECT_EQ(client.Close(), -1);
    // Both sides closed: a new link can be made.
    ASSERT_EQ(server.OpenServer(kLinkInProcess, 0), 0);
    ASSERT_EQ(client.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}), 0);
}

TEST_F(LinkTest, AServerSideThatNeverGotItsClientFreesTheLinkWhenClosed) {
    client.Close();
    server.Close();
    // Both ways of closing must free endpoint 0 with no client joined. The second pass could not
    // open its server if the first had left the link taken.
    for (int closeWaiting = 0; closeWaiting < 2; ++closeWaiting) {
        COMM_HANDLE s;
        ASSERT_EQ(s.OpenServer(kLinkInProcess, 0), 0);
        if (closeWaiting)
            s.CloseWaiting();
        else
            s.Close();
        EXPECT_EQ(GetInProcessLink().endpoints[0].state, 0);
    }
    // Gives the fixture its connected pair back before TearDown.
    ASSERT_EQ(server.OpenServer(kLinkInProcess, 0), 0);
    ASSERT_EQ(client.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}), 0);
}

TEST_F(LinkTest, ReceiveStatisticsSplitByControlFrame) {
    client.Send("abcd", 4);
    client.Flush(1);
    server.Suck();
    // Moving the counter makes the next arrival start a new frame: the 4 bytes counted so far
    // become last frame's, and the 2 that follow are counted afresh.
    ControlFrameCounter = 1;
    client.Send("ef", 2);
    client.Flush(1);
    server.Suck();
    EXPECT_EQ(server.bytesLastFrame, 4);
    EXPECT_EQ(server.bytesThisFrame, 2);
    EXPECT_TRUE(server.IsBehind());  // 6 bytes unread: two frames' worth
    uint8_t b[3];
    // Three of the six bytes stay unread, which no longer counts as behind.
    server.Receive(b, 3);
    EXPECT_FALSE(server.IsBehind());
}

TEST_F(LinkTest, AFullOutgoingQueueIsFatal) {
    const std::vector<uint8_t> msg = Bytes(16127);
    // Send takes 16127 bytes and refuses one more, while SendByte may still fill place 16128.
    client.Send(msg.data(), 16127);
    // The death test runs the statement in a child process, so this process still holds 16127
    // bytes when the next line adds one.
    EXPECT_EXIT(client.Send("x", 1), ::testing::ExitedWithCode(kFatalExitCode), "");
    client.SendByte(1);  // a single byte may take the last place
    EXPECT_EXIT(client.SendByte(1), ::testing::ExitedWithCode(kFatalExitCode), "");
}

}  // namespace
