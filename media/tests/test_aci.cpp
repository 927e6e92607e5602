// The audio layer against the fake device and the null mixer: start-up, the volume table, the
// sample cache and channels, play requests, music on a logged fake disc, streams and capture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "foundation/errors.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "media/aci_internal.h"
#include "media/tests/support_input.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/sound/disc.h"
#include "platform/sound/sound.h"

namespace {

// A fatal report leaves by exception instead of ending the process, so a test can expect it with
// EXPECT_THROW and then look at the recorded box.
[[noreturn]] void ThrowFatal(int code) { throw FatalReport{code}; }

// Owns the bytes of every test sample. Source hands out pointers into these vectors and Release
// has nothing to free, so an entry must not be replaced while the audio layer still reads it.
std::map<uint32_t, std::vector<uint8_t>> g_samples;
int g_requests = 0;

const uint8_t* Source(uint32_t id, size_t* size) {
    ++g_requests;
    auto it = g_samples.find(id);
    if (it == g_samples.end()) {
        *size = 0;
        return nullptr;
    }
    *size = it->second.size();
    return it->second.data();
}
void Release(const uint8_t*) {}

// Time stands still unless a test adds to ms or the audio layer sleeps, so waits measured on this
// clock come out the same on every run.
struct TestClock : plat::Clock {
    uint32_t ms = 100000;
    uint32_t Milliseconds() override { return ms; }
    uint64_t Counter() override { return uint64_t(ms) * 1193; }
    void Sleep(uint32_t m) override { ms += m; }
    int64_t WallSeconds() override { return 0; }
};

class Aci : public ::testing::Test {
protected:
    // Everything set here is global to the process, so each test starts from a fresh choice of
    // back end, disc, settings and track table. The audio layer itself is not started: tests first
    // adjust the fake device, then call Start or ACIInit.
    void SetUp() override {
        SetFatalExitHook(ThrowFatal);
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::ClearRecordedBoxes();
        LiveSettings() = DefaultSettings();
        snd::UseBackend(snd::Backend::Fake);
        snd::SetMusicGain(1.0);
        snd::UseFakeDisc(6);
        snd::SetDiscLogging(true);
        snd::ClearDiscLog();
        ACISetSampleSource(Source, Release);
        g_samples.clear();
        plat::SetClock(&clock_);
        // Each entry packs a group's first track in the low byte and its last in the high byte, 0
        // for no last: {3, 4} becomes 0x0403. The first nine entries are then overwritten with the
        // groups; entry 9 keeps the preset value 10, which the music test relies on.
        for (int i = 0; i < 32; ++i) MusicTrackTable[i] = uint16_t(i + 1);
        const uint16_t groups[9][2] = {{2, 0}, {2, 0}, {3, 4}, {3, 0}, {3, 0}, {3, 0}, {3, 0}, {2, 0}, {3, 0}};
        for (int g = 0; g < 9; ++g) MusicTrackTable[g] = uint16_t(groups[g][0] | (groups[g][1] << 8));
    }
    void TearDown() override {
        // Capture and the audio layer close while the fake device, the sample source and the clock
        // are still in place. The clock is unhooked because clock_ is a member of the fixture and
        // dies with it.
        ACIRecordClose();
        ACIShutdown();
        ACISetSampleSource(nullptr, nullptr);
        snd::UseFakeDisc(0);
        snd::SetDiscLogging(false);
        snd::UseBackend(snd::Backend::Null);
        plat::SetClock(nullptr);
        SetFatalExitHook(nullptr);
    }
    // Brings the layer up with effects on at volume 64 and the streams ready. Device capabilities
    // and refused capture rates must be set before this call. A failed ASSERT_EQ in here returns
    // from Start alone, not from the test that called it.
    void Start() {
        ASSERT_EQ(ACIInit(1, 44100, 16), 0);
        ACIEnableFX();
        ACISetFXVolume(64);
        ACIStreamInit();
    }
    // Builds a sample resource: a 12-byte header of three 32-bit words (byte count, rate 22050,
    // loop flag), then 16-bit samples that all have the same value. With bytes = 1000 the resource
    // is 1012 bytes long. The constant value lets a test recognise the contents by reading a
    // single sample.
    static void AddSample(uint32_t id, uint32_t bytes, bool loop, int16_t value = 1000) {
        std::vector<uint8_t> r(12 + bytes);
        const uint32_t h[3] = {bytes, 22050, loop ? 1u : 0u};
        std::memcpy(r.data(), h, 12);
        for (uint32_t i = 0; i + 1 < bytes; i += 2) std::memcpy(r.data() + 12 + i, &value, 2);
        g_samples[id] = r;
    }
    // Finds the first cache slot with this id, or -1 when the sample is not cached. A sample
    // cached both with and without 3-D control has two slots, and this finds just one of them.
    static int Entry(uint32_t id) {
        for (int i = 0; i < kSampleEntries; ++i)
            if (ACISampleTable()[i].id == id) return i;
        return -1;
    }
    // A channel counts as live while its sampleId is not 0, so id 0 cannot be used for a test
    // sample.
    static int LiveChannels() {
        int n = 0;
        for (int i = 0; i < ACIChannelCount(); ++i) n += ACIChannelTable()[i].sampleId != 0;
        return n;
    }
    static std::string LastBox() { return plat::RecordedBoxes().empty() ? "" : plat::RecordedBoxes().back().text; }
    static std::string LastCommand() { return snd::DiscLog().empty() ? "" : snd::DiscLog().back(); }
    TestClock clock_;
};

// ---- Start-up ----

TEST_F(Aci, ChannelCountAndModeFollowTheDevice) {
    struct Case {
        int hw3D, hwStatic;
        bool softmix;
        int channels;
        bool mode3D;
    };
    // The expected counts stay between 8 and 24: 32 comes down to 24, 4 is raised to 8, and 12 is
    // taken as it is. Any 3-D voices select 3-D mode and win over the static ones, as in {12, 40},
    // unless software mixing is forced, which gives 16 channels without 3-D.
    const Case cases[] = {{32, 0, false, 24, true}, {0, 4, false, 8, false}, {32, 16, true, 16, false},
                          {0, 40, false, 24, false}, {12, 40, false, 12, true}};
    for (const Case& c : cases) {
        snd::UseBackend(snd::Backend::Fake);
        snd::Fake().caps = {c.hw3D, c.hwStatic};
        LiveSettings().snd_force_softmix = c.softmix;
        ASSERT_EQ(ACIInit(1, 44100, 16), 0);
        EXPECT_EQ(ACIChannelCount(), c.channels) << c.hw3D << "/" << c.hwStatic;
        EXPECT_EQ(ACIHardware3D(), c.mode3D ? 1 : 0) << c.hw3D << "/" << c.hwStatic;
        EXPECT_EQ(ACIA3DPresent(), 0);
        if (c.mode3D) {
            const snd::Listener3D l = snd::GetListener();
            EXPECT_FLOAT_EQ(l.distanceFactor, 1.0f);
            EXPECT_FLOAT_EQ(l.dopplerFactor, 1.0f / 512);
            EXPECT_FLOAT_EQ(l.rolloffFactor, 0.0f);
        }
        ACIShutdown();
    }
}

TEST_F(Aci, EachStartFailureShowsItsBoxAndResult) {
    struct Case {
        snd::Call call;
        const char* box;
        int result;
    };
    // A device that cannot be opened has its own result, -2; the other failures that stop the
    // start give -1.
    const Case cases[] = {
        {snd::Call::Open, "Info 115: Unable to access sound device", -2},
        {snd::Call::OpenNoMemory, "Info 116: Not enough memory for DirectSound object", -1},
        {snd::Call::OpenOther, "Info 117: Error creating DirectSound Object", -1},
        {snd::Call::Caps, "Info 118: Error reading sound capabilities", -1},
        {snd::Call::Cooperative, "Info 119: Unable to set DirectSound cooperative level", -1},
        {snd::Call::PrimaryNoMemory, "Info 120: Not enough memory for main DirectSound buffer", -1},
        {snd::Call::Primary, "", 0},  // goes on without a primary buffer
    };
    for (const Case& c : cases) {
        snd::UseBackend(snd::Backend::Fake);
        // The number is how many times the call fails, so each case injects a single failure. The
        // boxes are cleared as well, so an empty LastBox in the last case proves that no box was
        // shown.
        snd::Fake().failures[int(c.call)] = 1;
        plat::ClearRecordedBoxes();
        EXPECT_EQ(ACIInit(1, 44100, 16), c.result) << c.box;
        EXPECT_EQ(LastBox(), c.box);
        ACIShutdown();
    }
}

TEST_F(Aci, NoListenerInThreeDModeIsFatal) {
    // 16 voices of 3-D hardware put the start into 3-D mode, the mode that needs a listener. The
    // exception leaves ACIInit halfway, and TearDown still calls ACIShutdown on that partial
    // state.
    snd::Fake().caps = {16, 0};
    snd::Fake().hasListener = false;
    EXPECT_THROW(ACIInit(1, 44100, 16), FatalReport);
    EXPECT_EQ(LastBox(), "Error 121: Unable to query listener interface");
    EXPECT_EQ(plat::RecordedBoxes().back().caption, "ACIInit()");
}

TEST_F(Aci, EffectsAndMusicStayOffBeforeASuccessfulStart) {
    // Switching effects or music on before a start has no effect, and the request is not
    // remembered for later. After a failed start effects still stay off, and a play request
    // returns -1 even though its sample exists.
    ACIEnableFX();
    ACIMusicOn();
    EXPECT_EQ(ACIFXEnabled(), 0);
    EXPECT_FALSE(ACIMusic().musicOn);
    snd::Fake().failures[int(snd::Call::Open)] = 1;
    EXPECT_EQ(ACIInit(1, 44100, 16), -2);
    ACIEnableFX();
    EXPECT_EQ(ACIFXEnabled(), 0);
    AddSample(100, 1000, false);
    EXPECT_EQ(ACIPlaySound(100, 22050, 64, 0, 1, 0xFFFFFFFFu, 0), -1);
}

TEST(AciVolumeTable, EntriesAreTruncatedLogarithms) {
    // The entries follow 1000 * log2(v / 128), so each halving costs 1000: 64 gives -1000 and 32
    // gives -2000. For 96 the exact value is about -415.04, and -415 shows truncation toward zero,
    // where rounding down would give -416. Entry 0 has no logarithm and holds the floor, -10000.
    const int at[] = {0, 1, 32, 64, 96, 128};
    const int want[] = {-10000, -7000, -2000, -1000, -415, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(VolumeTable[at[i]], want[i]) << at[i];
}

// ---- The sample cache and the channels ----

TEST_F(Aci, EvictionTakesTheOldestSampleNotPlaying) {
    Start();
    for (uint32_t id : {1u, 2u, 3u}) AddSample(id, 800000, false);
    // Starting and at once stopping leaves samples 1 and 2 cached but idle, with sample 1 the
    // older. Three samples of 800,000 bytes do not fit the budget together, so loading the third
    // must push one out.
    for (uint32_t id : {1u, 2u}) ACIStopChannel(ACIPlaySound(id, 22050, 64, 0, 1, 0xFFFFFFFFu, 0));
    const int c = ACIPlaySound(3, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);
    EXPECT_GE(c, 0);
    EXPECT_EQ(Entry(1), -1);
    EXPECT_GE(Entry(2), 0);
    // Samples 2 and 3 remain: 2 * 800,000 bytes.
    EXPECT_EQ(ACICachedBytes(), 1600000u);
}

TEST_F(Aci, WithEverySamplePlayingAChannelIsStolenFirst) {
    Start();
    // Looping samples never end by themselves, so both cached samples are in use when the third
    // arrives and there is no idle one to evict. Stealing the channel of sample 1 makes that
    // sample idle, and it can then leave the cache. The live count stays at 2 because sample 3
    // takes the place of sample 1.
    for (uint32_t id : {1u, 2u, 3u}) AddSample(id, 800000, true);
    const int c1 = ACIPlaySound(1, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);
    ACIPlaySound(2, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);
    EXPECT_GE(ACIPlaySound(3, 22050, 64, 0, 1, 0xFFFFFFFFu, 0), 0);
    EXPECT_EQ(Entry(1), -1);
    EXPECT_NE(ACIChannelTable()[c1].sampleId, 1u);
    EXPECT_EQ(LiveChannels(), 2);
}

TEST_F(Aci, SampleLargerThanTheBudgetPlaysNothingAndEvictsNothing) {
    Start();
    AddSample(1, 1000, true);
    // Two bytes over the budget keeps the size a whole number of 16-bit samples. Such a sample
    // could not fit even in an empty cache, so the request must fail before anything is evicted or
    // stolen, and without a box.
    AddSample(2, kSampleBudget + 2, false);
    ASSERT_GE(ACIPlaySound(1, 22050, 64, 0, 1, 0xFFFFFFFFu, 0), 0);
    EXPECT_EQ(ACIPlaySound(2, 22050, 64, 0, 1, 0xFFFFFFFFu, 0), -1);
    EXPECT_GE(Entry(1), 0);
    EXPECT_EQ(LiveChannels(), 1);
    EXPECT_TRUE(plat::RecordedBoxes().empty());
}

TEST_F(Aci, BadResourcesAndFailedBuffersPlayNothingAndLeaveTheEntryFree) {
    Start();
    g_samples[5] = {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2};  // claims 16 bytes, holds 2
    EXPECT_EQ(ACIPlaySound(5, 22050, 64, 0, 1, 0xFFFFFFFFu, 0), -1);
    AddSample(6, 1000, false);
    // One refused buffer creation, after which the same request must succeed. This checks that the
    // failed load left no half-filled entry behind and did not count its bytes as cached.
    snd::Fake().failures[int(snd::Call::CreateBuffer)] = 1;
    EXPECT_EQ(ACIPlaySound(6, 22050, 64, 0, 1, 0xFFFFFFFFu, 0), -1);
    EXPECT_EQ(Entry(6), -1);
    EXPECT_EQ(ACICachedBytes(), 0u);
    EXPECT_GE(ACIPlaySound(6, 22050, 64, 0, 1, 0xFFFFFFFFu, 0), 0);
}

TEST_F(Aci, LostBufferIsRestoredAndRefilledWithItsStampKept) {
    Start();
    AddSample(7, 1000, false, 1234);
    ACIStopChannel(ACIPlaySound(7, 22050, 64, 0, 1, 0xFFFFFFFFu, 0));
    // The reference stays on the same table slot, so the checks below also show that the sample
    // was restored in place and not loaded into another slot.
    SampleCacheEntry& e = ACISampleTable()[Entry(7)];
    const int32_t stamp = e.stamp;
    void *p1, *p2;
    uint32_t n1, n2;
    // Lock can return two parts when a range wraps at the end of the buffer; two bytes at offset 0
    // lie in the first. Clearing them means that the value 1234 read back later can come only from
    // a refill out of the source.
    ASSERT_TRUE(snd::Lock(e.buffer, 0, 2, &p1, &n1, &p2, &n2));
    std::memset(p1, 0, 2);
    snd::Unlock(e.buffer);
    snd::MarkLost(e.buffer);
    EXPECT_GE(ACIPlaySound(7, 22050, 64, 0, 1, 0xFFFFFFFFu, 0), 0);
    // The stamp is the sample's age for eviction, so a restore must not make the sample look newly
    // loaded.
    EXPECT_EQ(e.stamp, stamp);
    snd::Status st;
    snd::GetStatus(e.buffer, st);
    EXPECT_FALSE(st.lost);
    ASSERT_TRUE(snd::Lock(e.buffer, 0, 2, &p1, &n1, &p2, &n2));
    int16_t v;
    std::memcpy(&v, p1, 2);
    snd::Unlock(e.buffer);
    EXPECT_EQ(v, 1234);
}

TEST_F(Aci, SameEntryInTwoArchivesIsTwoSamples) {
    Start();
    AddSample(10451, 1000, false, 100);
    // Both ids have the same low 16 bits and differ above them. The cache has to compare the whole
    // 32-bit id; with the low half alone, the second request would find the 1000-byte sample
    // instead of its own 2000-byte one.
    AddSample(0x10000 + 10451, 2000, false, 200);
    ACIPlaySound(10451, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);
    ACIPlaySound(0x10000 + 10451, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);
    ASSERT_GE(Entry(10451), 0);
    ASSERT_GE(Entry(0x10000 + 10451), 0);
    EXPECT_EQ(ACISampleTable()[Entry(10451)].size, 1000u);
    EXPECT_EQ(ACISampleTable()[Entry(0x10000 + 10451)].size, 2000u);
}

TEST_F(Aci, StealScanTakesTheFirstOfTheLowestAndOldest) {
    Start();
    AddSample(1, 100, true);
    // Channel 2 has the lowest priority, 3, but the newest stamp, 30, while channel 0 has the
    // oldest stamp, 10. The expected victim is channel 0, so a lower priority alone does not
    // displace an older channel met earlier in the scan. The stamps are written by hand to fix the
    // ages exactly.
    const int prios[3] = {5, 5, 3}, stamps[3] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ACIPlaySound(1, 22050, 64, 0, prios[i], 0xFFFFFFFFu, 0), i);
    for (int i = 0; i < 3; ++i) ACIChannelTable()[i].stamp = stamps[i];
    EXPECT_EQ(ACI_GetChannelKillSomething(), 0);
    EXPECT_EQ(ACIChannelTable()[0].sampleId, 0u);
    EXPECT_EQ(LiveChannels(), 2);
}

TEST_F(Aci, NoChannelToStealIsFatal) {
    Start();
    // With every channel free there is nothing to steal, so the function may be called only while
    // at least one channel is in use.
    EXPECT_THROW(ACI_GetChannelKillSomething(), FatalReport);
    EXPECT_EQ(LastBox(), "Error 120: No channels left");
}

TEST_F(Aci, StampsRenumberInTheirOldOrder) {
    Start();
    for (uint32_t id : {1u, 2u}) AddSample(id, 100, true);
    ACIPlaySound(1, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);
    ACIPlaySound(2, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);
    // Stamps are signed 32-bit numbers, so the counter has to start over before it overflows, and
    // ages must survive that. The values are set against the order of creation for the samples:
    // sample 1 is made the newer one.
    ACISampleTable()[Entry(1)].stamp = 2000000000;
    ACISampleTable()[Entry(2)].stamp = 1000;
    ACIChannelTable()[0].stamp = 5;
    ACIChannelTable()[1].stamp = 2147483000;
    ACISetStampCounter(kStampLimit);
    // Reaching the limit renumbers samples and channels separately, each from 0 in order of age:
    // sample 2 with 1000 becomes 0 and sample 1 with 2,000,000,000 becomes 1. The counter goes on
    // at 5, above every stamp just given out, so new sounds still count as younger.
    EXPECT_EQ(ACINextStamp(), 5);
    EXPECT_EQ(ACISampleTable()[Entry(2)].stamp, 0);
    EXPECT_EQ(ACISampleTable()[Entry(1)].stamp, 1);
    EXPECT_EQ(ACIChannelTable()[0].stamp, 0);
    EXPECT_EQ(ACIChannelTable()[1].stamp, 1);
    EXPECT_EQ(ACINextStamp(), 6);
}

// ---- Play requests ----

TEST_F(Aci, FrequencyLimitsOfRequestsAndUpdates) {
    Start();
    AddSample(1, 1000, true);
    // A new request outside 3000..60000 Hz is refused, while an update is clamped to 3000..41000
    // instead: 50000 becomes 41000 and 2000 becomes 3000. A sound may therefore start at 60000 and
    // drop to 41000 at its first update.
    EXPECT_EQ(ACIPlaySound(1, 2999, 64, 0, 1, 7, 0), -1);
    EXPECT_EQ(ACIPlaySound(1, 60001, 64, 0, 1, 7, 0), -1);
    const int c = ACIPlaySound(1, 60000, 64, 0, 1, 7, 0);
    ASSERT_GE(c, 0);
    EXPECT_EQ(ACIUpdateSound(50000, 64, 0, 1, 7), c);
    EXPECT_EQ(snd::BufferFrequency(ACIChannelTable()[c].buffer), 41000);
    EXPECT_EQ(ACIUpdateSound(2000, 64, 0, 1, 7), c);
    EXPECT_EQ(snd::BufferFrequency(ACIChannelTable()[c].buffer), 3000);
    // An update finds its channel by key, and no channel has key 8. The value 0xFFFFFFFF stands
    // for a sound without a key, so looking it up must not match a channel.
    EXPECT_EQ(ACIUpdateSound(22050, 64, 0, 1, 8), -1);
    EXPECT_EQ(ACIFindChannelByKey(0xFFFFFFFFu), -1);
    EXPECT_EQ(ACIGetChannelKey(c), 7u);
}

TEST_F(Aci, VolumesAndPans) {
    Start();
    AddSample(1, 1000, true);
    struct Case {
        int volume, pan, master, absolute, wantVolume, wantPan;
    };
    // Volume is scaled by master / 64 before the table lookup: 64 with master 32 gives entry 32,
    // -2000, while an absolute volume skips the master and gives -1000. Results are held to
    // 0..128, so 500 plays at 0 and -5 at -10000. Pan 32 matches table entry 128 - 2 * 32 = 64,
    // hence 1000; pan 64 reaches the full 10000, and larger values stay there.
    const Case cases[] = {{128, 32, 64, 0, 0, 1000},     {128, -32, 64, 0, 0, -1000},  {128, 64, 64, 0, 0, 10000},
                          {128, 128, 64, 0, 0, 10000},  {128, -200, 64, 0, 0, -10000}, {64, 0, 32, 0, -2000, 0},
                          {64, 0, 32, 1, -1000, 0},     {500, 0, 64, 1, 0, 0},         {-5, 0, 64, 0, -10000, 0}};
    for (const Case& k : cases) {
        ACISetFXVolume(k.master);
        const int c = ACIPlaySound(1, 22050, k.volume, k.pan, 1, 0xFFFFFFFFu, k.absolute);
        ASSERT_GE(c, 0);
        EXPECT_EQ(snd::BufferVolume(ACIChannelTable()[c].buffer), k.wantVolume) << k.volume << " " << k.master;
        EXPECT_EQ(snd::BufferPan(ACIChannelTable()[c].buffer), k.wantPan) << k.pan;
        ACIStopChannel(c);
    }
}

TEST_F(Aci, PositionalSoundsDoubleTheirVolumeAndTakeTheListenersFrame) {
    // Both settings are needed: the 3-D voices select 3-D mode, and offer3D lets the buffers
    // supply 3-D controls.
    snd::Fake().caps = {24, 0};
    snd::Fake().offer3D = true;
    Start();
    AddSample(1, 1000, true);
    const int c = ACIPlayFX(1, 22050, 40, 5000, 1000, 2000, 3000, 1, 2, 3, 1, 9);
    ASSERT_GE(c, 0);
    EXPECT_EQ(ACIChannelTable()[c].volume, 80);
    snd::Buffer3D p = snd::Get3D(ACIChannelTable()[c].buffer);
    // Positions are divided by 1000 and change sign in x and z, so (1000, 2000, 3000) becomes (-1,
    // 2, -3). Velocities change sign in the same way but are not divided.
    EXPECT_FLOAT_EQ(p.position.x, -1.0f);
    EXPECT_FLOAT_EQ(p.position.y, 2.0f);
    EXPECT_FLOAT_EQ(p.position.z, -3.0f);
    EXPECT_FLOAT_EQ(p.velocity.x, -1.0f);
    EXPECT_FLOAT_EQ(p.velocity.z, -3.0f);
    // The distance passed when the sound starts, 5000, does not show up here; the update below is
    // what sets the maximum distance, to 7000. That update also doubles 65 to 130, which is held
    // to 128.
    EXPECT_FLOAT_EQ(p.maxDistance, 1e9f);
    EXPECT_FLOAT_EQ(p.minDistance, 1.0f);
    EXPECT_EQ(ACIUpdateFX(50000, 65, 7000, 0, 0, 0, 0, 0, 0, 1, 9), c);
    EXPECT_EQ(ACIChannelTable()[c].volume, 128);
    p = snd::Get3D(ACIChannelTable()[c].buffer);
    EXPECT_FLOAT_EQ(p.maxDistance, 7000.0f);
    EXPECT_FLOAT_EQ(p.minDistance, 0.0f);
    EXPECT_EQ(snd::BufferFrequency(ACIChannelTable()[c].buffer), 41000);
    // the same sample for a 2-D sound is a second cache entry, without 3-D control
    ASSERT_GE(ACIPlaySound(1, 22050, 64, 0, 1, 0xFFFFFFFFu, 0), 0);
    // Entry would stop at the first match, so the slots with this id are counted directly.
    int entries = 0;
    for (int i = 0; i < kSampleEntries; ++i) entries += ACISampleTable()[i].id == 1;
    EXPECT_EQ(entries, 2);
}

TEST_F(Aci, PositionalSoundWithoutThreeDControlsIsFatal) {
    // The device reports 3-D voices, but offer3D is not switched on, so the start succeeds and the
    // positional request is the first to ask for controls that the buffer lacks.
    snd::Fake().caps = {24, 0};
    Start();
    AddSample(1, 1000, true);
    EXPECT_THROW(ACIPlayFX(1, 22050, 40, 5000, 0, 0, 0, 0, 0, 0, 1, 9), FatalReport);
    EXPECT_EQ(LastBox(), "Error 122: Unable to query 3D buffer controls");
}

TEST_F(Aci, KeyedHumIsOneChannelWhileRequestedAndStopsWhenNot) {
    Start();
    AddSample(601, 2000, true);
    int first = -1;
    for (int frame = 0; frame < 60; ++frame) {
        // The repeated key leads back to the channel already playing, so the changing frequency is
        // an update and not a restart. Each request keeps the sound alive through the next
        // ACIUpdate.
        const int c = ACIPlaySound(601, 9000 + frame, 64, 0, 2, 0x601, 0);
        if (frame == 0) first = c;
        EXPECT_EQ(c, first);
        ACIUpdate(0);
        EXPECT_EQ(LiveChannels(), 1);
        // One frame of a 60 Hz client is 44100 / 60 = 735 output samples.
        snd::AdvanceNull(735, nullptr);
    }
    // The last request was used up by the update inside the loop. With no new one before this
    // update, the hum stops, and its use count returns to 0 so that the sample can be evicted.
    ACIUpdate(0);
    EXPECT_EQ(LiveChannels(), 0);
    EXPECT_EQ(ACISampleTable()[Entry(601)].useCount, 0);
}

TEST_F(Aci, DeadUpdateStopsLoopsNotOneShotsAndEndedSoundsAreFreed) {
    Start();
    AddSample(1, 2000, true);
    AddSample(2, 44100, false);  // 1 s at 22050 Hz
    const int loop = ACIPlaySound(1, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);
    const int shot = ACIPlaySound(2, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);
    // Mode 0xDEAD ends the looping sound and leaves the one-shot to finish by itself.
    ACIUpdate(0xDEAD);
    EXPECT_EQ(ACIChannelTable()[loop].sampleId, 0u);
    EXPECT_EQ(ACIChannelTable()[shot].sampleId, 2u);
    // One second of output plus 1024 samples to spare, so the one-shot has surely ended. Its
    // channel is not freed until the next ACIUpdate notices the end.
    snd::AdvanceNull(44100 + 1024, nullptr);
    ACIUpdate(0);
    EXPECT_EQ(LiveChannels(), 0);
}

TEST_F(Aci, RefusedDuplicatesStealThenEvictByTheKeptToggle) {
    Start();
    for (uint32_t id : {1u, 2u, 3u}) AddSample(id, 1000, true);
    ACIStopChannel(ACIPlaySound(1, 22050, 64, 0, 1, 0xFFFFFFFFu, 0));  // cached, not playing
    ACIPlaySound(2, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);                  // playing
    // The first refusal steals a channel and flips the toggle to 1; the second evicts a sample and
    // flips it back to 0; the third attempt succeeds. A later single refusal leaves the toggle at
    // 1, so the choice alternates across requests and does not start over with each one.
    snd::Fake().failures[int(snd::Call::Duplicate)] = 2;
    const int c = ACIPlaySound(3, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);
    ASSERT_GE(c, 0);
    EXPECT_EQ(LiveChannels(), 1);  // sample 2's channel was stolen
    EXPECT_EQ(Entry(1), -1);        // then the oldest unused sample was evicted
    EXPECT_EQ(ACIDuplicateToggle(), 0);
    snd::Fake().failures[int(snd::Call::Duplicate)] = 1;
    ASSERT_GE(ACIPlaySound(2, 22050, 64, 0, 1, 0xFFFFFFFFu, 0), 0);
    EXPECT_EQ(ACIDuplicateToggle(), 1);  // kept for the next refusal
}

TEST_F(Aci, RequestsAreRecordedWhenATestAsks) {
    Start();
    ACIRecordRequests(true);
    // Sample 8018 does not exist, so nothing plays, yet the request is recorded with its arguments
    // as passed. Switching recording off keeps the list, and the second request does not add to
    // it.
    ACIPlaySound(8018, 22050, 100, 128, 3, 44, 1);
    ACIRecordRequests(false);
    ACIPlaySound(8018, 22050, 100, 128, 3, 44, 1);
    ASSERT_EQ(ACIRecordedRequests().size(), 1u);
    const ACISoundRequest& r = ACIRecordedRequests()[0];
    EXPECT_EQ(r.id, 8018u);
    EXPECT_EQ(r.pan, 128);
    EXPECT_EQ(r.key, 44u);
    EXPECT_EQ(r.absoluteVolume, 1);
    ACIClearRecordedRequests();
}

// ---- Music ----

TEST_F(Aci, TitleAndInGameGroupsOnASixTrackDisc) {
    Start();
    ACIMusicOn();
    ACIPlayMusic(0, 1);
    // The end of the range is the track after the last one: track 2 alone plays from 2 to 3, and
    // the group 3..4 ends at 5.
    EXPECT_EQ(LastCommand(), "play cdaudio from 2 to 3 notify");
    ClientRandom().Seed(77);
    // A second generator with the same seed predicts the random start track. This holds as long as
    // ACIPlayMusic takes its first number from ClientRandom for this choice.
    Random15 copy(77);
    const int t = 3 + copy.Next() % 2;
    ACIPlayMusic(2, 1);
    EXPECT_EQ(LastCommand(), "play cdaudio from " + std::to_string(t) + " to 5 notify");
    // The state keeps the first track of the group, not the random one, so the replay runs through
    // the whole group from 3. Switching music off and on again plays track 3 alone.
    EXPECT_EQ(ACIMusic().currentStart, 3);
    ACIReplayCD();  // a success notification
    EXPECT_EQ(LastCommand(), "play cdaudio from 3 to 5 notify");
    ACIMusicOff();
    EXPECT_EQ(LastCommand(), "stop cdaudio");
    ACIMusicOn();
    EXPECT_EQ(LastCommand(), "play cdaudio from 3 to 4 notify");
    MusicTrackTable[5] = uint16_t(4 | (2 << 8));  // last below first: the first alone
    ACIPlayMusic(5, 1);
    EXPECT_EQ(LastCommand(), "play cdaudio from 4 to 5 notify");
    ACIPlayMusic(9, 1);  // entry 10 alone, with the preset value
    // The end would be track 11, past the six tracks of the disc, so the command has no end.
    EXPECT_EQ(LastCommand(), "play cdaudio from 10 notify");
    ACIStopCD();
    EXPECT_EQ(LastCommand(), "stop cdaudio");
    EXPECT_EQ(ACIMusic().currentStart, 0);
}

TEST_F(Aci, ShortDiscsPlayToTheEndOrAreClosed) {
    snd::UseFakeDisc(3);
    Start();
    ACIMusicOn();
    ACIPlayMusic(2, 1);
    const std::string c = LastCommand();
    // The group 3..4 would end at track 5, which a three-track disc does not have, so the command
    // is open-ended. The generator is not seeded here, so either start track is accepted.
    EXPECT_TRUE(c == "play cdaudio from 3 notify" || c == "play cdaudio from 4 notify") << c;
    ACIShutdown();
    snd::UseFakeDisc(1);
    // Clearing the log after the disc is swapped leaves just the commands of the next start. With
    // a single track the disc is stopped and closed again, but the start as a whole still
    // succeeds.
    snd::ClearDiscLog();
    ASSERT_EQ(ACIInit(1, 44100, 16), 0);
    const std::vector<std::string> want = {"open cdaudio", "set cdaudio time format tmsf", "status cdaudio media present",
                                           "status cdaudio number of tracks", "stop cdaudio", "close cdaudio"};
    EXPECT_EQ(snd::DiscLog(), want);
    EXPECT_FALSE(ACIMusic().cdOpen);
}

TEST_F(Aci, MusicVolumeIsOurOwnGain) {
    Start();
    ACISetCDVolume(10);  // music off: ignored
    EXPECT_DOUBLE_EQ(snd::MusicGain(), 1.0);
    ACIMusicOn();
    ACISetCDVolume(64);
    // Volume 64 gives a gain of about 0.961. Neither the effects volume nor a 0xDEAD update may
    // change it.
    EXPECT_DOUBLE_EQ(snd::MusicGain(), 63000 / 65535.0);
    ACISetFXVolume(0);
    ACIUpdate(0xDEAD);
    EXPECT_DOUBLE_EQ(snd::MusicGain(), 63000 / 65535.0);
    ACIShutdown();  // the saved value comes back
    EXPECT_DOUBLE_EQ(snd::MusicGain(), 1.0);
}

TEST_F(Aci, FindFileOnOpticalDrivesOnly) {
    const auto dir = std::filesystem::temp_directory_path() / ("qv_cd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "cd one");
    std::filesystem::create_directories(dir / "disk");
    std::ofstream(dir / "cd one" / "setup.dat") << "x";
    std::ofstream(dir / "disk" / "setup.dat") << "x";
    // The hard disk is listed first and holds the same file, so a search that ignored the file
    // system type would return the wrong folder. Mount tables write a space as \040, which has to
    // be decoded before the path can be opened.
    std::ofstream(dir / "mounts") << "/dev/sda1 " << (dir / "disk").string() << " ext4 rw 0 0\n"
                                  << "/dev/sr0 " << (dir / "cd\\040one").string() << " iso9660 ro 0 0\n";
    ACISetMountTable((dir / "mounts").string());
    char* root = FindFileOnCDROM("setup.dat");
    ASSERT_NE(root, nullptr);
    // The returned root ends in a slash and belongs to the caller, who releases it with free.
    EXPECT_EQ(std::string(root), (dir / "cd one").string() + "/");
    std::free(root);
    EXPECT_EQ(FindFileOnCDROM("missing.dat"), nullptr);
    // While the music disc is open the search gives null, even for a file it found a moment ago.
    Start();  // the music disc is open
    EXPECT_EQ(FindFileOnCDROM("setup.dat"), nullptr);
    ACISetMountTable("");
    std::filesystem::remove_all(dir);
}

// ---- Streams ----

TEST_F(Aci, VoiceStreamSizeStartAndDrop) {
    Start();
    std::vector<uint8_t> data(20000, 200);
    ACIStreamLock(data.data(), 4096, 8000, 100, 0, 3, 2000, 8, 1);
    // With a zero format this call looks a stream up and does not create one.
    ACIStream* s = ACIStream::GetStream(3, 0, 0, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    // 2000 ms at 8000 bytes a second needs 16,000 bytes, and the buffer made for it has 16,384.
    // Playback waits for more than a quarter of that: exactly 4096 bytes do not start it, and one
    // more byte does.
    EXPECT_EQ(s->size, 16384u);
    EXPECT_EQ(s->playing, 0);
    ACIStreamLock(data.data(), 1, 8000, 100, 0, 3, 2000, 8, 1);
    EXPECT_EQ(s->playing, 1);
    EXPECT_EQ(snd::BufferFrequency(s->buffer), 8000);
    ACIStreamLock(data.data(), 9000 - 4097, 8000, 100, 0, 3, 2000, 8, 1);
    EXPECT_EQ(s->writePosition, 9000u);
    ACIStreamLock(data.data(), 10, 8000, 100, 0, 3, 2000, 8, 1);  // 9,000 queued > 8,519: dropped
    EXPECT_EQ(s->writePosition, 9000u);
    // The fill level is a whole percentage of the buffer, here 54; an id without a stream gives 0.
    EXPECT_EQ(ACIStream::GetDataSize(3), 9000 * 100 / 16384);
    EXPECT_EQ(ACIStream::GetDataSize(4), 0);
}

TEST_F(Aci, AppendLongerThanTheFreeSpaceIsDropped) {
    Start();
    std::vector<uint8_t> data(40000, 1);
    // 20,000 bytes cannot fit in the 16,384-byte buffer. The slot is still created, but the data
    // is dropped whole and not cut to fit, so the write position does not move, and no box
    // appears.
    ACIStreamLock(data.data(), 20000, 8000, 100, 0, 240, 2000, 8, 1);
    ACIStream* s = ACIStream::GetStream(240, 0, 0, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->writePosition, s->startPosition);
    EXPECT_TRUE(plat::RecordedBoxes().empty());
}

TEST_F(Aci, StarvedStreamEndsAndAStoppedOneDrains) {
    Start();
    std::vector<uint8_t> data(5000, 90);
    // 5000 bytes are more than a quarter of the buffer, so both streams start playing at once, in
    // slots 0 and 1.
    ACIStreamLock(data.data(), 5000, 8000, 100, 0, 1, 2000, 8, 1);
    ACIStreamLock(data.data(), 5000, 8000, 100, 0, 2, 2000, 8, 1);
    ACIStreamStop(2);
    // 5000 bytes at 8000 Hz last 0.625 s: after 0.6 s stream 2 holds under 500 bytes
    snd::AdvanceNull(int(44100 * 0.6), nullptr);
    ACIUpdate(0);
    // Both streams have 5000 - 4800 = 200 bytes left. That ends the stopped stream and sets its
    // slot's id to 255, the mark of a free slot, while the other may still receive data and goes
    // on.
    EXPECT_NE(ACIStream::GetStream(1, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(ACIStreamTable()[1].id, 255);
    snd::AdvanceNull(int(44100 * 0.2), nullptr);  // play ran past the written data
    ACIUpdate(0);
    EXPECT_EQ(ACIStreamTable()[0].id, 255);
}

TEST_F(Aci, QuietStreamStartsAfterAQuarterBuffersTime) {
    Start();
    std::vector<uint8_t> data(1000, 90);
    // 1000 bytes stay below the quarter that would start playback by size, so the clock has to
    // start this stream. Without that, a short message would never be heard.
    ACIStreamLock(data.data(), 1000, 8000, 100, 0, 1, 2000, 8, 1);
    ACIStream* s = ACIStream::GetStream(1, 0, 0, 0, 0, 0);
    ACIUpdate(0);
    EXPECT_EQ(s->playing, 0);
    clock_.ms += 520;  // 4096 bytes at 8000 Hz: 51 hundredths
    ACIUpdate(0);
    EXPECT_EQ(s->playing, 1);
    ACIUpdate(1);  // any mode other than 0 ends it
    EXPECT_EQ(s->id, 255);
}

TEST_F(Aci, EightSlotsAndNoSlotForId255) {
    Start();
    uint8_t b[10] = {};
    for (int id = 0; id < 8; ++id) ACIStreamLock(b, 10, 8000, 100, 0, id, 200, 8, 1);
    // The ninth id finds all eight slots taken and gets null, even with a valid format. Id 255 is
    // refused with every slot free, because it marks an unused slot.
    EXPECT_EQ(ACIStream::GetStream(8, 8000, 200, 8, 1, 0), nullptr);
    ACIStreamShutdown();
    ACIStreamInit();
    EXPECT_EQ(ACIStream::GetStream(255, 8000, 200, 8, 1, 0), nullptr);
    EXPECT_EQ(ACIStream::GetStream(20, 0, 200, 8, 1, 0), nullptr);  // a bad format makes no slot
    EXPECT_NE(ACIStream::GetStream(20, 8000, 200, 8, 1, 0), nullptr);
}

// ---- Capture ----

TEST_F(Aci, CaptureTakesTheFirstRateTheDeviceAcceptsAndWraps) {
    // The first rate is refused, so capture moves on to 22050. At one byte per sample, 4000 ms
    // make 88,200 bytes.
    snd::Fake().refusedCaptureRates = {11025};
    Start();
    ACIRecordInit(4000);
    EXPECT_EQ(snd::CaptureRate(), 22050);
    EXPECT_EQ(snd::CaptureSize(), 88200u);
    ACIRecordStart();
    std::vector<uint8_t> in(88200, 7), out(88200);
    snd::FeedCapture(in.data(), 1000);
    EXPECT_EQ(ACIRecordGetAvailable(), 1000);
    EXPECT_EQ(ACIRecordGet(out.data(), 1000), 22050);
    // 1000 + 87,200 brings the capture cursor to the end of the buffer and round to 0, behind the
    // read position at 1000. The amount available must be counted across the wrap: 0 - 1000 +
    // 88,200 = 87,200.
    snd::FeedCapture(in.data(), 87200);  // the capture cursor is back at 0
    EXPECT_EQ(ACIRecordGetAvailable(), 87200);
    // This read ends exactly at the buffer's end. The read position must become 0 and not 88,200,
    // or the ten bytes fed next would be miscounted.
    ACIRecordGet(out.data(), 87200);  // reads to the end: wraps to 0
    EXPECT_EQ(ACIRecordGetAvailable(), 0);
    snd::FeedCapture(in.data(), 10);
    EXPECT_EQ(ACIRecordGetAvailable(), 10);
    // One byte more than the capture buffer holds is fatal, whatever amount is available.
    EXPECT_THROW(ACIRecordGet(out.data(), 88201), FatalReport);
    EXPECT_EQ(LastBox(), "Error 110: Short buffer");
}

TEST_F(Aci, NoCaptureDeviceGivesNothing) {
    snd::Fake().noCapture = true;
    Start();
    ACIRecordInit(4000);
    // Without a device, starting and reading capture do nothing and are not fatal. The read
    // returns 0 in place of a rate and leaves the caller's buffer alone.
    ACIRecordStart();
    EXPECT_EQ(ACIRecordGetAvailable(), 0);
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(ACIRecordGet(out, 4), 0);
    EXPECT_EQ(out[0], 1);
}

// ---- SDL's dummy driver ----

TEST_F(Aci, DummyDriverPlaysASampleAndFreesItsChannel) {
    snd::UseBackend(snd::Backend::Sdl);
    Start();
    EXPECT_EQ(ACIChannelCount(), 24);
    AddSample(1, 2 * 4410, false);  // 0.2 s at 22050 Hz
    const int c = ACIPlaySound(1, 22050, 64, 0, 1, 0xFFFFFFFFu, 0);
    ASSERT_GE(c, 0);
    // This back end plays in real time, so the loop sleeps on the system clock and not on
    // TestClock. It ends as soon as the channel is freed and gives up after 300 * 10 ms, about 3
    // seconds, which leaves a slow machine ample time for a 0.2 s sound.
    for (int i = 0; i < 300 && LiveChannels() > 0; ++i) {
        ACIUpdate(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(LiveChannels(), 0);
}

}  // namespace
