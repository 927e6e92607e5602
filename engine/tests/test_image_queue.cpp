// Tiled images and the deferred image queue of the render device's base.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/authoring/texture_writer.h"
#include "engine/image_queue.h"
#include "engine/render_device.h"
#include "engine/testing/recording_device.h"
#include "engine/tests/support_textures.h"
#include "engine/texture.h"
#include "foundation/drexl.h"

namespace {

// A picture of w x h cut into tile x tile maps (edge tiles padded to whole tiles).
std::vector<uint8_t> TiledPicture(int w, int h, int tile) {
    RgbaImage image;
    image.width = w;
    image.height = h;
    // Four bytes a pixel, all 90. The casts make the product a size_t rather than an int.
    image.pixels.assign(size_t(w) * size_t(h) * 4, 90);
    TextureOptions options;
    std::vector<uint8_t> out;
    std::string error;
    // An ASSERT returns without a value, which does not compile in a function that returns a
    // vector. A failed write therefore marks the test and still hands back whatever is in out.
    EXPECT_TRUE(WriteMultiMapResource(image, tile, options, out, error)) << error;
    return out;
}

std::vector<uint8_t> Map(int w, int h) { return UniformMap(w, h, 90, TextureOptions{}.pixelFormat); }

class ImageTest : public ::testing::Test {
protected:
    // If the cache does not start, ASSERT_EQ leaves SetUp; gtest then skips the test body but
    // still runs TearDown.
    void SetUp() override {
        // The image queue's buffer is a block of the memory-block cache.
        ASSERT_EQ(DREXL_Init(1024, 8192, 1024, nullptr), 0);
        device.useTextures(store);
        device.mute("getTileSize");
        device.mute("getTextureSize");
    }
    // The queue's buffer is a cache block, so it goes back before DREXL_Shutdown. This also runs
    // after tests that never began a queue or have already freed it, so freeImageQueue must accept
    // having no buffer.
    void TearDown() override {
        device.freeImageQueue();
        EXPECT_TRUE(store.balanced());
        DREXL_Shutdown();
    }
    // Declared before the device, which is given this store in SetUp, and so destroyed after it.
    Lu_TestTextureStore store;
    Lu_RecordingDevice device;
};

// 300 x 200 in tiles of 128 gives three columns (128, 128, 44) and two rows (128, 72). Edge tiles
// are padded, so their quads show just the used part: 44 / 128 = 0.34375 across and 72 / 128 =
// 0.5625 down. The texture number is the map's number, counted from 1, above the low 16 bits, with
// 500 (0x1f4) in them.
TEST_F(ImageTest, PictureOfTilesIsDrawnAsCutQuads) {
    store.put(500, TiledPicture(300, 200, 128));
    device.drawImage(10, 20, 500, 0, nullptr, 0);
    const std::vector<std::string> expected = {
        "drawTexturedQuad 10 20 138 148 0 0 1 1 0 64 0x101f4 - - 0",
        "drawTexturedQuad 138 20 266 148 0 0 1 1 0 64 0x201f4 - - 0",
        "drawTexturedQuad 266 20 310 148 0 0 0.34375 1 0 64 0x301f4 - - 0",
        "drawTexturedQuad 10 148 138 220 0 0 1 0.5625 0 64 0x401f4 - - 0",
        "drawTexturedQuad 138 148 266 220 0 0 1 0.5625 0 64 0x501f4 - - 0",
        "drawTexturedQuad 266 148 310 220 0 0 0.34375 0.5625 0 64 0x601f4 - - 0"};
    EXPECT_EQ(device.callsOf("drawTexturedQuad"), expected);
}

// With 1 as the fourth argument and a colour, each quad reads "1 65" where the test above has "0
// 64", and the colour stands where "-" stood.
TEST_F(ImageTest, ColourTintsEveryTile) {
    store.put(501, TiledPicture(64, 32, 32));
    const Lu_Color tint{10, 20, 30};
    device.drawImage(0, 0, 501, 1, &tint, 0);
    const std::vector<std::string> expected = {
        "drawTexturedQuad 0 0 32 32 0 0 1 1 1 65 0x101f5 10,20,30 - 0",
        "drawTexturedQuad 32 0 64 32 0 0 1 1 1 65 0x201f5 10,20,30 - 0"};
    EXPECT_EQ(device.callsOf("drawTexturedQuad"), expected);
}

TEST_F(ImageTest, PictureWithTooFewMapsStopsAtTheLastOne) {
    // The header names a 256 x 256 picture, but only two 128 x 128 tiles follow.
    store.put(502, MultiMap(256, 256, {Map(128, 128), Map(128, 128)}));
    // The header's size would need four tiles. The drawing ends when the maps do, after two.
    device.drawImage(0, 0, 502, 0, nullptr, 0);
    EXPECT_EQ(device.countOf("drawTexturedQuad"), 2);
    // A picture a billion pixels wide ends with its single map too.
    store.put(503, MultiMap(1000000000, 1, {Map(1, 1)}));
    device.clearCalls();
    // Tiles here are one pixel wide, so a loop led by the header's width alone would take a
    // billion steps.
    device.drawImage(0, 0, 503, 0, nullptr, 0);
    EXPECT_EQ(device.countOf("drawTexturedQuad"), 1);
}

TEST_F(ImageTest, TileOfSizeZeroStopsTheDrawing) {
    // Both maps have the same size, so the second one starts one map length after the container's
    // header.
    std::vector<uint8_t> maps = MultiMap(64, 64, {Map(32, 32), Map(32, 32)});
    // The second map's width word made 0.
    const size_t second = kLuMultiMapHeaderBytes + size_t(Map(32, 32).size());
    std::memset(&maps[second + 16], 0, 4);
    store.put(504, maps);
    // A tile of width 0 would not move the drawing along the row, so it has to end there, with the
    // first tile drawn.
    device.drawImage(0, 0, 504, 0, nullptr, 0);
    EXPECT_EQ(device.countOf("drawTexturedQuad"), 1);
}

TEST_F(ImageTest, EmptyOrAbsentPictureDrawsNothing) {
    store.put(505, MultiMap(0, 64, {Map(32, 32)}));
    store.put(506, MultiMap(64, 0, {Map(32, 32)}));
    device.drawImage(0, 0, 505, 0, nullptr, 0);
    device.drawImage(0, 0, 506, 0, nullptr, 0);
    // 507 was never put in the store, while 505 and 506 exist with one side of 0.
    device.drawImage(0, 0, 507, 0, nullptr, 0);
    EXPECT_EQ(device.countOf("drawTexturedQuad"), 0);
}

TEST_F(ImageTest, QueuedTilesWaitForTheFlush) {
    store.put(500, TiledPicture(300, 200, 128));
    device.beginImageQueue();
    // The last argument, 1, sends the tiles to the queue instead of drawing them at once.
    device.drawImage(10, 20, 500, 0, nullptr, 1);
    EXPECT_EQ(device.countOf("drawTexturedQuad"), 0);
    EXPECT_EQ(device.imageQueueCount(), 6);
    device.flushImageQueue();
    const std::vector<std::string> quads = device.callsOf("drawTexturedQuad");
    ASSERT_EQ(quads.size(), 6u);
    // A queued image without a colour is drawn with 0,0,0, where the direct drawing of the same
    // picture shows "-".
    EXPECT_EQ(quads[2], "drawTexturedQuad 266 20 310 148 0 0 0.34375 1 0 64 0x301f4 0,0,0 - 0");
}

// queueImage returns the number of entries held. The 129th call therefore returns 128 again, and
// its texture 999 (0x3e7) must not turn up among the quads.
TEST_F(ImageTest, TheQueueRefusesThe129thImage) {
    device.beginImageQueue();
    const Lu_Point2 a{0, 0}, b{1, 1};
    for (int i = 1; i <= kLuImageQueueEntries; ++i)
        ASSERT_EQ(device.queueImage(&a, &b, 0, 0, 1, 1, 0, 0, uint32_t(i), nullptr), i);
    EXPECT_EQ(device.queueImage(&a, &b, 0, 0, 1, 1, 0, 0, 999, nullptr), 128);
    device.flushImageQueue();
    EXPECT_EQ(device.countOf("drawTexturedQuad"), 128);
    for (const std::string& q : device.callsOf("drawTexturedQuad"))
        EXPECT_EQ(q.find("0x3e7"), std::string::npos) << q;
    // A new begin empties the queue.
    device.beginImageQueue();
    EXPECT_EQ(device.queueImage(&a, &b, 0, 0, 1, 1, 0, 0, 999, nullptr), 1);
}

// Textures are queued as 30, 10, 30, 20 and drawn as 10, 20, 30, 30. The two entries of texture 30
// keep their order, the red one first, so the sort must be stable.
TEST_F(ImageTest, FlushDrawsByTextureInQueueOrderAndKeepsTheEntries) {
    device.beginImageQueue();
    const Lu_Color red{255, 0, 0};
    const Lu_Point2 p[4] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    device.queueImage(&p[0], &p[1], 0, 0, 1, 1, 1, 1, 30, &red);
    device.queueImage(&p[1], &p[2], 0, 0, 1, 1, 0, 0, 10, nullptr);
    device.queueImage(&p[2], &p[3], 0.5f, 0.25f, 1, 1, 0, 0, 30, nullptr);
    device.queueImage(&p[3], &p[0], 0, 0, 1, 1, 0, 0, 20, nullptr);
    device.flushImageQueue();
    const std::vector<std::string> expected = {
        "drawTexturedQuad 1 1 2 2 0 0 1 1 0 64 0xa 0,0,0 - 0",
        "drawTexturedQuad 3 3 0 0 0 0 1 1 0 64 0x14 0,0,0 - 0",
        "drawTexturedQuad 0 0 1 1 0 0 1 1 1 65 0x1e 255,0,0 - 0",
        "drawTexturedQuad 2 2 3 3 0.5 0.25 1 1 0 64 0x1e 0,0,0 - 0"};
    EXPECT_EQ(device.callsOf("drawTexturedQuad"), expected);
    device.clearCalls();
    // Flushing does not empty the queue, so a second flush draws the same four quads.
    device.flushImageQueue();
    EXPECT_EQ(device.callsOf("drawTexturedQuad"), expected);
}

TEST_F(ImageTest, QueueWithoutBufferTakesNothing) {
    const Lu_Point2 a{0, 0}, b{1, 1};
    EXPECT_EQ(device.queueImage(&a, &b, 0, 0, 1, 1, 0, 0, 5, nullptr), 0);
    device.flushImageQueue();
    EXPECT_EQ(device.countOf("drawTexturedQuad"), 0);
    device.beginImageQueue();
    // After freeing, the queue is as it was before the first begin: queueImage returns 0.
    device.freeImageQueue();
    EXPECT_EQ(device.queueImage(&a, &b, 0, 0, 1, 1, 0, 0, 5, nullptr), 0);
}

}  // namespace
