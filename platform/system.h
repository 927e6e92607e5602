#pragma once
// Machine facts and dynamic libraries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Total physical memory in bytes. A test may override the figure (0 removes the override).
uint64_t TotalPhysicalMemory();
void SetPhysicalMemoryOverride(uint64_t bytes);

// Dynamic libraries: null when the library or symbol is missing. A name registered as an
// in-process library is answered from its table before the system's loader is tried.
void* OpenLibrary(const char* name);
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);

// An in-process library: symbol names bound to functions of this program.
struct LibrarySymbol {
    std::string name;
    void* address;
};
// Registers name (replacing an earlier table of that name); handles opened before keep
// answering from the table they were opened with.
void RegisterLibrary(const std::string& name, std::vector<LibrarySymbol> symbols);
// Removes the registration: OpenLibrary of name then goes to the system's loader.
void UnregisterLibrary(const std::string& name);

// Backs the main heap with large (2 MiB) pages where the system allows it. A game world lives
// in many small allocations (objects, records, registries) spread over tens of MiB; with 4 KiB
// pages a tick over a large world spends much of its time translating addresses. The heap is
// grown once by `reserve` bytes of address space (memory is taken only as it is touched) and the
// kernel asked for large pages there; trimming keeps that reserve. True when the reserve is in
// place and advised; false where the allocator is not the C library's heap (a sanitizer, a memory
// checker) or the system refuses, which changes nothing else. Call it once, early; later calls
// answer what the first did.
bool PreferLargePagesForHeap(size_t reserve = size_t{128} << 20);

// The processor's brand text (empty when unknown).
std::string ProcessorName();

// The processor's identification registers (eax, ebx, ecx, edx) of a leaf; false on a processor
// that has no such leaf or no identification instruction.
bool ProcessorId(uint32_t leaf, uint32_t regs[4]);

}  // namespace plat
