// The memory-block cache: purge order and second chance, locked blocks, forced purges when
// the system refuses memory, handles, request counts, the budget, and the coded failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/errors.h"
#include "platform/msgbox.h"
#include "test_archive_support.h"

namespace {

constexpr int32_t kHandles = 16;
constexpr int64_t kBudget = 100000;

// Resource blocks alive, by address; their frees are recorded in order, so that tests can see
// which blocks a purge gave back.
std::map<void*, uint32_t> g_live;
std::vector<uint32_t> g_freed;
void RecordingFree(void* p) {
    auto it = g_live.find(p);
    if (it != g_live.end()) {
        g_freed.push_back(it->second);
        g_live.erase(it);
    }
    std::free(p);
}

// Refuses the next `g_refusals` allocations.
int g_refusals = 0;
void* RefusingAlloc(size_t n) {
    if (g_refusals > 0) {
        --g_refusals;
        return nullptr;
    }
    return std::malloc(n);
}

class CacheTest : public ::testing::Test {
protected:
    // Archive "game.dx": entries 1..12 of 10,000 bytes, 13 of 30,000, 20 of size 0; 15 absent.
    void SetUp() override {
        ResetCacheState();
        std::map<uint32_t, Bytes> entries;
        for (uint32_t n = 1; n <= 12; ++n) entries[n] = PatternBytes(10000, uint8_t(n));
        entries[13] = PatternBytes(30000, 13);
        entries[20] = {};
        data_.WriteArchive("game.dx", entries);
        g_freed.clear();
        g_live.clear();
        g_refusals = 0;
        plat::ClearRecordedBoxes();
    }
    void TearDown() override { ResetCacheState(); }

    // Starts the cache over game.dx with exactly kBudget bytes.
    void Start(int32_t handles = kHandles) {
        static const char* const list[] = {"game.dx", nullptr};
        plat::SetPhysicalMemoryOverride(PhysicalForBudget(kBudget, handles, 21));
        ASSERT_EQ(DREXL_Init(1, 1 << 20, handles, list), 0);
        ASSERT_EQ(DREXL_FreeBudget(), kBudget);
        DREXL_SetSystemAllocator(RefusingAlloc, RecordingFree);
    }

    // Loads a resource and releases it again; returns its data. (Reading an entry also takes a
    // 3,072-byte work block for a moment, which is charged like any other.)
    void* Touch(uint32_t id) {
        void* p = DREXL_RequestResource(id);
        EXPECT_NE(p, nullptr);
        DREXL_UnRequest(p);
        g_live[p] = id;
        return p;
    }

    // The ids of the resources freed since the last call, in order.
    std::vector<uint32_t> Freed() {
        std::vector<uint32_t> ids = g_freed;
        g_freed.clear();
        return ids;
    }

    TempDataFolder data_;
};

}  // namespace

// ---- purging ---------------------------------------------------------------------------------

TEST_F(CacheTest, PurgeFreesOldestFirstDownToThreeQuarters) {
    Start();
    for (uint32_t id = 1; id <= 5; ++id) Touch(id);  // half the budget charged: no purge yet
    EXPECT_EQ(Freed(), std::vector<uint32_t>{});
    EXPECT_EQ(DREXL_FreeBudget(), 50000);
    // Under half free while 6 is read: every block first loses its recently-used mark, then the
    // oldest go until three quarters are free; 6 is being read and is safe.
    Touch(6);
    EXPECT_EQ(Freed(), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(DREXL_FreeBudget(), 80000);
    EXPECT_TRUE(DREXL_IsLoaded(5));
    EXPECT_TRUE(DREXL_IsLoaded(6));
}

TEST_F(CacheTest, ResourceRequestedSinceTheLastPassSurvivesOnePassMore) {
    Start();
    Touch(13);
    Touch(1);
    Touch(2);
    EXPECT_EQ(DREXL_FreeBudget(), 50000);
    DREXL_Alloc(5000);
    DREXL_Alloc(1);  // the purge marks 13, 1 and 2 as looked at and frees 13, which is enough
    EXPECT_EQ(Freed(), std::vector<uint32_t>{13});
    Touch(1);  // 1 is used again; 2 is not
    DREXL_Alloc(25000);
    DREXL_Alloc(1);
    // 2 goes before the older 1, which first loses its recently-used mark.
    EXPECT_EQ(Freed(), (std::vector<uint32_t>{2, 1}));
}

TEST_F(CacheTest, RequestedBlocksAreNeverPurged) {
    Start();
    void* held = DREXL_RequestResource(1);
    std::vector<uint8_t> copy(static_cast<uint8_t*>(held), static_cast<uint8_t*>(held) + 10000);
    for (uint32_t id = 2; id <= 12; ++id) Touch(id);
    g_refusals = 1;  // a forced purge too
    void* big = DREXL_Alloc(20000);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(DREXL_IsLoaded(1));
    EXPECT_EQ(std::memcmp(held, copy.data(), copy.size()), 0);
    EXPECT_EQ(DREXL_RequestCount(held), 1);
    DREXL_UnRequest(held);
}

TEST_F(CacheTest, RefusedMemoryForcesAPurgeOfEveryUnrequestedResource) {
    Start();
    void* held = DREXL_RequestResource(2);
    for (uint32_t id : {1u, 3u, 4u}) Touch(id);
    Freed();
    g_refusals = 1;
    void* p = DREXL_Alloc(1000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Freed(), (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_TRUE(DREXL_IsLoaded(2));
    DREXL_UnRequest(held);
}

TEST_F(CacheTest, MemoryRefusedAfterThePurgeIsFatal) {
    Start();
    Touch(1);
    g_refusals = 2;
    EXPECT_EXIT(DREXL_Alloc(1000), ::testing::ExitedWithCode(kFatalExitCode), "DRP Error: Cannot find block to purge");
}

TEST_F(CacheTest, ReleasedResourceIsServedAgainWithoutReadingTheArchive) {
    Start();
    void* first = Touch(3);
    const uint64_t reads = ArchiveReadCount();
    void* again = DREXL_RequestResource(3);
    EXPECT_EQ(again, first);
    EXPECT_EQ(ArchiveReadCount(), reads);
    EXPECT_EQ(std::memcmp(again, PatternBytes(10000, 3).data(), 10000), 0);
    EXPECT_EQ(DREXL_ResourceSize(3), 10000);
    EXPECT_TRUE(DREXL_UnRequestResource(3));
    EXPECT_FALSE(DREXL_UnRequestResource(4)) << "not loaded";
}

// Entries requested in turn, in both forms of their ids, through the purges that more entries
// than the budget holds bring: each request gives that entry's own block with its own bytes.
TEST_F(CacheTest, EachRequestGivesItsOwnEntryThroughPurgesAndReloads) {
    Start();
    const uint64_t reads = ArchiveReadCount();
    for (int round = 0; round < 3; ++round) {
        for (uint32_t id = 1; id <= 13; ++id) {
            SCOPED_TRACE(id);
            auto* p = static_cast<uint8_t*>(DREXL_RequestResource(id));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(DREXL_RequestResource(id | kResMayBeMissing), p);
            EXPECT_EQ(DREXL_RequestCount(p), 2);
            const Bytes want = PatternBytes(id == 13 ? 30000 : 10000, uint8_t(id));
            EXPECT_EQ(std::memcmp(p, want.data(), want.size()), 0);
            DREXL_UnRequest(p);
            DREXL_UnRequest(p);
        }
    }
    EXPECT_GT(ArchiveReadCount() - reads, 13u) << "entries were purged and read again";
}

TEST_F(CacheTest, EmptyEntriesAndAbsentResources) {
    Start();
    EXPECT_EQ(DREXL_RequestResource(20), nullptr);
    EXPECT_EQ(DREXL_RequestResource(20 | kResMayBeMissing), nullptr);
    EXPECT_FALSE(DREXL_IsLoaded(20));
    EXPECT_EQ(DREXL_RequestResource(15 | kResMayBeMissing), nullptr);
    EXPECT_EQ(DREXL_ResourceExists(15), 0);
    EXPECT_EQ(DREXL_ResourceExists(ResourceId(9, 1)), 0);
    EXPECT_TRUE(plat::RecordedBoxes().empty());
    EXPECT_EQ(DREXL_ResourceExists(13), 1);
    EXPECT_TRUE(DREXL_IsLoaded(13));
    EXPECT_EQ(DREXL_RequestCount(DREXL_RequestResource(13)), 1) << "left loaded without requests";
}

TEST_F(CacheTest, MissingResourceWithoutTheMayBeMissingBitIsFatal) {
    Start();
    EXPECT_EXIT(DREXL_RequestResource(15), ::testing::ExitedWithCode(kFatalExitCode),
                "DREXL_GetSize\\(\\): Error 307: File not found in archive");
}

// ---- handles ---------------------------------------------------------------------------------

TEST_F(CacheTest, HandlesCountDownAndWrapToSlotsFreedMeanwhile) {
    Start(8);
    std::vector<uint16_t> got;
    for (int i = 0; i < 3; ++i) {
        uint16_t h = 0;
        ASSERT_NE(DREXL_NewHandle(&h, 16), nullptr);
        got.push_back(h);
    }
    EXPECT_EQ(got, (std::vector<uint16_t>{7, 6, 5}));
    DREXL_FreeHandle(6);
    uint16_t h = 0;
    DREXL_NewHandle(&h, 16);
    EXPECT_EQ(h, 4) << "the search goes on below the cursor";
    for (uint16_t want : {3, 2, 1}) {
        DREXL_NewHandle(&h, 16);
        EXPECT_EQ(h, want);
    }
    DREXL_NewHandle(&h, 16);
    EXPECT_EQ(h, 6) << "after slot 1 the search starts again from the top";
    EXPECT_EXIT(DREXL_NewHandle(&h, 16), ::testing::ExitedWithCode(kFatalExitCode), "DRP Error: Not enough handles");
}

TEST_F(CacheTest, DynamicBlocksByHandleAndPointer) {
    Start();
    uint16_t h = 0;
    void* a = DREXL_NewHandle(&h, 100);
    EXPECT_EQ(DREXL_HandleOf(a), h);
    EXPECT_EQ(DREXL_HandleSize(h), 100);
    EXPECT_EQ(DREXL_BlockSize(a), 100);
    EXPECT_EQ(DREXL_RequestHandle(h, kDrexlMustExist), a);
    EXPECT_EQ(DREXL_RequestCount(a), 2);
    DREXL_UnRequest(a);
    DREXL_UnRequest(a);
    EXPECT_EQ(DREXL_FreeBudget(), kBudget - 100);
    DREXL_FreeHandle(h);  // allowed with no requests left, or with some
    EXPECT_EQ(DREXL_FreeBudget(), kBudget);

    void* b = DREXL_RequestHandle(3, 64);  // an empty handle gets a block
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(DREXL_HandleSize(3), 64);
    void* c = DREXL_Alloc(32);
    DREXL_Free(c);
    DREXL_FreeHandle(3);
    EXPECT_EQ(DREXL_FreeBudget(), kBudget);
}

// Thousands of blocks given back in a scattered order and more taken meanwhile: each live block
// is found by its address with its own handle, size and count, and a freed address by none.
TEST_F(CacheTest, ManyBlocksAreFoundByAddressWhateverTheOrderOfFreeing) {
    Start(4096);
    struct Live {
        void* data;
        uint16_t handle;
        int32_t size;
    };
    std::vector<Live> live;
    std::vector<void*> freed;
    uint32_t mix = 1;
    const auto next = [&] { return mix = mix * 1103515245u + 12345u, mix >> 16; };
    const auto take = [&](int n) {
        for (int i = 0; i < n; ++i) {
            uint16_t h = 0;
            const int32_t size = 8 + int32_t(next() % 4) * 8;
            void* p = DREXL_NewHandle(&h, size);
            if (next() % 2) DREXL_RequestHandle(h, size);  // some blocks held twice
            live.push_back({p, h, size});
        }
    };
    const auto giveBack = [&](size_t n) {
        for (size_t i = 0; i < n && !live.empty(); ++i) {
            const size_t at = next() % live.size();
            DREXL_FreeHandle(live[at].handle);
            freed.push_back(live[at].data);
            live[at] = live.back();
            live.pop_back();
        }
    };
    const auto check = [&] {
        for (const Live& b : live) {
            ASSERT_EQ(DREXL_HandleOf(b.data), b.handle);
            ASSERT_EQ(DREXL_BlockSize(b.data), b.size);
            ASSERT_GE(DREXL_RequestCount(b.data), 1);
        }
        for (void* p : freed) {
            const bool reused = std::any_of(live.begin(), live.end(), [&](const Live& b) { return b.data == p; });
            if (!reused) {
                ASSERT_EQ(DREXL_RequestCount(p), -1);
            }
        }
    };
    take(3000);
    giveBack(1700);
    check();
    take(800);
    giveBack(2100);
    check();
    giveBack(live.size());
    check();
    EXPECT_EQ(DREXL_FreeBudget(), kBudget);
}

// The system hands the same memory out again: a block found by address is the one living there
// now, never the slot that held the address before.
alignas(16) static unsigned char g_oneCell[64];
TEST_F(CacheTest, AnAddressReusedByAnotherHandleFindsTheNewBlock) {
    Start();
    DREXL_SetSystemAllocator([](size_t) -> void* { return g_oneCell; }, [](void*) {});
    uint16_t first = 0, second = 0;
    void* a = DREXL_NewHandle(&first, 32);
    DREXL_UnRequest(a);
    DREXL_FreeHandle(first);
    void* b = DREXL_NewHandle(&second, 48);
    ASSERT_EQ(a, b);
    ASSERT_NE(first, second);
    EXPECT_EQ(DREXL_HandleOf(b), second);
    EXPECT_EQ(DREXL_BlockSize(b), 48);
    DREXL_UnRequest(b);
    EXPECT_EQ(DREXL_RequestCount(b), 0);
    EXPECT_EXIT(DREXL_UnRequest(b), ::testing::ExitedWithCode(kFatalExitCode), "DRP Error: Block not requested");
    DREXL_FreeHandle(second);
    EXPECT_EQ(DREXL_RequestCount(b), -1);
    EXPECT_EXIT(DREXL_UnRequest(b), ::testing::ExitedWithCode(kFatalExitCode),
                "DRP Error: Attempted to access non handle");
    EXPECT_EXIT(DREXL_HandleSize(first), ::testing::ExitedWithCode(kFatalExitCode),
                "DRP Error: Memory not already allocated");
}

TEST_F(CacheTest, HundredTwentyEighthRequestSucceedsAndTheNextIsFatal) {
    Start();
    uint16_t h;
    void* p = DREXL_NewHandle(&h, 8);
    for (int i = 2; i <= 128; ++i) ASSERT_EQ(DREXL_RequestHandle(h, 8), p);
    EXPECT_EQ(DREXL_RequestCount(p), 128);
    EXPECT_EXIT(DREXL_RequestHandle(h, 8), ::testing::ExitedWithCode(kFatalExitCode), "DRP Error: Request overflow");
}

TEST_F(CacheTest, ShutdownGivesEverythingBack) {
    Start();
    Touch(1);
    DREXL_Alloc(500);
    DREXL_Shutdown();
    EXPECT_FALSE(DREXL_IsStarted());
    DREXL_Shutdown();  // nothing to do
    EXPECT_EQ(DREXL_FreeBudget(), kBudget);
}

// ---- coded failures --------------------------------------------------------------------------

struct Misuse {
    const char* name;
    void (*act)();
    const char* text;
};

static void ReleaseTwice() {
    void* p = DREXL_Alloc(8);
    DREXL_UnRequest(p);
    DREXL_UnRequest(p);
}
static void ReleaseInsideBlock() { DREXL_UnRequest(static_cast<uint8_t*>(DREXL_Alloc(8)) + 1); }
static void ReleaseNull() { DREXL_UnRequest(nullptr); }
static void NewHandleSizeZero() {
    uint16_t h;
    DREXL_NewHandle(&h, 0);
}
static void RequestMissingHandle() { DREXL_RequestHandle(5, kDrexlMustExist); }
static void RequestHandleSizeZero() { DREXL_RequestHandle(5, 0); }
static void FreeEmptyHandle() { DREXL_FreeHandle(5); }
static void SizeOfEmptyHandle() { DREXL_HandleSize(5); }
static void SizeOfUnloadedResource() { DREXL_ResourceSize(2); }
static void FreeResourceBlock() { DREXL_Free(DREXL_RequestResource(2)); }
static void ReleaseResourceUnrequested() {
    DREXL_UnRequest(DREXL_RequestResource(2));
    DREXL_UnRequestResource(2);
}
static void SizeOfNonBlock() {
    int x = 0;
    DREXL_BlockSize(&x);
}

class CacheMisuse : public CacheTest, public ::testing::WithParamInterface<Misuse> {};

TEST_P(CacheMisuse, ShowsTheDrpBoxAndEnds) {
    Start();
    EXPECT_EXIT(GetParam().act(), ::testing::ExitedWithCode(kFatalExitCode), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CacheMisuse,
    ::testing::Values(Misuse{"ReleaseTwice", ReleaseTwice, "DRP Error: Block not requested"},
                      Misuse{"ReleaseInsideBlock", ReleaseInsideBlock, "DRP Error: Attempted to access non handle"},
                      Misuse{"ReleaseNull", ReleaseNull, "DRP Error: Attempted to access non handle"},
                      Misuse{"NewHandleSizeZero", NewHandleSizeZero, "DRP Error: Cannot allocate memory of size 0"},
                      Misuse{"RequestMissingHandle", RequestMissingHandle, "DRP Error: Memory not already allocated"},
                      Misuse{"RequestHandleSizeZero", RequestHandleSizeZero, "DRP Error: Cannot allocate memory of size 0"},
                      Misuse{"FreeEmptyHandle", FreeEmptyHandle, "DRP Error: Invalid return ID"},
                      Misuse{"SizeOfEmptyHandle", SizeOfEmptyHandle, "DRP Error: Memory not already allocated"},
                      Misuse{"SizeOfUnloadedResource", SizeOfUnloadedResource, "DRP Error: Memory not already allocated"},
                      Misuse{"FreeResourceBlock", FreeResourceBlock, "DRP Error: Type mismatch"},
                      Misuse{"ReleaseResourceUnrequested", ReleaseResourceUnrequested, "DRP Error: Block not requested"},
                      Misuse{"SizeOfNonBlock", SizeOfNonBlock, "DRP Error: Attempted to access non handle"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CacheNotStarted, UseBeforeStartIsTheNotInitializedFailure) {
    ResetCacheState();
    EXPECT_EXIT(DREXL_Alloc(8), ::testing::ExitedWithCode(kFatalExitCode), "DRP Error: DREXL is not initialized");
}

// ---- the budget ------------------------------------------------------------------------------

struct BudgetCase {
    uint64_t physical;
    int32_t minKB, maxKB;
    int expectedResult;
    int64_t expectedBudget;
};

class CacheBudget : public ::testing::TestWithParam<BudgetCase> {
protected:
    void TearDown() override { ResetCacheState(); }
};

TEST_P(CacheBudget, ComesFromPhysicalMemoryInSixtyFourBits) {
    ResetCacheState();
    const BudgetCase& c = GetParam();
    plat::SetPhysicalMemoryOverride(c.physical);
    ASSERT_EQ(DREXL_Init(c.minKB, c.maxKB, 64512, nullptr), c.expectedResult);
    if (c.expectedResult == 0) {
        EXPECT_EQ(DREXL_FreeBudget(), c.expectedBudget);
    }
}

constexpr uint64_t kOverhead = (64512 + 559288) * 16;
INSTANTIATE_TEST_SUITE_P(
    Cases, CacheBudget,
    ::testing::Values(
        // Plenty of memory: the maximum.
        BudgetCase{16ull << 30, 32768, 98304, 0, 98304 * 1024},
        // Just over 4 GB: a 32-bit count would wrap to a few MB and refuse to start.
        BudgetCase{(4ull << 30) + kOverhead + (1 << 20), 32768, 98304, 0, 98304 * 1024},
        // Between minimum and maximum: what is left after the bookkeeping.
        BudgetCase{kOverhead + (50ull << 20), 32768, 98304, 0, 50ll << 20},
        // Exactly the minimum starts; one byte less does not.
        BudgetCase{kOverhead + (32ull << 20), 32768, 98304, 0, 32ll << 20},
        BudgetCase{kOverhead + (32ull << 20) - 1, 32768, 98304, 1, 0},
        // Less physical memory than the bookkeeping.
        BudgetCase{1 << 20, 32768, 98304, 1, 0}));
