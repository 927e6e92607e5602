#pragma once
// The texture archive index's rules over any resource lock and release, so that they can be
// exercised without archives. The host services run them over the block cache.
#include <cstdint>

// Entries of the index: one per 16-bit texture entry number.
constexpr uint32_t kTextureIndexEntries = 0x10000;
// Index byte of an entry whose archive is not known yet.
constexpr uint8_t kTextureArchiveUnknown = 0xFF;

// The resource lock and release that the index rules run over.
struct TextureLockOps {
    void* (*request)(uint32_t id);
    bool (*unrequest)(uint32_t id);
};

// LockIndexedTexture's rule over index (may be null: then the id is requested unchanged).
void* LockTextureThroughIndex(uint8_t* index, uint32_t id, const TextureLockOps& ops);
// UnlockIndexedTexture's rule over index (may be null).
bool UnlockTextureThroughIndex(const uint8_t* index, uint32_t id, const TextureLockOps& ops);
