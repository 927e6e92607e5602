// Byte queues: wrapping, the one byte a block put always leaves free, refused over- and
// under-runs.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "netgame/byte_queue.h"
#include "netgame/tests/support_net.h"

namespace {

// A ring of 16 bytes is small enough for two blocks of ten to wrap, and for the full and almost
// full cases to be reached by hand.
class ByteQueueTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_EQ(q.Init(16), 0);
    }
    void TearDown() override {
        q.Free();
        NetTest::TearDown();
    }
    ByteQueue q;
};

// The first block moves both positions to 10 and leaves the ring empty. The second puts 6 bytes at
// 10 to 15 and the other 4 at 0 to 3, so the write position ends at 4.
TEST_F(ByteQueueTest, BlocksWrapAroundTheEndInOrder) {
    std::vector<uint8_t> a(10), b(10), out(10);
    std::iota(a.begin(), a.end(), 1);
    std::iota(b.begin(), b.end(), 100);
    ASSERT_EQ(q.Put(a.data(), 10), 0);
    ASSERT_EQ(q.Get(out.data(), 10), 0);
    EXPECT_EQ(out, a);
    ASSERT_EQ(q.Put(b.data(), 10), 0);  // wraps at 16
    EXPECT_EQ(q.writePos, 4);
    ASSERT_EQ(q.Get(out.data(), 10), 0);
    EXPECT_EQ(out, b);
    EXPECT_EQ(q.Count(), 0);
}

TEST_F(ByteQueueTest, ABlockPutThatWouldFillTheQueueIsRefusedButAByteMayTakeTheLast) {
    std::vector<uint8_t> a(16, 7);
    EXPECT_EQ(q.Put(a.data(), 16), -1);
    EXPECT_EQ(q.Count(), 0);
    ASSERT_EQ(q.Put(a.data(), 15), 0);
    EXPECT_EQ(q.Put(a.data(), 1), -1);
    EXPECT_EQ(q.PutByte(9), 0);
    EXPECT_EQ(q.Count(), 16);
    EXPECT_EQ(q.PutByte(9), -1);
}

// A refused Get leaves both the destination and the queue as they were. On an empty queue GetByte
// gives 255, which a stored byte may also be, so only PeekByte's -1 or the count tells the two
// apart.
TEST_F(ByteQueueTest, TakingMoreThanIsHeldTakesNothing) {
    const uint8_t a[3] = {1, 2, 3};
    uint8_t out[4] = {9, 9, 9, 9};
    ASSERT_EQ(q.Put(a, 3), 0);
    EXPECT_EQ(q.Get(out, 4), -1);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(q.Count(), 3);
    EXPECT_EQ(q.PeekByte(), 1);
    EXPECT_EQ(q.GetByte(), 1);
    EXPECT_EQ(q.GetByte(), 2);
    EXPECT_EQ(q.GetByte(), 3);
    EXPECT_EQ(q.GetByte(), 255);  // empty
    EXPECT_EQ(q.PeekByte(), -1);
}

// The short put against Put over random positions of a 100-byte ring: the same bytes come
// out, refusals match, and the fixed-size copy never overwrites bytes still held.
class ByteQueueShortPut : public NetTest {};

TEST_F(ByteQueueShortPut, MatchesPutAtEveryPositionAndFill) {
    ByteQueue a, b;
    ASSERT_EQ(a.Init(100), 0);
    ASSERT_EQ(b.Init(100), 0);
    uint8_t src[32];
    uint32_t seed = 99;
    // A fixed seed gives the same sequence on every run, so a failing round number can be
    // reproduced.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) & 0x7FFF);
    };
    uint8_t value = 0;
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 32, the whole of src, so a copy of up to 32 bytes stays inside the
        // source whatever n is.
        const int n = next() % 33;
        // The counter carries on between rounds and wraps at 256, so neighbouring bytes differ and
        // a misplaced or overwritten one shows in the comparison.
        for (auto& c : src) c = ++value;
        const int ra = a.Put(src, n), rb = b.PutShort(src, n);
        ASSERT_EQ(ra, rb) << round;
        ASSERT_EQ(a.Count(), b.Count());
        ASSERT_EQ(a.writePos, b.writePos);
        // Takes between nothing and everything held, which lets the fill level and the positions
        // drift over the ring instead of settling into a pattern.
        const int take = next() % (a.Count() + 1);
        std::vector<uint8_t> outA(static_cast<size_t>(take)), outB(static_cast<size_t>(take));
        ASSERT_EQ(a.Get(outA.data(), take), 0);
        ASSERT_EQ(b.Get(outB.data(), take), 0);
        ASSERT_EQ(outA, outB) << round;
    }
    a.Free();
    b.Free();
}

}  // namespace
