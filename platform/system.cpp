// Machine facts and dynamic libraries.
#include "platform/system.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace plat {
namespace {

uint64_t g_memoryOverride = 0;

// An in-process library's table. Tables are never freed, so a handle stays valid after its
// name is registered again or removed, and the registry outlives every static destructor that
// might still close a library.
struct InProcessLibrary {
    std::vector<LibrarySymbol> symbols;
};
std::map<std::string, InProcessLibrary*>& Registry() {
    static auto& registry = *new std::map<std::string, InProcessLibrary*>;
    return registry;
}
// Every table made, which also keeps them reachable.
std::set<const void*>& InProcessHandles() {
    static auto& handles = *new std::set<const void*>;
    return handles;
}

#if defined(__GLIBC__)
// The lowest address of the process's heap as the kernel lists it, else `otherwise`.
uintptr_t HeapStart(uintptr_t otherwise) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    uintptr_t low = otherwise;
    while (std::getline(maps, line)) {
        if (line.size() < 6 || line.compare(line.size() - 6, 6, "[heap]") != 0) continue;
        const uintptr_t start = std::strtoull(line.c_str(), nullptr, 16);
        if (start != 0 && start < low) low = start;
    }
    return low;
}
#endif

// Grows the C library's main heap by at least `reserve` and advises the whole heap for large
// pages. The allocator grows its heap by what a request needs plus the top pad, and trims back
// to the pad, so with the pad at the reserve one growth makes the whole reserve and it stays.
bool GrowHeapWithLargePages(size_t reserve) {
#if defined(__GLIBC__)
    if (reserve == 0 || reserve > size_t{1} << 30) return false;
    const int pad = static_cast<int>(reserve);
    if (mallopt(M_TOP_PAD, pad) != 1) return false;
    char* const before = static_cast<char*>(sbrk(0));
    if (before == reinterpret_cast<char*>(-1)) return false;
    // Requests below the map threshold come from the heap: take them until the heap grows. A
    // replaced allocator (a sanitizer, a memory checker) never moves the break, so this is
    // bounded, and what it took goes back at once.
    constexpr size_t kStep = 64 << 10;
    constexpr int kMostSteps = 64;
    void* taken[kMostSteps] = {};
    int count = 0;
    char* after = before;
    while (count < kMostSteps && after == before) {
        taken[count] = std::malloc(kStep);
        if (!taken[count]) break;
        ++count;
        after = static_cast<char*>(sbrk(0));
    }
    for (int i = count; i-- > 0;) std::free(taken[i]);
    if (after == before) return false;
    // Giving those back trims the heap to the pad: advise what is left.
    after = static_cast<char*>(sbrk(0));
    if (after == reinterpret_cast<char*>(-1) || after - before < static_cast<std::ptrdiff_t>(reserve / 2)) return false;
    // The whole heap, what it held before the growth too: later small requests are served from
    // its free space first.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (HeapStart(reinterpret_cast<uintptr_t>(before)) + page - 1) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(after) & ~(page - 1);
    if (end <= start) return false;
    return madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0;
#else
    (void)reserve;
    return false;
#endif
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

}  // namespace

uint64_t TotalPhysicalMemory() {
    if (g_memoryOverride) return g_memoryOverride;
    struct sysinfo si{};
    if (::sysinfo(&si) == 0) return static_cast<uint64_t>(si.totalram) * si.mem_unit;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    return (pages > 0 && pageSize > 0) ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

void SetPhysicalMemoryOverride(uint64_t bytes) { g_memoryOverride = bytes; }

void RegisterLibrary(const std::string& name, std::vector<LibrarySymbol> symbols) {
    auto* lib = new InProcessLibrary{std::move(symbols)};
    InProcessHandles().insert(lib);
    Registry()[name] = lib;
}

void UnregisterLibrary(const std::string& name) { Registry().erase(name); }

void* OpenLibrary(const char* name) {
    if (!name || !name[0]) return nullptr;
    auto it = Registry().find(name);
    if (it != Registry().end()) return it->second;
    return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(void* library, const char* name) {
    if (!library || !name) return nullptr;
    if (InProcessHandles().count(library)) {
        for (const LibrarySymbol& s : static_cast<InProcessLibrary*>(library)->symbols)
            if (s.name == name) return s.address;
        return nullptr;
    }
    return ::dlsym(library, name);
}

void CloseLibrary(void* library) {
    if (library && !InProcessHandles().count(library)) ::dlclose(library);
}

bool PreferLargePagesForHeap(size_t reserve) {
    static const bool advised = GrowHeapWithLargePages(reserve);
    return advised;
}

std::string ProcessorName() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int top = __get_cpuid_max(0x80000000u, nullptr);
    if (top >= 0x80000004u) {
        unsigned int regs[12] = {};
        for (unsigned int i = 0; i < 3; ++i)
            __get_cpuid(0x80000002u + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
        char brand[49] = {};
        std::memcpy(brand, regs, 48);
        const std::string name = Trim(brand);
        if (!name.empty()) return name;
    }
#endif
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) return Trim(line.substr(colon + 1));
        }
    }
    return {};
}

bool ProcessorId(uint32_t leaf, uint32_t regs[4]) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(leaf, &a, &b, &c, &d)) return false;
    regs[0] = a, regs[1] = b, regs[2] = c, regs[3] = d;
    return true;
#else
    (void)leaf;
    return false;
#endif
}

}  // namespace plat
