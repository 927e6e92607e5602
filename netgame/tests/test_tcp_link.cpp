// Message pipes and slots over loopback TCP: connect, accept and close events through the
// message pump, packets split by the network, damaged packets from a raw socket, the listening
// socket handed between slots, send failures, and UDP datagrams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/pump.h"
#include "netgame/comm_handle.h"
#include "netgame/packet.h"
#include "netgame/sockets.h"
#include "netgame/tests/support_net.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/net.h"

namespace {

// Beside the COMM_HANDLEs, a test here may own bare sockets, to put chosen bytes on the wire and
// see what a handle sends. Events reach the handles through the message pump, which is why the
// tests wait with PumpUntil before they look at a state.
class TcpTest : public NetTest {
protected:
    void TearDown() override {
        for (plat::SocketHandle s : raw) plat::CloseSocket(s);
        NetTest::TearDown();
    }
    // A listening server handle on an ephemeral port.
    uint16_t Listen(COMM_HANDLE& server) {
        EXPECT_EQ(server.OpenServer(kLinkTcp, 0), 0);
        // Port 0 lets the system choose, so the number has to be read back from the slot; the low
        // 16 bits of link are the slot number.
        const uint16_t port = GetTcpSlotPort(server.link & 0xFFFF);
        EXPECT_NE(port, 0);
        return port;
    }
    // A raw, test-owned connection to the port, accepted by the server handle.
    plat::SocketHandle RawConnect(COMM_HANDLE& server, uint16_t port) {
        const plat::SocketHandle s = plat::OpenStreamSocket();
        raw.push_back(s);
        EXPECT_GE(plat::ConnectSocket(s, plat::LoopbackAddress(), port), 0);
        EXPECT_TRUE(PumpUntil([&] { return (server.GetState(1) & kLinkAcceptPending) != 0; }));
        EXPECT_EQ(server.Accept(), 0);
        // Accept turns the listening handle itself into the connection: the listening bit goes and
        // the connected bit comes.
        EXPECT_EQ(server.GetState(1) & (kLinkConnected | kLinkListening), kLinkConnected);
        return s;
    }
    void RawSend(plat::SocketHandle s, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(plat::SendSocket(s, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }
    // Suck until the handle answers other than 0, or give up.
    int SuckUntilDone(COMM_HANDLE& h) {
        // Suck answers 0 while no whole packet has come in, 1 once a message is ready and -1 when
        // the link is broken. Giving up returns the last answer, 0.
        int r = 0;
        PumpUntil([&] { return (r = h.Suck()) != 0; });
        return r;
    }
    std::vector<plat::SocketHandle> raw;
};

TEST_F(TcpTest, ConnectAcceptDataAndCloseThroughThePump) {
    COMM_HANDLE server, client;
    const uint16_t port = Listen(server);
    EXPECT_EQ(server.GetState(0), kLinkListening);
    // The third field, 1, asks for a connect that does not wait, so the handle is still connecting
    // when OpenClient returns.
    ASSERT_EQ(client.OpenClient(kLinkTcp, ConnectAddress{plat::LoopbackAddress(), port, 1}), 0);
    EXPECT_EQ(client.GetState(1), kLinkConnecting);
    ASSERT_TRUE(PumpUntil([&] { return client.GetState(1) == kLinkConnected; }));
    // The client can be connected before the server has heard of it, because the system completes
    // the handshake for a listening socket. The two sides are therefore waited for separately.
    ASSERT_TRUE(PumpUntil([&] { return (server.GetState(1) & kLinkAcceptPending) != 0; }));
    ASSERT_EQ(server.Accept(), 0);
    EXPECT_EQ(server.GetState(1), kLinkConnected);
    uint32_t peer = 0;
    server.GetPeerAddress(&peer);
    EXPECT_EQ(peer, plat::LoopbackAddress());

    std::vector<uint8_t> msg(3000);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 7);
    client.Send(msg.data(), 3000);
    ASSERT_EQ(client.Flush(0), 0);
    ASSERT_EQ(SuckUntilDone(server), 1);
    std::vector<uint8_t> got(3000);
    server.Receive(got.data(), 3000);
    EXPECT_EQ(got, msg);
    EXPECT_FALSE(server.Overrun());

    server.SendByte(42);
    ASSERT_EQ(server.Flush(1), 0);
    ASSERT_EQ(SuckUntilDone(client), 1);
    EXPECT_EQ(client.ReceiveByte(), 42);

    EXPECT_EQ(client.Close(), 0);
    // The close reaches the server through the pump, so its state falls to 0 only after pumping.
    // The handle still has to be closed, and answers 0.
    EXPECT_TRUE(PumpUntil([&] { return server.GetState(1) == 0; }));
    EXPECT_EQ(server.Close(), 0);
}

TEST_F(TcpTest, ABlockingConnectIsConnectedAtOnce) {
    COMM_HANDLE server, client;
    const uint16_t port = Listen(server);
    ASSERT_EQ(client.OpenClient(kLinkTcp, ConnectAddress{plat::LoopbackAddress(), port, 0}), 0);
    EXPECT_EQ(client.GetState(1), kLinkConnected);
    client.Close();
    server.CloseWaiting();
}

TEST_F(TcpTest, AHeaderArrivingByteByByteIsAssembledOverSeveralSucks) {
    COMM_HANDLE server;
    const plat::SocketHandle s = RawConnect(server, Listen(server));
    const std::vector<uint8_t> packet = {0xFF, 0x03, 0x29, 0x01, 0x2B, 'a', 'b', 'c'};
    // Seven of the eight bytes go out singly, five of header and two of message. Waiting for the
    // data bit first makes the 0 from Suck mean an incomplete packet rather than an empty socket;
    // the handle has to keep what it has read between calls.
    for (size_t i = 0; i + 1 < packet.size(); ++i) {
        RawSend(s, {packet[i]});
        ASSERT_TRUE(PumpUntil([&] { return (server.GetState(0) & kLinkDataWaiting) != 0; }));
        EXPECT_EQ(server.Suck(), 0) << "after byte " << i;
    }
    RawSend(s, {packet.back()});
    ASSERT_EQ(SuckUntilDone(server), 1);
    char got[4] = {};
    server.Receive(got, 3);
    EXPECT_STREQ(got, "abc");

    // The same packet framed by the handle, as the raw socket sees it.
    server.Send("abc", 3);
    ASSERT_EQ(server.Flush(1), 0);
    // Sixteen bytes leave room for more than the eight expected, so surplus output would show. A
    // receive that fails leaves n at 0 or below and compares as an empty vector.
    std::vector<uint8_t> wire(16);
    int n = -1;
    PumpUntil([&] { return (n = plat::ReceiveSocket(s, wire.data(), 16)) > 0; });
    wire.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(wire, packet);
    server.Close();
}

TEST_F(TcpTest, DamagedPacketsBreakTheLinkForGood) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The first two cases change one byte of the good packet: the last message byte from c to d,
    // and the fifth header byte from 0x2B to 0x2C. The third is a header with no message after it,
    // so the link has to break on the header alone.
    const Case cases[] = {
        {"bad checksum", {0xFF, 0x03, 0x29, 0x01, 0x2B, 'a', 'b', 'd'}},
        {"bad header check", {0xFF, 0x03, 0x29, 0x01, 0x2C, 'a', 'b', 'c'}},
        {"remainder beyond the units", {0x01, 0x50, 0x00, 0x00, 0x51}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        COMM_HANDLE server;
        const plat::SocketHandle s = RawConnect(server, Listen(server));
        RawSend(s, c.bytes);
        EXPECT_EQ(SuckUntilDone(server), -1);
        RawSend(s, {0xFF, 0x03, 0x29, 0x01, 0x2B, 'a', 'b', 'c'});  // a good packet cannot mend it
        EXPECT_EQ(server.Suck(), -1);
        EXPECT_EQ(server.incoming.Count(), 0);
        EXPECT_FALSE(LogLines().empty());
        server.Close();
    }
}

TEST_F(TcpTest, AFloodThatOverfillsTheIncomingQueueBreaksOnlyThatLink) {
    COMM_HANDLE server;
    const plat::SocketHandle s = RawConnect(server, Listen(server));
    // Packets of 16,000 message bytes that the server never reads.
    std::vector<uint8_t> packet(5 + 16000, 0);
    BuildPacketHeader(packet.data(), packet.data() + 5, 16000, false);
    RawSend(s, packet);
    ASSERT_EQ(SuckUntilDone(server), 1);
    // The first 16,000 bytes fit and the second do not, so the queue's room lies between 16,000
    // and 31,999 bytes. The count stays at 16,000 below because a packet that does not fit is not
    // stored in part.
    RawSend(s, packet);
    EXPECT_EQ(SuckUntilDone(server), -1);
    EXPECT_EQ(server.incoming.Count(), 16000);
    server.Close();
}

TEST_F(TcpTest, ANewListenSlotTakesThePortsSocketAndTheLastCloseShutsIt) {
    const int first = OpenTcpListenSlot(0);
    ASSERT_GE(first, 0);
    const uint16_t port = GetTcpSlotPort(first);
    // A second slot on the same port takes the listening socket over, so closing the first slot
    // must not stop the port from accepting.
    const int second = OpenTcpListenSlot(port);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    CloseTcpListenSlot(first);  // the socket now belongs to the second slot

    const plat::SocketHandle a = plat::OpenStreamSocket();
    raw.push_back(a);
    ASSERT_GE(plat::ConnectSocket(a, plat::LoopbackAddress(), port), 0);
    ASSERT_TRUE(PumpUntil([&] { return (GetTcpSlotState(second, false) & kLinkAcceptPending) != 0; }));
    EXPECT_EQ(AcceptTcpConnection(second), 0);
    EXPECT_EQ(GetTcpSlotState(second, false), kLinkConnected);

    CloseTcpListenSlot(second);  // the last slot of the port closes the listening socket
    const plat::SocketHandle b = plat::OpenStreamSocket();
    raw.push_back(b);
    // A loopback connect to a closed port may be refused at once, -1, or stay under way, 1. In the
    // second case the socket becomes writable when the attempt ends, and the pending error tells
    // refusal from success.
    const int r = plat::ConnectSocket(b, plat::LoopbackAddress(), port);
    if (r == 1) {
        while (!plat::IsSocketWritable(b)) plat::GetClock().Sleep(1);
        EXPECT_NE(plat::GetSocketPendingError(b), 0);
    } else {
        EXPECT_EQ(r, -1);
    }
}

TEST_F(TcpTest, NoSlotIsLeftWhenAll64AreInUse) {
    std::vector<int> slots;
    for (int i = 0; i < kTcpSlotCount; ++i) {
        const int s = OpenTcpListenSlot(0);
        ASSERT_GE(s, 0);
        slots.push_back(s);
    }
    EXPECT_EQ(OpenTcpListenSlot(0), -1);
    // Outgoing connections draw on the same 64 slots as listening ones, so this fails for want of
    // a slot. A handle that gets none has its link at -1.
    EXPECT_EQ(OpenTcpConnection(ConnectAddress{plat::LoopbackAddress(), 1, 1}), -1);
    COMM_HANDLE h;
    EXPECT_EQ(h.OpenServer(kLinkTcp, 0), -1);
    EXPECT_EQ(h.link, -1);
    for (int s : slots) CloseTcpSlot(s);
}

TEST(TcpSendLimit, GrowsBy200CentisecondsPerKilobyte) {
    // Both values fit 250 plus 200 for each whole 1,024 bytes: 1,000 bytes hold none, giving 250,
    // and 2,048 hold two, giving 650.
    EXPECT_EQ(TcpSendTimeLimit(1000), 250u);
    EXPECT_EQ(TcpSendTimeLimit(2048), 650u);
}

TEST_F(TcpTest, ASendToAPeerThatDoesNotReadNeverWaitsAndFailsOnceStalledForItsLimit) {
    COMM_HANDLE server, client;
    const uint16_t port = Listen(server);
    ASSERT_EQ(client.OpenClient(kLinkTcp, ConnectAddress{plat::LoopbackAddress(), port, 0}), 0);
    ASSERT_TRUE(PumpUntil([&] { return (server.GetState(1) & kLinkAcceptPending) != 0; }));
    ASSERT_EQ(server.Accept(), 0);
    // The fake clock lets the stall limit pass without a real delay, and its reading shows whether
    // a send waited.
    plat::FakeClock clock(1000);
    plat::ScopedClock use(clock);
    const int slot = client.link & 0xFFFF;
    std::vector<uint8_t> block(16000, 1);
    plat::PostMsg(plat::QM_USER + 1);  // must still be queued after the sends
    int result = 0;
    // At most 4,000 blocks of 16,000 bytes, 64 million in all, to fill the buffers. SendTcpData
    // answers 0 for data taken, 1 for data refused for want of room and -1 for a failure.
    for (int i = 0; i < 4000 && result == 0; ++i)  // the server never reads
        result = SendTcpData(slot, block.data(), static_cast<int>(block.size()));
    // The socket and the pending buffer are full: the send is refused at once, nothing waited.
    ASSERT_EQ(result, 1);
    EXPECT_EQ(clock.Milliseconds(), 1000u);
    EXPECT_GT(TcpPendingBytes(slot), 0);
    EXPECT_FALSE(GetTcpSlotState(slot, false) & kLinkSendFailed);
    EXPECT_EQ(PumpTcpSend(slot), 0);
    // The limit is in centiseconds and the clock in milliseconds, hence the factor 10; 20 ms more
    // puts the clock past it. Until then the pump answers 0, since a full buffer alone is no
    // failure.
    clock.Advance(kTcpStallLimitCs * 10 + 20);
    EXPECT_EQ(PumpTcpSend(slot), -1);
    EXPECT_TRUE(GetTcpSlotState(slot, false) & kLinkSendFailed);
    plat::Message m;
    ASSERT_TRUE(plat::TakeQueuedMsg(m));  // the sends never ran the message pump
    EXPECT_EQ(m.msg, plat::QM_USER + 1u);
    client.ClearErrors();
    EXPECT_FALSE(GetTcpSlotState(slot, false) & kLinkSendFailed);
    client.Close();
    server.Close();
}

TEST_F(TcpTest, ASendToAPeerThatIsGoneFailsWithoutWaitingOutItsLimit) {
    COMM_HANDLE server, client;
    const uint16_t port = Listen(server);
    ASSERT_EQ(client.OpenClient(kLinkTcp, ConnectAddress{plat::LoopbackAddress(), port, 0}), 0);
    ASSERT_TRUE(PumpUntil([&] { return (server.GetState(1) & kLinkAcceptPending) != 0; }));
    ASSERT_EQ(server.Accept(), 0);
    server.Close();
    plat::FakeClock clock(1000);
    plat::ScopedClock use(clock);
    const int slot = client.link & 0xFFFF;
    const uint8_t b[100] = {};
    int result = 0;
    uint32_t spent = 0;
    // The first sends may still succeed, because the peer's reset comes back only after data has
    // reached its closed socket, so the test sends until one fails. spent is overwritten each
    // round and ends as the time of the last send alone.
    for (int i = 0; i < 200 && result == 0; ++i) {
        const uint32_t before = clock.Milliseconds();
        result = SendTcpData(slot, b, sizeof b);
        spent = clock.Milliseconds() - before;
        if (result == 0) {
            PumpUntil([] { return true; });  // gives the peer's reset time to arrive
        }
    }
    EXPECT_EQ(result, -1);  // and no SIGPIPE ended the test
    EXPECT_LT(spent, TcpSendTimeLimit(100) * 10);
    client.Close();
}

TEST_F(TcpTest, DatagramsUpTo1024BytesArriveWhole) {
    // An ephemeral port, asked of the system, for the test's UDP socket.
    const plat::SocketHandle probe = plat::OpenDatagramSocket();
    ASSERT_EQ(plat::BindSocket(probe, plat::LoopbackAddress(), 0), 0);
    const uint16_t port = plat::GetSocketLocalPort(probe);
    plat::CloseSocket(probe);
    ASSERT_EQ(OpenUdpSocket(port), 0);

    const plat::SocketHandle sender = plat::OpenDatagramSocket();
    raw.push_back(sender);
    std::vector<uint8_t> d(1024);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(plat::SendDatagram(sender, d.data(), 1024, plat::LoopbackAddress(), port), 0);
    ASSERT_TRUE(PumpUntil([&] { return IsUdpDataWaiting(port) == 1; }));
    std::vector<uint8_t> buf(kMaxDatagram);
    int length = -5;
    uint16_t fromPort = 0;
    uint32_t from = 0;
    EXPECT_EQ(ReceiveUdpDatagram(buf.data(), &length, port, &fromPort, &from), 0);
    EXPECT_EQ(length, 1024);
    // Equal vectors have equal sizes, so this also holds kMaxDatagram to 1,024.
    EXPECT_EQ(buf, d);
    EXPECT_EQ(from, plat::LoopbackAddress());
    EXPECT_EQ(fromPort, plat::GetSocketLocalPort(sender));

    d.push_back(0);  // 1,025 bytes: refused
    ASSERT_EQ(plat::SendDatagram(sender, d.data(), 1025, plat::LoopbackAddress(), port), 0);
    ASSERT_TRUE(PumpUntil([&] { return IsUdpDataWaiting(port) == 1; }));
    // A refusal sets the length to 0, unlike a call on a port with no socket, which leaves it
    // alone.
    EXPECT_EQ(ReceiveUdpDatagram(buf.data(), &length, port, &fromPort, &from), -1);
    EXPECT_EQ(length, 0);

    // The reply path through the layer itself.
    EXPECT_EQ(SendUdpDatagram("hi", 2, port, fromPort, plat::LoopbackAddress()), 0);
    EXPECT_EQ(CloseUdpSocket(port), 0);
    EXPECT_EQ(CloseUdpSocket(port), -1);
}

TEST_F(TcpTest, UdpCallsOnAPortWithNoSocketDoNothing) {
    EXPECT_EQ(SendUdpDatagram("x", 1, 9, 9, plat::LoopbackAddress()), 0);
    EXPECT_EQ(IsUdpDataWaiting(9), 0);
    int length = 77;
    char buf[kMaxDatagram];
    // Here 0 means that nothing was done, not that a datagram came: the length keeps its 77.
    // IsUdpDataWaiting tells the two apart. The two sender pointers may be null on this path.
    EXPECT_EQ(ReceiveUdpDatagram(buf, &length, 9, nullptr, nullptr), 0);
    EXPECT_EQ(length, 77);
}

TEST(ResolveHost, DottedAddressesAndEmptyText) {
    EXPECT_EQ(ResolveHostAddress("127.0.0.1"), plat::LoopbackAddress());
    EXPECT_EQ(ResolveHostAddress(""), 0u);
    EXPECT_EQ(ResolveHostAddress(nullptr), 0u);
}

TEST(SocketMessages, OnlyTheSocketRangeIsTheLayers) {
    // The answer 1 claims a message for the layer and 0 leaves it to others. The range is 1025 to
    // 1216 inclusive, tried at both ends and one step outside.
    EXPECT_EQ(TPCMessageProc(1024, 0, 0), 0);
    EXPECT_EQ(TPCMessageProc(1025, 0, 0), 1);   // a free slot: nothing changes
    EXPECT_EQ(TPCMessageProc(1216, 0, 0), 1);
    EXPECT_EQ(TPCMessageProc(1217, 0, 0), 0);
}

}  // namespace
