// The render device's interface records and base behaviour: outcodes, 2-D line clipping,
// texture fetch of packed ids and sizes, mode lists and options, and the recording test device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/authoring/texture_writer.h"
#include "engine/render_device.h"
#include "engine/testing/recording_device.h"
#include "engine/tests/support_textures.h"
#include "engine/texture.h"
#include "foundation/errors.h"

namespace {

// A device with only the operations the base leaves pure, so that the base's own bodies show.
class BareDevice : public Lu_RenderDevice {
public:
    // These stubs exist so the class can be instantiated. A new pure virtual in the base needs a
    // stub here before the tests compile, and an operation that gains a base body should lose its
    // stub, or the tests would no longer reach that body.
    const char* getName() override { return "bare"; }
    int open(Lu_ScreenDesc*, void*) override { return 0; }
    void setModelTextures(const Lu_Model*) override {}
    void drawModelLine(const Lu_ModelLine*) override {}
    void drawParticle(const Lu_Particle*, int) override {}
    void drawModelFace(const Lu_ModelFace*, uint32_t) override {}
    void clearRect(float, float, float, float, uint32_t) override {}
    void clearScreen(uint32_t) override {}
    int beginFrame(int, int) override { return 0; }
    void flushPolygons() override {}
    void flip() override {}
    void setQuality(const int*, const int*, const int*, const int*) override {}
    int addVertex(const Lu_Vector4&, uint32_t, uint32_t) override { return 0; }
    void clearVertices() override {}
    void enableClipping() override {}
    void disableClipping() override {}
    void drawPoint2D(float, float, uint32_t, int) override {}
    void drawLine2D(float, float, float, float, uint32_t, uint32_t, int) override {}
    void drawRect2D(float, float, float, float, uint32_t, int) override {}
    void fillRect2D(float, float, float, float, uint32_t, int) override {}
    void drawTexturedQuad(const Lu_Point2*, const Lu_Point2*, float, float, float, float, int, int, uint32_t,
                          const Lu_Color*, const Lu_TextureMap*, int) override {}
    void setPalette(const uint8_t*, int) override {}
    uint32_t readPixel(float, float) override { return 0; }
    int beginPictureWithImage(uint32_t, const Lu_Rect*) override { return 4; }
    int beginPicture(uint32_t, const Lu_Rect*) override { return 4; }
    void showPicture(const Lu_TextureMap*) override {}
    void endPicture() override {}
};

// ---- records ----

TEST(DeviceRecords, SetupRecordsKeepTheirByteLayout) {
    // Offsets such as 19, 27 and 31 hold only while the record is packed; natural alignment would
    // push a four-byte field to a multiple of four. Adding, resizing or reordering a field shifts
    // the ones behind it and fails here.
    EXPECT_EQ(offsetof(Lu_DeviceSetup, textureSlots), 4u);
    EXPECT_EQ(offsetof(Lu_DeviceSetup, dithering), 8u);
    EXPECT_EQ(offsetof(Lu_DeviceSetup, videoCard), 18u);
    EXPECT_EQ(offsetof(Lu_DeviceSetup, modeWidth), 19u);
    EXPECT_EQ(offsetof(Lu_DeviceSetup, depthBits), 27u);
    EXPECT_EQ(offsetof(Lu_DeviceSetup, colourBits), 31u);
    EXPECT_EQ(offsetof(Lu_GlideSetup, window), 20u);
    uint8_t magic[4];
    // The constant is copied out byte by byte, so the comparison checks the order in memory and
    // not just the numeric value.
    std::memcpy(magic, &kGlideSetupMagic, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(magic), 4), "XFD3");
}

TEST(DeviceRecords, EveryResultCodeHasItsText) {
    EXPECT_STREQ(RenderDeviceErrorText(LU_ERR_LIBRARY),
                 "Error 292: Can't load shared library.  Perhaps your computer doesn't support the selected renderer.");
    EXPECT_STREQ(RenderDeviceErrorText(LU_ERR_MAGIC), "Error 298: Bad magic number");
    EXPECT_STREQ(RenderDeviceErrorText(LU_ERR_OVERFLOW), "Error 301: Overflow");
    // LU_OK has no text of its own and falls through to the fallback, so callers should test for
    // success before asking for a text.
    EXPECT_STREQ(RenderDeviceErrorText(LU_OK), "Error 302: Unknown error");
}

// ---- base defaults ----

TEST(DeviceBase, DefaultBodies) {
    BareDevice d;
    EXPECT_EQ(d.getKind(), -1);
    EXPECT_EQ(d.captureBits(), 16);
    // The 7 is a marker: the base capture reports -1 and must leave the caller's buffer as it was.
    uint8_t buffer[16] = {7};
    EXPECT_EQ(d.captureScreen(buffer, sizeof buffer), -1);
    EXPECT_EQ(buffer[0], 7);
    // Starts with old content to show that the base empties the string instead of leaving it or
    // appending to it.
    std::string list = "stale";
    d.getModeList(list);
    EXPECT_EQ(list, "");
    // Without callbacks there is nothing to fetch.
    float size[2] = {9, 9};
    EXPECT_EQ(d.getTextureSize(12, size), 0);
    EXPECT_EQ(size[0], 0.0f);
    EXPECT_EQ(d.fetchTextureMap(0x10000 + 12), nullptr);
}

TEST(DeviceBase, ClipRectangleIsSavedAndRestored) {
    BareDevice d;
    // The order is left, right, top, bottom, not left, top, right, bottom. Four different values
    // make a swapped pair visible in the checks below.
    d.setClipWindow(1, 2, 3, 4);
    Lu_ClipRect saved;
    d.getClipRect(&saved);
    EXPECT_EQ(saved.left, 1);
    EXPECT_EQ(saved.right, 2);
    EXPECT_EQ(saved.top, 3);
    EXPECT_EQ(saved.bottom, 4);
    // Wipes the window between saving and restoring; without it the final checks would pass even
    // if setClipRect did nothing.
    d.setClipWindow(0, 0, 0, 0);
    d.setClipRect(saved);
    Lu_ClipRect back;
    d.getClipRect(&back);
    EXPECT_EQ(back.right, 2);
    EXPECT_EQ(back.bottom, 4);
}

// ---- outcodes ----

struct Outcode2DCase {
    float x, y;
    int code;
};

// gtest finds this overload by argument type and prints the case in readable form; without it a
// failure would show the struct's raw bytes.
void PrintTo(const Outcode2DCase& c, std::ostream* os) { *os << c.x << "," << c.y << " -> " << c.code; }

class Outcode2D : public ::testing::TestWithParam<Outcode2DCase> {};

TEST_P(Outcode2D, AgainstTheGrownRectangle) {
    BareDevice d;
    d.setClipWindow(10, 110, 20, 220);
    EXPECT_EQ(d.outcode2D(GetParam().x, GetParam().y), GetParam().code);
}

// The window is 10 to 110 by 20 to 220 and is widened by a small margin: 9.995 still counts as
// inside while 9.98 does not. Corner areas add two bits, for example (0, 0) is left and above, 1 +
// 4 = 5, and (200, 300) is right and below, 2 + 8 = 10.
INSTANTIATE_TEST_SUITE_P(Table, Outcode2D,
                         ::testing::Values(Outcode2DCase{10, 100, 0},       // on the left edge
                                           Outcode2DCase{9.995f, 100, 0},   // within the margin
                                           Outcode2DCase{9.98f, 100, 1},    // beyond it
                                           Outcode2DCase{110, 220, 0},      // the bottom-right corner
                                           Outcode2DCase{110.02f, 100, 2},
                                           Outcode2DCase{50, 19.98f, 4},
                                           Outcode2DCase{50, 220.02f, 8},
                                           Outcode2DCase{0, 0, 5},
                                           Outcode2DCase{200, 300, 10},
                                           Outcode2DCase{200, 0, 6},
                                           Outcode2DCase{0, 300, 9}));

struct Outcode4DCase {
    Lu_Vector4 v;
    int code;
};

void PrintTo(const Outcode4DCase& c, std::ostream* os) {
    *os << c.v.x << "," << c.v.y << "," << c.v.z << "," << c.v.w << " -> " << c.code;
}

class Outcode4D : public ::testing::TestWithParam<Outcode4DCase> {};

// The point is tested before the division by w, so the window's edges are multiplied by w instead.
// That needs no division and gives z a bit of its own, 16, for points in front of the near side.
TEST_P(Outcode4D, AgainstTheRectangleScaledByW) {
    BareDevice d;
    d.setClipWindow(10, 110, 20, 220);
    EXPECT_EQ(d.outcode4D(GetParam().v), GetParam().code);
}

// At w = 2 the window becomes 20 to 220 by 40 to 440, so x = 221 is right of it and y = 39.9 above
// it. The margin on the left lies between 0.01 and 0.03 there. For z a tiny negative value,
// -0.00005, is still accepted, while -0.001 sets bit 16.
INSTANTIATE_TEST_SUITE_P(Table, Outcode4D,
                         ::testing::Values(Outcode4DCase{{2 * 10 - 0.03f, 100, 0, 2}, 1},
                                           Outcode4DCase{{2 * 10 - 0.01f, 100, 0, 2}, 0},
                                           Outcode4DCase{{20, 40, 0, 2}, 0},           // the corner at w = 2
                                           Outcode4DCase{{221, 100, 0, 2}, 2},
                                           Outcode4DCase{{100, 39.9f, 0, 2}, 4},
                                           Outcode4DCase{{100, 441, 0, 2}, 8},
                                           Outcode4DCase{{50, 100, -0.001f, 1}, 16},
                                           Outcode4DCase{{50, 100, -0.00005f, 1}, 0},
                                           Outcode4DCase{{0, 0, -1, 1}, 1 | 4 | 16}));

// ---- line clipping ----

struct ClipCase {
    const char* name;
    float in[4];
    int visible;
    float out[4];
};

class ClipLine : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipLine, AgainstTheExactEdges) {
    const ClipCase& c = GetParam();
    BareDevice d;
    d.setClipWindow(0, 100, 0, 50);
    float x0 = c.in[0], y0 = c.in[1], x1 = c.in[2], y1 = c.in[3];
    // The caller supplies the outcodes of both ends and the clipper rewrites the coordinates in
    // place. The ends are cut at the exact edges and not at the widened ones, which the tolerance
    // of 1e-4 can tell apart.
    EXPECT_EQ(d.clipLine2D(&x0, &y0, &x1, &y1, d.outcode2D(x0, y0), d.outcode2D(x1, y1)), c.visible);
    EXPECT_NEAR(x0, c.out[0], 1e-4);
    EXPECT_NEAR(y0, c.out[1], 1e-4);
    EXPECT_NEAR(x1, c.out[2], 1e-4);
    EXPECT_NEAR(y1, c.out[3], 1e-4);
}

// CrossesLeft has slope 0.5, so 50 units in from x = -50 it meets the edge at y = 25.
// AboveIsUntouched is refused at once because both ends share bit 4. PassesTheCorner first moves
// its start to (0, -3), which is now above the window like the other end, so it is refused with
// that start already changed.
INSTANTIATE_TEST_SUITE_P(
    Table, ClipLine,
    ::testing::Values(
        ClipCase{"Inside", {10, 10, 90, 40}, 1, {10, 10, 90, 40}},
        ClipCase{"AboveIsUntouched", {-20, -10, 120, -5}, 0, {-20, -10, 120, -5}},
        ClipCase{"CrossesLeft", {-50, 0, 50, 50}, 1, {0, 25, 50, 50}},
        ClipCase{"CrossesRightFromTheEnd", {50, 10, 150, 30}, 1, {50, 10, 100, 20}},
        ClipCase{"CrossesBoth", {-100, 25, 200, 25}, 1, {0, 25, 100, 25}},
        ClipCase{"Diagonal", {-10, -10, 110, 110}, 1, {0, 0, 50, 50}},
        ClipCase{"PassesTheCorner", {-5, 2, 2, -5}, 0, {0, -3, 2, -5}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the recording device's contracts ----

TEST(RecordingDevice, RectangleOutlineIsFourLines) {
    Lu_RecordingDevice d;
    d.drawRect2D(1, 2, 30, 40, 0xFF, 1);
    // The log holds the rectangle call first and then the lines it is made of. Each line starts
    // where the one before ended and the last returns to (1, 2), with the single colour given for
    // both ends.
    const std::vector<std::string> expected = {
        "drawRect2D 1 2 30 40 0xff 1",        "drawLine2D 1 2 30 2 0xff 0xff 1",
        "drawLine2D 30 2 30 40 0xff 0xff 1",  "drawLine2D 30 40 1 40 0xff 0xff 1",
        "drawLine2D 1 40 1 2 0xff 0xff 1"};
    EXPECT_EQ(d.calls(), expected);
}

TEST(RecordingDevice, FrameCapacitiesAreLimited) {
    Lu_RecordingDevice d;
    EXPECT_EQ(d.beginFrame(4096, 2048), LU_OK);
    EXPECT_EQ(d.beginFrame(512, 768), LU_OK);
    EXPECT_EQ(d.beginFrame(4097, 10), LU_ERR_OVERFLOW);
    EXPECT_EQ(d.beginFrame(10, 2049), LU_ERR_OVERFLOW);
    // The limits are still those of the last accepted frame; the two refused calls in between
    // changed nothing.
    EXPECT_EQ(d.maxPolygons, 512);
    EXPECT_EQ(d.maxVertices, 768);
    ASSERT_EQ(d.beginFrame(10, 2), LU_OK);
    EXPECT_EQ(d.addVertex({0, 0, 0, 1}, 0, 0), LU_OK);
    EXPECT_EQ(d.addVertex({1, 0, 0, 1}, 0, 0), LU_OK);
    // The frame was opened for 2 vertices, so the third is refused and not stored. clearVertices
    // makes the room available again without a new beginFrame.
    EXPECT_EQ(d.addVertex({2, 0, 0, 1}, 0, 0), LU_ERR_OVERFLOW);
    EXPECT_EQ(d.vertices.size(), 2u);
    d.clearVertices();
    EXPECT_EQ(d.addVertex({2, 0, 0, 1}, 0, 0), LU_OK);
}

TEST(RecordingDevice, ReadPixelOutsideTheClipIsWhite) {
    Lu_RecordingDevice d;
    d.pixel = 0x123456;
    d.setClipWindow(0, 10, 0, 10);
    EXPECT_EQ(d.readPixel(5, 5), 0x123456u);
    EXPECT_EQ(d.readPixel(11, 5), 0xFFFFFFu);
}

TEST(RecordingDevice, OpenKeepsTheRecordsAndCallbacks) {
    Lu_RecordingDevice d;
    // open receives the setup as an untyped pointer, so its size can't be told from the argument.
    // With kind 0 the device keeps exactly the bytes of a Lu_GlideSetup, as checked below.
    d.kind = 0;
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, Lu_TestTextureStore::Fetch,
                         Lu_TestTextureStore::Release};
    Lu_GlideSetup glide{kGlideSetupMagic, 1280, 0, 1, 0, 77};
    EXPECT_EQ(d.open(&screen, &glide), LU_OK);
    EXPECT_TRUE(d.opened);
    ASSERT_EQ(d.setupBytes.size(), sizeof(Lu_GlideSetup));
    EXPECT_EQ(std::memcmp(d.setupBytes.data(), &glide, sizeof glide), 0);
    // No clip window was set by hand: open itself makes it the whole 640 x 480 screen.
    Lu_ClipRect clip = d.clipRect();
    EXPECT_EQ(clip.right, 640);
    EXPECT_EQ(clip.bottom, 480);
}

// ---- aliases ----

struct AliasCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. They
    // take the base type, so the call goes through the interface and not through the recording
    // class.
    void (*call)(Lu_RenderDevice&);
    const char* logged;
};

class Alias : public ::testing::TestWithParam<AliasCase> {};

TEST_P(Alias, ReachesTheOperation) {
    Lu_RecordingDevice d;
    GetParam().call(d);
    ASSERT_FALSE(d.calls().empty());
    // Only the first entry is compared, since an operation may log further calls it makes itself,
    // as drawRect2D does with its lines.
    EXPECT_EQ(d.calls().front(), GetParam().logged);
}

// Stands at namespace scope because a lambda without captures can't reach a local variable.
Lu_Rect g_rect{1, 2, 3, 4};

// Each row pairs an alias with the log line of the operation it must reach. Some add an argument
// on the way: beginPointBatch(40, 0) arrives as beginBatch with a leading 1, and flushBatch as
// flushPolygons with 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Alias,
    ::testing::Values(
        AliasCase{"present", [](Lu_RenderDevice& d) { d.present(); }, "flip"},
        AliasCase{"sceneChange", [](Lu_RenderDevice& d) { d.sceneChange(); }, "flushTextures"},
        AliasCase{"getResolutionList", [](Lu_RenderDevice& d) { std::string s; d.getResolutionList(s); }, "getModeList"},
        AliasCase{"clearViewport", [](Lu_RenderDevice& d) { d.clearViewport(0x10); }, "clearScreen 0x10"},
        AliasCase{"fillRectClearDepth", [](Lu_RenderDevice& d) { d.fillRectClearDepth(1, 2, 3, 4, 5); },
                  "clearRect 1 2 3 4 0x5"},
        AliasCase{"setDepthFlags", [](Lu_RenderDevice& d) { d.setDepthFlags(6); }, "setRenderSwitches 6"},
        AliasCase{"getImageSize", [](Lu_RenderDevice& d) { float s[2]; d.getImageSize(9, s); }, "getTextureSize 0x9"},
        AliasCase{"getSpriteImageSize", [](Lu_RenderDevice& d) { float s[2]; d.getSpriteImageSize(0x10009, s); },
                  "getTileSize 0x10009"},
        AliasCase{"flushBatch", [](Lu_RenderDevice& d) { d.flushBatch(); }, "flushPolygons 0"},
        AliasCase{"beginPointBatch", [](Lu_RenderDevice& d) { d.beginPointBatch(40, 0); }, "beginBatch 1 40 0"},
        AliasCase{"endPointBatch", [](Lu_RenderDevice& d) { d.endPointBatch(); }, "endBatch 1"},
        AliasCase{"beginMovie", [](Lu_RenderDevice& d) { d.beginMovie(0, &g_rect); }, "beginPicture 0x0 1 2 3 4"},
        AliasCase{"drawMovieFrame", [](Lu_RenderDevice& d) { d.drawMovieFrame(nullptr); }, "showPicture -"},
        AliasCase{"endMovie", [](Lu_RenderDevice& d) { d.endMovie(); }, "endPicture"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- display modes and options ----

TEST(DisplayModes, ListRoundTrip) {
    const std::vector<Lu_DisplayMode> modes = {{640, 480, 16}, {800, 600, 16}, {1024, 768, 32}};
    const std::string text = Lu_RenderDevice::formatModeList(modes);
    // Each mode ends with a newline, the last one included, and the parser must not turn that
    // final newline into an extra empty mode.
    EXPECT_EQ(text, "640x480x16\n800x600x16\n1024x768x32\n");
    EXPECT_EQ(Lu_RenderDevice::parseModeList(text), modes);
    EXPECT_TRUE(Lu_RenderDevice::parseModeList("").empty());
}

TEST(DisplayModes, ModeIndexAtTheListsLengthChangesNothing) {
    Lu_RecordingDevice d;
    std::string list;
    d.getModeList(list);
    // The count is taken from the list's text, so the index tried next is exactly one past the
    // last valid one, 3 for the modes 0 to 2.
    const int lines = int(Lu_RenderDevice::parseModeList(list).size());
    ASSERT_EQ(lines, 3);
    d.setFeature(LU_FEATURE_RESOLUTION, lines);
    d.setFeature(LU_FEATURE_RESOLUTION, -1);
    // Neither the index 3 nor -1 may mark the options as changed, because setVideoMode acts on
    // that mark.
    EXPECT_FALSE(d.optionsChanged);
    EXPECT_EQ(d.chosenMode, (Lu_DisplayMode{640, 480, 16}));
    d.setFeature(LU_FEATURE_RESOLUTION, 2);
    EXPECT_TRUE(d.optionsChanged);
    EXPECT_EQ(d.chosenMode, (Lu_DisplayMode{1024, 768, 16}));
}

struct ModeTextCase {
    const char* text;
    int index;
};

void PrintTo(const ModeTextCase& c, std::ostream* os) { *os << '"' << c.text << "\" -> " << c.index; }

class ModeText : public ::testing::TestWithParam<ModeTextCase> {};

TEST_P(ModeText, AcceptedOnlyWhenTheDeviceListsIt) {
    Lu_RecordingDevice d;
    Lu_DisplayMode mode{};
    EXPECT_EQ(d.findModeText(GetParam().text, &mode), GetParam().index);
    d.setFeatureText(LU_FEATURE_RESOLUTION, GetParam().text);
    // The mark follows from the text being listed, not from a difference: the row for 640x480x16
    // names the mode already chosen and still sets it.
    EXPECT_EQ(d.optionsChanged, GetParam().index >= 0);
    if (GetParam().index >= 0) {
        EXPECT_EQ(d.chosenMode, d.modes[size_t(GetParam().index)]);
        EXPECT_EQ(d.features[LU_FEATURE_RESOLUTION], GetParam().index);
    }
}

// Trailing white space is tolerated, as in a line read with its newline. A leading space or sign,
// a capital X, a missing or fourth part, an unlisted depth and a number too large for an int all
// give -1.
INSTANTIATE_TEST_SUITE_P(Table, ModeText,
                         ::testing::Values(ModeTextCase{"800x600x16", 1}, ModeTextCase{"1024x768x16\n", 2},
                                           ModeTextCase{"640x480x16 ", 0}, ModeTextCase{"800x600x32", -1},
                                           ModeTextCase{"800x600", -1}, ModeTextCase{"800x600x16x2", -1},
                                           ModeTextCase{" 800x600x16", -1}, ModeTextCase{"+800x600x16", -1},
                                           ModeTextCase{"800X600X16", -1}, ModeTextCase{"", -1},
                                           ModeTextCase{"99999999999x600x16", -1}));

TEST(DisplayModes, TextOfAnotherFeatureIsIgnored) {
    Lu_RecordingDevice d;
    d.setFeatureText(LU_FEATURE_DEPTH_BUFFER, "800x600x16");
    // A null text is ignored like an unknown one, so a caller may pass on a setting that was not
    // found.
    d.setFeatureText(LU_FEATURE_RESOLUTION, nullptr);
    EXPECT_FALSE(d.optionsChanged);
}

TEST(DisplayModes, VideoModeSwitchesOnlyWhenSomethingChanged) {
    Lu_RecordingDevice d;
    d.setFeature(LU_FEATURE_RESOLUTION, 1);
    // setFeature merely notes the choice; this call applies it to the global screen size and
    // clears the mark. The globals outlive the test, and the switch back at the end leaves them at
    // 640 x 480 for the tests that follow.
    d.setVideoMode(1);
    EXPECT_EQ(ScreenWidth, 800);
    EXPECT_EQ(ScreenHeight, 600);
    EXPECT_FALSE(d.optionsChanged);
    d.setVideoMode(0);
    EXPECT_EQ(ScreenWidth, 640);
    EXPECT_EQ(ScreenHeight, 480);
}

// ---- texture fetch ----

std::vector<uint8_t> Map(int w, int h, int format = kLuPixel565) { return UniformMap(w, h, 200, format); }

TEST(TextureFetch, TileThreeIsTheThirdMapAfterTheHeader) {
    Lu_TestTextureStore store;
    // The maps differ in size and pixel format, so the third is found only if the lengths of the
    // first two are worked out from their own headers.
    store.put(40, MultiMap(100, 10, {Map(8, 4), Map(16, 2, kLuPixel8), Map(32, 3, kLuPixel1555), Map(5, 5)}));
    Lu_RecordingDevice d;
    d.useTextures(store);
    float size[2];
    // The high 16 bits hold the map number, counted from 1, and the low 16 bits the resource:
    // 0x30000 + 40 is map 3 of resource 40. A zero high part means the resource itself, whose
    // header gives 100 x 10.
    EXPECT_EQ(d.getTileSize(0x30000 + 40, size), 1);
    EXPECT_EQ(size[0], 32);
    EXPECT_EQ(size[1], 3);
    EXPECT_EQ(d.getTileSize(0x10000 + 40, size), 1);
    EXPECT_EQ(size[0], 8);
    EXPECT_EQ(d.getTextureSize(40, size), 1);
    EXPECT_EQ(size[0], 100);
    EXPECT_EQ(size[1], 10);
    EXPECT_TRUE(store.balanced());
    // Three size queries made three fetches, so a size is read anew each time, and balanced shows
    // that each query gave its fetch back.
    EXPECT_EQ(store.fetches(40), 3);
}

TEST(TextureFetch, MapBeyondTheResourceIsRefusedAndReleased) {
    Lu_TestTextureStore store;
    store.put(41, MultiMap(64, 64, {Map(8, 8), Map(8, 8)}));
    std::vector<uint8_t> cut = MultiMap(64, 64, {Map(8, 8), Map(8, 8)});
    cut.resize(cut.size() - 1);  // the second map's last byte is missing
    store.put(42, cut);
    Lu_RecordingDevice d;
    d.useTextures(store);
    EXPECT_NE(d.fetchTextureMap(0x20000 + 41), nullptr);
    EXPECT_EQ(d.releaseTextureMap(0x20000 + 41), 1);
    // Map 3 of a resource with two is refused. The caller gets null and has nothing to release, so
    // the device must return the resource to the store itself, which balanced checks at the end.
    EXPECT_EQ(d.fetchTextureMap(0x30000 + 41), nullptr);
    EXPECT_EQ(d.fetchTextureMap(0x20000 + 42), nullptr);
    // The cut affects the last map alone; the first lies wholly within the data and can still be
    // fetched.
    EXPECT_NE(d.fetchTextureMap(0x10000 + 42), nullptr);
    d.releaseTextureMap(0x10000 + 42);
    float size[2] = {1, 1};
    EXPECT_EQ(d.getTileSize(0x30000 + 41, size), 0);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(d.getTextureSize(43, size), 0);  // absent
    EXPECT_TRUE(store.balanced());
}

TEST(TextureFetch, PlainIdIsTheResourceItself) {
    Lu_TestTextureStore store;
    store.put(7, Map(12, 6));
    Lu_RecordingDevice d;
    d.useTextures(store);
    const Lu_TextureMap* map = d.fetchTextureMap(7);
    ASSERT_NE(map, nullptr);
    // The width is read before the release because the pointer belongs to the store and may be
    // used only between fetch and release.
    EXPECT_EQ(map->width, 12);
    d.releaseTextureMap(7);
    float size[2];
    EXPECT_EQ(d.getTextureSize(7, size), 1);
    EXPECT_EQ(size[0], 12);
    EXPECT_EQ(size[1], 6);
    EXPECT_TRUE(store.balanced());
}

}  // namespace
