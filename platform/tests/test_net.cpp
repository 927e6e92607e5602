// Platform sockets: connection events posted as messages when the queue polls (once per
// event, accept re-armed by accepting), non-blocking calls, and no SIGPIPE.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/net.h"

namespace {

// Drives real sockets over the loopback address and watches the messages that report their events.
// A test registers a socket with an event and a message number, then polls the queue, which is
// when events turn into messages. Two numbers keep the events of different registrations apart.
// Sockets are non-blocking, so results that take time are awaited in bounded loops with short
// sleeps. The fixture closes the tracked sockets and empties the queue after each test.
constexpr uint32_t kMsgA = plat::QM_USER + 10;
constexpr uint32_t kMsgB = plat::QM_USER + 11;

class PlatNetTest : public ::testing::Test {
protected:
    void SetUp() override { plat::ClearMessageQueue(); }
    void TearDown() override {
        for (plat::SocketHandle s : sockets) plat::CloseSocket(s);
        plat::ClearMessageQueue();
    }
    // Hands the socket over to TearDown for closing and returns it, so opening and tracking fit in
    // one expression. A test that closes a tracked socket itself has to take it off the list.
    plat::SocketHandle Track(plat::SocketHandle s) {
        EXPECT_NE(s, plat::kNoSocket);
        sockets.push_back(s);
        return s;
    }
    // Poll the queue until a message numbered msg comes (true) or many polls went by.
    static bool WaitFor(uint32_t msg, plat::Message* out = nullptr) {
        // At most 3000 polls with a short sleep after each, so a missing event fails the test
        // instead of hanging it. Messages with other numbers are thrown away on the way, so a test
        // that waits for two numbers must wait in order of arrival.
        for (int i = 0; i < 3000; ++i) {
            plat::Message m;
            while (plat::PeekMsg(m)) {
                if (m.msg == msg) {
                    if (out) *out = m;
                    return true;
                }
            }
            plat::GetClock().Sleep(1);
        }
        return false;
    }
    // Messages numbered msg waiting after a few polls.
    static int CountWaiting(uint32_t msg) {
        // Counting takes the messages off the queue. Five rounds give an event that is wrongly
        // repeated on each poll the chance to show up.
        int n = 0;
        for (int i = 0; i < 5; ++i) {
            plat::Message m;
            while (plat::PeekMsg(m))
                if (m.msg == msg) ++n;
        }
        return n;
    }
    plat::SocketHandle Listener() {
        const plat::SocketHandle l = Track(plat::OpenStreamSocket());
        // Port 0 lets the system pick a free port, which callers read back with
        // GetSocketLocalPort. Test runs side by side then do not collide.
        EXPECT_EQ(plat::BindSocket(l, plat::LoopbackAddress(), 0), 0);
        EXPECT_EQ(plat::ListenSocket(l, 4), 0);
        EXPECT_NE(plat::GetSocketLocalPort(l), 0);
        return l;
    }
    std::vector<plat::SocketHandle> sockets;
};

TEST_F(PlatNetTest, AcceptIsPostedOnceUntilAcceptingReArmsIt) {
    const plat::SocketHandle l = Listener();
    ASSERT_EQ(plat::SelectSocketEvents(l, plat::kSocketAccept, kMsgA), 0);
    EXPECT_EQ(CountWaiting(kMsgA), 0);
    const plat::SocketHandle c1 = Track(plat::OpenStreamSocket());
    const plat::SocketHandle c2 = Track(plat::OpenStreamSocket());
    // Only a negative result is a failure: a non-blocking connect may finish at once or still be
    // under way.
    ASSERT_GE(plat::ConnectSocket(c1, plat::LoopbackAddress(), plat::GetSocketLocalPort(l)), 0);
    ASSERT_GE(plat::ConnectSocket(c2, plat::LoopbackAddress(), plat::GetSocketLocalPort(l)), 0);
    plat::Message m;
    ASSERT_TRUE(WaitFor(kMsgA, &m));
    EXPECT_EQ(m.wparam, static_cast<uint64_t>(l));
    // The low 16 bits of lparam hold the event and the bits above hold the error, so the event is
    // masked out before comparing.
    EXPECT_EQ(m.lparam & 0xFFFF, plat::kSocketAccept);
    EXPECT_EQ(CountWaiting(kMsgA), 0);  // not repeated while nobody accepts
    uint32_t peer = 0;
    // Accepting the first connection re-arms the event. The second one is already pending, so a
    // new message follows without another connect.
    Track(plat::AcceptSocket(l, &peer, nullptr));
    EXPECT_EQ(peer, plat::LoopbackAddress());
    EXPECT_TRUE(WaitFor(kMsgA));  // the second connection still waits
    Track(plat::AcceptSocket(l, nullptr, nullptr));
    EXPECT_EQ(plat::AcceptSocket(l, nullptr, nullptr), plat::kNoSocket);  // none left: no blocking
    EXPECT_EQ(CountWaiting(kMsgA), 0);
}

TEST_F(PlatNetTest, ConnectThenCloseArePostedOnceEach) {
    const plat::SocketHandle l = Listener();
    const plat::SocketHandle c = Track(plat::OpenStreamSocket());
    ASSERT_EQ(plat::SelectSocketEvents(c, plat::kSocketConnect, kMsgA), 0);
    ASSERT_GE(plat::ConnectSocket(c, plat::LoopbackAddress(), plat::GetSocketLocalPort(l)), 0);
    plat::Message m;
    ASSERT_TRUE(WaitFor(kMsgA, &m));
    // The whole value is compared, so a nonzero error in the upper bits would fail here.
    EXPECT_EQ(m.lparam, plat::kSocketConnect);  // no error
    EXPECT_EQ(CountWaiting(kMsgA), 0);

    // Registers the same socket again for another event under another number, so the close cannot
    // be mistaken for the connect seen above.
    ASSERT_EQ(plat::SelectSocketEvents(c, plat::kSocketClose, kMsgB), 0);
    plat::SocketHandle a = plat::kNoSocket;
    // The client can report its connection before the listener hands it out, so accepting is
    // retried.
    for (int i = 0; i < 3000 && a == plat::kNoSocket; ++i) {
        a = plat::AcceptSocket(l, nullptr, nullptr);
        if (a == plat::kNoSocket) plat::GetClock().Sleep(1);
    }
    ASSERT_NE(a, plat::kNoSocket);
    EXPECT_EQ(CountWaiting(kMsgB), 0);
    // The accepted socket is deliberately untracked, because closing it is the event under test.
    plat::CloseSocket(a);
    ASSERT_TRUE(WaitFor(kMsgB, &m));
    EXPECT_EQ(m.lparam & 0xFFFF, plat::kSocketClose);
    EXPECT_EQ(CountWaiting(kMsgB), 0);
}

TEST_F(PlatNetTest, AConnectThatIsRefusedReportsItsError) {
    const plat::SocketHandle l = Listener();
    const uint16_t port = plat::GetSocketLocalPort(l);
    plat::CloseSocket(l);
    // The listener was the first socket tracked. Its handle number may be given to the next socket
    // opened, so leaving it listed would have TearDown close that number twice.
    sockets.erase(sockets.begin());
    const plat::SocketHandle c = Track(plat::OpenStreamSocket());
    ASSERT_EQ(plat::SelectSocketEvents(c, plat::kSocketConnect, kMsgA), 0);
    const int r = plat::ConnectSocket(c, plat::LoopbackAddress(), port);
    // An immediate refusal is a valid outcome and posts nothing to wait for.
    if (r == -1) return;  // refused at once
    plat::Message m;
    ASSERT_TRUE(WaitFor(kMsgA, &m));
    EXPECT_NE(m.lparam >> 16, 0);
}

TEST_F(PlatNetTest, SendingToAClosedPeerFailsWithoutASignal) {
    const plat::SocketHandle l = Listener();
    const plat::SocketHandle c = Track(plat::OpenStreamSocket());
    ASSERT_GE(plat::ConnectSocket(c, plat::LoopbackAddress(), plat::GetSocketLocalPort(l)), 0);
    plat::SocketHandle a = plat::kNoSocket;
    for (int i = 0; i < 3000 && a == plat::kNoSocket; ++i) {
        a = plat::AcceptSocket(l, nullptr, nullptr);
        if (a == plat::kNoSocket) plat::GetClock().Sleep(1);
    }
    ASSERT_NE(a, plat::kNoSocket);
    plat::CloseSocket(a);
    const char b[64] = {};
    int r = 0;
    // The first sends can succeed, because the peer's reset has not arrived yet. The loop goes on
    // until a send returns -1, and reaching the check below shows that no SIGPIPE ended the
    // process.
    for (int i = 0; i < 100 && r >= 0; ++i) {
        r = plat::SendSocket(c, b, sizeof b);
        plat::GetClock().Sleep(1);
    }
    EXPECT_EQ(r, -1);
    char in[8];
    // Both 0, the end of the stream, and -1, an error, are right after the peer has gone.
    EXPECT_LE(plat::ReceiveSocket(c, in, sizeof in), 0);
}

TEST_F(PlatNetTest, ADatagramLongerThanTheBufferReportsItsFullLength) {
    const plat::SocketHandle r = Track(plat::OpenDatagramSocket());
    ASSERT_EQ(plat::BindSocket(r, plat::LoopbackAddress(), 0), 0);
    const plat::SocketHandle s = Track(plat::OpenDatagramSocket());
    std::vector<uint8_t> d(40, 9);
    ASSERT_EQ(plat::SendDatagram(s, d.data(), 40, plat::LoopbackAddress(), plat::GetSocketLocalPort(r)), 0);
    uint8_t buf[16];
    int n = -1;
    for (int i = 0; i < 3000 && n < 0; ++i) {
        // The buffer takes 16 of the 40 bytes, yet the result is 40, so a caller sees the
        // truncation by comparing the result with its buffer size.
        n = plat::ReceiveDatagram(r, buf, sizeof buf, nullptr, nullptr);
        if (n < 0) plat::GetClock().Sleep(1);
    }
    EXPECT_EQ(n, 40);
    // The 24 bytes that did not fit are dropped with their datagram and do not turn up as a second
    // one.
    EXPECT_EQ(plat::ReceiveDatagram(r, buf, sizeof buf, nullptr, nullptr), -1);  // none waits: no blocking
}

TEST(PlatAddress, DottedTextParsesAndOtherTextDoesNot) {
    EXPECT_EQ(plat::ParseDottedAddress("127.0.0.1"), plat::LoopbackAddress());
    // 0xFFFFFFFF is the answer for text that is no address, including one with too few parts.
    EXPECT_EQ(plat::ParseDottedAddress("127.0.0"), 0xFFFFFFFFu);
    EXPECT_EQ(plat::ParseDottedAddress("host"), 0xFFFFFFFFu);
    EXPECT_EQ(plat::LookUpHostAddress(""), 0u);
}

TEST(PlatSelect, AClosedSocketCannotBeRegistered) {
    // The refusal comes from the registration call itself, as -1, not later as a message.
    EXPECT_EQ(plat::SelectSocketEvents(plat::kNoSocket, plat::kSocketClose, kMsgA), -1);
}

}  // namespace
