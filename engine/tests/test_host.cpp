// The engine's host services: the texture archive index (its rules over fake archives, then
// over the real block cache), engine blocks and handles, and the bounded error reports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/host.h"
#include "engine/model.h"
#include "engine/tests/support_models.h"
#include "engine/texture_index.h"
#include "foundation/archive.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "platform/files.h"
#include "platform/msgbox.h"

namespace {

// Fake archives: which (archive, entry) pairs exist, and a log of every call.
struct FakeArchives {
    std::map<uint32_t, int> present;  // id without bit 31 -> lock count
    std::vector<std::string> log;
};
// The lock operations are plain functions that receive nothing but an id, so they reach the
// running test's archives through this pointer. It is valid from the fixture's SetUp to its
// TearDown.
FakeArchives* g_fake = nullptr;

// The attempt is logged before the lookup, so failed locks show up in the log too. A trailing "?"
// records that the caller allowed the entry to be missing; the lookup itself drops that bit.
void* FakeRequest(uint32_t id) {
    g_fake->log.push_back("lock " + std::to_string(ResourceArchive(id)) + ":" + std::to_string(ResourceEntry(id)) +
                         ((id & kResMayBeMissing) ? "?" : ""));
    auto it = g_fake->present.find(id & ~kResMayBeMissing);
    if (it == g_fake->present.end()) return nullptr;
    ++it->second;
    // The address of the count serves as the locked memory. Map nodes do not move, so locking one
    // entry twice gives the same pointer, which lets a test compare pointers to see which archive
    // answered.
    return &it->second;
}

bool FakeUnrequest(uint32_t id) {
    g_fake->log.push_back("release " + std::to_string(ResourceArchive(id)) + ":" + std::to_string(ResourceEntry(id)));
    auto it = g_fake->present.find(id & ~kResMayBeMissing);
    // An absent entry or one with no lock left fails the release, so a count cannot fall below
    // zero.
    if (it == g_fake->present.end() || it->second == 0) return false;
    --it->second;
    return true;
}

const TextureLockOps kFakeOps = {FakeRequest, FakeUnrequest};

class TextureIndexRules : public testing::Test {
protected:
    void SetUp() override {
        index_.assign(kTextureIndexEntries, kTextureArchiveUnknown);
        g_fake = &fake_;
    }
    void TearDown() override { g_fake = nullptr; }
    std::vector<uint8_t> index_;
    FakeArchives fake_;
};

struct FatalSeen {};
// Leaves the reporting function by exception instead of ending the process, so a test can catch
// FatalSeen and then look at the recorded box.
[[noreturn]] void ThrowOnFatal(int) { throw FatalSeen{}; }

// Records boxes and turns the fatal exit into an exception for the length of a test.
class FatalReports : public testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::ClearRecordedBoxes();
        SetFatalExitHook(ThrowOnFatal);
    }
    void TearDown() override { SetFatalExitHook(nullptr); }
    // Needs at least one recorded box, since back() on an empty list is undefined. The reference
    // is to the recorder's own entry.
    const plat::BoxRequest& LastBox() { return plat::RecordedBoxes().back(); }
};

}  // namespace

// 0x80020000 + 17 means archive 2, entry 17, with the may-be-missing bit set. The second lock
// names archive 3, which has no such entry, and succeeds because the index already holds 2 for
// entry 17.
TEST_F(TextureIndexRules, FoundArchiveIsRememberedAndUsedForOtherIds) {
    fake_.present[ResourceId(2, 17)] = 0;
    void* a = LockTextureThroughIndex(index_.data(), 0x80020000 + 17, kFakeOps);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(index_[17], 2);
    void* b = LockTextureThroughIndex(index_.data(), 0x80030000 + 17, kFakeOps);
    EXPECT_EQ(b, a);
    // The second lock went straight to archive 2 as an entry that must exist.
    EXPECT_EQ(fake_.log, (std::vector<std::string>{"lock 2:17?", "lock 2:17"}));
}

// A miss must leave the entry unknown, or the later try of archive 4 would be sent to an archive
// that lacks it. Here archives 2 and 3 miss, and the successful lock then stores 4.
TEST_F(TextureIndexRules, AbsentEntryIsNotRemembered) {
    fake_.present[ResourceId(4, 30)] = 0;
    EXPECT_EQ(LockTextureThroughIndex(index_.data(), 0x80020000 + 30, kFakeOps), nullptr);
    EXPECT_EQ(LockTextureThroughIndex(index_.data(), 0x80030000 + 30, kFakeOps), nullptr);
    EXPECT_EQ(index_[30], kTextureArchiveUnknown);
    EXPECT_NE(LockTextureThroughIndex(index_.data(), 0x00040000 + 30, kFakeOps), nullptr);
    EXPECT_EQ(index_[30], 4);
}

TEST_F(TextureIndexRules, ReleaseOfAnUnknownEntryUsesTheGivenIdAndStoresNothing) {
    // The count starts at 1 so that the release has a lock to drop without a lock call that would
    // teach the index the archive.
    fake_.present[ResourceId(3, 40)] = 1;
    EXPECT_TRUE(UnlockTextureThroughIndex(index_.data(), 0x80030000 + 40, kFakeOps));
    EXPECT_EQ(index_[40], kTextureArchiveUnknown);
    EXPECT_FALSE(UnlockTextureThroughIndex(index_.data(), 0x80020000 + 41, kFakeOps));
    EXPECT_EQ(fake_.log, (std::vector<std::string>{"release 3:40", "release 2:41"}));
}

TEST_F(TextureIndexRules, ReleaseOfAKnownEntryGoesToItsArchive) {
    fake_.present[ResourceId(4, 50)] = 0;
    ASSERT_NE(LockTextureThroughIndex(index_.data(), ResourceId(4, 50), kFakeOps), nullptr);
    // The id names archive 2, but the lock stored 4 for entry 50, so the release goes there and
    // takes the count from 1 back to 0.
    EXPECT_TRUE(UnlockTextureThroughIndex(index_.data(), 0x80020000 + 50, kFakeOps));
    EXPECT_EQ(fake_.log.back(), "release 4:50");
    EXPECT_EQ(fake_.present[ResourceId(4, 50)], 0);
}

// With a null index the id is passed on as given, including its may-be-missing bit, as the "?" in
// the log shows.
TEST_F(TextureIndexRules, WithoutAnIndexTheIdIsUsedUnchanged) {
    fake_.present[ResourceId(5, 60)] = 0;
    EXPECT_NE(LockTextureThroughIndex(nullptr, 0x80050000 + 60, kFakeOps), nullptr);
    EXPECT_TRUE(UnlockTextureThroughIndex(nullptr, 0x80050000 + 60, kFakeOps));
    EXPECT_EQ(fake_.log, (std::vector<std::string>{"lock 5:60?", "release 5:60"}));
}

namespace {

// Five archives in a temporary data folder, mounted in the block cache.
class CacheArchives : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable
        // array.
        char tmpl[] = "/tmp/qv-engine-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("QUORVANE_DATA", dir_.c_str(), 1);
        plat::ResetFolders();
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        // Entry 17 in archives 2 and 4, entry 18 only in archive 4.
        // Archive 0: a sound model 144 and a damaged model 145.
        std::vector<uint8_t> good, bad;
        std::string error;
        ASSERT_TRUE(WriteModelResource(FixtureModel(), good, error)) << error;
        bad = good;
        // One changed byte makes the otherwise sound copy claim 9 levels, the value the refusal
        // message quotes in the last test.
        bad[152] = 9;  // level count
        // The bytes tell the archives apart: entry 17 starts with 2 in archive 2 and with 4 in
        // archive 4, while entry 18 ends in 8.
        std::map<int, std::map<uint32_t, std::vector<uint8_t>>> content = {
            {0, {{144, good}, {145, bad}}}, {1, {{1, {0}}}}, {2, {{17, {2, 2, 2, 2}}}}, {3, {{99, {3}}}},
            {4, {{17, {4, 4, 4, 4}}, {18, {4, 4, 4, 8}}}}};
        for (auto& [archive, entries] : content) {
            ArchiveWriter w;
            ASSERT_TRUE(w.Open(dir_ + "/a" + std::to_string(archive) + ".dx")) << w.Error();
            for (auto& [n, data] : entries) ASSERT_TRUE(w.Add(n, data.data(), uint32_t(data.size()), false));
            ASSERT_TRUE(w.Finish()) << w.Error();
        }
        // A null pointer ends the list, and a file's position in it is the archive number used in
        // resource ids.
        static const char* const kList[] = {"a0.dx", "a1.dx", "a2.dx", "a3.dx", "a4.dx", nullptr};
        ASSERT_EQ(DREXL_Init(1024, 16 * 1024, 512, kList), 0);
    }
    // The index, cache and archives are closed before their folder is deleted. Freeing the index
    // here also covers tests that never allocated it or already freed it. The error code keeps a
    // failed delete from throwing.
    void TearDown() override {
        FreeTextureArchiveIndex();
        DREXL_Shutdown();
        CloseArchives();
        unsetenv("QUORVANE_DATA");
        plat::ResetFolders();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
};

// The Glide device's order: archive 2 and 3 may be missing, then archive 4.
void* GlideLock(uint32_t entry) {
    // Entry 18 misses in archives 2 and 3 and is found by the last id, which lacks the
    // may-be-missing bit. Once the index knows the entry, the first id already succeeds.
    for (uint32_t id : {0x80020000u + entry, 0x80030000u + entry})
        if (void* p = LockIndexedTexture(id)) return p;
    return LockIndexedTexture(0x00040000u + entry);
}

}  // namespace

TEST_F(CacheArchives, IndexStartsUnknownAndLearnsEachArchiveOnce) {
    EXPECT_EQ(TextureArchiveIndex(), nullptr);
    AllocTextureArchiveIndex();
    const uint8_t* index = TextureArchiveIndex();
    ASSERT_NE(index, nullptr);
    for (uint32_t e : {0u, 17u, 18u, 0xFFFFu}) EXPECT_EQ(index[e], 0xFF) << e;

    const uint8_t* t17 = static_cast<const uint8_t*>(GlideLock(17));
    ASSERT_NE(t17, nullptr);
    EXPECT_EQ(t17[0], 2);
    EXPECT_EQ(index[17], 2);
    const uint8_t* t18 = static_cast<const uint8_t*>(GlideLock(18));
    ASSERT_NE(t18, nullptr);
    EXPECT_EQ(t18[3], 8);
    EXPECT_EQ(index[18], 4);
    // Later locks of entry 18 by any archive go straight to archive 4.
    EXPECT_EQ(LockIndexedTexture(0x80020000u + 18), t18);
    // Entry 18 was locked twice, by GlideLock and by the direct call, and entry 17 once, hence
    // three releases. Those for entry 18 name archive 2 and reach archive 4 through the index.
    EXPECT_TRUE(UnlockIndexedTexture(0x80020000u + 18));
    EXPECT_TRUE(UnlockIndexedTexture(0x80020000u + 18));
    EXPECT_TRUE(UnlockIndexedTexture(0x80020000u + 17));
    // Every lock has been released.
    EXPECT_FALSE(DREXL_UnRequestResource(ResourceId(2, 99, true)));
}

TEST_F(CacheArchives, WithoutTheIndexEveryRequestSearchesAgain) {
    EXPECT_EQ(LockIndexedTexture(0x80020000u + 18), nullptr);
    void* t18 = LockIndexedTexture(0x00040000u + 18);
    ASSERT_NE(t18, nullptr);
    // The successful lock in archive 4 was not remembered, so asking archive 2 still fails, unlike
    // the same request with an index.
    EXPECT_EQ(LockIndexedTexture(0x80020000u + 18), nullptr);
    EXPECT_TRUE(UnlockIndexedTexture(0x00040000u + 18));
}

TEST_F(CacheArchives, FreeingTheIndexTwiceIsHarmless) {
    AllocTextureArchiveIndex();
    FreeTextureArchiveIndex();
    EXPECT_EQ(TextureArchiveIndex(), nullptr);
    FreeTextureArchiveIndex();
}

TEST_F(CacheArchives, EngineBlocksLockAndUnlockByHandle) {
    auto* block = static_cast<uint8_t*>(AllocEngineBlock(100));
    ASSERT_NE(block, nullptr);
    block[99] = 42;
    // Unlocking trades the pointer for a handle, which is what identifies the block until it is
    // locked again. FreeEngineBlock below takes the pointer of a locked block, FreeEngineHandle
    // the handle of an unlocked one.
    const uint16_t handle = UnlockEngineBlock(block);
    EXPECT_EQ(DREXL_HandleSize(handle), 100);
    auto* again = static_cast<uint8_t*>(LockEngineHandle(handle));
    EXPECT_EQ(again, block);  // a dynamic block keeps its address
    EXPECT_EQ(again[99], 42);
    FreeEngineBlock(again);
    void* other = AllocEngineBlock(8);
    const uint16_t h2 = UnlockEngineBlock(other);
    FreeEngineHandle(h2);
}

TEST_F(FatalReports, EngineErrorIsCutTo255CharactersUnderItsCaption) {
    // "Error 1: " takes 9 characters, so 246 of the 400 x's fit within the 255. The box is
    // recorded before the fatal exit throws, which is why it can be read afterwards.
    const std::string longText(400, 'x');
    EXPECT_THROW(ReportEngineError("Lu_Test::op()", "Error 1: %s", longText.c_str()), FatalSeen);
    ASSERT_FALSE(plat::RecordedBoxes().empty());
    EXPECT_EQ(LastBox().caption, "Lu_Test::op()");
    EXPECT_EQ(LastBox().text.size(), 255u);
    EXPECT_EQ(LastBox().text.substr(0, 10), "Error 1: x");
}

TEST_F(FatalReports, RenderDeviceCodesOutsideTheTableAreUnknown) {
    // In these rows a known code gives error number 291 plus the code: 1 gives 292, 7 gives 298
    // and 10 gives 301. The codes just outside, 0 and 11, and the negative one share 302.
    struct Row { int code; const char* text; } rows[] = {
        {0, "Error 302: Unknown error"}, {11, "Error 302: Unknown error"}, {-1, "Error 302: Unknown error"},
        {1, "Error 292: Can't load shared library.  Perhaps your computer doesn't support the selected renderer."},
        {7, "Error 298: Bad magic number"}, {10, "Error 301: Overflow"},
    };
    for (const Row& r : rows) {
        EXPECT_THROW(ReportRenderDeviceError(r.code), FatalSeen);
        EXPECT_EQ(LastBox().caption, "Lumora Graphics");
        EXPECT_EQ(LastBox().text, r.text) << r.code;
    }
}

TEST_F(CacheArchives, LockModelValidatesAndReadsInPlace) {
    const Lu_Model* m = LockModel(ResourceId(0, 144));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nodeCount, 3u);
    EXPECT_EQ(m->getNodeRadius(1), 20.0f);
    // A second lock returns the same address and counts separately, so two unlocks follow.
    EXPECT_EQ(LockModel(ResourceId(0, 144)), m);
    UnlockModel(m);
    UnlockModel(m);
    EXPECT_EQ(LockModel(ResourceId(0, 146, true)), nullptr);
}

TEST_F(CacheArchives, LockModelRefusesABadModelNamingIt) {
    // EXPECT_EXIT runs the lock in a child process, because this fixture installs no throwing hook
    // and the fatal report really exits. The text is matched against the child's standard error.
    EXPECT_EXIT(LockModel(ResourceId(0, 145)), testing::ExitedWithCode(kFatalExitCode),
                "Error 610: Bad model resource 0:145: level count 9 is not 1 to 8");
}
