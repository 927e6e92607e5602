// dxpack, the archive tool: builds an archive from numbered files that the game's reader reads
// back, lists it and extracts entries; bad input is an error, not a crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_archive_support.h"

namespace {

std::string Tool() { return std::string(QV_BINARY_DIR) + "/dxpack"; }

// Returns the tool's exit code, or -1 when it did not exit normally. A crash therefore cannot pass
// for one of the codes 0, 1 and 2 that the tests expect.
int RunTool(const std::string& args) {
    const int r = std::system((Tool() + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

class DxpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!plat::FileExists(Tool())) GTEST_SKIP() << "dxpack not built";
    }
    TempDataFolder data_;
};

}  // namespace

TEST_F(DxpackTest, BuildsAnArchiveTheReaderReadsBack) {
    std::filesystem::create_directory(data_.Path("src"));
    const Bytes text(3000, 'q');
    const Bytes small = {1, 2, 3};
    // The digits that begin a file name give the entry number, with or without a text after them.
    // notes.txt has no number, and the build succeeds without it.
    ASSERT_TRUE(plat::WriteFileAtomic(data_.Path("src/587-gadgets.bin"), text.data(), text.size()));
    ASSERT_TRUE(plat::WriteFileAtomic(data_.Path("src/23"), small.data(), small.size()));
    ASSERT_TRUE(plat::WriteFileAtomic(data_.Path("src/notes.txt"), small.data(), small.size()));
    ASSERT_EQ(RunTool("build " + data_.Path("src") + " " + data_.Path("t.dx")), 0);

    ArchiveFile a;
    ASSERT_EQ(a.Open(data_.Path("t.dx")), ArchiveFile::kOpened);
    // The count is the highest number plus one, 587 + 1, however few entries hold data.
    EXPECT_EQ(a.EntryCount(), 588u);
    ArchiveEntry e;
    ASSERT_TRUE(a.ReadEntry(587, &e));
    EXPECT_LT(e.storedSize, e.unpackedSize) << "packed because that is smaller";

    EXPECT_EQ(RunTool("list " + data_.Path("t.dx")), 0);
    ASSERT_EQ(RunTool("extract " + data_.Path("t.dx") + " 587 " + data_.Path("out")), 0);
    EXPECT_EQ(*plat::ReadWholeFile(data_.Path("out")), text);
    // The second extraction replaces the file left by the first.
    ASSERT_EQ(RunTool("extract " + data_.Path("t.dx") + " 23 " + data_.Path("out")), 0);
    EXPECT_EQ(*plat::ReadWholeFile(data_.Path("out")), small);
}

TEST_F(DxpackTest, BadInputIsAnError) {
    std::filesystem::create_directory(data_.Path("dup"));
    const Bytes b = {7};
    ASSERT_TRUE(plat::WriteFileAtomic(data_.Path("dup/5-a"), b.data(), 1));
    // "5" and "005" are the same number, so the two files claim one entry.
    ASSERT_TRUE(plat::WriteFileAtomic(data_.Path("dup/005-b"), b.data(), 1));
    EXPECT_EQ(RunTool("build " + data_.Path("dup") + " " + data_.Path("d.dx")), 1) << "entry given twice";
    data_.WriteArchive("ok.dx", {{2, Bytes{1}}});
    // Entry 1 lies within the count of 3 but has no data; 70000 below lies beyond the count.
    EXPECT_EQ(RunTool("extract " + data_.Path("ok.dx") + " 1 " + data_.Path("x")), 1) << "absent entry";
    EXPECT_EQ(RunTool("extract " + data_.Path("ok.dx") + " 70000 " + data_.Path("x")), 1);
    // The first four bytes give a directory offset of 65535 in a file of 5 bytes.
    data_.WriteFile("bad.dx", {0xFF, 0xFF, 0, 0, 1});
    EXPECT_EQ(RunTool("list " + data_.Path("bad.dx")), 1);
    // An unknown command exits with 2, apart from the 1 for bad input.
    EXPECT_EQ(RunTool("frobnicate"), 2);
}
