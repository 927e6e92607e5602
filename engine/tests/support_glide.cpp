/*
 * Drives the Glide device from tests without real hardware. SetUp resets the shared board, points
 * it at an in-memory presenter, turns on its call log and creates the device. Tests then open the
 * device, feed it vertices and faces, and check the pixels or the logged calls. The board and the
 * texture maps are global, so SetUp and TearDown both reset the board, and SetUp clears the maps.
 * A fatal report becomes an exception, which FatalOf catches before it reads the recorded message
 * box.
 */
#include "engine/tests/support_glide.h"

#include <cstring>
#include <stdexcept>

#include "engine/model.h"
#include "engine/texture.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "platform/msgbox.h"
#include "platform/system.h"

namespace glidetest {

std::vector<uint8_t> Solid565(int w, int h, uint16_t word, int key) {
    return Map565(w, h, std::vector<uint16_t>(size_t(w * h), word), key);
}

std::vector<uint8_t> Palette(uint8_t seed) {
    std::vector<uint8_t> p(1024, 0);
    for (int i = 0; i < 256; ++i) {
        p[size_t(4 * i)] = uint8_t(i);
        p[size_t(4 * i + 1)] = seed;
        p[size_t(4 * i + 2)] = uint8_t(255 - i);
    }
    return p;
}

std::vector<uint8_t> MapP8(int w, int h, uint8_t index, uint32_t paletteId, uint8_t seed) {
    // The fill reaches the header and palette areas too, so everything before the pixels has to be
    // written after it.
    std::vector<uint8_t> data(kLuPalettizedPixelStart + size_t(w * h), index);
    Lu_TextureMap m{};
    std::memcpy(m.tag, "LTX0.01", 8);
    m.width = w;
    m.height = h;
    m.pixelFormat = kLuPixel8;
    m.paletteId = int32_t(paletteId);
    std::memcpy(data.data(), &m, sizeof m);
    // These four bytes in front of the palette at 40 still hold index from the fill.
    std::memset(data.data() + 36, 0, 4);
    const std::vector<uint8_t> p = Palette(seed);
    std::memcpy(data.data() + 40, p.data(), 1024);
    return data;
}

// Red is the low byte, so Packed(1, 2, 3) is 0x030201. Px puts red at the top, and the two forms
// must not be compared directly.
uint32_t Packed(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

void ThrowOnFatal(int) { throw std::runtime_error("fatal"); }

Lu_GlideApi LayerApi() {
    Lu_GlideApi a{};
    a.texMinAddress = sg::glide::TexMinAddress;
    a.texMaxAddress = sg::glide::TexMaxAddress;
    a.texTextureMemRequired = sg::glide::TexTextureMemRequired;
    a.texSource = sg::glide::TexSource;
    a.texDownloadMipMap = sg::glide::TexDownloadMipMap;
    a.texDownloadTable = sg::glide::TexDownloadTable;
    return a;
}

std::pair<std::string, std::string> LastBox() {
    // back() on an empty list is undefined, so no box gives two empty strings.
    if (plat::RecordedBoxes().empty()) return {};
    return {plat::RecordedBoxes().back().caption, plat::RecordedBoxes().back().text};
}
void ClearBoxes() { plat::ClearRecordedBoxes(); }

void GlideFixture::SetUp() {
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    plat::ClearRecordedBoxes();
    ASSERT_EQ(DREXL_Init(1024, 32 * 1024, 2048, nullptr), 0);
    SetFatalExitHook(ThrowOnFatal);
    g_textures.clear();
    g_fetches = 0;
    board().reset();
    // Set after the reset, so that the reset cannot undo the presenter or the logging.
    board().presenter = &presenter_;
    board().logCalls = true;
    sg::InstallGlideLibrary();
    dev_ = new Lu_Glide();
    dev_->setTextureSizeQuery(TextureBytes);
}

void GlideFixture::TearDown() {
    delete dev_;
    dev_ = nullptr;
    DREXL_Shutdown();
    SetFatalExitHook(nullptr);
    board().reset();
    sg::InstallGlideLibrary();
    // The screen size is global, and a size left by one test would carry over into the next.
    ScreenWidth = 640;
    ScreenHeight = 480;
}

int GlideFixture::Open(uint32_t depth, uint32_t triple, uint32_t antialias, int width, int height, float widthF) {
    screen_ = Lu_ScreenDesc{width, height, 2, 2, 1.0f, widthF, 480.0f, FetchTexture, ReleaseTexture};
    setup_ = Lu_GlideSetup{kGlideSetupMagic, 1280, triple, depth, antialias, 0};
    return dev_->open(&screen_, &setup_);
}

uint32_t GlideFixture::Px(int x, int y) {
    const uint32_t w = board().backBuffer()->pixel(x, y);
    // A white word 0xFFFF gives 0x00F8FCF8: the low bits stay zero and are not filled up.
    return (w >> 11 & 31) << 19 | (w >> 5 & 63) << 10 | (w & 31) << 3;
}

int GlideFixture::Calls(const std::string& prefix) const {
    int n = 0;
    // rfind from position 0 can match only at the start, so this counts the calls that begin with
    // prefix.
    for (const std::string& c : sg::GlideSystem::shared().calls) n += c.rfind(prefix, 0) == 0;
    return n;
}

int GlideFixture::Vertex(float sx, float sy, float z, float w, uint32_t diffuse, uint32_t specular) {
    // Undoes the device's scale and its division by w. For sx = 100 and w = 2, x is 1600 and w is
    // 16; scaled by 0.125 they are 200 and 2, which is 100 again. z is not multiplied by w.
    return dev_->addVertex(Lu_Vector4{8 * sx * w, 8 * sy * w, 8 * z, 8 * w}, diffuse, specular);
}

Lu_ModelFace GlideFixture::Face(uint32_t a, uint32_t b, uint32_t c) {
    Lu_ModelFace f{};
    f.vertex[0] = a;
    f.vertex[1] = b;
    f.vertex[2] = c;
    f.texture = f.texture2 = 0xFFFF;
    f.partGroup = 0xFFFF;
    f.color = Lu_Color{255, 255, 255};
    f.material = 255;
    f.flags = 2;  // two-sided
    return f;
}

}  // namespace glidetest
