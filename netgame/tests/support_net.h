#pragma once
// Shared fixtures of the network tests: the block cache started, sockets bound to loopback,
// socket messages routed to TPCMessageProc through the message pump, and captured log lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "netgame/comm_handle.h"

class NetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Pump messages until the condition holds (true) or many passes went by (false).
    static bool PumpUntil(const std::function<bool()>& done);
    // Log lines written since the test began.
    static std::vector<std::string>& LogLines();
};

// A handle with its queues but a link that only listens in-process, for feeding the message
// readers bytes directly through its incoming queue.
struct ReaderHandle {
    COMM_HANDLE h;
    ReaderHandle();
    ~ReaderHandle();
    // Put raw message bytes into the incoming queue.
    void Feed(const std::vector<uint8_t>& bytes);
};

// Bytes of a handle's outgoing queue, taken out.
std::vector<uint8_t> TakeOutgoing(COMM_HANDLE& h);
// What was sent on the handle, moved into its own incoming queue as a peer would see it: the
// bytes.
std::vector<uint8_t> LoopOutgoing(COMM_HANDLE& h);

// Sets up the reader's incoming queue and moves into it what the link has queued to send, so
// that a test reads a server slot's messages as its client would. The bytes moved.
std::vector<uint8_t> MoveOutgoingInto(COMM_HANDLE& link, COMM_HANDLE& reader);

// Reads what the link has queued to send message by message, as its client would:
// `read(kind, reader)` takes a message's body after its kind byte and returns false for a kind
// it does not read, which fails the test and drops the rest. No message may run past the end.
template <typename Read>
void ReadOutgoingMessages(COMM_HANDLE& link, Read&& read) {
    COMM_HANDLE h;
    MoveOutgoingInto(link, h);
    while (h.incoming.Count() > 0 && !h.Overrun()) {
        const int kind = h.ReceiveByte();
        if (!read(kind, h)) {
            ADD_FAILURE() << "unexpected kind " << kind;
            h.incoming.Clear();
        }
    }
    EXPECT_FALSE(h.Overrun());
    h.incoming.Free();
}
