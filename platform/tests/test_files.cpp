// Files: atomic replacement, wildcard search, sizes, the two folders, binary files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"

namespace {

// Runs the file layer against real files in a fresh temporary folder for each test and checks both
// the results and what is left on disk. The fixture makes the folder, offers short helpers for
// writing and reading in it, and removes it afterwards together with the environment variables
// that the folder tests set. The replacement tests share one pattern: put an old file in place,
// make the write fail in some way, and check that the old contents are still there.
class FilesTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/qv-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // A test that stops while the folder is read-only would otherwise leave files that rm
        // cannot delete.
        chmod(dir_.c_str(), 0755);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        unsetenv("QUORVANE_HOME");
        unsetenv("QUORVANE_DATA");
        // Comes after the variables are removed, so that the next folder lookup does not start
        // from this test's settings.
        plat::ResetFolders();
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Writes through a plain stream and not through the file layer, so the starting state does not
    // depend on the code under test.
    void Put(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    // Gives a marker text for a file that cannot be read, so that a comparison fails with a
    // readable message instead of touching an empty optional.
    std::string Get(const std::string& path) const {
        auto data = plat::ReadWholeFile(path);
        return data ? std::string(data->begin(), data->end()) : std::string("<unreadable>");
    }
    bool WriteText(const std::string& path, const std::string& text) const {
        return plat::WriteFileAtomic(path, text.data(), text.size());
    }
    std::string dir_;
};

TEST_F(FilesTest, AtomicReplaceWritesTheNewContentsAndLeavesNoTemporary) {
    Put("quorvane.cfg", "old contents");
    // The length 9 is given because the text holds a zero byte, at which a string made from the
    // bare literal would end: 3 + 1 + 5 bytes.
    ASSERT_TRUE(WriteText(Path("quorvane.cfg"), std::string("new\0bytes", 9)));
    EXPECT_EQ(Get(Path("quorvane.cfg")), std::string("new\0bytes", 9));
    EXPECT_TRUE(plat::FindFiles(dir_, "*.tmp").empty());
    // A null pointer is accepted when the length is 0 and gives an empty file.
    ASSERT_TRUE(plat::WriteFileAtomic(Path("empty.sav"), nullptr, 0));
    EXPECT_EQ(plat::FileSize(Path("empty.sav")), 0);
}

TEST_F(FilesTest, AtomicReplaceCreatesTheFileWithTheModeAsked) {
    // A leftover temporary with wider rights must not pass them on.
    Put("game.sav.tmp", "left over");
    // The mode is set explicitly because the umask would take bits away from a newly created file.
    ASSERT_EQ(::chmod(Path("game.sav.tmp").c_str(), 0666), 0);
    ASSERT_TRUE(plat::WriteFileAtomic(Path("game.sav"), "x", 1, 0600));
    struct stat st{};
    ASSERT_EQ(::stat(Path("game.sav").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FilesTest, AtomicReplaceKeepsTheOldFileWhenTheTemporaryCannotBeMade) {
    // The temporary name is taken by a folder.
    Put("quorvane.cfg", "old contents");
    // A folder cannot be opened for writing, so the replacement fails before any byte is written.
    ASSERT_EQ(mkdir(Path("quorvane.cfg.tmp").c_str(), 0755), 0);
    EXPECT_FALSE(WriteText(Path("quorvane.cfg"), "new contents"));
    EXPECT_EQ(Get(Path("quorvane.cfg")), "old contents");

    // A name at the length limit leaves no room for the temporary suffix.
    const std::string longName(253, 'n');
    Put(longName, "old long");
    // Linux file systems commonly allow names of 255 bytes: 253 fit, but 253 + 4 for .tmp do not.
    EXPECT_FALSE(WriteText(Path(longName), "new long"));
    EXPECT_EQ(Get(Path(longName)), "old long");

    // A folder that does not exist.
    EXPECT_FALSE(WriteText(Path("missing/file.sav"), "x"));
}

TEST_F(FilesTest, AtomicReplaceKeepsTheOldFileWhenTheWriteFailsPartWay) {
    Put("game.sav", "old save");
    // Files may grow to 64 bytes only: the write of 4 KB fails after a partial write.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write returns an error instead.
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers the soft limit alone; the hard limit stays, so the old value can be set again without
    // special rights.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, because the limit holds for the whole process and
    // would also hit test output that goes to a file.
    const bool written = WriteText(Path("game.sav"), std::string(4096, 'x'));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(written);
    EXPECT_EQ(Get(Path("game.sav")), "old save");
    // The partly written temporary must be gone too, not just the old save kept.
    EXPECT_FALSE(plat::FileExists(Path("game.sav.tmp")));
}

TEST_F(FilesTest, AtomicReplaceKeepsTheOldFileInAReadOnlyFolder) {
    Put("quorvane.cfg", "old contents");
    if (geteuid() == 0) {
        // Root writes into read-only folders; what root cannot write is a temporary file whose
        // name a folder holds, which fails the write at the same step.
        ASSERT_TRUE(std::filesystem::create_directory(Path("quorvane.cfg.tmp")));
        // A file inside keeps the folder from being removed or replaced by a simple remove or
        // rename.
        Put("quorvane.cfg.tmp/keep", "x");
        EXPECT_FALSE(WriteText(Path("quorvane.cfg"), "new contents"));
        EXPECT_EQ(Get(Path("quorvane.cfg")), "old contents");
        return;
    }
    // Without write permission on the folder no new name can be made in it, so the temporary
    // cannot be created even though quorvane.cfg itself is writable.
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    EXPECT_FALSE(WriteText(Path("quorvane.cfg"), "new contents"));
    chmod(dir_.c_str(), 0755);
    EXPECT_EQ(Get(Path("quorvane.cfg")), "old contents");
}

TEST_F(FilesTest, SizesExistenceRemoveAndRename) {
    Put("a.dat", "12345");
    EXPECT_EQ(plat::FileSize(Path("a.dat")), 5);
    EXPECT_EQ(plat::FileSize(Path("none.dat")), -1);
    // A folder counts as no file: it has no size here, does not exist for FileExists and cannot be
    // read.
    EXPECT_EQ(plat::FileSize(dir_), -1);
    EXPECT_TRUE(plat::FileExists(Path("a.dat")));
    EXPECT_FALSE(plat::FileExists(dir_));
    EXPECT_TRUE(plat::RenameFile(Path("a.dat"), Path("b.dat")));
    EXPECT_FALSE(plat::FileExists(Path("a.dat")));
    EXPECT_TRUE(plat::RemoveFile(Path("b.dat")));
    // Removing a name that is already gone is reported as a failure.
    EXPECT_FALSE(plat::RemoveFile(Path("b.dat")));
    EXPECT_FALSE(plat::ReadWholeFile(Path("b.dat")).has_value());
    EXPECT_FALSE(plat::ReadWholeFile(dir_).has_value());
}

TEST_F(FilesTest, FreeDiskSpaceOfAFolderAndOfAFileNotYetWritten) {
    const uint64_t free = plat::FreeDiskSpace(dir_);
    EXPECT_GT(free, 0u);
    // Neither the file nor its parent folders exist, so the answer cannot come from asking about
    // the path itself.
    EXPECT_GT(plat::FreeDiskSpace(Path("not/yet/written.sav")), 0u);
}

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(WildcardMatch, StarQuestionMarkAndCase) {
    // A star may match nothing, a question mark takes exactly one character, and the pattern has
    // to cover the whole name, which is why *.sav refuses game.sav.bak. For *a*a on banana the
    // second star must stretch over "nan" to let the last a meet the end of the name.
    const WildcardCase cases[] = {
        {"*", "", true},           {"*", "anything", true},     {"", "", true},
        {"", "a", false},          {"?", "", false},            {"?", "a", true},
        {"*.sav", "game.SAV", true}, {"*.sav", "game.sav.bak", false}, {"FLT???.SCN", "flt001.scn", true},
        {"FLT???.SCN", "flt01.scn", false}, {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
        {"*a*a", "banana", true},  {"**x", "x", true},          {"~save.tmp", "~SAVE.TMP", true},
        {"q*v*.c?g", "quorvane.cfg", true},
    };
    for (const WildcardCase& c : cases)
        EXPECT_EQ(plat::WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
    EXPECT_FALSE(plat::WildcardMatch(nullptr, "a"));
}

TEST_F(FilesTest, FindFilesMatchesRegularFilesOnlySortedWithTimesAndSizes) {
    // Each file is as long as its own name, so the size expected for save1.sav further down is 9.
    for (const char* name : {"FLT001.SCN", "flt002.scn", "FLT10.SCN", "save1.sav", "quorvane.cfg"})
        Put(name, std::string(std::strlen(name), 'x'));
    // The name matches *.scn, so the lists below show that folders are left out.
    ASSERT_EQ(mkdir(Path("folder.scn").c_str(), 0755), 0);
    const timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(Path("save1.sav").c_str(), times), 0);

    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*.scn", {"FLT001.SCN", "FLT10.SCN", "flt002.scn"}},
        {"FLT???.SCN", {"FLT001.SCN", "flt002.scn"}},
        {"*", {"FLT001.SCN", "FLT10.SCN", "flt002.scn", "quorvane.cfg", "save1.sav"}},
        {"*.xyz", {}},
        {"SAVE?.SAV", {"save1.sav"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const plat::FoundFile& f : plat::FindFiles(dir_, c.pattern)) got.push_back(f.name);
        EXPECT_EQ(got, c.names) << c.pattern;
    }
    const auto saves = plat::FindFiles(dir_, "*.sav");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].writeTime, 1000000000);
    EXPECT_EQ(saves[0].size, 9u);
    // A missing folder gives an empty list, the same as a folder without matches.
    EXPECT_TRUE(plat::FindFiles(Path("no-such-folder"), "*").empty());
}

TEST_F(FilesTest, UserFolderComesFromTheEnvironmentAndIsCreated) {
    const std::string home = Path("home/deeper");
    // The trailing slash must not show up in the folder name that comes back. Two levels are
    // missing here, so both have to be created.
    setenv("QUORVANE_HOME", (home + "/").c_str(), 1);
    // The folders have to be reset after each change of the environment for the new value to be
    // taken up.
    plat::ResetFolders();
    EXPECT_EQ(plat::UserDir(), home);
    struct stat st{};
    ASSERT_EQ(stat(home.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(plat::UserPath("quorvane.cfg"), home + "/quorvane.cfg");
    // A name that holds a slash comes back as it is, absolute or relative; a bare name is placed
    // in the user folder.
    EXPECT_EQ(plat::UserPath("/etc/x.cfg"), "/etc/x.cfg");
    EXPECT_EQ(plat::UserPath("sub/x.cfg"), "sub/x.cfg");

    unsetenv("QUORVANE_HOME");
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // The value is copied because setenv may make the pointer from getenv invalid.
    const std::string keepXdg = oldXdg ? oldXdg : "";
    setenv("XDG_DATA_HOME", Path("xdg").c_str(), 1);
    plat::ResetFolders();
    EXPECT_EQ(plat::UserDir(), Path("xdg") + "/quorvane");
    // TearDown does not restore this variable. A variable that was missing is removed again, since
    // an empty one is not the same thing.
    if (oldXdg) setenv("XDG_DATA_HOME", keepXdg.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

TEST_F(FilesTest, DataFolderComesFromTheEnvironmentOrTheBuild) {
    setenv("QUORVANE_DATA", dir_.c_str(), 1);
    plat::ResetFolders();
    EXPECT_EQ(plat::DataDir(), dir_);
    EXPECT_EQ(plat::DataPath("quorvane.dx"), dir_ + "/quorvane.dx");
    unsetenv("QUORVANE_DATA");
    plat::ResetFolders();
    // The fallback depends on how the program was built, so the test asks just that there is one.
    EXPECT_FALSE(plat::DataDir().empty());
}

TEST_F(FilesTest, BinaryFileReadsWritesSeeksAndMoves) {
    plat::BinaryFile f;
    EXPECT_FALSE(f.Open(Path("none.bin"), plat::BinaryFile::Mode::Read));
    // After a failed open the object stays usable: each call answers with its failure value, and a
    // null buffer is not touched.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Size(), -1);
    EXPECT_EQ(f.Read(nullptr, 4), 0u);
    EXPECT_FALSE(f.Write("x", 1));

    ASSERT_TRUE(f.Open(Path("rw.bin"), plat::BinaryFile::Mode::ReadWrite));  // made when missing
    EXPECT_TRUE(f.Write("abcdef", 6));
    EXPECT_EQ(f.Size(), 6);
    ASSERT_TRUE(f.Seek(2));
    char buf[8] = {};
    // Reading from offset 2 of 6 bytes leaves 4. The buffer was zeroed, so the text below still
    // ends properly.
    EXPECT_EQ(f.Read(buf, 8), 4u);  // short read at the end
    EXPECT_STREQ(buf, "cdef");
    EXPECT_EQ(f.Tell(), 6);
    EXPECT_FALSE(f.Seek(-1));

    plat::BinaryFile moved(std::move(f));
    // The moved-from object is used on purpose: it must be closed, and it is opened again below.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Close();

    ASSERT_TRUE(f.Open(Path("rw.bin"), plat::BinaryFile::Mode::ReadWrite));  // kept when present
    EXPECT_EQ(f.Size(), 6);
    f.Close();
    ASSERT_TRUE(f.Open(Path("rw.bin"), plat::BinaryFile::Mode::Write));  // truncates
    EXPECT_EQ(f.Size(), 0);
    f.Close();
    // Linux lets a folder be opened for reading, so this refusal needs a check of its own.
    EXPECT_FALSE(f.Open(dir_, plat::BinaryFile::Mode::Read));
}

}  // namespace
