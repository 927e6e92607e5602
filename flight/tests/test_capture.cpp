// Screenshots and film capture: the BMP file, the frame conversion and the film's life through
// the render device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/testing/recording_device.h"
#include "flight/capture.h"
#include "foundation/settings.h"
#include "platform/files.h"

namespace {

// Tests screenshot saving, the conversion of screen pixels to film frames, and film capture from
// start to close. The first two are fed pixel arrays directly, while the film and device tests
// read a fake 16-bit screen through the global render device. Output goes to a fresh temporary
// home folder that is deleted with its fixture, so file numbering starts from nothing in each test
// that uses one. The fixtures change process-wide state (an environment variable, the render
// device, the screen size), so each must live as long as the captures that rely on it.
struct TempHome {
    std::string dir;
    TempHome() {
        char tmpl[] = "/tmp/qv_cap_XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("QUORVANE_HOME", dir.c_str(), 1);
        plat::ResetFolders();
    }
    ~TempHome() {
        const std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
        unsetenv("QUORVANE_HOME");
        plat::ResetFolders();
    }
    std::string Path(const char* name) const { return dir + "/" + name; }
};

// A device whose screen is a fixed 16-bit picture; its copy can be made to fail.
class ScreenDevice : public Lu_RecordingDevice {
public:
    int bits = 16;
    bool fail = false;
    int captureBits() override { return bits; }
    int captureScreen(uint8_t* out, size_t room) override {
        // The copy needs two bytes a pixel, so an 8 x 8 screen takes 128; a smaller buffer fails
        // just as the switch does.
        if (fail || room < size_t(ScreenWidth) * size_t(ScreenHeight) * 2) return -1;
        for (size_t i = 0; i < size_t(ScreenWidth) * size_t(ScreenHeight); ++i) {
            out[2 * i] = 0x1F;  // blue
            out[2 * i + 1] = 0;
        }
        return 0;
    }
};

struct DeviceScope {
    // These initialisers run before the constructor's body, so they hold the old globals by the
    // time the body overwrites them.
    Lu_RenderDevice* saved = RenderDevice;
    int w = ScreenWidth, h = ScreenHeight;
    explicit DeviceScope(Lu_RenderDevice* d, int width, int height) {
        RenderDevice = d;
        ScreenWidth = width;
        ScreenHeight = height;
    }
    ~DeviceScope() {
        RenderDevice = saved;
        ScreenWidth = w;
        ScreenHeight = h;
    }
};

}  // namespace

TEST(Screenshot, AScreenshotIsAPlainBottomUpBitmapUnderTheNextFreeName) {
    TempHome home;
    LiveSettings().gfx_capture_gamma = 1.0f;
    for (int n = 0; n < 5; ++n) {
        // Names 000 to 004 are taken, which makes 005 the next free one.
        char name[16];
        std::snprintf(name, sizeof name, "QUOR%03d.BMP", n);
        ASSERT_TRUE(plat::WriteFileAtomic(home.Path(name), "x", 1));
    }
    std::vector<uint16_t> screen(640 * 480, 0);
    screen[0] = 0xF800;  // the top-left pixel red
    ASSERT_EQ(SaveScreenshot(640, 480, screen.data(), 16, 1), 0);
    const auto bmp = plat::ReadWholeFile(home.Path("QUOR005.BMP"));
    ASSERT_TRUE(bmp);
    // A 54-byte header plus 640 * 480 * 3 = 921600 bytes of pixels; 1920-byte rows need no
    // padding.
    EXPECT_EQ(bmp->size(), 921654u);
    EXPECT_EQ((*bmp)[0], 'B');
    EXPECT_EQ((*bmp)[28], 24) << "24 bits a pixel";
    // With the flag the screen's last row comes first: the file shows the screen upright.
    const size_t top = 54 + size_t(479) * 640 * 3;
    // Pixels are stored blue, green, red, so offset 2 is red; five bits of 31 widen to 31 * 8 =
    // 248.
    EXPECT_EQ((*bmp)[top + 2], 248) << "red, through a gamma of 1";
    EXPECT_EQ((*bmp)[top + 0], 0);
    EXPECT_EQ((*bmp)[54 + 2], 0);

    // An odd width pads each row to four bytes; the existing files are never replaced.
    std::vector<uint8_t> rgb(3 * 3 * 2, 200);
    ASSERT_EQ(SaveScreenshot(3, 2, rgb.data(), 24, 0), 0);
    // Three pixels are 9 bytes, padded to 12 a row, so the file is 78 bytes.
    EXPECT_EQ(plat::FileSize(home.Path("QUOR006.BMP")), 54 + 2 * 12);
    EXPECT_EQ(plat::FileSize(home.Path("QUOR000.BMP")), 1);
    LiveSettings().gfx_capture_gamma = 1.226667f;
}

TEST(Screenshot, FilmFramesAreScaledDownBottomUpIn555) {
    LiveSettings().gfx_capture_gamma = 1.0f;
    BuildCaptureGammaTable();
    // A 4 x 2 screen: left half white, right half black, 24-bit.
    std::vector<uint8_t> screen(4 * 2 * 3, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) std::memset(&screen[size_t((y * 4 + x) * 3)], 255, 3);
    // Clears one byte, the pixel's red; its green and blue stay 255, which gives 0x3FF below.
    screen[0] = 0;  // the very first pixel black
    uint16_t out[2] = {};
    ASSERT_TRUE(ConvertCaptureFrame(4, 2, screen.data(), 24, 2, 1, 0, out, sizeof out));
    EXPECT_EQ(out[0], 0x3FF) << "the block's first pixel: no red, full green and blue";
    // Each output pixel covers a 2 x 2 block. With the flag at 1 the block is averaged: red is 765
    // / 4 = 191, then 191 / 8 = 23 in five bits.
    ASSERT_TRUE(ConvertCaptureFrame(4, 2, screen.data(), 24, 2, 1, 1, out, sizeof out));
    EXPECT_EQ(out[0] >> 10, (255 * 3 / 4) / 8) << "averaged red";
    EXPECT_EQ(out[1], 0);

    uint16_t rows[4 * 2];
    ASSERT_TRUE(ConvertCaptureFrame(4, 2, screen.data(), 24, 4, 2, 0, rows, sizeof rows));
    // Column 1 is read because column 0 comes from the pixel without red.
    EXPECT_EQ(rows[4 + 1], 0x7FFF) << "the screen's top row is the film's last";
    // The frame needs 4 * 2 * 2 = 16 bytes.
    EXPECT_FALSE(ConvertCaptureFrame(4, 2, screen.data(), 24, 4, 2, 0, rows, 10)) << "too little room";
    EXPECT_FALSE(ConvertCaptureFrame(4, 2, screen.data(), 24, 8, 2, 0, rows, sizeof rows)) << "a frame wider than the screen";
    EXPECT_FALSE(ConvertCaptureFrame(4, 2, screen.data(), 8, 4, 2, 0, rows, sizeof rows));
    FreeCaptureGammaTable();
    LiveSettings().gfx_capture_gamma = 1.226667f;
}

TEST(MovieCapture, AFilmOfThreeFramesClosesAndTheNextCallStartsAnother) {
    TempHome home;
    ScreenDevice device;
    // Declared after the device, so it is destroyed first and the global pointer is restored while
    // the device still exists.
    DeviceScope scope(&device, 8, 8);
    for (int i = 0; i < 3; ++i) CaptureMovieFrame("scene.avi", 4, 4, 3, 1);
    EXPECT_EQ(MovieFrameCounter(), 0) << "the third frame closed the film";
    const int64_t size = plat::FileSize(home.Path("scene.avi"));
    // Three frames of 4 x 4 pixels at two bytes are 96 bytes; the film's container adds more.
    EXPECT_GT(size, 3 * 4 * 4 * 2);
    CaptureMovieFrame("scene.avi", 4, 4, 3, 1);
    EXPECT_EQ(MovieFrameCounter(), 1) << "a fourth call opens a new film";
    EXPECT_EQ(AVICaptureFrames(), 1);

    device.fail = true;  // a failed copy closes the film at once
    // The film opened above already holds one frame, so both counters must drop from 1 to 0.
    CaptureMovieFrame("scene.avi", 4, 4, 3, 1);
    EXPECT_EQ(MovieFrameCounter(), 0);
    EXPECT_EQ(AVICaptureFrames(), 0);

    device.fail = false;
    device.bits = 8;  // a depth that is not captured
    CaptureMovieFrame("scene.avi", 4, 4, 3, 1);
    EXPECT_EQ(MovieFrameCounter(), 0);

    EXPECT_EQ(AVICaptureStart("x", "../escape.avi", 0x1001, 4, 4, 1), -1) << "a name outside the user folder";
    // Even a subfolder of the user folder is refused.
    EXPECT_EQ(AVICaptureStart("x", "sub/escape.avi", 0x1001, 4, 4, 1), -1);
}

TEST(MovieCapture, AScreenshotThroughTheDeviceAndNothingAtOtherDepths) {
    TempHome home;
    ScreenDevice device;
    DeviceScope scope(&device, 4, 4);
    TakeScreenshot();
    EXPECT_EQ(plat::FileSize(home.Path("QUOR000.BMP")), 54 + 4 * 12);
    device.bits = 8;
    TakeScreenshot();
    // 001 would be the next free name, so its absence shows that the second call wrote nothing.
    EXPECT_FALSE(plat::FileExists(home.Path("QUOR001.BMP")));
}
