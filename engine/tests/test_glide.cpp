// The Glide device on the software GPU's virtual board: loading and set-up with their failures,
// frames, pause and resume (call log), and the texture memory and palette managers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/host.h"
#include "engine/tests/support_glide.h"
#include "engine/texture.h"
#include "foundation/drexl.h"
#include "platform/system.h"

using namespace glidetest;

namespace {

using GlideSetUp = GlideFixture;

// ---- set-up ----

TEST_F(GlideSetUp, AWrongMagicIsRefusedBeforeTheLibraryAndNoLibraryGives1) {
    screen_ = Lu_ScreenDesc{640, 480, 2, 2, 1.0f, 640.0f, 480.0f, FetchTexture, ReleaseTexture};
    // The first field is the magic, and it alone decides here: the rest of the set-up is never
    // reached.
    Lu_GlideSetup bad{0x12345678, 1280, 0, 0, 0, 0};
    EXPECT_EQ(dev_->open(&screen_, &bad), LU_ERR_MAGIC);
    EXPECT_FALSE(dev_->libraryLoaded());
    // The empty log shows that no Glide entry point was called for the refused set-up.
    EXPECT_TRUE(board().calls.empty());
    // With the name no longer registered the load itself fails, although Open now passes a valid
    // set-up.
    plat::UnregisterLibrary("glide2x.dll");
    EXPECT_EQ(Open(), LU_ERR_LIBRARY);
    EXPECT_FALSE(dev_->libraryLoaded());
}

TEST_F(GlideSetUp, EachMissingEntryPointGives2) {
    const std::vector<plat::LibrarySymbol> full = sg::GlideLibraryTable();
    ASSERT_EQ(full.size(), 44u);
    for (size_t missing = 0; missing < full.size(); ++missing) {
        // Each round starts from the full table and leaves out one symbol, so every entry point is
        // shown to be required and not only the first one looked up.
        std::vector<plat::LibrarySymbol> table = full;
        table.erase(table.begin() + long(missing));
        plat::RegisterLibrary("glide2x.dll", table);
        // The same device is opened again after each failure, so a failed open has to leave it
        // ready for another try. The symbol's name in the message tells which round went wrong.
        EXPECT_EQ(Open(), LU_ERR_ENTRY_POINT) << full[missing].name;
        EXPECT_FALSE(dev_->libraryLoaded());
    }
    // All symbols are looked up before the board is started, so none of the rounds may have
    // initialised it.
    EXPECT_FALSE(board().initialised);
}

TEST_F(GlideSetUp, BoardsBuffersAndTextureMemoryDecideTheResult) {
    // Each row is one board and one request. Depth wins over triple buffering, and a board that
    // refuses the third buffer still opens with two. 0x3FF00 bytes is one 256-byte page less than
    // 256 KB.
    struct Case {
        const char* what;
        int boards;
        uint32_t memory;
        bool allowTriple;
        uint32_t depth, triple;
        int result;
        size_t buffers;
        uint32_t tripleAfter;
    } cases[] = {
        {"plain", 1, 4u << 20, true, 0, 0, LU_OK, 2, 0},
        {"triple", 1, 4u << 20, true, 0, 1, LU_OK, 3, 1},
        {"triple refused", 1, 4u << 20, false, 0, 1, LU_OK, 2, 0},
        {"triple with depth", 1, 4u << 20, true, 1, 1, LU_OK, 2, 0},
        {"no board", 0, 4u << 20, true, 0, 0, LU_ERR_NO_HARDWARE, 0, 0},
        {"texture memory under 256 KB", 1, 0x3FF00, true, 0, 0, LU_ERR_INIT_HARDWARE, 0, 0},
    };
    for (const Case& c : cases) {
        // The old device is deleted before the board it was using is reset. The presenter and the
        // board's configuration are set before the new device opens.
        delete dev_;
        board().reset();
        board().presenter = &presenter_;
        board().config.boards = c.boards;
        board().config.textureMemory = c.memory;
        board().config.allowTriple = c.allowTriple;
        dev_ = new Lu_Glide();
        EXPECT_EQ(Open(c.depth, c.triple), c.result) << c.what;
        EXPECT_EQ(board().colour.size(), c.buffers) << c.what;
        if (c.result == LU_OK) {
            // The set-up is read back because the device corrects it: a triple buffer that was not
            // granted has become 0.
            EXPECT_EQ(dev_->setup().tripleBuffer, c.tripleAfter) << c.what;
            // The auxiliary buffer is expected on each successful open, including the rows that
            // ask for no depth.
            EXPECT_EQ(board().aux.empty(), false) << c.what;
        } else {
            // A failed open has to undo what it had done so far, down to unloading the library.
            EXPECT_FALSE(board().windowOpen) << c.what;
            EXPECT_FALSE(dev_->libraryLoaded()) << c.what;
        }
    }
}

TEST_F(GlideSetUp, InterfaceModeIs640x480AndGameModeTakesOnly800x600) {
    // The requested 800 x 600 is kept for game mode; opening starts in interface mode, which is
    // 640 x 480 whatever was asked for.
    ASSERT_EQ(Open(0, 0, 0, 800, 600), LU_OK);
    EXPECT_EQ(board().width, 640);
    EXPECT_EQ(dev_->screenWidth(), 640);
    dev_->setVideoMode(1);
    EXPECT_EQ(board().width, 800);
    EXPECT_EQ(board().height, 600);
    // The global follows the mode switch too, so code that reads ScreenWidth sees the new size.
    EXPECT_EQ(ScreenWidth, 800);
    dev_->setVideoMode(0);
    EXPECT_EQ(board().width, 640);

    delete dev_;
    board().reset();
    board().presenter = &presenter_;
    dev_ = new Lu_Glide();
    // Opening succeeds even with 1024 x 768, because interface mode does not use the size. The
    // refusal comes only with the switch to game mode, after the old window has been closed.
    ASSERT_EQ(Open(0, 0, 0, 1024, 768), LU_OK);
    dev_->setVideoMode(1);
    EXPECT_FALSE(board().windowOpen);  // 1024 x 768 in game mode: refused
    Lu_GlideSetup s = dev_->setup();
    // Calls openWindow directly to get the result code behind the refused mode switch.
    EXPECT_EQ(dev_->openWindow(Lu_ScreenDesc{1024, 768, 2, 2, 1.0f, 1024.0f, 768.0f, nullptr, nullptr}, s),
              LU_ERR_RESOLUTION);
}

TEST_F(GlideSetUp, AZeroFloatSizeOrNoMemoryForTheArraysClosesTheWindowAgain) {
    // The last argument sets the float screen size to 0. The integer size is valid, so the check
    // has to look at the float fields on their own.
    EXPECT_EQ(Open(0, 0, 0, 640, 480, 0.0f), LU_ERR_SCREEN);
    EXPECT_FALSE(board().windowOpen);
    EXPECT_FALSE(board().initialised);
    EXPECT_FALSE(dev_->libraryLoaded());

    // A device whose vertex array cannot be had.
    struct NoVertices : Lu_Glide {
        // Fails only the request whose size is exactly that of the vertex array and passes the
        // others on. The open therefore gets as far as that array and must then give back what it
        // already holds. A change to the array's capacity or entry type is followed by the same
        // expression.
        void* allocateArray(int32_t bytes) override {
            return bytes == int32_t(kLuGlideVertexCapacity * sizeof(Lu_GlideVertexEntry)) ? nullptr
                                                                                          : Lu_Glide::allocateArray(bytes);
        }
    };
    delete dev_;
    board().reset();
    board().presenter = &presenter_;
    dev_ = new NoVertices();
    EXPECT_EQ(Open(), LU_ERR_MEMORY);
    EXPECT_FALSE(board().windowOpen);
    EXPECT_FALSE(dev_->libraryLoaded());
}

// ---- frames ----

using GlideFrames = GlideFixture;

TEST_F(GlideFrames, ClearDepthBlacksTheColourAndResetsTheWBuffer) {
    ASSERT_EQ(Open(1), LU_OK);
    dev_->clearScreen(Packed(255, 0, 0));
    // The buffer holds 565 words and Px does not fill the low bits: 255 is stored as 31 and reads
    // back as 0xF8.
    EXPECT_EQ(Px(10, 10), 0xF80000u);
    // Puts a recognisable value in the w-buffer, so that 0xFFFF below can only come from
    // clearDepth.
    board().aux.fill(sg::PixelRect{0, 0, 640, 480}, 0x1234);
    dev_->clearDepth();
    EXPECT_EQ(Px(10, 10), 0u);
    EXPECT_EQ(W(10, 10), 0xFFFFu);
    dev_->flip();
    // Exactly one present shows that neither clear call presents anything by itself; only flip
    // does.
    EXPECT_EQ(presenter_.presents(), 1);
    EXPECT_EQ(presenter_.pixel(10, 10), 0u);
}

TEST_F(GlideFrames, ReadPixelExpands565AndIsWhiteOutsideAndCaptureReadsTopRowFirst) {
    ASSERT_EQ(Open(), LU_OK);
    board().backBuffer()->setPixel(5, 7, 0xF800);
    board().backBuffer()->setPixel(0, 0, 0x001F);
    // The coordinates are cut down to pixel (5, 7). The result has red in the lowest byte like
    // Packed, so the red word 0xF800 reads as 0x0000F8 and the blue word at (0, 0) as 0xF80000.
    EXPECT_EQ(dev_->readPixel(5.7f, 7.2f), 0x0000F8u);
    EXPECT_EQ(dev_->readPixel(0, 0), 0xF80000u);
    // Column 640 is the first one past the right edge; from there on, and for negative
    // coordinates, the answer is white.
    EXPECT_EQ(dev_->readPixel(640, 0), 0xFFFFFFu);
    EXPECT_EQ(dev_->readPixel(-1, 0), 0xFFFFFFu);
    EXPECT_EQ(dev_->captureBits(), 16);
    std::vector<uint8_t> out(640 * 480 * 2);
    // The full capture takes 640 · 480 · 2 = 614400 bytes; a buffer one byte short is refused
    // instead of being partly filled.
    EXPECT_EQ(dev_->captureScreen(out.data(), out.size() - 1), -1);
    ASSERT_EQ(dev_->captureScreen(out.data(), out.size()), 0);
    uint16_t w;
    // Two bytes a pixel with the top row first: pixel (5, 7) starts at byte (7 · 640 + 5) · 2 =
    // 8970. The words are raw 565, not expanded.
    std::memcpy(&w, &out[(7 * 640 + 5) * 2], 2);
    EXPECT_EQ(w, 0xF800);
    std::memcpy(&w, &out[0], 2);
    EXPECT_EQ(w, 0x001F);
}

TEST_F(GlideFrames, FeaturesSetTheChangedFlagOnlyWhenSomethingChanged) {
    // The rows marked false ask for a value that makes no change on a freshly opened device; the
    // rows marked true do change something.
    struct Case {
        int feature, value;
        bool changed;
    } cases[] = {{3, 1, false}, {5, 1, false}, {7, 1, false}, {1, 0, false}, {4, 0, false},
                 {4, 1, true},  {2, 1, true},  {6, 1, true},  {1, 1, true}};
    for (const Case& c : cases) {
        // The changed flag stays set until a mode switch, so each row needs a new device or it
        // would see the flag of the row before.
        delete dev_;
        board().reset();
        board().presenter = &presenter_;
        dev_ = new Lu_Glide();
        ASSERT_EQ(Open(), LU_OK);
        dev_->setFeature(c.feature, c.value);
        EXPECT_EQ(dev_->featuresChanged(), c.changed) << c.feature << " " << c.value;
    }
    // Depth clears triple buffering; the change reopens the window at the next mode switch.
    dev_->setFeature(2, 1);
    // The device is still the one from the last row, which turned feature 1 on; turning feature 2
    // on has to clear the triple buffer again.
    EXPECT_EQ(dev_->setup().tripleBuffer, 0u);
    // Even a switch to the mode already in use reopens the window while the flag is set. That
    // clears the flag and puts the w-buffer into effect on the board.
    dev_->setVideoMode(0);
    EXPECT_FALSE(dev_->featuresChanged());
    EXPECT_EQ(board().depthMode, sg::GR_DEPTHBUFFER_WBUFFER);
}

TEST_F(GlideFrames, PauseEmptiesTextureMemoryAndTheFirstDrawAfterResumeSendsEveryState) {
    g_textures[20] = Solid565(8, 8, 0x07E0);
    ASSERT_EQ(Open(1), LU_OK);
    dev_->preloadTexture(20);
    dev_->fillRect2D(0, 0, 10, 10, Packed(1, 2, 3), 0);
    // The one record is texture 20; the fill has loaded nothing into texture memory.
    EXPECT_EQ(dev_->textureMemory().records().size(), 1u);
    dev_->pause();
    EXPECT_FALSE(board().windowOpen);
    // Closing the window loses what the board's memory held, so the records must go too, or a
    // later draw would use a texture that is no longer there.
    EXPECT_TRUE(dev_->textureMemory().records().empty());
    dev_->resume();
    ASSERT_TRUE(board().windowOpen);
    EXPECT_EQ(dev_->textureMemory().pageCount(), (4u << 20) / 256);
    // Cleared after resume, so that only the calls made by the next draw are counted.
    board().calls.clear();
    dev_->fillRect2D(0, 0, 10, 10, Packed(1, 2, 3), 0);
    // The new window knows none of the old states, so the device must forget its cached values and
    // send each of these once, although the fill is the same as before the pause.
    for (const char* call : {"ColorCombine", "AlphaBlendFunction", "DepthMask", "DepthBufferFunction",
                             "ConstantColorValue", "ChromakeyMode"})
        EXPECT_EQ(Calls(call), 1) << call;
    board().calls.clear();
    dev_->fillRect2D(0, 0, 10, 10, Packed(1, 2, 3), 0);
    // A rectangle is two triangles, and with all states cached again those are the only calls.
    EXPECT_EQ(Calls("DrawTriangle"), 2);
    EXPECT_EQ(board().calls.size(), 2u);  // nothing changed: only the draws
}

TEST_F(GlideFrames, PicturesAnswer5AndAGlobalPaletteSetsTheKeyFromItsEntry) {
    ASSERT_EQ(Open(), LU_OK);
    const Lu_Rect rect{0, 0, 64, 64};
    EXPECT_EQ(dev_->beginPicture(Packed(0, 0, 255), &rect), 5);
    EXPECT_EQ(dev_->beginMovie(0, &rect), 5);
    EXPECT_EQ(std::string(dev_->getName()), "Lumora: Glide");
    EXPECT_EQ(dev_->getKind(), 0);
    const std::vector<uint8_t> frame = Solid565(64, 64, 0xF800);
    dev_->showPicture(reinterpret_cast<const Lu_TextureMap*>(frame.data()));
    // The presenter widens the 5-bit 31 to a full 0xFF, whereas Px on the back buffer gives 0xF8
    // for the same word.
    EXPECT_EQ(presenter_.pixel(32, 32), 0xFF0000u);
    EXPECT_TRUE(dev_->textureMemory().records().empty());

    const std::vector<uint8_t> p = Palette(9);
    // The second argument carries the key: 256 marks that there is one and the low byte picks
    // entry 7. Entry i of Palette(9) is red i, green 9 and blue 255 − i, so entry 7 is (7, 9,
    // 248).
    dev_->setPalette(p.data(), 256 + 7);
    EXPECT_EQ(board().chromaValue, 0xFF000000u | 7u << 16 | 9u << 8 | 248u);
    EXPECT_EQ(board().palette[7], board().chromaValue);
}

// ---- texture memory ----

class GlideMemory : public GlideFixture {
protected:
    void SetUp() override {
        GlideFixture::SetUp();
        api_ = LayerApi();
        // No device is opened in most of these tests, so the board's texture memory is allocated
        // by hand for the manager to download into.
        board().textureMemory.assign(board().config.textureMemory, 0);
        mm_.useApi(&api_);
    }
    void TearDown() override {
        // The manager is disposed of before the base fixture takes down what it was built on.
        mm_.dispose();
        GlideFixture::TearDown();
    }
    // Loads through GMKill, which makes room by purging when it has to. Many callers pass a
    // temporary map, so the manager must not keep the pointer after the call.
    const Lu_GlideTexPart* Load(const std::vector<uint8_t>& map, uint32_t id) {
        return mm_.GMKill(reinterpret_cast<const Lu_TextureMap*>(map.data()), id);
    }
    // The manager works through a pointer to this table and does not copy it, so the table must
    // outlive mm_; a test can also replace an entry after init, as the full-map test does.
    Lu_GlideApi api_{};
    Lu_Glide_MM mm_;
};

TEST_F(GlideMemory, With4MBPage8191IsReservedAndChurnedTexturesKeepTheirBytes) {
    ASSERT_EQ(mm_.init(1280), LU_OK);
    ASSERT_EQ(mm_.pageCount(), 16384u);
    // Pages are 256 bytes, so page 8191 is the last one below 2 MB. Keeping it reserved stops any
    // run of pages from crossing that boundary.
    EXPECT_EQ(mm_.page(8191), kLuGlidePageReserved);
    // The fixed seed gives the same sequence of sizes and texels on each run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    // These shapes take from 16 to 256 pages, about 125 on average. 500 loads therefore ask for
    // several times the 16384 pages, which forces many purges and reuse of freed runs.
    const int sides[][2] = {{256, 128}, {128, 128}, {64, 64}, {256, 32}, {32, 64}, {128, 256}};
    std::map<uint32_t, std::vector<uint8_t>> maps;
    for (uint32_t id = 1; id <= 500; ++id) {
        const auto& s = sides[rng() % 6];
        std::vector<uint16_t> words(size_t(s[0] * s[1]));
        for (auto& w : words) w = uint16_t(rng());
        maps[id] = Map565(s[0], s[1], words);
        ASSERT_NE(Load(maps[id], id), nullptr);
        EXPECT_EQ(mm_.page(8191), kLuGlidePageReserved);
    }
    // Makes sure that enough textures survived the churn for the comparison below to mean
    // something.
    EXPECT_GT(mm_.records().size(), 20u);
    for (const auto& [id, r] : mm_.records()) {
        // Turns the record's byte address into a page index and rounds the size up to whole pages,
        // so 257 bytes would count as 2. The run must lie wholly on one side of page 8191.
        const uint32_t first = (r->start - mm_.lowest()) / 256, pages = (r->size + 255) / 256;
        EXPECT_FALSE(first <= 8191 && 8191 < first + pages) << id;
        const std::vector<uint8_t>& m = maps[id];
        // Compares only the texels, since the header is not sent to the board. A run handed out
        // twice would show here as overwritten bytes.
        EXPECT_EQ(std::memcmp(board().textureMemory.data() + r->start, m.data() + kLuTextureHeaderBytes,
                              m.size() - kLuTextureHeaderBytes),
                  0)
            << id;
    }
}

TEST_F(GlideMemory, RunsNeverStartAtPMinusNAndAFullMapEndsThePurge) {
    board().config.textureMemory = 2u << 20;
    ASSERT_EQ(mm_.init(1280), LU_OK);
    const uint32_t p = mm_.pageCount();
    ASSERT_EQ(p, 8192u);
    EXPECT_EQ(mm_.page(8191), kLuGlidePageFree);  // 2 MB: nothing reserved
    // The search stops before the start page p − n. A run of p − 1 pages still fits at page 0, but
    // for n = p that start would itself be 0, so even an empty map gives 0xFFFF.
    EXPECT_EQ(mm_.findFreeRun(p - 1), 0u);
    EXPECT_EQ(mm_.findFreeRun(p), 0xFFFFu);
    ASSERT_NE(Load(Solid565(64, 64, 1), 1), nullptr);
    ASSERT_NE(Load(Solid565(64, 64, 2), 2), nullptr);
    // Makes the next texture claim all 8192 pages, which never fit. The loader purges both
    // textures one after the other and then has to stop with the fatal error instead of looping.
    api_.texTextureMemRequired = [](int32_t, const sg::GrTexInfo*) { return uint32_t(8192 * 256); };
    const auto fatal = FatalOf([&] { Load(Solid565(64, 64, 3), 3); });
    EXPECT_EQ(fatal.first, "Lu_Glide_MM::GMKill()");
    EXPECT_EQ(fatal.second, "Nothing to purge in texture memory");
    EXPECT_TRUE(mm_.records().empty());
}

TEST_F(GlideMemory, ThePurgeTakesTheEarliestLoadEvenWhenItWasUsedLast) {
    board().config.textureMemory = 256u << 10;
    ASSERT_EQ(mm_.init(1280), LU_OK);
    ASSERT_EQ(mm_.pageCount(), 1024u);
    // Three textures of 256 · 128 · 2 bytes, 256 pages each, leave only the last 256 of the 1024
    // pages free.
    ASSERT_NE(Load(Solid565(256, 128, 1), 1), nullptr);  // 256 pages each
    ASSERT_NE(Load(Solid565(256, 128, 2), 2), nullptr);
    ASSERT_NE(Load(Solid565(256, 128, 3), 3), nullptr);
    // Makes texture 1 the most recently used; a purge by last use would now spare it.
    ASSERT_NE(mm_.select(1), nullptr);
    // Purging texture 1 frees pages 0 to 255, which do not touch the free pages at the end.
    // Texture 2 has to go as well before 512 pages lie together, and texture 3 can stay.
    ASSERT_NE(Load(Solid565(256, 256, 4), 4), nullptr);  // 512 pages
    EXPECT_EQ(mm_.records().count(1), 0u);
    EXPECT_EQ(mm_.records().count(2), 0u);
    EXPECT_EQ(mm_.records().count(3), 1u);
    EXPECT_EQ(mm_.records().count(4), 1u);
}

TEST_F(GlideMemory, ShapesFormatsAndChromaColours) {
    ASSERT_EQ(mm_.init(1280), LU_OK);
    sg::GrTexInfo info{};
    std::vector<uint8_t> wide = Solid565(256, 32, 0);
    ASSERT_TRUE(mm_.CreateInfo(&info, reinterpret_cast<const Lu_TextureMap*>(wide.data())));
    // The level of detail follows the longer side, 256, and the aspect ratio is 256 / 32 = 8 to 1.
    // Large and small are equal because the map has a single level.
    EXPECT_EQ(info.largeLod, sg::GR_LOD_256);
    EXPECT_EQ(info.smallLod, sg::GR_LOD_256);
    EXPECT_EQ(info.aspectRatio, sg::GR_ASPECT_8x1);
    EXPECT_EQ(info.format, sg::GR_TEXFMT_RGB_565);
    const std::vector<uint8_t> p8 = MapP8(8, 64, 3, 5);
    ASSERT_TRUE(mm_.CreateInfo(&info, reinterpret_cast<const Lu_TextureMap*>(p8.data())));
    EXPECT_EQ(info.aspectRatio, sg::GR_ASPECT_1x8);
    EXPECT_EQ(info.format, sg::GR_TEXFMT_P_8);
    EXPECT_EQ(info.data, p8.data() + 1064);

    // 256 x 16 is 16 to 1, past the limit of 8 to 1; 512 is past the largest side of 256; 48 is
    // not a power of two.
    struct Bad {
        int w, h;
        const char* text;
    } bad[] = {{256, 16, "Unacceptable aspect ratio"}, {512, 512, "Unacceptable LOD"}, {48, 48, "Unacceptable LOD"}};
    for (const Bad& b : bad) {
        const std::vector<uint8_t> m = Solid565(b.w, b.h, 0);
        const auto fatal = FatalOf([&] { mm_.CreateInfo(&info, reinterpret_cast<const Lu_TextureMap*>(m.data())); });
        EXPECT_EQ(fatal.first, "Lu_Glide_MM::CreateInfo()") << b.w << "x" << b.h;
        EXPECT_EQ(fatal.second, b.text) << b.w << "x" << b.h;
    }
    std::vector<uint8_t> m1555 = Solid565(8, 8, 0);
    reinterpret_cast<Lu_TextureMap*>(m1555.data())->pixelFormat = kLuPixel1555;
    // An unsupported pixel format is a quiet refusal with a null result and no record, unlike the
    // bad shapes above, which are fatal.
    EXPECT_EQ(Load(m1555, 9), nullptr);
    EXPECT_TRUE(mm_.records().empty());

    // The chroma colour is the 565 key widened to 8 bits by repeating the high bits in the low
    // ones. For 0x8410, red 16 gives 128 + 4 = 0x84 and green 32 gives 128 + 2 = 0x82.
    struct Key {
        int key;
        uint32_t chroma;
    } keys[] = {{0xF800, 0xFFFF0000u}, {0x001F, 0xFF0000FFu}, {0x07E0, 0xFF00FF00u}, {0x8410, 0xFF848284u}};
    uint32_t id = 100;
    for (const Key& k : keys) {
        const Lu_GlideTexPart* t = Load(Solid565(4, 4, 0, k.key), ++id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->chromaColour, k.chroma) << std::hex << k.key;
        EXPECT_EQ(t->colourKey, 1);
    }
    // For a palette texture the key is an index and not a colour, so the chroma colour has to come
    // from entry 2 of the map's own palette: (2, 77, 253).
    const std::vector<uint8_t> keyedP8 = [] {
        std::vector<uint8_t> m = MapP8(4, 4, 0, 5, 77);
        reinterpret_cast<Lu_TextureMap*>(m.data())->colorKey = 2;
        return m;
    }();
    const Lu_GlideTexPart* t = Load(keyedP8, 200);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->chromaColour, 0xFF000000u | 2u << 16 | 77u << 8 | 253u);
    EXPECT_EQ(t->paletteUid, 5u);
}

TEST_F(GlideMemory, SelectOfTheCurrentSourceCostsNoCallAndKillOfAnAbsentIdIsFatal) {
    ASSERT_EQ(mm_.init(1280), LU_OK);
    ASSERT_NE(Load(Solid565(8, 8, 1), 1), nullptr);
    ASSERT_NE(Load(Solid565(8, 8, 2), 2), nullptr);
    board().calls.clear();
    // Texture 2 was loaded last, so the first select has to change the source; the second finds it
    // current and makes no call.
    EXPECT_NE(mm_.select(1), nullptr);
    EXPECT_NE(mm_.select(1), nullptr);
    EXPECT_EQ(Calls("TexSource"), 1);
    // Selecting an id that is not loaded just gives null, so a caller can use it as a test;
    // killing one is fatal.
    EXPECT_EQ(mm_.select(3), nullptr);
    mm_.kill(1);
    EXPECT_EQ(mm_.current(), nullptr);  // the killed record is no longer the source
    const auto fatal = FatalOf([&] { mm_.kill(1); });
    EXPECT_EQ(fatal.first, "Lu_Glide_MM::kill()");
    EXPECT_EQ(fatal.second, "Bad ID");
}

// ---- palettes ----

class GlidePalettes : public GlideMemory {};

TEST_F(GlidePalettes, StoredPalettesDownloadOnlyWhenNotCurrentAndTheStoreIsLimited) {
    Lu_Glide_PalMan pm;
    pm.useApi(&api_);
    pm.init(1280);
    const std::vector<uint8_t> p = Palette(3);
    // The result 1 means not stored and tells the caller to load the palette; 0 means that it is
    // now the current one.
    EXPECT_EQ(pm.readyPalette(7), 1);  // not stored: nothing changes
    EXPECT_EQ(pm.current(), 0u);
    EXPECT_EQ(Calls("TexDownloadTable"), 0);
    pm.loadPalette(p.data(), 7);
    EXPECT_EQ(Calls("TexDownloadTable"), 1);
    EXPECT_EQ(board().palette[10], 0xFF000000u | 10u << 16 | 3u << 8 | 245u);
    EXPECT_EQ(pm.readyPalette(7), 0);
    EXPECT_EQ(Calls("TexDownloadTable"), 1);
    // Forgets only which palette is on the board, not the stored ones, so the next readyPalette
    // must download again without a new load.
    pm.forget();
    EXPECT_EQ(pm.readyPalette(7), 0);
    EXPECT_EQ(Calls("TexDownloadTable"), 2);
    pm.loadPalette(p.data(), 7);  // already stored: the new block is freed
    EXPECT_EQ(pm.stored(), 1u);

    const auto zero = FatalOf([&] { pm.readyPalette(0); });
    EXPECT_EQ(zero.first, "Lu_Glide_PalMan::readyPalette()");
    EXPECT_EQ(zero.second, "Palette UID can't be 0, DORRIN");
    // One of the 1280 handles is never given out, so the store is full at 1279. Uid 5000 is well
    // past the ids used by the loop, so it needs a new handle and cannot pass as already stored.
    for (uint32_t uid = 8; pm.stored() < 1279; ++uid) pm.loadPalette(p.data(), uid);
    const auto full = FatalOf([&] { pm.loadPalette(p.data(), 5000); });
    EXPECT_EQ(full.first, "Lu_Glide_PalMen::loadPalette()");
    EXPECT_EQ(full.second, "Not enough handles");
    pm.dispose();
}

TEST_F(GlidePalettes, ThePaletteOfATextureIsLoadedOnceUnlessAGlobalPaletteIsSet) {
    // Two textures with the same palette uid, 7. The second one finds the palette stored and
    // current, so one store entry and one download serve both.
    g_textures[30] = MapP8(8, 8, 40, 7, 1);
    g_textures[31] = MapP8(8, 8, 40, 7, 1);
    ASSERT_EQ(Open(), LU_OK);
    dev_->preloadTexture(30);
    dev_->preloadTexture(31);
    EXPECT_EQ(dev_->palettes().stored(), 1u);
    EXPECT_EQ(Calls("TexDownloadTable"), 1);
    EXPECT_EQ(board().palette[40], 0xFF000000u | 40u << 16 | 1u << 8 | 215u);
}

}  // namespace
