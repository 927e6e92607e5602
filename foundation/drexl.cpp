// The DREXL memory-block cache: dynamic blocks by handle or pointer and resource blocks loaded
// from the archives, all charged to one budget; unrequested resources are purged oldest first,
// with a second chance for those requested since the purge last looked at them.
#include "foundation/drexl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <new>
#include <vector>

#include "foundation/archive.h"
#include "foundation/errors.h"
#include "platform/system.h"

const char* const kGameArchiveList[] = {"quorvane.dx", "language.dx", "p8.dx", "565main.dx",
                                        "565sw.dx",    "1555.dx",     nullptr};

namespace {

enum BlockKind : int16_t { kDynamic = 0, kResource = 1 };

constexpr int kMaxRequests = 128;
// Bytes of bookkeeping charged per slot, and the fixed overhead in slots, at start.
constexpr int64_t kSlotOverheadBytes = 16;
constexpr int64_t kFixedOverheadSlots = 559288;

struct DREXLBlock {
    void* allocation = nullptr;
    void* data = nullptr;
    int32_t charged = 0;
    int32_t size = 0;
    int32_t index = 0;
    int16_t requests = 0;
    int16_t recentlyUsed = 0;
    int16_t kind = kDynamic;
};

struct Cache {
    bool started = false;
    std::vector<DREXLBlock*> table;
    std::map<const void*, DREXLBlock*> byAddress;
    std::deque<int32_t> purgeList;
    const void* lastAddress = nullptr;
    DREXLBlock* lastBlock = nullptr;
    // Blocks found by address lately, by a few bits of the address: a lock released after
    // another was taken meanwhile is found without the ordered map.
    static constexpr int kRecent = 16;
    DREXLBlock* recent[kRecent] = {};
    int64_t freeBudget = 0;
    int64_t purgeThreshold = 0;
    int64_t purgeTarget = 0;
    int32_t handles = 0;
    int32_t entries = 0;
    int32_t resourceBase = 0;
    int32_t cursor = 0;
    DrexlSystemAlloc alloc = nullptr;
    DrexlSystemFree release = nullptr;
};

// Reached by every call of the cache: kept inline.
[[gnu::always_inline]] inline Cache& C() {
    static Cache c;
    return c;
}

size_t RecentSlot(const void* data) { return (reinterpret_cast<uintptr_t>(data) >> 4) % Cache::kRecent; }

void ForgetRecent(Cache& c) {
    c.lastAddress = nullptr;
    c.lastBlock = nullptr;
    for (DREXLBlock*& b : c.recent) b = nullptr;
}

void RequireStarted() {
    if (!C().started) ShowDRPError(kDrpNotInit);
}

void* SystemAlloc(size_t bytes) { return C().alloc ? C().alloc(bytes) : std::malloc(bytes); }

void SystemFree(void* memory) {
    if (C().release) C().release(memory);
    else std::free(memory);
}

// Gives a block's memory back and empties its slot.
void ReleaseBlock(DREXLBlock* b) {
    Cache& c = C();
    c.byAddress.erase(b->data);
    SystemFree(b->allocation);
    c.freeBudget += b->charged;
    if (c.lastBlock == b) {
        c.lastBlock = nullptr;
        c.lastAddress = nullptr;
    }
    if (c.recent[RecentSlot(b->data)] == b) c.recent[RecentSlot(b->data)] = nullptr;
    c.table[b->index] = nullptr;
    delete b;
}

void Purge(bool forced) {
    Cache& c = C();
    size_t steps = 2 * c.purgeList.size();
    while (!c.purgeList.empty() && steps > 0) {
        if (!forced && c.freeBudget >= c.purgeTarget) break;
        const int32_t slot = c.purgeList.front();
        c.purgeList.pop_front();
        DREXLBlock* b = c.table[slot];
        if (!b) continue;
        --steps;
        if (b->requests == 0 && !b->recentlyUsed) {
            ReleaseBlock(b);
        } else {
            if (b->requests == 0) b->recentlyUsed = 0;  // second chance
            c.purgeList.push_back(slot);
        }
    }
}

DREXLBlock* AllocateBlock(int32_t slot, int32_t size, int16_t kind) {
    Cache& c = C();
    if (c.freeBudget < c.purgeThreshold) Purge(false);
    DREXLBlock* b = new (std::nothrow) DREXLBlock;
    if (!b) {
        Purge(true);
        b = new (std::nothrow) DREXLBlock;
        if (!b) ShowDRPError(kDrpNoPurge);
    }
    void* mem = size > 0 ? SystemAlloc(static_cast<size_t>(size)) : nullptr;
    if (!mem) {
        Purge(true);
        mem = size > 0 ? SystemAlloc(static_cast<size_t>(size)) : nullptr;
        if (!mem) {
            delete b;
            ShowDRPError(kDrpNoPurge);
        }
    }
    b->allocation = b->data = mem;
    b->charged = b->size = size;
    c.freeBudget -= size;
    b->index = slot;
    b->requests = 0;
    b->recentlyUsed = 0;
    b->kind = kind;
    c.table[slot] = b;
    c.byAddress[mem] = b;
    if (kind == kResource) c.purgeList.push_back(slot);
    return b;
}

void* RequestBlock(DREXLBlock* b, int16_t kind) {
    Cache& c = C();
    if (b->kind != kind) ShowDRPError(kDrpTypeMismatch);
    if (++b->requests > kMaxRequests) ShowDRPError(kDrpRequestOverflow);
    b->recentlyUsed = 1;
    c.lastAddress = b->data;
    c.lastBlock = b;
    c.recent[RecentSlot(b->data)] = b;
    return b->data;
}

// The block that begins exactly at data; the non-handle failure when none does.
DREXLBlock* FindBlock(const void* data) {
    Cache& c = C();
    if (data && data == c.lastAddress && c.lastBlock) return c.lastBlock;
    if (DREXLBlock* r = c.recent[RecentSlot(data)]; data && r && r->data == data) return r;
    auto it = c.byAddress.find(data);
    if (!data || it == c.byAddress.end()) ShowDRPError(kDrpNonHandle);
    return it->second;
}

// The resource slot of an id, or -1 when the id is out of range.
int32_t ResourceSlot(uint32_t id) {
    Cache& c = C();
    int32_t global;
    if (!ResourceGlobalIndex(id, &global) || global >= c.entries) return -1;
    return c.resourceBase + global;
}

int32_t FindFreeHandle() {
    Cache& c = C();
    if (c.cursor <= 0) c.cursor = c.handles - 1;
    const int32_t start = c.cursor;
    for (int32_t s = start; s >= 1; --s) {
        if (!c.table[s]) {
            c.cursor = s - 1;
            return s;
        }
    }
    if (start != c.handles - 1) {
        for (int32_t s = c.handles - 1; s >= 1; --s) {
            if (!c.table[s]) {
                c.cursor = s - 1;
                return s;
            }
        }
    }
    ShowDRPError(kDrpNoHandles);
}

// A dynamic handle's slot; handles beyond the handle range are not handles.
DREXLBlock* HandleBlock(uint16_t handle, int failure) {
    Cache& c = C();
    if (handle >= c.handles) ShowDRPError(failure);
    return c.table[handle];
}

void* NewDynamic(uint16_t* handleOut, int32_t size) {
    RequireStarted();
    const int32_t h = FindFreeHandle();
    if (handleOut) *handleOut = static_cast<uint16_t>(h);
    if (size == 0) ShowDRPError(kDrpSizeZero);
    if (size == kDrexlMustExist) ShowDRPError(kDrpNotAllocated);
    return RequestBlock(AllocateBlock(h, size, kDynamic), kDynamic);
}

}  // namespace

int DREXL_Init(int32_t minKB, int32_t maxKB, int32_t handles, const char* const* archives) {
    Cache& c = C();
    if (c.started) ShowDRPError(kDrpInitTwice);
    int32_t entries = 0;
    if (archives && OpenArchives(archives, &entries) != 0) return 2;
    if (handles < 1) handles = 1;
    if (handles > 65535) handles = 65535;

    // 64-bit arithmetic: machines have more memory than a 32-bit count can hold.
    const int64_t physical = static_cast<int64_t>(std::min<uint64_t>(plat::TotalPhysicalMemory(), INT64_MAX / 2));
    int64_t budget = physical - (int64_t(handles) + entries + kFixedOverheadSlots) * kSlotOverheadBytes;
    if (budget < int64_t(minKB) * 1024) return 1;
    if (int64_t(maxKB) * 1024 < budget) budget = int64_t(maxKB) * 1024;

    c.table.assign(size_t(handles) + size_t(entries), nullptr);
    c.byAddress.clear();
    c.purgeList.clear();
    c.freeBudget = budget;
    c.purgeThreshold = budget / 2;
    c.purgeTarget = budget * 3 / 4;
    c.handles = handles;
    c.entries = entries;
    c.resourceBase = handles;
    c.cursor = handles - 1;
    ForgetRecent(c);
    c.started = true;
    return 0;
}

void DREXL_Shutdown() {
    Cache& c = C();
    if (!c.started) return;
    c.started = false;
    for (DREXLBlock*& b : c.table) {
        if (!b) continue;
        SystemFree(b->allocation);
        c.freeBudget += b->charged;
        delete b;
        b = nullptr;
    }
    c.table.clear();
    c.table.shrink_to_fit();
    c.purgeList.clear();
    c.byAddress.clear();
    ForgetRecent(c);
}

bool DREXL_IsStarted() { return C().started; }

void* DREXL_RequestResource(uint32_t id) {
    RequireStarted();
    Cache& c = C();
    const int32_t slot = ResourceSlot(id);
    if (slot < 0) {
        if (id & kResMayBeMissing) return nullptr;
        ReportMissingResource();
    }
    DREXLBlock* b = c.table[slot];
    if (!b) {
        const uint32_t size = DREXL_GetSize(id);
        if (size == 0) return nullptr;  // absent with bit 31, or an empty entry
        b = AllocateBlock(slot, static_cast<int32_t>(size), kResource);
        b->requests = 1;  // nothing may purge it while it is read
        ReadResourceData(id, b->data);
        b->requests = 0;
    }
    return RequestBlock(b, kResource);
}

void DREXL_UnRequest(const void* data) {
    RequireStarted();
    DREXLBlock* b = FindBlock(data);
    if (--b->requests < 0) ShowDRPError(kDrpNotRequested);
}

bool DREXL_UnRequestResource(uint32_t id) {
    RequireStarted();
    const int32_t slot = ResourceSlot(id);
    if (slot < 0) return false;
    DREXLBlock* b = C().table[slot];
    if (!b) return false;
    if (b->kind != kResource) ShowDRPError(kDrpTypeMismatch);
    if (--b->requests < 0) ShowDRPError(kDrpNotRequested);
    return true;
}

void* DREXL_NewHandle(uint16_t* handleOut, int32_t size) { return NewDynamic(handleOut, size); }

void* DREXL_Alloc(int32_t size) { return NewDynamic(nullptr, size); }

void* DREXL_RequestHandle(uint16_t handle, int32_t size) {
    RequireStarted();
    if (size == 0) ShowDRPError(kDrpSizeZero);
    DREXLBlock* b = HandleBlock(handle, kDrpInvalidReturn);
    if (!b) {
        if (size == kDrexlMustExist) ShowDRPError(kDrpNotAllocated);
        b = AllocateBlock(handle, size, kDynamic);
    }
    return RequestBlock(b, kDynamic);
}

void DREXL_FreeHandle(uint16_t handle) {
    RequireStarted();
    DREXLBlock* b = HandleBlock(handle, kDrpInvalidReturn);
    if (!b) ShowDRPError(kDrpInvalidReturn);
    if (b->kind == kResource) ShowDRPError(kDrpTypeMismatch);
    ReleaseBlock(b);
}

void DREXL_Free(void* data) {
    RequireStarted();
    DREXLBlock* b = FindBlock(data);
    if (b->kind == kResource) ShowDRPError(kDrpTypeMismatch);
    ReleaseBlock(b);
}

int32_t DREXL_HandleOf(const void* data) {
    RequireStarted();
    return FindBlock(data)->index;
}

int32_t DREXL_HandleSize(uint16_t handle) {
    RequireStarted();
    DREXLBlock* b = HandleBlock(handle, kDrpNotAllocated);
    if (!b) ShowDRPError(kDrpNotAllocated);
    return b->size;
}

int32_t DREXL_ResourceSize(uint32_t id) {
    RequireStarted();
    const int32_t slot = ResourceSlot(id);
    DREXLBlock* b = slot < 0 ? nullptr : C().table[slot];
    if (!b) ShowDRPError(kDrpNotAllocated);
    return b->size;
}

int32_t DREXL_BlockSize(const void* data) {
    RequireStarted();
    return FindBlock(data)->size;
}

int DREXL_ResourceExists(uint32_t id) {
    void* p = DREXL_RequestResource(id | kResMayBeMissing);
    if (!p) return 0;
    DREXL_UnRequest(p);
    return 1;
}

int64_t DREXL_FreeBudget() { return C().freeBudget; }

bool DREXL_IsLoaded(uint32_t id) {
    if (!C().started) return false;
    const int32_t slot = ResourceSlot(id);
    return slot >= 0 && C().table[slot] != nullptr;
}

int DREXL_RequestCount(const void* data) {
    Cache& c = C();
    auto it = c.byAddress.find(data);
    return it == c.byAddress.end() ? -1 : it->second->requests;
}

void DREXL_SetSystemAllocator(DrexlSystemAlloc alloc, DrexlSystemFree release) {
    C().alloc = alloc;
    C().release = release;
}
