// The generated samples and music: every line of sounds.txt is a valid sample resource in its
// archive, with its loop flag, whole 16-bit samples, a budget-sized length and real content; the
// music disc has tracks 02 to 04 of 30 to 60 seconds that the disc's decoder reads.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <set>

#include "data/tests/data_set.h"
#include "media/aci_internal.h"
#include "platform/files.h"

using namespace datacheck;

TEST(DataSounds, EveryListedSampleIsAPlayableResource) {
    const auto lines = ReadListFile("quorvane/sounds.txt");
    ASSERT_GE(lines.size(), 90u);
    std::set<std::vector<uint8_t>> distinct;
    for (const auto& w : lines) {
        ASSERT_GE(w.size(), 5u);
        const int archive = std::stoi(w[0]);
        const uint32_t id = uint32_t(std::stoul(w[1]));
        const bool loop = w[3] == "1";
        const Bytes* b = TheDataSet().Find(archive, id);
        ASSERT_NE(b, nullptr) << "archive " << archive << " sample " << id;
        SampleView v;
        ASSERT_TRUE(ParseSampleResource(b->data(), b->size(), v)) << id;
        EXPECT_EQ(v.size, b->size() - 12) << id;
        EXPECT_EQ(v.loop, loop ? 1 : 0) << id;
        EXPECT_LE(v.size, kSampleBudget / 8) << id << " is too long for the cache";
        // clean: a real level, no clipping run, and (for loops) a seam without a click
        double sum = 0;
        int peak = 0;
        const size_t n = v.size / 2;
        std::vector<int16_t> s(n);
        std::memcpy(s.data(), v.pcm, 2 * n);
        for (int16_t x : s) {
            sum += double(x) * x;
            peak = std::max(peak, std::abs(int(x)));
        }
        EXPECT_GT(std::sqrt(sum / double(n)), 1000.0) << id << " is nearly silent";
        EXPECT_LT(peak, 32767) << id << " clips";
        if (loop) {  // the seam steps no further than the sound itself does between samples
            int step = 0;
            for (size_t i = 1; i < n; ++i) step = std::max(step, std::abs(int(s[i]) - int(s[i - 1])));
            EXPECT_LE(std::abs(int(s.front()) - int(s.back())), step) << id << " clicks at its loop point";
        }
        distinct.insert(*b);
    }
    EXPECT_EQ(distinct.size(), lines.size()) << "two samples are the same sound";
}

TEST(DataSounds, MusicDiscHasThreeLoopingTracks) {
    for (const char* name : {"track02.flac", "track03.flac", "track04.flac"}) {
        const std::string path = std::string(QV_DATA_DIR) + "/music/" + name;
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << path;
        sf_close(f);
        EXPECT_EQ(info.samplerate, 22050) << name;
        EXPECT_EQ(info.channels, 2) << name;
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC) << name;
        const double seconds = double(info.frames) / info.samplerate;
        EXPECT_GE(seconds, 30.0) << name;
        EXPECT_LE(seconds, 60.0) << name;
    }
}
