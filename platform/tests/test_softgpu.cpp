// The software GPU: frame buffers and their locks, the presenters and the gamma table, and the
// Direct3D-shaped layer's surfaces, flipping chain, palettes, colour keys, viewport clears,
// adapters and call log.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/softgpu/d3d_layer.h"
#include "platform/softgpu/framebuffer.h"
#include "platform/softgpu/presenter.h"
#include "platform/window.h"

namespace {

using sg::PixelLayout;

// Each layout is checked with a 5-pixel row so that alignment shows in the pitch: three bytes a
// pixel gives 15, rounded up to 16, while four gives 20, rounded up to 24. Depth24 reports 24 bits
// yet takes four bytes a pixel, so its pitch follows the bytes and not the bits.
TEST(FrameBuffer, PitchLockAndPixelsOfEachLayout) {
    struct Case {
        PixelLayout layout;
        int bytes, bits, pitch;  // pitch of a 5-pixel row aligned to 8
    };
    const Case cases[] = {{PixelLayout::RGB565, 2, 16, 16},  {PixelLayout::RGB555, 2, 16, 16},
                          {PixelLayout::ARGB1555, 2, 16, 16}, {PixelLayout::RGB888, 3, 24, 16},
                          {PixelLayout::XRGB8888, 4, 32, 24}, {PixelLayout::Pal8, 1, 8, 8},
                          {PixelLayout::Depth16, 2, 16, 16},  {PixelLayout::Depth24, 4, 24, 24}};
    for (const Case& k : cases) {
        sg::FrameBuffer b(5, 3, k.layout, 8);
        EXPECT_EQ(sg::BytesPerPixel(k.layout), k.bytes);
        EXPECT_EQ(sg::BitsPerPixel(k.layout), k.bits);
        EXPECT_EQ(b.pitch(), k.pitch);
        // Rectangles hold edges, with right and bottom exclusive. This one covers columns 1 and 2
        // of row 2, so the locked pointer must be the start of row 2 plus one pixel's bytes.
        const sg::PixelRect r{1, 2, 3, 3};
        uint8_t* p = b.lock(&r);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, b.row(2) + k.bytes);
        EXPECT_EQ(b.lock(nullptr), nullptr) << "one lock at a time";
        // The refused second lock leaves the first one standing, so one unlock succeeds and the
        // next finds nothing to release.
        EXPECT_TRUE(b.unlock());
        EXPECT_FALSE(b.unlock());
        // The shift is done in 64 bits because a 32-bit shift by 32 would be undefined for
        // XRGB8888. The mask cuts the pattern to the layout's width: 0xEF for 8 bits, 0xCDEF for
        // 16 and 0xABCDEF for 24 or 32.
        const uint32_t value = uint32_t((uint64_t(1) << k.bits) - 1) & 0x00ABCDEFu;
        b.setPixel(4, 1, value);
        EXPECT_EQ(b.pixel(4, 1), value);
        // The left neighbour must still hold its initial zero, which shows that a write stays
        // within its own pixel's bytes, also for the three-byte layout.
        EXPECT_EQ(b.pixel(3, 1), 0u);
    }
    sg::FrameBuffer b(4, 4, PixelLayout::RGB565);
    // Lock refuses a bad rectangle instead of clipping it. On this 4x4 buffer the four cases are a
    // negative left, a right edge of 5, an empty width (left equals right) and a bottom edge of 5.
    for (sg::PixelRect r : {sg::PixelRect{-1, 0, 2, 2}, {0, 0, 5, 1}, {2, 2, 2, 3}, {0, 3, 1, 5}})
        EXPECT_EQ(b.lock(&r), nullptr) << r.left << " " << r.top << " " << r.right << " " << r.bottom;
    // Fill, unlike lock, clips to the buffer: the rectangle shrinks to columns 0 to 2 of rows 1 to
    // 3. The three pixels read next lie above it, in its last corner and just right of it.
    b.fill(sg::PixelRect{-5, 1, 3, 99}, 0xBEEF);
    EXPECT_EQ(b.pixel(0, 0), 0u);
    EXPECT_EQ(b.pixel(2, 3), 0xBEEFu);
    EXPECT_EQ(b.pixel(3, 3), 0u);
}

TEST(FrameBuffer, ColoursPackAndUnpack) {
    EXPECT_EQ(sg::PackColour(PixelLayout::RGB565, 255, 255, 255), 0xFFFFu);
    // Each channel keeps its high bits: 0x40 is 64, which becomes 8 in five bits and 16 in the six
    // bits of green.
    EXPECT_EQ(sg::PackColour(PixelLayout::RGB565, 0x40, 0x40, 0x40), 8u << 11 | 16u << 5 | 8u);
    EXPECT_EQ(sg::PackColour(PixelLayout::RGB555, 255, 0, 0), 0x7C00u);
    // The fifth argument is alpha, which ends up as the single top bit: 0x8000 for alpha and 0x1F
    // for full blue.
    EXPECT_EQ(sg::PackColour(PixelLayout::ARGB1555, 0, 0, 255, 255), 0x801Fu);
    EXPECT_EQ(sg::PackColour(PixelLayout::XRGB8888, 1, 2, 3), 0x010203u);
    uint8_t r, g, b;
    sg::UnpackColour(PixelLayout::RGB565, 0xFFFF, &r, &g, &b);
    // A byte cannot exceed 255, so this sum is reached only if all three channels expand to full
    // white, not to 248 or 252 as a plain shift would give.
    EXPECT_EQ(r + g + b, 3 * 255);
    // Unpacking repeats a channel's high bits in the low ones: 16 in five bits gives 128 + 4 =
    // 0x84, and 32 in six bits gives 128 + 2 = 0x82.
    sg::UnpackColour(PixelLayout::RGB565, 0x8410, &r, &g, &b);  // (16, 32, 16)
    EXPECT_EQ(r, 0x84);
    EXPECT_EQ(g, 0x82);
    EXPECT_EQ(b, 0x84);
    EXPECT_EQ(sg::PackDepth(PixelLayout::Depth16, 1.0f), 0xFFFFu);
    EXPECT_EQ(sg::PackDepth(PixelLayout::Depth24, 1.0f), 0xFFFFFFu);
    EXPECT_EQ(sg::PackDepth(PixelLayout::Depth16, 0.0f), 0u);
}

TEST(Presenter, TheMemoryPresenterAppliesTheGammaTableToWhatItShows) {
    sg::MemoryPresenter p;
    sg::FrameBuffer frame(2, 1, PixelLayout::XRGB8888);
    frame.setPixel(0, 0, 0x102030);
    frame.setPixel(1, 0, 0xFFFFFF);
    ASSERT_TRUE(p.present(frame));
    EXPECT_EQ(p.presents(), 1);
    EXPECT_EQ(p.pixel(0, 0), 0x102030u);
    sg::GammaRamp ramp = sg::GammaRamp::identity();
    // Ramp entries are 16 bits wide and the shown byte is the high one, so 0x8000 appears as 0x80
    // and 0x0100 as 0x01. Only red 0x10 and blue 0xFF are changed, hence 0x102030 shows as
    // 0x802030 and white as 0xFFFF01.
    ramp.red[0x10] = 0x8000;
    ramp.blue[0xFF] = 0x0100;
    p.setGammaRamp(ramp);
    ASSERT_TRUE(p.present(frame));
    EXPECT_EQ(p.pixel(0, 0), 0x802030u);
    EXPECT_EQ(p.pixel(1, 0), 0xFFFF01u);
    EXPECT_EQ(frame.pixel(0, 0), 0x102030u) << "the frame itself is untouched";
    EXPECT_EQ(p.presents(), 2);
}

TEST(Presenter, TheSdlPresenterShowsFramesOnTheMainWindow) {
    // The check comes before anything is created, so a machine without a video driver skips the
    // test with nothing to clean up.
    if (!plat::EnsureVideo()) GTEST_SKIP() << "no video driver";
    plat::WindowShape shape;
    shape.title = "present";
    ASSERT_TRUE(plat::CreateMainWindow(shape));
    {
        // The presenter lives in its own block so that it is destroyed before DestroyMainWindow
        // takes away the window it draws on.
        sg::SdlPresenter p(plat::MainWindowToken());
        ASSERT_TRUE(p.ready());
        EXPECT_TRUE(p.setDisplayMode(800, 600, 16));
        int w = 0, h = 0;
        SDL_GetWindowSize(static_cast<SDL_Window*>(plat::ResolveWindowToken(plat::MainWindowToken())), &w, &h);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
        sg::FrameBuffer frame(800, 600, PixelLayout::RGB565);
        frame.fill(sg::PixelRect{0, 0, 800, 600}, 0xF800);
        EXPECT_TRUE(p.present(frame));
        sg::GammaRamp ramp = sg::GammaRamp::identity();
        // The red frame has zero in its green channel, so this entry affects each of its pixels.
        // The gamma table has to be applied on the way to the window, as the frame is 16-bit.
        ramp.green[0] = 0xFF00;
        p.setGammaRamp(ramp);
        EXPECT_TRUE(p.present(frame)) << "through the 32-bit texture";
        // This frame differs from the earlier ones in both size and layout and is smaller than the
        // 800x600 window, so nothing prepared for the previous frames can be reused unchecked.
        sg::FrameBuffer wide(640, 480, PixelLayout::XRGB8888);
        EXPECT_TRUE(p.present(wide));
        EXPECT_EQ(p.presents(), 3);
        p.restoreDisplayMode();
    }
    plat::DestroyMainWindow();
    // Token 0 names no window. The presenter must then report that it is not ready and refuse
    // frames by returning false.
    sg::SdlPresenter none(0);
    EXPECT_FALSE(none.ready());
    EXPECT_FALSE(none.present(sg::FrameBuffer(4, 4, PixelLayout::RGB565)));
}

TEST(Presenter, FramesKeepTheirShapeCentredOnAnyDrawingArea) {
    struct Case {
        int frameW, frameH, areaW, areaH;
        sg::PixelRect want;
    };
    // The wanted rectangles are edges, not sizes. For 640x480 on 1280x720 the height limits the
    // scale: the width is 640 * 720 / 480 = 960, leaving bars of 160, so the edges are 160 and
    // 1120. An empty frame or area gives an empty rectangle. The last case multiplies 2^30 by
    // 2^30, which needs 64-bit arithmetic.
    const Case cases[] = {
        {640, 480, 640, 480, {0, 0, 640, 480}},      // the same size: shown as it is
        {640, 480, 1024, 768, {0, 0, 1024, 768}},    // the same shape: fills the area
        {640, 480, 1280, 720, {160, 0, 1120, 720}},  // wider area: bars left and right
        {640, 480, 640, 720, {0, 120, 640, 600}},    // taller area: bars above and below
        {800, 600, 641, 481, {0, 0, 641, 480}},      // rounds inside the area
        {640, 480, 0, 768, {0, 0, 0, 0}},
        {0, 480, 1024, 768, {0, 0, 0, 0}},
        {1 << 30, 1, 1 << 30, 1 << 30, {0, (1 << 29) - 1, 1 << 30, 1 << 29}},
    };
    for (const Case& k : cases) {
        const sg::PixelRect r = sg::FitFrame(k.frameW, k.frameH, k.areaW, k.areaH);
        EXPECT_EQ(r.left, k.want.left) << k.frameW << "x" << k.frameH << " on " << k.areaW << "x" << k.areaH;
        EXPECT_EQ(r.top, k.want.top) << k.frameW << "x" << k.frameH << " on " << k.areaW << "x" << k.areaH;
        EXPECT_EQ(r.right, k.want.right) << k.frameW << "x" << k.frameH << " on " << k.areaW << "x" << k.areaH;
        EXPECT_EQ(r.bottom, k.want.bottom) << k.frameW << "x" << k.frameH << " on " << k.areaW << "x" << k.areaH;
    }
}

// A window larger than the frame (the screen's full-screen mode being larger than the device's
// picture) shows the whole frame scaled over it, shape kept, never a corner of it.
TEST(Presenter, TheSdlPresenterScalesASmallFrameOverALargerWindow) {
    if (!plat::EnsureVideo()) GTEST_SKIP() << "no video driver";
    plat::WindowShape shape;
    shape.title = "present";
    ASSERT_TRUE(plat::CreateMainWindow(shape));
    {
        sg::SdlPresenter p(plat::MainWindowToken());
        ASSERT_TRUE(p.ready());
        // The window is wider in shape than the 4:3 frame, so the picture is scaled by 1.5 to
        // 960x720 and sits between columns 160 and 1120.
        ASSERT_TRUE(p.setDisplayMode(1280, 720, 32));
        // Left half red, right half blue, the bottom row green.
        sg::FrameBuffer frame(640, 480, PixelLayout::XRGB8888);
        frame.fill(sg::PixelRect{0, 0, 320, 480}, 0xFF0000);
        frame.fill(sg::PixelRect{320, 0, 640, 480}, 0x0000FF);
        // The green row is drawn last because it overwrites the bottom of both halves. Scaled by
        // 1.5 it covers the window's last row, which is probed at the end.
        frame.fill(sg::PixelRect{0, 479, 640, 480}, 0x00FF00);
        ASSERT_TRUE(p.present(frame));
        // The renderer is looked up through the window and stays the presenter's own, so the test
        // must not destroy it.
        auto* r = static_cast<SDL_Renderer*>(SDL_GetRenderer(
            static_cast<SDL_Window*>(plat::ResolveWindowToken(plat::MainWindowToken()))));
        ASSERT_NE(r, nullptr);
        int outW = 0, outH = 0;
        // The probes below are fixed coordinates for 1280x720, so the drawing area is confirmed
        // first; it can differ from the window size on high-density displays.
        ASSERT_EQ(SDL_GetRendererOutputSize(r, &outW, &outH), 0);
        ASSERT_EQ(outW, 1280);
        ASSERT_EQ(outH, 720);
        std::vector<uint32_t> shown(size_t(outW) * size_t(outH));
        // SDL's RGB888 format takes four bytes a pixel with the top byte unused. That is why the
        // row length is outW * 4 and why the reader below masks the top byte away.
        ASSERT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB888, shown.data(), outW * 4), 0);
        const auto at = [&](int x, int y) { return shown[size_t(y) * size_t(outW) + size_t(x)] & 0xFFFFFFu; };
        EXPECT_EQ(at(80, 360), 0u) << "the bar left of the picture";
        EXPECT_EQ(at(1200, 360), 0u) << "the bar right of the picture";
        EXPECT_EQ(at(170, 10), 0xFF0000u) << "the picture's left edge";
        // Columns 630 and 650 map back to frame columns 313 and 326, on either side of the colour
        // change at 320. The distance keeps filtering at the seam from disturbing the result.
        EXPECT_EQ(at(630, 360), 0xFF0000u);
        EXPECT_EQ(at(650, 360), 0x0000FFu) << "the picture's middle at the window's middle";
        EXPECT_EQ(at(1110, 10), 0x0000FFu) << "the picture's right edge";
        EXPECT_EQ(at(640, 719), 0x00FF00u) << "the frame's bottom row at the window's bottom";
        p.restoreDisplayMode();
    }
    plat::DestroyMainWindow();
}

// ---- the Direct3D-shaped layer ----

class LayerTest : public testing::Test {
protected:
    // The adapter must be listed before CreateDriver, where a null id picks the default one, and
    // the cooperative level is set before the mode. Tests therefore start in 640x480 at 16 bits,
    // which fixes the size and format of the primary chain.
    void SetUp() override {
        system_.presenter = &presenter_;
        system_.adapters.push_back(sg::DefaultAdapter(0, 0, "a display"));
        ASSERT_EQ(sg::CreateDriver(system_, nullptr, &driver_), sg::SG_OK);
        ASSERT_EQ(driver_->setCooperativeLevel(0, sg::kCoopExclusive | sg::kCoopFullScreen), sg::SG_OK);
        ASSERT_EQ(driver_->setDisplayMode(640, 480, 16), sg::SG_OK);
    }
    // Googletest runs this even when an assertion in SetUp failed, so the driver may still be
    // null. It is released here while the system and presenter it uses are still alive.
    void TearDown() override {
        if (driver_) driver_->release();
    }
    // Size and format are left unset because the primary takes them from the display mode. The
    // check is an EXPECT since ASSERT cannot be used in a function that returns a value. The
    // caller owns the returned reference and has to release it.
    sg::Surface* Primary(int backBuffers) {
        sg::SurfaceDesc d;
        d.kind = sg::SurfaceKind::Primary;
        d.backBuffers = backBuffers;
        sg::Surface* s = nullptr;
        EXPECT_EQ(driver_->createSurface(d, &s), sg::SG_OK);
        return s;
    }
    // The result is handed back unchecked so that tests can also ask for surfaces that must be
    // refused.
    sg::Result Surface(sg::SurfaceKind kind, const sg::PixelFormatDesc& f, int w, int h, sg::Surface** out) {
        sg::SurfaceDesc d;
        d.kind = kind;
        d.width = w;
        d.height = h;
        d.format = f;
        // Textures are created as managed, which is what makes them count in managedTextures();
        // other kinds are placed in video memory.
        d.caps = kind == sg::SurfaceKind::Texture ? sg::kSurfManaged : sg::kSurfVideoMemory;
        return driver_->createSurface(d, out);
    }
    // Tests set faults through this after the driver exists and the driver still obeys them. Don't
    // keep the reference across a push_back on the adapters, which may move them.
    sg::AdapterConfig& adapter() { return system_.adapters[0]; }

    sg::GpuSystem system_;
    sg::MemoryPresenter presenter_;
    sg::Driver* driver_ = nullptr;
};

TEST_F(LayerTest, TheDefaultAdapterOffersItsModesFormatsAndCaps) {
    std::vector<std::string> modes;
    driver_->enumDisplayModes([&](const sg::DisplayModeDesc& m) {
        modes.push_back(std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.bits));
        return true;
    });
    EXPECT_EQ(modes, (std::vector<std::string>{"640x480x16", "640x480x32", "800x600x16", "800x600x32",
                                               "1024x768x16", "1024x768x32"}));
    // Both parts of a mode must match the list: 640x480 exists but not at 24 bits, and 320x200 is
    // absent at any depth.
    EXPECT_EQ(driver_->setDisplayMode(640, 480, 24), sg::SG_ERR_INVALIDMODE);
    EXPECT_EQ(driver_->setDisplayMode(320, 200, 16), sg::SG_ERR_INVALIDMODE);
    sg::Identity id;
    ASSERT_EQ(driver_->identity(&id), sg::SG_OK);
    EXPECT_STREQ(id.description, "Software rasterizer on a display");
    EXPECT_EQ(id.vendorId, 0u);
    EXPECT_EQ(id.deviceId, 0u);
    sg::DriverCaps dc;
    driver_->caps(&dc);
    EXPECT_EQ(dc.caps2, sg::kCaps2PrimaryGamma);
    EXPECT_EQ(dc.totalVideoMemory, 64u << 20);
    // The name is longer than the fixed description text can hold. The result is cut to 127
    // characters, the leading words included, and must still end in a zero for std::string to stop
    // there.
    const std::string longName(300, 'n');
    EXPECT_EQ(std::string(sg::DefaultAdapter(1, 1, longName).identity.description).size(), 127u);
}

TEST_F(LayerTest, AFlippingChainRotatesItsBuffersAndShowsTheFront) {
    for (int backs : {1, 2}) {
        sg::Surface* primary = Primary(backs);
        ASSERT_NE(primary, nullptr);
        EXPECT_EQ(primary->chainLength(), backs + 1);
        sg::Surface* back = nullptr;
        ASSERT_EQ(primary->attachedBackBuffer(&back), sg::SG_OK);
        sg::PixelFormatDesc f;
        back->pixelFormat(&f);
        EXPECT_EQ(f.bits, 16);
        EXPECT_EQ(f.red, 0xF800u);
        std::vector<sg::FrameBuffer*> seen;
        // The loop flips once for each buffer in the chain. With two back buffers, where A is in
        // front and B and C wait, the drawn buffers are B, C and A, and then B again. The surface
        // objects stay the same; only the buffers behind them move.
        for (int i = 0; i <= backs; ++i) {
            seen.push_back(back->buffer());
            back->buffer()->setPixel(0, 0, uint32_t(0x1000 * (i + 1)));
            ASSERT_EQ(primary->flip(0), sg::SG_OK);
            EXPECT_EQ(primary->buffer(), seen.back()) << "the back buffer becomes the front";
        }
        EXPECT_EQ(back->buffer(), seen[0]) << "after a full turn the first buffer is drawn again";
        EXPECT_EQ(back->flip(0), sg::SG_ERR_NOTFLIPPABLE);
        // attachedBackBuffer hands out a reference of its own, so the back surface is released as
        // well as the primary.
        back->release();
        primary->release();
    }
}

TEST_F(LayerTest, FlipFaultsReportLostAndStillDrawing) {
    sg::Surface* primary = Primary(1);
    // One lost flip is enough: the surface then stays lost, so the second flip and the lock fail
    // too, until restore() is called.
    adapter().faults.flipsLost = 1;
    EXPECT_EQ(primary->flip(0), sg::SG_ERR_SURFACELOST);
    EXPECT_EQ(primary->flip(0), sg::SG_ERR_SURFACELOST) << "lost until restored";
    sg::LockInfo lock;
    EXPECT_EQ(primary->lock(nullptr, &lock), sg::SG_ERR_SURFACELOST);
    primary->restore();
    const int before = presenter_.presents();
    EXPECT_EQ(primary->flip(0), sg::SG_OK);
    EXPECT_EQ(presenter_.presents(), before + 1);
    adapter().faults.flipsStillDrawing = 1;
    EXPECT_EQ(primary->flip(0), sg::SG_ERR_WASSTILLDRAWING);
    // The fault is armed again so that the waiting flip meets the same busy state; with kFlipWait
    // it succeeds instead of reporting it.
    adapter().faults.flipsStillDrawing = 1;
    EXPECT_EQ(primary->flip(sg::kFlipWait), sg::SG_OK);
    // This fault refuses two back buffers but still grants one, so a caller can fall back to a
    // shorter chain.
    adapter().faults.refuseTripleChain = true;
    sg::SurfaceDesc d;
    d.backBuffers = 2;
    sg::Surface* s = nullptr;
    EXPECT_NE(driver_->createSurface(d, &s), sg::SG_OK);
    d.backBuffers = 1;
    EXPECT_EQ(driver_->createSurface(d, &s), sg::SG_OK);
    s->release();
    primary->release();
}

TEST_F(LayerTest, DepthAndTextureSurfacesTakeOnlyExactFormats) {
    sg::PixelFormatDesc d16;
    d16.flags = sg::kPfDepth;
    d16.bits = 16;
    sg::Surface* depth = nullptr;
    ASSERT_EQ(Surface(sg::SurfaceKind::Depth, d16, 640, 480, &depth), sg::SG_OK);
    EXPECT_EQ(depth->buffer()->layout(), PixelLayout::Depth16);
    // Only the bit count differs from the accepted format, so the refusal shows that the depth is
    // not rounded to a near match. The output pointer must stay null on failure.
    sg::PixelFormatDesc d32 = d16;
    d32.bits = 32;
    sg::Surface* none = nullptr;
    EXPECT_EQ(Surface(sg::SurfaceKind::Depth, d32, 640, 480, &none), sg::SG_ERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(none, nullptr);

    sg::Surface* primary = Primary(1);
    sg::Surface* back = nullptr;
    primary->attachedBackBuffer(&back);
    sg::Surface* small = nullptr;
    ASSERT_EQ(Surface(sg::SurfaceKind::Depth, d16, 320, 240, &small), sg::SG_OK);
    // The back buffer is 640x480 like the display mode, so the 320x240 depth surface is refused
    // and the full-size one accepted.
    EXPECT_EQ(back->attach(small), sg::SG_ERR_CANNOTATTACHSURFACE) << "sizes differ";
    EXPECT_EQ(back->attach(depth), sg::SG_OK);
    EXPECT_EQ(back->attachedDepth(), depth);

    sg::PixelFormatDesc fourcc;
    fourcc.flags = sg::kPfFourCC;
    EXPECT_EQ(Surface(sg::SurfaceKind::Texture, fourcc, 8, 8, &none), sg::SG_ERR_INVALIDPIXELFORMAT);
    // These masks give four bits to each colour. The pixel is 16 bits wide like RGB565 and RGB555,
    // but the masks match neither, so the width alone must not be enough.
    sg::PixelFormatDesc odd;
    odd.flags = sg::kPfRGB;
    odd.bits = 16;
    odd.red = 0xF000;
    odd.green = 0x0F00;
    odd.blue = 0x00F0;
    EXPECT_EQ(Surface(sg::SurfaceKind::Texture, odd, 8, 8, &none), sg::SG_ERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(Surface(sg::SurfaceKind::Texture, d16, 8, 8, &none), sg::SG_ERR_INVALIDPIXELFORMAT);

    small->release();
    depth->release();
    back->release();
    primary->release();
}

TEST_F(LayerTest, APaletteIsKeptByTheSurfaceItIsAttachedTo) {
    sg::PixelFormatDesc pal;
    pal.flags = sg::kPfPalette8;
    pal.bits = 8;
    sg::Surface* tex = nullptr;
    ASSERT_EQ(Surface(sg::SurfaceKind::Texture, pal, 4, 4, &tex), sg::SG_OK);
    EXPECT_EQ(driver_->managedTextures(), 1);
    sg::PaletteEntry entries[256] = {};
    entries[7] = sg::PaletteEntry{1, 2, 3, 0};
    sg::Palette* p = nullptr;
    ASSERT_EQ(driver_->createPalette(entries, &p), sg::SG_OK);
    ASSERT_EQ(tex->setPalette(p), sg::SG_OK);
    // release() returns the references left. The test gives up its own, and the palette lives on
    // through the surface, so the entry read next is still valid.
    EXPECT_EQ(p->release(), 1) << "the surface holds its own reference";
    EXPECT_EQ(tex->palette()->entries[7].blue, 3);
    // The return value says whether a key is set, and either output may be null when the caller
    // does not want it.
    EXPECT_FALSE(tex->colourKey(nullptr, nullptr));
    tex->setColourKey(7, 7);
    uint32_t low = 0;
    EXPECT_TRUE(tex->colourKey(&low, nullptr));
    EXPECT_EQ(low, 7u);
    sg::Texture* t = nullptr;
    ASSERT_EQ(tex->queryTexture(&t), sg::SG_OK);
    EXPECT_EQ(t->surface(), tex);
    // From here the texture interface alone keeps the surface alive. Its release is the last one,
    // which brings the managed count to zero and ends the life of tex as well.
    tex->release();
    EXPECT_EQ(driver_->managedTextures(), 1) << "the texture interface keeps the surface";
    t->release();
    EXPECT_EQ(driver_->managedTextures(), 0);
    adapter().faults.paletteFailures = 1;
    EXPECT_EQ(driver_->createPalette(entries, &p), sg::SG_ERR_OUTOFMEMORY);
}

TEST_F(LayerTest, AViewportClearsColourAndDepthInsideItself) {
    sg::Surface* primary = Primary(1);
    sg::Surface* back = nullptr;
    primary->attachedBackBuffer(&back);
    sg::PixelFormatDesc d16;
    d16.flags = sg::kPfDepth;
    d16.bits = 16;
    sg::Surface* depth = nullptr;
    ASSERT_EQ(Surface(sg::SurfaceKind::Depth, d16, 640, 480, &depth), sg::SG_OK);
    // The depth surface is attached before the device is created on the back buffer, so that a
    // clear through the device's viewport can reach it.
    back->attach(depth);
    sg::Renderer3D* d3d = nullptr;
    ASSERT_EQ(driver_->query3D(&d3d), sg::SG_OK);
    sg::Viewport* vp = nullptr;
    ASSERT_EQ(d3d->createViewport(&vp), sg::SG_OK);
    sg::PixelRect all{0, 0, 640, 480};
    // A viewport has no target until addViewport puts it on a device, so clearing it earlier is
    // refused.
    EXPECT_EQ(vp->clear(1, &all, sg::kClearTarget, 0, 1.0f), sg::SG_ERR_NOTINITIALIZED) << "not on a device";
    sg::Device3D* dev = nullptr;
    ASSERT_EQ(d3d->createDevice(back, &dev), sg::SG_OK);
    ASSERT_EQ(dev->addViewport(vp), sg::SG_OK);
    sg::ViewportData data;
    data.width = 100;
    data.height = 50;
    vp->setData(data);
    EXPECT_EQ(dev->setCurrentViewport(vp), sg::SG_OK);
    // The rectangle covers the whole target but is cut to the 100x50 viewport: pixel (99, 49) is
    // the last one cleared and (100, 49) the first left alone. The ARGB green becomes 0x07E0 in
    // RGB565, and depth 1.0 becomes 0xFFFF.
    ASSERT_EQ(vp->clear(1, &all, sg::kClearTarget | sg::kClearDepth, 0xFF00FF00, 1.0f), sg::SG_OK);
    EXPECT_EQ(back->buffer()->pixel(99, 49), 0x07E0u);
    EXPECT_EQ(back->buffer()->pixel(100, 49), 0u);
    EXPECT_EQ(depth->buffer()->pixel(0, 0), 0xFFFFu);
    EXPECT_EQ(depth->buffer()->pixel(0, 50), 0u);
    const sg::PixelRect one{10, 10, 11, 11};
    // A depth of 0.0 is passed without kClearDepth, so the depth pixel must keep the 0xFFFF of the
    // earlier clear.
    vp->clear(1, &one, sg::kClearTarget, 0xFFFF0000, 0.0f);
    EXPECT_EQ(back->buffer()->pixel(10, 10), 0xF800u);
    EXPECT_EQ(depth->buffer()->pixel(10, 10), 0xFFFFu) << "colour only";
    EXPECT_EQ(vp->clear(-1, &one, sg::kClearTarget, 0, 0), sg::SG_ERR_INVALIDPARAMS);

    EXPECT_EQ(dev->setTextureStageState(0, sg::kStageMinFilter, sg::kTexFilterLinear), sg::SG_OK);
    EXPECT_EQ(dev->textureStageState(0, sg::kStageMinFilter), sg::kTexFilterLinear);
    EXPECT_EQ(dev->beginScene(), sg::SG_OK);
    // Scenes do not nest: a second begin fails while one is open, and the open scene can still be
    // ended normally.
    EXPECT_EQ(dev->beginScene(), sg::SG_ERR_GENERIC);
    EXPECT_EQ(dev->endScene(), sg::SG_OK);
    EXPECT_EQ(d3d->evictManagedTextures(), sg::SG_OK);
    EXPECT_EQ(driver_->evictions, 1);
    vp->release();
    dev->release();
    d3d->release();
    depth->release();
    back->release();
    primary->release();
}

TEST_F(LayerTest, TheGammaControlSetsThePresentersRamp) {
    sg::Surface* primary = Primary(1);
    sg::GammaControl* g = nullptr;
    ASSERT_EQ(primary->gammaControl(&g), sg::SG_OK);
    sg::GammaRamp ramp = sg::GammaRamp::identity();
    ramp.red[1] = 9;
    // The ramp reaches the presenter at once, without waiting for a flip.
    ASSERT_EQ(g->setRamp(ramp), sg::SG_OK);
    EXPECT_EQ(presenter_.gammaRamp().red[1], 9);
    g->release();
    primary->release();
}

TEST_F(LayerTest, TheCallLogIsOffUntilAskedFor) {
    sg::Surface* primary = Primary(1);
    // This flip is made with logging off and must leave no entry, so the list compared below holds
    // just the two later calls.
    primary->flip(0);
    EXPECT_TRUE(system_.calls.empty());
    system_.logCalls = true;
    primary->flip(0);
    driver_->setDisplayMode(800, 600, 32);
    EXPECT_EQ(system_.calls, (std::vector<std::string>{"Surface::flip", "Driver::setDisplayMode 800x600x32"}));
    // The mode change is also passed on to the presenter, not merely written to the log.
    EXPECT_EQ(presenter_.modeWidth, 800);
    EXPECT_EQ(presenter_.modeBits, 32);
    primary->release();
}

TEST_F(LayerTest, AdaptersAreListedPrimaryFirstAndFailuresAreSkipped) {
    system_.adapters.push_back(sg::DefaultAdapter(3, 1, "left"));
    system_.adapters.push_back(sg::DefaultAdapter(4, 2, "right"));
    std::vector<std::string> walked;
    // The first adapter is announced without an id, shown here as a dash, and the others with the
    // id they were created with. Returning true lets the walk continue to the next adapter.
    sg::EnumerateDrivers(system_, [&](bool hasId, sg::AdapterId id, const char* d) {
        walked.push_back((hasId ? std::to_string(id) : std::string("-")) + " " + d);
        return true;
    });
    EXPECT_EQ(walked, (std::vector<std::string>{"- Software rasterizer on a display", "3 Software rasterizer on left",
                                                "4 Software rasterizer on right"}));
    // The two added adapters fail in different ways, one when its driver is created and one when
    // asked for its identity. Either failure drops the adapter from the usable list, leaving the
    // primary.
    system_.adapters[1].faults.createDriver = sg::SG_ERR_GENERIC;
    system_.adapters[2].faults.noIdentity = true;
    const auto listed = sg::UsableAdapters(system_);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].hasId);
    // An id that matches no adapter is an error; CreateDriver does not fall back to the default as
    // it does for a null id.
    const sg::AdapterId missing = 99;
    sg::Driver* d = nullptr;
    EXPECT_EQ(sg::CreateDriver(system_, &missing, &d), sg::SG_ERR_INVALIDDIRECTDRAWGUID);
}

}  // namespace
