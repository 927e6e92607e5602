#pragma once
// Authoring of texture maps: images from PNM files or simple procedural rules, converted into
// the three pixel formats and into multi-map resources of tiles. Used by the texconv tool
// (default data set) and by tests to build fixtures.
#include <cstdint>
#include <string>
#include <vector>

// An RGBA image, top row first (as image files hold it).
struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width · height · 4 bytes

    uint8_t* at(int32_t x, int32_t y) { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    const uint8_t* at(int32_t x, int32_t y) const {
        return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
    }
};

// How a map is written.
struct TextureOptions {
    int32_t pixelFormat = 4;  // 1, 2 or 4
    // Pixels of alpha below 128 are transparent: in format 1 they become palette index 0 with
    // the transparency flag; in format 2 alpha 0; in format 4 the colour key flag is set and
    // they take the key colour.
    bool transparency = false;
    int32_t paletteId = 0;  // format 1; 0: derived from the palette's bytes (never 0 in the map)
};

// Reads a PNM image (P2, P3, P5 or P6, maximum value up to 255); opaque.
bool ReadPnmImage(const std::vector<uint8_t>& file, RgbaImage& image, std::string& error);

// Makes an image from a rule: "solid W H R G B [A]", "checker W H CELL R G B R G B",
// "gradient W H R G B R G B" (top colour to bottom colour) or "disc W H R G B" (opaque disc on
// a transparent ground).
bool MakeProceduralImage(const std::string& rule, RgbaImage& image, std::string& error);

// Writes one texture map in the chosen format, rows stored bottom row first.
bool WriteTextureMap(const RgbaImage& image, const TextureOptions& options, std::vector<uint8_t>& out,
                     std::string& error);

// Writes a multi-map resource: the picture cut into tiles of tile x tile pixels, in rows from
// the top-left, each tile a whole map; edge tiles are padded with transparent black.
bool WriteMultiMapResource(const RgbaImage& image, int32_t tile, const TextureOptions& options,
                           std::vector<uint8_t>& out, std::string& error);
