#pragma once
// Test helpers for the archives and the block cache: a temporary data folder that
// QUORVANE_DATA points at while it lives, archives written into it, and a cache started with a
// chosen budget.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "foundation/drexl.h"
#include "platform/files.h"
#include "platform/system.h"

using Bytes = std::vector<uint8_t>;

class TempDataFolder {
public:
    TempDataFolder() {
        char tmpl[] = "/tmp/qv-data-XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        dir_ = made ? made : "/tmp";
        if (const char* old = getenv("QUORVANE_DATA")) old_ = old, hadOld_ = true;
        setenv("QUORVANE_DATA", dir_.c_str(), 1);
        plat::ResetFolders();
    }
    ~TempDataFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        if (hadOld_) setenv("QUORVANE_DATA", old_.c_str(), 1);
        else unsetenv("QUORVANE_DATA");
        plat::ResetFolders();
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    void WriteFile(const std::string& name, const Bytes& bytes) const {
        ASSERT_TRUE(plat::WriteFileAtomic(Path(name), bytes.data(), bytes.size()));
    }
    // An archive of numbered entries, each packed when that makes it smaller (or all raw).
    void WriteArchive(const std::string& name, const std::map<uint32_t, Bytes>& entries, bool pack = true) const {
        ArchiveWriter w;
        ASSERT_TRUE(w.Open(Path(name))) << w.Error();
        for (const auto& [n, data] : entries) ASSERT_TRUE(w.Add(n, data.data(), uint32_t(data.size()), pack)) << w.Error();
        ASSERT_TRUE(w.Finish()) << w.Error();
    }

private:
    std::string dir_;
    std::string old_;
    bool hadOld_ = false;
};

// Physical memory such that DREXL_Init gives exactly `budget` bytes (with a maximum above it).
inline uint64_t PhysicalForBudget(int64_t budget, int32_t handles, int32_t entries) {
    return uint64_t(budget + (int64_t(handles) + entries + 559288) * 16);
}

// Leaves the cache and the archive set stopped and the seams restored.
inline void ResetCacheState() {
    DREXL_Shutdown();
    CloseArchives();
    DREXL_SetSystemAllocator(nullptr);
    plat::SetPhysicalMemoryOverride(0);
}

// Bytes of a given size and pattern seed.
inline Bytes PatternBytes(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}
