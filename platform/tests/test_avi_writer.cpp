// The AVI writer: the RIFF structure of a film, the size limit, and (where ffprobe is
// installed) a real reader's view of the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/avi_writer.h"
#include "platform/files.h"

namespace {

// Builds small films with the AVI writer, reads the finished files back into memory and walks
// their chunks to compare the headers, the frame list and the index. U32 supplies the
// little-endian sizes that Parse steps by, and Parse hands its counts to the tests in a Riff. The
// film has to be closed before it is read back, because the checks look at the finished bytes.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Holds one frame count as told by separate places in the file, so that a test can see whether
// they agree. It stays all zero and false when the RIFF header is not recognised.
struct Riff {
    uint32_t frames = 0, totalFrames = 0, length = 0, moviFrames = 0, indexEntries = 0;
    bool sizesAgree = false;
};

// Walks the file's chunks: the RIFF size, the header counts, the frames in movi and the index.
Riff Parse(const std::vector<uint8_t>& b) {
    Riff r;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "AVI ", 4) != 0) return r;
    // The RIFF size leaves out its own tag and size field, hence the 8 added here.
    r.sizesAgree = U32(b, 4) + 8 == b.size();
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = U32(b, at + 4);
        if (std::memcmp(b.data() + at, "LIST", 4) == 0 && std::memcmp(b.data() + at + 8, "hdrl", 4) == 0) {
            // Skips the 12 bytes of the LIST header and the 8 of the avih chunk header; the total
            // frame count lies 16 bytes into the avih data.
            r.totalFrames = U32(b, at + 12 + 8 + 16);
            // strl follows avih: LIST size strl strh size vids ...
            const size_t strh = at + 12 + 8 + 56 + 12;
            // The stream length lies 32 bytes into the strh data, after its 8-byte chunk header.
            r.length = U32(b, strh + 8 + 32);
        }
        if (std::memcmp(b.data() + at, "LIST", 4) == 0 && std::memcmp(b.data() + at + 8, "movi", 4) == 0) {
            size_t c = at + 12;
            // A list's size counts from its type word, so the frames end at at + 8 + size and not
            // at at + 12 + size.
            while (c + 8 <= at + 8 + size) {
                if (std::memcmp(b.data() + c, "00db", 4) == 0) ++r.moviFrames;
                // Chunks are padded to even lengths that their size field does not show: a size of
                // 97 moves on by 8 + 98, a size of 96 by 8 + 96.
                c += 8 + ((U32(b, c + 4) + 1) & ~1u);
            }
        }
        // An index entry takes 16 bytes.
        if (std::memcmp(b.data() + at, "idx1", 4) == 0) r.indexEntries = size / 16;
        at += 8 + ((size + 1) & ~1u);
    }
    // With a wrong size in any top-level chunk the walk would not land exactly on the end of the
    // file.
    r.sizesAgree = r.sizesAgree && at == b.size();
    return r;
}

std::string TempFile(const char* name) {
    return std::string(::testing::TempDir()) + name;
}

}  // namespace

TEST(AviWriter, AFilmHoldsItsFramesAndIndex) {
    const std::string path = TempFile("qv_film.avi");
    plat::AviWriter w;
    ASSERT_TRUE(w.Open(path, "qv_film.avi", 8, 6, 24, 3));
    std::vector<uint16_t> frame(8 * 6, 0x7C00);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.WriteFrame(frame.data(), frame.size() * 2));
    // A frame here is 8 * 6 * 2 = 96 bytes. The refused one must leave no trace, as the counts
    // below are still 3.
    EXPECT_FALSE(w.WriteFrame(frame.data(), 10)) << "a frame of the wrong size";
    ASSERT_TRUE(w.Close());
    const auto bytes = plat::ReadWholeFile(path);
    ASSERT_TRUE(bytes);
    const Riff r = Parse(*bytes);
    EXPECT_TRUE(r.sizesAgree);
    EXPECT_EQ(r.totalFrames, 3u);
    EXPECT_EQ(r.length, 3u);
    EXPECT_EQ(r.moviFrames, 3u);
    EXPECT_EQ(r.indexEntries, 3u);

    if (std::system("command -v ffprobe >/dev/null 2>&1") == 0) {
        const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames,width,height -of csv=p=0 '" + path + "'";
        std::FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[128] = {};
        ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
        pclose(p);
        // ffprobe prints the fields in its own order, width and height before the frame count,
        // whatever order the command names them in.
        EXPECT_STREQ(line, "8,6,3\n");
    }
    std::remove(path.c_str());
}

TEST(AviWriter, AFilmAtItsSizeLimitEndsWhole) {
    const std::string path = TempFile("qv_full.avi");
    plat::AviWriter w;
    ASSERT_TRUE(w.Open(path, "full", 16, 16, 24, 100));
    // One frame is 16 * 16 * 2 = 512 bytes, so eight would fill 4096 bytes with no room for
    // headers or index; the limit is met long before 100 frames.
    w.SetSizeLimitForTesting(4096);
    std::vector<uint16_t> frame(16 * 16, 1);
    int written = 0;
    while (w.WriteFrame(frame.data(), frame.size() * 2)) ++written;
    EXPECT_TRUE(w.Full());
    EXPECT_GT(written, 0);
    ASSERT_TRUE(w.Close());
    const auto bytes = plat::ReadWholeFile(path);
    ASSERT_TRUE(bytes);
    EXPECT_LE(bytes->size(), 4096u);
    const Riff r = Parse(*bytes);
    EXPECT_TRUE(r.sizesAgree);
    EXPECT_EQ(r.moviFrames, uint32_t(written));
    EXPECT_EQ(r.indexEntries, uint32_t(written));
    EXPECT_EQ(r.length, uint32_t(written)) << "the stream's length says what the film holds";
    std::remove(path.c_str());
}

TEST(AviWriter, AFilmThatCannotBeCreatedLeavesNothingOpen) {
    plat::AviWriter w;
    EXPECT_FALSE(w.Open("/nonexistent-folder/x.avi", "x", 8, 8, 24, 1));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(w.Open(TempFile("qv_bad.avi"), "x", 0, 8, 24, 1)) << "a frame without width";
}
