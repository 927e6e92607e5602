/*
 * Puts the process-wide network state into a known condition around each test and moves bytes
 * between queues for tests that play both ends. SetUp and TearDown share the window procedure, the
 * log sink and the in-process link with the code under test, so what one test leaves behind would
 * reach the next. The queue helpers take bytes out of an outgoing queue and, where asked, put them
 * into an incoming one without a socket.
 */
#include "netgame/tests/support_net.h"

#include "foundation/drexl.h"
#include "foundation/pump.h"
#include "netgame/inprocess_link.h"
#include "netgame/net_log.h"
#include "netgame/sockets.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/net.h"

namespace {
int64_t TestWindowProc(uint32_t msg, uint64_t wparam, int64_t lparam) {
    // Socket messages are the socket layer's; everything else goes to the default procedure.
    TPCMessageProc(msg, wparam, lparam);
    // Socket messages come here as well, since the result of the call above does not end the
    // procedure.
    return plat::DefaultWindowProc(msg, wparam, lparam);
}
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}
void CaptureLog(const std::string& line) { Lines().push_back(line); }
}  // namespace

std::vector<std::string>& NetTest::LogLines() { return Lines(); }

void NetTest::SetUp() {
    // A derived fixture may have started the cache already. TearDown leaves it running, so later
    // tests in the same process skip this step.
    if (!DREXL_IsStarted()) {
        ASSERT_EQ(DREXL_Init(1024, 262144, 4096, nullptr), 0);
    }
    LocalBindAddress = plat::LoopbackAddress();
    plat::SetWindowProc(&TestWindowProc);
    plat::ClearMessageQueue();
    LogLines().clear();
    SetNetLogSink(&CaptureLog);
    ControlFrameCounter = 0;
    EncodedBitCount = 0;
}

void NetTest::TearDown() {
    // Sockets close while the sink is still set, and the message queue is cleared afterwards so
    // that nothing posted by the closing reaches the next test.
    CloseAllSockets();
    SetNetLogSink(nullptr);
    plat::ClearMessageQueue();
    InProcessLink& link = GetInProcessLink();
    link.ringA.Free();
    link.ringB.Free();
    link.endpoints[0] = LinkEndpoint{};
    link.endpoints[1] = LinkEndpoint{};
}

bool NetTest::PumpUntil(const std::function<bool()>& done) {
    // Gives up after 5000 passes with a sleep of 1 ms each, about five seconds or more. The
    // condition is tested after pumping, so one pass is made even if it already holds.
    for (int i = 0; i < 5000; ++i) {
        PumpMessages();
        if (done()) return true;
        plat::GetClock().Sleep(1);
    }
    return false;
}

ReaderHandle::ReaderHandle() {
    const int r = h.OpenServer(kLinkInProcess, 0);
    EXPECT_EQ(r, 0);
}

ReaderHandle::~ReaderHandle() { h.Close(); }

void ReaderHandle::Feed(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(h.incoming.Put(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
}

std::vector<uint8_t> TakeOutgoing(COMM_HANDLE& h) {
    std::vector<uint8_t> out(static_cast<size_t>(h.outgoing.Count()));
    h.outgoing.Get(out.data(), static_cast<int32_t>(out.size()));
    return out;
}

std::vector<uint8_t> LoopOutgoing(COMM_HANDLE& h) {
    std::vector<uint8_t> b = TakeOutgoing(h);
    if (!b.empty()) h.incoming.Put(b.data(), static_cast<int32_t>(b.size()));
    return b;
}

std::vector<uint8_t> MoveOutgoingInto(COMM_HANDLE& link, COMM_HANDLE& reader) {
    reader.incoming.Init(kCommQueueSize);
    std::vector<uint8_t> bytes = TakeOutgoing(link);
    reader.incoming.Put(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}
