/*
 * Turns the screen held by the render device into a BMP file or into frames of an AVI film.
 * TakeScreenshot and CaptureMovieFrame are the entry points that read the screen themselves; the
 * functions under them work on a picture passed in. Both paths fetch pixels with ScreenPixel and
 * pass each channel through Gamma, which uses the one shared table g_gamma. A film must be opened
 * by AVICaptureStart before AVICaptureWriteFrame accepts frames, and AVICaptureStop closes it and
 * drops the table. CaptureMovieFrame runs that sequence from its own frame counter.
 */
#include "flight/capture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/services.h"
#include "foundation/settings.h"
#include "platform/avi_writer.h"
#include "platform/files.h"

namespace {

constexpr int kCaptureRate = 24;
constexpr int kBmpHeaderBytes = 54;

std::vector<uint8_t> g_gamma;

struct Film {
    plat::AviWriter writer;
    int width = 0, height = 0;
};
Film g_film;
int g_movieFrames = 0;

void PutU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void LogLine(const char* format, const char* text = "") {
    std::fprintf(stderr, format, text);
    std::fputc('\n', stderr);
}

// An empty table means no correction: the value passes through unchanged. The mask keeps the
// lookup inside the 256 entries.
uint8_t Gamma(uint32_t v) { return g_gamma.empty() ? uint8_t(v) : g_gamma[v & 255]; }

// A name that stays inside the user folder.
bool IsPlainFileName(const char* name) {
    // Null and empty names are refused before the string is built. Two dots are refused anywhere
    // in the name, so "a..b.avi" fails too.
    if (!name || !*name) return false;
    const std::string s = name;
    return s.find('/') == std::string::npos && s.find('\\') == std::string::npos && s != "." &&
           s.find("..") == std::string::npos;
}

std::string FolderOf(const std::string& folder) {
    std::string dir = folder.empty() ? plat::UserDir() : folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// Red, green, blue of a screen pixel.
void ScreenPixel(const uint8_t* pixels, int bits, size_t index, uint8_t rgb[3]) {
    // The index counts pixels, not bytes. The 5-6-5 channels are shifted up with zero low bits, so
    // white (0xFFFF) becomes 248, 252, 248 rather than 255. Every other depth is read as three
    // bytes a pixel.
    if (bits == 16) {
        const uint16_t p = uint16_t(pixels[2 * index] | pixels[2 * index + 1] << 8);
        rgb[0] = uint8_t((p >> 11) << 3);
        rgb[1] = uint8_t(((p >> 5) & 63) << 2);
        rgb[2] = uint8_t((p & 31) << 3);
    } else {
        std::memcpy(rgb, pixels + 3 * index, 3);
    }
}

}  // namespace

void BuildCaptureGammaTable() {
    g_gamma.assign(256, 0);
    // A gamma of zero or less would break the exponent 1/g, so it counts as 1.0, which maps each
    // level to itself.
    const double g = LiveSettings().gfx_capture_gamma > 0 ? LiveSettings().gfx_capture_gamma : 1.0;
    for (int i = 0; i < 256; ++i) {
        // With gamma 2, level 64 becomes 256 * sqrt(0.25) = 128. For a very large gamma the power
        // can round to 1 and give 256, which the limit of 255 keeps from wrapping to 0.
        const double v = 256.0 * std::pow(i / 256.0, 1.0 / g);
        g_gamma[size_t(i)] = uint8_t(std::min(255, int(v)));
    }
}

void FreeCaptureGammaTable() {
    g_gamma.clear();
    g_gamma.shrink_to_fit();
}

const uint8_t* CaptureGammaTable() { return g_gamma.empty() ? nullptr : g_gamma.data(); }

std::string NextScreenshotName(const std::string& folder) {
    const std::string dir = FolderOf(folder);
    for (int n = 0; n < 10000; ++n) {
        char name[16];
        // Three digits are a minimum width: number 1000 gives "QUOR1000.BMP", 12 characters and
        // the terminator, which still fits. When all 10000 names are taken the result is empty.
        std::snprintf(name, sizeof name, "QUOR%03d.BMP", n);
        if (!plat::FileExists(dir + name)) return dir + name;
    }
    return {};
}

int SaveScreenshot(int width, int height, const void* pixelData, int bits, int bottomUp, const std::string& folder) {
    // The side limit keeps the file size within the header's 32-bit field: at most 49152 * 16384 +
    // 54 bytes.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !pixelData) return -1;
    const auto* pixels = static_cast<const uint8_t*>(pixelData);
    // Rounds the row up to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // Another file may appear between the look and the creation: take the next number then.
    std::FILE* f = nullptr;
    for (int tries = 0; tries < 16 && !f; ++tries) {
        const std::string path = NextScreenshotName(folder);
        if (path.empty()) return -1;
        // The "x" mode makes the open fail if the file already exists, so nothing is overwritten.
        // The bound on tries also ends the loop when the folder cannot be written at all.
        f = std::fopen(path.c_str(), "wbx");
    }
    if (!f) return -1;
    uint8_t header[kBmpHeaderBytes] = {'B', 'M'};
    PutU32(header + 2, uint32_t(stride * size_t(height) + kBmpHeaderBytes));
    PutU32(header + 10, kBmpHeaderBytes);
    PutU32(header + 14, 40);
    PutU32(header + 18, uint32_t(width));
    // A positive height tells BMP readers that the bottom row comes first. Fields not set here
    // stay zero, which includes the compression field, meaning plain pixels.
    PutU32(header + 22, uint32_t(height));
    PutU16(header + 26, 1);
    PutU16(header + 28, 24);
    PutU32(header + 38, 2000);
    PutU32(header + 42, 1500);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    BuildCaptureGammaTable();
    std::vector<uint8_t> row(stride, 0);
    for (int y = 0; ok && y < height; ++y) {
        // For a picture stored top row first the flag must be set: with 480 rows, the first row
        // written is then row 479. Without it the rows are copied in the order given.
        const int source = bottomUp ? height - 1 - y : y;
        if (bits != 16 && bits != 24) continue;
        for (int x = 0; x < width; ++x) {
            uint8_t rgb[3];
            ScreenPixel(pixels, bits, size_t(source) * size_t(width) + size_t(x), rgb);
            // BMP stores blue first, so the channels are swapped here. The padding bytes at the
            // row's end are never written and keep their initial zero.
            row[size_t(3 * x)] = Gamma(rgb[2]);
            row[size_t(3 * x + 1)] = Gamma(rgb[1]);
            row[size_t(3 * x + 2)] = Gamma(rgb[0]);
        }
        ok = std::fwrite(row.data(), 1, stride, f) == stride;
    }
    FreeCaptureGammaTable();
    // The close comes first in the expression so that it happens even after a failed write. Its
    // own result counts because buffered data may only reach the disk here.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : -1;
}

bool ConvertCaptureFrame(int w, int h, const void* pixelData, int bits, int fw, int fh, int filter, uint16_t* out,
                         size_t room) {
    if (!pixelData || !out || (bits != 16 && bits != 24)) return false;
    // Frames can be shrunk or kept at size, not enlarged, so the block sides below are at least 1.
    if (w <= 0 || h <= 0 || fw <= 0 || fh <= 0 || fw > w || fh > h) return false;
    if (room < size_t(fw) * size_t(fh) * 2) return false;
    const auto* pixels = static_cast<const uint8_t*>(pixelData);
    const bool scaled = fw < w;
    // Block sides round down, so every read stays inside the picture. Going from 800 columns to
    // 320 gives blocks of 2, and the last 160 columns are not used.
    const int bx = scaled ? w / fw : 1;
    const int by = scaled ? h / fh : 1;
    for (int y = 0; y < fh; ++y) {
        // Film rows run bottom-up.
        uint16_t* line = out + size_t(fh - 1 - y) * size_t(fw);
        for (int x = 0; x < fw; ++x) {
            uint32_t sum[3] = {0, 0, 0};
            // n is both the number of pixels summed and the divisor. Without the filter it is 1,
            // and only the block's top-left pixel is read.
            const int n = (scaled && filter) ? bx * by : 1;
            for (int j = 0; j < (n > 1 ? by : 1); ++j)
                for (int i = 0; i < (n > 1 ? bx : 1); ++i) {
                    uint8_t rgb[3];
                    ScreenPixel(pixels, bits, size_t(y * by + j) * size_t(w) + size_t(x * bx + i), rgb);
                    for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
                }
            // The average is taken before the gamma lookup, so each output pixel needs one lookup
            // a channel.
            const uint8_t r = Gamma(sum[0] / uint32_t(n)), g = Gamma(sum[1] / uint32_t(n)), b = Gamma(sum[2] / uint32_t(n));
            // Keeps the top 5 bits of each channel and leaves bit 15 clear: red 255, green 128,
            // blue 8 pack to 0x7E01.
            line[x] = uint16_t(((r / 8) << 10) | ((g >> 3) << 5) | (b >> 3));
        }
    }
    return true;
}

int AVICaptureStart(const char* streamName, const char* fileName, int, int width, int height, int frameCount) {
    // Any open film is finished first, even if the new name is then refused.
    AVICaptureStop();
    if (!IsPlainFileName(fileName)) {
        LogLine("film capture: \"%s\" is not a plain file name", fileName ? fileName : "");
        return -1;
    }
    if (!g_film.writer.Open(plat::UserPath(fileName), streamName ? streamName : fileName, width, height, kCaptureRate,
                            frameCount))
        return -1;
    g_film.width = width;
    g_film.height = height;
    // Built only once the film is open, so a failed start leaves no table behind. The gamma
    // setting is read here once and a later change does not affect this table.
    BuildCaptureGammaTable();
    return 0;
}

int AVICaptureWriteFrame(int screenWidth, int screenHeight, const void* pixels, int bits, int frameWidth,
                         int frameHeight, int filter) {
    // The stream's frame size is fixed at opening, so a frame of another size is refused.
    if (!g_film.writer.IsOpen() || frameWidth != g_film.width || frameHeight != g_film.height) return -1;
    std::vector<uint16_t> frame(size_t(frameWidth) * size_t(frameHeight));
    if (!ConvertCaptureFrame(screenWidth, screenHeight, pixels, bits, frameWidth, frameHeight, filter, frame.data(),
                             frame.size() * 2))
        return -1;
    if (!g_film.writer.WriteFrame(frame.data(), frame.size() * 2)) {
        if (g_film.writer.Full()) LogLine("film capture: the film reached its size limit and ends here%s");
        return -1;
    }
    return 0;
}

void AVICaptureStop() {
    // The writer is closed only when open, so this can be called with no film running, as
    // AVICaptureStart does.
    if (g_film.writer.IsOpen() && !g_film.writer.Close()) LogLine("film capture: the film could not be written whole%s");
    FreeCaptureGammaTable();
}

int AVICaptureFrames() { return g_film.writer.IsOpen() ? g_film.writer.FramesWritten() : 0; }

namespace {

// The screen read back into a fresh buffer; false when the depth is not captured or the copy
// fails.
bool ReadScreen(std::vector<uint8_t>& buffer, int& bits) {
    Lu_RenderDevice* device = RenderDevice;
    if (!device || ScreenWidth <= 0 || ScreenHeight <= 0) return false;
    const int depth = device->captureBits();
    if (depth == 16) bits = 16;
    else if (depth == 24 || depth == 32) bits = 24;
    else return false;
    buffer.assign(size_t(ScreenWidth) * size_t(ScreenHeight) * size_t(bits / 8), 0);
    return device->captureScreen(buffer.data(), buffer.size()) == 0;
}

}  // namespace

void TakeScreenshot() {
    std::vector<uint8_t> buffer;
    int bits = 0;
    if (ReadScreen(buffer, bits)) SaveScreenshot(ScreenWidth, ScreenHeight, buffer.data(), bits, 1);
}

void CaptureMovieFrame(const char* fileName, int frameWidth, int frameHeight, int frameCount, int option) {
    // A counter of 0 means that no film is running, so this call must open one. If that fails the
    // counter stays 0 and the next call tries again.
    if (g_movieFrames == 0 &&
        AVICaptureStart(fileName, fileName, 0x1001, frameWidth, frameHeight, frameCount) != 0)
        return;
    if (g_movieFrames >= frameCount) return;
    std::vector<uint8_t> buffer;
    int bits = 0;
    const bool read = ReadScreen(buffer, bits);
    const bool wrote = read && AVICaptureWriteFrame(ScreenWidth, ScreenHeight, buffer.data(), bits, frameWidth,
                                                    frameHeight, option) == 0;
    if (wrote) {
        ++g_movieFrames;
        // With a frame count of 2, the first call returns here with the film open; the second
        // falls through and closes it. A failed read or write also falls through, which ends the
        // film early.
        if (g_movieFrames < frameCount) return;
    }
    AVICaptureStop();
    g_movieFrames = 0;
}

int MovieFrameCounter() { return g_movieFrames; }
