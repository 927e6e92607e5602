// Texture maps: record sizes, multi-map addressing, RGBA conversion of the corner values, the
// bounds checks on resources, and the writer used for the default data set.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/authoring/texture_writer.h"
#include "engine/texture.h"
#include "foundation/errors.h"
#include "platform/msgbox.h"

namespace {

// Zeroes the whole header first, so a field that a test leaves alone reads as 0. The 8 bytes
// copied into the tag are the seven characters and their terminator. There are no pixels behind
// this record, so it suits size checks and copying into a larger buffer, not pixel reads.
Lu_TextureMap Header(int32_t w, int32_t h, int32_t format) {
    Lu_TextureMap m;
    std::memset(&m, 0, sizeof m);
    std::memcpy(m.tag, "LTX0.01", 8);
    m.width = w;
    m.height = h;
    m.pixelFormat = format;
    return m;
}

// Goes through the real image maker and writer, so the bytes have the layout that the lookup code
// will meet. EXPECT_TRUE is used because the ASSERT macros cannot be used in a function that
// returns a value; a failed step is reported and whatever is in out is still returned.
std::vector<uint8_t> Solid(int32_t w, int32_t h, int32_t format, uint8_t r, uint8_t g, uint8_t b) {
    RgbaImage img;
    std::string error;
    char rule[64];
    snprintf(rule, sizeof rule, "solid %d %d %d %d %d", w, h, r, g, b);
    EXPECT_TRUE(MakeProceduralImage(rule, img, error)) << error;
    TextureOptions opt;
    opt.pixelFormat = format;
    std::vector<uint8_t> out;
    EXPECT_TRUE(WriteTextureMap(img, opt, out, error)) << error;
    return out;
}

using Rgba = std::array<uint8_t, 4>;

}  // namespace

TEST(TextureMapSize, ByPixelFormat) {
    // 64 x 32 is 2048 pixels. Format 1 takes one byte each after 1064 bytes of header and palette,
    // giving 3112; formats 2 and 4 take two bytes each after a 36-byte header, giving 4132.
    struct Row { int32_t format; int32_t expected; } rows[] = {{1, 3112}, {2, 4132}, {4, 4132}};
    for (const Row& r : rows) {
        Lu_TextureMap m = Header(64, 32, r.format);
        EXPECT_EQ(Lu_TextureMap::fileSize(&m), r.expected) << r.format;
    }
    // Mip levels never count.
    Lu_TextureMap m = Header(64, 32, 4);
    // The same field serves as the transparency flag in format 1, so the size has to be the same
    // whatever it holds.
    m.mipOrTransparency = 3;
    EXPECT_EQ(Lu_TextureMap::fileSize(&m), 4132);
}

TEST(TextureMapSizeDeath, UnknownPixelFormatIsFatal) {
    Lu_TextureMap m = Header(64, 32, 3);
    // The block runs in a child process, so the recorder backend and the exit do not touch the
    // other tests. The last argument is a regular expression matched against the child's error
    // output, hence the escaped parentheses.
    EXPECT_EXIT(
        {
            plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
            Lu_TextureMap::fileSize(&m);
        },
        testing::ExitedWithCode(kFatalExitCode), "Lu_TextureMap::fileSize\\(\\): No pixelFormat defined");
}

TEST(TextureMapSizeDeath, SizeBeyondThirtyTwoBitsOrNegativeIsFatalNotWrapped) {
    // The first row needs 2 * 100000 * 100000 + 36 = 20000000036 bytes, far above the 32-bit limit
    // of 2147483647. The second row would come out as -92, and is refused because its width is
    // negative.
    struct Row { int32_t w, h; const char* expected; } rows[] = {
        {100000, 100000, "Error 620: Bad texture map size 100000x100000"},
        {-8, 8, "Error 620: Bad texture map size -8x8"},
    };
    for (const Row& r : rows) {
        Lu_TextureMap m = Header(r.w, r.h, 2);
        EXPECT_EXIT(
            {
                plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
                Lu_TextureMap::fileSize(&m);
            },
            testing::ExitedWithCode(kFatalExitCode), r.expected);
    }
}

TEST(TextureConversion, CornerValuesOf565) {
    // Channels are shifted up and the low bits stay zero, so full red or blue is 248 and full
    // green, with its six bits, is 252. The word 0x0821 sets just the lowest bit of each channel,
    // which gives 8, 4 and 8 and would expose a shift that is off by one.
    struct Row { uint16_t word; Rgba expected; } rows[] = {
        {0x0000, {0, 0, 0, 255}},     {0xFFFF, {248, 252, 248, 255}}, {0xF800, {248, 0, 0, 255}},
        {0x07E0, {0, 252, 0, 255}},   {0x001F, {0, 0, 248, 255}},     {0x0821, {8, 4, 8, 255}},
    };
    for (const Row& r : rows) EXPECT_EQ(Convert565ToRGBA(r.word), r.expected) << std::hex << r.word;
}

TEST(TextureConversion, CornerValuesOf1555) {
    // Every channel has five bits here, so green also peaks at 248. The top bit decides alpha
    // alone: 0x7FFF is white but clear, while 0x8000 is black and opaque. In 0x0421 the lowest bit
    // of each channel is set, giving 8 three times.
    struct Row { uint16_t word; Rgba expected; } rows[] = {
        {0x7FFF, {248, 248, 248, 0}}, {0x8000, {0, 0, 0, 255}},   {0xFC00, {248, 0, 0, 255}},
        {0x83E0, {0, 248, 0, 255}},   {0x801F, {0, 0, 248, 255}}, {0x0421, {8, 8, 8, 0}},
    };
    for (const Row& r : rows) EXPECT_EQ(Convert1555ToRGBA(r.word), r.expected) << std::hex << r.word;
}

TEST(TextureConversion, PalettizedTransparencyOnlyForIndexZeroWithTheFlag) {
    // The palette starts at byte 40 and has 256 entries of 4 bytes, so the pixels begin at 40 +
    // 1024 = 1064. The two extra bytes are the 2 x 1 pixels.
    std::vector<uint8_t> bytes(1064 + 2, 0);
    Lu_TextureMap h = Header(2, 1, 1);
    std::memcpy(bytes.data(), &h, sizeof h);
    // The fourth bytes, 99 and 0, are chosen to differ from the alpha values expected below, so
    // the test fails if that byte is ever taken as alpha.
    const uint8_t entry0[4] = {10, 20, 30, 99}, entry7[4] = {200, 100, 50, 0};
    std::memcpy(&bytes[40], entry0, 4);
    std::memcpy(&bytes[40 + 4 * 7], entry7, 4);
    bytes[1064] = 0;
    bytes[1065] = 7;
    auto* map = reinterpret_cast<Lu_TextureMap*>(bytes.data());
    EXPECT_EQ(map->pixelRGBA(0, 0), (Rgba{10, 20, 30, 255}));  // flag 0: index 0 is opaque
    EXPECT_EQ(map->pixelRGBA(1, 0), (Rgba{200, 100, 50, 255}));
    // The map points into the byte buffer, so changing the flag here alters the record in place;
    // no pixel or palette byte changes between the two sets of checks.
    map->mipOrTransparency = 1;
    EXPECT_EQ(map->pixelRGBA(0, 0), (Rgba{10, 20, 30, 0}));
    EXPECT_EQ(map->pixelRGBA(1, 0), (Rgba{200, 100, 50, 255}));
    std::vector<uint8_t> rgba(8);
    map->convertToRGBA(rgba.data());
    EXPECT_EQ(rgba, (std::vector<uint8_t>{10, 20, 30, 0, 200, 100, 50, 255}));
}

TEST(MultiMapResource, PackedIdsNameTheMapsInOrder) {
    // Maps of different sizes and formats, so a wrong step shows.
    std::vector<std::vector<uint8_t>> maps = {Solid(8, 4, 1, 1, 2, 3), Solid(16, 2, 4, 255, 0, 0),
                                              Solid(4, 4, 2, 0, 0, 255)};
    std::vector<uint8_t> res(24, 0);
    // Setting the low byte alone is enough, because the fields are little-endian and the rest of
    // the 24 header bytes are zero. The lookup itself does not read this size; it goes by the map
    // records that follow.
    res[16] = 28;  // whole picture 28 x 10
    res[20] = 10;
    std::vector<size_t> starts;
    for (auto& m : maps) {
        // The offset is noted before the append, so it is where this map begins. The records take
        // 1096, 100 and 68 bytes, which puts the starts at 24, 1120 and 1220.
        starts.push_back(res.size());
        res.insert(res.end(), m.begin(), m.end());
    }
    EXPECT_EQ(starts[2], 24u + 8 * 4 + 1064 + 2 * 16 * 2 + 36);
    for (uint32_t n = 1; n <= 3; ++n) {
        // The map number, counted from 1, sits in the upper 16 bits of the id. The shift binds
        // tighter than the OR, so the lower half stays 1234, which the lookup ignores.
        const Lu_TextureMap* m = FindTextureMap(res.data(), res.size(), n << 16 | 1234);
        ASSERT_NE(m, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(m) - res.data(), ptrdiff_t(starts[n - 1])) << n;
    }
    // After the third map no bytes remain, so the walk fails its header check there and returns
    // null.
    EXPECT_EQ(FindTextureMap(res.data(), res.size(), 4u << 16 | 1234), nullptr);
    EXPECT_EQ(FindTextureMap(res.data(), res.size() - 1, 3u << 16 | 1234), nullptr);  // last map cut short
    // The walk stops at the map asked for, so damage behind it goes unnoticed: map 2 is still
    // found although map 3 is a byte short.
    EXPECT_NE(FindTextureMap(res.data(), res.size() - 1, 2u << 16 | 1234), nullptr);
    // A plain id names the resource itself, which here is no map.
    EXPECT_EQ(FindTextureMap(res.data(), res.size(), 1234), nullptr);
    EXPECT_EQ(FindTextureMap(maps[0].data(), maps[0].size(), 1234),
              reinterpret_cast<const Lu_TextureMap*>(maps[0].data()));
}

TEST(MultiMapResource, WriterCutsTilesInRowsFromTheTopLeft) {
    RgbaImage img;
    std::string error;
    // Red is zero at both ends of the gradient, so any red found later can come only from the
    // marker.
    ASSERT_TRUE(MakeProceduralImage("gradient 300 200 0 0 0 0 0 200", img, error)) << error;
    img.at(299, 199)[0] = 255;  // a marker in the bottom-right corner
    TextureOptions opt;
    opt.pixelFormat = 4;
    std::vector<uint8_t> res;
    ASSERT_TRUE(WriteMultiMapResource(img, 128, opt, res, error)) << error;
    const auto* header = reinterpret_cast<const Lu_MultiMapHeader*>(res.data());
    EXPECT_EQ(header->width, 300);
    EXPECT_EQ(header->height, 200);
    // A width of 300 needs three tiles of 128 and a height of 200 needs two, hence six. Edge tiles
    // are padded to the full 128 x 128 instead of being stored smaller.
    for (uint32_t n = 1; n <= 6; ++n) {
        const Lu_TextureMap* m = FindTextureMap(res.data(), res.size(), n << 16 | 9);
        ASSERT_NE(m, nullptr) << n;
        EXPECT_EQ(m->width, 128);
        EXPECT_EQ(m->height, 128);
    }
    EXPECT_EQ(FindTextureMap(res.data(), res.size(), 7u << 16 | 9), nullptr);
    // Tile 6 is the bottom-right one; the marker is at picture (299, 199) = tile (43, 71),
    // stored bottom row first: storage row 127 - 71 = 56.
    const Lu_TextureMap* last = FindTextureMap(res.data(), res.size(), 6u << 16 | 9);
    // The marker's 255 loses its low three bits in the five-bit red channel and reads back as 248.
    // Column 44 in the next checks is picture column 256 + 44 = 300, the first one outside the
    // picture.
    EXPECT_EQ(last->pixelRGBA(43, 56)[0], 248);
    EXPECT_EQ(last->pixelRGBA(44, 56)[3], 255);  // padding: black, opaque in 565
    EXPECT_EQ(last->pixelRGBA(44, 56)[0], 0);
}

TEST(TextureChecks, RefuseMapsThatDoNotFitTheirBlock) {
    // The first two rows sit on either side of the limit: 8 x 8 in format 4 needs 36 + 128 = 164
    // bytes, and one less is refused. The row with height 5000 is given ample room, so only the
    // side limit can refuse it.
    struct Row { int32_t w, h, format; size_t room; const char* expected; } rows[] = {
        {8, 8, 4, 36 + 128, ""},
        {8, 8, 4, 36 + 127, "pixels run past the end of the resource"},
        {8, 8, 1, 1064 + 64, ""},
        {8, 8, 1, 1063, "pixels run past the end of the resource"},
        {8, 8, 3, 10000, "unknown pixel format"},
        {0, 8, 2, 10000, "width or height outside 1 to 4096"},
        {-8, 8, 2, 10000, "width or height outside 1 to 4096"},
        {8, 5000, 2, 1u << 30, "width or height outside 1 to 4096"},
        {8, 8, 2, 35, "shorter than a texture map header"},
    };
    for (const Row& r : rows) {
        // The check must not read beyond the header before it knows the pixels fit.
        std::vector<uint8_t> bytes(r.room > (1u << 20) ? 36 : std::max<size_t>(r.room, 36), 0);
        Lu_TextureMap h = Header(r.w, r.h, r.format);
        std::memcpy(bytes.data(), &h, sizeof h);
        EXPECT_EQ(CheckTextureMap(bytes.data(), r.room), r.expected) << r.w << "x" << r.h << " f" << r.format;
    }
}

TEST(TextureWriter, StoresBottomRowFirstInEveryFormat) {
    RgbaImage img;
    std::string error;
    ASSERT_TRUE(MakeProceduralImage("gradient 2 3 255 0 0 0 0 255", img, error)) << error;
    // Top row red, bottom row blue.
    for (int32_t format : {1, 2, 4}) {
        TextureOptions opt;
        opt.pixelFormat = format;
        std::vector<uint8_t> out;
        ASSERT_TRUE(WriteTextureMap(img, opt, out, error)) << error;
        const auto* m = reinterpret_cast<const Lu_TextureMap*>(out.data());
        ASSERT_EQ(CheckTextureMap(out.data(), out.size()), "");
        EXPECT_EQ(size_t(Lu_TextureMap::fileSize(m)), out.size());
        EXPECT_EQ(std::memcmp(m->tag, "LTX0.01", 8), 0);
        // The lower bound is 248 rather than 255 because the two 16-bit formats drop the low bits,
        // while the palette format can keep all eight.
        EXPECT_GE(m->pixelRGBA(0, 0)[2], 248) << format;  // storage row 0: the bottom (blue)
        EXPECT_EQ(m->pixelRGBA(0, 0)[0], 0) << format;
        EXPECT_GE(m->pixelRGBA(1, 2)[0], 248) << format;  // last storage row: the top (red)
        EXPECT_EQ(m->pixelRGBA(1, 2)[3], 255) << format;
        EXPECT_EQ(m->colorKeyFlag, 0);  // no key: bytes 8..15 stay zero
        EXPECT_EQ(m->colorKey, 0);
    }
}

TEST(TextureWriter, TransparencyInEachFormat) {
    RgbaImage img;
    std::string error;
    // The values 248, 0, 248 have no bits that a 16-bit format would drop, so exact comparisons
    // work in all three formats. In the 9 x 9 picture (4, 4) is the centre and (0, 0) a clear
    // corner; the centre row stays in place when rows are stored bottom first.
    ASSERT_TRUE(MakeProceduralImage("disc 9 9 248 0 248", img, error)) << error;  // magenta on clear
    // Format 1: index 0 transparent with the flag, and the colour key names index 0.
    TextureOptions opt;
    opt.transparency = true;
    opt.pixelFormat = 1;
    std::vector<uint8_t> out;
    ASSERT_TRUE(WriteTextureMap(img, opt, out, error));
    auto* m = reinterpret_cast<const Lu_TextureMap*>(out.data());
    EXPECT_EQ(m->mipOrTransparency, 1);
    EXPECT_EQ(m->colorKeyFlag, 1);
    EXPECT_EQ(m->colorKey, 0);
    EXPECT_EQ(m->pixelRGBA(0, 0)[3], 0);
    EXPECT_EQ(m->pixelRGBA(4, 4), (Rgba{248, 0, 248, 255}));
    // Format 2: alpha bit.
    opt.pixelFormat = 2;
    ASSERT_TRUE(WriteTextureMap(img, opt, out, error));
    // The map pointer is taken again after each write, because writing into the same vector may
    // move its storage.
    m = reinterpret_cast<const Lu_TextureMap*>(out.data());
    EXPECT_EQ(m->colorKeyFlag, 0);
    EXPECT_EQ(m->pixelRGBA(0, 0)[3], 0);
    EXPECT_EQ(m->pixelRGBA(4, 4)[3], 255);
    // Format 4: colour key flag and a key that no opaque pixel has (magenta is taken here).
    opt.pixelFormat = 4;
    ASSERT_TRUE(WriteTextureMap(img, opt, out, error));
    m = reinterpret_cast<const Lu_TextureMap*>(out.data());
    EXPECT_EQ(m->colorKeyFlag, 1);
    const uint16_t key = uint16_t(m->colorKey);
    // Reads the stored words directly, since conversion from format 4 always gives alpha 255 and
    // would hide the key. The centre is word 4 * 9 + 4 = 40, and 248, 0, 248 packs to 0xF81F.
    const uint16_t* px = reinterpret_cast<const uint16_t*>(out.data() + 36);
    EXPECT_EQ(px[0], key);
    EXPECT_NE(px[4 * 9 + 4], key);
    EXPECT_EQ(px[4 * 9 + 4], 0xF81F);
}

TEST(TextureWriter, ManyColoursFallBackToAFixedPalette) {
    RgbaImage img;
    std::string error;
    ASSERT_TRUE(MakeProceduralImage("gradient 4 300 0 0 0 255 255 255", img, error));
    TextureOptions opt;
    opt.pixelFormat = 1;
    std::vector<uint8_t> out;
    ASSERT_TRUE(WriteTextureMap(img, opt, out, error));
    auto* m = reinterpret_cast<const Lu_TextureMap*>(out.data());
    // Palette colours are not shortened to five or six bits, so pure white and pure black must
    // come back exactly. Whatever palette the writer settles on has to contain both.
    EXPECT_EQ(m->pixelRGBA(0, 0), (Rgba{255, 255, 255, 255}));  // bottom row white
    EXPECT_EQ(m->pixelRGBA(0, 299), (Rgba{0, 0, 0, 255}));     // top row black
}

TEST(ImageReading, PnmFormats) {
    std::string p6 = "P6\n# comment\n2 1\n255\n";
    // The explicit length of 6 matters: the samples include a zero byte, at which a plain C string
    // would end.
    p6 += std::string("\x10\x20\x30\xff\x00\x80", 6);
    // The maximum here is 15, so a sample of 15 must be scaled up to 255. The image is 1 wide and
    // 2 high, and img is reused, so each read must replace the earlier size and pixels.
    const std::string p3 = "P3 1 2 15  15 0 0   0 15 0\n";
    const std::string p5 = std::string("P5 1 1 255\n") + char(0x40);
    RgbaImage img;
    std::string error;
    ASSERT_TRUE(ReadPnmImage(std::vector<uint8_t>(p6.begin(), p6.end()), img, error)) << error;
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.at(1, 0)[0], 0xFF);
    EXPECT_EQ(img.at(1, 0)[2], 0x80);
    EXPECT_EQ(img.at(0, 0)[3], 255);
    ASSERT_TRUE(ReadPnmImage(std::vector<uint8_t>(p3.begin(), p3.end()), img, error)) << error;
    EXPECT_EQ(img.at(0, 0)[0], 255);
    EXPECT_EQ(img.at(0, 1)[1], 255);
    ASSERT_TRUE(ReadPnmImage(std::vector<uint8_t>(p5.begin(), p5.end()), img, error)) << error;
    EXPECT_EQ(img.at(0, 0)[1], 0x40);
}

TEST(ImageReading, BadImagesAreRefused) {
    // The messages separate the stages of reading: a width of 0 passes the header reader and fails
    // the range check, while 99999999 is already refused as a bad header. The second row needs 2 *
    // 2 * 3 = 12 bytes and has 3.
    struct Row { std::string file; const char* expected; } rows[] = {
        {"P4 1 1\n", "not a P2, P3, P5 or P6 image"},
        {"P6 2 2 255\nabc", "image data is short"},
        {"P6 0 2 255\n", "image size or maximum value out of range"},
        {"P6 99999999 2 255\n", "bad image header"},
        {"P2 1 1 9 12\n", "sample above the maximum value"},
        {"P6 2 2 65535\n", "image size or maximum value out of range"},
    };
    for (const Row& r : rows) {
        RgbaImage img;
        std::string error;
        EXPECT_FALSE(ReadPnmImage(std::vector<uint8_t>(r.file.begin(), r.file.end()), img, error)) << r.file;
        EXPECT_EQ(error, r.expected) << r.file;
    }
}

TEST(ImageRules, BadRulesAreRefused) {
    // In turn: an unknown name, a zero width, too few numbers, a colour above 255, a zero as
    // checker's third number, and too many numbers.
    for (const char* rule : {"plaid 4 4", "solid 0 4 1 2 3", "solid 4 4 1 2", "solid 4 4 1 2 300",
                             "checker 4 4 0 1 1 1 2 2 2", "solid 4 4 1 2 3 4 5"}) {
        RgbaImage img;
        // A fresh string for each rule keeps a message left by the previous one from satisfying
        // the check that an error was given.
        std::string error;
        EXPECT_FALSE(MakeProceduralImage(rule, img, error)) << rule;
        EXPECT_FALSE(error.empty());
    }
}

TEST(ProceduralImage, SwirlsTurnWithTheirPhaseAndBurstsNeedRays) {
    struct Case {
        const char* rule;
        bool ok;
    };
    for (const Case& c : {Case{"swirl 16 16 120 100 255 0", true}, Case{"burst 16 16 255 255 255 8", true},
                          Case{"burst 16 16 255 255 255 0", false}, Case{"swirl 16 16 120 100", false},
                          Case{"swirl 16 16 120 100 255 0 9", false}}) {
        RgbaImage img;
        std::string error;
        EXPECT_EQ(MakeProceduralImage(c.rule, img, error), c.ok) << c.rule;
        // A refused rule promises no picture, so its pixels must not be looked at.
        if (!c.ok) continue;
        EXPECT_EQ(img.at(0, 0)[3], 0) << c.rule;    // clear outside the disc
        EXPECT_EQ(img.at(8, 8)[3], 255) << c.rule;  // drawn at the centre
    }
    RgbaImage a, b;
    std::string error;
    ASSERT_TRUE(MakeProceduralImage("swirl 32 32 120 100 255 0", a, error));
    ASSERT_TRUE(MakeProceduralImage("swirl 32 32 120 100 255 60", b, error));
    // The two rules differ only in the last number, 0 against 60, so unequal pixels show that the
    // phase reaches the drawing.
    EXPECT_NE(a.pixels, b.pixels);
}
