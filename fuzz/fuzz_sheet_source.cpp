// Fuzzes the HUD sheet source reader: the input is a sheet source text, drawn onto a small sheet
// (the first byte picks its size). Every rectangle it accepts lies inside the sheet, so no pixel
// outside the image is ever written; a refused source says why.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/authoring/sheet_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32_t w = 1 + (data[0] & 0x3F), h = 1 + (data[0] >> 6) * 20;
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    RgbaImage image;
    std::string error;
    const bool ok = MakeSheetImage(w, h, source, image, error);
    if (image.pixels.size() != size_t(w) * size_t(h) * 4) std::abort();
    if (!ok && error.empty()) std::abort();
    return 0;
}
