// The DREXL memory-block cache: dynamic blocks by handle or pointer and resource blocks loaded
// from the archives, all charged to one budget; unrequested resources are purged oldest first,
// with a second chance for those requested since the purge last looked at them.
#include "foundation/drexl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "foundation/archive.h"
#include "foundation/errors.h"
#include "platform/system.h"

const char* const kGameArchiveList[] = {"quorvane.dx", "language.dx", "p8.dx", "565main.dx",
                                        "565sw.dx",    "1555.dx",     nullptr};

namespace {

enum BlockKind : uint8_t { kDynamic = 0, kResource = 1 };

constexpr int kMaxRequests = 128;
// Bytes of bookkeeping charged per slot, and the fixed overhead in slots, at start.
constexpr int64_t kSlotOverheadBytes = 16;
constexpr int64_t kFixedOverheadSlots = 559288;

// One slot of the table (the handles, then one per archive entry). A slot holds a block exactly
// when data is set: no block of size 0 is ever made. The memory is the block's own allocation
// and its size is what the budget was charged.
struct Slot {
    void* data = nullptr;
    int32_t size = 0;
    int16_t requests = 0;
    // Only resources are purged, so only their slots keep the second-chance mark.
    uint8_t recentlyUsed = 0;
    uint8_t kind = kDynamic;
};
static_assert(sizeof(Slot) == 16, "four slots a cache line");

// Block address -> slot, by open addressing with linear probing. A removal shifts the rest of
// its run back, so lookups never wade through tombstones.
class AddressIndex {
public:
    int32_t Find(const void* key) const {
        if (!key || cells_.empty()) return -1;
        for (size_t i = Home(key);; i = (i + 1) & mask_) {
            if (cells_[i].key == key) return cells_[i].slot;
            if (!cells_[i].key) return -1;
        }
    }
    void Insert(const void* key, int32_t slot) {
        if ((count_ + 1) * 2 > cells_.size()) Grow();
        size_t i = Home(key);
        while (cells_[i].key && cells_[i].key != key) i = (i + 1) & mask_;
        if (!cells_[i].key) ++count_;
        cells_[i] = {key, slot};
    }
    void Erase(const void* key) {
        if (!key || cells_.empty()) return;
        size_t i = Home(key);
        while (cells_[i].key != key) {
            if (!cells_[i].key) return;
            i = (i + 1) & mask_;
        }
        for (size_t j = (i + 1) & mask_; cells_[j].key; j = (j + 1) & mask_) {
            // The cell at j may fill the hole at i unless its home lies cyclically in (i, j].
            const size_t fromHome = (j - Home(cells_[j].key)) & mask_;
            if (fromHome >= ((j - i) & mask_)) {
                cells_[i] = cells_[j];
                i = j;
            }
        }
        cells_[i] = {};
        --count_;
    }
    void Clear() {
        cells_.clear();
        cells_.shrink_to_fit();
        count_ = 0;
        mask_ = 0;
    }

private:
    struct Cell {
        const void* key = nullptr;
        int32_t slot = 0;
    };
    size_t Home(const void* key) const {
        uint64_t x = reinterpret_cast<uintptr_t>(key);
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        return static_cast<size_t>(x) & mask_;
    }
    void Grow() {
        std::vector<Cell> old;
        old.swap(cells_);
        cells_.assign(std::max<size_t>(64, old.size() * 2), Cell{});
        mask_ = cells_.size() - 1;
        count_ = 0;
        for (const Cell& cell : old)
            if (cell.key) Insert(cell.key, cell.slot);
    }
    std::vector<Cell> cells_;
    size_t count_ = 0;
    size_t mask_ = 0;
};

// What every call reads: plain data, constant-initialised, so no guard is tested on the way.
struct Hot {
    bool started;
    Slot* table;
    int32_t handles;
    // Slots found by address lately, by a few bits of the address: a lock released after others
    // were taken meanwhile is found without the address index. An entry is right exactly when
    // its slot's data is the address asked for, so freeing a block needs no clean-up here.
    static constexpr int kRecent = 64;
    Slot* recent[kRecent];
    // Resource ids requested lately and their slots, by a few bits of the id. The slot of an id
    // is fixed from start to shutdown, and the block is there exactly when the slot's data is set.
    static constexpr int kKnownIds = 32;
    struct KnownId {
        uint32_t id;
        Slot* slot;
    };
    KnownId known[kKnownIds];
    int32_t entries;
    int32_t resourceBase;
};
constinit Hot g_hot{};

struct Cache {
    std::vector<Slot> table;
    AddressIndex byAddress;
    std::deque<int32_t> purgeList;
    int64_t freeBudget = 0;
    int64_t purgeThreshold = 0;
    int64_t purgeTarget = 0;
    int32_t cursor = 0;
    DrexlSystemAlloc alloc = nullptr;
    DrexlSystemFree release = nullptr;
};

Cache& C() {
    static Cache c;
    return c;
}

size_t RecentSlot(const void* data) { return (reinterpret_cast<uintptr_t>(data) >> 4) % Hot::kRecent; }

size_t KnownIdSlot(uint32_t id) { return (id * 0x9E3779B1u) >> 27; }
static_assert(Hot::kKnownIds == 32, "KnownIdSlot keeps five bits");

void ForgetRecent() {
    for (Slot*& s : g_hot.recent) s = nullptr;
    for (Hot::KnownId& k : g_hot.known) k = {0, nullptr};
}

[[gnu::always_inline]] inline void RequireStarted() {
    if (!g_hot.started) [[unlikely]]
        ShowDRPError(kDrpNotInit);
}

int32_t SlotIndex(const Slot* s) { return static_cast<int32_t>(s - g_hot.table); }

void* SystemAlloc(size_t bytes) { return C().alloc ? C().alloc(bytes) : std::malloc(bytes); }

void SystemFree(void* memory) {
    if (C().release) C().release(memory);
    else std::free(memory);
}

// Gives a block's memory back and empties its slot.
void ReleaseBlock(Slot* b) {
    Cache& c = C();
    c.byAddress.Erase(b->data);
    SystemFree(b->data);
    c.freeBudget += b->size;
    *b = Slot{};
}

void Purge(bool forced) {
    Cache& c = C();
    size_t steps = 2 * c.purgeList.size();
    while (!c.purgeList.empty() && steps > 0) {
        if (!forced && c.freeBudget >= c.purgeTarget) break;
        const int32_t slot = c.purgeList.front();
        c.purgeList.pop_front();
        Slot* b = &g_hot.table[slot];
        if (!b->data) continue;
        --steps;
        if (b->requests == 0 && !b->recentlyUsed) {
            ReleaseBlock(b);
        } else {
            if (b->requests == 0) b->recentlyUsed = 0;  // second chance
            c.purgeList.push_back(slot);
        }
    }
}

[[gnu::noinline]] Slot* AllocateBlock(int32_t slot, int32_t size, uint8_t kind) {
    Cache& c = C();
    if (c.freeBudget < c.purgeThreshold) Purge(false);
    void* mem = size > 0 ? SystemAlloc(static_cast<size_t>(size)) : nullptr;
    if (!mem) {
        Purge(true);
        mem = size > 0 ? SystemAlloc(static_cast<size_t>(size)) : nullptr;
        if (!mem) ShowDRPError(kDrpNoPurge);
    }
    Slot* b = &g_hot.table[slot];
    b->data = mem;
    b->size = size;
    c.freeBudget -= size;
    b->requests = 0;
    b->recentlyUsed = 0;
    b->kind = kind;
    c.byAddress.Insert(mem, slot);
    if (kind == kResource) c.purgeList.push_back(slot);
    return b;
}

// One more request of a block; the fatal overflow past the limit.
[[gnu::always_inline]] inline void* Request(Slot* b) {
    if (++b->requests > kMaxRequests) [[unlikely]]
        ShowDRPError(kDrpRequestOverflow);
    g_hot.recent[RecentSlot(b->data)] = b;
    return b->data;
}

[[gnu::noinline]] Slot* FindBlockByIndex(const void* data) {
    const int32_t slot = C().byAddress.Find(data);
    if (slot < 0) ShowDRPError(kDrpNonHandle);
    return &g_hot.table[slot];
}

// The slot of the block that begins exactly at data; the non-handle failure when none does.
[[gnu::always_inline]] inline Slot* FindBlock(const void* data) {
    if (Slot* r = g_hot.recent[RecentSlot(data)]; r && data && r->data == data) [[likely]]
        return r;
    return FindBlockByIndex(data);
}

// The resource slot of an id, or -1 when the id is out of range.
int32_t ResourceSlot(uint32_t id) {
    int32_t global;
    if (!ResourceGlobalIndex(id, &global) || global >= g_hot.entries) return -1;
    return g_hot.resourceBase + global;
}

// The slot of a resource, loaded from its archive when it is not in memory; null when it is
// absent with bit 31 or empty.
[[gnu::noinline]] Slot* LoadResource(uint32_t id) {
    const int32_t slot = ResourceSlot(id);
    if (slot < 0) {
        if (id & kResMayBeMissing) return nullptr;
        ReportMissingResource();
    }
    Slot* b = &g_hot.table[slot];
    if (!b->data) {
        const uint32_t size = DREXL_GetSize(id);
        if (size == 0) return nullptr;  // absent with bit 31, or an empty entry
        b = AllocateBlock(slot, static_cast<int32_t>(size), kResource);
        b->requests = 1;  // nothing may purge it while it is read
        ReadResourceData(id, b->data);
        b->requests = 0;
    }
    if (b->kind != kResource) ShowDRPError(kDrpTypeMismatch);
    g_hot.known[KnownIdSlot(id)] = {id, b};
    return b;
}

int32_t FindFreeHandle() {
    Cache& c = C();
    const int32_t handles = g_hot.handles;
    if (c.cursor <= 0) c.cursor = handles - 1;
    const int32_t start = c.cursor;
    for (int32_t s = start; s >= 1; --s) {
        if (!g_hot.table[s].data) {
            c.cursor = s - 1;
            return s;
        }
    }
    if (start != handles - 1) {
        for (int32_t s = handles - 1; s >= 1; --s) {
            if (!g_hot.table[s].data) {
                c.cursor = s - 1;
                return s;
            }
        }
    }
    ShowDRPError(kDrpNoHandles);
}

// A dynamic handle's slot (maybe empty); handles beyond the handle range are not handles.
[[gnu::always_inline]] inline Slot* HandleSlot(uint16_t handle, int failure) {
    if (handle >= g_hot.handles) [[unlikely]]
        ShowDRPError(failure);
    return &g_hot.table[handle];
}

void* NewDynamic(uint16_t* handleOut, int32_t size) {
    RequireStarted();
    const int32_t h = FindFreeHandle();
    if (handleOut) *handleOut = static_cast<uint16_t>(h);
    if (size == 0) ShowDRPError(kDrpSizeZero);
    if (size == kDrexlMustExist) ShowDRPError(kDrpNotAllocated);
    return Request(AllocateBlock(h, size, kDynamic));
}

}  // namespace

int DREXL_Init(int32_t minKB, int32_t maxKB, int32_t handles, const char* const* archives) {
    Cache& c = C();
    if (g_hot.started) ShowDRPError(kDrpInitTwice);
    int32_t entries = 0;
    if (archives && OpenArchives(archives, &entries) != 0) return 2;
    if (handles < 1) handles = 1;
    if (handles > 65535) handles = 65535;

    // 64-bit arithmetic: machines have more memory than a 32-bit count can hold.
    const int64_t physical = static_cast<int64_t>(std::min<uint64_t>(plat::TotalPhysicalMemory(), INT64_MAX / 2));
    int64_t budget = physical - (int64_t(handles) + entries + kFixedOverheadSlots) * kSlotOverheadBytes;
    if (budget < int64_t(minKB) * 1024) return 1;
    if (int64_t(maxKB) * 1024 < budget) budget = int64_t(maxKB) * 1024;

    c.table.assign(size_t(handles) + size_t(entries), Slot{});
    c.byAddress.Clear();
    c.purgeList.clear();
    c.freeBudget = budget;
    c.purgeThreshold = budget / 2;
    c.purgeTarget = budget * 3 / 4;
    c.cursor = handles - 1;
    g_hot.entries = entries;
    g_hot.resourceBase = handles;
    g_hot.table = c.table.data();
    g_hot.handles = handles;
    ForgetRecent();
    g_hot.started = true;
    return 0;
}

void DREXL_Shutdown() {
    Cache& c = C();
    if (!g_hot.started) return;
    g_hot.started = false;
    for (Slot& b : c.table) {
        if (!b.data) continue;
        SystemFree(b.data);
        c.freeBudget += b.size;
    }
    c.table.clear();
    c.table.shrink_to_fit();
    c.purgeList.clear();
    c.byAddress.Clear();
    g_hot.table = nullptr;
    g_hot.handles = 0;
    g_hot.entries = 0;
    ForgetRecent();
}

bool DREXL_IsStarted() { return g_hot.started; }

void* DREXL_RequestResource(uint32_t id) {
    RequireStarted();
    const Hot::KnownId& known = g_hot.known[KnownIdSlot(id)];
    Slot* b = known.slot;
    if (!b || known.id != id || !b->data) [[unlikely]] {
        b = LoadResource(id);
        if (!b) return nullptr;
    }
    b->recentlyUsed = 1;
    return Request(b);
}

void DREXL_UnRequest(const void* data) {
    RequireStarted();
    Slot* b = FindBlock(data);
    if (--b->requests < 0) [[unlikely]]
        ShowDRPError(kDrpNotRequested);
}

bool DREXL_UnRequestResource(uint32_t id) {
    RequireStarted();
    const int32_t slot = ResourceSlot(id);
    if (slot < 0) return false;
    Slot* b = &g_hot.table[slot];
    if (!b->data) return false;
    if (b->kind != kResource) ShowDRPError(kDrpTypeMismatch);
    if (--b->requests < 0) ShowDRPError(kDrpNotRequested);
    return true;
}

void* DREXL_NewHandle(uint16_t* handleOut, int32_t size) { return NewDynamic(handleOut, size); }

void* DREXL_Alloc(int32_t size) { return NewDynamic(nullptr, size); }

void* DREXL_RequestHandle(uint16_t handle, int32_t size) {
    RequireStarted();
    if (size == 0) [[unlikely]]
        ShowDRPError(kDrpSizeZero);
    Slot* b = HandleSlot(handle, kDrpInvalidReturn);
    if (!b->data) [[unlikely]] {
        if (size == kDrexlMustExist) ShowDRPError(kDrpNotAllocated);
        b = AllocateBlock(handle, size, kDynamic);
    }
    return Request(b);
}

void DREXL_FreeHandle(uint16_t handle) {
    RequireStarted();
    Slot* b = HandleSlot(handle, kDrpInvalidReturn);
    if (!b->data) ShowDRPError(kDrpInvalidReturn);
    if (b->kind == kResource) ShowDRPError(kDrpTypeMismatch);
    ReleaseBlock(b);
}

void DREXL_Free(void* data) {
    RequireStarted();
    Slot* b = FindBlock(data);
    if (b->kind == kResource) ShowDRPError(kDrpTypeMismatch);
    ReleaseBlock(b);
}

int32_t DREXL_HandleOf(const void* data) {
    RequireStarted();
    return SlotIndex(FindBlock(data));
}

int32_t DREXL_HandleSize(uint16_t handle) {
    RequireStarted();
    const Slot* b = HandleSlot(handle, kDrpNotAllocated);
    if (!b->data) [[unlikely]]
        ShowDRPError(kDrpNotAllocated);
    return b->size;
}

int32_t DREXL_ResourceSize(uint32_t id) {
    RequireStarted();
    const int32_t slot = ResourceSlot(id);
    const Slot* b = slot < 0 ? nullptr : &g_hot.table[slot];
    if (!b || !b->data) ShowDRPError(kDrpNotAllocated);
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
    if (!g_hot.started) return false;
    const int32_t slot = ResourceSlot(id);
    return slot >= 0 && g_hot.table[slot].data != nullptr;
}

int DREXL_RequestCount(const void* data) {
    const int32_t slot = C().byAddress.Find(data);
    return slot < 0 ? -1 : g_hot.table[slot].requests;
}

void DREXL_SetSystemAllocator(DrexlSystemAlloc alloc, DrexlSystemFree release) {
    C().alloc = alloc;
    C().release = release;
}
