// Host services of the engine over the memory-block cache and the fatal reporter.
#include "engine/host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/texture_index.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"

// Gives the engine its fatal error report, its memory blocks and its texture locking, each as a
// thin layer over DREXL or FatalError. Blocks are known by pointer while locked and by handle in
// between. Texture requests pass through a byte index that remembers in which archive an entry was
// found, and unlocking consults the same index so that it releases the block that was locked.
void ReportEngineError(const char* caption, const char* format, ...) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    FatalError(text, caption);
}

void* AllocEngineBlock(int32_t size) {
    uint16_t handle = 0;
    return DREXL_NewHandle(&handle, size);
}

void FreeEngineBlock(void* block) { DREXL_Free(block); }

void FreeEngineHandle(uint16_t handle) { DREXL_FreeHandle(handle); }

uint16_t UnlockEngineBlock(void* block) {
    // The handle is looked up while the lock is still held, before the block is let go.
    uint16_t handle = uint16_t(DREXL_HandleOf(block));
    DREXL_UnRequest(block);
    return handle;
}

void* LockEngineHandle(uint16_t handle) { return DREXL_RequestHandle(handle, kDrexlMustExist); }

namespace {

// Null until AllocTextureArchiveIndex runs; locking then still works, using each id as given.
uint8_t* g_textureIndex = nullptr;

void* RequestThroughCache(uint32_t id) { return DREXL_RequestResource(id); }
bool UnrequestThroughCache(uint32_t id) { return DREXL_UnRequestResource(id); }
const TextureLockOps kCacheOps = {RequestThroughCache, UnrequestThroughCache};

}  // namespace

// A first successful lock of 0x00051234 stores 5 for entry 0x1234; a later lock of 0x00071234 is
// then sent to archive 5. A failed request stores nothing, so the next call tries its own id.
void* LockTextureThroughIndex(uint8_t* index, uint32_t id, const TextureLockOps& ops) {
    const uint32_t entry = ResourceEntry(id);
    if (index && index[entry] != kTextureArchiveUnknown)
        return ops.request(ResourceId(index[entry], entry));
    void* data = ops.request(id);
    // The cast drops bit 31, the "may be missing" flag, so 0x80051234 is also remembered as
    // archive 5.
    if (index && data) index[entry] = uint8_t(id >> 16);
    return data;
}

bool UnlockTextureThroughIndex(const uint8_t* index, uint32_t id, const TextureLockOps& ops) {
    const uint32_t entry = ResourceEntry(id);
    if (index && index[entry] != kTextureArchiveUnknown)
        return ops.unrequest(ResourceId(index[entry], entry));
    return ops.unrequest(id);
}

// A repeated call keeps the buffer but forgets the archives learned so far.
void AllocTextureArchiveIndex() {
    if (!g_textureIndex) g_textureIndex = static_cast<uint8_t*>(DREXL_Alloc(int32_t(kTextureIndexEntries)));
    std::memset(g_textureIndex, kTextureArchiveUnknown, kTextureIndexEntries);
}

void FreeTextureArchiveIndex() {
    if (!g_textureIndex) return;
    DREXL_Free(g_textureIndex);
    g_textureIndex = nullptr;
}

const uint8_t* TextureArchiveIndex() { return g_textureIndex; }

void* LockIndexedTexture(uint32_t id) { return LockTextureThroughIndex(g_textureIndex, id, kCacheOps); }

bool UnlockIndexedTexture(uint32_t id) { return UnlockTextureThroughIndex(g_textureIndex, id, kCacheOps); }
