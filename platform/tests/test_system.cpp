// Machine facts and dynamic libraries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/system.h"

namespace {

// Checks the machine queries and the library loader against the running system: physical memory,
// large pages for the heap, symbols from the C math library and the processor's name. The memory
// override and the table of registered libraries last for the whole process, so the tests that set
// them also take them away again. Tests whose subject the machine may lack skip themselves.
TEST(PhysicalMemory, ReportsTheMachineOrTheOverride) {
    const uint64_t real = plat::TotalPhysicalMemory();
    EXPECT_GT(real, 64ull << 20);
    plat::SetPhysicalMemoryOverride(6ull << 30);  // past 32 bits
    EXPECT_EQ(plat::TotalPhysicalMemory(), 6ull << 30);
    // Zero is no size but takes the override away, so the real figure returns.
    plat::SetPhysicalMemoryOverride(0);
    EXPECT_EQ(plat::TotalPhysicalMemory(), real);
}

// The kernel's flags of the mapping that holds the address ("" when none does).
std::string MappingFlagsAt(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long low = 0, high = 0;
        // A mapping starts with a line such as "7f00-7f80 r--p", with the dash before the first
        // blank. A field line such as "AnonHugePages:" reads as hex A and then stops at the n,
        // giving 1 and not 2.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2 && line.find('-') < line.find(' ')) {
            // The end address is exclusive. The flag holds until the next mapping's first line, so
            // the VmFlags line found below belongs to the same mapping.
            inside = at >= low && at < high;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

TEST(LargePages, TheHeapReserveIsAdvisedWhereTheCallSaysSo) {
    const bool advised = plat::PreferLargePagesForHeap();
    EXPECT_EQ(plat::PreferLargePagesForHeap(), advised) << "a later call answers what the first did";
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_FALSE(advised) << "the sanitizer's allocator has no heap of the C library's to grow";
#endif
    if (!advised) GTEST_SKIP() << "no large pages for the heap here";
    // Small records taken after the call come from the advised reserve.
    std::unique_ptr<char[]> records[16];
    for (auto& r : records) {
        r = std::make_unique<char[]>(512);
        const std::string flags = MappingFlagsAt(r.get());
        ASSERT_FALSE(flags.empty());
        // The kernel writes "hg" for a mapping advised to use huge pages. The flags are two-letter
        // words set apart by blanks, hence the blank in the search.
        EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
    }
}

TEST(DynamicLibrary, FindsASymbolAndRefusesWhatIsMissing) {
    void* lib = plat::OpenLibrary("libm.so.6");
    ASSERT_NE(lib, nullptr);
    using CosFn = double (*)(double);
    auto cosine = reinterpret_cast<CosFn>(plat::FindSymbol(lib, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(plat::FindSymbol(lib, "no_such_symbol_here"), nullptr);
    plat::CloseLibrary(lib);
    // A missing library, a null name and a null handle are answered with null, and closing null
    // does nothing harmful.
    EXPECT_EQ(plat::OpenLibrary("libno-such-library.so"), nullptr);
    EXPECT_EQ(plat::OpenLibrary(nullptr), nullptr);
    EXPECT_EQ(plat::FindSymbol(nullptr, "cos"), nullptr);
    plat::CloseLibrary(nullptr);
}

// Two functions with different results, so a call through a symbol shows which table it came from.
int Seven() { return 7; }
int Eight() { return 8; }

TEST(DynamicLibrary, AnInProcessLibraryIsAnsweredBeforeTheSystemsLoader) {
    using Fn = int (*)();
    plat::RegisterLibrary("libm.so.6", {{"cos", reinterpret_cast<void*>(&Seven)}});
    void* first = plat::OpenLibrary("libm.so.6");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<Fn>(plat::FindSymbol(first, "cos"))(), 7);
    // The registered table hides the system library completely: a name it lacks is not looked up
    // in the real one.
    EXPECT_EQ(plat::FindSymbol(first, "sin"), nullptr);
    // A new table for the name: handles opened before keep their own.
    plat::RegisterLibrary("libm.so.6", {{"cos", reinterpret_cast<void*>(&Eight)}});
    void* second = plat::OpenLibrary("libm.so.6");
    EXPECT_EQ(reinterpret_cast<Fn>(plat::FindSymbol(second, "cos"))(), 8);
    EXPECT_EQ(reinterpret_cast<Fn>(plat::FindSymbol(first, "cos"))(), 7);
    plat::CloseLibrary(first);
    plat::CloseLibrary(second);
    // Unregistering gives the name back to the system's loader, so "sin" is found again below.
    plat::UnregisterLibrary("libm.so.6");
    void* real = plat::OpenLibrary("libm.so.6");
    ASSERT_NE(real, nullptr);
    EXPECT_NE(plat::FindSymbol(real, "sin"), nullptr);
    plat::CloseLibrary(real);
}

TEST(Processor, NameHasNoSurroundingBlanks) {
    const std::string name = plat::ProcessorName();
    if (name.empty()) GTEST_SKIP() << "no processor name on this machine";
    EXPECT_NE(name.front(), ' ');
    EXPECT_NE(name.back(), ' ');
    // A NUL inside would mean the length counts bytes past the end of the text.
    EXPECT_EQ(name.find('\0'), std::string::npos);
}

}  // namespace
