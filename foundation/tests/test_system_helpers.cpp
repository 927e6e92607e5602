// The small system services: the processor's name, text lengths, file searches and sizes, the
// binding repair and the name-record order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/file_search.h"
#include "foundation/settings.h"
#include "foundation/system_helpers.h"
#include "foundation/text_services.h"
#include "platform/files.h"

namespace {

// Packs the family from bit 8 and the model from bit 4, leaving the lowest four bits zero: family
// 6 with model 3 gives 0x630.
uint32_t Signature(int family, int model) { return uint32_t(family) << 8 | uint32_t(model) << 4; }
// Bit positions as CPUID reports them. The constants are unsigned because bit 31 does not fit a
// positive int.
constexpr uint32_t kMmx = 1u << 23, k3dNow = 1u << 31;

TEST(SystemHelpers, TheProcessorIsNamedByItsVendorAndFamily) {
    struct Case {
        const char* vendor;
        int family, model;
        uint32_t features;
        bool extended;
        uint32_t extendedFeatures;
        const char* name;
    };
    // Which flags count depends on the vendor. With extended set, the AMD model 9 case loses its
    // standard kMmx because the extended flags lack it, while the Intel family 15 case keeps MMX
    // although its extended flags are 0. A vendor that is not recognised becomes dashes but still
    // gets its MMX suffix.
    const Case cases[] = {
        {"GenuineIntel", 5, 4, kMmx, false, 0, "Pentium MMX"},
        {"GenuineIntel", 6, 1, 0, false, 0, "Pentium Pro"},
        {"GenuineIntel", 6, 3, kMmx, false, 0, "Pentium II MMX"},
        {"GenuineIntel", 6, 5, 0, false, 0, "Pentium II"},
        {"GenuineIntel", 6, 6, 0, false, 0, "Celeron"},
        {"GenuineIntel", 15, 2, kMmx, true, 0, "Intel MMX"},
        {"AuthenticAMD", 4, 0, 0, false, 0, "AMD Am5x86"},
        {"AuthenticAMD", 5, 2, 0, false, 0, "AMD K5"},
        {"AuthenticAMD", 5, 7, kMmx, false, 0, "AMD K6 MMX"},
        {"AuthenticAMD", 5, 8, 0, true, kMmx | k3dNow, "AMD K6-2 3DNOW! MMX"},
        {"AuthenticAMD", 5, 9, kMmx, true, k3dNow, "AMD K6-3 3DNOW!"},  // the extended flags count
        {"AuthenticAMD", 5, 12, 0, false, 0, "AMD unknown"},
        {"AuthenticAMD", 15, 1, kMmx, true, kMmx, "AMD unknown MMX"},
        {"CentaurHauls", 6, 9, kMmx, false, 0, "---- MMX"},
    };
    for (const Case& k : cases) {
        char name[64];
        CpuNameFromId(k.vendor, Signature(k.family, k.model), k.features, k.extended, k.extendedFeatures, name,
                      sizeof name);
        EXPECT_STREQ(name, k.name) << k.vendor << " " << k.family << "/" << k.model;
    }
    // The real name differs between machines, so the checks cover only that the caller's own
    // buffer is returned and holds more than three characters.
    char here[64] = "";
    EXPECT_EQ(GetCPUName(here, sizeof here), here);
    EXPECT_GT(std::strlen(here), 3u);
}

// A line break counts, since "ab\ncd" gives 5, while the control bytes 1 and 2 do not. The last
// text is a two-byte UTF-8 character followed by a lone lead byte; three bytes give 2, so the
// count is not one per byte.
TEST(SystemHelpers, VisibleCharactersOfAText) {
    EXPECT_EQ(CountVisibleChars("ab\ncd"), 5);
    EXPECT_EQ(CountVisibleChars("\x01\x02"), 0);
    EXPECT_EQ(CountVisibleChars("\xC3\xA9\xC3"), 2);
}

// File searches take bare patterns and look in the home folder, which is why QUORVANE_HOME is
// pointed at a temporary one; the size checks pass full paths.
class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qv-helpers-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("QUORVANE_HOME", dir_.c_str(), 1);
        plat::ResetFolders();
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        // The variable goes before the folders are reset, so that later tests are not left with a
        // home folder that has been deleted.
        unsetenv("QUORVANE_HOME");
        plat::ResetFolders();
    }
    void Write(const std::string& name, size_t bytes) {
        FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
        // ASSERT returns from the enclosing function, so this helper must be void; it ends the
        // helper only, not the test that called it.
        ASSERT_NE(f, nullptr);
        for (size_t i = 0; i < bytes; ++i) std::fputc('x', f);
        std::fclose(f);
    }
    std::string dir_;
};

// The search keeps its position between calls, and the two functions report differently:
// FileSearchFirst gives 0 for a match and -1 for none, FileSearchNext gives 1 for a match and 0 at
// the end. After a failed first search there is nothing to continue.
TEST_F(FileHelpers, SearchesMatchWildcardsWithoutCaseAndSizesOfMissingFilesAreZero) {
    char name[64], time[32];
    EXPECT_EQ(FileSearchNext(name, sizeof name, nullptr, 0), 0) << "no search made";
    Write("Pilot1.SAV", 10);
    Write("pilot2.sav", 20);
    Write("notes.txt", 5);
    ASSERT_EQ(FileSearchFirst("PILOT?.sav", name, sizeof name, time, sizeof time), 0);
    EXPECT_STREQ(name, "Pilot1.SAV");
    // The time text contains a line break, which a caller that displays it has to allow for.
    EXPECT_NE(std::strchr(time, '\n'), nullptr);
    ASSERT_EQ(FileSearchNext(name, sizeof name, nullptr, 0), 1);
    EXPECT_STREQ(name, "pilot2.sav");
    EXPECT_EQ(FileSearchNext(name, sizeof name, nullptr, 0), 0);
    EXPECT_EQ(FileSearchFirst("*.dat", name, sizeof name, nullptr, 0), -1);
    EXPECT_EQ(FileSearchNext(name, sizeof name, nullptr, 0), 0);
    EXPECT_EQ(FileSizeByName((dir_ + "/pilot2.sav").c_str()), 20);
    EXPECT_EQ(FileSizeByName((dir_ + "/none.sav").c_str()), 0);
    EXPECT_GT(FreeDiskBytes(), 0u);
    // The 32-bit form saturates: above 0xFFFFFFFF free bytes it returns that limit and not the low
    // 32 bits, which could look like a nearly full disk.
    EXPECT_EQ(FreeDiskBytes32(), FreeDiskBytes() > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(FreeDiskBytes()));
}

TEST(SystemHelpers, OldKeyCodesAreRepairedInTheFirstAndThirdByteOfEachBinding) {
    uint8_t table[kBindingTableBytes];
    // Every byte starts as 254, so any byte the repair touches shows up; only offsets 0 and 2 of
    // each binding may become 208.
    std::memset(table, 254, sizeof table);
    FixControlBindings(table);
    for (int b = 0; b < kBindingCount; ++b) {
        const uint8_t* binding = table + b * kBindingBytes;
        EXPECT_EQ(binding[0], 208);
        EXPECT_EQ(binding[1], 254);
        EXPECT_EQ(binding[2], 208);
        EXPECT_EQ(binding[3], 254);
        EXPECT_EQ(binding[4], 254) << "offset 4 stays";
    }
    SettingsBlock saved = LiveSettings();
    // Without an argument the repair works on the live bindings. Byte 5 is the first byte of the
    // second five-byte binding, so it must change.
    LiveSettings().bindings[5] = 254;
    FixControlBindings();
    EXPECT_EQ(LiveSettings().bindings[5], 208);
    // The live block is shared with the other tests, so the copy taken above is put back.
    LiveSettings() = saved;
}

TEST(SystemHelpers, NameRecordsSortByTheirTextsAsUnsignedBytes) {
    struct Record {
        uint8_t bytes[34];
    };
    // The id fills the first 4 of the 34 bytes and the text follows without its terminator. The
    // zeroed record supplies that, so a text may have at most 29 characters.
    auto make = [](const char* text, uint32_t id) {
        Record r{};
        std::memcpy(r.bytes, &id, 4);
        std::memcpy(r.bytes + 4, text, std::strlen(text));
        return r;
    };
    const Record alpha = make("Alpha", 9), beta = make("Beta", 1), alpha2 = make("Alpha", 3), high = make("\xE9t\xE9", 2),
                 longer = make("Alphas", 4);
    EXPECT_EQ(CompareNameRecords(&alpha, &beta), -1);
    EXPECT_EQ(CompareNameRecords(&beta, &alpha), 1);
    EXPECT_EQ(CompareNameRecords(&alpha, &alpha2), 0) << "the id does not count";
    // As a signed character 0xE9 would be -23 and sort before B, which is 66.
    EXPECT_EQ(CompareNameRecords(&high, &beta), 1) << "bytes above 127 sort last";
    EXPECT_EQ(CompareNameRecords(&alpha, &longer), -1);
}

}  // namespace
