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
