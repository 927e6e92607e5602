// The OpenGL device on Mesa's llvmpipe (SDL's offscreen driver): loading and its result codes,
// display modes and frames, the render-state cache, textures of each pixel format with clipping,
// the polygon queue, the screen primitives and the texture-upload retry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/opengl/gl_api.h"
#include "engine/opengl/opengl_device.h"
#include "engine/tests/support_textures.h"
#include "engine/texture.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace {

// ---- a loader that counts the GL calls and can make uploads fail ----

std::map<std::string, int> g_calls;
// findSymbol fills this table one entry at a time, and the Count_ functions forward through it. A
// counting function can therefore run only after its own name has been looked up.
Lu_GlApi g_real;
int g_outOfMemoryErrors = 0;  // glGetError answers GL_OUT_OF_MEMORY this many more times

// Expands to a function Count_name with the signature of the real entry point. params and args
// arrive with their own parentheses, so "g_real.name args" becomes a complete call, and returning
// a void call is legal C++. The key in g_calls is the spelled name, which is what the tests pass
// to Calls().
#define COUNTING_WRAPPER(ret, name, params, args) \
    ret Count_##name params {                     \
        ++g_calls[#name];                         \
        return g_real.name args;                  \
    }
LU_GL_ENTRY_POINTS(COUNTING_WRAPPER)
#undef COUNTING_WRAPPER

GLenum CountGetErrorWithFaults() {
    // The key is written by hand here and has to match the spelling the macro would have produced,
    // or Calls("glGetError") would miss these calls.
    ++g_calls["glGetError"];
    // The real error is read even when the answer is going to be replaced, because reading it
    // clears the flag inside GL. Left unread, it would turn up at a later check and be blamed on
    // another call.
    GLenum real = g_real.glGetError();
    // Each faked answer uses up one count: with the value 1, the first check reports
    // GL_OUT_OF_MEMORY and the next one gets the driver's real answer.
    if (g_outOfMemoryErrors > 0) {
        --g_outOfMemoryErrors;
        return GL_OUT_OF_MEMORY;
    }
    return real;
}

// SetUp does not empty this list, so a test that reads it clears it first. It exists because
// g_calls counts glDisable without saying which capability was meant.
std::vector<GLenum> g_disabled;  // what glDisable was given, in order
void CountDisable(GLenum cap) {
    ++g_calls["glDisable"];
    g_disabled.push_back(cap);
    g_real.glDisable(cap);
}

// Passes the work on to the system loader but hands back counting functions in place of the
// driver's own, so GL calls made through the looked-up pointers are counted. The fields missing
// and noLibrary have to be set before the device is opened, since that is when the lookups happen.
class CountingLoader : public Lu_GlLoader {
public:
    std::string missing;  // an entry point to withhold
    bool noLibrary = false;
    int closed = 0;
    void* openLibrary() override { return noLibrary ? nullptr : SystemGlLoader().openLibrary(); }
    void* findSymbol(void* library, const char* name) override {
        // Returns before g_real is touched, so a withheld name looks just like one the library
        // does not have.
        if (missing == name) return nullptr;
        void* real = SystemGlLoader().findSymbol(library, name);
        if (!real) return nullptr;
// One "if" per entry point: the matching one stores the real pointer and then returns its
// replacement. The pointer has to be stored before the return, as the replacement calls through
// it. glGetError and glDisable are tested before the general return because they have hand-written
// replacements.
#define COUNTING_SLOT(ret, fn, params, args)                                          \
    if (std::strcmp(name, #fn) == 0) {                                                \
        g_real.fn = reinterpret_cast<decltype(g_real.fn)>(real);                      \
        if (std::strcmp(name, "glGetError") == 0) return reinterpret_cast<void*>(&CountGetErrorWithFaults); \
        if (std::strcmp(name, "glDisable") == 0) return reinterpret_cast<void*>(&CountDisable); \
        return reinterpret_cast<void*>(&Count_##fn);                                  \
    }
        // A name that is not in the entry point list falls through this chain and is returned as
        // the real function, uncounted.
        LU_GL_ENTRY_POINTS(COUNTING_SLOT)
#undef COUNTING_SLOT
        return real;
    }
    void closeLibrary(void* library) override {
        ++closed;
        SystemGlLoader().closeLibrary(library);
    }
};

// Looks with count() first, because operator[] on the map would add a zero entry for a function
// that was never called.
int Calls(const char* name) { return g_calls.count(name) ? g_calls[name] : 0; }
// Sums over the whole map, so a result of 0 shows that no counted GL function was called since the
// last clear.
int AllCalls() {
    int n = 0;
    for (auto& [name, count] : g_calls) n += count;
    return n;
}

// Builds a 36-byte header followed by pixelBytes zero bytes, which the callers fill in. Map8 uses
// flag for transparency, while Map16 passes 0.
std::vector<uint8_t> MapHeader(int w, int h, int format, int flag, size_t pixelBytes) {
    std::vector<uint8_t> data(36 + pixelBytes, 0);
    Lu_TextureMap m{};
    // Copies eight bytes: the seven characters and the terminating zero of the literal.
    std::memcpy(m.tag, "LTX0.01", 8);
    m.width = w;
    m.height = h;
    m.mipOrTransparency = flag;
    m.pixelFormat = format;
    std::memcpy(data.data(), &m, sizeof m);
    return data;
}

// A map of 16-bit pixels given top row first (stored bottom row first).
std::vector<uint8_t> Map16(int w, int h, int format, const std::vector<uint16_t>& topDown) {
    std::vector<uint8_t> data = MapHeader(w, h, format, 0, size_t(w * h * 2));
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            // Turns the rows over: in a 2 x 2 map, stored row 0 takes topDown[2] and topDown[3],
            // the bottom row as the test wrote it.
            const uint16_t word = topDown[size_t((h - 1 - row) * w + x)];
            // The low byte goes first, so 0xF800 is stored as 00 F8. Pixels begin at byte 36,
            // straight after the header.
            data[36 + size_t(row * w + x) * 2] = uint8_t(word);
            data[37 + size_t(row * w + x) * 2] = uint8_t(word >> 8);
        }
    return data;
}

// A palettized map: palette entries (r, g, b), indices top row first.
std::vector<uint8_t> Map8(int w, int h, bool transparent, const std::vector<std::array<uint8_t, 3>>& palette,
                          const std::vector<uint8_t>& topDown) {
    // After the 36-byte header come 4 more bytes, then 256 palette entries of 4 bytes, then one
    // index byte per pixel. That puts the palette at byte 40 and the indices at 40 + 1024 = 1064.
    std::vector<uint8_t> data = MapHeader(w, h, kLuPixel8, transparent ? 1 : 0, size_t(4 + 1024 + w * h));
    // Three of the four bytes of an entry are written and the fourth stays 0. Entries past the
    // given palette stay 0 too, so a test should use only indices it has supplied.
    for (size_t i = 0; i < palette.size(); ++i) std::memcpy(&data[40 + 4 * i], palette[i].data(), 3);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) data[1064 + size_t(row * w + x)] = topDown[size_t((h - 1 - row) * w + x)];
    return data;
}

// Red sits in the lowest byte: Packed(200, 40, 10) is 0x0A28C8.
uint32_t Packed(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
// A channel after a trip through a texture of 5 bits per channel (GL_RGB5, GL_RGB5_A1).
uint8_t Stored5(int c) { return uint8_t(((c * 31 + 127) / 255 * 255 + 15) / 31); }
// The colour to expect back from an opaque texel. For example 248 becomes level 30 of 31 and
// returns as 247, while 252 rounds to level 31 and returns as 255.
uint32_t Texel(int r, int g, int b) { return Packed(Stored5(r), Stored5(g), Stored5(b)); }
uint8_t R(uint32_t c) { return uint8_t(c); }
uint8_t G(uint32_t c) { return uint8_t(c >> 8); }
uint8_t B(uint32_t c) { return uint8_t(c >> 16); }

// The argument is evaluated once into a_, so a readPixel passed here is not repeated for each
// channel. The do/while makes the macro a single statement that is safe after an if without
// braces.
#define EXPECT_NEAR_COLOUR(actual, r, g, b, tol)      \
    do {                                              \
        const uint32_t a_ = (actual);                 \
        EXPECT_NEAR(R(a_), (r), (tol)) << "red";      \
        EXPECT_NEAR(G(a_), (g), (tol)) << "green";    \
        EXPECT_NEAR(B(a_), (b), (tol)) << "blue";     \
    } while (0)

// Installed through SetFatalExitHook, it turns a fatal exit into an exception. The test can then
// catch it and look at the recorded message box instead of losing the process.
[[noreturn]] void ThrowOnFatal(int) { throw std::runtime_error("fatal"); }

// Gives each test a fresh window and a device that is created but not yet opened. Opening is left
// to the test, so that it can first change the loader or the setup. The counters and texture
// tables are globals shared by the tests, which is why SetUp resets them.
class OpenglDevice : public testing::Test {
protected:
    void SetUp() override {
        // The recording backend is chosen first, so that a box raised by any later step is stored
        // for the test to read and does not wait for a user.
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::ClearRecordedBoxes();
        ASSERT_EQ(DREXL_Init(1024, 32 * 1024, 512, nullptr), 0);
        plat::WindowShape shape;
        shape.title = "test";
        ASSERT_TRUE(plat::CreateMainWindow(shape));
        ASSERT_TRUE(plat::HasVideoWindow());
        g_calls.clear();
        g_textures.clear();
        g_fetches = 0;
        g_outOfMemoryErrors = 0;
        dev_ = new Lu_Opengl();
        // The loader has to be in place before open(), which looks up the GL entry points through
        // it.
        dev_->useLoader(&loader_);
        dev_->setTextureSizeQuery(TextureBytes);
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp, so the device goes while its window still
        // exists. GoogleTest runs this even when an ASSERT in SetUp failed; dev_ is then still
        // null, and deleting null does nothing.
        delete dev_;
        plat::DestroyMainWindow();
        DREXL_Shutdown();
        // The hook and the two screen size variables outlive the fixture. Tests that switch modes
        // change ScreenWidth and ScreenHeight, so the starting values are put back for the next
        // test.
        SetFatalExitHook(nullptr);
        ScreenWidth = 640;
        ScreenHeight = 480;
    }
    // Overwrites screen_ and setup_ completely, so anything a test stored in them beforehand is
    // lost. The result code is returned for tests that expect a failure.
    int Open(uint8_t depthBuffer = 0) {
        screen_ = Lu_ScreenDesc{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchTexture, ReleaseTexture};
        setup_ = Lu_DeviceSetup{};
        setup_.window = plat::MainWindowToken();
        setup_.textureSlots = 1280;
        setup_.depthBuffer = depthBuffer;
        setup_.secondPassSpecular = 1;
        setup_.depthBits = 16;
        setup_.colourBits = 16;
        return dev_->open(&screen_, &setup_);
    }
    // Returns void because ASSERT_EQ leaves its function without a value. Beyond opening, it gives
    // the known starting point the drawing tests rely on: full clip window, clipping on, black
    // screen.
    void OpenOrFail(uint8_t depthBuffer = 0) {
        ASSERT_EQ(Open(depthBuffer), 0);
        // The order here is left, right, top, bottom, unlike fillRect2D and clearRect, which take
        // x0, y0, x1, y1.
        dev_->setClipWindow(0, 640, 0, 480);
        dev_->enableClipping();
        dev_->clearScreen(0);
    }
    // A texture-mapped square at (x, y) of the given side, unfiltered, whole texture.
    void DrawTexture(uint32_t id, float x, float y, float side) {
        const Lu_Point2 c0{x, y}, c1{x + side, y + side};
        dev_->drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, 0, 0, id, nullptr, nullptr, 0);
    }
    // A vertex at screen (x, y) with depth z/8 and w/8 = w.
    void AddScreenVertex(float x, float y, float depth, float w, uint32_t diffuse, uint32_t specular = 0) {
        // x and y are multiplied by w so that the later division by w brings them back: x = 100
        // with w = 5 is passed as 4000 over 40. Vertices with different w can thus share a screen
        // position. Faces and lines name vertices by the order in which they were added, starting
        // at 0.
        ASSERT_EQ(dev_->addVertex(Lu_Vector4{8 * x * w, 8 * y * w, 8 * depth, 8 * w}, diffuse, specular), 0);
    }

    CountingLoader loader_;
    Lu_Opengl* dev_ = nullptr;
    Lu_ScreenDesc screen_{};
    Lu_DeviceSetup setup_{};
};

// A plain starting face: one-sided, untextured, unblended, white, with its first corner as flat
// vertex. Tests then change just the fields they are about.
Lu_ModelFace Face(uint32_t a, uint32_t b, uint32_t c) {
    Lu_ModelFace f{};
    f.vertex[0] = a;
    f.vertex[1] = b;
    f.vertex[2] = c;
    f.texture = f.texture2 = kLuNoTexture;
    f.partGroup = kLuNoPartGroup;
    f.color = Lu_Color{255, 255, 255};
    f.flatVertex = a;
    return f;
}

// ---- loading ----

struct LoadCase {
    const char* name;
    bool noLibrary;
    const char* missing;
    // 0 means loaded, 1 that the library could not be opened, and 2 that an entry point was not
    // found.
    int result;
};

// Combines the device fixture with a parameter, so that a case can adjust loader_ before the
// device is opened.
class OpenglLoading : public OpenglDevice, public testing::WithParamInterface<LoadCase> {};

TEST_P(OpenglLoading, ResultCodeOfTheLibrary) {
    const LoadCase& c = GetParam();
    loader_.noLibrary = c.noLibrary;
    loader_.missing = c.missing;
    EXPECT_EQ(Open(), c.result);
    if (c.result == LU_ERR_ENTRY_POINT) {
        // The library had been opened successfully before the lookup failed, so open() has to
        // close it exactly once on its way out.
        EXPECT_EQ(loader_.closed, 1) << "the library is freed again";
    }
    if (c.result != 0) {
        // A failed open must leave no usable pointers behind. This matters when the withheld name
        // is another one, such as glGetError, because glBegin itself could then have been found.
        EXPECT_EQ(LuGl.glBegin, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, OpenglLoading,
                         testing::Values(LoadCase{"Loads", false, "", 0}, LoadCase{"NoLibrary", true, "", 1},
                                         LoadCase{"NoFirstEntry", false, "glAlphaFunc", 2},
                                         LoadCase{"NoLastEntry", false, "glGetError", 2},
                                         LoadCase{"NoTexSubImage", false, "glTexSubImage2D", 2}),
                         [](const testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

// Runs without the fixture: it needs neither window nor device, and asks the system loader
// directly.
TEST(OpenglEntryPoints, EveryOpenGl11NameIsLookedUp) {
    // Pins two positions of the name table. These are the names that the NoFirstEntry and
    // NoLastEntry cases withhold.
    EXPECT_STREQ(kLuGlEntryPointNames[0], "glAlphaFunc");
    EXPECT_STREQ(kLuGlEntryPointNames[45], "glGetError");
    void* lib = SystemGlLoader().openLibrary();
    ASSERT_NE(lib, nullptr);
    for (const char* name : kLuGlEntryPointNames) EXPECT_NE(SystemGlLoader().findSymbol(lib, name), nullptr) << name;
    SystemGlLoader().closeLibrary(lib);
}

// ---- modes and frames ----

TEST_F(OpenglDevice, OpensAt640x480ClearsAndFlips) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(dev_->displayWidth(), 640);
    EXPECT_EQ(dev_->displayHeight(), 480);
    EXPECT_STREQ(dev_->getName(), "Lumora: OpenGL");
    EXPECT_EQ(dev_->getKind(), 1);
    EXPECT_EQ(dev_->captureBits(), 24);
    dev_->setClipWindow(0, 640, 0, 480);
    dev_->clearScreen(Packed(200, 40, 10));
    EXPECT_EQ(dev_->readPixel(0, 0), Packed(200, 40, 10));
    EXPECT_EQ(dev_->readPixel(639, 479), Packed(200, 40, 10));
    // The right limit of the clip window is exclusive: 639 is inside and 640 is not. The answer
    // outside equals Packed(255, 255, 255), so a white pixel cannot be told from a position
    // outside the window.
    EXPECT_EQ(dev_->readPixel(640, 10), 0xFFFFFFu) << "outside the clip rectangle";
    dev_->flip();
    // The screen is cleared again after the flip because the contents of the back buffer are not
    // defined once buffers have been swapped.
    dev_->clearScreen(Packed(1, 2, 3));
    EXPECT_EQ(dev_->readPixel(320, 240), Packed(1, 2, 3));
}

TEST_F(OpenglDevice, ListsThreeModesAndSwitchesBetweenThem) {
    OpenOrFail();
    std::string list;
    dev_->getModeList(list);
    // The position of a line in this text is the number that LU_FEATURE_RESOLUTION takes, and the
    // line itself is what setFeatureText accepts.
    EXPECT_EQ(list, "640x480x16\n800x600x16\n1024x768x16\n");

    // Setting the feature only records the choice; the switch happens in setVideoMode(1). Index 1
    // is the second line of the list, 800x600x16. setVideoMode(0) goes back to 640 x 480.
    dev_->setFeature(LU_FEATURE_RESOLUTION, 1);
    dev_->setVideoMode(1);
    EXPECT_EQ(dev_->displayWidth(), 800);
    EXPECT_EQ(ScreenWidth, 800);
    EXPECT_EQ(ScreenHeight, 600);
    // OpenOrFail left the clip window at 640 x 480, so it is set for the new size before pixel
    // (799, 599) is drawn.
    dev_->setClipWindow(0, 800, 0, 600);
    dev_->clearScreen(0);
    dev_->drawPoint2D(799, 599, Packed(255, 255, 0), 0);
    EXPECT_EQ(dev_->readPixel(799, 599), Packed(255, 255, 0)) << "the bottom-right pixel";
    // The left and upper neighbours must stay black, which catches a point that lands one pixel
    // off or covers more than one.
    EXPECT_EQ(dev_->readPixel(798, 599), 0u);
    EXPECT_EQ(dev_->readPixel(799, 598), 0u);

    dev_->setVideoMode(0);
    EXPECT_EQ(dev_->displayWidth(), 640);
    EXPECT_EQ(ScreenWidth, 640);
}

TEST_F(OpenglDevice, GameModeIsSetAgainAfterAnOptionChangeOnly) {
    OpenOrFail();
    dev_->setFeature(LU_FEATURE_RESOLUTION, 0);  // the size in force, but an option changed
    g_calls.clear();
    dev_->setVideoMode(1);
    // glViewport serves as the sign that the mode was really set again, even though the size stays
    // the same.
    EXPECT_EQ(Calls("glViewport"), 1);
    g_calls.clear();
    dev_->setVideoMode(1);
    EXPECT_EQ(AllCalls(), 0);

    // Valid indices are 0 to 2. The previous setVideoMode made no GL calls, so the single
    // glViewport counted below belongs to this change.
    dev_->setFeature(LU_FEATURE_RESOLUTION, 3);  // beyond the list: ignored, but marks a change
    dev_->setVideoMode(1);
    EXPECT_EQ(dev_->displayWidth(), 640);
    EXPECT_EQ(Calls("glViewport"), 1);

    dev_->setFeatureText(LU_FEATURE_RESOLUTION, "1024x768x16");
    dev_->setVideoMode(1);
    EXPECT_EQ(dev_->displayWidth(), 1024);
    dev_->setFeatureText(LU_FEATURE_RESOLUTION, "999x999x16");
    dev_->setVideoMode(1);
    EXPECT_EQ(dev_->displayWidth(), 1024) << "a text naming no mode changes nothing";
}

TEST_F(OpenglDevice, CapacitiesOfBeginFrame) {
    OpenOrFail();
    // The first number limits the polygons in a list and the second the vertices. Both limits are
    // inclusive: 4096 and 2048 pass, and one more of either is refused.
    EXPECT_EQ(dev_->beginFrame(4096, 2048), 0);
    EXPECT_EQ(dev_->beginFrame(4097, 10), LU_ERR_OVERFLOW);
    EXPECT_EQ(dev_->beginFrame(10, 2049), LU_ERR_OVERFLOW);
    // The capacities of the last good call stay in force.
    dev_->clearVertices();
    // Had the refused call with 10 vertices been stored, the eleventh addVertex would fail here.
    // Reaching 2048 shows that the earlier capacity still holds.
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(dev_->addVertex(Lu_Vector4{0, 0, 1, 8}, 0, 0), 0);
    EXPECT_EQ(dev_->addVertex(Lu_Vector4{0, 0, 1, 8}, 0, 0), LU_ERR_OVERFLOW);
}

TEST_F(OpenglDevice, CaptureReadsRowsFromTheTop) {
    OpenOrFail();
    // The lower and right limits of fillRect2D are exclusive, so this colours row 0 alone, and the
    // next call colours row 479 alone.
    dev_->fillRect2D(0, 0, 640, 1, Packed(10, 20, 30), 0);
    dev_->fillRect2D(0, 479, 640, 480, Packed(40, 50, 60), 0);
    std::vector<uint8_t> out(640 * 480 * 3);
    // The size is checked against 640 x 480 x 3 = 921600 bytes, and even one byte less has to be
    // refused.
    EXPECT_EQ(dev_->captureScreen(out.data(), out.size() - 1), -1) << "too little room";
    ASSERT_EQ(dev_->captureScreen(out.data(), out.size()), 0);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[2], 30);
    // Byte 919681 is the green value of the first pixel in the last row. OpenGL itself returns the
    // bottom row first, so an unturned capture would have the two coloured rows exchanged.
    EXPECT_EQ(out[479 * 640 * 3 + 1], 50);
}

// ---- state cache ----

TEST_F(OpenglDevice, RepeatedStateIssuesNoGlCalls) {
    OpenOrFail();
    // The arguments start with blend and shading and end with the GL primitive. A primitive of -1
    // asks for the state without a glBegin.
    dev_->setState(1, 2, 0, GL_LINES);
    g_calls.clear();
    dev_->setState(1, 2, 0, GL_LINES);
    EXPECT_EQ(AllCalls(), 0);

    dev_->setState(0, 0, 0, GL_TRIANGLES);
    g_calls.clear();
    dev_->setState(0, 1, 0, GL_TRIANGLES);  // both flat
    EXPECT_EQ(AllCalls(), 0);

    // A change of blend alone is one GL call; repeating it is none.
    dev_->setState(0, 0, 0, -1);
    // Cleared after the move from GL_TRIANGLES to -1, so whatever that change costs does not enter
    // the count of 1 below.
    g_calls.clear();
    dev_->setState(1, 0, 0, -1);
    dev_->setState(1, 0, 0, -1);
    EXPECT_EQ(AllCalls(), 1);
    EXPECT_EQ(Calls("glEnable"), 1);

    // The colour is cached across primitives.
    dev_->setState(0, 0, 0, GL_TRIANGLES);
    // GL_TRIANGLES was already begun before the clear. The fills use the same primitive and state,
    // so they need no glBegin, and the repeated colour is sent once.
    g_calls.clear();
    for (int i = 0; i < 3; ++i) dev_->fillRect2D(10, 10, 20, 20, Packed(1, 1, 1), 0);
    EXPECT_EQ(Calls("glColor3ubv"), 1);
    EXPECT_EQ(Calls("glBegin"), 0);
}

TEST_F(OpenglDevice, ScreenDrawingTurnsTheDepthTestOffOnce) {
    OpenOrFail(1);
    dev_->beginFrame(512, 768);
    // The queue is empty here; the flush is wanted for the state it leaves behind.
    dev_->flushPolygons();  // leaves the depth test on
    g_calls.clear();
    g_disabled.clear();
    for (int i = 0; i < 3; ++i) dev_->fillRect2D(10, 10, 20, 20, Packed(1, 1, 1), 0);
    dev_->drawLine2D(0, 0, 30, 30, 0xFFFFFF, 0xFFFFFF, 0);
    // Looks for the capability by name, since glDisable may also be called for others. Four
    // primitives in a row have to turn the test off once, not four times.
    EXPECT_EQ(std::count(g_disabled.begin(), g_disabled.end(), GLenum(GL_DEPTH_TEST)), 1);
    EXPECT_EQ(Calls("glEnable"), 0);
}

TEST_F(OpenglDevice, QualityLimitsLowerBlendUnlessForced) {
    OpenOrFail();
    dev_->setState(0, 0, 0, -1);
    g_calls.clear();
    dev_->setState(1, 0, 0, -1);
    EXPECT_EQ(Calls("glEnable"), 1) << "limit 1 keeps blend 1";

    // With the blend limit at 0, a request for blend 1 becomes 0, which is already in force, so
    // the cache issues nothing.
    const int blend = 0, shading = 2, texturing = 1, specular = 1;
    dev_->setQuality(&blend, &shading, &texturing, &specular);
    dev_->setState(0, 0, 0, -1);
    g_calls.clear();
    dev_->setState(1, 0, 0, -1);
    EXPECT_EQ(AllCalls(), 0) << "lowered to 0";
    // Or-ing kLuUnlimited into the blend value makes the same request pass the limit, and blending
    // is now switched on.
    dev_->setState(1 | kLuUnlimited, 0, 0, -1);
    EXPECT_EQ(Calls("glEnable"), 1) << "0x40 lifts the limit";
}

TEST_F(OpenglDevice, At512PrimitivesTheBeginIsRestarted) {
    OpenOrFail();
    g_calls.clear();
    // The modulo keeps x between 1 and 600, inside the 640-pixel screen, so that no point is
    // clipped away and missed in the count.
    for (int i = 0; i < 511; ++i) dev_->drawPoint2D(float(1 + i % 600), 5, Packed(9, 9, 9), 0);
    EXPECT_EQ(Calls("glBegin"), 1);
    // This is the 512th point: it brings the end and the new begin. The 513th, drawn further down,
    // continues in the batch already begun.
    dev_->drawPoint2D(1, 5, Packed(9, 9, 9), 0);
    EXPECT_EQ(Calls("glEnd"), 1);
    EXPECT_EQ(Calls("glBegin"), 2) << "the 513th point is drawn after an end and a new begin";
    dev_->drawPoint2D(2, 5, Packed(9, 9, 9), 0);
    EXPECT_EQ(Calls("glBegin"), 2);
}

// ---- textures ----

struct TextureCase {
    const char* name;
    std::vector<uint8_t> map;
    // expected colours of the four texels, top-left, top-right, bottom-left, bottom-right;
    // a negative red means "not drawn" (the background shows).
    int expected[4][3];
};

std::vector<TextureCase> TextureCases() {
    // Index 0 is the one that matters: with the transparent flag its texel is skipped, and without
    // it the texel shows (10, 20, 30).
    const std::vector<std::array<uint8_t, 3>> palette = {{10, 20, 30}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // The 16-bit channels are given as shifted values: a full 5-bit channel is 31 * 8 = 248 and a
    // full 6-bit one is 63 * 4 = 252. In the 1555 case the top bit decides visibility: 0x7FFF has
    // all its colour bits set but the top bit clear, so it is not drawn.
    return {
        {"Rgb565",
         Map16(2, 2, kLuPixel565, {0xF800, 0x07E0, 0x001F, 0xFFFF}),
         {{248, 0, 0}, {0, 252, 0}, {0, 0, 248}, {248, 252, 248}}},
        {"Argb1555",
         Map16(2, 2, kLuPixel1555, {0xFC00, 0x83E0, 0x7FFF, 0x801F}),
         {{248, 0, 0}, {0, 248, 0}, {-1, 0, 0}, {0, 0, 248}}},
        {"PalettizedTransparent", Map8(2, 2, true, palette, {1, 0, 2, 3}), {{255, 0, 0}, {-1, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
        {"PalettizedOpaque", Map8(2, 2, false, palette, {1, 0, 2, 3}), {{255, 0, 0}, {10, 20, 30}, {0, 255, 0}, {0, 0, 255}}},
    };
}

class OpenglTextures : public OpenglDevice, public testing::WithParamInterface<size_t> {};

TEST_P(OpenglTextures, DrawTheirTexelsExactlyUnfiltered) {
    OpenOrFail();
    // Has to be a copy: TextureCases() returns a temporary vector, and a reference to its element
    // would dangle after this statement.
    const TextureCase c = TextureCases()[GetParam()];
    g_textures[300] = c.map;
    // The background is neither black nor a colour of the texture, so a skipped texel cannot be
    // mistaken for one drawn in black.
    dev_->clearScreen(Packed(7, 7, 7));
    DrawTexture(300, 100, 100, 64);
    // The square is 64 pixels wide and the texture 2 texels wide, so a texel covers 32 pixels. 100
    // + 16 and 100 + 48 are the texel centres, well away from the edges.
    const float at[4][2] = {{116, 116}, {148, 116}, {116, 148}, {148, 148}};
    for (int i = 0; i < 4; ++i) {
        const uint32_t px = dev_->readPixel(at[i][0], at[i][1]);
        if (c.expected[i][0] < 0) {
            EXPECT_EQ(px, Packed(7, 7, 7)) << "texel " << i << " is transparent";
        } else {
            EXPECT_EQ(px, Texel(c.expected[i][0], c.expected[i][1], c.expected[i][2]))
                << "texel " << i;
        }
    }
}

// The range stands for indices 0 to 3 of TextureCases(). Its upper end has to grow when a case is
// added, or the new one is not run.
INSTANTIATE_TEST_SUITE_P(Formats, OpenglTextures, testing::Range<size_t>(0, 4),
                         [](const testing::TestParamInfo<size_t>& i) {
                             return std::string(TextureCases()[i.param].name);
                         });

// A premultiplied screen image lands 1:1: alpha 255 replaces the screen, alpha 0 adds to it
// (held at 255); afterwards blended primitives add again.
TEST_F(OpenglDevice, AScreenImageReplacesWhereOpaqueAndAddsWhereClear) {
    OpenOrFail();
    ASSERT_TRUE(dev_->drawsScreenImages());
    dev_->clearScreen(Packed(40, 60, 80));
    // Two rows of three RGBA pixels. The result is the image plus whatever share of the screen its
    // alpha leaves: over (40, 60, 80), the pixel (0, 50, 0, 0) gives (40, 110, 80), and (250, 250,
    // 250, 0) would exceed 255 and is held there.
    const uint8_t image[2 * 3 * 4] = {200, 10, 20, 255, 0, 50, 0, 0,  0, 0, 0, 0,
                                      250, 250, 250, 0, 5, 6, 7, 255, 1, 2, 3, 0};
    dev_->drawScreenImage(100, 50, 3, 2, image);
    // The first six entries are the image itself. The last four lie one pixel beyond its left,
    // right, top and bottom sides and must keep the background.
    const struct {
        float x, y;
        uint32_t want;
    } cases[] = {
        {100, 50, Packed(200, 10, 20)},  {101, 50, Packed(40, 110, 80)}, {102, 50, Packed(40, 60, 80)},
        {100, 51, Packed(255, 255, 255)}, {101, 51, Packed(5, 6, 7)},    {102, 51, Packed(41, 62, 83)},
        {99, 50, Packed(40, 60, 80)},    {103, 51, Packed(40, 60, 80)},  {100, 49, Packed(40, 60, 80)},
        {100, 52, Packed(40, 60, 80)},
    };
    for (const auto& c : cases) EXPECT_EQ(dev_->readPixel(c.x, c.y), c.want) << c.x << ", " << c.y;
    // The image needs a different blend function from ordinary blending. If it were left in force,
    // this fill would not add 10 to each channel of the background.
    dev_->fillRect2D(200, 200, 210, 210, Packed(10, 10, 10), 1);
    EXPECT_EQ(dev_->readPixel(205, 205), Packed(50, 70, 90)) << "blending adds again";
}

TEST_F(OpenglDevice, QuadCutToTheClipRectangleCutsItsTextureCoordinates) {
    OpenOrFail();
    // Four columns: red, green, blue, white.
    g_textures[301] = Map16(4, 1, kLuPixel565, {0xF800, 0x07E0, 0x001F, 0xFFFF});
    dev_->setClipWindow(100, 640, 50, 480);
    const Lu_Point2 c0{60, 60}, c1{140, 70};  // 80 wide: each texel 20 pixels; 40 cut away
    dev_->drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, 0, 0, 301, nullptr, nullptr, 0);
    // The window is opened again before reading, because readPixel answers 0xFFFFFF outside it and
    // the check for black at x = 99 would fail.
    dev_->setClipWindow(0, 640, 0, 480);
    EXPECT_EQ(dev_->readPixel(99, 65), 0u) << "nothing left of the clip rectangle";
    // (105 - 60) / 20 = 2.25, the third texel, which is blue. If the corners were cut but not the
    // texture coordinates, the four texels would be squeezed into 40 pixels and red would show
    // here.
    EXPECT_EQ(dev_->readPixel(105, 65), Texel(0, 0, 248));
    EXPECT_EQ(dev_->readPixel(135, 65), Texel(248, 252, 248));

    // Cut at the top and bottom: a 2-row texture, top row red, bottom row blue.
    g_textures[302] = Map16(1, 2, kLuPixel565, {0xF800, 0x001F});
    dev_->setClipWindow(0, 640, 210, 230);
    const Lu_Point2 d0{300, 200}, d1{310, 240};  // rows 200..219 red, 220..239 blue
    dev_->drawTexturedQuad(&d0, &d1, 0, 0, 1, 1, 0, 0, 302, nullptr, nullptr, 0);
    dev_->setClipWindow(0, 640, 0, 480);
    EXPECT_EQ(dev_->readPixel(305, 209), 0u);
    EXPECT_EQ(dev_->readPixel(305, 215), Texel(248, 0, 0));
    EXPECT_EQ(dev_->readPixel(305, 225), Texel(0, 0, 248));
    EXPECT_EQ(dev_->readPixel(305, 231), 0u);
}

TEST_F(OpenglDevice, TintedQuadMultipliesByItsColour) {
    OpenOrFail();
    g_textures[303] = Map16(1, 1, kLuPixel565, {0xFFFF});
    const Lu_Point2 c0{10, 10}, c1{30, 30};
    const Lu_Color tint{128, 64, 255};
    dev_->drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, 0, 1, 303, &tint, nullptr, 0);
    // The white texel comes back as about (247, 255, 247). Multiplied by 128/255, 64/255 and 1
    // this gives roughly (124, 64, 247), within the tolerance of 2.
    EXPECT_NEAR_COLOUR(dev_->readPixel(20, 20), 124, 63, 248, 2);
}

// Calls open() directly, because the Open() helper starts from an empty setup and would drop the
// bilinear setting.
TEST_F(OpenglDevice, TextureIsMadeOnceAndKeepsItsFirstFilters) {
    setup_.bilinear = 1;
    screen_ = Lu_ScreenDesc{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchTexture, ReleaseTexture};
    setup_.window = plat::MainWindowToken();
    setup_.bilinear = 1;
    setup_.depthBits = 16;
    setup_.colourBits = 16;
    ASSERT_EQ(dev_->open(&screen_, &setup_), 0);
    dev_->setClipWindow(0, 640, 0, 480);
    g_textures[304] = Map16(2, 1, kLuPixel565, {0xF800, 0x001F});
    const Lu_Point2 c0{0, 0}, c1{64, 8};
    dev_->drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, 0, 0, 304, nullptr, nullptr, 1);  // filtered
    // A different id in between means that 304 has to be chosen again for the last draw, the
    // moment at which its filters could wrongly be replaced.
    dev_->drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, 0, 0, 305, nullptr, nullptr, 0);  // another (missing)
    dev_->clearScreen(0);
    dev_->drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, 0, 0, 304, nullptr, nullptr, 0);  // unfiltered use
    EXPECT_EQ(g_fetches, 1) << "made on first use only";
    // Linear filtering blends the two texels near the middle.
    const uint32_t mid = dev_->readPixel(32, 4);
    // The texel border falls at x = 32. Unfiltered sampling would give pure red or pure blue
    // there, so having both channels above 60 shows that the filter of the first use is still
    // active.
    EXPECT_GT(R(mid), 60);
    EXPECT_GT(B(mid), 60);
}

TEST_F(OpenglDevice, FailedUploadIsDeletedAndMadeAgainAfterAPresentedFrame) {
    OpenOrFail();
    g_textures[306] = Map16(1, 1, kLuPixel565, {0x07E0});
    // Presents a frame, the condition under which a failed upload is retried. The next test leaves
    // it out and ends in the fatal path.
    dev_->flip();
    dev_->clearScreen(0);
    // One faked error fails the first glTexImage2D. The texture is then deleted and uploaded a
    // second time, which explains the counts of 1 and 2 below.
    g_outOfMemoryErrors = 1;
    g_calls.clear();
    DrawTexture(306, 50, 50, 10);
    EXPECT_EQ(Calls("glDeleteTextures"), 1);
    EXPECT_EQ(Calls("glTexImage2D"), 2);
    EXPECT_EQ(dev_->readPixel(55, 55), Texel(0, 252, 0)) << "not left blank";
    g_calls.clear();
    DrawTexture(306, 70, 50, 10);
    // The texture made by the retry is kept, so using it again uploads nothing.
    EXPECT_EQ(Calls("glTexImage2D"), 0);
}

TEST_F(OpenglDevice, FailedUploadWithoutAPresentedFrameIsFatal) {
    OpenOrFail();
    g_textures[307] = Map16(1, 1, kLuPixel565, {0x07E0});
    g_outOfMemoryErrors = 1;
    SetFatalExitHook(ThrowOnFatal);
    EXPECT_THROW(DrawTexture(307, 50, 50, 10), std::runtime_error);
    // An ASSERT, because calling back() on an empty list would be undefined.
    ASSERT_FALSE(plat::RecordedBoxes().empty());
    EXPECT_EQ(plat::RecordedBoxes().back().text, "Out of texture memory");
    EXPECT_EQ(plat::RecordedBoxes().back().caption, "Lu_Opengl::setTexture()");
}

TEST_F(OpenglDevice, PictureModeShowsFramesStretchedOverItsRectangle) {
    OpenOrFail();
    // The rectangle is 256 x 256, the size of the frame, so here the picture maps one to one.
    const Lu_Rect rect{100, 100, 356, 356};
    EXPECT_EQ(dev_->beginPicture(Packed(0, 0, 9), &rect), 4);
    EXPECT_EQ(dev_->readPixel(50, 50), Packed(0, 0, 9));
    std::vector<uint8_t> frame = Map16(256, 256, kLuPixel565, std::vector<uint16_t>(256 * 256, 0xF800));
    dev_->showPicture(reinterpret_cast<const Lu_TextureMap*>(frame.data()));
    // showPicture flips; the back buffer now holds the cleared picture of begin.
    dev_->showPicture(reinterpret_cast<const Lu_TextureMap*>(frame.data()));
    EXPECT_NEAR_COLOUR(dev_->readPixel(200, 200), 248, 0, 0, 1);
    // Outside the rectangle the colour given to beginPicture has to survive in this buffer as
    // well.
    EXPECT_EQ(dev_->readPixel(50, 50), Packed(0, 0, 9));
    dev_->endPicture();
}

TEST_F(OpenglDevice, TiledImageIsPlacedOnWholePixels) {
    OpenOrFail();
    // A 4 x 2 picture of two 2 x 2 tiles: red, then blue.
    std::vector<uint8_t> image(24, 0);
    const int32_t size[2] = {4, 2};
    // Width and height are stored at bytes 16 and 20. The tiles follow from byte 24, left to
    // right, each a complete map with a header of its own.
    std::memcpy(&image[16], size, sizeof size);
    for (uint16_t word : {uint16_t(0xF800), uint16_t(0x001F)}) {
        std::vector<uint8_t> tile = Map16(2, 2, kLuPixel565, std::vector<uint16_t>(4, word));
        image.insert(image.end(), tile.begin(), tile.end());
    }
    g_textures[320] = image;
    // The position is rounded to the nearest pixel: 10.4 becomes 10 and 20.6 becomes 21. The
    // picture therefore covers columns 10 to 13 and rows 21 to 22, and the last four checks probe
    // just outside it.
    dev_->drawImage(10.4f, 20.6f, 320, 0, nullptr, 0);
    EXPECT_EQ(dev_->readPixel(10, 21), Texel(248, 0, 0));
    EXPECT_EQ(dev_->readPixel(11, 22), Texel(248, 0, 0));
    EXPECT_EQ(dev_->readPixel(12, 21), Texel(0, 0, 248));
    EXPECT_EQ(dev_->readPixel(13, 22), Texel(0, 0, 248));
    EXPECT_EQ(dev_->readPixel(10, 20), 0u);
    EXPECT_EQ(dev_->readPixel(9, 21), 0u);
    EXPECT_EQ(dev_->readPixel(14, 21), 0u);
    EXPECT_EQ(dev_->readPixel(10, 23), 0u);
}

// ---- the polygon queue ----

TEST_F(OpenglDevice, FaceFacingAndAreaRule) {
    OpenOrFail();
    struct Case {
        uint32_t flags;
        uint32_t order[3];
        float far;  // x of the third vertex: 100.5 gives area 0.5
        bool drawn;
    } cases[] = {
        {0, {0, 1, 2}, 200, true},     // one-sided, facing
        {0, {0, 2, 1}, 200, false},    // one-sided, from behind
        {2, {0, 2, 1}, 200, true},     // two-sided, from behind
        {0, {0, 1, 2}, 100.005f, false},  // area below 1
    };
    // In the last case the triangle is 100 high and 0.005 wide, so its area is 0.25, below the
    // limit of 1. The reversed orders show the same triangle from behind, which only flag 2 lets
    // through.
    for (const Case& c : cases) {
        dev_->beginFrame(512, 768);
        // Vertex numbers start again at 0, so the orders in the table refer to the three vertices
        // added next.
        dev_->clearVertices();
        AddScreenVertex(100, 100, 10, 1, 0xFFFFFF);
        AddScreenVertex(100, 200, 10, 1, 0xFFFFFF);
        AddScreenVertex(c.far, 100, 10, 1, 0xFFFFFF);
        Lu_ModelFace f = Face(c.order[0], c.order[1], c.order[2]);
        f.flags = c.flags;
        f.color = Lu_Color{0, 200, 0};
        dev_->drawModelFace(&f, 0xFFFFFF);
        // Without the depth buffer, faces go to list 0. With it, opaque ones go to list 1 and
        // blended ones to list 2, as later tests show.
        EXPECT_EQ(dev_->queuedPolygons(0), c.drawn ? 1 : 0) << c.flags << " " << c.order[1];
        dev_->flushPolygons();
    }
    EXPECT_EQ(dev_->readPixel(120, 120), Packed(0, 200, 0));
}

TEST_F(OpenglDevice, FaceBehindTheNearPlaneIsSplit) {
    OpenOrFail();
    dev_->beginFrame(512, 768);
    AddScreenVertex(100, 100, 10, 1, 0xFFFFFF);
    AddScreenVertex(100, 200, 10, 1, 0xFFFFFF);
    // The depths are 10, 10 and -10, so the two edges to this vertex are cut halfway, near (200,
    // 100) and (200, 150). What remains is a four-sided shape, hence two triangles. Pixel (250,
    // 110) lies inside the uncut face but beyond the cut.
    ASSERT_EQ(dev_->addVertex(Lu_Vector4{8 * 300, 8 * 100, -8 * 10, 8}, 0xFFFFFF, 0), 0);  // z < 0
    Lu_ModelFace f = Face(0, 1, 2);
    f.color = Lu_Color{200, 0, 0};
    dev_->drawModelFace(&f, 0xFFFFFF);
    EXPECT_EQ(dev_->queuedPolygons(0), 2) << "two triangles on the near side";
    dev_->flushPolygons();
    EXPECT_EQ(dev_->readPixel(110, 150), Packed(200, 0, 0));
    EXPECT_EQ(dev_->readPixel(250, 110), 0u) << "the part behind the plane is cut away";
}

TEST_F(OpenglDevice, FaceAcrossTheClipRectangleIsCutToIt) {
    OpenOrFail();
    // The clip window ends at y = 150, so the face is cut to a shape with corners near (100, 100),
    // (100, 150), (250, 150) and (300, 100), queued as two triangles.
    dev_->setClipWindow(0, 640, 0, 150);
    dev_->beginFrame(512, 768);
    AddScreenVertex(100, 100, 10, 1, 0xFFFFFF);
    AddScreenVertex(100, 300, 10, 1, 0xFFFFFF);
    AddScreenVertex(300, 100, 10, 1, 0xFFFFFF);
    Lu_ModelFace f = Face(0, 1, 2);
    f.color = Lu_Color{0, 0, 200};
    dev_->drawModelFace(&f, 0xFFFFFF);
    EXPECT_EQ(dev_->queuedPolygons(0), 2);
    dev_->flushPolygons();
    dev_->setClipWindow(0, 640, 0, 480);
    EXPECT_EQ(dev_->readPixel(110, 140), Packed(0, 0, 200));
    EXPECT_EQ(dev_->readPixel(110, 160), 0u);
}

TEST_F(OpenglDevice, SmoothFaceColoursAreModulatedByTheMaterial) {
    OpenOrFail();
    struct Case {
        uint32_t material;
        uint8_t expected;
    } cases[] = {{0xFFFFFF, 200}, {Packed(128, 128, 128), 100}};
    for (const Case& c : cases) {
        dev_->clearScreen(0);
        dev_->beginFrame(512, 768);
        dev_->clearVertices();
        for (auto [x, y] : {std::pair{100.f, 100.f}, {100.f, 200.f}, {200.f, 100.f}})
            AddScreenVertex(x, y, 10, 1, Packed(200, 200, 200));
        Lu_ModelFace f = Face(0, 1, 2);
        f.shading = 2;
        f.color = Lu_Color{255, 255, 255};
        dev_->drawModelFace(&f, c.material);
        dev_->flushPolygons();
        EXPECT_NEAR_COLOUR(dev_->readPixel(120, 120), c.expected, c.expected, c.expected, 1);
    }
}

TEST_F(OpenglDevice, FarKeyGoesToTheFarListEvenWithTheDepthBuffer) {
    OpenOrFail(1);
    ASSERT_TRUE(dev_->depthInForce());
    dev_->beginFrame(512, 768);
    // The three corners get equal shares, which add up to 190051.5 before AddScreenVertex applies
    // its factor of 8.
    const float w = 190051.5f / 3.0f;
    for (auto [x, y] : {std::pair{100.f, 100.f}, {100.f, 200.f}, {200.f, 100.f}})
        AddScreenVertex(x, y, 10, w, 0xFFFFFF);
    Lu_ModelFace f = Face(0, 1, 2);
    f.color = Lu_Color{0, 0, 222};
    dev_->drawModelFace(&f, 0xFFFFFF);
    EXPECT_EQ(dev_->queuedPolygons(0), 1);
    EXPECT_EQ(dev_->queuedPolygons(1), 0);
    dev_->flushPolygons();
    EXPECT_EQ(dev_->readPixel(120, 120), Packed(0, 0, 222)) << "drawn at the farthest depth";
}

TEST_F(OpenglDevice, PolygonCapacityLimitsEachList) {
    OpenOrFail(1);
    dev_->beginFrame(512, 768);
    for (auto [x, y] : {std::pair{100.f, 100.f}, {100.f, 200.f}, {200.f, 100.f}})
        AddScreenVertex(x, y, 10, 1, 0xFFFFFF);
    Lu_ModelFace opaque = Face(0, 1, 2), translucent = Face(0, 1, 2);
    translucent.blend = 1;
    // beginFrame allowed 512 polygons, so the 513th is dropped and the count stays there. The
    // translucent faces then still find 512 free places, which shows that the limit belongs to a
    // list and not to the sum.
    for (int i = 0; i < 513; ++i) dev_->drawModelFace(&opaque, 0xFFFFFF);
    EXPECT_EQ(dev_->queuedPolygons(1), 512);
    for (int i = 0; i < 512; ++i) dev_->drawModelFace(&translucent, 0xFFFFFF);
    EXPECT_EQ(dev_->queuedPolygons(2), 512);
    dev_->flushPolygons();
    EXPECT_EQ(dev_->queuedPolygons(1), 0);
}

TEST_F(OpenglDevice, SpecularFaceIsDrawnAgainAdditively) {
    OpenOrFail(1);
    dev_->beginFrame(512, 768);
    for (auto [x, y] : {std::pair{100.f, 100.f}, {100.f, 200.f}, {200.f, 100.f}})
        AddScreenVertex(x, y, 10, 1, Packed(100, 0, 0), Packed(0, 50, 0));
    Lu_ModelFace f = Face(0, 1, 2);
    f.shading = 2;
    f.specular = 2.0f;
    dev_->drawModelFace(&f, 0xFFFFFF);
    // Cleared after the face is queued, so the six vertices counted are those sent by the flush:
    // three for each of two passes.
    g_calls.clear();
    dev_->flushPolygons();
    EXPECT_EQ(Calls("glVertex4fv"), 6) << "drawn twice";
    // The first pass gives the diffuse (100, 0, 0). The second adds the specular (0, 50, 0) times
    // the face's factor 2.0, which makes (100, 100, 0).
    EXPECT_NEAR_COLOUR(dev_->readPixel(120, 120), 100, 100, 0, 1);
}

TEST_F(OpenglDevice, WholeFrameOfFacesLinesAndParticles) {
    OpenOrFail(1);
    dev_->clearScreen(0);
    dev_->beginFrame(1000, 1000);
    // 0..2 a near red face, 3..5 a farther green face overlapping it, 6..7 a line, 8 a particle.
    for (auto [x, y] : {std::pair{100.f, 100.f}, {100.f, 200.f}, {200.f, 100.f}})
        AddScreenVertex(x, y, 10, 1, 0xFFFFFF);
    for (auto [x, y] : {std::pair{90.f, 90.f}, {90.f, 220.f}, {220.f, 90.f}}) AddScreenVertex(x, y, 20, 1, 0xFFFFFF);
    AddScreenVertex(300, 300, 10, 1, 0);
    AddScreenVertex(400, 300, 10, 1, 0);
    AddScreenVertex(500, 400, 10, 1, 0);
    Lu_ModelFace red = Face(0, 1, 2), green = Face(3, 4, 5);
    red.color = Lu_Color{200, 0, 0};
    green.color = Lu_Color{0, 200, 0};
    dev_->drawModelFace(&red, 0xFFFFFF);  // queued first, but nearer
    dev_->drawModelFace(&green, 0xFFFFFF);
    Lu_ModelLine line{};
    line.vertex[0] = 6;
    line.vertex[1] = 7;
    // The line is drawn in this colour, not in that of its vertices, which were added as black.
    line.carried3[0] = Packed(0, 0, 255);
    dev_->drawModelLine(&line);
    // The device reads a particle through this record type, so the test fills one and casts it.
    // Blue stays 0, which gives yellow, and the place comes from vertex 8.
    Lu_GlParticleRecord particle{};
    particle.red = 255;
    particle.green = 255;
    dev_->drawParticle(reinterpret_cast<const Lu_Particle*>(&particle), 8);
    dev_->flushPolygons();
    EXPECT_EQ(dev_->readPixel(120, 120), Packed(200, 0, 0)) << "the nearer face wins";
    // The green face starts at 90 and the red one at 100, so this pixel belongs to the green face
    // alone.
    EXPECT_EQ(dev_->readPixel(95, 95), Packed(0, 200, 0));
    EXPECT_EQ(dev_->readPixel(350, 300), Packed(0, 0, 255));
    EXPECT_EQ(dev_->readPixel(500, 400), Packed(255, 255, 0));
    dev_->flip();
}

TEST_F(OpenglDevice, OpenWithoutAWindowIsFatal) {
    SetFatalExitHook(ThrowOnFatal);
    screen_ = Lu_ScreenDesc{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchTexture, ReleaseTexture};
    setup_ = Lu_DeviceSetup{};
    // SetUp did create a window; what is missing is its token in the setup.
    setup_.window = 0;
    setup_.colourBits = 16;
    EXPECT_THROW(dev_->open(&screen_, &setup_), std::runtime_error);
    ASSERT_FALSE(plat::RecordedBoxes().empty());
    EXPECT_EQ(plat::RecordedBoxes().back().text, "Error initializing DirectDraw");
}

TEST_F(OpenglDevice, FaceTextureNumbersGoThroughTheModelTable) {
    OpenOrFail(1);
    g_textures[310] = Map16(1, 1, kLuPixel565, {0x001F});
    Lu_Model model{};
    // The face holds the number 3, which is a position in this table, and the table gives the
    // texture id 310. The table has to be set before the face is drawn.
    model.textures[3] = 310;
    dev_->beginFrame(512, 768);
    dev_->setModelTextures(&model);
    for (auto [x, y] : {std::pair{100.f, 100.f}, {100.f, 200.f}, {200.f, 100.f}})
        AddScreenVertex(x, y, 10, 1, 0xFFFFFF);
    Lu_ModelFace f = Face(0, 1, 2);
    f.texture = 3;
    f.texturing = 1;
    dev_->drawModelFace(&f, 0xFFFFFF);
    dev_->flushPolygons();
    EXPECT_EQ(dev_->readPixel(120, 120), Texel(0, 0, 248));
    EXPECT_EQ(g_fetches, 1);
}

TEST_F(OpenglDevice, FlatFaceTakesItsLightFromTheNamedVertex) {
    OpenOrFail();
    dev_->beginFrame(512, 768);
    AddScreenVertex(100, 100, 10, 1, Packed(10, 10, 10));
    AddScreenVertex(100, 200, 10, 1, Packed(20, 20, 20));
    AddScreenVertex(200, 100, 10, 1, Packed(30, 30, 30));
    AddScreenVertex(0, 0, 10, 1, Packed(200, 100, 50));  // lights the face
    Lu_ModelFace f = Face(0, 1, 2);
    f.shading = 1;
    // Vertex 3 is not a corner of the face, so its light can reach the pixel only through
    // flatVertex. With white for both face and material, the light arrives unchanged.
    f.flatVertex = 3;
    f.color = Lu_Color{255, 255, 255};
    dev_->drawModelFace(&f, Packed(255, 255, 255));
    dev_->flushPolygons();
    EXPECT_EQ(dev_->readPixel(120, 120), Packed(200, 100, 50));
}

TEST_F(OpenglDevice, WithoutTheDepthBufferEverythingIsDrawnBackToFront) {
    OpenOrFail();
    ASSERT_FALSE(dev_->depthInForce());
    dev_->beginFrame(512, 768);
    // A near red face queued first and a far green face over the same pixels: back to front
    // draws green first, so red ends on top; then a specular pass adds blue to the red face.
    for (auto [x, y] : {std::pair{100.f, 100.f}, {100.f, 200.f}, {200.f, 100.f}})
        AddScreenVertex(x, y, 10, 1, Packed(200, 0, 0), Packed(0, 0, 60));
    // The same corners and the same depth value as the red face, but w is 5 instead of 1. The
    // order in list 0 therefore has to follow from w.
    for (auto [x, y] : {std::pair{100.f, 100.f}, {100.f, 200.f}, {200.f, 100.f}})
        AddScreenVertex(x, y, 10, 5, Packed(0, 200, 0));
    Lu_ModelFace red = Face(0, 1, 2), green = Face(3, 4, 5);
    red.shading = green.shading = 2;
    red.specular = 1.0f;
    dev_->drawModelFace(&red, 0xFFFFFF);
    dev_->drawModelFace(&green, 0xFFFFFF);
    EXPECT_EQ(dev_->queuedPolygons(0), 2);
    dev_->flushPolygons();
    // Green is covered by red (200, 0, 0), and the specular pass then adds (0, 0, 60) times 1.0.
    EXPECT_NEAR_COLOUR(dev_->readPixel(120, 120), 200, 0, 60, 1);
}

TEST_F(OpenglDevice, ModelLineLeavingTheScreenIsCutAtItsEdge) {
    OpenOrFail();
    dev_->beginFrame(512, 768);
    AddScreenVertex(600, 240, 10, 1, 0);
    AddScreenVertex(900, 240, 10, 1, 0);
    ASSERT_EQ(dev_->addVertex(Lu_Vector4{8 * 100, 8 * 100, -80, 8}, 0, 0), 0);  // behind the near plane
    ASSERT_EQ(dev_->addVertex(Lu_Vector4{8 * 100, 8 * 100, -80, 8}, 0, 0), 0);
    Lu_ModelLine line{};
    line.vertex[0] = 0;
    line.vertex[1] = 1;
    line.carried3[0] = Packed(0, 250, 250);
    dev_->drawModelLine(&line);
    line.vertex[0] = 2;
    line.vertex[1] = 3;
    dev_->drawModelLine(&line);
    EXPECT_EQ(dev_->queuedPolygons(0), 1) << "a line wholly behind the near plane is dropped";
    line.vertex[0] = 0;
    // Four vertices have been added, so 99 has to be refused before it is used to read the array.
    line.vertex[1] = 99;
    dev_->drawModelLine(&line);
    EXPECT_EQ(dev_->queuedPolygons(0), 1) << "an index beyond the vertex array is dropped";
    dev_->flushPolygons();
    EXPECT_EQ(dev_->readPixel(620, 240), Packed(0, 250, 250));
    EXPECT_EQ(dev_->readPixel(638, 240), Packed(0, 250, 250)) << "drawn to the edge";
}

// ---- screen primitives ----

TEST_F(OpenglDevice, ScreenPrimitivesStayInTheClipRectangle) {
    OpenOrFail();
    // Each call below reaches outside this window: the fill is cut at the left and top, the line
    // at both ends, the point is dropped, and the clear stops at 200.
    dev_->setClipWindow(100, 200, 100, 200);
    dev_->fillRect2D(50, 50, 150, 150, Packed(9, 90, 9), 0);
    dev_->drawLine2D(0, 180, 640, 180, Packed(200, 0, 0), Packed(200, 0, 0), 0);
    dev_->drawPoint2D(300, 300, Packed(255, 255, 255), 0);
    dev_->clearRect(150, 150, 400, 400, Packed(0, 0, 77));
    // Reading positions such as (90, 120) requires the full window, since readPixel returns
    // 0xFFFFFF for positions outside it.
    dev_->setClipWindow(0, 640, 0, 480);
    EXPECT_EQ(dev_->readPixel(120, 120), Packed(9, 90, 9));
    EXPECT_EQ(dev_->readPixel(90, 120), 0u);
    EXPECT_EQ(dev_->readPixel(120, 180), Packed(200, 0, 0));
    EXPECT_EQ(dev_->readPixel(90, 180), 0u);
    EXPECT_EQ(dev_->readPixel(210, 180), 0u);
    EXPECT_EQ(dev_->readPixel(300, 300), 0u);
    EXPECT_EQ(dev_->readPixel(170, 170), Packed(0, 0, 77));
    EXPECT_EQ(dev_->readPixel(210, 170), 0u);
}

TEST_F(OpenglDevice, RectangleOutlineIsFourLines) {
    OpenOrFail();
    g_calls.clear();
    dev_->drawRect2D(10, 10, 50, 50, Packed(1, 2, 3), 0);
    // Four lines with two vertices each.
    EXPECT_EQ(Calls("glVertex2f"), 8);
}

TEST_F(OpenglDevice, OutcodesUseTheRectangleShrunkInwards) {
    OpenOrFail();
    dev_->setClipWindow(10, 100, 20, 200);
    // The usable rectangle starts at 10.01, as the clipped x0 below shows. That is why 10 itself
    // counts as outside and 10.02 as inside.
    EXPECT_EQ(dev_->outcode2D(10, 50), kLuOutLeft) << "on the left edge";
    EXPECT_EQ(dev_->outcode2D(10.02f, 50), 0);
    EXPECT_EQ(dev_->outcode4D(Lu_Vector4{50, 50, -0.001f, 1}), kLuOutNear);
    float x0 = 0, y0 = 10, x1 = 50, y1 = 10;
    // Both ends lie above the top edge at 20, so the line cannot touch the rectangle. It is
    // refused with 0, and the coordinates are left as they were.
    EXPECT_EQ(dev_->clipLine2D(&x0, &y0, &x1, &y1, dev_->outcode2D(x0, y0), dev_->outcode2D(x1, y1)), 0);
    EXPECT_EQ(x0, 0.0f);
    x0 = 0, y0 = 50, x1 = 50, y1 = 50;
    // The end (50, 50) is inside, so its outcode is passed as 0. Only the left end moves, along
    // the line to the shrunken edge.
    EXPECT_EQ(dev_->clipLine2D(&x0, &y0, &x1, &y1, dev_->outcode2D(x0, y0), 0), 1);
    EXPECT_FLOAT_EQ(x0, 10.01f);
}

}  // namespace
