// Texture-map sizes, multi-map addressing and the conversion to RGBA.
#include "engine/texture.h"

#include "engine/host.h"

namespace {

// Record size in 64 bits, or -1 for an unknown format.
int64_t RecordSize(int32_t format, int64_t width, int64_t height) {
    switch (format) {
        case kLuPixel8: return width * height + int64_t(kLuPalettizedPixelStart);
        case kLuPixel1555:
        case kLuPixel565: return 2 * width * height + int64_t(kLuTextureHeaderBytes);
        default: return -1;
    }
}

// Joins the bytes low first, so 1F F8 gives 0xF81F on any host, and the address need not be
// aligned for 16-bit access.
uint16_t ReadWord(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

int32_t Lu_TextureMap::fileSize(const Lu_TextureMap* map) {
    // Asks with 1 x 1 so that a negative answer can only mean an unknown format; with the real
    // sides, -8 x 8 would also come out below zero.
    if (RecordSize(map->pixelFormat, 1, 1) < 0) ReportEngineError("Lu_TextureMap::fileSize()", "No pixelFormat defined");
    const int64_t size = RecordSize(map->pixelFormat, map->width, map->height);
    // The sides are tested one by one because two negative ones multiply to a positive size.
    if (map->width < 0 || map->height < 0 || size > INT32_MAX)
        ReportEngineError("Lu_TextureMap::fileSize()", "Error 620: Bad texture map size %dx%d", map->width,
                          map->height);
    return int32_t(size);
}

// The pointer leads into the memory right behind this object, so the record must sit at the front
// of its full block and outlive the pointer.
const uint8_t* Lu_TextureMap::pixels() const {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(this);
    return base + (pixelFormat == kLuPixel8 ? kLuPalettizedPixelStart : kLuTextureHeaderBytes);
}

// Green straddles the two bytes. For 0x07E0, the high byte gives 7 << 5 = 224 and the low byte
// 0xE0 >> 3 = 28, together 252.
std::array<uint8_t, 4> Convert565ToRGBA(uint16_t word) {
    const uint8_t hi = uint8_t(word >> 8), lo = uint8_t(word);
    return {uint8_t(hi & 0xF8), uint8_t(((hi & 7) << 5) + ((lo >> 3) & 0x1C)), uint8_t(lo << 3), 255};
}

// The narrowing casts drop bits on purpose: the alpha bit leaves red, and red's bits leave green.
// For 0x83E0, green is 0xC0 | 0x38 = 248.
std::array<uint8_t, 4> Convert1555ToRGBA(uint16_t word) {
    const uint8_t hi = uint8_t(word >> 8), lo = uint8_t(word);
    return {uint8_t((hi & 0xFC) << 1), uint8_t((hi << 6) | ((lo >> 2) & 0x38)), uint8_t(lo << 3),
            uint8_t((word & 0x8000) ? 255 : 0)};
}

// Rows count in storage order. The caller keeps column and row inside the map; a column equal to
// width would land on the next row.
std::array<uint8_t, 4> Lu_TextureMap::pixelRGBA(int32_t column, int32_t row) const {
    const size_t at = size_t(row) * size_t(width) + size_t(column);
    const uint8_t* px = pixels();
    switch (pixelFormat) {
        case kLuPixel8: {
            const uint8_t index = px[at];
            const uint8_t* entry = palette() + 4 * index;
            const uint8_t alpha = (mipOrTransparency != 0 && index == 0) ? 0 : 255;
            return {entry[0], entry[1], entry[2], alpha};
        }
        case kLuPixel1555: return Convert1555ToRGBA(ReadWord(px + 2 * at));
        case kLuPixel565: return Convert565ToRGBA(ReadWord(px + 2 * at));
        default: ReportEngineError("Lu_TextureMap::fileSize()", "No pixelFormat defined");
    }
}

// The caller provides width * height * 4 bytes; rows are written in storage order, without
// flipping.
void Lu_TextureMap::convertToRGBA(uint8_t* out) const {
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = 0; column < width; ++column) {
            const auto rgba = pixelRGBA(column, row);
            for (int k = 0; k < 4; ++k) *out++ = rgba[k];
        }
    }
}

// Returns an empty string when the map fits. The order matters: room is tested before any field is
// read, and the sides before the size, which then stays at most 2 * 4096 * 4096 + 36.
std::string CheckTextureMap(const void* data, size_t room) {
    if (!data || room < kLuTextureHeaderBytes) return "shorter than a texture map header";
    const auto* map = static_cast<const Lu_TextureMap*>(data);
    if (RecordSize(map->pixelFormat, 1, 1) < 0) return "unknown pixel format";
    if (map->width < 1 || map->height < 1 || map->width > kLuMaxTextureSide || map->height > kLuMaxTextureSide)
        return "width or height outside 1 to 4096";
    if (uint64_t(RecordSize(map->pixelFormat, map->width, map->height)) > room)
        return "pixels run past the end of the resource";
    return {};
}

const Lu_TextureMap* FindTextureMap(const void* resource, size_t size, uint32_t textureId) {
    const uint32_t n = textureId >> 16;
    const uint8_t* at = static_cast<const uint8_t*>(resource);
    if (n == 0) return CheckTextureMap(at, size).empty() ? static_cast<const Lu_TextureMap*>(resource) : nullptr;
    if (size < kLuMultiMapHeaderBytes) return nullptr;
    size_t offset = kLuMultiMapHeaderBytes;
    for (uint32_t k = 1;; ++k) {
        // Each map passed so far fitted into its remaining room, so offset never exceeds size and
        // the subtraction cannot wrap.
        if (!CheckTextureMap(at + offset, size - offset).empty()) return nullptr;
        const auto* map = reinterpret_cast<const Lu_TextureMap*>(at + offset);
        if (k == n) return map;
        // There is no table of offsets, so each map's size leads to the next. The check above has
        // already ruled out the cases that fileSize treats as fatal.
        offset += size_t(Lu_TextureMap::fileSize(map));
    }
}
