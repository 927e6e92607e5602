// The Direct3D device on virtual adapters of the software GPU with fault injection, presenting
// into a memory presenter: set-up and its failures, the adapter count, display modes and their
// switches, the flipping chain, pixel reads, capture, gamma, the error texts and the texture
// store.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/direct3d/direct3d_device.h"
#include "engine/texture.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "platform/msgbox.h"

namespace {

// Stands in for the process exit, so that a fatal report unwinds to FatalOf as an exception.
[[noreturn]] void ThrowOnFatal(int) { throw std::runtime_error("fatal"); }

// In a list of failing modes, bits of 0 matches a size at both 16 and 32 bits, as the fallback
// test relies on.
sg::DisplayModeDesc Mode(int w, int h, int bits, uint32_t flags = sg::kPfRGB) { return {w, h, bits, flags}; }

// Gives each test its own software GPU system with one default adapter, and a device that is
// created but not yet opened. Tests change the adapter's capabilities, modes or faults first and
// then call Open, since the device takes them up while opening. Message boxes are recorded and the
// fatal exit throws, so failures can be examined.
class Direct3DTest : public testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::ClearRecordedBoxes();
        ASSERT_EQ(DREXL_Init(1024, 32 * 1024, 512, nullptr), 0);
        SetFatalExitHook(ThrowOnFatal);
        system_.presenter = &presenter_;
        system_.adapters.push_back(sg::DefaultAdapter(0, 0, "the test display"));
        dev_ = new Lu_Direct3D();
        dev_->useSystem(&system_);
    }
    void TearDown() override {
        // The device goes first, while the system and presenter it uses still exist; those are
        // members and are destroyed after TearDown.
        delete dev_;
        DREXL_Shutdown();
        SetFatalExitHook(nullptr);
        // Mode switches change these globals, so they go back to 640 x 480 for the next test.
        ScreenWidth = 640;
        ScreenHeight = 480;
    }
    // This is a reference into a vector, so adding an adapter invalidates one obtained earlier.
    sg::AdapterConfig& adapter(size_t i = 0) { return system_.adapters[i]; }
    // width is only the floating-point screen width; the integer size stays 640 x 480. The
    // descriptions are members, so the pointers given to open remain valid after this returns.
    int Open(uint32_t colourBits = 16, uint8_t depth = 0, uint8_t triple = 0, uint8_t card = 0, float width = 640.0f) {
        screen_ = Lu_ScreenDesc{640, 480, 1, 1, 1.0f, width, 480.0f, nullptr, nullptr};
        setup_ = Lu_DeviceSetup{};
        setup_.textureSlots = 1280;
        setup_.dithering = 1;
        setup_.tripleBuffer = triple;
        setup_.depthBuffer = depth;
        setup_.secondPassSpecular = 1;
        setup_.videoCard = card;
        setup_.depthBits = 16;
        setup_.colourBits = colourBits;
        return dev_->open(&screen_, &setup_);
    }
    // The message of the fatal report that ends call.
    template <typename F>
    std::pair<std::string, std::string> FatalOf(F call) {
        // Boxes from an earlier case are dropped, so the text returned belongs to this call.
        plat::ClearRecordedBoxes();
        EXPECT_THROW(call(), std::runtime_error);
        if (plat::RecordedBoxes().empty()) return {};
        return {plat::RecordedBoxes().back().caption, plat::RecordedBoxes().back().text};
    }
    int Presented() const { return presenter_.presents(); }
    uint32_t Shown(int x, int y) const { return presenter_.pixel(x, y); }
    // Compares the whole text of a call. The log fills only while logCalls is set, and tests
    // usually set it after Open to leave out the set-up calls.
    bool Logged(const std::string& call) const {
        for (const std::string& c : system_.calls)
            if (c == call) return true;
        return false;
    }

    sg::GpuSystem system_;
    sg::MemoryPresenter presenter_;
    Lu_Direct3D* dev_ = nullptr;
    Lu_ScreenDesc screen_{};
    Lu_DeviceSetup setup_{};
};

// ---- set-up ----

TEST_F(Direct3DTest, OpensInTheInterfaceModeWithItsArraysAndName) {
    ASSERT_EQ(Open(), 0);
    EXPECT_STREQ(dev_->getName(), "Lumora: Direct3D");
    EXPECT_EQ(dev_->getKind(), 2);
    EXPECT_EQ(dev_->currentWidth(), 640);
    EXPECT_EQ(dev_->currentHeight(), 480);
    EXPECT_EQ(dev_->currentBits(), 16);
    EXPECT_EQ(dev_->captureBits(), 16);
    EXPECT_EQ(presenter_.modeWidth, 640);
    EXPECT_EQ(presenter_.modeBits, 16);
    EXPECT_EQ(dev_->warehouse().slotCount(), 1280);
    EXPECT_EQ(dev_->pixelLayout().redMask, 0xF800u);
    // Green has 6 bits in 565, so it loses 8 - 6 = 2 bits and starts above the 5 bits of blue.
    EXPECT_EQ(dev_->pixelLayout().greenLoss, 2);
    EXPECT_EQ(dev_->pixelLayout().greenPos, 5);
    EXPECT_FLOAT_EQ(dev_->gamma(), 1.0f);
    // The default adapter: bilinear, specular Gouraud, alpha tests, gamma; nothing else.
    const Lu_D3DCaps& c = dev_->caps();
    EXPECT_TRUE(c.bilinear && c.specularGouraud && c.alphaGreater && c.alphaGreaterEqual && c.alphaTest);
    EXPECT_TRUE(c.depth16 && c.primaryGamma && c.render32 && c.palettized);
    EXPECT_FALSE(c.dithering || c.wBuffer || c.trilinear || c.antialiasSortDependent || c.antialiasSortIndependent);
    EXPECT_EQ(c.totalMemory, 64u << 20);
    // Open asks for dithering, but the adapter does not offer it.
    EXPECT_FALSE(dev_->ditheringOn()) << "no dithering capability";
    EXPECT_FALSE(dev_->deviceSpecularOn()) << "second-pass specular wins";
    std::string list;
    dev_->getModeList(list);
    // The position in this list is the number that LU_FEATURE_RESOLUTION takes: 0 is 640x480x16, 3
    // is 800x600x32 and 5 is 1024x768x32. The later tests count on this order.
    EXPECT_EQ(list, "640x480x16\n640x480x32\n800x600x16\n800x600x32\n1024x768x16\n1024x768x32\n");
}

TEST_F(Direct3DTest, DepthBitsFollowTheCardTable) {
    struct Case {
        uint32_t vendor, device, bits;
    };
    // The cases sit on the edges of the table: for vendor 0x10DE, device 0x0020 and the ends
    // 0x0028 and 0x00FF give 24 bits, while 0x0021, 0x0027 and 0x0100 give 16. The same device
    // number under another vendor gives 16.
    const Case cases[] = {{0x10DE, 0x0020, 24}, {0x10DE, 0x0028, 24}, {0x10DE, 0x00FF, 24}, {0x10DE, 0x0021, 16},
                          {0x10DE, 0x0027, 16}, {0x10DE, 0x0100, 16}, {0x1234, 0x0020, 16}, {0, 0, 16}};
    for (const Case& k : cases) {
        // A device is opened once per case, so each case needs a new one. The system is kept, and
        // the identity changed below is read by the next open.
        delete dev_;
        dev_ = new Lu_Direct3D();
        dev_->useSystem(&system_);
        adapter().identity.vendorId = k.vendor;
        adapter().identity.deviceId = k.device;
        ASSERT_EQ(Open(16, 1), 0);
        EXPECT_EQ(uint32_t(dev_->options().depthBits), k.bits) << std::hex << k.vendor << " " << k.device;
        EXPECT_EQ(dev_->caps().depthCard24 != 0, k.bits == 24);
        EXPECT_TRUE(dev_->depthAttached()) << "both depth formats exist";
    }
}

TEST_F(Direct3DTest, EachInitialisationFailureEndsWithItsText) {
    struct Case {
        void (*fault)(sg::Faults&);
        const char* text;
    };
    const Case cases[] = {
        {[](sg::Faults& f) { f.createDriver = sg::SG_ERR_OUTOFMEMORY; }, "Not enough memory for DirectDraw Init"},
        {[](sg::Faults& f) { f.createDriver = sg::SG_ERR_GENERIC; }, "Error initializing DirectDraw"},
        {[](sg::Faults& f) { f.noLatestInterface = true; }, "DirectX 6.0 required"},
        {[](sg::Faults& f) { f.cooperativeLevel = sg::SG_ERR_OUTOFMEMORY; },
         "Not enough memory to set cooperative level"},
        {[](sg::Faults& f) { f.cooperativeLevel = sg::SG_ERR_NOEXCLUSIVEMODE; },
         "Unable to obtain DirectDraw exclusive access"},
        {[](sg::Faults& f) { f.no3D = true; }, "Can't get the D3D interface"},
    };
    for (const Case& k : cases) {
        delete dev_;
        dev_ = new Lu_Direct3D();
        dev_->useSystem(&system_);
        // Faults stay on the adapter between cases, so they are cleared to leave just the one
        // under test.
        adapter().faults = sg::Faults{};
        k.fault(adapter().faults);
        const auto [caption, text] = FatalOf([&] { Open(); });
        EXPECT_EQ(text, k.text);
        // The caption is the same for all six failures; only the text tells them apart.
        EXPECT_EQ(caption, "Lu_Direct3D::DDInitialize()");
    }
}

TEST_F(Direct3DTest, AVideoCardIsCountedOverTheAdaptersThatAnswer) {
    // The identifiers 7 and 9 differ from the positions 1 and 2, so a mix-up of the two would
    // show.
    system_.adapters.push_back(sg::DefaultAdapter(7, 1, "second"));
    system_.adapters.push_back(sg::DefaultAdapter(9, 2, "third"));
    auto openOn = [&](uint8_t card) {
        delete dev_;
        dev_ = new Lu_Direct3D();
        dev_->useSystem(&system_);
        EXPECT_EQ(Open(16, 0, 0, card), 0);
        return dev_->adapter()->id;
    };
    EXPECT_EQ(openOn(0), 0u);
    EXPECT_EQ(openOn(1), 7u);
    EXPECT_EQ(openOn(2), 9u);
    // Card 5 runs past the three adapters and ends on the third one, identifier 9, instead of
    // failing.
    EXPECT_EQ(openOn(5), 9u) << "beyond the list: the identifier seen last";

    // The launcher's list is the device's count.
    const std::vector<sg::AdapterEntry> listed = sg::UsableAdapters(system_);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].description, "Software rasterizer on second");
    // A position picked from the list must open the same adapter when passed as the card number.
    for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(openOn(uint8_t(i)), listed[i].id);

    // An adapter without the latest interface is not counted, by either.
    adapter(1).faults.noLatestInterface = true;
    // With the second adapter out of the count, card 1 moves on to the third, and the list shrinks
    // to match.
    EXPECT_EQ(openOn(1), 9u);
    ASSERT_EQ(sg::UsableAdapters(system_).size(), 2u);
    EXPECT_EQ(sg::UsableAdapters(system_)[1].id, 9u);
}

// A zero width is reported through the result of open, not as a fatal error.
TEST_F(Direct3DTest, AZeroScreenWidthIsAnInvalidScreen) { EXPECT_EQ(Open(16, 0, 0, 0, 0.0f), LU_ERR_SCREEN); }

TEST_F(Direct3DTest, ADeviceThatCannotBeMadeFailsTheOpenAndNothingUsesIt) {
    adapter().faults.noDevice = true;
    EXPECT_EQ(Open(), LU_ERR_INIT_HARDWARE);
    EXPECT_EQ(dev_->device3D(), nullptr);
    // These calls must all return quietly with no 3D device behind them.
    dev_->clearScreen(0xFF);
    dev_->flushTextures();
    dev_->onKey(79);
    dev_->flip();
    // A black word reads as red 4, green 2, blue 4. Had the clear to red taken effect, the result
    // would be 0x0402FC.
    EXPECT_EQ(dev_->readPixel(10, 10), 0x040204u) << "nothing cleared without a device; the buffer still reads";
}

// ---- display modes ----

TEST_F(Direct3DTest, TheModeListLeavesOutSmallPalettedAnd24BitModesAnd32BitWithout32BitRendering) {
    // 640x400 is left out for its height alone, and 800x600x32 because the adapter renders only 16
    // bits at first.
    adapter().modes = {Mode(320, 240, 16), Mode(640, 480, 8, sg::kPfPalette8), Mode(640, 480, 16),
                       Mode(640, 480, 24), Mode(800, 600, 32), Mode(640, 400, 16), Mode(1024, 768, 16)};
    adapter().caps.renderBitDepths = sg::kBitDepth16;
    ASSERT_EQ(Open(), 0);
    std::string list;
    dev_->getModeList(list);
    EXPECT_EQ(list, "640x480x16\n1024x768x16\n");

    // The capability is read while opening, so the changed depths need a new device.
    delete dev_;
    dev_ = new Lu_Direct3D();
    dev_->useSystem(&system_);
    adapter().caps.renderBitDepths = sg::kBitDepth16 | sg::kBitDepth32;
    ASSERT_EQ(Open(), 0);
    // The string still holds the first list; the exact match below also shows that getModeList
    // replaces it and does not append.
    dev_->getModeList(list);
    EXPECT_EQ(list, "640x480x16\n800x600x32\n1024x768x16\n");
}

TEST_F(Direct3DTest, ChoosingAModeBeyondTheListChangesNothing) {
    ASSERT_EQ(Open(), 0);
    dev_->setFeature(LU_FEATURE_RESOLUTION, 4);
    EXPECT_EQ(dev_->chosenIndex(), 4);
    EXPECT_EQ(uint32_t(dev_->options().modeWidth), 1024u);
    // The list has six modes, so 6 is the first number past its end. The earlier choice,
    // 1024x768x16, must survive each of these.
    for (int n : {6, 7, 1000, -1}) {
        dev_->setFeature(LU_FEATURE_RESOLUTION, n);
        EXPECT_EQ(dev_->chosenIndex(), 4);
        EXPECT_EQ(uint32_t(dev_->options().modeWidth), 1024u);
        EXPECT_EQ(uint32_t(dev_->options().colourBits), 16u);
    }
    dev_->setFeatureText(LU_FEATURE_RESOLUTION, "800x600x32");
    EXPECT_EQ(dev_->chosenIndex(), 3);
    dev_->setFeatureText(LU_FEATURE_RESOLUTION, "800x601x32");
    EXPECT_EQ(dev_->chosenIndex(), 3) << "a mode not in the list";
}

TEST_F(Direct3DTest, GameModeUnchangedRebuildsNothingButResetsTheSizeCursors) {
    ASSERT_EQ(Open(), 0);
    // Identifier 5 falls in the bucket that starts at entry 100, and adding one size moves the
    // bucket's cursor to 101.
    dev_->warehouse().addSize(5, 8, 8);
    ASSERT_EQ(dev_->warehouse().cursor(5), 101);
    // Logging starts after Open, so an empty log proves that the switch itself made no calls.
    system_.logCalls = true;
    dev_->setVideoMode(1);
    EXPECT_EQ(dev_->rebuilds(), 0);
    EXPECT_TRUE(system_.calls.empty());
    // The cursor is back at the start of its bucket even though no surface was rebuilt.
    EXPECT_EQ(dev_->warehouse().cursor(5), 100);
    dev_->setVideoMode(0);
    EXPECT_EQ(dev_->rebuilds(), 0);
    EXPECT_TRUE(system_.calls.empty()) << "640x480 already";
}

TEST_F(Direct3DTest, SwitchingToTheGameModeAndBackRebuildsTheSurfacesAndGamma) {
    ASSERT_EQ(Open(), 0);
    dev_->setGamma(2.0f);
    const uint16_t entry = presenter_.gammaRamp().red[128];
    // The presenter's ramp is wiped on purpose: finding the old entry again after the switch
    // proves that the device set it anew.
    presenter_.setGammaRamp(sg::GammaRamp::identity());
    dev_->setFeature(LU_FEATURE_RESOLUTION, 4);
    dev_->setVideoMode(1);
    EXPECT_EQ(dev_->rebuilds(), 1);
    EXPECT_EQ(dev_->currentWidth(), 1024);
    EXPECT_EQ(ScreenWidth, 1024);
    EXPECT_EQ(presenter_.modeWidth, 1024);
    EXPECT_EQ(dev_->backBuffer()->width(), 1024);
    ASSERT_NE(dev_->device3D(), nullptr);
    EXPECT_EQ(dev_->device3D()->currentViewport()->data().width, 1024);
    EXPECT_EQ(presenter_.gammaRamp().red[128], entry) << "the gamma is applied again";
    // The chosen mode is already set, so a second request must not rebuild.
    dev_->setVideoMode(1);
    EXPECT_EQ(dev_->rebuilds(), 1);
    dev_->setVideoMode(0);
    EXPECT_EQ(dev_->rebuilds(), 2);
    EXPECT_EQ(dev_->currentWidth(), 640);
    EXPECT_EQ(ScreenHeight, 480);
}

TEST_F(Direct3DTest, AGameModeThatFailsFallsBackAndTheIndexStaysLowered) {
    ASSERT_EQ(Open(), 0);
    // The choice starts at 5 and steps down: 5 and 4 are 1024x768, which fails at both depths, 3
    // is 800x600x32, which fails too, and 2 is 800x600x16, which works.
    adapter().faults.failingModes = {Mode(1024, 768, 0), Mode(800, 600, 32)};
    dev_->setFeature(LU_FEATURE_RESOLUTION, 5);
    dev_->setVideoMode(1);
    EXPECT_EQ(dev_->chosenIndex(), 2);
    EXPECT_EQ(dev_->currentWidth(), 800);
    EXPECT_EQ(dev_->currentBits(), 16);
    EXPECT_NE(dev_->device3D(), nullptr);
    // The refused modes cost no rebuild; only the mode that was set does.
    EXPECT_EQ(dev_->rebuilds(), 1);
    dev_->setVideoMode(1);
    EXPECT_EQ(dev_->rebuilds(), 1) << "the lowered mode is now the chosen one";
}

TEST_F(Direct3DTest, NoGameModeThatCanBeSetIsFatal) {
    ASSERT_EQ(Open(), 0);
    // Set after Open, which needs 640x480 itself. From index 3 downwards no mode is left to fall
    // back on.
    adapter().faults.failingModes = {Mode(640, 480, 0), Mode(800, 600, 0), Mode(1024, 768, 0)};
    dev_->setFeature(LU_FEATURE_RESOLUTION, 3);
    const auto [caption, text] = FatalOf([&] { dev_->setVideoMode(1); });
    EXPECT_EQ(caption, "Lu_Direct3D::DDSetMode()");
    EXPECT_EQ(text, "Unable to set video mode");
}

TEST_F(Direct3DTest, TheInterfaceModeThatCannotBeSetIsFatal) {
    // The interface mode has no fallback, so its refusal ends in a fatal report from within Open.
    adapter().faults.failingModes = {Mode(640, 480, 16)};
    const auto [caption, text] = FatalOf([&] { Open(); });
    EXPECT_EQ(caption, "Lu_Direct3D::DDSetMode()");
    EXPECT_EQ(text, "Unable to set video mode");
}

TEST_F(Direct3DTest, AnEmptyModeListIsAFailureToSetTheMode) {
    // 640x480 can be set but is not an RGB mode, so the list stays empty.
    adapter().modes = {Mode(640, 480, 16, sg::kPfPalette8)};
    // Opening does not depend on the list; only the switch to the game mode does, and it finds
    // nothing to set.
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(dev_->modeCount(), 0);
    dev_->setFeature(LU_FEATURE_BILINEAR, 1);
    const auto [caption, text] = FatalOf([&] { dev_->setVideoMode(1); });
    EXPECT_EQ(text, "Unable to set video mode");
}

TEST_F(Direct3DTest, TripleBufferingRefusedGivesDoubleAndNoExactDepthFormatNoDepth) {
    ASSERT_EQ(Open(16, 1, 1), 0);
    EXPECT_TRUE(dev_->tripleBuffered());
    // Three buffers are the one shown and two behind it.
    EXPECT_EQ(dev_->primary()->chainLength(), 3);
    EXPECT_TRUE(dev_->depthAttached());

    delete dev_;
    dev_ = new Lu_Direct3D();
    dev_->useSystem(&system_);
    adapter().faults.refuseTripleChain = true;
    // Depth formats that are not exactly 16-bit depth: one with a further flag, one of 32 bits.
    sg::PixelFormatDesc stencil;
    // The size is right at 16 bits, but the extra flag makes it something other than a plain depth
    // format.
    stencil.flags = sg::kPfDepth | sg::kPfRGB;
    stencil.bits = 16;
    sg::PixelFormatDesc deep;
    deep.flags = sg::kPfDepth;
    deep.bits = 32;
    adapter().depthFormats = {stencil, deep};
    // Both refusals only take features away; the open itself still succeeds.
    ASSERT_EQ(Open(16, 1, 1), 0);
    EXPECT_FALSE(dev_->tripleBuffered());
    EXPECT_EQ(dev_->primary()->chainLength(), 2);
    EXPECT_FALSE(dev_->depthAttached());
    EXPECT_EQ(dev_->backBuffer()->attachedDepth(), nullptr);

    delete dev_;
    dev_ = new Lu_Direct3D();
    dev_->useSystem(&system_);
    // A new default adapter clears the chain fault and brings back the usual depth formats, so the
    // failed depth surface is the only cause left.
    adapter() = sg::DefaultAdapter(0, 0, "x");
    adapter().faults.depthSurface = sg::SG_ERR_OUTOFVIDEOMEMORY;
    ASSERT_EQ(Open(16, 1), 0);
    EXPECT_FALSE(dev_->depthAttached()) << "no memory for the depth buffer";
}

// ---- frames ----

TEST_F(Direct3DTest, AFlipReportingALostSurfaceRestoresThePrimary) {
    ASSERT_EQ(Open(), 0);
    // Only one flip reports the loss, so the second flip below runs normally.
    adapter().faults.flipsLost = 1;
    system_.logCalls = true;
    dev_->flip();
    EXPECT_TRUE(Logged("Surface::restore"));
    EXPECT_FALSE(dev_->primary()->lost());
    // Counted after the lost flip, so the test does not depend on whether that one presented
    // anything.
    const int before = Presented();
    dev_->flip();
    EXPECT_EQ(Presented(), before + 1);
}

TEST_F(Direct3DTest, AFlipStillDrawingFlipsAgainWaiting) {
    ASSERT_EQ(Open(), 0);
    adapter().faults.flipsStillDrawing = 1;
    system_.logCalls = true;
    const int before = Presented();
    dev_->flip();
    // The first flip does not wait. When it reports that drawing is still going on, it is repeated
    // with waiting, and just one picture is shown.
    EXPECT_EQ(system_.calls, (std::vector<std::string>{"Surface::flip", "Surface::flip wait"}));
    EXPECT_EQ(Presented(), before + 1);
}

TEST_F(Direct3DTest, TheFlippingChainRotates) {
    for (uint8_t triple : {0, 1}) {
        delete dev_;
        dev_ = new Lu_Direct3D();
        dev_->useSystem(&system_);
        ASSERT_EQ(Open(16, 0, triple), 0);
        // Clear colours have red in the low byte, while the presenter's pixels have red at the
        // top, so each pair below is the same colour in two orders.
        const uint32_t colours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
        const uint32_t shown[3] = {0xFF0000, 0x00FF00, 0x0000FF};  // 0x00RRGGBB of each
        const int n = triple ? 3 : 2;
        for (int i = 0; i < n; ++i) {
            dev_->clearScreen(colours[i]);
            dev_->flip();
            EXPECT_EQ(Shown(5, 5), shown[i]);
        }
        // Not redrawn: the first picture again, n flips after it was shown.
        dev_->flip();
        EXPECT_EQ(Shown(5, 5), shown[0]) << n << " buffers";
    }
}

TEST_F(Direct3DTest, PicturesClearEveryBufferAndAnswer565) {
    ASSERT_EQ(Open(16, 0, 1), 0);
    const Lu_Rect rect{0, 0, 640, 480};
    const int before = Presented();
    EXPECT_EQ(dev_->beginPicture(0x0000FF, &rect), 4);
    EXPECT_EQ(dev_->beginMovie(0x0000FF, &rect), 4);
    EXPECT_TRUE(dev_->pictureMode());
    // The two begin calls present four times between them.
    EXPECT_EQ(Presented(), before + 4);
    // Three flips pass through all three buffers, so one that was not cleared would show up here.
    for (int i = 0; i < 3; ++i) {
        dev_->flip();
        EXPECT_EQ(Shown(100, 100), 0xFF0000u);
    }
    dev_->endPicture();
    EXPECT_FALSE(dev_->pictureMode());
}

// ---- pixels and capture ----

TEST_F(Direct3DTest, ReadPixelIsWhiteOnTheClipRectanglesRightAndBottomEdges) {
    ASSERT_EQ(Open(), 0);
    // The arguments are left, right, top, bottom. Columns 10 to 99 and rows 20 to 199 are inside.
    dev_->setClipWindow(10, 100, 20, 200);
    dev_->clearScreen(0x000000);
    sg::FrameBuffer* back = dev_->backBuffer()->buffer();
    back->setPixel(10, 20, 0xF800);
    back->setPixel(99, 199, 0x07E0);
    // The red word 0xF800 has a channel value of 31, which reads as 31 * 8 + 4 = 252, so this is
    // 0x0402FC.
    EXPECT_EQ(dev_->readPixel(10, 20), 0x040204u | 0xF8u) << "left and top are inside";
    // Coordinates are rounded to the nearest pixel: 9.6 and 19.6 become 10 and 20, which is
    // inside.
    EXPECT_EQ(dev_->readPixel(9.6f, 19.6f), 0x0402FCu);
    // Full green is 63 * 4 + 2 = 254, or 0xFE.
    EXPECT_EQ(dev_->readPixel(99, 199), 0x04FE04u);
    EXPECT_EQ(dev_->readPixel(100, 150), 0xFFFFFFu);
    EXPECT_EQ(dev_->readPixel(99.5f, 150), 0xFFFFFFu) << "rounded onto the right edge";
    EXPECT_EQ(dev_->readPixel(50, 200), 0xFFFFFFu);
    // 9.4 rounds to 9, one column left of the window.
    EXPECT_EQ(dev_->readPixel(9.4f, 150), 0xFFFFFFu);
    // The pixel is inside and black, so white can come only from the lock that fails.
    adapter().faults.lockFailures = 1;
    EXPECT_EQ(dev_->readPixel(50, 50), 0xFFFFFFu) << "a failed lock";
}

TEST_F(Direct3DTest, PixelsConvertWithHalfAStepAdded) {
    ASSERT_EQ(Open(), 0);
    // Half a step is 4 for the 5-bit channels and 2 for the 6-bit one: 31 * 8 + 4 = 252 and 63 * 4
    // + 2 = 254. Black therefore reads as (4, 2, 4) and not as zero.
    EXPECT_EQ(dev_->pixelToColor(0xFFFF).packed(), 252u | 254u << 8 | 252u << 16);
    EXPECT_EQ(dev_->pixelToColor(0x0000).packed(), 4u | 2u << 8 | 4u << 16);
}

TEST_F(Direct3DTest, A24BitModeReadsWhiteAndCapturesNothing) {
    // The default adapter has no 24-bit mode, so one is added for the interface mode to be set.
    adapter().modes.push_back(Mode(640, 480, 24));
    ASSERT_EQ(Open(24), 0);
    EXPECT_EQ(dev_->currentBits(), 24);
    // White is the answer given when a pixel cannot be read.
    EXPECT_EQ(dev_->readPixel(5, 5), 0xFFFFFFu);
    std::vector<uint8_t> out(640 * 480 * 3);
    EXPECT_EQ(dev_->captureScreen(out.data(), out.size()), -1);
}

TEST_F(Direct3DTest, CaptureGivesRowsTopToBottomInTheFormOfTheMode) {
    struct Case {
        sg::PixelLayout sixteen;
        uint32_t bits, pixel;
        std::vector<uint8_t> bytes;  // of the captured pixel
    };
    // Each 16-bit result is stored low byte first, so the converted 555 pixel, 0x8221, appears as
    // 0x21, 0x82. A 32-bit mode gives three bytes per pixel, red first.
    const Case cases[] = {
        {sg::PixelLayout::RGB565, 16, 0x1234, {0x34, 0x12}},
        // 555 (16, 8, 1) reads (132, 68, 12), stored as 565 (16, 17, 1).
        {sg::PixelLayout::RGB555, 16, 16u << 10 | 8u << 5 | 1u, {0x21, 0x82}},
        {sg::PixelLayout::RGB565, 32, 0x00112233, {0x11, 0x22, 0x33}},
    };
    for (const Case& k : cases) {
        delete dev_;
        dev_ = new Lu_Direct3D();
        dev_->useSystem(&system_);
        adapter().sixteenBitLayout = k.sixteen;
        ASSERT_EQ(Open(k.bits), 0);
        const size_t bpp = k.bytes.size();
        EXPECT_EQ(dev_->captureBits(), int(k.bits));
        dev_->backBuffer()->buffer()->setPixel(3, 2, k.pixel);
        // The filler differs from the expected bytes, so a pixel that was never written is
        // noticed.
        std::vector<uint8_t> out(640 * 480 * bpp, 0xEE);
        ASSERT_EQ(dev_->captureScreen(out.data(), out.size()), 0);
        // Pixel (3, 2) is 2 * 640 + 3 = 1283 pixels from the start when the top row comes first,
        // byte 2566 at two bytes each. Rows stored bottom first would put it elsewhere.
        const size_t at = (2 * 640 + 3) * bpp;
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + long(at), out.begin() + long(at + bpp)), k.bytes);
        // One byte too few is enough for the capture to be refused.
        EXPECT_EQ(dev_->captureScreen(out.data(), out.size() - 1), -1) << "a short buffer";
    }
}

// ---- gamma ----

TEST_F(Direct3DTest, GammaIsARampOnThePresenterOnly) {
    ASSERT_EQ(Open(), 0);
    dev_->setGamma(1.0f);
    // The device's ramp for gamma 1 is 256 * i and ends at 65280. It is not the presenter's own
    // identity ramp, which holds 257 * i.
    for (int i : {0, 1, 128, 255}) EXPECT_EQ(presenter_.gammaRamp().green[i], 256 * i);
    EXPECT_EQ(presenter_.gammaRamp().blue[255], 65280);

    dev_->setGamma(2.0f);
    EXPECT_FLOAT_EQ(dev_->gamma(), 2.0f);
    dev_->clearScreen(0x404040);  // 565 (8, 16, 8): channels 66, 65, 66
    dev_->flip();
    const uint32_t shown = Shown(1, 1);
    // The low byte is blue, which would be 66 without the ramp.
    EXPECT_GT(shown & 0xFF, 100u) << "gamma 2 brightens the picture shown";
    // The flip moved on to another buffer, and the capture reads the back buffer, so that one
    // needs the same colour.
    dev_->clearScreen(0x404040);
    std::vector<uint8_t> out(640 * 480 * 2);
    ASSERT_EQ(dev_->captureScreen(out.data(), out.size()), 0);
    // The two bytes form the word 0x4208, the plain 565 value of the clear colour with no gamma in
    // it.
    EXPECT_EQ(out[0] | out[1] << 8, 8 << 11 | 16 << 5 | 8) << "the capture is not";
}

TEST_F(Direct3DTest, GammaWithoutThePrimaryGammaCapabilityDoesNothing) {
    // This takes away the gamma capability and must come before Open, which reads the
    // capabilities.
    adapter().driverCaps.caps2 = 0;
    ASSERT_EQ(Open(), 0);
    system_.logCalls = true;
    dev_->setGamma(2.0f);
    EXPECT_FLOAT_EQ(dev_->gamma(), 1.0f);
    // This is the presenter's untouched identity ramp, so nothing was sent to it.
    EXPECT_EQ(presenter_.gammaRamp().red[128], 257 * 128);
    EXPECT_TRUE(system_.calls.empty());
}

// ---- features, keys, texts ----

TEST_F(Direct3DTest, KeyOTogglesBilinearFilteringOnStageZero) {
    ASSERT_EQ(Open(), 0);
    // 79 is the character code of the letter O, and 80 below is P, which must leave the filter
    // alone.
    dev_->onKey(79);
    EXPECT_TRUE(dev_->bilinearOn()) << "the option was off, the capability is there";
    // The toggle has to reach the device's stage state for both filters, not just the flag that
    // bilinearOn reports.
    EXPECT_EQ(dev_->device3D()->textureStageState(0, sg::kStageMinFilter), sg::kTexFilterLinear);
    EXPECT_EQ(dev_->device3D()->textureStageState(0, sg::kStageMagFilter), sg::kTexFilterLinear);
    dev_->onKey(79);
    EXPECT_FALSE(dev_->bilinearOn());
    EXPECT_EQ(dev_->device3D()->textureStageState(0, sg::kStageMagFilter), sg::kTexFilterPoint);
    dev_->onKey(80);
    EXPECT_FALSE(dev_->bilinearOn());
}

TEST_F(Direct3DTest, ErrorTextsNameEveryResult) {
    EXPECT_EQ(Lu_Direct3D::errorText(sg::SG_OK), "DD_OK \n\nThe request completed successfully. \n");
    // A result of 0 from rfind means that the text starts with this prefix.
    EXPECT_EQ(Lu_Direct3D::errorText(sg::SG_ERR_NOGDI).rfind("DDERR_NOGDI \n\n", 0), 0u);
    // Success is left out, since its text begins with DD_OK and not with DDERR_. The loop relies
    // on the error codes running from 1 without gaps.
    for (int code = 1; code <= sg::kResultCodeCount; ++code) {
        const std::string text = Lu_Direct3D::errorText(code);
        EXPECT_EQ(text.rfind("DDERR_", 0), 0u) << code;
        EXPECT_EQ(text.substr(text.size() - 3), ". \n") << code;
    }
    EXPECT_EQ(Lu_Direct3D::errorText(sg::SG_ERR_WASSTILLDRAWING).rfind("DDERR_WASSTILLDRAWING ", 0), 0u);
}

TEST_F(Direct3DTest, ClosingReleasesEverythingAndRestoresTheDisplay) {
    ASSERT_EQ(Open(16, 1, 1), 0);
    delete dev_;
    // TearDown deletes dev_ again, which does nothing on a null pointer.
    dev_ = nullptr;
    EXPECT_GE(presenter_.restores, 1);
}

TEST_F(Direct3DTest, FlushingTexturesEvictsAndEmptiesTheStore) {
    ASSERT_EQ(Open(), 0);
    // The header takes 36 bytes, followed by four pixels of two bytes each.
    std::vector<uint8_t> map(36 + 2 * 4, 0);
    Lu_TextureMap header{};
    header.width = 2;
    header.height = 2;
    header.pixelFormat = kLuPixel565;
    std::memcpy(map.data(), &header, sizeof header);
    auto* m = reinterpret_cast<const Lu_TextureMap*>(map.data());
    ASSERT_NE(dev_->warehouse().create(dev_->device3D(), m, dev_->driver(), 40), nullptr);
    dev_->flushTextures();
    EXPECT_EQ(dev_->warehouse().find(40), nullptr);
    // Flushing both empties the store and evicts once on the driver, and afterwards no managed
    // texture remains.
    EXPECT_EQ(dev_->driver()->evictions, 1);
    EXPECT_EQ(dev_->driver()->managedTextures(), 0);
}

// ---- the texture store ----

class TextureStoreTest : public Direct3DTest {
protected:
    void SetUp() override {
        // The store gets its slots and its 3D device from an opened device, so opening belongs to
        // the set-up here.
        Direct3DTest::SetUp();
        ASSERT_EQ(Open(), 0);
    }
    Lu_TextureWarehouse& store() { return dev_->warehouse(); }
    // A map of the format with the pixels given (bytes for format 1, words for 2 and 4).
    const Lu_TextureMap* Map(int32_t format, int w, int h, const std::vector<uint16_t>& pixels, bool keyed = false,
                             int32_t key = 0) {
        // The pixels of a palettized map start after its palette, those of the other formats right
        // after the header.
        const size_t header = format == kLuPixel8 ? kLuPalettizedPixelStart : kLuTextureHeaderBytes;
        const size_t bpp = format == kLuPixel8 ? 1 : 2;
        // A later map may move the inner vectors, but their bytes stay where they are, so pointers
        // returned earlier remain valid until the test ends.
        maps_.emplace_back(header + size_t(w * h) * bpp, 0);
        std::vector<uint8_t>& bytes = maps_.back();
        Lu_TextureMap m{};
        m.width = w;
        m.height = h;
        m.pixelFormat = format;
        m.colorKeyFlag = keyed;
        m.colorKey = key;
        std::memcpy(bytes.data(), &m, sizeof m);
        // Pixels not given stay zero, so an empty list makes a blank map. There must be no more
        // than w * h of them.
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (bpp == 1) bytes[header + i] = uint8_t(pixels[i]);
            else std::memcpy(&bytes[header + 2 * i], &pixels[i], 2);
        }
        if (format == kLuPixel8)
            for (int i = 0; i < 256; ++i) {
                // Entry i is (i, 255 - i, 7), so that a swap of channels or a wrong entry can be
                // seen.
                bytes[40 + 4 * i] = uint8_t(i);
                bytes[41 + 4 * i] = uint8_t(255 - i);
                bytes[42 + 4 * i] = 7;
            }
        return reinterpret_cast<const Lu_TextureMap*>(bytes.data());
    }
    sg::Texture* Create(const Lu_TextureMap* map, int32_t id) {
        return store().create(dev_->device3D(), map, dev_->driver(), id);
    }
    std::vector<std::vector<uint8_t>> maps_;
};

TEST_F(TextureStoreTest, SizesShareABucketAndReplaceItsFirstEntryRoundRobin) {
    // Identifiers that are equal modulo 16 share a bucket of twenty entries: 5 and 21 both use the
    // one at 100 to 119.
    store().addSize(5, 16, 32);
    store().addSize(21, 64, 8);
    float w = 0, h = 0;
    ASSERT_EQ(store().findSize(5, &w, &h), 0);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 32);
    ASSERT_EQ(store().findSize(21, &w, &h), 0);
    EXPECT_EQ(w, 64);
    // Entry 101 is the second in the bucket, the one for identifier 21, and 1 / 8 is 0.125.
    EXPECT_FLOAT_EQ(store().sizeEntry(101).invHeight, 0.125f);
    EXPECT_EQ(store().findSize(6, &w, &h), -1);
    // Eighteen more identifiers, 37 to 309 in steps of 16, fill the bucket to twenty.
    for (int i = 2; i < 20; ++i) store().addSize(5 + 16 * i, 1, 1);
    EXPECT_EQ(store().findSize(5, &w, &h), 0) << "twenty fit";
    // Identifier 325 finds the bucket full and takes entry 100, where 5 was. The cursor then
    // stands at 101, so 21 would be replaced next.
    store().addSize(5 + 16 * 20, 2, 2);
    EXPECT_EQ(store().findSize(5, &w, &h), -1) << "the 21st replaces the first";
    EXPECT_EQ(store().findSize(21, &w, &h), 0);
    EXPECT_EQ(store().findSize(5 + 16 * 20, &w, &h), 0);
    EXPECT_EQ(store().cursor(5), 101);
}

TEST_F(TextureStoreTest, ColourKeysOfKeyed565AndNeverOf1555) {
    sg::Texture* t = Create(Map(kLuPixel565, 2, 2, {1, 2, 3, 4}, true, 0x07E0), 50);
    ASSERT_NE(t, nullptr);
    uint32_t low = 0, high = 0;
    EXPECT_TRUE(t->surface()->colourKey(&low, &high));
    // The key is a range with both ends on the same colour.
    EXPECT_EQ(low, 0x07E0u);
    EXPECT_EQ(high, 0x07E0u);
    EXPECT_EQ(t->surface()->buffer()->pixel(1, 1), 4u);
    EXPECT_EQ(t->surface()->buffer()->layout(), sg::PixelLayout::RGB565);

    // The map asks for a key that even matches its first pixel, yet a 1555 texture gets none.
    t = Create(Map(kLuPixel1555, 2, 1, {0x8001, 0x7FFF}, true, 0x8001), 51);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->surface()->colourKey(nullptr, nullptr));
    EXPECT_EQ(t->surface()->buffer()->layout(), sg::PixelLayout::ARGB1555);
    EXPECT_EQ(t->surface()->buffer()->pixel(0, 0), 0x8001u);
    EXPECT_EQ(store().find(51), t);
    EXPECT_EQ(store().usedSlots(), 2);
}

TEST_F(TextureStoreTest, PalettizedRowsLandAtThePitchWithTheirPaletteAndKey) {
    sg::Texture* t = Create(Map(kLuPixel8, 6, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true, 9), 60);
    ASSERT_NE(t, nullptr);
    sg::FrameBuffer* b = t->surface()->buffer();
    // Rows must be wider in memory than the 6 pixels, or the checks below prove nothing: copying
    // all 12 bytes in one piece would put the 7 into the first row's padding.
    ASSERT_GT(b->pitch(), 6);
    EXPECT_EQ(b->row(1)[0], 7);
    EXPECT_EQ(b->row(1)[5], 12);
    EXPECT_EQ(b->row(0)[5], 6);
    ASSERT_NE(t->surface()->palette(), nullptr);
    EXPECT_EQ(t->surface()->palette()->entries[3].red, 3);
    // Entry 3 has green 255 - 3 = 252.
    EXPECT_EQ(t->surface()->palette()->entries[3].green, 252);
    EXPECT_EQ(t->surface()->palette()->entries[3].blue, 7);
    EXPECT_EQ(t->surface()->palette()->entries[3].flags, 0);
    uint32_t key = 0;
    EXPECT_TRUE(t->surface()->colourKey(&key, nullptr));
    // For a palettized texture the key is a palette index, not a colour.
    EXPECT_EQ(key, 9u);
}

TEST_F(TextureStoreTest, NoPalettizedFormatNoPalettizedTexture) {
    delete dev_;
    dev_ = new Lu_Direct3D();
    dev_->useSystem(&system_);
    auto& formats = adapter().textureFormats;
    // The format list is read by the open below, so it has to change before that.
    formats.erase(formats.begin());  // the palette-indexed format
    ASSERT_EQ(Open(), 0);
    EXPECT_FALSE(dev_->caps().palettized);
    EXPECT_EQ(store().hasPalettizedFormat(dev_->device3D()), -1);
    EXPECT_EQ(Create(Map(kLuPixel8, 2, 2, {1, 2, 3, 4}), 70), nullptr);
    EXPECT_EQ(store().usedSlots(), 0);
    // Only the palettized format is affected; a 565 map still becomes a texture.
    EXPECT_NE(Create(Map(kLuPixel565, 2, 2, {1, 2, 3, 4}), 71), nullptr);
}

TEST_F(TextureStoreTest, ThePictureTextureHoldsTheLastSlotOnly) {
    const Lu_TextureMap* map = Map(kLuPixel565, 4, 4, {});
    sg::Texture* first = Create(map, kLuPictureTextureId);
    ASSERT_NE(first, nullptr);
    // The first texture gives way to this one, so first must not be used from here on.
    sg::Texture* second = Create(map, kLuPictureTextureId);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(store().usedSlots(), 1);
    // The store has 1280 slots, so 1279 is the last.
    EXPECT_EQ(store().slot(1279).id, kLuPictureTextureId);
    EXPECT_EQ(store().slot(1279).texture, second);
    EXPECT_EQ(store().find(kLuPictureTextureId), second);
    EXPECT_EQ(dev_->driver()->managedTextures(), 1);
}

TEST_F(TextureStoreTest, AfterReleaseAllNothingIsFound) {
    for (int id : {1, 2, 3}) ASSERT_NE(Create(Map(kLuPixel565, 1, 1, {0}), id), nullptr);
    // The result is the number of slots gone through, not the three textures that were held.
    EXPECT_EQ(store().releaseAll(), 1280);
    for (int id : {1, 2, 3}) EXPECT_EQ(store().find(id), nullptr);
    EXPECT_EQ(store().usedSlots(), 0);
    EXPECT_NE(Create(Map(kLuPixel565, 1, 1, {0}), 2), nullptr);
    // Slots are filled from the front again after the release.
    EXPECT_EQ(store().slot(0).id, 2);
}

TEST_F(TextureStoreTest, AFullStoreRefusesATexture) {
    // The store is set up again with two slots, so that it can be filled with two textures.
    ASSERT_TRUE(store().setUp(dev_, 2));
    const Lu_TextureMap* map = Map(kLuPixel565, 1, 1, {0});
    ASSERT_NE(Create(map, 1), nullptr);
    ASSERT_NE(Create(map, 2), nullptr);
    EXPECT_EQ(Create(map, 3), nullptr);
    EXPECT_EQ(store().find(3), nullptr);
    EXPECT_EQ(store().usedSlots(), 2);
}

TEST_F(TextureStoreTest, FailedLocksSurfacesAndPalettesLeaveTheSlotFree) {
    const Lu_TextureMap* map = Map(kLuPixel565, 2, 2, {1, 2, 3, 4});
    // Each count is used up by a single failure, so every Create below meets just the fault set
    // right before it.
    adapter().faults.lockFailures = 1;
    EXPECT_EQ(Create(map, 80), nullptr);
    adapter().faults.textureSurfaceFailures = 1;
    EXPECT_EQ(Create(map, 81), nullptr);
    adapter().faults.paletteFailures = 1;
    EXPECT_EQ(Create(Map(kLuPixel8, 2, 2, {1, 2, 3, 4}), 82), nullptr);
    EXPECT_EQ(store().usedSlots(), 0);
    EXPECT_EQ(store().find(80), nullptr);
    EXPECT_EQ(store().find(81), nullptr);
    // The palette fails after other parts of the texture may exist, so this checks that no
    // half-made surface stays with the driver.
    EXPECT_EQ(dev_->driver()->managedTextures(), 0) << "no surface kept";
    EXPECT_NE(Create(map, 83), nullptr);
    // Slot 0 is still the first one free, so none of the three failures used it up.
    EXPECT_EQ(store().slot(0).id, 83);
}

}  // namespace
