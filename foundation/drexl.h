#pragma once
// The DREXL memory-block cache and the resource archives under it. Every bulk allocation and
// every loaded resource is a block of this cache, locked (requested) around use.
#include <cstddef>
#include <cstdint>

// Resource ids: entry in bits 0..15, archive in bits 16..30, bit 31 "may be missing".
constexpr uint32_t kResMayBeMissing = 0x80000000u;
constexpr uint32_t ResourceId(uint32_t archive, uint32_t entry, bool mayBeMissing = false) {
    return (archive << 16) | (entry & 0xFFFFu) | (mayBeMissing ? kResMayBeMissing : 0u);
}
constexpr uint32_t ResourceArchive(uint32_t id) { return (id >> 16) & 0x7FFFu; }
constexpr uint32_t ResourceEntry(uint32_t id) { return id & 0xFFFFu; }

// The archive numbers of the fixed archive list.
enum : uint32_t {
    kArchiveGame = 0,      // quorvane.dx
    kArchiveLanguage = 1,  // language.dx
    kArchiveP8 = 2,        // p8.dx
    kArchive565Main = 3,   // 565main.dx
    kArchive565Sw = 4,     // 565sw.dx
    kArchive1555 = 5,      // 1555.dx
};

// The game's archive list, in archive-number order, ending with null. Names are looked up in
// the data folder.
extern const char* const kGameArchiveList[];

// Cache failure codes (texts in errors.h's ShowDRPError table).
enum DrpCode : int {
    kDrpNoPurge = 0, kDrpNonHandle = 1, kDrpNotRequested = 2, kDrpSizeZero = 3,
    kDrpNotAllocated = 4, kDrpRequestOverflow = 5, kDrpNoHandles = 6, kDrpInvalidReturn = 7,
    kDrpInitTwice = 8, kDrpNotInit = 9, kDrpReadFailed = 10, kDrpCannotResize = 11,
    kDrpTypeMismatch = 12, kDrpNotImplemented = 14,
};

// Size passed to DREXL_RequestHandle meaning "the block must already exist".
constexpr int32_t kDrexlMustExist = 0x7FFFFFFF;

// 0 started, 1 not enough memory, 2 the archives cannot be opened. archives may be null.
int DREXL_Init(int32_t minKB, int32_t maxKB, int32_t handles, const char* const* archives);
void DREXL_Shutdown();
bool DREXL_IsStarted();

void* DREXL_RequestResource(uint32_t id);
void DREXL_UnRequest(const void* data);
bool DREXL_UnRequestResource(uint32_t id);
void* DREXL_NewHandle(uint16_t* handleOut, int32_t size);
void* DREXL_RequestHandle(uint16_t handle, int32_t size);
void* DREXL_Alloc(int32_t size);
void DREXL_FreeHandle(uint16_t handle);
void DREXL_Free(void* data);
int32_t DREXL_HandleOf(const void* data);
int32_t DREXL_HandleSize(uint16_t handle);
int32_t DREXL_ResourceSize(uint32_t id);
int32_t DREXL_BlockSize(const void* data);
int DREXL_ResourceExists(uint32_t id);
// Unpacked size of an archive entry (0 when absent and bit 31 set; fatal when absent otherwise).
uint32_t DREXL_GetSize(uint32_t id);

// Typed convenience: request a resource as T (null when absent with bit 31).
template <class T> T* RequestResourceAs(uint32_t id) { return static_cast<T*>(DREXL_RequestResource(id)); }

// ---- Introspection and seams for tests and tools ----
// Bytes of the budget not yet charged (negative when over budget).
int64_t DREXL_FreeBudget();
// Whether a resource's block is loaded (without requesting it).
bool DREXL_IsLoaded(uint32_t id);
// The request count of the block beginning at data (-1 when there is none).
int DREXL_RequestCount(const void* data);
// The system allocation behind every block and its release (null restores malloc / free); the
// allocator may return null to refuse.
using DrexlSystemAlloc = void* (*)(size_t bytes);
using DrexlSystemFree = void (*)(void* memory);
void DREXL_SetSystemAllocator(DrexlSystemAlloc alloc, DrexlSystemFree release = nullptr);
