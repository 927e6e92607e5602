// The mixer on the null back end, checked sample by sample; the capture ring; the music disc on
// generated tracks; and one start on SDL's dummy driver.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/sound/disc.h"
#include "platform/sound/sound.h"

namespace {

// Drives the sound module through its public calls and compares the samples it mixes with values
// worked out by hand. The mixer tests fill buffers through Lock, start them with Play and pull
// interleaved stereo frames out with AdvanceNull, so the null back end moves on by frame counts
// and not by the clock. The disc tests do the same with WAV files written into a temporary folder,
// and also count the messages posted when a range ends. The back end, output, disc and message
// queue are shared by the whole process, so the fixtures set them up and close them around each
// test. The tests on the SDL back end wait in real time instead.
constexpr double kPi = 3.14159265358979323846;

class Mixer : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test mixes into an output that
    // did not open.
    void SetUp() override {
        snd::UseBackend(snd::Backend::Null);
        ASSERT_EQ(snd::OpenOutput("/dev/dsp", 44100, 16), snd::kOpenOk);
    }
    void TearDown() override { snd::CloseOutput(); }

    // A 16-bit mono buffer holding samples.
    snd::Buffer Make16(const std::vector<int16_t>& s, int rate = 22050) {
        // Sizes are in bytes, two for each 16-bit sample.
        snd::Buffer b = snd::CreateBuffer(rate, 16, 1, static_cast<uint32_t>(2 * s.size()), snd::kBufferStatic);
        EXPECT_NE(b, 0);
        void *p1, *p2;
        uint32_t n1, n2;
        // The lock starts at 0 and covers the whole buffer, so it cannot wrap: the first piece
        // holds all the data and the second needs no copy.
        EXPECT_TRUE(snd::Lock(b, 0, static_cast<uint32_t>(2 * s.size()), &p1, &n1, &p2, &n2));
        std::memcpy(p1, s.data(), n1);
        snd::Unlock(b);
        return b;
    }
    std::vector<int16_t> Mix(int frames) {
        // Two samples a frame: frame f has its left sample at out[2 * f] and its right at out[2 *
        // f + 1].
        std::vector<int16_t> out(2 * static_cast<size_t>(frames));
        snd::AdvanceNull(frames, out.data());
        return out;
    }
};

TEST_F(Mixer, FullScaleSampleReachesTheOutputWithinOneStep) {
    snd::Buffer b = Make16(std::vector<int16_t>(2205, 32767));
    ASSERT_TRUE(snd::SetFrequency(b, 22050));
    ASSERT_TRUE(snd::Play(b, false));
    // 2205 samples at 22050 Hz last 4410 output frames. The 100 extra frames leave room to look
    // past the end, at frame 4450.
    const auto out = Mix(4410 + 100);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2 * 4000], 32767);
    // played once: silent after its 0.1 s (4410 output frames), and no longer playing
    EXPECT_EQ(out[2 * 4450], 0);
    snd::Status st;
    ASSERT_TRUE(snd::GetStatus(b, st));
    EXPECT_FALSE(st.playing);
}

TEST_F(Mixer, VolumeAndPanAttenuateByHundredthsOfADecibel) {
    struct Case {
        int volume, pan;
        double left, right;
    };
    // Volume and pan are in hundredths of a decibel: -1000 is -10 dB, and 10^(-10/20) = 0.316. A
    // positive pan lowers the left side and leaves the right whole, a negative one the reverse. At
    // -10000 the factor is 0.00001, which turns 20000 into 0.2 and so into silence.
    const Case cases[] = {{-1000, 0, 0.316, 0.316}, {0, 1000, 0.316, 1.0}, {0, -1000, 1.0, 0.316}, {-10000, 0, 0, 0}};
    for (const Case& c : cases) {
        snd::Buffer b = Make16(std::vector<int16_t>(4000, 20000));
        snd::SetVolume(b, c.volume);
        snd::SetPan(b, c.pan);
        snd::Play(b, true);
        const auto out = Mix(200);
        // The tolerance is half a percent of the expected gain. The floor of 0.01 keeps it from
        // being zero in the silent case, where it allows 0.00005, about one step of a sample at
        // 20000.
        EXPECT_NEAR(out[100] / 20000.0, c.left, 0.005 * std::max(c.left, 0.01)) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[101] / 20000.0, c.right, 0.005 * std::max(c.right, 0.01)) << c.volume << " " << c.pan;
        // The buffer loops, so left alive it would go on sounding and add to the next case.
        snd::ReleaseBuffer(b);
    }
}

TEST_F(Mixer, TwoChannelsAddAndSaturate) {
    snd::Buffer a = Make16(std::vector<int16_t>(1000, 30000));
    snd::Buffer b = Make16(std::vector<int16_t>(1000, 30000));
    snd::Buffer c = Make16(std::vector<int16_t>(1000, -30000));
    snd::Buffer d = Make16(std::vector<int16_t>(1000, -30000));
    for (snd::Buffer x : {a, b, c, d}) snd::Play(x, true);
    // With all four playing the sum would be 0. Stopping the negative pair leaves 30000 + 30000 =
    // 60000, which must stop at the 16-bit limit and not wrap to a negative value.
    snd::Stop(c);
    snd::Stop(d);
    EXPECT_EQ(Mix(10)[4], 32767);
    snd::Stop(a);
    snd::Stop(b);
    snd::Play(c, true);
    snd::Play(d, true);
    // The negative limit mirrors the positive one: -60000 comes out as -32767, not -32768.
    EXPECT_EQ(Mix(10)[4], -32767);
}

TEST_F(Mixer, LoopingSineWrapsWithoutADiscontinuity) {
    // 100 whole cycles of 441 Hz in 1 s at 44100 Hz, resampled from 22050 Hz
    std::vector<int16_t> s(22050);
    // A cycle takes 22050 / 441 = 50 samples, so the buffer ends on a whole cycle and its first
    // sample follows its last smoothly.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * kPi * 441 * i / 22050.0)));
    snd::Buffer b = Make16(s);
    snd::Play(b, true);
    // Two seconds and 50 frames of a one-second loop, so the run crosses the wrap at frame 44100
    // and again at 88200.
    const auto out = Mix(44100 * 2 + 50);
    // The sine is steepest at its zero crossing: 16000 * 2 * pi * 441 / 44100 is about 1005 for
    // one output frame. The 5 % on top leaves room for rounding and interpolation, while a larger
    // jump at the wrap fails.
    const double maxStep = 16000 * 2 * kPi * 441 / 44100.0 * 1.05;
    for (size_t i = 1; i < out.size() / 2; ++i)
        ASSERT_LE(std::abs(out[2 * i] - out[2 * (i - 1)]), maxStep) << "frame " << i;
}

TEST_F(Mixer, FrequencyIsClampedAndResampledLinearly) {
    snd::Buffer b = Make16({0, 1000, 2000, 3000, 4000, 5000, 6000, 7000});
    snd::SetFrequency(b, 50);
    EXPECT_EQ(snd::BufferFrequency(b), 100);
    snd::SetFrequency(b, 200000);
    EXPECT_EQ(snd::BufferFrequency(b), 100000);
    snd::SetFrequency(b, 22050);  // half the output rate: every other output frame is a midpoint
    snd::Play(b, false);
    // Output frame n reads source position n / 2. Frame 5, at out[10], lies halfway between 2000
    // and 3000 and gives 2500.
    const auto out = Mix(6);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 500);
    EXPECT_EQ(out[4], 1000);
    EXPECT_EQ(out[10], 2500);
}

TEST_F(Mixer, DuplicatesShareDataWithTheirOwnCursorAndVolume) {
    snd::Buffer a = Make16(std::vector<int16_t>(100, 10000));
    snd::Buffer d = snd::DuplicateBuffer(a);
    ASSERT_NE(d, 0);
    void *p1, *p2;
    uint32_t n1, n2;
    // Two bytes are one 16-bit sample, the first one the duplicate will play.
    ASSERT_TRUE(snd::Lock(a, 0, 2, &p1, &n1, &p2, &n2));
    const int16_t v = 20000;
    std::memcpy(p1, &v, 2);  // seen by the duplicate too
    snd::Unlock(a);
    snd::SetVolume(d, -2000);  // x0.1
    snd::Play(d, false);
    const auto out = Mix(10);
    // 20000 * 0.1 = 2000. A duplicate with a copy of the old data would give 1000 here.
    EXPECT_NEAR(out[0], 2000, 2);
    EXPECT_EQ(snd::BufferVolume(a), 0);
    uint32_t pa, pd;
    snd::GetCursors(a, &pa, nullptr);
    snd::GetCursors(d, &pd, nullptr);
    // The original was never started, so its cursor has to stay at 0 while the duplicate's moves.
    EXPECT_EQ(pa, 0u);
    EXPECT_GT(pd, 0u);
}

TEST_F(Mixer, LocksWrapInTwoPiecesAndAreRefusedBeyondTheSize) {
    snd::Buffer b = snd::CreateBuffer(8000, 8, 1, 1000, snd::kBufferSoftware);
    void *p1, *p2;
    uint32_t n1, n2;
    // Bytes 900 to 999 make the first piece, and the remaining 200 start again at offset 0.
    ASSERT_TRUE(snd::Lock(b, 900, 300, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 200u);
    EXPECT_NE(p2, nullptr);
    snd::Unlock(b);
    // Two refusals: a length one byte over the size, and an offset one past the last byte.
    EXPECT_FALSE(snd::Lock(b, 0, 1001, &p1, &n1, &p2, &n2));
    EXPECT_FALSE(snd::Lock(b, 1000, 1, &p1, &n1, &p2, &n2));
    // 8-bit data is unsigned: a fresh buffer is silence (128) and mixes to 0
    EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 128);
    snd::Play(b, true);
    EXPECT_EQ(Mix(10)[6], 0);
}

TEST_F(Mixer, WriteCursorRunsAtMostOneBlockAheadAndALoopReplaysOldBytes) {
    snd::Buffer b = snd::CreateBuffer(8000, 8, 1, 16384, snd::kBufferSoftware);
    snd::SetFrequency(b, 8000);
    snd::Play(b, true);
    for (int i = 0; i < 20; ++i) {
        uint32_t play, write;
        ASSERT_TRUE(snd::GetCursors(b, &play, &write));
        // Adding the size before subtracting keeps the unsigned distance right when the write
        // cursor has wrapped and the play cursor has not. For a block of 1024 frames the bound is
        // 1024 * 8000 / 44100 = 185 bytes, plus one for rounding.
        EXPECT_LE((write + 16384 - play) % 16384, uint32_t(snd::kMixBlockFrames) * 8000 / 44100 + 1);
        Mix(snd::kMixBlockFrames);
    }
    uint32_t play;
    snd::GetCursors(b, &play, nullptr);  // 20 blocks of 1024 frames at 8000/44100 wrapped once
    EXPECT_EQ(play, (20u * 1024 * 8000 / 44100) % 16384);
}

// A lost buffer refuses both Play and Lock, so a caller has to call Restore before it can refill
// or start it.
TEST_F(Mixer, LostBufferPlaysNothingUntilRestored) {
    snd::Buffer b = Make16(std::vector<int16_t>(100, 10000));
    snd::MarkLost(b);
    snd::Status st;
    snd::GetStatus(b, st);
    EXPECT_TRUE(st.lost);
    EXPECT_FALSE(snd::Play(b, true));
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_FALSE(snd::Lock(b, 0, 2, &p1, &n1, &p2, &n2));
    snd::Restore(b);
    EXPECT_TRUE(snd::Play(b, true));
}

TEST(SoundCapture, RingWrapsAndLocksInTwoPieces) {
    snd::UseBackend(snd::Backend::Null);
    ASSERT_TRUE(snd::OpenCapture("/dev/dsp", 11025, 100));
    EXPECT_EQ(snd::CaptureCursor(), 0u);
    std::vector<uint8_t> in(130);
    // Each byte holds its own index, so a value read from the ring tells which input byte landed
    // there.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i);
    snd::FeedCapture(in.data(), 10);  // not running: nothing
    EXPECT_EQ(snd::CaptureCursor(), 0u);
    snd::CaptureStart();
    snd::FeedCapture(in.data(), 130);
    // 130 bytes into a ring of 100 leave the cursor at 130 - 100 = 30, with bytes 100 to 129
    // written over the first 30. Had the 10 bytes fed before the start been kept, it would stand
    // at 40.
    EXPECT_EQ(snd::CaptureCursor(), 30u);
    const uint8_t *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(snd::CaptureLock(90, 20, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 10u);
    EXPECT_EQ(n2, 10u);
    EXPECT_EQ(p1[0], 90);
    EXPECT_EQ(p2[0], 100);  // byte 100 of the input landed at 0
    EXPECT_FALSE(snd::CaptureLock(0, 101, &p1, &n1, &p2, &n2));
    snd::CloseCapture();
    EXPECT_FALSE(snd::CaptureOpen());
}

// ---- The music disc on generated tracks ----

void WriteTrack(const std::string& path, int16_t level, double seconds) {
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<int16_t> frames(2 * static_cast<size_t>(seconds * 22050), level);
    // sf_writef_short counts frames, not samples, hence the division by two channels.
    sf_writef_short(f, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
    sf_close(f);
}

class Disc : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        dir_ = std::filesystem::temp_directory_path() / ("qv_disc_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        WriteTrack((dir_ / "track02.wav").string(), 4000, 0.5);
        WriteTrack((dir_ / "track03.wav").string(), 8000, 0.5);
        WriteTrack((dir_ / "track04.wav").string(), 12000, 0.5);
        WriteTrack((dir_ / "track06.wav").string(), 12000, 0.5);  // 05 missing: not counted
        snd::UseFakeDisc(0);
        snd::SetDiscFolder(dir_.string());
        snd::UseBackend(snd::Backend::Null);
        ASSERT_EQ(snd::OpenOutput("/dev/dsp", 44100, 16), snd::kOpenOk);
        plat::ClearMessageQueue();
    }
    void TearDown() override {
        // The answer is ignored because a test may have closed the disc already. Closing comes
        // before the folder is removed.
        snd::DiscCommand("close cdaudio", nullptr);
        snd::CloseOutput();
        snd::SetDiscFolder("");
        std::filesystem::remove_all(dir_);
        plat::ClearMessageQueue();
    }
    std::string Ask(const std::string& c) {
        std::string a;
        EXPECT_EQ(snd::DiscCommand(c, &a), 0) << c;
        return a;
    }
    // Counts the success notices queued since the last call. The loop empties the queue and drops
    // other messages with them, so a second call counts new notices alone.
    int Notifications() {
        plat::PollEvents();
        int n = 0;
        plat::Message m;
        while (plat::TakeQueuedMsg(m))
            if (m.msg == plat::QM_MUSICNOTIFY && m.wparam == plat::kMusicNotifySuccessful) ++n;
        return n;
    }
    std::filesystem::path dir_;
};

TEST_F(Disc, CommandsAnswerAsAPlayer) {
    std::string a;
    EXPECT_NE(snd::DiscCommand("status cdaudio media present", &a), 0);  // not open
    Ask("open cdaudio");
    Ask("set cdaudio time format tmsf");
    EXPECT_EQ(Ask("status cdaudio media present"), "TRUE");
    // The answer is the number of the last track in an unbroken run from 02, not the number of
    // files: 02, 03 and 04 give 4, and 06 lies behind the gap.
    EXPECT_EQ(Ask("status cdaudio number of tracks"), "4");
    EXPECT_NE(snd::DiscCommand("eject cdaudio", &a), 0);
    EXPECT_NE(snd::DiscCommand("play cdaudio from 7", &a), 0);
    EXPECT_NE(snd::DiscCommand("play cdaudio from 2 to x", &a), 0);
    EXPECT_EQ(snd::DiscCommand("play cdaudio from 3", &a), 0);
    EXPECT_EQ(snd::DiscCommand("stop cdaudio", &a), 0);
    Ask("close cdaudio");
    // The folder is read again on the next open. Without track 02 the disc counts as absent,
    // though 03 and 04 are still there.
    std::filesystem::remove(dir_ / "track02.wav");
    Ask("open cdaudio");
    EXPECT_EQ(Ask("status cdaudio media present"), "FALSE");
}

TEST_F(Disc, RangeMixesItsTracksInOrderAndNotifiesOnce) {
    Ask("open cdaudio");
    snd::SetMusicGain(1.0);
    // The end track is not played: from 2 to 4 means 02 and 03, each 22050 output frames long, so
    // the range ends at frame 44100.
    Ask("play cdaudio from 2 to 4 notify");
    std::vector<int16_t> out(2 * 44100);
    snd::AdvanceNull(22050 - 100, out.data());
    EXPECT_NEAR(out[2 * 11025], 4000, 2);      // track 02
    EXPECT_EQ(Notifications(), 0);
    snd::AdvanceNull(22050 - 100, out.data()); // from 0.5 s - 100 frames
    EXPECT_NEAR(out[2 * 1000], 8000, 2);       // track 03
    EXPECT_EQ(Notifications(), 0);
    // This call covers frames 43900 to 44899 and so passes the end of the range at 44100, where
    // the one notice is due.
    snd::AdvanceNull(1000, out.data());
    EXPECT_EQ(out[2 * 999], 0);                // range over after 1 s
    EXPECT_EQ(Notifications(), 1);
    snd::AdvanceNull(1000, out.data());
    EXPECT_EQ(Notifications(), 0);
}

TEST_F(Disc, SupersededRangePostsNothingAndGainScalesMusic) {
    Ask("open cdaudio");
    Ask("play cdaudio from 2 to 3 notify");
    snd::AdvanceNull(10000, nullptr);
    Ask("play cdaudio from 4 notify");  // supersedes; 04 to the end of the disc
    snd::SetMusicGain(63000 / 65535.0);
    std::vector<int16_t> out(2 * 1000);
    snd::AdvanceNull(1000, out.data());
    // The first sample is already track 04 at the new gain: 12000 * 0.9613 is about 11536.
    EXPECT_NEAR(out[0], 12000 * 63000 / 65535.0, 2);
    Ask("stop cdaudio");
    // A full second is longer than what was left of either range, so a late notice from the
    // superseded or the stopped one would show up.
    snd::AdvanceNull(44100, nullptr);
    EXPECT_EQ(Notifications(), 0);
}

TEST_F(Disc, StalledGameThreadNeverStarvesTheMusic) {
    snd::CloseOutput();
    snd::UseBackend(snd::Backend::Sdl);
    ASSERT_EQ(snd::OpenOutput("/dev/dsp", 44100, 16), snd::kOpenOk);
    // Three seconds of music against a stall of 6 * 250 ms = 1.5 s, so the track cannot simply run
    // out during the wait.
    WriteTrack((dir_ / "track02.wav").string(), 4000, 3.0);
    Ask("open cdaudio");
    const int64_t before = snd::MusicUnderrunFrames();
    Ask("play cdaudio from 2 to 3");
    // No sound call is made in this loop, so the music has to be kept fed without help from this
    // thread.
    for (int i = 0; i < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(snd::MusicUnderrunFrames(), before);
    EXPECT_GT(snd::MusicQueuedFrames(), 0);
    Ask("close cdaudio");
    snd::CloseOutput();
    // Puts back the null output that SetUp opened, so TearDown finds the fixture as usual.
    snd::UseBackend(snd::Backend::Null);
    ASSERT_EQ(snd::OpenOutput("/dev/dsp", 44100, 16), snd::kOpenOk);
}

TEST(SoundDummyDriver, OpensAndMixesOnSdlsCallback) {
    snd::UseBackend(snd::Backend::Sdl);
    ASSERT_EQ(snd::OpenOutput("/dev/dsp", 44100, 16), snd::kOpenOk);
    snd::Buffer b = snd::CreateBuffer(22050, 16, 1, 2 * 4410, snd::kBufferStatic);  // 0.2 s
    ASSERT_NE(b, 0);
    ASSERT_TRUE(snd::Play(b, false));
    snd::Status st;
    // Waits at most 200 * 10 ms = 2 s, ten times the length of the sound, so a callback that never
    // runs fails the test and does not hang it.
    for (int i = 0; i < 200; ++i) {
        snd::GetStatus(b, st);
        if (!st.playing) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(st.playing);
    snd::CloseOutput();
    snd::UseBackend(snd::Backend::Null);
}

// A refused open must also leave the output closed, not half open.
TEST(SoundDummyDriver, NamedDeviceThatDoesNotExistIsNoDriver) {
    snd::UseBackend(snd::Backend::Sdl);
    EXPECT_EQ(snd::OpenOutput("no such device", 44100, 16), snd::kOpenNoDriver);
    EXPECT_FALSE(snd::OutputOpen());
    snd::UseBackend(snd::Backend::Null);
}

}  // namespace
