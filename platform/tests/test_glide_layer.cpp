// The Glide-shaped layer's board: texture sizes, downloads into texture memory, buffer swaps
// through the presenter and region reads, all refused outside their bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/softgpu/glide_layer.h"

namespace {

namespace gl = sg::glide;

// Drives the shared Glide board through its calls and checks the results in its texture memory and
// in a presenter that keeps the picture in memory. The board is a single object for the whole
// process, so the fixture resets it before and after each test and lends it its own presenter.
// Calls follow the order the board demands: initialise, open a window, clear, swap, read back,
// shut down.
class GlideLayer : public testing::Test {
protected:
    void SetUp() override {
        sg::GlideSystem::shared().reset();
        sg::GlideSystem::shared().presenter = &presenter_;
    }
    void TearDown() override { sg::GlideSystem::shared().reset(); }
    sg::MemoryPresenter presenter_;
};

TEST_F(GlideLayer, MemoryRequiredIsATexelByteOrTwoRoundedUpTo8) {
    struct Case {
        int32_t lod, aspect, format;
        uint32_t bytes;
    } cases[] = {
        {sg::GR_LOD_1, sg::GR_ASPECT_1x1, sg::GR_TEXFMT_P_8, 8},
        {sg::GR_LOD_2, sg::GR_ASPECT_2x1, sg::GR_TEXFMT_RGB_565, 8},
        {sg::GR_LOD_4, sg::GR_ASPECT_1x1, sg::GR_TEXFMT_P_8, 16},
        {sg::GR_LOD_8, sg::GR_ASPECT_8x1, sg::GR_TEXFMT_RGB_565, 16},
        {sg::GR_LOD_256, sg::GR_ASPECT_1x1, sg::GR_TEXFMT_RGB_565, 131072},
        {sg::GR_LOD_256, 9, sg::GR_TEXFMT_RGB_565, 0},
        {sg::GR_LOD_64, sg::GR_ASPECT_1x1, 99, 0},
    };
    // Worked sizes: a 2x1 texture with two bytes a texel needs 4 bytes and takes 8; 8x1 needs 16
    // and stays at 16; 256x256 takes 131072. An unknown aspect (9) or format (99) gives 0.
    for (const Case& c : cases) {
        // Smallest and largest level are the same, so one level is counted and not a whole mipmap
        // chain.
        const sg::GrTexInfo info{c.lod, c.lod, c.aspect, c.format, nullptr};
        EXPECT_EQ(gl::TexTextureMemRequired(sg::GR_MIPMAPLEVELMASK_BOTH, &info), c.bytes)
            << c.lod << " " << c.aspect << " " << c.format;
    }
}

TEST_F(GlideLayer, DownloadsStayInsideTextureMemoryAndSwapsPresentTheBackBuffer) {
    gl::GlideInit();
    sg::GrBoardCount boards{};
    ASSERT_EQ(gl::SstQueryBoards(&boards), 1);
    EXPECT_EQ(boards.boards, 1);
    // The highest address is the start of the last 8-byte unit, so 8 is added to get the full 4
    // MB.
    EXPECT_EQ(gl::TexMaxAddress(sg::GR_TMU0) - gl::TexMinAddress(sg::GR_TMU0) + 8, 4u << 20);
    std::vector<uint8_t> texels(64, 0xAB);
    const sg::GrTexInfo info{sg::GR_LOD_8, sg::GR_LOD_8, sg::GR_ASPECT_1x1, sg::GR_TEXFMT_P_8, texels.data()};
    auto& memory = sg::GlideSystem::shared().textureMemory;
    // An 8x8 texture with one byte a texel is 64 bytes and ends exactly on the last byte of
    // memory.
    gl::TexDownloadMipMap(sg::GR_TMU0, uint32_t(memory.size() - 64), sg::GR_MIPMAPLEVELMASK_BOTH, &info);
    EXPECT_EQ(memory[memory.size() - 1], 0xAB);
    gl::TexDownloadMipMap(sg::GR_TMU0, uint32_t(memory.size() - 32), sg::GR_MIPMAPLEVELMASK_BOTH, &info);
    EXPECT_EQ(memory[memory.size() - 33], 0xAB);  // the overrunning download was refused
    // In 32 bits 0xFFFFFFF0 + 64 wraps to 0x30, which would look like an end inside the memory.
    gl::TexDownloadMipMap(sg::GR_TMU0, 0xFFFFFFF0u, sg::GR_MIPMAPLEVELMASK_BOTH, &info);

    ASSERT_EQ(gl::SstWinOpen(0, sg::GR_RESOLUTION_800x600, 0, 0, 0, 2, 1), 1);
    EXPECT_EQ(gl::SstWinOpen(0, sg::GR_RESOLUTION_800x600, 0, 0, 0, 2, 1), 0);  // one window at a time
    EXPECT_EQ(presenter_.modeWidth, 800);
    gl::BufferClear(0xFF00FF00u, 0, 0xFFFF);
    gl::BufferSwap(0);
    EXPECT_EQ(presenter_.presents(), 1);
    // The top byte of the clear colour is not part of the pixel. The last pixel of 800x600 is read
    // to show that the clear reached the corner.
    EXPECT_EQ(presenter_.pixel(799, 599), 0x00FF00u);
    uint16_t words[4] = {};
    // 798 + 2 and 598 + 2 end exactly on the edges. A row of two 16-bit pixels needs a stride of 4
    // bytes.
    EXPECT_EQ(gl::LfbReadRegion(sg::GR_BUFFER_FRONTBUFFER, 798, 598, 2, 2, 4, words), 1);
    // Full green in 5-6-5 is 63 << 5 = 0x07E0.
    EXPECT_EQ(words[3], 0x07E0);
    EXPECT_EQ(gl::LfbReadRegion(sg::GR_BUFFER_FRONTBUFFER, 799, 598, 2, 2, 4, words), 0);
    // 0xFFFFFFFF + 2 wraps to 1, so a check on the plain 32-bit sum would let this through.
    EXPECT_EQ(gl::LfbReadRegion(sg::GR_BUFFER_FRONTBUFFER, 0xFFFFFFFFu, 0, 2, 1, 4, words), 0);
    EXPECT_EQ(gl::LfbReadRegion(sg::GR_BUFFER_FRONTBUFFER, 0, 0, 2, 1, 2, words), 0);  // stride too short
    gl::GlideShutdown();
    // The shutdown also closes the window, although the test never closes it itself.
    EXPECT_FALSE(sg::GlideSystem::shared().windowOpen);
    EXPECT_EQ(gl::SstWinOpen(0, sg::GR_RESOLUTION_640x480, 0, 0, 0, 2, 1), 0);  // not initialised
}

}  // namespace
