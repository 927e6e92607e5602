#pragma once
// Texture maps: a 36-byte header followed by pixels in one of three formats, and multi-map
// resources (a 24-byte header followed by whole maps). Little-endian.
//
// Layout of a map:
//   0  "LTX0.01\0"                 tag and version text
//   8  i32 colour-key flag         nonzero = the map has a source colour key (0 otherwise)
//  12  i32 colour-key value        format 1: a palette index; format 4: a 565 colour word
//  16  i32 width, 20 i32 height    pixels
//  24  i32 format 1: transparency flag (palette index 0 transparent); formats 2, 4: mip levels
//  28  i32 pixel format            1 palettized, 2 1555, 4 565
//  32  i32 palette id              format 1 (0 none); 0 otherwise
//  format 1: 36 four bytes (zero), 40 palette of 256 x {r, g, b, unused}, 1064 pixels (1 byte)
//  formats 2 and 4: 36 pixels (16-bit words)
// Maps without a colour key keep bytes 8..15 zero. Pixel rows are stored bottom row first:
// every device draws 2-D quads with v flipped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Pixel formats of a texture map.
enum : int32_t { kLuPixel8 = 1, kLuPixel1555 = 2, kLuPixel565 = 4 };

// Size of a map header, of a multi-map resource header, and of the format-1 prefix.
constexpr size_t kLuTextureHeaderBytes = 36;
constexpr size_t kLuMultiMapHeaderBytes = 24;
constexpr size_t kLuPalettizedPixelStart = 1064;
// Largest side accepted from a resource.
constexpr int32_t kLuMaxTextureSide = 4096;

#pragma pack(push, 1)  // maps inside a multi-map resource may start at any byte

// A texture-map header; the pixels follow it in the same block.
struct Lu_TextureMap {
    char tag[8];
    int32_t colorKeyFlag;
    int32_t colorKey;
    int32_t width;
    int32_t height;
    int32_t mipOrTransparency;  // format 1: transparency flag; formats 2, 4: further mip levels
    int32_t pixelFormat;
    int32_t paletteId;

    // The record size by pixel format (mip levels excluded); fatal for another format.
    static int32_t fileSize(const Lu_TextureMap* map);
    // Format 1: the 256 palette entries of 4 bytes.
    const uint8_t* palette() const { return reinterpret_cast<const uint8_t*>(this) + 40; }
    // The first stored pixel (of the bottom row).
    const uint8_t* pixels() const;
    // A pixel converted to red, green, blue, alpha; row counted in storage order.
    std::array<uint8_t, 4> pixelRGBA(int32_t column, int32_t row) const;
    // Every pixel as RGBA bytes, in storage order, into out (width · height · 4 bytes).
    void convertToRGBA(uint8_t* out) const;
};
static_assert(sizeof(Lu_TextureMap) == 36);

// The header of a multi-map resource: the whole picture's size.
struct Lu_MultiMapHeader {
    uint8_t unread0[16];
    int32_t width;
    int32_t height;
};
static_assert(sizeof(Lu_MultiMapHeader) == 24);

#pragma pack(pop)

// Conversion of one 16-bit 565 pixel to RGBA (always opaque).
std::array<uint8_t, 4> Convert565ToRGBA(uint16_t word);
// Conversion of one 16-bit 1555 pixel to RGBA (alpha from bit 15).
std::array<uint8_t, 4> Convert1555ToRGBA(uint16_t word);

// Checks that a map lies wholly inside room bytes: a known format, sides 1 to 4096, and its
// record. Returns an empty text when sound, else what is wrong.
std::string CheckTextureMap(const void* map, size_t room);

// The map that a texture id names inside a locked resource of size bytes: the resource itself
// for a plain id (below 0x10000), else the n-th map (n = id >> 16) after the 24-byte header.
// Null when that map (or one before it) does not lie wholly inside the block.
const Lu_TextureMap* FindTextureMap(const void* resource, size_t size, uint32_t textureId);
