// The message queue without any window: order, pollers, the default procedure.
#include <gtest/gtest.h>

#include <vector>

#include "platform/messages.h"
#include "platform/window.h"

namespace {

// Exercises the message queue, the pollers that feed it and the procedure that receives dispatched
// messages. Posted messages wait in order until a peek takes them, and a peek also runs the
// pollers, whose own posts it can return at once. Dispatching bypasses the queue and calls the
// installed procedure or the default one. All this state outlives a single test, so the fixture
// resets the queue, the procedure and this record.
std::vector<plat::Message> g_seen;

int64_t RecordingProc(uint32_t msg, uint64_t wparam, int64_t lparam) {
    // Recorded before forwarding: the default handling of QM_CLOSE comes back into this procedure
    // with QM_DESTROY, and the record must show the close first.
    g_seen.push_back(plat::Message{msg, wparam, lparam});
    return msg == plat::QM_CLOSE ? plat::DefaultWindowProc(msg, wparam, lparam) : 0;
}

class MessagesTest : public testing::Test {
protected:
    void SetUp() override {
        plat::ClearMessageQueue();
        g_seen.clear();
    }
    void TearDown() override {
        // Puts the default procedure back, which the dispatch test relies on before it installs
        // its own.
        plat::SetWindowProc(nullptr);
        plat::ClearMessageQueue();
    }
};

TEST_F(MessagesTest, QueueHandsMessagesBackOldestFirst) {
    plat::PostMsg(plat::QM_USER, 1, -2);
    plat::PostQuit(5);
    plat::PostMsg(plat::QM_PAINT);
    plat::Message m;
    ASSERT_TRUE(plat::PeekMsg(m));
    EXPECT_EQ(m.msg, plat::QM_USER);
    EXPECT_EQ(m.wparam, 1u);
    EXPECT_EQ(m.lparam, -2);
    ASSERT_TRUE(plat::PeekMsg(m));
    EXPECT_EQ(m.msg, plat::QM_QUIT);
    EXPECT_EQ(m.wparam, 5u);
    ASSERT_TRUE(plat::TakeQueuedMsg(m));
    EXPECT_EQ(m.msg, plat::QM_PAINT);
    EXPECT_FALSE(plat::PeekMsg(m));
}

TEST_F(MessagesTest, ClearDropsEverything) {
    plat::PostMsg(plat::QM_USER);
    plat::ClearMessageQueue();
    plat::Message m;
    EXPECT_FALSE(plat::PeekMsg(m));
}

TEST_F(MessagesTest, KeyLParamCarriesScanCodeAndExtendedFlag) {
    const int64_t lp = plat::KeyLParam(0x48, true, true);
    EXPECT_EQ(plat::KeyScanCode(lp), 0x48);
    EXPECT_TRUE(plat::KeyExtended(lp));
    // With both flags true bit 30 is set as well, which in Win32 key messages marks a key that was
    // already down.
    EXPECT_NE(lp & (int64_t{1} << 30), 0);
    EXPECT_FALSE(plat::KeyExtended(plat::KeyLParam(0x1E, false)));
}

struct PollerCount {
    int calls = 0;
    int postUntil = 0;
};

void CountingPoller(void* ctx) {
    auto* p = static_cast<PollerCount*>(ctx);
    // With postUntil 1, call 1 posts a message with wparam 1 and call 2 posts nothing, so the
    // second peek finds the queue empty.
    if (++p->calls <= p->postUntil) plat::PostMsg(plat::QM_SOCKET_FIRST + 3, static_cast<uint64_t>(p->calls));
}

TEST_F(MessagesTest, PollersRunOnEachPeekAndMayPost) {
    PollerCount count{0, 1};
    const int id = plat::AddPoller(CountingPoller, &count);
    EXPECT_NE(id, 0);
    plat::Message m;
    ASSERT_TRUE(plat::PeekMsg(m));
    EXPECT_EQ(m.msg, plat::QM_SOCKET_FIRST + 3u);
    EXPECT_FALSE(plat::PeekMsg(m));
    EXPECT_EQ(count.calls, 2);
    // Has to happen before the test ends, since the poller's context points to a local.
    plat::RemovePoller(id);
    EXPECT_FALSE(plat::PeekMsg(m));
    EXPECT_EQ(count.calls, 2);
    plat::RemovePoller(id);  // twice is harmless
    EXPECT_EQ(plat::AddPoller(nullptr, nullptr), 0);
}

// The poller gets no context, and its id exists only once AddPoller has returned, so it is passed
// through this global.
int g_selfRemovingId = 0;
void SelfRemovingPoller(void*) {
    plat::RemovePoller(g_selfRemovingId);
    plat::PostMsg(plat::QM_MUSICNOTIFY, plat::kMusicNotifySuccessful);
}

TEST_F(MessagesTest, APollerMayRemoveItselfWhileRunning) {
    PollerCount other{0, 0};
    g_selfRemovingId = plat::AddPoller(SelfRemovingPoller, nullptr);
    const int otherId = plat::AddPoller(CountingPoller, &other);
    plat::Message m;
    ASSERT_TRUE(plat::PeekMsg(m));
    EXPECT_EQ(m.msg, plat::QM_MUSICNOTIFY);
    EXPECT_FALSE(plat::PeekMsg(m));
    // One call for each peek: the poller registered after the self-removing one must not be
    // skipped when the list shrinks during the first peek.
    EXPECT_EQ(other.calls, 2);
    plat::RemovePoller(otherId);
}

TEST_F(MessagesTest, DispatchGoesToTheInstalledProcedure) {
    EXPECT_EQ(plat::DispatchMsg(plat::Message{plat::QM_USER, 0, 0}), 0);  // default: ignored
    plat::SetWindowProc(RecordingProc);
    plat::DispatchMsg(plat::Message{plat::QM_CHAR, 'a', 0});
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, plat::QM_CHAR);
    EXPECT_EQ(g_seen[0].wparam, uint64_t{'a'});
}

TEST_F(MessagesTest, CloseDestroysTheWindowAndThenDispatchesDestroy) {
    ASSERT_TRUE(plat::CreateMainWindow(plat::WindowShape{"Quorvane v1.2", 0, 0, 640, 480, false}));
    plat::SetWindowProc(RecordingProc);
    plat::DispatchMsg(plat::Message{plat::QM_CLOSE, 0, 0});
    EXPECT_FALSE(plat::HasMainWindow());
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].msg, plat::QM_CLOSE);
    EXPECT_EQ(g_seen[1].msg, plat::QM_DESTROY);
    plat::Message m;
    EXPECT_FALSE(plat::PeekMsg(m));  // only the procedure decides to quit
}

}  // namespace
