#pragma once
// The engine's host services: its error report, its blocks in the memory-block cache, and the
// texture archive index through which the Glide device finds each texture's archive once.
// The render device's open failure report (ReportRenderDeviceError) is foundation/errors.h's.
#include <cstdint>

// Formats the message (cut to 256 bytes including the closing zero) and ends the program
// through FatalError with the caption naming the reporting operation. Never returns.
[[noreturn]] void ReportEngineError(const char* caption, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A new locked dynamic block of size bytes; freed by its pointer. Null means out of memory.
void* AllocEngineBlock(int32_t size);
// Frees a block made by AllocEngineBlock.
void FreeEngineBlock(void* block);
// Frees the dynamic block of a handle.
void FreeEngineHandle(uint16_t handle);
// Releases one lock of the block at pointer and returns its handle; the block stays allocated.
uint16_t UnlockEngineBlock(void* block);
// Locks the block of a handle that must already exist.
void* LockEngineHandle(uint16_t handle);

// Allocates the texture archive index (one byte per texture entry, 0xFF = not yet known).
void AllocTextureArchiveIndex();
// Frees the index; nothing when there is none.
void FreeTextureArchiveIndex();
// The index, or null when there is none (for the Glide device's diagnostics and tests).
const uint8_t* TextureArchiveIndex();

// Locks a texture resource (archive in bits 16..30, entry in 0..15, bit 31 "may be missing").
// An entry whose archive the index knows is requested from that archive and must exist there;
// otherwise the id is requested as given and, when found, its archive is remembered.
void* LockIndexedTexture(uint32_t id);
// Releases one lock of the entry in the remembered archive (or by the given id when none is
// remembered); true when a loaded block was released.
bool UnlockIndexedTexture(uint32_t id);
