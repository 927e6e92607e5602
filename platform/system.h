#pragma once
// Machine facts and dynamic libraries.
#include <cstdint>
#include <string>

namespace plat {

// Total physical memory in bytes. A test may override the figure (0 removes the override).
uint64_t TotalPhysicalMemory();
void SetPhysicalMemoryOverride(uint64_t bytes);

// Dynamic libraries: null when the library or symbol is missing.
void* OpenLibrary(const char* name);
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);

// The processor's brand text (empty when unknown).
std::string ProcessorName();

}  // namespace plat
